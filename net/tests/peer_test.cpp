// Reliable connections between processes (the layer is one per process): net_peer as server and
// client, directly and through a relay that loses, duplicates, reorders and cuts datagrams; and
// this process as a server under a flood of junk from 64 ports of a second host while a real
// client exchanges its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/tests/net_fixture.h"
#include "net/tests/peer/peer_messages.h"
#include "platform/timer.h"
#include "tests/support/process.h"

using net_test::count_of;

namespace {

// The port a net_peer server printed, or 0 when it printed none within 10 s.
uint16_t server_port(ks_test::ChildProcess& server) {
  std::string line;
  while (server.read_line(&line, 10000))
    if (line.rfind("peer: port ", 0) == 0) return static_cast<uint16_t>(std::stoi(line.substr(11)));
  return 0;
}

std::vector<std::string> peer_args(const std::string& role, uint16_t port, int count, uint16_t first_seq) {
  std::vector<std::string> args = {role};
  if (role == "client") args.push_back(std::to_string(port));
  for (const std::string& a : {std::string("--count"), std::to_string(count), std::string("--seed"), std::string("7"),
                               std::string("--first-seq"), std::to_string(first_seq)})
    args.push_back(a);
  return args;
}

TEST(ReliablePeers, ServerAndClientExchangeInTwoProcesses) {
  ks_test::ChildProcess server(NET_PEER_PROGRAM, peer_args("server", 0, 400, 0));
  const uint16_t port = server_port(server);
  ASSERT_NE(port, 0);
  ks_test::ChildProcess client(NET_PEER_PROGRAM, peer_args("client", port, 400, 0));
  const ks_test::ProcessResult c = client.wait(30000);
  const ks_test::ProcessResult s = server.wait(30000);
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
  EXPECT_EQ(s.exit_code, 0) << s.out << s.err;
  EXPECT_NE(c.out.find("peer: connected 1"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("peer: done sent=400 received=400"), std::string::npos) << c.out;
  EXPECT_NE(s.out.find("peer: done sent=400 received=400"), std::string::npos) << s.out;
}

// Sits between a client and its server and mistreats what passes, both ways, from a fixed seed.
class LossyRelay {
 public:
  LossyRelay(uint16_t server, uint32_t seed) : server_port_(server), rng_(seed) {}
  uint16_t port() const { return front_.port(); }

  // Moves datagrams for up to ms milliseconds.
  void run(int ms) {
    const int64_t end = timer_GetMicroseconds() + ms * 1000;
    while (timer_GetMicroseconds() < end) {
      pollfd fds[2] = {{front_.fd(), POLLIN, 0}, {back_.fd(), POLLIN, 0}};
      if (poll(fds, 2, 1) <= 0) {
        // Quiet: let one held datagram of each direction go, so nothing waits for traffic.
        release(lanes_[0], back_, server_port_);
        if (client_port_) release(lanes_[1], front_, client_port_);
        continue;
      }
      uint8_t buffer[2048];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      if (fds[0].revents & POLLIN) {
        const ssize_t n = recvfrom(front_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
        if (n > 0) {
          client_port_ = ntohs(from.sin_port);
          mistreat(std::vector<uint8_t>(buffer, buffer + n), lanes_[0], back_, server_port_);
        }
      }
      if (fds[1].revents & POLLIN) {
        const ssize_t n = recv(back_.fd(), buffer, sizeof buffer, 0);
        if (n > 0 && client_port_) mistreat(std::vector<uint8_t>(buffer, buffer + n), lanes_[1], front_, client_port_);
      }
    }
  }

  int lost = 0, duplicated = 0, cut = 0, passed = 0;

 private:
  static constexpr size_t kReorder = 8;

  void mistreat(std::vector<uint8_t> datagram, std::vector<std::vector<uint8_t>>& lane, const ks_test::UdpPeer& out,
                uint16_t to) {
    std::uniform_real_distribution<double> chance(0, 1);
    if (chance(rng_) < 0.20) {
      lost++;
      return;
    }
    const int copies = chance(rng_) < 0.10 ? 2 : 1;
    duplicated += copies - 1;
    for (int i = 0; i < copies; i++) {
      std::vector<uint8_t> copy = datagram;
      if (copy.size() > 1 && chance(rng_) < 0.02) {
        copy.resize(std::uniform_int_distribution<size_t>(1, copy.size() - 1)(rng_));
        cut++;
      }
      lane.push_back(std::move(copy));
    }
    // A datagram is overtaken by at most the seven others held beside it.
    while (lane.size() >= kReorder) release(lane, out, to);
  }

  void release(std::vector<std::vector<uint8_t>>& lane, const ks_test::UdpPeer& out, uint16_t to) {
    if (lane.empty()) return;
    const size_t pick = std::uniform_int_distribution<size_t>(0, lane.size() - 1)(rng_);
    out.send_to(to, lane[pick]);
    lane.erase(lane.begin() + static_cast<long>(pick));
    passed++;
  }

  ks_test::UdpPeer front_;  // the client's view of its server
  ks_test::UdpPeer back_;   // what the server sees as its client
  uint16_t server_port_;
  uint16_t client_port_ = 0;
  std::mt19937 rng_;
  std::vector<std::vector<uint8_t>> lanes_[2];  // client to server, server to client
};

// 3,000 messages each way of 1 to 600 bytes, numbers starting at 65,400 so that both directions
// cross the wrap, through 20 % loss, 10 % duplicates, reordering and 2 % cut datagrams.
TEST(ReliablePeers, ALossyRelayDeliversEveryMessageOnceInOrder) {
  ks_test::ChildProcess server(NET_PEER_PROGRAM, peer_args("server", 0, 3000, 65400));
  const uint16_t port = server_port(server);
  ASSERT_NE(port, 0);
  LossyRelay relay(port, 20261215);
  ks_test::ChildProcess client(NET_PEER_PROGRAM, peer_args("client", relay.port(), 3000, 65400));
  const int64_t end = timer_GetMicroseconds() + 60000000;
  while (!(client.ended() && server.ended()) && timer_GetMicroseconds() < end) relay.run(50);
  const ks_test::ProcessResult c = client.wait(1000);
  const ks_test::ProcessResult s = server.wait(1000);
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
  EXPECT_EQ(s.exit_code, 0) << s.out << s.err;
  EXPECT_NE(c.out.find("peer: done sent=3000 received=3000"), std::string::npos) << c.out;
  EXPECT_NE(s.out.find("peer: done sent=3000 received=3000"), std::string::npos) << s.out;
  // The relay did its share of harm.
  EXPECT_GT(relay.lost, 500);
  EXPECT_GT(relay.duplicated, 200);
  EXPECT_GT(relay.cut, 20);
}

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Junk a hostile host sends: random bytes, headers cut short, data packets lying about their
// length, acknowledgements with a NaN round trip or cut short, stray data and unknown types; or,
// when handshake is set, a CONNECT or an IAMHERE. Written into out (800 bytes); the size returned.
// Nothing is allocated, so that the flood itself does not move the memory figures.
size_t junk(std::mt19937& rng, bool handshake, bool connect, uint8_t* out) {
  auto header = [out](uint8_t type, uint16_t seq, uint16_t len, float t) {
    const uint8_t head[7] = {NW_CHANNEL_RELIABLE,
                             type,
                             0,
                             static_cast<uint8_t>(seq),
                             static_cast<uint8_t>(seq >> 8),
                             static_cast<uint8_t>(len),
                             static_cast<uint8_t>(len >> 8)};
    memcpy(out, head, 7);
    memcpy(out + 7, &t, 4);
    return size_t{11};
  };
  if (handshake)
    return connect ? header(RPT_CONNECT, RELIABLE_CONNECT_SEQ, 0, 0) : header(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ, 0, 0);
  size_t size = 0;
  switch (rng() % 6) {
    case 0:
      size = 1 + rng() % 700;
      for (size_t i = 0; i < size; i++) out[i] = static_cast<uint8_t>(rng());
      out[0] = NW_CHANNEL_RELIABLE;
      break;
    case 1:
      header(static_cast<uint8_t>(1 + rng() % 7), static_cast<uint16_t>(rng()), 0, 0);
      size = 1 + rng() % 10;
      break;
    case 2:
      size = header(RPT_DATA, static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng() % 2 ? 601 + rng() % 1000 : 50),
                    1.0f) +
             rng() % 40;
      memset(out + 11, 0x5C, 40);
      break;
    case 3:
      size = header(RPT_ACK, 0, 4, std::numeric_limits<float>::quiet_NaN());
      for (int i = 0; i < 4; i++) out[size++] = static_cast<uint8_t>(rng());
      if (rng() % 2) size--;
      break;
    case 4:
      size = header(static_cast<uint8_t>(rng() % 2 ? RPT_DATA : RPT_HEARTBEAT), static_cast<uint16_t>(rng()), 8, 1.0f);
      memset(out + size, 0xAB, 8);
      size += 8;
      break;
    default: size = header(static_cast<uint8_t>(8 + rng() % 248), static_cast<uint16_t>(rng()), 0, 0); break;
  }
  return size;
}

class ReliableFlood : public net_test::GameSocket {};

TEST_F(ReliableFlood, JunkFromManyPortsWhileAClientExchanges) {
  constexpr int kPorts = 64;
  constexpr int64_t kFloodMicroseconds = 10000000;
  std::vector<std::unique_ptr<ks_test::UdpPeer>> hostile;
  for (int i = 0; i < kPorts; i++) hostile.push_back(std::make_unique<ks_test::UdpPeer>(htonl(0x7F000002)));
  const int blocks_at_start = nw_ReliableLiveBlocks();

  std::atomic<bool> stop{false};
  std::atomic<long> junk_sent{0};
  const uint16_t target = port_;
  std::thread flood([&] {
    std::mt19937 rng(4242);
    std::vector<int64_t> next_handshake(kPorts, 0);
    std::vector<bool> connect_next(kPorts, true);
    const int64_t flood_start = timer_GetMicroseconds();
    while (!stop) {
      // 5,000 datagrams a second: a wake-up that came late (a loaded machine) catches up, at most
      // 100 at once.
      const long due = static_cast<long>((timer_GetMicroseconds() - flood_start) / 200);
      for (int burst = 0; burst < 100 && junk_sent < due; burst++) {
        const int p = static_cast<int>(rng() % kPorts);
        const int64_t now = timer_GetMicroseconds();
        const bool handshake = now >= next_handshake[p];
        if (handshake) {
          next_handshake[p] = now + 150000 + static_cast<int64_t>(rng() % 200000);
          connect_next[p] = !connect_next[p];
        }
        uint8_t datagram[800];
        const size_t size = junk(rng, handshake, !connect_next[p], datagram);
        hostile[p]->send_to(target, datagram, size);
        junk_sent++;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  ks_test::OutputCapture out;
  const int64_t start = timer_GetMicroseconds();
  long warm_rss = 0;
  // A pump's cost is the CPU this thread spends in it: on a loaded machine the wall time of a call
  // also holds the time the thread waited for a processor.
  int64_t slowest_pump = 0;
  int64_t slowest_step = 0;
  auto thread_cpu_us = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  };
  auto timed = [&](auto&& call) {
    const int64_t t0 = thread_cpu_us();
    call();
    slowest_pump = std::max(slowest_pump, thread_cpu_us() - t0);
  };
  std::unique_ptr<ks_test::ChildProcess> client;
  std::unique_ptr<net_peer::Exchange> exchange;
  int foreign_closed = 0;
  while (timer_GetMicroseconds() - start < kFloodMicroseconds) {
    const int64_t elapsed = timer_GetMicroseconds() - start;
    if (!client && elapsed > 1000000)
      client = std::make_unique<ks_test::ChildProcess>(NET_PEER_PROGRAM, peer_args("client", port_, 500, 0));
    if (!warm_rss && elapsed > 2000000) warm_rss = resident_kib();
    network_address who{};
    int n = -1;
    timed([&] { n = nw_CheckListenSocket(&who); });
    if (n >= 0) {
      if (who.address == ks_test::loopback_address() && !exchange) {
        exchange = std::make_unique<net_peer::Exchange>(static_cast<uint64_t>(n), 500, 7, 8);
      } else {
        uint64_t number = static_cast<uint64_t>(n);
        nw_CloseSocket(&number);
        foreign_closed++;
      }
    }
    if (exchange) {
      const int64_t t0 = timer_GetMicroseconds();
      exchange->step();
      slowest_step = std::max(slowest_step, timer_GetMicroseconds() - t0);
    }
    timed([] { nw_PumpNetwork(); });
    usleep(300);
  }
  stop = true;
  flood.join();
  const long end_rss = resident_kib();
  ASSERT_TRUE(client);
  const ks_test::ProcessResult c = client->wait(15000);
  // The client lingers to answer resends; keep answering its last ones meanwhile.
  for (int i = 0; exchange && !exchange->finished() && i < 2000; i++) {
    exchange->step();
    usleep(1000);
  }
  const std::string log = out.text();
  printf(
      "flood: %ld junk datagrams, %d foreign connections closed, slowest pump %lld us of CPU, step %lld us, %d log "
      "lines, RSS "
      "%+ld KiB\n",
      junk_sent.load(), foreign_closed, static_cast<long long>(slowest_pump), static_cast<long long>(slowest_step),
      count_of(log, "\n"), end_rss - warm_rss);

  ASSERT_TRUE(exchange) << "the client never connected\n" << c.out;
  EXPECT_TRUE(exchange->finished()) << exchange->sent << " sent, " << exchange->check.received << " received "
                                    << exchange->check.error;
  EXPECT_FALSE(exchange->broke);
  EXPECT_EQ(c.exit_code, 0) << c.out << c.err;
  EXPECT_NE(c.out.find("peer: done sent=500 received=500"), std::string::npos) << c.out;
  EXPECT_GT(junk_sent.load(), 20000);
  // Their handshakes are blind (no cookie echoed), so none of them ever opened a connection.
  EXPECT_EQ(foreign_closed, 0);
  EXPECT_LE(slowest_pump, 20000);
  EXPECT_LT(count_of(log, "\n"), 1000);
  EXPECT_LE(end_rss - warm_rss, 4096);

  // Every block goes back once the connection closes.
  uint64_t number = exchange->socket;
  nw_CloseSocket(&number);
  EXPECT_EQ(nw_ReliableLiveBlocks(), blocks_at_start);
}

}  // namespace
