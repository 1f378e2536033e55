// What scripts/run does after its build: the game started in the least base directory, with a
// real (software) OpenGL window and no sound card, running through its start-up into the
// function-mode loop and out of it again (the main menu answers "quit" until the menus exist).
// Fails whenever the run command would end in an error.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/base_dir.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

TEST(RunCommand, ReachesTheFunctionModeLoopAndEndsCleanly) {
  ks_test::TempDir home;
  const std::string base = home.file("basedir");
  ks_test::write_minimal_base_dir(base);

  ks_test::ProcessOptions o;
  o.cwd = base;
  o.env = ks_test::offscreen_game_env(home.path());
  o.timeout_ms = 120000;
  std::vector<std::string> args{"-windowed"};
  ks_test::LeaveAtMainMenu(base, &args, &o);
  ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, args, o);

  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_NE(r.out.find("Running the function-mode loop."), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A first run on a fresh machine logs that there was no settings file to import; nothing worse.
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
  EXPECT_TRUE(ks_test::file_exists(home.file("share/Brimlok Entertainment/Kestrun 3/.Kestrun3Registry"))) << r.out;
  // Start-up makes its folders for the player's own files in the base directory.
  EXPECT_TRUE(ks_test::file_exists(base + "/custom/graphics")) << r.out;
}

}  // namespace
