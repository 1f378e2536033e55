// Lost players and strangers over real sockets: one server process (mp_node) on a loopback port
// that first takes blind handshakes from 40 ports, then two real clients; one client is killed
// and never comes back, the other is killed and restarted at once on the same port.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "multiplayer/tests/node/node_processes.h"
#include "net/networking.h"
#include "tests/support/free_port.h"
#include "tests/support/process.h"
#include "tests/support/udp_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
using mp_test::wait_for;

class DropProcesses : public mp_test::NodeProcesses {
 protected:
  DropProcesses() : NodeProcesses("ks-mp-drop") {}
};

// A reliable-channel datagram: the channel byte, the header, then data.
std::vector<uint8_t> reliable(uint8_t type, uint16_t seq, float send_time, const std::vector<uint8_t>& data = {}) {
  std::vector<uint8_t> p = {NW_CHANNEL_RELIABLE,
                            type,
                            0,
                            static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(data.size()),
                            0};
  p.reserve(p.size() + 4 + data.size());  // GCC 12 warns falsely of inserts into a fresh vector
  uint8_t bits[4];
  memcpy(bits, &send_time, 4);
  p.insert(p.end(), bits, bits + 4);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// 40 hosts that open a connection blind (never reading the answers), twice over, and then a
// client that joins; a client killed while it waits between stages is dropped with a line naming
// it (well before the 150 s the server once waited), while the other, alive and silent at the
// game's level, keeps its slot; killed too and restarted at once on the same address and port, it
// joins again.
TEST_F(DropProcesses, BlindHandshakesLostAndRestartedClients) {
  const std::string stop = dir_.file("stop");
  auto server = node("server", "server arena.mnk 1 8\nserve 120 0 " + stop + "\n");
  std::string server_out;
  const std::string port_line = wait_for(*server, "server port ", 10000, &server_out);
  ASSERT_FALSE(port_line.empty()) << server_out;
  const int port = std::stoi(mp_test::server_port(port_line));

  std::vector<std::unique_ptr<ks_test::UdpPeer>> blind;
  for (int i = 0; i < 40; i++) blind.push_back(std::make_unique<ks_test::UdpPeer>());
  for (int round = 0; round < 2; round++)
    for (size_t i = 0; i < blind.size(); i++) {
      const float nonce = static_cast<float>(100 + i);
      blind[i]->send_to(static_cast<uint16_t>(port), reliable(RPT_CONNECT, RELIABLE_CONNECT_SEQ, nonce));
      blind[i]->send_to(static_cast<uint16_t>(port), reliable(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, nonce));
      const uint32_t guess = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(round);
      blind[i]->send_to(static_cast<uint16_t>(port),
                        reliable(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, nonce,
                                 {static_cast<uint8_t>(guess), static_cast<uint8_t>(guess >> 8),
                                  static_cast<uint8_t>(guess >> 16), static_cast<uint8_t>(guess >> 24)}));
    }

  const int alpha_port = ks_test::FreeUdpPort();
  const std::string join = "join " + std::to_string(port);
  auto a = node("a", join + " Alpha\nlevel\nhold 120\n", alpha_port);
  std::string a_out, b_out;
  ASSERT_NE(wait_for(*a, "level 1 slot 1", 15000, &a_out), "") << a_out << server_out;
  const int bravo_port = ks_test::FreeUdpPort();
  auto b = node("b", join + " Bravo\nlevel\nhold 120\n", bravo_port);
  ASSERT_NE(wait_for(*b, "level 1 slot 2", 15000, &b_out), "") << b_out << server_out;

  // Bravo's process dies between stages: the server hears nothing more from it.
  kill(b->pid(), SIGKILL);
  b->wait(5000);
  const auto killed = Clock::now();
  // Before it told its callsign a player is named by its address.
  const std::string dropped =
      wait_for(*server, "hud Connection lost (IP: 127.0.0.1:" + std::to_string(bravo_port) + ")", 40000, &server_out);
  const double seconds = std::chrono::duration<double>(Clock::now() - killed).count();
  ASSERT_FALSE(dropped.empty()) << server_out;
  std::printf("A killed client was dropped %.1f s after its death\n", seconds);
  EXPECT_NE(wait_for(*server, "slot 2 state -1", 5000, &server_out), "") << server_out;
  // Alpha, as quiet at the game's level but alive, still holds its slot.
  EXPECT_EQ(server_out.find("Connection lost (IP: 127.0.0.1:" + std::to_string(alpha_port) + ")"), std::string::npos)
      << server_out;
  EXPECT_EQ(server_out.find("mp: slot 1 state -1"), std::string::npos) << server_out;

  // Alpha dies and a new process takes its address and port at once: the old connection goes and
  // the new one gets a slot.
  kill(a->pid(), SIGKILL);
  a->wait(5000);
  auto again = node("again", join + " Alpha\nlevel\nquit\n", alpha_port);
  std::string again_out;
  EXPECT_NE(wait_for(*again, "level 1 slot ", 20000, &again_out), "") << again_out << server_out;
  EXPECT_NE(
      wait_for(*server, "hud Connection lost (IP: 127.0.0.1:" + std::to_string(alpha_port) + ")", 5000, &server_out),
      "")
      << server_out;
  const ks_test::ProcessResult again_end = again->wait(15000);
  EXPECT_EQ(again_end.exit_code, 0) << again_out << again_end.out << again_end.err;

  std::ofstream(stop) << "stop\n";
  const ks_test::ProcessResult end = server->wait(15000);
  server_out += end.out;
  EXPECT_EQ(end.exit_code, 0) << server_out << end.err;
  // No stranger ever held a slot: the only slots the server handed out were the three joins'.
  for (int slot = 3; slot < 8; slot++)
    EXPECT_EQ(server_out.find("mp: slot " + std::to_string(slot) + " state"), std::string::npos) << server_out;
}

}  // namespace
