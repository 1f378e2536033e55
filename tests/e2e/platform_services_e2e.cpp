// The built game and its settings file: a first run writes the start-up keys and the game's
// default settings, settings already in the file survive a run, and without a preference directory
// the game ends with status 43.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/base_dir.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

const std::string kSettingsDir = "/Brimlok Entertainment/Kestrun 3";

// The game's settings as a run with an empty settings file leaves them (detail preset 1), before
// the default pilot's name.
const std::string kDefaultGameSettings =
    "\"RS_gamma\"=\"1.500000\"\n\"SND_mastervol\"=\"1.000000\"\n\"MUS_mastervol\"=\"0.500000\"\n"
    "\"RS_pixelerror\"=\"18.000000\"\n\"RS_terraindist\"=\"90.000000\"\n\"Dynamic_Lighting\"=dword:0\n"
    "\"TerrLeveling\"=dword:2\n\"RoomLeveling\"=dword:2\n\"Specmapping\"=dword:0\n\"FastHeadlight\"=dword:1\n"
    "\"MirrorSurfaces\"=dword:0\n\"MissileView\"=dword:0\n\"RS_vsync\"=dword:1\n\"DetailScorchMarks\"=dword:1\n"
    "\"DetailWeaponCoronas\"=dword:0\n\"DetailFog\"=dword:1\n\"DetailCoronas\"=dword:1\n"
    "\"DetailProcedurals\"=dword:0\n\"DetailObjectComp\"=dword:1\n\"DetailPowerupHalos\"=dword:1\n"
    "\"RS_resolution\"=dword:1\n\"RS_bitdepth\"=dword:10\n\"RS_bilear\"=dword:1\n\"RS_mipping\"=dword:1\n"
    "\"RS_color_model\"=dword:0\n\"RS_light\"=dword:0\n\"RS_texture_quality\"=dword:0\n\"VoicePowerup\"=dword:1\n"
    "\"VoiceAll\"=dword:1\n\"EnableJoystickFF\"=dword:1\n\"ForceFeedbackAutoCenter\"=dword:1\n"
    "\"ForceFeedbackGain\"=dword:64\n\"SoundQuality\"=dword:0\n\"SoundQuantity\"=dword:1E\n";

// Runs the game in home, with the least base directory it needs to start, until its main menu is
// up, where it is closed. The run flies the pilot "-pilot" names, which the settings keep as the
// default pilot for the next start.
ks_test::ProcessResult run_game(const ks_test::ProcessOptions& options, const ks_test::TempDir& home) {
  std::vector<std::string> args;
  ks_test::ProcessOptions o = options;
  ks_test::LeaveAtMainMenu(home.path(), &args, &o);
  return ks_test::run_process(KS_GAME_BINARY, args, o);
}

// Options that run the game in home, with the least base directory it needs to start.
ks_test::ProcessOptions options_for(const ks_test::TempDir& home) {
  ks_test::write_minimal_base_dir(home.path());
  ks_test::ProcessOptions o;
  o.env = {{"XDG_DATA_HOME", home.path()},    {"XDG_RUNTIME_DIR", home.path()}, {"KS_NO_MESSAGEBOX", "1"},
           {"SDL_VIDEODRIVER", "offscreen"},  {"SDL_AUDIODRIVER", "dummy"},     {"KS_DIR", "/srv/tables"},
           {"ASAN_OPTIONS", "detect_leaks=0"}};
  o.cwd = home.path();
  return o;
}

TEST(PlatformServices, FirstRunWritesTheSettingsFile) {
  ks_test::TempDir home;
  auto r = run_game(options_for(home), home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ks_test::read_file(home.path() + kSettingsDir + "/.Kestrun3Registry"),
            "[Version]\n\"Major\"=dword:1\n\"Minor\"=dword:6\n\"Build\"=dword:0\n[Kestrun3]\n\"local "
            "directory\"=\"\"\n\"net directory\"=\"/srv/tables\"\n" +
                kDefaultGameSettings + "\"Default_pilot\"=\"Tester.plt\"\n");
}

TEST(PlatformServices, SettingsInTheFileSurviveARun) {
  ks_test::TempDir home;
  std::string file = home.write("Brimlok Entertainment/Kestrun 3/.Kestrun3Registry",
                                "[Version]\n\"Major\"=dword:1\n[Kestrun3]\n\"Detail\"=dword:3\r\n"
                                "\"Default_pilot\"=\"ace.plt\"\n[Other]\n\"x\"=\"y\"");
  auto r = run_game(options_for(home), home);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ks_test::read_file(file),
            "[Version]\n\"Major\"=dword:1\n\"Minor\"=dword:6\n\"Build\"=dword:0\n[Kestrun3]\n\"Detail\"=dword:"
            "3\n\"Default_pilot\"=\"Tester.plt\"\n"
            "\"local directory\"=\"\"\n\"net directory\"=\"/srv/tables\"\n" +
                kDefaultGameSettings + "[Other]\n\"x\"=\"y\"\n");
}

TEST(PlatformServices, NoPreferenceDirectoryEndsWith43) {
  ks_test::TempDir home;
  auto o = options_for(home);
  o.env.push_back({"XDG_DATA_HOME", "/dev/null/none"});
  auto r = run_game(o, home);
  EXPECT_EQ(r.exit_code, 43);
  EXPECT_NE(r.err.find("ERROR: Couldn't find preference directory!\n"), std::string::npos) << r.err;
}

}  // namespace
