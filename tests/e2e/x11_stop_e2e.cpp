// The program stopped from outside while it plays the sample kit's training level on a private X
// server: the display going away, and the terminal's hang-up, a termination request and an
// interrupt, at start-up and in the level. It ends by itself (a game that hangs meets the run's
// time limit instead), spends no CPU spinning after the display is gone, and leaves its settings
// file whole. A dedicated server ends the same way.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLevelStarted = "Level Module (train1) loaded successfully";
// The table files being read, early in start-up.
constexpr const char* kStartingUp = "Loading pages...";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A run of the game on a copy of the build's kit, on the given display (empty: the offscreen
// driver), its home and settings in a directory of its own.
class StopFromOutside : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(KS_BINARY_DIR) / "kit", home_.file("kit"), fs::copy_options::recursive);
    // Nobody reads the training briefing here: the level starts without the TelCom.
    ks_kit::WriteTrainingWithoutBriefing(home_.file("kit"));
    ks_kit_launch::WriteKitPilot(home_.file("kit"));
  }

  ks_test::ProcessOptions Options(const ks_test::PrivateXServer* x) {
    ks_test::ProcessOptions o;
    o.env = ks_test::offscreen_game_env(home_.path());
    // The level is reached through the main menu: New game pressed on the display starts the
    // training of a pilot that never flew it (each run records it, so each run gets a new pilot).
    ks_kit_launch::WriteKitPilot(home_.file("kit"));
    if (x) ks_kit_launch::UseXServer(*x, &o);
    o.timeout_ms = 60000;
    return o;
  }
  std::vector<std::string> Args(bool dedicated = false) {
    // A dedicated server never shows the menu: it serves what the kit's configuration names.
    // Its console shows the log's information records only when asked: the run waits on one.
    if (dedicated)
      return {"-setdir", home_.file("kit"), "-nointro", "-dedicated", ks_kit::KIT_SERVER_CONFIG, "-loglevel", "I"};
    return ks_kit_launch::MenuArgs(home_.file("kit"), {"-windowed"});
  }
  // The settings file as the game writes it: whole when it holds its header and ends its last line.
  void ExpectSettingsWhole(const std::string& context) {
    std::string found;
    for (const auto& e : fs::recursive_directory_iterator(home_.file("share")))
      if (e.path().filename() == ".Kestrun3Registry") found = ReadFile(e.path());
    ASSERT_FALSE(found.empty()) << context << ": no settings file";
    EXPECT_EQ(found.back(), '\n') << context;
    EXPECT_NE(found.find("Kestrun"), std::string::npos) << context << "\n" << found;
  }
  ks_test::TempDir home_{"ks-stop"};
};

TEST_F(StopFromOutside, TheDisplayGoingAwayEndsTheGame) {
  ks_test::PrivateXServer x;
  std::string error;
  ASSERT_TRUE(x.start(&error)) << error;
  ks_test::ProcessOptions o = Options(&x);
  o.stop_when_printed = kLevelStarted;
  o.stop_action = [&x] { x.stop(); };
  const ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, Args(), o);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  ASSERT_GE(r.stop_to_end_seconds, 0) << "the level never started\n" << r.out << r.err;
  EXPECT_LT(r.cpu_after_stop_seconds, 1) << "spinning on the dead connection";
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_NE(r.exit_code, 0) << r.out;
  EXPECT_NE(r.out.find("Lost the connection to the display " + x.display()), std::string::npos) << r.out << r.err;
  ExpectSettingsWhole("display lost");
}

TEST_F(StopFromOutside, HangUpTerminateAndInterruptEndTheGameWithStatusZero) {
  ks_test::PrivateXServer x;
  std::string error;
  ASSERT_TRUE(x.start(&error)) << error;
  struct Case {
    int signal;
    const char* when;
  };
  for (const Case& c : {Case{SIGHUP, kLevelStarted}, Case{SIGTERM, kLevelStarted}, Case{SIGINT, kLevelStarted},
                        Case{SIGHUP, kStartingUp}, Case{SIGTERM, kStartingUp}, Case{SIGINT, kStartingUp}}) {
    const std::string context = std::string(strsignal(c.signal)) + " at \"" + c.when + "\"";
    ks_test::ProcessOptions o = Options(&x);
    o.stop_when_printed = c.when;
    o.stop_signal = c.signal;
    const ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, Args(), o);
    ASSERT_FALSE(r.timed_out) << context << "\n" << r.out << r.err;
    ASSERT_GE(r.stop_to_end_seconds, 0) << context << "\n" << r.out;
    EXPECT_EQ(r.signal, 0) << context << "\n" << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << context << "\n" << r.out << r.err;
    ExpectSettingsWhole(context);
  }
}

TEST_F(StopFromOutside, ADedicatedServerEndsOnATerminationRequest) {
  for (int sig : {SIGTERM, SIGHUP}) {
    ks_test::ProcessOptions o = Options(nullptr);
    o.stop_when_printed = kStartingUp;
    o.stop_signal = sig;
    const ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, Args(true), o);
    ASSERT_FALSE(r.timed_out) << r.out << r.err;
    ASSERT_GE(r.stop_to_end_seconds, 0) << "the server never read its tables\n" << r.out;
    EXPECT_EQ(r.signal, 0) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
}

}  // namespace
