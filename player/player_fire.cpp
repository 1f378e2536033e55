// The local player's fire control; see player_fire.h.
#include "player/player_fire.h"

#include <algorithm>
#include <cmath>

#include "files/stringtable.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/damage.h"
#include "objects/viewer_shake.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/player_local.h"
#include "tables/ship.h"
#include "player/weapon_battery.h"
#include "player/weapon_select.h"
#include "savegame/demo.h"
#include "gamesound/hlsound.h"
#include "view/view_objects.h"

// Turns the held time of a trigger into shots, charge effects and the zoomed view.
// FireWeaponFromPlayer sorts each call into a missile release, a firing attempt or a trigger
// release. An attempt fires ordinary weapons at once, but for charge and zoom weapons it only adds
// to the slot kind's firing_time, and the shot leaves on release. That firing_time drives the
// burst's start sound, the charge strength and the zoom stage, so the releasing call has to come
// before ReleaseWeaponFire, which zeroes it. Ammunition and energy are taken here right after the
// shot or the request to the server.
float Zoom_timer = 0;
// Game time of the last charge damage that was played with a hit sound, not of the last damage
// itself.
float Last_charge_damage_time = 0;

namespace {

constexpr int TXT_NO_ENERGY = 243;
constexpr int TXT_NO_PRIMARY_AMMO = 244;
constexpr int TXT_NO_SECONDARY_AMMO = 245;
constexpr int TXT_NO_FLARE_ENERGY = 246;
constexpr uint32_t NF_CLIENT_FIRE_REQUESTS = 0x2000;  // a permissible-model game: the server fires
constexpr uint32_t PF_GUIDED = 0x100000;              // the missile is steered by its player
constexpr int GUN_COUNTERMEASURE = 5;
constexpr float HELD_TIME_OF_A_TAP = 0.01f;
constexpr float ENERGY_USE_PERIOD = 0.05f;  // a continuous weapon's energy use is per 1/20 s
constexpr float ZOOM_START = 0.5f, ZOOM_FULL = 1.0f;
constexpr float ZOOM_TURN_SCALE = 0.3f;
constexpr float ZOOM_LINGER = 0.25f;
constexpr float ZOOM_RANGE = 5000.0f;
constexpr float ZOOM_RAY_RADIUS = 0.0001f;
constexpr float CHARGE_FULL_TIME = 3.0f;
constexpr float CHARGE_SHAKE_START = 0.1f;
constexpr float CHARGE_SHAKE = 175.0f;
constexpr float CHARGE_DAMAGE_PER_STEP = 0.125f;
constexpr float CHARGE_HIT_SOUND_WAIT = 0.5f;
constexpr int DAMAGE_TYPE_CHARGE = 1;

// True on the server as well as on clients of such a game, unlike asks_server_to_fire.
bool permissible_game() { return NetworkGame() && (Netgame.flags & NF_CLIENT_FIRE_REQUESTS); }
// A client of a permissible-model game asks its server to fire.
bool asks_server_to_fire() { return NetworkClient() && (Netgame.flags & NF_CLIENT_FIRE_REQUESTS); }

player* local_player() { return Player_num >= 0 && Player_num < MAX_PLAYERS ? &Players[Player_num] : nullptr; }

// The player whose ship this is, or null.
player* player_of_ship(const object* ship) {
  if (!ship || ship->type != OBJ_PLAYER || ship->id >= MAX_PLAYERS) return nullptr;
  return &Players[ship->id];
}

const ship* ship_kind(const player& p) {
  return p.ship_index >= 0 && p.ship_index < MAX_SHIPS ? &Ships[p.ship_index] : nullptr;
}

object* local_ship() {
  player* p = local_player();
  if (!p || p->objnum < 0 || p->objnum >= MAX_OBJECTS) return nullptr;
  return &Objects[p->objnum];
}

void set_fire_flags(object* ship, uint8_t flags) {
  // Unchanged flags return early, so a recorded demo gets an entry only when something changes.
  if (ship->weapon_fire_flags == flags) return;
  ship->weapon_fire_flags = flags;
  if (DemoState == DS_RECORDING) DemoWriteObjWeaponFlags(OBJNUM(ship));
}

void stop_sound(player_weapon_state* state) {
  // A handle of -1 means no sound. The handle is cleared even when the sound has already ended, so
  // a stale one is not stopped later.
  if (state->fire_sound != -1 && Sound_system.IsSoundPlaying(state->fire_sound))
    Sound_system.StopSoundLooping(state->fire_sound);
  state->fire_sound = -1;
}

// Fires a slot's battery, or asks the server to in a permissible-model game.
void fire_slot(object* ship, const static_wb_info& battery, int slot, float damage_scale) {
  // The request carries the current mask, so the mask may advance only after it is sent. The
  // advance also stamps the fire time, as no battery is fired locally on this path.
  if (asks_server_to_fire()) {
    MultiSendRequestFireWeapon(slot, ship->weapon_batteries[slot].cur_firing_mask, damage_scale);
    PlayerAdvanceFireMask(slot);
  } else {
    WBFireBattery(ship, &battery, 0, slot, damage_scale);
  }
}

// Energy and ammunition of one firing (a continuous weapon's energy over this frame), and the shot.
void charge_player(player& p, int slot, const static_wb_info& battery, float quad, bool per_frame) {
  float energy = quad * battery.energy_usage;
  // Scales the use to the frame's length: with a usage of 1, a quad factor of 2 and a frame of
  // 0.025 s, the cost is 2 * 0.5 = 1.
  if (per_frame) energy *= Frametime / ENERGY_USE_PERIOD;
  p.energy = std::fmax(p.energy - energy, 0.0f);
  const float ammo = quad * battery.ammo_usage;
  // Emptying the slot here keeps the subtraction below from going negative in an unsigned count.
  // The cast there drops fractions: 10 rounds less 0.5 leaves 9.
  if (ammo > p.ammo[slot])
    p.ammo[slot] = 0;
  else if (ammo > 0)
    p.ammo[slot] = static_cast<uint16_t>(p.ammo[slot] - ammo);
  p.level_shots++;
}

bool is_zoom_target(const object& o) {
  // A building counts as a target only when it has AI.
  return o.type == OBJ_ROBOT || o.type == OBJ_PLAYER || (o.type == OBJ_BUILDING && o.ai);
}

// The zoom's ray straight ahead of the local ship: its length and whether it ends on a target.
void zoom_ray(player& p) {
  object* ship = local_ship();
  if (!ship) return;
  const vector end = ship->pos + ship->orient.fvec * ZOOM_RANGE;
  fvi_request req{};
  req.p0 = &ship->pos;
  req.p1 = &end;
  req.start_room = ship->room;
  req.radius = ZOOM_RAY_RADIUS;
  req.this_object = static_cast<int16_t>(OBJNUM(ship));
  req.flags = FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS | FVIQ_SKIP_TRANSIENTS;
  fvi_result res{};
  // Starts at full range, so the distance is still meaningful if the search leaves it untouched.
  res.hit_distance = ZOOM_RANGE;
  const int kind = fvi_FindIntersection(&req, &res);
  p.zoom_distance = res.hit_distance;
  const int hit = res.hit_object[0];
  // Only ever sets the flag; UpdateZoomWeapon clears it before each ray.
  if (kind == HK_OBJECT && hit >= 0 && hit < MAX_OBJECTS && is_zoom_target(Objects[hit]))
    p.flags |= PLAYER_FLAGS_ZOOM_TARGET;
}

// Steps 3.1 to 3.11 of a firing attempt.
void fire_attempt(object* obj, player& p, int kind, int slot, const ship& s, float held) {
  const static_wb_info& battery = s.static_wb[slot];
  dynamic_wb_info& dyn = obj->weapon_batteries[slot];
  player_weapon_state& state = p.weapon_state[kind];
  const float quad = (dyn.flags & DWBF_QUAD) ? 2.0f : 1.0f;
  // Any energy above zero is enough for a shot, even below its cost, because charge_player stops
  // at zero.
  if (quad * battery.energy_usage != 0 && p.energy <= 0) {
    AddHUDMessage("%s", GetTableString(TXT_NO_ENERGY));
    if (kind == 0) StopWeaponFire(obj, &state, &battery);
    AutoSelectWeapon(kind, -1);
    return;
  }
  const float ammo_use = quad * battery.ammo_usage;
  // A primary fires on a partial load, a secondary needs the full amount. With a use of 2 and 1
  // round left, the primary fires and drops to 0, while the secondary is refused and another
  // weapon is selected.
  if (ammo_use != 0 && (p.ammo[slot] == 0 || (kind == 1 && p.ammo[slot] < ammo_use))) {
    AddHUDMessage("%s", GetTableString(kind == 0 ? TXT_NO_PRIMARY_AMMO : TXT_NO_SECONDARY_AMMO));
    if (kind == 0) StopWeaponFire(obj, &state, &battery);
    AutoSelectWeapon(kind, -1);
    return;
  }
  // Returning here also skips the additions to firing_time below, so time spent waiting for the
  // battery does not build a charge or a zoom.
  if (!WBIsBatteryReady(obj, &battery, slot)) return;
  // A firing_time of zero marks the first step of a burst. It grows below, so the sound starts
  // once per burst.
  if (state.firing_time == 0 && s.firing_sound[slot] != -1)
    state.fire_sound = Sound_system.Play2dSound(s.firing_sound[slot], 0.5f);
  if (battery.flags & WBF_SPRAY) set_fire_flags(obj, obj->weapon_fire_flags | WFF_SPRAY);
  const uint8_t weapon_flags = s.battery_flags[slot];
  // Zoom and charge effects see the time held before this call, since the new time is added
  // further down.
  if (weapon_flags & SHIP_WEAPON_ZOOM) UpdateZoomWeapon(&state, false);
  if (weapon_flags & SHIP_WEAPON_CHARGE) DoChargeWeaponEffects(obj, kind);
  const bool continuous = battery.flags & WBF_ON_OFF;
  // The flag test keeps a continuing burst from having its firing mask reset on every call.
  if (continuous && !(obj->weapon_fire_flags & WFF_ON_OFF)) StartOnOffFire(obj, slot);
  // These weapons only gather time while held; release() fires them and takes their energy and
  // ammunition.
  if (weapon_flags & (SHIP_WEAPON_CHARGE | SHIP_WEAPON_ZOOM)) {
    state.firing_time += held;
    return;
  }
  fire_slot(obj, battery, slot, 1.0f);
  charge_player(p, slot, battery, quad, continuous);
  state.firing_time += held;
  if (DemoState == DS_RECORDING) DemoWriteObjWeaponFlags(OBJNUM(obj));
}

// The release of a held trigger: charge and zoom weapons fire now; the release sound plays.
void release(object* obj, player& p, int kind, int slot, const ship& s) {
  const static_wb_info& battery = s.static_wb[slot];
  player_weapon_state& state = p.weapon_state[kind];
  const uint8_t weapon_flags = s.battery_flags[slot];
  // Runs before the early return below, so the view still goes back to normal and the zoom's
  // linger still counts down when nothing was held.
  if (weapon_flags & SHIP_WEAPON_ZOOM) UpdateZoomWeapon(&state, false);
  // No time gathered means no burst to end: no shot and no release sound.
  if (state.firing_time == 0) return;
  if ((weapon_flags & (SHIP_WEAPON_CHARGE | SHIP_WEAPON_ZOOM)) && WBIsBatteryReady(obj, &battery, slot)) {
    // The charge scales the damage by one plus the seconds held: 0.5 s gives 1.5, 3 s gives 4.
    const float factor = (weapon_flags & SHIP_WEAPON_CHARGE) ? state.firing_time + 1.0f : 1.0f;
    fire_slot(obj, battery, slot, factor);
    const float quad = (obj->weapon_batteries[slot].flags & DWBF_QUAD) ? 2.0f : 1.0f;
    charge_player(p, slot, battery, quad, false);
    // A zoom shot shakes the view in proportion to the ship's mass; a charge shot adds none here.
    if (!(weapon_flags & SHIP_WEAPON_CHARGE)) AddToShakeMagnitude(2 * s.phys_info.mass);
  }
  if (!permissible_game() && s.shot_sound[slot] != -1) Sound_system.Play2dSound(s.shot_sound[slot], 0.5f);
  if (kind == 0) StopWeaponFire(obj, &state, &battery);
}

}  // namespace

void FireWeaponFromPlayer(object* obj, int kind, int down_count, float down_time) {
  player* pp = player_of_ship(obj);
  if (!pp || (kind != 0 && kind != 1) || !obj->weapon_batteries) return;
  player& p = *pp;
  const ship* s = ship_kind(p);
  const int slot = p.weapon_state[kind].current_slot;
  // A current slot of the other kind (a damaged saved game) fires nothing.
  if (!s || slot < kind * 10 || slot >= kind * 10 + 10) return;
  const int pnum = obj->id;
  dynamic_wb_info& dyn = obj->weapon_batteries[slot];
  // A non-finite time would otherwise spread into firing_time and everything computed from it. As
  // zero it counts as a tap or a release, depending on down_count.
  if (!std::isfinite(down_time)) down_time = 0;
  if (down_count > 0) {
    // Gives a press shorter than a frame a non-zero time, because release() ignores a burst whose
    // firing_time is zero.
    if (down_time == 0) down_time = HELD_TIME_OF_A_TAP;
    // While a guided or timeout missile is out, a new secondary press acts on it instead of
    // launching another. The guided one goes first if both exist.
    if (kind == 1 && (p.guided_missile || p.timeout_missile) && WBIsBatteryReady(obj, &s->static_wb[slot], slot)) {
      if (p.guided_missile) {
        ReleaseGuidedMissile(pnum);
      } else {
        if (NetworkGame()) MultiSendReleaseTimeoutMissile();
        DetonatePlayerTimeoutMissile(pnum);
      }
      // Stamps the battery as if it had fired, so its readiness test counts the wait from this
      // press.
      dyn.last_fire_time = Game_time;
      return;
    }
  } else if (down_time == 0) {
    release(obj, p, kind, slot, *s);
    return;
  }
  fire_attempt(obj, p, kind, slot, *s, down_time);
}

void ReleaseWeaponFire(object* obj, int kind) {
  player* pp = player_of_ship(obj);
  if (!pp || (kind != 0 && kind != 1)) return;
  player& p = *pp;
  player_weapon_state& state = p.weapon_state[kind];
  // Must come before the flags are zeroed below, as it acts only while the on/off flag is still
  // set.
  StopOnOffFire(obj);
  state.firing_time = 0;
  set_fire_flags(obj, 0);
  const ship* s = ship_kind(p);
  const int slot = state.current_slot;
  // The view and zoom timer are globals of the local player, so another player's ship must not
  // touch them.
  if (obj->id == Player_num && s && slot >= 0 && slot < FLARE_SLOT && (s->battery_flags[slot] & SHIP_WEAPON_ZOOM)) {
    // With firing_time already zero this takes the unzoomed branch and restores view and turn
    // rate. Passing true skips the linger timer, which would widen nothing and set the zoomed view
    // again.
    UpdateZoomWeapon(&state, true);
    Zoom_timer = 0;
    p.flags &= ~PLAYER_FLAGS_ZOOMED;
  }
  stop_sound(&state);
}

void StopWeaponFire(object* obj, player_weapon_state* state, const static_wb_info* battery) {
  if (!obj) return;
  // Other flags survive; the spray flag goes only when the given battery is a spray weapon. State
  // and battery may each be null.
  uint8_t flags = obj->weapon_fire_flags & ~WFF_ON_OFF;
  if (battery && (battery->flags & WBF_SPRAY)) flags &= ~WFF_SPRAY;
  obj->weapon_fire_flags = flags;
  if (state) {
    stop_sound(state);
    state->firing_time = 0;
  }
  if (DemoState == DS_RECORDING) DemoWriteObjWeaponFlags(OBJNUM(obj));
}

void PlayerAdvanceFireMask(int slot) {
  player* p = local_player();
  object* obj = local_ship();
  if (!p || !obj || !obj->weapon_batteries || slot < 0 || slot >= MAX_PLAYER_WEAPONS) return;
  const ship* s = ship_kind(*p);
  if (!s) return;
  dynamic_wb_info& dyn = obj->weapon_batteries[slot];
  p->last_fire_time = Game_time;
  // Steps to the battery's next mask and wraps: with 4 masks, 3 is followed by 0.
  dyn.cur_firing_mask = static_cast<uint8_t>((dyn.cur_firing_mask + 1) % WBMaskCount(s->static_wb[slot]));
  dyn.last_fire_time = Game_time;
}

void FireFlareFromPlayer(object* obj) {
  player* pp = player_of_ship(obj);
  if (!pp || !obj->weapon_batteries) return;
  player& p = *pp;
  const ship* s = ship_kind(p);
  if (!s) return;
  const static_wb_info& battery = s->static_wb[FLARE_SLOT];
  // Unlike an ordinary shot, a flare needs its full energy cost in hand.
  if (battery.energy_usage > p.energy) {
    AddHUDMessage("%s", GetTableString(TXT_NO_FLARE_ENERGY));
    return;
  }
  if (obj->id != Player_num || !WBIsBatteryReady(obj, &battery, FLARE_SLOT)) return;
  fire_slot(obj, battery, FLARE_SLOT, 1.0f);
  p.energy = std::fmax(p.energy - battery.energy_usage, 0.0f);
}

void FireCountermeasure(object* obj, int weapon) {
  if (!obj) return;
  // In a network game nothing is launched here; only a request goes out.
  if (NetworkGame())
    MultiSendRequestCountermeasure(static_cast<int16_t>(OBJNUM(obj)), weapon);
  else
    FireWeaponFromObject(obj, weapon, GUN_COUNTERMEASURE, false, false);
}

void ReleaseGuidedMissile(int slot) {
  if (slot < 0 || slot >= MAX_PLAYERS || !Players[slot].guided_missile) return;
  player& p = Players[slot];
  // Only the local player's own release is announced; a call for another slot changes local state
  // alone.
  if (NetworkGame() && slot == Player_num) MultiSendMissileRelease(slot, true);
  // The missile flies on unsteered. Clearing the pointer afterwards makes a second call return at
  // the guard.
  p.guided_missile->phys.phys_flags &= ~PF_GUIDED;
  p.guided_missile = nullptr;
}

void DetonatePlayerTimeoutMissile(int slot) {
  if (slot < 0 || slot >= MAX_PLAYERS || !Players[slot].timeout_missile) return;
  player& p = Players[slot];
  if (NetworkGame() && slot == Player_num) MultiSendMissileRelease(slot, false);
  object* missile = p.timeout_missile;
  // Cleared before the detonation, so a nested call for this slot finds no missile and cannot
  // detonate it twice.
  p.timeout_missile = nullptr;
  DetonateWeapon(missile);
  SetObjectDeadFlag(missile);
}

void StartOnOffFire(object* obj, int slot) {
  if (!obj || slot < 0 || slot >= MAX_PLAYER_WEAPONS) return;
  obj->weapon_fire_flags |= WFF_ON_OFF;
  // A continuous burst starts from the first firing mask.
  if (obj->weapon_batteries) obj->weapon_batteries[slot].cur_firing_mask = 0;
  if (DemoState == DS_RECORDING) DemoWriteObjWeaponFlags(OBJNUM(obj));
}

void StopOnOffFire(object* obj) {
  if (!obj || !(obj->weapon_fire_flags & WFF_ON_OFF)) return;
  obj->weapon_fire_flags &= ~WFF_ON_OFF;
  if (DemoState == DS_RECORDING) DemoWriteObjWeaponFlags(OBJNUM(obj));
}

void DoChargeWeaponEffects(object* obj, int kind) {
  player* pp = player_of_ship(obj);
  if (!pp || (kind != 0 && kind != 1)) return;
  // Fraction of a full charge, not yet capped: 3 s gives 1, and up to 0.3 s has no effect.
  float c = pp->weapon_state[kind].firing_time / CHARGE_FULL_TIME;
  if (c <= CHARGE_SHAKE_START) return;
  // Maps 0.1 to 1 onto 0 to 1, so the shaking starts from nothing. At 1.65 s, c is 0.55 and g is
  // 0.5.
  const float g = (std::fmin(c, 1.0f) - CHARGE_SHAKE_START) / (1.0f - CHARGE_SHAKE_START);
  const int a = game_rand() % 5 - 2;
  const int b = game_rand() % 5 - 2;
  const float push = g * Frametime * CHARGE_SHAKE;
  obj->phys.velocity += obj->orient.rvec * (static_cast<float>(a) * push);
  obj->phys.velocity += obj->orient.uvec * (static_cast<float>(b) * push);
  // Holding beyond a full charge hurts the ship. The damage reuses the vertical shake's draw, so a
  // draw of 0 does none and one of 2 in either direction does 0.25.
  if (c > 1) {
    const float damage = static_cast<float>(std::abs(b)) * CHARGE_DAMAGE_PER_STEP;
    // A client's own damage is applied by its server, which hears of it with the ship's state.
    if (NetworkClient()) {
      Damage_request += damage;
      Damage_request_type = DAMAGE_TYPE_CHARGE;
    } else {
      // Limits the sound to one per half second; the damage itself is applied regardless.
      const bool sound = Game_time - Last_charge_damage_time >= CHARGE_HIT_SOUND_WAIT;
      if (sound) Last_charge_damage_time = Game_time;
      ApplyDamageToPlayer(obj, obj, DAMAGE_TYPE_CHARGE, damage, 0, 255, sound);
    }
    // Caps the tint at a strength of 0.25, however long the trigger is held.
    c = 1;
  }
  // The charge tints the screen magenta, deeper as it builds.
  QueueScreenFlash(1.0f, 0.0f, 1.0f, c * 0.25f, 1);
}

void UpdateZoomTimer() {
  player* p = local_player();
  if (!p || Zoom_timer <= 0) return;
  // Keeps the view zoomed through the linger, overriding the normal view UpdateZoomWeapon has just
  // set.
  Render_FOV = ZOOM_FOV_ZOOMED;
  Zoom_timer -= Frametime;
  if (Zoom_timer < 0) {
    Zoom_timer = 0;
    Render_FOV = ZOOM_FOV_NORMAL;
    p->flags &= ~PLAYER_FLAGS_ZOOMED;
  }
}

void UpdateZoomWeapon(player_weapon_state* state, bool released) {
  player* p = local_player();
  if (!p || !state) return;
  const float t = state->firing_time;
  // Covers the first half second of holding and the idle state. The normal view has to be set
  // before the timer runs, as the timer may put the zoomed one back.
  if (t < ZOOM_START) {
    Render_FOV = ZOOM_FOV_NORMAL;
    p->turn_scalar = 1.0f;
    if (!released) UpdateZoomTimer();
    return;
  }
  p->turn_scalar = ZOOM_TURN_SCALE;
  if (t <= ZOOM_FULL) {
    // Blends the view linearly over the next half second: at 0.75 s held, x is 0.5, halfway
    // between the two angles.
    const float x = (t - ZOOM_START) * 2;
    Render_FOV = (1 - x) * ZOOM_FOV_NORMAL + x * ZOOM_FOV_ZOOMED;
    return;
  }
  // The target flag is dropped before each ray, so it lasts only while the ray still ends on a
  // target.
  p->flags &= ~PLAYER_FLAGS_ZOOM_TARGET;
  p->flags |= PLAYER_FLAGS_ZOOMED;
  Render_FOV = ZOOM_FOV_ZOOMED;
  // Refilled on each call at full zoom, so the linger starts to run down only once the holding
  // ends.
  Zoom_timer = ZOOM_LINGER;
  zoom_ray(*p);
}
