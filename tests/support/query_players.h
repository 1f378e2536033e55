// The server query's fixtures, free of the test framework so the benchmarks, the fuzz target and
// mp_node share them: connected players with known counters, and the query socket answering to a
// loopback sink.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "common/netgame.h"
#include "multiplayer/multi_join_service.h"
#include "player/player.h"
#include "services/server.h"

namespace ks_test {

// Slots first..end-1 hold connected players "PilotNN" with kills NN, deaths NN/2, team NN%2 and a
// ping of NN ms.
inline void FillQueryPlayers(int first, int end) {
  for (int slot = first; slot < end && slot < MAX_NET_PLAYERS; slot++) {
    NetPlayers[slot].flags |= NPF_CONNECTED;
    NetPlayers[slot].ping_time = slot / 1000.0f;
    snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "Pilot%02d", slot);
    Players[slot].team = static_cast<int8_t>(slot % 2);
    Multi_game_kills[slot] = static_cast<uint16_t>(slot);
    Multi_game_deaths[slot] = static_cast<uint16_t>(slot / 2);
  }
}

// Opens the query socket (unbound: replies go out from a port the system picks) and a sink bound on
// 127.0.0.1 that replies can be sent to; both close with the object. A receive buffer of
// sink_buffer bytes (0: the system's) lets a benchmark's unread replies be dropped.
class QuerySink {
 public:
  explicit QuerySink(int sink_buffer = 0) {
    Gspy_socket = socket(AF_INET, SOCK_DGRAM, 0);
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof to_;
    bind(fd_, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&to_), &length);
    if (sink_buffer > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &sink_buffer, sizeof sink_buffer);
  }
  ~QuerySink() {
    close(Gspy_socket);
    Gspy_socket = -1;
    close(fd_);
  }
  QuerySink(const QuerySink&) = delete;
  QuerySink& operator=(const QuerySink&) = delete;
  int fd() const { return fd_; }
  const sockaddr_in* to() const { return &to_; }

 private:
  int fd_ = -1;
  sockaddr_in to_{};
};

}  // namespace ks_test
