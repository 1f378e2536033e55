// Game main and the start-up steps before it. The game systems are not built yet: the main brings
// up what exists (error reporting and memory modes, the angle tables, the seams that built
// subsystems fill, the game random numbers, the device layer with the deferred-work handler, the
// table files, and, unless this is a dedicated server, the renderer's window), shows an empty
// frame until the player presses Escape or closes the window, and shuts down again.
#include "game/game_main.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "game/game_globals.h"
#include "game/game_render.h"
#include "game/game_settings.h"
#include "menus/pilot.h"
#include "physics/fvi.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "platform/winmain.h"
#include "render/g3.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "services/dedicated.h"
#include "tables/manage.h"
#include "view/view_globals.h"

void PreInitKSSystems() {
  InitErrorReporting();
  if (FindArg("-lowmem")) Low_memory_mode = true;
  if (FindArg("-superlowmem")) Low_memory_mode = Super_low_memory_mode = true;
  if (FindArg("-dedicated")) Low_memory_mode = true;
  mem_Init();
  // After mem_Init, so it wins over the machine's own choice.
  if (FindArg("-himem")) Low_memory_mode = Super_low_memory_mode = false;
  // Before any text is queued.
  grtext_UnscrambleWordList();
}

void GameDeferHandler(bool active) {
  if (active) ddio_PumpEvents();
}

void InitIOSystems() {
  if (App) App->set_defer_handler(GameDeferHandler);
  if (!Base_directory[0] && !getcwd(Base_directory, sizeof Base_directory)) Base_directory[0] = 0;
  mng_InitTableFiles();
  ddio_init_info info{};
  info.obj = App;
  ddio_Init(&info);
  LoadGameSettings();
  ks_SetQuitHook(GameQuitHook);
}

void GameQuitHook() {
  SaveGameSettings();
  Current_pilot.flush(false);
}

void InstallSeams() { fvi_InstallWorldQueries(); }

namespace {

// Opens the window at the menu size and shows empty frames until Escape; the game loop takes this
// place once the game systems exist.
void RunEmptyScreen() {
  Game_preferred_state.width = 640;
  Game_preferred_state.height = 480;
  rend_SetRendererType(Preferred_renderer);
  if (!rend_Init(&Game_preferred_state)) {
    LOG_ERROR("Kestrun3: the renderer did not start: %s", rend_GetErrorMessage());
    return;
  }
  LOG_INFO("Kestrun3: no game systems are built yet; press Escape or close the window to leave.");
  for (;;) {
    if (App) App->defer();
    // The event filter keeps window and controller events in SDL's queue; nothing reads them yet.
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
    }
    bool leave = false;
    while (int key = ddio_PopKey()) leave |= (key & 0xff) == KEY_ESC;
    if (leave) break;
    rend_ClearScreen(0);
    rend_Flip();
    timer_SleepMs(16);
  }
  rend_Close();
}

}  // namespace

void Kestrun3() {
  InitIOSystems();
  angle_InitTables();
  InstallSeams();
  game_srand(static_cast<int>(time(nullptr)));
  if (int i = FindArg("-aspect")) {
    float aspect = static_cast<float>(atof(GetArgValue(i)));
    g3_AspectOverride = (std::isfinite(aspect) && aspect > 0) ? aspect : 0;
  }
  if (!mng_LoadAllPages(1)) Error("Cannot load table file.");
  if (Dedicated_server)
    LOG_INFO("Kestrun3: no game systems are built yet; leaving.");
  else
    RunEmptyScreen();
  // A normal end writes the settings back as the quit event does.
  GameQuitHook();
  ddio_Close();
}
