// Chat lines through the server, audio taunts, markers and typing icons, and the client's side of
// the attach, detach and ghost messages: the bytes each machine gets, what the HUD shows, the
// server's checks of who sent what, and every packet cut and flipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/game_time.h"
#include "files/cfile.h"
#include "multiplayer/multi_chat.h"
#include "multiplayer/multi_join_service.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "objects/attach.h"
#include "objects/object_model.h"
#include "objects/tests/objects_fixture.h"
#include "platform/game_globals.h"
#include "platform/timer.h"
#include "player/tests/players_fixture.h"
#include "render/polymodel.h"
#include "sound/audio_taunt.h"
#include "tests/support/bof_writer.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "view/view_objects.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One packet caught at the transport. The port is what tells the receivers apart, since put_slot
// gives slot s the port 6000 + s; the bytes are copied because the sender's buffer is only lent
// for the call.
struct Sent {
  int port;
  Bytes bytes;
  bool urgent;
};
// The recorders are function statics because the transport and HUD hooks are lambdas without
// captures. They outlive a test, so Network::start empties them.
std::vector<Sent>& SentPackets() {
  static std::vector<Sent> s;
  return s;
}
std::vector<std::string>& HudLines() {
  static std::vector<std::string> s;
  return s;
}
std::vector<int>& Announced() {
  static std::vector<int> s;
  return s;
}

// Every reliable packet sent to a slot (port 6000 + slot).
std::vector<Bytes> to_slot(int slot) {
  // Keeps the order of sending, so index 0 is the first packet that slot got.
  std::vector<Bytes> out;
  for (const Sent& s : SentPackets())
    if (s.port == 6000 + slot) out.push_back(s.bytes);
  return out;
}

// The terminating zero is part of the text on the wire and is included in its count byte: "hi"
// gives 3 bytes, so the count is 3.
Bytes text_bytes(const std::string& s) {
  Bytes b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// The network side shared by both fixtures: a test transport, the HUD double and the gate's entry.
struct Network {
  // Clears what an earlier test left before it installs the doubles. The call tables are static
  // because the code under test goes on using the installed pointers after this returns. No role
  // is set here: a test must call be_server or be_client before it feeds in packets.
  static void start() {
    SentPackets().clear();
    HudLines().clear();
    Announced().clear();
    for (netplayer& p : NetPlayers) p = netplayer{};
    static const multi_transport_calls transport{
        [](const network_address* to, int, const uint8_t* data, int len, bool urgent) {
          SentPackets().push_back({to->port, Bytes(data, data + len), urgent});
        },
        [](const char*) {}};
    MultiInstallTestTransport(&transport);
    static const view_object_calls view{nullptr, [](const char* text) { HudLines().push_back(text); }, nullptr};
    ViewObjectsInstallTestCalls(&view);
    MultiInstallLevelHandlers();
    MultiResetChatState();
    Typing_players = 0;
    taunt_SetDelay(5);
  }
  // Takes the doubles out and clears the slots and Netgame, so neither role nor server address
  // reaches the next test. The delay goes back to 5 because a test may have changed it.
  // GameModeFlags is left as it was.
  static void stop() {
    MultiInstallTestTransport(nullptr);
    ViewObjectsInstallTestCalls(nullptr);
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = {};
    Typing_players = 0;
    taunt_SetDelay(5);
  }
  // Marks slot s connected in the given join state and gives it the port that to_slot looks for.
  // It overwrites the whole record, so taunt file names must be filled in after this call.
  static void put_slot(int s, int state) {
    NetPlayers[s] = ks_test::net_slot(NPF_CONNECTED, state, 100 + static_cast<uint64_t>(s));
    NetPlayers[s].addr = ks_test::net_address(0x0100007F, static_cast<uint16_t>(6000 + s));
  }
  // Makes this process the server, playing in slot 0. The other slots stay as they are, so a test
  // adds its clients with put_slot.
  static void be_server() {
    GameModeFlags = 4;
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  }
  // Makes this process the client in the given slot. It fills in two addresses: the slot's own, on
  // port 6000 + slot, which the client's sends go to, and the server's on port 6000, which
  // from_server names as the source.
  static void be_client(int slot) {
    GameModeFlags = 4;
    Netgame.local_role = LR_CLIENT;
    Player_num = slot;
    put_slot(slot, JOIN_PLAYING);
    Netgame.server_address = ks_test::net_address(0x0100007F, 6000);
  }
  // Feeds a packet in as slot 0's, the server's. The address is copied first, so the pointer
  // handed over does not point into Netgame while the packet is being handled.
  static void from_server(const Bytes& p) {
    const network_address server = Netgame.server_address;
    MultiProcessData(p.data(), static_cast<int>(p.size()), 0, &server, true);
  }
  // The slot here is the connection the packet came in on. The slot byte inside the packet is
  // separate, which lets a test send one that claims to be somebody else.
  static void from_client(int slot, const Bytes& p) {
    const network_address from = NetPlayers[slot].addr;
    MultiProcessData(p.data(), static_cast<int>(p.size()), slot, &from, true);
  }
};

class Chat : public ks_test::PlayersTest {
 protected:
  // The base fixture goes first, and Network::start before the values set here. Game_time starts
  // at 100, and the tests of taunts and markers move it on from there. The callsigns are what the
  // server puts in front of a line.
  void SetUp() override {
    PlayersTest::SetUp();
    Log_threshold = KS_LOG_WARNING;
    Network::start();
    Game_time = 100;
    for (int s = 0; s < 4; s++) std::snprintf(Players[s].callsign, CALLSIGN_LEN, "%s", kNames[s]);
  }
  // Undoes SetUp in reverse, with the base fixture last.
  void TearDown() override {
    Network::stop();
    Game_time = 0;
    PlayersTest::TearDown();
  }
  // A server at slot 0 with slots 1 to 3 playing.
  void server_with_three() {
    Network::be_server();
    for (int s = 1; s <= 3; s++) Network::put_slot(s, JOIN_PLAYING);
  }
  static constexpr const char* kNames[4] = {"Host", "Ann", "Bob", "Cy"};
};

// The relayed line carries the sender's real name and the text as data: a format in it reaches the
// HUD literally.
TEST_F(Chat, ALineFromAClientReachesEveryoneAsDataUnderItsSendersName) {
  server_with_three();
  // Type 0x21, length 13, sender slot 2, 0xFF (-1) for everyone, a count of 7, then the six
  // characters %s%n%x and their zero: 3 + 3 + 7 = 13.
  const Bytes request{0x21, 0x0D, 0x00, 0x02, 0xFF, 0x07, 0x25, 0x73, 0x25, 0x6E, 0x25, 0x78, 0x00};
  Network::from_client(2, request);
  const Bytes line = text_bytes("Bob: %s%n%x");
  // The relay has 8 bytes before the text: type, two of length, four of colour and the count.
  // "Bob: %s%n%x" is 11 characters and a zero, so the count is 12 and the length 20.
  Bytes relayed{0x1B, static_cast<uint8_t>(8 + line.size()), 0x00, 0xFF, 0x80, 0x00,
                0x00, static_cast<uint8_t>(line.size())};
  relayed.insert(relayed.end(), line.begin(), line.end());
  // Slot 2 is in the loop too: the sender gets its own line back from the server.
  for (int s = 1; s <= 3; s++) {
    ASSERT_EQ(to_slot(s).size(), 1u) << "slot " << s;
    EXPECT_EQ(to_slot(s)[0], relayed) << "slot " << s;
  }
  EXPECT_TRUE(SentPackets()[0].urgent) << "a line to everyone leaves at once";
  EXPECT_EQ(HudLines(), std::vector<std::string>{"Bob: %s%n%x"}) << "the server shows it too";

  // A client shows what the server relays as it stands, in its colour.
  SentPackets().clear();
  HudLines().clear();
  // The same process now plays the client's part, so both ends of the relay are tested in turn.
  Network::be_client(1);
  Network::from_server({0x1B, 0x0F, 0x00, 0xFF, 0x80, 0x00, 0x00, 0x07, 0x25, 0x73, 0x25, 0x6E, 0x25, 0x78, 0x00});
  EXPECT_EQ(HudLines(), std::vector<std::string>{"%s%n%x"});
}

TEST_F(Chat, TheServerKeepsTheSendersOwnNameAndDropsAForgedSlot) {
  // A line keeps its text if it opens with the sender's callsign in one of the three forms: plain,
  // in square brackets or in angle brackets. Otherwise "Bob: " goes in front. "Bobby: hi" shows
  // that the callsign must be followed by its colon and not merely match the first letters; an
  // empty line still gets the name.
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Bob: hi", "Bob: hi"},      {"[Bob]: team", "[Bob]: team"},  {"<Bob>:psst", "<Bob>:psst"},
      {"Ann: hi", "Bob: Ann: hi"}, {"Bobby: hi", "Bob: Bobby: hi"}, {"", "Bob: "},
  };
  server_with_three();
  // What the server shows of a line slot 2 sends to everyone.
  const auto shown = [](const char* text) {
    HudLines().clear();
    Bytes p{0x21, 0, 0, 0x02, 0xFF};
    const Bytes t = text_bytes(text);
    p.push_back(static_cast<uint8_t>(t.size()));
    p.insert(p.end(), t.begin(), t.end());
    p[1] = static_cast<uint8_t>(p.size());
    Network::from_client(2, p);
    return HudLines();
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.text), std::vector<std::string>{c.shown}) << c.text;
  // A line made with the string table's chat format names its sender already: shown once.
  {
    // The fake table lives only in this block; the cases above run without it.
    ks_test::FakeStringTable strings;
    strings.Set(117, "%s says: %s");
    const Case formatted[] = {{"Bob says: hi", "Bob says: hi"}, {"Ann says: hi", "Bob: Ann says: hi"}};
    for (const Case& c : formatted) EXPECT_EQ(shown(c.text), std::vector<std::string>{c.shown}) << c.text;
  }
  SentPackets().clear();
  HudLines().clear();
  // The packet is well formed, 6 + 3 = 9 bytes, so only the mismatch between its slot byte and its
  // connection can be the reason it is dropped.
  Network::from_client(2, {0x21, 0x09, 0x00, 0x05, 0xFF, 0x03, 'h', 'i', 0x00});
  EXPECT_TRUE(SentPackets().empty()) << "slot byte 5 from slot 2";
  EXPECT_TRUE(HudLines().empty());
}

TEST_F(Chat, TeamAndPrivateLinesReachOnlyTheirPlayers) {
  server_with_three();
  // Bob, on team 0, writes to team 1, so the sender is outside the group he addresses and gets no
  // copy. Slot 4 is on the right team but still waiting for the world, so the join state alone
  // rules it out.
  Players[1].team = 1;
  Players[2].team = 0;
  Players[3].team = 1;
  Network::put_slot(4, JOIN_WAIT_WORLD);  // on team 1 but not playing
  Players[4].team = 1;
  // 0xFD is -3 as a signed byte, which addresses team 1.
  Network::from_client(2, {0x21, 0x0C, 0x00, 0x02, 0xFD, 0x06, 'B', 'o', 'b', ':', 'x', 0x00});
  EXPECT_EQ(to_slot(1).size(), 1u);
  EXPECT_EQ(to_slot(3).size(), 1u);
  EXPECT_TRUE(to_slot(2).empty());
  EXPECT_TRUE(to_slot(4).empty());
  EXPECT_TRUE(HudLines().empty()) << "the server's player is on team 0";
  // With the server's own player moved to team 1, the same target now shows on its HUD.
  Players[0].team = 1;
  MultiSendHudMessage(MULTI_CHAT_COLOR, "to team 1", -3);
  EXPECT_EQ(HudLines(), std::vector<std::string>{"to team 1"});

  SentPackets().clear();
  HudLines().clear();
  // Of these five targets only slot 3 causes a packet. Slot 4 is not playing, 31 is an empty slot
  // and -6 matches no player here; slot 0 is the server's own player, so that line goes straight
  // to the HUD.
  MultiSendHudMessage(MULTI_CHAT_COLOR, "just you", 3);
  MultiSendHudMessage(MULTI_CHAT_COLOR, "nobody", 4);
  MultiSendHudMessage(MULTI_CHAT_COLOR, "nobody", 31);
  MultiSendHudMessage(MULTI_CHAT_COLOR, "nobody", -6);
  MultiSendHudMessage(MULTI_CHAT_COLOR, "me", 0);
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].port, 6003);
  EXPECT_EQ(HudLines(), std::vector<std::string>{"me"});

  // At most 254 characters go.
  SentPackets().clear();
  // 254 characters and the zero make 255, the largest value the count byte can hold. The packet is
  // 8 + 255 = 263 bytes, so its length needs the second length byte as well.
  MultiSendHudMessage(1, std::string(400, 'x').c_str(), 3);
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].bytes.size(), 8u + 255u);
  EXPECT_EQ(SentPackets()[0].bytes[7], 255);
}

TEST_F(Chat, AClientHandsItsLineToTheServer) {
  Network::be_client(2);
  // The client writes its own slot, 2, and the target -3 as 0xFD. "Bob: hello" takes 11 bytes with
  // its zero, so the length is 6 + 11 = 17.
  MultiSendMessageToServer("Bob: hello", -3);
  ASSERT_EQ(SentPackets().size(), 1u);
  const Bytes t = text_bytes("Bob: hello");
  Bytes want{0x21, static_cast<uint8_t>(6 + t.size()), 0x00, 0x02, 0xFD, static_cast<uint8_t>(t.size())};
  want.insert(want.end(), t.begin(), t.end());
  EXPECT_EQ(SentPackets()[0].bytes, want);
  EXPECT_EQ(SentPackets()[0].port, 6002) << "over its own connection";
}

TEST_F(Chat, ATauntIsRelayedAtMostOncePerDelay) {
  server_with_three();
  // The request names the slot and the taunt's number; the relay has the same body under type 0x66
  // and goes to the sender too.
  Network::from_client(2, {0x65, 0x05, 0x00, 0x02, 0x01});
  for (int s = 1; s <= 3; s++) {
    ASSERT_EQ(to_slot(s).size(), 1u) << s;
    EXPECT_EQ(to_slot(s)[0], (Bytes{0x66, 0x05, 0x00, 0x02, 0x01}));
  }
  SentPackets().clear();
  // Two seconds after the accepted taunt is inside the 5 second delay, so this one is dropped. At
  // 200 the delay is long over, so the next request is refused for its taunt number, 7, alone.
  Game_time = 102;
  Network::from_client(2, {0x65, 0x05, 0x00, 0x02, 0x01});
  Game_time = 200;
  Network::from_client(2, {0x65, 0x05, 0x00, 0x02, 0x07});
  Network::from_client(2, {0x65, 0x05, 0x00, 0x03, 0x01});  // slot 3's name from slot 2
  EXPECT_TRUE(SentPackets().empty());
  // This also shows that the forged request just above did not start slot 3's delay: both fall at
  // time 200, and the real one still gets through.
  Network::from_client(3, {0x65, 0x05, 0x00, 0x03, 0x00});
  EXPECT_EQ(to_slot(1).size(), 1u) << "another player's taunt has its own time";
}

TEST_F(Chat, TheServersDelayArrivesSane) {
  Network::be_client(1);
  // The delay is a little-endian float: 00 00 20 40 is 0x40200000, or 2.5. A negative value, a NaN
  // or an infinity is replaced by 5 seconds.
  struct Case {
    Bytes packet;
    float delay;
  } cases[] = {
      {{0x74, 0x07, 0x00, 0x00, 0x00, 0x80, 0xBF}, 5.0f},  // -1
      {{0x74, 0x07, 0x00, 0x00, 0x00, 0x20, 0x40}, 2.5f},
      {{0x74, 0x07, 0x00, 0x00, 0x00, 0xC0, 0x7F}, 5.0f},  // no number
      {{0x74, 0x07, 0x00, 0x00, 0x00, 0x80, 0x7F}, 5.0f},  // infinity
  };
  for (const Case& c : cases) {
    // Starts each case from 1, so a result of 5 must come from the packet and cannot be left over
    // from the case before.
    taunt_SetDelay(1);
    Network::from_server(c.packet);
    EXPECT_EQ(taunt_GetDelay(), c.delay);
  }
  // The server pushes its delay to everyone at once.
  Network::be_server();
  Network::put_slot(1, JOIN_PLAYING);
  SentPackets().clear();
  // The server corrects its own value the same way before it sends: -1 goes out as 5.0, which is
  // 0x40A00000, and is also what it keeps.
  MultiSetAudioTauntTime(-1, -1);
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].bytes, (Bytes{0x74, 0x07, 0x00, 0x00, 0x00, 0xA0, 0x40}));
  EXPECT_TRUE(SentPackets()[0].urgent);
  EXPECT_EQ(taunt_GetDelay(), 5.0f);
}

TEST_F(Chat, TheTauntKeySendsOneRequestPerDelayAndOnlyForAFileThatExists) {
  ks_test::TempDir base("ks-chat-taunt");
  // Base_directory is global, so it is copied here and put back at the end; in between, files are
  // looked up under the temporary directory.
  char saved[sizeof Base_directory];
  std::memcpy(saved, Base_directory, sizeof saved);
  std::snprintf(Base_directory, sizeof Base_directory, "%s", base.path().c_str());
  std::filesystem::create_directories(base.path() + "/custom/sounds");
  // The file stays empty: the test needs it to exist, not to hold a sound.
  std::FILE* f = std::fopen((base.path() + "/custom/sounds/boo.bsf").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  Network::be_client(2);
  // The taunt number counts from 0, so taunt_file2 is number 1 and taunt_file3 is number 2.
  std::snprintf(NetPlayers[2].taunt_file2, NET_PATH_LEN, "boo.bsf");
  std::snprintf(NetPlayers[2].taunt_file3, NET_PATH_LEN, "missing.bsf");
  taunt_Enable(true);
  MultiSendRequestPlayTaunt(1);
  Game_time = 103;
  MultiSendRequestPlayTaunt(1);
  MultiSendRequestPlayTaunt(2);  // no such file
  MultiSendRequestPlayTaunt(4);
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].bytes, (Bytes{0x65, 0x05, 0x00, 0x02, 0x01}));
  // 5.5 seconds after the press at 100, but only 2.5 after the refused one at 103. A second packet
  // here shows that a refused press does not start the wait again.
  Game_time = 105.5f;
  MultiSendRequestPlayTaunt(1);
  EXPECT_EQ(SentPackets().size(), 2u);
  std::memcpy(Base_directory, saved, sizeof saved);
}

// A taunt from the server plays the named player's file: the protocol answers the taunt code's
// question about a playing slot with its taunt name.
TEST_F(Chat, ATauntFromTheServerFindsThePlayersFile) {
  ks_test::TempDir base("ks-chat-play");
  char saved[sizeof Base_directory];
  std::memcpy(saved, Base_directory, sizeof saved);
  std::snprintf(Base_directory, sizeof Base_directory, "%s", base.path().c_str());
  std::filesystem::create_directories(base.path() + "/custom/sounds");
  std::FILE* f = std::fopen((base.path() + "/custom/sounds/boo.bsf").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // This process is Ann in slot 1, asking about other players' taunts. Slots 2 and 3 get the same
  // file name, so only their join states differ.
  Network::be_client(1);
  Network::put_slot(2, JOIN_PLAYING);
  Network::put_slot(3, JOIN_WAIT_WORLD);
  std::snprintf(NetPlayers[2].taunt_file1, NET_PATH_LEN, "boo.bsf");
  std::snprintf(NetPlayers[3].taunt_file1, NET_PATH_LEN, "boo.bsf");
  taunt_Enable(true);
  // Number 0 is taunt_file1. Slot 2 has no taunt_file2, so number 1 finds nothing to play.
  EXPECT_TRUE(taunt_PlayPlayerTaunt(2, 0));
  EXPECT_FALSE(taunt_PlayPlayerTaunt(2, 1)) << "no second taunt";
  EXPECT_FALSE(taunt_PlayPlayerTaunt(3, 0)) << "not in the game yet";
  std::snprintf(NetPlayers[2].taunt_file1, NET_PATH_LEN, "../boo.bsf");
  EXPECT_FALSE(taunt_PlayPlayerTaunt(2, 0)) << "only a bare name";
  std::memcpy(Base_directory, saved, sizeof saved);
}

TEST_F(Chat, AMarkerIsCutToItsFieldAndAThirdReplacesTheOldest) {
  server_with_three();
  // The sender needs a ship: the marker is expected to have that ship as its parent.
  Players[2].objnum = ship(2, 0, {5, 5, 5});
  std::vector<int> made;
  // The hook's lambda can't capture the local vector, but it can use a static pointer, which is
  // aimed at this run's vector before the hook goes in.
  static std::vector<int>* sink = nullptr;
  sink = &made;
  static const multi_object_calls watch = [] {
    multi_object_calls c{};
    c.send_object = [](object* obj) { sink->push_back(OBJNUM(obj)); };
    return c;
  }();
  MultiObjectsInstallTestCalls(&watch);
  const std::string sixty(60, 'm');
  // The text is 60 characters and a zero, so the count is 61 and the length 5 + 61 = 66; the
  // length byte is filled in last.
  Bytes p{0x67, 0, 0, 0x02};
  const Bytes t = text_bytes(sixty);
  p.push_back(static_cast<uint8_t>(t.size()));
  p.insert(p.end(), t.begin(), t.end());
  p[1] = static_cast<uint8_t>(p.size());
  Network::from_client(2, p);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Objects[made[0]].type, OBJ_MARKER);
  // Slot 2 owns marker ids 4 and 5, two for each player (2 * 2 and 2 * 2 + 1). The stored text is
  // 39 characters, which leaves room for the zero in a field of 40.
  EXPECT_EQ(Objects[made[0]].id, 4);
  EXPECT_EQ(Objects[made[0]].parent, Objects[Players[2].objnum].handle);
  EXPECT_EQ(std::string(Marker_messages[4]), std::string(39, 'm'));

  // Time moves on by a second before each new marker, so no two are made at the same moment and
  // the oldest is well defined.
  Game_time = 101;
  Network::from_client(2, {0x67, 0x08, 0x00, 0x02, 0x03, 'b', 'b', 0x00});
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(Objects[made[1]].id, 5);
  EXPECT_STREQ(Marker_messages[5], "bb");
  Game_time = 102;
  Network::from_client(2, {0x67, 0x08, 0x00, 0x02, 0x03, 'c', 'c', 0x00});
  ASSERT_EQ(made.size(), 3u);
  // Both bits must be set, so the flags are masked and compared with the pair. The new marker then
  // takes over id 4 and its text.
  EXPECT_EQ(Objects[made[0]].flags & (OF_DEAD | OF_MP_REMOVE), OF_DEAD | OF_MP_REMOVE) << "the oldest goes";
  EXPECT_EQ(Objects[made[2]].id, 4);
  EXPECT_STREQ(Marker_messages[4], "cc");
  Game_time = 103;
  Network::from_client(2, {0x67, 0x08, 0x00, 0x02, 0x03, 'd', 'd', 0x00});
  ASSERT_EQ(made.size(), 4u);
  EXPECT_TRUE(Objects[made[1]].flags & OF_DEAD) << "the fourth takes the next oldest";
  EXPECT_EQ(Objects[made[3]].id, 5);
  // Taken out before the test ends, because the hook still writes through sink into the local
  // vector.
  MultiObjectsInstallTestCalls(nullptr);
}

TEST_F(Chat, TypingIconsAreRelayedAndSetTheMask) {
  server_with_three();
  // The request carries 9 and the relay 1: any value but zero counts as typing, and the server
  // passes on a clean 0 or 1.
  Network::from_client(2, {0x68, 0x05, 0x00, 0x02, 0x09});
  for (int s = 1; s <= 3; s++) EXPECT_EQ(to_slot(s), (std::vector<Bytes>{{0x69, 0x05, 0x00, 0x02, 0x01}}));
  EXPECT_EQ(Typing_players, 1u << 2);
  Network::from_client(2, {0x68, 0x05, 0x00, 0x03, 0x01});  // a forged slot
  EXPECT_EQ(Typing_players, 1u << 2);

  // A client: starting twice sends once, stopping always sends; the server's answer sets the bit.
  SentPackets().clear();
  Typing_players = 0;
  Network::be_client(1);
  MultiSendTypeIcon(true);
  // The first request has gone out by now; the answer sets bit 1, and the second start that
  // follows sends nothing. The stop is sent, which gives the two packets counted below.
  Network::from_server({0x69, 0x05, 0x00, 0x01, 0x01});
  EXPECT_EQ(Typing_players, 1u << 1);
  MultiSendTypeIcon(true);
  MultiSendTypeIcon(false);
  ASSERT_EQ(SentPackets().size(), 2u);
  EXPECT_EQ(SentPackets()[0].bytes, (Bytes{0x68, 0x05, 0x00, 0x01, 0x01}));
  EXPECT_EQ(SentPackets()[1].bytes, (Bytes{0x68, 0x05, 0x00, 0x01, 0x00}));
  Network::from_server({0x69, 0x05, 0x00, 0x01, 0x00});
  EXPECT_EQ(Typing_players, 0u);
}

// Each packet of the chat messages cut at every length and with every byte flipped: nothing is
// read past its end (the sanitizer watches) and a cut packet does nothing.
TEST_F(Chat, CutAndFlippedPacketsStayInBounds) {
  const std::vector<Bytes> to_server_packets = {
      {0x21, 0x0C, 0x00, 0x02, 0xFF, 0x06, 'B', 'o', 'b', ':', 'x', 0x00},
      {0x65, 0x05, 0x00, 0x02, 0x01},
      {0x67, 0x08, 0x00, 0x02, 0x03, 'a', 'b', 0x00},
      {0x68, 0x05, 0x00, 0x02, 0x01},
  };
  const std::vector<Bytes> to_client_packets = {
      {0x1B, 0x0B, 0x00, 0xFF, 0x80, 0x00, 0x00, 0x03, 'h', 'i', 0x00},
      {0x66, 0x05, 0x00, 0x02, 0x01},
      {0x69, 0x05, 0x00, 0x02, 0x01},
      {0x74, 0x07, 0x00, 0x00, 0x00, 0xA0, 0x40},
  };
  // Gives slot 2 a ship, so the marker request has a player in the world behind it.
  Players[2].objnum = ship(2, 0, {5, 5, 5});
  for (bool server : {true, false}) {
    const std::vector<Bytes>& packets = server ? to_server_packets : to_client_packets;
    for (const Bytes& whole : packets) {
      // Starts at 3 so that type and length are still there, and the length is rewritten to match
      // the cut. The packet is then consistent in size and only its body is short: cut to 4, the
      // taunt request has its slot but no taunt number.
      for (size_t n = 3; n < whole.size(); n++) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        cut[1] = static_cast<uint8_t>(n);
        SentPackets().clear();
        HudLines().clear();
        Typing_players = 0;
        if (server) {
          // The slots and role are rebuilt for each variant, so nothing a packet did to them
          // carries over to the next.
          server_with_three();
          Network::from_client(2, cut);
        } else {
          Network::be_client(1);
          Network::from_server(cut);
        }
        EXPECT_TRUE(SentPackets().empty()) << int(whole[0]) << " cut at " << n;
        EXPECT_TRUE(HudLines().empty()) << int(whole[0]) << " cut at " << n;
        EXPECT_EQ(Typing_players, 0u) << int(whole[0]) << " cut at " << n;
      }
      // Flips start after the header, so each variant still has its type and length and reaches
      // its own reader. One bit changes at a time: the 5-byte taunt request gives 2 * 8 = 16
      // variants. Nothing is expected of the result, since a flipped packet may be a valid one.
      for (size_t i = 3; i < whole.size(); i++) {
        for (int bit = 0; bit < 8; bit++) {
          Bytes flipped = whole;
          flipped[i] ^= static_cast<uint8_t>(1 << bit);
          Game_time += 10;  // past any taunt delay
          if (server) {
            server_with_three();
            Network::from_client(2, flipped);
          } else {
            Network::be_client(1);
            Network::from_server(flipped);
          }
        }
      }
    }
  }
}

// ---- Attach, detach and ghost ----

class AttachMessages : public ks_test::ModelObjectsTest {
 protected:
  AttachMessages() : ModelObjectsTest("ks-attach-messages") {}
  // The objects and the number map must be in place before a packet arrives. Network::start and
  // MultiResetMatchState therefore run first, then the model is written and loaded, the two cubes
  // are made and mapped, and the client role comes last.
  void SetUp() override {
    ModelObjectsTest::SetUp();
    Network::start();
    MultiResetMatchState();
    ks_test::BofModel m = ks_test::BoxChainModel(1);
    // Two attach points on opposite sides, each facing outwards along x, with one up vector for
    // each. The valid point numbers are therefore 0 and 1, which the tests below rely on.
    m.attach_points = {ks_test::BofPoint{0, {1, 0, 0}, {1, 0, 0}}, ks_test::BofPoint{0, {-1, 0, 0}, {-1, 0, 0}}};
    m.attach_ups = {{0, 1, 0}, {0, 1, 0}};
    const std::string path = dir_.file("cube.bof");
    ASSERT_TRUE(ks_test::WriteBofFile(path, m));
    model_ = LoadPolyModel(path.c_str(), 0);
    ASSERT_GE(model_, 0);
    parent_ = cube("Base", {10, 10, 10});
    child_ = cube("Pod", {5, 5, 5});
    // The server's numbers 300 and 301 name them here.
    Server_object_map[300] = static_cast<uint16_t>(parent_);
    // 301 is 0x012D, so it appears in the packets as 0x2D, 0x01, and the parent's 300 as 0x2C,
    // 0x01. The numbers differ from the local ones unless a slot happens to match, so the client
    // has to translate them.
    Server_object_map[301] = static_cast<uint16_t>(child_);
    Network::be_client(1);
  }
  void TearDown() override {
    MultiResetMatchState();
    Network::stop();
    // Network::stop does not touch the game mode, so it is cleared here.
    GameModeFlags = 0;
    ModelObjectsTest::TearDown();
  }
  // Makes a physics object of a new clutter kind that uses the shared model, and returns its
  // object number. The creation check is an EXPECT because a gtest ASSERT can't be used in a
  // function that returns a value.
  int cube(const char* name, vector pos) {
    const int k = kind(OBJ_CLUTTER, name);
    Object_info[k].model_handle = model_;
    Object_info[k].physics.mass = 1;
    const int n = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(k), 0, &pos);
    EXPECT_GE(n, 0);
    Objects[n].movement_type = MT_PHYSICS;
    Objects[n].phys.mass = 1;
    return n;
  }
  int model_ = -1;
  int parent_ = -1;
  int child_ = -1;
};

TEST_F(AttachMessages, AttachDetachAndRadiusFollowTheServer) {
  // Parent 300 at its point 0, child 301 at its point 1, then the flag. The two points differ, so
  // the attach_point of 1 checked below must be the child's.
  Network::from_server({87, 10, 0, 0x2C, 0x01, 0, 0x2D, 0x01, 1, 1});
  EXPECT_TRUE(Objects[child_].flags & OF_ATTACHED);
  EXPECT_EQ(Objects[child_].attach_parent, Objects[parent_].handle);
  EXPECT_EQ(Objects[child_].attach_point, 1);
  Network::from_server({88, 5, 0, 0x2D, 0x01});
  EXPECT_FALSE(Objects[child_].flags & OF_ATTACHED);
  // The radius form names only the parent's point, here 1; the last four bytes are the float
  // 0x3F000000, or 0.5. The child was detached just before, so this attach has to come from this
  // packet.
  Network::from_server({90, 12, 0, 0x2C, 0x01, 1, 0x2D, 0x01, 0x00, 0x00, 0x00, 0x3F});
  EXPECT_TRUE(Objects[child_].flags & OF_ATTACHED);
  EXPECT_EQ(Objects[child_].attach_parent, Objects[parent_].handle);
  EXPECT_TRUE(SentPackets().empty()) << "a client tells nobody";
}

TEST_F(AttachMessages, UnknownObjectsAndMissingPointsChangeNothing) {
  // Number 17 is marked as having no object here, so a packet naming it can't be matched,
  // whichever of its two places it stands in.
  Server_object_map[17] = MULTI_NO_OBJECT;
  const std::vector<Bytes> refused = {
      {87, 10, 0, 17, 0, 0, 0x2D, 0x01, 0, 1},  // parent unknown
      {87, 10, 0, 0x2C, 0x01, 0, 17, 0, 0, 1},  // child unknown
      {90, 12, 0, 0x2C, 0x01, 0, 17, 0, 0, 0, 0, 0x3F},
      {88, 5, 0, 17, 0},
  };
  for (const Bytes& p : refused) {
    // A new capture for each packet, so each must log its own warning and can't pass on the one
    // before.
    ks_test::OutputCapture out;
    Log_threshold = KS_LOG_WARNING;
    Network::from_server(p);
    EXPECT_NE(out.text().find("Client/Server object lists don't match! (Server num 17)"), std::string::npos)
        << int(p[0]);
    EXPECT_FALSE(Objects[child_].flags & OF_ATTACHED);
  }
  // Attach points past the model (2 points) or negative.
  for (const Bytes& p : std::vector<Bytes>{{87, 10, 0, 0x2C, 0x01, 2, 0x2D, 0x01, 0, 1},
                                           {87, 10, 0, 0x2C, 0x01, 0, 0x2D, 0x01, 0xFF, 1},
                                           {90, 12, 0, 0x2C, 0x01, 0x7F, 0x2D, 0x01, 0, 0, 0, 0x3F}}) {
    Network::from_server(p);
    EXPECT_FALSE(Objects[child_].flags & OF_ATTACHED) << int(p[5]);
  }
  // The parent must be unchanged too: neither of its two points may hold a child after the
  // refusals.
  EXPECT_EQ(Objects[parent_].attach_children[0], OBJECT_HANDLE_NONE);
  EXPECT_EQ(Objects[parent_].attach_children[1], OBJECT_HANDLE_NONE);
}

TEST_F(AttachMessages, GhostMessagesHideAndRestoreAndAFreeSlotEndsTheGame) {
  // The last byte is 1 to hide and 0 to restore. The object's own type has to survive the hiding,
  // since the second packet must bring back clutter.
  Network::from_server({78, 6, 0, 0x2D, 0x01, 1});
  EXPECT_EQ(Objects[child_].type, OBJ_GHOST);
  Network::from_server({78, 6, 0, 0x2D, 0x01, 0});
  EXPECT_EQ(Objects[child_].type, OBJ_CLUTTER);
  Server_object_map[17] = MULTI_NO_OBJECT;
  Network::from_server({78, 6, 0, 17, 0, 1});
  EXPECT_TRUE(NetworkGame()) << "an object the client never had is ignored";
  {
    static int64_t now_ns = 1000000000000LL;
    // Sleeping on this clock only moves now_ns forward, 1 ms as 1000000 ns, so a wait while the
    // game is being left takes no real time.
    static const timer_test_clock clock{[] { return now_ns; },
                                        [](int ms) { now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    int free_slot = MAX_OBJECTS - 1;
    ASSERT_EQ(Objects[free_slot].type, OBJ_NONE);
    // Unlike 17, number 18 does map to a local slot, but that slot holds no object. This is the
    // case that ends the game.
    Server_object_map[18] = static_cast<uint16_t>(free_slot);
    Network::from_server({78, 6, 0, 18, 0, 1});
    timer_InstallTestClock(nullptr);
    EXPECT_FALSE(NetworkGame()) << "a free slot here means the lists are apart: the game is left";
  }

  // The server's side encodes what the client reads back.
  std::vector<Bytes> sent;
  static std::vector<Bytes>* sink = nullptr;
  sink = &sent;
  static const multi_object_calls watch = [] {
    multi_object_calls c{};
    c.send_to_all = [](int, const uint8_t* data, int len, int, bool) { sink->emplace_back(data, data + len); };
    return c;
  }();
  MultiObjectsInstallTestCalls(&watch);
  // The game was left above, so the role and mode are set up again, now as the server.
  Network::be_server();
  MultiSendGhostObject(&Objects[child_], true);
  MultiObjectsInstallTestCalls(nullptr);
  ASSERT_EQ(sent.size(), 1u);
  // The server sends its own object number, low byte first, with no mapping; translating is the
  // client's work.
  EXPECT_EQ(sent[0], (Bytes{78, 6, 0, static_cast<uint8_t>(child_), static_cast<uint8_t>(child_ >> 8), 1}));
}

TEST_F(AttachMessages, CutAndFlippedPacketsStayInBounds) {
  const std::vector<Bytes> packets = {
      {87, 10, 0, 0x2C, 0x01, 0, 0x2D, 0x01, 1, 1},
      {88, 5, 0, 0x2D, 0x01},
      {90, 12, 0, 0x2C, 0x01, 1, 0x2D, 0x01, 0x00, 0x00, 0x00, 0x3F},
      {78, 6, 0, 0x2D, 0x01, 1},
  };
  for (const Bytes& whole : packets) {
    for (size_t n = 3; n < whole.size(); n++) {
      Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
      cut[1] = static_cast<uint8_t>(n);
      // No clean-up is needed between cuts, because each is expected to leave the child detached
      // and still clutter.
      Network::from_server(cut);
      EXPECT_FALSE(Objects[child_].flags & OF_ATTACHED) << int(whole[0]) << " cut at " << n;
      EXPECT_EQ(Objects[child_].type, OBJ_CLUTTER) << int(whole[0]) << " cut at " << n;
    }
  }
  for (const Bytes& whole : packets) {
    for (size_t i = 3; i < whole.size(); i++) {
      for (int bit = 0; bit < 8; bit++) {
        Bytes flipped = whole;
        // A flip can give a packet that is valid but odd: bit 0 of byte 3 turns parent 300 (0x2C)
        // into 301, so the child is asked to attach to itself.
        flipped[i] ^= static_cast<uint8_t>(1 << bit);
        // An earlier variant may have ended the game, as a ghost message for a free slot does, so
        // the client joins again first.
        if (!NetworkGame()) Network::be_client(1);
        Network::from_server(flipped);
        // Undoes what the variant did to the child, so the next one starts with it solid and
        // detached.
        if (Objects[child_].type == OBJ_GHOST) ObjUnGhostObject(child_);
        if (Objects[child_].flags & OF_ATTACHED) UnattachFromParent(&Objects[child_]);
      }
    }
  }
}

}  // namespace
