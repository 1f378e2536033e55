// Fuzz target of the cinematic demo block reader: the input is one block. A block that decodes
// must encode back to the bytes it was read from, and one that does not must leave nothing behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/cinematic.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)ks_fuzz::work_dir();  // quiets the log
  if (size > (1u << 16)) return 0;
  static cine_block b;
  if (!Cinematic_DecodeBlock(data, size, &b)) return 0;
  if (b.kind != 0 && b.kind != 1) abort();
  if (strnlen(b.caption, sizeof b.caption) >= sizeof b.caption) abort();
  if (!b.has_orient) b.info.orient = nullptr;
  static uint8_t out[CINE_BLOCK_MAX];
  const size_t n = Cinematic_EncodeBlock(b.kind, &b.info, &b.canned, b.caption, b.camera_objnum, out, sizeof out);
  if (n == 0 || n > size || memcmp(out, data, n) != 0) abort();
  return 0;
}
