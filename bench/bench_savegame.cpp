// The saved-game blocks of a full level written to and read from memory, beside a memcpy of the
// same bytes in the same run: a 20 x 20 grid of 400 rooms with every room's faces retextured,
// 3,000 visual effects, all 50 spewers, a full object table of 1,500 objects (robots with AI
// records, batteries and attached children, the player ship, doors, room objects, clutter), the
// player, the translation tables of full-sized tables (the last named slots of all six) and the
// weather, doorway, trigger and matcen blocks. The write goes to
// a file on a memory file system (/dev/shm when present) through CFILE, the read from a memory
// CFILE. Goal: at most 20 ms each way.
// The whole saved game of that level (SaveGameState, no snapshot: no screen here) goes to disk
// crash-safe, beside one fwrite and fsync of a file of the same bytes in the same directory.
// Goal: at most 150 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/log.h"
#include "savegame/gamesave.h"
#include "savegame/save_blocks.h"
#include "savegame/save_xlate.h"
#include "savegame/tests/save_level_fixture.h"

namespace {

using Writer = void (*)(CFILE*);
using Reader = int (*)(CFILE*);
const Writer k_writers[] = {SGSXlateTables, SGSWeather, SGSActiveDoorways, SGSRooms,      SGSTriggers,
                            SGSObjects,     SGSPlayers, SGSMatcens,        SGSVisEffects, SGSSpew};
const Reader k_readers[] = {
    LGSXlateTables, LGSWeather, LGSActiveDoorways, LGSRooms, LGSTriggers, [](CFILE* f) { return LGSObjects(f, 2); },
    LGSPlayers,     LGSMatcens, LGSVisEffects,     LGSSpew};

constexpr int kEffects = 3000;

std::string g_path;
std::string g_bytes;

// Names every slot of the six tables, so the written tables and the name lookups are full size.
void fill_tables() {
  for (int i = 0; i < MAX_TEXTURES; i++) {
    Textures[i].in_use = 1;
    snprintf(Textures[i].name, sizeof Textures[i].name, "Texture %d", i);
  }
  for (int i = 0; i < MAX_OBJECT_IDS; i++) {
    Object_info[i].type = 2;
    snprintf(Object_info[i].name, sizeof Object_info[i].name, "Kind %d", i);
  }
  for (int i = 0; i < MAX_POLY_MODELS; i++) {
    Poly_models[i].used = 1;
    snprintf(Poly_models[i].name, sizeof Poly_models[i].name, "model%d.oof", i);
  }
  for (int i = 0; i < MAX_DOORS; i++) {
    Doors[i].used = 1;
    snprintf(Doors[i].name, sizeof Doors[i].name, "Door %d", i);
  }
  for (int i = 0; i < MAX_SHIPS; i++) {
    Ships[i].used = 1;
    snprintf(Ships[i].name, sizeof Ships[i].name, "Ship %d", i);
  }
  for (int i = 0; i < MAX_WEAPONS; i++) {
    Weapons[i].used = 1;
    snprintf(Weapons[i].name, sizeof Weapons[i].name, "Weapon %d", i);
  }
}

void build() {
  Log_threshold = KS_LOG_WARNING;
  bm_InitBitmaps();  // the player block loads the HUD images again
  if (!ks_save_fixture::BuildLevel(0, 20)) abort();
  fill_tables();
  ks_save_fixture::BuildObjects(0);
  ks_save_fixture::PlayLevel(0, 20);
  ks_save_fixture::PlayObjects(0, true);
  if (Num_used_objects != MAX_OBJECTS) abort();
  for (int r = 0; r <= Highest_room_index; r++)
    for (int f = 0; f < Room_table[r].num_faces; f++) ChangeRoomFaceTexture(r, f, (r * 7 + f) % MAX_TEXTURES);
  for (int i = static_cast<int>(Num_vis_effects); i < kEffects; i++)
    ks_save_fixture::AddEffect(i % 400, static_cast<uint8_t>(i % 50), static_cast<float>(i % 20));
  for (int s = 0; s < MAX_SPEWERS; s++) {
    Spew_table[s] = Spew_table[4];
    Spew_table[s].handle = s;
  }
  const char* shm = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  g_path = std::string(shm) + "/ks-bench-savegame-" + std::to_string(getpid()) + ".bin";
  atexit([] { std::filesystem::remove(g_path); });
  CFILE* f = cf_Open(g_path, "wb");
  for (Writer w : k_writers) w(f);
  cf_Close(f);
  CFILE* r = cf_Open(g_path, "rb");
  g_bytes.resize(static_cast<size_t>(cf_GetLength(r)));
  cf_ReadBytes(g_bytes.data(), static_cast<int>(g_bytes.size()), r);
  cf_Close(r);
}

void BM_SaveBlocks(benchmark::State& state) {
  if (g_bytes.empty()) build();
  for (auto _ : state) {
    CFILE* f = cf_Open(g_path, "wb");
    for (Writer w : k_writers) w(f);
    cf_Close(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes.size()));
}
BENCHMARK(BM_SaveBlocks)->Unit(benchmark::kMillisecond);

void BM_LoadBlocks(benchmark::State& state) {
  if (g_bytes.empty()) build();
  for (auto _ : state) {
    state.PauseTiming();
    VisEffectDeleteAll();
    state.ResumeTiming();
    CFILE* f = cf_OpenMemory(g_bytes.data(), static_cast<int>(g_bytes.size()), "bench");
    int result = 0;
    for (Reader r : k_readers) result |= r(f);
    cf_Close(f);
    if (result != 0) state.SkipWithError("a block was refused");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes.size()));
}
BENCHMARK(BM_LoadBlocks)->Unit(benchmark::kMillisecond);

// The saved games go to a directory on disk (the working directory), where fsync reaches the disk.
std::string disk_path(const char* name) {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path d = std::filesystem::current_path() / ("ks-bench-savegame-" + std::to_string(getpid()));
    std::filesystem::create_directories(d);
    atexit([] {
      std::filesystem::remove_all(std::filesystem::current_path() / ("ks-bench-savegame-" + std::to_string(getpid())));
    });
    return d;
  }();
  return (dir / name).string();
}

void BM_SaveGameState(benchmark::State& state) {
  if (g_bytes.empty()) build();
  const std::string path = disk_path("saveg000");
  for (auto _ : state)
    if (!SaveGameState(path.c_str(), "Benchmark")) state.SkipWithError("the save failed");
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_SaveGameState)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a save: a file of the same size written at once and synced.
void BM_WriteAndSync(benchmark::State& state) {
  if (g_bytes.empty()) build();
  const std::string saved = disk_path("saveg000");
  if (!std::filesystem::exists(saved) && !SaveGameState(saved.c_str(), "Benchmark")) abort();
  std::vector<char> bytes(std::filesystem::file_size(saved), 'x');
  const std::string path = disk_path("plain");
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fflush(f) != 0 || fsync(fileno(f)) != 0)
      state.SkipWithError("the write failed");
    if (f) fclose(f);
  }
}
BENCHMARK(BM_WriteAndSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same bytes copied once.
void BM_MemcpyBlocks(benchmark::State& state) {
  if (g_bytes.empty()) build();
  std::vector<char> to(g_bytes.size());
  for (auto _ : state) {
    memcpy(to.data(), g_bytes.data(), g_bytes.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(g_bytes.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes.size()));
}
BENCHMARK(BM_MemcpyBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
