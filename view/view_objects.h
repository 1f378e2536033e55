// What the object code asks of the game view: whether a sphere can be seen in the current view
// and the HUD messages (plain and persistent). Until the HUD is built messages go nowhere; tests
// record them through ViewObjectsInstallTestCalls.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// Whether a sphere can be in the current 3D view (g3_StartFrame's): a centre without clip codes
// is; one beyond the near or far plane by more than the radius is not; else the sphere must not
// lie wholly outside a view-cone plane (of Render_FOV) its centre is outside of. The centre's view
// depth goes to depth when given. The viewer frame is copied once per Frame_count.
bool IsSphereInView(const vector* centre, float radius, float* depth = nullptr);
// Makes the next IsSphereInView copy the viewer frame again (small views, before and after each).
void InvalidateSphereViewFrame();
// Shows a message on the HUD (printf-style).
void AddHUDMessage(const char* format, ...);
// Shows a message that stays for time seconds: colour (0x00RRGGBB-style word), position, flags
// and a sound played with it (printf-style).
void AddPersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* format, ...);
// Set while the player types a HUD chat message (keyboard functions are not read then).
extern bool Hud_chat_typing;

// The calls above as a record, for tests (the HUD message formatted, at most 255 characters).
struct view_object_calls {
  // Sees every IsSphereInView query; its answer is not used (the view answers).
  bool (*sphere_in_view)(const vector* centre, float radius);
  void (*hud_message)(const char* text);
};
// Tests only: each call also goes to the record's member (copied) when it is not null. A null
// record removes them. The program never installs one.
void ViewObjectsInstallTestCalls(const view_object_calls* calls);
