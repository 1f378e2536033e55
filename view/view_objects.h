// What the object code asks of the game view: whether a sphere can be seen in the current view
// and the HUD messages (plain and persistent). Until the view is built no sphere is in view and
// messages go nowhere; tests record and answer them through ViewObjectsInstallTestCalls.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// Whether a sphere can be in the current view; its view depth goes to depth when given.
bool IsSphereInView(const vector* centre, float radius, float* depth = nullptr);
// Shows a message on the HUD (printf-style).
void AddHUDMessage(const char* format, ...);
// Shows a message that stays for time seconds: colour (0x00RRGGBB-style word), position, flags
// and a sound played with it (printf-style).
void AddPersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* format, ...);
// Set while the player types a HUD chat message (keyboard functions are not read then).
extern bool Hud_chat_typing;

// The calls above as a record, for tests (the HUD message formatted, at most 255 characters).
struct view_object_calls {
  bool (*sphere_in_view)(const vector* centre, float radius);
  void (*hud_message)(const char* text);
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its answer is
// the answer (the depth stays 0). A null record puts the stand-ins back. The program never installs
// one.
void ViewObjectsInstallTestCalls(const view_object_calls* calls);
