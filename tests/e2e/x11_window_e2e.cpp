// The built program on a real X display: it opens its OpenGL window, runs its start-up into the
// function-mode loop and leaves cleanly (the main menu answers "quit" until the menus exist). Runs
// on a private Xvfb with its own authorization cookie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/base_dir.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"

namespace {

TEST(X11Window, OpensRunsItsStartUpAndLeaves) {
  ks_test::PrivateXServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  ks_test::TempDir dir;
  ks_test::write_minimal_base_dir(dir.path());

  ks_test::ProcessOptions o;
  o.cwd = dir.path();
  o.timeout_ms = 60000;
  o.env = {{"DISPLAY", server.display()},
           {"XAUTHORITY", server.authority()},
           {"SDL_VIDEODRIVER", "x11"},
           {"SDL_AUDIODRIVER", "dummy"},
           {"HOME", dir.path()},
           {"XDG_DATA_HOME", dir.file("share")},
           {"XDG_RUNTIME_DIR", dir.path()},
           {"KS_NO_MESSAGEBOX", "1"},
           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
           // Mesa's own modules leak a little at exit.
           {"ASAN_OPTIONS", "detect_leaks=0"}};
  // Closed at the main menu, as a player closing the window.
  std::vector<std::string> args{"-windowed"};
  ks_test::LeaveAtMainMenu(dir.path(), &args, &o);
  ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, args, o);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("OpenGL initialization at 640 x 480 was successful."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Running the function-mode loop."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
}

}  // namespace
