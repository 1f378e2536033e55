// A player's death and respawn: death types, the tumbling death frame under the local death
// camera, the explosion, the respawn with the ship object rebuilt, the respawn zoom, and flying or
// AI control of a player's ship.
#include "player/player_death.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "objects/game_events.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_objects.h"
#include "objects/damage.h"
#include "objects/debris.h"
#include "objects/fireball.h"
#include "objects/object_kinds.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "objects/shockwave.h"
#include "objects/vis_effect.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "platform/ddio.h"
#include "platform/controller.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/player_fire.h"
#include "player/player_frame.h"
#include "player/player_local.h"
#include "tables/ship.h"
#include "player/weapon_battery.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_api.h"
#include "scripting/script_events.h"
#include "services/game_module.h"
#include "game/game_calls.h"
#include "gamesound/hlsound.h"
#include "view/view_objects.h"
#include "world/room.h"

// Takes a player's ship from the fatal hit to its next life. InitiatePlayerDeath marks the player
// dying and StartPlayerDeath fills the slot's death record and gives the ship its tumbling
// physics; PlayerDeathFrame then runs per frame until the duration is over and PlayerShipExplode
// destroys the wreck. EndPlayerDeath resets the player and has PlayerResetShipObject rebuild the
// ship. The dying and dead bits in the player's flags say which stage is running, and the death
// record carries the camera, timers and model between the calls.
PlayerDeathInfo Player_death_info[MAX_PLAYERS];
// Seconds since the local player's death began. It is 0 when a death starts and moves on only once
// the ship has exploded.
float Death_time = 0;

namespace {

// The death physics of each type.
struct death_physics {
  // Seconds of tumbling before the wreck explodes.
  float duration;
  // Factor on the velocity in each damped frame: at 0.96 a speed of 100 becomes 96, then 92.16.
  float velocity_scale;
  uint32_t phys_flags;
  bool set_bounces;  // bounces left becomes 0
  float rot_drag, mass, drag;
  bool set_drag;
  vector spin_damping;  // the rotational velocity is divided by these per axis
};
// Indexed by the death type, so the rows must stay in the order of the DEATH_ values.
constexpr death_physics DEATH_PHYSICS[4] = {
    {2.5f, 0.96f, PF_FIXED_ROTVEL | PF_GRAVITY, true, 0.03f, 2500, 50, true, {1.1f, 1.05f, 1}},
    {3.0f, 0.96f, PF_FIXED_ROTVEL | PF_GRAVITY, true, 0.03f, 2500, 50, true, {1.15f, 1.1f, 1}},
    {4.0f, 1.0f, PF_FIXED_ROTVEL, false, 0.3f, 3000, 0.005f, true, {1.1f, 1.05f, 1}},
    {2.0f, 0.96f, PF_FIXED_ROTVEL, false, 0.3f, 3000, 50, true, {1.15f, 1, 1.05f}},
};
constexpr float DEATH_SPIN = 32768.0f;
// Damping and breakup steps run only while the frames come this close together.
constexpr float DAMPING_WINDOW = 0.1f;
// Longest gap between two death frames, in seconds, at which a piece may still break off.
constexpr float PIECE_WINDOW = 0.5f;
constexpr int MAX_BREAKUP_PIECES = 2;
// The death camera keeps between these distances from the wreck and is placed at this one.
constexpr float CAMERA_NEAR = 40, CAMERA_FAR = 150, CAMERA_DISTANCE = 80;
constexpr int CAMERA_DIRECTIONS = 18;
// Ends the camera search after this many trips round the direction table, even where no direction
// is free.
constexpr int CAMERA_MAX_LAPS = 32;
constexpr vector CAMERA_DIRECTION_TABLE[CAMERA_DIRECTIONS] = {
    {0, 1, 0},  {0, 1, -1},  {0, 0, -1}, {0, -1, -1}, {0, -1, 0}, {0, -1, 1}, {0, 0, 1},  {0, 1, 1},   {1, 0, 0},
    {1, 0, -1}, {-1, 0, -1}, {-1, 0, 0}, {-1, 0, 1},  {1, 0, 1},  {1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {-1, 1, 0},
};
// The "press a key to go on" message once the wreck has exploded.
constexpr int TXT_DEATH_CONTINUE = 165;
// Counted from the start of the death, not from the explosion: after a 2.5 s tumble the message
// comes half a second later, after a 4 s tumble almost at once.
constexpr float DEATH_MESSAGE_DELAY = 3.0f;
// The second value applies when the death is ended before the wreck has exploded by itself.
constexpr float EXPLODE_MAGNITUDE = 40, EXPLODE_MAGNITUDE_AT_END = 50;
// The game module hears of each exploding ship.
constexpr int EVT_GAMEPLAYEREXPLODED = 0x501;
// The explosion's sound ("DefaultBuildingExplode") and its priority.
constexpr int SOUND_SHIP_EXPLODE = 4;
constexpr int SHIP_EXPLODE_SOUND_PRIORITY = 2;

// Respawn: zoom time, the view's normal zoom, single-player invulnerability.
constexpr float RESPAWN_ZOOM_TIME = 0.7f;
// About the tangent of 36 degrees, half of a 72 degree view.
constexpr float NORMAL_ZOOM = 0.726f;
constexpr float RESPAWN_ZOOM_HALF_ANGLE = 85.0f;
constexpr int RESPAWN_ZOOM_EVENT_ID = 5;
constexpr float RESPAWN_INVULNERABLE_TIME = 2.0f;
// The quad-fire bit of a live battery record.
constexpr uint32_t DWBF_QUAD_FIRE = 0x10;

PlayerDeathInfo& info_of(int slot) { return Player_death_info[slot]; }

bool model_usable(int model) { return model >= 0 && model < MAX_POLY_MODELS && Poly_models[model].used; }

// Creates the battery records on first need and leaves existing ones alone, so a second call is
// harmless. The block is zeroed and then given its start values by WBClearInfo.
void ensure_batteries(object* ship) {
  if (ship->type != OBJ_PLAYER || ship->weapon_batteries) return;
  ship->weapon_batteries = static_cast<dynamic_wb_info*>(calloc(MAX_PLAYER_WEAPONS, sizeof(dynamic_wb_info)));
  WBClearInfo(ship);
}

// v in the frame of orient.
vector to_local(const vector& v, const matrix& orient) { return {v * orient.rvec, v * orient.uvec, v * orient.fvec}; }

// Runs one ray or sphere query. The result is filled beforehand as if the path were free, with the
// target as hit point and the start room as end room. The mover goes in by object number, -1 for
// none.
fvi_result cast(const vector* from, const vector* to, int room, float radius, const object* mover, uint32_t flags) {
  fvi_request req{};
  req.p0 = from;
  req.p1 = to;
  req.start_room = room;
  req.radius = radius;
  req.this_object = mover ? static_cast<int16_t>(OBJNUM(mover)) : int16_t{-1};
  req.flags = flags;
  fvi_result res{};
  res.hit_point = *to;
  res.end_room = room;
  fvi_FindIntersection(&req, &res);
  return res;
}

// The death camera becomes the viewer and the HUD shows the letterbox.
void show_death_camera(PlayerDeathInfo& info) {
  // Moves PlayerDeathFrame on from waiting for the camera to steering it.
  info.camera_pending = 0;
  SetHUDMode(HUD_MODE_LETTERBOX);
  // If the camera object is gone, the current viewer stays in place.
  if (object* camera = ObjGet(info.camera)) Viewer_object = camera;
}

// Unpacks the remaining seconds from the event data and runs the next zoom step, which queues this
// handler again until the time is used up.
void respawn_zoom_event(int, void* data) {
  float seconds;
  std::memcpy(&seconds, data, sizeof seconds);
  RespawnZoom(seconds);
}

void death_smoke_and_sparks(const PlayerDeathInfo& info, object* ship) {
  // Puffs smoke in about one frame in six, half the ship's size behind its centre.
  if (game_rand() % 6 == 0) {
    vector pos = ship->pos - ship->orient.fvec * (ship->size / 2);
    const int v = VisEffectCreate(VIS_FIREBALL, FB_BLACK_SMOKE, ship->room, &pos);
    if (v >= 0) Vis_effects[v].size = 1.0f + static_cast<float>(game_rand() % 3) / 3.0f;
  }
  if (game_rand() % 5 != 0 || !model_usable(info.model)) return;
  poly_model* pm = &Poly_models[info.model];
  if (pm->n_models <= 0 || !pm->submodel || pm->submodel[0].nverts <= 0 || !pm->submodel[0].verts) return;
  // Picks a random corner of submodel 0 and converts it to world space, so the blasts appear on
  // the hull.
  const vector& corner = pm->submodel[0].verts[game_rand() % pm->submodel[0].nverts];
  vector point;
  GetSubmodelPointInWorld(&point, pm, &ship->pos, &ship->orient, 0, &corner);
  const uint8_t id = (game_rand() & 1) ? FB_EXPLOSION_G : FB_EXPLOSION_BB;
  const int v = VisEffectCreate(VIS_FIREBALL, id, ship->room, &point);
  if (v < 0) return;
  vis_effect& fx = Vis_effects[v];
  // Adds between 0 and 2.85 to the size: the largest draw is 19, and 19 / 20 x 3 = 2.85.
  fx.size += static_cast<float>(game_rand() % 20) / 20.0f * 3.0f;
  // Half of the blasts take over the wreck's motion and fly along with it; the others do not get
  // its velocity.
  if (game_rand() & 1) {
    fx.flags |= VF_MOVING;
    fx.velocity = ship->phys.velocity;
    fx.mass = ship->phys.mass;
    fx.drag = ship->phys.drag;
  }
}

}  // namespace

void InitiatePlayerDeath(object* ship, uint8_t fate_flags, int death_type) {
  if (!ship || ship->type != OBJ_PLAYER) return;
  const int slot = ship->id;
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  // A ship that is already dying or dead ignores further fatal hits, so they neither restart the
  // sequence nor count a second death.
  if (p.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) return;
  p.flags |= PLAYER_FLAGS_DYING;
  ReleaseWeaponFire(ship, 0);
  ReleaseWeaponFire(ship, 1);
  // The damage handed on is how far the shields fell below zero: shields of -30 give 30.
  StartPlayerDeath(slot, -ship->shields, fate_flags, death_type);
}

// Draws a death type from the damage beyond zero shields. A weak hit (up to 40) on a moving ship
// over the terrain gives breakup or spinning at even odds, and damage above 100 gives the instant
// type. The rest falls in one case of four and spins in the other three. A forced death skips the
// first two rules, so damage of 150 then falls or spins.
int ChoosePlayerDeathType(int slot, float damage, bool forced) {
  const object* ship = PlayerSlotValid(slot) ? PlayerShipObject(slot) : nullptr;
  const bool moving = ship && vm_Length(&ship->phys.velocity) != 0;
  int type;
  if (damage <= 40 && moving && !forced && ROOMNUM_OUTSIDE(ship->room))
    type = (game_rand() & 2) ? DEATH_BREAKUP : DEATH_SPINNING;
  else if (damage > 100 && !forced)
    type = DEATH_INSTANT;
  else
    type = (game_rand() & 3) == 3 ? DEATH_FALLING : DEATH_SPINNING;
  // Breaking up needs a usable dying model, since the pieces come from it.
  if (type == DEATH_BREAKUP && !(ship && model_usable(ship->dying_model_num))) type = DEATH_FALLING;
  return type;
}

// Fills the slot's death record and turns the ship into a tumbling wreck. It does not set the
// dying bit, without which PlayerDeathFrame skips the tumble; InitiatePlayerDeath sets it before
// calling here.
void StartPlayerDeath(int slot, float damage, uint8_t fate_flags, int death_type) {
  if (!PlayerSlotValid(slot)) return;
  object* ship = PlayerShipObject(slot);
  if (!ship) return;
  player& p = Players[slot];
  PlayerDeathInfo& info = info_of(slot);

  const int k = p.killer_objnum;
  // The stored number may be -1 or name an emptied object slot; both count as no killer.
  const object* killer = k >= 0 && k < MAX_OBJECTS && Objects[k].type != OBJ_NONE ? &Objects[k] : nullptr;
  if (ship->id < MAX_PLAYERS) {
    Players[ship->id].level_deaths++;
    Players[ship->id].deaths++;
  }

  if (slot == Player_num) {
    // The camera starts at the ship's own place. The view moves to it later, when camera_pending
    // is handled.
    const int cam = ObjCreate(OBJ_CAMERA, 0, ship->room, &ship->pos, &ship->orient, OBJECT_HANDLE_NONE);
    if (cam < 0) {
      LOG_FATAL("Failed to create death cam.");
      info.camera = OBJECT_HANDLE_NONE;
    } else {
      info.camera = Objects[cam].handle;
    }
    // The viewer is kept as a handle, so EndPlayerDeath can look it up again after the object
    // table has changed.
    info.saved_viewer = Viewer_object ? Viewer_object->handle : OBJECT_HANDLE_NONE;
    // During a cinematic the mode it has put aside is stored, not the one now showing, because
    // EndPlayerDeath sets this mode again.
    info.saved_hud_mode = Cinematic_IsRunning() ? Cinematic_SavedHUDMode() : GetHUDMode();
    info.camera_pending = 1;
  } else {
    info.camera = OBJECT_HANDLE_NONE;
  }

  info.saved_control_type = ship->control_type;
  info.saved_phys_flags = ship->phys.phys_flags;
  info.saved_drag = ship->phys.drag;
  info.saved_rot_thrust = ship->phys.rot_thrust;
  info.saved_model = ship->model_num;
  info.pieces = 0;
  // Without a killer the hit is taken to have pushed the ship straight backwards.
  vector from_killer = -ship->orient.fvec;
  if (killer) {
    from_killer = ship->pos - killer->pos;
    vm_Normalize(&from_killer);
  }
  // Kept in the ship's own axes, so the direction turns with the tumbling wreck.
  info.impact_dir = to_local(from_killer, ship->orient);

  // A type outside the table is chosen like -1.
  if (death_type < DEATH_INSTANT || death_type > DEATH_SPINNING)
    death_type = ChoosePlayerDeathType(slot, damage, fate_flags != 0);
  info.death_type = static_cast<int16_t>(death_type);

  // The model is swapped before info.model is stored, so smoke, breakup and explosion work on the
  // dying model and not on the flying one.
  if (model_usable(ship->dying_model_num)) {
    ship->model_num = ship->dying_model_num;
    PageInPolymodel(ship->model_num, OBJ_PLAYER, nullptr);
  }
  info.model = ship->model_num;
  // Sets each of the 32 bits, so the wreck begins with its pieces attached.
  ship->subobj_flags = -1;
  ship->control_type = CT_NONE;
  ensure_batteries(ship);

  const death_physics& dp = DEATH_PHYSICS[death_type];
  phys_state& ph = ship->phys;
  ph.phys_flags = dp.phys_flags;
  if (dp.set_bounces) ph.bounces_left = 0;
  ph.rot_drag = dp.rot_drag;
  ph.mass = dp.mass;
  ph.drag = dp.drag;
  ph.rotvel = {DEATH_SPIN, DEATH_SPIN, DEATH_SPIN};
  info.duration = dp.duration;
  info.velocity_scale = dp.velocity_scale;

  Death_time = 0;
  // The frame timers start at the present time, so the first death frame is measured from here and
  // not from an earlier death.
  info.start_time = info.last_damping_time = info.last_piece_time = Game_time;
  info.elapsed = 0;
}

// Advances one slot's death by a frame. A dead local player just gets the clock and the message; a
// dying one gets damping, camera, breakup and finally the explosion. Remote ships tumble the same
// way without camera steps.
void PlayerDeathFrame(int slot) {
  if (!PlayerSlotValid(slot)) return;
  object* ship = PlayerShipObject(slot);
  if (!ship) return;
  player& p = Players[slot];
  PlayerDeathInfo& info = info_of(slot);
  const bool local = slot == Player_num;
  // Without a death camera the local death still runs, only the camera steps are skipped.
  object* camera = local ? ObjGet(info.camera) : nullptr;

  info.elapsed = Game_time - info.start_time;
  if (local && (p.flags & PLAYER_FLAGS_DEAD)) {
    Death_time = info.elapsed;
    if (Death_time > DEATH_MESSAGE_DELAY)
      AddPersistentHUDMessage(HUD_MESSAGE_GREEN, -1, Game_window_y + Game_window_h - 20, 10000.0f, 0, 0, "%s",
                              GetTableString(TXT_DEATH_CONTINUE));
  }
  if (!(p.flags & PLAYER_FLAGS_DYING)) return;

  const int type = info.death_type >= DEATH_INSTANT && info.death_type <= DEATH_SPINNING ? info.death_type : 0;
  // The difference is the time since the previous death frame; one that took 0.1 s or longer gets
  // no damping.
  if (Game_time - info.last_damping_time < DAMPING_WINDOW) {
    const vector& d = DEATH_PHYSICS[type].spin_damping;
    ship->phys.rotvel = {ship->phys.rotvel.x / d.x, ship->phys.rotvel.y / d.y, ship->phys.rotvel.z / d.z};
    ship->phys.velocity *= info.velocity_scale;
  }
  // Renewed in every death frame, so one long frame does not end the damping for the whole death.
  info.last_damping_time = Game_time;

  if (camera) {
    if (info.camera_pending) {
      // Waits until game time has moved past the start of the death before the view changes.
      if (info.elapsed > 0) show_death_camera(info);
    } else {
      const float distance = vm_Distance(&camera->pos, &ship->pos);
      vector offset;
      // Between 40 and 150 units the camera holds its place and just turns; outside that range it
      // is placed anew at 80.
      if (distance < CAMERA_NEAR || distance > CAMERA_FAR) PlaceDeathCamera(slot, &offset, CAMERA_DISTANCE);
      // A wall between camera and wreck also calls for a new place.
      const fvi_result res = cast(&camera->pos, &ship->pos, camera->room, 0.5f, camera, 0);
      if (res.hit_kind[0] == HK_FACE) PlaceDeathCamera(slot, &offset, CAMERA_DISTANCE);
      vector to_ship = ship->pos - camera->pos;
      // A camera exactly on the ship would give a zero forward vector, from which no orientation
      // can be built.
      if (vm_DistanceApprox(&camera->pos, &ship->pos) == 0) to_ship.x += 1;
      matrix m;
      vm_MatrixFromForward(&m, &to_ship);
      ObjSetOrient(camera, &m);
    }
  }

  // A duration set to 0 by CutPlayerDeathShort passes this test on the next frame.
  if (info.elapsed >= info.duration) {
    PlayerShipExplode(ship, EXPLODE_MAGNITUDE);
    // Swapping the bits makes later frames return early, so the wreck explodes once.
    p.flags = (p.flags & ~PLAYER_FLAGS_DYING) | PLAYER_FLAGS_DEAD;
  } else if (Game_time - info.last_piece_time < PIECE_WINDOW && info.death_type == DEATH_BREAKUP) {
    // Each qualifying frame has seven chances in eight, until two attempts are used up. An attempt
    // counts even if no piece came off.
    if ((game_rand() & 7) != 0 && info.pieces < MAX_BREAKUP_PIECES) {
      BreakOffRandomPiece(ship, 20.0f + static_cast<float>(game_rand() % 10));
      info.pieces++;
    }
  }
  info.last_piece_time = Game_time;

  death_smoke_and_sparks(info, ship);
}

// Walks the direction table from a random entry, looking for a place from which the wreck can be
// seen. It returns the distance in use at the end, which may be shorter than asked, and writes the
// last direction tried, scaled to its reach, to out. Without a ship or camera it returns at once
// and leaves out unwritten.
float PlaceDeathCamera(int slot, vector* out, float distance) {
  if (!PlayerSlotValid(slot)) return distance;
  object* ship = PlayerShipObject(slot);
  object* camera = ObjGet(info_of(slot).camera);
  if (!ship || !camera) return distance;

  const int start = game_rand() % CAMERA_DIRECTIONS;
  float stretch = 1.0f;
  int laps = 0;
  vector last{};
  for (int entry = start;; entry = (entry + 1) % CAMERA_DIRECTIONS) {
    vector dir = CAMERA_DIRECTION_TABLE[entry];
    // Shifts x and y by -0.2 to 0.2, so repeated deaths do not view the wreck from exactly the
    // same angles.
    dir.x += static_cast<float>(game_rand() % 5 - 2) * 0.1f;
    dir.y += static_cast<float>(game_rand() % 5 - 2) * 0.1f;
    vm_Normalize(&dir);
    const vector far_point = ship->pos + dir * (distance * stretch);
    const vector near_point = ship->pos + dir * distance;
    last = dir * (distance * stretch);
    // True on the last entry of a lap. The next lap then looks closer in, with a slightly longer
    // probe: after one lap 80 becomes 64 and the probe reaches 64 x 1.05 = 67.2.
    if ((entry + 1) % CAMERA_DIRECTIONS == start) {
      distance /= 1.25f;
      laps++;
      stretch *= 1.05f;
    }
    // The rays run outward from the ship, so a hit tells where the free space around the wreck
    // ends.
    const fvi_result far_ray = cast(&ship->pos, &far_point, ship->room, 0.5f, ship, 0);
    if (far_ray.hit_kind[0] == HK_NONE || laps >= CAMERA_MAX_LAPS) {
      // A free far ray is followed by a thicker one to the real camera place, which leaves some
      // room around the camera.
      const fvi_result near_ray = cast(&ship->pos, &near_point, ship->room, 0.75f, ship, 0);
      const bool clear = near_ray.hit_kind[0] == HK_NONE;
      // A blocked near ray still moves the camera, to the point of the hit, but the search goes on
      // for a free place until the lap limit.
      ObjSetPos(camera, clear ? &near_point : &near_ray.hit_point, near_ray.end_room);
      if (clear || laps >= CAMERA_MAX_LAPS) break;
    } else if (vm_DistanceApprox(&far_ray.hit_point, &ship->pos) < distance || laps >= CAMERA_MAX_LAPS) {
      break;
    }
  }
  if (out) *out = last;
  return distance;
}

void CutPlayerDeathShort(int slot) {
  if (!PlayerSlotValid(slot)) return;
  PlayerDeathInfo& info = info_of(slot);
  // The explosion is left to the next PlayerDeathFrame, so this can be called in the middle of a
  // frame's breakup step.
  info.duration = 0;
  if (info.camera_pending) show_death_camera(info);
}

// Ends the death in a fixed order: view restored, wreck exploded if need be, sounds stopped,
// player record reset, ship object rebuilt. The reset wipes the flags, so the dead bit must be
// read before it and the invulnerability given after it.
void EndPlayerDeath(int slot) {
  if (!PlayerSlotValid(slot)) return;
  PlayerDeathInfo& info = info_of(slot);
  const bool local = slot == Player_num;
  if (local) {
    if (object* camera = ObjGet(info.camera)) {
      ObjDelete(OBJNUM(camera));
      Viewer_object = ObjGet(info.saved_viewer);
    }
    info.camera = OBJECT_HANDLE_NONE;
    SetHUDMode(info.saved_hud_mode);
    ClearPersistentHUDMessages();
  }
  object* ship = PlayerShipObject(slot);
  // A player who respawns while the ship still tumbles gets the explosion now, and with it the
  // spilled inventory, which the reset below would otherwise empty first.
  if (ship && !(Players[slot].flags & PLAYER_FLAGS_DEAD)) PlayerShipExplode(ship, EXPLODE_MAGNITUDE_AT_END);
  // Has to precede ResetPlayerShip, which sets both handles to -1 and would leave the sounds with
  // nobody able to stop them.
  PlayerStopSounds(slot);
  if (!NetworkGame()) ClearTransientObjects();
  ResetPlayerShip(slot, INVRESET_DEATH);
  PlayerResetShipObject(slot);
  if (local) {
    RespawnZoom(RESPAWN_ZOOM_TIME);
    if (!NetworkGame()) {
      Players[slot].flags |= PLAYER_FLAGS_INVULNERABLE;
      Players[slot].invulnerable_time = RESPAWN_INVULNERABLE_TIME;
    }
  }
  ship = PlayerShipObject(slot);
  // A network client sends no event.
  if (ship && !NetworkClient()) {
    // The event's first word is the handle of the player's ship.
    ScriptEventInfo event{};
    const uint32_t handle = ship->handle;
    std::memcpy(event.raw, &handle, sizeof handle);
    Daravu_SendLevelEvent(SEV_PLAYER_RESPAWNED, &event);
  }
}

// Performs one step of the zoom and queues the next with the time that is left. When less than one
// frame remains, it sets the normal zoom and queues nothing, which ends the chain.
void RespawnZoom(float seconds_left) {
  const float left = seconds_left - Frametime;
  // Written as a negation so that a NaN also ends the zoom.
  if (!(left >= 0)) {
    Render_zoom = NORMAL_ZOOM;
    return;
  }
  const float v = Render_FOV;
  // Slides the half angle from 85 degrees to half the view angle. With a 72 degree view, 0.7 s
  // left gives 85, 0.35 s gives 0.5 x (85 - 36) + 36 = 60.5, and close to 0 it nears 36.
  const float angle = (seconds_left / RESPAWN_ZOOM_TIME) * (RESPAWN_ZOOM_HALF_ANGLE - v / 2) + v / 2;
  Render_zoom = std::tan(angle * 3.14f / 180.0f);
  CreateNewEvent(PLAYER_EVENT, RESPAWN_ZOOM_EVENT_ID, 0, &left, sizeof left, respawn_zoom_event);
}

// Rebuilds the object from the ship table and undoes what the death changed: control, physics,
// model, attached pieces and drawing. A slot whose ship kind is not in use leaves the object
// untouched.
void PlayerResetShipObject(int slot) {
  if (!PlayerSlotValid(slot)) return;
  object* ship = PlayerShipObject(slot);
  if (!ship) return;
  player& p = Players[slot];
  if (p.ship_index < 0 || p.ship_index >= MAX_SHIPS || !Ships[p.ship_index].used) return;
  const auto& sp = Ships[p.ship_index];
  const bool local = slot == Player_num;

  p.energy = 100;
  ship->shields = 100;
  PlayerSetFlyingControl(slot);
  if (ship->effects) {
    // Values of 0 and below mean no burning sound.
    if (ship->effects->burn_sound > 0 && Sound_system.IsSoundPlaying(ship->effects->burn_sound))
      Sound_system.StopSoundImmediate(ship->effects->burn_sound);
    ship->effects->burn_sound = 0;
    ship->effects->flags = EF_TRACK_ROOM_CHANGE;
  }

  if (NetworkGame() && !(Netgame.flags & NGF_RESPAWN_WAYPOINT))
    ObjSetPos(ship, &p.start_pos, p.start_room, &p.start_orient);
  else
    MovePlayerToWaypoint(ship);

  ObjSetPolyModel(ship, sp.model_handle, sp.dying_model_handle);
  // The flags are built from nothing and assigned whole, so bits left over from the previous life
  // disappear.
  uint32_t flags = OF_POLYGON_OBJECT | OF_DESTROYABLE;
  if (DemoState == DS_PLAYING) flags |= OF_SERVER_OBJECT;
  if (NetworkServer()) flags |= OF_DIE_WITH_MP_REMOVE;
  if (NetworkClient()) flags |= OF_SERVER_OBJECT;
  ship->flags = flags;
  ship->render_type = RT_POLYOBJ;
  ship->lighting_type = LT_GOURAUD;
  // The explosion cleared this mask; setting each bit puts the pieces back on the ship.
  ship->subobj_flags = -1;
  ship->texture_override = -1;
  ship->anim_flags = 0;
  // Reads the model set by ObjSetPolyModel above, so it must come after it; the table's size is
  // the fallback.
  ship->size = model_usable(ship->model_num) ? Poly_models[ship->model_num].rad : sp.size;

  if (NetworkGame()) {
    MultiEnablePlayerObject(slot);
    // Must follow PlayerSetFlyingControl, which overwrites the physics flags from the ship table.
    if (Netgame.flags & NGF_SERVER_FIRES) ship->phys.phys_flags &= ~PF_WIGGLE;
  }
  if (local) {
    Player_object = ship;
    Viewer_object = ship;
  }
  if (ship->weapon_batteries)
    for (int b = 0; b < MAX_PLAYER_WEAPONS; b++) ship->weapon_batteries[b].flags &= ~DWBF_QUAD_FIRE;
  // Relies on ResetPlayerShip having run already, since that call resets the inventory.
  if (!NetworkGame() && DemoState != DS_PLAYING) PlayerGiveGuidebotItem(slot);
  UpdateReticleGunMasks();
}

// Loads the ship kind's physics, stops the ship and gives flight control to the local player
// alone. Other players' ships get no control type and have their physics flags replaced by the
// fixed-velocity one.
void PlayerSetFlyingControl(int slot) {
  if (!PlayerSlotValid(slot)) return;
  object* ship = PlayerShipObject(slot);
  if (!ship) return;
  const player& p = Players[slot];
  if (p.ship_index >= 0 && p.ship_index < MAX_SHIPS && Ships[p.ship_index].used) {
    const physics_info& src = Ships[p.ship_index].phys_info;
    // Copies raw bytes up to stuck_portal, so the two types must agree in layout over that
    // stretch. The flags are then assigned by name.
    std::memcpy(&ship->phys, &src, offsetof(phys_state, stuck_portal));
    ship->phys.phys_flags = src.flags;
  }
  phys_state& ph = ship->phys;
  // Comes after the copy, which would otherwise bring the table's values back into these vectors.
  ph.velocity = ph.thrust = ph.rotvel = ph.rot_thrust = vector{};
  ph.turn_roll = 0;
  if (slot == Player_num) {
    ship->control_type = CT_FLYING;
  } else {
    ship->control_type = CT_NONE;
    ph.phys_flags = PF_FIXED_VELOCITY;
  }
  ensure_batteries(ship);
  ship->movement_type = MT_PHYSICS;
}

// Hands a player's ship to the AI with the given top speed. PlayerSetFlyingControl takes it back
// and restores the physics flags and drag changed here.
void PlayerSetAIControl(int slot, float speed) {
  if (!PlayerSlotValid(slot)) return;
  object* ship = PlayerShipObject(slot);
  if (!ship) return;
  phys_state& ph = ship->phys;
  ph.phys_flags &= ~(PF_LEVELING | PF_USES_THRUST);
  ph.drag = 0.1f;
  ph.velocity = ph.thrust = ph.rotvel = ph.rot_thrust = vector{};
  ObjSetControlType(ship, CT_AI);
  // Read after the control type is set, and a ship without a record ends the set-up here.
  ai_record* ai = ship->ai;
  if (!ai) return;
  // Fields not assigned below stay zero, so a field whose idle value is something else, such as
  // the -1 of anim_sound, needs its own line.
  std::memset(ai, 0, sizeof *ai);
  ai->ai_class = 0;
  ai->ai_type = 5;
  GoalClearAllSlots(ship);
  ai->flags = 0x1880040;
  ai->max_velocity = speed;
  ai->max_delta_velocity = 40;
  ai->max_turn_rate = 14000;
  ai->awareness = 60;
  ai->movement_class = 1;
  ai->script_byte = 255;
  ai->anim_sound = -1;
  ai->target_handle = OBJECT_HANDLE_NONE;
  ai->last_seen_by_player_time = -1;
  // These times start at the present; left at zero they would look long past.
  ai->next_melee_time = ai->next_flinch_time = ai->next_vis_check_time = ai->last_see_target_time =
      ai->target_hold_time = Game_time;
  ai->notify_flags |= 0x1e30ea2;
  ai->last_target_pos = vector{};
  ai->speed_fraction_1 = ai->speed_fraction_3 = 1;
  ai->circle_distance = 10;
  ai->dodge_chance = 0;
}

// Destroys the wreck: pieces, effects, blast damage, spilled inventory and silence. It is reached
// when the tumble ends and when a respawn cuts it short. The game module is told first, while the
// ship is still whole.
void PlayerShipExplode(object* ship, float magnitude) {
  if (!ship) return;
  const int slot = ship->id;
  const bool is_player = PlayerSlotValid(slot);
  DLLInfo.subject_handle = static_cast<int32_t>(ship->handle);
  DLLInfo.other_handle = static_cast<int32_t>(ship->handle);
  CallGameDLL(EVT_GAMEPLAYEREXPLODED, &DLLInfo);

  if (is_player) {
    const int model = info_of(slot).model;
    if (model_usable(model) && Poly_models[model].n_models > 1) {
      // The mask of attached pieces has 32 bits, so submodels beyond that cannot be tested.
      const int pieces = Poly_models[model].n_models < 32 ? Poly_models[model].n_models : 32;
      // Starts at 1 because submodel 0 is the hull. The mask is read afresh on each pass, since
      // BreakOffPiece also takes off children, which must not be thrown twice. A magnitude of 40
      // throws with a force of 34.
      for (int k = 1; k < pieces; ++k)
        if (static_cast<uint32_t>(ship->subobj_flags) & (1u << k)) BreakOffPiece(ship, k, magnitude * 0.85f);
    }
  }
  vector pos = ship->pos;
  CreateBlastRing(&pos, 1.5f, ship->size * 3.0f, ship->room, 0);
  // Cleared after the loop above, which needs the mask to find the pieces still attached.
  ship->subobj_flags = 0;
  if (Sound_system.IsRunning()) {
    sound_placement place{&ship->pos, &ship->orient, nullptr, ship->room};
    Sound_system.Play3dSound(SOUND_SHIP_EXPLODE, SHIP_EXPLODE_SOUND_PRIORITY, &place, 1.0f);
  }
  CreateRandomSparks(80, &pos, ship->room, FB_HOT_SPARK, static_cast<float>(2 + game_rand() % 3));
  const int v = VisEffectCreate(VIS_FIREBALL, FB_EXPLOSION_E, ship->room, &pos);
  // Scales the fireball by 3 at magnitude 40 and by 3.75 at 50.
  if (v >= 0) Vis_effects[v].size *= magnitude / 40.0f * 3.0f;

  // The blast grows with the ship: a size of 5 gives an impact size of 15, damage of 45 and force
  // of 30. The values have to be in place before DoConcussiveForce is called.
  ship->impact_size = 3.0f * ship->size;
  ship->impact_time = 0;
  ship->impact_player_damage = ship->impact_generic_damage = 9.0f * ship->size;
  ship->impact_force = 6.0f * ship->size;
  DoConcussiveForce(ship, ship->handle, 1.0f);

  // The wreck has gone to pieces: nothing of the ship is drawn until its respawn.
  ship->render_type = RT_NONE;
  // Tells EndPlayerDeath that the explosion has happened, so it does not set off a second one.
  if (is_player) Players[slot].flags |= PLAYER_FLAGS_DEAD;
  PlayerSpewInventory(ship, true, false);
  if (NetworkGame() && is_player) MultiDisablePlayerObject(slot);
  if (ship->effects) ship->effects->flags = 0;
  if (is_player) PlayerStopSounds(slot);
  if (is_player && slot == Player_num) {
    // Drops input queued during the tumble, so that it is not read as input after the explosion.
    ddio_FlushKeyboard();
    if (Controller) Controller->flush();
  }
}

// Throws a submodel and, before it, the children still attached to it, each with the same force.
// Numbers outside 0 to 31 have no bit in the mask and are refused.
void BreakOffPiece(object* ship, int submodel, float force) {
  if (!ship || submodel < 0 || submodel >= 32) return;
  const poly_model* pm = model_usable(ship->model_num) ? &Poly_models[ship->model_num] : nullptr;
  // The piece leaves the mask before its children go: a child that has flown off already is not
  // thrown a second time, and a model whose tree loops back cannot send the walk round for ever.
  ship->subobj_flags = static_cast<int32_t>(static_cast<uint32_t>(ship->subobj_flags) & ~(1u << submodel));
  if (pm && submodel < pm->n_models && pm->submodel) {
    const poly_submodel& sm = pm->submodel[submodel];
    for (int c = 0; c < sm.num_children && c < MAX_MODEL_CHILDREN; ++c) {
      const int child = sm.children[c];
      if (child < 32 && (static_cast<uint32_t>(ship->subobj_flags) & (1u << child))) BreakOffPiece(ship, child, force);
    }
  }
  const float r1 = static_cast<float>(game_rand());
  const float r2 = static_cast<float>(game_rand());
  const float r3 = static_cast<float>(game_rand());
  // Sideways the direction is spread evenly around zero. For a ship moved by physics the vertical
  // part runs from about -10922 to 21844, so about two throws in three go up; for other ships it
  // does not go below zero.
  vector dir{16383.0f - r1, ship->movement_type == MT_PHYSICS ? 21844.666f - r2 : r2 / 2.0f, 16383.0f - r3};
  const float len = vm_LengthApprox(&dir);
  // Leaves a zero vector alone instead of dividing by zero.
  if (len > 0) dir /= len;
  if (object* debris = CreateSubobjectDebrisDirected(ship, submodel, &dir, force, DF_DEBRIS_SMOKES)) {
    vector at = debris->pos;
    if (pm && submodel < pm->n_models && pm->submodel) at += pm->submodel[submodel].offset;
    const int v = VisEffectCreate(VIS_FIREBALL, FB_EXPLOSION_CC, debris->room, &at);
    if (v >= 0) {
      // A force of 34 scales the blast by 34 / 40 x 2.5 = 2.125.
      Vis_effects[v].size *= force / 40.0f * 2.5f;
      // Both life values are doubled together, which keeps their ratio and so the effect's
      // progress.
      Vis_effects[v].life_left *= 2.0f;
      Vis_effects[v].life_time *= 2.0f;
    }
    // Recoil: the ship is pushed away from the piece, with strength 500 for a force of 20.
    const vector push = dir * (-force * 25.0f);
    phys_apply_force(ship, &push, -1);
  }
}

// Throws one of the pieces still attached, picked at random. A model with a single submodel has
// nothing to lose and tumbles on; a missing model or a wreck with no pieces left has its death cut
// short.
void BreakOffRandomPiece(object* ship, float force) {
  if (!ship || !PlayerSlotValid(ship->id)) return;
  const int slot = ship->id;
  const int model = info_of(slot).model;
  const int count = model_usable(model) ? Poly_models[model].n_models : 0;
  if (count == 1) return;
  if (count <= 0) {
    CutPlayerDeathShort(slot);
    return;
  }
  const int last = count < 32 ? count : 32;
  const uint32_t mask = static_cast<uint32_t>(ship->subobj_flags);
  int attached = 0;
  for (int k = 1; k < last; ++k)
    if (mask & (1u << k)) attached++;
  // Turns the draw into a position among the attached pieces: with 3 attached, a draw of 16383
  // gives 49149 / 32767 + 1 = 2. The top draw, 32767, gives 4, which matches no piece.
  const int wanted = attached * game_rand() / 32767 + 1;
  for (int k = 1, seen = 0; k < last; ++k) {
    // The counter moves only for attached pieces, because the second test is not evaluated when
    // the bit is clear.
    if (!(mask & (1u << k)) || ++seen != wanted) continue;
    BreakOffPiece(ship, k, force);
    return;
  }
  // Every piece is gone already (or the draw hit its top value): the wreck explodes now.
  CutPlayerDeathShort(slot);
}
