// HUD benchmark beside its baseline in the same run: one RenderHUDFrame with 30 items drawn by
// callbacks, three message lines, a persistent message typing out (its two items fill the table to
// 32) and an open HUD-message console of 64 texts, on a drawing recorder that queues the texts
// and draws nothing, against queueing the same texts with grtext_ alone (colour, alpha,
// grtext_Puts, then a reset).
// Target: under 0.5 ms per frame.
//
// And the HUD a HUD file builds: every item type in its three forms with the reticle of two
// weapons, on the same kind of recorder, against queueing the quads and texts that frame draws
// straight to the same sinks (within 1.5 times).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "objects/object.h"
#include "player/player.h"
#include "tables/ship.h"
#include "render/polymodel.h"
#include "tests/support/bgf_builder.h"
#include "common/game_time.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "tests/support/font_writer.h"
#include "tests/support/tempdir.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/reticle.h"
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
    for (const char* name : {"ret_pr0a.bgf", "ret_pr0b.bgf", "ret_pr24a.bgf", "ret_pr2b.bgf", "ret_se0a.bgf",
                             "ret_se0b.bgf", "ret_lguna.bgf", "ret_rguna.bgf"}) {
      const ks_test::Bytes image = ks_test::bgf_image(122, name, 4, 4, std::vector<uint16_t>(16, 0xFFFF));
      FILE* f = fopen((dir.path() + "/" + name).c_str(), "wb");
      if (!f) return false;
      fwrite(image.data().data(), 1, image.data().size(), f);
      fclose(f);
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

// ---- The HUD of a HUD file ----

struct recorded_quad {
  int bitmap, x0, y0, x1, y1;
  float s0, t0, s1, t1;
  int alpha, type;
};
struct recorded_text {
  int x, y;
  std::string text;
  int32_t color;
  uint8_t alpha;
};
std::vector<recorded_quad> g_frame_quads;
std::vector<recorded_text> g_frame_texts;
int64_t g_quads = 0;

// The sinks both sides of the comparison draw into: a quad is counted, a text queued.
void quad_sink(int bitmap, int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1, int alpha,
               int type) {
  benchmark::DoNotOptimize(bitmap + x0 + y0 + x1 + y1 + alpha + type + s0 + t0 + s1 + t1);
  g_quads++;
}
void text_sink(int x, int y, const char* text, int32_t color, uint8_t alpha) {
  grtext_SetColor(color);
  grtext_SetAlpha(alpha);
  benchmark::DoNotOptimize(grtext_Puts(x, y, text));
  g_texts++;
}
const hud_draw_calls kSinks = {
    quad_sink,
    [](uint32_t, int, int, int, int) {},
    [](uint32_t, int, int, int, int) {},
    [](int x, int y, const char* text, int32_t color, uint8_t alpha, int32_t) { text_sink(x, y, text, color, alpha); },
    [] { grtext_Reset(); },
};
const hud_draw_calls kRecordFrame = {
    [](int bitmap, int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1, int alpha, int type) {
      g_frame_quads.push_back({bitmap, x0, y0, x1, y1, s0, t0, s1, t1, alpha, type});
    },
    [](uint32_t, int, int, int, int) {},
    [](uint32_t, int, int, int, int) {},
    [](int x, int y, const char* text, int32_t color, uint8_t alpha, int32_t) {
      g_frame_texts.push_back({x, y, text, color, alpha});
    },
    [] {},
};

std::vector<std::string> g_strings;
std::vector<char*> g_table;
std::vector<model_gun_point> g_guns(4);
dynamic_wb_info g_batteries[MAX_PLAYER_WEAPONS];

// Every item type, three forms, the reticle: the player, ship, images and texts they show.
bool set_up_file_hud() {
  if (!set_up_once()) return false;
  g_strings.assign(900, "Text");
  g_table.assign(900, nullptr);
  for (size_t i = 0; i < g_strings.size(); i++) g_table[i] = g_strings[i].data();
  String_table = g_table.data();
  String_table_count = 900;
  Ships[0].used = 1;
  for (int slot : {0, 10}) {
    Ships[0].static_wb[slot].num_masks = 2;
    Ships[0].static_wb[slot].masks[0] = 0x5;
    Ships[0].static_wb[slot].masks[1] = 0xA;
    Ships[0].static_wb[slot].ammo_usage = 1;
  }
  Poly_models[1100].used = 1;
  Poly_models[1100].n_guns = 4;
  Poly_models[1100].gun_slots = g_guns.data();
  object& ship = Objects[10];
  ship.type = OBJ_PLAYER;
  ship.id = 0;
  ship.shields = 15;
  ship.model_num = 1100;
  ship.weapon_batteries = g_batteries;
  ship.phys.phys_flags = 0x80;
  for (dynamic_wb_info& b : g_batteries) b.last_fire_time = -1.0f;
  Player_num = 0;
  player& p = Players[0];
  p.objnum = 10;
  p.energy = 64;
  p.afterburn_time = 2.5f;
  p.score = 12345;
  p.flags = 0x1;
  p.weapon_state[0].current_slot = 0;
  p.weapon_state[1].current_slot = 10;
  p.ammo[0] = 321;
  p.ammo[10] = 4;
  p.weapon_recharge_scalar = 1;
  Game_time = 10.0f;
  Frametime = 1e-5f;
  p.lock_warning_time = Game_time;
  std::string file = "[hud file]\n";
  const int types[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 20, 23};
  int n = 0;
  for (int type : types)
    for (const char* form : {"", "special\n"}) {
      if (n++ >= 21) break;
      file += "type " + std::to_string(type) + "\npos " + std::to_string(10 + 25 * (n % 20)) + "," +
              std::to_string(20 + 20 * n) + "\nposA 5,5\nposB 40,5\n" + form + "create\n";
    }
  file += "reticleprefix ret\nreticleoffset 4,-4\n";
  static ks_test::TempDir dir("ks-bench-hudinf");
  const std::string path = dir.path() + "/bench_hud.inf";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  InitHUD();
  static int images[HUD_IMG_COUNT] = {};
  for (int i = 0; i < HUD_IMG_COUNT; i++) {
    if (images[i] <= 0) images[i] = bm_AllocBitmap(32, 64, 0);
    HUD_images[i] = images[i];
  }
  LoadHUDConfig(path.c_str());
  // The graphical forms of every statistic but those of the special items.
  SetHUDStatMask(0x3FFF, STAT_SHIELDS | STAT_ENERGY | STAT_AFTERBURN | STAT_SHIP | STAT_WARNING | STAT_PRIMARY);
  Score_change_display = {100, 1e9f};
  UpdateReticleGunMasks();
  HUD_reticle_on = true;
  return true;
}

void BM_RenderHUDFrameFromFile(benchmark::State& state) {
  if (!set_up_file_hud()) {
    state.SkipWithError("set-up failed");
    return;
  }
  HudSetDrawCalls(&kSinks);
  g_texts = g_quads = 0;
  for (auto _ : state) RenderHUDFrame();
  state.counters["texts_per_frame"] = static_cast<double>(g_texts) / static_cast<double>(state.iterations());
  state.counters["quads_per_frame"] = static_cast<double>(g_quads) / static_cast<double>(state.iterations());
  HudSetDrawCalls(nullptr);
}
BENCHMARK(BM_RenderHUDFrameFromFile)->Unit(benchmark::kMicrosecond);

// The quads and texts one such frame draws, recorded once, sent straight to the same sinks.
void BM_QueueSameQuadsAndTexts_Baseline(benchmark::State& state) {
  if (!set_up_file_hud()) {
    state.SkipWithError("set-up failed");
    return;
  }
  g_frame_quads.clear();
  g_frame_texts.clear();
  HudSetDrawCalls(&kRecordFrame);
  RenderHUDFrame();
  HudSetDrawCalls(nullptr);
  g_texts = g_quads = 0;
  for (auto _ : state) {
    grtext_Reset();
    grtext_SetFont(game_font_table[HUD_FONT]);
    for (const recorded_quad& q : g_frame_quads)
      quad_sink(q.bitmap, q.x0, q.y0, q.x1, q.y1, q.s0, q.t0, q.s1, q.t1, q.alpha, q.type);
    for (const recorded_text& t : g_frame_texts) text_sink(t.x, t.y, t.text.c_str(), t.color, t.alpha);
    grtext_Reset();
  }
  state.counters["texts_per_frame"] = static_cast<double>(g_texts) / static_cast<double>(state.iterations());
  state.counters["quads_per_frame"] = static_cast<double>(g_quads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_QueueSameQuadsAndTexts_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
