// The game module's network slots in a real game: a server and a client as processes of their own
// (mp_node) on loopback, each with the probe game module (modules/test_game_module) loaded through
// the game's loader. The server's module sends the entering client the match checksums of two
// kinds and its number of the client's ship; the client's module matches them by checksum and name,
// maps the ship through the object maps, answers and asks to observe.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "multiplayer/tests/node/node_processes.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using mp_test::wait_for;

class ModuleProbeProcesses : public mp_test::NodeProcesses {
 protected:
  ModuleProbeProcesses() : NodeProcesses("ks-module-probe") {}
  void SetUp() override {
    NodeProcesses::SetUp();
    fs::create_directories(dir_.file("kit/netgames"));
    fs::copy_file(fs::path(KS_BINARY_DIR) / "modules" / "ks_game_module_probe.so", dir_.file("kit/netgames/Probe.ksm"));
  }
};

// The text of a node's line without the milliseconds it ends with.
std::string bare(const std::string& line) { return line.substr(0, line.find(" (")); }

TEST_F(ModuleProbeProcesses, CustomDataTravelsBothWaysKindsMatchAndTheClientObserves) {
  const std::string stop = dir_.file("stop");
  auto server = node("server", "server arena.mnk 1 8\nmodule Probe\nserve 60 0 " + stop + "\n");
  std::string server_out, client_out;
  const std::string port_line = wait_for(*server, "server port ", 10000, &server_out);
  ASSERT_NE(port_line, "") << server_out;
  auto client = node(
      "client", "join " + mp_test::server_port(port_line) + " Alpha\nlevel\nmodule Probe\nenter 60 " + stop + "\n");
  const std::string matched = wait_for(*client, "hud probe weapon ", 20000, &client_out);
  const std::string sent = wait_for(*server, "hud probe sent ship ", 10000, &server_out);
  const std::string pong = wait_for(*server, "hud probe got pong ", 10000, &server_out);
  const std::string server_sees = wait_for(*server, "observing slot 1", 10000, &server_out);
  const std::string client_sees = wait_for(*client, "observing slot 1", 10000, &client_out);
  std::ofstream(stop) << "stop\n";
  const ks_test::ProcessResult rc = client->wait(20000), rs = server->wait(20000);
  const std::string all = "client:\n" + rc.out + rc.err + "server:\n" + rs.out + rs.err;

  ASSERT_NE(sent, "") << all;
  const std::string ship = bare(sent).substr(std::string("hud probe sent ship ").size());
  // The client's number of the ship maps back to the server's.
  ASSERT_NE(matched, "") << all;
  const std::string head = "hud probe weapon matched generic matched ship " + ship + " is ";
  ASSERT_EQ(bare(matched).rfind(head, 0), 0u) << all;
  const std::string rest = bare(matched).substr(head.size());
  const std::string local = rest.substr(0, rest.find(' '));
  EXPECT_EQ(rest, local + " here, back " + ship) << all;
  EXPECT_NE(local, "65535") << all;
  EXPECT_EQ(bare(pong), "hud probe got pong " + local) << all;
  EXPECT_NE(client_out.find("mp: hud probe asked to observe"), std::string::npos) << all;
  EXPECT_NE(server_sees, "") << all;
  EXPECT_NE(client_sees, "") << all;
  EXPECT_EQ(rc.exit_code, 0) << all;
  EXPECT_EQ(rs.exit_code, 0) << all;
}

}  // namespace
