// The zero-run packer, its unpacker and the payload checksum.
#include "net/packet_compress.h"

#include <cstring>

namespace {

// Shrinks runs of zero bytes to two-byte codes and expands them again, each in one pass over
// source; the packer and unpacker share only the mark value, and the checksum stands apart from
// both.
constexpr uint8_t RUN_MARK = 0xFD;
constexpr int MIN_RUN = 3;
// Must stay below RUN_MARK (253), or a count would read as an escaped mark.
constexpr int MAX_RUN = 250;

}  // namespace

int nw_CompressPacket(const uint8_t* source, uint8_t* destination, int length) {
  int out = 0;
  int i = 0;
  while (i < length) {
    const uint8_t b = source[i];
    if (b == RUN_MARK) {
      destination[out++] = RUN_MARK;
      destination[out++] = RUN_MARK;
      i++;
    } else if (i + MIN_RUN < length && b == 0 && source[i + 1] == 0 && source[i + 2] == 0) {
      // Longer runs are split: 600 zeros become counts of 250, 250 and 100, six bytes.
      int run = 0;
      while (i + run < length && run < MAX_RUN && source[i + run] == 0) run++;
      destination[out++] = RUN_MARK;
      destination[out++] = static_cast<uint8_t>(run);
      i += run;
    } else {
      destination[out++] = b;
      i++;
    }
  }
  return out;
}

int nw_UncompressPacket(const uint8_t* source, uint8_t* destination, int length, int capacity) {
  int out = 0;
  int i = 0;
  while (i < length) {
    const uint8_t b = source[i];
    if (b != RUN_MARK) {
      if (out >= capacity) return -1;
      destination[out++] = b;
      i++;
      continue;
    }
    if (i + 1 >= length) break;
    const uint8_t n = source[i + 1];
    if (n == RUN_MARK) {
      if (out >= capacity) return -1;
      destination[out++] = RUN_MARK;
    } else {
      // Checked against the room left before writing, so out never passes capacity.
      if (n > capacity - out) return -1;
      if (n > 0) memset(destination + out, 0, n);
      out += n;
    }
    i += 2;
  }
  return out;
}

uint16_t nw_PacketChecksum(const uint8_t* data, uint32_t length) {
  uint32_t s1 = 0;
  uint32_t s2 = 0;
  for (uint32_t i = 0; i < length; i++) {
    s1 += data[i];
    // s1 was below 255 and a byte adds at most 255, so one subtraction is enough.
    if (s1 >= 255) s1 -= 255;
    s2 += s1;
  }
  // Bytes 1, 2 give s1 = 3 and s2 = 1 + 3 = 4: 0x0304.
  return static_cast<uint16_t>((s1 << 8) + s2 % 255);
}
