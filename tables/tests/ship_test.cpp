// The ship table: allocation defaults, lookups and stepping through the loaded ships.
#include "tables/ship.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Marks the given slots used (the rest free), as the page loaders leave them.
void use_slots(std::initializer_list<int> slots) {
  // Frees every slot and sets Num_ships back to 0, so the count below matches the slots marked.
  InitShips();
  for (int s : slots) {
    Ships[s].used = 1;
    Num_ships++;
  }
}

}  // namespace

TEST(ShipTable, AllocGivesTheDefaultsAndFreeReleases) {
  InitShips();
  // With no ship loaded, stepping must end with -1 instead of searching for ever.
  EXPECT_EQ(GetNextShip(), -1);
  EXPECT_EQ(GetPrevShip(3), -1);
  for (int i = 0; i < MAX_SHIPS; i++) ASSERT_EQ(AllocShip(), i);
  EXPECT_EQ(AllocShip(), -1) << "thirty ships at most";
  const ship& s = Ships[7];
  EXPECT_EQ(s.size, 4.0f);
  EXPECT_EQ(s.phys_info.impact_dot_limit, -1.0f);
  EXPECT_EQ(s.model_handle, -1);
  EXPECT_EQ(s.low_model_handle, -1);
  EXPECT_EQ(s.full_detail_distance, 75.0f);
  EXPECT_EQ(s.medium_detail_distance, 120.0f);
  // Battery 20 stands for the ones before it: the defaults have to reach that far.
  EXPECT_EQ(s.static_wb[20].num_masks, 1);
  EXPECT_EQ(s.static_wb[20].fire_wait[0], 1.0f);
  EXPECT_EQ(s.firing_sound[20], -1);
  EXPECT_EQ(s.shot_sound[20], 0);
  EXPECT_EQ(s.damage_scale, 1.0f);

  strcpy(Ships[7].name, "Pyro");
  EXPECT_EQ(FindShipName("PYRO"), 7);
  FreeShip(7);
  FreeShip(7);  // a second free changes nothing
  EXPECT_EQ(Num_ships, MAX_SHIPS - 1);
  EXPECT_EQ(FindShipName("Pyro"), -1);
  EXPECT_EQ(AllocShip(), 7) << "the first free slot is taken again";
  // Indexes outside the table are ignored by FreeShip, and GetShipModel answers -1.
  FreeShip(-1);
  FreeShip(MAX_SHIPS);
  EXPECT_EQ(GetShipModel(MAX_SHIPS), -1);
  InitShips();
}

TEST(ShipTable, NextAndPreviousShips) {
  use_slots({0, 5});
  // Below slot 0 the search wraps round to the highest used slot.
  EXPECT_EQ(GetPrevShip(0), 5);
  EXPECT_EQ(GetPrevShip(5), 0);
  // From 30 the search goes down to 5, the first used slot below it.
  EXPECT_EQ(GetPrevShip(99), 5) << "n is taken as at most 30";
  // GetNextShip takes no index: the search starts behind slot 0 and gets to 0 last, so {0, 5}
  // gives 5, {0} gives 0 and {3, 9} gives 3.
  EXPECT_EQ(GetNextShip(), 5);
  use_slots({0});
  EXPECT_EQ(GetPrevShip(0), 0);
  EXPECT_EQ(GetNextShip(), 0);
  use_slots({3, 9});
  EXPECT_EQ(GetPrevShip(9), 3);
  EXPECT_EQ(GetPrevShip(3), 9);
  EXPECT_EQ(GetNextShip(), 3);
  InitShips();
}
