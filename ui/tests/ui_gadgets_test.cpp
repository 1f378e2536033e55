// The simple gadgets on the real renderer: the slider's steps as a table (mouse and keys), the
// statics, texts and groups by pixels, the hot spot's release rule, the progress bar's fill, and
// a gallery of every gadget of the toolkit in its states against a golden picture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_combo.h"
#include "ui/ui_edit.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_listbox.h"

using ks_test::ProbePixel;
using ks_test::UiScript;

namespace {

class UiGadgetsTest : public ui_test::UiTest {};

// An opaque bitmap of w x h in one 1-5-5-5 colour; freed with the object.
struct test_bitmap {
  int handle;
  test_bitmap(int w, int h, uint16_t color) : handle(bm_AllocBitmap(w, h, 0)) {
    uint16_t* pixels = bm_GetPixels(handle, 0);
    for (int i = 0; i < w * h; i++) pixels[i] = color;
  }
  ~test_bitmap() { bm_FreeBitmap(handle); }
};

int g_slider_calls = 0, g_slider_last = -1;
void slider_changed(int position) {
  g_slider_calls++;
  g_slider_last = position;
}

// A window with an opaque black background at (100, 100).
void MakeWindow(UIWindow& w, int width = 400, int height = 200) {
  w.Create(100, 100, width, height);
  w.SetBackgroundItem(new UIPrimativeItem(0x000000, 255));
}

// A gadget of any kind that can be disabled from outside.
template <class Gadget>
struct Disableable : Gadget {
  void Disable() { this->disabled_ = true; }
};

}  // namespace

// Steps of the slider by the mouse: the bar's and knob's widths make the pixels per step; a click
// at dx picks trunc(dx / step) within the range, and only a change calls back and reports.
TEST_F(UiGadgetsTest, SliderStepsTable) {
  struct slider_case {
    const char* what;
    int bar_w, knob_w, range, start, dx;
    float step;
    int expected;
  };
  const std::vector<slider_case> cases = {
      {"the end of the bar is the last position", 100, 16, 10, 0, 100, 8.4f, 9},
      {"the middle", 100, 16, 10, 0, 50, 8.4f, 5},
      {"left of the bar is 0", 100, 16, 10, 4, -30, 8.4f, 0},
      {"the same position: no call", 100, 16, 10, 5, 45, 8.4f, 5},
      {"a bar as wide as its knob has no track", 16, 16, 10, 3, 10, 0.0f, 0},
      {"a bar narrower than its knob", 10, 16, 10, 3, 8, -0.6f, 0},
      {"range 0 has the one position 0", 100, 16, 0, 0, 60, 84.0f, 0},
  };
  const test_bitmap knob16(16, 16, 0xFFFF);
  for (const slider_case& c : cases) {
    const test_bitmap bar(c.bar_w, 4, 0x83E0);
    UIWindow w;
    MakeWindow(w);
    UISlider slider;
    slider.Create(&w, 21, 20, 20, 300, 300, 0);
    UIBitmapItem bar_item(bar.handle), knob_item(knob16.handle);
    slider.SetBarItem(&bar_item);
    slider.SetKnobItem(&knob_item);
    slider.OnLayout();
    slider.SetRange(c.range);
    slider.SetPos(c.start);
    slider.SetSelectChangeCallback(slider_changed);
    g_slider_calls = 0;
    EXPECT_EQ(slider.W(), c.bar_w) << c.what;
    EXPECT_EQ(slider.H(), 16) << c.what;
    EXPECT_FLOAT_EQ(slider.GetPixelsPerStep(), c.step) << c.what;
    ui_AddWindow(&w);
    UiScript script;
    script.MoveTo(0, 100 + 20 + c.dx, 100 + 20 + 8).ButtonDown(1).ButtonUp(3);
    RunPasses(script, 5);
    EXPECT_EQ(slider.GetPos(), c.expected) << c.what;
    const bool changed = c.expected != c.start;
    EXPECT_EQ(g_slider_calls, changed ? 1 : 0) << c.what;
    if (changed) {
      EXPECT_EQ(g_slider_last, c.expected) << c.what;
      ASSERT_EQ(script.Results().size(), 1u) << c.what;
      EXPECT_EQ(script.Results()[0].result, 21) << c.what;
    } else {
      EXPECT_TRUE(script.Results().empty()) << c.what;
    }
    EXPECT_EQ(w.GetLockedGadget(), nullptr) << c.what << ": the release clears the lock";
    ui_RemoveWindow(&w);
  }

  // SetPos clamps silently; a slider of primitives keeps its created size of 5 x 5.
  UIWindow w;
  MakeWindow(w);
  UISlider plain;
  plain.Create(&w, 22, 10, 10, 200, 40, 0);
  plain.SetRange(10);
  plain.SetSelectChangeCallback(slider_changed);
  g_slider_calls = 0;
  plain.SetPos(12);
  EXPECT_EQ(plain.GetPos(), 9);
  plain.SetPos(-4);
  EXPECT_EQ(plain.GetPos(), 0);
  EXPECT_EQ(g_slider_calls, 0) << "SetPos is silent";
  EXPECT_EQ(plain.W(), 5);
  EXPECT_EQ(plain.H(), 5);
}

// Left and Right at both ends of the range.
TEST_F(UiGadgetsTest, SliderKeysAtBothEnds) {
  struct key_case {
    int start;
    SDL_Keycode key;
    int expected;
  };
  const std::vector<key_case> cases = {
      {0, SDLK_LEFT, 0}, {0, SDLK_RIGHT, 1}, {9, SDLK_RIGHT, 9}, {9, SDLK_LEFT, 8}, {4, SDLK_UP, 4}};
  for (const key_case& c : cases) {
    UIWindow w;
    MakeWindow(w);
    UISlider slider;
    slider.Create(&w, 23, 20, 20, 0, 0, 0);
    slider.SetRange(10);
    slider.SetPos(c.start);
    slider.SetSelectChangeCallback(slider_changed);
    g_slider_calls = 0;
    ui_AddWindow(&w);
    UiScript script;
    script.Key(1, c.key);
    RunPasses(script, 3);
    EXPECT_EQ(slider.GetPos(), c.expected) << "from " << c.start << " key " << c.key;
    EXPECT_EQ(g_slider_calls, c.expected != c.start ? 1 : 0);
    EXPECT_EQ(script.Results().size(), c.expected != c.start ? 1u : 0u);
    ui_RemoveWindow(&w);
  }
}

// Statics by pixels: an outlined static with a background and a text, a fitted static without an
// item, a text that takes its item's size, a titled group (its title from the second frame), an
// untitled one that closes its frame, and one whose frame colour draws no frame.
TEST_F(UiGadgetsTest, StaticsTextsAndGroupsByPixels) {
  UIWindow w;
  MakeWindow(w, 500, 300);
  UITextItem label(font_, "AB", 0xFFFF00, 255);
  UIStatic framed, filled, empty;
  framed.Create(&w, &label, 10, 10, 60, 30, UIF_BORDER);
  UIPrimativeItem fill(0x0000C0, 255);
  filled.Create(&w, &label, 300, 10, 60, 30, UIF_BORDER);
  filled.SetBackground(&fill);  // over the outline: the outline comes first
  empty.Create(&w, nullptr, 100, 10, 50, 50, UIF_FIT);
  UIText text;
  text.Create(&w, &label, 200, 10, 0);
  UIGroup titled, closed, bare;
  titled.Create(&w, "TITLE", 10, 100, 200, 80, 0x00FFFF, 0xFF0000);
  closed.Create(&w, nullptr, 250, 100, 100, 60, 0xFFFFFF, 0xFF0000);
  bare.Create(&w, "T", 380, 100, 100, 60, 0x00FFFF, UI_TRANSPARENT_COLOR);
  ui_AddWindow(&w);
  EXPECT_TRUE(framed.IsDisabled() && titled.IsDisabled()) << "statics never take the focus";
  EXPECT_EQ(empty.W(), 10);
  EXPECT_EQ(empty.H(), 10);
  EXPECT_EQ(text.W(), label.GetWidth()) << "a text has its item's size";
  EXPECT_EQ(text.H(), label.GetHeight());

  UiScript script;
  script.Capture(1, "first").Capture(2, "second");
  RunPasses(script, 3);
  const screen_image* first = script.Captured("first");
  const screen_image* second = script.Captured("second");
  ASSERT_TRUE(first && second);
  const int ox = 100, oy = 100;
  EXPECT_EQ(ProbePixel(*second, ox + 10 + 30, oy + 10, 0xFFFFFF), "") << "the outline";
  EXPECT_EQ(ProbePixel(*second, ox + 300 + 40, oy + 10 + 20, 0x0000C0), "") << "the background";
  EXPECT_EQ(ProbePixel(*second, ox + 300 + 30, oy + 10, 0x0000C0), "") << "drawn over the outline";
  EXPECT_EQ(ProbePixel(*second, ox + 300 + 3, oy + 10 + 3, 0xFFFF00), "") << "under the foreground";
  EXPECT_EQ(ProbePixel(*second, ox + 10 + 3, oy + 10 + 3, 0xFFFF00), "") << "the foreground";
  EXPECT_EQ(ProbePixel(*second, ox + 200 + 3, oy + 10 + 3, 0xFFFF00), "") << "the text";

  ui_SetFont(font_);
  const int b = (ui_GetFontHeight() + 1) / 2;
  const int a = ui_GetTextWidth("TITLE");
  const int o = (200 - a) / 2 - 3;
  EXPECT_EQ(ProbePixel(*second, ox + 10 + 2, oy + 100 + b, 0xFF0000), "") << "the top edge left of the title";
  EXPECT_EQ(ProbePixel(*second, ox + 10 + 197, oy + 100 + b, 0xFF0000), "") << "and right of it";
  EXPECT_EQ(ProbePixel(*second, ox + 10 + 100, oy + 100 + 79, 0xFF0000), "") << "the bottom edge";
  EXPECT_EQ(ProbePixel(*second, ox + 10 + o + 3 + a / 2, oy + 100 + 3, 0x00FFFF), "") << "the title";
  EXPECT_EQ(ProbePixel(*second, ox + 10 + o + 3 + a / 2, oy + 100 + 20, 0x000000), "") << "inside the frame";
  EXPECT_EQ(ProbePixel(*second, ox + 250 + 50, oy + 100, 0xFF0000), "") << "an untitled group's top is closed";
  EXPECT_EQ(ProbePixel(*second, ox + 380 + 50, oy + 100 + 59, 0x000000), "") << "frame colour 0x00FF00: no frame";
  ui_SetFont(font_);
  const int bare_o = (100 - ui_GetTextWidth("T")) / 2 - 3;
  EXPECT_EQ(ProbePixel(*second, ox + 380 + bare_o + 3 + 2, oy + 100 + 3, 0x00FFFF), "") << "but its title";
  ui_RemoveWindow(&w);
}

// A hot spot shows its on item while focused and activates on a release over it only while it
// still has the focus; Space activates it too.
TEST_F(UiGadgetsTest, HotspotActivatesOnReleaseWhileFocused) {
  struct hot_case {
    const char* what;
    bool steal_focus, move_out;
    bool activates;
  };
  const std::vector<hot_case> cases = {
      {"pressed and released over it", false, false, true},
      {"the focus went elsewhere before the release", true, false, false},
      {"released outside", false, true, false},
  };
  for (const hot_case& c : cases) {
    UIWindow w;
    MakeWindow(w);
    UITextItem off("OFF", 0x808080, 255), on("ON", 0xFFFFFF, 255), other_text("X");
    UIButton other;
    other.Create(&w, 2, &other_text, 200, 10, 40, 20, 0);
    UIHotspot hot;
    hot.Create(&w, 11, 0, &off, &on, 10, 10, 60, 20, 0);
    ui_AddWindow(&w);
    UiScript script;
    script.MoveTo(0, 100 + 30, 100 + 20).ButtonDown(1);
    if (c.steal_focus) script.Call(3, [&] { w.SetFocus(&other); });
    if (c.move_out) script.MoveTo(3, 100 + 300, 100 + 150);
    script.ButtonUp(4);
    RunPasses(script, 6);
    EXPECT_EQ(script.Results().size(), c.activates ? 1u : 0u) << c.what;
    if (c.activates) {
      EXPECT_EQ(script.Results()[0].result, 11);
    }
    EXPECT_EQ(w.GetLockedGadget(), nullptr) << c.what;
    EXPECT_EQ(static_cast<UITextItem*>(hot.GetCurrentItem())->GetColor(), c.steal_focus ? 0x808080u : 0xFFFFFFu)
        << c.what << ": on while focused";
    ui_RemoveWindow(&w);
  }

  UIWindow w;
  MakeWindow(w);
  UITextItem off("OFF"), on("ON");
  UIHotspot hot;
  hot.Create(&w, 12, 0, &off, &on, 10, 10, 0, 0, UIF_FIT);
  EXPECT_EQ(hot.W(), off.GetWidth()) << "sized from the item showing";
  ui_AddWindow(&w);
  UiScript space;
  space.Key(1, SDLK_SPACE);
  RunPasses(space, 3);
  ASSERT_EQ(space.Results().size(), 1u);
  EXPECT_EQ(space.Results()[0].result, 12);
  EXPECT_EQ(hot.W(), on.GetWidth()) << "the focused item's size after a draw";
  ui_RemoveWindow(&w);
}

// The progress bar at 0, 60% and 100%: two outlines and a grey fill from x = 2 to the fill width.
TEST_F(UiGadgetsTest, ProgressBarFill) {
  struct fill_case {
    float fraction;
    int fill;
  };
  for (const fill_case& c : {fill_case{0.0f, 0}, fill_case{0.6f, 58}, fill_case{1.0f, 98}, fill_case{7.0f, 98}}) {
    UIWindow w;
    MakeWindow(w);
    UIProgressBar bar;
    bar.Create(&w, 10, 10, 100, 20, 0);
    bar.SetPercent(c.fraction);
    EXPECT_EQ(bar.GetFillWidth(), c.fill) << c.fraction;
    EXPECT_TRUE(bar.IsDisabled());
    ui_AddWindow(&w);
    UiScript script;
    script.Capture(2, "bar");
    RunPasses(script, 3);
    const screen_image* shot = script.Captured("bar");
    ASSERT_NE(shot, nullptr);
    const int x0 = 100 + 10, y = 100 + 10 + 10;
    EXPECT_EQ(ProbePixel(*shot, x0 + 50, 100 + 10, 0xFFFFFF), "") << "the outer outline";
    EXPECT_EQ(ProbePixel(*shot, x0 + 50, 100 + 11, 0xFFFFFF), "") << "the inner outline";
    if (c.fill > 3) {
      EXPECT_EQ(ProbePixel(*shot, x0 + 3, y, 0xC0C0C0), "") << c.fraction;
      EXPECT_EQ(ProbePixel(*shot, x0 + c.fill - 1, y, 0xC0C0C0), "") << c.fraction;
    } else {
      EXPECT_EQ(ProbePixel(*shot, x0 + 3, y, 0x000000), "") << "no fill at 0";
    }
    if (c.fill < 97) {
      EXPECT_EQ(ProbePixel(*shot, x0 + c.fill + 2, y, 0x000000), "") << c.fraction;
    }
    ui_RemoveWindow(&w);
  }
}

// Every gadget of the toolkit in its states on one screen: edit boxes (active with its cursor,
// idle, password, digits), combo boxes at the first, a middle and the last item, a list box
// scrolled with its selection and a disabled one, sliders, statics, groups, hot spots (off and
// disabled) and progress bars.
TEST_F(UiGadgetsTest, GalleryAgainstGolden) {
  UIWindow w;
  w.Create(0, 0, 640, 480);
  w.SetBackgroundItem(new UIPrimativeItem(0x202040, 255));
  UIEdit active, idle, password, digits;
  active.Create(&w, 1, 10, 10, 180, 20, UIF_BORDER);
  active.SetText("TYPED");
  idle.Create(&w, 2, 10, 40, 180, 20, UIF_BORDER);
  idle.SetText("IDLE TEXT THAT RUNS PAST THE RIGHT EDGE");
  password.Create(&w, 3, 10, 70, 180, 20, UIF_BORDER | UIF_PASSWORD);
  password.SetText("SECRET");
  digits.Create(&w, 4, 10, 100, 180, 20, UIF_BORDER | UIF_NUMBERS);
  digits.SetText("1234XY");

  std::vector<std::unique_ptr<UITextItem>> items;
  auto item = [&items](const std::string& text, uint32_t color) {
    items.push_back(std::make_unique<UITextItem>(text.c_str(), color, 255));
    return items.back().get();
  };
  UIComboBox combos[3];
  for (int i = 0; i < 3; i++) {
    combos[i].Create(&w, 10 + i, 10, 140 + 25 * i, 180, 16, UIF_BORDER);
    for (int k = 0; k < 3; k++) combos[i].AddItem(item("CHOICE " + std::to_string(k), 0xFFFF00));
    combos[i].SetCurrentIndex(i);
  }

  UIListBox list;
  Disableable<UIListBox> disabled_list;
  list.Create(&w, 20, 220, 10, 180, 120, UIF_BORDER);
  for (int k = 0; k < 15; k++) list.AddItem(item("ENTRY " + std::to_string(14 - k), 0xC0FFC0));
  list.SetSelectedColor(0xFF8000);
  list.SetCurrentIndex(8);
  disabled_list.Create(&w, 21, 220, 150, 180, 60, UIF_BORDER | UIF_LIST_NO_ARROWS | UIF_LIST_UNSORTED);
  for (int k = 0; k < 6; k++) disabled_list.AddItem(item("GREY " + std::to_string(k), 0xFFFFFF));

  UISlider low, high;
  low.Create(&w, 30, 10, 230, 0, 0, 0);
  high.Create(&w, 31, 10, 260, 0, 0, 0);
  UIPrimativeItem bar(0x606060, 255), knob(0xE0E0E0, 255);
  high.SetBarItem(&bar);
  high.SetKnobItem(&knob);
  low.SetRange(5);
  high.SetRange(5);
  high.SetPos(3);

  UITextItem label("STATIC", 0xFFFFFF, 255);
  UIStatic stat;
  stat.Create(&w, &label, 420, 10, 100, 30, UIF_BORDER);
  UIText text;
  text.Create(&w, &label, 420, 50, 0);
  UIGroup group, plain_group;
  group.Create(&w, "GROUP", 420, 80, 200, 90, 0xFFFFFF, 0x8080FF);
  plain_group.Create(&w, nullptr, 420, 180, 200, 50, 0xFFFFFF, 0x8080FF);

  UITextItem hot_off("HOT OFF", 0x80C0FF, 255), hot_on("HOT ON", 0xFFFFFF, 255);
  UIHotspot hot;
  Disableable<UIHotspot> hot_disabled;
  hot.Create(&w, 40, 0, &hot_off, &hot_on, 10, 300, 120, 20, 0);
  hot_disabled.Create(&w, 41, 0, &hot_off, &hot_on, 150, 300, 120, 20, 0);
  UIProgressBar bars[3];
  const float fractions[3] = {0.0f, 0.6f, 1.0f};
  for (int i = 0; i < 3; i++) {
    bars[i].Create(&w, 10, 340 + 30 * i, 200, 20, 0);
    bars[i].SetPercent(fractions[i]);
  }
  disabled_list.Disable();
  hot_disabled.Disable();
  ui_AddWindow(&w);

  UiScript script;
  script.Key(1, SDLK_LEFT);  // the first edit box takes the focus and starts editing
  script.Capture(4, "gallery");
  RunPasses(script, 5);
  ASSERT_TRUE(active.IsActive());
  const screen_image* shot = script.Captured("gallery");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(ProbePixel(*shot, 10 + 2 + 3, 10 + 10, 0xFFFFFF), "") << "the active box's text";
  EXPECT_EQ(ProbePixel(*shot, 10 + 100, 340 + 30 + 10, 0xC0C0C0), "") << "60% filled";
  EXPECT_EQ(ks_test::CompareGolden(*shot, KS_SOURCE_DIR "/ui/tests/golden/gadgets.png"), "");
  ui_RemoveWindow(&w);
}
