// The join after the level load, byte for byte on the recording transport and the test clock: a
// whole join with a server and a client in one process (their network records swapped between
// their frames), the level digest against an independent model, the requests refused out of
// their stage, pings, the ship ban, the game time, the client's and the server's timers, and
// hostile cuts of the join's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_file_transfer.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_position.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/md5.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/net_slot.h"
#include "tests/support/process.h"
#include "tests/support/world_kit.h"
#include "world/level_md5.h"
#include "world/terrain.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::mp_packet;
using ks_test::net_slot;

constexpr int SERVER = 0;
constexpr int CLIENT = 1;
// The client's slot on the server.
constexpr int SLOT = 1;

const network_address kServer = ks_test::net_address(0x0100007F, 2092);
const network_address kClient = ks_test::net_address(0x0200007F, 6001);

struct Sent {
  int side;  // the machine that sent it
  network_address to;
  int channel;
  Bytes bytes;
  bool urgent;
  bool delivered;
};
struct Record {
  std::vector<Sent> sent;
  std::vector<std::string> shown;
  std::vector<std::string> stand_ins;
  int64_t now_ns = 0;
  int side = SERVER;
  bool socket_up = true;
};
Record& Rec() {
  static Record r;
  return r;
}

void advance(double seconds) { Rec().now_ns += static_cast<int64_t>(seconds * 1e9); }
float now() { return timer_GetSeconds(); }

Bytes u32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
Bytes f32(float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  return u32(v);
}
Bytes counted(const std::string& s) {
  // Sized first and filled in place: growing a one-byte vector makes GCC 12 report a false
  // -Warray-bounds.
  Bytes b(s.size() + 2, 0);
  b[0] = static_cast<uint8_t>(s.size() + 1);
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// One machine's network records; the world (objects, players, ships, the level digest) is shared,
// as both machines loaded the same level.
struct Machine {
  netplayer slots[MAX_NET_PLAYERS];
  netgame_info game;
  int player_num;
  float game_time;
};
Machine g_machines[2];

void save_side() {
  Machine& m = g_machines[Rec().side];
  memcpy(m.slots, NetPlayers, sizeof NetPlayers);
  m.game = Netgame;
  m.player_num = Player_num;
  m.game_time = Game_time;
}
void enter(int side) {
  save_side();
  Rec().side = side;
  const Machine& m = g_machines[side];
  memcpy(NetPlayers, m.slots, sizeof NetPlayers);
  Netgame = m.game;
  Player_num = m.player_num;
  Game_time = m.game_time;
}

// Hands the current machine what the other one sent it, in order.
void deliver() {
  const int side = Rec().side;
  for (size_t i = 0; i < Rec().sent.size(); i++) {
    if (Rec().sent[i].side == side || Rec().sent[i].delivered) continue;
    Rec().sent[i].delivered = true;
    const Sent s = Rec().sent[i];
    const bool reliable = s.channel == NW_CHANNEL_RELIABLE;
    if (side == SERVER)
      MultiProcessBigData(s.bytes.data(), static_cast<int>(s.bytes.size()), &kClient, reliable ? SLOT : -1);
    else
      MultiProcessBigData(s.bytes.data(), static_cast<int>(s.bytes.size()), &kServer, reliable ? Player_num : -1);
    if (!NetworkGame()) return;
  }
}

// The packet types one machine sent, in order.
std::vector<int> types_sent_by(int side) {
  std::vector<int> out;
  for (const Sent& s : Rec().sent) {
    if (s.side != side) continue;
    // A datagram may hold several packets.
    for (size_t at = 0; at + 3 <= s.bytes.size();) {
      out.push_back(s.bytes[at]);
      const size_t len = s.bytes[at + 1] | s.bytes[at + 2] << 8;
      if (len < 3) break;
      at += len;
    }
  }
  return out;
}

std::vector<Bytes> reliable_to(int slot) {
  std::vector<Bytes> out;
  for (const Sent& s : Rec().sent)
    if (s.side == SERVER && s.channel == NW_CHANNEL_RELIABLE && s.to.port == 6000 + slot) out.push_back(s.bytes);
  return out;
}

class JoinService : public ::testing::Test {
 protected:
  void SetUp() override {
    Rec() = Record{};
    Rec().now_ns = 100LL * 1000000000LL;
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_FATAL;
    static const multi_transport_calls transport{
        [](const network_address* to, int channel, const uint8_t* data, int len, bool urgent) {
          Rec().sent.push_back({Rec().side, *to, channel, Bytes(data, data + len), urgent, false});
        },
        [](const char* text) { Rec().shown.push_back(text); }};
    MultiInstallTestTransport(&transport);
    static const timer_test_clock clock{[] { return Rec().now_ns; },
                                        [](int ms) { Rec().now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    static const multi_join_calls join{[] { advance(0.005); }, [](network_address*) { return -1; },
                                       [](uint64_t) { return Rec().socket_up ? 1 : 0; }, [](uint64_t) {},
                                       [](const char*) { return true; }};
    MultiInstallTestJoinTransport(&join);
    static const multi_join_service_calls stand_ins{[](const char* what, int a, int, float) {
      Rec().stand_ins.push_back(std::string(what) + " " + std::to_string(a));
    }};
    MultiJoinServiceInstallTestCalls(&stand_ins);
    MultiInstallJoinHandlers();

    ks_test::ClearKitRooms();
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjectInfoTable();
    InitShips();
    ASSERT_EQ(AllocShip(), 0);
    strcpy(Ships[0].name, "Zede-DI");
    ASSERT_EQ(AllocShip(), 1);
    strcpy(Ships[1].name, "Tanker");
    InitObjects();
    for (player& p : Players) p = player{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    Level_md5 = MD5();
    Level_md5.update("KSLV", 4);
    Tracked_game = false;
    GameModeFlags = 4;
    FunctionMode = 1;
    Frametime = 0.05f;
    Game_time = 0;
    Damage_request = 0;
    Shield_request = 0;
    Fire_record = player_fire_record{};
    for (int s = 0; s < 3; s++) {
      const vector pos{10.0f + 10 * s, 10, 10};
      Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &pos);
      Players[s].start_room = 0;
      Players[s].start_pos = pos;
      Players[s].ship_permissions = 0x3;
    }
    Players[0].start_orient = Objects[Players[0].objnum].orient;
    snprintf(Players[0].callsign, sizeof Players[0].callsign, "Host");
    snprintf(Players[SLOT].callsign, sizeof Players[SLOT].callsign, "Alpha");
    // The server: playing in slot 0.
    Rec().side = SERVER;
    MultiSetDefaultNetgame();
    Netgame.local_role = LR_SERVER;
    Netgame.version = MULTI_VERSION;
    Player_num = 0;
    NetPlayers[0] = net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    NetPlayers[0].addr = kServer;
    save_side();
    // The client: slot 1 (the slot it will be given), outside the game.
    Rec().side = CLIENT;
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    Netgame.local_role = LR_CLIENT;
    Netgame.server_address = kServer;
    Player_num = SLOT;
    NetPlayers[SLOT].reliable_socket = 7;
    save_side();
    enter(SERVER);
  }
  void TearDown() override {
    MultiJoinServiceInstallTestCalls(nullptr);
    MultiInstallTestJoinTransport(nullptr);
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    FreeAllObjects();
    FreeAllObjectInfo();
    InitShips();
    ks_test::ClearKitRooms();
    for (netplayer& p : NetPlayers) p = netplayer{};
    for (player& p : Players) p = player{};
    Netgame = netgame_info{};
    Level_md5 = MD5();
    GameModeFlags = 0;
    FunctionMode = 0;
    Player_num = 0;
    Game_time = 0;
    Log_threshold = saved_threshold_;
  }

  // The server with the client connected in SLOT at join state `state`; the server's side entered.
  static void server_with_client(int state) {
    enter(SERVER);
    NetPlayers[SLOT] = net_slot(NPF_CONNECTED, state, 100 + SLOT);
    NetPlayers[SLOT].addr = kClient;
    Rec().sent.clear();
  }
  // The client in SLOT at join state `state`, the server connected in slot 0.
  static void client_in(int state) {
    enter(CLIENT);
    NetPlayers[0] = net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    NetPlayers[SLOT] = net_slot(NPF_CONNECTED, state, 7);
    NetPlayers[SLOT].packets_per_second = 10;
    Netgame.last_server_time = now();
    for (auto& row : Position_timer)
      for (float& t : row) t = 0;
    Ammo_report_timer = 0;
    Rec().sent.clear();
  }
  static void from_client(const Bytes& packet, bool reliable = true) {
    MultiProcessBigData(packet.data(), static_cast<int>(packet.size()), &kClient, reliable ? SLOT : -1);
  }
  static void from_server(const Bytes& packet, bool reliable = true) {
    MultiProcessBigData(packet.data(), static_cast<int>(packet.size()), &kServer, reliable ? SLOT : -1);
  }

  int saved_threshold_ = 0;
};

// ---- The whole join ----

TEST_F(JoinService, AClientJoinsStageByStageAndEntersTheGame) {
  // Asking: the server answers the datagram the client's wait reads.
  enter(CLIENT);
  static const multi_join_calls pumping{[] {
                                          advance(0.005);
                                          const int side = Rec().side;
                                          enter(SERVER);
                                          deliver();
                                          enter(side);
                                          deliver();
                                        },
                                        [](network_address*) { return -1; }, [](uint64_t) { return 1; },
                                        [](uint64_t) {}, [](const char*) { return true; }};
  MultiInstallTestJoinTransport(&pumping);
  GameModeFlags = 4;
  ASSERT_TRUE(MultiAskToJoin(&kServer));
  // The server accepts the connection; the client takes its slot and greets.
  enter(SERVER);
  MultiSendConnectionAccepted(SLOT, 100 + SLOT, &kClient);
  enter(CLIENT);
  deliver();
  ASSERT_EQ(Player_num, SLOT);
  MultiSendReadyForLevel();
  enter(SERVER);
  deliver();
  ASSERT_EQ(NetPlayers[SLOT].join_state, JOIN_MY_INFO);
  EXPECT_TRUE(!memcmp(&NetPlayers[SLOT].addr, &kClient, sizeof kClient)) << "the greeting bound the address";
  enter(CLIENT);
  deliver();
  // The client loads the level (shared here) and starts it.
  ASSERT_TRUE(MultiStartNewLevel(1));
  ASSERT_EQ(NetPlayers[SLOT].join_state, JOIN_MY_INFO);

  // One server frame, then one client frame, 50 ms apart.
  size_t frames = 0;
  const std::vector<int> done_types{8, 17, 20, 85};
  for (; frames < 40; frames++) {
    advance(0.05);
    enter(SERVER);
    deliver();
    const size_t before = Rec().sent.size();
    MultiServeJoiningClients();
    int dones = 0;
    for (size_t i = before; i < Rec().sent.size(); i++)
      if (std::find(done_types.begin(), done_types.end(), Rec().sent[i].bytes[0]) != done_types.end()) dones++;
    EXPECT_LE(dones, 1) << "one stage per server frame";
    enter(CLIENT);
    deliver();
    MultiDoClientFrame();
    if (NetPlayers[SLOT].join_state == JOIN_PLAYING && types_sent_by(CLIENT).back() == MP_CLIENT_POSITION) break;
  }
  ASSERT_LT(frames, 40u) << "the client did not reach the game";
  enter(SERVER);
  deliver();
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_PLAYING);

  std::vector<int> client = types_sent_by(CLIENT);
  const std::vector<int> road{12, 63, 39, 7, 43, 6, 18, 21, 84, 9};
  ASSERT_GE(client.size(), road.size() + 2);
  EXPECT_EQ(std::vector<int>(client.begin(), client.begin() + static_cast<long>(road.size())), road);
  // Positions only after the entry; first the client announces its custom file names, once.
  for (size_t i = 0; i < road.size(); i++) EXPECT_NE(client[i], MP_CLIENT_POSITION);
  EXPECT_EQ(client[road.size()], MP_CUSTOM_PLAYER_DATA);
  EXPECT_EQ(client[road.size() + 1], MP_CLIENT_POSITION);
  EXPECT_EQ(std::count(client.begin(), client.end(), MP_CUSTOM_PLAYER_DATA), 1);

  // The server's answers of the stages, in order: the players (its own record and the client's,
  // with the client's start position), done; the destroyed buildings (none) and done; the join
  // objects (none here), the demo-tracked objects and done; the world states and done.
  std::vector<int> server;
  for (const Bytes& b : reliable_to(SLOT)) server.push_back(b[0]);
  const std::vector<int> answers{MP_CONNECTION_ACCEPTED,
                                 MP_LEVEL_INFO,
                                 MP_PLAYER,
                                 MP_PLAYER,
                                 8,
                                 MP_BUILDING,
                                 17,
                                 MP_JOIN_DEMO_OBJECTS,
                                 20,
                                 MP_WORLD_STATES,
                                 85,
                                 116};
  EXPECT_EQ(server, answers) << "the entering player gets the taunt delay last";
  // Both machines hold the client's ship as a live player ship at its start.
  const object& ship = Objects[Players[SLOT].objnum];
  EXPECT_EQ(ship.type, OBJ_PLAYER);
  EXPECT_EQ(ship.render_type, RT_POLYOBJ);
  enter(CLIENT);
  EXPECT_EQ(Player_object, &ship);
  EXPECT_EQ(MultiCountPlayers(), 2);
  EXPECT_EQ(NetPlayers[0].join_state, JOIN_PLAYING);
}

// ---- The level digest ----

std::string hex(const uint8_t* d, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; i++) {
    snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

// The model's digest of the level bytes "KSLV", the challenge and every used ship as they stand.
std::string model_digest(uint32_t challenge) {
  std::string json = "{\"level\": \"" + hex(reinterpret_cast<const uint8_t*>("KSLV"), 4) +
                     "\", \"challenge\": " + std::to_string(challenge) + ", \"ships\": [";
  bool first = true;
  char num[64];
  auto f = [&](float v) {
    snprintf(num, sizeof num, "%.9g", static_cast<double>(v));
    return std::string(num);
  };
  for (int i = 0; i < MAX_SHIPS; i++) {
    if (!Ships[i].used) continue;
    const ship& s = Ships[i];
    json += std::string(first ? "" : ", ") + "{\"max_thrust\": " + f(s.phys_info.max_thrust) +
            ", \"max_rot_thrust\": " + f(s.phys_info.max_rot_thrust) + ", \"mass\": " + f(s.phys_info.mass) +
            ", \"drag\": " + f(s.phys_info.drag) + ", \"rot_drag\": " + f(s.phys_info.rot_drag) +
            ", \"flags\": " + std::to_string(s.phys_info.flags) + ", \"size\": " + f(s.size) + ", \"batteries\": [";
    for (int b = 0; b < MAX_WBS_PER_OBJ; b++) {
      const static_wb_info& wb = s.static_wb[b];
      json += std::string(b ? ", " : "") + "{\"fire_wait\": [";
      for (int m = 0; m < 8; m++) json += std::string(m ? ", " : "") + f(wb.fire_wait[m]);
      json += "], \"masks\": [";
      for (int m = 0; m < 8; m++) json += std::string(m ? ", " : "") + std::to_string(wb.masks[m]);
      json += "], \"energy\": " + f(wb.energy_usage) + ", \"ammo\": " + f(wb.ammo_usage) +
              ", \"flag\": " + std::to_string(s.battery_flags[b]) + "}";
    }
    json += "]}";
    first = false;
  }
  json += "]}";
  ks_test::ProcessOptions options;
  options.input = json;
  const ks_test::ProcessResult r = ks_test::run_process("/usr/bin/python3", {MP_DIGEST_MODEL}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(JoinService, DigestEqualsTheModelAndAMassApartIsSentAway) {
  // One ship: mass 2.0, drag 0.5, rotational drag 1.0, size 4.0.
  InitShips();
  ASSERT_EQ(AllocShip(), 0);
  strcpy(Ships[0].name, "Zede-DI");
  Ships[0].phys_info.mass = 2.0f;
  Ships[0].phys_info.drag = 0.5f;
  Ships[0].phys_info.rot_drag = 1.0f;
  ASSERT_EQ(Ships[0].size, 4.0f);
  uint8_t digest[16];
  const auto context_before = Level_md5.digest();
  for (uint32_t challenge : {0u, 1234u, 32767u}) {
    MultiComputeJoinDigest(challenge, digest);
    EXPECT_EQ(hex(digest, 16), model_digest(challenge)) << challenge;
  }
  EXPECT_EQ(Level_md5.digest(), context_before) << "the shared context goes on unchanged";

  // The server draws the challenge from one step of the game's random numbers.
  server_with_client(JOIN_OBJECTS);
  game_srand(77);
  MultiServeJoiningClients();
  int seed = 77;
  seed = static_cast<int>(static_cast<unsigned>(seed) * 214013u + 2531011u);
  const uint32_t challenge = static_cast<uint32_t>(seed >> 16) & 0x7fff;
  EXPECT_EQ(reliable_to(SLOT).back(), cat({{20, 7, 0}, u32(challenge)}));
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_WAIT_OBJECTS);
  MultiComputeJoinDigest(challenge, digest);
  EXPECT_EQ(0, memcmp(digest, NetPlayers[SLOT].digest, 16));

  // A client whose ship is 2.5 heavy computes another digest and is sent away; the slot stays.
  enter(CLIENT);
  client_in(JOIN_WAIT_OBJECTS);
  Ships[0].phys_info.mass = 2.5f;
  from_server(cat({{20, 7, 0}, u32(challenge)}));
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_WORLD);
  Ships[0].phys_info.mass = 2.0f;
  Bytes wrong{84, 20, 0, SLOT};
  wrong.insert(wrong.end(), NetPlayers[SLOT].digest, NetPlayers[SLOT].digest + 16);
  enter(SERVER);
  Rec().sent.clear();
  from_client(wrong);
  EXPECT_EQ(reliable_to(SLOT), std::vector<Bytes>{Bytes({0x7B, 0x03, 0x00})});
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_NONE);
  EXPECT_TRUE(NetPlayers[SLOT].flags & NPF_CONNECTED);
  // The right digest moves the slot on.
  NetPlayers[SLOT].join_state = JOIN_WAIT_OBJECTS;
  Bytes right{84, 20, 0, SLOT};
  right.insert(right.end(), digest, digest + 16);
  Rec().sent.clear();
  from_client(right);
  EXPECT_TRUE(Rec().sent.empty());
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_WORLD);
}

// ---- Requests out of their stage ----

TEST_F(JoinService, StageRequestsPassOnlyInTheirOwnState) {
  struct Case {
    Bytes packet;
    int state;  // the one state in which it passes
    int next;
  };
  Bytes zero_digest{84, 20, 0, SLOT};
  zero_digest.resize(20, 0);
  const Case cases[] = {
      {{6, 4, 0, SLOT}, JOIN_GAME_TIME, JOIN_PLAYERS},       {{18, 4, 0, SLOT}, JOIN_WAIT_PLAYERS, JOIN_BUILDINGS},
      {{21, 4, 0, SLOT}, JOIN_WAIT_BUILDINGS, JOIN_OBJECTS}, {zero_digest, JOIN_WAIT_OBJECTS, JOIN_WORLD},
      {{9, 4, 0, SLOT}, JOIN_WAIT_WORLD, JOIN_PLAYING},
  };
  for (const Case& c : cases) {
    for (int state = JOIN_NONE; state <= JOIN_LEAVING; state++) {
      SCOPED_TRACE(std::to_string(c.packet[0]) + " in state " + std::to_string(state));
      server_with_client(state);
      // A zero digest matches only a slot whose challenge was never drawn.
      memset(NetPlayers[SLOT].digest, 0, 16);
      from_client(c.packet);
      EXPECT_EQ(NetPlayers[SLOT].join_state, state == c.state ? c.next : state);
      if (state != c.state) {
        EXPECT_TRUE(Rec().sent.empty());
      }
    }
  }
}

// ---- Pings ----

TEST_F(JoinService, PongsCountOnlyForTheirSenderAndTheServerPassesThemOn) {
  server_with_client(JOIN_PLAYING);
  NetPlayers[2] = net_slot(NPF_CONNECTED, JOIN_PLAYING, 102);
  NetPlayers[2].addr = ks_test::net_address(0x0300007F, 6002);
  NetPlayers[4] = net_slot(NPF_CONNECTED, JOIN_PLAYING, 104);
  NetPlayers[4].addr = ks_test::net_address(0x0400007F, 6004);
  NetPlayers[4].ping_time = 0.5f;
  // A pong from slot 1 naming slot 4 changes nothing.
  from_client(cat({{80, 8, 0, 4}, f32(now() - 0.25f)}), false);
  EXPECT_EQ(NetPlayers[4].ping_time, 0.5f);
  EXPECT_TRUE(Rec().sent.empty());
  // Its own: the round trip, told to the other connected clients.
  const float sent = now();
  advance(0.25);
  from_client(cat({{80, 8, 0, SLOT}, f32(sent)}), false);
  EXPECT_NEAR(NetPlayers[SLOT].ping_time, 0.25f, 0.002f);
  ASSERT_EQ(Rec().sent.size(), 3u);
  for (const Sent& s : Rec().sent) {
    EXPECT_EQ(s.channel, NW_CHANNEL_GAME);
    ASSERT_EQ(s.bytes.size(), 8u);
    EXPECT_EQ(Bytes(s.bytes.begin(), s.bytes.begin() + 4), (Bytes{81, 8, 0, SLOT}));
  }
  // Peer to peer: no relay.
  Rec().sent.clear();
  Netgame.flags |= NGF_PEER_TO_PEER;
  from_client(cat({{80, 8, 0, SLOT}, f32(sent)}), false);
  EXPECT_TRUE(Rec().sent.empty());

  // A client answers a ping with its slot and the time unchanged, and takes the server's figures.
  client_in(JOIN_PLAYING);
  from_server(cat({{79, 8, 0, 0}, f32(12.5f)}), false);
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes, cat({{80, 8, 0, SLOT}, f32(12.5f)}));
  from_server(cat({{81, 8, 0, 5}, f32(0.125f)}), false);
  EXPECT_EQ(NetPlayers[5].ping_time, 0.125f);
  from_server(cat({{81, 8, 0, 40}, f32(0.125f)}), false);  // slot 40: ignored
}

// ---- The ship ban ----

TEST_F(JoinService, AForbiddenShipIsReplacedAndTheReplacementHolds) {
  server_with_client(JOIN_MY_INFO);
  Players[SLOT].ship_permissions = 0x2;  // Tanker only
  Netgame.packets_per_second = 10;
  const Bytes info =
      cat({{7, 0, 0, SLOT}, counted("Alpha"), counted("zede-di"), u32(0), {40}, {0xFF, 0xFF}, counted("Buddy")});
  Bytes sized = info;
  sized[1] = static_cast<uint8_t>(info.size());
  from_client(sized);
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_GAME_TIME);
  EXPECT_EQ(NetPlayers[SLOT].packets_per_second, 10) << "40 asked of a server set to 10";
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes, cat({{118, 10, 0}, {'T', 'a', 'n', 'k', 'e', 'r', 0}}));
  EXPECT_TRUE(Rec().sent[0].urgent);
  EXPECT_EQ(Players[SLOT].ship_index, 1);
  // The client's own record names the allowed ship, and the client keeps it.
  Rec().sent.clear();
  NetPlayers[SLOT].join_state = JOIN_PLAYERS;
  MultiServeJoiningClients();
  const std::vector<Bytes> sent = reliable_to(SLOT);
  ASSERT_EQ(sent.size(), 3u);  // server, client, done
  const Bytes own = sent[1];
  EXPECT_EQ(own[3], SLOT);
  const Bytes tanker = counted("Tanker");
  EXPECT_NE(std::search(own.begin(), own.end(), tanker.begin(), tanker.end()), own.end());
  client_in(JOIN_WAIT_PLAYERS);
  Players[SLOT].ship_index = 0;
  from_server(own);
  EXPECT_EQ(Players[SLOT].ship_index, 1);

  // One asking for 1 packet a second gets 2; a ship name nobody flies gives ship 0.
  server_with_client(JOIN_MY_INFO);
  Players[SLOT].ship_permissions = 0x3;
  Bytes slow = cat({{7, 0, 0, SLOT}, counted("Alpha"), counted("Glider"), u32(0), {1}, {0xFF, 0xFF}, counted("GB")});
  slow[1] = static_cast<uint8_t>(slow.size());
  from_client(slow);
  EXPECT_EQ(NetPlayers[SLOT].packets_per_second, 2);
  EXPECT_EQ(Players[SLOT].ship_index, 0);
}

TEST_F(JoinService, PeerTextsAreCutAndControlBytesReplaced) {
  server_with_client(JOIN_MY_INFO);
  const std::string long_name = "Averyveryverylongcallsign\x01";
  const std::string bot = std::string(40, 'b') + "\x02";
  Bytes info = cat({{7, 0, 0, SLOT}, counted(long_name), counted("Zede-DI"), u32(0), {10}, {3, 0}, counted(bot)});
  info[1] = static_cast<uint8_t>(info.size());
  from_client(info);
  EXPECT_EQ(std::string(Players[SLOT].callsign), "Averyveryverylongca");
  EXPECT_EQ(std::string(Multi_guidebot_names[SLOT]), std::string(31, 'b'));
  EXPECT_EQ(NetPlayers[SLOT].pilot_picture, 3);
  Bytes colour = cat({{7, 0, 0, SLOT}, counted("Red\x01"), counted("Zede-DI"), u32(0), {10}, {3, 0}, counted("GB")});
  colour[1] = static_cast<uint8_t>(colour.size());
  NetPlayers[SLOT].join_state = JOIN_MY_INFO;
  from_client(colour);
  EXPECT_EQ(std::string(Players[SLOT].callsign), "Red?");
}

// The tracker id the connection module wrote travels in the client's information and lands in the
// server's tracker table with the callsign beside it.
TEST_F(JoinService, ATrackedClientsIdReachesTheServersTrackerTable) {
  Tracked_game = true;
  client_in(JOIN_MY_INFO);
  snprintf(Local_tracker_id, sizeof Local_tracker_id, "%s", "T-0042");
  MultiDoClientFrame();
  Bytes info;
  for (const Sent& s : Rec().sent)
    if (s.side == CLIENT && !s.bytes.empty() && s.bytes[0] == 7) info = s.bytes;
  ASSERT_GE(info.size(), 3u);
  info.resize(info[1] | info[2] << 8);
  server_with_client(JOIN_MY_INFO);
  from_client(info);
  EXPECT_STREQ(Multi_tracker_ids[SLOT], "T-0042");
  EXPECT_STREQ(Tracker_players[SLOT].tracker_id, "T-0042");
  EXPECT_STREQ(Tracker_players[SLOT].callsign, "Alpha");
  Tracked_game = false;
  Local_tracker_id[0] = 0;
  Tracker_players[SLOT] = multi_tracker_player{};
  Multi_tracker_ids[SLOT][0] = 0;
}

// ---- The game time and the client's timers ----

TEST_F(JoinService, GameTimeIsTheServersPlusHalfTheRoundTrip) {
  // The server answers with the request's bytes unchanged and its game time.
  server_with_client(JOIN_GAME_TIME);
  Game_time = 50.0f;
  from_client(cat({{43, 7, 0}, f32(100.0f)}), false);
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes, cat({{0x2C, 0x0B, 0x00}, f32(100.0f), f32(50.0f)}));
  // Asked at 100.0, answered with 50.0, received at 100.2.
  client_in(JOIN_WAIT_GAME_TIME);
  Rec().now_ns = 100200000000LL;
  Have_gametime = false;
  from_server(cat({{0x2C, 0x0B, 0x00}, f32(100.0f), f32(50.0f)}), false);
  EXPECT_NEAR(Game_time, 50.1f, 0.002f);
  EXPECT_TRUE(Have_gametime);
  // A time that is no number is refused, and so is one the clock cannot hold: a server's time far
  // past it, or a stamp we never sent that makes the round trip years long. The clock keeps its
  // time (whole seconds of it are taken as ints, in the message log and elsewhere).
  struct refused {
    const char* what;
    float asked, server_time;
  };
  for (const refused& r : {refused{"no number", 100.0f, NAN}, refused{"1.7e38 s", 100.0f, 1.7e38f},
                           refused{"the clock's limit", 100.0f, GAME_TIME_LIMIT},
                           refused{"a stamp of -1e30 s", -1e30f, 50.0f}, refused{"a negative time", 100.0f, -5.0f}}) {
    Have_gametime = false;
    from_server(cat({{0x2C, 0x0B, 0x00}, f32(r.asked), f32(r.server_time)}), false);
    EXPECT_FALSE(Have_gametime) << r.what;
    EXPECT_NEAR(Game_time, 50.1f, 0.002f) << r.what;
  }
}

TEST_F(JoinService, TheClientAsksAgainAfterASecondAndGivesUpAfterTen) {
  client_in(JOIN_MY_INFO);
  MultiDoClientFrame();  // my info
  MultiDoClientFrame();  // game time asked
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_WAIT_GAME_TIME);
  EXPECT_EQ(types_sent_by(CLIENT), (std::vector<int>{7, 43}));
  advance(0.9);
  MultiDoClientFrame();
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_WAIT_GAME_TIME);
  advance(0.2);
  MultiDoClientFrame();
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_GAME_TIME) << "asked again in the next frame";
  for (int i = 0; i < 8; i++) {
    MultiDoClientFrame();
    advance(1.05);
    Netgame.last_server_time = now();
  }
  MultiDoClientFrame();
  MultiDoClientFrame();
  EXPECT_TRUE(NetworkGame()) << "9.5 s after the information went out";
  advance(0.6);
  MultiDoClientFrame();
  MultiDoClientFrame();
  EXPECT_FALSE(NetworkGame()) << "10 s after the information went out";
  ASSERT_FALSE(Rec().shown.empty());
  EXPECT_EQ(Rec().shown.back(), "The server has stopped answering.");
}

// A stage the server never completes (its records damaged and dropped, or lost) while it goes on
// answering otherwise ends the join after the join's step limit, with a text naming the stage.
TEST_F(JoinService, AStageLeftUnfinishedEndsTheJoinNamingIt) {
  struct Case {
    int state;
    const char* shown;
  };
  const Case cases[] = {
      {JOIN_PLAYERS, "The server did not send the players in time."},
      {JOIN_BUILDINGS, "The server did not send the destroyed buildings in time."},
      {JOIN_OBJECTS, "The server did not send the level's objects in time."},
      {JOIN_WORLD, "The server did not send the world state in time."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    GameModeFlags = 4;
    client_in(c.state);
    Player_num = SLOT;  // the leave of the case before moved the player to slot 0
    Rec().shown.clear();
    MultiDoClientFrame();  // the stage's request
    EXPECT_EQ(NetPlayers[SLOT].join_state, c.state + 1);
    for (int i = 0; i < 29; i++) {
      advance(1.0);
      Netgame.last_server_time = now();
      MultiDoClientFrame();
    }
    EXPECT_TRUE(NetworkGame()) << "29 s into the stage";
    advance(1.05);
    Netgame.last_server_time = now();
    MultiDoClientFrame();
    EXPECT_FALSE(NetworkGame()) << "30 s into the stage";
    ASSERT_FALSE(Rec().shown.empty());
    EXPECT_EQ(Rec().shown.back(), c.shown);
  }
}

TEST_F(JoinService, APlayingClientSendsAtItsRateAndLeavesAfterEightSecondsOfSilence) {
  client_in(JOIN_PLAYING);
  NetPlayers[SLOT].next_custom_file = 255;
  // pps 10: the first frame in which the timer passes 0.1 s sends, with the requests.
  Damage_request = 3.0f;
  Damage_request_type = 1;
  Shield_request = 0.5f;
  Frametime = 0.04f;
  MultiDoClientFrame();
  MultiDoClientFrame();
  EXPECT_TRUE(types_sent_by(CLIENT).empty());
  MultiDoClientFrame();
  // The damage and shield requests go first, then the position.
  EXPECT_EQ(types_sent_by(CLIENT), (std::vector<int>{MP_REQUEST_DAMAGE, MP_REQUEST_SHIELDS, MP_CLIENT_POSITION}));
  EXPECT_EQ(Damage_request, 0.0f);
  EXPECT_EQ(Shield_request, 0.0f);
  EXPECT_NE(std::find(Rec().stand_ins.begin(), Rec().stand_ins.end(), "request damage 1"), Rec().stand_ins.end());
  EXPECT_NE(std::find(Rec().stand_ins.begin(), Rec().stand_ins.end(), "request shields 1"), Rec().stand_ins.end());
  // A pending shot goes at once, with its fire record in the same datagram.
  Rec().sent.clear();
  Fire_record = {1, 2, 3, 64, 0};
  MultiDoClientFrame();
  ASSERT_EQ(Rec().sent.size(), 1u);
  const Bytes& d = Rec().sent[0].bytes;
  ASSERT_EQ(d.size(), 41u) << "the 33-byte position, then the fire record";
  EXPECT_EQ(d[32] & 0x8, 0x8) << "the position says fire is pending";
  EXPECT_EQ(Bytes(d.begin() + 33, d.end()), (Bytes{11, 8, 0, SLOT, 2, 3, 64, 0}));
  EXPECT_EQ(Fire_record.pending, 0);

  // Any datagram from the server restarts the 8 s; 8.5 s of silence is the end.
  advance(7.9);
  from_server(mp_packet(119), false);
  MultiDoClientFrame();
  EXPECT_TRUE(NetworkGame());
  advance(8.5);
  MultiDoClientFrame();
  EXPECT_FALSE(NetworkGame());
  EXPECT_EQ(Rec().shown.back(), "The server has stopped answering.");
}

TEST_F(JoinService, ABrokenConnectionSaysSoFirst) {
  client_in(JOIN_PLAYING);
  NetPlayers[SLOT].next_custom_file = 255;
  Rec().socket_up = false;
  MultiDoClientFrame();
  EXPECT_FALSE(NetworkGame());
  ASSERT_EQ(Rec().shown.size(), 2u);
  EXPECT_EQ(Rec().shown[0], "Connection lost");
  EXPECT_EQ(Rec().shown[1], "The server has stopped answering.");
  // The main menu tells the player in a box.
  EXPECT_EQ(MultiTakeLeaveNotice(), "The server has stopped answering.");
}

TEST_F(JoinService, HeartbeatsKeepTheirOwnClock) {
  // The server beats to every connected slot but its own after more than 5 s.
  server_with_client(JOIN_PLAYING);
  MultiSendHeartbeat();
  advance(6);
  MultiSendHeartbeat();
  Rec().sent.clear();
  advance(4.9);
  MultiSendHeartbeat();
  EXPECT_TRUE(Rec().sent.empty());
  advance(0.2);
  MultiSendHeartbeat();
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes, mp_packet(119));
  EXPECT_EQ(Rec().sent[0].to.port, kClient.port);
  // A client after more than 10 s, to the server.
  client_in(JOIN_MY_INFO);
  advance(9.9);
  MultiSendHeartbeat();
  EXPECT_TRUE(Rec().sent.empty());
  advance(0.2);
  MultiSendHeartbeat();
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].to.port, kServer.port);
}

// ---- Entering ----

TEST_F(JoinService, EveryoneIsToldOfAnEntryAndSlotsBeyondTheTableChangeNothing) {
  server_with_client(JOIN_WAIT_WORLD);
  NetPlayers[2] = net_slot(NPF_CONNECTED, JOIN_PLAYING, 102);
  NetPlayers[2].addr = ks_test::net_address(0x0300007F, 6002);
  from_client({9, 4, 0, SLOT});
  EXPECT_EQ(NetPlayers[SLOT].join_state, JOIN_PLAYING);
  const std::vector<Bytes> to_other = reliable_to(2);
  ASSERT_EQ(to_other.size(), 1u);
  EXPECT_EQ(to_other[0][0], MP_PLAYER_ENTERED_GAME);
  EXPECT_EQ(to_other[0][3], SLOT);
  // The newcomer itself gets only the taunt delay.
  const std::vector<Bytes> to_newcomer = reliable_to(SLOT);
  ASSERT_EQ(to_newcomer.size(), 1u);
  EXPECT_EQ(to_newcomer[0][0], 116);
  EXPECT_NE(std::find(Rec().stand_ins.begin(), Rec().stand_ins.end(), "taunt time 0"), Rec().stand_ins.end());

  // A client still joining stores the newcomer without counting it connected.
  const Bytes entered = to_other[0];
  client_in(JOIN_WAIT_BUILDINGS);
  NetPlayers[SLOT] = net_slot(NPF_CONNECTED, JOIN_WAIT_BUILDINGS, 7);
  Bytes about2 = entered;
  about2[3] = 2;
  // The record names slot 1's ship; slot 2's is another object: text 576, the game left.
  from_server(about2);
  EXPECT_FALSE(NetworkGame());
  GameModeFlags = 4;
  client_in(JOIN_WAIT_BUILDINGS);
  Rec().shown.clear();
  Bytes beyond = entered;
  beyond[3] = 40;
  from_server(beyond);
  EXPECT_TRUE(NetworkGame());
  EXPECT_TRUE(Rec().shown.empty());
}

// ---- Hostile cuts ----

TEST_F(JoinService, CutPacketsChangeNothing) {
  struct Case {
    const char* what;
    int side;
    int state;
    Bytes packet;
  };
  Bytes info = cat({{7, 0, 0, SLOT}, counted("Alpha"), counted("Zede-DI"), u32(0), {10}, {0xFF, 0xFF}, counted("GB")});
  info[1] = static_cast<uint8_t>(info.size());
  // A real record of the client's own slot and of the server's.
  server_with_client(JOIN_PLAYERS);
  MultiServeJoiningClients();
  const std::vector<Bytes> records = reliable_to(SLOT);
  ASSERT_EQ(records.size(), 3u);
  Bytes entered;
  {
    server_with_client(JOIN_WAIT_WORLD);
    NetPlayers[2] = net_slot(NPF_CONNECTED, JOIN_PLAYING, 102);
    NetPlayers[2].addr = ks_test::net_address(0x0300007F, 6002);
    from_client({9, 4, 0, SLOT});
    entered = reliable_to(2).at(0);
  }
  const Case cases[] = {
      {"my info", SERVER, JOIN_MY_INFO, info},
      {"server's record", CLIENT, JOIN_WAIT_PLAYERS, records[0]},
      {"own record", CLIENT, JOIN_WAIT_PLAYERS, records[1]},
      {"done players", CLIENT, JOIN_WAIT_PLAYERS, records[2]},
      {"done objects", CLIENT, JOIN_WAIT_OBJECTS, cat({{20, 7, 0}, u32(5)})},
      {"entered", CLIENT, JOIN_PLAYING, entered},
      {"set game time", CLIENT, JOIN_WAIT_GAME_TIME, cat({{44, 11, 0}, f32(1), f32(2)})},
      {"pong", SERVER, JOIN_PLAYING, cat({{80, 8, 0, SLOT}, f32(1)})},
  };
  for (const Case& c : cases) {
    for (size_t len = 3; len < c.packet.size(); len++) {
      SCOPED_TRACE(std::string(c.what) + " cut to " + std::to_string(len));
      if (c.side == SERVER)
        server_with_client(c.state);
      else
        client_in(c.state);
      const netplayer before = NetPlayers[SLOT];
      const float before_time = Game_time;
      Bytes cut(c.packet.begin(), c.packet.begin() + static_cast<long>(len));
      cut[1] = static_cast<uint8_t>(len);
      cut[2] = 0;
      const bool reliable = c.packet[0] != 44 && c.packet[0] != 80;
      if (c.side == SERVER)
        from_client(cut, reliable);
      else
        from_server(cut, reliable);
      EXPECT_TRUE(Rec().sent.empty());
      EXPECT_EQ(NetPlayers[SLOT].join_state, before.join_state);
      EXPECT_EQ(NetPlayers[SLOT].ping_time, before.ping_time);
      EXPECT_EQ(Game_time, before_time);
      EXPECT_TRUE(NetworkGame());
    }
  }
}

}  // namespace
