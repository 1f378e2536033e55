// Weapon fire and a robot's death over real sockets: a server and two clients as processes of
// their own (mp_node) on loopback, each on a copy of the kit. A client's three shots appear on the
// server and on the other client as shots of the same ship, in the normal and the permissable
// model; a drone the server makes and kills breaks apart alike everywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>

#include "multiplayer/tests/node/node_processes.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using mp_test::wait_for;

class FireProcesses : public mp_test::NodeProcesses {
 protected:
  FireProcesses() : NodeProcesses("ks-mp-fire") {}
  void touch(const std::string& path) { std::ofstream(path) << "\n"; }

  // Alpha fires three times once both clients play; the server and Bravo each see three shots of
  // Alpha's ship (slot 1).
  void three_shots_seen_everywhere(bool permissable) {
    const std::string stop = dir_.file("stop");
    server_ = node("server", std::string("server arena.mnk 1 8\n") + (permissable ? "permissable\n" : "") +
                                 "serve 60 0 " + stop + "\n");
    std::string server_out, a_out, b_out;
    const std::string line = wait_for(*server_, "server port ", 10000, &server_out);
    ASSERT_FALSE(line.empty()) << server_out;
    const std::string port = line.substr(12);
    auto b = node("b", "join " + port + " Bravo\nlevel\nenter 60 " + stop + "\n");
    ASSERT_NE(wait_for(*b, "entered slot 1", 15000, &b_out), "") << b_out;
    auto a = node("a", "join " + port + " Alpha\nlevel\nplay 60 3 " + stop + "\n");
    ASSERT_NE(wait_for(*a, "entered slot 2", 15000, &a_out), "") << a_out;
    EXPECT_NE(wait_for(*server_, "shots of slot 2 3", 15000, &server_out), "") << server_out << a_out;
    EXPECT_NE(wait_for(*b, "shots of slot 2 3", 15000, &b_out), "") << b_out << a_out;
    if (permissable) EXPECT_NE(wait_for(*a, "shots of slot 2 3", 15000, &a_out), "") << a_out;
    touch(stop);
    const ks_test::ProcessResult ra = a->wait(10000), rb = b->wait(10000), rs = server_->wait(10000);
    const std::string all = a_out + ra.out + b_out + rb.out + server_out + rs.out;
    EXPECT_EQ(all.find("shots of slot 2 4"), std::string::npos) << "no shot twice: " << all;
  }

  std::unique_ptr<ks_test::ChildProcess> server_;
};

TEST_F(FireProcesses, AClientsShotsRepeatOnTheServerAndTheOtherClient) { three_shots_seen_everywhere(false); }

TEST_F(FireProcesses, InThePermissableModelTheServerFiresForEveryone) { three_shots_seen_everywhere(true); }

TEST_F(FireProcesses, ARobotTheServerKillsBreaksApartAlikeOnBothClients) {
  const std::string made = dir_.file("made"), killed = dir_.file("killed"), stop = dir_.file("stop");
  server_ = node("server", "server arena.mnk 1 8\nserve 60 0 " + made + "\nrobot\nserve 60 0 " + killed +
                               "\nkillrobot\nserve 60 0 " + stop + "\n");
  std::string server_out, a_out, b_out;
  const std::string line = wait_for(*server_, "server port ", 10000, &server_out);
  ASSERT_FALSE(line.empty()) << server_out;
  const std::string port = line.substr(12);
  auto a = node("a", "join " + port + " Alpha\nlevel\nenter 60 " + stop + "\n");
  auto b = node("b", "join " + port + " Bravo\nlevel\nenter 60 " + stop + "\n");
  ASSERT_NE(wait_for(*a, "entered slot", 15000, &a_out), "") << a_out;
  ASSERT_NE(wait_for(*b, "entered slot", 15000, &b_out), "") << b_out;
  touch(made);
  ASSERT_NE(wait_for(*server_, "robot ", 10000, &server_out), "") << server_out;
  // The drone reaches both clients (reliable, in order) before its death does.
  touch(killed);
  const std::string on_server = wait_for(*server_, "robot killed", 10000, &server_out);
  ASSERT_NE(on_server, "") << server_out;
  const std::string on_a = wait_for(*a, "robot killed", 10000, &a_out);
  const std::string on_b = wait_for(*b, "robot killed", 10000, &b_out);
  // The debris count and the random state the death left: the kit's drone is one box, so the
  // state after the death's draws is what shows that all three drew alike.
  const auto debris = [](const std::string& s) { return s.substr(0, s.find(" (")); };
  EXPECT_EQ(debris(on_a), debris(on_server)) << a_out << server_out;
  EXPECT_EQ(debris(on_b), debris(on_server)) << b_out << server_out;
  touch(stop);
  a->wait(10000);
  b->wait(10000);
  server_->wait(10000);
}

}  // namespace
