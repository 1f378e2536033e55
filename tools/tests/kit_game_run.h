// The game main run as a player starts it, in a forked child of a kit test program: the child with the offscreen environment and the frame observers, the
// notes the child leaves for the parent and its pictures.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/screen_image.h"
#include "common/game_mode.h"
#include "game/cinematic.h"
#include "game/mission.h"
#include "menus/menus.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/tests/kit_launch.h"

namespace kit_run {

// A copy of the build's kit in the run's home ("kit"), its path.
inline std::string CopyKit(const ks_test::TempDir& home) {
  const std::string kit = home.file("kit");
  std::filesystem::copy(std::filesystem::path(KS_BINARY_DIR) / "kit", kit, std::filesystem::copy_options::recursive);
  return kit;
}

// The main mission's first level, as New game starts it for a pilot back from the training: the
// test's main-menu record loads it once and quits when entered again (the menu's own path to it
// runs through the mission list, which the menu's tests cover).
inline bool MainMissionMenu() {
  static bool started = false;
  if (started) return true;
  started = true;
  if (!LoadMission("ks.mnk")) return true;
  Current_mission.cur_level = 1;
  GameModeFlags = 1;
  FunctionMode = 1;
  return false;
}

// The game main in a forked child on the kit copy, its frames watched through calls; an alarm ends a
// run that hangs. The training mission ("training.mnk") is reached through the main menu, New game
// pressed for the kit's pilot; the main mission ("ks.mnk") as the menu starts it after the
// training. The program ends once the level is won. With message_boxes the stock dialogs are shown
// (a run that answers them), else only logged.
inline ks_test::ChildResult RunGame(const ks_test::TempDir& home, const std::string& kit, const char* mission,
                                    const cinematic_calls* calls, bool message_boxes = false) {
  const bool training = std::string(mission) == "training.mnk";
  if (training) ks_kit_launch::WriteKitPilot(kit);
  return ks_test::run_in_child([&] {
    alarm(60);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    if (message_boxes) unsetenv("KS_NO_MESSAGEBOX");
    CinematicInstallTestCalls(calls);
    std::vector<std::string> args{"-setdir", kit, "-nointro", "-doonelevel", "-windowed"};
    if (training) {
      args = ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-windowed"});
      ks_kit_launch::InstallMenuNewGame();
    } else {
      static menus_calls menu{};
      menu.main_menu = MainMissionMenu;
      MenusInstallTestCalls(&menu);
    }
    WinMain(ks_kit_launch::CommandLine(args).c_str());
  });
}

// A line appended to the notes file the parent reads.
inline void Note(const std::string& file, const std::string& line) {
  if (FILE* f = std::fopen(file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The frame buffer as a PNG, opaque for a person (windows and dialogs leave alpha 0 where they clear).
inline bool SavePicture(const std::filesystem::path& path) {
  screen_image* image = rend_CaptureScreen();
  if (!image) return false;
  for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
  const bool saved = screen_image_SavePNG(image, path.c_str());
  delete image;
  return saved;
}

}  // namespace kit_run
