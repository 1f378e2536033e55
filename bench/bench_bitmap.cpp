// Bitmap speed, each measured beside its baseline in the same run: run-length decoding against a
// memcpy of the decoded size (from cached and from uncached memory), loading 1,000 small bgf files by name from an archive against
// reading their bytes, mip generation on 256 x 256 against a memcpy of level 0, and reading many
// images back to back from one file with the bounded reader against a reader that first copies
// the whole rest of the file for every image.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/bgf.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/tempdir.h"

namespace {

constexpr int ARCHIVE_FILES = 1000;

using ks_test::HogFile;
using ks_test::TempDir;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> v;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) abort();
  for (int c; (c = fgetc(f)) != EOF;) v.push_back(static_cast<uint8_t>(c));
  fclose(f);
  return v;
}

// A bitmap filled with runs of random length (1 = noise) of random colours.
int make_bitmap(int w, int h, int max_run, const char* name) {
  int n = bm_AllocBitmap(w, h, 0);
  uint16_t* p = GameBitmaps[n].pixels;
  for (int i = 0; i < w * h;) {
    int run = 1 + game_rand() % max_run;
    uint16_t v = static_cast<uint16_t>(0x8000 | game_rand());
    for (int k = 0; k < run && i < w * h; k++) p[i++] = v;
  }
  snprintf(GameBitmaps[n].name, BITMAP_NAME_LEN, "%s", name);
  return n;
}

// The bgf bytes of a bitmap, written by the game's own writer.
std::vector<uint8_t> bgf_bytes(int handle, const std::string& path) {
  if (bm_SaveFileBitmap(path.c_str(), handle) != 1) abort();
  return read_bytes(path);
}

struct Fixture {
  TempDir temp{"ks-bench-bitmap"};
  std::string dir = temp.path();
  std::string noise_path, runs_path, sequence_path[3];
  int sequence_count[3] = {100, 500, 2000};
  std::vector<std::string> archive_names;
  int lib = 0;

  Fixture() {
    Log_threshold = KS_LOG_ERROR;
    if (chdir(dir.c_str()) != 0) abort();
    cf_AddSearchPath(dir);
    bm_InitBitmaps();
    game_srand(1);

    int noise = make_bitmap(256, 256, 1, "noise.bgf");
    int runs = make_bitmap(256, 256, 40, "runs.bgf");
    noise_path = dir + "/noise.bgf";
    runs_path = dir + "/runs.bgf";
    bgf_bytes(noise, noise_path);
    bgf_bytes(runs, runs_path);
    bm_FreeBitmap(noise);
    bm_FreeBitmap(runs);

    // Images back to back in one file, as animations and saved games hold them.
    int small = make_bitmap(32, 32, 8, "frame.bgf");
    std::vector<uint8_t> one = bgf_bytes(small, dir + "/frame.bgf");
    bm_FreeBitmap(small);
    for (int k = 0; k < 3; k++) {
      std::vector<uint8_t> all;
      for (int i = 0; i < sequence_count[k]; i++) all.insert(all.end(), one.begin(), one.end());
      sequence_path[k] = temp.write("sequence" + std::to_string(k) + ".bin", all);
    }

    // 1,000 small images in one archive (names already in folded order).
    std::vector<HogFile> files;
    for (int i = 0; i < ARCHIVE_FILES; i++) {
      char name[32];
      snprintf(name, sizeof name, "t%04d.bgf", i);
      archive_names.push_back(name);
      int b = make_bitmap(16, 16, 6, name);
      files.emplace_back(name, bgf_bytes(b, dir + "/tmp.bgf"));
      bm_FreeBitmap(b);
    }
    std::filesystem::remove(dir + "/tmp.bgf");
    temp.write("pics.hog", ks_test::hog2_bytes(std::move(files)));
    lib = cf_MountLibrary(dir + "/pics.hog");
    if (!lib) abort();
    // The directory dated a minute back, as game data is written long before it is read: a
    // directory changed within the last two seconds has its listing taken again on every miss.
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    std::filesystem::last_write_time(dir, past);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Frees the bitmaps one round loaded, outside the timing; a failed load ends the run.
void free_loaded(benchmark::State& state, const std::vector<int>& handles) {
  state.PauseTiming();
  for (int h : handles) {
    if (h <= 0) abort();
    bm_FreeBitmap(h);
  }
  state.ResumeTiming();
}

// The memcpy baseline of a 256 x 256 image's pixels (its decoded size, or its level 0).
void memcpy_256x256(benchmark::State& state) {
  std::vector<uint16_t> src(256 * 256, 0x8123), dst(256 * 256);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), src.size() * 2);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 256 * 256 * 2);
}

// ---- Run-length decoding ----

void BM_DecodeRle(benchmark::State& state) {
  const std::string& path = state.range(0) ? fixture().runs_path : fixture().noise_path;
  CFILE* f = cf_Open(path, "rb");
  char name[BITMAP_NAME_LEN];
  for (auto _ : state) {
    cf_Seek(f, 0, SEEK_SET);
    int n = bm_tga_alloc_file(f, name, 0);
    if (n < 0) abort();
    benchmark::DoNotOptimize(GameBitmaps[n].pixels[0]);
    bm_FreeBitmap(n);
  }
  cf_Close(f);
  state.SetBytesProcessed(state.iterations() * 256 * 256 * 2);
  state.SetLabel(state.range(0) ? "runs" : "noise");
}
BENCHMARK(BM_DecodeRle)->Arg(0)->Arg(1);

void BM_MemcpyDecodedSize(benchmark::State& state) { memcpy_256x256(state); }
BENCHMARK(BM_MemcpyDecodedSize);

// The fair baseline of the decoders: memcpy of the decoded size from memory that is not in the
// cache, as the decoder's input is not (it arrives from the file). Each copy reads the next 128 KiB
// of a 512 MiB pool, far larger than any cache, so no source is still cached when it comes round.
void BM_MemcpyDecodedSizeUncached(benchmark::State& state) {
  constexpr size_t kImage = 256 * 256 * 2, kPool = size_t{512} << 20;
  std::vector<uint8_t> pool(kPool, 0x5A), dst(kImage);
  size_t at = 0;
  for (auto _ : state) {
    memcpy(dst.data(), pool.data() + at, kImage);
    at = (at + kImage) % kPool;
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kImage));
}
BENCHMARK(BM_MemcpyDecodedSizeUncached);

// ---- 1,000 small files from an archive ----

void BM_Load1000FromArchive(benchmark::State& state) {
  std::vector<int> handles(ARCHIVE_FILES);
  for (auto _ : state) {
    for (int i = 0; i < ARCHIVE_FILES; i++) handles[i] = bm_AllocLoadFileBitmap(fixture().archive_names[i].c_str(), 0);
    free_loaded(state, handles);
  }
  state.SetItemsProcessed(state.iterations() * ARCHIVE_FILES);
}
BENCHMARK(BM_Load1000FromArchive)->Unit(benchmark::kMillisecond);

void BM_Read1000BytesFromArchive(benchmark::State& state) {
  std::vector<uint8_t> buf(1 << 16);
  for (auto _ : state) {
    for (int i = 0; i < ARCHIVE_FILES; i++) {
      CFILE* f = cf_Open(fixture().archive_names[i], "rb");
      cf_ReadBytes(buf.data(), cf_GetLength(f), f);
      cf_Close(f);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * ARCHIVE_FILES);
}
BENCHMARK(BM_Read1000BytesFromArchive)->Unit(benchmark::kMillisecond);

// ---- Mip levels ----

void BM_GenerateMipMaps256(benchmark::State& state) {
  fixture();  // sets up the bitmap table, also when this benchmark runs alone
  int n = bm_AllocBitmap(256, 256, 256 * 256 * 2 / 3);
  for (int i = 0; i < 256 * 256; i++)
    GameBitmaps[n].pixels[i] = static_cast<uint16_t>(game_rand() | ((i & 7) ? 0x8000 : 0));
  for (auto _ : state) {
    bm_GenerateMipMaps(n);
    benchmark::ClobberMemory();
  }
  bm_FreeBitmap(n);
  state.SetBytesProcessed(state.iterations() * 256 * 256 * 2);
}
BENCHMARK(BM_GenerateMipMaps256);

void BM_MemcpyLevel0_256(benchmark::State& state) { memcpy_256x256(state); }
BENCHMARK(BM_MemcpyLevel0_256);

// ---- Many images in one file ----

void BM_ReadSequenceBounded(benchmark::State& state) {
  int k = static_cast<int>(state.range(0));
  int count = fixture().sequence_count[k];
  std::vector<int> handles(count);
  for (auto _ : state) {
    CFILE* f = cf_Open(fixture().sequence_path[k], "rb");
    for (int i = 0; i < count; i++) handles[i] = bm_AllocLoadBitmap(f, 0);
    cf_Close(f);
    free_loaded(state, handles);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel(std::to_string(count) + " images");
}
BENCHMARK(BM_ReadSequenceBounded)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What reading "every byte from there to the end of the file" costs: the whole rest is copied
// into memory before each image, then the image is read as usual.
void BM_ReadSequenceWholeRest(benchmark::State& state) {
  int k = static_cast<int>(state.range(0));
  int count = fixture().sequence_count[k];
  std::vector<int> handles(count);
  std::vector<uint8_t> rest;
  for (auto _ : state) {
    CFILE* f = cf_Open(fixture().sequence_path[k], "rb");
    for (int i = 0; i < count; i++) {
      int at = cf_Tell(f);
      rest.resize(static_cast<size_t>(cf_GetLength(f) - at));
      cf_ReadBytes(rest.data(), static_cast<int>(rest.size()), f);
      benchmark::DoNotOptimize(rest.data());
      cf_Seek(f, at, SEEK_SET);
      handles[i] = bm_AllocLoadBitmap(f, 0);
    }
    cf_Close(f);
    free_loaded(state, handles);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetLabel(std::to_string(count) + " images");
}
BENCHMARK(BM_ReadSequenceWholeRest)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
