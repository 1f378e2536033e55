// The movement query and the neighbourhood lists never allocate: every C++ and C allocation of
// the program is counted while queries of every kind run over rooms joined by portals, objects
// with and without models, and terrain.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "objects/object_table.h"
#include "physics/fvi.h"
#include "files/texture.h"
#include "physics/fvi_list.h"
#include "physics/fvi_local.h"
#include "physics/tests/fvi_test_kit.h"
#include "platform/fix.h"
#include "common/dedicated.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
void note() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Program-wide replacements: count, then allocate as usual. All are kept out of line, so the
// compiler does not pair a free with a malloc it sees inlined.
__attribute__((noinline)) void* operator new(size_t n) {
  note();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](size_t n) {
  note();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The non-throwing forms too: left to the library, their blocks would come from an allocator other
// than the one the replaced deletes free into.
__attribute__((noinline)) void* operator new(size_t n, const std::nothrow_t&) noexcept {
  note();
  return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  note();
  return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, size_t) noexcept { std::free(p); }

// The link routes this program's malloc, calloc and realloc through these.
extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t n, size_t k);
void* __real_realloc(void* p, size_t n);
void* __wrap_malloc(size_t n) {
  note();
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t k) {
  note();
  return __real_calloc(n, k);
}
void* __wrap_realloc(void* p, size_t n) {
  note();
  return __real_realloc(p, n);
}
}

namespace {

TEST(FviAllocations, TenThousandQueriesAllocateNothing) {
  ks_test::ClearKitRooms();
  InitObjects();
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  ASSERT_TRUE(ks_test::MakeDoorRoom(2, 3));
  AABB_mine_checksum = 0;
  memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);
  ComputeAABB(true);
  Room_table[0].faces[ks_test::KIT_BOX_MAX_X].flags |= FF_HAS_TRIGGER;

  // The counting itself is checked first, so a zero below means something.
  g_counting = true;
  // The new goes through malloc as well (counted twice); the volatile keeps an optimiser from
  // eliding the pair.
  void* probe = malloc(16);
  int* volatile probe2 = new int(3);
  g_counting = false;
  free(probe);
  delete probe2;
  ASSERT_GE(g_allocations.load(), 2);
  g_allocations = 0;

  const uint32_t flag_sets[] = {0,
                                FVIQ_RECORD_TRIGGER_FACES | FVIQ_RESET_TRIGGER_FACES,
                                FVIQ_OBJECTS | FVIQ_KEEP_EQUAL_HITS,
                                FVIQ_SEE_THROUGH_PORTALS | FVIQ_BACKFACES_INSIDE,
                                FVIQ_PORTALS_ONLY,
                                FVIQ_NO_END_ROOM | FVIQ_NO_PORTALS};
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(1, 39), yz(1, 19), far(-20, 60), rad(0, 2);
  int hits = 0;
  g_counting = true;
  for (int i = 0; i < 10000; i++) {
    int start = (i & 1) ? 0 : 2;
    vector p0{start == 0 ? x(rng) : x(rng) / 2, yz(rng), yz(rng)};
    if (start == 0 && p0.x > 20) start = 1;
    vector p1{far(rng), far(rng), far(rng)};
    fvi_request req{};
    req.p0 = &p0;
    req.p1 = &p1;
    req.start_room = start;
    req.radius = (i % 3) ? rad(rng) : 0;
    req.this_object = -1;
    req.flags = flag_sets[i % 6];
    fvi_result res;
    if (fvi_FindIntersection(&req, &res) != HK_NONE) hits++;
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GT(hits, 1000);
  ks_test::ClearKitRooms();
}

TEST(FviAllocations, CastsAgainstObjectsModelsAndTerrainAndTheListsAllocateNothing) {
  ks_test::ClearKitRooms();
  fvi_kit::ResetObjects();
  collide_init_table();
  angle_InitTables();
  InitTextures();
  InitPolyModels();
  Dedicated_server = true;
  AllocTerrainTables();
  Dedicated_server = false;
  fvi_kit::BuildTerrain(fvi_kit::Shape::Bumps);
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  ks_test::BuildKitBoxes();
  ks_test::TempDir dir{"ks-fvi-alloc"};
  ASSERT_TRUE(ks_test::WriteBofFile(dir.file("two.bof"), fvi_kit::TwoCubeModel()));
  const int model = LoadPolyModel(dir.file("two.bof").c_str(), 0);
  ASSERT_GE(model, 0);
  // Objects in the room and in cells: spheres, model objects and a room object.
  const int robot = fvi_kit::PlaceObject(OBJ_ROBOT, {50, 50, 50}, 7, 0);
  fvi_kit::GiveModel(robot, model, 8);
  const int shot = fvi_kit::PlaceObject(OBJ_WEAPON, {30, 50, 50}, 0.5f, 0);
  fvi_kit::PlaceObject(OBJ_POWERUP, {70, 40, 60}, 3, 0);
  for (int i = 0; i < 40; i++) {
    const vector p{1000.0f + 37 * i, 80, 1000.0f + 11 * i};
    const int on = fvi_kit::PlaceObject(i % 2 ? OBJ_ROBOT : OBJ_CLUTTER, p, 4,
                                        MAKE_ROOMNUM(static_cast<int>(p.x / 16) + static_cast<int>(p.z / 16) * 256));
    if (i % 4 == 0) fvi_kit::GiveModel(on, model, 8);
  }
  const int32_t ignore[] = {5, 6, -1};

  std::mt19937 rng(17);
  std::uniform_real_distribution<float> in(2, 98), xz(900, 2600), y(-20, 200), rad(0, 4);
  int hits = 0;
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 4000; i++) {
    const bool terrain = i & 1;
    vector p0 = terrain ? vector{xz(rng), y(rng) + 150, xz(rng)} : vector{in(rng), in(rng), in(rng)};
    vector p1 = terrain ? vector{xz(rng), y(rng), xz(rng)} : vector{in(rng), in(rng), in(rng)};
    fvi_request req{};
    req.p0 = &p0;
    req.p1 = &p1;
    req.start_room = terrain ? fvi_CellRoomUnder(p0) : 0;
    req.radius = (i % 3) ? rad(rng) : 0;
    req.this_object = static_cast<int16_t>(!terrain && i % 5 == 0 ? shot : -1);
    if (req.this_object == shot) req.radius = 0.5f;
    req.ignore_list = i % 7 == 0 ? ignore : nullptr;
    req.flags = FVIQ_OBJECTS | ((i % 4 == 1) ? FVIQ_CEILING : 0);
    fvi_result res;
    if (fvi_FindIntersection(&req, &res) != HK_NONE) hits++;
    if (i % 10 == 0) {
      fvi_face_room faces[50];
      int16_t objs[50];
      int32_t cells[200];
      fvi_ListFacesNearPoint(0, &p1, 20, faces, 50);
      fvi_ListObjectsNearPoint(&p0, req.start_room, 30, objs, 50, 0, 0, 1, 1);
      const int under = fvi_CellRoomUnder(p0);
      if (under != -1) fvi_ListCellsNearPoint(CELLNUM(under), &p0, 40, cells, 200);
    }
  }
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_GT(hits, 1000);
  ks_test::ClearKitRooms();
  fvi_kit::ResetObjects();
  FreeAllPolyModels();
  FreeTerrainTables();
}

}  // namespace
