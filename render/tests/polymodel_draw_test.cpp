// Model drawing on the real renderer (SDL's offscreen driver, Mesa): a one-triangle flat model, a
// textured model, a lightmapped model and a glow, read back pixel by pixel; a sphere of many
// states drawn in batches against the same drawn face by face; and a gouraud-lit sphere with an engine glow saved as render/model_lit.png in the build tree for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/lightmap.h"
#include "files/screen_image.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/g3_local.h"
#include "render/object_model_fields.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "render/polymodel_draw_local.h"
#include "render/rend_draw.h"
#include "render/tests/model_draw_kit.h"
#include "tests/support/bof_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"
#include "render/view_globals.h"
#include "world/lightmap_info.h"
#include "render/light_power_tables.h"

using namespace ks_test;
using model_draw_test::rgb1555;

namespace {

::testing::AssertionResult RgbNear(rgba8 actual, rgba8 expected, int tolerance = 4) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "pixel " << actual.r << "," << actual.g << "," << actual.b << " is not "
                                       << expected.r << "," << expected.g << "," << expected.b;
}

// One triangle around the view axis at the model's origin, facing the viewer.
BofSubmodel triangle(int32_t texture, uint8_t r, uint8_t g, uint8_t b) {
  BofSubmodel s;
  s.verts = {{-4, -3, 0}, {4, -3, 0}, {0, 4, 0}};
  s.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  BofFace f;
  f.normal = {0, 0, -1};
  f.texture = texture;
  f.rgb[0] = r;
  f.rgb[1] = g;
  f.rgb[2] = b;
  f.corners = {{0, 0, 1}, {1, 1, 1}, {2, 0.5f, 0}};
  s.faces.push_back(f);
  return s;
}

class ModelPixelTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;  // no GL context: nothing below may call GL
    // A fresh set-up records texture type 0 with unit 0's state unknown; going through type 1
    // makes the untextured state known, as any earlier textured drawing would.
    rend_SetTextureType(1);
    rend_SetTextureType(0);
    angle_InitTables();
    g3_ResetInstanceStack();
    rend_SetAlphaFactor(1);
    rend_SetOverlayType(0);
    rend_SetOverlayMap(-1);
    rend_SetZBias(0);
    kit_.begin();
    OpenGL_state.filtering = 0;
    // The view: from the origin down +z over the whole 640 x 480 frame.
    rend_SetClipWindow(0, 0, 640, 480, 0);
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
  }
  void TearDown() override {
    kit_.end();
    rend_SetOverlayType(0);
    rend_SetTextureType(0);
    rend_SetAlphaType(0);
    OpenGL_state.filtering = 1;
  }
  int bitmap(int w, int h, uint16_t pixel) { return kit_.bitmap(w, h, pixel); }
  int texture(const std::string& name, int image) { return kit_.texture(name, image); }
  int load(const BofModel& m, const std::string& name) { return kit_.load(m, name); }
  static vector at(float x, float y, float z) { return {x, y, z}; }
  static matrix identity() {
    matrix m;
    vm_SetIdentity(&m);
    return m;
  }

  model_draw_test::ModelDrawKit kit_;
};

// The centre of the frame, where the triangles drawn at (0, 0, 10) lie.
constexpr int kCx = 320, kCy = 240;

TEST_F(ModelPixelTest, OneTriangleFlatModel) {
  BofModel m;
  m.submodels.push_back(triangle(-1, 255, 128, 0));
  const int slot = load(m, "flat.bof");
  ASSERT_GE(slot, 0);
  const vector pos = at(0, 0, 10);
  const matrix o = identity();
  DrawPolygonModel(&pos, &o, slot, nullptr, 1, 1, 1, -1, 0, 0);
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {255, 128, 0, 0}));
  EXPECT_TRUE(RgbNear(PixelAt(kCx, 40), {0, 0, 0, 0})) << "above the triangle";

  // Gouraud: a flat face takes its colour times the channel scales.
  rend_ClearScreen(0);
  const vector light = at(0, 0, 1);
  DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &light, 0.5f, 1, 1, -1, 0, 0);
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {127, 128, 0, 0}));

  // Half transparent over the black frame.
  rend_ClearScreen(0);
  model_effect e = {};
  e.flags = MEF_ALPHA;
  e.alpha = 0.5f;
  SetPolymodelEffect(&e);
  DrawPolygonModel(&pos, &o, slot, nullptr, 1, 1, 1, -1, 1, 0);
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {127, 64, 0, 0}, 6));
}

TEST_F(ModelPixelTest, TexturedModelLitPerVertex) {
  texture("green", bitmap(8, 8, rgb1555(0, 31, 0)));
  BofModel m;
  m.textures = {"green"};
  m.submodels.push_back(triangle(0, 0, 0, 0));
  const int slot = load(m, "tex.bof");
  ASSERT_GE(slot, 0);
  const vector pos = at(0, 0, 10);
  const matrix o = identity();
  DrawPolygonModel(&pos, &o, slot, nullptr, 1, 1, 1, -1, 0, 0);
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {0, 255, 0, 0}));

  // Light straight onto the face gives full light; from the side, half.
  const vector head_on = at(0, 0, 1), side = at(1, 0, 0);
  rend_ClearScreen(0);
  DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &head_on, 1, 1, 1, -1, 0, 0);
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {0, 255, 0, 0}));
  rend_ClearScreen(0);
  DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &side, 1, 1, 1, -1, 0, 0);
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {0, 128, 0, 0}));
}

TEST_F(ModelPixelTest, LightmappedModel) {
  if (!Lightmap_entries) InitLightmapEntryPool();
  const int entry = AllocLightmapEntry(4, 4, 0, true);
  ASSERT_GE(entry, 0);
  const uint16_t lm = Lightmap_entries[entry].lightmap;
  ASSERT_NE(lm, LM_NONE);
  for (int i = 0; i < 16; i++) GameLightmaps[lm].pixels[i] = rgb1555(16, 16, 31);
  GameLightmaps[lm].flags |= LF_CHANGED;
  texture("white", bitmap(8, 8, rgb1555(31, 31, 31)));
  BofModel m;
  m.textures = {"white"};
  m.submodels.push_back(triangle(0, 0, 0, 0));
  const int slot = load(m, "lit.bof");
  ASSERT_GE(slot, 0);
  float u[3] = {0.5f, 0.5f, 0.5f}, v[3] = {0.5f, 0.5f, 0.5f};
  lightmap_object_face face = {3, static_cast<uint16_t>(entry), u, v};
  const int16_t counts[1] = {1};
  const lightmap_object_face* lists[1] = {&face};
  object_model_fields rec = {};
  rec.lm_num_submodels = 1;
  rec.lm_num_faces = counts;
  rec.lm_faces = lists;
  rec.lightmap_pool = Lightmap_entries;
  Current_object_lightmaps = &rec;
  const vector pos = at(0, 0, 10);
  const matrix o = identity();
  DrawPolygonModelLightmapped(&pos, &o, slot, nullptr, 0, 0, -1, 0, 0);
  const int half = 16 * 255 / 31;
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {half, half, 255, 0}));
  FreeLightmapEntry(entry);
}

TEST_F(ModelPixelTest, GlowAfterTheFaces) {
  Model_glow_bitmap = bitmap(16, 16, rgb1555(31, 31, 31));
  BofModel m;
  m.submodels.push_back(triangle(-1, 40, 40, 40));
  BofSubmodel glow;
  glow.parent = 0;
  glow.offset = {0, 0, -1};  // in front of the triangle
  glow.properties = "$glow=0,0,1,1";
  glow.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  BofFace f;
  f.corners = {{0}, {1}, {2}};
  glow.faces.push_back(f);
  m.submodels.push_back(glow);
  const int slot = load(m, "glow.bof");
  ASSERT_GE(slot, 0);
  const vector pos = at(0, 0, 10);
  const matrix o = identity();
  DrawPolygonModel(&pos, &o, slot, nullptr, 1, 1, 1, -1, 0, 0);
  // Additive blue at 204/255 over the grey face.
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy), {40, 40, 40 + 204, 0}, 6));
  // Outside the sprite (half size 1 at depth 9: about 36 pixels) the face alone.
  EXPECT_TRUE(RgbNear(PixelAt(kCx, kCy + 60), {40, 40, 40, 0}));
}

// The whole frame, rows bottom first, four bytes a pixel.
std::vector<uint8_t> frame() {
  screen_image* image = rend_CaptureScreen();
  if (!image) return {};
  std::vector<uint8_t> out(image->pixels, image->pixels + image->width * image->height * 4);
  delete image;
  return out;
}

// A sphere of radius 3 in 12 x 8 quads; face (stack j, slice i) takes texture slot texture_of(j, i)
// (-1 untextured) and, untextured, the colour colour_of(j, i).
template <typename TextureOf, typename ColourOf>
BofModel sphere(TextureOf texture_of, ColourOf colour_of) {
  BofModel m;
  BofSubmodel s;
  constexpr int kSlices = 12, kStacks = 8;
  const float pi = 3.14159265f;
  for (int j = 0; j <= kStacks; j++)
    for (int i = 0; i <= kSlices; i++) {
      const float th = pi * j / kStacks, ph = 2 * pi * i / kSlices;
      const ks_test::BofVec p = {std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
      s.verts.push_back({p.x * 3, p.y * 3, p.z * 3});
      s.normals.push_back(p);
    }
  for (int j = 0; j < kStacks; j++)
    for (int i = 0; i < kSlices; i++) {
      const int a = j * (kSlices + 1) + i, b = a + 1, c = a + kSlices + 2, d = a + kSlices + 1;
      BofFace f;
      f.texture = texture_of(j, i);
      const uint32_t rgb = colour_of(j, i);
      f.rgb[0] = static_cast<uint8_t>(rgb >> 16), f.rgb[1] = static_cast<uint8_t>(rgb >> 8);
      f.rgb[2] = static_cast<uint8_t>(rgb);
      const ks_test::BofVec& na = s.normals[a];
      const ks_test::BofVec& nc = s.normals[c];
      vector n = {na.x + nc.x, na.y + nc.y, na.z + nc.z};
      vm_Normalize(&n);
      f.normal = {n.x, n.y, n.z};
      f.corners = {{a, i / 3.0f, j / 2.0f},
                   {b, (i + 1) / 3.0f, j / 2.0f},
                   {c, (i + 1) / 3.0f, (j + 1) / 2.0f},
                   {d, i / 3.0f, (j + 1) / 2.0f}};
      s.faces.push_back(f);
    }
  m.submodels.push_back(s);
  return m;
}

// Faces of equal state drawn as one batch give the very pixels of the same faces drawn one by one
// with their own state changes: a model whose state changes between bands and mid-band
// (textures, untextured colours, a see-through texture, a light-emitting one), under each lighting
// and with the effect passes, sorted by texture or in face order.
TEST_F(ModelPixelTest, BatchedFacesGiveTheSamePixelsAsFaceByFace) {
  const int check = bitmap(64, 64, 0);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      GameBitmaps[check].pixels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? rgb1555(30, 26, 12) : rgb1555(12, 16, 28);
  texture("hull", check);
  texture("stripe", bitmap(8, 8, rgb1555(4, 28, 6)));
  kit_.texture("glass", bitmap(8, 8, rgb1555(20, 20, 31)), TXF_BLENDED, 0.5f);
  kit_.texture("lamp", bitmap(8, 8, rgb1555(31, 20, 0)), TXF_EMITS_LIGHT);
  // Slots: 0 hull, 1 stripe, 2 glass, 3 lamp. Bands of stacks: hull, untextured in runs of one
  // colour with single faces of another, stripe and hull alternating, glass, lamp, hull.
  BofModel model = sphere(
      [](int j, int i) {
        switch (j) {
          case 0:
          case 1: return 0;
          case 2: return -1;
          case 3: return i % 3 == 0 ? 1 : 0;
          case 4: return 2;
          case 5: return 3;
          default: return i < 6 ? 0 : -1;
        }
      },
      [](int j, int i) -> uint32_t { return (i % 4 == 3) ? 0x20e040 : (j == 2 ? 0xe02020 : 0x8080ff); });
  model.textures = {"hull", "stripe", "glass", "lamp"};
  const int slot = load(model, "bands.bof");
  ASSERT_GE(slot, 0);

  enum lighting { UNLIT, GOURAUD };
  const struct {
    const char* what;
    lighting light;
    uint32_t effects;
    bool state_limited;
  } cases[] = {
      {"unlit", UNLIT, 0, false},
      {"gouraud", GOURAUD, 0, false},
      {"sorted by texture", GOURAUD, 0, true},
      {"see-through model", UNLIT, MEF_ALPHA, false},
      {"specular and fog passes", GOURAUD, MEF_SPECULAR | MEF_FOG, false},
      {"specular of textures, tinted", GOURAUD, MEF_SPECULAR_TEX | MEF_COLOR, true},
  };
  const vector pos = at(0, 0, 10);
  matrix o;
  vm_MatrixFromAngles(&o, 0x0600, 0x1000, 0);
  vector light = at(1, -1, 1);
  vm_Normalize(&light);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model_effect e = {};
    e.flags = c.effects;
    e.alpha = 0.6f;
    e.mult_r = 0.9f, e.mult_g = 0.7f, e.mult_b = 1;
    e.spec_r = e.spec_g = e.spec_b = 1;
    e.spec_intensity = 0.6f;
    e.spec_light_pos = at(-20, 20, -10);
    e.fog_r = 0.5f, e.fog_g = 0.5f, e.fog_b = 0.6f;
    e.fog_depth = 4;
    e.fog_mode = MODEL_FOG_FROM_VIEWER;
    SetPolymodelEffect(&e);
    State_limited = c.state_limited;
    std::vector<uint8_t> shown[2];
    for (int by_face = 1; by_face >= 0; by_face--) {
      Model_draw_face_by_face = by_face != 0;
      rend_ClearScreen(0);
      if (c.light == GOURAUD)
        DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &light, 1, 1, 1, -1, 1, 0);
      else
        DrawPolygonModel(&pos, &o, slot, nullptr, 1, 1, 1, -1, 1, 0);
      shown[by_face] = frame();
    }
    Model_draw_face_by_face = false;
    ASSERT_FALSE(shown[0].empty());
    ASSERT_EQ(shown[0].size(), shown[1].size());
    size_t lit = 0, differ = 0;
    for (size_t i = 0; i < shown[0].size(); i += 4) {
      lit += (shown[1][i] | shown[1][i + 1] | shown[1][i + 2]) != 0;
      differ += memcmp(&shown[0][i], &shown[1][i], 3) != 0;
    }
    EXPECT_GT(lit, 20000u) << "the sphere covers a good part of the frame";
    EXPECT_EQ(differ, 0u) << "pixels differing from the face-by-face drawing";
  }
  State_limited = false;
}

// A sphere of 12 x 8 quads lit from the upper left, with a thruster glow behind it, saved for a
// person to look at.
TEST_F(ModelPixelTest, LitModelSavedAsPng) {
  std::vector<uint16_t> checks(64 * 64);
  const int check = bitmap(64, 64, 0);
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++)
      GameBitmaps[check].pixels[y * 64 + x] = ((x / 8 + y / 8) & 1) ? rgb1555(30, 26, 12) : rgb1555(12, 16, 28);
  texture("hull", check);
  Model_glow_bitmap = bitmap(16, 16, rgb1555(31, 31, 31));
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      const float d = std::hypot(x - 7.5f, y - 7.5f) / 8;
      GameBitmaps[Model_glow_bitmap].pixels[y * 16 + x] = d < 1 ? rgb1555(31, 31, 31) : 0;
    }

  BofModel m = sphere([](int, int) { return 0; }, [](int, int) { return 0xffffffu; });
  m.textures = {"hull"};
  BofSubmodel glow;
  glow.parent = 0;
  glow.offset = {2.4f, -1.6f, -1};
  glow.properties = "$thruster=1,0.6,0.2,0.6";
  glow.verts = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  BofFace g;
  g.corners = {{0}, {1}, {2}};
  glow.faces.push_back(g);
  m.submodels.push_back(glow);
  const int slot = load(m, "sphere.bof");
  ASSERT_GE(slot, 0);

  const vector pos = at(0, 0, 10);
  matrix o;
  vm_MatrixFromAngles(&o, 0x0600, 0x1000, 0);
  vector light = at(1, -1, 1);
  vm_Normalize(&light);
  model_effect e = {};
  e.flags = MEF_SPECULAR;
  e.spec_r = e.spec_g = e.spec_b = 1;
  e.spec_intensity = 0.6f;
  e.spec_light_pos = at(-20, 20, -10);
  SetPolymodelEffect(&e);
  DrawPolygonModelGouraud(&pos, &o, slot, nullptr, 0, &light, 1, 1, 1, -1, 1, 0);

  // The upper left, facing the light, is brighter than the lower right.
  const rgba8 lit = PixelAt(kCx - 50, kCy - 50), dark = PixelAt(kCx + 50, kCy + 50);
  EXPECT_GT(lit.r + lit.g + lit.b, dark.r + dark.g + dark.b + 60);
  EXPECT_TRUE(RgbNear(PixelAt(20, 20), {0, 0, 0, 0})) << "outside the sphere";

  SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "render" / "model_lit.png", "lit model");
}

}  // namespace
