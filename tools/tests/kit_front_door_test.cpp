// The front door on a copy of the kit with no pilot, the game main in a forked child driven by
// keys and clicks pushed through SDL: the main menu asks for a pilot first (the name dialog), the
// name typed and confirmed, OK in the pilot menu, then N at the main menu starts the training
// mission of the new pilot at once. The pilot's file is written in the current version and becomes
// the default pilot; pictures of the pilot menu and the main menu for a person to look at.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/settings.h"
#include "files/screen_image.h"
#include "game/cinematic.h"
#include "game/game_calls.h"
#include "game/game_main.h"
#include "menus/menus.h"
#include "menus/pilot.h"
#include "platform/application.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "ui/ui_window.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPictureDir = fs::path(KS_BINARY_DIR) / "kit_front_door";
std::string g_notes;

void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void Picture(const std::string& name) {
  screen_image* image = rend_CaptureScreen();
  if (image && screen_image_SavePNG(image, (kPictureDir / (name + ".png")).c_str())) Note("picture " + name);
  delete image;
}

void Press(SDL_Keycode key) {
  ks_test::PushKey(key, true);
  ks_test::PushKey(key, false);
}

// The steps, each waiting for its screen and a few frames on it.
int g_step = 0, g_frames = 0;
void FrontDoorDriver(bool active) {
  GameDeferHandler(active);
  UIWindow* top = ui_GetTopWindow();
  const bool box = dynamic_cast<newuiMessageBox*>(top) != nullptr;
  const bool pilots = dynamic_cast<newuiMenu*>(top) != nullptr;
  const bool menu = GetUICallback() == MainMenuUICallback && !box && !pilots;
  const bool on[] = {box, pilots, menu};
  if (g_step >= 3 || !on[g_step]) {
    g_frames = 0;
    return;
  }
  if (++g_frames < 6) return;
  g_frames = 0;
  switch (g_step) {
    case 0:  // the name dialog: "Aaa" and Enter
      Note("name dialog");
      ks_test::PushKey(SDLK_LSHIFT, true);
      Press(SDLK_a);
      ks_test::PushKey(SDLK_LSHIFT, false);
      Press(SDLK_a);
      Press(SDLK_a);
      Press(SDLK_RETURN);
      break;
    case 1:  // the pilot menu: OK
      Note("pilot menu");
      Picture("1-pilot-menu");
      for (UIGadget* g = top->GetFirstGadget(); g; g = g->GetNext())
        if (g->GetID() == UI_ID_OK) {
          ks_test::PushMouseMove(top->X() + g->X() + 4, top->Y() + g->Y() + 3);
          ks_test::PushMouseButton(SDL_BUTTON_LEFT, true);
          ks_test::PushMouseButton(SDL_BUTTON_LEFT, false);
        }
      break;
    case 2:  // the main menu: New game
      Note("main menu");
      Picture("2-main-menu");
      Press(SDLK_n);
      break;
  }
  g_step++;
}

bool MainMenuDriven() {
  MenusInstallTestCalls(nullptr);
  App->set_defer_handler(FrontDoorDriver);
  const bool quit = MainMenu();
  App->set_defer_handler(GameDeferHandler);
  return quit;
}

// The first frame of the level: what the menus left, then the end of the run.
void LevelFrame() {
  Note(std::string("mission ") + (Current_mission.filename ? Current_mission.filename : ""));
  Note("pilot " + Current_pilot.filename);
  Note(std::string("default ") + Game_settings.default_pilot);
  Note(std::string("training chain ") + (Training_continue ? "set" : "clear"));
  std::fflush(stdout);
  _exit(0);
}

TEST(KitFrontDoor, ANewPilotIsMadeAndNewGameStartsTheTraining) {
  ks_test::TempDir home{"ks-kit-front-door"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit::WriteTrainingWithoutBriefing(kit);
  fs::create_directories(kPictureDir);
  g_notes = home.file("notes.txt");
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    alarm(120);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    // The boxes are on the screen here: the name is typed into one.
    unsetenv("KS_NO_MESSAGEBOX");
    static const cinematic_calls calls{LevelFrame, nullptr};
    CinematicInstallTestCalls(&calls);
    static const menus_calls menu{MainMenuDriven, nullptr, nullptr};
    MenusInstallTestCalls(&menu);
    WinMain(("-setdir " + kit + " -nointro -windowed").c_str());
  });
  const std::string notes = ks_test::file_exists(g_notes) ? ks_test::read_file(g_notes) : "";
  ASSERT_EQ(r.exit_code, 0) << notes << r.out << r.err;
  for (const char* seen : {"name dialog", "pilot menu", "main menu", "picture 1-pilot-menu", "picture 2-main-menu",
                           "mission training.mnk", "pilot Aaa.plt", "default Aaa.plt", "training chain set"})
    EXPECT_NE(notes.find(seen), std::string::npos) << seen << "\n" << notes;
  const std::string file = ks_test::read_file(kit + "/Aaa.plt");
  ASSERT_GE(file.size(), 4u);
  int32_t version = 0;
  std::memcpy(&version, file.data(), 4);
  EXPECT_EQ(version, 43);
}

}  // namespace
