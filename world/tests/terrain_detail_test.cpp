// Detail marks on the terrain's level-of-detail tables: the three entries that hold a cell take the
// hole value until the marks are taken back, last mark first, so that entries several marks saved
// get their true values again.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/dedicated.h"
#include "world/terrain_detail.h"

namespace {

class TerrainDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) {
      int side = 32 << k;
      tables_[k].resize(side * side);
      for (int i = 0; i < side * side; i++) tables_[k][i] = static_cast<float>(k * 100000 + i);
      Terrain_delta_tables[k] = tables_[k].data();
    }
    for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) original_[k] = tables_[k];
    Terrain_detail_mark_count = 0;
    Dedicated_server = false;
  }
  void TearDown() override {
    for (float*& t : Terrain_delta_tables) t = nullptr;
    Terrain_detail_mark_count = 0;
    Dedicated_server = false;
  }
  std::vector<float> tables_[TERRAIN_DELTA_LEVELS];
  std::vector<float> original_[TERRAIN_DELTA_LEVELS];
};

TEST_F(TerrainDetail, AMarkHolesTheThreeBlocksThatHoldTheCell) {
  // Cell at row 37, column 200: blocks of 8, 4 and 2 cells.
  int row = 37, col = 200;
  struct Case {
    int k, index;
  } cases[] = {{0, (37 >> 3) * 32 + (200 >> 3)}, {1, (37 >> 2) * 64 + (200 >> 2)}, {2, (37 >> 1) * 128 + (200 >> 1)}};
  MarkTerrainCellForDetail(row * 256 + col);
  ASSERT_EQ(Terrain_detail_mark_count, 1);
  for (const Case& c : cases) {
    EXPECT_EQ(TerrainDeltaIndex(c.k, row, col), c.index);
    EXPECT_FLOAT_EQ(tables_[c.k][c.index], 800000.0f) << "table " << c.k;
    EXPECT_FLOAT_EQ(Terrain_detail_marks[0].saved[c.k], original_[c.k][c.index]);
  }
  RestoreTerrainLODTables();
  EXPECT_EQ(Terrain_detail_mark_count, 0);
  for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) EXPECT_EQ(tables_[k], original_[k]);
}

TEST_F(TerrainDetail, MarksInOneBlockAreTakenBackInReverseOrder) {
  // Two walkers in the same 8-cell block: the second mark saved the first one's hole value.
  MarkTerrainCellForDetail(8 * 256 + 8);
  MarkTerrainCellForDetail(9 * 256 + 10);
  MarkTerrainCellForDetail(9 * 256 + 10);
  EXPECT_FLOAT_EQ(Terrain_detail_marks[1].saved[0], 800000.0f);
  RestoreTerrainLODTables();
  for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) EXPECT_EQ(tables_[k], original_[k]) << "table " << k;
}

TEST_F(TerrainDetail, MarksBeyondTheListAndBadCellsAreNotMade) {
  for (int i = 0; i < MAX_TERRAIN_DETAIL_MARKS; i++) MarkTerrainCellForDetail(i * 8);
  EXPECT_EQ(Terrain_detail_mark_count, MAX_TERRAIN_DETAIL_MARKS);
  int far_cell = 255 * 256 + 255;
  int far_entry = TerrainDeltaIndex(0, 255, 255);
  MarkTerrainCellForDetail(far_cell);
  EXPECT_EQ(Terrain_detail_mark_count, MAX_TERRAIN_DETAIL_MARKS);
  EXPECT_FLOAT_EQ(tables_[0][far_entry], original_[0][far_entry]) << "no entry changes without a saved value";
  RestoreTerrainLODTables();
  for (int k = 0; k < TERRAIN_DELTA_LEVELS; k++) EXPECT_EQ(tables_[k], original_[k]);

  for (int cell : {-1, TERRAIN_CELL_COUNT, 1 << 30}) MarkTerrainCellForDetail(cell);
  EXPECT_EQ(Terrain_detail_mark_count, 0);
  Dedicated_server = true;
  MarkTerrainCellForDetail(5);
  EXPECT_EQ(Terrain_detail_mark_count, 0) << "a dedicated server draws no terrain";
  Dedicated_server = false;
  Terrain_delta_tables[2] = nullptr;
  MarkTerrainCellForDetail(5);
  EXPECT_EQ(Terrain_detail_mark_count, 0) << "without the tables";
}

}  // namespace

namespace {

// The ground height under a point: the plane of the cell triangle it lies over, through the
// cell's corner; 0 off the grid with the normal left alone.
TEST(TerrainHeight, TheTrianglePlaneUnderThePoint) {
  const int cell = 3 + 4 * TERRAIN_SIZE;  // column 3, row 4: x 48..64, z 64..80
  Terrain_cells[cell].height = 20;
  // Triangle 0 (fx <= fz) rises along z by 1/2, triangle 1 (fx > fz) along x by 1/4.
  vector n0 = {0, 2, -1}, n1 = {-1, 4, 0};
  vm_Normalize(&n0);
  vm_Normalize(&n1);
  Terrain_normals[cell][0] = n0;
  Terrain_normals[cell][1] = n1;
  struct Case {
    vector p;
    float height;
    int triangle;  // -1: off the grid
  } cases[] = {
      {{48, 0, 64}, 20, 0},  {{50, 99, 72}, 24, 0},    {{60, 0, 70}, 23, 1}, {{56, 0, 72}, 24, 0},
      {{4096, 0, 5}, 0, -1}, {{5, 0, 4096.5f}, 0, -1}, {{NAN, 0, 5}, 0, -1},
  };
  for (const Case& c : cases) {
    vector normal = {7, 7, 7};
    const float h = GetTerrainHeightAtPos(&c.p, &normal);
    EXPECT_NEAR(h, c.height, 1e-4) << c.p.x << " " << c.p.z;
    if (c.triangle < 0) {
      EXPECT_EQ(normal.x, 7) << "the normal is not written off the grid";
    } else {
      const vector& want = Terrain_normals[cell][c.triangle];
      EXPECT_EQ(normal.x, want.x);
      EXPECT_EQ(normal.z, want.z);
    }
  }
  // Truncation toward zero: x between -16 and 0 lies over column 0.
  Terrain_cells[0].height = 9;
  Terrain_normals[0][0] = Terrain_normals[0][1] = {0, 1, 0};
  const vector left = {-3, 0, 2};
  EXPECT_FLOAT_EQ(GetTerrainHeightAtPos(&left, nullptr), 9);
  Terrain_cells[0].height = Terrain_cells[cell].height = 0;
}

}  // namespace
