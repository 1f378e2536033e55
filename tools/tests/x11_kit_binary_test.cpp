// The game binary on a copy of the kit, on a private X server, its keys pressed by xdotool: the
// main menu's New game reaches the training level (which loads, and which the steering build of
// its module wins), and Q then Y at the menu ends the program with status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"
#include "tools/kit.h"
#include "tools/kit_movie.h"
#include "tools/tests/kit_launch.h"
#include "tools/tests/kit_log_check.h"

namespace {

namespace fs = std::filesystem;

class KitBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(x_.start(&error)) << error;
  }
  ks_test::ProcessOptions Options(const std::vector<std::string>& keys = {"n"}) {
    ks_test::ProcessOptions o;
    o.env = ks_test::offscreen_game_env(home_.path());
    ks_kit_launch::UseXServer(x_, &o, keys);
    o.timeout_ms = 120000;
    return o;
  }
  ks_test::TempDir home_{"ks-kit-binary"};
  ks_test::PrivateXServer x_;
};

// As scripts/run starts it: N at the main menu loads the training level; the game ends with status
// 0 on SIGTERM, its settings written.
TEST_F(KitBinary, NewGameLoadsTheTrainingLevelAndTheGameEndsCleanlyOnSigterm) {
  const std::string kit = home_.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  // Nobody reads the training briefing here: the training without it starts the level at once.
  ks_kit::WriteTrainingWithoutBriefing(kit);
  ks_kit_launch::WriteKitPilot(kit);
  ks_test::ProcessOptions o = Options();
  o.stop_when_printed = "End of load level checksum";
  ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, ks_kit_launch::MenuArgs(kit, {"-windowed"}), o);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_NE(r.out.find(ks_kit_launch::MENU_UP), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("In LoadMission()"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("End of load level checksum"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("could not be set up"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(ks_test::file_exists(home_.file("share/Brimlok Entertainment/Kestrun 3/.Kestrun3Registry"))) << r.out;
  EXPECT_EQ(ks_kit_log::Faults(r.out + r.err, kit), "");
}

// With the steering module and without "-windowed": the training level opens with the kit's movie,
// played to its end (the start-up movies stay skipped by "-nointro"); then the level is won and
// "-doonelevel" ends the program there with status 0 once Escape leaves the results screen. The
// steering flies by the game's clock, so 20 frames a second ("-framecap") win the level as well and
// leave the rest of a loaded machine's CPU to the other tests.
TEST_F(KitBinary, TheBinaryPlaysTheMovieWinsTheFirstLevelAndExits) {
  ASSERT_TRUE(fs::exists(ks_kit_launch::SteeringModule())) << ks_kit_launch::SteeringModule();
  const std::string kit = home_.file("kit");
  ks_kit_launch::CopyKitWithSteering(kit);
  ks_kit::WriteTrainingWithoutBriefing(kit);
  ks_test::ProcessOptions o = Options();
  // The results screen after the won level waits for a key: Escape leaves it.
  bool escaped = false;
  o.when_printed.push_back({"Post-level results: waiting for a key.", [this, &escaped](pid_t pid) {
                              ks_kit_launch::PressKeys(x_, pid, {"Escape"});
                              escaped = true;
                            }});
  const ks_test::ProcessResult r =
      ks_test::run_process(KS_GAME_BINARY, ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-framecap", "20"}), o);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_TRUE(escaped) << "the results screen came up and Escape was pressed";
  EXPECT_NE(r.out.find(ks_kit_launch::MENU_UP), std::string::npos) << r.out;
  const size_t movie = r.out.find("movies/" + std::string(ks_kit::KIT_LEVEL_MOVIE) +
                                  " played: " + std::to_string(ks_kit::KIT_MOVIE_FRAMES) + " frames.");
  const size_t level = r.out.find("Level Module (train1) loaded successfully");
  EXPECT_NE(movie, std::string::npos) << r.out;
  EXPECT_NE(level, std::string::npos) << r.out;
  EXPECT_LT(movie, level) << "the movie comes before the level";
  EXPECT_EQ(r.out.find("intro.mve played"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Movie error"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Found [-doonelevel]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
  // A normal start binds every object's script.
  EXPECT_EQ(r.out.find("Unable to load module"), std::string::npos) << r.out;
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ks_kit_log::Faults(r.out + r.err, kit), "");
}

// Q asks first; N keeps the menu, Q then Y ends the program with status 0 before any level. The
// second start, without "-pilot", opens the main menu at once with the pilot the first one flew.
TEST_F(KitBinary, QuitAtTheMainMenuAsksAndEndsWithStatusZero) {
  const std::string kit = home_.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);
  ks_test::ProcessOptions o = Options({"q", "n", "q", "y"});
  // The quit question is a box on the screen here, not an answer in the log.
  std::erase_if(o.env, [](const auto& e) { return e.first == "KS_NO_MESSAGEBOX"; });
  unsetenv("KS_NO_MESSAGEBOX");
  const ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, ks_kit_launch::MenuArgs(kit, {"-windowed"}), o);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.out.find("In LoadMission()"), std::string::npos) << r.out;
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(ks_kit_log::Faults(r.out + r.err, kit), "");

  // The pilot screen would wait for a choice: the main menu's keys are pressed only once it is up.
  ks_test::ProcessOptions again = Options({"q", "y"});
  std::erase_if(again.env, [](const auto& e) { return e.first == "KS_NO_MESSAGEBOX"; });
  const ks_test::ProcessResult second =
      ks_test::run_process(KS_GAME_BINARY, {"-setdir", kit, "-nointro", "-windowed"}, again);
  ASSERT_FALSE(second.timed_out) << second.out << second.err;
  EXPECT_NE(second.out.find("Flying the last pilot, Kit.plt."), std::string::npos) << second.out;
  EXPECT_NE(second.out.find(ks_kit_launch::MENU_UP), std::string::npos) << second.out;
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(ks_kit_log::Faults(second.out + second.err, kit), "");
}

}  // namespace
