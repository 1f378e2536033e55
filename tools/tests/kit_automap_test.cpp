// The automap of the kit's first level, opened by the player's key: the game main runs in a forked
// child of the test program on a copy of the build's kit (offscreen Mesa, SDL's dummy audio), the
// only input is keys pushed through SDL. Once the level runs, Tab opens the TelCom's automap; after
// a few frames its picture is taken for a person to look at (kit_play/automap.png), Tab leaves it
// and the game goes on.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/screen_image.h"
#include "game/cinematic.h"
#include "objects/object.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "render/renderer.h"
#include "telcom/telcom.h"
#include "telcom/telcom_state.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"

namespace {

namespace fs = std::filesystem;

const fs::path kAutomapPicture = fs::path(KS_BINARY_DIR) / "kit_play" / "automap.png";

// The level's way in: New game at the main menu for the kit's pilot starts the training mission;
// one level, no start-up movies.
std::vector<std::string> LaunchArgs(const std::string& kit) {
  return ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-windowed"});
}

// What the child saw, one line per event, appended to a file the parent reads.
std::string g_notes;
void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void Tap(SDL_Keycode key) {
  ks_test::PushKey(key, true);
  ks_test::PushKey(key, false);
}

int g_level_frames = 0;
bool g_automap_seen = false;

// Game frames: once the level has run a while, Tab opens the automap; back from it, the run ends.
void LevelFrame() {
  if (!Player_object) return;
  if (g_level_frames == 0) Note("level running");
  if (g_automap_seen) {
    Note("back in the level");
    _exit(0);
  }
  if (++g_level_frames == 30) {
    Note("tab in the level");
    Tap(SDLK_TAB);
  }
}

// TelCom frames: the briefing is left, the first ship taken; the automap is pictured and left.
void TelComFrame() {
  static int frames = 0, mode = -1;
  ++frames;
  if (TelCom_state.mode != mode) {
    mode = TelCom_state.mode;
    Note("telcom mode " + std::to_string(mode));
  }
  if (TelCom_state.mode == TCSM_SHIP_SELECT) {
    if (frames % 20 == 0) Tap(SDLK_RETURN);
    return;
  }
  if (TelCom_state.mode != TCSM_AUTOMAP) {
    // The briefing pages on with Space to its end.
    if (frames % 25 == 0) Tap(SDLK_SPACE);
    return;
  }
  static int automap_frames = 0;
  if (automap_frames++ == 0) {
    const tc_window& w = TelCom_state.windows[0];
    Note("automap window " + std::to_string(w.left) + " " + std::to_string(w.top) + " " + std::to_string(w.right) +
         " " + std::to_string(w.bottom));
  }
  if (automap_frames == 20) {
    // The monitor windows are holes in the console picture, cleared with alpha 0: opaque for a person.
    screen_image* image = rend_CaptureScreen();
    if (image) {
      for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
      if (screen_image_SavePNG(image, kAutomapPicture.c_str())) Note("picture automap");
      delete image;
    }
  }
  if (automap_frames == 25) {
    g_automap_seen = true;
    Tap(SDLK_TAB);
  }
}

TEST(KitAutomap, TabOpensTheMapOfTheSeenRoomsAndLeavesIt) {
  ks_test::TempDir home{"ks-kit-automap"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);
  fs::create_directories(kAutomapPicture.parent_path());
  fs::remove(kAutomapPicture);
  g_notes = home.file("notes.txt");
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    alarm(120);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    static const cinematic_calls watch{LevelFrame, nullptr};
    CinematicInstallTestCalls(&watch);
    static const telcom_test_calls telcom{TelComFrame};
    TelComInstallTestCalls(&telcom);
    ks_kit_launch::InstallMenuNewGame();
    WinMain(ks_kit_launch::CommandLine(LaunchArgs(kit)).c_str());
  });
  std::stringstream notes;
  notes << std::ifstream(g_notes).rdbuf();
  const std::string seen = notes.str();
  EXPECT_EQ(r.signal, 0) << seen << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_EQ(r.exit_code, 0) << seen;
  EXPECT_NE(seen.find("tab in the level"), std::string::npos) << seen;
  EXPECT_NE(seen.find("picture automap"), std::string::npos) << seen;
  EXPECT_NE(seen.find("back in the level"), std::string::npos) << seen;

  // The seen rooms are drawn in window 0: pixels that are neither its black nor the screen's fill.
  int left = 0, top = 0, right = 0, bottom = 0;
  const size_t at = seen.find("automap window ");
  ASSERT_NE(at, std::string::npos) << seen;
  std::istringstream(seen.substr(at + 15)) >> left >> top >> right >> bottom;
  std::stringstream bytes;
  bytes << std::ifstream(kAutomapPicture, std::ios::binary).rdbuf();
  const ks_test::PngImage png = ks_test::decode_png(bytes.str());
  ASSERT_EQ(png.error, "") << kAutomapPicture;
  int lit = 0;
  for (int y = std::max(top, 0); y < bottom && y < png.height; y++)
    for (int x = std::max(left, 0); x < right && x < png.width; x++) {
      const uint8_t* px = &png.pixels[(static_cast<size_t>(y) * png.width + x) * png.channels];
      const uint32_t p = static_cast<uint32_t>(px[0]) << 16 | px[1] << 8 | px[2];
      if (p != 0 && p != 0x311D96) lit++;
    }
  EXPECT_GT(lit, 200) << "the rooms in window " << left << "," << top << " - " << right << "," << bottom;
  printf("picture: %s (%d lit pixels)\n", kAutomapPicture.c_str(), lit);
}

}  // namespace
