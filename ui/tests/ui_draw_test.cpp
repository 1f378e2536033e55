// The drawing side of the UI on the real rasteriser: items by their pixels (text in its three
// states, flashing text, bitmaps cut at their region, rectangles, the transparent colour), the
// cursor with its hot spot and its cut at the screen's edges, the log lines of closing windows and
// of clipped gadgets, the 50-ms pacing on the virtual clock, and a whole window against a golden.
#include <gtest/gtest.h>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "render/renderer.h"
#include "tests/support/output_capture.h"
#include "ui/tests/ui_fixture.h"

using ks_test::PixelAt;
using ks_test::rgba8;
using ks_test::UiScript;
using ui_test::Probe;

namespace {

class UiDrawTest : public ui_test::UiTest {};

::testing::AssertionResult RgbNear(rgba8 got, uint32_t rgb, int tolerance = 8) {
  const int r = static_cast<int>(rgb >> 16 & 0xFF), g = static_cast<int>(rgb >> 8 & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  if (std::abs(got.r - r) <= tolerance && std::abs(got.g - g) <= tolerance && std::abs(got.b - b) <= tolerance)
    return ::testing::AssertionSuccess();
  char text[80];
  snprintf(text, sizeof text, "(%d, %d, %d) expected %06X", got.r, got.g, got.b, rgb);
  return ::testing::AssertionFailure() << text;
}

// A bitmap of w x h opaque pixels of one 1-5-5-5 colour; top_left, when not 0, for pixel (0, 0).
int MakeBitmap(int w, int h, uint16_t color, uint16_t top_left = 0) {
  const int handle = bm_AllocBitmap(w, h, 0);
  uint16_t* pixels = bm_GetPixels(handle, 0);
  for (int i = 0; i < w * h; i++) pixels[i] = color;
  if (top_left) pixels[0] = top_left;
  return handle;
}

constexpr uint16_t RED_1555 = 0xFC00;
constexpr uint16_t WHITE_1555 = 0xFFFF;

}  // namespace

// Text in its three states, a flashing text's colours, a bitmap at two alphas and cut at its
// region's right, a rectangle, and the transparent colour that nothing draws.
TEST_F(UiDrawTest, ItemsByPixels) {
  ui_StartDraw(0, 0, 640, 480);
  UITextItem red(font_, "AB", 0xFF0000, 255);
  EXPECT_EQ(red.GetWidth(), ui_GetTextWidth("AB"));
  EXPECT_EQ(red.GetHeight(), 11) << "the font height and one";
  red.DrawInState(10, 10, UI_ITEM_NORMAL);
  red.DrawInState(10, 40, UI_ITEM_DISABLED);
  ui_FillRect(0x404040, 100, 100, 200, 130);
  UITextItem grey(font_, "AB", 0x808080, 255);
  grey.DrawInState(110, 110, UI_ITEM_HIGHLIGHTED);
  EXPECT_TRUE(RgbNear(PixelAt(13, 14), 0xFF0000)) << "state 0";
  EXPECT_TRUE(RgbNear(PixelAt(13, 44), 0x7F0000)) << "state 2 at half alpha";
  EXPECT_TRUE(RgbNear(PixelAt(113, 114), 0xC0C0C0)) << "state 1 adds to what is below";
  EXPECT_TRUE(RgbNear(PixelAt(150, 125), 0x404040));

  // Empty texts share one string; a text item without text measures 0.
  UITextItem e1(""), e2("");
  EXPECT_EQ(e1.GetBuffer(), e2.GetBuffer());
  EXPECT_STREQ(e1.GetBuffer(), "");
  UITextItem none;
  EXPECT_EQ(none.GetWidth(), 0);

  // The flash starts bright (+96, at most 255), swings by the frame time and stops on its colour.
  UI_input.frametime = 0;
  UISnazzyTextItem flash(UISnazzyTextItem::FLASH, "A", 0x40A0FF);
  flash.DrawInState(300, 300, UI_ITEM_NORMAL);
  EXPECT_EQ(flash.GetColor(), 0xA0FFFFu);
  UI_input.frametime = 1.0f / 3;  // half a swing
  flash.DrawInState(300, 300, UI_ITEM_NORMAL);
  EXPECT_EQ(flash.GetColor(), 0x70CFFFu);
  std::unique_ptr<UIItem> copy(flash.Clone());
  EXPECT_EQ(copy->GetColor(), 0x70CFFFu);
  flash.SetFlags(0);
  EXPECT_EQ(flash.GetColor(), 0x40A0FFu);

  // Bitmaps: opaque, at half alpha, and cut where x + width passes the region's right.
  const int bm = MakeBitmap(16, 16, RED_1555);
  UIBitmapItem opaque(bm);
  EXPECT_EQ(opaque.GetWidth(), 16);
  opaque.DrawInState(300, 10, UI_ITEM_DISABLED);
  std::unique_ptr<UIItem> half(opaque.Clone());
  half->SetAlpha(128);
  half->Draw(340, 10, 0, 0);
  ui_StartDraw(0, 200, 8, 400);
  opaque.Draw(0, 0, 0, 0);
  EXPECT_TRUE(RgbNear(PixelAt(308, 18), 0xFF0000)) << "bitmap items ignore the state";
  EXPECT_TRUE(RgbNear(PixelAt(348, 18), 0x800000));
  EXPECT_TRUE(RgbNear(PixelAt(4, 205), 0xFF0000));
  EXPECT_TRUE(RgbNear(PixelAt(12, 205), 0x000000)) << "cut at the region's right";
  bm_FreeBitmap(bm);

  // Rectangles; the transparent colour is never drawn, whatever the alpha.
  ui_StartDraw(0, 0, 640, 480);
  UIPrimativeItem blue(0x0000FF, 255), green(UI_TRANSPARENT_COLOR, 255);
  EXPECT_TRUE(blue.Draw(400, 10, 20, 20));
  EXPECT_TRUE(green.Draw(430, 10, 20, 20));
  EXPECT_FALSE(blue.DrawInState(460, 10, UI_ITEM_NORMAL)) << "a rectangle has no state drawing";
  ui_DrawLine(UI_TRANSPARENT_COLOR, 430, 40, 450, 40);
  ui_DrawBox(UI_TRANSPARENT_COLOR, 430, 50, 450, 60);
  EXPECT_TRUE(RgbNear(PixelAt(410, 20), 0x0000FF));
  EXPECT_TRUE(RgbNear(PixelAt(440, 20), 0x000000));
  EXPECT_TRUE(RgbNear(PixelAt(465, 20), 0x000000));
  EXPECT_TRUE(RgbNear(PixelAt(440, 40), 0x000000));
  EXPECT_TRUE(RgbNear(PixelAt(430, 55), 0x000000));

  // A plain window's background is the transparent colour.
  UIWindow w;
  w.Create(500, 300, 100, 100);
  w.Render();
  EXPECT_TRUE(RgbNear(PixelAt(550, 350), 0x000000));
}

// The cursor's hot spot is 2 pixels in from its top-left corner; near the bottom-right corner it is
// cut at the screen's edge and never wraps; a hidden or missing cursor draws nothing.
TEST_F(UiDrawTest, CursorHotSpotAndEdges) {
  ks_test::TempDir dir{"ks-ui-cursor"};
  const int bm = MakeBitmap(16, 16, WHITE_1555, RED_1555);
  ASSERT_EQ(bm_SaveFileBitmap(dir.file("StdCursor.bgf").c_str(), bm), 1);
  bm_FreeBitmap(bm);
  ASSERT_TRUE(cf_AddSearchPath(dir.path()));
  ui_LoadCursor();

  ddio_SetMousePos(100, 100);
  ui_DrawCursor();
  EXPECT_TRUE(RgbNear(PixelAt(98, 98), 0xFF0000)) << "the bitmap's first pixel";
  EXPECT_TRUE(RgbNear(PixelAt(113, 113), 0xFFFFFF));
  EXPECT_TRUE(RgbNear(PixelAt(97, 97), 0x000000));
  EXPECT_TRUE(RgbNear(PixelAt(114, 114), 0x000000));

  ddio_SetMousePos(636, 476);
  ui_DrawCursor();
  // Room for 4 pixels from the mouse, so 4 columns and rows from mouse - 2.
  EXPECT_TRUE(RgbNear(PixelAt(634, 474), 0xFF0000));
  EXPECT_TRUE(RgbNear(PixelAt(637, 477), 0xFFFFFF));
  EXPECT_TRUE(RgbNear(PixelAt(638, 478), 0x000000));
  for (auto [x, y] : {std::pair{0, 474}, std::pair{0, 479}, std::pair{634, 0}, std::pair{5, 5}})
    EXPECT_TRUE(RgbNear(PixelAt(x, y), 0x000000)) << "no wrap to " << x << ", " << y;

  rend_ClearScreen(0);
  ui_HideCursor();
  ddio_SetMousePos(300, 300);
  ui_DrawCursor();
  EXPECT_TRUE(RgbNear(PixelAt(300, 300), 0x000000)) << "hidden";
  ui_ShowCursor();
  ui_Init(font_, 640, 480);  // no cursor bitmap after a restart
  ui_ShowCursor();
  ui_DrawCursor();
  EXPECT_TRUE(RgbNear(PixelAt(320, 240), 0x000000)) << "none loaded";
}

// Closing windows left open and drawing a gadget off the screen leave their debug lines; the
// clipped gadget is not drawn but keeps its input.
TEST_F(UiDrawTest, LogLinesOfClosedWindowsAndClippedGadgets) {
  const int threshold = Log_threshold;
  Log_threshold = KS_LOG_DEBUG;
  UIWindow a, b;
  a.Create(600, 10, 40, 40);
  b.Create(0, 0, 10, 10);
  Probe off;
  off.color = 0xFF0000;
  off.Create(&a, 9, 30, 0, 40, 20, 0);
  ui_AddWindow(&a);
  ui_AddWindow(&b);
  std::string text;
  {
    ks_test::OutputCapture out;
    UiScript script;
    script.Key(0, SDLK_RETURN);
    ui_RemoveWindow(&b);
    EXPECT_EQ(script.Run(3), 9) << "the clipped gadget still takes the key";
    ui_AddWindow(&b);
    ui_RemoveAllWindows();
    ui_RemoveAllWindows();
    text = out.text();
  }
  Log_threshold = threshold;
  EXPECT_NE(text.find("WINDOW: Gadget clipped on screen border (630,10,670,30)"), std::string::npos) << text;
  EXPECT_NE(text.find("2 UI windows left open. Closed them!"), std::string::npos) << text;
  EXPECT_EQ(text.find("0 UI windows left open"), std::string::npos) << "an empty list logs nothing";
  EXPECT_TRUE(RgbNear(PixelAt(635, 15), 0x000000)) << "not drawn";
}

// A frame with input sleeps 50 ms less the whole milliseconds since the last frame's end; a frame
// of 80 ms does not wait and the next counts from its end. Before ui_Init nothing runs.
TEST_F(UiDrawTest, FramesArePacedTo50Ms) {
  UIWindow w;
  w.Create(0, 0, 100, 100);
  ui_AddWindow(&w);
  UiScript script;
  script.Call(1, [this] { clock_->Advance(30); });
  script.Call(2, [this] { clock_->AdvanceUs(12700); });
  script.Call(3, [this] { clock_->Advance(80); });
  ui_ResetInput();
  clock_->ClearSleeps();
  RunPasses(script, 5);
  EXPECT_EQ(clock_->Sleeps(), (std::vector<int>{50, 20, 38, 50}));
  EXPECT_NEAR(UI_input.frametime, 0.05f, 1e-4f);
  EXPECT_NEAR(ui_GetTime() * 1000.0f, static_cast<float>(clock_->NowMs()), 1.0f);

  ui_Close();
  clock_->ClearSleeps();
  EXPECT_EQ(ui_DoFrame(true), UI_RESULT_NONE);
  EXPECT_TRUE(clock_->Sleeps().empty()) << "no frame before ui_Init";
}

// A titled window with buttons, a check box and a radio group, drawn by frames of the script, with
// the cursor over it: probes at computed points and the whole screen against a golden picture.
TEST_F(UiDrawTest, WindowAgainstGolden) {
  ks_test::TempDir dir{"ks-ui-cursor"};
  const int bm = MakeBitmap(12, 12, WHITE_1555, RED_1555);
  ASSERT_EQ(bm_SaveFileBitmap(dir.file("StdCursor.bgf").c_str(), bm), 1);
  bm_FreeBitmap(bm);
  ASSERT_TRUE(cf_AddSearchPath(dir.path()));
  ui_LoadCursor();

  UITitledWindow w;
  w.Create(UITextItem(font_, "UI CORE", 0xFFFFFF, 255), 120, 90, 400, 300);
  UITextItem ok(font_, "OK", 0xFFFFFF, 255), off_text(font_, "OFF", 0xFFFFFF, 255);
  UITextItem tick(font_, "TICK", 0x00FF00, 255), one(font_, "ONE", 0xFFFF00, 255), two(font_, "TWO", 0xFFFF00, 255);
  UIButton button, disabled;
  button.Create(&w, UI_ID_OK, &ok, 20, 40, 0, 0, UIF_FIT);
  disabled.Create(&w, 5, &off_text, 120, 40, 80, 24, 0);
  disabled.Disable();
  UICheckBox check;
  check.Create(&w, 6, &tick, 20, 90, 0, 0, UIF_FIT);
  check.SetCheck(true);
  UIRadioButton r1, r2;
  r1.Create(&w, nullptr, 7, &one, 20, 130, 0, 0, UIF_FIT);
  r2.Create(&w, &r1, 8, &two, 20, 150, 0, 0, UIF_FIT);
  r2.Select();
  ui_AddWindow(&w);

  EXPECT_EQ(button.W(), ok.GetWidth() + 20);
  EXPECT_EQ(button.H(), ok.GetHeight() + 8);
  UiScript script;
  script.MoveTo(0, 420, 330).Capture(3, "window");
  RunPasses(script, 4);
  const screen_image* shot = script.Captured("window");
  ASSERT_NE(shot, nullptr);
  // Title bar, background, the focused (first) button's fill and the disabled one's.
  EXPECT_EQ(ks_test::ProbePixel(*shot, 125, 95 + 2, 0x404040), "");
  EXPECT_EQ(ks_test::ProbePixel(*shot, 120 + 300, 90 + 250, 0xC0C0C0), "");
  EXPECT_EQ(ks_test::ProbePixel(*shot, 120 + 20 + 2, 90 + 40 + 2, 0x707070), "") << "highlighted";
  EXPECT_EQ(ks_test::ProbePixel(*shot, 120 + 120 + 2, 90 + 40 + 2, 0x404040), "") << "inactive";
  EXPECT_EQ(ks_test::ProbePixel(*shot, 420 - 2, 330 - 2, 0xFF0000), "") << "the cursor's hot spot";
  EXPECT_EQ(ks_test::CompareGolden(*shot, KS_SOURCE_DIR "/ui/tests/golden/window.png"), "");
  ui_RemoveWindow(&w);
}
