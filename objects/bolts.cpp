// Electrical bolts crackling over a model, the jagged points of a bolt line, and the single-colour
// shapes (rings, discs, glows and spheres) that the gravity well, matcens, the sky and the object
// renderer draw inside a frame.
#include "objects/bolts.h"

#include <algorithm>

#include "files/texture.h"
#include "objects/effect_calls.h"
#include "objects/effect_images_local.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/rend_draw.h"
#include "render/renderer.h"

namespace {

// Level 0 is the finest. Each count divides 65536 exactly, so the last point's gap to the first
// equals the others, and none may exceed MAX_RING_POINTS, which sizes the tables and the point
// arrays.
constexpr int RING_DETAILS = 3;
constexpr int RING_POINTS[RING_DETAILS] = {32, 16, 8};
constexpr int MAX_RING_POINTS = 32;
constexpr int SPHERE_SIDE = 16;

vector g_ring_table[RING_DETAILS][MAX_RING_POINTS];
bool g_ring_table_built = false;
vector g_sphere_table[SPHERE_SIDE][SPHERE_SIDE];
bool g_sphere_table_built = false;

void build_ring_tables() {
  if (g_ring_table_built) return;
  for (int d = 0; d < RING_DETAILS; d++) {
    const int n = RING_POINTS[d];
    for (int i = 0; i < n; i++) {
      // A full turn is 65536 angle units: 32 points step by 2048, 16 by 4096 and 8 by 8192.
      // Entries past n in the coarser rows are left unset, so readers must stop at RING_POINTS[d].
      const angle a = static_cast<angle>(i * (65536 / n));
      g_ring_table[d][i] = {angle_Cos(a), angle_Sin(a), 0};
    }
  }
  g_ring_table_built = true;
}

void build_sphere_table() {
  if (g_sphere_table_built) return;
  for (int i = 0; i < SPHERE_SIDE; i++)
    for (int j = 0; j < SPHERE_SIDE; j++) {
      matrix m;
      // 4096 is a sixteenth of a turn, so both angles go once round in 16 steps. Only the forward
      // vector is kept, as a unit direction to be scaled by the radius.
      vm_MatrixFromAngles(&m, static_cast<angle>(i * 4096), static_cast<angle>(j * 4096), 0);
      g_sphere_table[i][j] = m.fvec;
    }
  g_sphere_table_built = true;
}

// A 0..1 channel as 0..255 (values outside are held at the ends, so one channel cannot spill into
// the next).
uint32_t channel(float v) {
  const float c = v * 255.0f;
  // The test is written so that a NaN also gives 0. Fractions are cut off: 0.5 becomes 127.5, then
  // 127.
  return c > 0 ? static_cast<uint32_t>(std::min(c, 255.0f)) : 0u;
}

uint32_t pack_colour(float r, float g, float b) { return channel(r) << 16 | channel(g) << 8 | channel(b); }

// Takes the colour back out of the packed bytes, so a vertex has exactly the rounded colour that
// the flat colour has. The flags are added after the rotation, keeping those it leaves there.
void colour_point(g3Point* p, const vector& at, uint32_t colour, float alpha) {
  g3_RotatePoint(p, &at);
  p->r = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  p->g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  p->b = static_cast<float>(colour & 0xFF) / 255.0f;
  p->a = alpha;
  p->u = p->v = 0;
  p->flags |= PNT_RGBA | PNT_UV;
}

}  // namespace

// Makes at most count bolts: a submodel without vertices or a failed effect uses up its turn and
// is not retried. A bolt draws game_rand once for the submodel and, only when its effect was
// created, twice more for the vertices.
void CreateElectricalBolts(object* obj, int count) {
  if (!obj || !(obj->flags & OF_POLYGON_OBJECT)) return;
  poly_model* pm = GetPolymodelPointer(obj->model_num);
  if (!pm || pm->n_models <= 0 || !pm->submodel) return;
  for (int k = 0; k < count; k++) {
    const int s = game_rand() % pm->n_models;
    const poly_submodel& sm = pm->submodel[s];
    if (sm.nverts <= 0) {
      LOG_WARNING("VIS: Submodel %s has 0 vertices!!!", sm.name);
      continue;
    }
    const int n = VisEffectCreate(VIS_FIREBALL, FB_ELECTRIC_BOLT, obj->room, &obj->pos);
    if (n < 0) continue;
    vis_effect& e = Vis_effects[n];
    e.life_left = e.life_time = 1.0f;
    e.end_pos = obj->pos;
    e.velocity.x = 0.15f;
    e.velocity.y = 3.0f;
    e.attach_handle = obj->handle;
    e.attach_submodel = static_cast<uint8_t>(s);
    // The two ends are drawn independently from the same submodel, so they can be the same vertex.
    e.attach_vert_a = static_cast<uint16_t>(game_rand() % sm.nverts);
    e.attach_vert_b = static_cast<uint16_t>(game_rand() % sm.nverts);
    e.attach_model = static_cast<uint16_t>(obj->model_num);
    e.flags = VF_USES_LIFELEFT | VF_EXPAND | VF_ATTACHED;
  }
}

void MakeBoltPoints(const vector* start, const vector* end, vector* points, int n, float jitter) {
  if (!start || !end || !points || n < 1) return;
  points[0] = *start;
  if (n == 1) return;
  vector delta = *end - *start;
  const float length = vm_LengthApprox(&delta);
  // Catches zero and NaN lengths before the division below.
  if (!(length > 0)) {
    for (int k = 1; k < n; k++) points[k] = *start;
    return;
  }
  points[n - 1] = *end;
  if (n <= 2) return;
  const vector d = delta / length;
  matrix m;
  vm_MatrixFromForward(&m, &d);
  // With length 10 and n of 5 the step is 2: the inner points lie at 2, 4 and 6, and the end at
  // 10.
  const float step = length / static_cast<float>(n);
  for (int k = 1; k <= n - 2; k++) {
    // The draw gives -100 to 99, so the push runs from -1.0 to 0.99 times jitter. Two separate
    // statements fix the order of the draws; inside one expression the language would not.
    const float across = static_cast<float>((game_rand() % 200) - 100) / 100.0f * jitter;
    const float up = static_cast<float>((game_rand() % 200) - 100) / 100.0f * jitter;
    points[k] = *start + d * (step * static_cast<float>(k)) + m.rvec * across + m.uvec * up;
  }
}

// Draws a band facing the view, between radius * factor and radius, as a closed strip of quads
// whose alpha runs from alpha_at_factor at the inner edge to alpha_at_radius at the outer one.
void DrawColoredRing(vector* centre, float r, float g, float b, float alpha_at_factor, float alpha_at_radius,
                     float radius, float factor, bool saturate, uint8_t detail) {
  if (!centre) return;
  build_ring_tables();
  const uint32_t colour = pack_colour(r, g, b);
  rend_SetTextureType(0);
  rend_SetFlatColor(colour);
  rend_SetLighting(LS_FLAT);
  rend_SetAlphaType(saturate ? 12 : 4);
  // A detail above 2 is held at the coarsest level, 8 points.
  const int level = std::min<int>(detail, RING_DETAILS - 1);
  const int n = RING_POINTS[level];
  matrix view;
  g3_GetUnscaledMatrix(&view);
  g3Point outer[MAX_RING_POINTS], inner[MAX_RING_POINTS];
  for (int i = 0; i < n; i++) {
    const vector& p = g_ring_table[level][i];
    // Building the circle from the view's right and up vectors is what keeps it facing the viewer.
    const vector q = view.rvec * p.x + view.uvec * p.y;
    // With a factor of 0 every inner point falls on the centre and the band becomes a filled disc.
    colour_point(&inner[i], *centre + q * (radius * factor), colour, alpha_at_factor);
    colour_point(&outer[i], *centre + q * radius, colour, alpha_at_radius);
  }
  for (int i = 0; i < n; i++) {
    // The wrap closes the ring: with 32 points, point 31 joins point 0.
    const int j = (i + 1) % n;
    g3Point* quad[4] = {&outer[i], &outer[j], &inner[j], &inner[i]};
    rend_DrawPolygon3D(0, quad, 4, MAP_TYPE_BITMAP);
  }
}

// Passes a factor of 0, so the shape is a full disc. Depth writes are on afterwards, whatever the
// mask was before the call.
void DrawColoredRingNoDepthWrite(vector* centre, float r, float g, float b, float alpha_at_centre,
                                 float alpha_at_radius, float radius, bool saturate, uint8_t detail) {
  rend_SetZBufferWriteMask(0);
  DrawColoredRing(centre, r, g, b, alpha_at_centre, alpha_at_radius, radius, 0, saturate, detail);
  rend_SetZBufferWriteMask(1);
}

void DrawColoredGlow(const vector* centre, float r, float g, float b, float size) {
  const int image = Fireballs[FB_THRUST_BALL].image;
  if (!centre || !bitmap_ok(image)) return;
  // Under flat lighting the renderer tints a texture by the flat colour.
  const uint32_t tint = pack_colour(r, g, b);
  rend_SetTextureType(1);
  rend_SetAlphaType(9);
  rend_SetLighting(LS_FLAT);
  rend_SetFlatColor(tint);
  // The height follows the image's aspect, so size is the width and the picture is not stretched.
  g3_DrawBitmap(centre, size, size * aspect_of(image), image, static_cast<int32_t>(tint));
}

void DrawColoredSphere(const vector* centre, float r, float g, float b, float alpha, float radius, int texture) {
  if (!centre || radius < 0) return;
  build_sphere_table();
  rend_SetZBufferWriteMask(0);
  float f[4];
  // Four factors from 1.0 to 1.198, drawn anew at each call, so a texture shifts slightly between
  // calls. They are drawn for the untextured sphere too, which keeps the number of game_rand draws
  // the same for both.
  for (float& k : f) k = static_cast<float>(game_rand() % 100) / 500.0f + 1.0f;
  const float us[4] = {0, f[0], f[1], 0}, vs[4] = {0, 0, f[2], f[3]};
  const uint32_t colour = pack_colour(r, g, b);
  int bitmap = 0;
  if (texture == -1) {
    rend_SetTextureType(0);
    rend_SetFlatColor(colour);
    rend_SetAlphaType(1);
  } else {
    rend_SetTextureType(1);
    rend_SetAlphaType(9);
    bitmap = GetCurrentTextureBitmap(texture, false);
  }
  rend_SetAlphaValue(static_cast<int>(channel(alpha)));
  g3Point pts[SPHERE_SIDE][SPHERE_SIDE];
  // The points are computed once up front because neighbouring quads share them.
  for (int i = 0; i < SPHERE_SIDE; i++)
    for (int j = 0; j < SPHERE_SIDE; j++) {
      colour_point(&pts[i][j], *centre + g_sphere_table[i][j] * radius, colour, 1);
      g3_CodePoint(&pts[i][j]);
    }
  for (int i = 0; i < SPHERE_SIDE; i++)
    for (int j = 0; j < SPHERE_SIDE; j++) {
      const int i1 = (i + 1) % SPHERE_SIDE, j1 = (j + 1) % SPHERE_SIDE;
      g3Point* quad[4] = {&pts[i][j], &pts[i][j1], &pts[i1][j1], &pts[i1][j]};
      // Only the quads whose winding faces the eye (the table covers the sphere twice, once each
      // way round, so every place of it is drawn once).
      const vector e1 = quad[1]->view_pos - quad[0]->view_pos, e2 = quad[2]->view_pos - quad[1]->view_pos;
      vector n;
      vm_Cross(&n, &e1, &e2);
      // The eye is the origin of view space, so a negative product means the normal points back at
      // it. Quads with no area give 0 and are skipped.
      if (!(vm_Dot(&n, &quad[0]->view_pos) < 0)) continue;
      for (int k = 0; k < 4; k++) {
        // Set just before each draw: a shared point is a different corner in the next quad and
        // needs other texture coordinates there.
        quad[k]->u = us[k];
        quad[k]->v = vs[k];
      }
      rend_DrawPolygon3D(bitmap, quad, 4, MAP_TYPE_BITMAP);
    }
  rend_SetZBufferWriteMask(1);
}
