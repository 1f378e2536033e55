// The current mission: a mission archive (".mnk", a HOG2 archive in the "missions" directory) or a
// plain mission script (".msn") read into one record with its levels; the mounting and unmounting
// of the archive, the loading of one level of it and the release of everything.
#pragma once

#include <cstdint>
#include <string>

#include "game/game_calls.h"

struct CFILE;

// The sizes of the mission record's texts, the record, the current mission, the missions directory
// and LoadMission are declared in game/game_calls.h (the menus and the view read them).

// Longest text value of a level (without its NUL).
constexpr int MSN_VALUE_LEN = 95;
// Most levels a mission script may declare.
constexpr int MSN_MAX_LEVELS = 1000;

// MissionLevel::flags bits.
constexpr uint32_t LVLFLAG_STARTMOVIE = 0x001;   // intro movie given
constexpr uint32_t LVLFLAG_ENDMOVIE = 0x002;     // end movie given
constexpr uint32_t LVLFLAG_BRIEFING = 0x004;     // briefing given
constexpr uint32_t LVLFLAG_SPAWNSECRET = 0x010;  // secret level given
constexpr uint32_t LVLFLAG_SPECIALHOG = 0x020;   // level archive given
constexpr uint32_t LVLFLAG_BRANCH = 0x040;       // branch given
constexpr uint32_t LVLFLAG_SCORE = 0x100;        // score given
constexpr uint32_t LVLFLAG_FINAL = 0x200;        // the mission ends after this level

// String-table entries of the mission errors.
constexpr int TXT_MISSION_ERROR_TITLE = 134;
constexpr int TXT_LEVEL_LOAD_FAILED = 144;  // format with the level file name
constexpr int TXT_MISSION_OPEN_FAILED = 567;
constexpr int TXT_MISSION_MNK_FAILED = 781;
constexpr int TXT_MISSION_TRAINER_IN_LEVEL = 782;
constexpr int TXT_MISSION_TOP_LEVEL_ONLY = 783;
constexpr int TXT_MISSION_LEVEL_AFTER_LAST = 784;
constexpr int TXT_MISSION_BAD_LEVEL_NUMBER = 785;
constexpr int TXT_MISSION_UNKNOWN_KEYWORD = 786;  // format with the keyword
constexpr int TXT_MISSION_NO_DIRECTORY = 787;

// One level of the mission. The texts are heap copies of at most 95 characters, null when absent.
struct MissionLevel {
  uint32_t flags;        // LVLFLAG_ bits
  char* moviename;       // "INTROMOVIE" or "INTRODEFAULT"
  char* endmovie;        // "ENDMOVIE"
  char* filename;        // "MINE": the level file
  char* briefname;       // "BRIEFING"
  char* hog;             // level-scope "HOG"
  char* score;           // "SCORE"
  char* progress;        // "PROGRESS": the loading picture
  uint8_t branch;        // "BRANCH"
  uint8_t secret_level;  // "SECRET", as given
};

// The current level's record (set by the sequencer), null when none.
extern MissionLevel* Current_level;

// Start-up of the mission layer: clears the mission, makes the missions directory (fatal with
// string-table entry 787 when it cannot be made) and registers ResetMission at program exit.
void InitMission();
// Releases the current mission: unmounts its archives, frees its levels and texts, zeroes the
// record except the three permission bytes.
void ResetMission();
// The releasing half of ResetMission, without its log line and without zeroing the record's texts.
void FreeMissionData();
// True when the path's extension is ".mnk" (any case).
bool IsMissionFile(const char* path);
// Writes into out (size bytes) the script name of a mission archive: its file name without
// extension, "ks_2" read as "ks", plus ".msn".
void GetMissionScriptName(const char* path, char* out, int size);
// Mounts a mission archive (".mnk" added when missing), extracts its scripts, mounts the voice
// archive of the built-in missions and registers its add-on table; false when it cannot be mounted.
bool mnk_Open(const char* path);
// Unmounts the mission archive and the voice archive; nothing when none is mounted.
void mnk_Close();
// Loads level n (1-based) of the current mission behind the loading screen; true on success. A
// level number outside the mission or a level without a file fails like an unreadable file.
bool LoadMissionLevel(int n);
// The level a load-failure message names: its file, or for a level without one its number in the
// current mission ("2 of arena.mnk"), or "(no mission is loaded)".
std::string LevelNameForMessage(const char* file, int n);
// Loads the goal texts of a level from the string file beside its level file (".str"); nothing
// when there is none.
void LoadLevelText(const char* level_path);

// The first error of a mission script: its message (the error text and "\nline %d.") and line.
struct mission_script_error {
  char text[128];
  int line;
};
// The script reader behind LoadMission: reads an open script into the current mission (which the
// caller has reset) and, on success, names it name. False at the first error, described in *error
// (may be null), with the partly built levels freed; nothing is shown.
bool ReadMissionScript(CFILE* file, const char* name, mission_script_error* error);
