// Fuzz target of the script state block of saved games and demos: the bytes are read as a saved
// game's block and as a playing demo's, with a level module ("lvl", the level probe) and a game
// module ("robots", the game probe) loaded, so that a block naming them hands the file to their
// state readers (the probes read every value back through the game's file functions; the demo pass
// has them read only the first), its memory blocks are announced to their scripts and the restore
// event reaches the level script. Whatever a read keeps is freed after; the modules stay loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/game_mode.h"
#include "files/cfile.h"
#include "objects/object_table.h"
#include "platform/game_globals.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_state.h"
#include "scripting/script_timers.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// Copies the probe modules into the work directory, makes it the base directory and loads them.
bool LoadProbeModules() {
  namespace fs = std::filesystem;
  const std::string& dir = ks_fuzz::work_dir();
  const fs::path modules = fs::path(KS_BINARY_DIR) / "modules";
  std::error_code ec;
  fs::copy_file(modules / "ks_probe_level.so", fs::path(dir) / "lvl.so", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  fs::copy_file(modules / "ks_probe_game.so", fs::path(dir) / "robots.so", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  snprintf(Base_directory, sizeof Base_directory, "%s", dir.c_str());
  unsetenv("KS_PROBE_TRACE");
  GameModeFlags = 1;
  InitObjects();
  Daravu_InitModuleLoader();
  Daravu_ClearAllTimers();
  if (Daravu_LoadLevelModule("lvl.dll") < 0 || Daravu_LoadGameModule("robots") < 0) return false;
  // The level's instances go with the level, as at a level end, before the loader's own shutdown.
  atexit(Daravu_CleanupLevel);
  return true;
}

// Loads the modules once, before the first input.
bool Ready() {
  static const bool ready = [] {
    if (!LoadProbeModules()) {
      fprintf(stderr, "fuzz_script_state: the probe modules did not load from %s/modules\n", KS_BINARY_DIR);
      abort();
    }
    return true;
  }();
  return ready;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return Ready() ? 0 : 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t sum = Ready();
  for (const int state : {DS_NONE, DS_PLAYING}) {
    DemoState = state;
    setenv("KS_PROBE_STATE", state == DS_NONE ? "3" : "short", 1);
    CFILE* f = cf_OpenMemory(data, static_cast<int>(size), "state.bin");
    sum += Daravu_RestoreSystemState(f);
    sum += static_cast<uint64_t>(cf_Tell(f));
    cf_Close(f);
    for (const ScriptMemoryNode* n = Script_memory; n; n = n->next) sum += static_cast<uint64_t>(n->size);
    Daravu_FreeAllMemory();
    Daravu_CloseOMMS();
  }
  DemoState = DS_NONE;
  Daravu_ClearAllTimers();
  ks_fuzz::keep(sum);
  return 0;
}
