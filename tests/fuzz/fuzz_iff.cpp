// Fuzz target of the IFF readers: the input is loaded by file name as a "PBM " picture, handed to
// the picture reader directly, and read as an ANIM brush. Every pixel of each result is read, and
// every bitmap slot must be given back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/pcx_iff.h"
#include "tests/fuzz/fuzz_images.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks_fuzz::set_up_bitmap_table();
  std::string path = ks_fuzz::write_input("in.lbm", data, size);

  uint64_t sum = 0;
  int loaded = bm_AllocLoadFileBitmap(path.c_str(), static_cast<int>(size & 1));
  sum += ks_fuzz::touch_bitmap(loaded);
  bm_FreeBitmap(loaded);

  CFILE* f = cf_Open(path, "rb");
  if (!f) abort();
  int direct = bm_iff_alloc_file(f);
  cf_Close(f);
  sum += ks_fuzz::touch_bitmap(direct);
  bm_FreeBitmap(direct);

  int handles[IFF_MAX_ANIM_FRAMES];
  int frames = bm_iff_read_animbrush(path.c_str(), handles);
  if (frames > IFF_MAX_ANIM_FRAMES) abort();
  for (int i = 0; i < frames; i++) {
    sum += ks_fuzz::touch_bitmap(handles[i]);
    bm_FreeBitmap(handles[i]);
  }
  ks_fuzz::require_no_bitmaps_left();
  ks_fuzz::keep(sum);
  return 0;
}
