// The neighbourhood queries: faces by the rooms' face sectors over a bounded portal search, cells
// by their corner heights over a square, objects by their boxes over the rooms' lists or the
// cells' lists and the big objects.
#include "physics/fvi_list.h"

#include <algorithm>
#include <cassert>

#include "objects/object.h"
#include "physics/collide_table.h"
#include "physics/fvi_local.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// Rooms a search adds to its start room at most.
constexpr int kMaxAddedRooms = 19;
// Face flag set on every face the face query lists.
constexpr uint32_t kFaceListed = 0x1000;

inline bool room_ok(int r) { return r >= 0 && r < MAX_ROOMS && Room_table[r].used; }

void sphere_box(const vector* pt, float rad, vector* bmin, vector* bmax) {
  *bmin = {pt->x - rad, pt->y - rad, pt->z - rad};
  *bmax = {pt->x + rad, pt->y + rad, pt->z + rad};
}

// Marks and queues a room reached through a portal, while the search may still grow.
void add_room(int r, int* added) {
  // The range test comes first because the visited test indexes the bit array by room number. The
  // start room is not counted in added, so 19 additions make 20 rooms at most.
  if (!room_ok(r) || fvi_RoomVisited(r) || *added >= kMaxAddedRooms) return;
  (*added)++;
  // Marking also appends to Fvi_visited_rooms, which the callers are looping over, so the visit
  // list doubles as their breadth-first queue.
  fvi_MarkRoomVisited(r);
}

// Leaves the visited set clear, as a movement query expects it.
void clear_rooms() {
  for (int i = 0; i < Fvi_num_visited_rooms; i++) {
    const int r = Fvi_visited_rooms[i];
    // Only the bits of listed rooms are cleared, so the cost follows the rooms visited. Room 13,
    // for example, is bit 5 of byte 1.
    Fvi_visited_room_bits[r >> 3] &= static_cast<uint8_t>(~(1u << (r & 7)));
  }
  Fvi_num_visited_rooms = 0;
}

// Asked only by the asserts below, which a release build leaves out.
[[maybe_unused]] inline bool outside_query() { return Fvi_query.req == nullptr; }

// Whether an object passes the switches of the object query.
bool object_passes(const object& o, bool door_lit_only, bool door_lit_admits_rooms, bool players_and_ai_only,
                   bool all_types) {
  // This bound has to hold before the type indexes Collision_ray_row.
  if (o.type >= COLLISION_TYPES) return false;
  if (!all_types && Collision_ray_row[o.type] == CR_NONE) return false;
  if (players_and_ai_only && o.type != OBJ_PLAYER && !o.ai) return false;
  if (door_lit_only && o.lighting_type != LT_LIGHTMAPS && !(door_lit_admits_rooms && o.type == OBJ_ROOM)) return false;
  return true;
}

}  // namespace

int fvi_ListFacesNearPoint(int start_room, const vector* pt, float rad, fvi_face_room* list, int max) {
  assert(outside_query() && "the lists share the movement query's state");
  if (!room_ok(start_room) || !pt) return 0;
  vector bmin, bmax;
  sphere_box(pt, rad, &bmin, &bmax);
  fvi_MarkRoomVisited(start_room);
  int count = 0, added = 0;
  if (max >= 1) {
    // The bound is reread each turn because add_room lengthens the list while it is walked.
    for (int qi = 0; qi < Fvi_num_visited_rooms; qi++) {
      const int rn = Fvi_visited_rooms[qi];
      room* rp = &Room_table[rn];
      const uint8_t mask = fvi_SideMask(rp, bmin, bmax);
      for (int s = 0; s < rp->num_sectors; s++) {
        // A sector is skipped when its code has a bit the box's mask lacks: code 0x09 with mask
        // 0x08 leaves 0x01, so its faces are not read.
        if (rp->sector_codes[s] & ~mask) continue;
        if (!fvi_BoxesOverlap(rp->sector_min[s], rp->sector_max[s], bmin, bmax)) continue;
        for (int i = 0; i < rp->sector_num_faces[s]; i++) {
          const int fn = rp->sector_faces[s][i];
          if (fn < 0 || fn >= rp->num_faces) continue;
          face* fp = &rp->faces[fn];
          if (!fvi_BoxesOverlap(fp->box_min, fp->box_max, bmin, bmax)) continue;
          // Once the list is full, further faces are neither flagged nor followed through their
          // portals. With a null list nothing stops here, so the count may pass max before the
          // room is finished.
          if (list && count >= max) continue;
          if (list) list[count] = {static_cast<uint16_t>(fn), static_cast<uint16_t>(rn)};
          fp->flags |= kFaceListed;
          count++;
          if (fp->portal != FACE_NO_PORTAL && fp->portal < rp->num_portals)
            add_room(rp->portals[fp->portal].connect_room, &added);
        }
      }
      if (count >= max) break;
    }
  }
  // The start room was marked before max was looked at, so the set is cleared even when no room
  // was walked.
  clear_rooms();
  return count;
}

int fvi_ListCellsNearPoint(int cell, const vector* pt, float rad, int32_t* list, int max) {
  assert(outside_query() && "the lists share the movement query's state");
  if (cell < 0 || cell >= TERRAIN_CELL_COUNT || max < 1 || !list || !pt) return 0;
  float hf = rad / TERRAIN_CELL_SIZE;
  // Clamping before the cast keeps a huge radius within int range. A radius of 40 gives 2.5, then
  // 3.5, so h is 3; radius 0 still gives 1, a square of 3 by 3 cells.
  hf = std::clamp(hf, -1.0f, static_cast<float>(TERRAIN_SIZE));
  const int h = static_cast<int>(hf + 1.0f);
  const int cx = cell % TERRAIN_SIZE, cz = cell / TERRAIN_SIZE;
  const int z0 = std::max(cz - h, 0), z1 = std::min(cz + h, TERRAIN_SIZE - 1);
  const int x0 = std::max(cx - h, 0), x1 = std::min(cx + h, TERRAIN_SIZE - 1);
  if (z0 > z1 || x0 > x1) return 0;
  const float floor_y = pt->y - rad;
  int count = 0;
  for (int z = z0; z <= z1; z++) {
    for (int x = x0; x <= x1; x++) {
      const int c = z * TERRAIN_SIZE + x;
      bool reach = false;
      // The offsets reach the cell's four corners, counting on rows of 256 cells. A corner past
      // the end of the cell array counts as height 0.
      for (int d : {0, 1, 256, 257}) {
        const float hgt = c + d < TERRAIN_CELL_COUNT ? Terrain_cells[c + d].height : 0.0f;
        // Only the bottom of the sphere is compared, so ground far above the point is listed too.
        if (hgt >= floor_y) reach = true;
      }
      if (!reach) continue;
      list[count++] = c;
      if (count >= max) return count;
    }
  }
  return count;
}

int fvi_ListObjectsNearPoint(const vector* pt, int roomnum, float rad, int16_t* list, int max, int door_lit_only,
                             int players_and_ai_only, int all_types, int closed_doors_stop) {
  assert(outside_query() && "the lists share the movement query's state");
  if (max < 1 || !list || !pt) return 0;
  const bool terrain = ROOMNUM_OUTSIDE(roomnum);
  if (terrain ? !TerrainRoomIsValid(roomnum) : !room_ok(roomnum)) return 0;
  vector bmin, bmax;
  sphere_box(pt, rad, &bmin, &bmax);
  // The shared query box is overwritten and not restored, which would spoil a movement query in
  // progress.
  Fvi_query.box_min = bmin;
  Fvi_query.box_max = bmax;
  int count = 0;
  // Adds an object if there is room, it passes the switches and its box meets the search box. Once
  // the list is full, calls do nothing.
  auto offer = [&](int o, bool admits_rooms) {
    if (count >= max) return;
    const object& obj = Objects[o];
    if (!object_passes(obj, door_lit_only, admits_rooms, players_and_ai_only, all_types)) return;
    if (!fvi_BoxesOverlap(obj.aabb_min, obj.aabb_max, bmin, bmax)) return;
    list[count++] = static_cast<int16_t>(o);
  };

  if (terrain) {
    float hf = std::clamp(rad / TERRAIN_CELL_SIZE, -1.0f, static_cast<float>(TERRAIN_SIZE));
    const int h = static_cast<int>(hf + 1.0f);
    const int cell = CELLNUM(roomnum);
    const int cx = cell % TERRAIN_SIZE, cz = cell / TERRAIN_SIZE;
    const int x0 = std::max(cx - h, 0), x1 = std::min(cx + h, TERRAIN_SIZE - 1);
    const int z0 = std::max(cz - h, 0), z1 = std::min(cz + h, TERRAIN_SIZE - 1);
    for (int z = z0; z <= z1 && count < max; z++) {
      for (int x = x0; x <= x1 && count < max; x++) {
        // The guard ends the walk after MAX_OBJECTS steps, even if the next links form a loop.
        int guard = 0;
        for (int o = Terrain_cells[x + z * TERRAIN_SIZE].objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS;
             o = Objects[o].next, guard++) {
          // Big objects are left to the loop over Big_object_list below, so one linked into a cell
          // is not listed twice.
          if (!(Objects[o].flags & OF_BIG_OBJECT)) offer(o, true);
        }
      }
    }
    const int nbig = std::min<int>(Num_big_objects, MAX_BIG_OBJECTS);
    for (int i = 0; i < nbig; i++) {
      const int o = Big_object_list[i];
      if (o >= 0 && o < MAX_OBJECTS) offer(o, true);
    }
    // The terrain branch marks no rooms, so it can return without clearing the visited set.
    return count;
  }

  fvi_MarkRoomVisited(roomnum);
  int added = 0;
  for (int qi = 0; qi < Fvi_num_visited_rooms && count < max; qi++) {
    const int rn = Fvi_visited_rooms[qi];
    const room* rp = &Room_table[rn];
    int guard = 0;
    for (int o = rp->objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS; o = Objects[o].next, guard++)
      offer(o, false);
    // A closed door's room still has its own objects offered; the search just goes no further
    // through its portals.
    if (closed_doors_stop && (rp->flags & RF_DOOR) && rp->doorway && rp->doorway->position == 0) continue;
    for (int p = 0; p < rp->num_portals; p++) {
      const portal& pp = rp->portals[p];
      // The low two flag bits must equal PF_FACE_DRAWN exactly; other combinations pass this half
      // of the test.
      if (closed_doors_stop && ((pp.flags & 3) == PF_FACE_DRAWN || (pp.flags & PF_BLOCKED))) continue;
      if (pp.face < 0 || pp.face >= rp->num_faces) continue;
      const face& fc = rp->faces[pp.face];
      // A neighbouring room is searched only if the portal's face meets the box, so objects behind
      // a portal out of reach are not found that way.
      if (!fvi_BoxesOverlap(fc.box_min, fc.box_max, bmin, bmax)) continue;
      add_room(pp.connect_room, &added);
    }
  }
  clear_rooms();
  return count;
}
