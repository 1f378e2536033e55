// Fuzz target of the PCX readers: the input is loaded by file name as the game does (the loader
// picks the 8-bit or 24-bit reader by the plane count), then handed to each reader directly.
// Every pixel of each result is read, and every bitmap slot must be given back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/pcx_iff.h"
#include "platform/log.h"

namespace {

// A private working directory for the process (a search directory too).
const std::string& work_dir() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-pcx-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    static std::string removed_at_exit;
    removed_at_exit = pattern;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return pattern;
  }();
  return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || (size && fwrite(data, 1, size, f) != size)) abort();
  fclose(f);
}

uint64_t touch(int handle) {
  uint64_t sum = 0;
  if (handle <= 0) return sum;
  const uint16_t* p = bm_GetPixels(handle);
  int n = bm_GetWidth(handle) * bm_GetHeight(handle);
  for (int i = 0; p && i < n; i++) sum += p[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool set_up = [] {
    Log_threshold = KS_LOG_FATAL;
    cf_AddSearchPath(work_dir());
    bm_InitBitmaps();
    return true;
  }();
  (void)set_up;
  std::string path = work_dir() + "/in.pcx";
  write_file(path, data, size);

  uint64_t sum = 0;
  int loaded = bm_AllocLoadFileBitmap(path.c_str(), size & 1);
  sum += touch(loaded);
  bm_FreeBitmap(loaded);
  for (int (*reader)(CFILE*) : {bm_pcx_alloc_file, bm_pcx_8bit_alloc_file, bm_pcx_24bit_alloc_file}) {
    CFILE* f = cf_Open(path, "rb");
    if (!f) abort();
    int h = reader(f);
    cf_Close(f);
    sum += touch(h);
    bm_FreeBitmap(h);
  }
  for (int i = 1; i < MAX_BITMAPS; i++)
    if (GameBitmaps[i].ref_count != 0) abort();
  static volatile uint64_t sink;
  sink = sink + sum;
  return 0;
}
