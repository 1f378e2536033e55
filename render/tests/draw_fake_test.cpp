// Vertex streaming, primitives and the drawing interface against the recording fake (no context):
// the ring's orphaning rule, what a fan streams and draws, the lightmap path's own vertex count and
// once-per-lightmap parameters, line and pixel vertices and the state they leave, the vertex
// conversions of each lighting type, the 100-point limit, the state operations, the chunked
// drawers' limits, the 3D transforms, and the g3 helpers' lines, boxes and facing tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/render_local.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_fake.h"

using ks_test::Call;
using ks_test::gl_call;
using ::testing::ElementsAre;

namespace {

// Every mapped range of the ring, in order, so that the streamed vertices can be read back.
std::vector<std::vector<uint8_t>> g_batches;
void* capture_map(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  ks_test::GlFake::current()->record(
      Call("glMapBufferRange", {double(target), double(offset), double(length), double(access)}));
  g_batches.emplace_back(static_cast<size_t>(length), 0xCD);
  return g_batches.back().data();
}
const rend_vertex* batch(size_t i) { return reinterpret_cast<const rend_vertex*>(g_batches.at(i).data()); }
const rend_vertex* last_batch() { return reinterpret_cast<const rend_vertex*>(g_batches.back().data()); }

uint16_t rgb1555(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }

::testing::AssertionResult Vertex(const rend_vertex& v, std::vector<float> want, float tol = 1e-5f) {
  const float got[15] = {v.x, v.y, v.z, v.r, v.g, v.b, v.a, v.u0, v.v0, v.s0, v.t0, v.u1, v.v1, v.s1, v.t1};
  bool ok = true;
  for (size_t i = 0; i < want.size() && i < 15; i++) ok = ok && std::fabs(got[i] - want[i]) <= tol;
  if (ok) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "vertex";
  for (float f : got) failure << " " << f;
  failure << "\n  expected";
  for (float f : want) failure << " " << f;
  return failure;
}

g3Point point_at(float x, float y, float z) {
  g3Point p{};
  p.world_pos = {x, y, z};
  p.view_pos = {x, y, z};
  g3_CodePoint(&p);
  return p;
}

// The drawing code against the fake: a pipeline and a texture cache on recorded calls, a 640 x 480
// screen with the clip window at (100, 50)-(600, 450), blending off, untextured, no lighting.
class FakeDrawTest : public ks_test::GlFakeTest {
 protected:
  void SetUp() override {
    ks_test::GlFakeTest::SetUp();
    glMapBufferRange.ptr = capture_map;
    g_batches.clear();
    ks_test::ResetDrawingState(640, 480);
    OpenGL_state.clip_x1 = 100;
    OpenGL_state.clip_y1 = 50;
    OpenGL_state.clip_x2 = 600;
    OpenGL_state.clip_y2 = 450;
    OpenGL_state.filtering = 1;
    opengl_Backend.frame_counts = {};
    angle_InitTables();
    g3_ResetInstanceStack();
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
    fake_->clear();
  }
  void TearDown() override {
    for (int h : bitmaps_) bm_FreeBitmap(h);
    for (uint16_t lm : lightmaps_) lm_ReleaseLightmap(lm);
    opengl_FreeTranslateTables();
    opengl_FreeTextureCache();
    opengl_DestroyShaderPipeline();
    ks_test::GlFakeTest::TearDown();
    OpenGL_state = {};
    g3_View.z_bias = 0;
    rend_SetAlphaFactor(1);
  }
  shader_vertex_buffer& ring() { return opengl_Pipeline->program.vertex_buffer(); }
  int bitmap(int size, uint16_t pixel) {
    int h = bm_AllocBitmap(size, size, 0);
    for (int i = 0; i < size * size; i++) GameBitmaps[h].pixels[i] = pixel;
    bitmaps_.push_back(h);
    return h;
  }
  uint16_t lightmap(int w, int h) {
    uint16_t lm = lm_AllocLightmap(w, h);
    for (int i = 0; i < w * h; i++) GameLightmaps[lm].pixels[i] = rgb1555(31, 31, 31);
    lightmaps_.push_back(lm);
    return lm;
  }
  std::vector<int> bitmaps_;
  std::vector<uint16_t> lightmaps_;
};

TEST_F(FakeDrawTest, RingOrphansWhenABatchWouldReachItsEnd) {
  struct Case {
    uint64_t start;
    int count;
    bool orphans;
    int first;
  };
  const Case cases[] = {
      {65436, 100, true, 0},       // 65436 + 100 = 65536: ends exactly at the end, still orphans
      {65435, 100, false, 65435},  // ends at 65535
      {0, 2, false, 0},
      {65534, 2, true, 0},
  };
  rend_vertex v[100] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    ring().position = c.start;
    fake().clear();
    EXPECT_EQ(opengl_StreamVertices(v, c.count), c.first);
    EXPECT_EQ(ring().position, static_cast<uint64_t>(c.first + c.count));
    std::vector<std::string> names = {"glBindBuffer", "glMapBufferRange", "glUnmapBuffer"};
    if (c.orphans) names.insert(names.begin() + 1, "glBufferData");
    EXPECT_EQ(fake().names(), names);
    if (c.orphans) {
      EXPECT_THAT(fake().calls_of("glBufferData"),
                  ElementsAre(Call("glBufferData", {GL_ARRAY_BUFFER, 0x3c0000, 0, GL_STREAM_DRAW})));
    }
    EXPECT_THAT(fake().calls_of("glMapBufferRange"),
                ElementsAre(Call("glMapBufferRange", {GL_ARRAY_BUFFER, double(c.first) * 60, double(c.count) * 60,
                                                      GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT})));
  }
}

// A fan of three vertices still takes 100 places of the ring; it draws three, with the second
// texture set zeroed, and counts one polygon and three vertices.
TEST_F(FakeDrawTest, FanTakesAHundredPlacesAndDrawsItsCount) {
  ring().position = 10;
  const fan_vertex v[3] = {{1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 0, 1},
                           {7, 8, 9, 1, 1, 1, 1, 0.5f, 0.25f, 0, 1},
                           {-1, -2, -3, 0, 0, 0, 0, 0, 0, 0, 1}};
  OpenGL_state.textured = 2;
  opengl_Pipeline->SetTextureEnabled(0, true);
  opengl_Pipeline->SetTextureEnabled(1, true);
  opengl_Shadow.overlay_enabled = 1;
  fake().clear();
  opengl_DrawFan(v, 3);
  EXPECT_EQ(ring().position, 110u);
  EXPECT_THAT(fake().calls_of("glDrawArrays"), ElementsAre(Call("glDrawArrays", {GL_TRIANGLE_FAN, 10, 3})));
  ASSERT_EQ(g_batches.size(), 1u);
  EXPECT_EQ(g_batches[0].size(), 6000u);
  EXPECT_TRUE(Vertex(batch(0)[0], {1, 2, 3, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 0, 1, 0, 0, 0, 0}));
  EXPECT_TRUE(Vertex(batch(0)[1], {7, 8, 9, 1, 1, 1, 1, 0.5f, 0.25f, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(opengl_Backend.frame_counts.polygons, 1);
  EXPECT_EQ(opengl_Backend.frame_counts.vertices, 3);
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 1u) << "unit 1 off, unit 0 as the texture type left it";
  EXPECT_EQ(opengl_Shadow.overlay_enabled, 0);

  // Untextured: unit 0 is off for the fan and stays off, as the texture type's setter left it.
  OpenGL_state.textured = 0;
  opengl_DrawFan(v, 3);
  EXPECT_EQ(ring().position, 210u);
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 0u);
  EXPECT_EQ(opengl_Backend.frame_counts.polygons, 2);
}

// The lightmap path streams exactly its count, scales the lightmap coordinates by width and
// height over the square size, switches unit 1 on and leaves it on, and sets the lightmap's wrap
// and filters on its first use only.
TEST_F(FakeDrawTest, LightmapPathStreamsItsCountAndSetsTheLightmapOnce) {
  const int bm = bitmap(32, rgb1555(31, 31, 31));
  const uint16_t lm = lightmap(5, 3);  // square size 8
  rend_SetTextureType(1);
  rend_SetOverlayType(1);
  rend_SetOverlayMap(lm);
  rend_SetWrapType(WT_CLAMP);
  g3Point p[4] = {point_at(-1, 1, 5), point_at(1, 1, 5), point_at(1, -1, 5), point_at(-1, -1, 5)};
  g3Point* list[4];
  for (int i = 0; i < 4; i++) {
    p[i].u = static_cast<float>(i);
    p[i].v = 0.5f;
    p[i].lightmap_u = 1;
    p[i].lightmap_v = static_cast<float>(i);
    p[i].r = 0.5f;
    list[i] = &p[i];
  }
  ring().position = 0;
  fake().clear();
  rend_DrawPolygon3D(bm, list, 4, MAP_TYPE_BITMAP);
  EXPECT_EQ(ring().position, 4u);
  EXPECT_THAT(fake().calls_of("glDrawArrays"), ElementsAre(Call("glDrawArrays", {GL_TRIANGLE_FAN, 0, 4})));
  EXPECT_TRUE(Vertex(last_batch()[2], {1, -1, 5, 1, 1, 1, 1, 2, 0.5f, 0, 1, 5.0f / 8, 3.0f / 8 * 2, 0, 1}));
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 3u);
  EXPECT_EQ(opengl_Shadow.overlay_enabled, 1);
  EXPECT_EQ(opengl_Backend.frame_counts.polygons, 1);
  EXPECT_EQ(opengl_Backend.frame_counts.vertices, 4);
  EXPECT_EQ(opengl_TextureCache.lightmap_states[lm], 0x11);
  auto unit1_params = [&] {
    std::vector<gl_call> params;
    bool unit1 = false;
    for (const gl_call& c : fake().calls()) {
      if (c.name == "glActiveTexture") unit1 = c.args[0] == GL_TEXTURE1;
      if (c.name == "glTexParameteri" && unit1) params.push_back(c);
    }
    return params;
  };
  EXPECT_THAT(unit1_params(),
              ::testing::IsSupersetOf({Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE}),
                                       Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}),
                                       Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR}),
                                       Call("glTexParameteri", {GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR})}));

  // Second use, under another wrap type: the lightmap keeps the wrap of its first use.
  rend_SetWrapType(WT_WRAP);
  fake().clear();
  rend_DrawPolygon3D(bm, list, 4, MAP_TYPE_BITMAP);
  EXPECT_TRUE(unit1_params().empty());
  EXPECT_EQ(ring().position, 8u);

  // An overlay map that names no lightmap in use: the bitmap alone, through the ordinary fan.
  rend_SetOverlayMap(-1);
  rend_DrawPolygon3D(bm, list, 4, MAP_TYPE_BITMAP);
  EXPECT_EQ(ring().position, 108u);
  EXPECT_EQ(opengl_Pipeline->texture_enable_mask, 1u);
  rend_SetOverlayMap(LM_NONE);
  rend_DrawPolygon3D(bm, list, 4, MAP_TYPE_BITMAP);
  EXPECT_EQ(ring().position, 208u);
}

// The colour of 3D polygon vertices by lighting type, colour model and texturing; the alpha from
// the alpha factor, the alpha type's multiplier and (alpha types with bit 4) the point's alpha.
TEST_F(FakeDrawTest, PolygonVertexColoursAndAlpha) {
  const int bm = bitmap(8, rgb1555(31, 31, 31));
  rend_SetFlatColor(0x3366CC);
  const float fr = 0x33 / 255.0f, fg = 0x66 / 255.0f, fb = 0xCC / 255.0f;
  struct Case {
    const char* what;
    int texture_type, lighting, color_model;
    int8_t alpha_type;
    int alpha_value;
    float factor;
    std::vector<float> rgba;
  };
  const Case cases[] = {
      {"untextured, no lighting: flat colour", 0, 0, 1, 0, 255, 1, {fr, fg, fb, 1}},
      {"untextured, vertex light mono", 0, 1, 0, 0, 255, 1, {0.5f, 0.5f, 0.5f, 1}},
      {"untextured, vertex light RGB", 0, 1, 1, 0, 255, 1, {0.5f, 0.25f, 0.75f, 1}},
      {"untextured, flat lighting takes the point", 0, 3, 1, 0, 255, 1, {0.5f, 0.25f, 0.75f, 1}},
      {"textured, no lighting: white", 1, 0, 1, 0, 255, 1, {1, 1, 1, 1}},
      {"textured, flat lighting: flat colour", 1, 3, 1, 0, 255, 1, {fr, fg, fb, 1}},
      {"textured, vertex light mono", 1, 1, 0, 0, 255, 1, {0.5f, 0.5f, 0.5f, 1}},
      {"alpha type 3: alpha value / 255", 1, 0, 1, 3, 51, 1, {1, 1, 1, 0.2f}},
      {"alpha factor", 1, 0, 1, 3, 255, 0.5f, {1, 1, 1, 0.5f}},
      {"alpha type 5: times the point's alpha", 1, 0, 1, 5, 255, 0.5f, {1, 1, 1, 0.5f * 0.4f}},
      {"alpha type 10: multiplier 0", 1, 0, 1, 10, 255, 1, {1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rend_SetTextureType(c.texture_type);
    rend_SetLighting(c.lighting);
    rend_SetColorModel(c.color_model);
    rend_SetAlphaType(c.alpha_type);
    rend_SetAlphaValue(c.alpha_value);
    rend_SetAlphaFactor(c.factor);
    g3Point p[3] = {point_at(0, 0, 5), point_at(1, 0, 5), point_at(0, 1, 5)};
    g3Point* list[3] = {&p[0], &p[1], &p[2]};
    for (auto& q : p) q.r = 0.5f, q.g = 0.25f, q.b = 0.75f, q.a = 0.4f, q.u = 0.125f, q.v = 0.375f;
    rend_DrawPolygon3D(bm, list, 3, MAP_TYPE_BITMAP);
    std::vector<float> want = {1, 0, 5};
    want.insert(want.end(), c.rgba.begin(), c.rgba.end());
    if (c.texture_type) want.insert(want.end(), {0.125f, 0.375f, 0, 1});
    EXPECT_TRUE(Vertex(last_batch()[1], want));
  }
}

// Every float of every vertex a 3D polygon writes, bit for bit, in every combination of texturing,
// lighting type, colour model and vertex alpha, against the rules written out plainly here: the
// polygon path builds its vertices with vector shuffles, which must move each value unchanged.
// The points differ in every field (minus zero and a not-a-number among them), and polygons of 1 to
// 7 points catch a loop that writes past its count or skips the last vertex.
TEST_F(FakeDrawTest, PolygonVerticesFollowTheColourRulesExactly) {
  const int bm = bitmap(8, rgb1555(31, 31, 31));
  rend_SetFlatColor(0x3366CC);
  const float flat[3] = {0x33 / 255.0f, 0x66 / 255.0f, 0xCC / 255.0f};
  g3Point pts[7];
  g3Point* list[7];
  for (int i = 0; i < 7; i++) {
    pts[i] = point_at(1.5f * i - 2, 0.25f - i, 5 + i);
    pts[i].u = 0.125f * i - 0.5f;
    pts[i].v = 0.0625f * i + 0.75f;
    pts[i].lightmap_u = 100.0f + i;
    pts[i].lightmap_v = 200.0f + i;
    pts[i].r = 0.1f * i;
    pts[i].g = 0.5f - 0.05f * i;
    pts[i].b = 1.0f / (i + 1);
    pts[i].a = 0.9f - 0.1f * i;
    list[i] = &pts[i];
  }
  pts[2].r = -0.0f;
  pts[3].g = std::nanf("");
  pts[4].u = -0.0f;
  auto bits = [](float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  };
  for (int textured = 0; textured <= 1; textured++) {
    for (int lighting : {LS_NONE, LS_VERTEX, LS_FLAT}) {
      for (int model : {CM_MONO, CM_RGB}) {
        for (int8_t alpha_type : {ALPHA_TYPE_CONSTANT, static_cast<int8_t>(5)}) {
          for (int count = 1; count <= 7; count += 3) {
            SCOPED_TRACE(testing::Message() << "textured " << textured << " lighting " << lighting << " model " << model
                                            << " alpha type " << int(alpha_type) << " count " << count);
            rend_SetTextureType(textured);
            rend_SetLighting(lighting);
            rend_SetColorModel(model);
            rend_SetAlphaType(alpha_type);
            rend_SetAlphaValue(200);
            rend_SetAlphaFactor(0.75f);
            rend_DrawPolygon3D(bm, list, count, MAP_TYPE_BITMAP);
            const float base = Renderer_alpha_factor * opengl_Shadow.alpha_multiplier;
            const bool vertex_alpha = (alpha_type & ALPHA_TYPE_VERTEX_BIT) != 0;
            const bool lit = textured ? lighting != LS_NONE && lighting != LS_FLAT : lighting != LS_NONE;
            for (int i = 0; i < count; i++) {
              const g3Point& p = pts[i];
              float rgb[3];
              if (lit) {
                rgb[0] = p.r;
                rgb[1] = model == CM_RGB ? p.g : p.r;
                rgb[2] = model == CM_RGB ? p.b : p.r;
              } else if (textured && lighting == LS_NONE) {
                rgb[0] = rgb[1] = rgb[2] = 1;
              } else {
                std::copy(flat, flat + 3, rgb);
              }
              const float want[15] = {p.world_pos.x,
                                      p.world_pos.y,
                                      p.world_pos.z,
                                      rgb[0],
                                      rgb[1],
                                      rgb[2],
                                      vertex_alpha ? base * p.a : base,
                                      textured ? p.u : 0,
                                      textured ? p.v : 0,
                                      0,
                                      1,
                                      0,
                                      0,
                                      0,
                                      0};
              const rend_vertex& v = last_batch()[i];
              const float got[15] = {v.x, v.y, v.z, v.r, v.g, v.b, v.a, v.u0, v.v0, v.s0, v.t0, v.u1, v.v1, v.s1, v.t1};
              for (int k = 0; k < 15; k++) EXPECT_EQ(bits(got[k]), bits(want[k])) << "vertex " << i << " float " << k;
            }
            // Past the count the slot is untouched.
            const uint8_t* rest = g_batches.back().data() + count * sizeof(rend_vertex);
            EXPECT_TRUE(std::all_of(rest, rest + sizeof(rend_vertex), [](uint8_t b) { return b == 0xCD; }));
          }
        }
      }
    }
  }
}

void* failing_map(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
  ks_test::GlFake::current()->record(
      Call("glMapBufferRange", {double(target), double(offset), double(length), double(access)}));
  return nullptr;
}

// A 3D polygon writes its vertices straight into its 100 places of the ring: the same calls as a
// staged fan, orphaning when the slot would reach the ring's end; a slot that cannot be mapped is
// neither written nor unmapped, and the fan is still drawn and counted.
TEST_F(FakeDrawTest, PolygonWritesIntoItsRingSlot) {
  struct Case {
    uint64_t start;
    bool map_fails;
    bool orphans;
    int first;
  };
  const Case cases[] = {
      {10, false, false, 10}, {65436, false, true, 0}, {65435, false, false, 65435}, {20, true, false, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " map fails " << c.map_fails);
    glMapBufferRange.ptr = c.map_fails ? failing_map : capture_map;
    g_batches.clear();
    ring().position = c.start;
    opengl_Backend.frame_counts = {};
    fake().clear();
    g3Point p[3] = {point_at(0, 0, 5), point_at(1, 0, 5), point_at(0, 1, 5)};
    g3Point* list[3] = {&p[0], &p[1], &p[2]};
    rend_DrawPolygon3D(0, list, 3, MAP_TYPE_BITMAP);
    std::vector<std::string> names = {"glBindBuffer", "glMapBufferRange", "glDrawArrays"};
    if (!c.map_fails) names.insert(names.begin() + 2, "glUnmapBuffer");
    if (c.orphans) names.insert(names.begin() + 1, "glBufferData");
    std::vector<std::string> got;
    for (const std::string& n : fake().names())
      if (std::find(names.begin(), names.end(), n) != names.end() || n == "glUnmapBuffer") got.push_back(n);
    EXPECT_EQ(got, names);
    EXPECT_THAT(fake().calls_of("glMapBufferRange"),
                ElementsAre(Call("glMapBufferRange", {GL_ARRAY_BUFFER, double(c.first) * 60, 100 * 60,
                                                      GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT})));
    EXPECT_THAT(fake().calls_of("glDrawArrays"),
                ElementsAre(Call("glDrawArrays", {GL_TRIANGLE_FAN, double(c.first), 3})));
    EXPECT_EQ(ring().position, static_cast<uint64_t>(c.first + 100));
    EXPECT_EQ(opengl_Backend.frame_counts.polygons, 1);
    EXPECT_EQ(opengl_Backend.frame_counts.vertices, 3);
    if (!c.map_fails) {
      EXPECT_TRUE(Vertex(last_batch()[2], {0, 1, 5}));
      // Beyond the count the slot is left as mapped.
      const uint8_t* rest = g_batches.back().data() + 3 * sizeof(rend_vertex);
      EXPECT_TRUE(std::all_of(rest, rest + sizeof(rend_vertex), [](uint8_t b) { return b == 0xCD; }));
    }
  }
  glMapBufferRange.ptr = capture_map;
}

TEST_F(FakeDrawTest, PolygonsOfMoreThanAHundredPointsAreRefused) {
  std::vector<g3Point> pts(101, point_at(0, 0, 5));
  std::vector<g3Point*> list;
  for (auto& p : pts) list.push_back(&p);
  ::testing::internal::CaptureStdout();
  rend_DrawPolygon3D(0, list.data(), 101, MAP_TYPE_BITMAP);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("refused"), std::string::npos) << log;
  EXPECT_EQ(fake().count("glDrawArrays"), 0);
  rend_DrawPolygon3D(0, list.data(), 100, MAP_TYPE_BITMAP);
  EXPECT_THAT(fake().calls_of("glDrawArrays"), ElementsAre(Call("glDrawArrays", {GL_TRIANGLE_FAN, 0, 100})));
}

// A batch of 3D polygons maps one stretch of the ring for the vertices it announced (at least a
// fan's 100, at most half the ring) and draws its polygons in one multi-draw, each vertex as
// rend_DrawPolygon3D would write it; a batch outgrowing its stretch (more vertices than announced,
// or more polygons than one call takes) is sent in several; a stretch that cannot be mapped is
// still drawn and counted, and a polygon of too many points is refused alone.
TEST_F(FakeDrawTest, PolygonBatchesDrawInOneCallPerStretch) {
  const struct {
    const char* what;
    std::vector<int> sizes;  // points of each added polygon
    int announced;           // vertices announced at the start
    bool map_fails;
    std::vector<int> stretches;  // vertices mapped per stretch
    std::vector<int> draws;      // polygons per multi-draw
  } cases[] = {
      {"small batch", {3, 4, 5}, 12, false, {100}, {3}},
      {"unmappable ring", {3, 4, 5}, 12, true, {100}, {3}},
      {"more than announced", std::vector<int>(30, 4), 10, false, {100, 100}, {25, 5}},
      {"half the ring at most", std::vector<int>(8200, 4), 32800, false, {32768, 100}, {8192, 8}},
      {"more polygons than one call", std::vector<int>(8193, 3), 24579, false, {24579, 100}, {8192, 1}},
      {"a polygon of too many points", {3, 101, 4}, 108, false, {108}, {2}},
      {"nothing added", {}, 0, false, {}, {}},
  };
  ::testing::internal::CaptureStdout();  // the refusal's log line
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    glMapBufferRange.ptr = c.map_fails ? failing_map : capture_map;
    g_batches.clear();
    ring().position = 10;
    opengl_Backend.frame_counts = {};
    std::vector<g3Point> pts(101);
    for (size_t i = 0; i < pts.size(); i++) pts[i] = point_at(0.01f * i, 0.02f * i, 5);
    std::vector<g3Point*> list;
    for (auto& p : pts) list.push_back(&p);
    fake().clear();
    rend_BeginPolygonBatch(0, c.announced, MAP_TYPE_BITMAP);
    for (size_t k = 0; k < c.sizes.size(); k++) {
      for (auto& p : pts) p.world_pos.z = 5 + static_cast<float>(k);  // polygons tell apart
      rend_AddPolygon3D(list.data(), c.sizes[k]);
    }
    rend_EndPolygonBatch();
    std::vector<int> mapped, draws;
    for (const gl_call& m : fake().calls_of("glMapBufferRange")) mapped.push_back(static_cast<int>(m.args[2]) / 60);
    EXPECT_EQ(mapped, c.stretches);
    int polygons = 0, vertices = 0, next = 10;
    for (const gl_call& d : fake().calls_of("glMultiDrawArrays")) {
      draws.push_back(static_cast<int>(d.args[1]));
      for (int k = 0; k < d.args[1]; k++) {
        const int first = static_cast<int>(d.args[2 + 2 * k]), count = static_cast<int>(d.args[3 + 2 * k]);
        if (k == 0) next = first;  // a fresh stretch
        EXPECT_EQ(first, next) << "polygon " << polygons;
        next = first + count;
        vertices += count;
        polygons++;
      }
    }
    EXPECT_EQ(draws, c.draws);
    EXPECT_EQ(fake().count("glUnmapBuffer"), c.map_fails ? 0 : static_cast<int>(c.stretches.size()));
    EXPECT_EQ(fake().count("glDrawArrays"), 0);
    EXPECT_EQ(opengl_Backend.frame_counts.polygons, polygons);
    EXPECT_EQ(opengl_Backend.frame_counts.vertices, vertices);
  }
  ::testing::internal::GetCapturedStdout();
  glMapBufferRange.ptr = capture_map;

  // The vertices of a batch are byte for byte those of the same polygons drawn one by one.
  rend_SetTextureType(1);
  rend_SetLighting(LS_VERTEX);
  rend_SetColorModel(CM_RGB);
  rend_SetAlphaType(ALPHA_TYPE_VERTEX_BIT | 1);
  const int b = bitmap(8, rgb1555(31, 0, 0));
  g3Point p[5] = {point_at(0, 0, 5), point_at(1, 0, 5), point_at(1, 1, 6), point_at(0, 1, 6), point_at(0, 2, 7)};
  for (int i = 0; i < 5; i++) {
    p[i].u = 0.1f * i, p[i].v = 0.3f * i;
    p[i].r = 0.2f * i, p[i].g = 0.5f, p[i].b = 1 - 0.1f * i, p[i].a = 0.25f * i;
  }
  g3Point* tri[3] = {&p[0], &p[1], &p[2]};
  g3Point* pent[5] = {&p[0], &p[1], &p[2], &p[3], &p[4]};
  g_batches.clear();
  rend_DrawPolygon3D(b, tri, 3, MAP_TYPE_BITMAP);
  rend_DrawPolygon3D(b, pent, 5, MAP_TYPE_BITMAP);
  std::vector<rend_vertex> one_by_one(batch(0), batch(0) + 3);
  one_by_one.insert(one_by_one.end(), batch(1), batch(1) + 5);
  g_batches.clear();
  rend_BeginPolygonBatch(b, 8, MAP_TYPE_BITMAP);
  rend_AddPolygon3D(tri, 3);
  rend_AddPolygon3D(pent, 5);
  rend_EndPolygonBatch();
  ASSERT_EQ(g_batches.size(), 1u);
  EXPECT_EQ(memcmp(batch(0), one_by_one.data(), one_by_one.size() * sizeof(rend_vertex)), 0);
}

// A 2D polygon's vertices sit at the clip window's corner plus sx, sy, at depth 0; flat colour
// under flat lighting or untextured, else by the lighting type.
TEST_F(FakeDrawTest, Polygon2DVertices) {
  const int bm = bitmap(8, rgb1555(31, 31, 31));
  g3Point p[4] = {};
  g3Point* list[4];
  const float xy[4][2] = {{0, 0}, {10, 0}, {10, 20}, {0, 20}};
  for (int i = 0; i < 4; i++) {
    p[i].sx = xy[i][0];
    p[i].sy = xy[i][1];
    p[i].u = p[i].v = 0.5f;
    p[i].r = 0.25f;
    p[i].a = 1;
    list[i] = &p[i];
  }
  rend_SetFlatColor(0xFF0000);
  rend_SetTextureType(1);
  rend_SetLighting(1);
  rend_SetColorModel(0);
  rend_DrawPolygon2D(bm, list);
  EXPECT_TRUE(Vertex(last_batch()[2], {110, 70, 0, 0.25f, 0.25f, 0.25f, 1, 0.5f, 0.5f, 0, 1}));
  rend_SetLighting(3);
  rend_DrawPolygon2D(bm, list);
  EXPECT_TRUE(Vertex(last_batch()[2], {110, 70, 0, 1, 0, 0, 1}));
  rend_SetLighting(1);
  rend_SetTextureType(0);
  rend_DrawPolygon2D(bm, list);
  EXPECT_TRUE(Vertex(last_batch()[2], {110, 70, 0, 1, 0, 0, 1}));
  EXPECT_EQ(g3_TransformMode, G3_TRANSFORM_2D);
}

// A font cell is the 2D polygon of its screen quad (corners from the cell's rectangle and
// texture window, no colour of their own, alpha 1): the same GL calls and the same vertex bytes,
// the second texture set included, under every colour and alpha rule.
TEST_F(FakeDrawTest, FontCharacterIsThePolygonOfItsScreenQuad) {
  const int bm = bitmap(8, rgb1555(31, 31, 31));
  rend_SetClipWindow(7, 11, 400, 300, 0);
  rend_SetFlatColor(0x3366CC);
  rend_SetAlphaValue(128);
  const struct {
    int texture_type, lighting, color_model, alpha_type;
  } cases[] = {{1, 3, 0, 3}, {1, 1, 0, 3}, {1, 1, 1, 7}, {1, 0, 1, 9}, {0, 1, 1, 4}};
  for (const auto& c : cases) {
    rend_SetTextureType(c.texture_type);
    rend_SetLighting(c.lighting);
    rend_SetColorModel(c.color_model);
    rend_SetAlphaType(static_cast<int8_t>(c.alpha_type));
    const std::string what = "lighting " + std::to_string(c.lighting) + ", alpha type " + std::to_string(c.alpha_type);
    // The first cell of a state sets up the 2D mode and the texture; the two compared draw after it.
    rend_DrawFontCharacter(bm, 3, 4, 12, 19, 0.25f, 0.5f, 0.125f, 0.375f);

    fake().clear();
    g_batches.clear();
    rend_DrawFontCharacter(bm, 3, 4, 12, 19, 0.25f, 0.5f, 0.125f, 0.375f);
    ASSERT_EQ(g_batches.size(), 1u) << what;
    const std::vector<rend_vertex> cell(batch(0), batch(0) + 4);
    const std::vector<std::string> cell_calls = fake().names();

    g3Point p[4] = {};
    g3Point* list[4];
    const float xs[4] = {3, 12, 12, 3}, ys[4] = {4, 4, 19, 19};
    const float us[4] = {0.25f, 0.375f, 0.375f, 0.25f}, vs[4] = {0.5f, 0.5f, 0.875f, 0.875f};
    for (int i = 0; i < 4; i++) {
      p[i].sx = xs[i], p[i].sy = ys[i], p[i].u = us[i], p[i].v = vs[i];
      p[i].a = 1;
      p[i].flags = PNT_UV | PNT_PROJECTED;
      list[i] = &p[i];
    }
    fake().clear();
    g_batches.clear();
    rend_DrawPolygon2D(bm, list);
    ASSERT_EQ(g_batches.size(), 1u) << what;
    EXPECT_EQ(memcmp(batch(0), cell.data(), 4 * sizeof(rend_vertex)), 0) << what;
    EXPECT_EQ(fake().names(), cell_calls) << what;
    EXPECT_TRUE(Vertex(cell[2], {19, 30, 0})) << what << ": the clip window's corner plus the cell's";
  }
}

// The fans of each glyph draw: (first, count) of every fan, in order.
std::vector<std::pair<int, int>> multi_draw_fans(const gl_call& d) {
  std::vector<std::pair<int, int>> fans;
  for (int k = 0; k < d.args[1]; k++)
    fans.emplace_back(static_cast<int>(d.args[2 + 2 * k]), static_cast<int>(d.args[3 + 2 * k]));
  return fans;
}

// Cells drawn in a run of quads wait in one mapped stretch and go out in one call, one fan each in
// their order, with the vertex bytes and the frame's counts of the same cells drawn one by one;
// colour and alpha value may change between them (both are in the vertices).
TEST_F(FakeDrawTest, QuadRunDrawsItsCellsInOneCall) {
  const int bm = bitmap(8, rgb1555(31, 31, 31));
  rend_SetTextureType(1);
  rend_SetLighting(LS_FLAT);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_DrawFontCharacter(bm, 0, 0, 1, 1, 0, 0, 0, 0);  // sets up the 2D mode and the texture
  const struct {
    int x;
    uint32_t color;
    int alpha;
  } cells[] = {{3, 0xFF0000, 255}, {20, 0x00FF00, 128}, {9, 0x0000FF, 7}};
  auto draw_cells = [&] {
    for (const auto& c : cells) {
      rend_SetFlatColor(c.color);
      rend_SetAlphaValue(c.alpha);
      rend_DrawFontCharacter(bm, c.x, 4, c.x + 9, 19, 0.25f, 0.5f, 0.125f, 0.375f);
    }
  };
  fake().clear();
  g_batches.clear();
  opengl_Backend.frame_counts = {};
  draw_cells();
  ASSERT_EQ(g_batches.size(), 3u);
  std::vector<rend_vertex> alone;
  for (size_t i = 0; i < 3; i++) alone.insert(alone.end(), batch(i), batch(i) + 4);
  const auto alone_counts = opengl_Backend.frame_counts;

  fake().clear();
  g_batches.clear();
  opengl_Backend.frame_counts = {};
  ring().position = 10;
  rend_BeginQuadRun(3);
  draw_cells();
  EXPECT_EQ(fake().count("glMultiDrawArrays"), 0) << "the cells wait for the run's draw";
  rend_EndQuadRun();
  ASSERT_EQ(g_batches.size(), 1u);
  EXPECT_EQ(memcmp(batch(0), alone.data(), alone.size() * sizeof(rend_vertex)), 0);
  EXPECT_THAT(fake().names(), ElementsAre("glBindBuffer", "glMapBufferRange", "glUnmapBuffer", "glMultiDrawArrays"));
  const std::vector<gl_call> draws = fake().calls_of("glMultiDrawArrays");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].args[0], GL_TRIANGLE_FAN);
  EXPECT_THAT(multi_draw_fans(draws[0]), ElementsAre(std::pair{10, 4}, std::pair{14, 4}, std::pair{18, 4}));
  EXPECT_EQ(opengl_Backend.frame_counts.polygons, alone_counts.polygons);
  EXPECT_EQ(opengl_Backend.frame_counts.vertices, alone_counts.vertices);

  // Ending a run again, or flushing without one, sends nothing.
  fake().clear();
  rend_EndQuadRun();
  rend_FlushQuadRun();
  EXPECT_TRUE(fake().names().empty());
}

// What has the waiting cells drawn before the next: OpenGL state that the next cell or a setter
// sends (drawn before that call, so each cell draws under the state it was given), or a flush.
// Colour and alpha value do not.
TEST_F(FakeDrawTest, QuadRunDrawsWaitingCellsBeforeStateIsSent) {
  const int a = bitmap(8, rgb1555(31, 0, 0)), b = bitmap(8, rgb1555(0, 31, 0));
  struct Case {
    const char* what;
    std::function<void()> between;
    bool other_bitmap;
    int draws;
    const char* sent;  // the call the change sends, after the first draw
  };
  const Case cases[] = {
      {"colour and alpha value", [] { rend_SetFlatColor(0x123456), rend_SetAlphaValue(99); }, false, 1, nullptr},
      {"a setter that sends nothing", [] { rend_SetAlphaType(ALPHA_TYPE_CONSTANT); }, false, 1, nullptr},
      {"another bitmap", nullptr, true, 2, "glBindTexture"},
      {"alpha type", [] { rend_SetAlphaType(9); }, false, 2, "glBlendFunc"},
      {"lighting", [] { rend_SetLighting(LS_NONE); }, false, 2, "glActiveTexture"},
      {"texture type", [] { rend_SetTextureType(2); }, false, 2, "glActiveTexture"},
      {"depth test", [] { rend_SetZBufferState(1); }, false, 2, "glEnable"},
      {"a flush", [] { rend_FlushQuadRun(); }, false, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rend_SetTextureType(1);
    rend_SetLighting(LS_FLAT);
    rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
    rend_SetZBufferState(0);
    rend_DrawFontCharacter(b, 0, 0, 1, 1, 0, 0, 0, 0);  // uploads b
    rend_DrawFontCharacter(a, 0, 0, 1, 1, 0, 0, 0, 0);  // and leaves a bound
    fake().clear();
    opengl_Backend.frame_counts = {};
    rend_BeginQuadRun(2);
    rend_DrawFontCharacter(a, 3, 4, 12, 19, 0, 0, 0.5f, 0.5f);
    if (c.between) c.between();
    rend_DrawFontCharacter(c.other_bitmap ? b : a, 13, 4, 22, 19, 0, 0, 0.5f, 0.5f);
    rend_EndQuadRun();
    EXPECT_EQ(fake().count("glMultiDrawArrays"), c.draws);
    EXPECT_EQ(fake().count("glDrawArrays"), 0);
    EXPECT_EQ(opengl_Backend.frame_counts.polygons, 2);
    EXPECT_EQ(opengl_Backend.frame_counts.vertices, 8);
    const std::vector<std::string> names = fake().names();
    const auto first_draw = std::find(names.begin(), names.end(), "glMultiDrawArrays");
    if (c.sent) {
      EXPECT_EQ(std::find(names.begin(), first_draw, c.sent), first_draw) << c.sent << " sent before the draw";
      EXPECT_NE(std::find(first_draw, names.end(), c.sent), names.end()) << c.sent << " never sent";
    }
    // A cell is drawn from a mapped stretch only after its stretch was unmapped.
    int mapped = 0;
    for (const std::string& n : names) {
      if (n == "glMapBufferRange") mapped++;
      if (n == "glUnmapBuffer") mapped--;
      if (n == "glMultiDrawArrays") EXPECT_EQ(mapped, 0);
    }
  }
}

// A run longer than its announced size maps further stretches of the ring as it goes; each draw
// holds the cells of one stretch, in order, and every cell is drawn once.
TEST_F(FakeDrawTest, QuadRunOutgrowingItsStretchMapsAnother) {
  const int bm = bitmap(8, rgb1555(31, 31, 31));
  rend_SetTextureType(1);
  rend_SetLighting(LS_FLAT);
  rend_DrawFontCharacter(bm, 0, 0, 1, 1, 0, 0, 0, 0);
  fake().clear();
  g_batches.clear();
  opengl_Backend.frame_counts = {};
  ring().position = 0;
  rend_BeginQuadRun(1);  // a stretch holds at least REND_FAN_VERTICES vertices: 25 cells
  for (int i = 0; i < 30; i++) rend_DrawFontCharacter(bm, i, 0, i + 5, 5, 0, 0, 0.5f, 0.5f);
  rend_EndQuadRun();
  std::vector<int> mapped;
  for (const gl_call& m : fake().calls_of("glMapBufferRange")) mapped.push_back(static_cast<int>(m.args[2]) / 60);
  EXPECT_EQ(mapped, (std::vector<int>{REND_FAN_VERTICES, REND_FAN_VERTICES}));
  const std::vector<gl_call> draws = fake().calls_of("glMultiDrawArrays");
  ASSERT_EQ(draws.size(), 2u);
  const auto first = multi_draw_fans(draws[0]), second = multi_draw_fans(draws[1]);
  ASSERT_EQ(first.size(), 25u);
  ASSERT_EQ(second.size(), 5u);
  for (int i = 0; i < 25; i++) EXPECT_EQ(first[i], std::pair(4 * i, 4)) << i;
  for (int i = 0; i < 5; i++) EXPECT_EQ(second[i], std::pair(REND_FAN_VERTICES + 4 * i, 4)) << i;
  // The 26th cell's left edge is the first of the second stretch.
  ASSERT_EQ(g_batches.size(), 2u);
  EXPECT_FLOAT_EQ(batch(1)[0].x, 100 + 25);
  EXPECT_EQ(opengl_Backend.frame_counts.polygons, 30);
}

// rend_DrawLine draws opaque and untextured in the flat colour and puts the alpha, lighting and
// texture types back; lines and pixels are not counted as polygons.
TEST_F(FakeDrawTest, LinesAndPixels) {
  rend_SetAlphaType(9);
  rend_SetTextureType(1);
  rend_SetLighting(1);
  rend_SetFlatColor(0x336699);
  fake().clear();
  rend_DrawLine(1, 2, 30, 40);
  ASSERT_EQ(g_batches.size(), 1u);
  const float r = 0x33 / 255.0f, g = 0x66 / 255.0f, b = 0x99 / 255.0f;
  EXPECT_TRUE(Vertex(batch(0)[0], {101, 52, 0, r, g, b, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(Vertex(batch(0)[1], {130, 90, 0, r, g, b, 0}));
  std::vector<std::string> names = fake().names();
  auto at = [&](const std::string& n, size_t from = 0) {
    for (size_t i = from; i < names.size(); i++)
      if (names[i] == n) return i;
    return names.size();
  };
  const size_t draw = at("glDrawArrays");
  EXPECT_LT(at("glDisable"), draw) << "blending off for the line";
  EXPECT_LT(draw, at("glEnable", draw)) << "and on again after it";
  EXPECT_THAT(fake().calls_of("glDrawArrays"), ElementsAre(Call("glDrawArrays", {GL_LINES, 0, 2})));
  EXPECT_EQ(OpenGL_state.alpha_type, 9);
  EXPECT_EQ(OpenGL_state.texture_type, 1);
  EXPECT_EQ(OpenGL_state.lighting, 1);
  EXPECT_EQ(OpenGL_state.textured, 2);

  // One point at the frame-buffer pixel (its centre): the clip window is not added.
  rend_SetPixel(0xFF8000, 5, 6);
  EXPECT_TRUE(Vertex(last_batch()[0], {5.5f, 6.5f, 0, 1, 0x80 / 255.0f, 0, 1}));
  EXPECT_THAT(fake().calls_of("glDrawArrays").back(), Call("glDrawArrays", {GL_POINTS, 2, 1}));
  EXPECT_EQ(opengl_Backend.frame_counts.polygons, 0);
  EXPECT_EQ(opengl_Backend.frame_counts.vertices, 0);
}

// Shaded-line vertices: screen position plus the clip corner, z from the view depth and the z bias,
// colour by the lighting type and colour model.
TEST_F(FakeDrawTest, ShadedLineVertices) {
  g3Point a{}, b{};
  a.sx = 10, a.sy = 20, a.view_pos = {0, 0, 4}, a.r = 0.5f, a.g = 0.25f, a.b = 1, a.a = 0.5f;
  b.sx = 30, b.sy = 40, b.view_pos = {0, 0, 0.5f}, b.r = 1, b.g = 1, b.b = 1, b.a = 1;
  rend_SetFlatColor(0x00FF00);
  struct Case {
    const char* what;
    int lighting, model;
    int8_t alpha_type;
    std::vector<float> first;
  };
  const Case cases[] = {
      {"vertex light, mono", 1, 0, 0, {110, 70, -0.75f, 0.5f, 0.5f, 0.5f, 1}},
      {"vertex light, RGB", 1, 1, 0, {110, 70, -0.75f, 0.5f, 0.25f, 1, 1}},
      {"no lighting: flat colour", 0, 1, 0, {110, 70, -0.75f, 0, 1, 0, 1}},
      {"flat lighting: flat colour", 3, 1, 0, {110, 70, -0.75f, 0, 1, 0, 1}},
      {"alpha type 6 takes the point's alpha", 1, 1, 6, {110, 70, -0.75f, 0.5f, 0.25f, 1, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rend_SetLighting(c.lighting);
    rend_SetColorModel(c.model);
    rend_SetAlphaType(c.alpha_type);
    rend_DrawShadedLine(&a, &b);
    EXPECT_TRUE(Vertex(last_batch()[0], c.first));
    EXPECT_FLOAT_EQ(last_batch()[1].z, 0) << "1 - 1/z below 0 is clamped";
  }
  rend_SetZBias(4);  // 1 - 1 / (4 + 4)
  rend_DrawShadedLine(&a, &b);
  EXPECT_FLOAT_EQ(last_batch()[0].z, -0.875f);
}

TEST_F(FakeDrawTest, StateOperations) {
  const struct { float in, out; } factors[] = {{1.5f, 1}, {-2, 0}, {0.25f, 0.25f}, {NAN, 0}};
  for (auto f : factors) {
    rend_SetAlphaFactor(f.in);
    EXPECT_EQ(rend_GetAlphaFactor(), f.out) << f.in;
  }
  rend_SetAlphaType(3);
  rend_SetAlphaValue(0x133);  // low 8 bits
  EXPECT_EQ(OpenGL_state.alpha_value, 0x33);
  EXPECT_FLOAT_EQ(opengl_Shadow.alpha_multiplier, 0x33 / 255.0f);

  int w = 0, h = 0, x = 0, y = 0;
  EXPECT_EQ(rend_GetClipWindowExtent(&w, &h), 400);
  EXPECT_EQ(w, 500);
  EXPECT_EQ(rend_GetClipWindowRect(&x, &y, &w, &h), 401);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(w, 501);
  EXPECT_FLOAT_EQ(rend_GetAspectRatio(), 1.0f);
  render_state copy;
  rend_GetRenderState(&copy);
  EXPECT_EQ(0, std::memcmp(&copy, &OpenGL_state, sizeof copy));
  int32_t stats[3] = {7, 7, 7};
  opengl_Backend.statistics = {1, 2, 3};
  rend_GetStatistics(stats);
  EXPECT_THAT(stats, ElementsAre(0, 0, 0)) << "not running";
  OpenGL_state.initted = 1;
  rend_GetStatistics(stats);
  EXPECT_THAT(stats, ElementsAre(1, 2, 3));
  OpenGL_state.initted = 0;
  opengl_Backend.statistics = {};

  // The z bias: the same value changes nothing; another rebuilds the view matrix and forces the
  // next 3D request to upload.
  g3_TransformMode = G3_TRANSFORM_3D;
  const float before = g3_View.view4.m[3][2];
  rend_SetZBias(0);
  EXPECT_EQ(g3_TransformMode, G3_TRANSFORM_3D);
  rend_SetZBias(-0.5f);
  EXPECT_EQ(g3_TransformMode, G3_TRANSFORM_NOT_SET);
  EXPECT_FLOAT_EQ(g3_View.view4.m[3][2], before - 0.5f);
  rend_SetZBias(0);
  EXPECT_EQ(fake().count("glDrawArrays"), 0);
}

TEST_F(FakeDrawTest, DrawBitmapLeavesItsState) {
  const int bm = bitmap(16, rgb1555(1, 2, 3));
  rend_SetLighting(1);
  rend_SetColorModel(1);
  rend_SetOverlayType(1);
  rend_SetAlphaType(9);
  rend_SetAlphaValue(10);
  rend_DrawBitmap(bm, 3, 4);
  EXPECT_EQ(OpenGL_state.filtering, 1);
  EXPECT_EQ(OpenGL_state.alpha_type, 3);
  EXPECT_EQ(OpenGL_state.alpha_value, 255);
  EXPECT_EQ(OpenGL_state.lighting, 0);
  EXPECT_EQ(OpenGL_state.color_model, 0);
  EXPECT_EQ(OpenGL_state.texture_type, 1);
  EXPECT_EQ(Overlay_type, 0);
  EXPECT_TRUE(Vertex(last_batch()[0], {103, 54, 0, 1, 1, 1, 1, 0, 0, 0, 1}));
  EXPECT_TRUE(Vertex(last_batch()[2], {119, 70, 0, 1, 1, 1, 1, 1, 1, 0, 1}));
  // Drawn with filtering off: the texture's filter was set to nearest.
  EXPECT_EQ(opengl_TextureCache.bitmap_states[bm] & 0x0F, 0);
}

TEST_F(FakeDrawTest, ChunkedDrawersLimits) {
  chunked_bitmap none = {100, 100, 0, 0, nullptr};
  OpenGL_state.zbuffer = 0;
  rend_DrawChunkedBitmap(&none, 0, 0, 255);
  rend_DrawScaledChunkedBitmap(&none, 0, 0, 100, 100, 255);
  EXPECT_TRUE(fake().calls().empty()) << "no pieces: nothing at all";

  const int big = bm_AllocBitmap(300, 200, 0);
  bitmaps_.push_back(big);
  chunked_bitmap chunks{};
  ASSERT_TRUE(bm_SplitIntoChunks(big, &chunks));
  ASSERT_EQ(chunks.pieces_across, 3);
  ASSERT_EQ(chunks.pieces_down, 2);

  // Plain: six pieces at multiples of 128; the depth test is on (less-or-equal) afterwards.
  rend_DrawChunkedBitmap(&chunks, 5, 6, 255);
  EXPECT_EQ(fake().count("glDrawArrays"), 6);
  EXPECT_TRUE(Vertex(last_batch()[0], {100 + 5 + 256, 50 + 6 + 128, 0}));
  EXPECT_EQ(OpenGL_state.zbuffer, 1);
  EXPECT_THAT(fake().calls_of("glDepthFunc").back(), Call("glDepthFunc", {GL_LEQUAL}));

  // Scaled to a width whose pieces truncate to 0 pixels: nothing drawn, nothing changed.
  rend_SetAlphaType(0);
  fake().clear();
  rend_DrawScaledChunkedBitmap(&chunks, 0, 0, 2, 100, 77);
  EXPECT_TRUE(fake().calls().empty());
  EXPECT_EQ(OpenGL_state.alpha_type, 0);

  // Scaled x2 into the 500 x 400 window from (10, 0): pieces of 256; the second column (x 266)
  // is cut to 234 pixels with u up to 234 / 256, the third (x 522) lies past the edge and is not
  // drawn; the second row (y 256) is cut to 144 rows.
  fake().clear();
  g_batches.clear();
  rend_DrawScaledChunkedBitmap(&chunks, 10, 0, 600, 400, 128);
  EXPECT_EQ(fake().count("glDrawArrays"), 4);
  ASSERT_EQ(g_batches.size(), 4u);
  EXPECT_TRUE(Vertex(batch(1)[2], {100 + 500, 50 + 256, 0, 1, 1, 1, 128 / 255.0f, 234.0f / 256, 1}));
  EXPECT_TRUE(Vertex(batch(3)[2], {100 + 500, 50 + 400, 0, 1, 1, 1, 128 / 255.0f, 234.0f / 256, 144.0f / 256}));
  EXPECT_EQ(OpenGL_state.alpha_type, 3);
  EXPECT_EQ(OpenGL_state.alpha_value, 128);
  EXPECT_EQ(OpenGL_state.wrap_type, WT_WRAP);
  EXPECT_EQ(OpenGL_state.zbuffer, 1);
  bm_FreeChunkedBitmap(&chunks);
}

// The 3D request sends the clip window's viewport and both matrices, and sends nothing again until
// something changes them; the 2D request only when another mode is set.
TEST_F(FakeDrawTest, TransformModes) {
  g3_SetTransformMode(1);
  EXPECT_GT(fake().count("glViewport"), 0);
  fake().clear();
  g3_SetTransformMode(1);
  EXPECT_TRUE(fake().calls().empty());

  auto expect_sent = [&](const char* after) {
    SCOPED_TRACE(after);
    fake().clear();
    g3_SetTransformMode(0);
    const render_state& s = OpenGL_state;
    EXPECT_THAT(
        fake().calls_of("glViewport"),
        ElementsAre(Call("glViewport", {double(s.clip_x1), double(s.screen_height - s.clip_y2),
                                        double(s.clip_x2 - s.clip_x1 + 1), double(s.clip_y2 - s.clip_y1 + 1)})));
    const auto uploads = fake().calls_of("glUniformMatrix4fv");
    ASSERT_EQ(uploads.size(), 4u) << "modelview and projection, twice";
    // The last modelview is the 3D view matrix itself (model = view matrix, view = identity).
    std::vector<double> view(uploads[2].args.begin() + 3, uploads[2].args.end());
    std::vector<double> projection(uploads[3].args.begin() + 3, uploads[3].args.end());
    for (int i = 0; i < 16; i++) {
      EXPECT_FLOAT_EQ(view[i], (&g3_View.view4.m[0][0])[i]);
      EXPECT_FLOAT_EQ(projection[i], (&g3_View.projection.m[0][0])[i]);
    }
    EXPECT_EQ(g3_TransformMode, G3_TRANSFORM_3D);
    fake().clear();
    g3_SetTransformMode(0);
    EXPECT_TRUE(fake().calls().empty()) << "nothing changed: nothing sent";
  };
  expect_sent("from 2D");

  // Every change of what the request sends makes the next one send again.
  const vector pos = {1, 2, 3}, eye = {0, 0, -5};
  matrix m;
  vm_SetIdentity(&m);
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"instance pushed", [&] { g3_PushInstanceMatrix(&pos, &m); }},
      {"instance popped", [] { g3_PopInstance(); }},
      {"z bias", [] { rend_SetZBias(-0.5f); }},
      {"z bias back", [] { rend_SetZBias(0); }},
      {"new frame", [&] { g3_StartFrame(&eye, &m, 1); }},
      {"clip window", [] { rend_SetClipWindow(10, 20, 300, 200, 0); }},
      {"clip window written directly", [] { OpenGL_state.clip_x1 = 11; }},
      {"pipeline matrices set elsewhere",
       [] {
         const shader_mat4 identity = opengl_Mat4Diagonal(1.0f);
         opengl_Pipeline->SetTransforms(&identity, nullptr, nullptr);
       }},
      {"pipeline rebuilt", [] { opengl_BuildShaderPipeline(); }},
      {"2D drawing between", [] { g3_SetTransformMode(1); }},
  };
  for (const auto& [what, change] : changes) {
    change();
    expect_sent(what);
  }
  // Other clip-window fields that give the same viewport send nothing.
  OpenGL_state.screen_height += 10;
  OpenGL_state.clip_y1 += 10;
  OpenGL_state.clip_y2 += 10;
  fake().clear();
  EXPECT_TRUE(g3_3DTransformsSent());
  g3_SetTransformMode(0);
  EXPECT_TRUE(fake().calls().empty());
  OpenGL_state.clip_y2 += 1;
  EXPECT_FALSE(g3_3DTransformsSent()) << "a taller viewport";
  expect_sent("clip window one row taller");
}

// g3_DrawLine: nothing for ends outside one plane; a crossing line is cut at the window's edge,
// drawn in the colour with its ends rounded, and its temporary point given back.
TEST_F(FakeDrawTest, G3Lines) {
  // A square window, so that the matrix scale is 1 and view space maps straight to the window.
  OpenGL_state.clip_x2 = 500;
  OpenGL_state.clip_y2 = 450;
  const vector eye = {0, 0, 0};
  matrix m;
  vm_SetIdentity(&m);
  g3_StartFrame(&eye, &m, 1);  // window 400 x 400 at (100, 50) on a 4:3 screen
  vector s;
  g3_GetMatrixScale(&s);
  ASSERT_FLOAT_EQ(s.y, 1);

  g3Point a{}, b{}, c{};
  const vector pa = {-5, 0, 10}, pb = {20, 0, 10}, pc = {-30, 0, 10};
  g3_RotatePoint(&a, &pa);
  g3_RotatePoint(&b, &pb);
  g3_RotatePoint(&c, &pc);
  ASSERT_EQ(b.codes, CC_OFF_RIGHT);
  g3_DrawLine(0x0000FF, &a, &b);
  // a projects to 200 + 200 x -0.5 = 100; the cut end lies on x = z: 400.
  ASSERT_EQ(g_batches.size(), 1u);
  EXPECT_TRUE(Vertex(batch(0)[0], {100 + 100, 50 + 200, 0, 0, 0, 1}));
  EXPECT_TRUE(Vertex(batch(0)[1], {100 + 400, 50 + 200, 0, 0, 0, 1}));
  EXPECT_EQ(OpenGL_state.flat_color, 0x0000FF);
  EXPECT_EQ(g3_TempPointsInUse(), 0);
  EXPECT_EQ(b.flags & PNT_PROJECTED, 0) << "the caller's outside point is not touched";

  g3_DrawLine(0xFFFFFF, &b, &b);
  g3Point behind{};
  const vector pbehind = {0, 0, -10};
  g3_RotatePoint(&behind, &pbehind);
  g3_DrawShadedLine(&behind, &behind);
  EXPECT_EQ(g_batches.size(), 1u) << "ends outside one plane draw nothing";

  // Ends outside the left and the right plane, crossing the view: both are cut.
  g3_DrawShadedLine(&c, &b);
  ASSERT_EQ(g_batches.size(), 2u);
  EXPECT_FLOAT_EQ(std::min(batch(1)[0].x, batch(1)[1].x), 100);
  EXPECT_FLOAT_EQ(std::max(batch(1)[0].x, batch(1)[1].x), 500);
  EXPECT_EQ(g3_TempPointsInUse(), 0);
}

TEST_F(FakeDrawTest, G3FacingBoxAndBitmaps) {
  const int bm = bitmap(8, rgb1555(31, 31, 31));
  g3Point p[3];
  const vector v0 = {0, 0, 10}, v1 = {1, 0, 10}, v2 = {0, 1, 10};
  g3_RotatePoint(&p[0], &v0);
  g3_RotatePoint(&p[1], &v1);
  g3_RotatePoint(&p[2], &v2);
  g3Point* ccw[3] = {&p[0], &p[1], &p[2]};
  g3Point* cw[3] = {&p[0], &p[2], &p[1]};
  g3_DrawPolyIfFacing(3, ccw, bm, nullptr, nullptr);
  g3_DrawPolyIfFacing(3, cw, bm, nullptr, nullptr);
  EXPECT_EQ(fake().count("glDrawArrays"), 1) << "one winding faces the viewer";
  const vector toward = {0, 0, -1}, away = {0, 0, 1};
  g3_DrawPolyIfFacing(3, ccw, bm, &toward, &v0);
  g3_DrawPolyIfFacing(3, ccw, bm, &away, &v0);
  EXPECT_EQ(fake().count("glDrawArrays"), 2);
  EXPECT_EQ(g3_DrawPoly(3, cw, bm, MAP_TYPE_BITMAP), 1);
  EXPECT_EQ(fake().count("glDrawArrays"), 3);

  // A box of radius 1 about a point 10 ahead in the 500 x 400 window: half sizes 250 x 200, and
  // the matrix scale of the window's aspect.
  g_batches.clear();
  rend_SetFlatColor(0xFF00FF);
  vector s;
  g3_GetMatrixScale(&s);
  g3_DrawBox(nullptr, &p[0], 1);
  ASSERT_EQ(g_batches.size(), 4u);
  const float rx = 1 * s.x * 250 / 10, ry = 1 * s.y * 200 / 10;
  const int l = static_cast<int>(250 - rx + 0.5f), r = static_cast<int>(250 + rx + 0.5f);
  const int t = static_cast<int>(200 - ry + 0.5f), b = static_cast<int>(200 + ry + 0.5f);
  EXPECT_TRUE(Vertex(batch(0)[0], {float(100 + l), float(50 + t), 0}));
  EXPECT_TRUE(Vertex(batch(0)[1], {float(100 + r), float(50 + t), 0}));
  EXPECT_TRUE(Vertex(batch(2)[1], {float(100 + l), float(50 + b), 0}));
  EXPECT_TRUE(Vertex(batch(3)[1], {float(100 + l), float(50 + t), 0}));
  g3Point behind{};
  const vector pb = {0, 0, -1};
  g3_RotatePoint(&behind, &pb);
  g3_DrawBox(nullptr, &behind, 1);
  EXPECT_EQ(g_batches.size(), 4u);

  // Camera-facing bitmap: corners top-left first, clockwise on screen, at pos -/+ w and h.
  g_batches.clear();
  rend_SetLighting(1);
  rend_SetColorModel(0);
  const vector pos = {1, 2, 10};
  g3_DrawBitmap(&pos, 2, 1, bm, -1);
  EXPECT_EQ(OpenGL_state.texture_type, 1);
  EXPECT_TRUE(Vertex(last_batch()[0], {-1, 3, 10, 1, 1, 1, 1, 0, 0}));
  EXPECT_TRUE(Vertex(last_batch()[1], {3, 3, 10, 1, 1, 1, 1, 1, 0}));
  EXPECT_TRUE(Vertex(last_batch()[2], {3, 1, 10, 1, 1, 1, 1, 1, 1}));
  EXPECT_TRUE(Vertex(last_batch()[3], {-1, 1, 10, 1, 1, 1, 1, 0, 1}));
  rend_SetColorModel(1);
  g3_DrawBitmap(&pos, 2, 1, bm, 0xFF8000);
  EXPECT_TRUE(Vertex(last_batch()[0], {-1, 3, 10, 1, 0x80 / 255.0f, 0, 1}));

  // Turned by a quarter: a square's corners come round by one place.
  rend_SetLighting(0);
  g3_DrawRotatedBitmap(&pos, 0, 1, 1, bm, -1);
  std::vector<vector> square;
  for (int i = 0; i < 4; i++) square.push_back({last_batch()[i].x, last_batch()[i].y, last_batch()[i].z});
  EXPECT_TRUE(Vertex(last_batch()[0], {0, 3, 10, 1, 1, 1, 1, 0, 0}));
  g3_DrawRotatedBitmap(&pos, 0x4000, 1, 1, bm, 0x123456);
  int matches = 0;
  for (int shift : {1, 3}) {
    bool all = true;
    for (int i = 0; i < 4; i++) {
      const rend_vertex& v = last_batch()[i];
      const vector& w = square[(i + shift) % 4];
      all = all && std::fabs(v.x - w.x) < 1e-4f && std::fabs(v.y - w.y) < 1e-4f && std::fabs(v.z - w.z) < 1e-4f;
    }
    matches += all;
  }
  EXPECT_EQ(matches, 1);
  EXPECT_EQ(OpenGL_state.lighting, 3) << "a colour leaves flat lighting set";
  EXPECT_EQ(OpenGL_state.flat_color, 0x123456);

  // Planar: every corner lies in the plane through pos with the normal, at distance sqrt(w2 + h2).
  const vector normal = {0, 1, 0};
  g3_DrawPlanarRotatedBitmap(&pos, &normal, 0x1000, 3, 2, bm);
  for (int i = 0; i < 4; i++) {
    const rend_vertex& v = last_batch()[i];
    const vector d = vector{v.x, v.y, v.z} - pos;
    EXPECT_NEAR(d * normal, 0, 1e-5f);
    EXPECT_NEAR(vm_Length(&d), std::sqrt(13.0f), 1e-4f);
  }
  EXPECT_FLOAT_EQ(last_batch()[1].u0, 1);
  EXPECT_FLOAT_EQ(last_batch()[2].v0, 1);
}

// g3_StartFrame reads the clip window and the screen size from the render state.
TEST_F(FakeDrawTest, StartFrameReadsTheRenderState) {
  const vector eye = {1, 2, 3};
  matrix m;
  vm_SetIdentity(&m);
  g3_StartFrame(&eye, &m, 0.5f);
  const g3_view_state from_state = g3_View;
  g3_StartFrameInWindow(&eye, &m, 0.5f, {100, 600, 50, 450, 640, 480});
  EXPECT_EQ(0, std::memcmp(&from_state, &g3_View, sizeof g3_View));
  EXPECT_EQ(g3_View.window_width, 500);
  EXPECT_EQ(g3_View.window_height, 400);
}

}  // namespace
