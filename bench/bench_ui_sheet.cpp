// Gadget-sheet benchmark beside its baseline in the same run, with every OpenGL entry point aimed at
// a counting stub: realising (and unrealising) a tiled window's full 96-entry sheet against making
// and destroying the same gadgets by hand at the same places (goal at most 5 ms and at most 2
// times the hand-built cycle), and one ui_DoFrame of the realised window (goal at most 2 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_gl_stub.h"
#include "bench/bench_ui_start.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "tests/support/font_writer.h"
#include "tests/support/skin_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "ui/newui.h"
#include "ui/newui_sheet.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_system.h"

namespace {

// 12 rows, each a horizontal group and 7 gadgets: 96 entries.
constexpr int kRows = 12;
constexpr int kPerRow = 7;
static_assert(kRows * (kPerRow + 1) == NEWUI_TILED_SHEET_SIZE, "the sheet is full");

struct sheet_scene {
  newuiTiledWindow window;
  UIWindow hand_window;
};

// The renderer, a font for both UI slots, the skins, and the window with its described sheet.
sheet_scene* scene() {
  static sheet_scene* s = []() -> sheet_scene* {
    static ks_test::TempDir dir("ks-bench-sheet");
    if (!ks_bench::StartSkinnedUi640(dir.path())) return nullptr;
    auto* scene = new sheet_scene;
    scene->window.Create("Sheet", 0, 0, 640, 480);
    newuiSheet* sheet = scene->window.GetSheet();
    for (int r = 0; r < kRows; r++) {
      sheet->NewGroup(nullptr, 0, 32 * r, true);
      sheet->AddButton("Button", 100 + r);
      sheet->AddCheckBox("Check");
      sheet->AddFirstRadioButton("One");
      sheet->AddRadioButton("Two");
      sheet->AddText("%s", "Row text");
      sheet->AddButton("Other", 200 + r);
      sheet->AddEditBox(nullptr, 16, 120, 300 + r);
    }
    scene->hand_window.Create(0, 0, 640, 480);
    ui_AddWindow(&scene->window);
    return scene;
  }();
  return s;
}

sheet_scene* scene_or_skip(benchmark::State& state) {
  sheet_scene* s = scene();
  if (!s) state.SkipWithError("the renderer, the font or the skins did not start");
  return s;
}

void BM_SheetRealizeUnrealize_96(benchmark::State& state) {
  sheet_scene* s = scene_or_skip(state);
  if (!s) return;
  ks_bench::CountingEntryPoints stubs;
  newuiSheet* sheet = s->window.GetSheet();
  for (auto _ : state) {
    sheet->Realize();
    sheet->Unrealize();
  }
}
BENCHMARK(BM_SheetRealizeUnrealize_96)->Unit(benchmark::kMicrosecond);

// The same gadgets made by hand where the sheet puts them, then destroyed.
void BM_SameGadgetsByHand_96(benchmark::State& state) {
  sheet_scene* s = scene_or_skip(state);
  if (!s) return;
  ks_bench::CountingEntryPoints stubs;
  // The places the sheet gives them, read from one realised pass.
  newuiSheet* sheet = s->window.GetSheet();
  sheet->Realize();
  struct place {
    int kind, x, y;
  };
  std::vector<place> places;
  for (int i = 0; i < sheet->GetCount(); i++) {
    const newuiSheetGadget* g = sheet->GetEntry(i);
    if (g->gadget) places.push_back({g->kind, g->gadget->X(), g->gadget->Y()});
  }
  sheet->Unrealize();
  UIWindow& w = s->hand_window;
  std::vector<UIGadget*> made;
  made.reserve(places.size());
  for (auto _ : state) {
    newuiRadioButton* previous = nullptr;
    for (const place& p : places) {
      switch (p.kind) {
        case NEWUI_SHEET_BUTTON: {
          auto* b = new newuiButton;
          b->Create(&w, 1, "Button", p.x, p.y, 0);
          made.push_back(b);
          break;
        }
        case NEWUI_SHEET_CHECKBOX: {
          auto* b = new newuiCheckBox;
          b->Create(&w, UI_ID_SHEET_VALUE, "Check", p.x, p.y);
          made.push_back(b);
          break;
        }
        case NEWUI_SHEET_RADIO: {
          auto* b = new newuiRadioButton;
          b->Create(&w, previous, UI_ID_SHEET_VALUE, "One", p.x, p.y);
          previous = previous ? nullptr : b;
          made.push_back(b);
          break;
        }
        case NEWUI_SHEET_TEXT: {
          UITextItem item(newui_SmallFont(), "Row text", 0x00FF00, 255);
          auto* t = new UIText;
          t->Create(&w, &item, p.x, p.y, 0);
          made.push_back(t);
          break;
        }
        case NEWUI_SHEET_EDIT: {
          auto* e = new newuiEditBox;
          e->Create(&w, 1, nullptr, p.x, p.y, 120, 0);
          e->SetBufferLength(16);
          e->SetText("");
          made.push_back(e);
          break;
        }
        default: break;
      }
    }
    for (UIGadget* g : made) {
      g->Destroy();
      delete g;
    }
    made.clear();
  }
}
BENCHMARK(BM_SameGadgetsByHand_96)->Unit(benchmark::kMicrosecond);

void BM_SheetDoFrame_96(benchmark::State& state) {
  sheet_scene* s = scene_or_skip(state);
  if (!s) return;
  ks_test::VirtualClock clock;
  ks_bench::CountingEntryPoints stubs;
  newuiSheet* sheet = s->window.GetSheet();
  sheet->Realize();
  ks_bench::g_gl_calls = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ui_DoFrame(true));
  state.counters["gl_calls"] =
      benchmark::Counter(static_cast<double>(ks_bench::g_gl_calls) / static_cast<double>(state.iterations()));
  sheet->Unrealize();
}
BENCHMARK(BM_SheetDoFrame_96)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return ks_bench::RunRenderBenchmarks(argc, argv); }
