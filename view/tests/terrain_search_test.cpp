// The terrain's visible-cell search on the CPU: list order by level and quadtree order, the
// level-of-detail rule against a direct screen-error computation, holes, the drawing window, the
// occlusion map, the block limit, the level map, the frame stamps, the corner rotations against
// the 3D pipeline's own, and the cell query.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/lightmap.h"
#include "common/game_detail.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/renderer.h"
#include "tests/support/output_capture.h"
#include "view/screen_mode.h"
#include "world/dynamic_lighting.h"
#include "world/terrain.h"
#include "view/terrain_search.h"

namespace {

struct listed {
  int x, z, lod;
};

class TerrainSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    lm_InitLightmaps();
    InitDynamicLighting();
    AllocTerrainTables();
    saved_detail_ = Detail_settings;
    Detail_settings.pixel_error = 8.0f;
    Detail_settings.terrain_render_distance = 1120.0f;
    OpenGL_state.clip_x1 = 0, OpenGL_state.clip_x2 = 640;
    OpenGL_state.clip_y1 = 0, OpenGL_state.clip_y2 = 480;
    OpenGL_state.screen_width = 640, OpenGL_state.screen_height = 480;
    Render_zoom = 0.726f;
    Terrain_occlusion_checksum = -1;
    Terrain_only = 0;
    Terrain_small_window = false;
    Viewer_object = nullptr;
    Hills();
  }
  void TearDown() override {
    Detail_settings = saved_detail_;
    Render_zoom = saved_zoom_;
    Terrain_small_window = false;
    Terrain_occlusion_checksum = -1;
    Viewer_object = nullptr;
    FreeTerrainTables();
    lm_ShutdownLightmaps();
  }

  // Rolling hills with every level's error above 0, or a flat plain.
  static void Hills(bool flat = false) {
    for (int z = 0; z < 256; z++)
      for (int x = 0; x < 256; x++) {
        terrain_cell& c = Terrain_cells[z * 256 + x];
        c.flags = 0;
        c.ypos = static_cast<uint8_t>(flat ? 40 : 128 + 100 * std::sin(x / 9.0) * std::cos(z / 13.0));
      }
    Terrain_checksum = -1;
    BuildMinMaxTerrain();
    ComputeTerrainNormals();
  }

  // Opens the view and runs the search as the terrain drawing does; returns the list.
  std::vector<listed> Search(vector eye, vector forward, float far_distance = 1120.0f) {
    matrix m;
    vm_MatrixFromForward(&m, &forward);
    g3_StartFrame(&eye, &m, Render_zoom);
    vector scale;
    g3_GetMatrixScale(&scale);
    Terrain_fog_end = std::min(1.0f, scale.z) * far_distance;
    g3_SetFarClipZ(Terrain_fog_end);
    matrix view;
    g3_GetViewMatrix(&view);
    const int n = FindVisibleTerrainCells(&eye, &view);
    std::vector<listed> out;
    for (int i = 0; i < n; i++)
      out.push_back(
          {Terrain_visible_blocks[i].cell % 256, Terrain_visible_blocks[i].cell / 256, Terrain_visible_blocks[i].lod});
    return out;
  }

  // The screen size of a block's stored height error seen from eye, with a square root.
  static double ScreenError(vector eye, int x, int z, int lod) {
    const int s = 8 >> lod;
    const double d = Terrain_delta_tables[lod][(z / s) * (256 / s) + x / s];
    const int cx = x + s / 2, cz = z + s / 2;
    const double dx = eye.x - 16.0 * cx, dz = eye.z - 16.0 * cz;
    const double dy = eye.y - Terrain_cells[cz * 256 + cx].height;
    const double dd = dx * dx + dz * dz;
    const double scale = 640.0 / (Render_zoom * 1.36);
    return scale * d * std::sqrt(dd) / (dd + dy * dy);
  }

  // The rank of a block in the quadtree walk: quarters low x low z, high x low z, high x high z,
  // low x high z at every split; a 2-cell block gives its cells in the order (0,0), (0,1), (1,1),
  // (1,0).
  static std::string WalkKey(const listed& b) {
    const int size = 8 >> b.lod;
    std::string key;
    for (int bit = 7; bit >= 0 && (1 << bit) >= size; bit--) {
      const int qx = (b.x >> bit) & 1, qz = (b.z >> bit) & 1;
      char digit;
      if (bit == 0)
        digit = qx == 0 ? (qz == 0 ? '0' : '1') : (qz == 1 ? '2' : '3');
      else
        digit = qz == 0 ? (qx == 0 ? '0' : '1') : (qx == 1 ? '2' : '3');
      key += digit;
    }
    return key;
  }

  // The frame computes the zoom once per field of view: a later frame of the same field would keep
  // the one set here.
  float saved_zoom_ = Render_zoom;
  detail_settings saved_detail_{};
};

// A view over rolling hills and one over a plain, each seen at several angles.
struct view_case {
  const char* name;
  vector eye, forward;
  bool flat;
};
const view_case kViews[] = {
    {"low over hills", {2048, 300, 200}, {0, -0.2f, 1}, false},
    {"high over hills looking down", {1024, 900, 1024}, {0.3f, -1, 0.2f}, false},
    {"diagonal over hills", {300, 250, 300}, {1, -0.3f, 1}, false},
    {"over the plain", {2048, 120, 2048}, {1, -0.1f, 0}, true},
};

TEST_F(TerrainSearch, ListHoldsLevelsInTurnEachInWalkOrderWithoutOverlap) {
  for (const view_case& v : kViews) {
    SCOPED_TRACE(v.name);
    Hills(v.flat);
    const std::vector<listed> list = Search(v.eye, v.forward);
    ASSERT_FALSE(list.empty());
    std::vector<uint8_t> covered(65536, 0);
    for (size_t i = 0; i < list.size(); i++) {
      const listed& b = list[i];
      const int size = 8 >> b.lod;
      EXPECT_EQ(b.x % size, 0);
      EXPECT_EQ(b.z % size, 0);
      if (i > 0) {
        ASSERT_LE(list[i - 1].lod, b.lod) << "levels follow each other";
        if (list[i - 1].lod == b.lod) {
          EXPECT_LT(WalkKey(list[i - 1]), WalkKey(b)) << i;
        }
      }
      for (int z = b.z; z < b.z + size; z++)
        for (int x = b.x; x < b.x + size; x++) EXPECT_EQ(covered[z * 256 + x]++, 0) << x << "," << z;
    }
  }
}

// The level chosen is the coarsest whose screen error stays within the pixel error: checked with
// a square root against each listed block and against the block it was split from.
TEST_F(TerrainSearch, LevelRuleMatchesTheScreenErrorOfEachBlock) {
  for (float pixel_error : {2.0f, 8.0f, 31.0f}) {
    for (const view_case& v : kViews) {
      SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(pixel_error));
      Hills(v.flat);
      Detail_settings.pixel_error = pixel_error;
      const std::vector<listed> list = Search(v.eye, v.forward);
      std::map<int, int> per_level;
      for (const listed& b : list) {
        per_level[b.lod]++;
        if (b.lod <= 2) {
          const double e = ScreenError(v.eye, b.x, b.z, b.lod);
          EXPECT_LE(e, pixel_error * 1.0001) << "block " << b.x << "," << b.z << " level " << b.lod;
        }
        if (b.lod >= 1) {
          // The parent: the block of twice the size at one level coarser (level 2 for a cell).
          const int parent_lod = b.lod == 3 ? 2 : b.lod - 1;
          const int ps = 8 >> parent_lod;
          const int px = b.x / ps * ps, pz = b.z / ps * ps;
          const float d = Terrain_delta_tables[parent_lod][(pz / ps) * (256 / ps) + px / ps];
          if (d == TERRAIN_DELTA_SOME_HOLES) continue;
          EXPECT_GE(ScreenError(v.eye, px, pz, parent_lod), pixel_error * 0.9999) << "split " << px << "," << pz;
        }
      }
      if (!v.flat && pixel_error < 31) {
        EXPECT_GT(per_level.size(), 1u) << "hills need more than one level";
      }
    }
  }
}

TEST_F(TerrainSearch, HolesAreNeitherListedNorCounted) {
  // An 8-cell block of holes, a 2-cell block of holes, and one hole in another 2-cell block, all
  // near the viewer so that the search goes down to single cells there.
  auto hole = [](int x, int z) { Terrain_cells[z * 256 + x].flags |= TCF_INVISIBLE; };
  for (int z = 40; z < 48; z++)
    for (int x = 128; x < 136; x++) hole(x, z);
  for (int z = 36; z < 38; z++)
    for (int x = 120; x < 122; x++) hole(x, z);
  hole(125, 37);
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  Detail_settings.pixel_error = 0.5f;
  const std::vector<listed> list = Search({1990, 330, 380}, {0, -0.5f, 1});
  std::set<int> cells;
  bool neighbour_listed = false;
  for (const listed& b : list) {
    const int size = 8 >> b.lod;
    for (int z = b.z; z < b.z + size; z++)
      for (int x = b.x; x < b.x + size; x++) cells.insert(z * 256 + x);
    if (b.lod == 3 && b.x == 124 && b.z == 37) neighbour_listed = true;
  }
  EXPECT_EQ(cells.count(125 + 37 * 256), 0u);
  EXPECT_EQ(cells.count(120 + 36 * 256), 0u);
  EXPECT_EQ(cells.count(130 + 44 * 256), 0u);
  EXPECT_TRUE(neighbour_listed) << "the hole's neighbours in its 2-cell block are drawn as cells";
  EXPECT_TRUE(cells.count(124 + 36 * 256));
}

// Blocks that the drawing window drops lie, corners and all, on one side of the window.
TEST_F(TerrainSearch, SmallWindowDropsOnlyBlocksOutsideIt) {
  const vector eye = {2048, 300, 200}, forward = {0, -0.2f, 1};
  const std::vector<listed> full = Search(eye, forward);
  Terrain_small_window = true;
  Terrain_window = {100.0f, 220.0f, 150.0f, 260.0f};  // left, right, top, bottom
  const std::vector<listed> small = Search(eye, forward);
  ASSERT_LT(small.size(), full.size());
  std::set<std::pair<int, int>> kept;
  for (const listed& b : small) kept.insert({b.x * 1000 + b.z, b.lod});
  int dropped = 0;
  for (const listed& b : full) {
    if (kept.count({b.x * 1000 + b.z, b.lod})) continue;
    dropped++;
    const int size = 8 >> b.lod;
    uint8_t and_codes = 0xFF;
    for (int c = 0; c < 4; c++) {
      const int x = std::min(b.x + (c & 1) * size, 255), z = std::min(b.z + (c >> 1) * size, 255);
      g3Point p{};
      const vector at = {16.0f * x, Terrain_cells[z * 256 + x].height, 16.0f * z};
      g3_RotatePoint(&p, &at);
      ASSERT_FALSE(p.codes & CC_BEHIND);
      g3_ProjectPoint(&p);
      uint8_t codes = 0;
      if (p.sx < Terrain_window.left) codes |= 1;
      if (p.sx > Terrain_window.right) codes |= 2;
      if (p.sy > Terrain_window.bottom) codes |= 4;
      if (p.sy < Terrain_window.top) codes |= 8;
      and_codes &= codes;
    }
    EXPECT_NE(and_codes, 0) << "dropped block " << b.x << "," << b.z << " reaches into the window";
  }
  EXPECT_GT(dropped, 0);
}

// The viewer's region row of the occlusion map hides every other region, when the map may be used.
TEST_F(TerrainSearch, OcclusionMapHidesRegionsOnlyWhenItApplies) {
  static object viewer{};
  Viewer_object = &viewer;
  struct Case {
    const char* name;
    vector viewer_pos;
    bool checksum_matches;
    uint8_t terrain_only;
    bool applied;
  };
  const Case cases[] = {
      {"in use", {2100, 300, 2100}, true, 0, true},
      {"checksum stale", {2100, 300, 2100}, false, 0, false},
      {"looking out of the mine", {2100, 300, 2100}, true, 1, false},
      {"viewer off the grid", {-300, 300, 2100}, true, 0, false},
      {"viewer just left of x = 0 is in region column 0", {-100, 300, 2100}, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    viewer.pos = c.viewer_pos;
    std::memset(Terrain_occlusion_map, 0, sizeof Terrain_occlusion_map);
    const int rx = std::max(0, static_cast<int>(c.viewer_pos.x / 256)), rz = static_cast<int>(c.viewer_pos.z / 256);
    const int q = rz * 16 + rx;
    const int seen = 8 * 16 + 8;  // region of cells 128..143 x 128..143
    Terrain_occlusion_map[q][seen / 8] |= static_cast<uint8_t>(1 << (seen % 8));
    Terrain_occlusion_checksum = c.checksum_matches ? Terrain_checksum + 1 : Terrain_checksum;
    Terrain_only = c.terrain_only;
    const std::vector<listed> list = Search({2100, 400, 1700}, {0, -0.4f, 1}, 3000.0f);
    ASSERT_FALSE(list.empty());
    bool outside = false;
    for (const listed& b : list)
      if (b.x / 16 != 8 || b.z / 16 != 8) outside = true;
    EXPECT_EQ(outside, !c.applied);
  }
}

TEST_F(TerrainSearch, BlockLimitKeepsTheFirstBlocksAndShortensTheDistance) {
  struct Case {
    float distance_before, distance_after;
  };
  for (const Case& c : {Case{1120.0f, 1120.0f}, Case{4800.0f, 1280.0f}}) {
    Detail_settings.terrain_render_distance = c.distance_before;
    Detail_settings.pixel_error = 0.0f;  // every block with an error splits down to cells
    const int saved = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    ks_test::OutputCapture out;
    const std::vector<listed> list = Search({2048, 3000, 2048}, {0.01f, -1, 0.01f}, 100000.0f);
    const std::string text = out.text();
    Log_threshold = saved;
    EXPECT_EQ(list.size(), static_cast<size_t>(MAX_TERRAIN_BLOCKS));
    EXPECT_NE(text.find("Trying to render too many cells!  Cell limit=32768"), std::string::npos);
    EXPECT_EQ(Detail_settings.terrain_render_distance, c.distance_after);
  }
}

// Border cells of each listed block carry its level; single cells carry 3.
TEST_F(TerrainSearch, LevelMapHoldsEachBlocksLevelOnItsBorder) {
  std::memset(Terrain_lod_map, 9, sizeof Terrain_lod_map);
  const std::vector<listed> list = Search({2048, 300, 200}, {0, -0.2f, 1});
  for (const listed& b : list) {
    const int e = 8 >> b.lod;
    for (int k = 0; k < e; k++) {
      for (int cell :
           {b.z * 256 + b.x + k, (b.z + e - 1) * 256 + b.x + k, (b.z + k) * 256 + b.x, (b.z + k) * 256 + b.x + e - 1})
        ASSERT_EQ(Terrain_lod_map[cell], b.lod) << b.x << "," << b.z;
    }
    if (e >= 3) {
      EXPECT_EQ(Terrain_lod_map[(b.z + 1) * 256 + b.x + 1], 9) << "inside cells are not written";
    }
  }
}

TEST_F(TerrainSearch, FrameCountAdvancesTwiceAndSkipsZero) {
  struct Case {
    uint16_t before, after;
  };
  for (const Case& c : {Case{5, 7}, Case{65533, 65535}, Case{65534, 1}, Case{65535, 2}}) {
    Terrain_frame_count = c.before;
    Search({2048, 300, 200}, {0, -0.2f, 1});
    EXPECT_EQ(Terrain_frame_count, c.after) << c.before;
  }
}

// A corner rotated from the search's tables lands where the 3D pipeline puts the same world point.
TEST_F(TerrainSearch, CornerRotationsMatchThePipeline) {
  Search({1000, 200, 900}, {0.4f, -0.3f, 1});
  struct Case {
    int x, z, ypos;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{255, 255, 255}, Case{70, 90, 17}, Case{200, 3, 128}}) {
    g3Point fast{}, slow{};
    fast.flags = PNT_UV;
    RotateTerrainCorner(&fast, c.x, c.z, c.ypos);
    const vector at = {16.0f * c.x, c.ypos * TERRAIN_HEIGHT_SCALE, 16.0f * c.z};
    g3_RotatePoint(&slow, &at);
    for (int k = 0; k < 3; k++) EXPECT_NEAR((&fast.view_pos.x)[k], (&slow.view_pos.x)[k], 0.05f) << c.x << "," << c.z;
    EXPECT_EQ(fast.flags, PNT_UV | PNT_ROTATED);
    EXPECT_FLOAT_EQ(fast.world_pos.y, at.y);
  }
  struct HeightCase {
    float given, used;
  };
  for (const HeightCase& h :
       {HeightCase{100.5f, 100.5f}, HeightCase{-5.0f, 0.0f}, HeightCase{400.0f, 350.0f}, HeightCase{NAN, 0.0f}}) {
    g3Point fast{}, slow{};
    RotateTerrainCornerAtHeight(&fast, 30, 40, h.given);
    const vector at = {480.0f, h.used, 640.0f};
    g3_RotatePoint(&slow, &at);
    EXPECT_FLOAT_EQ(fast.world_pos.y, h.used) << h.given;
    EXPECT_NEAR(fast.view_pos.z, slow.view_pos.z, 0.05f) << h.given;
    EXPECT_NEAR(fast.view_pos.y, slow.view_pos.y, 0.05f) << h.given;
  }
}

TEST_F(TerrainSearch, CellRoomTruncatesTowardZero) {
  struct Case {
    float x, z;
    int want;
  };
  const int bit = static_cast<int>(0x80000000u);
  const Case cases[] = {
      {8, 8, bit},
      {-8, 8, bit},  // between -16 and 0: column 0
      {-16.5f, 8, -1},
      {4095.9f, 4095.9f, bit | (255 + 256 * 255)},
      {4096, 8, -1},
      {40, 4096, -1},
      {33, 17, bit | (2 + 256)},
      {NAN, 8, -1},
      {8, INFINITY, -1},
      {3e38f, 8, -1},
  };
  for (const Case& c : cases) {
    const vector p = {c.x, 0, c.z};
    EXPECT_EQ(GetTerrainCellRoom(&p), c.want) << c.x << "," << c.z;
  }
}

TEST_F(TerrainSearch, VertexUseMarksTheCornersOfEachLevel) {
  const int steps[4] = {8, 4, 2, 1};
  for (int level = 0; level < 4; level++) {
    EXPECT_EQ(Terrain_lod_steps[level], steps[level]);
    for (int k = 0; k < 16; k++) {
      const bool corner = (k / steps[level]) * steps[level] == k;
      EXPECT_EQ(Terrain_vertex_use[level][k], corner ? 1 : 0) << level << " " << k;
    }
  }
}

// A viewer far off the grid, inside the ground, or at an absurd position finishes the search.
TEST_F(TerrainSearch, HostileViewersFinish) {
  const vector eyes[] = {{-50000, 300, -50000}, {2048, -500, 2048}, {1e30f, 1e30f, 1e30f}, {NAN, 100, 100}};
  for (const vector& e : eyes) {
    const std::vector<listed> list = Search(e, {0, 0, 1});
    EXPECT_LE(list.size(), static_cast<size_t>(MAX_TERRAIN_BLOCKS));
  }
}

}  // namespace
