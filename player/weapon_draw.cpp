// Drawing shots by their weapon flags: models, sprites, beams, parent lines and rings; the spray of
// continuous weapons and the screen flash.
#include "player/weapon_draw.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "files/bitmap.h"
#include "files/vclip.h"
#include "common/game_detail.h"
#include "objects/game_events.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "physics/fvi.h"
#include "platform/args.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/player_local.h"
#include "tables/weapon.h"
#include "player/weapon_battery.h"
#include "player/weapon_battery_info.h"
#include "player/weapon_calls.h"
#include "player/weapon_fire.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "render/rend_draw.h"
#include "render/renderer.h"

namespace {

// Alpha types of the drawing.
constexpr int8_t AT_FLAT = 1;
constexpr int8_t AT_TEXTURE = 3;
constexpr int8_t AT_SHADED_LINE = 4;
constexpr int8_t AT_SATURATE_TEXTURE = 9;
constexpr int8_t AT_SHADED_POLY = 12;

constexpr float BEAM_REACH = 50.0f;
// Beams shorter than this are not drawn, which also keeps near-zero vectors away from
// normalisation.
constexpr float BEAM_MIN_LENGTH = 0.5f;
constexpr float BEAM_WOBBLE = 0.4f;
constexpr float BEAM_RADIUS = 0.3f;
constexpr int BEAM_RING_POINTS = 5;
constexpr int RING_POINTS = 20;
constexpr int MAX_SPRAY_COPIES = 8;
// Ray flags of the spray: objects, door-lit objects only.
constexpr uint32_t SPRAY_RAY_FLAGS = FVIQ_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS;
constexpr uint32_t SHOT_INHERITS_VELOCITY = 0x400;

// Guards every use of Weapons[s->id] in the public drawing functions; a null object fails here
// too.
bool is_shot(const object* obj) { return obj && obj->type == OBJ_WEAPON && obj->id < MAX_WEAPONS; }

// Handles can outlive their objects. A handle that no longer resolves and an object marked dead
// both give null.
object* live(uint32_t handle) {
  object* o = ObjGet(handle);
  return o && !(o->flags & OF_DEAD) ? o : nullptr;
}

bool no_saturation() { return FindArg("-nosatomega") != 0; }

// A float angle in turns times 65536 brought into the 16-bit angle range.
angle turns_to_angle(double turns65536) {
  if (!(std::fabs(turns65536) < 9.0e18)) return 0;  // NaN, infinite or beyond a 64-bit integer
  // Whole turns fall away and negative angles wrap: 1.25 turns is 81920, which becomes 16384, a
  // quarter turn.
  return static_cast<angle>(static_cast<int64_t>(turns65536) & 0xFFFF);
}

// Fraction of its life a shot has lived, by life left; a life time of 0 or less counts as the whole.
float lived_fraction(const object* s, float cap) {
  if (!(s->life_time > 0)) return cap;
  const float b = (s->life_time - s->life_left) / s->life_time;
  return std::isnan(b) ? cap : std::min(b, cap);
}

// A weapon's fire image when it is a vclip with frames, else null.
const vclip* fire_vclip(const weapon& w) {
  if (!(w.flags & WF_IMAGE_VCLIP) || w.fire_image < 0 || w.fire_image >= MAX_VCLIPS) return nullptr;
  const vclip& vc = VClips[w.fire_image];
  return vc.frame_count > 0 && vc.frames ? &vc : nullptr;
}

// The bitmap a sprite weapon draws now; -1 for a missing image or an empty vclip.
int sprite_bitmap(int id) {
  const weapon& w = Weapons[id];
  // A weapon whose only image is an unusable vclip is turned away before GetWeaponFireImage is
  // asked for a frame.
  if ((w.flags & WF_IMAGE_VCLIP) && !(w.flags & WF_IMAGE_BITMAP) && !fire_vclip(w)) return -1;
  const int bm = GetWeaponFireImage(id);
  return bm >= 0 && bm < MAX_BITMAPS && GameBitmaps[bm].ref_count > 0 ? bm : -1;
}

// Scales a sprite's half height from its half width: a 64 by 32 bitmap gives 0.5. A bitmap of
// width 0 counts as square, avoiding the division.
float height_ratio(int bm) {
  const bitmap& b = GameBitmaps[bm];
  return b.width > 0 ? static_cast<float>(b.height) / static_cast<float>(b.width) : 1.0f;
}

angle sprite_angle(const object* s, const weapon& w) {
  // A fixed angle derived from the object number, so shots flying side by side do not look alike:
  // object 7 gets 7000, about 38 degrees.
  if (w.flags & WF_FIXED_SPIN) return static_cast<angle>((OBJNUM(s) * 1000) & 0xFFFF);
  // The angle runs at one turn per second and starts again after each period. With rot_velocity.z
  // at 32768 the period is 0.5, so game time 1.25 leaves 0.25, a quarter turn. A zero or
  // non-finite period skips fmod, which would give NaN for a zero divisor.
  const double period = w.physics.rot_velocity.z / 65536.0;
  const double t = Game_time;
  if (period == 0 || !std::isfinite(period)) return turns_to_angle(t * 65536.0);
  return turns_to_angle(std::fmod(t, period) * 65536.0);
}

void draw_sprite(object* s, const weapon& w) {
  const int bm = sprite_bitmap(s->id);
  if (bm < 0) return;
  const angle a = sprite_angle(s, w);
  rend_SetAlphaType((w.flags & WF_SATURATE) ? AT_SATURATE_TEXTURE : AT_TEXTURE);
  rend_SetAlphaValue(static_cast<int>(std::clamp(w.alpha, 0.0f, 1.0f) * 255.0f));
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  const float half_w = s->size, half_h = s->size * height_ratio(bm);
  if (w.flags & WF_ORIENTED) {
    // An oriented sprite lies across its flight path, so its plane normal is the direction of
    // travel.
    vector normal = s->movement_type == MT_PHYSICS ? s->phys.velocity : vector{0, 0, 0};
    vm_NormalizeApprox(&normal);
    g3_DrawPlanarRotatedBitmap(&s->pos, &normal, a, half_w, half_h, bm);
  } else {
    g3_DrawRotatedBitmap(&s->pos, a, half_w, half_h, bm, -1);
  }
}

void draw_model(object* s, const weapon& w) {
  // The object's own model wins; the weapon's fire image serves as the model number only when the
  // object has none.
  const int model = s->model_num >= 0 ? s->model_num : w.fire_image;
  if (model < 0) return;
  const bool plain = s->type == OBJ_WEAPON && !Detail_settings.weapon_coronas;
  if (plain) {
    model_effect fx{};
    fx.flags = MEF_NO_GLOW;
    // The effect has to be set before the draw call that is meant to use it.
    SetPolymodelEffect(&fx);
  }
  DrawPolygonModel(&s->pos, &s->orient, model, nullptr, 1.0f, 1.0f, 1.0f, -1, plain ? 1 : 0, 0);
}

// A point rotated into the view with a colour and alpha.
void colored_point(g3Point& p, const vector& pos, const float rgb[3], float alpha) {
  g3_RotatePoint(&p, &pos);
  p.r = rgb[0];
  p.g = rgb[1];
  p.b = rgb[2];
  p.a = alpha;
  p.flags |= PNT_RGBA;
}

void textured_point(g3Point& p, const vector& pos, float u, float v) {
  g3_RotatePoint(&p, &pos);
  p.u = u;
  p.v = v;
  p.flags |= PNT_UV;
}

// The beam's points from start to end, each pushed sideways by the frame's writhing.
void beam_points(vector* out, int count, const vector& start, const vector& end) {
  vector dir = end - start;
  vm_Normalize(&dir);
  matrix m;
  vm_MatrixFromForward(&m, &dir);
  for (int i = 0; i <= count; i++) {
    const float f = static_cast<float>(i) / static_cast<float>(count);
    // Each point lags its neighbour by 8000 of 65536, about 44 degrees, so a full wave spans
    // roughly eight points. The frame count shifts the wave along the beam from one frame to the
    // next.
    const angle phase = static_cast<angle>((static_cast<uint32_t>(Frame_count) * 5000u + i * 8000u) & 0xFFFF);
    const float side = BEAM_WOBBLE * angle_Sin(phase);
    out[i] = start + (end - start) * f + m.rvec * side + m.uvec * side;
  }
}

// Builds a five-sided tube, one quad per side and segment. The texture's u runs around the tube
// and v along its whole length. The ring's axes are those of the shot object, not of the
// individual segments.
void draw_beam_tube(object* s, const vector* points, int segments, int bitmap) {
  rend_SetAlphaType(no_saturation() ? AT_FLAT : AT_SATURATE_TEXTURE);
  rend_SetAlphaValue(255);
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  vector ring_offset[BEAM_RING_POINTS];
  for (int k = 0; k < BEAM_RING_POINTS; k++) {
    const angle e = static_cast<angle>(k * 65536 / BEAM_RING_POINTS);
    ring_offset[k] = s->orient.uvec * (angle_Cos(e) * BEAM_RADIUS) + s->orient.rvec * (angle_Sin(e) * BEAM_RADIUS);
  }
  for (int i = 0; i < segments; i++) {
    const float v0 = static_cast<float>(i) / segments, v1 = static_cast<float>(i + 1) / segments;
    for (int k = 0; k < BEAM_RING_POINTS; k++) {
      const int k1 = (k + 1) % BEAM_RING_POINTS;
      // u1 uses k + 1 rather than the wrapped k1, so the closing side maps 0.8 to 1.0 and does not
      // run the texture backwards to 0.
      const float u0 = static_cast<float>(k) / BEAM_RING_POINTS, u1 = static_cast<float>(k + 1) / BEAM_RING_POINTS;
      g3Point q[4];
      textured_point(q[0], points[i] + ring_offset[k], u0, v0);
      textured_point(q[1], points[i] + ring_offset[k1], u1, v0);
      textured_point(q[2], points[i + 1] + ring_offset[k1], u1, v1);
      textured_point(q[3], points[i + 1] + ring_offset[k], u0, v1);
      g3Point* list[4] = {&q[0], &q[1], &q[2], &q[3]};
      g3_DrawPoly(4, list, bitmap, MAP_TYPE_BITMAP);
    }
  }
}

void draw_beam_rings(object* s, object* shooter, const vector* points, int segments, const vector& dir) {
  const weapon& w = Weapons[s->id];
  const double t = static_cast<double>(Game_time) * 300.0;
  // Every ring slides along its segment three times a second: game time 2.25 gives 675, whose
  // remainder 75 places the rings at 0.75. The finite test must precede the integer conversion.
  const float f = std::isfinite(t) ? static_cast<float>(static_cast<int64_t>(t) % 100) / 100.0f : 0.0f;
  float alpha = 0.6f;
  // For viewers other than the shooter the rings fade with the viewing angle: full alpha looking
  // along the beam, none looking straight across it.
  if (Viewer_object && Viewer_object != shooter) alpha *= std::fabs(dir * Viewer_object->orient.fvec);
  const bool saturate = !no_saturation();
  // The last segment carries no ring, so 10 segments show 9.
  for (int i = 0; i + 1 < segments; i++) {
    vector p = points[i] + (points[i + 1] - points[i]) * f;
    DrawColoredRing(&p, w.smoke_color[0], w.smoke_color[1], w.smoke_color[2], alpha, 0.0f, 0.2f, 1.2f, saturate, 1);
  }
}

}  // namespace

// Finds the beam's start at the shooter's gun and its end at the tracked target or straight ahead,
// cuts it at the first surface, then draws tube and rings. Drawing also uses up the shot:
// life_left becomes 0 at the end, even when the beam proved too short to show. The early returns
// for an absent or dying shooter leave its life alone.
void DrawBeamWeapon(object* s) {
  if (!is_shot(s)) return;
  object* shooter = live(s->parent);
  if (!shooter || (shooter->flags & OF_DYING)) return;
  if (shooter->type == OBJ_PLAYER && shooter->id < MAX_PLAYERS &&
      (Players[shooter->id].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)))
    return;
  auto& ws = s->type_state.weapon;
  vector start, gun_dir;
  // Read as a signed 16-bit number, a stored 0xFFFF means -1, and the beam then starts at the
  // shooter's centre.
  const int gun = static_cast<int16_t>(ws.weapon_gun);
  if (gun < 0) {
    start = shooter->pos;
    gun_dir = shooter->orient.fvec;
  } else {
    WeaponCalcGun(&start, &gun_dir, shooter, gun);
  }
  vector end;
  if (object* target = live(ws.weapon_track_handle)) {
    end = target->pos;
    // For the local player as target the beam stops one unit short of the ship's centre; back has
    // unit length after the normalisation, which also returns the original distance.
    if (target == Player_object) {
      vector back = start - end;
      const float d = vm_Normalize(&back);
      if (d < BEAM_MIN_LENGTH) {
        s->life_left = 0;
        return;
      }
      end += back;
    }
  } else {
    end = start + s->orient.fvec * BEAM_REACH;
  }

  // The flags stay zero, so the ray does not ask for objects: surfaces cut the beam short, while
  // ships in between do not.
  fvi_request req{};
  req.p0 = &start;
  req.p1 = &end;
  req.start_room = shooter->room;
  req.this_object = -1;
  fvi_result res{};
  const int kind = fvi_FindIntersection(&req, &res);
  if (kind == HK_FACE || kind == HK_TERRAIN || kind == HK_FACE_BACK) {
    end = res.hit_point;
    // The generator gives 15 bits: its lowest two choose 0 to 3 sparks.
    const int sparks = game_rand() & 3;
    CreateRandomSparks(sparks, &end, res.hit_room[0], FB_COOL_SPARK, 0.0f);
  }

  const vector span = end - start;
  // Measured after the cut, since a wall close to the gun can leave almost nothing to draw.
  if (vm_LengthApprox(&span) >= BEAM_MIN_LENGTH) {
    const int segments = Detail_settings.weapon_coronas ? 20 : 10;
    // Room for the larger choice of 20 segments plus the closing point. A higher segment count
    // needs a larger array.
    vector points[21];
    beam_points(points, segments, start, end);
    draw_beam_tube(s, points, segments, GetWeaponFireImage(s->id));
    vector dir = span;
    vm_Normalize(&dir);
    draw_beam_rings(s, shooter, points, segments, dir);
  }
  s->life_left = 0;
}

// Draws a line straight back from the shot along its own forward axis, as long as the distance to
// the parent. It need not meet the parent if either has turned or drifted.
void DrawWeaponParentLine(object* s) {
  if (!is_shot(s)) return;
  object* parent = live(s->parent);
  if (!parent) return;
  const weapon& w = Weapons[s->id];
  float a = s->life_time > 0 ? (Game_time - s->creation_time) / s->life_time : 1.0f;
  a = std::isnan(a) ? 1.0f : std::min(a, 0.99999f);
  const float d = vm_Distance(&s->pos, &parent->pos);
  rend_SetAlphaType(AT_SHADED_LINE);
  rend_SetTextureType(0);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  g3Point p0{}, p1{};
  // Fades with age and towards the tail: a quarter of the way through its life the head has alpha
  // 0.75 * 0.3 = 0.225, and the far end is always transparent.
  colored_point(p0, s->pos, w.smoke_color, (1.0f - a) * 0.3f);
  colored_point(p1, s->pos - s->orient.fvec * d, w.smoke_color, 0.0f);
  g3_DrawShadedLine(&p0, &p1);
}

void DrawWeaponSpriteRing(object* s) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  // The cap below 1 keeps the last vclip frame in range: with 10 frames, 0.999 selects frame 9.
  const float b = lived_fraction(s, 0.999f);
  int bm = -1;
  if (w.flags & WF_IMAGE_BITMAP) {
    bm = w.fire_image;
  } else if (const vclip* vc = fire_vclip(w)) {
    const int frame = std::clamp(static_cast<int>(vc->frame_count * std::max(b, 0.0f)), 0, vc->frame_count - 1);
    bm = vc->frames[frame];
  }
  if (bm < 0 || bm >= MAX_BITMAPS || GameBitmaps[bm].ref_count <= 0) return;
  rend_SetAlphaType(AT_TEXTURE);
  // The ring fades out as the shot ages: at a quarter of its life the alpha is 191 of 255.
  rend_SetAlphaValue(static_cast<int>((1.0f - std::clamp(b, 0.0f, 1.0f)) * 255.0f));
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  for (int i = 0; i < RING_POINTS; i++) {
    // A twentieth of a turn, rounded down. The same angle places each sprite on the circle and
    // rotates it.
    const angle e = static_cast<angle>(i * 3276);
    const vector p = s->pos + s->orient.rvec * (angle_Cos(e) * s->size) + s->orient.uvec * (angle_Sin(e) * s->size);
    g3_DrawRotatedBitmap(&p, e, s->size * 0.25f, s->size * 0.25f, bm, -1);
  }
}

void DrawWeaponQuadRing(object* s) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  const float f = 1.0f - std::max(lived_fraction(s, 1.0f), 0.0f);
  vector inner[RING_POINTS + 1], outer[RING_POINTS + 1];
  for (int i = 0; i <= RING_POINTS; i++) {
    // The remainder makes point 20 equal point 0, so the ring closes without a seam and the quads
    // can read i + 1 without wrapping.
    const angle e = static_cast<angle>((i % RING_POINTS) * 65536 / RING_POINTS);
    const vector radial = s->orient.rvec * angle_Cos(e) + s->orient.uvec * angle_Sin(e);
    inner[i] = s->pos + radial * (0.8f * s->size);
    outer[i] = s->pos + radial * s->size;
  }
  rend_SetAlphaType(AT_SHADED_POLY);
  rend_SetTextureType(0);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  // Every second quad is drawn, 10 of the 20, and the object number decides whether the even or
  // the odd ones, so two rings may interleave.
  const int parity = OBJNUM(s) & 1;
  for (int i = parity; i < RING_POINTS; i += 2) {
    g3Point q[4];
    // The inner edge is the stronger one, 0.3 against 0.1 at the outer edge, and both fade with
    // the life left.
    colored_point(q[0], inner[i], w.smoke_color, f * 0.3f);
    colored_point(q[1], outer[i], w.smoke_color, f * 0.1f);
    colored_point(q[2], outer[i + 1], w.smoke_color, f * 0.1f);
    colored_point(q[3], inner[i + 1], w.smoke_color, f * 0.3f);
    g3Point* list[4] = {&q[0], &q[1], &q[2], &q[3]};
    g3_DrawPoly(4, list, 0, MAP_TYPE_BITMAP);
  }
}

void DrawWeaponRing(object* s) {
  if (!is_shot(s)) return;
  if (Weapons[s->id].flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP))
    DrawWeaponSpriteRing(s);
  else
    DrawWeaponQuadRing(s);
}

// Picks one body for the shot, testing the beam flag ahead of the image flags, so a beam that also
// has an image is not drawn as a sprite. The parent line and ring lie outside the invisible test:
// a shot without a body can still show them.
void DrawWeaponObject(object* s) {
  if (!is_shot(s)) return;
  const weapon& w = Weapons[s->id];
  if (!(w.flags & WF_INVISIBLE)) {
    if (w.flags & WF_BEAM)
      DrawBeamWeapon(s);
    else if (w.flags & (WF_IMAGE_BITMAP | WF_IMAGE_VCLIP))
      draw_sprite(s, w);
    else
      draw_model(s, w);
  }
  if (w.flags & WF_PARENT_LINE) DrawWeaponParentLine(s);
  if (w.flags & WF_EXPANDING) DrawWeaponRing(s);
}

// Makes the visible stream of a continuous weapon as effects only. It reads the battery's current
// mask but changes neither its time nor its mask; firing is left to the battery code.
void CreateOnOffWeaponSpray(object* obj, const static_wb_info* def, int battery) {
  if (!obj || !def || battery < 0 || battery >= WBBatteryCount(obj) || !obj->weapon_batteries) return;
  if (!(obj->flags & OF_POLYGON_OBJECT)) return;
  const poly_model* pm = GetPolymodelPointer(obj->model_num);
  const int m = obj->type == OBJ_PLAYER ? 0 : battery;
  if (!pm || !pm->poly_wb || m >= pm->num_wbs) return;
  const model_weapon_battery& mb = pm->poly_wb[m];
  const dynamic_wb_info& dyn = obj->weapon_batteries[battery];
  const uint8_t mask = def->masks[std::min<int>(dyn.cur_firing_mask, WBMaskCount(*def) - 1)];
  const int guns = std::min<int>(mb.num_gps, MAX_WB_GUN_WEAPONS);
  for (int i = 0; i < guns; i++) {
    if (!(mask & (1u << i))) continue;
    const int wn = def->gun_weapon[i];
    if (wn >= MAX_WEAPONS || !Weapons[wn].used) continue;
    const weapon& w = Weapons[wn];
    vector pos, dir;
    WeaponCalcGun(&pos, &dir, obj, mb.gp_index[i]);
    weapon_vis_effect fx{};
    fx.id = FB_WEAPON_SPRAY;
    fx.room = obj->room;
    fx.pos = pos;
    fx.velocity = dir * w.physics.velocity.z;
    if (w.physics.flags & SHOT_INHERITS_VELOCITY) fx.velocity += WeaponInheritedVelocity(obj);
    fx.image = GetWeaponFireImage(wn);
    fx.mass = w.physics.mass;
    fx.drag = w.physics.drag;
    fx.phys_flags = w.physics.flags;
    fx.size = w.size;
    fx.life = w.life_time;

    // The spray stops at the first wall or object in its way.
    const vector far = pos + fx.velocity * fx.life;
    fvi_request req{};
    req.p0 = &pos;
    req.p1 = &far;
    req.start_room = obj->room;
    req.radius = fx.size;
    req.this_object = static_cast<int16_t>(OBJNUM(obj));
    req.flags = SPRAY_RAY_FLAGS;
    fvi_result res{};
    const float speed = vm_LengthApprox(&fx.velocity);
    // Shortens the life so that the effect ends at the obstacle: a hit 15 units away at speed 50
    // leaves 0.3 seconds. The speed test prevents a division by zero.
    if (fvi_FindIntersection(&req, &res) != HK_NONE && speed > 0)
      fx.life = vm_DistanceApprox(&res.hit_point, &pos) / speed;
    // A refused effect ends the loop for the remaining guns too, rather than trying again for
    // each.
    if (!WeaponCreateVisEffect(&fx)) break;

    // The viewer's own spray stays a single effect per gun; the copies below thicken the stream
    // for other objects.
    if (obj == Viewer_object) continue;
    // Two copies per unit travelled in the frame: speed 60 with a Frametime of 0.05 wants 6. The
    // cap is applied before the integer conversion, so a huge value cannot overflow it.
    const double wanted = 2.0 * speed * Frametime;
    const int n = std::isfinite(wanted) ? static_cast<int>(std::min(wanted, double(MAX_SPRAY_COPIES))) : 0;
    const vector path = fx.velocity * Frametime;
    for (int j = 1; j <= n; j++) {
      weapon_vis_effect copy = fx;
      const float share = static_cast<float>(j) / static_cast<float>(n);
      // Spreads the copies over one frame's flight, each having lived its share already. Copy 3 of
      // 6 starts halfway along the path with half a frame less to live, which closes the gaps
      // between frames.
      copy.pos = fx.pos + path * share;
      copy.life = fx.life - Frametime * share;
      // A life of 0 or less must not be passed on, because WeaponCreateVisEffect would then keep
      // the effect kind's own life.
      if (!(copy.life > 0)) continue;
      WeaponCreateVisEffect(&copy);
    }
  }
}

void DrawScreenFlash(float r, float g, float b, float a) {
  auto channel = [](float f) {
    // NaN is replaced first: clamp would let it through, and converting it to an integer is
    // undefined.
    return static_cast<uint32_t>((std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f)) * 255.0f);
  };
  // Packed as red, green, blue from the high byte down: 1.0, 0.5, 0.0 becomes 0xFF7F00.
  const uint32_t color = channel(r) << 16 | channel(g) << 8 | channel(b);
  int width = 0, height = 0;
  rend_GetClipWindowExtent(&width, &height);
  // Depth testing is off for the rectangle so the scene cannot hide it, and on afterwards whatever
  // its state was before the call.
  rend_SetZBufferState(0);
  rend_DrawFlatRect(0, 0, width, height, color, static_cast<int>(channel(a)));
  rend_SetZBufferState(1);
}

namespace {

// The record of a screen-flash event: colour and amount of the tint drawn over the 3D window.
struct screen_flash {
  float r, g, b, amount;
};

void screen_flash_event(int, void* data) {
  if (!data) return;
  screen_flash flash;
  // Copying the bytes out avoids relying on the alignment of data. The layout must match what
  // QueueScreenFlash passes.
  std::memcpy(&flash, data, sizeof flash);
  DrawScreenFlash(flash.r, flash.g, flash.b, flash.amount);
}

}  // namespace

// Nothing is drawn here: the tint appears when the render event runs screen_flash_event with this
// record.
void QueueScreenFlash(float r, float g, float b, float amount, int id) {
  const screen_flash flash{r, g, b, amount};
  CreateNewEvent(RENDER_EVENT, id, 0, &flash, sizeof flash, screen_flash_event);
}
