/*
 * Builds two buffers side by side: the output takes each entry's local header, name and body,
 * while the directory collects a matching record that points back at that header. The directory
 * and the end record go last, once their offset and size are known. Both headers get the same CRC
 * and sizes, so a false value appears alike in both.
 */
#include "tests/support/zip_writer.h"

#include <zlib.h>

#include <stdexcept>

namespace ks_test {

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  // Low half first, and put16 writes the low byte first, so 0x04034b50 comes out as 50 4b 03 04 on
  // a host of either byte order.
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// The fields the local and the central header share: version needed, flags, method, time, date,
// CRC-32, both sizes and the name's length.
void put_common(std::vector<uint8_t>& b, const ZipEntrySpec& e, uint32_t crc, uint32_t stored, uint32_t size) {
  put16(b, 20);
  put16(b, 0);
  put16(b, e.method);
  put16(b, 0);
  // A packed date of 1 January 1980 (year 0, month 1, day 1); being fixed, it keeps the clock out
  // of the archive's bytes.
  put16(b, 0x21);
  put32(b, crc);
  put32(b, stored);
  put32(b, size);
  put16(b, static_cast<uint32_t>(e.name.size()));
}

std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& data) {
  z_stream z{};
  // Negative window bits give a raw deflate stream without zlib's header and checksum, as ZIP
  // method 8 requires.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // Room for the worst case, so the single Z_FINISH call below can complete the stream.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  // Checked only after deflateEnd, so a failure does not leak zlib's state.
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace

std::vector<uint8_t> BytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> BuildZip(const std::vector<ZipEntrySpec>& entries) {
  std::vector<uint8_t> out, directory;
  for (const ZipEntrySpec& e : entries) {
    const std::vector<uint8_t> body = e.method == 8 ? deflate_raw(e.data) : e.data;
    // Taken over the uncompressed data, whatever the method.
    uint32_t crc = static_cast<uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size())));
    if (e.bad_crc) crc += 1;
    const uint32_t size = e.claimed_size ? e.claimed_size : static_cast<uint32_t>(e.data.size());
    // Measured before the header is appended: after a first stored entry with a 1-byte name and 3
    // bytes of data, the second starts at 30 + 1 + 3 = 34.
    const auto offset = static_cast<uint32_t>(out.size());
    put32(out, 0x04034b50);
    put_common(out, e, crc, static_cast<uint32_t>(body.size()), size);
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), body.begin(), body.end());

    put32(directory, 0x02014b50);
    put16(directory, 20);  // made by version 2.0 on host 0
    put_common(directory, e, crc, static_cast<uint32_t>(body.size()), size);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  const auto directory_offset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint32_t>(entries.size()));
  put16(out, static_cast<uint32_t>(entries.size()));
  put32(out, static_cast<uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

}  // namespace ks_test
