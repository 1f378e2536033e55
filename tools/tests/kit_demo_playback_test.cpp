// Demo playback end to end on the kit's first level, headless (offscreen Mesa, SDL's dummy audio):
// the game main runs in a forked child on a copy of the kit with "-fastdemo" and "-makemovie". The
// child records a short demo while the ship flies, then asks for it to be played as the restart
// key does (the path kept, the restart flag set, back to the main menu, which starts it). During
// playback the only input is key events pushed through SDL: Down pauses, Right steps one frame,
// Up resumes, Ctrl+Left restarts; at the end the end dialog's play-again button (Enter) sets the
// loop, and the next end goes straight into playback again without the dialog. The parent reads
// what the child noted and counts the pictures "-makemovie" left, one per frame.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/cinematic.h"
#include "game/game_frame.h"
#include "game/game_main.h"
#include "objects/object.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "ui/ui_system.h"
#include "view/view_objects.h"
#include "tools/tests/kit_launch.h"
#include "tools/tests/kit_log_check.h"

namespace {

namespace fs = std::filesystem;

std::string g_watch_file;
void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_watch_file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void Press(SDL_Keycode sym) {
  ks_test::PushKey(sym, true);
  ks_test::PushKey(sym, false);
}

// ---- The child ----

enum phase { RECORD, WAIT_PLAY, FIRST_PLAY, AFTER_RESTART, END_DIALOG, LOOPED, DONE };
phase g_phase = RECORD;
// The ship's first secondary weapon, the concussion missile.
constexpr int kConcussionSlot = 10;
int g_frames = 0;
int g_playbacks = 0;  // playbacks started
bool g_was_playing = false;
float g_paused_time = 0;
bool g_dialog_seen = false;

void Next(phase p) {
  g_phase = p;
  g_frames = 0;
}

// Runs after every frame, paused or not, and in the UI loops' frames.
void Driver(bool active) {
  GameDeferHandler(active);
  const bool playing = DemoState == DS_PLAYING;
  if (playing && !g_was_playing) {
    g_playbacks++;
    Note("playback " + std::to_string(g_playbacks) + (g_dialog_seen ? " after the dialog" : ""));
    g_frames = 0;
  }
  g_was_playing = playing;
  g_frames++;
  switch (g_phase) {
    case RECORD:
      if (!Player_object || DemoState != DS_NONE || g_frames < 10) break;
      // Recorded with the cockpit off and no concussion missiles: playback shows the same.
      SetHUDMode(HUD_MODE_NORMAL);
      Players[Player_num].ammo[kConcussionSlot] = 0;
      if (!DemoStartRecording("e2e")) _exit(3);
      ks_test::PushKey(SDLK_a, true);
      Next(WAIT_PLAY);
      break;
    case WAIT_PLAY:
      if (DemoState == DS_RECORDING && g_frames == 60) {
        ks_test::PushKey(SDLK_a, false);
        DemoToggleRecording();
        Note("recorded " + LastDemoPath.filename().string());
        // What a later session starts with: the cockpit on, a full rack of missiles.
        SetHUDMode(HUD_MODE_COCKPIT);
        Players[Player_num].ammo[kConcussionSlot] = 7;
        // As the restart key asks: the main menu starts the kept path.
        DemoPath = LastDemoPath;
        Demo_restart = true;
        GameInterfaceRequest = 14;
      }
      if (playing) Next(FIRST_PLAY);
      break;
    case FIRST_PLAY:
      if (g_frames == 3)
        Note("playback hud " + std::to_string(GetHUDMode()) + " concussion " +
             std::to_string(Players[Player_num].ammo[kConcussionSlot]));
      if (g_frames == 5) Press(SDLK_DOWN);
      if (g_frames == 8) {
        g_paused_time = Game_time;
        Note(std::string("paused ") + (Game_paused && Demo_paused ? "yes" : "no"));
      }
      if (g_frames == 14) {
        Note(std::string("held ") + (Game_time == g_paused_time ? "yes" : "no"));
        Press(SDLK_RIGHT);
      }
      if (g_frames == 18) {
        Note(std::string("stepped ") + (Game_time != g_paused_time && Game_paused ? "yes" : "no"));
        g_paused_time = Game_time;
      }
      if (g_frames == 22) {
        Note(std::string("one step ") + (Game_time == g_paused_time ? "yes" : "no"));
        Press(SDLK_UP);
      }
      if (g_frames == 28) Note(std::string("resumed ") + (!Game_paused && Game_time != g_paused_time ? "yes" : "no"));
      if (g_frames == 30) {
        ks_test::PushKey(SDLK_LCTRL, true);
        Press(SDLK_LEFT);
        ks_test::PushKey(SDLK_LCTRL, false);
        Next(AFTER_RESTART);
      }
      break;
    case AFTER_RESTART:
      if (g_playbacks == 2) Next(END_DIALOG);
      if (g_frames > 600) _exit(5);
      break;
    case END_DIALOG:
      if (ui_GetTopWindow() && !playing && !g_dialog_seen) {
        g_dialog_seen = true;
        Note("end dialog");
        g_frames = 0;
      }
      if (g_dialog_seen && g_frames == 5 && !playing) Press(SDLK_RETURN);
      if (g_playbacks == 3) {
        Note(std::string("loop ") + (Demo_loop ? "set" : "clear"));
        g_dialog_seen = false;
        Next(LOOPED);
      }
      if (g_frames > 2000) _exit(6);
      break;
    case LOOPED:
      if (ui_GetTopWindow() && !playing) g_dialog_seen = true;
      if (g_playbacks == 4) {
        Note("done");
        Next(DONE);
        log_Flush();
        _exit(0);
      }
      if (g_frames > 2000) _exit(7);
      break;
    case DONE: break;
  }
}

void ChildFrame() {
  if (App) App->set_defer_handler(Driver);
}

ks_test::ChildResult PlayInChild(const ks_test::TempDir& home, const std::string& kit) {
  return ks_test::run_in_child([&] {
    alarm(240);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    unsetenv("KS_NO_MESSAGEBOX");
    static const cinematic_calls watch{ChildFrame, nullptr};
    CinematicInstallTestCalls(&watch);
    // New game at the main menu starts the training mission for the kit's pilot.
    ks_kit_launch::InstallMenuNewGame();
    WinMain(ks_kit_launch::CommandLine(ks_kit_launch::MenuArgs(kit, {"-windowed", "-fastdemo", "-makemovie"})).c_str());
  });
}

// ---- The parent ----

TEST(KitDemoPlayback, KeysPauseStepRestartAndTheEndDialogLoops) {
  ks_test::TempDir home{"ks-kit-demo-playback"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit::WriteTrainingWithoutBriefing(kit);
  ks_kit_launch::WriteKitPilot(kit);
  fs::create_directories(fs::path(kit) / "demo");
  g_watch_file = home.file("watch.txt");

  const ks_test::ChildResult r = PlayInChild(home, kit);
  const std::string seen = ks_test::file_exists(g_watch_file) ? ks_test::read_file(g_watch_file) : "";
  EXPECT_EQ(r.exit_code, 0) << seen << r.out << r.err;
  for (const char* line : {"recorded e2e.dem\n", "playback 1\n", "playback hud 0 concussion 0\n", "paused yes\n",
                           "held yes\n", "stepped yes\n", "one step yes\n", "resumed yes\n", "playback 2\n",
                           "end dialog\n", "playback 3 after the dialog\n", "loop set\n", "playback 4\n", "done\n"})
    EXPECT_NE(seen.find(line), std::string::npos) << line << seen;
  EXPECT_EQ(ks_kit_log::Faults(r.out + r.err, kit), "");
  // The looped playback ended without the dialog.
  EXPECT_EQ(seen.find("playback 4 after the dialog"), std::string::npos) << seen;

  // "-makemovie": a picture per frame after the first, in every playback.
  int pictures = 0;
  for (const auto& e : fs::directory_iterator(kit))
    if (e.path().filename().string().rfind("Screenshot", 0) == 0 && e.path().extension() == ".png") pictures++;
  std::printf("%d pictures\n", pictures);
  EXPECT_GE(pictures, 100);
}

}  // namespace
