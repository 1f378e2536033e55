// The kit's Direct TCP~IP module joins a real server: an mp_node server on a loopback port the
// system chooses, and this process as the client, the module loaded from the built kit and asked
// to connect to "127.0.0.1:PORT" (call code 6), as "-directip 127.0.0.1:PORT" asks it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/netgame.h"
#include "multiplayer/multi_level.h"
#include "net/networking.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;

TEST(DirectIPJoin, TheKitModuleJoinsAServerGivenOnTheCommandLine) {
  ks_test::TempDir dir("ks-directip");
  fs::copy(std::string(KS_BINARY_DIR) + "/kit", dir.file("kit"), fs::copy_options::recursive);
  ks_test::ProcessOptions options;
  options.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  // The server serves until the test leaves its stop file.
  const std::string stop = dir.file("stop");
  const std::string steps = dir.write("server.steps", "server arena.mnk 1 8\nserve 20 1 " + stop + "\n");
  ks_test::ChildProcess server(
      MP_NODE_PROGRAM, {"--kit", dir.file("kit"), "--steps", steps, "-useport", "0", "-useip", "127.0.0.1"}, options);
  std::string out;
  const std::string line = ks_test::wait_for_line(server, "mp: server port ", 10000, &out);
  ASSERT_FALSE(line.empty()) << out;
  const std::string port = std::to_string(std::stoi(line.substr(16)));

  Game_port = 0;
  nw_InitNetworking();
  nw_InitSockets();
  ASSERT_TRUE(Socket_bound);
  snprintf(Base_directory, sizeof Base_directory, "%s", dir.file("kit").c_str());
  ASSERT_TRUE(LoadMultiDLL("Direct TCP~IP"));
  snprintf(Connect_address, sizeof Connect_address, "%s", "127.0.0.1");
  snprintf(Connect_port, sizeof Connect_port, "%s", port.c_str());
  DLLMultiCall(MULTI_CALL_CONNECT);
  EXPECT_EQ(Multi_game_ready, 1);
  EXPECT_TRUE(NetworkClient());
  EXPECT_NE(NetPlayers[Player_num].flags & NPF_CONNECTED, 0u);
  EXPECT_GT(Player_num, 0);
  // The server holds the client's slot.
  const std::string slot =
      ks_test::wait_for_line(server, "mp: slot " + std::to_string(Player_num) + " state ", 5000, &out);
  EXPECT_FALSE(slot.empty()) << out;

  dir.write("stop", std::string("stop"));
  MultiLeaveGame();
  FreeMultiDLL();
  CloseNetworking();
  Base_directory[0] = '\0';
  const ks_test::ProcessResult end = server.wait(30000);
  EXPECT_FALSE(end.timed_out) << out << end.out;
}

}  // namespace
