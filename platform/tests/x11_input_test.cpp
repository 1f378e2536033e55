// Real input under X11: xdotool types keys and clicks into a real SDL window on a virtual X
// server, and the device layer must see them through the event filter. Runs on the display it is
// given (SDL_VIDEODRIVER=x11 with DISPLAY set, as under xvfb-run), else on a private Xvfb it
// starts itself with its own authorization cookie.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ddio.h"
#include "platform/tests/ddio_fixture.h"
#include "tests/support/process.h"
#include "tests/support/x_server.h"

using ks_test::PrivateXServer;
using ks_test::ScopedEnv;
using ::testing::Contains;

namespace {

constexpr const char* kXdotool = "/usr/bin/xdotool";

class X11InputTest : public DdioTest {
 protected:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;

  void SetUp() override {
    const char* driver = getenv("SDL_VIDEODRIVER");
    const char* display = getenv("DISPLAY");
    if (!(driver && std::string(driver) == "x11" && display && *display)) {
      server_.emplace();
      std::string error;
      ASSERT_TRUE(server_->start(&error)) << error;
      env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", server_->display()));
      env_.push_back(std::make_unique<ScopedEnv>("XAUTHORITY", server_->authority()));
    }
    env_.push_back(std::make_unique<ScopedEnv>("SDL_VIDEODRIVER", "x11"));
    // The test needs no session bus; joining one would only leave the bus library's buffers behind.
    env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "disabled:"));

    ASSERT_NO_FATAL_FAILURE(start_video());
    window_ = SDL_CreateWindow(kTitle, 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    ASSERT_NO_FATAL_FAILURE(start_device_layer(kWidth, kHeight));
  }

  void TearDown() override {
    stop_device_layer();
    if (window_) SDL_DestroyWindow(window_);
    quit_video();
  }

  // Runs xdotool on the test's display; fails the test when it does not succeed.
  static std::string xdotool(const std::vector<std::string>& args) {
    ks_test::ProcessOptions options;
    options.timeout_ms = 15000;
    ks_test::ProcessResult r = ks_test::run_process(kXdotool, args, options);
    std::string command = "xdotool";
    for (const auto& a : args) command += " " + a;
    EXPECT_EQ(r.exit_code, 0) << command << ": " << r.err;
    return r.out;
  }

  // Pumps SDL until done() holds or five seconds pass; events the filter keeps are emptied.
  template <typename Pred>
  bool pump_until(Pred done) {
    for (int i = 0; i < 500; i++) {
      ddio_PumpEvents();
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      if (done()) return true;
      SDL_Delay(10);
    }
    return false;
  }

  static constexpr const char* kTitle = "Kestrun device layer x11 test";
  std::optional<PrivateXServer> server_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  SDL_Window* window_ = nullptr;
};

TEST_F(X11InputTest, RealKeysAndClicksReachTheDeviceLayer) {
  std::string wid = xdotool({"search", "--sync", "--onlyvisible", "--name", kTitle});
  wid = wid.substr(0, wid.find('\n'));
  ASSERT_FALSE(wid.empty());
  xdotool({"windowfocus", "--sync", wid});

  // Pointer first, with the grab off: the position follows the real pointer inside the window.
  ddio_MouseGrab = false;
  SDL_SetRelativeMouseMode(SDL_FALSE);
  xdotool({"mousemove", "--window", wid, "--sync", "100", "80"});
  // SDL takes a click only once it has seen the pointer enter its window.
  EXPECT_TRUE(pump_until([] {
    int x;
    ddio_GetMousePos(&x, nullptr);
    return x == 100;
  }));
  xdotool({"click", "1"});
  std::vector<int> mouse_events;
  EXPECT_TRUE(pump_until([&] {
    int e;
    while (ddio_PopMouseEvent(&e)) mouse_events.push_back(e);
    return mouse_events.size() >= 2;
  }));
  EXPECT_EQ(mouse_events, (std::vector<int>{MOUSE_EVENT_DOWN + 0, 0}));
  int x, y;
  ddio_GetMousePos(&x, &y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 80);
  EXPECT_EQ(ddio_GetMouseButtonDownCount(0), 1);

  // Keys: a plain key, a shifted one, then Ctrl+G, which turns the grab on and is not queued.
  xdotool({"key", "a", "shift+b", "ctrl+g"});
  std::vector<int> keys;
  EXPECT_TRUE(pump_until([&] {
    while (int k = ddio_PopKey()) keys.push_back(k);
    return ddio_MouseGrab;
  }));
  EXPECT_TRUE(ddio_MouseGrab);
  EXPECT_THAT(keys, Contains(KEY_A));
  EXPECT_THAT(keys, Contains(KEY_B | KEY_SHIFTED));
  EXPECT_THAT(keys, Contains(KEY_LCTRL));
  for (int k : keys) EXPECT_NE(k & 0xff, KEY_G) << "Ctrl+G never reaches the key queue";
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_A), 1);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_A)) << "xdotool released the key again";
}

}  // namespace
