// The options menu on the offscreen renderer: what every way out applies and saves, each page's
// edits, the control configuration and back, the sound page's immediate volumes and clicks, the
// game's reduced pages, the video page's mark of the window's size, the gamma dialog's pattern and
// Cancel, and a gallery of the pages.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/game_mode.h"
#include "common/game_render.h"
#include "common/settings.h"
#include "gamesound/hlsound.h"
#include "menus/detail.h"
#include "menus/menus.h"
#include "menus/options_menu.h"
#include "menus/pilot.h"
#include "menus/tests/gl/controls_fixture.h"
#include "physics/physics.h"
#include "platform/appdatabase.h"
#include "platform/game_globals.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "render/view_globals.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "tests/support/sound_fake.h"
#include "view/hud.h"
#include "view/screen_mode.h"

namespace {

using ks_test::UiScript;

// Entries of the pages' sheets, in the order the pages add them.
enum : int {
  VIDEO_RESOLUTION = 1,  // + index, seven buttons
  VIDEO_FILTERING = 9,
  VIDEO_MIPMAPPING = 10,
  VIDEO_VSYNC = 12,
  VIDEO_GAMMA = 14,
  DETAIL_PRESET = 1,  // + preset, five buttons
  DETAIL_SWITCH = 7,  // + switch, ten check boxes
  DETAIL_PIXEL_ERROR = 18,
  DETAIL_DISTANCE = 19,
  DETAIL_COMPLEXITY = 21,
  SOUND_MASTER = 1,
  SOUND_MUSIC = 2,
  SOUND_QUALITY = 4,  // + choice
  SOUND_QUANTITY = 6,
  GENERAL_TERRAIN = 1,  // + choice
  GENERAL_ROOM = 5,
  GENERAL_MISSILE = 9,
  GENERAL_JOYSTICK = 13,
  GENERAL_MOUSE = 14,
  GENERAL_SWITCH = 16,  // + switch
  HUD_ROW = 1,          // + 4 x row + choice
};

class OptionsTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    if (HasFatalFailure()) return;
    saved_base_ = Base_directory;
    snprintf(Base_directory, sizeof Base_directory, "%s", pilots_.path().c_str());
    saved_pilot_ = Current_pilot;
    Current_pilot = pilot{};
    Current_pilot.filename = "opt.plt";
    Current_pilot.name = "Opt";
    db_ = std::make_unique<vkKSLnxDatabase>();
    db_->write("RS_bitdepth", 99);  // SaveGameSettings writes the live 16 over it
    db_->write("PredefDetailSetting", 2);
    saved_detail_ = Detail_settings;
    saved_state_ = Game_preferred_state;
    saved_settings_ = Game_settings;
    saved_resolution_ = Game_video_resolution;
    saved_renderer_ = Preferred_renderer;
    Preferred_renderer = 0;
    Game_video_resolution = 1;
    FunctionMode = 5;
    Screen_mode = SM_MENU;
    TerrLeveling = RoomLeveling = 2;
  }
  void TearDown() override {
    db_.reset();
    Detail_settings = saved_detail_;
    Predef_detail_setting = 1;
    Game_preferred_state = saved_state_;
    Game_settings = saved_settings_;
    Game_video_resolution = saved_resolution_;
    Preferred_renderer = saved_renderer_;
    FunctionMode = 0;
    TerrLeveling = RoomLeveling = 2;
    Current_pilot = saved_pilot_;
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    ControlsScreenTest::TearDown();
  }

  int db_int(const char* key) {
    int v = -12345;
    db_->read(key, &v, 4);
    return v;
  }
  // The pilot as its file holds it now.
  pilot saved_pilot() {
    pilot p;
    p.filename = "opt.plt";
    EXPECT_EQ(PltReadFile(&p, false), PLT_LOADED);
    return p;
  }

  static newuiMenu* menu() { return dynamic_cast<newuiMenu*>(ui_GetTopWindow()); }
  // The gadget of an entry of the menu's current page, or null.
  static UIGadget* entry(int index) {
    newuiMenu* m = menu();
    newuiSheet* s = m ? m->GetCurrentSheet() : nullptr;
    newuiSheetGadget* g = s ? s->GetEntry(index) : nullptr;
    return g ? g->gadget : nullptr;
  }
  static UIGadget* plus_arrow(int index) {
    auto* s = static_cast<newuiSlider*>(entry(index));
    return s ? &s->PlusArrow() : nullptr;
  }
  // At pass the mouse moves onto what find answers; pressed the next pass, released the one after.
  static void click_on(UiScript& script, int pass, std::function<UIGadget*()> find) {
    script.Call(pass, [find] {
      UIGadget* g = find();
      if (!g) {
        ADD_FAILURE() << "nothing to click";
        return;
      }
      ks_test::PushMouseMove(g->GetWindow()->X() + g->X() + 4, g->GetWindow()->Y() + g->Y() + 3);
    });
    script.ButtonDown(pass + 1);
    script.ButtonUp(pass + 2);
  }
  static void click_entry(UiScript& script, int pass, int index) {
    click_on(script, pass, [index] { return entry(index); });
  }
  static void click_plus(UiScript& script, int pass, int index) {
    click_on(script, pass, [index] { return plus_arrow(index); });
  }
  // Clicks the option button of id (a page or a command).
  static void option(UiScript& script, int pass, int id) { click(script, pass, id); }

  void run(UiScript& script) {
    WithScript(script, [] { OptionsMenu(); });
    UI_abort_flag = 0;
  }

  ks_test::TempDir pilots_{"ks-options-pilots"};
  std::unique_ptr<vkKSLnxDatabase> db_;
  std::string saved_base_;
  pilot saved_pilot_;
  detail_settings saved_detail_{};
  renderer_preferred_state saved_state_;
  game_settings saved_settings_;
  int saved_resolution_ = 1, saved_renderer_ = 2;
};

// Escape at once: all five pages are applied from what they showed, the pilot is written and the
// settings are saved.
TEST_F(OptionsTest, EscapeAtOnceAppliesSavesAndWrites) {
  Current_pilot.hud_stat = 0x0086;
  Current_pilot.hud_graphical_stat = 0x0318;
  Detail_settings = Detail_presets[1];
  Detail_settings.object_complexity = 2;
  Game_settings.missile_view = 5;
  Game_preferred_state.filtering = 1;
  Game_preferred_state.mipping = 0;
  Game_preferred_state.vsync_on = 1;
  Current_pilot.read_controller = 2;
  Current_pilot.option_flags[0] = 0;
  Current_pilot.option_flags[1] = 1;
  UiScript script;
  script.Key(3, SDLK_ESCAPE);
  run(script);

  EXPECT_EQ(Current_pilot.hud_stat, 0x10A6) << "rows shown first keep their bits, 0x20 and 0x1000 join";
  EXPECT_EQ(Current_pilot.hud_graphical_stat, 0x0318);
  EXPECT_EQ(Game_settings.missile_view, -1);
  EXPECT_EQ(Detail_settings.terrain_render_distance, 1440.0f);
  EXPECT_EQ(Detail_settings.pixel_error, 18.0f);
  EXPECT_EQ(Detail_settings.object_complexity, 2);
  EXPECT_EQ(Predef_detail_setting, 2) << "the page starts from the stored choice";
  EXPECT_EQ(db_int("PredefDetailSetting"), 2);
  EXPECT_EQ(Game_preferred_state.filtering, 1);
  EXPECT_EQ(Game_preferred_state.mipping, 0);
  EXPECT_EQ(Game_preferred_state.vsync_on, 1);
  EXPECT_EQ(Current_pilot.read_controller, 2);
  EXPECT_EQ(Current_pilot.option_flags[1], 1);
  EXPECT_EQ(Game_video_resolution, 1);
  EXPECT_FALSE(Current_pilot.write_pending);
  const pilot back = saved_pilot();
  EXPECT_EQ(back.hud_stat, 0x10A6);
  EXPECT_EQ(db_int("RS_bitdepth"), 16) << "the settings were saved";
  EXPECT_EQ(db_int("MissileView"), -1);
}

// Each page edited by the player, then left by Done, Escape or an abort: the edits reach the live
// settings and the pilot file either way.
TEST_F(OptionsTest, PageEditsAreAppliedOnEveryWayOut) {
  enum Way { DONE, ESCAPE, ABORT };
  for (Way way : {DONE, ESCAPE, ABORT}) {
    SCOPED_TRACE(way);
    Current_pilot.hud_stat = 0x0080;
    Current_pilot.hud_graphical_stat = 0;
    Detail_settings = Detail_presets[1];
    Game_settings.missile_view = 0;
    Game_preferred_state.filtering = 1;
    Game_video_resolution = 1;
    Current_pilot.read_controller = 3;
    UiScript script;
    int p = 2;
    auto step = [&](std::function<void(int)> f) {
      f(p);
      p += 4;
    };
    // Video: 800x600 and no filtering.
    step([&](int at) { click_entry(script, at, VIDEO_RESOLUTION + 2); });
    step([&](int at) { click_entry(script, at, VIDEO_FILTERING); });
    // Details: fog off makes the choice custom; the distance one step farther.
    step([&](int at) { option(script, at, OPTION_DETAILS); });
    step([&](int at) { click_entry(script, at, DETAIL_SWITCH + 4); });
    script.Call(p, [] {
      newuiSheetGadget* g = menu()->GetCurrentSheet()->GetEntry(DETAIL_PRESET);
      EXPECT_EQ(g->value.choice, DETAIL_PRESET_CUSTOM) << "a manual change shows custom";
    });
    step([&](int at) { click_plus(script, at, DETAIL_DISTANCE); });
    // General: the missile view in slot 2, terrain levelling off, the mouse off.
    step([&](int at) { option(script, at, OPTION_GENERAL); });
    step([&](int at) { click_entry(script, at, GENERAL_MISSILE + 2); });
    step([&](int at) { click_entry(script, at, GENERAL_TERRAIN + 0); });
    step([&](int at) { click_entry(script, at, GENERAL_MOUSE); });
    // HUD: row 1 graphical, row 7 on.
    step([&](int at) { option(script, at, OPTION_HUD); });
    step([&](int at) { click_entry(script, at, HUD_ROW + 0 * 4 + 2); });
    step([&](int at) { click_entry(script, at, 24 + 2); });
    if (way == DONE) click(script, p, UI_ID_CANCEL);
    if (way == ESCAPE) script.Key(p, SDLK_ESCAPE);
    if (way == ABORT) script.Abort(p);
    run(script);

    EXPECT_EQ(Game_video_resolution, 2);
    EXPECT_EQ(Current_pilot.game_window_w, 800);
    EXPECT_EQ(Current_pilot.game_window_h, 600);
    EXPECT_EQ(Game_preferred_state.filtering, 0);
    EXPECT_FALSE(Detail_settings.fog);
    EXPECT_EQ(Detail_settings.terrain_render_distance, 1472.0f);
    EXPECT_EQ(Predef_detail_setting, DETAIL_PRESET_CUSTOM);
    EXPECT_EQ(db_int("PredefDetailSetting"), DETAIL_PRESET_CUSTOM) << "written at once";
    EXPECT_EQ(Game_settings.missile_view, 2);
    EXPECT_EQ(TerrLeveling, 0);
    EXPECT_EQ(Current_pilot.read_controller, 1);
    EXPECT_EQ(Current_pilot.hud_stat, 0x1020 | 0x40);
    EXPECT_EQ(Current_pilot.hud_graphical_stat, 0x80);
    const pilot back = saved_pilot();
    EXPECT_EQ(back.game_window_w, 800) << "the video page ran before the pilot was written";
    EXPECT_EQ(back.hud_graphical_stat, 0x80);
    EXPECT_EQ(back.read_controller, 1);
    TerrLeveling = 2;
  }
}

// A preset chosen on the page loads it into the page; the page stores it at the close.
TEST_F(OptionsTest, ChoosingAPresetLoadsIt) {
  Detail_settings = Detail_presets[3];
  Detail_settings.object_complexity = 2;
  db_->write("PredefDetailSetting", 4);
  UiScript script;
  option(script, 2, OPTION_DETAILS);
  click_entry(script, 6, DETAIL_PRESET + 0);
  script.Call(10, [] {
    newuiSheet* s = menu()->GetCurrentSheet();
    EXPECT_EQ(s->GetEntry(DETAIL_PIXEL_ERROR)->value.slider.position, 0);
    EXPECT_EQ(s->GetEntry(DETAIL_DISTANCE)->value.slider.position, 0);
    EXPECT_EQ(s->GetEntry(DETAIL_COMPLEXITY)->value.choice, 0);
    EXPECT_EQ(s->GetEntry(DETAIL_SWITCH + 0)->value.state, 0);
  });
  click(script, 11, UI_ID_CANCEL);
  run(script);
  EXPECT_EQ(Predef_detail_setting, 0);
  EXPECT_EQ(db_int("PredefDetailSetting"), 0);
  EXPECT_EQ(Detail_settings.pixel_error, 24.0f) << "25.0 is beyond the slider";
  EXPECT_EQ(Detail_settings.terrain_render_distance, 1280.0f);
  EXPECT_EQ(Detail_settings.object_complexity, 0);
  EXPECT_FALSE(Detail_settings.specular_mapping);
}

// The controls option applies and writes the pilot, opens the control configuration, and comes
// back to a rebuilt menu on the video page; the settings are saved only at the final close.
TEST_F(OptionsTest, ControlsAndBack) {
  Game_preferred_state.vsync_on = 0;
  UiScript script;
  click_entry(script, 2, VIDEO_VSYNC);
  option(script, 6, OPTION_CONTROLS);
  script.Call(12, [this] {
    EXPECT_EQ(dynamic_cast<newuiLargeMenu*>(ui_GetTopWindow()) != nullptr, true) << "the control menu is open";
    EXPECT_EQ(Game_preferred_state.vsync_on, 1) << "applied on the way";
    EXPECT_EQ(db_int("RS_bitdepth"), 99) << "not saved yet";
    EXPECT_EQ(saved_pilot().name, "Opt");
  });
  script.Key(13, SDLK_ESCAPE);
  script.Call(18, [] {
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(dynamic_cast<newuiLargeMenu*>(ui_GetTopWindow()), nullptr);
    EXPECT_EQ(menu()->GetCurrentOption(), OPTION_VIDEO);
    EXPECT_EQ(menu()->GetCurrentSheet()->GetEntry(VIDEO_VSYNC)->value.state, 1) << "rebuilt from the live value";
  });
  click(script, 19, UI_ID_CANCEL);
  run(script);
  EXPECT_EQ(db_int("RS_bitdepth"), 16);
  EXPECT_EQ(Game_preferred_state.vsync_on, 1);
}

// The sound page: each master-volume change acts at once and clicks, cutting the click before;
// the music volume follows its slider; quantity and quality are applied at the close.
TEST_F(OptionsTest, SoundPageActsAtOnce) {
  ks_test::ScopedFakeSound sound;
  ASSERT_TRUE(sound.started);
  const int click_sound = ks_test::AddFakeSound("menu slider click", 100, 0);
  ASSERT_GE(click_sound, 0);
  Sound_system.SetMasterVolume(0.5f);
  KSMusicSetVolume(0.3f);
  Sound_system.SetLLSoundQuantity(30);
  sound->quality = 1;
  UiScript script;
  option(script, 2, OPTION_SOUND);
  click_plus(script, 6, SOUND_MASTER);
  script.Call(9, [] { EXPECT_FLOAT_EQ(Sound_system.GetMasterVolume(), 0.6f); });
  click_plus(script, 10, SOUND_MASTER);
  click_plus(script, 14, SOUND_MUSIC);
  script.Call(17, [] { EXPECT_FLOAT_EQ(KSMusicGetVolume(), 0.4f); });
  click_plus(script, 18, SOUND_QUANTITY);
  click_entry(script, 22, SOUND_QUALITY + 0);
  // The new quantity restarts the library on a new fake at the close: keep the calls before.
  std::vector<ks_test::FakeSoundCall> plays, stops;
  script.Call(25, [&] {
    EXPECT_EQ(Sound_system.GetLLSoundQuantity(), 30) << "only at the close";
    plays = sound->Calls("play2d");
    stops = sound->Calls("stop");
  });
  click(script, 26, UI_ID_CANCEL);
  run(script);
  ReleaseSound(click_sound);

  ASSERT_EQ(plays.size(), 2u);
  for (const ks_test::FakeSoundCall& c : plays) EXPECT_EQ(c.sound, click_sound);
  EXPECT_FLOAT_EQ(plays[0].volume, 0.5f * 0.6f) << "at half the new master volume";
  EXPECT_FLOAT_EQ(plays[1].volume, 0.5f * 0.7f);
  bool first_stopped = false;
  for (const ks_test::FakeSoundCall& c : stops) first_stopped = first_stopped || (c.id == plays[0].id && c.immediately);
  EXPECT_TRUE(first_stopped) << "the second click cuts the first";
  EXPECT_FLOAT_EQ(Sound_system.GetMasterVolume(), 0.7f);
  EXPECT_FLOAT_EQ(KSMusicGetVolume(), 0.4f);
  EXPECT_EQ(Sound_system.GetLLSoundQuantity(), 31);
  EXPECT_EQ(sound->quality, 0);
  EXPECT_EQ(Game_settings.sound_quality, 0);
  KSMusicSetVolume(1.0f);
  Sound_system.SetMasterVolume(1.0f);
}

// Without the click sound the volume still changes and nothing plays; hostile stored volumes show
// clamped positions.
TEST_F(OptionsTest, NoClickSoundAndHostileVolumes) {
  ks_test::ScopedFakeSound sound;
  ASSERT_TRUE(sound.started);
  struct Case {
    float master, music;
    int master_position, music_position;
  };
  for (const Case& c : {Case{std::nanf(""), 2.0f, 10, 10}, Case{-5.0f, 1e30f, 0, 10}, Case{0.55f, 0.29f, 5, 2}}) {
    SCOPED_TRACE(c.master);
    Sound_system.SetMasterVolume(c.master);
    KSMusicSetVolume(c.music);
    int shown[2] = {-1, -1};
    UiScript script;
    option(script, 2, OPTION_SOUND);
    script.Call(6, [&shown] {
      shown[0] = menu()->GetCurrentSheet()->GetEntry(SOUND_MASTER)->value.slider.position;
      shown[1] = menu()->GetCurrentSheet()->GetEntry(SOUND_MUSIC)->value.slider.position;
    });
    script.Abort(7);
    run(script);
    EXPECT_EQ(shown[0], c.master_position);
    EXPECT_EQ(shown[1], c.music_position);
  }
  Sound_system.SetMasterVolume(0.5f);
  UiScript script;
  option(script, 2, OPTION_SOUND);
  click_plus(script, 6, SOUND_MASTER);
  script.Call(9, [] { EXPECT_FLOAT_EQ(Sound_system.GetMasterVolume(), 0.6f); });
  script.Abort(10);
  run(script);
  EXPECT_TRUE(sound->Calls("play2d").empty());
  KSMusicSetVolume(1.0f);
  Sound_system.SetMasterVolume(1.0f);
}

// In a running game the sound page offers only the volumes and the HUD masks reach the HUD at once.
TEST_F(OptionsTest, InAGame) {
  FunctionMode = 1;
  Current_pilot.hud_stat = 0x0086;
  Current_pilot.hud_graphical_stat = 0x0318;
  SetHUDStatMask(1, 0);
  int sound_entries = -1;
  UiScript script;
  option(script, 2, OPTION_SOUND);
  script.Call(6, [&sound_entries] { sound_entries = menu()->GetCurrentSheet()->GetCount(); });
  script.Key(7, SDLK_ESCAPE);
  run(script);
  EXPECT_EQ(sound_entries, 3);
  EXPECT_EQ(HUD_stat_mask, 0x10A6 | 1 | 0x800 | 0x0318);
  SetHUDStatMask(0, 0);
}

// Over a running game (the game screen mode) a new resolution takes effect at once: the renderer
// is closed and started again at the new size, which the pilot's game window takes.
TEST_F(OptionsTest, AResolutionChosenInAGameSwitchesTheScreen) {
  Game_settings.bit_depth = 32;
  Game_video_resolution = 1;
  SetScreenMode(SM_GAME, true);
  ASSERT_EQ(GetScreenMode(), SM_GAME);
  ASSERT_EQ(Max_window_w, 640);
  Game_preferred_state.vsync_on = 0;
  UiScript script;
  click_entry(script, 2, VIDEO_RESOLUTION + 2);
  click_entry(script, 6, VIDEO_VSYNC);
  click(script, 10, UI_ID_CANCEL);
  run(script);
  EXPECT_EQ(GetScreenMode(), SM_GAME);
  EXPECT_EQ(Max_window_w, 800);
  EXPECT_EQ(Max_window_h, 600);
  EXPECT_EQ(Game_preferred_state.bit_depth, 32) << "the game screen's depth was handed over";
  EXPECT_EQ(Game_preferred_state.vsync_on, 1);
  EXPECT_EQ(Current_pilot.game_window_w, 800);
  // Back to the menu screen the other tests draw on.
  Game_video_resolution = 1;
  SetScreenMode(SM_MENU, true);
  EXPECT_EQ(Max_window_w, 640);
}

// Hostile or unusual settings under a 640x480 window; the page marks the size the game draws at: a
// custom resolution (640x480 here) is kept, one outside the table stores 640x480; the bit-depth group only for renderers 2 and 3
// at 16 or 32 bits.
TEST_F(OptionsTest, ResolutionAndBitDepthChoices) {
  SDL_Window* window = SDL_GL_GetCurrentWindow();  // the renderer's
  ASSERT_NE(window, nullptr);
  const bool was_full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  SetWindowFullScreen(window, false, 640, 480);
  struct Case {
    int resolution, renderer, depth;
    int shown, stored, depth_after;
    int entries;
  };
  const Case cases[] = {
      {7, 0, 16, 1, 7, 16, 15}, {9, 0, 16, 1, 1, 16, 15}, {3, 2, 32, 3, 3, 32, 18},
      {3, 3, 16, 3, 3, 16, 18}, {3, 2, 24, 3, 3, 24, 15}, {3, 1, 32, 3, 3, 32, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolution << " " << c.renderer << " " << c.depth);
    Game_video_resolution = c.resolution;
    Preferred_renderer = c.renderer;
    Game_settings.bit_depth = c.depth;
    int shown = -1, entries = -1, down = 0;
    UiScript script;
    script.Call(2, [&] {
      newuiSheet* s = menu()->GetCurrentSheet();
      shown = s->GetEntry(VIDEO_RESOLUTION)->value.choice;
      entries = s->GetCount();
      for (int i = 0; i < 7; i++) {
        auto* b = dynamic_cast<UIRadioButton*>(s->GetEntry(VIDEO_RESOLUTION + i)->gadget);
        down += b && b->IsSelected();
      }
    });
    script.Key(3, SDLK_ESCAPE);
    run(script);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(down, c.shown < 7 ? 1 : 0);
    EXPECT_EQ(Game_video_resolution, c.stored);
    EXPECT_EQ(Game_settings.bit_depth, c.depth_after);
  }
  SetWindowFullScreen(window, was_full, 640, 480);
}

// The video page marks the size the game draws at and offers the window's size (the desktop's when
// full screen), named "(screen)", among its choices: a listed size as its entry, another size as a
// button of its own (with the groups below moved clear of it), which chosen becomes the custom
// size. Any entry chosen, the window's included, is the size the game draws at; leaving the mark
// keeps it. A custom size the list lacks is marked on a button of its own. The window's size
// chosen is stored as the size of the next start; no other choice changes what is stored.
TEST_F(OptionsTest, VideoPageMarksTheDrawingSizeAndOffersTheWindows) {
  SDL_Window* window = SDL_GL_GetCurrentWindow();  // the renderer's
  ASSERT_NE(window, nullptr);
  const bool was_full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  const tVideoResolution saved_custom = Screen_resolutions[N_SCREEN_RESOLUTIONS - 1];
  const tVideoResolution saved_chosen = Chosen_custom_resolution;
  struct Case {
    int w, h;        // the window
    int resolution;  // chosen before, with the custom size below
    tVideoResolution custom;
    int click;  // the resolution entry clicked, or -1
    int marked;
    const char* marked_title;
    int screen_entry;  // the entry named after the window
    int entries, stored;
    int draw_w, draw_h;       // the size the game draws at afterwards
    tVideoResolution chosen;  // the size stored for the next start (it was 800 x 600 before)
  };
  const Case cases[] = {
      {1024, 768, 1, {640, 480}, -1, 1, "640x480", 4, 15, 1, 640, 480, {800, 600}},
      {1024, 768, 1, {640, 480}, 4, 1, "640x480", 4, 15, 4, 1024, 768, {800, 600}},
      {640, 480, 1, {640, 480}, -1, 1, "640x480 (screen)", 1, 15, 1, 640, 480, {800, 600}},
      {1600, 1200, 1, {640, 480}, 6, 1, "640x480", 6, 15, 6, 1600, 1200, {800, 600}},
      {1920, 1080, 1, {640, 480}, -1, 1, "640x480", 7, 16, 1, 640, 480, {800, 600}},
      {1920, 1080, 1, {640, 480}, 2, 1, "640x480", 7, 16, 2, 800, 600, {800, 600}},
      {1920, 1080, 1, {640, 480}, 7, 1, "640x480", 7, 16, 7, 1920, 1080, {1920, 1080}},
      {1920, 1080, 7, {1000, 700}, -1, 7, "1000x700", 8, 17, 7, 1000, 700, {800, 600}},
      {1920, 1080, 7, {1000, 700}, 8, 7, "1000x700", 8, 17, 7, 1920, 1080, {1920, 1080}},
      {1920, 1080, 7, {1920, 1080}, -1, 7, "1920x1080 (screen)", 7, 16, 7, 1920, 1080, {800, 600}},
      {1024, 768, 7, {1024, 768}, 3, 4, "1024x768 (screen)", 4, 15, 3, 960, 720, {800, 600}},
      {1280, 720, 1, {640, 480}, 7, 1, "640x480", 7, 16, 7, 1280, 720, {1280, 720}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " resolution " << c.resolution << " click " << c.click);
    SetWindowFullScreen(window, false, c.w, c.h);
    int w = 0, h = 0;
    ASSERT_TRUE(rend_GetWindowSize(&w, &h));
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    Game_video_resolution = c.resolution;
    Screen_resolutions[N_SCREEN_RESOLUTIONS - 1] = c.custom;
    Chosen_custom_resolution = {800, 600};
    int marked = -1, entries = -1, down = 0, marked_bottom = 0, options_top = 0;
    std::string title, screen_title;
    UiScript script;
    script.Call(2, [&] {
      newuiSheet* s = menu()->GetCurrentSheet();
      marked = s->GetEntry(VIDEO_RESOLUTION)->value.choice;
      entries = s->GetCount();
      for (int i = 0; i < entries; i++) {
        auto* b = dynamic_cast<UIRadioButton*>(s->GetEntry(i)->gadget);
        if (!b || !b->IsSelected()) continue;
        down++;
        title = s->GetEntry(i)->title ? s->GetEntry(i)->title : "";
        marked_bottom = b->Y() + b->H();
      }
      const char* named = s->GetEntry(VIDEO_RESOLUTION + c.screen_entry)->title;
      screen_title = named ? named : "";
      // The filtering check box, the first entry below the list.
      UIGadget* filtering = s->GetEntry(entries - 15 + VIDEO_FILTERING)->gadget;
      options_top = filtering ? filtering->Y() : 0;
    });
    int p = 3;
    if (c.click >= 0) {
      click_entry(script, p, VIDEO_RESOLUTION + c.click);
      p += 4;
    }
    script.Key(p, SDLK_ESCAPE);
    run(script);
    EXPECT_EQ(marked, c.marked);
    EXPECT_EQ(down, 1);
    EXPECT_EQ(title, c.marked_title);
    EXPECT_EQ(screen_title, std::to_string(c.w) + "x" + std::to_string(c.h) + " (screen)");
    EXPECT_EQ(entries, c.entries);
    EXPECT_LT(marked_bottom, options_top) << "the groups below keep clear of the list";
    EXPECT_EQ(Game_video_resolution, c.stored);
    EXPECT_EQ(GetSelectedScreenResolution().width, c.draw_w);
    EXPECT_EQ(GetSelectedScreenResolution().height, c.draw_h);
    if (c.click >= 0) EXPECT_EQ(Current_pilot.game_window_w, c.draw_w) << "the pilot's game window takes the size";
    EXPECT_EQ(Chosen_custom_resolution.width, c.chosen.width) << "the size stored for the next start";
    EXPECT_EQ(Chosen_custom_resolution.height, c.chosen.height);
  }
  Screen_resolutions[N_SCREEN_RESOLUTIONS - 1] = saved_custom;
  Chosen_custom_resolution = saved_chosen;
  SetWindowFullScreen(window, was_full, 640, 480);
}

// The gamma dialog: the checkerboard drawn one texel a pixel with the dark middle, Apply and OK
// setting the gamma, Cancel and an abort putting back the gamma of entry.
TEST_F(OptionsTest, GammaDialog) {
  uint16_t pattern[GAMMA_PATTERN_SIZE * GAMMA_PATTERN_SIZE];
  FillGammaPattern(pattern);
  EXPECT_EQ(pattern[0], GAMMA_PATTERN_LIGHT);
  EXPECT_EQ(pattern[1], GAMMA_PATTERN_DARK);
  EXPECT_EQ(pattern[GAMMA_PATTERN_SIZE], GAMMA_PATTERN_DARK);
  EXPECT_EQ(pattern[GAMMA_PATTERN_SIZE + 1], GAMMA_PATTERN_LIGHT);

  Game_preferred_state.gamma = 1.5f;
  {
    UiScript script;
    script.Capture(2, "gamma");
    script.Key(3, SDLK_RIGHT);
    script.Key(4, SDLK_RIGHT);
    click(script, 5, GAMMA_APPLY_BUTTON);
    script.Call(8, [] { EXPECT_NEAR(Game_preferred_state.gamma, 1.54f, 1e-5); });
    click(script, 9, UI_ID_CANCEL);
    WithScript(script, [] { DoGammaDialog(); });
    EXPECT_EQ(Game_preferred_state.gamma, 1.5f) << "Cancel puts back the gamma of entry";
    const screen_image* shot = script.Captured("gamma");
    ASSERT_NE(shot, nullptr);
    // The window (416 x 320) is centred: the pattern spans (192, 144)-(448, 272) of the screen.
    const int x0 = (640 - 416) / 2 + 80, y0 = (480 - 320) / 2 + 64;
    for (int dy : {0, 1, 30, 127})
      for (int dx : {0, 1, 2, 200, 255}) {
        const bool light = ((dx + dy) & 1) == 0;
        EXPECT_EQ(ks_test::ProbePixel(*shot, x0 + dx, y0 + dy, light ? 0x080808 : 0x000000, 3), "") << dx << "," << dy;
      }
    EXPECT_EQ(ks_test::ProbePixel(*shot, x0 + 64 + 10, y0 + 32 + 10, 0x080808, 3), "");
    EXPECT_EQ(ks_test::ProbePixel(*shot, x0 + 64 + 11, y0 + 32 + 10, 0x080808, 3), "") << "the flat middle";
    keep(script, "gamma");
  }
  struct Case {
    float entry;
    int presses;
    bool ok;
    float after;
  };
  for (const Case& c : {Case{1.0f, 50, true, 2.0f}, Case{std::nanf(""), 0, true, 2.0f}, Case{9.0f, 0, true, 3.0f},
                        Case{2.0f, 3, false, 2.0f}}) {
    SCOPED_TRACE(c.entry);
    Game_preferred_state.gamma = c.entry;
    UiScript script;
    for (int i = 0; i < c.presses; i++) script.Key(2 + i, SDLK_RIGHT);
    if (c.ok)
      click(script, 3 + c.presses, UI_ID_OK);
    else
      script.Abort(3 + c.presses);
    WithScript(script, [] { DoGammaDialog(); });
    if (std::isnan(c.entry) && c.ok) {
      EXPECT_NEAR(Game_preferred_state.gamma, 1.5f, 1e-5) << "no number shows 1.5";
    } else {
      EXPECT_NEAR(Game_preferred_state.gamma, c.after, 1e-5);
    }
  }
  // The slider helpers: the gamma slider's steps of 0.02 from 1.0 to 3.0.
  for (int p : {0, 1, 25, 50, 99, 100}) EXPECT_EQ(GammaSliderPosition(GammaFromSlider(p)), p);
  EXPECT_EQ(SliderPosFromValue(2.0f, 1.0f, 3.0f, 100), 50u);
  EXPECT_NEAR(SliderValueFromPos(50, 1.0f, 3.0f, 100), 2.0f, 1e-5);
  EXPECT_EQ(GammaSliderPosition(1e30f), 100);
  EXPECT_EQ(GammaSliderPosition(-5.0f), 0);
}

// A picture of every page, the gamma dialog's is kept above.
TEST_F(OptionsTest, Gallery) {
  Preferred_renderer = 2;
  Game_settings.bit_depth = 32;
  UiScript script;
  const int pages[] = {OPTION_VIDEO, OPTION_DETAILS, OPTION_SOUND, OPTION_GENERAL, OPTION_HUD};
  const char* names[] = {"options_video", "options_details", "options_sound", "options_general", "options_hud"};
  int p = 2;
  for (int i = 0; i < 5; i++) {
    if (i > 0) option(script, p, pages[i]);
    script.Capture(p + 4, names[i]);
    p += 5;
  }
  script.Key(p, SDLK_ESCAPE);
  run(script);
  for (const char* n : names) keep(script, n);
}

}  // namespace
