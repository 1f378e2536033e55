// Fuzz target of the remote console's reader: the input is what one operator's connection sends
// (a socket pair stands in for the TCP connection), handled frame by frame until it is used up or
// the console closes it. The password is "sesame", so inputs that carry it reach the logged-in
// paths: console lines, '$' lines, "logout", long lines and backspaces.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "common/dedicated.h"
#include "common/netgame.h"
#include "platform/timer.h"
#include "services/dedicated.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks_fuzz::work_dir();
  // More than a socket buffer holds would block the writer; the frame limit is 4 KiB anyway.
  if (size > 65536) return 0;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0) abort();
  Netgame = netgame_info{};
  NetPlayers[0].join_state = JOIN_NONE;
  snprintf(Dedicated_console_password, sizeof Dedicated_console_password, "%s", "sesame");
  auto* client = new remote_console{};
  client->socket = pair[0];
  client->accepted_at = timer_GetSeconds();
  Remote_consoles = client;
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(pair[1], SHUT_WR);
  // Each frame takes at least one byte or ends at a line; the end of the input closes the client.
  for (size_t frame = 0; Remote_consoles && frame < size + 4; frame++) {
    ReadRemoteConsoles();
    char drain[4096];
    while (recv(pair[1], drain, sizeof drain, MSG_DONTWAIT) > 0) {
    }
  }
  if (Remote_consoles) abort();  // the connection's end was never noticed
  close(pair[1]);
  ks_fuzz::keep(Netgame.flags + strlen(Dedicated_console_password));
  return 0;
}
