// The transport's payload utilities: a run-length packer for payloads with runs of zero bytes, its
// unpacker, and a 16-bit checksum. No send or receive path applies them; they stand on their own.
//
// Packed form: 0xFD 0xFD is one 0xFD byte; 0xFD n (n not 0xFD) is n zero bytes; any other byte is
// itself. The packer writes runs of 3 to 250 zeros as 0xFD n.
#pragma once

#include <cstdint>

// Packs length bytes of source into destination, which holds 2 x length bytes (every 0xFD
// doubles). Returns the bytes written; 0 for a length of 0 or less.
int nw_CompressPacket(const uint8_t* source, uint8_t* destination, int length);
// Unpacks length packed bytes into destination, which holds capacity bytes. Returns the bytes
// written (0 for a length of 0 or less), or -1 when the payload would pass capacity (1500 packed
// bytes can stand for 191,250). A lone 0xFD at the end has no count and is ignored.
int nw_UncompressPacket(const uint8_t* source, uint8_t* destination, int length, int capacity);
// The checksum: high byte the running byte sum modulo 255, low byte the sum of the running sums
// modulo 255. 0 for a length of 0.
uint16_t nw_PacketChecksum(const uint8_t* data, uint32_t length);
