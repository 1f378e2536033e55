// Internals of the drawing interface shared by the render folder: the vertex formats, the streamed
// vertex ring, the fan and two-texture fan submissions, and the vertex conversions from g3Points.
#pragma once

#include <cstdint>

#include "render/g3.h"

// One vertex as the shader pipeline reads it: position, colour (0..1), and two texture sets of
// four floats of which the shader uses the first two. In screen space x and y are frame-buffer
// pixels (origin top left) and z is minus the depth.
struct rend_vertex {
  float x, y, z;
  float r, g, b, a;
  float u0, v0, s0, t0;
  float u1, v1, s1, t1;
};
static_assert(sizeof(rend_vertex) == 60);

// The first eleven floats of a rend_vertex: what the polygon paths build. Streamed with the second
// texture set zeroed.
struct fan_vertex {
  float x, y, z;
  float r, g, b, a;
  float u, v, s, t;
};
static_assert(sizeof(fan_vertex) == 44);

// Vertices the ring holds; a batch that would reach the end orphans the buffer and starts at 0.
constexpr int REND_RING_VERTICES = 65536;
// Vertices one fan takes in the ring, whatever its count.
constexpr int REND_FAN_VERTICES = 100;

// The global alpha factor (0..1) of rend_SetAlphaFactor.
extern float Renderer_alpha_factor;
// The overlay settings of rend_SetOverlayMap and rend_SetOverlayType.
extern int32_t Overlay_map;
extern uint8_t Overlay_type;
// The staging buffer of the lightmap path: filled by rend_DrawPolygon3D, drawn by
// opengl_DrawTwoTextureFan.
extern rend_vertex Lightmap_vertices[REND_FAN_VERTICES];

// Appends count vertices to the ring and returns the index of the first, for glDrawArrays.
int opengl_StreamVertices(const rend_vertex* vertices, int count);
// Takes slot (>= count) vertices of the ring, maps all of them and copies the first count; returns
// the index of the first.
int opengl_StreamSlot(const rend_vertex* vertices, int count, int slot);
// One triangle fan of at most REND_FAN_VERTICES vertices (always takes 100 places of
// the ring, of which only count are written); unit 1 off, and
// unit 0 off for the fan while the textured byte is 0. Counts one polygon and count vertices.
void opengl_DrawFan(const fan_vertex* vertices, int count);
// opengl_DrawFan of the first count vertices of its staging area, as they stand.
void opengl_DrawStagedFan(int count);
// A fan written straight into the ring: opengl_BeginFan and opengl_EndFan, inline in
// render/rend_fan_local.h.
// The first count vertices of Lightmap_vertices as a fan with texture unit 1 switched on (and left
// on). Counts one polygon and count vertices.
void opengl_DrawTwoTextureFan(int count);
// Points as fan vertices at their world positions, drawn with opengl_DrawFan after the overlay is
// switched off.
void opengl_DrawPolygonPoints(g3Point** points, int count);

// A run of 2D quads (font cells and rend_DrawPolygon2D) drawn together: between rend_BeginQuadRun
// and rend_EndQuadRun each quad writes its vertices after the run's waiting quads in one mapped
// stretch of the ring (sized for about quads quads), and the waiting quads are drawn as one fan
// each in one glMultiDrawArrays, in their order, when a quad needs OpenGL state sent first (2D
// mode, overlay, texture, units), when a render-state setter is about to send a change
// (rend_SetAlphaType, rend_SetTextureType, rend_SetLighting, rend_SetZBufferState), at
// rend_FlushQuadRun and at the end. So the picture and the frame's polygon and vertex counts are
// those of the same quads drawn one by one. Inside a run the caller draws nothing else and sends
// no other OpenGL call without rend_FlushQuadRun first. A second begin ends the open run.
void rend_BeginQuadRun(int quads);
// Draws the open run's waiting quads now; the run stays open. Nothing when none wait.
void rend_FlushQuadRun();
// Draws the waiting quads and closes the run; nothing when none is open.
void rend_EndQuadRun();

// The alpha every converted vertex gets before its own: alpha factor x alpha multiplier.
float opengl_BaseAlpha();
// The screen-space conversion of a projected point (lines): position from sx, sy and the view
// depth, colour by the lighting type, all texture coordinates zero.
void opengl_ScreenVertex(rend_vertex* out, const g3Point* p);

// Four projected screen corners (x1, y1), (x2, y1), (x2, y2), (x1, y2) in pts, listed in list, with
// texture coordinates (s0, t0) to (s1, t1), white, alpha 1: a rectangle for rend_DrawPolygon2D.
void rend_ScreenQuad(g3Point* pts, g3Point** list, float x1, float y1, float x2, float y2, float s0, float t0, float s1,
                     float t1);
