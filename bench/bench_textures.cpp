// Texture and animation speed, each beside its baseline in the same run: GetCurrentTextureBitmap
// (called for every drawn face) for still, animated and back-and-forth textures against the bare
// frame arithmetic on a local array, and paging in a 50-frame animation file against a bare loop
// that reads the file's bytes and decodes its frames (with the bitmap reader alone and fread alone
// for reference).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "platform/log.h"

namespace {

constexpr int ANIM_FRAMES = 50;
constexpr int ANIM_SIDE = 64;
constexpr int DRAWN_TEXTURES = 64;

struct Fixture {
  ks_test::TempDir temp{"ks-bench-textures"};
  std::string baf_path;
  std::vector<int> still, animated, bouncing;
  int16_t frames[8];

  Fixture() {
    Log_threshold = KS_LOG_ERROR;
    if (chdir(temp.path().c_str()) != 0) abort();
    cf_AddSearchPath(temp.path());
    bm_InitBitmaps();
    ResetVClipTable();
    InitTextures();

    // An 8-frame vclip shown by animated textures with different cycle times.
    std::vector<int> f;
    for (int i = 0; i < 8; i++) f.push_back(bm_AllocBitmap(16, 16, 0));
    int v = TakeVClipSlot();
    for (int i = 0; i < 8; i++) frames[i] = VClips[v].frames[i] = static_cast<int16_t>(f[i]);
    VClips[v].frame_count = 8;
    VClips[v].flags = 0;
    for (int i = 0; i < DRAWN_TEXTURES; i++) {
      int s = AllocateTextureSlot();
      Textures[s].image = f[i % 8];
      still.push_back(s);
      int a = AllocateTextureSlot();
      Textures[a].flags = TXF_ANIMATED;
      Textures[a].image = v;
      Textures[a].cycle_time = 0.5f + 0.1f * static_cast<float>(i);
      animated.push_back(a);
      int b = AllocateTextureSlot();
      Textures[b].flags = TXF_ANIMATED | TXF_BACK_AND_FORTH;
      Textures[b].image = v;
      Textures[b].cycle_time = 0.5f + 0.1f * static_cast<float>(i);
      bouncing.push_back(b);
    }

    // A 50-frame animation of 64 x 64 noise frames, written by the game's own writer.
    std::vector<int> big;
    uint32_t seed = 12345;
    for (int i = 0; i < ANIM_FRAMES; i++) {
      int n = bm_AllocBitmap(ANIM_SIDE, ANIM_SIDE, 0);
      for (int k = 0; k < ANIM_SIDE * ANIM_SIDE; k++) {
        seed = seed * 1664525u + 1013904223u;
        GameBitmaps[n].pixels[k] = static_cast<uint16_t>(0x8000 | (seed >> 17));
      }
      snprintf(GameBitmaps[n].name, BITMAP_NAME_LEN, "frame%d.bgf", i);
      big.push_back(n);
    }
    int anim = TakeVClipSlot();
    for (int i = 0; i < ANIM_FRAMES; i++) VClips[anim].frames[i] = static_cast<int16_t>(big[i]);
    VClips[anim].frame_count = ANIM_FRAMES;
    VClips[anim].flags = 0;
    baf_path = temp.path() + "/fifty.baf";
    if (SaveVClip(baf_path.c_str(), anim) != 1) abort();
    ReleaseVClip(anim);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The clock moves a little on every call, as it does between frames.
void run_textures(benchmark::State& state, const std::vector<int>& textures) {
  float time = 1.0f;
  int64_t sum = 0;
  for (auto _ : state) {
    Game_time = time;
    for (int t : textures) sum += GetCurrentTextureBitmap(t, false);
    time += 0.0173f;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(textures.size()));
}

void BM_CurrentBitmap_Still(benchmark::State& state) { run_textures(state, fixture().still); }
void BM_CurrentBitmap_Animated(benchmark::State& state) { run_textures(state, fixture().animated); }
void BM_CurrentBitmap_BackAndForth(benchmark::State& state) { run_textures(state, fixture().bouncing); }

// Baseline: the same frame choice written out on local arrays (two divisions, a modulo by a
// frame count read from memory, a lookup), with none of the table's checks.
void BM_CurrentBitmap_BaselineArithmetic(benchmark::State& state) {
  Fixture& f = fixture();
  float cycles[DRAWN_TEXTURES];
  uint32_t counts[DRAWN_TEXTURES];
  for (int i = 0; i < DRAWN_TEXTURES; i++) {
    cycles[i] = 0.5f + 0.1f * static_cast<float>(i);
    counts[i] = 8;
  }
  benchmark::DoNotOptimize(counts);
  float time = 1.0f;
  int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < DRAWN_TEXTURES; i++) {
      float q = time / (cycles[i] / static_cast<float>(counts[i]));
      sum += f.frames[static_cast<uint32_t>(q) % counts[i]];
    }
    benchmark::ClobberMemory();
    time += 0.0173f;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * DRAWN_TEXTURES);
}

// Loading, paging in and releasing the 50-frame animation.
void BM_PageIn50FrameVClip(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    int v = LoadVClipByName("fifty.baf", 0, 0, 1);
    PageInVClip(v);
    if (VClips[v].frame_count != ANIM_FRAMES) abort();
    ReleaseVClip(v);
  }
  FILE* file = fopen(f.baf_path.c_str(), "rb");
  fseek(file, 0, SEEK_END);
  state.SetBytesProcessed(state.iterations() * ftell(file));
  fclose(file);
}

// For reference: the frames alone, read back to back from the same open file by the bitmap reader
// (what the vclip layer adds is the rest; the same reader, so not a baseline of the reader).
void BM_PageIn50FrameVClip_BaselineBitmapReads(benchmark::State& state) {
  fixture();  // the file, when this runs first
  for (auto _ : state) {
    CFILE* file = cf_Open("fifty.baf", "rb");
    cf_Seek(file, 7, SEEK_SET);
    int frames[ANIM_FRAMES];
    for (int& h : frames) h = bm_AllocLoadBitmap(file, 0);
    cf_Close(file);
    for (int h : frames) bm_FreeBitmap(h);
  }
}

// Baseline: what a page-in must do, by a bare loop: the file's bytes read with fread, each frame's
// header stepped over (its name up to the NUL), its run-length pixels (a count byte, 0 for one
// pixel, then the 16-bit pixel) decoded into a buffer of its own, and the buffers freed.
void BM_PageIn50FrameVClip_BaselineBareDecoder(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> file_bytes(1 << 20);
  for (auto _ : state) {
    FILE* file = fopen(f.baf_path.c_str(), "rb");
    const size_t size = fread(file_bytes.data(), 1, file_bytes.size(), file);
    fclose(file);
    const uint8_t* p = file_bytes.data() + 7;
    const uint8_t* const end = file_bytes.data() + size;
    uint16_t* frames[ANIM_FRAMES];
    for (uint16_t*& out : frames) {
      p += 3;                     // no image ID, no colour map, the type
      while (p < end && *p) p++;  // the name
      p += 1 + 1 + 9;             // its NUL, the mip count, nine zero bytes
      const int w = p[0] | p[1] << 8, h = p[2] | p[3] << 8;
      p += 6;
      const int count = w * h;
      out = static_cast<uint16_t*>(malloc(static_cast<size_t>(count) * 2));
      for (int i = 0; i < count && p + 3 <= end; p += 3) {
        const int run = std::min(p[0] ? p[0] : 1, count - i);
        const uint16_t pixel = static_cast<uint16_t>(p[1] | p[2] << 8);
        for (int k = 0; k < run; k++) out[i++] = pixel;
      }
    }
    benchmark::DoNotOptimize(frames[ANIM_FRAMES - 1][0]);
    for (uint16_t* out : frames) free(out);
  }
}

// For reference: reading the same file's bytes with fread alone.
void BM_PageIn50FrameVClip_BaselineFread(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> buf(1 << 20);
  int64_t bytes = 0;
  for (auto _ : state) {
    FILE* file = fopen(f.baf_path.c_str(), "rb");
    size_t n, total = 0;
    while ((n = fread(buf.data(), 1, buf.size(), file)) > 0) total += n;
    fclose(file);
    bytes += static_cast<int64_t>(total);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(BM_CurrentBitmap_Still);
BENCHMARK(BM_CurrentBitmap_Animated);
BENCHMARK(BM_CurrentBitmap_BackAndForth);
BENCHMARK(BM_CurrentBitmap_BaselineArithmetic);
BENCHMARK(BM_PageIn50FrameVClip);
BENCHMARK(BM_PageIn50FrameVClip_BaselineBareDecoder);
BENCHMARK(BM_PageIn50FrameVClip_BaselineBitmapReads);
BENCHMARK(BM_PageIn50FrameVClip_BaselineFread);

BENCHMARK_MAIN();
