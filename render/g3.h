// The 3D point pipeline and its clipper (the g3_ operations): the viewer's frame with nested
// instance frames, points rotated into view space with clip codes and screen positions, polygons
// and lines clipped against the view planes with a pool of temporary points, and the 3D drawing
// helpers that hand their polygons and lines to the rend_ drawing interface. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

// One point of the pipeline. Game modules receive pointers to it, so the field order and widths
// are fixed.
struct g3Point {
  float sx, sy;      // screen position relative to the clip window, valid with PNT_PROJECTED
  uint8_t codes;     // clip codes (CC_)
  uint8_t flags;     // point flags (PNT_)
  vector view_pos;   // position in view space, after the scaled view matrix
  vector world_pos;  // the position given to g3_RotatePoint, in the current instance frame
  float u, v;        // texture coordinates
  float lightmap_u, lightmap_v;
  float r;        // light value, or red when the point carries a colour
  float g, b, a;  // green, blue, alpha (0..1)
};
static_assert(offsetof(g3Point, codes) == 8 && offsetof(g3Point, view_pos) == 12 &&
                  offsetof(g3Point, world_pos) == 24 && offsetof(g3Point, u) == 36 &&
                  offsetof(g3Point, lightmap_u) == 44 && offsetof(g3Point, r) == 52 && sizeof(g3Point) == 68,
              "game modules rely on the g3Point layout");

// Point flags.
constexpr uint8_t PNT_PROJECTED = 0x01;  // sx, sy valid
constexpr uint8_t PNT_TEMP = 0x04;       // a temporary point of the clipper's pool
constexpr uint8_t PNT_UV = 0x08;         // u, v valid
constexpr uint8_t PNT_L = 0x10;          // light value r valid
constexpr uint8_t PNT_RGBA = 0x20;       // r, g, b, a valid
constexpr uint8_t PNT_LMUV = 0x40;       // lightmap_u, lightmap_v valid
constexpr uint8_t PNT_ROTATED = 0x80;    // set by g3_RotatePoint, which also fills world_pos

// Clip codes: the view planes a point lies outside of.
constexpr uint8_t CC_OFF_LEFT = 0x01;    // x < -z
constexpr uint8_t CC_OFF_RIGHT = 0x02;   // x > z
constexpr uint8_t CC_OFF_BOT = 0x04;     // y < -z
constexpr uint8_t CC_OFF_TOP = 0x08;     // y > z
constexpr uint8_t CC_OFF_FAR = 0x10;     // z > far clip distance
constexpr uint8_t CC_OFF_CUSTOM = 0x20;  // behind the custom plane (only while it is on)
constexpr uint8_t CC_BEHIND = 0x80;      // z < 0

// Most points in one polygon, in one clipper output list and in the temporary pool.
constexpr int G3_MAX_POINTS_IN_POLY = 100;
constexpr int G3_MAX_TEMP_POINTS = 100;
// Depth of the instance stack.
constexpr int G3_MAX_INSTANCE_DEPTH = 30;

// The OR and the AND of the clip codes of a polygon's points.
struct g3_codes {
  uint8_t cc_or, cc_and;
};

// The aspect-ratio override: 0 derives the aspect from the screen; game flow sets it from "-aspect".
extern float g3_AspectOverride;

// View set-up. g3_StartFrame reads the clip window and screen size from the render state; it
// must open every 3D view. A zoom that is not a positive finite number is taken as 1, and window
// or screen extents below 1 count as 1 where they divide, so the matrices stay finite.
void g3_StartFrame(const vector* eye, const matrix* orientation, float zoom);
// The same with the view framed as the whole of a 4:3 screen, whatever the shapes of the clip
// window and the screen and the aspect override: what a 640 x 480 screen's view shows fills the
// window, stretched as the HUD's 640 x 480 layout is, and projected points land where the drawn
// polygons do. On a 4:3 window of a 4:3 screen without an override it is g3_StartFrame.
void g3_StartFrameFourThree(const vector* eye, const matrix* orientation, float zoom);
// Does nothing (a module-table entry).
void g3_EmptyEntry1();
void g3_EmptyEntry2();
// The eye, in the current instance frame.
void g3_GetViewPosition(vector* out);
// The scaled view matrix.
void g3_GetViewMatrix(matrix* out);
// The unscaled view orientation.
void g3_GetUnscaledMatrix(matrix* out);
// The matrix scale (x and y aspect scales, z the zoom term).
void g3_GetMatrixScale(vector* out);
// Far clip distance until the next g3_StartFrame.
void g3_SetFarClipZ(float z);
// The far clip distance (FLT_MAX after g3_StartFrame until one is set).
float g3_GetFarClipZ();
// Turns the custom clip plane on or off; with on, point and normal are world positions and must
// not be null. The plane stays as set across frames.
void g3_SetCustomClipPlane(uint8_t on, const vector* point, const vector* normal);

// Points.
// Rotates pos into view space: world_pos := pos, flags := PNT_ROTATED exactly; returns the codes.
uint8_t g3_RotatePoint(g3Point* p, const vector* pos);
// Computes, stores and returns the clip codes of p's view position.
uint8_t g3_CodePoint(g3Point* p);
// Screen position of a point that is neither projected nor behind the eye; others are left alone.
void g3_ProjectPoint(g3Point* p);
// The same as a module entry; the first argument is ignored.
void g3_ProjectPointIfVisible(void* ignored, g3Point* p);
// dest's view position := src's + delta; dest's flags := 0; returns dest's codes.
uint8_t g3_AddDeltaVec(g3Point* dest, const g3Point* src, const vector* delta);
// delta rotated by the scaled view matrix (no translation); returns out.
vector* g3_RotateDeltaVec(vector* out, const vector* delta);
// The view-space image of a world delta of length d along x, y or z; returns out.
vector* g3_RotateDeltaX(vector* out, float d);
vector* g3_RotateDeltaY(vector* out, float d);
vector* g3_RotateDeltaZ(vector* out, float d);
// View depth of a world position: (pos - eye) . scaled forward row.
float g3_CalcPointDepth(const vector* pos);
// Unit world direction of the view ray through pixel (x, y) of the clip window.
void g3_ScreenToWorldDirection(vector* out, short x, short y);
// True when (eye - point) . normal > 0.
bool g3_CheckNormalFacing(const vector* point, const vector* normal);

// Instances. A push beyond G3_MAX_INSTANCE_DEPTH frames is refused with a log line, and the pop
// that matches it is ignored; a pop on an empty stack is ignored too.
// Pushes the view state and makes the view relative to the object frame (pos, orient).
void g3_PushInstanceMatrix(const vector* pos, const matrix* orient);
// The same with the orientation from pitch, heading and bank; identity when angles is null.
void g3_PushInstanceAngles(const vector* pos, const euler_angles* angles);
// Restores the view state pushed last.
void g3_PopInstance();

// The clipper. Temporary points come from a pool of G3_MAX_TEMP_POINTS that every g3_StartFrame
// refills; callers free a polygon's or line's temporary points before clipping the next.
// Clips the polygon against every plane in cc->cc_or; returns the clipped list (a static list of
// the clipper, or points itself when no plane is crossed), updating *count and *cc. A polygon that
// would need more than G3_MAX_POINTS_IN_POLY points or temporary points is dropped: count 0,
// cc_and 0xFF, logged.
g3Point** g3_ClipPolygon(g3Point** points, int* count, g3_codes* cc);
// Replaces the end points of a line by temporary points on the planes in codes_or. Returns false,
// with the line's temporary points given back, when nothing of the line is left to draw (its cut
// ends lie outside one plane) or the pool has no temporary point left.
bool g3_ClipLine(g3Point** p0, g3Point** p1, uint8_t codes_or);
// The temporary point where the edge inside -> outside crosses the plane; null when the pool is
// empty.
g3Point* g3_ClipEdge(uint8_t plane, g3Point* inside, g3Point* outside);
// Returns a temporary point to the pool and clears its PNT_TEMP flag.
void FreeTempPoint(g3Point* p);
// FreeTempPoint for every point of the list that carries PNT_TEMP.
void g3_FreeTempPoints(g3Point** points, int count);

// The shader transforms and the drawing helpers; the renderer must be running.
// two_d non-zero: screen-pixel transforms (sent only when another mode is set); zero: the clip
// window's viewport and the 3D projection and view matrices (always sent).
void g3_SetTransformMode(uint8_t two_d);
// A line in a flat colour between two rotated points, clipped first; nothing when both lie
// outside one plane.
void g3_DrawLine(int32_t color, g3Point* p0, g3Point* p1);
// The same with each point's light or colour.
void g3_DrawShadedLine(g3Point* p0, g3Point* p1);
// rend_DrawPolygon3D of the points (map type MAP_TYPE_ of render/rend_draw.h); returns 1.
int g3_DrawPoly(int count, g3Point** points, int bitmap, int map_type);
// Draws the polygon (MAP_TYPE_BITMAP) only when it faces the viewer: by (eye - point) . normal > 0 when
// normal is given, else by the winding of the first three points' view positions.
void g3_DrawPolyIfFacing(int count, g3Point** points, int bitmap, const vector* normal, const vector* point);
// A square outline of four 2D lines in the flat colour about a point's screen position, radius
// in world units; nothing for a point behind the eye. The first argument is ignored.
void g3_DrawBox(void* ignored, g3Point* p, float radius);
// A textured rectangle facing the viewer, centred on pos; color -1 is full light, else a
// 0x00RRGGBB colour for the points.
void g3_DrawBitmap(const vector* pos, float half_width, float half_height, int bitmap, int32_t color);
// The same turned by a about its centre; a color other than -1 sets flat lighting in that colour
// (left set afterwards).
void g3_DrawRotatedBitmap(const vector* pos, angle a, float half_width, float half_height, int bitmap, int32_t color);
// A textured rectangle lying in the plane through pos with the given normal, turned by a.
void g3_DrawPlanarRotatedBitmap(const vector* pos, const vector* normal, angle a, float half_width, float half_height,
                                int bitmap);
