// Fuzz target of the pilot-picture database: the input is "PPics.Hog" itself when it starts with
// the archive's magic, else an index "PPics.idx" that is packed into an archive with one small
// picture. The database is opened from it and asked by name and by id, as the pilot menu does.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "menus/ppics.h"
#include "platform/game_globals.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/ppics_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool bitmaps = [] {
    bm_InitBitmaps();
    return true;
  }();
  (void)bitmaps;
  const std::string& dir = ks_fuzz::work_dir();
  snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", dir.c_str());
  if (size >= 4 && memcmp(data, "HOG2", 4) == 0) {
    ks_fuzz::write_input("PPics.Hog", data, size);
  } else {
    std::vector<uint8_t> index(data, data + size);
    std::vector<uint8_t> picture = ks_test::bgf_image(122, "p.bgf", 2, 2, {0x8001, 0x8002, 0x8003, 0x8004}).data();
    std::vector<uint8_t> hog = ks_test::ppics_archive_bytes(index, {{"p.bgf", picture}});
    ks_fuzz::write_input("PPics.Hog", hog.data(), hog.size());
  }
  if (!PPic_InitDatabase()) return 0;

  // Names the input itself may hold, and a few fixed ones.
  std::vector<std::string> names = {"a", "Zed", "0", "_", ""};
  for (size_t i = 4; i + 1 < size && names.size() < 12; i += 7) {
    size_t n = data[i] % 20;
    names.emplace_back(reinterpret_cast<const char*>(data + i + 1), std::min(n, size - i - 1));
  }
  for (const std::string& name : names) {
    PPic_QueryPilot(name.c_str());
    int id = -1;
    int steps = 0;
    for (bool more = PPic_FindFirst(name.c_str(), &id); more && steps < 64; more = PPic_FindNext(&id), steps++) {
      char pilot[20];
      PPic_GetPilot(static_cast<uint16_t>(id), pilot, sizeof pilot);
    }
    PPic_FindClose();
  }
  for (uint32_t id = 0; id < 40; id++) {
    char small[4];
    PPic_GetPilot(static_cast<uint16_t>(id), small, sizeof small);
  }
  for (uint16_t id : {0, 1, 2, 65535}) {
    int h = PPic_GetBitmapHandle(id);
    if (h > 0) bm_FreeBitmap(h);
  }
  PPic_CloseDatabase();
  return 0;
}
