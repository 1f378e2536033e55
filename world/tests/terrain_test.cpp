// Terrain data: level-of-detail tables with holes and at the grid's last blocks, normals, the sun
// pass and the lightmaps with their border copy, craters (grid edges, raising, steep cells, empty
// rectangles), the sun-light query, the reset, the dedicated server and height-map pictures made
// by netpbm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "files/lightmap.h"
#include "platform/fix.h"
#include "common/dedicated.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/terrain.h"

namespace {

class Terrain : public ::testing::Test {
 protected:
  void SetUp() override {
    angle_InitTables();
    lm_InitLightmaps();
    InitDynamicLighting();
    AllocTerrainTables();
    Flatten(10);
  }
  void TearDown() override {
    FreeTerrainTables();
    lm_ShutdownLightmaps();
    Dedicated_server = false;
  }
  // Every corner at ypos y, colour 100, no flags; tables rebuilt.
  static void Flatten(int y) {
    for (terrain_cell& c : Terrain_cells) {
      c.ypos = static_cast<uint8_t>(y);
      c.r = c.g = c.b = 100;
      c.flags = 0;
    }
    Terrain_checksum = -1;
    BuildMinMaxTerrain();
    ComputeTerrainNormals();
  }
  static terrain_cell& Cell(int x, int z) { return Terrain_cells[z * 256 + x]; }
  static float Delta(int k, int bx, int bz) { return Terrain_delta_tables[k][bz * (256 / (8 >> k)) + bx]; }
  static uint16_t TerrainTexel(int x, int z) {
    uint16_t h = Terrain_lightmaps[(z / 128) * 2 + x / 128];
    return lm_GetPixels(h)[(127 - z % 128) * 128 + x % 128];
  }
};

TEST_F(Terrain, HolesMarkTheDeltaBlocksAndTheirParents) {
  // Block (0, 0) of 2 cells all holes; one hole in block (2, 0) of 2 cells.
  for (int z = 0; z < 2; z++)
    for (int x = 0; x < 2; x++) Cell(x, z).flags |= TCF_INVISIBLE;
  Cell(5, 0).flags |= TCF_INVISIBLE;
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  EXPECT_EQ(Delta(2, 0, 0), TERRAIN_DELTA_ALL_HOLES);
  EXPECT_EQ(Delta(2, 2, 0), TERRAIN_DELTA_SOME_HOLES);
  EXPECT_EQ(Delta(2, 1, 0), 0.0f);
  // The parents see an all-hole child as "some holes".
  EXPECT_EQ(Delta(1, 0, 0), TERRAIN_DELTA_SOME_HOLES);
  EXPECT_EQ(Delta(0, 0, 0), TERRAIN_DELTA_SOME_HOLES);
  EXPECT_EQ(Delta(0, 1, 0), 0.0f);
  // A whole 8-cell block of holes is all holes at every level.
  for (int z = 8; z < 16; z++)
    for (int x = 8; x < 16; x++) Cell(x, z).flags |= TCF_INVISIBLE;
  BuildTerrainDeltaTables();
  EXPECT_EQ(Delta(0, 1, 1), TERRAIN_DELTA_ALL_HOLES);
  EXPECT_EQ(Delta(1, 2, 2), TERRAIN_DELTA_ALL_HOLES);
}

TEST_F(Terrain, DeltaIsTheLargestMidpointErrorAndSameHeightsKeepTheTables) {
  // A single raised corner in the middle of a 2 x 2 block: error = its height over the flat mean.
  Cell(1, 1).ypos = 110;
  BuildMinMaxTerrain();
  EXPECT_NEAR(Delta(2, 0, 0), 100 * TERRAIN_HEIGHT_SCALE, 1e-3);
  EXPECT_NEAR(Delta(1, 0, 0), 100 * TERRAIN_HEIGHT_SCALE, 1e-3);
  EXPECT_FLOAT_EQ(Cell(1, 1).height, 110 * TERRAIN_HEIGHT_SCALE);

  // The same heights again: the checksum is unchanged, nothing is rebuilt.
  Terrain_delta_tables[2][0] = 12345;
  BuildMinMaxTerrain();
  EXPECT_EQ(Terrain_delta_tables[2][0], 12345);
  EXPECT_EQ(GetTerrainChecksum(), Terrain_checksum);
}

// The tables are built finest level first, each coarser block combining its quarters from the
// finer table; every block must equal the block-by-block recursion bit for bit, on rough ground with
// scattered holes, a hole-filled corner and the grid's last row and column.
TEST_F(Terrain, DeltaTablesEqualTheRecursionOfEveryBlock) {
  uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFF; };
  for (terrain_cell& c : Terrain_cells) {
    c.ypos = static_cast<uint8_t>(next());
    c.flags = next() < 8 ? TCF_INVISIBLE : 0;
  }
  for (int z = 240; z < 256; z++)
    for (int xx = 240; xx < 256; xx++) Cell(xx, z).flags = TCF_INVISIBLE;
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) {
    const int s = 8 >> k, per_side = 256 / s;
    int differing = 0;
    for (int bz = 0; bz < per_side; bz++)
      for (int bx = 0; bx < per_side; bx++) {
        const float want = ComputeTerrainBlockDelta(bx * s, bz * s, bx * s + s, bz * s + s, k);
        if (std::memcmp(&want, &Terrain_delta_tables[k][bz * per_side + bx], sizeof want) != 0 && differing++ < 3)
          ADD_FAILURE() << "level " << k << " block " << bx << "," << bz;
      }
    EXPECT_EQ(differing, 0) << "level " << k;
  }
}

// Normals as first written: two triangle normals per cell from its corner heights, each through
// vm_Normalize. The computation over the whole grid must give the same bits on rough ground.
TEST_F(Terrain, NormalsEqualTheScalarComputationOfEveryCell) {
  uint32_t x = 777;
  for (terrain_cell& c : Terrain_cells) {
    x = x * 1103515245u + 12345u;
    c.ypos = static_cast<uint8_t>(x >> 20);
  }
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  auto corner = [](int cx, int cz) { return Cell(std::min(cx, 255), std::min(cz, 255)).height; };
  int differing = 0;
  for (int z = 0; z < 256; z++)
    for (int xx = 0; xx < 256; xx++) {
      vector want[2] = {{0, 1, 0}, {0, 1, 0}};
      if (xx < 255 && z < 255) {
        const float h00 = corner(xx, z), h01 = corner(xx + 1, z), h10 = corner(xx, z + 1), h11 = corner(xx + 1, z + 1);
        want[0] = {-16.0f * (h11 - h10), 256.0f, -16.0f * (h10 - h00)};
        want[1] = {-16.0f * (h01 - h00), 256.0f, -16.0f * (h11 - h01)};
        vm_Normalize(&want[0]);
        vm_Normalize(&want[1]);
      }
      if (std::memcmp(want, Terrain_normals[z * 256 + xx], sizeof want) != 0 && differing++ < 3)
        ADD_FAILURE() << "cell " << xx << "," << z;
    }
  EXPECT_EQ(differing, 0);
}

// The level-of-detail extremes as first written: every block of every level scanned over its own
// corners. The tables built from the finest blocks up must hold the same bytes on rough ground.
TEST_F(Terrain, MinMaxTablesEqualAScanOfEveryBlock) {
  uint32_t x = 4242;
  for (terrain_cell& c : Terrain_cells) {
    x = x * 1103515245u + 12345u;
    c.ypos = static_cast<uint8_t>(x >> 24);
  }
  Cell(255, 255).ypos = 0;
  Cell(0, 0).ypos = 255;
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  for (int i = 0; i < TERRAIN_MINMAX_LEVELS; i++) {
    const int n = 1 << i, d = 256 >> i;
    int differing = 0;
    for (int bz = 0; bz < n; bz++)
      for (int bx = 0; bx < n; bx++) {
        int lo = 255, hi = 0;
        for (int z = bz * d; z <= std::min(bz * d + d, 255); z++)
          for (int xx = bx * d; xx <= std::min(bx * d + d, 255); xx++) {
            lo = std::min(lo, int{Cell(xx, z).ypos});
            hi = std::max(hi, int{Cell(xx, z).ypos});
          }
        if ((Terrain_min_tables[i][bz * n + bx] != lo || Terrain_max_tables[i][bz * n + bx] != hi) && differing++ < 3)
          ADD_FAILURE() << "level " << i << " block " << bx << "," << bz;
      }
    EXPECT_EQ(differing, 0) << "level " << i;
  }
}

TEST_F(Terrain, MinMaxBlocksSpanTheNextBlocksFirstCornersUpToCorner255) {
  Cell(4, 0).ypos = 200;    // first corner of level-6 block (1, 0): also in block (0, 0)
  Cell(255, 255).ypos = 3;  // the last corner: in the last block of every level
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  EXPECT_EQ(Terrain_max_tables[6][0], 200);
  EXPECT_EQ(Terrain_max_tables[6][1], 200);
  EXPECT_EQ(Terrain_max_tables[6][2], 10);
  EXPECT_EQ(Terrain_min_tables[6][63 * 64 + 63], 3);
  EXPECT_EQ(Terrain_min_tables[0][0], 3);
  EXPECT_EQ(Terrain_max_tables[0][0], 200);
  EXPECT_EQ(Terrain_min_tables[6][62 * 64 + 62], 10);
}

TEST_F(Terrain, NormalsFollowTheSlopeAndTheLastRowAndColumnPointUp) {
  // Heights rising along x by 16 units per cell: a 45 degree slope facing -x.
  for (int z = 0; z < 256; z++)
    for (int x = 0; x < 256; x++) Cell(x, z).height = x * 16.0f;
  ComputeTerrainNormals();
  const vector& n = Terrain_normals[10 * 256 + 10][0];
  EXPECT_NEAR(n.x, -std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(n.y, std::sqrt(0.5f), 1e-5);
  EXPECT_NEAR(n.z, 0, 1e-5);
  EXPECT_NEAR(Terrain_normals[10 * 256 + 10][1].x, -std::sqrt(0.5f), 1e-5);
  EXPECT_EQ(Terrain_normals[10 * 256 + 255][0].y, 1.0f);
  EXPECT_EQ(Terrain_normals[255 * 256 + 10][1].y, 1.0f);
  ComputeTerrainCellNormals(10 * 256 + 255);  // no square: stays pointing up
  EXPECT_EQ(Terrain_normals[10 * 256 + 255][0].y, 1.0f);
}

TEST_F(Terrain, SunPassShadesFromTheNormalAndTheBorderCopyRunsInItsOrder) {
  ResetTerrain();  // flat: dot(normal, sun) = 0, shade = Float_to_ubyte(0.5) = 128
  EXPECT_EQ(Cell(40, 40).r, 128);
  EXPECT_EQ(Cell(40, 40).l, 128);
  EXPECT_EQ(TerrainTexel(40, 40), LM_PackTexel(128, 128, 128));
  EXPECT_EQ(GameLightmaps[Terrain_lightmaps[0]].flags & (LF_CHANGED | LF_RECT_VALID), LF_CHANGED);
  EXPECT_TRUE(GameLightmaps[Terrain_lightmaps[0]].flags & TERRAIN_LIGHTMAP_FLAG);

  // Distinct colours on the source rows and columns: (row, column) -> r = a tag.
  for (terrain_cell& c : Terrain_cells) c.r = 0;
  Cell(0, 128).r = 11;  // row 128, column 0
  Cell(128, 5).r = 22;  // row 5, column 128
  Cell(5, 127).r = 44;  // (row 127, column 5) -> (row 255, column 5)
  UpdateTerrainLightmaps();
  EXPECT_EQ(Cell(0, 5).r, 22);    // pass 1: (row 5, column 0) from (row 5, column 128)
  EXPECT_EQ(Cell(5, 255).r, 44);  // pass 3: (row 255, column 5) from (row 127, column 5)
  // Corner (0, 0): pass 1 takes (row 128, column 0) = 11 first; pass 3 writes (row 128, column 0)
  // from (row 128, column 128) later, which does not reach back.
  EXPECT_EQ(Cell(0, 0).r, 11);
  EXPECT_EQ((TerrainTexel(0, 5) >> 10) & 31, 22 >> 3);
}

TEST_F(Terrain, CratersAtTheGridEdgesAndOverSteepCells) {
  // At the low corner the reference distance K is 0: every corner of the rectangle goes down by
  // the full depth, colours by twice that.
  vector origin = {0, 0, 0};
  DeformTerrainAtPoint(&origin, 5, 40);
  for (int z = 0; z <= 2; z++)
    for (int x = 0; x <= 2; x++) EXPECT_EQ(Cell(x, z).ypos, 5) << x << "," << z;
  EXPECT_EQ(Cell(3, 0).ypos, 10);
  EXPECT_EQ(Cell(1, 1).r, 90);
  EXPECT_EQ(Terrain_min_tables[6][0], 5);
  EXPECT_EQ(Terrain_min_tables[0][0], 5);
  EXPECT_EQ(TerrainTexel(1, 1), LM_PackTexel(90, 90, 90));

  // Near the low edge with x0 clamped: J > K raises corners, colours capped at 255.
  Flatten(10);
  for (terrain_cell& c : Terrain_cells) c.r = 250;
  vector near_low = {4, 0, 4};  // rectangle 0..1; K = 4 + 1.5 = 5.5; corner (1, 1): J = 16.5
  DeformTerrainAtPoint(&near_low, 10, 16);
  EXPECT_EQ(Cell(1, 1).ypos, 10 + 20);
  EXPECT_EQ(Cell(1, 1).r, 255);
  EXPECT_EQ(Cell(0, 0).ypos, 10 + static_cast<int>(-(1 - 5.5 / 5.5) * 10));

  // At the high corner the rectangle is clamped to 255.
  Flatten(100);
  vector high = {4095, 0, 4095};
  DeformTerrainAtPoint(&high, 10, 40);
  const double k = 47 + 0.375 * 47;  // to corner (253, 253) at 4048
  const double j = 15 + 0.375 * 15;  // to corner (255, 255) at 4080
  EXPECT_EQ(Cell(255, 255).ypos, 100 + static_cast<int>(-(1 - j / k) * 10));
  EXPECT_EQ(Cell(252, 255).ypos, 100);
  EXPECT_EQ(Terrain_min_tables[6][63 * 64 + 63], Cell(255, 255).ypos);

  // Entirely off the grid, or an empty rectangle: nothing changes.
  Flatten(10);
  const int32_t sum = GetTerrainChecksum();
  vector off = {-500, 0, -500};
  DeformTerrainAtPoint(&off, 10, 40);
  vector far = {9000, 0, 100};
  DeformTerrainAtPoint(&far, 10, 40);
  vector huge = {3.0e38f, 0, 3.0e38f};
  DeformTerrainAtPoint(&huge, 10, 40);
  EXPECT_EQ(GetTerrainChecksum(), sum);

  // A steep cell inside the crater keeps its height and colour.
  Flatten(10);
  Cell(101, 100).ypos = 200;
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  ASSERT_LT(Terrain_normals[100 * 256 + 100][1].y, 0.5f);
  vector mid = {100 * 16, 0, 100 * 16};
  DeformTerrainAtPoint(&mid, 5, 20);
  EXPECT_EQ(Cell(100, 100).ypos, 10);
  EXPECT_EQ(Cell(100, 100).r, 100);
}

TEST_F(Terrain, SunLightFactorInterpolatesBandsAndCountsCornersPastTheGridAsLit) {
  std::memset(Terrain_lit_bands, 0xFF, sizeof(Terrain_lit_bands));
  Terrain_lit_bands[10 * 256 + 10] = 0;  // corner (10, 10) unlit in every band
  vector p = {10 * 16, 43, 10 * 16};     // exactly on the corner, band 1
  EXPECT_FLOAT_EQ(GetTerrainLightFactor(&p, 10 * 256 + 10), 0.0f);
  p = {10 * 16 + 8, 43, 10 * 16};  // halfway to the lit corner (11, 10)
  EXPECT_FLOAT_EQ(GetTerrainLightFactor(&p, 10 * 256 + 10), 0.5f);
  // A height of 344 or more sees only bands past 7: fully lit.
  p = {10 * 16, 344, 10 * 16};
  EXPECT_FLOAT_EQ(GetTerrainLightFactor(&p, 10 * 256 + 10), 1.0f);
  p = {10 * 16, 1e30f, 10 * 16};
  EXPECT_FLOAT_EQ(GetTerrainLightFactor(&p, 10 * 256 + 10), 1.0f);
  // Last column: the corners beyond the grid count as lit.
  std::memset(Terrain_lit_bands, 0, sizeof(Terrain_lit_bands));
  p = {255 * 16 + 8, 0, 3 * 16};
  EXPECT_FLOAT_EQ(GetTerrainLightFactor(&p, 3 * 256 + 255), 0.5f);
  // Outside its cell's square (negative fraction): 0.5.
  p = {-4, 0, 0};
  EXPECT_FLOAT_EQ(GetTerrainLightFactor(&p, 0), 0.5f);

  EXPECT_EQ(IsTerrainCornerLit(0x10000, 0), 1);
  EXPECT_EQ(IsTerrainCornerLit(0, 8), 1);
  EXPECT_EQ(IsTerrainCornerLit(0, -1), 0);
  EXPECT_EQ(IsTerrainCornerLit(0, 3), 0);
}

TEST_F(Terrain, ResetSetsTilesFlagsAndSkyDefaults) {
  Cell(3, 200).flags = 0xFF;
  Cell(3, 200).objects = 7;
  Terrain_sky.textured = 0;
  ResetTerrain();
  EXPECT_EQ(Cell(3, 200).flags, 0);
  EXPECT_EQ(Cell(3, 200).objects, -1);
  EXPECT_EQ(Cell(3, 200).lightmap_index, 2);
  EXPECT_EQ(Cell(200, 3).lightmap_index, 1);
  EXPECT_EQ(Cell(17, 9).tile, 1 * 32 + 2);
  EXPECT_EQ(Terrain_tiles[5].tile_flags, 0x10);
  EXPECT_EQ(Terrain_tiles[5].texture, 4);  // no "RainbowTexture"
  EXPECT_EQ(Terrain_lit_bands[1234], 0xFF);
  EXPECT_EQ(Terrain_sky.sky_color, 0x080020u);  // textured was 0 before
  EXPECT_EQ(Terrain_sky.textured, 1);
  EXPECT_EQ(Terrain_sky.horizon_color, 0x802020u);
  EXPECT_FLOAT_EQ(Terrain_sky.fog_near_fraction, 0.85f);
  EXPECT_EQ(Terrain_sky.satellite_texture[4], 111);
  ResetTerrain();
  EXPECT_EQ(Terrain_sky.sky_color, 0x0000FFu);
  EXPECT_EQ(GetMaxFloatIndex(nullptr, 0), -999);
  const float v[4] = {1, 5, 5, -2};
  EXPECT_EQ(GetMaxFloatIndex(v, 4), 1);
  EXPECT_FLOAT_EQ(GetMaxFloatSpread(v, 4), 7);
}

TEST(TerrainDedicated, AServerKeepsNoDeltaTablesOrLightmaps) {
  angle_InitTables();
  lm_InitLightmaps();
  FreeTerrainTables();
  Dedicated_server = true;
  AllocTerrainTables();
  for (float* t : Terrain_delta_tables) EXPECT_EQ(t, nullptr);
  for (uint16_t h : Terrain_lightmaps) EXPECT_EQ(h, LM_NONE);
  EXPECT_EQ(Terrain_corner_points, nullptr);
  // The heights and min/max tables still work.
  for (terrain_cell& c : Terrain_cells) c.ypos = 7;
  Terrain_checksum = -1;
  BuildMinMaxTerrain();
  ComputeTerrainNormals();
  LightTerrainFromSun();
  EXPECT_EQ(Terrain_max_tables[3][5], 7);
  vector p = {100, 0, 100};
  DeformTerrainAtPoint(&p, 3, 20);
  EXPECT_LT(Terrain_cells[6 * 256 + 6].ypos, 7);
  Dedicated_server = false;
  FreeTerrainTables();
  lm_ShutdownLightmaps();
}

// ---- Height-map pictures, made by netpbm ----

class HeightMapPicture : public Terrain {
 protected:
  // Writes a grey PGM of w x h with the values and turns it into an 8-bit PCX whose palette index is
  // the grey value; returns the PCX path.
  std::string MakePcx(int w, int h, const std::vector<int>& values) {
    std::string pgm = "P2\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int v : values) pgm += std::to_string(v) + "\n";
    std::string pal = "P3\n256 1\n255\n";
    for (int i = 0; i < 256; i++) pal += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(i) + "\n";
    dir.write("h.pgm", std::vector<uint8_t>(pgm.begin(), pgm.end()));
    dir.write("gray.ppm", std::vector<uint8_t>(pal.begin(), pal.end()));
    ks_test::ProcessOptions opt;
    opt.cwd = dir.path();
    auto r = ks_test::run_process(
        "/bin/sh", {"-c", "pgmtoppm rgb:ff/ff/ff h.pgm > h.ppm && ppmtopcx -palette=gray.ppm h.ppm > h.pcx"}, opt);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return dir.file("h.pcx");
  }
  ks_test::TempDir dir{"ks-terrain-pcx"};
};

TEST_F(HeightMapPicture, PixelsBecomeHeightsRepeatedOverTheGrid) {
  // 5 x 3 (the writer pads each row to 6 bytes): value = 10 x column + row.
  std::vector<int> values;
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 5; col++) values.push_back(10 * col + row + (row == 1 && col == 4 ? 200 : 0));
  std::string pcx = MakePcx(5, 3, values);
  ASSERT_EQ(LoadPCXTerrain(pcx.c_str()), 1);
  // Cell (x, z) takes picture row (255 - z) mod 3, column x mod 6.
  for (int z : {0, 1, 2, 100, 255}) {
    for (int x : {0, 4, 5, 11, 255}) {
      int row = (255 - z) % 3, col = x % 5;
      EXPECT_EQ(Cell(x, z).ypos, values[row * 5 + col]) << x << "," << z;
    }
  }
  EXPECT_FLOAT_EQ(Cell(5, 0).height, Cell(5, 0).ypos * TERRAIN_HEIGHT_SCALE);
  EXPECT_EQ(Terrain_checksum, GetTerrainChecksum());
}

TEST_F(HeightMapPicture, BrokenPicturesAreRefusedAndChangeNothing) {
  std::string pcx = MakePcx(4, 4, std::vector<int>(16, 77));
  std::vector<uint8_t> good;
  {
    FILE* f = fopen(pcx.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    int c;
    while ((c = fgetc(f)) != EOF) good.push_back(static_cast<uint8_t>(c));
    fclose(f);
  }
  const int32_t sum = GetTerrainChecksum();
  // Width <= 0: xmax below xmin.
  std::vector<uint8_t> bad = good;
  bad[8] = 0xFE;
  bad[9] = 0xFF;
  EXPECT_EQ(LoadPCXTerrain(dir.write("neg.pcx", bad).c_str()), 0);
  // A run past the pixels: 4 x 4 pixels, first run 63 long.
  bad = good;
  bad.resize(128);
  bad.push_back(0xFF);
  bad.push_back(5);
  EXPECT_EQ(LoadPCXTerrain(dir.write("run.pcx", bad).c_str()), 0);
  // Cut inside the pixels, or the header.
  bad = good;
  bad.resize(129);  // a run's count without its value
  EXPECT_EQ(LoadPCXTerrain(dir.write("cut.pcx", bad).c_str()), 0);
  bad.resize(60);
  EXPECT_EQ(LoadPCXTerrain(dir.write("short.pcx", bad).c_str()), 0);
  // A huge picture claimed by a tiny file.
  bad = good;
  bad[8] = bad[9] = bad[10] = bad[11] = 0x7F;
  EXPECT_EQ(LoadPCXTerrain(dir.write("huge.pcx", bad).c_str()), 0);
  EXPECT_EQ(LoadPCXTerrain(dir.file("missing.pcx").c_str()), 0);
  EXPECT_EQ(GetTerrainChecksum(), sum);
  EXPECT_EQ(LoadPCXTerrain(pcx.c_str()), 1);
  EXPECT_EQ(Cell(9, 9).ypos, 77);
}

}  // namespace
