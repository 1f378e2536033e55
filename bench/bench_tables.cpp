// Table-file speed, each measured beside a plain sequential read of the same file in the same
// run: the start-up load of a full-size table (3,000 textures, 1,000 sounds, 180 weapons, 900
// generic kinds and 30 ships; kinds without a reader are skipped by their lengths), a load of a
// table of 1,500 game-file pages (every page read), and a search by name for the game-file page
// that follows all the others, which must seek over pages rather than read them. The full table
// is also walked with plain stdio seeks, to tell the cost of the seeks from the loop's own, and
// regrouped by the table tools' ten-pass reorder (a copy of it, as the local table).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "files/cfile.h"
#include "platform/log.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "tables/tabletools.h"
#include "tests/support/table_builder.h"

namespace {

using ks_test::named_body;
using ks_test::TableBuilder;
using ks_test::TempDir;

// Page counts and the body sizes assumed for each kind (bytes after the name).
struct kind_mix {
  uint8_t type;
  int count;
  size_t filler;
  const char* prefix;
};
constexpr kind_mix FULL_TABLE[] = {
    {PAGETYPE_TEXTURE, 3000, 120, "texture"}, {PAGETYPE_SOUND, 1000, 70, "sound"},
    {PAGETYPE_WEAPON, 180, 780, "weapon"},    {PAGETYPE_GENERIC, 900, 3000, "generic"},
    {PAGETYPE_SHIP, 30, 2500, "ship"},
};
constexpr const char* WANTED = "wanted.dat";

struct Fixture {
  TempDir temp{"ks-bench-tables"};
  std::string full_dir = temp.path() + "/full";
  std::string gamefile_dir = temp.path() + "/gamefiles";
  size_t full_size = 0;
  size_t gamefile_size = 0;

  Fixture() {
    Log_threshold = KS_LOG_NONE;
    TableBuilder full;
    for (const kind_mix& k : FULL_TABLE)
      for (int i = 0; i < k.count; i++) full.page(k.type, named_body(7, ks_test::numbered_name(k.prefix, i), k.filler));
    full.gamefile(WANTED, "misc");
    TableBuilder gamefiles;
    for (int i = 0; i < MAX_GAMEFILES; i++) gamefiles.gamefile(ks_test::numbered_name("file", i) + ".dat", "misc");
    if (mkdir_p(full_dir) || mkdir_p(gamefile_dir)) abort();
    if (!ks_test::write_bytes_file(full_dir + "/Table.gam", full.bytes()) ||
        !ks_test::write_bytes_file(gamefile_dir + "/Table.gam", gamefiles.bytes()))
      abort();
    full_size = full.size();
    gamefile_size = gamefiles.size();
  }

  static int mkdir_p(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return ec ? 1 : 0;
  }

  // Makes dir the only search directory, so "Table.gam" is found there.
  static void use(const std::string& dir) {
    cf_ClearSearchPaths();
    if (!cf_AddSearchPath(dir)) abort();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The baseline: the whole file read front to back in 64 KiB blocks, every byte summed.
void read_sequentially(benchmark::State& state, const std::string& path, size_t size) {
  std::vector<unsigned char> block(64 * 1024);
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) abort();
    uint32_t sum = 0;
    size_t got;
    while ((got = fread(block.data(), 1, block.size(), f)) > 0)
      for (size_t i = 0; i < got; i++) sum += block[i];
    fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_SequentialRead_FullTable(benchmark::State& state) {
  read_sequentially(state, fixture().full_dir + "/Table.gam", fixture().full_size);
}
BENCHMARK(BM_SequentialRead_FullTable)->Unit(benchmark::kMicrosecond);

// A second baseline: the same page walk done with plain stdio, a 5-byte head read and an fseeko
// over each page. It shows what the seeks themselves cost (glibc makes one system call for each).
void BM_StdioPageWalk_FullTable(benchmark::State& state) {
  std::string path = fixture().full_dir + "/Table.gam";
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) abort();
    int pages = 0;
    unsigned char head[5];
    while (fread(head, 1, 5, f) == 5) {
      int32_t length =
          static_cast<int32_t>(head[1] | head[2] << 8 | head[3] << 16 | static_cast<uint32_t>(head[4]) << 24);
      if (fseeko(f, length - 4, SEEK_CUR) != 0) abort();
      pages++;
    }
    fclose(f);
    benchmark::DoNotOptimize(pages);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().full_size));
}
BENCHMARK(BM_StdioPageWalk_FullTable)->Unit(benchmark::kMicrosecond);

void BM_LoadNetPages_FullTable(benchmark::State& state) {
  Fixture::use(fixture().full_dir);
  for (auto _ : state) {
    InitGamefiles();
    if (mng_LoadNetPages(1) != 1) abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().full_size));
}
BENCHMARK(BM_LoadNetPages_FullTable)->Unit(benchmark::kMicrosecond);

void BM_FindGamefilePage_AfterFullTable(benchmark::State& state) {
  Fixture::use(fixture().full_dir);
  gamefile page;
  for (auto _ : state)
    if (mng_FindSpecificGamefilePage(WANTED, &page) != 1) abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().full_size));
}
BENCHMARK(BM_FindGamefilePage_AfterFullTable)->Unit(benchmark::kMicrosecond);

void BM_SequentialRead_GamefileTable(benchmark::State& state) {
  read_sequentially(state, fixture().gamefile_dir + "/Table.gam", fixture().gamefile_size);
}
BENCHMARK(BM_SequentialRead_GamefileTable)->Unit(benchmark::kMicrosecond);

void BM_LoadNetPages_GamefileTable(benchmark::State& state) {
  Fixture::use(fixture().gamefile_dir);
  for (auto _ : state) {
    InitGamefiles();
    if (mng_LoadNetPages(1) != 1 || Num_gamefiles != MAX_GAMEFILES) abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().gamefile_size));
}
BENCHMARK(BM_LoadNetPages_GamefileTable)->Unit(benchmark::kMicrosecond);

// The editor-side regrouping: ten passes over the whole table, each page re-encoded or copied.
void BM_ReorderPages_FullTable(benchmark::State& state) {
  std::string table = fixture().temp.path() + "/reorder.gam";
  std::string temp = fixture().temp.path() + "/reorder.tmp";
  std::error_code ec;
  std::filesystem::copy_file(fixture().full_dir + "/Table.gam", table,
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) abort();
  snprintf(mng_local_table_filename, MNG_PATH_LEN, "%s", table.c_str());
  snprintf(mng_local_temp_table_filename, MNG_PATH_LEN, "%s", temp.c_str());
  for (auto _ : state)
    if (!ReorderPages(1)) abort();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fixture().full_size));
}
BENCHMARK(BM_ReorderPages_FullTable)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
