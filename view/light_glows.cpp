// Light glows: coronas at glowing faces of the main view, kept while their face is seen with a
// clear line of sight from the eye, faded in and out once a frame and drawn after the
// post-render list without the depth test (the ray stands in for it).
#include <algorithm>
#include <cmath>

#include "common/game_time.h"
#include "files/bitmap.h"
#include "common/game_detail.h"
#include "files/texture.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "physics/fvi.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "view/render_mine_local.h"
#include "world/room.h"

// Keeps a fixed table of glows that outlives the frame, so that coronas can fade instead of
// popping. CollectRoomGlows tests the candidate faces gathered in Room_lists and hands the visible
// ones to AddLightGlow, which adds a glow or marks a known one as seen. FadeLightGlows then raises
// or lowers each glow by that mark, and DrawLightGlows draws what remains. The seen marks must be
// cleared before collecting and read by the fade after it. Num_light_glows must equal the number
// of active slots, since the scans use it to stop early.
light_glow Light_glows[MAX_LIGHT_GLOWS];
int Num_light_glows = 0;

namespace {

constexpr int NUM_CORONA_KINDS = 4;
// At this rate a full fade takes a quarter of a second.
constexpr float FADE_RATE = 4;  // fade per second of frame time

// Copies the corners of a face into out, which must have room for all of them. False for an empty
// face or an index outside the room's vertices.
bool face_points(const room& rp, const face& f, vector* out) {
  if (f.num_verts == 0) return false;
  for (int i = 0; i < f.num_verts; i++) {
    const int v = f.vert_indices[i];
    if (v < 0 || v >= rp.num_verts) return false;
    out[i] = rp.verts[v];
  }
  return true;
}

// The corona image of a texture: its kind clamped to the four kinds.
int corona_bitmap(const texture& t) {
  const int kind = std::clamp(static_cast<int>(t.corona_kind), 0, NUM_CORONA_KINDS - 1);
  return Fireballs[FB_STAR_FLARE_6 + kind].image;
}

// The glow colour packed as 0xRRGGBB, scaled down by its largest component when that exceeds 1.
uint32_t glow_color(const texture& t) {
  float c[3] = {t.light_red, t.light_green, t.light_blue};
  // Negative, infinite and NaN components become 0, since converting them to unsigned would be
  // undefined.
  for (float& x : c)
    if (!std::isfinite(x) || x < 0) x = 0;
  const float top = std::max({c[0], c[1], c[2]});
  // Dividing all three by the largest keeps the hue: (2, 1, 0) becomes (1, 0.5, 0) and packs to
  // 0xFF7F00.
  if (top > 1)
    for (float& x : c) x /= top;
  return static_cast<uint32_t>(c[0] * 255) << 16 | static_cast<uint32_t>(c[1] * 255) << 8 |
         static_cast<uint32_t>(c[2] * 255);
}

}  // namespace

void ResetLightGlows() {
  Num_light_glows = 0;
  for (light_glow& g : Light_glows) g.flags = 0;
}

void AddLightGlow(int roomnum, int facenum, const vector* pos, float size) {
  int active = 0, free_slot = -1, i = 0;
  // Stops once every active glow has been visited. If no gap was met, i is then the first slot
  // after them: with slots 0 and 1 active it ends at 2.
  for (; i < MAX_LIGHT_GLOWS && active < Num_light_glows; i++) {
    light_glow& g = Light_glows[i];
    if (!(g.flags & GLOW_ACTIVE)) {
      if (free_slot < 0) free_slot = i;
      continue;
    }
    active++;
    if (g.roomnum == roomnum && g.facenum == facenum) {
      // A known glow keeps its place, size and fade; only the mark is renewed.
      g.flags |= GLOW_SEEN;
      return;
    }
  }
  if (Num_light_glows >= MAX_LIGHT_GLOWS) {
    NoteTableFull(MT_GLOWS, "The light-glow table is full; new coronas wait");
    return;
  }
  const int slot = free_slot >= 0 ? free_slot : i;
  if (slot >= MAX_LIGHT_GLOWS) return;
  // Starts at fade 0, so a new glow is invisible until FadeLightGlows raises it.
  Light_glows[slot] = {static_cast<int16_t>(roomnum), static_cast<int16_t>(facenum), size, *pos, 0,
                       GLOW_ACTIVE | GLOW_SEEN};
  Num_light_glows++;
}

void CollectRoomGlows(int roomnum) {
  (void)roomnum;  // each candidate carries its room
  // The list is emptied at once, so a later call handles only candidates added since and casts no
  // ray twice.
  const int count = Room_lists.num_glows;
  Room_lists.num_glows = 0;
  for (int c = 0; c < count; c++) {
    const int r = Room_lists.glow_rooms[c], f = Room_lists.glow_faces[c];
    const face* fp = RoomFace(r, f);
    vector points[256];
    if (!fp || !face_points(Room_table[r], *fp, points)) continue;
    vector centre;
    const float radius = std::sqrt(vm_PolygonCentroid(&centre, points, fp->num_verts));
    if (!std::isfinite(radius)) continue;
    // Lifted a little off the face, so that the ray to it does not end on the face itself.
    const vector pos = centre + fp->normal * 0.25f;
    const vector& eye = Mine_view.eye;
    // The stored size is twice the radius, so this is the same limit of 5 sizes below which
    // LightGlowAlpha gives 0. For radius 3 both are 30 units, and the ray is saved.
    if (vm_DistanceApprox(&pos, &eye) < 10 * radius) continue;
    const int start_room = Viewer_object ? Viewer_object->room : Mine_view.viewer_room;
    fvi_request req{};
    req.p0 = &eye;
    req.p1 = &pos;
    req.start_room = start_room;
    req.radius = 0;
    req.this_object = -1;
    req.ignore_list = nullptr;
    req.flags = GLOW_RAY_FLAGS;
    fvi_result res{};
    if (fvi_FindIntersection(&req, &res) == HK_NONE) AddLightGlow(r, f, &pos, 2 * radius);
  }
}

void ClearLightGlowSeenBits() {
  for (light_glow& g : Light_glows)
    if (g.flags & GLOW_ACTIVE) g.flags &= static_cast<uint8_t>(~GLOW_SEEN);
}

void FadeLightGlows() {
  const float step = FADE_RATE * Frametime;
  // The count is taken before the loop because Num_light_glows drops as glows go out; testing it
  // live would end the scan too soon.
  for (int i = 0, handled = 0, count = Num_light_glows; i < MAX_LIGHT_GLOWS && handled < count; i++) {
    light_glow& g = Light_glows[i];
    if (!(g.flags & GLOW_ACTIVE)) continue;
    handled++;
    if (g.flags & GLOW_SEEN) {
      g.fade = std::min(g.fade + step, 1.0f);
    } else {
      g.fade -= step;
      // Written as a negation so that a NaN fade also frees the slot. A fade of exactly 0 stays
      // for one more step.
      if (!(g.fade >= 0)) {
        g.fade = 0;
        g.flags = 0;
        Num_light_glows--;
      }
    }
  }
}

// Gives the alpha for this frame from viewing angle, distance, fade and the room's light pulse; 0
// means not to draw.
int LightGlowAlpha(int index) {
  if (index < 0 || index >= MAX_LIGHT_GLOWS) return 0;
  const light_glow& g = Light_glows[index];
  const face* fp = RoomFace(g.roomnum, g.facenum);
  if (!(g.flags & GLOW_ACTIVE) || !fp || fp->num_verts == 0) return 0;
  const room& rp = Room_table[g.roomnum];
  const int v0 = fp->vert_indices[0];
  if (v0 < 0 || v0 >= rp.num_verts) return 0;
  vector eye;
  g3_GetViewPosition(&eye);
  vector d = eye - rp.verts[v0];
  vm_NormalizeApprox(&d);
  // Twice the cosine to the face normal: full strength up to 60 degrees off, then falling to 0
  // edge-on. Values above 1 are capped below.
  float intensity = 2 * vm_Dot(&d, &fp->normal);
  if (!(intensity >= 0)) return 0;
  const float distance = vm_DistanceApprox(&g.pos, &eye);
  if (!(distance >= 5 * g.size)) return 0;
  // Rises evenly from 0 at 5 sizes to full at 20. A glow of size 2 at distance 25 gets (25 - 10) /
  // 30, or half.
  if (distance < 20 * g.size) intensity *= (distance - 5 * g.size) / (15 * g.size);
  ComputeRoomPulse(g.roomnum);
  // With a pulse of 1 the brightest glow reaches 0.4 of 255, which is 102.
  const float a = std::min(intensity * g.fade, 1.0f) * Room_light_pulse * 0.4f * 255;
  return std::isfinite(a) ? static_cast<int>(a) & 0xFF : 0;
}

void DrawLightGlows() {
  rend_SetColorModel(CM_RGB);
  rend_SetLighting(LS_VERTEX);
  rend_SetTextureType(1);
  rend_SetAlphaType(9);
  rend_SetOverlayType(0);
  rend_SetFogEnabled(false);
  for (int i = 0, drawn = 0; i < MAX_LIGHT_GLOWS && drawn < Num_light_glows; i++) {
    const light_glow& g = Light_glows[i];
    if (!(g.flags & GLOW_ACTIVE)) continue;
    // Counted before the skips below, because the loop ends on the number of active glows, not of
    // drawn ones.
    drawn++;
    const int alpha = LightGlowAlpha(i);
    const face* fp = RoomFace(g.roomnum, g.facenum);
    const texture* t = fp ? FaceTexture(fp->texture) : nullptr;
    if (alpha == 0 || !t || !std::isfinite(g.size)) continue;
    const int bitmap = corona_bitmap(*t);
    if (bitmap < 0 || bitmap >= MAX_BITMAPS || GameBitmaps[bitmap].width == 0) continue;
    // Keeps the picture's proportions: an image 64 wide and 32 high is drawn half as high as wide.
    const float aspect = static_cast<float>(GameBitmaps[bitmap].height) / GameBitmaps[bitmap].width;
    rend_SetAlphaValue(alpha);
    rend_SetZBufferState(0);
    g3_DrawBitmap(&g.pos, g.size, g.size * aspect, bitmap, static_cast<int32_t>(glow_color(*t)));
    rend_SetZBufferState(1);
  }
  // Leaves depth writing and testing on for whatever is drawn next, even when no glow was drawn.
  rend_SetZBufferWriteMask(1);
  rend_SetZBufferState(1);
}
