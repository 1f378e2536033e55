// The OpenGL back end's drawing state put back to a known start for tests and fuzz targets that
// draw over stubbed or recorded entry points (no window, no context). Free of the test framework.
#pragma once

namespace ks_test {

// Builds the shader pipeline, the texture cache and the translate tables on the installed entry
// points, and sets a width x height screen whose clip window is the whole screen: opaque, z-buffer
// on, no shadowed state, no overlay, no transform mode, no z bias. Callers change what their case
// needs afterwards.
void ResetDrawingState(int width, int height);
// Frees what ResetDrawingState built (shader pipeline, texture cache, translate tables) and leaves
// the render state zeroed with no z bias.
void ReleaseDrawingState();
// Empties the 3D instance stack, as a fresh frame expects.
void ResetInstanceStack();
// The view-depth offset the last rend_SetZBias left.
float CurrentZBias();

}  // namespace ks_test
