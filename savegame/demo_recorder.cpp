// The demo recorder: the toggle that starts and stops a recording, the header, and the writers the
// game calls as events happen. Records are encoded into a buffer of whole records that goes to the
// file once a frame; the file is a crash-safe temporary beside the demo's name that takes the
// name only when the recording stops, so a crash, a kill or a full disk never spoils an older demo
// of that name, and a write error ends the recording on the last whole record written.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/user_file.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "savegame/demo_local.h"
#include "savegame/demo_records.h"
#include "savegame/save_blocks.h"
#include "savegame/save_local.h"
#include "savegame/save_xlate.h"
#include "scripting/script_state.h"
#include "ui/ui_system.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"

// Turns game events into demo records while a recording runs. DemoStartRecording() builds the
// header in memory, writes it to a new stream, then sets g_rec.file and DemoState, the two things
// recording() tests. From then on a writer fills a demo_record and hands it to emit(), which
// encodes it into g_rec.buffer; DemoWriteEndFrame() closes the frame, adds the periodic player and
// turret state and flushes. The toggle, DemoAbort() and a failed write all end a recording through
// stop(), which commits or discards the stream and resets the state. Since emit() can itself end
// the recording, code that runs after it cannot assume that one is still open.
int DemoState = DS_NONE;
std::filesystem::path DemoPath;
std::filesystem::path LastDemoPath;

namespace {

constexpr int TXT_DEMO_NAME_PROMPT = 402;
constexpr int TXT_DEMO_STOPPED = 404;
constexpr int TXT_DEMO_CANNOT_SAVE = 406;
constexpr const char* kSignature = "KSDM1";
// Seconds between the player-state records that DemoWriteEndFrame() asks for: at most about ten a
// second, however high the frame rate.
constexpr float kPlayerInfoInterval = 0.1f;
// The name dialog's buffer holds 128 bytes; the dialog writes its maximum and a NUL.
constexpr int kNameMax = 127;
// The buffer goes to the file at the end of every frame, or sooner once it holds this much.
constexpr size_t kFlushAt = 64 * 1024;

struct recorder {
  // Non-null exactly while a recording is open; stop() takes it out before the stream is committed
  // or discarded.
  uf_stream* file = nullptr;
  std::vector<uint8_t> buffer;  // whole records not yet in the file
  float last_info_time = 0;
  int hud_mode = -1;  // the HUD mode last recorded; -1 none yet
  // Marks set by DemoWriteTurretChanged(), whether or not a recording runs, and cleared by
  // DemoWritePlayerInfo() once it has gone over them.
  bool turret_changed[MAX_OBJECTS] = {};
};
recorder g_rec;

demo_write_calls g_test_calls{};
// The cinematics hook stands apart from g_test_calls and has its own install function, so
// replacing one set leaves the other in force.
void (*g_cinematics_record)(const uint8_t* block, int len) = nullptr;

// Both parts are needed: DemoState also tells of playback, and the file is gone as soon as stop()
// runs. A write error in mid-frame therefore turns the frame's later writers into no-ops.
bool recording() { return DemoState == DS_RECORDING && g_rec.file; }

void put_vector(float* out, const vector& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}
// Nine floats in the order right, up, forward vector. The codec copies them as they lie, so
// whoever rebuilds the matrix has to use the same order.
void put_matrix(float* out, const matrix& m) {
  put_vector(out, m.rvec);
  put_vector(out + 3, m.uvec);
  put_vector(out + 6, m.fvec);
}
bool valid_objnum(int n) { return n >= 0 && n < MAX_OBJECTS; }
// A pointer difference, so obj has to be an element of Objects; the callers test for null first.
int16_t objnum_of(const object* obj) { return static_cast<int16_t>(obj - Objects); }

void stop(bool keep);

// A write error ends the recording: the file keeps the whole records written before it and takes
// its place, and the player is told.
void write_failed() {
  // Logged before stop(), which empties DemoPath.
  LOG_WARNING("Demo: writing %s failed (%s); recording stopped", DemoPath.string().c_str(), strerror(errno));
  // Cleared first because stop(true) writes whatever the buffer still holds, and would try the
  // failed bytes again.
  g_rec.buffer.clear();
  stop(true);
  AddBlinkingHUDMessage("%s", GetTableString(TXT_DEMO_CANNOT_SAVE));
}

// Returns true when there is nothing to write, and false only when the write failed, in which case
// write_failed() has already ended the recording. The buffer is emptied after a successful write,
// never before it.
bool flush() {
  if (!g_rec.file || g_rec.buffer.empty()) return true;
  if (!uf_StreamWrite(g_rec.file, g_rec.buffer.data(), g_rec.buffer.size())) {
    write_failed();
    return false;
  }
  g_rec.buffer.clear();
  return true;
}

// Encodes first and looks at the size after, so the buffer is cut between records and never inside
// one. With 65,530 bytes waiting, a record of 20 brings it to 65,550, past the limit of 65,536,
// and all of it goes out at once. That flush can fail and end the recording.
void emit(const demo_record& r) {
  DemoEncodeRecord(r, &g_rec.buffer);
  if (g_rec.buffer.size() >= kFlushAt) flush();
}

// Ends the recording; its file takes its place when keep is set, else it is dropped.
void stop(bool keep) {
  // Without an open file this returns and leaves DemoState as it is, which is why DemoAbort() sets
  // the state itself.
  if (!g_rec.file) return;
  uf_stream* file = g_rec.file;
  // Takes the records of an unfinished frame along. A failure here is only logged: calling
  // write_failed() would come back into stop().
  if (keep && !g_rec.buffer.empty() && !uf_StreamWrite(file, g_rec.buffer.data(), g_rec.buffer.size()))
    LOG_WARNING("Demo: the last records of %s were not written (%s)", DemoPath.string().c_str(), strerror(errno));
  g_rec.file = nullptr;
  g_rec.buffer.clear();
  DemoState = DS_NONE;
  if (keep) {
    // LastDemoPath moves on only after the commit succeeded, so a demo that did not get its place
    // is not offered as the last one.
    if (uf_StreamCommit(file) != UF_OK)
      LOG_WARNING("Demo: %s could not be put in place (%s)", DemoPath.string().c_str(), strerror(errno));
    else
      LastDemoPath = DemoPath;
  } else {
    uf_StreamDiscard(file);
  }
  // Emptied last, since the log lines and LastDemoPath above still need it.
  DemoPath.clear();
}

bool ends_in_dem(const std::string& name) {
  // Case is ignored, so "run.DEM" counts as complete. The length test keeps the pointer from
  // landing before the start of a shorter name.
  return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".dem") == 0;
}

// A name with path parts would put the demo outside the "demo" directory.
bool has_path_parts(const std::string& name) {
  // The colon covers a drive prefix such as "c:run", and two dots are refused wherever they stand,
  // so "a..b" is turned down too.
  return name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos;
}

// Tells the player and forgets the path; for failures before DemoState has changed, so there is no
// recording to stop.
void refuse() {
  AddBlinkingHUDMessage("%s", GetTableString(TXT_DEMO_CANNOT_SAVE));
  DemoPath.clear();
}

}  // namespace

const demo_write_calls& DemoWriteTestCalls() { return g_test_calls; }

// The records are copied, so the caller's struct need not outlive the call; null puts back empty
// members, which turns the hooks off.
void DemoInstallTestCalls(const demo_write_calls* calls) { g_test_calls = calls ? *calls : demo_write_calls{}; }
void DemoCinematicsInstallTestCall(void (*record)(const uint8_t* block, int len)) { g_cinematics_record = record; }

// The signature, version and fixed fields carry no tags, so their order, and that of the blocks
// after them, is the file layout: a reader has to take them in the same sequence. Any step may
// throw a cfile_error*, which DemoStartRecording() catches.
void DemoWriteHeader(CFILE* file) {
  cf_WriteTerminatedString(file, kSignature);
  cf_WriteInt16(file, DEMO_FORMAT_VERSION);
  cf_WriteTerminatedString(file, StoredMissionName());
  cf_WriteInt32(file, Current_mission.cur_level);
  cf_WriteFloat32(file, Game_time);
  cf_WriteInt32(file, Frame_count);
  SGSXlateTables(file);
  SGSRooms(file);
  SGSTriggers(file);
  SGSObjects(file);
  SGSPlayers(file);
  SGSVisEffects(file);
  SGSSpew(file);
  Daravu_SaveSystemState(file);
  cf_WriteInt16(file, static_cast<int16_t>(Player_num));
  // The level script put its timer and lines on the HUD before the recording began, and its calls
  // do nothing during playback: the header brings them, as a saved game does.
  SGSHudState(file);
}

// Returns true only if the recording is still running after its first end-of-frame record. A
// missing or empty name, or a demo already recording or playing, gives false in silence; a refused
// name, a header that cannot be built or a file that cannot be written also shows a HUD message.
bool DemoStartRecording(const char* name) {
  if (DemoState != DS_NONE || !name || !*name) return false;
  std::string file_name = name;
  if (has_path_parts(file_name)) {
    LOG_WARNING("Demo: the name \"%s\" is refused (it leaves the demo directory)", name);
    refuse();
    return false;
  }
  // "run" becomes "run.dem", while "run.dem" and "run.DEM" stay as typed.
  if (!ends_in_dem(file_name)) file_name += ".dem";
  DemoPath = std::filesystem::path(Base_directory) / "demo" / std::filesystem::u8path(file_name);
  LOG_INFO("Saving demo to file: %s", reinterpret_cast<const char*>(DemoPath.u8string().c_str()));

  // The header is built whole first: the file is made only for a recording that can start.
  memory_writer header("demo header");
  // Stays true only if the memory file exists, DemoWriteHeader() does not throw and the flush
  // succeeds; otherwise no file is opened at all.
  bool built = header.file != nullptr;
  try {
    if (built) DemoWriteHeader(header.file);
    built = built && header.flush();
  } catch (cfile_error* e) {
    LOG_WARNING("Demo: %s", e && e->message ? e->message : "the header cannot be written");
    built = false;
  }
  uf_stream* file = built ? uf_StreamOpen(DemoPath.string()) : nullptr;
  // The header goes straight to the stream and not through g_rec.buffer, because no recording is
  // open yet: a failure has to drop the new file, not keep a part of it as write_failed() would.
  if (!file || !uf_StreamWrite(file, header.data, header.size)) {
    if (file) uf_StreamDiscard(file);
    LOG_WARNING("Demo: %s cannot be written (%s)", DemoPath.string().c_str(), strerror(errno));
    refuse();
    return false;
  }
  // DemoWriteWeaponFire() takes its checksums from Weapon_match_table, so the tables have to be
  // ready before the first shot is recorded.
  if (!NetworkGame()) MultiBuildMatchTables();
  g_rec.file = file;
  // Bytes left from an earlier recording must not follow the new header.
  g_rec.buffer.clear();
  // The first end-of-frame record is followed by a player-state record.
  g_rec.last_info_time = timer_GetSeconds() - 0.2f;
  // No mode that DemoWriteEndFrame() records equals -1, so the first frame that shows one of them
  // on the game screen writes it.
  g_rec.hud_mode = -1;
  // Set after g_rec.file and before the call below, which does nothing unless recording() is true.
  DemoState = DS_RECORDING;
  DemoWriteEndFrame();
  // The first frame was flushed just now; if that write failed, stop() has run and this gives
  // false.
  return recording();
}

// An installed control call takes the place of the whole action here, dialog included; in
// DemoAbort() it is only told, and the abort goes on.
void DemoToggleRecording() {
  if (DemoControlCalls().control) {
    DemoControlCalls().control("toggle recording");
    return;
  }
  if (DemoState == DS_RECORDING) {
    stop(true);
    AddBlinkingHUDMessage("%s", GetTableString(TXT_DEMO_STOPPED));
    return;
  }
  // Playback is not interrupted by the toggle.
  if (DemoState == DS_PLAYING) return;
  char name[kNameMax + 1] = "";
  if (!DoEditDialog(GetTableString(TXT_DEMO_NAME_PROMPT), name, kNameMax)) return;
  // The result is not needed: failures to create the demo show their own message, and an empty
  // name simply starts nothing.
  DemoStartRecording(name);
}

// Ends whichever of the two is running. delete_file means the same for both: a recording is
// discarded instead of committed, and a played demo is removed from the disk.
void DemoAbort(bool delete_file) {
  if (DemoControlCalls().control) DemoControlCalls().control(delete_file ? "abort delete" : "abort keep");
  Demo_has_other_players = false;
  if (DemoState == DS_PLAYING) {
    DemoStopPlayback(delete_file);
    return;
  }
  stop(!delete_file);
  DemoState = DS_NONE;
}

// ---- Writers ----

void DemoWriteObjPos(object* obj) {
  // The pattern of the writers that have a test hook: the hook comes first and sees the call even
  // when nothing is being recorded, then recording() and the arguments decide whether a record is
  // made.
  if (g_test_calls.obj_pos) g_test_calls.obj_pos(obj);
  if (!recording() || !obj) return;
  demo_record r;
  r.type = DEMO_REC_OBJ_POS;
  auto& f = r.obj_pos;
  f.objnum = objnum_of(obj);
  f.room = obj->room;
  put_vector(f.pos, obj->pos);
  put_matrix(f.orient, obj->orient);
  // This flag is not stored in the file. The decoder works it out by asking its is_player query
  // about the object, so that query has to answer by the same rule as this line, or the bytes
  // after the matrix are misread.
  f.has_player_flags = obj->type == OBJ_PLAYER || obj->type == OBJ_OBSERVER;
  // With an id past the player table the field still goes out, holding the fresh record's value,
  // so the layout does not change.
  if (f.has_player_flags && obj->id < MAX_PLAYERS) f.player_flags = static_cast<int32_t>(Players[obj->id].flags);
  emit(r);
}

void DemoWriteChangedObjects() {
  if (DemoState != DS_RECORDING) return;
  // Highest_object_index is itself a used slot, hence the <=. If a write fails on the way,
  // DemoWriteObjPos() finds recording() false and the rest of the loop writes nothing.
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& obj = Objects[i];
    if (DemoKeepsPosition(obj.type) && (obj.flags & OF_MOVING)) DemoWriteObjPos(&obj);
  }
}

bool DemoKeepsPosition(int type) {
  // The five types that DemoWriteObjCreate() records, plus players and observers.
  return type == OBJ_ROBOT || type == OBJ_PLAYER || type == OBJ_POWERUP || type == OBJ_CAMERA || type == OBJ_CLUTTER ||
         type == OBJ_BUILDING || type == OBJ_OBSERVER;
}

// The end-of-frame record goes first, so the player state and view mode of the same call stand
// after it in the file. Everything is flushed at the end, even when the buffer is far below its
// limit.
void DemoWriteEndFrame() {
  if (g_test_calls.end_frame) g_test_calls.end_frame();
  if (!recording()) return;
  demo_record r;
  r.type = DEMO_REC_END_FRAME;
  r.end_frame.game_time = Game_time;
  r.end_frame.frame_time = Frametime;
  emit(r);
  // Measured with the timer, not with the Game_time the record stores. After a record at 10.00 s,
  // a frame at 10.06 adds none and one at 10.12 does; the next is due from 10.22, counted from the
  // record actually written.
  if (timer_GetSeconds() - g_rec.last_info_time >= kPlayerInfoInterval) {
    DemoWritePlayerInfo();
    g_rec.last_info_time = timer_GetSeconds();
  }
  // The view the player sees on the game screen: recorded at the start and at each change, so
  // playback shows it too. A cinematic's letterbox is not the player's choice; its own record brings
  // it. Without the game screen (a recording made off screen) there is no view to record.
  const int mode = GetHUDMode();
  // Another mode leaves g_rec.hud_mode alone, so going to a letterbox and back to the same view
  // writes nothing.
  if (Screen_mode == SM_GAME && mode != g_rec.hud_mode &&
      (mode == HUD_MODE_NORMAL || mode == HUD_MODE_COCKPIT || mode == HUD_MODE_FULL)) {
    demo_record m;
    m.type = DEMO_REC_HUD_MODE;
    m.hud_mode.mode = static_cast<uint8_t>(mode);
    emit(m);
    g_rec.hud_mode = mode;
  }
  flush();
}

// Only leaves a mark. Five changes of one turret between two passes of DemoWritePlayerInfo()
// become one record with the angles it has at that pass.
void DemoWriteTurretChanged(int objnum) {
  if (valid_objnum(objnum)) g_rec.turret_changed[objnum] = true;
}

// Writes one record for each marked turret object, then one with the local player's state.
void DemoWritePlayerInfo() {
  if (!recording()) return;
  for (int i = 0; i < MAX_OBJECTS; i++) {
    if (!g_rec.turret_changed[i]) continue;
    float angles[MAX_TURRET_ANGLES];
    turret_state_record t{};
    // ObjGetTurretUpdate() gets this stack array to put the angles in, so it has to be attached
    // before the call; the record below copies the first num_turrets of them.
    t.turret_angles = angles;
    if (!ObjGetTurretUpdate(i, &t)) continue;
    LOG_DEBUG("Turret %d updated!", i);
    demo_record r;
    r.type = DEMO_REC_OBJ_TURRET;
    r.obj_turret.game_time = Game_time;
    r.obj_turret.objnum = static_cast<int16_t>(i);
    r.obj_turret.time = t.time;
    r.obj_turret.angles.assign(angles, angles + t.num_turrets);
    emit(r);
  }
  // Drops the marks of objects that gave no update as well, so those are not tried again until
  // they are marked anew.
  memset(g_rec.turret_changed, 0, sizeof g_rec.turret_changed);

  // The turret records above do not depend on a valid local player and are already out by now.
  if (Player_num < 0 || Player_num >= MAX_PLAYERS) return;
  const player& p = Players[Player_num];
  demo_record r;
  r.type = DEMO_REC_PLAYER_INFO;
  auto& f = r.player_info;
  // Truncated toward zero; out-of-range values are clamped rather than wrapped.
  auto i16 = [](float v) { return static_cast<int16_t>(std::isfinite(v) ? std::clamp(v, -32768.0f, 32767.0f) : 0); };
  // By the rule above, 99.7 is stored as 99, 40000 as 32767, and a NaN or an infinity as 0.
  f.energy = i16(p.energy);
  f.shields = valid_objnum(p.objnum) ? i16(Objects[p.objnum].shields) : 0;
  // Bounded by both arrays. The codec writes every slot of the record, including those this loop
  // does not reach.
  for (int i = 0; i < DEMO_AMMO_SLOTS && i < MAX_PLAYER_WEAPON_SLOTS; i++) f.ammo[i] = static_cast<int16_t>(p.ammo[i]);
  f.primary = p.weapon_state[0].current_slot;
  f.secondary = p.weapon_state[1].current_slot;
  f.weapon_flags = static_cast<int32_t>(p.weapon_flags);
  f.afterburn = p.afterburn_time;
  f.fov = Render_FOV;
  emit(r);
}

void DemoWriteWeaponFire(int objnum, const vector* pos, const vector* dir, int weapon, int shot, int gun) {
  if (g_test_calls.weapon_fire) g_test_calls.weapon_fire(objnum, pos, dir, weapon, shot, gun);
  if (!recording() || !pos || !dir) return;
  demo_record r;
  r.type = DEMO_REC_WEAPON_FIRE;
  auto& f = r.weapon_fire;
  f.game_time = Game_time;
  f.objnum = static_cast<int16_t>(objnum);
  // The checksum is stored in place of the index, so the reader has to look the weapon up by it;
  // an index outside the table is stored as 0.
  f.weapon_checksum = weapon >= 0 && weapon < MULTI_MATCH_WEAPONS ? Weapon_match_table[weapon] : 0;
  put_vector(f.pos, *pos);
  put_vector(f.dir, *dir);
  // The decoder accepts -1 here for no shot object, but wants a real object number in objnum.
  f.shot = static_cast<int16_t>(shot);
  f.gun = static_cast<int16_t>(gun);
  emit(r);
}

void DemoWriteHudMessage(uint32_t color, int kind, const char* text) {
  if (g_test_calls.hud_message) g_test_calls.hud_message(color, kind, text);
  if (!recording()) return;
  demo_record r;
  r.type = DEMO_REC_HUD_MESSAGE;
  r.hud_message.color = static_cast<int32_t>(color);
  // Any kind other than zero is stored as 1.
  r.hud_message.blinking = kind ? 1 : 0;
  r.hud_message.text = text ? text : "";
  emit(r);
}

void DemoWrite3dSound(int objnum, int sound, float volume) {
  if (g_test_calls.sound_3d) g_test_calls.sound_3d(objnum, sound, volume);
  if (!recording()) return;
  demo_record r;
  r.type = DEMO_REC_3D_SOUND;
  r.sound_3d.objnum = static_cast<int16_t>(objnum);
  r.sound_3d.sound = static_cast<int16_t>(sound);
  r.sound_3d.volume = volume;
  emit(r);
}

void DemoWriteObjCreate(uint8_t type, uint16_t id, int room, const vector* pos, const matrix* orient, uint32_t parent,
                        object* obj) {
  if (g_test_calls.obj_create) g_test_calls.obj_create(type, id, room, pos, orient, parent, obj);
  if (!recording() || !pos || !obj) return;
  // The decoder accepts the same five types in creatable(); a type added here has to be added
  // there, or its records are refused.
  if (type != OBJ_ROBOT && type != OBJ_POWERUP && type != OBJ_CAMERA && type != OBJ_CLUTTER && type != OBJ_BUILDING)
    return;
  demo_record r;
  r.type = DEMO_REC_OBJ_CREATE;
  auto& f = r.obj_create;
  f.obj_type = type;
  // A null orient leaves the matrix out of the file, and this flag is how the reader knows.
  f.has_orient = orient ? 1 : 0;
  f.id = static_cast<int16_t>(id);
  f.room = room;
  put_vector(f.pos, *pos);
  f.parent = static_cast<int32_t>(parent);
  if (orient) put_matrix(f.orient, *orient);
  f.objnum = objnum_of(obj);
  emit(r);
}

void DemoWriteObjAnim(int objnum) {
  if (g_test_calls.obj_anim) g_test_calls.obj_anim(objnum);
  if (!recording()) return;
  anim_state_record a{};
  // An object with no animation update to give leaves no record.
  if (!ObjGetAnimUpdate(objnum, &a)) return;
  demo_record r;
  r.type = DEMO_REC_OBJ_ANIM;
  auto& f = r.obj_anim;
  f.game_time = Game_time;
  f.objnum = static_cast<int16_t>(objnum);
  f.time = a.time;
  f.frame_256 = a.frame_256;
  f.start_frame = static_cast<int8_t>(a.start_frame);
  f.end_frame = static_cast<int8_t>(a.end_frame);
  f.anim_time = a.anim_time;
  f.anim_value = a.anim_value;
  f.flags = a.flags;
  // The field called sound carries next_anim_type.
  f.sound = a.next_anim_type;
  emit(r);
}

void DemoWriteKillObject(object* obj, object* killer, float damage, uint32_t death_flags, float delay, int seed) {
  if (!recording() || !obj) return;
  demo_record r;
  r.type = DEMO_REC_KILL_OBJECT;
  auto& f = r.kill_object;
  f.objnum = objnum_of(obj);
  // -1 stands for no killer, the one value below zero the decoder allows here.
  f.killer = killer ? objnum_of(killer) : static_cast<int16_t>(-1);
  f.damage = damage;
  f.death_flags = static_cast<int32_t>(death_flags);
  f.delay = delay;
  // Keeps the low 15 bits, so the stored seed is never negative, which the decoder insists on:
  // 0x12345 becomes 0x2345 and -1 becomes 0x7fff.
  f.seed = static_cast<int16_t>(seed & 0x7fff);
  emit(r);
}

void DemoWritePlayerDeath(object* ship, bool by_robot) {
  if (!recording() || !ship) return;
  demo_record r;
  r.type = DEMO_REC_PLAYER_DEATH;
  r.player_death.objnum = objnum_of(ship);
  r.player_death.by_robot = by_robot ? 1 : 0;
  // The same value in each record this writer makes; the decoder reads it without checking it.
  r.player_death.info = -1;
  emit(r);
}

void DemoWriteAttach(object* parent, int parent_ap, object* child, int child_ap, bool aligned) {
  if (g_test_calls.attach) g_test_calls.attach(parent, parent_ap, child, child_ap, aligned);
  if (!recording() || !parent || !child) return;
  demo_record r;
  r.type = DEMO_REC_ATTACH;
  r.attach.parent = objnum_of(parent);
  r.attach.parent_ap = static_cast<uint8_t>(parent_ap);
  r.attach.child = objnum_of(child);
  r.attach.child_ap = static_cast<uint8_t>(child_ap);
  r.attach.aligned = aligned ? 1 : 0;
  emit(r);
}

void DemoWriteAttachRad(object* parent, int parent_ap, object* child, float fraction) {
  if (g_test_calls.attach_rad) g_test_calls.attach_rad(parent, parent_ap, child, fraction);
  if (!recording() || !parent || !child) return;
  demo_record r;
  r.type = DEMO_REC_ATTACH_RAD;
  r.attach_rad.parent = objnum_of(parent);
  r.attach_rad.parent_ap = static_cast<uint8_t>(parent_ap);
  r.attach_rad.child = objnum_of(child);
  r.attach_rad.fraction = fraction;
  emit(r);
}

namespace {
// For records that hold nothing but an object number; the type picks the meaning.
void write_objnum_record(uint8_t type, object* obj) {
  if (!recording() || !obj) return;
  demo_record r;
  r.type = type;
  r.object.objnum = objnum_of(obj);
  emit(r);
}
void write_data_record(uint8_t type, const uint8_t* data, int len) {
  // An empty block is recorded, even with a null pointer; a null pointer with a length is not.
  if (!recording() || len < 0 || (len > 0 && !data)) return;
  demo_record r;
  r.type = type;
  r.data.bytes.assign(data, data + len);
  emit(r);
}
}  // namespace

void DemoWriteUnattach(object* child) {
  if (g_test_calls.unattach) g_test_calls.unattach(child);
  write_objnum_record(DEMO_REC_UNATTACH, child);
}

void DemoWriteObjRemove(object* obj) { write_objnum_record(DEMO_REC_OBJ_REMOVE, obj); }

void DemoWriteObjWeaponFlags(int objnum) {
  if (g_test_calls.weapon_flags) g_test_calls.weapon_flags(objnum);
  // The range is tested before Objects is indexed below.
  if (!recording() || !valid_objnum(objnum)) return;
  demo_record r;
  r.type = DEMO_REC_WEAPON_FIRE_FLAGS;
  r.weapon_flags.objnum = static_cast<int16_t>(objnum);
  r.weapon_flags.flags = Objects[objnum].weapon_fire_flags;
  emit(r);
}

void DemoWriteMSafe(const uint8_t* data, int len) { write_data_record(DEMO_REC_MSAFE, data, len); }
void DemoWriteMSafePowerup(const uint8_t* data, int len) { write_data_record(DEMO_REC_MSAFE_POWERUP, data, len); }

void DemoWriteCinematics(const uint8_t* block, int len) {
  if (g_cinematics_record) g_cinematics_record(block, len);
  // Tested here as well as in write_data_record(), so that the log line appears only for a block
  // met during a recording.
  if (!recording()) return;
  LOG_INFO("Writing Cinematic data (%d bytes) to demo file.", len);
  write_data_record(DEMO_REC_CINEMATICS, block, len);
}

void DemoWritePersistentHudMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* text) {
  if (g_test_calls.persistent_message) g_test_calls.persistent_message(color, x, y, time, flags, sound, text);
  if (!recording()) return;
  demo_record r;
  r.type = DEMO_REC_PERSISTENT_HUD_MESSAGE;
  auto& f = r.persistent;
  f.color = static_cast<int32_t>(color);
  f.x = x;
  f.y = y;
  f.time = time;
  f.flags = flags;
  f.sound = sound;
  f.text = text ? text : "";
  emit(r);
}

void DemoWritePlayerBalls(int slot) {
  if (g_test_calls.player_balls) g_test_calls.player_balls(slot);
  if (!recording() || slot < 0 || slot >= MAX_PLAYERS) return;
  const player& p = Players[slot];
  demo_record r;
  r.type = DEMO_REC_PLAYER_BALLS;
  auto& f = r.balls;
  f.slot = static_cast<int16_t>(slot);
  // The clamp keeps the loop below inside the colour arrays. A count of 0 is still recorded, as
  // that is how playback learns that the balls are gone; the codec then leaves the speed out.
  f.count = static_cast<int8_t>(std::clamp(p.num_balls, 0, MAX_PLAYER_BALLS));
  f.speed = p.ball_speed;
  for (int b = 0; b < f.count; b++) {
    f.ball[b][0] = p.ball_r[b];
    f.ball[b][1] = p.ball_g[b];
    f.ball[b][2] = p.ball_b[b];
  }
  emit(r);
}

void DemoWritePlayerTypeChange(int slot, bool stopped_observing, int mode, int observed) {
  if (g_test_calls.player_type_change) g_test_calls.player_type_change(slot, stopped_observing, mode, observed);
  if (!recording() || slot < 0 || slot >= MAX_PLAYERS || !valid_objnum(Players[slot].objnum)) return;
  // Read from the object as it is now, so this has to be called after the object's type has been
  // changed.
  const uint8_t type = Objects[Players[slot].objnum].type;
  if (type != OBJ_PLAYER && type != OBJ_OBSERVER && type != OBJ_GHOSTPLAYER) return;
  demo_record r;
  r.type = DEMO_REC_PLAYER_TYPE_CHANGE;
  auto& f = r.type_change;
  f.slot = static_cast<uint8_t>(slot);
  f.obj_type = type;
  f.stopped_observing = stopped_observing ? 1 : 0;
  // All the values are filled in, but the codec stores mode for an observer only, observed only
  // when piggybacking, and stopped_observing for a player only.
  f.mode = mode;
  f.observed = observed;
  emit(r);
}

void DemoWriteObjLifeLeft(object* obj) {
  if (g_test_calls.obj_life_left) g_test_calls.obj_life_left(obj);
  if (!recording() || !obj) return;
  demo_record r;
  r.type = DEMO_REC_OBJ_LIFE_LEFT;
  r.life_left.objnum = objnum_of(obj);
  // The life value reaches the file only when this is 1.
  r.life_left.uses_life = (obj->flags & OF_USES_LIFELEFT) ? 1 : 0;
  r.life_left.life = obj->life_left;
  emit(r);
}

void DemoWrite2dSound(int sound, float volume) {
  if (!recording()) return;
  demo_record r;
  r.type = DEMO_REC_2D_SOUND;
  r.sound_2d.sound = static_cast<int16_t>(sound);
  r.sound_2d.volume = volume;
  emit(r);
}
