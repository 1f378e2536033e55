// Screen modes, view frames and screenshots; see screen_mode.h.
#include "view/screen_mode.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/cfile.h"
#include "files/screen_image.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "common/settings.h"
#include "menus/pilot.h"
#include "platform/args.h"
#include "platform/ddio_file.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "common/dedicated.h"
#include "ui/ui_system.h"
#include "render/view_globals.h"
#include "view/view_objects.h"

int Screen_mode = SM_NULL;
int Max_window_w = 0, Max_window_h = 0;
int Game_window_x = 0, Game_window_y = 0, Game_window_w = 0, Game_window_h = 0;
float Render_FOV = 72.0f;
float Render_zoom = 0.726f;
bool Low_vidmem = false;

namespace {

// The size and depth the game falls back to when the renderer refuses the selected resolution.
constexpr int kFallbackResolution = 1;
constexpr uint8_t kFallbackDepth = 32;
constexpr int kMenuWidth = 640, kMenuHeight = 480;
constexpr uint8_t kMenuDepth = 32;

// The mode of the last call, for skipping a repeated change.
int g_last_mode = SM_NULL;
// Whether this module has the renderer running.
bool g_renderer_running = false;
// The renderer size this module last applied or read back; 0 after a start, so that the first
// size test always applies the size.
int g_renderer_width = 0, g_renderer_height = 0;
// Render_FOV at the last computation of Render_zoom; -1 so that the first frame computes.
float g_zoom_fov = -1.0f;

struct screen_frame {
  int x1, y1, x2, y2;
  bool clear;
};
screen_frame g_frames[MAX_FRAME_DEPTH];
int g_frame_depth = 0;
// Refused pushes whose pops have not come yet, and all refused pushes.
int g_refused_open = 0;
int g_refused_total = 0;

// After a refused size: selects entry 1 at 32 bits, as the next start will use them.
void fall_back_to_default_resolution() {
  LOG_INFO("Changing menu settings to default!");
  Game_video_resolution = kFallbackResolution;
  Game_preferred_state.width = Screen_resolutions[kFallbackResolution].width;
  Game_preferred_state.height = Screen_resolutions[kFallbackResolution].height;
  Game_preferred_state.bit_depth = kFallbackDepth;
}

// Starts the renderer with the preferred state; a renderer that cannot start at all ends the
// program with its error text.
void start_renderer() {
  if (!rend_Init(&Game_preferred_state)) Error("%s", rend_GetErrorMessage());
  g_renderer_running = true;
  g_renderer_width = g_renderer_height = 0;
}

// Applies the target size and depth to the running renderer. A renderer that cannot set the mode
// up closes itself; it is started again at the fallback size, which every driver offers.
void apply_size(int width, int height, uint8_t depth) {
  Game_preferred_state.width = width;
  Game_preferred_state.height = height;
  Game_preferred_state.bit_depth = depth;
  LOG_INFO("Setting rend_width=%d height=%d", width, height);
  if (rend_SetPreferredState(&Game_preferred_state) == 1) return;
  fall_back_to_default_resolution();
  if (!OpenGL_state.initted) start_renderer();
}

// Clamps a side of a window to 1..limit; a side of 0 or less (an unset pilot window) takes the
// whole screen.
int clamp_side(int side, int limit) {
  if (side <= 0 || side > limit) return limit;
  return side;
}

// The path of screenshot n in the base directory (the working directory when none is set); false
// when it does not fit.
bool screenshot_path(int n, char* path, size_t size) {
  char name[32];
  snprintf(name, sizeof name, "Screenshot%.3d.png", n);
  const char* base = Base_directory[0] ? Base_directory : ".";
  return ddio_JoinPath(path, size, base, name, nullptr);
}

}  // namespace

void SetScreenMode(int mode, bool force) {
  if (Dedicated_server) return;
  if (mode == SM_MOVIE) mode = SM_MENU;
  if (mode < SM_NULL || mode > SM_MENU) {
    LOG_ERROR("Unknown screen mode %d ignored", mode);
    return;
  }
  if (mode == g_last_mode && !force) return;

  if (mode == SM_NULL) {
    if (g_renderer_running || OpenGL_state.initted) {
      rend_Close();
      g_renderer_running = false;
    }
    Screen_mode = g_last_mode = SM_NULL;
    return;
  }

  // The depth is a byte of the preferred state; a stored setting out of its range is taken as the
  // byte it becomes, so that the test for a new depth settles after one set-up.
  int width = kMenuWidth, height = kMenuHeight;
  uint8_t depth = kMenuDepth;
  if (mode == SM_GAME) {
    const tVideoResolution& r = GetSelectedScreenResolution();
    width = r.width;
    height = r.height;
    depth = static_cast<uint8_t>(Game_settings.bit_depth);
  }

  // A renderer the start-up opened is taken over; one closed behind this module's back is started
  // again.
  if (OpenGL_state.initted && !g_renderer_running) {
    g_renderer_running = true;
    g_renderer_width = g_renderer_height = 0;
  }
  if (!OpenGL_state.initted) {
    Game_preferred_state.width = width;
    Game_preferred_state.height = height;
    Game_preferred_state.bit_depth = depth;
    start_renderer();
  } else if (Game_preferred_state.bit_depth != depth) {
    // The new depth sets the mode up again; the target size goes with it, so that the size test
    // below finds nothing left to set up.
    Game_preferred_state.width = width;
    Game_preferred_state.height = height;
    Game_preferred_state.bit_depth = depth;
    if (rend_SetPreferredState(&Game_preferred_state) != 1) {
      fall_back_to_default_resolution();
      if (!OpenGL_state.initted) start_renderer();
      width = Game_preferred_state.width;
      height = Game_preferred_state.height;
      depth = Game_preferred_state.bit_depth;
    }
  }

  if (const int arg = FindArg("-ForceStateLimited")) State_limited = atoi(GetArgValue(arg)) != 0;

  if (width != g_renderer_width || height != g_renderer_height) apply_size(width, height, depth);

  // Every mode change clears the low-video-memory flag; "-hividmem" asks for just that.
  Low_vidmem = false;
  g_renderer_width = OpenGL_state.screen_width;
  g_renderer_height = OpenGL_state.screen_height;
  SelectHUDFont();
  Max_window_w = Game_window_w = g_renderer_width;
  Max_window_h = Game_window_h = g_renderer_height;
  Game_window_x = Game_window_y = 0;
  ui_SetScreenMode(Max_window_w, Max_window_h);
  LOG_INFO("rend_width=%d height=%d", g_renderer_width, g_renderer_height);

  Screen_mode = g_last_mode = mode;

  if (mode == SM_GAME) {
    ui_HideCursor();
    SetUICallback(nullptr);
    const int w = force ? Max_window_w : clamp_side(Current_pilot.game_window_w, Max_window_w);
    const int h = force ? Max_window_h : clamp_side(Current_pilot.game_window_h, Max_window_h);
    SetGameWindowSize(w, h);
    Current_pilot.game_window_w = Game_window_w;
    Current_pilot.game_window_h = Game_window_h;
    Current_pilot.write_pending = true;
  } else {
    SetUICallback(DefaultUICallback);
    ui_ShowCursor();
  }
  LOG_INFO("NEW rend_width=%d height=%d", Max_window_w, Max_window_h);
}

int GetScreenMode() { return Screen_mode; }

void SetGameWindowSize(int width, int height) {
  Game_window_w = width < Max_window_w ? width : Max_window_w;
  Game_window_h = height < Max_window_h ? height : Max_window_h;
  Game_window_x = (Max_window_w - Game_window_w) / 2;
  Game_window_y = (Max_window_h - Game_window_h) / 2;
}

void SetGameMode(int flags) { GameModeFlags = flags; }

void StartFrame(int x1, int y1, int x2, int y2, bool clear, bool push) {
  if (Render_FOV != g_zoom_fov) {
    // The half angle in single precision, its radians (with 3.14 for pi) rounded back to single
    // precision, as the view's zoom has always been computed.
    const float half = Render_FOV * 0.5f;
    const float radians = static_cast<float>(static_cast<double>(half) * 3.14 / 180.0);
    Render_zoom = static_cast<float>(std::tan(static_cast<double>(radians)));
    g_zoom_fov = Render_FOV;
  }
  if (push) FramePush(x1, y1, x2, y2, clear);
  if (OpenGL_state.initted) rend_ClearZBuffer();
  rend_SetClipWindow(x1, y1, x2, y2, 0);
  grtext_SetClipWindow(0, 0, x2 - x1, y2 - y1);
}

void StartFrame(bool clear) {
  StartFrame(Game_window_x, Game_window_y, Game_window_x + Game_window_w, Game_window_y + Game_window_h, clear, true);
}

void EndFrame() {
  int x1, y1, x2, y2;
  bool clear;
  FramePop(&x1, &y1, &x2, &y2, &clear);
  if (GetCurrentFrame(&x1, &y1, &x2, &y2, &clear)) StartFrame(x1, y1, x2, y2, clear, false);
}

void FramePush(int x1, int y1, int x2, int y2, bool clear) {
  if (g_frame_depth == MAX_FRAME_DEPTH) {
    g_refused_open++;
    g_refused_total++;
    LOG_ERROR("FrameStack Overflow: frame %d,%d-%d,%d refused (%d nested)", x1, y1, x2, y2,
              MAX_FRAME_DEPTH + g_refused_open);
    return;
  }
  g_frames[g_frame_depth] = {x1, y1, x2, y2, clear};
  g_frame_depth++;
  if (g_frame_depth >= MAX_FRAME_DEPTH) LOG_FATAL("FrameStack Overflow");
}

void FramePop(int* x1, int* y1, int* x2, int* y2, bool* clear) {
  if (g_refused_open > 0) {
    // The pop of a refused push: the frame it would have ended is still the top.
    g_refused_open--;
    const screen_frame& top = g_frames[g_frame_depth - 1];
    *x1 = top.x1;
    *y1 = top.y1;
    *x2 = top.x2;
    *y2 = top.y2;
    *clear = top.clear;
    return;
  }
  if (g_frame_depth == 0) {
    LOG_FATAL("StartFrame/EndFrame mismatch");
    *x1 = Game_window_x;
    *y1 = Game_window_y;
    *x2 = Game_window_x + Game_window_w;
    *y2 = Game_window_y + Game_window_h;
    *clear = true;
    return;
  }
  g_frame_depth--;
  const screen_frame& f = g_frames[g_frame_depth];
  *x1 = f.x1;
  *y1 = f.y1;
  *x2 = f.x2;
  *y2 = f.y2;
  *clear = f.clear;
}

bool GetCurrentFrame(int* x1, int* y1, int* x2, int* y2, bool* clear) {
  if (g_frame_depth == 0) return false;
  const screen_frame& top = g_frames[g_frame_depth - 1];
  *x1 = top.x1;
  *y1 = top.y1;
  *x2 = top.x2;
  *y2 = top.y2;
  *clear = top.clear;
  return true;
}

int GetFrameDepth() { return g_frame_depth; }

int GetRefusedFramePushes() { return g_refused_total; }

void TakeScreenshot() {
  PauseFrameTime();
  std::unique_ptr<screen_image> image(rend_CaptureScreen());
  char path[DDIO_MAX_PATH] = "";
  bool saved = false;
  if (!image || !image->pixels) {
    LOG_ERROR("Screenshot: the screen could not be captured");
  } else {
    // The window shows the colours alone: the frame buffer's alpha (0 wherever a clear left it)
    // would make those parts of the picture transparent in an image viewer.
    if (screen_image_GetComponentCount(image.get()) == 4) {
      const size_t pixels = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
      for (size_t i = 0; i < pixels; i++) image->pixels[i * 4 + 3] = 255;
    }
    // The first free number; when all are taken, the last is overwritten.
    bool named = false;
    for (int n = 1; n <= 999; n++) {
      named = screenshot_path(n, path, sizeof path);
      if (!named) break;
      cfile_guard existing{cf_Open(path, "rb")};
      if (!existing) break;
    }
    if (!named) {
      LOG_ERROR("Screenshot: the base directory's path is too long");
    } else if (!screen_image_SavePNG(image.get(), path)) {
      LOG_ERROR("Screenshot: could not encode or write %s", path);
    } else {
      saved = true;
    }
  }
  if (!saved) {
    AddHUDMessage("%s", GetTableString(SCREENSHOT_FAILED_MESSAGE));
  } else if (DemoState != DS_PLAYING) {
    AddHUDMessage("%s",
                  FormatTableText(GetTableString(SCREENSHOT_SAVED_MESSAGE), "Screenshot saved to %s", path).c_str());
  }
  ResumeFrameTime();
}
