// Network transport benchmarks, each beside its baseline in the same run: the receive pump and
// nw_Receive per datagram against a raw recvfrom loop on the game socket itself, nw_Send against
// a raw sendto of the same bytes from that socket, and packing and unpacking a game-sized payload
// against memcpy of its bytes.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "net/networking.h"
#include "net/packet_compress.h"
#include "platform/log.h"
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

}  // namespace

BENCHMARK_MAIN();
