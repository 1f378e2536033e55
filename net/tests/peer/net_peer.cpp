// net_peer: one end of a reliable connection in a process of its own (the layer is one per
// process), for tests that run a server and a client, or a relay between them. It prints
// "peer: port N" (server), "peer: connected N", then "peer: done sent=N received=N" and exits 0
// once both streams went through; "peer: broken" (3) or "peer: timed out ..." (2) otherwise.
//
//   net_peer server [options]        waits on a port the system chooses
//   net_peer client PORT [options]   joins 127.0.0.1:PORT
//   options: --count N (messages each way, 100), --seed S (1), --first-seq Q (0), --seconds T (60)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "net/networking.h"
#include "net/tests/peer/peer_messages.h"
#include "platform/log.h"
#include "platform/timer.h"

namespace {

int usage() {
  fprintf(stderr, "usage: net_peer server|client [PORT] [--count N] [--seed S] [--first-seq Q] [--seconds T]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  if (argc < 2) return usage();
  const bool server = strcmp(argv[1], "server") == 0;
  if (!server && strcmp(argv[1], "client") != 0) return usage();
  int next = 2;
  int server_port = 0;
  if (!server) {
    if (argc < 3) return usage();
    server_port = atoi(argv[2]);
    next = 3;
  }
  uint32_t count = 100, seed = 1, first_seq = 0, seconds = 60;
  for (; next + 1 < argc; next += 2) {
    const std::string option = argv[next];
    const uint32_t value = static_cast<uint32_t>(strtoul(argv[next + 1], nullptr, 10));
    if (option == "--count")
      count = value;
    else if (option == "--seed")
      seed = value;
    else if (option == "--first-seq")
      first_seq = value;
    else if (option == "--seconds")
      seconds = value;
    else
      return usage();
  }
  if (next != argc) return usage();

  Log_threshold = KS_LOG_ERROR;
  Game_port = 0;
  nw_InitNetworking();
  nw_InitSockets();
  if (!Socket_bound) {
    printf("peer: no socket\n");
    return 1;
  }
  nw_SetReliableFirstSequence(static_cast<uint16_t>(first_seq));
  const int64_t deadline = timer_GetMicroseconds() + static_cast<int64_t>(seconds) * 1000000;

  uint64_t connection = RELIABLE_NO_SOCKET;
  if (server) {
    network_address mine{};
    nw_GetMyAddress(&mine);
    printf("peer: port %d\n", mine.port);
    network_address from{};
    int n = -1;
    while ((n = nw_CheckListenSocket(&from)) < 0 && timer_GetMicroseconds() < deadline) usleep(500);
    if (n >= 0) connection = static_cast<uint64_t>(n);
  } else {
    network_address to{};
    to.address = nw_InetAddr("127.0.0.1");
    to.port = static_cast<uint16_t>(server_port);
    to.connection_type = CONNECTION_IP;
    nw_ConnectToServer(&connection, &to);
  }
  if (connection == RELIABLE_NO_SOCKET) {
    printf("peer: timed out joining\n");
    return 2;
  }
  printf("peer: connected %d\n", static_cast<int>(connection));

  // Each direction has its own stream: the server's from seed, the client's from seed + 1.
  net_peer::Exchange exchange(connection, count, server ? seed : seed + 1, server ? seed + 1 : seed);
  while (!exchange.finished() && !exchange.broke && exchange.check.error.empty() &&
         timer_GetMicroseconds() < deadline) {
    if (!exchange.step()) usleep(200);
  }
  if (exchange.broke) {
    printf("peer: broken\n");
    return 3;
  }
  if (!exchange.finished()) {
    printf("peer: timed out sent=%u received=%u waiting=%d error=%s\n", exchange.sent, exchange.check.received,
           nw_GetReliableStats(connection).send_slots_used, exchange.check.error.c_str());
    return 2;
  }
  printf("peer: done sent=%u received=%u\n", exchange.sent, exchange.check.received);
  // The far end may still be waiting for an acknowledgement that was lost: stay to answer its
  // resends for a while.
  const int64_t linger_end = timer_GetMicroseconds() + 2000000;
  while (timer_GetMicroseconds() < linger_end) {
    exchange.step();
    usleep(500);
  }
  if (exchange.broke || !exchange.check.error.empty()) {
    printf("peer: broken while lingering\n");
    return 3;
  }
  return 0;
}
