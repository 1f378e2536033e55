// A player's death and renewal over real sockets: a server and two clients as processes of their
// own (mp_node) on loopback, each on a copy of the kit. The two clients' ships face each other
// across the arena (each client places its own; the server follows their positions); Alpha fires
// until Bravo's ship dies. The server, Alpha and Bravo
// each see the death, the server counts it for Alpha, and Bravo comes back at a start,
// invulnerable for 2 s, on all three machines.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "multiplayer/tests/node/node_processes.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using mp_test::wait_for;

std::string without_time(const std::string& s) { return s.substr(0, s.find(" (")); }

class DeathProcesses : public mp_test::NodeProcesses {
 protected:
  DeathProcesses() : NodeProcesses("ks-mp-death") {}
  void touch(const std::string& path) { std::ofstream(path) << "\n"; }
};

TEST_F(DeathProcesses, AlphaKillsBravoEverybodySeesItAndBravoComesBack) {
  const std::string stop = dir_.file("stop");
  auto server = node("server", "server arena.mnk 1 8\nface 2 1\nserve 90 0 " + stop + "\n");
  std::string server_out, a_out, b_out;
  const std::string line = wait_for(*server, "server port ", 10000, &server_out);
  ASSERT_FALSE(line.empty()) << server_out;
  const std::string port = mp_test::server_port(line);
  // Positions travel: each client puts its own ship at its start, and the server follows.
  auto b = node("b", "join " + port + " Bravo\nlevel\nenter 90 " + stop + " start 1\n");
  ASSERT_NE(wait_for(*b, "entered slot 1", 15000, &b_out), "") << b_out;
  auto a = node("a", "join " + port + " Alpha\nlevel\nplay 90 40 " + stop + " 0.6 0\n");
  ASSERT_NE(wait_for(*a, "entered slot 2", 15000, &a_out), "") << a_out;
  ASSERT_NE(wait_for(*server, "faced slots 2 1", 15000, &server_out), "") << server_out;

  // Alpha (slot 2) 1 kill, Bravo (slot 1) 1 death, as the server counts them.
  EXPECT_EQ(without_time(wait_for(*server, "death of slot", 40000, &server_out)),
            "death of slot 1 by 2 kills 0/1 deaths 1/0")
      << server_out << a_out;
  EXPECT_EQ(without_time(wait_for(*b, "death of slot", 15000, &b_out)), "death of slot 1 deaths 1") << b_out;
  EXPECT_EQ(without_time(wait_for(*a, "death of slot", 15000, &a_out)), "death of slot 1 deaths 1") << a_out;

  // Bravo asks to come back; every machine places it at the same start, invulnerable for 2 s.
  const std::string on_server = without_time(wait_for(*server, "renewed slot 1", 15000, &server_out));
  const std::string on_b = without_time(wait_for(*b, "renewed slot 1", 15000, &b_out));
  const std::string on_a = without_time(wait_for(*a, "renewed slot 1", 15000, &a_out));
  EXPECT_NE(on_server.find("invulnerable 2.0"), std::string::npos) << server_out;
  EXPECT_EQ(on_server.find("at start -1"), std::string::npos) << "at a start: " << on_server;
  EXPECT_EQ(on_b, on_server) << b_out;
  EXPECT_EQ(on_a, on_server) << a_out;
  touch(stop);
  const ks_test::ProcessResult ra = a->wait(10000), rb = b->wait(10000), rs = server->wait(10000);
  const std::string all = a_out + ra.out + b_out + rb.out + server_out + rs.out;
  EXPECT_EQ(all.find("death of slot 2"), std::string::npos) << "Alpha never died: " << all;
  EXPECT_EQ(all.find("deaths 2"), std::string::npos) << "one death only: " << all;
}

}  // namespace
