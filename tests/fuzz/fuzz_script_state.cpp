// Fuzz target of the script state block of saved games and demos: the bytes are read as a saved
// game's block and as a playing demo's, with no module loaded; whatever a read keeps is freed after.
#include <cstdint>

#include "files/cfile.h"
#include "objects/object_table.h"
#include "savegame/demo.h"
#include "scripting/script_state.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    ks_fuzz::work_dir();
    InitObjects();
    return true;
  }();
  uint64_t sum = ready;
  for (const int state : {DS_NONE, DS_PLAYING}) {
    DemoState = state;
    CFILE* f = cf_OpenMemory(data, static_cast<int>(size), "state.bin");
    sum += Daravu_RestoreSystemState(f);
    sum += static_cast<uint64_t>(cf_Tell(f));
    cf_Close(f);
    for (const ScriptMemoryNode* n = Script_memory; n; n = n->next) sum += static_cast<uint64_t>(n->size);
    Daravu_FreeAllMemory();
    Daravu_CloseOMMS();
  }
  DemoState = DS_NONE;
  ks_fuzz::keep(sum);
  return 0;
}
