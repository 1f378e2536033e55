// HUD benchmark beside its baseline in the same run: one RenderHUDFrame with 30 items drawn by
// callbacks, three message lines, a persistent message typing out (its two items fill the table to
// 32) and an open HUD-message console of 64 texts, on a drawing recorder that queues the texts
// and draws nothing, against queueing the same texts with grtext_ alone (colour, alpha,
// grtext_Puts, then a reset).
// Target: under 0.5 ms per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "game/game_time.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "tests/support/font_writer.h"
#include "tests/support/tempdir.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"

namespace {

constexpr int kItems = 30;
int64_t g_texts = 0;  // texts the recorder received

const hud_draw_calls kDiscard = {
    [](int, int, int, int, int, float, float, float, float, int, int) {},
    [](uint32_t, int, int, int, int) {},
    [](uint32_t, int, int, int, int) {},
    [](int x, int y, const char* text, int32_t, uint8_t, int32_t) {
      benchmark::DoNotOptimize(grtext_Puts(x, y, text));
      g_texts++;
    },
    [] {},
};

// Fonts 12 pixels high for every game slot, the HUD set up at 1024 x 768.
bool set_up_once() {
  static const bool ok = [] {
    bm_InitBitmaps();
    grfont_Init();
    static ks_test::TempDir dir("ks-bench-hud");
    const char* names[] = {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt",
                           "largeui.fnt",  "lohud.fnt",     "hihud.fnt"};
    for (const char* name : names) {
      ks_test::FontDesc desc;
      desc.height = 12;
      if (!ks_test::WriteFontFile(dir.path() + "/" + name, desc)) return false;
    }
    if (!cf_AddSearchPath(dir.path().c_str())) return false;
    InitGameFonts();
    grtext_SetClipWindow(0, 0, 1024, 768);
    Max_window_w = 1024;
    Max_window_h = 768;
    SetGameWindowSize(1024, 768);
    return true;
  }();
  return ok;
}

std::string persistent_text() { return std::string(390, 'p'); }

void start_persistent() {
  ClearPersistentHUDMessages();
  AddPersistentHUDMessage(0xFFFFFF, -1, 100, 1e9f, PERSISTENT_TYPE, 0, "%s", persistent_text().c_str());
}

void BM_RenderHUDFrame(benchmark::State& state) {
  if (!set_up_once()) {
    state.SkipWithError("fonts did not load");
    return;
  }
  HudSetDrawCalls(&kDiscard);
  InitHUD();
  for (int i = 0; i < kItems; i++) {
    hud_item item{};
    item.type = HUD_ITEM_CUSTOM;
    item.x = static_cast<int16_t>(20 + 10 * i);
    item.y = static_cast<int16_t>(40 + 5 * i);
    item.draw = [](hud_item* it) { RenderHUDText(0x00FF00, 192, 0, it->x, it->y, "Item %d: %d", it->slot, it->x); };
    AddHUDItem(&item);
  }
  Game_time = 10.0f;
  Frametime = 1e-5f;
  AddHUDMessage("First message of the frame");
  AddHUDMessage("Second message, a little longer than the first");
  AddHUDMessage("Third");
  for (int i = 0; i < 61; i++) AddToHUDMessageLog(("log text number " + std::to_string(i)).c_str());
  start_persistent();
  OpenHUDMessageConsole();
  SetHUDStatMask(STAT_CUSTOM | STAT_MESSAGES, 0);
  g_texts = 0;
  for (auto _ : state) {
    if (PersistentHUDCursorSlot() == HUD_INVALID_SLOT) {
      state.PauseTiming();
      start_persistent();
      state.ResumeTiming();
    }
    RenderHUDFrame();
    RenderHUDOutsideWindow();
  }
  state.counters["texts_per_frame"] = static_cast<double>(g_texts) / static_cast<double>(state.iterations());
  CloseHUD();
  HudSetDrawCalls(nullptr);
}
BENCHMARK(BM_RenderHUDFrame)->Unit(benchmark::kMicrosecond);

// The same texts queued straight: 30 item lines, three messages, the persistent text and its
// cursor, the console's title and 17 lines.
void BM_QueueSameTexts_Baseline(benchmark::State& state) {
  if (!set_up_once()) {
    state.SkipWithError("fonts did not load");
    return;
  }
  std::vector<std::string> texts;
  for (int i = 0; i < kItems; i++) texts.push_back("Item " + std::to_string(i) + ": " + std::to_string(20 + 10 * i));
  texts.push_back("First message of the frame");
  texts.push_back("Second message, a little longer than the first");
  texts.push_back("Third");
  texts.push_back(persistent_text().substr(0, 100));
  texts.push_back("p");
  texts.push_back("HUD messages");
  for (int i = 0; i < 17; i++) texts.push_back("log text number " + std::to_string(i));
  for (auto _ : state) {
    grtext_Reset();
    grtext_SetFont(game_font_table[HUD_FONT]);
    int y = 0;
    for (const std::string& t : texts) {
      grtext_SetColor(0x00FF00);
      grtext_SetAlpha(192);
      benchmark::DoNotOptimize(grtext_Puts(10, y++, t.c_str()));
    }
    grtext_Reset();
  }
}
BENCHMARK(BM_QueueSameTexts_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
