// A record of what the protocol sends and shows, in place of the transport and the message screen,
// for tests and benchmarks of the multiplayer folder: every send with the receiver's address (and
// its port apart), its channel and bytes, and every text shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "tests/support/net_slot.h"

namespace ks_test {

struct multi_sent {
  network_address to;
  int port;
  int channel;
  std::vector<uint8_t> bytes;
};

inline std::vector<multi_sent>& MultiSent() {
  static std::vector<multi_sent> sent;
  return sent;
}

inline std::vector<std::string>& MultiShown() {
  static std::vector<std::string> shown;
  return shown;
}

// Empties the record and puts it in place of the transport (MultiInstallTestTransport(nullptr)
// puts the transport back).
inline void InstallMultiSendRecord() {
  MultiSent().clear();
  MultiShown().clear();
  static const multi_transport_calls record{
      [](const network_address* to, int channel, const uint8_t* data, int len, bool) {
        MultiSent().push_back({*to, to->port, channel, std::vector<uint8_t>(data, data + len)});
      },
      [](const char* text) { MultiShown().push_back(text); }};
  MultiInstallTestTransport(&record);
}

// A connected slot in a join state whose connection and address the record knows it by: port
// 6000 + s.
inline void PutRecordedSlot(int s, int join_state) {
  NetPlayers[s] = net_slot(NPF_CONNECTED, join_state, 100 + static_cast<uint64_t>(s));
  NetPlayers[s].addr = net_address(0x0100007F, static_cast<uint16_t>(6000 + s));
}

// The packets of one type sent whole to a port (slot s of PutRecordedSlot has port 6000 + s).
inline std::vector<std::vector<uint8_t>> MultiSentTo(int port, uint8_t type) {
  std::vector<std::vector<uint8_t>> out;
  for (const multi_sent& s : MultiSent())
    if (s.port == port && !s.bytes.empty() && s.bytes[0] == type) out.push_back(s.bytes);
  return out;
}

}  // namespace ks_test
