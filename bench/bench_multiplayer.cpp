// Game packet benchmarks, each beside its baseline in the same run: a server's full batch datagram
// (18 robot positions and a heartbeat, 507 bytes) through MultiProcessBigData on a playing client
// with handlers that do nothing, against a raw walk of the same bytes by type and length that
// calls the same handler through a table. The dispatch counts every operator new in its loop.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/netgame.h"
#include "multiplayer/multi_packets.h"
#include "platform/log.h"
#include "player/player.h"
#include "bench/bench_new_count.h"
#include "tests/support/multi_packet_builder.h"

namespace {

using ks_bench::g_news;
long g_handled = 0;

void no_op(multi_reader&, int, const network_address*) { g_handled++; }

network_address server_address() {
  network_address a{};
  a.address = 0x0100007F;
  a.port = 5000;
  a.connection_type = 1;
  return a;
}

// A client playing in slot 1 of a server at slot 0.
void playing_client() {
  Log_threshold = KS_LOG_FATAL;
  for (netplayer& p : NetPlayers) p = netplayer{};
  Netgame = netgame_info{};
  Netgame.local_role = LR_CLIENT;
  Netgame.server_address = server_address();
  Player_num = 1;
  NetPlayers[0].flags = NPF_CONNECTED | NPF_SERVER;
  NetPlayers[0].join_state = JOIN_PLAYING;
  NetPlayers[0].addr = server_address();
  NetPlayers[1].flags = NPF_CONNECTED;
  NetPlayers[1].join_state = JOIN_PLAYING;
  MultiSetPacketHandler(MP_ROBOT_POS, no_op);
  MultiSetPacketHandler(MP_HEARTBEAT, no_op);
}

void BM_MultiProcessBigDataRobotBatch(benchmark::State& state) {
  playing_client();
  const std::vector<uint8_t> datagram = ks_test::mp_robot_pos_datagram();
  const network_address from = server_address();
  g_handled = 0;
  const long before = g_news.load();
  for (auto _ : state) {
    MultiProcessBigData(datagram.data(), static_cast<int>(datagram.size()), &from, -1);
    benchmark::ClobberMemory();
  }
  const long news = g_news.load() - before;
  if (g_handled != static_cast<long>(state.iterations()) * 19) state.SkipWithError("not every packet was handled");
  state.counters["allocs_per_datagram"] = static_cast<double>(news) / static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(datagram.size());
  MultiSetPacketHandler(MP_ROBOT_POS, nullptr);
  MultiSetPacketHandler(MP_HEARTBEAT, nullptr);
}

// The same bytes walked by type and length, each packet handed to the same handler through a table.
void BM_RawTypeLengthWalk(benchmark::State& state) {
  playing_client();
  const std::vector<uint8_t> datagram = ks_test::mp_robot_pos_datagram();
  const network_address from = server_address();
  multi_packet_handler table[256] = {};
  table[MP_ROBOT_POS] = no_op;
  table[MP_HEARTBEAT] = no_op;
  benchmark::DoNotOptimize(table);
  g_handled = 0;
  for (auto _ : state) {
    const uint8_t* data = datagram.data();
    const int len = static_cast<int>(datagram.size());
    for (int at = 0; at + 3 <= len;) {
      const int length = data[at + 1] | data[at + 2] << 8;
      if (length < 3 || at + length > len) break;
      if (multi_packet_handler h = table[data[at]]) {
        multi_reader reader(data + at, length);
        h(reader, 0, &from);
      }
      at += length;
    }
    benchmark::ClobberMemory();
  }
  if (g_handled != static_cast<long>(state.iterations()) * 19) state.SkipWithError("not every packet was handled");
}

BENCHMARK(BM_MultiProcessBigDataRobotBatch);
BENCHMARK(BM_RawTypeLengthWalk);

}  // namespace

BENCHMARK_MAIN();
