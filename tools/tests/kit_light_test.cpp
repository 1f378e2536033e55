// The look of the kit's first level as the game loads it from a copy of the build's kit: every
// drawn face lightmapped, its lightmap coordinates landing on its own entry where the game's
// lighting places the texels, lamplight that falls off with distance and tells floor, ceiling and
// walls apart, and wall panels a few feet wide on one world grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/mission.h"
#include "objects/object_table.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/object_info.h"
#include "tests/support/level_builder.h"
#include "tests/support/lighting_kit.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_light.h"
#include "tools/kit_start.h"
#include "world/lightmap_info.h"
#include "world/room.h"

namespace {

namespace fs = std::filesystem;

// The training level loaded in process from a copy of the build's kit, as the kit's read-back
// tests load it.
class KitLight : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_ERROR;
    fs::copy(fs::path(KS_BINARY_DIR) / "kit", dir_.file("kit"), fs::copy_options::recursive);
    hog_ = ks_kit::StartKitData(dir_.file("kit"));
    ASSERT_GT(hog_, 0);
    ASSERT_GT(ks_kit::KitStringTable(), 0);
    ASSERT_TRUE(ks_kit::LoadKitTables());
    ASSERT_TRUE(LoadMission("training.mnk"));
    ASSERT_TRUE(LoadMissionLevel(1));
    ASSERT_EQ(Highest_room_index, ks_kit::KIT_ROOM_COUNT - 1);
  }
  void TearDown() override {
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }
  ks_test::TempDir dir_{"ks-kit-light"};
  int hog_ = 0;
};

// A face the game draws: not an opening into the next room.
bool Drawn(const face& f) { return f.portal == FACE_NO_PORTAL; }

// The light level (one 5-bit channel) of texel (i, j) of an entry.
int Level(int entry, int i, int j) { return ks_test::EntryTexel(entry, i, j) & 0x1F; }

float Distance(const vector& a, const vector& b) {
  vector d = a - b;
  return vm_Length(&d);
}

// Where the entry's texel grid puts the lightmap position (s, t) in texels from its outer corner,
// through the texel centres the lighting computes.
vector OnEntry(int entry, float s, float t) {
  const vector c00 = ks_test::LightmapTexelCentre(entry, 0, 0);
  const vector c10 = ks_test::LightmapTexelCentre(entry, 1, 0);
  const vector c01 = ks_test::LightmapTexelCentre(entry, 0, 1);
  return c00 + (c10 - c00) * (s - 0.5f) + (c01 - c00) * (t - 0.5f);
}

// Every drawn face of every room has its own lightmap entry on the face's plane; each corner's
// lightmap coordinates, over the page, land on the entry at the corner's own world position; every
// texel of the entry and of its one-texel margin is in use, the margin repeating the edge. Portal
// faces have none.
TEST_F(KitLight, EveryDrawnFaceHasALightmapLaidOnItsPlane) {
  std::set<int> entries;
  for (int r = 0; r < ks_kit::KIT_ROOM_COUNT; r++) {
    const room& rm = Room_table[r];
    int drawn = 0;
    for (int fi = 0; fi < rm.num_faces; fi++) {
      const face& f = rm.faces[fi];
      const std::string where = "room " + std::to_string(r) + " face " + std::to_string(fi);
      if (!Drawn(f)) {
        EXPECT_FALSE(f.flags & FF_HAS_LIGHTMAP) << where;
        continue;
      }
      drawn++;
      ASSERT_TRUE(f.flags & FF_HAS_LIGHTMAP) << where;
      ASSERT_NE(f.lightmap_entry, LIGHTMAP_ENTRY_NONE) << where;
      const int e = f.lightmap_entry;
      EXPECT_TRUE(entries.insert(e).second) << where << ": an entry of its own";
      const lightmap_entry& le = Lightmap_entries[e];
      ASSERT_GT(le.used, 0) << where;
      EXPECT_EQ(le.x_spacing, ks_kit::KIT_LIGHTMAP_SPACING) << where;
      EXPECT_EQ(le.y_spacing, ks_kit::KIT_LIGHTMAP_SPACING) << where;
      EXPECT_LT(Distance(le.normal, f.normal), 1e-5f) << where;
      const int page_w = lm_GetWidth(le.lightmap), page_h = lm_GetHeight(le.lightmap);
      ASSERT_EQ(page_w, ks_kit::KIT_LIGHTMAP_PAGE) << where;
      ASSERT_EQ(page_h, ks_kit::KIT_LIGHTMAP_PAGE) << where;
      ASSERT_GE(le.x, 1) << where;
      ASSERT_GE(le.y, 1) << where;
      ASSERT_LE(le.x + le.width + 1, page_w) << where;
      ASSERT_LE(le.y + le.height + 1, page_h) << where;

      // Each corner: on the entry (within its texels) at the corner's world position.
      for (int k = 0; k < f.num_verts; k++) {
        const vector& p = rm.verts[f.vert_indices[k]];
        const float s = f.uvls[k].lightmap_u * page_w - le.x, t = f.uvls[k].lightmap_v * page_h - le.y;
        EXPECT_GE(s, -1e-3f) << where << " corner " << k;
        EXPECT_LE(s, le.width + 1e-3f) << where << " corner " << k;
        EXPECT_GE(t, -1e-3f) << where << " corner " << k;
        EXPECT_LE(t, le.height + 1e-3f) << where << " corner " << k;
        EXPECT_LT(Distance(OnEntry(e, s, t), p), 1e-2f) << where << " corner " << k;
      }

      // In use, margin included, and the margin repeats the nearest edge texel.
      const uint16_t* px = lm_GetPixels(le.lightmap);
      const auto page_texel = [&](int i, int j) { return px[(le.y + j) * page_w + le.x + i]; };
      for (int j = -1; j <= le.height; j++)
        for (int i = -1; i <= le.width; i++) {
          ASSERT_TRUE(page_texel(i, j) & 0x8000) << where << " texel " << i << "," << j;
          const int ci = std::clamp(i, 0, le.width - 1), cj = std::clamp(j, 0, le.height - 1);
          if (ci != i || cj != j) {
            ASSERT_EQ(page_texel(i, j), page_texel(ci, cj)) << where << " margin " << i << "," << j;
          }
        }
    }
    EXPECT_EQ(drawn, ((r == 0 || r == ks_kit::KIT_ROOM_COUNT - 1) ? 5 : 4) + (r == ks_kit::KIT_ARENA ? 1 : 0))
        << r << ": the end rooms have one wall more, the arena its lamp";
  }
}

// Lamplight: in every room the texels differ widely and none is black; on every wall, in every
// column, the texel nearest the ceiling (where the lamps hang) is brighter than the one nearest the
// floor; the room's brightest texel is on the ceiling, right over a lamp; the floor and the ceiling
// differ: the ceiling darker away from its lamps than any of the floor, the far floor lit most
// evenly of the three kinds of face.
TEST_F(KitLight, LampsLightEachRoomNearerBrighter) {
  for (int r = 0; r < ks_kit::KIT_ROOM_COUNT; r++) {
    const room& rm = Room_table[r];
    struct stats {
      int lo = 31, hi = 0;
      void add(int v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    } floor, ceiling, walls, all;
    for (int fi = 0; fi < rm.num_faces; fi++) {
      const face& f = rm.faces[fi];
      if (!Drawn(f)) continue;
      const int e = f.lightmap_entry;
      const lightmap_entry& le = Lightmap_entries[e];
      stats& kind = f.normal.y > 0.5f ? floor : (f.normal.y < -0.5f ? ceiling : walls);
      for (int j = 0; j < le.height; j++)
        for (int i = 0; i < le.width; i++) {
          kind.add(Level(e, i, j));
          all.add(Level(e, i, j));
        }
      if (&kind != &walls) continue;
      // The texel rows of a wall run level; the first or the last one is the highest.
      const bool first_on_top =
          ks_test::LightmapTexelCentre(e, 0, 0).y > ks_test::LightmapTexelCentre(e, 0, le.height - 1).y;
      const int top = first_on_top ? 0 : le.height - 1, bottom = first_on_top ? le.height - 1 : 0;
      for (int i = 0; i < le.width; i++)
        EXPECT_GT(Level(e, i, top), Level(e, i, bottom)) << "room " << r << " face " << fi << " column " << i;
    }
    EXPECT_GE(all.hi - all.lo, 10) << "room " << r << ": " << all.lo << " to " << all.hi;
    EXPECT_GT(all.lo, 0) << "room " << r << ": nothing black";
    EXPECT_EQ(ceiling.hi, all.hi) << "room " << r;
    EXPECT_GT(ceiling.hi, floor.hi) << "room " << r;
    EXPECT_LT(ceiling.lo, floor.lo) << "room " << r;
    EXPECT_LT(floor.hi - floor.lo, walls.hi - walls.lo) << "room " << r;
    EXPECT_LT(floor.hi - floor.lo, ceiling.hi - ceiling.lo) << "room " << r;
  }
}

// The wall texture: its image a size class 64 square, and its faces laid with one image per
// KIT_WALL_REPEAT feet, texture up along world up on the walls, the same world grid on every
// face (adjacent rooms' panels meet).
TEST_F(KitLight, WallPanelsAreAFewFeetWideOnOneWorldGrid) {
  const int wall = FindTextureByName(ks_kit::KIT_WALL_TEXTURE);
  ASSERT_GE(wall, 0);
  EXPECT_TRUE(Textures[wall].flags & TXF_SIZE_64);
  ASSERT_GT(Textures[wall].image, 0);
  const int bitmap = GetCurrentTextureBitmap(wall, false);
  EXPECT_EQ(bm_GetWidth(bitmap), 64);
  EXPECT_EQ(bm_GetHeight(bitmap), 64);
  // Panels: a seam darker than the fill, and more than two shades (the bevel's light and shadow).
  const uint16_t* image = bm_GetPixels(bitmap, 0);
  ASSERT_NE(image, nullptr);
  std::set<int> shades;
  for (int i = 0; i < 64 * 64; i++) shades.insert(image[i] & 0x1F);
  EXPECT_GE(shades.size(), 4u);
  EXPECT_LT(image[0] & 0x1F, image[16 * 64 + 16] & 0x1F) << "the corner is on the seam, the middle on the panel";

  const float repeat = ks_kit::KIT_WALL_REPEAT;
  for (int r = 0; r < ks_kit::KIT_ROOM_COUNT; r++) {
    const room& rm = Room_table[r];
    for (int fi = 0; fi < rm.num_faces; fi++) {
      const face& f = rm.faces[fi];
      const ks_kit::FaceAxes a = ks_kit::FaceAxesOf(f.normal);
      for (int k = 0; k < f.num_verts; k++) {
        const vector& p = rm.verts[f.vert_indices[k]];
        EXPECT_FLOAT_EQ(f.uvls[k].u * repeat, p * a.right) << "room " << r << " face " << fi;
        EXPECT_FLOAT_EQ(-f.uvls[k].v * repeat, p * a.up) << "room " << r << " face " << fi;
        if (std::fabs(f.normal.y) < 0.5f) {
          const vector& q = rm.verts[f.vert_indices[(k + 1) % f.num_verts]];
          EXPECT_FLOAT_EQ((f.uvls[k].v - f.uvls[(k + 1) % f.num_verts].v) * repeat, q.y - p.y)
              << "room " << r << " face " << fi << ": v runs down the wall";
        }
      }
    }
  }
}

// Rooms the lighting cannot lay out are refused with an error: a face wider than a page holds at
// the kit's spacing, a face naming a vertex the room lacks, a face of collinear corners.
TEST(KitLightErrors, FacesThatCannotBeLaidOutAreRefused) {
  const float too_wide = ks_kit::KIT_LIGHTMAP_SPACING * ks_kit::KIT_LIGHTMAP_PAGE;
  std::vector<ks_test::LevelRoom> wide{ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {too_wide, 10, 10})};
  std::vector<ks_test::LevelRoom> missing{ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10})};
  missing[0].faces[3].verts[2] = 8;
  std::vector<ks_test::LevelRoom> flat{ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10})};
  flat[0].faces[0].verts = {0, 1, 1, 0};
  for (auto* rooms : {&wide, &missing, &flat}) {
    EXPECT_THROW(ks_kit::LightRooms(*rooms), std::runtime_error);
  }
  EXPECT_THROW(ks_kit::SetPanelCoordinates(missing), std::runtime_error);
  // The same rooms, fitting and whole, are lit.
  std::vector<ks_test::LevelRoom> fits{ks_test::MakeLevelBoxRoom(0, {0, 0, 0}, {too_wide - 4, 10, 10})};
  EXPECT_EQ(ks_kit::LightRooms(fits).entries.size(), 6u);
}

}  // namespace
