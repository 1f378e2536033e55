// Deaths, renewals, damage and shields, countermeasures, observers and inventory items over the
// protocol: the bytes and who gets them, the kill statistics, the server's checks of what clients
// claim, what a client makes of the server's messages, and hostile cuts of every packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/game_time.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "net/networking.h"
#include "objects/damage.h"
#include "platform/timer.h"
#include "player/tests/players_fixture.h"
#include "tests/support/multi_damage_packets.h"
#include "tests/support/net_slot.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One datagram as the code under test handed it to the transport. The port is how a test tells the
// receivers apart, since put_slot gives each slot its own, and the bytes are a copy because the
// sender's buffer is valid only during the call.
struct Sent {
  int port;
  int channel;
  Bytes bytes;
  bool urgent;
};
// Function statics, because the transport's lambdas capture nothing and need a place they can
// reach without a pointer to the fixture. The list outlives a test, so SetUp clears it.
std::vector<Sent>& SentPackets() {
  static std::vector<Sent> s;
  return s;
}
// Texts that the code under test shows to the player. The client tests read an entry here as the
// sign that the client left the game, and an empty list as the sign that it stayed.
std::vector<std::string>& Shown() {
  static std::vector<std::string> s;
  return s;
}

// Every packet sent to a slot's port (6000 + slot) on a channel, datagrams split into packets.
std::vector<Bytes> to_slot(int slot, int channel = NW_CHANNEL_RELIABLE) {
  std::vector<Bytes> out;
  for (const Sent& s : SentPackets()) {
    if (s.port != 6000 + slot || s.channel != channel) continue;
    size_t at = 0;
    // A packet begins with a type byte and a little-endian 16-bit length that counts these three
    // bytes too. 17 05 00 02 01 is thus type 0x17 with a total of 5 bytes, and the next packet in
    // the datagram begins at offset 5.
    while (at + 3 <= s.bytes.size()) {
      const size_t len = s.bytes[at + 1] | (s.bytes[at + 2] << 8);
      // A length of 0 would keep the loop at the same offset forever, and one past the end would
      // read outside the buffer. The rest of the datagram is then left out, so a test that expects
      // a packet there fails on the comparison.
      if (len < 3 || at + len > s.bytes.size()) break;
      out.emplace_back(s.bytes.begin() + static_cast<long>(at), s.bytes.begin() + static_cast<long>(at + len));
      at += len;
    }
  }
  return out;
}

Bytes f32_bytes(float f) {
  Bytes b;
  ks_test::mp_put_f32(b, f);
  return b;
}

// Runs either side of the protocol in one process. A test picks the role with be_server or
// be_client, fills further slots with put_slot and ships with flying, feeds packets in through
// from_client or from_server, and reads the outcome from the globals, to_slot and Shown. Nearly
// all of this is global state, so SetUp and TearDown must both put it back or one test would
// colour the next.
class DamageMessages : public ks_test::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    Log_threshold = KS_LOG_WARNING;
    for (netplayer& p : NetPlayers) p = netplayer{};
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
      Multi_game_kills[i] = Multi_game_deaths[i] = 0;
      Multi_tracked_kills[i] = Multi_tracked_deaths[i] = Multi_tracked_suicides[i] = 0;
      Multi_additional_damage[i] = 0;
      Multi_additional_damage_type[i] = 0;
      Respawn_gate[i] = respawn_gate{};
    }
    MultiResetMatchState();
    MultiResetDamageRequests();
    Tracked_game = false;
    GameModeFlags = NETWORK_GAME;
    Game_time = 100;
    Frametime = 0.05f;
    SentPackets().clear();
    Shown().clear();
    // Time moves only when the code under test sleeps: the second lambda adds the milliseconds as
    // nanoseconds instead of waiting. The counter is static and is not set back between tests, so
    // the clock never runs backwards within the process.
    static int64_t now_ns = 1000000000000LL;
    static const timer_test_clock clock{[] { return now_ns; },
                                        [](int ms) { now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    // Static, so that the address given to MultiInstallTestTransport stays valid after SetUp
    // returns, until TearDown installs null.
    static const multi_transport_calls transport{
        [](const network_address* to, int channel, const uint8_t* data, int len, bool urgent) {
          SentPackets().push_back({to->port, channel, Bytes(data, data + len), urgent});
        },
        [](const char* text) { Shown().push_back(text); }};
    MultiInstallTestTransport(&transport);
    MultiInstallLevelHandlers();
    // Four starts in room 0.
    Highest_start_slot = 3;
    // Marks each player's start as unused first, so that slots 0 to 3 are the only ones with a
    // room.
    for (player& p : Players) p.start_room = -1;
    for (int i = 0; i < 4; i++) {
      Players[i].start_room = 0;
      // The starts lie at x = 2, 5, 8 and 11. They are 3 units apart, so a distance below 0.01 in
      // a test identifies exactly one of them.
      Players[i].start_pos = {2.0f + 3 * static_cast<float>(i), 5, 5};
      vm_SetIdentity(&Players[i].start_orient);
    }
  }
  void TearDown() override {
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    MultiResetMatchState();
    for (netplayer& p : NetPlayers) p = netplayer{};
    Tracked_game = false;
    Highest_start_slot = 0;
    PlayersTest::TearDown();
    Game_time = 0;
  }

  // The port 6000 + s is the one to_slot looks for, so a slot filled in another way cannot be
  // found by it.
  void put_slot(int s, int state) {
    NetPlayers[s] = ks_test::net_slot(NPF_CONNECTED, state, 100 + static_cast<uint64_t>(s));
    NetPlayers[s].addr = ks_test::net_address(0x0100007F, static_cast<uint16_t>(6000 + s));
  }
  // Makes slot 0 both the server and the local player. Other slots are left as they are, so a test
  // can change sides midway and keep its players.
  void be_server() {
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  }
  // The server's address has port 6000, but the tests look for what a client sends with
  // to_slot(1), under the port of the client's own slot. So put_slot must run here for the sending
  // tests to find anything.
  void be_client(int slot = 1) {
    Netgame.local_role = LR_CLIENT;
    Player_num = slot;
    put_slot(slot, JOIN_PLAYING);
    Netgame.server_address = ks_test::net_address(0x0100007F, 6000);
  }
  // Delivers a packet as if slot 0 had sent it. The address is copied first, so a handler that
  // changes Netgame while it runs does not change the sender under its own feet.
  static void from_server(const Bytes& p) {
    const network_address server = Netgame.server_address;
    MultiProcessData(p.data(), static_cast<int>(p.size()), 0, &server, true);
  }
  // The slot given here is who really sent the packet; the slot byte inside it is only a claim.
  // Tests let the two differ to check that the server compares them.
  static void from_client(int slot, const Bytes& p, bool reliable = true) {
    const network_address from = NetPlayers[slot].addr;
    MultiProcessData(p.data(), static_cast<int>(p.size()), slot, &from, reliable);
  }
  // Slot s's flying ship at its start, full shields.
  object& flying(int s, float shields = 100) {
    object& obj = Objects[ship(s, 0, Players[s].start_pos)];
    Players[s].objnum = OBJNUM(&obj);
    Players[s].ship_index = 0;
    Players[s].armor_scalar = Players[s].damage_scalar = 1;
    obj.shields = shields;
    obj.flags |= OF_DESTROYABLE;
    return obj;
  }
};

// ---- Deaths and renewals ----

TEST_F(DamageMessages, ADeathGoesToJoinedClientsAndKeepsTheKillStatistics) {
  struct Case {
    const char* what;
    int killer;  // 1: slot 1's ship; 2: the victim's own; 57: a robot; 0: none (the killer field at 0)
    bool tracked;
    // The plain counters move in every case, the tracked ones only in a tracked game. A ship that
    // dies by its own weapon there adds 1 to deaths2 and suicides2 but leaves tracked_deaths2 at
    // 0, and a robot's kill adds a tracked death without a kill for anyone.
    int frags1, deaths2, tracked_kills1, tracked_deaths2, suicides2;
  };
  const Case cases[] = {
      {"killed by slot 1", 1, false, 1, 1, 0, 0, 0},   {"killed by slot 1, tracked", 1, true, 1, 1, 1, 1, 0},
      {"killed by a robot", 57, true, 0, 1, 0, 1, 0},  {"no killer", 0, false, 0, 1, 0, 0, 0},
      {"own weapon, tracked", 2, true, 0, 1, 0, 0, 1},
  };
  const int robot_kind = kind(OBJ_ROBOT, "Drone");
  const int pill = kind(OBJ_POWERUP, "Pill");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeAllObjects();
    InitObjects();
    // Level objects come before the ships.
    thing(OBJ_POWERUP, pill);
    for (int i = 0; i < MAX_NET_PLAYERS; i++) {
      Multi_game_kills[i] = Multi_game_deaths[i] = 0;
      Multi_tracked_kills[i] = Multi_tracked_deaths[i] = Multi_tracked_suicides[i] = 0;
      // The case before left slot 2 dying, which would make the check of PLAYER_FLAGS_DYING below
      // pass by itself.
      Players[i].flags = 0;
    }
    SentPackets().clear();
    be_server();
    put_slot(1, JOIN_PLAYING);
    // The four clients stand on both sides of the line: playing and JOIN_WAIT_PLAYERS receive the
    // death, JOIN_PLAYERS and leaving do not.
    put_slot(2, JOIN_WAIT_PLAYERS);
    put_slot(3, JOIN_PLAYERS);
    put_slot(4, JOIN_LEAVING);
    Tracked_game = c.tracked;
    const object& one = flying(1);
    const object& two = flying(2);
    if (c.killer == 1) Players[2].killer_objnum = static_cast<int16_t>(OBJNUM(&one));
    if (c.killer == 2) Players[2].killer_objnum = static_cast<int16_t>(OBJNUM(&two));
    if (c.killer == 57) {
      // A robot whose id is 57: a slot number no player has.
      object& bot = Objects[thing(OBJ_ROBOT, robot_kind)];
      bot.id = 57;
      Players[2].killer_objnum = static_cast<int16_t>(OBJNUM(&bot));
    }
    // Number 0 is also a real object here, the pill made first. A powerup in that place ensures
    // that no player's ship can be credited by mistake when the field was simply never set.
    if (c.killer == 0) Players[2].killer_objnum = 0;
    ASSERT_NE(Objects[0].type, OBJ_PLAYER) << "object 0 stands for no killer";
    MultiSendPlayerDead(2, 1);
    const Bytes want = {0x17, 0x05, 0x00, 0x02, 0x01};
    EXPECT_EQ(to_slot(1), std::vector<Bytes>{want});
    EXPECT_EQ(to_slot(2), std::vector<Bytes>{want});
    EXPECT_TRUE(to_slot(3).empty()) << "state 5";
    EXPECT_TRUE(to_slot(4).empty()) << "leaving";
    EXPECT_TRUE(SentPackets()[0].urgent);
    EXPECT_TRUE(Players[2].flags & PLAYER_FLAGS_DYING) << "the server starts the death too";
    EXPECT_EQ(Multi_game_kills[1], c.frags1);
    EXPECT_EQ(Multi_game_deaths[2], c.deaths2);
    EXPECT_EQ(Multi_game_kills[2], 0);
    EXPECT_EQ(Multi_tracked_kills[1], c.tracked_kills1);
    EXPECT_EQ(Multi_tracked_deaths[2], c.tracked_deaths2);
    EXPECT_EQ(Multi_tracked_suicides[2], c.suicides2);
  }
  EXPECT_EQ(Multi_game_kills[0], 0) << "object 0 is no killer";
}

TEST_F(DamageMessages, ClientStartsTheDeathFromTheMessageAndCannotSendOne) {
  be_client(1);
  object& two = flying(2);
  // A flash still running from the last hit has to end with the death, so it starts above 0 here.
  Players[2].damage_flash = 0.5f;
  from_server(ks_test::mp_player_dead(2, 1));
  EXPECT_TRUE(Players[2].flags & PLAYER_FLAGS_DYING);
  EXPECT_EQ(Players[2].damage_flash, 0.0f);
  EXPECT_EQ(two.type, OBJ_PLAYER);
  // A client never decides a death: the wrong-side guard leaves.
  MultiSendPlayerDead(2, 1);
  // Checked by type and not by an empty list, so that other packets sent while the client leaves
  // would not fail the test.
  for (const Bytes& p : to_slot(1)) EXPECT_NE(p[0], MP_PLAYER_DEAD);
  ASSERT_FALSE(Shown().empty());
  EXPECT_EQ(Shown().back(), "Client in SendPlayerDead!");
}

TEST_F(DamageMessages, ADyingSlotsRequestIsAnsweredOnceAndOpensTheGate) {
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  put_slot(3, JOIN_PLAYERS);
  flying(1);
  object& two = flying(2);
  Players[2].flags |= PLAYER_FLAGS_DYING;
  // Another slot cannot ask for slot 2.
  from_client(1, ks_test::mp_end_player_death(2));
  EXPECT_TRUE(SentPackets().empty());
  from_client(2, Bytes{0x1C, 0x04, 0x00, 0x02});
  const std::vector<Bytes> got = to_slot(2);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), 7u);
  EXPECT_EQ(Bytes(got[0].begin(), got[0].begin() + 4), (Bytes{0x1D, 0x07, 0x00, 0x02}));
  // The server may choose any of the four starts, so the test reads the choice from the packet and
  // compares everything after it with that. The cast restores the sign: bytes FF FF give -1, which
  // the next check catches before the number is used as an index.
  const int start = static_cast<int16_t>(got[0][4] | got[0][5] << 8);
  ASSERT_GE(start, 0);
  ASSERT_LE(start, 3);
  EXPECT_EQ(got[0][6], 0) << "no guidebots for respawned players";
  EXPECT_EQ(to_slot(1), got);
  EXPECT_TRUE(to_slot(3).empty());
  EXPECT_FALSE(Players[2].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD));
  EXPECT_TRUE(Players[2].flags & PLAYER_FLAGS_INVULNERABLE);
  EXPECT_FLOAT_EQ(Players[2].invulnerable_time, 2.0f);
  // The gate opens at the chosen start's room and ends 10 s after the renewal, at 110 with the
  // game time of 100 set in SetUp.
  EXPECT_EQ(Respawn_gate[2].active, 1);
  EXPECT_FLOAT_EQ(Respawn_gate[2].end_time, Game_time + 10);
  EXPECT_EQ(Respawn_gate[2].room, Players[start].start_room);
  const vector d = two.pos - Players[start].start_pos;
  EXPECT_LT(vm_Length(&d), 0.01f) << "at the start the server chose";
  // A repeated request finds the player alive.
  SentPackets().clear();
  from_client(2, ks_test::mp_end_player_death(2));
  EXPECT_TRUE(SentPackets().empty());
}

TEST_F(DamageMessages, RenewalWithGuidebotsGivesOneOnlyToAPlayerWithout) {
  // The guidebot is the pinned robot kind 0.
  const int k = kind(OBJ_ROBOT, "GuideBot");
  // Moves the new entry to index 0 and frees its old place, so the robot is registered once. This
  // relies on kind() having returned an index other than 0.
  Object_info[0] = Object_info[k];
  Object_info[k] = object_info{};
  Object_info[k].type = OBJECT_INFO_TYPE_FREE;
  const int bot = 0;
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  Netgame.flags |= NGF_GUIDEBOTS;
  flying(1);
  flying(2);
  // A renewal is for the dead or dying only, so both flags are needed before the direct calls
  // below.
  Players[1].flags |= PLAYER_FLAGS_DEAD;
  Players[2].flags |= PLAYER_FLAGS_DEAD;
  // Slot 2's guidebot flies in the level.
  Buddy_handle[2] = Objects[thing(OBJ_ROBOT, bot)].handle;
  MultiSendRenewPlayer(1);
  MultiSendRenewPlayer(2);
  const std::vector<Bytes> got = to_slot(1);
  ASSERT_EQ(got.size(), 2u);
  // Byte 6 tells the clients whether the player gets a guidebot. Slot 1 has none and gets 1
  // together with the inventory item; slot 2's handle names a live robot, so it gets 0 and no
  // item. The two packets come in the order of the calls.
  EXPECT_EQ(got[0][6], 1);
  EXPECT_EQ(got[1][6], 0);
  EXPECT_TRUE(Players[1].inventory.FindPos(OBJ_ROBOT, 0));
  EXPECT_FALSE(Players[2].inventory.FindPos(OBJ_ROBOT, 0));
}

TEST_F(DamageMessages, ClientRenewalAtAStartTheLevelLacksUsesStartZero) {
  be_client(1);
  object& two = flying(2);
  Players[2].flags |= PLAYER_FLAGS_DEAD;
  // Start 31 lies past Highest_start_slot, which is 3. The client must still place the ship
  // somewhere, and the rest of the renewal, such as the invulnerability, applies as usual.
  from_server(ks_test::mp_renew_player(2, 31, 0));
  const vector d = two.pos - Players[0].start_pos;
  EXPECT_LT(vm_Length(&d), 0.01f);
  EXPECT_TRUE(Players[2].flags & PLAYER_FLAGS_INVULNERABLE);
  // A client's own wish goes to the server with its slot.
  Players[1].flags |= PLAYER_FLAGS_DEAD;
  SentPackets().clear();
  MultiSendEndPlayerDeath();
  EXPECT_EQ(to_slot(1), std::vector<Bytes>{ks_test::mp_end_player_death(1)});
}

// ---- Damage and shields ----

TEST_F(DamageMessages, ServerDamageGoesUrgentToPlayingClientsAndUnknownWeaponsAsNone) {
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_WAIT_WORLD);
  MultiSendDamagePlayer(1, 7, 1, 12.5f);
  MultiSendDamagePlayer(1, 210, 1, 2.0f);
  const std::vector<Bytes> got = to_slot(1);
  ASSERT_EQ(got.size(), 2u);
  // Type, length 10, slot, weapon, damage type, then four bytes of float: 3 + 3 + 4 = 10.
  Bytes want = {0x1A, 0x0A, 0x00, 0x01, 0x07, 0x01};
  const Bytes amount = f32_bytes(12.5f);
  want.insert(want.end(), amount.begin(), amount.end());
  EXPECT_EQ(got[0], want);
  EXPECT_EQ(got[1][4], 255) << "weapon 210 names nothing on the wire";
  EXPECT_TRUE(SentPackets()[0].urgent);
  EXPECT_TRUE(to_slot(2).empty()) << "not yet playing";
}

TEST_F(DamageMessages, ClientAppliesServerDamageAndGainsUpToTwoHundred) {
  be_client(1);
  object& two = flying(2, 100);
  from_server(ks_test::mp_damage_player(2, 255, DAMAGE_ENERGY, 10.0f));
  EXPECT_FLOAT_EQ(two.shields, 90.0f);
  from_server(ks_test::mp_damage_player(2, 255, 9, 10.0f));
  EXPECT_FLOAT_EQ(two.shields, 90.0f) << "an unknown damage type is dropped";
  // Close to the lowest float yet finite, so a check for NaN or infinity lets it through and only
  // a check of the sign stops it.
  from_server(ks_test::mp_damage_player(2, 255, DAMAGE_ENERGY, -3e38f));
  EXPECT_FLOAT_EQ(two.shields, 90.0f) << "negative damage would heal without a limit";
  from_server(ks_test::mp_slot_byte_float(MP_ADDITIONAL_DAMAGE, 2, DAMAGE_WALL, 5.0f));
  EXPECT_FLOAT_EQ(two.shields, 85.0f);
  // Additional damage may be negative, unlike the server's plain damage above, and then raises the
  // shields. Here 85 + 150 = 235 is cut to 200.
  from_server(ks_test::mp_slot_byte_float(MP_ADDITIONAL_DAMAGE, 2, 0, -150.0f));
  EXPECT_FLOAT_EQ(two.shields, 200.0f);
  // Client requests of its own travel to the server; a client's damage of its own is not applied.
  SentPackets().clear();
  MultiSendRequestDamage(1, DAMAGE_VOLATILE, 7.0f);
  // The amount in a shield request is a time in seconds, not a number of shields. The server turns
  // it into shields itself, as the converter tests below show.
  MultiSendRequestShields(1, 0.25f);
  std::vector<Bytes> got = to_slot(1);
  ASSERT_EQ(got.size(), 2u);
  Bytes want = {0x52, 0x09, 0x00, 0x01, 0x06};
  Bytes amount = f32_bytes(7.0f);
  want.insert(want.end(), amount.begin(), amount.end());
  EXPECT_EQ(got[0], want);
  want = {0x53, 0x09, 0x00, 0x01, 0x00};
  amount = f32_bytes(0.25f);
  want.insert(want.end(), amount.begin(), amount.end());
  EXPECT_EQ(got[1], want);
}

TEST_F(DamageMessages, ShieldRequestAtNinetyFiveGainsFiveOnceEverywhere) {
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  flying(1);
  object& two = flying(2, 95);
  // One second of conversion is worth 10 shields, but a ship at 95 has room for only 5. The
  // recorded change is the real gain with its sign turned, -5, because the packet carries damage.
  from_client(2, ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 2, 0, 1.0f));
  EXPECT_FLOAT_EQ(two.shields, 100.0f) << "the server's copy takes the gain at once";
  EXPECT_FLOAT_EQ(Multi_additional_damage[2], -5.0f);
  EXPECT_TRUE(SentPackets().empty()) << "the gain waits for the slot's tick";
  MultiFlushAdditionalDamage(2);
  // The second flush finds the total at 0 and sends nothing. Without that, both clients would add
  // the 5 shields again, and the comparisons below would see two packets.
  MultiFlushAdditionalDamage(2);
  Bytes want = {0x32, 0x09, 0x00, 0x02, 0x00};
  const Bytes amount = f32_bytes(-5.0f);
  want.insert(want.end(), amount.begin(), amount.end());
  EXPECT_EQ(to_slot(2), std::vector<Bytes>{want});
  EXPECT_EQ(to_slot(1), std::vector<Bytes>{want});
  // Shield changes can wait for the next regular send, unlike the damage of the earlier test.
  EXPECT_FALSE(SentPackets()[0].urgent);
  EXPECT_EQ(Multi_additional_damage[2], 0.0f);
}

TEST_F(DamageMessages, ClaimsTheServerRefuses) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    Bytes packet;
  };
  // Slot 2 sends each of these. NaN needs a case of its own because every ordered comparison with
  // it is false, so a check such as "amount <= 0" lets it pass. In the first case the last four
  // bytes are 0xC47A0000 in little-endian order, which is -1000.0.
  const Case cases[] = {
      {"-1000 damage would heal", Bytes{0x52, 0x09, 0x00, 0x02, 0x06, 0x00, 0x00, 0x7A, 0xC4}},
      {"damage NaN", ks_test::mp_slot_byte_float(MP_REQUEST_DAMAGE, 2, 1, nan)},
      {"damage infinite", ks_test::mp_slot_byte_float(MP_REQUEST_DAMAGE, 2, 1, inf)},
      {"damage 0", ks_test::mp_slot_byte_float(MP_REQUEST_DAMAGE, 2, 1, 0)},
      {"damage for another slot", ks_test::mp_slot_byte_float(MP_REQUEST_DAMAGE, 1, 1, 10)},
      {"peer damage -1000", ks_test::mp_request_peer_damage(2, 65535, 255, 1, -1000)},
      {"peer damage NaN", ks_test::mp_request_peer_damage(2, 65535, 255, 1, nan)},
      {"peer damage of an unknown type", ks_test::mp_request_peer_damage(2, 65535, 255, 40, 5)},
      {"shields of kind 1", ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 2, 1, 1)},
      {"shields for -1 s", ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 2, 0, -1)},
      {"shields for NaN s", ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 2, 0, nan)},
      {"shields for another slot", ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 1, 0, 1)},
      {"shield change sent to the server", ks_test::mp_slot_byte_float(MP_ADDITIONAL_DAMAGE, 2, 0, -50)},
      {"damage sent to the server", ks_test::mp_damage_player(2, 255, 1, -50)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeAllObjects();
    InitObjects();
    SentPackets().clear();
    be_server();
    put_slot(1, JOIN_PLAYING);
    put_slot(2, JOIN_PLAYING);
    // Half-full shields make both directions visible: at 100 a gain could hide behind the upper
    // limit.
    flying(1, 50);
    object& two = flying(2, 50);
    Multi_additional_damage[2] = 0;
    from_client(2, c.packet);
    EXPECT_FLOAT_EQ(two.shields, 50.0f);
    EXPECT_EQ(Multi_additional_damage[2], 0.0f);
    EXPECT_EQ(Multi_additional_damage[1], 0.0f);
    EXPECT_TRUE(SentPackets().empty());
  }
}

TEST_F(DamageMessages, ConverterTimeIsBoundedByTheTimeSinceTheLastRequest) {
  be_server();
  put_slot(2, JOIN_PLAYING);
  // At 20 there is ample room below 100, so in this test time is the only thing that limits the
  // gain.
  object& two = flying(2, 20);
  // First request: at most 1 s (10 shields), however long it claims.
  from_client(2, ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 2, 0, 30.0f));
  EXPECT_FLOAT_EQ(two.shields, 30.0f);
  // 0.5 s later a claim of 1 s counts as 0.5 s.
  Game_time += 0.5f;
  from_client(2, ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 2, 0, 1.0f));
  EXPECT_FLOAT_EQ(two.shields, 35.0f);
  EXPECT_FLOAT_EQ(Multi_additional_damage[2], -5.0f) << "overwritten, not added";
  // At once again: no time has passed, nothing is gained.
  from_client(2, ks_test::mp_slot_byte_float(MP_REQUEST_SHIELDS, 2, 0, 1.0f));
  EXPECT_FLOAT_EQ(two.shields, 35.0f);
}

TEST_F(DamageMessages, RequestedDamageLandsInTheAccumulatorAndIsNotSentForTheDying) {
  be_server();
  put_slot(2, JOIN_PLAYING);
  object& two = flying(2, 50);
  // The damage is applied to the server's ship at once, 50 - 7 = 43, and also kept with its type
  // until the slot's flush tells the clients.
  from_client(2, ks_test::mp_slot_byte_float(MP_REQUEST_DAMAGE, 2, DAMAGE_VOLATILE, 7.0f));
  EXPECT_FLOAT_EQ(two.shields, 43.0f);
  EXPECT_FLOAT_EQ(Multi_additional_damage[2], 7.0f);
  EXPECT_EQ(Multi_additional_damage_type[2], DAMAGE_VOLATILE);
  Players[2].flags |= PLAYER_FLAGS_DYING;
  // A flush while the ship is dying empties the total without sending it. If it were kept, a flush
  // after the renewal would charge the new ship for damage the old one took.
  MultiFlushAdditionalDamage(2);
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_EQ(Multi_additional_damage[2], 0.0f) << "discarded";
}

TEST_F(DamageMessages, AServersOwnObserverShipShieldsNobody) {
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  // A dedicated server's own ship is an observer that nothing can destroy.
  object& own = flying(0);
  own.flags &= ~OF_DESTROYABLE;
  // The local player's ship now lacks the flag while the damaged ship has it. A check that looked
  // at Player_object instead of the target would refuse the damage, and both clients would be
  // unhurt.
  Player_object = &own;
  object& one = flying(1, 50);
  object& two = flying(2, 50);
  Netgame.flags |= NGF_PLAYERS_OWN_SIDE;
  EXPECT_TRUE(ApplyDamageToPlayer(&two, &one, DAMAGE_ENERGY, 5.0f, 0, 3));
  EXPECT_FLOAT_EQ(two.shields, 45.0f);
  two.flags &= ~OF_DESTROYABLE;
  EXPECT_FALSE(ApplyDamageToPlayer(&two, &one, DAMAGE_ENERGY, 5.0f, 0, 3)) << "the damaged ship's own flag counts";
  // Player_object is global and would still point at this ship in later tests.
  Player_object = nullptr;
}

TEST_F(DamageMessages, AmmoLimitsOnlyLowerCountsAndViewpointsOutOfRangeAreNone) {
  be_server();
  put_slot(2, JOIN_PLAYING);
  flying(2);
  Players[2].ammo[10] = 5;
  Players[2].ammo[11] = 5;
  // Entry i of the counts belongs to ammo[10 + i]. The report lowers 5 to 3 in the first place,
  // and the 7 in the second may not raise 5.
  uint8_t counts[10] = {3, 7};
  from_client(2, ks_test::mp_weapon_ammo_limits(2, counts, 1600, -5, 40), false);
  EXPECT_EQ(Players[2].ammo[10], 3);
  EXPECT_EQ(Players[2].ammo[11], 5) << "counts are only lowered";
  EXPECT_EQ(Players[2].multi_words[0], -1);
  EXPECT_EQ(Players[2].multi_words[1], -1);
  EXPECT_EQ(Players[2].multi_words[2], 40);
  // Both edges of what is kept: -1 stands for none, while 1499 is still a valid number where 1600
  // was not.
  from_client(2, ks_test::mp_weapon_ammo_limits(2, counts, -1, 1499, 0), false);
  EXPECT_EQ(Players[2].multi_words[1], 1499);
  // Another slot's report changes nothing.
  counts[0] = 0;
  from_client(2, ks_test::mp_weapon_ammo_limits(1, counts, -1, -1, -1), false);
  EXPECT_EQ(Players[2].ammo[10], 3);
}

// ---- Countermeasures, observers and inventory ----

class ServerChecks : public DamageMessages {
 protected:
  void SetUp() override {
    DamageMessages::SetUp();
    flare_ = weapon("Flare");
    Weapons[flare_].life_time = 2;
    Weapons[flare_].size = 0.25f;
    pill_ = kind(OBJ_POWERUP, "Pill");
    // Has to follow the making of the flare and the pill, since the tests read the checksums of
    // both from these tables.
    MultiBuildMatchTables();
    be_server();
    put_slot(1, JOIN_PLAYING);
    put_slot(2, JOIN_PLAYING);
    flying(1);
    flying(2);
  }
  // Finds shots by the parent's handle, so those of another ship are not counted, and leaves out
  // shots already marked dead.
  static int shots_of(const object& parent) {
    int n = 0;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_WEAPON && Objects[i].parent == parent.handle && !(Objects[i].flags & OF_DEAD)) n++;
    return n;
  }
  // Looks the ship up anew on each call, so it stays right when a test has replaced the objects
  // and called flying again.
  object& ship_of(int s) { return Objects[Players[s].objnum]; }
  int flare_ = -1;
  int pill_ = -1;
};

TEST_F(ServerChecks, ACountermeasureFiresOnlyFromTheSendersShipAndOnlyWhenHeld) {
  const uint32_t sum = Weapon_match_table[flare_];
  // The request names the ship by the server's object number and the weapon by its checksum,
  // because weapon indices need not agree between machines.
  const Bytes request =
      ks_test::mp_number_sum(MP_REQUEST_COUNTERMEASURE, static_cast<uint16_t>(Players[2].objnum), sum);
  from_client(2, request);
  EXPECT_EQ(shots_of(ship_of(2)), 0) << "slot 2 holds no flare";
  ASSERT_TRUE(Players[2].counter_measures.AddCounterMeasure(flare_));
  from_client(1, request);
  EXPECT_EQ(shots_of(ship_of(2)), 0) << "slot 1 fires from slot 2's ship";
  from_client(2, ks_test::mp_number_sum(MP_REQUEST_COUNTERMEASURE, static_cast<uint16_t>(Players[2].objnum), 0x1234));
  EXPECT_EQ(shots_of(ship_of(2)), 0) << "unknown checksum";
  // Covers all three refusals above at once; a refused request must not reach the other clients
  // either.
  EXPECT_TRUE(SentPackets().empty());
  from_client(2, request);
  EXPECT_EQ(shots_of(ship_of(2)), 1);
  EXPECT_EQ(to_slot(1), std::vector<Bytes>{request});
  EXPECT_EQ(to_slot(2), std::vector<Bytes>{request}) << "the requester fires it too";
  // The client fires it when the relay comes back, from its own number of the ship.
  FreeAllObjects();
  InitObjects();
  be_client(1);
  object& ship = flying(2);
  const int server_number = 40;
  // The client's own number for the ship differs from the server's. A client that used 40
  // directly, without this map, would look at the wrong object.
  Server_object_map[server_number] = static_cast<uint16_t>(OBJNUM(&ship));
  from_server(ks_test::mp_number_sum(MP_REQUEST_COUNTERMEASURE, server_number, sum));
  EXPECT_EQ(shots_of(ship), 1);
  // A ship the client cannot map is data it cannot follow: it leaves.
  from_server(ks_test::mp_number_sum(MP_REQUEST_COUNTERMEASURE, 41, sum));
  EXPECT_FALSE(Shown().empty());
}

TEST_F(ServerChecks, ObservingNeedsFiftyShieldsOnTheServerAndOneRequestAtATime) {
  // The server goes by its own copy of the shields, so the client cannot gain anything by claiming
  // to have enough.
  ship_of(2).shields = 49;
  from_client(2, ks_test::mp_request_to_observe(2, 0, 1));
  EXPECT_TRUE(SentPackets().empty()) << "49 shields";
  EXPECT_EQ(ship_of(2).type, OBJ_PLAYER);
  ship_of(2).shields = 60;
  from_client(1, ks_test::mp_request_to_observe(2, 0, 1));
  EXPECT_TRUE(SentPackets().empty()) << "slot 1 cannot ask for slot 2";
  from_client(2, ks_test::mp_request_to_observe(2, 1, 1, 2000));
  EXPECT_TRUE(SentPackets().empty()) << "no object 2000";
  from_client(2, ks_test::mp_request_to_observe(2, 1, 1, 1400));
  EXPECT_TRUE(SentPackets().empty()) << "object 1400 is a free slot";
  from_client(2, ks_test::mp_request_to_observe(2, 7, 1));
  EXPECT_TRUE(SentPackets().empty()) << "no mode 7";
  from_client(2, ks_test::mp_request_to_observe(2, 0, 1));
  // Slot 2, mode 0, the byte that says it begins to observe, then a 16-bit start number that stays
  // 0 in this direction.
  const Bytes change = {0x41, 0x08, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(to_slot(1), std::vector<Bytes>{change});
  EXPECT_EQ(to_slot(2), std::vector<Bytes>{change});
  EXPECT_EQ(ship_of(2).type, OBJ_OBSERVER);
  SentPackets().clear();
  from_client(2, ks_test::mp_request_to_observe(2, 0, 1));
  EXPECT_TRUE(SentPackets().empty()) << "already observing";
  // On the way back byte 5 is 0 and bytes 6 and 7 carry the start the server chose. The return is
  // treated like a renewal: the gate in that room opens for 10 s.
  from_client(2, ks_test::mp_request_to_observe(2, 0, 0));
  const std::vector<Bytes> got = to_slot(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][5], 0);
  const int start = static_cast<int16_t>(got[0][6] | got[0][7] << 8);
  EXPECT_EQ(ship_of(2).type, OBJ_PLAYER);
  EXPECT_EQ(Respawn_gate[2].active, 1);
  EXPECT_EQ(Respawn_gate[2].room, Players[start].start_room);
  EXPECT_FLOAT_EQ(Respawn_gate[2].end_time, Game_time + 10);
}

TEST_F(ServerChecks, ARequestToObserveBelowFiftyIsRefusedAtTheSender) {
  be_client(1);
  ship_of(1).shields = 49;
  SentPackets().clear();
  MultiSendRequestToObserve(0, true, -1);
  EXPECT_TRUE(SentPackets().empty());
  // The limit itself is enough: 49 is refused without a packet, 50 passes.
  ship_of(1).shields = 50;
  MultiSendRequestToObserve(0, true, -1);
  EXPECT_EQ(to_slot(1), std::vector<Bytes>{ks_test::mp_request_to_observe(1, 0, 1)});
}

TEST_F(ServerChecks, ClientObserverChangeWithAnUnknownModeOrUnmappedTarget) {
  be_client(1);
  from_server(ks_test::mp_observer_change(2, 7, 1, 0));
  EXPECT_EQ(ship_of(2).type, OBJ_PLAYER) << "no mode 7";
  EXPECT_TRUE(Shown().empty());
  // An unknown mode is merely dropped, but a known mode with a target the client cannot map makes
  // it leave. Shown tells the two outcomes apart, and in neither does the ship change.
  from_server(ks_test::mp_observer_change(2, 1, 1, 0, 77));
  EXPECT_FALSE(Shown().empty());
  EXPECT_EQ(ship_of(2).type, OBJ_PLAYER);
}

TEST_F(ServerChecks, ItemUseIsCarriedOutOnlyForWhatTheServersCopyHolds) {
  const uint32_t sum = Generic_match_table[pill_];
  // With a real checksum the first number is the object's type, here OBJ_POWERUP, and not an
  // object number.
  const Bytes use = ks_test::mp_number_sum(MP_CLIENT_USE_INVENTORY_ITEM, OBJ_POWERUP, sum);
  from_client(2, use);
  EXPECT_TRUE(SentPackets().empty()) << "the server's copy lacks it";
  ASSERT_TRUE(Players[2].inventory.Add(OBJ_POWERUP, pill_));
  from_client(2, ks_test::mp_number_sum(MP_CLIENT_USE_INVENTORY_ITEM, OBJ_POWERUP, 0x99));
  EXPECT_TRUE(SentPackets().empty()) << "unknown checksum";
  from_client(2, use);
  const std::vector<std::string>& lines = ks_test::Recorded().lines;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("use slot", 0) == 0; }),
            1)
      << "used once through the scripts";
  const Bytes removal = ks_test::mp_remove_item(OBJ_POWERUP, sum, 2);
  // The object made for the use goes out first (type 2).
  const auto removals = [](int slot) {
    std::vector<Bytes> out;
    for (const Bytes& p : to_slot(slot))
      if (p[0] == MP_REMOVE_INVENTORY_ITEM) out.push_back(p);
    return out;
  };
  EXPECT_EQ(removals(1), std::vector<Bytes>{removal});
  EXPECT_EQ(removals(2), std::vector<Bytes>{removal}) << "the user's own client too";
  EXPECT_TRUE(SentPackets().back().urgent);
  EXPECT_FALSE(Players[2].inventory.FindPos(OBJ_POWERUP, pill_));
  // A client removes one when told, and only from the slot named.
  be_client(1);
  // Both players hold the same item, so the test can see that the packet's slot decides who loses
  // it, not the slot of the client that reads it.
  ASSERT_TRUE(Players[2].inventory.Add(OBJ_POWERUP, pill_));
  ASSERT_TRUE(Players[1].inventory.Add(OBJ_POWERUP, pill_));
  from_server(removal);
  EXPECT_FALSE(Players[2].inventory.FindPos(OBJ_POWERUP, pill_));
  EXPECT_TRUE(Players[1].inventory.FindPos(OBJ_POWERUP, pill_));
  // Sent to a server, a removal changes nothing there.
  be_server();
  from_client(1, ks_test::mp_remove_item(OBJ_POWERUP, sum, 1));
  EXPECT_TRUE(Players[1].inventory.FindPos(OBJ_POWERUP, pill_));
}

TEST_F(ServerChecks, AClientAsksForAHeldObjectByTheServersNumber) {
  be_client(1);
  const int held = thing(OBJ_POWERUP, pill_);
  // The client must send the server's number, 321, and not its own. The checksum of all ones marks
  // the first field as an object number instead of a type.
  Local_object_map[held] = 321;
  MultiSendClientInventoryUseItem(static_cast<int>(Objects[held].handle), -1);
  MultiSendClientInventoryUseItem(0, -1);
  // No object carries this value as its handle, so it stands for one whose object is gone.
  MultiSendClientInventoryUseItem(pill_ + 1000, -1);
  const Bytes want = ks_test::mp_number_sum(MP_CLIENT_USE_INVENTORY_ITEM, 321, 0xFFFFFFFFu);
  EXPECT_EQ(to_slot(1), std::vector<Bytes>{want}) << "handle 0 and a stale handle send nothing";
}

// ---- Hostile packets ----

TEST_F(ServerChecks, EveryCutOfEveryPacketIsDroppedOnBothSides) {
  const uint32_t sum = Weapon_match_table[flare_];
  // With the flare held, an uncut countermeasure request would be accepted, so a refusal here
  // comes from the cut.
  ASSERT_TRUE(Players[2].counter_measures.AddCounterMeasure(flare_));
  const std::vector<Bytes> packets =
      ks_test::mp_damage_sample_packets(2, static_cast<uint16_t>(Players[2].objnum), sum);
  // Fails when the sample list changes, so a packet added to the helper gets looked at here as
  // well.
  ASSERT_EQ(packets.size(), 14u);
  const auto cuts = [&](bool server) {
    for (const Bytes& p : packets) {
      // Runs from the bare header to one byte short of the whole packet; a packet of 5 bytes gives
      // cuts of 3 and 4.
      for (size_t cut = 3; cut < p.size(); cut++) {
        Bytes q(p.begin(), p.begin() + static_cast<long>(cut));
        // The length field is made to match the cut. Otherwise the split into packets would reject
        // it at once, and the handler's own check of its fields would never run. Setting the low
        // byte alone is enough for packets shorter than 256 bytes.
        q[1] = static_cast<uint8_t>(cut);
        // Sent by slot 2, the slot the samples name, so that the check of the sender does not hide
        // a missing check of the length. Ammo limits go in as unreliable, as in their own test.
        if (server)
          from_client(2, q, q[0] != MP_WEAPON_AMMO_LIMITS);
        else
          from_server(q);
      }
    }
  };
  cuts(true);
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_FLOAT_EQ(ship_of(2).shields, 100.0f);
  EXPECT_EQ(ship_of(2).type, OBJ_PLAYER);
  EXPECT_FALSE(Players[2].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD));
  be_client(1);
  // Gives the client a valid entry for the ship. Without it, a packet could make the client leave
  // because the number is unknown, and the test would no longer be about the cut.
  Server_object_map[Players[2].objnum] = static_cast<uint16_t>(Players[2].objnum);
  cuts(false);
  EXPECT_TRUE(Shown().empty()) << "no cut made the client leave";
  EXPECT_FLOAT_EQ(ship_of(2).shields, 100.0f);
  EXPECT_FALSE(Players[2].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD));
  EXPECT_TRUE(NetworkGame());
}

}  // namespace
