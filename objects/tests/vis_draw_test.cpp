// Effect drawing: bolt points against a model of the game random generator, electrical bolts over
// a model, coloured rings, discs and spheres, every kind of visual effect read back from the
// recording GL fake (vertices, texture coordinates, alpha types and values), splinters drawn and
// run, records full of hostile bytes, and a billboard, a blast ring, a beam and a disc drawn for
// real (saved as vis_effects.png in the build tree for a person to look at).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/screen_image.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "objects/bolts.h"
#include "objects/effect_calls.h"
#include "objects/fireball.h"
#include "objects/splinter.h"
#include "objects/vis_effect.h"
#include "objects/vis_effect_draw.h"
#include "objects_fixture.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/tests/child_process.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tests/support/bof_writer.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_capture.h"
#include "tests/support/gl_fake.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/output_capture.h"

using namespace ks_test;

namespace {

// Exact distance from the dot product of the difference with itself. The code under test measures
// lengths with vm_LengthApprox instead, so comparisons that involve its lengths need a tolerance.
float dist(const vector& a, const vector& b) {
  const vector d = a - b;
  return std::sqrt(d * d);
}

// ---- Bolt points ----

class BoltPoints : public ::testing::Test {
 protected:
  void SetUp() override { angle_InitTables(); }
};

// The same seed goes to game_rand and to the ModelRand copy, and the copy is stepped by hand in
// the order the code must draw: sideways first, then up. Swapping the two draws in MakeBoltPoints
// would fail here even though the bolt would look just as random.
TEST_F(BoltPoints, InnerPointsAreSpacedByAnNthAndJitteredInDrawOrder) {
  const vector start = {0, 0, 0}, end = {0, 0, 40};
  struct Case {
    int n;
    float jitter;
  } cases[] = {{2, 1}, {3, 0.5f}, {4, 2}, {10, 0.15f}, {50, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // Prefilled with a value far off the segment, so a point that MakeBoltPoints leaves unwritten
    // fails the checks below.
    std::vector<vector> pts(c.n, vector{99, 99, 99});
    game_srand(1234);
    ModelRand model{1234};
    MakeBoltPoints(&start, &end, pts.data(), c.n, c.jitter);
    EXPECT_EQ(dist(pts[0], start), 0);
    EXPECT_EQ(dist(pts[c.n - 1], end), 0);
    // Along +z the segment's frame has right = +x and up = +y.
    for (int k = 1; k <= c.n - 2; k++) {
      // A draw becomes a hundredth between -1.00 and 0.99, scaled by the jitter. For example, a
      // draw of 250 gives 250 % 200 - 100 = -50, so -0.5, and with jitter 2 the point moves -1.
      const float across = static_cast<float>(model.next() % 200 - 100) / 100 * c.jitter;
      const float up = static_cast<float>(model.next() % 200 - 100) / 100 * c.jitter;
      // The step is the length over n, not over n - 1. With n = 10 and length 40 the step is 4,
      // the last inner point sits at 32, and the final segment covers the remaining 8.
      const float along = vm_LengthApprox(&end) / static_cast<float>(c.n) * static_cast<float>(k);
      EXPECT_NEAR(pts[k].x, across, 1e-4) << k;
      EXPECT_NEAR(pts[k].y, up, 1e-4) << k;
      EXPECT_NEAR(pts[k].z, along, 1e-3) << k;
    }
    // Comparing the next value of both generators checks the number of draws as a whole: one draw
    // too many or too few puts them out of step. With n = 2 there are no inner points and so no
    // draws.
    EXPECT_EQ(game_rand(), model.next()) << "two draws per inner point, no more";
  }
  // n = 4: the inner points at a quarter and half of the way; the last segment is the rest.
  std::vector<vector> four(4);
  MakeBoltPoints(&start, &end, four.data(), 4, 0);
  EXPECT_NEAR(four[1].z, 10, 1e-3);
  EXPECT_NEAR(four[2].z, 20, 1e-3);
}

// The array is filled with sevens, so a write past the requested count shows up. A count of zero
// or less writes nothing, and a count of one writes just the start point.
TEST_F(BoltPoints, DegenerateCallsWriteOnlyWhatFits) {
  const vector a = {1, 2, 3}, b = {4, 5, 6};
  vector guard[4] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  MakeBoltPoints(&a, &b, guard, 0, 1);
  MakeBoltPoints(&a, &b, guard, -3, 1);
  EXPECT_EQ(guard[0].x, 7);
  MakeBoltPoints(&a, &b, guard, 1, 1);
  EXPECT_EQ(dist(guard[0], a), 0);
  EXPECT_EQ(guard[1].x, 7);
  game_srand(5);
  MakeBoltPoints(&a, &a, guard, 4, 1);
  for (const vector& p : guard) EXPECT_EQ(dist(p, a), 0) << "no length: every point at the start";
  ModelRand model{5};
  EXPECT_EQ(game_rand(), model.next()) << "and nothing drawn";
  // A null end or a null output has to return quietly; reaching the end of the test is the check.
  MakeBoltPoints(nullptr, &b, guard, 4, 1);
  MakeBoltPoints(&a, &b, nullptr, 4, 1);
}

// ---- Electrical bolts over a model ----

class Bolts : public ModelObjectsTest {
 protected:
  Bolts() : ModelObjectsTest("ks-bolts") {}
  // Writes the model to a file in the test's directory and loads it back, returning the model
  // index. EXPECT is used because ASSERT cannot be used in a function that returns a value.
  int load(const BofModel& m, const char* name) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }
  // Makes an object that can carry bolts: it needs both OF_POLYGON_OBJECT and a model number. The
  // reference points into the global Objects array, so it is good only while the object keeps its
  // slot.
  object& carrier(int model) {
    object& obj = Objects[make(OBJ_VIEWER, {5, 6, 7})];
    obj.flags |= OF_POLYGON_OBJECT;
    obj.model_num = static_cast<int16_t>(model);
    return obj;
  }
  // Collects the live bolts in slot order, with the highest index included. The test that replays
  // the random draws relies on this order being the order in which the bolts were made.
  static std::vector<const vis_effect*> bolts() {
    std::vector<const vis_effect*> out;
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == FB_ELECTRIC_BOLT) out.push_back(&Vis_effects[i]);
    return out;
  }
};

// Three draws make a bolt: the submodel, then its two vertices, each reduced by that submodel's
// own vertex count. The two vertices are independent draws, so they may coincide.
TEST_F(Bolts, EachBoltJoinsTwoRandomVerticesOfARandomSubmodel) {
  BofModel m = BoxChainModel(3);
  // The middle submodel gets a different vertex count from its neighbours, so reducing a draw by
  // the wrong submodel's count gives a wrong index.
  m.submodels[1].verts.resize(5);  // vertices 0..4 (faces keep pointing at 0..7: not drawn here)
  m.submodels[1].faces.clear();
  object& obj = carrier(load(m, "three.bof"));
  const int nverts[3] = {8, 5, 8};
  game_srand(99);
  ModelRand model{99};
  CreateElectricalBolts(&obj, 6);
  const auto made = bolts();
  ASSERT_EQ(made.size(), 6u);
  for (const vis_effect* e : made) {
    const int s = model.next() % 3;
    const int a = model.next() % nverts[s];
    const int b = model.next() % nverts[s];
    EXPECT_EQ(e->attach_submodel, s);
    EXPECT_EQ(e->attach_vert_a, a);
    EXPECT_EQ(e->attach_vert_b, b);
    EXPECT_EQ(e->attach_handle, obj.handle);
    EXPECT_EQ(e->attach_model, obj.model_num);
    EXPECT_EQ(e->flags, 0x61);
    EXPECT_FLOAT_EQ(e->life_left, 1);
    EXPECT_FLOAT_EQ(e->life_time, 1);
    // For bolts, velocity does not hold motion: the drawing tests below use x as the jitter and y
    // as the number of points per unit of length.
    EXPECT_FLOAT_EQ(e->velocity.x, 0.15f);
    EXPECT_FLOAT_EQ(e->velocity.y, 3);
    // Both ends of the record start at the carrier's position, (5, 6, 7); the attachment fields
    // say where on the model the bolt really runs.
    EXPECT_FLOAT_EQ(e->pos.y, 6);
    EXPECT_FLOAT_EQ(e->end_pos.z, 7);
  }
}

TEST_F(Bolts, ASubmodelWithoutVerticesWarnsAndMakesOneFewer) {
  BofModel m = BoxChainModel(2);
  m.submodels[0].verts.clear();
  m.submodels[0].faces.clear();
  m.submodels[0].name = "empty";
  object& obj = carrier(load(m, "hollow.bof"));
  // Find a seed whose draws pick the empty submodel once among three bolts.
  int seed = 1, empty = 0;
  // Replays the draws for three bolts per seed. An even first draw picks submodel 0, the empty
  // one, and costs one draw; an odd one costs two more for the vertices. Leaving those out would
  // put the replay out of step after the first good bolt and choose a wrong seed.
  for (;; seed++) {
    ModelRand r{static_cast<uint32_t>(seed)};
    empty = 0;
    for (int k = 0; k < 3; k++)
      if (r.next() % 2 == 0)
        empty++;
      else
        r.next(), r.next();
    if (empty == 1) break;
  }
  game_srand(seed);
  // Warnings have to pass the log threshold before the call, or the captured text would be empty.
  Log_threshold = KS_LOG_WARNING;
  OutputCapture out;
  CreateElectricalBolts(&obj, 3);
  EXPECT_NE(out.text().find("VIS: Submodel empty has 0 vertices!!!"), std::string::npos);
  EXPECT_EQ(bolts().size(), 2u);

  // This object has no OF_POLYGON_OBJECT flag, so it and the null object must leave the count at
  // the two bolts made above.
  object& plain = Objects[make(OBJ_VIEWER)];
  CreateElectricalBolts(&plain, 3);
  CreateElectricalBolts(nullptr, 3);
  EXPECT_EQ(bolts().size(), 2u) << "no model, no bolts";
}

// ---- Drawing over the recording GL fake ----

class VisDraw : public ModelObjectsTest {
 protected:
  VisDraw() : ModelObjectsTest("ks-visdraw") {}
  // Puts the renderer on the recording fake and starts a frame with the eye at the origin, an
  // identity orientation and zoom 1. View coordinates therefore equal world coordinates, which
  // lets the tests compare captured view points directly with the positions they set.
  void SetUp() override {
    ModelObjectsTest::SetUp();
    bm_InitBitmaps();
    ResetVClipTable();
    InitTextures();
    // Fireballs is a global table that outlives the test. Its images are kept for TearDown and
    // cleared to -1, so a kind has an image just where a test gives it one.
    for (int i = 0; i < NUM_FIREBALLS; i++) {
      saved_images_[i] = Fireballs[i].image;
      Fireballs[i].image = -1;
    }
    rend_Close();
    // Held in an optional so that the fake is built after rend_Close and destroyed at a chosen
    // point in TearDown, not at the end of the fixture's life.
    fake_.emplace();
    InstallPolygonCapture();
    ResetDrawingState(640, 480);
    ResetInstanceStack();
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
    Game_time = 0;
    Frame_count = 0;
    Captured_polygons.clear();
  }
  // The drawing state is released while the GL fake still exists, because the release may still
  // call GL. The table images go back before the bitmaps made by the test are freed, so no entry
  // is left pointing at a freed one.
  void TearDown() override {
    ReleaseDrawingState();
    fake_.reset();
    for (int i = 0; i < NUM_FIREBALLS; i++) Fireballs[i].image = saved_images_[i];
    ModelObjectsTest::TearDown();
    ReleaseAllTextures();
    FreeAllVClips();
    bm_ShutdownBitmaps();
  }
  // Makes a square bitmap of one 16-bit colour and returns its handle. The default side of 8 gives
  // 64 pixels, a count that the real drawing test below relies on when it repaints a frame.
  static int plain_bitmap(uint16_t pixel, int side = 8) {
    const int n = bm_AllocBitmap(side, side, 0);
    for (int i = 0; i < side * side; i++) GameBitmaps[n].pixels[i] = pixel;
    return n;
  }
  // Builds a clip by hand from white frames of 0.1 s. Clearing VCF_NOT_PAGED_IN marks the frames
  // as present, since there is no file behind this clip to load them from.
  static int make_vclip(int frames) {
    const int v = TakeVClipSlot();
    for (int f = 0; f < frames; f++) VClips[v].frames[f] = static_cast<int16_t>(plain_bitmap(0xFFFF));
    VClips[v].frame_count = static_cast<int16_t>(frames);
    VClips[v].frame_time = 0.1f;
    VClips[v].flags &= ~VCF_NOT_PAGED_IN;
    return v;
  }
  // The flags are added to whatever AllocateTextureSlot set, not put in their place. The opacity
  // is a fraction that the effects multiply into their alpha.
  static int texture_of(int bitmap, uint32_t flags = 0, float opacity = 1) {
    const int t = AllocateTextureSlot();
    Textures[t].image = bitmap;
    Textures[t].flags |= flags;
    Textures[t].opacity = opacity;
    return t;
  }
  // A fresh effect record of id at pos, made at game time 0 with a life of 1 s.
  static vis_effect& effect(int id, vector pos = {0, 0, 20}) {
    const int n = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), 0, &pos);
    EXPECT_GE(n, 0);
    vis_effect& e = Vis_effects[n];
    // With creation at 0 and a life of 1, Game_time is directly the share of life gone for kinds
    // that read the clock. Kinds that read life_left ignore it, so their tests set that field
    // instead.
    e.creation_time = 0;
    e.life_time = e.life_left = 1;
    e.flags = 0;
    return e;
  }
  // Clears the capture, draws one effect and returns the global list itself. The next draw
  // overwrites what the reference shows, so tests that keep a result across draws copy it with
  // auto.
  static const std::vector<drawn_polygon>& draw(vis_effect& e) {
    Captured_polygons.clear();
    DrawVisEffect(&e);
    return Captured_polygons;
  }
  // Half of the drawn quad's diagonal in view space.
  static float reach(const drawn_polygon& d) {
    // One corner is enough because the billboards are squares facing the viewer. A half width of 2
    // gives 2 x 1.414 = 2.83, so callers divide by the root of two to get the half width back.
    const vector c = d.centre(), p = d.view[0];
    return std::hypot(p.x - c.x, p.y - c.y);
  }
  // Where a world point lands on the screen.
  static vector screen_of(const vector& world) {
    // Goes through the same rotation and projection as the effects, under the view set in SetUp,
    // so a test can compare screen positions without repeating the camera's arithmetic. Just x and
    // y are meaningful in the result.
    g3Point p{};
    g3_RotatePoint(&p, &world);
    g3_ProjectPoint(&p);
    return {p.sx, p.sy, 0};
  }

  std::optional<GlFake> fake_;
  int16_t saved_images_[NUM_FIREBALLS]{};
};

// Three detail levels halve the quad count from 32 to 8, and a level above 2 counts as 2. The
// cases also tie the bool argument to the parity of the detail level, so that both alpha types get
// covered.
TEST_F(VisDraw, ColouredRingsAndDiscsFaceTheViewerWithTheirAlphas) {
  vector centre = {0, 0, 30};
  struct Case {
    uint8_t detail;
    size_t quads;
  } cases[] = {{0, 32}, {1, 16}, {2, 8}, {9, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.detail));
    Captured_polygons.clear();
    // The two alphas are inner then outer, and the last fraction gives the inner radius as a share
    // of the outer one: size 4 with 0.5 makes a band from 2 to 4.
    DrawColoredRing(&centre, 1.0f, 0.5f, 0.25f, 0.2f, 0.8f, 4, 0.5f, c.detail % 2 == 0, c.detail);
    ASSERT_EQ(Captured_polygons.size(), c.quads);
    for (const drawn_polygon& q : Captured_polygons) {
      ASSERT_EQ(q.view.size(), 4u);
      EXPECT_EQ(q.alpha_type, c.detail % 2 == 0 ? 12 : 4);
      EXPECT_EQ(q.texture_type, 0);
      EXPECT_EQ(q.lighting, LS_FLAT);
      // Worked out: 1.0 gives 255 = FF, 0.5 gives 127.5, cut to 127 = 7F, and 0.25 gives 63.75,
      // cut to 63 = 3F. Rounding instead would give 80 and 40.
      EXPECT_EQ(q.flat_color, 0xFF7F3Fu) << "each channel x 255, truncated";
      for (int k = 0; k < 4; k++) {
        const float r = std::hypot(q.view[k].x, q.view[k].y);
        EXPECT_NEAR(q.view[k].z, 30, 1e-3) << "in the plane facing the viewer";
        EXPECT_NEAR(r, k < 2 ? 4 : 2, 1e-3) << "outer, outer, inner, inner";
        EXPECT_NEAR(q.vertices[k].a, k < 2 ? 0.8f : 0.2f, 1e-5);
      }
    }
  }
  // The first quad of detail 0 starts at angle 0 and steps an n-th of a turn.
  Captured_polygons.clear();
  DrawColoredRing(&centre, 1, 1, 1, 1, 1, 4, 0.5f, true, 0);
  EXPECT_NEAR(Captured_polygons[0].view[0].x, 4, 1e-3);
  // With 32 quads the second corner lies 360 / 32 = 11.25 degrees on from the first.
  EXPECT_NEAR(std::atan2(Captured_polygons[0].view[1].y, Captured_polygons[0].view[1].x), 2 * M_PI / 32, 1e-3);

  // A soft disc without depth writes: the inner circle is the centre.
  Captured_polygons.clear();
  DrawColoredRingNoDepthWrite(&centre, 0, 0, 1, 0.9f, 0, 6, false, 1);
  ASSERT_EQ(Captured_polygons.size(), 16u);
  for (const drawn_polygon& q : Captured_polygons) {
    EXPECT_FALSE(q.depth_writes);
    EXPECT_NEAR(std::hypot(q.view[2].x, q.view[2].y), 0, 1e-4);
    EXPECT_NEAR(q.vertices[2].a, 0.9f, 1e-5);
    EXPECT_EQ(q.vertices[0].a, 0);
  }
  // Depth writes are global drawing state, so a call that turns them off has to turn them back on
  // or whatever is drawn next would be affected.
  EXPECT_TRUE(Captured_depth_writes);
  Captured_polygons.clear();
  DrawColoredRing(nullptr, 1, 1, 1, 1, 1, 1, 0, true, 0);
  EXPECT_TRUE(Captured_polygons.empty());
}

// A full sphere has 256 quads and those facing away are skipped, so about half should arrive. The
// radius, winding, alpha and random texture factors are checked on what is left.
TEST_F(VisDraw, SpheresDrawTheirNearSideWithRandomTextureFactors) {
  vector centre = {0, 0, 50};
  game_srand(31);
  ModelRand model{31};
  DrawColoredSphere(&centre, 0, 1, 0, 0.5f, 10, -1);
  float f[4];
  for (float& k : f) k = static_cast<float>(model.next() % 100) / 500 + 1;
  ASSERT_GT(Captured_polygons.size(), 40u);
  EXPECT_LT(Captured_polygons.size(), 256u / 2 + 16) << "about half the quads face the viewer";
  for (const drawn_polygon& q : Captured_polygons) {
    // Every quad drawn winds the same way on the screen: the way that faces the viewer.
    const vector& a = q.view[0];
    const vector& b = q.view[1];
    const vector& c = q.view[2];
    // Twice the signed area of the projected corner triangle: dividing by z applies the
    // perspective, then the two edges are crossed. With x right and y up, a negative result means
    // clockwise on the screen.
    const float area =
        (b.x / b.z - a.x / a.z) * (c.y / c.z - a.y / a.z) - (b.y / b.z - a.y / a.z) * (c.x / c.z - a.x / a.z);
    EXPECT_LT(area, 0);
    EXPECT_EQ(q.alpha_type, 1);
    // 0.5 x 255 = 127.5, truncated.
    EXPECT_EQ(q.alpha_value, 127);
    EXPECT_EQ(q.texture_type, 0);
    EXPECT_FALSE(q.depth_writes);
    for (int k = 0; k < 4; k++) EXPECT_NEAR(dist(q.view[k], centre), 10, 1e-3);
  }
  EXPECT_TRUE(Captured_depth_writes);
  const size_t flat_quads = Captured_polygons.size();

  // Textured: every quad carries the four factors of this call's draws.
  const int t = texture_of(plain_bitmap(0xFFFF));
  Captured_polygons.clear();
  game_srand(32);
  model = ModelRand{32};
  // The alpha of 2.0 is out of range on purpose. It must be held at 255, because a plain product
  // of 510 would not fit in a byte.
  DrawColoredSphere(&centre, 1, 1, 1, 2.0f, 10, t);
  // A factor runs from 1 to 1.198: a draw of 50 gives 50 / 500 + 1 = 1.1. All four are drawn once
  // per call and shared by the whole sphere, so each quad must show the same numbers.
  for (float& k : f) k = static_cast<float>(model.next() % 100) / 500 + 1;
  ASSERT_EQ(Captured_polygons.size(), flat_quads);
  EXPECT_EQ(Captured_polygons[0].alpha_type, 9);
  EXPECT_EQ(Captured_polygons[0].alpha_value, 255);
  const float want_u[4] = {0, f[0], f[1], 0}, want_v[4] = {0, 0, f[2], f[3]};
  for (const drawn_polygon& q : Captured_polygons)
    for (int k = 0; k < 4; k++) {
      EXPECT_FLOAT_EQ(q.vertices[k].u0, want_u[k]);
      EXPECT_FLOAT_EQ(q.vertices[k].v0, want_v[k]);
    }
  Captured_polygons.clear();
  // A negative radius draws nothing.
  DrawColoredSphere(&centre, 1, 1, 1, 1, -1, -1);
  EXPECT_TRUE(Captured_polygons.empty());
}

// The first call runs with the image still at -1 and must draw nothing. The second shows that the
// size argument is the half width of the quad, and that the colour arrives as flat lighting.
TEST_F(VisDraw, ColouredGlowsUseTheThrustBall) {
  vector centre = {0, 0, 20};
  DrawColoredGlow(&centre, 1, 0, 0, 2);
  EXPECT_TRUE(Captured_polygons.empty()) << "no image loaded";
  Fireballs[FB_THRUST_BALL].image = static_cast<int16_t>(plain_bitmap(0xFFFF));
  DrawColoredGlow(&centre, 1, 0, 0, 2);
  ASSERT_EQ(Captured_polygons.size(), 1u);
  EXPECT_EQ(Captured_polygons[0].alpha_type, 9);
  EXPECT_EQ(Captured_polygons[0].lighting, LS_FLAT);
  EXPECT_EQ(Captured_polygons[0].flat_color, 0xFF0000u) << "tinted";
  EXPECT_NEAR(reach(Captured_polygons[0]), 2 * std::sqrt(2.0f), 1e-3);
}

TEST_F(VisDraw, BillboardsTakeTheirAlphaSizeAndTurnFromTheirKind) {
  for (int id : {FB_EXPLOSION_AA, FB_EXPLOSION_E, FB_SMOKE_PUFF, FB_BLACK_SMOKE, FB_SMOLDER, FB_EXPLOSION_BLK_SHRK})
    Fireballs[id].image = static_cast<int16_t>(make_vclip(2));
  for (int id : {FB_HOT_SPARK, FB_MUZZLE_FLASH, FB_ROCKLETTE_1, FB_SUN_FLARE})
    Fireballs[id].image = static_cast<int16_t>(plain_bitmap(0xFFFF));
  // A half of 0 marks a case that draws nothing. Alpha 229 is 0.9 x 255 = 229.5 cut down, and 114
  // is half that strength, 0.45 x 255 = 114.75, at three quarters of the life. Size 100 shows the
  // caps, 40 for one explosion kind and 80 for two others.
  struct Case {
    int id;
    uint16_t flags;
    float size, t;
    int8_t alpha_type;
    int alpha;
    float half;  // half width drawn
  } cases[] = {
      {FB_EXPLOSION_BB, 0, 2, 0, 0, 0, 0},  // no image: nothing
      {FB_EXPLOSION_AA, 0, 2, 0, 9, 229, 3.6f},
      {FB_EXPLOSION_AA, 0, 2, 0.75f, 9, 114, 3.6f},
      {FB_EXPLOSION_AA, 0, 100, 0, 9, 229, 40},
      {FB_EXPLOSION_E, 0, 100, 0, 9, 229, 80},
      {FB_EXPLOSION_BLK_SHRK, 0, 100, 0, 9, 229, 80},
      {FB_EXPLOSION_AA, VF_EXPAND, 2, 0.5f, 9, 229, 1.5f},
      {FB_EXPLOSION_AA, VF_ATTACHED, 2, 0.5f, 9, 229, 3.6f},
      {FB_SMOKE_PUFF, 0, 1, 0.2f, 9, 76, 1},
      {FB_SMOKE_PUFF, 0, 1, 1.0f, 9, 0, 3.3f},
      {FB_SMOKE_PUFF, VF_REVERSE, 1, 1.0f, 9, 0, 1 / 3.3f},
      {FB_BLACK_SMOKE, 0, 1, 0.2f, 8, 76, 1},
      {FB_SMOLDER, 0, 1, 0.2f, 3, 76, 1},
      {FB_HOT_SPARK, 0, 2, 0.25f, 9, 229, 1.5f},
      {FB_MUZZLE_FLASH, 0, 2, 0.9f, 9, 128, 2},
      {FB_ROCKLETTE_1, 0, 2, 0.9f, 3, 255, 2},
      {FB_SUN_FLARE, 0, 2, 0.25f, 9, 229, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SCOPED_TRACE(c.t);
    vis_effect& e = effect(c.id);
    e.size = c.size;
    e.flags = c.flags;
    Game_time = c.t;
    const auto& got = draw(e);
    if (c.half == 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].alpha_type, c.alpha_type);
    EXPECT_NEAR(got[0].alpha_value, c.alpha, 1);
    // The tolerance is a thousandth of the expected half width, so the capped cases of 40 and 80
    // are held as tightly as the small ones.
    EXPECT_NEAR(reach(got[0]) / std::sqrt(2.0f), c.half, c.half * 1e-3f);
    EXPECT_FALSE(got[0].depth_writes);
    EXPECT_EQ(got[0].lighting, c.id == FB_ROCKLETTE_1 ? LS_FLAT : LS_NONE) << "rocklettes are tinted";
    EXPECT_TRUE(Captured_depth_writes);
    EXPECT_EQ(CurrentZBias(), 0);
    // The slot index comes from the record's address within Vis_effects, as VisEffectDelete takes
    // an index and not a pointer.
    VisEffectDelete(static_cast<int>(&e - Vis_effects));
  }

  // The turn: index x 5000, the rocklettes also 860 a frame, attached ones none.
  auto turn_of = [](const drawn_polygon& d) {
    const vector c = d.centre(), p = d.view[0];
    return std::atan2(p.y - c.y, p.x - c.x);
  };
  vis_effect& a = effect(FB_EXPLOSION_AA);
  vis_effect& b = effect(FB_EXPLOSION_AA);
  const double ta = turn_of(draw(a)[0]), tb = turn_of(draw(b)[0]);
  // The turn depends on the slot, so the real indices are read back. The check then holds wherever
  // the two records landed.
  const int ia = static_cast<int>(&a - Vis_effects), ib = static_cast<int>(&b - Vis_effects);
  // (A positive angle turns clockwise on the screen.)
  EXPECT_NEAR(std::remainder(ta - tb, 2 * M_PI), std::remainder((ib - ia) * 5000 / 65536.0 * 2 * M_PI, 2 * M_PI), 1e-3);
  vis_effect& r = effect(FB_ROCKLETTE_1);
  Frame_count = 0;
  const double r0 = turn_of(draw(r)[0]);
  Frame_count = 10;
  // Ten frames at 860 units make 8600, about 47 degrees. The record and its slot stay the same, so
  // the slot's share of the turn cancels out.
  EXPECT_NEAR(std::remainder(r0 - turn_of(draw(r)[0]), 2 * M_PI), 8600 / 65536.0 * 2 * M_PI, 1e-3);
  a.flags = VF_ATTACHED;
  EXPECT_NEAR(std::remainder(turn_of(draw(a)[0]) - 3 * M_PI / 4, 2 * M_PI), 0, 1e-3)
      << "unturned: corner at upper left";
}

// The texture's flag picks the alpha type and its opacity gives the alpha: 0.5 x 255 = 127.5, cut
// to 127. An expected alpha of -1 marks the handles that must draw nothing, one negative and one
// beyond the valid slots.
TEST_F(VisDraw, TexturedBillboardsFollowTheirTexture) {
  const int additive = texture_of(plain_bitmap(0xFFFF), TXF_ADDITIVE, 0.5f);
  const int plain = texture_of(plain_bitmap(0xFFFF), 0, 1);
  struct Case {
    int id, texture;
    int8_t alpha_type;
    int alpha;
  } cases[] = {{FB_CUSTOM_SMOKE, additive, 9, 127},
               {FB_CUSTOM_EXPLOSION, plain, 3, 255},
               {FB_PARTICLE, plain, 3, 255},
               {FB_PARTICLE, -1, 0, -1},
               {FB_PARTICLE, 5000, 0, -1}};
  for (const Case& c : cases) {
    vis_effect& e = effect(c.id);
    e.custom_handle = static_cast<int16_t>(c.texture);
    const auto& got = draw(e);
    if (c.alpha < 0) {
      EXPECT_TRUE(got.empty()) << c.texture;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.id;
    EXPECT_EQ(got[0].alpha_type, c.alpha_type) << c.id;
    EXPECT_EQ(got[0].alpha_value, c.alpha) << c.id;
  }
}

// The outer radius is size times the share of life gone, 8 x 0.25 = 2, and the inner radius is
// half of that. The outer alpha is the life left, 0.75, and it falls to 0 at the inner edge.
TEST_F(VisDraw, BlastRingsGrowFromHalfTheirRadius) {
  vis_effect& e = effect(FB_BLAST_RING_ORANGE, {0, 0, 30});
  e.custom_handle = static_cast<int16_t>(plain_bitmap(0xFFFF));
  e.size = 8;
  e.life_left = 0.75f;  // b = 0.25
  const auto& got = draw(e);
  ASSERT_EQ(got.size(), 20u);
  for (size_t k = 0; k < got.size(); k++) {
    const drawn_polygon& q = got[k];
    EXPECT_EQ(q.alpha_type, 14);
    EXPECT_FLOAT_EQ(q.z_bias, -1);
    EXPECT_FALSE(q.depth_writes);
    const float radii[4] = {2, 2, 1, 1}, alphas[4] = {0.75f, 0.75f, 0, 0};
    const float us[4] = {0.25f, 1.25f, 1.25f, 0.25f}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; i++) {
      EXPECT_NEAR(std::hypot(q.view[i].x, q.view[i].y), radii[i], 1e-3);
      EXPECT_NEAR(q.view[i].z, 29, 1e-3) << "facing the viewer, pulled one unit towards it";
      EXPECT_NEAR(q.vertices[i].a, alphas[i], 1e-5);
      EXPECT_FLOAT_EQ(q.vertices[i].u0, us[i]);
      EXPECT_FLOAT_EQ(q.vertices[i].v0, vs[i]);
    }
  }
  EXPECT_TRUE(Captured_depth_writes);
  EXPECT_EQ(CurrentZBias(), 0);
  // Reversed, the radius follows the life left instead: 8 x 0.75 = 6.
  e.flags = VF_REVERSE;
  EXPECT_NEAR(std::hypot(draw(e)[0].view[0].x, draw(e)[0].view[0].y), 6, 1e-3) << "shrinking";

  // A planar ring takes the normal of its plane from end_pos. A normal too short to give a
  // dependable direction draws nothing.
  e.flags = VF_PLANAR;
  e.end_pos = {0, 0.3f, 0};
  EXPECT_TRUE(draw(e).empty()) << "a normal shorter than 0.5";
  e.end_pos = {0, 1, 0};
  EXPECT_EQ(draw(e).size(), 20u);
  e.flags = 0;
  // A ring that faces the viewer needs a direction from its centre to the eye, and there is none
  // when both are at the origin.
  e.pos = {0, 0, 0};
  EXPECT_TRUE(draw(e).empty()) << "the viewer at its centre";
  e.pos = {0, 0, 30};
  // A zero life_time cannot be divided by, so the ring is treated as having run its full life.
  e.life_time = 0;
  EXPECT_EQ(draw(e).size(), 20u) << "no life: at its end";
  e.custom_handle = -1;
  EXPECT_TRUE(draw(e).empty());
}

// The alpha at the head is the share of life left, 1 - 0.25 = 0.75, and it runs to 0 at the other
// end. The result is one line with two vertices and no texture.
TEST_F(VisDraw, LineSparksFadeFromTheirHead) {
  vis_effect& e = effect(FB_LINE_SPARK, {0, 0, 20});
  e.lighting_color = 0x7C00;  // red
  e.velocity = {0, 0, -10};
  e.size = 4;
  Game_time = 0.25f;
  const auto& got = draw(e);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].vertices.size(), 2u);
  EXPECT_EQ(got[0].alpha_type, 12);
  EXPECT_EQ(got[0].texture_type, 0);
  EXPECT_NEAR(got[0].vertices[0].a, 0.75f, 1e-5);
  EXPECT_EQ(got[0].vertices[1].a, 0);
  // The colour is packed with five bits per channel. 0x7C00 has all five red bits set, 31, and
  // shifting that up by three gives 248.
  EXPECT_NEAR(got[0].vertices[0].r, 248 / 255.0f, 1e-5);
  EXPECT_EQ(got[0].vertices[0].g, 0);
  const vector tail = screen_of({0, 0, 24});
  EXPECT_NEAR(got[0].vertices[1].x, tail.x, 0.01);
  EXPECT_NEAR(got[0].vertices[1].y, tail.y, 0.01);
  // With VF_LINE the second point is taken from end_pos instead of being worked out from the
  // velocity, and the head starts at alpha 0.3.
  e.flags = VF_LINE;
  e.end_pos = {5, 0, 20};
  // This call draws and refills the capture; the line below reads the same polygon from
  // Captured_polygons, so the order matters.
  EXPECT_NEAR(draw(e)[0].vertices[0].a, 0.3f, 1e-5);
  EXPECT_NEAR(Captured_polygons[0].vertices[1].x, screen_of(e.end_pos).x, 0.01);
}

// The point count is length times points per unit, cut to a whole number and held at 50, and n
// points make n - 1 lines. For example 90 x 0.25 = 22.5 gives 22 points and 21 lines, while a
// length of 0.5 draws nothing even though its count would be 50.
TEST_F(VisDraw, BoltLinesNeedTwoPointsAndFadeWithDistance) {
  struct Case {
    float length, per_unit;
    uint16_t flags;
    size_t lines;
    float alpha;
  } cases[] = {
      {10, 0.15f, 0, 0, 0},     // 1.5 points
      {10, 0.25f, 0, 1, 0.7f},  // 2 points
      {10, 1, 0, 9, 0.7f},      // 10 points
      {100, 3, 0, 49, 0.7f},    // 300 points: 50
      {0.5f, 100, 0, 0, 0},     // shorter than 1
      {90, 0.25f, VF_MOVING, 21, 0.7f * 0.6f},
      {181, 0.25f, VF_MOVING, 0, 0},  // beyond 180: nothing
      {10, 1, VF_EXPAND, 9, 0.25f},   // the life left
      {10, 1e30f, 0, 49, 0.7f},       // absurd counts stay bounded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SCOPED_TRACE(c.per_unit);
    vis_effect& e = effect(FB_ELECTRIC_BOLT, {0, 0, 20});
    e.end_pos = {0, 0, 20 + c.length};
    // x is the jitter and y the points per unit, so changing per_unit alone sets how many lines a
    // length gives.
    e.velocity = {0.5f, c.per_unit, 0};
    e.flags = c.flags;
    e.life_left = 0.25f;
    const auto& got = draw(e);
    ASSERT_EQ(got.size(), c.lines);
    for (const drawn_polygon& l : got) {
      EXPECT_EQ(l.vertices.size(), 2u);
      EXPECT_NEAR(l.vertices[0].a, c.alpha, 1e-4);
      EXPECT_NEAR(l.vertices[1].a, c.alpha, 1e-4);
      EXPECT_EQ(l.alpha_type, 12);
      EXPECT_FALSE(l.depth_writes);
    }
    EXPECT_TRUE(Captured_depth_writes);
    VisEffectDelete(static_cast<int>(&e - Vis_effects));
  }
  // The points come from MakeBoltPoints with the record's jitter; the fx kind takes its colour.
  vis_effect& e = effect(FB_ELECTRIC_BOLT_FX, {0, 0, 20});
  e.end_pos = {0, 0, 30};
  e.velocity = {0.5f, 0.4f, 0};
  e.lighting_color = 0x03E0;  // green
  // Seeding before the draw and again before the direct MakeBoltPoints call gives both the same
  // jitter. The length of 10 at 0.4 points per unit makes 4 points, and so the 3 lines checked
  // here.
  game_srand(8);
  const auto& got = draw(e);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].flat_color, 0x00F800u);
  vector want[4];
  game_srand(8);
  MakeBoltPoints(&e.pos, &e.end_pos, want, 4, 0.5f);
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR(got[k].vertices[0].x, screen_of(want[k]).x, 0.01);
    EXPECT_NEAR(got[k].vertices[1].y, screen_of(want[k + 1]).y, 0.01);
  }
}

// velocity.x is the number of steps per unit of length and velocity.y the radius of the helix.
// Lines run from end_pos back towards pos, so the axis points go from z = 22 up to z = 30.
TEST_F(VisDraw, SineWavesWindAHelixFromTheirEnd) {
  vis_effect& e = effect(FB_SINE_WAVE, {0, 0, 30});
  e.end_pos = {0, 0, 20};
  e.velocity = {0.5f, 2, 0};  // two steps a unit... half a step a unit: 5 steps of 2 units
  e.life_left = 0.5f;
  const auto& got = draw(e);
  ASSERT_EQ(got.size(), 5u);
  // Each line ends on the circle of radius 2 around the axis point, 2 units further on.
  const int index = static_cast<int>(&e - Vis_effects);
  // The starting phase depends on the slot, 5000 units apiece, so waves in different slots are out
  // of step. Unsigned arithmetic lets it wrap, and the cast to angle below keeps it within one
  // turn.
  uint32_t at = static_cast<uint32_t>(index) * 5000u;
  matrix frame;
  const vector step = {0, 0, 2}, up = e.velocity;
  // The helix needs two directions across its axis. The velocity serves as the up hint here, so
  // the same hint has to be used to get matching uvec and rvec.
  vm_MatrixFromForward(&frame, &step, &up);
  for (int k = 0; k < 5; k++) {
    const vector axis = {0, 0, 20 + 2.0f * (k + 1)};
    const angle a = static_cast<angle>(at);
    const vector p = axis + frame.uvec * (2 * angle_Sin(a)) + frame.rvec * (2 * angle_Cos(a));
    EXPECT_NEAR(got[k].vertices[1].x, screen_of(p).x, 0.01) << k;
    EXPECT_NEAR(got[k].vertices[1].y, screen_of(p).y, 0.01) << k;
    EXPECT_NEAR(got[k].vertices[0].a, 0.5f, 1e-5);
    // The phase moves on after a point is placed, so the first line already ends at the unadvanced
    // phase. 4000 units are about 22 degrees a step.
    at += 4000;
  }
  EXPECT_NEAR(got[0].vertices[0].x, screen_of(e.end_pos).x, 0.01) << "starts at the end point";
  // Ten units at 1e9 steps each would be 1e10 steps. The count is held at 1000 whatever the record
  // says.
  e.velocity.x = 1e9f;
  EXPECT_EQ(draw(e).size(), 1000u) << "steps are bounded";
  // No steps per unit, and further down no length, both leave nothing to draw.
  e.velocity.x = 0;
  EXPECT_TRUE(draw(e).empty());
  e.end_pos = e.pos;
  e.velocity.x = 1;
  EXPECT_TRUE(draw(e).empty());
}

TEST_F(VisDraw, TexturedBeamsAreOneQuadFacingTheViewer) {
  vis_effect& e = effect(FB_TEXTURED_BEAM, {-10, 0, 40});
  e.end_pos = {10, 0, 40};
  e.width = 2;
  e.custom_handle = static_cast<int16_t>(plain_bitmap(0xFFFF));
  // A copy, because q below refers into it while other calls may refill the capture. Assigning to
  // got again further down ends the use of q.
  auto got = draw(e);
  ASSERT_EQ(got.size(), 1u);
  const drawn_polygon& q = got[0];
  EXPECT_EQ(q.alpha_type, 3);
  EXPECT_EQ(q.alpha_value, 255);
  EXPECT_EQ(q.color_model, CM_MONO);
  // The corners go round the quad: two at pos, then two at end_pos. v runs along the beam and u
  // across it. The width of 2 is a half width, which puts the corners at y = 2 and y = -2.
  const float xs[4] = {-10, -10, 10, 10}, us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int k = 0; k < 4; k++) {
    EXPECT_NEAR(q.view[k].x, xs[k], 1e-3);
    EXPECT_NEAR(std::fabs(q.view[k].y), 2, 1e-3);
    EXPECT_NEAR(q.view[k].z, 40, 1e-3);
    EXPECT_FLOAT_EQ(q.vertices[k].u0, us[k]);
    EXPECT_FLOAT_EQ(q.vertices[k].v0, vs[k]);
  }
  EXPECT_NE(q.view[0].y, q.view[1].y) << "the two corners at a lie on either side";

  // A scrolling texture with its opacity, faded by its life.
  const int t = texture_of(plain_bitmap(0xFFFF), TXF_ADDITIVE, 0.5f);
  Textures[t].scroll_u_period = 4;
  // With variant set, custom_handle is a texture slot; the first half of the test left it at 0 and
  // passed a bitmap handle. The two number spaces are separate, so the flag and the handle have to
  // change together.
  e.variant = 1;
  e.custom_handle = static_cast<int16_t>(t);
  e.flags = VF_EXPAND;
  e.life_left = 0.5f;
  Game_time = 5;
  got = draw(e);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].alpha_type, 9);
  // Texture opacity times life left: 0.5 x 0.5 x 255 = 63.75, truncated.
  EXPECT_EQ(got[0].alpha_value, 63);
  // 5 s in a 4 s period is 1.25 turns, and the whole turn drops out, leaving a shift of 0.25. Both
  // u edges move by it, so the texture slides without stretching.
  EXPECT_FLOAT_EQ(got[0].vertices[0].u0, 0.25f);
  EXPECT_FLOAT_EQ(got[0].vertices[1].u0, 1.25f);
  EXPECT_FLOAT_EQ(got[0].vertices[2].v0, 1);

  e.pos = {-10, 0, -40};
  e.end_pos = {10, 0, -40};
  EXPECT_TRUE(draw(e).empty()) << "behind the viewer";
}

// velocity carries settings here: x is the number of passes, y the scroll period and z the texture
// repeats along the bolt. Passes round up, so 2.5 draws 3 and 0.1 draws 1; zero or less draws
// none, and a huge value is held at 8.
TEST_F(VisDraw, LightningBoltsDrawOncePerPass) {
  const int t = texture_of(plain_bitmap(0xFFFF));
  struct Case {
    float passes;
    size_t drawn;
  } cases[] = {{2, 2}, {2.5f, 3}, {0.1f, 1}, {0, 0}, {-3, 0}, {1e20f, 8}};
  for (const Case& c : cases) {
    vis_effect& e = effect(FB_LIGHTNING_BOLT, {0, -10, 40});
    e.end_pos = {0, 10, 40};
    e.width = 4;
    e.custom_handle = static_cast<int16_t>(t);
    e.velocity = {c.passes, 2, 3};
    e.lighting_color = 0x001F;
    Game_time = 3;
    const auto& got = draw(e);
    ASSERT_EQ(got.size(), c.drawn) << c.passes;
    if (!got.empty()) {
      EXPECT_EQ(got[0].alpha_type, 9);
      // 0.7 x 255 = 178.5, truncated.
      EXPECT_EQ(got[0].alpha_value, 178);
      EXPECT_EQ(got[0].flat_color, 0x0000F8u);
      EXPECT_FLOAT_EQ(got[0].vertices[0].v0, 0.5f) << "3 s in a 2 s period";
      // The scroll offset of 0.5 plus the 3 repeats set in velocity.z.
      EXPECT_FLOAT_EQ(got[0].vertices[2].v0, 3.5f);
    }
    VisEffectDelete(static_cast<int>(&e - Vis_effects));
  }
  // With variant set the texture repeats along the length in widths.
  vis_effect& e = effect(FB_LIGHTNING_BOLT, {0, -10, 40});
  e.end_pos = {0, 10, 40};
  e.width = 4;
  e.custom_handle = static_cast<int16_t>(t);
  e.velocity = {1, 0, 3};
  // For this kind variant changes the tiling, not the meaning of custom_handle, which is a texture
  // slot either way. A length of about 20 at width 4 is 5 widths, times 3 repeats, so v ends near
  // 15.
  e.variant = 1;
  const auto& got = draw(e);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].vertices[0].v0, 0) << "no period: no scroll";
  EXPECT_NEAR(got[0].vertices[2].v0, 3 * vm_DistanceApprox(&e.pos, &e.end_pos) / 4, 1e-3);
}

// The half width is width times life left, ramped up over the first fifth of the life. At 0.9 left
// the ramp is halfway, 10 x 0.9 x 0.5 = 4.5; at 0.8 it is complete, giving 8; after that it just
// shrinks. At both ends of the life the quad is still submitted, with no width.
TEST_F(VisDraw, LineTrailsWidenThenThinOverTheirLife) {
  const int t = texture_of(plain_bitmap(0xFFFF));
  vis_effect& e = effect(FB_LINE_TRAIL, {-10, 0, 40});
  e.end_pos = {10, 0, 40};
  e.width = 10;
  e.custom_handle = static_cast<int16_t>(t);
  struct Case {
    float left, half;
  } cases[] = {{1.0f, 0}, {0.9f, 4.5f}, {0.8f, 8}, {0.4f, 4}, {0.0f, 0}};
  for (const Case& c : cases) {
    e.life_left = c.left;
    const auto& got = draw(e);
    ASSERT_EQ(got.size(), 1u) << c.left;
    EXPECT_NEAR(std::fabs(got[0].view[0].y), c.half, 1e-3) << c.left;
    EXPECT_NEAR(got[0].vertices[0].a, c.left * 0.7f, 1e-5);
    EXPECT_EQ(got[0].alpha_type, 6);
    EXPECT_EQ(got[0].lighting, LS_FLAT);
  }
  // An additive texture changes the alpha type from 6 to 14 and leaves the rest of the trail as it
  // was.
  Textures[t].flags |= TXF_ADDITIVE;
  EXPECT_EQ(draw(e)[0].alpha_type, 14);
}

TEST_F(VisDraw, MassTrailsAreTwoTubesAndSparkles) {
  const int tube = texture_of(plain_bitmap(0xFFFF));
  // Left without its name at first. The sparkles find their texture by name, so until it is named
  // below the lookup fails.
  const int sparkle = texture_of(plain_bitmap(0xFFFF));
  {
    // Drawn before the sparkle texture exists: tubes only, and the failed lookup is not kept.
    vis_effect& e = effect(FB_MASS_TRAIL, {0, 0, 10});
    e.end_pos = {0, 0, 40};
    e.custom_handle = static_cast<int16_t>(tube);
    EXPECT_EQ(draw(e).size(), 32u);
    VisEffectDelete(static_cast<int>(&e - Vis_effects));
  }
  // From here the lookup can succeed. If the earlier failure had been remembered, the cases below
  // would get no sparkles.
  snprintf(Textures[sparkle].name, TEXTURE_NAME_LEN, "MassTrail");
  struct Case {
    int id;
    float length;
    size_t sparkles;
  } cases[] = {{FB_MASS_TRAIL, 5.9f, 0},
               {FB_MASS_TRAIL, 30, 9},
               {FB_MASS_TRAIL, 1203, 399},
               {FB_MASS_TRAIL, 5000, 399},
               {FB_MASS_TRAIL_LARGE, 30, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    vis_effect& e = effect(c.id, {0, 0, 10});
    e.end_pos = {0, 0, 10 + c.length};
    e.width = 8;
    e.custom_handle = static_cast<int16_t>(tube);
    e.lighting_color = 0x7FFF;
    e.life_left = 0.5f;
    const auto& got = draw(e);
    // Two tubes of 16 quads come first, the inner one before the outer, then the sparkles. They
    // stand every 3 units between the ends: 30 / 3 = 10 gaps give 9 of them. Past 400 gaps the
    // spacing widens instead, so 1203 and 5000 units both give 399.
    ASSERT_EQ(got.size(), 32 + c.sparkles);
    const float d = c.id == FB_MASS_TRAIL_LARGE ? 6 : 2;
    for (int k = 0; k < 32; k++) {
      const drawn_polygon& q = got[k];
      EXPECT_EQ(q.alpha_type, 9);
      EXPECT_EQ(q.alpha_value, 63);
      // The inner tube has a fixed colour for its kind. The outer one takes lighting_color, where
      // full five-bit channels become 31 x 8 = 248 = F8.
      EXPECT_EQ(q.flat_color, k < 16 ? (c.id == FB_MASS_TRAIL_LARGE ? 0xFFAAAAu : 0xC8C8FFu) : 0xF8F8F8u);
      // The inner tube has a quarter of the outer radius: 0.5 inside 2 for the plain trail, 1.5
      // inside 6 for the large one.
      EXPECT_NEAR(std::hypot(q.view[0].x, q.view[0].y), k < 16 ? d / 4 : d, 1e-3);
      EXPECT_NEAR(q.view[0].z, 10 + c.length, 1e-2) << "the end ring first";
      // The texture repeats once every 2 units of length, so long trails are tiled and not
      // stretched.
      EXPECT_FLOAT_EQ(q.vertices[1].v0, c.length / 2);
      EXPECT_FLOAT_EQ(q.vertices[2].u0, 1);
    }
    if (c.sparkles) {
      // For 1203 units, 1203 / 3 = 401 is above the limit, so the spacing becomes 1203 / 400 =
      // 3.0075. For 5000 units it is 12.5.
      const float spacing = c.length / 3 > 400 ? c.length / 400 : 3;
      EXPECT_NEAR(got[32].centre().z, 10 + spacing, 1e-2);
      EXPECT_NEAR(got.back().centre().z, 10 + spacing * static_cast<float>(c.sparkles), 1e-1);
      EXPECT_EQ(got.back().lighting, LS_NONE);
    }
    EXPECT_TRUE(Captured_depth_writes);
    VisEffectDelete(static_cast<int>(&e - Vis_effects));
  }
}

TEST_F(VisDraw, RaindropsPuddlesAndSnow) {
  for (int id : {FB_RAINDROP, FB_PUDDLE, FB_WHITE_BALL})
    Fireballs[id].image = static_cast<int16_t>(plain_bitmap(0xFFFF));
  // A raindrop sits in the viewer's frame: (1, 0, 3) is one unit right, three ahead.
  vis_effect& drop = effect(FB_RAINDROP, {1, 0, 3});
  drop.size = 0.5f;
  Game_time = 0.05f;
  auto got = draw(drop);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NEAR(got[0].centre().x, 1, 1e-3);
  EXPECT_NEAR(got[0].centre().z, 3, 1e-3);
  EXPECT_EQ(got[0].alpha_value, 51) << "fading in: 0.5 x 0.4 x 255";
  // The drop shrinks by half its age: at 0.05 of its life the half width is 0.5 x 0.975 = 0.4875.
  EXPECT_NEAR(reach(got[0]) / std::sqrt(2.0f), 0.5f * (1 - 0.025f), 1e-4);

  vis_effect& puddle = effect(FB_PUDDLE, {0, -5, 20});
  // For a puddle end_pos is the normal of the surface it lies on, here straight up, so all its
  // corners must share the height of its centre.
  puddle.end_pos = {0, 1, 0};
  puddle.size = 2;
  Game_time = 0.75f;
  got = draw(puddle);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].alpha_value, 25) << "0.5 x 0.2 x 255";
  for (const vector& v : got[0].view) EXPECT_NEAR(v.y, -5, 1e-3) << "lying flat";
  EXPECT_FALSE(got[0].depth_writes);

  vis_effect& flake = effect(FB_WHITE_BALL, {0, 0, 20});
  flake.size = 0.5f;
  flake.lighting_color = 0x7C00;
  Game_time = 0.5f;
  got = draw(flake);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].alpha_value, 76) << "0.5 x 0.6 x 255";
  EXPECT_EQ(got[0].lighting, LS_FLAT);
  EXPECT_EQ(got[0].flat_color, 0xF80000u) << "tinted";
}

// Nothing is checked about what gets drawn: 3000 rounds of random records have to run through
// DrawVisEffect without a crash or a hang. Every third kind has an image, odd ids a plain bitmap
// and even ids a clip, so the paths with and without one are both taken.
TEST_F(VisDraw, HostileRecordsNeverCrash) {
  for (int id = 0; id < NUM_FIREBALLS; id++)
    if (id % 3 == 0) Fireballs[id].image = static_cast<int16_t>(id % 2 ? plain_bitmap(0xFFFF) : make_vclip(2));
  texture_of(plain_bitmap(0xFFFF));
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> any(-1e6f, 1e6f);
  const float odd[] = {0, -0.0f, 1e-30f, 1e30f, -1e30f, NAN, INFINITY, -INFINITY, 1, 2, 0.5f};
  vis_effect e{};
  for (int round = 0; round < 3000; round++) {
    auto* bytes = reinterpret_cast<uint8_t*>(&e);
    for (size_t i = 0; i < sizeof e; i++) bytes[i] = static_cast<uint8_t>(rng());
    // Writes fifteen floats in a row starting at pos.x, so it depends on the record laying out its
    // float fields without a gap from there. Half of them come from the list of awkward values,
    // among them NaN and the infinities, which random bytes would rarely hit.
    float* floats = &e.pos.x;
    for (int i = 0; i < 15; i++) floats[i] = rng() % 2 ? odd[rng() % std::size(odd)] : any(rng);
    e.id = static_cast<uint8_t>(rng() % 54);
    // Handles from -2 to 5, so that negative ones and small slot numbers both come up often; a
    // full 16-bit range would nearly always miss.
    e.custom_handle = static_cast<int16_t>(static_cast<int>(rng() % 8) - 2);
    Game_time = odd[rng() % std::size(odd)];
    Captured_polygons.clear();
    DrawVisEffect(&e);
  }
  DrawVisEffect(nullptr);
  SUCCEED();
}

// ---- Splinters ----

class Splinters : public VisDraw {
 protected:
  // The base SetUp has to run first, because the bitmaps and textures made at the end need its
  // tables.
  void SetUp() override {
    VisDraw::SetUp();
    // One submodel: a pentagon, a triangle and a quad textured 0, 1 and 5 (the model has two).
    BofModel m;
    BofSubmodel s;
    s.name = "shard";
    for (int v = 0; v < 5; v++) s.verts.push_back({static_cast<float>(v), 0, 0});
    auto face = [](int texture, int corners) {
      BofFace f;
      f.texture = texture;
      // u and v grow by different steps per corner, so a swapped pair or a corner taken from the
      // wrong place shows in the drawn vertices.
      for (int k = 0; k < corners; k++) f.corners.push_back({k, 0.1f * k, 0.2f * k});
      return f;
    };
    s.faces = {face(0, 5), face(1, 3), face(1, 4)};
    m.submodels.push_back(s);
    m.textures = {"a.ogf", "b.ogf"};
    const std::string path = dir_.file("shard.bof");
    ASSERT_TRUE(WriteBofFile(path, m));
    model_ = LoadPolyModel(path.c_str(), 0);
    ASSERT_GE(model_, 0);
    // Replaces whatever the two texture names loaded as with textures made here, so that the faces
    // have something to draw.
    Poly_models[model_].textures[0] = static_cast<int16_t>(texture_of(plain_bitmap(0xFFFF)));
    Poly_models[model_].textures[1] = static_cast<int16_t>(texture_of(plain_bitmap(0x801F)));
  }
  // A splinter borrows its look from a model: id holds the model index, and the state names the
  // submodel and face. Its shape comes from its own four points, not from the model's vertices.
  // The object is made as a viewer and then relabelled.
  object& splinter(int face) {
    object& obj = Objects[make(OBJ_VIEWER, {0, 0, 20})];
    obj.type = OBJ_SPLINTER;
    obj.id = static_cast<uint16_t>(model_);
    vm_SetIdentity(&obj.orient);
    auto& sp = obj.type_state.splinter;
    sp.splinter_submodel = 0;
    sp.splinter_face = static_cast<int16_t>(face);
    for (int k = 0; k < 4; k++) sp.splinter_verts[k] = {static_cast<float>(k), static_cast<float>(k % 2), 0};
    obj.life_time = 2;
    obj.life_left = 2;
    return obj;
  }
  int model_ = -1;
};

// The alpha is life left over life_time, held between 0 and 1: 1 of 2 seconds gives 127.5, cut to
// 127. A corner count of 0 marks the cases that draw nothing.
TEST_F(Splinters, AFaceOfAtMostFourCornersFadesOverItsLife) {
  struct Case {
    int face;
    float left;
    size_t corners;
    int alpha;
  } cases[] = {
      {0, 2, 4, 255},  // a pentagon from its first four
      {1, 1, 3, 127},  // a triangle, half its life gone
      {1, 0, 3, 0},    // at its end
      {1, -3, 3, 0},   // long past it: clear, not wrapped round to opaque
      {1, 9, 3, 255},  // more left than its life
      {2, 2, 0, 0},    // a texture outside the model's list
      {3, 2, 0, 0},    // no such face
      {-1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    SCOPED_TRACE(c.left);
    object& obj = splinter(c.face);
    obj.life_left = c.left;
    // Face 2 uses texture 1, so cutting the list to one entry puts it out of range. The count goes
    // back to 2 right after the draw, before any check can leave the loop body.
    if (c.face == 2) Poly_models[model_].n_textures = 1;
    Captured_polygons.clear();
    DrawSplinterObject(&obj);
    Poly_models[model_].n_textures = 2;
    if (c.corners == 0) {
      EXPECT_TRUE(Captured_polygons.empty());
      continue;
    }
    ASSERT_EQ(Captured_polygons.size(), 1u);
    const drawn_polygon& d = Captured_polygons[0];
    ASSERT_EQ(d.vertices.size(), c.corners);
    EXPECT_EQ(d.alpha_type, 1);
    EXPECT_EQ(d.alpha_value, c.alpha);
    EXPECT_EQ(d.lighting, LS_NONE);
    for (size_t k = 0; k < c.corners; k++) {
      EXPECT_NEAR(d.view[k].x, static_cast<float>(k), 1e-4);
      EXPECT_NEAR(d.view[k].y, static_cast<float>(k % 2), 1e-4);
      // The object stands at z = 20 unturned, so its points arrive as their own coordinates moved
      // by 20.
      EXPECT_NEAR(d.view[k].z, 20, 1e-4);
      EXPECT_FLOAT_EQ(d.vertices[k].u0, 0.1f * static_cast<float>(k));
      EXPECT_FLOAT_EQ(d.vertices[k].v0, 0.2f * static_cast<float>(k));
    }
    ObjDelete(OBJNUM(&obj));
  }
  object& obj = splinter(0);
  // life_left is still 2 here; the zero life_time alone has to make it fully clear, without a
  // division by zero.
  obj.life_time = 0;
  Captured_polygons.clear();
  DrawSplinterObject(&obj);
  ASSERT_EQ(Captured_polygons.size(), 1u);
  EXPECT_EQ(Captured_polygons[0].alpha_value, 0) << "no life: ended";
  obj.id = 999;
  Captured_polygons.clear();
  DrawSplinterObject(&obj);
  DrawSplinterObject(nullptr);
  EXPECT_TRUE(Captured_polygons.empty());
}

TEST_F(Splinters, TheyDieAtRandomAfterTheirLifeAndEveryEighthSmokes) {
  // Fillers in slots 0..9; slot 8 is freed again, so the first splinter takes it (it smokes) and
  // the second slot 10 (it does not).
  for (int i = 0; i < 10; i++) ASSERT_EQ(make(OBJ_VIEWER), i);
  ObjDelete(8);
  object& smoker = splinter(0);
  object& quiet = splinter(0);
  ASSERT_EQ(OBJNUM(&smoker), 8);
  ASSERT_EQ(OBJNUM(&quiet), 10);
  auto smoke = [] {
    int n = 0;
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      n += Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == FB_BLACK_SMOKE;
    return n;
  };
  for (object* obj : {&smoker, &quiet}) {
    // Clears the smoke of the previous splinter, so that the count starts from zero.
    VisEffectDeleteAll();
    game_srand(3);
    ModelRand model{3};
    int want = 0;
    for (int frame = 0; frame < 40; frame++) {
      SplinterDoFrame(obj);
      // The model draws just for a slot that is a multiple of 8, as && stops before the draw
      // otherwise. Three draws in four leave a puff. For slot 10 the expected count therefore
      // stays at 0.
      if (OBJNUM(obj) % 8 == 0 && model.next() % 4 != 0) want++;
    }
    EXPECT_EQ(smoke(), want) << "slot " << OBJNUM(obj);
    EXPECT_FALSE(obj->flags & OF_DEAD) << "alive while its life lasts";
  }
  // Past its life: each frame one draw, an even one ends it.
  object& old = quiet;
  old.life_left = 0;
  game_srand(4);
  ModelRand model{4};
  int frames = 0;
  // The limit of 100 frames keeps a splinter that refuses to die from hanging the test.
  while (!(old.flags & OF_DEAD) && frames < 100) {
    SplinterDoFrame(&old);
    frames++;
    const int r = model.next();
    // The model decides when the splinter should be dead and leaves the loop there, so a missing
    // OF_DEAD is caught by the check below instead of being waited for.
    if (r % 2 == 0) break;
    if (OBJNUM(&old) % 8 == 0) model.next();
  }
  EXPECT_TRUE(old.flags & OF_DEAD);
  // Both generators must still be in step, which shows that the frames used no draws beyond the
  // expected ones.
  EXPECT_EQ(game_rand(), model.next());
  SplinterDoFrame(nullptr);
}

// ---- Drawn for real ----

TEST_F(VisDraw, ABillboardARingABeamAndADiscLightTheScreen) {
  // A real renderer starts in a child process, so the fake GL and the globals of this process stay
  // untouched. Results come back as printed numbers, and exit codes 3 and 4 tell a failed renderer
  // start from a failed effect creation.
  const ChildResult r = run_in_child([] {
    // SDL's offscreen driver needs no display, so the test can run on a machine without one. It
    // must be set before the renderer starts SDL.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!StartRenderer(640, 480)) _exit(3);
    angle_InitTables();
    ResetInstanceStack();
    rend_SetClipWindow(0, 0, 640, 480, 0);
    rend_ClearScreen(0);
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
    InitVisEffects();
    VisEffectDeleteAll();
    Game_time = 0;
    auto made = [](int id, vector pos) -> vis_effect& {
      const int n = VisEffectCreate(VIS_FIREBALL, static_cast<uint8_t>(id), 0, &pos);
      if (n < 0) _exit(4);
      vis_effect& e = Vis_effects[n];
      e.creation_time = 0;
      e.life_time = e.life_left = 1;
      e.flags = 0;
      return e;
    };
    // A red billboard at the upper left, a green ring at the upper right, a blue beam along the
    // bottom, a white disc in the middle.
    Fireballs[FB_EXPLOSION_AA].image = static_cast<int16_t>(make_vclip(1));
    // Repaints the clip's single 8 x 8 white frame red. The count of 64 matches the default side
    // of plain_bitmap.
    for (int i = 0; i < 64; i++) GameBitmaps[VClips[Fireballs[FB_EXPLOSION_AA].image].frames[0]].pixels[i] = 0xFC00;
    vis_effect& board = made(FB_EXPLOSION_AA, {-10, 6, 20});
    board.size = 2;
    DrawVisEffect(&board);
    vis_effect& ring = made(FB_BLAST_RING_ORANGE, {10, 6, 20});
    ring.custom_handle = static_cast<int16_t>(plain_bitmap(0x83E0));
    ring.size = 12;
    ring.life_left = 0.5f;  // radius 6, inner 3, outer alpha 0.5
    DrawVisEffect(&ring);
    vis_effect& beam = made(FB_TEXTURED_BEAM, {-12, -8, 20});
    beam.end_pos = {12, -8, 20};
    beam.width = 1;
    beam.custom_handle = static_cast<int16_t>(plain_bitmap(0x801F));
    DrawVisEffect(&beam);
    vector centre = {0, 0, 20};
    DrawColoredRingNoDepthWrite(&centre, 1, 1, 1, 1, 1, 2, false, 0);
    // The picture is for people to look at; the checks read pixels separately, so a failed capture
    // just skips the file. The caller owns the image and deletes it.
    screen_image* shot = rend_CaptureScreen();
    if (shot && shot->pixels) {
      // Opaque, so that a viewer shows the black background rather than transparency.
      for (int i = 0; i < shot->width * shot->height; i++) shot->pixels[i * 4 + 3] = 255;
      screen_image_SavePNG(shot, (std::string(KS_BINARY_DIR) + "/vis_effects.png").c_str());
      delete shot;
    }
    // Projects a point in the plane z = 20, where all four shapes are drawn, and prints the red,
    // green and blue of its pixel. Six calls give the 18 numbers that the parent reads back.
    auto at = [](float x, float y) {
      g3Point p{};
      const vector world = {x, y, 20};
      g3_RotatePoint(&p, &world);
      g3_ProjectPoint(&p);
      const rgba8 px = PixelAt(static_cast<int>(p.sx), static_cast<int>(p.sy));
      printf("%d %d %d ", px.r, px.g, px.b);
    };
    at(-10, 6);     // billboard
    at(10, 10.5f);  // ring band (radius 4.5 above its centre)
    at(10, 6);      // ring hole
    at(0, -8);      // beam
    at(0, 0);       // disc
    at(0, 4);       // nothing
    printf("\n");
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Takes the last line alone, as the renderer may print before it. The search starts at the
  // second-last character to step over the final newline; if no earlier newline exists, npos + 1
  // wraps to 0 and the whole output is used.
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  int v[18];
  ASSERT_EQ(
      sscanf(last.c_str(), "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4],
             &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17]),
      18)
      << r.out;
  // An explosion billboard starts at alpha 0.9, and 0.9 x 255 = 229.5 over black.
  EXPECT_NEAR(v[0], 229, 8) << "red billboard at 0.9";
  EXPECT_LT(v[1] + v[2], 16);
  // The sample lies midway between the radii 3 and 6, where the alpha has fallen to about half of
  // the outer 0.5. Full green at a quarter strength is near 60, so the limit is set well below
  // that.
  EXPECT_GT(v[4], 20) << "green ring band";
  EXPECT_LT(v[3] + v[5], 16);
  EXPECT_LT(v[6] + v[7] + v[8], 16) << "the ring's hole stays dark";
  EXPECT_GT(v[11], 200) << "blue beam";
  EXPECT_LT(v[9] + v[10], 16);
  EXPECT_GT(v[12], 200) << "white disc";
  EXPECT_GT(v[13], 200);
  EXPECT_GT(v[14], 200);
  EXPECT_LT(v[15] + v[16] + v[17], 16) << "black elsewhere";
}

}  // namespace
