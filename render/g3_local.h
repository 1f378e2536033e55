// Internals of the 3D pipeline shared by the render folder: the view state with its 4x4 matrices,
// the instance stack, the frame set-up from an explicit window, and the temporary-point pool.
#pragma once

#include "render/g3.h"

// A 4x4 matrix in the row-vector convention (a point is the row (x, y, z, 1) times the matrix,
// translation in the fourth row). Its row-major storage is exactly what OpenGL takes as a
// column-major matrix, so it is uploaded as it stands.
struct g3_matrix4 {
  float m[4][4];
};

// Transform modes of the shader pipeline (the back end keeps the current one in g3_TransformMode).
constexpr int G3_TRANSFORM_NOT_SET = -1;  // forces the next request to be carried out
constexpr int G3_TRANSFORM_3D = 0;
constexpr int G3_TRANSFORM_2D = 1;

// The viewer's frame: what g3_StartFrame sets and the instance operations change.
struct g3_view_state {
  vector eye;       // in the current instance frame
  matrix unscaled;  // the orientation given to g3_StartFrame, in the instance frame
  matrix view;      // rows of unscaled times the matrix scale
  vector scale;     // the matrix scale
  float zoom;
  int window_width, window_height;  // x2 - x1 and y2 - y1 of the clip window
  float half_width, half_height;
  float far_z;
  bool custom_on;
  vector custom_point;   // view space, scaled
  vector custom_normal;  // view space, unscaled, unit
  g3_matrix4 view4;      // 4x4 view matrix from eye and unscaled orientation, with the z bias
  g3_matrix4 projection;
  g3_matrix4 viewport;
  g3_matrix4 transform;  // view4 x projection x viewport
  float z_bias;          // rend_SetZBias
};
extern g3_view_state g3_View;

// The clip codes of a view-space position against the four sides, the eye plane and the far
// plane (the custom plane is g3_CodePoint's own). Each test gives its bit on its own, so the six
// tests need not wait on one another.
inline uint8_t g3_FrustumCodes(const vector& v, float far_z) {
  const int right = v.x > v.z, top = v.y > v.z, left = v.x < -v.z, bottom = v.y < -v.z;
  const int behind = v.z < 0;
  const int beyond = v.z > far_z;
  return static_cast<uint8_t>((right * CC_OFF_RIGHT | top * CC_OFF_TOP) | (left * CC_OFF_LEFT | bottom * CC_OFF_BOT) |
                              (behind * CC_BEHIND | beyond * CC_OFF_FAR));
}

// g3_RotatePoint with the view read once: a loop over many points takes Current() before it and
// rotates each point with Rotate, which leaves the point exactly as g3_RotatePoint does. Held in
// locals, the view is not read again after every store into a point (the compiler must assume a
// store of a float may change g3_View's floats).
struct g3_point_rotation {
  matrix view;
  vector eye;
  float far_z;
  bool custom_on;

  static g3_point_rotation Current() { return {g3_View.view, g3_View.eye, g3_View.far_z, g3_View.custom_on}; }

  uint8_t Rotate(g3Point* p, const vector& pos) const {
    const vector d = pos - eye;
    const vector v = {d * view.rvec, d * view.uvec, d * view.fvec};
    p->world_pos = pos;
    p->view_pos = v;
    p->flags = PNT_ROTATED;
    if (custom_on) [[unlikely]]
      return g3_CodePoint(p);
    const uint8_t cc = g3_FrustumCodes(v, far_z);
    p->codes = cc;
    return cc;
  }
};

// One entry of the instance stack.
struct g3_instance_frame {
  matrix view;
  matrix unscaled;
  vector eye;
  g3_matrix4 view4;
};

// The clip window and screen size a frame is set up for.
struct g3_frame_window {
  int x1, x2, y1, y2;
  int screen_width, screen_height;
};

// g3_StartFrame with the window given rather than read from the render state; with four_three,
// g3_StartFrameFourThree's framing.
void g3_StartFrameInWindow(const vector* eye, const matrix* orientation, float zoom, const g3_frame_window& window,
                           bool four_three = false);
// Builds g3_View.view4 from an eye and an unscaled orientation, adding the z bias.
void g3_BuildViewMatrix(const vector* eye, const matrix* orientation);
// g3_View.transform := a x b (either may be g3_View.transform itself).
void g3_MultiplyTransform(const g3_matrix4* a, const g3_matrix4* b);
// The viewport and projection matrices of a window (steps of g3_StartFrame).
void g3_SetViewportMatrix(const g3_frame_window& window);
void g3_SetProjectionMatrix(const g3_frame_window& window, float zoom, bool four_three = false);
// Recomputes the combined transform from view4, projection and viewport.
void g3_UpdateTransform();
// Depth of the instance stack, and the number of refused pushes still waiting for their pops.
int g3_InstanceDepth();
int g3_InstanceOverflow();
// Empties the instance stack (test set-up).
void g3_ResetInstanceStack();

// Refills the pool's pointer table with the pool points in order and marks none in use.
void g3_InitTempPoints();
// Takes a temporary point (flags := PNT_TEMP exactly); null with a log line when all are in use.
g3Point* g3_GetTempPoint();
// Number of temporary points in use.
int g3_TempPointsInUse();
