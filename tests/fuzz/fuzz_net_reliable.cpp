// Fuzz target of the reliable layer's channel-2 reader: a connection is opened by the handshake
// from one sender, then the input is cut into datagrams (each: a control byte choosing the sender
// and what the program does after it, a length byte, the bytes) fed to nw_WorkReliable, with sends,
// reads and timer passes between them. No socket is bound, so answers go nowhere.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/networking.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// A datagram's length byte counts threes: the longest cut is past the largest packet the layer
// takes, which is what the reader must refuse.
constexpr size_t LONGEST_DATAGRAM = 255 * 3;

void feed(const uint8_t* bytes, uint32_t size, network_address* from) {
  uint8_t copy[std::max<size_t>(LONGEST_DATAGRAM, RELIABLE_MAX_PACKET)];
  if (size > sizeof copy) abort();
  memcpy(copy, bytes, size);
  nw_WorkReliable(copy, size, from);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  nw_ResetReliable();
  network_address senders[3] = {};
  for (int i = 0; i < 3; i++) {
    senders[i].address = 0x0100007F;
    senders[i].port = static_cast<uint16_t>(5000 + i);
    senders[i].connection_type = CONNECTION_IP;
  }
  const uint8_t connect[RELIABLE_HEADER_SIZE] = {RPT_CONNECT, 0, 0x42, 1, 0, 0, 0, 0, 0, 0};
  const uint32_t cookie = nw_HandshakeCookie(&senders[0], 0);
  const uint8_t iamhere[RELIABLE_HEADER_SIZE + 4] = {RPT_IAMHERE,
                                                     0,
                                                     0xBD,
                                                     0xFE,
                                                     4,
                                                     0,
                                                     0,
                                                     0,
                                                     0,
                                                     0,
                                                     static_cast<uint8_t>(cookie),
                                                     static_cast<uint8_t>(cookie >> 8),
                                                     static_cast<uint8_t>(cookie >> 16),
                                                     static_cast<uint8_t>(cookie >> 24)};
  feed(connect, sizeof connect, &senders[0]);
  feed(iamhere, sizeof iamhere, &senders[0]);
  network_address peer{};
  const int socket = nw_CheckListenSocket(&peer);
  if (socket != 1) abort();

  uint64_t sum = 0;
  uint8_t buffer[RELIABLE_MAX_DATA];
  for (size_t at = 0; at + 2 <= size;) {
    const uint8_t control = data[at];
    const size_t wanted = static_cast<size_t>(data[at + 1]) * 3;
    at += 2;
    const size_t length = wanted < size - at ? wanted : size - at;
    feed(data + at, static_cast<uint32_t>(length), &senders[control % 3]);
    at += length;
    switch ((control >> 2) & 3) {
      case 1:
        sum +=
            static_cast<uint64_t>(nw_SendReliable(socket, data + at - length, static_cast<int>(length), control >> 7));
        break;
      case 2:
        for (int n; (n = nw_ReceiveReliable(static_cast<uint64_t>(socket), buffer)) != 0;
             sum += static_cast<uint64_t>(n))
          if (n < 0 || n > RELIABLE_MAX_DATA) abort();
        break;
      case 3:
        nw_AdvanceReliableClock((control >> 4) * 100000);
        nw_ReliableResend();
        break;
      default: break;
    }
    const reliable_stats s = nw_GetReliableStats(static_cast<uint64_t>(socket));
    if (s.packets_waiting > RELIABLE_SLOTS - 1 || s.send_slots_used > RELIABLE_SLOTS) abort();
  }
  nw_ResetReliable();
  if (nw_ReliableLiveBlocks() != 0) abort();
  ks_fuzz::keep(sum);
  return 0;
}
