// The server's powerup respawn and repositioning: when a taken powerup comes back and where (its
// own kind's spot, or any free spot drawn with game_rand), what waits when no spot is free, and the
// positions of powerups that came to rest, with the packets the clients get.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/game_time.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "multiplayer/tests/multi_players_fixture.h"
#include "tests/support/multi_send_record.h"
#include "tests/support/net_slot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the respawn list through its whole cycle on shared globals. spot() puts a powerup in the
// world and records it, take() deletes it, and that deletion alone queues an entry in
// Powerup_respawn_pending. A test then moves Game_time and calls MultiCheckToRespawnPowerups(),
// which turns due entries back into objects. Spot and pending counts, clock and random state
// outlive a test, so they are set before each one and put back after it.
class PowerupRespawn : public mp_test::MultiPlayersTest {
 protected:
  void SetUp() override {
    MultiPlayersTest::SetUp();
    be_server();
    // Multiplied by the kind's respawn_scalar: a Shield is away for 120 seconds, an Energy for 60.
    Netgame.respawn_time = 60;
    // The slots lie on both sides of the stage that decides who is sent what: 1 and 2 are far
    // enough along for powerup positions, 3 is one step too early and 4 is on its way out.
    put_slot(1, JOIN_PLAYING);
    put_slot(2, JOIN_WAIT_OBJECTS);
    put_slot(3, JOIN_OBJECTS);
    put_slot(4, JOIN_LEAVING);
    Num_powerup_respawn_spots = 0;
    Num_powerup_respawn_pending = 0;
    shield_ = kind(OBJ_POWERUP, "Shield");
    energy_ = kind(OBJ_POWERUP, "Energy");
    Object_info[shield_].respawn_scalar = 2;
    Object_info[energy_].respawn_scalar = 1;
    // Not zero, so that a due time of 220 shows the delay being added to the current time.
    Game_time = 100;
  }
  void TearDown() override {
    Num_powerup_respawn_spots = 0;
    Num_powerup_respawn_pending = 0;
    Game_time = 0;
    Game_rand_seed = 1;
    MultiPlayersTest::TearDown();
  }
  // A powerup of a kind at x on the floor of room 0, recorded as the level's spot; its number.
  int spot(int kind_id, float x) {
    const int n = thing(OBJ_POWERUP, kind_id, {x, 5, 5});
    powerup_respawn_spot& s = Powerup_respawn_spots[Num_powerup_respawn_spots++];
    s.pos = Objects[n].pos;
    // Ties the spot to its object. take() passes on nothing but this number, and the tests expect
    // the matching spot to become free.
    s.objnum = n;
    s.room = Objects[n].room;
    s.used = 1;
    s.id = static_cast<int16_t>(kind_id);
    return n;
  }
  // The spot's powerup taken: deleted as a pickup deletes it.
  static void take(int objnum) { ObjDelete(objnum); }

  int shield_ = -1, energy_ = -1;
};

TEST_F(PowerupRespawn, ATakenPowerupComesBackAtItsSpotOnceItsTimeHasPassed) {
  const int taken = spot(shield_, 4);
  take(taken);
  ASSERT_EQ(Num_powerup_respawn_pending, 1);
  EXPECT_FLOAT_EQ(Powerup_respawn_pending[0].time, 220.0f) << "60 s x scalar 2 after 100";
  EXPECT_EQ(Powerup_respawn_spots[0].used, 0);
  // Exactly the due time is still too early, because the comparison is strict; 220.01 is the first
  // value tried that passes.
  Game_time = 220.0f;
  MultiCheckToRespawnPowerups();
  EXPECT_EQ(Num_powerup_respawn_pending, 1) << "due only once the time has passed";
  EXPECT_EQ(Powerup_respawn_spots[0].used, 0);
  Game_time = 220.01f;
  MultiCheckToRespawnPowerups();
  EXPECT_EQ(Num_powerup_respawn_pending, 0);
  const powerup_respawn_spot& s = Powerup_respawn_spots[0];
  ASSERT_EQ(s.used, 1);
  ASSERT_GE(s.objnum, 0);
  const object& back = Objects[s.objnum];
  EXPECT_EQ(back.type, OBJ_POWERUP);
  EXPECT_EQ(back.id, shield_);
  EXPECT_EQ(back.room, s.room);
  EXPECT_FLOAT_EQ(back.pos.x, s.pos.x);
  EXPECT_EQ(to_slot(1, MP_OBJECT).size(), 1u) << "announced to the clients";
  EXPECT_EQ(to_slot(3, MP_OBJECT).size(), 0u);
}

TEST_F(PowerupRespawn, RandomRespawnDrawsAnyFreeSpotWithTheGameRandomNumbers) {
  struct Case {
    const char* what;
    bool random;
    // Index of the spot where the Shield must turn up.
    int spot_taken;
  };
  // The generator from state 1: state 2745024, draw 41.
  Game_rand_seed = 1;
  // Pins the generator itself. If this fails, the spot expected in the random case below no longer
  // follows from the draw.
  ASSERT_EQ(game_rand(), 41);
  ASSERT_EQ(Game_rand_seed, 2745024);
  // Spots: Shield, Energy (held), Energy; the Shield at spot 0 is due.
  const Case cases[] = {
      {"its own kind's spot", false, 0},
      {"state 1 -> 2745024, draw 41, 41 % 2 = candidate 1", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Num_powerup_respawn_spots = 0;
    Num_powerup_respawn_pending = 0;
    Game_time = 100;
    const int first = spot(shield_, 4);
    spot(energy_, 8);
    spot(energy_, 12);
    take(first);
    // Freed by hand without a pending entry, so one due Shield has two free spots to choose from.
    // The candidates are spot 0 and spot 2, since spot 1 is held; candidate 1 is therefore spot 2.
    Powerup_respawn_spots[2].used = 0;
    Powerup_respawn_spots[2].objnum = -1;
    Netgame.flags = c.random ? NGF_RANDOM_RESPAWN : 0;
    // Set after the objects are made, so that the draw starts from state 1 whatever ran before it.
    Game_rand_seed = 1;
    Game_time = 300;
    MultiCheckToRespawnPowerups();
    EXPECT_EQ(Powerup_respawn_spots[c.spot_taken].used, 1);
    EXPECT_EQ(Powerup_respawn_spots[c.spot_taken == 0 ? 2 : 0].used, 0);
    // In the random case spot 2 was recorded for an Energy, yet a Shield must lie there: the kind
    // comes from the pending entry, not from the spot.
    EXPECT_EQ(Objects[Powerup_respawn_spots[c.spot_taken].objnum].id, shield_) << "the entry's kind";
    FreeAllObjects();
    InitObjects();
  }
}

TEST_F(PowerupRespawn, NoFreeSpotKeepsTheEntryAndEveryLaterOne) {
  const int a = spot(shield_, 4);
  const int b = spot(energy_, 8);
  take(a);
  // Taken second but due first: the Energy at 160, the Shield at 220. The list keeps the order of
  // taking, which the announcements at the end rely on.
  take(b);
  ASSERT_EQ(Num_powerup_respawn_pending, 2);
  // The Shield's spot is taken by something else meanwhile.
  Powerup_respawn_spots[0].used = 1;
  Game_time = 1000;
  MultiCheckToRespawnPowerups();
  EXPECT_EQ(Num_powerup_respawn_pending, 2) << "the Energy after it waits too";
  // The Energy's own spot is free and its time has passed, so only the blocked Shield ahead of it
  // holds it back.
  EXPECT_EQ(Powerup_respawn_spots[1].used, 0);
  // Both free: both come back in the same frame, in list order.
  Powerup_respawn_spots[0].used = 0;
  MultiCheckToRespawnPowerups();
  EXPECT_EQ(Num_powerup_respawn_pending, 0);
  EXPECT_EQ(Powerup_respawn_spots[0].used, 1);
  EXPECT_EQ(Powerup_respawn_spots[1].used, 1);
  EXPECT_EQ(to_slot(1, MP_OBJECT).size(), 2u);
  std::vector<std::string> announced;
  // rfind with position 0 matches only at the start of the line, which makes it a prefix test.
  for (const std::string& line : ks_test::Recorded().lines)
    if (line.rfind("mp object slot ", 0) == 0) announced.push_back(line);
  const std::vector<std::string> order = {"mp object slot " + std::to_string(Powerup_respawn_spots[0].objnum),
                                          "mp object slot " + std::to_string(Powerup_respawn_spots[1].objnum)};
  EXPECT_EQ(announced, order) << "the Shield first";
}

TEST_F(PowerupRespawn, TheRespawnListsEdges) {
  struct Case {
    const char* what;
    float scalar;
    int pending_before;
    int pending_after;
    // With scalar 0 the spot stays marked as used although its powerup is gone; a refused entry
    // leaves it free.
    uint8_t spot_used_after;
  };
  const Case cases[] = {
      {"a kind with scalar 0 never comes back", 0, 0, 0, 1},
      {"the 301st entry is refused and logged, its spot freed", 2, MAX_RESPAWNS, MAX_RESPAWNS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Num_powerup_respawn_spots = 0;
    Object_info[shield_].respawn_scalar = c.scalar;
    Num_powerup_respawn_pending = c.pending_before;
    // Fills the list to its limit without creating an object for each entry.
    for (int i = 0; i < c.pending_before; i++) Powerup_respawn_pending[i] = {energy_, 1e9f};
    take(spot(shield_, 4));
    EXPECT_EQ(Num_powerup_respawn_pending, c.pending_after);
    EXPECT_EQ(Powerup_respawn_spots[0].used, c.spot_used_after);
  }
}

TEST_F(PowerupRespawn, PowerupsThatCameToRestAreRepositionedEverywhere) {
  const int invisible = kind(OBJ_POWERUP, "InvisiblePowerup");
  const int resting = thing(OBJ_POWERUP, shield_, {6.5f, 2, 7});
  const int moving = thing(OBJ_POWERUP, shield_, {9, 5, 5});
  const int hidden = thing(OBJ_POWERUP, invisible, {3, 5, 5});
  const int dead = thing(OBJ_POWERUP, energy_, {4, 5, 5});
  // Each of the other three powerups fails one condition: one lacks this flag, one is the
  // invisible kind, one is dead. A single packet therefore proves all three checks.
  Objects[resting].flags |= OF_CAME_TO_REST;
  Objects[hidden].flags |= OF_CAME_TO_REST;
  Objects[dead].flags |= OF_CAME_TO_REST | OF_DEAD;
  (void)moving;
  MultiCheckToRepositionPowerups();
  const std::vector<Bytes> got = to_slot(2, MP_OBJECT_POSITION);
  ASSERT_EQ(got.size(), 1u);
  const Bytes& p = got[0];
  EXPECT_EQ(p.size(), static_cast<size_t>(MP_OBJECT_POSITION_LEN));
  // The object number follows the three header bytes, low byte first.
  EXPECT_EQ(p[3] | p[4] << 8, resting);
  float x;
  memcpy(&x, p.data() + 5, 4);
  EXPECT_FLOAT_EQ(x, 6.5f);
  EXPECT_EQ(p[19], 0) << "in a room";
  EXPECT_EQ(to_slot(1, MP_OBJECT_POSITION).size(), 1u);
  EXPECT_TRUE(to_slot(3, MP_OBJECT_POSITION).empty()) << "below JOIN_WAIT_OBJECTS";
  EXPECT_TRUE(to_slot(4, MP_OBJECT_POSITION).empty()) << "leaving";
  ks_test::MultiSent().clear();
  // With the flag cleared the same powerup sends nothing, so the flag is what calls for a packet.
  Objects[resting].flags &= ~OF_CAME_TO_REST;
  MultiCheckToRepositionPowerups();
  EXPECT_TRUE(ks_test::MultiSent().empty());
}

}  // namespace
