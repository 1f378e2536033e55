// The sky drawing: the dome (textured or coloured), the stars with their streaks while the main
// view turns fast, the satellites with halo and haze, and the weather's lightning (the flash over
// the dome, then a forked bolt in the next frame).
#include "view/sky_draw.h"

#include <algorithm>
#include <cmath>

#include "files/bitmap.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "view/render_mine.h"
#include "world/sky.h"
#include "world/terrain.h"
#include "world/weather_state.h"

namespace {

// The dome points of this frame, [column][ring].
g3Point g_dome[SKY_DOME_COLUMNS][SKY_DOME_RINGS];
matrix g_view;  // the view matrix given to DrawSky

constexpr int kMaxBoltSegments = 2000;  // a bolt from an absurd viewer height still ends
constexpr int kMaxBoltTips = 8;

// Each component is a dot product with one row of m, so the result is v measured along m's right,
// up and forward axes. There is no translation. The same function turns points into view space and
// spins the stored sky vectors.
inline vector Rotate(const matrix& m, const vector& v) { return {m.rvec * v, m.uvec * v, m.fvec * v}; }

// The flag is added with OR, so the rotated and clip state already on the point survives
// colouring.
void SetColour(g3Point* p, float r, float g, float b, float a) {
  p->r = r;
  p->g = g;
  p->b = b;
  p->a = a;
  p->flags |= PNT_RGBA;
}

void SetColour(g3Point* p, uint32_t rgb, float a) {
  SetColour(p, ((rgb >> 16) & 0xFF) / 255.0f, ((rgb >> 8) & 0xFF) / 255.0f, (rgb & 0xFF) / 255.0f, a);
}

// Turns every vector about the vertical axis by this frame's share of the rotation rate.
void RotateAboutVertical(vector* v, int count) {
  // 182.04444 is 65536 / 360, so Frametime times the rate counts as degrees and becomes angle
  // units. A rate of 2 over 0.05 is 0.1 degrees, or 18.2 units, truncated to 18.
  const double turn = static_cast<double>(Frametime) * Terrain_sky.rotate_rate * 182.04444;
  // Converting a NaN or an infinity to an integer is undefined, so such a turn leaves the vectors
  // as they are.
  if (!std::isfinite(turn)) return;
  // The remainder by a full circle keeps even a huge turn within what the integer cast can hold.
  const angle heading = static_cast<angle>(static_cast<int64_t>(std::fmod(std::trunc(turn), 65536.0)));
  matrix m;
  vm_MatrixFromAngles(&m, 0, heading, 0);
  vm_Reorthogonalize(&m);
  // The vectors are turned in place, so the rotation accumulates from frame to frame in the
  // caller's array.
  for (int i = 0; i < count; i++) v[i] = Rotate(m, v[i]);
}

// The four dome points of a band quad (ring k of j, ring k of j + 1, ring k + 1 of j + 1, ring
// k + 1 of j), or of a cap triangle when k is 0.
int DomeCell(int j, int k, g3Point* out) {
  // The last column joins back to column 0, which closes the dome.
  const int j1 = (j + 1) % SKY_DOME_COLUMNS;
  if (k == 0) {
    // The corners are copies, so a caller can colour or texture them without changing g_dome for
    // the neighbouring cells. The caller's array needs room for 4 points even though the cap fills
    // only 3.
    out[0] = g_dome[j][0];
    out[1] = g_dome[j1][1];
    out[2] = g_dome[j][1];
    return 3;
  }
  out[0] = g_dome[j][k];
  out[1] = g_dome[j1][k];
  out[2] = g_dome[j1][k + 1];
  out[3] = g_dome[j][k + 1];
  return 4;
}

void DrawPoints(int bitmap, g3Point* pts, int n, int map_type) {
  // The pointer list bounds n at 8; the largest polygon passed in here is the 6-point lightning
  // band.
  g3Point* ptrs[8];
  for (int i = 0; i < n; i++) ptrs[i] = &pts[i];
  rend_DrawPolygon3D(bitmap, ptrs, n, map_type);
}

// The quads between ring 4 (sky colour) and ring 5 (horizon colour).
void DrawHorizonBand() {
  rend_SetTextureType(0);
  rend_SetColorModel(CM_RGB);
  rend_SetAlphaType(ALPHA_TYPE_OPAQUE);
  for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
    g3Point q[4];
    DomeCell(j, 4, q);
    // DomeCell returns the upper ring's two corners first, so corners 0 and 1 take the sky colour
    // and 2 and 3 the horizon colour. The renderer blends between them.
    SetColour(&q[0], Terrain_sky.sky_color, 1.0f);
    SetColour(&q[1], Terrain_sky.sky_color, 1.0f);
    SetColour(&q[2], Terrain_sky.horizon_color, 1.0f);
    SetColour(&q[3], Terrain_sky.horizon_color, 1.0f);
    DrawPoints(0, q, 4, MAP_TYPE_BITMAP);
  }
}

// The bitmap of a fireball's image (the first frame of an animation).
int FireballBitmap(int id) {
  const fireball& f = Fireballs[id];
  if (f.image < 0) return 0;
  // For these two kinds the image is an index into VClips; otherwise it is itself the bitmap
  // handle returned below.
  if ((f.kind == FBK_EXPLOSION || f.kind == FBK_SMOKE) && f.image < MAX_VCLIPS) {
    const vclip& vc = VClips[f.image];
    // A clip without references or frames has no first frame to read, so the result is bitmap 0.
    return vc.ref_count && vc.frames && vc.frame_count > 0 ? vc.frames[0] : 0;
  }
  return f.image;
}

// Height over width of a bitmap (1 when unknown).
float Aspect(int bitmap) {
  // Callers multiply a width by this to get the matching height: a 128x64 bitmap gives 0.5.
  const int w = bm_GetWidth(bitmap), h = bm_GetHeight(bitmap);
  return w > 0 && h > 0 ? static_cast<float>(h) / static_cast<float>(w) : 1.0f;
}

}  // namespace

void DrawColoredSky() {
  // The band is only a blend between these two colours, so when they are equal nothing is drawn.
  if (Terrain_sky.horizon_color == Terrain_sky.sky_color) return;
  DrawHorizonBand();
}

void DrawTexturedSky() {
  const int bitmap = GetCurrentTextureBitmap(Terrain_sky.dome_texture, false);
  rend_SetWrapType(WT_WRAP);
  rend_SetTextureType(2);
  rend_SetColorModel(CM_MONO);
  rend_SetAlphaType(ALPHA_TYPE_OPAQUE_BLENDED);
  // Cells 0 to 3 cover rings 0 to 4; the band from ring 4 to ring 5 is left to DrawHorizonBand.
  for (int k = 0; k < 4; k++) {
    for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
      g3Point q[4];
      const int n = DomeCell(j, k, q);
      const int j1 = (j + 1) % SKY_DOME_COLUMNS;
      // Texture coordinates of the same corners: (j, k), (j1, k), (j1, k + 1), (j, k + 1); the cap
      // triangle is (j, 0), (j1, 1), (j, 1).
      const int cols[4] = {j, j1, j1, j};
      // These index lists must keep the corner order of DomeCell, or the texture would be twisted
      // across the cells.
      const int rings[4] = {k, k, k + 1, k + 1};
      const int cap_cols[3] = {j, j1, j};
      const int cap_rings[3] = {0, 1, 1};
      for (int i = 0; i < n; i++) {
        const int c = k == 0 ? cap_cols[i] : cols[i], r = k == 0 ? cap_rings[i] : rings[i];
        q[i].u = Sky_dome_u[c][r];
        q[i].v = Sky_dome_v[c][r];
        q[i].r = 1.0f;
        q[i].flags |= PNT_UV | PNT_L;
      }
      DrawPoints(bitmap, q, n, MAP_TYPE_BITMAP);
    }
  }
  DrawHorizonBand();
  rend_SetWrapType(WT_WRAP);
}

void DrawStars(const matrix* m) {
  rend_SetLighting(LS_NONE);
  rend_SetTextureType(0);
  rend_SetOverlayType(0);
  rend_SetColorModel(CM_MONO);
  rend_SetAlphaType(4);
  rend_SetZBufferState(0);
  // The stars lie far beyond the usual clip distance, so it is raised for them and set to 60000
  // again at the end.
  g3_SetFarClipZ(6000000.0f);
  // Only the main view turns the stars, draws streaks and records positions, so another view drawn
  // in between can't disturb the motion measured here.
  const bool main_view = Rendering_main_view;
  if (main_view && (Terrain_sky.flags & SKYF_ROTATE_STARS) && Terrain_sky.rotate_rate > 0)
    RotateAboutVertical(Sky_stars.pos, SKY_NUM_STARS);
  for (int k = 0; k < SKY_NUM_STARS; k++) {
    const uint32_t colour = Sky_stars.color[k];
    g3Point head{};
    // Stars are rotated but not moved by the viewer's position, so flying about doesn't shift
    // them.
    head.view_pos = Rotate(*m, Sky_stars.pos[k]);
    const vector q = Sky_stars.last_view_pos[k];
    const vector d = q - head.view_pos;
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    const float hi = std::max({ax, ay, az}), lo = std::min({ax, ay, az});
    // Approximates the length of d without a square root, from its largest, middle and smallest
    // parts. For (12000, 9000, 0) it gives 12000 + 3375 = 15375, where the exact length is 15000.
    const float w = hi + 0.375f * (ax + ay + az - hi - lo) + 0.1875f * lo;
    if (main_view && w > 9000.0f) {
      // The streak grows with the star's movement since the last main view. For w = 18000, a is
      // 0.2, the tail lies about 13500 back towards the old position, and the head's alpha is 0.2
      // * 0.4 + 0.6 = 0.68. From a = 0.25 on, the head stays at 0.6.
      const float a = std::min(1.0f, w / 90000.0f);
      g3Point tail{};
      tail.view_pos = head.view_pos + d / w * (a * 0.75f * 90000.0f);
      SetColour(&head, colour, std::max(0.0f, 1.0f - 4.0f * a) * 0.4f + 0.6f);
      SetColour(&tail, colour, 0.0f);
      g3Point* p0 = &head;
      g3Point* p1 = &tail;
      const uint8_t c0 = g3_CodePoint(p0), c1 = g3_CodePoint(p1);
      // A shared code bit means both ends lie outside the same clip plane, so nothing shows.
      // Clipping may replace either pointer with a temporary point, hence the use of p0 and p1
      // from here on and their release after the draw.
      if (!(c0 & c1) && g3_ClipLine(&p0, &p1, static_cast<uint8_t>(c0 | c1))) {
        g3_ProjectPoint(p0);
        g3_ProjectPoint(p1);
        rend_DrawShadedLine(p0, p1);
        if (p0->flags & PNT_TEMP) FreeTempPoint(p0);
        if (p1->flags & PNT_TEMP) FreeTempPoint(p1);
      }
    } else if (g3_CodePoint(&head) == 0) {
      g3_ProjectPoint(&head);
      // A star without a streak is a line one pixel long, drawn only when its point is inside the
      // view.
      g3Point right = head;
      right.sx += 1.0f;
      SetColour(&head, colour, 1.0f);
      SetColour(&right, colour, 1.0f);
      rend_DrawShadedLine(&head, &right);
    }
    // This must follow the streak calculation, which still needs the position of the previous main
    // view.
    if (main_view) Sky_stars.last_view_pos[k] = head.view_pos;
  }
  rend_SetZBufferState(1);
  g3_SetFarClipZ(60000.0f);
}

void DrawSatelliteHaze(const vector* centre, angle bank, float w, float h, int bitmap, float red, float green,
                       float blue) {
  // The view's right and up axes, turned by its bank about the view direction.
  matrix unscaled;
  g3_GetUnscaledMatrix(&unscaled);
  matrix level;
  euler_angles a;
  vm_AnglesFromMatrix(&a, &unscaled);
  // The view's pitch and heading with bank 0, so that the bank passed in is the only roll applied.
  vm_MatrixFromAngles(&level, a.p, a.h, 0);
  float s = 0, c = 1;
  vm_AngleSinCos(bank, &s, &c);
  // At bank 0 these are the level axes; at a quarter turn right becomes -uvec and up becomes rvec.
  const vector right = level.rvec * c - level.uvec * s;
  const vector up = level.uvec * c + level.rvec * s;
  // w and h are half sizes: the quad spans 2w by 2h around the centre.
  const vector corners[4] = {*centre - right * w + up * h, *centre + right * w + up * h, *centre + right * w - up * h,
                             *centre - right * w - up * h};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  g3Point pts[4];
  for (int i = 0; i < 4; i++) {
    pts[i] = {};
    g3_RotatePoint(&pts[i], &corners[i]);
    pts[i].u = uv[i][0];
    pts[i].v = uv[i][1];
    pts[i].flags |= PNT_UV;
    SetColour(&pts[i], red, green, blue, 0.4f);
  }
  rend_SetLighting(LS_NONE);
  rend_SetFlatColor(Terrain_sky.sky_color);
  rend_SetAlphaType(6);
  rend_SetTextureType(0);
  DrawPoints(bitmap, pts, 4, MAP_TYPE_BITMAP);
}

void DrawSkyFlash() {
  rend_SetTextureType(0);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetAlphaType(12);
  // Covers each cell of the dome, the cap included, using the g_dome points DrawSky has filled for
  // this view.
  for (int k = 0; k < SKY_DOME_RINGS - 1; k++) {
    for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
      g3Point q[4];
      const int n = DomeCell(j, k, q);
      for (int i = 0; i < n; i++) SetColour(&q[i], 0.8f, 0.8f, 1.0f, 0.3f);
      DrawPoints(0, q, n, MAP_TYPE_BITMAP);
    }
  }
}

void DrawLightningSegment(const vector* from, const vector* to) {
  g3Point a{}, b{};
  const uint8_t ca = g3_RotatePoint(&a, from), cb = g3_RotatePoint(&b, to);
  // Both ends lie beyond the same clip plane, so no part of the segment can show.
  if (ca & cb) return;
  // Half the width of the glow, 10 units along the viewer's right axis, or along world x when
  // there is no viewer.
  const vector w = Viewer_object ? Viewer_object->orient.rvec * 10.0f : vector{10.0f, 0.0f, 0.0f};
  rend_SetTextureType(0);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetAlphaType(12);
  SetColour(&a, 0.2f, 0.4f, 1.0f, 1.0f);
  SetColour(&b, 0.2f, 0.4f, 1.0f, 1.0f);
  // The line is projected without clipping, so it needs both ends inside the view. The band below
  // is drawn in either case.
  if (!(ca | cb)) {
    g3_ProjectPoint(&a);
    g3_ProjectPoint(&b);
    rend_DrawShadedLine(&a, &b);
  }
  // The outline runs along one edge of the band and back, with points 1 and 4 on the centre line.
  // Those two are opaque and the outer four have alpha 0.3, so the bolt fades sideways.
  const vector at[6] = {*from - w, *from, *from + w, *to + w, *to, *to - w};
  g3Point pts[6];
  for (int i = 0; i < 6; i++) {
    pts[i] = {};
    g3_RotatePoint(&pts[i], &at[i]);
    SetColour(&pts[i], 0.2f, 0.4f, 1.0f, (i == 1 || i == 4) ? 1.0f : 0.3f);
  }
  DrawPoints(0, pts, 6, MAP_TYPE_BITMAP);
}

void DrawSkyLightningBolt() {
  vector viewer = {0, 0, 0};
  angle viewer_heading = 0;
  if (Viewer_object) {
    viewer = Viewer_object->pos;
    euler_angles a;
    vm_AnglesFromMatrix(&a, &Viewer_object->orient);
    viewer_heading = a.h;
  }
  // The random part runs from -500 to 499, giving -15000 to 14970 angle units, so the bolt stands
  // within about 82 degrees of the viewer's heading.
  const int turn = static_cast<int>(((game_rand() % 1000) - 500) / 500.0f * 15000.0f);
  const angle heading = static_cast<angle>(viewer_heading + turn);
  matrix hm;
  vm_MatrixFromAngles(&hm, 0, heading, 0);
  const vector f = hm.fvec;
  const float start_y = viewer.y + 800.0f + static_cast<float>(game_rand() % 100);
  const vector start = {viewer.x + 4000.0f * f.x, start_y, viewer.z + 4000.0f * f.z};
  // The height below which a branch ends. With the viewer at y = 100 the bolt starts between 900
  // and 999 and stops between -200 and 199.
  const float stop = static_cast<float>(game_rand() % 400) - 2.0f * viewer.y;

  rend_SetAlphaType(9);
  rend_SetAlphaValue(127);
  rend_SetLighting(LS_NONE);
  // Two bolts in three get a glow at their origin, with a size of 300 to 499.
  if (game_rand() % 3 != 0) {
    const int id = (game_rand() & 1) ? FB_LIGHTNING_ORIGIN_A : FB_LIGHTNING_ORIGIN_B;
    const int bitmap = FireballBitmap(id);
    const float s = 300.0f + static_cast<float>(game_rand() % 200);
    g3_DrawRotatedBitmap(&start, 0, s, s * Aspect(bitmap), bitmap, -1);
  }

  struct tip {
    vector at;
    int forks;
  };
  // A stack of branch ends. The top one is followed until it ends, then the one below it resumes
  // from its fork.
  tip tips[kMaxBoltTips];
  int top = 0;
  tips[top++] = {start, 0};
  for (int segments = 0; top > 0 && segments < kMaxBoltSegments; segments++) {
    tip& t = tips[top - 1];
    // u lies in -1 to 0.99 and v in 0.3 to 1.29, so a segment shifts up to 70 sideways and drops
    // 30 to 129. The drop is never zero, which brings each branch to its stop height.
    const float u = static_cast<float>((game_rand() % 200) - 100) / 100.0f;
    const float v = static_cast<float>(game_rand() % 100) / 100.0f + 0.3f;
    const vector next = t.at + hm.rvec * (70.0f * u) - hm.uvec * (100.0f * v);
    const vector from = t.at;
    DrawLightningSegment(&from, &next);
    // Tests the segment's start, so the last segment drawn may reach below the stop height. The
    // negated form also ends a branch whose height is NaN.
    if (!(from.y >= stop)) {
      top--;
    } else if (game_rand() % 8 == 0 && t.forks < 2 && top < kMaxBoltTips) {
      // Both branches go on from the same point with the raised count. As a branch with count 2 no
      // longer forks, a bolt has at most 4 branch ends.
      const int forks = t.forks + 1;
      t = {next, forks};
      tips[top++] = {next, forks};
    } else {
      t.at = next;
    }
  }
}

void DrawSky(const vector* pos, const matrix* m) {
  g_view = *m;
  rend_SetLighting(LS_VERTEX);
  rend_SetZBufferState(0);
  rend_SetZBufferWriteMask(0);
  // Turning is limited to the main view, so further views in a frame don't speed the dome up.
  if (Rendering_main_view && (Terrain_sky.flags & SKYF_ROTATE_DOME) && Terrain_sky.rotate_rate > 0)
    RotateAboutVertical(&Sky_dome_points[0][0], SKY_DOME_COLUMNS * SKY_DOME_RINGS);
  for (int j = 0; j < SKY_DOME_COLUMNS; j++) {
    for (int i = 0; i < SKY_DOME_RINGS; i++) {
      const vector d = Sky_dome_points[j][i];
      g3Point& p = g_dome[j][i];
      p = {};
      // The dome follows the viewer fully in x and z but only by half in height. At y = 200, a
      // point with d.y = 50 stands at world height 150, 50 below the eye, so the horizon sinks as
      // the viewer climbs.
      p.world_pos = {d.x + pos->x, d.y + pos->y / 2, d.z + pos->z};
      p.view_pos = Rotate(*m, {d.x, d.y - pos->y / 2, d.z});
      // Marks view_pos as already computed; the clip codes set next are carried along in
      // DomeCell's copies.
      p.flags = PNT_ROTATED;
      g3_CodePoint(&p);
    }
  }
  if (Terrain_sky.textured)
    DrawTexturedSky();
  else
    DrawColoredSky();
  if (Terrain_sky.flags & SKYF_STARS) DrawStars(m);

  // The count is capped at the size of the satellite arrays read in the loop.
  const int satellites = std::min<int>(Terrain_sky.num_satellites, MAX_SATELLITES);
  if ((Terrain_sky.flags & SKYF_SATELLITES) && satellites > 0) {
    rend_SetWrapType(WT_CLAMP);
    rend_SetColorModel(CM_MONO);
    matrix unscaled;
    g3_GetUnscaledMatrix(&unscaled);
    euler_angles view_angles;
    vm_AnglesFromMatrix(&view_angles, &unscaled);
    for (int i = 0; i < satellites; i++) {
      const int texture = Terrain_sky.satellite_texture[i];
      const int bitmap = GetCurrentTextureBitmap(texture, false);
      vector d = Terrain_sky.satellite_pos[i] - *pos;
      // A viewer exactly at the satellite's position gives no direction, so the x axis stands in.
      if (vm_Normalize(&d) == 0) d = {1, 0, 0};
      // Each satellite is drawn at the same distance along its direction, so its apparent size
      // doesn't depend on how far away its stored position is.
      vector centre = *pos + d * (Terrain_sky.radius * 3.0f);
      float r = Terrain_sky.satellite_r[i], g = Terrain_sky.satellite_g[i], b = Terrain_sky.satellite_b[i];
      const float top = std::max({r, g, b});
      // Dividing by the largest part keeps the hue: (2, 1, 0.5) becomes (1, 0.5, 0.25).
      if (top > 1) r /= top, g /= top, b /= top;
      const float size = Terrain_sky.satellite_size[i];
      if (Terrain_sky.satellite_flags[i] & SATF_HALO) {
        // The halo is drawn first and leaves no depth values, so it can't hide the satellite drawn
        // over it.
        rend_SetZBufferWriteMask(0);
        DrawColoredRing(&centre, r, g, b, 0.4f, 0.0f, size * 1.2f, 0.3f, false, 0);
        rend_SetZBufferWriteMask(1);
      }
      // The range test comes first so that Textures is never read out of bounds; without a usable
      // texture the opacity is 1.
      const bool used = texture >= 0 && texture < MAX_TEXTURES && Textures[texture].in_use;
      rend_SetAlphaType(used && (Textures[texture].flags & 0x200000) ? 9 : ALPHA_TYPE_CONSTANT);
      rend_SetLighting(LS_NONE);
      rend_SetAlphaValue(static_cast<int>((used ? Textures[texture].opacity : 1.0f) * 255.0f));
      g3_DrawPlanarRotatedBitmap(&centre, &d, 0, size, size * Aspect(bitmap), bitmap);
      if (Terrain_sky.satellite_flags[i] & SATF_HAZE) {
        const uint32_t c = Terrain_sky.sky_color;
        // The haze lays the sky colour over the satellite with the same half sizes, using the
        // view's own bank.
        DrawSatelliteHaze(&centre, view_angles.b, size, size * Aspect(bitmap), bitmap, ((c >> 16) & 0xFF) / 255.0f,
                          ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f);
      }
    }
  }

  if (Weather.flags & WEATHER_FLAGS_LIGHTNING) {
    // State 2 is tested before state 1, so the flash and its bolt fall in successive calls. In the
    // other order, the flash's step to 2 would draw the bolt at once.
    if (Weather.flash_state == 2) {
      DrawSkyLightningBolt();
      Weather.flash_state = 0;
    }
    if (Weather.flash_state == 1) {
      DrawSkyFlash();
      Weather.flash_state = 2;
    }
  }
  // The satellites and the bolt leave their own alpha value behind, so full opacity is set again
  // for later drawing.
  rend_SetAlphaValue(255);
  rend_SetZBufferState(1);
}
