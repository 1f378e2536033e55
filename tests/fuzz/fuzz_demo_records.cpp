// Fuzz target of the demo records' decoder: the input is the body of a demo after its header (its
// first byte says which recorded objects are players). Records are read one after another as the
// demo player reads them; each one accepted must encode back to the bytes it was read from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "savegame/demo_records.h"
#include "tests/fuzz/fuzz_input.h"

namespace {
// Object numbers below the first byte count as players.
bool below(int objnum, void* data) { return objnum < *static_cast<const uint8_t*>(data); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ks_fuzz::work_dir();  // quiets the log
  if (size < 1 || size > (1u << 20)) return 0;
  uint8_t players = data[0];
  // An exact-size copy: a read past the body is an out-of-bounds read.
  std::vector<uint8_t> body(data + 1, data + size);
  size_t at = 0;
  std::vector<uint8_t> again;
  while (at < body.size()) {
    demo_record rec;
    const int n = DemoDecodeRecord(body.data() + at, body.size() - at, &rec, below, &players);
    if (n <= 0) break;
    if (static_cast<size_t>(n) > body.size() - at) abort();
    again.clear();
    DemoEncodeRecord(rec, &again);
    const bool long_hud = rec.type == DEMO_REC_HUD_MESSAGE && rec.hud_message.text.size() == DEMO_HUD_TEXT_KEPT;
    if (!long_hud && (again.size() != static_cast<size_t>(n) || memcmp(again.data(), body.data() + at, again.size())))
      abort();
    at += static_cast<size_t>(n);
  }
  return 0;
}
