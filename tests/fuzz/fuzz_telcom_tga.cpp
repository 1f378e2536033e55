// Fuzz target of the TelCom console picture ("TelComOff.TGA", which mission archives may replace)
// and the extraction of its hot spots and windows: a picture the converter takes must give a map
// that the map reader takes back against the picture itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "telcom/hotspot_map.h"
#include "tests/fuzz/fuzz_images.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ks_fuzz::set_up_bitmap_table();
  std::vector<uint8_t> alpha;
  int width = 0, height = 0;
  CFILE* f = cf_OpenMemory(data, static_cast<int>(size), "fuzz.tga");
  const int picture = menutga_ReadTGA(f, &alpha, &width, &height);
  cf_Close(f);
  uint64_t sum = ks_fuzz::touch_bitmap(picture);
  if (picture >= 0) {
    if (alpha.size() != static_cast<size_t>(width) * height) abort();
    HotSpotMap map;
    WindowMap windows;
    windows.count = CreateHotSpotMap(alpha.data(), width, height, &map);
    if (windows.count >= 0) {
      CreateWindowMap(alpha.data(), width, height, &windows);
      if (menutga_CornersFit(windows)) {
        const std::vector<uint8_t> bytes = menutga_HotSpotMapBytes(map, windows);
        HotSpotMap read;
        WindowMap read_windows;
        CFILE* g = cf_OpenMemory(bytes.data(), static_cast<int>(bytes.size()), "converted.hsm");
        if (!menutga_ReadHotSpotMap(g, picture, &read, &read_windows)) abort();
        cf_Close(g);
        if (read.count != map.count || read_windows.count != windows.count) abort();
        for (const HSMWindow& w : read_windows.windows)
          for (int c = 0; c < HSM_CORNERS; c++) sum += ks_fuzz::touch_bitmap(w.corner_bitmaps[c]);
        menutga_FreeWindowMap(&read_windows);
      }
    }
    menutga_FreeWindowMap(&windows);
    bm_FreeBitmap(picture);
  }
  ks_fuzz::require_no_bitmaps_left();
  ks_fuzz::keep(sum);
  return 0;
}
