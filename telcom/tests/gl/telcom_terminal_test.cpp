// The TelCom terminal on the offscreen renderer, with a stepped clock, the recording sound output and
// keys and mouse buttons as the device layer takes them: a briefing built screen by screen and paged
// through, the keys and events of the terminal, the power button, the main menu, the monitor's
// look read back by pixels, the sounds in their order, and the faults of outside console files.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "game/mission.h"
#include "game/mission_info.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "sound/sound_files.h"
#include "tables/ship.h"
#include "tables/manage.h"
#include "telcom/effects.h"
#include "telcom/telcom.h"
#include "telcom/telcom_local.h"
#include "telcom/telcom_state.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/output_capture.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"
#include "view/screen_mode.h"

using ks_test::GlTest;
using ks_test::PixelAt;
using ks_test::rgba8;

namespace {

// The console: window 0 (the monitor), window 1 (the title strip), hot spot 1 (the power button) and
// hot spot 2 (the bulb).
struct rect {
  int left, top, right, bottom;  // right and bottom excluded
  bool has(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr rect kWin0{40, 80, 560, 440}, kWin1{40, 10, 560, 60}, kPower{580, 400, 620, 440}, kBulb{580, 20, 620, 60};

// Console colours (5 bits a channel): dark off, red where lit, the transition picture green.
constexpr uint16_t Px(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }
constexpr uint16_t kOff = Px(8, 8, 8), kLit = Px(31, 0, 0), kInit = Px(0, 31, 0), kButton = Px(0, 0, 31);

// A run-length bgf of a picture given by a colour per pixel.
std::vector<uint8_t> Bgf(const std::string& name, int w, int h, const std::function<uint16_t(int, int)>& colour) {
  ks_test::BgfHeader hd;
  hd.type = 122;
  hd.name = name;
  hd.width = static_cast<uint16_t>(w);
  hd.height = static_cast<uint16_t>(h);
  ks_test::Bytes b = ks_test::bgf_header(hd);
  std::vector<uint16_t> px;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) px.push_back(colour(x, y));
  for (size_t i = 0; i < px.size();) {
    size_t run = 1;
    while (i + run < px.size() && run < 250 && px[i + run] == px[i]) run++;
    ks_test::rle_run(b, run == 1 ? 0 : static_cast<int>(run), px[i]);
    i += run;
  }
  return b.data();
}

std::vector<uint8_t> ConsoleAlpha(int windows, bool power_button) {
  std::vector<uint8_t> a(640 * 480, 255);
  auto fill = [&](const rect& r, uint8_t code) {
    for (int y = r.top; y < r.bottom; y++)
      for (int x = r.left; x < r.right; x++) a[static_cast<size_t>(y) * 640 + x] = code;
  };
  if (windows > 0) fill(kWin0, 128);
  if (windows > 1) fill(kWin1, 129);
  // Without a power button, hot spot 1 is named by no pixel: it stays empty.
  if (power_button) fill(kPower, 1);
  fill(kBulb, 2);
  return a;
}

// The stepped clock: sleeping moves it on.
int64_t g_now_ns = 0;
int64_t Now() { return g_now_ns; }
void Sleep(int ms) { g_now_ns += static_cast<int64_t>(std::max(ms, 1)) * 1000000; }
const timer_test_clock kClock{Now, Sleep};

// What the level flow answers.
std::string g_briefing;
uint32_t g_flags = 0;
int g_frames_run = 0;
const telcom_game_calls kGame{[] { return g_briefing.empty() ? nullptr : g_briefing.c_str(); }, [] { return 4; },
                              [] { return g_flags; }, [] { g_frames_run++; }};

// The test's view of every drawn TelCom frame.
std::function<void(int)> g_frame;
int g_frame_number = 0;
// A TelCom that a test fails to close is closed after this many frames, and the test fails.
constexpr int kMostFrames = 600;
const telcom_test_calls kWatch{[] {
  if (g_frame) g_frame(g_frame_number);
  if (++g_frame_number == kMostFrames) {
    ADD_FAILURE() << "the TelCom is still open after " << kMostFrames << " frames";
    TelCom_state.running = 0;
    TelCom_state.mode = TCS_MAIN_MENU;
  }
}};

// Esc held until the test ends (a held key is seen in every frame).
void HoldEsc() { ddio_UpdateKeyState(KEY_ESC, true); }

void Tap(int key) {
  ddio_UpdateKeyState(key, true);
  ddio_UpdateKeyState(key, false);
}

void MouseButton(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  if (down)
    ddio_HandleMouseButtonDown(&e);
  else
    ddio_HandleMouseButtonUp(&e);
}

const char* const kSoundNames[TCSND_COUNT] = {"Briefstartup1", "BriefStatic",  "Briefmonitoroff1", "Briefingrunning",
                                              "Briefbulb1",    "Briefingtype", "Menu Slider Click"};

class TelComTerminal : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_DEBUG;
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    // The converted map's cache goes where the file layer does not look, so every opening converts
    // the picture the test wrote last.
    std::snprintf(saved_graphics_, sizeof saved_graphics_, "%s", mng_local.graphics);
    const std::string cache = dir_.file("cache");
    std::filesystem::create_directories(cache);
    std::snprintf(mng_local.graphics, sizeof mng_local.graphics, "%s", cache.c_str());
    WriteConsole(2, true);
    dir_.write("TelComInit.bgf", Bgf("TelComInit.bgf", 64, 64, [](int, int) { return kInit; }));
    dir_.write("StdCursor.bgf", Bgf("StdCursor.bgf", 8, 8, [](int, int) { return Px(31, 31, 31); }));
    dir_.write("btn.bgf", Bgf("btn.bgf", 32, 16, [](int, int) { return kButton; }));
    g_now_ns = 1000000000;
    timer_InstallTestClock(&kClock);
    SetScreenMode(SM_MENU);
    ASSERT_TRUE(sound_.started);
    for (int i = 0; i < TCSND_COUNT; i++) sounds_[i] = ks_test::AddFakeSound(kSoundNames[i], 22050, 0);
    g_briefing.clear();
    g_flags = 0;
    g_frames_run = 0;
    g_frame = nullptr;
    g_frame_number = 0;
    TelComInstallGameCalls(&kGame);
    TelComInstallTestCalls(&kWatch);
    ddio_FlushKeyboard();
    TelComMonitor.bulb_state = 0;
    TelComMonitor.bulb_wait_off = 1e9f;
    TelComMonitor.power_level = 0;
    TelComMonitor.static_level = 0;
    TelComJitterX = TelComJitterY = 0;
    TelComInit();
    ASSERT_TRUE(TelComInitialised);
  }
  void TearDown() override {
    TelComInstallTestCalls(nullptr);
    TelComInstallGameCalls(nullptr);
    g_frame = nullptr;
    for (int k : {KEY_ESC, KEY_LSHIFT}) ddio_UpdateKeyState(k, false);
    ddio_FlushKeyboard();
    ddio_ClearMouseEvents();
    ddio_FlushMouseButtons();
    timer_InstallTestClock(nullptr);
    cf_ClearSearchPaths();
    std::snprintf(mng_local.graphics, sizeof mng_local.graphics, "%s", saved_graphics_);
    ClearSoundTables();
    NetworkLevel(false, false);
    Log_threshold = saved_threshold_;
    GlTest::TearDown();
  }

  void WriteConsole(int windows, bool power_button) {
    const std::vector<uint8_t> alpha = ConsoleAlpha(windows, power_button);
    dir_.write("TelComOff.TGA", ks_test::tga_from_alpha(640, 480, alpha, true).data());
    dir_.write("TelComOff.BGF", Bgf("TelComOff.BGF", 640, 480, [](int, int) { return kOff; }));
    dir_.write("TelComOn.BGF", Bgf("TelComOn.BGF", 640, 480, [](int, int) { return kLit; }));
  }
  void NetworkLevel(bool network, bool ended) {
    GameModeFlags = network ? 4 : 0;
    Network_level_ended = ended;
  }

  // The effects of a screen in list order.
  static std::vector<int> Effects(int screen) {
    std::vector<int> out;
    for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next) out.push_back(i);
    return out;
  }
  // Sound-table entries of the calls of one kind, in order.
  std::vector<int> Sounds(const std::string& op) const {
    std::vector<int> out;
    for (const auto& c : sound_->Calls(op)) out.push_back(c.sound);
    return out;
  }
  std::vector<int> SoundOrder() const {
    std::vector<int> out;
    for (const auto& c : sound_->calls)
      if (c.op == "play2d") out.push_back(c.sound);
    return out;
  }

  ks_test::TempDir dir_{"ks-telcom"};
  ks_test::ScopedFakeSound sound_;
  int sounds_[TCSND_COUNT] = {};
  int saved_threshold_ = 0;
  char saved_graphics_[sizeof mng_local.graphics] = {};
};

// ---------------------------------------------------------------------------------------------
// The builder, through the frames it runs while the file is read and after.

TEST_F(TelComTerminal, BriefingIsBuiltScreenByScreenAndPagedThrough) {
  dir_.write("brief.brf",
             "$title \"Orders\"\n"
             "$glitch 5\n"
             "$screen 0 isset 3 desc \"left out\" start\n"
             "$text show\nnever shown\n$endtext\n"
             "$endscreen\n"
             "$screen 1 desc \"first\" start\n"
             "$text font lg_brief color 255,255,255 box 20,300,20,100 show\n"
             "Level #LEVELNUM#, next #nlevelnum#, before #PLEVELNUM#, not #LEVELNUMBER#\n"
             "$endtext\n"
             "$text isset 3 show\nonly with flag 3\n$endtext\n"
             "$button 10, 20 type Next desc \"Next\" show \"btn.bgf\" \"btn.bgf\"\n"
             "$endscreen\n"
             "$text show\nbetween screens\n$endtext\n"
             "$screen 2 desc \"second\" start\n"
             "$text show\nSecond page\n$endtext\n"
             "$endscreen\n");
  g_briefing = "brief.brf";
  struct seen_screen {
    std::vector<int> kinds, windows;
    std::vector<std::string> texts;
    int button_x = -1, button_y = -1;
  };
  seen_screen first;
  uint8_t status[TC_MAX_SCREENS] = {};
  std::vector<int> shown;
  float glitch = -1;
  int pages = 0;
  g_frame = [&](int) {
    if (shown.empty() || shown.back() != TelComActiveScreen) shown.push_back(TelComActiveScreen);
    if (TelComActiveScreen == 0 && first.kinds.empty()) {
      std::memcpy(status, TelCom_state.screen_status, sizeof status);
      glitch = TelComMonitor.glitch_amount;
      for (int e : Effects(0)) {
        const TelComEffect& t = TCEffects[e];
        first.kinds.push_back(t.kind);
        first.windows.push_back(t.window);
        first.texts.push_back(t.text ? t.text : "");
        if (t.kind == TC_BUTTON) {
          first.button_x = t.x;
          first.button_y = t.y;
        }
      }
    }
    // Once the first screen is on show, Space pages on: to the second, then out of the briefing.
    if (TelComActiveScreen == pages && pages < 2 && !first.kinds.empty()) {
      pages++;
      Tap(KEY_SPACE);
    }
  };
  ks_test::OutputCapture log;
  EXPECT_FALSE(TelComShowMode(TCS_BRIEFING, false, false));
  const std::string out = log.text();

  // The left-out $SCREEN 0 makes $SCREEN 1 screen 0 and $SCREEN 2 screen 1; screen 19 is the
  // transition's.
  EXPECT_EQ(status[0], TCSS_READY);
  EXPECT_EQ(status[1], TCSS_READY);
  EXPECT_EQ(status[2], TCSS_EMPTY);
  EXPECT_EQ(status[19], TCSS_READY);
  // Backdrop and title on window 1, then the items in file order on window 0; the flagged text and
  // the text between screens are left out.
  EXPECT_EQ(first.kinds, (std::vector<int>{TC_RECTANGLE, TC_TEXT, TC_TEXT, TC_BUTTON}));
  EXPECT_EQ(first.windows, (std::vector<int>{1, 1, 0, 0}));
  ASSERT_EQ(first.texts.size(), 4u);
  EXPECT_EQ(first.texts[1], "Orders");
  EXPECT_NE(first.texts[2].find("Level 4, next 5, before 3, not #LEVELNUMBER#"), std::string::npos) << first.texts[2];
  EXPECT_EQ(first.button_x, kWin0.left + 10);
  EXPECT_EQ(first.button_y, kWin0.top + 20);
  EXPECT_EQ(glitch, 1.0f) << "a glitch level above 1 is held to 1";
  // Screen 19 while the file is read, then 0 and 1; Space on the last page ends the briefing and
  // the closing phase shows screen 19 again.
  EXPECT_EQ(shown, (std::vector<int>{19, 0, 1, 19})) << out;
  EXPECT_EQ(pages, 2);
  EXPECT_NE(out.find("Found Embedded HotTag: #LEVELNUM#"), std::string::npos);
  EXPECT_NE(out.find("TelCom System being deactivated"), std::string::npos);
  EXPECT_FALSE(Menu_active);
}

// A screen number that comes out below 0 after a left-out screen is dropped with a warning; the
// next one still becomes screen 0.
TEST_F(TelComTerminal, ARepeatedScreenZeroAfterALeftOutOneIsDropped) {
  dir_.write("brief.brf",
             "$screen 0 isset 3 start\n$endscreen\n"
             "$screen 0 start\n$text show\ndropped\n$endtext\n$endscreen\n"
             "$screen 1 start\n$text show\nkept\n$endtext\n$endscreen\n");
  g_briefing = "brief.brf";
  std::vector<std::string> texts;
  g_frame = [&](int) {
    if (TelComActiveScreen != 0 || !texts.empty()) return;
    for (int e : Effects(0))
      if (TCEffects[e].text) texts.push_back(TCEffects[e].text);
    HoldEsc();
  };
  ks_test::OutputCapture log;
  EXPECT_FALSE(TelComShowMode(TCS_BRIEFING, false, false));
  const std::string out = log.text();
  ASSERT_EQ(texts.size(), 1u) << out;
  EXPECT_NE(texts[0].find("kept"), std::string::npos);
  EXPECT_NE(out.find("screen 0 comes out as -1"), std::string::npos) << out;
}

// Shift+Esc aborts: the level flow's briefing answers false, so the level is not entered. Esc
// alone leaves the briefing without aborting.
TEST_F(TelComTerminal, ShiftEscAbortsTheLevelStartAndEscOnlyLeaves) {
  dir_.write("brief.brf", "$screen 0 start\n$text show\nhello\n$endtext\n$endscreen\n");
  MissionLevel level{};
  char name[] = "brief.brf";
  level.briefname = name;
  MissionLevel* saved = Current_level;
  Current_level = &level;
  g_briefing = "brief.brf";
  for (bool shift : {true, false}) {
    g_frame_number = 0;
    g_frame = [&](int) {
      if (TelComActiveScreen != 0) return;
      if (shift) ddio_UpdateKeyState(KEY_LSHIFT, true);
      ddio_UpdateKeyState(KEY_ESC, true);
    };
    const bool entered = ShowLevelBriefing();
    for (int k : {KEY_ESC, KEY_LSHIFT}) ddio_UpdateKeyState(k, false);
    EXPECT_EQ(entered, !shift) << "shift " << shift;
    EXPECT_EQ(TelComAborted != 0, shift);
  }
  Current_level = saved;
}

// ---------------------------------------------------------------------------------------------
// The monitor, read back by pixels while a briefing shows.

TEST_F(TelComTerminal, MonitorPowersOnLightsTheBulbAndJittersWithinBounds) {
  dir_.write("brief.brf", "$screen 0 start\n$bitmap show \"TelComInit.bgf\"\n$endscreen\n");
  g_briefing = "brief.brf";
  const int cx = (kWin0.left + kWin0.right) / 2, cy = (kWin0.top + kWin0.bottom) / 2;
  const int tile_x = kWin0.left + 8, tile_y = kWin0.top + 8;  // inside the pictures at (0, 0)
  float level_before = 0;
  struct sample {
    float level;
    rgba8 centre, picture;
  };
  std::vector<sample> power;
  std::vector<int> jitter_x, jitter_y;
  std::vector<bool> still;  // per frame after the glitch went off: the screen still moved
  std::vector<float> static_levels;
  rgba8 bulb_off{}, bulb_on{}, power_lit{}, power_unlit{};
  bool closing = false;
  int phase = 0;
  g_frame = [&](int frame) {
    const float level = level_before;
    level_before = TelComMonitor.power_level;
    if (TelComActiveScreen == 19 && frame > 5 && phase > 0) closing = true;
    if (closing) {
      power_unlit = PixelAt(kPower.left + 5, kPower.top + 5);
      return;
    }
    if (power.size() < 20) {
      power.push_back({level, PixelAt(cx, cy), PixelAt(tile_x, tile_y)});
      return;
    }
    switch (phase) {
      case 0:
        // Powered on: the bulb off, the power button lit.
        bulb_off = PixelAt(kBulb.left + 5, kBulb.top + 5);
        power_lit = PixelAt(kPower.left + 5, kPower.top + 5);
        TelComMonitor.bulb_state = 12;
        TelComMonitor.bulb_wait_on = 1e9f;
        TelComMonitor.bulb_time = timer_GetSeconds();
        phase = 1;
        break;
      case 1:
        bulb_on = PixelAt(kBulb.left + 5, kBulb.top + 5);
        TelComGlitchOn(1.0f);
        TelComStaticOn(0.5f);
        phase = 2;
        break;
      default:
        if (jitter_x.size() == 60) {
          // The glitch off: the next frames stand still.
          still.push_back(TelComJitterX != 0 || TelComJitterY != 0);
          if (still.size() == 1) TelComGlitchOff();
          if (still.size() == 5) HoldEsc();
          break;
        }
        jitter_x.push_back(TelComJitterX);
        jitter_y.push_back(TelComJitterY);
        static_levels.push_back(TelComMonitor.static_level);
        break;
    }
  };
  EXPECT_FALSE(TelComShowMode(TCS_BRIEFING, false, false));

  // Power-on: black while the level is at most 0.3, the screen's picture from 0.8 on.
  ASSERT_EQ(power.size(), 20u);
  bool saw_black = false, saw_picture = false;
  for (const sample& s : power) {
    if (s.level <= 0.3f) {
      EXPECT_TRUE(ks_test::PixelNear(s.centre, {0, 0, 0, 255}, 8)) << s.level;
      saw_black = true;
    }
    if (s.level >= 0.8f) {
      // The picture, under the falling scan line's faint added light.
      EXPECT_GT(s.picture.g, 230) << s.level;
      EXPECT_LT(std::max(s.picture.r, s.picture.b), 60) << s.level;
      saw_picture = true;
    }
  }
  EXPECT_TRUE(saw_black);
  EXPECT_TRUE(saw_picture);
  EXPECT_EQ(power.front().level, 0.0f);
  EXPECT_EQ(level_before, 0.0f) << "the closing phase powers all the way down";
  // The console: the lit hot spots come from "TelComOn.BGF".
  EXPECT_TRUE(ks_test::PixelNear(bulb_off, {66, 66, 66, 255}, 10));
  EXPECT_TRUE(ks_test::PixelNear(bulb_on, {255, 0, 0, 255}, 10));
  EXPECT_TRUE(ks_test::PixelNear(power_lit, {255, 0, 0, 255}, 10));
  EXPECT_TRUE(ks_test::PixelNear(power_unlit, {66, 66, 66, 255}, 10));
  // A glitch of 1.0 fires every frame: jitter within -10..10 and -6..6, and not always the same.
  ASSERT_GE(jitter_x.size(), 60u);
  for (size_t i = 0; i < jitter_x.size(); i++) {
    EXPECT_GE(jitter_x[i], -10);
    EXPECT_LE(jitter_x[i], 10);
    EXPECT_GE(jitter_y[i], -6);
    EXPECT_LE(jitter_y[i], 6);
  }
  EXPECT_GT(std::set<int>(jitter_x.begin(), jitter_x.end()).size(), 3u);
  // Once it stops firing the screen is back in its place (the first sample is the last shaken frame).
  ASSERT_GE(still.size(), 5u);
  for (size_t i = 1; i < still.size(); i++) EXPECT_FALSE(still[i]) << i;
  // The static walk stays between -20 and 50 after each frame.
  for (float s : static_levels) {
    EXPECT_GE(s, -20.0f);
    EXPECT_LE(s, 50.0f);
  }
}

// The static draws from noise tiles the TelCom makes itself: twelve of 32 x 32.
TEST_F(TelComTerminal, StaticTilesAreMadeWhenTheMonitorArtLoads) {
  dir_.write("brief.brf", "$screen 0 start\n$endscreen\n");
  g_briefing = "brief.brf";
  std::vector<int> sizes;
  g_frame = [&](int) {
    if (!sizes.empty()) return;
    for (int t : TelComMonitor.static_tiles) sizes.push_back(t > 0 ? bm_GetWidth(t) * 100 + bm_GetHeight(t) : 0);
    HoldEsc();
  };
  TelComShowMode(TCS_BRIEFING, false, false);
  EXPECT_EQ(sizes, std::vector<int>(TC_STATIC_TILES, 3232));
}

// ---------------------------------------------------------------------------------------------
// Sounds: opening, background, closing, each slot never twice at once.

TEST_F(TelComTerminal, TheSevenSoundsPlayInOrder) {
  g_briefing.clear();  // no briefing: the TelCom powers on and closes at once
  TelComMonitor.bulb_state = 10;
  TelComMonitor.bulb_time = timer_GetSeconds();
  TelComShowMode(TCS_BRIEFING, false, false);
  const std::vector<int> order = SoundOrder();
  auto at = [&](int slot) { return std::find(order.begin(), order.end(), sounds_[slot]) - order.begin(); };
  ASSERT_LT(at(TCSND_STARTUP), static_cast<long>(order.size()));
  EXPECT_LT(at(TCSND_STARTUP), at(TCSND_RUNNING));
  EXPECT_LT(at(TCSND_RUNNING), at(TCSND_SHUTDOWN));
  EXPECT_LT(at(TCSND_LIGHTBULB), static_cast<long>(order.size())) << "the bulb's flicker";
  for (int slot : {TCSND_STARTUP, TCSND_RUNNING, TCSND_SHUTDOWN, TCSND_LIGHTBULB})
    EXPECT_EQ(std::count(order.begin(), order.end(), sounds_[slot]), 1) << kSoundNames[slot];
  // Every slot lets go of its play once the TelCom has closed.
  for (int slot = 0; slot < TCSND_COUNT; slot++) EXPECT_EQ(TelComSoundHandle(slot), -1) << kSoundNames[slot];
  EXPECT_FALSE(sound_->Calls("stop").empty());
}

// ---------------------------------------------------------------------------------------------
// The main menu over the game.

TEST_F(TelComTerminal, MainMenuOffersItsEntriesAndEscCloses) {
  struct menu_case {
    const char* name;
    const char* briefing;
    std::vector<int> ys;  // the buttons' rows, relative to window 0
  };
  const menu_case cases[] = {{"with a briefing", "brief.brf", {60, 110, 160}}, {"without", "", {60, 110}}};
  dir_.write("brief.brf", "$screen 0 start\n$endscreen\n");
  for (const menu_case& c : cases) {
    g_briefing = c.briefing;
    std::vector<int> ys;
    g_frame = [&](int) {
      if (TelComActiveScreen != 0 || !ys.empty()) return;
      for (int e : Effects(0))
        if (TCEffects[e].kind == TC_BUTTON) ys.push_back(TCEffects[e].y - kWin0.top);
      ddio_UpdateKeyState(KEY_ESC, true);
    };
    EXPECT_FALSE(TelComShowMode(TCS_MAIN_MENU, true, false)) << c.name;
    ddio_UpdateKeyState(KEY_ESC, false);
    EXPECT_EQ(ys, c.ys) << c.name;
  }
}

// Opened straight to the automap from play, the screen runs until Esc and the TelCom closes; the
// goals screen chosen from the main menu runs until Esc too.
TEST_F(TelComTerminal, ScreensRunUntilEsc) {
  bool automap_shown = false;
  g_frame = [&](int) {
    if (TelComActiveScreen == 0 && TelCom_state.mode == TCSM_AUTOMAP) {
      automap_shown = true;
      EXPECT_EQ(TelCom_state.key_mask, 0xFFF20);
      HoldEsc();
    }
  };
  EXPECT_FALSE(TelComShowMode(TCSM_AUTOMAP, true, false));
  ddio_UpdateKeyState(KEY_ESC, false);
  EXPECT_TRUE(automap_shown);

  int chosen_at = -1;
  bool goals_shown = false;
  g_frame = [&](int frame) {
    if (TelComActiveScreen != 0) return;
    if (TelCom_state.mode == TCSM_GOALS) {
      goals_shown = true;
      HoldEsc();
    } else if (TelCom_state.mode == TCS_MAIN_MENU && chosen_at == -1) {
      // The goals entry (the second button without a briefing) is chosen.
      chosen_at = frame;
      for (int e : Effects(0))
        if (TCEffects[e].kind == TC_BUTTON && TCEffects[e].y == kWin0.top + 110) TCEffects[e].button.internal(e);
    }
  };
  ks_test::OutputCapture log;
  TelComShowMode(TCS_MAIN_MENU, true, false);
  EXPECT_EQ(log.text().find("not available"), std::string::npos) << log.text();
  EXPECT_TRUE(goals_shown);
}

// A tap of Esc that SDL reports down and up before the next frame closes each screen as a held Esc
// does; with Shift held it aborts. A frame that only reads the keys held would miss it.
TEST_F(TelComTerminal, AnEscTapWithinOneFrameClosesEachScreen) {
  dir_.write("brief.brf", "$screen 0 start\n$text show\nhello\n$endtext\n$endscreen\n");
  g_briefing = "brief.brf";
  const auto sdl_key = [](SDL_Keycode sym, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    ddio_HandleKeyEvent(&e);
  };
  struct tap_case {
    const char* name;
    int mode;
    bool in_game, shift;
  } cases[] = {{"main menu", TCS_MAIN_MENU, true, false},
               {"automap", TCSM_AUTOMAP, true, false},
               {"goals", TCSM_GOALS, true, false},
               {"briefing", TCS_BRIEFING, false, false},
               {"briefing, Shift", TCS_BRIEFING, false, true}};
  for (const tap_case& c : cases) {
    SCOPED_TRACE(c.name);
    g_frame_number = 0;
    bool tapped = false;
    int running_after_tap = 0;  // frames the screen still ran after the tap
    g_frame = [&](int) {
      const bool on_screen = TelComActiveScreen == 0 && TelCom_state.mode == c.mode && TelCom_state.running == 1;
      if (tapped) {
        running_after_tap += on_screen;
        return;
      }
      if (!on_screen) return;
      if (c.shift) sdl_key(SDLK_LSHIFT, true);
      sdl_key(SDLK_ESCAPE, true);
      sdl_key(SDLK_ESCAPE, false);
      if (c.shift) sdl_key(SDLK_LSHIFT, false);
      EXPECT_FALSE(ddio_KeyIsDown(KEY_ESC));
      tapped = true;
    };
    TelComAborted = 0;
    TelComShowMode(c.mode, c.in_game, false);
    EXPECT_TRUE(tapped) << "the screen was shown";
    EXPECT_LE(running_after_tap, 2) << "closed by the tap, not by the test's frame limit";
    EXPECT_EQ(TelComAborted != 0, c.shift);
    ddio_FlushKeyboard();
  }
}

// Ship selection after a pre-level run, by pushed keys: the buttons in a row (a missing image
// advances by 8), the player's current ship shown at once without a click, Right moving the focus
// with a click, Left wrapping, Enter taking the focused ship; one ship skips the screen.
TEST_F(TelComTerminal, ShipSelectionByKeys) {
  const std::string names[3] = {"Zede-DI", "raduvav", "RIVOVU-VEZ"};
  ship saved[4];
  for (int i = 0; i < 4; i++) saved[i] = Ships[i];
  for (int i = 0; i < 3; i++) {
    std::snprintf(Ships[i + 1].name, sizeof Ships[i + 1].name, "%s", names[i].c_str());
    Ships[i + 1].used = 1;
    Ships[i + 1].model_handle = -1;
  }
  dir_.write("SS Zede button.bgf", Bgf("SS Zede button.bgf", 32, 16, [](int, int) { return kButton; }));
  dir_.write("SS Lit Zede button.bgf", Bgf("SS Lit Zede button.bgf", 32, 16, [](int, int) { return kLit; }));
  dir_.write("SS Magnum button.bgf", Bgf("SS Magnum button.bgf", 40, 16, [](int, int) { return kButton; }));
  const int saved_player = Player_num;
  Player_num = 0;
  Players[0].ship_permissions = 0xE;
  Players[0].ship_index = 2;

  std::vector<int> xs;
  std::vector<int> shown;  // the slot on show after each step
  int clicks_at_first = -1, step = 0;
  auto clicks = [&] {
    const std::vector<int> order = SoundOrder();
    return static_cast<int>(std::count(order.begin(), order.end(), sounds_[TCSND_CLICK]));
  };
  g_frame = [&](int) {
    if (TelCom_state.mode != TCSM_SHIP_SELECT || TelComActiveScreen != 0) return;
    if (xs.empty()) {
      for (int e : Effects(0))
        if (TCEffects[e].kind == TC_BUTTON) xs.push_back(TCEffects[e].x);
      clicks_at_first = clicks();
    }
    shown.push_back(Ship_select_selected);
    // Right, Right (wrapping to the first), Left (wrapping back to the last), Enter.
    const int keys[] = {KEY_RIGHT, KEY_RIGHT, KEY_LEFT, KEY_ENTER};
    if (step < 4) Tap(keys[step++]);
  };
  TelCom_state.mode = TCS_MAIN_MENU;
  EXPECT_FALSE(TelComShow(false, true));
  EXPECT_EQ(xs, (std::vector<int>{168, 168 + 30, 168 + 30 + 8}));
  ASSERT_GE(shown.size(), 4u);
  // Frames between the taps may repeat a slot; the distinct run is what the keys did.
  std::vector<int> runs;
  for (int s : shown)
    if (runs.empty() || runs.back() != s) runs.push_back(s);
  EXPECT_EQ(runs, (std::vector<int>{1, 2, 0, 2}));
  EXPECT_EQ(clicks_at_first, 0) << "no click for the first selection";
  EXPECT_EQ(clicks(), 3);
  EXPECT_EQ(Players[0].ship_index, 3) << "the focused Rivovu-VEZ";

  // One ship offered: no screen, the lowest allowed ship.
  Ships[1].used = Ships[3].used = 0;
  Players[0].ship_permissions = 0x5;
  xs.clear();
  EXPECT_FALSE(TelComShow(false, true));
  EXPECT_TRUE(xs.empty());
  EXPECT_EQ(Players[0].ship_index, 0);

  for (int i = 0; i < 4; i++) Ships[i] = saved[i];
  Player_num = saved_player;
}

// Opened from play in a network game, every TelCom frame runs a game frame; a level that ends
// closes the TelCom.
TEST_F(TelComTerminal, NetworkGameRunsOnAndItsLevelEndCloses) {
  NetworkLevel(true, false);
  g_frame = [&](int frame) {
    if (frame == 10) Network_level_ended = true;
  };
  TelComShowMode(TCS_MAIN_MENU, true, false);
  EXPECT_GE(g_frames_run, 10);
  EXPECT_LT(g_frame_number, 40) << "the ended level closed the TelCom";
}

// ---------------------------------------------------------------------------------------------
// Outside console files.

TEST_F(TelComTerminal, ConsoleFaultsLeaveTheTelComClosed) {
  // A console picture that does not load: unavailable, logged, briefings skipped.
  dir_.write("TelComOff.BGF", std::string("not a picture"));
  {
    ks_test::OutputCapture log;
    TelComInit();
    const std::string out = log.text();
    EXPECT_FALSE(TelComInitialised);
    EXPECT_NE(out.find("Unable to open TelComOff.BGF in TelCom system."), std::string::npos) << out;
    EXPECT_FALSE(TelComShowMode(TCS_BRIEFING, false, true));
    EXPECT_EQ(g_frame_number, 0);
  }
  // A map with one window does not open the TelCom.
  WriteConsole(1, true);
  TelComInit();
  ASSERT_TRUE(TelComInitialised);
  ks_test::OutputCapture log;
  EXPECT_FALSE(TelComShowMode(TCS_BRIEFING, false, true));
  const std::string out = log.text();
  EXPECT_EQ(g_frame_number, 0) << out;
  EXPECT_NE(out.find("1 monitor windows"), std::string::npos) << out;
  EXPECT_FALSE(Menu_active);
}

// ---------------------------------------------------------------------------------------------
// Events and keys, one TelComHandleAllEvents at a time on screens set up by hand.

class TelComKeys : public TelComTerminal {
 protected:
  void SetUp() override {
    TelComTerminal::SetUp();
    InitEffects();
    TelCom_state = TelComState{};
    std::memcpy(TelCom_state.keys, TelComWatchedKeys, sizeof TelCom_state.keys);
    TelComClearEvents();
    TelCom_state.running = 1;
    TelCom_state.key_mask = -1;
    TelCom_state.mode = TCSM_BRIEFING;
    TelCom_state.windows[0] = {kWin0.top, kWin0.bottom, kWin0.left, kWin0.right};
    TelComInGame = 0;
    TelComAborted = 0;
    TelComResetEventClock();
    ddio_SetMouseLimits(0, 0, 640, 480);
  }
  void TearDown() override {
    FreeAllEffects();
    InitEffects();
    FreeHotSpotMapInternals(&TelComHotspotMap);
    TelComTerminal::TearDown();
  }
  // Two passes: the keys queue their events, the next pass handles them.
  void Pass(TelComState* s = &TelCom_state) {
    TelComHandleAllEvents(s);
    TelComHandleAllEvents(s);
  }
  int Button(int screen, int x, int y) {
    const int b = AllocEffect(TC_BUTTON, 0, static_cast<uint8_t>(screen), EFFECT_NO_ID, 1);
    TCEffects[b].x = x;
    TCEffects[b].y = y;
    TCEffects[b].width = 20;
    TCEffects[b].height = 10;
    TCEffects[b].button.click_type = TCC_CLICKUP;
    return b;
  }
};

TEST_F(TelComKeys, KeysMoveBetweenScreensAndLeave) {
  struct key_case {
    const char* name;
    std::vector<int> keys;
    uint8_t status[3];  // screens 0-2
    int on_show;
    bool in_game;
    int want_screen;
    int want_running;
    int want_mode;
  };
  const key_case cases[] = {
      {"Space to the next", {KEY_SPACE}, {2, 2, 0}, 0, false, 1, 1, 1},
      {"Right to the next", {KEY_RIGHT}, {2, 2, 0}, 0, false, 1, 1, 1},
      {"Right to one being built", {KEY_RIGHT}, {2, 1, 0}, 0, false, 0, 1, 1},
      {"Right on the last does nothing", {KEY_RIGHT}, {2, 2, 0}, 1, false, 1, 1, 1},
      {"Space on the last ends a pre-level briefing", {KEY_SPACE}, {2, 2, 0}, 1, false, 1, 0, 1},
      {"Space on the last from play stays", {KEY_SPACE}, {2, 2, 0}, 1, true, 1, 1, 1},
      {"Left back", {KEY_LEFT}, {2, 2, 0}, 1, false, 0, 1, 1},
      {"Left on the first", {KEY_LEFT}, {2, 2, 0}, 0, false, 0, 1, 1},
      {"Q to the main menu", {KEY_Q}, {2, 0, 0}, 0, false, 0, 1, TCS_MAIN_MENU},
      {"Tab and F2 change no screen", {KEY_TAB, KEY_F2}, {2, 2, 0}, 0, false, 0, 1, 1},
  };
  for (const key_case& c : cases) {
    std::memset(TelCom_state.screen_status, 0, sizeof TelCom_state.screen_status);
    std::memcpy(TelCom_state.screen_status, c.status, 3);
    TelCom_state.running = 1;
    TelCom_state.mode = TCSM_BRIEFING;
    TelComInGame = c.in_game ? 1 : 0;
    TelComActiveScreen = c.on_show;
    for (int k : c.keys) Tap(k);
    Pass();
    EXPECT_EQ(TelComActiveScreen, c.want_screen) << c.name;
    EXPECT_EQ(TelCom_state.running, c.want_running) << c.name;
    EXPECT_EQ(TelCom_state.mode, c.want_mode) << c.name;
  }
  EXPECT_EQ(TelComKeyF2Request, 1);
  // The last screen before the transition screen pages on to it.
  TelCom_state.screen_status[18] = TelCom_state.screen_status[19] = TCSS_READY;
  TelComActiveScreen = 18;
  TelComSendEvent(TCEV_NEXTSCREEN, 0);
  Pass();
  EXPECT_EQ(TelComActiveScreen, 19);
}

TEST_F(TelComKeys, KeyResultsFocusAndEventQueue) {
  // F1 toggles; digits pick a marker the player has dropped.
  const int f1 = TelComKeyF1Toggle;
  Tap(KEY_F1);
  Pass();
  EXPECT_EQ(TelComKeyF1Toggle, 1 - f1);
  const int saved_player = Player_num;
  Player_num = 0;
  Players[0].num_markers = 2;
  TelComMarkerKey = -1;
  Tap(KEY_2);
  Pass();
  EXPECT_EQ(TelComMarkerKey, 1);
  Tap(KEY_3);
  Pass();
  EXPECT_EQ(TelComMarkerKey, 1) << "a third marker was never dropped";
  Players[0].num_markers = 0;
  Player_num = saved_player;

  // Tab walks the focusable effects and wraps; Shift+Tab walks back.
  TelCom_state.screen_status[0] = TCSS_READY;
  TelComActiveScreen = 0;
  const int a = Button(0, 100, 100), b = Button(0, 100, 200);
  ASSERT_TRUE(TCEffects[a].has_focus) << "the first focusable effect of a screen takes the focus";
  std::vector<int> focus;
  const int keys[] = {KEY_TAB, KEY_TAB, KEY_TAB, KEY_SHIFTED | KEY_TAB};
  for (int k : keys) {
    ddio_PushKey(k);
    Pass();
    focus.push_back(TCEffects[a].has_focus ? a : TCEffects[b].has_focus ? b : -1);
  }
  EXPECT_EQ(focus, (std::vector<int>{b, a, b, a}));
  std::vector<int> events;
  for (int e; PopEffectEvent(b, &e);) events.push_back(e);
  EXPECT_EQ(events, (std::vector<int>{TEVT_GAINFOCUS, TEVT_LOSTFOCUS, TEVT_GAINFOCUS, TEVT_LOSTFOCUS}));

  // The eleventh event is dropped with a warning.
  ks_test::OutputCapture log;
  for (int i = 0; i < 11; i++) TelComSendEvent(TCEV_SCREENSHOT + 100, i);
  EXPECT_NE(log.text().find("Warning: TelCom Event Queue Overflow"), std::string::npos);
  TelComClearEvents();
}

TEST_F(TelComKeys, PowerButtonActsOnReleaseAndButtonsOnClickUp) {
  FreeHotSpotMapInternals(&TelComHotspotMap);
  TelComHotspotMap.count = 2;
  TelComHotspotMap.hotspots.resize(2);
  HotSpot& power = TelComHotspotMap.hotspots[1];
  power.first_scanline = kPower.top;
  power.scanline_count = kPower.bottom - kPower.top;
  power.runs.assign(static_cast<size_t>(power.scanline_count), HotSpotRun{kPower.left, kPower.right - 1});
  TelComFrameTime = 0.04f;
  struct click_case {
    const char* name;
    int press_x, press_y, release_x, release_y;
    bool empty_power_button;
    int want_running;
  };
  const click_case cases[] = {
      {"press and release on it", 590, 410, 590, 410, false, 0},
      {"pressed elsewhere, released on it", 100, 100, 590, 410, false, 0},
      {"pressed on it, released elsewhere", 590, 410, 300, 300, false, 1},
      {"an empty hot spot 1 is never hit", 0, 0, 0, 0, true, 1},
  };
  for (const click_case& c : cases) {
    if (c.empty_power_button) {
      power.runs.clear();
      power.first_scanline = power.scanline_count = 0;
    }
    TelCom_state.running = 1;
    TelCom_state.mouse_held_time = 0;
    ddio_SetMousePos(c.press_x, c.press_y);
    MouseButton(true);
    TelComHandleAllEvents(&TelCom_state);
    EXPECT_EQ(TelCom_state.running, 1) << c.name << ": nothing on the press";
    ddio_SetMousePos(c.release_x, c.release_y);
    MouseButton(false);
    TelComHandleAllEvents(&TelCom_state);
    EXPECT_EQ(TelCom_state.running, c.want_running) << c.name;
  }

  // A click-up button hears the click only on the release.
  TelCom_state.screen_status[0] = TCSS_READY;
  TelComActiveScreen = 0;
  const int b = Button(0, 200, 200);
  ddio_SetMousePos(205, 205);
  MouseButton(true);
  TelComHandleAllEvents(&TelCom_state);
  std::vector<int> events;
  for (int e; PopEffectEvent(b, &e);) events.push_back(e);
  EXPECT_EQ(events, (std::vector<int>{TEVT_MOUSEENTER, TEVT_MOUSEOVER}));
  MouseButton(false);
  TelComHandleAllEvents(&TelCom_state);
  events.clear();
  for (int e; PopEffectEvent(b, &e);) events.push_back(e);
  EXPECT_EQ(events, (std::vector<int>{TEVT_MOUSEOVER, TEVT_CLICKUP}));
  EXPECT_EQ(TelComHoverButton, b);
}

// The pacing: a frame that starts less than 0.04 s after the previous reading waits out the rest;
// one that starts later does not wait.
TEST_F(TelComKeys, EventsArePacedToFortyMilliseconds) {
  const int64_t start = g_now_ns;
  TelComResetEventClock();
  g_now_ns += 10000000;
  TelComHandleAllEvents(&TelCom_state);
  EXPECT_EQ(g_now_ns - start, 40000000);
  g_now_ns += 50000000;
  const int64_t late = g_now_ns;
  TelComHandleAllEvents(&TelCom_state);
  EXPECT_EQ(g_now_ns, late);
}

}  // namespace
