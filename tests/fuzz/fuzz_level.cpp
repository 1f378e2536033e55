// Fuzz target of the level-file reader and of what runs on a level it accepts: the input is a whole
// level file, read over the sample kit's tables (its textures, kinds, ship, doors and sounds,
// loaded once). After a successful load, for the first few rooms: the point-in-room tests, a ray
// and a sphere cast from the room's centre to the next room's, the connectivity queries between
// the two, then the mine's BSP tree built anew (a tree read from the file is replaced), a segment
// query through it and the tree freed. Then the level starts as the game starts it (its data paged
// in, the AI, the player's ship, sounds, HUD and scripts) and plays a few frames on a steady clock,
// each drawn through the game's frame renderer over counting OpenGL stubs: every vertex drawn must
// lie in the ring range mapped for it (non-finite ones, from damaged positions, are only counted). Then the level ends, the world is emptied by
// loading a bare header, and every lightmap entry the input made must be back in the pool: a
// damaged file may fail, but never leak, write out of bounds or leave rooms behind.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/settings.h"
#include "game/frame_time.h"
#include "game/game_frame.h"
#include "game/level_flow.h"
#include "game/level_load.h"
#include "game/mission.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "tests/fuzz/fuzz_input.h"
#include "render/gamefont.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "render/view_globals.h"
#include "tables/ship.h"
#include "tests/support/gl_counting.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "view/screen_mode.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/door_table.h"
#include "world/dynamic_lighting.h"
#include "world/level_file.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/world_fvi.h"

namespace {

// Rooms whose queries run per input, and the most polygons the BSP build is asked to sort (the
// build weighs up to 300 candidate planes against every polygon of a node).
constexpr int QUERIED_ROOMS = 4;
constexpr int MAX_BSP_FACES = 3000;
// Frames played per accepted level, each 50 ms of game time.
constexpr int PLAYED_FRAMES = 4;

int64_t g_clock_ms = 0;
int64_t SteadyClock() { return g_clock_ms; }
void NoSleep(int) {}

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
  const world_collision_queries inside_every_edge{nullptr, InsideEveryEdge, nullptr, nullptr, nullptr};
  WorldInstallCollisionQueries(&inside_every_edge);
  ks_fuzz::keep(BSPRayHitsFace(&a, &b, Mine_BSP.root));
  WorldInstallCollisionQueries(nullptr);
  DestroyBSPTree();
}

// The counting renderer, the kit's data and fonts, the game's screen at the renderer's 640 x 480
// (the screen-mode change at the level start finds the size it wants and sets nothing up), a
// single-player game on the steady clock, and the bare header that empties the world.
const std::string& SetUp() {
  static const std::string empty = [] {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    ks_fuzz::work_dir();
    ks_test::StartCountingRenderer();
    const std::string kit = ks_fuzz::work_dir() + "/kit";
    ks_kit::WriteKit(kit);
    if (ks_kit::StartKitData(kit) <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables()) abort();
    InitGameFonts();
    Dedicated_server = false;
    GameModeFlags = 1;  // single player
    Player_num = 0;
    Game_video_resolution = 1;
    Game_preferred_state.width = 640;
    Game_preferred_state.height = 480;
    Game_preferred_state.bit_depth = static_cast<uint8_t>(Game_settings.bit_depth);
    // Taken as the renderer's own while it is not marked running, so that nothing is set up again.
    rend_SetPreferredState(&Game_preferred_state);
    OpenGL_state.initted = true;
    Max_window_w = Game_window_w = 640;
    Max_window_h = Game_window_h = 480;
    Frame_clock_now_ms = SteadyClock;
    Frame_clock_sleep_ms = NoSleep;
    const uint8_t header[8] = {'K', 'S', 'L', 'V', 132, 0, 0, 0};
    return ks_fuzz::write_input("empty.lvl", header, sizeof header);
  }();
  return empty;
}

// Starts the loaded level, plays its frames and ends it. Each level starts on the same clock and
// random numbers, so that an input plays the same way whatever ran before it.
void Play() {
  Players[Player_num].ship_index = FindShipName(ks_kit::KIT_SHIP);
  g_clock_ms = 0;
  game_srand(1);
  StartLevel();
  for (int f = 0; f < PLAYED_FRAMES; f++) {
    ks_test::StartCountingRenderer();
    g_clock_ms += 50;
    GameFrame();
    const ks_test::counting_gl_stats& gl = ks_test::CountingGlStats();
    // A vertex outside its mapped range would be a write out of bounds. A non-finite one is what a
    // damaged level's positions may give: the driver takes it, so it is counted, not a finding.
    if (gl.outside_ring) {
      fprintf(stderr, "fuzz_level: frame %d drew %ld vertices outside the ring range\n", f, gl.outside_ring);
      abort();
    }
    ks_fuzz::keep(static_cast<uint64_t>(gl.non_finite));
  }
  EndLevelCleanup();
}

}  // namespace

// The kit is written and loaded before the first input, outside the time of any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& empty = SetUp();
  static const int entries = Num_lightmap_entries;
  const std::string path = ks_fuzz::write_input("level.lvl", data, size);
  if (LoadLevel(path.c_str()) == 1) {
    QueryRooms();
    Play();
  }
  if (LoadLevel(empty.c_str()) != 1) abort();
  if (Highest_room_index != -1 || Room_memory_block || Num_lightmap_entries != entries) abort();
  return 0;
}
