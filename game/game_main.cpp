// Game main and the start-up steps before it. The game systems are not built yet: the main brings
// up what exists (error reporting and memory modes, the angle tables, the game random numbers, the
// device layer with the deferred-work handler), reports that nothing more exists, and shuts the
// device layer down again.
#include "game/game_main.h"

#include <cstring>
#include <ctime>
#include <unistd.h>

#include "game/game_globals.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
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

void GameDeferHandler(bool active) {
  if (active) ddio_PumpEvents();
}

void InitIOSystems() {
  if (App) App->set_defer_handler(GameDeferHandler);
  if (!Base_directory[0] && !getcwd(Base_directory, sizeof Base_directory)) Base_directory[0] = 0;
  ddio_init_info info{};
  info.obj = App;
  ddio_Init(&info);
}

void Kestrun3() {
  InitIOSystems();
  angle_InitTables();
  game_srand(static_cast<int>(time(nullptr)));
  LOG_INFO("Kestrun3: no game systems are built yet; leaving.");
  ddio_Close();
}
