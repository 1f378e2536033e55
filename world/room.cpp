// The room table: making, measuring and freeing rooms and faces, the per-level room memory block
// that the level reader carves room arrays from, and the face-extra pool.
#include "world/room.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ai/room_nodes.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "world/aabb.h"
#include "world/doorway.h"
#include "world/lightmap_info.h"

// Statically zeroed, so before InitRooms runs each record's objects and vis_effects read 0, a
// valid index, instead of -1.
room Room_table[MAX_ROOMS];
// No used slot lies above this index, but unused ones may lie below it, so loops up to it still
// test used.
int32_t Highest_room_index = -1;
uint32_t Room_boxes_epoch = 0;
uint8_t* Room_memory_block = nullptr;
uint8_t* Room_memory_next = nullptr;
face_extra Face_extras[MAX_FACE_EXTRAS];

namespace {

uint8_t* g_room_memory_end = nullptr;  // one past the last byte of the block
// Keeps a repeated InitRooms from registering FreeAllRooms with atexit a second time.
bool g_rooms_exit_registered = false;
int16_t g_face_extra_free[MAX_FACE_EXTRAS];  // free stack of face-extra indices
// Doubles as the count in use and the stack position. With 3 taken, freeing index 1 writes 1 at
// position 2 and leaves 2 taken, so the next allocation returns 1 again.
int g_face_extras_taken = 0;                 // free indices start at this position
bool g_face_extras_ready = false;            // the free stack has been filled

// Alignment slack added per element when sizing the block, so that rounding up never runs out.
constexpr size_t kFaceAlign = alignof(face);
constexpr size_t kVertAlign = alignof(vector);
constexpr size_t kPortalAlign = alignof(portal);
constexpr size_t kIndexAlign = alignof(int16_t);
constexpr size_t kUvlAlign = alignof(face_uvl);

// count x size bytes from the room memory block when there is one, else from the heap; null when
// the block has no room left (or count is 0).
void* RoomAlloc(int count, size_t size, size_t align) {
  if (count <= 0) return nullptr;
  size_t bytes = static_cast<size_t>(count) * size;
  // Without a block each array is its own heap allocation, which RoomFree later tells apart by
  // address alone.
  if (!Room_memory_block) return mem_Alloc(static_cast<int>(bytes));
  uintptr_t at = reinterpret_cast<uintptr_t>(Room_memory_next);
  // Rounds up to the next multiple of align, which must be a power of two: 0x1003 with align 8
  // becomes 0x1008.
  at = (at + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(g_room_memory_end);
  // Testing at > end first matters because rounding can step past the end, and end - at would then
  // wrap to a huge unsigned value.
  if (at > end || bytes > end - at) {
    LOG_ERROR("Room memory block exhausted: %zu bytes requested", bytes);
    return nullptr;
  }
  // The cursor moves only on success, so a refused request leaves the block as it was.
  Room_memory_next = reinterpret_cast<uint8_t*>(at + bytes);
  return reinterpret_cast<void*>(at);
}

// Frees a room array unless it was carved from the block, which is freed as a whole.
void RoomFree(void* p) {
  if (!p) return;
  auto* b = static_cast<uint8_t*>(p);
  // The range is half open, as in RoomAlloc. The test needs the block's bounds, so carved arrays
  // must be released while the block still exists.
  if (Room_memory_block && b >= Room_memory_block && b < g_room_memory_end) return;
  mem_Free(p);
}

// Gives -1 for a record outside Room_table, which is how InitRoom and FreeRoom refuse rooms that
// are not table slots.
int RoomIndex(const room* rp) {
  if (rp < Room_table || rp >= Room_table + MAX_ROOMS) return -1;
  return static_cast<int>(rp - Room_table);
}

// Resetting the entry to the none value means a second call cannot release it twice. The flag is
// cleared even when there was no entry.
void ReleaseFaceLightmap(face* fp) {
  if (fp->lightmap_entry != LIGHTMAP_ENTRY_NONE) {
    FreeLightmapEntry(fp->lightmap_entry);
    fp->lightmap_entry = LIGHTMAP_ENTRY_NONE;
  }
  fp->flags &= static_cast<uint16_t>(~FF_HAS_LIGHTMAP);
}

// Drops this face's single reference. The record itself survives while its refcount is still above
// 0.
void ReleaseFaceExtra(face* fp) {
  if (fp->extra != -1) {
    FreeFaceExtra(fp->extra);
    fp->extra = -1;
  }
}

// Unused slots match neither kind, so the loops over the table may pass every index to it.
bool RoomSelected(const room& r, room_kind_select which) {
  return r.used && ((r.flags & RF_EXTERNAL) != 0) == (which == ROOMS_OUTSIDE);
}

// Frees a heap block the room owns and forgets it.
template <class T>
void FreeOwned(T*& p) {
  mem_Free(static_cast<void*>(p));
  p = nullptr;
}

// Overwrites the pointers without freeing them, so whatever the record owned must be released
// beforehand. The two list heads become -1 because 0 would name a real first element.
void ClearRoomRecord(room* rp) {
  Room_boxes_epoch++;
  std::memset(static_cast<void*>(rp), 0, sizeof(*rp));
  rp->objects = -1;
  rp->vis_effects = -1;
}

}  // namespace

void InitRooms() {
  for (room& r : Room_table) ClearRoomRecord(&r);
  Highest_room_index = -1;
  if (!g_rooms_exit_registered) {
    g_rooms_exit_registered = true;
    atexit(FreeAllRooms);
  }
}

// The slot must own nothing on entry, as the record is wiped, not freed. Only path_point is
// carried over from the old contents, on success and on failed allocation alike.
bool InitRoom(room* rp, int nverts, int nfaces, int nportals) {
  int roomnum = RoomIndex(rp);
  if (roomnum < 0 || nverts < 0 || nfaces < 0 || nportals < 0) return false;
  vector path_point = rp->path_point;
  // Taken before the three arrays are carved, so that a partial failure can rewind the cursor to
  // exactly here.
  uint8_t* block_mark = Room_memory_next;
  ClearRoomRecord(rp);
  rp->path_point = path_point;
  rp->mirror_face = -1;
  rp->fog_depth = 100.0f;
  rp->fog_color[0] = rp->fog_color[1] = rp->fog_color[2] = 1.0f;
  rp->ambient_sound = -1;
  rp->faces = static_cast<face*>(RoomAlloc(nfaces, sizeof(face), kFaceAlign));
  rp->verts = static_cast<vector*>(RoomAlloc(nverts, sizeof(vector), kVertAlign));
  rp->portals = static_cast<portal*>(RoomAlloc(nportals, sizeof(portal), kPortalAlign));
  // A null pointer counts as failure only when its count is nonzero, since RoomAlloc also returns
  // null for a count of 0.
  if ((nfaces && !rp->faces) || (nverts && !rp->verts) || (nportals && !rp->portals)) {
    // These calls release heap arrays only. Carved ones are skipped by RoomFree and reclaimed by
    // rewinding the cursor below.
    RoomFree(rp->faces);
    RoomFree(rp->verts);
    RoomFree(rp->portals);
    Room_memory_next = block_mark;  // what this room took from the block goes back
    ClearRoomRecord(rp);
    rp->path_point = path_point;
    return false;
  }
  // A zeroed face is not yet an empty one: lightmap_entry 0 and extra 0 are real indices. Each
  // face must go through InitRoomFace before FreeRoom may release it. The vertices are not cleared
  // and need filling before use.
  if (rp->faces) std::memset(static_cast<void*>(rp->faces), 0, sizeof(face) * static_cast<size_t>(nfaces));
  if (rp->portals) std::memset(static_cast<void*>(rp->portals), 0, sizeof(portal) * static_cast<size_t>(nportals));
  if (nverts) {
    // Taken straight from the heap even when a block exists, so FreeRoom releases it with mem_Free
    // instead of RoomFree.
    rp->verts4 =
        static_cast<room_vert4*>(mem_Alloc(static_cast<int>(sizeof(room_vert4) * static_cast<size_t>(nverts))));
  }
  rp->num_faces = nfaces;
  rp->num_verts = nverts;
  rp->num_portals = nportals;
  rp->used = 1;
  // ClearRoomRecord already stepped this, but used has changed since, and a cache filled in
  // between would miss the new room.
  Room_boxes_epoch++;
  if (roomnum > Highest_room_index) Highest_room_index = roomnum;
  return true;
}

// Wipes the face without freeing, so it must not hold arrays, a lightmap entry or an extra. The
// defaults are set before the count is checked, which leaves a refused face in a state
// FreeRoomFace accepts.
bool InitRoomFace(face* fp, int nverts) {
  std::memset(static_cast<void*>(fp), 0, sizeof(*fp));
  fp->portal = FACE_NO_PORTAL;
  fp->lightmap_entry = LIGHTMAP_ENTRY_NONE;
  fp->extra = -1;
  fp->light_multiplier = 4;
  // num_verts is a uint8_t, so 255 is the largest count it can store.
  if (nverts < 0 || nverts > 255) return false;
  uint8_t* block_mark = Room_memory_next;
  fp->vert_indices = static_cast<int16_t*>(RoomAlloc(nverts, sizeof(int16_t), kIndexAlign));
  fp->uvls = static_cast<face_uvl*>(RoomAlloc(nverts, sizeof(face_uvl), kUvlAlign));
  if (nverts && (!fp->vert_indices || !fp->uvls)) {
    RoomFree(fp->vert_indices);
    RoomFree(fp->uvls);
    // Nothing else is carved between the mark and this point, so rewinding gives back only this
    // face's arrays.
    Room_memory_next = block_mark;
    fp->vert_indices = nullptr;
    fp->uvls = nullptr;
    return false;
  }
  for (int i = 0; i < nverts; i++) {
    fp->vert_indices[i] = 0;
    fp->uvls[i] = face_uvl{0, 0, 0, 0, 255};
  }
  // Set last, so a face whose allocation failed keeps 0 vertices and loops over it do nothing.
  fp->num_verts = static_cast<uint8_t>(nverts);
  return true;
}

void FreeRoomFace(face* fp) {
  ReleaseFaceLightmap(fp);
  ReleaseFaceExtra(fp);
  RoomFree(fp->vert_indices);
  RoomFree(fp->uvls);
  fp->vert_indices = nullptr;
  fp->uvls = nullptr;
}

// Does nothing for an unused slot, so a repeated call is harmless. Fields that own no memory, such
// as flags and path_point, keep their values until the slot is cleared again.
void FreeRoom(room* rp) {
  int roomnum = RoomIndex(rp);
  if (roomnum < 0 || !rp->used) return;
  // Must run before the face array goes and num_faces is zeroed, because the faces hold the only
  // references to their arrays, lightmap entries and extras.
  for (int i = 0; i < rp->num_faces && rp->faces; i++) FreeRoomFace(&rp->faces[i]);
  RoomFree(rp->faces);
  RoomFree(rp->portals);
  RoomFree(rp->verts);
  rp->faces = nullptr;
  rp->portals = nullptr;
  rp->verts = nullptr;
  rp->num_faces = rp->num_portals = rp->num_verts = 0;
  FreeOwned(rp->verts4);

  FreeRoomSectors(rp);

  for (int i = 0; i < rp->num_nodes && rp->nodes; i++) {
    // An edge array is freed only for a node that counts edges, and before the node array that
    // points to it.
    if (rp->nodes[i].num_edges) mem_Free(rp->nodes[i].edges);
    rp->nodes[i].edges = nullptr;
  }
  if (rp->num_nodes) {
    FreeOwned(rp->nodes);
    rp->num_nodes = 0;
  }

  FreeOwned(rp->volume_lights);
  FreeOwned(rp->name);
  // A doorway in motion leaves the list of moving doorways with its room.
  if (rp->doorway && rp->doorway->active_index != -1) RemoveActiveDoorway(rp->doorway->active_index);
  // Freed only after the active list has let go of it, since the index used for that removal is
  // stored in this block.
  FreeOwned(rp->doorway);
  FreeOwned(rp->mirror_faces);
  rp->num_mirror_faces = 0;

  rp->used = 0;
  Room_boxes_epoch++;
  // Walks down to the next used slot: with rooms 0, 3 and 7 in use, freeing 7 gives 3. When none
  // remains the walk ends at -1.
  if (roomnum == Highest_room_index) {
    int h = roomnum - 1;
    while (h >= 0 && !Room_table[h].used) h--;
    Highest_room_index = h;
  }
}

void FreeAllRooms() {
  LOG_DEBUG("Freeing rooms... Higest_room_index %d", Highest_room_index);
  // Freeing in ascending order keeps the bound steady until the last used room goes, when FreeRoom
  // sets it to -1 and the loop ends.
  for (int i = 0; i <= Highest_room_index; i++) {
    if (Room_table[i].used) FreeRoom(&Room_table[i]);
  }
  // Has to come last: once the block's bounds are cleared, RoomFree would pass carved pointers to
  // mem_Free.
  FreeRoomMemoryBlock();
}

bool AllocRoomMemoryBlock(int nverts, int nfaces, int nfaceverts, int nportals) {
  if (nverts < 0 || nfaces < 0 || nfaceverts < 0 || nportals < 0) return false;
  // Leaves an existing block in place. With no block, later room arrays come from the heap.
  if (nverts == 0) return true;
  // Rooms carved from the previous block must already be freed, as their arrays vanish here.
  FreeRoomMemoryBlock();
  // Each array loses at most align - 1 bytes to rounding, while one align is reserved per element.
  // With 2-byte alignment, the indices of a triangle reserve 6 spare bytes and need at most 1.
  size_t bytes = static_cast<size_t>(nverts) * (sizeof(vector) + kVertAlign) +
                 static_cast<size_t>(nfaces) * (sizeof(face) + kFaceAlign) +
                 static_cast<size_t>(nfaceverts) * (sizeof(int16_t) + kIndexAlign + sizeof(face_uvl) + kUvlAlign) +
                 static_cast<size_t>(nportals) * (sizeof(portal) + kPortalAlign);
  void* block = std::malloc(bytes);
  if (!block) {
    LOG_ERROR("Cannot allocate a room memory block of %zu bytes", bytes);
    return false;
  }
  Room_memory_block = static_cast<uint8_t*>(block);
  Room_memory_next = Room_memory_block;
  g_room_memory_end = Room_memory_block + bytes;
  return true;
}

void FreeRoomMemoryBlock() {
  std::free(Room_memory_block);
  Room_memory_block = nullptr;
  Room_memory_next = nullptr;
  g_room_memory_end = nullptr;
}

int GetFirstUsedRoom() {
  for (int i = 0; i <= Highest_room_index; i++) {
    if (Room_table[i].used) return i;
  }
  return -1;
}

// Each vertex weighs the same, so the result leans towards densely modelled parts and can differ
// from the box centre. An empty room gives the origin.
void CalcRoomCenter(vector* center, const room* rp) {
  vector sum{0, 0, 0};
  for (int i = 0; i < rp->num_verts; i++) sum += rp->verts[i];
  *center = rp->num_verts > 0 ? sum / static_cast<float>(rp->num_verts) : sum;
}

void CalcRoomFaceCenter(vector* center, const room* rp, int facenum) {
  const face& f = rp->faces[facenum];
  vector sum{0, 0, 0};
  for (int i = 0; i < f.num_verts; i++) sum += rp->verts[f.vert_indices[i]];
  *center = f.num_verts > 0 ? sum / static_cast<float>(f.num_verts) : sum;
}

void CalcPortalCenter(vector* center, const room* rp, int portalnum) {
  CalcRoomFaceCenter(center, rp, rp->portals[portalnum].face);
}

// Takes the cross product of each pair of successive edges and keeps the direction of the longest,
// so collinear or tiny corners do not decide the result.
bool ComputeNormal(vector* normal, int nverts, const int16_t* vertnums, const vector* verts) {
  float mag = 0;
  for (int i = 0; i < nverts; i++) {
    const vector& p = verts[vertnums[i]];
    const vector& q = verts[vertnums[(i + 1) % nverts]];
    const vector& r = verts[vertnums[(i + 2) % nverts]];
    vector w = (q - p) ^ (r - q);
    // The length returned is the product of both edge lengths and the sine of the angle between
    // them, so it measures size as well as straightness.
    float len = vm_Normalize(&w);
    if (len > mag) {
      *normal = w;
      mag = len;
    }
  }
  // Small faces fail too: two 0.1 edges at a right angle give 0.01. The best direction has still
  // been written to *normal by then.
  if (mag < 0.035f) {
    LOG_WARNING("Warning: Normal has low precision. mag = %f, norm =  %f,%f,%f", mag, normal->x, normal->y, normal->z);
    return false;
  }
  return true;
}

bool ComputeFaceNormal(room* rp, int facenum) {
  face& f = rp->faces[facenum];
  if (ComputeNormal(&f.normal, f.num_verts, f.vert_indices, rp->verts)) return true;
  LOG_WARNING("Warning: Low precision normal for room:face = %d:%d", RoomIndex(rp), facenum);
  return false;
}

// Drops the axis where the normal is largest, so the projected face keeps the most area. The sign
// swaps the other two to keep the winding the same from either side. For (0.2, -0.9, 0.3), y is
// dropped and a = 2, b = 0; a positive y would give a = 0, b = 2.
void GetProjectionAxes(const vector* normal, int* a, int* b) {
  float ax = std::fabs(normal->x), ay = std::fabs(normal->y), az = std::fabs(normal->z);
  auto pick = [&](bool positive, int p0, int p1) {
    *a = positive ? p0 : p1;
    *b = positive ? p1 : p0;
  };
  if (ax > ay) {
    if (ax > az)
      pick(normal->x > 0, 2, 1);
    else
      pick(normal->z > 0, 1, 0);
  } else {
    if (ay > az)
      pick(normal->y > 0, 0, 2);
    else
      pick(normal->z > 0, 1, 0);
  }
}

float ComputeFaceArea(const room* rp, int facenum) {
  const face& f = rp->faces[facenum];
  float area = 0;
  if (f.num_verts < 3) return 0;
  const vector& p0 = rp->verts[f.vert_indices[0]];
  // Each step adds the triangle of vertex 0, i and i + 1; a unit square gives 0.5 + 0.5. Lengths
  // carry no sign, so the sum is right only for a convex face.
  for (int i = 1; i + 1 < f.num_verts; i++) {
    const vector& pi = rp->verts[f.vert_indices[i]];
    const vector& pn = rp->verts[f.vert_indices[i + 1]];
    vector c = (pi - p0) ^ (pn - pi);
    area += vm_Length(&c) / 2;
  }
  return area;
}

// Starts from the widest pair of extreme vertices and grows the sphere over any vertex outside it.
// The result encloses the vertices within rounding but need not be the smallest such sphere.
float ComputeRoomBoundingSphere(vector* center, const room* rp) {
  if (rp->num_verts <= 0) {
    *center = vector{0, 0, 0};
    return 0;
  }
  const vector* v = rp->verts;
  // These are vertex indices, not coordinates: the vertices with the least and greatest x, y and
  // z.
  int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  auto coord = [](const vector& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
  for (int i = 1; i < rp->num_verts; i++) {
    for (int k = 0; k < 3; k++) {
      if (coord(v[i], k) < coord(v[lo[k]], k)) lo[k] = i;
      if (coord(v[i], k) > coord(v[hi[k]], k)) hi[k] = i;
    }
  }
  float d[3];
  for (int k = 0; k < 3; k++) {
    vector diff = v[hi[k]] - v[lo[k]];
    // Vector times vector is the dot product here, so these are squared distances and compare
    // without a square root.
    d[k] = diff * diff;
  }
  int pair = (d[0] > d[1] && d[0] > d[2]) ? 0 : (d[1] > d[2] ? 1 : 2);
  vector c = (v[lo[pair]] + v[hi[pair]]) / 2.0f;
  float r = std::sqrt(d[pair]) / 2;
  for (int i = 0; i < rp->num_verts; i++) {
    vector off = v[i] - c;
    float d2 = off * off;
    if (d2 > r * r) {
      float dist = std::sqrt(d2);
      // The new sphere spans the old far side and the new vertex. With r = 1 and a vertex at
      // distance 3, the radius becomes 2 and the centre moves 1 towards it. dist cannot be 0,
      // since d2 exceeds r * r.
      float nr = (dist + r) / 2;
      c += off * ((dist - nr) / dist);
      r = nr;
    }
  }
  *center = c;
  return r;
}

// Writes the point as q1 + s * e1 + t * e2 in the face's two projection axes, then applies s and t
// to the texture coordinates. The face normal must be set first, as it chooses the axes. Points
// outside the triangle are extrapolated.
bool RoomFacePointSolve(float* u, float* v, const vector* point, const room* rp, int facenum, float min_pivot) {
  const face& f = rp->faces[facenum];
  if (f.num_verts < 3) return false;
  int a, b;
  GetProjectionAxes(&f.normal, &a, &b);
  auto at = [](const vector& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
  const vector& q0 = rp->verts[f.vert_indices[0]];
  const vector& q1 = rp->verts[f.vert_indices[1]];
  const vector& q2 = rp->verts[f.vert_indices[2]];
  const face_uvl& w0 = f.uvls[0];
  const face_uvl& w1 = f.uvls[1];
  const face_uvl& w2 = f.uvls[2];
  vector e1 = q0 - q1, e2 = q2 - q1;
  // Twice the signed area of the projected triangle; 0 means its corners are in line. With q1 =
  // (0, 0), q0 = (4, 0), q2 = (0, 2) and the point (1, 1), den is 8, t is 0.5 and s is 0.25.
  float den = at(e1, a) * at(e2, b) - at(e1, b) * at(e2, a);
  if (std::fabs(den) <= min_pivot) return false;
  float t =
      -(at(e1, b) * at(*point, a) - at(e1, a) * at(*point, b) + at(e1, a) * at(q1, b) - at(e1, b) * at(q1, a)) / den;
  // Solving s along the larger component of e1 avoids dividing by one that is 0 or nearly so.
  int k = std::fabs(at(e1, a)) > std::fabs(at(e1, b)) ? a : b;
  if (std::fabs(at(e1, k)) <= min_pivot) return false;
  float s = (at(*point, k) - t * at(e2, k) - at(q1, k)) / at(e1, k);
  *u = w1.u + (w0.u - w1.u) * s + (w2.u - w1.u) * t;
  *v = w1.v + (w0.v - w1.v) * s + (w2.v - w1.v) * t;
  return true;
}

void RoomFacePointUV(float* u, float* v, const vector* point, const room* rp, int facenum) {
  // A pivot limit of 0 refuses only divisors that are exactly 0, so very thin triangles still get
  // an answer.
  if (!RoomFacePointSolve(u, v, point, rp, facenum, 0.0f)) *u = *v = 0;
}

bool ChangeRoomFaceTexture(int roomnum, int facenum, int texture) {
  if (roomnum < 0 || roomnum > Highest_room_index || !Room_table[roomnum].used) {
    LOG_FATAL("Invalid room passed to ChangeRoomFaceTexture");
    return false;
  }
  room& r = Room_table[roomnum];
  if (facenum < 0 || facenum >= r.num_faces) {
    LOG_FATAL(
        "Invalid face number passed to ChangeRoomFaceTexture.  Room=%d, you gave face #%d, there are only %d in the "
        "room",
        roomnum, facenum, r.num_faces);
    return false;
  }
  if (texture == -1) {
    LOG_FATAL("not a valid texture, passed to ChangeRoomFaceTexture");
    return false;
  }
  r.faces[facenum].texture = static_cast<int16_t>(texture);
  // The face flag and the room's change bit go with the new texture, so both levels record that it
  // differs from the level file.
  r.faces[facenum].flags |= FF_TEXTURE_CHANGED;
  r.changed |= RCF_TEXTURE;
  return true;
}

void FreeRoomLightmaps(room* rp) {
  for (int i = 0; i < rp->num_faces; i++) ReleaseFaceLightmap(&rp->faces[i]);
}

void FreeAllRoomLightmaps(room_kind_select which) {
  for (int i = 0; i <= Highest_room_index; i++) {
    if (RoomSelected(Room_table[i], which)) FreeRoomLightmaps(&Room_table[i]);
  }
}

void FreeRoomFaceExtras(room* rp) {
  for (int i = 0; i < rp->num_faces; i++) {
    face& f = rp->faces[i];
    // The range test comes before the pool lookup because extra is -1 for a face without one.
    // Extras of other types stay until FreeRoomFace.
    if (f.extra >= 0 && f.extra < MAX_FACE_EXTRAS && Face_extras[f.extra].type == 1) ReleaseFaceExtra(&f);
  }
}

void FreeAllRoomFaceExtras(room_kind_select which) {
  for (int i = 0; i <= Highest_room_index; i++) {
    if (RoomSelected(Room_table[i], which)) FreeRoomFaceExtras(&Room_table[i]);
  }
}

void FreeRoomVolumeLights(room* rp) { FreeOwned(rp->volume_lights); }

void FreeAllVolumeLights() {
  for (int i = 0; i <= Highest_room_index; i++) {
    if (RoomSelected(Room_table[i], ROOMS_INSIDE)) FreeRoomVolumeLights(&Room_table[i]);
  }
}

// Also frees the arrays of records still in use, so no face may keep an index from before the
// call.
void InitFaceExtras() {
  for (int i = 0; i < MAX_FACE_EXTRAS; i++) {
    face_extra& fe = Face_extras[i];
    if (fe.refcount) {
      mem_Free(fe.entries);
      mem_Free(fe.extra_entries);
    }
    fe = face_extra{};
    g_face_extra_free[i] = static_cast<int16_t>(i);
  }
  g_face_extras_taken = 0;
  g_face_extras_ready = true;
}

int16_t AllocFaceExtra(uint8_t type, int num_entries, bool with_extra, int num_extra) {
  if (!g_face_extras_ready) InitFaceExtras();
  if (g_face_extras_taken >= MAX_FACE_EXTRAS || num_entries < 0 || num_entries > 255) return -1;
  // The byte count must fit the int that mem_Alloc takes. num_extra is not stored in the record,
  // so the code using extra_entries must know its length.
  if (with_extra && (num_extra < 0 || static_cast<size_t>(num_extra) > INT32_MAX / sizeof(face_extra_extra))) return -1;
  int16_t index = g_face_extra_free[g_face_extras_taken];
  face_extra& fe = Face_extras[index];
  fe = face_extra{};
  fe.type = type;
  fe.num_entries = static_cast<uint8_t>(num_entries);
  fe.refcount = 1;
  fe.entries = static_cast<face_extra_entry*>(
      mem_Alloc(static_cast<int>(sizeof(face_extra_entry) * static_cast<size_t>(num_entries))));
  if (with_extra) {
    fe.extra_entries = static_cast<face_extra_extra*>(
        mem_Alloc(static_cast<int>(sizeof(face_extra_extra) * static_cast<size_t>(num_extra))));
    fe.flags |= FEF_HAS_EXTRA;
  }
  // Advanced only once the record is set up, so the refusals above consume no index.
  g_face_extras_taken++;
  return index;
}

void FreeFaceExtra(int index) {
  if (index < 0 || index >= MAX_FACE_EXTRAS) return;
  face_extra& fe = Face_extras[index];
  // Without this, releasing a free record would wrap refcount and could push the same index twice,
  // handing one record to two owners.
  if (fe.refcount == 0) return;
  if (--fe.refcount) return;
  FreeOwned(fe.entries);
  FreeOwned(fe.extra_entries);
  fe.flags = 0;
  g_face_extra_free[--g_face_extras_taken] = static_cast<int16_t>(index);
}

int NumFaceExtrasInUse() { return g_face_extras_taken; }
