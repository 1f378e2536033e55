// Shared by the fuzz targets of the image and animation readers: reading every pixel of a result
// (so that the sanitizers see any pixel outside its block) and the check that an input gave back
// every bitmap slot it took. Header-only, free of any test framework.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "tests/fuzz/fuzz_input.h"

namespace ks_fuzz {

// Once per run: the work directory joins the search path and the bitmap table starts.
inline void set_up_bitmap_table() {
  static bool done = [] {
    cf_AddSearchPath(work_dir());
    bm_InitBitmaps();
    return true;
  }();
  (void)done;
}

// Sum of the level-0 pixels of a bitmap; 0 for handles that are not images of their own.
inline uint64_t touch_bitmap(int handle) {
  uint64_t sum = 0;
  if (handle <= 0) return sum;
  const uint16_t* p = bm_GetPixels(handle);
  int n = bm_GetWidth(handle) * bm_GetHeight(handle);
  for (int i = 0; p && i < n; i++) sum += p[i];
  return sum;
}

// Ends the run when any slot but the error bitmap's is still in use.
inline void require_no_bitmaps_left() {
  for (int i = 1; i < MAX_BITMAPS; i++)
    if (GameBitmaps[i].ref_count != 0) abort();
}

}  // namespace ks_fuzz
