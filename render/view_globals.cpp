// Game-view state that the renderer reads; see view_globals.h.
#include "render/view_globals.h"

// Defines the starting values of the view state shared with the renderer, and the lookup that
// turns the selected index into a size.
tVideoResolution Screen_resolutions[N_SCREEN_RESOLUTIONS] = {
    {512, 384}, {640, 480}, {800, 600}, {960, 720}, {1024, 768}, {1280, 960}, {1600, 1200}, {640, 480},
};
tVideoResolution Chosen_custom_resolution = {0, 0};
int Game_video_resolution = 1;
renderer_preferred_state Game_preferred_state;
bool State_limited = false;
const object_model_fields* Current_object_lightmaps = nullptr;

const tVideoResolution& GetSelectedScreenResolution() {
  // Checked at each call because the index is a plain writable global; 8, say, falls back to 640 x
  // 480.
  if (Game_video_resolution < 0 || Game_video_resolution >= N_SCREEN_RESOLUTIONS) return Screen_resolutions[1];
  return Screen_resolutions[Game_video_resolution];
}
