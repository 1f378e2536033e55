// Device layer: starts and stops the keyboard, mouse and joysticks together, ties them to the
// application object, pumps SDL's events, and offers the log's debug line and the executable's
// own path.
#include "platform/ddio.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/ddio_local.h"
#include "platform/error.h"
#include "platform/joystick.h"
#include "platform/log.h"
#include "platform/winmain.h"
#include "platform/timer.h"

vkApplication* ddio_AppObj = nullptr;

namespace {

bool g_ddio_up = false;
bool g_internal_up = false;
bool g_first_start = true;

void close_at_exit() { ddio_Close(); }

}  // namespace

bool ddio_InternalInit(const ddio_init_info* init) {
  LOG_DEBUG("DDIO: ddio_InternalInit() called.");
  ddio_AppObj = init ? init->obj : nullptr;
  g_internal_up = true;
  return true;
}

void ddio_InternalClose() {
  LOG_DEBUG("DDIO: ddio_InternalClose() called.");
  if (g_internal_up) {
    ddio_AppObj = nullptr;
    g_internal_up = false;
  }
  LOG_DEBUG("DDIO: ddio_InternalClose() returning.");
}

bool ddio_Init(const ddio_init_info* init) {
  if (g_first_start) atexit(close_at_exit);
  LOG_DEBUG("DDIO system initializing...");
  bool result = ddio_InternalInit(init);
  if (result) {
    // Key and button times count from the first start; a restart keeps that point.
    if (g_first_start) timer_Init();
    if (!ddio_KeyboardInit(ddio_AppObj)) Error("Failed to initialize keyboard system.");
    ddio_MouseInit();
  }
  g_first_start = false;
  g_ddio_up = true;
  joy_Init();
  return result;
}

void ddio_Close() {
  if (!g_ddio_up) return;
  joy_Close();
  ddio_KeyboardClose();
  ddio_InternalClose();
  LOG_DEBUG("DDIO system closed.");
  g_ddio_up = false;
}

void ddio_DebugMessage(const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  LOG_DEBUG("%s", buf);
}

bool ddio_GetBinaryPath(char* buffer, int size) {
  if (!buffer || size <= 0) {
    LOG_ERROR("GetModuleFileName failed!");
    return false;
  }
  ssize_t n = readlink("/proc/self/exe", buffer, static_cast<size_t>(size));
  // A path that fills the buffer may have been cut: a cut path names another file.
  if (n <= 0 || n >= size) {
    LOG_ERROR("GetModuleFileName failed!");
    buffer[0] = 0;
    return false;
  }
  buffer[n] = 0;
  return true;
}

void ddio_PumpEvents() {
  SDL_PumpEvents();
  if (ks_StopRequested()) ks_Quit();
}

float ddio_TakeHeldTime(bool down, float& down_time, float& up_time) {
  if (down) {
    float now = timer_GetSeconds();
    float held = now - down_time;
    down_time = now;
    return held;
  }
  float held = up_time - down_time;
  up_time = down_time = 0.0f;
  return held;
}
