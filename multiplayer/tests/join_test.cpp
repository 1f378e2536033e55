// Joining a server, being one and the game list, byte for byte: the join answers, the accepted
// connection, ready and level information, game and mission information, hostile packets of
// each of them, the answer limit, the server's start, its listen check and the sweep of silent
// clients on the test clock.
#include <cstdio>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "files/texture.h"
#include "objects/object_table.h"
#include "tables/object_info.h"
#include "common/dedicated.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "menus/pilot.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "objects/object.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "services/game_module.h"
#include "services/server.h"
#include "sound/audio_taunt.h"
#include "tables/ship.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::mp_packet;

// One packet handed to the transport. The bytes are a copy, so a test can compare them after the
// sender has reused or released its own buffer.
struct Sent {
  network_address to;
  int channel;
  Bytes bytes;
};
// What the fakes saw and what they are scripted to do next. The call tables below hold lambdas
// without captures, which cannot carry state, so they reach this through Rec(). SetUp replaces the
// whole record, so a test starts with empty lists and a clock it can count on.
struct Record {
  std::vector<Sent> sent;
  std::vector<std::string> shown;
  std::vector<std::string> messages;
  std::vector<uint64_t> closed;
  std::vector<std::string> missions;
  int64_t now_ns = 0;
  // A pending connection's socket, or -1 for none. The fake listen call hands it out once and puts
  // -1 back, so a second check finds nothing waiting.
  int listen_socket = -1;
  network_address listen_peer{};
  uint64_t down_socket = 0;  // the one connection the transport reports closed
  int veto = 0;
  // The server of a joining client, played by the waits' step: the answer to the next
  // MP_ASK_TO_JOIN, and one answer (over the connection) to each MP_READY_FOR_LEVEL in turn.
  Bytes join_answer;
  // Answer n goes out for the n-th ready message. When the list is shorter than the number of
  // ready messages, the later ones stay unanswered, which is how a silent server is played.
  std::vector<Bytes> ready_answers;
  size_t readies_answered = 0;
  // Escape is pressed in this wait step (counted from 1; 0: never).
  int escape_at_step = 0;
  // Counts steps since the record was made or the test last zeroed it. A test that sets
  // escape_at_step after earlier waits must zero this first, or the step it names may already be
  // past.
  int wait_steps = 0;
  // The test clock when the last "leave" was reported.
  int64_t left_at_ns = 0;
};
Record& Rec() {
  static Record r;
  return r;
}

const network_address kServer = ks_test::net_address(0x0100007F, 2092);
const network_address kAsker = ks_test::net_address(0x0200007F, 6000);

// Text as it stands in a packet: the characters followed by a terminating zero.
Bytes text_bytes(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Low byte first, whatever the machine's own order: 0x1234 becomes 34 12. u32 builds on this and
// puts the low half first, so 77 becomes 4D 00 00 00.
Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes u32(uint32_t v) { return cat({u16(static_cast<uint16_t>(v)), u16(static_cast<uint16_t>(v >> 16))}); }
// Copies the bit pattern rather than converting the value, so NaN and the infinities pass through
// unchanged and can be used as packet contents.
Bytes f32(float f) {
  uint32_t v;
  memcpy(&v, &f, 4);
  return u32(v);
}
// A length byte that counts the terminating zero, then the text: "fury.mnk" gives 9, eight
// characters and 0. The byte holds at most 255, so the text may have at most 254 characters.
Bytes counted(const std::string& s) { return cat({{static_cast<uint8_t>(s.size() + 1)}, text_bytes(s)}); }

// Moves the test clock only; no real time passes. The clock counts nanoseconds, so 0.005 s adds
// about 5,000,000.
void advance(float seconds) { Rec().now_ns += static_cast<int64_t>(seconds * 1e9); }

// What the server's start and a disconnect ask of owners not built yet (their test records).
struct SeamLog {
  std::vector<int> digest, guidebots;
};
SeamLog& Seams() {
  static SeamLog log;
  return log;
}
// Records the two messages for as long as the object lives and removes the call table when it goes
// out of scope, also when a failed ASSERT returns from the test early.
struct WatchSeams {
  WatchSeams() {
    Seams() = SeamLog{};
    // Static because the install call is handed its address and it must outlive this constructor.
    // Only player_message is filled in; the other entries stay null.
    static multi_object_calls multi{};
    multi.player_message = [](const char* what, int a, int) {
      // Messages are told apart by their text, and the first number that comes with one is kept:
      // the ship index for a digest, the player slot for a guidebot.
      if (!strcmp(what, "ship digest")) Seams().digest.push_back(a);
      if (!strcmp(what, "clear guidebot")) Seams().guidebots.push_back(a);
    };
    MultiObjectsInstallTestCalls(&multi);
  }
  ~WatchSeams() { MultiObjectsInstallTestCalls(nullptr); }
};

// The fixture swaps network, clock, level messages, join calls and game module for recording
// fakes, then sets up one ship and a mission of three levels. Tests choose a role with one of the
// be_ helpers, feed packets in through datagram or reliable, and read the outcome from Rec() and
// the game's globals. Those globals are shared by the whole program, so TearDown puts them back.
class Join : public ::testing::Test {
 protected:
  void SetUp() override {
    Rec() = Record{};
    // The clock starts at 1000 s. The server start test depends on this number for its heartbeat
    // time, its idle time and its random seed.
    Rec().now_ns = 1000LL * 1000000000LL;
    saved_threshold_ = Log_threshold;
    // Several tests search the log for information lines, which a higher threshold would hold
    // back.
    Log_threshold = KS_LOG_INFO;
    saved_player_ = Player_num;
    static const multi_transport_calls transport{
        [](const network_address* to, int channel, const uint8_t* data, int len, bool) {
          Rec().sent.push_back({*to, channel, Bytes(data, data + len)});
        },
        [](const char* text) { Rec().shown.push_back(text); }};
    MultiInstallTestTransport(&transport);
    // Sleeping moves the same clock that is read for the time, so a wait of a minute finishes at
    // once and its length can still be measured.
    static const timer_test_clock clock{[] { return Rec().now_ns; },
                                        [](int ms) { Rec().now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    static multi_level_calls level{};
    level.message = [](const char* name) {
      Rec().messages.push_back(name);
      // The time is kept because leaving takes time of its own; a test that measures a wait has to
      // stop its count here and not when the call returns.
      if (std::string(name) == "leave") Rec().left_at_ns = Rec().now_ns;
    };
    level.poll_level_info = nullptr;
    MultiLevelInstallTestCalls(&level);
    // One step of a waiting loop: 5 ms pass, the scripted server answers what was sent so far, and
    // only then is Escape considered. An answer due in the same step is therefore delivered before
    // the key is pressed. At 5 ms a step, step 200 falls 1 s after the wait began.
    static const multi_join_calls join{[] {
                                         advance(0.005f);
                                         play_joining_server();
                                         if (++Rec().wait_steps == Rec().escape_at_step) {
                                           // The key goes down and up within one step, so the wait
                                           // has to notice a press that is already over when it
                                           // looks at the keyboard.
                                           ddio_UpdateKeyState(KEY_ESC, true);
                                           ddio_UpdateKeyState(KEY_ESC, false);
                                         }
                                       },
                                       [](network_address* peer) {
                                         // Take the socket out before returning it, so one
                                         // scripted connection is accepted once.
                                         const int s = Rec().listen_socket;
                                         Rec().listen_socket = -1;
                                         *peer = Rec().listen_peer;
                                         return s;
                                       },
                                       [](uint64_t socket) { return socket == Rec().down_socket ? 0 : 1; },
                                       [](uint64_t socket) { Rec().closed.push_back(socket); },
                                       [](const char* name) {
                                         // Each mission is reported as opened, and its name is
                                         // noted. An empty list therefore proves that a packet was
                                         // turned away before its mission name was used.
                                         Rec().missions.push_back(name);
                                         return true;
                                       }};
    MultiInstallTestJoinTransport(&join);
    // Only event 1297 gets a result from here, the scripted veto; for other events info is left as
    // it came. The join test sets the veto to 1 to have the game module refuse a player.
    static const game_module_calls module{[](int event, dllinfo* info) {
                                            if (event == 1297) info->result = Rec().veto;
                                          },
                                          [](const char*, int) { return 1; }};
    GameModuleInstallTestCalls(&module);
    MultiInstallJoinHandlers();
    // Answers are counted by the second and each test begins at the same clock second, so a count
    // left by an earlier test would use up part of this one's allowance.
    MultiResetAnswerLimit();
    // The dropped-packet warnings are limited to ten a second, and every test's clock starts at the
    // same second: the lines an earlier test used up would hide the ones a test here reads.
    MultiResetDroppedPacketWarnings();
    for (player& p : Players) p = player{};
    InitShips();
    // The only ship in the table, at index 0. Tests rely on that index, both as the ship of a
    // player whose pilot names an unknown one and as the ship reported for the digest.
    const int ship = AllocShip();
    strcpy(Ships[ship].name, "Zede-DI");
    // Levels 1 to 3 are valid and level 2 is being played. Server answers are expected to carry
    // the 2, and the level information tests use 0, 4 and 255 as levels outside the mission.
    Current_mission.num_levels = 3;
    Current_mission.cur_level = 2;
    for (auto& url : Current_mission.msn_urls) url[0] = 0;
    Num_network_games = 0;
    Game_list_changed = false;
    Dedicated_server = false;
    Tracked_game = false;
    multi_accept_state = true;
    // The same value MultiStartServer is expected to leave here. Leaving a game ends the network
    // game, so a test that joins several times has to set it again.
    GameModeFlags = 4;
  }
  void TearDown() override {
    // Unload the game module first, while the fake module calls it was loaded through are still
    // installed.
    FreeGameDLL();
    GameModuleInstallTestCalls(nullptr);
    MultiInstallTestJoinTransport(nullptr);
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    MultiLevelInstallTestCalls(nullptr);
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    for (player& p : Players) p = player{};
    InitShips();
    Current_mission.num_levels = 0;
    Current_mission.cur_level = 0;
    Num_network_games = 0;
    Dedicated_server = false;
    Tracked_game = false;
    GameModeFlags = 0;
    // The server start test gathers a command line of its own; its options must not reach a later
    // test.
    ResetArgs();
    MultiResetDroppedPacketWarnings();
    Player_num = saved_player_;
    Log_threshold = saved_threshold_;
  }

  // A playing server in slot 0 with the default game's settings.
  static void be_server() {
    // Start from empty slots and settings, so the helper can be called again for each row of a
    // table without players from the row before.
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    MultiSetDefaultNetgame();
    Netgame.version = MULTI_VERSION;
    strcpy(Netgame.mission_title, "Fury");
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    // The host itself takes slot 0 and counts as a player, so joining clients are given slots from
    // 1 up.
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    strcpy(Players[0].callsign, "Host");
  }
  // A client outside any game that asked kServer (own slot 0 until accepted).
  static void be_joining_client() {
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    Netgame.local_role = LR_CLIENT;
    // The packet helper reliable() sends from this address when the local role is client, and the
    // scripted join answer comes from the same one.
    Netgame.server_address = kServer;
    Player_num = 0;
    // The socket of the connection that carries the accept packet. It sits in slot 0 until then;
    // the slot test expects this 7 in the slot the server assigned.
    NetPlayers[0].reliable_socket = 7;
    strcpy(Players[0].callsign, "Pilot");
  }
  // A connected client in slot 2 in join state 1, of a game it had joined before (the wait for a
  // next level).
  static void be_client_waiting_for_level() {
    // Must come first: be_joining_client clears the slots and Netgame, so called the other way
    // round this could overwrite what that helper sets up.
    MultiStartClient("");
    be_joining_client();
    Player_num = 2;
    NetPlayers[2] = ks_test::net_slot(NPF_CONNECTED, JOIN_LEVEL_INFO, 7);
  }
  static void datagram(const Bytes& b, const network_address& from) {
    // Slot -1 marks a packet that came outside any player's connection, so the receiver has only
    // the sender's address to judge it by.
    MultiProcessBigData(b.data(), static_cast<int>(b.size()), &from, -1);
  }
  static void reliable(const Bytes& b, int slot) {
    // A server hears a client from the address stored in that client's slot; a client hears only
    // its server, whichever slot it holds itself.
    const network_address from = Netgame.local_role == LR_SERVER ? NetPlayers[slot].addr : Netgame.server_address;
    MultiProcessBigData(b.data(), static_cast<int>(b.size()), &from, slot);
  }
  // The scripted server's answers to what the client sent since the last step.
  static void play_joining_server() {
    Record& r = Rec();
    bool asked = false;
    size_t readies = 0;
    // The whole list is counted afresh in each step, and readies_answered remembers how many were
    // served. A test that clears sent must also set readies_answered to 0; otherwise the new ready
    // messages count as answered already.
    for (const Sent& s : r.sent) {
      asked |= !s.bytes.empty() && s.bytes[0] == MP_ASK_TO_JOIN;
      readies += !s.bytes.empty() && s.bytes[0] == MP_READY_FOR_LEVEL;
    }
    if (asked && !r.join_answer.empty()) {
      // The answer is taken out of the record before it is delivered, so it goes out once even
      // though the request stays in the list of sent packets.
      const Bytes answer = std::exchange(r.join_answer, {});
      datagram(answer, kServer);
    }
    // Catches up one answer per ready message: with two sent and one answered, exactly one more is
    // delivered. It stops when the script runs out.
    while (r.readies_answered < readies && r.readies_answered < r.ready_answers.size())
      reliable(r.ready_answers[r.readies_answered++], Player_num);
  }

 private:
  int saved_threshold_ = KS_LOG_INFO;
  int saved_player_ = 0;
};

// ---- Asking to join ----

TEST_F(Join, AskToJoinIsAnsweredWithEachCode) {
  // setup runs after the server has been put in its normal state, so each row differs from a
  // joinable game in one respect and its code can have only that cause.
  struct Case {
    const char* what;
    void (*setup)();
    uint8_t code;
  };
  const Case cases[] = {
      {"open with a free slot", [] {}, 0},
      {"closed to joiners", [] { MultiSetAcceptState(false); }, 1},
      {"the game module refuses",
       [] {
         // The module is loaded as well as the veto set, because the refusal is its reply to an
         // event; FreeGameDLL in the loop takes it away again for the next row.
         LoadGameDLL("Anarchy", -1);
         Rec().veto = 1;
       },
       2},
      {"no start for the slot", [] { Players[1].start_room = -1; }, 3},
      {"as many players as the maximum",
       [] {
         // The host and the player in slot 5 make two of two. Slot 1 is still free, so the refusal
         // comes from the number of players and not from a lack of slots.
         Netgame.max_players = 2;
         NetPlayers[5] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);
       },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_server();
    // Each row asks from the same address in the same clock second. Without the reset the fifth
    // row would exceed the four answers an address gets and see silence instead of a code.
    MultiResetAnswerLimit();
    FreeGameDLL();
    Rec().veto = 0;
    Rec().sent.clear();
    for (player& p : Players) p.start_room = 0;
    multi_accept_state = true;
    c.setup();
    // A packet is a type byte, a 16-bit length that counts the whole packet, then the payload.
    // This request is the bare three bytes; the answer adds one byte for the code and is four
    // long.
    datagram({0x0C, 0x03, 0x00}, kAsker);
    ASSERT_EQ(Rec().sent.size(), 1u);
    EXPECT_EQ(Rec().sent[0].bytes, (Bytes{0x0D, 0x04, 0x00, c.code}));
    EXPECT_EQ(Rec().sent[0].channel, NW_CHANNEL_GAME);
    EXPECT_EQ(memcmp(&Rec().sent[0].to, &kAsker, sizeof kAsker), 0);
    EXPECT_EQ(NetPlayers[1].flags, 0u) << "the slot is not reserved";
  }
}

TEST_F(Join, NoFreeSlotIsShownOncePerTenSecondsAndLoggedEachTime) {
  be_server();
  // High enough that the player count does not refuse the request first; the test is about the
  // search for a slot failing.
  Netgame.max_players = 32;
  // Slots that left a tracked game keep their records: fewer players than the maximum, no free slot.
  for (int i = 1; i < MAX_NET_PLAYERS; i++) NetPlayers[i].flags = NPF_TRACKER_LEFT;
  std::string log;
  {
    ks_test::OutputCapture capture;
    for (int i = 0; i < 3; i++) {
      // Requests arrive 0, 6 and 12 s after the start. The second is within ten seconds of the
      // first line shown and stays off the screen, the third is not: two lines shown, three
      // logged. Each comes from another port, so the wait does not depend on the sender.
      datagram({0x0C, 0x03, 0x00}, ks_test::net_address(0x0300007F, static_cast<uint16_t>(7000 + i)));
      advance(6.0f);
    }
    log = capture.text();
  }
  EXPECT_TRUE(Rec().sent.empty());
  EXPECT_EQ(Rec().shown, (std::vector<std::string>{"FindFreeSlot returned -1!", "FindFreeSlot returned -1!"}));
  size_t n = 0;
  // Searching on from one character past the last hit counts the occurrences in the whole log
  // text.
  for (size_t at = log.find("FindFreeSlot returned -1!"); at != std::string::npos;
       at = log.find("FindFreeSlot returned -1!", at + 1))
    n++;
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(NetPlayers[0].join_state, JOIN_PLAYING) << "the server stays in its game";
  EXPECT_TRUE(Rec().messages.empty());
}

TEST_F(Join, AnswersToOutsideMachinesAreLimitedPerAddressAndInAll) {
  be_server();
  for (int i = 0; i < 1000; i++) datagram({0x0C, 0x03, 0x00}, kAsker);
  EXPECT_EQ(Rec().sent.size(), 4u) << "four a second to one address";
  Rec().sent.clear();
  // 160 requests from 40 addresses, four each, so no address passes its own limit and only the
  // total can stop them. Four of the 64 answers in this second already went to kAsker above, which
  // leaves 60.
  for (uint32_t ip = 1; ip <= 40; ip++)
    for (int i = 0; i < 4; i++)
      datagram({0x1E, 0x0B, 0x00, 0, 0, 0, 0, 10, 0, 0, 0}, ks_test::net_address(ip << 24 | 10, 9000));
  EXPECT_EQ(Rec().sent.size(), 60u) << "64 a second in all";
  // One second on, both counts begin again, also for the address that used up its share.
  advance(1.0f);
  Rec().sent.clear();
  datagram({0x0C, 0x03, 0x00}, kAsker);
  EXPECT_EQ(Rec().sent.size(), 1u) << "the next second answers again";
}

// ---- The accepted connection ----

TEST_F(Join, ConnectionAcceptedIsFiftyFiveBytesWithAFreshGreeting) {
  be_server();
  // fury.mnk (9), Generic KS Game (16), Anarchy.ksm (12): 18 + 37 bytes.
  const network_address peer = ks_test::net_address(0x0100007F, 40001);
  MultiSendConnectionAccepted(3, 11, &peer);
  ASSERT_EQ(Rec().sent.size(), 1u);
  const Bytes& got = Rec().sent[0].bytes;
  ASSERT_EQ(got.size(), 55u);
  // The greeting id differs from run to run, so the expected bytes are built from the value stored
  // in the slot. This also proves that the id sent is the one the server will remember.
  const uint32_t greeting = NetPlayers[3].greeting_id;
  EXPECT_NE(greeting, 0u);
  // After the version and the three texts come the slot, the packets per second, the greeting id
  // and the game flags. The fixed part is 3 + 2 + 3 length bytes + 2 + 4 + 4 = 18 bytes, the texts
  // with their zeros add 37.
  const Bytes want = cat({{0x01, 55, 0x00},
                          u16(10),
                          counted("fury.mnk"),
                          counted("Generic KS Game"),
                          counted("Anarchy.ksm"),
                          {3, 10},
                          u32(greeting),
                          u32(NGF_RANDOM_RESPAWN)});
  EXPECT_EQ(got, want);
  EXPECT_EQ(Rec().sent[0].channel, NW_CHANNEL_RELIABLE);
  EXPECT_EQ(NetPlayers[3].flags, static_cast<uint32_t>(NPF_CONNECTED));
  EXPECT_EQ(NetPlayers[3].join_state, JOIN_LEVEL_INFO);
  EXPECT_EQ(NetPlayers[3].reliable_socket, 11u);
  EXPECT_EQ(memcmp(&NetPlayers[3].addr, &peer, sizeof peer), 0) << "the peer's port is kept as reported";
  EXPECT_EQ(Players[3].rank_points, -1.0f) << "a new client has no rating yet";
  // Each client gets an id of its own, not the last one plus one.
  MultiSendConnectionAccepted(4, 12, &peer);
  EXPECT_NE(NetPlayers[4].greeting_id, 0u);
  EXPECT_NE(NetPlayers[4].greeting_id, greeting);
  EXPECT_NE(NetPlayers[4].greeting_id, greeting + 1);
}

// Builds the accept packet as a server would send it, with 12 packets per second, greeting id 77
// and the peer-to-peer flag. These differ from the default server's values, so a test can see that
// they were taken from the packet.
Bytes accepted(const std::string& mission, const std::string& module, uint8_t slot, uint16_t version = 10) {
  return mp_packet(1, cat({u16(version),
                           counted(mission),
                           counted("Game"),
                           counted(module),
                           {slot, 12},
                           u32(77),
                           u32(NGF_PEER_TO_PEER)}));
}

TEST_F(Join, ClientMovesIntoTheSlotItWasGiven) {
  be_joining_client();
  // Delivered over slot 0, which the client uses until the server names another. Callsign and
  // socket have to move along to slot 3, or the client would lose its name and its connection.
  reliable(accepted("fury.mnk", "Anarchy", 3), 0);
  EXPECT_EQ(Player_num, 3);
  EXPECT_STREQ(Players[3].callsign, "Pilot");
  EXPECT_EQ(NetPlayers[3].flags, static_cast<uint32_t>(NPF_CONNECTED));
  EXPECT_EQ(NetPlayers[3].reliable_socket, 7u);
  EXPECT_STREQ(Netgame.mission, "fury.mnk");
  EXPECT_STREQ(Netgame.module_name, "Anarchy");
  EXPECT_STREQ(Game_module_name, "Anarchy");
  EXPECT_EQ(Netgame.packets_per_second, 12);
  EXPECT_EQ(Netgame.flags, static_cast<uint32_t>(NGF_PEER_TO_PEER));
  EXPECT_EQ(Rec().missions, std::vector<std::string>{"fury.mnk"});
  // The greeting id from the packet is passed on in the message, which shows that the client goes
  // on to introduce itself with the number it was given.
  EXPECT_EQ(Rec().messages, std::vector<std::string>{"greetings 77"});
}

TEST_F(Join, HostileConnectionAcceptedPackets) {
  struct Case {
    const char* what;
    Bytes packet;
    bool leaves;  // text 576 and leave
  };
  // The cut row strips the three header bytes and the last two of the flags, then has a new header
  // made. Its length field is therefore right and only the reading of the fields can find the
  // packet too short.
  const Bytes good = accepted("fury.mnk", "Anarchy", 3);
  // Two outcomes are told apart. A packet that is damaged, has another version or names a slot
  // outside the table is dropped without a word and the client stays as it was. One that reads
  // well but carries a mission or module name that is not a bare file name ends the join with a
  // text.
  const Case cases[] = {
      {"slot 32", accepted("fury.mnk", "Anarchy", 32), false},
      {"slot 255", accepted("fury.mnk", "Anarchy", 255), false},
      {"version 9", accepted("fury.mnk", "Anarchy", 3, 9), false},
      {"cut before the flags", mp_packet(1, Bytes(good.begin() + 3, good.end() - 2)), false},
      {"a text running past the end", mp_packet(1, cat({u16(10), {200}, text_bytes("fury")})), false},
      {"mission up two folders", accepted("../../x", "Anarchy", 3), true},
      {"mission with a folder", accepted("missions/fury.mnk", "Anarchy", 3), true},
      {"mission with a drive", accepted("c:fury.mnk", "Anarchy", 3), true},
      {"module with a backslash", accepted("fury.mnk", "..\\evil", 3), true},
      {"module with dots", accepted("fury.mnk", "a..b", 3), true},
      {"mission of 32 characters", accepted(std::string(32, 'm'), "Anarchy", 3), true},
      {"empty mission", accepted("", "Anarchy", 3), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_joining_client();
    Rec().shown.clear();
    Rec().messages.clear();
    Rec().missions.clear();
    {
      ks_test::OutputCapture quiet;
      reliable(c.packet, 0);
    }
    // The client must still be in slot 0 and unconnected, whichever way the packet was turned
    // down: the names are checked before any slot is filled.
    EXPECT_EQ(Player_num, 0);
    EXPECT_EQ(NetPlayers[0].flags, 0u);
    EXPECT_TRUE(Rec().missions.empty()) << "nothing opened";
    if (c.leaves) {
      ASSERT_EQ(Rec().shown.size(), 1u);
      EXPECT_EQ(Rec().messages, std::vector<std::string>{"leave"});
    } else {
      EXPECT_TRUE(Rec().shown.empty());
      EXPECT_TRUE(Rec().messages.empty());
    }
  }
  // The longest bare name passes.
  be_joining_client();
  // 31 characters and the terminating zero make 32 bytes; the row with 32 characters above is one
  // too long.
  reliable(accepted(std::string(31, 'm'), "Anarchy", 3), 0);
  EXPECT_EQ(Player_num, 3);
}

// ---- Ready and level information ----

TEST_F(Join, ReadyForLevelIsAnsweredWithTheLevel) {
  be_server();
  // Not the default of 2, so the last byte of the answer shows that the server's current
  // difficulty is sent.
  Netgame.difficulty = 3;
  NetPlayers[2] = ks_test::net_slot(NPF_CONNECTED, JOIN_LEVEL_INFO, 9);
  NetPlayers[2].addr = kAsker;
  reliable(mp_packet(39, cat({{2}, counted("zede-di")})), 2);
  ASSERT_EQ(Rec().sent.size(), 1u);
  // The payload is a code, the level and the difficulty: 0 for welcome, level 2 from the mission,
  // difficulty 3. Three header bytes bring the length to 6.
  EXPECT_EQ(Rec().sent[0].bytes, (Bytes{0x28, 0x06, 0x00, 0, 2, 3}));
  EXPECT_EQ(Rec().sent[0].channel, NW_CHANNEL_RELIABLE);
  EXPECT_EQ(NetPlayers[2].join_state, JOIN_MY_INFO);
  EXPECT_EQ(Players[2].ship_index, 0);
  // A slot without a start gets code 3; a packet naming another slot is dropped.
  Rec().sent.clear();
  // The first answer moved the client on to JOIN_MY_INFO. Setting the state back makes the next
  // packet a first request again and not a repeat.
  NetPlayers[2].join_state = JOIN_LEVEL_INFO;
  Players[2].start_room = -1;
  reliable(mp_packet(39, cat({{2}, counted("Nothing")})), 2);
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes[3], 3);
  Rec().sent.clear();
  NetPlayers[2].join_state = JOIN_LEVEL_INFO;
  // The packet says slot 4 but arrives on slot 2's connection. The connection decides who is
  // speaking, so neither an answer nor a change of state may follow.
  reliable(mp_packet(39, cat({{4}, counted("Zede-DI")})), 2);
  EXPECT_TRUE(Rec().sent.empty());
  EXPECT_EQ(NetPlayers[2].join_state, JOIN_LEVEL_INFO);
  // A repeat, after the answer went out, is answered the same; once the client has moved on
  // (its information arrived) a late repeat changes nothing.
  Players[2].start_room = 0;
  reliable(mp_packet(39, cat({{2}, counted("Zede-DI")})), 2);
  reliable(mp_packet(39, cat({{2}, counted("Zede-DI")})), 2);
  ASSERT_EQ(Rec().sent.size(), 2u);
  EXPECT_EQ(Rec().sent[0].bytes, Rec().sent[1].bytes);
  EXPECT_EQ(Rec().sent[1].bytes, (Bytes{0x28, 0x06, 0x00, 0, 2, 3}));
  EXPECT_EQ(NetPlayers[2].join_state, JOIN_MY_INFO);
  // Stands in for the client's information having arrived. From here an answer would throw the
  // client back in the sequence, so the count must stay at two and the state untouched.
  NetPlayers[2].join_state = JOIN_GAME_TIME;
  reliable(mp_packet(39, cat({{2}, counted("Zede-DI")})), 2);
  EXPECT_EQ(Rec().sent.size(), 2u);
  EXPECT_EQ(NetPlayers[2].join_state, JOIN_GAME_TIME);
}

TEST_F(Join, ClientSendsReadyWithItsShip) {
  be_client_waiting_for_level();
  Current_pilot.set_ship("ZEDE-DI");
  MultiSendReadyForLevel();
  ASSERT_EQ(Rec().sent.size(), 1u);
  // The ship goes out as the ship table spells it, not as the pilot file does. Length: 3 header
  // bytes, the slot, a length byte and 8 for the name with its zero make 13.
  EXPECT_EQ(Rec().sent[0].bytes, cat({{0x27, 13, 0, 2}, counted("Zede-DI")}));
}

TEST_F(Join, LevelInformationTable) {
  // level and difficulty are the values expected afterwards. Rows that must change nothing list
  // the starting values set in the loop, 2 and 9.
  struct Case {
    const char* what;
    Bytes payload;
    int result;
    int level;
    int difficulty;
    const char* log;
  };
  // The result is 1 for a usable answer, the negated code for a refusal (220 gives -220) and 0
  // while nothing valid has come, on which the wait goes on. An impossible difficulty is no reason
  // to drop the packet: 7 is replaced by 2.
  const Case cases[] = {
      {"level 3 of 3", {0, 3, 1}, 1, 3, 1, nullptr},
      {"difficulty above 4", {0, 1, 7}, 1, 1, 2, nullptr},
      {"no start", {3, 1, 1}, -3, 2, 9, nullptr},
      {"a code of no meaning", {220, 1, 1}, -220, 2, 9, nullptr},
      // A level the mission lacks is damage: dropped whole, and the wait asks again.
      {"level 0", {0, 0, 1}, 0, 2, 9, "Server sent level 0 of 3"},
      {"level 4 of 3", {0, 4, 1}, 0, 2, 9, "Server sent level 4 of 3"},
      {"level 255", {0, 255, 1}, 0, 2, 9, "Server sent level 255 of 3"},
      {"cut short", {0, 1}, 0, 2, 9, "Short packet type 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_client_waiting_for_level();
    // 9 is outside the accepted range of 0 to 4, so no packet can leave it there by writing the
    // value; finding it afterwards means the field was not touched.
    Netgame.difficulty = 9;
    Current_mission.cur_level = 2;
    Level_info_result = 0;
    std::string log;
    {
      ks_test::OutputCapture capture;
      reliable(mp_packet(40, c.payload), 2);
      log = capture.text();
    }
    EXPECT_EQ(Level_info_result, c.result);
    EXPECT_EQ(Current_mission.cur_level, c.level);
    EXPECT_EQ(Netgame.difficulty, c.difficulty);
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
  }
}

TEST_F(Join, LevelInformationWaitFollowsTheHeartbeatsOnTheTestClock) {
  // Without heartbeats the wait gives up after 60 s with text 155 and leaves.
  be_client_waiting_for_level();
  const int64_t start = Rec().now_ns;
  {
    ks_test::OutputCapture quiet;
    // No answers are scripted, so the waiting loop runs through its steps on the test clock until
    // it gives up by itself.
    EXPECT_FALSE(MultiPollForLevelInfo());
  }
  const double waited = static_cast<double>(Rec().now_ns - start) / 1e9;
  EXPECT_GE(waited, 60.0);
  EXPECT_LT(waited, 63.0);
  // The leave closes the game, which discards what still waits on the network.
  EXPECT_EQ(Rec().messages, (std::vector<std::string>{"leave", "flush"}));
  EXPECT_FALSE(NetworkGame());
  ASSERT_GE(Rec().shown.size(), 2u);
  // It said it was ready at once and again every 5 s.
  int ready = 0;
  for (const Sent& s : Rec().sent)
    if (s.bytes[0] == MP_READY_FOR_LEVEL) ready++;
  // Messages at 0, 5, 10 and so on up to 55 s make 12. A thirteenth at 60 s goes out or not
  // depending on which is noticed first in that step, the next message or the end of the wait.
  EXPECT_GE(ready, 12);
  EXPECT_LE(ready, 13);
}

// A fresh join (its connection just accepted) waits for the level information at most the join's
// step limit, says it is ready again every 5 s, and the server answers each time: a damaged or cut
// answer costs one round, a refusal shows its sentence, Escape ends the wait at once.
TEST_F(Join, AFreshJoinsLevelWaitAsksAgainAndEndsWithinTheStepLimit) {
  // The program clock is a float of seconds: the limit as it reads it.
  const double kLimit = MULTI_JOIN_STEP_SECONDS;
  const Bytes good = mp_packet(40, {0, 3, 1});
  const Bytes damaged = mp_packet(40, {0, 200, 1});
  // Here the header keeps saying 6 while only 5 bytes arrive, unlike the damaged answer, which is
  // complete but names level 200 of a mission with 3.
  Bytes cut = good;
  cut.pop_back();
  // readies is the exact number of ready messages the wait sends, and the seconds bound how long
  // it lasts up to the answer or the start of leaving.
  struct Case {
    const char* what;
    std::vector<Bytes> answers;
    int escape_at_step;
    bool joined;
    int readies;
    double least_seconds, most_seconds;
    const char* shown;
  };
  // One bad answer costs one round of 5 s, hence 5.0 to 5.1 s and two ready messages. Without a
  // good answer they go out at 0, 5, 10, 15, 20 and 25 s, and the limit ends the wait before a
  // seventh. The 0.01 s allowed below the limit absorbs float rounding of the clock.
  const Case cases[] = {
      {"answered at once", {good}, 0, true, 1, 0.0, 0.1, nullptr},
      {"a damaged answer, then a good one", {damaged, good}, 0, true, 2, 5.0, 5.1, nullptr},
      {"a cut answer, then a good one", {cut, good}, 0, true, 2, 5.0, 5.1, nullptr},
      {"never a good answer", std::vector<Bytes>(20, damaged), 0, false, 6, kLimit - 0.01, kLimit + 0.1,
       "No level information arrived from the server."},
      {"no answer at all",
       {},
       0,
       false,
       6,
       kLimit - 0.01,
       kLimit + 0.1,
       "No level information arrived from the server."},
      {"a refusal with a code of no meaning",
       {mp_packet(40, {220, 3, 1})},
       0,
       false,
       1,
       0.0,
       0.1,
       "The server refused to let you join (code 220)."},
      {"Escape", {}, 200, false, 1, 0.9, 1.1, "Joining was cancelled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_joining_client();
    Rec().sent.clear();
    Rec().shown.clear();
    Rec().messages.clear();
    // Joining by a real accept packet is what makes this a fresh join, which has the step limit,
    // and not the wait of a client already in a game, which has 60 s. It also leaves "greetings
    // 77" as the first message.
    reliable(accepted("fury.mnk", "Anarchy", 2), 0);
    ASSERT_EQ(Player_num, 2);
    GameModeFlags = 4;
    Rec().ready_answers = c.answers;
    // Goes together with clearing sent: the ready messages are counted from the start again for
    // this row's answers.
    Rec().readies_answered = 0;
    Rec().wait_steps = 0;
    Rec().escape_at_step = c.escape_at_step;
    const int64_t start = Rec().now_ns;
    bool joined;
    {
      ks_test::OutputCapture quiet;
      joined = MultiPollForLevelInfo();
    }
    // Until the answer, or until the client began to leave (the leave itself takes a second).
    const double waited = static_cast<double>((joined ? Rec().now_ns : Rec().left_at_ns) - start) / 1e9;
    EXPECT_EQ(joined, c.joined);
    EXPECT_GE(waited, c.least_seconds);
    EXPECT_LE(waited, c.most_seconds);
    int readies = 0;
    for (const Sent& s : Rec().sent) readies += s.bytes[0] == MP_READY_FOR_LEVEL;
    EXPECT_EQ(readies, c.readies);
    if (c.joined) {
      EXPECT_EQ(Current_mission.cur_level, 3);
      EXPECT_TRUE(NetworkGame());
    } else {
      ASSERT_FALSE(Rec().shown.empty());
      EXPECT_EQ(Rec().shown.back(), c.shown);
      EXPECT_EQ(Rec().messages, (std::vector<std::string>{"greetings 77", "leave", "flush"}));
      EXPECT_FALSE(NetworkGame());
    }
  }
  Rec().escape_at_step = 0;
}

// Every refusal a player can get while asking shows a sentence, logged too: the known codes their
// texts, any other code a refusal that names it. Escape shows and logs one line, that the join was
// cancelled, and leaves the word connection modules read set.
TEST_F(Join, EveryJoinAnswerShowsASentence) {
  struct Case {
    uint8_t code;
    const char* shown;
  };
  const Case cases[] = {
      {1, "The server is not accepting players now."},         {2, "The game refused to let you join."},
      {3, "The level has no start position for you."},         {4, "The game is full."},
      {5, "The server refused to let you join (code 5)."},     {220, "The server refused to let you join (code 220)."},
      {255, "The server refused to let you join (code 255)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    be_joining_client();
    Rec().shown.clear();
    Rec().sent.clear();
    // Stays in the record until the client has sent its request; the next wait step then delivers
    // it. An unknown code has to be treated as a refusal and not as permission to go on.
    Rec().join_answer = {0x0D, 0x04, 0x00, c.code};
    std::string log;
    {
      ks_test::OutputCapture capture;
      EXPECT_FALSE(TryToJoinServer(&kServer));
      log = capture.text();
    }
    EXPECT_EQ(Join_response_code, c.code);
    // Exactly two lines: the notice that the client is connecting and the reason it did not. A
    // third would mean that two places report the same refusal.
    ASSERT_EQ(Rec().shown.size(), 2u);
    EXPECT_EQ(Rec().shown[0], "Connecting to the server...");
    EXPECT_EQ(Rec().shown[1], c.shown);
    EXPECT_NE(log.find(std::string("Not joined: ") + c.shown), std::string::npos) << log;
    EXPECT_EQ(Multi_join_cancelled, 0);
  }
  // Escape while asking ends the asking at once.
  be_joining_client();
  Rec().shown.clear();
  // The refusals above already used up wait steps, so the count has to start over for step 3 to be
  // the third step of this attempt. Their answers were taken as they were sent, so the server is
  // silent now.
  Rec().wait_steps = 0;
  Rec().escape_at_step = 3;
  std::string log;
  {
    ks_test::OutputCapture capture;
    EXPECT_FALSE(TryToJoinServer(&kServer));
    log = capture.text();
  }
  Rec().escape_at_step = 0;
  // The count stopping at 3 shows that the asking ended in the very step of the key press.
  EXPECT_EQ(Rec().wait_steps, 3);
  ASSERT_EQ(Rec().shown.size(), 2u);
  EXPECT_EQ(Rec().shown[1], "Joining was cancelled.");
  // Find the line, then search again behind it: the cancelled join must be logged once and no
  // second reason may follow.
  const size_t at = log.find("Not joined: Joining was cancelled.");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("Not joined", at + 1), std::string::npos) << log;
  EXPECT_EQ(Multi_join_cancelled, 1);
  // The fixture does not reset this global, so the test has to clear it for those that run after
  // it.
  Multi_join_cancelled = 0;
}

// ---- Game information ----

Bytes info_request(uint8_t type, float time, uint32_t version) {
  // The sender's clock time travels in the request and comes back unchanged in the answer. The
  // asker subtracts it from its own time to get the ping and needs no list of open requests.
  return mp_packet(type, cat({f32(time), u32(version)}));
}

TEST_F(Join, GameInformationAnswerIsSeventySevenBytes) {
  be_server();
  strcpy(Netgame.module_name, "Anarchy");
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);
  strcpy(Players[1].callsign, "Guest");
  // Connected, but its empty callsign keeps it out of the count: three slots are in use and the
  // answer must say two players.
  NetPlayers[2] = ks_test::net_slot(NPF_CONNECTED, JOIN_LEVEL_INFO);  // no callsign yet
  const Bytes time = f32(12.5f);
  datagram(info_request(30, 12.5f, 10), kAsker);
  ASSERT_EQ(Rec().sent.size(), 1u);
  network_address mine{};
  nw_GetMyAddress(&mine);
  // The server's address goes into the packet as the 16 raw bytes of the structure, so the
  // expected bytes are read from the same call.
  Bytes mine_bytes(reinterpret_cast<uint8_t*>(&mine), reinterpret_cast<uint8_t*>(&mine) + 16);
  // Generic KS Game (16), fury.mnk (9), Fury (5), Anarchy (8): 39 + 38 bytes.
  const Bytes want = cat({{31, 77, 0},
                          mine_bytes,
                          counted("Generic KS Game"),
                          counted("fury.mnk"),
                          counted("Fury"),
                          counted("Anarchy"),
                          u16(2),
                          u16(2),
                          u16(8),
                          time,
                          u32(NGF_RANDOM_RESPAWN),
                          {0, 2}});
  EXPECT_EQ(Rec().sent[0].bytes, want);

  // The dedicated variant: its own slot is not counted, its maximum is one less.
  Rec().sent.clear();
  Dedicated_server = true;
  MultiResetAnswerLimit();
  datagram(info_request(30, 12.5f, 10), kAsker);
  ASSERT_EQ(Rec().sent.size(), 1u);
  const Bytes dedicated = cat({{31, 77, 0},
                               mine_bytes,
                               counted("Generic KS Game"),
                               counted("fury.mnk"),
                               counted("Fury"),
                               counted("Anarchy"),
                               u16(2),
                               u16(1),
                               u16(7),
                               time,
                               u32(NGF_RANDOM_RESPAWN),
                               {1, 2}});
  EXPECT_EQ(Rec().sent[0].bytes, dedicated);
}

TEST_F(Join, GameInformationRequestsThatGetNoAnswer) {
  struct Case {
    const char* what;
    uint8_t type;
    uint32_t version;
    bool tracked;
    bool accept;
    bool answered;
  };
  // The two request types exclude each other. Type 30 is answered only in an untracked game that
  // accepts players; type 41 only in a tracked one, and there even while it is closed to joiners.
  const Case cases[] = {
      {"version 9", 30, 9, false, true, false},
      {"a tracked game", 30, 10, true, true, false},
      {"closed to joiners", 30, 10, false, false, false},
      {"tracker request, untracked", 41, 10, false, true, false},
      {"tracker request, tracked", 41, 10, true, false, true},
      {"plain request", 30, 10, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_server();
    MultiResetAnswerLimit();
    Rec().sent.clear();
    Tracked_game = c.tracked;
    multi_accept_state = c.accept;
    datagram(info_request(c.type, 1.0f, c.version), kAsker);
    EXPECT_EQ(Rec().sent.size(), c.answered ? 1u : 0u);
  }
  // From the address of a connected player the request is dropped whole.
  be_server();
  MultiResetAnswerLimit();
  Rec().sent.clear();
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);
  NetPlayers[1].addr = kAsker;
  datagram(info_request(30, 1.0f, 10), kAsker);
  EXPECT_TRUE(Rec().sent.empty());
}

Bytes game_info(const std::string& name, float time, uint16_t level = 2, uint16_t players = 1,
                const std::string& mission = "fury.mnk") {
  // The 16 address bytes are left zero on purpose: the list has to file the game under the address
  // the packet came from, not the one written in it. The last two bytes are the dedicated flag and
  // difficulty 3.
  return mp_packet(31, cat({Bytes(16, 0),
                            counted(name),
                            counted(mission),
                            counted("Fury"),
                            counted("Anarchy"),
                            u16(level),
                            u16(players),
                            u16(8),
                            f32(time),
                            u32(5),
                            {1, 3}}));
}

TEST_F(Join, GameListKeepsOneEntryPerServerAndAtMostAHundred) {
  be_joining_client();
  NetPlayers[0].reliable_socket = 0;
  advance(0.25f);
  const float now = timer_GetSeconds();
  // The echoed time lies 0.25 s before now, as if the request had been sent then, so the ping has
  // to come out as 0.25 s.
  datagram(game_info("Alpha", now - 0.25f), kAsker);
  ASSERT_EQ(Num_network_games, 1);
  // Refers to the first place in the list and not to a certain server; the checks below hold
  // because this server stays there through each update and prune.
  const network_game& g = Network_games[0];
  EXPECT_STREQ(g.name, "Alpha");
  EXPECT_STREQ(g.mission_title, "Fury");
  EXPECT_EQ(g.max_num_players, 8);
  EXPECT_EQ(g.flags, 5u);
  EXPECT_EQ(g.dedicated_server, 1);
  EXPECT_EQ(g.difficulty, 3);
  EXPECT_NEAR(g.ping, 0.25f, 0.01f);
  EXPECT_EQ(memcmp(&g.addr, &kAsker, sizeof kAsker), 0);
  EXPECT_TRUE(Game_list_changed);
  const uint32_t handle = g.handle;
  // The same address again, a server restarted there with another game: the entry takes the whole
  // answer (the mission check reads its mission) and keeps its handle.
  advance(1.0f);
  Game_list_changed = false;
  const float clicked = timer_GetSeconds();
  datagram(game_info("Renamed", clicked, 3, 4, "other.mnk"), kAsker);
  ASSERT_EQ(Num_network_games, 1);
  EXPECT_STREQ(g.name, "Renamed");
  EXPECT_STREQ(g.mission, "other.mnk");
  EXPECT_EQ(g.curr_level, 3);
  EXPECT_EQ(g.curr_num_players, 4);
  EXPECT_EQ(g.ping, 0.0f);
  EXPECT_GE(g.last_update, clicked) << "Info counts only answers at or after its click";
  EXPECT_EQ(memcmp(&g.addr, &kAsker, sizeof kAsker), 0);
  EXPECT_EQ(g.handle, handle);
  EXPECT_TRUE(Game_list_changed);
  // A hundred servers fill the list; the hundred-and-first is ignored.
  for (uint32_t i = 1; i < 120; i++)
    datagram(game_info("S", timer_GetSeconds()), ks_test::net_address(i << 8 | 10, 2092));
  // Alpha's server is already in the list, so of the 119 new addresses 99 fit and the last 20 find
  // it full.
  EXPECT_EQ(Num_network_games, MAX_NETWORK_GAMES);
  // Pruning: stale entries go, the last one moves into the gap. A full list still refreshes the
  // servers it holds.
  advance(30.0f);
  // Only this server's entry is renewed. The others are 30 s old, short of the 40 s limit, so the
  // first prune keeps all hundred. After 15 s more they are 45 s old and go, while this one is 15
  // s old and stays.
  datagram(game_info("Fresh", timer_GetSeconds()), kAsker);
  EXPECT_STREQ(g.name, "Fresh");
  EXPECT_EQ(MultiPruneGameList(), 100);
  advance(15.0f);
  EXPECT_EQ(MultiPruneGameList(), 1);
  EXPECT_STREQ(Network_games[0].name, "Fresh");
}

TEST_F(Join, PruningMovesTheLastEntryIntoTheGap) {
  be_joining_client();
  for (uint32_t i = 1; i <= 3; i++) {
    datagram(game_info("S" + std::to_string(i), timer_GetSeconds()), ks_test::net_address(i << 8 | 10, 2092));
    advance(20.0f);
  }
  // Entry 1 is 60 s old, entry 2 40 s (not more than 40: kept), entry 3 20 s.
  EXPECT_EQ(MultiPruneGameList(), 2);
  // The removed entry's place is taken by the last one, so S3 comes before S2. An index into the
  // list may mean another server after a prune.
  EXPECT_STREQ(Network_games[0].name, "S3");
  EXPECT_STREQ(Network_games[1].name, "S2");
}

TEST_F(Join, HostileGameInformationAnswers) {
  struct Case {
    const char* what;
    Bytes packet;
    bool kept;
    // The exact ping expected. A negative value means it is not checked: an echoed time of 0 on a
    // clock near 1000 s gives a ping that is of no interest to that row.
    float ping;
  };
  const Bytes good = game_info("Alpha", 0.0f);
  // A text's length counts its zero, so even an empty one has length 1, and a length of 0 makes
  // the packet invalid. An echoed time that is not finite spoils only the ping, which becomes 0,
  // and an overlong name is shortened; those games stay in the list.
  const Case cases[] = {
      {"an empty text",
       mp_packet(31, cat({Bytes(16, 0),
                          {0},
                          counted("fury.mnk"),
                          counted("T"),
                          counted("M"),
                          u16(1),
                          u16(1),
                          u16(8),
                          f32(0),
                          u32(0),
                          {0, 0}})),
       false, 0},
      {"a text length past the end", mp_packet(31, cat({Bytes(16, 0), {250}, text_bytes("x")})), false, 0},
      {"cut before the difficulty", mp_packet(31, Bytes(good.begin() + 3, good.end() - 1)), false, 0},
      {"an echoed time that is no number", game_info("N", std::nanf("")), true, 0},
      {"an infinite echoed time", game_info("I", -INFINITY), true, 0},
      {"a name longer than its field", game_info(std::string(200, 'n'), 0.0f), true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_joining_client();
    Num_network_games = 0;
    {
      ks_test::OutputCapture quiet;
      datagram(c.packet, kAsker);
    }
    ASSERT_EQ(Num_network_games, c.kept ? 1 : 0);
    if (!c.kept) continue;
    if (c.ping >= 0) {
      EXPECT_EQ(Network_games[0].ping, c.ping);
    }
    // The 200 characters must have been cut to leave room for the terminating zero inside the
    // field.
    EXPECT_LT(strlen(Network_games[0].name), sizeof Network_games[0].name);
  }
}

TEST_F(Join, AskingForGameInformationSendsTheRequestToTheHostOrderPort) {
  be_joining_client();
  const float now = timer_GetSeconds();
  MultiAskForGameInfo(0x0100007F, 2092);
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].to.port, 2092) << "addresses carry host order";
  EXPECT_EQ(Rec().sent[0].to.connection_type, CONNECTION_IP);
  // Three header bytes, four for the time and four for the version make 11. The clock stands still
  // between the call and the check, so the time can be compared exactly.
  EXPECT_EQ(Rec().sent[0].bytes, cat({{30, 11, 0}, f32(now), u32(10)}));
  Rec().sent.clear();
  MultiAskForTrackedGameInfo(0x0100007F, 2092);
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes[0], 41);
  Rec().sent.clear();
  // Address 0 names no host, so the call must return without sending anything.
  MultiAskForGameInfo(0, 2092);
  EXPECT_TRUE(Rec().sent.empty());
}

// ---- Mission information ----

TEST_F(Join, MissionInformationWithFiveAddresses) {
  be_server();
  const char* urls[] = {"http://a.example/m", "", "ftp://b.example/m.mnk", "", "x"};
  for (int i = 0; i < 5; i++) strcpy(Current_mission.msn_urls[i], urls[i]);
  datagram(mp_packet(96), kAsker);
  ASSERT_EQ(Rec().sent.size(), 1u);
  // The mission name, then the number of addresses. Empty ones are sent too, as length 1 and a
  // zero byte, so that each keeps its position in the list.
  Bytes payload = cat({counted("fury.mnk"), {5}});
  for (const char* u : urls) payload = cat({payload, u16(static_cast<uint16_t>(strlen(u) + 1)), text_bytes(u)});
  EXPECT_EQ(Rec().sent[0].bytes, mp_packet(97, payload));

  // Five addresses of 299 characters would pass 508 bytes: nothing is sent.
  Rec().sent.clear();
  MultiResetAnswerLimit();
  // Each address takes 2 length bytes, 299 characters and a zero, so five come to 1510 bytes,
  // about three times what a packet may hold. The answer is left out entirely and not cut short.
  for (auto& url : Current_mission.msn_urls) {
    memset(url, 'u', MSN_URL_LEN - 1);
    url[MSN_URL_LEN - 1] = 0;
  }
  datagram(mp_packet(96), kAsker);
  EXPECT_TRUE(Rec().sent.empty());
}

TEST_F(Join, HostileMissionInformation) {
  struct Case {
    const char* what;
    Bytes payload;
    bool stored;
    int urls;
  };
  // Addresses carry a 16-bit length, unlike the names with their single byte, because they can be
  // longer than 255 characters.
  auto url = [](const std::string& u) { return cat({u16(static_cast<uint16_t>(u.size() + 1)), text_bytes(u)}); };
  Bytes eight = cat({counted("fury.mnk"), {8}});
  for (int i = 0; i < 8; i++) eight = cat({eight, url("u" + std::to_string(i))});
  // A packet whose lengths do not add up, or whose mission name holds a folder, stores nothing.
  // More addresses than there is room for are no damage: of eight, the first five are kept.
  const Case cases[] = {
      {"eight addresses", eight, true, 5},
      {"an address length past the end", cat({counted("fury.mnk"), {1}, u16(400), text_bytes("short")}), false, 0},
      {"an address of 400 bytes", cat({counted("fury.mnk"), {1}, url(std::string(399, 'v'))}), true, 1},
      {"a count with nothing behind it", cat({counted("fury.mnk"), {5}}), false, 0},
      {"a mission up a folder", cat({counted("../fury.mnk"), {0}}), false, 0},
      {"a name length past the end", Bytes{40, 'a'}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_joining_client();
    // A value that receiving does not produce, so -1 afterwards means that the packet left it
    // alone.
    Mission_info_received = -1;
    Mission_download_info = multi_mission_download{};
    {
      ks_test::OutputCapture quiet;
      datagram(mp_packet(97, c.payload), kAsker);
    }
    EXPECT_EQ(Mission_info_received, c.stored ? 1 : -1);
    if (!c.stored) continue;
    EXPECT_STREQ(Mission_download_info.mission, "fury.mnk");
    for (int i = 0; i < c.urls; i++) {
      EXPECT_NE(Mission_download_info.urls[i][0], 0);
      // strnlen stops at the size of the field, so a missing terminator shows up as a failed check
      // and not as a read past the array.
      EXPECT_LT(strnlen(Mission_download_info.urls[i], MULTI_URL_LEN), static_cast<size_t>(MULTI_URL_LEN));
    }
  }
}

// ---- Server start ----

TEST_F(Join, ServerStartValues) {
  struct Case {
    const char* args;
    const char* module;
    const char* stored;
    float delay;
  };
  // One ".ksm" is taken off the end, in lower case only: "Team.ksm.ksm" becomes "Team.ksm",
  // "ANARCHY.KSM" stays whole, and "ksm" without the dot is no ending. The taunt delay is taken
  // from the command line only if it is a finite number above zero; otherwise it is 5 s.
  const Case cases[] = {
      {"", "Anarchy.ksm", "Anarchy", 5.0f},
      {"-audiotauntdelay 2.5", "ANARCHY.KSM", "ANARCHY.KSM", 2.5f},
      {"-audiotauntdelay 0", "ksm", "ksm", 5.0f},
      {"-audiotauntdelay words", ".ksm", "", 5.0f},
      {"-audiotauntdelay nan", "Team.ksm.ksm", "Team.ksm", 5.0f},
      {"-audiotauntdelay inf", "x", "x", 5.0f},
  };
  WatchSeams watch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ResetArgs();
    const std::string line = std::string("ks ") + c.args;
    GatherArgs(line.c_str());
    be_server();
    // The values from here to the pilot's ship are deliberately not those of a server, so the
    // checks below can only pass if MultiStartServer sets each of them itself.
    Netgame.version = 0;
    Netgame.local_role = LR_CLIENT;
    GameModeFlags = 0;
    Player_num = 4;
    Current_pilot.set_ship("No such ship");
    // A writable buffer, because MultiStartServer removes the ending in the caller's own text; the
    // check on module below depends on that.
    char module[32];
    strcpy(module, c.module);
    // Slot 7 shows a logo that no ship keeps.
    const int logo = 5;
    Textures[logo] = texture{};
    Textures[logo].in_use = 1;
    Textures[logo].image = -1;
    Players[7].custom_texture = logo;
    {
      ks_test::OutputCapture quiet;
      MultiStartServer(nullptr, module, 2);
    }
    EXPECT_EQ(Textures[logo].image, 0) << "no ship keeps a logo";
    // Players and Textures are shared with other tests, so the borrowed slot and texture are
    // cleared within the row that used them.
    Players[7].custom_texture = 0;
    Textures[logo] = texture{};
    EXPECT_STREQ(module, c.stored);
    EXPECT_STREQ(Game_module_name, c.stored);
    EXPECT_EQ(Game_module_teams, 2);
    EXPECT_FLOAT_EQ(taunt_GetDelay(), c.delay);
    EXPECT_EQ(Player_num, 0);
    EXPECT_EQ(NetPlayers[0].flags, static_cast<uint32_t>(NPF_CONNECTED | NPF_SERVER));
    EXPECT_EQ(NetPlayers[0].join_state, JOIN_NONE);
    EXPECT_EQ(NetPlayers[1].pilot_picture, 0xFFFF);
    EXPECT_EQ(Netgame.local_role, LR_SERVER);
    EXPECT_EQ(Netgame.version, 10);
    EXPECT_EQ(GameModeFlags, 4);
    EXPECT_EQ(Players[0].ship_index, 0);
  }
  // The query hosts the game with its heartbeats due at once, the dedicated server's idle time
  // counts from the start, and every used ship (the fixture's one) starts the level digest.
  EXPECT_TRUE(Gspy_hosting);
  // 300 s before the clock's 1000 s, which makes the first heartbeat overdue from the start.
  EXPECT_FLOAT_EQ(Gspy_last_heartbeat, 700.0f);
  EXPECT_FLOAT_EQ(Last_network_activity, 1000.0f);
  // One entry for each start in the table, each naming ship 0; a ship announced twice in one start
  // would make the list longer.
  EXPECT_EQ(Seams().digest, std::vector<int>(std::size(cases), 0));
  // The query would otherwise go on hosting this game into the tests that follow.
  gspy_EndGame();
  // The random numbers start from the whole seconds of the clock (1000 s here).
  const uint32_t s1 = 1000u * 214013u + 2531011u;
  const uint32_t s2 = s1 * 214013u + 2531011u;
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), s2);
}

// ---- Listening and the sweep ----

TEST_F(Join, ListenCheckFillsTheFirstFreeSlotOrClosesTheConnection) {
  be_server();
  // With slots 0 and 1 taken, the first free one is 2.
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 3);
  Rec().listen_socket = 5;
  Rec().listen_peer = kAsker;
  MultiCheckListen();
  EXPECT_EQ(NetPlayers[2].flags, static_cast<uint32_t>(NPF_CONNECTED));
  EXPECT_EQ(NetPlayers[2].reliable_socket, 5u);
  ASSERT_EQ(Rec().sent.size(), 1u);
  EXPECT_EQ(Rec().sent[0].bytes[0], MP_CONNECTION_ACCEPTED);
  // Nothing pending: nothing happens.
  MultiCheckListen();
  EXPECT_EQ(Rec().sent.size(), 1u);
  // A connection that would pass MaxPlayers, or a fifth slot for one address, is closed with a
  // line; so is one that finds every slot taken.
  struct Case {
    const char* what;
    // connected includes the host in slot 0, so 4 means clients in slots 1 to 3. same_address is
    // how many of the clients share the asker's address.
    int max_players, connected, same_address;
    const char* line;
  } cases[] = {
      {"the game is full", 4, 4, 0, "Refused a connection: the game is full."},
      {"four slots from the asker's address", 32, 6, 4, "Refused a connection: its address holds enough slots."},
      {"every slot taken", 33, 32, 0, "Got accept on my listen socket, but no free slots. Closing socket."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_server();
    Netgame.max_players = static_cast<uint32_t>(c.max_players);
    // The last row fills all 32 slots under a maximum of 33. The player limit lets the connection
    // pass, and only the search for a slot can refuse it.
    for (int i = 1; i < c.connected; i++) {
      NetPlayers[i] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, static_cast<uint64_t>(i));
      // Same address but different ports: the limit has to count by address alone, since each
      // connection from one machine has a port of its own.
      if (i <= c.same_address)
        NetPlayers[i].addr = ks_test::net_address(kAsker.address, static_cast<uint16_t>(7000 + i));
    }
    Rec().closed.clear();
    Rec().sent.clear();
    Rec().listen_socket = 6;
    Rec().listen_peer = kAsker;
    std::string log;
    {
      ks_test::OutputCapture capture;
      MultiCheckListen();
      log = capture.text();
    }
    // The refused socket must be closed here, as no slot holds it and nothing else would ever
    // release it.
    EXPECT_EQ(Rec().closed, std::vector<uint64_t>{6});
    EXPECT_TRUE(Rec().sent.empty());
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  // Three slots of one address leave room for a fourth.
  be_server();
  for (int i = 1; i <= 3; i++) {
    NetPlayers[i] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, static_cast<uint64_t>(i));
    NetPlayers[i].addr = ks_test::net_address(kAsker.address, static_cast<uint16_t>(7000 + i));
  }
  Rec().closed.clear();
  Rec().listen_socket = 7;
  Rec().listen_peer = kAsker;
  MultiCheckListen();
  EXPECT_EQ(NetPlayers[4].reliable_socket, 7u);
  EXPECT_TRUE(Rec().closed.empty());
}

TEST_F(Join, SweepDropsClosedAndSilentClients) {
  struct Case {
    const char* what;
    int join_state;
    float silent;
    bool socket_up;
    bool dropped;
    const char* log;
  };
  // How long silence is allowed depends on the join state. In the game and while fetching players
  // 9 s pass and 11 s do not; a client that has just introduced itself, and may be loading the
  // level, gets about 150 s. One that is leaving is not dropped for 20 s of silence.
  const Case cases[] = {
      {"in game, 11 s silent", JOIN_PLAYING, 11, true, true,
       "8sec disconnecting player 1. Last packet time=11.000000 Sequence=13"},
      {"in game, 9 s silent", JOIN_PLAYING, 9, true, false, nullptr},
      {"introduced, 149 s silent", JOIN_MY_INFO, 149, true, false, nullptr},
      {"introduced, 151 s silent", JOIN_MY_INFO, 151, true, true,
       "Too long...disconnecting player 1.  Last packet time=151.000000 Sequence=2"},
      {"leaving, 20 s silent", JOIN_LEAVING, 20, true, false, nullptr},
      {"fetching players, 11 s silent", JOIN_PLAYERS, 11, true, true, "8sec disconnecting player 1."},
      {"connection closed", JOIN_PLAYING, 0, false, true, "Disconnecting player 1 because the reliable socket closed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    be_server();
    Rec().sent.clear();
    Rec().closed.clear();
    NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, c.join_state, 3);
    NetPlayers[1].last_packet_time = timer_GetSeconds() - c.silent;
    NetPlayers[1].greeting_id = 99;
    // A second client that was heard from just now. It must survive the sweep, and it receives the
    // notice about the first.
    NetPlayers[2] = ks_test::net_slot(NPF_CONNECTED, JOIN_LEVEL_INFO, 4);
    NetPlayers[2].last_packet_time = timer_GetSeconds();
    // Socket 3 belongs to slot 1. That row has no silence at all, so only the closed connection
    // can be the reason for the drop.
    Rec().down_socket = c.socket_up ? 0 : 3;
    std::string log;
    {
      ks_test::OutputCapture capture;
      MultiDisconnectDeadPlayers();
      log = capture.text();
    }
    Rec().down_socket = 0;
    EXPECT_EQ((NetPlayers[1].flags & NPF_CONNECTED) == 0, c.dropped);
    if (c.log) {
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    if (!c.dropped) continue;
    // The id is cleared with the slot, so the next client there cannot be taken for the one that
    // left.
    EXPECT_EQ(NetPlayers[1].greeting_id, 0u);
    EXPECT_EQ(Rec().closed, std::vector<uint64_t>{3});
    // The other client, still joining, is told.
    ASSERT_EQ(Rec().sent.size(), 1u);
    // Type 10, a length of 4 and the number of the slot that was emptied.
    EXPECT_EQ(Rec().sent[0].bytes, (Bytes{10, 4, 0, 1}));
    EXPECT_EQ(NetPlayers[2].flags, static_cast<uint32_t>(NPF_CONNECTED));
  }
}

TEST_F(Join, DisconnectingRemovesMarkersAndRaisesThePlayerLeftEvent) {
  be_server();
  static int events = 0;
  // The counter is static because the event function cannot capture, so it keeps its value when
  // the test is repeated in one run and has to be set back here.
  events = 0;
  static const game_module_calls module{[](int event, dllinfo*) {
                                          if (event == 1285) events++;
                                        },
                                        [](const char*, int) { return 1; }};
  // Replaces the fixture's module calls, and must do so before the load for the events to be
  // counted here. TearDown removes this table as it would the other.
  GameModuleInstallTestCalls(&module);
  LoadGameDLL("Anarchy", -1);
  NetPlayers[3] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 8);
  // In a tracked game a player's record outlives the player: the slot is marked NPF_TRACKER_LEFT
  // instead of being emptied, which is checked below.
  Tracked_game = true;
  const int saved_highest = Highest_object_index;
  // Marker 6 is one of slot 3's and has to be flagged on leaving; marker 8 is another player's and
  // must keep its flags at 0.
  Objects[10].type = OBJ_MARKER;
  Objects[10].id = 6;
  Objects[10].flags = 0;
  Objects[11].type = OBJ_MARKER;
  Objects[11].id = 8;
  Objects[11].flags = 0;
  // Object searches may stop at this index, so it has to cover the objects placed by hand at 10,
  // 11 and 12.
  Highest_object_index = 12;
  // The leaving player flies ship object 12 and is sending a file.
  Players[3].objnum = 12;
  Objects[12].type = OBJ_PLAYER;
  Objects[12].id = 3;
  NetPlayers[3].transfer_state = 1;  // sending
  // It carries an item kept through deaths: only a spew of every item throws it out.
  const int kept = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  ASSERT_GE(kept, 0);
  std::snprintf(Object_info[kept].name, sizeof Object_info[kept].name, "Kept");
  ASSERT_TRUE(Players[3].inventory.Add(OBJ_POWERUP, kept, -1, -1, INVAF_KEEP_DEATH));
  WatchSeams watch;
  {
    ks_test::OutputCapture quiet;
    MultiDisconnectPlayer(3);
    // The event is raised before the check for a connection, so two calls give two events. The
    // rest of the work follows the check, so items are thrown and the guidebot released only the
    // first time.
    MultiDisconnectPlayer(3);  // no longer connected: only logs, after the event
  }
  EXPECT_EQ(events, 2);
  // Its transfer stops, its inventory is thrown out (shields, energy and every item) before its
  // ship becomes a placeholder, and its guidebot is released: once.
  EXPECT_EQ(NetPlayers[3].transfer_state, 0u);
  EXPECT_EQ(Players[3].inventory.Size(), 0) << "every item is thrown out";
  int thrown = 0;
  for (int i = 0; i < MAX_OBJECTS; ++i)
    if (Objects[i].type == OBJ_POWERUP && Objects[i].id == kept) {
      thrown++;
      // Deleted as it is counted, so the thrown item does not stay in the shared object table,
      // where it would refer to an object type that is freed a few lines on.
      ObjDelete(i);
    }
  EXPECT_EQ(thrown, 1);
  EXPECT_EQ(Objects[12].type, OBJ_GHOSTPLAYER);
  FreeObjectInfo(kept);
  EXPECT_EQ(Seams().guidebots, std::vector<int>{3});
  Objects[12] = object{};
  Players[3] = player{};
  EXPECT_EQ(Objects[10].flags, 0x1000002u);
  EXPECT_EQ(Objects[11].flags, 0u);
  EXPECT_TRUE(NetPlayers[3].flags & NPF_TRACKER_LEFT);
  Objects[10] = object{};
  Objects[11] = object{};
  Highest_object_index = saved_highest;
}

}  // namespace
