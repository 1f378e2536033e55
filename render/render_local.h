// Internals shared by the renderer's files and no one else.
#pragma once

// The 3D pipeline's transform mode: 1 two-dimensional, 0 three-dimensional, -1 not set (the next
// request uploads its matrices). opengl_Init sets it to -1.
extern int g3_TransformMode;

// True when the context's extension list holds exactly name.
bool opengl_HasExtension(const char* name);
