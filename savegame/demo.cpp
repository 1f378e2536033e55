// The demo player: the start of playback with its header, the frame step that applies one
// recorded frame's records, the end of playback, the end dialog and the choice of a file. A demo is
// a shared file and a script of game actions: every record is decoded and checked whole before it
// acts, and whatever names an object, a room, a player, a weapon, a sound or a block outside what
// the game runs ends playback as a damaged file.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "objects/attach.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "physics/collide.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/gamerand.h"
#include "multiplayer/multisafe.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "savegame/demo.h"
#include "savegame/demo_local.h"
#include "savegame/demo_records.h"
#include "savegame/save_blocks.h"
#include "savegame/save_xlate.h"
#include "scripting/script_events.h"
#include "scripting/script_state.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "ui/newui_sheet.h"
#include "ui/ui_filedialog.h"
#include "ui/ui_system.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"
#include "world/room.h"
#include "world/terrain.h"

// Plays a recorded demo back into the running game. DemoPlaybackFile resets the maps and flags and
// opens the file; DemoReadHeader then starts the level, restores the recorded state and keeps the
// remaining bytes in g_play.body. From then on each DemoFrame waits for the recorded clock,
// decodes records from g_play.at and hands them to apply until an end-frame record closes the
// step. Recorded object numbers reach live objects only through Demo_object_map, which starts as
// the identity and changes as shots and objects are created or removed. The end of the data or a
// damaged record goes through end_of_playback, which leaves a request in GameInterfaceRequest.
int16_t Demo_object_map[DEMO_OBJECT_MAP_LEN];
// Cleared when playback starts and set by the first position record that carries player flags for
// a player other than the local one.
bool Demo_has_other_players = false;
// Set by the end dialog's replay button. While it is set, the end of a demo asks for a replay and
// the dialog is not shown again.
bool Demo_loop = false;
bool Demo_restart = false;

namespace {

constexpr int TXT_ERROR = 134;
constexpr int TXT_DEMO_CHOOSE = 399;
constexpr int TXT_DEMO_CANNOT_OPEN = 407;
constexpr int TXT_DEMO_CANNOT_READ = 408;
constexpr int TXT_SLOWEST = 409;
constexpr int TXT_FASTEST = 410;
constexpr int TXT_AVERAGE = 411;
constexpr int TXT_PLAY_AGAIN = 412;
constexpr int TXT_MAIN_MENU = 142;
constexpr int TXT_DEMO_DONE = 526;
constexpr int GIR_DEMO_END = 13;
constexpr int GIR_DEMO_REPLAY = 14;
// These two are the results that the end dialog's buttons return from DoUI.
constexpr int kPlayAgain = 200;
constexpr int kLeave = 238;

// The most bytes a multisafe or cinematic record may carry: what the buffers of their readers hold.
constexpr size_t kMaxDataBytes = 1504;
constexpr int kMaxMissionName = 259;
constexpr int kFirstVersionWithHud = 3;
// Bounds on the recorded clock: a frame's time and a step of the game time. Beyond them a file
// would hold playback in its wait for ever.
constexpr float kMaxFrameTime = 10.0f;
constexpr float kMaxTimeStep = 60.0f;
// The wait sleeps until this close to the due time, then spins.
constexpr float kSpinSeconds = 0.002f;

struct playback {
  std::vector<uint8_t> body;  // the records after the header
  size_t at = 0;              // the next record
  // The clock of the coming frame, one end-frame record ahead of Game_time and Frametime. The
  // header supplies the first game time.
  float pending_game_time = 0, pending_frame_time = 0;
  // True until DemoFrame has taken the header's time as Game_time, which it does without waiting.
  bool first_frame = false;
  // Set from the command line in DemoPlaybackFile. fast_demo drops the wait between frames and
  // also makes the end dialog show the frame rates.
  bool make_movie = false, fast_demo = false;
  // The last record that was carried out, kept for the log lines about a damaged file.
  uint8_t last_opcode = 0;
  bool was_dead[MAX_PLAYERS] = {};  // the dead bit of each player's last position record
};
playback g_play;

CFILE* g_file = nullptr;  // the demo being read, until its body is in memory
// Kept outside the header reader so that DemoPlaybackFile can tell a demo that is too new from one
// that is unreadable. It stays 0 until the signature has matched.
int g_version = 0;

const char* text(int n) { return GetTableString(n); }

bool valid_objnum(int n) { return n >= 0 && n < MAX_OBJECTS; }

// The live slot of a recorded object number, or null when it names none.
object* mapped(int recorded) {
  // Both the recorded number and the map's entry are range checked, so the -1 that
  // DemoReadObjRemove leaves in the map ends here as null. A slot whose object is gone gives null
  // too.
  if (!valid_objnum(recorded)) return nullptr;
  const int live = Demo_object_map[recorded];
  if (!valid_objnum(live) || Objects[live].type == OBJ_NONE) return nullptr;
  return &Objects[live];
}

bool room_valid(int32_t room) {
  // Outside numbers are terrain cells and have their own test; they must be sorted out before the
  // number is used as an index into Room_table.
  if (ROOMNUM_OUTSIDE(room)) return TerrainRoomIsValid(room);
  return room >= 0 && room <= Highest_room_index && Room_table[room].used;
}

bool sound_valid(int sound) { return sound >= 0 && sound < MAX_SOUNDS; }

vector vec(const float* f) { return vector{f[0], f[1], f[2]}; }
matrix mat(const float* f) { return matrix{vec(f), vec(f + 3), vec(f + 6)}; }

// Record 1's length depends on the object being a player or an observer when it was recorded; its
// live slot holds the same kind.
bool is_player(int objnum, void*) {
  // DemoDecodeRecord calls this while it works out a record's length, so the map must already
  // reflect every earlier record. A number that maps to nothing answers false.
  const object* obj = mapped(objnum);
  return obj && (obj->type == OBJ_PLAYER || obj->type == OBJ_OBSERVER);
}

// ---- End of playback ----

void end_of_playback() {
  // The path is saved first because stopping playback clears DemoPath. For a loop it is put back
  // afterwards, so that the replay request finds a file to open.
  LastDemoPath = DemoPath;
  DemoAbort(false);
  if (Demo_loop) {
    GameInterfaceRequest = GIR_DEMO_REPLAY;
    DemoPath = LastDemoPath;
  } else {
    GameInterfaceRequest = GIR_DEMO_END;
  }
}

// A record whose fields the game cannot run: the file is damaged.
void damaged(int opcode, const char* why) {
  LOG_ERROR("ERROR! Damaged record in demo file!(%d) last code: %d (%s)", opcode, g_play.last_opcode, why);
  end_of_playback();
}

// ---- The readers of the records (each answers false for a record it refuses) ----

bool DemoReadObjPos(const demo_record::obj_pos_t& r) {
  // A bad room is damage even if the object is unknown, while an unknown object with a good room
  // is merely skipped. The room has to be tested before ObjSetPos puts the object in it.
  if (!room_valid(r.room)) return false;
  object* obj = mapped(r.objnum);
  // For a player or observer the object's id is the player number, so it is bounded before it
  // indexes Players and was_dead.
  if (r.has_player_flags && obj && obj->id < MAX_PLAYERS) {
    const int pnum = obj->id;
    Players[pnum].flags = static_cast<uint32_t>(r.player_flags);
    if (pnum != Player_num) Demo_has_other_players = true;
    const bool dead = (r.player_flags & PLAYER_FLAGS_DEAD) != 0;
    // Emptied at a respawn only, as play does: a message shown while alive stays its time.
    if (g_play.was_dead[pnum] && !dead) ClearPersistentHUDMessages();
    g_play.was_dead[pnum] = dead;
  }
  if (!obj) return true;
  // The record gives the pose outright, so any speed left from before is dropped and cannot carry
  // the object away from it.
  obj->phys.velocity = vector{0, 0, 0};
  obj->phys.rotvel = vector{0, 0, 0};
  const vector pos = vec(r.pos);
  const matrix orient = mat(r.orient);
  ObjSetPos(obj, &pos, r.room, &orient);
  // Children follow from here only when the moved object is not itself attached to something.
  if (!(obj->flags & OF_ATTACHED)) AttachUpdateChildren(obj);
  return true;
}

void DemoReadEndFrame(const demo_record::end_frame_t& r) {
  Game_time = g_play.pending_game_time;
  Frametime = g_play.pending_frame_time;
  g_play.pending_game_time = r.game_time;
  g_play.pending_frame_time = r.frame_time;
  g_play.last_opcode = DEMO_REC_END_FRAME;
}

bool end_frame_sound(const demo_record::end_frame_t& r) {
  // Must run before DemoReadEndFrame stores the values, as the step is measured from the pending
  // time. With 100 pending, 160 passes and 161 does not. Only a step forward is limited: an
  // earlier time gives a negative difference, and the wait then returns at once.
  return GameTimeValid(r.game_time) && std::isfinite(r.frame_time) && r.frame_time >= 0 &&
         r.frame_time <= kMaxFrameTime && r.game_time - g_play.pending_game_time <= kMaxTimeStep;
}

// Demos name weapons by checksum, and the index of the matching entry is the weapon's number in
// this game. The first match wins; -1 means that no weapon here has that checksum.
int weapon_of_checksum(uint32_t checksum) {
  if (checksum == 0) return -1;  // the value of every unused entry
  for (int i = 0; i < MULTI_MATCH_WEAPONS; i++)
    if (Weapon_match_table[i] == checksum) return i;
  return -1;
}

bool DemoReadWeaponFire(const demo_record::weapon_fire_t& r) {
  // -2 means not looked up yet. The three names are resolved together on the first shot, so
  // testing one of them is enough.
  static int omega = -2, vauss = -2, napalm = -2;
  if (omega == -2) {
    omega = FindWeaponName("Omega");
    vauss = FindWeaponName("Vauss");
    napalm = FindWeaponName("Napalm");
  }
  const int weapon = weapon_of_checksum(r.weapon_checksum);
  // A weapon this game does not know ends playback, but a shooter that maps to nothing only loses
  // its shot.
  if (weapon < 0) return false;
  object* obj = mapped(r.objnum);
  if (!obj) return true;
  if (obj->type == OBJ_PLAYER && obj->id < MAX_PLAYERS && obj->id != Player_num) {
    // Other players get no player-info record, so for these three weapons the shot itself tells
    // which primary slot is in use. The local player's slot comes from DemoReadPlayerInfo instead.
    int slot = -1;
    if (weapon == omega) slot = 9;
    if (weapon == vauss) slot = 1;
    if (weapon == napalm) slot = 7;
    if (slot >= 0) Players[obj->id].weapon_state[0].current_slot = slot;
  }
  const vector pos = vec(r.pos), dir = vec(r.dir);
  const int n = CreateAndFireWeapon(&pos, &dir, obj, weapon);
  // Failing to create the shot is not the file's fault, so playback goes on without it.
  if (n < 0) return true;
  Objects[n].type_state.weapon.weapon_gun = static_cast<uint16_t>(r.gun);
  LOG_DEBUG("Player %d Firing weapon (%d) -- using objnum %d (old num = %d)", obj->id, weapon, n, r.shot);
  // The new shot rarely has the slot it had when recorded. Without this entry, later records that
  // name the shot, such as its collisions, would reach the wrong object or none.
  if (valid_objnum(r.shot)) Demo_object_map[r.shot] = static_cast<int16_t>(n);
  const struct weapon& w = Weapons[weapon];
  // Sound 0 counts as no firing sound.
  if (w.sounds[WSI_FIRE] != 0 && Sound_system.IsRunning())
    Sound_system.Play3dSoundAtObject(w.sounds[WSI_FIRE], 2, obj, 1.0f);
  WeaponFireEffects(obj, weapon, &pos, &dir);
  return true;
}

bool DemoReadObjCreate(const demo_record::obj_create_t& r) {
  int id = r.id;
  const int type = r.obj_type;
  // Only these types may be created by a record. Players and shots, for example, are refused here:
  // shots come from their own record, which also maps them.
  if (type != OBJ_ROBOT && type != OBJ_POWERUP && type != OBJ_CAMERA && type != OBJ_CLUTTER && type != OBJ_BUILDING)
    return false;
  if (type != OBJ_CAMERA) {
    // The recorded id is an index from the recording game; the tables read with the header turn it
    // into this game's id. Cameras have no such table and must carry id 0.
    id = SaveXlate(XLATE_GENERIC, XLATE_GENERIC_SIZE, id);
    if (id < 0 || id >= MAX_OBJECT_IDS) return false;
  } else if (id != 0) {
    return false;
  }
  if (!room_valid(r.room)) return false;
  const vector pos = vec(r.pos);
  const matrix orient = mat(r.orient);
  const int n = ObjCreate(static_cast<uint8_t>(type), static_cast<uint16_t>(id), r.room, &pos,
                          r.has_orient ? &orient : nullptr, static_cast<uint32_t>(r.parent));
  // A failed creation leaves both maps as they were and playback goes on.
  if (n < 0) return true;
  Demo_object_map[r.objnum] = static_cast<int16_t>(n);
  Server_object_map[r.objnum] = static_cast<uint16_t>(n);
  Daravu_InitObjectScripts(&Objects[n], true);
  Objects[n].flags |= OF_SERVER_OBJECT;
  return true;
}

void DemoReadObjAnim(const demo_record::obj_anim_t& r) {
  object* obj = mapped(r.objnum);
  // Shots and objects not drawn as polygon models are left alone, since the update is meant for a
  // model's animation.
  if (!obj || obj->type == OBJ_WEAPON || obj->render_type != RT_POLYOBJ) return;
  anim_state_record a{};
  a.time = r.time;
  a.frame_256 = r.frame_256;
  a.start_frame = r.start_frame;
  a.end_frame = r.end_frame;
  a.anim_time = r.anim_time;
  a.anim_value = r.anim_value;
  a.next_anim_type = r.sound;
  a.flags = r.flags;
  ObjSetAnimUpdate(static_cast<int>(obj - Objects), &a);
}

void DemoReadTurret(const demo_record::obj_turret_t& r) {
  static float angles[400];
  object* obj = mapped(r.objnum);
  // Angles beyond the buffer's 400 are dropped. The turret record below holds only a pointer to
  // this buffer, and the next turret record overwrites it.
  const size_t n = std::min<size_t>(r.angles.size(), 400);
  std::copy(r.angles.begin(), r.angles.begin() + static_cast<long>(n), angles);
  if (!obj) return;
  turret_state_record t{};
  t.time = r.time;
  t.num_turrets = static_cast<uint8_t>(n);
  t.turret_angles = angles;
  ObjSetTurretUpdate(static_cast<int>(obj - Objects), &t);
}

void DemoReadKillObject(const demo_record::kill_object_t& r) {
  object* obj = mapped(r.objnum);
  if (!obj) return;
  const int t = obj->type;
  // Players and shots are not killed through this record; player deaths have a record of their
  // own.
  if (t != OBJ_ROBOT && t != OBJ_POWERUP && t != OBJ_CLUTTER && t != OBJ_BUILDING && t != OBJ_DOOR) return;
  // Seeding must come right before the kill, so that the random numbers drawn during it are those
  // of the recorded seed.
  game_srand(r.seed);
  // The killer may be null, when the recorded one maps to nothing; the object dies all the same.
  KillObject(obj, mapped(r.killer), r.damage, static_cast<uint32_t>(r.death_flags), r.delay);
}

void DemoReadPlayerDeath(const demo_record::player_death_t& r) {
  object* obj = mapped(r.objnum);
  if (!obj || obj->type != OBJ_PLAYER) return;
  InitiatePlayerDeath(obj, r.by_robot, r.info);
}

void DemoReadCollide(const demo_record::collide_t& r, bool player) {
  object* w = mapped(r.weapon);
  // Happens when the shot could not be created or is already gone. The hit is lost but playback
  // goes on.
  if (!w) {
    LOG_WARNING("%s: Unable to map weapon number for collision in demo playback!",
                player ? "DemoReadCollidePlayerWeapon" : "DemoReadCollideGenericWeapon");
    return;
  }
  object* obj = mapped(r.objnum);
  // Slots are reused, so the types are checked again before the collision code treats the objects
  // as a shot and, for the player form, a ship.
  if (!obj || w->type != OBJ_WEAPON || (player && obj->type != OBJ_PLAYER)) return;
  const vector point = vec(r.point), normal = vec(r.normal);
  if (player)
    collide_player_hit_by_weapon(obj, w, &point, &normal, r.flag != 0, nullptr);
  else
    collide_object_hit_by_weapon(obj, w, &point, &normal, r.flag != 0, nullptr);
}

void DemoReadPlayerInfo(const demo_record::player_info_t& r) {
  if (Player_num < 0 || Player_num >= MAX_PLAYERS) return;
  player& p = Players[Player_num];
  p.energy = r.energy;
  if (Player_object) Player_object->shields = r.shields;
  // Stops at the shorter of the two tables, so neither the record nor the player is read or
  // written past its end.
  for (int i = 0; i < DEMO_AMMO_SLOTS && i < MAX_PLAYER_WEAPON_SLOTS; i++) p.ammo[i] = static_cast<uint16_t>(r.ammo[i]);
  // Slots 0 to 9 are primary and 10 to 19 secondary. A number outside its range leaves the current
  // choice in place instead of ending playback.
  if (r.primary >= 0 && r.primary < 10) p.weapon_state[0].current_slot = r.primary;
  if (r.secondary >= 10 && r.secondary < 20) p.weapon_state[1].current_slot = r.secondary;
  p.weapon_flags = static_cast<uint32_t>(r.weapon_flags);
  p.afterburn_time = r.afterburn;
  // The recorded view angle applies only while looking out of the player's own ship. The bounds
  // also turn away a value that is not a number, since both comparisons fail for it.
  if (Viewer_object == Player_object && r.fov > 0 && r.fov < 180) Render_FOV = r.fov;
}

// Records 18 and 19 carry a multisafe message as its packet does; the multisafe reader performs
// it as a call from a peer, checking every field.
// The recorded packet goes through the same checked reader a peer's packet does; one it refuses
// changes nothing and playback goes on.
void DemoReadMSafe(const std::vector<uint8_t>& data, bool powerup) {
  const int len = static_cast<int>(data.size());
  const bool done = powerup ? MultiDoMSafePowerup(data.data(), len) : MultiDoMSafeFunction(data.data(), len);
  if (!done) LOG_DEBUG("Demo: multisafe %s of %d bytes refused", powerup ? "powerup" : "call", len);
}

void DemoReadCinematics(const std::vector<uint8_t>& data) {
  LOG_INFO("Reading Cinematic data from demo file.");
  Cinematic_StartFromDemo(data.data(), data.size());
}

void DemoReadObjRemove(const demo_record::objnum_t& r) {
  object* obj = mapped(r.objnum);
  if (!obj) return;
  const int live = static_cast<int>(obj - Objects);
  // The object is only marked here, not freed, so pointers to it stay valid for now. Clearing the
  // maps makes later records with this number find nothing; the live slot is taken before that, as
  // the third map is indexed by it.
  obj->flags |= OF_DEAD | OF_CLIENT_CREATED;
  Demo_object_map[r.objnum] = -1;
  Server_object_map[r.objnum] = 0xFFFF;
  Local_object_map[live] = 0xFFFF;
}

bool DemoReadPlayerBalls(const demo_record::balls_t& r) {
  // The count must be checked before the loop, which uses it to index the record's balls and the
  // colour arrays. Entries past the count stay 0.
  if (r.slot < 0 || r.slot >= MAX_PLAYERS || r.count < 0 || r.count > DEMO_MAX_BALLS) return false;
  float red[4] = {}, green[4] = {}, blue[4] = {};
  for (int b = 0; b < r.count; b++) {
    red[b] = r.ball[b][0];
    green[b] = r.ball[b][1];
    blue[b] = r.ball[b][2];
  }
  PlayerSetRotatingBalls(r.slot, r.count, r.speed, red, green, blue);
  return true;
}

void DemoReadPlayerTypeChange(const demo_record::type_change_t& r) {
  switch (r.obj_type) {
    case OBJ_PLAYER:
      // Two ways lead back to being a player: out of observing, or out of the ghost state.
      if (r.stopped_observing)
        PlayerStopObserving(r.slot);
      else
        MultiEnablePlayerObject(r.slot);
      break;
    case OBJ_GHOSTPLAYER: MultiDisablePlayerObject(r.slot); break;
    case OBJ_OBSERVER: {
      // Stays -1 unless the mode is piggyback and the observed object still maps to a live one.
      int observed = -1;
      if (r.mode == DEMO_OBSERVE_PIGGYBACK)
        if (object* obj = mapped(r.observed)) observed = static_cast<int>(obj - Objects);
      PlayerSwitchToObserver(r.slot, r.mode, observed);
      break;
    }
    default: break;
  }
}

void DemoReadObjLifeLeft(const demo_record::life_left_t& r) {
  object* obj = mapped(r.objnum);
  if (!obj) return;
  if (r.uses_life) {
    obj->flags |= OF_USES_LIFELEFT;
    obj->life_left = r.life;
  } else {
    // Without the flag the time has no meaning, so both are reset together.
    obj->flags &= ~OF_USES_LIFELEFT;
    obj->life_left = 0;
  }
}

// Applies one decoded record; false when its fields are outside what the game runs.
bool apply(const demo_record& rec) {
  // Records that name an object which no longer exists count as applied, since that happens in
  // sound files too; false is kept for values that no running game could have.
  switch (rec.type) {
    case DEMO_REC_OBJ_POS: return DemoReadObjPos(rec.obj_pos);
    case DEMO_REC_WEAPON_FIRE: return DemoReadWeaponFire(rec.weapon_fire);
    case DEMO_REC_HUD_MESSAGE:
      // A colour other than 0 wins over the blinking flag. The recorded text is passed as an
      // argument to "%s", so a percent sign in it is printed and not taken as a format.
      if (rec.hud_message.color)
        AddColoredHUDMessage(static_cast<uint32_t>(rec.hud_message.color), "%s", rec.hud_message.text.c_str());
      else if (rec.hud_message.blinking)
        AddBlinkingHUDMessage("%s", rec.hud_message.text.c_str());
      else
        AddHUDMessage("%s", rec.hud_message.text.c_str());
      return true;
    case DEMO_REC_3D_SOUND: {
      // Checked even when the object is gone or sound is off, so whether a file counts as damaged
      // does not depend on the machine playing it.
      if (!sound_valid(rec.sound_3d.sound)) return false;
      object* obj = mapped(rec.sound_3d.objnum);
      if (obj && Sound_system.IsRunning())
        Sound_system.Play3dSoundAtObject(rec.sound_3d.sound, 2, obj, rec.sound_3d.volume);
      return true;
    }
    case DEMO_REC_OBJ_CREATE: return DemoReadObjCreate(rec.obj_create);
    case DEMO_REC_OBJ_ANIM: DemoReadObjAnim(rec.obj_anim); return true;
    case DEMO_REC_OBJ_TURRET: DemoReadTurret(rec.obj_turret); return true;
    case DEMO_REC_KILL_OBJECT: DemoReadKillObject(rec.kill_object); return true;
    case DEMO_REC_PLAYER_DEATH: DemoReadPlayerDeath(rec.player_death); return true;
    case DEMO_REC_COLLIDE_PLAYER_WEAPON: DemoReadCollide(rec.collide, true); return true;
    case DEMO_REC_COLLIDE_GENERIC_WEAPON: DemoReadCollide(rec.collide, false); return true;
    case DEMO_REC_ATTACH: {
      object *parent = mapped(rec.attach.parent), *child = mapped(rec.attach.child);
      if (parent && child) AttachObject(parent, rec.attach.parent_ap, child, rec.attach.child_ap, rec.attach.aligned);
      return true;
    }
    case DEMO_REC_ATTACH_RAD: {
      object *parent = mapped(rec.attach_rad.parent), *child = mapped(rec.attach_rad.child);
      if (parent && child) AttachObject(parent, rec.attach_rad.parent_ap, child, rec.attach_rad.fraction);
      return true;
    }
    case DEMO_REC_UNATTACH:
      if (object* obj = mapped(rec.object.objnum)) UnattachFromParent(obj);
      return true;
    case DEMO_REC_WEAPON_FIRE_FLAGS:
      if (object* obj = mapped(rec.weapon_flags.objnum)) obj->weapon_fire_flags = rec.weapon_flags.flags;
      return true;
    case DEMO_REC_PLAYER_INFO: DemoReadPlayerInfo(rec.player_info); return true;
    case DEMO_REC_MSAFE:
    case DEMO_REC_MSAFE_POWERUP:
      if (rec.data.bytes.size() > kMaxDataBytes) return false;
      DemoReadMSafe(rec.data.bytes, rec.type == DEMO_REC_MSAFE_POWERUP);
      return true;
    case DEMO_REC_CINEMATICS:
      if (rec.data.bytes.size() > kMaxDataBytes) return false;
      DemoReadCinematics(rec.data.bytes);
      return true;
    case DEMO_REC_PERSISTENT_HUD_MESSAGE: {
      const auto& m = rec.persistent;
      // -1 stands for a message without a sound; any other number must name one.
      if (m.sound != -1 && !sound_valid(m.sound)) return false;
      AddPersistentHUDMessage(static_cast<uint32_t>(m.color), m.x, m.y, m.time, m.flags, m.sound, "%s", m.text.c_str());
      return true;
    }
    case DEMO_REC_OBJ_REMOVE: DemoReadObjRemove(rec.object); return true;
    case DEMO_REC_PLAYER_BALLS: return DemoReadPlayerBalls(rec.balls);
    case DEMO_REC_PLAYER_TYPE_CHANGE: DemoReadPlayerTypeChange(rec.type_change); return true;
    case DEMO_REC_OBJ_LIFE_LEFT: DemoReadObjLifeLeft(rec.life_left); return true;
    case DEMO_REC_HUD_MODE:
      // A mode recorded while a cinematic runs is dropped, not kept for later. Setting the mode
      // already in use is skipped.
      if (GetHUDMode() != rec.hud_mode.mode && !Cinematic_IsRunning()) SetHUDMode(rec.hud_mode.mode);
      return true;
    case DEMO_REC_2D_SOUND:
      if (!sound_valid(rec.sound_2d.sound)) return false;
      if (Sound_system.IsRunning()) Sound_system.Play2dSound(rec.sound_2d.sound, rec.sound_2d.volume);
      return true;
    // End-frame records do not come this way: DemoFrame handles them before calling apply.
    default: return false;
  }
}

// Waits until the recorded game time is due: sleeps to shortly before it, then spins.
void wait_for_recorded_time() {
  const float start = timer_GetSeconds();
  for (;;) {
    // Game_time stands still during the wait, and Demo_read_time counts the seconds spent here.
    // With Game_time 12.00 and 12.05 pending, 0.05 seconds are due: the first pass sleeps about 48
    // ms and the last 2 ms are spun away. A time already past returns at once.
    const float due = g_play.pending_game_time - (Game_time + Demo_read_time);
    if (due <= 0) return;
    if (due > kSpinSeconds) timer_SleepMs(static_cast<int>((due - kSpinSeconds) * 1000));
    Demo_read_time = timer_GetSeconds() - start;
  }
}

void close_file() {
  // Can be called again with no file open, which the error paths rely on.
  if (g_file) cf_Close(g_file);
  g_file = nullptr;
}

bool block_read(const char* name, int result) {
  if (result == LGS_OK) return true;
  LOG_WARNING("DemoReadHeader: the %s block cannot be read (%d)", name, result);
  return false;
}

bool read_header_steps() {
  LOG_DEBUG("DemoReadHeader: Reading demo header...");
  // Reset so that a version left by an earlier demo cannot bring up the message about a newer
  // format for this file.
  g_version = 0;
  char signature[16] = {};
  cf_ReadTerminatedString(signature, sizeof signature, g_file);
  const int version = cf_ReadInt16(g_file);
  if (strcmp(signature, "KSDM1") != 0 && strcmp(signature, "KSDEM") != 0) {
    LOG_WARNING("DemoReadHeader: Bad demo header signature!");
    return false;
  }
  // Stored only once the signature has matched; in a file that is no demo these two bytes mean
  // nothing.
  g_version = version;
  // A newer format may mean anything by the bytes that follow: nothing of it is read.
  if (g_version > DEMO_FORMAT_VERSION) {
    LOG_WARNING("DemoReadHeader: the demo's version %d is newer than this build's %d", g_version, DEMO_FORMAT_VERSION);
    return false;
  }
  char mission[kMaxMissionName + 1] = {};
  cf_ReadTerminatedString(mission, sizeof mission, g_file);
  const int level = cf_ReadInt32(g_file);
  const float game_time = cf_ReadFloat32(g_file);
  const int32_t frames = cf_ReadInt32(g_file);
  if (!GameTimeValid(game_time)) {
    LOG_WARNING("DemoReadHeader: Couldn't load the level to play back the demo!");
    return false;
  }
  // Must be set before the mission and level are loaded and cleared on every way out.
  // DemoReadHeader clears it again in case a read throws.
  Restore_in_progress = true;
  Level_restored = true;
  // A demo names its mission by a bare file name in missions/; nothing outside it is opened.
  const bool bare = mission[0] && !strpbrk(mission, "/\\:") && !strstr(mission, "..");
  if (!bare || !LoadMission(mission)) {
    LOG_WARNING("DemoReadHeader: Couldn't load the level to play back the demo!");
    Restore_in_progress = false;
    return false;
  }
  mng_LoadAddonPages();
  if (!SetCurrentLevel(level) || !LoadAndStartLevel()) {
    LOG_WARNING("DemoReadHeader: Couldn't start new level to play back the demo!");
    Restore_in_progress = false;
    return false;
  }
  Restore_in_progress = false;
  Frame_count = frames;
  // This becomes Game_time in the first DemoFrame.
  g_play.pending_game_time = game_time;
  g_play.pending_frame_time = 0;
  // Entries of an earlier load must not survive in the tables that DemoReadObjCreate translates
  // ids with.
  memset(save_xlate, 0, sizeof save_xlate);

  // The blocks follow one another in the file without an index, so they must be read in exactly
  // this order, and the first failure has to stop the reading.
  if (!block_read("translation tables", LGSXlateTables(g_file)) || !block_read("rooms", LGSRooms(g_file)) ||
      !block_read("triggers", LGSTriggers(g_file)))
    return false;
  // The fresh level may hold ships for other player numbers. They become ghosts without control,
  // movement or drawing before the recorded objects are read.
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object& obj = Objects[i];
    if (obj.type == OBJ_PLAYER && obj.id != Player_num) {
      obj.type = OBJ_GHOSTPLAYER;
      obj.control_type = 0;
      obj.movement_type = 0;
      obj.render_type = 0;
    }
  }
  if (!block_read("objects", LGSObjects(g_file, g_version))) return false;
  // After the objects block, recorded and live slots are the same, so this map starts as the
  // identity, just as Demo_object_map does.
  for (int i = 0; i < MAX_OBJECTS; i++) {
    Server_object_map[i] = static_cast<uint16_t>(i);
    Objects[i].flags |= OF_SERVER_OBJECT;
  }
  if (!block_read("player", LGSPlayers(g_file)) || !block_read("visual effects", LGSVisEffects(g_file)) ||
      !block_read("spew", LGSSpew(g_file)))
    return false;
  if (!Daravu_RestoreSystemState(g_file)) {
    LOG_ERROR("DemoReadHeader: Error restoring Daravu");
    return false;
  }
  const int local = cf_ReadInt16(g_file);
  // Each test guards the next: the player number before it indexes Players, then that player's
  // object number before it indexes Objects.
  if (local < 0 || local >= MAX_PLAYERS || !valid_objnum(Players[local].objnum) ||
      Objects[Players[local].objnum].type != OBJ_PLAYER) {
    LOG_WARNING("DemoReadHeader: the local player %d has no ship", local);
    return false;
  }
  Player_num = local;
  // Set only after the checks above, because later records such as the player info write through
  // these without looking at the type again.
  Player_object = Viewer_object = &Objects[Players[local].objnum];
  LoadHUDBitmaps();
  InitCockpit(Players[local].ship_index);
  // The mode is set to itself so that it is applied again with the cockpit just loaded.
  if (GetHUDMode() == HUD_MODE_COCKPIT || GetHUDMode() == HUD_MODE_NORMAL) SetHUDMode(GetHUDMode());
  Small_view_modes[0] = Small_view_modes[2] = 0;
  RestoreSmallViews();
  // The level was started afresh, which took the script's HUD items away; a recording made before
  // the header carried them has none to give back.
  if (g_version >= kFirstVersionWithHud && !LGSHudState(g_file)) {
    LOG_WARNING("DemoReadHeader: the HUD block cannot be read");
    return false;
  }
  return true;
}

}  // namespace

namespace {
// Empty members mean that the real code runs.
demo_control_calls g_control_calls{};
}  // namespace

const demo_control_calls& DemoControlCalls() { return g_control_calls; }

void DemoControlInstallTestCalls(const demo_control_calls* calls) {
  // Null puts the empty set back, and with it the normal behaviour.
  g_control_calls = calls ? *calls : demo_control_calls{};
}

bool DemoReadHeader() {
  try {
    // A step that fails and a read that throws end alike for the caller: false, with the restore
    // flag cleared. The file stays open for DemoPlaybackFile to close.
    if (!read_header_steps()) {
      Restore_in_progress = false;
      return false;
    }
  } catch (cfile_error*) {
    LOG_ERROR("DemoReadHeader: Someone threw an exception while reading the demo header!");
    Restore_in_progress = false;
    return false;
  }
  PageInLevelData();
  Sound_system.ResumeSounds();
  Frame_stats = frame_statistics{};
  for (int p = 0; p < MAX_PLAYERS; p++) {
    player& pl = Players[p];
    pl.movement_scalar = pl.damage_scalar = pl.armor_scalar = pl.turn_scalar = pl.weapon_recharge_scalar =
        pl.weapon_speed_scalar = 1.0f;
    // Finds the player's ship object and picks the first ship in use with the same model. A player
    // without such an object keeps the ship index it has.
    for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
      if (Objects[i].type != OBJ_PLAYER || Objects[i].id != p) continue;
      for (int s = 0; s < MAX_SHIPS; s++) {
        if (Ships[s].used && Ships[s].model_handle == Objects[i].model_num) {
          pl.ship_index = s;
          break;
        }
      }
      break;
    }
    // Starts the respawn test from the header's state: a player dead there and alive in the first
    // position record counts as respawned, one alive in both does not.
    g_play.was_dead[p] = (pl.flags & PLAYER_FLAGS_DEAD) != 0;
  }
  // The records stay in memory: a frame reads them without touching the disk.
  const int at = cf_Tell(g_file), length = cf_GetLength(g_file);
  // Everything after the current position is the body. A file that ends with its header gives an
  // empty body, and the first DemoFrame then ends playback.
  g_play.body.assign(length > at ? static_cast<size_t>(length - at) : 0, 0);
  // A read that falls short empties the body, so no half-filled buffer is played.
  if (!g_play.body.empty() && cf_ReadBytes(g_play.body.data(), static_cast<int>(g_play.body.size()), g_file) !=
                                  static_cast<int>(g_play.body.size()))
    g_play.body.clear();
  g_play.at = 0;
  close_file();
  return true;
}

bool DemoMakingMovie() { return g_play.make_movie; }

bool DemoPlaybackFile() {
  // An installed test call replaces the whole start of playback, including its message boxes.
  if (DemoControlCalls().playback) return DemoControlCalls().playback(DemoPath.string().c_str());
  Demo_has_other_players = false;
  LOG_INFO("Playing back demo file!");
  MultiBuildMatchTables();
  if (FindArg("-makemovie")) g_play.make_movie = true;
  if (FindArg("-fastdemo")) g_play.fast_demo = true;
  g_play.first_frame = true;
  g_play.last_opcode = 0;
  // Until records say otherwise, a recorded number is its own live slot, because the header
  // restores objects into their recorded places.
  for (int i = 0; i < DEMO_OBJECT_MAP_LEN; i++) Demo_object_map[i] = static_cast<int16_t>(i);
  // A running recording is stopped first, as DemoState can hold only one of the two.
  if (DemoState == DS_RECORDING) DemoToggleRecording();
  close_file();
  g_file = cf_Open(DemoPath, "rb");
  if (!g_file) {
    DoMessageBox(text(TXT_ERROR), text(TXT_DEMO_CANNOT_OPEN), MBOX_OK);
    return false;
  }
  // Set before the header is read, so that the level starts with playback already under way; a
  // failed header puts it back.
  DemoState = DS_PLAYING;
  if (DemoReadHeader()) return true;
  close_file();
  g_play.body.clear();
  DemoState = DS_NONE;
  if (g_version > DEMO_FORMAT_VERSION) {
    char why[200];
    snprintf(why, sizeof why,
             "This demo was recorded by a newer version of the game (demo format %d; this version plays "
             "formats up to %d) and cannot be played.",
             g_version, DEMO_FORMAT_VERSION);
    DoMessageBox(text(TXT_ERROR), why, MBOX_OK);
    return false;
  }
  DoMessageBox(text(TXT_ERROR), text(TXT_DEMO_CANNOT_READ), MBOX_OK);
  return false;
}

void DemoFrame() {
  if (DemoWriteTestCalls().frame) DemoWriteTestCalls().frame();
  if (DemoState != DS_PLAYING) return;
  // The first frame takes the header's clock as it is. Later frames restart the wait's counter and
  // hold until the pending time.
  if (g_play.first_frame) {
    Game_time = g_play.pending_game_time;
    g_play.pending_frame_time = 0;
    g_play.first_frame = false;
  } else {
    Demo_read_time = 0;
    // Taken before this frame's records change anything.
    if (g_play.make_movie) TakeScreenshot();
    if (!g_play.fast_demo) wait_for_recorded_time();
  }
  for (;;) {
    // Data that stops without a closing end-frame record is a normal end, not damage.
    if (g_play.at >= g_play.body.size()) {
      LOG_INFO("End of demo file!");
      end_of_playback();
      return;
    }
    const uint8_t opcode = g_play.body[g_play.at];
    // Tested before decoding, so the decoder sees only numbers in the known range.
    if (opcode < DEMO_REC_FIRST || opcode > DEMO_REC_LAST) {
      LOG_ERROR("ERROR! Unknown opcode in demo file!(%d) last code: %d", opcode, g_play.last_opcode);
      end_of_playback();
      return;
    }
    demo_record rec;
    const int n =
        DemoDecodeRecord(g_play.body.data() + g_play.at, g_play.body.size() - g_play.at, &rec, is_player, nullptr);
    // A recording cut off in the middle of a record ends quietly here; any other negative result
    // is damage.
    if (n == DEMO_DECODE_SHORT) {
      LOG_INFO("End of demo file!");
      end_of_playback();
      return;
    }
    if (n < 0) {
      damaged(opcode, "fields outside the format");
      return;
    }
    // Moved on before the record acts, since a record may end playback, which sets the position
    // back to 0.
    g_play.at += static_cast<size_t>(n);
    if (opcode == DEMO_REC_END_FRAME) {
      // The clock is checked before it is stored, or a wild time would keep the next frame
      // waiting.
      if (!end_frame_sound(rec.end_frame)) {
        damaged(opcode, "a recorded clock outside its bounds");
        return;
      }
      DemoReadEndFrame(rec.end_frame);
      return;
    }
    if (!apply(rec)) {
      damaged(opcode, "a field names nothing the game runs");
      return;
    }
    // Updated only after success, so a damage message names the last good record beside the bad
    // one.
    g_play.last_opcode = opcode;
    // A record may have ended the level (and with it playback).
    if (DemoState != DS_PLAYING) return;
  }
}

// The part of DemoAbort that belongs to playback; the recorder's own stop runs beside it.
void DemoStopPlayback(bool delete_file) {
  // Makes a second call do nothing. Otherwise it would copy the already cleared DemoPath over
  // LastDemoPath and lose the file to replay.
  if (DemoState != DS_PLAYING) return;
  close_file();
  g_play.body.clear();
  // clear alone keeps the memory reserved; this asks for it back, as a demo's body can be large.
  g_play.body.shrink_to_fit();
  g_play.at = 0;
  DemoState = DS_NONE;
  // The deletion needs DemoPath, so it comes before the path is cleared. With the error code a
  // failed removal is ignored and does not throw.
  if (delete_file) {
    std::error_code ec;
    std::filesystem::remove(DemoPath, ec);
  }
  LastDemoPath = DemoPath;
  DemoPath.clear();
  Demo_read_time = 0;
}

bool DemoChooseFile() {
  const std::filesystem::path dir = std::filesystem::path(Base_directory) / "demo";
  char path[1024];
  snprintf(path, sizeof path, "%s", dir.string().c_str());
  // Cancelling leaves DemoPath as it was.
  if (!DoPathFileDialog(false, path, sizeof path, text(TXT_DEMO_CHOOSE), {"*.dem"}, PFDF_FILEMUSTEXIST)) return false;
  DemoPath = path;
  return true;
}

void DemoEndsWithItsLevel() {
  // Covers a level that ends before its demo does. If the file ended first, playback is already
  // stopped and LastDemoPath holds the file.
  if (DemoState == DS_PLAYING) DemoAbort(false);
  // The file's end, met in the level's last frame, asked for what follows here.
  if (GameInterfaceRequest == GIR_DEMO_END || GameInterfaceRequest == GIR_DEMO_REPLAY) GameInterfaceRequest = 0;
  // While looping, only the path is put back; otherwise the dialog decides, and its replay button
  // restores the path itself.
  if (Demo_loop) {
    DemoPath = LastDemoPath;
  } else {
    ShowDemoEndDialog();
    // The dialog asks the game for the replay; the main menu below starts it from the kept path.
    if (GameInterfaceRequest == GIR_DEMO_REPLAY) GameInterfaceRequest = 0;
  }
  FunctionMode = 5;
}

void ShowDemoEndDialog() {
  if (DemoControlCalls().control) {
    DemoControlCalls().control("end dialog");
    return;
  }
  newuiTiledWindow window;
  window.Create(nullptr, 0, 0, 320, 192, 0x300041);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 0, 9);
  sheet->AddText("%s", text(TXT_DEMO_DONE));
  // The rates are shown only for a fast demo, as normal playback is held to the recorded clock.
  const bool stats = g_play.fast_demo;
  if (stats) {
    // The statistics hold seconds per frame, so the rates are their inverse: 0.05 gives 20 frames
    // a second. The average is frames over total time, 300 in 6 seconds making 50. Zero values
    // give 0 instead of a division by zero.
    const float slowest = Frame_stats.slowest > 0 ? 1.0f / Frame_stats.slowest : 0;
    const float fastest = Frame_stats.fastest > 0 ? 1.0f / Frame_stats.fastest : 0;
    const float average = Frame_stats.count > 0 && Frame_stats.sum > 0 ? Frame_stats.count / Frame_stats.sum : 0;
    const int ids[] = {TXT_SLOWEST, TXT_FASTEST, TXT_AVERAGE};
    const char* fallbacks[] = {"Slowest frame rate: %.1f", "Fastest frame rate: %.1f", "Average frame rate: %.1f"};
    const float values[] = {slowest, fastest, average};
    for (int i = 0; i < 3; i++) {
      char line[200];
      // Table texts are data: one taking anything but its one float gives way to the built-in words.
      snprintf(line, sizeof line, TableFormat(ids[i], "f", fallbacks[i]), static_cast<double>(values[i]));
      // The three lines stand at 39, 59 and 79, which is why the replay button moves from 39 to 99
      // below them.
      sheet->NewGroup(nullptr, 0, 39 + 20 * i);
      sheet->AddText("%s", line);
    }
  }
  sheet->NewGroup(nullptr, 0, stats ? 99 : 39);
  sheet->AddLongButton(text(TXT_PLAY_AGAIN), kPlayAgain, 3);
  sheet->NewGroup(nullptr, 0, 122);
  sheet->AddButton(text(TXT_MAIN_MENU), kLeave, 3);
  ui_AddWindow(&window);
  for (;;) {
    const int result = window.DoUI();
    if (result == kPlayAgain) {
      GameInterfaceRequest = GIR_DEMO_REPLAY;
      DemoPath = LastDemoPath;
      // From now on each end of the demo starts it again without this dialog.
      Demo_loop = true;
      break;
    }
    if (result == kLeave || result == UI_RESULT_ABORTED) {
      // The demo may have ended while the local player was dying or dead; that state is finished
      // here so it does not last into the menu.
      if (Player_num >= 0 && Player_num < MAX_PLAYERS &&
          (Players[Player_num].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
        EndPlayerDeath(Player_num);
      FunctionMode = 5;
      break;
    }
  }
  // The window lives on this function's stack, so it must leave the interface's list before it is
  // destroyed.
  ui_RemoveWindow(&window);
  window.Destroy();
}
