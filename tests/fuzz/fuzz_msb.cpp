// Fuzz target of the subtitle reader: any bytes as a ".msb" file, read in text mode; the table it
// leaves must hold at most 500 lines of at most 299 characters each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/cfile.h"
#include "platform/log.h"
#include "sound/subtitles.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Log_threshold = KS_LOG_NONE;
  CFILE* f = cf_OpenMemory(data, static_cast<int>(size), "fuzz.msb");
  if (!f) return 0;
  f->flags |= CF_TEXT;
  SubtParseSubtitles(f);
  cf_Close(f);
  const int count = SubtGetCount();
  if (count < 0 || count > MAX_SUBTITLES) abort();
  uint64_t sum = 0;
  for (int i = 0; i < count; i++) {
    const subtitle* s = SubtGetEntry(i);
    if (!s || !s->text || strlen(s->text) > 299) abort();
    sum += static_cast<uint64_t>(s->first_frame) + static_cast<uint64_t>(s->last_frame) + strlen(s->text);
  }
  ks_fuzz::keep(sum);
  SubtFreeSubtitles();
  return 0;
}
