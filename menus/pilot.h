// The pilot: the user's profile (callsign, ship and multiplayer decorations, difficulty, HUD layout,
// options, chat macros, missions flown, weapon orders and the whole control configuration), the
// pilot the game runs with, and its file (menus/pilot_file.cpp). It is the one header of menus/
// that the tiers below include (the controls, the player frame and the view read the current
// pilot; the HUD shows the key hints of its bindings), so it includes nothing of the project's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Length of a chat macro with its NUL.
constexpr int PILOT_MACRO_SIZE = 60;
// Number of chat macros.
constexpr int PILOT_MACRO_COUNT = 8;
// Entries of each weapon auto-select order a pilot keeps.
constexpr int PILOT_ORDER_COUNT = 10;
// Longest callsign, and longest ship, logo and taunt file name (without the NUL).
constexpr int PILOT_NAME_LEN = 19;
constexpr int PILOT_FILE_NAME_LEN = 34;
// Longest guidebot name.
constexpr int PILOT_GUIDEBOT_NAME_LEN = 255;
// The version the pilot file is written in.
constexpr int PILOT_VERSION = 43;

// One control binding of a pilot, in the form the game controller's get_function_binding fills
// and set_function_binding takes.
struct pilot_binding {
  int32_t id;
  int32_t type[2];
  uint32_t value;
  uint8_t flags[2];
};
// Bindings a pilot keeps: one per row of the default control-function table.
constexpr int PILOT_CONTROL_COUNT = 73;

// The record of one single-player mission flown, keyed by its name (compared without case).
struct pilot_mission_data {
  uint8_t highest_level = 0;     // highest level completed, from 1; the last level sets `finished` instead
  int32_t ship_permissions = 0;  // player 0's allowed ships at the end of that level
  uint8_t finished = 0;          // the mission's last level has been completed
  char mission_name[32] = {};    // NUL-terminated, at most 31 characters
  int32_t num_restores = 0;      // times a saved game of the mission was loaded
  int32_t num_saves = 0;         // carried through the file; nothing counts it
};

// Results of pilot::flush.
constexpr int PLTW_OK = 0;           // written, or nothing to write
constexpr int PLTW_NO_NAME = 1;      // the pilot has no file name
constexpr int PLTW_EXISTS = 2;       // a new file was asked for and one exists
constexpr int PLTW_CANNOT_OPEN = 3;  // the file cannot be written to
constexpr int PLTW_IO_ERROR = 4;     // writing failed (disk full, size limit); the old file stays
constexpr int PLTW_OTHER = 5;        // any other failure; the old file stays
// Results of pilot::read.
constexpr int PLTR_OK = 0;
constexpr int PLTR_NO_NAME = 1;
constexpr int PLTR_MISSING = 2;  // the file does not exist
constexpr int PLTR_CANNOT_OPEN = 3;
constexpr int PLTR_BAD_DATA = 4;  // the file ends early or holds an impossible count
constexpr int PLTR_OTHER = 5;
constexpr int PLTR_TOO_NEW = 6;       // written by a later version (above 43)
constexpr int PLTR_NOT_READABLE = 7;  // a version no reader takes (below 18, or 19 to 31)

class pilot {
 public:
  // A pilot with an empty file name, nothing pending and the defaults.
  pilot();
  pilot(const pilot&) = default;
  pilot& operator=(const pilot&) = default;

  // Stores every default: ship "Zede-DI", guidebot "GB", no picture, difficulty 1, HUD mode 2
  // (cockpit), the text filter from the "ProfanityPrevention" setting (on without a settings
  // database, also switching the text filter), audio taunts the opposite, the game window the
  // size of the selected screen resolution, no missions, the default weapon orders, options 1 0 1,
  // macros from string-table texts 448-455, the game controller's current bindings (zeros without
  // a controller), sensitivities 1.0, key ramp 0.35, controller bits 3. Leaves write_pending and
  // filename as they were.
  void set_defaults();
  // Empties the file name, the texts and the missions; with apply_defaults then sets the defaults.
  void clean(bool apply_defaults);

  // Writes the pilot to its file (Base_directory joined with filename) as version 43, crash-safe:
  // on failure the old file is untouched. Nothing (0) while write_pending is clear; clears it
  // after a write. A PLTW_ result; create_new refuses an existing file.
  int flush(bool create_new);
  // Reads a version 32-43 file (or 18, converted and marked changed) into the pilot, then hands its
  // weapon orders, options and key ramp to the game, binding the controls unless no_bind; the
  // second flag has no effect. A PLTR_ result; after a failure (4, 5) the pilot keeps what was
  // read before it.
  int read(bool no_bind, bool unused = false);
  // The same read for showing a pilot (the pilot menu's list): fills only this record, binds
  // nothing and leaves the game's live orders, options and key ramp alone.
  int read_for_display();
  // Copies the game's live weapon orders, options and key ramp into the pilot; moves HUD stat bit
  // 0x40 from the graphical mask to the plain one.
  void sync_from_game();
  // Deletes the pilot's file in Base_directory (by its file name, else by the file name its name
  // makes); whether a file was deleted.
  bool delete_file();

  // Callsign, cut to 19 characters; null or "" none. Marks the pilot changed.
  void set_name(const char* text);
  // Copies the callsign into buffer (size bytes, cut to fit); "" when none; null buffer: nothing.
  void get_name(char* buffer, size_t size) const;
  // Ship name, cut to 34 characters. Marks the pilot changed.
  void set_ship(const char* text);
  void get_ship(char* buffer, size_t size) const;
  // Each non-null text replaces its field (cut to 34 characters), a non-null picture id is
  // stored. Marks the pilot changed.
  void set_multiplayer_data(const char* logo, const char* audio1, const char* audio2, const uint16_t* picture_id,
                            const char* audio3, const char* audio4);
  // Copies each requested field (buffers of PILOT_FILE_NAME_LEN + 1 bytes; null: skipped).
  void get_multiplayer_data(char* logo, char* audio1, char* audio2, uint16_t* picture_id, char* audio3,
                            char* audio4) const;
  void set_difficulty(uint8_t value);
  uint8_t get_difficulty() const { return difficulty; }
  // Sets the text filter on or off, switching the text code's word filter with it; marks the
  // pilot changed.
  void set_profanity_filter(bool on);
  // Whether the text filter is on.
  bool get_profanity_filter() const { return profanity_filter_on; }
  // Audio taunts on or off, switching the taunt system with it; marks the pilot changed.
  void set_audiotaunts(bool on);
  bool get_audiotaunts() const { return audiotaunts; }
  // Guidebot name ("GB" for null), cut to 255 characters; leaves write_pending alone.
  void set_guidebot_name(const char* text);
  // Copies the guidebot name ("GB" when none).
  void get_guidebot_name(char* buffer, size_t size) const;
  // Each non-null argument is stored and marks the pilot changed; a mode other than 0 or 2 is
  // logged ("PILOT: Trying to set hode mode to invalid mode (%d)") and keeps the old mode.
  void set_hud_data(const uint8_t* mode, const uint16_t* stat, const uint16_t* graphical_stat, const int32_t* width,
                    const int32_t* height);
  void get_hud_data(uint8_t* mode, uint16_t* stat, uint16_t* graphical_stat, int32_t* width, int32_t* height) const;

  // The records of missions flown (none of these marks the pilot changed).
  int num_missions_flown() const { return static_cast<int>(mission_data.size()); }
  // Index of the record named mission_name (without case); -1 when none.
  int find_mission_data(const char* mission_name) const;
  // Appends a copy; a record of the same name is refused ("Mission already exists"); null: nothing.
  void add_mission_data(const pilot_mission_data* record);
  // Copies record index out / overwrites it; a bad index logs "Invalid mission index", no
  // records "No mission data"; a null record does nothing.
  void get_mission_data(int index, pilot_mission_data* record) const;
  void edit_mission_data(int index, const pilot_mission_data* record);

  bool write_pending = false;  // set by every setter; a flush after a write clears it
  int32_t file_version = 0;    // version of the file last read; 43 after a write
  std::string filename;        // pilot file name; empty when none
  std::string name;            // callsign; empty when none
  std::string ship_logo;       // custom logo file name (a bare name); empty when none
  std::string ship_model;      // ship name
  std::string audio1_file;     // audio taunt file names (bare names); empty when none
  std::string audio2_file;
  std::string audio3_file;
  std::string audio4_file;
  std::string guidebot_name;     // guidebot name; empty when none ("GB" is shown)
  uint16_t picture_id = 0xFFFF;  // pilot picture id; 0xFFFF none
  uint8_t difficulty = 1;
  uint8_t saved_hud_mode = 2;  // 0 normal HUD, 2 cockpit
  bool profanity_filter_on = true;
  bool audiotaunts = false;
  uint16_t hud_stat = 0;
  uint16_t hud_graphical_stat = 0x3FFE;
  int32_t game_window_w = 0;  // size of the 3D game window
  int32_t game_window_h = 0;
  std::vector<pilot_mission_data> mission_data;      // one record per single-player mission flown
  uint16_t primary_order[PILOT_ORDER_COUNT] = {};    // entries 0-9 of the game's primary auto-select order
  uint16_t secondary_order[PILOT_ORDER_COUNT] = {};  // and of the secondary one
  // The live game option switches are the current pilot's option_flags: [0] the HUD frame's,
  // [1] weapon-battery firing's, [2] the per-player frame's (ship sounds).
  uint8_t option_flags[3] = {1, 0, 1};
  char macros[PILOT_MACRO_COUNT][PILOT_MACRO_SIZE] = {};
  pilot_binding controls[PILOT_CONTROL_COUNT] = {};                 // in the default table's row order
  float mouse_sensitivity[2] = {1.0f, 1.0f};                        // mouse axes X, Y
  float joy_sensitivity[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // joystick axes 1-6
  float mouse_deadzone = 0.35f;                                     // the key ramp time of the controls layer
  uint8_t read_controller = 3;                                      // bit 0 and bit 1: the two controller-enable flags
  bool controller_choice = false;
  bool rear_view_left = false;
  bool rear_view_right = false;

 private:
  int read_file(bool no_bind, bool live);
};

// The pilot the game runs with.
extern pilot Current_pilot;
// The pilot the pilot menu edits.
extern pilot Working_pilot;

// Results of PltReadFile.
constexpr int PLT_LOADED = 0;      // read (or, on a dedicated server, set to "SERVER")
constexpr int PLT_NOT_FOUND = 1;   // no file name, or the file does not open: the pilot is unchanged
constexpr int PLT_TOO_NEW = 2;     // version 44 or later (text 829)
constexpr int PLT_OLD_FORMAT = 3;  // version 19-31 (text 764)
constexpr int PLT_TOO_OLD = 4;     // version below 18 (text 763)
constexpr int PLT_DAMAGED = 5;     // the file ends early or holds impossible values (text 762)

// Loads a pilot from its filename: version 18 through the old layout (rewritten as version 43 at
// the next flush), 32-43 through pilot::read; binds the controls when bind. A PLT_ result; the
// caller shows PltReadFileMessage for results 2 to 5 and goes on.
int PltReadFile(pilot* p, bool bind, bool unused = false);
// The message for a PltReadFile result about the file filename ("" for 0 and 1), from the string
// table (texts 829, 764, 763, 762) with built-in words when a text is missing or unusable.
std::string PltReadFileMessage(int result, const char* filename);
// Shows that message in a message box; nothing for results 0 and 1.
void PltShowReadFileError(int result, const char* filename);

// Records the current mission's progress in the current pilot (nothing in a network game) and
// saves the pilot (not on a dedicated server). just_add_data only makes sure the record exists.
void CurrentPilotUpdateMissionStatus(bool just_add_data);
// Highest level of the named mission the current pilot completed (0 when none).
int PilotGetHighestLevelAchieved(const char* mission_name);
// The allowed ships the current pilot had in the named mission (0 when none).
int PilotGetShipPermissions(const char* mission_name);
// Counts one restore of a saved game of the named mission and saves the pilot (not on a
// dedicated server); false when the pilot has no record of it.
bool IncrementPilotRestoredGamesForMission(const char* mission_name);
// Flushes the current pilot and empties it (the game's exit).
void SaveCurrentPilotAtExit();

// ---- Key hints (menus/controls_menu.cpp) ----

// Display text of the first bound input of a function of the keyboard sheet (key hints on the
// HUD); null when it has none or is not on that sheet. Up to four texts stay valid at once.
const char* GetHintKeyText(int function);
// The same for a function of the controller sheet.
const char* GetHintControllerText(int function);
