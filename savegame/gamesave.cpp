// Saved games: the writer and reader of a whole game, the load count, the dialogs and the quick
// save.
#include "savegame/gamesave.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/screen_image.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "menus/pilot.h"
#include "objects/object.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/user_file.h"
#include "player/player.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/load_counter.h"
#include "savegame/save_blocks.h"
#include "savegame/save_local.h"
#include "savegame/save_xlate.h"
#include "scripting/script_events.h"
#include "scripting/script_state.h"
#include "sound/music.h"
#include "tables/addon.h"
#include "tables/ship.h"
#include "ui/newui_sheet.h"
#include "ui/ui_items.h"
#include "ui/ui_system.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"

// Slot the last successful save from SaveGameDialog went to, or -1. QuickSaveGame writes to it
// without asking, and resets it to -1 before it falls back to the dialog.
int32_t LastSaveSlot = -1;
// The file the next load reads. LoadGameDialog fills it before it switches the sequencer state;
// LoadGameState and read_saved_game take the path from here, not from a parameter.
char Savegame_load_path[SAVE_PATH_LEN] = {};

namespace {

// String-table texts.
constexpr int TXT_CANCEL = 4;
constexpr int TXT_NEED_DESCRIPTION = 39;
constexpr int TXT_NO_LOAD_IN_NETGAME = 59;
constexpr int TXT_NO_SAVE_IN_NETGAME = 64;
constexpr int TXT_ERROR = 134;
constexpr int TXT_SLOT_UNREADABLE = 333;
constexpr int TXT_SAVE_FAILED = 334;
constexpr int TXT_LOAD_FAILED = 335;
constexpr int TXT_EMPTY_SLOT = 336;
constexpr int TXT_NO_SAVE_DIRECTORY = 337;
constexpr int TXT_NO_SAVED_GAMES = 338;
constexpr int TXT_LOAD_TITLE = 340;
constexpr int TXT_SAVE_TITLE = 341;
constexpr int TXT_DESCRIPTION_PROMPT = 342;
constexpr int TXT_CONFIRM_TITLE = 676;
constexpr int TXT_SAVE_HELP = 740;
constexpr int TXT_LOAD_HELP = 741;
constexpr int TXT_DESCRIPTION_TAKEN = 742;
constexpr int TXT_OVERWRITE = 743;
constexpr int TXT_GAME_SAVED = 802;
constexpr int TXT_GAME_LOADED = 835;

constexpr const char* kDefaultShipName = "Zede-DI";
constexpr const char* kBuiltinMission = "ks.mnk";
constexpr const char* kBuiltinSecondHalf = "ks_2.mnk";
constexpr int kBuiltinFirstLevelOfSecondHalf = 5;
constexpr int kMissionNameMax = 259;
// The sequencer state that loads the saved game at Savegame_load_path.
constexpr int kLoadSavedGameState = 5;

const char* text(int index) { return GetTableString(index); }

// The load count lives in a file beside the save: "saveg003" has "saveg003.cnt".
std::string counter_path(const char* path) { return std::string(path) + ".cnt"; }

// A count of 258 goes out as the bytes 2, 1, 0, 0, the order UpdateLoadCounter puts together
// again. A failed write is only logged, so the save or load that called this goes on.
void store_count(const char* path, int32_t count) {
  // Little-endian, as cf_WriteInt32 would put it.
  const uint32_t v = static_cast<uint32_t>(count);
  const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  const std::string name = counter_path(path);
  if (uf_WriteFile(name, bytes, sizeof bytes, false) != UF_OK)
    LOG_WARNING("savegame: %s not written: %s", name.c_str(), strerror(errno));
}

// The level-block music region: the pending request, else the playing region (-1 none).
int16_t music_region() {
  // A requested region that is not playing yet wins over the current one, so a save made during a
  // change of music keeps the new region.
  const int pending = KSMusicGetPendingRegion();
  return static_cast<int16_t>(pending >= 0 ? pending : KSMusicGetPlayingRegion());
}

// The snapshot picture as a 160 x 120 bitmap handle, or -1.
int make_snapshot() {
  // Without a running renderer (a dedicated server, tools) there is nothing to draw or capture.
  render_state rs{};
  rend_GetRenderState(&rs);
  if (!rs.initted) return -1;
  // Without a viewer nothing is redrawn and the capture below takes whatever the screen holds.
  object* viewer = Viewer_object;
  if (viewer) {
    // The renderer starts with blending on at (DST_COLOR, ZERO) under a recorded opaque type, so the
    // walls, drawn opaque, multiply into the cleared black until some other alpha type has been set.
    // A game frame has drawn its HUD by then; a save before the level's first frame has not, so the
    // picture sets the opaque type through another one and OpenGL holds what is recorded.
    rend_SetAlphaType(ALPHA_TYPE_OPAQUE_BLENDED);
    rend_SetAlphaType(ALPHA_TYPE_OPAQUE);
    StartFrame(0, 0, Game_window_w, Game_window_h, true, true);
    RenderWorld(viewer, &viewer->pos, viewer->room, &viewer->orient, Render_zoom, false);
    EndFrame();
    rend_Flip();
  }
  screen_image* capture = rend_CaptureScreen();
  if (!capture) return -1;
  const int handle = SaveSnapshotOfCapture(*capture);
  // The capture belongs to this function; the snapshot has its own pixels by now, so it can go.
  delete capture;
  return handle;
}

// The name must be one plain path component: "ks.mnk" passes, while "", "..", "../ks.mnk" and
// "C:ks.mnk" do not. The drive colon and the backslash are refused on every platform, because a
// save can come from another one.
bool bare_name(const char* name) {
  if (!*name || !strcmp(name, ".") || !strcmp(name, "..")) return false;
  return !strpbrk(name, "/\\:");
}

}  // namespace

// Fits an RGBA capture into the fixed snapshot frame in three steps: convert to a 16-bit bitmap,
// resize that, then copy it centred onto a black frame. The caller owns the returned handle. On -1
// the bitmaps made on the way have been freed.
int SaveSnapshotOfCapture(const screen_image& capture) {
  if (capture.pixel_format != SCREEN_IMAGE_RGBA || !capture.pixels || capture.width <= 0 || capture.height <= 0)
    return -1;
  const int w = capture.width, h = capture.height;
  // The whole picture at the largest size the frame holds with its shape kept.
  int64_t fit_w = SAVE_SNAPSHOT_W, fit_h = SAVE_SNAPSHOT_H;
  // Cross-multiplying compares the two shapes without fractions, in 64 bits so that large captures
  // cannot overflow. In a 160 x 120 frame, 1920 x 1080 gives 230400 >= 172800, so the width is
  // filled and the height becomes (172800 + 960) / 1920 = 90. Adding half the divisor rounds to
  // nearest, and the clamp keeps a very thin picture at least one pixel wide or high.
  if (int64_t{w} * SAVE_SNAPSHOT_H >= int64_t{h} * SAVE_SNAPSHOT_W)
    fit_h = std::clamp<int64_t>((int64_t{h} * SAVE_SNAPSHOT_W + w / 2) / w, 1, SAVE_SNAPSHOT_H);
  else
    fit_w = std::clamp<int64_t>((int64_t{w} * SAVE_SNAPSHOT_H + h / 2) / h, 1, SAVE_SNAPSHOT_W);
  const int picture = bm_AllocBitmap(w, h, 0);
  uint16_t* pixels = picture > 0 ? bm_GetPixels(picture) : nullptr;
  if (!pixels) {
    if (picture > 0) bm_FreeBitmap(picture);
    return -1;
  }
  for (int i = 0; i < h; i++) {
    const uint8_t* row = capture.pixels + static_cast<size_t>(i) * w * 4;
    // Rows are stored in reverse: row 0 of the capture lands in row h - 1 of the bitmap.
    uint16_t* out = pixels + static_cast<size_t>(h - 1 - i) * w;
    for (int x = 0; x < w; x++) {
      // Each 8-bit channel keeps its top five bits: red 255, green 128, blue 0 become 31, 16, 0
      // and pack to 0xFE00 with the opaque bit.
      const uint8_t* p = row + x * 4;
      // Bit 15 is the opaque bit of the renderer's uploads: without it the picture is invisible.
      out[x] = static_cast<uint16_t>(0x8000 | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
    }
  }
  bm_ResizeBitmap(picture, static_cast<int>(fit_w), static_cast<int>(fit_h));
  // The pixels are fetched again because the resize may have replaced the storage; the earlier
  // pointer must not be used past this point.
  const uint16_t* fitted = bm_GetPixels(picture);
  const int handle = bm_AllocBitmap(SAVE_SNAPSHOT_W, SAVE_SNAPSHOT_H, 0);
  uint16_t* snapshot = handle > 0 ? bm_GetPixels(handle) : nullptr;
  // The copy below steps through the source by fit_w per row, so the bitmap must really have the
  // requested size before it is read.
  if (!fitted || GameBitmaps[picture].width != fit_w || GameBitmaps[picture].height != fit_h || !snapshot) {
    bm_FreeBitmap(picture);
    if (handle > 0) bm_FreeBitmap(handle);
    return -1;
  }
  // Opaque black bars where the picture's shape leaves the frame free.
  std::fill(snapshot, snapshot + SAVE_SNAPSHOT_W * SAVE_SNAPSHOT_H, uint16_t{0x8000});
  // Centres the picture: 160 x 90 in a 160 x 120 frame gives left 0 and top 15. An odd leftover
  // pixel goes to the right or bottom bar.
  const int64_t left = (SAVE_SNAPSHOT_W - fit_w) / 2, top = (SAVE_SNAPSHOT_H - fit_h) / 2;
  for (int64_t y = 0; y < fit_h; y++)
    std::copy(fitted + y * fit_w, fitted + (y + 1) * fit_w, snapshot + (top + y) * SAVE_SNAPSHOT_W + left);
  bm_FreeBitmap(picture);
  return handle;
}

// Slot 3 becomes "saveg003" in the savegame directory under Base_directory. For a slot out of
// range the path is never built, so out must not be used after false.
bool SaveGameSlotPath(int slot, char* out, size_t size) {
  char name[16];
  snprintf(name, sizeof name, "saveg00%d", slot);
  return slot >= 0 && slot < SAVE_SLOT_COUNT && ddio_JoinPath(out, size, Base_directory, "savegame", name, nullptr);
}

// Writes a presence byte, followed by the encoded bitmap when that byte is 1. A missing picture
// does not fail the save; the byte is then 0 and the tables follow directly.
void SGSSnapshot(CFILE* file) {
  // The picture is made and encoded apart first, so a failure leaves no presence byte of 1 behind.
  const int handle = make_snapshot();
  std::vector<char> picture;
  if (handle > 0) {
    memory_writer out("snapshot");
    try {
      if (out.file && bm_SaveBitmap(out.file, handle) >= 0 && out.flush())
        picture.assign(out.data, out.data + out.size);
    } catch (cfile_error*) {
      // An error while encoding costs only the picture. It is caught here so that it does not
      // reach SaveGameState and end the whole save.
      picture.clear();
    }
    bm_FreeBitmap(handle);
  }
  cf_WriteUInt8(file, picture.empty() ? 0 : 1);
  if (!picture.empty()) cf_WriteBytes(picture.data(), static_cast<int>(picture.size()), file);
}

// Builds the entire file in memory and touches the disk only when every block has been written, so
// a block that fails leaves the file already at path as it was. The order of the writes is the
// file format: LoadGameState and read_saved_game read in the same order, and a change here needs
// the same change there.
bool SaveGameState(const char* path, const char* description) {
  memory_writer out("saved game");
  if (!out.file) return false;
  CFILE* f = out.file;
  try {
    // The description is a block of fixed size, zero-filled so that no stray stack bytes reach the
    // file. Being first and fixed, it lets GetSaveGameInfo list a slot without reading the rest.
    char desc[SAVE_DESCRIPTION_LEN] = {};
    snprintf(desc, sizeof desc, "%s", description ? description : "");
    cf_WriteBytes(desc, sizeof desc, f);
    cf_WriteInt16(f, SAVE_VERSION);
    SGSSnapshot(f);
    // The tables stand ahead of the blocks because the load must have filled save_xlate before it
    // reads the first of them.
    SGSXlateTables(f);

    cf_WriteInt16(f, static_cast<int16_t>(Current_mission.cur_level));
    cf_WriteTerminatedString(f, StoredMissionName());
    cf_WriteInt32(f, static_cast<int32_t>(Current_mission.game_state_flags));
    cf_WriteFloat32(f, Game_time);
    cf_WriteInt32(f, Frame_count);
    cf_WriteInt32(f, Current_waypoint);
    cf_WriteInt16(f, music_region());

    SGSWeather(f);
    SGSActiveDoorways(f);
    SGSRooms(f);
    SGSTriggers(f);
    SGSObjects(f);
    SGSPlayers(f);
    SGSMatcens(f);
    SGSVisEffects(f);
    SGSSpew(f);
    Daravu_SaveSystemState(f);
    Level_goals.SaveGoals(f);
    SaveGameMessageLog(f);
    SGSHudState(f);
    // Flushed inside the try, since buffered bytes can still fail here; out.data and out.size are
    // used only after this succeeds.
    if (!out.flush()) return false;
  } catch (cfile_error* e) {
    LOG_WARNING("savegame: %s", e && e->message ? e->message : "write error");
    return false;
  }
  if (uf_WriteFile(path, out.data, out.size, false) != UF_OK) {
    LOG_WARNING("savegame: %s not written: %s", path, strerror(errno));
    return false;
  }
  // The count follows the file it belongs to, never the other way round.
  store_count(path, Load_count);
  LOG_DEBUG("%s = %d bytes", "Total save", static_cast<int>(out.size));
  return true;
}

// Adds one to the save's load count, in Load_count and on disk. A missing count file, or one
// shorter than four bytes, counts as 0, so the first load gives 1. SaveGameState stores Load_count
// with each new save, which carries the count from one save to the next.
void UpdateLoadCounter(const char* path) {
  int32_t stored = 0;
  const std::string name = counter_path(path);
  if (FILE* f = fopen(name.c_str(), "rb")) {
    unsigned char b[4];
    // The top byte is widened to unsigned before the shift, because a value of 128 or more would
    // not fit a signed int.
    if (fread(b, 1, 4, f) == 4) stored = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24);
    fclose(f);
  }
  // Wraps at 2^32 like the counter on disk.
  Load_count = static_cast<int32_t>(static_cast<uint32_t>(stored) + 1u);
  store_count(path, Load_count);
}

int LoadSavedMissionLevel(const char* mission, int level) {
  Daravu_CleanupLevel();
  // Tells the rest of the game that the level start belongs to a restore. Every return below has
  // to clear it again, or later level starts would count as restores too.
  Restore_in_progress = true;
  // Saved games are shared files: a mission is named by its bare file name in missions/.
  if (!bare_name(mission) || !LoadMission(mission)) {
    Restore_in_progress = false;
    return LGS_MISSION_FAILED;
  }
  if (!SetCurrentLevel(level)) {
    Restore_in_progress = false;
    return LGS_LEVEL_FAILED;
  }
  // A restored game is played by player 0, so the ship is set in that slot before ResetPlayerShip
  // uses it. If the default ship is not found, the slot keeps the ship it had.
  Player_num = 0;
  const int ship = FindShipName(kDefaultShipName);
  if (ship >= 0) Players[0].ship_index = ship;
  mng_LoadAddonPages();
  ResetPlayerShip(0, 0);
  InitSmallViews(true);
  // The result is held so that the restore flag can be cleared before returning.
  const bool loaded = LoadAndStartLevel();
  Restore_in_progress = false;
  return loaded ? LGS_OK : LGS_LEVEL_FAILED;
}

namespace {

// Steps 5 on of a load, from the level block to the HUD state.
int read_saved_game(CFILE* f, save_reader& in, int version, bool* level_loaded) {
  // Read as unsigned, so a level number is never negative: a stored -1 becomes 65535 and is left
  // for SetCurrentLevel to judge.
  const int level = static_cast<uint16_t>(in.i16());
  char mission[kMissionNameMax + 1];
  if (!in.string(mission, sizeof mission)) return LGS_BAD_SIZE;
  // The built-in mission is split over two files. A save that names "ks.mnk" with level 5 or
  // higher is sent to "ks_2.mnk", while level 4 stays with the first file. The level number itself
  // is not changed.
  if (level > kBuiltinFirstLevelOfSecondHalf - 1 && !strcasecmp(mission, kBuiltinMission))
    snprintf(mission, sizeof mission, "%s", kBuiltinSecondHalf);
  // The level has to be running before the blocks are read, since they restore their state onto
  // it.
  const int loaded = LoadSavedMissionLevel(mission, level);
  if (loaded != LGS_OK) return loaded;
  *level_loaded = true;

  // Set after the level load, so the saved flags replace whatever that load left there.
  Current_mission.game_state_flags = static_cast<uint32_t>(in.i32());
  // Placed after the level load, so a file whose mission or level cannot be loaded does not raise
  // its count.
  UpdateLoadCounter(Savegame_load_path);
  // The values go into locals first and reach the globals only when all reads succeeded and the
  // time is valid.
  const float game_time = in.f32();
  const int32_t frames = in.i32();
  const int32_t waypoint = in.i32();
  const int region = in.i16();
  if (!in.ok() || !GameTimeValid(game_time)) return LGS_BAD_SIZE;
  Game_time = game_time;
  Frame_count = frames;
  Current_waypoint = waypoint;
  // A stored -1 means no region, and a region that is already playing is not requested again.
  if (region >= 0 && region != KSMusicGetPlayingRegion()) KSMusicRequestRegion(region, false);

  // The order matches SaveGameState. Each block starts where the one before ended, so after the
  // first failure the file position means nothing and the rest is skipped.
  int result = LGSWeather(f);
  if (result == LGS_OK) result = LGSActiveDoorways(f);
  if (result == LGS_OK) result = LGSRooms(f);
  if (result == LGS_OK) result = LGSTriggers(f);
  if (result == LGS_OK) result = LGSObjects(f, version);
  if (result == LGS_OK) result = LGSPlayers(f);
  if (result == LGS_OK) result = LGSMatcens(f);
  if (result == LGS_OK) result = LGSVisEffects(f);
  if (result == LGS_OK) result = LGSSpew(f);
  if (result != LGS_OK) return result;

  // Scripts that do not restore leave the level's own goals, log and HUD: the game still plays.
  if (!Daravu_RestoreSystemState(f)) return LGS_OK;
  if (!Level_goals.LoadGoals(f)) return LGS_BAD_SIZE;
  LoadGameMessageLog(f);
  // The file position tells two failures apart: at the end of the file it was cut short, with
  // bytes left over the HUD state itself did not read back.
  if (!LGSHudState(f)) return cf_AtEnd(f) ? LGS_BAD_SIZE : LGS_HUD_FAILED;
  return LGS_OK;
}

// Adds one to the restore count in the pilot's record of the current mission; a pilot without such
// a record is left alone. The record is copied out, changed and put back. On a dedicated server
// the pilot file is not written from here.
void count_restore() {
  const char* name = Current_mission.name;
  const int index = Current_pilot.find_mission_data(name);
  if (index < 0) return;
  pilot_mission_data record;
  Current_pilot.get_mission_data(index, &record);
  record.num_restores = static_cast<int32_t>(static_cast<uint32_t>(record.num_restores) + 1u);
  Current_pilot.edit_mission_data(index, &record);
  if (!Dedicated_server) {
    Current_pilot.write_pending = true;
    Current_pilot.flush(false);
  }
}

}  // namespace

// The texts are lower-case fragments without a full stop, because the log puts them inside a
// sentence; LoadGameFailureText turns them into one of their own.
const char* LoadGameStateReason(int result) {
  switch (result) {
    case LGS_OK: return "";
    case LGS_CANNOT_OPEN: return "the file cannot be opened";
    case LGS_BAD_SIZE: return "the file is damaged or cut short";
    case LGS_LEVEL_FAILED: return "its level cannot be loaded";
    case LGS_MISSION_FAILED: return "its mission cannot be loaded";
    case LGS_HUD_FAILED: return "its objects or HUD state do not read back";
    case LGS_NOT_THIS_LEVEL: return "it was saved on another version of its level";
    default: return "the file cannot be read";
  }
}

std::string LoadGameFailureText(const char* failed, int result) {
  std::string reason = LoadGameStateReason(result);
  // The cast to unsigned char matters: toupper is undefined for a negative char.
  if (!reason.empty()) reason[0] = static_cast<char>(toupper(static_cast<unsigned char>(reason[0])));
  return std::string(failed) + "\n" + reason + ".";
}

// Steps over the description and picture, fills the translation tables and leaves the rest to
// read_saved_game. Closing the file and clearing the tables come after the try, so they also run
// when a read throws.
int LoadGameState() {
  Level_restored = true;
  CFILE* f = cf_Open(Savegame_load_path, "rb");
  if (!f) {
    LOG_WARNING("savegame: %s is refused: %s (%d).", Savegame_load_path, LoadGameStateReason(LGS_CANNOT_OPEN),
                LGS_CANNOT_OPEN);
    return LGS_CANNOT_OPEN;
  }
  // Entries left from an earlier load must not be applied to this file.
  memset(save_xlate, 0, sizeof save_xlate);
  // The starting value is the answer for each early way out: an unsupported version, an unreadable
  // picture or bad tables all report a damaged file.
  int result = LGS_BAD_SIZE;
  bool level_loaded = false;
  try {
    save_reader in{f};
    char description[SAVE_DESCRIPTION_LEN];
    in.bytes(description, sizeof description);
    const int version = in.i16();
    const uint8_t snapshot = in.u8();
    if (in.ok() && (version == 1 || version == 2)) {
      bool picture_ok = true;
      if (snapshot) {
        // The picture is decoded only to move the file position past it, and is freed at once.
        const int handle = bm_AllocLoadBitmap(f, 0);
        if (handle > 0) bm_FreeBitmap(handle);
        picture_ok = handle >= 0;
      }
      if (picture_ok && LGSXlateTables(f) == LGS_OK) {
        result = read_saved_game(f, in, version, &level_loaded);
      }
    }
  } catch (cfile_error* e) {
    LOG_WARNING("savegame: %s", e && e->message ? e->message : "read error");
    result = LGS_BAD_SIZE;
  }
  LOG_DEBUG("%s = %d bytes", "Total load", cf_Tell(f));
  if (result != LGS_OK)
    LOG_WARNING("savegame: %s is refused: %s (%d).", Savegame_load_path, LoadGameStateReason(result), result);
  cf_Close(f);
  memset(save_xlate, 0, sizeof save_xlate);
  // Depends on the level and not on the result: a level that came up stays loaded even when a
  // later block was refused.
  if (level_loaded) PageInLevelData();
  count_restore();
  return result;
}

bool LoadGameAndReport() {
  if (const int result = LoadGameState(); result != LGS_OK) {
    DoMessageBox(text(TXT_ERROR), LoadGameFailureText(text(TXT_LOAD_FAILED), result).c_str(), MBOX_OK);
    return false;
  }
  AddHUDMessage("%s", text(TXT_GAME_LOADED));
  return true;
}

// The file must stand at the presence byte. Returns a bitmap the caller frees, or -1 when there is
// no picture or it is not exactly the snapshot size, which the pixel loop below relies on.
int LoadSaveGameSnapshot(CFILE* file) {
  uint8_t present = 0;
  if (cf_ReadBytes(&present, 1, file) != 1 || !present) return -1;
  const int handle = bm_AllocLoadBitmap(file, 0);
  if (handle <= 0) return -1;
  uint16_t* pixels = bm_GetPixels(handle);
  if (GameBitmaps[handle].width != SAVE_SNAPSHOT_W || GameBitmaps[handle].height != SAVE_SNAPSHOT_H || !pixels) {
    bm_FreeBitmap(handle);
    return -1;
  }
  // Pictures of older files lack the opaque bit: every pixel of a snapshot is shown.
  for (int i = 0; i < SAVE_SNAPSHOT_W * SAVE_SNAPSHOT_H; i++) pixels[i] |= 0x8000;
  GameBitmaps[handle].flags |= BF_CHANGED;
  return handle;
}

// False means the slot is unreadable. A file that does not open leaves description untouched,
// while one that is too short gets the table's text for it. A missing or bad picture does not make
// the result false; it only leaves *snapshot at -1.
bool GetSaveGameInfo(const char* path, char* description, int* snapshot) {
  if (snapshot) *snapshot = -1;
  CFILE* f = cf_Open(path, "rb");
  if (!f) return false;
  char desc[SAVE_DESCRIPTION_LEN];
  bool ok = false;
  try {
    if (cf_GetLength(f) >= SAVE_DESCRIPTION_LEN && cf_ReadBytes(desc, sizeof desc, f) == SAVE_DESCRIPTION_LEN) {
      // A description without its NUL is cut at 31 characters.
      desc[SAVE_DESCRIPTION_LEN - 1] = 0;
      snprintf(description, SAVE_DESCRIPTION_LEN, "%s", desc);
      ok = true;
      int16_t version = 0;
      // The version is read only to reach the picture behind it. Passing a null snapshot skips the
      // decoding, as read_slots does for the whole list.
      if (snapshot && cf_ReadBytes(&version, 2, f) == 2) *snapshot = LoadSaveGameSnapshot(f);
    }
  } catch (cfile_error*) {
  }
  if (!ok) snprintf(description, SAVE_DESCRIPTION_LEN, "%s", text(TXT_SLOT_UNREADABLE));
  cf_Close(f);
  return ok;
}

// ---- Dialogs ----

namespace {

// A file that exists without being in_use is one whose description could not be read; it is listed
// as unreadable and cannot be chosen for loading.
struct slot_state {
  char path[SAVE_PATH_LEN] = {};
  char description[SAVE_DESCRIPTION_LEN] = {};
  bool exists = false;
  bool in_use = false;  // its description was read
};

void read_slots(slot_state (&slots)[SAVE_SLOT_COUNT]) {
  for (int i = 0; i < SAVE_SLOT_COUNT; i++) {
    slot_state& s = slots[i];
    s = slot_state{};
    if (!SaveGameSlotPath(i, s.path, sizeof s.path)) continue;
    s.exists = cf_Exists(s.path) != 0;
    s.in_use = s.exists && GetSaveGameInfo(s.path, s.description, nullptr);
  }
}

// For a slot in use the pointer leads into s itself and lasts no longer than s.
const char* slot_title(const slot_state& s) {
  if (s.in_use) return s.description;
  return text(s.exists ? TXT_SLOT_UNREADABLE : TXT_EMPTY_SLOT);
}

bool save_directory_ready() {
  char dir[SAVE_PATH_LEN];
  if (!ddio_JoinPath(dir, sizeof dir, Base_directory, "savegame", nullptr)) return false;
  std::error_code ec;
  // A directory that is already there is not an error. The second check catches something else
  // standing under that name.
  std::filesystem::create_directory(dir, ec);
  return !ec && std::filesystem::is_directory(dir, ec);
}

// Asks for a slot's description until it is acceptable or the player cancels; true with the text
// in buffer.
bool ask_description(const slot_state (&slots)[SAVE_SLOT_COUNT], int slot, char* buffer) {
  for (;;) {
    if (!DoEditDialog(text(TXT_DESCRIPTION_PROMPT), buffer, SAVE_DESCRIPTION_LEN - 1)) return false;
    if (!buffer[0]) {
      DoMessageBox("", text(TXT_NEED_DESCRIPTION), MBOX_OK);
      continue;
    }
    bool taken = false;
    // The slot's own description is left out of the comparison, so saving again under the same
    // text is accepted. Case is ignored: "Base" and "base" clash.
    for (int i = 0; i < SAVE_SLOT_COUNT; i++)
      if (i != slot && slots[i].in_use && !strcasecmp(slots[i].description, buffer)) taken = true;
    if (!taken) return true;
    DoMessageBox("", text(TXT_DESCRIPTION_TAKEN), MBOX_OK);
  }
}

// The picture shown in the load dialog. id is the hotspot it belongs to, starting with the first
// slot, and held says whether chunks has to be freed.
struct load_preview {
  int id = SAVE_SLOT_ID;
  bool held = false;
  chunked_bitmap chunks{};
};

void free_preview(load_preview& p) {
  if (p.held) bm_FreeChunkedBitmap(&p.chunks);
  p.held = false;
  p.chunks = chunked_bitmap{};
}

// Takes over the handle and frees it whether or not the split worked, as only the chunks are
// drawn. Any earlier picture must have gone through free_preview first, because chunks is
// overwritten.
void take_preview(load_preview& p, int handle) {
  if (handle <= 0) return;
  p.held = bm_SplitIntoChunks(handle, &p.chunks);
  bm_FreeBitmap(handle);
}

}  // namespace

void SaveGameDialog() {
  if (NetworkGame()) {
    DoMessageBox(text(TXT_ERROR), text(TXT_NO_SAVE_IN_NETGAME), MBOX_OK);
    return;
  }
  if (!save_directory_ready()) {
    DoMessageBox(text(TXT_ERROR), text(TXT_NO_SAVE_DIRECTORY), MBOX_OK);
    return;
  }
  slot_state slots[SAVE_SLOT_COUNT];
  read_slots(slots);
  newuiTiledWindow window;
  window.Create(text(TXT_SAVE_TITLE), 0, 0, 448, 384);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 12, 2);
  sheet->AddText("%s", text(TXT_SAVE_HELP));
  sheet->NewGroup(nullptr, 12, 110);
  for (int i = 0; i < SAVE_SLOT_COUNT; i++)
    sheet->AddHotspot(slot_title(slots[i]), 336, 22, SAVE_SLOT_ID + i, i == 0 || i == SAVE_SLOT_COUNT - 1);
  // Below the last slot (110 + 8 x 22).
  sheet->NewGroup(nullptr, 300, 290);
  sheet->AddButton(text(TXT_CANCEL), UI_ID_CANCEL);
  ui_AddWindow(&window);
  for (;;) {
    const int id = window.DoUI();
    if (id == UI_ID_CANCEL || id == UI_RESULT_ABORTED) break;
    // Slot hotspots have consecutive ids from SAVE_SLOT_ID; any other id gives a number outside
    // the range and is ignored.
    const int slot = id - SAVE_SLOT_ID;
    if (slot < 0 || slot >= SAVE_SLOT_COUNT) continue;
    char description[SAVE_DESCRIPTION_LEN] = {};
    if (slots[slot].in_use) snprintf(description, sizeof description, "%s", slots[slot].description);
    // The description's box takes the slot list's place while it asks: laid over the list, it
    // would leave the slots' first letters showing at its edge. A cancel brings the list back.
    ui_RemoveWindow(&window);
    const bool described = ask_description(slots, slot, description);
    ui_AddWindow(&window);
    if (!described) continue;
    // Answering no returns to the slot list with nothing written.
    if (slots[slot].in_use && !DoMessageBox(text(TXT_CONFIRM_TITLE), text(TXT_OVERWRITE), MBOX_YES_NO)) continue;
    if (SaveGameState(slots[slot].path, description)) {
      AddHUDMessage("%s", text(TXT_GAME_SAVED));
      // Remembered only after a successful save. A failed one keeps the dialog open so that
      // another slot can be tried.
      LastSaveSlot = slot;
      break;
    }
    DoMessageBox("", text(TXT_SAVE_FAILED), MBOX_OK);
  }
  ui_RemoveWindow(&window);
  window.Destroy();
}

void QuickSaveGame() {
  if (NetworkGame()) {
    DoMessageBox(text(TXT_ERROR), text(TXT_NO_SAVE_IN_NETGAME), MBOX_OK);
    return;
  }
  char path[SAVE_PATH_LEN];
  char description[SAVE_DESCRIPTION_LEN];
  // The remembered slot is used only if its file still exists and reads back; its description is
  // kept for the new save. Otherwise, or if the write fails, the player gets the full dialog.
  if (LastSaveSlot != -1 && SaveGameSlotPath(LastSaveSlot, path, sizeof path) && cf_Exists(path) &&
      GetSaveGameInfo(path, description, nullptr)) {
    if (SaveGameState(path, description)) {
      AddHUDMessage("%s", text(TXT_GAME_SAVED));
      return;
    }
    DoMessageBox(text(TXT_ERROR), text(TXT_SAVE_FAILED), MBOX_OK);
  }
  LastSaveSlot = -1;
  SaveGameDialog();
}

bool LoadGameDialog() {
  if (NetworkGame()) {
    DoMessageBox(text(TXT_ERROR), text(TXT_NO_LOAD_IN_NETGAME), MBOX_OK);
    return false;
  }
  char dir[SAVE_PATH_LEN];
  std::error_code ec;
  if (!ddio_JoinPath(dir, sizeof dir, Base_directory, "savegame", nullptr) || !std::filesystem::is_directory(dir, ec)) {
    DoMessageBox(text(TXT_ERROR), text(TXT_NO_SAVED_GAMES), MBOX_OK);
    return false;
  }
  slot_state slots[SAVE_SLOT_COUNT];
  read_slots(slots);
  load_preview preview;
  bool any = false;
  for (const slot_state& s : slots) any = any || s.in_use;
  if (!any) {
    DoMessageBox("", text(TXT_NO_SAVED_GAMES), MBOX_OK);
    return false;
  }
  int first = -1;
  char ignored[SAVE_DESCRIPTION_LEN];
  // The first slot's picture is loaded here because preview.id already names that slot, so the
  // draw callback would see no change and never fetch it.
  if (slots[0].exists && GetSaveGameInfo(slots[0].path, ignored, &first)) take_preview(preview, first);

  newuiTiledWindow window;
  window.Create(text(TXT_LOAD_TITLE), 0, 0, 448, 384);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 12, 2);
  sheet->AddText("%s", text(TXT_LOAD_HELP));
  sheet->NewGroup(nullptr, 12, 140);
  for (int i = 0; i < SAVE_SLOT_COUNT; i++)
    sheet->AddHotspot(slot_title(slots[i]), 336, 18, SAVE_SLOT_ID + i, i == 0 || i == SAVE_SLOT_COUNT - 1);
  // Directly below the last slot: 140 + 8 x 18 = 284.
  sheet->NewGroup(nullptr, 300, 284);
  sheet->AddButton(text(TXT_CANCEL), UI_ID_CANCEL);
  // The window keeps a pointer to this local, so the window is destroyed before free_preview runs
  // and preview goes out of scope.
  window.SetData(&preview);
  window.SetOnDrawCallback(LoadGameDialogCB);
  ui_AddWindow(&window);
  bool chosen = false;
  for (;;) {
    const int id = window.DoUI();
    if (id == UI_ID_CANCEL || id == UI_RESULT_ABORTED) break;
    const int slot = id - SAVE_SLOT_ID;
    if (slot < 0 || slot >= SAVE_SLOT_COUNT || !slots[slot].in_use) continue;
    // Nothing is loaded here. The path has to be in place before the state changes, because the
    // load takes it from this global.
    snprintf(Savegame_load_path, sizeof Savegame_load_path, "%s", slots[slot].path);
    SetSequencerState(kLoadSavedGameState);
    chosen = true;
    break;
  }
  ui_RemoveWindow(&window);
  window.Destroy();
  free_preview(preview);
  return chosen;
}

void LoadGameDialogCB(newuiTiledWindow* window, void* data) {
  auto* preview = static_cast<load_preview*>(data);
  UIGadget* focus = window->GetFocus();
  const int id = focus ? focus->GetID() : -1;
  // The file is read only when the focus moves to another slot, not at each draw. With the focus
  // on Cancel the last picture stays.
  if (id >= SAVE_SLOT_ID && id < SAVE_SLOT_ID + SAVE_SLOT_COUNT && id != preview->id) {
    free_preview(*preview);
    const int slot = id - SAVE_SLOT_ID;
    LOG_DEBUG("savegame slot=%d", slot);
    char path[SAVE_PATH_LEN], description[SAVE_DESCRIPTION_LEN];
    int handle = -1;
    if (SaveGameSlotPath(slot, path, sizeof path)) GetSaveGameInfo(path, description, &handle);
    take_preview(*preview, handle);
    // Set even when the slot gave no picture, so an empty slot is not looked up on disk again with
    // every frame.
    preview->id = id;
  }
  if (!preview->held) return;
  UIBitmapItem picture(&preview->chunks);
  // Centred across, with a quarter of the free height above: a 160 x 120 picture in a 448 x 384
  // window is drawn at 144, 66.
  picture.DrawWithAlpha((window->W() - preview->chunks.width) / 2, (window->H() - preview->chunks.height) / 4, 255);
}
