// The server frame and the position messages on the recording transport and the test clock: robot
// batches, a player behind a door in a three-room world, hiding and unhiding, the record layouts
// against an independent Python reader, smoothing, the correction replay, the refusals of what
// clients claim, module data and events, and hostile cuts of every position packet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multi_position.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/phys_state.h"
#include "physics/physics_sim.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/game_module.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/net_slot.h"
#include "tests/support/process.h"
#include "tests/support/world_kit.h"
#include "world/boa.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::net_slot;

const network_address kServer = ks_test::net_address(0x0100007F, 2092);
// The slot is carried in the port, so slot 2 is port 6002. packets_to and datagrams_to rely on
// this to tell from a recorded address alone which client a send went to.
network_address client_address(int slot) {
  return ks_test::net_address(0x0200007F, static_cast<uint16_t>(6000 + slot));
}

// One call of the recorded transport. The bytes are a copy, so the record stays readable after the
// sender reuses its buffer for the next batch.
struct Sent {
  network_address to;
  int channel;
  Bytes bytes;
  bool urgent;
};
// What the callbacks installed by SetUp captured, in call order. Tests clear sent before a step to
// look at that step's traffic alone; SetUp replaces the whole record.
struct Record {
  std::vector<Sent> sent;
  std::vector<std::string> shown;
  std::vector<int> events;
  std::vector<Bytes> event_data;
  std::vector<Bytes> object_control;
  // The time the test clock returns, in nanoseconds. It stands still unless advance or the clock's
  // millisecond callback moves it, so intervals come out the same on every run.
  int64_t now_ns = 0;
};
// A single static behind a function, because the callbacks are lambdas without captures stored as
// plain function pointers and have no other way to reach the test's state.
Record& Rec() {
  static Record r;
  return r;
}

void advance(double seconds) { Rec().now_ns += static_cast<int64_t>(seconds * 1e9); }

// Every packet of every datagram (or reliable send) that went to a slot, in order.
std::vector<Bytes> packets_to(int slot, int channel, int type = -1) {
  // Splits each send into its records. A record is a type byte, a two-byte length with the low
  // byte first, and the rest; the length counts those three header bytes too.
  std::vector<Bytes> out;
  for (const Sent& s : Rec().sent) {
    if (s.to.port != 6000 + slot || s.channel != channel) continue;
    for (size_t at = 0; at + 3 <= s.bytes.size();) {
      const size_t len = s.bytes[at + 1] | s.bytes[at + 2] << 8;
      // A length below 3 would keep the walk on the same spot for ever or inside the header, and
      // one past the end would copy foreign memory. Either ends the walk through this send.
      if (len < 3 || at + len > s.bytes.size()) break;
      // The default type of -1 takes every record; any other value filters on the type byte.
      if (type < 0 || s.bytes[at] == type) out.emplace_back(s.bytes.begin() + at, s.bytes.begin() + at + len);
      at += len;
    }
  }
  return out;
}

// Whole datagrams to a slot that open with a type.
std::vector<Bytes> datagrams_to(int slot, int type) {
  // Unlike packets_to this does not split, so a batch of 18 records counts once and its size is
  // the size of the datagram. Reliable sends are left out.
  std::vector<Bytes> out;
  for (const Sent& s : Rec().sent)
    if (s.to.port == 6000 + slot && s.channel == NW_CHANNEL_GAME && !s.bytes.empty() && s.bytes[0] == type)
      out.push_back(s.bytes);
  return out;
}

// Writes the low byte first, as the packets carry it: 0x7FFF becomes FF 7F. The buffer must
// already hold both bytes, since nothing here grows it.
void put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Copies the bit pattern and writes it low byte first, whatever the machine's own order. 5.0 is
// 0x40A00000 and becomes 00 00 A0 40. Not-a-number and infinity pass through unchanged, which the
// refusal test needs.
void putf(Bytes& b, size_t at, float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds a complete small game out of the engine's global tables for each test, starting as the
// server. A test may call be_client halfway: the objects stay, so packets built on the server side
// can be fed back to the same world as a client.
class ServerFrame : public ::testing::Test {
 protected:
  // The order matters. The clock is installed before be_server, which stamps the slots with the
  // current time; the module callbacks are in place before the module loads; object info exists
  // before the robot kind is allocated from it.
  void SetUp() override {
    Rec() = Record{};
    Rec().now_ns = 100LL * 1000000000LL;
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_FATAL;
    // The callback tables are static because their addresses are handed over and the test body
    // runs after SetUp has returned.
    static const multi_transport_calls transport{
        [](const network_address* to, int channel, const uint8_t* data, int len, bool urgent) {
          Rec().sent.push_back({*to, channel, Bytes(data, data + len), urgent});
        },
        [](const char* text) { Rec().shown.push_back(text); }};
    MultiInstallTestTransport(&transport);
    static const timer_test_clock clock{[] { return Rec().now_ns; },
                                        [](int ms) { Rec().now_ns += static_cast<int64_t>(ms) * 1000000; }};
    // The second callback moves the clock on at once instead of waiting, so 100 ms adds 100000000
    // ns and the test spends no real time.
    timer_InstallTestClock(&clock);
    // Each call of the first callback costs 5 ms of test time, so code that calls it while
    // watching the clock sees time pass.
    static const multi_join_calls join{[] { advance(0.005); }, [](network_address*) { return -1; },
                                       [](uint64_t) { return 1; }, [](uint64_t) {}, [](const char*) { return true; }};
    MultiInstallTestJoinTransport(&join);
    static multi_object_calls object_calls{};
    object_calls.object_control = [](int, const uint8_t* data, int len) {
      Rec().object_control.emplace_back(data, data + len);
    };
    MultiObjectsInstallTestCalls(&object_calls);
    // Records every event number, but copies data for the custom data event alone, and then only
    // if the pointer is set; other events may carry none.
    static const game_module_calls module{[](int event, dllinfo* info) {
      Rec().events.push_back(event);
      if (event == GME_CUSTOM_DATA && info->data)
        Rec().event_data.emplace_back(static_cast<uint8_t*>(info->data),
                                      static_cast<uint8_t*>(info->data) + 3);  // the tests send 3 bytes
    }};
    GameModuleInstallTestCalls(&module);
    ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
    MultiInstallJoinHandlers();

    angle_InitTables();
    // Three rooms in a row along x; room 1 is the door's.
    ks_test::ClearKitRooms();
    // Room r spans x from 100r to 100r + 100, and 0 to 100 in y and z. The tests therefore use x
    // 50, 150 and 250 as the middles of rooms 0, 1 and 2.
    for (int r = 0; r < 3; r++) ASSERT_TRUE(ks_test::MakeBoxRoom(r, {100.0f * r, 0, 0}, {100.0f * r + 100, 100, 100}));
    // Empties every terrain cell's object list before objects are created, so no object number
    // from an earlier test is left in one.
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjectInfoTable();
    InitShips();
    ASSERT_EQ(AllocShip(), 0);
    InitObjects();
    for (player& p : Players) p = player{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    MultiSetDefaultNetgame();
    GameModeFlags = 4;
    // Slightly longer than the 0.1 s between updates for a client at 10 packets a second, so each
    // call of frame() makes a position update due. A test that shortens it below 0.1 loses that.
    Frametime = 0.11f;
    Game_time = 50;
    for (int s = 0; s < 3; s++) {
      // The ships of slots 0, 1 and 2 stand at x 10, 20 and 30 in room 0. The refusal test depends
      // on slot 2 being at 30.
      const vector pos{10.0f + 10 * s, 50, 50};
      Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &pos);
      Players[s].weapon_flags = 0xFFFFF;
      // In entry 2, the third viewpoint, -1 means there is none; it is also the value a refused
      // viewpoint is set back to.
      for (int32_t& v : Players[s].multi_words) v = -1;
      Objects[Players[s].objnum].render_type = RT_POLYOBJ;
    }
    for (int s = 3; s < MAX_NET_PLAYERS; s++) Players[s].objnum = -1;
    robot_kind_ = AllocObjectInfo(OBJ_ROBOT, false, false, false);
    be_server();
    SeeAll();
  }
  // Undoes SetUp for the tests that follow, since all of this state is global. Objects are freed
  // while their object infos and rooms still exist, and those go afterwards.
  void TearDown() override {
    GameModuleInstallTestCalls(nullptr);
    FreeGameDLL();
    MultiObjectsInstallTestCalls(nullptr);
    MultiInstallTestJoinTransport(nullptr);
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    BOA_vis_valid = false;
    Multi_force_visible = false;
    FreeAllObjects();
    FreeAllObjectInfo();
    InitShips();
    ks_test::ClearKitRooms();
    for (netplayer& p : NetPlayers) p = netplayer{};
    for (player& p : Players) p = player{};
    // be_client fills part of this map, so it has to be emptied here, or a later test would start
    // with object numbers it never set.
    for (uint16_t& m : Server_object_map) m = MULTI_NO_OBJECT;
    Netgame = netgame_info{};
    GameModeFlags = 0;
    Player_num = 0;
    Game_time = 0;
    Log_threshold = saved_threshold_;
  }

  // The server in slot 0, clients playing in slots 1 and 2 at 10 packets a second.
  void be_server() {
    Netgame.local_role = LR_SERVER;
    Netgame.flags = 0;
    Player_num = 0;
    // Clears all slots first, so calling this again leaves nothing of an earlier role. The address
    // is set after net_slot because that assignment replaces the whole slot.
    for (netplayer& p : NetPlayers) p = netplayer{};
    NetPlayers[0] = net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    NetPlayers[0].addr = kServer;
    for (int s = 1; s <= 2; s++) {
      NetPlayers[s] = net_slot(NPF_CONNECTED, JOIN_PLAYING, 100 + s);
      NetPlayers[s].addr = client_address(s);
      NetPlayers[s].packets_per_second = 10;
      // Stamped with the current time so that the first frame does not take the clients for silent
      // ones.
      NetPlayers[s].last_ping_time = timer_GetSeconds();
      NetPlayers[s].last_packet_time = timer_GetSeconds();
    }
    MultiResetServerFrameTables();
    // Starts the report interval now, so the first visible-player mask is due only after the
    // interval has passed and not in the first frame.
    for (int s = 0; s < MAX_NET_PLAYERS; s++) Visible_report_time[s] = timer_GetSeconds();
  }
  // The client in slot 1, the server in slot 0, a peer in slot 2, every server number its own.
  void be_client() {
    // Changes the role and the slots but leaves objects, rooms and clocks alone. Packets from slot
    // 0 are known by the server address set here, which is the one the helper from() uses for that
    // slot.
    Netgame.local_role = LR_CLIENT;
    Netgame.server_address = kServer;
    Netgame.last_server_time = timer_GetSeconds();
    Player_num = 1;
    for (netplayer& p : NetPlayers) p = netplayer{};
    NetPlayers[0] = net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    NetPlayers[1] = net_slot(NPF_CONNECTED, JOIN_PLAYING, 7);
    NetPlayers[2] = net_slot(NPF_CONNECTED, JOIN_PLAYING);
    NetPlayers[1].packets_per_second = 10;
    // Maps server number i to local object i, so a robot's number means the same on both sides.
    // Only the first numbers, up to the count of player slots, are mapped; a client test using a
    // higher object number must extend the map itself.
    for (int i = 0; i < MAX_NET_PLAYERS && i < MULTI_MAX_OBJECTS; i++) Server_object_map[i] = static_cast<uint16_t>(i);
  }

  // Visibility: every room sees itself; pairs listed see each other.
  static void See(std::initializer_list<std::pair<int, int>> pairs) {
    // Each call replaces the former visibility instead of adding to it. The bit is cleared for a
    // room with itself as well, so a room's view of itself does not come from this table. Other
    // flags in the entries are kept.
    BOA_vis_valid = true;
    for (int a = 0; a < 3; a++)
      for (int b = 0; b < 3; b++) BOA_next_room_table[a][b] &= static_cast<boa_entry>(~BOAF_VIS);
    for (const auto& [a, b] : pairs) {
      // Set both ways, as sight is mutual. It does not carry over: with {0, 1} and {1, 2} listed,
      // rooms 0 and 2 still do not see each other, which is what the door tests build on.
      BOA_next_room_table[a][b] |= BOAF_VIS;
      BOA_next_room_table[b][a] |= BOAF_VIS;
    }
  }
  // Marks the table as not valid instead of filling it in. Bits of an earlier See stay behind, and
  // the next See clears them.
  static void SeeAll() { BOA_vis_valid = false; }

  // Creates a robot marked as moving, which is what makes the frame send its position. The caller
  // has to choose an x inside the room, since the two are not checked against each other.
  int robot(int room, float x) {
    const vector pos{x, 50, 50};
    const int objnum = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(robot_kind_), room, &pos);
    object& obj = Objects[objnum];
    obj.flags |= OF_DIE_WITH_MP_REMOVE | OF_MOVING;
    obj.movement_type = MT_PHYSICS;
    return objnum;
  }

  // Goes through ObjSetPos, so the ship changes room together with its position. Tests that only
  // need the fields for a packet builder write pos and room directly instead.
  void place(int slot, int room, float x) {
    object& ship = Objects[Players[slot].objnum];
    const vector pos{x, 50, 50};
    ObjSetPos(&ship, &pos, room, nullptr);
  }

  // A frame of the server after the game clock and the program clock moved by the frame time.
  void frame() {
    // Both clocks move together: the program clock decides when updates and reports are due, and
    // the game clock gives the stamps inside the position records. Moving just one would let the
    // two drift apart during a test.
    advance(Frametime);
    Game_time += Frametime;
    // The clients keep talking, so the sweep keeps them.
    for (netplayer& p : NetPlayers) p.last_packet_time = timer_GetSeconds();
    MultiDoServerFrame();
  }

  // Delivers a packet as if it came from that slot. The last argument of the handler is -1 for an
  // unreliable packet; for a reliable one it is the sender's slot on a server and the own slot on
  // a client.
  void from(int slot, const Bytes& packet, bool reliable = false) {
    const network_address addr = slot == 0 ? kServer : client_address(slot);
    MultiProcessBigData(packet.data(), static_cast<int>(packet.size()), &addr,
                        reliable ? (Netgame.local_role == LR_SERVER ? slot : Player_num) : -1);
  }

  int robot_kind_ = 0;
  int saved_threshold_ = 0;
};

TEST_F(ServerFrame, TheFirstFrameOfALevelPlaysAndSeesEveryone) {
  // Puts the server's slot back to the state before a level, so that the frame has to make it
  // playing and fill the visibility mask of slot 1 again.
  NetPlayers[0].join_state = JOIN_NONE;
  Visible_players[1] = 0;
  frame();
  EXPECT_EQ(NetPlayers[0].join_state, JOIN_PLAYING);
  EXPECT_EQ(Visible_players[1], 0xFFFFFFFFu);
  EXPECT_GT(Multi_join_time[0], 0);
  EXPECT_EQ(NetPlayers[0].flags & NPF_TRACKER_ID, 0u) << "not a tracked game";
  // In a tracked game the server records its own tracker id and callsign for the tracker.
  NetPlayers[0].join_state = JOIN_NONE;
  Tracked_game = true;
  snprintf(Local_tracker_id, sizeof Local_tracker_id, "%s", "T-7");
  snprintf(Players[0].callsign, sizeof Players[0].callsign, "%s", "Host");
  frame();
  Tracked_game = false;
  EXPECT_NE(NetPlayers[0].flags & NPF_TRACKER_ID, 0u);
  EXPECT_STREQ(Tracker_players[0].tracker_id, "T-7");
  EXPECT_STREQ(Tracker_players[0].callsign, "Host");
  // TearDown does not touch the tracker tables, so the test empties what it wrote.
  Local_tracker_id[0] = 0;
  Tracker_players[0] = multi_tracker_player{};
  // A module's request to leave is the next frame's whole work.
  Netgame.flags |= NGF_LEAVE_REQUESTED;
  frame();
  EXPECT_FALSE(NetworkGame());
  EXPECT_EQ(Netgame.flags & NGF_LEAVE_REQUESTED, 0u);
}

// ---- Batches ----// ---- Batches ----

TEST_F(ServerFrame, FiftyVisibleMovingRobotsGoOutAsBatchesOf504504And392) {
  // A robot record is 28 bytes. Eighteen make 504 and a nineteenth would make 532, which no longer
  // fits, so 50 robots split into 18, 18 and 14 records, and 14 times 28 is 392.
  std::vector<int> robots;
  for (int i = 0; i < 50; i++) robots.push_back(robot(0, 5.0f + i));
  frame();
  for (int c = 1; c <= 2; c++) {
    const std::vector<Bytes> batches = datagrams_to(c, MP_ROBOT_POS);
    ASSERT_EQ(batches.size(), 3u) << c;
    EXPECT_EQ(batches[0].size(), 504u);
    EXPECT_EQ(batches[1].size(), 504u);
    EXPECT_EQ(batches[2].size(), 392u);
    // The records of all three datagrams joined again. Comparing the list with the creation order
    // catches a robot lost or sent twice where one batch ends and the next begins.
    std::vector<int> named;
    for (const Bytes& p : packets_to(c, NW_CHANNEL_GAME, MP_ROBOT_POS)) {
      ASSERT_EQ(p.size(), static_cast<size_t>(MP_ROBOT_POS_LEN));
      named.push_back(p[3] | p[4] << 8);
    }
    EXPECT_EQ(named, robots) << "each robot once, in object order";
    EXPECT_EQ(Multi_batch_size[c], 0);
    // The server counts the position bytes it sent: its own and the other client's, 33 each.
    EXPECT_EQ(NetPlayers[c].position_bytes_sent, 66u) << c;
  }
  // Robots that did not move again are not sent again; the batch stays empty.
  for (int r : robots) Objects[r].flags &= ~OF_MOVING;
  Rec().sent.clear();
  frame();
  EXPECT_TRUE(datagrams_to(1, MP_ROBOT_POS).empty());
}

TEST_F(ServerFrame, ABatchForASlotThatLeftIsDroppedAndTheServerStays) {
  // Slot 5 was never connected, as be_server fills slots 0 to 2. The flush has to empty the batch
  // all the same, or the bytes would wait there for whoever takes the slot next.
  uint8_t record[8] = {54, 8, 0, 1, 0, 2, 0, 9};
  MultiAddToBatch(5, record, 8);
  ASSERT_EQ(Multi_batch_size[5], 8);
  MultiFlushUnreliableBuffer(5);
  EXPECT_EQ(Multi_batch_size[5], 0);
  EXPECT_TRUE(Rec().sent.empty());
  EXPECT_TRUE(NetworkGame());
  EXPECT_TRUE(Rec().shown.empty());
}

TEST_F(ServerFrame, ASoundGoesOutAtOnceToEveryPlayingClient) {
  // No frame is run, so anything recorded was sent by the call itself and did not wait in a batch.
  // The record holds the second argument, 3, before the first, 17, each in two bytes with the low
  // one first, and then 200 in one byte.
  MultiPlay3dSound(17, 3, 200);
  for (int c = 1; c <= 2; c++) {
    const std::vector<Bytes> d = datagrams_to(c, MP_PLAY_3D_SOUND);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (Bytes{54, 8, 0, 3, 0, 17, 0, 200}));
  }
}

TEST_F(ServerFrame, EachClientGetsItsPacketCountEveryFiveSeconds) {
  // Frames of 0.3 s for 10.5 s: reports at 5.1 s and 10.2 s, each carrying what was counted up to
  // that frame (the count comes before the frame's positions), which starts again from 0.
  Frametime = 0.3f;
  std::vector<uint32_t> counted_before;
  size_t reports = 0;
  for (int f = 0; f < 35; f++) {
    // Read before the frame, because the report resets the counter and the same frame then adds
    // its own 66 bytes.
    const uint32_t before = NetPlayers[1].position_bytes_sent;
    frame();
    const std::vector<Bytes> counts = packets_to(1, NW_CHANNEL_RELIABLE, MP_PACKET_COUNT);
    // The recorded sends are never cleared in this test, so the list grows by one with each
    // report; an unchanged size means that this frame sent none.
    if (counts.size() == reports) continue;
    ASSERT_EQ(counts.size(), reports + 1);
    reports++;
    const Bytes& c = counts.back();
    EXPECT_EQ(c.size(), 7u);
    EXPECT_EQ(static_cast<uint32_t>(c[3] | c[4] << 8 | c[5] << 16 | c[6] << 24), before);
    EXPECT_EQ(NetPlayers[1].position_bytes_sent, 66u) << "this frame's two positions";
    counted_before.push_back(static_cast<uint32_t>(f));
  }
  // Frame numbers start at 0, so frame 16 ends at 17 times 0.3, or 5.1 s, and frame 33 at 34 times
  // 0.3, or 10.2 s.
  EXPECT_EQ(counted_before, (std::vector<uint32_t>{16, 33}));
  EXPECT_EQ(packets_to(2, NW_CHANNEL_RELIABLE, MP_PACKET_COUNT).size(), 2u);
}

TEST_F(ServerFrame, AnimationAndTurretRecordsGoInTheBatchAndOversizeTurretsAreSkipped) {
  // A turret record is 11 bytes plus 4 for each value: 3 turrets give 23 bytes, while 125 give
  // 511, which is more than a batch takes.
  const int small = robot(0, 20);
  const int big = robot(0, 40);
  for (const auto& [objnum, turrets] : {std::pair{small, 3}, std::pair{big, 125}}) {
    object& obj = Objects[objnum];
    obj.flags |= OF_POLYGON_OBJECT;
    // Standing still keeps the robots' position records out of the batch, so that only the queued
    // updates are in it.
    obj.flags &= ~OF_MOVING;
    obj.num_turrets = static_cast<uint8_t>(turrets);
    obj.turret_angles = static_cast<float*>(calloc(turrets, sizeof(float)));
    obj.turret_target_angles = static_cast<float*>(calloc(turrets, sizeof(float)));
    obj.turret_angles[0] = 0.25f;
  }
  MultiAddObjAnimUpdate(small);
  MultiAddTurretUpdate(small);
  MultiAddTurretUpdate(big);
  // The object is already queued, so this adds nothing: three calls leave two entries for client
  // 1.
  MultiAddTurretUpdate(big);  // once on each list
  EXPECT_EQ(Num_turret_updates[1], 2);
  // The second round shows that a frame empties the lists, the skipped robot included. An object
  // left marked as queued could not be added again.
  for (int round = 0; round < 2; round++) {
    Rec().sent.clear();
    frame();
    const std::vector<Bytes> anims = packets_to(1, NW_CHANNEL_GAME, MP_OBJ_ANIM_UPDATE);
    const std::vector<Bytes> turrets = packets_to(1, NW_CHANNEL_GAME, MP_TURRET_UPDATE);
    ASSERT_EQ(anims.size(), 1u) << round;
    EXPECT_EQ(anims[0].size(), 24u);
    ASSERT_EQ(turrets.size(), 1u) << "the 511-byte record of 125 values is not sent";
    // 11 bytes and three 4-byte values. Byte 3 is the low byte of the object number and byte 9 the
    // number of turrets.
    EXPECT_EQ(turrets[0].size(), 23u);
    EXPECT_EQ(turrets[0][3], small);
    EXPECT_EQ(turrets[0][9], 3);
    // Queued again for the next round.
    MultiAddObjAnimUpdate(small);
    MultiAddTurretUpdate(small);
    MultiAddTurretUpdate(big);
  }
}

TEST_F(ServerFrame, ARespawnedShipIsHeldInItsStartRoomUntilAPositionFromThereOrTheEndTime) {
  object& ship = Objects[Players[1].objnum];
  place(1, 2, 250);
  // Room 2 is the start room, the gate ends 10 s from now, no position has been ignored yet, and
  // the gate is active.
  Respawn_gate[1] = respawn_gate{2, Game_time + 10, 0, 1};
  uint8_t buf[64];
  // Each report adds 1, so the stamps always rise and a position that is refused here is refused
  // by the gate and not for being old.
  float stamp = 60;
  const auto report = [&](int room, float x) {
    // Slot 0's ship only serves as a template: its position and room go into a record whose slot
    // byte is then changed to 1, and the packet is sent as client 1. Ship 1 itself moves only if
    // the server accepts it.
    Objects[Players[0].objnum].pos = {x, 50, 50};
    Objects[Players[0].objnum].room = room;
    const int len = MultiBuildClientPos(0, buf);
    buf[3] = 1;
    stamp += 1;
    memcpy(buf + 4, &stamp, 4);
    from(1, Bytes(buf, buf + len));
  };
  report(0, 50);  // still the old room
  EXPECT_FLOAT_EQ(ship.pos.x, 250);
  EXPECT_EQ(Respawn_gate[1].ignored, 1);
  EXPECT_EQ(Players[1].multi_word, 0) << "the reported room is kept also for a held position";
  report(2, 260);  // from the start room: taken, and the gate closes
  EXPECT_FLOAT_EQ(ship.pos.x, 260);
  EXPECT_EQ(Respawn_gate[1].active, 0);
  // The same room that was held back above is now accepted, because the report from room 2 closed
  // the gate for good.
  report(0, 50);
  EXPECT_FLOAT_EQ(ship.pos.x, 50);
  // A gate whose time is up lets the old room through.
  place(1, 2, 250);
  Respawn_gate[1] = respawn_gate{2, Game_time + 10, 0, 1};
  // Brings the game clock exactly to the gate's end time, so the end itself already counts as
  // over.
  Game_time += 10;
  report(0, 40);
  EXPECT_FLOAT_EQ(ship.pos.x, 40);
  EXPECT_EQ(Respawn_gate[1].active, 0);
}

TEST_F(ServerFrame, AimRoomsOfOutsideRoomsAreTheCellUnderTheEndOrNone) {
  Room_table[2].flags |= RF_EXTERNAL;
  struct Case {
    int end_room;
    vector end;
    int32_t aim;
  };
  // A terrain cell is 16 units wide in a grid of 256 by 256, its number is x + 256 * z, and bit 31
  // marks a cell as opposed to a room. For x 250 and z 50 that gives 15 and 3, so cell 783. An x
  // of -0.5 must not be cut to cell 0.
  const Case cases[] = {
      {1, {150, 50, 50}, 1},                                                       // a mine room as it is
      {-1, {150, 50, 50}, -1},                                                     // nowhere
      {static_cast<int>(0x80000005u), {80, 0, 0}, static_cast<int>(0x80000005u)},  // a cell as it is
      {7, {0, 0, 0}, 3},                                                           // past the table
      {2, {250, 50, 50}, static_cast<int32_t>(0x80000000u | (15 + 256 * 3))},
      {2, {0, 0, 4095.9f}, static_cast<int32_t>(0x80000000u | (256 * 255))},  // the grid's far edge
      {2, {-0.5f, 0, 50}, -1},                                                // x below 0
      {2, {50, 0, -16}, -1},                                                  // z below 0
      {2, {4096, 0, 50}, -1},                                                 // past the grid
  };
  for (const Case& c : cases) EXPECT_EQ(MultiAimRoom(c.end_room, c.end), c.aim) << c.end_room << " " << c.end.x;
  Room_table[2].flags &= ~RF_EXTERNAL;
}

// ---- Players behind a door ----

TEST_F(ServerFrame, APlayerBehindAClosedDoorIsNotSentUntilItOpens) {
  // Client 1 in room 0, player 2 in room 2 behind the door room 1.
  place(1, 0, 50);
  place(2, 2, 250);
  See({{0, 1}, {1, 2}});
  frame();
  EXPECT_TRUE(packets_to(1, NW_CHANNEL_GAME, MP_CLIENT_POSITION).size() == 1u) << "only the server's position";
  EXPECT_EQ(Visible_players[1] & (1u << 2), 0u);
  EXPECT_EQ(Visible_players[2] & (1u << 1), 0u);
  // Half a second on, the mask reports it.
  for (int i = 0; i < 4; i++) frame();
  std::vector<Bytes> masks = datagrams_to(1, MP_VISIBLE_PLAYERS);
  ASSERT_FALSE(masks.empty());
  // Byte 3 is the lowest byte of the mask, in which bit n stands for slot n: 0x4 is player 2 and
  // 0x1 the server.
  EXPECT_EQ(masks.back()[3] & 0x4, 0);
  EXPECT_EQ(masks.back()[3] & 0x1, 0x1) << "the server's own bit is always set";

  // The door opens: the next due update sends the position and sets the bit.
  See({{0, 1}, {1, 2}, {0, 2}});
  Rec().sent.clear();
  frame();
  std::vector<Bytes> positions = packets_to(1, NW_CHANNEL_GAME, MP_CLIENT_POSITION);
  ASSERT_EQ(positions.size(), 2u);
  // The records come in slot order, so entry 0 is the server's position and entry 1 that of player
  // 2. Byte 3 of a position record is the slot.
  EXPECT_EQ(positions[1][3], 2);
  EXPECT_NE(Visible_players[1] & (1u << 2), 0u);

  // It closes again.
  See({{0, 1}, {1, 2}});
  Rec().sent.clear();
  frame();
  EXPECT_EQ(packets_to(1, NW_CHANNEL_GAME, MP_CLIENT_POSITION).size(), 1u);
  EXPECT_EQ(Visible_players[1] & (1u << 2), 0u);

  // A shot at the client's room makes the player visible while it fires.
  Fire_records[2] = player_fire_record{1, 0, 1, 64, 0};
  // Room 0 is where client 1 is. Rooms 0 and 2 still do not see each other, so the aim room alone
  // makes the shooter visible to this client.
  Fire_aim_rooms[2] = 0;
  Rec().sent.clear();
  // Called without moving the clock, so no regular update is involved: the single position sent is
  // that of the firing player.
  MultiSendClientPositions(1);
  positions = packets_to(1, NW_CHANNEL_GAME, MP_CLIENT_POSITION);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0][3], 2);
  EXPECT_EQ(packets_to(1, NW_CHANNEL_GAME, MP_FIRE_PLAYER_WB).size(), 1u) << "with its fire record";
}

// ---- Hiding ----

TEST_F(ServerFrame, ARobotThatMovesUnseenIsHiddenOnceAndShownWhenSeen) {
  place(1, 0, 50);
  place(2, 2, 250);
  const int r = robot(2, 260);
  See({{0, 1}, {1, 2}});
  frame();
  std::vector<Bytes> hides = packets_to(1, NW_CHANNEL_RELIABLE, MP_HIDE_OBJECTS);
  ASSERT_EQ(hides.size(), 1u);
  // A hide packet has a two-byte count after the header and then two bytes for each object, so one
  // object makes 5 + 2 = 7 bytes.
  EXPECT_EQ(hides[0], (Bytes{108, 7, 0, 1, 0, static_cast<uint8_t>(r), 0}));
  // In the client masks bit n is slot n, so 0x2 stands for client 1.
  EXPECT_NE(MultiObjectHiddenClients(r) & 0x2, 0u);
  EXPECT_TRUE(packets_to(2, NW_CHANNEL_RELIABLE, MP_HIDE_OBJECTS).empty()) << "client 2 sees it";
  EXPECT_EQ(packets_to(2, NW_CHANNEL_GAME, MP_ROBOT_POS).size(), 1u);

  // Still unseen and still moving: no second hide.
  Rec().sent.clear();
  frame();
  frame();
  EXPECT_TRUE(packets_to(1, NW_CHANNEL_RELIABLE, MP_HIDE_OBJECTS).empty());
  EXPECT_TRUE(packets_to(1, NW_CHANNEL_GAME, MP_ROBOT_POS).empty());

  // Seen again: its position goes out and the hidden mark goes.
  See({{0, 1}, {1, 2}, {0, 2}});
  Rec().sent.clear();
  frame();
  EXPECT_EQ(packets_to(1, NW_CHANNEL_GAME, MP_ROBOT_POS).size(), 1u);
  EXPECT_EQ(MultiObjectHiddenClients(r) & 0x2, 0u);

  // A reused slot does not inherit the marks.
  MultiMarkObjectStale(1, r);
  ObjDelete(r);
  const int again = robot(0, 20);
  ASSERT_EQ(again, r);
  EXPECT_EQ(MultiObjectStaleClients(again), 0u);

  // 150 stale robots go as one hide packet of 100 and one of 50.
  See({{0, 1}});
  // Moves client 2 to room 0, so that neither client sees room 2 and all the new robots stay
  // hidden from client 1.
  place(2, 0, 30);
  std::vector<int> far;
  // The last robot stands at 201 + 149 * 0.5 = 275.5, still inside room 2. The packets below are 5
  // + 2 * 100 = 205 and 5 + 2 * 50 = 105 bytes.
  for (int i = 0; i < 150; i++) far.push_back(robot(2, 201.0f + 0.5f * i));
  Rec().sent.clear();
  frame();
  hides = packets_to(1, NW_CHANNEL_RELIABLE, MP_HIDE_OBJECTS);
  ASSERT_EQ(hides.size(), 2u);
  EXPECT_EQ(hides[0].size(), 205u);
  EXPECT_EQ(hides[1].size(), 105u);
}

TEST_F(ServerFrame, AClientHidesAndShowsWhatTheServerSays) {
  const int r = robot(0, 30);
  Objects[r].flags |= OF_SERVER_OBJECT;
  Objects[r].render_type = RT_POLYOBJ;
  be_client();
  from(0, Bytes{108, 7, 0, 1, 0, static_cast<uint8_t>(r), 0}, true);
  EXPECT_EQ(Objects[r].render_type, RT_NONE);
  EXPECT_NE(Objects[r].phys.phys_flags & PF_NETWORK_HIDDEN, 0u);
  uint8_t pos[MP_ROBOT_POS_LEN];
  // The robot is moved to 44 only while the record is built and then put back to 30, so that
  // reaching 44 later proves the packet was applied.
  Objects[r].pos.x = 44;
  MultiBuildRobotPos(r, pos);
  Objects[r].pos.x = 30;
  from(0, Bytes(pos, pos + MP_ROBOT_POS_LEN));
  EXPECT_EQ(Objects[r].render_type, RT_POLYOBJ);
  EXPECT_EQ(Objects[r].phys.phys_flags & PF_NETWORK_HIDDEN, 0u);
  EXPECT_FLOAT_EQ(Objects[r].pos.x, 44);

  // The visible-player mask hides a player that left the client's view and shows it again.
  object& ship2 = Objects[Players[2].objnum];
  // Mask 0x1 holds only the server's bit, so slot 2 is out of view. The later 0x5 has bits 0 and 2
  // and brings it back, with its physics movement restored.
  from(0, Bytes{66, 7, 0, 0x1, 0, 0, 0});
  EXPECT_EQ(ship2.render_type, RT_NONE);
  EXPECT_EQ(ship2.movement_type, MT_NONE);
  from(0, Bytes{66, 7, 0, 0x5, 0, 0, 0});
  EXPECT_EQ(ship2.render_type, RT_POLYOBJ);
  EXPECT_EQ(ship2.movement_type, MT_PHYSICS);
}

// ---- Layouts against the Python reader ----

std::vector<std::map<std::string, double>> python_read(const std::vector<Bytes>& records) {
  std::string input;
  for (const Bytes& r : records) {
    char hex[3];
    for (uint8_t b : r) {
      snprintf(hex, sizeof hex, "%02x", b);
      input += hex;
    }
    input += "\n";
  }
  ks_test::ProcessOptions options;
  options.input = input;
  const ks_test::ProcessResult res = ks_test::run_process("/usr/bin/python3", {MP_POSITION_MODEL}, options);
  // A non-fatal check, because the fatal ones of the test library return without a value and
  // cannot stand in a function that returns one.
  EXPECT_EQ(res.exit_code, 0) << res.err;
  std::vector<std::map<std::string, double>> out;
  std::istringstream lines(res.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, double> fields;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      // All values are kept as double, which holds every 32-bit integer exactly, so room numbers
      // such as 0x80001234 compare without loss. std::stod throws if a word has no number after
      // its equals sign.
      fields[word.substr(0, eq)] = std::stod(word.substr(eq + 1));
    }
    out.push_back(fields);
  }
  return out;
}

TEST_F(ServerFrame, EveryPositionLayoutReadsBackInAnIndependentReader) {
  object& ship = Objects[Players[0].objnum];
  vm_MatrixFromAngles(&ship.orient, 0x1000, 0x4000, 0xF000);
  // x and z go as sixteenths in 16 bits, so 4095.9375 is 65535, the largest that fits, while y
  // goes as a full float. Velocities go as 128ths in a signed 16-bit value: 300 would need 38400
  // and is held to 32767.
  ship.pos = {100.99f, -7.5f, 4095.9375f};
  ship.phys.velocity = {300.0f, -3.01f, -300.0f};
  ship.phys.rotvel = {400.0f, -401.0f, 8.0f};
  ship.phys.turn_roll = static_cast<angle>(-1234);
  ship.room = 2;
  Players[0].weapon_state[0].current_slot = 3;
  Players[0].weapon_state[1].current_slot = 12;
  Players[0].energy = 300;
  Players[0].flags = PLAYER_FLAGS_HEADLIGHT | PLAYER_FLAGS_AFTERBURN_ON;
  Game_time = 12.5f;
  std::vector<Bytes> records;
  uint8_t buf[64];
  // The builder fills buf and returns the length while the arguments are evaluated, before the
  // vector copies the bytes. Thus one buffer serves for every record; the longest here takes 50 of
  // its 64 bytes.
  records.emplace_back(buf, buf + MultiBuildClientPos(0, buf));
  // With this flag three spin values and the roll are added, two bytes each, which takes the
  // record from 33 to 41 bytes.
  Netgame.flags |= NGF_SEND_ROTATION;
  records.emplace_back(buf, buf + MultiBuildClientPos(0, buf));
  Netgame.flags &= ~static_cast<uint32_t>(NGF_SEND_ROTATION);

  // A robot on terrain cell 0x1234 at a negative x, and a guided missile at the range's low edge.
  const int r = robot(0, 10);
  Objects[r].pos = {-1.0f, 3.25f, 0.0f};
  Objects[r].room = static_cast<int>(0x80001234u);
  // The two ends of the velocity range: 255.9921875 is 32767 / 128 and -256 is -32768 / 128, so
  // both pass without being held.
  Objects[r].phys.velocity = {255.9921875f, -256.0f, 0.5f};
  records.emplace_back(buf, buf + MultiBuildRobotPos(r, buf));
  const int m = robot(0, 12);
  Objects[m].pos = {0.0f, 1e6f, 0.0625f};
  // Exactly -1 / 128, the smallest negative step, which must not turn into 0.
  Objects[m].phys.velocity = {-0.0078125f, 0, 0};
  Players[1].guided_missile = &Objects[m];
  records.emplace_back(buf, buf + MultiBuildGuidedMissilePos(1, buf));
  MultiSendObjectPosition(r);
  records.push_back(packets_to(1, NW_CHANNEL_RELIABLE, MP_OBJECT_POSITION).at(0));
  MultiSendObjectControl(&Objects[r], 0x3, 20);
  records.push_back(Rec().object_control.at(0));
  ship.phys.thrust = {1, 2, 3};
  ship.phys.rot_thrust = {-4, 5, -6};
  records.emplace_back(buf, buf + MultiBuildRequestToMove(buf));
  // Lets slot 1 share the ship of slot 0, so the correction sent to client 1 carries the values
  // set above.
  Players[1].objnum = Players[0].objnum;
  MultiSendMoveCorrection(1, 7.25f);
  records.push_back(datagrams_to(1, MP_MOVE_CORRECTION).at(0));

  const auto got = python_read(records);
  ASSERT_EQ(got.size(), records.size());
  // The ship: 100.99 goes as 1615 and reads 100.9375; 300 and -300 u/s saturate; -3.01 is -385.
  for (int k = 0; k < 2; k++) {
    const auto& f = got[k];
    EXPECT_EQ(f.at("len"), k ? 41 : 33);
    EXPECT_EQ(f.at("time"), 12.5);
    EXPECT_EQ(f.at("x"), 100.9375);
    EXPECT_EQ(f.at("z"), 4095.9375);
    EXPECT_EQ(f.at("y"), -7.5);
    EXPECT_EQ(f.at("vx"), 32767 / 128.0);
    EXPECT_EQ(f.at("vy"), -385 / 128.0);
    EXPECT_EQ(f.at("vz"), -256.0);
    EXPECT_EQ(f.at("room"), 2);
    EXPECT_EQ(f.at("primary"), 3);
    EXPECT_EQ(f.at("secondary"), 12);
    EXPECT_EQ(f.at("energy"), 255) << "held to a byte";
    EXPECT_EQ(f.at("flags"), 0x41);
  }
  EXPECT_EQ(got[1].at("rx"), 400);
  EXPECT_EQ(got[1].at("ry"), -400);
  EXPECT_EQ(got[1].at("rz"), 8);
  EXPECT_EQ(got[1].at("roll"), -1234);
  // The robot: x -1 keeps the low 16 bits of -16 (65520 sixteenths).
  EXPECT_EQ(got[2].at("objnum"), r);
  // -1 is -16 sixteenths, whose low 16 bits are 65520, and 65520 / 16 is 4095. The full floats of
  // the object position record further down keep the -1.
  EXPECT_EQ(got[2].at("x"), 4095.0);
  EXPECT_EQ(got[2].at("y"), 3.25);
  EXPECT_EQ(got[2].at("room"), static_cast<double>(0x80001234u));
  EXPECT_EQ(got[2].at("vx"), 255.9921875);
  EXPECT_EQ(got[2].at("vy"), -256.0);
  EXPECT_EQ(got[2].at("vz"), 0.5);
  EXPECT_EQ(got[3].at("slot"), 1);
  EXPECT_EQ(got[3].at("release"), 0);
  EXPECT_EQ(got[3].at("x"), 0.0);
  EXPECT_EQ(got[3].at("z"), 0.0625);
  EXPECT_EQ(got[3].at("y"), 1e6);
  EXPECT_EQ(got[3].at("vx"), -0.0078125);
  EXPECT_EQ(got[4].at("len"), 20);
  EXPECT_EQ(got[4].at("objnum"), r);
  EXPECT_EQ(got[4].at("x"), -1.0);
  EXPECT_EQ(got[4].at("room"), static_cast<double>(0x80001234u));
  EXPECT_EQ(got[5].at("fire"), 3);
  EXPECT_EQ(got[5].at("battery"), 20);
  EXPECT_EQ(got[6].at("len"), 50);
  EXPECT_EQ(got[6].at("time"), 12.5);
  EXPECT_NEAR(got[6].at("x"), 100.99, 1e-4);
  EXPECT_EQ(got[6].at("tz"), 3);
  EXPECT_EQ(got[6].at("rtz"), -6);
  EXPECT_EQ(got[7].at("len"), 35);
  EXPECT_EQ(got[7].at("time"), 7.25);
  EXPECT_EQ(got[7].at("vy"), static_cast<double>(-3.01f));
  EXPECT_EQ(got[7].at("room"), 2);

  // The same records read by this machine: the ship's position as the client packs it.
  matrix back;
  // The angles begin at byte 16, after the header (3), slot (1), stamp (4), x and z (2 each) and y
  // (4). The product of two unit vectors is close to 1 only if they point the same way.
  MultiUnpackAngles(&back, records[0].data() + 16);
  EXPECT_NEAR(back.fvec * ship.orient.fvec, 1.0f, 1e-3f);
  EXPECT_NEAR(back.uvec * ship.orient.uvec, 1.0f, 1e-3f);
}

// ---- Smoothing and corrections on a client ----

TEST_F(ServerFrame, SmoothingGlidesUnderEightUnitsAndJumpsBeyond) {
  be_client();
  Netgame.flags |= NGF_SMOOTHING;
  object& ship = Objects[Players[2].objnum];
  struct Case {
    float offset;
    float want_x;
    float want_vx;
  };
  // 7 units: the ship stays and glides there over one interval (0.1 s); 9 units: it jumps.
  const Case cases[] = {{7.0f, 50.0f, 70.0f}, {9.0f, 59.0f, 0.0f}};
  float stamp = 1;
  for (const Case& c : cases) {
    place(2, 0, 50);
    ship.phys.velocity = {};
    Objects[Players[0].objnum].pos = ship.pos;
    Objects[Players[0].objnum].pos.x += c.offset;
    uint8_t buf[64];
    const int len = MultiBuildClientPos(0, buf);
    // The record is built from slot 0's ship and relabelled as slot 2, coming from the server, as
    // a relayed position would.
    buf[3] = 2;
    stamp += 1;
    memcpy(buf + 4, &stamp, 4);
    from(0, Bytes(buf, buf + len));
    EXPECT_NEAR(ship.pos.x, c.want_x, 1e-3) << c.offset;
    EXPECT_NEAR(ship.phys.velocity.x, c.want_vx, 1e-2) << c.offset;
  }
  // An older stamp is dropped.
  uint8_t buf[64];
  Objects[Players[0].objnum].pos.x = 80;
  const int len = MultiBuildClientPos(0, buf);
  buf[3] = 2;
  // The two cases used the stamps 2 and 3, so 1.5 is older than the last one taken and the ship
  // must stay at 59.
  const float old = 1.5f;
  memcpy(buf + 4, &old, 4);
  from(0, Bytes(buf, buf + len));
  EXPECT_NEAR(ship.pos.x, 59, 1e-3);
}

TEST_F(ServerFrame, ACorrectionIsReplayedFromTheHistory) {
  be_client();
  place(0, 2, 250);  // the other ships out of the way
  place(2, 2, 280);
  object& ship = Objects[Players[1].objnum];
  ship.movement_type = MT_PHYSICS;
  ship.phys.drag = 0.5f;  // thrust only acts against some drag
  ship.phys.rot_drag = 0;
  ship.phys.mass = 1;
  ship.phys.phys_flags = PF_USES_THRUST;
  // 100 entries 0.1 s apart, the ring rotated so that the newest (9.9 s) sits at index 36; a
  // thrust of 1 in x from 9.0 s on.
  for (int k = 0; k < MULTI_MOVE_HISTORY; k++) {
    // Entry k lands at (k + 37) % 100: the oldest at index 37, entry 62 at 99, entry 63 at 0 and
    // the newest at 36. The replay therefore has to cross the end of the array when it looks
    // through the history, and not take index 0 for the oldest.
    move_history_entry& e = Move_history[(k + 37) % MULTI_MOVE_HISTORY];
    e.time = 0.1f * k;
    e.thrust = vector{k >= 90 ? 1.0f : 0.0f, 0, 0};
    e.rot_thrust = {};
  }
  Bytes packet(MP_MOVE_CORRECTION_LEN, 0);
  packet[0] = MP_MOVE_CORRECTION;
  packet[1] = MP_MOVE_CORRECTION_LEN;
  // Computed with the same expression as the entry's own time, so the two floats are equal to the
  // last bit.
  putf(packet, 3, 0.1f * 90);
  putf(packet, 7, 20);
  putf(packet, 11, 50);
  putf(packet, 15, 50);
  putf(packet, 19, 5);  // velocity x
  packet[31] = 0;
  from(0, packet);
  // Copied now, because the reference flight below uses the same ship and overwrites both values.
  const vector replayed = ship.pos, replayed_velocity = ship.phys.velocity;
  // The same flight step by step: ten steps of 0.1 s from the corrected state under the thrusts
  // of 9.0 s to 9.9 s.
  const vector corrected{20, 50, 50};
  ObjSetPos(&ship, &corrected, 0, nullptr);
  ship.phys.velocity = {5, 0, 0};
  // The reference flight must take the same steps as the history, which are 0.1 s and not the
  // fixture's 0.11.
  Frametime = 0.1f;
  for (int k = 90; k < 100; k++) {
    ship.phys.thrust = {1, 0, 0};
    do_physics_sim(&ship);
  }
  ship.phys.thrust = {};
  // At 5 units per second a single step covers no more than about 0.5 units, so passing 20.5 shows
  // that the replay went on beyond the first entry.
  EXPECT_GT(replayed.x, 20.5f);
  EXPECT_NEAR(replayed.x, ship.pos.x, 1e-3f);
  EXPECT_NEAR(replayed_velocity.x, ship.phys.velocity.x, 1e-3f);
  EXPECT_EQ(ship.phys.thrust.x, 0.0f) << "the thrust in force before the replay is back";

  // A stamp the history does not hold: only the position and velocity are taken.
  putf(packet, 3, 50.0f);
  putf(packet, 7, 30);
  from(0, packet);
  EXPECT_FLOAT_EQ(ship.pos.x, 30);
  EXPECT_FLOAT_EQ(ship.phys.velocity.x, 5);
}

// ---- Refusals of what clients claim ----

TEST_F(ServerFrame, ClientClaimsOutsideTheirFieldsAreRefused) {
  object& ship = Objects[Players[1].objnum];
  const vector start = ship.pos;
  uint8_t buf[64];
  // Builds a position that the server would accept for slot 1, away from the ship's own place in
  // all three axes. Each case then spoils one field, so a refusal can be put down to that field.
  const auto good = [&] {
    Objects[Players[0].objnum].pos = {40, 60, 70};
    Objects[Players[0].objnum].room = 0;
    const int len = MultiBuildClientPos(0, buf);
    buf[3] = 1;
    return Bytes(buf, buf + len);
  };
  struct Case {
    const char* what;
    // Byte offsets in the position record: slot 3, stamp 4, y 12, room 22, weapons 30. The low
    // half of the weapon byte is the primary and the high half counts the secondary from 10, so
    // 0xA0 is secondary 20.
    void (*spoil)(Bytes&);
  };
  const Case cases[] = {
      {"another slot", [](Bytes& b) { b[3] = 2; }},
      {"primary 10", [](Bytes& b) { b[30] = 0x0A; }},
      {"secondary 20", [](Bytes& b) { b[30] = 0xA0; }},
      {"y no number", [](Bytes& b) { putf(b, 12, NAN); }},
      {"stamp no number", [](Bytes& b) { putf(b, 4, INFINITY); }},
      {"room 0x7FFF", [](Bytes& b) { put16(b, 22, 0x7FFF); }},
      {"outside room", [](Bytes& b) { put16(b, 22, 2); }},
  };
  Room_table[2].flags |= RF_EXTERNAL;
  for (const Case& c : cases) {
    ObjSetPos(&ship, &start, 0, nullptr);
    // Resets the last accepted stamp, so that 60 is always newer and no case passes merely because
    // its packet was dropped as old.
    NetPlayers[1].last_position_time = 0;
    Bytes p = good();
    putf(p, 4, 60.0f);
    c.spoil(p);
    from(1, p);
    EXPECT_FLOAT_EQ(ship.pos.x, start.x) << c.what;
    // The packet naming another slot must not move that slot's ship either, which still stands at
    // its starting x of 30.
    EXPECT_FLOAT_EQ(Objects[Players[2].objnum].pos.x, 30) << c.what;
  }
  Room_table[2].flags &= ~RF_EXTERNAL;
  // The good one moves the ship and records the room.
  Bytes p = good();
  putf(p, 4, 60.0f);
  from(1, p);
  EXPECT_FLOAT_EQ(ship.pos.x, 40);
  EXPECT_EQ(Players[1].multi_word, 0);

  // Rooms of the other position packets: 0x7FFF moves nothing.
  be_client();
  const int r = robot(0, 30);
  Objects[r].flags |= OF_SERVER_OBJECT;
  const vector robot_start = Objects[r].pos;
  MultiBuildRobotPos(r, buf);
  Bytes robot_pos(buf, buf + MP_ROBOT_POS_LEN);
  // Robot and guided missile records both keep the room at byte 19.
  put16(robot_pos, 19, 0x7FFF);
  from(0, robot_pos);
  EXPECT_FLOAT_EQ(Objects[r].pos.x, robot_start.x);
  Players[2].guided_missile = &Objects[r];
  MultiBuildGuidedMissilePos(2, buf);
  Bytes guided(buf, buf + MP_GUIDED_POSITION_LEN);
  put16(guided, 19, 0x7FFF);
  guided[5] = 0x50;  // x 5
  from(0, guided);
  EXPECT_FLOAT_EQ(Objects[r].pos.x, robot_start.x);
  // The same object is turned into a powerup for the object position packet, which the last two
  // packets of this test no longer need as a robot.
  Objects[r].type = OBJ_POWERUP;
  Bytes object_pos{42, 20, 0, static_cast<uint8_t>(r), 0};
  for (float f : {5.0f, 5.0f, 5.0f}) {
    object_pos.resize(object_pos.size() + 4);
    putf(object_pos, object_pos.size() - 4, f);
  }
  // Room 0x7FFF with its low byte first, and one closing byte: 5 + 12 + 3 gives the 20 bytes that
  // the header states.
  object_pos.insert(object_pos.end(), {0xFF, 0x7F, 0});
  from(0, object_pos, true);
  EXPECT_FLOAT_EQ(Objects[r].pos.x, robot_start.x);
  Bytes correction(MP_MOVE_CORRECTION_LEN, 0);
  correction[0] = MP_MOVE_CORRECTION;
  correction[1] = MP_MOVE_CORRECTION_LEN;
  putf(correction, 7, 5);
  put16(correction, 31, 0x7FFF);
  const float own_x = Objects[Players[1].objnum].pos.x;
  from(0, correction);
  EXPECT_FLOAT_EQ(Objects[Players[1].objnum].pos.x, own_x);
}

TEST_F(ServerFrame, AMoveRequestIsHeldToTheShipsThrustAndHalfASecond) {
  object& ship = Objects[Players[1].objnum];
  ship.movement_type = MT_PHYSICS;
  ship.phys.mass = 1;
  ship.phys.drag = 0.5f;
  ship.phys.phys_flags = PF_USES_THRUST;
  ship.phys.max_thrust = 10;
  ship.phys.max_rot_thrust = 1;
  ship.phys.velocity = {};
  place(0, 2, 250);
  place(2, 2, 280);
  place(1, 0, 20);
  // The game clock is at 50, so the time since the last position would be 50 + 1000 s if the
  // server simply believed it.
  NetPlayers[1].last_position_time = -1000;  // a claim of 1050 s of flight
  Bytes req(MP_REQUEST_TO_MOVE_LEN, 0);
  req[0] = MP_REQUEST_TO_MOVE;
  req[1] = MP_REQUEST_TO_MOVE_LEN;
  req[3] = 1;
  putf(req, 4, Game_time);
  putf(req, 8, 20);
  putf(req, 12, 50);
  putf(req, 16, 50);
  putf(req, 20, 1e6f);  // thrust x
  from(1, req);
  // At most 10 units/s² for at most 0.5 s.
  EXPECT_LE(ship.phys.velocity.x, 5.0f + 1e-3f);
  EXPECT_GT(ship.phys.velocity.x, 0.0f);
  EXPECT_LE(ship.pos.x - 20, 2.5f + 1e-2f);
  EXPECT_EQ(datagrams_to(1, MP_MOVE_CORRECTION).size(), 1u) << "the first request is corrected";
  // Dying ships and older stamps are ignored.
  Players[1].flags |= PLAYER_FLAGS_DYING;
  const float x = ship.pos.x;
  // A newer stamp than the first request, so the dying flag and not the stamp is what stops this
  // one.
  putf(req, 4, Game_time + 1);
  from(1, req);
  EXPECT_FLOAT_EQ(ship.pos.x, x);
}

TEST_F(ServerFrame, AThirdViewpointMustBeALiveObjectOfTheTable) {
  place(1, 0, 50);
  const int r = robot(2, 250);
  // Client 1 in room 0 does not see room 2, so the robot there can become visible only through a
  // viewpoint that is itself in room 2.
  See({{0, 1}, {1, 2}});
  struct Case {
    int32_t viewpoint;
    bool kept;
  };
  const int dead = robot(2, 260);
  Objects[dead].flags |= OF_DEAD;
  // One number past the table, one negative number other than the -1 for none, one dead object and
  // one live one. A refused viewpoint is also reset to -1, so it is not looked up again.
  const Case cases[] = {{1600, false}, {-5, false}, {dead, false}, {r, true}};
  for (const Case& c : cases) {
    Players[1].multi_words[2] = c.viewpoint;
    EXPECT_EQ(MultiObjectVisibleToPlayer(r, 1), c.kept) << c.viewpoint;
    EXPECT_EQ(Players[1].multi_words[2], c.kept ? c.viewpoint : -1) << c.viewpoint;
  }
}

TEST_F(ServerFrame, AnObjectsFireStateReachesTheClientsAndABatteryPastTheTablesIsRefused) {
  const int r = robot(0, 30);
  MultiSendObjectControl(&Objects[r], 0x3, 4);
  const std::vector<Bytes> sent = datagrams_to(1, MP_OBJECT_CONTROL);
  ASSERT_EQ(sent.size(), 1u);
  // After the header come the object number in two bytes, the fire flags in four and the battery
  // in one, 10 bytes in all.
  EXPECT_EQ(sent[0], (Bytes{89, 10, 0, static_cast<uint8_t>(r), 0, 3, 0, 0, 0, 4}));
  be_client();
  // Both roles share this object, so its flags are cleared first and the value 3 at the end can
  // only come from the packet.
  Objects[r].weapon_fire_flags = 0;
  Bytes refused = sent[0];
  refused[9] = 21;
  from(0, refused);
  EXPECT_EQ(Objects[r].weapon_fire_flags, 0);
  from(0, sent[0]);
  EXPECT_EQ(Objects[r].weapon_fire_flags, 3);
}

// ---- Module data and events ----

TEST_F(ServerFrame, ModuleDataAndEventsTravelAndBadOnesAreDropped) {
  MultiServerSendCustomData(1, "abc", 3);
  std::vector<Bytes> data = packets_to(1, NW_CHANNEL_RELIABLE, MP_CUSTOM_DATA);
  ASSERT_EQ(data.size(), 1u);
  // The data length takes four bytes after the header, so three bytes of data make 3 + 4 + 3 = 10.
  EXPECT_EQ(data[0], (Bytes{34, 10, 0, 3, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_TRUE(Rec().sent.back().urgent);
  dllinfo info{};
  info.float_value = 1.5f;
  info.int_value = -7;
  info.new_room = 2;
  info.old_room = 1;
  // The fourth argument picks the receiver: -1 sends to all clients and 2 to that slot alone.
  // Client 1 therefore gets one call and client 2 gets two.
  MultiSendDLLGameCall(1283, Players[2].objnum, -1, -1, &info);
  MultiSendDLLGameCall(1400, -1, -1, 2, nullptr);
  MultiSendDLLGameCall(1400, -1, -1, 0, nullptr);  // the server's own slot: nothing
  std::vector<Bytes> calls = packets_to(1, NW_CHANNEL_RELIABLE, MP_DLL_GAME_CALL);
  ASSERT_EQ(calls.size(), 1u);
  // Event 1283 carries the float, the integer and the two rooms, 16 bytes on top of the 10 that
  // event 1400 needs without them.
  EXPECT_EQ(calls[0].size(), 26u);
  calls = packets_to(2, NW_CHANNEL_RELIABLE, MP_DLL_GAME_CALL);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].size(), 10u);

  be_client();
  Rec().events.clear();
  from(0, data[0], true);
  from(0, calls[0], true);
  ASSERT_EQ(Rec().events, (std::vector<int>{GME_CUSTOM_DATA, 1283}));
  EXPECT_EQ(Rec().event_data.back(), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(DLLInfo.new_room, 2);
  EXPECT_EQ(DLLInfo.old_room, 1);
  EXPECT_EQ(DLLInfo.int_value, -7);
  // Object numbers travel, not handles: the client finds the object through its map and fills in
  // its own handle.
  EXPECT_EQ(DLLInfo.subject_handle, static_cast<int32_t>(Objects[Players[2].objnum].handle));

  // A data length other than the packet's rest, and an event whose tail is not its own.
  Rec().events.clear();
  Bytes longer = data[0];
  // Byte 3 is the low byte of the data length. 4 claims more than the three bytes that follow and
  // 2 leaves one over; either way the module must see no event.
  longer[3] = 4;
  from(0, longer, true);
  Bytes shorter = data[0];
  shorter[3] = 2;
  from(0, shorter, true);
  Bytes tail = calls[0];
  // 0x0578 is 1400. That event's record is 10 bytes long, so the 16 bytes left from event 1283
  // make it a mismatch.
  tail[3] = 0x78;  // event 1400 with the values of 1283
  tail[4] = 0x05;
  from(0, tail, true);
  EXPECT_TRUE(Rec().events.empty());
}

// ---- Hostile cuts ----

TEST_F(ServerFrame, EveryPositionPacketCutAtEveryLengthChangesNothingUnsafe) {
  uint8_t buf[64];
  std::vector<Bytes> samples;
  Netgame.flags |= NGF_SEND_ROTATION;
  samples.emplace_back(buf, buf + MultiBuildClientPos(1, buf));
  Netgame.flags &= ~static_cast<uint32_t>(NGF_SEND_ROTATION);
  samples.emplace_back(buf, buf + MultiBuildClientPos(1, buf));
  const int r = robot(0, 30);
  Objects[r].flags |= OF_SERVER_OBJECT;
  Players[1].guided_missile = &Objects[r];
  samples.emplace_back(buf, buf + MultiBuildGuidedMissilePos(1, buf));
  samples.emplace_back(buf, buf + MultiBuildRobotPos(r, buf));
  samples.emplace_back(buf, buf + MultiBuildRequestToMove(buf));
  // Sample 4 is the move request, built while slot 0 was the local player. It is renamed to slot 1
  // so that it matches the client it is sent from.
  samples[4][3] = 1;
  samples.push_back(Bytes{34, 10, 0, 3, 0, 0, 0, 'a', 'b', 'c'});
  // The event number is 0x0503, or 1283, followed by object 5, two empty object numbers and the
  // four values.
  samples.push_back(Bytes{35, 26, 0, 0x03, 0x05, 5, 0, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
  samples.push_back(
      Bytes{42, 20, 0, static_cast<uint8_t>(r), 0, 0, 0, 0xA0, 0x40, 0, 0, 0xA0, 0x40, 0, 0, 0xA0, 0x40, 0, 0, 0});
  samples.push_back(Bytes{66, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF});
  samples.push_back(Bytes{89, 10, 0, static_cast<uint8_t>(r), 0, 3, 0, 0, 0, 2});
  // Hides two objects, the robot and object 1, so a cut can fall between a count of 2 and the
  // second number.
  samples.push_back(Bytes{108, 9, 0, 2, 0, static_cast<uint8_t>(r), 0, 1, 0});
  // 00 00 10 41 is the stamp 9.0 and 00 00 A0 40 the coordinate 5.0, three times over; velocity
  // and room are zero.
  samples.push_back(Bytes{107,  35, 0, 0, 0, 0x10, 0x41, 0, 0, 0xA0, 0x40, 0, 0, 0xA0, 0x40, 0, 0, 0xA0,
                          0x40, 0,  0, 0, 0, 0,    0,    0, 0, 0,    0,    0, 0, 0,    0,    0, 0});
  // First the server hears client 1, then the same world as a client hears the server. Each cut
  // therefore goes through the receiving code of both roles, including packets that the role does
  // not expect at all.
  for (int side = 0; side < 2; side++) {
    if (side) be_client();
    for (const Bytes& whole : samples) {
      // Stops one byte short of the whole packet, which would be valid and could move things.
      // Length 0 is included.
      for (size_t cut = 0; cut < whole.size(); cut++) {
        // Cut with the length field left as it was, and with it saying the cut length.
        for (int relabel = 0; relabel < 2; relabel++) {
          Bytes p(whole.begin(), whole.begin() + static_cast<long>(cut));
          // Below three bytes there is no complete length field to rewrite, so both rounds send
          // the same bytes.
          if (relabel && p.size() >= 3) put16(p, 1, static_cast<uint16_t>(p.size()));
          const vector before = Objects[r].pos;
          const vector ship_before = Objects[Players[1].objnum].pos;
          // A vector of its own with just the cut bytes, so that the allocation ends where the
          // packet does and a read of even one byte more is caught when the test runs under the
          // address sanitizer.
          const std::vector<uint8_t> heap(p.begin(), p.end());  // exactly the cut, for the sanitizer
          from(side ? 0 : 1, heap, false);
          from(side ? 0 : 1, heap, true);
          EXPECT_FLOAT_EQ(Objects[r].pos.x, before.x) << int(whole[0]) << " cut " << cut;
          EXPECT_FLOAT_EQ(Objects[Players[1].objnum].pos.x, ship_before.x) << int(whole[0]) << " cut " << cut;
        }
      }
    }
  }
  // None of the cut packets, on either channel or side, may have ended the network game.
  EXPECT_TRUE(NetworkGame());
}

}  // namespace
