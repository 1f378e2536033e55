// Internals shared by the procedural-texture files (state, fire and water): the passes of each
// effect, exposed to the folder so that its tests can drive them one at a time.
#pragma once

#include <cstdint>

#include "files/procedural.h"

// Texture t's procedural state, or null for a bad or free slot or a texture without one.
texture_procedural* proc_StateOf(int t);
// Frees the state's buffers and makes two zeroed ones of bytes each, of buffer kind `kind`. False
// when memory runs out (the state then has no buffers, kind PROC_BUFFERS_NONE).
bool proc_SetupBuffers(texture_procedural& p, uint8_t kind, int bytes);
// Pixels to 16.16 fixed point: times 65536, truncated toward zero.
inline int32_t proc_ToFixed(float pixels) { return static_cast<int32_t>(pixels * 65536.0f); }

// ---- Fire (128 x 128 bytes of heat, row by row) ----

// Lowers every hot cell by ((255 - heat) >> 3) + 1, stopping at 0.
void DecayHeat(uint8_t* field, uint8_t heat);
// out = (left + self + right + below) >> 2 of in, wrapping at the edges (row 127 reads row 0).
void SmoothHeat(const uint8_t* in, uint8_t* out);
// Plots 254 along the line from (x1, y1) toward (x2, y2), the end point excluded; wraps at 128.
void PlotHeatLine(uint8_t* field, int x1, int y1, int x2, int y2);
// A jagged bolt of 8-pixel segments from (x1, y1) toward (x2, y2), bent by the element's speed.
void PlotBolt(uint8_t* field, int x1, int y1, int x2, int y2, const procedural_element& e);

// ---- Water (128 x 128 signed 16-bit heights, row by row) ----

// Frees any buffers and makes two zeroed height buffers (buffer_kind 2). False when memory runs
// out (the state then has no buffers).
bool SetupWaterBuffers(texture_procedural& p);
// One ripple step from the front heights into the back buffer with damping shift (& 31).
void StepWaterHeights(const int16_t* front, int16_t* back, int shift);
// Draws image displaced by the slopes of the heights, unshaded / shaded with the light shift (& 31).
void RenderWaterFlat(const int16_t* heights, const uint16_t* image, uint16_t* out);
void RenderWaterLit(const int16_t* heights, const uint16_t* image, uint16_t* out, int shift);
// Element kinds 1 to 4 acting on the heights.
void AddWaterDisc(const procedural_element& e, int16_t* heights);
void AddWaterDome(const procedural_element& e, int16_t* heights);
void AddWaterDrops(const procedural_element& e, int16_t* heights, bool large);
// The damping shift of a state at time now (seconds): damp_low, or the sweep between damp_low and
// damp_high over damp_period.
int WaterDampingShift(const texture_procedural& p, float now);
// Fills Water_light_low and Water_light_high.
void BuildWaterLightTables();
