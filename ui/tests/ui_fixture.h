// What the UI tests share: the running renderer at 640 x 480 with a block font as the default UI
// font, the UI started on a virtual clock with the cursor shown, and gadgets and windows that
// record what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/skin_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "ui/ui_buttons.h"
#include "ui/ui_skin.h"
#include "ui/ui_system.h"
#include "ui/ui_window.h"

namespace ui_test {

// The frame running now while a script runs (the pass whose frame is being taken).
inline int& CurrentFrame() {
  static int frame = -1;
  return frame;
}

// A gadget that fills its rectangle with its colour and records its input.
class Probe : public UIGadget {
 public:
  uint32_t color = 0x0000FF;
  std::vector<int> key_downs;  // frames of OnKeyDown
  std::vector<int> keys;       // the keys of OnKeyDown
  std::vector<int> key_ups;    // frames of OnKeyUp
  int mouse_downs = 0, mouse_ups = 0, activations = 0, focus_gains = 0;

  void SetDisabled(bool disabled) { disabled_ = disabled; }
  void OnDraw() override { ui_FillRect(color, 0, 0, w_, h_); }
  void OnKeyDown(int key) override {
    key_downs.push_back(CurrentFrame());
    keys.push_back(key);
  }
  void OnKeyUp(int) override { key_ups.push_back(CurrentFrame()); }
  void OnMouseDown(int) override { mouse_downs++; }
  void OnMouseUp(int) override { mouse_ups++; }
  void OnFocusGained() override { focus_gains++; }
  void OnActivate() override {
    activations++;
    UIGadget::OnActivate();
  }
};

// A window that records the frames its own key handling ran in.
class ProbeWindow : public UIWindow {
 public:
  std::vector<int> key_downs;
  void OnKeyDown(int key) override {
    key_downs.push_back(CurrentFrame());
    UIWindow::OnKeyDown(key);
  }
};

class UiTest : public ks_test::GlTest {
 protected:
  void SetUp() override {
    ks_test::GlTest::SetUp();
    if (HasFatalFailure()) return;
    ks_test::SetUpUiInput();
    clock_ = std::make_unique<ks_test::VirtualClock>();
    static int font = -1;
    if (font < 0) {
      grfont_Init();
      static ks_test::TempDir dir{"ks-ui-fonts"};
      ks_test::FontDesc desc;
      desc.width = 8;
      desc.height = 10;
      desc.first = 25;  // the arrow, check and radio glyphs 25..31 too
      desc.last = 126;
      const std::string path = dir.file("ui.fnt");
      ASSERT_TRUE(ks_test::WriteFontFile(path, desc));
      font = grfont_Load(path.c_str());
      ASSERT_GE(font, 0);
    }
    font_ = font;
    UI_abort_flag = 0;
    ui_Init(font_, 640, 480);
    ui_ShowCursor();
    CurrentFrame() = -1;
  }
  void TearDown() override {
    ui_Close();
    ui_HideCursor();
    SetUICallback(nullptr);
    UI_abort_flag = 0;
    clock_.reset();
  }
  // Runs the script for `passes` passes, keeping CurrentFrame() on the frame being taken.
  void RunPasses(ks_test::UiScript& script, int passes) {
    for (int p = 0; p < passes; p++) script.Call(p, [p] { CurrentFrame() = p; });
    script.RunPasses(passes);
  }

  std::unique_ptr<ks_test::VirtualClock> clock_;
  int font_ = -1;
};

// A UI test with the skin builder's faces on the search path, the test font as the small and
// large UI fonts, and the legacy dialog set loaded.
class SkinnedUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ks_test::WriteSkins(skins_.path()));
    ASSERT_TRUE(cf_AddSearchPath(skins_.path()));
    saved_fonts_[0] = game_font_table[SMALL_UI_FONT];
    saved_fonts_[1] = game_font_table[BIG_UI_FONT];
    game_font_table[SMALL_UI_FONT] = game_font_table[BIG_UI_FONT] = font_;
    newui_LoadDialogBitmaps();
  }
  void TearDown() override {
    newui_FreeDialogBitmaps();
    game_font_table[SMALL_UI_FONT] = saved_fonts_[0];
    game_font_table[BIG_UI_FONT] = saved_fonts_[1];
    cf_ClearSearchPaths();
    UiTest::TearDown();
  }

  ks_test::TempDir skins_{"ks-dialog-skins"};
  int saved_fonts_[2] = {0, 0};
};

}  // namespace ui_test
