// What the object code asks of the game view: whether a sphere can be seen in the current view
// and the HUD messages. Until the view is built no sphere is in view and messages go nowhere; a
// test may install an observer (View_object_observer).
#pragma once

#include "platform/vecmat.h"

// Whether a sphere can be in the current view; its view depth goes to depth when given.
bool IsSphereInView(const vector* centre, float radius, float* depth = nullptr);
// Shows a message on the HUD (printf-style).
void AddHUDMessage(const char* format, ...);

// What a test installs (null members are not called; a null sphere test means "not in view").
struct view_object_observer {
  bool (*sphere_in_view)(const vector* centre, float radius);
  void (*hud_message)(const char* text);
};
extern view_object_observer View_object_observer;
