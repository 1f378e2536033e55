// Ranks of tracker games, the ship order, the strip, ability removal, broken glass and the guidebot
// of a leaving player over the protocol: the bytes and who gets them, what a client makes of them,
// and every packet cut at every length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "common/game_time.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "multiplayer/multi_ranks.h"
#include "net/networking.h"
#include "objects/damage.h"
#include "player/inventory.h"
#include "player/weapon_battery_info.h"
#include "platform/timer.h"
#include "multiplayer/tests/multi_players_fixture.h"
#include "tables/ship.h"
#include "tests/support/multi_rank_packets.h"
#include "tests/support/multi_send_record.h"
#include "tests/support/net_slot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tests both ends of each command in one process. As server, a test calls a sender and reads the
// recorded packets with to_slot(); as client, it feeds packet bytes through from_server() and
// looks at the players and objects they changed. be_server() and be_client() set the role in
// shared globals and may be called in mid-test to change sides. MultiShown() collects what would
// be shown to the player, and serves as the sign of a wrong-side call or of a game that was left.
Bytes f32_bytes(float f) {
  Bytes b;
  ks_test::mp_put_f32(b, f);
  return b;
}

Bytes text_packet(uint8_t slot, const std::string& text, bool promoted, float points) {
  return ks_test::mp_change_rank(slot, text, promoted, points);
}

class ServerCommands : public mp_test::MultiPlayersTest {
 protected:
  void SetUp() override {
    MultiPlayersTest::SetUp();
    Tracked_game = false;
    // Installed before a test feeds its first packet, so that the level's packets find their
    // handlers.
    MultiInstallLevelHandlers();
  }
  void TearDown() override {
    Tracked_game = false;
    MultiPlayersTest::TearDown();
  }

  // Makes this machine the client in the given slot, with the server in slot 0. It must come
  // before from_server(), which uses the server address set here as the sender.
  static void be_client(int slot, int state = JOIN_PLAYING) {
    Netgame.local_role = LR_CLIENT;
    Player_num = slot;
    put_slot(slot, state);
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    Netgame.server_address = ks_test::net_address(0x0100007F, 6000);
  }
  // A packet from the server, its bytes in a block of exactly len bytes (ASan sees any overread).
  static void from_server(const Bytes& p, size_t len) {
    std::vector<uint8_t> exact(p.begin(), p.begin() + static_cast<long>(len));
    const network_address server = Netgame.server_address;
    MultiProcessData(exact.data(), static_cast<int>(exact.size()), 0, &server, true);
  }
  static void from_server(const Bytes& p) { from_server(p, p.size()); }
  // Slot s's ship object.
  object& flying(int s) {
    // Ships stand 3 units apart along x so that they do not overlap: slot 0 at 2, slot 1 at 5,
    // slot 3 at 11.
    object& obj = Objects[ship(s, 0, {2.0f + 3 * static_cast<float>(s), 5, 5})];
    // The strip test finds a player's ship again through this number.
    Players[s].objnum = OBJNUM(&obj);
    Players[s].ship_index = 0;
    return obj;
  }
};

// ---- Ranks ----

TEST(Ranks, BandsAndTiers) {
  // For finite points the tier is the index plus 1, and a border value belongs to the upper band:
  // 599.9 gives index 0, 600 gives index 1. Infinity breaks the pattern, with the top index 9 but
  // tier 1.
  struct Case {
    float points;
    int index, tier;
  };
  const Case cases[] = {
      {-50, 0, 1},
      {0, 0, 1},
      {599.9f, 0, 1},
      {600, 1, 2},
      {899.99f, 1, 2},
      {900, 2, 3},
      {1200, 3, 4},
      {1500, 4, 5},
      {1800, 5, 6},
      {2100, 6, 7},
      {2399, 6, 7},
      {2400, 7, 8},
      {2599, 7, 8},
      {2600, 8, 9},
      {2999.9f, 8, 9},
      {3000, 9, 10},
      {1e9f, 9, 10},
      {std::numeric_limits<float>::quiet_NaN(), 0, 1},
      {std::numeric_limits<float>::infinity(), 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.points);
    EXPECT_EQ(MultiRankIndex(c.points), c.index);
    EXPECT_EQ(MultiGetRankTier(c.points), c.tier) << "no finite number counts as 0 points";
  }
}

TEST_F(ServerCommands, AKillAcrossTiersMovesBothAndAnnouncesTheKillerFirst) {
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  put_slot(3, JOIN_PLAYING);
  // One connected client that is not playing yet, to show that announcements pass it by.
  put_slot(4, JOIN_WAIT_OBJECTS);
  Tracked_game = true;
  Netgame.flags = NGF_RANKS;
  strcpy(Players[1].callsign, "Ace");
  strcpy(Players[2].callsign, "Bravo");
  // Both players start right at a border, so one kill moves each across. The killer gains 0.988
  // and passes 600; the victim loses 0.95 and drops below 3000.
  Players[1].rank_points = 599.9f;
  Players[2].rank_points = 3000;
  object& killer = flying(1);
  object& victim = flying(2);
  // The victim comes first, the killer second.
  KillPlayer(&victim, &killer, 10, DAMAGE_NO_WEAPON);
  EXPECT_NEAR(Players[1].rank_points, 600.888f, 0.001f);
  EXPECT_NEAR(Players[2].rank_points, 2999.05f, 0.001f);

  const std::string ace = "Ace has risen to Cadet!";
  const std::string bravo = "Bravo has fallen to Commodore!";
  // Written out by hand to pin the layout. The text has 23 characters, so its length byte is 24
  // (0x18) with the closing zero, and the whole packet is 3 + 1 + 1 + 24 + 1 + 4 = 34 bytes
  // (0x22).
  Bytes want_ace = {0x75, 0x22, 0x00, 0x01, 0x18};
  want_ace.insert(want_ace.end(), ace.begin(), ace.end());
  // The zero that ends the text, then 1 for a promotion.
  want_ace.insert(want_ace.end(), {0x00, 0x01});
  // Taken from the player after the kill, so that the bytes match exactly; the rounded 600.888
  // would not.
  const Bytes points = f32_bytes(Players[1].rank_points);
  want_ace.insert(want_ace.end(), points.begin(), points.end());
  const std::vector<Bytes> want = {want_ace, text_packet(2, bravo, false, Players[2].rank_points)};
  EXPECT_EQ(to_slot(3, MP_CHANGE_RANK), want) << "every playing client, the killer's first";
  EXPECT_EQ(to_slot(1, MP_CHANGE_RANK), want);
  EXPECT_TRUE(to_slot(4, MP_CHANGE_RANK).empty()) << "a client still joining";

  // A marker text that shows whether the call wrote a name; the refused call below must leave it
  // alone.
  char name[MULTI_RANK_NAME_LEN] = "unchanged";
  EXPECT_EQ(MultiGetPlayerRank(1, name), 1);
  EXPECT_STREQ(name, "Cadet");
  Tracked_game = false;
  strcpy(name, "unchanged");
  EXPECT_EQ(MultiGetPlayerRank(1, name), -1) << "no ranks outside a tracker game";
  EXPECT_STREQ(name, "unchanged");
}

TEST_F(ServerCommands, NewRankPointsNeverFallBelowZeroNorCarryNoNumbers) {
  struct Case {
    const char* what;
    float mine, theirs;
    bool won;
    float want;
  };
  // The change depends on the gap between the tiers. A win over a much stronger player brings
  // 0.988 and over a much weaker one 0.052, while the losses are 0.95 against the weaker and 0.05
  // against the stronger. Points that are not finite start from 0, so a win within tier 1 ends at
  // 0.52.
  const Case cases[] = {
      {"tier 1 kills tier 10", 100, 3000, true, 100.988f},
      {"tier 10 kills tier 1", 3000, 100, true, 3000.052f},
      {"tier 10 killed by tier 1", 3000, 100, false, 2999.05f},
      {"tier 1 killed by tier 10", 0.2f, 3000, false, 0.15f},
      {"never below 0", 0.2f, 100, false, 0},
      {"no number", std::numeric_limits<float>::quiet_NaN(), 100, true, 0.52f},
      {"killed with no number", std::numeric_limits<float>::infinity(), 100, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Players[1].rank_points = c.mine;
    Players[2].rank_points = c.theirs;
    // Returns the new total of the first player; the last argument says whether that player won.
    EXPECT_NEAR(MultiGetNewRankPoints(1, 2, c.won), c.want, 0.001f);
  }
  Players[1].rank_points = 700;
  // Compared exactly, because a player set against himself must get his points back untouched.
  EXPECT_EQ(MultiGetNewRankPoints(1, 1, true), 700) << "the same player twice";
}

TEST_F(ServerCommands, AClientTakesRanksFromTheServer) {
  be_client(1);
  from_server(text_packet(2, "Bravo has risen to Cadet!", true, 601.5f));
  EXPECT_FLOAT_EQ(Players[2].rank_points, 601.5f);
  // The slot holds 601.5 at this point, so reading 0 afterwards proves that the packet was taken
  // and its value replaced, not that the packet was dropped.
  from_server(text_packet(2, "Bravo", false, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(Players[2].rank_points, 0) << "no number becomes 0";
  from_server(ks_test::mp_initial_rank(3, 1234.5f));
  EXPECT_FLOAT_EQ(Players[3].rank_points, 1234.5f);
  from_server(ks_test::mp_initial_rank(3, std::numeric_limits<float>::infinity()));
  EXPECT_EQ(Players[3].rank_points, 0);
  from_server(ks_test::mp_initial_rank(40, 5));
  EXPECT_EQ(Players[3].rank_points, 0) << "a slot of 32 or more is refused";
}

TEST_F(ServerCommands, TheInitialRankGoesToClientsPastThePlayersStage) {
  be_server();
  put_slot(1, JOIN_PLAYERS);
  // The lowest stage here that gets the rank. The slot is also the player the rank belongs to, so
  // a client is told its own points too.
  put_slot(2, JOIN_WAIT_PLAYERS);
  put_slot(3, JOIN_LEAVING);
  Players[2].rank_points = 1000;
  MultiSendInitialRank(2);
  // Type, a length of 3 + 1 + 4 = 8 bytes, and the slot; the points follow as a float.
  Bytes want = {0x78, 0x08, 0x00, 0x02};
  const Bytes points = f32_bytes(1000);
  want.insert(want.end(), points.begin(), points.end());
  EXPECT_EQ(to_slot(2, MP_INITIAL_RANK), std::vector<Bytes>{want});
  EXPECT_TRUE(to_slot(1, MP_INITIAL_RANK).empty());
  EXPECT_TRUE(to_slot(3, MP_INITIAL_RANK).empty());
  be_client(1);
  MultiSendInitialRank(1);
  EXPECT_FALSE(ks_test::MultiShown().empty()) << "the wrong-side error";
}

// ---- Ships, abilities, strips ----

TEST_F(ServerCommands, AShipOrderSwitchesAnAllowedShipAndEndsTheGameForAForbiddenOne) {
  // The new ship must get index 1, because the permission masks below count on it: bit n allows
  // ship n.
  const int second = AllocShip();
  ASSERT_EQ(second, 1);
  strcpy(Ships[0].name, "Zede-DI");
  strcpy(Ships[1].name, "Marlin");
  struct Case {
    const char* what;
    std::string name;
    uint32_t allowed;
    int ship_after;
    bool leaves;
  };
  // Mask 0x3 allows both ships. With 0x1 bit 1 is clear, so Marlin is refused and ship 0 stays. An
  // unknown name is looked up as ship 0, which 0x1 allows and 0x2 forbids.
  const Case cases[] = {
      {"an allowed ship", "Marlin", 0x3, 1, false},
      {"a ship this client may not fly", "Marlin", 0x1, 0, true},
      {"an unknown name is ship 0", "Nowhere", 0x1, 0, false},
      {"an unknown name with ship 0 forbidden", "Nowhere", 0x2, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ks_test::MultiShown().clear();
    // Set for each case, since a refused order ends the game and the next case needs a network
    // game again.
    GameModeFlags = NETWORK_GAME;
    be_client(1, JOIN_GAME_TIME);
    Players[1].ship_index = 0;
    Players[1].ship_permissions = c.allowed;
    from_server(ks_test::mp_bash_player_ship(c.name));
    EXPECT_EQ(Players[1].ship_index, c.ship_after);
    // A message on the screen stands for leaving the game; an accepted order shows none.
    EXPECT_EQ(!ks_test::MultiShown().empty(), c.leaves);
  }
}

TEST_F(ServerCommands, TheServerOrdersAShipThroughTheSameSender) {
  be_server();
  // The order reaches a client that is still joining, well before play.
  put_slot(3, JOIN_MY_INFO);
  MultiSendBashPlayerShip(3, "Marlin");
  EXPECT_EQ(to_slot(3, MP_BASH_PLAYER_SHIP), std::vector<Bytes>{ks_test::mp_bash_player_ship("Marlin")});
  EXPECT_EQ(to_slot(3, MP_BASH_PLAYER_SHIP)[0][1], 10) << "name length + 4";
}

TEST_F(ServerCommands, StrippingLeavesTheDefaultWeaponsWithNothingToFire) {
  const int quad = kind(OBJ_POWERUP, "QuadLaser");
  const int flare = weapon("Flare");
  (void)flare;
  // Gives a slot something in each place that a strip has to clear, so that a forgotten field
  // shows up in stripped().
  auto arm = [&](int s) {
    object& obj = flying(s);
    player& p = Players[s];
    // Sets bits 0 to 19 only. The stripped value 0x100401 also has bit 20, so the strip must
    // assign the flags; masking the old ones could not produce it.
    p.weapon_flags = 0xFFFFF;
    for (uint16_t& a : p.ammo) a = 9;
    p.weapon_state[0].current_slot = 4;
    p.weapon_state[1].current_slot = 13;
    p.energy = 150;
    if (obj.weapon_batteries) obj.weapon_batteries[0].flags = obj.weapon_batteries[5].flags = DWBF_QUAD;
    // Removes every copy before adding one. Slots are armed more than once, and a second copy
    // could survive a strip that removes one.
    while (p.inventory.Remove(OBJ_POWERUP, quad)) {
    }
    p.inventory.Add(OBJ_POWERUP, quad);
  };
  auto stripped = [&](int s) {
    const player& p = Players[s];
    // 0x100401 is bits 0, 10 and 20. The first two match the selected slots, 0 for the primary and
    // 10 for the secondary weapon.
    bool none = p.weapon_flags == 0x100401 && p.energy == 0 && p.weapon_state[0].current_slot == 0 &&
                p.weapon_state[1].current_slot == 10 && !p.inventory.FindPos(OBJ_POWERUP, quad);
    for (uint16_t a : p.ammo) none = none && a == 0;
    const object& obj = Objects[p.objnum];
    // The battery array may be null, in which case there is no quad flag to check.
    if (obj.weapon_batteries)
      none = none && !((obj.weapon_batteries[0].flags | obj.weapon_batteries[5].flags) & DWBF_QUAD);
    return none;
  };

  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_WAIT_PLAYERS);
  put_slot(3, JOIN_PLAYING);
  for (int s : {0, 1, 2, 3}) arm(s);
  // The server changes its own copy of the player as well as sending the order.
  MultiSendStripPlayer(1);
  EXPECT_TRUE(stripped(1));
  EXPECT_FALSE(stripped(3));
  EXPECT_EQ(to_slot(1, MP_STRIP_PLAYER), std::vector<Bytes>{ks_test::mp_strip_player(1)});

  ks_test::MultiSent().clear();
  MultiSendStripPlayer(-1);
  EXPECT_TRUE(stripped(0)) << "the server's own player, without a packet";
  EXPECT_TRUE(stripped(3));
  EXPECT_FALSE(stripped(2)) << "all means the playing slots";
  EXPECT_TRUE(to_slot(0, MP_STRIP_PLAYER).empty());
  // A strip of everyone goes out as one order per client, carrying that client's own slot and not
  // -1.
  EXPECT_EQ(to_slot(3, MP_STRIP_PLAYER), std::vector<Bytes>{ks_test::mp_strip_player(3)});
  EXPECT_TRUE(to_slot(2, MP_STRIP_PLAYER).empty());

  // A client: an order for another player changes nothing there; its own strips it.
  be_client(1);
  arm(1);
  arm(2);
  // Slot 2 is armed here too, so an order applied to the wrong player would be seen.
  from_server(ks_test::mp_strip_player(2));
  EXPECT_FALSE(stripped(2));
  from_server(ks_test::mp_strip_player(1));
  EXPECT_TRUE(stripped(1));
  ks_test::MultiShown().clear();
  MultiSendStripPlayer(1);
  EXPECT_FALSE(ks_test::MultiShown().empty()) << "a client may not strip: the wrong-side error";

  // Outside a network game -1 is the local player.
  GameModeFlags = 1;
  Player_num = 2;
  arm(2);
  MultiSendStripPlayer(-1);
  EXPECT_TRUE(stripped(2));
}

TEST_F(ServerCommands, AbilityRemovalGoesToClientsWaitingForObjectsOrLater) {
  be_server();
  // The earliest stage that still gets the removal; slot 2, at JOIN_OBJECTS, gets nothing.
  put_slot(1, JOIN_WAIT_OBJECTS);
  put_slot(2, JOIN_OBJECTS);
  put_slot(3, JOIN_LEAVING);
  MultiSendRemoveSpecialAbility(1, PLAYER_ABILITY_HEADLIGHT);
  // 3 header bytes, then the ability and the player's slot as 4 bytes each, low byte first: 11 in
  // all.
  const Bytes want = {113, 11, 0, 2, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(to_slot(1, MP_REMOVE_ABILITY), std::vector<Bytes>{want});
  EXPECT_TRUE(to_slot(2, MP_REMOVE_ABILITY).empty());
  EXPECT_TRUE(to_slot(3, MP_REMOVE_ABILITY).empty());
  struct Case {
    const char* what;
    int slot;
    bool client;
  };
  const Case errors[] = {{"slot 32", 32, false}, {"slot -1", -1, false}, {"on a client", 1, true}};
  for (const Case& c : errors) {
    SCOPED_TRACE(c.what);
    // Mode and role are set again for each case, because the last one runs as a client.
    GameModeFlags = NETWORK_GAME;
    c.client ? be_client(1) : be_server();
    // A playing client that would get the packet if the call were not refused; without it the
    // empty list would prove nothing.
    put_slot(2, JOIN_PLAYING);
    ks_test::MultiShown().clear();
    ks_test::MultiSent().clear();
    MultiSendRemoveSpecialAbility(c.slot, PLAYER_ABILITY_HEADLIGHT);
    EXPECT_TRUE(to_slot(2, MP_REMOVE_ABILITY).empty());
    EXPECT_FALSE(ks_test::MultiShown().empty());
  }
}

// ---- Glass and the guidebot ----

TEST_F(ServerCommands, BrokenGlassOutsideTheLevelIsIgnored) {
  be_client(1);
  // One number out of range in each place alone, then both at 65535, the largest that 16 bits
  // hold.
  for (const Bytes& p :
       {ks_test::mp_break_glass(399, 0), ks_test::mp_break_glass(0, 60000), ks_test::mp_break_glass(65535, 65535)})
    from_server(p);
  SUCCEED() << "no face outside the rooms was touched (ASan watches)";
}

TEST_F(ServerCommands, ALeavingPlayersGuidebotIsReplacedAtTheServersShip) {
  // Generic kind 0 is the guidebot's robot.
  Object_info[0].type = OBJ_ROBOT;
  strcpy(Object_info[0].name, "GuideBot");
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_WAIT_OBJECTS);
  put_slot(3, JOIN_OBJECTS);
  Netgame.flags = NGF_GUIDEBOTS;
  // The replacement must appear in this ship's room, so the server needs a ship before the call.
  Player_object = &flying(0);
  const object& leaver = flying(1);
  const int old = ObjCreate(OBJ_ROBOT, 0, 0, &leaver.pos);
  ASSERT_GE(old, 0);
  // The handle stored here is how a slot's guidebot is found; the call must replace it with the
  // new robot's.
  Buddy_handle[1] = Objects[old].handle;
  MultiClearGuidebot(1);
  // The old robot is marked dead but not yet freed, so its number is still taken and the new one
  // must get another.
  EXPECT_TRUE(Objects[old].flags & OF_DEAD);
  EXPECT_TRUE(Objects[old].flags & OF_MP_REMOVE);
  const object* bot = ObjGet(Buddy_handle[1]);
  ASSERT_NE(bot, nullptr);
  EXPECT_NE(OBJNUM(bot), old);
  // A ghost keeps its real type in saved_type, so both fields are needed to recognise the robot.
  EXPECT_EQ(bot->type, OBJ_GHOST) << "ghosted at once";
  EXPECT_EQ(bot->saved_type, OBJ_ROBOT);
  EXPECT_EQ(bot->id, 0);
  EXPECT_EQ(bot->room, Player_object->room);
  EXPECT_EQ(bot->parent, leaver.handle);
  // The low 11 bits of a handle are the object's number, here sent as two bytes, low byte first.
  const uint16_t n = static_cast<uint16_t>(bot->handle & 0x7ff);
  const Bytes state = {86, 8, 0, 16, 1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 100};
  EXPECT_EQ(to_slot(2, MP_WORLD_STATES), std::vector<Bytes>{state});
  EXPECT_TRUE(to_slot(3, MP_WORLD_STATES).empty());

  // Without guidebots, or on a client, nothing happens.
  const uint32_t kept = Buddy_handle[1];
  Netgame.flags = 0;
  MultiClearGuidebot(1);
  EXPECT_EQ(Buddy_handle[1], kept);
  // It points at this test's ship, which later tests must not reach through it.
  Player_object = nullptr;
}

// ---- Hostile cuts ----

TEST_F(ServerCommands, EveryPacketCutAtEveryLengthIsRefusedWhole) {
  const Bytes packets[] = {
      text_packet(2, "Bravo has risen to Cadet!", true, 601.5f),
      ks_test::mp_initial_rank(2, 601.5f),
      ks_test::mp_bash_player_ship("Zede-DI"),
      ks_test::mp_strip_player(1),
      ks_test::mp_remove_ability(PLAYER_ABILITY_HEADLIGHT, 1),
      ks_test::mp_break_glass(0, 1),
  };
  for (const Bytes& p : packets) {
    SCOPED_TRACE(static_cast<int>(p[0]));
    // Cuts start just after the header, so the length field arrives whole and promises more bytes
    // than follow.
    for (size_t cut = MULTI_HEADER_LEN; cut < p.size(); cut++) {
      // Type 118 is fed at JOIN_GAME_TIME, the stage the ship-order test uses, so that a refusal
      // comes from the cut and not from the stage.
      be_client(1, p[0] == 118 ? JOIN_GAME_TIME : JOIN_PLAYING);
      Players[1].ship_index = 0;
      // The start values differ from what the whole packets would leave: 7 is not the stripped
      // 0x100401, and the 5 points below are not 601.5. Any partial use of a packet therefore
      // shows.
      Players[1].weapon_flags = 7;
      Players[1].flags = 0;
      Players[2].rank_points = 5;
      ks_test::MultiShown().clear();
      from_server(p, cut);
      EXPECT_EQ(Players[2].rank_points, 5) << cut;
      EXPECT_EQ(Players[1].weapon_flags, 7u) << cut;
      EXPECT_EQ(Players[1].flags, 0u) << cut;
      // A cut ship order must not end the game either, which would show a message.
      EXPECT_TRUE(ks_test::MultiShown().empty()) << cut;
    }
  }
}

}  // namespace
