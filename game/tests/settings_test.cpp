// The game's settings in a settings database under a private data directory: the defaults of an
// empty database, every stored key, the clamps, the custom resolution of the command line, the
// stored forms, a save and reload, and the quit event that writes them.
#include "game/game_settings.h"

#include <optional>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/game_detail.h"
#include "game/game_main.h"
#include "common/game_render.h"
#include "menus/detail.h"
#include "physics/physics.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "tests/support/x_server.h"
#include "tests/support/detail_text.h"
#include "tests/support/tempdir.h"
#include "render/view_globals.h"

namespace {

using ks_test::detail_text;

// Every test runs with its own data directory (so its own settings file), no options and every
// setting scrambled, so that a value a load does not set shows.
class GameSettings : public ::testing::Test {
 protected:
  // Sets the environment variable before open(), because the settings file lives under SDL's
  // preference directory, which follows XDG_DATA_HOME; the other way round the test would work on
  // the user's own settings.
  void SetUp() override {
    data_home_.emplace("XDG_DATA_HOME", data_.path());
    ResetArgs();
    scramble();
    open();
  }
  // The settings are globals shared by all tests of the process, so they are put back to plain
  // values here. The database goes first, while XDG_DATA_HOME still points at the private
  // directory, because closing it writes the file; the variable is released last.
  void TearDown() override {
    db_.reset();
    ResetArgs();
    Screen_resolutions[7] = {640, 480};
    Chosen_custom_resolution = {0, 0};
    Game_video_resolution = 1;
    Game_preferred_state = renderer_preferred_state{};
    Preferred_renderer = 2;
    Detail_settings = Detail_presets[1];
    Predef_detail_setting = 1;
    Game_settings = game_settings{};
    TerrLeveling = RoomLeveling = 2;
    Sound_system.SetMasterVolume(1.0f);
    Sound_system.SetLLSoundQuantity(30);
    KSMusicSetVolume(0.5f);
    data_home_.reset();
  }

  // The global Database pointer follows the life of this object: it is null once db_ has been
  // reset, which a test below asserts.
  void open() { db_ = std::make_unique<vkKSLnxDatabase>(); }
  // Writes the file and reads it again in a new database.
  void reopen() {
    // The reset cannot be left to the assignment in open(): make_unique would build the new
    // database, and read the file, before the old one was destroyed and had written it.
    db_.reset();
    open();
  }
  // Picks values that differ from the defaults, such as a gamma of 9.0 against 1.5 or a resolution
  // index of 5 against 1, so a setting that a load skips is noticed. It leaves Screen_resolutions,
  // Chosen_custom_resolution and the pilot name alone; tests that depend on those reset them
  // themselves.
  static void scramble() {
    // Zeroing switches all the detail toggles off. The render switch (0) and preset level (9) set
    // below turn up again in expected detail texts, because loading with the custom preset does
    // not touch them.
    memset(&Detail_settings, 0, sizeof Detail_settings);
    Detail_settings.terrain_render_distance = 3.0f;
    Detail_settings.render_switch = false;
    Detail_settings.preset_level = 9;
    Game_preferred_state = renderer_preferred_state{};
    Game_preferred_state.gamma = 9.0f;
    Game_preferred_state.mipping = 0;
    Game_preferred_state.filtering = 0;
    Game_preferred_state.bit_depth = 32;
    Game_preferred_state.vsync_on = 0;
    Preferred_renderer = 7;
    Game_video_resolution = 5;
    Predef_detail_setting = 9;
    TerrLeveling = RoomLeveling = 0;
    Sound_system.SetMasterVolume(0.25f);
    Sound_system.SetLLSoundQuantity(3);
    KSMusicSetVolume(0.125f);
    Game_settings.bit_depth = 8;
    Game_settings.missile_view = 3;
    Game_settings.joystick_ff = Game_settings.ff_auto_center = false;
    Game_settings.ff_gain = 0.3f;
    Game_settings.powerup_voices = Game_settings.all_voices = false;
    Game_settings.sound_mixer = Game_settings.sound_quality = 5;
    Game_settings.motion_blur = Game_settings.sparkles = false;
  }
  // Reads a stored number as four bytes, the size of an int. A missing key is recorded as a
  // failure with its name and the test goes on; -12345 is a value no caller expects, so an
  // unfilled result fails the comparison as well.
  int read_dword(const char* key) {
    int v = -12345;
    EXPECT_TRUE(Database->read(key, &v, 4)) << key;
    return v;
  }
  std::string read_text(const char* key) {
    char buf[300] = "";
    // The length goes in by pointer and holds the capacity of buf beforehand.
    int len = sizeof buf;
    EXPECT_TRUE(Database->read(key, buf, &len)) << key;
    return buf;
  }

  // Declared first and therefore destroyed last, so the directory still exists when the database
  // writes its file in TearDown.
  ks_test::TempDir data_;
  std::unique_ptr<vkKSLnxDatabase> db_;
  std::optional<ks_test::ScopedEnv> data_home_;
};

TEST_F(GameSettings, EmptyDatabaseGivesTheDefaultsAndPresetOne) {
  // Nothing is stored yet, so whatever replaces the scrambled values comes from the load itself.
  LoadGameSettings();
  EXPECT_EQ(detail_text(Detail_settings), detail_text(Detail_presets[1]));
  // The literal pins the contents of preset 1, which the comparison with the table alone would not
  // notice changing. The first number is the terrain distance, 1440, which is 90 in stored units
  // of 16.
  EXPECT_EQ(detail_text(Detail_settings), "1440.0 18.0 0010110110 1 1 1");
  EXPECT_EQ(Predef_detail_setting, 1);
  EXPECT_EQ(Game_preferred_state.gamma, 1.5f);
  EXPECT_EQ(Game_preferred_state.mipping, 1);
  EXPECT_EQ(Game_preferred_state.filtering, 1);
  EXPECT_EQ(Game_preferred_state.bit_depth, 16);
  EXPECT_EQ(Game_preferred_state.vsync_on, 1);
  EXPECT_EQ(Game_settings.bit_depth, 16);
  EXPECT_EQ(Preferred_renderer, 2);
  EXPECT_EQ(Game_video_resolution, 1);
  EXPECT_EQ(TerrLeveling, 2);
  EXPECT_EQ(RoomLeveling, 2);
  EXPECT_EQ(Sound_system.GetMasterVolume(), 1.0f);
  EXPECT_EQ(Sound_system.GetLLSoundQuantity(), 30);
  EXPECT_EQ(KSMusicGetVolume(), 0.5f);
  EXPECT_EQ(Game_settings.missile_view, 0);
  EXPECT_TRUE(Game_settings.joystick_ff);
  EXPECT_TRUE(Game_settings.ff_auto_center);
  EXPECT_EQ(Game_settings.ff_gain, 1.0f);
  EXPECT_TRUE(Game_settings.powerup_voices);
  EXPECT_TRUE(Game_settings.all_voices);
  EXPECT_EQ(Game_settings.sound_mixer, 0);
  EXPECT_EQ(Game_settings.sound_quality, 0);
  EXPECT_TRUE(Game_settings.motion_blur);
  EXPECT_TRUE(Game_settings.sparkles);
}

TEST_F(GameSettings, WithoutADatabaseOnlyTheDefaultsAndPresetOneApply) {
  db_.reset();
  // An assertion that stops the test, since with a database still attached the rest would not
  // exercise the case without one.
  ASSERT_EQ(Database, nullptr);
  LoadGameSettings();
  EXPECT_EQ(detail_text(Detail_settings), detail_text(Detail_presets[1]));
  EXPECT_EQ(Game_preferred_state.gamma, 1.5f);
  SaveGameSettings();  // nothing to write to, and no crash
}

// One stored key at a time, with the custom preset so that the detail keys stay; each row checks
// the value it lands in.
TEST_F(GameSettings, EachStoredKeyReachesItsSetting) {
  struct Row {
    const char* key;
    const char* text;  // stored as this text, else as the dword
    int dword;
    // A function and not a stored result, because it is evaluated twice per row, once before the
    // key is written and once after.
    std::function<bool()> landed;
  };
  // A reference to the global, so the lambdas that capture it see the values of the latest load.
  const detail_settings& d = Detail_settings;
  // Each value has to differ from the setting's default, or the first check in the loop fails.
  // Some show a conversion: a distance of 80 becomes 80 * 16 = 1280, a gain of 40 becomes 0.4, the
  // texture quality 0xFF is taken as a signed byte and gives -1, and the mixer 0x103 keeps its low
  // byte, 3.
  const std::vector<Row> rows = {
      {"RS_gamma", "2.250000", 0, [] { return Game_preferred_state.gamma == 2.25f; }},
      {"SND_mastervol", "0.750000", 0, [] { return Sound_system.GetMasterVolume() == 0.75f; }},
      {"MUS_mastervol", "0.200000", 0, [] { return KSMusicGetVolume() == 0.2f; }},
      {"RS_pixelerror", "12.5", 0, [&] { return d.pixel_error == 12.5f; }},
      {"RS_terraindist", "80.000000", 0, [&] { return d.terrain_render_distance == 1280.0f; }},
      {"RS_terraindist", "100", 0, [&] { return d.terrain_render_distance == 1600.0f; }},
      {"Dynamic_Lighting", nullptr, 0, [&] { return !d.dynamic_lighting; }},
      {"TerrLeveling", nullptr, 1, [] { return TerrLeveling == 1; }},
      {"RoomLeveling", nullptr, 0, [] { return RoomLeveling == 0; }},
      {"Specmapping", nullptr, 1, [&] { return d.specular_mapping; }},
      {"RS_bitdepth", nullptr, 32, [] { return Game_settings.bit_depth == 32; }},
      {"RS_resolution", nullptr, 4, [] { return Game_video_resolution == 4; }},
      {"RS_bilear", nullptr, 0, [] { return Game_preferred_state.filtering == 0; }},
      {"RS_mipping", nullptr, 0, [] { return Game_preferred_state.mipping == 0; }},
      {"RS_color_model", nullptr, 3, [] { return Game_settings.color_model == 3; }},
      {"RS_light", nullptr, 2, [] { return Game_settings.light == 2; }},
      {"RS_texture_quality", nullptr, 0xFF, [] { return Game_settings.texture_quality == -1; }},
      {"EnableJoystickFF", nullptr, 0, [] { return !Game_settings.joystick_ff; }},
      {"ForceFeedbackAutoCenter", nullptr, 0, [] { return !Game_settings.ff_auto_center; }},
      {"ForceFeedbackGain", nullptr, 40, [] { return Game_settings.ff_gain == 0.4f; }},
      {"PreferredRenderer", nullptr, 1, [] { return Preferred_renderer == 1; }},
      {"MissileView", nullptr, 2, [] { return Game_settings.missile_view == 2; }},
      {"FastHeadlight", nullptr, 0, [&] { return !d.fast_headlight; }},
      {"MirrorSurfaces", nullptr, 0, [&] { return !d.mirrored_surfaces; }},
      {"RS_vsync", nullptr, 0, [] { return Game_preferred_state.vsync_on == 0; }},
      {"VoicePowerup", nullptr, 0, [] { return !Game_settings.powerup_voices; }},
      {"VoiceAll", nullptr, 0, [] { return !Game_settings.all_voices; }},
      {"DetailScorchMarks", nullptr, 0, [&] { return !d.scorch_marks; }},
      {"DetailWeaponCoronas", nullptr, 0, [&] { return !d.weapon_coronas; }},
      {"DetailFog", nullptr, 0, [&] { return !d.fog; }},
      {"DetailCoronas", nullptr, 0, [&] { return !d.coronas; }},
      {"DetailProcedurals", nullptr, 0, [&] { return !d.procedurals; }},
      {"DetailObjectComp", nullptr, 2, [&] { return d.object_complexity == 2; }},
      {"DetailPowerupHalos", nullptr, 0, [&] { return !d.powerup_halos; }},
      {"SoundMixer", nullptr, 0x103, [] { return Game_settings.sound_mixer == 3; }},
      {"SoundQuality", nullptr, 1, [] { return Game_settings.sound_quality == 1; }},
      {"SoundQuantity", nullptr, 12, [] { return Sound_system.GetLLSoundQuantity() == 12; }},
      {"SoundcardName", "Card two", 0, [] { return strcmp(Game_settings.sound_card_name, "Card two") == 0; }},
      {"Default_pilot", "ace.plt", 0, [] { return strcmp(Game_settings.default_pilot, "ace.plt") == 0; }},
  };
  // Without this key preset 1 would apply and overwrite the detail rows after they were read.
  Database->write("PredefDetailSetting", DETAIL_PRESET_CUSTOM);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // This load shows that the default differs from the row's value. Some scrambled values equal
    // the expected one, for example dynamic lighting off, so the later check proves something just
    // because a load that ignored the key would bring the default back. Keys of earlier rows stay
    // stored, which is why the second distance row uses another number.
    LoadGameSettings();
    EXPECT_FALSE(row.landed()) << "the default already matches";
    scramble();
    // Text is stored with its terminating zero, hence the length plus one.
    if (row.text)
      Database->write(row.key, row.text, static_cast<int>(strlen(row.text)) + 1);
    else
      Database->write(row.key, row.dword);
    LoadGameSettings();
    EXPECT_TRUE(row.landed());
    EXPECT_EQ(Predef_detail_setting, DETAIL_PRESET_CUSTOM);
  }
}

// Values taken with a clamp or refused for the default.
TEST_F(GameSettings, ClampsAndRefusedValues) {
  struct Row {
    const char* key;
    const char* text;
    int dword;
    std::function<bool()> landed;
  };
  const detail_settings& d = Detail_settings;
  // Numbers are handled in three ways. Some are cut to one byte first: gain 0x132 has the low byte
  // 0x32, which is 50 and gives 0.5, and complexity 0x100 becomes 0. Some are clamped: gain 250
  // gives 1.0 and sound quantity 55 gives 40. Others fall back to the default: complexity 5, a
  // resolution outside 0 to 7, and a quantity of 0 or less. Text that is no number, not finite, or
  // too large for a float such as 1e300 also gives the default; for the distance that is 70 * 16 =
  // 1120.
  const std::vector<Row> rows = {
      {"ForceFeedbackGain", nullptr, 250, [] { return Game_settings.ff_gain == 1.0f; }},
      {"ForceFeedbackGain", nullptr, 100, [] { return Game_settings.ff_gain == 1.0f; }},
      {"ForceFeedbackGain", nullptr, 0x132, [] { return Game_settings.ff_gain == 0.5f; }},  // one byte read
      {"DetailObjectComp", nullptr, 5, [&] { return d.object_complexity == 1; }},
      {"DetailObjectComp", nullptr, 0x100, [&] { return d.object_complexity == 0; }},
      {"RS_resolution", nullptr, 8, [] { return Game_video_resolution == 1; }},
      {"RS_resolution", nullptr, -1, [] { return Game_video_resolution == 1; }},
      {"RS_resolution", nullptr, 7, [] { return Game_video_resolution == 7; }},
      {"RS_resolution", nullptr, 0, [] { return Game_video_resolution == 0; }},
      {"SoundQuantity", nullptr, 0, [] { return Sound_system.GetLLSoundQuantity() == 30; }},
      {"SoundQuantity", nullptr, -4, [] { return Sound_system.GetLLSoundQuantity() == 30; }},
      {"SoundQuantity", nullptr, 55, [] { return Sound_system.GetLLSoundQuantity() == 40; }},
      {"SoundQuantity", nullptr, 1, [] { return Sound_system.GetLLSoundQuantity() == 1; }},
      {"RS_gamma", "nan", 0, [] { return Game_preferred_state.gamma == 1.5f; }},
      {"RS_gamma", "inf", 0, [] { return Game_preferred_state.gamma == 1.5f; }},
      {"RS_gamma", "1e300", 0, [] { return Game_preferred_state.gamma == 1.5f; }},
      {"RS_gamma", "fast", 0, [] { return Game_preferred_state.gamma == 1.5f; }},
      {"RS_gamma", "", 0, [] { return Game_preferred_state.gamma == 1.5f; }},
      {"RS_terraindist", "-nan", 0, [&] { return d.terrain_render_distance == 1120.0f; }},
      {"SND_mastervol", "infinity", 0, [] { return Sound_system.GetMasterVolume() == 1.0f; }},
      {"TerrLeveling", nullptr, 0x201, [] { return TerrLeveling == 1; }},
  };
  for (const Row& row : rows) {
    // The trace names the value too, because several rows share a key.
    SCOPED_TRACE(std::string(row.key) + " " + (row.text ? row.text : std::to_string(row.dword)));
    // Replaces the result of the row before, so that a default expected here cannot be left over
    // from it.
    scramble();
    Database->write("PredefDetailSetting", DETAIL_PRESET_CUSTOM);
    if (row.text)
      Database->write(row.key, row.text, static_cast<int>(strlen(row.text)) + 1);
    else
      Database->write(row.key, row.dword);
    LoadGameSettings();
    EXPECT_TRUE(row.landed());
  }
}

TEST_F(GameSettings, OutOfRangeResolutionIsStoredAsOne) {
  // Index 12 lies past the last entry, 7. The load turns it into 1 in memory, and the save then
  // writes that over the stored 12.
  Database->write("RS_resolution", 12);
  LoadGameSettings();
  SaveGameSettings();
  EXPECT_EQ(read_dword("RS_resolution"), 1);
}

// A stored preset 0 to 3 replaces the detail keys read before it; any other number keeps them.
TEST_F(GameSettings, StoredPresetAgainstIndividualDetailKeys) {
  const char* keys[] = {"Specmapping",       "Dynamic_Lighting",   "FastHeadlight",     "MirrorSurfaces",
                        "DetailFog",         "DetailCoronas",      "DetailProcedurals", "DetailPowerupHalos",
                        "DetailScorchMarks", "DetailWeaponCoronas"};
  for (const char* key : keys) Database->write(key, 0);
  Database->write("DetailObjectComp", 2);
  // The lengths count the terminating zero: three characters and one for "5.0", four and one for
  // "90.0".
  Database->write("RS_pixelerror", "5.0", 4);
  Database->write("RS_terraindist", "90.0", 5);
  struct Row {
    int stored;
    std::string detail;
  };
  // In the text for the kept keys, 1440.0 is the stored 90 * 16, 5.0 the pixel error, the ten
  // zeros the toggles written above and the final 2 the object complexity. The 0 and 9 between
  // them are the scrambled render switch and preset level, which have no key.
  const Row rows[] = {
      {0, detail_text(Detail_presets[0])}, {1, detail_text(Detail_presets[1])}, {2, detail_text(Detail_presets[2])},
      {3, detail_text(Detail_presets[3])}, {4, "1440.0 5.0 0000000000 0 9 2"},  {-1, "1440.0 5.0 0000000000 0 9 2"},
      {17, "1440.0 5.0 0000000000 0 9 2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    // Needed in each round, since a preset row overwrites the render switch and preset level that
    // the later rows expect as scrambled.
    scramble();
    Database->write("PredefDetailSetting", row.stored);
    LoadGameSettings();
    EXPECT_EQ(detail_text(Detail_settings), row.detail);
    // The number itself is kept as stored, even -1 or 17; it is not clamped to the known presets.
    EXPECT_EQ(Predef_detail_setting, row.stored);
  }
}

// "-Width" and "-Height" size the custom entry 7 and select it; the size itself is not stored.
TEST_F(GameSettings, WidthAndHeightOptionsUseTheCustomEntry) {
  struct Row {
    const char* options;
    int index;
    int width, height;
  };
  // One valid option is enough to select entry 7, and the side not given keeps the entry's own
  // value, so "-width 1000" gives 1000 x 480. The lower case spelling works as well. Zero,
  // negative, too large (70000 does not fit 16 bits) and missing numbers are ignored, and the
  // stored index 3 stays.
  const Row rows[] = {
      {"-Width 1920 -Height 1080", 7, 1920, 1080},
      {"-width 1000", 7, 1000, 480},
      {"-Height 700", 7, 640, 700},
      {"-Width 0", 3, 640, 480},
      {"-Width -5 -Height 70000", 3, 640, 480},
      {"-Width", 3, 640, 480},
      {"", 3, 640, 480},
  };
  // Index 3 is neither the default 1 nor the custom 7, so an ignored option can be told from both.
  Database->write("RS_resolution", 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    ResetArgs();
    GatherArgs(row.options, row.options);
    // The load writes the option's size into this global entry, so without the reset a row would
    // start from the size of the row before.
    Screen_resolutions[7] = {640, 480};
    LoadGameSettings();
    EXPECT_EQ(Game_video_resolution, row.index);
    EXPECT_EQ(Screen_resolutions[7].width, row.width);
    EXPECT_EQ(Screen_resolutions[7].height, row.height);
    // The selected size has to come from the entry the index names, which for the ignored options
    // is entry 3 and not the custom one.
    EXPECT_EQ(GetSelectedScreenResolution().width, Screen_resolutions[row.index].width);
  }
  ResetArgs();
  GatherArgs("-Width 1920 -Height 1080", "-Width 1920 -Height 1080");
  LoadGameSettings();
  SaveGameSettings();
  EXPECT_EQ(read_dword("RS_resolution"), 7);
  // Closing the database writes the file, so this must come before the file is read as plain text.
  db_.reset();
  // The path may be null and belongs to the caller, who releases it with SDL_free. It still leads
  // into the private directory because data_home_ is in force.
  char* pref = SDL_GetPrefPath(PREF_ORGANISATION, PREF_APPLICATION);
  const std::string file = ks_test::read_file(std::string(pref ? pref : "") + REGISTRY_FILE_NAME);
  SDL_free(pref);
  EXPECT_NE(file.find("\"RS_resolution\"=dword:7\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("1920"), std::string::npos) << file;
  EXPECT_EQ(file.find("1080"), std::string::npos) << file;
  open();
}

// A size chosen in Options, Video for entry 7 (the window's own, "(screen)") is the size of the
// next start, which "-Width"/"-Height" change for their run alone; a file written before the size
// was stored, or one whose stored size is unusable, starts as such a file always did.
TEST_F(GameSettings, TheChosenScreenSizeIsTheNextStartsSize) {
  LoadGameSettings();
  // The two are set apart for a reason: entry 7 is the size in use, which the options may change
  // for one run, while the chosen size is the one meant to last.
  Screen_resolutions[7] = Chosen_custom_resolution = {1920, 1080};
  Game_video_resolution = 7;
  SaveGameSettings();
  reopen();
  // Imitates a new process: globals scrambled, entry 7 back at 640 x 480, no chosen size in memory
  // and fresh options. Any other size that comes back must therefore stem from the file or the
  // options.
  const auto next_start = [&](const char* options) {
    scramble();
    Screen_resolutions[7] = {640, 480};
    Chosen_custom_resolution = {0, 0};
    ResetArgs();
    GatherArgs(options, options);
    LoadGameSettings();
    return GetSelectedScreenResolution();
  };
  tVideoResolution size = next_start("");
  EXPECT_EQ(Game_video_resolution, 7);
  EXPECT_EQ(size.width, 1920);
  EXPECT_EQ(size.height, 1080);
  size = next_start("-Width 1280 -Height 720");
  EXPECT_EQ(size.width, 1280);
  EXPECT_EQ(size.height, 720);
  // At this save entry 7 holds 1280 x 720 from the options. Writing that entry instead of the
  // chosen size would make the next start 1280 x 720.
  SaveGameSettings();
  reopen();
  size = next_start("");
  EXPECT_EQ(size.width, 1920) << "the options' size was for their run";
  EXPECT_EQ(size.height, 1080);

  struct Row {
    const char* what;
    int resolution, custom_width, custom_height;  // a side of -1 is not in the file
    int width, height;
  };
  // The stored size counts as a pair: when either side is missing or out of range, both are
  // dropped and entry 7 stays at 640 x 480. The limits are tested on both sides, 511 against 512
  // for the width and 383 against 384 for the height. With index 4 the stored size has no effect
  // on the selection, and that entry's 1024 x 768 is used.
  const Row rows[] = {
      {"a file from before: entry 7 without its size", 7, -1, -1, 640, 480},
      {"a stored size of another entry", 4, 1920, 1080, 1024, 768},
      {"the width alone", 7, 1920, -1, 640, 480},
      {"a width of 0", 7, 0, 1080, 640, 480},
      {"a height past 16 bits", 7, 1920, 70000, 640, 480},
      {"a negative height", 7, 1920, -5, 640, 480},
      // Below the smallest size the page lists (512 x 384) a side is no size to play at.
      {"1 x 1", 7, 1, 1, 640, 480},
      {"a width below the smallest", 7, 511, 1080, 640, 480},
      {"a height below the smallest", 7, 1920, 383, 640, 480},
      {"the smallest itself", 7, 512, 384, 512, 384},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The database closes while its old directory is still in force; only then does the variable
    // move to the new one. A new directory for each row keeps the size keys of earlier rows out of
    // the cases that need them absent.
    db_.reset();
    data_home_.reset();
    ks_test::TempDir fresh;
    data_home_.emplace("XDG_DATA_HOME", fresh.path());
    open();
    Database->write("RS_resolution", row.resolution);
    if (row.custom_width != -1) Database->write("RS_custom_width", row.custom_width);
    if (row.custom_height != -1) Database->write("RS_custom_height", row.custom_height);
    size = next_start("");
    // An unusable size does not change the index: entry 7 stays selected.
    EXPECT_EQ(Game_video_resolution, row.resolution);
    EXPECT_EQ(size.width, row.width);
    EXPECT_EQ(size.height, row.height);
    // The directory of this round disappears at the end of the loop body, so the database has to
    // write its file and the variable has to be released before that.
    db_.reset();
    data_home_.reset();
  }
  // Back to the fixture's own directory, where TearDown expects to close the database.
  data_home_.emplace("XDG_DATA_HOME", data_.path());
  open();
}

TEST_F(GameSettings, CommandLineSwitches) {
  GatherArgs("-vsync -nomotionblur", "-vsync -nomotionblur");
  // The stored 0 contradicts "-vsync", so the 1 below can come from the switch.
  Database->write("RS_vsync", 0);
  LoadGameSettings();
  EXPECT_EQ(Game_preferred_state.vsync_on, 1);
  EXPECT_FALSE(Game_settings.motion_blur);
  EXPECT_TRUE(Game_settings.sparkles);
  ResetArgs();
  GatherArgs("-nosparkles", "-nosparkles");
  LoadGameSettings();
  // Without the switch the stored 0 counts again: the earlier load changed the setting in memory
  // and not the key. Motion blur likewise returns to on, so a switch does not outlast the load it
  // was given for.
  EXPECT_EQ(Game_preferred_state.vsync_on, 0);
  EXPECT_TRUE(Game_settings.motion_blur);
  EXPECT_FALSE(Game_settings.sparkles);
}

// The stored forms: floats as "%f" text, the distance divided by 16, the gain as a rounded
// percentage after a clamp in memory, signed bytes sign-extended, the empty pilot name as " ".
TEST_F(GameSettings, StoredForms) {
  LoadGameSettings();
  // 0.256 is 25.6 percent and is stored as 26, which tells rounding from truncation.
  Game_settings.ff_gain = 0.256f;
  Game_settings.texture_quality = -3;
  Game_settings.sound_quality = -1;
  SaveGameSettings();
  EXPECT_EQ(read_text("RS_gamma"), "1.500000");
  EXPECT_EQ(read_text("SND_mastervol"), "1.000000");
  EXPECT_EQ(read_text("MUS_mastervol"), "0.500000");
  EXPECT_EQ(read_text("RS_pixelerror"), "18.000000");
  EXPECT_EQ(read_text("RS_terraindist"), "90.000000");
  EXPECT_EQ(read_dword("ForceFeedbackGain"), 26);
  EXPECT_EQ(read_dword("RS_texture_quality"), -3);
  EXPECT_EQ(read_dword("SoundQuality"), -1);
  EXPECT_EQ(read_dword("SoundQuantity"), 30);
  EXPECT_EQ(read_text("Default_pilot"), " ");
  // A save leaves these keys out. The preset is among them, so the tests that need the custom one
  // write it themselves.
  for (const char* unwritten : {"SoundMixer", "SoundcardName", "PredefDetailSetting", "PreferredRenderer"}) {
    int v = 0;
    EXPECT_FALSE(Database->read(unwritten, &v, 4)) << unwritten;
  }

  struct Gain {
    float held;
    int stored;
    float after;
  };
  // Out of range gains are corrected in memory as well as in the file: 1.7 becomes 1.0 and is
  // stored as 100. Gains within range are rounded just for storage: 0.994 is stored as 99 and
  // 0.996 as 100, while memory keeps the exact value.
  for (const Gain& g :
       {Gain{1.7f, 100, 1.0f}, Gain{-0.5f, 0, 0.0f}, Gain{0.994f, 99, 0.994f}, Gain{0.996f, 100, 0.996f}}) {
    SCOPED_TRACE(g.held);
    Game_settings.ff_gain = g.held;
    SaveGameSettings();
    EXPECT_EQ(read_dword("ForceFeedbackGain"), g.stored);
    EXPECT_EQ(Game_settings.ff_gain, g.after);
  }
  // 1120 / 16 = 70, the reverse of the multiplication at load.
  Detail_settings.terrain_render_distance = 1120.0f;
  SaveGameSettings();
  EXPECT_EQ(read_text("RS_terraindist"), "70.000000");
  strcpy(Game_settings.default_pilot, "ace.plt");
  SaveGameSettings();
  EXPECT_EQ(read_text("Default_pilot"), "ace.plt");
}

// What is saved comes back after the file is written and read again; the detail keys need the
// custom preset, as the options menu stores it, or preset 1 replaces them.
TEST_F(GameSettings, SaveAndReload) {
  LoadGameSettings();
  // An alias of the global, so every later scramble or load changes d too. The state to compare
  // with is therefore taken as text before the save.
  detail_settings& d = Detail_settings;
  // Starts from preset 3 and then departs from it, so that neither preset 3 nor the preset 1
  // fallback could pass for the saved values.
  d = Detail_presets[3];
  d.terrain_render_distance = 1280.0f;
  d.pixel_error = 6.5f;
  d.fast_headlight = false;
  d.object_complexity = 2;
  Game_preferred_state.gamma = 1.25f;
  Game_preferred_state.mipping = 0;
  Game_preferred_state.filtering = 0;
  Game_preferred_state.vsync_on = 0;
  Game_video_resolution = 6;
  TerrLeveling = 0;
  RoomLeveling = 1;
  Sound_system.SetMasterVolume(0.5f);
  Sound_system.SetLLSoundQuantity(20);
  KSMusicSetVolume(0.25f);
  Game_settings.bit_depth = 32;
  Game_settings.color_model = 1;
  Game_settings.light = 2;
  Game_settings.texture_quality = -2;
  Game_settings.missile_view = 1;
  Game_settings.sound_quality = 1;
  Game_settings.joystick_ff = false;
  Game_settings.ff_auto_center = false;
  Game_settings.ff_gain = 0.75f;
  Game_settings.powerup_voices = false;
  Game_settings.all_voices = false;
  strcpy(Game_settings.default_pilot, "ace.plt");
  const std::string saved_detail = detail_text(d);
  SaveGameSettings();
  reopen();

  scramble();
  LoadGameSettings();
  EXPECT_EQ(detail_text(d), detail_text(Detail_presets[1])) << "no stored preset: preset 1 applies";

  Database->write("PredefDetailSetting", DETAIL_PRESET_CUSTOM);
  scramble();
  // scramble() does not touch the pilot name, so it is cleared here; otherwise the old name in
  // memory would satisfy the check.
  memset(Game_settings.default_pilot, 0, sizeof Game_settings.default_pilot);
  LoadGameSettings();
  // The render switch and preset level are not stored: the scrambled values stay.
  detail_settings expected = d;
  // Puts back the two values preset 3 had given before the save, so that the whole text can be
  // compared and the other detail fields are all covered.
  expected.render_switch = true;
  expected.preset_level = 2;
  EXPECT_EQ(detail_text(expected), saved_detail);
  EXPECT_EQ(Game_preferred_state.gamma, 1.25f);
  EXPECT_EQ(Game_preferred_state.mipping, 0);
  EXPECT_EQ(Game_preferred_state.filtering, 0);
  EXPECT_EQ(Game_preferred_state.vsync_on, 0);
  EXPECT_EQ(Game_video_resolution, 6);
  EXPECT_EQ(TerrLeveling, 0);
  EXPECT_EQ(RoomLeveling, 1);
  EXPECT_EQ(Sound_system.GetMasterVolume(), 0.5f);
  EXPECT_EQ(Sound_system.GetLLSoundQuantity(), 20);
  EXPECT_EQ(KSMusicGetVolume(), 0.25f);
  EXPECT_EQ(Game_settings.bit_depth, 32);
  EXPECT_EQ(Game_settings.color_model, 1);
  EXPECT_EQ(Game_settings.light, 2);
  EXPECT_EQ(Game_settings.texture_quality, -2);
  EXPECT_EQ(Game_settings.missile_view, 1);
  EXPECT_EQ(Game_settings.sound_quality, 1);
  EXPECT_FALSE(Game_settings.joystick_ff);
  EXPECT_FALSE(Game_settings.ff_auto_center);
  EXPECT_EQ(Game_settings.ff_gain, 0.75f);
  EXPECT_FALSE(Game_settings.powerup_voices);
  EXPECT_FALSE(Game_settings.all_voices);
  EXPECT_STREQ(Game_settings.default_pilot, "ace.plt");
}

// The quit event ends the process at once; the game's hook writes its settings into the database
// before the settings file is written.
TEST_F(GameSettings, QuitEventWritesTheGameSettings) {
  // Closed before the child starts, so that this process's own write of the file comes first and
  // cannot overwrite what the child stores.
  db_.reset();
  // The event ends the process that receives it, so it has to happen in a child. Changes to the
  // child's globals do not reach this process; the file is the one way its settings come back.
  auto r = ks_test::run_in_child([] {
    vkKSLnxDatabase db;
    LoadGameSettings();
    // Both values differ from the defaults, 0 and 18.0, so finding them later shows that the
    // child's changes were written and not just a default set.
    Game_settings.missile_view = 1;
    Detail_settings.pixel_error = 4.0f;
    ks_SetQuitHook(GameQuitHook);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // The filter is called directly, so no window or event loop is needed.
    SDLEventFilter(nullptr, &quit);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Opened after the child has ended, so that the database reads the file the child wrote.
  open();
  EXPECT_EQ(read_dword("MissileView"), 1);
  EXPECT_EQ(read_text("RS_pixelerror"), "4.000000");
}

}  // namespace
