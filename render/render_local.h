// Internals shared by the renderer's files and no one else.
#pragma once

#include <cstddef>
#include <cstring>

#include "render/renderer.h"

// The 3D pipeline's transform mode: 1 two-dimensional, 0 three-dimensional, -1 not set (the next
// request uploads its matrices). opengl_Init sets it to -1.
extern int g3_TransformMode;
// True while the program holds what the last 3D request sent (viewport, projection and view
// matrix) and nothing has changed them since: the next 3D request then sends nothing. Whatever
// changes the view matrix, the projection, the pipeline's matrices or the viewport clears it.
extern bool g3_TransformsCurrent;

// A viewport rectangle as glViewport takes it.
struct g3_viewport_rect {
  int x, y, width, height;
  bool operator==(const g3_viewport_rect&) const = default;
};
// The viewport the last 3D request sent.
extern g3_viewport_rect g3_SentViewport;
// The render-state fields that viewport was computed from: the clip window (clip_x1, clip_x2,
// clip_y1, clip_y2 as they lie in render_state) and the screen height. Unchanged fields mean an
// unchanged viewport, which every polygon can confirm with a few comparisons.
struct g3_clip_fields {
  int32_t clip[4];
  int32_t screen_height;
};
extern g3_clip_fields g3_SentClip;
static_assert(offsetof(render_state, clip_x2) == offsetof(render_state, clip_x1) + 4 &&
                  offsetof(render_state, clip_y1) == offsetof(render_state, clip_x1) + 8 &&
                  offsetof(render_state, clip_y2) == offsetof(render_state, clip_x1) + 12,
              "the clip window's four fields lie side by side, as g3_clip_fields holds them");
inline g3_clip_fields g3_ClipFields() {
  const render_state& s = OpenGL_state;
  return {{s.clip_x1, s.clip_x2, s.clip_y1, s.clip_y2}, s.screen_height};
}
// The viewport a 3D request sends for the render state's clip window.
inline g3_viewport_rect g3_ClipViewport() {
  const render_state& s = OpenGL_state;
  return {s.clip_x1, s.screen_height - s.clip_y2, s.clip_x2 - s.clip_x1 + 1, s.clip_y2 - s.clip_y1 + 1};
}
// True when a 3D request would send nothing: the mode is 3D (G3_TRANSFORM_3D), nothing changed the
// transforms and the clip window's viewport is the one sent. Every polygon asks, so the usual
// answer, the very fields the sent viewport came from, is checked first without a branch per
// field; other fields can still give the same viewport.
inline bool g3_3DTransformsSent() {
  const render_state& s = OpenGL_state;
  const bool ready = (g3_TransformMode == 0) & g3_TransformsCurrent;
  if (ready & (std::memcmp(&s.clip_x1, g3_SentClip.clip, sizeof g3_SentClip.clip) == 0) &
      (s.screen_height == g3_SentClip.screen_height)) [[likely]]
    return true;
  return ready && g3_ClipViewport() == g3_SentViewport;
}

// True when the context's extension list holds exactly name.
bool opengl_HasExtension(const char* name);
