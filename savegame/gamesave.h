// Saved games as the player reaches them: the writer and the reader of a whole saved game, the
// load count beside each file, the save and load dialogs over 8 slots and the quick save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct CFILE;
struct screen_image;
class newuiTiledWindow;

// Slots of the dialogs, their gadget ids (4096 + slot) and the directory and names of their files
// ("savegame/saveg00N" below the base directory, its load count in "saveg00N.cnt").
constexpr int SAVE_SLOT_COUNT = 8;
constexpr int SAVE_SLOT_ID = 4096;
constexpr int SAVE_DESCRIPTION_LEN = 32;  // bytes of the stored description, its NUL included
constexpr int SAVE_VERSION = 2;
constexpr int SAVE_SNAPSHOT_W = 160;
constexpr int SAVE_SNAPSHOT_H = 120;
constexpr int SAVE_PATH_LEN = 1024;

// Results of LoadGameState.
constexpr int LGS_CANNOT_OPEN = 1;
constexpr int LGS_LEVEL_FAILED = 3;
constexpr int LGS_MISSION_FAILED = 4;
constexpr int LGS_HUD_FAILED = 5;  // also LGS_BAD_HANDLE

// The slot the save dialog last saved into; -1 none (at start, at a new game, after a failed
// quick save).
extern int32_t LastSaveSlot;
// The saved game the load dialog chose; LoadGameState reads it.
extern char Savegame_load_path[SAVE_PATH_LEN];

// The snapshot a saved game keeps of a captured frame (RGBA, bottom row first, as the renderer
// captures): a bitmap of SAVE_SNAPSHOT_W x SAVE_SNAPSHOT_H, every pixel opaque, holding the whole
// frame scaled with its shape kept and centred between black bars where its shape is not 4:3; -1
// for a capture of no pixels or another format, or when a bitmap cannot be had.
int SaveSnapshotOfCapture(const screen_image& capture);

// The path of a slot's file into out; false when it does not fit.
bool SaveGameSlotPath(int slot, char* out, size_t size);

// Writes the running single-player level into path with description (cut at 31 characters). The
// file is built whole in memory and then takes the slot's place crash-safe, followed by its load
// count: a failed save (a write error, a full disk, a size limit) keeps the old file and count and
// answers false.
bool SaveGameState(const char* path, const char* description);
// Draws the view, captures it as a 160 x 120 picture and writes the presence byte (1) and the
// picture; any failure writes the presence byte 0 alone.
void SGSSnapshot(CFILE* file);

// Restores the saved game at Savegame_load_path: 0 restored (also when the scripts' state does not
// restore), 1 the file cannot be opened, 2 a stored size differs, the file is cut short or
// damaged, 3 the level cannot be loaded (or lies outside the mission), 4 the mission cannot be
// loaded (or is no bare file name), 5 the HUD state or an object handle is wrong, 6 the file does
// not match its level. Load_count and the ".cnt" file follow once the level loaded.
int LoadGameState();
// Why LoadGameState refused a file, in words for the player (its result 1 to 6; "" for 0).
const char* LoadGameStateReason(int result);
// The message box text of a refused load: failed (the table's words) and the reason on its own line.
std::string LoadGameFailureText(const char* failed, int result);
// Load_count becomes the count stored beside path plus one (1 without one), written back.
void UpdateLoadCounter(const char* path);
// Loads mission and level (1-based) as a new level start would, for a restore: 0, 3 when the
// level fails or lies outside the mission, 4 when the mission fails.
int LoadSavedMissionLevel(const char* mission, int level);
// LoadGameState, and its result told: a message box for a failure, a HUD message for success.
bool LoadGameAndReport();

// The save dialog over the running game.
void SaveGameDialog();
// Saves into the last slot with its description, or opens the save dialog.
void QuickSaveGame();
// The load dialog; true when a slot was chosen (its path in Savegame_load_path, the sequencer set
// to load it).
bool LoadGameDialog();
// The load dialog's frame callback: reads the snapshot of the slot that gained the focus and draws
// the one held, opaque, centred across the window a quarter of the free height down. data is the
// dialog's preview state.
void LoadGameDialogCB(newuiTiledWindow* window, void* data);

// The description of the saved game at path (and, when snapshot is not null, its picture's bitmap
// handle or -1). False when the file cannot be opened or its description cannot be read.
bool GetSaveGameInfo(const char* path, char* description, int* snapshot);
// The snapshot at the file's position (just after the version): its bitmap, every pixel opaque,
// or -1 when the file has none or it is not 160 x 120.
int LoadSaveGameSnapshot(CFILE* file);
