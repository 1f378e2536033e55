// The small views as the frame renderer and the game keys use them. Until they are built a small
// view is only marked open or closed: drawing them does nothing and none shows the player's guided
// missile; tests record the calls through SmallViewsInstallTestCalls.
#pragma once

// Draws every active small view after the main view.
void RenderSmallViews();
// Set while a small view shows the local player's guided missile.
extern bool Guided_missile_small_view;

// Small-view windows: left 0, centre 1, right 2.
constexpr int SVW_LEFT = 0;
constexpr int SVW_CENTER = 1;
constexpr int SVW_RIGHT = 2;
// Small-view flags: 4 a rear view of the object.
constexpr int SVF_REARVIEW = 4;
// Opens a small view from an object in a window with a label, for time seconds (0 forever), with
// the zoom, a gun point (-1 none) and the SVF_ flags; false for a bad window. Until the small views
// are built the window only counts as open and nothing is drawn in it.
bool CreateSmallView(int window, int objhandle, int flags, float time, float zoom, int gun_point, const char* label);
// Closes the small view of a window.
void CloseSmallView(int window);
// Level start: every small view and its saved copy free, the in-use flags and the guided-missile
// flag cleared, the remembered handle -1.
void ResetSmallViews();
// Whether a window has an open small view.
bool SmallViewIsOpen(int window);

// The calls above as a record, for tests.
struct small_view_calls {
  void (*render)();
  // "create <window> <flags> <label>", "close <window>", "reset".
  void (*change)(const char* what);
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record puts
// the stand-in back. The program never installs one.
void SmallViewsInstallTestCalls(const small_view_calls* calls);
