// Game packets: the framing of datagrams and reliable reads, the gate of every type in every role,
// join state and sender (against the type table typed here as data), the trust rules on real
// sockets, a hostile sweep of cut and flipped packets, the send helpers and the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/netgame.h"
#include "files/stringtable.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "net/tests/net_fixture.h"
#include "platform/args.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"
#include "tests/support/udp_peer.h"

namespace {

// What the packets did: handler calls (type, sender slot), texts shown, leaves, sleeps and sends.
struct Sent {
  network_address to;
  int channel;
  std::vector<uint8_t> bytes;
  bool urgent;
};
struct Record {
  std::vector<std::pair<int, int>> handled;
  std::vector<std::string> shown;
  int leaves = 0;
  std::vector<int> sleeps;
  std::vector<Sent> sent;
};
Record& Rec() {
  static Record r;
  return r;
}

void recording_handler(multi_reader& packet, int slot, const network_address*) {
  Rec().handled.push_back({packet.data[0], slot});
}

// Reads every kind of field until the packet is used up, as a careless handler would.
void reading_handler(multi_reader& packet, int, const network_address*) {
  char text[8];
  vector pos;
  packet.slot();
  packet.objnum();
  packet.position(&pos);
  packet.finite_f32();
  packet.text(text, sizeof text);
  packet.i16();
  packet.u32();
  uint8_t rest[64];
  packet.bytes(rest, packet.left() < 64 ? packet.left() + 1 : 64);  // one byte more than is left
  Rec().handled.push_back({packet.data[0], packet.ok()});
}

// Added to the steady clock: a test moves the clock on by it.
int64_t g_clock_ahead_ns = 0;
int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
             .count() +
         g_clock_ahead_ns;
}

const network_address kServer = ks_test::net_address(0x0100007F, 5000);
const network_address kSlot1 = ks_test::net_address(0x0100007F, 5001);
const network_address kPeer2 = ks_test::net_address(0x0100007F, 5002);
const network_address kStranger = ks_test::net_address(0x0200007F, 6000);

// Puts the machine in a role: a client whose own slot is 1 (state -1: not in a game) with the server
// at slot 0 and a peer at slot 2, or a server (own slot 0 in own_state) with a client at slot 1
// (state -1: no such client).
void be_client(int state, bool peer_to_peer = false) {
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_CLIENT;
  Netgame.server_address = kServer;
  Netgame.flags = peer_to_peer ? NGF_PEER_TO_PEER : 0;
  Player_num = 1;
  if (state < 0) return;
  NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  NetPlayers[0].addr = kServer;
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, state, 1);
  NetPlayers[1].addr = kSlot1;
  NetPlayers[2] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);
  NetPlayers[2].addr = kPeer2;
}

void be_server(int client_state, int own_state = JOIN_PLAYING) {
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_SERVER;
  Player_num = 0;
  NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, own_state);
  if (client_state < 0) return;
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, client_state, 1);
  NetPlayers[1].addr = kSlot1;
}

class Packets : public ::testing::Test {
 protected:
  void SetUp() override {
    Rec() = Record{};
    MultiResetDroppedPacketWarnings();
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    saved_player_ = Player_num;
    for (int t = 1; t <= MULTI_MAX_TYPE; t++) MultiSetPacketHandler(static_cast<uint8_t>(t), recording_handler);
    static const multi_transport_calls transport{
        [](const network_address* to, int channel, const uint8_t* data, int len, bool urgent) {
          Rec().sent.push_back({*to, channel, std::vector<uint8_t>(data, data + len), urgent});
        },
        [](const char* text) { Rec().shown.push_back(text); }};
    MultiInstallTestTransport(&transport);
    static const timer_test_clock clock{steady_ns, [](int ms) { Rec().sleeps.push_back(ms); }};
    timer_InstallTestClock(&clock);
    static multi_level_calls level{};
    level.message = [](const char* name) {
      if (std::string(name) == "leave") Rec().leaves++;
    };
    MultiLevelInstallTestCalls(&level);
  }
  void TearDown() override {
    for (int t = 1; t <= MULTI_MAX_TYPE; t++) MultiSetPacketHandler(static_cast<uint8_t>(t), nullptr);
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    MultiLevelInstallTestCalls(nullptr);
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    MultiResetDroppedPacketWarnings();
    Player_num = saved_player_;
    Log_threshold = saved_threshold_;
  }

  // Hands bytes to the splitting step as a datagram from an address, or as a read of slot's
  // connection.
  static void datagram(const std::vector<uint8_t>& bytes, const network_address& from) {
    MultiProcessBigData(bytes.data(), static_cast<int>(bytes.size()), &from, -1);
  }
  static void reliable(const std::vector<uint8_t>& bytes, int slot) {
    const network_address from = Netgame.local_role == LR_SERVER ? NetPlayers[slot].addr : Netgame.server_address;
    MultiProcessBigData(bytes.data(), static_cast<int>(bytes.size()), &from, slot);
  }
  static std::vector<int> handled_types() {
    std::vector<int> types;
    for (auto& h : Rec().handled) types.push_back(h.first);
    return types;
  }

 private:
  int saved_threshold_ = KS_LOG_INFO;
  int saved_player_ = 0;
};

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

using ks_test::mp_packet;

// ---- Framing ----

TEST_F(Packets, FramingStopsAtTheFirstBadHeader) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int> handled;
    const char* log;  // expected in the log
  };
  const std::vector<uint8_t> good45 = ks_test::mp_position_record(45, 7, 1, 2, 3, 4);
  const std::vector<uint8_t> good119 = mp_packet(119);
  const Case cases[] = {
      {"two good around a corrupt one", join({good45, {27, 2, 0}, good119}), {45}, "Got a corrupted packet!"},
      {"three good ones in order", join({good119, good45, good119}), {119, 45, 119}, nullptr},
      {"an overrun", join({good119, {45, 40, 0, 1, 2, 3}}), {119}, "packet type 45 too short (43>9)!"},
      {"length 00 80 reads as negative", join({good119, {45, 0x00, 0x80, 0}}), {119}, "Got a corrupted packet!"},
      {"type 0", join({{0, 3, 0}, good119}), {}, "Got a corrupted packet!"},
      {"two bytes left", join({good119, {119, 3}}), {119}, "Got a corrupted packet!"},
      {"type 53", join({{53, 3, 0}, good119}), {119}, "Invalid packet type 53!"},
      {"type 124", join({{124, 3, 0}, good119}), {119}, "Invalid packet type 124!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in a second of its own: complaints about corrupt packets are limited per second.
    g_clock_ahead_ns += 2'000'000'000;
    be_client(JOIN_PLAYING);
    Rec().handled.clear();
    ks_test::OutputCapture out;
    datagram(c.bytes, kServer);
    const std::string log = out.text();
    EXPECT_EQ(handled_types(), c.handled);
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST_F(Packets, HandlersReadThroughTheBoundedReader) {
  be_client(JOIN_PLAYING);
  static int slot_read, valid;
  MultiSetPacketHandler(49, [](multi_reader& p, int, const network_address*) {
    slot_read = p.slot();
    const uint8_t on = p.u8();
    if (!p.ok()) return;
    valid++;
    (void)on;
  });
  static char text[6];
  static float when;
  MultiSetPacketHandler(27, [](multi_reader& p, int, const network_address*) {
    p.u32();
    p.text(text, sizeof text);
    when = p.finite_f32();
  });
  ks_test::OutputCapture out;
  valid = 0;
  reliable(mp_packet(49, {31, 1, 2, 0}), 1);
  EXPECT_EQ(valid, 1);
  reliable(mp_packet(49, {32, 1, 2, 0}), 1);  // slot 32: refused, nothing changes
  EXPECT_EQ(slot_read, 32);
  EXPECT_EQ(valid, 1);
  reliable(mp_packet(49, {3}), 1);  // short
  EXPECT_EQ(valid, 1);
  // A text longer than its field is cut and terminated; a time that is no number is refused.
  std::vector<uint8_t> hud = {0, 0, 0, 0, 9, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0};
  ks_test::mp_put_f32(hud, NAN);
  reliable(mp_packet(27, hud), 1);
  EXPECT_STREQ(text, "abcde");
  EXPECT_EQ(when, 0.0f);
  // A text whose length byte runs past the end.
  reliable(mp_packet(27, {0, 0, 0, 0, 40, 'x'}), 1);
  EXPECT_STREQ(text, "");
  const std::string log = out.text();
  EXPECT_NE(log.find("Short packet type 49 (4 bytes)"), std::string::npos) << log;
  EXPECT_NE(log.find("Short packet type 27 (9 bytes)"), std::string::npos) << log;
}

TEST_F(Packets, LeaveNowEndsTheWalkAndAServerNeverLeavesForAClient) {
  // A client leaves on the server's word, whatever its join state, and reads no further.
  for (int state : {JOIN_LEVEL_INFO, JOIN_WAIT_OBJECTS, JOIN_PLAYING}) {
    be_client(state);
    Rec() = Record{};
    reliable(join({mp_packet(123), mp_packet(119)}), 1);
    EXPECT_EQ(Rec().leaves, 1);
    ASSERT_EQ(Rec().shown.size(), 1u);
    EXPECT_EQ(Rec().shown[0], TableText(150, "You have been removed from the game."));
    EXPECT_EQ(Rec().sleeps, std::vector<int>{2000});
    EXPECT_TRUE(Rec().handled.empty());
  }
  // A server drops it.
  be_server(JOIN_PLAYING);
  Rec() = Record{};
  reliable(mp_packet(123), 1);
  EXPECT_EQ(Rec().leaves, 0);

  // A server handler taking the path that would leave drops the packet instead; a client leaves.
  MultiSetPacketHandler(119, [](multi_reader&, int, const network_address*) { MultiShowErrorAndLeave(nullptr); });
  be_server(JOIN_PLAYING);
  Rec() = Record{};
  datagram(join({mp_packet(119), mp_packet(119)}), kSlot1);
  EXPECT_EQ(Rec().leaves, 0);
  EXPECT_TRUE(Rec().shown.empty());
  be_client(JOIN_PLAYING);
  datagram(join({mp_packet(119), mp_packet(119)}), kServer);
  EXPECT_EQ(Rec().leaves, 1);  // the second packet is not handled
  ASSERT_EQ(Rec().shown.size(), 1u);
  EXPECT_EQ(Rec().shown[0], TableText(576, "A network error occurred; leaving the game."));
  // Outside a packet the server's own wrong-side call leaves.
  be_server(JOIN_PLAYING);
  MultiShowErrorAndLeave("wrong side");
  EXPECT_EQ(Rec().leaves, 2);
  EXPECT_EQ(Rec().shown.back(), "wrong side");
}

// ---- The gate ----

// The packet types as the protocol lists them: sent by and to, delivery, accepted when. A joining
// client's stage requests (6, 18, 21, 84, 9) pass only in the server's state of that client that
// precedes them, the only state in which a client sends them.
struct TypeRow {
  int type;
  const char* sent;
  const char* delivery;
  const char* accepted;
};
const TypeRow kTypeTable[] = {
    {1, "server to a joining client", "reliable", "d = -1"},  // MP_CONNECTION_ACCEPTED
    {2, "server to clients", "reliable", "d 10..13"},         // MP_OBJECT
    {3, "server to a joining client", "reliable", "always"},  // MP_PLAYER
    {5, "client to server (peer-to-peer: to every peer); server to clients", "datagram",
     "d = 13"},                                                                          // MP_CLIENT_POSITION
    {6, "client to server", "reliable", "d = 3"},                                        // MP_REQUEST_PLAYERS
    {7, "client to server", "reliable", "d = 2"},                                        // MP_MY_INFO
    {8, "server to a joining client", "reliable", "always"},                             // MP_DONE_PLAYERS
    {9, "client to server", "reliable", "d = 12"},                                       // MP_ENTERING_GAME
    {10, "server to clients", "reliable", "always"},                                     // MP_DISCONNECT
    {11, "client to server; server to clients", "datagram or reliable", "d = 13"},       // MP_FIRE_PLAYER_WB
    {12, "client to server", "datagram", "d = -1"},                                      // MP_ASK_TO_JOIN
    {13, "server to asking client", "datagram", "d = -1; client only"},                  // MP_JOIN_RESPONSE
    {14, "server to clients", "reliable", "d at least 1"},                               // MP_SERVER_QUIT
    {15, "client to server; server to clients", "reliable", "always"},                   // MP_LEAVE_GAME
    {16, "server to clients", "reliable", "d at least 9"},                               // MP_BLOWUP_BUILDING
    {17, "server to a joining client", "reliable", "always; client only"},               // MP_DONE_BUILDINGS
    {18, "client to server", "reliable", "d = 6"},                                       // MP_REQUEST_BUILDINGS
    {19, "server to a joining client", "reliable", "always"},                            // MP_BUILDING
    {20, "server to a joining client", "reliable", "always; client only"},               // MP_DONE_OBJECTS
    {21, "client to server", "reliable", "d = 8"},                                       // MP_REQUEST_OBJECTS
    {22, "server to a joining client", "reliable", "always"},                            // MP_JOIN_OBJECTS
    {23, "server to clients", "reliable", "d 6..13"},                                    // MP_PLAYER_DEAD
    {25, "server to clients", "reliable", "d at least 7"},                               // MP_PLAYER_ENTERED_GAME
    {26, "server to clients", "reliable", "d 6..13; client only, a server ignores it"},  // MP_DAMAGE_PLAYER
    {27, "server to clients", "reliable", "d = 13"},                                     // MP_HUD_MESSAGE
    {28, "client to server", "reliable", "always"},                                      // MP_END_PLAYER_DEATH
    {29, "server to clients", "reliable", "d 6..13"},                                    // MP_RENEW_PLAYER
    {30, "any machine to a server", "datagram", "d = -1"},                               // MP_GAME_INFO_REQUEST
    {31, "server to the asking machine", "datagram", "d = -1"},                          // MP_GAME_INFO
    {33, "client to server", "reliable", "d = 13; server only"},                         // MP_MESSAGE_TO_SERVER
    {34, "game module to game module, either way", "reliable", "d = 13"},                // MP_CUSTOM_DATA
    {35, "server to clients", "reliable", "always"},                                     // MP_DLL_GAME_CALL
    {36, "server to clients", "reliable", "always"},                                     // MP_REMOVE_OBJECT
    {37, "client to server and server to clients, inside the position datagrams", "datagram",
     "always"},                                                                        // MP_GUIDED_POSITION
    {38, "server to clients", "reliable", "always"},                                   // MP_LEVEL_ENDED
    {39, "client to server", "reliable", "d 1..2"},                                    // MP_READY_FOR_LEVEL
    {40, "server to client", "reliable", "d = 1"},                                     // MP_LEVEL_INFO
    {41, "any machine to a server", "datagram", "d = -1"},                             // MP_TRACKER_GAME_INFO_REQUEST
    {42, "server to clients", "reliable", "d 10..13"},                                 // MP_OBJECT_POSITION
    {43, "client to server", "datagram", "d = 3"},                                     // MP_GAMETIME_REQUEST
    {44, "server to client", "datagram", "d 3..4"},                                    // MP_SET_GAMETIME
    {45, "server to clients", "batched", "d = 13"},                                    // MP_ROBOT_POS
    {46, "server to clients", "batched", "d = 13; client only, a server ignores it"},  // MP_ROBOT_FIRE
    {47, "server to clients", "reliable", "d = 13"},                                   // MP_ROBOT_DAMAGE
    {48, "server to clients", "reliable", "d = 13"},                                   // MP_ROBOT_EXPLODE
    {49, "client to server; the server passes it on", "reliable", "d = 13"},           // MP_PLAYER_FIRE_STATE
    {50, "server to one client", "reliable", "d = 13; client only"},                   // MP_ADDITIONAL_DAMAGE
    {51, "server to clients", "batched", "d = 13"},                                    // MP_OBJ_ANIM_UPDATE
    {52, "client to server; the server passes it on", "reliable", "always"},           // MP_REQUEST_COUNTERMEASURE
    {54, "server to clients", "batched", "d = 13"},                                    // MP_PLAY_3D_SOUND
    {56, "server to clients", "batched", "d = 13"},                                    // MP_ROBOT_FIRE_SOUND
    {58, "server to clients", "batched", "d = 13"},                                    // MP_TURRET_UPDATE
    {59, "client to server", "reliable", "always"},                                    // MP_CLIENT_USE_INVENTORY_ITEM
    {60, "server to clients", "reliable", "always"},                                   // MP_REMOVE_INVENTORY_ITEM
    {61, "server to client", "reliable", "always"},                                    // MP_PACKET_COUNT
    {62, "client to server", "reliable", "always"},                                    // MP_SET_PPS
    {63, "client to server", "datagram", "always"},                                    // MP_GREETINGS
    {64, "client to server", "reliable", "always"},                                    // MP_REQUEST_TO_OBSERVE
    {65, "server to clients", "reliable", "always"},                                   // MP_OBSERVER_CHANGE
    {66, "server to client", "datagram", "d = 13; client only, a server ignores it"},  // MP_VISIBLE_PLAYERS
    {67, "either side", "reliable", "always"},                                         // MP_FILE_REQUEST
    {68, "either side", "reliable", "always"},                                         // MP_FILE_DENIED
    {69, "either side", "reliable", "always"},                                         // MP_FILE_DATA
    {70, "either side", "reliable", "always"},                                         // MP_FILE_ACK
    {73, "either side", "reliable", "always"},                                         // MP_FILE_CANCEL
    {75, "client to server; server to clients", "reliable", "always"},                 // MP_CUSTOM_PLAYER_DATA
    {78, "server to clients", "reliable", "always"},                                   // MP_GHOST_OBJECT
    {79, "server to client (peer-to-peer: peer to peer)", "datagram", "always"},       // MP_PING
    {80, "answer to MP_PING", "datagram", "always"},                                   // MP_PONG
    {81, "server to clients", "datagram", "always"},                                   // MP_PLAYER_PING
    {82, "client to server", "reliable", "server only, a client ignores it"},          // MP_REQUEST_DAMAGE
    {83, "client to server", "reliable", "server only, a client ignores it"},          // MP_REQUEST_SHIELDS
    {84, "client to server", "reliable", "d = 10"},                                    // MP_REQUEST_WORLD_STATES
    {85, "server to a joining client", "reliable", "always; client only"},             // MP_DONE_WORLD_STATES
    {86, "server to a joining client", "reliable", "always"},                          // MP_WORLD_STATES
    {87, "server to clients", "reliable", "always"},                                   // MP_ATTACH
    {88, "server to clients", "reliable", "always"},                                   // MP_UNATTACH
    {89, "server to clients", "datagram", "always"},                                   // MP_OBJECT_CONTROL
    {90, "server to clients", "reliable", "always"},                                   // MP_ATTACH_RAD
    {91, "client to server; the server passes it on", "reliable", "always"},           // MP_RELEASE_TIMEOUT_MISSILE
    {92, "client to server", "datagram", "always"},                                    // MP_WEAPON_AMMO_LIMITS
    {93, "client to server", "reliable", "server only, a client ignores it"},          // MP_REQUEST_PEER_DAMAGE
    {94, "server to clients", "reliable", "always"},                                   // MP_MSAFE_FUNCTION
    {95, "server to clients", "reliable", "always"},                                   // MP_MSAFE_POWERUP
    {96, "client to server", "datagram", "server only, a client ignores it"},          // MP_MISSION_INFO_REQUEST
    {97, "server to the asking client", "datagram", "always"},                         // MP_MISSION_INFO
    {98, "client to server", "datagram", "d = 13"},                                    // MP_REQUEST_FIRE_WEAPON
    {99, "server to clients", "datagram", "d = 13"},                                   // MP_FIRE_WEAPON
    {100, "server to a joining client", "reliable", "client only, a server ignores it"},  // MP_JOIN_CANCELLED
    {101, "client to server", "reliable", "d = 13"},                                      // MP_REQUEST_PLAY_TAUNT
    {102, "server to clients", "reliable", "d = 13; a dedicated server ignores it"},      // MP_PLAY_TAUNT
    {103, "client to server", "reliable", "d = 13"},                                      // MP_REQUEST_MARKER
    {104, "client to server", "reliable", "d = 13"},                                      // MP_REQUEST_TYPE_ICON
    {105, "server to clients", "reliable", "d = 13"},                                     // MP_TYPE_ICON
    {106, "nothing sends it", "-", "d = 13"},                                             // MP_REQUEST_TO_MOVE
    {107, "server to client", "datagram", "d = 13"},                                      // MP_MOVE_CORRECTION
    {108, "server to clients", "reliable", "d = 13"},                                     // MP_HIDE_OBJECTS
    {109, "server to a joining client", "reliable", "always"},                            // MP_JOIN_DEMO_OBJECTS
    {110, "client to server", "reliable", "d = 13"},                                      // MP_GUIDEBOT_MENU_REQUEST
    {111, "server to client", "reliable", "d = 13"},                                      // MP_GUIDEBOT_MENU_DATA
    {112, "server to clients", "reliable", "d = 13"},                                     // MP_BREAK_GLASS
    {113, "server to clients", "reliable", "d = 13"},                                     // MP_REMOVE_ABILITY
    {114, "any machine to a server", "datagram", "d = -1"},                               // MP_PLAYER_LIST_REQUEST
    {115, "server to the asking machine", "datagram", "d = -1"},                          // MP_PLAYER_LIST
    {116, "server to clients", "reliable", "always; client only"},                        // MP_AUDIO_TAUNT_DELAY
    {117, "server to clients", "reliable", "d = 13"},                                     // MP_CHANGE_RANK
    {118, "server to a joining client", "reliable", "d 2..13"},                           // MP_BASH_PLAYER_SHIP
    {119, "server to clients; client to server", "datagram", "always"},                   // MP_HEARTBEAT
    {120, "server to clients", "reliable", "always"},                                     // MP_INITIAL_RANK
    {121, "either side", "reliable", "d = 13"},                                           // MP_MISSILE_RELEASE
    {122, "server to clients", "reliable", "d = 13"},                                     // MP_STRIP_PLAYER
    {123, "server to a joining client", "reliable", "always; client only, a server ignores it"},  // MP_LEAVE_NOW
};

bool has(const char* text, const char* part) { return strstr(text, part) != nullptr; }

// The join states in which a row is handled, from its "accepted when" text.
bool accepted_in(const TypeRow& row, int d) {
  const char* a = row.accepted;
  int lo = -1, hi = 14;
  if (sscanf(a, "d = %d", &lo) == 1)
    hi = lo;
  else if (sscanf(a, "d at least %d", &lo) == 1)
    hi = 14;
  else if (sscanf(a, "d %d..%d", &lo, &hi) == 2) {
  } else {
    lo = -1;
    hi = 14;  // always, or only a side named
  }
  return d >= lo && d <= hi;
}

// Which side handles a row: the side named in "accepted when", else the receivers of "sent by".
bool handled_by(const TypeRow& row, bool server) {
  if (has(row.accepted, "client only")) return !server;
  if (has(row.accepted, "server only")) return server;
  const char* s = row.sent;
  if (has(s, "either") || has(s, "answer to")) return true;
  if (has(s, "nothing sends it")) return server;  // a request to move goes to the server
  const bool to_server = has(s, "to server") || has(s, "to a server");
  const bool to_client = has(s, "server to") || has(s, "passes it on") || has(s, "peer to peer");
  return server ? to_server : to_client;
}

enum Sender { FROM_SERVER, FROM_SERVER_RELIABLE, FROM_PEER, FROM_STRANGER, FROM_CLIENT, FROM_CLIENT_RELIABLE };

// Whether the machine hands a packet of the row to its handler, from the table and the rules on
// senders: the server takes only the outside types from a machine that holds no slot and only
// playing; a client outside a game only the join answers and the browse answers; reliable types
// only from a connection; peers only their own position, fire, ping and pong datagrams; a stranger
// only the browse answers before a game.
bool oracle(const TypeRow& row, bool server, int state, Sender sender) {
  const bool reliable_read = sender == FROM_SERVER_RELIABLE || sender == FROM_CLIENT_RELIABLE;
  int d;
  if (server) {
    if (sender == FROM_STRANGER) {
      static const int outside[] = {12, 30, 41, 63, 96, 114};
      if (std::find(std::begin(outside), std::end(outside), row.type) == std::end(outside)) return false;
      d = -1;
    } else {
      d = state;
    }
  } else if (state < 0) {
    static const int outside[] = {1, 13, 31, 96, 97, 115};
    if (std::find(std::begin(outside), std::end(outside), row.type) == std::end(outside)) return false;
    d = -1;
  } else {
    d = state;
  }
  if (!accepted_in(row, d) || !handled_by(row, server)) return false;
  if (strcmp(row.delivery, "reliable") == 0 && !reliable_read) return false;
  if (!server && sender == FROM_STRANGER && (state >= 0 || row.type == 13)) return false;
  if (!server && sender == FROM_PEER) {
    static const int peer[] = {5, 11, 37, 79, 80};
    if (std::find(std::begin(peer), std::end(peer), row.type) == std::end(peer)) return false;
  }
  return true;
}

TEST_F(Packets, GateMatchesTheTypeTableInEveryRoleStateAndSender) {
  ASSERT_EQ(std::size(kTypeTable), 112u);
  const TypeRow* rows[MULTI_MAX_TYPE + 2] = {};
  for (const TypeRow& r : kTypeTable) rows[r.type] = &r;
  ks_test::OutputCapture out;
  int mismatches = 0, handled = 0;
  for (int type = 1; type <= MULTI_MAX_TYPE + 1; type++) {
    for (bool server : {false, true}) {
      for (int state = -1; state <= JOIN_LEAVING; state++) {
        const std::vector<Sender> senders =
            server ? std::vector<Sender>{FROM_CLIENT, FROM_CLIENT_RELIABLE, FROM_STRANGER}
                   : std::vector<Sender>{FROM_SERVER, FROM_SERVER_RELIABLE, FROM_PEER, FROM_STRANGER};
        for (Sender sender : senders) {
          if (server && state < 0 && sender != FROM_STRANGER) continue;  // no client in slot 1
          if (!server && state < 0 && sender == FROM_PEER) continue;     // no peers outside a game
          if (server)
            be_server(state);
          else
            be_client(state, sender == FROM_PEER);
          const uint8_t slot_byte = server ? 1 : sender == FROM_PEER ? 2 : 0;
          const std::vector<uint8_t> bytes = mp_packet(static_cast<uint8_t>(type), {slot_byte, 0, 0, 0, 0});
          Rec() = Record{};
          switch (sender) {
            case FROM_SERVER: datagram(bytes, kServer); break;
            case FROM_SERVER_RELIABLE: reliable(bytes, 1); break;
            case FROM_PEER: datagram(bytes, kPeer2); break;
            case FROM_STRANGER: datagram(bytes, kStranger); break;
            case FROM_CLIENT: datagram(bytes, kSlot1); break;
            case FROM_CLIENT_RELIABLE: reliable(bytes, 1); break;
          }
          const bool got = !Rec().handled.empty() || Rec().leaves > 0;
          const bool want = rows[type] && oracle(*rows[type], server, state, sender);
          handled += got;
          if (got != want && ++mismatches < 20)
            ADD_FAILURE() << "type " << type << (server ? " server" : " client") << " state " << state << " sender "
                          << sender << ": handled " << got << ", table says " << want;
        }
      }
    }
  }
  (void)out.text();
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(handled, 1000);

  // A server still loading drops everything, even the outside requests.
  be_server(JOIN_PLAYING, JOIN_NONE);
  Rec() = Record{};
  for (int type : {12, 30, 63, 119}) datagram(mp_packet(static_cast<uint8_t>(type), {0}), kStranger);
  reliable(mp_packet(119), 1);
  EXPECT_TRUE(Rec().handled.empty());
}

TEST_F(Packets, SendersMayNameOnlyThemselves) {
  // A client's packet naming another slot is dropped on the server, for every such type.
  for (int type : {5, 6, 7, 9, 11, 18, 21, 37, 39, 49, 80, 84, 91, 98, 106}) {
    SCOPED_TRACE(type);
    const int state = type == 7    ? 2
                      : type == 39 ? 1
                      : type == 6  ? 3
                      : type == 18 ? 6
                      : type == 21 ? 8
                      : type == 84 ? 10
                      : type == 9  ? 12
                                   : JOIN_PLAYING;
    be_server(state);
    Rec() = Record{};
    for (uint8_t named : {1, 2, 0, 32}) {
      const std::vector<uint8_t> bytes = mp_packet(static_cast<uint8_t>(type), {named, 0, 0, 0, 0});
      reliable(bytes, 1);
      datagram(bytes, kSlot1);
    }
    ASSERT_FALSE(Rec().handled.empty());
    for (auto& h : Rec().handled) EXPECT_EQ(h.second, 1);
  }
  // A peer may send only about itself.
  be_client(JOIN_PLAYING, true);
  Rec() = Record{};
  datagram(mp_packet(5, {3, 0, 0, 0}), kPeer2);
  datagram(mp_packet(5, {2, 0, 0, 0}), kPeer2);
  ASSERT_EQ(Rec().handled.size(), 1u);
  EXPECT_EQ(Rec().handled[0].second, 2);
  // Without the peer-to-peer flag a peer's datagram counts for nothing.
  be_client(JOIN_PLAYING, false);
  Rec() = Record{};
  datagram(mp_packet(5, {2, 0, 0, 0}), kPeer2);
  EXPECT_TRUE(Rec().handled.empty());
}

TEST_F(Packets, OnlyTheServersDataIsASignOfLife) {
  be_client(JOIN_PLAYING);
  Netgame.last_server_time = -5;
  datagram(mp_packet(119), kStranger);
  EXPECT_EQ(Netgame.last_server_time, -5);
  datagram(mp_packet(119), kServer);
  EXPECT_GE(Netgame.last_server_time, 0);
  // A server marks the slot that sent, and drops a connected player's game-info request whole.
  be_server(JOIN_PLAYING);
  NetPlayers[1].last_packet_time = -5;
  Rec() = Record{};
  datagram(join({mp_packet(30, {10}), mp_packet(119)}), kSlot1);
  EXPECT_TRUE(Rec().handled.empty());
  datagram(mp_packet(119), kSlot1);
  EXPECT_EQ(handled_types(), std::vector<int>{119});
  EXPECT_GE(NetPlayers[1].last_packet_time, 0);
  datagram(mp_packet(30, {10}), kStranger);
  EXPECT_EQ(handled_types(), (std::vector<int>{119, 30}));
}

// ---- The trust rules on real sockets ----

// A channel-2 datagram of the reliable layer: channel byte, the 10-byte header, then data.
std::vector<uint8_t> reliable_wire(uint8_t type, uint16_t seq, const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> p = {NW_CHANNEL_RELIABLE, type, 0};
  ks_test::mp_put_u16(p, seq);
  ks_test::mp_put_u16(p, static_cast<uint16_t>(data.size()));
  ks_test::mp_put_f32(p, 1.5f);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

class PacketSockets : public Packets {
 protected:
  void SetUp() override {
    Packets::SetUp();
    MultiInstallTestTransport(nullptr);
    static const multi_transport_calls shown_only{nullptr, [](const char* text) { Rec().shown.push_back(text); }};
    MultiInstallTestTransport(&shown_only);
    ResetArgs();
    Game_port = 0;
    ks_test::OutputCapture quiet;
    nw_InitNetworking();
    nw_InitSockets();
    network_address mine{};
    nw_GetMyAddress(&mine);
    port_ = mine.port;
  }
  void TearDown() override {
    {
      ks_test::OutputCapture quiet;
      CloseNetworking();
    }
    Game_port = 2092;
    ResetArgs();
    Packets::TearDown();
  }

  // The peer opens a reliable connection to this machine's layer, which hands out its number.
  int connect(const ks_test::UdpPeer& peer) {
    network_address from{};
    from.address = ks_test::loopback_address();
    from.port = peer.port();
    from.connection_type = CONNECTION_IP;
    const uint32_t cookie = nw_HandshakeCookie(&from, 1.5f);
    peer.send_to(port_, reliable_wire(RPT_CONNECT, RELIABLE_CONNECT_SEQ));
    peer.send_to(port_, reliable_wire(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ,
                                      {static_cast<uint8_t>(cookie), static_cast<uint8_t>(cookie >> 8),
                                       static_cast<uint8_t>(cookie >> 16), static_cast<uint8_t>(cookie >> 24)}));
    for (int i = 0; i < 500; i++) {
      nw_PumpNetwork();
      const int n = nw_CheckListenSocket(&from);
      if (n >= 0) return n;
      timer_SleepMs(1);
    }
    return -1;
  }

  // Runs the receive path for up to ms milliseconds, or until done says so.
  template <typename Done>
  void receive_for(int ms, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end && !done()) {
      MultiProcessIncoming();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ks_test::UdpPeer server_peer_;
  ks_test::UdpPeer foreign_;
  uint16_t port_ = 0;
};

TEST_F(PacketSockets, AClientLeavesOnlyOnTheServersConnection) {
  ks_test::OutputCapture log;
  be_client(JOIN_PLAYING);
  Netgame.server_address = net_test::address_of(server_peer_);
  NetPlayers[0].addr = Netgame.server_address;
  const int connection = connect(server_peer_);
  ASSERT_GT(connection, 0);
  NetPlayers[1].reliable_socket = static_cast<uint64_t>(connection);
  const std::vector<uint8_t> leave = {NW_CHANNEL_GAME, 0x7B, 0x03, 0x00};
  // From a foreign port, and even from the server's own as a datagram: nothing.
  ASSERT_TRUE(foreign_.send_to(port_, leave));
  ASSERT_TRUE(server_peer_.send_to(port_, leave));
  ASSERT_TRUE(server_peer_.send_to(port_, {NW_CHANNEL_GAME, 119, 3, 0}));  // a heartbeat gets through
  receive_for(500, [] { return !Rec().handled.empty(); });
  receive_for(50, [] { return false; });
  EXPECT_EQ(Rec().leaves, 0);
  EXPECT_EQ(handled_types(), std::vector<int>{119});
  // The same bytes on the reliable stream.
  ASSERT_TRUE(server_peer_.send_to(port_, reliable_wire(RPT_DATA, 0, {0x7B, 0x03, 0x00})));
  receive_for(1000, [] { return Rec().leaves > 0; });
  EXPECT_EQ(Rec().leaves, 1);
  ASSERT_EQ(Rec().shown.size(), 1u);
  EXPECT_EQ(Rec().shown[0], TableText(150, "You have been removed from the game."));
  EXPECT_EQ(Rec().sleeps, std::vector<int>{2000});
}

TEST_F(PacketSockets, AServerDropsWhatAClientMayNotSend) {
  ks_test::OutputCapture log;
  be_server(JOIN_PLAYING);
  ks_test::UdpPeer& client = server_peer_;
  NetPlayers[1].addr = net_test::address_of(client);
  NetPlayers[1].reliable_socket = 0;
  // Robot damage is the server's to send: from a client it is dropped; the client's heartbeat is
  // taken and the other packets of its datagram too.
  std::vector<uint8_t> damage = {NW_CHANNEL_GAME, 0x2F, 0x0F, 0x00};
  damage.resize(damage.size() + 12, 0);
  ASSERT_TRUE(client.send_to(port_, damage));
  ASSERT_TRUE(
      client.send_to(port_, {NW_CHANNEL_GAME, 0x2F, 0x0F, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 119, 3, 0}));
  receive_for(500, [] { return !Rec().handled.empty(); });
  receive_for(50, [] { return false; });
  EXPECT_EQ(handled_types(), std::vector<int>{119});
  ASSERT_EQ(Rec().handled.size(), 1u);
  EXPECT_EQ(Rec().handled[0].second, 1);
  // On the client's connection the same: dropped, and the server stays.
  const int connection = connect(client);
  ASSERT_GT(connection, 0);
  NetPlayers[1].reliable_socket = static_cast<uint64_t>(connection);
  std::vector<uint8_t> payload(damage.begin() + 1, damage.end());
  payload.insert(payload.end(), {0x7B, 0x03, 0x00, 15, 3, 0});
  ASSERT_TRUE(client.send_to(port_, reliable_wire(RPT_DATA, 0, payload)));
  receive_for(1000, [] { return Rec().handled.size() > 1; });
  EXPECT_EQ(handled_types(), (std::vector<int>{119, 15}));
  EXPECT_EQ(Rec().leaves, 0);
}

// ---- Hostile input ----

// Every packet the builders make, cut at every length and with bytes flipped (fixed seed), each in
// a buffer of exactly its size, in both roles and every join state, as datagram and as reliable
// read: the sanitizers see any read past the end.
TEST_F(Packets, HostileSweepReadsNothingPastTheEnd) {
  for (int t = 1; t <= MULTI_MAX_TYPE; t++) MultiSetPacketHandler(static_cast<uint8_t>(t), reading_handler);
  std::vector<std::vector<uint8_t>> packets = ks_test::mp_sample_packets(1);
  for (auto& p : ks_test::mp_sample_packets(0)) packets.push_back(p);
  packets.push_back(ks_test::mp_robot_pos_datagram());
  std::mt19937 random(127);
  std::vector<std::vector<uint8_t>> inputs;
  for (const auto& p : packets) {
    for (size_t n = 0; n <= p.size(); n++) inputs.emplace_back(p.begin(), p.begin() + static_cast<long>(n));
    for (int flip = 0; flip < 24; flip++) {
      std::vector<uint8_t> q = p;
      const int count = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < count; i++) q[random() % q.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
      inputs.push_back(q);
    }
  }
  ks_test::OutputCapture out;
  size_t runs = 0;
  for (bool server : {false, true}) {
    for (int state = -1; state <= JOIN_LEAVING; state++) {
      for (const auto& input : inputs) {
        if (server)
          be_server(state < 0 ? JOIN_PLAYING : state);
        else
          be_client(state);
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + (input.empty() ? 1 : 0)]);
        if (!input.empty()) memcpy(exact.get(), input.data(), input.size());
        const int len = static_cast<int>(input.size());
        const network_address from = server ? kSlot1 : kServer;
        MultiProcessBigData(exact.get(), len, &from, -1);
        MultiProcessBigData(exact.get(), len, &from, 1);
        runs += 2;
      }
    }
  }
  (void)out.text();
  EXPECT_GT(runs, 10000u);
  EXPECT_FALSE(Rec().handled.empty());
}

// ---- Sending ----

TEST_F(Packets, SendHelpersPickTheirSlots) {
  be_server(JOIN_PLAYING);
  const struct {
    int slot;
    uint32_t flags;
    int state;
    uint64_t socket;
  } slots[] = {{1, NPF_CONNECTED, 13, 5}, {2, NPF_CONNECTED, 5, 6},
               {3, NPF_CONNECTED, 14, 7}, {4, 0, 13, 8},
               {5, NPF_CONNECTED, 13, 0}, {6, NPF_CONNECTED, 13, RELIABLE_NO_SOCKET}};
  for (const auto& s : slots) {
    NetPlayers[s.slot] = ks_test::net_slot(s.flags, s.state, s.socket);
    NetPlayers[s.slot].addr = ks_test::net_address(0x0100007F, static_cast<uint16_t>(7000 + s.slot));
  }
  NetPlayers[0].reliable_socket = 9;
  auto ports = [] {
    std::vector<int> p;
    for (const Sent& s : Rec().sent) p.push_back(s.to.port - 7000);
    return p;
  };
  const uint8_t data[] = {119, 3, 0};
  MultiSendToAllExcept(-1, data, 3, JOIN_PLAYERS, true);
  EXPECT_EQ(ports(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(Rec().sent[0].urgent);
  EXPECT_EQ(Rec().sent[0].channel, NW_CHANNEL_RELIABLE);
  Rec().sent.clear();
  MultiSendToAllExcept(1, data, 3, JOIN_NONE, false);
  EXPECT_EQ(ports(), std::vector<int>{2});
  EXPECT_FALSE(Rec().sent[0].urgent);
  Rec().sent.clear();
  MultiSendToAllDatagram(data, 3, -1);
  EXPECT_EQ(ports(), (std::vector<int>{1, 2, 3, 5, 6}));
  EXPECT_EQ(Rec().sent[0].channel, NW_CHANNEL_GAME);
  Rec().sent.clear();
  MultiSendToAllDatagram(data, 3, JOIN_PLAYING);
  EXPECT_EQ(ports(), (std::vector<int>{1, 5, 6}));
  Rec().sent.clear();
  MultiSendLeaveNow(2);
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes, (std::vector<uint8_t>{0x7B, 3, 0}));
  EXPECT_FALSE(Rec().sent[0].urgent);
  Rec().sent.clear();
  // The batch of a slot leaves as one datagram to its address.
  Multi_batch_size[1] = 3;
  memcpy(Multi_batch_buffer[1], data, 3);
  MultiFlushUnreliableBuffer(1);
  ASSERT_EQ(ports(), std::vector<int>{1});
  EXPECT_EQ(Rec().sent[0].channel, NW_CHANNEL_GAME);
  EXPECT_EQ(Rec().sent[0].bytes, std::vector<uint8_t>(data, data + 3));
  EXPECT_EQ(Multi_batch_size[1], 0);
}

TEST_F(Packets, PacketsAndPositionsAreBuiltLittleEndian) {
  uint8_t buffer[32] = {};
  int pos = 2;
  MultiStartPacket(45, buffer, &pos);
  EXPECT_EQ(pos, 5);
  const struct {
    vector in;
    uint8_t bytes[4];
    float x, z;
  } cases[] = {
      {{100.5f, 7.0f, 2.0f}, {0x48, 0x06, 0x20, 0x00}, 100.5f, 2.0f},
      {{-1.0f, 0.0f, 4095.9375f}, {0xF0, 0xFF, 0xFF, 0xFF}, 4095.0f, 4095.9375f},  // low 16 bits of -16
      {{NAN, 0.0f, 1e30f}, {0, 0, 0, 0}, 0.0f, 0.0f},                              // no number, out of range
      {{4096.0f, 0.0f, 0.03f}, {0, 0, 0, 0}, 0.0f, 0.0f},                          // wraps; truncates
  };
  for (const auto& c : cases) {
    int at = pos;
    MultiPackPosition(&c.in, buffer, &at);
    EXPECT_EQ(at, pos + 8);
    EXPECT_EQ(0, memcmp(buffer + pos, c.bytes, 4));
    vector out{};
    at = pos;
    MultiUnpackPosition(&out, buffer, &at);
    EXPECT_EQ(out.x, c.x);
    EXPECT_EQ(out.z, c.z);
    EXPECT_EQ(memcmp(&out.y, &c.in.y, 4), 0);
  }
  MultiEndPacket(13, buffer, 2);
  EXPECT_EQ(buffer[2], 45);
  EXPECT_EQ(buffer[3], 13);
  EXPECT_EQ(buffer[4], 0);
  int read = 0;
  MultiSkipPacketHeader(&read);
  EXPECT_EQ(read, 3);
}

// ---- The records ----

TEST_F(Packets, RecordsStartEmptyAndTakeTheGameDefaults) {
  EXPECT_EQ(sizeof(netplayer), 1432u);
  EXPECT_EQ(sizeof(netgame_info), 496u);
  EXPECT_EQ(offsetof(netgame_info, server_address), 444u);
  Netgame = netgame_info{};
  Netgame.time_limit = 77;
  Netgame.local_role = LR_SERVER;
  strcpy(Netgame.mission_title, "kept");
  Netgame.flags = NGF_PEER_TO_PEER | NGF_MOUSELOOK;
  MultiSetDefaultNetgame();
  EXPECT_STREQ(Netgame.module_name, "Anarchy.ksm");
  EXPECT_STREQ(Netgame.connection_name, "Direct TCP~IP");
  EXPECT_STREQ(Netgame.mission, "fury.mnk");
  EXPECT_STREQ(Netgame.name, "Generic KS Game");
  EXPECT_EQ(Netgame.packets_per_second, 10);
  EXPECT_EQ(Netgame.respawn_time, 60u);
  EXPECT_EQ(Netgame.flags, static_cast<uint32_t>(NGF_RANDOM_RESPAWN));
  EXPECT_EQ(Netgame.max_players, 8u);
  EXPECT_EQ(Netgame.difficulty, 2);
  EXPECT_EQ(Netgame.time_limit, 77u);
  EXPECT_EQ(Netgame.local_role, LR_SERVER);
  EXPECT_STREQ(Netgame.mission_title, "kept");
  // Join states and flags keep their numbers.
  EXPECT_EQ(JOIN_NONE, 0);
  EXPECT_EQ(JOIN_WAIT_GAME_TIME, 4);
  EXPECT_EQ(JOIN_WORLD, 11);
  EXPECT_EQ(JOIN_LEAVING, 14);
  EXPECT_EQ(NPF_TRACKER_LEFT | NPF_RANK_SENT | NPF_SERVER, 0x52);
  EXPECT_EQ(NGF_SPEW_NO_TIMEOUT | NGF_SMOOTHING | NGF_HUD_COUNTER, 0x40804);
  // Slots are found by the whole address, only while connected.
  be_server(JOIN_PLAYING);
  EXPECT_EQ(MultiFindSlotByAddress(&kSlot1), 1);
  network_address other = kSlot1;
  other.reserved1[0] = 1;
  EXPECT_EQ(MultiFindSlotByAddress(&other), -1);
  NetPlayers[1].flags = NPF_TRACKER_LEFT;
  EXPECT_EQ(MultiFindSlotByAddress(&kSlot1), -1);
}

}  // namespace
