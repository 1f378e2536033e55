// UI benchmark beside its baseline in the same run: one ui_DoFrame (input step with no events,
// pacing on the virtual clock, drawing) of 4 windows of 24 labelled buttons each, with every
// OpenGL entry point aimed at a counting stub, against a bare loop issuing the same rend_ and
// grtext_ calls for the same rectangles and labels (clip windows, frames, fills, the labels'
// measuring and drawing). Target: at most 1 ms of CPU a frame and at most 3 times the loop.
// Also: UIListBox::AddItem of 10,000 texts (read back once, so the sorted list is complete)
// against std::stable_sort of the same texts (goal: at most 200 ms and 3 times the sort), and
// drawing a focused, editing 1,024-character edit box against the same grtext_Puts calls.
// The skinned list box: drawing one of 500 rows (frame tiles, selection bar, the rows that fit)
// against the same rend_ and grtext_ calls issued directly (goal at most 2 times), and 10,000
// newuiListBox::AddItem calls read back once against std::sort of the same texts (goal at most 3
// times).
// The file dialog's listing: UpdateFileList of a directory of 10,000 matching files (the wait
// window's frame paced on a virtual clock) against std::filesystem::directory_iterator and
// std::sort of the same names (goal: at most 2 times and 0.5 s); 1,000 lines appended to a console.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <memory>
#include <random>
#include <strings.h>
#include <string>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "files/bitmap.h"
#include "render/g3.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "render/gamefont.h"
#include "tests/support/font_writer.h"
#include "tests/support/skin_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "files/cfile.h"
#include "ui/newui.h"
#include "ui/newui_gadgets.h"
#include "ui/ui_buttons.h"
#include "ui/ui_console.h"
#include "ui/ui_filedialog.h"
#include "ui/ui_edit.h"
#include "ui/ui_listbox.h"
#include "ui/ui_system.h"
#include "ui/ui_window.h"

namespace {

constexpr int kWindows = 4;
constexpr int kGadgets = 24;
constexpr int kButtonW = 70, kButtonH = 20;

struct ui_scene {
  int font = -1;
  UIWindow windows[kWindows];
  UIButton buttons[kWindows][kGadgets];
  std::vector<std::string> labels;
};

// The renderer, a 10-pixel font and the four windows, once.
ui_scene* scene() {
  static ui_scene* s = [] {
    bm_InitBitmaps();
    if (!ks_bench::StartRenderer640()) return static_cast<ui_scene*>(nullptr);
    grfont_Init();
    static ks_test::TempDir dir("ks-bench-ui");
    ks_test::FontDesc desc;
    desc.height = 10;
    desc.first = 25;
    const std::string path = dir.path() + "/ui.fnt";
    if (!ks_test::WriteFontFile(path, desc)) return static_cast<ui_scene*>(nullptr);
    auto* scene = new ui_scene;
    scene->font = grfont_Load(path.c_str());
    if (scene->font < 0) return static_cast<ui_scene*>(nullptr);
    ui_Init(scene->font, 640, 480);
    for (int w = 0; w < kWindows; w++) {
      UIWindow& window = scene->windows[w];
      window.Create((w % 2) * 320, (w / 2) * 240, 320, 240);
      for (int g = 0; g < kGadgets; g++) {
        char label[16];
        snprintf(label, sizeof label, "Item %d", g);
        UITextItem title(scene->font, label, 0xFFFFFF, 255);
        scene->buttons[w][g].Create(&window, g, &title, 10 + (g % 4) * 76, 10 + (g / 4) * 36, kButtonW, kButtonH, 0);
        if (w == 0) scene->labels.push_back(label);
      }
      ui_AddWindow(&window);
    }
    return scene;
  }();
  return s;
}

// The scene, or null with the benchmark marked skipped when the renderer or font did not start.
ui_scene* scene_or_skip(benchmark::State& state) {
  ui_scene* s = scene();
  if (!s) state.SkipWithError("the renderer or the font did not start");
  return s;
}

void BM_UiDoFrame_4x24(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  ks_test::VirtualClock clock;
  ks_bench::CountingEntryPoints stubs;
  ks_bench::g_gl_calls = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ui_DoFrame(true));
  state.counters["gl_calls"] =
      benchmark::Counter(static_cast<double>(ks_bench::g_gl_calls) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UiDoFrame_4x24);

// One flat quad in the clip window, as the UI's fill sends it.
void fill(uint32_t color, int l, int t, int r, int b) {
  g3Point pts[4]{};
  g3Point* list[4];
  const float xs[4] = {float(l), float(r), float(r), float(l)}, ys[4] = {float(t), float(t), float(b), float(b)};
  for (int i = 0; i < 4; i++) {
    pts[i].sx = xs[i];
    pts[i].sy = ys[i];
    pts[i].a = 1;
    list[i] = &pts[i];
  }
  rend_SetTextureType(0);
  rend_SetLighting(LS_FLAT);
  rend_SetFlatColor(color);
  rend_SetAlphaType(1);
  rend_SetAlphaValue(255);
  rend_SetZBufferState(0);
  rend_DrawPolygon2D(0, list);
}

void line(uint32_t color, int x1, int y1, int x2, int y2) {
  rend_SetFlatColor(color);
  rend_DrawLine(x1, y1, x2, y2);
}

void BM_SameCallsBare_4x24(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  ks_bench::CountingEntryPoints stubs;
  ks_bench::g_gl_calls = 0;
  for (auto _ : state) {
    for (int w = 0; w < kWindows; w++) {
      const int wx = (w % 2) * 320, wy = (w / 2) * 240;
      rend_SetClipWindow(wx, wy, wx + 320, wy + 240, 1);
      grtext_SetClipWindow(0, 0, 321, 241);
      grtext_SetFont(0);
      grtext_Flush();
      for (int g = 0; g < kGadgets; g++) {
        const int l = wx + 10 + (g % 4) * 76, t = wy + 10 + (g / 4) * 36;
        rend_SetClipWindow(l, t, l + kButtonW, t + kButtonH, 1);
        grtext_SetClipWindow(0, 0, kButtonW + 1, kButtonH + 1);
        grtext_SetFont(0);
        const bool focus = w == kWindows - 1 && g == 0;
        const uint32_t light = focus ? 0x000000 : 0xC0C0C0, dark = focus ? 0xC0C0C0 : 0x000000;
        line(light, 0, 0, kButtonW - 1, 0);
        line(light, 0, 0, 0, kButtonH - 1);
        line(dark, 0, kButtonH - 1, kButtonW - 1, kButtonH - 1);
        line(dark, kButtonW - 1, 1, kButtonW - 1, kButtonH - 1);
        fill(focus ? 0x808080 : 0x404040, 1, 1, kButtonW - 1, kButtonH - 1);
        const char* label = s->labels[g].c_str();
        grtext_SetFont(s->font);
        const int tw = grtext_GetTextWidth(label);
        grtext_SetFont(s->font);
        const int th = grtext_GetTextHeight(label);
        grtext_SetFont(s->font);
        grtext_SetFlags(0);
        grtext_SetAlpha(255);
        grtext_SetColor(0xFFFFFF);
        grtext_Puts(kButtonW / 2 - tw / 2, kButtonH / 2 - th / 2, label);
        grtext_Flush();
        grtext_Flush();
      }
    }
    rend_SetClipWindow(0, 0, 640, 480, 1);
    grtext_SetClipWindow(0, 0, 641, 481);
    rend_SetZBufferState(0);
    rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
    rend_SetAlphaValue(255);
    grtext_Flush();
  }
  state.counters["gl_calls"] =
      benchmark::Counter(static_cast<double>(ks_bench::g_gl_calls) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SameCallsBare_4x24);

// 10,000 texts of 4 to 12 letters of mixed case, the same every run.
const std::vector<std::string>& list_texts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    std::mt19937 rng(10000);
    for (int i = 0; i < 10000; i++) {
      std::string s(4 + rng() % 9, 'a');
      for (char& c : s) c = static_cast<char>((rng() % 2 ? 'a' : 'A') + rng() % 26);
      t.push_back(s);
    }
    return t;
  }();
  return texts;
}

void BM_ListBoxAddItem_10k(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  std::vector<std::unique_ptr<UITextItem>> items;
  for (const std::string& t : list_texts()) items.push_back(std::make_unique<UITextItem>(t.c_str()));
  UIWindow window;
  window.Create(0, 0, 320, 240);
  UIListBox list;
  list.Create(&window, 1, 10, 10, 200, 200, 0);
  for (auto _ : state) {
    list.RemoveAll();
    for (auto& item : items) list.AddItem(item.get());
    benchmark::DoNotOptimize(list.GetItem(0));
  }
  window.Destroy();
}
BENCHMARK(BM_ListBoxAddItem_10k)->Unit(benchmark::kMillisecond);

void BM_StableSortTexts_10k(benchmark::State& state) {
  std::vector<const char*> texts;
  for (const std::string& t : list_texts()) texts.push_back(t.c_str());
  std::vector<const char*> work;
  for (auto _ : state) {
    work = texts;
    std::stable_sort(work.begin(), work.end(), [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_StableSortTexts_10k)->Unit(benchmark::kMillisecond);

// A 600-pixel edit box holding 1,024 characters, editing at the end, on an odd UI second so that
// its cursor is drawn.
struct edit_scene {
  UIWindow window;
  UIEdit edit;
  std::string visible;  // what one draw shows, for the bare loop
  int text_y = 0, caret_x = 0;
};

edit_scene* edit_setup(ui_scene* s) {
  static edit_scene* e = [s] {
    auto* e = new edit_scene;
    e->window.Create(0, 0, 640, 60);
    e->window.SetFont(s->font);
    e->edit.Create(&e->window, 1, 10, 10, 600, 20, 0);
    // 1,024 characters, as the figures were always taken (a box holds up to UI_EDIT_MAX_TEXT).
    e->edit.SetBufferLength(1024);
    e->edit.SetText(std::string(1024, 'w').c_str());
    e->edit.Activate();
    UI_input.cur_time = 1.5f;
    ui_StartDraw(10, 10, 610, 30);
    ui_SetFont(s->font);
    e->edit.OnDraw();
    ui_EndDraw();
    const std::string text = e->edit.GetBuffer();
    const int scroll = e->edit.GetScroll(), end = e->edit.GetVisibleEnd();
    e->visible = text.substr(scroll, end ? end - scroll : std::string::npos);
    e->text_y = 10 - grfont_GetHeight(s->font) / 2;
    grtext_SetFont(s->font);
    e->caret_x = 2 + 1 + grtext_GetTextWidth(e->visible.c_str());
    return e;
  }();
  return e;
}

void BM_EditDraw_1024(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  edit_scene* e = edit_setup(s);
  ks_bench::CountingEntryPoints stubs;
  UI_input.cur_time = 1.5f;
  for (auto _ : state) {
    ui_StartDraw(10, 10, 610, 30);
    ui_SetFont(s->font);
    e->edit.OnDraw();
    ui_EndDraw();
  }
}
BENCHMARK(BM_EditDraw_1024);

void BM_EditSamePuts_1024(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  edit_scene* e = edit_setup(s);
  ks_bench::CountingEntryPoints stubs;
  for (auto _ : state) {
    rend_SetClipWindow(10, 10, 610, 30, 1);
    grtext_SetClipWindow(0, 0, 601, 21);
    grtext_SetFont(s->font);
    grtext_SetFlags(0);
    grtext_SetAlpha(255);
    grtext_SetColor(0xFFFFFF);
    grtext_Puts(2, e->text_y, e->visible.c_str());
    grtext_Flush();
    grtext_SetFlags(0);
    grtext_SetAlpha(255);
    grtext_SetColor(0xFFFFFF);
    grtext_Puts(e->caret_x, e->text_y, "_");
    grtext_Flush();
    grtext_Flush();
  }
}
BENCHMARK(BM_EditSamePuts_1024);

// ---- The skinned list box ----

constexpr int kNewuiRows = 500;
constexpr int kListX = 100, kListY = 60, kListW = 224, kListH = 320;

struct newui_scene {
  UIWindow window;
  newuiListBox list;
  std::vector<std::string> rows;  // in display order
};

// The skins in a private folder, the cache, and a 224 x 320 list of 500 rows with row 40 selected
// in view, drawn once so its view is measured.
newui_scene* newui_setup(ui_scene* s) {
  static newui_scene* n = [s]() -> newui_scene* {
    static ks_test::TempDir dir("ks-bench-newui");
    if (!ks_test::WriteSkins(dir.path()) || !cf_AddSearchPath(dir.path())) return nullptr;
    game_font_table[SMALL_UI_FONT] = game_font_table[BIG_UI_FONT] = s->font;
    newui_InitBitmapCache();
    auto* n = new newui_scene;
    n->window.Create(0, 0, 640, 480);
    n->list.Create(&n->window, 1, 0, 0, kListW, kListH, 0);
    n->window.RemoveGadget(&n->list);
    n->list.Move(kListX, kListY, kListW, kListH);
    n->window.AddGadget(&n->list);
    char text[32];
    for (int i = 0; i < kNewuiRows; i++) {
      snprintf(text, sizeof text, "Mission %03d", i);
      n->list.AddItem(text);
      n->rows.push_back(text);
    }
    n->list.SetCurrentIndex(40);
    n->list.ScrollBy(36 - n->list.GetTopIndex());
    ui_StartDraw(kListX, kListY, kListX + kListW, kListY + kListH);
    n->list.OnDraw();
    ui_EndDraw();
    return n;
  }();
  return n;
}

void BM_NewuiListBoxDraw_500(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  newui_scene* n = newui_setup(s);
  if (!n) return state.SkipWithError("the skins could not be written");
  ks_bench::CountingEntryPoints stubs;
  for (auto _ : state) {
    ui_StartDraw(kListX, kListY, kListX + kListW, kListY + kListH);
    n->list.OnDraw();
    ui_EndDraw();
  }
  state.counters["rows_drawn"] = n->list.GetVisibleRows();
}
BENCHMARK(BM_NewuiListBoxDraw_500);

// One 32-pixel tile as the bitmap item draws it.
void tile(int bitmap, int x, int y) {
  rend_SetZBufferState(0);
  rend_SetTextureType(1);
  rend_SetLighting(LS_NONE);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(255);
  rend_SetWrapType(WT_CLAMP);
  ui_DrawTexturedQuad(bitmap, float(x), float(y), float(x + 32), float(y + 32), 0, 0, 1, 1);
}

void BM_NewuiListSameCalls_500(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  newui_scene* n = newui_setup(s);
  if (!n) return state.SkipWithError("the skins could not be written");
  // The tiles' bitmaps, as the list box holds them.
  const char* names[] = {"lbTopLeft32.bgf", "lbTop32.bgf",        "lbTopRight32.bgf", "lbLeft32.bgf",
                         "lbRight32.bgf",   "lbBottomLeft32.bgf", "lbBottom32.bgf",   "lbBottomRight32.bgf"};
  UIBitmapItem* items[8];
  for (int i = 0; i < 8; i++) items[i] = newui_LoadBitmap(names[i]);
  const int cols = kListW / 32, rows = kListH / 32, top = n->list.GetTopIndex(), visible = n->list.GetVisibleRows();
  const int selected = n->list.GetSelectedPosition();
  ks_bench::CountingEntryPoints stubs;
  for (auto _ : state) {
    rend_SetClipWindow(kListX, kListY, kListX + kListW, kListY + kListH, 1);
    grtext_SetClipWindow(0, 0, kListW + 1, kListH + 1);
    tile(items[0]->GetBitmap(), 0, 0);
    for (int c = 1; c < cols - 1; c++) tile(items[1]->GetBitmap(), 32 * c, 0);
    tile(items[2]->GetBitmap(), 32 * (cols - 1), 0);
    for (int r = 1; r < rows - 1; r++) {
      tile(items[3]->GetBitmap(), 0, 32 * r);
      tile(items[4]->GetBitmap(), 32 * (cols - 1), 32 * r);
    }
    tile(items[5]->GetBitmap(), 0, 32 * (rows - 1));
    for (int c = 1; c < cols - 1; c++) tile(items[6]->GetBitmap(), 32 * c, 32 * (rows - 1));
    tile(items[7]->GetBitmap(), 32 * (cols - 1), 32 * (rows - 1));
    grtext_SetClipWindow(12, 12, kListW - 16 - 12, kListH - 12);
    grtext_SetFont(s->font);
    int y = 12;
    for (int d = top; d < top + visible; d++) {
      const char* text = n->rows[static_cast<size_t>(d)].c_str();
      const int h = grtext_GetTextHeight(text);
      if (d == selected) fill(0x002000, 12, y, kListW - 16 - 12, y + h);
      grtext_SetFlags(0);
      grtext_SetAlpha(192);
      grtext_SetColor(0x00FF00);
      grtext_Puts(12, y, text);
      grtext_Flush();
      y += h;
    }
    grtext_SetClipWindow(0, 0, kListW + 1, kListH + 1);
    grtext_Flush();
  }
  for (UIBitmapItem* item : items) newui_FreeBitmap(item);
}
BENCHMARK(BM_NewuiListSameCalls_500);

void BM_NewuiListAddItem_10k(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  newui_scene* n = newui_setup(s);
  if (!n) return state.SkipWithError("the skins could not be written");
  UIWindow window;
  window.Create(0, 0, 320, 240);
  newuiListBox list;
  list.Create(&window, 1, 0, 0, 200, 200, 0);
  for (auto _ : state) {
    list.RemoveAll();
    for (const std::string& t : list_texts()) list.AddItem(t.c_str());
    benchmark::DoNotOptimize(list.GetCurrentIndex());
  }
  window.Destroy();
}
BENCHMARK(BM_NewuiListAddItem_10k)->Unit(benchmark::kMillisecond);

void BM_SortTexts_10k(benchmark::State& state) {
  std::vector<const char*> texts;
  for (const std::string& t : list_texts()) texts.push_back(t.c_str());
  std::vector<const char*> work;
  for (auto _ : state) {
    work = texts;
    std::sort(work.begin(), work.end(), [](const char* a, const char* b) { return strcasecmp(a, b) < 0; });
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_SortTexts_10k)->Unit(benchmark::kMillisecond);

// ---- The file dialog's listing and the console ----

constexpr int kDirFiles = 10000;

// A directory of 10,000 empty ".bgf" files, made once.
const std::string& listing_dir() {
  static ks_test::TempDir dir("ks-bench-listing");
  static const bool made = [] {
    char name[32];
    for (int i = 0; i < kDirFiles; i++) {
      snprintf(name, sizeof name, "/Map%05d.bgf", (i * 7919) % kDirFiles);
      std::ofstream(dir.path() + name);
    }
    return true;
  }();
  (void)made;
  return dir.path();
}

void BM_UpdateFileList_10k(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  newui_scene* n = newui_setup(s);
  if (!n) return state.SkipWithError("the skins could not be written");
  const std::string& dir = listing_dir();
  ks_bench::CountingEntryPoints stubs;
  ks_test::VirtualClock clock;  // the wait window's one frame is paced, not worked
  newuiListBox list;
  list.Create(&n->window, 2, 0, 0, 224, 124, 0);
  const std::vector<std::string> wildcards = {"*.bgf"};
  for (auto _ : state) {
    UpdateFileList(&list, dir, wildcards);
    // Sorted rows are merged in at the first read: read once, as the dialog's first draw does.
    benchmark::DoNotOptimize(list.GetCurrentIndex());
  }
  state.counters["rows"] = list.GetNumItems();
  list.Destroy();
}
BENCHMARK(BM_UpdateFileList_10k)->Unit(benchmark::kMillisecond);

void BM_IterateAndSort_10k(benchmark::State& state) {
  const std::string& dir = listing_dir();
  for (auto _ : state) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    benchmark::DoNotOptimize(names.data());
  }
}
BENCHMARK(BM_IterateAndSort_10k)->Unit(benchmark::kMillisecond);

void BM_ConsoleLines_1000(benchmark::State& state) {
  ui_scene* s = scene_or_skip(state);
  if (!s) return;
  UIWindow window;
  window.Create(0, 0, 640, 480);
  char line[64];
  for (auto _ : state) {
    UIConsoleGadget console;
    console.Create(&window, 1, 0, 0, s->font, 60, 20, UIF_BORDER);
    for (int i = 0; i < 1000; i++) {
      snprintf(line, sizeof line, "Extracting file %d of the mission archive\n", i);
      console.PutString(i % 3 ? 0x00FF00 : 0xFFFF00, line);
    }
    benchmark::DoNotOptimize(console.GetLine(0));
    console.Destroy();
  }
  window.Destroy();
}
BENCHMARK(BM_ConsoleLines_1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }
