// Rooms built in code through the world API for tests and benchmarks.
#include "tests/support/world_kit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "world/aabb.h"
#include "world/room.h"

namespace ks_test {

namespace {

// Fills entries of the global Room_table with small rooms made from vertex, face and portal lists.
// The shape functions work out those lists and hand them to BuildKitRoom, which does the world API
// calls, winds the faces and links the portals. A portal names its far side by room and portal
// number alone, so joined rooms can be built in any order, but both sides must agree on the
// numbers. BuildKitBoxes works on rooms already made, and ClearKitRooms empties the table between
// uses.
float Axis(const vector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }

}  // namespace

// Vertex indices and portal face numbers are used unchecked, so the caller must keep them in
// range. A false return can leave the room partly filled, since nothing is undone here.
bool BuildKitRoom(int roomnum, const std::vector<vector>& verts, const std::vector<KitFace>& faces,
                  const std::vector<KitPortal>& portals) {
  if (roomnum < 0 || roomnum >= MAX_ROOMS) return false;
  room* rp = &Room_table[roomnum];
  if (!InitRoom(rp, static_cast<int>(verts.size()), static_cast<int>(faces.size()), static_cast<int>(portals.size())))
    return false;
  for (size_t i = 0; i < verts.size(); i++) {
    rp->verts[i] = verts[i];
    rp->verts4[i] = room_vert4{verts[i].x, verts[i].y, verts[i].z, 0};
  }
  for (size_t f = 0; f < faces.size(); f++) {
    face& fp = rp->faces[f];
    // A copy, because the winding step may reverse it and the uvs below must follow the final
    // order.
    std::vector<int> loop = faces[f].verts;
    if (!InitRoomFace(&fp, static_cast<int>(loop.size()))) return false;
    for (size_t i = 0; i < loop.size(); i++) fp.vert_indices[i] = static_cast<int16_t>(loop[i]);
    if (!ComputeFaceNormal(rp, static_cast<int>(f))) return false;
    // A negative dot product means the loop winds so that the normal looks away from facing.
    // Reversing it turns the normal round, which is then computed again from the new order.
    if (fp.normal * faces[f].facing < 0) {
      std::reverse(loop.begin(), loop.end());
      for (size_t i = 0; i < loop.size(); i++) fp.vert_indices[i] = static_cast<int16_t>(loop[i]);
      ComputeFaceNormal(rp, static_cast<int>(f));
    }
    int a, b;
    // Takes the two axes the face is projected on, so a wall is not textured along its flat
    // direction. Dividing by 20 makes a coordinate of 40 give 2.0.
    GetProjectionAxes(&fp.normal, &a, &b);
    for (size_t i = 0; i < loop.size(); i++) {
      const vector& p = verts[static_cast<size_t>(loop[i])];
      fp.uvls[i] = face_uvl{Axis(p, a) / 20.0f, Axis(p, b) / 20.0f, 0, 0, 255};
    }
  }
  for (size_t p = 0; p < portals.size(); p++) {
    portal& pp = rp->portals[p];
    pp.flags = portals[p].flags;
    pp.face = static_cast<int16_t>(portals[p].face);
    pp.connect_room = static_cast<int16_t>(portals[p].connect_room);
    pp.connect_portal = static_cast<int16_t>(portals[p].connect_portal);
    pp.extra_word = -1;
    pp.extra_dword = 0;
    CalcPortalCenter(&pp.path_point, rp, static_cast<int>(p));
    // The link back from face to portal is stored in 8 bits, so the portal number must fit.
    rp->faces[portals[p].face].portal = static_cast<uint8_t>(p);
  }
  return true;
}

namespace {

// Index 5 (binary 101) is max x, min y, max z.
std::vector<vector> BoxVerts(vector mn, vector mx) {
  std::vector<vector> v;
  for (int i = 0; i < 8; i++) v.push_back(vector{(i & 1) ? mx.x : mn.x, (i & 2) ? mx.y : mn.y, (i & 4) ? mx.z : mn.z});
  return v;
}

// The order must stay that of KitBoxFace, because portals pick their opening by these numbers. The
// loops need not wind one way, as BuildKitRoom turns them to match the facing.
std::vector<KitFace> BoxFaces() {
  return {
      {{0, 2, 6, 4}, {1, 0, 0}},   // min x, looking +x
      {{1, 3, 7, 5}, {-1, 0, 0}},  // max x
      {{0, 1, 5, 4}, {0, 1, 0}},   // floor
      {{2, 3, 7, 6}, {0, -1, 0}},  // ceiling
      {{0, 1, 3, 2}, {0, 0, 1}},   // min z
      {{4, 5, 7, 6}, {0, 0, -1}},  // max z
  };
}

}  // namespace

bool MakeBoxRoom(int roomnum, vector min, vector max) { return BuildKitRoom(roomnum, BoxVerts(min, max), BoxFaces()); }

bool MakeBoxWithQuad(int roomnum, vector min, vector max) {
  std::vector<vector> v = BoxVerts(min, max);
  vector mid = (min + max) / 2.0f;
  // A quarter of the size each way from the middle: a box of 0..20 gets a quad from 5 to 15 at z =
  // 10.
  vector q = (max - min) / 4.0f;
  v.push_back({mid.x - q.x, mid.y - q.y, mid.z});
  v.push_back({mid.x + q.x, mid.y - q.y, mid.z});
  v.push_back({mid.x + q.x, mid.y + q.y, mid.z});
  v.push_back({mid.x - q.x, mid.y + q.y, mid.z});
  std::vector<KitFace> f = BoxFaces();
  f.push_back({{8, 9, 10, 11}, {0, 0, -1}});
  return BuildKitRoom(roomnum, v, f);
}

bool MakeTwoRoomsWithPortal(int a, int b) {
  return BuildKitRoom(a, BoxVerts({0, 0, 0}, {20, 20, 20}), BoxFaces(), {{KIT_BOX_MAX_X, b, 0}}) &&
         BuildKitRoom(b, BoxVerts({20, 0, 0}, {40, 20, 20}), BoxFaces(), {{KIT_BOX_MIN_X, a, 0}});
}

bool MakeLRoom(int roomnum) {
  // Footprint corners at y = 0 (indices 0..7) and y = 20 (8..15), going round the L with the
  // two split points (20, 20) and (0, 20) included.
  const float ring[8][2] = {{0, 0}, {40, 0}, {40, 20}, {20, 20}, {20, 40}, {0, 40}, {0, 20}, {20, 0}};
  std::vector<vector> v;
  // The ring is added twice, so the ceiling point above floor point n is n + 8.
  for (float y : {0.0f, 20.0f}) {
    for (const auto& c : ring) v.push_back({c[0], y, c[1]});
  }
  // Points 6 (0, 20) and 7 (20, 0) lie partway along the x = 0 and z = 0 walls. The floor, ceiling
  // and wall loops that share those edges all list them, so no face has a corner on a neighbour's
  // edge that the neighbour lacks.
  std::vector<KitFace> f = {
      {{0, 7, 1, 2, 3, 6}, {0, 1, 0}},       // floor, z 0..20 (with the split points on its edges)
      {{6, 3, 4, 5}, {0, 1, 0}},             // floor, x 0..20, z 20..40
      {{8, 15, 9, 10, 11, 14}, {0, -1, 0}},  // ceiling, z 0..20
      {{14, 11, 12, 13}, {0, -1, 0}},        // ceiling, x 0..20, z 20..40
      {{0, 6, 5, 13, 14, 8}, {1, 0, 0}},     // x = 0
      {{0, 7, 1, 9, 15, 8}, {0, 0, 1}},      // z = 0
      {{1, 2, 10, 9}, {-1, 0, 0}},           // x = 40
      {{2, 3, 11, 10}, {0, 0, -1}},          // z = 20, x 20..40
      {{3, 4, 12, 11}, {-1, 0, 0}},          // x = 20, z 20..40
      {{4, 5, 13, 12}, {0, 0, -1}},          // z = 40
  };
  return BuildKitRoom(roomnum, v, f);
}

bool MakeBoxRoomWithPortals(int roomnum, vector min, vector max, const std::vector<KitPortal>& portals) {
  return BuildKitRoom(roomnum, BoxVerts(min, max), BoxFaces(), portals);
}

bool MakeGridFloorRoom(int roomnum, vector min, vector max, int nx, int nz) {
  if (nx < 1 || nz < 1) return false;
  std::vector<vector> v;
  for (int k = 0; k <= nz; k++)
    for (int i = 0; i <= nx; i++)
      v.push_back({min.x + (max.x - min.x) * static_cast<float>(i) / static_cast<float>(nx), min.y,
                   min.z + (max.z - min.z) * static_cast<float>(k) / static_cast<float>(nz)});
  // Vertices run x fastest, nx + 1 to a row: with nx = 2, grid(1, 1) is 4.
  auto grid = [nx](int i, int k) { return k * (nx + 1) + i; };
  const int top = static_cast<int>(v.size());  // top corners: +0 (min x, min z), +1 max x, +2 min x max z, +3
  v.push_back({min.x, max.y, min.z});
  v.push_back({max.x, max.y, min.z});
  v.push_back({min.x, max.y, max.z});
  v.push_back({max.x, max.y, max.z});
  std::vector<KitFace> f;
  for (int k = 0; k < nz; k++)
    for (int i = 0; i < nx; i++)
      f.push_back({{grid(i, k), grid(i + 1, k), grid(i + 1, k + 1), grid(i, k + 1)}, {0, 1, 0}});
  // The walls come after the nx * nz floor cells, so KitBoxFace numbers do not fit this room. With
  // 2 x 2 cells the min x wall is face 4.
  f.push_back({{grid(0, 0), grid(0, nz), top + 2, top + 0}, {1, 0, 0}});
  f.push_back({{grid(nx, 0), grid(nx, nz), top + 3, top + 1}, {-1, 0, 0}});
  f.push_back({{top + 0, top + 1, top + 3, top + 2}, {0, -1, 0}});
  f.push_back({{grid(0, 0), grid(nx, 0), top + 1, top + 0}, {0, 0, 1}});
  f.push_back({{grid(0, nz), grid(nx, nz), top + 3, top + 2}, {0, 0, -1}});
  return BuildKitRoom(roomnum, v, f);
}

bool MakeDoorRoom(int a, int d, float panel_x) {
  std::vector<vector> v = BoxVerts({20, 0, 0}, {24, 20, 20});
  for (float y : {0.0f, 20.0f})
    for (float z : {0.0f, 20.0f}) v.push_back({panel_x, y, z});
  // Panel corners: 8 (y 0, z 0), 9 (y 0, z 20), 10 (y 20, z 0), 11 (y 20, z 20).
  std::vector<KitFace> f = BoxFaces();
  // The same loop goes in twice with opposite facings, and the builder winds the two copies
  // opposite ways.
  f.push_back({{8, 9, 11, 10}, {-1, 0, 0}});
  f.push_back({{8, 9, 11, 10}, {1, 0, 0}});
  if (!BuildKitRoom(a, BoxVerts({0, 0, 0}, {20, 20, 20}), BoxFaces(), {{KIT_BOX_MAX_X, d, 0}}) ||
      !BuildKitRoom(d, v, f, {{KIT_BOX_MIN_X, a, 0}}))
    return false;
  Room_table[d].flags |= RF_DOOR;
  return true;
}

void BuildKitBoxes() {
  AABB_mine_checksum = 0;
  std::fill(std::begin(AABB_room_checksums), std::end(AABB_room_checksums), 0);
  ComputeAABB(true);
}

// Freeing comes first, while the table still holds the rooms to be freed.
void ClearKitRooms() {
  FreeAllRooms();
  InitRooms();
}

bool MakeRoomGrid(int side) {
  if (side < 1 || side * side > MAX_ROOMS) return false;
  // The index of a wall's portal among the room's portals, in MakeRoomGrid's order.
  auto index_of = [side](int x, int z, int wall) {
    // Counts the joined walls that come before this one, which gives a neighbour's portal number
    // before that neighbour is built. With side 3, the max z wall is portal 3 in the middle room
    // but portal 1 in room 0. The order of these tests must match the push_back order below.
    int n = 0;
    if (wall == KIT_BOX_MIN_X) return n;
    n += x > 0;
    if (wall == KIT_BOX_MAX_X) return n;
    n += x + 1 < side;
    if (wall == KIT_BOX_MIN_Z) return n;
    return n + (z > 0);
  };
  for (int z = 0; z < side; z++) {
    for (int x = 0; x < side; x++) {
      std::vector<KitPortal> portals;
      // Each opening pairs with the opposite wall of the neighbour: min x here meets max x there.
      if (x > 0) portals.push_back({KIT_BOX_MIN_X, x - 1 + side * z, index_of(x - 1, z, KIT_BOX_MAX_X)});
      if (x + 1 < side) portals.push_back({KIT_BOX_MAX_X, x + 1 + side * z, index_of(x + 1, z, KIT_BOX_MIN_X)});
      if (z > 0) portals.push_back({KIT_BOX_MIN_Z, x + side * (z - 1), index_of(x, z - 1, KIT_BOX_MAX_Z)});
      if (z + 1 < side) portals.push_back({KIT_BOX_MAX_Z, x + side * (z + 1), index_of(x, z + 1, KIT_BOX_MIN_Z)});
      const vector lo = {20.0f * static_cast<float>(x), 0, 20.0f * static_cast<float>(z)};
      if (!MakeBoxRoomWithPortals(x + side * z, lo, lo + vector{20, 20, 20}, portals)) return false;
    }
  }
  return true;
}

// The index is the room number. Neighbouring entries, and the last with the first, are one cell
// apart.
const int kRingCells[8][2] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

// Room 3 is cell (2, 1), so its centre is (50, 10, 30). A number outside 0..7 gives the origin,
// which is a corner of room 0.
vector RingRoomCentre(int room) {
  if (room < 0 || room >= 8) return {0, 0, 0};
  return {kRingCells[room][0] * 20.0f + 10.0f, 10.0f, kRingCells[room][1] * 20.0f + 10.0f};
}

// Works in three passes: list every room's portals, fill in the far portal numbers, then build.
// The numbers can't be set in the first pass because later rooms' lists are still empty.
bool MakeRoomRing() {
  std::vector<KitPortal> portals[8];
  for (int a = 0; a < 8; a++)
    for (int b = 0; b < 8; b++) {
      const int dx = kRingCells[b][0] - kRingCells[a][0], dz = kRingCells[b][1] - kRingCells[a][1];
      // Only cells sharing a wall pass: a room against itself gives 0, and rooms 1 and 7, which
      // touch at a corner, give 2.
      if (std::abs(dx) + std::abs(dz) != 1) continue;
      const int face = dx == 1 ? KIT_BOX_MAX_X : dx == -1 ? KIT_BOX_MIN_X : dz == 1 ? KIT_BOX_MAX_Z : KIT_BOX_MIN_Z;
      portals[a].push_back({face, b, 0});
    }
  for (auto& list : portals)
    for (KitPortal& p : list) {
      // Finds the portal in the far room that leads back here; the list's place in the array is
      // this room's number. Room 0 lists rooms 1 and 7, so room 7's portal to room 0 gets
      // connect_portal 1.
      const std::vector<KitPortal>& back = portals[p.connect_room];
      for (size_t q = 0; q < back.size(); q++)
        if (back[q].connect_room == static_cast<int>(&list - portals)) p.connect_portal = static_cast<int>(q);
    }
  for (int a = 0; a < 8; a++) {
    const vector lo{kRingCells[a][0] * 20.0f, 0, kRingCells[a][1] * 20.0f};
    if (!MakeBoxRoomWithPortals(a, lo, lo + vector{20, 20, 20}, portals[a])) return false;
  }
  return true;
}

}  // namespace ks_test
