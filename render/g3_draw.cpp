// The 3D pipeline's side of the shader pipeline and its drawing helpers: choosing the screen-space
// or 3D transforms, lines between points (clipped first), boxes, facing tests, and camera-facing
// and planar bitmaps, all handed to the rend_ drawing interface.
#include <cstring>

#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_texture_local.h"
#include "render/render_local.h"
#include "render/rend_draw.h"

namespace {

shader_mat4 to_shader(const g3_matrix4& m) {
  // Row-major storage of a row-vector matrix is OpenGL's column-major storage of the same map.
  shader_mat4 out;
  // The copy below is a raw memcpy, so a size mismatch between the two matrix types has to stop
  // the build rather than overrun or part-fill out.
  static_assert(sizeof(out.m) == sizeof(m.m));
  memcpy(out.m, m.m, sizeof(out.m));
  return out;
}

// Adding a half before the cast, which truncates, rounds screen coordinates to the nearest pixel:
// 10.4 gives 10 and 10.5 gives 11.
inline int pixel(float coordinate) { return static_cast<int>(coordinate + 0.5f); }

// Clips a line when needed, projects its ends and draws it with draw(a, b); frees the temporary
// ends afterwards.
template <typename Draw>
void clipped_line(g3Point* p0, g3Point* p1, Draw draw) {
  // A code shared by both ends puts the whole line outside one plane, so it is dropped before any
  // temporary point is taken.
  if (p0->codes & p1->codes) return;
  g3Point *a = p0, *b = p1;
  if (const uint8_t codes_or = a->codes | b->codes) {
    // The clipper may swap a and b or replace them with pool points; working on local copies
    // leaves the caller's pointers alone. When it returns false it has already given back its
    // temporary points, so nothing is left to free here.
    if (!g3_ClipLine(&a, &b, codes_or)) return;
  }
  g3_ProjectPoint(a);
  g3_ProjectPoint(b);
  draw(a, b);
  // Freeing has to wait until draw has read the points. An end left in use would still be counted
  // when g3_ClipPolygon next runs, and that expects an empty pool.
  if (a->flags & PNT_TEMP) FreeTempPoint(a);
  if (b->flags & PNT_TEMP) FreeTempPoint(b);
}

}  // namespace

void g3_StartFrame(const vector* eye, const matrix* orientation, float zoom) {
  const render_state& s = OpenGL_state;
  g3_StartFrameInWindow(eye, orientation, zoom,
                        {s.clip_x1, s.clip_x2, s.clip_y1, s.clip_y2, s.screen_width, s.screen_height});
}

void g3_StartFrameFourThree(const vector* eye, const matrix* orientation, float zoom) {
  const render_state& s = OpenGL_state;
  // The final true fixes the vertical scale at 4/3 (before zoom) in both the projection and the
  // point pipeline, whatever the window's shape.
  g3_StartFrameInWindow(eye, orientation, zoom,
                        {s.clip_x1, s.clip_x2, s.clip_y1, s.clip_y2, s.screen_width, s.screen_height}, true);
}

void g3_SetTransformMode(uint8_t two_d) {
  if (two_d) {
    if (g3_TransformMode == G3_TRANSFORM_2D) return;
    opengl_Set2DMode();
    g3_TransformMode = G3_TRANSFORM_2D;
    return;
  }
  static_assert(G3_TRANSFORM_3D == 0, "g3_3DTransformsSent tests mode 0");
  const g3_viewport_rect viewport = g3_ClipViewport();
  // A request that would send again what the program already holds sends nothing: every polygon
  // asks for the 3D transforms, and they change only with the frame, an instance or the z bias.
  if (g3_3DTransformsSent()) {
    g3_SentClip = g3_ClipFields();  // other fields, same viewport: the next check is the short one
    return;
  }
  glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
  const shader_mat4 projection = to_shader(g3_View.projection);
  const shader_mat4 view = to_shader(g3_View.view4);
  const shader_mat4 identity = opengl_Mat4Diagonal(1.0f);
  opengl_Pipeline->SetTransforms(nullptr, nullptr, &projection);
  opengl_Pipeline->SetTransforms(&view, &identity, nullptr);
  g3_TransformMode = G3_TRANSFORM_3D;
  // Recorded only once everything is sent. The matrix builders and g3_PopInstance in g3_points.cpp
  // clear this flag, which makes the next 3D request send again.
  g3_TransformsCurrent = true;
  g3_SentViewport = viewport;
  g3_SentClip = g3_ClipFields();
}

void g3_DrawLine(int32_t color, g3Point* p0, g3Point* p1) {
  clipped_line(p0, p1, [color](g3Point* a, g3Point* b) {
    // Set inside the callback, so a line that is clipped away leaves the flat colour untouched.
    rend_SetFlatColor(static_cast<uint32_t>(color));
    rend_DrawLine(pixel(a->sx), pixel(a->sy), pixel(b->sx), pixel(b->sy));
  });
}

// Passes the points themselves rather than pixels, so a clipped end brings the colour g3_ClipEdge
// interpolated for it.
void g3_DrawShadedLine(g3Point* p0, g3Point* p1) {
  clipped_line(p0, p1, [](g3Point* a, g3Point* b) { rend_DrawShadedLine(a, b); });
}

int g3_DrawPoly(int count, g3Point** points, int bitmap, int map_type) {
  rend_DrawPolygon3D(bitmap, points, count, map_type);
  return 1;
}

// With a normal, the test uses point and normal in the current instance frame, the frame
// g3_View.eye is kept in. Without one, point is not read and the facing comes from the winding of
// the first three points, which must already be rotated. An edge-on polygon gives 0 and is not
// drawn either way.
void g3_DrawPolyIfFacing(int count, g3Point** points, int bitmap, const vector* normal, const vector* point) {
  bool facing;
  if (normal) {
    facing = (g3_View.eye - *point) * *normal > 0;
  } else {
    if (count < 3) return;
    const vector& p0 = points[0]->view_pos;
    const vector& p1 = points[1]->view_pos;
    const vector& p2 = points[2]->view_pos;
    // The eye is the origin of view space, so p1 is also the line of sight to the polygon. Points
    // (0,0,5), (0,1,5), (1,1,5), clockwise on screen, give the normal (0,0,-1) and a product of
    // -5: facing.
    facing = ((p1 - p0) ^ (p2 - p1)) * p1 < 0;
  }
  if (facing) rend_DrawPolygon3D(bitmap, points, count, MAP_TYPE_BITMAP);
}

void g3_DrawBox(void*, g3Point* p, float radius) {
  if (p->codes & CC_BEHIND) return;
  g3_ProjectPoint(p);
  const float z = p->view_pos.z;
  // The same scale and perspective divide as a rotated and projected point gets, applied to a
  // length: radius 2, scale.x 1, half_width 320 and z 10 give 64 pixels to each side.
  const float rx = radius * g3_View.scale.x * g3_View.half_width / z;
  const float ry = radius * g3_View.scale.y * g3_View.half_height / z;
  const float l = p->sx - rx, r = p->sx + rx, t = p->sy - ry, b = p->sy + ry;
  rend_DrawLine(pixel(l), pixel(t), pixel(r), pixel(t));
  rend_DrawLine(pixel(r), pixel(t), pixel(r), pixel(b));
  rend_DrawLine(pixel(r), pixel(b), pixel(l), pixel(b));
  rend_DrawLine(pixel(l), pixel(b), pixel(l), pixel(t));
}

void g3_DrawBitmap(const vector* pos, float half_width, float half_height, int bitmap, int32_t color) {
  static constexpr float kSx[4] = {-1, 1, 1, -1}, kSy[4] = {-1, -1, 1, 1};
  // The unscaled axes keep the half sizes in world units; g3_RotatePoint applies the matrix scale
  // afterwards, and the scaled view would apply it twice.
  const matrix& m = g3_View.unscaled;
  g3Point pts[4] = {};
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    const vector world = *pos + m.rvec * (kSx[i] * half_width) - m.uvec * (kSy[i] * half_height);
    // This assigns flags outright, so the PNT_ bits for texture and colour must be added after it.
    g3_RotatePoint(&pts[i], &world);
    pts[i].u = (kSx[i] + 1) / 2;
    pts[i].v = (kSy[i] + 1) / 2;
    pts[i].a = 1;
    // A color of -1 means untinted, with full lightness in r alone. Otherwise it is unpacked as
    // 0xRRGGBB: 0xFF8000 gives 1, about 0.5 and 0. The top byte is ignored and alpha stays 1.
    if (color == -1) {
      pts[i].flags |= PNT_UV | PNT_L;
      pts[i].r = 1;
    } else {
      pts[i].flags |= PNT_UV | PNT_RGBA;
      pts[i].r = ((color >> 16) & 0xff) / 255.0f;
      pts[i].g = ((color >> 8) & 0xff) / 255.0f;
      pts[i].b = (color & 0xff) / 255.0f;
    }
    list[i] = &pts[i];
  }
  if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
  rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
}

void g3_DrawRotatedBitmap(const vector* pos, angle a, float half_width, float half_height, int bitmap, int32_t color) {
  static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  matrix rot;
  vm_MatrixFromAngles(&rot, 0, 0, a);
  const vector offsets[4] = {{-half_width, half_height, 0},
                             {half_width, half_height, 0},
                             {half_width, -half_height, 0},
                             {-half_width, -half_height, 0}};
  const matrix& m = g3_View.unscaled;
  g3Point pts[4] = {};
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    // The dot products turn each corner offset by the angle within the camera's own plane, so the
    // bitmap spins but still faces the viewer.
    const vector world = *pos + m.rvec * (offsets[i] * rot.rvec) + m.uvec * (offsets[i] * rot.uvec);
    g3_RotatePoint(&pts[i], &world);
    pts[i].u = kU[i];
    pts[i].v = kV[i];
    pts[i].r = pts[i].g = pts[i].b = pts[i].a = 1;
    pts[i].flags |= PNT_UV | PNT_RGBA;
    list[i] = &pts[i];
  }
  if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
  // The tint goes through flat lighting, not the vertex colours, which stay 1. Both settings
  // remain in force after the call; with -1 the caller's lighting is used as it stands.
  if (color != -1) {
    rend_SetLighting(LS_FLAT);
    rend_SetFlatColor(static_cast<uint32_t>(color));
  }
  rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
}

void g3_DrawPlanarRotatedBitmap(const vector* pos, const vector* normal, angle a, float half_width, float half_height,
                                int bitmap) {
  static constexpr float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  matrix plane, rot;
  // The normal becomes the forward axis, so rvec and uvec span the bitmap's plane and it lies on
  // that surface instead of turning to the camera.
  vm_MatrixFromForward(&plane, normal);
  vm_MatrixFromAngles(&rot, 0, 0, a);
  const vector corners[4] = {
      rot.rvec * -half_width + rot.uvec * half_height, rot.rvec * half_width + rot.uvec * half_height,
      rot.rvec * half_width - rot.uvec * half_height, rot.rvec * -half_width - rot.uvec * half_height};
  g3Point pts[4] = {};
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    const vector& k = corners[i];
    const vector world = *pos + plane.rvec * k.x + plane.uvec * k.y + plane.fvec * k.z;
    g3_RotatePoint(&pts[i], &world);
    pts[i].r = 1;
    pts[i].a = 1;
    pts[i].flags |= PNT_UV | PNT_L;
    pts[i].u = kU[i];
    pts[i].v = kV[i];
    list[i] = &pts[i];
  }
  if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
  rend_DrawPolygon3D(bitmap, list, 4, MAP_TYPE_BITMAP);
}
