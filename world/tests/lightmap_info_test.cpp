// Lightmap entries: the pool's order of indices, use counts, exhaustion, own lightmaps, the
// dedicated server, and the edge-shading and blur filters on own and shared lightmaps.
#include <gtest/gtest.h>

#include <vector>

#include "files/lightmap.h"
#include "common/dedicated.h"
#include "world/lightmap_info.h"

namespace {

class LightmapEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    lm_InitLightmaps();
    InitLightmapEntryPool();
  }
  void TearDown() override {
    FreeLightmapEntryPool();
    lm_ShutdownLightmaps();
    Dedicated_server = false;
  }
  // Texel (i, j) of an entry, addressed through its lightmap.
  static uint16_t& Texel(int e, int i, int j) {
    const lightmap_entry& le = Lightmap_entries[e];
    return lm_GetPixels(le.lightmap)[(le.y + j) * lm_GetWidth(le.lightmap) + le.x + i];
  }
};

TEST_F(LightmapEntries, IndicesComeInOrderAndTheLastFreedIsTakenFirst) {
  EXPECT_EQ(AllocLightmapEntry(4, 4, 0, false), 0);
  EXPECT_EQ(AllocLightmapEntry(4, 4, 0, false), 1);
  EXPECT_EQ(AllocLightmapEntry(4, 4, 0, false), 2);
  FreeLightmapEntry(1);
  EXPECT_EQ(LightmapEntryWidth(1), 0);  // the record still holds 4
  EXPECT_EQ(Lightmap_entries[1].width, 4);
  EXPECT_EQ(AllocLightmapEntry(2, 3, 7, false), 1);
  const lightmap_entry& e = Lightmap_entries[1];
  EXPECT_EQ(LightmapEntryWidth(1), 2);
  EXPECT_EQ(LightmapEntryHeight(1), 3);
  EXPECT_EQ(e.type, 7);
  EXPECT_EQ(e.used, 1);
  EXPECT_EQ(e.dynamic, 0xFFFF);
  EXPECT_EQ(e.spec_map, -1);
  EXPECT_EQ(e.lightmap, LM_NONE);
  EXPECT_EQ(Num_lightmap_entries, 3);
}

TEST_F(LightmapEntries, UseCountsAndTheLightmapReference) {
  int e = AllocLightmapEntry(3, 2, 0, true);
  ASSERT_EQ(e, 0);
  uint16_t lm = Lightmap_entries[e].lightmap;
  ASSERT_NE(lm, LM_NONE);
  EXPECT_EQ(lm_GetWidth(lm), 3);
  for (int i = 0; i < 6; i++) EXPECT_EQ(lm_GetPixels(lm)[i], 0) << i;  // no texel in use
  Lightmap_entries[e].used = 3;
  FreeLightmapEntry(e);
  FreeLightmapEntry(e);
  EXPECT_NE(lm_GetPixels(lm), nullptr);
  EXPECT_EQ(Num_lightmap_entries, 1);
  FreeLightmapEntry(e);
  EXPECT_EQ(lm_GetPixels(lm), nullptr);
  EXPECT_EQ(Num_lightmap_entries, 0);
  FreeLightmapEntry(e);  // a second release of the same use: nothing
  FreeLightmapEntry(-1);
  FreeLightmapEntry(MAX_LIGHTMAP_ENTRIES);
  EXPECT_EQ(Num_lightmap_entries, 0);
  EXPECT_EQ(AllocLightmapEntry(1, 1, 0, false), 0);
  EXPECT_EQ(AllocLightmapEntry(1, 1, 0, false), 1);  // the index went back once only
  EXPECT_EQ(AllocLightmapEntry(256, 1, 0, false), -1);
}

TEST_F(LightmapEntries, PoolToExhaustion) {
  for (int i = 0; i < MAX_LIGHTMAP_ENTRIES; i++) ASSERT_EQ(AllocLightmapEntry(1, 1, 0, false), i);
  EXPECT_EQ(AllocLightmapEntry(1, 1, 0, false), -1);
  EXPECT_EQ(TakeLightmapEntryIndex(), -1);
  EXPECT_EQ(Num_lightmap_entries, MAX_LIGHTMAP_ENTRIES);
  FreeLightmapEntry(60000);
  EXPECT_EQ(TakeLightmapEntryIndex(), 60000);
}

TEST_F(LightmapEntries, DedicatedServerHasNoPool) {
  FreeLightmapEntryPool();
  Dedicated_server = true;
  InitLightmapEntryPool();
  EXPECT_EQ(Lightmap_entries, nullptr);
  EXPECT_EQ(AllocLightmapEntry(1, 1, 0, true), -1);
  FreeLightmapEntry(0);
  EXPECT_EQ(LightmapEntryWidth(0), 0);
  ShadeLightmapEntryEdges(0);
  BlurLightmapEntries(0);
}

TEST_F(LightmapEntries, ShadeFillsGapsFromUsedNeighboursOnly) {
  int e = AllocLightmapEntry(4, 3, 1, true);
  ASSERT_GE(e, 0);
  const uint16_t red = 0x8000 | 31 << 10;
  const uint16_t blue = 0x8000 | 31;
  Texel(e, 0, 0) = red;                           // (1, 0), (0, 1) and (1, 1) are next to it alone
  Texel(e, 2, 0) = blue;                          // (1, 0) and (1, 1) average red and blue
  int other = AllocLightmapEntry(2, 2, 2, true);  // another type: untouched
  Texel(other, 0, 0) = red;

  ShadeLightmapEntryEdges(1);
  EXPECT_EQ(Texel(e, 0, 1), red);
  // (248 + 0) / 2 = 124 -> 15 in five bits.
  EXPECT_EQ(Texel(e, 1, 0), 0x8000 | 15 << 10 | 15);
  EXPECT_EQ(Texel(e, 1, 1), 0x8000 | 15 << 10 | 15);
  EXPECT_EQ(Texel(e, 3, 1), blue);
  EXPECT_EQ(Texel(e, 0, 2), 0);  // no used neighbour in the copy: filled texels do not count
  EXPECT_EQ(Texel(e, 0, 0), red);
  EXPECT_EQ(Texel(other, 1, 1), 0);
}

TEST_F(LightmapEntries, BlurAveragesUsedTexelsAndLeavesIsolatedOnesAlone) {
  int e = AllocLightmapEntry(5, 1, 3, true);
  ASSERT_GE(e, 0);
  Texel(e, 0, 0) = 0x8000 | 8 << 5;   // green 64
  Texel(e, 1, 0) = 0x8000 | 16 << 5;  // green 128
  Texel(e, 2, 0) = 0x1234;            // not in use: unchanged, not counted
  Texel(e, 4, 0) = 0x8000 | 31;       // isolated: unchanged
  BlurLightmapEntries(3);
  EXPECT_EQ(Texel(e, 0, 0), 0x8000 | 12 << 5);  // (64 + 128) / 2 = 96
  EXPECT_EQ(Texel(e, 1, 0), 0x8000 | 12 << 5);
  EXPECT_EQ(Texel(e, 2, 0), 0x1234);
  EXPECT_EQ(Texel(e, 4, 0), 0x8000 | 31);
}

TEST_F(LightmapEntries, FiltersAddressEntriesInASharedLightmapByTheirPlace) {
  // Two entries side by side in one 16-wide lightmap, each with a one-texel margin.
  uint16_t lm = lm_AllocLightmap(16, 6);
  ASSERT_NE(lm, LM_NONE);
  std::fill(lm_GetPixels(lm), lm_GetPixels(lm) + 16 * 6, uint16_t{0});
  int a = TakeLightmapEntryIndex();
  int b = TakeLightmapEntryIndex();
  ASSERT_EQ(b, 1);
  for (int n : {a, b}) {
    lightmap_entry& le = Lightmap_entries[n];
    le = lightmap_entry{};
    le.lightmap = lm;
    le.width = 3;
    le.height = 2;
    le.x = static_cast<uint8_t>(n == a ? 1 : 6);
    le.y = 2;
    le.used = 1;
    le.type = 4;
  }
  GameLightmaps[lm].ref_count = 2;
  const uint16_t green = 0x8000 | 31 << 5;
  Texel(b, 2, 1) = green;  // lightmap texel (8, 3)
  ShadeLightmapEntryEdges(4);
  EXPECT_EQ(lm_GetPixels(lm)[2 * 16 + 7], green);  // b's (1, 0)
  EXPECT_EQ(lm_GetPixels(lm)[3 * 16 + 7], green);  // b's (1, 1)
  EXPECT_EQ(lm_GetPixels(lm)[3 * 16 + 9], 0);      // margin outside b: untouched
  for (int i = 0; i < 3; i++) EXPECT_EQ(Texel(a, i, 0), 0);
  // Entries that reach past their lightmap are skipped, not read out of bounds.
  Lightmap_entries[a].x = 15;
  ShadeLightmapEntryEdges(4);
  BlurLightmapEntries(4);
}

}  // namespace
