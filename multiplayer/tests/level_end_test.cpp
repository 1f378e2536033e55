// Leaving, the level end and the server's quit, the level start, the packet rate and the
// greeting, byte for byte on the recording transport and the test clock; hostile cuts of each of
// their packets.
#include <cstdio>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_chat.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/server.h"
#include "services/connection_module.h"
#include "services/game_module.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "ui/ui_system.h"
#include "view/hud_messages.h"
#include "world/terrain.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::ClearKitRooms;
using ks_test::MakeBoxRoom;
using ks_test::mp_packet;
using ks_test::net_slot;

// One packet as the recording transport saw it. The bytes are copied out of the caller's buffer,
// so they can still be compared after the call that sent them has returned.
struct Sent {
  network_address to;
  int channel;
  Bytes bytes;
  bool urgent;
};
// What the fakes have collected, plus the clock they share. SetUp replaces the whole record, so
// nothing carries over from one test to the next; inside a test, single vectors are cleared before
// the step whose effect is checked.
struct Record {
  std::vector<Sent> sent;
  std::vector<std::string> shown;
  std::vector<std::string> messages;
  std::vector<uint64_t> closed;
  std::vector<int> events;
  // Nanoseconds on the test clock. It moves when a fake sleeps or pumps and not with real time, so
  // waits of several seconds cost nothing and their length can be checked.
  int64_t now_ns = 0;
};
// The installed lambdas capture nothing, so they reach the record through this function instead of
// through the fixture.
Record& Rec() {
  static Record r;
  return r;
}

const network_address kServer = ks_test::net_address(0x0100007F, 2092);

// The bytes that went over the reliable connection of the slot whose address is that of slot.
std::vector<Bytes> reliable_to(int slot) {
  // Matching goes by the port 6000 + slot that put_player hands out. The packets keep the order in
  // which they were sent, which lets a test use front() or compare the whole list. What goes to
  // kServer's port matches no slot.
  std::vector<Bytes> out;
  for (const Sent& s : Rec().sent)
    if (s.channel == NW_CHANNEL_RELIABLE && s.to.port == 6000 + slot) out.push_back(s.bytes);
  return out;
}

double clock_seconds() { return static_cast<double>(Rec().now_ns) / 1e9; }

// Fixture with a fake for each way out of the multiplayer code: transport, timer, level messages,
// join connections and game module. After SetUp the program is in a network game without a role; a
// test picks one with be_server or be_client, adds further slots with put_player, then feeds
// packets in through reliable or datagram and reads the result from Rec() and the globals.
class LevelEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Rec() = Record{};
    // Starts at 1000 s, so a time of zero in a fresh record lies far in the past. A test that
    // needs a slot to look recently heard from has to set its last_packet_time itself.
    Rec().now_ns = 1000LL * 1000000000LL;
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    // The tables of fakes are static because their addresses are handed out here and used long
    // after SetUp has returned; TearDown installs null in their place.
    static const multi_transport_calls transport{
        [](const network_address* to, int channel, const uint8_t* data, int len, bool urgent) {
          Rec().sent.push_back({*to, channel, Bytes(data, data + len), urgent});
        },
        [](const char* text) { Rec().shown.push_back(text); }};
    MultiInstallTestTransport(&transport);
    static const timer_test_clock clock{[] { return Rec().now_ns; },
                                        [](int ms) { Rec().now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    static multi_level_calls level{};
    level.message = [](const char* name) { Rec().messages.push_back(name); };
    MultiLevelInstallTestCalls(&level);
    // Each call of the first entry moves the clock by 5 ms, so a loop that pumps until a deadline
    // ends: 1 s takes 200 turns. The third answers 1 for whichever socket it is asked about,
    // meaning a live connection; ADroppedPlayerIsAnnouncedOnce swaps in a table that answers 0 for
    // two of them.
    static const multi_join_calls join{
        [] { Rec().now_ns += 5000000; }, [](network_address*) { return -1; }, [](uint64_t) { return 1; },
        [](uint64_t socket) { Rec().closed.push_back(socket); }, [](const char*) { return true; }};
    MultiInstallTestJoinTransport(&join);
    static const game_module_calls module{[](int event, dllinfo*) { Rec().events.push_back(event); },
                                          [](const char*, int) { return 1; }};
    GameModuleInstallTestCalls(&module);
    // Comes after the fake module calls are installed, and TearDown frees the module before it
    // takes them away, so the module is never loaded or freed without them.
    ASSERT_EQ(LoadGameDLL("anarchy", 1), 1);
    MultiInstallJoinHandlers();

    ClearKitRooms();
    // Room 0 must exist before put_player or a test creates objects, since they are all created in
    // it, at positions inside this box.
    ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjectInfoTable();
    InitShips();
    ASSERT_EQ(AllocShip(), 0);
    InitObjects();
    for (player& p : Players) p = player{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    Current_mission.num_levels = 5;
    Next_level = -1;
    Tracked_game = false;
    UI_abort_flag = 0;
    Network_level_ended = false;
    // The state of a running network game. With flag 4 NetworkGame() holds. The tests watch these
    // three values for change: leaving the game clears the first and sets FunctionMode to 5, and a
    // level end takes SequencerState from 4 to 6 when the level was won and to 7 otherwise.
    GameModeFlags = 4;
    FunctionMode = 1;
    SequencerState = 4;
    ResetHUDMessages();
  }
  // Undoes SetUp so that tests in other files find neither fakes nor objects. Objects go before
  // the object infos, because an object refers to its kind by index into that table.
  void TearDown() override {
    FreeGameDLL();
    GameModuleInstallTestCalls(nullptr);
    MultiInstallTestJoinTransport(nullptr);
    MultiInstallTestTransport(nullptr);
    MultiLevelInstallTestCalls(nullptr);
    timer_InstallTestClock(nullptr);
    FreeAllObjects();
    FreeAllObjectInfo();
    InitShips();
    ClearKitRooms();
    for (netplayer& p : NetPlayers) p = netplayer{};
    for (player& p : Players) p = player{};
    Netgame = netgame_info{};
    Current_mission.num_levels = 0;
    GameModeFlags = 0;
    FunctionMode = 0;
    SequencerState = 0;
    UI_abort_flag = 0;
    Network_level_ended = false;
    Player_num = 0;
    Log_threshold = saved_threshold_;
  }

  // A player in slot s, its reliable connection 100 + s, its address port 6000 + s; a ship for it.
  static void put_player(int s, uint32_t flags, int join_state) {
    // Replaces the whole slot, so a field such as packets_per_second or greeting_id must be set
    // after this call, not before. The fixed numbering makes the checks readable: 103 in
    // Rec().closed is the connection of slot 3.
    NetPlayers[s] = net_slot(flags, join_state, 100 + s);
    NetPlayers[s].addr = ks_test::net_address(0x0A000000u + static_cast<uint32_t>(s), static_cast<uint16_t>(6000 + s));
    snprintf(Players[s].callsign, sizeof Players[s].callsign, "P%d", s);
    const vector pos{10.0f + s, 10, 10};
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &pos);
  }
  // Touches slot 0 alone. A test that changes roles midway and needs the old slots gone has to
  // clear NetPlayers first.
  static void be_server() {
    Netgame.local_role = LR_SERVER;
    Netgame.packets_per_second = 10;
    Player_num = 0;
    put_player(0, NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  }
  // A client in slot 2, playing, the server in slot 0.
  static void be_client() {
    Netgame.local_role = LR_CLIENT;
    Netgame.server_address = kServer;
    Netgame.packets_per_second = 10;
    Player_num = 2;
    put_player(0, NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    put_player(2, NPF_CONNECTED, JOIN_PLAYING);
    // Set after put_player, which has just overwritten the slot.
    NetPlayers[2].packets_per_second = 10;
  }
  // Feeds in one packet as if it had come over the reliable connection of slot, which the handlers
  // therefore take as its sender.
  static void reliable(const Bytes& packet, int slot) {
    MultiProcessData(packet.data(), static_cast<int>(packet.size()), slot, &NetPlayers[slot].addr, true);
  }
  // Feeds in a datagram with no slot known for it (-1), so the sender has to be judged by its
  // address.
  static void datagram(const Bytes& packet, const network_address& from) {
    MultiProcessBigData(packet.data(), static_cast<int>(packet.size()), &from, -1);
  }

  int saved_threshold_ = 0;
};

// ---- The level end ----

TEST_F(LevelEnd, ServerLevelEndMovesPlayersOnAndCancelsJoins) {
  // One slot for each case: 1 is playing, 2 is too early in its join to follow a level change, and
  // 3 is still joining but far enough along to be told about it.
  be_server();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  put_player(2, NPF_CONNECTED, JOIN_PLAYERS);
  put_player(3, NPF_CONNECTED, JOIN_WORLD);
  const double start = clock_seconds();
  MultiSendLevelEnded(1, 3);
  // A type byte, the total length with its low byte first, then the body. Here that is type 0x26,
  // length 5, outcome 1 and next level 3. The other packets written out in these tests have the
  // same three-byte header.
  const Bytes ended{0x26, 0x05, 0x00, 0x01, 0x03};
  EXPECT_EQ(reliable_to(1), std::vector<Bytes>{ended});
  EXPECT_EQ(reliable_to(3), std::vector<Bytes>{ended});
  // Slot 2 gets the cancel, 0x64, in place of the level end, and its connection, 102, is then
  // closed.
  EXPECT_EQ(reliable_to(2), (std::vector<Bytes>{{0x64, 0x03, 0x00}}));
  for (const Sent& s : Rec().sent) EXPECT_TRUE(s.urgent);
  EXPECT_EQ(Rec().closed, std::vector<uint64_t>{102});
  EXPECT_FALSE(NetPlayers[2].flags & NPF_CONNECTED);
  // Both receivers wait for the next level, the one that was still joining too.
  EXPECT_EQ(NetPlayers[1].join_state, JOIN_LEVEL_INFO);
  EXPECT_EQ(NetPlayers[3].join_state, JOIN_LEVEL_INFO);
  EXPECT_EQ(NetPlayers[0].join_state, JOIN_LEAVING);
  EXPECT_EQ(SequencerState, 6);
  // Cancelling a join lengthens the wait: about 2 s here, against 1 s in the second half, where
  // nobody is joining. The lower bound would catch a connection closed before the cancel had time
  // to go out.
  EXPECT_GE(clock_seconds() - start, 1.9);

  // A restart with nobody joining: one pump only; the outcome and the next level go as given.
  Rec().sent.clear();
  // The first call moved slots 1 and 3 and the server's own slot to new join states, so they are
  // put back by hand. Slot 2 is already disconnected and needs nothing.
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  NetPlayers[3] = netplayer{};
  NetPlayers[0].join_state = JOIN_PLAYING;
  const double second = clock_seconds();
  MultiSendLevelEnded(0, -1);
  // The next level travels as one byte, so -1, none chosen, appears as 0xFF.
  EXPECT_EQ(reliable_to(1), (std::vector<Bytes>{{0x26, 0x05, 0x00, 0x00, 0xFF}}));
  EXPECT_EQ(SequencerState, 7);
  EXPECT_NEAR(clock_seconds() - second, 1.0, 0.05);
}

TEST_F(LevelEnd, ScriptLevelEndOnTheServerWinsTheLevel) {
  be_server();
  MultiEndLevel();
  EXPECT_EQ(SequencerState, 6);
  EXPECT_EQ(UI_abort_flag, 1);
  EXPECT_TRUE(Rec().sent.empty()) << "the sequencer's EndLevel tells the clients";
}

TEST_F(LevelEnd, ClientFollowsTheLevelEnd) {
  // The fourth byte of the packet is the outcome, where 0 gives sequencer state 7 and anything
  // else 6. The fifth is the next level, which is taken when it lies in 1 to num_levels. SetUp
  // makes that 5, so 5 is kept while 0 and 9 both become -1.
  struct Case {
    Bytes packet;
    int next_level;
    int sequencer;
  };
  const Case cases[] = {
      {{0x26, 0x05, 0x00, 0x00, 0x09}, -1, 7},  // beyond the mission's five levels
      {{0x26, 0x05, 0x00, 0x01, 0x00}, -1, 6},  // none chosen
      {{0x26, 0x05, 0x00, 0xFF, 0x03}, 3, 6},   // a warp counts as won
      {{0x26, 0x05, 0x00, 0x01, 0x05}, 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.next_level);
    // Rebuilt on each turn, since the packet of the turn before left slot 2 in JOIN_LEAVING.
    be_client();
    UI_abort_flag = 0;
    Rec().events.clear();
    // A value none of the cases expects, so a handler that left Next_level untouched would fail
    // even where -1 is the right answer.
    Next_level = 77;
    reliable(c.packet, 0);
    EXPECT_EQ(Next_level, c.next_level);
    EXPECT_EQ(SequencerState, c.sequencer);
    EXPECT_EQ(NetPlayers[2].join_state, JOIN_LEAVING);
    EXPECT_EQ(UI_abort_flag, 1);
    EXPECT_TRUE(Network_level_ended);
    EXPECT_EQ(Rec().events, std::vector<int>{GME_LEVEL_ENDED});
  }
}

TEST_F(LevelEnd, WrongSideCallsLeaveAndServersIgnoreClientMessages) {
  // A client asked to end the level takes the wrong-side guard.
  be_client();
  // Sending a level end is the server's business. A client that tries it does not just have the
  // call refused: it shows one text and is taken out of the network game.
  MultiSendLevelEnded(1, 2);
  EXPECT_EQ(Rec().shown.size(), 1u);
  EXPECT_FALSE(NetworkGame());
  EXPECT_EQ(FunctionMode, 5);

  // A server changes nothing for the messages only clients act on.
  GameModeFlags = 4;
  // The guard has ended the game, so flag 4 is set again and the client's slots are wiped before
  // the same test goes on as a server.
  for (netplayer& p : NetPlayers) p = netplayer{};
  be_server();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  put_player(2, NPF_CONNECTED, JOIN_PLAYING);
  Rec().sent.clear();
  // In order: the server's quit, a disconnect naming slot 2, a level end, a cancelled join and a
  // request to leave. A client would act on them; sent to the server by slot 1, they must change
  // no slot and no sequencer state, and must not be passed on.
  for (const Bytes& packet : std::vector<Bytes>{{0x0E, 0x03, 0x00},
                                                {0x0A, 0x04, 0x00, 0x02},
                                                {0x26, 0x05, 0x00, 0x01, 0x02},
                                                {0x64, 0x03, 0x00},
                                                {0x7B, 0x03, 0x00}}) {
    reliable(packet, 1);
    EXPECT_TRUE(NetworkGame());
    EXPECT_EQ(NetPlayers[1].join_state, JOIN_PLAYING);
    EXPECT_EQ(NetPlayers[2].flags, static_cast<uint32_t>(NPF_CONNECTED));
    EXPECT_EQ(SequencerState, 4);
  }
  EXPECT_TRUE(Rec().sent.empty());
}

TEST_F(LevelEnd, OneRealPumpOfTheLevelEnd) {
  // Goes back to the real timer, so this test takes about two real seconds. The time is measured
  // with steady_clock because clock_seconds() reads the recorded clock, which no longer drives the
  // waiting.
  timer_InstallTestClock(nullptr);
  be_server();
  // A slot still early in its join, so that the longer wait of a cancelled join is the one
  // measured.
  put_player(1, NPF_CONNECTED, JOIN_MY_INFO);
  const auto start = std::chrono::steady_clock::now();
  MultiSendLevelEnded(1, 1);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(seconds, 1.9);
  EXPECT_EQ(reliable_to(1), (std::vector<Bytes>{{0x64, 0x03, 0x00}}));
  EXPECT_FALSE(NetPlayers[1].flags & NPF_CONNECTED);
}

// ---- Leaving ----

TEST_F(LevelEnd, ServerTakesAClientsLeave) {
  be_server();
  Tracked_game = true;
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  put_player(2, NPF_CONNECTED, JOIN_PLAYING);
  put_player(3, NPF_CONNECTED, JOIN_PLAYING);
  put_player(4, NPF_CONNECTED, JOIN_MY_INFO);
  NetPlayers[3].greeting_id = 99;
  const vector at{1, 1, 1};
  // Markers come two to a player, with ids slot * 2 and slot * 2 + 1: slot 3 owns 6 and 7, while 2
  // belongs to slot 1. The leave must set both bits of the mask checked below on the first two and
  // neither on the third.
  const int marker_a = ObjCreate(OBJ_MARKER, 6, 0, &at);
  const int marker_b = ObjCreate(OBJ_MARKER, 7, 0, &at);
  const int other_marker = ObjCreate(OBJ_MARKER, 2, 0, &at);
  ASSERT_GE(other_marker, 0);

  // Slot 1 cannot speak for slot 2.
  reliable({0x0F, 0x04, 0x00, 0x02}, 1);
  EXPECT_TRUE(NetPlayers[2].flags & NPF_CONNECTED);
  EXPECT_EQ(Objects[Players[2].objnum].type, OBJ_PLAYER);
  EXPECT_TRUE(Rec().sent.empty());

  // What the leave asks of owners not built yet: the guidebot's release; and every item the leaving
  // player carried is thrown out, even one kept through deaths.
  const int kept = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  ASSERT_GE(kept, 0);
  std::snprintf(Object_info[kept].name, sizeof Object_info[kept].name, "Kept");
  ASSERT_TRUE(Players[3].inventory.Add(OBJ_POWERUP, kept, -1, -1, INVAF_KEEP_DEATH));
  // Static so that the lambda, which captures nothing, can reach it; cleared because a repeated
  // run in the same process would find the earlier strings.
  static std::vector<std::string> owners;
  owners.clear();
  static multi_object_calls multi{};
  multi.player_message = [](const char* what, int a, int) { owners.push_back(what + (" " + std::to_string(a))); };
  MultiObjectsInstallTestCalls(&multi);
  // Drops what the setup recorded, so that the comparison further down sees just the event of this
  // leave.
  Rec().events.clear();
  reliable({0x0F, 0x04, 0x00, 0x03}, 3);
  MultiObjectsInstallTestCalls(nullptr);
  EXPECT_EQ(owners, (std::vector<std::string>{"clear guidebot 3"}));
  EXPECT_EQ(Players[3].inventory.Size(), 0);
  int thrown = 0;
  // Counts the thrown items and deletes them on the way, because the kind is freed right after and
  // an object left behind would refer to a free entry.
  for (int i = 0; i < MAX_OBJECTS; ++i)
    if (Objects[i].type == OBJ_POWERUP && Objects[i].id == kept) {
      thrown++;
      ObjDelete(i);
    }
  EXPECT_EQ(thrown, 1);
  FreeObjectInfo(kept);
  ASSERT_EQ(HUD_messages.count, 1);
  EXPECT_STREQ(HUD_messages.text[0], "P3 has left the game.");
  EXPECT_FALSE(NetPlayers[3].flags & NPF_CONNECTED);
  EXPECT_TRUE(NetPlayers[3].flags & NPF_TRACKER_LEFT);
  // With the id back at 0 a late greeting cannot bind the vacated slot; the greeting test shows
  // that a zero id matches nothing.
  EXPECT_EQ(NetPlayers[3].greeting_id, 0u);
  // The ship is turned into a ghost and not deleted, so the player's objnum still names an object.
  EXPECT_EQ(Objects[Players[3].objnum].type, OBJ_GHOSTPLAYER);
  EXPECT_EQ(Objects[marker_a].flags & 0x1000002u, 0x1000002u);
  EXPECT_EQ(Objects[marker_b].flags & 0x1000002u, 0x1000002u);
  EXPECT_EQ(Objects[other_marker].flags & 0x1000002u, 0u);
  EXPECT_EQ(Rec().events, std::vector<int>{GME_PLAYER_LEFT});
  // Relayed unchanged to the players at join state 7 or later; slot 4 is still joining. The thrown
  // powerup was announced first, to the players that take new objects.
  const Bytes leave{0x0F, 0x04, 0x00, 0x03};
  for (int slot : {1, 2}) {
    const std::vector<Bytes> got = reliable_to(slot);
    ASSERT_EQ(got.size(), 2u) << slot;
    EXPECT_EQ(got[0][0], MP_OBJECT) << slot;
    EXPECT_EQ(got[1], leave) << slot;
  }
  EXPECT_TRUE(reliable_to(4).empty());
  EXPECT_EQ(Rec().closed, std::vector<uint64_t>{103});
  EXPECT_EQ(NetPlayers[3].reliable_socket, 0u);
}

TEST_F(LevelEnd, ClientsTakeLeavesDisconnectsAndTheQuit) {
  be_client();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  put_player(3, NPF_CONNECTED, JOIN_PLAYING);
  // Coming from the server, slot 0, a leave may name another slot. The server itself takes one
  // just for the slot that sent it.
  reliable({0x0F, 0x04, 0x00, 0x01}, 0);
  reliable({0x0A, 0x04, 0x00, 0x03}, 0);
  ASSERT_EQ(HUD_messages.count, 2);
  EXPECT_STREQ(HUD_messages.text[0], "P1 has left the game.");
  EXPECT_STREQ(HUD_messages.text[1], "P3 has been disconnected.");
  EXPECT_EQ(Objects[Players[1].objnum].type, OBJ_GHOSTPLAYER);
  EXPECT_EQ(Objects[Players[3].objnum].type, OBJ_GHOSTPLAYER);
  EXPECT_FALSE(NetPlayers[1].flags & NPF_CONNECTED);
  EXPECT_FALSE(NetPlayers[3].flags & NPF_CONNECTED);
  EXPECT_TRUE(Rec().sent.empty()) << "a client relays nothing";
  // Slots of 32 or more are refused.
  reliable({0x0A, 0x04, 0x00, 0x20}, 0);
  reliable({0x0F, 0x04, 0x00, 0xFF}, 0);
  EXPECT_TRUE(NetPlayers[0].flags & NPF_CONNECTED);

  // The server's quit: text 148, the game left, and the text kept for the main menu's box, which
  // opens instead of the connection's dialog (no game is ready to go back to).
  Multi_game_ready = 1;
  MultiTakeLeaveNotice();  // what an earlier leave of this program kept
  reliable({0x0E, 0x03, 0x00}, 0);
  EXPECT_EQ(Rec().shown.front(), "The server has quit.");
  EXPECT_FALSE(NetworkGame());
  EXPECT_EQ(FunctionMode, 5);
  EXPECT_FALSE(NetPlayers[2].flags & NPF_CONNECTED);
  EXPECT_EQ(Multi_game_ready, 0);
  EXPECT_EQ(MultiTakeLeaveNotice(), "The server has quit.");
  EXPECT_EQ(MultiTakeLeaveNotice(), "") << "taken once";
}

// After the server ended the game this machine is outside any game: the old server's answers to
// Info and to the mission check (a game restarted at its address) are taken, not dropped as a
// player's in-game datagrams.
TEST_F(LevelEnd, AfterTheServersQuitItsAnswersReachTheBrowser) {
  be_client();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  reliable({0x0E, 0x03, 0x00}, 0);
  ASSERT_FALSE(NetworkGame());
  for (int i = 0; i < MAX_NET_PLAYERS; i++) EXPECT_FALSE(NetPlayers[i].flags & NPF_CONNECTED) << "slot " << i;

  // SetUp does not reset the list of games, so the test empties it before and after.
  Num_network_games = 0;
  // The body is 16 bytes, four strings and 16 more bytes. Each string is a length that counts its
  // closing zero, the characters and that zero: "Next" goes as 5, four letters, 0. The four take
  // 11 + 10 + 6 + 10 = 37 bytes.
  Bytes info = mp_packet(MP_GAME_INFO, Bytes(16, 0));
  for (const std::string text : {"Kit arena", "next.mnk", "Next", "Skirmish"}) {
    info.push_back(static_cast<uint8_t>(text.size() + 1));
    info.insert(info.end(), text.begin(), text.end());
    info.push_back(0);
  }
  info.insert(info.end(), {1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The packet has grown since mp_packet wrote its header, so the length is written again. The
  // total is below 256, so the low byte is enough.
  info[1] = static_cast<uint8_t>(info.size());
  datagram(info, kServer);
  ASSERT_EQ(Num_network_games, 1);
  EXPECT_STREQ(Network_games[0].mission, "next.mnk");

  // Stands for no answer yet, so the 1 below must come from the datagram. In its body the 9 is the
  // length of "next.mnk" with its closing zero.
  Mission_info_received = -1;
  datagram(mp_packet(MP_MISSION_INFO, {9, 'n', 'e', 'x', 't', '.', 'm', 'n', 'k', 0, 0}), kServer);
  EXPECT_EQ(Mission_info_received, 1);
  EXPECT_STREQ(Mission_download_info.mission, "next.mnk");
  Num_network_games = 0;
}

// A player dropped by the server's sweep gets one line: "has left the game" when it was in the
// game, "Connection lost" before.
TEST_F(LevelEnd, ADroppedPlayerIsAnnouncedOnce) {
  // Reports the connections of slots 1 and 3, sockets 101 and 103, as down and all others as up.
  static const multi_join_calls down{[] { Rec().now_ns += 5000000; }, [](network_address*) { return -1; },
                                     [](uint64_t socket) { return socket == 101 || socket == 103 ? 0 : 1; },
                                     [](uint64_t socket) { Rec().closed.push_back(socket); },
                                     [](const char*) { return true; }};
  MultiInstallTestJoinTransport(&down);
  be_server();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  put_player(3, NPF_CONNECTED, JOIN_MY_INFO);
  // Both slots look as if a packet had just arrived, so the sweep has to act on the dead
  // connection and not on a long silence.
  for (int s : {1, 3}) NetPlayers[s].last_packet_time = timer_GetSeconds();
  MultiDisconnectDeadPlayers();
  EXPECT_FALSE(NetPlayers[1].flags & NPF_CONNECTED);
  EXPECT_FALSE(NetPlayers[3].flags & NPF_CONNECTED);
  ASSERT_EQ(HUD_messages.count, 2);
  EXPECT_STREQ(HUD_messages.text[0], "P1 has left the game.");
  EXPECT_STREQ(HUD_messages.text[1], "Connection lost (P3)");
}

TEST_F(LevelEnd, JoinCancelledAndLeaveNowEndTheJoin) {
  be_client();
  // Puts the client in the middle of its join, the state in which a cancel from the server makes
  // sense.
  NetPlayers[2].join_state = JOIN_PLAYERS;
  const double start = clock_seconds();
  reliable({0x64, 0x03, 0x00}, 0);
  EXPECT_EQ(Rec().shown, (std::vector<std::string>{"The server has cancelled your join.",
                                                   "The level ended before you could enter it."}));
  EXPECT_GE(clock_seconds() - start, 3.0);
  EXPECT_FALSE(NetworkGame());
  EXPECT_EQ(FunctionMode, 5);
  // The client told the server it leaves, over its own connection.
  EXPECT_EQ(reliable_to(2), (std::vector<Bytes>{{0x0F, 0x04, 0x00, 0x02}}));
}

TEST_F(LevelEnd, LeavingTwiceLeavesOnce) {
  be_server();
  // Starts the hosting, so that finding Gspy_hosting off after the leave means something.
  gspy_StartGame();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  put_player(2, NPF_CONNECTED, JOIN_BUILDINGS);
  put_player(3, NPF_CONNECTED, JOIN_MY_INFO);
  Rec().events.clear();
  MultiLeaveGame();
  EXPECT_EQ(Rec().shown, std::vector<std::string>{"The server is closing the game."});
  // The quit reaches the players at join state 7 or later.
  EXPECT_EQ(reliable_to(1).front(), (Bytes{0x0E, 0x03, 0x00}));
  EXPECT_EQ(reliable_to(2).front(), (Bytes{0x0E, 0x03, 0x00}));
  for (const Bytes& b : reliable_to(3)) EXPECT_NE(b[0], 0x0E);
  EXPECT_EQ(Rec().events.front(), GME_LEAVING);
  EXPECT_EQ(UI_abort_flag, 1);
  EXPECT_FALSE(NetPlayers[0].flags & NPF_CONNECTED);
  EXPECT_FALSE(Gspy_hosting) << "the server query stops hosting with the game";
  // The counts after the first leave. The second call finds no game to leave, so it must neither
  // send nor show anything more.
  const size_t sent = Rec().sent.size();
  const size_t shown = Rec().shown.size();
  MultiLeaveGame();
  EXPECT_EQ(Rec().sent.size(), sent);
  EXPECT_EQ(Rec().shown.size(), shown);
}

// The server's quit and a leave request in one read: the client leaves once.
TEST_F(LevelEnd, QuitAndLeaveNowInOneReadLeaveOnce) {
  be_client();
  // Two whole packets back to back, told apart by their length fields. The quit already takes the
  // client out of the game, so the request to leave behind it, 0x7B, must not start a second
  // leave.
  const Bytes read{0x0E, 0x03, 0x00, 0x7B, 0x03, 0x00};
  const double start = clock_seconds();
  MultiProcessBigData(read.data(), static_cast<int>(read.size()), &NetPlayers[0].addr, 2);
  EXPECT_EQ(Rec().shown, std::vector<std::string>{"The server has quit."});
  EXPECT_EQ(reliable_to(2), (std::vector<Bytes>{{0x0F, 0x04, 0x00, 0x02}}));
  // Leaves room for the waits of one leave but not of two.
  EXPECT_LT(clock_seconds() - start, 3.5);
  EXPECT_FALSE(NetworkGame());
}

TEST_F(LevelEnd, LeavingWhileDyingEndsTheDeathFirst) {
  be_client();
  Players[2].flags |= PLAYER_FLAGS_DYING;
  MultiLeaveGame();
  // Both bits are tested, because ending the death must not leave the player marked as dead
  // either.
  EXPECT_FALSE(Players[2].flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD));
  EXPECT_FALSE(NetworkGame());
}

// ---- The level start ----

TEST_F(LevelEnd, ClientLevelStartKeepsWhatTheServerConfirms) {
  be_client();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  NetPlayers[0].join_state = JOIN_PLAYING;
  const int kept_kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  const int gone_kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  ASSERT_GE(gone_kind, 0);
  // Marks the clutter kind as one whose objects stay at a client's level start. They are listed in
  // Kept_level_objects, while the powerup, of the other kind, is deleted.
  Object_info[kept_kind].multi_setting = 2;
  const vector at{50, 50, 50};
  const int kept = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(kept_kind), 0, &at);
  const int gone = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(gone_kind), 0, &at);
  // A door of the level (made as clutter: the door table is not loaded here).
  const int door = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(kept_kind), 0, &at);
  ASSERT_GE(door, 0);
  Objects[door].type = OBJ_DOOR;
  Rec().events.clear();
  // What the last level left: a respawn gate, a stale mark, the time of the last taunt.
  Respawn_gate[3] = respawn_gate{5, 9.0f, 2, 1};
  MultiMarkObjectStale(1, kept);
  Last_taunt_time = 50;
  EXPECT_TRUE(MultiStartNewLevel(1));
  EXPECT_EQ(Last_taunt_time, 0.0f) << "the local player's last taunt at 0";
  EXPECT_EQ(Respawn_gate[3].active, 0);
  EXPECT_EQ(Respawn_gate[3].room, 0);
  EXPECT_EQ(MultiObjectStaleClients(kept), 0u);
  ASSERT_EQ(Num_kept_level_objects, 2);
  EXPECT_EQ(Kept_level_objects[0], kept);
  EXPECT_EQ(Kept_level_objects[1], door);
  EXPECT_EQ(Objects[gone].type, OBJ_NONE);
  // Even the client's own ship becomes a ghost: its join begins again at JOIN_MY_INFO. Of the
  // three slots, just the server's and its own stay connected.
  for (int s : {0, 1, 2}) EXPECT_EQ(Objects[Players[s].objnum].type, OBJ_GHOSTPLAYER) << s;
  EXPECT_EQ(NetPlayers[2].join_state, JOIN_MY_INFO);
  EXPECT_TRUE(NetPlayers[0].flags & NPF_CONNECTED);
  EXPECT_TRUE(NetPlayers[2].flags & NPF_CONNECTED);
  EXPECT_FALSE(NetPlayers[1].flags & NPF_CONNECTED);
  EXPECT_EQ(Next_level, -1);
  EXPECT_EQ(Rec().events, std::vector<int>{GME_LEVEL_STARTED});
}

TEST_F(LevelEnd, ServerLevelStartThinsRobotsAndPowerups) {
  for (const bool keep_robots : {false, true}) {
    SCOPED_TRACE(keep_robots);
    // SetUp runs once for both turns, so the second has to build its world anew. Powerups left
    // from the first would otherwise add to the respawn spots counted below.
    FreeAllObjects();
    FreeAllObjectInfo();
    InitObjects();
    for (player& p : Players) p = player{};
    be_server();
    // Flag 0x4 of the netgame is what keeps the robots in the level; without it they are deleted.
    Netgame.flags = keep_robots ? 0x4u : 0u;
    put_player(1, NPF_CONNECTED, JOIN_PLAYING);
    const int robot_kind = AllocObjectInfo(OBJ_ROBOT, false, false, false);
    const int allowed = AllocObjectInfo(OBJ_POWERUP, false, false, false);
    const int banned = AllocObjectInfo(OBJ_POWERUP, false, false, false);
    Object_info[banned].allowed = 0;
    const vector at{30, 30, 30};
    const int robot = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(robot_kind), 0, &at);
    const int good = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(allowed), 0, &at);
    const int bad = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(banned), 0, &at);
    // Stale state of the previous level.
    for (player& p : Players) p.start_room = -1;  // as the level load leaves slots without a start
    // Slot 1 alone has a start in this level. Its ship therefore gets an entry in both object
    // maps, and the server's own ship, without a start, gets none.
    Players[1].start_room = 0;
    Team_scores[2] = 7;
    Server_object_map[900] = 3;
    Buildings_destroyed[5] = 1;
    MultiStartNewLevel(1);
    // The new level: maps empty but for the starts' ships, which keep their numbers; the match
    // tables built; team scores 0.
    EXPECT_EQ(Server_object_map[900], MULTI_NO_OBJECT);
    EXPECT_EQ(Buildings_destroyed[5], 0);
    EXPECT_EQ(Server_object_map[Players[1].objnum], Players[1].objnum);
    EXPECT_EQ(Local_object_map[Players[1].objnum], Players[1].objnum);
    EXPECT_EQ(Server_object_map[Players[0].objnum], MULTI_NO_OBJECT) << "no start in this level";
    EXPECT_NE(Generic_match_table[allowed], 0u);
    EXPECT_EQ(Team_scores[2], 0);
    EXPECT_EQ(Objects[robot].type, keep_robots ? OBJ_ROBOT : OBJ_NONE);
    EXPECT_EQ(Objects[good].type, OBJ_POWERUP);
    EXPECT_EQ(Objects[bad].type, OBJ_NONE);
    // One spot for two powerups: the banned one is removed and must not be recorded as a place
    // where something comes back.
    ASSERT_EQ(Num_powerup_respawn_spots, 1);
    EXPECT_EQ(Powerup_respawn_spots[0].objnum, good);
    EXPECT_EQ(Powerup_respawn_spots[0].id, allowed);
    EXPECT_TRUE(Objects[good].flags & OF_DIE_WITH_MP_REMOVE);
    // The server's own ship stays; the others wait for their join.
    EXPECT_EQ(Objects[Players[0].objnum].type, OBJ_PLAYER);
    EXPECT_EQ(Objects[Players[1].objnum].type, OBJ_GHOSTPLAYER);
    EXPECT_EQ(NetPlayers[0].join_state, JOIN_NONE);
  }
}

TEST_F(LevelEnd, ServerRecordsAtMost300Powerups) {
  be_server();
  const int kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  const vector at{40, 40, 40};
  // Five more than the table of respawn spots can hold. The surplus is not recorded but stays in
  // the level, as the count over the object table shows.
  for (int i = 0; i < MAX_RESPAWNS + 5; i++) ASSERT_GE(ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(kind), 0, &at), 0);
  MultiMassageAllObjects(-1, true);
  EXPECT_EQ(Num_powerup_respawn_spots, MAX_RESPAWNS);
  int left = 0;
  for (int i = 0; i <= Highest_object_index; i++) left += Objects[i].type == OBJ_POWERUP;
  EXPECT_EQ(left, MAX_RESPAWNS + 5);
  EXPECT_EQ(MultiCountPlayers(), 1);
}

// ---- The packet rate ----

TEST_F(LevelEnd, PacketRateFollowsTheLoss) {
  be_client();
  // A global that SetUp does not reset. The number of reports needed for a change of rate is
  // counted from 0, so a leftover value would shift it.
  Pps_adjust_counter = 0;
  // Plays one round of the loss report. It sets how many bytes the client has counted, then
  // delivers the server's 0x3D packet with how many were sent, as four bytes with the lowest
  // first. The client compares the two and starts counting again from 0.
  auto report = [](uint32_t sent, uint32_t received) {
    NetPlayers[2].position_bytes_received = received;
    Bytes p{0x3D, 0x07, 0x00};
    for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>(sent >> (8 * i)));
    reliable(p, 0);
  };
  for (int i = 0; i < 3; i++) report(1000, 800);
  // The expected figure for 800 of 1000 bytes is 19, not 20, and the comparison is exact, so a
  // change in how the percentage is computed or rounded shows up here.
  EXPECT_EQ(NetPlayers[2].loss_percent, 19.0f);
  // It takes three lossy reports to ask for one packet per second less, 10 to 9, and the request
  // goes out once.
  EXPECT_EQ(reliable_to(2), (std::vector<Bytes>{{0x3E, 0x04, 0x00, 0x09}}));
  EXPECT_EQ(NetPlayers[2].packets_per_second, 9);
  EXPECT_EQ(NetPlayers[2].position_bytes_received, 0u);
  Rec().sent.clear();
  // Going up takes two reports without loss: the first moves the counter but sends nothing, the
  // second brings the rate back to 10, 0x0A.
  report(1000, 1000);
  EXPECT_TRUE(Rec().sent.empty());
  report(1000, 1200);  // more arrived than was counted: no loss
  EXPECT_EQ(reliable_to(2), (std::vector<Bytes>{{0x3E, 0x04, 0x00, 0x0A}}));
  // At the netgame's rate nothing more is asked for.
  Rec().sent.clear();
  for (int i = 0; i < 4; i++) report(1000, 1000);
  EXPECT_TRUE(Rec().sent.empty());
  EXPECT_EQ(NetPlayers[2].packets_per_second, 10);

  // A slow ping: 20 % loss twice asks for more.
  NetPlayers[2].packets_per_second = 5;
  NetPlayers[2].ping_time = 3.5f;
  Pps_adjust_counter = 0;
  report(1000, 800);
  EXPECT_EQ(Pps_adjust_counter, -1);
  report(1000, 800);
  EXPECT_EQ(NetPlayers[2].packets_per_second, 6);
  EXPECT_EQ(Pps_adjust_counter, 0);

  // At the floor the rate stays whatever the loss.
  NetPlayers[2].ping_time = 0;
  NetPlayers[2].packets_per_second = 2;
  Rec().sent.clear();
  // Nine tenths lost in four reports, one more than was enough to lower the rate above, yet 2 is
  // kept and no request is sent.
  for (int i = 0; i < 4; i++) report(1000, 100);
  EXPECT_EQ(NetPlayers[2].packets_per_second, 2);
  EXPECT_TRUE(Rec().sent.empty());
}

TEST_F(LevelEnd, ServerKeepsAskedRatesInRange) {
  be_server();
  put_player(1, NPF_CONNECTED, JOIN_PLAYING);
  // Pairs of the rate asked for and the rate kept, on both sides of each limit: below 2 gives 2,
  // above 40 gives 40, and what lies between is taken as it is.
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 2}, {1, 2}, {7, 7}, {40, 40}, {41, 40}, {255, 40}};
  for (const auto& [asked, kept] : cases) {
    reliable({0x3E, 0x04, 0x00, asked}, 1);
    EXPECT_EQ(NetPlayers[1].packets_per_second, kept) << int(asked);
  }
  // Four different bytes, so that their order in the packet shows: 0x01020304 goes out as 04 03 02
  // 01. Sending the count clears both counters, so each report covers the time since the last one.
  NetPlayers[1].position_bytes_sent = 0x01020304;
  NetPlayers[1].position_bytes_received = 9;
  MultiSendPacketCount(1);
  EXPECT_EQ(reliable_to(1), (std::vector<Bytes>{{0x3D, 0x07, 0x00, 0x04, 0x03, 0x02, 0x01}}));
  EXPECT_EQ(NetPlayers[1].position_bytes_sent, 0u);
  EXPECT_EQ(NetPlayers[1].position_bytes_received, 0u);
}

// ---- The greeting ----

TEST_F(LevelEnd, GreetingBindsTheSlotsOwnMachineOnce) {
  be_server();
  put_player(1, NPF_CONNECTED, JOIN_LEVEL_INFO);
  NetPlayers[1].greeting_id = 0xA1B2C3D4;
  const network_address reliable_peer = NetPlayers[1].addr;
  // The same id as in the slot, lowest byte first.
  const Bytes hello{0x3F, 0x07, 0x00, 0xD4, 0xC3, 0xB2, 0xA1};

  // From another machine: nothing.
  datagram(hello, ks_test::net_address(0x0B000001, 7000));
  EXPECT_EQ(memcmp(&NetPlayers[1].addr, &reliable_peer, sizeof reliable_peer), 0);
  // The zero id binds nothing, not even a free slot or the server's own.
  datagram({0x3F, 0x07, 0x00, 0, 0, 0, 0}, ks_test::net_address(0x0A000001, 7001));
  EXPECT_EQ(memcmp(&NetPlayers[1].addr, &reliable_peer, sizeof reliable_peer), 0);

  // The slot's own machine but another port than its reliable connection has. That difference is
  // what the greeting is for: the slot's address now becomes the one the datagram came from.
  const network_address own_socket = ks_test::net_address(0x0A000001, 7002);
  datagram(hello, own_socket);
  EXPECT_EQ(memcmp(&NetPlayers[1].addr, &own_socket, sizeof own_socket), 0);
  // Once per connection: a replay from anywhere changes nothing.
  datagram(hello, ks_test::net_address(0x0A000001, 7003));
  datagram(hello, ks_test::net_address(0x0C000001, 7004));
  EXPECT_EQ(memcmp(&NetPlayers[1].addr, &own_socket, sizeof own_socket), 0);

  // The client's side goes to the server's address as a datagram.
  be_client();
  Rec().sent.clear();
  MultiSendGreetings(0x01020304);
  ASSERT_EQ(Rec().sent.size(), 1u);
  // It has to leave through the game channel and not the reliable connection, because the server
  // learns the client's address from where the datagram came from.
  EXPECT_EQ(Rec().sent[0].channel, NW_CHANNEL_GAME);
  EXPECT_EQ(Rec().sent[0].to.port, kServer.port);
  EXPECT_EQ(Rec().sent[0].bytes, (Bytes{0x3F, 0x07, 0x00, 0x04, 0x03, 0x02, 0x01}));
}

// ---- Hostile packets ----

TEST_F(LevelEnd, HostilePacketsCutAtEveryLength) {
  const Bytes full[] = {
      {0x0A, 0x04, 0x00, 0x01},       {0x0E, 0x03, 0x00},
      {0x0F, 0x04, 0x00, 0x01},       {0x26, 0x05, 0x00, 0x01, 0x02},
      {0x3D, 0x07, 0x00, 1, 2, 3, 4}, {0x3E, 0x04, 0x00, 0x05},
      {0x3F, 0x07, 0x00, 1, 2, 3, 4}, {0x64, 0x03, 0x00},
  };
  // Holds back what the handlers print while they refuse the packets.
  ks_test::OutputCapture quiet;
  for (const Bytes& packet : full) {
    // Cuts begin behind the three-byte header, so 0x0E and 0x64, which have no body, give no turn,
    // while 0x26 is tried at lengths 3 and 4. Each cut runs once as server and once as client.
    for (size_t cut = 3; cut < packet.size(); cut++) {
      for (const bool server : {true, false}) {
        SCOPED_TRACE(std::to_string(packet[0]) + " cut " + std::to_string(cut) + (server ? " server" : " client"));
        // Slots, objects and game state are rebuilt on each turn, so a failure belongs to the
        // packet and cut named in the trace and not to one before it.
        for (netplayer& p : NetPlayers) p = netplayer{};
        FreeAllObjects();
        InitObjects();
        GameModeFlags = 4;
        SequencerState = 4;
        if (server) {
          be_server();
        } else {
          be_client();
        }
        put_player(1, NPF_CONNECTED, JOIN_PLAYING);
        // The header says the whole length; the bytes behind it are missing.
        Bytes cut_packet(packet.begin(), packet.begin() + static_cast<long>(cut));
        // The length field is set to the cut size, so the header agrees with the bytes at hand. It
        // is then up to the handler of each type to notice that its body is too short.
        cut_packet[1] = static_cast<uint8_t>(cut);
        // A server hears the packet from slot 1, a client from the server in slot 0.
        reliable(cut_packet, server ? 1 : 0);
        if (packet.size() > 3) {
          // Slot 1 is the one that 0x0A and 0x0F name when whole, so a handler that acted on the
          // missing byte could disconnect it. The other two checks do the same for a level end and
          // for a leave.
          EXPECT_TRUE(NetPlayers[1].flags & NPF_CONNECTED);
          EXPECT_EQ(SequencerState, 4);
          EXPECT_TRUE(NetworkGame());
        }
      }
    }
  }
}

}  // namespace
