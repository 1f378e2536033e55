// Drawing steps that several files of the UI toolkit share.
#pragma once

// Draws a bitmap's texture rectangle (s0,t0)-(s1,t1) on the screen rectangle left..right,
// top..bottom, in the renderer's current state.
void ui_DrawTexturedQuad(int bitmap, float left, float top, float right, float bottom, float s0, float t0, float s1,
                         float t1);
