// The fireball table and fireball objects: the images loaded at start-up from small files the
// tests write (a missing one ends the program), the grey spark's conversion of every pixel value,
// fireball, custom and smouldering objects with their lives and ends, their drawing read back from
// the recording GL fake (angle, alpha, size, depth state), and one explosion drawn for real.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/texture.h"
#include "files/vclip.h"
#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/fireball_local.h"
#include "objects/object_frame.h"
#include "objects/vis_effect.h"
#include "objects_fixture.h"
#include "platform/fix.h"
#include "platform/tests/child_process.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_capture.h"
#include "tests/support/gl_fake.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/output_capture.h"
#include "world/terrain.h"

using namespace ks_test;

namespace {

// Pixel colours can only be compared one for one if the loaded picture keeps its size, so the file
// is written at 64 x 64 and the test checks that width on both sparks.
constexpr int kCoolSide = 64;  // the cool spark's file is already of its size class: not scaled

// Pixel i of the cool spark's file: a spread of colours that includes the green key 0x07E0.
uint16_t cool_pixel(int i) { return static_cast<uint16_t>(i * 16 + (i >> 8)); }

// The grey conversion written out again, in double.
uint16_t grey_model(uint16_t p) {
  // This value is pure green in the layout read below (red 0, green 31, blue 0). It becomes 0,
  // without the opaque bit, while every other value gets 0x8000.
  if (p == 0x07E0) return 0;
  // Red is the top five bits, blue the low five, and green the upper five of the six bits between
  // them, so all three run from 0 to 31.
  const int g = (p >> 6) & 31, r = p >> 11, b = p & 31;
  const double l = (g * 0.59 + r * 0.3 + b * 0.11) / 32.0;
  const int v = l > 1 ? 255 : static_cast<int>(l * 255);
  // The grey goes into three five-bit channels under the opaque bit. White gives l = 31/32, v =
  // 247 and 247 >> 3 = 30, so each channel is 30 and not 31.
  return static_cast<uint16_t>(0x8000 | (v >> 3) << 10 | (v >> 3) << 5 | (v >> 3));
}

// The length is tested first because size() - 4 would wrap round for a shorter name. Case is
// ignored, and a bare ".baf" does not count as animated.
bool animated_name(const std::string& name) {
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".baf") == 0;
}

// Gives each test an empty image table and helpers that build bitmaps and clips in memory or write
// them to the test's directory. Fireballs is global, so its image numbers are saved in SetUp and
// put back in TearDown; otherwise a later test could meet numbers whose bitmaps and clips have
// been freed.
class FireballTest : public ModelObjectsTest {
 protected:
  FireballTest() : ModelObjectsTest("ks-fireball") {}
  void SetUp() override {
    ModelObjectsTest::SetUp();
    bm_InitBitmaps();
    ResetVClipTable();
    InitTextures();
    for (int i = 0; i < NUM_FIREBALLS; i++) {
      saved_images_[i] = Fireballs[i].image;
      // With -1 an entry has no image, so a test sees only the images it loads or assigns itself.
      Fireballs[i].image = -1;
    }
  }
  void TearDown() override {
    for (int i = 0; i < NUM_FIREBALLS; i++) Fireballs[i].image = saved_images_[i];
    ModelObjectsTest::TearDown();
    ReleaseAllTextures();
    FreeAllVClips();
    bm_ShutdownBitmaps();
  }

  // An 8 x 8 (or side x side) opaque bitmap of one colour, named.
  static int plain_bitmap(uint16_t pixel, const std::string& name, int side = 8) {
    const int n = bm_AllocBitmap(side, side, 0);
    for (int i = 0; i < side * side; i++) GameBitmaps[n].pixels[i] = pixel;
    snprintf(GameBitmaps[n].name, BITMAP_NAME_LEN, "%s", name.c_str());
    return n;
  }
  // A paged-in animation of `frames` plain frames of their own colours.
  static int make_vclip(int frames, const std::string& name) {
    const int v = TakeVClipSlot();
    // 0x421 is one step in each five-bit channel, so the frames are successive greys: 0x8421,
    // 0x8842, 0x8C63. Each frame is a separate bitmap, and all of them carry the clip's name.
    for (int f = 0; f < frames; f++)
      VClips[v].frames[f] = static_cast<int16_t>(plain_bitmap(static_cast<uint16_t>(0x8000 | (f + 1) * 0x421), name));
    VClips[v].frame_count = static_cast<int16_t>(frames);
    // A clip's length is its frame count times this: four frames last 0.4 s, which the custom
    // fireball test relies on.
    VClips[v].frame_time = 0.1f;
    // The frames were just built in memory, so the clip must not be marked as still waiting to be
    // paged in.
    VClips[v].flags &= ~VCF_NOT_PAGED_IN;
    snprintf(VClips[v].name, VCLIP_NAME_LEN, "%s", name.c_str());
    return v;
  }
  // Writes every image the table names (skipping `missing`): animations of three frames, still
  // images of 8 x 8, the cool spark 64 x 64 of cool_pixel.
  void write_images(const std::string& missing = "") {
    // Several table entries can name the same file, as the smoke puff and the custom smoke do; the
    // set makes sure each file is written once.
    std::set<std::string> done;
    for (const fireball& fb : Fireballs) {
      const std::string name = fb.image_name;
      if (name == "NOIMAGE" || name == missing || !done.insert(name).second) continue;
      if (animated_name(name)) {
        const int v = make_vclip(3, name);
        // A failed ASSERT leaves only this helper, not the test that called it; the test then goes
        // on with some files unwritten.
        ASSERT_EQ(SaveVClip(dir_.file(name).c_str(), v), 1) << name;
        ReleaseVClip(v);
      } else {
        const bool cool = name == "Coolspark.bgf";
        const int n = plain_bitmap(0x8000 | 0x1F, name, cool ? kCoolSide : 8);
        if (cool)
          for (int i = 0; i < kCoolSide * kCoolSide; i++) GameBitmaps[n].pixels[i] = cool_pixel(i);
        ASSERT_EQ(bm_SaveFileBitmap(dir_.file(name).c_str(), n), 1) << name;
        bm_FreeBitmap(n);
      }
    }
  }
  // A fireball object of id at pos in room 0, made at game time 0.
  object& fireball_object(int id, vector pos = {5, 5, 5}) {
    // The last argument chooses what is made: 1 gives an object and an index into Objects, 0 gives
    // a visual effect and an index into Vis_effects.
    const int n = CreateFireball(&pos, id, 0, 1);
    EXPECT_GE(n, 0);
    return Objects[n];
  }

  int16_t saved_images_[NUM_FIREBALLS]{};
};

// ---- The table's images ----

TEST_F(FireballTest, StartUpLoadsEveryImageAndGreysACopyOfTheCoolSpark) {
  write_images();
  InitFireballs();
  for (int i = 0; i < NUM_FIREBALLS; i++) {
    const fireball& fb = Fireballs[i];
    SCOPED_TRACE(fb.image_name);
    if (std::string(fb.image_name) == "NOIMAGE") {
      EXPECT_EQ(fb.image, -1) << "skipped whatever its size class";
    } else if (animated_name(fb.image_name)) {
      // For an animated entry the image number is an index into VClips; for a still one it is an
      // index into GameBitmaps. The file name's ending decides which table to look in.
      ASSERT_GE(fb.image, 0);
      EXPECT_GT(VClips[fb.image].ref_count, 0);
      EXPECT_EQ(VClips[fb.image].frame_count, 3);
    } else {
      ASSERT_GE(fb.image, 0);
      EXPECT_GT(GameBitmaps[fb.image].ref_count, 0);
    }
  }
  EXPECT_EQ(Fireballs[FB_SMOKE_PUFF].image, Fireballs[FB_CUSTOM_SMOKE].image) << "one animation per file";

  const int cool = Fireballs[FB_COOL_SPARK].image, grey = Fireballs[FB_GREY_SPARK].image;
  ASSERT_NE(cool, grey) << "the grey spark has its own copy";
  ASSERT_EQ(bm_GetWidth(cool), kCoolSide);
  ASSERT_EQ(bm_GetWidth(grey), kCoolSide);
  EXPECT_TRUE(GameBitmaps[grey].flags & BF_CHANGED);
  const uint16_t* cp = bm_GetPixels(cool);
  const uint16_t* gp = bm_GetPixels(grey);
  int kept = 0, keys = 0;
  for (int i = 0; i < kCoolSide * kCoolSide; i++) {
    // Only pixels with the top bit set are required to come back from the file unchanged. That is
    // i >= 2048, half of the 4096 pixels, which is why more than 1000 must be counted.
    if (cool_pixel(i) & 0x8000) {
      ASSERT_EQ(cp[i], cool_pixel(i)) << "the cool spark keeps its colours, pixel " << i;
      kept++;
    }
    // The grey is worked out from the loaded cool pixel, not from cool_pixel(i), so any change
    // made by saving and loading cannot upset the comparison.
    ASSERT_EQ(gp[i], grey_model(cp[i])) << "pixel " << i;
    keys += cp[i] == 0x07E0;
  }
  EXPECT_GT(kept, 1000);
  // Only i = 126 gives the key: 126 * 16 + 0 = 2016 = 0x07E0.
  EXPECT_EQ(keys, 1) << "the green key is in the picture";
}

TEST_F(FireballTest, AMissingImageEndsTheProgram) {
  write_images("warp.baf");
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. It
  // checks both the exit code and the text on stderr, where the pattern is a regular expression
  // and the final dot is escaped.
  EXPECT_EXIT(InitFireballs(), ::testing::ExitedWithCode(1), "Couldn't load fireball warp.baf in InitFireballs\\.");
}

TEST(FireballGrey, EveryPixelValueBecomesItsOpaqueGrey) {
  // The counter is an int because a uint16_t would wrap from 0xFFFF to 0 and the loop would never
  // end.
  for (int p = 0; p <= 0xFFFF; p++) ASSERT_EQ(FireballGreyPixel(static_cast<uint16_t>(p)), grey_model(p)) << p;
  EXPECT_EQ(FireballGreyPixel(0x07E0), 0);
  EXPECT_EQ(FireballGreyPixel(0xFFFF), 0x8000 | 30 << 10 | 30 << 5 | 30) << "white: 31/32 bright";
  EXPECT_EQ(FireballGreyPixel(0x0000), 0x8000) << "black becomes opaque black";
}

// ---- Fireball objects ----

TEST_F(FireballTest, FireballsAreEffectsOrObjectsWithTheirRecordsSizeAndLife) {
  vector pos = {5, 5, 5};
  const int objects_before = Highest_object_index;
  const int fx = CreateFireball(&pos, FB_EXPLOSION_AA, 0, 0);
  ASSERT_GE(fx, 0);
  EXPECT_EQ(Vis_effects[fx].id, FB_EXPLOSION_AA);
  EXPECT_EQ(Highest_object_index, objects_before) << "an effect only";
  // Game time is 0 here, so room 1 was last drawn ten seconds ago. An effect asked for there is
  // refused with -1.
  Room_table[1].last_render_time = -10;
  EXPECT_EQ(CreateFireball(&pos, FB_EXPLOSION_AA, 1, 0), -1) << "nobody looked there";

  object& obj = fireball_object(FB_EXPLOSION_BB);
  EXPECT_EQ(obj.type, OBJ_FIREBALL);
  EXPECT_EQ(obj.control_type, CT_FIREBALL);
  EXPECT_EQ(obj.render_type, RT_FIREBALL);
  EXPECT_FLOAT_EQ(obj.size, 2.0f);
  EXPECT_FLOAT_EQ(obj.life_left, 0.9f);
  EXPECT_FLOAT_EQ(obj.life_time, 0.9f);
  EXPECT_TRUE(obj.flags & OF_USES_LIFELEFT);

  // The threshold must let warnings through and the capture must be open before the four failing
  // calls, or there would be no text to search.
  Log_threshold = KS_LOG_WARNING;
  OutputCapture out;
  EXPECT_EQ(CreateFireball(&pos, FB_EXPLOSION_BB, MAX_ROOMS, 1), -1);
  EXPECT_EQ(CreateFireball(&pos, 60, 0, 1), -1);
  EXPECT_EQ(CreateCustomFireballObject(&pos, FB_CUSTOM_EXPLOSION, 0, -1), -1);
  EXPECT_EQ(CreateSmolderingObject(&pos, FB_SMOLDER, 1, 10, MAX_ROOMS), -1);
  const std::string text = out.text();
  EXPECT_NE(text.find("[CreateFireball@"), std::string::npos) << "the log names the operation: " << text;
  EXPECT_NE(text.find("Couldn't create fireball object!"), std::string::npos) << text;
  EXPECT_NE(text.find("[CreateSmolderingObject@"), std::string::npos) << text;
  EXPECT_NE(text.find("Couldn't create blast object!"), std::string::npos) << text;
  size_t n = 0;
  // Searching again from at + 1 steps past the match just found. Two refusals by CreateFireball
  // and one by CreateSmolderingObject make three.
  for (size_t at = text.find("Couldn't create"); at != std::string::npos; at = text.find("Couldn't create", at + 1))
    n++;
  EXPECT_EQ(n, 3u) << "room -1 of a custom fireball is refused silently";
}

TEST_F(FireballTest, CustomFireballsLiveAsLongAsTheirAnimation) {
  const int still = AllocateTextureSlot();
  Textures[still].image = plain_bitmap(0x801F, "still.bgf");
  const int anim = AllocateTextureSlot();
  // The flag makes the texture's image number a clip index instead of a bitmap index, so the life
  // can come from the clip: 4 frames of 0.1 s.
  Textures[anim].flags |= TXF_ANIMATED;
  Textures[anim].image = make_vclip(4, "anim.baf");
  vector pos = {5, 5, 5};
  struct Case {
    int texture;
    float life;
  } cases[] = {{still, 0.5f}, {anim, 0.4f}, {-5, 0.5f}};
  for (const Case& c : cases) {
    const int n = CreateCustomFireballObject(&pos, FB_CUSTOM_EXPLOSION, c.texture, 0);
    ASSERT_GE(n, 0);
    EXPECT_FLOAT_EQ(Objects[n].life_left, c.life) << c.texture;
    EXPECT_FLOAT_EQ(Objects[n].life_time, c.life) << c.texture;
    EXPECT_EQ(Objects[n].type_state.fireball.fireball_image, c.texture);
    EXPECT_FLOAT_EQ(Objects[n].size, 3.0f);
  }
}

TEST_F(FireballTest, SmoulderingColumnsStandOnTheGround) {
  const int cell = 2 + 2 * TERRAIN_SIZE;
  Terrain_cells[cell].height = 12;
  // Both normals of the cell point straight up, so the ground is level at 12 and the column must
  // come down from y = 80 to exactly that height.
  Terrain_normals[cell][0] = Terrain_normals[cell][1] = {0, 1, 0};
  vector pos = {40, 80, 40};
  // The room argument has its top bit set to say that the rest is a terrain cell and not an indoor
  // room. The column's height of 25 ends up in fireball_size, while the object's own size stays 1.
  const int n = CreateSmolderingObject(&pos, FB_SMOLDER, 3.0f, 25.0f, static_cast<int>(0x80000000u | cell));
  ASSERT_GE(n, 0);
  const object& obj = Objects[n];
  EXPECT_FLOAT_EQ(obj.pos.y, 12);
  EXPECT_FLOAT_EQ(obj.size, 1.0f);
  EXPECT_FLOAT_EQ(obj.life_left, 3.0f);
  EXPECT_FLOAT_EQ(obj.type_state.fireball.fireball_size, 25.0f);
  // The terrain is global, so the height is set back to 0 for the tests that follow.
  Terrain_cells[cell].height = 0;
}

TEST_F(FireballTest, FireballObjectsEndWhenTheirLifeRunsOut) {
  object& obj = fireball_object(FB_SMOKE_PUFF);
  const int slot = OBJNUM(&obj);
  FireballDoFrame(&obj);
  EXPECT_FALSE(obj.flags & OF_DEAD);
  // The life is set below zero by hand because FireballDoFrame is called directly here, without
  // the object pass. It must mark the object dead and also bring the life back to exactly 0.
  obj.life_left = -0.2f;
  FireballDoFrame(&obj);
  EXPECT_TRUE(obj.flags & OF_DEAD);
  EXPECT_EQ(obj.life_left, 0);

  // Through the object pass: 0.7 s of life, frames of 0.4 s.
  object& puff = fireball_object(FB_SMOKE_PUFF);
  // The slot number is kept so that the table entry can be checked after the object has been
  // removed.
  const int puff_slot = OBJNUM(&puff);
  Frametime = 0.4f;
  // The first pass leaves 0.7 - 0.4 = 0.3 s, so the puff survives; the second takes it to -0.1 and
  // it is removed in that same pass. The object marked dead above goes as well.
  ObjDoFrameAll();
  EXPECT_EQ(Objects[puff_slot].type, OBJ_FIREBALL);
  ObjDoFrameAll();
  EXPECT_EQ(Objects[puff_slot].type, OBJ_NONE) << "removed at the end of the frame its life ran out";
  EXPECT_EQ(Objects[slot].type, OBJ_NONE);
}

// ---- Drawing over the recording GL fake ----

class FireballDraw : public FireballTest {
 protected:
  void SetUp() override {
    FireballTest::SetUp();
    // The renderer is closed before the fake and the polygon capture take its place. TearDown goes
    // the other way: the drawing state is released while the fake still exists, and the base class
    // cleans up last.
    rend_Close();
    fake_.emplace();
    InstallPolygonCapture();
    ResetDrawingState(640, 480);
    ResetInstanceStack();
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    // With the eye at the origin and no rotation, view coordinates equal world coordinates, so the
    // tests can compare captured corners directly with object positions.
    g3_StartFrame(&eye, &m, 1);
    // Square images: a three-frame explosion, the smoke and the spark.
    for (int id : {FB_EXPLOSION_AA, FB_SMOKE_PUFF, FB_SMOLDER})
      Fireballs[id].image =
          static_cast<int16_t>(make_vclip(id == FB_SMOLDER ? 2 : 3, "fb" + std::to_string(id) + ".baf"));
    Fireballs[FB_HOT_SPARK].image = static_cast<int16_t>(plain_bitmap(0xFFFF, "spark.bgf"));
    // The blast ring test needs this image for its flash. The muzzle flash is left at -1 on
    // purpose, for the check that nothing is drawn without an image.
    Fireballs[FB_EXPLOSION_BLAST2].image = static_cast<int16_t>(plain_bitmap(0xFFFF, "flash.bgf"));
    Captured_polygons.clear();
  }
  void TearDown() override {
    ReleaseDrawingState();
    fake_.reset();
    FireballTest::TearDown();
  }
  // Draws the object and returns the one polygon drawn.
  const drawn_polygon& draw_one(object& obj) {
    // The list is cleared on each call, so the returned reference holds only until the next draw.
    // A caller must finish with one polygon before drawing another.
    Captured_polygons.clear();
    DrawFireballObject(&obj);
    EXPECT_EQ(Captured_polygons.size(), 1u);
    static drawn_polygon none{};
    return Captured_polygons.empty() ? none : Captured_polygons.back();
  }
  // Distance of the first corner from the centre, and its angle about the centre in radians.
  static float reach(const drawn_polygon& d) {
    // For a square of half-width h this distance is h times the square root of 2 whatever its
    // rotation, so callers can divide by that root to get the size.
    const vector c = d.centre(), p = d.view[0];
    return std::hypot(p.x - c.x, p.y - c.y);
  }
  static double turn_of(const drawn_polygon& d) {
    const vector c = d.centre(), p = d.view[0];
    return std::atan2(p.y - c.y, p.x - c.x);
  }
  std::optional<GlFake> fake_;
};

TEST_F(FireballDraw, ExplosionsFadeAfterHalfTheirLifeAndTurnWithTheFrameCount) {
  object& obj = fireball_object(FB_EXPLOSION_AA, {0, 0, 10});
  struct Case {
    float t;
    int alpha;
  } cases[] = {{0, 229}, {0.5f, 229}, {0.75f, 114}, {1.0f, 0}, {7.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    // The object was made at time 0, so its age is the game time itself. Past the half the alpha
    // falls in a straight line: at 0.75 it is 0.9 x 0.5 x 255 = 114.75, cut to 114. An age of
    // seven lives must draw like the very end.
    Game_time = c.t * obj.life_time;
    const drawn_polygon& d = draw_one(obj);
    EXPECT_EQ(d.alpha_type, 9);
    // 0.9 x 255 x fade; at the end 0.99999 of the life, never past the last frame.
    EXPECT_NEAR(d.alpha_value, c.alpha, 1);
    EXPECT_FLOAT_EQ(d.z_bias, -2.0f);
    EXPECT_FALSE(d.depth_writes);
    EXPECT_NEAR(reach(d), 3.0f * std::sqrt(2.0f), 1e-3) << "half-width and half-height 3";
    EXPECT_TRUE(Captured_depth_writes) << "depth writes back on";
  }
  EXPECT_EQ(CurrentZBias(), 0);

  // Each frame turns the image 30 units; a slot turns it 5000 further.
  Game_time = 0;
  Frame_count = 0;
  const double a0 = turn_of(draw_one(obj));
  // 546 frames of 30 units make 16380 of the 65536 in a full turn. The offset from the slot is the
  // same in both draws and drops out of the difference.
  Frame_count = 546;  // 16380 units, a quarter turn less 4 units
  const double a1 = turn_of(draw_one(obj));
  const double want = 16380.0 / 65536.0 * 2 * M_PI;
  // remainder brings the difference into the range -pi to pi, so a jump in atan2 does no harm;
  // fabs leaves the direction of turning open.
  EXPECT_NEAR(std::fabs(std::remainder(a1 - a0, 2 * M_PI)), want, 1e-3);
}

TEST_F(FireballDraw, SmokeGrowsAndFadesSparksShrinkAndImagesStayWithinEighty) {
  object& smoke = fireball_object(FB_SMOKE_PUFF, {0, 0, 10});
  Game_time = smoke.life_time;
  const drawn_polygon& s = draw_one(smoke);
  EXPECT_EQ(s.alpha_type, 3);
  EXPECT_EQ(s.alpha_value, 0);
  EXPECT_NEAR(reach(s) / std::sqrt(2.0f), 0.7f * 3.3f, 1e-3) << "3.3 times at the end";
  Game_time = 0.3f * smoke.life_time;
  EXPECT_NEAR(reach(draw_one(smoke)) / std::sqrt(2.0f), 0.7f, 1e-3) << "full size until 0.3";
  // This reads the polygon drawn by the line above. The exact value 76.5 is cut to 76.
  EXPECT_EQ(Captured_polygons.back().alpha_value, 76) << "0.3 x 255";

  object& spark = fireball_object(FB_HOT_SPARK, {0, 0, 10});
  // The clock had already moved on when the spark was made, so its age has to be counted from its
  // own creation time and not from 0.
  Game_time = spark.creation_time + 0.25f * spark.life_time;
  EXPECT_NEAR(reach(draw_one(spark)) / std::sqrt(2.0f), 0.75f, 1e-3);

  object& big = fireball_object(FB_EXPLOSION_AA, {0, 0, 500});
  big.size = 200;
  Game_time = 0;
  // A size of 200 must be held to a half-width of 80. The object is placed 500 away so that it
  // lies well in front of the eye.
  EXPECT_NEAR(reach(draw_one(big)) / std::sqrt(2.0f), 80, 1e-2);

  object& nothing = fireball_object(FB_MUZZLE_FLASH, {0, 0, 10});
  Captured_polygons.clear();
  DrawFireballObject(&nothing);
  EXPECT_TRUE(Captured_polygons.empty()) << "no image loaded, nothing drawn";
}

TEST_F(FireballDraw, BlastRingsGrowTwentySegmentsAndFlash) {
  vector pos = {0, 0, 20};
  // The ring is made with plain ObjCreate, so its size, image, orientation and life are filled in
  // by hand before it is drawn.
  const int n = ObjCreate(OBJ_FIREBALL, FB_BLAST_RING_ORANGE, 0, &pos);
  ASSERT_GE(n, 0);
  object& ring = Objects[n];
  ring.type_state.fireball.fireball_size = 4;
  ring.type_state.fireball.fireball_image = plain_bitmap(0xFFFF, "ring.bgf");
  ring.orient.rvec = {1, 0, 0};
  ring.orient.uvec = {0, 0, -1};
  ring.orient.fvec = {0, 1, 0};  // lying in the view plane
  ring.life_time = 1;
  // Half the life is gone, so the ring's radius is half its full size: 4 x 0.5 = 2. The edge
  // distances and the depth bias below follow from it.
  ring.life_left = 0.5f;  // a = 0.5
  Captured_polygons.clear();
  DrawFireballObject(&ring);
  ASSERT_EQ(Captured_polygons.size(), 21u) << "the flash and twenty quads";
  const drawn_polygon& flash = Captured_polygons[0];
  EXPECT_EQ(flash.alpha_type, 9);
  EXPECT_EQ(flash.alpha_value, static_cast<int>((1 - 0.4f * 1.5f) * 255));
  // This comes to 0.3 / 0.8 x 0.4 + 0.6 = 0.75, so the outer corners have an alpha of 0.25 and
  // fade to 0 at the inner edge.
  const float turn = (0.5f - 0.2f) / 0.8f * 0.4f + 0.6f;
  for (int m = 1; m <= 20; m++) {
    const drawn_polygon& q = Captured_polygons[m];
    ASSERT_EQ(q.vertices.size(), 4u);
    EXPECT_EQ(q.alpha_type, 14);
    EXPECT_FLOAT_EQ(q.z_bias, -1.0f) << "half the radius 2";
    // The ring is centred on the view axis, so the distance of a corner from x = y = 0 is its
    // distance from the ring's centre.
    EXPECT_NEAR(std::hypot(q.view[0].x, q.view[0].y), 4, 1e-3) << "outer edge at twice the radius";
    EXPECT_NEAR(std::hypot(q.view[3].x, q.view[3].y), 2, 1e-3) << "inner edge at the radius";
    EXPECT_NEAR(q.vertices[0].a, 1 - turn, 1e-5);
    EXPECT_EQ(q.vertices[3].a, 0);
  }
  EXPECT_TRUE(Captured_depth_writes);
  EXPECT_EQ(CurrentZBias(), 0);

  // The share of life used would be a division by zero here, so the ring must be skipped as a
  // whole, its flash included.
  ring.life_time = ring.life_left = 0;
  Captured_polygons.clear();
  DrawFireballObject(&ring);
  EXPECT_TRUE(Captured_polygons.empty()) << "a ring without a life";
}

TEST_F(FireballDraw, SmoulderingColumnsFaceTheViewersHeading) {
  object& viewer = Objects[make(OBJ_VIEWER, {0, 0, 0})];
  vm_SetIdentity(&viewer.orient);
  Viewer_object = &viewer;
  vector pos = {0, -5, 30};
  const int n = ObjCreate(OBJ_FIREBALL, FB_SMOLDER, 0, &pos);
  ASSERT_GE(n, 0);
  Objects[n].type_state.fireball.fireball_size = 8;
  // The column stands on its position: the base is at y = -5 and the top at -5 + 8 = 3. Corner 0
  // is the top left and corner 2 the bottom right, each 10 from the middle.
  const drawn_polygon& d = draw_one(Objects[n]);
  EXPECT_EQ(d.alpha_type, 3);
  EXPECT_EQ(d.alpha_value, 102);
  ASSERT_EQ(d.view.size(), 4u);
  EXPECT_NEAR(d.view[0].x, -10, 1e-3);
  EXPECT_NEAR(d.view[0].y, 3, 1e-3) << "the top at the column's height";
  EXPECT_NEAR(d.view[2].x, 10, 1e-3);
  EXPECT_NEAR(d.view[2].y, -5, 1e-3);
  // Clearing the pointer sets up the last check and also keeps it from pointing at this test's
  // object afterwards.
  Viewer_object = nullptr;
  Captured_polygons.clear();
  DrawFireballObject(&Objects[n]);
  EXPECT_TRUE(Captured_polygons.empty()) << "nothing without a viewer";
}

// ---- One explosion drawn for real ----

TEST_F(FireballTest, AnExplosionBillboardLightsTheMiddleOfTheScreen) {
  // The renderer runs in a child on the offscreen driver, so this program keeps its own display
  // settings and leak checks.
  const ChildResult r = run_in_child([] {
    // SDL reads this variable when its video starts, so it must be set before StartRenderer.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // Different exit codes tell a renderer that did not start (3) from a fireball that was not
    // made (4).
    if (!StartRenderer(640, 480)) _exit(3);
    angle_InitTables();
    ResetInstanceStack();
    // The clip window is a 480 x 480 square in the middle of the 640 x 480 screen. Its left edge
    // is at x = 80, hence the 80 added to both pixel positions below.
    rend_SetClipWindow(80, 0, 560, 480, 0);
    rend_ClearScreen(0);
    const vector eye = {0, 0, 0};
    matrix m;
    vm_SetIdentity(&m);
    g3_StartFrame(&eye, &m, 1);
    rend_SetTextureType(1);
    Fireballs[FB_EXPLOSION_AA].image = static_cast<int16_t>(make_vclip(1, "red.baf"));
    // All 64 pixels of the 8 x 8 frame become 0xFC00, the opaque bit with red at 31 and no green
    // or blue, so the channels can be judged separately.
    for (int i = 0; i < 64; i++) GameBitmaps[VClips[Fireballs[FB_EXPLOSION_AA].image].frames[0]].pixels[i] = 0xFC00;
    vector pos = {0, 0, 10};
    const int n = CreateFireball(&pos, FB_EXPLOSION_AA, 0, 1);
    if (n < 0) _exit(4);
    Game_time = 0;
    DrawFireballObject(&Objects[n]);
    const rgba8 mid = PixelAt(80 + 240, 240), edge = PixelAt(80 + 10, 10);
    printf("%d %d %d %d %d %d\n", mid.r, mid.g, mid.b, edge.r, edge.g, edge.b);
  });
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int mr = -1, mg = -1, mb = -1, er = -1, eg = -1, eb = -1;
  // The search starts before the final newline and so finds the end of the line before the last.
  // With a single line rfind returns npos, and npos + 1 is 0, which takes the whole text.
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  ASSERT_EQ(sscanf(last.c_str(), "%d %d %d %d %d %d", &mr, &mg, &mb, &er, &eg, &eb), 6) << r.out;
  // At age 0 the alpha is 0.9, and 0.9 x 255 over black gives about 229; the margin of 6 allows
  // for rounding in the real drawing.
  EXPECT_NEAR(mr, 229, 6) << "red at 0.9 over black";
  EXPECT_LT(mg, 10);
  EXPECT_LT(mb, 10);
  EXPECT_LT(er + eg + eb, 10) << "the corner stays black";
}

}  // namespace
