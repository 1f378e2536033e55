// Fuzz target of the saved-game reader: the input is a saved game of the sample kit's training
// mission, restored as the load dialog's choice would be (mission and level loaded afresh, every
// block read over them). Every input gives a result code of 0 to 6 and leaves a level the next
// restore can replace.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "savegame/gamesave.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/kit.h"
#include "tools/kit_start.h"

namespace {

// The kit written into the work directory, its base archive mounted and its tables loaded.
bool StartKit() {
  static const bool started = [] {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    // A restore starts its level as play does, on the game screen: the offscreen driver gives it one.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    const std::string kit = ks_fuzz::work_dir() + "/kit";
    ks_kit::WriteKit(kit);
    if (ks_kit::StartKitData(kit) <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables()) abort();
    return true;
  }();
  return started;
}

}  // namespace

// The kit is written and loaded before the first input, outside the time of any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartKit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  StartKit();
  const std::string path = ks_fuzz::write_input("saveg000", data, size);
  snprintf(Savegame_load_path, sizeof Savegame_load_path, "%s", path.c_str());
  const int result = LoadGameState();
  if (result < 0 || result > 6) abort();
  return 0;
}
