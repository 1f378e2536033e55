// Level-file speed, each measured beside a baseline in the same run: LoadLevel of a synthetic big
// level (400 box rooms joined in a chain (/1), apart (/0) or joined as a 20 x 20 grid (/2), 2,000
// NLMP entries on 32 pages, a full terrain with varied heights and light) against reading the same
// bytes from the file into a buffer (as `cat > /dev/null` does) and against hashing them with MD5;
// the chained level with its connectivity tables stored (LoadChainWithStoredBoa against
// LoadLevel/1); a level of 1,500 objects, half with lightmaps, and full trigger and path tables
// with stored connectivity (LoadObjectLevel against ReadObjectLevelBaseline);
// and the RLE8 decode of a 64 KB block against a bare decoder of the same stream; and the level
// start on top of the load (LoadAndStartLevel against LoadLevel of the same file).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "game/level_flow.h"
#include "game/level_load.h"
#include "game/mission.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "platform/md5.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "tests/support/bof_writer.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/tempdir.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/dynamic_lighting.h"
#include "world/level_file.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

using namespace ks_test;

void InitEngine() {
  Log_threshold = KS_LOG_ERROR;
  StartLevelWorld();
}

// Portals of grid room r at (x, z) into its four neighbours through whole box faces, numbered in
// the order -x, +x, -z, +z of the neighbours the room has.
void AddGridPortals(LevelRoom* room, int r, float x, float z) {
  const int i = r % 20, k = r / 20;
  auto portal_of = [](int pi, int pk, int dir) {
    const bool has[4] = {pi > 0, pi<19, pk> 0, pk < 19};
    int n = 0;
    for (int d = 0; d < dir; d++) n += has[d];
    return n;
  };
  struct Side {
    bool has;
    int face, other, other_portal;
    vector centre;
  } sides[4] = {
      {i > 0, 0, r - 1, portal_of(i - 1, k, 1), {x, 10, z + 10}},
      {i < 19, 1, r + 1, portal_of(i + 1, k, 0), {x + 20, 10, z + 10}},
      {k > 0, 4, r - 20, portal_of(i, k - 1, 3), {x + 10, 10, z}},
      {k < 19, 5, r + 20, portal_of(i, k + 1, 2), {x + 10, 10, z + 20}},
  };
  for (const Side& s : sides) {
    if (!s.has) continue;
    room->faces[s.face].portal = static_cast<uint8_t>(room->portals.size());
    room->portals.push_back({0, static_cast<int16_t>(s.face), s.other, s.other_portal, s.centre});
  }
}

struct BigLevel {
  TempDir dir{"ks-bench-level"};
  std::string path;
  std::vector<uint8_t> bytes;

  // Rooms apart (the load's time is mostly the reading itself), joined in one chain of portals
  // (the connectivity build's longest ways), or joined as a 20 x 20 grid (its many equal ways).
  enum Layout { APART = 0, CHAIN = 1, GRID = 2 };
  explicit BigLevel(Layout layout) {
    const bool joined = layout == CHAIN;
    static bool engine_ready = [] {
      InitEngine();
      return true;
    }();
    (void)engine_ready;

    LevelBuilder b(LEVEL_FILE_VERSION);
    b.NameList("TXNM", {"rock"});
    b.Info("Big", "Bench", "", "");
    std::vector<LevelLightmapPage> pages(32);
    for (int p = 0; p < 32; p++) {
      pages[p].width = pages[p].height = 128;
      pages[p].texels.resize(128 * 128);
      for (int i = 0; i < 128 * 128; i++) pages[p].texels[i] = static_cast<uint16_t>(0x8000 | ((i / 7 + p) & 0x7FFF));
    }
    std::vector<LevelLightmapEntry> entries(2000);
    for (int i = 0; i < 2000; i++) {
      int on_page = i % 64;  // 64 entries of 16 x 16 on a page (8 x 8 grid)
      entries[i].page = static_cast<int16_t>(i / 64);
      entries[i].width = entries[i].height = 16;
      entries[i].x = static_cast<uint16_t>((on_page % 8) * 16);
      entries[i].y = static_cast<uint16_t>((on_page / 8) * 16);
    }
    b.NewLightmaps(pages, entries);
    std::vector<LevelRoom> rooms;
    for (int r = 0; r < MAX_ROOMS; r++) {
      float x = 20.0f * r, z = 0;
      if (layout == GRID) x = 20.0f * static_cast<float>(r % 20), z = 20.0f * static_cast<float>(r / 20);
      LevelRoom room = MakeLevelBoxRoom(static_cast<int16_t>(r), {x, 0, z}, {x + 20, 20, z + 20}, 0);
      for (int f = 0; f < 6; f++) {
        room.faces[f].flags = 0x1;
        room.faces[f].lightmap = static_cast<uint16_t>((r * 5 + f) % 2000);
      }
      if (joined && r > 0) {
        room.faces[0].portal = static_cast<uint8_t>(room.portals.size());
        room.portals.push_back({0, 0, r - 1, r == 1 ? 0 : 1, {x, 10, 10}});
      }
      if (joined && r + 1 < MAX_ROOMS) {
        room.faces[1].portal = static_cast<uint8_t>(room.portals.size());
        room.portals.push_back({0, 1, r + 1, 0, {x + 20, 10, 10}});
      }
      if (layout == GRID) AddGridPortals(&room, r, x, z);
      rooms.push_back(room);
    }
    b.Rooms(rooms);
    LevelTerrain t;
    t.heights.resize(65536);
    t.light.resize(65536);
    for (int i = 0; i < 65536; i++) {
      t.heights[i] = static_cast<uint8_t>((i % 256 + i / 256) / 2);
      t.light[i] = static_cast<uint8_t>(i * 7);
    }
    t.satellites = {{0, {0, 1, 0}, 0, 100, 1, 1, 1}};
    b.Terrain(t);
    bytes = b.bytes();
    path = dir.file(layout == CHAIN ? "joined.lvl" : layout == GRID ? "grid.lvl" : "apart.lvl");
    b.Save(path);
  }
};

BigLevel& Level(int layout = BigLevel::CHAIN) {
  static BigLevel chain(BigLevel::CHAIN);
  static BigLevel apart(BigLevel::APART);
  static BigLevel grid(BigLevel::GRID);
  return layout == BigLevel::CHAIN ? chain : layout == BigLevel::GRID ? grid : apart;
}

// The timed loops: LoadLevel of a file, and reading its bytes into a buffer.
void TimeLoads(benchmark::State& state, const std::string& path, size_t size) {
  for (auto _ : state) {
    if (!LoadLevel(path.c_str())) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
void TimeReads(benchmark::State& state, const std::string& path, size_t size) {
  std::vector<char> buf(65536);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) benchmark::DoNotOptimize(buf.data());
    close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_LoadLevel(benchmark::State& state) {
  BigLevel& level = Level(static_cast<int>(state.range(0)));
  TimeLoads(state, level.path, level.bytes.size());
}
BENCHMARK(BM_LoadLevel)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ReadFileBaseline(benchmark::State& state) {
  BigLevel& level = Level();
  TimeReads(state, level.path, level.bytes.size());
}
BENCHMARK(BM_ReadFileBaseline)->Unit(benchmark::kMillisecond);

// The load hashes every byte it reads, so MD5 over the same bytes is its floor.
void BM_HashBaseline(benchmark::State& state) {
  BigLevel& level = Level(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    MD5 md5;
    md5.update(level.bytes.data(), level.bytes.size());
    benchmark::DoNotOptimize(md5.digest());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(level.bytes.size()));
}
BENCHMARK(BM_HashBaseline)->Arg(1)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// The chunk bytes of a builder, without its file header.
std::vector<uint8_t> ChunksOf(const LevelBuilder& b) {
  return std::vector<uint8_t>(b.bytes().begin() + 8, b.bytes().end());
}

// The stored connectivity chunk of the level in memory (tables, mines, regions and checksums).
LevelBoa StoredBoa() {
  LevelBoa boa;
  boa.mine_checksum = BOA_mine_checksum;
  boa.vis_checksum = BOA_vis_checksum;
  boa.m = Highest_room_index + 8;
  const int rows = boa.m + 1;
  for (int from = 0; from < rows; from++)
    for (int to = 0; to < rows; to++) boa.next_room.push_back(BOA_next_room_table[from][to]);
  for (int from = 0; from < rows; from++)
    for (int c = 0; c < 40; c++) boa.costs.push_back(BOA_cost_table[from][c]);
  boa.mines = BOA_num_mines;
  for (int g = 0; g < BOA_num_terrain_regions && g < MAX_BOA_TERRAIN_REGIONS; g++) {
    std::vector<std::pair<int32_t, int32_t>> entrances;
    for (int e = 0; e < BOA_region_portals[g].num_portals; e++)
      entrances.push_back({BOA_region_portals[g].portals[e].room, BOA_region_portals[g].portals[e].portal});
    boa.regions.push_back(entrances);
  }
  return boa;
}

// The chained level with its connectivity tables stored: the load keeps them instead of building.
struct ChainWithBoa {
  std::string path;
  std::vector<uint8_t> bytes;
  ChainWithBoa() {
    BigLevel& chain = Level(BigLevel::CHAIN);
    if (!LoadLevel(chain.path.c_str())) return;
    LevelBuilder boa(LEVEL_FILE_VERSION);
    boa.Boa(StoredBoa());
    bytes = chain.bytes;
    std::vector<uint8_t> chunk = ChunksOf(boa);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    path = chain.dir.file("joined-boa.lvl");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

void BM_LoadChainWithStoredBoa(benchmark::State& state) {
  static ChainWithBoa level;
  TimeLoads(state, level.path, level.bytes.size());
}
BENCHMARK(BM_LoadChainWithStoredBoa)->Unit(benchmark::kMillisecond);

// A level full of objects and gameplay data: 40 chained box rooms, 1,500 objects of a one-box
// kind (every second one with its six face lightmaps), 100 triggers, 300 paths of 100 nodes, the
// connectivity tables stored, node graphs in every room, goals, ambient life and sound bands.
struct ObjectLevel {
  TempDir dir{"ks-bench-objects"};
  std::string path;
  std::vector<uint8_t> bytes;
  ObjectLevel() {
    Level(BigLevel::CHAIN);  // the engine set-up
    InitObjectInfoTable();
    InitPolyModels();
    WriteBofFile(dir.file("box.oof"), BoxChainModel(1));
    int model = LoadPolyModel(dir.file("box.oof").c_str(), 0);
    int kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
    std::snprintf(Object_info[kind].name, sizeof(Object_info[kind].name), "Box");
    Object_info[kind].model_handle = model;

    const int num_rooms = 40;
    std::vector<LevelRoom> rooms;
    for (int r = 0; r < num_rooms; r++) {
      float x = 20.0f * static_cast<float>(r);
      LevelRoom room = MakeLevelBoxRoom(static_cast<int16_t>(r), {x, 0, 0}, {x + 20, 20, 20}, 0);
      if (r > 0) {
        room.faces[0].portal = static_cast<uint8_t>(room.portals.size());
        room.portals.push_back({0, 0, r - 1, r == 1 ? 0 : 1, {x, 10, 10}});
      }
      if (r + 1 < num_rooms) {
        room.faces[1].portal = static_cast<uint8_t>(room.portals.size());
        room.portals.push_back({0, 1, r + 1, 0, {x + 20, 10, 10}});
      }
      rooms.push_back(room);
    }
    auto start = [&](LevelBuilder& b) {
      b.NameList("TXNM", {"rock"});
      b.NameList("GNNM", {"Box"});
      LevelLightmapPage page;
      page.width = page.height = 128;
      page.texels.assign(128 * 128, 0x801F);
      std::vector<LevelLightmapEntry> entries(64);
      for (int i = 0; i < 64; i++) {
        entries[i].width = entries[i].height = 16;
        entries[i].x = static_cast<uint16_t>((i % 8) * 16);
        entries[i].y = static_cast<uint16_t>((i / 8) * 16);
      }
      b.NewLightmaps({page}, entries);
      b.Rooms(rooms);
    };
    // The mine's tables as the build makes them, to be stored.
    LevelBuilder plain(LEVEL_FILE_VERSION);
    start(plain);
    plain.Save(dir.file("plain.lvl"));
    LoadLevel(dir.file("plain.lvl").c_str());
    LevelBoa boa = StoredBoa();

    LevelBuilder b(LEVEL_FILE_VERSION);
    start(b);
    std::vector<LevelObject> objects(MAX_OBJECTS);
    for (int i = 0; i < MAX_OBJECTS; i++) {
      LevelObject& o = objects[static_cast<size_t>(i)];
      o.handle = static_cast<uint32_t>(i);
      o.type = OBJ_CLUTTER;
      o.id = 0;
      o.room = i % num_rooms;
      o.pos = {20.0f * static_cast<float>(o.room) + 10, 10, 10};
      o.name = "box" + std::to_string(i);
      if (i % 2) continue;
      o.lightmaps = true;
      std::vector<LevelObjectFaceLightmap> faces(6);
      for (int f = 0; f < 6; f++) {
        faces[f].lightmap = static_cast<uint16_t>((i + f) % 64);
        faces[f].u = {0, 1, 1, 0};
        faces[f].v = {0, 0, 1, 1};
      }
      o.lightmap_faces = {faces};
    }
    b.Objects(objects);
    std::vector<LevelTrigger> triggers(100);
    for (int i = 0; i < 100; i++)
      triggers[i] = {"trigger" + std::to_string(i), static_cast<int16_t>(i % num_rooms), 2, 0, 1, {}};
    b.Triggers(triggers);
    std::vector<LevelPath> paths(300);
    for (int p = 0; p < 300; p++) {
      paths[p].name = "path" + std::to_string(p);
      for (int n = 0; n < 100; n++)
        paths[p].nodes.push_back({{static_cast<float>(n), 10, 10}, n % num_rooms, 0, {1, 0, 0}, {0, 1, 0}});
    }
    b.Paths(paths);
    b.Matcens(0, {});
    b.Boa(boa);
    std::vector<LevelNodeList> lists;
    for (int r = 0; r < num_rooms; r++) {
      LevelNodeList list{r, {}};
      for (int n = 0; n < 8; n++)
        list.nodes.push_back({{20.0f * static_cast<float>(r) + 2 * n, 10, 10},
                              {{static_cast<int16_t>(r), static_cast<uint8_t>((n + 1) % 8), 0, 5, 4}}});
      lists.push_back(list);
    }
    b.Nodes(static_cast<int16_t>(num_rooms - 1), lists, true);
    LevelGoal goal;
    goal.name = "Goal";
    b.Goals(std::vector<LevelGoal>(32, goal));
    b.Life({{"Box", 4, 0, 1, 4, 2, 0, {1, 2, 3}}});
    b.TerrainSounds(std::vector<LevelSoundBand>(5, LevelSoundBand{"", -1, 0, 255, 0, 1}));
    bytes = b.bytes();
    path = dir.file("objects.lvl");
    b.Save(path);
  }
};

ObjectLevel& Objects1500() {
  static ObjectLevel level;
  return level;
}

void BM_LoadObjectLevel(benchmark::State& state) {
  ObjectLevel& level = Objects1500();
  TimeLoads(state, level.path, level.bytes.size());
}
BENCHMARK(BM_LoadObjectLevel)->Unit(benchmark::kMillisecond);

void BM_ReadObjectLevelBaseline(benchmark::State& state) {
  ObjectLevel& level = Objects1500();
  TimeReads(state, level.path, level.bytes.size());
}
BENCHMARK(BM_ReadObjectLevelBaseline)->Unit(benchmark::kMillisecond);

// A 64 KB block of runs of 1 to 40 equal bytes, as terrain light and heights look.
std::vector<uint8_t> RunBlock() {
  std::vector<uint8_t> raw(65536);
  int run = 1;
  uint8_t value = 0;
  for (size_t i = 0; i < raw.size();) {
    for (int k = 0; k < run && i < raw.size(); k++) raw[i++] = value;
    value = static_cast<uint8_t>(value + 37);
    run = run % 40 + 1;
  }
  return EncodeByteRuns(raw.data(), static_cast<int>(raw.size()));
}

void BM_DecodeByteRuns64K(benchmark::State& state) {
  std::vector<uint8_t> encoded = RunBlock();
  std::vector<uint8_t> out(65536);
  for (auto _ : state) {
    level_bytes src{encoded.data(), 0, encoded.size()};
    ReadByteRuns(&src, out.data(), 65536);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_DecodeByteRuns64K);

// Baseline: a bare decoder of the same stream (mode byte, then count and value pairs, a memset
// per run), with only the bounds checks that keep it inside its source and output.
void BM_BareRunDecoderBaseline(benchmark::State& state) {
  std::vector<uint8_t> encoded = RunBlock();
  std::vector<uint8_t> out(65536);
  for (auto _ : state) {
    const uint8_t* src = encoded.data();
    const size_t size = encoded.size();
    size_t pos = 1;  // past the mode byte
    int done = 0;
    while (done < 65536 && pos + 1 < size) {
      const uint8_t count = src[pos];
      const uint8_t value = src[pos + 1];
      pos += 2;
      const int run = std::min(count == 0 ? 1 : static_cast<int>(count), 65536 - done);
      std::memset(out.data() + done, value, static_cast<size_t>(run));
      done += run;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(BM_BareRunDecoderBaseline);

}  // namespace

// The level start on top of the load: LoadAndStartLevel of the chained big level (page-in, room
// tables, sounds, objects, HUD, scripts) beside BM_LoadLevel/1 of the same file. It runs as a
// dedicated server, which draws nothing and pages no texture or sound data in; the level end's
// clean-up between runs is not timed.
void BM_LoadAndStartLevel(benchmark::State& state) {
  BigLevel& level = Level(BigLevel::CHAIN);
  const int threshold = Log_threshold;
  Log_threshold = KS_LOG_FATAL;  // no level module exists for the file
  Dedicated_server = true;
  GameModeFlags = 1;
  static std::string file = level.path;
  static MissionLevel record{};
  record.filename = file.data();
  Current_level = &record;
  for (auto _ : state) {
    if (!LoadAndStartLevel()) state.SkipWithError("start failed");
    state.PauseTiming();
    EndLevelCleanup();
    state.ResumeTiming();
  }
  Current_level = nullptr;
  GameModeFlags = 0;
  Dedicated_server = false;
  Log_threshold = threshold;
}
BENCHMARK(BM_LoadAndStartLevel)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
