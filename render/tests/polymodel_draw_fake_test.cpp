// Model drawing against the recording GL fake (no context): every polygon the drawing sends is
// captured with the render state it was sent under, so the tests read the order of the passes,
// the alpha types and values, the z bias, depth writes and polygon offset, and each corner's
// position, colour, alpha and coordinates. Models come from the test writer of tests/support.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/lightmap.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "render/g3_local.h"
#include "render/gl_loader_local.h"
#include "render/gl_shader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_texture_local.h"
#include "render/gl_window_local.h"
#include "render/object_model_fields.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "render/polymodel_draw_local.h"
#include "render/rend_draw_local.h"
#include "render/tests/model_draw_kit.h"
#include "render/render_local.h"
#include "tests/support/draw_state.h"
#include "tests/support/bof_writer.h"
#include "tests/support/gl_capture.h"
#include "tests/support/gl_fake.h"
#include "tests/support/tempdir.h"
#include "render/view_globals.h"
#include "world/lightmap_info.h"
#include "render/light_power_tables.h"

using namespace ks_test;
using model_draw_test::rgb1555;

namespace {

// The captured polygons and switches of tests/support/gl_capture.h, under this file's short names.
std::vector<drawn_polygon>& g_drawn = Captured_polygons;
bool& g_depth_writes = Captured_depth_writes;
bool& g_polygon_offset = Captured_polygon_offset;

// A face of the given corners (vertex numbers) with texture coordinates from the unit square.
BofFace face_of(std::vector<int32_t> corners, int32_t texture, BofVec normal = {0, 0, -1}) {
  static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
  BofFace f;
  f.normal = normal;
  f.texture = texture;
  for (size_t i = 0; i < corners.size(); i++) f.corners.push_back({corners[i], kU[i % 4], kV[i % 4]});
  return f;
}

// A submodel of `quads` unit quads facing the viewer (normal -z), quad k centred at (3k, 0, 0)
// of the submodel's frame, each with its own texture (-1 untextured).
BofSubmodel quads(std::vector<int32_t> textures, int32_t parent = -1, BofVec offset = {}) {
  BofSubmodel s;
  s.parent = parent;
  s.offset = offset;
  for (size_t k = 0; k < textures.size(); k++) {
    const float x = 3.0f * static_cast<float>(k);
    const int32_t base = static_cast<int32_t>(s.verts.size());
    s.verts.insert(s.verts.end(), {{x - 1, -1, 0}, {x + 1, -1, 0}, {x + 1, 1, 0}, {x - 1, 1, 0}});
    for (int i = 0; i < 4; i++) s.normals.push_back({0, 0, -1});
    s.faces.push_back(face_of({base, base + 1, base + 2, base + 3}, textures[k]));
  }
  return s;
}

// A glow or thruster submodel: one small face whose normal gives the trail's direction.
BofSubmodel sprite(const std::string& properties, int32_t parent, BofVec offset, BofVec normal = {0, 0, 1}) {
  BofSubmodel s;
  s.parent = parent;
  s.offset = offset;
  s.properties = properties;
  // The reader takes the glow's normal from the winding of the first three corners.
  if (normal.z > 0)
    s.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  else
    s.verts = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  s.faces.push_back(face_of({0, 1, 2}, -1, normal));
  return s;
}

// The writer's chain of boxes with the outward normal on each face (the writer leaves +z on all).
BofModel boxes(int count) {
  BofModel m = BoxChainModel(count);
  static const BofVec kNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (BofSubmodel& s : m.submodels)
    for (size_t f = 0; f < s.faces.size() && f < 6; f++) s.faces[f].normal = kNormals[f];
  return m;
}

class ModelDrawFakeTest : public GlFakeTest {
 protected:
  void SetUp() override {
    GlFakeTest::SetUp();
    InstallPolygonCapture();
    ks_test::ResetDrawingState(640, 480);
    angle_InitTables();
    g3_ResetInstanceStack();
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);

    kit_.begin();
    *Instance_frame() = {{0, 0, 0}, m};
    Model_glow_bitmap = bitmap(16, 8, rgb1555(31, 31, 31));
    fake_->clear();
  }
  void TearDown() override {
    kit_.end();
    opengl_FreeTranslateTables();
    opengl_FreeTextureCache();
    opengl_DestroyShaderPipeline();
    GlFakeTest::TearDown();
    OpenGL_state = {};
    g3_View.z_bias = 0;
  }

  int bitmap(int w, int h, uint16_t pixel) { return kit_.bitmap(w, h, pixel); }
  // A texture named `name` over a plain 8 x 8 bitmap; the handle.
  int texture(const std::string& name, uint32_t flags = 0, float opacity = 1.0f) {
    return kit_.texture(name, bitmap(8, 8, rgb1555(20, 20, 20)), flags, opacity);
  }
  int load(const BofModel& m, const std::string& name = "m.bof") { return kit_.load(m, name); }

  // Draws the model unlit at (0, 0, 10), facing the viewer, with the effect when given.
  void draw(int slot, const model_effect* effect = nullptr, int32_t mask = -1, uint8_t keep_tree = 0) {
    if (effect) SetPolymodelEffect(effect);
    const vector pos = {0, 0, 10};
    matrix m;
    vm_SetIdentity(&m);
    g_drawn.clear();
    DrawPolygonModel(&pos, &m, slot, nullptr, 1, 1, 1, mask, effect ? 1 : 0, keep_tree);
  }

  model_draw_test::ModelDrawKit kit_;
};

::testing::AssertionResult Near(const vector& a, float x, float y, float z, float eps = 1e-3f) {
  if (std::fabs(a.x - x) <= eps && std::fabs(a.y - y) <= eps && std::fabs(a.z - z) <= eps)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << x << ", " << y
                                       << ", " << z << ")";
}

// Faces first (opaque now, untextured in face order, see-through after the loop), then the
// submodel's specular and fog passes, the next root submodel likewise, and the glows last.
TEST_F(ModelDrawFakeTest, PassesComeInOrder) {
  texture("plain");
  texture("glass", TXF_BLENDED, 0.5f);
  BofModel m;
  m.textures = {"plain", "glass"};
  m.submodels.push_back(quads({0, 1, -1}));                    // 0: plain, glass, untextured
  m.submodels.push_back(sprite("$glow=1,0.5,0.25,2", 0, {}));  // 1: glow, child of 0
  m.submodels.push_back(quads({0}, -1, {0, 5, 0}));            // 2: a second root
  const int slot = load(m);
  ASSERT_GE(slot, 0);
  ASSERT_TRUE(Poly_models[slot].flags & PMF_FACING);

  model_effect e = {};
  e.flags = MEF_SPECULAR | MEF_FOG;
  e.spec_r = 1;
  e.spec_intensity = 1;
  e.spec_light_pos = {0, 0, 0};
  e.fog_mode = MODEL_FOG_FROM_VIEWER;
  e.fog_depth = 100;
  e.fog_g = 1;
  draw(slot, &e);

  struct Want {
    int8_t alpha_type;
    int texture_type;
    bool depth_writes, polygon_offset;
    float z_bias;
  };
  const std::vector<Want> want = {
      {6, 1, true, false, 0},                                                        // submodel 0: plain
      {5, 0, true, false, 0},                                                        // untextured
      {5, 1, true, false, 0},                                                        // glass, after the loop
      {12, 0, false, false, 0},                                                      // specular over the three faces
      {12, 0, false, false, 0}, {12, 0, false, false, 0}, {4, 0, false, true, 0},    // fog over the three faces
      {4, 0, false, true, 0},   {4, 0, false, true, 0},   {6, 1, true, false, 0},    // submodel 2 and its passes
      {12, 0, false, false, 0}, {4, 0, false, true, 0},   {9, 1, false, false, -2},  // the glow, after every face
  };
  ASSERT_EQ(g_drawn.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g_drawn[i].alpha_type, want[i].alpha_type);
    EXPECT_EQ(g_drawn[i].texture_type, want[i].texture_type);
    EXPECT_EQ(g_drawn[i].depth_writes, want[i].depth_writes);
    EXPECT_EQ(g_drawn[i].polygon_offset, want[i].polygon_offset);
    EXPECT_FLOAT_EQ(g_drawn[i].z_bias, want[i].z_bias);
  }
  EXPECT_EQ(g_drawn[3].flat_color, 0xff0000u) << "specular colour";
  EXPECT_EQ(g_drawn[6].flat_color, 0x00ff00u) << "fog colour";
  EXPECT_EQ(g_drawn.back().alpha_value, 204);
  // The glow's colour goes to its corners; the sprite is 2 wide and 2 x 8 / 16 high.
  EXPECT_NEAR(g_drawn.back().vertices[0].r, 1.0f, 1e-6);
  EXPECT_NEAR(g_drawn.back().vertices[0].g, 127 / 255.0f, 1e-6);
  EXPECT_NEAR(g_drawn.back().vertices[0].b, 63 / 255.0f, 1e-6);
  EXPECT_NEAR(std::fabs(g_drawn.back().view[1].x - g_drawn.back().view[0].x), 4.0f, 1e-3);
  EXPECT_NEAR(std::fabs(g_drawn.back().view[2].y - g_drawn.back().view[1].y), 2.0f, 1e-3);
  // Everything is put back.
  EXPECT_FLOAT_EQ(g3_View.z_bias, 0);
  EXPECT_TRUE(g_depth_writes);
  EXPECT_FALSE(g_polygon_offset);
  EXPECT_EQ(g3_InstanceDepth(), 0);
  EXPECT_TRUE(Near(Instance_frame()->pos, 0, 0, 0));
}

// The alpha type and value of a face by its texture's flags and opacity and the effect alpha.
TEST_F(ModelDrawFakeTest, AlphaTypesOfFaces) {
  const int t = texture("skin");
  BofModel m;
  m.textures = {"skin"};
  m.submodels.push_back(quads({0, -1}));
  const int slot = load(m);
  ASSERT_GE(slot, 0);
  struct Case {
    const char* what;
    uint32_t flags;
    float opacity;
    bool effect_alpha;
    int8_t textured_type;
    int textured_value;
    int untextured_value;
  };
  const Case cases[] = {
      {"plain", 0, 1.0f, false, 6, 255, 255},
      {"additive", TXF_ADDITIVE, 0.5f, false, 13, 127, 255},
      {"blended", TXF_BLENDED, 0.5f, false, 5, 127, 255},
      {"effect alpha", 0, 1.0f, true, 5, 63, 63},
      {"additive with effect alpha", TXF_ADDITIVE, 1.0f, true, 13, 63, 63},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Textures[t].flags = c.flags;
    Textures[t].opacity = c.opacity;
    model_effect e = {};
    e.flags = MEF_ALPHA;
    e.alpha = 0.25f;
    draw(slot, c.effect_alpha ? &e : nullptr);
    ASSERT_EQ(g_drawn.size(), 2u);
    // A see-through texture waits for the untextured face.
    const drawn_polygon& textured = c.flags ? g_drawn[1] : g_drawn[0];
    const drawn_polygon& untextured = c.flags ? g_drawn[0] : g_drawn[1];
    EXPECT_EQ(textured.alpha_type, c.textured_type);
    EXPECT_EQ(textured.alpha_value, c.textured_value);
    EXPECT_EQ(untextured.alpha_type, 5);
    EXPECT_EQ(untextured.alpha_value, c.untextured_value);
    // Vertex alpha types multiply the vertex alpha (1 here) into the corners.
    EXPECT_NEAR(untextured.vertices[0].a, c.untextured_value / 255.0f, 1e-6);
  }
}

// The record a caller set stays for later draws, but only a draw with the use-effect flag reads it.
TEST_F(ModelDrawFakeTest, EffectRecordNeedsTheUseEffectFlag) {
  texture("skin");
  BofModel m;
  m.textures = {"skin"};
  m.submodels.push_back(quads({0}));
  const int slot = load(m);
  model_effect e = {};
  e.flags = MEF_ALPHA;
  e.alpha = 0.5f;
  draw(slot, &e);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].alpha_type, 5);
  draw(slot);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].alpha_type, 6);
  EXPECT_EQ(GetPolymodelEffect().alpha, 0.5f);
}

// Thrusters: from 0.1 long on, int(length x 3) sprites at most 100, fewer when the size falls to
// 0.05 first; drawn from the far end back, each with z bias minus its size.
TEST_F(ModelDrawFakeTest, ThrusterSpritesCountAndOrder) {
  BofModel m;
  m.submodels.push_back(quads({-1}));
  m.submodels.push_back(sprite("$thruster=0,0,1,1", 0, {}, {0, 0, 1}));
  const int slot = load(m);
  ASSERT_GE(slot, 0);
  struct Case {
    float length_scale, size_scale;
    size_t sprites;
  };
  const Case cases[] = {
      {0.03f, 1, 0},    // 0.09 long: nothing
      {0.1f, 1, 0},     // 0.3 long: under one step, nothing (and no division by 0)
      {0.2f, 1, 1},     // 0.6 long: one sprite
      {1, 1, 9},        // 3 long: nine
      {20, 10, 100},    // 60 long: capped at 100
      {20, 0.52f, 91},  // size 0.52 shrinking by 0.0052 reaches 0.05 after 91
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length_scale);
    model_effect e = {};
    e.flags = MEF_THRUSTER;
    e.thruster_length_scale = c.length_scale;
    e.thruster_size_scale = c.size_scale;
    draw(slot, &e);
    ASSERT_EQ(g_drawn.size(), 1 + c.sprites);
    for (size_t i = 1; i < g_drawn.size(); i++) {
      EXPECT_EQ(g_drawn[i].alpha_type, 9);
      EXPECT_EQ(g_drawn[i].alpha_value, 76);
      EXPECT_FALSE(g_drawn[i].depth_writes);
      EXPECT_TRUE(std::isfinite(g_drawn[i].view[0].x));
    }
    if (c.sprites > 1) {
      // The last drawn is the first placed: full size, at the submodel's origin (view z 10).
      EXPECT_FLOAT_EQ(g_drawn.back().z_bias, -c.size_scale);
      EXPECT_NEAR(g_drawn.back().centre().z, 10.0f + g_drawn.back().z_bias, 1e-3) << "z bias moves the view depth";
      EXPECT_GT(g_drawn[1].centre().z, g_drawn.back().centre().z) << "the trail runs along the glow's normal";
      EXPECT_GT(g_drawn[1].z_bias, g_drawn.back().z_bias);
    }
    EXPECT_FLOAT_EQ(g3_View.z_bias, 0);
    EXPECT_TRUE(g_depth_writes);
  }
}

// Glow colours: the submodel's own, the effect's with 0x8000, none with 0x4000.
TEST_F(ModelDrawFakeTest, GlowColourAndSuppression) {
  BofModel m;
  m.submodels.push_back(quads({-1}));
  m.submodels.push_back(sprite("$glow=1,0,0,3", 0, {}));
  const int slot = load(m);
  draw(slot);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_FLOAT_EQ(g_drawn[1].vertices[0].r, 1);
  EXPECT_FLOAT_EQ(g_drawn[1].z_bias, -3);

  model_effect e = {};
  e.flags = MEF_GLOW_COLOR;
  e.glow_b = 1;
  draw(slot, &e);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_FLOAT_EQ(g_drawn[1].vertices[0].r, 0);
  EXPECT_FLOAT_EQ(g_drawn[1].vertices[0].b, 1);

  e.flags = MEF_NO_GLOW;
  draw(slot, &e);
  EXPECT_EQ(g_drawn.size(), 1u);
}

// Facing submodels show the texture of their first face as a camera-facing bitmap in the second
// pass: alpha type 3 (9 for an additive texture) at the texture's opacity, depth writes off, half
// height = radius x height / width. One whose first face has no texture is skipped.
TEST_F(ModelDrawFakeTest, FacingSubmodels) {
  const int flare = texture("flare", 0, 0.5f);
  Textures[flare].image = bitmap(16, 8, rgb1555(31, 31, 31));
  BofModel m;
  m.textures = {"flare"};
  m.submodels.push_back(quads({-1}));
  m.submodels.push_back(quads({0}, 0, {0, 0, -2}));
  m.submodels[1].properties = "$facing";
  m.submodels.push_back(quads({-1}, 0, {0, 0, -2}));
  m.submodels[2].properties = "$facing";
  const int slot = load(m);
  ASSERT_GE(slot, 0);
  const float radius = Poly_models[slot].submodel[1].rad;
  ASSERT_GT(radius, 0);
  draw(slot);
  ASSERT_EQ(g_drawn.size(), 2u) << "the body's face, then one facing bitmap";
  const drawn_polygon& d = g_drawn[1];
  EXPECT_EQ(d.alpha_type, ALPHA_TYPE_CONSTANT);
  EXPECT_EQ(d.alpha_value, 127);
  EXPECT_FALSE(d.depth_writes);
  EXPECT_EQ(d.lighting, LS_NONE);
  EXPECT_NEAR(std::fabs(d.view[1].x - d.view[0].x), 2 * radius, 1e-4);
  EXPECT_NEAR(std::fabs(d.view[2].y - d.view[1].y), radius, 1e-4);
  EXPECT_TRUE(g_depth_writes);

  Textures[flare].flags = TXF_ADDITIVE;
  draw(slot);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[1].alpha_type, 9);
}

// A mask of 0x5 with keep-tree 0 draws submodel 0 in its place and submodel 2 about its own
// centre at the model's origin; submodel 1 is never drawn; the offsets are put back.
TEST_F(ModelDrawFakeTest, MaskDrawsSelectedSubmodelsApart) {
  const int slot = load(boxes(3));
  ASSERT_GE(slot, 0);
  const vector offset2 = Poly_models[slot].submodel[2].offset;
  auto centres = [] {
    std::vector<float> xs;
    for (const drawn_polygon& d : g_drawn) xs.push_back(d.centre().x);
    return xs;
  };
  draw(slot, nullptr, 0x5, 0);
  std::vector<float> xs = centres();
  ASSERT_FALSE(xs.empty());
  bool origin = false, in_place_2 = false;
  for (float x : xs) {
    EXPECT_FALSE(x > 1.5f && x < 2.5f) << "submodel 1 drawn at x " << x;
    origin = origin || std::fabs(x) < 0.01f;
    in_place_2 = in_place_2 || x > 3;
  }
  EXPECT_TRUE(origin);
  // Submodel 2 centred: some face of it lies about x = 0 after the tree's own drawing.
  EXPECT_LT(std::fabs(g_drawn.back().centre().x), 1.01f);
  EXPECT_TRUE(in_place_2) << "submodel 0's tree still reaches submodel 2 in its place";
  EXPECT_TRUE(Near(Poly_models[slot].submodel[2].offset, offset2.x, offset2.y, offset2.z));

  draw(slot, nullptr, 0x5, 1);
  for (float x : centres()) EXPECT_FALSE(x > 1.5f && x < 2.5f);
  EXPECT_TRUE(std::fabs(g_drawn.back().centre().x) > 2.9f) << "keep-tree leaves submodel 2 in place";
}

// A submodel without faces hides its subtree; a custom submodel shows only with 0x80, its
// textured faces in the custom texture, all with z bias -0.5.
TEST_F(ModelDrawFakeTest, FacelessAndCustomSubmodels) {
  BofModel m = boxes(3);
  m.submodels[1].faces.clear();
  int slot = load(m, "faceless.bof");
  draw(slot);
  ASSERT_FALSE(g_drawn.empty());
  for (const drawn_polygon& d : g_drawn) EXPECT_LT(d.centre().x, 1.5f);

  // The custom submodel: an untextured face and one whose own texture is opaque.
  texture("paint");
  const int logo = texture("logo", TXF_ADDITIVE, 1.0f);
  BofModel c;
  c.textures = {"paint"};
  c.submodels.push_back(quads({-1}));
  c.submodels.push_back(quads({-1, 0}, 0, {0, 3, 0}));
  c.submodels[1].properties = "$custom";
  slot = load(c, "custom.bof");
  draw(slot);
  EXPECT_EQ(g_drawn.size(), 1u);
  model_effect e = {};
  e.flags = MEF_CUSTOM_TEXTURE;
  e.custom_texture = logo;
  draw(slot, &e);
  ASSERT_EQ(g_drawn.size(), 3u);
  EXPECT_FLOAT_EQ(g_drawn[0].z_bias, 0);
  EXPECT_FLOAT_EQ(g_drawn[1].z_bias, -0.5f);
  EXPECT_EQ(g_drawn[1].texture_type, 0) << "untextured faces stay untextured";
  EXPECT_FLOAT_EQ(g_drawn[2].z_bias, -0.5f);
  EXPECT_EQ(g_drawn[2].alpha_type, 13) << "listed by its own opaque texture, drawn with the additive custom one";
  EXPECT_FLOAT_EQ(g3_View.z_bias, 0);
}

// "MultiColor" faces take the custom colour (scaled in gouraud drawing); the texture is looked up
// once and its handle kept.
TEST_F(ModelDrawFakeTest, MultiColorLookedUpOnce) {
  const int multi = texture("MultiColor");
  texture("plain");
  BofModel m;
  m.textures = {"MultiColor", "plain"};
  m.submodels.push_back(quads({0, 1}));
  const int slot = load(m);
  model_effect e = {};
  e.flags = MEF_CUSTOM_COLOR | MEF_COLOR;
  e.custom_color = 0x80c0ff;
  e.mult_r = e.mult_g = e.mult_b = 1;
  SetPolymodelEffect(&e);
  const vector pos = {0, 0, 10}, light = {0, 0, 1};
  matrix o;
  vm_SetIdentity(&o);
  g_drawn.clear();
  DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &light, 0.5f, 1, 1, -1, 1, 0);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(MultiColor_texture, multi);
  EXPECT_EQ(g_drawn[0].lighting, LS_FLAT);
  EXPECT_EQ(g_drawn[0].flat_color, 0x40c0ffu);
  EXPECT_EQ(g_drawn[1].lighting, LS_VERTEX) << "gouraud puts vertex light back for the next face";

  snprintf(Textures[multi].name, sizeof Textures[multi].name, "renamed");
  DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &light, 1, 1, 1, -1, 1, 0);
  EXPECT_EQ(MultiColor_texture, multi);
}

// A face seen edge-on (facing product 0) is drawn but gets no specular or fog pass.
TEST_F(ModelDrawFakeTest, EdgeOnFaceGetsNoOverlayPass) {
  BofModel m;
  BofSubmodel s;
  s.verts = {{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}};
  s.faces.push_back(face_of({0, 1, 2, 3}, -1, {1, 0, 0}));
  m.submodels.push_back(s);
  const int slot = load(m);
  model_effect e = {};
  e.flags = MEF_SPECULAR | MEF_FOG;
  e.fog_mode = MODEL_FOG_FROM_VIEWER;
  e.fog_depth = 10;
  draw(slot, &e);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].alpha_type, 5);
}

// Scrolling: period 2 at game time 4.5 moves u by 0.25; v without a period stays.
TEST_F(ModelDrawFakeTest, TextureScrollsWithGameTime) {
  const int t = texture("belt");
  Textures[t].scroll_u_period = 2;
  BofModel m;
  m.textures = {"belt"};
  m.submodels.push_back(quads({0}));
  const int slot = load(m);
  Game_time = 4.5f;
  draw(slot);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_NEAR(g_drawn[0].vertices[0].u0, 0.25f, 1e-6);
  EXPECT_NEAR(g_drawn[0].vertices[1].u0, 1.25f, 1e-6);
  EXPECT_NEAR(g_drawn[0].vertices[2].v0, 1.0f, 1e-6);
}

// State-limited: opaque faces sorted by texture handle (untextured as 0) and drawn from the last
// entry to the first; see-through faces still last, in face order.
TEST_F(ModelDrawFakeTest, StateLimitedBatchesAndTransparentFacesWait) {
  const int a = texture("a");
  texture("glass", TXF_BLENDED, 0.5f);
  const int b = texture("b");
  ASSERT_LT(a, b);
  BofModel m;
  m.textures = {"a", "glass", "b"};
  m.submodels.push_back(quads({1, 0, -1, 2, 1, 0}));  // faces at x = 0, 3, 6, 9, 12, 15
  const int slot = load(m);
  auto order = [] {
    std::vector<int> xs;
    for (const drawn_polygon& d : g_drawn) xs.push_back(static_cast<int>(std::lround(d.centre().x)));
    return xs;
  };
  draw(slot);
  EXPECT_EQ(order(), (std::vector<int>{3, 6, 9, 15, 0, 12}));
  State_limited = true;
  draw(slot);
  const std::vector<int> xs = order();
  ASSERT_EQ(xs.size(), 6u);
  EXPECT_EQ(xs[0], 9) << "texture b first";
  EXPECT_TRUE((xs[1] == 3 && xs[2] == 15) || (xs[1] == 15 && xs[2] == 3)) << "then texture a";
  EXPECT_EQ(xs[3], 6) << "untextured last";
  EXPECT_EQ(xs[4], 0);
  EXPECT_EQ(xs[5], 12);
}

// The fog pass's corner alphas: from the viewer (mode 1) the view depth over the fog depth; from
// a plane, the depth beyond the plane along the view ray. No corner is ever NaN.
TEST_F(ModelDrawFakeTest, FogAlphas) {
  BofModel m;
  BofSubmodel s;
  s.verts = {{-1, -1, 40}, {-1, 1, 40}, {-1, 1, 140}, {-1, -1, 140}};  // model at z 10: depth 50 and 150
  s.faces.push_back(face_of({0, 1, 2, 3}, -1, {1, 0, 0}));
  m.submodels.push_back(s);
  const int slot = load(m);
  auto fog_alphas = [] {
    std::vector<float> a;
    for (const drawn_polygon& d : g_drawn)
      if (d.alpha_type == 4)
        for (const rend_vertex& v : d.vertices) a.push_back(v.a);
    return a;
  };
  model_effect e = {};
  e.flags = MEF_FOG;
  e.fog_depth = 100;
  e.fog_mode = MODEL_FOG_FROM_VIEWER;
  draw(slot, &e);
  std::vector<float> a = fog_alphas();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_NEAR(a[0], 0.5f, 1e-5);
  EXPECT_NEAR(a[2], 1.0f, 1e-5);

  // The fog behind the plane z = 100 (normal towards the viewer).
  e.fog_mode = 0;
  e.fog_plane_normal = {0, 0, -1};
  e.fog_plane_point = {0, 0, 100};
  draw(slot, &e);
  a = fog_alphas();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_NEAR(a[0], 0.0f, 1e-5) << "in front of the plane";
  EXPECT_NEAR(a[2], 0.5f, 1e-4) << "50 beyond the plane";

  // Planes that the view rays to corners 0 and 1 run along (eye and corner at the same plane
  // distance): wholly fogged or not by their side, never NaN. Then a fog depth of 0.
  struct Case {
    vector point;
    float depth;
    float corner0;  // -1: anything from 0 to 1
  };
  const Case cases[] = {{{0, 0, 10}, 100, 1}, {{0, 0, 0}, 100, 0}, {{0, 0, 100}, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point.z);
    e.fog_plane_normal = c.depth > 0 ? vector{50, 0, 1} : vector{0, 0, -1};
    e.fog_plane_point = c.point;
    e.fog_depth = c.depth;
    draw(slot, &e);
    a = fog_alphas();
    ASSERT_EQ(a.size(), 4u);
    for (float alpha : a) EXPECT_TRUE(alpha >= 0 && alpha <= 1) << alpha;
    if (c.corner0 >= 0) {
      EXPECT_EQ(a[0], c.corner0);
      EXPECT_EQ(a[1], c.corner0);
    }
  }
}

// The specular pass: alpha = intensity x s^4 where the reflection of the light meets the eye, 0
// where it points away; 0x400 picks faces by their texture's specular flags.
TEST_F(ModelDrawFakeTest, SpecularAlphas) {
  texture("shiny", 0x4);
  texture("dull");
  BofModel m;
  m.textures = {"shiny", "dull"};
  BofSubmodel s;
  s.verts = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {3, 0, 0}, {5, 0, 0}, {3, 2, 0}};
  s.faces.push_back(face_of({0, 1, 2}, 0));
  s.faces.push_back(face_of({3, 4, 5}, 1));
  m.submodels.push_back(s);
  const int slot = load(m);
  auto specular = [] {
    std::vector<const drawn_polygon*> out;
    for (const drawn_polygon& d : g_drawn)
      if (d.alpha_type == 12) out.push_back(&d);
    return out;
  };
  model_effect e = {};
  e.flags = MEF_SPECULAR;
  e.spec_intensity = 0.8f;
  e.spec_light_pos = {0, 0, 0};  // at the eye: straight back at corner 0
  draw(slot, &e);
  std::vector<const drawn_polygon*> sp = specular();
  ASSERT_EQ(sp.size(), 2u);
  EXPECT_NEAR(sp[0]->vertices[0].a, 0.8f, 1e-4);
  EXPECT_GT(sp[0]->vertices[1].a, 0);
  EXPECT_LT(sp[0]->vertices[1].a, 0.8f);
  EXPECT_FALSE(sp[0]->depth_writes);

  // A light behind the face reflects away from the eye.
  e.spec_light_pos = {0, 0, 20};
  draw(slot, &e);
  sp = specular();
  ASSERT_EQ(sp.size(), 2u);
  for (const rend_vertex& v : sp[0]->vertices) EXPECT_EQ(v.a, 0);

  e.flags = MEF_SPECULAR_TEX;
  e.spec_light_pos = {0, 0, 0};
  draw(slot, &e);
  sp = specular();
  ASSERT_EQ(sp.size(), 1u) << "only the face with a specular texture";
  EXPECT_NEAR(sp[0]->vertices[0].a, 0.8f, 1e-4);
}

// Gouraud light: (1 - normal . light) / 2 per vertex with the light carried into each submodel's
// frame, times the channel scales and the colour multipliers; the shared instance frame follows
// the walk and is put back.
TEST_F(ModelDrawFakeTest, GouraudLightAndFrames) {
  texture("skin");
  BofModel m;
  m.textures = {"skin"};
  m.submodels.push_back(quads({0}));
  m.submodels.push_back(quads({0}, 0, {2, 0, 0}));
  m.submodels[1].normals = {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const int slot = load(m);
  model_effect e = {};
  e.flags = MEF_COLOR;
  e.mult_r = 1;
  e.mult_g = 0.5f;
  e.mult_b = 0.25f;
  SetPolymodelEffect(&e);
  // The model banked a quarter turn: the world's light (1, 0, 0) lies along one of its y axes.
  matrix o;
  vm_MatrixFromAngles(&o, 0, 0, 0x4000);
  const vector pos = {0, 0, 10}, light = {1, 0, 0};
  const vector light_local = {o.rvec * light, o.uvec * light, o.fvec * light};
  ASSERT_GT(std::fabs(light_local.y), 0.99f);
  g_drawn.clear();
  DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &light, 1, 1, 0.5f, -1, 1, 0);
  ASSERT_EQ(g_drawn.size(), 2u);
  const vector normals[4] = {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(i);
    const float l = (1 - normals[i] * light_local) * 0.5f;
    const rend_vertex& v = g_drawn[1].vertices[i];
    EXPECT_NEAR(v.r, l, 1e-5);
    EXPECT_NEAR(v.g, l * 0.5f, 1e-5);
    EXPECT_NEAR(v.b, l * 0.5f * 0.25f, 1e-5);
  }
  EXPECT_EQ(g_drawn[1].lighting, LS_VERTEX);
  EXPECT_EQ(g_drawn[1].color_model, CM_RGB);
  // Submodel 1 lies 2 along the model's right axis.
  const vector want = pos + o.rvec * 2;
  EXPECT_TRUE(Near(g_drawn[1].frame_pos, want.x, want.y, want.z));
  EXPECT_TRUE(Near(g_drawn[0].frame_pos, 0, 0, 10));
  EXPECT_EQ(g3_InstanceDepth(), 0);
  EXPECT_TRUE(Near(Instance_frame()->pos, 0, 0, 0));
}

// Jitter scales each vertex by 1 + d x (game_rand() % 1000 - 500) / 500, one number per vertex;
// a jitter submodel without an effect takes the deform range last set.
TEST_F(ModelDrawFakeTest, JitterScalesEachVertex) {
  BofModel m;
  m.submodels.push_back(quads({-1}));
  m.submodels[0].verts = {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
  const int slot = load(m);
  model_effect e = {};
  e.flags = MEF_DEFORM;
  e.deform_range = 0.5f;
  game_srand(1234);
  std::vector<float> factors;
  for (int i = 0; i < 4; i++) factors.push_back(1 + 0.5f * static_cast<float>(game_rand() % 1000 - 500) / 500);
  game_srand(1234);
  draw(slot, &e);
  ASSERT_EQ(g_drawn.size(), 1u);
  const float xs[4] = {-1, 1, 1, -1};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(g_drawn[0].vertices[i].x, xs[i] * factors[i], 1e-5);
    EXPECT_NEAR(g_drawn[0].vertices[i].z, factors[i], 1e-5);
  }

  Poly_models[slot].submodel[0].flags |= SOF_JITTER;
  game_srand(1234);
  draw(slot);
  EXPECT_NEAR(g_drawn[0].vertices[0].z, factors[0], 1e-5) << "the last record's range";
}

// Lightmapped drawing: each face's overlay map is the lightmap of the entry the object's record
// names, with its corners' lightmap coordinates; faces the record does not cover are drawn with
// their texture alone; the overlay is off afterwards.
TEST_F(ModelDrawFakeTest, LightmappedFacesGetTheirEntries) {
  if (!Lightmap_entries) InitLightmapEntryPool();
  const int entry = AllocLightmapEntry(8, 8, 0, true);
  ASSERT_GE(entry, 0);
  const uint16_t lm = Lightmap_entries[entry].lightmap;
  ASSERT_NE(lm, LM_NONE);
  texture("wall");
  BofModel m;
  m.textures = {"wall"};
  m.submodels.push_back(quads({0, 0}));
  const int slot = load(m);

  float u[4] = {0.1f, 0.2f, 0.3f, 0.4f}, v[4] = {0.5f, 0.6f, 0.7f, 0.8f};
  lightmap_object_face faces[2] = {{4, static_cast<uint16_t>(entry), u, v}, {4, LME_NONE, u, v}};
  int16_t counts[1] = {2};
  const lightmap_object_face* lists[1] = {faces};
  object_model_fields rec = {};
  rec.lm_num_submodels = 1;
  rec.lm_num_faces = counts;
  rec.lm_faces = lists;
  rec.lightmap_pool = Lightmap_entries;
  Current_object_lightmaps = &rec;

  const vector pos = {0, 0, 10};
  matrix o;
  vm_SetIdentity(&o);
  g_drawn.clear();
  DrawPolygonModelLightmapped(&pos, &o, slot, nullptr, 0, 0, -1, 0, 0);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].overlay_type, 1);
  EXPECT_EQ(g_drawn[0].overlay_map, lm);
  // The lightmap path scales the coordinates by the lightmap's share of its square (8 of 8).
  EXPECT_NEAR(g_drawn[0].vertices[2].u1, 0.3f, 1e-6);
  EXPECT_NEAR(g_drawn[0].vertices[2].v1, 0.7f, 1e-6);
  EXPECT_EQ(g_drawn[1].overlay_map, -1) << "no entry: texture alone";
  EXPECT_EQ(Overlay_type, 0);

  // A record that does not match the model (fewer faces) lights nothing it does not cover, and
  // no record at all draws every face plain.
  counts[0] = 1;
  g_drawn.clear();
  DrawPolygonModelLightmapped(&pos, &o, slot, nullptr, 0, 0, -1, 0, 0);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].overlay_map, lm);
  EXPECT_EQ(g_drawn[1].overlay_map, -1);

  // A record lacking any part of what it names draws the faces plain rather than reading through
  // a null; the pool is the record's, whatever the world's pool global holds.
  const struct {
    const char* what;
    void (*spoil)(object_model_fields& r);
  } lacking[] = {
      {"no pool", [](object_model_fields& r) { r.lightmap_pool = nullptr; }},
      {"no face counts", [](object_model_fields& r) { r.lm_num_faces = nullptr; }},
      {"no face lists", [](object_model_fields& r) { r.lm_faces = nullptr; }},
      {"no submodels", [](object_model_fields& r) { r.lm_num_submodels = 0; }},
  };
  for (const auto& c : lacking) {
    object_model_fields spoilt = rec;
    c.spoil(spoilt);
    Current_object_lightmaps = &spoilt;
    g_drawn.clear();
    DrawPolygonModelLightmapped(&pos, &o, slot, nullptr, 0, 0, -1, 0, 0);
    ASSERT_EQ(g_drawn.size(), 2u) << c.what;
    EXPECT_EQ(g_drawn[0].overlay_map, -1) << c.what;
  }
  Current_object_lightmaps = nullptr;
  g_drawn.clear();
  DrawPolygonModelLightmapped(&pos, &o, slot, nullptr, 0, 0, -1, 0, 0);
  ASSERT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_drawn[0].overlay_map, -1);
  FreeLightmapEntry(entry);
}

// A face without corners, which the file format allows, is skipped; the others draw.
TEST_F(ModelDrawFakeTest, FaceWithoutCornersIsSkipped) {
  BofModel m;
  m.submodels.push_back(quads({-1, -1}));
  m.submodels[0].faces.push_back(BofFace{});
  m.submodels[0].faces[2].normal = {0, 0, -1};
  const int slot = load(m);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(Poly_models[slot].submodel[0].faces[2].nverts, 0);
  model_effect e = {};
  e.flags = MEF_SPECULAR | MEF_FOG;
  e.fog_mode = MODEL_FOG_FROM_VIEWER;
  e.fog_depth = 10;
  draw(slot, &e);
  EXPECT_EQ(g_drawn.size(), 6u) << "two faces, each with a specular and a fog pass";
}

// Slots out of range, free slots and models that failed to read draw nothing and leave the
// instance stack alone.
TEST_F(ModelDrawFakeTest, BadSlotsDrawNothing) {
  const std::string bad = kit_.dir().file("bad.bof");
  FILE* f = fopen(bad.c_str(), "wb");
  fwrite("GMDL\x08\x07\x00\x00", 1, 8, f);
  fclose(f);
  const int failed = LoadPolyModel(bad.c_str(), 1);
  for (int slot : {-1, MAX_POLY_MODELS, 5, failed}) {
    SCOPED_TRACE(slot);
    draw(slot);
    EXPECT_TRUE(g_drawn.empty());
    EXPECT_EQ(g3_InstanceDepth(), 0);
  }
}

}  // namespace

// Consecutive faces of equal state reach OpenGL as one batch: one ring map, one unmap and one
// multi-draw per run, each run's polygons in face order; a run costs at most four calls beyond
// the state changes between runs, and a model whose faces share one state costs four in all.
TEST_F(ModelDrawFakeTest, EqualStateRunsAreOneBatchEach) {
  texture("a");
  texture("b");
  texture("glass", TXF_BLENDED, 0.5f);
  // Texture slots of the model: 0 = a, 1 = b, 2 = glass; -1 untextured (colour per face).
  const struct {
    const char* what;
    std::vector<int32_t> textures;
    std::vector<uint8_t> reds;  // colour of each untextured face
    std::vector<int> runs;      // faces per run, in drawing order
    int calls;                  // every OpenGL call of the second draw
  } cases[] = {
      // 9 calls set the model's frame up (blending, units, viewport, four matrices), 4 draw each
      // run, and a texture change between runs costs 2 (unit, bind).
      {"one texture", {0, 0, 0, 0, 0}, {}, {5}, 9 + 4},
      {"texture changes mid-model", {0, 0, 1, 1, 1, 0}, {}, {2, 3, 1}, 9 + 3 * 4 + 2 * 2},
      {"untextured by colour", {-1, -1, -1, 0, 0}, {9, 9, 200, 0, 0}, {2, 1, 2}, 27},
      {"see-through faces wait for the opaque", {2, 0, 2, 0, 1}, {}, {2, 1, 2}, 27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BofModel m;
    m.textures = {"a", "b", "glass"};
    m.submodels.push_back(quads(c.textures));
    for (size_t k = 0; k < c.reds.size(); k++) m.submodels[0].faces[k].rgb[0] = c.reds[k];
    const int slot = load(m, std::string(c.what) + ".bof");
    ASSERT_GE(slot, 0);
    draw(slot);  // the textures are sent
    const std::vector<drawn_polygon> reference = g_drawn;
    fake().clear();
    draw(slot);
    const std::vector<gl_call> draws = fake().calls_of("glMultiDrawArrays");
    ASSERT_EQ(draws.size(), c.runs.size());
    for (size_t r = 0; r < draws.size(); r++) {
      EXPECT_EQ(draws[r].args[0], GL_TRIANGLE_FAN);
      EXPECT_EQ(draws[r].args[1], c.runs[r]) << "run " << r;
      for (int k = 0; k < c.runs[r]; k++) EXPECT_EQ(draws[r].args[3 + 2 * k], 4) << "run " << r << " face " << k;
    }
    EXPECT_EQ(fake().count("glDrawArrays"), 0);
    EXPECT_EQ(fake().count("glMapBufferRange"), static_cast<int>(c.runs.size()));
    EXPECT_EQ(fake().count("glUnmapBuffer"), static_cast<int>(c.runs.size()));
    EXPECT_EQ(fake().calls().size(), static_cast<size_t>(c.calls));
    // Each run's four calls come together: nothing else reaches OpenGL while its slot is mapped.
    const std::vector<std::string> names = fake().names();
    int runs = 0;
    for (size_t i = 0; i < names.size(); i++) {
      if (names[i] != "glMapBufferRange") continue;
      runs++;
      ASSERT_GE(i, 1u);
      ASSERT_LT(i + 2, names.size());
      EXPECT_EQ(names[i - 1], "glBindBuffer");
      EXPECT_EQ(names[i + 1], "glUnmapBuffer");
      EXPECT_EQ(names[i + 2], "glMultiDrawArrays");
    }
    EXPECT_EQ(runs, static_cast<int>(c.runs.size()));

    // The same polygons with the same vertices and state as drawn face by face.
    Model_draw_face_by_face = true;
    draw(slot);
    Model_draw_face_by_face = false;
    ASSERT_EQ(g_drawn.size(), reference.size());
    ASSERT_EQ(g_drawn.size(), c.textures.size());
    for (size_t k = 0; k < g_drawn.size(); k++) {
      EXPECT_EQ(g_drawn[k].alpha_type, reference[k].alpha_type) << k;
      EXPECT_EQ(g_drawn[k].alpha_value, reference[k].alpha_value) << k;
      EXPECT_EQ(g_drawn[k].texture_type, reference[k].texture_type) << k;
      EXPECT_EQ(g_drawn[k].flat_color, reference[k].flat_color) << k;
      ASSERT_EQ(g_drawn[k].vertices.size(), reference[k].vertices.size()) << k;
      EXPECT_EQ(memcmp(g_drawn[k].vertices.data(), reference[k].vertices.data(),
                       reference[k].vertices.size() * sizeof(rend_vertex)),
                0)
          << k;
    }
  }
}

// A see-through face drawn after the opaque ones joins the last opaque face's run when their
// states are equal: in a custom submodel drawn with the effect's custom texture, both wear it.
TEST_F(ModelDrawFakeTest, SeeThroughFacesJoinTheLastRunOfEqualState) {
  const int paint = texture("paint");
  texture("glass", TXF_BLENDED, 0.5f);
  BofModel m;
  m.textures = {"paint", "glass"};
  m.submodels.push_back(quads({1, 0, 0}));
  m.submodels[0].properties = "$custom";
  const int slot = load(m);
  model_effect e = {};
  e.flags = MEF_CUSTOM_TEXTURE;
  e.custom_texture = paint;
  draw(slot, &e);  // the textures are sent
  const std::vector<drawn_polygon> batched = g_drawn;
  fake().clear();
  draw(slot, &e);
  const std::vector<gl_call> draws = fake().calls_of("glMultiDrawArrays");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].args[1], 3) << "the glass face waits for the opaque ones and joins their run";
  Model_draw_face_by_face = true;
  draw(slot, &e);
  Model_draw_face_by_face = false;
  ASSERT_EQ(g_drawn.size(), 3u);
  ASSERT_EQ(batched.size(), 3u);
  EXPECT_NEAR(g_drawn[2].centre().x, 0, 1e-4) << "the glass face (quad 0) comes last";
  for (size_t k = 0; k < g_drawn.size(); k++) {
    EXPECT_EQ(g_drawn[k].alpha_type, batched[k].alpha_type) << k;
    ASSERT_EQ(g_drawn[k].vertices.size(), batched[k].vertices.size()) << k;
    EXPECT_EQ(memcmp(g_drawn[k].vertices.data(), batched[k].vertices.data(),
                     batched[k].vertices.size() * sizeof(rend_vertex)),
              0)
        << k;
  }
}

namespace {

// The rotation and light of one point written out plainly (a point at a time, every test its own
// branch): what the drawing's rotation must give bit for bit.
g3Point plain_rotated_point(const vector& pos, const vector& normal, const float* alpha, int i) {
  g3Point p;
  memset(&p, 0xCC, sizeof p);
  const g3_view_state& view = g3_View;
  p.world_pos = pos;
  const vector d = pos - view.eye;
  p.view_pos = {d * view.view.rvec, d * view.view.uvec, d * view.view.fvec};
  p.flags = PNT_ROTATED;
  const vector& v = p.view_pos;
  uint8_t cc = 0;
  if (v.x > v.z) cc |= CC_OFF_RIGHT;
  if (v.y > v.z) cc |= CC_OFF_TOP;
  if (v.x < -v.z) cc |= CC_OFF_LEFT;
  if (v.y < -v.z) cc |= CC_OFF_BOT;
  if (v.z < 0) cc |= CC_BEHIND;
  if (v.z > view.far_z) cc |= CC_OFF_FAR;
  if (view.custom_on) {
    const vector& c = view.custom_point;
    const vector& n = view.custom_normal;
    const vector& s = view.scale;
    const float dist = ((v.x - c.x) / s.x) * n.x + ((v.y - c.y) / s.y) * n.y + ((v.z - c.z) / s.z) * n.z;
    if (dist < -0.005f) cc |= CC_OFF_CUSTOM;
  }
  p.codes = cc;
  p.a = alpha ? alpha[i] : 1.0f;
  const model_draw_state& st = Model_draw_state;
  if (st.lighting_mode == MODEL_LIGHT_LIGHTMAPPED) {
    p.r = p.g = p.b = 1.0f;
    p.flags |= PNT_RGBA;
  } else if (st.lighting_mode == MODEL_LIGHT_GOURAUD) {
    const float l = (1.0f - normal * st.light_dir) * 0.5f;
    p.r = l * st.scale_r;
    p.g = l * st.scale_g;
    p.b = l * st.scale_b;
    if (st.use_effect && (st.effect.flags & MEF_COLOR)) {
      p.r *= st.effect.mult_r;
      p.g *= st.effect.mult_g;
      p.b *= st.effect.mult_b;
    }
    p.flags |= PNT_RGBA;
  }
  return p;
}

}  // namespace

// The submodel's points rotated, coded and lit as a plain point-at-a-time reading gives them, byte
// for byte (points four at a time and the rest one by one), in every lighting mode, tinted or not,
// with and without vertex alphas, under a turned and scaled view with a far plane and under a
// custom plane; points on every side of the view, on its edges and at -0 among them; nothing past
// the submodel's points is written.
TEST_F(ModelDrawFakeTest, RotatedPointsMatchAPlainRotationBitForBit) {
  std::vector<vector> verts, normals;
  std::vector<float> alphas;
  // Points on the edges of the identity view: x = z, y = -z, z = 0, -0, the far plane.
  const vector edges[] = {{1, 0, 1}, {0, -2, 2}, {3, 3, 0}, {-0.0f, 0.5f, 4}, {1, 1, 20}, {-1, 0, -1}, {0, 0, -0.0f}};
  for (const vector& e : edges) verts.push_back(e);
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int>(seed >> 9) - (1 << 22)) / static_cast<float>(1 << 18);  // -16..16
  };
  while (verts.size() < 39) verts.push_back({next(), next(), next() + 8});
  for (size_t i = 0; i < verts.size(); i++) {
    vector n = {next(), next(), next()};
    vm_Normalize(&n);
    normals.push_back(n);
    alphas.push_back(0.25f + static_cast<float>(i % 7) * 0.125f);
  }
  poly_submodel sm = {};
  sm.verts = verts.data();
  sm.vertnorms = normals.data();
  sm.nverts = static_cast<int32_t>(verts.size());
  poly_model pm = {};
  pm.submodel = &sm;
  pm.n_models = 1;

  const model_draw_state saved = Model_draw_state;
  matrix turned;
  vm_MatrixFromAngles(&turned, 0x1234, 0x2345, 0x0567);
  matrix identity;
  vm_SetIdentity(&identity);
  const vector origin = {0, 0, 0}, eye = {0.5f, -1.25f, -3};
  const struct {
    const char* what;
    int mode;
    bool tint, alpha, turned, custom;
  } cases[] = {
      {"gouraud", MODEL_LIGHT_GOURAUD, false, true, false, false},
      {"gouraud tinted, no alphas", MODEL_LIGHT_GOURAUD, true, false, false, false},
      {"gouraud, turned and zoomed view, far plane", MODEL_LIGHT_GOURAUD, true, true, true, false},
      {"gouraud under a custom plane", MODEL_LIGHT_GOURAUD, false, true, true, true},
      {"lightmapped", MODEL_LIGHT_LIGHTMAPPED, false, true, true, false},
      {"unlit", MODEL_LIGHT_UNLIT, false, false, false, false},
  };
  uint8_t codes_seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.turned) {
      g3_StartFrame(&eye, &turned, 1.5f);
      g3_SetFarClipZ(12);
    } else {
      g3_StartFrame(&origin, &identity, 1);
      g3_SetFarClipZ(20);
    }
    const vector plane_point = {0, 0, 6}, plane_normal = {0.25f, 0, 1};
    g3_SetCustomClipPlane(c.custom ? 1 : 0, &plane_point, &plane_normal);
    sm.alpha = c.alpha ? alphas.data() : nullptr;
    Model_draw_state.lighting_mode = c.mode;
    Model_draw_state.scale_r = 0.75f;
    Model_draw_state.scale_g = 1;
    Model_draw_state.scale_b = 0.3f;
    Model_draw_state.light_dir = {0.3f, -0.5f, -0.8f};
    Model_draw_state.use_effect = c.tint;
    Model_draw_state.effect.flags = c.tint ? MEF_COLOR : 0;
    Model_draw_state.effect.mult_r = 0.9f;
    Model_draw_state.effect.mult_g = 0.6f;
    Model_draw_state.effect.mult_b = 0.35f;
    memset(Model_points, 0xCC, sizeof(g3Point) * (verts.size() + 1));
    RotateSubmodelPoints(&pm, 0);
    for (size_t i = 0; i < verts.size(); i++) {
      const g3Point want = plain_rotated_point(verts[i], normals[i], sm.alpha, static_cast<int>(i));
      EXPECT_EQ(memcmp(&Model_points[i], &want, sizeof want), 0)
          << "point " << i << ": codes " << int{Model_points[i].codes} << " want " << int{want.codes};
      codes_seen |= want.codes;
    }
    g3Point untouched;
    memset(&untouched, 0xCC, sizeof untouched);
    EXPECT_EQ(memcmp(&Model_points[verts.size()], &untouched, sizeof untouched), 0);
  }
  g3_SetCustomClipPlane(0, nullptr, nullptr);
  Model_draw_state = saved;
  EXPECT_EQ(codes_seen, CC_OFF_LEFT | CC_OFF_RIGHT | CC_OFF_BOT | CC_OFF_TOP | CC_OFF_FAR | CC_OFF_CUSTOM | CC_BEHIND);
}
