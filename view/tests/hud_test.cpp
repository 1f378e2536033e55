// The HUD on a recording renderer: the item table, the modes with their windows, masks and pilot
// writes, the frame passes and the scaling of the drawing primitives, message timing, wrapping
// and cutting, the persistent message, the message logs and consoles, and the dedicated server's
// printing. Fonts are written by the test: every glyph 8 pixels wide, the HUD font 12 high.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/mission.h"
#include "menus/pilot.h"
#include "objects/object.h"
#include "platform/controller.h"
#include "player/controls.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "savegame/demo.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/output_capture.h"
#include "tests/support/scripted_controller.h"
#include "tests/support/tempdir.h"
#include "view/hud.h"
#include "view/hud_input.h"
#include "view/hud_messages.h"
#include "view/tests/hud_recorder.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "view/view_objects.h"

namespace {

using ks_hud_test::fill_call;
using ks_hud_test::line_call;
using ks_hud_test::quad_call;
using ks_hud_test::text_call;

// Everything the HUD drew, and the message texts the watcher saw.
struct Recorded {
  std::vector<text_call> texts;
  std::vector<quad_call> quads;
  std::vector<line_call> lines;
  std::vector<fill_call> fills;
  int flushes = 0;
  std::vector<std::string> watched;
  std::vector<int> module_events;
  std::vector<std::pair<uint32_t, int>> demo_records;

  // Assigning a fresh object resets the lists and the flush count together, so a field added later
  // is cleared too.
  void clear() { *this = Recorded{}; }
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const text_call& t : texts) out.push_back(t.text);
    return out;
  }
};
// The recording callbacks capture nothing and so need a global to write to. SetUp clears it, and
// tests clear it again between steps when they count calls.
Recorded g_rec;

const hud_draw_calls kRecorder = {
    [](int bitmap, int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1, int alpha, int type) {
      g_rec.quads.push_back({bitmap, x0, y0, x1, y1, s0, t0, s1, t1, alpha, type});
    },
    [](uint32_t color, int x1, int y1, int x2, int y2) {
      g_rec.lines.push_back({color, x1, y1, x2, y2});
    },
    [](uint32_t, int x1, int y1, int x2, int y2) {
      // The colour of a filled rectangle is dropped; the tests look at where and how often the HUD
      // erases, not with what.
      g_rec.fills.push_back({x1, y1, x2, y2});
    },
    [](int x, int y, const char* text, int32_t color, uint8_t alpha, int32_t flags) {
      // The text is copied into a std::string here, because the caller's buffer may be reused
      // before the test looks at it.
      g_rec.texts.push_back({x, y, text, color, alpha, flags});
    },
    [] { g_rec.flushes++; },
};

// SetUp writes this height into the font files, and the expected line distances and centred
// positions are computed from it.
constexpr int kHudFontHeight = 12;

// The first pair is the whole screen, the second the 3D window inside it. The screen size is set
// first, since the window is placed within it: 640 by 480 in 800 by 600 starts at 80, 60.
void set_screen(int max_w, int max_h, int win_w, int win_h) {
  Max_window_w = max_w;
  Max_window_h = max_h;
  SetGameWindowSize(win_w, win_h);
}

class HudTest : public ::testing::Test {
 protected:
  // Brings the globals the HUD reads to known values, because they outlive a test. The order
  // matters: fonts before the HUD, the recorder before anything draws, and the pilot's mode and
  // masks before LoadHUDBitmaps takes them over.
  void SetUp() override {
    ks_test::InitBitmapsOnce();
    const char* names[] = {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt",
                           "largeui.fnt",  "lohud.fnt",     "hihud.fnt"};
    for (const char* name : names) {
      ks_test::FontDesc desc;
      desc.height = kHudFontHeight;
      desc.first = 32;
      desc.last = 126;
      ASSERT_TRUE(ks_test::WriteFontFile(fonts_.file(name), desc));
    }
    ASSERT_TRUE(cf_AddSearchPath(fonts_.path()));
    InitGameFonts();
    grtext_SetFont(game_font_table[HUD_FONT]);
    grtext_SetClipWindow(0, 0, 640, 480);
    grtext_Reset();
    g_rec.clear();
    // The table is static because the installed pointer is used long after SetUp has returned. Its
    // callback keeps each message text the watcher is told.
    static const view_object_calls watch = {nullptr, [](const char* text) { g_rec.watched.emplace_back(text); },
                                            nullptr};
    ViewObjectsInstallTestCalls(&watch);
    HudSetDrawCalls(&kRecorder);
    Dedicated_server = false;
    DemoState = DS_NONE;
    GameModeFlags = 1;
    Screen_mode = SM_GAME;
    set_screen(640, 480, 640, 480);
    Game_time = 100.0f;
    Frametime = 0.05f;
    Player_num = 0;
    Players[0].flags = 0;
    Players[0].guided_missile = nullptr;
    Players[0].zoom_distance = 0;
    Current_pilot.saved_hud_mode = 0;
    Current_pilot.hud_stat = STAT_SHIELDS | STAT_ENERGY;
    Current_pilot.hud_graphical_stat = STAT_SHIELDS;
    Current_mission.cur_level = 0;
    HUD_hints_shown = false;
    HUD_hint_mask = -1;
    InitHUD();
    LoadHUDBitmaps();  // mode 0 from the pilot; the image files do not exist
    // LoadHUDBitmaps has just applied the pilot's mode with its mask, so the tests' own mask has
    // to be set after it. From here on messages alone are shown until a test asks for more.
    SetHUDStatMask(STAT_MESSAGES, 0);
    HUD_saved_window_w = HUD_saved_window_h = 0;
  }
  void TearDown() override {
    // The HUD's mode outlives the HUD: a later test's frame would draw in the mode left here.
    Dedicated_server = false;
    // SetHUDMode does nothing on a dedicated server or outside the game screen, so both conditions
    // are undone before the mode is put back to normal.
    Screen_mode = SM_GAME;
    SetHUDMode(HUD_MODE_NORMAL);
    CloseHUD();
    FreeHUDBitmaps();
    HudSetDrawCalls(nullptr);
    ViewObjectsInstallTestCalls(nullptr);
    DemoInstallTestCalls(nullptr);
    GameModuleInstallTestCalls(nullptr);
    FreeGameDLL();
    Dedicated_server = false;
    DemoState = DS_NONE;
    GameModeFlags = 0;
    Screen_mode = SM_NULL;
    Players[0].flags = 0;
    Players[0].guided_missile = nullptr;
    Current_pilot.saved_hud_mode = 0;
    grtext_Reset();
    grfont_FreeAll();
    FreeFontTemplate();
    cf_ClearSearchPaths();
  }

  // One HUD frame at the current game time (the list's own clock), then the game time moves on.
  void frame(float dt = 0) {
    RenderHUDFrame();
    Game_time += dt;
  }
  // The message-list lines drawn by one frame, top first.
  std::vector<std::string> shown_lines() {
    // Only the texts are cleared, so watched messages and other records keep adding up across
    // calls. The result holds every text of the frame, so it equals the message lines only while
    // nothing else draws text.
    g_rec.texts.clear();
    RenderHUDFrame();
    return g_rec.strings();
  }
  // A line takes the font height plus 3 scaled pixels of space: 12 + 3 = 15 in the 640 by 480
  // window.
  static int line_height() { return static_cast<int>(kHudFontHeight + 3 * HUD_scale_y); }

  ks_test::TempDir fonts_;
};

hud_item item_of(uint8_t type, uint16_t stat = 0, uint16_t flags = 0) {
  hud_item item{};
  item.type = type;
  item.stat = stat;
  item.flags = flags;
  item.slot = 77;  // what the caller reads back when nothing is added
  return item;
}

// A non-zero stat is what marks an entry as used.
int used_items() {
  int n = 0;
  for (int i = 0; i < MAX_HUD_ITEMS; i++) n += GetHUDItem(i)->stat != 0;
  return n;
}

// ---- Items ----

TEST_F(HudTest, ItemTypesBringTheirStatisticBits) {
  // The type's own bit is added to the caller's: shields with STAT_SPECIAL end up with both. A
  // type without a bit of its own, such as 13, occupies its entry only if the caller brings one.
  const struct {
    uint8_t type;
    uint16_t caller_stat;
    uint16_t stat;  // 0: the entry stays free
  } cases[] = {
      {HUD_ITEM_PRIMARY, 0, STAT_PRIMARY},
      {HUD_ITEM_SECONDARY, 0, STAT_SECONDARY},
      {HUD_ITEM_SHIELDS, 0, STAT_SHIELDS},
      {HUD_ITEM_ENERGY, 0, STAT_ENERGY},
      {HUD_ITEM_AFTERBURNER, 0, STAT_AFTERBURN},
      {HUD_ITEM_INVENTORY, 0, STAT_INVENTORY},
      {HUD_ITEM_SHIPSTATUS, 0, STAT_SHIP},
      {HUD_ITEM_WARNINGS, 0, STAT_WARNING},
      {9, 0, 0x0400},
      {10, 0, 0x0400},
      {HUD_ITEM_CNTRMEASURE, 0, STAT_CNTRMEASURE},
      {HUD_ITEM_SCORE, 0, STAT_SCORE},
      {13, 0, 0},
      {19, 0, 0},
      {13, STAT_CUSTOM, STAT_CUSTOM},
      {HUD_ITEM_CUSTOM, 0, STAT_CUSTOM},
      {HUD_ITEM_TIMER, 0, STAT_CUSTOM},
      {HUD_ITEM_SHIELDS, STAT_SPECIAL, STAT_SHIELDS | STAT_SPECIAL},
      {200, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    InitHUD();
    hud_item item = item_of(c.type, c.caller_stat);
    AddHUDItem(&item);
    // The slot is reported even for types whose stat stays 0. In that case the entry still counts
    // as free and the next item would take it.
    EXPECT_EQ(item.slot, 0);
    EXPECT_EQ(GetHUDItem(0)->stat, c.stat);
    EXPECT_EQ(used_items(), c.stat ? 1 : 0);
  }
}

TEST_F(HudTest, TheTableFillsToThirtyTwoAndAFreedEntryIsTakenNext) {
  for (int i = 0; i < MAX_HUD_ITEMS; i++) {
    hud_item item = item_of(HUD_ITEM_SHIELDS);
    item.x = static_cast<int16_t>(i);
    AddHUDItem(&item);
    ASSERT_EQ(item.slot, i);
  }
  hud_item extra = item_of(HUD_ITEM_ENERGY);
  AddHUDItem(&extra);
  // A full table leaves the caller's item alone: the slot still reads 77, and the loop below shows
  // that no entry was overwritten.
  EXPECT_EQ(extra.slot, 77);
  EXPECT_EQ(used_items(), MAX_HUD_ITEMS);
  for (int i = 0; i < MAX_HUD_ITEMS; i++) EXPECT_EQ(GetHUDItem(i)->type, HUD_ITEM_SHIELDS);

  FreeHUDItem(5);
  EXPECT_EQ(GetHUDItem(5)->slot, HUD_INVALID_SLOT);
  // The item refused before is offered again and lands in entry 5, the only free one.
  AddHUDItem(&extra);
  EXPECT_EQ(extra.slot, 5);
  EXPECT_EQ(GetHUDItem(5)->type, HUD_ITEM_ENERGY);

  // Indices outside the table are refused.
  EXPECT_EQ(GetHUDItem(-1), nullptr);
  EXPECT_EQ(GetHUDItem(MAX_HUD_ITEMS), nullptr);
  FreeHUDItem(MAX_HUD_ITEMS);
  FreeHUDItem(-3);
  EXPECT_EQ(used_items(), MAX_HUD_ITEMS);
  AddHUDItem(nullptr);
}

TEST_F(HudTest, TextItemsOwnTheirText) {
  char text[] = "caller's text";
  hud_item item = item_of(HUD_ITEM_CUSTOMTEXT);
  item.data.text = text;
  AddHUDItem(&item);
  // Changing the caller's buffer after the add shows that the item holds a copy.
  text[0] = 'X';
  EXPECT_STREQ(GetHUDItem(item.slot)->data.text, "caller's text");

  const std::string long_text(300, 'a');
  const struct {
    int buffer_size;
    size_t kept;
  } buffers[] = {{255, 254}, {1, 0}, {0, 0}, {-5, 0}};
  // One byte of the buffer goes to the NUL, so 255 keeps 254 characters and 1 keeps none. Sizes of
  // 0 and -5 must still leave a readable empty string, since strlen is called on it.
  for (const auto& b : buffers) {
    SCOPED_TRACE(b.buffer_size);
    hud_item buffer = item_of(HUD_ITEM_CUSTOMTEXT2);
    buffer.buffer_size = b.buffer_size;
    AddHUDItem(&buffer);
    ASSERT_EQ(FindCustomText2Item(), buffer.slot);
    SetHUDCustomText2(long_text.c_str());
    EXPECT_EQ(strlen(GetHUDItem(buffer.slot)->data.text), b.kept);
    FreeHUDItem(buffer.slot);
    EXPECT_EQ(FindCustomText2Item(), -1);
  }
  SetHUDCustomText2("no item: nothing happens");
}

TEST_F(HudTest, ConfigurationAndLevelItemsAreClearedApart) {
  const uint16_t flags[] = {0, HUD_FLAG_PERSISTENT, HUD_FLAG_LEVEL, HUD_FLAG_SMALL,
                            HUD_FLAG_PERSISTENT | HUD_FLAG_LEVEL};
  // InitHUD empties the table first, so the five items land in entries 0 to 4 in the order of the
  // flags. The expected lists below depend on that order.
  auto add_all = [&] {
    InitHUD();
    for (uint16_t f : flags) {
      hud_item item = item_of(HUD_ITEM_SHIELDS, 0, f);
      AddHUDItem(&item);
    }
  };
  auto left = [&] {
    std::vector<uint16_t> out;
    for (int i = 0; i < MAX_HUD_ITEMS; i++)
      if (GetHUDItem(i)->stat) out.push_back(GetHUDItem(i)->flags);
    return out;
  };
  add_all();
  ClearConfigHUDItems();
  // Either of the persistent and level flags protects an item from a configuration reload; the
  // small flag does not.
  EXPECT_EQ(left(), (std::vector<uint16_t>{HUD_FLAG_PERSISTENT, HUD_FLAG_LEVEL, HUD_FLAG_PERSISTENT | HUD_FLAG_LEVEL}));
  add_all();
  ClearLevelHUDItems();
  // The level flag decides here: the item that is both persistent and level goes as well.
  EXPECT_EQ(left(), (std::vector<uint16_t>{0, HUD_FLAG_PERSISTENT, HUD_FLAG_SMALL}));
  // Level items also go with the messages' reset; the configuration reload keeps them and adds
  // the score item.
  add_all();
  // The reload frees entries 0 and 3, whose flags are 0 and small, and puts the score item in
  // entry 0. The message reset then frees the level items in 2 and 4, which leaves the score and
  // the persistent item. No hud.inf exists here, so the score does not come from a file.
  LoadHUDConfig("hud.inf", nullptr);
  ResetHUDMessages();
  EXPECT_EQ(left(), (std::vector<uint16_t>{0, HUD_FLAG_PERSISTENT}));
  EXPECT_EQ(GetHUDItem(0)->type, HUD_ITEM_SCORE) << "in the first entry the configuration freed";
  EXPECT_EQ(GetHUDItem(0)->x, 640);
  EXPECT_EQ(GetHUDItem(0)->color, 0x00FF00u);
}

TEST_F(HudTest, StatMaskSetsAndClearsTheGraphicalBit) {
  const uint8_t types[] = {HUD_ITEM_SHIELDS, HUD_ITEM_ENERGY, HUD_ITEM_PRIMARY};
  for (uint8_t t : types) {
    hud_item item = item_of(t);
    AddHUDItem(&item);
  }
  SetHUDStatMask(STAT_MESSAGES | STAT_SHIELDS, STAT_ENERGY | STAT_PRIMARY);
  // The overall mask is the union of both arguments, while the graphical bit is kept on the single
  // items.
  EXPECT_EQ(HUD_stat_mask, STAT_MESSAGES | STAT_SHIELDS | STAT_ENERGY | STAT_PRIMARY);
  EXPECT_EQ(GetHUDItem(0)->stat, STAT_SHIELDS);
  EXPECT_EQ(GetHUDItem(1)->stat, STAT_ENERGY | STAT_GRAPHICAL);
  EXPECT_EQ(GetHUDItem(2)->stat, STAT_PRIMARY | STAT_GRAPHICAL);
  // A second call replaces the first one: items no longer named in the graphical mask lose the
  // bit, even when they are not in the new mask at all.
  SetHUDStatMask(STAT_SHIELDS, 0);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(GetHUDItem(i)->stat & STAT_GRAPHICAL) << i;
}

// ---- Modes ----

TEST_F(HudTest, ModesSetWindowsAndMasks) {
  set_screen(800, 600, 640, 480);
  // The frame-rate bit has to survive each mode change, while the warning and inventory bits are
  // replaced by the mode's own mask.
  SetHUDStatMask(STAT_FPS | STAT_WARNING | STAT_INVENTORY, 0);
  const struct {
    const char* what;
    int mode;
    int got_mode;
    int x, y, w, h;
    uint16_t mask;
  } steps[] = {
      {"letterbox: full width, two thirds high, centred", HUD_MODE_LETTERBOX, 1, 0, 100, 800, 400,
       STAT_FPS | STAT_MESSAGES},
      {"full: the size before letterbox", HUD_MODE_FULL, 3, 80, 60, 640, 480, STAT_FPS | STAT_MESSAGES},
      {"normal: the pilot's mask with the score", HUD_MODE_NORMAL, 0, 80, 60, 640, 480,
       STAT_FPS | STAT_SHIELDS | STAT_ENERGY | STAT_SCORE},
      {"cockpit without a cockpit: normal", HUD_MODE_COCKPIT, 0, 80, 60, 640, 480,
       STAT_FPS | STAT_SHIELDS | STAT_ENERGY | STAT_SCORE},
      {"unknown: nothing but the mode", 7, 7, 80, 60, 640, 480, STAT_FPS | STAT_SHIELDS | STAT_ENERGY | STAT_SCORE},
  };
  // Each step starts from the state the one before left, so the rows can't be reordered. Letterbox
  // makes the window 600 * 2 / 3 = 400 high at y (600 - 400) / 2 = 100, and the full mode then has
  // to bring back 640 by 480.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    g_rec.watched.clear();
    SetHUDMode(s.mode);
    EXPECT_EQ(GetHUDMode(), s.got_mode);
    EXPECT_EQ(Game_window_x, s.x);
    EXPECT_EQ(Game_window_y, s.y);
    EXPECT_EQ(Game_window_w, s.w);
    EXPECT_EQ(Game_window_h, s.h);
    EXPECT_EQ(HUD_stat_mask, s.mask);
    const std::vector<std::string> told = s.mode == HUD_MODE_COCKPIT
                                              ? std::vector<std::string>{GetTableString(TXT_NO_COCKPIT)}
                                              : std::vector<std::string>{};
    EXPECT_EQ(g_rec.watched, told);
  }
}

TEST_F(HudTest, LetterboxTwiceSavesTheLetterboxSize) {
  set_screen(800, 600, 640, 480);
  SetHUDMode(HUD_MODE_LETTERBOX);
  // The second call stores the current 800 by 400 over the remembered 640 by 480. Leaving
  // letterbox therefore returns to 800 by 400, and the remembered size is cleared to 0.
  SetHUDMode(HUD_MODE_LETTERBOX);
  SetHUDMode(HUD_MODE_NORMAL);
  EXPECT_EQ(Game_window_w, 800);
  EXPECT_EQ(Game_window_h, 400);
  EXPECT_EQ(Game_window_y, 100);
  EXPECT_EQ(HUD_saved_window_w, 0);
}

TEST_F(HudTest, ThePilotIsWrittenOnlyBetweenNormalAndCockpit) {
  const struct {
    const char* what;
    int pilot_mode;  // the mode LoadHUDBitmaps takes from the pilot
    int to;
    int saved_after;
  } cases[] = {
      {"0 to 1", 0, HUD_MODE_LETTERBOX, 9},
      {"1 to 3", 1, HUD_MODE_FULL, 9},
      {"2 to 3", 2, HUD_MODE_FULL, 9},
      {"2 to 0", 2, HUD_MODE_NORMAL, 0},
      {"2 to 2 falls back to 0", 2, HUD_MODE_COCKPIT, 0},
      {"0 to 2 falls back to 0", 0, HUD_MODE_COCKPIT, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Current_pilot.saved_hud_mode = static_cast<uint8_t>(c.pilot_mode);
    // The starting mode comes from the pilot because SetHUDMode can't reach mode 2 here: without a
    // cockpit it falls back to normal.
    LoadHUDBitmaps();
    ASSERT_EQ(GetHUDMode(), c.pilot_mode);
    Current_pilot.saved_hud_mode = 9;  // a write shows as a change of this
    SetHUDMode(c.to);
    EXPECT_EQ(Current_pilot.saved_hud_mode, c.saved_after);
  }
}

TEST_F(HudTest, ModeChangesNothingOutsideTheGameScreenOrOnAServer) {
  for (int variant = 0; variant < 2; variant++) {
    // Each round breaks just one condition: first the menu screen without a server, then a server
    // on the game screen.
    Screen_mode = variant == 0 ? SM_MENU : SM_GAME;
    Dedicated_server = variant == 1;
    SetHUDMode(HUD_MODE_LETTERBOX);
    EXPECT_EQ(GetHUDMode(), HUD_MODE_NORMAL);
    EXPECT_EQ(Game_window_h, 480);
    EXPECT_EQ(HUD_stat_mask, STAT_MESSAGES);
  }
  Dedicated_server = false;
  Screen_mode = SM_GAME;
  SetHUDMode(HUD_MODE_FULL);
  // The cockpit toggle has no effect in the full mode, so the one message counted at the end comes
  // from the second toggle.
  ToggleHUDCockpit();
  EXPECT_EQ(GetHUDMode(), HUD_MODE_FULL);
  SetHUDMode(HUD_MODE_NORMAL);
  ToggleHUDCockpit();  // no cockpit: back to normal with the message
  EXPECT_EQ(GetHUDMode(), HUD_MODE_NORMAL);
  EXPECT_EQ(g_rec.watched.size(), 1u);
}

// ---- Frame and primitives ----

struct quad_case {
  // The screen and window sizes come first, then the rectangle in HUD units, then the corners
  // expected in window pixels.
  int max_w, max_h, win_w, win_h;
  int x, y, w, h;
  int x0, y0, x1, y1;
};
// The item's draw callback takes only the item and can't capture the current case, so the case is
// passed through this global.
quad_case g_quad;

TEST_F(HudTest, QuadsAndTextScaleToTheWindow) {
  // Scaling is relative to 640 by 480: at 1024 by 768 the factor is 1.6, so x 10 becomes 16 and
  // the right edge 16 + 48 = 64. At 800 by 600 position and size are both 3 * 1.25 = 3.75, cut to
  // 3, so the edge is 6 and not the 7 that cutting 7.5 would give.
  const quad_case cases[] = {
      {640, 480, 640, 480, 10, 20, 30, 40, 10, 20, 40, 60},
      {640, 480, 320, 240, 10, 20, 30, 40, 5, 10, 20, 30},
      {1024, 768, 1024, 768, 10, 20, 30, 40, 16, 32, 64, 96},
      {800, 600, 800, 600, 3, 3, 3, 3, 3, 3, 6, 6},  // each side truncated on its own
      {1024, 768, 640, 480, 639, 479, 1, 1, 639, 479, 640, 480},
  };
  // An item whose callback draws, as item renderers and game modules do.
  hud_item item = item_of(HUD_ITEM_CUSTOM);
  item.draw = [](hud_item*) {
    RenderHUDQuad(g_quad.x, g_quad.y, g_quad.w, g_quad.h, 0, 0, 1, 1, 5, 128);
    RenderHUDQuad(0, 0, 1, 1, 0, 0, 1, 1, 6, 200, 2);
    RenderHUDText(0xFF00FF, 100, 0, g_quad.x, g_quad.y, "%d%%", 50);
    RenderHUDTextString(0, 0x00FF00, 100, 1, g_quad.x, g_quad.y, "100%s literal");
  };
  AddHUDItem(&item);
  SetHUDStatMask(STAT_CUSTOM, 0);
  for (const quad_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.win_w) + " in " + std::to_string(c.max_w));
    set_screen(c.max_w, c.max_h, c.win_w, c.win_h);
    g_quad = c;
    g_rec.clear();
    RenderHUDFrame();
    // The first call has no glow and draws one quad; the second has glow 2 and draws three, all
    // additive. The text calls work alike: one for glow 0 and two for glow 1.
    ASSERT_EQ(g_rec.quads.size(), 4u);
    EXPECT_EQ(g_rec.quads[0].x0, c.x0);
    EXPECT_EQ(g_rec.quads[0].y0, c.y0);
    EXPECT_EQ(g_rec.quads[0].x1, c.x1);
    EXPECT_EQ(g_rec.quads[0].y1, c.y1);
    EXPECT_EQ(g_rec.quads[0].alpha_type, 3);
    EXPECT_EQ(g_rec.quads[0].alpha, 128);
    for (int i = 1; i < 4; i++) EXPECT_EQ(g_rec.quads[i].alpha_type, 9) << "glow passes are additive";
    ASSERT_EQ(g_rec.texts.size(), 3u);
    EXPECT_EQ(g_rec.texts[0].text, "50%");
    EXPECT_EQ(g_rec.texts[0].x, c.x0);
    EXPECT_EQ(g_rec.texts[0].y, c.y0);
    EXPECT_EQ(g_rec.texts[0].color, 0xFF00FF);
    EXPECT_EQ(g_rec.texts[0].flags, 0);
    // RenderHUDTextString does not format its text, so the %s comes out as typed, whereas
    // RenderHUDText turned "%d%%" into "50%".
    EXPECT_EQ(g_rec.texts[1].text, "100%s literal");
    EXPECT_EQ(g_rec.texts[1].flags, GRTEXT_FLAG_ADDITIVE);
    EXPECT_EQ(g_rec.texts[2].text, "100%s literal") << "glow 1 draws twice";
  }
  // Formatting is bounded to 127 characters.
  const std::string long_text(500, 'w');
  g_rec.clear();
  RenderHUDTextString(0, 0, 255, 0, 0, 0, long_text.c_str());
  RenderHUDText(0, 255, 0, 0, 0, "%s", long_text.c_str());
  ASSERT_EQ(g_rec.texts.size(), 2u);
  EXPECT_EQ(g_rec.texts[0].text.size(), 127u);
  EXPECT_EQ(g_rec.texts[1].text.size(), 127u);
}

TEST_F(HudTest, ReducedWindowsMoveSmallItemsToTheFullScreenPass) {
  static int inside = 0, outside = 0;
  // Tells the callback which of the two passes is running, since the item is the same in both.
  static bool outside_pass = false;
  hud_item item = item_of(HUD_ITEM_CUSTOM, 0, HUD_FLAG_SMALL);
  item.draw = [](hud_item*) {
    (outside_pass ? outside : inside)++;
    // The window has to span the whole screen during this pass, so that small items are placed on
    // the screen and not in the reduced window.
    if (outside_pass) {
      EXPECT_EQ(Game_window_w, Max_window_w);
    }
  };
  AddHUDItem(&item);
  SetHUDStatMask(STAT_CUSTOM, 0);
  const struct {
    int max_w, win_w;
    float text_scale;
    bool small;
  } cases[] = {
      {1024, 640, 0.8f, true}, {1024, 1024, 1.0f, false}, {1000, 600, 0.6f, true},
      {1000, 800, 0.8f, true}, {1000, 810, 1.0f, false},
  };
  // A window of up to 0.8 of the screen's width counts as small: 800 of 1000 does, 810 does not.
  // The text scale moves in steps: 640 / 1024 = 0.625 still gives 0.8, while 600 / 1000 gives 0.6.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.win_w) + " in " + std::to_string(c.max_w));
    set_screen(c.max_w, 768, c.win_w, 480);
    inside = outside = 0;
    RenderHUDFrame();
    outside_pass = true;
    RenderHUDOutsideWindow();
    outside_pass = false;
    EXPECT_EQ(HUD_small_window, c.small);
    EXPECT_FLOAT_EQ(HUD_text_scale, c.text_scale);
    // The item is drawn once per frame in either case: inside the window normally, in the
    // full-screen pass when the window is small.
    EXPECT_EQ(inside, c.small ? 0 : 1);
    EXPECT_EQ(outside, c.small ? 1 : 0);
    EXPECT_EQ(Game_window_w, c.win_w) << "the window is restored after the full-screen pass";
  }
}

TEST_F(HudTest, FrameRateTextChangesAtMostFourTimesASecond) {
  SetHUDStatMask(STAT_FPS, 0);
  std::vector<std::string> shown;
  for (int i = 0; i < 100; i++) {
    // The rate changes in every frame, so a text that followed it directly would change up to 100
    // times.
    Frametime = (i % 2) ? 0.01f : 0.02f;  // 100 and 50 frames a second by turns
    g_rec.texts.clear();
    RenderHUDFrame();
    ASSERT_FALSE(g_rec.texts.empty());
    EXPECT_EQ(g_rec.texts[0].x, 10);
    // Only changes are kept. The 100 frames take 50 * 0.01 + 50 * 0.02 = 1.5 seconds, which holds
    // 6 quarter seconds; with the first value that makes about 7 texts, hence the limit of 8. The
    // lower limit of 2 shows that the text is not frozen.
    if (shown.empty() || shown.back() != g_rec.texts[0].text) shown.push_back(g_rec.texts[0].text);
  }
  // 1.5 seconds of frames: the value is taken at the start and every quarter second after.
  EXPECT_LE(shown.size(), 8u);
  EXPECT_GE(shown.size(), 2u);
}

TEST_F(HudTest, OverlaysAndRearViewReplaceTheItems) {
  static int drawn = 0;
  hud_item item = item_of(HUD_ITEM_CUSTOM);
  item.draw = [](hud_item*) { drawn++; };
  AddHUDItem(&item);
  SetHUDStatMask(STAT_CUSTOM, 0);
  object missile{};
  // A guided missile shown in a small view leaves the main view, and its HUD, to the ship.
  const struct {
    const char* what;
    uint32_t flags;
    bool guided;
    bool in_small_view;
    int items;
    int lines;
    uint32_t cross;
    int arm;
  } cases[] = {
      {"items", 0, false, false, 1, 0, 0, 0},
      {"rear view", PLAYER_FLAGS_REARVIEW, false, false, 0, 0, 0, 0},
      {"guided missile", 0, true, false, 0, 2, 0x00FF00, 6},
      {"guided missile in a small view", 0, true, true, 1, 0, 0, 0},
      {"zoom", 0x80000, false, false, 0, 2, 0x00FF00, 8},
      {"zoom on a target", 0x80000 | 0x40000, false, false, 0, 2, 0xFF0000, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Players[0].flags = c.flags;
    Players[0].guided_missile = c.guided ? &missile : nullptr;
    Guided_missile_small_view = c.in_small_view;
    drawn = 0;
    g_rec.clear();
    RenderHUDFrame();
    EXPECT_EQ(HUDDrawsCockpit(), c.items > 0) << "the cockpit goes with the items in mode 0";
    EXPECT_EQ(drawn, c.items);
    ASSERT_EQ(static_cast<int>(g_rec.lines.size()), c.lines);
    if (c.lines) {
      EXPECT_EQ(g_rec.lines[0].color, c.cross);
      // The cross is centred in the 640 by 480 window, with arms of 6 pixels for a guided missile
      // and 8 for the zoom. The first line is the horizontal one, the second the vertical one.
      EXPECT_EQ(g_rec.lines[0].x1, 320 - c.arm);
      EXPECT_EQ(g_rec.lines[0].x2, 320 + c.arm);
      EXPECT_EQ(g_rec.lines[1].y1, 240 - c.arm);
      ASSERT_FALSE(g_rec.texts.empty());
      EXPECT_EQ(g_rec.texts[0].color, 0xFF0000);
      EXPECT_EQ(g_rec.texts[0].y, 240 - 50);
    }
  }
  // The fixture does not reset this flag, so it is put back here.
  Guided_missile_small_view = false;
}

TEST_F(HudTest, DemoTextKeyHintsAndTheModuleEvent) {
  // The table has no shield item, so this mask draws nothing and the texts counted below belong to
  // the demo label and the hints.
  SetHUDStatMask(STAT_SHIELDS, 0);
  DemoState = DS_RECORDING;
  g_rec.clear();
  RenderHUDFrame();
  ASSERT_EQ(g_rec.texts.size(), 1u);
  EXPECT_EQ(g_rec.texts[0].text, GetTableString(400));
  EXPECT_EQ(g_rec.texts[0].color, static_cast<int32_t>(DEMO_TEXT_COLOR));
  EXPECT_EQ(g_rec.texts[0].y, 300);
  DemoState = DS_NONE;

  // Without a game controller no binding has a text: a mask of 0 or of bits shows the title only;
  // -1 nothing.
  const struct {
    bool shown;
    int32_t mask;
    size_t texts;
  } hints[] = {{true, 0, 1}, {true, 0x7FFF, 1}, {true, -1, 0}, {false, 0, 0}};
  for (const auto& h : hints) {
    HUD_hints_shown = h.shown;
    HUD_hint_mask = h.mask;
    g_rec.clear();
    RenderHUDFrame();
    ASSERT_EQ(g_rec.texts.size(), h.texts) << h.mask;
    if (h.texts) {
      EXPECT_EQ(g_rec.texts[0].x, 15);
    }
  }
  // With bindings, each hint line shows the bound keys of its functions: bit 0 is forward thrust
  // (function 1 on the keyboard sheet), bit 12 fire primary (function 19); a function with nothing
  // bound adds nothing, and a line with no text is not drawn.
  {
    ks_test::ScriptedController controller;
    Controller = &controller;
    const int keys[2] = {CTI_KEY, CTI_KEY};
    const uint8_t none[2] = {0, 0};
    // Two key codes are packed for forward thrust, but the hint expected below names one key.
    controller.set_function_binding(1, keys, ctlr_PackBinding(0x1E, 0x2C, 0, 0), none);
    controller.set_function_binding(19, keys, ctlr_PackBinding(0x9D, 0, 0, 0), none);
    // The binding of reverse thrust holds no key, so its mask bit must not produce a line.
    controller.set_function_binding(2, keys, ctlr_PackBinding(0, 0, 255, 255), none);
    HUD_hints_shown = true;
    HUD_hint_mask = 0x1 | 0x2 | 0x1000;
    g_rec.clear();
    RenderHUDFrame();
    ASSERT_EQ(g_rec.texts.size(), 3u) << "the title and two lines; reverse thrust has no binding";
    EXPECT_EQ(g_rec.texts[1].text, std::string(GetTableString(875)) + " : a");
    EXPECT_EQ(g_rec.texts[2].text, std::string(GetTableString(887)) + " : rctrl");
    // The fire line follows the thrust line directly, 14 pixels below; the skipped function leaves
    // no gap.
    EXPECT_EQ(g_rec.texts[2].y, g_rec.texts[1].y + 14);
    // The controller is a local of this block, so the global pointer has to be cleared before the
    // block ends.
    Controller = nullptr;
    HUD_hints_shown = false;
    HUD_hint_mask = -1;
  }

  // Static, since the pointer stays installed until TearDown removes it. The result field must
  // arrive as 0 with each event.
  static const game_module_calls calls = {[](int event, dllinfo* info) {
    g_rec.module_events.push_back(event);
    EXPECT_EQ(info->result, 0);
  }};
  GameModuleInstallTestCalls(&calls);
  RenderHUDFrame();
  EXPECT_TRUE(g_rec.module_events.empty()) << "no module is loaded";
  ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
  RenderHUDFrame();
  // Two frames with a loaded module must give two events, one for each frame.
  RenderHUDFrame();
  EXPECT_EQ(g_rec.module_events, (std::vector<int>{EVT_CLIENT_HUD_INTERVAL, EVT_CLIENT_HUD_INTERVAL}));
}

TEST_F(HudTest, DirtyRectanglesAreErasedInEachOfTheNextThreeFrames) {
  hud_rect_history history;
  InitHUDRectHistory(&history);
  SetHUDRect(&history.rect[0], 1, 2, 3, 4);
  for (int frame = 0; frame < 4; frame++) {
    g_rec.fills.clear();
    ClearHUDDirtyRects(&history);
    if (frame == 0) SetHUDRect(&history.rect[0], 5, 6, 7, 8);  // drawn again in the next frame
    // Each rectangle is erased three times. The first is erased in frames 0, 1 and 2; the second,
    // set after the erasing in frame 0, in frames 1, 2 and 3. That makes 1, 2, 2 and 1 fills, and
    // none in the call after the loop.
    const size_t expected = frame == 0 ? 1 : frame < 3 ? 2 : 1;
    EXPECT_EQ(g_rec.fills.size(), expected) << frame;
  }
  g_rec.fills.clear();
  ClearHUDDirtyRects(&history);
  EXPECT_TRUE(g_rec.fills.empty());
  ClearHUDDirtyRects(nullptr);
}

// ---- Messages ----

TEST_F(HudTest, MessagesScrollRepeatAndAge) {
  EXPECT_TRUE(AddHUDMessage("one"));
  EXPECT_FALSE(AddHUDMessage("one")) << "a repeat of the last line";
  EXPECT_TRUE(AddHUDMessage("two"));
  EXPECT_TRUE(AddHUDMessage("one")) << "the same text after another";
  EXPECT_TRUE(AddHUDMessage("four"));
  // The list shows three lines, so the fourth accepted message pushes the first "one" out. The log
  // below keeps all four.
  EXPECT_EQ(shown_lines(), (std::vector<std::string>{"two", "one", "four"}));
  EXPECT_EQ(HUD_message_log.Count(), 4);
  // The watcher is told of the refused repeat too, so it has five texts where the log has four.
  EXPECT_EQ(g_rec.watched, (std::vector<std::string>{"one", "one", "two", "one", "four"}));

  // The top line has 5 seconds from when it arrived; it slides out over the last half second.
  const float start = HUD_messages.time;
  const int L = line_height();
  // At 4.75 seconds half of the last half second is over, so the scroll is 0.25 * 2 * 15 = 7.5,
  // cut to -7. The frames at 5.1, 10.2 and 15.3 take one line each.
  const struct {
    float at;
    int scroll;
    std::vector<std::string> lines;
  } ages[] = {
      {4.0f, 0, {"two", "one", "four"}},
      {4.75f, -static_cast<int>(0.25f * 2 * L), {"two", "one", "four"}},
      {5.1f, 0, {"one", "four"}},
      {10.2f, 0, {"four"}},
      {15.3f, 0, {}},
  };
  for (const auto& a : ages) {
    SCOPED_TRACE(a.at);
    Game_time = start + a.at;
    const std::vector<std::string> lines = shown_lines();
    EXPECT_EQ(HUD_messages.scroll, a.scroll);
    // The count is compared, not the drawn lines: a frame draws first and ages afterwards, so the
    // frame that drops a line has still drawn it.
    EXPECT_EQ(HUD_messages.count, static_cast<int>(a.lines.size()));
  }
  // Lines are centred, one line height apart, alpha 192.
  AddHUDMessage("AB");
  AddHUDMessage("ABCD");
  shown_lines();
  ASSERT_EQ(g_rec.texts.size(), 2u);
  EXPECT_EQ(g_rec.texts[0].x, (640 - grtext_GetTextWidth("AB")) / 2);
  EXPECT_EQ(g_rec.texts[1].y - g_rec.texts[0].y, L);
  EXPECT_EQ(g_rec.texts[1].alpha, 192);
  EXPECT_EQ(g_rec.texts[1].color, static_cast<int32_t>(HUD_MESSAGE_GREEN));
}

// A message wrapped over lines ages as one: it stays as long as its lines would have one after
// another (5 s each), slides out whole and goes whole, so no line of it is left on top without
// its beginning; a full list makes room by dropping the whole top message.
TEST_F(HudTest, AWrappedMessageAgesAndGoesAsOne) {
  // The shortest message of numbered words that wraps into `lines` lines.
  const auto wrapped = [](int lines) {
    // The text grows by a word at a time, each try on a freshly started HUD, until the log holds
    // the wanted number of lines. An empty result means that 200 words were not enough, and the
    // last try is left in the HUD, so callers start it anew.
    std::string text;
    for (int n = 0; n < 200; n++) {
      text += (n ? " w" : "w") + std::to_string(n);
      InitHUD();
      AddHUDMessage("%s", text.c_str());
      if (HUD_message_log.Count() == lines) return text;
    }
    return std::string();
  };
  const std::string three = wrapped(3), two = wrapped(2);
  ASSERT_FALSE(three.empty());
  ASSERT_FALSE(two.empty());
  const int L = line_height();

  InitHUD();
  AddHUDMessage("%s", three.c_str());
  const std::vector<std::string> whole = shown_lines();
  ASSERT_EQ(whole.size(), 3u);
  const float start = HUD_messages.time;
  // Three lines live 3 * 5 = 15 seconds together. The slide covers the height of all three in the
  // last half second: at 14.75 it is 0.25 * 2 * 3 * 15 = 22.5, cut to -22.
  const struct {
    float at;
    int scroll;
    size_t lines;
  } ages[] = {
      {6.0f, 0, 3},  // one line's life is over, and still the whole message shows
      {14.0f, 0, 3},
      {14.75f, -static_cast<int>(0.25f * 2 * 3 * L), 3},  // slides out whole
      {15.1f, 0, 0},
  };
  for (const auto& a : ages) {
    SCOPED_TRACE(a.at);
    Game_time = start + a.at;
    const std::vector<std::string> lines = shown_lines();
    EXPECT_EQ(HUD_messages.scroll, a.scroll);
    EXPECT_EQ(HUD_messages.count, static_cast<int>(a.lines));
    // The frame at 15.1 draws the message before dropping it, so its lines are compared only while
    // the message should remain.
    if (a.lines == 3) {
      EXPECT_EQ(lines, whole);
    }
  }

  // A two-line message, then a line: the message goes whole after 10 s, the line has its 5 s.
  InitHUD();
  AddHUDMessage("%s", two.c_str());
  AddHUDMessage("after");
  ASSERT_EQ(HUD_messages.count, 3);
  const float second = HUD_messages.time;
  // What is left in the list after a frame at `at` seconds (a frame draws the lines, then ages them).
  const auto left_at = [this, second](float at) {
    Game_time = second + at;
    shown_lines();
    std::vector<std::string> left;
    for (int i = 0; i < HUD_messages.count; i++) left.emplace_back(HUD_messages.text[i]);
    return left;
  };
  EXPECT_EQ(left_at(9.9f).size(), 3u);
  EXPECT_EQ(left_at(10.1f), std::vector<std::string>{"after"});
  // The line's own 5 seconds start when the message above it goes, at about 10, so it is still
  // there at 14.9 and gone at 15.2.
  EXPECT_EQ(left_at(14.9f), std::vector<std::string>{"after"});
  EXPECT_TRUE(left_at(15.2f).empty());

  // A full list drops its whole top message to make room; a message longer than the list keeps its
  // last three lines, the first of them now a message of its own.
  InitHUD();
  AddHUDMessage("%s", two.c_str());
  AddHUDMessage("after");
  AddHUDMessage("last");
  // Two wrapped lines and "after" fill the three places. Dropping just the top line for "last"
  // would leave the second half of the message, so both halves go and two lines remain.
  EXPECT_EQ(shown_lines(), (std::vector<std::string>{"after", "last"}));
  const std::string four = wrapped(4);
  ASSERT_FALSE(four.empty());
  InitHUD();
  AddHUDMessage("%s", four.c_str());
  ASSERT_EQ(HUD_messages.count, 3);
  // A 0 marks the start of a message. The line it continued has been cut off, so it has to count
  // as a start itself, and the three lines then live 15 seconds.
  EXPECT_EQ(HUD_messages.continues[0], 0);
  const float third = HUD_messages.time;
  Game_time = third + 14.9f;
  EXPECT_EQ(shown_lines().size(), 3u);
  Game_time = third + 15.1f;
  shown_lines();
  EXPECT_EQ(HUD_messages.count, 0);
}

TEST_F(HudTest, BlinkingLinesHideInTheSecondHalfOfEachSecond) {
  Game_time = 50.0f;
  AddColoredHUDMessage(0x123456, "steady");
  AddBlinkingHUDMessage("blink %d", 1);
  // The repeat check works on the formatted text, so "blink 1" equals the line made from "blink
  // %d".
  EXPECT_FALSE(AddBlinkingHUDMessage("blink 1"));
  EXPECT_EQ(HUD_message_log.Count(), 1) << "blinking lines are not logged";
  const struct {
    float at;
    size_t lines;
  } times[] = {{50.0f, 2}, {50.25f, 2}, {50.5f, 1}, {50.99f, 1}, {51.2f, 2}, {51.7f, 1}};
  // Only the fraction of the game time counts: 50.25 and 51.2 show the line, 50.5 and 51.7 hide
  // it. The times stay under 5 seconds in total, so neither line goes by age.
  for (const auto& t : times) {
    Game_time = t.at;
    const std::vector<std::string> lines = shown_lines();
    ASSERT_EQ(lines.size(), t.lines) << t.at;
    EXPECT_EQ(g_rec.texts[0].color, 0x123456);
    if (t.lines == 2) {
      EXPECT_EQ(g_rec.texts[1].color, 0xFF8080) << "blinking lines are light red";
    }
  }
}

TEST_F(HudTest, APauseDoesNotAgeTheLines) {
  AddHUDMessage("kept");
  Game_time += 3.0f;
  PauseHUDMessages();
  Game_time += 10.0f;
  EXPECT_TRUE(shown_lines().empty()) << "nothing is drawn while paused";
  ResumeHUDMessages();
  // Outside the pause 3.0 + 1.9 = 4.9 seconds have passed, so the line is still there; the next
  // 0.2 makes 5.1 and removes it. The 10 paused seconds do not count.
  Game_time += 1.9f;
  EXPECT_EQ(shown_lines(), std::vector<std::string>{"kept"});
  Game_time += 0.2f;
  shown_lines();
  EXPECT_EQ(HUD_messages.count, 0);
}

TEST_F(HudTest, WrappingKeepsLinesNarrowAndCarriesTheColour) {
  const std::string code = "\x01\x10\x20\x30";
  std::string text = code, words;
  // 75 words of 4 characters and the 4-byte colour code give 304 bytes, enough for more than two
  // lines.
  for (int i = 0; i < 75; i++) {
    char word[16];
    snprintf(word, sizeof word, "w%02d ", i);
    text += word;
    words += word;
  }
  ASSERT_GE(text.size(), 300u);
  EXPECT_TRUE(AddHUDMessage("%s", text.c_str()));
  ASSERT_GT(HUD_message_log.Count(), 2);
  std::string joined;
  for (int i = 0; i < HUD_message_log.Count(); i++) {
    const std::string line = HUD_message_log.GetMessage(i);
    SCOPED_TRACE(line);
    // The limit is 0.7 of the window's width, 448 pixels at 640.
    EXPECT_LE(grtext_GetTextWidth(line.c_str()), static_cast<int>(0.7f * 640));
    ASSERT_EQ(line.substr(0, 4), code) << "the colour carries over";
    EXPECT_NE(line.back(), ' ');
    // Wrapping removes the blank at each break, so it is put back here. With the repeated colour
    // codes stripped, the lines must then give the original words without loss or duplicate.
    joined += line.substr(4) + " ";
  }
  EXPECT_EQ(joined, words);
  // A first word wider than the limit goes on its own line, never after an empty one.
  InitHUD();
  // 80 glyphs of 8 pixels are at least 640 pixels wide, well over the limit of 448, and the word
  // has no blank to break at.
  const std::string wide(80, 'W');
  EXPECT_TRUE(AddHUDMessage("%s tail", wide.c_str()));
  EXPECT_EQ(HUD_message_log.Count(), 2);
  EXPECT_EQ(std::string(HUD_message_log.GetMessage(0)), wide);
  EXPECT_FALSE(AddHUDMessage("   "));
}

TEST_F(HudTest, TooWideLinesAreCutWithoutHalfAColourCode) {
  set_screen(640, 480, 320, 240);
  // A cut text keeps 199 characters, at positions 0 to 198. A colour code takes 4 bytes: one at
  // 195 ends at 198 and stays whole, while one at 196 would need 199, so the text ends before it
  // at 196.
  const struct {
    int code_at;  // -1 none
    size_t length;
  } cases[] = {{-1, 199}, {195, 199}, {196, 196}, {197, 197}, {198, 198}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_at);
    char text[HUD_MESSAGE_FORMAT_SIZE];
    memset(text, 'x', 250);
    text[250] = 0;
    // Only the marker byte is written; the x characters after it serve as the three colour bytes.
    if (c.code_at >= 0) text[c.code_at] = 1;
    CorrectHudMessage(text);
    EXPECT_EQ(strlen(text), c.length);
  }
  char narrow[] = "short";
  CorrectHudMessage(narrow);
  EXPECT_STREQ(narrow, "short");
  // A long one-word message is stored cut.
  const std::string word(300, 'y');
  // A colour of -1 asks for the default, which the check below finds to be the message green.
  EXPECT_TRUE(AddHUDMessageLine(word.c_str(), -1));
  EXPECT_EQ(strlen(HUD_messages.text[0]), 199u);
  EXPECT_EQ(HUD_messages.color[0], HUD_MESSAGE_GREEN);
}

TEST_F(HudTest, PlayerMessagesAndDemoRecords) {
  // The lambda runs once and returns a table with all other callbacks zero. Only the one for HUD
  // messages is set.
  static const demo_write_calls demo = [] {
    demo_write_calls c{};
    c.hud_message = [](uint32_t color, int kind, const char*) { g_rec.demo_records.emplace_back(color, kind); };
    return c;
  }();
  DemoInstallTestCalls(&demo);
  DemoState = DS_RECORDING;
  AddHUDMessage("plain");
  AddColoredHUDMessage(0xABCDEF, "coloured");
  AddBlinkingHUDMessage("blink");
  // The second value of a record tells blinking lines (1) from the others (0). Messages without a
  // colour of their own are recorded with 0.
  EXPECT_EQ(g_rec.demo_records, (std::vector<std::pair<uint32_t, int>>{{0, 0}, {0xABCDEF, 0}, {0, 1}}));
  DemoState = DS_NONE;
  AddHUDMessage("not recorded");
  EXPECT_EQ(g_rec.demo_records.size(), 3u);
  EXPECT_TRUE(AddPlayerHUDMessage("from %s", "a player"));
  EXPECT_TRUE(AddColoredPlayerHUDMessage(1, "from %s", "another"));
}

TEST_F(HudTest, DedicatedServerPrintsCleanedMessages) {
  Dedicated_server = true;
  ks_test::OutputCapture out;
  // Control characters such as the bell, the tab and 0x7F are printed as question marks, and a
  // colour code goes away with its three bytes.
  EXPECT_TRUE(AddHUDMessage("%s", "bell\a tab\t \x01\x10\x20\x30green del\x7F end"));
  EXPECT_TRUE(AddHUDMessage("%s", "anything"));
  EXPECT_TRUE(AddHUDMessage("%s", "anything")) << "nothing is listed, so nothing counts as a repeat";
  // The text ends inside the colour code. The rest of it is dropped, and reading must not run past
  // the NUL.
  AddHUDMessage("%s", "cut code \x01\x10");
  const std::string text = out.text();
  EXPECT_EQ(text, "*bell? tab? green del? end\n*anything\n*anything\n*cut code \n");
  EXPECT_EQ(HUD_messages.count, 0);
  EXPECT_EQ(HUD_message_log.Count(), 0);
}

// ---- Persistent message ----

TEST_F(HudTest, PersistentMessagesTypeOutFadeAndQueue) {
  Frametime = 0.01f;
  SetHUDStatMask(STAT_MESSAGES, 0);
  AddPersistentHUDMessage(0xFFFFFF, 100, 50, 1.0f, PERSISTENT_TYPE | PERSISTENT_FADE, 0, "%s", "0123456789");
  ASSERT_TRUE(PersistentHUDMessageShowing());
  const hud_item* item = GetHUDItem(PersistentHUDMessageSlot());
  ASSERT_NE(PersistentHUDCursorSlot(), HUD_INVALID_SLOT);
  EXPECT_EQ(item->flags, HUD_FLAG_PERSISTENT | HUD_FLAG_SMALL);
  EXPECT_EQ(item->stat, STAT_MESSAGES | STAT_CUSTOM);
  EXPECT_EQ(item->x, 100);
  // A typed message starts empty; its characters arrive with the frames below.
  EXPECT_STREQ(item->data.text, "");
  // More wait in the queue; a fourth waiting one is lost.
  for (int i = 0; i < 4; i++) AddPersistentHUDMessage(0xFF, -1, -1, 0.5f, 0, 0, "queued %d", i);
  // The first message is showing and does not count, so three of the four wait and "queued 3" is
  // lost.
  EXPECT_EQ(PersistentHUDQueueCount(), PERSISTENT_QUEUE_SIZE);

  std::vector<size_t> typed;
  // At 0.01 seconds a frame, ten characters of 0.03 seconds need 30 frames. typed[4] is after 0.05
  // seconds with 1 character, typed[7] after 0.08 with 2. The frames that fall exactly on a
  // multiple of 0.03 are not checked, as rounding may shift them by one.
  for (int f = 1; f <= 32; f++) {
    RenderHUDMessages();
    typed.push_back(strlen(item->data.text));
  }
  EXPECT_EQ(typed[0], 0u);
  EXPECT_EQ(typed[1], 0u);
  EXPECT_EQ(typed[4], 1u) << "one character every 0.03 seconds";
  EXPECT_EQ(typed[7], 2u);
  EXPECT_LT(typed[27], 10u);
  EXPECT_EQ(typed[31], 10u);
  EXPECT_STREQ(item->data.text, "0123456789");
  EXPECT_EQ(PersistentHUDCursorSlot(), HUD_INVALID_SLOT);

  // The last half second fades: alpha = time left * 384.
  while (PersistentHUDTimeLeft() > 0.25f) RenderHUDMessages();
  // With 0.25 seconds left the alpha is about 0.25 * 384 = 96, and the fade would start from 0.5 *
  // 384 = 192.
  EXPECT_NEAR(item->alpha, PersistentHUDTimeLeft() * 384, 1.0);
  while (PersistentHUDTimeLeft() > 0.0f && PersistentHUDQueueCount() == 3) RenderHUDMessages();
  // The next one shows, centred in the window.
  EXPECT_EQ(PersistentHUDQueueCount(), 2);
  // The slot is looked up again, because the next message may use another entry than the one the
  // old pointer refers to.
  item = GetHUDItem(PersistentHUDMessageSlot());
  ASSERT_NE(item, nullptr);
  EXPECT_STREQ(item->data.text, "queued 0");
  // The message was added at -1, -1, which asks for centring; the height gives (480 - 12) / 2 =
  // 234.
  EXPECT_EQ(item->x, (640 - grtext_GetTextWidth("queued 0")) / 2);
  EXPECT_EQ(item->y, (480 - kHudFontHeight) / 2);
  ClearPersistentHUDMessages();
  EXPECT_FALSE(PersistentHUDMessageShowing());
  EXPECT_EQ(PersistentHUDQueueCount(), 0);
  EXPECT_EQ(used_items(), 0);
}

TEST_F(HudTest, APersistentMessageOfTime10000StaysAndIsNotTyped) {
  AddPersistentHUDMessage(0xFFFFFF, 0, 0, PERSISTENT_FOREVER, PERSISTENT_TYPE, 0, "stays");
  EXPECT_EQ(PersistentHUDCursorSlot(), HUD_INVALID_SLOT);
  // 500 frames of 0.05 seconds are 25 seconds, and the message must not have run out by then.
  for (int i = 0; i < 500; i++) RenderHUDMessages();
  ASSERT_TRUE(PersistentHUDMessageShowing());
  EXPECT_STREQ(GetHUDItem(PersistentHUDMessageSlot())->data.text, "stays");
  ResetHUDMessages();
  EXPECT_FALSE(PersistentHUDMessageShowing());
}

TEST_F(HudTest, APersistentMessageWithNoRoomShowsNothing) {
  // One entry stays free, enough for the message but not for the cursor that typing needs.
  for (int i = 0; i < MAX_HUD_ITEMS - 1; i++) {
    hud_item item = item_of(HUD_ITEM_SHIELDS);
    AddHUDItem(&item);
  }
  // Room for the message but not for its cursor: shown whole, not typed.
  AddPersistentHUDMessage(0xFFFFFF, 0, 0, 1.0f, PERSISTENT_TYPE, 0, "whole");
  ASSERT_TRUE(PersistentHUDMessageShowing());
  EXPECT_EQ(PersistentHUDCursorSlot(), HUD_INVALID_SLOT);
  EXPECT_STREQ(GetHUDItem(PersistentHUDMessageSlot())->data.text, "whole");
  ResetPersistentHUDMessage();
  FreeHUDItem(0);
  hud_item filler = item_of(HUD_ITEM_SHIELDS);
  // Resetting the message and freeing entry 0 left two open entries, so two fillers are needed to
  // make the table full again.
  AddHUDItem(&filler);
  AddHUDItem(&filler);
  ASSERT_EQ(used_items(), MAX_HUD_ITEMS);
  AddPersistentHUDMessage(0xFFFFFF, 0, 0, 1.0f, PERSISTENT_TYPE, 0, "no room");
  EXPECT_FALSE(PersistentHUDMessageShowing());
  // Resetting a message that never got an entry must not free one that belongs to something else.
  ResetPersistentHUDMessage();
  EXPECT_EQ(used_items(), MAX_HUD_ITEMS) << "nothing that is not the message's is freed";
}

// ---- Logs and consoles ----

TEST_F(HudTest, MessageListsDropTheOldestAndStampGameMessages) {
  MsgList list;
  EXPECT_EQ(list.GetMessage(0), nullptr);
  // The list holds 64, so the 65th message drops "m1" and index 0 becomes "m2".
  for (int i = 1; i <= 65; i++) list.AddMessage(("m" + std::to_string(i)).c_str());
  EXPECT_EQ(list.Count(), 64);
  EXPECT_STREQ(list.GetMessage(0), "m2");
  EXPECT_STREQ(list.GetMessage(63), "m65");
  EXPECT_EQ(list.GetMessage(64), nullptr);
  EXPECT_EQ(list.GetMessage(-1), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.AddMessage(nullptr));

  Current_mission.cur_level = 3;
  Game_time = 3600 + 2 * 60 + 5;
  AddGameMessageToLog("goal");
  Current_mission.cur_level = 0;
  AddGameMessageToLog("no level");
  EXPECT_STREQ(Game_message_log.GetMessage(0), "[3.1.62.5] goal");
  EXPECT_STREQ(Game_message_log.GetMessage(1), "no level");
  FreeMessageLogs();
  EXPECT_EQ(Game_message_log.Count(), 0);
}

TEST_F(HudTest, ConsolesShowTheirLinesAndScroll) {
  // The consoles suspend the player's controls while open; that needs a controller.
  ks_test::ScriptedController controller;
  Controller = &controller;
  const struct {
    int height;
    int lines;
  } sizes[] = {{256, 17}, {40, 1}, {30, 0}, {0, 0}};
  for (int i = 0; i < 5; i++) HUD_message_log.AddMessage(("line " + std::to_string(i)).c_str());
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.height);
    MsgListConsole console;
    console.Init(&HUD_message_log);
    ASSERT_TRUE(console.Open("title", 0, 0, 416, s.height));
    EXPECT_EQ(console.VisibleLineCount(), s.lines);
    g_rec.clear();
    console.Draw();
    // One text for the title and one for each row: with only five messages in the log, the 17-row
    // console still draws 18 texts.
    EXPECT_EQ(g_rec.texts.size(), static_cast<size_t>(1 + s.lines));
    // Scrolling has to cope with a view of no rows too, as the last two sizes have.
    console.ScrollBy(-0.2f);
    console.ScrollBy(0.2f);
  }
  MsgListConsole unattached;
  // A console that was never given a list by Init refuses to open.
  EXPECT_FALSE(unattached.Open("t", 0, 0, 416, 256));

  // Forty lines in a 17-line view: the view starts at the bottom and scrolls one line a step.
  HUD_message_log.Clear();
  for (int i = 0; i < 40; i++) HUD_message_log.AddMessage(("line " + std::to_string(i)).c_str());
  OpenHUDMessageConsole();
  MsgListConsole& c = HUD_message_console;
  ASSERT_TRUE(c.IsOpen());
  EXPECT_FALSE(Controls_active);
  EXPECT_EQ(c.LineCount(), 40);
  EXPECT_EQ(c.CurrentLine(), 40);
  // VisibleLine returns a pointer and a length, so the string is built from both and does not rely
  // on a NUL after the line.
  auto visible = [](int i) {
    int length = 0;
    const char* line = HUD_message_console.VisibleLine(i, &length);
    return std::string(line, static_cast<size_t>(length));
  };
  EXPECT_EQ(visible(0), "line 23");
  c.ScrollBy(-0.05f);
  EXPECT_EQ(c.CurrentLine(), 40) << "below the threshold";
  // The first -0.05 moved nothing; with this -0.06 after it, -0.11 in all, the view moves up by
  // one line.
  c.ScrollBy(-0.06f);
  EXPECT_EQ(c.CurrentLine(), 39);
  EXPECT_EQ(visible(0), "line 22");
  EXPECT_EQ(visible(16), "line 38");
  c.ScrollBy(0.2f);
  EXPECT_EQ(c.CurrentLine(), 40);
  EXPECT_EQ(visible(16), "line 39");
  c.ScrollBy(0.2f);
  EXPECT_EQ(c.CurrentLine(), 40) << "already at the bottom";
  for (int i = 0; i < 30; i++) c.ScrollBy(-0.2f);
  EXPECT_EQ(c.CurrentLine(), 17);
  EXPECT_EQ(visible(0), "line 0");

  // A new message recomposes at the bottom; a full log keeps its count, so the view stays.
  HUD_message_log.Clear();
  for (int i = 0; i < 63; i++) HUD_message_log.AddMessage(("m" + std::to_string(i)).c_str());
  c.Draw();
  // Five steps up take the view from 63 to 58. The added "m63" changes the count to 64, so the
  // next Draw goes to the bottom.
  for (int i = 0; i < 5; i++) c.ScrollBy(-0.2f);
  HUD_message_log.AddMessage("m63");
  c.Draw();
  EXPECT_EQ(c.CurrentLine(), 64);
  for (int i = 0; i < 5; i++) c.ScrollBy(-0.2f);
  HUD_message_log.AddMessage("m64");
  c.Draw();
  // The log was full, so "m64" pushed out the oldest text and the count stayed 64. The view
  // therefore keeps 59, which is 64 less the five steps.
  EXPECT_EQ(c.CurrentLine(), 59);

  // One console at a time.
  OpenGameMessageConsole();
  EXPECT_FALSE(HUD_message_console.IsOpen());
  EXPECT_TRUE(Game_message_console.IsOpen());
  ToggleGameMessageConsole();
  EXPECT_FALSE(Game_message_console.IsOpen());
  EXPECT_TRUE(Controls_active);

  // Everything fits: up leaves the current line at the visible count.
  HUD_message_log.Clear();
  HUD_message_log.AddMessage("alone");
  ToggleHUDMessageConsole();
  c.ScrollBy(-0.2f);
  EXPECT_EQ(c.CurrentLine(), c.VisibleLineCount());
  CloseHUDMessageConsole();
  // The controller is a local of this test, so the global must not point at it after the return.
  Controller = nullptr;
  Controls_active = false;
}

TEST_F(HudTest, ALongLogGrowsTheCompositionBuffer) {
  const std::string text(150, 'z');
  for (int i = 0; i < 100; i++) HUD_message_log.AddMessage((std::to_string(i) + text).c_str());
  MsgListConsole console;
  console.Init(&HUD_message_log);
  ASSERT_TRUE(console.Open("t", 0, 0, 416, 256));
  // 64 kept texts of 150 characters and two digits are 9728 bytes, more than 8192, so the buffer
  // has to grow to 16384.
  EXPECT_EQ(console.BufferSize(), 16384) << "64 texts of about 152 bytes need four doublings";
  int length = 0;
  const char* last = console.VisibleLine(console.VisibleLineCount() - 1, &length);
  // Finding the newest message in the bottom row shows that the text survived the growth of the
  // buffer.
  EXPECT_EQ(std::string(last, length).substr(0, 2), "99");
}

}  // namespace

// While a line is typed the message list draws it in green with its prompt, centred, three fifths
// down the 3D window; in a small window near the screen's bottom with its rectangle kept. The prompt
// says what the line is for.
TEST_F(HudTest, TheInputLineIsDrawnWithTheList) {
  struct row {
    int state;
    bool marker;
    bool small;
    const char* shown;
    int y;
  };
  // A pending marker replaces the "Say" prompt although the typing state is the same. The normal
  // height is 480 * 3 / 5 = 288, the one for a small window 480 - 40 = 440.
  const row rows[] = {{HUD_INPUT_ALL, false, false, "Say: hi %s", 480 * 3 / 5},
                      {HUD_INPUT_TEAM, false, false, "Team: hi %s", 480 * 3 / 5},
                      {HUD_INPUT_ALL, true, false, "Marker: hi %s", 480 * 3 / 5},
                      {HUD_INPUT_ALL, false, true, "Say: hi %s", 480 - 40}};
  // The typed text holds a %s on purpose: it must be drawn as typed and not be taken for a format.
  std::snprintf(HUD_input_text, sizeof HUD_input_text, "%s", "hi %s");
  for (const row& r : rows) {
    SCOPED_TRACE(r.shown);
    Hud_chat_typing = r.state;
    Marker_message_pending = r.marker;
    HUD_small_window = r.small;
    g_rec.clear();
    // Drawing the list directly keeps the small-window flag set by hand, whereas a whole frame
    // derives it from the window sizes.
    RenderHUDMessageList();
    ASSERT_EQ(g_rec.texts.size(), 1u);
    const text_call& t = g_rec.texts[0];
    EXPECT_EQ(t.text, r.shown);
    EXPECT_EQ(t.y, r.y);
    EXPECT_EQ(t.color, 0x00FF00);
    EXPECT_EQ(t.alpha, 192);
    EXPECT_EQ(t.x, (640 - grtext_GetTextWidth(r.shown)) / 2);
  }
  // SetUp does not reset these flags, so they are put back here for the tests that follow.
  HUD_small_window = false;
  Hud_chat_typing = HUD_INPUT_OFF;
  Marker_message_pending = false;
  g_rec.clear();
  RenderHUDMessageList();
  EXPECT_TRUE(g_rec.texts.empty()) << "nothing while not typing";
  HUD_input_text[0] = 0;
}
