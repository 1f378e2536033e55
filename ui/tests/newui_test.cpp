// The skinned layer on the real renderer with the skin builder's one-colour faces: the bitmap
// cache as a table (sharing, plain and chunked entries, the full table, fatal loads in a child),
// the modal frame's order of steps and its screenshot, the buttons by pixels, the arrows' repeat,
// the slider's text and fill, the list and combo boxes, the edit box's Escape, the hot spot's
// glow, and a gallery of every skinned widget against a golden picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/rend_draw.h"
#include "sound/music.h"
#include "sound/tests/music_test_support.h"
#include "tests/support/output_capture.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/skin_builder.h"
#include "ui/newui.h"
#include "ui/newui_buttons.h"
#include "ui/newui_gadgets.h"
#include "ui/tests/ui_fixture.h"
#include "view/screen_mode.h"

using ks_test::SkinRgb;
using ks_test::UiScript;

namespace {

// Extra images beside the skins: squares and a wide one for the cache table, fillers for the full
// table, and a file no reader accepts.
constexpr int FILLERS = 65;
std::string filler(int i) { return "Fill" + std::to_string(i) + ".bgf"; }

// Writes the skins and the extra images into dir. A directory per test, not per process: a forked
// child that ends through exit() runs the process's static destructors.
void WriteSkinDir(const ks_test::TempDir& dir) {
  ASSERT_TRUE(ks_test::WriteSkins(dir.path()));
  const ks_test::SkinFace extra[] = {{"Square128.bgf", 128, 128, 0x8000 | 20 << 10},
                                     {"Wide64x32.bgf", 64, 32, 0x8000 | 20 << 5},
                                     {"Odd48.bgf", 48, 48, 0x8000 | 20}};
  for (const ks_test::SkinFace& f : extra) dir.write(f.file, ks_test::SkinImage(f));
  for (int i = 0; i < FILLERS; i++) {
    const std::string name = filler(i);
    dir.write(name, ks_test::SkinImage({name.c_str(), 32, 32, 0x8421}));
  }
  dir.write("Broken.bgf", std::vector<uint8_t>{0x00, 0x00, 0x7A, 'B', 0});
  ASSERT_TRUE(cf_AddSearchPath(dir.path()));
}

uint32_t Rgb(int x, int y) {
  const ks_test::rgba8 p = ks_test::PixelAt(x, y);
  return static_cast<uint32_t>(p.r << 16 | p.g << 8 | p.b);
}

// Empty when every channel lies within tolerance.
std::string Near(uint32_t actual, uint32_t expected, int tolerance = 4) {
  for (int shift : {16, 8, 0}) {
    const int a = static_cast<int>(actual >> shift & 0xFF), e = static_cast<int>(expected >> shift & 0xFF);
    if (std::abs(a - e) > tolerance) {
      char text[64];
      snprintf(text, sizeof text, "%06X, expected %06X", actual, expected);
      return text;
    }
  }
  return "";
}

uint32_t Half(uint32_t rgb) { return rgb >> 1 & 0x7F7F7F; }

int InUse() {
  int n = 0;
  for (int i = 0; i < NEWUI_BITMAP_CACHE_SIZE; i++) n += newui_GetBitmapCache()[i].refcount > 0;
  return n;
}

class NewuiTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    ui_test::UiTest::SetUp();
    if (HasFatalFailure()) return;
    WriteSkinDir(skins_);
    if (HasFatalFailure()) return;
    saved_fonts_[0] = game_font_table[SMALL_UI_FONT];
    saved_fonts_[1] = game_font_table[BIG_UI_FONT];
    game_font_table[SMALL_UI_FONT] = game_font_table[BIG_UI_FONT] = font_;
    saved_mode_ = FunctionMode;
    newui_InitBitmapCache();
    rend_ClearScreen(0);
  }
  void TearDown() override {
    EXPECT_EQ(InUse(), 0) << "every widget gives its faces back";
    newui_FreeBitmapCache();
    newui_InstallFrameCalls(nullptr);
    KSMusicEnd();
    FunctionMode = saved_mode_;
    game_font_table[SMALL_UI_FONT] = saved_fonts_[0];
    game_font_table[BIG_UI_FONT] = saved_fonts_[1];
    cf_ClearSearchPaths();
    ui_test::UiTest::TearDown();
  }
  // A window with an opaque black background.
  static void MakeWindow(UIWindow& w, int x = 0, int y = 0, int width = 640, int height = 480) {
    w.Create(x, y, width, height);
    w.SetBackgroundItem(new UIPrimativeItem(0x000000, 255));
  }
  // Places a gadget made at (0, 0) as its owner would: off the window, moved, back on.
  static void Place(UIGadget& g, int x, int y) {
    UIWindow* w = g.GetWindow();
    w->RemoveGadget(&g);
    g.Move(x, y, g.W(), g.H());
    w->AddGadget(&g);
  }

  ks_test::TempDir skins_{"ks-newui-skins"};
  int saved_fonts_[2] = {0, 0};
  int32_t saved_mode_ = 0;
};

// ---- Skins and the cache ----

// Every face of the builder loads at its size in a colour no other face has, exactly as written.
TEST_F(NewuiTest, SkinFacesAreDistinctAndExact) {
  std::vector<uint16_t> seen;
  for (const ks_test::SkinFace& f : ks_test::SkinFaces()) {
    for (uint16_t s : seen) EXPECT_NE(s, f.pixel) << f.file;
    seen.push_back(f.pixel);
    const int h = bm_AllocLoadFileBitmap(f.file, 0);
    ASSERT_GT(h, 0) << f.file;
    EXPECT_EQ(bm_GetWidth(h, 0), f.width) << f.file;
    EXPECT_EQ(bm_GetHeight(h, 0), f.height) << f.file;
    EXPECT_EQ(bm_GetPixels(h, 0)[0], f.pixel) << f.file;
    bm_FreeBitmap(h);
  }
  EXPECT_NE(ks_test::FindSkinFace("StdCursor.bgf"), nullptr);
}

// Each file's entry: plain for squares of 32, 64 and 128, chunked otherwise; a name in other
// capitals shares the entry and its count; the last release frees the bitmap and the entry.
TEST_F(NewuiTest, CacheEntriesTable) {
  struct cache_case {
    const char* name;
    const char* other_case;
    int width, height;
    bool chunked;
  };
  const cache_case cases[] = {
      {"winTop32.bgf", "WINTOP32.BGF", 32, 32, false},
      {"winTopLeft64.bgf", "wintopleft64.bgf", 64, 64, false},
      {"Square128.bgf", "square128.BGF", 128, 128, false},
      {"Wide64x32.bgf", "WIDE64X32.bgf", 64, 32, true},
      {"Odd48.bgf", "odd48.bgf", 48, 48, true},
      {"LRGButton.bgf", "lrgbutton.bgf", 128, 24, true},
  };
  for (const cache_case& c : cases) {
    SCOPED_TRACE(c.name);
    UIBitmapItem* a = newui_LoadBitmap(c.name);
    UIBitmapItem* b = newui_LoadBitmap(c.other_case);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->IsChunked(), c.chunked);
    EXPECT_EQ(a->GetWidth(), c.width);
    EXPECT_EQ(a->GetHeight(), c.height);
    EXPECT_EQ(a->GetAlpha(), 255);
    if (c.chunked)
      EXPECT_EQ(a->GetChunkedBitmap(), b->GetChunkedBitmap()) << "one set of pieces";
    else
      EXPECT_EQ(a->GetBitmap(), b->GetBitmap());
    newuiBitmapCacheEntry* entry = nullptr;
    for (int i = 0; i < NEWUI_BITMAP_CACHE_SIZE; i++)
      if (newui_GetBitmapCache()[i].refcount > 0) entry = &newui_GetBitmapCache()[i];
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->refcount, 2);
    EXPECT_STREQ(entry->name, c.name) << "the name as first asked for";
    const int handle = c.chunked ? a->GetChunkedBitmap()->pieces[0] : a->GetBitmap();
    newui_FreeBitmap(a);
    EXPECT_EQ(entry->refcount, 1);
    EXPECT_TRUE(bm_GetPixels(handle, 0) != nullptr) << "still loaded";
    newui_FreeBitmap(b);
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(GameBitmaps[handle].ref_count, 0) << "freed with the last item";
  }
  // The first entry is free again and takes any name; a foreign item is not the cache's.
  UIBitmapItem* again = newui_LoadBitmap("winLeft32.bgf");
  EXPECT_STREQ(newui_GetBitmapCache()[0].name, "winLeft32.bgf");
  auto* foreign = new UIBitmapItem(again->GetBitmap() + 1);
  newui_FreeBitmap(foreign);
  EXPECT_EQ(InUse(), 1);
  delete foreign;
  newui_FreeBitmap(again);
  newui_FreeBitmap(nullptr);
}

// A missing file under a folder part loads as the placeholder bitmap 0 (the bitmap layer's answer
// for a name it counts as found but cannot open): an item still comes back.
TEST_F(NewuiTest, MissingFileIsThePlaceholder) {
  UIBitmapItem* item = newui_LoadBitmap("art/NoSuchSkin.bgf");
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->IsChunked());
  EXPECT_EQ(item->GetBitmap(), 0);
  newui_FreeBitmap(item);
}

// With 64 names held a 65th gives null without a log line; a held name still gives an item.
TEST_F(NewuiTest, FullCacheGivesNullSilently) {
  std::vector<UIBitmapItem*> held;
  for (int i = 0; i < NEWUI_BITMAP_CACHE_SIZE; i++) {
    held.push_back(newui_LoadBitmap(filler(i).c_str()));
    ASSERT_NE(held.back(), nullptr) << i;
  }
  const int saved = Log_threshold;
  Log_threshold = KS_LOG_VERBOSE;
  ks_test::OutputCapture out;
  EXPECT_EQ(newui_LoadBitmap(filler(NEWUI_BITMAP_CACHE_SIZE).c_str()), nullptr);
  const std::string printed = out.text();
  Log_threshold = saved;
  EXPECT_EQ(printed, "");
  UIBitmapItem* same = newui_LoadBitmap(filler(3).c_str());
  ASSERT_NE(same, nullptr);
  newui_FreeBitmap(same);
  // A widget made now has no faces: it is empty and draws nothing.
  UIWindow w;
  MakeWindow(w);
  newuiButton b;
  b.Create(&w, 1, "Empty", 10, 10);
  EXPECT_EQ(b.W(), 0);
  EXPECT_EQ(b.H(), 0);
  w.Render();
  w.Destroy();
  for (UIBitmapItem* item : held) newui_FreeBitmap(item);
}

// A file that cannot be read or found (a negative handle), or cut into pieces, ends the program with status 1 and the message.
TEST_F(NewuiTest, FailedLoadsAreFatal) {
  ks_test::TempDir dir{"ks-newui-fatal"};
  struct fatal_case {
    const char* what;
    const char* name;
    bool fill_table;
  };
  for (const fatal_case c :
       {fatal_case{"a negative handle", "Broken.bgf", false}, fatal_case{"a file not found", "NoSuchSkin.bgf", false},
        fatal_case{"a failed cut", "Wide64x32.bgf", true}}) {
    SCOPED_TRACE(c.what);
    const std::string err = dir.file(std::string(c.what) + ".txt");
    const int status = ks_test::run_forked([&] {
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      if (c.fill_table) {
        // Every slot but one taken: the load gets the last, the pieces get none.
        std::vector<int> taken;
        for (int h; (h = bm_AllocBitmap(1, 1, 0)) >= 0;) taken.push_back(h);
        bm_FreeBitmap(taken.back());
      }
      newui_LoadBitmap(c.name);
      return 0;
    });
    EXPECT_EQ(status, 1);
    EXPECT_NE(ks_test::read_file(err).find(std::string("NewUI: Failed to load bitmap ") + c.name), std::string::npos)
        << ks_test::read_file(err);
  }
}

// The skin set loads its 34 files once ("SmallButton.bgf" twice on one entry) and frees them all.
TEST_F(NewuiTest, SkinSetLoadsOnce) {
  newui_LoadSkinBitmaps();
  EXPECT_EQ(InUse(), 34);
  const UIBitmapItem* first = newui_GetSkinBitmap(0);
  newui_LoadSkinBitmaps();
  EXPECT_EQ(newui_GetSkinBitmap(0), first);
  EXPECT_EQ(newui_GetSkinBitmap(4)->GetBitmap(), newui_GetSkinBitmap(8)->GetBitmap());
  for (int i = 0; i < NEWUI_NUM_SKIN_BITMAPS; i++)
    EXPECT_NE(ks_test::FindSkinFace(newui_GetSkinFileName(i)), nullptr) << newui_GetSkinFileName(i);
  newui_FreeSkinBitmaps();
  EXPECT_EQ(newui_GetSkinBitmap(0), nullptr);
  EXPECT_EQ(InUse(), 0);
}

// ---- The modal frame ----

std::vector<std::string> g_steps;
void step_begin() { g_steps.push_back("sound begin"); }
// The music, a theme whose sections count their frames, is seen through what it did in between.
ks_test::MusicFrameWatch g_music;
void step_end() {
  if (g_music.Ran()) g_steps.push_back("music");
  g_steps.push_back("sound end");
}
void step_shot() { g_steps.push_back("screenshot"); }
void step_callback() { g_steps.push_back("callback"); }

// A gadget that notes its drawing among the steps.
class StepGadget : public ui_test::Probe {
 public:
  void OnDraw() override { g_steps.push_back("draw"); }
};

// In the main-menu mode each frame runs the callback, the sound frame around the music frame,
// then ui_DoFrame (input and drawing), then the screenshot Print Screen asked for; in any other
// mode there is no sound or music. DoUI ends on the gadget's result with the cursor hidden.
TEST_F(NewuiTest, DoUIStepsInOrder) {
  const newui_frame_calls calls{step_begin, step_end, step_shot, nullptr, nullptr};
  newui_InstallFrameCalls(&calls);
  ASSERT_TRUE(ks_test::StartCountingMusic(skins_));
  g_music.Ran();
  SetUICallback(step_callback);
  for (int mode : {5, 1}) {
    SCOPED_TRACE(mode);
    FunctionMode = mode;
    g_steps.clear();
    UIWindow w;
    w.Create(0, 0, 200, 200);
    StepGadget g;
    g.Create(&w, 77, 10, 10, 20, 20, 0);
    ui_AddWindow(&w);
    ui_HideCursor();
    UiScript script;
    script.KeyDown(1, SDLK_PRINTSCREEN).KeyUp(2, SDLK_PRINTSCREEN).Key(3, SDLK_RETURN);
    script.Install();
    const int result = DoUI();
    script.Uninstall();
    EXPECT_EQ(result, 77);
    EXPECT_EQ(GetUIFrameResult(), 77);
    EXPECT_FALSE(ui_IsCursorVisible());
    std::vector<std::string> frame = {"callback"};
    if (mode == 5) frame.insert(frame.end(), {"sound begin", "music", "sound end"});
    frame.push_back("draw");
    std::vector<std::string> expected;
    for (int f = 0; f < 4; f++) {
      expected.insert(expected.end(), frame.begin(), frame.end());
      if (f == 1) expected.push_back("screenshot");
    }
    EXPECT_EQ(g_steps, expected);
    ui_RemoveWindow(&w);
    w.Destroy();
  }
  // Without input: the same sound step, drawing, no result.
  FunctionMode = 5;
  g_steps.clear();
  DoUIFrameWithoutInput();
  EXPECT_EQ(g_steps, (std::vector<std::string>{"callback", "sound begin", "music", "sound end"}));
  EXPECT_EQ(GetUIFrameResult(), UI_RESULT_NONE);
  // The abort flag: no step at all, the result at once.
  g_steps.clear();
  UI_abort_flag = 1;
  ui_ShowCursor();
  EXPECT_EQ(DoUI(), UI_RESULT_ABORTED);
  DoUIFrameWithoutInput();
  EXPECT_EQ(GetUIFrameResult(), UI_RESULT_ABORTED);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_FALSE(ui_IsCursorVisible());
  UI_abort_flag = 0;
  SetUICallback(nullptr);
}

// SetUICallback(1) is the default clear; Print Screen in a frame writes the screen as a PNG.
TEST_F(NewuiTest, DefaultCallbackAndScreenshot) {
  SetUICallback(reinterpret_cast<ui_frame_callback>(1));
  EXPECT_EQ(GetUICallback(), &DefaultUICallback);
  ks_test::TempDir dir{"ks-newui-shot"};
  char saved_base[sizeof Base_directory];
  memcpy(saved_base, Base_directory, sizeof saved_base);
  snprintf(Base_directory, sizeof Base_directory, "%s", dir.path().c_str());
  const newui_frame_calls calls{nullptr, nullptr, TakeScreenshot, nullptr, nullptr};
  newui_InstallFrameCalls(&calls);
  UIWindow w;
  w.Create(100, 100, 50, 50);
  w.SetBackgroundItem(new UIPrimativeItem(0xFF0000, 255));
  ui_AddWindow(&w);
  UiScript script;
  script.Key(1, SDLK_PRINTSCREEN).Abort(3);
  script.Install();
  EXPECT_EQ(DoUI(), UI_RESULT_ABORTED);
  script.Uninstall();
  UI_abort_flag = 0;
  ui_RemoveWindow(&w);
  memcpy(Base_directory, saved_base, sizeof saved_base);
  SetUICallback(nullptr);
  const ks_test::PngImage png = ks_test::decode_png(ks_test::read_file(dir.file("Screenshot001.png")));
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 480);
  const uint8_t* p = &png.pixels[(size_t(120) * 640 + 120) * png.channels];
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  const uint8_t* q = &png.pixels[(size_t(20) * 640 + 20) * png.channels];
  EXPECT_EQ(q[0], 0) << "cleared by the default callback";
}

// ---- Buttons ----

// Each class and flag shows its faces: unlit up, lit down, at the face's size; a disabled
// button draws at half alpha over black.
TEST_F(NewuiTest, ButtonFacesTable) {
  struct face_case {
    const char* what;
    std::function<newuiButton*(UIWindow&)> make;
    const char* unlit;
    const char* lit;
  };
  std::vector<std::unique_ptr<newuiButton>> keep;
  auto button = [&](int flags) {
    return [&keep, flags](UIWindow& w) {
      auto* b = new newuiButton;
      keep.emplace_back(b);
      b->Create(&w, 5, "OK", 100, 100, flags);
      return b;
    };
  };
  const std::vector<face_case> cases = {
      {"small", button(0), "SmallButton.bgf", "SmallButtonLit.bgf"},
      {"framed 0x200", button(UIF_NEWUI_ART), "SmallButtonFramed.bgf", "SmallButtonFramedLit.bgf"},
      {"long 0x400", button(UIF_NEWUI_LONG), "LongButton.bgf", "LongButtonLit.bgf"},
      {"long 0x600", button(UIF_NEWUI_ART | UIF_NEWUI_LONG), "LongButton.bgf", "LongButtonLit.bgf"},
      {"tiny",
       [&](UIWindow& w) {
         auto* b = new newuiTinyButton;
         keep.emplace_back(b);
         b->Create(&w, 5, 100, 100);
         return static_cast<newuiButton*>(b);
       },
       "TinyButton.bgf", "TinyButtonLit.bgf"},
      {"menu option",
       [&](UIWindow& w) {
         auto* b = new newuiMenuOptionButton;
         keep.emplace_back(b);
         b->Create(&w, nullptr, 5, "Go", 100, 100, false);
         return static_cast<newuiButton*>(b);
       },
       "LRGButton.bgf", "LRGButtonLit.bgf"},
      {"check box",
       [&](UIWindow& w) {
         auto* b = new newuiCheckBox;
         keep.emplace_back(b);
         b->Create(&w, 5, "On", 100, 100, false);
         return static_cast<newuiButton*>(b);
       },
       "SmallButton.bgf", "SmallButtonLitRed.bgf"},
      {"long check box",
       [&](UIWindow& w) {
         auto* b = new newuiCheckBox;
         keep.emplace_back(b);
         b->Create(&w, 5, "On", 100, 100, true);
         return static_cast<newuiButton*>(b);
       },
       "LongButtonRed.bgf", "LongButtonLitRed.bgf"},
      {"radio button",
       [&](UIWindow& w) {
         auto* b = new newuiRadioButton;
         keep.emplace_back(b);
         b->Create(&w, nullptr, 5, "A", 100, 100, false);
         return static_cast<newuiButton*>(b);
       },
       "SmallButton.bgf", "SmallButtonLitRed.bgf"},
      {"long radio button",
       [&](UIWindow& w) {
         auto* b = new newuiRadioButton;
         keep.emplace_back(b);
         b->Create(&w, nullptr, 5, "A", 100, 100, true);
         return static_cast<newuiButton*>(b);
       },
       "LongButton.bgf", "LongButtonLitRed.bgf"},
  };
  std::vector<face_case> all = cases;
  const char* arrows[][2] = {{"MinusButton.bgf", "MinusButtonLit.bgf"}, {"PluseButton.bgf", "PluseButtonLit.bgf"},
                             {"UPArrow.bgf", "UPArrowLit.bgf"},         {"DownArrow.bgf", "DownArrowLit.bgf"},
                             {"AltArrowUp.bgf", "AltArrowUpLit.bgf"},   {"AltArrowDown.bgf", "AltArrowDownLit.bgf"}};
  for (int kind = 1; kind <= 6; kind++)
    all.push_back({"arrow",
                   [&keep, kind](UIWindow& w) {
                     auto* b = new newuiArrowButton;
                     keep.emplace_back(b);
                     b->Create(&w, kind, 100, 100);
                     return static_cast<newuiButton*>(b);
                   },
                   arrows[kind - 1][0], arrows[kind - 1][1]});
  for (const face_case& c : all) {
    SCOPED_TRACE(std::string(c.what) + " " + c.unlit);
    UIWindow w;
    MakeWindow(w);
    newuiButton* b = c.make(w);
    const ks_test::SkinFace* unlit = ks_test::FindSkinFace(c.unlit);
    ASSERT_NE(unlit, nullptr);
    EXPECT_EQ(b->W(), unlit->width);
    EXPECT_EQ(b->H(), unlit->height);
    const int px = 100 + b->W() - 2, py = 100 + b->H() - 2;
    w.Render();
    EXPECT_EQ(Near(Rgb(px, py), SkinRgb(c.unlit)), "") << "up";
    b->SetStateItem(UI_BTS_DOWN, b->GetLitFace());
    static_cast<UIButton*>(b)->Disable();
    w.Render();
    EXPECT_EQ(Near(Rgb(px, py), Half(SkinRgb(c.unlit)), 6), "") << "disabled: alpha 128 over black";
    EXPECT_EQ(Near(Rgb(100 + b->W() + 2, py), 0x000000), "") << "nothing past the face";
    w.Destroy();
    // The lit face shows while down.
    UIWindow w2;
    MakeWindow(w2);
    newuiButton* d = c.make(w2);
    ui_AddWindow(&w2);
    UiScript press;
    press.MoveTo(0, 100 + d->W() - 2, 100 + d->H() - 2).ButtonDown(1);
    RunPasses(press, 3);
    w2.Render();
    const bool latches = dynamic_cast<UICheckBox*>(d) || dynamic_cast<UIRadioButton*>(d);
    EXPECT_EQ(Near(Rgb(px, py), SkinRgb(c.lit)), "") << (latches ? "ticked" : "held down");
    UiScript release;
    release.ButtonUp(0);
    RunPasses(release, 2);
    ui_RemoveWindow(&w2);
    w2.Destroy();
  }
}

// The focus turns the title's colour to 0xC0C000 and flashes it; losing it puts it to black. The
// title sits centred on the face.
TEST_F(NewuiTest, ButtonFocusFlashesTheTitle) {
  UIWindow w;
  MakeWindow(w);
  newuiButton a, b;
  a.Create(&w, 1, "AA", 100, 100);
  b.Create(&w, 2, "BB", 200, 100);
  w.SetFocus(&a);
  EXPECT_EQ(a.GetState(), UI_BTS_HILITE);
  EXPECT_EQ(a.GetTitleItem()->GetColor(), NEWUI_FOCUS_TITLE_COLOR);
  EXPECT_TRUE(a.GetTitleItem()->GetFlags() & UISnazzyTextItem::FLASH);
  EXPECT_FLOAT_EQ(a.GetTitleItem()->GetPhase(), 1.0f);
  w.SetFocus(&b);
  EXPECT_EQ(a.GetState(), UI_BTS_UP);
  EXPECT_EQ(a.GetTitleItem()->GetColor(), 0x000000u);
  EXPECT_FALSE(a.GetTitleItem()->GetFlags() & UISnazzyTextItem::FLASH);
  w.Render();
  // The title "AA" (two 8-pixel block glyphs) is black in the face's middle.
  const int cx = 100 + a.W() / 2, cy = 100 + a.H() / 2;
  EXPECT_EQ(Near(Rgb(cx - 4, cy), 0x000000), "");
  EXPECT_EQ(Near(Rgb(cx - 12, cy), SkinRgb("SmallButton.bgf")), "") << "beside the title";
  w.Destroy();
}

// Radio buttons made in sequence carry the group start on the first and the end on the last only;
// Space selects one and clears the others.
TEST_F(NewuiTest, RadioGroupFlags) {
  UIWindow w;
  MakeWindow(w);
  newuiRadioButton r[3];
  for (int i = 0; i < 3; i++) r[i].Create(&w, i == 0 ? nullptr : &r[i - 1], 10 + i, "R", 10, 10 + 40 * i, false);
  EXPECT_EQ(r[0].GetFlags() & (UIF_GROUP_START | UIF_GROUP_END), UIF_GROUP_START);
  EXPECT_EQ(r[1].GetFlags() & (UIF_GROUP_START | UIF_GROUP_END), 0);
  EXPECT_EQ(r[2].GetFlags() & (UIF_GROUP_START | UIF_GROUP_END), UIF_GROUP_END);
  r[1].OnKeyDown(0x39);
  EXPECT_TRUE(r[1].IsSelected());
  r[2].OnKeyDown(0x1C);
  EXPECT_TRUE(r[2].IsSelected());
  EXPECT_FALSE(r[1].IsSelected());
  w.Destroy();
}

// A page option activates on the press; a plain one on the release over it.
TEST_F(NewuiTest, MenuOptionsActivate) {
  for (bool sheet : {true, false}) {
    SCOPED_TRACE(sheet ? "with a sheet" : "without");
    UIWindow w;
    MakeWindow(w);
    newuiMenuOptionButton first, second;
    first.Create(&w, nullptr, 31, "One", 100, 100, sheet);
    second.Create(&w, &first, 32, "Two", 100, 200, sheet);
    EXPECT_EQ(first.GetNextOption(), &second);
    ui_AddWindow(&w);
    UiScript script;
    script.MoveTo(0, 110, 105).ButtonDown(1).ButtonUp(3);
    RunPasses(script, 5);
    ASSERT_EQ(script.Results().size(), 1u);
    EXPECT_EQ(script.Results()[0].result, 31);
    EXPECT_EQ(script.Results()[0].pass, sheet ? 1 : 3);
    ui_RemoveWindow(&w);
    w.Destroy();
  }
}

// Held on an arrow, the slider steps at the press, once the hold reaches 0.5 s (ten 50-ms frames),
// then every 0.05 s (a frame, or two where the float sum falls short); a new press starts over.
TEST_F(NewuiTest, ArrowRepeat) {
  UIWindow w;
  MakeWindow(w);
  newuiSlider s;
  s.Create(&w, 40, nullptr, 100, 100, 1000);
  s.SetPos(0);
  ui_AddWindow(&w);
  const int ax = s.PlusArrow().X() + 4, ay = s.PlusArrow().Y() + 4;
  UiScript script;
  script.MoveTo(0, ax, ay).ButtonDown(2).ButtonUp(40).ButtonDown(45).ButtonUp(46);
  RunPasses(script, 50);
  std::vector<int> passes;
  for (const auto& r : script.Results()) {
    EXPECT_EQ(r.result, 40);
    passes.push_back(r.pass);
  }
  ASSERT_GE(passes.size(), 5u);
  EXPECT_EQ(passes[0], 2) << "at the press";
  EXPECT_GE(passes[1], 12) << "not before 0.5 s";
  EXPECT_LE(passes[1], 13);
  for (size_t i = 2; i < passes.size() && passes[i] < 45; i++) {
    EXPECT_GE(passes[i] - passes[i - 1], 1);
    EXPECT_LE(passes[i] - passes[i - 1], 2);
  }
  EXPECT_EQ(passes.back(), 45) << "a new press steps at once";
  EXPECT_EQ(s.GetPos(), static_cast<int>(passes.size()));
  ui_RemoveWindow(&w);
  w.Destroy();
}

// ---- Slider ----

TEST_F(NewuiTest, SliderValueTextTable) {
  struct text_case {
    int type;
    int32_t imin, imax;
    float fmin, fmax;
    int range, pos;
    const char* text;
  };
  const text_case cases[] = {
      {NEWUI_UNIT_PERCENT, 0, 0, 0, 0, 10, 5, "50%"},
      {NEWUI_UNIT_INTEGER, 0, 20, 0, 0, 10, 5, "10"},
      {NEWUI_UNIT_REAL, 0, 0, 0.5f, 1.5f, 10, 5, "1.00"},
      {NEWUI_UNIT_INTEGER, -10, 10, 0, 0, 3, 1, "-3"},  // -10 + floor(20 / 3 + 0.5)
      {NEWUI_UNIT_PERCENT, 0, 0, 0, 0, 3, 2, "67%"},
      {NEWUI_UNIT_INTEGER, -2000000000, 2000000000, 0, 0, 10, 0, "-200000"},  // cut at 7 characters
      {NEWUI_UNIT_REAL, 0, 0, 0, 1e6f, 1, 1, "1000000"},
      {NEWUI_UNIT_NONE, 0, 0, 0, 0, 10, 5, ""},
      {7, 0, 0, 0, 0, 10, 5, ""},
      {NEWUI_UNIT_PERCENT, 0, 0, 0, 0, 0, 0, "0%"},  // range 0: fraction 0
      {NEWUI_UNIT_INTEGER, 5, 9, 0, 0, -4, 0, "5"},
  };
  UIWindow w;
  MakeWindow(w);
  for (const text_case& c : cases) {
    newuiSlider s;
    s.Create(&w, 1, nullptr, 0, 0, c.range);
    s.SetPos(c.pos);
    newui_slider_unit unit{};
    unit.type = c.type;
    if (c.type == NEWUI_UNIT_REAL) {
      unit.min.f = c.fmin;
      unit.max.f = c.fmax;
    } else {
      unit.min.i = c.imin;
      unit.max.i = c.imax;
    }
    s.SetUnit(&unit);
    EXPECT_EQ(s.ValueText(), c.text) << "type " << c.type << " range " << c.range << " pos " << c.pos;
    EXPECT_LE(s.ValueText().size(), 7u);
    s.Destroy();
  }
  w.Destroy();
}

// The fill: columns 20 .. 20 + (bar width - 42) x f, green rising along them, over the bar's
// rows 3 .. height - 5; range 0 fills nothing. Positions clamp at 0 and the range; Left at 0
// still reports the slider.
TEST_F(NewuiTest, SliderFillAndSteps) {
  const uint32_t bar = SkinRgb("Bar.bgf");
  struct fill_case {
    int range, pos, columns;
  };
  for (const fill_case c : {fill_case{10, 5, 75}, fill_case{10, 10, 150}, fill_case{0, 0, 0}, fill_case{4, 1, 37}}) {
    SCOPED_TRACE(c.range * 100 + c.pos);
    UIWindow w;
    MakeWindow(w);
    newuiSlider s;
    s.Create(&w, 9, nullptr, 100, 100, c.range);
    s.SetPos(c.pos);
    EXPECT_EQ(s.W(), 192);
    EXPECT_EQ(s.H(), 32);
    w.Render();
    // Below the arrows. The renderer puts a line on integer coordinates on either pixel beside
    // them, so columns are probed a pixel or two inside, with a green tolerance of two columns.
    const int y = 100 + 20;
    if (c.columns > 0) {
      const int mid = c.columns / 2;
      const int g = static_cast<int>(static_cast<float>(mid) * s.Fraction() * 255.0f / c.columns);
      EXPECT_EQ(Near(Rgb(100 + 20 + mid, y), static_cast<uint32_t>(g << 8), 4), "") << "the middle column";
      EXPECT_EQ(Near(Rgb(100 + 20 + 1, y), 0x000000, 4), "") << "the first columns, green near 0";
      EXPECT_EQ(Near(Rgb(100 + 20 + mid, 100 + 1), bar), "") << "above the fill";
      EXPECT_EQ(Near(Rgb(100 + 20 + mid, 100 + 30), bar), "") << "below the fill";
    }
    EXPECT_EQ(Near(Rgb(100 + 20 + c.columns + 1, y), bar), "") << "past the fill";
    EXPECT_EQ(Near(Rgb(100 + 20 + c.columns, y), bar), "") << "past the fill";
    w.Destroy();
  }
  UIWindow w;
  MakeWindow(w);
  newuiSlider s;
  s.Create(&w, 9, "Volume", 100, 100, 10);
  const int title_h = s.H() - 32 - 2;
  EXPECT_GT(title_h, 0) << "the title's height and a gap of 2 on top";
  EXPECT_EQ(s.MinusArrow().X(), 102);
  EXPECT_EQ(s.MinusArrow().Y(), 100 + title_h + 5);
  EXPECT_EQ(s.PlusArrow().X(), 102 + 192 - 24);
  EXPECT_EQ(s.SetPos(-3), 0);
  EXPECT_EQ(s.SetPos(30), 10);
  EXPECT_EQ(s.AddPos(-20), 0);
  ui_AddWindow(&w);
  w.SetFocus(&s);
  UiScript script;
  script.Key(1, SDLK_LEFT).Key(3, SDLK_RIGHT);
  RunPasses(script, 5);
  ASSERT_EQ(script.Results().size(), 2u);
  EXPECT_EQ(script.Results()[0].result, 9) << "Left at 0 still activates";
  EXPECT_EQ(s.GetPos(), 1);
  ui_RemoveWindow(&w);
  w.Destroy();
}

// The focused slider frames its bar in the focus colour (the keys move only that slider); the
// frame goes with the focus, and the whole bar lies inside the slider's own rectangle.
TEST_F(NewuiTest, AFocusedSliderFramesItsBar) {
  const uint32_t bar = SkinRgb("Bar.bgf");
  for (const char* title : {static_cast<const char*>(nullptr), "Volume"}) {
    SCOPED_TRACE(title ? title : "no title");
    UIWindow w;
    MakeWindow(w);
    newuiSlider s, other;
    s.Create(&w, 9, title, 100, 100, 10);
    other.Create(&w, 10, nullptr, 100, 300, 10);
    s.SetPos(5);
    const int bar_top = 100 + s.H() - 32;
    // Points on the frame's lines: the bar's top and bottom rows and its left column, off the fill
    // and off the arrows (which lie over the bar's ends).
    // The renderer puts a line on either pixel beside its coordinate: one of three across it counts.
    struct probe {
      int x, y, dx, dy;
    };
    const probe probes[] = {{250, bar_top, 0, 1}, {250, bar_top + 31, 0, 1}, {100, bar_top + 16, 1, 0}};
    auto framed = [](const probe& p) {
      for (int k = -1; k <= 1; k++)
        if (Near(Rgb(p.x + k * p.dx, p.y + k * p.dy), NEWUI_FOCUS_TITLE_COLOR, 8).empty()) return true;
      return false;
    };
    ui_AddWindow(&w);
    w.SetFocus(&other);
    w.Render();
    for (const probe& p : probes) EXPECT_FALSE(framed(p)) << "unfocused at " << p.x << "," << p.y;
    EXPECT_TRUE(framed({250, 300, 0, 1})) << "the focused other slider";
    w.SetFocus(&s);
    w.Render();
    for (const probe& p : probes) EXPECT_TRUE(framed(p)) << "focused at " << p.x << "," << p.y;
    EXPECT_FALSE(framed({250, 300, 0, 1})) << "the other slider lost its frame";
    EXPECT_EQ(Near(Rgb(250, bar_top + 8), bar), "") << "inside the frame the bar shows";
    ui_RemoveWindow(&w);
    w.Destroy();
  }
}

// ---- List box ----

// 100 x 70 becomes 128 x 96 drawn as 4 x 3 frame tiles; the arrows sit inside the right margin.
TEST_F(NewuiTest, ListBoxFrameAndRounding) {
  UIWindow w;
  MakeWindow(w);
  newuiListBox lb;
  lb.Create(&w, 3, 50, 50, 100, 70, 0);
  EXPECT_EQ(lb.X(), 0);
  EXPECT_EQ(lb.Y(), 0);
  EXPECT_EQ(lb.W(), 128);
  EXPECT_EQ(lb.H(), 96);
  Place(lb, 100, 100);
  EXPECT_EQ(lb.UpArrow().X(), 100 + 128 - 12 - 8);
  EXPECT_EQ(lb.UpArrow().Y(), 100 + 12 - 1);
  EXPECT_EQ(lb.DownArrow().Y(), 100 + 96 - 12 - 19);
  w.Render();
  struct tile {
    int x, y;
    const char* face;
  };
  for (const tile t :
       {tile{2, 2, "lbTopLeft32.bgf"}, tile{40, 2, "lbTop32.bgf"}, tile{72, 2, "lbTop32.bgf"},
        tile{125, 2, "lbTopRight32.bgf"}, tile{2, 40, "lbLeft32.bgf"}, tile{125, 40, "lbRight32.bgf"},
        tile{2, 93, "lbBottomLeft32.bgf"}, tile{40, 93, "lbBottom32.bgf"}, tile{125, 93, "lbBottomRight32.bgf"}})
    EXPECT_EQ(Near(Rgb(100 + t.x, 100 + t.y), SkinRgb(t.face)), "") << t.face << " at " << t.x << "," << t.y;
  EXPECT_EQ(Near(Rgb(100 + 50, 100 + 50), 0x000000), "") << "the inside is not filled";
  w.Destroy();
}

// Rows sort ignoring case without 0x4000 and in byte order with it; matching is the opposite
// pairing; indexes are insertion indexes; removal keeps the selection's place.
TEST_F(NewuiTest, ListBoxRows) {
  struct order_case {
    int flags;
    std::vector<std::string> display;
    bool caps_match;
  };
  const order_case cases[] = {
      {0, {"apple", "Banana", "cherry"}, false},
      {NEWUI_LIST_BYTE_ORDER, {"Banana", "apple", "cherry"}, true},
      {NEWUI_LIST_UNSORTED, {"cherry", "apple", "Banana"}, false},
  };
  UIWindow w;
  MakeWindow(w);
  for (const order_case& c : cases) {
    SCOPED_TRACE(c.flags);
    newuiListBox lb;
    lb.Create(&w, 3, 0, 0, 200, 200, c.flags);
    EXPECT_EQ(lb.GetCurrentIndex(), 0) << "empty";
    char text[16] = "unchanged";
    EXPECT_FALSE(lb.GetCurrentItem(text, sizeof text));
    for (const char* t : {"cherry", "apple", "Banana"}) lb.AddItem(t);
    EXPECT_EQ(lb.GetCurrentIndex(), -1) << "nothing selected";
    EXPECT_FALSE(lb.GetCurrentItem(text, sizeof text));
    EXPECT_STREQ(text, "unchanged");
    for (int d = 0; d < 3; d++) {
      lb.SetCurrentIndex(d);  // insertion index d
      ASSERT_TRUE(lb.GetCurrentItem(text, sizeof text));
      const char* inserted[] = {"cherry", "apple", "Banana"};
      EXPECT_STREQ(text, inserted[d]);
      EXPECT_EQ(lb.GetSelectedPosition(),
                std::find(c.display.begin(), c.display.end(), inserted[d]) - c.display.begin());
    }
    EXPECT_FALSE(lb.GetItem(0, text, 0)) << "size 0 writes nothing";
    EXPECT_FALSE(lb.GetItem(3, text, sizeof text));
    ASSERT_TRUE(lb.GetItem(1, text, 4));
    EXPECT_STREQ(text, "app");
    EXPECT_EQ(lb.SetCurrentItem("APPLE"), c.caps_match);
    EXPECT_TRUE(lb.SetCurrentItem("apple"));
    // Removing the row at display 0 while it is selected keeps the selection at 0 (the next row).
    lb.SetCurrentIndex(lb.GetNumItems() > 0 ? 0 : 0);
    const int first_insert = [&] {
      for (int i = 0; i < 3; i++)
        if (lb.GetItem(i, text, sizeof text) && c.display[0] == text) return i;
      return -1;
    }();
    lb.SetCurrentIndex(first_insert);
    lb.RemoveItem(c.display[0].c_str());
    EXPECT_EQ(lb.GetNumItems(), 2);
    EXPECT_EQ(lb.GetSelectedPosition(), 0);
    ASSERT_TRUE(lb.GetCurrentItem(text, sizeof text));
    EXPECT_EQ(c.display[1], text);
    lb.RemoveAll();
    EXPECT_EQ(lb.GetCurrentIndex(), 0);
    lb.Destroy();
  }
  w.Destroy();
}

int g_list_changes = 0;
void list_changed(int) { g_list_changes++; }

// Rows are drawn from the margin, the first selected at the first draw with its bar; a second
// press within 0.6 s and 3 pixels activates; farther or later it does not.
TEST_F(NewuiTest, ListBoxDrawAndDoubleClick) {
  struct click_case {
    const char* what;
    int gap_passes, dx;
    bool activates;
  };
  for (const click_case c : {click_case{"0.5 s, same place", 10, 0, true}, click_case{"0.7 s", 14, 0, false},
                             click_case{"3 pixels", 4, 3, true}, click_case{"4 pixels", 4, 4, false}}) {
    SCOPED_TRACE(c.what);
    UIWindow w;
    MakeWindow(w);
    newuiListBox lb;
    lb.Create(&w, 12, 0, 0, 200, 128, 0);
    Place(lb, 100, 100);
    for (int i = 0; i < 20; i++) lb.AddItem(("row " + std::to_string(100 + i)).c_str());
    g_list_changes = 0;
    lb.SetSelectChangeCallback(list_changed);
    ui_AddWindow(&w);
    ui_SetFont(font_);
    const int rh = ui_GetTextHeight("row");
    const int row_y = 100 + 12 + rh * 2 + rh / 2;  // the third row
    UiScript script;
    script.MoveTo(0, 100 + 20, row_y).ButtonDown(1).ButtonUp(2);
    script.MoveTo(2 + c.gap_passes - 1, 100 + 20 + c.dx, row_y).ButtonDown(2 + c.gap_passes).ButtonUp(3 + c.gap_passes);
    RunPasses(script, 6 + c.gap_passes);
    EXPECT_EQ(lb.GetSelectedPosition(), 2);
    EXPECT_EQ(script.Results().size(), c.activates ? 1u : 0u);
    EXPECT_GE(g_list_changes, 1);
    // The rows that fit inside the margins.
    EXPECT_EQ(lb.GetVisibleRows(), (128 - 24) / rh);
    w.Render();
    EXPECT_EQ(Near(Rgb(100 + 12 + 80, row_y), 0x004000, 2), "") << "the selected row's bar with the focus";
    EXPECT_EQ(Near(Rgb(100 + lb.W() - 12 - 16 + 2, row_y), SkinRgb("lbRight32.bgf")), "")
        << "the bar stops before the arrow column";
    ui_RemoveWindow(&w);
    w.Destroy();
  }
}

// Keys and the arrows move the selection and the view.
TEST_F(NewuiTest, ListBoxKeysAndScroll) {
  UIWindow w;
  MakeWindow(w);
  newuiListBox lb;
  lb.Create(&w, 12, 0, 0, 200, 128, NEWUI_LIST_UNSORTED);
  for (int i = 0; i < 25; i++) lb.AddItem(("r" + std::to_string(i)).c_str());
  w.Render();  // selects the first row, measures the view
  const int v = lb.GetVisibleRows();
  ui_SetFont(font_);
  ASSERT_EQ(v, (128 - 24) / ui_GetTextHeight("r"));
  struct key_case {
    int key, selected, top;
  };
  const key_case keys[] = {{0xD0, 1, 0}, {0xD1, v - 1, 0}, {0xD1, 2 * v - 1, v}, {0xC8, 2 * v - 2, v},
                           {0xC9, v, v}, {0xC9, 0, 0},     {0xC8, 0, 0},         {0x39, 0, 0}};
  for (const key_case& k : keys) {
    lb.OnKeyDown(k.key);
    w.Render();
    EXPECT_EQ(lb.GetSelectedPosition(), k.selected) << std::hex << k.key;
    EXPECT_EQ(lb.GetTopIndex(), k.top) << std::hex << k.key;
  }
  lb.ScrollBy(100);
  EXPECT_EQ(lb.GetTopIndex(), 25 - v);
  lb.OnChildActivated(&lb.UpArrow());
  EXPECT_EQ(lb.GetTopIndex(), 24 - v);
  lb.ScrollBy(-100);
  EXPECT_EQ(lb.GetTopIndex(), 0);
  w.Destroy();
}

// ---- Combo box, edit box, hot spot ----

TEST_F(NewuiTest, ComboBoxArrowsAndItems) {
  UIWindow w;
  MakeWindow(w);
  newuiComboBox cb;
  cb.Create(&w, 8);
  EXPECT_EQ(cb.W(), 160);
  EXPECT_EQ(cb.H(), 24);
  Place(cb, 100, 100);
  EXPECT_EQ(cb.LeftArrow().X(), 104);
  EXPECT_EQ(cb.RightArrow().X(), 100 + 160 - 16 - 8);
  cb.AddItem("Medium");
  w.Render();
  EXPECT_FALSE(cb.LeftArrow().IsVisible());
  EXPECT_FALSE(cb.RightArrow().IsVisible()) << "one item: no arrows";
  cb.AddItem("Easy");
  cb.AddItem("Hard");
  // Shown sorted: Easy, Hard, Medium.
  EXPECT_TRUE(cb.SetCurrentItem("Hard"));
  EXPECT_FALSE(cb.SetCurrentItem("hard")) << "exact without 0x4000";
  w.Render();
  EXPECT_TRUE(cb.LeftArrow().IsVisible());
  EXPECT_TRUE(cb.RightArrow().IsVisible()) << "the middle of three";
  char text[64];
  ASSERT_TRUE(cb.GetCurrentItem(text));
  EXPECT_STREQ(text, "Hard");
  EXPECT_EQ(cb.GetCurrentIndex(), 2);
  cb.OnKeyDown(0xC8);
  ASSERT_TRUE(cb.GetCurrentItem(text));
  EXPECT_STREQ(text, "Easy");
  cb.OnKeyDown(0xC8);
  EXPECT_EQ(cb.GetCurrentIndex(), 1) << "stays at the first";
  cb.OnChildActivated(&cb.RightArrow());
  cb.OnChildActivated(&cb.RightArrow());
  cb.OnChildActivated(&cb.RightArrow());
  ASSERT_TRUE(cb.GetCurrentItem(text));
  EXPECT_STREQ(text, "Medium");
  w.Render();
  EXPECT_FALSE(cb.RightArrow().IsVisible()) << "at the last";
  EXPECT_EQ(Near(Rgb(100 + cb.W() - 12, 100 + 6), SkinRgb("ComboBox.bgf")), "") << "hidden arrow draws nothing";
  EXPECT_EQ(Near(Rgb(100 + 4 + 2, 100 + 3 + 2), SkinRgb("AltArrowUp.bgf")), "");
  cb.SetCurrentIndex(1);  // "Easy", shown first
  cb.RemoveItem("Easy");
  ASSERT_TRUE(cb.GetCurrentItem(text));
  EXPECT_STREQ(text, "Hard") << "the new first item";
  EXPECT_FALSE(cb.GetItem(0, text, 0));
  cb.RemoveAll();
  EXPECT_FALSE(cb.GetCurrentItem(text));
  w.Destroy();
}

// Escape in an escape-cancelling box stores the one byte 0x01 and reports the box; a plain box
// only stops editing.
TEST_F(NewuiTest, EditBoxEscape) {
  for (bool cancels : {true, false}) {
    SCOPED_TRACE(cancels);
    UIWindow w;
    MakeWindow(w);
    newuiEditBox e;
    e.Create(&w, 66, "ignored", 100, 100, 0, 0);
    EXPECT_EQ(e.W(), 192);
    EXPECT_EQ(e.H(), std::max(12, grfont_GetHeight(newui_SmallFont()) + 3)) << "a line of the small font, framed";
    if (cancels) e.SetEscapeCancels();
    e.SetText("name");
    ui_AddWindow(&w);
    UiScript script;
    script.Type(1, "ab").Key(3, SDLK_ESCAPE);
    RunPasses(script, 6);
    if (cancels) {
      ASSERT_EQ(script.Results().size(), 1u);
      EXPECT_EQ(script.Results()[0].result, 66);
      EXPECT_STREQ(e.GetBuffer(), "\x01");
    } else {
      EXPECT_TRUE(script.Results().empty());
      EXPECT_STREQ(e.GetBuffer(), "nameab");
    }
    EXPECT_FALSE(e.IsActive());
    w.Render();
    // The renderer draws a line on x = 0 on the pixel left of it.
    EXPECT_TRUE(Near(Rgb(100, 100 + 6), 0x808080).empty() || Near(Rgb(99, 100 + 6), 0x808080).empty())
        << "the grey frame";
    ui_RemoveWindow(&w);
    w.Destroy();
  }
}

// The glow runs 0, 6 ... 90, 94, 88 ... 4, 0 and round again while focused, in the colours
// (160 + level, 160 + level, level); it stops when the focus goes, and the title rests dimmer.
TEST_F(NewuiTest, HotspotGlow) {
  UIWindow w;
  MakeWindow(w);
  newuiHotspot h, other;
  h.Create(&w, 50, "Level one", 100, 100, 200, 20, 0);
  other.Create(&w, 51, "Level two", 100, 140, 200, 20, 0);
  w.SetFocus(&h);
  std::vector<int> levels;
  for (int i = 0; i < 36; i++) {
    levels.push_back(h.GetGlowLevel());
    w.Render();
    if (i == 16) {
      EXPECT_EQ(Near(Rgb(100 + 3, 100 + 4), ui_PackColor(254, 254, 94)), "") << "at 94";
    }
  }
  std::vector<int> expected;
  for (int l = 0; l <= 90; l += 6) expected.push_back(l);
  for (int l = 94; l >= 4; l -= 6) expected.push_back(l);
  for (int l = 0; l <= 18; l += 6) expected.push_back(l);
  EXPECT_EQ(levels, expected);
  EXPECT_EQ(Near(Rgb(100 + 3, 140 + 4), ui_PackColor(0, 255 * HOTSPOT_RESTING_ALPHA / 255, 0), 6), "")
      << "unfocused: green at the resting alpha over black";
  w.SetFocus(&other);
  EXPECT_EQ(h.GetGlowStep(), 0);
  w.Destroy();
}

// Two clicks within 0.6 s choose the hot spot once; 0.7 s apart they do not.
TEST_F(NewuiTest, HotspotDoubleClick) {
  for (int gap : {10, 14}) {
    UIWindow w;
    MakeWindow(w);
    newuiHotspot h;
    h.Create(&w, 50, "Level one", 100, 100, 200, 20, 0);
    ui_AddWindow(&w);
    UiScript script;
    script.MoveTo(0, 110, 105).ButtonDown(1).ButtonUp(2).ButtonDown(2 + gap).ButtonUp(3 + gap);
    RunPasses(script, 5 + gap);
    EXPECT_EQ(script.Results().size(), gap == 10 ? 1u : 0u) << gap;
    ui_RemoveWindow(&w);
    w.Destroy();
  }
}

// ---- Gallery ----

// Every skinned widget in its states on one screen, against a golden picture.
TEST_F(NewuiTest, Gallery) {
  UIWindow w;
  MakeWindow(w);
  newuiButton small, framed, longb, disabled;
  small.Create(&w, 1, "Small", 10, 10);
  framed.Create(&w, 2, "Framed", 90, 10, UIF_NEWUI_ART);
  longb.Create(&w, 3, "Long", 170, 10, UIF_NEWUI_LONG);
  disabled.Create(&w, 4, "Off", 310, 10);
  disabled.Disable();
  newuiTinyButton tiny;
  tiny.Create(&w, 5, 390, 10);
  newuiMenuOptionButton option;
  option.Create(&w, nullptr, 6, "Option", 440, 10, false);
  newuiCheckBox check, long_check;
  check.Create(&w, 7, "Check", 10, 60);
  check.SetCheck(true);
  long_check.Create(&w, 8, "Long check", 90, 60, true);
  newuiRadioButton r1, r2;
  r1.Create(&w, nullptr, 9, "One", 230, 60);
  r2.Create(&w, &r1, 10, "Two", 310, 60, true);
  r2.Select();
  newuiSlider slider;
  slider.Create(&w, 11, "Slider", 10, 110, 10);
  slider.SetPos(6);
  newui_slider_unit unit{};
  unit.type = NEWUI_UNIT_PERCENT;
  slider.SetUnit(&unit);
  newuiListBox list;
  list.Create(&w, 12, 0, 0, 192, 128, 0);
  for (const char* t :
       {"Delta", "alpha", "Charlie", "bravo", "Echo", "foxtrot", "Golf", "hotel", "India", "juliet", "Kilo", "lima"})
    list.AddItem(t);
  list.SetCurrentIndex(3);
  Place(list, 10, 170);
  newuiComboBox combo;
  combo.Create(&w, 13);
  for (const char* t : {"Easy", "Medium", "Hard"}) combo.AddItem(t);
  combo.SetCurrentItem("Hard");
  Place(combo, 230, 170);
  newuiEditBox edit;
  edit.Create(&w, 14, nullptr, 230, 220, 0, 0);
  edit.SetText("Pilot");
  newuiHotspot spot, glowing;
  spot.Create(&w, 15, "A hot spot whose title wraps onto a second line", 230, 250, 150, 40, 0);
  glowing.Create(&w, 16, "Glowing", 230, 300, 150, 20, 0);
  w.SetFocus(&glowing);
  for (int i = 0; i < 5; i++) w.Render();
  ui_AddWindow(&w);
  UiScript script;
  script.Capture(2, "gallery");
  RunPasses(script, 3);
  const screen_image* shot = script.Captured("gallery");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(ks_test::ProbePixel(*shot, 10 + 60, 10 + 28, SkinRgb("SmallButton.bgf")), "");
  EXPECT_EQ(ks_test::CompareGolden(*shot, KS_SOURCE_DIR "/ui/tests/golden/newui.png"), "");
  ui_RemoveWindow(&w);
  w.Destroy();
}

}  // namespace
