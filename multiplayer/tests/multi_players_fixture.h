// The player tests' world (player/tests/players_fixture.h) as a network game: no slots, empty object
// maps, every send and shown text recorded (tests/support/multi_send_record.h), the test clock, and
// this machine as the server in slot 0 when a test says so.
#pragma once

#include "common/netgame.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_packets.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/tests/players_fixture.h"
#include "tests/support/multi_send_record.h"
#include "tests/support/net_slot.h"

namespace mp_test {

class MultiPlayersTest : public ks_test::PlayersTest {
 protected:
  void SetUp() override {
    PlayersTest::SetUp();
    Log_threshold = KS_LOG_WARNING;
    for (netplayer& p : NetPlayers) p = netplayer{};
    MultiResetMatchState();
    GameModeFlags = NETWORK_GAME;
    static int64_t now_ns = 1000000000000LL;
    static const timer_test_clock clock{[] { return now_ns; },
                                        [](int ms) { now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    ks_test::InstallMultiSendRecord();
  }
  void TearDown() override {
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    MultiResetMatchState();
    for (netplayer& p : NetPlayers) p = netplayer{};
    PlayersTest::TearDown();
  }
  static void put_slot(int s, int state) { ks_test::PutRecordedSlot(s, state); }
  static void be_server() {
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  }
  // The packets of one type sent to slot s (port 6000 + s).
  static std::vector<std::vector<uint8_t>> to_slot(int slot, uint8_t type) {
    return ks_test::MultiSentTo(6000 + slot, type);
  }
};

}  // namespace mp_test
