// A loopback UDP or TCP port nobody held a moment ago, for tests that start the game or its server on
// ports of their own (the game's default port may be taken on a shared machine, and the game takes
// no port 0).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ks_test {

// The port, or 0 when no socket could be bound.
inline int FreePort(int type) {
  const int s = socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  if (s >= 0) close(s);
  return port;
}
inline int FreeUdpPort() { return FreePort(SOCK_DGRAM); }
// Likewise a loopback TCP port (the dedicated server's remote console).
inline int FreeTcpPort() { return FreePort(SOCK_STREAM); }

}  // namespace ks_test
