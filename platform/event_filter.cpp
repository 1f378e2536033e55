// The SDL event filter. SDL calls it while an event is added to its queue; the game pumps events
// on the main thread, so the keyboard and mouse state change here without locks.
#include <unistd.h>

#include "platform/appdatabase.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/winmain.h"

namespace {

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
    if (SDL_Window* window = event_window(key)) {
      Uint32 wflags = SDL_GetWindowFlags(window);
      if (wflags & SDL_WINDOW_FULLSCREEN)
        SDL_SetWindowFullscreen(window, wflags & ~static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
      else
        SDL_SetWindowFullscreen(window, wflags | SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    return true;
  }
  return false;
}

}  // namespace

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
