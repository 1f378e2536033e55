// The dynamic light an object casts each frame: fireballs, the player's headlight, ship light and
// rotating balls, weapons and the lights of generic kinds with their flicker, pulse, colour
// cycle and timer patterns.
#include <cmath>
#include <strings.h>

#include "files/procedural.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object_model.h"
#include "physics/fvi.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "tables/page_subrecords.h"
#include "world/dynamic_lighting.h"
#include "world/room.h"

namespace {

constexpr float HEADLIGHT_REACH = 300.0f;
constexpr float FAST_HEADLIGHT_RADIUS = 20.0f;
constexpr float HEADLIGHT_RADIUS = 150.0f;
constexpr float HEADLIGHT_CONE = 0.75f;
constexpr float BALL_LIGHT_RADIUS = 25.0f;
// Game time after which a fast headlight on water asks for a water stamp.
constexpr float WATER_STAMP_TIME = 14400.0f;
constexpr uint32_t WATER_TEXTURE_BITS = TXF_PROCEDURAL | TXF_WATER;

// Sends one light into the mine or onto the terrain, by where the object stands.
void cast(const object* obj, const vector& pos, float rad, float r, float g, float b, const vector* dir, float cone) {
  if (obj->room == -1) return;
  if (ROOMNUM_OUTSIDE(obj->room))
    ApplyLightingToTerrain(&pos, CELLNUM(obj->room), rad, r, g, b, dir, cone);
  else
    ApplyLightingToRooms(&pos, obj->room, rad, r, g, b, dir, cone);
}

void fireball_light(const object* obj, float sign) {
  if (!Detail_settings.dynamic_lighting || !(obj->flags & OF_USES_LIFELEFT)) return;
  if (obj->id >= NUM_FIREBALLS || Fireballs[obj->id].kind != FBK_EXPLOSION || !(obj->life_time > 0)) return;
  float f = (obj->life_time - obj->life_left) / obj->life_time;
  float brightness = f <= 0.5f ? 2 * f : 1 - 2 * (f - 0.5f);
  if (brightness > 0.05f) cast(obj, obj->pos, 40 * brightness, sign, 0.5f * sign, 0, nullptr, 0);
}

void headlight(object* obj, float sign) {
  const vector& fwd = obj->orient.fvec;
  if (!Detail_settings.fast_headlight) {
    cast(obj, obj->pos, HEADLIGHT_RADIUS, sign, sign, sign, &fwd, HEADLIGHT_CONE);
    return;
  }
  vector end = obj->pos + fwd * HEADLIGHT_REACH;
  fvi_request req{};
  req.p0 = &obj->pos;
  req.p1 = &end;
  req.start_room = obj->room;
  req.this_object = static_cast<int16_t>(OBJNUM(obj));
  fvi_result res{};
  int hit = fvi_FindIntersection(&req, &res);
  vector at = res.hit_point - fwd * 0.25f;
  cast(obj, at, FAST_HEADLIGHT_RADIUS, sign, sign, sign, nullptr, 0);
  if (Game_time > WATER_STAMP_TIME && hit == HK_FACE && !ROOMNUM_OUTSIDE(res.hit_room[0]) && res.hit_room[0] >= 0 &&
      res.hit_room[0] < MAX_ROOMS && Room_table[res.hit_room[0]].used) {
    const room& rm = Room_table[res.hit_room[0]];
    int f = res.hit_face[0];
    if (f >= 0 && f < rm.num_faces) {
      int t = rm.faces[f].texture;
      if (t >= 0 && t < MAX_TEXTURES && (Textures[t].flags & WATER_TEXTURE_BITS) == WATER_TEXTURE_BITS)
        Water_stamp_request = true;
    }
  }
}

void player_light(object* obj, float sign) {
  if (obj->id >= MAX_PLAYERS) return;
  player& p = Players[obj->id];
  if (p.flags & PLAYER_FLAGS_HEADLIGHT) headlight(obj, sign);
  if (!Detail_settings.dynamic_lighting) return;
  if (p.light_dist > 0.5f && ObjIsInView(&obj->pos, p.light_dist, obj))
    cast(obj, obj->pos, p.light_dist, p.r * sign, p.g * sign, p.b * sign, nullptr, 0);
  int balls = p.num_balls < MAX_PLAYER_BALLS ? p.num_balls : MAX_PLAYER_BALLS;
  for (int i = 0; i < balls; i++) {
    vector pos;
    PlayerGetBallPosition(&pos, obj->id, i);
    if (!ObjIsInView(&pos, BALL_LIGHT_RADIUS, obj)) break;
    cast(obj, pos, BALL_LIGHT_RADIUS, p.ball_r[i] * sign, p.ball_g[i] * sign, p.ball_b[i] * sign, nullptr, 0);
  }
}

// The light of a description at the object, with its time and random patterns.
void described_light(object* obj, const light_info& li, float sign) {
  float radius = 1.5f * li.light_distance;
  if (!(radius > 0) || !ObjIsInView(&obj->pos, radius, obj)) return;
  float scale = 1;
  float r = li.red1, g = li.green1, b = li.blue1;
  if (li.light_flags & LF_FLICKER_SLIGHTLY) {
    int factor = std::isfinite(li.flicker_distance) && std::fabs(li.flicker_distance) < 1e9f
                     ? static_cast<int>(li.flicker_distance)
                     : 0;
    if (factor == 0) {
      LOG_WARNING("You have a flicker_slightly light that has a flicker factor of zero!");
      return;
    }
    radius += static_cast<float>(game_rand() % factor - factor / 2);
    if (radius < 0) return;
  }
  float p = li.time_interval;
  if ((li.light_flags & LF_PULSE) && p > 0) {
    float t = std::fmod(Game_time, 2 * p) / p;
    if (t > 1) t = 2 - t;
    scale = (1 - li.flicker_distance) * t + li.flicker_distance;
  }
  if ((li.light_flags & LF_FADE) && p > 0) {
    float t = std::fmod(Game_time, 2 * p) / p;
    if (t < 1) {
      r = li.red2 * t + li.red1 * (1 - t);
      g = li.green2 * t + li.green1 * (1 - t);
      b = li.blue2 * t + li.blue1 * (1 - t);
    } else {
      t -= 1;
      r = li.red1 * t + li.red2 * (1 - t);
      g = li.green1 * t + li.green2 * (1 - t);
      b = li.blue1 * t + li.blue2 * (1 - t);
    }
  }
  if ((li.light_flags & LF_FLICKER) && (game_rand() & 1)) return;
  if (li.light_flags & LF_TIMER_BITS) {
    if (!(p > 0)) return;
    int bit = static_cast<int>(std::fmod(Game_time, p) / (p / 8));
    if (bit < 0 || bit > 31 || !(li.timebits & (1u << bit))) return;
  }
  radius *= scale > 0 ? scale : 0;
  const vector* dir = (li.light_flags & LF_DIRECTIONAL) ? &obj->orient.fvec : nullptr;
  cast(obj, obj->pos, radius, r * sign, g * sign, b * sign, dir, li.directional_dot);
}

// Whether a weapon may light with dynamic lighting off: the two flares only (the table's record of
// that name). The table is searched only for a weapon that bears a flare's name, so other shots
// cost two name comparisons and a moved record is never remembered under its old number.
bool flare_weapon(int id) {
  if (id < 0 || id >= MAX_WEAPONS || !Weapons[id].used) return false;
  for (const char* flare : {"Yellow flare", "GreenFlare"})
    if (strcasecmp(Weapons[id].name, flare) == 0) return FindWeaponName(flare) == id;
  return false;
}

}  // namespace

void DoObjectLight(object* obj) {
  if (!obj || (obj->flags & OF_DEAD) || obj->render_type == RT_NONE) return;
  float sign = obj->effects && (obj->effects->flags & EF_NEGATIVE_LIGHT) ? -1.0f : 1.0f;
  bool lighting = Detail_settings.dynamic_lighting;
  switch (obj->type) {
    case OBJ_FIREBALL: fireball_light(obj, sign); return;
    case OBJ_PLAYER: player_light(obj, sign); return;
    case OBJ_WEAPON: {
      if (obj->id >= MAX_WEAPONS || (!lighting && !flare_weapon(obj->id))) return;
      if (!obj->type_state.weapon.weapon_lights) return;
      light_info* li = ObjGetLightInfo(obj);
      if (li) described_light(obj, *li, sign);
      return;
    }
    case OBJ_ROBOT:
    case OBJ_POWERUP:
      if (!lighting) return;
      [[fallthrough]];
    case OBJ_CLUTTER:
    case OBJ_BUILDING: {
      light_info* li = ObjGetLightInfo(obj);
      if (li) described_light(obj, *li, sign);
      return;
    }
    default: return;
  }
}
