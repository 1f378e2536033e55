// Lightmaps and bump maps: slots handed out from their stacks, square sizes, reference counts,
// sizes that do not fit, full tables, and releases that must not push a slot twice.
#include <gtest/gtest.h>

#include "files/tests/bitmap_fixture.h"

class Lightmaps : public BitmapTest {};

TEST_F(Lightmaps, SlotsComeFromTheStackLowestFirst) {
  uint16_t a = lm_AllocLightmap(4, 4);
  uint16_t b = lm_AllocLightmap(8, 2);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  const lightmap& r = GameLightmaps[b];
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.height, 2);
  EXPECT_EQ(r.ref_count, 1);
  EXPECT_EQ(r.cache_slot, -1);
  EXPECT_EQ(r.flags, LF_CHANGED | LF_BRAND_NEW);
  EXPECT_EQ(r.square_size, 8);
  EXPECT_EQ(lm_GetPixels(b), r.pixels);
  lm_GetPixels(b)[15] = 0x8000;  // the whole block is there

  lm_ReleaseLightmap(a);
  EXPECT_EQ(lm_GetWidth(a), -1);
  EXPECT_EQ(lm_GetPixels(a), nullptr);
  EXPECT_EQ(lm_AllocLightmap(1, 1), a);

  // Two references: the first release keeps the pixels.
  GameLightmaps[b].ref_count = 2;
  lm_ReleaseLightmap(b);
  EXPECT_NE(lm_GetPixels(b), nullptr);
  EXPECT_EQ(lm_GetHeight(b), 2);
  lm_ReleaseLightmap(b);
  EXPECT_EQ(lm_GetPixels(b), nullptr);
  lm_ReleaseLightmap(b);  // already free: nothing, the slot is not pushed again
  EXPECT_EQ(lm_AllocLightmap(2, 2), b);
  EXPECT_EQ(lm_AllocLightmap(2, 2), 2);

  for (uint16_t bad : {LM_NONE, static_cast<uint16_t>(MAX_LIGHTMAPS)}) {
    EXPECT_EQ(lm_GetWidth(bad), -1);
    EXPECT_EQ(lm_GetPixels(bad), nullptr);
    lm_ReleaseLightmap(bad);
  }
}

TEST_F(Lightmaps, SquareSizesAndSidesUpTo256) {
  struct Case {
    int w, h, square;
  } cases[] = {{1, 1, 2},      {3, 2, 4},     {16, 16, 16},    {17, 5, 32},
               {128, 64, 128}, {2, 256, 256}, {256, 256, 256}, {0, 0, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(lm_SquareSize(c.w, c.h), c.square) << c.w << "x" << c.h;
    uint16_t h = lm_AllocLightmap(c.w, c.h);
    ASSERT_NE(h, LM_NONE);
    // 256 reads back as 256, not as 0.
    EXPECT_EQ(lm_GetWidth(h), c.w);
    EXPECT_EQ(lm_GetHeight(h), c.h);
    EXPECT_EQ(GameLightmaps[h].square_size, c.square);
    lm_ReleaseLightmap(h);
  }
  EXPECT_EQ(lm_SquareSize(300, 1), 2);
  for (auto [w, h] : {std::pair{257, 1}, {1, 257}, {-1, 4}}) {
    OutputCapture out;
    EXPECT_EQ(lm_AllocLightmap(w, h), LM_NONE);
  }
  EXPECT_EQ(lm_AllocLightmap(1, 1), 0);  // nothing was taken by the refusals
}

TEST_F(Lightmaps, AFullTableHandsOutNothing) {
  for (int i = 0; i < MAX_LIGHTMAPS; i++) ASSERT_EQ(lm_AllocLightmap(1, 1), i);
  {
    OutputCapture out;
    EXPECT_EQ(lm_AllocLightmap(1, 1), LM_NONE);
  }
  lm_ReleaseLightmap(4321);
  EXPECT_EQ(lm_AllocLightmap(2, 2), 4321);
  lm_ShutdownLightmaps();
  for (int i : {0, 4321, MAX_LIGHTMAPS - 1}) EXPECT_EQ(lm_GetWidth(static_cast<uint16_t>(i)), -1);
}

TEST_F(Lightmaps, BumpMaps) {
  uint16_t a = bump_AllocBumpmap(16, 8);
  uint16_t b = bump_AllocBumpmap(256, 256);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(GameBumpmaps[a].flags, BUMPF_USED | BUMPF_CHANGED);
  EXPECT_EQ(GameBumpmaps[a].cache_slot, -1);
  EXPECT_EQ(bump_GetWidth(a), 16);
  EXPECT_EQ(bump_GetHeight(a), 8);
  EXPECT_EQ(bump_GetWidth(b), 256);
  ASSERT_NE(bump_GetData(b), nullptr);
  bump_GetData(b)[256 * 256 - 1] = 7;

  bump_ReleaseBumpmap(a);
  EXPECT_EQ(bump_GetData(a), nullptr);
  bump_ReleaseBumpmap(a);  // not in use: must not go onto the stack twice
  EXPECT_EQ(bump_AllocBumpmap(1, 1), a);
  EXPECT_EQ(bump_AllocBumpmap(1, 1), 2);

  for (auto [w, h] : {std::pair{257, 1}, {4, -2}}) {
    OutputCapture out;
    EXPECT_EQ(bump_AllocBumpmap(w, h), BUMP_NONE);
  }
  for (int i = 3; i < MAX_BUMPMAPS; i++) ASSERT_EQ(bump_AllocBumpmap(1, 1), i);
  {
    OutputCapture out;
    EXPECT_EQ(bump_AllocBumpmap(1, 1), BUMP_NONE);
  }
  EXPECT_EQ(bump_GetData(BUMP_NONE), nullptr);
  bump_ReleaseBumpmap(BUMP_NONE);
  bump_ShutdownBumpmaps();
  EXPECT_EQ(bump_GetData(b), nullptr);
  EXPECT_EQ(bump_AllocBumpmap(1, 1), MAX_BUMPMAPS - 1);  // released in slot order: the last is on top
}
