// The edit box and the combo box driven by pushed SDL events on the virtual clock: key sequences
// against a string model (filters, both ends, a full buffer, activation when full, Escape twice),
// the blinking cursor by pixels, a 1,024-character box drawn whole, and the combo box's held-key
// repeat schedule, its ends and its arrows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/tests/ui_fixture.h"
#include "ui/ui_combo.h"
#include "ui/ui_edit.h"

using ks_test::UiScript;

namespace {

class UiEditComboTest : public ui_test::UiTest {};

constexpr int EDIT_ID = 7;

// What a sequence of taps should do to the text, written from the keys' meaning: the text, the
// cursor, and the (tap, result) pairs of the frames that produced a UI result.
struct edit_model {
  std::string text;
  int cursor = 0;
  bool active = false;
  std::vector<std::pair<int, int>> results;

  static int character(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return static_cast<int>(key);
    if (key >= SDLK_0 && key <= SDLK_9) return static_cast<int>(key);
    if (key == SDLK_SPACE) return ' ';
    return -1;
  }

  void tap(int index, SDL_Keycode key, int flags, int length) {
    if (key == SDLK_ESCAPE && !active) {
      results.emplace_back(index, UI_ID_CANCEL);  // the window's Cancel gadget
      return;
    }
    active = true;
    if (key == SDLK_ESCAPE || key == SDLK_RETURN) {
      active = false;
      if (key == SDLK_RETURN) results.emplace_back(index, EDIT_ID);
      return;
    }
    const int len = static_cast<int>(text.size());
    if (key == SDLK_DELETE) {
      if (cursor < len) text.erase(static_cast<size_t>(cursor), 1);
      return;
    }
    const int c = character(key);
    const bool ok = c >= 0 && (!(flags & UIF_NUMBERS) || (c >= '0' && c <= '9'));
    if (ok && cursor < length && len < length) {
      text.insert(text.begin() + cursor, static_cast<char>(c));
      cursor++;
      if (cursor == length && (flags & UIF_ACTIVATE_WHEN_FULL)) {
        active = false;
        results.emplace_back(index, EDIT_ID);
      }
      return;
    }
    if (key == SDLK_RIGHT && cursor < len) cursor++;
    if (key == SDLK_LEFT && cursor > 0) cursor--;
    if (key == SDLK_BACKSPACE && cursor > 0) text.erase(static_cast<size_t>(--cursor), 1);
  }
};

}  // namespace

TEST_F(UiEditComboTest, EditKeySequencesAgainstAModel) {
  struct edit_case {
    const char* what;
    int flags, length;
    const char* initial;  // SetText before the taps; null: none
    std::vector<SDL_Keycode> taps;
    std::string expected;  // the text the model must reach too
  };
  const std::vector<edit_case> cases = {
      {"digits only", UIF_NUMBERS, 32, nullptr, {SDLK_1, SDLK_a, SDLK_2, SDLK_3}, "123"},
      {"plain text", 0, 32, nullptr, {SDLK_k, SDLK_s, SDLK_SPACE, SDLK_3}, "ks 3"},
      {"Delete at the end, Backspace at the end", 0, 32, "abc", {SDLK_DELETE, SDLK_BACKSPACE}, "ab"},
      {"Left past the start, Backspace at the start, Delete at the start",
       0,
       32,
       "abc",
       {SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_LEFT, SDLK_BACKSPACE, SDLK_DELETE},
       "bc"},
      {"insert in the middle, Right at the end",
       0,
       32,
       "ac",
       {SDLK_LEFT, SDLK_b, SDLK_RIGHT, SDLK_RIGHT, SDLK_d},
       "abcd"},
      {"a full buffer takes nothing more", 0, 3, nullptr, {SDLK_a, SDLK_b, SDLK_c, SDLK_d, SDLK_LEFT, SDLK_e}, "abc"},
      {"activate when full", UIF_ACTIVATE_WHEN_FULL, 3, nullptr, {SDLK_a, SDLK_b, SDLK_c}, "abc"},
      {"Enter ends editing with the id", 0, 32, nullptr, {SDLK_a, SDLK_RETURN}, "a"},
      {"Escape leaves the box, a second one reaches Cancel", 0, 32, nullptr, {SDLK_a, SDLK_ESCAPE, SDLK_ESCAPE}, "a"},
      {"digits-only text keeps its leading number", UIF_NUMBERS, 32, "12ab", {SDLK_x, SDLK_4}, "124"},
  };
  for (const edit_case& c : cases) {
    UIWindow w;
    w.Create(100, 100, 300, 100);
    UIEdit edit;
    edit.Create(&w, EDIT_ID, 10, 10, 200, 20, c.flags | UIF_BORDER);
    edit.SetBufferLength(c.length);
    if (c.initial) edit.SetText(c.initial);
    UITextItem cancel_text("CANCEL");
    UIButton cancel;
    cancel.Create(&w, UI_ID_CANCEL, &cancel_text, 10, 50, 80, 20, 0);
    ui_AddWindow(&w);

    edit_model model;
    if (c.initial) {
      model.text = (c.flags & UIF_NUMBERS) ? std::to_string(atoi(c.initial)) : c.initial;
      model.cursor = static_cast<int>(model.text.size());
    }
    UiScript script;
    for (size_t i = 0; i < c.taps.size(); i++) {
      script.Key(static_cast<int>(2 * i + 1), c.taps[i]);
      model.tap(static_cast<int>(i), c.taps[i], c.flags, c.length);
    }
    RunPasses(script, static_cast<int>(2 * c.taps.size() + 2));

    EXPECT_EQ(model.text, c.expected) << c.what << ": the model itself";
    EXPECT_EQ(edit.GetBuffer(), model.text) << c.what;
    EXPECT_EQ(edit.GetCursor(), model.cursor) << c.what;
    EXPECT_EQ(edit.IsActive(), model.active) << c.what;
    EXPECT_EQ(UIEdit::GetActiveEdit(), model.active ? &edit : nullptr) << c.what;
    std::vector<std::pair<int, int>> got;
    for (const auto& r : script.Results()) got.emplace_back((r.pass - 1) / 2, r.result);
    EXPECT_EQ(got, model.results) << c.what;
    ui_RemoveWindow(&w);
  }
}

// A box with its own font that has no lower case stores the capitals the font draws: letters above
// the font's last character are typed as capitals, other characters as they are; the window's font
// (none of the box's own) and a font with lower case leave the letters alone.
TEST_F(UiEditComboTest, OwnCapitalsOnlyFontTypesCapitals) {
  static ks_test::TempDir dir{"ks-ui-capitals"};
  ks_test::FontDesc desc;
  desc.flags = FONT_FLAG_UPPER_ONLY;
  desc.first = 32;
  desc.last = 'Z';
  const std::string path = dir.file("caps.fnt");
  ASSERT_TRUE(ks_test::WriteFontFile(path, desc));
  const int caps = grfont_Load(path.c_str());
  ASSERT_GE(caps, 0);

  struct font_case {
    const char* what;
    int font;  // the box's own font; -1: the window's
    const char* expected;
  };
  const font_case cases[] = {
      {"own font without lower case", caps, "AB1 Z"},
      {"own font with lower case", font_, "ab1 z"},
      {"the window's font", -1, "ab1 z"},
  };
  for (const font_case& c : cases) {
    UIWindow w;
    w.Create(100, 100, 300, 100);
    UIEdit edit;
    edit.Create(&w, EDIT_ID, 10, 10, 200, 20, 0);
    if (c.font >= 0) edit.SetFont(c.font);
    ui_AddWindow(&w);
    UiScript script;
    const SDL_Keycode taps[] = {SDLK_a, SDLK_b, SDLK_1, SDLK_SPACE, SDLK_z};
    for (int i = 0; i < 5; i++) script.Key(2 * i + 1, taps[i]);
    RunPasses(script, 12);
    EXPECT_STREQ(edit.GetBuffer(), c.expected) << c.what;
    ui_RemoveWindow(&w);
  }
  grfont_Free(caps);
}

// Buffer lengths and texts past the work area, GetText's sizes, and one active box process-wide.
TEST_F(UiEditComboTest, EditBuffersAndTheOneActiveBox) {
  UIWindow w;
  w.Create(0, 0, 640, 100);
  UIEdit a, b;
  a.Create(&w, 1, 10, 10, 300, 20, 0);
  b.Create(&w, 2, 10, 40, 300, 20, 0);
  EXPECT_EQ(a.GetBufferLength(), 32);
  a.SetText(std::string(40, 'q').c_str());
  EXPECT_EQ(std::string(a.GetBuffer()), std::string(32, 'q')) << "cut at the buffer length";
  a.SetBufferLength(UI_EDIT_MAX_TEXT + 976);
  EXPECT_EQ(a.GetBufferLength(), UI_EDIT_MAX_TEXT);
  EXPECT_EQ(std::string(a.GetBuffer()), std::string(32, 'q')) << "the text survives a new buffer";
  a.SetBufferLength(5);
  EXPECT_STREQ(a.GetBuffer(), "qqqqq");
  EXPECT_LE(a.GetCursor(), 5);

  char out[8] = "sentinl";
  a.GetText(out, 0);
  EXPECT_STREQ(out, "sentinl") << "size 0 writes nothing";
  a.GetText(out, -3);
  EXPECT_STREQ(out, "sentinl");
  a.GetText(out, 3);
  EXPECT_STREQ(out, "qq");

  b.SetFlag(UIF_NUMBERS);
  b.SetText("-0042z");
  EXPECT_STREQ(b.GetBuffer(), "-42");
  b.SetText("99999999999999999999");
  EXPECT_STREQ(b.GetBuffer(), "2147483647") << "saturates, never overflows";
  b.SetText("none");
  EXPECT_STREQ(b.GetBuffer(), "0");

  a.Activate();
  EXPECT_EQ(UIEdit::GetActiveEdit(), &a);
  b.Activate();
  EXPECT_FALSE(a.IsActive()) << "activating one box stops the other";
  EXPECT_EQ(UIEdit::GetActiveEdit(), &b);
  b.Destroy();
  EXPECT_EQ(UIEdit::GetActiveEdit(), nullptr) << "a destroyed box is no longer active";
  EXPECT_STREQ(b.GetBuffer(), "");
}

// The cursor, an underscore after the text, shows while the UI time's whole seconds are odd.
TEST_F(UiEditComboTest, CursorBlinksOnOddSeconds) {
  UIWindow w;
  w.Create(100, 100, 300, 60);
  w.SetBackgroundItem(new UIPrimativeItem(0x000080, 255));
  UIEdit edit;
  edit.Create(&w, 1, 10, 10, 200, 20, 0);
  edit.SetText("AB");
  ui_AddWindow(&w);
  ui_SetFont(font_);
  const int caret_x = 100 + 10 + 2 + 1 + ui_GetTextWidth("AB");
  const int text_y = 100 + 10 + 20 / 2 - ui_GetFontHeight() / 2;

  UiScript script;
  std::vector<float> times(40, -1);
  script.Key(1, SDLK_RIGHT);  // any key starts editing
  for (int p = 4; p < 40; p += 4) {
    script.Capture(p, "frame" + std::to_string(p));
    script.Call(p, [&times, p] { times[p] = ui_GetTime(); });
  }
  RunPasses(script, 40);
  ASSERT_TRUE(edit.IsActive());
  int shown = 0, hidden = 0;
  for (int p = 4; p < 40; p += 4) {
    const screen_image* shot = script.Captured("frame" + std::to_string(p));
    ASSERT_NE(shot, nullptr);
    const bool odd = static_cast<long long>(times[p]) % 2 == 1;
    (odd ? shown : hidden)++;
    EXPECT_EQ(ks_test::ProbePixel(*shot, caret_x + 3, text_y + 5, odd ? 0xFFFFFF : 0x000080), "")
        << "UI time " << times[p];
    EXPECT_EQ(ks_test::ProbePixel(*shot, 100 + 10 + 2 + 3, text_y + 5, 0xFFFFFF), "") << "the text itself";
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
  ui_RemoveWindow(&w);
}

// A box holding the most text it can, drawn focused and active, plain and as a password, with
// typing at its full end; the sanitizer build checks every copy and measure stays in bounds.
TEST_F(UiEditComboTest, FullWorkAreaDrawn) {
  for (int flags : {UIF_BORDER, UIF_BORDER | UIF_PASSWORD}) {
    UIWindow w;
    w.Create(0, 0, 640, 100);
    UIEdit edit;
    edit.Create(&w, 1, 10, 10, 600, 20, flags);
    edit.SetBufferLength(UI_EDIT_MAX_TEXT + 500);
    edit.SetText(std::string(UI_EDIT_MAX_TEXT + 476, 'x').c_str());
    ASSERT_EQ(std::string(edit.GetBuffer()).size(), static_cast<size_t>(UI_EDIT_MAX_TEXT));
    ui_AddWindow(&w);
    UiScript script;
    script.Key(1, SDLK_y).Key(3, SDLK_LEFT).Key(5, SDLK_BACKSPACE).Key(7, SDLK_z).Capture(9, "full");
    RunPasses(script, 10);
    EXPECT_EQ(std::string(edit.GetBuffer()), std::string(UI_EDIT_MAX_TEXT - 2, 'x') + "zx")
        << "y does not fit; Backspace makes room for z";
    EXPECT_EQ(edit.GetCursor(), UI_EDIT_MAX_TEXT - 1);
    EXPECT_GE(edit.GetScroll(), 900) << "the view follows the cursor to the end";
    const screen_image* shot = script.Captured("full");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(ks_test::ProbePixel(*shot, 10 + 2 + 3, 10 + 10, 0xFFFFFF), "") << "characters from the scroll on";
    ui_RemoveWindow(&w);
  }
}

namespace {

int g_combo_calls = 0, g_combo_last = -1;
void combo_changed(int index) {
  g_combo_calls++;
  g_combo_last = index;
}

}  // namespace

// A held Down steps at once, again after 0.5 s, then every 0.1 s, and stops at the last item with
// no further callback; Up at the first item does nothing.
TEST_F(UiEditComboTest, ComboHeldKeyRepeatsAndStops) {
  UIWindow w;
  w.Create(100, 100, 300, 60);
  UIComboBox combo;
  combo.Create(&w, 3, 10, 10, 200, 16, UIF_BORDER);
  std::vector<std::unique_ptr<UITextItem>> items;
  for (int i = 0; i < 10; i++) {
    items.push_back(std::make_unique<UITextItem>(("ITEM " + std::to_string(i)).c_str()));
    combo.AddItem(items.back().get());
  }
  combo.SetSelectChangeCallback(combo_changed);
  g_combo_calls = 0;
  ui_AddWindow(&w);

  UiScript script;
  std::vector<int> current(44, -1);
  script.Key(0, SDLK_UP).KeyDown(1, SDLK_DOWN).KeyUp(41, SDLK_DOWN);
  for (int p = 0; p < 44; p++) script.Call(p, [&current, &combo, p] { current[p] = combo.GetCurrentIndex(); });
  RunPasses(script, 44);
  // current[p + 1] is the state after pass p.
  EXPECT_EQ(current[1], 0) << "Up at the first item";
  EXPECT_EQ(current[2], 1) << "at once";
  EXPECT_EQ(current[11], 1) << "nothing before 0.5 s";
  EXPECT_EQ(current[13], 2) << "again after 0.5 s";
  EXPECT_EQ(current[41], 9);
  for (int p = 14; p < 44; p++) EXPECT_LE(current[p] - current[p - 1], 1) << "one step at most every 0.1 s";
  EXPECT_EQ(g_combo_calls, 9) << "no callback once at the end";
  EXPECT_EQ(g_combo_last, 9);
  EXPECT_TRUE(script.Results().empty()) << "stepping sets no UI result";

  // Up all the way back and past the start.
  g_combo_calls = 0;
  UiScript back;
  back.KeyDown(0, SDLK_UP).KeyUp(60, SDLK_UP);
  RunPasses(back, 62);
  EXPECT_EQ(combo.GetCurrentIndex(), 0);
  EXPECT_EQ(g_combo_calls, 9);

  combo.SetCurrentIndex(10);
  combo.SetCurrentIndex(-1);
  EXPECT_EQ(combo.GetCurrentIndex(), 0) << "out-of-range indexes are ignored";
  EXPECT_EQ(combo.GetItem(10), nullptr);
  EXPECT_EQ(combo.GetItem(-1), nullptr);
  ui_RemoveWindow(&w);
}

// The arrows by the mouse: the right arrow on the first item, none on a single item, the left one
// on the last, and a click between them that steps nothing. Arrow hit areas come from the draw.
TEST_F(UiEditComboTest, ComboArrowsByMouse) {
  UIWindow w;
  w.Create(100, 100, 300, 60);
  UIComboBox combo;
  w.SetBackgroundItem(new UIPrimativeItem(0x000080, 255));
  combo.Create(&w, 3, 10, 10, 200, 16, UIF_BORDER);
  UITextItem a("A"), b("B"), c("C");
  for (UITextItem* item : {&a, &b, &c}) combo.AddItem(item);
  combo.SetSelectChangeCallback(combo_changed);
  g_combo_calls = 0;
  ui_AddWindow(&w);
  ui_SetFont(font_);
  const int glyph_w = ui_GetTextWidth("\x19");
  const int left_x = 100 + 10 + 1 + glyph_w / 2, right_x = 100 + 10 + 199 - glyph_w / 2, mid_x = 100 + 110;
  const int y = 100 + 10 + 5;

  UiScript script;
  // Right arrow (first item), then the middle, then the right arrow twice: the second at the last
  // item, where the right arrow is gone.
  script.MoveTo(1, right_x, y).ButtonDown(2).ButtonUp(3);
  script.MoveTo(4, mid_x, y).ButtonDown(5).ButtonUp(6);
  script.MoveTo(7, right_x, y).ButtonDown(8).ButtonUp(9).ButtonDown(10).ButtonUp(11);
  script.MoveTo(12, left_x, y).ButtonDown(13).ButtonUp(14);
  script.Capture(16, "shot");
  RunPasses(script, 17);
  EXPECT_EQ(combo.GetCurrentIndex(), 1);
  EXPECT_EQ(g_combo_calls, 3) << "right, right, left; nothing between the arrows or past the end";
  const screen_image* shot = script.Captured("shot");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(ks_test::ProbePixel(*shot, left_x, y, 0xFFFFFF), "") << "the left arrow";
  EXPECT_EQ(ks_test::ProbePixel(*shot, right_x, y, 0xFFFFFF), "") << "the right arrow";

  combo.RemoveItem(&c);
  combo.RemoveItem(&b);
  combo.SetCurrentIndex(0);
  UiScript one;
  one.MoveTo(1, right_x, y).ButtonDown(2).ButtonUp(3).MoveTo(4, left_x, y).ButtonDown(5).ButtonUp(6).Key(7, SDLK_DOWN);
  one.Capture(9, "one");
  RunPasses(one, 10);
  EXPECT_EQ(combo.GetCurrentIndex(), 0) << "a single item steps nowhere";
  const screen_image* single = one.Captured("one");
  ASSERT_NE(single, nullptr);
  EXPECT_NE(ks_test::ProbePixel(*single, right_x, y, 0xFFFFFF), "") << "no arrow on a single item";
  ui_RemoveWindow(&w);
}
