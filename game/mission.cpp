// The current mission: the mission script reader, the mission archive's mounting, level loading
// and the release of the mission.
#include "game/mission.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

#include "files/cfile.h"
#include "files/hog2.h"
#include "files/stringtable.h"
#include "platform/game_globals.h"
#include "game/level_goals.h"
#include "game/level_load.h"
#include "game/level_progress.h"
#include "game/mission_local.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "player/player.h"
#include "tables/ship.h"
#include "savegame/load_counter.h"
#include "scripting/script_modules.h"
#include "common/dedicated.h"
#include "tables/addon.h"
#include "world/boa.h"
#include "ui/ui_system.h"
#include "world/level_file.h"

// Holds the one mission in play. LoadMission empties it through ResetMission, mounts the archive
// when the name is one, and lets ReadMissionScript fill it; LoadMissionLevel then takes the level
// files from its level array. The record owns that array, the heap texts in it, hogname, filename
// and the archive handle, and FreeMissionData gives all of them back.
tMission Current_mission;
// The loading screen takes its picture name from this level's progress text, so the pointer must
// not outlive the level array; FreeMissionData clears it for that reason.
MissionLevel* Current_level = nullptr;
char Missions_directory[MSN_FILENAME_LEN];

namespace {

// Handle of the mounted voice archive, 0 none.
int g_voice_hog = 0;

// Built-in texts for string-table entries that are missing or take the wrong arguments.
constexpr const char* kErrorTitle = "Mission Error";
constexpr const char* kUnknownKeyword = "Unknown keyword %s";
constexpr const char* kLevelLoadFailed = "Unable to load level %s.";
constexpr const char* kNotBareName = "The file name ";
constexpr const char* kNotBareNameEnd = " must be a bare name.";

// A heap copy of a value; running out of memory is fatal.
char* CopyValue(const char* value) {
  // The size includes the terminating NUL, so the memcpy below carries it along.
  const int size = static_cast<int>(strlen(value)) + 1;
  char* copy = static_cast<char*>(mem_Alloc(size));
  if (!copy) mem_ReportAllocFailure(size, __FILE__, __LINE__);
  memcpy(copy, value, static_cast<size_t>(size));
  return copy;
}

void ReplaceText(char** slot, const char* value) {
  // The old text goes before the new one is copied, so value must not point into the slot's own
  // text. A keyword given twice therefore keeps its last value without leaking the first.
  mem_Free(*slot);
  *slot = CopyValue(value);
}

void FreeLevels(MissionLevel* levels, int count) {
  // The count may be -1 here: a script that fails before NUMLEVELS has no array, and this test
  // ends the call before the count is used.
  if (!levels) return;
  for (int i = 0; i < count; i++) {
    MissionLevel& l = levels[i];
    // Every text a level owns must be in this list; a new text field that is left out would leak
    // with each mission.
    for (char* text : {l.moviename, l.endmovie, l.filename, l.briefname, l.hog, l.score, l.progress}) mem_Free(text);
  }
  mem_Free(levels);
}

// A file name from a script becomes a path: it must not leave the directory it is looked up in.
bool IsBareName(const char* value) { return !strpbrk(value, "/\\:") && !strstr(value, ".."); }

// The number at the start of a value; false when there is none. Values past the int range clamp.
bool ParseNumber(const char* value, long* out) {
  // Text after the digits is ignored: "12abc" gives 12. With "abc" strtol leaves end at value, so
  // the result is false and *out stays as it was.
  char* end = nullptr;
  long n = strtol(value, &end, 10);
  if (end == value) return false;
  // Callers narrow the number to int or less after their range test. Clamped, 3000000000 becomes
  // 2147483647 and still fails that test instead of wrapping into range.
  if (n > 0x7fffffffL) n = 0x7fffffffL;
  if (n < -0x7fffffffL) n = -0x7fffffffL;
  *out = n;
  return true;
}

void SetError(mission_script_error* error, int line, const char* text) {
  if (!error) return;
  const std::string message = std::string(text) + "\nline " + std::to_string(line) + ".";
  msn_CopyText(error->text, sizeof error->text, message.c_str());
  error->line = line;
}

void ReportError(const char* name, const mission_script_error& error) {
  const char* title = msn_TableText(TXT_MISSION_ERROR_TITLE, kErrorTitle);
  LOG_ERROR("MISSION: %s: %s", name, error.text);
  if (Dedicated_server)
    PrintDedicatedMessage("%s: %s\n", title, error.text);
  else
    DoMessageBox(title, error.text, MBOX_OK);
}

}  // namespace

const char* msn_TableText(int index, const char* fallback) { return TableText(index, fallback); }

// ---- Shared line handling ----

void msn_CopyText(char* dest, size_t size, const char* src) {
  // Needs size >= 1, since size - 1 is unsigned. Longer text is cut and still terminated: size 4
  // and "abcdef" give "abc". The buffers must not overlap.
  size_t n = strnlen(src, size - 1);
  memcpy(dest, src, n);
  dest[n] = 0;
}

void msn_AppendText(char* dest, size_t size, const char* src) {
  // The used length is capped at size - 1, so at least one byte is left for the NUL. With size 8,
  // "abcde" plus "xyz" leaves 3 bytes and gives "abcdexy"; a full buffer stays unchanged.
  size_t used = strnlen(dest, size - 1);
  msn_CopyText(dest + used, size - used, src);
}

void msn_SplitLine(const char* line, msn_line* out) {
  // Only spaces and tabs end a keyword, while the value is trimmed of all white space, a trailing
  // carriage return included. The line "  NAME  My Mission " gives keyword "NAME" and value "My
  // Mission".
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const char* p = line;
  while (blank(*p)) p++;
  const char* start = p;
  while (*p && !blank(*p)) p++;
  size_t klen = static_cast<size_t>(p - start);
  // An overlong keyword loses its tail; the rest does not slip into the value, because p already
  // stands behind the whole word.
  if (klen > MSN_KEYWORD_LEN) klen = MSN_KEYWORD_LEN;
  memcpy(out->keyword, start, klen);
  out->keyword[klen] = 0;
  // The one separator that ends the keyword, then the value without surrounding white space.
  if (*p) p++;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  size_t vlen = strlen(p);
  while (vlen > 0 && isspace(static_cast<unsigned char>(p[vlen - 1]))) vlen--;
  if (vlen > MSN_VALUE_LEN) vlen = MSN_VALUE_LEN;
  memcpy(out->value, p, vlen);
  out->value[vlen] = 0;
}

// ---- The mission record ----

void FreeMissionData() {
  // Each handle and pointer is zeroed once released, so a second call, such as the one at exit
  // after an explicit reset, finds nothing to release twice. Extracted scripts are cleared while
  // their archive is still mounted.
  if (Current_mission.hog) {
    Daravu_ClearExtractedScripts(true);
    cf_UnmountLibrary(Current_mission.hog);
    Current_mission.hog = 0;
  }
  if (g_voice_hog) {
    cf_UnmountLibrary(g_voice_hog);
    g_voice_hog = 0;
  }
  Daravu_CloseOMMS();
  // The count is needed to free the texts of each level, so num_levels may be zeroed only after
  // this call.
  FreeLevels(Current_mission.levels, Current_mission.num_levels);
  Current_mission.levels = nullptr;
  mem_Free(Current_mission.hogname);
  mem_Free(Current_mission.filename);
  Current_mission.hogname = nullptr;
  Current_mission.filename = nullptr;
  Current_level = nullptr;
  Current_mission.num_levels = 0;
  Current_mission.cur_level = 0;
}

void ResetMission() {
  LOG_INFO("In ResetMission()");
  // Releasing comes first, as it needs the handles and the level count. The play-mode flags are
  // not touched here; ReadMissionScript sets their defaults.
  FreeMissionData();
  Current_mission.game_state_flags = 0;
  memset(Current_mission.name, 0, sizeof Current_mission.name);
  memset(Current_mission.author, 0, sizeof Current_mission.author);
  memset(Current_mission.desc, 0, sizeof Current_mission.desc);
  memset(Current_mission.email, 0, sizeof Current_mission.email);
  memset(Current_mission.reserved, 0, sizeof Current_mission.reserved);
  Current_mission.msn_file[0] = 0;
  for (auto& url : Current_mission.msn_urls) url[0] = 0;
}

void InitMission() {
  LOG_INFO("In InitMission()");
  ResetMission();
  std::filesystem::path dir = std::filesystem::path(Base_directory) / "missions";
  msn_CopyText(Missions_directory, sizeof Missions_directory, dir.string().c_str());
  // The result of creating the directory is not looked at; the is_directory test decides, so a
  // directory that already exists passes just like a new one.
  std::error_code ec;
  std::filesystem::create_directories(Missions_directory, ec);
  if (!std::filesystem::is_directory(Missions_directory, ec))
    Error("%s", msn_TableText(TXT_MISSION_NO_DIRECTORY, "Unable to create the missions directory."));
  // InitMission may run more than once, but the exit handler is registered a single time.
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit(ResetMission);
  }
}

bool IsMissionFile(const char* path) {
  // Only the last extension counts, in either case: "a.MNK" is an archive, "a.mnk.bak" is not.
  const char* dot = strrchr(path, '.');
  return dot && strcasecmp(dot, ".mnk") == 0;
}

namespace {

// The file name of a path without directory and extension; '/' and '\\' both separate.
std::string FileStem(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  std::string stem(base);
  const size_t dot = stem.rfind('.');
  // A dot in first place is no extension, so ".mnk" stays whole. "missions/ks_2.mnk" gives "ks_2"
  // and "a.b.mnk" gives "a.b".
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  return stem;
}

}  // namespace

void GetMissionScriptName(const char* path, char* out, int size) {
  if (size < 1) return;
  std::string stem = FileStem(path);
  // The archive ks_2 runs the same script as ks: "ks_2.mnk" gives "ks.msn", where "foo.mnk" gives
  // "foo.msn".
  if (strcasecmp(stem.c_str(), "ks_2") == 0) stem = "ks";
  stem += ".msn";
  msn_CopyText(out, static_cast<size_t>(size), stem.c_str());
}

// Mounts a mission archive with its scripts, voice archive and add-on table. Handles of an earlier
// mission would be overwritten, so that mission must be released first, as LoadMission does
// through ResetMission. When the mount fails, nothing of the mission state has changed.
bool mnk_Open(const char* path) {
  char full[MSN_FILENAME_LEN];
  msn_CopyText(full, sizeof full, path);
  if (!IsMissionFile(full)) msn_AppendText(full, sizeof full, ".mnk");
  const int handle = cf_MountLibrary(full);
  if (!handle) return false;
  Daravu_ExtractScriptsFromHog(handle, true);
  const std::string stem = FileStem(full);
  const char* voice = nullptr;
  if (strcasecmp(stem.c_str(), "ks") == 0 || strcasecmp(stem.c_str(), "training") == 0)
    voice = "ksvoice1.hog";
  else if (strcasecmp(stem.c_str(), "ks_2") == 0)
    voice = "ksvoice2.hog";
  // A voice archive that does not mount leaves 0 here and does not fail the mission; 0 also tells
  // the release code that there is nothing to unmount.
  if (voice) g_voice_hog = cf_MountLibrary(std::filesystem::path(Missions_directory) / voice);
  mng_AddAddonTable((stem + ".gam").c_str());
  Current_mission.hog = handle;
  return true;
}

// Undoes only the mounts of mnk_Open; levels and texts stay. FreeMissionData releases the same
// handles, and since both zero them, the two may run in either order.
void mnk_Close() {
  if (Current_mission.hog) {
    Daravu_ClearExtractedScripts(true);
    cf_UnmountLibrary(Current_mission.hog);
  }
  if (g_voice_hog) cf_UnmountLibrary(g_voice_hog);
  g_voice_hog = 0;
  Current_mission.hog = 0;
}

// ---- The script ----

namespace {

// Keywords whose values become file names.
bool NamesAFile(const char* keyword) {
  // OnLine applies the bare-name test through this list alone, so a new keyword whose value
  // becomes a file name has to be added here.
  for (const char* k : {"MINE", "BRIEFING", "HOG", "INTROMOVIE", "INTRODEFAULT", "ENDMOVIE", "PROGRESS"})
    if (strcasecmp(keyword, k) == 0) return true;
  return false;
}

// Reads the script's lines; returns 0 when read, else the string-table entry of the error (or -1
// with the error already written).
struct ScriptReader {
  // The reader has no destructor: ReadMissionScript either hands this array to Current_mission or
  // frees it after an error.
  MissionLevel* levels = nullptr;
  // Stays -1 until NUMLEVELS is read, which makes every LEVEL number before it too large and so an
  // error.
  int num_levels = -1;
  int cur = 0;  // 0 at top level, else the level whose block is read
  bool numlevels_seen = false;
  bool in_description = false;
  // Carries the message for a result of -1, where the text contains a value or keyword from the
  // script.
  char error_text[128] = "";

  int OnLine(const msn_line& l) {
    const char* k = l.keyword;
    const char* v = l.value;
    tMission& m = Current_mission;
    // Null at top level. A positive cur implies that the array exists, because LEVEL accepts no
    // number above num_levels.
    MissionLevel* level = cur > 0 ? &levels[cur - 1] : nullptr;
    // Tested before any branch runs, so a refused name is never stored.
    if (NamesAFile(k) && !IsBareName(v)) {
      msn_CopyText(error_text, sizeof error_text, (std::string(kNotBareName) + v + kNotBareNameEnd).c_str());
      return -1;
    }
    if (!strcasecmp(k, "NAME")) {
      msn_CopyText(m.name, sizeof m.name, v);
    } else if (!strcasecmp(k, "MULTI")) {
      // Only "no" has an effect; both play modes start at 1 in ReadMissionScript and any other
      // value leaves them so.
      if (!strcasecmp(v, "no")) m.multiplayable = 0;
    } else if (!strcasecmp(k, "SINGLE")) {
      if (!strcasecmp(v, "no")) m.singleplayable = 0;
    } else if (!strcasecmp(k, "TRAINER")) {
      if (level) return TXT_MISSION_TRAINER_IN_LEVEL;
      m.training_mission = 1;
    } else if (!strcasecmp(k, "AUTHOR")) {
      msn_CopyText(m.author, sizeof m.author, v);
    } else if (!strcasecmp(k, "KEYWORDS")) {
    } else if (!strcasecmp(k, "DESCRIPTION")) {
      // Appends, so several DESCRIPTION lines run together; text beyond the size of desc is
      // dropped.
      msn_AppendText(m.desc, sizeof m.desc, v);
      in_description = true;
    } else if (!strcasecmp(k, "URL")) {
      if (level) return TXT_MISSION_TOP_LEVEL_ONLY;
      // Takes the first empty slot. Once all slots are filled, a further URL is skipped without an
      // error.
      for (auto& url : m.msn_urls)
        if (!url[0]) {
          msn_CopyText(url, sizeof url, v);
          LOG_INFO("Found a Mission URL: %s", v);
          break;
        }
    } else if (!strcasecmp(k, "SHIP")) {
      if (level) return TXT_MISSION_TOP_LEVEL_ONLY;
      for (int i = 0; i < MAX_SHIPS; i++)
        if (Ships[i].used && !strcasecmp(Ships[i].name, v)) {
          // The named ship becomes the only one any player may fly.
          PlayerResetShipPermissions(false);
          // Ship slot i is bit i, so slot 3 sets the value 8. A name that matches no ship in use
          // leaves the permissions as they were.
          for (player& p : Players) p.ship_permissions |= 1u << i;
          LOG_INFO("MAKING %s THE NEW DEFAULT SHIP!", v);
          break;
        }
    } else if (!strcasecmp(k, "EMAIL")) {
      if (level) return TXT_MISSION_TOP_LEVEL_ONLY;
      msn_CopyText(m.email, sizeof m.email, v);
    } else if (!strcasecmp(k, "HOG")) {
      // The same keyword has two targets: inside a level block it names that level's own archive,
      // at top level the mission's.
      if (level) {
        ReplaceText(&level->hog, v);
        level->flags |= LVLFLAG_SPECIALHOG;
      } else {
        ReplaceText(&m.hogname, v);
      }
    } else if (!strcasecmp(k, "NUMLEVELS")) {
      if (level) return TXT_MISSION_TOP_LEVEL_ONLY;
      long n = 0;
      // A second NUMLEVELS is refused, as its allocation would drop the first array and the texts
      // in it.
      if (numlevels_seen || !ParseNumber(v, &n) || n <= 0 || n > MSN_MAX_LEVELS) return TXT_MISSION_BAD_LEVEL_NUMBER;
      numlevels_seen = true;
      num_levels = static_cast<int>(n);
      const int size = static_cast<int>(sizeof(MissionLevel)) * num_levels;
      levels = static_cast<MissionLevel*>(mem_Alloc(size));
      if (!levels) mem_ReportAllocFailure(size, __FILE__, __LINE__);
      // Zeroed because ReplaceText and FreeLevels treat each text pointer as null or owned, and
      // LoadMissionLevel sees a level without MINE by its null filename.
      memset(levels, 0, static_cast<size_t>(size));
    } else if (!strcasecmp(k, "LEVEL")) {
      long n = 0;
      if (!ParseNumber(v, &n) || n < 1 || n > num_levels) return TXT_MISSION_BAD_LEVEL_NUMBER;
      // Once the last level's block has begun, no other may follow: with three levels, 1, 3, 2
      // fails at the 2, while 2, 1, 3 is accepted.
      if (cur == num_levels) return TXT_MISSION_LEVEL_AFTER_LAST;
      cur = static_cast<int>(n);
    } else if (!strcasecmp(k, "INTROMOVIE") || !strcasecmp(k, "INTRODEFAULT")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      ReplaceText(&level->moviename, v);
      level->flags |= LVLFLAG_STARTMOVIE;
    } else if (!strcasecmp(k, "ENDMOVIE")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      ReplaceText(&level->endmovie, v);
      level->flags |= LVLFLAG_ENDMOVIE;
    } else if (!strcasecmp(k, "MINE")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      ReplaceText(&level->filename, v);
    } else if (!strcasecmp(k, "SECRET")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      level->secret_level = static_cast<uint8_t>(atoi(v));
      level->flags |= LVLFLAG_SPAWNSECRET;
    } else if (!strcasecmp(k, "BRIEFING")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      ReplaceText(&level->briefname, v);
      level->flags |= LVLFLAG_BRIEFING;
    } else if (!strcasecmp(k, "BRANCH")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      long n = 0;
      if (!ParseNumber(v, &n) || n < 1 || n > num_levels) return TXT_MISSION_BAD_LEVEL_NUMBER;
      level->branch = static_cast<uint8_t>(n);
      level->flags |= LVLFLAG_BRANCH;
    } else if (!strcasecmp(k, "SCORE")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      ReplaceText(&level->score, v);
      level->flags |= LVLFLAG_SCORE;
    } else if (!strcasecmp(k, "PROGRESS")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      ReplaceText(&level->progress, v);
    } else if (!strcasecmp(k, "ENDMISSION")) {
      if (!level) return TXT_MISSION_TOP_LEVEL_ONLY;
      // MissionLastLevel looks for this flag; levels numbered after the flagged one don't count
      // towards the end of the mission.
      level->flags |= LVLFLAG_FINAL;
    } else {
      char keyword[80];
      // Cut to 79 characters, so that with the built-in text of 16 characters the message takes 95
      // of the 127 that error_text can hold.
      msn_CopyText(keyword, sizeof keyword, k);
      snprintf(error_text, sizeof error_text, TableFormat(TXT_MISSION_UNKNOWN_KEYWORD, "s", kUnknownKeyword), keyword);
      return -1;
    }
    return 0;
  }
};

}  // namespace

// Reads the script line by line into Current_mission. Name, author and similar texts are written
// there at once, while levels, filename and counters are set only after the last line has passed;
// a failed read therefore leaves some texts filled but no levels.
bool ReadMissionScript(CFILE* file, const char* name, mission_script_error* error) {
  tMission& m = Current_mission;
  m.multiplayable = 1;
  m.singleplayable = 1;
  m.training_mission = 0;
  ScriptReader reader;
  int line_number = 0;
  int failure = 0;
  try {
    while (!cf_AtEnd(file)) {
      char line[MSN_LINE_LEN + 1];
      cf_ReadTerminatedString(line, sizeof line, file);
      line_number++;
      // An empty line is counted for error messages but otherwise skipped, so it adds no line
      // break to a description and does not end it.
      if (!line[0]) continue;
      msn_line l;
      msn_SplitLine(line, &l);
      if (!l.keyword[0]) {
        // A line of blanks: a line break in a running description, else nothing.
        if (reader.in_description) {
          msn_AppendText(m.desc, sizeof m.desc, l.value);
          msn_AppendText(m.desc, sizeof m.desc, "\n");
        }
        continue;
      }
      // Any line with a keyword ends the running description; OnLine sets the flag again when that
      // keyword is DESCRIPTION.
      reader.in_description = false;
      failure = reader.OnLine(l);
      if (failure) break;
    }
  } catch (cfile_error*) {
    // A read error in mid-script takes the same path as a script error, so the levels read so far
    // are freed below.
    failure = TXT_MISSION_OPEN_FAILED;
  }
  if (failure) {
    mission_script_error e{};
    // A positive failure is a string-table entry, -1 means that the reader wrote the text itself.
    SetError(&e, line_number, failure > 0 ? msn_TableText(failure, "Error in the mission script.") : reader.error_text);
    if (error) *error = e;
    FreeLevels(reader.levels, reader.num_levels);
    return false;
  }
  m.num_levels = reader.num_levels;
  m.cur_level = 1;
  m.levels = reader.levels;
  mem_Free(m.filename);
  m.filename = CopyValue(name);
  msn_CopyText(m.msn_file, sizeof m.msn_file, name);
  m.game_state_flags = 0;
  return true;
}

bool LoadMission(const char* name) {
  LOG_INFO("In LoadMission()");
  // Must come before mounting, since it unmounts the archive of the previous mission. After a
  // failure further down, the next reset likewise releases whatever was already mounted.
  ResetMission();
  Load_count = 0;
  mission_script_error error{};
  char script[MSN_FILENAME_LEN];
  if (IsMissionFile(name)) {
    const std::filesystem::path archive = std::filesystem::path(Missions_directory) / name;
    if (!mnk_Open(archive.string().c_str())) {
      SetError(&error, 0, msn_TableText(TXT_MISSION_MNK_FAILED, "Unable to open the mission archive."));
      ReportError(name, error);
      return false;
    }
    // The archive is mounted by now, which lets the file layer find a script that lies inside it.
    GetMissionScriptName(name, script, sizeof script);
  } else {
    msn_CopyText(script, sizeof script, name);
  }
  cfile_guard file{cf_Open(script, "rt")};
  if (!file) {
    SetError(&error, 0, msn_TableText(TXT_MISSION_OPEN_FAILED, "Unable to open the mission script."));
    ReportError(name, error);
    return false;
  }
  if (!ReadMissionScript(file.get(), name, &error)) {
    ReportError(name, error);
    return false;
  }
  return true;
}

// ---- Levels ----

void LoadLevelText(const char* level_path) {
  std::filesystem::path path(level_path);
  // The text table lies beside the level under the same name: "a.lvl" looks for "a.str". Without a
  // readable table the goals keep the texts they have.
  path.replace_extension(".str");
  char** table = nullptr;
  int count = 0;
  try {
    if (!CreateStringTable(path.string().c_str(), &table, &count)) return;
  } catch (cfile_error*) {
    return;
  }
  const int goals = Level_goals.GoalCount();
  // Three entries belong to each goal in the order name, text 1, text 2: goal 2 uses entries 6, 7
  // and 8. With a count of 7 it gets only its name, and missing entries change nothing.
  for (int i = 0; i < goals; i++) {
    if (3 * i < count && table[3 * i]) Level_goals.GoalSetName(i, table[3 * i]);
    if (3 * i + 1 < count && table[3 * i + 1]) Level_goals.GoalSetText1(i, table[3 * i + 1]);
    if (3 * i + 2 < count && table[3 * i + 2]) Level_goals.GoalSetText2(i, table[3 * i + 2]);
  }
  FreeStringTable(table, count);
}

int MissionLastLevel() {
  // Returns a level number counted from 1: the flag on index 4 gives 5. The first flagged level
  // wins, and without a flag the last level is the end.
  for (int i = 0; i < Current_mission.num_levels; i++)
    if (Current_mission.levels && (Current_mission.levels[i].flags & LVLFLAG_FINAL)) return i + 1;
  return Current_mission.num_levels;
}

std::string LevelNameForMessage(const char* file, int n) {
  // A known file name is enough. Without one, level 3 of a mission loaded as "ks.mnk" reads "3 of
  // ks.mnk".
  if (file && file[0]) return file;
  // An empty name would leave the player a message that says nothing of what failed.
  if (!Current_mission.filename || !Current_mission.filename[0]) return "(no mission is loaded)";
  return std::to_string(n) + " of " + std::filesystem::path(Current_mission.filename).filename().string();
}

bool LoadMissionLevel(int n) {
  // The loading screen ignores other steps until it has started, so this report must come before
  // LoadLevel.
  LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
  const char* file = nullptr;
  // A number out of range and a level without MINE both leave file null, and both end in the
  // failure message below.
  if (n >= 1 && n <= Current_mission.num_levels && Current_mission.levels)
    file = Current_mission.levels[n - 1].filename;
  if (file && LoadLevel(file)) {
    BOAGetMineChecksum();
    // Has to follow LoadLevel, which clears the goals and reads the new ones that these texts are
    // set on.
    LoadLevelText(file);
    return true;
  }
  char message[128];
  snprintf(message, sizeof message, TableFormat(TXT_LEVEL_LOAD_FAILED, "s", kLevelLoadFailed),
           LevelNameForMessage(file, n).c_str());
  const char* title = msn_TableText(TXT_MISSION_ERROR_TITLE, kErrorTitle);
  if (Dedicated_server)
    PrintDedicatedMessage("%s: %s\n", title, message);
  else
    DoMessageBox(title, message, MBOX_OK);
  // Only the failure path closes the loading screen here; after a success it stays active, so that
  // later steps can still report to it.
  LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
  return false;
}
