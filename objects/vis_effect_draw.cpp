// Drawing of visual effects: one drawer per kind of effect, chosen by the fireball id, each setting
// the render state it needs and putting back depth writes, bias and wrap for the next drawer.
#include "objects/vis_effect_draw.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "files/bitmap.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "objects/bolts.h"
#include "objects/effect_images_local.h"
#include "objects/fireball.h"
#include "objects/vis_effect.h"
#include "platform/fix.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"

namespace {

// Colour of the sine wave and of plain electric bolts, as 0xRRGGBB. FB_ELECTRIC_BOLT_FX uses the
// effect's own colour instead.
constexpr uint32_t BOLT_BLUE = 0x0A3CC8;
constexpr int MAX_SINE_STEPS = 1000;
constexpr int MAX_LIGHTNING_PASSES = 8;
constexpr int MAX_SPARKLES = 400;
constexpr int TUBE_SIDES = 16;

// The 5-5-5 colour of an effect as 0xRRGGBB.
uint32_t effect_colour(uint16_t c) {
  // Each 5-bit channel lands in the top five bits of its byte, so the brightest value is 0xF8, not
  // 0xFF: 0x7C00 gives 0xF80000. The masks also drop bit 15, the dynamic-light mark.
  const uint32_t r = (c >> 7) & 0xF8, g = (c >> 2) & 0xF8, b = (c << 3) & 0xFF;
  return r << 16 | g << 8 | b;
}

// life_left / life_time, 0 for an effect without a life.
float life_fraction(const vis_effect& e) { return e.life_time > 0 ? e.life_left / e.life_time : 0.0f; }

// Age fraction from the creation time, at most 0.99999; an effect without a life is at its end.
float age_fraction(const vis_effect& e) {
  // Written as a negated comparison so that a NaN life is treated as no life too.
  if (!(e.life_time > 0)) return 0.99999f;
  const float t = (Game_time - e.creation_time) / e.life_time;
  return t < 0.99999f ? t : 0.99999f;
}

// A 0..255 alpha value from a 0..1 amount (truncated, held at the ends).
int alpha_255(float amount) {
  // A NaN fails the test below and gives 0, so the cast only sees values from 0 to 255. An amount
  // of 0.5 gives 127.
  const float v = amount * 255.0f;
  return v > 0 ? static_cast<int>(std::min(v, 255.0f)) : 0;
}

// The rotation runs first and the flags are ORed in afterwards, which keeps the flag bits the
// point already has.
void set_point(g3Point* p, const vector& at, float u, float v, float r, float g, float b, float a) {
  g3_RotatePoint(p, &at);
  p->u = u;
  p->v = v;
  p->r = r;
  p->g = g;
  p->b = b;
  p->a = a;
  p->flags |= PNT_UV | PNT_RGBA;
}

void set_point(g3Point* p, const vector& at, float u, float v, float a) { set_point(p, at, u, v, 1, 1, 1, a); }

// The fraction of x / period after its whole periods; 0 for a period of 0.
float scroll(float x, float period) {
  // A period of 0 means the texture stands still. With x 7.5 a period of 2 gives 0.75, and a
  // period of -2 gives 0.25 because floor rounds down, so negative periods scroll the other way
  // and the result still stays between 0 and 1.
  if (period == 0 || !std::isfinite(period)) return 0;
  const float q = x / period;
  return std::isfinite(q) ? q - std::floor(q) : 0.0f;
}

// The bitmap a texture shows at age fraction t: its animation's frame when animated, else its
// current bitmap. -1 for a bad texture.
int texture_image(int t, float age) {
  // The index must pass this test before Textures is read, since handles come straight from the
  // effect record.
  if (!texture_ok(t)) return -1;
  if (Textures[t].flags & TXF_ANIMATED) return vclip_frame(Textures[t].image, age);
  return GetCurrentTextureBitmap(t, false);
}

// Gives the four beam corners their texture coordinates (and, when alpha is not negative, that
// alpha) and lists them for drawing.
void list_corners(g3Point* corners, const float* us, const float* vs, float alpha, g3Point** list) {
  // The order of us and vs must match the corners of BuildBeamQuad: two at the first end, then two
  // at the second, going round the quad.
  for (int k = 0; k < 4; k++) {
    corners[k].u = us[k];
    corners[k].v = vs[k];
    corners[k].flags |= PNT_UV;
    if (alpha >= 0) {
      corners[k].a = alpha;
      corners[k].flags |= PNT_RGBA;
    }
    list[k] = &corners[k];
  }
}

// Gives each pooled effect its own number, used to offset its rotation or phase from its
// neighbours'. A record outside the pool counts as 0.
int record_index(const vis_effect* e) {
  if (Vis_effects && e >= Vis_effects && e < Vis_effects + Max_vis_effects) return static_cast<int>(e - Vis_effects);
  return 0;
}

// Draws every kind without a drawer of its own. Rotation, age, bitmap, size and alpha are worked
// out first, and render state is touched only once there is a bitmap to show.
void draw_billboard(vis_effect& e) {
  const int id = e.id;
  // The id must have a fireball record. FB_MASS_TRAIL_LARGE has none, and DrawVisEffect sends it
  // to draw_mass_trail, so it does not arrive here.
  const fireball& fb = Fireballs[id];
  const uint32_t index = static_cast<uint32_t>(record_index(&e));
  const uint32_t frames = static_cast<uint32_t>(Frame_count);
  const float age = std::max(0.0f, Game_time - e.creation_time);
  float s = e.size;
  if (id == FB_EXPLOSION_AA || id == FB_EXPLOSION_CC || id == FB_EXPLOSION_DD || id == FB_EXPLOSION_E) s *= 1.8f;
  // A full turn is 65536 units, so successive records differ by 5000 units, about 27 degrees, and
  // identical puffs do not look alike. Rocklettes also spin 860 units a frame and sun flares 500,
  // so their speed follows the frame rate and not the game time.
  angle rot;
  if (e.flags & VF_ATTACHED)
    rot = 0;
  else if (id == FB_ROCKLETTE_1 || id == FB_ROCKLETTE_2)
    rot = static_cast<angle>(index * 5000u + frames * 860u);
  else if (id == FB_SUN_FLARE)
    rot = static_cast<angle>((frames + index * 10u) * 500u);
  else
    rot = static_cast<angle>(index * 5000u);

  float t;
  if (e.flags & VF_ATTACHED)
    t = age - std::floor(age);  // the animation repeats every second
  else
    t = e.life_time > 0 ? age / e.life_time : 1.0f;
  // Keeps t below 1 for the frame lookups and fades that follow; the negated test also catches a
  // NaN.
  if (!(t < 0.99999f)) t = 0.99999f;
  // Grows from half the size at birth to the full size at the end; half-way through it is 0.75 of
  // e.size. This replaces s and does not scale it.
  if (e.flags & VF_EXPAND) s = e.size * (0.5f + 0.5f * t);

  // For these three kinds custom_handle is a texture index, so blending and opacity come from the
  // texture. FB_WEAPON_SPRAY is left out because its handle goes directly to vclip_frame as an
  // animation.
  const bool textured_kind = id == FB_CUSTOM_SMOKE || id == FB_CUSTOM_EXPLOSION || id == FB_PARTICLE;
  int bitmap = -1;
  if (id == FB_CUSTOM_SMOKE) {
    const int tex = e.custom_handle;
    if (texture_ok(tex))
      bitmap = (Textures[tex].flags & TXF_ANIMATED) ? vclip_frame(Textures[tex].image, t) : Textures[tex].image;
  } else if (id == FB_WEAPON_SPRAY) {
    bitmap = vclip_frame(e.custom_handle, t);
  } else if (id == FB_CUSTOM_EXPLOSION || id == FB_PARTICLE) {
    bitmap = texture_image(e.custom_handle, t);
  } else if (fb.kind == FBK_SPARK) {
    bitmap = fb.image;
    // Sparks shrink steadily to nothing; at a quarter of their life they are at three quarters of
    // their size.
    s *= 1 - t;
  } else if (id == FB_MUZZLE_FLASH || id == FB_SUN_FLARE || id == FB_ROCKLETTE_1 || id == FB_ROCKLETTE_2) {
    bitmap = fb.image;
  } else {
    bitmap = vclip_frame(fb.image, t);
  }
  // Leaves before any render state has changed, so there is nothing to put back.
  if (!bitmap_ok(bitmap)) return;

  const bool smoke = fb.kind == FBK_SMOKE;
  if (smoke && t > 0.3f) {
    // Smoke holds its size for the first 30% of its life. The factor then climbs from 1 to 3.3,
    // passing 2.15 at t = 0.65, and starting at 1 avoids a visible jump. VF_REVERSE divides by the
    // same factor, so the puff shrinks.
    const float k = (t - 0.3f) / 0.7f * 2.3f + 1;
    s = (e.flags & VF_REVERSE) ? s / k : s * k;
  }
  const bool additive_texture =
      textured_kind && texture_ok(e.custom_handle) && (Textures[e.custom_handle].flags & TXF_ADDITIVE);
  int8_t alpha_type = 9;
  // Black smoke is tested before the general smoke case so that it gets its own blend whatever its
  // fireball kind. Kinds not named here keep 9, the type additive textures also use.
  if (textured_kind)
    alpha_type = additive_texture ? 9 : 3;
  else if (id == FB_BLACK_SMOKE)
    alpha_type = 8;
  else if (smoke)
    alpha_type = id == FB_SMOKE_PUFF ? 9 : 3;
  else if (id == FB_ROCKLETTE_1 || id == FB_ROCKLETTE_2)
    alpha_type = 3;

  // Full strength for the first half of the life, then a straight fade to 0; at t = 0.75 it is
  // 0.5.
  const float fade = t > 0.5f ? 1 - (t - 0.5f) * 2 : 1.0f;
  // The limit comes after all growth: a smoke puff of size 20 would reach 66 at its end but is
  // held at 40.
  const float w = std::min(s, id == FB_EXPLOSION_E || id == FB_EXPLOSION_BLK_SHRK ? 80.0f : 40.0f);
  int alpha;
  // The order decides which rule wins. Attached effects that get as far as their own branch use a
  // constant 229, about 0.9 of full, because their t restarts every second and a fade based on it
  // would pulse.
  if (textured_kind)
    alpha = texture_ok(e.custom_handle) ? alpha_255(fade * Textures[e.custom_handle].opacity) : 0;
  else if (smoke)
    alpha = alpha_255(fade * 0.3f);
  else if (id == FB_ROCKLETTE_1 || id == FB_ROCKLETTE_2)
    alpha = 255;
  else if (id == FB_MUZZLE_FLASH)
    alpha = 128;
  else if (e.flags & VF_ATTACHED)
    alpha = 229;
  else
    alpha = alpha_255(fade * 0.9f);

  rend_SetTextureType(1);
  rend_SetAlphaType(alpha_type);
  rend_SetAlphaValue(alpha);
  rend_SetOverlayType(0);
  // The bias grows with the drawn size. Moving effects go without it, and the reset below runs for
  // both.
  if (!(e.flags & VF_MOVING)) rend_SetZBias(-w);
  rend_SetZBufferWriteMask(0);
  rend_SetWrapType(WT_CLAMP);
  rend_SetLighting(LS_NONE);
  const float h = w * aspect_of(bitmap);
  // The tinted kinds are tested before VF_PLANAR, so a rocklette or grey spark is drawn by the
  // rotated-bitmap call even with that flag set.
  if (id == FB_ROCKLETTE_1 || id == FB_ROCKLETTE_2 || id == FB_GREY_SPARK)
    g3_DrawRotatedBitmap(&e.pos, rot, w, h, bitmap, static_cast<int32_t>(effect_colour(e.lighting_color)));
  else if (e.flags & VF_PLANAR)
    g3_DrawPlanarRotatedBitmap(&e.pos, &e.end_pos, rot, w, h, bitmap);
  else
    g3_DrawRotatedBitmap(&e.pos, rot, w, h, bitmap, -1);
  rend_SetZBias(0);
  rend_SetZBufferWriteMask(1);
  // Drawers such as the blast ring and the mass trail use texture coordinates above 1 without
  // setting the wrap type themselves, so any drawer that clamps must restore wrapping.
  rend_SetWrapType(WT_WRAP);
}

void draw_white_ball(vis_effect& e) {
  const int bitmap = Fireballs[FB_WHITE_BALL].image;
  if (!bitmap_ok(bitmap)) return;
  // The flake is tinted with its colour: the renderer tints a texture by the flat colour under flat
  // lighting (with no lighting it would draw it white).
  const uint32_t tint = effect_colour(e.lighting_color);
  rend_SetTextureType(1);
  // Fades over the whole life from 0.6 of full; half-way through the value is 76.
  rend_SetAlphaValue(alpha_255((1 - age_fraction(e)) * 0.6f));
  rend_SetAlphaType(9);
  rend_SetOverlayType(0);
  rend_SetLighting(LS_FLAT);
  rend_SetFlatColor(tint);
  g3_DrawBitmap(&e.pos, e.size, e.size * aspect_of(bitmap), bitmap, static_cast<int32_t>(tint));
}

void draw_line_spark(vis_effect& e) {
  const float t = age_fraction(e);
  rend_SetAlphaType(12);
  rend_SetTextureType(0);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetOverlayType(0);
  vector end = e.pos;
  float a0;
  // A VF_LINE spark joins its two stored points at a fixed strength. Otherwise the line trails
  // behind the motion, e.size units long whatever the speed, and dims with age. A spark at rest
  // keeps end equal to pos.
  if (e.flags & VF_LINE) {
    end = e.end_pos;
    a0 = 0.3f;
  } else {
    vector back = -e.velocity;
    if (vm_NormalizeApprox(&back) > 0) end = e.pos + back * e.size;
    a0 = 1 - t;
  }
  const uint32_t c = effect_colour(e.lighting_color);
  const float r = static_cast<float>(c >> 16) / 255.0f, g = static_cast<float>((c >> 8) & 0xFF) / 255.0f,
              b = static_cast<float>(c & 0xFF) / 255.0f;
  g3Point p0, p1;
  set_point(&p0, e.pos, 0, 0, r, g, b, a0);
  // The far end has alpha 0, so the line fades out along its length.
  set_point(&p1, end, 0, 0, r, g, b, 0);
  g3_DrawShadedLine(&p0, &p1);
}

void draw_blast_ring(vis_effect& e) {
  const int bitmap = e.custom_handle;
  if (!bitmap_ok(bitmap)) return;
  // Elapsed share of the life, taken from life_left and not from the creation time. It drives both
  // radius and fade; VF_REVERSE runs it backwards, so the ring closes in.
  float b = e.life_time > 0 ? (e.life_time - e.life_left) / e.life_time : 1.0f;
  if (e.flags & VF_REVERSE) b = 1 - b;
  const float r = e.size * b;
  const float a = std::min(1.0f, b);
  vector normal;
  if (e.flags & VF_PLANAR) {
    normal = e.end_pos;
  } else {
    // Without a stored plane normal the ring is turned to face the viewer.
    vector eye;
    g3_GetViewPosition(&eye);
    normal = eye - e.pos;
    const float len = vm_LengthApprox(&normal);
    normal = len > 0 ? normal / len : vector{0, 0, 0};
  }
  // Refuses a missing direction, such as a viewer exactly at the centre or a zero plane normal,
  // before a frame is built from it.
  if (!(vm_LengthApprox(&normal) >= 0.5f)) return;
  matrix frame;
  vm_MatrixFromForward(&frame, &normal);
  rend_SetAlphaType(14);
  rend_SetOverlayType(0);
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  rend_SetZBias(-1);
  rend_SetZBufferWriteMask(0);
  constexpr int kSegments = 20;
  vector dirs[kSegments];
  for (int k = 0; k < kSegments; k++) {
    // Twenty steps of 3276 make 65520, 16 units short of a turn. The ring still closes because the
    // last segment joins back to direction 0 through the modulo below.
    const angle at = static_cast<angle>(k * 3276);
    dirs[k] = frame.rvec * angle_Cos(at) + frame.uvec * angle_Sin(at);
  }
  for (int k = 0; k < kSegments; k++) {
    const int j = (k + 1) % kSegments;
    g3Point pts[4];
    // Each segment spans from the full radius to half of it, with the inner edge fully
    // transparent. With size 10 at half life the edges lie at 5 and 2.5 and the outer alpha is
    // 0.5. Adding a to u slides the texture round as the ring grows.
    set_point(&pts[0], e.pos + dirs[k] * r, a, 0, 1 - a);
    set_point(&pts[1], e.pos + dirs[j] * r, a + 1, 0, 1 - a);
    set_point(&pts[2], e.pos + dirs[j] * (r / 2), a + 1, 1, 0);
    set_point(&pts[3], e.pos + dirs[k] * (r / 2), a, 1, 0);
    g3Point* list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
    rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
  }
  rend_SetZBufferWriteMask(1);
  rend_SetZBias(0);
}

void draw_raindrop(vis_effect& e) {
  const int bitmap = Fireballs[e.id].image;
  if (!bitmap_ok(bitmap)) return;
  const float t = age_fraction(e);
  const float s = e.size * (1 - t / 2);
  // Fades in over the first tenth of the life and out over the second half: t = 0.05 and t = 0.75
  // both give 0.5.
  const float f = t > 0.5f ? 1 - (t - 0.5f) * 2 : (t < 0.1f ? t / 0.1f : 1.0f);
  rend_SetTextureType(1);
  rend_SetOverlayType(0);
  rend_SetWrapType(WT_CLAMP);
  rend_SetLighting(LS_NONE);
  rend_SetAlphaType(9);
  if (e.id == FB_RAINDROP) {
    // A screen raindrop stores its position along the viewer's axes, so it is turned into a world
    // point each time it is drawn and stays with the view. Depth testing is off while it is drawn
    // and must be switched on again for whatever comes next.
    vector eye;
    matrix view;
    g3_GetViewPosition(&eye);
    g3_GetUnscaledMatrix(&view);
    const vector at = eye + view.rvec * e.pos.x + view.uvec * e.pos.y + view.fvec * e.pos.z;
    rend_SetZBufferState(0);
    rend_SetAlphaValue(alpha_255(f * 0.4f));
    g3_DrawBitmap(&at, s, s * aspect_of(bitmap), bitmap, -1);
    rend_SetZBufferState(1);
  } else {
    rend_SetAlphaValue(alpha_255(f * 0.2f));
    rend_SetZBufferWriteMask(0);
    // A puddle lies in the plane whose normal is held in end_pos.
    g3_DrawPlanarRotatedBitmap(&e.pos, &e.end_pos, 0, s, s * aspect_of(bitmap), bitmap);
    rend_SetZBufferWriteMask(1);
  }
  rend_SetWrapType(WT_WRAP);
}

// Untextured additive lines in a flat colour, with depth writes off.
void line_state(uint32_t colour) {
  rend_SetTextureType(0);
  rend_SetAlphaType(12);
  rend_SetLighting(LS_NONE);
  // Callers must turn depth writes on again after their last line, so they finish all their early
  // returns before calling this.
  rend_SetZBufferWriteMask(0);
  rend_SetFlatColor(colour);
}

void draw_line(const vector& a, const vector& b, uint32_t colour, float alpha) {
  const float r = static_cast<float>(colour >> 16) / 255.0f, g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
              bl = static_cast<float>(colour & 0xFF) / 255.0f;
  g3Point p0, p1;
  set_point(&p0, a, 0, 0, r, g, bl, alpha);
  set_point(&p1, b, 0, 0, r, g, bl, alpha);
  g3_DrawShadedLine(&p0, &p1);
}

void draw_bolt_line(vis_effect& e) {
  const float h = vm_DistanceApprox(&e.pos, &e.end_pos);
  if (!(h >= 1)) return;
  // velocity.y is the number of points per unit of length: 40 units at 0.5 give 20 points, joined
  // by 19 lines. velocity.x goes to MakeBoltPoints.
  const float count = h * e.velocity.y;
  float a;
  if (e.flags & VF_EXPAND) {
    a = life_fraction(e);
  } else {
    a = 0.7f;
    if ((e.flags & VF_MOVING) && h > 30) {
      // A moving bolt weakens once it is longer than 30 units: at 105 its alpha is halved to 0.35,
      // and beyond 180 it is not drawn.
      const float g = 1 - (h - 30) / 150;
      if (g < 0) return;
      a = 0.7f * g;
    }
  }
  if (!(count >= 2)) return;
  // The limit is compared as a float before the cast, because converting a float too large for an
  // int is undefined. It also keeps n within the points array.
  const int n = count >= MAX_BOLT_POINTS ? MAX_BOLT_POINTS : static_cast<int>(count);
  const uint32_t colour = e.id == FB_ELECTRIC_BOLT_FX ? effect_colour(e.lighting_color) : BOLT_BLUE;
  line_state(colour);
  vector points[MAX_BOLT_POINTS];
  MakeBoltPoints(&e.pos, &e.end_pos, points, n, e.velocity.x);
  for (int k = 0; k + 1 < n; k++) draw_line(points[k], points[k + 1], colour, a);
  rend_SetZBufferWriteMask(1);
}

// Draws a corkscrew around the line from end_pos to pos. velocity.x holds the steps per unit of
// length and velocity.y the radius.
void draw_sine_wave(vis_effect& e) {
  const vector d = e.pos - e.end_pos;
  const float m = vm_LengthApprox(&d);
  if (!(m >= 0.1f)) return;
  const float u = e.velocity.x;
  const float steps_f = u * m;
  if (!(steps_f >= 1)) return;
  const int steps = steps_f >= MAX_SINE_STEPS ? MAX_SINE_STEPS : static_cast<int>(steps_f);
  // Each step is 1 / u long, so 10 units at u = 2 take 20 steps of 0.5. The checks above already
  // ensure that m and u are positive.
  const vector step = d / m / u;
  matrix frame;
  vm_MatrixFromForward(&frame, &step, &e.velocity);
  const float radius = e.velocity.y;
  line_state(BOLT_BLUE);
  const float alpha = life_fraction(e);
  // The starting angle advances 2000 units a frame, which makes the wave spin, and differs between
  // records. Unsigned arithmetic lets it wrap harmlessly.
  uint32_t at = static_cast<uint32_t>(Frame_count) * 2000u + static_cast<uint32_t>(record_index(&e)) * 5000u;
  vector axis = e.end_pos, last = e.end_pos;
  for (int k = 0; k < steps; k++) {
    axis += step;
    const angle a = static_cast<angle>(at);
    const vector p = axis + frame.uvec * (radius * angle_Sin(a)) + frame.rvec * (radius * angle_Cos(a));
    draw_line(last, p, BOLT_BLUE, alpha);
    last = p;
    // At 4000 units a step one turn takes a little over 16 steps.
    at += 4000u;
  }
  rend_SetZBufferWriteMask(1);
}

void draw_textured_beam(vis_effect& e) {
  g3Point corners[4];
  if (!BuildBeamQuad(&e.pos, &e.end_pos, e.width, corners)) return;
  const float a = (e.flags & VF_EXPAND) ? life_fraction(e) : 1.0f;
  float su = 0, sv = 0;
  int bitmap;
  // variant tells what custom_handle is: a texture, with its own blend, opacity, animation and
  // scrolling, or a plain bitmap.
  if (e.variant) {
    const int tex = e.custom_handle;
    bitmap = texture_image(tex, age_fraction(e));
    // Must come before the Textures reads below, since a bad texture index also yields -1.
    if (bitmap < 0) return;
    rend_SetAlphaType((Textures[tex].flags & TXF_ADDITIVE) ? 9 : 3);
    rend_SetAlphaValue(alpha_255(a * Textures[tex].opacity));
    su = scroll(Game_time, Textures[tex].scroll_u_period);
    sv = scroll(Game_time, Textures[tex].scroll_v_period);
  } else {
    bitmap = e.custom_handle;
    rend_SetAlphaType(3);
    rend_SetAlphaValue(alpha_255(a));
  }
  if (!bitmap_ok(bitmap)) return;
  rend_SetZBufferWriteMask(0);
  // Scrolled coordinates run past 1 and need wrapping; a beam that stands still is clamped so its
  // edges do not pick up the opposite side of the bitmap.
  rend_SetWrapType(su == 0 && sv == 0 ? WT_CLAMP : WT_WRAP);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetTextureType(1);
  const float us[4] = {su, su + 1, su + 1, su}, vs[4] = {sv, sv, sv + 1, sv + 1};
  g3Point* list[4];
  list_corners(corners, us, vs, -1, list);
  rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
  rend_SetZBufferWriteMask(1);
  rend_SetWrapType(WT_WRAP);
}

void draw_lightning_bolt(vis_effect& e) {
  const float l = vm_DistanceApprox(&e.pos, &e.end_pos);
  if (!(l >= 1)) return;
  g3Point corners[4];
  if (!BuildBeamQuad(&e.pos, &e.end_pos, e.width, corners)) return;
  if (!texture_ok(e.custom_handle)) return;
  const int bitmap = GetCurrentTextureBitmap(e.custom_handle, true);
  if (!bitmap_ok(bitmap)) return;
  const float a = (e.flags & VF_EXPAND) ? life_fraction(e) : 0.7f;
  const float passes = e.velocity.x;
  if (!(passes > 0)) return;
  // The same quad is drawn several times to strengthen the bolt. A fraction rounds up, so 2.3
  // means 3 passes, and the count stops at 8.
  const int count = passes >= MAX_LIGHTNING_PASSES ? MAX_LIGHTNING_PASSES : static_cast<int>(std::ceil(passes));
  rend_SetTextureType(1);
  rend_SetLighting(LS_FLAT);
  rend_SetAlphaType(9);
  rend_SetWrapType(WT_WRAP);
  rend_SetFlatColor(effect_colour(e.lighting_color));
  rend_SetAlphaValue(alpha_255(a));
  rend_SetZBufferWriteMask(0);
  float o = e.velocity.z;
  // velocity.z is the number of texture repeats along the bolt. With variant set it is scaled by
  // length over width, so a bolt 100 long and 10 wide with a value of 1 repeats 10 times and the
  // pattern keeps its proportions.
  if (e.variant && e.width > 0) o *= l / static_cast<float>(e.width);
  const float period = e.velocity.y;
  // Share of the current scroll period gone by: time 10 with a period of 4 gives 0.5. A zero
  // period stops the scrolling.
  const float w = period != 0 && std::isfinite(period) ? std::fmod(Game_time, period) / period : 0.0f;
  const float us[4] = {0, 1, 1, 0}, vs[4] = {w, w, w + o, w + o};
  g3Point* list[4];
  list_corners(corners, us, vs, -1, list);
  for (int pass = 0; pass < count; pass++) rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
  rend_SetZBufferWriteMask(1);
}

void draw_line_trail(vis_effect& e) {
  const float life = life_fraction(e);
  // A new trail starts with no width, widens to 0.8 of e.width while its remaining life falls from
  // 1 to 0.8, then narrows to nothing. At 0.9 it is 0.45 of e.width.
  const float half = life <= 0.8f ? e.width * life : e.width * life * (1 - (life - 0.8f) / 0.2f);
  g3Point corners[4];
  if (!BuildBeamQuad(&e.pos, &e.end_pos, half, corners)) return;
  const int tex = e.custom_handle;
  const int bitmap = texture_image(tex, age_fraction(e));
  if (!bitmap_ok(bitmap)) return;
  rend_SetAlphaType((Textures[tex].flags & TXF_ADDITIVE) ? 14 : 6);
  rend_SetZBufferWriteMask(0);
  rend_SetOverlayType(0);
  rend_SetColorModel(CM_MONO);
  rend_SetFlatColor(effect_colour(e.lighting_color));
  rend_SetTextureType(1);
  rend_SetLighting(LS_FLAT);
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  g3Point* list[4];
  // Held at 0 because list_corners reads a negative alpha as a request to set none, which an
  // expired life would otherwise trigger.
  list_corners(corners, us, vs, std::max(0.0f, life * 0.7f), list);
  rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
  rend_SetZBufferWriteMask(1);
}

// The sparkle texture, kept once found. A kept handle is checked against its name and looked up
// again when the slot was freed or reused (textures are reloaded between levels), and a failed
// lookup is not kept, so that a texture loaded later is still found.
int g_mass_trail_texture = -1;

int mass_trail_texture() {
  const int t = g_mass_trail_texture;
  if (texture_ok(t) && strcasecmp(Textures[t].name, "MassTrail") == 0) return t;
  g_mass_trail_texture = FindTextureByName("MassTrail");
  return g_mass_trail_texture;
}

// One tube of 16 quads of the given radius between the two ends of a mass trail.
void draw_tube(const vis_effect& e, const matrix& frame, float radius, float length, int bitmap) {
  // Both rings of corners are computed once, so neighbouring quads share exact positions and leave
  // no cracks.
  vector at_pos[TUBE_SIDES], at_end[TUBE_SIDES];
  for (int k = 0; k < TUBE_SIDES; k++) {
    const angle a = static_cast<angle>(k * (65536 / TUBE_SIDES));
    const vector off = frame.uvec * (radius * angle_Sin(a)) - frame.rvec * (radius * angle_Cos(a));
    at_pos[k] = e.pos + off;
    at_end[k] = e.end_pos + off;
  }
  for (int k = 0; k < TUBE_SIDES; k++) {
    // The previous side; side 0 pairs with side 15, which closes the tube.
    const int p = (k + TUBE_SIDES - 1) % TUBE_SIDES;
    g3Point pts[4];
    set_point(&pts[0], at_end[p], 0, 0, 1);
    // The texture repeats every 2 units of length, so a trail 10 long shows it 5 times.
    set_point(&pts[1], at_pos[p], 0, length / 2, 1);
    set_point(&pts[2], at_pos[k], 1, length / 2, 1);
    set_point(&pts[3], at_end[k], 1, 0, 1);
    g3Point* list[4] = {&pts[0], &pts[1], &pts[2], &pts[3]};
    rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
  }
}

void draw_mass_trail(vis_effect& e) {
  const bool large = e.id == FB_MASS_TRAIL_LARGE;
  vector dir = e.end_pos - e.pos;
  const float length = vm_Normalize(&dir);
  // Ends that coincide give no direction to build the frame from.
  if (!(length > 0) || !std::isfinite(length)) return;
  matrix frame;
  vm_MatrixFromForward(&frame, &dir);
  // Tube radius: a width of 8 gives 2, or 6 for the large trail. A thinner core at a quarter of
  // this radius is drawn first in a fixed pale colour, then the outer tube in the effect's colour.
  const float d = static_cast<float>(e.width) * 0.25f * (large ? 3.0f : 1.0f);
  const int bitmap = texture_ok(e.custom_handle) ? GetCurrentTextureBitmap(e.custom_handle, false) : -1;
  const int alpha = alpha_255(life_fraction(e) * 0.5f);
  rend_SetAlphaType(9);
  rend_SetOverlayType(0);
  rend_SetTextureType(1);
  rend_SetLighting(LS_FLAT);
  rend_SetZBufferWriteMask(0);
  rend_SetAlphaValue(alpha);
  if (bitmap_ok(bitmap)) {
    rend_SetFlatColor(large ? 0xFFAAAA : 0xC8C8FF);
    draw_tube(e, frame, d / 4, length, bitmap);
    rend_SetFlatColor(effect_colour(e.lighting_color));
    draw_tube(e, frame, d, length, bitmap);
  }
  // The large trail has no sparkles; -1 fails the texture check below.
  const int sparkle_texture = large ? -1 : mass_trail_texture();
  if (texture_ok(sparkle_texture)) {
    const int sparkle = GetCurrentTextureBitmap(sparkle_texture, false);
    float spacing = 3;
    int n = MAX_SPARKLES;
    // Sparkles sit 3 units apart until that would take more than 400; longer trails spread them
    // out, so 2400 units use a spacing of 6. The loop starts at 1 and stops before n, so 30 units
    // get 9 sparkles and none at pos.
    if (length / 3 <= MAX_SPARKLES)
      n = static_cast<int>(length / 3);
    else
      spacing = length / MAX_SPARKLES;
    if (bitmap_ok(sparkle) && bm_MakeBitmapResident(sparkle)) {
      rend_SetLighting(LS_NONE);
      rend_SetAlphaType(9);
      rend_SetAlphaValue(alpha);
      // 262144 is four full turns, so the pulse runs through four cycles a second backwards and
      // shows no jump when the fraction returns to 0. The negative value goes through int because
      // converting it straight to unsigned would be undefined.
      const int phase = static_cast<int>(scroll(Game_time, 1) * -262144.0f);
      const float aspect = aspect_of(sparkle);
      for (int m = 1; m < n; m++) {
        const vector at = e.pos + dir * (static_cast<float>(m) * spacing);
        // The size swings between 0.7 and 1.3, and the 9000 units between neighbours make the
        // pulse travel along the trail.
        const float s = 1 + 0.3f * angle_Sin(static_cast<angle>(static_cast<uint32_t>(phase) + m * 9000u));
        g3_DrawPlanarRotatedBitmap(&at, &dir, static_cast<angle>(m * 2000), s, s * aspect, sparkle);
      }
    }
  }
  rend_SetZBufferWriteMask(1);
}

}  // namespace

// Builds a flat strip from a to b, turned towards the viewer, as four rotated corners in the order
// a minus side, a plus side, b plus side, b minus side. Texture coordinates and alpha are left to
// the caller.
bool BuildBeamQuad(const vector* a, const vector* b, float half_width, g3Point* corners) {
  if (!a || !b || !corners) return false;
  vector eye;
  g3_GetViewPosition(&eye);
  vector along = *b - *a, view = *a - eye, side;
  vm_Normalize(&along);
  vm_Normalize(&view);
  // The cross product is at right angles to both the beam and the line of sight, so the strip
  // shows its full width.
  vm_Cross(&side, &along, &view);
  vm_Normalize(&side);
  const vector at[4] = {*a - side * half_width, *a + side * half_width, *b + side * half_width, *b - side * half_width};
  uint8_t all = 0xFF;
  for (int k = 0; k < 4; k++) {
    corners[k] = {};
    all &= g3_RotatePoint(&corners[k], &at[k]);
  }
  // A bit left in all means the four corners share the same clip code, so the whole strip lies off
  // one side of the view and the caller skips it.
  return all == 0;
}

void DrawVisEffect(vis_effect* vis) {
  // Also bounds the id for draw_billboard, which uses it to index Fireballs.
  if (!vis || vis->id > FB_MASS_TRAIL_LARGE) return;
  vis_effect& e = *vis;
  switch (e.id) {
    case FB_BLAST_RING_ORANGE: draw_blast_ring(e); break;
    case FB_LINE_SPARK: draw_line_spark(e); break;
    case FB_RAINDROP:
    case FB_PUDDLE: draw_raindrop(e); break;
    case FB_ELECTRIC_BOLT:
    case FB_ELECTRIC_BOLT_FX: draw_bolt_line(e); break;
    case FB_SINE_WAVE: draw_sine_wave(e); break;
    case FB_TEXTURED_BEAM: draw_textured_beam(e); break;
    case FB_WHITE_BALL: draw_white_ball(e); break;
    case FB_LIGHTNING_BOLT: draw_lightning_bolt(e); break;
    case FB_LINE_TRAIL: draw_line_trail(e); break;
    case FB_MASS_TRAIL:
    case FB_MASS_TRAIL_LARGE: draw_mass_trail(e); break;
    default: draw_billboard(e); break;
  }
}
