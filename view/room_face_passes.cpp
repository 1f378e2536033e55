// The two list passes that run after a room's faces: specular highlights blended over shiny faces
// from the room's lights (or the sun outside), and the fog drawn over the faces of a fog room with
// an alpha that grows with the depth of fog in front of each vertex.
#include <algorithm>
#include <cmath>

#include "common/game_detail.h"
#include "files/bitmap.h"
#include "files/lightmap.h"
#include "files/texture.h"
#include "render/g3.h"
#include "render/light_power_tables.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "view/render_mine_local.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// Blends fog and highlights over faces of one room, taking face numbers from Room_lists and screen
// points from Room_rotated_points, so both must be filled for that room first. Fog needs one loop,
// with RoomFogAlpha giving each vertex its alpha. Highlights need two: the first lights every
// vertex, draws the flat faces at once and adds the smooth ones into g_sums, and the second draws
// the smooth faces from those sums. Both passes switch depth writes off and must switch them on
// again before returning.
constexpr int MAX_SPECULAR_VERTICES = 10000;  // room vertices that share a smooth highlight
constexpr int MAX_FACE_LIGHTS = 4;
constexpr float LIGHT_WEIGHTS[MAX_FACE_LIGHTS] = {1, 0.66f, 0.33f, 0.25f};
constexpr uint32_t TXF_SPECULAR_14 = 0x10;
constexpr uint32_t TXF_SPECULAR_4 = 0x8;

struct specular_sum {
  float r, g, b;
  int used;
};
specular_sum g_sums[MAX_SPECULAR_VERTICES];
float g_five_bit[32];
bool g_tables_ready = false;

float clamp01(float x) { return x > 0 ? (x < 1 ? x : 1) : 0; }  // NaN gives 0

// Does its work once. A zero last entry in table 0 is taken to mean that the specular tables are
// not built yet.
void ready_tables() {
  if (g_tables_ready) return;
  g_tables_ready = true;
  for (int c = 0; c < 32; c++) g_five_bit[c] = static_cast<float>(c) / 31;
  for (specular_sum& s : g_sums) s.used = 0;
  if (Specular_tables[0][SPECULAR_TABLE_SIZE - 1] == 0) BuildSpecularTables();
}

// When a texture carries both flags, 0x10 wins.
const float* power_table(uint32_t flags) {
  if (flags & TXF_SPECULAR_14) return Specular_tables[1];
  if (flags & TXF_SPECULAR_4) return Specular_tables[SPECULAR_TABLE_POW4];
  return Specular_tables[0];
}

// table[s] for a highlight of strength s = min(R . V, 1) of the light travelling along l onto a
// surface with normal n seen along v (towards the eye); 0 when s is not above 0.
float highlight(const float* table, vector l, const vector& n, const vector& v) {
  vm_NormalizeApprox(&l);
  // Mirrors the light about the normal. Light going straight down, (0, -1, 0), onto a floor with
  // normal (0, 1, 0) gives r = (0, 1, 0), so an eye straight above gets s = 1 and the last table
  // entry.
  const vector r = l - n * (2 * vm_Dot(&l, &n));
  // The cap keeps the index inside the table when approximate normalizing gives slightly more than
  // 1. The argument order matters: std::min returns its first argument when that is NaN, and the
  // next test then turns it into 0.
  const float s = std::min(vm_Dot(&r, &v), 1.0f);
  if (!(s > 0)) return 0;
  return table[static_cast<int>(s * (SPECULAR_TABLE_SIZE - 1))];
}

// int(c) held inside 0 .. size - 1 (a coordinate that is not a number reads texel 0).
int texel_index(float c, int size) {
  if (!(c >= 0)) return 0;
  return c >= static_cast<float>(size - 1) ? size - 1 : static_cast<int>(c);
}

bool is_smooth(uint32_t flags) { return (flags & TXF_SMOOTH_SPECULAR) != 0; }

// Draws the face with each vertex's colour from colors (r, g, b per vertex), untextured.
void draw_colored_face(int roomnum, const face& f, const float (*colors)[3], bool with_uv) {
  g3Point points[256];
  g3Point* list[256];
  const g3Point* rotated = &Room_rotated_points[Room_first_point[roomnum]];
  for (int i = 0; i < f.num_verts; i++) {
    g3Point& p = points[i];
    // Works on a copy, because faces share the rotated points and these colours belong to this
    // face alone.
    p = rotated[f.vert_indices[i]];
    p.r = colors[i][0];
    p.g = colors[i][1];
    p.b = colors[i][2];
    p.a = 1;
    p.flags |= PNT_RGBA;
    if (with_uv) {
      p.u = f.uvls[i].u;
      p.v = f.uvls[i].v;
      p.flags |= PNT_UV;
    }
    list[i] = &p;
  }
  rend_DrawPolygon3D(-1, list, f.num_verts, MAP_TYPE_BITMAP);
}

// Must pass before a face's indices are used on rp.verts or the rotated points.
bool vertices_valid(const room& rp, const face& f) {
  if (f.num_verts == 0) return false;
  for (int i = 0; i < f.num_verts; i++)
    if (f.vert_indices[i] < 0 || f.vert_indices[i] >= rp.num_verts) return false;
  return true;
}

}  // namespace

// Measures how much fog lies in front of the vertex along forward and divides it by the room's fog
// depth. Any mode other than the two handled leaves t at 0.
float RoomFogAlpha(const vector* vertex, const vector* eye, const vector* forward) {
  if (!RoomInUse(Room_fog.roomnum) || Room_fog.mode == FOG_NONE) return 0;
  const float depth = Room_table[Room_fog.roomnum].fog_depth;
  float t = 0;
  if (Room_fog.mode == FOG_FROM_EYE) {
    t = vm_Dot(forward, vertex) + Room_fog.plane_const;
  } else if (Room_fog.mode == FOG_FROM_PORTAL) {
    // The fog starts where the line from the eye to the vertex crosses the portal's plane.
    const float e = Room_fog.eye_distance;
    const float dv = vm_Dot(&Room_fog.plane_normal, vertex) + Room_fog.plane_const;
    if (e != dv) {
      // s is how far along the line the crossing lies. With e = 5 and dv = -15 it is 5 / 20 =
      // 0.25, so a vertex 20 units ahead has 15 units of fog, and a fog depth of 30 gives alpha
      // 0.5. Equal distances mean the line runs parallel to the plane, and t stays 0.
      const float s = e / (e - dv);
      const vector p = *eye + (*vertex - *eye) * s;
      t = vm_Dot(forward, vertex) - vm_Dot(forward, &p);
    }
  }
  if (!(depth > 0)) return 1;  // no depth (or no number): fogged through
  return clamp01(t / depth);
}

// The colour comes from roomnum but the depth from Room_fog.roomnum, so Room_fog must be set up
// for the same room before this call.
void RenderFogFaces(int roomnum) {
  if (!RoomInUse(roomnum) || Room_first_point[roomnum] < 0) return;
  const room& rp = Room_table[roomnum];
  rend_SetTextureType(0);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetAlphaType(4);
  rend_SetAlphaValue(255);
  rend_SetZBufferWriteMask(0);
  rend_SetPolygonOffset(-1);
  uint32_t color = 0;
  // Packs red highest: (1, 0.5, 0) becomes 255, 127, 0, or 0xFF7F00.
  for (int c = 0; c < 3; c++) color = color << 8 | static_cast<uint32_t>(clamp01(rp.fog_color[c]) * 255);
  rend_SetFlatColor(color);
  vector eye;
  matrix view;
  g3_GetViewPosition(&eye);
  g3_GetUnscaledMatrix(&view);
  const g3Point* rotated = &Room_rotated_points[Room_first_point[roomnum]];
  for (int i = 0; i < Room_lists.num_fog; i++) {
    const face* fp = RoomFace(roomnum, Room_lists.fog[i]);
    if (!fp || !vertices_valid(rp, *fp)) continue;
    g3Point points[256];
    g3Point* list[256];
    for (int k = 0; k < fp->num_verts; k++) {
      const int v = fp->vert_indices[k];
      g3Point& p = points[k];
      p = rotated[v];
      p.r = p.g = p.b = 1;
      p.a = RoomFogAlpha(&rp.verts[v], &eye, &view.fvec) * Room_light_pulse;
      p.flags |= PNT_RGBA;
      list[k] = &p;
    }
    rend_DrawPolygon3D(-1, list, fp->num_verts, MAP_TYPE_BITMAP);
  }
  rend_SetPolygonOffset(0);
  rend_SetZBufferWriteMask(1);
}

void RenderSpecularFaces(int roomnum) {
  if (!RoomInUse(roomnum)) return;
  room& rp = Room_table[roomnum];
  if (Room_lists.num_specular_drawn == 0 || Room_first_point[roomnum] < 0) {
    // Nothing will be drawn, but the hidden marks must still be cleared, or a later pass would
    // skip these faces.
    for (int i = 0; i < Room_lists.num_specular; i++) {
      face* fp = RoomFace(roomnum, Room_lists.specular[i]);
      if (fp) fp->flags &= static_cast<uint16_t>(~FF_SPECULAR_HIDDEN);
    }
    return;
  }
  ready_tables();
  rend_SetTextureType(0);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  // Highlights add to what is under them.
  rend_SetAlphaType(12);
  rend_SetZBufferWriteMask(0);
  vector eye;
  g3_GetViewPosition(&eye);
  const bool outside = (rp.flags & RF_EXTERNAL) != 0;
  // Static to keep 10000 entries off the stack. Together with g_sums this means the function must
  // not run twice at once.
  static int touched[MAX_SPECULAR_VERTICES];
  int num_touched = 0;

  for (int i = 0; i < Room_lists.num_specular; i++) {
    face* fp = RoomFace(roomnum, Room_lists.specular[i]);
    const texture* t = fp ? FaceTexture(fp->texture) : nullptr;
    if (!t || !vertices_valid(rp, *fp) || !(fp->flags & FF_HAS_LIGHTMAP) || fp->lightmap_entry == LIGHTMAP_ENTRY_NONE ||
        !Lightmap_entries)
      continue;
    const uint16_t lm = Lightmap_entries[fp->lightmap_entry].lightmap;
    const int lw = lm_GetWidth(lm), lh = lm_GetHeight(lm);
    const uint16_t* lpix = lm_GetPixels(lm);
    const int bm = GetCurrentTextureBitmap(fp->texture, false);
    if (lw <= 0 || lh <= 0 || !lpix || bm_GetFormat(bm) != BITMAP_FORMAT_4444) continue;
    const float* table = power_table(t->flags);
    // Outside, the sun replaces the stored lights. Inside, an entry with a zero refcount is
    // treated as no lights at all.
    const face_extra* extra =
        !outside && fp->extra >= 0 && fp->extra < MAX_FACE_EXTRAS && Face_extras[fp->extra].refcount
            ? &Face_extras[fp->extra]
            : nullptr;
    const bool smooth = is_smooth(t->flags);
    float colors[256][3];
    for (int k = 0; k < fp->num_verts; k++) {
      const int v = fp->vert_indices[k];
      const vector& pos = rp.verts[v];
      const int x = texel_index(lw * fp->uvls[k].lightmap_u, lw);
      const int y = texel_index(lh * fp->uvls[k].lightmap_v, lh);
      const uint16_t texel = lpix[x + lw * y];
      // Five bits each for red, green and blue, with the top bit ignored: 0x7C00 reads as pure
      // red. This colour scales the highlight below, so a black texel leaves none.
      const float base[3] = {g_five_bit[(texel >> 10) & 31], g_five_bit[(texel >> 5) & 31], g_five_bit[texel & 31]};
      vector to_eye = eye - pos;
      vm_NormalizeApprox(&to_eye);
      float sum[3] = {0, 0, 0};
      if (outside) {
        // The sun is far along its direction: its light travels against it.
        const float h = highlight(table, -Terrain_sun_dir, fp->normal, to_eye);
        sum[0] = sum[1] = sum[2] = h;
      } else if (extra && extra->entries) {
        const int lights = std::min<int>(extra->num_entries, MAX_FACE_LIGHTS);
        for (int l = 0; l < lights; l++) {
          const uint16_t c = extra->entries[l].color;
          if (c == 0) continue;
          const float h = highlight(table, pos - extra->entries[l].pos, fp->normal, to_eye);
          if (h == 0) continue;
          const float lc[3] = {g_five_bit[(c >> 10) & 31], g_five_bit[(c >> 5) & 31], g_five_bit[c & 31]};
          // A light's place in the list sets its weight. Two white lights with h of 0.8 and 0.5
          // give 0.8 + 0.66 * 0.5 = 1.13, held at 1.
          for (int ch = 0; ch < 3; ch++) sum[ch] = std::min(sum[ch] + lc[ch] * LIGHT_WEIGHTS[l] * h, 1.0f);
        }
      }
      for (int ch = 0; ch < 3; ch++) colors[k][ch] = sum[ch] * base[ch];
      if (smooth) {
        if (v >= MAX_SPECULAR_VERTICES) {
          NoteTableFull(MT_SPECULAR_VERTICES, "A room has too many vertices for smooth highlights");
          continue;
        }
        specular_sum& s = g_sums[v];
        // The first face to reach a vertex clears its old sum and records it once, so touched
        // cannot outgrow its array. Later faces add to the sum; nothing is averaged.
        if (!s.used) {
          s = {0, 0, 0, 1};
          touched[num_touched++] = v;
        }
        s.r += colors[k][0];
        s.g += colors[k][1];
        s.b += colors[k][2];
      } else {
        for (float& c : colors[k]) c = std::min(4 * c, 1.0f);
      }
    }
    if (!smooth) draw_colored_face(roomnum, *fp, colors, true);
  }

  for (int i = 0; i < Room_lists.num_specular; i++) {
    face* fp = RoomFace(roomnum, Room_lists.specular[i]);
    const texture* t = fp ? FaceTexture(fp->texture) : nullptr;
    if (!t || !is_smooth(t->flags)) continue;
    // A hidden smooth face has already added its light to the shared vertices, so its neighbours
    // keep their sums; only its own drawing is skipped, for this pass alone.
    if (fp->flags & FF_SPECULAR_HIDDEN) {
      fp->flags &= static_cast<uint16_t>(~FF_SPECULAR_HIDDEN);
      continue;
    }
    if (!vertices_valid(rp, *fp)) continue;
    float colors[256][3];
    // With shine 0.5, k is 0.75, so a vertex where two faces each added 0.4 ends at 0.6. A shine
    // that is not finite gives black.
    const float k = 1.5f * (std::isfinite(t->shine) ? t->shine : 0);
    bool any = false;
    for (int n = 0; n < fp->num_verts; n++) {
      const int v = fp->vert_indices[n];
      const specular_sum* s = v < MAX_SPECULAR_VERTICES && g_sums[v].used ? &g_sums[v] : nullptr;
      colors[n][0] = s ? clamp01(k * s->r) : 0;
      colors[n][1] = s ? clamp01(k * s->g) : 0;
      colors[n][2] = s ? clamp01(k * s->b) : 0;
      any = any || s;
    }
    // any tells whether some vertex was summed, not whether it is bright; a face with no summed
    // vertex is left out.
    if (any) draw_colored_face(roomnum, *fp, colors, false);
  }
  // Vertex numbers restart in each room, so a sum left in use would leak into the next room's
  // highlights. Resetting only the touched ones avoids a sweep of the whole table.
  for (int i = 0; i < num_touched; i++) g_sums[touched[i]].used = 0;
  rend_SetZBufferWriteMask(1);
}
