// Fuzz target of the block audio decoder: any bytes as compressed data, opened as they are and
// with a mono stream forced to stereo, then read to the end in requests of a size the first byte
// chooses, in each output form. Every read must give whole sample frames within the request and
// never more values than the header promised.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/adecode.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Values read per input at most: a tiny input may promise billions of silent values.
constexpr uint32_t kMaxValues = 1u << 20;

struct Source {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int read_source(void* user, void* buffer, unsigned size, unsigned count) {
  auto* s = static_cast<Source*>(user);
  // Hand the bytes out in small pieces so that refills happen inside fields.
  const size_t n = std::min<size_t>({static_cast<size_t>(size) * count, 97, s->size - s->position});
  if (n > 0) memcpy(buffer, s->data + s->position, n);
  s->position += n;
  return static_cast<int>(n / size);
}

void decode(const uint8_t* data, size_t size, int forced_channels, unsigned request, bool big_endian, bool is_signed) {
  Source src{data, size, 0};
  const adec_io io{read_source, nullptr, nullptr, nullptr};
  adec_stream* s = nullptr;
  const int opened = adec_Open(&s, &src, &io, forced_channels);
  if (opened != ADEC_OK) {
    if (s || (opened != ADEC_BAD_HEADER && opened != ADEC_NO_MEMORY)) abort();
    return;
  }
  const uint32_t channels = adec_Channels(s);
  if (channels < 1 || channels > 2 || adec_TotalValues(s) == 0) abort();
  std::vector<uint8_t> buffer(request);
  uint32_t values = 0;
  while (values < kMaxValues) {
    const int r = adec_Read(s, buffer.data(), request, big_endian, 2, is_signed);
    if (r <= 0) {
      if (r != 0 && r != ADEC_READ_FAILED && r != ADEC_CORRUPT && r != ADEC_TRUNCATED) abort();
      break;
    }
    if (static_cast<unsigned>(r) > request || r % static_cast<int>(2 * channels) != 0) abort();
    values += static_cast<uint32_t>(r / 2);
    if (values > adec_TotalValues(s)) abort();
    ks_fuzz::keep(buffer[static_cast<size_t>(r) - 1]);
  }
  adec_Close(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks_fuzz::work_dir();
  if (size == 0) return 0;
  const unsigned request = 2u + (data[0] & 0x3Fu) * 37u;
  decode(data + 1, size - 1, 0, request, false, true);
  decode(data + 1, size - 1, -1, request + 1, true, false);
  return 0;
}
