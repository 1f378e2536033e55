// The kit over the network, end to end: an mp_node server hosts the kit's network mission on a
// loopback port the system chooses, and the game main, in a forked child of this test on a copy
// of the kit, is started as a player starts it to join that server:
//   kestrun3 -setdir <kit> -pilot Kit -nointro -windowed -directip 127.0.0.1:PORT
// (offscreen Mesa, SDL's dummy audio). The main menu's start-up hands "-directip" to the kit's
// Direct TCP~IP connection module, which joins; the client walks its join into the game (join
// state 13), and once the deathmatch module's score line has been drawn a picture of the screen
// is written for a person to look at (kit_net_play.png).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/screen_image.h"
#include "game/cinematic.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "render/renderer.h"
#include "tests/support/free_port.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "tools/tests/kit_log_check.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPicture = fs::path(KS_BINARY_DIR) / "kit_net_play.png";
// Frames drawn in the game before the picture: the HUD and the module's score line are up.
constexpr int kFramesBeforePicture = 30;

std::string g_notes_file;
void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes_file.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Each frame of the child: the client's join state as it changes.
int g_last_state = -1;
int g_playing_frames = 0;
void WatchJoin() {
  if (!NetworkGame() || Player_num < 0 || Player_num >= MAX_NET_PLAYERS) return;
  const int state = NetPlayers[Player_num].join_state;
  if (state != g_last_state) {
    g_last_state = state;
    Note("join state " + std::to_string(state));
  }
  if (state == JOIN_PLAYING) g_playing_frames++;
}

// After the HUD (and the game module's HUD event) drew: the picture, then the child ends.
void PictureWhenPlaying() {
  if (g_playing_frames < kFramesBeforePicture) return;
  screen_image* image = rend_CaptureScreen();
  if (image) {
    for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
    if (screen_image_SavePNG(image, kPicture.c_str())) Note("picture");
  }
  delete image;
  std::fflush(stdout);
  _exit(0);
}

// The client's command line: its own free port, and the server to join.
std::vector<std::string> ClientArgs(const std::string& kit, int server_port) {
  return {"-setdir",   kit,
          "-pilot",    ks_kit_launch::KIT_PILOT,
          "-nointro",  "-windowed",
          "-useport",  std::to_string(ks_test::FreeUdpPort()),
          "-directip", "127.0.0.1:" + std::to_string(server_port)};
}

TEST(KitNetPlay, AClientJoinsTheArenaWithDirectIPAndShowsItsScore) {
  ks_test::TempDir home{"ks-kit-net"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", home.file("server-kit"), fs::copy_options::recursive);
  // The pilot names a ship logo the kit does not carry: optional data, so its absence is no fault.
  const std::string absent_logo = "logo_0000ABCD.bgf";
  ks_kit_launch::WriteKitPilot(kit, ks_kit_launch::KIT_PILOT, absent_logo);

  // The server serves until the test leaves its stop file.
  ks_test::ProcessOptions options;
  options.env = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  const std::string stop = home.file("stop");
  const std::string steps = home.write("server.steps", "server arena.mnk 1 8\nserve 120 0 " + stop + "\n");
  ks_test::ChildProcess server(
      KS_MP_NODE, {"--kit", home.file("server-kit"), "--steps", steps, "-useport", "0", "-useip", "127.0.0.1"},
      options);
  std::string server_out;
  const std::string port_line = ks_test::wait_for_line(server, "mp: server port ", 10000, &server_out);
  ASSERT_FALSE(port_line.empty()) << server_out;
  const int port = std::stoi(port_line.substr(16));

  g_notes_file = home.file("notes.txt");
  fs::remove(kPicture);
  const ks_test::ChildResult client = ks_test::run_in_child([&] {
    alarm(120);  // a join that never ends ends the child instead of the test run
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    static const cinematic_calls watch{WatchJoin, PictureWhenPlaying};
    CinematicInstallTestCalls(&watch);
    std::string line;
    for (const std::string& a : ClientArgs(kit, port)) line += (line.empty() ? "" : " ") + a;
    WinMain(line.c_str());
  });
  home.write("stop", std::string("stop"));
  const ks_test::ProcessResult end = server.wait(30000);
  const std::string notes = ks_test::read_file(g_notes_file);
  const std::string all = notes + "client:\n" + client.out + client.err + "server:\n" + server_out + end.out;
  EXPECT_EQ(client.signal, 0) << all;
  EXPECT_EQ(ks_kit_log::Faults(client.out + client.err + server_out + end.out, kit), "");
  EXPECT_EQ(ks_kit_log::InfoLinesNaming(client.out + client.err, "The ship logo " + absent_logo), 1) << all;
  EXPECT_NE(notes.find("join state 13"), std::string::npos) << all;
  ASSERT_NE(notes.find("picture"), std::string::npos) << all;
  // The score line ("Kills 0  Deaths 0") is green text in the top-left corner of the HUD, where
  // nothing else the HUD draws is green.
  const ks_test::PngImage picture = ks_test::decode_png(ks_test::read_file(kPicture.string()));
  ASSERT_TRUE(picture.error.empty()) << picture.error;
  int green = 0;
  for (int y = 0; y < picture.height / 12; y++)
    for (int x = 0; x < picture.width / 3; x++) {
      const uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * picture.width + x) * picture.channels];
      if (p[1] > 160 && p[0] < 100 && p[2] < 140) green++;
    }
  EXPECT_GT(green, 20) << "no score line on " << kPicture;
  std::printf("The client's view with its score line: %s\n", kPicture.c_str());
}

}  // namespace
