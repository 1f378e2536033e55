// The rend_ drawing interface: two-dimensional screen quads (bitmaps, chunked bitmaps, font
// cells), polygons of g3Points in screen space or in 3D, lines and pixels, full-screen pictures,
// and the pieces of renderer state that belong to drawing (preferred state, alpha factor and
// value, wrap type, z bias, filtering, lightmap overlay). The back end's start-up, state setters
// and frame flip are in render/renderer.h. Main thread only; the renderer must be running.
#pragma once

#include <cstdint>

#include "render/renderer.h"

struct g3Point;
struct chunked_bitmap;

// Map types of a polygon's texture handle: 1 is a lightmap, any other value a bitmap.
constexpr int MAP_TYPE_BITMAP = 0;
constexpr int MAP_TYPE_LIGHTMAP = 1;

// Texture wrap types (render_state.wrap_type).
constexpr int WT_WRAP = 0;    // repeat both axes
constexpr int WT_CLAMP = 1;   // clamp u and v
constexpr int WT_WRAP_V = 2;  // clamp u, repeat v

// Most points one polygon may have; longer polygons are refused with a log line.
constexpr int REND_MAX_POLYGON_POINTS = 100;

// ---- State ----

// Stores the alpha value (its low 8 bits) and recomputes the alpha multiplier.
void rend_SetAlphaValue(int value);
// The global opacity multiplied into every polygon vertex's alpha, clamped to 0..1 (NaN gives 0).
void rend_SetAlphaFactor(float factor);
float rend_GetAlphaFactor();
// Stores the wrap type (WT_); it applies when a texture is bound and to lightmaps on first use.
void rend_SetWrapType(int type);
// A view-depth offset for the 3D view matrix; a change rebuilds the view matrix and the combined
// transform and makes the next 3D drawing upload its matrices.
void rend_SetZBias(float bias);
// Stores the filtering flag the texture binding consults.
void rend_SetFiltering(uint8_t on);
// The lightmap drawn as the second texture of 3D polygons while the overlay type is non-zero.
void rend_SetOverlayMap(int32_t lightmap);
void rend_SetOverlayType(uint8_t type);
// Width x2 - x1 and height y2 - y1 of the clip window; returns the height.
int rend_GetClipWindowExtent(int* width, int* height);
// x1, y1 and the inclusive size (x2 - x1 + 1, y2 - y1 + 1) of the clip window; returns the height.
int rend_GetClipWindowRect(int* x, int* y, int* width, int* height);
// (screen width x 3) / (screen height x 4): 1.0 on a 4:3 screen.
float rend_GetAspectRatio();
// Takes the game's preferred state. While the renderer runs, a new size or bit depth sets the mode
// up again and returns that result; a new gamma alone is only stored. Returns 1 otherwise.
int rend_SetPreferredState(const renderer_preferred_state* pref);
// Copies the whole render-state record.
void rend_GetRenderState(render_state* out);
// The last finished frame's polygons, vertices and texture uploads (three i32); zeros when the
// renderer is not running.
void rend_GetStatistics(int32_t* out);

// ---- Two-dimensional scale ----

// Where two-dimensional drawing lands on the frame buffer: the point (x, y) of 2D drawing, its
// clip window's corner added, is drawn at (x * factor + x_offset, y * factor + y_offset). The UI
// lays its windows out on a screen of its own size and draws them through this onto a larger
// frame, as the menus' frame is scaled onto the window. The 3D view is not touched.
struct rend_2d_scale {
  float factor = 1.0f;
  float x_offset = 0.0f, y_offset = 0.0f;
  bool operator==(const rend_2d_scale&) const = default;
};
// Takes the scale for the 2D drawing that follows; the default record is none. Quads waiting in a
// run are drawn first, at the scale they were given under.
void rend_Set2DScale(const rend_2d_scale& scale);
rend_2d_scale rend_Get2DScale();
// The frame-buffer pixel edge where the 2D coordinate v lands under the scale, rounded to the
// nearest, along x and along y.
int rend_Scale2DX(const rend_2d_scale& scale, float x);
int rend_Scale2DY(const rend_2d_scale& scale, float y);

// ---- Polygons and bitmaps ----

// A quad of four points whose sx, sy are relative to the clip window, textured with the bitmap
// (colour by the lighting type; a flat polygon passes bitmap 0 under flat lighting).
void rend_DrawPolygon2D(int bitmap, g3Point** points);
// A flat rectangle x1..x2, y1..y2 (clip-window pixels) of the colour at the constant alpha; leaves
// the alpha type opaque.
void rend_DrawFlatRect(int x1, int y1, int x2, int y2, uint32_t color, int alpha);
// A convex polygon of up to REND_MAX_POLYGON_POINTS points drawn as a fan from their world_pos
// through the current view (map type MAP_TYPE_); with the overlay type set and the
// overlay map a lightmap in use, that lightmap is the second texture.
void rend_DrawPolygon3D(int bitmap, g3Point** points, int count, int map_type);
// A batch of 3D polygons under one render state, sent as one draw: rend_BeginPolygonBatch sets the
// bitmap up as rend_DrawPolygon3D does and takes room for `vertices` vertices in all; each
// rend_AddPolygon3D converts its points at once (they may change afterwards) and
// rend_EndPolygonBatch draws what was added. The pixels and counts are those of one
// rend_DrawPolygon3D per added polygon; no state may change and nothing else may draw between
// begin and end. Polygons beyond the room taken, or of a lightmapped state, are still drawn.
void rend_BeginPolygonBatch(int bitmap, int vertices, int map_type);
void rend_AddPolygon3D(g3Point** points, int count);
void rend_EndPolygonBatch();
// The bitmap unscaled with its top-left corner at (x, y) of the clip window.
void rend_DrawBitmap(int bitmap, int x, int y);
// The bitmap over (x1, y1)-(x2, y2) with texture coordinates (s0, t0) to (s1, t1); color -1 is
// white, else a 0x00RRGGBB tint; alphas, when not null, gives the four corners' alpha.
void rend_DrawScaledBitmap(int x1, int y1, int x2, int y2, int bitmap, float s0, float t0, float s1, float t1,
                           int32_t color, const float* alphas);
// One glyph cell (x1, y1)-(x2, y2) with texture coordinates (u, v) to (u + du, v + dv); the
// corners carry no colour, so glyphs are drawn under the flat lighting type.
void rend_DrawFontCharacter(int bitmap, int x1, int y1, int x2, int y2, float u, float v, float du, float dv);
// Every piece at its place from (x, y) at the constant alpha (0 to 255; 255 opaque), depth test
// off while drawing and on (less-or-equal) afterwards. A chunked bitmap without pieces draws
// nothing.
void rend_DrawChunkedBitmap(const chunked_bitmap* chunk, int x, int y, int alpha);
// The chunked bitmap scaled to width x height at (x, y) with the alpha value, cut at the clip
// window's right and bottom edges. Nothing is drawn when a scaled piece comes out 0 pixels or
// less, or when there are no pieces.
void rend_DrawScaledChunkedBitmap(const chunked_bitmap* chunk, int x, int y, int width, int height, int alpha);

// ---- Lines and pixels ----

// A flat-coloured line in clip-window coordinates, drawn opaque and untextured whatever the alpha,
// lighting and texture types (which are left as they were).
void rend_DrawLine(int x1, int y1, int x2, int y2);
// A line between two projected points with per-point light or colour; state is left as it is.
void rend_DrawShadedLine(const g3Point* p0, const g3Point* p1);
// One pixel at frame-buffer position (x, y) (the clip window is not added).
void rend_SetPixel(uint32_t color, int x, int y);

// ---- Full-screen pictures ----

// Copies a bitmap into the pieces of the renderer's full-screen chunked bitmap. A bitmap whose
// pieces do not match the chunked bitmap's is refused (logged).
void rend_UpdateChunkedFrame(int bitmap);
// Where a picture of width x height lies when one factor scales it as large as the screen of
// screen_w x screen_h holds, centred: it touches two opposite edges of the screen and leaves bars
// beside the other two where the aspects differ. Every movie frame and full-screen picture drawn
// over the screen goes there. A size of 0 or less gives an empty rectangle at (0, 0).
struct rend_fit_rect {
  float x, y, w, h;
};
rend_fit_rect rend_FitToScreen(int width, int height, int screen_w, int screen_h);
// Draws a bitmap through the full-screen chunked bitmap (built, or rebuilt, when the frame-chunk
// state is 1, else updated) scaled into the rectangle x, y, w, h of the screen.
void rend_DrawFrameBitmap(int bitmap, float x, float y, float w, float h);
// rend_DrawFrameBitmap fitted to the screen (rend_FitToScreen); the bars are left as they were.
void rend_DrawFullScreenBitmap(int bitmap);
