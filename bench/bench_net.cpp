// Network transport benchmarks, each beside its baseline in the same run: the receive pump and
// nw_Receive per datagram against a raw recvfrom loop on the game socket itself, nw_Send against
// a raw sendto of the same bytes from that socket, packing and unpacking a game-sized payload
// against memcpy of its bytes; the reliable layer: packets fed to nw_WorkReliable against one
// sendto of each packet's bytes and its acknowledgement's (a memcpy of them for reference), one timer pass over 39 full connections, and 10 MB to a forked receiver against a raw
// UDP blast of the same datagrams.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "net/networking.h"
#include "net/packet_compress.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "tests/support/udp_peer.h"

namespace {

constexpr int kBurst = 64;       // datagrams waiting for each receive pass
constexpr int kPayload = 200;    // bytes after the channel byte
constexpr int kPackBytes = 512;  // a full game datagram's payload

// The transport started on a port the system chooses, a peer beside it, and the game socket's
// descriptor (found by its port) for the baselines.
struct Transport {
  ks_test::UdpPeer peer;
  int fd = -1;
  uint16_t port = 0;
  std::vector<uint8_t> datagram;
  Transport() {
    Log_threshold = KS_LOG_FATAL;
    Game_port = 0;
    nw_InitNetworking();
    nw_InitSockets();
    network_address mine{};
    nw_GetMyAddress(&mine);
    port = mine.port;
    for (int f = 3; f < 1024 && fd < 0; f++) {
      sockaddr_in a{};
      socklen_t size = sizeof a;
      int type = 0;
      socklen_t type_size = sizeof type;
      if (getsockname(f, reinterpret_cast<sockaddr*>(&a), &size) == 0 && a.sin_family == AF_INET &&
          ntohs(a.sin_port) == port && getsockopt(f, SOL_SOCKET, SO_TYPE, &type, &type_size) == 0 && type == SOCK_DGRAM)
        fd = f;
    }
    datagram.assign(kPayload + 1, 0x42);
    datagram[0] = NW_CHANNEL_GAME;
  }
  void burst() {
    for (int i = 0; i < kBurst; i++) peer.send_to(port, datagram);
  }
};

Transport& transport() {
  static Transport t;
  return t;
}

void BM_PumpAndReceive(benchmark::State& state) {
  Transport& t = transport();
  uint8_t buffer[MAX_PACKET_SIZE];
  network_address from{};
  int64_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.burst();
    state.ResumeTiming();
    while (nw_Receive(buffer, &from)) read++;
  }
  state.SetItemsProcessed(read);
}
BENCHMARK(BM_PumpAndReceive);

// Baseline: the same datagrams read straight off the same socket, nothing dispatched or queued.
void BM_RawRecvfrom(benchmark::State& state) {
  Transport& t = transport();
  uint8_t buffer[NW_MAX_DATAGRAM];
  int64_t read = 0;
  for (auto _ : state) {
    state.PauseTiming();
    t.burst();
    state.ResumeTiming();
    for (;;) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      if (recvfrom(t.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size) < 0) break;
      benchmark::DoNotOptimize(buffer);
      read++;
    }
  }
  state.SetItemsProcessed(read);
}
BENCHMARK(BM_RawRecvfrom);

void BM_Send(benchmark::State& state) {
  Transport& t = transport();
  network_address to{};
  to.address = ks_test::loopback_address();
  to.port = t.peer.port();
  to.connection_type = CONNECTION_IP;
  int64_t sent = 0;
  for (auto _ : state) sent += nw_Send(&to, t.datagram.data() + 1, kPayload);
  state.SetItemsProcessed(sent);
  if (sent != static_cast<int64_t>(state.iterations())) state.SkipWithError("a send was refused");
}
BENCHMARK(BM_Send);

// Baseline: sendto of the same datagram (channel byte included) from the same socket.
void BM_RawSendto(benchmark::State& state) {
  Transport& t = transport();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ks_test::loopback_address();
  to.sin_port = htons(t.peer.port());
  int64_t sent = 0;
  for (auto _ : state)
    sent += sendto(t.fd, t.datagram.data(), t.datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
  state.SetItemsProcessed(sent);
}
BENCHMARK(BM_RawSendto);

// A game datagram's payload: fields with short runs of zeros and a few long ones.
std::vector<uint8_t> payload() {
  std::vector<uint8_t> p(kPackBytes);
  for (int i = 0; i < kPackBytes; i++) p[i] = (i % 16 < 6) ? 0 : static_cast<uint8_t>(i * 37 + 11);
  for (int i = 300; i < 380; i++) p[i] = 0;
  return p;
}

void BM_Pack(benchmark::State& state) {
  const std::vector<uint8_t> in = payload();
  std::vector<uint8_t> out(in.size() * 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(nw_CompressPacket(in.data(), out.data(), static_cast<int>(in.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackBytes);
}
BENCHMARK(BM_Pack);

void BM_Unpack(benchmark::State& state) {
  const std::vector<uint8_t> in = payload();
  std::vector<uint8_t> packed(in.size() * 2);
  packed.resize(static_cast<size_t>(nw_CompressPacket(in.data(), packed.data(), static_cast<int>(in.size()))));
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        nw_UncompressPacket(packed.data(), out.data(), static_cast<int>(packed.size()), static_cast<int>(out.size())));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackBytes);
}
BENCHMARK(BM_Unpack);

// Baseline: copying the payload's bytes.
void BM_PackMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> in = payload();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPackBytes);
}
BENCHMARK(BM_PackMemcpy);

// The reliable layer's packets, built as a peer sends them (without the channel byte).
std::vector<uint8_t> reliable_packet(uint8_t type, uint16_t seq, const std::vector<uint8_t>& data, float send_time) {
  std::vector<uint8_t> p = {type,
                            0,
                            static_cast<uint8_t>(seq),
                            static_cast<uint8_t>(seq >> 8),
                            static_cast<uint8_t>(data.size()),
                            static_cast<uint8_t>(data.size() >> 8)};
  uint32_t bits = 0;
  memcpy(&bits, &send_time, 4);
  for (int i = 0; i < 4; i++) p.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

void feed(std::vector<uint8_t> packet, network_address from) {
  nw_WorkReliable(packet.data(), static_cast<uint32_t>(packet.size()), &from);
}

// A connection from from, opened by feeding its handshake straight to the layer.
int open_connection(network_address from) {
  feed(reliable_packet(RPT_CONNECT, RELIABLE_CONNECT_SEQ, {}, 0), from);
  const uint32_t cookie = nw_HandshakeCookie(&from, 0);
  feed(reliable_packet(RPT_IAMHERE, RELIABLE_IAMHERE_SEQ,
                       {static_cast<uint8_t>(cookie), static_cast<uint8_t>(cookie >> 8),
                        static_cast<uint8_t>(cookie >> 16), static_cast<uint8_t>(cookie >> 24)},
                       0),
       from);
  network_address peer{};
  return nw_CheckListenSocket(&peer);
}

network_address peer_address(uint16_t port) {
  network_address a{};
  a.address = ks_test::loopback_address();
  a.port = port;
  a.connection_type = CONNECTION_IP;
  return a;
}

constexpr int kReliableBatch = 100;
constexpr int kReliablePayload = 200;

// Data packets in order, each stored and acknowledged (the acknowledgement is a datagram sent to
// the peer); they are delivered between batches, outside the timing.
void BM_WorkReliableData(benchmark::State& state) {
  Transport& t = transport();
  nw_ResetReliable();
  const network_address from = peer_address(t.peer.port());
  const int socket = open_connection(from);
  if (socket < 0) state.SkipWithError("no connection");
  std::vector<std::vector<uint8_t>> batch(kReliableBatch);
  uint8_t buffer[RELIABLE_MAX_DATA];
  uint16_t seq = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& p : batch) p = reliable_packet(RPT_DATA, seq++, std::vector<uint8_t>(kReliablePayload, 0x33), 1.0f);
    state.ResumeTiming();
    network_address sender = from;
    for (auto& p : batch) nw_WorkReliable(p.data(), static_cast<uint32_t>(p.size()), &sender);
    state.PauseTiming();
    while (nw_ReceiveReliable(static_cast<uint64_t>(socket), buffer) > 0) {
    }
    // The acknowledgements pile up at the peer; empty its socket.
    std::vector<uint8_t> ack;
    while (t.peer.receive(&ack, nullptr, 0)) {
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReliableBatch);
  nw_ResetReliable();
}
BENCHMARK(BM_WorkReliableData);

// Acknowledgements of packets in flight: the round-trip sample and the slot freed.
void BM_WorkReliableAcks(benchmark::State& state) {
  Transport& t = transport();
  nw_ResetReliable();
  const network_address from = peer_address(t.peer.port());
  const int socket = open_connection(from);
  if (socket < 0) state.SkipWithError("no connection");
  std::vector<uint8_t> message(RELIABLE_MAX_DATA, 0x44);
  std::vector<std::vector<uint8_t>> acks(kReliableBatch);
  for (auto _ : state) {
    state.PauseTiming();
    const uint16_t first = nw_GetReliableStats(static_cast<uint64_t>(socket)).next_send_seq;
    for (int i = 0; i < kReliableBatch; i++) {
      nw_SendReliable(static_cast<uint32_t>(socket), message.data(), RELIABLE_MAX_DATA, 0);
      const uint32_t seq = static_cast<uint16_t>(first + i);
      acks[i] = reliable_packet(RPT_ACK, 0, {static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8), 0, 0}, 0.0f);
    }
    // The last one is still collecting data; send it too so that every acknowledgement frees a slot.
    nw_AdvanceReliableClock(200000);
    nw_ReliableResend();
    std::vector<uint8_t> drop;
    while (t.peer.receive(&drop, nullptr, 0)) {
    }
    state.ResumeTiming();
    network_address sender = from;
    for (auto& p : acks) nw_WorkReliable(p.data(), static_cast<uint32_t>(p.size()), &sender);
  }
  if (nw_GetReliableStats(static_cast<uint64_t>(socket)).send_slots_used != 0) state.SkipWithError("slots left");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReliableBatch);
  nw_ResetReliable();
}
BENCHMARK(BM_WorkReliableAcks);

// Baseline: copying the same data packets' bytes.
void BM_ReliableMemcpy(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> batch(
      kReliableBatch, reliable_packet(RPT_DATA, 1, std::vector<uint8_t>(kReliablePayload, 0x33), 1.0f));
  uint8_t copy[RELIABLE_MAX_PACKET];
  for (auto _ : state) {
    for (auto& p : batch) {
      memcpy(copy, p.data(), p.size());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReliableBatch);
}
BENCHMARK(BM_ReliableMemcpy);

// The floor of a data packet: one sendto of its bytes and one of its acknowledgement's, from the
// game socket to the same peer (the layer itself sends only the acknowledgement; the packet's own
// send stands for its arrival). The memcpy above stays for reference.
void BM_ReliableSendtoPacketAndAck(benchmark::State& state) {
  Transport& t = transport();
  std::vector<std::vector<uint8_t>> batch(kReliableBatch), acks(kReliableBatch);
  for (int i = 0; i < kReliableBatch; i++) {
    batch[i] = reliable_packet(RPT_DATA, static_cast<uint16_t>(i), std::vector<uint8_t>(kReliablePayload, 0x33), 1.0f);
    acks[i] = reliable_packet(RPT_ACK, 0, {static_cast<uint8_t>(i), 0, 0, 0}, 0.0f);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = ks_test::loopback_address();
  to.sin_port = htons(t.peer.port());
  int64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kReliableBatch; i++) {
      sent += sendto(t.fd, batch[i].data(), batch[i].size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
      sent += sendto(t.fd, acks[i].data(), acks[i].size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
    }
    state.PauseTiming();
    std::vector<uint8_t> drop;
    while (t.peer.receive(&drop, nullptr, 0)) {
    }
    state.ResumeTiming();
  }
  if (sent != static_cast<int64_t>(state.iterations()) * 2 * kReliableBatch) state.SkipWithError("a send failed");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReliableBatch);
}
BENCHMARK(BM_ReliableSendtoPacketAndAck);

// One pass over 39 connections whose 150 send slots all hold packets that are not yet due: the
// cost every pump pays. A fixed count of passes stays inside the 0.75 s resend interval.
void BM_ReliableTimerPass(benchmark::State& state) {
  transport();
  nw_ResetReliable();
  std::vector<uint8_t> message(RELIABLE_MAX_DATA, 0x55);
  for (int c = 0; c < RELIABLE_MAX_SOCKETS - 1; c++) {
    // Ports nobody listens on: the packets are dropped by the system.
    const int socket = open_connection(peer_address(static_cast<uint16_t>(61000 + c)));
    for (int i = 0; i < RELIABLE_SLOTS; i++)
      nw_SendReliable(static_cast<uint32_t>(socket), message.data(), RELIABLE_MAX_DATA, 0);
    if (nw_GetReliableStats(static_cast<uint64_t>(socket)).send_slots_used != RELIABLE_SLOTS)
      state.SkipWithError("a connection is not full");
  }
  // The collecting slots go out; then nothing is due for 0.75 s.
  nw_AdvanceReliableClock(200000);
  nw_ReliableResend();
  for (auto _ : state) nw_ReliableResend();
  nw_ResetReliable();
}
BENCHMARK(BM_ReliableTimerPass)->Iterations(2000);

constexpr int64_t kStreamBytes = 10 * 1000 * 1000;
// Packets the sender keeps in flight. The receiver's socket buffer holds about 90 datagrams of
// this size on loopback (the system counts each at more than its length); a window that overflows
// it loses the rest of each burst, and each loss waits for a resend.
constexpr int kStreamWindow = 48;

// 10 MB in messages of 600 bytes to a forked receiver on its own game socket, until the last one
// is acknowledged.
void BM_ReliableStream(benchmark::State& state) {
  transport();
  nw_ResetReliable();
  int port_pipe[2];
  if (pipe(port_pipe) != 0) {
    state.SkipWithError("no pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    // The receiver: a fresh game socket of its own (nw_InitSockets closes the copy of the parent's
    // descriptor; a shutdown would end the parent's socket too).
    nw_ResetReliable();
    Game_port = 0;
    nw_InitSockets();
    network_address mine{};
    nw_GetMyAddress(&mine);
    if (write(port_pipe[1], &mine.port, sizeof mine.port) != sizeof mine.port) _exit(1);
    network_address from{};
    int socket = -1;
    const int64_t give_up = timer_GetMicroseconds() + 30000000;
    while ((socket = nw_CheckListenSocket(&from)) < 0 && timer_GetMicroseconds() < give_up) usleep(100);
    int64_t got = 0;
    uint8_t buffer[RELIABLE_MAX_DATA];
    int64_t end = give_up;
    while (timer_GetMicroseconds() < end) {
      const int n = socket < 0 ? 0 : nw_ReceiveReliable(static_cast<uint64_t>(socket), buffer);
      if (n > 0) got += n;
      if (got >= kStreamBytes && end == give_up) end = timer_GetMicroseconds() + 1000000;  // answer late resends
      if (n <= 0) usleep(50);
    }
    _exit(got >= kStreamBytes ? 0 : 1);
  }
  uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof port) != sizeof port) state.SkipWithError("no receiver");
  close(port_pipe[0]);
  close(port_pipe[1]);
  uint64_t socket = RELIABLE_NO_SOCKET;
  network_address server = peer_address(port);
  nw_ConnectToServer(&socket, &server);
  while (socket != RELIABLE_NO_SOCKET && nw_GetReliableStats(socket).status != RS_CONNECTED) nw_PumpNetwork();
  std::vector<uint8_t> message(RELIABLE_MAX_DATA, 0x66);
  for (auto _ : state) {
    int64_t sent = 0;
    while (sent < kStreamBytes) {
      if (nw_GetReliableStats(socket).send_slots_used < kStreamWindow) {
        if (nw_SendReliable(static_cast<uint32_t>(socket), message.data(), RELIABLE_MAX_DATA, 0) <= 0) break;
        sent += RELIABLE_MAX_DATA;
      } else {
        nw_PumpNetwork();
      }
    }
    while (nw_GetReliableStats(socket).send_slots_used > 0 && nw_GetReliableStats(socket).status == RS_CONNECTED)
      nw_PumpNetwork();
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the receiver did not get everything");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
  nw_ResetReliable();
}
BENCHMARK(BM_ReliableStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Baseline: the same number of 611-byte datagrams blasted with sendto to a raw socket.
void BM_RawUdpBlast(benchmark::State& state) {
  ks_test::UdpPeer sender, receiver;
  std::vector<uint8_t> datagram(RELIABLE_MAX_PACKET + 1, 0x66);
  for (auto _ : state) {
    for (int64_t sent = 0; sent < kStreamBytes; sent += RELIABLE_MAX_DATA) {
      sender.send_to(receiver.port(), datagram);
      // Keep the receiver's buffer from overflowing, as a reader would.
      if (sent % (RELIABLE_MAX_DATA * 32) == 0) {
        std::vector<uint8_t> drop;
        while (receiver.receive(&drop, nullptr, 0)) {
        }
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
}
BENCHMARK(BM_RawUdpBlast)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
