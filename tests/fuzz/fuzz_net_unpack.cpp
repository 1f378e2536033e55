// Fuzz target of the packet payload utilities and the game datagram queue: the input (after its
// first byte, which sets the room: 8 bytes a step) unpacked into a buffer of exactly that room,
// what came out packed and unpacked again, the checksum; then the input cut into datagrams that
// go through the game channel's queue and are read back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "net/networking.h"
#include "net/packet_compress.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_FATAL;
  if (size == 0 || size > 1 << 16) return 0;
  const int capacity = data[0] * 8;
  const int packed_length = static_cast<int>(size - 1);
  std::unique_ptr<uint8_t[]> plain(new uint8_t[static_cast<size_t>(capacity)]);
  const int n = nw_UncompressPacket(data + 1, plain.get(), packed_length, capacity);
  if (n < -1 || n > capacity) abort();
  if (n > 0) {
    std::unique_ptr<uint8_t[]> packed(new uint8_t[static_cast<size_t>(n) * 2]);
    const int p = nw_CompressPacket(plain.get(), packed.get(), n);
    if (p < 0 || p > 2 * n) abort();
    std::unique_ptr<uint8_t[]> back(new uint8_t[static_cast<size_t>(n)]);
    if (nw_UncompressPacket(packed.get(), back.get(), p, n) != n ||
        memcmp(back.get(), plain.get(), static_cast<size_t>(n)))
      abort();
  }
  uint64_t sum = nw_PacketChecksum(data, static_cast<uint32_t>(size));

  // Each datagram's length is the byte before it (times 3, so some pass the 512-byte slot).
  psnet_InitPacketBuffers();
  network_address from{};
  from.connection_type = CONNECTION_IP;
  for (size_t at = 0; at < size;) {
    const size_t length =
        static_cast<size_t>(data[at]) * 3 < size - at - 1 ? static_cast<size_t>(data[at]) * 3 : size - at - 1;
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[length + 1]);
    memcpy(datagram.get(), data + at + 1, length);
    from.port = static_cast<uint16_t>(at);
    sum += static_cast<uint64_t>(nw_psnet_buffer_packet(datagram.get(), static_cast<uint32_t>(length), &from));
    at += length + 1;
  }
  uint8_t buffer[MAX_PACKET_SIZE];
  network_address sender{};
  for (int i = 0; i <= MAX_PACKET_BUFFERS; i++) {
    const int got = nw_Receive(buffer, &sender);
    if (got < 0 || got > MAX_PACKET_SIZE) abort();
    sum += static_cast<uint64_t>(got) + sender.port;
  }
  ks_fuzz::keep(sum);
  return 0;
}
