// Internals shared by the renderer's files and no one else.
#pragma once

// The 3D pipeline's transform mode: 1 two-dimensional, 0 three-dimensional, -1 not set (the next
// request uploads its matrices). opengl_Init sets it to -1.
extern int g3_TransformMode;
// True while the program holds what the last 3D request sent (viewport, projection and view
// matrix) and nothing has changed them since: the next 3D request then sends nothing. Whatever
// changes the view matrix, the projection, the pipeline's matrices or the viewport clears it.
extern bool g3_TransformsCurrent;

// True when the context's extension list holds exactly name.
bool opengl_HasExtension(const char* name);
