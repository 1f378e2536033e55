// The terrain drawing over the recording GL fake: block outlines and draw heights where levels
// meet, tile and lightmap coordinates (also at the grid's last row and column), polygon order,
// facing, the state-limited sort and the lightmap-only map, the sky's passes and the lightning's
// two frames, and the terrain's objects and effects going to the post-render list.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/lightmap.h"
#include "common/game_detail.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/weather.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_capture.h"
#include "tests/support/gl_fake.h"
#include "view/render_mine.h"
#include "view/screen_mode.h"
#include "view/sky_draw.h"
#include "render/view_globals.h"
#include "world/dynamic_lighting.h"
#include "world/sky.h"
#include "world/terrain.h"
#include "view/terrain_render.h"
#include "view/terrain_search.h"

using namespace ks_test;

namespace {

class TerrainDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    lm_InitLightmaps();
    InitDynamicLighting();
    AllocTerrainTables();
    InitTerrainTileUV();
    saved_detail_ = Detail_settings;
    Detail_settings.pixel_error = 8.0f;
    Detail_settings.terrain_render_distance = 1120.0f;
    rend_Close();
    fake_.emplace();
    InstallPolygonCapture();
    ResetDrawingState(640, 480);
    ResetInstanceStack();
    Render_zoom = 0.726f;
    State_limited = false;
    Rendering_main_view = false;
    Viewer_object = nullptr;
    Terrain_occlusion_checksum = -1;
    Terrain_small_window = false;
    Terrain_only = 0;
    Weather = {};
    Flat(40);
  }
  void TearDown() override {
    ReleaseDrawingState();
    fake_.reset();
    Detail_settings = saved_detail_;
    Render_zoom = saved_zoom_;
    State_limited = false;
    Rendering_main_view = false;
    Weather = {};
    FreeTerrainTables();
    lm_ShutdownLightmaps();
  }

  static void Flat(int y) {
    for (terrain_cell& c : Terrain_cells) {
      c.ypos = static_cast<uint8_t>(y);
      c.flags = 0;
      c.tile = 0;
      c.lightmap_index = 0;
    }
    Terrain_checksum = -1;
    BuildMinMaxTerrain();
    ComputeTerrainNormals();
  }
  static terrain_cell& Cell(int x, int z) { return Terrain_cells[z * 256 + x]; }

  // Opens a 3D view and runs the search, so that the corner rotations have their tables.
  int View(vector eye, vector forward) {
    matrix m;
    vm_MatrixFromForward(&m, &forward);
    g3_StartFrame(&eye, &m, Render_zoom);
    Terrain_fog_end = std::min(1.0f, Render_zoom) * Detail_settings.terrain_render_distance;
    g3_SetFarClipZ(Terrain_fog_end);
    matrix view;
    g3_GetViewMatrix(&view);
    return FindVisibleTerrainCells(&eye, &view);
  }
  // Replaces the visible list by the given blocks.
  static void SetBlocks(std::initializer_list<std::array<int, 3>> blocks) {
    int i = 0;
    for (const auto& b : blocks) {
      Terrain_visible_blocks[i] = {};
      Terrain_visible_blocks[i].cell = static_cast<uint16_t>(b[0] + 256 * b[1]);
      Terrain_visible_blocks[i].lod = static_cast<uint8_t>(b[2]);
      i++;
    }
  }

  // The frame computes the zoom once per field of view: a later frame of the same field would keep
  // the one set here.
  float saved_zoom_ = Render_zoom;
  detail_settings saved_detail_{};
  std::optional<GlFake> fake_;
};

// Where a finer neighbour meets a block, its corners join the block's outline.
TEST_F(TerrainDraw, OutlinesTakeTheCornersOfFinerNeighbours) {
  struct Case {
    const char* name;
    int x0, z0, lod;
    int map_level;                          // level of every cell around
    std::vector<std::array<int, 3>> cells;  // cells set to another level: x, z, level
    int bottom, right, top, left;           // vertices per edge
  };
  const Case cases[] = {
      {"same levels around", 4, 4, 2, 2, {}, 1, 1, 1, 1},
      {"finer above", 4, 4, 2, 2, {{4, 6, 3}, {5, 6, 3}}, 1, 1, 2, 1},
      {"finer right", 4, 4, 2, 2, {{6, 4, 3}, {6, 5, 3}}, 1, 2, 1, 1},
      {"finer below", 4, 4, 2, 2, {{4, 3, 3}, {5, 3, 3}}, 2, 1, 1, 1},
      {"finer left", 4, 4, 2, 2, {{3, 4, 3}, {3, 5, 3}}, 1, 1, 1, 2},
      {"coarser neighbours add nothing", 8, 8, 1, 0, {}, 1, 1, 1, 1},
      {"a level-2 neighbour adds every second vertex", 8, 8, 1, 2, {}, 2, 2, 2, 2},
      {"single cells around add every vertex", 8, 8, 1, 3, {}, 4, 4, 4, 4},
      {"grid edges at x = 0 and z = 0 add nothing", 0, 0, 1, 3, {}, 1, 4, 4, 1},
      {"last column and row are one cell short", 248, 248, 0, 3, {}, 7, 7, 7, 7},
      {"last column, inside rows", 248, 96, 0, 3, {}, 7, 8, 7, 8},
  };
  View({2048, 400, 2048}, {0, -1, 0.1f});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(Terrain_lod_map, c.map_level, sizeof Terrain_lod_map);
    for (const auto& cell : c.cells) Terrain_lod_map[cell[1] * 256 + cell[0]] = static_cast<uint8_t>(cell[2]);
    SetBlocks({{c.x0, c.z0, c.lod}});
    int list[32];
    const int n = BuildTerrainBlockOutline(list, 0);
    const terrain_block& b = Terrain_visible_blocks[0];
    EXPECT_EQ(b.bottom_count, c.bottom);
    EXPECT_EQ(b.right_count, c.right);
    EXPECT_EQ(b.top_count, c.top);
    EXPECT_EQ(b.left_count, c.left);
    EXPECT_EQ(n, c.bottom + c.right + c.top + c.left);
    for (int i = 0; i < n; i++) {
      const int x = list[i] % 256, z = list[i] / 256;
      EXPECT_TRUE(x == c.x0 || z == c.z0 || x == std::min(c.x0 + (8 >> c.lod), 255) ||
                  z == std::min(c.z0 + (8 >> c.lod), 255))
          << "vertex " << x << "," << z << " is not on the block's border";
    }
  }
  // Single cells: four corners, none in row or column 255.
  SetBlocks({{10, 10, 3}, {255, 10, 3}, {10, 255, 3}});
  int list[32];
  EXPECT_EQ(BuildTerrainBlockOutline(list, 0), 4);
  EXPECT_EQ(BuildTerrainBlockOutline(list, 1), 0);
  EXPECT_EQ(BuildTerrainBlockOutline(list, 2), 0);
}

// The extra vertex of a finer neighbour sits on the coarse block's straight edge, not at its own
// height, when the coarse block is rotated first.
TEST_F(TerrainDraw, ExtraVerticesTakeTheHeightOfTheCoarseEdge) {
  Cell(4, 6).ypos = 20;
  Cell(6, 6).ypos = 60;
  Cell(5, 6).ypos = 250;  // a spike the coarse block does not show
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  View({80, 300, -100}, {0, -0.5f, 1});
  std::memset(Terrain_lod_map, 2, sizeof Terrain_lod_map);
  Terrain_lod_map[6 * 256 + 4] = Terrain_lod_map[6 * 256 + 5] = 3;
  SetBlocks({{4, 4, 2}, {5, 6, 3}});
  RotateTerrainBlockPoints(2, 0);
  const float edge = (20 + 60) / 2.0f * TERRAIN_HEIGHT_SCALE;
  EXPECT_NEAR(Cell(5, 6).draw_height, edge, 1e-3f);
  g3Point want{};
  RotateTerrainCornerAtHeight(&want, 5, 6, edge);
  EXPECT_NEAR(Terrain_corner_points[6 * 256 + 5].view_pos.y, want.view_pos.y, 1e-3f);
  EXPECT_NEAR(Terrain_corner_points[6 * 256 + 5].world_pos.y, edge, 1e-3f);
}

// Tile coordinates by rotation and repeat, and lightmap coordinates, at every vertex of a block
// inside the grid and of one cut short at the last row and column.
TEST_F(TerrainDraw, TileAndLightmapCoordinatesFollowTheCorners) {
  struct Case {
    uint8_t tile_flags;
    int rotation;
    float repeat;
  };
  const Case cases[] = {{0x10, 0, 1}, {0x21, 1, 2}, {0x12, 2, 1}, {0x13, 3, 1}, {0x17, 3, 1}};
  struct Block {
    int x0, z0;
    int top_row;  // the z whose vertices lie on tile row 0
  };
  for (const Block& blk : {Block{0, 0, 8}, Block{248, 248, 255}, Block{136, 16, 24}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(blk.x0) + "," + std::to_string(blk.z0) + " flags " + std::to_string(c.tile_flags));
      Terrain_tiles[5].tile_flags = c.tile_flags;
      Cell(blk.x0, blk.z0).tile = 5;
      Cell(blk.x0, blk.z0).lightmap_index = 1;
      View({16.0f * blk.x0 + 64, 500, 16.0f * blk.z0 - 200}, {0, -1, 0.3f});
      std::memset(Terrain_lod_map, 0, sizeof Terrain_lod_map);
      SetBlocks({{blk.x0, blk.z0, 0}});
      RotateTerrainBlockPoints(1, 0);
      rend_SetTextureType(1);  // as DrawTerrainCells sets it
      Captured_polygons.clear();
      DrawTerrainBlock(0, 0, true, true);
      ASSERT_EQ(Captured_polygons.size(), 1u);
      const drawn_polygon& d = Captured_polygons[0];
      EXPECT_EQ(d.overlay_type, 1);
      EXPECT_EQ(d.overlay_map, Terrain_lightmaps[1]);
      for (const rend_vertex& v : d.vertices) {
        const int x = static_cast<int>(std::lround(v.x / 16)), z = static_cast<int>(std::lround(v.z / 16));
        const float col = static_cast<float>(x % 8 == 0 && x != blk.x0 ? 8 : x % 8) / 8.0f;
        const float row = static_cast<float>(blk.top_row - z) / 8.0f;
        float u = 0, w = 0;
        switch (c.rotation) {
          case 0: u = col, w = row; break;
          case 1: u = 1 - row, w = col; break;
          case 2: u = 1 - col, w = 1 - row; break;
          default: u = row, w = 1 - col; break;
        }
        EXPECT_NEAR(v.u0, c.repeat * u, 1e-5f) << x << "," << z;
        EXPECT_NEAR(v.v0, c.repeat * w, 1e-5f) << x << "," << z;
        EXPECT_NEAR(v.u1, static_cast<float>(x % 128 + (x % 128 == 0 && x != blk.x0 ? 128 : 0)) / 128.0f, 1e-5f);
        EXPECT_NEAR(v.v1, static_cast<float>(128 - (z % 128) - (z % 128 == 0 && z != blk.z0 ? 128 : 0)) / 128.0f,
                    1e-5f);
      }
    }
  }
}

// One polygon per coarse block, clockwise from the top-left corner seen from above; single cells
// are up to two triangles by facing.
TEST_F(TerrainDraw, PolygonOrderAndTriangles) {
  View({200, 400, -200}, {0, -1, 0.4f});
  std::memset(Terrain_lod_map, 0, sizeof Terrain_lod_map);
  SetBlocks({{8, 8, 0}});
  RotateTerrainBlockPoints(1, 0);
  Captured_polygons.clear();
  DrawTerrainBlock(0, 0, true, true);
  ASSERT_EQ(Captured_polygons.size(), 1u);
  const std::vector<rend_vertex>& v = Captured_polygons[0].vertices;
  ASSERT_EQ(v.size(), 4u);
  const float want[4][2] = {{8, 16}, {16, 16}, {16, 8}, {8, 8}};  // top-left, top-right, bottom-right, bottom-left
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(v[i].x, 16 * want[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].z, 16 * want[i][1]) << i;
  }
  struct Case {
    bool front1, front2;
    size_t polygons;
  };
  std::memset(Terrain_lod_map, 3, sizeof Terrain_lod_map);
  for (const Case& c : {Case{true, true, 2}, Case{true, false, 1}, Case{false, true, 1}}) {
    SetBlocks({{20, 20, 3}});
    RotateTerrainBlockPoints(1, 0);
    Captured_polygons.clear();
    DrawTerrainBlock(0, 0, c.front1, c.front2);
    ASSERT_EQ(Captured_polygons.size(), c.polygons);
    for (const drawn_polygon& d : Captured_polygons) EXPECT_EQ(d.vertices.size(), 3u);
    if (c.front1) {
      EXPECT_FLOAT_EQ(Captured_polygons[0].vertices[0].z, 16 * 21) << "first triangle starts top-left";
    }
  }
}

// Drawn in list order, or sorted by texture and lightmap when the renderer runs state-limited; the
// terminal's map draws lightmaps alone, sorted and pulled towards the viewer. Holes, blocks facing
// away and single cells in the last column are skipped.
TEST_F(TerrainDraw, CellsDrawInOrderOrSortedAndSkipWhatIsNotSeen) {
  const int lightmaps[4] = {3, 1, 2, 0};
  for (int i = 0; i < 4; i++) Cell(64 + 8 * i, 64).lightmap_index = static_cast<uint8_t>(lightmaps[i]);
  struct Case {
    const char* name;
    bool limited;
    uint8_t lightmap_only;
    std::vector<int> order;  // lightmap of each polygon drawn
  };
  const Case cases[] = {
      {"list order", false, 0, {3, 1, 2, 0}},
      {"state-limited", true, 0, {0, 1, 2, 3}},
      {"terminal map", false, 1, {0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    View({16 * 80, 600, 16 * 20}, {0, -1, 0.5f});
    std::memset(Terrain_lod_map, 0, sizeof Terrain_lod_map);
    SetBlocks({{64, 64, 0}, {72, 64, 0}, {80, 64, 0}, {88, 64, 0}});
    State_limited = c.limited;
    Captured_polygons.clear();
    DrawTerrainCells(4, c.lightmap_only);
    ASSERT_EQ(Captured_polygons.size(), c.order.size());
    for (size_t i = 0; i < c.order.size(); i++) {
      const drawn_polygon& d = Captured_polygons[i];
      if (c.lightmap_only) {
        EXPECT_EQ(d.overlay_type, 0);
        EXPECT_FLOAT_EQ(d.z_bias, -0.5f);
        EXPECT_EQ(d.texture_type, 2);
        // The lightmap is the polygon's own texture: its coordinates are the lightmap's.
        const int x = static_cast<int>(std::lround(d.vertices[0].x / 16));
        EXPECT_NEAR(d.vertices[0].u0, (x % 128) / 128.0f, 1e-6f);
        EXPECT_EQ(Cell(x, 64).lightmap_index, c.order[i]) << i;
      } else {
        EXPECT_EQ(d.overlay_map, Terrain_lightmaps[c.order[i]]) << i;
        EXPECT_FLOAT_EQ(d.z_bias, 0.0f);
      }
    }
    EXPECT_FLOAT_EQ(CurrentZBias(), 0.0f);
  }
  State_limited = false;

  // A hole at a block's first cell, a single cell in the last column, and the same blocks seen
  // from under the ground.
  View({16 * 80, 600, 16 * 20}, {0, -1, 0.5f});
  Cell(72, 64).flags |= TCF_INVISIBLE;
  std::memset(Terrain_lod_map, 0, sizeof Terrain_lod_map);
  SetBlocks({{64, 64, 0}, {72, 64, 0}, {255, 64, 3}});
  Captured_polygons.clear();
  DrawTerrainCells(3, 0);
  EXPECT_EQ(Captured_polygons.size(), 1u);
  Cell(72, 64).flags = 0;
  View({16 * 80, -300, 16 * 20}, {0, 1, 0.5f});
  SetBlocks({{64, 64, 0}, {72, 64, 0}});
  Captured_polygons.clear();
  DrawTerrainCells(2, 0);
  EXPECT_EQ(Captured_polygons.size(), 0u) << "the top of the ground faces away from a viewer below it";
}

// Facing of the two corner triangles against a direct normal test.
TEST_F(TerrainDraw, FacingFollowsTheViewer) {
  Cell(31, 30).ypos = 200;  // lifts the top-right corner of cell (30, 29) and bends it
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  struct Case {
    vector eye;
    bool check_known, front1, front2;
  };
  const Case cases[] = {
      {{488, 600, 472}, true, true, true},     // above
      {{488, -300, 472}, true, false, false},  // below
      {{600, 280, 600}, false, false, false},  // beyond the raised corner, level with it
      {{380, 150, 380}, false, false, false},  // before it, low
  };
  for (const Case& c : cases) {
    View(c.eye, vector{488, 60, 472} - c.eye);
    SetBlocks({{30, 29, 3}});
    std::memset(Terrain_lod_map, 3, sizeof Terrain_lod_map);
    RotateTerrainBlockPoints(1, 0);
    bool f1 = false, f2 = false;
    GetTerrainBlockFacing(0, &f1, &f2);
    // The oracle: the triangle's upward normal against the direction to the eye, in world space.
    auto faces = [&](vector a, vector b, vector d) {
      const vector n = (b - a) ^ (d - a);
      return (n * (c.eye - a)) > 0;
    };
    auto at = [](int x, int z) { return vector{16.0f * x, Cell(x, z).height, 16.0f * z}; };
    EXPECT_EQ(f1, faces(at(30, 30), at(31, 30), at(30, 29))) << c.eye.x << "," << c.eye.y;
    EXPECT_EQ(f2, faces(at(30, 29), at(31, 30), at(31, 29))) << c.eye.x << "," << c.eye.y;
    if (c.check_known) {
      EXPECT_EQ(f1, c.front1);
      EXPECT_EQ(f2, c.front2);
    }
  }
}

// Tile numbers, rotations and lightmap numbers that no level should hold are drawn without
// reading past a table: the tile falls back to tile 0, the rotation to its low two bits, and an
// unknown lightmap to none.
TEST_F(TerrainDraw, HostileTileValuesStayInsideTheTables) {
  const int16_t tiles[] = {-1, -32768, 1024, 32767};
  for (int i = 0; i < 4; i++) {
    Cell(64 + 8 * i, 64).tile = tiles[i];
    Cell(64 + 8 * i, 64).lightmap_index = static_cast<uint8_t>(4 + 60 * i);
  }
  for (terrain_tile& t : Terrain_tiles) t.tile_flags = 0xFF;
  for (bool limited : {false, true}) {
    State_limited = limited;
    View({16 * 80, 600, 16 * 20}, {0, -1, 0.5f});
    std::memset(Terrain_lod_map, 0xFF, sizeof Terrain_lod_map);
    SetBlocks({{64, 64, 0}, {72, 64, 0}, {80, 64, 0}, {88, 64, 0}});
    Captured_polygons.clear();
    DrawTerrainCells(4, 0);
    ASSERT_EQ(Captured_polygons.size(), 4u);
    for (const drawn_polygon& d : Captured_polygons) {
      EXPECT_EQ(d.overlay_map, LM_NONE);
      for (const rend_vertex& v : d.vertices) EXPECT_TRUE(v.u0 >= 0 && v.u0 <= 15 && v.v0 >= 0 && v.v0 <= 15);
    }
    DrawTerrainCells(4, 1);
  }
  State_limited = false;
}

// An object's box is off the drawing window only when both its corners lie beyond one side; a
// corner behind the viewer never lets the window drop it.
TEST_F(TerrainDraw, BoxOffTheWindowNeedsBothCornersOnOneSide) {
  View({0, 0, 0}, {0, 0, 1});
  Terrain_window = {200.0f, 440.0f, 150.0f, 330.0f};  // left, right, top, bottom
  struct Case {
    const char* name;
    vector min, max;
    bool off;
  };
  const Case cases[] = {
      {"in the middle", {-5, -5, 95}, {5, 5, 105}, false},
      {"wholly left", {-80, -5, 95}, {-60, 5, 105}, true},
      {"wholly above", {-5, 50, 95}, {5, 60, 105}, true},
      {"across the left edge", {-80, -5, 95}, {5, 5, 105}, false},
      {"left but partly behind", {-80, -5, -10}, {-60, 5, 105}, false},
  };
  for (const Case& c : cases) {
    object o{};
    o.aabb_min = c.min;
    o.aabb_max = c.max;
    EXPECT_EQ(IsBoxOffTerrainWindow(&o), c.off) << c.name;
  }
}

// ---- The sky ----

TEST_F(TerrainDraw, SkyDomePassesByKind) {
  struct Case {
    const char* name;
    int textured;
    uint32_t sky, horizon;
    size_t polygons;
  };
  const Case cases[] = {
      {"coloured, one colour: the window fill is the sky", 0, 0x102030, 0x102030, 0},
      {"coloured with a horizon band", 0, 0x102030, 0xA0B0C0, 16},
      {"textured: cap, three bands, horizon band", 1, 0x102030, 0x102030, 16 + 48 + 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terrain_sky.textured = c.textured;
    Terrain_sky.sky_color = c.sky;
    Terrain_sky.horizon_color = c.horizon;
    Terrain_sky.flags = 0;
    View({2048, 100, 2048}, {0, 0.2f, 1});
    Captured_polygons.clear();
    const vector eye = {2048, 100, 2048};
    matrix view;
    g3_GetViewMatrix(&view);
    DrawSky(&eye, &view);
    ASSERT_EQ(Captured_polygons.size(), c.polygons);
    if (!c.textured && c.polygons) {
      // Ring 4 in the sky colour, ring 5 in the horizon colour.
      const rend_vertex* v = Captured_polygons[0].vertices.data();
      EXPECT_NEAR(v[0].r, 0x10 / 255.0f, 1e-4f);
      EXPECT_NEAR(v[0].b, 0x30 / 255.0f, 1e-4f);
      EXPECT_NEAR(v[2].r, 0xA0 / 255.0f, 1e-4f);
      EXPECT_NEAR(v[2].b, 0xC0 / 255.0f, 1e-4f);
    }
    for (const drawn_polygon& d : Captured_polygons) EXPECT_FALSE(d.depth_writes);
  }
}

// The flash over the dome in one frame, the bolt in the next, then nothing until the next strike.
TEST_F(TerrainDraw, LightningFlashesThenStrikes) {
  Terrain_sky.textured = 0;
  Terrain_sky.sky_color = Terrain_sky.horizon_color = 0x000010;
  Terrain_sky.flags = 0;
  object viewer{};
  viewer.pos = {2048, 100, 2048};
  vm_SetIdentity(&viewer.orient);
  Viewer_object = &viewer;
  Weather.flags = WEATHER_FLAGS_LIGHTNING;
  Weather.flash_state = 1;
  const vector eye = viewer.pos;
  struct Step {
    uint8_t state_after;
    bool flash, bolt;
  };
  for (const Step& s : {Step{2, true, false}, Step{0, false, true}, Step{0, false, false}}) {
    View(eye, {0, 0.3f, 1});
    matrix view;
    g3_GetViewMatrix(&view);
    Captured_polygons.clear();
    const int seed = Game_rand_seed;
    DrawSky(&eye, &view);
    EXPECT_EQ(Weather.flash_state, s.state_after);
    size_t flash = 0;
    for (const drawn_polygon& d : Captured_polygons)
      if (d.alpha_type == 12 && d.vertices.size() != 6) flash++;
    EXPECT_EQ(flash, s.flash ? 16u * 5u : 0u);
    // The bolt's path is drawn from the game's random numbers; nothing else of the sky draws them.
    EXPECT_EQ(Game_rand_seed != seed, s.bolt);
  }
  Viewer_object = nullptr;
}

// Stars streak only in the main view, and only when the view turned fast since the last frame.
TEST_F(TerrainDraw, StarsStreakOnlyInTheMainViewWhenTurningFast) {
  Terrain_sky.textured = 0;
  Terrain_sky.sky_color = Terrain_sky.horizon_color = 0;
  Terrain_sky.flags = SKYF_STARS;
  auto frame = [&](vector forward, bool main_view) {
    Rendering_main_view = main_view;
    const vector eye = {2048, 100, 2048};
    View(eye, forward);
    matrix view;
    g3_GetViewMatrix(&view);
    Captured_polygons.clear();
    DrawSky(&eye, &view);
    size_t streaks = 0, points = 0;
    for (const drawn_polygon& d : Captured_polygons) {
      if (d.vertices.size() != 2) continue;
      if (d.vertices[1].a == 0.0f)
        streaks++;
      else
        points++;
    }
    return std::pair<size_t, size_t>{streaks, points};
  };
  frame({0, 1, 0.01f}, true);  // looking up: the previous positions are set
  auto still = frame({0, 1, 0.01f}, true);
  EXPECT_EQ(still.first, 0u);
  EXPECT_GT(still.second, 0u);
  auto turned_small = frame({1, 1, 0}, false);
  EXPECT_EQ(turned_small.first, 0u) << "small views never streak";
  frame({0, 1, 0.01f}, true);
  auto turned = frame({1, 1, 0}, true);
  EXPECT_GT(turned.first, 0u);
  Rendering_main_view = false;
}

// ---- Objects and effects over the terrain ----

TEST_F(TerrainDraw, TerrainObjectsGoToThePostRenderList) {
  InitObjects();
  object viewer{};
  viewer.type = OBJ_PLAYER;
  viewer.pos = {2048, 200, 1800};
  Viewer_object = &viewer;
  struct Case {
    const char* name;
    vector pos;
    int32_t room;
    uint32_t flags;
    uint8_t render_type;
    bool listed;
  };
  const int cell_room = static_cast<int>(0x80000000u | (128 + 128 * 256));
  const Case cases[] = {
      {"in view on the terrain", {2048, 60, 2048}, cell_room, 0, RT_POLYOBJ, true},
      {"in a mine room", {2048, 60, 2048}, 0, 0, RT_POLYOBJ, false},
      {"dead", {2048, 60, 2048}, cell_room, OF_DEAD, RT_POLYOBJ, false},
      {"not drawn", {2048, 60, 2048}, cell_room, 0, RT_NONE, false},
      {"behind the viewer", {2048, 60, 1000}, cell_room, 0, RT_POLYOBJ, false},
  };
  int slot = 0;
  for (const Case& c : cases) {
    object& o = Objects[++slot];
    o = {};
    o.type = OBJ_POWERUP;
    o.pos = c.pos;
    o.room = c.room;
    o.flags = c.flags;
    o.render_type = c.render_type;
    o.size = 4;
  }
  Highest_object_index = slot;
  View(viewer.pos, {0, -0.1f, 1});
  Num_postrenders = 0;
  RenderTerrainObjects();
  std::vector<int> listed;
  for (int i = 0; i < Num_postrenders; i++) {
    EXPECT_EQ(Postrender_list[i].kind, PRT_OBJECT);
    listed.push_back(Postrender_list[i].index);
  }
  for (int i = 0; i < slot; i++)
    EXPECT_EQ(std::count(listed.begin(), listed.end(), i + 1), cases[i].listed ? 1 : 0) << cases[i].name;

  // The occlusion map hides the region of a low object, never a high one.
  std::memset(Terrain_occlusion_map, 0, sizeof Terrain_occlusion_map);
  Terrain_occlusion_checksum = Terrain_checksum + 1;
  Objects[2] = Objects[1];
  Objects[2].pos = {2048, 380, 2200};
  Num_postrenders = 0;
  RenderTerrainObjects();
  ASSERT_EQ(Num_postrenders, 1);
  EXPECT_EQ(Postrender_list[0].index, 2);
  Terrain_occlusion_checksum = -1;
  Num_postrenders = 0;
  for (int i = 1; i <= slot; i++) Objects[i] = {};
  Highest_object_index = -1;
  Viewer_object = nullptr;
  FreeAllObjects();
}

}  // namespace
