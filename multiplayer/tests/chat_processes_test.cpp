// Chat and taunts over real sockets: a server and two clients as processes of their own (mp_node)
// on loopback. A line typed on one client shows on the other's HUD and on the server's; the
// typing notice reaches the other client; the taunt key pressed twice plays the taunt once there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/tests/node/node_processes.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"

namespace {

namespace fs = std::filesystem;
using mp_test::wait_for;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class ChatProcesses : public mp_test::NodeProcesses {
 protected:
  ChatProcesses() : NodeProcesses("ks-mp-chat") {}
};

TEST_F(ChatProcesses, ALineTypedOnOneClientShowsOnTheOtherAndOnTheServer) {
  const std::string stop = dir_.file("stop"), go = dir_.file("go");
  const std::string host = dir_.file("host"), alpha = dir_.file("alpha"), bravo = dir_.file("bravo");
  auto server = node("server", "custom " + host + " Host\nserver arena.mnk 1 8\nserve 90 0 " + stop + "\n");
  std::string server_out, a_out, b_out;
  const std::string port_line = wait_for(*server, "server port ", 10000, &server_out);
  ASSERT_NE(port_line, "") << server_out;
  const std::string port = mp_test::server_port(port_line);
  auto a = node("a", "custom " + alpha + " Alpha\njoin " + port + " Alpha\nlevel\ntalk 90 " + stop + " " + go +
                         " meet at the %s reactor\n");
  ASSERT_NE(wait_for(*a, "entered slot 1", 15000, &a_out), "") << a_out;
  auto b = node("b", "custom " + bravo + " Bravo\njoin " + port + " Bravo\nlevel\nenter 90 " + stop + "\n");
  ASSERT_NE(wait_for(*b, "entered slot 2", 15000, &b_out), "") << b_out;
  // Bravo has Alpha's taunt before Alpha speaks.
  const bool taunt_there = arrived(bravo, "Alpha", 30000);
  std::ofstream(go) << "go\n";
  const std::string talked = wait_for(*a, "talked as ", 20000, &a_out);
  const std::string heard = wait_for(*b, "hud Alpha: meet at the %s reactor", 10000, &b_out);
  const std::string played = wait_for(*b, "taunt slot 1 index 0", 10000, &b_out);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a second taunt would be here by now
  std::ofstream(stop) << "stop\n";
  const ks_test::ProcessResult ra = a->wait(20000), rb = b->wait(20000), rs = server->wait(20000);
  // Each result holds the whole output, the lines read before included.
  a_out = ra.out;
  b_out = rb.out;
  server_out = rs.out;
  const std::string all = "client a:\n" + a_out + "client b:\n" + b_out + "server:\n" + server_out;
  EXPECT_TRUE(taunt_there) << all;
  EXPECT_EQ(talked.substr(0, talked.find(" (")), "talked as Alpha") << all;
  EXPECT_NE(heard, "") << all;
  EXPECT_NE(server_out.find("mp: hud Alpha: meet at the %s reactor"), std::string::npos) << all;
  EXPECT_EQ(played.substr(0, played.find(" (")), "taunt slot 1 index 0 plays") << all;
  EXPECT_EQ(count(b_out, "mp: taunt slot 1"), 1u) << "the second press was too soon\n" << all;
  EXPECT_NE(b_out.find("mp: typing 2"), std::string::npos) << "Alpha's typing notice\n" << all;
  EXPECT_EQ(ra.exit_code, 0) << all << ra.err;
  EXPECT_EQ(rb.exit_code, 0) << all << rb.err;
  EXPECT_EQ(rs.exit_code, 0) << all << rs.err;
}

}  // namespace
