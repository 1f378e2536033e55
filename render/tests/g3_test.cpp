// The 3D point pipeline on the CPU, with exact coordinates: frame matrices and the matrix scale for
// several windows, zooms and aspect overrides; rotation into view space, clip codes at and just past
// each plane, projection; the delta and depth helpers; instance frames, the refused 31st push and
// the pops around it; and a degenerate frame that must stay finite.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "render/g3_local.h"

namespace {

std::string str(const vector& v) {
  char text[96];
  std::snprintf(text, sizeof text, "(%g, %g, %g)", v.x, v.y, v.z);
  return text;
}

::testing::AssertionResult Near(const vector& got, const vector& want, float tol = 1e-5f) {
  if (std::fabs(got.x - want.x) <= tol && std::fabs(got.y - want.y) <= tol && std::fabs(got.z - want.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << str(got) << " is not " << str(want);
}

bool Finite(const g3_matrix4& m) {
  for (auto& row : m.m)
    for (float f : row)
      if (!std::isfinite(f)) return false;
  return true;
}

// A 640 x 480 screen with a square 480 x 480 window: aspect 1 and matrix scale (1, 1, zoom).
constexpr g3_frame_window kSquare = {0, 480, 0, 480, 640, 480};

// Looking along world +x: right is -z, up is +y.
constexpr matrix kAlongX = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};

class G3 : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    g3_ResetInstanceStack();
    g3_AspectOverride = 0;
    g3_View.z_bias = 0;
    g3_SetCustomClipPlane(0, nullptr, nullptr);
  }
  void TearDown() override { g3_AspectOverride = 0; }

  void start(const vector& eye, const matrix& orient, float zoom, const g3_frame_window& w = kSquare) {
    g3_StartFrameInWindow(&eye, &orient, zoom, w);
  }
  static matrix identity() {
    matrix m;
    vm_SetIdentity(&m);
    return m;
  }
};

TEST_F(G3, FrameMatricesAndMatrixScale) {
  struct Case {
    const char* what;
    g3_frame_window w;
    float zoom, override_aspect;
    vector scale;
  };
  const Case cases[] = {
      {"square window, zoom 1", kSquare, 1, 0, {1, 1, 1}},
      {"zoom 0.5 keeps x and y, z is the zoom", kSquare, 0.5f, 0, {1, 1, 0.5f}},
      {"zoom 2 halves x and y, z is 1", kSquare, 2, 0, {0.5f, 0.5f, 1}},
      {"4:3 window on a 4:3 screen", {0, 640, 0, 480, 640, 480}, 1, 0, {1, 1 / 0.75f, 1}},
      {"aspect override 2 on a square window", kSquare, 1, 2, {1, 1.5f, 1}},
      // The picture shows at its own shape: a 4:3 window is 4:3 on any screen.
      {"16:9 screen, 4:3 window", {0, 640, 0, 480, 1280, 720}, 1, 0, {1, 1 / 0.75f, 1}},
      {"16:9 screen, whole window", {0, 1280, 0, 720, 1280, 720}, 1, 0, {1, 1280.0f / 720, 1}},
      {"override 16:9 on a 4:3 screen", {0, 640, 0, 480, 640, 480}, 1, 16.0f / 9, {1, 16.0f / 9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g3_AspectOverride = c.override_aspect;
    start({0, 0, 0}, identity(), c.zoom, c.w);
    vector s;
    g3_GetMatrixScale(&s);
    EXPECT_TRUE(Near(s, c.scale));
    // The polygons are drawn with the vertical scale the points are projected with.
    EXPECT_NEAR(g3_View.projection.m[1][1] * std::fmin(c.zoom, 1.0f), s.y, 1e-5f);
    matrix view;
    g3_GetViewMatrix(&view);
    EXPECT_TRUE(Near(view.rvec, {c.scale.x, 0, 0}));
    EXPECT_TRUE(Near(view.uvec, {0, c.scale.y, 0}));
    EXPECT_TRUE(Near(view.fvec, {0, 0, c.scale.z}));
    EXPECT_EQ(g3_View.far_z, FLT_MAX);
  }

  // Viewport and projection of an offset window, entry by entry.
  g3_AspectOverride = 0;
  start({0, 0, 0}, identity(), 0.5f, {10, 649, 20, 499, 640, 480});
  const g3_matrix4& vp = g3_View.viewport;
  EXPECT_FLOAT_EQ(vp.m[0][0], 320);
  EXPECT_FLOAT_EQ(vp.m[1][1], -240);
  EXPECT_FLOAT_EQ(vp.m[2][2], 1);
  EXPECT_FLOAT_EQ(vp.m[3][0], 330);
  EXPECT_FLOAT_EQ(vp.m[3][1], 260);
  EXPECT_FLOAT_EQ(vp.m[3][3], 1);
  const g3_matrix4& pr = g3_View.projection;
  EXPECT_FLOAT_EQ(pr.m[0][0], 2);
  EXPECT_FLOAT_EQ(pr.m[1][1], (639.0f / 479.0f) * 2);
  EXPECT_FLOAT_EQ(pr.m[2][3], 1);
  EXPECT_FLOAT_EQ(pr.m[3][2], -1);
  EXPECT_FLOAT_EQ(pr.m[3][3], 0);
  EXPECT_EQ(g3_View.window_width, 639);
  EXPECT_EQ(g3_View.window_height, 479);
  EXPECT_FLOAT_EQ(g3_View.half_width, 319.5f);
  EXPECT_FLOAT_EQ(g3_View.half_height, 239.5f);
}

// The view matrix carries the eye and the z bias; the combined transform (view x projection x
// viewport) takes a point on the view axis to the middle of the window.
TEST_F(G3, ViewMatrixAndCombinedTransform) {
  g3_View.z_bias = 2;
  start({1, 2, 3}, kAlongX, 1, {100, 580, 0, 480, 640, 480});
  const g3_matrix4& v = g3_View.view4;
  EXPECT_FLOAT_EQ(v.m[0][0], 0);       // rvec.x
  EXPECT_FLOAT_EQ(v.m[0][2], 1);       // fvec.x
  EXPECT_FLOAT_EQ(v.m[2][0], -1);      // rvec.z
  EXPECT_FLOAT_EQ(v.m[3][0], 3);       // -eye . rvec
  EXPECT_FLOAT_EQ(v.m[3][1], -2);      // -eye . uvec
  EXPECT_FLOAT_EQ(v.m[3][2], -1 + 2);  // -eye . fvec + z bias
  EXPECT_FLOAT_EQ(v.m[3][3], 1);

  const float p[4] = {11, 2, 3, 1};  // 10 ahead of the eye
  float out[4] = {};
  for (int j = 0; j < 4; j++)
    for (int k = 0; k < 4; k++) out[j] += p[k] * g3_View.transform.m[k][j];
  EXPECT_FLOAT_EQ(out[0] / out[3], 100 + 240.5f);
  EXPECT_FLOAT_EQ(out[1] / out[3], 240.5f);
  g3_View.z_bias = 0;
}

// A view framed as a 4:3 screen: on every window and screen shape, with or without an aspect
// override, a point lands where a plain view of a 640 x 480 screen puts it, in the same share of
// the window, and the projection the polygons are drawn with agrees with the projected points.
TEST_F(G3, FourThreeFramingFillsEveryWindowAndAgreesWithThePolygons) {
  // A point's place as a share of the window's half extents: from the point pipeline, and from the
  // view and projection matrices the polygons go through.
  struct Place {
    float x, y;
  };
  const auto projected = [](const vector& pos) {
    g3Point p{};
    g3_RotatePoint(&p, &pos);
    return Place{p.view_pos.x / p.view_pos.z, p.view_pos.y / p.view_pos.z};
  };
  const auto drawn = [](const vector& pos) {
    const float in[4] = {pos.x, pos.y, pos.z, 1};
    float eye[4] = {}, clip[4] = {};
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) eye[j] += in[k] * g3_View.view4.m[k][j];
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) clip[j] += eye[k] * g3_View.projection.m[k][j];
    return Place{clip[0] / clip[3], clip[1] / clip[3]};
  };
  const vector points[] = {{0, -3, 10}, {4, 2.5f, 10}, {-5, -4, 12}};
  const vector eye = {0, 0, 0};
  const matrix orient = identity();
  Place want[3];
  start(eye, orient, 0.56f, {0, 640, 0, 480, 640, 480});
  for (int i = 0; i < 3; i++) want[i] = projected(points[i]);

  struct Case {
    const char* what;
    g3_frame_window w;
    float override_aspect;
  };
  const Case cases[] = {
      {"640 x 480", {0, 640, 0, 480, 640, 480}, 0},
      {"1920 x 1080", {0, 1920, 0, 1080, 1920, 1080}, 0},
      {"1280 x 720 with the override at 16:9", {0, 1280, 0, 720, 1280, 720}, 16.0f / 9},
      {"640 x 480 with an override", {0, 640, 0, 480, 640, 480}, 1.6f},
      {"a smaller offset window of a 16:10 screen", {100, 1580, 50, 850, 1680, 1050}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g3_AspectOverride = c.override_aspect;
    g3_StartFrameInWindow(&eye, &orient, 0.56f, c.w, true);
    for (int i = 0; i < 3; i++) {
      const Place p = projected(points[i]), d = drawn(points[i]);
      EXPECT_NEAR(p.x, want[i].x, 1e-5f) << i;
      EXPECT_NEAR(p.y, want[i].y, 1e-5f) << i;
      EXPECT_NEAR(d.x, p.x, 1e-5f) << i;
      EXPECT_NEAR(d.y, p.y, 1e-5f) << i;
    }
  }
  // On a 4:3 window of a 4:3 screen it is the plain view, bit for bit.
  g3_AspectOverride = 0;
  start(eye, orient, 0.56f, {0, 1024, 0, 768, 1024, 768});
  const g3_view_state plain = g3_View;
  g3_StartFrameInWindow(&eye, &orient, 0.56f, {0, 1024, 0, 768, 1024, 768}, true);
  EXPECT_EQ(std::memcmp(&plain.projection, &g3_View.projection, sizeof plain.projection), 0);
  EXPECT_EQ(std::memcmp(&plain.scale, &g3_View.scale, sizeof plain.scale), 0);
}

TEST_F(G3, RotateCodeAndProject) {
  start({10, 20, 30}, identity(), 1);
  struct Case {
    const char* what;
    vector pos;
    vector view;
    uint8_t codes;
  };
  const Case cases[] = {
      {"straight ahead", {10, 20, 40}, {0, 0, 10}, 0},
      {"on the right plane (x = z)", {20, 20, 40}, {10, 0, 10}, 0},
      {"just right of it", {20.001f, 20, 40}, {10.001f, 0, 10}, CC_OFF_RIGHT},
      {"on the left plane", {0, 20, 40}, {-10, 0, 10}, 0},
      {"just left of it", {-0.001f, 20, 40}, {-10.001f, 0, 10}, CC_OFF_LEFT},
      {"above", {10, 31, 40}, {0, 11, 10}, CC_OFF_TOP},
      {"below and right", {21, 9, 40}, {11, -11, 10}, CC_OFF_BOT | CC_OFF_RIGHT},
      {"behind also fails the side planes",
       {10, 20, 20},
       {0, 0, -10},
       CC_BEHIND | CC_OFF_LEFT | CC_OFF_RIGHT | CC_OFF_BOT | CC_OFF_TOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g3Point p{};
    p.flags = PNT_PROJECTED | PNT_UV;
    EXPECT_EQ(g3_RotatePoint(&p, &c.pos), c.codes);
    EXPECT_EQ(p.codes, c.codes);
    EXPECT_EQ(p.flags, PNT_ROTATED);  // earlier flags, projected too, are dropped
    EXPECT_TRUE(Near(p.view_pos, c.view, 1e-3f));
    EXPECT_TRUE(Near(p.world_pos, c.pos, 0));
  }

  // Projection: half width + half width x x / z, half height - half height x y / z.
  g3Point p{};
  const vector pos = {15, 25, 40};  // view (5, 5, 10)
  g3_RotatePoint(&p, &pos);
  g3_ProjectPoint(&p);
  EXPECT_EQ(p.flags, PNT_ROTATED | PNT_PROJECTED);
  EXPECT_FLOAT_EQ(p.sx, 360);
  EXPECT_FLOAT_EQ(p.sy, 120);
  // Projected once: a changed view position is not projected again.
  p.view_pos.x = 0;
  g3_ProjectPointIfVisible(nullptr, &p);
  EXPECT_FLOAT_EQ(p.sx, 360);

  // A point behind the eye keeps sx, sy and its flags.
  g3Point b{};
  const vector behind = {10, 20, 25};
  g3_RotatePoint(&b, &behind);
  b.sx = -7;
  b.sy = -8;
  g3_ProjectPoint(&b);
  EXPECT_EQ(b.flags, PNT_ROTATED);
  EXPECT_EQ(b.sx, -7);
  EXPECT_EQ(b.sy, -8);
}

// A turned and zoomed view: the scaled rows do the work, so a 45-degree test stays x against z.
TEST_F(G3, TurnedAndZoomedView) {
  start({5, 0, 0}, kAlongX, 0.5f);  // scale (1, 1, 0.5)
  g3Point p{};
  const vector ahead = {15, 0, 0};
  EXPECT_EQ(g3_RotatePoint(&p, &ahead), 0);
  EXPECT_TRUE(Near(p.view_pos, {0, 0, 5}));
  const vector right = {15, 0, -4};  // 4 to the right, 10 ahead: zoom 0.5 halves z to 5, still inside
  EXPECT_EQ(g3_RotatePoint(&p, &right), 0);
  EXPECT_TRUE(Near(p.view_pos, {4, 0, 5}));
  const vector far_right = {15, 0, -6};
  EXPECT_EQ(g3_RotatePoint(&p, &far_right), CC_OFF_RIGHT);

  vector out;
  const vector delta = {1, 2, 3};
  EXPECT_EQ(g3_RotateDeltaVec(&out, &delta), &out);
  EXPECT_TRUE(Near(out, {-3, 2, 0.5f}));
  EXPECT_TRUE(Near(*g3_RotateDeltaX(&out, 2), {0, 0, 1}));
  EXPECT_TRUE(Near(*g3_RotateDeltaY(&out, 2), {0, 2, 0}));
  EXPECT_TRUE(Near(*g3_RotateDeltaZ(&out, 2), {-2, 0, 0}));
  EXPECT_FLOAT_EQ(g3_CalcPointDepth(&ahead), 5);

  g3Point q{};
  q.flags = PNT_UV;
  const vector d = {0, 20, 0};
  EXPECT_EQ(g3_AddDeltaVec(&q, &p, &d), CC_OFF_TOP | CC_OFF_RIGHT);
  EXPECT_EQ(q.flags, 0);
  EXPECT_TRUE(Near(q.view_pos, {6, 20, 5}));

  const vector n_toward = {-1, 0, 0}, n_away = {1, 0, 0}, side = {0, 1, 0};
  EXPECT_TRUE(g3_CheckNormalFacing(&ahead, &n_toward));
  EXPECT_FALSE(g3_CheckNormalFacing(&ahead, &n_away));
  EXPECT_FALSE(g3_CheckNormalFacing(&ahead, &side));  // edge-on is not facing

  // The middle pixel looks along the view; the right edge at zoom 0.5 along (0.5, 0, 1) in view
  // terms (x scaled by scale z / scale x).
  g3_ScreenToWorldDirection(&out, 240, 240);
  EXPECT_TRUE(Near(out, {1, 0, 0}));
  g3_ScreenToWorldDirection(&out, 480, 240);
  const float k = 1 / std::sqrt(1.25f);
  EXPECT_TRUE(Near(out, vector{0, 0, -0.5f} * k + vector{1, 0, 0} * k));
}

TEST_F(G3, FarAndCustomPlanes) {
  start({0, 0, 0}, identity(), 1);
  g3Point p{};
  const vector at10 = {0, 0, 10};
  g3_SetFarClipZ(10);
  EXPECT_EQ(g3_RotatePoint(&p, &at10), 0);
  g3_SetFarClipZ(9.99f);
  EXPECT_EQ(g3_RotatePoint(&p, &at10), CC_OFF_FAR);
  start({0, 0, 0}, identity(), 1);
  EXPECT_EQ(g3_RotatePoint(&p, &at10), 0) << "g3_StartFrame resets the far distance";

  // The plane z = 10 facing the viewer's back (normal +z): points nearer than 10 lie behind it.
  const vector plane_point = {0, 0, 10}, normal = {0, 0, 2};
  g3_SetCustomClipPlane(1, &plane_point, &normal);
  EXPECT_TRUE(Near(g3_View.custom_normal, {0, 0, 1}));
  const vector a = {0, 0, 9.996f}, b = {0, 0, 9.994f}, c = {0, 0, 11};
  EXPECT_EQ(g3_RotatePoint(&p, &a), 0) << "0.004 behind is within the tolerance";
  EXPECT_EQ(g3_RotatePoint(&p, &b), CC_OFF_CUSTOM);
  EXPECT_EQ(g3_RotatePoint(&p, &c), 0);
  start({0, 0, 0}, identity(), 1);
  EXPECT_EQ(g3_RotatePoint(&p, &b), CC_OFF_CUSTOM) << "the custom plane stays as last set";
  g3_SetCustomClipPlane(0, nullptr, nullptr);
  EXPECT_EQ(g3_RotatePoint(&p, &b), 0);
}

// Points rotated inside an instance frame land where their world positions land without it.
TEST_F(G3, InstanceFramesNestAndRestore) {
  start({1, 2, 3}, kAlongX, 0.5f);
  const g3_view_state before = g3_View;

  const vector pos = {100, 0, 0};
  const matrix turn = {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}};  // object's x is world +z
  g3_PushInstanceMatrix(&pos, &turn);
  EXPECT_EQ(g3_InstanceDepth(), 1);
  const vector local = {3, 4, 5};
  const vector world = pos + turn.rvec * local.x + turn.uvec * local.y + turn.fvec * local.z;
  g3Point in{}, out{};
  g3_RotatePoint(&in, &local);
  vector eye;
  g3_GetViewPosition(&eye);

  g3_PushInstanceAngles(&local, nullptr);  // a second, unrotated frame further in
  g3Point origin{};
  const vector zero = {0, 0, 0};
  g3_RotatePoint(&origin, &zero);
  EXPECT_TRUE(Near(origin.view_pos, in.view_pos, 1e-4f));
  g3_PopInstance();
  g3_PopInstance();
  EXPECT_EQ(g3_InstanceDepth(), 0);

  g3_RotatePoint(&out, &world);
  EXPECT_TRUE(Near(in.view_pos, out.view_pos, 1e-4f));
  EXPECT_TRUE(Near(eye, {3, 2, 99}, 1e-4f)) << "the eye in the object's frame";
  EXPECT_TRUE(Near(g3_View.eye, before.eye, 0));
  EXPECT_TRUE(Near(g3_View.view.rvec, before.view.rvec, 0));
  EXPECT_EQ(0, std::memcmp(&g3_View.view4, &before.view4, sizeof(g3_matrix4)));
  EXPECT_EQ(0, std::memcmp(&g3_View.transform, &before.transform, sizeof(g3_matrix4)));
}

TEST_F(G3, ThirtyFirstPushIsRefusedAndItsPopIgnored) {
  start({0, 0, 0}, identity(), 1);
  const vector step = {0, 0, 1};
  for (int i = 0; i < G3_MAX_INSTANCE_DEPTH; i++) g3_PushInstanceAngles(&step, nullptr);
  vector eye30;
  g3_GetViewPosition(&eye30);
  EXPECT_TRUE(Near(eye30, {0, 0, -30}));

  ::testing::internal::CaptureStdout();
  g3_PushInstanceAngles(&step, nullptr);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("push refused"), std::string::npos) << log;
  EXPECT_EQ(g3_InstanceDepth(), G3_MAX_INSTANCE_DEPTH);
  EXPECT_EQ(g3_InstanceOverflow(), 1);
  vector eye;
  g3_GetViewPosition(&eye);
  EXPECT_TRUE(Near(eye, eye30)) << "a refused push changes nothing";

  g3_PopInstance();  // matches the refused push
  g3_GetViewPosition(&eye);
  EXPECT_TRUE(Near(eye, eye30));
  EXPECT_EQ(g3_InstanceDepth(), G3_MAX_INSTANCE_DEPTH);
  g3_PopInstance();  // matches the 30th
  g3_GetViewPosition(&eye);
  EXPECT_TRUE(Near(eye, {0, 0, -29}));
  for (int i = 1; i < G3_MAX_INSTANCE_DEPTH; i++) g3_PopInstance();
  g3_GetViewPosition(&eye);
  EXPECT_TRUE(Near(eye, {0, 0, 0}));

  g3_PopInstance();  // empty: ignored
  EXPECT_EQ(g3_InstanceDepth(), 0);
  g3_GetViewPosition(&eye);
  EXPECT_TRUE(Near(eye, {0, 0, 0}));
}

// A frame over an empty window with zoom 0 (the clip window is all zero until a screen sets it)
// keeps every matrix finite, and points still rotate and project to finite positions.
TEST_F(G3, DegenerateFrameStaysFinite) {
  const g3_frame_window empties[] = {{0, 0, 0, 0, 640, 480}, {0, 0, 0, 0, 0, 0}, {5, 5, 7, 7, 640, 480}};
  const float zooms[] = {0, -1, NAN, 1};
  for (const auto& w : empties) {
    for (float zoom : zooms) {
      SCOPED_TRACE(::testing::Message() << "zoom " << zoom);
      start({1, 2, 3}, kAlongX, zoom, w);
      EXPECT_TRUE(Finite(g3_View.viewport));
      EXPECT_TRUE(Finite(g3_View.projection));
      EXPECT_TRUE(Finite(g3_View.view4));
      EXPECT_TRUE(Finite(g3_View.transform));
      EXPECT_TRUE(std::isfinite(g3_View.scale.x) && std::isfinite(g3_View.scale.y) && std::isfinite(g3_View.scale.z));
      g3Point p{};
      const vector pos = {11, 3, 2};
      g3_RotatePoint(&p, &pos);
      g3_ProjectPoint(&p);
      EXPECT_TRUE(std::isfinite(p.sx) && std::isfinite(p.sy));
    }
  }
}

}  // namespace
