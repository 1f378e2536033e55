// The main menu's start on the kit: from the program's start to the first main-menu frame drawn,
// against from the start to the function-mode loop (the first main-menu call), in the same run.
// The menu's own set-up (art, music, entries, pilot, skins) may add at most half of the start-up:
// the ratio is to stay at or below 1.5. One run per process, the figures printed; the program ends
// after the first menu frame (status 1 when the ratio is above 1.5).
//   bench_menus_start [runs]   (default 1; each run is its own child process)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/game_main.h"
#include "menus/menus.h"
#include "platform/application.h"
#include "platform/winmain.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "ui/ui_system.h"

namespace {

using clock_type = std::chrono::steady_clock;
clock_type::time_point g_start, g_loop;
int g_menu_defers = 0;

double Ms(clock_type::time_point from, clock_type::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The UI loop's deferred step: the second one under the menu's callback comes after its first
// frame was drawn and shown.
void MenuFrameSeen(bool active) {
  GameDeferHandler(active);
  if (GetUICallback() != MainMenuUICallback || ++g_menu_defers < 2) return;
  const auto now = clock_type::now();
  const double loop = Ms(g_start, g_loop), menu = Ms(g_start, now);
  std::printf("start to function-mode loop %.1f ms, start to first menu frame %.1f ms, ratio %.2f\n", loop, menu,
              menu / loop);
  std::fflush(stdout);
  _exit(menu / loop <= 1.5 ? 0 : 1);
}

bool MainMenuTimed() {
  g_loop = clock_type::now();
  MenusInstallTestCalls(nullptr);
  App->set_defer_handler(MenuFrameSeen);
  return MainMenu();
}

int RunOnce(const std::string& kit) {
  g_start = clock_type::now();
  static const menus_calls calls{MainMenuTimed, nullptr, nullptr};
  MenusInstallTestCalls(&calls);
  WinMain(ks_kit_launch::CommandLine(ks_kit_launch::MenuArgs(kit, {"-windowed", "-loglevel", "F"})).c_str());
  std::fprintf(stderr, "bench_menus_start: the game ended before its menu was drawn\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
  static ks_test::TempDir home{"ks-bench-menus-start"};
  const std::string kit = ks_kit_launch::SetUpKitRun(home);
  int failed = 0;
  for (int i = 0; i < runs; i++) {
    const pid_t pid = fork();
    if (pid == 0) _exit(RunOnce(kit));
    int status = 0;
    waitpid(pid, &status, 0);
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return failed ? 1 : 0;
}
