// The calls and state of the game flow that lower tiers use: the one header of game/ that the
// simulation, the view and the services below it may include (docs/layout.md lists who). Each
// declaration is defined by the game/ module named beside it; the module's own header includes
// this one, so game/ itself sees one declaration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/vecmat.h"

struct CFILE;
struct MissionLevel;

// ---- Level goals (game/level_goals.cpp; game/level_goals.h has the goal block's limits) ----
// The world, the objects, the collisions and the inventory inform the goals of what happened to a
// room, an object or a trigger; the multisafe goal-state call sets a goal's name, flags and
// priority.

constexpr int MAX_LEVEL_GOALS = 32;
constexpr int MAX_GOAL_ITEMS = 12;

// Item types of a goal item.
constexpr int LIT_TEAM_OUTSIDE = 0;  // the whole team outside the mine
constexpr int LIT_ROOM = 1;
constexpr int LIT_OBJECT = 2;
constexpr int LIT_TRIGGER = 3;
constexpr int LIT_TEAM_INSIDE = 4;  // the whole team inside the mine
// Conditions an event meets (also a goal's completion condition, in its flags).
constexpr int LIT_COND_TRIGGER_FIRED = 0x100;
constexpr int LIT_COND_ROOM_ENTERED = 0x200;
constexpr int LIT_COND_OBJECT_GONE = 0x400;      // destroyed or picked up
constexpr int LIT_COND_OBJECT_HIT = 0x800;       // hit by a player ship or a player's weapon
constexpr int LIT_COND_OBJECT_TOUCHED = 0x1000;  // touched by a player ship
constexpr int LIT_COND_ANY = 0x2000;             // a goal whose whole flags word is this takes any condition

// Goal flag bits.
constexpr uint32_t LGF_SECONDARY = 0x2;
constexpr uint32_t LGF_ACTIVE = 0x4;
constexpr uint32_t LGF_COMPLETED = 0x8;
constexpr uint32_t LGF_IN_RESULTS = 0x10;
constexpr uint32_t LGF_FAILED = 0x80;
constexpr uint32_t LGF_CONDITION_MASK = 0x3F00;

// The op argument of the getters and setters: set (flags: OR in), get, clear (flags only).
constexpr int LGO_SET = 0;
constexpr int LGO_GET = 1;
constexpr int LGO_CLEAR = 2;

// One item of a goal.
struct lgoal_item {
  uint8_t type = LIT_OBJECT;  // LIT_ value
  int32_t handle = -1;        // room number, object handle or trigger number
  uint8_t done = 0;           // 0 or 1
};

// One goal. Texts are owned; an absent text is nullopt.
class lgoal {
 public:
  std::optional<std::string> name, text1, text2, text3;
  int32_t item_count = 0;
  lgoal_item items[MAX_GOAL_ITEMS];
  uint8_t group = 0;      // 0 to 3
  uint8_t modified = 0;   // changed since loading: a joining client must receive it
  uint8_t announced = 0;  // the completion was announced (or suppressed)
  int32_t priority = 0;   // lower is more urgent
  uint32_t flags = LGF_ACTIVE | LGF_IN_RESULTS;

  // Frees the texts; item count, priority, flags, group and the announcement to 0.
  void Clear();
  // Appends an item (the first item's type, or LIT_OBJECT for the first; handle -1; not done);
  // its index, or -1 when the goal has 12.
  int NewItem();
  // Removes an item, moving the later ones down; false for a bad index.
  bool RemoveItem(int item);
  // Sets (LGO_SET) or reads (LGO_GET) the item's fields whose pointers are not null; false for a
  // bad index or op.
  bool Item(int item, int op, uint8_t* type, int32_t* handle, uint8_t* done);
  // Replace a text with a copy; false for a null text. The name marks the goal modified.
  bool SetName(const char* text);
  bool SetText1(const char* text);
  bool SetText2(const char* text);
  bool SetText3(const char* text);
  // Copy at most length - 1 characters and a terminator; the text's length (0 and an empty string
  // when there is none); -1 and nothing written for a null buffer or a length below 1. Text1 takes
  // a 256-byte buffer.
  int Name(char* buffer, int length) const;
  int Text1(char* buffer) const;
  int Text2(char* buffer, int length) const;
  int Text3(char* buffer, int length) const;
  int ItemCount() const { return item_count; }
  // Sets (clamped to 0..3, a value negative as a signed byte giving 0, written back) or reads the
  // group; false for a null pointer or a bad op.
  bool Group(int op, uint8_t* value);
  // Sets (modified; sent to the clients on a network server) or reads the priority of goal index.
  bool Priority(int index, int op, int32_t* value);
  // Sets (ORs in), reads or clears flags of goal index; a newly set completed bit is announced once
  // unless suppress is set (show: with the HUD message). Set and clear mark the goal modified and
  // send its state on a network server.
  bool Flags(int index, int op, int32_t* value, bool suppress, bool show);
  // Announces the completion of goal index: the level script's event and, when show is set and the
  // goal is active and named, the HUD message.
  void NotifyCompleted(int index, bool show);
  // On a network server: sends the goal's index, name, flags and priority to every client.
  void SendStateToAll(int index) const;
  // In a network game: sends the modified goal's state to a connected, playing player slot.
  void SendStateToPlayer(int index, int slot) const;
  void ClearModified() { modified = 0; }
};

class LevelGoals {
 public:
  // 32 empty goals, no goal counted, empty lists.
  LevelGoals();

  // The next slot made an empty goal (flags 0); its index, or -1 when 32 goals exist.
  int NewGoal();
  // Removes a goal; the later goals (and their texts) move down one slot. False for a bad index.
  bool RemoveGoal(int goal);
  // Removes every goal, the last first.
  void RemoveAllGoals();
  // Number of goals of the level.
  int GoalCount() const { return num_goals_; }

  // The lgoal operations on goal index; false (or -1) for an index outside 0..count-1.
  bool GoalSetName(int goal, const char* name);
  int GoalName(int goal, char* buffer, int length) const;
  bool GoalSetText1(int goal, const char* text);
  bool GoalSetText2(int goal, const char* text);
  bool GoalSetText3(int goal, const char* text);
  int GoalGetText1(int goal, char* buffer) const;
  int GoalGetText2(int goal, char* buffer, int length) const;
  int GoalGetText3(int goal, char* buffer, int length) const;
  bool GoalPriority(int goal, int op, int32_t* value);
  bool GoalGroup(int goal, int op, uint8_t* value);
  // Flags with the completion announced (with its HUD message when show is set).
  bool GoalFlags(int goal, int op, int32_t* value, bool show);
  int GoalNewItem(int goal);
  bool GoalRemoveItem(int goal, int item);
  bool GoalItem(int goal, int item, int op, uint8_t* type, int32_t* handle, uint8_t* done);
  // Items of a goal, -1 for a bad index.
  int GoalGetNumItems(int goal) const;
  // The global flags: LGO_SET ORs bits in, LGO_GET reads, LGO_CLEAR clears bits; false for a null
  // pointer or a bad op.
  bool GlobalFlags(int op, int32_t* value);

  // Build the list of the most urgent active, unfinished primary (secondary) goals of each group,
  // groups 0 to 3 in turn, table order within a group; the list's length.
  int BuildPrimaryList();
  int BuildSecondaryList();
  // The goal at a position of the last built list, -1 outside it.
  int PrimaryAt(int position) const;
  int SecondaryAt(int position) const;

  // An event met a condition for an item: a room number, object handle or trigger number. Completes
  // every goal waiting for it.
  void Inform(int item_type, int condition, int handle);
  // Once per unpaused frame: completes goals waiting for the team's position, then tells the level
  // script once when no primary goal is left. A goal without items never completes here.
  void CheckCompletion();
  // At level start: sets the watch bits of the rooms, objects and triggers the goals wait for
  // (and clears every other watch bit), so that only those inform the goals.
  void MarkGoalTargets();
  // The first goal whose name equals text (case ignored, first 199 characters), -1 none.
  int FindGoalByName(const char* text) const;
  // Clears every goal's modified flag; the goal count.
  int ClearAllModified();
  // In a network game: sends every modified goal to a joining player slot.
  void SendStateToPlayer(int slot) const;

  // Writes the goal block (version 4, texts cut to their limits); write errors raise cfile_error.
  bool SaveGoals(CFILE* file) const;
  // Replaces the goals with the block's (versions 1 to 4). False, with no goal left, for a block
  // that ends early or holds a negative length or count; texts beyond their limits are cut.
  bool LoadGoals(CFILE* file);

 private:
  lgoal* At(int goal);
  const lgoal* At(int goal) const;
  int BuildList(uint32_t kind, int* list);
  lgoal goals_[MAX_LEVEL_GOALS];
  int num_goals_ = 0;
  uint32_t global_flags_ = 0;
  int num_primary_ = 0;
  int primary_[MAX_LEVEL_GOALS] = {};
  int num_secondary_ = 0;
  int secondary_[MAX_LEVEL_GOALS] = {};
};

// The level's goals.
extern LevelGoals Level_goals;

// ---- Missions (game/mission.cpp; game/mission.h has the rest) ----
// The menus start a mission; the message log stamps its lines with the current level.

// The sizes of the mission record's texts (with their NUL).
constexpr int MSN_NAME_LEN = 32;
constexpr int MSN_DESCRIPTION_LEN = 128;
constexpr int MSN_EMAIL_LEN = 256;
constexpr int MSN_FILENAME_LEN = 260;
constexpr int MSN_NUM_URLS = 5;
constexpr int MSN_URL_LEN = 300;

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
// The level that follows the current one, -1 while the mission chooses (game/level_flow.h); a
// network client takes it from the server's level end.
extern int32_t Next_level;
// The missions directory: Base_directory joined with "missions" (set by InitMission).
extern char Missions_directory[MSN_FILENAME_LEN];
// Loads a mission archive (".mnk", from the missions directory) or a plain mission script; true
// when the script was read. The first error is shown (or printed on a dedicated server) with its
// line and gives false. Resets Load_count to 0.
bool LoadMission(const char* name);
// The 1-based number of the current mission's last level: the first level marked as the mission's
// end, else the level count.
int MissionLastLevel();
// The cheated mark (game/cheats.cpp): set by the cheats that count as cheating, cleared by the main menu when it
// starts a game; while set, level ends record no mission progress in the pilot.
extern bool Game_cheated;

// ---- Mission keywords (game/mission_info.cpp) ----
// A server checks a mission against its game module's requirements before it starts.

// Checks the mission's keywords against the comma-separated required ones: -1 when one is missing
// or the goals are too few, else the mission's goal count when "GOALPERTEAM" is required, else 32.
int MissionGetKeywords(const char* path, const char* required);

// ---- The message screen (game/mission_info.cpp) ----
// The network protocol shows why it leaves a game.

// Clears the screen and shows text1 centred mid-screen, text2 (may be null) below it; presents the
// frame when present is set. A dedicated server prints the texts instead.
void ShowMessageScreen(const char* text1, const char* text2, bool present);

// ---- The frame clock and pause (game/frame_time.cpp; game/frame_time.h has the rest) ----
// The view pauses the clock around a mode change and reads the pause state and frame rate.

// The game's pause state: set by PauseGame, cleared by ResumeGame.
extern uint8_t Game_paused;
// Stops the frame clock; calls nest, and the span until the matching resume is not counted.
void PauseFrameTime();
// Closes one PauseFrameTime; the last one restarts the clock. Without an open pause it does nothing.
void ResumeFrameTime();
// Frames per second from the last frame time (a frame time of 0 counts as 0.1 s); writes nothing.
float GetFrameRate();

// ---- Frame drawing (game/frame_render.cpp) ----

// Frame time gathered towards the next 1/30 s step; kept below 1/30 s after each frame. Object
// drawing reads it to pace its sparkles.
extern float Render_30hz_phase;

// ---- Levels started (game/level_flow.cpp) ----

// How many levels have started running since the program began.
extern int Levels_started;

// The program's version record, read by the main menu's version text (game/startup.cpp).
struct program_version {
  int32_t kind;   // release type: 1 development, 2 release
  uint8_t major;  // 1
  uint8_t minor;  // 6
  uint8_t build;  // 0
  uint8_t flags;  // bit 1: a beta build; the low six bits are cleared at start
};
extern program_version Program_version;

// ---- Mission headers (game/mission_info.cpp) ----

// The header of a mission file.
struct MissionFileInfo {
  char name[32];
  char author[32];
  char description[128];
  uint8_t multi;     // multiplayer allowed
  uint8_t single;    // single player allowed
  uint8_t training;  // training mission
  int32_t n_levels;
  char keywords[300];
};

// Reads the header of a mission archive (".mnk", through mnk_GetInfo) or of a plain script into
// info; false (logged) when it cannot be read. Name, level count and keywords keep what info held
// when the script lacks them.
bool GetMissionInfo(const char* path, MissionFileInfo* info);

// ---- The game module of the next game (game/game_main.cpp) ----

// The game module chosen for the next game (empty for single player) and its number of teams;
// the multiplayer start-up writes them, a new game clears them.
constexpr int GAME_MODULE_NAME_SIZE = 64;
extern char Game_module_name[GAME_MODULE_NAME_SIZE];
extern int32_t Game_module_teams;
// The start-up progress display (game/init_message.cpp).
// Shows one start-up progress screen: the intro picture when loaded, and for a text the strip with
// the text and, when progress is 0 or more, a red bar to that share of the width. Draws only once
// the fonts are loaded and the renderer is up; a dedicated server prints the text instead.
void ShowInitMessage(const char* message, float progress);
struct object;

// game/level_triggers.cpp: fires the trigger of that face for the object when the rules allow: the
// face carries a trigger, the first trigger on it is neither disabled nor dead, a portal face fires
// only when crossed (hit false), and the object's kind is among the activators. A bad room or
// face, or a null object, does nothing.
void CheckTrigger(int roomnum, int facenum, object* obj, bool hit);

// game/level_progress.cpp: the loading screen. Steps of LoadLevelProgress.
constexpr int LOAD_PROGRESS_START = 1;    // prepare the screen (draws nothing)
constexpr int LOAD_PROGRESS_READING = 2;  // reading the level file: bar A
constexpr int LOAD_PROGRESS_PAGING = 3;   // paging in after reading: bar B
constexpr int LOAD_PROGRESS_PREPARE = 4;  // both bars full, "prepare" text
constexpr int LOAD_PROGRESS_DONE = 200;   // end (draws nothing)

// Reports a step of a level load (fraction clamped to 0..1; tag a chunk tag or null). While the
// screen is inactive only step 1 does anything. Steps 2 to 4 and unknown steps (logged, both bars
// empty) draw a frame and present it, or print a progress line on a dedicated server; nothing is
// drawn while the renderer is not running.
void LoadLevelProgress(int step, float fraction, const char* tag);

// game/frame_render.cpp: draws the world seen from viewer at eye from roomnum (negative: the viewer
// is outside, over the terrain) with orientation and zoom; with rear_view the viewer's right and
// forward vectors are turned round for the call. The main view and the small views use it.
struct matrix;
struct vector;
void RenderWorld(object* viewer, const vector* eye, int roomnum, const matrix* orient, float zoom, bool rear_view);

// What a saved game's restore runs of a new level start (game/level_flow.cpp, game/game_keys.cpp,
// game/page_in.cpp): the current level, its load and start, the small views, the level's data.
bool SetCurrentLevel(int n);
bool LoadAndStartLevel();
void InitSmallViews(bool new_game);
void PageInLevelData();

// ---- Cinematics (game/cinematic.cpp) ----
// True while a cinematic runs (robots then fire only when their status allows it).
bool Cinematic_IsRunning();
// The HUD mode saved when the running cinematic started: a player's death during it restores that
// mode afterwards, not the cinematic's letterbox.
int Cinematic_SavedHUDMode();
// The script entries: start a described cinematic (false when nothing starts; during demo
// playback true and nothing), stop the running one, start a canned one (nothing during playback).
struct CinematicInfo;
struct CannedCineRecord;
bool Cinematic_Start(CinematicInfo* info, const char* text);
void Cinematic_Stop();
void Cinematic_StartCannedFromScript(const CannedCineRecord* canned);
// ---- Demo playback (game/frame_time.cpp, game/cinematic.cpp, game/game_keys.cpp) ----
// Seconds that demo playback waited in the current frame (0 when no demo plays); taken out of the
// frame statistics.
extern float Demo_read_time;
// Frame times seen since the statistics were last reset (demo playback resets them).
struct frame_statistics {
  float fastest = 500.0f;  // shortest frame time seen
  float slowest = 0.0f;    // longest frame time seen
  int32_t count = 0;       // frames measured
  float sum = 0.0f;        // sum of the frame times measured
};
extern frame_statistics Frame_stats;
// Demo playback: recreates the cinematic of a block; the camera's object number must name a live
// object slot (`objnum_count` entries), else nothing is recreated. False when nothing started.
bool Cinematic_StartFromDemo(const uint8_t* data, size_t len);
// The mode of each small-view window (left 0, centre 1, right 2; 0 off).
extern int32_t Small_view_modes[3];
// Re-creates the rear views the player chose for the left and right windows.
void RestoreSmallViews();

// game/game_settings.cpp (declared with the loader in game/game_settings.h): writes the settings
// back to the settings database; the options menu runs it when it is left for good.
void SaveGameSettings();

// The waypoints of the level: the waypoint objects' places, copied at level start (at most 25).
constexpr int MAX_WAYPOINTS = 25;
struct waypoint_entry {
  vector pos;
  int32_t room;
  matrix orient;
};
extern waypoint_entry Waypoint_list[MAX_WAYPOINTS];
extern int32_t Num_waypoints;

// True when the expansion's archive was mounted (game/game_main.cpp).
bool Expansion_present();
