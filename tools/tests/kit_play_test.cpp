// The kit's first level played end to end, headless (offscreen Mesa, SDL's dummy audio), from a copy
// of the build's kit whose module archive holds the steering build of the level module: the steering
// flies the ship into the door, kills the robot with the lasers, touches the "Shield" and flies into
// the exit room. Once in process (the game main in a forked child of the test program, watched frame
// by frame, one picture of the player's view written into the build directory) and once as the
// binary with "-doonelevel".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/screen_image.h"
#include "game/cinematic.h"
#include "common/game_mode.h"
#include "game/level_goals.h"
#include "menus/menus.h"
#include "objects/object.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "world/doorway.h"
#include "world/room.h"

namespace {

namespace fs = std::filesystem;

// The steering build of the training level's module and the kit's own modules.
const fs::path kSteeringModule = fs::path(KS_BINARY_DIR) / "modules" / "kit_e2e" / "train1.so";
const fs::path kKitModules = KS_KIT_MODULE_DIR;
// The picture of the level for a person to look at.
const fs::path kPicture = fs::path(KS_BINARY_DIR) / "kit_first_level.png";

// A copy of the build's kit whose module archive holds the kit's modules with the steering build in
// place of the training level's own.
void CopyKitWithSteering(const std::string& to) {
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", to, fs::copy_options::recursive);
  std::vector<std::string> modules{kSteeringModule.string()};
  if (fs::is_directory(kKitModules))
    for (const fs::directory_entry& e : fs::directory_iterator(kKitModules))
      if (e.path().extension() == ".so" && e.path().filename() != kSteeringModule.filename())
        modules.push_back(e.path().string());
  const ks_kit::KitFile archive = ks_kit::ModuleArchive(modules);
  std::ofstream(fs::path(to) / archive.path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(archive.bytes.data()), static_cast<std::streamsize>(archive.bytes.size()));
}

std::vector<std::string> GameArgs(const std::string& kit) {
  return {"-setdir", kit, "-mission", "training.mnk", "-doonelevel", "-nointro", "-windowed"};
}

// What the child saw, one line per event, appended to a file the parent reads.
std::string g_watch_file;
void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_watch_file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The level as the frames go by: the robot's shields as they fall and its end, the "Shield"
// gone with the ship's shields raised, the door's position leaving 0, the goal completed and the
// sequencer's level-won state.
struct watch_state {
  float robot_shields = -1;
  bool robot_seen = false, robot_gone = false;
  float ship_shields = -1;
  bool shield_seen = false, shield_gone = false;
  bool door_moved = false, goal_done = false, won = false, picture = false;
};
watch_state g_watch;

void WatchFrame() {
  watch_state& w = g_watch;
  if (const object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE)) {
    if (w.robot_seen && robot->shields < w.robot_shields) Note("robot hit " + std::to_string(int(robot->shields)));
    w.robot_seen = true;
    w.robot_shields = robot->shields;
  } else if (w.robot_seen && !w.robot_gone) {
    w.robot_gone = true;
    Note("robot gone");
  }
  const float ship = Player_object ? Player_object->shields : -1;
  if (ObjGet(ks_kit::KIT_SHIELD_HANDLE)) {
    w.shield_seen = true;
    w.ship_shields = ship;
  } else if (w.shield_seen && !w.shield_gone) {
    w.shield_gone = true;
    Note(std::string(ship > w.ship_shields ? "shield taken" : "shield gone, ship shields not raised") + ": " +
         std::to_string(int(w.ship_shields)) + " to " + std::to_string(int(ship)));
  }
  const doorway* dw = Room_table[ks_kit::KIT_DOOR_ROOM].doorway;
  if (!w.door_moved && dw && dw->position > 0) {
    w.door_moved = true;
    Note("door opens");
  }
  int32_t flags = 0;
  if (!w.goal_done && Level_goals.GoalCount() > 0 && Level_goals.GoalFlags(0, LGO_GET, &flags, false) &&
      (flags & static_cast<int32_t>(LGF_COMPLETED))) {
    w.goal_done = true;
    Note("goal complete");
  }
  if (!w.won && SequencerState == 6) {
    w.won = true;
    Note("level won");
  }
}

// Mid-level, once the ship is in the arena facing the robot: the player's view as drawn, HUD
// included, before it is shown.
void TakePicture() {
  if (g_watch.picture || !Player_object || Player_object->room != ks_kit::KIT_ARENA || g_watch.robot_gone) return;
  g_watch.picture = true;
  screen_image* image = rend_CaptureScreen();
  if (image && screen_image_SavePNG(image, kPicture.c_str())) Note("picture");
  delete image;
}

// The level played in process: the child runs the game main as the program does (which ends the
// child with status 0 when the game is over) and notes what it saw.
TEST(KitPlay, TheFirstLevelIsPlayedThroughInProcess) {
  ASSERT_TRUE(fs::exists(kSteeringModule)) << kSteeringModule;
  ks_test::TempDir home{"ks-kit-play"};
  const std::string kit = home.file("kit");
  CopyKitWithSteering(kit);
  g_watch_file = home.file("watch.txt");
  std::error_code ec;
  fs::remove(kPicture, ec);

  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    // A level that is never won ends the child instead of the test run.
    alarm(120);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    static const cinematic_calls watch{WatchFrame, TakePicture};
    CinematicInstallTestCalls(&watch);
    static const menus_calls screens{nullptr, [](const char* name) { Note(std::string("screen ") + name); }, nullptr};
    MenusInstallTestCalls(&screens);
    std::string line;
    for (const std::string& a : GameArgs(kit)) line += (line.empty() ? "" : " ") + a;
    WinMain(line.c_str());
  });
  const std::string seen = ks_test::file_exists(g_watch_file) ? ks_test::read_file(g_watch_file) : "";
  EXPECT_EQ(r.exit_code, 0) << seen << r.out << r.err;
  // The robot lost a bolt's damage at a time (nothing else hurts it) until it died.
  EXPECT_NE(seen.find("robot hit 30\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("robot gone\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("shield taken: "), std::string::npos) << seen;
  EXPECT_NE(seen.find("door opens\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("goal complete\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("level won\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("screen results won\n"), std::string::npos) << seen;
  // In the order the level is played.
  EXPECT_LT(seen.find("door opens"), seen.find("robot gone")) << seen;
  EXPECT_LT(seen.find("robot gone"), seen.find("shield taken")) << seen;
  EXPECT_LT(seen.find("shield taken"), seen.find("goal complete")) << seen;
  EXPECT_LT(seen.find("goal complete"), seen.find("level won")) << seen;

  // The picture: the player's view of the arena.
  ASSERT_NE(seen.find("picture\n"), std::string::npos) << seen;
  const ks_test::PngImage png = ks_test::decode_png(ks_test::read_file(kPicture.string()));
  ASSERT_TRUE(png.error.empty()) << png.error;
  ASSERT_EQ(png.width, 640);
  ASSERT_EQ(png.height, 480);
  // Mostly the arena's grey walls, with the robot's orange hull ahead. The lamps shade them: the
  // grey spreads over several bands of brightness (a flat grey room fills one or two).
  size_t grey = 0, hull = 0;
  size_t bands[8] = {};
  for (size_t i = 0; i + size_t(png.channels) <= png.pixels.size(); i += size_t(png.channels)) {
    const int r = png.pixels[i], g = png.pixels[i + 1], b = png.pixels[i + 2];
    if (std::abs(r - g) < 16 && std::abs(g - b) < 16) {
      bands[r / 32]++;
      if (r > 60) grey++;
    }
    if (r > 150 && r > g + 40 && g > b + 40) hull++;
  }
  EXPECT_GT(grey, size_t(640 * 480 / 3)) << grey;
  EXPECT_GT(hull, size_t(100)) << hull;
  std::string spread;
  int wide_bands = 0;
  for (size_t n : bands) {
    spread += " " + std::to_string(n);
    wide_bands += n > size_t(640 * 480 / 20);
  }
  EXPECT_GE(wide_bands, 4) << "grey pixels per band of 32 levels:" << spread;
  std::printf("The first level's picture: %s\n", kPicture.c_str());
}

// The binary on a copy of the kit with the steering module: the level is won and "-doonelevel"
// ends the program there with status 0.
TEST(KitBinaryPlay, TheBinaryWinsTheFirstLevelAndExits) {
  ks_test::TempDir home{"ks-kit-play"};
  const std::string kit = home.file("kit");
  CopyKitWithSteering(kit);
  ks_test::ProcessOptions o;
  o.env = ks_test::offscreen_game_env(home.path());
  o.timeout_ms = 120000;
  const ks_test::ProcessResult r = ks_test::run_process(KS_GAME_BINARY, GameArgs(kit), o);
  ASSERT_FALSE(r.timed_out) << r.out << r.err;
  EXPECT_NE(r.out.find("MainMenu: a new game of training.mnk."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Level Module (train1) loaded successfully"), std::string::npos) << r.out;
  // The stand-in menu quits with status 0 after any game, so the won level shows apart: only the
  // sequencer's level-won state asks for "-doonelevel".
  EXPECT_NE(r.out.find("Found [-doonelevel]"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
  EXPECT_EQ(r.signal, 0) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
