// The small views as the frame renderer draws them. Until they are built no small view is open:
// drawing them does nothing and none shows the player's guided missile; tests record the drawing
// through SmallViewsInstallTestCalls.
#pragma once

// Draws every active small view after the main view.
void RenderSmallViews();
// Set while a small view shows the local player's guided missile.
extern bool Guided_missile_small_view;

// The call above as a record, for tests.
struct small_view_calls {
  void (*render)();
};
// Tests only: the call goes to the record's member (copied) when it is not null. A null record puts
// the stand-in back. The program never installs one.
void SmallViewsInstallTestCalls(const small_view_calls* calls);
