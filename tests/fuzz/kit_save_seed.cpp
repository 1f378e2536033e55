// Writes the saved-game fuzz target's seed of the kit's training level with this build's saver, so
// that the seed always loads in the build that fuzzes it (a checked-in file goes stale whenever the
// kit's level or the saver changes, and then seeds little but the refusal). The build runs it:
//   kit_save_seed <dir>            writes <dir>/kit-training.sav
//   kit_save_seed --check <file> [kit]
//                                  loads the file as the load dialog would; exit 0 when it restores.
//                                  With a kit directory (a build's kit, its script modules
//                                  included) the level's modules restore their state too, so a
//                                  game saved by another build can be tried with this one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "game/game_calls.h"
#include "game/mission.h"
#include "files/hog2.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "savegame/gamesave.h"
#include "scripting/script_modules.h"
#include "tools/kit.h"
#include "tools/kit_start.h"

namespace {

namespace fs = std::filesystem;

// The kit (a copy of `from`, else written here) in a private directory, its data started.
fs::path StartKit(const char* from = nullptr) {
  setenv("KS_NO_MESSAGEBOX", "1", 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  Log_threshold = KS_LOG_ERROR;
  const fs::path kit = fs::temp_directory_path() / ("ks-kit-save-seed-" + std::to_string(getpid()));
  fs::remove_all(kit);
  if (from) {
    std::error_code ec;
    fs::copy(from, kit, fs::copy_options::recursive, ec);
    Temp_directory = kit / "temp";
    fs::create_directories(Temp_directory, ec);
    if (ec) {
      fprintf(stderr, "kit_save_seed: cannot copy the kit %s: %s\n", from, ec.message().c_str());
      exit(1);
    }
  } else {
    ks_kit::WriteKit(kit.string());
  }
  if (ks_kit::StartKitData(kit.string()) <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables()) {
    fprintf(stderr, "kit_save_seed: the kit's data does not start\n");
    exit(1);
  }
  return kit;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && !strcmp(argv[1], "--check")) {
    const fs::path kit = StartKit(argc == 4 ? argv[3] : nullptr);
    // The game's script modules, as the start-up extracts them.
    if (argc == 4) Daravu_ExtractScriptsFromHog(cf_MountLibrary(kit / "ks-win.hog"), false);
    snprintf(Savegame_load_path, sizeof Savegame_load_path, "%s", argv[2]);
    Log_threshold = KS_LOG_WARNING;
    const int result = LoadGameState();
    fs::remove_all(kit);
    if (result != 0) fprintf(stderr, "kit_save_seed: %s does not load (%d)\n", argv[2], result);
    return result == 0 ? 0 : 1;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: kit_save_seed <dir> | kit_save_seed --check <file> [kit]\n");
    return 2;
  }
  const fs::path kit = StartKit();
  if (!LoadMission("training.mnk") || !SetCurrentLevel(1) || !LoadMissionLevel(1)) {
    fprintf(stderr, "kit_save_seed: the kit's training level does not load\n");
    return 1;
  }
  const std::string path = (kit / "saveg000").string();
  if (!SaveGameState(path.c_str(), "Training")) {
    fprintf(stderr, "kit_save_seed: the kit's training level does not save\n");
    return 1;
  }
  fs::create_directories(argv[1]);
  fs::copy_file(path, fs::path(argv[1]) / "kit-training.sav", fs::copy_options::overwrite_existing);
  fs::remove_all(kit);
  return 0;
}
