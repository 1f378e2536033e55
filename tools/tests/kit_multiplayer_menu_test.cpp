// The way into a network game a player takes, end to end on copies of the kit, with two copies of
// the game main on one machine, each in a forked child of this test (offscreen Mesa), driven by
// pushed keys and clicks, neither given a port: the first hosts from the menus (M at the main
// menu opens the multiplayer menu with its connection list, "Direct TCP/IP" is chosen with OK, Host
// in the kit module's own dialog), so the second finds the default port taken and takes another.
// The second goes the same way to the dialog, where "127.0.0.1:PORT" of the host is typed into its
// address line (which, at the second visit after that game, still holds it whole); its Info button shows the host's game and players in the game information window,
// its Rules button the host's options window; a click on Join then walks it into the game (join
// state 13). The host then quits: the player sees a box saying so over the main menu, dismisses it
// with Enter, and is left on the main menu alone. The host hosts again from the menus, and the
// player's first Info, the same way, finds its new game. Pictures of the multiplayer menu, both
// windows, the box and the main menu after it are written for a person to look at.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/screen_image.h"
#include "files/stringtable.h"
#include "game/cinematic.h"
#include "game/game_main.h"
#include "menus/menus.h"
#include "multiplayer/multi_gamelist.h"
#include "net/networking.h"
#include "platform/application.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "player/player.h"
#include "render/renderer.h"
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
const fs::path kQuitPicture = fs::path(KS_BINARY_DIR) / "kit_server_quit.png";
const fs::path kMenuPicture = fs::path(KS_BINARY_DIR) / "kit_menu_after_quit.png";
// The host's pilot: a callsign of its own beside the joining player's (not "Host": options are
// found without their sign, so "-pilot Host" would read as "+host").
constexpr const char* kHostPilot = "Skipper";
std::string g_notes;
// The other copy's notes: the host's for the player, the player's for the host.
std::string g_peer_notes;
std::string g_address;
// Which copy of the game this child is.
bool g_host = false;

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

bool PeerNoted(const std::string& line) {
  return ks_test::file_exists(g_peer_notes) && ks_test::read_file(g_peer_notes).find(line) != std::string::npos;
}

// The texts of a message box, one line each.
std::string BoxTexts(newuiMessageBox* box) {
  std::string texts;
  for (int i = 0; i < box->GetSheet()->GetCount(); i++)
    if (box->GetSheet()->GetEntry(i)->kind == NEWUI_SHEET_TEXT && box->GetSheet()->GetEntry(i)->title)
      texts += std::string(box->GetSheet()->GetEntry(i)->title) + "\n";
  return texts;
}

// The steps, each waiting for its screen and a few frames on it. The host takes the first three and
// then clicks Host; the player goes on to Info, Rules and Join, and after the host's quit to the
// box and the main menu behind it. Once the host runs its second game the player takes the way to
// Info again (steps 11 to 16 repeat 0 to 5).
constexpr int SECOND_ROUND = 11;
int g_step = 0, g_frames = 0;
size_t g_typed = 0;
int g_menu_entries = 0;
void Driver(bool active) {
  GameDeferHandler(active);
  UIWindow* top = ui_GetTopWindow();
  newuiListBox* list = ConnectionList(top);
  auto* box = dynamic_cast<newuiMessageBox*>(top);
  // The kit module's dialog: an address line (4) and Join (1).
  const bool module_dialog = !list && !box && Gadget(top, 4) && Gadget(top, 1);
  const bool main_menu = GetUICallback() == MainMenuUICallback && !list && !module_dialog && !box;
  auto* tiled = dynamic_cast<newuiTiledWindow*>(top);
  const bool game_info = tiled && std::string(tiled->GetTitle()) == GetTableString(828);
  const bool game_options = Gadget(top, 221) && Gadget(top, 30);
  const bool on[] = {main_menu,       list != nullptr, module_dialog, module_dialog,
                     module_dialog,   game_info,       module_dialog, game_options,
                     module_dialog,   box != nullptr,  main_menu,     main_menu && PeerNoted("host hosts again"),
                     list != nullptr, module_dialog,   module_dialog, module_dialog,
                     game_info};
  const int last = g_host ? 3 : SECOND_ROUND + 6;
  const bool second = g_step >= SECOND_ROUND;
  // Info is clicked once: a box in place of the game information means its first asking missed.
  if (!g_host && (g_step == 5 || g_step == SECOND_ROUND + 5) && box) {
    Note(std::string(second ? "second" : "first") + " Info missed: " + BoxTexts(box));
    std::fflush(stdout);
    _exit(3);
  }
  if (g_step >= last || !on[g_step]) {
    g_frames = 0;
    return;
  }
  if (++g_frames < 6) return;
  g_frames = 0;
  switch (second ? g_step - SECOND_ROUND : g_step) {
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
      if (!g_host && !second) SavePicture(kPicture, "picture");
      Click(top, Gadget(top, UI_ID_OK));
      break;
    }
    case 2:
      Note("module dialog");
      if (!g_host && second) {
        // Back after the game joined from this dialog: the line holds the whole address, port too.
        char shown[64] = "";
        if (auto* edit = dynamic_cast<UIEdit*>(Gadget(top, 4))) edit->GetText(shown, sizeof shown);
        Note(std::string("dialog shows ") + shown);
      }
      Click(top, Gadget(top, g_host ? 2 : 4));  // the host's Host, the player's address line
      g_typed = 0;
      break;
    case 3: {
      if (second) break;  // nothing to type: the line kept the address
      // One key every other frame: a key pressed again in the next frame counts as held.
      const char c = g_address[g_typed++];
      if (c == ':')
        Press(SDLK_SEMICOLON, true);
      else
        Press(c == '.' ? SDLK_PERIOD : static_cast<SDL_Keycode>(c));
      g_frames = 4;
      if (g_typed < g_address.size()) return;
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
      for (int i = 0; i < Num_network_games; i++)
        Note(std::string("game ") + Network_games[i].name + ", " + Network_games[i].mission_title + ", " +
             Network_games[i].module_name + ", " + Network_games[i].mission);
      if (second) {
        // The player's game was ended by its server, and still the first Info found the new one.
        Note("second game information");
        std::fflush(stdout);
        _exit(0);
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
    case 9:
      Note("box " + BoxTexts(box));
      SavePicture(kQuitPicture, "quit picture");
      Press(SDLK_RETURN);
      break;
    case 10:
      Note("main menu again");
      SavePicture(kMenuPicture, "menu picture");
      break;
  }
  g_step++;
}

bool MainMenuDriven();
const menus_calls kMenu{MainMenuDriven, nullptr, nullptr};

// The main menu with the driver; the host, back at it after its first game, hosts again, and after
// its second is done.
bool MainMenuDriven() {
  if (++g_menu_entries > 2 && g_host) {
    Note("host back at the main menu");
    std::fflush(stdout);
    _exit(0);
  }
  // A host's game ends in the connection's dialog, where Host starts the next.
  if (g_menu_entries == 2 && g_host) {
    g_step = 2;
    g_frames = 0;
  }
  MenusInstallTestCalls(nullptr);
  App->set_defer_handler(Driver);
  const bool quit = MainMenu();
  App->set_defer_handler(GameDeferHandler);
  MenusInstallTestCalls(&kMenu);
  return quit;
}

// Each game frame. The player's join state as it changes. The host says its port once its game
// runs, and quits once a player has been in the game for a moment; its second game ends once the
// player has seen it through Info.
int g_last_state = -1;
int g_playing_frames = 0;
void WatchJoin() {
  if (!NetworkGame() || Player_num < 0 || Player_num >= MAX_NET_PLAYERS) return;
  if (g_host) {
    if (g_last_state < 0) {
      Note("host port " + std::to_string(Game_port));
      g_last_state = 0;
    }
    if (g_menu_entries == 2) {
      if (g_last_state == 0) {
        Note("host hosts again");
        g_last_state = 1;
      }
      if (++g_playing_frames % 10 == 0 && PeerNoted("second game information")) {
        Note("host quits again");
        Netgame.flags |= NGF_LEAVE_REQUESTED;
      }
      return;
    }
    bool playing = false;
    for (int i = 1; i < MAX_NET_PLAYERS; i++)
      playing |= (NetPlayers[i].flags & NPF_CONNECTED) && NetPlayers[i].join_state == JOIN_PLAYING;
    if (playing && ++g_playing_frames == 30) {
      Note("host quits");
      Netgame.flags |= NGF_LEAVE_REQUESTED;
    }
    return;
  }
  const int state = NetPlayers[Player_num].join_state;
  if (state == g_last_state) return;
  g_last_state = state;
  Note("join state " + std::to_string(state));
}

// Runs the game main in this (forked) process as a player starts it, on kit with pilot, without a
// port: a copy of the game as a player runs it beside another.
void RunGame(const std::string& home, const std::string& kit, const char* pilot, bool boxes) {
  alarm(150);
  // Whole lines reach the files even when the alarm ends a stuck run.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  for (const auto& [name, value] : ks_test::offscreen_game_env(home)) setenv(name.c_str(), value.c_str(), 1);
  // The player answers boxes as they come.
  if (boxes) unsetenv("KS_NO_MESSAGEBOX");
  static const cinematic_calls watch{WatchJoin, nullptr};
  CinematicInstallTestCalls(&watch);
  MenusInstallTestCalls(&kMenu);
  const std::string line = "-setdir " + kit + " -pilot " + pilot + " -nointro -windowed";
  WinMain(line.c_str());
}

TEST(KitMultiplayerMenu, MThenDirectTcpIpJoinsAServerTypedIn) {
  ks_test::TempDir home{"ks-kit-mp-menu"};
  const std::string kit = home.file("kit"), host_kit = home.file("host-kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", host_kit, fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);
  ks_kit_launch::WriteKitPilot(host_kit, kHostPilot);
  const std::string host_notes = home.file("host-notes.txt"), host_out = home.file("host-out.txt");
  g_notes = home.file("notes.txt");
  // Each copy has a home of its own: its settings, its lock.
  for (const char* h : {"home-h", "home-p"}) {
    fs::create_directories(home.file(h));
    fs::permissions(home.file(h), fs::perms::owner_all, fs::perm_options::replace);
  }

  // The host, left running beside the player.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t host = fork();
  if (host == 0) {
    if (!std::freopen(host_out.c_str(), "w", stdout) || !std::freopen(host_out.c_str(), "a", stderr)) _exit(126);
    g_host = true;
    g_peer_notes = g_notes;
    g_notes = host_notes;
    RunGame(home.file("home-h"), host_kit, kHostPilot, false);
    _exit(0);
  }
  ASSERT_GT(host, 0);
  std::string port;
  for (int i = 0; i < 1200 && port.empty(); i++) {
    const std::string notes = ks_test::file_exists(host_notes) ? ks_test::read_file(host_notes) : "";
    if (const size_t at = notes.find("host port ");
        at != std::string::npos && notes.find('\n', at) != std::string::npos)
      port = notes.substr(at + 10, notes.find('\n', at) - at - 10);
    else
      usleep(100000);
  }
  const auto host_text = [&] {
    return "host notes:\n" + (ks_test::file_exists(host_notes) ? ks_test::read_file(host_notes) : "") + "host:\n" +
           ks_test::read_file(host_out);
  };
  if (port.empty()) ks_test::wait_for_child(host, nullptr, 0);  // killed and reaped
  ASSERT_FALSE(port.empty()) << host_text();
  g_address = "127.0.0.1:" + port;

  g_peer_notes = host_notes;
  fs::remove(kPicture);
  fs::remove(kQuitPicture);
  fs::remove(kMenuPicture);
  const ks_test::ChildResult client =
      ks_test::run_in_child([&] { RunGame(home.file("home-p"), kit, ks_kit_launch::KIT_PILOT, true); });
  // The host ends by itself once back at its main menu (else it is killed after 30 s).
  int status = 0;
  const bool host_ended = ks_test::wait_for_child(host, &status, 30000) == ks_test::ChildWait::ended;
  const std::string notes = ks_test::file_exists(g_notes) ? ks_test::read_file(g_notes) : "";
  const std::string all = notes + "client:\n" + client.out + client.err + host_text();
  EXPECT_EQ(client.exit_code, 0) << all;
  EXPECT_EQ(notes.find("Info missed"), std::string::npos) << all;
  EXPECT_NE(host_text().find("host hosts again"), std::string::npos) << all;
  EXPECT_TRUE(host_ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << all;
  EXPECT_NE(host_text().find("host back at the main menu"), std::string::npos) << all;
  // The second copy could not have the host's port; it took one of its own and said so.
  if (port == "2092") {
    EXPECT_NE((client.out + client.err).find("Port 2092 is in use (another copy of the game?)"), std::string::npos)
        << all;
  }
  for (const std::string& seen :
       {std::string("main menu"), std::string("connection Direct TCP/IP"), std::string("picture"),
        std::string("module dialog"), "typed " + g_address, std::string("game Kit arena, ") + ks_kit::KIT_ARENA_NAME,
        std::string("game information"), std::string("information picture"), std::string("game options"),
        std::string("options picture"), std::string("join state 13"), std::string("box The server has quit.\n"),
        std::string("quit picture"), std::string("main menu again"), std::string("menu picture"),
        "dialog shows " + g_address, std::string("second game information")})
    EXPECT_NE(notes.find(seen), std::string::npos) << seen << "\n" << all;
  const ks_test::PngImage picture = ks_test::decode_png(ks_test::read_file(kPicture.string()));
  EXPECT_TRUE(picture.error.empty()) << picture.error;
  std::printf("The multiplayer menu of the kit: %s\n", kPicture.c_str());
  std::printf("The box after the server quit, and the main menu after it: %s %s\n", kQuitPicture.c_str(),
              kMenuPicture.c_str());
}

}  // namespace
