// A headless renderer over counting OpenGL stubs, for fuzz targets that draw: no context and no
// window, every entry point aimed at a stub that counts its calls (the few whose answers the
// renderer needs answer as a working driver would), the vertex ring mapped into memory, and every
// draw checked to read only vertices of the range mapped last, all of them finite. Free of any test
// framework.
#pragma once

#include <cstdint>
#include <vector>

namespace ks_test {

// What the stubs saw since the last StartCountingRenderer.
struct counting_gl_stats {
  long calls = 0;         // entry-point calls of every kind
  long draws = 0;         // glDrawArrays calls
  long vertices = 0;      // vertices those draws read
  long outside_ring = 0;  // draws reading past the range mapped last
  long non_finite = 0;    // drawn vertices holding a NaN or an infinity
};

// One draw as the stubs saw it: the render state it was drawn under and its first vertex.
struct counted_draw {
  int8_t alpha_type;
  int alpha_value;
  int texture_type;
  int lighting;
  int color_model;
  uint8_t overlay_type;  // 1 while a lightmap is the second texture
  int32_t overlay_map;
  bool depth_writes;
  int vertices;
  float light;   // the first vertex's red (the light value under the mono colour model)
  float u, v;    // the first vertex's texture coordinates
  float view_z;  // the mean view depth of the vertices, through the current view matrix
};
// Notes every later draw in *out (null stops noting).
void RecordCountedDraws(std::vector<counted_draw>* out);

// Aims the entry points at the stubs and sets the renderer up over them at 640 x 480 (shader
// pipeline, texture cache, state, a 3D frame at the origin looking along +z), the first time after
// start-up or StopCountingRenderer; afterwards zeroes the counts and starts a fresh 3D frame. A
// renderer running on the real entry points is closed first. The entry points stay aimed at the
// stubs until StopCountingRenderer.
void StartCountingRenderer();
// Frees what the set-up over the stubs built and puts every entry point back as it was before
// StartCountingRenderer aimed it, so a later real set-up draws on the driver again (the entry
// points are resolved once per process). Does nothing while the stubs are not aimed.
void StopCountingRenderer();
// The counts since the last StartCountingRenderer.
const counting_gl_stats& CountingGlStats();
// Depth of the 3D instance stack (0 when every push of a draw was popped).
int CountingInstanceDepth();

}  // namespace ks_test
