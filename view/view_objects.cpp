// The view's services to the object code: the stand-in until the view is built.
#include "view/view_objects.h"

#include <cstdarg>
#include <cstdio>

bool Hud_chat_typing = false;

namespace {

view_object_calls g_test_calls{};

}  // namespace

void ViewObjectsInstallTestCalls(const view_object_calls* calls) {
  g_test_calls = calls ? *calls : view_object_calls{};
}

bool IsSphereInView(const vector* centre, float radius, float* depth) {
  if (depth) *depth = 0;
  if (g_test_calls.sphere_in_view) return g_test_calls.sphere_in_view(centre, radius);
  return false;
}

void AddHUDMessage(const char* format, ...) {
  if (!g_test_calls.hud_message || !format) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_test_calls.hud_message(text);
}

void AddPersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* format, ...) {
  (void)color, (void)x, (void)y, (void)time, (void)flags, (void)sound;
  if (!g_test_calls.hud_message || !format) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_test_calls.hud_message(text);
}
