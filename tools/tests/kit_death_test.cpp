// The player's ship dies in the kit's first level and the level goes on, headless (offscreen Mesa,
// SDL's dummy audio): the game main runs in a forked child of the test program on a copy of the
// build's kit (without the briefing, so nothing waits at the TelCom). Once the level runs, the
// ship takes a killing blow in the start room; the child watches it die, explode into pieces and
// throw out its shield and energy orbs; Enter (pushed through SDL) brings a new ship, which flies
// on through the same level with the robot still waiting in the arena. Pictures of the explosion
// and of the new ship are kept in <build>/kit_death.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/game_time.h"
#include "files/screen_image.h"
#include "game/cinematic.h"
#include "common/game_mode.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "render/renderer.h"
#include "tables/object_info.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "tools/tests/kit_log_check.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPictureDir = fs::path(KS_BINARY_DIR) / "kit_death";

// What the child saw, one line per event, appended to a file the parent reads.
std::string g_watch_file;
void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_watch_file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The run's stages, one after another, each waiting on the game's state (never on the clock).
enum class Stage { Flying, Dying, Dead, Respawning, Going, Done };
Stage g_stage = Stage::Flying;
int g_frames = 0;          // frames in the current stage
uint32_t g_dead_ship = 0;  // the handle of the ship that died
float g_died_at = 0;
std::string g_picture;  // asked for by a stage, taken by the next drawn frame

int CountPowerups(const char* name) {
  int n = 0;
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& o = Objects[i];
    if (o.type == OBJ_POWERUP && o.parent == g_dead_ship && o.id < MAX_OBJECT_IDS &&
        std::strcmp(Object_info[o.id].name, name) == 0)
      n++;
  }
  return n;
}

int CountOf(uint8_t type) {
  int n = 0;
  for (int i = 0; i <= Highest_object_index; i++) n += Objects[i].type == type;
  return n;
}

void Next(Stage s) {
  g_stage = s;
  g_frames = 0;
}

void DeathFrame() {
  const player& me = Players[Player_num];
  object* ship = Player_object;
  if (!ship) return;
  if (++g_frames > 2000) {
    Note("stage timed out: " + std::to_string(static_cast<int>(g_stage)));
    _exit(3);
  }
  switch (g_stage) {
    case Stage::Flying:
      // A few frames into the level, a blow far beyond the ship's shields.
      if (g_frames < 30) return;
      Note("level running");
      g_dead_ship = ship->handle;
      ApplyDamageToPlayer(ship, nullptr, DAMAGE_ENERGY, 1000);
      Next(Stage::Dying);
      return;
    case Stage::Dying:
      if (me.flags & PLAYER_FLAGS_DYING) {
        if (g_frames == 1) Note("ship dying");
        return;
      }
      if (!(me.flags & PLAYER_FLAGS_DEAD)) return;
      Note("ship exploded");
      Note("shields thrown " + std::to_string(CountPowerups("Shield")));
      Note("energy thrown " + std::to_string(CountPowerups("Energy")));
      Note("debris " + std::to_string(CountOf(OBJ_DEBRIS)));
      Note(std::string("ship drawn ") + (ship->render_type == RT_NONE ? "no" : "yes"));
      g_died_at = Game_time;
      g_picture = "1-explosion";
      Next(Stage::Dead);
      return;
    case Stage::Dead:
      // "Press a key to continue": Enter, once the wait after a death is over, asks for a new ship.
      if (Game_time - g_died_at < 3.5f) return;
      ks_test::PushKey(SDLK_RETURN, true);
      ks_test::PushKey(SDLK_RETURN, false);
      Next(Stage::Respawning);
      return;
    case Stage::Respawning:
      if (me.flags & (PLAYER_FLAGS_DYING | PLAYER_FLAGS_DEAD)) {
        // A press the game did not take is given again.
        if (g_frames % 30 == 0) {
          ks_test::PushKey(SDLK_RETURN, true);
          ks_test::PushKey(SDLK_RETURN, false);
        }
        return;
      }
      Note("respawned shields " + std::to_string(static_cast<int>(ship->shields)) + " drawn " +
           (ship->render_type == RT_NONE ? "no" : "yes"));
      Next(Stage::Going);
      return;
    case Stage::Going:
      // The new ship flies on: a second of thrust forward through the same level.
      if (g_frames == 1) ks_test::PushKey(SDLK_a, true);
      if (Game_time < g_died_at + 5.5f) return;
      ks_test::PushKey(SDLK_a, false);
      Note(std::string("robot ") + (ObjGet(ks_kit::KIT_ROBOT_HANDLE) ? "waits" : "gone"));
      Note("level state " + std::to_string(SequencerState));
      Note("ship moved " + std::to_string(static_cast<int>(ship->phys.velocity * ship->phys.velocity > 0)));
      g_picture = "2-new-ship";
      Next(Stage::Done);
      return;
    case Stage::Done:
      if (g_picture.empty()) {
        Note("done");
        _exit(0);
      }
      return;
  }
}

void TakePicture() {
  if (g_picture.empty()) return;
  screen_image* image = rend_CaptureScreen();
  if (image && screen_image_SavePNG(image, (kPictureDir / (g_picture + ".png")).c_str())) Note("picture " + g_picture);
  delete image;
  g_picture.clear();
}

}  // namespace

TEST(KitDeath, TheShipDiesThrowsItsOrbsAndANewShipFliesOnThroughTheLevel) {
  ks_test::TempDir home{"ks-kit-death"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit::WriteTrainingWithoutBriefing(kit);
  ks_kit_launch::WriteKitPilot(kit);
  g_watch_file = home.file("watch.txt");
  std::error_code ec;
  fs::remove_all(kPictureDir, ec);
  fs::create_directories(kPictureDir);

  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    alarm(180);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    static const cinematic_calls watch{DeathFrame, TakePicture};
    CinematicInstallTestCalls(&watch);
    // New game at the main menu starts the training mission for the kit's pilot.
    ks_kit_launch::InstallMenuNewGame();
    WinMain(ks_kit_launch::CommandLine(ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-windowed"})).c_str());
  });
  const std::string seen = ks_test::file_exists(g_watch_file) ? ks_test::read_file(g_watch_file) : "";
  ASSERT_EQ(r.exit_code, 0) << seen << r.out << r.err;
  // The kit has no "Energy" kind: that orb is skipped, as a kind missing from the tables is.
  for (const char* line : {"level running\n", "ship dying\n", "ship exploded\n", "shields thrown 1\n",
                           "energy thrown 0\n", "ship drawn no\n", "respawned shields 100 drawn yes\n", "robot waits\n",
                           "ship moved 1\n", "picture 1-explosion\n", "picture 2-new-ship\n", "done\n"})
    EXPECT_NE(seen.find(line), std::string::npos) << line << seen;
  // The level neither ended nor failed: the sequencer still plays it.
  EXPECT_NE(seen.find("level state 4\n"), std::string::npos) << seen;
  EXPECT_EQ(ks_kit_log::Faults(r.out + r.err, kit), "");
  std::printf("The death's pictures: %s\n%s", kPictureDir.c_str(), seen.c_str());
}
