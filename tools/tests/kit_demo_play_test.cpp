// Demo recording played end to end on the kit's first level, headless (offscreen Mesa, SDL's dummy
// audio): the game main runs in a forked child on a copy of the kit, and the only input it gets is
// key events pushed through SDL. F5 asks a name, typed into the dialog (its letters typed twice
// kept), and records while the ship
// flies ahead; F5 stops it (pictured with its HUD message); a second recording is thrown away with
// Alt+F5; a third one is ended by leaving the level (Esc, then Y). The parent reads the demo files
// the run left: the first one whole from its header to its last record, the second gone, the third
// kept; and looks at the HUD in its pictures (the energy figure beside its bars, not over them).
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/screen_image.h"
#include "game/cinematic.h"
#include "common/game_time.h"
#include "game/game_main.h"
#include "objects/object.h"
#include "platform/application.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "render/renderer.h"
#include "savegame/demo.h"
#include "savegame/demo_records.h"
#include "savegame/tests/demo_fixture.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "ui/ui_system.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "view/view_objects.h"
#include "tools/tests/kit_launch.h"
#include "tools/tests/kit_log_check.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPictureDir = fs::path(KS_BINARY_DIR) / "kit_demo_play";

// The run's launch: New game at the main menu starts the kit's training mission for the kit's
// pilot, without the intro movie.
std::vector<std::string> GameArgs(const std::string& kit) { return ks_kit_launch::MenuArgs(kit, {"-windowed"}); }

// What the child saw, one line per event, appended to a file the parent reads.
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

enum phase {
  START_FIRST,
  FIRST_RECORDING,
  STOP_FIRST,
  FIRST_STOPPED,
  START_SECOND,
  SECOND_RECORDING,
  SECOND_DROPPED,
  THIRD_RECORDING,
  LEAVING,
};
phase g_phase = START_FIRST;
int g_frames = 0;  // frames in the current phase
// What the next dialog gets typed, then Enter; "a" answers the leave box ("Main menu": the training
// a New game started offers the main mission too).
std::string g_typing;
int g_ui_frames = 0;
std::string g_picture;  // the picture the next drawn frame saves
bool stopped_pictured = false;

size_t g_typed = 0;  // the letters of g_typing pressed so far

// The UI loops' frames (the name dialog, the leave box): types once the window is up, a key every
// second frame, each held until the next goes down (the first name's repeated letters then lose
// their release and next press between the same two frames). The header a recording starts with
// is the level as the dialog froze it, noted for the parent.
void UiDriver(bool active) {
  GameDeferHandler(active);
  if (g_typing.empty() || !ui_GetTopWindow() || ++g_ui_frames < 5) return;
  if (g_typing == "a") {
    Press(SDLK_a);
  } else {
    if (g_typed == 0)
      Note("header " + g_typing + " " + std::to_string(ks_demo_fixture::HeaderNow().size()) + " ship " +
           std::to_string(Player_object ? OBJNUM(Player_object) : -1));
    if ((g_ui_frames - 5) % 2 != 0) return;
    if (g_typed > 0) ks_test::PushKey(static_cast<SDL_Keycode>(g_typing[g_typed - 1]), false);
    if (g_typed < g_typing.size()) {
      ks_test::PushKey(static_cast<SDL_Keycode>(g_typing[g_typed++]), true);
      return;
    }
    Press(SDLK_RETURN);
  }
  g_ui_frames = 0;
  g_typed = 0;
  g_typing.clear();
}

void Next(phase p) {
  g_phase = p;
  g_frames = 0;
}

void AskName(const char* name) {
  g_typing = name;
  Press(SDLK_F5);
}

void ChildFrame() {
  if (!Player_object) return;
  App->set_defer_handler(UiDriver);
  g_frames++;
  switch (g_phase) {
    case START_FIRST:
      // The cockpit closed first (F3), so that the HUD's texts show whole in the pictures.
      // A new pilot flies in the cockpit: one F3 gives the normal HUD once the cockpit has closed.
      if (g_frames == 5 && GetHUDMode() == HUD_MODE_COCKPIT) Press(SDLK_F3);
      if (g_frames > 600) _exit(4);
      if (g_frames >= 30 && GetHUDMode() == HUD_MODE_NORMAL && GetCockpitState() == COCKPIT_STATE_CLOSED) {
        AskName("kill22aabb");
        Next(FIRST_RECORDING);
      }
      break;
    case FIRST_RECORDING:
      if (DemoState != DS_RECORDING) {
        if (g_frames > 200) _exit(3);
        g_frames = 0;
        break;
      }
      if (g_frames == 1) {
        Note("recording " + DemoPath.filename().string());
        ks_test::PushKey(SDLK_a, true);  // thrust: the ship moves while recorded
      }
      if (g_frames == 40) {
        ks_test::PushKey(SDLK_a, false);
        g_picture = "1-recording";
      }
      if (g_frames == 42) Next(STOP_FIRST);
      break;
    case STOP_FIRST:
      Press(SDLK_F5);
      Next(FIRST_STOPPED);
      break;
    case FIRST_STOPPED:
      if (DemoState != DS_NONE) break;
      // The message blinks: pictured in the half of a second it shows.
      if (g_frames >= 3 && !stopped_pictured && Game_time - std::floor(Game_time) < 0.4f) {
        stopped_pictured = true;
        g_picture = "2-stopped";
        Note(std::string("last HUD message: ") + (HUD_messages.count ? HUD_messages.text[HUD_messages.count - 1] : ""));
      }
      if (stopped_pictured && g_frames > 3 && g_picture.empty()) {
        Note("stopped");
        Next(START_SECOND);
      }
      break;
    case START_SECOND:
      AskName("gone");
      Next(SECOND_RECORDING);
      break;
    case SECOND_RECORDING:
      if (DemoState != DS_RECORDING) {
        g_frames = 0;
        break;
      }
      if (g_frames == 20) {
        ks_test::PushKey(SDLK_LALT, true);
        Press(SDLK_F5);
        ks_test::PushKey(SDLK_LALT, false);
        Next(SECOND_DROPPED);
      }
      break;
    case SECOND_DROPPED:
      if (DemoState != DS_NONE) break;
      Note("dropped");
      AskName("end");
      Next(THIRD_RECORDING);
      break;
    case THIRD_RECORDING:
      if (DemoState != DS_RECORDING) {
        g_frames = 0;
        break;
      }
      if (g_frames == 20) {
        Note("leaving");
        g_typing = "a";
        Press(SDLK_ESCAPE);
        Next(LEAVING);
      }
      break;
    case LEAVING: break;
  }
}

void TakePicture() {
  if (g_picture.empty()) return;
  screen_image* image = rend_CaptureScreen();
  if (image && screen_image_SavePNG(image, (kPictureDir / (g_picture + ".png")).c_str())) Note("picture " + g_picture);
  delete image;
  g_picture.clear();
}

ks_test::ChildResult PlayInChild(const ks_test::TempDir& home, const std::string& kit) {
  return ks_test::run_in_child([&] {
    alarm(120);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    // The name dialog and the leave box are the game's own windows, answered by the keys pushed.
    unsetenv("KS_NO_MESSAGEBOX");
    static const cinematic_calls watch{ChildFrame, TakePicture};
    CinematicInstallTestCalls(&watch);
    std::string line;
    for (const std::string& a : GameArgs(kit)) line += (line.empty() ? "" : " ") + a;
    ks_kit_launch::InstallMenuNewGame();
    WinMain(line.c_str());
  });
}

// ---- The parent ----

struct noted_header {
  size_t size = 0;
  int ship = -1;
};
noted_header HeaderNoted(const std::string& seen, const std::string& name) {
  noted_header h;
  const size_t at = seen.find("header " + name + " ");
  if (at != std::string::npos) std::sscanf(seen.c_str() + at + 8 + name.size(), "%zu ship %d", &h.size, &h.ship);
  return h;
}

TEST(KitDemoPlay, F5RecordsAltF5DropsAndTheLevelsEndKeeps) {
  ks_test::TempDir home{"ks-kit-demo"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  // Nobody pages the briefing here: the training without it starts the level at once.
  ks_kit::WriteTrainingWithoutBriefing(kit);
  ks_kit_launch::WriteKitPilot(kit);
  fs::create_directories(fs::path(kit) / "demo");
  g_watch_file = home.file("watch.txt");
  std::error_code ec;
  fs::remove_all(kPictureDir, ec);
  fs::create_directories(kPictureDir);

  const ks_test::ChildResult r = PlayInChild(home, kit);
  const std::string seen = ks_test::file_exists(g_watch_file) ? ks_test::read_file(g_watch_file) : "";
  EXPECT_EQ(r.exit_code, 0) << seen << r.out << r.err;
  EXPECT_EQ(ks_kit_log::Faults(r.out + r.err, kit), "");
  EXPECT_NE(seen.find("last HUD message: Demo recording stopped\n"), std::string::npos) << seen;
  for (const char* line : {"recording kill22aabb.dem\n", "picture 1-recording\n", "picture 2-stopped\n", "stopped\n",
                           "dropped\n", "leaving\n"})
    EXPECT_NE(seen.find(line), std::string::npos) << line << seen;
  EXPECT_NE(r.out.find("Saving demo to file: "), std::string::npos) << r.out;

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::path(kit) / "demo")) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"end.dem", "kill22aabb.dem"}));

  // The first recording: its header, then whole records to the end of the file; the ship's
  // positions carry its player flags.
  const noted_header h = HeaderNoted(seen, "kill22aabb");
  ASSERT_GT(h.size, 0u) << seen;
  const std::string bytes = ks_test::read_file((fs::path(kit) / "demo" / "kill22aabb.dem").string());
  ASSERT_GT(bytes.size(), h.size);
  EXPECT_EQ(bytes.substr(0, 6), std::string("KSDM1\0", 6));
  EXPECT_EQ(bytes.substr(8, 13), std::string("training.mnk\0", 13));
  const std::vector<uint8_t> file(bytes.begin(), bytes.end());
  int ship = h.ship;
  auto is_ship = [](int objnum, void* data) { return objnum == *static_cast<int*>(data); };
  size_t at = h.size;
  int frames = 0, states = 0, ship_positions = 0;
  std::vector<uint8_t> kinds;
  while (at < file.size()) {
    demo_record rec;
    const int n = DemoDecodeRecord(file.data() + at, file.size() - at, &rec, is_ship, &ship);
    ASSERT_GT(n, 0) << "at " << at << " of " << file.size();
    kinds.push_back(rec.type);
    frames += rec.type == DEMO_REC_END_FRAME;
    states += rec.type == DEMO_REC_PLAYER_INFO;
    ship_positions += rec.type == DEMO_REC_OBJ_POS && rec.obj_pos.objnum == ship && rec.obj_pos.has_player_flags;
    at += static_cast<size_t>(n);
  }
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[0], DEMO_REC_END_FRAME);
  EXPECT_EQ(kinds[1], DEMO_REC_PLAYER_INFO);
  EXPECT_GE(frames, 40);
  EXPECT_GE(states, 2);
  EXPECT_GE(ship_positions, 20);
  std::printf("kill22aabb.dem: %zu bytes, %d frames, %d player states, %d ship positions\n", file.size(), frames,
              states, ship_positions);

  // The pictures: "Recording demo" in light blue on its dark band across the door while recording,
  // then the light red HUD message under the level's own once stopped.
  struct probe {
    const char* picture;
    int x0, y0, x1, y1;
    bool (*is_text)(int r, int g, int b);
    bool shown;  // the text is there (else: absent)
  };
  // The HUD's light blue text drawn at three quarters over its dark band: bluer than the level's
  // greys and oranges, and lighter than the door's steel blue (red and blue both).
  const auto blue_text = [](int r, int, int b) { return b > 140 && b > r + 45 && r > 80; };
  const auto red_text = [](int r, int g, int b) { return r > g + 40 && r > b + 40; };
  const probe probes[] = {
      {"1-recording", 260, 296, 380, 314, blue_text, true},
      {"2-stopped", 260, 296, 380, 314, blue_text, false},
      // Below the level's own lines, however many of them are still up.
      {"2-stopped", 230, 14, 410, 46, red_text, true},
  };
  for (const probe& p : probes) {
    const ks_test::PngImage png =
        ks_test::decode_png(ks_test::read_file((kPictureDir / (std::string(p.picture) + ".png")).string()));
    ASSERT_TRUE(png.error.empty()) << p.picture << png.error;
    ASSERT_EQ(png.width, 640);
    int text = 0;
    for (int y = p.y0; y < p.y1; y++)
      for (int x = p.x0; x < p.x1; x++) {
        const size_t i = (static_cast<size_t>(y) * png.width + x) * static_cast<size_t>(png.channels);
        text += p.is_text(png.pixels[i], png.pixels[i + 1], png.pixels[i + 2]);
      }
    if (p.shown)
      EXPECT_GT(text, 40) << p.picture;
    else
      EXPECT_LT(text, 5) << p.picture;
  }
  // The HUD's energy figure stands between its two yellow bars, never over them: along the gauge's
  // band no column holds both the figure's green and a bar's yellow.
  {
    const ks_test::PngImage png = ks_test::decode_png(ks_test::read_file((kPictureDir / "1-recording.png").string()));
    ASSERT_TRUE(png.error.empty()) << png.error;
    int figure_columns = 0, bar_columns = 0;
    std::string shared;
    for (int x = 440; x < 640; x++) {
      bool figure = false, bar = false;
      for (int y = 390; y < 432; y++) {
        const size_t i = (static_cast<size_t>(y) * png.width + x) * static_cast<size_t>(png.channels);
        const int r = png.pixels[i], g = png.pixels[i + 1], b = png.pixels[i + 2];
        figure = figure || g > r + 60;
        bar = bar || (r > 180 && g > 150 && b < 100);
      }
      figure_columns += figure;
      bar_columns += bar;
      if (figure && bar) shared += std::to_string(x) + " ";
    }
    EXPECT_GT(figure_columns, 10) << "the energy figure shows";
    EXPECT_GT(bar_columns, 40) << "both bars show";
    EXPECT_EQ(shared, "") << "columns where the figure lies over a bar";
  }
  std::printf("The run's pictures: %s\n", kPictureDir.c_str());
}

}  // namespace
