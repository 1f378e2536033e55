// The way every end-to-end run of the game reaches the kit's training level: through the main
// menu, as a player does. The run flies a pilot written by the pilot builder (no record of the
// training mission, so New game starts it at once), names it with "-pilot", and presses N when the
// main menu is up. In process (the game main in a forked child), a main-menu record presses the
// key through SDL from the UI loop's deferred step; a run of the binary gets it from xdotool on a
// private X server. Later runs reuse these rather than start a level by themselves.
#pragma once

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game_main.h"
#include "menus/menus.h"
#include "platform/application.h"
#include "savegame/demo.h"
#include "tests/support/pilot_builder.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tests/support/x_server.h"
#include "tools/kit.h"
#include "ui/ui_system.h"

namespace ks_kit_launch {

// The pilot of the runs and its file in the kit.
inline constexpr const char* KIT_PILOT = "Kit";
// The main menu's log line once its window is up.
inline constexpr const char* MENU_UP = "The main menu is up.";

#ifdef KS_KIT_MODULE_DIR
// The steering build of the training level's module (modules/kit_e2e).
inline std::filesystem::path SteeringModule() {
  return std::filesystem::path(KS_BINARY_DIR) / "modules" / "kit_e2e" / "train1.so";
}
#endif

// Writes the run's pilot (or another of that name) into the kit: a version-43 pilot of the kit's
// ship that never flew, with the ship logo named (none when empty).
inline void WriteKitPilot(const std::string& kit, const char* name = KIT_PILOT, const std::string& logo = "") {
  ks_test::PilotFields p;
  p.name = name;
  p.ship = ks_kit::KIT_SHIP;
  p.logo = logo;
  const std::vector<uint8_t> bytes = ks_test::BuildPilotFile(p);
  std::ofstream(kit + "/" + name + ".plt", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

#ifdef KS_KIT_MODULE_DIR
// A copy of the build's kit with the run's pilot, whose module archive holds the kit's modules with
// the steering build in place of the training level's own.
inline void CopyKitWithSteering(const std::string& to) {
  namespace fs = std::filesystem;
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", to, fs::copy_options::recursive);
  std::vector<std::string> modules{SteeringModule().string()};
  const fs::path kit_modules = KS_KIT_MODULE_DIR;
  if (fs::is_directory(kit_modules))
    for (const fs::directory_entry& e : fs::directory_iterator(kit_modules))
      if (e.path().extension() == ".so" && e.path().filename() != SteeringModule().filename())
        modules.push_back(e.path().string());
  const ks_kit::KitFile archive = ks_kit::ModuleArchive(modules);
  std::ofstream(fs::path(to) / archive.path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(archive.bytes.data()), static_cast<std::streamsize>(archive.bytes.size()));
  WriteKitPilot(to);
}
#endif

// The arguments of a run that reaches the training level through the menu; extra ones follow.
inline std::vector<std::string> MenuArgs(const std::string& kit, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args{"-setdir", kit, "-pilot", KIT_PILOT, "-nointro"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}
inline std::string CommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
  return line;
}

// ---- In process ----

// The process's environment for a game run in it (benchmarks): the offscreen and dummy drivers
// unless chosen already, no message boxes, and home, data and runtime directories in home; then
// the kit written into home/kit with the run's pilot and without the training briefing (nobody
// reads it). The kit's directory.
inline std::string SetUpKitRun(const ks_test::TempDir& home) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("KS_NO_MESSAGEBOX", "1", 1);
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", home.file("share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
  const std::string kit = home.file("kit");
  ks_kit::WriteKit(kit);
  ks_kit::WriteTrainingWithoutBriefing(kit);
  WriteKitPilot(kit);
  return kit;
}

// The test's own menus record (its in-game screens), kept while the real main menu runs.
inline menus_calls& OtherMenuCalls() {
  static menus_calls calls{};
  return calls;
}
// Keys pressed at the main menu, one a UI frame from the third on: "n" by default.
inline std::string& MenuKeys() {
  static std::string keys = "n";
  return keys;
}

// How many of MenuKeys() were pressed.
inline size_t& MenuKeysPressed() {
  static size_t pressed = 0;
  return pressed;
}

inline void MenuKeysDriver(bool active) {
  GameDeferHandler(active);
  static int frames = 0;
  size_t& next = MenuKeysPressed();
  if (GetUICallback() != MainMenuUICallback || next >= MenuKeys().size()) return;
  if (++frames % 3 != 0) return;
  const SDL_Keycode key = static_cast<SDL_Keycode>(MenuKeys()[next++]);
  ks_test::PushKey(key, true);
  ks_test::PushKey(key, false);
}

// The real main menu with the keys pressed; the test's record stays for the other screens. Back at
// the menu with every key pressed, the run's game is over and the run ends (quit), unless a demo
// waits to be played again: the menu starts it.
inline bool MainMenuPressingKeys() {
  static int entries = 0;
  const bool demo_pending = (Demo_loop || Demo_restart) && !DemoPath.empty();
  if (entries++ > 0 && MenuKeysPressed() >= MenuKeys().size() && !demo_pending) return true;
  MenusInstallTestCalls(&OtherMenuCalls());
  App->set_defer_handler(MenuKeysDriver);
  const bool quit = MainMenu();
  App->set_defer_handler(GameDeferHandler);
  // The next entry of the menu comes back here.
  static menus_calls again{};
  again = OtherMenuCalls();
  again.main_menu = MainMenuPressingKeys;
  MenusInstallTestCalls(&again);
  return quit;
}

// Installs the menus record of a run in process: the main menu presses N (or MenuKeys()), the
// other screens go to others.
inline void InstallMenuNewGame(const menus_calls& others = {}) {
  OtherMenuCalls() = others;
  OtherMenuCalls().main_menu = nullptr;
  static menus_calls calls{};
  calls = others;
  calls.main_menu = MainMenuPressingKeys;
  MenusInstallTestCalls(&calls);
}

// ---- The binary ----

// Presses keys (xdotool key names, e.g. "n", "q", "y", "Return") in the window of process pid on
// the X server, after delay_ms; each key a press and release, a little apart.
inline void PressKeys(const ks_test::PrivateXServer& x, pid_t pid, const std::vector<std::string>& keys,
                      int delay_ms = 500) {
  std::vector<std::string> args{"search",
                                "--sync",
                                "--onlyvisible",
                                "--pid",
                                std::to_string(pid),
                                "--name",
                                ".",
                                "windowfocus",
                                "--sync",
                                "sleep",
                                std::to_string(delay_ms / 1000.0)};
  for (const std::string& k : keys) {
    // Apart enough for the menu's activation sound and the box that follows to take them.
    args.insert(args.end(), {"key", k, "sleep", "1"});
  }
  ks_test::ProcessOptions o;
  o.env = {{"DISPLAY", x.display()}, {"XAUTHORITY", x.authority()}};
  o.timeout_ms = 15000;
  const ks_test::ProcessResult r = ks_test::run_process("/usr/bin/xdotool", args, o);
  if (r.exit_code != 0) fprintf(stderr, "xdotool failed (%d): %s%s\n", r.exit_code, r.out.c_str(), r.err.c_str());
}

// Sets a run of the binary up on the X server: its display, and keys pressed once the main menu
// is up (New game by default).
inline void UseXServer(const ks_test::PrivateXServer& x, ks_test::ProcessOptions* o,
                       const std::vector<std::string>& keys = {"n"}) {
  o->env.push_back({"SDL_VIDEODRIVER", "x11"});
  o->env.push_back({"DISPLAY", x.display()});
  o->env.push_back({"XAUTHORITY", x.authority()});
  const ks_test::PrivateXServer* server = &x;
  o->when_printed.push_back({MENU_UP, [server, keys](pid_t pid) { PressKeys(*server, pid, keys); }});
}

}  // namespace ks_kit_launch
