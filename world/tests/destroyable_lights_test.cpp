// Destroyable lights: the queue of 20, the darkening of the floor under a shot-out ceiling light
// (exact texels, colour ratio, blue untouched), faces behind the light, light faces kept, and the
// faces with no light strength or on a dedicated server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "files/lightmap.h"
#include "files/texture.h"
#include "platform/fix.h"
#include "common/dedicated.h"
#include "tests/support/lighting_kit.h"
#include "tests/support/world_kit.h"
#include "world/destroyable_lights.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/room.h"

namespace {

using ks_test::ApproxDistanceModel;
using ks_test::EntryTexel;
using ks_test::KIT_BOX_MAX_Y;
using ks_test::KIT_BOX_MIN_X;
using ks_test::KIT_BOX_MIN_Y;
using ks_test::LightmapTexelCentre;
using ks_test::LitTexel;

class DestroyableLights : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::StartLightingWorld();
    // A 40 x 20 x 40 box: the ceiling (area 1600, centre (20, 20, 20)) is the light.
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {40, 20, 40}));
    ks_test::BuildKitBoxes();
    saved_textures[0] = Textures[0];
    saved_textures[1] = Textures[1];
    Textures[0].flags = 0;
    Textures[1].flags = TXF_EMITS_LIGHT;
    Textures[1].light_red = 1;
    Textures[1].light_green = 0.5f;
    Textures[1].light_blue = 0;
    room& rm = Room_table[0];
    rm.faces[KIT_BOX_MAX_Y].texture = 1;
    rm.faces[KIT_BOX_MAX_Y].light_multiplier = 4;
    lm = lm_AllocLightmap(128, 128);
    std::memset(lm_GetPixels(lm), 0, 128 * 128 * 2);
    // Floor: 4 x 4 texels of 10 units covering it, (20, 20, 20).
    floor_entry = ks_test::AttachFaceLightmap(0, KIT_BOX_MIN_Y, lm, 1, 1, 4, 4, 10, {0, 0, 0}, LitTexel(20, 20, 20));
    // Centre the 4 x 4 texels on the floor whichever way the plane's axes run.
    matrix axes;
    vector down = {0, -1, 0};
    vm_MatrixFromForward(&axes, &down);
    Lightmap_entries[floor_entry].upper_left = vector{20, 0, 20} - axes.rvec * 20 + axes.uvec * 20;
    // The ceiling light face has its own lightmap entry (kept: light faces keep their light).
    ceiling_entry =
        ks_test::AttachFaceLightmap(0, KIT_BOX_MAX_Y, lm, 10, 10, 4, 4, 10, {0, 20, 0}, LitTexel(20, 20, 20));
    // A wall facing +x at x = 0: the light's centre lies in front of it.
    wall_entry = ks_test::AttachFaceLightmap(0, KIT_BOX_MIN_X, lm, 20, 20, 2, 2, 10, {0, 0, 0}, LitTexel(20, 20, 20));
    Num_destroyable_lights = 0;
  }
  void TearDown() override {
    Textures[0] = saved_textures[0];
    Textures[1] = saved_textures[1];
    ks_test::ClearKitRooms();
    FreeLightmapEntryPool();
    lm_ShutdownLightmaps();
    Dedicated_server = false;
    Num_destroyable_lights = 0;
  }
  std::vector<uint16_t> Snapshot() const { return {lm_GetPixels(lm), lm_GetPixels(lm) + 128 * 128}; }
  texture saved_textures[2];
  uint16_t lm = LM_NONE;
  int floor_entry = -1, ceiling_entry = -1, wall_entry = -1;
};

TEST_F(DestroyableLights, TheFloorDarkensByDistanceInTheLightsColourForGood) {
  DestroyLight(0, KIT_BOX_MAX_Y);
  // R = sqrt(5 x 1 x 1600 / 3.14 - 1600); the light's centre is (20, 20, 20), 20 above the floor.
  const double R = std::sqrt((1.0f / (0.2f / 1600.0f)) / 3.14f - 1600.0f);
  const vector q = {20, 20, 20};
  for (int j = 0; j < 4; j++) {
    for (int i = 0; i < 4; i++) {
      double y = 1.0 - ApproxDistanceModel(q, LightmapTexelCentre(floor_entry, i, j)) / R;
      ASSERT_GT(y, 0);
      int r = static_cast<int>(std::max(0.0, 20 - y * 1.0 * 31));
      int g = static_cast<int>(std::max(0.0, 20 - y * 0.5 * 31));
      EXPECT_EQ(EntryTexel(floor_entry, i, j), LitTexel(r, g, 20)) << i << "," << j;
    }
  }
  // The light face keeps its own texels; the lightmap is marked changed; the borders follow.
  EXPECT_EQ(EntryTexel(ceiling_entry, 1, 1), LitTexel(20, 20, 20));
  EXPECT_TRUE(GameLightmaps[lm].flags & LF_CHANGED);
  EXPECT_EQ(lm_GetPixels(lm)[1 * 128 + 0], EntryTexel(floor_entry, 0, 0));
  // Nothing is saved: a restore of the dynamic lights does not bring the light back.
  const std::vector<uint16_t> after = Snapshot();
  RestoreDynamicLightmaps();
  EXPECT_EQ(Snapshot(), after);
}

TEST_F(DestroyableLights, FacesBehindTheLightAndWeakLightsKeepTheirTexels) {
  // The wall's plane has the light in front (s = 20 > 0) and is darkened; move the wall's entry to
  // face away (normal -x): now the light is behind it.
  Lightmap_entries[wall_entry].normal = {-1, 0, 0};
  const std::vector<uint16_t> before = Snapshot();
  DestroyLight(0, KIT_BOX_MAX_Y);
  EXPECT_EQ(EntryTexel(wall_entry, 0, 0), LitTexel(20, 20, 20));
  EXPECT_NE(Snapshot(), before);

  // A texture without light colour (a = 0), a bad face, and a dedicated server change nothing.
  const std::vector<uint16_t> now = Snapshot();
  Textures[1].light_red = Textures[1].light_green = 0;
  DestroyLight(0, KIT_BOX_MAX_Y);
  DestroyLight(0, 99);
  DestroyLight(7, 0);
  Textures[1].light_red = 1;
  Dedicated_server = true;
  DestroyLight(0, KIT_BOX_MAX_Y);
  EXPECT_EQ(Snapshot(), now);
}

TEST_F(DestroyableLights, TheQueueHoldsTwentyAndEmptiesWhenProcessed) {
  for (int i = 0; i < 21; i++) AddToDestroyableLightList(0, i == 0 ? KIT_BOX_MAX_Y : 100 + i);
  EXPECT_EQ(Num_destroyable_lights, 20);
  EXPECT_EQ(Destroyable_light_faces[0], KIT_BOX_MAX_Y);
  EXPECT_EQ(Destroyable_light_faces[19], 119);
  const std::vector<uint16_t> before = Snapshot();
  ProcessDestroyableLights();
  EXPECT_EQ(Num_destroyable_lights, 0);
  EXPECT_NE(Snapshot(), before);
}

}  // namespace
