// Room and face bounding boxes and face sectors: the per-room geometry checksum that tells which
// rooms changed, the grouping of a room's faces into connected pieces, the 27 spatial sectors
// around the room's central box, group sectors for detached pieces, and the one-time split of
// crowded sectors.
#include "world/aabb.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "objects/object.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "world/boa.h"
#include "world/object_geometry.h"
#include "world/world_local.h"

// Gives each room's faces, each room and each live object an axis-aligned box, and sorts a room's
// faces into sectors that have a box and a side code of their own. The entry point compares
// geometry checksums with stored ones and rebuilds only the rooms that differ. The build order is
// fixed: face boxes come from vertices, the room box from face boxes, and sectors from both.
// Sectors are assembled in scratch vectors shared by all rooms, then copied into arrays the room
// owns until they are freed. Room and object boxes are refreshed on every call, rooms first
// because room objects copy theirs.
int32_t AABB_mine_checksum = 0;
// Checksum each room had when its sectors were last built; 0 marks a room that is unused or not
// built yet.
int32_t AABB_room_checksums[MAX_ROOMS];

namespace {

// Boxes start inverted, min at +BOX_FAR and max at -BOX_FAR, so the first point replaces both
// ends. Merging a still inverted box into another changes nothing.
constexpr float BOX_FAR = 9999999.0f;
constexpr float BIG_OBJECT_MIN_SIZE = 16.0f;
constexpr int NUM_SPATIAL_SECTORS = 27;

// Codes of the 27 spatial sectors: centre, 6 sides, 12 edges, 8 corners.
constexpr uint8_t kSpatialCodes[NUM_SPATIAL_SECTORS] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x03, 0x05,
                                                        0x11, 0x21, 0x06, 0x0a, 0x22, 0x0c, 0x14, 0x18, 0x28,
                                                        0x30, 0x07, 0x23, 0x15, 0x31, 0x0e, 0x2a, 0x1c, 0x38};

float& Axis(vector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
float Axis(const vector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

void GrowBox(vector* mn, vector* mx, const vector& bmin, const vector& bmax) {
  if (bmin.x < mn->x) mn->x = bmin.x;
  if (bmin.y < mn->y) mn->y = bmin.y;
  if (bmin.z < mn->z) mn->z = bmin.z;
  if (bmax.x > mx->x) mx->x = bmax.x;
  if (bmax.y > mx->y) mx->y = bmax.y;
  if (bmax.z > mx->z) mx->z = bmax.z;
}

// Bits 0 to 2 mean wholly below lo on x, y, z, and bits 3 to 5 wholly above hi. A face that
// reaches into the middle range sets no bit for that axis, so above on x and below on y gives 8 |
// 2 = 0x0a. Touching the limit counts as outside.
uint8_t FaceCode(const face& f, const vector& lo, const vector& hi) {
  uint8_t code = 0;
  for (int a = 0; a < 3; a++) {
    if (Axis(f.box_max, a) <= Axis(lo, a))
      code |= static_cast<uint8_t>(1 << a);
    else if (Axis(f.box_min, a) >= Axis(hi, a))
      code |= static_cast<uint8_t>(8 << a);
  }
  return code;
}

// The spatial sector of each possible side code (every code of the table; others never occur).
struct SpatialIndex {
  int8_t of_code[64];
  // Inverts the code table at compile time; codes not in the table map to sector 0, the centre.
  constexpr SpatialIndex() : of_code() {
    for (int8_t& c : of_code) c = 0;
    for (int i = 0; i < NUM_SPATIAL_SECTORS; i++) of_code[kSpatialCodes[i]] = static_cast<int8_t>(i);
  }
};
constexpr SpatialIndex kSpatialIndex;

void ComputeFaceBox(const room* rp, face* f) {
  vector mn{BOX_FAR, BOX_FAR, BOX_FAR}, mx{-BOX_FAR, -BOX_FAR, -BOX_FAR};
  for (int v = 0; v < f->num_verts; v++) {
    const vector& p = rp->verts[f->vert_indices[v]];
    GrowBox(&mn, &mx, p, p);
  }
  f->box_min = mn;
  f->box_max = mx;
}

// Reads only the faces' boxes, so those must be current. The epoch goes up on every call, even
// when the box comes out the same.
void ComputeRoomBox(room* rp) {
  vector mn{BOX_FAR, BOX_FAR, BOX_FAR}, mx{-BOX_FAR, -BOX_FAR, -BOX_FAR};
  for (int i = 0; i < rp->num_faces; i++) GrowBox(&mn, &mx, rp->faces[i].box_min, rp->faces[i].box_max);
  rp->bbox_min = mn;
  rp->bbox_max = mx;
  Room_boxes_epoch++;
}

// Scratch space of one room's build, kept between rooms so a full computation allocates little.
struct SectorWork {
  std::vector<int> group;                   // per face, its group
  std::vector<int> vert_face_start;         // per vertex, start of its faces in vert_faces
  std::vector<int> vert_faces;              // faces using each vertex, grouped by vertex
  std::vector<int> stack;                   // faces waiting to spread their group
  std::vector<std::vector<int16_t>> lists;  // per sector, its faces
  std::vector<vector> smin, smax;
  std::vector<uint8_t> codes;
  int num_sectors = 0;
};

// Connected groups of faces sharing a vertex index; group 0 is made the largest by box volume.
int GroupFaces(const room* rp, SectorWork* w) {
  const int nf = rp->num_faces, nv = rp->num_verts;
  // One entry more than there are vertices: counts are stored one place up, so the running sum
  // turns them into start offsets. Counts 2, 0, 3 become 0, 2, 2, 5, and vertex 2 owns entries 2
  // to 4.
  w->vert_face_start.assign(static_cast<size_t>(nv) + 1, 0);
  for (int f = 0; f < nf; f++)
    for (int v = 0; v < rp->faces[f].num_verts; v++) {
      int vi = rp->faces[f].vert_indices[v];
      if (vi >= 0 && vi < nv) w->vert_face_start[static_cast<size_t>(vi) + 1]++;
    }
  for (int v = 0; v < nv; v++) w->vert_face_start[v + 1] += w->vert_face_start[v];
  w->vert_faces.assign(static_cast<size_t>(w->vert_face_start[nv]), 0);
  // A separate write cursor per vertex, because the start offsets must stay intact for the
  // spreading below.
  std::vector<int> fill(w->vert_face_start.begin(), w->vert_face_start.end() - 1);
  for (int f = 0; f < nf; f++)
    for (int v = 0; v < rp->faces[f].num_verts; v++) {
      int vi = rp->faces[f].vert_indices[v];
      if (vi >= 0 && vi < nv) w->vert_faces[static_cast<size_t>(fill[vi]++)] = f;
    }

  w->group.assign(static_cast<size_t>(nf), -1);
  int groups = 0;
  for (int start = 0; start < nf; start++) {
    if (w->group[start] >= 0) continue;
    w->group[start] = groups;
    // Flood fill with an explicit stack instead of recursion. A face gets its group before it is
    // pushed, so it is pushed at most once, even when it shares several vertices with its
    // neighbours.
    w->stack.assign(1, start);
    while (!w->stack.empty()) {
      int f = w->stack.back();
      w->stack.pop_back();
      for (int v = 0; v < rp->faces[f].num_verts; v++) {
        int vi = rp->faces[f].vert_indices[v];
        if (vi < 0 || vi >= nv) continue;
        for (int k = w->vert_face_start[vi]; k < w->vert_face_start[vi + 1]; k++) {
          int other = w->vert_faces[k];
          if (w->group[other] >= 0) continue;
          w->group[other] = groups;
          w->stack.push_back(other);
        }
      }
    }
    groups++;
  }

  if (groups > 1) {
    std::vector<vector> gmin(groups, vector{BOX_FAR, BOX_FAR, BOX_FAR});
    std::vector<vector> gmax(groups, vector{-BOX_FAR, -BOX_FAR, -BOX_FAR});
    for (int f = 0; f < nf; f++)
      GrowBox(&gmin[w->group[f]], &gmax[w->group[f]], rp->faces[f].box_min, rp->faces[f].box_max);
    int best = 0;
    // Starts below zero so that a flat group with volume 0 can still win; on a tie the lower group
    // number stays.
    float best_volume = -1;
    for (int g = 0; g < groups; g++) {
      vector d = gmax[g] - gmin[g];
      float volume = std::fabs(d.x * d.y * d.z);
      if (volume > best_volume) {
        best_volume = volume;
        best = g;
      }
    }
    // Swaps the two numbers instead of overwriting one, so groups stay distinct and without gaps.
    // With best 2 of three groups, 2 becomes 0, 0 becomes 2 and 1 stays.
    if (best != 0)
      for (int& g : w->group) g = g == best ? 0 : g == 0 ? best : g;
  }
  return groups;
}

// Lo/hi of the room's central box on one axis: 15 either side of the middle, kept 2.5 inside the
// room, the whole room when it is too thin for that.
void CentralBoxAxis(float bmin, float bmax, float* lo, float* hi) {
  float m = (bmin + bmax) / 2;
  *lo = m - 15;
  *hi = m + 15;
  // A room from 0 to 100 gets 35 to 65. One from 0 to 20 would get -5 to 25 and is pulled in to
  // 2.5 to 17.5. One from 0 to 4 gives 2.5 and 1.5, which cross, so the whole range is used.
  if (*lo <= bmin) *lo = bmin + 2.5f;
  if (*hi >= bmax) *hi = bmax - 2.5f;
  if (*lo >= *hi) {
    *lo = bmin;
    *hi = bmax;
  }
}

void ComputeSectorBoxes(const room* rp, SectorWork* w) {
  for (int s = 0; s < w->num_sectors; s++) {
    vector mn{BOX_FAR, BOX_FAR, BOX_FAR}, mx{-BOX_FAR, -BOX_FAR, -BOX_FAR};
    for (int16_t f : w->lists[s]) GrowBox(&mn, &mx, rp->faces[f].box_min, rp->faces[f].box_max);
    w->smin[s] = mn;
    w->smax[s] = mx;
  }
}

// Closes the gaps while keeping the order of the remaining sectors. Lists are swapped, not copied,
// so the empty one moves back and its memory stays available for later rooms.
void RemoveEmptySectors(SectorWork* w) {
  int kept = 0;
  for (int s = 0; s < w->num_sectors; s++) {
    if (w->lists[s].empty()) continue;
    if (kept != s) {
      std::swap(w->lists[kept], w->lists[s]);
      w->smin[kept] = w->smin[s];
      w->smax[kept] = w->smax[s];
      w->codes[kept] = w->codes[s];
    }
    kept++;
  }
  for (int s = kept; s < w->num_sectors; s++) w->lists[s].clear();
  w->num_sectors = kept;
}

// Splits sector s along the axis that divides its faces most evenly: two new sectors at the end
// take the faces wholly below and wholly above the middle of its box.
void SplitSector(const room* rp, SectorWork* w, int s) {
  // Uses the box stored for sector s, which must have been computed from its current faces. The
  // caller must also leave two free sector slots.
  vector centre = (w->smin[s] + w->smax[s]) / 2.0f;
  int imbalance[3];
  for (int a = 0; a < 3; a++) {
    int below = 0, across = 0, above = 0;
    float c = Axis(centre, a);
    for (int16_t f : w->lists[s]) {
      const face& fp = rp->faces[f];
      if (Axis(fp.box_max, a) <= c)
        below++;
      else if (Axis(fp.box_min, a) >= c)
        above++;
      else
        across++;
    }
    // Zero when below, across and above hold equal numbers. Counts of 30, 10 and 20 give max(20,
    // 10) = 20, while 60 faces all across the middle give 60.
    imbalance[a] = std::max(std::abs(across - below), std::abs(above - across));
  }
  int axis = 0;
  // The smallest imbalance wins; ties go to the earlier axis, x before y before z.
  if (imbalance[1] < imbalance[0]) axis = 1;
  if (imbalance[2] < std::min(imbalance[0], imbalance[1])) axis = 2;

  float c = Axis(centre, axis);
  int lo_sector = w->num_sectors, hi_sector = w->num_sectors + 1;
  w->lists[lo_sector].clear();
  w->lists[hi_sector].clear();
  std::vector<int16_t> stay;
  for (int16_t f : w->lists[s]) {
    const face& fp = rp->faces[f];
    if (Axis(fp.box_max, axis) <= c)
      w->lists[lo_sector].push_back(f);
    else if (Axis(fp.box_min, axis) >= c)
      w->lists[hi_sector].push_back(f);
    else
      stay.push_back(f);
  }
  // Replaced only after the loop, which is still reading this list. Any of the three lists can end
  // up empty; the caller removes those.
  w->lists[s] = std::move(stay);
  w->num_sectors += 2;
}

void BuildRoomSectors(room* rp, SectorWork* w) {
  FreeRoomSectors(rp);
  // A room without faces skips the grouping and counts as one group, leaving just the spatial
  // sectors, all empty.
  const int groups = rp->num_faces > 0 ? GroupFaces(rp, w) : 1;
  // Detached groups past the sector cap get no sector of their own; their faces go by position.
  w->num_sectors = std::min(NUM_SPATIAL_SECTORS - 1 + groups, MAX_ROOM_SECTORS);
  w->lists.resize(MAX_ROOM_SECTORS);
  w->smin.resize(MAX_ROOM_SECTORS);
  w->smax.resize(MAX_ROOM_SECTORS);
  w->codes.assign(MAX_ROOM_SECTORS, 0);
  for (auto& l : w->lists) l.clear();
  for (int i = 0; i < NUM_SPATIAL_SECTORS && i < w->num_sectors; i++) w->codes[i] = kSpatialCodes[i];

  vector lo, hi;
  // The non-const Axis overload returns a reference, so the limits are written straight into lo
  // and hi.
  for (int a = 0; a < 3; a++) CentralBoxAxis(Axis(rp->bbox_min, a), Axis(rp->bbox_max, a), &Axis(lo, a), &Axis(hi, a));
  rp->sector_split_lo = lo;
  rp->sector_split_hi = hi;

  for (int f = 0; f < rp->num_faces; f++) {
    uint8_t code = FaceCode(rp->faces[f], lo, hi);
    int g = w->group[f];
    // Group 1 lands on index 27, the first after spatial sectors 0 to 26. Group 0 is always sorted
    // by position instead.
    int s = NUM_SPATIAL_SECTORS - 1 + g;
    if (g == 0 || s >= w->num_sectors) {
      w->lists[kSpatialIndex.of_code[code]].push_back(static_cast<int16_t>(f));
      continue;
    }
    w->codes[s] = w->lists[s].empty() ? code : static_cast<uint8_t>(w->codes[s] & code);
    w->lists[s].push_back(static_cast<int16_t>(f));
  }
  // Splitting needs these boxes to find each sector's middle, so they come first.
  ComputeSectorBoxes(rp, w);
  RemoveEmptySectors(w);

  // The count is fixed before the loop so that sectors made by a split are not split again. The
  // loop ends early once fewer than two slots are free.
  const int existing = w->num_sectors;
  for (int s = 0; s < existing && w->num_sectors <= MAX_ROOM_SECTORS - 2; s++)
    if (static_cast<int>(w->lists[s].size()) > SECTOR_SPLIT_FACES) SplitSector(rp, w, s);
  RemoveEmptySectors(w);
  // Splitting changed the face lists and gave the new sectors no boxes, so all boxes are computed
  // again.
  ComputeSectorBoxes(rp, w);
  for (int s = 0; s < w->num_sectors; s++) {
    // Starts with all six side bits and keeps those that every face shares: 0x01 and 0x03 leave
    // 0x01, while 0x01 and 0x02 leave 0. No list is empty here, so the starting value never
    // survives.
    uint8_t code = 0x3f;
    for (int16_t f : w->lists[s]) code &= FaceCode(rp->faces[f], lo, hi);
    w->codes[s] = code;
  }

  const int n = w->num_sectors;
  rp->num_sectors = static_cast<int16_t>(n);
  // A count of 0 goes with no arrays at all, which FreeRoomSectors relies on.
  if (n == 0) return;
  rp->sector_faces = static_cast<int16_t**>(mem_Alloc(n * static_cast<int>(sizeof(int16_t*))));
  rp->sector_num_faces = static_cast<int16_t*>(mem_Alloc(n * static_cast<int>(sizeof(int16_t))));
  rp->sector_min = static_cast<vector*>(mem_Alloc(n * static_cast<int>(sizeof(vector))));
  rp->sector_max = static_cast<vector*>(mem_Alloc(n * static_cast<int>(sizeof(vector))));
  rp->sector_codes = static_cast<uint8_t*>(mem_Alloc(n));
  for (int s = 0; s < n; s++) {
    const int count = static_cast<int>(w->lists[s].size());
    rp->sector_faces[s] = static_cast<int16_t*>(mem_Alloc(count * static_cast<int>(sizeof(int16_t))));
    memcpy(rp->sector_faces[s], w->lists[s].data(), static_cast<size_t>(count) * sizeof(int16_t));
    rp->sector_num_faces[s] = static_cast<int16_t>(count);
    rp->sector_min[s] = w->smin[s];
    rp->sector_max[s] = w->smax[s];
    rp->sector_codes[s] = w->codes[s];
  }
}

void ComputeObjectBoxes() {
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* obj = &Objects[i];
    if (obj->type == OBJ_NONE) continue;
    // The flag keeps an object from being listed twice. When the list is full the flag stays
    // clear, so a flag set here always has its list entry.
    if (!(obj->flags & OF_BIG_OBJECT) && obj->size >= BIG_OBJECT_MIN_SIZE && Num_big_objects < MAX_BIG_OBJECTS) {
      obj->flags |= OF_BIG_OBJECT;
      Big_object_list[Num_big_objects++] = static_cast<int16_t>(i);
    }
    // A room object takes its room's box as it is, so room boxes must be up to date before this
    // runs.
    if (obj->type == OBJ_ROOM) {
      if (obj->id < MAX_ROOMS) {
        obj->aabb_min = Room_table[obj->id].bbox_min;
        obj->aabb_max = Room_table[obj->id].bbox_max;
      }
      continue;
    }
    ObjSetAABB(obj);
    matrix orient = obj->orient;
    ObjSetOrient(obj, &orient);
  }
}

}  // namespace

void FreeRoomSectors(room* rp) {
  // The sector count alone tells whether the arrays exist; it is reset at the end, so a second
  // call does nothing.
  if (rp->num_sectors == 0) return;
  for (int i = 0; i < rp->num_sectors && rp->sector_faces; i++) mem_Free(rp->sector_faces[i]);
  mem_Free(rp->sector_faces);
  mem_Free(rp->sector_num_faces);
  mem_Free(rp->sector_min);
  mem_Free(rp->sector_max);
  mem_Free(rp->sector_codes);
  rp->sector_faces = nullptr;
  rp->sector_num_faces = nullptr;
  rp->sector_min = rp->sector_max = nullptr;
  rp->sector_codes = nullptr;
  rp->num_sectors = 0;
}

// Sums the coordinates of each face's vertices, so a vertex shared by three faces counts three
// times, then mixes in face, portal and room numbers. Results are compared for exact equality and
// float addition rounds at each step, so reordering the additions can make unchanged rooms look
// changed.
int32_t BOAGetRoomChecksum(int roomnum) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS || !Room_table[roomnum].used) return 0;
  const room& r = Room_table[roomnum];
  float s = 0;
  for (int i = 0; i < r.num_faces; i++) {
    const face& f = r.faces[i];
    for (int v = 0; v < f.num_verts; v++) {
      const vector& p = r.verts[f.vert_indices[v]];
      s += p.x;
      s += p.y;
      s += p.z;
    }
    s += static_cast<float>(f.num_verts * 16);
  }
  s += static_cast<float>(r.num_faces * 256);
  // The shift depends on the room number: 3 portals in room 18 add 3 << 2 = 12.
  s += static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(r.num_portals) << (roomnum % 16)));
  s += static_cast<float>(roomnum);
  s += 419430400.0f;
  return world_TruncToInt32(s);
}

// The full flag only forces the room-by-room comparison; rooms whose checksum still matches keep
// their face boxes and sectors.
void ComputeAABB(bool full) {
  const int32_t mine = BOAGetMineChecksum();
  if (mine == AABB_mine_checksum && !full) {
    LOG_DEBUG("Computing AABB's (partial)!");
  } else {
    static int32_t new_checksums[MAX_ROOMS];
    static bool changed[MAX_ROOMS];
    for (int r = 0; r < MAX_ROOMS; r++) {
      changed[r] = false;
      if (!Room_table[r].used) {
        // Clearing the entry makes a room that comes into use again count as changed.
        AABB_room_checksums[r] = 0;
        new_checksums[r] = 0;
        continue;
      }
      new_checksums[r] = BOAGetRoomChecksum(r);
      changed[r] = AABB_room_checksums[r] == 0 || AABB_room_checksums[r] != new_checksums[r];
    }
    AABB_mine_checksum = mine;
    LOG_DEBUG("Computing AABB's (full)!");

    SectorWork work;
    for (int r = 0; r < MAX_ROOMS; r++) {
      if (!changed[r]) continue;
      room* rp = &Room_table[r];
      for (int f = 0; f < rp->num_faces; f++) ComputeFaceBox(rp, &rp->faces[f]);
      ComputeRoomBox(rp);
      BuildRoomSectors(rp, &work);
    }
    // Stored only after the builds, so the old values serve the whole comparison.
    memcpy(AABB_room_checksums, new_checksums, sizeof AABB_room_checksums);
  }

  // Runs on both paths, using the existing face boxes of rooms that were not rebuilt.
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++)
    if (Room_table[r].used) ComputeRoomBox(&Room_table[r]);
  ComputeObjectBoxes();
  LOG_DEBUG("Done Computing AABB's.");
}
