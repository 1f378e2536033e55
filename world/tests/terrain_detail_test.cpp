// Detail marks on the terrain's level-of-detail tables: the three entries that hold a cell take the
// hole value until the marks are taken back, last mark first, so that entries several marks saved
// get their true values again.
#include <gtest/gtest.h>

#include <vector>

#include "services/dedicated.h"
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
