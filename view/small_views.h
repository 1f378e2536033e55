// The small views: up to three windows that show the world seen from another object (a rear view,
// a guided missile, a marker, the guidebot), drawn after the main view along the bottom of the game
// window, or inside the cockpit's monitors while the cockpit is open.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

struct object;

// Small-view windows and slots: left 0, centre 1, right 2.
constexpr int SVW_LEFT = 0;
constexpr int SVW_CENTER = 1;
constexpr int SVW_RIGHT = 2;
constexpr int NUM_SMALL_VIEWS = 3;

// Small-view flags.
constexpr uint32_t SVF_POPUP = 0x1;     // temporary: saves the view it replaces, red border
constexpr uint32_t SVF_BIGGER = 0x2;    // a quarter larger
constexpr uint32_t SVF_REARVIEW = 0x4;  // looks backward
constexpr uint32_t SVF_TIMED = 0x8;     // closes when its time runs out
constexpr uint32_t SVF_CROSSHAIRS = 0x10;
constexpr uint32_t SVF_STATIC = 0x20;  // the object is gone: noise for the time left

constexpr int SMALL_VIEW_LABEL_LEN = 20;
// Seconds of static a view shows once its object is gone.
constexpr float SMALL_VIEW_STATIC_TIME = 0.25f;

// One slot (and its saved copy).
struct small_view {
  int32_t objhandle = -1;  // -1: free
  uint32_t flags = 0;
  float timer = 0;  // time left of a timed or static view
  float zoom = 0;
  int32_t gun_num = -1;  // gun point to look from, -1 the object's own position
  char label[SMALL_VIEW_LABEL_LEN] = {};
};
extern small_view Small_views[NUM_SMALL_VIEWS];
extern small_view Small_views_saved[NUM_SMALL_VIEWS];
// Slots 0 and 2 in use: the cockpit's weapon gauges then leave their monitor to the view.
extern bool Small_view_left_in_use, Small_view_right_in_use;
// Set while a small view shows the local player's guided missile, and that missile's handle.
extern bool Guided_missile_small_view;
extern int32_t Guided_missile_view_handle;
// The slot the missile camera uses, -1 while none is reserved for it.
extern int32_t Missile_view_slot;

// Opens a view from a live object in a window (anything outside 0..2 is slot 0) with a label (at
// most 19 characters), for time seconds (0 forever), with the zoom, a gun point (-1 none) and the
// SVF_ flags. A temporary view (SVF_POPUP) keeps the view it replaces, unless that is temporary
// itself. The slot, or -1 for a handle that names no live object.
int CreateSmallView(int window, int objhandle, int flags, float time, float zoom, int gun_point, const char* label);
// Closes a slot: its saved view comes back, or the slot is freed and the screen cleared.
void CloseSmallView(int window);
// Closes slot 0 when it holds a temporary view.
void CloseTemporaryLeftView();
// Level start: every slot and saved copy free, the in-use flags and the guided-missile flag
// cleared, the remembered handle -1.
void ResetSmallViews();
// Whether a window has an open small view.
bool SmallViewIsOpen(int window);
// The object handle a slot shows (-1 free or a bad slot).
int GetSmallViewObject(int window);
// Draws every open view after the main view (none in letterbox mode or while the cockpit moves),
// counting timed views down by the frame time.
void RenderSmallViews();
// The room where a ray from start (in start_room) to end ends, -1 when it leaves the mine.
int GetRoomAlongRay(const vector* start, int start_room, int objnum, const vector* end);
// A view's screen square in the game window layout (x2, y2 exclusive): the slot's place along the
// bottom of the window, a quarter larger with SVF_BIGGER.
void GetSmallViewRect(int slot, uint32_t flags, int* x1, int* y1, int* x2, int* y2);
