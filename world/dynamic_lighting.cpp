// Dynamic lighting of lightmap entries, terrain cells and objects for one frame, its restore, and
// the start-up tables.
#include "world/dynamic_lighting.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "files/lightmap.h"
#include "common/game_detail.h"
#include "platform/game_globals.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "world/dynamic_lighting_local.h"
#include "world/lightmap_info.h"
#include "world/object_geometry.h"
#include "world/room.h"
#include "render/light_power_tables.h"
#include "world/terrain.h"
#include "world/world_fvi.h"

// Adds dynamic light straight into lightmap pixels and terrain cell colours, and later puts the
// old values back. ApplyLightingToRooms and ApplyLightingToTerrain light nearby objects first,
// then their own faces or cells. The first light on an entry saves its pixels in the pool at
// Dynamic_lightmap_memory; a cell's colour is saved in Dynamic_cell_list. Further lights add to
// what is already lit, until RestoreDynamicLightmaps undoes everything and empties the lists,
// which has to happen before the next frame's lights. CopyLightmapEdges belongs after the last
// light, since it copies the finished edge texels outward.
uint16_t* Dynamic_lightmap_memory = nullptr;
int32_t Dynamic_lightmap_memory_size = DYNAMIC_LIGHTMAP_MEMORY_SIZE;
// Counted in bytes, like the size above, although the pool is addressed as 16-bit texels.
int32_t Dynamic_lightmap_memory_used = 0;
uint16_t* Dynamic_lightmaps[MAX_DYNAMIC_LIGHTMAPS];
int32_t Num_dynamic_lightmaps = 0;
uint16_t Dynamic_face_list[MAX_DYNAMIC_FACES];
int32_t Num_dynamic_faces = 0;
uint16_t Edge_lightmap_list[MAX_DYNAMIC_FACES];
// Grows together with Num_dynamic_faces, so the callers' check against MAX_DYNAMIC_FACES covers
// both lists. It is kept apart because the restore still needs the edge list after the face list
// has been emptied.
int32_t Num_edge_lightmaps = 0;
dynamic_lit_object Dynamic_lit_objects[MAX_DYNAMIC_LIT_OBJECTS];
int32_t Num_dynamic_lit_objects = 0;
dynamic_cell Dynamic_cell_list[MAX_DYNAMIC_CELLS];
int32_t Num_dynamic_cells = 0;
uint8_t Lightmap_entry_touched[(65536 + 7) / 8];
vector Light_pos;
vector Light_dir;
bool Light_has_dir = false;

namespace {

constexpr int kMaxListed = 2000;

// Saved (position, direction) per entered light frame.
struct light_instance {
  vector pos, dir;
};
// Holds the outer light position and direction while Light_pos and Light_dir are expressed in an
// object's or submodel's own frame.
light_instance g_light_stack[MAX_LIGHT_INSTANCE_DEPTH];
int g_light_depth = 0;

// Entries touched by the operations now running; each operation clears back to its own mark.
uint16_t g_touched[65536];
int g_num_touched = 0;

float g_ubyte_table[256];
bool g_exit_registered = false;

// Fills the table during static initialisation, so Float_to_ubyte does not depend on
// InitDynamicLighting having run.
struct table_setup {
  table_setup() {
    for (int i = 0; i < 256; i++) g_ubyte_table[i] = static_cast<float>(i) / 255.0f;
  }
} g_table_setup;

// Scratch lists of the queries (one light at a time; nested calls finish with theirs first).
fvi_face_room g_face_list[kMaxListed];
int32_t g_cell_list[MAX_DYNAMIC_CELLS];

}  // namespace

// One bit per entry: entry 13 is bit 5 of byte 1. The index is not checked here, so callers test
// its range first.
bool LightEntryTouched(int e) { return (Lightmap_entry_touched[e >> 3] >> (e & 7)) & 1; }
// Call it only for an entry whose bit is clear. That way an entry appears at most once in
// g_touched, which has room for 65536 of them.
void TouchLightEntry(int e) {
  Lightmap_entry_touched[e >> 3] |= static_cast<uint8_t>(1 << (e & 7));
  g_touched[g_num_touched++] = static_cast<uint16_t>(e);
}
int LightTouchedMark() { return g_num_touched; }
// Undoes the marks by popping the list, so the cost follows the number of entries touched and not
// the size of the bit array.
void ClearLightTouchedTo(int mark) {
  while (g_num_touched > mark) {
    int e = g_touched[--g_num_touched];
    Lightmap_entry_touched[e >> 3] &= static_cast<uint8_t>(~(1 << (e & 7)));
  }
}

// Null also when the entry's rectangle sticks out of its lightmap. The texel loops depend on this,
// as they index the pixels without a bounds check of their own.
lightmap* LightEntryLightmap(const lightmap_entry& le) {
  if (le.used == 0 || le.lightmap >= MAX_LIGHTMAPS) return nullptr;
  lightmap& lm = GameLightmaps[le.lightmap];
  if (lm.ref_count == 0 || !lm.pixels) return nullptr;
  if (le.x + le.width > lm.width || le.y + le.height > lm.height) return nullptr;
  return &lm;
}

bool LightRectOnEntry(const lightmap_entry& le, const vector& L, float D, float R, light_rect* rect) {
  // Finds the texels a light can reach: the light is projected onto the entry's plane, converted
  // to texel columns and rows, and widened by its reach there. R must not be zero and D must not
  // exceed it. Zero spacings are refused because they are divisors below.
  if (le.x_spacing == 0 || le.y_spacing == 0 || le.width == 0 || le.height == 0) return false;
  matrix plane;
  vector back = -le.normal;
  vm_MatrixFromForward(&plane, &back);
  rect->rt = plane.rvec;
  rect->up = plane.uvec;
  // The part along the normal drops out in the products with rt and up, so it does not matter that
  // one caller passes a signed D and another an absolute one.
  vector p = L - le.normal * D - le.upper_left;
  float u = (p * rect->rt) / le.x_spacing;
  float v = -(p * rect->up) / le.y_spacing;
  // The reach on the plane is R - D. With R = 10, D = 4 and a spacing of 2 it is 6, so hx = int(7
  // / 2 + 1) = 4; a light at u = 10.3 then covers columns 6 up to, but not including, 14.
  double rr = (1.0 - static_cast<double>(D) / R) * R;
  int hx = static_cast<int>(((le.x_spacing >> 1) + rr) / le.x_spacing + 1);
  int hy = static_cast<int>(((le.y_spacing >> 1) + rr) / le.y_spacing + 1);
  int x1 = static_cast<int>(u - hx), y1 = static_cast<int>(v - hy);
  int x2 = static_cast<int>(static_cast<double>(u + hx) + 0.5),
      y2 = static_cast<int>(static_cast<double>(v + hy) + 0.5);
  // The casts cut toward zero, so a right edge of -0.4 becomes 0 and passes. The rectangle can
  // then be empty, which the callers handle by using at least one texel.
  if (x2 < 0 || y2 < 0 || x1 >= le.width || y1 >= le.height) return false;
  rect->x1 = std::max(x1, 0);
  rect->y1 = std::max(y1, 0);
  rect->x2 = std::min<int>(x2, le.width);
  rect->y2 = std::min<int>(y2, le.height);
  return true;
}

namespace {

// Direction factor of a point seen from the light: 0 outside the cone, else (c - cone) / (1 - cone);
// a cone of 1 (or more) admits only the exact direction, at full strength.
inline double ConeFactor(double c, double cone) {
  // With cone = 0.8, a c of 0.9 gives 0.5 and the exact direction gives 1.
  if (c < cone) return 0.0;
  if (cone >= 1.0) return 1.0;
  return (c - cone) / (1.0 - cone);
}

// vm_DistanceApprox's arithmetic, inlined for the texel loops (the call costs a quarter of them).
inline float TexelDistance(const vector& a, const vector& b) {
  float x = std::fabs(a.x - b.x), y = std::fabs(a.y - b.y), z = std::fabs(a.z - b.z);
  float lo_xy = std::min(x, y), hi_xy = std::max(x, y);
  float hi = std::max(hi_xy, z), mid = std::max(lo_xy, std::min(hi_xy, z)), lo = std::min(lo_xy, z);
  // Comes to hi + 3/8 mid + 3/16 lo, which avoids a square root. Offsets of 3, 4 and 0 give 5.125
  // where the true distance is 5.
  float t = lo * 0.125f + mid * 0.25f;
  return hi + t + t * 0.5f;
}

// One channel of a texel (5 bits) or cell colour (8 bits, top = 255) under intensity k and weight y.
inline int LightChannel(int old, double y, float k, int top) {
  // A negative intensity takes light away and stops at 0; a positive one stops at top. The limits
  // keep a 5-bit channel from spilling into its neighbour when the texel is packed. For example 10
  // + 0.5 * 1 * 31 = 25.5 is stored as 25.
  if (k < 0) return static_cast<int>(std::max(old + y * k * top, 0.0));
  if (old == top) return top;
  return static_cast<int>(std::min(old + y * k * top, static_cast<double>(top)));
}

}  // namespace

// ---- Start-up ----

void InitDynamicLighting() {
  LOG_INFO("Initializing dynamic lighting.");
  std::memset(Lightmap_entry_touched, 0, sizeof(Lightmap_entry_touched));
  g_num_touched = 0;
  // A dedicated server gets no pool. The null pointer then makes GetFreeDynamicLightmap return -1,
  // as it also does after a failed malloc.
  if (!Dedicated_server) {
    Dynamic_lightmap_memory_size = Low_memory_mode ? DYNAMIC_LIGHTMAP_MEMORY_SIZE_LOW : DYNAMIC_LIGHTMAP_MEMORY_SIZE;
    // Releases the pool of an earlier call, so initialising again does not leak; free accepts null
    // the first time.
    free(Dynamic_lightmap_memory);
    Dynamic_lightmap_memory = static_cast<uint16_t*>(malloc(static_cast<size_t>(Dynamic_lightmap_memory_size)));
    std::memset(Dynamic_lightmaps, 0, sizeof(Dynamic_lightmaps));
  }
  for (int i = 0; i < 256; i++) g_ubyte_table[i] = static_cast<float>(i) / 255.0f;
  BuildSpecularTables();
  // Registers the handler once, however often initialisation runs.
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(CloseDynamicLighting);
  }
}

void CloseDynamicLighting() {
  free(Dynamic_lightmap_memory);
  Dynamic_lightmap_memory = nullptr;
  std::memset(Dynamic_lightmaps, 0, sizeof(Dynamic_lightmaps));
  Num_dynamic_lightmaps = 0;
  Dynamic_lightmap_memory_used = 0;
}

// ---- Helpers ----

void MarkLightmapChangedRect(uint16_t h, int x1, int y1, int x2, int y2) {
  if (h >= MAX_LIGHTMAPS) return;
  lightmap& lm = GameLightmaps[h];
  if ((lm.flags & LF_CHANGED) && !(lm.flags & LF_RECT_VALID)) return;  // a whole upload is pending
  // The exclusive right and bottom edges are kept in 8 bits: an area reaching 256 uploads whole.
  if (x2 > 255 || y2 > 255) {
    lm.flags = static_cast<uint8_t>((lm.flags | LF_CHANGED) & ~LF_RECT_VALID);
    return;
  }
  if (lm.flags & LF_RECT_VALID) {
    lm.changed_left = static_cast<uint8_t>(std::min<int>(lm.changed_left, x1));
    lm.changed_top = static_cast<uint8_t>(std::min<int>(lm.changed_top, y1));
    lm.changed_right = static_cast<uint8_t>(std::max<int>(lm.changed_right, x2));
    lm.changed_bottom = static_cast<uint8_t>(std::max<int>(lm.changed_bottom, y2));
  } else {
    lm.changed_left = static_cast<uint8_t>(x1);
    lm.changed_top = static_cast<uint8_t>(y1);
    lm.changed_right = static_cast<uint8_t>(x2);
    lm.changed_bottom = static_cast<uint8_t>(y2);
  }
  lm.flags |= LF_CHANGED | LF_RECT_VALID;
}

// Hands out pool space front to back, two bytes per texel, so 16 by 8 texels take 256 bytes. A
// slot cannot be returned singly: RestoreDynamicLightmaps frees them together by resetting the
// counters.
int GetFreeDynamicLightmap(int width, int height) {
  if (Num_dynamic_lightmaps >= MAX_DYNAMIC_LIGHTMAPS || !Dynamic_lightmap_memory) return -1;
  int n = width * height * 2;
  if (Dynamic_lightmap_memory_used + n > Dynamic_lightmap_memory_size) {
    LOG_WARNING("Ran out of lightmap memory (%d)", Dynamic_lightmap_memory_size);
    return -1;
  }
  int slot = Num_dynamic_lightmaps++;
  // The offset is halved because it counts bytes while the pointer steps in 16-bit texels.
  Dynamic_lightmaps[slot] = Dynamic_lightmap_memory + Dynamic_lightmap_memory_used / 2;
  Dynamic_lightmap_memory_used += n;
  return slot;
}

// Moves the light into a local frame so lightmap entries can be lit without transforming their
// geometry. The position is shifted and rotated, the direction only rotated. After a false return
// nothing was pushed, so DoneLightInstance must not be called for it.
bool StartLightInstance(const vector* origin, const matrix* orient) {
  if (g_light_depth >= MAX_LIGHT_INSTANCE_DEPTH) return false;
  g_light_stack[g_light_depth++] = {Light_pos, Light_dir};
  vector delta = Light_pos - *origin;
  vm_RotateVector(&Light_pos, &delta, orient);
  if (Light_has_dir) {
    vector d = Light_dir;
    vm_RotateVector(&Light_dir, &d, orient);
  }
  return true;
}

void DoneLightInstance() {
  if (g_light_depth <= 0) return;
  --g_light_depth;
  Light_pos = g_light_stack[g_light_depth].pos;
  // Light_has_dir must be the same as at the matching StartLightInstance, or the direction stays
  // in the inner frame.
  if (Light_has_dir) Light_dir = g_light_stack[g_light_depth].dir;
}

// ---- The face step ----

light_step LightLightmapEntry(int e, const vector& L, float R, float red, float green, float blue, const vector* dir,
                              float cone, const vector* const* verts, int nverts, const vector& behind_point) {
  // Lights one entry. LIGHT_SKIPPED means this entry gets nothing but others may; LIGHT_STOP means
  // the pool or its slots have run out and the caller should end its loop. The caller must already
  // have made sure that Dynamic_face_list has a free place, since the append below does not check.
  if (e < 0 || e >= MAX_LIGHTMAP_ENTRIES || !Lightmap_entries) return LIGHT_SKIPPED;
  if (LightEntryTouched(e)) return LIGHT_SKIPPED;
  lightmap_entry& le = Lightmap_entries[e];
  lightmap* lm = LightEntryLightmap(le);
  if (!lm) return LIGHT_SKIPPED;

  vector to_light = L - le.upper_left;
  // The absolute distance lets a light without a direction reach the surface from either side.
  // With a direction, the test against behind_point rejects a light behind the plane.
  float D = std::fabs(to_light * le.normal);
  if (D > R) return LIGHT_SKIPPED;
  if (dir) {
    vector from_plane = L - behind_point;
    if (from_plane * le.normal < 0) return LIGHT_SKIPPED;
    // At least one vertex must lie ahead of the light. An empty vertex list therefore skips the
    // entry when a direction is given.
    bool ahead = false;
    for (int i = 0; i < nverts && !ahead; i++) {
      vector to_vert = *verts[i] - L;
      if (to_vert * *dir > 0) ahead = true;
    }
    if (!ahead) return LIGHT_SKIPPED;
  }
  light_rect rc;
  if (!LightRectOnEntry(le, L, D, R, &rc)) return LIGHT_SKIPPED;
  const vector rt = rc.rt, up = rc.up;
  const int x1 = rc.x1, y1 = rc.y1;
  const int w = rc.x2 - rc.x1 == 0 ? 1 : rc.x2 - rc.x1;
  const int h = rc.y2 - rc.y1 == 0 ? 1 : rc.y2 - rc.y1;

  const int pitch = lm->width;
  // The pixels are saved on the first light only. A later light finds le.dynamic set and adds to
  // the lit pixels; saving again would make the lit state the one that is restored.
  if (le.dynamic == LME_NONE) {
    int slot = GetFreeDynamicLightmap(le.width, le.height);
    if (slot < 0) {
      LOG_WARNING("No free dynamic maps!");
      return LIGHT_STOP;
    }
    uint16_t* save = Dynamic_lightmaps[slot];
    // The copy is packed at le.width texels per row, while the lightmap's rows are lm->width
    // apart. The restore uses the same layout.
    for (int j = 0; j < le.height; j++)
      std::memcpy(save + j * le.width, lm->pixels + (le.y + j) * pitch + le.x, le.width * sizeof(uint16_t));
    le.dynamic = static_cast<uint16_t>(slot);
    Dynamic_face_list[Num_dynamic_faces++] = static_cast<uint16_t>(e);
    Edge_lightmap_list[Num_edge_lightmaps++] = static_cast<uint16_t>(e);
  }
  MarkLightmapChangedRect(le.lightmap, le.x + x1, le.y + y1, le.x + x1 + w, le.y + y1 + h);
  TouchLightEntry(e);

  const vector col_step = rt * static_cast<float>(le.x_spacing);
  const vector row_step = up * -static_cast<float>(le.y_spacing);
  // World position of the first texel's centre. Adding col_step and row_step from there avoids
  // computing each texel's position from scratch.
  vector row_start = le.upper_left + col_step * (x1 + 0.5f) + row_step * (y1 + 0.5f);
  for (int j = y1; j < y1 + h; j++, row_start += row_step) {
    uint16_t* row = lm->pixels + (le.y + j) * pitch + le.x;
    vector t = row_start;
    for (int i = x1; i < x1 + w; i++, t += col_step) {
      uint16_t texel = row[i];
      // Texels without the used bit are passed over and keep their value.
      if (!(texel & LM_TEXEL_USED)) continue;
      float d = TexelDistance(L, t);
      if (d >= R) continue;  // Y <= 0: out of reach
      double y = 1.0 - static_cast<double>(d) / R;
      if (dir) {
        // A texel exactly at the light has no direction; c stays 0, which any cone above 0
        // rejects, and the division by d is avoided.
        double c = 0.0;
        if (d != 0.0f) {
          vector to_texel = (t - L) / d;
          c = to_texel * *dir;
        }
        if (c < cone) continue;
        y *= ConeFactor(c, cone);
      }
      if (y <= 0) continue;
      int cr = LightChannel((texel >> 10) & 31, y, red, 31);
      int cg = LightChannel((texel >> 5) & 31, y, green, 31);
      int cb = LightChannel(texel & 31, y, blue, 31);
      row[i] = static_cast<uint16_t>(0x8000 | (cr << 10) | (cg << 5) | cb);
    }
  }
  return LIGHT_DONE;
}

// ---- Rooms ----

namespace {

// The face step for face f of room rm; LIGHT_STOP ends the caller's operation.
light_step LightRoomFace(room& rm, face& fc, const vector* pos, float rad, float r, float g, float b, const vector* dir,
                         float cone) {
  // Tested before each face because LightLightmapEntry may append one entry to the face and edge
  // lists.
  if (Num_dynamic_faces >= MAX_DYNAMIC_FACES) {
    LOG_WARNING("Too many dynamic faces!");
    return LIGHT_STOP;
  }
  if (!(fc.flags & FF_HAS_LIGHTMAP)) return LIGHT_SKIPPED;
  const vector* verts[256];
  int n = 0;
  for (int k = 0; k < fc.num_verts; k++) {
    int vi = fc.vert_indices[k];
    // Vertex indices outside the room are dropped, and a face left with none is skipped, so
    // verts[0] below exists. It serves as the point on the face's plane for the behind test.
    if (vi >= 0 && vi < rm.num_verts) verts[n++] = &rm.verts[vi];
  }
  if (n == 0) return LIGHT_SKIPPED;
  return LightLightmapEntry(fc.lightmap_entry, *pos, rad, r, g, b, dir, cone, verts, n, *verts[0]);
}

inline bool FaceDrawnLastFrame(const face& fc) {
  // Compares the low 8 bits of the frame number; for frame 0 the previous value wraps to 255.
  // Light depends on the last frame's drawing, so a face just coming into view is lit one frame
  // late.
  return fc.render_frame == static_cast<uint8_t>((Frame_count - 1) & 0xFF);
}

}  // namespace

void ApplyLightingToRooms(const vector* pos, int roomnum, float rad, float r, float g, float b, const vector* dir,
                          float cone) {
  if (Dedicated_server) return;
  // Objects go first and draw on the same face list and pixel pool, so when those run short it is
  // the room's faces that stay unlit.
  ApplyLightingToObjects(pos, roomnum, rad, r, g, b, dir, cone);
  int count = World_collision_queries.list_faces_near_point(roomnum, pos, rad, g_face_list, kMaxListed);
  if (count >= kMaxListed)
    LOG_DEBUG("Dynamic light from 1 object is touching %d faces! dist=%f", count, static_cast<double>(rad));
  if (count <= 0) return;
  int mark = LightTouchedMark();
  for (int i = 0; i < count; i++) {
    int rn = g_face_list[i].room, fn = g_face_list[i].face;
    if (rn > Highest_room_index || !Room_table[rn].used || fn >= Room_table[rn].num_faces) continue;
    room& rm = Room_table[rn];
    face& fc = rm.faces[fn];
    if (!FaceDrawnLastFrame(fc)) continue;
    // Leaves the loop instead of returning, so the touched bits are still cleared below.
    if (LightRoomFace(rm, fc, pos, rad, r, g, b, dir, cone) == LIGHT_STOP) break;
  }
  ClearLightTouchedTo(mark);
}

// Goes through the room's own faces with a box test instead of a collision query, so it does not
// disturb g_face_list.
void ApplyLightingToExternalRoom(const vector* pos, int roomnum, float rad, float r, float g, float b,
                                 const vector* dir, float cone) {
  if (roomnum < 0 || roomnum > Highest_room_index || !Room_table[roomnum].used) return;
  room& rm = Room_table[roomnum];
  vector bmin = {pos->x - rad, pos->y - rad, pos->z - rad};
  vector bmax = {pos->x + rad, pos->y + rad, pos->z + rad};
  int mark = LightTouchedMark();
  for (int f = 0; f < rm.num_faces; f++) {
    face& fc = rm.faces[f];
    if (fc.box_min.x > bmax.x || fc.box_max.x < bmin.x || fc.box_min.y > bmax.y || fc.box_max.y < bmin.y ||
        fc.box_min.z > bmax.z || fc.box_max.z < bmin.z)
      continue;
    if (!FaceDrawnLastFrame(fc)) continue;
    if (LightRoomFace(rm, fc, pos, rad, r, g, b, dir, cone) == LIGHT_STOP) break;
  }
  ClearLightTouchedTo(mark);
}

// ---- Objects ----

void ApplyLightingToGouraudObject(const vector* pos, object* obj, float rad, float r, float g, float b,
                                  const vector* dir, float cone) {
  object_effects* fx = obj->effects;
  if (!fx) return;
  float d = vm_DistanceApprox(pos, &obj->pos);
  // Weight 1 at the light, falling to 0 at rad and beyond.
  double w = 1.0 - std::min(1.0, static_cast<double>(d) / rad);
  // Within one unit of the light the cone is not applied, which also keeps d from being a tiny or
  // zero divisor.
  if (dir && d > 1.0f) {
    vector to_obj = (obj->pos - *pos) / d;
    double c = to_obj * *dir;
    if (c < cone) return;
    w *= ConeFactor(c, cone);
  }
  if (fx->dyn_light_listed == 0) {
    // A full list leaves the object untouched: it could not be reset after the frame.
    if (Num_dynamic_lit_objects >= MAX_DYNAMIC_LIT_OBJECTS) return;
    Dynamic_lit_objects[Num_dynamic_lit_objects++] = {static_cast<int32_t>(obj - Objects), obj->handle};
    // Lower than an ordinary rad - d, so the first light after listing wins the comparison below.
    fx->dyn_light_strength = -100000.0f;
    fx->dyn_light_listed = 1;
  }
  bool no_specular = obj->id < MAX_OBJECT_IDS && (Object_info[obj->id].flags & OIF_NO_SPECULAR);
  // The specular light is the one with the most reach left at the object: radius 30 at distance 10
  // leaves 20 and beats radius 50 at distance 45, which leaves 5.
  if (rad - d > fx->dyn_light_strength && Detail_settings.specular_mapping && !no_specular) {
    fx->flags |= EF_DYNAMIC_SPECULAR;
    fx->dyn_light_strength = rad - d;
    fx->dyn_light_pos = *pos;
    fx->dyn_light_r = r;
    fx->dyn_light_g = g;
    fx->dyn_light_b = b;
  }
  // Unlike the single specular light, the colour adds up over the lights, with each channel capped
  // at 1.
  if (fx->flags & EF_TRACK_ROOM_CHANGE) {
    fx->dyn_color_r = static_cast<float>(std::min(1.0, fx->dyn_color_r + w * r));
    fx->dyn_color_g = static_cast<float>(std::min(1.0, fx->dyn_color_g + w * g));
    fx->dyn_color_b = static_cast<float>(std::min(1.0, fx->dyn_color_b + w * b));
  }
}

void ApplyLightingToSubmodel(object* obj, poly_model* pm, int sn, float rad, float r, float g, float b, float cone) {
  if (sn < 0 || sn >= pm->n_models) return;
  poly_submodel& sm = pm->submodel[sn];
  // Returns before the recursion, so the children of a skipped submodel get no light either.
  if ((sm.flags & (SOF_SHELL | SOF_FRONTFACE)) || sm.num_faces <= 0) return;
  vector origin = sm.offset + sm.mod_pos;
  matrix m;
  vm_MatrixFromAngles(&m, sm.angs.p, sm.angs.h, sm.angs.b);
  // Models nested deeper than the light frames stop here.
  if (!StartLightInstance(&origin, &m)) return;

  // The box is built from Light_pos after the move into the submodel's frame, which is the frame
  // of face_min and face_max.
  const vector bmin = {Light_pos.x - rad, Light_pos.y - rad, Light_pos.z - rad};
  const vector bmax = {Light_pos.x + rad, Light_pos.y + rad, Light_pos.z + rad};
  const vector* dir = Light_has_dir ? &Light_dir : nullptr;
  const object& olm = *obj;  // the object's own face lightmaps
  int mark = LightTouchedMark();
  bool stopped = false;
  for (int f = 0; f < sm.num_faces && !stopped; f++) {
    const vector& fmin = sm.face_min[f];
    const vector& fmax = sm.face_max[f];
    if (fmin.x > bmax.x || fmax.x < bmin.x || fmin.y > bmax.y || fmax.y < bmin.y || fmin.z > bmax.z || fmax.z < bmin.z)
      continue;
    if (Num_dynamic_faces >= MAX_DYNAMIC_FACES) {
      LOG_WARNING("Too many dynamic faces!");
      stopped = true;
      break;
    }
    // The object's lightmap tables can cover fewer submodels or faces than the model has; those
    // without a record are passed over.
    if (sn >= olm.lm_num_submodels || sn >= MAX_OBJECT_LIGHTMAP_SUBMODELS || f >= olm.lm_num_faces[sn] ||
        !olm.lm_faces[sn])
      continue;
    int e = olm.lm_faces[sn][f].lmi_handle;
    if (e == LME_NONE) continue;
    const poly_face& pf = sm.faces[f];
    const vector* verts[256];
    int n = 0;
    for (int k = 0; k < pf.nverts; k++) {
      int vi = pf.vertnums[k];
      if (vi >= 0 && vi < sm.nverts) verts[n++] = &sm.verts[vi];
    }
    if (e >= MAX_LIGHTMAP_ENTRIES || !Lightmap_entries) continue;
    // The entry's upper_left lies on its plane, so it can stand in for a face vertex in the behind
    // test even when no vertex index was usable.
    if (LightLightmapEntry(e, Light_pos, rad, r, g, b, dir, cone, verts, n, Lightmap_entries[e].upper_left) ==
        LIGHT_STOP)
      stopped = true;
  }
  // Cleared before the children are visited, so each submodel works with its own marks.
  ClearLightTouchedTo(mark);
  if (!stopped) {
    for (int c = 0; c < sm.num_children; c++) ApplyLightingToSubmodel(obj, pm, sm.children[c], rad, r, g, b, cone);
  }
  // Reached after a stop as well: each successful StartLightInstance needs its pop, or the parent
  // would carry on with the light in the child's frame.
  DoneLightInstance();
}

void ApplyLightingToObjects(const vector* pos, int roomnum, float rad, float r, float g, float b, const vector* dir,
                            float cone) {
  int16_t list[kMaxListed];
  int count = World_collision_queries.list_objects_near_point(pos, roomnum, rad, list, kMaxListed, 0, 0, 1, 0);
  uint16_t last_frame = static_cast<uint16_t>((Frame_count - 1) & 0xFFFF);
  for (int i = 0; i < count; i++) {
    int on = list[i];
    if (on < 0 || on >= MAX_OBJECTS) continue;
    object* obj = &Objects[on];
    if (obj->type == OBJ_NONE) continue;
    // For such an object the id is the room number.
    if (obj->type == OBJ_ROOM) {
      ApplyLightingToExternalRoom(pos, obj->id, rad, r, g, b, dir, cone);
      continue;
    }
    // Objects not drawn last frame are skipped, except the viewer, which is lit whether or not it
    // was drawn.
    if (obj->render_frame != last_frame && obj != Viewer_object) continue;
    // Objects without lightmaps of their own get one colour and specular light for the whole
    // object instead of per-texel light.
    if (obj->lightmap_object == 0) {
      if (obj->effects && ((obj->effects->flags & EF_TRACK_ROOM_CHANGE) || obj->lighting_type == LT_GOURAUD ||
                           obj->type == OBJ_POWERUP))
        ApplyLightingToGouraudObject(pos, obj, rad, r, g, b, dir, cone);
      continue;
    }
    if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) continue;
    poly_model* pm = &Poly_models[obj->model_num];
    if (pm->used == 0 || !pm->submodel) continue;
    // Set again for each object, because StartLightInstance reads and replaces these globals.
    Light_pos = *pos;
    Light_has_dir = dir != nullptr;
    if (dir) Light_dir = *dir;
    if (!StartLightInstance(&obj->pos, &obj->orient)) continue;
    float times[MAX_SUBOBJECTS] = {};
    object_model_fields fields = ObjGetModelFields(obj);
    // The submodel angles and positions are stored in the model, which objects share, so it has to
    // be posed for this object before its submodels are lit.
    ComputeObjectSubmodelTimes(&fields, times);
    if (pm->flags & PMF_TIMED) {
      SetModelTimedKeyframes(pm, times, 0xFFFFFFFFu);
    } else {
      SetModelAngles(pm, times);
      SetModelPositions(pm, times);
    }
    // Starts at the root submodels; the recursion reaches the rest, each in its parent's frame.
    for (int s = 0; s < pm->n_models; s++)
      if (pm->submodel[s].parent == -1) ApplyLightingToSubmodel(obj, pm, s, rad, r, g, b, cone);
    DoneLightInstance();
  }
}

// ---- Terrain ----

namespace {

// The terrain texel of cell (x, z) from its colour.
void WriteTerrainTexel(int x, int z) {
  // Each lightmap covers 128 by 128 cells and stores its rows with z running upward. Cell (130, 5)
  // goes to lightmap 1, column 2, row 122.
  uint16_t h = Terrain_lightmaps[(z / 128) * 2 + x / 128];
  uint16_t* px = lm_GetPixels(h);
  if (!px) return;
  const terrain_cell& c = Terrain_cells[z * TERRAIN_SIZE + x];
  px[(127 - (z % 128)) * lm_GetWidth(h) + (x % 128)] = LM_PackTexel(c.r, c.g, c.b);
}

}  // namespace

void ApplyLightingToTerrain(const vector* pos, int cell, float rad, float r, float g, float b, const vector* dir,
                            float cone) {
  if (Dedicated_server) return;
  if (cell < 0 || cell >= TERRAIN_CELL_COUNT) return;
  ApplyLightingToObjects(pos, MAKE_ROOMNUM(cell), rad, r, g, b, dir, cone);
  int count = World_collision_queries.list_cells_near_point(cell, pos, rad, g_cell_list, MAX_DYNAMIC_CELLS);
  if (count <= 0) return;
  if (count >= MAX_DYNAMIC_CELLS) LOG_WARNING("One object has hit %d terrain cells in lighting!", count);
  for (int i = 0; i < count; i++) {
    if (Num_dynamic_cells >= MAX_DYNAMIC_CELLS) {
      LOG_WARNING("Too many dynamic cells!");
      return;
    }
    int c = g_cell_list[i];
    if (c < 0 || c >= TERRAIN_CELL_COUNT) continue;
    int x = c % TERRAIN_SIZE, z = c / TERRAIN_SIZE;
    terrain_cell& tc = Terrain_cells[c];
    // The sample point is the middle of a 16-unit cell, so x = 3 gives 56, at the cell's own
    // height.
    vector s = {x * 16.0f + 8.0f, tc.height, z * 16.0f + 8.0f};
    float d = vm_DistanceApprox(pos, &s);
    double f = 1.0 - static_cast<double>(d) / rad;
    if (dir) {
      // A light exactly at the sample point has no direction to it: it counts as across the cone.
      double k = 0.0;
      if (d != 0.0f) k = ((s - *pos) / d) * *dir;
      f = k < cone ? 0.0 : f * ConeFactor(k, cone);
    }
    if (f <= 0) continue;
    uint16_t h = Terrain_lightmaps[(z / 128) * 2 + x / 128];
    // The flag makes sure the unlit colour is saved: a second light would otherwise store the
    // already lit colour as the original. The texel's upload area also needs marking just once.
    if (!(tc.flags & TCF_DYNAMIC_LIT)) {
      Dynamic_cell_list[Num_dynamic_cells++] = {c, tc.r, tc.g, tc.b};
      tc.flags |= TCF_DYNAMIC_LIT;
      int tx = x % 128, ty = 127 - z % 128;
      MarkLightmapChangedRect(h, tx, ty, tx + 1, ty + 1);
    }
    tc.r = static_cast<uint8_t>(LightChannel(tc.r, f, r, 255));
    tc.g = static_cast<uint8_t>(LightChannel(tc.g, f, g, 255));
    tc.b = static_cast<uint8_t>(LightChannel(tc.b, f, b, 255));
    WriteTerrainTexel(x, z);
  }
}

// ---- Edges and restore ----

void CopyLightmapEntryEdges(int e) {
  if (e < 0 || e >= MAX_LIGHTMAP_ENTRIES || !Lightmap_entries) return;
  const lightmap_entry& le = Lightmap_entries[e];
  lightmap* lm = LightEntryLightmap(le);
  if (!lm || le.width == 0 || le.height == 0) return;
  const int pitch = lm->width;
  uint16_t* px = lm->pixels;
  auto at = [&](int x, int y) -> uint16_t& { return px[y * pitch + x]; };
  // xl and yl are the last column and row inside the entry. With x = 4 and width 8, column 4 is
  // copied to 3 and column 11 to 12.
  const int x0 = le.x, y0 = le.y, xl = le.x + le.width - 1, yl = le.y + le.height - 1;
  // Only borders that lie inside the lightmap are written (an entry with a lightmap of its own has
  // no margin around it).
  const bool left = x0 > 0, right = xl + 1 < lm->width, top = y0 > 0, bottom = yl + 1 < lm->height;
  for (int j = y0; j <= yl; j++) {
    if (left) at(x0 - 1, j) = at(x0, j);
    if (right) at(xl + 1, j) = at(xl, j);
  }
  for (int i = x0; i <= xl; i++) {
    if (top) at(i, y0 - 1) = at(i, y0);
    if (bottom) at(i, yl + 1) = at(i, yl);
  }
  // The loops above leave out the four diagonal texels, which take the value of the nearest
  // corner.
  if (left && top) at(x0 - 1, y0 - 1) = at(x0, y0);
  if (right && top) at(xl + 1, y0 - 1) = at(xl, y0);
  if (left && bottom) at(x0 - 1, yl + 1) = at(x0, yl);
  if (right && bottom) at(xl + 1, yl + 1) = at(xl, yl);
}

void CopyLightmapEdges() {
  for (int i = 0; i < Num_edge_lightmaps; i++) CopyLightmapEntryEdges(Edge_lightmap_list[i]);
}

void RestoreDynamicLightmaps() {
  for (int i = 0; i < Num_dynamic_lit_objects; i++) {
    const dynamic_lit_object& d = Dynamic_lit_objects[i];
    if (d.objnum < 0 || d.objnum >= MAX_OBJECTS) continue;
    object& o = Objects[d.objnum];
    // The handle tells whether the slot still holds the object that was lit; a slot reused since
    // then is left alone.
    if (o.type == OBJ_NONE || o.handle != d.handle || !o.effects) continue;
    o.effects->flags &= ~EF_DYNAMIC_SPECULAR;
    o.effects->dyn_light_listed = 0;
    o.effects->dyn_color_r = o.effects->dyn_color_g = o.effects->dyn_color_b = 0;
  }
  Num_dynamic_lit_objects = 0;

  for (int i = 0; i < Num_dynamic_faces && Lightmap_entries; i++) {
    lightmap_entry& le = Lightmap_entries[Dynamic_face_list[i]];
    if (le.used == 0 || le.dynamic == LME_NONE) continue;
    lightmap* lm = LightEntryLightmap(le);
    // Relies on Num_dynamic_lightmaps still counting this frame's slots, so the pool counters are
    // reset only after this loop.
    if (lm && le.dynamic < Num_dynamic_lightmaps) {
      const uint16_t* save = Dynamic_lightmaps[le.dynamic];
      for (int j = 0; j < le.height; j++)
        std::memcpy(lm->pixels + (le.y + j) * lm->width + le.x, save + j * le.width, le.width * sizeof(uint16_t));
      // Raises the flags again over the rectangle stored when the light was added, so the restored
      // texels are uploaded too. A pending whole upload already covers them.
      if (!((lm->flags & LF_CHANGED) && !(lm->flags & LF_RECT_VALID))) lm->flags |= LF_CHANGED | LF_RECT_VALID;
    }
    // Cleared even if the lightmap is gone, so the next light on this entry saves its pixels
    // afresh.
    le.dynamic = LME_NONE;
  }
  Num_dynamic_faces = 0;

  for (int i = 0; i < Num_dynamic_cells; i++) {
    const dynamic_cell& d = Dynamic_cell_list[i];
    terrain_cell& tc = Terrain_cells[d.cell];
    tc.flags &= static_cast<uint8_t>(~TCF_DYNAMIC_LIT);
    tc.r = d.r;
    tc.g = d.g;
    tc.b = d.b;
    int x = d.cell % TERRAIN_SIZE, z = d.cell / TERRAIN_SIZE;
    WriteTerrainTexel(x, z);
    uint16_t h = Terrain_lightmaps[(z / 128) * 2 + x / 128];
    if (h < MAX_LIGHTMAPS) {
      lightmap& lm = GameLightmaps[h];
      if (!((lm.flags & LF_CHANGED) && !(lm.flags & LF_RECT_VALID))) lm.flags |= LF_CHANGED | LF_RECT_VALID;
    }
  }
  Num_dynamic_cells = 0;
  Num_dynamic_lightmaps = 0;
  Dynamic_lightmap_memory_used = 0;
  // Has to follow the pixel restore: the borders may still hold lit copies, and this overwrites
  // them with the restored edge texels.
  CopyLightmapEdges();
  Num_edge_lightmaps = 0;
}

// ---- Small helpers ----

uint8_t Float_to_ubyte(float x) {
  if (!(x >= 0 && x <= 1)) {  // also NaN, which compares false both ways
    LOG_WARNING("ERROR: Trying to get value in Float_to_ubyte that is %f!", static_cast<double>(x));
    return 0;
  }
  // The table rises with i: start the search just below x's own entry (the sun pass calls this
  // for every cell).
  int i = std::max(static_cast<int>(x * 255.0f) - 2, 0);
  for (; i < 256; i++)
    if (g_ubyte_table[i] > x) return static_cast<uint8_t>(i);
  return 255;
}

int GetRoomVolumeGridSize(int roomnum, int* w, int* h, int* d) {
  if (roomnum < 0 || roomnum > Highest_room_index || !Room_table[roomnum].used) return 0;
  const room& rm = Room_table[roomnum];
  // Grid points lie 10 units apart, including one at the lower bound: an extent of 35 gives 4
  // points. The counts go to the non-null pointers; for a bad room those are left unwritten and 0
  // is returned.
  int nx = static_cast<int>((static_cast<double>(rm.bbox_max.x) - rm.bbox_min.x) / 10.0 + 1.0);
  int ny = static_cast<int>((static_cast<double>(rm.bbox_max.y) - rm.bbox_min.y) / 10.0 + 1.0);
  int nz = static_cast<int>((static_cast<double>(rm.bbox_max.z) - rm.bbox_min.z) / 10.0 + 1.0);
  if (w) *w = nx;
  if (h) *h = ny;
  if (d) *d = nz;
  return nx * ny * nz;
}
