// The raw UDP test peer.
#include "tests/support/udp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ks_test {

uint32_t loopback_address() { return htonl(INADDR_LOOPBACK); }

UdpPeer::UdpPeer() : UdpPeer(loopback_address()) {}

UdpPeer::UdpPeer(uint32_t address) {
  // Close-on-exec keeps the socket out of programs that a test starts.
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd_ < 0) throw std::runtime_error("UdpPeer: no socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  socklen_t size = sizeof a;
  // The port in a is still 0, which lets the system choose one; getsockname then writes the chosen
  // port back into a.
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    // The destructor does not run for a constructor that throws, so the socket is closed here.
    close(fd_);
    throw std::runtime_error("UdpPeer: cannot bind its loopback address");
  }
  port_ = ntohs(a.sin_port);
}

UdpPeer::~UdpPeer() {
  if (fd_ >= 0) close(fd_);
}

bool UdpPeer::send_to(uint16_t port, const void* data, size_t size) const {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = loopback_address();
  a.sin_port = htons(port);
  return sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == static_cast<ssize_t>(size);
}

bool UdpPeer::receive(std::vector<uint8_t>* bytes, uint16_t* from, int timeout_ms) const {
  pollfd p{fd_, POLLIN, 0};
  // A timeout and a failed poll both return false and leave *bytes and *from untouched.
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  // Larger than the largest UDP payload over IPv4, so no datagram is cut short. An empty one
  // returns true with no bytes.
  uint8_t buffer[65536];
  sockaddr_in a{};
  socklen_t size = sizeof a;
  const ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&a), &size);
  if (got < 0) return false;
  bytes->assign(buffer, buffer + got);
  if (from) *from = ntohs(a.sin_port);
  return true;
}

}  // namespace ks_test
