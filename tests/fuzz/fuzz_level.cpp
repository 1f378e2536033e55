// Fuzz target of the level-file reader and of what runs on a level it accepts: the input is a whole
// level file. After a successful load, for the first few rooms: the point-in-room tests, a ray and
// a sphere cast from the room's centre to the next room's, the connectivity queries between the
// two, then the mine's BSP tree built anew (a tree read from the file is replaced), a segment
// query through it and the tree freed. Then the world is emptied by loading a bare header, and
// every lightmap entry the input made must be back in the pool: a damaged file may fail, but
// never leak, write out of bounds or leave rooms behind.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/level_load.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/level_setup.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/door_table.h"
#include "world/dynamic_lighting.h"
#include "world/level_file.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/world_fvi.h"
#include "world/world_fvi.h"

namespace {

// Rooms whose queries run per input, and the most polygons the BSP build is asked to sort (the
// build weighs up to 300 candidate planes against every polygon of a node).
constexpr int QUERIED_ROOMS = 4;
constexpr int MAX_BSP_FACES = 3000;

// Every point of a face's plane counts as inside it, so the segment query looks at the faces.
uint32_t InsideEveryEdge(const vector*, const vector*, int, const vector*) { return 0; }

bool Finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Cast(const vector& from, const vector& to, int room, float radius) {
  fvi_request req{};
  req.p0 = &from;
  req.p1 = &to;
  req.start_room = room;
  req.radius = radius;
  req.this_object = -1;
  req.flags = FVIQ_OBJECTS;
  fvi_result res{};
  ks_fuzz::keep(static_cast<uint64_t>(fvi_FindIntersection(&req, &res)));
  ks_fuzz::keep(static_cast<uint64_t>(res.end_room));
}

void QueryRooms() {
  int rooms[QUERIED_ROOMS];
  int n = 0;
  int faces = 0;
  for (int r = 0; r <= Highest_room_index && r < MAX_ROOMS; r++) {
    if (!Room_table[r].used) continue;
    faces += Room_table[r].num_faces;
    if (n < QUERIED_ROOMS) rooms[n++] = r;
  }
  for (int i = 0; i < n; i++) {
    const int from = rooms[i], to = rooms[(i + 1) % n];
    vector a, b;
    CalcRoomCenter(&a, &Room_table[from]);
    CalcRoomCenter(&b, &Room_table[to]);
    ks_fuzz::keep(fvi_IsPointInRoom(&a, from));
    ks_fuzz::keep(static_cast<uint64_t>(FindPointRoom(&a)));
    if (Finite(a) && Finite(b)) {
      Cast(a, b, from, 0);
      Cast(a, b, from, 2.5f);
    }
    float distance = 0;
    ks_fuzz::keep(static_cast<uint64_t>(BOAGetNextRoom(from, to)));
    ks_fuzz::keep(BOAGetPathDistance(from, to, 0, &distance));
    ks_fuzz::keep(BOACanSeeRoom(from, to));
    ks_fuzz::keep(BOACanHearRoom(from, to));
    ks_fuzz::keep(BOAHasBlockage(from, to));
    ks_fuzz::keep(static_cast<uint64_t>(BOAFindConnectingPortal(from, to, true, false)));
  }
  if (n == 0 || faces > MAX_BSP_FACES) return;
  Use_BSP = true;
  BSP_checksum = GetBSPChecksum() ^ 1;
  BuildBSPTree();
  Use_BSP = false;
  if (!BSP_tree_built || !Mine_BSP.root || Mine_BSP.polys) abort();
  vector a, b;
  CalcRoomCenter(&a, &Room_table[rooms[0]]);
  CalcRoomCenter(&b, &Room_table[rooms[n - 1]]);
  b += vector{7, -3, 11};
  const world_collision_queries inside_every_edge{nullptr, InsideEveryEdge};
  WorldInstallCollisionQueries(&inside_every_edge);
  ks_fuzz::keep(BSPRayHitsFace(&a, &b, Mine_BSP.root));
  WorldInstallCollisionQueries(nullptr);
  DestroyBSPTree();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string empty = [] {
    ks_fuzz::work_dir();
    ks_test::StartLevelWorld();
    int t = AllocateTextureSlot();
    snprintf(Textures[t].name, sizeof(Textures[t].name), "rock");
    const uint8_t header[8] = {'K', 'S', 'L', 'V', 132, 0, 0, 0};
    return ks_fuzz::write_input("empty.lvl", header, sizeof header);
  }();
  static const int entries = Num_lightmap_entries;
  const std::string path = ks_fuzz::write_input("level.lvl", data, size);
  if (LoadLevel(path.c_str()) == 1) QueryRooms();
  if (LoadLevel(empty.c_str()) != 1) abort();
  if (Highest_room_index != -1 || Room_memory_block || Num_lightmap_entries != entries) abort();
  return 0;
}
