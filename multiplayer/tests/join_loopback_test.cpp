// A join against a hostile server on the loopback: a forked child plays the server with the game's
// own socket and reliable connections, answers the ask and accepts the connection as a server
// does, and then answers "ready for the level" with damaged or cut level information. The client
// (this process, on the test clock) asks again, joins once an answer is whole, and otherwise ends
// the wait within the join's step limit, or at once on Escape, with a sentence naming the step.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "menus/pilot.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_packets.h"
#include "net/directplay.h"
#include "net/networking.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/output_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::mp_packet;

Bytes counted(const std::string& s) {
  Bytes b{static_cast<uint8_t>(s.size() + 1)};
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
  return b;
}

// MP_CONNECTION_ACCEPTED for slot 1 of the kit's arena.
Bytes accepted() {
  Bytes p{static_cast<uint8_t>(MULTI_VERSION), static_cast<uint8_t>(MULTI_VERSION >> 8)};
  for (const char* text : {"arena.mnk", "Hostile game", ""}) {
    const Bytes t = counted(text);
    p.insert(p.end(), t.begin(), t.end());
  }
  const Bytes rest{1, 10, 77, 0, 0, 0, 0, 0, 0, 0};
  p.insert(p.end(), rest.begin(), rest.end());
  return mp_packet(1, p);
}

const Bytes kGood = mp_packet(MP_LEVEL_INFO, {0, 1, 2});
const Bytes kDamaged = mp_packet(MP_LEVEL_INFO, {0, 200, 2});
Bytes cut(Bytes b) {
  b.pop_back();
  return b;
}

// The fake server, in the forked child: each new connection takes the next script, and the n-th
// "ready" on it is answered with the script's n-th packet (its last one from then on).
[[noreturn]] void serve_as_fake_server(int port_pipe, const std::vector<std::vector<Bytes>>& scripts) {
  timer_InstallTestClock(nullptr);
  Use_DirectPlay = 0;
  Game_port = 0;
  nw_InitNetworking();
  nw_InitSockets();
  network_address mine{};
  nw_GetMyAddress(&mine);
  const uint16_t port = mine.port;
  if (write(port_pipe, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
  close(port_pipe);
  struct connection {
    int socket;
    size_t script;
    size_t readies;
  };
  std::vector<connection> connections;
  size_t joins = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  while (std::chrono::steady_clock::now() < until) {
    nw_DoReceiveCallbacks();
    nw_ReliableResend();
    network_address from{};
    int n;
    while ((n = nw_Receive(buffer, &from)) > 0) {
      if (buffer[0] != MP_ASK_TO_JOIN) continue;
      uint8_t yes[4] = {MP_JOIN_RESPONSE, 4, 0, JOIN_ANSWER_OK};
      nw_Send(&from, yes, 4);
    }
    network_address peer{};
    for (int s; (s = nw_CheckListenSocket(&peer)) >= 0;) {
      const size_t script = joins++;
      std::erase_if(connections, [s](const connection& c) { return c.socket == s; });
      connections.push_back({s, script, 0});
      const Bytes a = accepted();
      nw_SendReliable(static_cast<uint32_t>(s), a.data(), static_cast<int>(a.size()), 1);
    }
    for (connection& c : connections) {
      if (!nw_CheckReliableSocket(c.socket)) continue;
      while ((n = nw_ReceiveReliable(static_cast<uint64_t>(c.socket), buffer)) > 0) {
        if (buffer[0] != MP_READY_FOR_LEVEL) continue;
        const std::vector<Bytes>& script = scripts[std::min(c.script, scripts.size() - 1)];
        const Bytes& answer = script[std::min(c.readies++, script.size() - 1)];
        nw_SendReliable(static_cast<uint32_t>(c.socket), answer.data(), static_cast<int>(answer.size()), 1);
      }
    }
    usleep(1000);
  }
  _exit(0);
}

// The client's clock: 50 ms a wait step, while the real time a step takes lets the child answer.
// The child has the 100 steps of a repeat's five seconds, half a second of real time, to answer it:
// room for a loaded machine to schedule it, where the test's step counts ride on its answer.
int64_t g_now_ns = 0;
int g_steps = 0;
int g_escape_at_step = 0;
std::vector<std::string> g_shown;
// When the client last began to leave the game (test clock).
int64_t g_left_at_ns = 0;

void client_wait_step() {
  g_now_ns += 50 * 1000000LL;
  usleep(5000);
  if (++g_steps == g_escape_at_step) {
    ddio_UpdateKeyState(KEY_ESC, true);
    ddio_UpdateKeyState(KEY_ESC, false);
  }
}

class JoinLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    std::fflush(stderr);
    // The connections in the order the test opens them.
    const std::vector<std::vector<Bytes>> scripts = {
        {kDamaged, kGood},
        {kDamaged, cut(kGood)},
        {kDamaged},
    };
    server_ = fork();
    if (server_ == 0) {
      close(fds[0]);
      serve_as_fake_server(fds[1], scripts);
    }
    close(fds[1]);
    ASSERT_GT(server_, 0);
    uint16_t port = 0;
    const bool told = read(fds[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
    close(fds[0]);
    ASSERT_TRUE(told);
    server_address_.address = nw_InetAddr("127.0.0.1");
    server_address_.port = port;
    server_address_.connection_type = CONNECTION_IP;

    g_now_ns = 1000LL * 1000000000LL;
    static const timer_test_clock clock{[] { return g_now_ns; },
                                        [](int ms) { g_now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    Use_DirectPlay = 0;
    Game_port = 0;
    {
      ks_test::OutputCapture quiet;
      nw_InitNetworking();
      nw_InitSockets();
    }
    static const multi_transport_calls shown{nullptr, [](const char* text) { g_shown.push_back(text); }};
    MultiInstallTestTransport(&shown);
    static const multi_join_calls join{client_wait_step, nullptr, nullptr, nullptr, [](const char*) { return true; }};
    MultiInstallTestJoinTransport(&join);
    static multi_level_calls level{};
    level.message = [](const char* name) {
      if (std::string(name) == "leave") g_left_at_ns = g_now_ns;
    };
    MultiLevelInstallTestCalls(&level);
    InitShips();
    const int ship = AllocShip();
    snprintf(Ships[ship].name, sizeof Ships[ship].name, "%s", "Zede-DI");
    Current_mission.num_levels = 1;
    Current_pilot.set_name("Pilot");
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGKILL);
      waitpid(server_, nullptr, 0);
    }
    {
      ks_test::OutputCapture quiet;
      CloseNetworking();
    }
    MultiInstallTestJoinTransport(nullptr);
    MultiInstallTestTransport(nullptr);
    MultiLevelInstallTestCalls(nullptr);
    timer_InstallTestClock(nullptr);
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    for (player& p : Players) p = player{};
    InitShips();
    Current_mission.num_levels = 0;
    Current_mission.cur_level = 0;
    GameModeFlags = 0;
    Player_num = 0;
    Game_port = 2092;
    g_escape_at_step = 0;
    Log_threshold = saved_threshold_;
  }

  // One join up to the level information, each from a port of its own: whether it came, and the
  // test-clock seconds from the start of the level wait to its end (the level information, or the
  // client leaving the game).
  bool join_and_wait(double* waited, int escape_at_step = 0) {
    g_shown.clear();
    {
      ks_test::OutputCapture quiet;
      CloseNetworking();
      nw_InitNetworking();
      nw_InitSockets();
    }
    MultiStartClient("");
    if (!TryToJoinServer(&server_address_)) {
      ADD_FAILURE() << "the fake server's join failed: " << (g_shown.empty() ? "" : g_shown.back());
      return false;
    }
    EXPECT_EQ(Player_num, 1);
    GameModeFlags = 4;
    g_steps = 0;
    g_escape_at_step = escape_at_step;
    const int64_t start = g_now_ns;
    g_left_at_ns = 0;
    const bool got = MultiPollForLevelInfo();
    *waited = static_cast<double>((got ? g_now_ns : g_left_at_ns) - start) / 1e9;
    g_escape_at_step = 0;
    return got;
  }

  pid_t server_ = -1;
  network_address server_address_{};

 private:
  int saved_threshold_ = KS_LOG_INFO;
};

TEST_F(JoinLoopback, DamagedLevelInformationIsAskedForAgainOrEndsTheWaitNamingIt) {
  // A damaged answer first: the repeat five seconds later is answered whole.
  double waited = 0;
  ASSERT_TRUE(join_and_wait(&waited)) << (g_shown.empty() ? "" : g_shown.back());
  EXPECT_EQ(Current_mission.cur_level, 1);
  EXPECT_GE(waited, MULTI_READY_AGAIN_SECONDS);
  EXPECT_LT(waited, 2 * MULTI_READY_AGAIN_SECONDS);
  {
    ks_test::OutputCapture quiet;
    MultiLeaveGame();
  }

  // Only damaged and cut answers: the wait ends at the join's step limit, naming what it waited for.
  EXPECT_FALSE(join_and_wait(&waited));
  EXPECT_GE(waited, MULTI_JOIN_STEP_SECONDS - 0.01);
  EXPECT_LT(waited, MULTI_JOIN_STEP_SECONDS + 1);
  ASSERT_FALSE(g_shown.empty());
  EXPECT_EQ(g_shown.back(), "No level information arrived from the server.");
  EXPECT_FALSE(NetworkGame());

  // Escape a second into the wait ends it there.
  EXPECT_FALSE(join_and_wait(&waited, 20));
  EXPECT_LT(waited, 2.0);
  ASSERT_FALSE(g_shown.empty());
  EXPECT_EQ(g_shown.back(), "Joining was cancelled.");
  EXPECT_FALSE(NetworkGame());
}

}  // namespace
