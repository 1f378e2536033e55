// The megacell table: allocation defaults, freeing, neighbours with wrap-around, lookup by name.
#include <gtest/gtest.h>

#include "world/megacell.h"

// Starts and ends each test with a reset table, because Megacells and Num_megacells are global and
// slots taken by one test would shift the indices the next one expects.
class MegacellTable : public ::testing::Test {
 protected:
  void SetUp() override { InitMegacells(); }
  void TearDown() override { InitMegacells(); }
};

TEST_F(MegacellTable, SlotsComeLowestFirstWithTheirDefaults) {
  for (int i = 0; i < 10; i++) ASSERT_EQ(AllocMegacell(), i);
  Megacells[3].textures[5] = 9;
  FreeMegacell(3);
  EXPECT_EQ(Num_megacells, 9);
  FreeMegacell(3);
  EXPECT_EQ(Num_megacells, 9) << "freeing a free slot changes nothing";
  EXPECT_EQ(AllocMegacell(), 3);
  EXPECT_EQ(Megacells[3].width, 8);
  EXPECT_EQ(Megacells[3].height, 8);
  EXPECT_EQ(Megacells[3].textures[5], 0) << "cleared";
  // Slots 0 to 9 are all in use again here, so the loop takes the rest and the request after it
  // finds nothing.
  for (int i = 10; i < MAX_MEGACELLS; i++) AllocMegacell();
  EXPECT_EQ(AllocMegacell(), -1);
}

TEST_F(MegacellTable, NeighboursWrapAndNamesIgnoreCase) {
  for (int n : {0, 42, 99}) {
    EXPECT_EQ(GetNextMegacell(n), 0) << "an empty table";
    EXPECT_EQ(GetPrevMegacell(n), 0);
  }
  for (int i = 0; i < 6; i++) AllocMegacell();
  for (int i : {0, 1, 3, 4}) FreeMegacell(i);  // slots 2 and 5 remain
  // With two slots in use, next and previous both lead to the other one, wrapping past either end
  // of the table.
  EXPECT_EQ(GetNextMegacell(2), 5);
  EXPECT_EQ(GetNextMegacell(5), 2);
  EXPECT_EQ(GetPrevMegacell(2), 5);
  EXPECT_EQ(GetPrevMegacell(5), 2);
  // With a single slot left, the search comes back to where it began.
  FreeMegacell(5);
  EXPECT_EQ(GetNextMegacell(2), 2);
  EXPECT_EQ(GetPrevMegacell(2), 2);
  snprintf(Megacells[2].name, MEGACELL_NAME_LEN, "Crater");
  EXPECT_EQ(FindMegacellByName("CRATER"), 2);
  EXPECT_EQ(FindMegacellByName("Hill"), -1);
  EXPECT_EQ(FindMegacellByName(nullptr), -1);
}
