// Powerup respawn over real sockets: a server and two clients as processes of their own (mp_node)
// on loopback, the server's respawn time taken from the kit's server configuration. The "Shield"
// that A takes comes back at its spot on the server and on both clients.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "multiplayer/tests/node/node_processes.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

using mp_test::wait_for;

// A checkpoint line without its time.
std::string line_of(const std::string& line) { return line.substr(0, line.find(" (")); }

class RespawnProcesses : public mp_test::NodeProcesses {
 protected:
  RespawnProcesses() : NodeProcesses("ks-mp-respawn") {}
};

TEST_F(RespawnProcesses, TheShieldATakesComesBackOnEveryMachine) {
  const std::string stop = dir_.file("stop");
  auto server =
      node("server", "scripts\nserver arena.mnk 1 8\nconfig\nplaying 2 30\nbump shield\nframe 40 " + stop + "\n");
  std::string server_out, a_out, b_out;
  const std::string port_line = wait_for(*server, "server port ", 10000, &server_out);
  ASSERT_NE(port_line, "") << server_out;
  ASSERT_NE(wait_for(*server, "respawn time 5", 5000, &server_out), "") << "the kit's configuration\n" << server_out;
  const std::string port = mp_test::server_port(port_line);
  auto a = node("a", "join " + port + " Alpha\nlevel\nenter 40 " + stop + "\n");
  ASSERT_NE(wait_for(*a, "entered slot 1", 20000, &a_out), "") << a_out;
  // Where the level put the Shield, as A sees it on entering.
  const std::string placed = line_of(wait_for(*a, "shields 1 at ", 10000, &a_out));
  ASSERT_NE(placed, "") << a_out;
  auto b = node("b", "join " + port + " Bravo\nlevel\nenter 40 " + stop + "\n");
  ASSERT_NE(wait_for(*b, "entered slot 2", 20000, &b_out), "") << b_out;

  // A takes the Shield: it leaves every machine, then comes back 5 s later.
  ASSERT_NE(wait_for(*server, "bumped shield slot 1", 30000, &server_out), "") << server_out;
  EXPECT_NE(wait_for(*server, "shields 0", 5000, &server_out), "") << server_out;
  EXPECT_NE(wait_for(*a, "shields 0", 10000, &a_out), "") << a_out;
  EXPECT_NE(wait_for(*b, "shields 0", 10000, &b_out), "") << b_out;
  EXPECT_EQ(line_of(wait_for(*server, "shields 1", 15000, &server_out)), placed) << "the server respawns it\n"
                                                                                 << server_out;
  EXPECT_EQ(line_of(wait_for(*a, "shields 1", 10000, &a_out)), placed) << "A sees it back at its spot\n" << a_out;
  EXPECT_EQ(line_of(wait_for(*b, "shields 1", 10000, &b_out)), placed) << "B sees it back at its spot\n" << b_out;

  std::ofstream(stop) << "stop\n";
  const ks_test::ProcessResult ra = a->wait(20000), rb = b->wait(20000), rs = server->wait(20000);
  const std::string all = "client a:\n" + ra.out + "client b:\n" + rb.out + "server:\n" + rs.out;
  EXPECT_EQ(ra.exit_code, 0) << all << ra.err;
  EXPECT_EQ(rb.exit_code, 0) << all << rb.err;
  EXPECT_EQ(rs.exit_code, 0) << all << rs.err;
}

}  // namespace
