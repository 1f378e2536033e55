// Fuzz target of the IFF readers: the input is loaded by file name as a "PBM " picture, handed to
// the picture reader directly, and read as an ANIM brush. Every pixel of each result is read, and
// every bitmap slot must be given back.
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
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-iff-XXXXXX";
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
  std::string path = work_dir() + "/in.lbm";
  write_file(path, data, size);

  uint64_t sum = 0;
  int loaded = bm_AllocLoadFileBitmap(path.c_str(), size & 1);
  sum += touch(loaded);
  bm_FreeBitmap(loaded);

  CFILE* f = cf_Open(path, "rb");
  if (!f) abort();
  int direct = bm_iff_alloc_file(f);
  cf_Close(f);
  sum += touch(direct);
  bm_FreeBitmap(direct);

  int handles[IFF_MAX_ANIM_FRAMES];
  int frames = bm_iff_read_animbrush(path.c_str(), handles);
  if (frames > IFF_MAX_ANIM_FRAMES) abort();
  for (int i = 0; i < frames; i++) {
    sum += touch(handles[i]);
    bm_FreeBitmap(handles[i]);
  }
  for (int i = 1; i < MAX_BITMAPS; i++)
    if (GameBitmaps[i].ref_count != 0) abort();
  static volatile uint64_t sink;
  sink = sink + sum;
  return 0;
}
