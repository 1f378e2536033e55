// The results screen, the guidebot menu, the credits, the help and the debug-graph dialog on the
// offscreen renderer, driven by scripts on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "game/debug_graph.h"
#include "game/game_calls.h"
#include "menus/guidebot_menu.h"
#include "menus/menus.h"
#include "menus/menus_local.h"
#include "menus/tests/gl/controls_fixture.h"
#include "objects/object.h"
#include "player/player.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "savegame/load_counter.h"
#include "services/multi_dialogs.h"
#include "services/multi_menu.h"
#include "tests/support/font_writer.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"
#include "ui/ui_filedialog.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"

namespace {

using ks_test::UiScript;

constexpr uint32_t BACKGROUND_RGB = 0x204060;

class ScreensTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(cf_AddSearchPath(data_.path()));
    saved_fonts_[0] = game_font_table[BRIEFING_FONT];
    saved_fonts_[1] = game_font_table[BIG_BRIEFING_FONT];
    game_font_table[BRIEFING_FONT] = game_font_table[BIG_BRIEFING_FONT] = font_;
    saved_score_ = Players[Player_num].score;
    saved_negative_ = Players[Player_num].negative_awards;
    saved_flags_ = GameModeFlags;
    saved_netgame_ = Netgame;
    GameModeFlags = 1;  // single player
    Game_time = 0;
    Load_count = 0;
  }
  void TearDown() override {
    Level_goals.RemoveAllGoals();
    Players[Player_num].score = saved_score_;
    Players[Player_num].negative_awards = saved_negative_;
    GameModeFlags = saved_flags_;
    Netgame = saved_netgame_;
    game_font_table[BRIEFING_FONT] = saved_fonts_[0];
    game_font_table[BIG_BRIEFING_FONT] = saved_fonts_[1];
    GuidebotMenuInstallTestCalls(nullptr);
    ControlsScreenTest::TearDown();
  }
  // A picture of one colour under name (the whole screen: the credits draw no other clear).
  void write_picture(const std::string& name, int w = 128, int h = 128) {
    data_.write(name, ks_test::tga_image(
                          w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h, 0xFF000000 | BACKGROUND_RGB), true)
                          .data());
  }
  // Draws the results text as it stands now.
  static void paint() {
    StartFrame(0, 0, 640, 480);
    PaintPLRSinglePlayerText();
    grtext_Flush();
    EndFrame();
  }

  ks_test::TempDir data_{"ks-screens-data"};
  int saved_fonts_[2] = {0, 0};
  int32_t saved_score_ = 0;
  uint16_t saved_negative_ = 0;
  int32_t saved_flags_ = 0;
  netgame_info saved_netgame_{};
};

// ---- Results ----

TEST_F(ScreensTest, ResultsTypeInAndShowValuesOnTheClock) {
  strings_.Set(21, "Difficulty setting");
  strings_.Set(766, "Score of this pilot");
  Players[Player_num].score = 1234;
  Game_time = 40000.5f;
  InitPLRSinglePlayerText();
  EXPECT_EQ(std::string(PLR_text.lines[4].value), "666:40") << "minutes of a level over 9 hours";
  EXPECT_EQ(std::string(PLR_text.lines[2].value), "1234");

  struct moment {
    int ms;
    int line0, line2;
    bool value0, value2;
  };
  // 31.25 characters a second, two fewer on each further line; values from 2.0 s + 0.2 s each.
  const moment moments[] = {{500, 15, 11, false, false},
                            {2100, 18, 19, false, false},
                            {2300, 18, 19, true, false},
                            {2500, 18, 19, true, true}};
  int now = 0;
  for (const moment& m : moments) {
    SCOPED_TRACE(m.ms);
    clock_->Advance(m.ms - now);
    now = m.ms;
    paint();
    EXPECT_EQ(PLRShownLength(0), m.line0);
    EXPECT_EQ(PLRShownLength(2), m.line2);
    EXPECT_EQ(PLR_text.lines[0].value_shown, m.value0);
    EXPECT_EQ(PLR_text.lines[2].value_shown, m.value2);
  }
}

// Line 8 only with negative awards; the goal header only with goals shown in the results.
TEST_F(ScreensTest, ResultsLinesFollowAwardsAndGoals) {
  struct layout {
    const char* what;
    int negative;
    bool goal;
    int shields_line;
  };
  const layout cases[] = {{"plain", 0, false, 8}, {"negative awards", 2, false, 10}, {"a goal", 0, true, 8}};
  for (const layout& c : cases) {
    SCOPED_TRACE(c.what);
    Level_goals.RemoveAllGoals();
    Players[Player_num].negative_awards = static_cast<uint16_t>(c.negative);
    // A goal kept out of the results never shows.
    int hidden = Level_goals.NewGoal();
    Level_goals.GoalSetName(hidden, "Hidden");
    int32_t flags = LGF_ACTIVE;
    Level_goals.GoalFlags(hidden, LGO_SET, &flags, false);
    if (c.goal) {
      const int g = Level_goals.NewGoal();
      Level_goals.GoalSetName(g, "Reactor");
      flags = LGF_ACTIVE | LGF_IN_RESULTS | LGF_COMPLETED;
      Level_goals.GoalFlags(g, LGO_SET, &flags, false);
    }
    InitPLRSinglePlayerText();
    const int m = c.shields_line;
    EXPECT_STREQ(PLR_text.lines[m].label, "E249");
    EXPECT_STREQ(PLR_text.lines[m + 1].label, "E250");
    EXPECT_STREQ(PLR_text.lines[m + 3].label, "E7");
    EXPECT_STREQ(PLR_text.lines[m + 4].label, "E254");
    EXPECT_STREQ(PLR_text.lines[8].label, c.negative ? "E806" : "E249");
    EXPECT_STREQ(PLR_text.lines[m + 6].label, c.goal ? "E241" : "");
    EXPECT_STREQ(PLR_text.lines[m + 8].label, c.goal ? "   Reactor:" : "");
    EXPECT_STREQ(PLR_text.lines[m + 8].value, c.goal ? "E57" : "");
  }
}

// Keys pressed in the first 2 s do not end the screen; Escape answers false, the others true.
TEST_F(ScreensTest, ResultsLeaveByKeyOrButtonAfterTheIntro) {
  write_picture("multimain.bgf");
  struct way {
    const char* what;
    SDL_Keycode key;  // 0: a mouse click
    bool result;
  };
  const way ways[] = {
      {"escape", SDLK_ESCAPE, false}, {"enter", SDLK_RETURN, true}, {"space", SDLK_SPACE, true}, {"mouse", 0, true}};
  for (const way& w : ways) {
    SCOPED_TRACE(w.what);
    UiScript script;
    script.Key(3, SDLK_ESCAPE);
    script.Key(20, SDLK_RETURN);
    script.Capture(60, "results");
    if (w.key)
      script.Key(70, w.key);
    else
      script.ButtonDown(70).ButtonUp(71);
    const int64_t start = clock_->NowMs();
    bool result = !w.result;
    WithScript(script, [&] { result = ShowPostLevelResults(true); });
    EXPECT_EQ(result, w.result);
    EXPECT_GE(script.Passes(), 70) << "left after " << clock_->NowMs() - start << " ms";
    EXPECT_LE(script.Passes(), 73);
    EXPECT_EQ(GetUICallback(), nullptr);
    const screen_image* shot = script.Captured("results");
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(ks_test::ProbePixel(*shot, 4, 4, BACKGROUND_RGB), "");
    if (w.key == SDLK_RETURN) keep(script, "results");
  }
}

// A network server shows the module's results for 10 s and returns; a client for 15 s and returns
// (it waits for no key: the next level has started).
TEST_F(ScreensTest, ResultsOfNetworkGamesRunForTheirTime) {
  write_picture("mplvlr.bgf");
  GameModeFlags = NETWORK_GAME;
  struct role {
    uint8_t local_role;
    int key_pass;  // 0: none
    int min_ms, max_ms;
  };
  const role roles[] = {{LR_SERVER, 0, 10000, 10100}, {LR_CLIENT, 0, 15000, 15200}};
  for (const role& r : roles) {
    SCOPED_TRACE(r.key_pass);
    Netgame.local_role = r.local_role;
    UiScript script;
    if (r.key_pass) script.Key(r.key_pass, SDLK_RETURN);
    const int64_t start = clock_->NowMs();
    bool result = false;
    script.Install(700);
    result = ShowPostLevelResults(true);
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
    EXPECT_TRUE(result);
    EXPECT_GE(clock_->NowMs() - start, r.min_ms);
    EXPECT_LE(clock_->NowMs() - start, r.max_ms);
  }
}

// ---- Guidebot menu ----

class GuidebotMenuTest : public ScreensTest {
 protected:
  struct choice {
    int slot, action, command;
    std::string text;
  };
  static inline std::vector<choice> chosen;
  static inline std::vector<std::vector<uint8_t>> sends;
  static inline guidebot_menu offered;

  void SetUp() override {
    ScreensTest::SetUp();
    chosen.clear();
    sends.clear();
    offered = guidebot_menu{};
    snprintf(offered.title, sizeof offered.title, "Guidebot");
    static const guidebot_menu_calls calls{
        [](int, const uint8_t* data, int len) { sends.emplace_back(data, data + len); },
        [](int slot, guidebot_menu_request* r) {
          if (r->action == GB_ACTION_FILL_MENU)
            *static_cast<guidebot_menu*>(r->data) = offered;
          else
            chosen.push_back({slot, r->action, r->command, r->data ? static_cast<const char*>(r->data) : "(null)"});
          return true;
        }};
    GuidebotMenuInstallTestCalls(&calls);
  }
  static void offer(int count) {
    offered.num_items = count;
    for (int k = 0; k < count; k++) {
      snprintf(offered.items[k], sizeof offered.items[k], "Item %d", k);
      offered.commands[k] = static_cast<uint8_t>(100 + k);
      offered.needs_text[k] = k == 2;
      snprintf(offered.prompts[k], sizeof offered.prompts[k], "Name it");
    }
  }
  void run(UiScript& script) {
    WithScript(script, [] { ShowGuidebotMenu(); });
  }
};

TEST_F(GuidebotMenuTest, KeysChooseItemsAndTheRestChoosesNothing) {
  offer(12);
  struct press {
    const char* what;
    SDL_Keycode key;
    int command;  // -1: nothing chosen
  };
  const press presses[] = {{"2", SDLK_2, 101},
                           {"a is the tenth", SDLK_a, 109},
                           {"c is the twelfth", SDLK_c, 111},
                           {"escape", SDLK_ESCAPE, -1},
                           {"F4", SDLK_F4, -1}};
  for (const press& p : presses) {
    SCOPED_TRACE(p.what);
    chosen.clear();
    UiScript script;
    script.Key(3, p.key);
    run(script);
    ASSERT_EQ(chosen.size(), p.command < 0 ? 0u : 1u);
    if (p.command >= 0) {
      EXPECT_EQ(chosen[0].command, p.command);
      EXPECT_EQ(chosen[0].action, GB_ACTION_CHOSEN);
      EXPECT_EQ(chosen[0].text, "(null)");
    }
  }
  // The button, and results that name no item.
  chosen.clear();
  UiScript script;
  script.Capture(3, "guidebot");
  click(script, 4, UI_ID_CANCEL);
  run(script);
  keep(script, "guidebot");
  for (int result : {-5, 238, 239, 256 + 12}) DoGuidebotMenuCommand(result - 256);
  EXPECT_TRUE(chosen.empty());
}

// An item that needs a text asks for it; a cancelled entry still sends the choice, with "".
TEST_F(GuidebotMenuTest, TextItemsAskForTheirText) {
  offer(3);
  // The edit dialog runs on the screen rather than answering at once.
  unsetenv("KS_NO_MESSAGEBOX");
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    chosen.clear();
    UiScript script;
    script.Key(3, SDLK_3);
    script.Type(8, "Bob");
    script.Capture(15, "typed");
    script.Key(16, cancel ? SDLK_ESCAPE : SDLK_RETURN);
    run(script);
    if (!cancel) keep(script, "typed");
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].command, 102);
    EXPECT_EQ(chosen[0].text, cancel ? "" : "Bob");
  }
  setenv("KS_NO_MESSAGEBOX", "1", 1);
}

// A script that leaves its texts without their zero: the menu reads only the record's bytes.
TEST_F(GuidebotMenuTest, UnterminatedTextsStayInTheRecord) {
  offer(2);
  memset(offered.title, 'T', sizeof offered.title);
  memset(offered.items[0], 'x', sizeof offered.items[0]);
  memset(offered.prompts[0], 'p', sizeof offered.prompts[0]);
  UiScript script;
  script.Key(3, SDLK_1);
  run(script);
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(strlen(Guidebot_menu.items[0]), 255u);
}

TEST_F(GuidebotMenuTest, NoItemsShowNoWindow) {
  offer(0);
  EXPECT_EQ(GetGuidebotMenuData(), -1);
  UiScript script;
  run(script);
  EXPECT_EQ(script.Passes(), 0) << "no window ran";
}

// A client asks the server, waits for packet 111 and sends its choice back; given up, a late
// answer only interrupts the UI loop.
TEST_F(GuidebotMenuTest, ClientFetchesTheMenuAndSendsTheChoice) {
  GameModeFlags = NETWORK_GAME;
  Netgame.local_role = LR_CLIENT;
  Netgame.flags = 0;
  offer(2);
  std::vector<uint8_t> data(GUIDEBOT_MAX_PACKET);
  data.resize(GuidebotEncodeMenu(offered, data.data()));
  {
    UiScript script;
    run(script);
    EXPECT_TRUE(sends.empty()) << "guidebots are off in this game";
  }
  Netgame.flags = NGF_GUIDEBOTS;
  {
    UiScript script;
    script.Call(4, [&] { MultiDoGuidebotMenuData(data.data(), static_cast<int>(data.size())); });
    script.Key(10, SDLK_2);
    run(script);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0], (std::vector<uint8_t>{110, 4, 0, 1}));
    EXPECT_EQ(sends[1], (std::vector<uint8_t>{110, 14, 0, 2, 1, 0, 0, 0, 101, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(chosen.empty()) << "a client has no guidebot of its own";
  }
  sends.clear();
  {
    UiScript script;
    script.Key(4, SDLK_ESCAPE);
    int answer = 1;
    WithScript(script, [&] { answer = GetGuidebotMenuData(); });
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(sends.size(), 1u);
    MultiDoGuidebotMenuData(data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(UI_abort_flag, 1);
    UI_abort_flag = 0;
  }
}

// ---- Credits ----

TEST_F(ScreensTest, CreditsParserTable) {
  struct row {
    const char* what;
    std::string file;
    std::vector<std::tuple<int, uint32_t, std::string>> records;  // after the 27 blanks
  };
  const std::string long_line(300, 'x');
  const row rows[] = {
      {"text and blank",
       "Alpha\n\nBeta\n",
       {{CREDIT_TEXT, 0x0080FF, "Alpha"}, {CREDIT_BLANK, 0, ""}, {CREDIT_TEXT, 0x0080FF, "Beta"}}},
      {"colours",
       "$255 0 0\nRed\n^1 2 3\n!Head\n",
       {{CREDIT_TEXT, 0xFF0000, "Red"}, {CREDIT_HEADER, 0x010203, "Head"}}},
      {"bad colour keeps", "$12 x\n^9\nText\n!H\n", {{CREDIT_TEXT, 0x0080FF, "Text"}, {CREDIT_HEADER, 0xFFFFFF, "H"}}},
      {"comment and movement", ";no\n*1 2 3 4 5.5\n*1 2\n", {}},
      {"unknown markers are text", "#x\n%s%n\n", {{CREDIT_TEXT, 0x0080FF, "#x"}, {CREDIT_TEXT, 0x0080FF, "%s%n"}}},
      {"end in any case", "A\nEnd of it\nB\n", {{CREDIT_TEXT, 0x0080FF, "A"}}},
      {"end lower case", "end\nB\n", {}},
      {"crlf", "A\r\n\r\nB", {{CREDIT_TEXT, 0x0080FF, "A"}, {CREDIT_BLANK, 0, ""}, {CREDIT_TEXT, 0x0080FF, "B"}}},
      {"long line cut", long_line + "\n", {{CREDIT_TEXT, 0x0080FF, std::string(199, 'x')}}},
      {"empty file", "", {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<credit_line> lines;
    Credits_ParseText(r.file.data(), r.file.size(), &lines);
    ASSERT_EQ(lines.size(), 27 + r.records.size() + 1);
    for (int i = 0; i < 27; i++) EXPECT_EQ(lines[i].kind, CREDIT_BLANK);
    for (size_t i = 0; i < r.records.size(); i++) {
      const auto& [kind, color, text] = r.records[i];
      EXPECT_EQ(lines[27 + i].kind, kind) << i;
      if (kind != CREDIT_BLANK) EXPECT_EQ(lines[27 + i].color, color) << i;
      EXPECT_EQ(lines[27 + i].text, text) << i;
    }
    EXPECT_EQ(lines.back().kind, CREDIT_END);
  }
  // The movement setting reaches the next header.
  std::vector<credit_line> lines;
  const std::string moved = "*1 2 3 4 5.5\n!H\n";
  Credits_ParseText(moved.data(), moved.size(), &lines);
  EXPECT_EQ(lines[27].x1, 1);
  EXPECT_EQ(lines[27].y2, 4);
  EXPECT_EQ(lines[27].time, 5.5f);

  EXPECT_FALSE(Credits_LoadCredits(&lines)) << "no file";
  struct fade {
    int y;
    float alpha;
  };
  for (const fade& f : {fade{-5, 127.5f}, fade{100, 255.0f}, fade{475, 127.5f}, fade{-10, 0.0f}, fade{470, 255.0f}})
    EXPECT_EQ(Credits_LineAlpha(f.y, 10), f.alpha) << f.y;
}

// The credits run on the clock (each pass moves it 50 ms): a file of only "END" passes its 27
// blank lines at 22 pixels a second; a key ends them at once.
TEST_F(ScreensTest, CreditsScrollUntilTheEndOrAKey) {
  write_picture("CreditsBackground.tga");
  data_.write("GameCredits.txt", std::string("END\n"));
  const int step = Credits_LineStep();
  ASSERT_GT(step, 0);
  {
    UiScript script;
    for (int p = 0; p < 399; p++) script.Call(p, [this] { clock_->Advance(50); });
    WithScript(script, [] { Credits_Display(); });
    const int expected = static_cast<int>(27.0f * step / (22.0f * 0.05f));
    EXPECT_NEAR(script.Passes(), expected, 2);
  }
  {
    UiScript script;
    for (int p = 0; p < 399; p++) script.Call(p, [this] { clock_->Advance(50); });
    script.Key(5, SDLK_a);
    script.Key(5, SDLK_b);
    WithScript(script, [] { Credits_Display(); });
    EXPECT_EQ(script.Passes(), 6);
    EXPECT_EQ(ddio_PopKey(), 0) << "the keyboard is flushed";
  }
}

// A red line scrolls through the middle of the screen over the background.
TEST_F(ScreensTest, CreditsDrawColouredLines) {
  write_picture("CreditsBackground.tga", 640, 480);
  data_.write("GameCredits.txt", std::string("$255 0 0\nRRRRRRRR\n^0 255 0\n!GGGG\nEND\n"));
  const int step = Credits_LineStep();
  UiScript script;
  for (int p = 0; p < 399; p++) script.Call(p, [this] { clock_->Advance(50); });
  script.Capture(120, "credits");
  script.Key(122, SDLK_ESCAPE);
  WithScript(script, [] { Credits_Display(); });
  const screen_image* shot = script.Captured("credits");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(ks_test::ProbePixel(*shot, 4, 4, BACKGROUND_RGB), "");
  // Each line is a band of its glyphs' height, the red one above the green one.
  int red_top = -1, red_rows = 0, green_top = -1, green_rows = 0;
  for (int y = 0; y < 480; y++) {
    bool red = false, green = false;
    for (int x = 280; x < 360; x++) {
      red = red || ks_test::ProbePixel(*shot, x, y, 0xFF0000, 16).empty();
      green = green || ks_test::ProbePixel(*shot, x, y, 0x00FF00, 16).empty();
    }
    if (red && red_top < 0) red_top = y;
    if (green && green_top < 0) green_top = y;
    red_rows += red;
    green_rows += green;
  }
  EXPECT_GT(red_rows, 0);
  EXPECT_LE(red_rows, step);
  EXPECT_GT(green_rows, 0);
  EXPECT_LE(green_rows, step);
  EXPECT_EQ(green_top - red_top, step);
  keep(script, "credits");
}

// With a font so tall that the 27 leading blank rows reach below the screen, the first frame
// already shows the first line, on the bottom row, and it scrolls up from there.
TEST_F(ScreensTest, CreditsShowTheirFirstLineOnTheFirstFrame) {
  static const int tall = [] {
    static ks_test::TempDir dir{"ks-credits-font"};
    ks_test::FontDesc desc;
    desc.width = 12;
    desc.height = 24;
    const std::string path = dir.file("tall.fnt");
    return ks_test::WriteFontFile(path, desc) ? grfont_Load(path.c_str()) : -1;
  }();
  ASSERT_GE(tall, 0);
  game_font_table[BIG_BRIEFING_FONT] = tall;
  const int step = Credits_LineStep();
  ASSERT_GT(28 * step, 480) << "the blank rows must reach below the screen for this test to mean anything";
  write_picture("CreditsBackground.tga", 640, 480);
  data_.write("GameCredits.txt", std::string("$255 0 0\nRRRRRRRR\nEND\n"));
  UiScript script;
  for (int p = 0; p < 399; p++) script.Call(p, [this] { clock_->Advance(50); });
  script.Capture(0, "credits_first_frame");
  script.Capture(20, "credits_a_second_on");
  script.Key(21, SDLK_ESCAPE);
  WithScript(script, [] { Credits_Display(); });
  // The red line's top row in a picture, -1 when it shows nowhere.
  const auto red_top = [](const screen_image* shot) {
    for (int y = 0; shot && y < 480; y++)
      for (int x = 260; x < 380; x++)
        if (ks_test::ProbePixel(*shot, x, y, 0xFF0000, 16).empty()) return y;
    return -1;
  };
  const int first = red_top(script.Captured("credits_first_frame"));
  EXPECT_GE(first, 480 - 2 * step) << "on the bottom row";
  const int later = red_top(script.Captured("credits_a_second_on"));
  EXPECT_GE(later, 0);
  EXPECT_LT(later, first) << "and scrolling up";
}

// ---- Help and the debug-graph dialog ----

TEST_F(ScreensTest, HelpClosesOnF1EscapeButtonAndAbort) {
  int entries = 0;
  while (Help_text_table[entries] > 0) entries++;
  EXPECT_EQ(entries, 42);
  struct way {
    const char* what;
    SDL_Keycode key;  // 0: the button; -1: an abort
  };
  for (const way& w : {way{"F1", SDLK_F1}, way{"escape", SDLK_ESCAPE}, way{"button", 0}, way{"abort", -1}}) {
    SCOPED_TRACE(w.what);
    UiScript script;
    script.Capture(3, "help");
    if (w.key > 0)
      script.Key(4, w.key);
    else if (w.key == 0)
      click(script, 4, UI_ID_CANCEL);
    else
      script.Abort(4);
    WithScript(script, [] { ShowHelpDialog(); });
    EXPECT_LE(script.Passes(), 8);
    if (w.key == SDLK_F1) keep(script, "help");
  }
  UI_abort_flag = 0;
}

// Every box and dialog closes at the first tap of Esc: one with Cancel cancels, one with only OK
// (the connection's Describe box, a plain message box) takes it as OK, and a box being typed in
// cancels too.
TEST_F(ScreensTest, EscClosesEveryBoxAndDialogAtTheFirstPress) {
  struct box_case {
    const char* name;
    std::function<int()> open;  // the box's answer
    int answer;                 // for Esc
  };
  const std::string folder = data_.path();
  const box_case cases[] = {
      {"the connection's Describe",
       [] {
         MultiConnectionInfoDialog("Direct TCP/IP");
         return 1;
       },
       1},
      {"an OK box", [] { return DoMessageBox("Title", "Text", MBOX_OK); }, 1},
      {"an OK/Cancel box", [] { return DoMessageBox("Title", "Text", MBOX_OK_CANCEL); }, 0},
      {"a Yes/No box", [] { return DoMessageBox("Title", "Text", MBOX_YES_NO); }, 0},
      {"the file dialog",
       [&folder] {
         char path[512];
         snprintf(path, sizeof path, "%s", folder.c_str());
         return DoPathFileDialog(true, path, sizeof path, "Save", {"*.mps"}, 0) ? 1 : 0;
       },
       0},
      {"the help",
       [] {
         ShowHelpDialog();
         return 1;
       },
       1},
      {"the host's rules",
       [] {
         MultiGameOptionsMenu(1);
         return 1;
       },
       1},
      {"the ban screen",
       [] {
         MultiShipObjectBanMenu();
         return 1;
       },
       1},
      // Its number line has the focus and is being typed in from the start.
      {"the level box", [] { return ShowLevelSelectDialog(4); }, -1},
  };
  write_picture("multimain.bgf");  // the ban screen's background
  unsetenv("KS_NO_MESSAGEBOX");    // the boxes show, not only log
  for (const box_case& c : cases) {
    SCOPED_TRACE(c.name);
    UiScript script;
    bool shown = false;
    script.Call(2, [&] { shown = ui_GetTopWindow() != nullptr; });
    script.Key(3, SDLK_ESCAPE);
    // A box that ignored Esc (Describe loops on an abort) is closed by Enter, and the count fails.
    script.Key(20, SDLK_RETURN);
    int answer = -2;
    WithScript(script, [&] { answer = c.open(); });
    EXPECT_TRUE(shown);
    EXPECT_LE(script.Passes(), 6) << "closed by the first Esc";
    EXPECT_EQ(answer, c.answer);
    UI_abort_flag = 0;
  }
  setenv("KS_NO_MESSAGEBOX", "1", 1);
}

// The first gadget of the top window that is not the OK button (the first check box).
UIGadget* first_box() {
  UIWindow* w = ui_GetTopWindow();
  for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext())
    if (g->GetID() != UI_ID_OK) return g;
  return nullptr;
}

TEST_F(ScreensTest, DebugGraphDialogSwitchesGraphs) {
  DebugGraph_FreeAll();
  DebugGraph_Disable(0);
  DebugGraph_Disable(1);
  ASSERT_EQ(DebugGraph_Add(0, 100, "Framerate", DGF_SINGLEPLAYER | DGF_MULTIPLAYER), 0);
  ASSERT_EQ(DebugGraph_Add(0, 100, "Ping", DGF_MULTIPLAYER), 1);
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    UiScript script;
    script.Capture(3, "graphs");
    script.Call(3, [&] {
      UIGadget* box = first_box();
      ASSERT_NE(box, nullptr);
      ks_test::PushMouseMove(box->GetWindow()->X() + box->X() + 4, box->GetWindow()->Y() + box->Y() + 4);
    });
    script.ButtonDown(4).ButtonUp(5);
    click(script, 8, UI_ID_OK);
    WithScript(script, [] { DebugGraph_Dialog(); });
    EXPECT_EQ((DebugGraph_Enable(-1) & 1) != 0, on);
    EXPECT_EQ(DebugGraph_Enable(-1) & 2, 0u) << "a network graph is not offered in single player";
    if (on) keep(script, "graphs");
  }
  // An interrupted loop leaves the choice as it was.
  DebugGraph_Enable(0);
  UiScript script;
  script.Call(3, [] {
    UIGadget* box = first_box();
    if (box) box->OnActivate();
  });
  script.Abort(4);
  WithScript(script, [] { DebugGraph_Dialog(); });
  UI_abort_flag = 0;
  EXPECT_EQ(DebugGraph_Enable(-1) & 1, 1u);
  DebugGraph_Disable(0);
  DebugGraph_FreeAll();
}

}  // namespace
