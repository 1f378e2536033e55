// Fuzz target of the PCX readers: the input is loaded by file name as the game does (the loader
// picks the 8-bit or 24-bit reader by the plane count), then handed to each reader directly.
// Every pixel of each result is read, and every bitmap slot must be given back.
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
  std::string path = ks_fuzz::write_input("in.pcx", data, size);

  uint64_t sum = 0;
  int loaded = bm_AllocLoadFileBitmap(path.c_str(), static_cast<int>(size & 1));
  sum += ks_fuzz::touch_bitmap(loaded);
  bm_FreeBitmap(loaded);
  for (int (*reader)(CFILE*) : {bm_pcx_alloc_file, bm_pcx_8bit_alloc_file, bm_pcx_24bit_alloc_file}) {
    CFILE* f = cf_Open(path, "rb");
    if (!f) abort();
    int h = reader(f);
    cf_Close(f);
    sum += ks_fuzz::touch_bitmap(h);
    bm_FreeBitmap(h);
  }
  ks_fuzz::require_no_bitmaps_left();
  ks_fuzz::keep(sum);
  return 0;
}
