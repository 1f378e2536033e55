// The view's services to the object code: the stand-in until the view is built.
#include "view/view_objects.h"

#include <cstdarg>
#include <cstdio>

view_object_observer View_object_observer{};

bool IsSphereInView(const vector* centre, float radius, float* depth) {
  if (depth) *depth = 0;
  if (View_object_observer.sphere_in_view) return View_object_observer.sphere_in_view(centre, radius);
  return false;
}

void AddHUDMessage(const char* format, ...) {
  if (!View_object_observer.hud_message || !format) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  View_object_observer.hud_message(text);
}
