// Near-point queries over rooms, terrain cells and objects, searched plainly.
#include "physics/fvi_list.h"

#include <algorithm>

#include "objects/object.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

constexpr int kMaxSearchRooms = 20;

// The box of a face's corners (computed here: the stored face boxes may not be built yet).
void FaceBox(const room& r, const face& f, vector* mn, vector* mx) {
  *mn = {1e30f, 1e30f, 1e30f};
  *mx = {-1e30f, -1e30f, -1e30f};
  for (int k = 0; k < f.num_verts; k++) {
    int vi = f.vert_indices[k];
    if (vi < 0 || vi >= r.num_verts) continue;
    const vector& v = r.verts[vi];
    mn->x = std::min(mn->x, v.x);
    mn->y = std::min(mn->y, v.y);
    mn->z = std::min(mn->z, v.z);
    mx->x = std::max(mx->x, v.x);
    mx->y = std::max(mx->y, v.y);
    mx->z = std::max(mx->z, v.z);
  }
}

bool BoxesOverlap(const vector& amin, const vector& amax, const vector& bmin, const vector& bmax) {
  return amin.x <= bmax.x && amax.x >= bmin.x && amin.y <= bmax.y && amax.y >= bmin.y && amin.z <= bmax.z &&
         amax.z >= bmin.z;
}

}  // namespace

int fvi_ListFacesNearPoint(int start_room, const vector* pt, float rad, fvi_face_room* list, int max) {
  if (max < 1 || start_room < 0 || start_room > Highest_room_index || !Room_table[start_room].used) return 0;
  vector bmin = {pt->x - rad, pt->y - rad, pt->z - rad};
  vector bmax = {pt->x + rad, pt->y + rad, pt->z + rad};
  int queue[kMaxSearchRooms];
  int queued = 0;
  queue[queued++] = start_room;
  int count = 0;
  for (int qi = 0; qi < queued; qi++) {
    const room& r = Room_table[queue[qi]];
    for (int f = 0; f < r.num_faces; f++) {
      const face& fc = r.faces[f];
      vector fmin, fmax;
      FaceBox(r, fc, &fmin, &fmax);
      if (!BoxesOverlap(fmin, fmax, bmin, bmax)) continue;
      if (list && count >= max) continue;
      if (list) list[count] = {static_cast<uint16_t>(f), static_cast<uint16_t>(queue[qi])};
      count++;
      if (fc.portal != FACE_NO_PORTAL && fc.portal < r.num_portals && queued < kMaxSearchRooms) {
        int next = r.portals[fc.portal].connect_room;
        if (next >= 0 && next <= Highest_room_index && Room_table[next].used &&
            std::find(queue, queue + queued, next) == queue + queued)
          queue[queued++] = next;
      }
    }
    if (count >= max) break;
  }
  return count;
}

int fvi_ListCellsNearPoint(int cell, const vector* pt, float rad, int32_t* list, int max) {
  if (cell < 0 || cell >= TERRAIN_CELL_COUNT || max < 1) return 0;
  int h = static_cast<int>(rad / 16.0f + 1.0f);
  int cx = cell % TERRAIN_SIZE, cz = cell / TERRAIN_SIZE;
  int z0 = std::max(cz - h, 0), z1 = std::min(cz + h, TERRAIN_SIZE - 1);
  int x0 = std::max(cx - h, 0), x1 = std::min(cx + h, TERRAIN_SIZE - 1);
  if (z0 > z1 || x0 > x1) return 0;
  float floor_y = pt->y - rad;
  int count = 0;
  for (int z = z0; z <= z1; z++) {
    for (int x = x0; x <= x1; x++) {
      int c = z * TERRAIN_SIZE + x;
      bool reach = false;
      for (int d : {0, 1, 256, 257}) {
        float hgt = c + d < TERRAIN_CELL_COUNT ? Terrain_cells[c + d].height : 0.0f;
        if (hgt >= floor_y) reach = true;
      }
      if (!reach) continue;
      list[count++] = c;
      if (count >= max) return count;
    }
  }
  return count;
}

int fvi_ListObjectsNearPoint(const vector* pt, int /*room*/, float rad, int16_t* list, int max, int /*door_lit_only*/,
                             int /*players_and_ai_only*/, int /*all_types*/, int /*closed_doors_stop*/) {
  vector bmin = {pt->x - rad, pt->y - rad, pt->z - rad};
  vector bmax = {pt->x + rad, pt->y + rad, pt->z + rad};
  int count = 0;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS && count < max; i++) {
    const object& o = Objects[i];
    if (o.type == OBJ_NONE) continue;
    if (!BoxesOverlap(o.aabb_min, o.aabb_max, bmin, bmax)) continue;
    list[count++] = static_cast<int16_t>(i);
  }
  return count;
}
