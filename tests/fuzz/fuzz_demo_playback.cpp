// Fuzz target of the demo player: the input is a whole demo file over the sample kit's training
// mission, played with "-fastdemo" as the game plays a chosen demo (header read, the level loaded
// and restored, then frame steps until playback ends). Every input ends playback within its
// frames and leaves no demo playing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/game_mode.h"
#include "objects/object_frame.h"
#include "platform/args.h"
#include "savegame/demo.h"
#include "tests/fuzz/fuzz_input.h"
#include "tools/kit.h"
#include "tools/kit_start.h"

namespace {

std::string g_kit;

// The kit written into the work directory, its base archive mounted and its tables loaded.
bool StartKit() {
  static const bool started = [] {
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    // Playback starts its level as play does, on the game screen: the offscreen driver gives it one.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    g_kit = ks_fuzz::work_dir() + "/kit";
    ks_kit::WriteKit(g_kit);
    if (ks_kit::StartKitData(g_kit) <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables()) abort();
    std::filesystem::create_directories(g_kit + "/demo");
    GatherArgs("kestrun3 -fastdemo");
    return true;
  }();
  return started;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartKit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  StartKit();
  const std::string path = ks_fuzz::write_input("input.dem", data, size);
  DemoPath = path;
  if (DemoPlaybackFile()) {
    // A frame consumes at least its end-of-frame record of 9 bytes.
    for (size_t frame = 0; DemoState == DS_PLAYING && frame <= size / 9 + 2; frame++) {
      DemoFrame();
      if (DemoState == DS_PLAYING) ObjDoFrameAll();
    }
    if (DemoState == DS_PLAYING) abort();
  }
  if (DemoState != DS_NONE) abort();
  GameInterfaceRequest = 0;
  return 0;
}
