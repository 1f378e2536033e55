// Rain, snow and lightning. Each frame makes short-lived visual effects around a viewer on the
// terrain (screen drops only for a player's ship), rolls lightning for the sky's flash and plays
// thunder where the player can hear the outside. Every random choice is one draw of the game
// random generator, in a fixed order that demos and clients replay.
#include "objects/weather.h"

#include <algorithm>
#include <cstdint>

#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "platform/gamerand.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/terrain_detail.h"

namespace {

constexpr int SOUND_RAINDROP = 24;
constexpr int SOUND_LIGHTNING = 25;
constexpr float WEATHER_VOLUME = 0.5f;
constexpr int MAX_SNOWFLAKES = 250;
constexpr float GRID_EXTENT = TERRAIN_SIZE * TERRAIN_CELL_SIZE;
constexpr uint16_t STREAK_COLOUR = 0x673F;

// A terrain cell has bit 31 set; -1 is an object linked nowhere.
bool on_terrain(const object* obj) { return obj->room < 0 && obj->room != -1; }

bool on_grid(const vector& p) { return p.x >= 0 && p.x < GRID_EXTENT && p.z >= 0 && p.z < GRID_EXTENT; }

// The player hears the weather on the terrain or in a room that opens to the outside.
bool audible() {
  const object* ship = Player_object;
  if (!ship) return false;
  if (on_terrain(ship)) return true;
  const int r = ship->room;
  if (r < 0 || r >= MAX_ROOMS || !Room_table[r].used) return false;  // -1: linked nowhere
  const room& rm = Room_table[r];
  for (int p = 0; p < rm.num_portals; p++) {
    const int other = rm.portals[p].connect_room;
    if (other == -1) return true;
    if (other >= 0 && other < MAX_ROOMS && Room_table[other].used && (Room_table[other].flags & RF_EXTERNAL))
      return true;
  }
  return false;
}

void play_flat(int sound) { Sound_system.Play2dSound(sound, WEATHER_VOLUME); }

// A sound looked up by name once; -1 when the table lacks it.
int named_sound(int* cache, const char* name) {
  if (*cache == -2) *cache = FindSoundName(name);
  return *cache;
}

// The three draws that place a streak, puddle or flake: forward, side and up offsets in a frame.
vector offset_point(const object* v, const matrix& frame, float forward_span, float side_span, bool snow) {
  const int a = game_rand();
  const int b = game_rand();
  const int c = game_rand();
  const float forward = static_cast<float>(a % 1000) / 1000.0f * forward_span;
  const float side = static_cast<float>(b % 1000 - 500) / 500.0f * side_span;
  const float up = snow ? static_cast<float>(c % 80) : static_cast<float>(c % 1000 - 500) / 500.0f * 200.0f;
  return v->pos + frame.rvec * side + frame.uvec * up + frame.fvec * forward;
}

// How many frames, on average, pass between two drops on the screen.
int rain_divisor(const object* v) {
  // A density from a saved game is not trusted to lie in 0..1.
  const float base = (1.0f - Weather.rain_density) * 50.0f + 1.0f;
  int k = base > 20.0f ? static_cast<int>(std::min(base, 1000.0f)) : 20;
  const vector& vel = v->phys.velocity;
  const float length = vm_LengthApprox(&vel);
  float d = 0;
  if (length > 0) d = (vel / length) * v->orient.fvec;
  const float adjusted = static_cast<float>(k) - d * (length / 100.0f + 1.0f) * 10.0f;
  if (!(adjusted > 2.0f))
    k = 2;
  else if (adjusted >= 80.0f)
    k = 80;
  else
    k = static_cast<int>(adjusted);
  if (v->orient.uvec.y < 0) k = 8000;
  return k;
}

void DoRainFrame() {
  const object* v = Viewer_object;
  if (!v) return;
  const int k = rain_divisor(v);
  if (v->type == OBJ_PLAYER && on_terrain(v) && game_rand() % k == 0) {
    const int r2 = game_rand();
    const int r3 = game_rand();
    vector pos{static_cast<float>(r2 % 1000 - 500) / 250.0f, static_cast<float>(r3 % 1000 - 500) / 350.0f, 3.0f};
    const int n = VisEffectCreate(VIS_FIREBALL, FB_RAINDROP, v->room, &pos);
    if (n >= 0) {
      vis_effect& e = Vis_effects[n];
      e.life_left = e.life_time = static_cast<float>(game_rand() % 500) / 1000.0f + 0.4f;
      e.size = static_cast<float>(game_rand() % 500) / 3000.0f + 0.01f;
      if (e.size > 0.05f) play_flat(SOUND_RAINDROP);
      e.flags |= VF_LINE;
    }
  }
  if (!on_terrain(v)) return;
  const int count = game_rand() % 15 + 20;
  euler_angles a;
  vm_AnglesFromMatrix(&a, &v->orient);
  matrix heading;
  vm_MatrixFromAngles(&heading, 0, a.h, 0);
  for (int i = 0; i < count; i++) {
    const vector p = offset_point(v, heading, 700.0f, 300.0f, false);
    vector at = p;
    const int n = VisEffectCreate(VIS_FIREBALL, FB_LINE_SPARK, v->room, &at);
    if (n < 0) continue;
    vis_effect& e = Vis_effects[n];
    e.flags |= VF_LINE;
    e.end_pos = p + vector{0, 20.0f, 0};
    e.life_left = e.life_time = 0.001f;
    e.lighting_color = STREAK_COLOUR;
    e.pos = p - v->phys.velocity * 0.5f;
  }
  for (int i = 0; i < count / 2; i++) {
    vector p = offset_point(v, heading, 700.0f, 300.0f, false);
    if (!on_grid(p)) continue;
    vector normal{0, 1, 0};
    p.y = GetTerrainHeightAtPos(&p, &normal);
    const int n = VisEffectCreate(VIS_FIREBALL, FB_PUDDLE, v->room, &p);
    if (n < 0) continue;
    vis_effect& e = Vis_effects[n];
    e.end_pos = normal;
    e.flags |= VF_PLANAR;
    game_rand();  // drawn and not used: later draws keep their place in the order
    e.life_left = e.life_time = 0.2f;
  }
}

void DoSnowFrame() {
  const object* v = Viewer_object;
  if (!v || !on_terrain(v)) {
    Weather.snow_count = 0;
    return;
  }
  int64_t count = game_rand() % 15 + 20;
  if (static_cast<int64_t>(Weather.snow_count) + count > MAX_SNOWFLAKES) {
    count = MAX_SNOWFLAKES - static_cast<int64_t>(Weather.snow_count);
    if (count < 1) {
      Weather.snow_count = 0;
      return;
    }
  }
  for (int64_t i = 0; i < count; i++) {
    vector p = offset_point(v, v->orient, 300.0f, 200.0f, true);
    if (!on_grid(p)) continue;
    const int n = VisEffectCreate(VIS_FIREBALL, FB_WHITE_BALL, v->room, &p);
    if (n < 0) continue;
    vis_effect& e = Vis_effects[n];
    e.life_left = e.life_time = static_cast<float>(game_rand() % 100) / 100.0f + 1.5f;
    e.lighting_color = static_cast<uint16_t>(0x6720 | (((game_rand() % 50) + 200) >> 3));
    e.flags |= VF_USES_LIFELEFT | VF_LINE;
    e.size = static_cast<float>(game_rand() % 1000) / 1000.0f + 0.5f;
    e.velocity = {0, -30.0f, 0};
  }
  Weather.snow_count = 0;
}

void DoLightningRoll(bool hear) {
  Weather.last_lightning_time = Game_time;
  const int r1 = game_rand();
  if (r1 <= Weather.lightning_chance) {
    Weather.flash_state = 1;
    const int r2 = game_rand();
    if (r2 % 7 == 0 && hear) play_flat(SOUND_LIGHTNING);
  }
  if (!hear) return;
  const int r3 = game_rand();
  const int64_t span = 3 * static_cast<int64_t>(Weather.lightning_chance);
  if (span > 0 && r3 % span == 0) {
    static int thunder_a = -2;
    static int thunder_b = -2;
    const int r4 = game_rand();
    play_flat(r4 & 1 ? named_sound(&thunder_a, "ThunderA") : named_sound(&thunder_b, "ThunderB"));
  }
}

}  // namespace

void SetRainState(int on, float density) {
  if (!on) {
    Weather.flags &= ~WEATHER_FLAGS_RAIN;
    return;
  }
  Weather.flags |= WEATHER_FLAGS_RAIN;
  Weather.rain_density = density > 0 ? std::min(density, 1.0f) : 0.0f;
}

void SetSnowState(int on, float value) {
  if (!on) {
    Weather.flags &= ~WEATHER_FLAGS_SNOW;
    return;
  }
  Weather.flags |= WEATHER_FLAGS_SNOW;
  Weather.snow_value = value;
}

void SetLightningState(int on, float interval, int chance) {
  if (!on) {
    Weather.flags &= ~WEATHER_FLAGS_LIGHTNING;
    return;
  }
  Weather.flags |= WEATHER_FLAGS_LIGHTNING;
  Weather.lightning_interval = interval;
  Weather.lightning_chance = std::clamp(chance, 0, 32767);
  Weather.flash_state = 0;
}

void DoWeatherFrame() {
  const bool hear = audible();
  if (Weather.flags & WEATHER_FLAGS_RAIN) DoRainFrame();
  if (Weather.flags & WEATHER_FLAGS_SNOW) DoSnowFrame();
  if ((Weather.flags & WEATHER_FLAGS_LIGHTNING) && Game_time - Weather.last_lightning_time > Weather.lightning_interval)
    DoLightningRoll(hear);
}
