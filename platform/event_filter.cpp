// The SDL event filter. SDL calls it while an event is added to its queue; the game pumps events
// on the main thread, so the keyboard and mouse state change here without locks.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/appdatabase.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/winmain.h"

namespace {

// The size a window leaving full screen takes.
int g_windowed_w = 0, g_windowed_h = 0;

// The window a key event belongs to; the window with keyboard focus for an event that names none.
SDL_Window* event_window(const SDL_KeyboardEvent& key) {
  SDL_Window* window = key.windowID ? SDL_GetWindowFromID(key.windowID) : nullptr;
  return window ? window : SDL_GetKeyboardFocus();
}

// Ctrl+G toggles the mouse grab, Alt+Enter (or Alt+keypad Enter) toggles desktop full screen.
// Returns true when the press was one of these and is used up. Ctrl with any other key is a plain
// press, whatever Alt does.
bool window_shortcut(const SDL_KeyboardEvent& key, int k) {
  if (key.keysym.mod & KMOD_CTRL) {
    if (k != KEY_G) return false;
    ddio_MouseGrab = !ddio_MouseGrab;
    SDL_SetRelativeMouseMode(ddio_MouseGrab ? SDL_TRUE : SDL_FALSE);
    return true;
  }
  if ((key.keysym.mod & KMOD_ALT) && (k & 0x7f) == KEY_ENTER) {
    if (SDL_Window* window = event_window(key))
      SetWindowFullScreen(window, (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0);
    return true;
  }
  return false;
}

}  // namespace

bool FullScreenSizedByHand() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && strcmp(driver, "x11") == 0;
}

void SetWindowFullScreen(SDL_Window* window, bool full_screen, int windowed_w, int windowed_h) {
  if (!window) return;
  const bool is_full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  if (windowed_w > 0 && windowed_h > 0) {
    g_windowed_w = windowed_w;
    g_windowed_h = windowed_h;
  } else if (!is_full) {
    SDL_GetWindowSize(window, &g_windowed_w, &g_windowed_h);
  }
  const int display = std::max(SDL_GetWindowDisplayIndex(window), 0);
  if (full_screen) {
    if (is_full) return;
    SDL_Rect bounds;
    if (FullScreenSizedByHand() && SDL_GetDisplayBounds(display, &bounds) == 0) {
      SDL_SetWindowPosition(window, bounds.x, bounds.y);
      SDL_SetWindowSize(window, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  if (is_full) SDL_SetWindowFullscreen(window, 0);
  if (g_windowed_w > 0 && g_windowed_h > 0) SDL_SetWindowSize(window, g_windowed_w, g_windowed_h);
  if (is_full)
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

int SDLEventFilter(void*, SDL_Event* event) {
  switch (event->type) {
    case SDL_QUIT: ks_Quit();
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_KeyboardEvent& key = event->key;
      int k = ddio_SdlKeyToKeyCode(key.keysym.sym);
      if (key.state == SDL_RELEASED) {
        ddio_HandleKeyEvent(event);
        return 0;
      }
      if (key.state != SDL_PRESSED || key.repeat != 0) return 0;
      if (!window_shortcut(key, k)) ddio_HandleKeyEvent(event);
      return 0;
    }
    case SDL_MOUSEMOTION:
    case SDL_JOYBALLMOTION: ddio_HandleMouseMotion(event); return 0;
    case SDL_MOUSEBUTTONDOWN: return ddio_HandleMouseButtonDown(event);
    case SDL_MOUSEBUTTONUP: return ddio_HandleMouseButtonUp(event);
    case SDL_MOUSEWHEEL: ddio_HandleMouseWheel(event); return 0;
    default: return 1;
  }
}
