// The controls' frame: one controller poll plus a read of all 73 default control functions, with
// the device layer up on SDL's dummy video driver and a virtual joystick of six axes, a hat and
// 32 buttons. The baseline reads the same devices bare: the joystick's position once and, per
// function, the clock and the first bound key's held time. The controls layer's per-frame reader
// (ReadPlayerControls, with the local ship present and mouse look on) runs beside the controller's
// own poll and reads, its baseline.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <memory>

#include "platform/application.h"
#include "platform/controller.h"
#include "platform/ddio.h"
#include "platform/fix.h"
#include "platform/joystick.h"
#include "platform/timer.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/controls_link.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tests/support/world_kit.h"

namespace {

controller_mouselook_state g_game;
void game_state(controller_mouselook_state* state) { *state = g_game; }
void set_orient(const matrix* m) { g_game.ship_orient = *m; }

// SDL, a virtual joystick and the device layer, for the whole run.
struct Devices {
  Devices() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) abort();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = 6;
    desc.nbuttons = 32;
    desc.nhats = 1;
    desc.name = "Bench Stick";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    stick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
    if (!stick) abort();
    tLnxAppInfo info{APPFLAG_INTERACTIVE, 0, 0, 640, 480};
    app = std::make_unique<vkLnxApplication>(&info);
    ddio_init_info init{app.get()};
    ddio_Init(&init);
    angle_InitTables();
  }
  SDL_Joystick* stick = nullptr;
  std::unique_ptr<vkLnxApplication> app;
};

Devices& devices() {
  static Devices d;
  return d;
}

void BM_ControllerFrame(benchmark::State& state) {
  devices();
  // Mouse look allowed and a ship present, so every mouse reading asks the game as in play.
  g_game.enabled = true;
  g_game.function_mode = 1;
  g_game.has_ship = true;
  vm_SetIdentity(&g_game.ship_orient);
  const controller_game_link link = {game_state, set_orient, nullptr};
  sdlgameController controller(Control_function_table, NUM_CONTROLLER_FUNCTIONS, &link);
  controller.mask_controllers(true, true);
  controller.poll();
  controller_packet packet;
  float sum = 0;
  for (auto _ : state) {
    controller.poll();
    for (const controller_function& f : Control_function_table) {
      controller.get_function_packet(f.id, &packet);
      sum += packet.value;
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ControllerFrame);

void BM_BareDeviceReadsBaseline(benchmark::State& state) {
  devices();
  joystick_position pos;
  float sum = 0;
  for (auto _ : state) {
    joy_ReadPosition(0, &pos);
    sum += static_cast<float>(pos.x);
    for (const controller_function& f : Control_function_table) {
      sum += timer_GetSeconds() * 0.0f;
      if (f.type[0] == CTI_KEY) sum += ddio_GetKeyHeldTime(f.element[0]);
    }
  }
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_BareDeviceReadsBaseline);

void BM_ReadPlayerControls(benchmark::State& state) {
  devices();
  ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100});
  InitObjects();
  InitShips();
  AllocShip();
  Player_num = 0;
  vector pos = {50, 50, 50};
  const int n = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
  if (n < 0) abort();
  Players[0].objnum = n;
  Players[0].controller_bitflags = -1;
  Mouselook_enabled = 1;
  FunctionMode = 1;
  Frametime = 0.016f;
  InitControls();
  ResumeControls();
  game_controls controls;
  float sum = 0;
  for (auto _ : state) {
    ReadPlayerControls(&controls);
    sum += controls.forward_thrust;
  }
  benchmark::DoNotOptimize(sum);
  CloseControls();
}
BENCHMARK(BM_ReadPlayerControls);

}  // namespace

BENCHMARK_MAIN();
