// A raw UDP socket on 127.0.0.1 for tests and benchmarks of the game socket: it sends datagrams of
// any bytes to a port and reads what arrives, without the transport's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ks_test {

class UdpPeer {
 public:
  // Binds 127.0.0.1 (or another loopback address, network order: 127.0.0.2 stands for a second
  // host) on a port the system chooses; throws std::runtime_error when it cannot.
  UdpPeer();
  explicit UdpPeer(uint32_t address);
  ~UdpPeer();
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  // The bound port (host order) and the socket.
  uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  // Sends one datagram to 127.0.0.1:port; false when the system refused it.
  bool send_to(uint16_t port, const void* data, size_t size) const;
  bool send_to(uint16_t port, const std::vector<uint8_t>& bytes) const {
    return send_to(port, bytes.data(), bytes.size());
  }
  // Waits up to timeout_ms for one datagram and returns its bytes (the sender's port in *from);
  // false when none came.
  bool receive(std::vector<uint8_t>* bytes, uint16_t* from = nullptr, int timeout_ms = 1000) const;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// 127.0.0.1 in network byte order.
uint32_t loopback_address();

}  // namespace ks_test
