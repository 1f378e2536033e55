// The briefing parser: line reading, keyword matching, the grammar of each $-keyword and the
// tokenizer. Errors are logged with the line number; a tokenizer failure ends the parse at once,
// other errors let the line finish and end the parse before the next one.
#include "telcom/briefing_parse.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "files/cfile.h"
#include "platform/log.h"

namespace {

// The index of an entry is its BriefingKeyword value, so the order here must follow the enum.
// ProcessLine uses the index both to pick the grammar and to skip the keyword's length.
constexpr const char* KEYWORDS[] = {"screen", "button", "text",  "endtext", "bitmap", "endscreen", "movie",
                                    "poly",   "title",  "sound", "static",  "glitch", "voice"};
// Catches a keyword added on one side only; it can't notice two entries that changed places.
static_assert(std::size(KEYWORDS) == K_NONE);

// How much of a detail (often the rest of a line) goes into the log.
constexpr int MAX_LOGGED_DETAIL = 1024;

// A NUL is not white, which is what stops SkipWhite at the end of a line.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Where a number may end.
bool EndsNumber(char c) { return c == '\0' || IsWhite(c) || c == ','; }

const char* SkipWhite(const char* p) {
  while (IsWhite(*p)) p++;
  return p;
}

bool Is(const char* word, const char* name) { return strcasecmp(word, name) == 0; }
// A table entry matches a word that begins with it.
bool Begins(const char* word, const char* entry) { return strncasecmp(word, entry, strlen(entry)) == 0; }

// A name that stays where it is looked up: no directory part, no drive, not "..". Empty is allowed
// (nothing loads).
bool IsBareName(const char* name) {
  if (!*name) return true;
  return !strpbrk(name, "/\\") && cf_IsSafeRelativePath(name);
}

// Cuts without a message, so ParseName checks the length first. strncpy writes no terminator when
// the text fills all 31 places, hence the explicit one.
void CopyField(char* field, const char* text) {
  std::strncpy(field, text, TC_NAME_LEN - 1);
  field[TC_NAME_LEN - 1] = '\0';
}

struct TextEffect {
  const char* word;
  int kind;  // -1: unchanged
  int mode;  // -1: unchanged
};
// Searched from the front with Begins, so a longer name must stand before its own prefix: with
// "fade_in" first, "fade_in_and_out" would match it and get mode 4 instead of 6.
constexpr TextEffect TEXT_EFFECTS[] = {{"None", -1, -1},          {"flash", 3, -1},     {"scroll_l2r", 1, 0},
                                       {"scroll_r2l", 1, 1},      {"scroll_t2b", 1, 2}, {"scroll_b2t", 1, 3},
                                       {"fade_in_and_out", 2, 6}, {"fade_in", 2, 4},    {"fade_out", 2, 5}};

struct BmpEffect {
  const char* word;
  int kind;
  // Adds TCBM_OUT to the mode; "Stretch_out" thus gives kind 4 plus the flag, and "Stretch_in"
  // kind 4 alone.
  bool out;
};
constexpr BmpEffect BMP_EFFECTS[] = {{"None", 0, false},       {"Fade_in", 0, false},   {"Fade_out", 0, false},
                                     {"Blur_in", 1, false},    {"Blur_out", 1, true},   {"Scan_in", 2, false},
                                     {"Scan_out", 2, true},    {"Invert_in", 3, false}, {"Invert_out", 3, true},
                                     {"Stretch_in", 4, false}, {"Stretch_out", 4, true}};

// Maps a word of the briefing to the value stored in a button descriptor.
struct Named {
  const char* word;
  uint8_t value;
};
constexpr Named BUTTON_TYPES[] = {{"Down", TCB_DOWN}, {"Up", TCB_UP},     {"Next", TCB_NEXT},
                                  {"Prev", TCB_PREV}, {"Quit", TCB_QUIT}, {"Jump", TCB_JUMP}};
constexpr Named CLICK_TYPES[] = {{"HoldDown", TCC_HOLDDOWN}, {"ClickDown", TCC_CLICKDOWN}, {"ClickUp", TCC_CLICKUP}};

// Reads one line: up to "\n", a byte 0xFF or the end, neither kept; a NUL cuts the line there.
// False when the line is longer than BRIEF_MAX_LINE.
bool ReadLine(CFILE* f, std::string& line) {
  line.clear();
  bool cut = false;
  for (;;) {
    // Kept as an int so that the end (-1) and a byte 0xFF stay distinct from the character values.
    const int c = cf_ReadChar(f);
    if (c == -1 || c == '\n' || c == 0xFF) return true;
    if (c == 0) cut = true;
    // The rest of a cut line is still read, so the next call starts on the next line. The dropped
    // bytes don't count towards the limit.
    if (cut) continue;
    // Tested before the append: a line of exactly BRIEF_MAX_LINE characters passes, one more
    // fails. The remainder then stays unread in the file, so the caller can't go on with the next
    // line.
    if (line.size() >= static_cast<size_t>(BRIEF_MAX_LINE)) return false;
    line.push_back(static_cast<char>(c));
  }
}

}  // namespace

// What must survive from one line to the next. It lives for a single ParseBriefing call, so
// nothing carries over into another briefing.
struct CBriefParse::State {
  // True between $text and $endtext; lines that don't begin with '$' are then collected as text.
  bool in_text = false;
  std::string text;
  // Counted apart from the text, because a block may begin with an empty line: the lines "" and
  // "a" must give "\na", which text.empty() could not tell from a first line.
  int text_lines = 0;
  // Filled by ParseText, handed out only when $endtext arrives.
  TCTEXTDESC text_desc;
  // The number from the last $screen, even an illegal one; -1 when no screen is open.
  int screen = -1;
  bool voice_defined = false;
  bool title_defined = false;
};

// ---- The whole file ----

int CBriefParse::ParseBriefing(const char* filename) {
  LOG_DEBUG("Parsing %s", filename);
  // The guard closes the file on return, so the overload below must not close it.
  cfile_guard f{cf_Open(filename, "rt")};
  if (!f) return -1;
  return ParseBriefing(f.get());
}

int CBriefParse::ParseBriefing(CFILE* f) {
  // Line number and error flag are reset here, so one parser can read several briefings in turn.
  linenum_ = 0;
  parse_error_ = false;
  State s;
  bool stop = false;
  while (!cf_AtEnd(f)) {
    // Both ends take effect here, before the next line is read: an error that ProcessLine logged
    // while returning true, and a stop request from the previous round.
    if (parse_error_ || stop) break;
    if (pfn_.LoopCallback) stop = pfn_.LoopCallback();
    const bool whole = ReadLine(f, line_);
    // Counted before the line is judged, so messages number the lines from 1.
    linenum_++;
    if (!whole) {
      // A line may not take all memory.
      ParseError("Line too long");
      break;
    }
    // False means a tokenizer step failed; its error is already logged.
    if (!ProcessLine(s, line_)) break;
  }
  // A stop request is reported first, even if an error was logged too. An open text block only
  // counts as an error when nothing else ended the parse early.
  if (stop)
    LOG_WARNING("Parse aborted");
  else if (parse_error_)
    ;
  else if (s.in_text)
    ParseError("Missing '$endtext'");
  else
    LOG_DEBUG("Parse successful");
  // clear() alone would keep the capacity, which may have grown to a megabyte.
  line_.clear();
  line_.shrink_to_fit();
  return 0;
}

// Only logs and sets the flag. Stopping is up to the caller, so one line can log several errors
// before the parse ends.
void CBriefParse::ParseError(const char* message, const char* detail) {
  LOG_WARNING("ERROR, line %d: %s", linenum_, message);
  if (detail) LOG_WARNING("  %.*s", MAX_LOGGED_DETAIL, detail);
  parse_error_ = true;
}

// A '$' in the first column makes a keyword line, even inside a text block. Other lines are text
// while a block is open; outside one, only empty lines and ';' comments are accepted.
bool CBriefParse::ProcessLine(State& s, const std::string& line) {
  const char* p = line.c_str();
  if (p[0] == '$') {
    const char* word = p + 1;
    int keyword = K_NONE;
    for (int k = 0; k < K_NONE; k++) {
      const size_t n = strlen(KEYWORDS[k]);
      // The character after the keyword must not be a letter or digit, so "$text2" is unknown
      // rather than "$text" followed by "2". Reading word[n] stays inside the string, since the n
      // characters before it matched.
      if (strncasecmp(word, KEYWORDS[k], n) == 0 && !IsAlnum(word[n])) {
        keyword = k;
        break;
      }
    }
    if (keyword == K_NONE) {
      ParseError("Unknown keyword", word);
      return true;
    }
    const char* rest = word + strlen(KEYWORDS[keyword]);
    switch (keyword) {
      case K_SCREEN: return ParseScreen(s, rest);
      case K_BUTTON: return ParseButton(rest);
      case K_TEXT: return ParseText(s, rest);
      case K_ENDTEXT:
        if (!s.in_text) {
          ParseError("Found $ENDTEXT without $TEXT");
          return true;
        }
        // The descriptor is complete only now: ParseText set the parameters, the lines since then
        // gave the text.
        s.text_desc.flags |= TCTF_BLOCK_END;
        if (pfn_.AddTextEffect)
          pfn_.AddTextEffect(&s.text_desc, s.text.c_str(), s.text_desc.description, s.text_desc.id);
        s.text_desc.id = -1;
        s.in_text = false;
        return true;
      case K_BITMAP: return ParseBitmap(rest);
      case K_ENDSCREEN:
        // Rejects both -1 (no $screen before it) and an illegal number that ParseScreen stored.
        if (s.screen >= 0 && s.screen < BRIEF_MAX_SCREENS) {
          if (pfn_.EndScreen) pfn_.EndScreen();
        } else {
          ParseError("Illegal screen number or missing $SCREEN\n");
        }
        s.screen = -1;
        return true;
      case K_MOVIE: return ParseMovie(rest);
      case K_POLY: return ParsePoly(rest);
      case K_TITLE: {
        // Holds 99 characters; a longer title fails in ParseString and ends the parse.
        char title[100];
        if (!ParseString(rest, title, sizeof(title))) return false;
        // The second title is still handed to SetTitle; the error ends the parse only before the
        // next line.
        if (s.title_defined) ParseError("$TITLE already defined\n");
        s.title_defined = true;
        if (pfn_.SetTitle) pfn_.SetTitle(title);
        return true;
      }
      case K_SOUND: return ParseSound(rest);
      case K_STATIC:
      case K_GLITCH: {
        float v;
        if (!ParseFloat(rest, &v)) return false;
        // Both keywords take one number and differ only in the callback. The value is passed on as
        // read, with no range check.
        void (*set)(float) = keyword == K_STATIC ? pfn_.SetStatic : pfn_.SetGlitch;
        if (set) set(v);
        return true;
      }
      case K_VOICE: return ParseVoice(s, rest);
    }
    return true;
  }
  if (s.in_text) {
    // The size after this line is added, with the newline that joins it to the previous one. With
    // 8185 characters collected, a line of 5 gives 8191 and fits; a line of 6 is refused.
    const size_t grown = s.text.size() + (s.text_lines ? 1 : 0) + line.size();
    if (grown > static_cast<size_t>(BRIEF_TEXT_LEN - 1)) {
      ParseError("Text buffer overflow");
      return true;
    }
    if (s.text_lines) s.text += '\n';
    s.text += line;
    s.text_lines++;
    return true;
  }
  // Reached only outside a text block; inside one, empty lines and lines starting with ';' belong
  // to the text.
  if (line.empty() || line[0] == ';') return true;
  ParseError("Unexpected text on line", p);
  return true;
}

// ---- The keywords ----

bool CBriefParse::EndOfParameters(const char* word) {
  // ParseToken returns an empty word at the end of the line, and also at a comma, which it doesn't
  // step over. In both cases the position no longer moves.
  if (*word) return false;
  // A parameter list that runs out before its closing word would otherwise read empty words for ever.
  ParseError("Unexpected end of line");
  return true;
}

// Sets one bit per call, so repeated "isset" parameters add up: "isset 5 isset 0" gives 33.
// Numbers outside 0 to 31 are ignored without an error, as the shift would be undefined for them.
const char* CBriefParse::ParseMask(const char* p, bool set, uint32_t* mask_set, uint32_t* mask_unset) {
  int n;
  p = ParseInt(p, &n);
  if (p && n >= 0 && n <= 31) *(set ? mask_set : mask_unset) |= 1u << n;
  return p;
}

// Pass a null field for names that aren't kept in a descriptor, such as a screen's layout; then
// only the buffer size limits the length.
const char* CBriefParse::ParseName(const char* p, char* buffer, int size, char* field) {
  // Kept for the message, because p moves past the name.
  const char* start = SkipWhite(p);
  p = ParseString(p, buffer, size);
  if (!p) return nullptr;
  // A name field holds 31 characters: longer names are refused, not cut.
  if (field && strlen(buffer) > TC_NAME_LEN - 1) {
    ParseError("String too long", start);
    return nullptr;
  }
  // Checked before the copy, so a refused name never reaches the descriptor.
  if (!IsBareName(buffer)) {
    ParseError("Illegal file name", buffer);
    return nullptr;
  }
  if (field) CopyField(field, buffer);
  return p;
}

bool CBriefParse::ParseScreen(State& s, const char* p) {
  int number;
  if (!(p = ParseInt(p, &number))) return false;
  s.screen = number;
  // An illegal number doesn't stop the line: the parameters are still checked, but StartScreen
  // isn't called.
  const bool valid = number >= 0 && number < BRIEF_MAX_SCREENS;
  if (!valid) ParseError("Illegal Screen number\n");
  char description[TC_DESC_LEN] = "";
  char layout[260] = "";
  // Keeps a missing layout apart from an empty one: without the parameter the callback gets null,
  // with layout "" it gets an empty string.
  bool has_layout = false;
  uint32_t mask_set = 0, mask_unset = 0;
  // Parameters may come in any order until "start", and whatever follows that word is ignored.
  // Words not listed here are passed over without an error.
  for (;;) {
    char word[64];
    if (!(p = ParseToken(p, word, sizeof(word)))) return false;
    if (EndOfParameters(word)) return true;
    if (Is(word, "desc")) {
      p = ParseString(p, description, sizeof(description));
    } else if (Is(word, "isset") || Is(word, "isnset")) {
      p = ParseMask(p, Is(word, "isset"), &mask_set, &mask_unset);
    } else if (Is(word, "layout")) {
      p = ParseName(p, layout, sizeof(layout), nullptr);
      has_layout = true;
    } else if (Is(word, "start")) {
      if (valid && pfn_.StartScreen)
        pfn_.StartScreen(number, description, has_layout ? layout : nullptr, mask_set, mask_unset);
      // Each started screen may define one voice of its own.
      s.voice_defined = false;
      return true;
    }
    // The common exit for the branches above: each leaves p null when its tokenizer step failed.
    if (!p) return false;
  }
}

bool CBriefParse::ParseText(State& s, const char* p) {
  // A new block replaces an open one.
  s.in_text = true;
  s.text.clear();
  s.text_lines = 0;
  TCTEXTDESC& d = s.text_desc;
  // Back to the defaults, so no parameter of an earlier block leaks into this one.
  d = TCTEXTDESC{};
  // Only fills the descriptor; the callback waits for $endtext. "show" ends the list, and the text
  // starts on the next line.
  for (;;) {
    char word[64];
    if (!(p = ParseToken(p, word, sizeof(word)))) return false;
    if (EndOfParameters(word)) return true;
    if (Is(word, "id")) {
      p = ParseInt(p, &d.id);
    } else if (Is(word, "desc")) {
      p = ParseString(p, d.description, sizeof(d.description));
    } else if (Is(word, "isset") || Is(word, "isnset")) {
      p = ParseMask(p, Is(word, "isset"), &d.mask_set, &d.mask_unset);
    } else if (Is(word, "tabstop")) {
      d.flags |= TCTF_TABSTOP;
    } else if (Is(word, "effect")) {
      char effect[64];
      if ((p = ParseToken(p, effect, sizeof(effect)))) {
        // A word that names no effect counts as "None".
        for (const TextEffect& e : TEXT_EFFECTS)
          if (Begins(effect, e.word)) {
            // An effect may leave one of the two alone: "flash" sets kind 3 and keeps the mode.
            if (e.kind >= 0) d.kind = e.kind;
            if (e.mode >= 0) d.mode = e.mode;
            break;
          }
      }
    } else if (Is(word, "scroll")) {
      d.flags |= TCTF_SCROLL;
    } else if (Is(word, "speed")) {
      d.flags |= TCTF_SPEED;
      p = ParseFloat(p, &d.speed);
    } else if (Is(word, "color")) {
      int r = 0, g = 0, b = 0;
      d.flags |= TCTF_COLOR;
      // Packed as 0xRRGGBB: "255, 128, 0" becomes 0xFF8000. Just the low 8 bits of each part are
      // kept, so 256 counts as 0 and -1 as 255.
      if ((p = ParseInt(p, &r)) && (p = ParseComma(p)) && (p = ParseInt(p, &g)) && (p = ParseComma(p)) &&
          (p = ParseInt(p, &b)))
        d.color = static_cast<uint32_t>(r & 0xFF) << 16 | static_cast<uint32_t>(g & 0xFF) << 8 |
                  static_cast<uint32_t>(b & 0xFF);
    } else if (Is(word, "font")) {
      char font[20];
      d.flags |= TCTF_FONT;
      // Every font name that doesn't begin with "lg_brief" selects the small font.
      if ((p = ParseToken(p, font, sizeof(font))))
        d.font = Begins(font, "lg_brief") ? BRIEF_FONT_BIG : BRIEF_FONT_SMALL;
    } else if (Is(word, "starttime")) {
      d.flags |= TCTF_STARTTIME;
      p = ParseFloat(p, &d.start_time);
    } else if (Is(word, "box")) {
      // The order in the file is left, right, top, bottom. The chain stops at the first failure
      // with p null, which the check after the branches turns into the end of the parse.
      d.flags |= TCTF_BOX;
      (p = ParseInt(p, &d.left)) && (p = ParseComma(p)) && (p = ParseInt(p, &d.right)) && (p = ParseComma(p)) &&
          (p = ParseInt(p, &d.top)) && (p = ParseComma(p)) && (p = ParseInt(p, &d.bottom));
    } else if (Is(word, "show")) {
      return true;
    } else {
      // Leaves p valid, so the list goes on with the next word. A value behind an unknown
      // parameter is then taken for a parameter too and logs its own error.
      ParseError("Illegal parameter in $TEXT");
    }
    if (!p) return false;
  }
}

bool CBriefParse::ParseBitmap(const char* p) {
  TCBMPDESC d;
  // The speed when the line gives none; TCBD_SPEED tells whether it was given.
  d.speed = 1.0f;
  char description[TC_DESC_LEN] = "";
  for (;;) {
    char word[64];
    if (!(p = ParseToken(p, word, sizeof(word)))) return false;
    if (EndOfParameters(word)) return true;
    // "show" has to come last: it reads the file name and delivers the image at once, so later
    // parameters would not be seen.
    if (Is(word, "show")) {
      char name[40];
      // The buffer is larger than the 31 characters of the field; names of 32 to 39 characters are
      // read and then refused by ParseName.
      if (!ParseName(p, name, sizeof(name), d.image)) return false;
      if (pfn_.AddBmpEffect) pfn_.AddBmpEffect(&d, description);
      return true;
    } else if (Is(word, "no_early_rend")) {
      d.mode |= TCBM_NO_EARLY_RENDER;
    } else if (Is(word, "effect")) {
      char effect[64];
      if ((p = ParseToken(p, effect, sizeof(effect)))) {
        d.kind = 0;  // a word that names no effect counts as "None"
        for (const BmpEffect& e : BMP_EFFECTS)
          if (Begins(effect, e.word)) {
            d.kind = e.kind;
            if (e.out) d.mode |= TCBM_OUT;
            break;
          }
      }
    } else if (Is(word, "speed")) {
      d.flags |= TCBD_SPEED;
      p = ParseFloat(p, &d.speed);
    } else if (Is(word, "starttime")) {
      d.flags |= TCBD_STARTTIME;
      p = ParseFloat(p, &d.start_time);
    } else if (Is(word, "position")) {
      d.flags |= TCBD_POSITION;
      (p = ParseInt(p, &d.x)) && (p = ParseComma(p)) && (p = ParseInt(p, &d.y));
    } else if (Is(word, "isset") || Is(word, "isnset")) {
      p = ParseMask(p, Is(word, "isset"), &d.mask_set, &d.mask_unset);
    } else if (Is(word, "desc")) {
      p = ParseString(p, description, sizeof(description));
    } else {
      ParseError("Illegal parameter in $BITMAP");
    }
    if (!p) return false;
  }
}

// Same scheme as ParseBitmap: optional parameters in any order, then "show" with the file name,
// which delivers the movie.
bool CBriefParse::ParseMovie(const char* p) {
  TCMOVIEDESC d;
  char description[TC_DESC_LEN] = "";
  for (;;) {
    char word[30];
    if (!(p = ParseToken(p, word, sizeof(word)))) return false;
    if (EndOfParameters(word)) return true;
    if (Is(word, "show")) {
      char name[128];
      if (!ParseName(p, name, sizeof(name), d.filename)) return false;
      if (pfn_.AddMovieEffect) pfn_.AddMovieEffect(&d, description);
      return true;
    } else if (Is(word, "position")) {
      d.flags |= TCMD_POSITION;
      (p = ParseInt(p, &d.x)) && (p = ParseComma(p)) && (p = ParseInt(p, &d.y));
    } else if (Is(word, "fps")) {
      d.flags |= TCMD_FPS;
      p = ParseFloat(p, &d.fps);
    } else if (Is(word, "looping")) {
      d.flags |= TCMD_LOOPING;
      d.looping = 1;
    } else if (Is(word, "starttime")) {
      d.flags |= TCMD_STARTTIME;
      p = ParseFloat(p, &d.start_time);
    } else if (Is(word, "isset") || Is(word, "isnset")) {
      p = ParseMask(p, Is(word, "isset"), &d.mask_set, &d.mask_unset);
    } else if (Is(word, "desc")) {
      p = ParseString(p, description, sizeof(description));
    } else {
      ParseError("Illegal parameter in $MOVIE");
    }
    if (!p) return false;
  }
}

// Works like ParseBitmap, except that the closing word is "play".
bool CBriefParse::ParseSound(const char* p) {
  TCSNDDESC d;
  char description[TC_DESC_LEN] = "";
  for (;;) {
    char word[20];
    if (!(p = ParseToken(p, word, sizeof(word)))) return false;
    if (EndOfParameters(word)) return true;
    if (Is(word, "play")) {
      // As large as the name field itself, so ParseString already enforces its limit.
      char name[TC_NAME_LEN];
      if (!ParseName(p, name, sizeof(name), d.sound)) return false;
      if (pfn_.AddSoundEffect) pfn_.AddSoundEffect(&d, description);
      return true;
    } else if (Is(word, "once")) {
      d.flags |= TCSD_ONCE;
    } else if (Is(word, "starttime")) {
      d.flags |= TCSD_STARTTIME;
      p = ParseFloat(p, &d.start_time);
    } else if (Is(word, "isset") || Is(word, "isnset")) {
      p = ParseMask(p, Is(word, "isset"), &d.mask_set, &d.mask_unset);
    } else if (Is(word, "desc")) {
      p = ParseString(p, description, sizeof(description));
    } else {
      ParseError("Illegal parameter in $SOUND");
    }
    if (!p) return false;
  }
}

// Checks the grammar and remembers that the screen has a voice; the name itself goes to no
// callback.
bool CBriefParse::ParseVoice(State& s, const char* p) {
  // Either error lets the rest of the line be checked as well.
  if (s.screen == -1)
    ParseError("Voice keyword found outside a $screen block\n");
  else if (s.voice_defined)
    ParseError("A Voice is already defined for screen\n");
  // The masks are parsed to get past their numbers and then dropped, which is why "isset" and
  // "isnset" needn't be told apart below.
  uint32_t ignored_set = 0, ignored_unset = 0;
  for (;;) {
    char word[30];
    if (!(p = ParseToken(p, word, sizeof(word)))) return false;
    if (EndOfParameters(word)) return true;
    if (Is(word, "play")) {
      char name[260];
      if (!ParseName(p, name, sizeof(name), nullptr)) return false;
      s.voice_defined = true;
      // Accepted without effect; the empty branch keeps these words from being logged as illegal.
      return true;
    } else if (Is(word, "8bit") || Is(word, "compressed") || Is(word, "stereo")) {
    } else if (Is(word, "isset") || Is(word, "isnset")) {
      p = ParseMask(p, true, &ignored_set, &ignored_unset);
    } else if (Is(word, "desc")) {
      char description[TC_DESC_LEN];
      p = ParseString(p, description, sizeof(description));
    } else {
      ParseError("Illegal parameter in $VOICE");
    }
    if (!p) return false;
  }
}

bool CBriefParse::ParseButton(const char* p) {
  TCBUTTONDESC d;
  // Passed to the callback as -1 when the line has no "id".
  int id = -1;
  char description[TC_DESC_LEN] = "";
  char name[256];
  // The position is required and comes before all named parameters, as in "$button 10, 20 ...
  // show".
  if (!(p = ParseInt(p, &d.x)) || !(p = ParseComma(p)) || !(p = ParseInt(p, &d.y))) return false;
  for (;;) {
    char word[20];
    if (!(p = ParseToken(p, word, sizeof(word)))) return false;
    if (EndOfParameters(word)) return true;
    if (Is(word, "show")) {
      // Two names follow "show": the normal image, then the one for focus. The name buffer can be
      // reused because ParseName copies each name into the descriptor.
      if (!(p = ParseName(p, name, sizeof(name), d.filename)) ||
          !(p = ParseName(p, name, sizeof(name), d.filename_focus)))
        return false;
      // With "glow" alone, the two flash images follow the normal ones after "show". With "flash"
      // they were already read behind that word, so none are expected here, even if "glow" is set
      // too.
      if ((d.flags & TCBF_GLOW) && !(d.flags & TCBF_FLASH)) {
        if (!(p = ParseName(p, name, sizeof(name), d.flash_filename)) ||
            !(p = ParseName(p, name, sizeof(name), d.flash_filename_focus)))
          return false;
        // A glow has no time on the line, unlike "flash", whose time comes before its two names.
        d.flash_time = -1.0f;
      }
      if (pfn_.AddButtonEffect) pfn_.AddButtonEffect(&d, description, id);
      return true;
    } else if (Is(word, "flash")) {
      d.flags |= TCBF_FLASH;
      d.flasher = 1;
      (p = ParseFloat(p, &d.flash_time)) && (p = ParseName(p, name, sizeof(name), d.flash_filename)) &&
          (p = ParseName(p, name, sizeof(name), d.flash_filename_focus));
    } else if (Is(word, "glow")) {
      d.flags |= TCBF_GLOW;
      d.flasher = 1;
    } else if (Is(word, "id")) {
      p = ParseInt(p, &id);
    } else if (Is(word, "parent_id")) {
      p = ParseInt(p, &d.parent_id);
    } else if (Is(word, "sibling_id")) {
      p = ParseInt(p, &d.sibling_id);
    } else if (Is(word, "desc")) {
      p = ParseString(p, description, sizeof(description));
    } else if (Is(word, "type")) {
      char type[30];
      if ((p = ParseToken(p, type, sizeof(type)))) {
        // An unknown type keeps the descriptor's default and logs nothing.
        for (const Named& t : BUTTON_TYPES)
          if (Begins(type, t.word)) {
            d.button_type = t.value;
            break;
          }
        // Only "Jump" has a value, the page, as in "type Jump 3". It must be read here, or the
        // loop would take the 3 for a parameter.
        if (Begins(type, "Jump")) p = ParseInt(p, &d.jump_page);
      }
    } else if (Is(word, "click")) {
      char click[30];
      if ((p = ParseToken(p, click, sizeof(click))))
        for (const Named& c : CLICK_TYPES)
          if (Begins(click, c.word)) {
            d.click_type = c.value;
            break;
          }
    } else if (Is(word, "isset") || Is(word, "isnset")) {
      p = ParseMask(p, Is(word, "isset"), &d.mask_set, &d.mask_unset);
    } else {
      ParseError("Illegal parameter in $BUTTON");
    }
    if (!p) return false;
  }
}

// The one item without named parameters: three triples and a model name in fixed order, as in
// $poly 1,2,3 4,5,6 7,8,9 "model".
bool CBriefParse::ParsePoly(const char* p) {
  TCPOLYDESC d;
  // Points into the descriptor, so the loop fills it directly. Commas separate the numbers within
  // a triple, but only white space separates the triples: a comma there fails as "Expecting
  // digit".
  float* triples[3] = {d.first, d.second, d.third};
  for (float* v : triples)
    if (!(p = ParseFloat(p, &v[0])) || !(p = ParseComma(p)) || !(p = ParseFloat(p, &v[1])) || !(p = ParseComma(p)) ||
        !(p = ParseFloat(p, &v[2])))
      return false;
  char name[TC_NAME_LEN];
  if (!ParseName(p, name, sizeof(name), d.model)) return false;
  if (pfn_.AddPolyEffect) pfn_.AddPolyEffect(&d, nullptr);
  return true;
}

// ---- The tokenizer ----

const char* CBriefParse::ParseToken(const char* p, char* buffer, int size) {
  p = SkipWhite(p);
  const char* start = p;
  int n = 0;
  // The comma stays unread, for ParseComma or for EndOfParameters to find.
  while (*p && !IsWhite(*p) && *p != ',') {
    // Keeps one place for the terminator: a buffer of 20 takes a word of 19 characters.
    if (n >= size - 1) {
      ParseError("Token too long", start);
      return nullptr;
    }
    buffer[n++] = *p++;
  }
  buffer[n] = '\0';
  return p;
}

const char* CBriefParse::ParseString(const char* p, char* buffer, int size) {
  p = SkipWhite(p);
  if (*p != '"') {
    ParseError("Missing quote", p);
    return nullptr;
  }
  // The opening quote is kept so that messages show the string from its start.
  const char* open = p++;
  int n = 0;
  // There is no escape character, so a string can't contain a quote, and it must close on the line
  // where it opens.
  while (*p != '"') {
    if (!*p) {
      ParseError("Missing endquote", open);
      return nullptr;
    }
    if (n >= size - 1) {
      ParseError("String too long", open);
      return nullptr;
    }
    buffer[n++] = *p++;
  }
  buffer[n] = '\0';
  // Continues right behind the closing quote; no white space is needed before the next word.
  return p + 1;
}

const char* CBriefParse::ParseInt(const char* p, int* value) {
  p = SkipWhite(p);
  const char* start = p;
  const bool negative = *p == '-';
  if (negative) p++;
  // Summed in 64 bits and held at the limit, so that no number overflows what it is added to.
  int64_t v = 0;
  bool digits = false;
  for (; IsDigit(*p); p++) {
    digits = true;
    // Held at one above the limit, so v * 10 stays small however many digits follow: 5000000 is
    // held at 1000001 and clamped to 1000000 at the end.
    v = std::min<int64_t>(v * 10 + (*p - '0'), BRIEF_INT_LIMIT + 1);
  }
  // Logged without returning: if the number also ends here, 0 is stored and the rest of the line
  // is still read.
  if (!digits) ParseError("Expecting digit", start);
  // Refuses "12abc" as a whole instead of reading 12 and leaving "abc" for the next word.
  if (!EndsNumber(*p)) {
    ParseError("Invalid character in integer", start);
    return nullptr;
  }
  *value = static_cast<int>(std::clamp<int64_t>(negative ? -v : v, -BRIEF_INT_LIMIT, BRIEF_INT_LIMIT));
  return p;
}

const char* CBriefParse::ParseFloat(const char* p, float* value) {
  p = SkipWhite(p);
  const char* start = p;
  if (*p == '-') p++;
  bool digits = false;
  for (; IsDigit(*p); p++) digits = true;
  // Digits on one side of the point are enough: "5." and ".5" both pass, a lone "." doesn't.
  // Exponents and a leading '+' are refused.
  if (*p == '.')
    for (p++; IsDigit(*p); p++) digits = true;
  if (!digits) {
    ParseError("Expecting digit", start);
    return nullptr;
  }
  if (!EndsNumber(*p)) {
    ParseError("Invalid character in floating-point number", start);
    return nullptr;
  }
  double v = 0;
  // Unlike strtod, from_chars ignores the locale, so the decimal point is '.' on each system.
  const auto [end, ec] = std::from_chars(start, p, v, std::chars_format::fixed);
  const float f = static_cast<float>(v);
  // A 1 with 39 zeros fits a double but not a float; the test for a finite f refuses it. Comparing
  // end with p makes sure the whole scanned number was converted.
  if (ec != std::errc() || end != p || !std::isfinite(f)) {
    ParseError("Number out of range", start);
    return nullptr;
  }
  *value = f;
  return p;
}

const char* CBriefParse::ParseComma(const char* p) {
  // White space may stand before the comma; the number parsers skip what follows it, so "10 , 20"
  // is read like "10,20".
  p = SkipWhite(p);
  if (*p != ',') {
    ParseError("Comma expected");
    return nullptr;
  }
  return p + 1;
}
