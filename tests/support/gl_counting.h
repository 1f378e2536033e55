// A headless renderer over counting OpenGL stubs, for fuzz targets that draw: no context and no
// window, every entry point aimed at a stub that counts its calls (the few whose answers the
// renderer needs answer as a working driver would), the vertex ring mapped into memory, and every
// draw checked to read only vertices of the range mapped last, all of them finite. Free of any test
// framework.
#pragma once

namespace ks_test {

// What the stubs saw since the last StartCountingRenderer.
struct counting_gl_stats {
  long calls = 0;         // entry-point calls of every kind
  long draws = 0;         // glDrawArrays calls
  long vertices = 0;      // vertices those draws read
  long outside_ring = 0;  // draws reading past the range mapped last
  long non_finite = 0;    // drawn vertices holding a NaN or an infinity
};

// Aims the entry points at the stubs and sets the renderer up over them at 640 x 480 (shader
// pipeline, texture cache, state, a 3D frame at the origin looking along +z), the first time;
// afterwards zeroes the counts and starts a fresh 3D frame. The entry points stay aimed at the
// stubs for the rest of the process.
void StartCountingRenderer();
// The counts since the last StartCountingRenderer.
const counting_gl_stats& CountingGlStats();
// Depth of the 3D instance stack (0 when every push of a draw was popped).
int CountingInstanceDepth();

}  // namespace ks_test
