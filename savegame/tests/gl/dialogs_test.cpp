// The save and load dialogs on the offscreen renderer, answered by pushed keys: a slot saved with
// a typed description, the quick save into it, the load dialog choosing it, the description's box
// alone on the screen, the snapshot of the slot under the focus drawn opaque (an older file's
// picture without the opaque bit too), and snapshots of frames of any shape kept in their shape.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/screen_image.h"
#include "game/game_keys.h"
#include "game/game_requests.h"
#include "game/mission.h"
#include "game/tests/gl/game_screen_fixture.h"
#include "platform/game_globals.h"
#include "platform/ddio.h"
#include "player/player.h"
#include "render/grtext.h"
#include "savegame/gamesave.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/skin_builder.h"
#include "tests/support/ui_harness.h"
#include "ui/newui.h"
#include "ui/ui_system.h"
#include "ui/ui_window.h"

namespace {

class SaveDialogs : public GameScreenTest {
 protected:
  void SetUp() override {
    GameScreenTest::SetUp();
    if (HasFatalFailure()) return;
    ks_test::SetUpUiInput();
    clock_ = std::make_unique<ks_test::VirtualClock>();
    ASSERT_TRUE(ks_test::WriteSkins(dir_.path()));
    ui_Init(game_font_table[0], 640, 480);
    newui_InitBitmapCache();
    // The mission set-up makes the base directory's mission folder: this test's, not the last one's.
    snprintf(kept_base_, sizeof kept_base_, "%s", Base_directory);
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    InitMission();
    unsetenv("KS_NO_MESSAGEBOX");
    GameModeFlags = 1;
    FunctionMode = 1;
    Player_num = 0;
    Players[0].flags = 0;
    LastSaveSlot = -1;
  }
  void TearDown() override {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    ui_Close();
    newui_FreeBitmapCache();
    UI_abort_flag = 0;
    GameModeFlags = 0;
    ResetMission();
    snprintf(Base_directory, sizeof Base_directory, "%s", kept_base_);
    clock_.reset();
    GameScreenTest::TearDown();
  }
  std::string Slot(int n) {
    char path[SAVE_PATH_LEN];
    EXPECT_TRUE(SaveGameSlotPath(n, path, sizeof path));
    return path;
  }
  template <class F>
  void WithScript(ks_test::UiScript& script, F run) {
    script.Install();
    run();
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
    UI_abort_flag = 0;
  }

  std::unique_ptr<ks_test::VirtualClock> clock_;
  char kept_base_[sizeof Base_directory] = "";
};

TEST_F(SaveDialogs, SaveQuickSaveAndLoadByKeys) {
  // The first slot has the focus: Enter picks it, the description is typed, Enter saves.
  ks_test::UiScript save;
  save.Key(2, SDLK_RETURN);
  save.Type(6, "First");
  save.Key(20, SDLK_RETURN);
  // Alt+F2 asks for the save dialog, served between frames.
  WithScript(save, [] {
    ProcessNormalKey(KEY_F2 | KEY_ALTED);
    EXPECT_EQ(GameInterfaceRequest, GIR_SAVE);
    ProcessGameInterfaceRequest();
  });
  char description[SAVE_DESCRIPTION_LEN] = {};
  ASSERT_TRUE(GetSaveGameInfo(Slot(0).c_str(), description, nullptr));
  EXPECT_STREQ(description, "First");
  EXPECT_EQ(LastSaveSlot, 0);

  // F9 with the last slot's file gone: the slot is forgotten and the dialog opens (cancelled).
  std::filesystem::remove(Slot(0));
  ks_test::UiScript none;
  LastSaveSlot = 0;
  none.Key(2, SDLK_ESCAPE);
  WithScript(none, [] { ProcessNormalKey(KEY_F9); });
  EXPECT_EQ(LastSaveSlot, -1);
  EXPECT_FALSE(std::filesystem::exists(Slot(0)));

  ASSERT_TRUE(SaveGameState(Slot(0).c_str(), "First"));
  LastSaveSlot = 0;
  // F9 then saves into it again without a dialog.
  ks_test::UiScript quiet;
  WithScript(quiet, [] { ProcessNormalKey(KEY_F9); });
  EXPECT_EQ(quiet.Passes(), 0) << "no dialog";
  ASSERT_TRUE(GetSaveGameInfo(Slot(0).c_str(), description, nullptr));
  EXPECT_STREQ(description, "First");

  // Alt+F3 opens the load dialog: Enter on the first slot chooses it.
  ks_test::UiScript load;
  load.Key(2, SDLK_RETURN);
  SequencerState = 4;
  WithScript(load, [&] {
    ProcessNormalKey(KEY_F3 | KEY_ALTED);
    EXPECT_EQ(GameInterfaceRequest, GIR_LOAD);
    ProcessGameInterfaceRequest();
  });
  EXPECT_EQ(std::string(Savegame_load_path), Slot(0));
  EXPECT_EQ(SequencerState, 5);
}

// Keys one after another, two passes apart (typed text takes two passes a character).
struct key_steps {
  ks_test::UiScript script;
  int pass = 2;
  key_steps& key(SDL_Keycode k, int times = 1) {
    for (int i = 0; i < times; i++, pass += 2) script.Key(pass, k);
    return *this;
  }
  key_steps& type(const std::string& text) {
    script.Type(pass, text);
    pass += 2 * static_cast<int>(text.size()) + 2;
    return *this;
  }
};

// Another slot's description in other letters is refused (and asked again); a slot's own
// description is taken, after the confirmation a slot in use asks for.
TEST_F(SaveDialogs, DescriptionsAndOverwritesAreChecked) {
  std::filesystem::create_directories(dir_.file("savegame"));
  ASSERT_TRUE(SaveGameState(Slot(2).c_str(), "Two"));
  ASSERT_TRUE(SaveGameState(Slot(5).c_str(), "Arena"));
  char description[SAVE_DESCRIPTION_LEN] = {};

  key_steps taken;
  taken.key(SDLK_DOWN, 2).key(SDLK_RETURN).key(SDLK_BACKSPACE, 3).type("ARENA").key(SDLK_RETURN);
  taken.key(SDLK_RETURN);  // the refusal's OK
  taken.key(SDLK_ESCAPE);  // the description asked again: cancelled
  taken.key(SDLK_ESCAPE);  // the slot list: closed
  WithScript(taken.script, [] { SaveGameDialog(); });
  ASSERT_TRUE(GetSaveGameInfo(Slot(2).c_str(), description, nullptr));
  EXPECT_STREQ(description, "Two");
  EXPECT_EQ(LastSaveSlot, -1);

  key_steps own;
  own.key(SDLK_DOWN, 2).key(SDLK_RETURN).key(SDLK_RETURN).key(SDLK_y);
  WithScript(own.script, [] { SaveGameDialog(); });
  EXPECT_EQ(LastSaveSlot, 2);
  ASSERT_TRUE(GetSaveGameInfo(Slot(2).c_str(), description, nullptr));
  EXPECT_STREQ(description, "Two");
  EXPECT_FALSE(std::filesystem::exists(Slot(3)));
}

// A slot file whose snapshot is one colour, written as an older file would (no opaque bit): the
// load dialog shows it at its place, opaque; on a frame twice 640 x 480 (a level's) the dialog and
// its picture are drawn twice as large, the picture still in its place in the dialog.
TEST_F(SaveDialogs, TheLoadDialogShowsTheFocusedSlotsSnapshot) {
  std::filesystem::create_directories(dir_.file("savegame"));
  const int picture = bm_AllocBitmap(SAVE_SNAPSHOT_W, SAVE_SNAPSHOT_H, 0);
  ASSERT_GT(picture, 0);
  uint16_t* pixels = bm_GetPixels(picture);
  for (int i = 0; i < SAVE_SNAPSHOT_W * SAVE_SNAPSHOT_H; i++) pixels[i] = 0x1f << 10;  // red, bit 15 clear
  CFILE* f = cf_Open(Slot(0), "wb");
  ASSERT_NE(f, nullptr);
  char desc[SAVE_DESCRIPTION_LEN] = "Red room";
  cf_WriteBytes(desc, sizeof desc, f);
  cf_WriteInt16(f, 2);
  cf_WriteUInt8(f, 1);
  ASSERT_EQ(bm_SaveBitmap(f, picture), 1);
  cf_Close(f);
  bm_FreeBitmap(picture);

  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    ASSERT_TRUE(ks_test::StartRenderer(640 * scale, 480 * scale));
    ui_SetScreenMode(640 * scale, 480 * scale);
    ks_test::UiScript load;
    load.Capture(4, "preview");
    load.Key(6, SDLK_ESCAPE);
    bool chosen = true;
    WithScript(load, [&] { chosen = LoadGameDialog(); });
    EXPECT_FALSE(chosen);
    const screen_image* shot = load.Captured("preview");
    ASSERT_NE(shot, nullptr);
    // The window (448 x 384) is centred on 640 x 480; the picture lies centred across it, a
    // quarter of the free height down.
    const int x = (640 - 448) / 2 + (448 - SAVE_SNAPSHOT_W) / 2, y = (480 - 384) / 2 + (384 - SAVE_SNAPSHOT_H) / 4;
    EXPECT_EQ(ks_test::ProbePixel(*shot, (x + 80) * scale, (y + 60) * scale, 0xff0000, 16), "");
    EXPECT_EQ(ks_test::ProbePixel(*shot, (x + 3) * scale, (y + 3) * scale, 0xff0000, 16), "");
    EXPECT_EQ(
        ks_test::ProbePixel(*shot, (x + SAVE_SNAPSHOT_W - 3) * scale, (y + SAVE_SNAPSHOT_H - 3) * scale, 0xff0000, 16),
        "");
  }
  ASSERT_TRUE(ks_test::StartRenderer());
  ui_SetScreenMode(640, 480);
}

// The lines drawn while a test records them.
struct drawn_line {
  int x, y;  // the corner of what drew it (a window, or a gadget of one)
  std::string text;
};
std::vector<drawn_line>* g_lines = nullptr;

// While the description is asked, its box is all the dialog shows: every line drawn is drawn by
// it, from a corner inside it (the slot list laid under it showed its titles at the box's edge). A cancel brings the list
// back under the focus, and Escape closes it.
TEST_F(SaveDialogs, TheDescriptionsBoxTakesTheSlotListsPlace) {
  std::vector<drawn_line> lines;
  UIWindow* box = nullptr;
  UIWindow* list = nullptr;
  static const grtext_test_calls watch{[](const grtext_line& l) {
    if (g_lines) g_lines->push_back({l.origin_x, l.origin_y, std::string(l.text)});
  }};
  grtext_InstallTestCalls(&watch);
  ks_test::UiScript script;
  script.Call(1, [&] { list = ui_GetTopWindow(); });
  script.Key(2, SDLK_RETURN);
  script.Call(6, [&] {
    box = ui_GetTopWindow();
    g_lines = &lines;
  });
  script.Call(8, [&] { g_lines = nullptr; });
  script.Key(10, SDLK_ESCAPE);
  script.Call(14, [&] { EXPECT_EQ(ui_GetTopWindow(), list) << "the list is back"; });
  script.Key(16, SDLK_ESCAPE);
  WithScript(script, [] { SaveGameDialog(); });
  g_lines = nullptr;
  grtext_InstallTestCalls(nullptr);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box, list);
  ASSERT_FALSE(lines.empty()) << "the description's box drew its text";
  for (const drawn_line& l : lines)
    EXPECT_TRUE(l.x >= box->X() && l.y >= box->Y() && l.x < box->X() + box->W() && l.y < box->Y() + box->H())
        << "\"" << l.text << "\" drawn from " << l.x << "," << l.y << ", outside the description's box at " << box->X()
        << "," << box->Y() << " " << box->W() << "x" << box->H();
  EXPECT_EQ(LastSaveSlot, -1);
}

// A frame of any shape becomes a 160 x 120 snapshot holding all of it in its own shape, centred
// between opaque black bars: a frame whose left half is red and right half blue shows as such in
// the box its shape gives, black outside.
TEST_F(SaveDialogs, TheSnapshotKeepsTheShapeOfItsFrame) {
  struct Row {
    int w, h;
    int x, y, fit_w, fit_h;  // where the picture lies in the snapshot
  };
  const Row rows[] = {
      {640, 480, 0, 0, 160, 120},   {1920, 1080, 0, 15, 160, 90}, {1024, 768, 0, 0, 160, 120},
      {1280, 1024, 5, 0, 150, 120}, {1080, 1920, 46, 0, 68, 120}, {3000, 4, 0, 59, 160, 1},
  };
  constexpr uint16_t kRed = 0x8000 | 0x1f << 10, kBlue = 0x8000 | 0x1f, kBlack = 0x8000;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
    screen_image frame;
    screen_image_Create(&frame, r.w, r.h, SCREEN_IMAGE_RGBA, 1);
    for (int y = 0; y < r.h; y++)
      for (int x = 0; x < r.w; x++) {
        uint8_t* p = frame.pixels + (static_cast<size_t>(y) * r.w + x) * 4;
        p[x < r.w / 2 ? 0 : 2] = 255;
        p[3] = 255;
      }
    const int snapshot = SaveSnapshotOfCapture(frame);
    ASSERT_GT(snapshot, 0);
    ASSERT_EQ(bm_GetWidth(snapshot, 0), SAVE_SNAPSHOT_W);
    ASSERT_EQ(bm_GetHeight(snapshot, 0), SAVE_SNAPSHOT_H);
    const uint16_t* pixels = bm_GetPixels(snapshot);
    int faults = 0;
    for (int y = 0; y < SAVE_SNAPSHOT_H && faults < 4; y++)
      for (int x = 0; x < SAVE_SNAPSHOT_W && faults < 4; x++) {
        const uint16_t p = pixels[y * SAVE_SNAPSHOT_W + x];
        const bool inside = x >= r.x && x < r.x + r.fit_w && y >= r.y && y < r.y + r.fit_h;
        const int mid = r.x + r.fit_w / 2;
        // The columns next to the halves' meeting may blend them.
        const uint16_t want = !inside ? kBlack : x < mid - 1 ? kRed : x > mid ? kBlue : p;
        if (p != want) {
          faults++;
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << p << ", not " << want;
        }
      }
    bm_FreeBitmap(snapshot);
  }
  screen_image none;
  EXPECT_EQ(SaveSnapshotOfCapture(none), -1);
}

}  // namespace
