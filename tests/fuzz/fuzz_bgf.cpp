// Fuzz target of the bgf and TGA image reader, through the bitmap table as the game uses it:
// loading by file name (with and without mip levels, the second load reading into the first's
// slot), images read back to back from one open file, and deferred bitmaps and dropped pixels
// paged in again from the name the image stores.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/bgf.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "tests/fuzz/fuzz_images.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Reads every pixel of every level the bitmap has, so that the sanitizers see any level that
// lies outside its block.
uint64_t touch(int handle) {
  uint64_t sum = 0;
  if (handle <= 0) return sum;
  int levels = bm_IsMipped(handle) > 0 ? bm_GetMipCount(handle) : 1;
  for (int l = 0; l < levels && l < 32; l++) {
    const uint16_t* p = bm_GetPixels(handle, l);
    int n = bm_GetWidth(handle, l) * bm_GetHeight(handle, l);
    for (int i = 0; p && i < n; i++) sum += p[i];
  }
  return sum + static_cast<uint64_t>(bm_CheckTransparency(handle));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks_fuzz::set_up_bitmap_table();
  std::string path = ks_fuzz::write_input("in.bgf", data, size);
  std::vector<int> handles;
  uint64_t sum = 0;

  // By file name, then again with mip levels: the duplicate is read again into its slot.
  int a = bm_AllocLoadFileBitmap("in.bgf", 0);
  int b = bm_AllocLoadFileBitmap("in.bgf", 1);
  for (int h : {a, b})
    if (h > 0) {
      handles.push_back(h);
      sum += touch(h);
    }
  // Dropped pixels page in again from the bitmap's name (the one the image stores).
  if (b > 0) {
    bm_FreeBitmapPixels(b);
    sum += touch(b);
  }

  // A deferred bitmap registered under another extension pages in from in.bgf on first use.
  int deferred = bm_AllocLoadFileNoMemBitmap("in.tga", 1);
  if (deferred > 0) {
    handles.push_back(deferred);
    sum += touch(deferred);
  }

  // Images back to back in one open file.
  if (CFILE* f = cf_Open("in.bgf", "rb")) {
    for (int i = 0; i < 4 && !cf_AtEnd(f); i++) {
      int h = bm_AllocLoadBitmap(f, i & 1);
      if (h <= 0) break;
      handles.push_back(h);
      sum += touch(h);
    }
    cf_Close(f);
  }

  for (int h : handles) bm_FreeBitmap(h);
  // Every slot an input took is given back: a reader that leaks slots fills the table.
  for (int i = 1; i < MAX_BITMAPS; i++)
    if (GameBitmaps[i].ref_count != 0) abort();
  ks_fuzz::keep(sum);
  return 0;
}
