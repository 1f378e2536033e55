// The per-player frame after the objects have moved, invulnerability, the energy converter and the
// chase view of the local ship.
#include "player/player_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ai/ai_record.h"
#include "files/stringtable.h"
#include "objects/game_events.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "multiplayer/multi_objects.h"
#include "objects/damage.h"
#include "objects/effect_calls.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "player/player_death.h"
#include "player/player_local.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "player/weapon_battery.h"
#include "player/weapon_draw.h"
#include "savegame/demo.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "view/view_objects.h"
#include "world/room.h"
#include "world/terrain.h"

uint8_t Chase_view_on = 0;
int32_t Chase_view_camera = -1;
chase_sample Chase_ring[CHASE_RING_SIZE];
int32_t Chase_write_index = 0, Chase_read_index = 0;
float Chase_write_time = 0, Chase_read_time = 0;
float Last_converter_sound_time = 0;

namespace {

// Fixed sounds of the ship.
constexpr int SOUND_AFTERBURNER = 8;
constexpr int SOUND_AFTERBURNER_TAIL = 16;
constexpr int SOUND_ENERGY_CONVERTER = 20;
constexpr int SOUND_SHIP_IDLE = 38;
constexpr int SOUND_SHIP_THRUST = 39;
constexpr int SOUND_SHIP_THRUST_RELEASE = 40;
// String-table messages.
constexpr int TXT_INVULNERABILITY_OFF = 632;
constexpr int TXT_INVULNERABILITY_ON = 640;
constexpr int TXT_CONVERTER_LOW_ENERGY = 691;  // takes the energy floor, 100
constexpr int TXT_CONVERTER_FULL_SHIELDS = 692;
// The pilot option byte that switches the ship's engine sounds.
constexpr int OPTION_SHIP_SOUNDS = 2;
// Burning sunlight: terrain light above this sets the ship burning for a second at 2 a second.
constexpr float SUN_BURN_LIGHT = 0.7f;
// Samples between the chase camera's pose and the newest one (0.1 s).
constexpr int CHASE_LAG = 50;

// The weapon the sunlight burns with, looked up again only when the table changed under it.
int napalm_weapon() {
  static int cached = -1;
  if (cached < 0 || cached >= MAX_WEAPONS || !Weapons[cached].used || strcasecmp(Weapons[cached].name, "Napalm") != 0)
    cached = FindWeaponName("Napalm");
  return cached;
}

bool ship_sounds_on() { return Current_pilot.option_flags[OPTION_SHIP_SOUNDS] != 0; }

int play_at_ship(int sound, object* ship, float volume = 1.0f) {
  return Sound_system.Play3dSoundAtObject(sound, 2, ship, volume);
}

// Sounds a named table entry at the ship at half volume; a missing entry is skipped.
void play_named_at_ship(const char* name, object* ship) {
  const int sound = FindSoundName(name);
  if (sound >= 0 && ship) play_at_ship(sound, ship, 0.5f);
}

// Adds a table text that takes one whole number; a text that is not exactly such a format is shown
// with the number after it (table texts are data, never trusted as formats).
void add_message_with_number(int text_index, int value) {
  const char* text = GetTableString(text_index);
  const char* first = std::strchr(text, '%');
  const bool one_number = first && (first[1] == 'd' || first[1] == 'i') && !std::strchr(first + 2, '%');
  char line[HUD_MESSAGE_FORMAT_SIZE];
  if (one_number)
    std::snprintf(line, sizeof line, "%.*s%d%s", static_cast<int>(first - text), text, value, first + 2);
  else
    std::snprintf(line, sizeof line, "%s %d", text, value);
  AddHUDMessage("%s", line);
}

// Observer follow: the observer takes the followed object's place and whole movement state.
void follow_observed(player& p, object* ship) {
  const int target = p.observed_objnum;
  if (target < 0 || target >= MAX_OBJECTS || Objects[target].type == OBJ_NONE || &Objects[target] == ship) return;
  object* followed = &Objects[target];
  ObjSetPos(ship, &followed->pos, followed->room, &followed->orient);
  ship->phys = followed->phys;
}

// Sunlight on the terrain flashes the local player's screen white; strong sunlight sets the ship
// burning.
void sunlight_burn(int slot, object* ship) {
  if (!(Terrain_sky.sun_burn > 0) || !ROOMNUM_OUTSIDE(ship->room)) return;
  const int cell = CELLNUM(ship->room);
  if (cell >= TERRAIN_CELL_COUNT) return;
  const float light = GetTerrainLightFactor(&ship->pos, cell);
  if (light > 0 && slot == Player_num) {
    QueueScreenFlash(1.0f, 1.0f, 0.8f, light * 0.25f, 0);
  }
  if (light > SUN_BURN_LIGHT) {
    SetNapalmBurn(ship, nullptr, napalm_weapon());
    if (ship->effects) {
      ship->effects->burn_time = 1.0f;
      ship->effects->burn_damage = 2.0f;
    }
  }
}

void decay_flashes(int slot, player& p) {
  const float m = slot == Player_num ? 2.0f : 1.0f;
  p.bump_flash = std::max(0.0f, p.bump_flash - 2.0f * Frametime);
  p.damage_flash = std::max(0.0f, p.damage_flash - 20.0f * m * Frametime);
  p.energy_drain_flash = std::max(0.0f, p.energy_drain_flash - 18.0f * m * Frametime);
}

void continuous_weapons(int slot, player& p, object* ship) {
  if (p.flags & PLAYER_FLAGS_DEAD) return;
  if (ship->weapon_fire_flags & 0x1) {
    const int battery = p.weapon_state[0].current_slot;
    if (p.ship_index >= 0 && p.ship_index < MAX_SHIPS && battery >= 0 && battery < MAX_PLAYER_WEAPONS)
      CreateOnOffWeaponSpray(ship, &Ships[p.ship_index].static_wb[battery], battery);
  }
  if (slot != Player_num && (ship->weapon_fire_flags & 0x2)) FireOnOffWeapon(ship);
}

void stop_now(int32_t* handle) {
  if (*handle != -1 && Sound_system.IsSoundPlaying(*handle)) Sound_system.StopSoundImmediate(*handle);
}

void engine(int slot, player& p, object* ship) {
  const bool local = slot == Player_num;
  if (local && !ship_sounds_on() && p.engine_sound != -1) {
    stop_now(&p.engine_sound);
    p.engine_sound = -1;
  }
  if (p.flags & PLAYER_FLAGS_THRUSTED) {
    p.thrust_glow = std::min(1.0f, p.thrust_glow + 2.0f * Frametime);
    if (local && p.engine_sound_state == 0) {
      stop_now(&p.engine_sound);
      p.engine_sound = -1;
      if (ship_sounds_on()) p.engine_sound = play_at_ship(SOUND_SHIP_THRUST, ship);
      p.engine_sound_state = 1;
    }
    return;
  }
  p.thrust_glow = std::max(0.0f, p.thrust_glow - 2.0f * Frametime);
  if (!local) return;
  if (p.engine_sound_state == 1) {
    stop_now(&p.engine_sound);
    p.engine_sound = -1;
    if (ship_sounds_on()) play_at_ship(SOUND_SHIP_THRUST_RELEASE, ship);
  }
  if (p.engine_sound == -1 && ship_sounds_on()) p.engine_sound = play_at_ship(SOUND_SHIP_IDLE, ship);
  p.engine_sound_state = 0;
}

void afterburner(player& p, object* ship) {
  const bool burning = (p.flags & PLAYER_FLAGS_AFTERBURN_ON) && !(p.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD));
  if (burning) {
    if (p.afterburner_sound == -1) p.afterburner_sound = play_at_ship(SOUND_AFTERBURNER, ship);
    p.afterburner_glow = std::min(1.0f, p.afterburner_glow + 2.0f * Frametime);
    return;
  }
  p.afterburner_glow = std::max(0.0f, p.afterburner_glow - 2.0f * Frametime);
  if (p.afterburner_sound != -1) {
    if (Sound_system.IsRunning()) stop_now(&p.afterburner_sound);
    p.afterburner_sound = -1;
    play_at_ship(SOUND_AFTERBURNER_TAIL, ship);
  }
}

chase_sample sample_of(const object* ship) { return {ship->pos, ship->orient, ship->room}; }

vector lerp(const vector& a, const vector& b, float t) { return a + (b - a) * t; }
matrix lerp(const matrix& a, const matrix& b, float t) {
  return {lerp(a.rvec, b.rvec, t), lerp(a.uvec, b.uvec, t), lerp(a.fvec, b.fvec, t)};
}

// The chase camera object, or null (a camera the object code removed is forgotten).
object* chase_camera() {
  if (Chase_view_camera < 0 || Chase_view_camera >= MAX_OBJECTS || Objects[Chase_view_camera].type != OBJ_CAMERA) {
    Chase_view_camera = -1;
    return nullptr;
  }
  return &Objects[Chase_view_camera];
}

}  // namespace

void DoAllPlayerFrames() {
  if (DemoState == DS_PLAYING) {
    for (int slot = 0; slot < MAX_PLAYERS; slot++) {
      const object* ship = PlayerShipObject(slot);
      if (ship && ship->id == slot && ship->type != OBJ_GHOSTPLAYER) PlayerDoFrame(slot);
    }
  } else if (!NetworkGame()) {
    PlayerDoFrame(Player_num);
  } else {
    for (int slot = 0; slot < MAX_PLAYERS; slot++)
      if (NetPlayers[slot].flags & NPF_CONNECTED) PlayerDoFrame(slot);
  }
}

void PlayerDoFrame(int slot) {
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  p.last_frame_time = Game_time;
  object* ship = PlayerShipObject(slot);
  // Only the slot's own ship, observer or placeholder has a player frame; a stale number that
  // now names another object is left alone.
  if (!ship || (ship->type != OBJ_PLAYER && ship->type != OBJ_OBSERVER && ship->type != OBJ_GHOSTPLAYER)) return;

  if (ship->type == OBJ_OBSERVER) follow_observed(p, ship);
  // The chase view runs once a game frame, in the local player's own frame.
  if (slot == Player_num && (ship->type == OBJ_PLAYER || (ship->type == OBJ_OBSERVER && ship->id == Player_num)))
    UpdateChaseView();
  if (DemoState != DS_PLAYING && (p.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD))) PlayerDeathFrame(slot);

  if (p.flags & PLAYER_FLAGS_INVULNERABLE) {
    p.invulnerable_time -= Frametime;
    if (p.invulnerable_time <= 0) MakePlayerVulnerable(slot);
  }
  if (!(p.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD))) sunlight_burn(slot, ship);
  decay_flashes(slot, p);
  continuous_weapons(slot, p, ship);
  engine(slot, p, ship);
  afterburner(p, ship);
}

void MakePlayerInvulnerable(int slot, float seconds, bool with_sound) {
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  p.invulnerable_time = seconds;
  p.flags |= PLAYER_FLAGS_INVULNERABLE;
  if (!with_sound) return;
  p.flags |= PLAYER_FLAGS_INVULN_SOUND;
  play_named_at_ship("Invulnerability on", PlayerShipObject(slot));
  if (slot == Player_num) AddHUDMessage("%s", GetTableString(TXT_INVULNERABILITY_ON));
}

void MakePlayerVulnerable(int slot) {
  if (!PlayerSlotValid(slot)) return;
  player& p = Players[slot];
  p.flags &= ~PLAYER_FLAGS_INVULNERABLE;
  p.invulnerable_time = 0;
  if (!(p.flags & PLAYER_FLAGS_INVULN_SOUND)) return;
  play_named_at_ship("Invulnerability off", PlayerShipObject(slot));
  if (slot == Player_num) AddHUDMessage("%s", GetTableString(TXT_INVULNERABILITY_OFF));
}

void ConvertEnergyToShields() {
  if (!PlayerSlotValid(Player_num)) return;
  player& p = Players[Player_num];
  object* ship = PlayerShipObject(Player_num);
  if (!ship) return;
  if (p.energy - 100 <= 0) {
    add_message_with_number(TXT_CONVERTER_LOW_ENERGY, 100);
    return;
  }
  if (ship->shields >= 200) {
    AddHUDMessage("%s", GetTableString(TXT_CONVERTER_FULL_SHIELDS));
    return;
  }
  const float amount = std::min({20.0f * Frametime, p.energy - 100, (200 - ship->shields) * 2});
  p.energy -= amount;
  if (NetworkClient())
    Shield_request += Frametime;
  else
    ship->shields += amount / 2;

  if (Last_converter_sound_time > Game_time) Last_converter_sound_time = 0;
  if (Game_time - Last_converter_sound_time > 0.5f) {
    play_at_ship(SOUND_ENERGY_CONVERTER, ship, 0.5f);
    ai_noise_info noise{1, Sounds[SOUND_ENERGY_CONVERTER].max_distance / 2, 0.3f, 1.0f};
    AINotify(ship, AIN_NOISE, &noise);
    Last_converter_sound_time = Game_time;
  }
}

void UpdateChaseView() {
  object* ship = PlayerSlotValid(Player_num) ? PlayerShipObject(Player_num) : nullptr;
  if (!Chase_view_on) {
    if (object* camera = chase_camera()) {
      // The view goes back to the ship rather than to a camera about to be removed.
      if (Viewer_object == camera && ship) Viewer_object = ship;
      SetObjectDeadFlag(camera);
    }
    Chase_view_camera = -1;
    return;
  }
  if (!ship) return;
  if (!chase_camera()) {
    const int n = ObjCreate(OBJ_CAMERA, 0, ship->room, &ship->pos, &ship->orient, OBJECT_HANDLE_NONE);
    if (n < 0) {
      Chase_view_on = 0;
      return;
    }
    Chase_view_camera = n;
    Chase_write_index = CHASE_LAG;
    Chase_read_index = 0;
    Chase_write_time = Chase_read_time = 0;
    std::fill(std::begin(Chase_ring), std::end(Chase_ring), sample_of(ship));
  }
  if (Viewer_object == ship) Viewer_object = &Objects[Chase_view_camera];
  ChaseViewFrame();
}

void ChaseViewFrame() {
  object* ship = PlayerSlotValid(Player_num) ? PlayerShipObject(Player_num) : nullptr;
  object* camera = chase_camera();
  if (!ship || !camera || !std::isfinite(Frametime) || Frametime < 0) return;
  Chase_write_time += Frametime;
  Chase_read_time += Frametime;

  // Recording: the steps since the newest sample, spread evenly from it to the ship's pose now.
  const long steps = static_cast<long>(Chase_write_time / CHASE_SAMPLE_TIME);
  Chase_write_time -= static_cast<float>(steps) * CHASE_SAMPLE_TIME;
  if (steps > 0) {
    const chase_sample s0 = Chase_ring[Chase_write_index];
    const chase_sample now = sample_of(ship);
    // Only the last ring's worth of steps survives the wrap, so only those are written.
    for (long k = std::max(1L, steps - CHASE_RING_SIZE + 1); k <= steps; k++) {
      const float t = static_cast<float>(k) / static_cast<float>(steps);
      chase_sample& s = Chase_ring[(Chase_write_index + k) % CHASE_RING_SIZE];
      s.pos = k == steps ? now.pos : lerp(s0.pos, now.pos, t);
      s.orient = k == steps ? now.orient : lerp(s0.orient, now.orient, t);
      s.room = k <= steps / 2 ? s0.room : now.room;
    }
    Chase_write_index = static_cast<int32_t>((Chase_write_index + steps) % CHASE_RING_SIZE);
  }

  // Playback: the pose between the read sample and the next one.
  const long read_steps = static_cast<long>(Chase_read_time / CHASE_SAMPLE_TIME);
  Chase_read_time -= static_cast<float>(read_steps) * CHASE_SAMPLE_TIME;
  Chase_read_index = static_cast<int32_t>((Chase_read_index + read_steps) % CHASE_RING_SIZE);
  const float f = Chase_read_time / CHASE_SAMPLE_TIME;
  const chase_sample& a = Chase_ring[Chase_read_index];
  const chase_sample& b = Chase_ring[(Chase_read_index + 1) % CHASE_RING_SIZE];
  const vector pos = lerp(a.pos, b.pos, f);
  const matrix orient = lerp(a.orient, b.orient, f);
  const int room = f > 0.5f ? a.room : b.room;

  const vector wanted = pos - orient.fvec * (3 * ship->size) + orient.uvec * (0.5f * ship->size);
  fvi_request req{};
  req.p0 = &pos;
  req.p1 = &wanted;
  req.start_room = room;
  req.radius = 0.5f;
  req.this_object = static_cast<int16_t>(OBJNUM(ship));
  req.flags = FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS;
  fvi_result res{};
  res.hit_point = wanted;
  res.end_room = room;
  fvi_FindIntersection(&req, &res);
  ObjSetPos(camera, &res.hit_point, res.end_room, &orient);
}
