// Application object over SDL and the C library.
#include "platform/application.h"

#include <cstring>

#include "platform/console.h"
#include "platform/timer.h"

vkApplication* App = nullptr;

vkLnxApplication::vkLnxApplication(uint32_t flags) { construct(flags); }

vkLnxApplication::vkLnxApplication(const tLnxAppInfo* info) {
  if (info) {
    m_X = info->wnd_x;
    m_Y = info->wnd_y;
    m_W = info->wnd_w;
    m_H = info->wnd_h;
  }
  construct(info ? info->flags : 0);
}

void vkLnxApplication::construct(uint32_t flags) {
  active = true;
  m_flags = flags;
  console_OpenForFlags(flags);
}

vkLnxApplication::~vkLnxApplication() { console_CloseOnce(); }

void vkLnxApplication::init() {}

void vkLnxApplication::get_info(void* info) {
  if (!info) return;
  tLnxAppInfo out{m_flags, m_X, m_Y, m_W, m_H};
  memcpy(info, &out, sizeof out);
}

bool vkLnxApplication::defer() {
  bool ran = false;
  if (m_defer_func) {
    m_defer_func(true);
    ran = true;
  }
  if (Console_open) Console_drivers[Console_driver_index].defer();
  return ran;
}

void vkLnxApplication::delay(float secs) { timer_SleepMs(static_cast<int>(secs * 1000.0f)); }

const char* vkLnxApplication::get_app_name() { return "Kestrun 3"; }

void vkLnxApplication::empty_hook() {}

void vkLnxApplication::set_window_size(int, int, int w, int h) {
  m_X = 0;
  m_Y = 0;
  m_W = w;
  m_H = h;
}

vkKSLnxApp::vkKSLnxApp(uint32_t flags) : vkLnxApplication(flags) { App = this; }

vkKSLnxApp::~vkKSLnxApp() {
  if (App == this) App = nullptr;
}
