// Splinters: their drawing (one face of the model they came from, fading out over their life) and
// their per-frame control (smoke, and a random end once their life is over).
#include "objects/splinter.h"

#include <algorithm>

#include "files/texture.h"
#include "objects/effect_calls.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/vis_effect.h"
#include "platform/gamerand.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/rend_draw.h"
#include "render/renderer.h"

namespace {

constexpr int MAX_SPLINTER_CORNERS = 4;

}  // namespace

void DrawSplinterObject(object* obj) {
  if (!obj) return;
  poly_model* pm = GetPolymodelPointer(obj->id);
  const auto& sp = obj->type_state.splinter;
  if (!pm || !pm->submodel || sp.splinter_submodel >= pm->n_models) return;
  const poly_submodel& sm = pm->submodel[sp.splinter_submodel];
  if (!sm.faces || sp.splinter_face < 0 || sp.splinter_face >= sm.num_faces) return;
  const poly_face& face = sm.faces[sp.splinter_face];
  if (face.texnum < 0 || face.texnum >= pm->n_textures) return;
  const int n = std::min<int>(face.nverts, MAX_SPLINTER_CORNERS);
  if (n < 3) return;
  // The splinter fades out over its life; past its end (or without a life) it is clear.
  float alpha = 0;
  if (obj->life_time > 0) alpha = (1 - (obj->life_time - obj->life_left) / obj->life_time) * 255;
  rend_SetLighting(LS_NONE);
  rend_SetAlphaType(1);
  rend_SetAlphaValue(alpha > 0 ? static_cast<int>(std::min(alpha, 255.0f)) : 0);
  rend_SetTextureType(1);
  g3Point pts[MAX_SPLINTER_CORNERS];
  g3Point* list[MAX_SPLINTER_CORNERS];
  const matrix& m = obj->orient;
  for (int i = 0; i < n; i++) {
    const vector& v = sp.splinter_verts[i];
    const vector world = obj->pos + vector{v * m.rvec, v * m.uvec, v * m.fvec};
    pts[i] = {};
    g3_RotatePoint(&pts[i], &world);
    pts[i].u = face.u ? face.u[i] : 0;
    pts[i].v = face.v ? face.v[i] : 0;
    pts[i].flags |= PNT_UV;
    list[i] = &pts[i];
  }
  rend_DrawPolygon3D(GetCurrentTextureBitmap(pm->textures[face.texnum], false), list, n, MAP_TYPE_BITMAP);
}

void SplinterDoFrame(object* obj) {
  if (!obj) return;
  if (obj->life_left <= 0) {
    const int r = game_rand();
    if ((r & 1) == 0) {
      SetObjectDeadFlag(obj);
      return;
    }
  }
  if (OBJNUM(obj) % 8 == 0) {
    const int r = game_rand();
    if (r % 4 != 0) VisEffectCreate(VIS_FIREBALL, FB_BLACK_SMOKE, obj->room, &obj->pos);
  }
}
