// Timed room changes: fading fog and wind by game time, the change bits, slot reuse per room and
// kind, and a full table.
#include <gtest/gtest.h>

#include "common/game_time.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/room_changes.h"

namespace {

class RoomChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    ResetRoomChanges();
    Game_time = 10.0f;
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(ks_test::MakeBoxRoom(1, {0, 0, 0}, {1, 1, 1}));
  }
  void TearDown() override {
    ResetRoomChanges();
    ks_test::ClearKitRooms();
    Game_time = 0;
  }
};

TEST_F(RoomChanges, FogFadesByGameTimeAndEndsExactlyOnTarget) {
  room& r = Room_table[0];
  int slot = StartRoomChange(0, true, {0, 0.5f, 1}, 300, 4);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(r.changed, RCF_CHANGING);
  EXPECT_FALSE(r.flags & RF_FOG);  // the first step turns the fog on

  struct Step {
    float time;
    float red, depth;
    uint8_t changed;
    bool running;
  };
  const Step steps[] = {
      {10, 1.0f, 100, RCF_CHANGING, true},
      {11, 0.75f, 150, RCF_CHANGING, true},
      {13, 0.25f, 250, RCF_CHANGING, true},
      {20, 0.0f, 300, RCF_FOG, false},  // past the end: limited to the target, then done
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    Game_time = s.time;
    StepRoomChanges();
    EXPECT_TRUE(r.flags & RF_FOG);
    EXPECT_FLOAT_EQ(r.fog_color[0], s.red);
    EXPECT_FLOAT_EQ(r.fog_color[2], 1.0f);
    EXPECT_FLOAT_EQ(r.fog_depth, s.depth);
    EXPECT_EQ(r.changed, s.changed);
    EXPECT_EQ(Room_changes[slot].used, s.running ? 1 : 0);
  }
  EXPECT_FLOAT_EQ(r.fog_color[1], 0.5f);

  // A zero duration finishes on the first step.
  ASSERT_EQ(StartRoomChange(1, false, {3, 0, 0}, 0, 0), 0);
  StepRoomChanges();
  EXPECT_FLOAT_EQ(Room_table[1].wind.x, 3.0f);
  EXPECT_EQ(Room_table[1].changed, RCF_WIND);
  EXPECT_FALSE(Room_table[1].flags & RF_FOG);
}

TEST_F(RoomChanges, OneChangePerRoomAndKindAndChangingBitAcrossTwo) {
  // Wind and fog of one room take two slots; a second fog request reuses the first slot and
  // starts from the room's values at that moment.
  ASSERT_EQ(StartRoomChange(0, false, {10, 0, 0}, 0, 10), 0);
  ASSERT_EQ(StartRoomChange(0, true, {0, 0, 0}, 50, 2), 1);
  Game_time = 11;
  StepRoomChanges();
  EXPECT_FLOAT_EQ(Room_table[0].wind.x, 1.0f);
  EXPECT_FLOAT_EQ(Room_table[0].fog_depth, 75.0f);
  ASSERT_EQ(StartRoomChange(0, true, {1, 1, 1}, 175, 2), 1);
  EXPECT_FLOAT_EQ(Room_changes[1].start_depth, 75.0f);
  EXPECT_FLOAT_EQ(Room_changes[1].start_time, 11.0f);

  // The fog ends first: RCF_CHANGING is cleared with it and set again by the wind's next step.
  Game_time = 13;
  StepRoomChanges();
  EXPECT_FLOAT_EQ(Room_table[0].fog_depth, 175.0f);
  EXPECT_EQ(Room_changes[1].used, 0);
  EXPECT_EQ(Room_table[0].changed & (RCF_CHANGING | RCF_FOG), RCF_FOG);
  StepRoomChanges();
  EXPECT_EQ(Room_table[0].changed, RCF_FOG | RCF_CHANGING);

  // Reset drops the changes and leaves the rooms alone.
  ResetRoomChanges();
  StepRoomChanges();
  EXPECT_FLOAT_EQ(Room_table[0].wind.x, 3.0f);
}

TEST_F(RoomChanges, FullTableAndBadRoomsAreRefused) {
  for (int i = 0; i < MAX_ROOM_CHANGES; i++) ASSERT_EQ(AllocRoomChange(), i);
  EXPECT_EQ(AllocRoomChange(), -1);
  EXPECT_EQ(StartRoomChange(0, true, {0, 0, 0}, 1, 1), -1);
  EXPECT_EQ(Room_table[0].changed, 0);
  ResetRoomChanges();
  EXPECT_EQ(StartRoomChange(2, true, {0, 0, 0}, 1, 1), -1);                 // unused room
  EXPECT_EQ(StartRoomChange(-1, false, {0, 0, 0}, 1, 1), -1);               // no room
  EXPECT_EQ(StartRoomChange(MAKE_ROOMNUM(5), false, {0, 0, 0}, 1, 1), -1);  // a terrain cell

  // A room freed under a running change ends it instead of writing into the free slot.
  ASSERT_EQ(StartRoomChange(1, false, {1, 0, 0}, 0, 5), 0);
  FreeRoom(&Room_table[1]);
  StepRoomChanges();
  EXPECT_EQ(Room_changes[0].used, 0);
}

}  // namespace
