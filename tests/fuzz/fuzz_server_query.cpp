// Fuzz target of the server query: each input is one query datagram's text (any bytes, NULs
// included, cut at 1400 as the receive step cuts), answered to a loopback socket. Every reply
// packet fits 1400 bytes with its NUL, and only the last one carries "\final\".
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/netgame.h"
#include "platform/log.h"
#include "player/player.h"
#include "services/server.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/query_players.h"

namespace {

struct Sockets {
  Sockets() {
    Log_threshold = KS_LOG_NONE;
    // Twelve connected players make a status reply of two packets.
    for (int slot = 0; slot < 12; slot++) {
      NetPlayers[slot].flags = NPF_CONNECTED;
      snprintf(Players[slot].callsign, sizeof Players[slot].callsign, "%.*s",
               static_cast<int>(sizeof Players[slot].callsign - 1), "Pilot with a long name");
    }
    snprintf(Netgame.name, sizeof Netgame.name, "%s", "Fuzz Arena");
  }
  ks_test::QuerySink sink;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sockets sockets;
  char query[GSPY_MAX_PACKET + 1];
  const size_t length = size < GSPY_MAX_PACKET ? size : GSPY_MAX_PACKET;
  memcpy(query, data, length);
  query[length] = '\0';
  gspy_ParseReq(query, sockets.sink.to());
  char packet[2048];
  bool final_seen = false;
  for (;;) {
    const ssize_t got = recv(sockets.sink.fd(), packet, sizeof packet, MSG_DONTWAIT);
    if (got < 0) break;
    if (final_seen || got > GSPY_MAX_PACKET + 1 || got == 0 || packet[got - 1] != '\0') abort();
    final_seen = strstr(packet, "\\final\\") != nullptr;
  }
  if (!final_seen) abort();
  ks_fuzz::keep(final_seen);
  return 0;
}
