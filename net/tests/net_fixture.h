// The game socket's test fixture: the transport started on a port the system chooses, a raw UDP
// peer on 127.0.0.1 beside it, and the log of each step read from standard output.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <vector>

#include "net/directplay.h"
#include "net/networking.h"
#include "platform/args.h"
#include "platform/log.h"
#include "tests/support/output_capture.h"
#include "tests/support/udp_peer.h"

namespace net_test {

// The address a datagram from the peer carries: 127.0.0.1, its port, CONNECTION_IP.
inline network_address address_of(const ks_test::UdpPeer& peer) {
  network_address a{};
  a.address = ks_test::loopback_address();
  a.port = peer.port();
  a.connection_type = CONNECTION_IP;
  return a;
}

// How often text occurs in log.
inline int count_of(const std::string& log, const std::string& text) {
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) n++;
  return n;
}

class GameSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_WARNING;
    ResetArgs();
    Use_DirectPlay = 0;
    Game_port = 0;
    ks_test::OutputCapture quiet;
    nw_InitNetworking();
    nw_InitSockets();
    network_address mine{};
    nw_GetMyAddress(&mine);
    port_ = mine.port;
  }
  void TearDown() override {
    {
      ks_test::OutputCapture quiet;
      CloseNetworking();
    }
    Use_DirectPlay = 0;
    Game_port = 2092;
    ResetArgs();
    Log_threshold = saved_threshold_;
  }

  // Sends bytes from the peer to the game socket.
  void send(const std::vector<uint8_t>& bytes) { ASSERT_TRUE(peer_.send_to(port_, bytes)); }

  ks_test::UdpPeer peer_;
  uint16_t port_ = 0;

 private:
  int saved_threshold_ = KS_LOG_INFO;
};

}  // namespace net_test
