// Text benchmarks, each beside its baseline in the same run: grtext_GetTextWidth of 1 KB of text in
// a kerned proportional font against a bare loop adding the same characters' widths and kerning;
// and queueing and drawing 2,000 glyphs (grtext_Puts then grtext_Flush) with every OpenGL entry
// point aimed at a counting stub, against 2,000 rend_DrawFontCharacter calls of the same cells
// under the same stubs, with queueing alone beside them. The renderer runs on SDL's offscreen driver.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/tempdir.h"
#include "bench/bench_gl_stub.h"
#include "files/bitmap.h"
#include "platform/args.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tests/support/font_writer.h"

namespace {

// A proportional 1-bit font of ' '..'~', 12 pixels high, with 60 kerning pairs of capitals.
ks_test::FontDesc bench_font() {
  ks_test::FontDesc s;
  s.flags = 2 | 4;
  s.first = ' ';
  s.last = '~';
  s.height = 12;
  for (int c = s.first; c <= s.last; c++) s.widths.push_back(static_cast<int16_t>(4 + c % 6));
  const char pairs[] = "AVAWATAYLTLVLYPAFATAVAWAYAToTaVoVaWoWaYoYaTeVeWeYeToTrVrWrYrLWLYFaFoPoPeKoRTRVRWRYTiTuVi";
  for (int i = 0; pairs[i] && pairs[i + 1] && s.kerning.size() < 60; i += 2)
    s.kerning.push_back({static_cast<uint8_t>(pairs[i]), static_cast<uint8_t>(pairs[i + 1]), 0xFE});
  return s;
}

// Loads the bench font once (the bitmap table and font table are set up first); -1 on failure.
int bench_font_index() {
  static const int font = [] {
    bm_InitBitmaps();
    grfont_Init();
    static ks_test::TempDir dir("ks-bench-text");
    const std::string path = dir.path() + "/bench.fnt";
    if (!ks_test::WriteFontFile(path, bench_font())) return -1;
    return grfont_Load(path.c_str());
  }();
  return font;
}

// 1 KB of sentences with a line break every 80 characters or so.
std::string kilobyte_text() {
  const std::string words[] = {"The ",   "Vault ", "Tower ", "AWAY ", "team ", "reached ", "PYRO ", "level ",
                               "seven ", "Yet ",   "LTVA ",  "over ", "to ",   "Wave ",    "of ",   "robots "};
  std::string text;
  size_t line = 0;
  for (int i = 0; text.size() < 1024; i = (i * 7 + 3) % 16) {
    text += words[i];
    line += words[i].size();
    if (line > 80) {
      text += '\n';
      line = 0;
    }
  }
  text.resize(1024);
  return text;
}

void BM_GetTextWidth_1KB(benchmark::State& state) {
  const int font = bench_font_index();
  if (font < 0) {
    state.SkipWithError("font did not load");
    return;
  }
  const std::string text = kilobyte_text();
  grtext_SetFont(font);
  for (auto _ : state) benchmark::DoNotOptimize(grtext_GetTextWidth(text.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GetTextWidth_1KB);

// Baseline: the same characters' widths, spacing and kerning added from plain tables (a width per
// character and an amount per pair, the first listed pair winning as in the font), widest line
// kept; no codes.
void BM_TextWidth_TableLoop_1KB(benchmark::State& state) {
  const std::string text = kilobyte_text();
  const ks_test::FontDesc desc = bench_font();
  int widths[256] = {};
  for (int c = desc.first; c <= desc.last; c++) widths[c] = ks_test::FontCharWidth(desc, c);
  static int8_t kern[256][256] = {};
  for (size_t i = desc.kerning.size(); i-- > 0;)
    kern[desc.kerning[i][0]][desc.kerning[i][1]] = static_cast<int8_t>(desc.kerning[i][2]);
  for (auto _ : state) {
    int pen = 0, widest = 0;
    for (const char* p = text.c_str(); *p; p++) {
      const uint8_t c = static_cast<uint8_t>(p[0]);
      if (c == '\n') {
        widest = pen > widest ? pen : widest;
        pen = 0;
      } else {
        pen += widths[c] + 1 + kern[c][static_cast<uint8_t>(p[1])];
      }
    }
    benchmark::DoNotOptimize(widest > pen ? widest : pen);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TextWidth_TableLoop_1KB);

// ---- Queueing and drawing ----

constexpr int kLines = 40;
constexpr int kLineGlyphs = 50;  // 40 x 50 = 2,000 glyphs

bool start_renderer() {
  if (OpenGL_state.initted) return true;
  if (!ks_bench::StartRenderer640()) return false;
  grtext_SetClipWindow(0, 0, 640, 480);
  return true;
}

// Every entry point counts instead of drawing; glMapBufferRange hands out a buffer as large as any
// ring, so the copy of the vertices is measured too.
using ks_bench::CountingEntryPoints;
using ks_bench::g_gl_calls;
std::vector<uint8_t> Stub_ring(8u << 20);
void* stub_map(GLenum, GLintptr offset, GLsizeiptr, GLbitfield) {
  ++g_gl_calls;
  return Stub_ring.data() + offset;
}

std::vector<std::string> glyph_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; i++) {
    std::string s;
    for (int j = 0; j < kLineGlyphs; j++) s += static_cast<char>('!' + (i * 13 + j * 7) % 94);
    lines.push_back(s);
  }
  return lines;
}

// Sets the renderer and font up and draws once for real, so that the glyph bitmaps are uploaded
// before timing. False (with the benchmark skipped) when that fails.
bool prepare(benchmark::State& state) {
  if (!start_renderer()) {
    state.SkipWithError(rend_GetErrorMessage());
    return false;
  }
  const int font = bench_font_index();
  if (font < 0) {
    state.SkipWithError("font did not load");
    return false;
  }
  grtext_SetFont(font);
  grtext_Puts(0, 0, glyph_lines()[0].c_str());
  grtext_Flush();
  return true;
}

void BM_QueueAndFlush_2000Glyphs_StubGL(benchmark::State& state) {
  if (!prepare(state)) return;
  const std::vector<std::string> lines = glyph_lines();
  CountingEntryPoints counting;
  glMapBufferRange.ptr = stub_map;
  g_gl_calls = 0;
  for (auto _ : state) {
    grtext_SetColor(0x00FF00);
    for (int i = 0; i < kLines; i++) grtext_Puts(2, 2 + i * 11, lines[i].c_str());
    grtext_Flush();
  }
  state.SetItemsProcessed(state.iterations() * kLines * kLineGlyphs);
  state.counters["gl_calls"] = benchmark::Counter(static_cast<double>(g_gl_calls), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QueueAndFlush_2000Glyphs_StubGL)->Unit(benchmark::kMicrosecond);

// The queueing part alone.
void BM_QueueOnly_2000Glyphs(benchmark::State& state) {
  if (!prepare(state)) return;
  const std::vector<std::string> lines = glyph_lines();
  for (auto _ : state) {
    grtext_SetColor(0x00FF00);
    for (int i = 0; i < kLines; i++) grtext_Puts(2, 2 + i * 11, lines[i].c_str());
    grtext_Reset();
  }
  state.SetItemsProcessed(state.iterations() * kLines * kLineGlyphs);
}
BENCHMARK(BM_QueueOnly_2000Glyphs)->Unit(benchmark::kMicrosecond);

// Baseline: the same 2,000 cells drawn straight through rend_DrawFontCharacter, state set once.
void BM_DrawFontCharacter_2000_StubGL(benchmark::State& state) {
  if (!prepare(state)) return;
  const int bitmap = bm_AllocBitmap(128, 128, 0);
  bm_ClearBitmap(bitmap);
  rend_SetTextureType(1);
  rend_SetLighting(3);
  rend_SetAlphaType(3);
  rend_SetFlatColor(0x00FF00);
  rend_DrawFontCharacter(bitmap, 0, 0, 6, 12, 0, 0, 0.05f, 0.1f);  // uploaded before timing
  {
    CountingEntryPoints counting;
    glMapBufferRange.ptr = stub_map;
    g_gl_calls = 0;
    for (auto _ : state) {
      for (int i = 0; i < kLines; i++)
        for (int j = 0; j < kLineGlyphs; j++)
          rend_DrawFontCharacter(bitmap, 2 + j * 7, 2 + i * 11, 8 + j * 7, 14 + i * 11, 0, 0, 0.05f, 0.1f);
    }
    state.SetItemsProcessed(state.iterations() * kLines * kLineGlyphs);
    state.counters["gl_calls"] =
        benchmark::Counter(static_cast<double>(g_gl_calls), benchmark::Counter::kAvgIterations);
  }
  bm_FreeBitmap(bitmap);
}
BENCHMARK(BM_DrawFontCharacter_2000_StubGL)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }
