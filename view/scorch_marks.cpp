// Scorch marks: square decals that weapon hits leave on walls, kept in a ring of the newest 500
// and drawn over their faces with a depth bias, smaller with view depth and not at all past 200.
#include <cmath>

#include "common/game_detail.h"
#include "files/texture.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "render/view_globals.h"
#include "view/render_mine_local.h"
#include "view/view_objects.h"
#include "world/room.h"

scorch_mark Scorch_marks[MAX_SCORCH_MARKS];
int Scorch_oldest = -1, Scorch_newest = -1;
int Scorch_textures[MAX_SCORCH_TEXTURES];
int Num_scorch_textures = 0;

namespace {

// View depth from which marks shrink, and at which they are gone.
constexpr float SHRINK_DEPTH = 170;
constexpr float FAR_DEPTH = 200;
constexpr float MAX_SIZE = 255.0f / 16;

// The records' keys side by side, so that finding a face's marks scans 2 KB.
int32_t g_keys[MAX_SCORCH_MARKS];

int next_slot(int i) { return i == MAX_SCORCH_MARKS - 1 ? 0 : i + 1; }

int32_t face_key(int roomnum, int facenum) { return facenum + roomnum * 65536; }

// Calls f(record) for each record with the key, from the oldest to the newest.
template <typename F>
void for_each_mark(int32_t key, F f) {
  if (Scorch_oldest < 0 || Scorch_newest < 0) return;
  const auto span = [&](int first, int last) {
    for (int i = first; i <= last; i++)
      if (g_keys[i] == key) f(Scorch_marks[i]);
  };
  if (Scorch_oldest <= Scorch_newest) {
    span(Scorch_oldest, Scorch_newest);
  } else {
    span(Scorch_oldest, MAX_SCORCH_MARKS - 1);
    span(0, Scorch_newest);
  }
}

// The texture's slot in the list, appended when absent; -1 when the list is full.
int texture_slot(int texnum) {
  for (int i = 0; i < Num_scorch_textures; i++)
    if (Scorch_textures[i] == texnum) return i;
  if (Num_scorch_textures >= MAX_SCORCH_TEXTURES) {
    static bool noted = false;
    if (!noted) LOG_WARNING("Too many scorch textures; marks of further ones are not made");
    noted = true;
    return -1;
  }
  Scorch_textures[Num_scorch_textures] = texnum;
  return Num_scorch_textures++;
}

// Whether a square of half-side size about pos stays inside every edge line of the face.
bool mark_fits(const room& rp, const face& f, const vector& pos, float size) {
  for (int i = 0; i < f.num_verts; i++) {
    const int a = f.vert_indices[i == 0 ? f.num_verts - 1 : i - 1];
    const int b = f.vert_indices[i];
    if (a < 0 || a >= rp.num_verts || b < 0 || b >= rp.num_verts) return false;
    vector dir = rp.verts[b] - rp.verts[a];
    vm_Normalize(&dir);
    const vector to_pos = pos - rp.verts[a];
    const vector on_line = rp.verts[a] + dir * vm_Dot(&to_pos, &dir);
    if (size > vm_Distance(&pos, &on_line)) return false;
  }
  return true;
}

int8_t axis_byte(float c) { return static_cast<int8_t>(c * 127); }

// The eye, forward vector and depth scale of the current view.
struct depth_view {
  vector eye, forward;
  float scale;
};
depth_view current_view() {
  depth_view v;
  matrix m;
  vector scale;
  g3_GetViewPosition(&v.eye);
  g3_GetUnscaledMatrix(&m);
  g3_GetMatrixScale(&scale);
  v.forward = m.fvec;
  v.scale = scale.z;
  return v;
}

// The half side of the mark in the view: its size to view depth 170, shrinking linearly to 0 at
// 200, and 0 beyond.
float drawn_size(const scorch_mark& m, const depth_view& v) {
  const vector rel = m.pos - v.eye;
  const float d = vm_Dot(&rel, &v.forward) * v.scale;
  const float s = m.size / 16.0f;
  if (!(d <= FAR_DEPTH)) return 0;
  if (d > SHRINK_DEPTH) return s * (1 - (d - SHRINK_DEPTH) / (FAR_DEPTH - SHRINK_DEPTH));
  return s;
}

}  // namespace

float ScorchMarkDrawnSize(int index) {
  if (index < 0 || index >= MAX_SCORCH_MARKS || Scorch_oldest < 0) return 0;
  return drawn_size(Scorch_marks[index], current_view());
}

void ResetScorches() { Scorch_oldest = Scorch_newest = -1; }

void AddScorchMark(int roomnum, int facenum, const vector* pos, int texnum, float size) {
  face* fp = RoomFace(roomnum, facenum);
  if (!fp || !pos || !std::isfinite(pos->x) || !std::isfinite(pos->y) || !std::isfinite(pos->z)) return;
  const texture* ft = FaceTexture(fp->texture);
  if (ft && (ft->flags & (TXF_EMITS_LIGHT | TXF_PROCEDURAL))) return;
  if (!(size > 0) || !FaceTexture(texnum)) return;  // NaN sizes too
  if (size >= 16) size = MAX_SIZE;
  const room& rp = Room_table[roomnum];
  const int32_t key = face_key(roomnum, facenum);

  int crowd = 0;
  for_each_mark(key, [&](const scorch_mark& m) { crowd += std::max(1, m.size / 16); });
  if (crowd >= SCORCH_CROWDING_LIMIT) return;
  if (!mark_fits(rp, *fp, *pos, size)) return;
  const int slot_texture = texture_slot(texnum);
  if (slot_texture < 0) return;

  const int slot = next_slot(Scorch_newest);
  if (Scorch_oldest < 0) {
    Scorch_oldest = 0;
  } else if (slot == Scorch_oldest) {
    // The ring is full: the oldest mark gives way, and its face keeps the flag only while another
    // of its marks remains.
    const int32_t old_key = Scorch_marks[slot].key;
    bool another = false;
    for (int i = next_slot(slot); i != slot; i = next_slot(i)) {
      if (g_keys[i] == old_key) {
        another = true;
        break;
      }
    }
    if (!another) {
      face* old = RoomFace(old_key / 65536, old_key % 65536);
      if (old) old->flags &= static_cast<uint16_t>(~FF_SCORCHED);
    }
    Scorch_oldest = next_slot(Scorch_oldest);
  }
  Scorch_newest = slot;

  scorch_mark& m = Scorch_marks[slot];
  m.key = g_keys[slot] = key;
  m.pos = *pos;
  m.size = static_cast<uint8_t>(size * 16);
  m.texture_slot = static_cast<uint8_t>(slot_texture);
  const int r = game_rand();
  matrix orient;
  vm_MatrixFromForwardBank(&orient, &fp->normal, static_cast<angle>(2 * r));
  m.right[0] = axis_byte(-orient.rvec.x);
  m.right[1] = axis_byte(-orient.rvec.y);
  m.right[2] = axis_byte(-orient.rvec.z);
  m.up[0] = axis_byte(orient.uvec.x);
  m.up[1] = axis_byte(orient.uvec.y);
  m.up[2] = axis_byte(orient.uvec.z);
  fp->flags |= FF_SCORCHED;
}

void SetScorchMarkDrawState() {
  rend_SetAlphaType(8);
  rend_SetAlphaValue(255);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetOverlayType(0);
  rend_SetZBias(-0.5f);
  rend_SetZBufferWriteMask(0);
  rend_SetTextureType(1);
}

void DrawScorchMarks(int roomnum, int facenum) {
  if (!Detail_settings.scorch_marks) return;
  if (!State_limited) SetScorchMarkDrawState();
  const depth_view view = current_view();
  for_each_mark(face_key(roomnum, facenum), [&](const scorch_mark& m) {
    const float s = drawn_size(m, view);
    if (s <= 0 || m.texture_slot >= Num_scorch_textures) return;
    const vector right =
        vector{static_cast<float>(m.right[0]), static_cast<float>(m.right[1]), static_cast<float>(m.right[2])} *
        (s / 127);
    const vector up =
        vector{static_cast<float>(m.up[0]), static_cast<float>(m.up[1]), static_cast<float>(m.up[2])} * (s / 127);
    const vector corners[4] = {m.pos - right + up, m.pos + right + up, m.pos + right - up, m.pos - right - up};
    static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
    g3Point pts[4];
    g3Point* list[4];
    for (int i = 0; i < 4; i++) {
      pts[i] = {};
      g3_RotatePoint(&pts[i], &corners[i]);
      pts[i].u = kU[i];
      pts[i].v = kV[i];
      pts[i].r = 1;
      pts[i].flags |= PNT_UV | PNT_L;
      list[i] = &pts[i];
    }
    rend_DrawPolygon3D(GetCurrentTextureBitmap(Scorch_textures[m.texture_slot], false), list, 4, MAP_TYPE_BITMAP);
  });
  if (!State_limited) {
    rend_SetZBias(0);
    rend_SetZBufferWriteMask(1);
  }
}
