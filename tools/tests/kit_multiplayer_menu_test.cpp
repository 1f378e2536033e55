// The way into a network game a player takes, end to end on a copy of the kit: an mp_node server
// hosts the kit's network mission on a loopback port, and the game main, in a forked child of this
// test (offscreen Mesa), is driven by pushed keys and clicks: M at the main menu opens the
// multiplayer menu with its connection list, "Direct TCP/IP" is chosen with OK, the kit module's
// own dialog takes "127.0.0.1:PORT" typed into its address line; its Info button shows the server's
// game and players in the game information window, its Rules button the host's options window;
// a click on Join then walks the client into the game (join state 13). Pictures of the multiplayer
// menu and of both windows are written for a person to look at.
#include <gtest/gtest.h>

#include <SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/screen_image.h"
#include "files/stringtable.h"
#include "game/cinematic.h"
#include "game/game_main.h"
#include "menus/menus.h"
#include "platform/application.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "render/renderer.h"
#include "tests/support/free_port.h"
#include "tests/support/png_reader.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/ui_harness.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"
#include "ui/newui_sheet.h"
#include "ui/ui_edit.h"
#include "ui/ui_system.h"
#include "ui/ui_window.h"

namespace {

namespace fs = std::filesystem;

const fs::path kPicture = fs::path(KS_BINARY_DIR) / "kit_multiplayer_menu.png";
const fs::path kInfoPicture = fs::path(KS_BINARY_DIR) / "kit_game_information.png";
const fs::path kOptionsPicture = fs::path(KS_BINARY_DIR) / "kit_game_options.png";
std::string g_notes;
std::string g_address;

void Note(const std::string& line) {
  if (FILE* f = std::fopen(g_notes.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

void Press(SDL_Keycode key, bool shift = false) {
  if (shift) ks_test::PushKey(SDLK_LSHIFT, true);
  ks_test::PushKey(key, true);
  ks_test::PushKey(key, false);
  if (shift) ks_test::PushKey(SDLK_LSHIFT, false);
}

UIGadget* Gadget(UIWindow* window, int id) {
  for (UIGadget* g = window ? window->GetFirstGadget() : nullptr; g; g = g->GetNext())
    if (g->GetID() == id) return g;
  return nullptr;
}

void Click(UIWindow* window, UIGadget* g) {
  ks_test::PushMouseMove(window->X() + g->X() + 4, window->Y() + g->Y() + 3);
  ks_test::PushMouseButton(SDL_BUTTON_LEFT, true);
  ks_test::PushMouseButton(SDL_BUTTON_LEFT, false);
}

// The multiplayer menu's connection list when it is the top window, else null.
newuiListBox* ConnectionList(UIWindow* top) {
  auto* tiled = dynamic_cast<newuiTiledWindow*>(top);
  if (!tiled || std::string(tiled->GetTitle()) != GetTableString(161)) return nullptr;
  for (int i = 0; i < tiled->GetSheet()->GetCount(); i++)
    if (tiled->GetSheet()->GetEntry(i)->kind == NEWUI_SHEET_LISTBOX)
      return tiled->GetSheet()->GetEntry(i)->extra.listbox;
  return nullptr;
}

// The frame on screen as a PNG for a person to look at; the note says it was written.
void SavePicture(const fs::path& file, const char* note) {
  if (screen_image* image = rend_CaptureScreen()) {
    for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
    if (screen_image_SavePNG(image, file.c_str())) Note(note);
    delete image;
  }
}

// The steps, each waiting for its screen and a few frames on it.
int g_step = 0, g_frames = 0;
void Driver(bool active) {
  GameDeferHandler(active);
  UIWindow* top = ui_GetTopWindow();
  newuiListBox* list = ConnectionList(top);
  // The kit module's dialog: an address line (4) and Join (1).
  const bool module_dialog = !list && Gadget(top, 4) && Gadget(top, 1);
  const bool main_menu = GetUICallback() == MainMenuUICallback && !list && !module_dialog;
  auto* tiled = dynamic_cast<newuiTiledWindow*>(top);
  const bool game_info = tiled && std::string(tiled->GetTitle()) == GetTableString(828);
  const bool game_options = Gadget(top, 221) && Gadget(top, 30);
  const bool on[] = {main_menu, list != nullptr, module_dialog, module_dialog, module_dialog,
                     game_info, module_dialog,   game_options,  module_dialog};
  if (g_step >= 9 || !on[g_step]) {
    g_frames = 0;
    return;
  }
  if (++g_frames < 6) return;
  g_frames = 0;
  switch (g_step) {
    case 0:
      Note("main menu");
      Press(SDLK_m);
      break;
    case 1: {
      char text[64];
      for (int i = 0; list->GetItem(i, text, sizeof text); i++) {
        Note(std::string("connection ") + text);
        if (std::string(text) == "Direct TCP/IP") list->SetCurrentIndex(i);
      }
      SavePicture(kPicture, "picture");
      Click(top, Gadget(top, UI_ID_OK));
      break;
    }
    case 2:
      Note("module dialog");
      Click(top, Gadget(top, 4));
      break;
    case 3: {
      // One key every other frame: a key pressed again in the next frame counts as held.
      static size_t typed = 0;
      const char c = g_address[typed++];
      if (c == ':')
        Press(SDLK_SEMICOLON, true);
      else
        Press(c == '.' ? SDLK_PERIOD : static_cast<SDL_Keycode>(c));
      g_frames = 4;
      if (typed < g_address.size()) return;
      break;
    }
    case 4: {
      char typed[64] = "";
      if (auto* edit = dynamic_cast<UIEdit*>(Gadget(top, 4))) edit->GetText(typed, sizeof typed);
      Note(std::string("typed ") + typed);
      Click(top, Gadget(top, 8));  // Info: the server's game and players
      break;
    }
    case 5: {
      for (int i = 0; i < tiled->GetSheet()->GetCount(); i++)
        if (tiled->GetSheet()->GetEntry(i)->kind == NEWUI_SHEET_LISTBOX) {
          char text[64];
          for (int r = 0; tiled->GetSheet()->GetEntry(i)->extra.listbox->GetItem(r, text, sizeof text); r++)
            Note(std::string("listed ") + text);
        }
      Note("game information");
      SavePicture(kInfoPicture, "information picture");
      Click(top, Gadget(top, UI_ID_CANCEL));
      break;
    }
    case 6: Click(top, Gadget(top, 5)); break;  // Rules: the host's game options
    case 7:
      Note("game options");
      SavePicture(kOptionsPicture, "options picture");
      Click(top, Gadget(top, UI_ID_CANCEL));
      break;
    case 8: Click(top, Gadget(top, 1)); break;  // Join
  }
  g_step++;
}

bool MainMenuDriven() {
  MenusInstallTestCalls(nullptr);
  App->set_defer_handler(Driver);
  const bool quit = MainMenu();
  App->set_defer_handler(GameDeferHandler);
  return quit;
}

// Each game frame: the join state as it changes; the run ends in the game.
int g_last_state = -1;
void WatchJoin() {
  if (!NetworkGame() || Player_num < 0 || Player_num >= MAX_NET_PLAYERS) return;
  const int state = NetPlayers[Player_num].join_state;
  if (state == g_last_state) return;
  g_last_state = state;
  Note("join state " + std::to_string(state));
  if (state == JOIN_PLAYING) {
    std::fflush(stdout);
    _exit(0);
  }
}

TEST(KitMultiplayerMenu, MThenDirectTcpIpJoinsAServerTypedIn) {
  ks_test::TempDir home{"ks-kit-mp-menu"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", home.file("server-kit"), fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);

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
  g_address = "127.0.0.1:" + std::to_string(std::stoi(port_line.substr(16)));

  g_notes = home.file("notes.txt");
  fs::remove(kPicture);
  const ks_test::ChildResult client = ks_test::run_in_child([&] {
    alarm(120);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    static const cinematic_calls watch{WatchJoin, nullptr};
    CinematicInstallTestCalls(&watch);
    static const menus_calls menu{MainMenuDriven, nullptr, nullptr};
    MenusInstallTestCalls(&menu);
    const std::string line = "-setdir " + kit + " -pilot " + ks_kit_launch::KIT_PILOT +
                             " -nointro -windowed -useport " + std::to_string(ks_test::FreeUdpPort());
    WinMain(line.c_str());
  });
  home.write("stop", std::string("stop"));
  const ks_test::ProcessResult end = server.wait(30000);
  const std::string notes = ks_test::file_exists(g_notes) ? ks_test::read_file(g_notes) : "";
  const std::string all = notes + "client:\n" + client.out + client.err + "server:\n" + server_out + end.out;
  EXPECT_EQ(client.exit_code, 0) << all;
  for (const std::string& seen :
       {std::string("main menu"), std::string("connection Direct TCP/IP"), std::string("picture"),
        std::string("module dialog"), "typed " + g_address, std::string("game information"),
        std::string("information picture"), std::string("game options"), std::string("options picture")})
    EXPECT_NE(notes.find(seen), std::string::npos) << seen << "\n" << all;
  const ks_test::PngImage picture = ks_test::decode_png(ks_test::read_file(kPicture.string()));
  EXPECT_TRUE(picture.error.empty()) << picture.error;
  std::printf("The multiplayer menu of the kit: %s\n", kPicture.c_str());
}

}  // namespace
