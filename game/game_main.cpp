// Stand-in game main: no game systems exist yet, so it reports that and returns.
#include "game/game_main.h"

#include "game/game_globals.h"
#include "platform/args.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/mem.h"

void PreInitKSSystems() {
  InitErrorReporting();
  if (FindArg("-lowmem")) Low_memory_mode = true;
  if (FindArg("-superlowmem")) Low_memory_mode = Super_low_memory_mode = true;
  if (FindArg("-dedicated")) Low_memory_mode = true;
  mem_Init();
  // After mem_Init, so it wins over the machine's own choice.
  if (FindArg("-himem")) Low_memory_mode = Super_low_memory_mode = false;
}

void Kestrun3() { LOG_INFO("Kestrun3: no game systems are built yet; leaving."); }
