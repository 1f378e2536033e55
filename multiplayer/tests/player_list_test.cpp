// The player list a machine outside the game asks a server for: the answer's bytes, the answer
// limit under a flood of requests on the test clock, and the browsing side taking an answer into
// the game-information window's buffer (only from the server asked, never past the buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/dedicated.h"
#include "common/netgame.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/multi_rank_packets.h"
#include "tests/support/multi_send_record.h"
#include "tests/support/net_slot.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::mp_packet;

int64_t& Now() {
  static int64_t now_ns = 0;
  return now_ns;
}

const network_address kServer = ks_test::net_address(0x0100007F, 2092);
const network_address kAsker = ks_test::net_address(0x0200007F, 6000);

// A player list's payload: each name with its zero, then the closing zero.
Bytes names(const std::vector<std::string>& list) {
  const Bytes whole = ks_test::mp_player_list(list);
  return Bytes(whole.begin() + MULTI_HEADER_LEN, whole.end());
}

class PlayerList : public ::testing::Test {
 protected:
  void SetUp() override {
    Now() = 500LL * 1000000000LL;
    ks_test::InstallMultiSendRecord();
    static const timer_test_clock clock{[] { return Now(); },
                                        [](int ms) { Now() += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    MultiInstallJoinHandlers();
    MultiResetAnswerLimit();
    saved_player_ = Player_num;
    for (player& p : Players) p = player{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    Dedicated_server = false;
    GameModeFlags = 4;
  }
  void TearDown() override {
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    for (player& p : Players) p = player{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    Dedicated_server = false;
    GameModeFlags = 0;
    Player_list_buffer = nullptr;
    Player_list_arrived = false;
    Player_num = saved_player_;
  }

  // A playing server in slot 0 called "Host" with connected slots named as given (empty: no
  // callsign yet).
  static void be_server(const std::vector<std::pair<int, std::string>>& slots) {
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    strcpy(Players[0].callsign, "Host");
    for (const auto& [slot, name] : slots) {
      NetPlayers[slot] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 10 + slot);
      NetPlayers[slot].addr = ks_test::net_address(0x0A00007F + slot, 7000);
      snprintf(Players[slot].callsign, CALLSIGN_LEN, "%s", name.c_str());
    }
  }
  static void datagram(const Bytes& b, const network_address& from) {
    MultiProcessBigData(b.data(), static_cast<int>(b.size()), &from, -1);
  }

 private:
  int saved_player_ = 0;
};

TEST_F(PlayerList, TheServerAnswersWithItsPlayersInSlotOrder) {
  struct Case {
    const char* what;
    bool dedicated;
    Bytes expected_names;
  };
  const Case cases[] = {
      {"a player's server lists itself first", false, names({"Host", "Alpha", "Charlie"})},
      {"a dedicated server starts with its first client", true, names({"Alpha", "Charlie"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ks_test::MultiSent().clear();
    MultiResetAnswerLimit();
    be_server({{1, "Alpha"}, {2, ""}, {5, "Charlie"}});
    Dedicated_server = c.dedicated;
    datagram(mp_packet(MP_PLAYER_LIST_REQUEST), kAsker);
    ASSERT_EQ(ks_test::MultiSent().size(), 1u);
    EXPECT_EQ(ks_test::MultiSent()[0].bytes, mp_packet(MP_PLAYER_LIST, c.expected_names));
    EXPECT_EQ(ks_test::MultiSent()[0].channel, NW_CHANNEL_GAME);
    EXPECT_EQ(memcmp(&ks_test::MultiSent()[0].to, &kAsker, sizeof kAsker), 0);
  }
}

TEST_F(PlayerList, ARequestFromAPlayerInTheGameOrToANonServerIsNotAnswered) {
  be_server({{1, "Alpha"}});
  datagram(mp_packet(MP_PLAYER_LIST_REQUEST), NetPlayers[1].addr);
  EXPECT_TRUE(ks_test::MultiSent().empty()) << "a connected player's request";
  Netgame.local_role = LR_CLIENT;
  datagram(mp_packet(MP_PLAYER_LIST_REQUEST), kAsker);
  EXPECT_TRUE(ks_test::MultiSent().empty()) << "a client";
}

TEST_F(PlayerList, ThirtyTwoLongCallsignsStayWithinSixHundredFortyBytes) {
  be_server({});
  for (int i = 1; i < MAX_NET_PLAYERS; i++) {
    NetPlayers[i] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 10 + i);
    snprintf(Players[i].callsign, CALLSIGN_LEN, "Pilot-%02d-%s", i, "abcdefghij");  // 19 characters: full
  }
  datagram(mp_packet(MP_PLAYER_LIST_REQUEST), kAsker);
  ASSERT_EQ(ks_test::MultiSent().size(), 1u);
  const Bytes& b = ks_test::MultiSent()[0].bytes;
  ASSERT_LE(b.size(), static_cast<size_t>(MULTI_PLAYER_LIST_MAX));
  EXPECT_EQ(b[1] | b[2] << 8, static_cast<int>(b.size()));
  EXPECT_EQ(b.back(), 0);
  EXPECT_EQ(b[b.size() - 2], 0) << "the list closes with an empty name";
  // "Host" (5) + 31 names of 20 bytes would need 628 + 3 + 1 bytes: all fit but the last ones.
  int listed = 0;
  for (size_t at = 3; at < b.size() - 1; at += strlen(reinterpret_cast<const char*>(b.data()) + at) + 1) listed++;
  EXPECT_EQ(listed, 1 + (MULTI_PLAYER_LIST_MAX - 3 - 1 - 5) / 20);
}

TEST_F(PlayerList, AFloodOfRequestsDrawsOneAnswerAPerAddressPerSecond) {
  be_server({{1, "Alpha"}});
  // 1,000 requests from one address over 2.5 seconds of the test clock.
  for (int i = 0; i < 1000; i++) {
    datagram(mp_packet(MP_PLAYER_LIST_REQUEST), kAsker);
    Now() += 2500000;
  }
  EXPECT_EQ(ks_test::MultiSent().size(), 3u) << "one answer in each of the three seconds touched";
  // 200 different addresses within one second: the cap in all holds.
  ks_test::MultiSent().clear();
  Now() += 1000000000LL;
  for (int i = 0; i < 200; i++)
    datagram(mp_packet(MP_PLAYER_LIST_REQUEST),
             ks_test::net_address(0x0300000Au + (static_cast<uint32_t>(i) << 24), 6000));
  EXPECT_EQ(ks_test::MultiSent().size(), static_cast<size_t>(MULTI_ANSWERS_IN_ALL));
  // The game-information answers keep their own counts.
  ks_test::MultiSent().clear();
  uint8_t ask[11] = {MP_GAME_INFO_REQUEST, 11, 0, 0, 0, 0, 0, MP_GAME_INFO_VERSION, 0, 0, 0};
  multi_accept_state = true;
  datagram(Bytes(ask, ask + 11), kAsker);
  EXPECT_EQ(ks_test::MultiSent().size(), 1u);
}

class PlayerListAnswer : public PlayerList {
 protected:
  void SetUp() override {
    PlayerList::SetUp();
    // Outside any game, browsing.
    Netgame.local_role = LR_CLIENT;
    Player_num = 0;
    buffer_ = std::make_unique<char[]>(MULTI_PLAYER_LIST_BUFFER);
    memset(buffer_.get(), '#', MULTI_PLAYER_LIST_BUFFER);
  }
  std::unique_ptr<char[]> buffer_;
};

TEST_F(PlayerListAnswer, TheRequestGoesOutAndItsAnswerFillsTheWaitingBuffer) {
  MultiSendPlayerListRequest(&kServer);
  ASSERT_EQ(ks_test::MultiSent().size(), 1u);
  EXPECT_EQ(ks_test::MultiSent()[0].bytes, (Bytes{0x72, 0x03, 0x00}));
  EXPECT_EQ(memcmp(&ks_test::MultiSent()[0].to, &kServer, sizeof kServer), 0);

  const Bytes answer = mp_packet(MP_PLAYER_LIST, names({"Alpha", "Bravo"}));
  datagram(answer, kServer);
  EXPECT_FALSE(Player_list_arrived) << "nobody waits: logged and dropped";

  Player_list_buffer = buffer_.get();
  datagram(answer, kAsker);
  EXPECT_FALSE(Player_list_arrived) << "an answer from a machine not asked";
  datagram(answer, kServer);
  ASSERT_TRUE(Player_list_arrived);
  EXPECT_EQ(memcmp(buffer_.get(), answer.data() + 3, answer.size() - 3), 0);
  EXPECT_EQ(buffer_[answer.size() - 3], '#');
}

TEST_F(PlayerListAnswer, AnUnterminatedAnswerOfAnyLengthStaysInsideTheBuffer) {
  MultiSendPlayerListRequest(&kServer);
  Player_list_buffer = buffer_.get();
  // 641 bytes and longer, with no zero at all; the buffer is a heap block of exactly 641 bytes.
  for (int len : {641, 644, 900, MULTI_RECEIVE_BUFFER}) {
    SCOPED_TRACE(len);
    Player_list_arrived = false;
    Bytes packet = mp_packet(MP_PLAYER_LIST, Bytes(static_cast<size_t>(len - 3), 'x'));
    datagram(packet, kServer);
    ASSERT_TRUE(Player_list_arrived);
    EXPECT_EQ(buffer_[0], 'x');
    EXPECT_EQ(buffer_[std::min(len - 3, MULTI_PLAYER_LIST_BUFFER) - 1], 'x');
  }
  // Cut at every length: a shorter packet than its length field never reaches the handler.
  const Bytes whole = mp_packet(MP_PLAYER_LIST, names({"Alpha"}));
  for (size_t cut = 0; cut < whole.size(); cut++) {
    Player_list_arrived = false;
    datagram(Bytes(whole.begin(), whole.begin() + static_cast<long>(cut)), kServer);
    EXPECT_FALSE(Player_list_arrived) << cut;
  }
}

}  // namespace
