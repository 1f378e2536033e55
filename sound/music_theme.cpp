// The theme loader: reads a ".bmf" theme script in two passes (label positions, then
// instructions) into the sequencer's track list, sections and pools. Themes come with missions, so
// every line is checked: a bad line is logged with its number and dropped.
#include <cstring>
#include <string>
#include <vector>

#include "files/inffile.h"
#include "platform/log.h"
#include "sound/music_seq.h"

namespace {

constexpr const char* kKeywords[] = {"stream", "section", "play", "endsection", "label", "compare", "lcmp",
                                     "llpt",   "lplc",    "inci", "seti",       "ifi",   "region",  "endregion",
                                     "q2",     "blt",     "bgt",  "beq",        "bnif",  "goto",    "wait"};
enum : int {
  K_STREAM = 0,
  K_SECTION = 1,
  K_PLAY = 2,
  K_ENDSECTION = 3,
  K_LABEL = 4,
  K_COMPARE = 5,
  K_INCI = 9,
  K_IFI = 11,
  K_REGION = 12,
  K_ENDREGION = 13,
  K_Q2 = 14,
  K_BLT = 15,
  K_GOTO = 19,
  K_WAIT = 20,
};

int Lookup(const char* keyword) {
  for (int i = 0; i < static_cast<int>(std::size(kKeywords)); i++)
    if (std::strcmp(keyword, kKeywords[i]) == 0) return i;
  return -1;
}

// Keywords without a value: what follows them on the line is their (ignored) value.
bool EndsLine(int k) { return k == K_PLAY || k == K_ENDSECTION || k == K_INCI || k == K_REGION || k == K_ENDREGION; }
bool IsBranch(int k) { return k >= K_BLT && k <= K_GOTO; }

// A decimal number from the start of the value, kept as a signed 16-bit value.
int16_t Number(const char* v) {
  while (*v == ' ' || *v == '\t') v++;
  uint32_t n = 0;
  for (; *v >= '0' && *v <= '9'; v++) n = (n * 10 + static_cast<uint32_t>(*v - '0')) & 0xFFFF;
  return static_cast<int16_t>(static_cast<uint16_t>(n));
}

// "r" and a register number 0 to 15; -1 otherwise.
int Register(const char* v) {
  if (v[0] != 'r' || !v[1]) return -1;
  int n = 0;
  for (const char* p = v + 1; *p; p++) {
    if (*p < '0' || *p > '9' || n > MUSIC_REGISTERS) return -1;
    n = n * 10 + (*p - '0');
  }
  return n < MUSIC_REGISTERS ? n : -1;
}

// Stream files are opened by name through the file layer only: no directories.
bool BareName(const std::string& f) {
  return !f.empty() && f != "." && f != ".." && f.find_first_of("/\\:") == std::string::npos;
}

int SectionKind(const char* name, int kind) {
  static constexpr const char* kNames[] = {"intro", "idle", "combat", "death", "idle_combat", "combat_idle"};
  for (int i = 0; i < 6; i++)
    if (std::strcmp(name, kNames[i]) == 0) return i + 1;
  return kind;
}

struct label {
  std::string name;
  int16_t position, region;
  int section;  // ordinal of the "section" line before it
};

}  // namespace

bool BrimlokMusicSeq::LoadTheme(const char* name) {
  if (!instructions_ || !strings_ || !name) return false;
  tracks_.clear();
  instruction_fill_ = 0;
  string_fill_ = 0;
  char value[INFFILE_VALUELEN];
  const auto error = [&](int line, const char* what = "") {
    LOG_ERROR("Error in music file %s line %d%s.", name, line, what);
  };

  // First pass: where each label points.
  std::vector<label> labels;
  {
    InfFile inf;
    if (!inf.Open(name, "[theme file]", Lookup)) {
      LOG_WARNING("Unable to find requested theme %s or bad file.", name);
      return false;
    }
    int j = 0, r = 0, section = 0;
    while (inf.GetLine()) {
      bool ifi = false;
      int k;
      while ((k = inf.ParseKeyword(value)) != INFFILE_EMPTY) {
        if (k == INFFILE_COMMAND) break;
        if (k == INFFILE_SYMBOL) continue;
        if (k < 0) {
          error(inf.line_count);
          break;
        }
        if (k == K_SECTION || k == K_REGION) {
          j = 0;
          if (k == K_SECTION) section++;
        } else if (k == K_PLAY) {
          j += 2;
        } else if (k == K_IFI) {
          j++;
          ifi = true;
        } else if (k == K_ENDREGION) {
          r++;
        } else if (k == K_LABEL) {
          if (labels.size() >= MUSIC_MAX_LABELS) {
            error(inf.line_count, " (too many labels)");
            break;
          }
          labels.push_back({value, static_cast<int16_t>(j), static_cast<int16_t>(r), section});
        } else if (k == K_COMPARE && Register(value) < 0) {
          break;  // refused in the second pass; both passes count alike
        } else if (k != K_STREAM && k != K_Q2) {
          j++;
        }
        if (EndsLine(k)) break;
      }
      if (ifi) j++;
    }
    inf.CloseFile();
  }

  // Second pass: the instructions.
  InfFile inf;
  if (!inf.Open(name, "[theme file]", Lookup)) {
    LOG_WARNING("Unable to find requested theme %s or bad file.", name);
    return false;
  }
  std::vector<music_instruction> buffer(MUSIC_MAX_INSTRUCTIONS);
  std::vector<int> line_of(MUSIC_MAX_INSTRUCTIONS);
  int j = 0, section = 0;
  int16_t r = 0;
  bool in_region = false;
  int kind = MUSIC_SECTION_NONE;
  while (inf.GetLine()) {
    const int line = inf.line_count;
    bool ifi = false;
    const auto emit = [&](uint8_t op, int16_t v, const char* text = nullptr) {
      if (j >= MUSIC_MAX_INSTRUCTIONS) {
        error(line, " (too many instructions)");
        return false;
      }
      line_of[j] = line;
      buffer[j++] = {op, v, text};
      return true;
    };
    int k;
    while ((k = inf.ParseKeyword(value)) != INFFILE_EMPTY) {
      if (k == INFFILE_COMMAND) break;
      if (k == INFFILE_SYMBOL) continue;
      if (k < 0) {
        error(line);
        break;
      }
      bool go_on = true;
      switch (k) {
        case K_REGION:
          if (!in_region) {
            j = 0;
            in_region = true;
          }
          break;
        case K_ENDREGION:
          in_region = false;
          r++;
          break;
        case K_SECTION:
          section++;
          if (!in_region) {
            go_on = false;
            break;
          }
          kind = SectionKind(value, kind);
          j = 0;
          break;
        case K_STREAM: {
          const char* dollar = std::strchr(value, '$');
          const std::string file = dollar ? std::string(value, static_cast<size_t>(dollar - value)) : "";
          if (!dollar || !BareName(file) || tracks_.size() >= MUSIC_MAX_TRACKS) {
            error(line);
            go_on = false;
            break;
          }
          tracks_.push_back({file, dollar + 1});
          break;
        }
        case K_ENDSECTION: {
          if (!emit(MOP_ENDSECTION, 0)) {
            go_on = false;
            break;
          }
          if (instruction_fill_ + j > MUSIC_MAX_INSTRUCTIONS) {
            error(line, " (failed to add section)");
          } else {
            // A branch past the section's end (a label after its "endsection") would hold it for
            // ever: the section is refused.
            bool ok = true;
            for (int i = 0; i < j; i++)
              if (buffer[i].opcode >= MOP_BLT && buffer[i].opcode <= MOP_GOTO && buffer[i].value >= j) {
                error(line_of[i]);
                ok = false;
              }
            if (ok) {
              auto s = std::make_unique<music_section>();
              s->region = r;
              s->kind = static_cast<music_section_kind>(kind);
              s->instructions = &instructions_[instruction_fill_];
              s->count = static_cast<int16_t>(j);
              for (int i = 0; i < j; i++) instructions_[instruction_fill_ + i] = buffer[i];
              instruction_fill_ += j;
              sections_.push_back(std::move(s));
            }
          }
          kind = MUSIC_SECTION_NONE;
          break;
        }
        case K_COMPARE: {
          const int reg = Register(value);
          if (reg < 0) {
            error(line);
            go_on = false;
          } else {
            go_on = emit(MOP_COMPARE, static_cast<int16_t>(reg));
          }
          break;
        }
        case MOP_LLPT: {
          const size_t n = std::strlen(value) + 1;
          char* copy = nullptr;
          if (string_fill_ + n <= MUSIC_STRING_POOL) {
            copy = &strings_[string_fill_];
            std::memcpy(copy, value, n);
            string_fill_ += static_cast<int>(n);
          } else {
            error(line);  // the operand stays null: "play" then finds no track
          }
          go_on = emit(MOP_LLPT, 0, copy);
          break;
        }
        case K_WAIT: go_on = emit(MOP_WAIT, std::strcmp(value, "finished") == 0 ? 1 : 0); break;
        case K_PLAY: go_on = emit(MOP_PLAY, 0) && emit(MOP_PLAY_START, 0); break;
        case K_IFI:
          ifi = true;
          go_on = emit(MOP_IFI, Number(value));
          break;
        case K_INCI: go_on = emit(MOP_INCI, 0); break;
        case K_LABEL:
        case K_Q2: break;
        default:
          if (IsBranch(k)) {
            // The label of this section: a name reused by another section of the region is that
            // section's own, and a branch never leaves its section.
            const label* found = nullptr;
            for (const label& l : labels)
              if (l.region == r && l.section == section && l.name == value) {
                found = &l;
                break;
              }
            if (!found) {
              error(line);
              go_on = false;
            } else {
              go_on = emit(static_cast<uint8_t>(k), found->position);
            }
          } else {
            go_on = emit(static_cast<uint8_t>(k), Number(value));  // lcmp, lplc, seti
          }
          break;
      }
      if (!go_on || EndsLine(k)) break;
    }
    if (ifi) emit(MOP_ENDIF, 0);
  }
  inf.CloseFile();
  return true;
}
