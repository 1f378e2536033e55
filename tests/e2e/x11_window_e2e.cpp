// The built program on a real X display: it opens its window, titled "Kestrun 3", and leaves
// cleanly when Escape is pressed in it. Runs on a private Xvfb with its own authorization cookie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/base_dir.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/x_server.h"

namespace {

TEST(X11Window, OpensAndLeavesOnEscape) {
  ks_test::PrivateXServer server;
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  ks_test::TempDir dir;
  ks_test::write_minimal_base_dir(dir.path());

  // The game runs in the background while xdotool waits for its window and presses Escape in it.
  const std::string script =
      "\"$GAME\" -windowed >game.out 2>&1 & pid=$!\n"
      "wid=$(xdotool search --sync --onlyvisible --name 'Kestrun 3' | head -n 1)\n"
      "xdotool windowfocus --sync \"$wid\"\n"
      "xdotool key --window \"$wid\" Escape\n"
      "wait $pid\n"
      "echo \"exit=$?\"\n";
  ks_test::ProcessOptions o;
  o.cwd = dir.path();
  o.timeout_ms = 60000;
  o.env = {{"GAME", KS_GAME_BINARY},
           {"DISPLAY", server.display()},
           {"XAUTHORITY", server.authority()},
           {"SDL_VIDEODRIVER", "x11"},
           {"SDL_AUDIODRIVER", "dummy"},
           {"HOME", dir.path()},
           {"XDG_DATA_HOME", dir.file("share")},
           {"KS_NO_MESSAGEBOX", "1"},
           {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
           // Mesa's own modules leak a little at exit.
           {"ASAN_OPTIONS", "detect_leaks=0"}};
  ks_test::ProcessResult r = ks_test::run_process("/bin/sh", {"-c", script}, o);
  std::string game_out = ks_test::read_file(dir.file("game.out"));
  ASSERT_FALSE(r.timed_out) << game_out;
  EXPECT_NE(r.out.find("exit=0"), std::string::npos) << r.out << r.err << game_out;
  EXPECT_NE(game_out.find("OpenGL initialization at 640 x 480 was successful."), std::string::npos) << game_out;
}

}  // namespace
