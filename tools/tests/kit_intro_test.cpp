// The kit's level intro end to end: the game main in a forked child on a copy of the build's kit
// starts the main mission's first level, whose module starts the canned level intro on the level's
// intro paths. Nobody presses a key: the camera takes the view, letterboxed and captioned, the ship
// flies its path under the intro's control, and the player has the ship back where the path ends.
// A picture of a letterboxed, captioned frame for a person to look at: <build>/kit_intro.png.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "common/game_time.h"
#include "game/cinematic.h"
#include "objects/object.h"
#include "player/player.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_game_run.h"
#include "view/hud.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPicture = fs::path(KS_BINARY_DIR) / "kit_intro.png";

std::string g_notes;
void Note(const std::string& line) { kit_run::Note(g_notes, line); }

struct intro_watch {
  int frames = 0, cine_frames = 0;
  bool seen = false, letterbox = false, camera_view = false, ship_under_ai = false, picture_due = false;
  float start_x = 0, start_time = 0;
  bool picture_taken = false;
};
intro_watch g_watch;

void Frame() {
  intro_watch& w = g_watch;
  if (!Player_object) return;
  w.frames++;
  if (Cinematic_IsRunning()) {
    if (!w.seen) {
      w.seen = true;
      w.start_x = Player_object->pos.x;
      w.start_time = Game_time;
      Note("intro running at frame " + std::to_string(w.frames));
    }
    w.cine_frames++;
    w.letterbox = w.letterbox || GetHUDMode() == HUD_MODE_LETTERBOX;
    w.camera_view = w.camera_view || (Viewer_object && Viewer_object->type == OBJ_CAMERA);
    w.ship_under_ai = w.ship_under_ai || Player_object->control_type == CT_AI;
    // Past half way, the caption is up (from 0.4 to 0.8 of the intro's time).
    if (!w.picture_taken && Game_time - w.start_time >= 0.6f * ks_kit::KIT_INTRO_SECONDS) {
      w.picture_taken = true;
      w.picture_due = true;
    }
    return;
  }
  if (w.seen) {
    std::ostringstream out;
    out << "intro over: letterbox " << w.letterbox << " camera " << w.camera_view << " ai " << w.ship_under_ai
        << " flying " << (Player_object->control_type == CT_FLYING) << " viewer ship "
        << (Viewer_object == Player_object) << " moved " << Player_object->pos.x - w.start_x;
    Note(out.str());
    _exit(0);
  }
  if (w.frames > 300) {
    Note("no intro");
    _exit(0);
  }
}

// Drawn, before it is shown.
void Draw() {
  if (!g_watch.picture_due) return;
  g_watch.picture_due = false;
  if (kit_run::SavePicture(kPicture)) Note("picture");
}

TEST(KitIntro, TheMainMissionsFirstLevelOpensWithTheCannedIntro) {
  ks_test::TempDir home{"ks-kit-intro"};
  const std::string kit = kit_run::CopyKit(home);
  g_notes = home.file("notes.txt");
  std::error_code ec;
  fs::remove(kPicture, ec);
  static const cinematic_calls watch{Frame, Draw};
  const ks_test::ChildResult r = kit_run::RunGame(home, kit, "ks.mnk", &watch);
  const std::string notes = ks_test::file_exists(g_notes) ? ks_test::read_file(g_notes) : "";
  ASSERT_EQ(r.exit_code, 0) << notes << r.err;
  ASSERT_NE(notes.find("intro running"), std::string::npos) << notes;
  const size_t at = notes.find("intro over:");
  ASSERT_NE(at, std::string::npos) << notes;
  std::istringstream in(notes.substr(at + 11));
  std::string word;
  int letterbox = 0, camera = 0, ai = 0, flying = 0, viewer = 0;
  float moved = 0;
  in >> word >> letterbox >> word >> camera >> word >> ai >> word >> flying >> word >> word >> viewer >> word >> moved;
  EXPECT_EQ(letterbox, 1) << notes;
  EXPECT_EQ(camera, 1) << "the camera took the view\n" << notes;
  EXPECT_EQ(ai, 1) << "the intro flew the ship\n" << notes;
  EXPECT_EQ(flying, 1) << "the player has the ship back\n" << notes;
  EXPECT_EQ(viewer, 1) << notes;
  EXPECT_GT(moved, 20) << "along its path into the corridor\n" << notes;
  EXPECT_NE(notes.find("picture"), std::string::npos) << notes;
  std::printf("The intro's letterboxed frame: %s\n", kPicture.c_str());
}

}  // namespace
