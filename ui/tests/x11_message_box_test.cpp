// A yes/no message box on a real X server: xdotool presses Y (the box answers true) and clicks the
// No button (false) in the game's own window. Runs on the display it is given (SDL_VIDEODRIVER=x11
// with DISPLAY set), else on a private Xvfb.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/renderer.h"
#include "render/view_globals.h"
#include "tests/support/font_writer.h"
#include "tests/support/process.h"
#include "tests/support/skin_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tests/support/x_server.h"
#include "ui/newui.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"

namespace {

// Runs xdotool on the test's display; fails the test when it does not succeed.
std::string Xdotool(const std::vector<std::string>& args) {
  ks_test::ProcessOptions options;
  options.timeout_ms = 15000;
  ks_test::ProcessResult r = ks_test::run_process("/usr/bin/xdotool", args, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Every pass pumps the window's events into the device layer, as the game's deferred step does.
void PumpLikeTheGame(ks_test::UiScript& script) {
  for (int pass = 0; pass < 200; pass++) script.Call(pass, ddio_PumpEvents);
}

TEST(X11MessageBox, KeyAndClickAnswerTheBox) {
  std::optional<ks_test::PrivateXServer> server;
  std::vector<std::unique_ptr<ks_test::ScopedEnv>> env;
  const char* driver = getenv("SDL_VIDEODRIVER");
  const char* display = getenv("DISPLAY");
  if (!(driver && std::string(driver) == "x11" && display && *display)) {
    server.emplace();
    std::string error;
    ASSERT_TRUE(server->start(&error, "1024x768x24")) << error;
    env.push_back(std::make_unique<ks_test::ScopedEnv>("DISPLAY", server->display()));
    env.push_back(std::make_unique<ks_test::ScopedEnv>("XAUTHORITY", server->authority()));
  }
  env.push_back(std::make_unique<ks_test::ScopedEnv>("SDL_VIDEODRIVER", "x11"));
  env.push_back(std::make_unique<ks_test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "disabled:"));
  // The boxes are shown and answered here (the test main sets the unattended switch).
  unsetenv("KS_NO_MESSAGEBOX");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();

  // A 640 x 480 window, the UI on it with a block font and the skin builder's faces.
  bm_InitBitmaps();
  GatherArgs("-WINDOWED", "-windowed");
  Screen_resolutions[7] = {640, 480};
  Game_video_resolution = 7;
  renderer_preferred_state pref;
  pref.width = 640;
  pref.height = 480;
  ASSERT_EQ(rend_Init(&pref), 1) << rend_GetErrorMessage();
  ks_test::TempDir dir{"ks-x11-box"};
  ASSERT_TRUE(ks_test::WriteSkins(dir.path()));
  ASSERT_TRUE(cf_AddSearchPath(dir.path()));
  grfont_Init();
  ks_test::FontDesc desc;
  desc.first = 25;
  ASSERT_TRUE(ks_test::WriteFontFile(dir.file("ui.fnt"), desc));
  const int font = grfont_Load(dir.file("ui.fnt").c_str());
  ASSERT_GE(font, 0);
  for (int& slot : game_font_table) slot = font;
  ks_test::SetUpUiInput();
  ui_Init(font, 640, 480);
  newui_InitBitmapCache();

  std::string wid = Xdotool({"search", "--sync", "--onlyvisible", "--name", "Kestrun 3"});
  wid = wid.substr(0, wid.find('\n'));
  ASSERT_FALSE(wid.empty());
  Xdotool({"windowfocus", "--sync", wid});

  {
    ks_test::UiScript script;
    PumpLikeTheGame(script);
    script.Call(3, [] { Xdotool({"key", "y"}); });
    script.Install(200);
    EXPECT_TRUE(DoMessageBox("Real keys", "Press Y.", MBOX_YES_NO));
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
  }
  {
    // The box is centred at (160, 136); No's face lies at (242, 46) inside it, below Yes's.
    ks_test::UiScript script;
    PumpLikeTheGame(script);
    script.Call(3, [&] {
      Xdotool({"mousemove", "--window", wid, "--sync", std::to_string(160 + 242 + 32), std::to_string(136 + 46 + 26)});
    });
    script.Call(6, [] { Xdotool({"click", "1"}); });
    script.Install(200);
    EXPECT_FALSE(DoMessageBox("Real clicks", "Click No.", MBOX_YES_NO));
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
  }

  CloseStockDialogs();
  ui_Close();
  newui_FreeBitmapCache();
  cf_ClearSearchPaths();
  for (int& slot : game_font_table) slot = -1;
  rend_Close();
  ResetArgs();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  setenv("KS_NO_MESSAGEBOX", "1", 1);
}

}  // namespace
