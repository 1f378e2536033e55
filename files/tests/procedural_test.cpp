// Procedural fire and water textures: whole work bitmaps after fixed numbers of evaluations from
// fixed seeds against an independent model of the formulas (data/procedural_model.py wrote the
// expected CRCs), the light tables row by row, the particle pool, and the edge cases of each pass.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/procedural.h"
#include "files/procedural_local.h"
#include "files/tests/texture_fixture.h"
#include "platform/fix.h"
#include "platform/gamerand.h"

namespace {

struct proc_scenario {
  const char* name;
  bool water;
  uint8_t heat, light_shift, damp_low, detail;
  int pool_free;
  int stamp_at;  // evaluation that finds the stamp request set; -1 none
  int32_t frame;
  int evals;
  const uint8_t* elements;  // 8 bytes each; null: the 8000-element field below
  int count;
  const uint32_t* crcs;  // the work bitmap after each evaluation
  uint32_t proc_seed_end, game_seed_end;
};

#include "files/tests/data/procedural_expected.inc"

uint32_t crc_of(const void* data, size_t bytes) {
  return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(bytes)));
}

// The picture behind the water in the model: some pixels have bit 15 clear.
uint16_t water_pixel(int i) { return static_cast<uint16_t>((i * 40503 + (i >> 5) * 7919) & 0xFFFF); }

constexpr int STAMP_W = 20, STAMP_H = 12;

}  // namespace

class Procedural : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    angle_InitTables();
    saved_seed_ = Game_rand_seed;
  }
  void TearDown() override {
    Water_stamp_request = false;
    Game_rand_seed = saved_seed_;
    TextureTest::TearDown();
  }

  // A procedural texture (water when asked) with count zeroed elements.
  int proc_texture(bool water, int count) {
    int t = AllocateTextureSlot();
    Textures[t].flags = TXF_PROCEDURAL | (water ? TXF_WATER : 0);
    EXPECT_EQ(AllocTextureProcedural(t), 1);
    if (count > 0) {
      EXPECT_EQ(AllocProceduralElementArray(t, count), 1);
      Textures[t].procedural->element_count = static_cast<uint16_t>(count);
    }
    return t;
  }
  static texture_procedural& state(int t) { return *Textures[t].procedural; }
  static void set_element(int t, int k, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(&state(t).elements[k]));
  }
  static int make_water_image() {
    int n = bm_AllocBitmap(PROC_SIZE, PROC_SIZE, 0);
    for (int i = 0; i < PROC_SIZE * PROC_SIZE; i++) GameBitmaps[n].pixels[i] = water_pixel(i);
    return n;
  }
  static uint32_t work_crc(int t) {
    return crc_of(bm_GetPixels(state(t).work_bitmap), PROC_SIZE * PROC_SIZE * sizeof(uint16_t));
  }
  static uint8_t* heat(int t) { return static_cast<uint8_t*>(state(t).front_buffer); }
  static int16_t* heights(int t) { return static_cast<int16_t*>(state(t).front_buffer); }

 private:
  int saved_seed_ = 1;
};

TEST_F(Procedural, LightTablesMatchTheModelAndKeepBlackGreyWhite) {
  for (int level = 0; level < WATER_LIGHT_LEVELS; level++) {
    EXPECT_EQ(crc_of(Water_light_low[level], 256), kLightLowRowCrc[level]) << "low row " << level;
    EXPECT_EQ(crc_of(Water_light_high[level], 512), kLightHighRowCrc[level]) << "high row " << level;
  }
  // Every colour: black at 0, itself at 32, white at 63, always opaque.
  for (int c = 0; c < 0x8000; c++) {
    auto lit = [&](int level) {
      return static_cast<uint16_t>(Water_light_low[level][c & 0xFF] + Water_light_high[level][c >> 8]);
    };
    ASSERT_EQ(lit(0), 0x8000) << c;
    ASSERT_EQ(lit(32), 0x8000 | c) << c;
    ASSERT_EQ(lit(63) & 0x7C1F, 0x7C1F) << c;  // red and blue full, green 31 at most
    for (int level = 0; level < WATER_LIGHT_LEVELS; level += 7) ASSERT_TRUE(lit(level) & 0x8000);
  }
}

TEST_F(Procedural, WholeBitmapsMatchTheModelEvaluationByEvaluation) {
  std::vector<uint8_t> many;
  for (int i = 0; i < MAX_PROC_ELEMENTS; i++) {
    uint8_t e[8] = {static_cast<uint8_t>(i % 3 ? 5 : 4),
                    static_cast<uint8_t>(i % 4),
                    static_cast<uint8_t>(i & 0xFF),
                    0,
                    static_cast<uint8_t>(i * 37),
                    static_cast<uint8_t>(i * 11),
                    0,
                    0};
    many.insert(many.end(), e, e + 8);
  }
  for (const proc_scenario& sc : kScenarios) {
    SCOPED_TRACE(sc.name);
    InitTextures();  // an empty particle pool for each
    int t = proc_texture(sc.water, sc.count);
    texture_procedural& p = state(t);
    memcpy(p.elements, sc.elements ? sc.elements : many.data(), static_cast<size_t>(sc.count) * 8);
    p.heat = sc.heat;
    p.light_shift = sc.light_shift;
    p.damp_low = sc.damp_low;
    Detail_settings.procedurals = sc.detail;
    int image = -1, stamp = -1;
    if (sc.water) {
      image = make_water_image();
      Textures[t].image = image;
      stamp = bm_AllocBitmap(STAMP_W, STAMP_H, 0);
      for (int r = 0; r < STAMP_H; r++)
        for (int c = 0; c < STAMP_W; c++)
          GameBitmaps[stamp].pixels[r * STAMP_W + c] = (c * 3 + r * 5) % 7 < 4 ? 0x801F : 0x03E0;
      Water_stamp_image = stamp;
    }
    for (int i = 0; i < MAX_FIRE_PARTICLES - sc.pool_free; i++) ASSERT_GE(TakeFireParticle(), 0);
    Proc_rand_seed = kProcSeed;
    Game_rand_seed = kGameSeed;
    for (int i = 0; i < sc.evals; i++) {
      Frame_count = sc.frame + i;
      Water_stamp_request = sc.stamp_at == i;
      EvaluateProcedural(t);
      ASSERT_EQ(work_crc(t), sc.crcs[i]) << "evaluation " << i;
      EXPECT_FALSE(Water_stamp_request && sc.water);
    }
    EXPECT_EQ(Proc_rand_seed, sc.proc_seed_end);
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), sc.game_seed_end);
    // Freeing the texture gives its particles back to the pool.
    FreeTextureSlot(t);
    EXPECT_EQ(Fire_particles_in_use, MAX_FIRE_PARTICLES - sc.pool_free);
    if (sc.water) {
      bm_FreeBitmap(image);
      bm_FreeBitmap(stamp);
      Water_stamp_image = -1;
    }
  }
}

TEST_F(Procedural, HeatDecaysLinesWrapAndBoltsStopShort) {
  std::vector<uint8_t> field(PROC_SIZE * PROC_SIZE, 0);
  field[0] = 10;
  field[1] = 200;
  field[2] = 17;
  DecayHeat(field.data(), 128);
  EXPECT_EQ(field[0], 0);
  EXPECT_EQ(field[1], 184);
  EXPECT_EQ(field[2], 1);
  DecayHeat(field.data(), 255);
  EXPECT_EQ(field[1], 183);
  DecayHeat(field.data(), 0);
  EXPECT_EQ(field[1], 151);

  // A line crossing x = 127 goes on at x = 0 in the same row; its end point is not plotted.
  std::fill(field.begin(), field.end(), 0);
  PlotHeatLine(field.data(), 125, 5, 131, 5);
  for (int x : {125, 126, 127, 0, 1, 2}) EXPECT_EQ(field[5 * PROC_SIZE + x], 254) << x;
  EXPECT_EQ(field[5 * PROC_SIZE + 3], 0);
  std::fill(field.begin(), field.end(), 0);
  PlotHeatLine(field.data(), 3, 3, 3, 3);
  EXPECT_EQ(std::count(field.begin(), field.end(), 254), 0) << "a zero-length line plots nothing";
  PlotHeatLine(field.data(), 10, 20, 8, 10);  // steep, drawn from the smaller x
  EXPECT_EQ(std::count(field.begin(), field.end(), 254), 10);
  EXPECT_EQ(field[10 * PROC_SIZE + 8], 254) << "the start is the point with the smaller x";
  EXPECT_EQ(field[20 * PROC_SIZE + 10], 0) << "the other end is not plotted";

  // A bolt from (0, 0) to (20, 0): two segments, ending at x = 16, bent at most 100/18 pixels.
  std::fill(field.begin(), field.end(), 0);
  procedural_element e{};
  Proc_rand_seed = 99;
  PlotBolt(field.data(), 0, 0, 20, 0, e);
  for (int y = 0; y < PROC_SIZE; y++)
    for (int x = 0; x < PROC_SIZE; x++)
      if (field[y * PROC_SIZE + x]) {
        EXPECT_LT(x, 16);
        EXPECT_TRUE(y <= 5 || y >= PROC_SIZE - 5) << y;
      }
  // Smoothing wraps: row 127 reads row 0, columns wrap within the row.
  std::vector<uint8_t> out(field.size());
  std::fill(field.begin(), field.end(), 0);
  field[0] = 200;
  SmoothHeat(field.data(), out.data());
  EXPECT_EQ(out[0], 50);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[127], 50);
  EXPECT_EQ(out[127 * PROC_SIZE], 50);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0), PROC_SIZE * PROC_SIZE - 4);
}

TEST_F(Procedural, PinwheelsAndShortLivedParticles) {
  // Size 0 starts at the element's point; consecutive frame counts turn by F/64 of a turn.
  int t = proc_texture(false, 1);
  set_element(t, 0, {6, 0, 255, 0, 40, 50, 0, 0});  // speed 255: F = 6
  std::vector<int32_t> dirs;
  for (int f = 0; f < 2; f++) {
    Frame_count = f;
    EvaluateFire(t);
    fire_particle& q = Fire_particles[state(t).first_particle];
    dirs.push_back(angle_Atan2(static_cast<float>(q.vel_x), static_cast<float>(q.vel_y)));
    if (f == 0) {
      EXPECT_EQ(q.pos_x, 40 * 65536 + q.vel_x) << "one step after starting at x1";
      EXPECT_EQ(q.pos_y, 50 * 65536 + q.vel_y);
    }
  }
  EXPECT_NEAR((dirs[1] - dirs[0]) & 0xFFFF, 6 * 1024, 2);

  // A particle with life 1 plots once and is gone in the same step.
  ClearProceduralParticles(t);
  int before = Fire_particles_in_use;
  int p = TakeFireParticle();
  Fire_particles[p] = fire_particle{5, 0, 0, 1, 0, 77, 9 * 65536, 8 * 65536, -1, -1};
  LinkFireParticle(p, t);
  EXPECT_EQ(Fire_particles_in_use, before + 1);
  EvaluateFire(t);  // no elements left: only the particle acts
  EXPECT_EQ(state(t).first_particle, -1);
  EXPECT_EQ(Fire_particles_in_use, before);
  EXPECT_EQ(static_cast<uint8_t*>(state(t).back_buffer)[8 * PROC_SIZE + 9], 77) << "plotted before the smoothing";
}

TEST_F(Procedural, ThePoolRunsDryQuietlyAndIsReused) {
  int a = proc_texture(false, 1), b = proc_texture(false, 1);
  set_element(a, 0, {5, 0, 0, 0, 64, 64, 0, 0});
  set_element(b, 0, {5, 0, 0, 0, 32, 32, 0, 0});
  std::vector<int> taken;
  for (int p; (p = TakeFireParticle()) >= 0;) taken.push_back(p);
  EXPECT_EQ(taken.size(), static_cast<size_t>(MAX_FIRE_PARTICLES));
  EXPECT_EQ(Fire_particles_in_use, MAX_FIRE_PARTICLES);
  EvaluateFire(a);
  EXPECT_EQ(state(a).first_particle, -1) << "nothing is made from an empty pool";
  for (int p : taken) ReturnFireParticle(p);
  ReturnFireParticle(taken[0]);  // twice: no effect
  ReturnFireParticle(-1);
  ReturnFireParticle(MAX_FIRE_PARTICLES);
  EXPECT_EQ(Fire_particles_in_use, 0);
  // Texture a takes particles; freeing it lets b have them.
  for (int i = 0; i < 4000; i++) {
    Frame_count = i;
    EvaluateFire(a);
  }
  int used_by_a = Fire_particles_in_use;
  EXPECT_GT(used_by_a, 0);
  FreeTextureProcedural(a);
  EXPECT_EQ(Fire_particles_in_use, 0);
  EvaluateFire(b);
  EXPECT_GT(Fire_particles_in_use, 0);
  ClearProceduralParticles(b);
  EXPECT_EQ(Fire_particles_in_use, 0);
  EXPECT_EQ(state(b).element_count, 0);
}

TEST_F(Procedural, WaterDiscsDomesDropsAndBorders) {
  int t = proc_texture(true, 0);
  texture_procedural& p = state(t);
  ASSERT_TRUE(SetupWaterBuffers(p));
  int16_t* h = heights(t);
  procedural_element disc{1, 0, 100, 1, 10, 10, 0, 0};
  AddWaterDisc(disc, h);
  EXPECT_EQ(h[10 * PROC_SIZE + 10], 100);
  int raised = 0;
  for (int i = 0; i < PROC_SIZE * PROC_SIZE; i++) raised += h[i] != 0;
  EXPECT_EQ(raised, 1);
  std::vector<int16_t> back(PROC_SIZE * PROC_SIZE, 0);
  StepWaterHeights(h, back.data(), 4);
  EXPECT_EQ(back[10 * PROC_SIZE + 11], 50 - (50 >> 4));
  EXPECT_EQ(back[9 * PROC_SIZE + 10], 47);
  EXPECT_EQ(back[10 * PROC_SIZE + 10], 0);

  // Discs on the border leave rows and columns 0 and 127 untouched.
  std::fill(h, h + PROC_SIZE * PROC_SIZE, 0);
  procedural_element edge{1, 0, 255, 9, 127, 0, 0, 0};
  AddWaterDisc(edge, h);
  AddWaterDome(procedural_element{2, 0, 255, 255, 0, 127, 0, 0}, h);
  for (int i = 0; i < PROC_SIZE; i++) {
    EXPECT_EQ(h[i], 0);
    EXPECT_EQ(h[127 * PROC_SIZE + i], 0);
    EXPECT_EQ(h[i * PROC_SIZE], 0);
    EXPECT_EQ(h[i * PROC_SIZE + 127], 0);
  }
  EXPECT_GE(h[1 * PROC_SIZE + 126], 255) << "the disc, and a little of the far dome";
  // A dome is nearly flat at speed / 8.
  std::fill(h, h + PROC_SIZE * PROC_SIZE, 0);
  AddWaterDome(procedural_element{2, 0, 160, 5, 64, 64, 0, 0}, h);
  EXPECT_EQ(h[64 * PROC_SIZE + 64], 20);
  EXPECT_EQ(h[64 * PROC_SIZE + 68], 19);
  EXPECT_EQ(h[64 * PROC_SIZE + 69], 0);
  AddWaterDome(procedural_element{2, 0, 160, 0, 30, 30, 0, 0}, h);  // size 0: nothing
  // Drops of size 0 fall on the element's own point; four game draws each.
  std::fill(h, h + PROC_SIZE * PROC_SIZE, 0);
  Game_rand_seed = 5;
  AddWaterDrops(procedural_element{3, 0, 50, 0, 40, 40, 0, 0}, h, false);
  EXPECT_GT(h[40 * PROC_SIZE + 40], 0);
  game_srand(5);
  for (int i = 0; i < 4; i++) game_rand();
  int after_four = Game_rand_seed;
  Game_rand_seed = 5;
  AddWaterDrops(procedural_element{4, 0, 0, 0, 40, 40, 0, 0}, h, true);
  EXPECT_EQ(Game_rand_seed, after_four);
}

TEST_F(Procedural, WaterShowsItsImageAndStampsOnce) {
  int a = proc_texture(true, 0), b = proc_texture(true, 0);
  int image = make_water_image();
  Textures[a].image = Textures[b].image = image;
  // No elements: undisplaced; lit at level 32 keeps each colour and makes it opaque.
  state(a).light_shift = 0;
  EvaluateProcedural(a);
  uint16_t* wa = bm_GetPixels(state(a).work_bitmap);
  for (int i = 0; i < PROC_SIZE * PROC_SIZE; i++) ASSERT_EQ(wa[i], water_pixel(i)) << i;
  state(b).light_shift = 200;  // shift 199 & 31
  EvaluateProcedural(b);
  uint16_t* wb = bm_GetPixels(state(b).work_bitmap);
  for (int i = 0; i < PROC_SIZE * PROC_SIZE; i++) ASSERT_EQ(wb[i], 0x8000 | water_pixel(i)) << i;

  // The stamp goes to the first water texture evaluated, centred, and the request is used up.
  int stamp = bm_AllocBitmap(4, 2, 0);
  std::fill(GameBitmaps[stamp].pixels, GameBitmaps[stamp].pixels + 8, 0x8001);
  GameBitmaps[stamp].pixels[0] = 0x0001;
  Water_stamp_image = stamp;
  Water_stamp_request = true;
  EvaluateProcedural(a);
  EXPECT_FALSE(Water_stamp_request);
  int16_t* back_a = static_cast<int16_t*>(state(a).back_buffer);  // the stamped heights before the step
  EXPECT_EQ(back_a[63 * PROC_SIZE + 62], 0) << "transparent pixel";
  EXPECT_EQ(back_a[63 * PROC_SIZE + 63], 200);
  EXPECT_EQ(back_a[64 * PROC_SIZE + 65], 200);
  EvaluateProcedural(b);
  for (int i = 0; i < PROC_SIZE * PROC_SIZE; i++) ASSERT_EQ(static_cast<int16_t*>(state(b).back_buffer)[i], 0);

  // A stamp wider than 128, or none, clears the request without effect.
  int wide = bm_AllocBitmap(129, 1, 0);
  Water_stamp_image = wide;
  Water_stamp_request = true;
  EvaluateProcedural(b);
  EXPECT_FALSE(Water_stamp_request);
  Water_stamp_image = -1;
  Water_stamp_request = true;
  EvaluateProcedural(b);
  EXPECT_FALSE(Water_stamp_request);
  for (int i = 0; i < PROC_SIZE * PROC_SIZE; i++) ASSERT_EQ(heights(b)[i], 0);

  // An image that is not a 128 x 128 still bitmap draws nothing; the ripples go on.
  int small = bm_AllocBitmap(64, 64, 0);
  Textures[b].image = small;
  std::vector<uint16_t> before(wb, wb + PROC_SIZE * PROC_SIZE);
  state(b).elements = nullptr;
  EvaluateProcedural(b);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), wb));
  Textures[b].image = 4999;  // a free slot
  EvaluateProcedural(b);
  Textures[b].flags |= TXF_ANIMATED;
  Textures[b].image = image;
  EvaluateProcedural(b);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), wb));
  for (int n : {image, stamp, wide, small}) bm_FreeBitmap(n);
}

TEST_F(Procedural, DampingSweepsBetweenItsEnds) {
  int t = proc_texture(true, 0);
  texture_procedural& p = state(t);
  p.damp_low = 4;
  p.damp_high = 8;
  p.damp_period = 8.0f;
  std::vector<int> seen;
  for (int s = 0; s < 8; s++) seen.push_back(WaterDampingShift(p, 2.0f * static_cast<float>(s) + 0.5f));
  EXPECT_EQ(seen, (std::vector<int>{4, 5, 6, 7, 7, 6, 5, 4}));
  std::swap(p.damp_low, p.damp_high);
  EXPECT_EQ(WaterDampingShift(p, 2.5f), 5) << "the smaller end is the start either way";
  p.damp_period = 0.0f;
  EXPECT_EQ(WaterDampingShift(p, 2.5f), 8);
  p.damp_period = 1e-30f;
  p.damp_low = 4;
  EXPECT_EQ(WaterDampingShift(p, 1e9f), 4) << "a clock past the range does not overflow";
}

TEST_F(Procedural, WrongSizesAndMissingPartsAreRefused) {
  // Work bitmaps of 64: never evaluated (logged by the dispatch; the evaluators refuse too).
  int t = AllocateTextureSlot();
  Textures[t].flags = TXF_PROCEDURAL | TXF_SIZE_64;
  ASSERT_EQ(AllocTextureProcedural(t), 1);
  EvaluateFire(t);
  EvaluateWater(t);
  EXPECT_EQ(state(t).front_buffer, nullptr);
  EvaluateFire(0);  // no state
  EvaluateWater(-1);
  EvaluateProcedural(MAX_TEXTURES);
  // An element count beyond the array is never trusted past 8000; a null array counts as none.
  int f = proc_texture(false, 0);
  state(f).element_count = 60000;
  EvaluateFire(f);
  // A fire texture that becomes water gets new buffers of the right size.
  set_element(f, 0, {});
  Textures[f].flags |= TXF_WATER;
  EvaluateProcedural(f);
  EXPECT_EQ(state(f).buffer_kind, PROC_BUFFERS_WATER);
  Textures[f].flags &= ~TXF_WATER;
  EvaluateProcedural(f);
  EXPECT_EQ(state(f).buffer_kind, PROC_BUFFERS_FIRE);
}

TEST_F(Procedural, StartUpLoadsTheStampImageOrWarns) {
  {
    OutputCapture out;
    InitProcedurals();
    EXPECT_EQ(Water_stamp_image, -1);
    EXPECT_NE(out.text().find("Failed to load easter egg!"), std::string::npos);
  }
  save_bgf("FreakyEye.bgf", 16, 8, 3);
  InitProcedurals();
  ASSERT_GT(Water_stamp_image, 0);
  EXPECT_EQ(bm_GetWidth(Water_stamp_image), 16);
  InitProcedurals();  // again: the old reference is dropped first
  EXPECT_EQ(GameBitmaps[Water_stamp_image].ref_count, 1);
  bm_FreeBitmap(Water_stamp_image);
  Water_stamp_image = -1;
}
