// Application object over SDL and the C library.
#include "platform/application.h"

#include <cstring>

#include "platform/console.h"
#include "platform/timer.h"

// Carries the start-up flags and window rectangle, and ties the console's lifetime to the
// application object: both constructors end in construct, which passes the flags to the console,
// and the destructor closes it. The game's class also publishes itself in this pointer.
vkApplication* App = nullptr;

vkLnxApplication::vkLnxApplication(uint32_t flags) { construct(flags); }

vkLnxApplication::vkLnxApplication(const tLnxAppInfo* info) {
  if (info) {
    wnd_x = info->wnd_x;
    wnd_y = info->wnd_y;
    wnd_w = info->wnd_w;
    wnd_h = info->wnd_h;
  }
  construct(info ? info->flags : 0);
}

void vkLnxApplication::construct(uint32_t flags) {
  active = true;
  flags_ = flags;
  console_OpenForFlags(flags);
}

vkLnxApplication::~vkLnxApplication() { console_CloseOnce(); }

void vkLnxApplication::init() {}

void vkLnxApplication::get_info(void* info) {
  if (!info) return;
  tLnxAppInfo out{flags_, wnd_x, wnd_y, wnd_w, wnd_h};
  memcpy(info, &out, sizeof out);
}

bool vkLnxApplication::defer() {
  bool ran = false;
  if (defer_func_) {
    defer_func_(true);
    ran = true;
  }
  // An open console is serviced even without a handler, but does not affect the result.
  if (console_IsOpen) console_Drivers[console_DriverIndex].defer();
  return ran;
}

// 0.25 sleeps 250 ms; 0.0005 truncates to 0.
void vkLnxApplication::delay(float secs) { timer_SleepMs(static_cast<int>(secs * 1000.0f)); }

const char* vkLnxApplication::get_app_name() { return "Kestrun 3"; }

void vkLnxApplication::empty_hook() {}

void vkLnxApplication::set_window_size(int, int, int w, int h) {
  wnd_x = 0;
  wnd_y = 0;
  wnd_w = w;
  wnd_h = h;
}

vkKSLnxApp::vkKSLnxApp(uint32_t flags) : vkLnxApplication(flags) { App = this; }

vkKSLnxApp::~vkKSLnxApp() {
  if (App == this) App = nullptr;
}
