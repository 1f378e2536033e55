// Joining over real sockets: a server and two clients as processes of their own (mp_node) on
// loopback ports the system chooses, each on a copy of the kit; and an independent prober written
// in Python that asks the server every outside question, then sends it every packet type cut at
// every length from a foreign port, while its clients stay joined.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

#include "multiplayer/tests/node/node_processes.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using mp_test::wait_for;

class JoinProcesses : public mp_test::NodeProcesses {
 protected:
  JoinProcesses() : NodeProcesses("ks-mp") {}
  // Starts the server; its port, or 0.
  int start_server(const std::string& steps) {
    server_ = node("server", steps);
    const std::string line = wait_for(*server_, "server port ", 10000, &server_out_);
    return line.empty() ? 0 : std::stoi(line.substr(12));
  }

  // Two clients and the server run to their end (each within timeout_ms): their results, the
  // server's whole output and all three outputs together for failure messages.
  struct Ends {
    ks_test::ProcessResult a, b, server;
    std::string server_out, all;
  };
  Ends wait_all(ks_test::ChildProcess& a, ks_test::ChildProcess& b, int timeout_ms) {
    Ends e{a.wait(timeout_ms), b.wait(timeout_ms), server_->wait(timeout_ms), "", ""};
    e.server_out = server_out_ + e.server.out;
    e.all = "client a:\n" + e.a.out + "client b:\n" + e.b.out + "server:\n" + e.server_out;
    return e;
  }

  std::unique_ptr<ks_test::ChildProcess> server_;
  std::string server_out_;
};

// On the kit's network mission: one level, a start for every player.
TEST_F(JoinProcesses, TwoClientsJoinAndLearnTheLevel) {
  const int port = start_server("server arena.mnk 1 8\nserve 25 2\n");
  ASSERT_GT(port, 0) << server_out_;
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\n");
  auto b = node("b", "join " + std::to_string(port) + " Bravo\nlevel\n");
  const Ends e = wait_all(*a, *b, 28000);
  const ks_test::ProcessResult &ra = e.a, &rb = e.b, &rs = e.server;
  const std::string &so = e.server_out, &all = e.all;
  ASSERT_EQ(ra.exit_code, 0) << all << ra.err;
  ASSERT_EQ(rb.exit_code, 0) << all << rb.err;
  ASSERT_EQ(rs.exit_code, 0) << all << rs.err;
  // Each client was given a slot of its own and learnt level 1; the server holds both in state 2.
  std::smatch m;
  const std::regex level("mp: level 1 slot (\\d+)");
  ASSERT_TRUE(std::regex_search(ra.out, m, level)) << ra.out;
  const std::string slot_a = m[1];
  ASSERT_TRUE(std::regex_search(rb.out, m, level)) << rb.out;
  const std::string slot_b = m[1];
  EXPECT_NE(slot_a, slot_b);
  EXPECT_NE(ra.out.find("mp: joined slot " + slot_a), std::string::npos) << ra.out;
  EXPECT_NE(so.find("mp: slot " + slot_a + " state 2"), std::string::npos) << so;
  EXPECT_NE(so.find("mp: slot " + slot_b + " state 2"), std::string::npos) << so;
  EXPECT_NE(so.find("mp: end slots 0:13 "), std::string::npos) << so;
}

// The level script ends the level on the server with one client in the game (its client frame
// took it there) and one still joining: the first is told the level ended and waits for the next one, the second is told its
// join was cancelled and leaves cleanly; the server keeps only the first. The first then dies on
// its results screen: the server, waiting for it to ask for the next level, drops it with a line
// naming it and frees its slot.
TEST_F(JoinProcesses, ScriptLevelEndEndsTheLevelEverywhere) {
  const std::string stop = dir_.file("stop");
  const int port = start_server("server arena.mnk 1 8\nserve 25 2 - 13\nendlevel\nserve 60 0 " + stop + "\n");
  ASSERT_GT(port, 0) << server_out_;
  // Alpha joins first and so takes slot 1; it walks the join into the game by itself.
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\nenter 25\nresults 60\n");
  std::string a_out;
  ASSERT_NE(wait_for(*a, "level 1 slot 1", 10000, &a_out), "") << a_out;
  auto b = node("b", "join " + std::to_string(port) + " Bravo\nlevel\nhold 25\n");
  const bool on_results = wait_for(*a, "on the results screen", 40000, &a_out) != "";
  kill(a->pid(), SIGKILL);
  const auto killed = std::chrono::steady_clock::now();
  const std::string dropped = wait_for(*server_, "hud Connection lost (Alpha)", 40000, &server_out_);
  std::printf("A client killed on its results screen was dropped %.1f s after its death\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());
  const bool freed = wait_for(*server_, "slot 1 state -1", 5000, &server_out_) != "";
  std::ofstream(stop) << "stop\n";
  Ends e = wait_all(*a, *b, 40000);
  e.a.out = a_out + e.a.out;
  const std::string all = "client a:\n" + e.a.out + e.all.substr(e.all.find("client b:"));
  EXPECT_TRUE(on_results) << all;
  EXPECT_FALSE(dropped.empty()) << all;
  EXPECT_TRUE(freed) << all;
  ASSERT_EQ(e.server.exit_code, 0) << all << e.server.err;
  EXPECT_NE(e.server_out.find("mp: level ended, slots 0:14 1:1 ("), std::string::npos) << all;
  // The mission has one level: the server's choice of none comes as -1; the level was won.
  EXPECT_NE(e.a.out.find("mp: level over, next -1 sequencer 6 "), std::string::npos) << all;
  EXPECT_EQ(e.b.exit_code, 0) << all << e.b.err;
  EXPECT_NE(e.b.out.find("mp: shown The server has cancelled your join."), std::string::npos) << all;
  EXPECT_NE(e.b.out.find("mp: shown The level ended before you could enter it."), std::string::npos) << all;
  EXPECT_NE(e.b.out.find("mp: left the game"), std::string::npos) << all;
}

// Both clients walk the join into the game by themselves, each sees the other's ship at a start,
// and once the server process dies each leaves within 10 s.
TEST_F(JoinProcesses, ClientsEnterTheGameAndLeaveWhenTheServerDies) {
  const std::string stop = dir_.file("stop");
  const int port = start_server("server arena.mnk 1 8\nserve 40 0 " + stop + "\n");
  ASSERT_GT(port, 0) << server_out_;
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\nenter 40\n");
  std::string a_out, b_out;
  ASSERT_NE(wait_for(*a, "entered slot 1", 15000, &a_out), "") << a_out;
  auto b = node("b", "join " + std::to_string(port) + " Bravo\nlevel\nenter 40\n");
  ASSERT_NE(wait_for(*b, "entered slot 2", 15000, &b_out), "") << b_out;
  // Alpha learns of Bravo's entry, Bravo of Alpha from the players' records.
  EXPECT_NE(wait_for(*a, "sees slot 2 at start", 5000, &a_out), "") << a_out;
  EXPECT_NE(wait_for(*b, "sees slot 1 at start", 5000, &b_out), "") << b_out;
  std::string line;
  while (server_->read_line(&line, 0)) server_out_ += line + "\n";
  EXPECT_NE(server_out_.find("mp: slot 1 state 13"), std::string::npos) << server_out_;
  EXPECT_NE(server_out_.find("mp: slot 2 state 13"), std::string::npos) << server_out_;

  kill(server_->pid(), SIGKILL);
  EXPECT_NE(wait_for(*a, "shown The server has stopped answering.", 12000, &a_out), "") << a_out;
  EXPECT_NE(wait_for(*b, "shown The server has stopped answering.", 12000, &b_out), "") << b_out;
  const ks_test::ProcessResult ra = a->wait(5000);
  const ks_test::ProcessResult rb = b->wait(5000);
  EXPECT_NE(ra.out.find("mp: left the game"), std::string::npos) << a_out << ra.out;
  EXPECT_NE(rb.out.find("mp: left the game"), std::string::npos) << b_out << rb.out;
  server_->wait(1000);
}

// A client that quits is gone from the server's slots well within 10 s.
TEST_F(JoinProcesses, AQuittingClientIsDisconnectedOnTheServer) {
  const std::string stop = dir_.file("stop");
  const int port = start_server("server arena.mnk 1 8\nserve 25 0 " + stop + "\n");
  ASSERT_GT(port, 0) << server_out_;
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\nquit\n");
  std::string a_out;
  ASSERT_NE(wait_for(*a, "left the game", 15000, &a_out), "") << a_out;
  const auto left = std::chrono::steady_clock::now();
  std::string line;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() - left < std::chrono::seconds(10)) {
    if (!server_->read_line(&line, 100)) continue;
    server_out_ += line + "\n";
    gone = line.rfind("mp: slot 1 state -1", 0) == 0;
  }
  dir_.write("stop", "");
  const ks_test::ProcessResult ra = a->wait(5000);
  const ks_test::ProcessResult rs = server_->wait(5000);
  EXPECT_TRUE(gone) << server_out_ << rs.out;
  EXPECT_EQ(ra.exit_code, 0) << a_out << ra.out << ra.err;
  EXPECT_NE(rs.out.find("mp: end slots 0:13 ("), std::string::npos) << server_out_ << rs.out;
}

TEST_F(JoinProcesses, AnOutsideProberIsAnsweredAndTheClientsStayJoined) {
  const std::string stop = dir_.file("stop");
  const int port = start_server("server ks.mnk 2 8\nserve 28 0 " + stop + "\n");
  ASSERT_GT(port, 0) << server_out_;
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\nhold 28\n");
  auto b = node("b", "join " + std::to_string(port) + " Bravo\nlevel\nhold 28\n");
  std::string a_out, b_out;
  ASSERT_NE(wait_for(*a, "level 2", 10000, &a_out), "") << a_out;
  ASSERT_NE(wait_for(*b, "level 2", 10000, &b_out), "") << b_out;
  // The server logs every cut packet: its output is read while the probe runs, or it would stop
  // on a full pipe.
  ks_test::ChildProcess prober("/usr/bin/python3", {MP_PROBE_SCRIPT, std::to_string(port), "ks.mnk"});
  std::string line;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!prober.ended() && std::chrono::steady_clock::now() < until) {
    while (server_->read_line(&line, 0)) server_out_ += line + "\n";
    while (a->read_line(&line, 0) || b->read_line(&line, 0)) {
    }
    prober.read_line(&line, 5);
  }
  const ks_test::ProcessResult probe = prober.wait(1000);
  dir_.write("stop", "");
  const ks_test::ProcessResult rs = server_->wait(5000);
  const std::string so = server_out_ + rs.out;
  EXPECT_EQ(probe.exit_code, 0) << probe.out << probe.err;
  EXPECT_NE(probe.out.find("probe: done"), std::string::npos) << probe.out;
  // Both clients are still connected and in join state 2 when the server stops.
  EXPECT_NE(so.find("mp: end slots 0:13 1:2 2:2 "), std::string::npos) << so;
}

}  // namespace

// A client that joins before the server's door opened and its "Shield" was taken sees the door
// closed and the "Shield"; one that joins afterwards sees the door opening and no "Shield".
TEST_F(JoinProcesses, ALateClientSeesTheOpenedDoorAndTheTakenShield) {
  const std::string stop = dir_.file("stop");
  const int port =
      start_server("server arena.mnk 1 8\nserve 20 1 - 13\nopendoor\ntakeshield\nserve 40 0 " + stop + "\n");
  ASSERT_GT(port, 0) << server_out_;
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\nenter 3\n");
  std::string a_out;
  ASSERT_NE(wait_for(*a, "shields ", 15000, &a_out), "") << a_out;
  EXPECT_NE(a_out.find("mp: door state 0 position 0.000000"), std::string::npos) << a_out;
  EXPECT_NE(a_out.find("mp: shields 1"), std::string::npos) << a_out;
  ASSERT_NE(wait_for(*server_, "shield taken", 20000, &server_out_), "") << server_out_;
  auto b = node("b", "join " + std::to_string(port) + " Bravo\nlevel\nenter 3\n");
  std::string b_out;
  ASSERT_NE(wait_for(*b, "shields ", 15000, &b_out), "") << b_out;
  EXPECT_NE(b_out.find("mp: door state 1 "), std::string::npos) << "the door opens on the late client\n" << b_out;
  EXPECT_NE(b_out.find("mp: shields 0"), std::string::npos) << b_out;
  dir_.write("stop", "");
  const Ends e = wait_all(*a, *b, 20000);
  EXPECT_EQ(e.server.exit_code, 0) << e.all << e.server.err;
}

namespace {

// "mp: <prefix>T x X" lines of an output as (T, X).
std::vector<std::pair<double, double>> samples(const std::string& out, const std::string& prefix) {
  std::vector<std::pair<double, double>> found;
  const std::regex line("mp: " + prefix + "([-0-9.]+) x ([-0-9.]+)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
    found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  return found;
}

}  // namespace

// Through the server's frames: Alpha flies for 2 s once Bravo plays; Bravo's view of Alpha, its
// ship moved on by its velocity between positions, stays within one packet interval's flight and
// a sixteenth of a unit of where Alpha says it is at the same game time while it flies (a start
// or stop reaches Bravo only with the next relayed position, so a quarter second after each is
// left out); the server counts the position bytes it sends each client.
TEST_F(JoinProcesses, AFlyingShipIsSeenWhereItIsThroughTheServerFrame) {
  const std::string stop = dir_.file("stop");
  const int port = start_server("server arena.mnk 1 8\nframe 60 " + stop + "\n");
  ASSERT_GT(port, 0) << server_out_;
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\nenter 60 " + stop + " fly 20\n");
  std::string a_out, b_out;
  ASSERT_NE(wait_for(*a, "entered slot 1", 15000, &a_out), "") << a_out;
  auto b = node("b", "join " + std::to_string(port) + " Bravo\nlevel\nenter 60 " + stop + " watch 1\n");
  ASSERT_NE(wait_for(*b, "entered slot 2", 15000, &b_out), "") << b_out;
  ASSERT_NE(wait_for(*a, "flew", 15000, &a_out), "") << a_out;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  dir_.write("stop", "");
  const Ends e = wait_all(*a, *b, 15000);
  a_out += e.a.out;
  b_out += e.b.out;
  const std::string all = "client a:\n" + a_out + "client b:\n" + b_out + "server:\n" + e.server_out;
  ASSERT_EQ(e.server.exit_code, 0) << all;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(b_out, m, std::regex("mp: pps (\\d+)"))) << all;
  const double pps = std::stod(m[1]);
  const double tolerance = 20.0 / pps + 1.0 / 16;
  const auto own = samples(a_out, "own at ");
  const auto view = samples(b_out, "view of 1 at ");
  ASSERT_GT(own.size(), 50u) << all;
  ASSERT_FALSE(view.empty()) << all;
  EXPECT_GT(own.back().second - own.front().second, 39.0) << "2 s at 20 units a second";
  // The flight: from the first report to the first at the final place.
  const double flight_start = own.front().first;
  double flight_end = own.back().first;
  for (const auto& [t, x] : own)
    if (x >= own.back().second - 1e-3) {
      flight_end = t;
      break;
    }
  EXPECT_NEAR(flight_end - flight_start, 2.0, 0.1) << all;
  int compared = 0;
  double worst = 0;
  for (const auto& [t, x] : view) {
    if (t < flight_start + 0.25 || t > flight_end) continue;
    // Alpha's own position at Bravo's game time, between its reports.
    size_t k = 1;
    while (k < own.size() && own[k].first < t) k++;
    if (k == own.size()) continue;
    const auto& [t0, x0] = own[k - 1];
    const auto& [t1, x1] = own[k];
    const double at = t1 > t0 ? x0 + (x1 - x0) * (t - t0) / (t1 - t0) : x1;
    worst = std::max(worst, std::abs(x - at));
    compared++;
  }
  EXPECT_GT(compared, 40) << all;
  EXPECT_LE(worst, tolerance) << "pps " << pps << "\n" << all;
  RecordProperty("worst_view_error", std::to_string(worst));
  // The server counted the position bytes it sent each client: at least Alpha's positions to Bravo.
  ASSERT_TRUE(std::regex_search(e.server_out, m, std::regex("mp: counted slot 2 bytes (\\d+)"))) << all;
  EXPECT_GT(std::stol(m[1]), 33L * 20) << all;
  EXPECT_NE(e.server_out.find("mp: counted slot 1 bytes "), std::string::npos) << all;
}

// Scripts run on the server: client A's ship bumps the door and touches the "Shield" there, and the
// multisafe packets carry the door's opening and the pickup to both clients as they play; the
// server's removal of the taken "Shield" makes it vanish there too.
TEST_F(JoinProcesses, ABumpedDoorAndATakenShieldReachEveryPlayingClient) {
  const std::string stop = dir_.file("stop");
  const int port =
      start_server("scripts\nserver arena.mnk 1 8\nplaying 2 30\nbump door\nbump shield\nserve 40 0 " + stop + "\n");
  ASSERT_GT(port, 0) << server_out_;
  auto a = node("a", "join " + std::to_string(port) + " Alpha\nlevel\nenter 40 " + stop + "\n");
  std::string a_out;
  ASSERT_EQ(wait_for(*a, "joined slot ", 15000, &a_out).rfind("joined slot 1 ", 0), 0u) << a_out;
  auto b = node("b", "join " + std::to_string(port) + " Bravo\nlevel\nenter 40 " + stop + "\n");
  std::string b_out;
  ASSERT_NE(wait_for(*b, "entered slot ", 20000, &b_out), "") << b_out;
  ASSERT_NE(wait_for(*b, "shields ", 5000, &b_out), "") << b_out;
  EXPECT_NE(b_out.find("mp: door state 0 position 0.000000"), std::string::npos) << b_out;
  EXPECT_NE(b_out.find("mp: shields 1"), std::string::npos) << b_out;

  // The server's view of A's ship before and after the "Shield".
  ASSERT_NE(wait_for(*server_, "bumped shield slot 1", 30000, &server_out_), "") << server_out_;
  const std::string after = wait_for(*server_, "slot 1 ship shields ", 5000, &server_out_);
  ASSERT_NE(after, "") << server_out_;
  const size_t before_at = server_out_.find("mp: slot 1 ship shields ");
  ASSERT_NE(before_at, std::string::npos);
  const int before = std::stoi(server_out_.substr(before_at + 24));
  const int risen = std::stoi(after.substr(20));
  EXPECT_GT(risen, before) << server_out_;
  EXPECT_NE(wait_for(*server_, "shields 0", 5000, &server_out_), "") << "the taken Shield leaves the server\n"
                                                                     << server_out_;

  // Both clients see the door open and A's ship's shields rise to the server's value.
  const std::string wanted = "slot 1 ship shields " + std::to_string(risen);
  EXPECT_NE(wait_for(*b, "door state 1 ", 10000, &b_out), "") << b_out;
  EXPECT_TRUE(b_out.find("mp: shields 0") != std::string::npos || wait_for(*b, "shields 0", 10000, &b_out) != "")
      << "the taken Shield vanishes on the other client\n"
      << b_out;
  EXPECT_TRUE(b_out.find("mp: " + wanted) != std::string::npos || wait_for(*b, wanted, 10000, &b_out) != "") << b_out;
  EXPECT_TRUE(a_out.find("mp: " + wanted) != std::string::npos || wait_for(*a, wanted, 10000, &a_out) != "") << a_out;
  EXPECT_TRUE(a_out.find("mp: door state 1 ") != std::string::npos ||
              wait_for(*a, "door state 1 ", 10000, &a_out) != "")
      << a_out;
  dir_.write("stop", "");
  const Ends e = wait_all(*a, *b, 20000);
  EXPECT_EQ(e.server.exit_code, 0) << e.all << e.server.err;
}
