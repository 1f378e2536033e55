// The renderer's window on a real X server: full screen on the desktop by default, the table size
// with "-windowed", and the letterbox that the flip puts on the screen, read back from the server.
// Runs on the display it is given (SDL_VIDEODRIVER=x11 with DISPLAY set), else on a private Xvfb
// of 1280 x 1024.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/args.h"
#include "platform/winmain.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "render/tests/render_tests.h"
#include "tests/support/x_server.h"
#include "render/view_globals.h"

namespace {

// Reads pixels of the screen from the X server, through SDL's own connection; the few Xlib
// functions needed are looked up at run time, as SDL itself loads Xlib.
class ScreenReader {
 public:
  ~ScreenReader() {
    if (lib_) dlclose(lib_);
  }
  bool open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    display_ = info.info.x11.display;
    lib_ = dlopen("libX11.so.6", RTLD_NOW);
    if (!lib_) return false;
    get_image_ = reinterpret_cast<get_image_fn>(dlsym(lib_, "XGetImage"));
    sync_ = reinterpret_cast<sync_fn>(dlsym(lib_, "XSync"));
    return get_image_ && sync_;
  }
  // The colour at (x, y) of the root window, y counted from the top, as 0xRRGGBB.
  uint32_t pixel(int x, int y) {
    sync_(display_, False);
    XImage* image = get_image_(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xffffffff;
    uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
    XDestroyImage(image);
    return value;
  }

 private:
  using get_image_fn = XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
  using sync_fn = int (*)(Display*, Bool);
  void* lib_ = nullptr;
  Display* display_ = nullptr;
  get_image_fn get_image_ = nullptr;
  sync_fn sync_ = nullptr;
};

TEST(X11Window, FullScreenLetterboxAndWindowed) {
  std::optional<ks_test::PrivateXServer> server;
  std::vector<std::unique_ptr<ks_test::ScopedEnv>> env;
  const char* driver = getenv("SDL_VIDEODRIVER");
  const char* display = getenv("DISPLAY");
  if (!(driver && std::string(driver) == "x11" && display && *display)) {
    server.emplace();
    std::string error;
    ASSERT_TRUE(server->start(&error, "1280x1024x24")) << error;
    env.push_back(std::make_unique<ks_test::ScopedEnv>("DISPLAY", server->display()));
    env.push_back(std::make_unique<ks_test::ScopedEnv>("XAUTHORITY", server->authority()));
  }
  env.push_back(std::make_unique<ks_test::ScopedEnv>("SDL_VIDEODRIVER", "x11"));
  env.push_back(std::make_unique<ks_test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "disabled:"));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0) << SDL_GetError();
  int saved_resolution = Game_video_resolution;
  tVideoResolution saved_custom = Screen_resolutions[7];
  renderer_preferred_state pref;
  pref.width = 640;
  pref.height = 480;

  // With neither option the window is full screen on the desktop, also on this bare X server
  // without a window manager: the picture read back from the server covers the desktop, the 640 x
  // 480 frame letterboxed. Leaving full screen (as Alt+Enter does) and going back keeps that.
  ResetArgs();
  ASSERT_EQ(rend_Init(&pref), 1) << rend_GetErrorMessage();
  EXPECT_EQ(SDL_GetWindowFlags(opengl_Backend.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, SDL_WINDOW_FULLSCREEN_DESKTOP);
  int w = 0, h = 0;
  SDL_GetWindowSize(opengl_Backend.window, &w, &h);
  EXPECT_EQ(w, desktop.w);
  EXPECT_EQ(h, desktop.h);
  SDL_GL_GetDrawableSize(opengl_Backend.window, &w, &h);
  EXPECT_EQ(w, desktop.w);
  EXPECT_EQ(h, desktop.h);
  const uint32_t green = 0x00ff00, black = 0;
  {
    ScreenReader screen;
    ASSERT_TRUE(screen.open(opengl_Backend.window));
    const letterbox_rect box = opengl_LetterboxRect(desktop.w, desktop.h, 640, 480);
    const int right = box.left + box.width - 1, bottom = desktop.h - 1 - box.bottom;
    auto covers_desktop = [&] {
      for (int i = 0; i < 250; i++) {
        SDL_PumpEvents();
        rend_ClearScreen(green);
        rend_Flip();
        if (screen.pixel(right, bottom) == green &&
            screen.pixel(box.left, desktop.h - box.bottom - box.height) == green)
          return true;
        SDL_Delay(20);
      }
      return false;
    };
    EXPECT_TRUE(covers_desktop()) << "the full-screen picture does not reach the desktop's corners";
    if (box.bottom > 0) EXPECT_EQ(screen.pixel(desktop.w / 2, box.bottom - 1), black) << "bar above";
    SetWindowFullScreen(opengl_Backend.window, false);
    SDL_GetWindowSize(opengl_Backend.window, &w, &h);
    EXPECT_LT(w, desktop.w);
    EXPECT_EQ(SDL_GetWindowFlags(opengl_Backend.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    SetWindowFullScreen(opengl_Backend.window, true);
    EXPECT_TRUE(covers_desktop()) << "back in full screen, the picture does not reach the desktop's corners";
  }
  rend_Close();

  // "-windowed": a window of the selected table entry. At 1000 x 900 the 640 x 480 frame fills
  // the width and leaves bars of 75 rows above and below.
  render_test::SetCommandLine("-windowed");
  Screen_resolutions[7] = {1000, 900};
  Game_video_resolution = 7;
  ASSERT_EQ(rend_Init(&pref), 1) << rend_GetErrorMessage();
  EXPECT_EQ(SDL_GetWindowFlags(opengl_Backend.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  SDL_GetWindowSize(opengl_Backend.window, &w, &h);
  EXPECT_EQ(w, 1000);
  EXPECT_EQ(h, 900);

  ScreenReader screen;
  ASSERT_TRUE(screen.open(opengl_Backend.window));
  int x0 = 0, y0 = 0;
  bool shown = false;
  // The window takes a moment to be mapped; until then the flip shows nothing.
  for (int i = 0; i < 250 && !shown; i++) {
    SDL_PumpEvents();
    SDL_GetWindowPosition(opengl_Backend.window, &x0, &y0);
    rend_ClearScreen(green);
    rend_Flip();
    shown = screen.pixel(x0 + 500, y0 + 450) == green;
    if (!shown) SDL_Delay(20);
  }
  ASSERT_TRUE(shown) << "the frame never reached the screen";
  EXPECT_EQ(screen.pixel(x0, y0 + 75), green);
  EXPECT_EQ(screen.pixel(x0 + 999, y0 + 824), green);
  EXPECT_EQ(screen.pixel(x0 + 500, y0 + 74), black) << "bar above";
  EXPECT_EQ(screen.pixel(x0 + 500, y0 + 825), black) << "bar below";
  EXPECT_EQ(screen.pixel(x0, y0), black);
  EXPECT_EQ(screen.pixel(x0 + 999, y0 + 899), black);

  rend_Close();
  ResetArgs();
  Game_video_resolution = saved_resolution;
  Screen_resolutions[7] = saved_custom;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
