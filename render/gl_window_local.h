// The OpenGL window, context and off-screen frame buffer, private to the render folder: the back end's
// state record, bringing the back end up and down, and the letterbox that scales the frame into the window.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "render/gl_defs_local.h"
#include "render/renderer.h"

class vkApplication;

// The off-screen frame buffer every frame is drawn into, at the preferred size.
struct gl_frame_buffer {
  GLuint fbo;
  GLuint color_rb;  // GL_RGBA8
  GLuint depth_rb;  // GL_DEPTH_COMPONENT16
  uint32_t width;
  uint32_t height;
};

// A part of the frame buffer, counted from its top left.
struct frame_area {
  int x, y, width, height;
};

// Counts of one frame, in the order rend_GetStatistics hands them out.
struct render_statistics {
  int32_t polygons;
  int32_t vertices;
  int32_t texture_uploads;
};

// The back end's own state, in one record so that a test puts it back with one assignment (only
// while the back end is closed: the record does not free what it names).
struct opengl_backend_state {
  SDL_Window* window = nullptr;              // null when absent
  SDL_GLContext context = nullptr;           // null when absent
  bool library_loaded = false;               // set by the first successful set-up, never cleared
  void* library_handle = nullptr;            // what LoadOpenGLDLL returned; null when none
  gl_frame_buffer frame_buffer = {};         // zero while there is no context
  renderer_preferred_state preferred_state;  // bilinear allowed, gamma 1.5, all else 0 at start
  vkApplication* app = nullptr;         // the application handed to opengl_Init; kept when a later call passes none
  render_statistics statistics = {};    // the last finished frame's counts
  render_statistics frame_counts = {};  // the running counts of the frame being drawn
  int renderer_type = 0;                // stored by rend_SetRendererType
  uint32_t contexts_created = 0;        // OpenGL contexts this record has seen created
  frame_area present_area = {};         // what the flips show; empty: the whole frame buffer
  gl_frame_buffer present_copy = {};    // the present area copied out for scaling (no depth)
};
extern opengl_backend_state opengl_Backend;

// The fallback library tried when the requested one does not load.
constexpr const char* OPENGL_FALLBACK_LIBRARY = "libGL.so.1";

// Starts the back end: stores the preferred state (when given) and the application (when given),
// sets up window, context and frame buffer at the preferred size, resets the render state, builds
// the translation tables and sets the defaults. 1 on success; 0 after closing everything.
int opengl_Init(vkApplication* app, const renderer_preferred_state* pref);
// Creates or adapts window, context and frame buffer for a frame buffer of *width x *height, and
// builds the shader pipeline; a context kept from an earlier set-up keeps its pipeline, put back
// to its starting state. 1 on success. On failure 0, with the failure written out (log or standard error) and made the
// error text of rend_GetErrorMessage, and frame buffer, context and window destroyed.
int opengl_Setup(vkApplication* app, int* width, int* height);
// Tears the back end down; the window survives when keep_window is true. Safe to call on a back
// end that is partly or wholly gone.
void opengl_Close(bool keep_window);
// A mode change: the textures, translation tables and texture cache go as in opengl_Close, but
// window, context and shader programs stay; then opengl_Init with the stored preferred state
// adapts the window, makes the frame buffer at the new size and starts the render state over.
int opengl_Reinit();

// Where the frame lands in a window of w x h pixels: the frame buffer scaled by its aspect ratio
// to fill one side, centred.
struct letterbox_rect {
  int left, bottom, width, height;
};
letterbox_rect opengl_LetterboxRect(int window_w, int window_h, uint32_t fb_width, uint32_t fb_height);
// The part of the frame buffer a flip shows, in the frame buffer's rows counted from the bottom:
// the present area cut to the frame buffer, or the whole when that leaves nothing.
letterbox_rect opengl_PresentSource(const frame_area& area, uint32_t fb_width, uint32_t fb_height);
