// The current mission: a mission archive (".mnk", a HOG2 archive in the "missions" directory) or a
// plain mission script (".msn") read into one record with its levels; the mounting and unmounting
// of the archive, the loading of one level of it and the release of everything.
#pragma once

#include <cstdint>

struct CFILE;

// The sizes of the mission record's texts (with their NUL).
constexpr int MSN_NAME_LEN = 32;
constexpr int MSN_DESCRIPTION_LEN = 128;
constexpr int MSN_EMAIL_LEN = 256;
constexpr int MSN_FILENAME_LEN = 260;
constexpr int MSN_NUM_URLS = 5;
constexpr int MSN_URL_LEN = 300;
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

// The current mission. The file name copy and the URLs end it in the layout of the URL record the
// mission download exchanges.
struct tMission {
  int32_t hog;                               // handle of the mounted mission archive, 0 none
  uint32_t game_state_flags;                 // flags briefings, scripts and saved games set; 0 after a load
  char* filename;                            // heap copy of the name LoadMission was given
  char name[MSN_NAME_LEN];                   // "NAME"
  char author[MSN_NAME_LEN];                 // "AUTHOR"
  char desc[MSN_DESCRIPTION_LEN];            // "DESCRIPTION" lines appended
  char* hogname;                             // heap copy of a top-level "HOG"
  char email[MSN_EMAIL_LEN];                 // "EMAIL"
  char reserved[MSN_EMAIL_LEN];              // cleared with the record, never filled
  uint8_t multiplayable;                     // 1 unless "MULTI no"
  uint8_t singleplayable;                    // 1 unless "SINGLE no"
  uint8_t training_mission;                  // 1 after "TRAINER"
  int32_t num_levels;                        // "NUMLEVELS"; -1 when the script has none
  int32_t cur_level;                         // 1-based level being played; 1 after a load
  MissionLevel* levels;                      // num_levels records
  char msn_file[MSN_FILENAME_LEN];           // the name LoadMission was given
  char msn_urls[MSN_NUM_URLS][MSN_URL_LEN];  // "URL" values in order; a free slot starts with 0
};

// The current mission.
extern tMission Current_mission;
// The current level's record (set by the sequencer), null when none.
extern MissionLevel* Current_level;
// The missions directory: Base_directory joined with "missions" (set by InitMission).
extern char Missions_directory[MSN_FILENAME_LEN];

// Start-up of the mission layer: clears the mission, makes the missions directory (fatal with
// string-table entry 787 when it cannot be made) and registers ResetMission at program exit.
void InitMission();
// Releases the current mission: unmounts its archives, frees its levels and texts, zeroes the
// record except the three permission bytes.
void ResetMission();
// The releasing half of ResetMission, without its log line and without zeroing the record's texts.
void FreeMissionData();
// Loads a mission archive (".mnk", from the missions directory) or a plain mission script; true
// when the script was read. The first error is shown (or printed on a dedicated server) with its
// line and gives false. Resets Load_count to 0.
bool LoadMission(const char* name);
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
