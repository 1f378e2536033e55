// Polygons captured over the recording GL fake: while a GlFake lives, InstallPolygonCapture points
// its buffer-mapping, draw, depth-mask and enable entries at captures that keep every polygon sent
// with the render state it was drawn under (alpha type and value, z bias, texture type, lighting,
// depth writes, polygon offset, overlay) and each corner's vertex and view-space position.
#pragma once

#include <vector>

#include "platform/vecmat.h"
#include "render/rend_draw_local.h"

namespace ks_test {

// One polygon as it reached OpenGL, with the state it was drawn under.
struct drawn_polygon {
  int8_t alpha_type;
  int alpha_value;
  float z_bias;
  int texture_type;
  int lighting;
  int color_model;
  uint32_t flat_color;
  bool depth_writes;
  bool polygon_offset;
  uint8_t overlay_type;
  int32_t overlay_map;
  std::vector<rend_vertex> vertices;
  std::vector<vector> view;  // corner positions in view space (the view matrix of the draw)
  vector frame_pos;          // the shared instance frame's position at the draw

  // Mean of the view-space corners.
  vector centre() const {
    vector c = {0, 0, 0};
    for (const vector& v : view) c += v;
    return view.empty() ? c : c / static_cast<float>(view.size());
  }
};

// What was captured since the last install, and the depth-write and polygon-offset switches as
// the drawing last left them.
extern std::vector<drawn_polygon> Captured_polygons;
extern bool Captured_depth_writes;
extern bool Captured_polygon_offset;

// Installs the captures on the current GlFake and clears what was captured (depth writes on,
// polygon offset off). When on_polygon is not null it is handed each polygon as it is captured
// (for a test that places the drawing among other output as it happens).
void InstallPolygonCapture(void (*on_polygon)(const drawn_polygon&) = nullptr);

}  // namespace ks_test
