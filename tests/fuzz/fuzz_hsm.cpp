// Fuzz target of the hot-spot map reader ("TelComon.HSM", which mission archives may replace): the
// input is read against a console bitmap (640 x 480, or 64 x 48 for odd sizes), every run and corner
// bitmap is touched, and a map that was accepted must be written and read back.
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
  const bool small = size & 1;
  const int console = bm_AllocBitmap(small ? 64 : 640, small ? 48 : 480, 0);
  if (console < 0) abort();
  HotSpotMap map;
  WindowMap windows;
  CFILE* f = cf_OpenMemory(data, static_cast<int>(size), "fuzz.hsm");
  const bool ok = menutga_ReadHotSpotMap(f, console, &map, &windows);
  cf_Close(f);
  uint64_t sum = 0;
  // A refused map leaves nothing; an accepted one holds as many records as it counts.
  if (!ok && (map.count != 0 || !map.hotspots.empty() || windows.count != 0 || !windows.windows.empty())) abort();
  if (map.count != static_cast<int>(map.hotspots.size()) || windows.count != static_cast<int>(windows.windows.size()))
    abort();
  for (const HotSpot& h : map.hotspots) {
    if (h.scanline_count != static_cast<int>(h.runs.size())) abort();
    for (const HotSpotRun& r : h.runs) sum += static_cast<uint32_t>(r.start_x + r.end_x);
  }
  for (const HSMWindow& w : windows.windows)
    for (int c = 0; c < HSM_CORNERS; c++) sum += ks_fuzz::touch_bitmap(w.corner_bitmaps[c]);
  if (ok) {
    // What was accepted writes a map the reader takes again.
    const std::vector<uint8_t> again = menutga_HotSpotMapBytes(map, windows);
    HotSpotMap map2;
    WindowMap windows2;
    CFILE* g = cf_OpenMemory(again.data(), static_cast<int>(again.size()), "again.hsm");
    if (!menutga_ReadHotSpotMap(g, console, &map2, &windows2)) abort();
    cf_Close(g);
    if (menutga_HotSpotMapBytes(map2, windows2) != again) abort();
    menutga_FreeWindowMap(&windows2);
    sum += menutga_DumpText(map2).size();
  }
  menutga_FreeWindowMap(&windows);
  FreeHotSpotMapInternals(&map);
  bm_FreeBitmap(console);
  ks_fuzz::require_no_bitmaps_left();
  ks_fuzz::keep(sum);
  return 0;
}
