// What the simulation and the world ask of the game view: whether a sphere can be seen in the
// current view, when the terrain was last drawn, the HUD messages (plain and persistent,
// view/hud_messages.h has the rest), the HUD mode, the 3D window and field of view, the reticle's
// gun masks, scorch marks and the cockpit jolt. Tests watch the message texts through
// ViewObjectsInstallTestCalls; the messages answer for real.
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
// Tells the player something: formats (up to 399 characters) and adds it to the HUD message list
// in green, word-wrapped (a dedicated server prints it). True when a line was added.
bool AddHUDMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows a message that stays for time seconds (10000: until replaced): colour 0x00RRGGBB,
// position in screen pixels (-1 centres), flags (1 fade out, 2 type out) and a sound-table index
// played while it types (0 none); queued (up to 3) while another one shows.
void AddPersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
// Jolts the cockpit by a magnitude (at most 0.75) along a unit direction (view/cockpit.cpp).
void StartCockpitShake(float magnitude, const vector* direction);
// The small views the weapon code opens (view/small_views.h): a view from a live object in a window
// (outside 0..2: slot 0) for time seconds (0 forever) with zoom, gun point (-1 none), flags and a
// label (null none); the slot or -1. The object a slot shows (-1 none), and the slot reserved for
// the missile camera (-1 none).
int CreateSmallView(int window, int objhandle, int flags, float time, float zoom, int gun_point, const char* label);
int GetSmallViewObject(int window);
extern int32_t Missile_view_slot;
// The HUD input line's state (view/hud_input.h): 0 while the player is not typing, 1 a message to
// everyone or a named player, 2 to the own team. Keyboard functions are not read while it is set.
extern int Hud_chat_typing;
// The AI objects drawn in the frame (each at most once a frame, by slot), emptied when the frame's
// drawing starts; the next game frame and a player's shots notify each of them.
constexpr int MAX_RENDERED_AI = 1500;
extern int32_t Rendered_ai_list[MAX_RENDERED_AI];
extern int32_t Num_rendered_ai;
// Set while the line being typed is the text of a marker the player drops (F12): at most 38
// characters, dropped with Enter.
extern bool Marker_message_pending;
// Game time of the last terrain drawing (view/terrain_render.cpp); -1 before the terrain was first
// drawn. Effects are made on the terrain only where it was drawn within the last 5 seconds.
extern float Terrain_last_render_time;

// The score change the HUD shows under the score: the points last added and the seconds the
// display has left (the scoring code sets 2; the score item counts it down by the frame time).
struct score_change {
  int32_t points;
  float time_left;
};
extern score_change Score_change_display;

// The calls above as a record, for tests.
struct view_object_calls {
  // Sees every IsSphereInView query; its answer is not used (the view answers).
  bool (*sphere_in_view)(const vector* centre, float radius);
  // Sees the formatted text of every HUD message and persistent message (before it is shown).
  void (*hud_message)(const char* text);
  // Sees every cockpit jolt (before the cockpit takes it).
  void (*cockpit_shake)(float magnitude, const vector* direction);
};
// Tests only: each call also goes to the record's member (copied) when it is not null. A null
// record removes them. The program never installs one.
void ViewObjectsInstallTestCalls(const view_object_calls* calls);
// The installed record's message watcher (null when none); the HUD message code informs it.
void (*ViewObjectsMessageWatcher())(const char* text);
// The installed record's jolt watcher (null when none); the cockpit informs it.
void (*ViewObjectsShakeWatcher())(float magnitude, const vector* direction);

// ---- The 3D window and the HUD (view/screen_mode.h, view/hud.h, view/hud_messages.h) ----

// The 3D game window, always inside the screen.
extern int Game_window_x, Game_window_y, Game_window_w, Game_window_h;
// Field of view of the 3D view in degrees (72 at start) and the tangent of its half (0.726).
extern float Render_FOV;
extern float Render_zoom;

// The HUD modes GetHUDMode answers and SetHUDMode takes.
constexpr int HUD_MODE_NORMAL = 0;
constexpr int HUD_MODE_LETTERBOX = 1;
constexpr int HUD_MODE_COCKPIT = 2;
constexpr int HUD_MODE_FULL = 3;
// Switches the HUD mode (nothing on a dedicated server or outside the game screen): windows,
// masks, the cockpit fall-back (message 546) and the pilot's saved mode on 0 <-> 2.
void SetHUDMode(int mode);
// The current HUD mode.
int GetHUDMode();

// A formatted HUD message with its terminator, and the colour of plain messages.
constexpr int HUD_MESSAGE_FORMAT_SIZE = 400;
constexpr uint32_t HUD_MESSAGE_GREEN = 0x00FF00;
// Empties the persistent messages' queue, then ResetPersistentHUDMessage.
void ClearPersistentHUDMessages();

// ---- Weapons' marks on the view (view/reticle.h, view/render_mine.h) ----

// Recomputes the gun masks from the local player's ship (a player ship, ghost or observer object;
// others leave them as they were): the union of the current weapon's firing masks over the model's
// gun points, the quad mask while the primary battery fires quad, weapon 6's gun 0 moved to bit 8.
void UpdateReticleGunMasks();
// Leaves a scorch mark of a texture and size (half its side) at a point of a room face, in the ring
// of view/render_mine.h. Refused: terrain cells, glowing or procedural faces, a face already
// holding 30 marks' worth, a mark overhanging an edge of the face, sizes not above 0, an unused
// texture and a thirteenth distinct texture. Sizes of 16 or more are drawn at 255/16.
void AddScorchMark(int roomnum, int facenum, const vector* pos, int texture, float size);
