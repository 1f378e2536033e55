// Sheets, tiled windows, message boxes, menus and the stock dialogs on the real renderer with the
// skin builder's one-colour faces: the tiled frame by pixels (and its title bar against a brute
// force for every width and bar), a sheet's round trip by script, the full sheet's fatal error,
// the stock dialogs answered by keys, menu pages, and the wait bar and status window by pixels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "files/cfile.h"
#include "platform/game_globals.h"
#include "render/gamefont.h"
#include "render/renderer.h"
#include "tests/support/process.h"
#include "tests/support/skin_builder.h"
#include "ui/newui.h"
#include "ui/newui_sheet.h"
#include "ui/tests/ui_fixture.h"
#include "ui/ui_edit.h"

using ks_test::SkinRgb;
using ks_test::UiScript;

namespace {

class SheetTest : public ui_test::SkinnedUiTest {
 protected:
  void SetUp() override {
    ui_test::SkinnedUiTest::SetUp();
    if (HasFatalFailure()) return;
    Dedicated_server = false;
    // The boxes are shown and answered here (the test main sets the unattended switch).
    unsetenv("KS_NO_MESSAGEBOX");
    rend_ClearScreen(0);
  }
  void TearDown() override {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    CloseStockDialogs();
    newui_InstallFrameCalls(nullptr);
    int in_use = 0;
    for (int i = 0; i < NEWUI_BITMAP_CACHE_SIZE; i++) in_use += newui_GetBitmapCache()[i].refcount > 0;
    EXPECT_EQ(in_use, 0) << "every window gives its faces back";
    Dedicated_server = false;
    ui_test::SkinnedUiTest::TearDown();
  }
  // Runs body with the script installed as the UI loops' deferred step.
  template <typename F>
  auto WithScript(UiScript& script, F body) {
    script.Install();
    auto result = body();
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
    return result;
  }
  // The last flipped frame.
  static std::unique_ptr<screen_image> Shot() { return std::unique_ptr<screen_image>(rend_CaptureScreen()); }
};

std::string TileFile(int tile) {
  static const char* files[NEWUI_NUM_TILES] = {"winTop32.bgf",         "winTopRight64.bgf",    "winRight32.bgf",
                                               "winBottomRight64.bgf", "winBottom32.bgf",      "winBottomLeft64.bgf",
                                               "winLeft32.bgf",        "winTopLeft64.bgf",     "winCenter32.bgf",
                                               "winTitleLeft32.bgf",   "winTitleCenter32.bgf", "winTitleRight32.bgf"};
  return files[tile];
}

// The title bar worked out tile by tile: a run of t tiles (t made even or odd like the edge) with
// equal margins, a cap on each side pushed inside the edge; no bar when the caps meet.
int BruteForceTopTile(int cols, int flags, int k) {
  const int n = cols - 4;
  const int bar = flags & NEWUI_WIN_TITLE_LARGE;
  if (!bar) return NEWUI_TILE_TOP;
  int t = bar == NEWUI_WIN_TITLE_SMALL ? 2 : bar == NEWUI_WIN_TITLE_MEDIUM ? 4 : 6;
  if (t % 2 != n % 2) t++;
  std::vector<int> map(n, NEWUI_TILE_TOP);
  const int margin = (n - t) / 2;
  int left = margin - 1, right = margin + t;
  if (left < 0) left = 0;
  if (right > n - 1) right = n - 1;
  if (left >= right) return NEWUI_TILE_TOP;
  for (int i = 0; i < n; i++) {
    if (i == left)
      map[i] = NEWUI_TILE_TITLE_LEFT;
    else if (i == right)
      map[i] = NEWUI_TILE_TITLE_RIGHT;
    else if (i > left && i < right)
      map[i] = NEWUI_TILE_TITLE_CENTER;
  }
  return map[k];
}

// ---- The tiled window ----

// 370 x 100 with a 4-tile bar: 384 x 128 at (128, 176), every tile where it belongs; then the top
// edge of every width from 4 to 20 tiles with every bar, drawn and probed, against the brute force.
TEST_F(SheetTest, TiledWindowGeometryAndTiles) {
  {
    newuiTiledWindow w;
    w.Create("Title", 5, 5, 370, 100, NEWUI_WIN_TITLE_MEDIUM);
    EXPECT_EQ(w.W(), 384);
    EXPECT_EQ(w.H(), 128);
    EXPECT_EQ(w.X(), 128);
    EXPECT_EQ(w.Y(), 176);
    EXPECT_EQ(w.GetSheet()->GetX(), 40);
    EXPECT_EQ(w.GetSheet()->GetY(), 50);
    ui_AddWindow(&w);
    rend_ClearScreen(0);
    ui_RenderWindows();
    struct probe {
      int x, y;
      const char* file;
    };
    // cols = 12, n = 8, t = 4: top tiles 0 and 7 plain, 1 the left cap, 2..5 the bar, 6 the right cap.
    const probe probes[] = {{5, 5, "winTopLeft64.bgf"},           {320 + 5, 5, "winTopRight64.bgf"},
                            {5, 100, "winBottomLeft64.bgf"},      {320 + 5, 100, "winBottomRight64.bgf"},
                            {64 + 5, 5, "winTop32.bgf"},          {96 + 5, 5, "winTitleLeft32.bgf"},
                            {128 + 5, 5, "winTitleCenter32.bgf"}, {256 + 5, 5, "winTitleRight32.bgf"},
                            {288 + 5, 5, "winTop32.bgf"},         {64 + 5, 100, "winBottom32.bgf"},
                            {150, 40, "winCenter32.bgf"}};
    for (const probe& p : probes) {
      const ks_test::rgba8 px = ks_test::PixelAt(128 + p.x, 176 + p.y);
      EXPECT_EQ((px.r << 16 | px.g << 8 | px.b) & 0xF8F8F8, SkinRgb(p.file) & 0xF8F8F8) << p.file << " at " << p.x;
    }
    ui_RemoveWindow(&w);
    w.Destroy();
  }
  {
    newuiTiledWindow w;
    w.Create(nullptr, 0, 0, 100, 40);
    EXPECT_EQ(w.W(), 128);
    EXPECT_EQ(w.H(), 128);
    EXPECT_EQ(w.GetSheet()->GetY(), 30) << "no title";
    w.Destroy();
    w.Create(std::string(70, 't').c_str(), 0, 0, 100, 40);
    EXPECT_EQ(std::string(w.GetTitle()), std::string(63, 't')) << "a long title is cut";
    w.Destroy();
  }
  for (int flags : {0, NEWUI_WIN_TITLE_SMALL, NEWUI_WIN_TITLE_MEDIUM, NEWUI_WIN_TITLE_LARGE}) {
    for (int cols = 4; cols <= 20; cols++) {
      SCOPED_TRACE("cols " + std::to_string(cols) + " flags " + std::to_string(flags));
      for (int k = 0; k < cols - 4; k++)
        ASSERT_EQ(newui_TopEdgeTile(cols, flags, k), BruteForceTopTile(cols, flags, k));
      newuiTiledWindow w;
      w.Create(nullptr, 0, 0, 32 * cols, 128, flags);
      ui_AddWindow(&w);
      rend_ClearScreen(0);
      ui_RenderWindows();
      for (int k = 0; k < cols - 4; k++) {
        const ks_test::rgba8 px = ks_test::PixelAt(w.X() + 64 + 32 * k + 16, w.Y() + 16);
        EXPECT_EQ((px.r << 16 | px.g << 8 | px.b) & 0xF8F8F8,
                  SkinRgb(TileFile(BruteForceTopTile(cols, flags, k))) & 0xF8F8F8)
            << "top tile " << k;
      }
      ui_RemoveWindow(&w);
      w.Destroy();
    }
  }
}

// ---- The sheet ----

// Centre of a realized entry's gadget in screen pixels.
void ClickAt(UiScript& s, int pass, const UIGadget* g) {
  s.MoveTo(pass, g->GetWindow()->X() + g->X() + g->W() / 2, g->GetWindow()->Y() + g->Y() + g->H() / 2);
  s.ButtonDown(pass + 1);
  s.ButtonUp(pass + 2);
}

// A tiled window's sheet: stored values go into the gadgets, the user's changes come back with
// their changed flags, one pass of DoUI at a time.
TEST_F(SheetTest, SheetRoundTripByScript) {
  newuiTiledWindow w;
  w.Create("Round trip", 0, 0, 400, 320);
  newuiSheet* sheet = w.GetSheet();
  sheet->NewGroup("Choices", 0, 0);
  uint8_t* check = sheet->AddCheckBox("Check");
  sheet->NewGroup(nullptr, 0, 60);
  int* radio = sheet->AddFirstRadioButton("One");
  sheet->AddRadioButton("Two");
  sheet->AddRadioButton("Three");
  sheet->NewGroup(nullptr, 180, 0);
  int16_t* slider = sheet->AddSlider("Level", 10, 3, nullptr, 20);
  char* edit = sheet->AddEditBox("Name", 8, 0, 21);
  snprintf(edit, 9, "%s", "pilot");
  *radio = 1;
  ui_AddWindow(&w);

  // The first pass: the check box is clicked.
  newuiSheetGadget* check_entry = sheet->GetEntry(1);
  UiScript first;
  first.Call(0, [&] { ClickAt(first, 1, check_entry->gadget); });
  EXPECT_EQ(WithScript(first, [&] { return w.DoUI(); }), UI_ID_SHEET_VALUE);
  ASSERT_TRUE(sheet->IsRealized());
  EXPECT_EQ(*check, 1);
  EXPECT_TRUE(sheet->HasChangedCheckBox(check));
  EXPECT_FALSE(sheet->HasChangedRadio(radio));
  EXPECT_EQ(*radio, 1) << "the stored choice was shown and read back";
  EXPECT_EQ(*slider, 3);
  EXPECT_STREQ(edit, "pilot");
  EXPECT_TRUE(sheet->GetGadget(UI_ID_SHEET_VALUE) != nullptr);
  EXPECT_EQ(sheet->GetGadget(20), sheet->GetEntry(7)->gadget);

  // The second pass: the third radio button; the slider's stored value is written in first.
  *slider = 40;
  UiScript second;
  second.Call(0, [&] { ClickAt(second, 1, sheet->GetEntry(5)->gadget); });
  EXPECT_EQ(WithScript(second, [&] { return w.DoUI(); }), UI_ID_SHEET_VALUE);
  EXPECT_EQ(*radio, 2);
  EXPECT_TRUE(sheet->HasChangedRadio(radio));
  EXPECT_FALSE(sheet->HasChangedCheckBox(check));
  EXPECT_EQ(*slider, 10) << "clamped to the range when written";
  EXPECT_FALSE(sheet->HasChangedSlider(slider));
  EXPECT_EQ(static_cast<newuiSlider*>(sheet->GetEntry(7)->gadget)->GetPos(), 10);

  // The third pass: text typed into the edit box (active from the start) and Enter.
  UiScript third;
  third.Call(0, [&] { ClickAt(third, 1, sheet->GetEntry(8)->gadget); });
  third.Key(4, SDLK_BACKSPACE).Type(5, "xyzw").Key(12, SDLK_RETURN);
  EXPECT_EQ(WithScript(third, [&] { return w.DoUI(); }), 21);
  EXPECT_STREQ(edit, "piloxyzw") << "the box takes its 8 characters";
  EXPECT_TRUE(sheet->HasChangedEditBox(edit));
  EXPECT_FALSE(sheet->HasChangedRadio(radio));

  // Unrealize keeps the changed flags and the values; the gadgets go.
  sheet->Unrealize();
  EXPECT_TRUE(sheet->HasChangedEditBox(edit));
  EXPECT_EQ(sheet->GetGadget(21), nullptr);
  EXPECT_EQ(w.GetFirstGadget(), nullptr);
  ui_RemoveWindow(&w);
  w.Destroy();
  EXPECT_EQ(sheet->GetCount(), 0);
}

// 96 entries fit a tiled window's sheet; the 97th ends the program with the internal error.
TEST_F(SheetTest, FullSheetIsFatal) {
  ks_test::TempDir dir{"ks-sheet-fatal"};
  const std::string err = dir.file("err.txt");
  for (bool with_title : {true, false}) {
    const int status = ks_test::run_forked([&] {
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 2);
      newuiTiledWindow w;
      w.Create("Full", 0, 0, 640, 480);
      for (int i = 0; i < NEWUI_TILED_SHEET_SIZE; i++) w.GetSheet()->AddButton("B", i);
      if (w.GetSheet()->GetCount() != NEWUI_TILED_SHEET_SIZE) return 3;
      w.GetSheet()->AddButton(with_title ? "Last" : nullptr, 500);
      return 0;
    });
    EXPECT_EQ(status, 1);
    const std::string expected =
        std::string("Internal error in newuiSheet::AddGadget (ngadgets=96, id=500, type=3, title=") +
        (with_title ? "Last" : "NULL") + ")";
    EXPECT_NE(ks_test::read_file(err).find(expected), std::string::npos) << ks_test::read_file(err);
  }
}

// ---- Stock dialogs ----

// Each dialog answered by keys (or the abort flag) as a table. The arrows walk the buttons as Tab
// and Shift-Tab do; the edit line keeps Left and Right.
TEST_F(SheetTest, StockDialogsByKeys) {
  enum dialog { BOX, CUSTOM, EDIT };
  struct key_case {
    const char* name;
    dialog what;
    int kind;
    std::vector<SDL_Keycode> keys;  // pressed on passes 2, 4, ...
    std::string typed;              // typed before the keys
    bool abort;
    int expected;  // bool answers as 0 or 1
    const char* buffer_after;
  };
  const key_case cases[] = {
      {"yes/no: Y", BOX, MBOX_YES_NO, {SDLK_y}, "", false, 1, nullptr},
      {"yes/no: N", BOX, MBOX_YES_NO, {SDLK_n}, "", false, 0, nullptr},
      {"yes/no: Escape", BOX, MBOX_YES_NO, {SDLK_ESCAPE}, "", false, 0, nullptr},
      {"yes/no: Enter on Yes", BOX, MBOX_YES_NO, {SDLK_RETURN}, "", false, 1, nullptr},
      {"yes/no starting on No: Enter on No", BOX, MBOX_YES_NO_FOCUS_NO, {SDLK_RETURN}, "", false, 0, nullptr},
      {"yes/no starting on No: Up, Enter on Yes",
       BOX,
       MBOX_YES_NO_FOCUS_NO,
       {SDLK_UP, SDLK_RETURN},
       "",
       false,
       1,
       nullptr},
      {"yes/no starting on No: Y", BOX, MBOX_YES_NO_FOCUS_NO, {SDLK_y}, "", false, 1, nullptr},
      {"yes/no starting on No: Escape", BOX, MBOX_YES_NO_FOCUS_NO, {SDLK_ESCAPE}, "", false, 0, nullptr},
      {"OK: Escape answers OK", BOX, MBOX_OK, {SDLK_ESCAPE}, "", false, 1, nullptr},
      {"OK/Cancel: Escape", BOX, MBOX_OK_CANCEL, {SDLK_ESCAPE}, "", false, 0, nullptr},
      {"box aborted", BOX, MBOX_OK, {}, "", true, 0, nullptr},
      {"custom: first hot key", CUSTOM, 0, {SDLK_s}, "", false, 0, nullptr},
      {"custom: second hot key", CUSTOM, 0, {SDLK_a}, "", false, 1, nullptr},
      {"custom: Escape is the third's hot key", CUSTOM, 0, {SDLK_ESCAPE}, "", false, 2, nullptr},
      {"custom: other keys do nothing", CUSTOM, 0, {SDLK_q, SDLK_a}, "", false, 1, nullptr},
      {"custom aborted", CUSTOM, 0, {}, "", true, UI_RESULT_ABORTED, nullptr},
      {"yes/no: Down, Enter on No", BOX, MBOX_YES_NO, {SDLK_DOWN, SDLK_RETURN}, "", false, 0, nullptr},
      {"yes/no: Up wraps to No", BOX, MBOX_YES_NO, {SDLK_UP, SDLK_RETURN}, "", false, 0, nullptr},
      {"yes/no: Right, Left, Enter on Yes",
       BOX,
       MBOX_YES_NO,
       {SDLK_RIGHT, SDLK_LEFT, SDLK_RETURN},
       "",
       false,
       1,
       nullptr},
      {"custom: Down, Enter on the second", CUSTOM, 0, {SDLK_DOWN, SDLK_RETURN}, "", false, 1, nullptr},
      {"custom: Up wraps to the last", CUSTOM, 0, {SDLK_UP, SDLK_RETURN}, "", false, 2, nullptr},
      {"edit: Left moves the cursor", EDIT, 0, {SDLK_LEFT, SDLK_c, SDLK_RETURN}, "ab", false, 1, "oldacb"},
      {"edit: Up walks to Cancel", EDIT, 0, {SDLK_UP, SDLK_RETURN}, "ab", false, 0, "old"},
      {"edit: typed and Enter", EDIT, 0, {SDLK_RETURN}, "ab", false, 1, "oldab"},
      {"edit: Enter unchanged", EDIT, 0, {SDLK_RETURN}, "", false, 1, "old"},
      {"edit: Escape", EDIT, 0, {SDLK_ESCAPE}, "ab", false, 0, "old"},
      {"edit: aborted", EDIT, 0, {}, "ab", true, 0, "old"},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    int pass = 2;
    if (!c.typed.empty()) {
      script.Type(pass, c.typed);
      pass += 2 * static_cast<int>(c.typed.size()) + 2;
    }
    for (SDL_Keycode key : c.keys) {
      script.Key(pass, key);
      pass += 2;
    }
    if (c.abort) script.Abort(pass);
    char buffer[16] = "old";
    const ui_box_button buttons[] = {{"Stay", 31}, {"Menu", 30}, {"Cancel", 1}, {nullptr, 0}, {"Never", 2}};
    const int answer = WithScript(script, [&] {
      switch (c.what) {
        case BOX: return static_cast<int>(DoMessageBox("Title", "The text of the box.", c.kind));
        case CUSTOM: return DoCustomMessageBox("Custom", "Choose.", 5, buttons);
        case EDIT: return static_cast<int>(DoEditDialog("Your name:", buffer, 10));
      }
      return -100;
    });
    UI_abort_flag = 0;
    EXPECT_EQ(answer, c.expected);
    if (c.buffer_after) {
      EXPECT_STREQ(buffer, c.buffer_after);
    }
    EXPECT_FALSE(ui_IsCursorVisible()) << "the loop hides the cursor";
  }
}

// Every key typed reaches a text box, a letter typed twice included, whether each key is
// released before the next frame or held until the next press comes (its release and the second
// press then fall between the same two frames). The typing is as fast as a key every two frames
// and as slow as one every 200 ms (four frames); the boxes are a plain edit gadget and the edit
// dialog that asks for a demo's name (127 letters), a save's description and a pilot's name.
TEST_F(SheetTest, RepeatedLettersReachEveryTextBox) {
  const std::string typed = "kill22aabb";
  struct timing {
    const char* what;
    int gap;   // passes from one press to the next
    int hold;  // passes a key stays down; equal to the gap: released just before the next press
  };
  const std::vector<timing> timings = {
      {"all keys within one frame", 0, 0},      {"tapped, two frames apart", 2, 0},
      {"held a frame, two frames apart", 2, 1}, {"held to the next press, two frames apart", 2, 2},
      {"tapped, 200 ms apart", 4, 0},           {"held to the next press, 200 ms apart", 4, 4},
  };
  enum box_kind { EDIT_GADGET, DEMO_NAME_BOX };
  for (box_kind box : {EDIT_GADGET, DEMO_NAME_BOX}) {
    for (const timing& t : timings) {
      SCOPED_TRACE(std::string(box == EDIT_GADGET ? "edit gadget, " : "demo-name box, ") + t.what);
      UiScript script;
      const int start = 2;
      int pass = start;
      for (char c : typed) {
        const SDL_Keycode key = static_cast<SDL_Keycode>(c);
        script.KeyDown(pass, key).KeyUp(pass + t.hold, key);
        pass += t.gap;
      }
      // The frames take one key each from the queue: time for every key queued at once.
      const int end = pass + t.hold + static_cast<int>(typed.size()) + 2;
      if (box == EDIT_GADGET) {
        UIWindow w;
        w.Create(100, 100, 300, 100);
        UIEdit edit;
        edit.Create(&w, 7, 10, 10, 200, 20, UIF_BORDER);
        edit.SetBufferLength(32);
        ui_AddWindow(&w);
        RunPasses(script, end);
        EXPECT_EQ(std::string(edit.GetBuffer()), typed);
        ui_RemoveWindow(&w);
      } else {
        script.Key(end, SDLK_RETURN);
        char name[128] = "";
        EXPECT_TRUE(WithScript(script, [&] { return DoEditDialog("Demo name:", name, 127); }));
        EXPECT_EQ(std::string(name), typed);
      }
    }
  }
}

// Texts are shown as they are, never as formats, and a long one is cut before it is wrapped.
TEST_F(SheetTest, MessagesAreTextNotFormats) {
  std::string long_text;
  for (int i = 0; i < 60; i++) long_text += "word ";
  long_text += "\xC3\xA9\xC3\xA9";  // a two-byte character across the cut
  for (const std::string& text : {long_text, std::string("100%s %n %d"), std::string(300, 'x')}) {
    UiScript script;
    script.Key(2, SDLK_ESCAPE);
    EXPECT_TRUE(WithScript(script, [&] { return DoMessageBox("100%s %n", text.c_str(), MBOX_OK); }));
  }
  // The status window and the edit dialog's prompt take the same path.
  ShowStatusWindow(std::string(300, 'y').c_str());
  ShowStatusWindow("50%s done %n");
  EXPECT_TRUE(IsStatusWindowOpen());
  CloseStatusWindow();
  UiScript script;
  script.Key(2, SDLK_RETURN);
  char buffer[4] = "abc";
  EXPECT_TRUE(WithScript(script, [&] { return DoEditDialog(std::string(400, '%').c_str(), buffer, 3); }));
  EXPECT_STREQ(buffer, "abc");
  // A buffer longer than an edit box holds: the box takes its UI_EDIT_MAX_TEXT characters.
  const int longer = UI_EDIT_MAX_TEXT + 1975;
  std::string big(longer, 'b');
  big.push_back(0);
  UiScript enter;
  enter.Key(2, SDLK_RETURN);
  EXPECT_TRUE(WithScript(enter, [&] { return DoEditDialog("Long", big.data(), longer); }));
  EXPECT_EQ(strlen(big.data()), static_cast<size_t>(UI_EDIT_MAX_TEXT));
}

// Unattended runs never wait: the text goes to the log and standard error, the box answers as Escape.
TEST_F(SheetTest, UnattendedBoxesDoNotWait) {
  setenv("KS_NO_MESSAGEBOX", "1", 1);
  const ui_box_button buttons[] = {{"Stay", 31}};
  char buffer[8] = "old";
  EXPECT_TRUE(DoMessageBox("Title", "Nobody reads this.", MBOX_OK));
  EXPECT_FALSE(DoMessageBox("Title", "Nobody answers this.", MBOX_YES_NO));
  EXPECT_EQ(DoCustomMessageBox("Title", "Nobody chooses.", 1, buttons), UI_RESULT_ABORTED);
  EXPECT_FALSE(DoEditDialog("Nobody types.", buffer, 7));
  EXPECT_STREQ(buffer, "old");
  unsetenv("KS_NO_MESSAGEBOX");
}

// A message box's own buttons: a slot used again replaces its button, a slot out of range is
// ignored; the standard buttons sit 22 pixels apart from y 24, own ones 20 apart from y 16.
TEST_F(SheetTest, MessageBoxButtons) {
  newuiMessageBox box;
  box.Create("Box", MBOX_OK_CANCEL);
  EXPECT_EQ(box.W(), 320);
  EXPECT_EQ(box.X(), 160);
  EXPECT_EQ(box.GetButton(0)->Y(), 24);
  EXPECT_EQ(box.GetButton(1)->Y(), 46);
  EXPECT_EQ(box.GetButton(1)->GetID(), UI_ID_CANCEL);
  box.AddButton("Again", 1, 0x20);
  box.AddButton("Never", 4);
  box.AddButton("Never", -1);
  int gadgets = 0;
  for (UIGadget* g = box.GetFirstGadget(); g; g = g->GetNext()) gadgets++;
  EXPECT_EQ(gadgets, 2) << "the old button left the window";
  EXPECT_EQ(box.GetButton(1)->Y(), 36);
  EXPECT_EQ(box.GetButton(1)->GetID(), 1);
  EXPECT_EQ(box.GetButton(1)->GetHotKey(), 0x20);
  // A title wider than the small face takes the long face, right-aligned with the others, and
  // its title fits inside it.
  EXPECT_EQ(box.ButtonsLeft(), box.GetButton(1)->X());
  box.AddButton("Main mission", 2);
  newuiButton* wide = box.GetButton(2);
  const newuiButton* small = box.GetButton(1);
  EXPECT_GT(wide->W(), small->W());
  EXPECT_EQ(wide->X() + wide->W(), small->X() + small->W());
  EXPECT_LE(wide->GetTitleItem()->GetWidth(), wide->W());
  EXPECT_EQ(box.ButtonsLeft(), wide->X());
  box.Destroy();
}

// ---- Menus ----

struct menu_log {
  std::vector<std::string> calls;
};

TEST_F(SheetTest, MenuPagesSwitchAtTheNextPass) {
  newuiMenu menu;
  menu.Create();
  menu_log log;
  menu.SetOnOptionChangeCallback(
      [](newuiMenu*, int16_t id, int16_t, void* data) {
        static_cast<menu_log*>(data)->calls.push_back("change " + std::to_string(id));
      },
      &log);
  menu.SetOnOptionFocusCallback(
      [](newuiMenu* m, int16_t id, void* data) {
        static_cast<menu_log*>(data)->calls.push_back("focus " + std::to_string(id) + " sheet " +
                                                      (m->GetCurrentSheet() ? "yes" : "no"));
      },
      &log);
  newuiSheet* a = menu.AddPageOption(10, "A");
  uint8_t* a_check = a->AddCheckBox("A check");
  newuiSheet* b = menu.AddPageOption(11, "B");
  b->AddCheckBox("B check");
  menu.AddCommandOption(12, "Done");
  for (int i = 3; i < NEWUI_MAX_MENU_OPTIONS; i++) EXPECT_EQ(menu.AddPageOption(20 + i, "More") != nullptr, true);
  EXPECT_EQ(menu.AddPageOption(30, "Ninth"), nullptr);
  EXPECT_EQ(menu.GetOptionCount(), NEWUI_MAX_MENU_OPTIONS);
  EXPECT_EQ(menu.GetOptionButton(7)->Y(), 60 + 27 * 7);
  ui_AddWindow(&menu);
  menu.SetCurrentOption(10);

  // Pass 1: A's page is shown; its check box is ticked.
  UiScript one;
  one.Call(0, [&] { ClickAt(one, 1, a->GetEntry(0)->gadget); });
  EXPECT_EQ(WithScript(one, [&] { return menu.DoUI(); }), UI_ID_SHEET_VALUE);
  EXPECT_EQ(menu.GetCurrentOption(), 10);
  EXPECT_EQ(*a_check, 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"change 10", "focus 10 sheet yes"}));
  // Pass 2: B's option is pressed; the pass ends with its id, A stays until the next pass.
  UiScript two;
  two.Call(0, [&] { ClickAt(two, 1, menu.GetOptionButton(1)); });
  EXPECT_EQ(WithScript(two, [&] { return menu.DoUI(); }), 11);
  EXPECT_EQ(menu.GetCurrentSheet(), a);
  EXPECT_TRUE(a->IsRealized());
  // Pass 3: B's page; A's values were read back when it went.
  UiScript three;
  three.Abort(1);
  EXPECT_EQ(WithScript(three, [&] { return menu.DoUI(); }), UI_RESULT_ABORTED);
  UI_abort_flag = 0;
  EXPECT_EQ(menu.GetCurrentSheet(), b);
  EXPECT_FALSE(a->IsRealized());
  EXPECT_EQ(*a_check, 1);
  EXPECT_EQ(log.calls,
            (std::vector<std::string>{"change 10", "focus 10 sheet yes", "change 11", "focus 11 sheet yes"}));
  // A command option makes no page current.
  menu.SetCurrentOption(12);
  UiScript four;
  four.Abort(1);
  WithScript(four, [&] { return menu.DoUI(); });
  UI_abort_flag = 0;
  EXPECT_EQ(menu.GetCurrentSheet(), nullptr);
  EXPECT_EQ(log.calls.back(), "focus 12 sheet no");
  ui_RemoveWindow(&menu);
  SetUICallback(DefaultUICallback);
  menu.Destroy();
  EXPECT_EQ(GetUICallback(), nullptr) << "the callback of the menu's creation is back";
}

// ---- Wait bar and status window ----

int g_screen_mode = 2;

TEST_F(SheetTest, WaitBarAndStatusWindowByPixels) {
  static const newui_frame_calls calls{nullptr, nullptr, nullptr, [] { return g_screen_mode; }, nullptr};
  newui_InstallFrameCalls(&calls);
  g_screen_mode = 2;
  const int line = ui_GetFontHeight() + 8;  // the test font serves as the small UI font
  const int top = 480 - line;
  auto red_end = [&](const screen_image& shot) {
    int x = 0;
    while (x < 640 && (ks_test::CapturedPixel(shot, x, 478) >> 16) > 0xC0) x++;
    return x;
  };
  ShowWaitBar(true);
  auto shot = Shot();
  EXPECT_EQ(ks_test::ProbePixel(*shot, 600, top + 2, 0x000000), "") << "the black bar beside its text";
  EXPECT_EQ(red_end(*shot), 0) << "the first step draws no red";
  ShowWaitBar(true);
  shot = Shot();
  EXPECT_EQ(red_end(*shot), 64);
  EXPECT_EQ(ks_test::ProbePixel(*shot, 5, top + 2, 0x00FF00), "") << "the text in the UI green";
  for (int i = 0; i < 9; i++) ShowWaitBar(true);
  shot = Shot();
  EXPECT_EQ(red_end(*shot), 640) << "step 10";
  EXPECT_EQ(ks_test::ProbePixel(*shot, 600, top + line / 2 + 1, 0x000000), "") << "red only in the lower half";
  ShowWaitBar(true);
  EXPECT_EQ(red_end(*Shot()), 0) << "the eleventh step wraps to 0";

  // Hiding draws nothing; nor does a dedicated server or another screen mode.
  auto untouched = [&](const char* what, auto call) {
    rend_ClearScreen(0x0000FF);
    rend_Flip();
    call();
    EXPECT_EQ(ks_test::ProbePixel(*Shot(), 5, 478, 0x0000FF), "") << what;
  };
  untouched("hidden", [] { ShowWaitBar(false); });
  untouched("hidden twice", [] { ShowWaitBar(false); });
  Dedicated_server = true;
  untouched("dedicated server", [] { ShowWaitBar(true); });
  Dedicated_server = false;
  g_screen_mode = 0;
  untouched("game screen mode", [] { ShowWaitBar(true); });

  // The status window: 256 x 128 tiles in the middle; a second one replaces the first; closing
  // takes it off the screen.
  SetUICallback(DefaultUICallback);
  ShowStatusWindow("Entering");
  shot = Shot();
  EXPECT_EQ(ks_test::ProbePixel(*shot, 192 + 5, 176 + 5, SkinRgb("winTopLeft64.bgf")), "");
  EXPECT_EQ(ks_test::ProbePixel(*shot, 192 + 100, 176 + 100, SkinRgb("winBottom32.bgf")), "");
  ShowStatusWindow("Again");
  EXPECT_TRUE(IsStatusWindowOpen());
  CloseStatusWindow();
  CloseStatusWindow();
  EXPECT_FALSE(IsStatusWindowOpen());
  DoUIFrame();
  rend_Flip();
  EXPECT_EQ(ks_test::ProbePixel(*Shot(), 192 + 5, 176 + 5, 0x000000), "") << "nothing left on the screen";
}

}  // namespace
