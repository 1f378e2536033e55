// The dialog bitmap set and the legacy gadgets on the real renderer with the skin builder's
// one-colour pieces: the set's load order and second load, the tile rounding as a table, and the
// button states, edit box, list box, slider, combo box and windows by pixels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "render/gamefont.h"
#include "tests/support/skin_builder.h"
#include "ui/newui.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_skin.h"

using ks_test::ProbePixel;
using ks_test::SkinRgb;
using ks_test::UiScript;

namespace {

class SkinTest : public ui_test::SkinnedUiTest {
 protected:
  // The frame drawn with the windows open now.
  const screen_image* Shot() {
    script_ = std::make_unique<UiScript>();
    script_->Capture(1, "shot");
    script_->RunPasses(2);
    return script_->Captured("shot");
  }
  std::unique_ptr<UiScript> script_;
};

// A plain window with an opaque black background at (100, 100).
void MakeWindow(UIWindow& w, int width = 440, int height = 300) {
  w.Create(100, 100, width, height);
  w.SetBackgroundItem(new UIPrimativeItem(0x000000, 255));
}

template <class Button>
struct StateButton : Button {
  void SetState(int state) { this->state_ = state; }
};

}  // namespace

// Every named piece loads, the slider pieces as chunks, in the order the start-up has always
// loaded them; the unnamed entries stay "never loaded". A second load frees the first set and the
// newui cache before loading again.
TEST_F(SkinTest, DialogSetLoadOrderAndSecondLoad) {
  const std::vector<int> plain = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 18, 19, 20, 21, 22,
                                  23, 24, 25, 26, 15, 17, 16, 27, 28, 29, 30, 31, 32, 33, 34, 35};
  int named = 0;
  for (int e = 0; e < NEWUI_DIALOG_BITMAPS; e++) {
    SCOPED_TRACE(e);
    const newui_dialog_bitmap& entry = newui_GetDialogBitmap(e);
    if (!newui_GetDialogFileName(e)) {
      EXPECT_EQ(entry.handle, NEWUI_DIALOG_NEVER_LOADED);
      continue;
    }
    named++;
    ASSERT_NE(ks_test::FindSkinFace(newui_GetDialogFileName(e)), nullptr) << "the skin builder writes it";
    // The slider pieces always, and pieces the renderer cannot draw whole (not 32, 64 or 128
    // square), are kept as chunks.
    const ks_test::SkinFace& face = *ks_test::FindSkinFace(newui_GetDialogFileName(e));
    const bool square = face.width == face.height && (face.width == 32 || face.width == 64 || face.width == 128);
    if (e == NEWUI_DLG_SLIDER_BAR || e == NEWUI_DLG_SLIDER_KNOB || !square) {
      EXPECT_EQ(entry.handle, NEWUI_DIALOG_CHUNKED);
      EXPECT_NE(entry.chunks.pieces, nullptr);
      EXPECT_EQ(entry.chunks.width, face.width);
    } else {
      EXPECT_GT(entry.handle, 0);
    }
  }
  EXPECT_EQ(named, 35);
  // Each load takes the lowest free slot, so the handles of the pieces kept whole rise in load
  // order (the frame and list pieces; tbLeft and tbRight would swap otherwise, but are cut).
  std::vector<int> whole;
  for (int e : plain)
    if (newui_GetDialogBitmap(e).handle > 0) whole.push_back(e);
  ASSERT_EQ(whole.size(), 19u) << "the frame, message-box centre and list pieces";
  for (size_t i = 1; i < whole.size(); i++)
    EXPECT_LT(newui_GetDialogBitmap(whole[i - 1]).handle, newui_GetDialogBitmap(whole[i]).handle) << whole[i];
  EXPECT_EQ(newui_GetDialogBitmap(-1).handle, NEWUI_DIALOG_NEVER_LOADED);
  EXPECT_EQ(newui_GetDialogBitmap(48).handle, NEWUI_DIALOG_NEVER_LOADED);

  UIBitmapItem* cached = newui_LoadBitmap("winTop32.bgf");
  ASSERT_NE(cached, nullptr);
  delete cached;  // the cache entry goes with the next load, not through newui_FreeBitmap
  newui_LoadDialogBitmaps();
  int in_use = 0;
  for (int i = 0; i < NEWUI_BITMAP_CACHE_SIZE; i++) in_use += newui_GetBitmapCache()[i].refcount > 0;
  EXPECT_EQ(in_use, 0) << "the newui cache was freed and initialised";
  for (int e : whole) EXPECT_EQ(GameBitmaps[newui_GetDialogBitmap(e).handle].ref_count, 1) << e << ": loaded once";

  newui_FreeDialogBitmaps();
  for (int e : plain) EXPECT_EQ(newui_GetDialogBitmap(e).handle, NEWUI_DIALOG_NONE) << e;
  EXPECT_EQ(newui_GetDialogBitmap(NEWUI_DLG_SLIDER_BAR).handle, NEWUI_DIALOG_NONE);
  EXPECT_EQ(newui_GetDialogBitmap(NEWUI_DLG_SLIDER_BAR).chunks.pieces, nullptr);
  newui_LoadDialogBitmaps();
}

TEST(SkinTiles, RoundingTable) {
  struct tile_case {
    int space, tile, expected;
    const char* what;
  };
  const tile_case cases[] = {
      {84, 20, 5, "a remainder rounds up"},
      {80, 20, 4, "exact"},
      {0, 20, 0, "no space"},
      {-3, 20, 1, "a negative remainder with quotient 0 still gets a tile"},
      {-19, 20, 1, "just short of a whole tile below zero"},
      {-20, 20, 0, "a negative quotient gets none"},
      {-45, 20, 0, "a negative quotient with a remainder"},
      {1, 32, 1, "one pixel"},
      {50, 0, 0, "a missing piece has no tiles"},
  };
  for (const tile_case& c : cases) EXPECT_EQ(newui_TileCount(c.space, c.tile), c.expected) << c.what;
}

// Width 100 with 8-pixel caps and 20-pixel centres: 5 tiles, 116 wide, 25 high. Each state draws
// its own three parts; a caption under UIF_FIT sizes the button; the title item sits centred.
TEST_F(SkinTest, ButtonSizesAndStatesByPixels) {
  UIWindow w;
  MakeWindow(w);
  ui_test::Probe first;  // takes the focus, which would light a button
  first.Create(&w, 1, 400, 280, 4, 4, 0);
  StateButton<NewUIButton> buttons[3];
  const int states[3] = {UI_BTS_UP, UI_BTS_HILITE, UI_BTS_DOWN};
  const char* parts[3][3] = {{"ks_btn_up_l.bgf", "ks_btn_up.bgf", "ks_btn_up_r.bgf"},
                             {"ks_btn_hilite_l.bgf", "ks_btn_hilite.bgf", "ks_btn_hilite_r.bgf"},
                             {"ks_btn_down_l.bgf", "ks_btn_down.bgf", "ks_btn_down_r.bgf"}};
  for (int i = 0; i < 3; i++) {
    buttons[i].Create(&w, 10 + i, nullptr, 10, 10 + 40 * i, 100, 60, 0);
    buttons[i].SetState(states[i]);
    EXPECT_EQ(buttons[i].W(), 116);
    EXPECT_EQ(buttons[i].H(), 25);
    EXPECT_EQ(buttons[i].GetTileCount(), 5);
  }
  // A state-0 (inactive) button draws the up parts.
  StateButton<NewUIButton> inactive;
  inactive.Create(&w, 20, nullptr, 200, 10, 30, 25, 0);
  inactive.SetState(UI_BTS_INACTIVE);
  EXPECT_EQ(inactive.W(), 36) << "14 pixels for tiles: one";
  // A caption sizes the button (2 characters of 8 pixels + 10), and the centring flag places it.
  NewUIButton fitted;
  UITextItem caption("OK", 0xFFFFFF, 255);
  fitted.SetCaption(&caption);
  fitted.Create(&w, 21, &caption, 0, 200, 300, 25, UIF_CENTER);
  EXPECT_EQ(fitted.W(), 36);
  EXPECT_EQ(fitted.X(), 220 - 18);
  ui_AddWindow(&w);
  const screen_image* shot = Shot();
  ASSERT_NE(shot, nullptr);
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const int y = 100 + 10 + 40 * i + 12;
    EXPECT_EQ(ProbePixel(*shot, 110 + 3, y, SkinRgb(parts[i][0])), "") << "left cap";
    EXPECT_EQ(ProbePixel(*shot, 110 + 8 + 5, y, SkinRgb(parts[i][1])), "") << "first tile";
    EXPECT_EQ(ProbePixel(*shot, 110 + 8 + 4 * 20 + 15, y, SkinRgb(parts[i][1])), "") << "fifth tile";
    EXPECT_EQ(ProbePixel(*shot, 110 + 108 + 4, y, SkinRgb(parts[i][2])), "") << "right cap";
    EXPECT_EQ(ProbePixel(*shot, 110 + 116 + 2, y, 0x000000), "") << "nothing past it";
  }
  EXPECT_EQ(ProbePixel(*shot, 300 + 3, 122, SkinRgb("ks_btn_up_l.bgf")), "");
  EXPECT_EQ(ProbePixel(*shot, 300 + 8 + 4, 122, SkinRgb("ks_btn_up.bgf")), "");
  // The title: white blocks centred (16 x 10 at (10, 7) of the 36 x 25 button).
  EXPECT_EQ(ProbePixel(*shot, 100 + 202 + 12, 300 + 12, 0xFFFFFF), "") << "title";
  EXPECT_EQ(ProbePixel(*shot, 100 + 202 + 5, 300 + 12, SkinRgb("ks_btn_up_l.bgf")), "") << "cap beside it";
  ui_RemoveWindow(&w);
  w.Destroy();
}

// The edit and combo boxes: caps and whole centre tiles, as high as the left cap whatever height
// was asked; the list box's nine-part frame rounded to whole tiles, also just short of its corners;
// the slider in the set's bar and knob.
TEST_F(SkinTest, EditListSliderComboByPixels) {
  UIWindow w;
  MakeWindow(w);
  NewUIEdit edit;
  edit.Create(&w, 30, 10, 10, 100, 70, 0);
  EXPECT_EQ(edit.W(), 6 * 16 + 16) << "84 pixels of centre: 6 tiles";
  EXPECT_EQ(edit.H(), 20) << "the left cap's height, not 70";
  NewUIComboBox combo;
  combo.Create(&w, 31, 10, 40, 40, 0);
  EXPECT_EQ(combo.W(), 2 * 16 + 16);
  EXPECT_EQ(combo.H(), 20);

  struct list_case {
    int w, h, across, down, width, height;
  } lists[] = {
      {100, 100, 2, 2, 128, 128},
      {32, 64, 0, 0, 64, 64},  // a whole top edge short of the corners: none
      {61, 60, 1, 1, 96, 96},  // a few pixels short of the corners: one tile
  };
  for (const list_case& c : lists) {
    UIWindow scratch;
    scratch.Create(0, 0, 300, 300);
    NewUIListBox list;
    list.Create(&scratch, 1, 0, 0, c.w, c.h, 0);
    EXPECT_EQ(list.GetTilesAcross(), c.across) << c.w;
    EXPECT_EQ(list.GetTilesDown(), c.down) << c.h;
    EXPECT_EQ(list.W(), c.width) << c.w;
    EXPECT_EQ(list.H(), c.height) << c.h;
    scratch.Destroy();
  }
  NewUIListBox list;
  list.Create(&w, 32, 200, 10, 100, 100, 0);
  NewUISlider slider;
  slider.Create(&w, 33, 10, 200, 0);
  slider.SetRange(10);
  ui_AddWindow(&w);
  const screen_image* shot = Shot();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(slider.W(), 128) << "the bar's width";
  EXPECT_EQ(slider.H(), 16) << "the knob's height";
  const int ox = 100, oy = 100;
  EXPECT_EQ(ProbePixel(*shot, ox + 10 + 2, oy + 10 + 10, SkinRgb("tbLeft.bgf")), "");
  EXPECT_EQ(ProbePixel(*shot, ox + 10 + 8 + 5 * 16 + 8, oy + 10 + 10, SkinRgb("tbCenter.bgf")), "") << "sixth tile";
  EXPECT_EQ(ProbePixel(*shot, ox + 10 + 104 + 4, oy + 10 + 10, SkinRgb("tbRight.bgf")), "");
  EXPECT_EQ(ProbePixel(*shot, ox + 10 + 40 + 6, oy + 40 + 10, SkinRgb("tbRight.bgf")), "") << "combo right cap";
  const struct {
    int x, y;
    const char* file;
  } frame[] = {
      {4, 4, "lbTopLeft32.bgf"},
      {40, 4, "lbTop32.bgf"},
      {72, 4, "lbTop32.bgf"},
      {100, 4, "lbTopRight32.bgf"},
      {4, 40, "lbLeft32.bgf"},
      {40, 40, "ks_lb_bk.bgf"},
      {90, 90, "ks_lb_bk.bgf"},
      {100, 72, "lbRight32.bgf"},
      {4, 100, "lbBottomLeft32.bgf"},
      {60, 100, "lbBottom32.bgf"},
      {124, 124, "lbBottomRight32.bgf"},
  };
  for (const auto& p : frame)
    EXPECT_EQ(ProbePixel(*shot, ox + 200 + p.x, oy + 10 + p.y, SkinRgb(p.file)), "") << p.file << " " << p.x;
  EXPECT_EQ(ProbePixel(*shot, ox + 10 + 4, oy + 200 + 8, SkinRgb("ksslider.bgf")), "") << "the knob at 0";
  EXPECT_EQ(ProbePixel(*shot, ox + 10 + 100, oy + 200 + 8, SkinRgb("kssliderbar.bgf")), "") << "the bar";
  ui_RemoveWindow(&w);
  w.Destroy();
}

// The legacy window: black at the background alpha of the moment, the double outline with
// UIF_BORDER, and a picture as its background; the game window draws its picture over the tiles
// and under the gadgets.
TEST_F(SkinTest, WindowsBackgroundsAndAlpha) {
  ASSERT_EQ(NewUIWindow_BackgroundAlpha, 192);
  NewUIWindow plain;
  plain.Create(10, 10, 100, 60, UIF_BORDER);
  EXPECT_EQ(plain.GetObjectType(), 100);
  EXPECT_EQ(plain.GetBackgroundItem()->GetAlpha(), 192);
  NewUIWindow_BackgroundAlpha = 226;  // an interface request is served
  NewUIWindow during;
  during.Create(10, 10, 100, 60);
  EXPECT_EQ(during.GetBackgroundItem()->GetAlpha(), 226);
  EXPECT_EQ(UI_window_alpha, 226) << "one byte under two names";
  NewUIWindow_BackgroundAlpha = 192;
  during.Destroy();

  NewUIWindow pictured;
  pictured.Create(200, 10, 100, 60);
  pictured.LoadBackground("ksdlg_bk.bgf");
  NewUIGameWindow game;
  game.Create(0, 0, 256, 128);
  EXPECT_EQ(game.GetObjectType(), 101);
  game.LoadBackground("ks_lb_bk.bgf");
  ui_test::Probe probe;
  probe.color = 0xFF0000;
  probe.Create(&game, 5, 40, 40, 8, 8, 0);
  ui_AddWindow(&plain);
  ui_AddWindow(&pictured);
  ui_AddWindow(&game);
  const screen_image* shot = Shot();
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(ProbePixel(*shot, 10 + 50, 10, 0x404040), "") << "outer outline";
  EXPECT_EQ(ProbePixel(*shot, 10 + 50, 12, 0xC0C0C0), "") << "inner outline";
  EXPECT_EQ(ProbePixel(*shot, 10 + 50, 10 + 59, 0x404040), "") << "outer bottom edge at h - 1";
  EXPECT_EQ(ProbePixel(*shot, 10 + 50, 10 + 57, 0xC0C0C0), "") << "inner bottom edge at h - 3";
  EXPECT_EQ(ProbePixel(*shot, 30, 40, 0x000000), "") << "black inside";
  EXPECT_EQ(ProbePixel(*shot, 200 + 5, 10 + 5, SkinRgb("ksdlg_bk.bgf")), "") << "the picture";
  const int gx = game.X(), gy = game.Y();
  EXPECT_EQ(ProbePixel(*shot, gx + 10, gy + 10, SkinRgb("ks_lb_bk.bgf")), "") << "the picture over the corner tile";
  EXPECT_EQ(ProbePixel(*shot, gx + 100, gy + 50, SkinRgb("winCenter32.bgf")), "") << "tiles beyond the picture";
  EXPECT_EQ(ProbePixel(*shot, gx + 40 + 2, gy + 40 + 2, 0xFF0000), "") << "gadgets over the picture";
  ui_RemoveWindow(&game);
  ui_RemoveWindow(&pictured);
  ui_RemoveWindow(&plain);
  game.Destroy();
  pictured.Destroy();
  plain.Destroy();

  NewUIMessageBox& box = NewUIMessageBox::Instance();
  EXPECT_EQ(&box, &NewUIMessageBox::Instance());
  box.Create(0, 0, 300);
  EXPECT_EQ(box.H(), 128);
  EXPECT_EQ(box.W(), 320);
  box.Destroy();
}

// The level loading screen's picture: a missing file gives 0 and an empty record that draws
// nothing; a loaded one is drawn at the screen's corner at the fraction's alpha.
TEST_F(SkinTest, ChunkedPictures) {
  chunked_picture none{};
  EXPECT_EQ(LoadChunkedBitmap("nothing-here.bgf", &none), 0);
  EXPECT_EQ(none.chunks.pieces, nullptr);
  DrawChunkedPicture(&none, 1.0f);
  chunked_picture pic{};
  ASSERT_EQ(LoadChunkedBitmap("kssliderbar.bgf", &pic), 1);
  EXPECT_EQ(pic.chunks.width, 128);
  EXPECT_EQ(pic.chunks.height, 16);
  rend_ClearScreen(0);
  DrawChunkedPicture(&pic, 1.0f);
  const uint32_t bar = SkinRgb("kssliderbar.bgf");
  const ks_test::rgba8 got = ks_test::PixelAt(100, 8);
  const ks_test::rgba8 expected{static_cast<int>(bar >> 16), static_cast<int>(bar >> 8 & 0xFF),
                                static_cast<int>(bar & 0xFF), got.a};
  EXPECT_TRUE(ks_test::PixelNear(got, expected, 8));
  FreeChunkedPicture(&pic);
  EXPECT_EQ(pic.chunks.pieces, nullptr);
}
