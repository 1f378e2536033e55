// The host's options window and settings file dialogs, the information window of a listed game
// against a raw UDP server on loopback, the mission download-address exchange with its choice,
// and the unpacking of mission packages built in the test, on the offscreen renderer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/netgame.h"
#include "menus/tests/gl/controls_fixture.h"
#include "multiplayer/multi_gamelist.h"
#include "multiplayer/multi_join.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/controls_link.h"
#include "render/grtext.h"
#include "services/mission_download.h"
#include "services/multi_dialogs.h"
#include "tests/support/console_tap.h"
#include "tests/support/free_port.h"
#include "tests/support/multi_rank_packets.h"
#include "tests/support/udp_peer.h"
#include "tests/support/zip_writer.h"
#include "ui/newui_gadgets.h"
#include "ui/newui_sheet.h"
#include "ui/ui_edit.h"
#include "ui/ui_filedialog.h"
#include "ui/ui_skin.h"

namespace {

using ks_test::UiScript;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The game socket, once per process on a port the system chooses.
uint16_t game_socket_port() {
  static const uint16_t port = [] {
    // The initialiser of a local static runs once, so every test in the process shares this one
    // bound socket. The port goes into Game_port before the two init calls. A socket that was not
    // bound gives 0, which SetUp turns into a failed test.
    Game_port = static_cast<uint16_t>(ks_test::FreeUdpPort());
    nw_InitNetworking();
    nw_InitSockets();
    return Socket_bound ? Socket_port : uint16_t{0};
  }();
  return port;
}

network_address loopback(uint16_t port) {
  network_address a{};
  a.address = ks_test::loopback_address();
  a.port = port;
  a.connection_type = CONNECTION_IP;
  return a;
}

// A packet of the protocol: type, little-endian length, payload.
Bytes packet(uint8_t type, const Bytes& payload) {
  // The two zero bytes hold the place of the length, which is patched in once the payload is
  // appended. The length counts the three header bytes too, so an empty payload reads 3, 0, as in
  // the requests the servers expect below. A payload of 300 bytes gives 303, stored as 0x2F, 0x01.
  Bytes b{type, 0, 0};
  b.reserve(3 + payload.size());  // GCC 12 warns falsely of the insert into a vector of three
  b.insert(b.end(), payload.begin(), payload.end());
  b[1] = static_cast<uint8_t>(b.size());
  b[2] = static_cast<uint8_t>(b.size() >> 8);
  return b;
}
// On the wire a game datagram starts with its channel byte.
Bytes datagram(const Bytes& packet_bytes) {
  // The channel byte is not counted in the packet's own length, so in a received datagram the
  // packet type stands at index 1.
  Bytes b{NW_CHANNEL_GAME};
  b.reserve(1 + packet_bytes.size());
  b.insert(b.end(), packet_bytes.begin(), packet_bytes.end());
  return b;
}
// Each name is followed by its own zero byte. With end set, one more zero follows, an empty name
// that closes the list: {"late"} becomes the four letters and then two zeros.
Bytes zero_separated(std::initializer_list<std::string> names, bool end) {
  Bytes b;
  for (const std::string& n : names) {
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
  }
  if (end) b.push_back(0);
  return b;
}
// The payload is a length byte, the mission name with its zero, the number of addresses, and then
// for each address a length byte, a zero byte, the text and its zero. Lengths include the
// terminator: "pit.mnk" is announced as 8, and an empty address is sent as 1, 0, 0. A length must
// fit one byte, so texts may have at most 254 characters.
Bytes mission_info(const std::string& mission, std::initializer_list<std::string> urls) {
  Bytes p{static_cast<uint8_t>(mission.size() + 1)};
  p.insert(p.end(), mission.begin(), mission.end());
  p.push_back(0);
  p.push_back(static_cast<uint8_t>(urls.size()));
  for (const std::string& u : urls) {
    p.push_back(static_cast<uint8_t>(u.size() + 1));
    p.push_back(0);
    p.insert(p.end(), u.begin(), u.end());
    p.push_back(0);
  }
  return packet(MP_MISSION_INFO, p);
}

// What a scripted server heard: the UI clock at each request.
struct server_log {
  // Its size is also the number of requests heard so far, by which a scripted server can choose
  // its reply.
  std::vector<int64_t> request_ms;
};

// Fixture for the join and host dialogs. Each test gets a temporary folder as the game's base
// directory, a cleared Netgame, the shared game socket and message boxes that really open. The
// static helpers only queue work on a UiScript; it is carried out while the dialog under test runs
// its own loop.
class JoinCheckTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be looked
    // for here before anything is built on the base fixture.
    if (HasFatalFailure()) return;
    // The call hands back the earlier base directory, which TearDown copies into Base_directory
    // again.
    saved_base_ = UseMultiplayerBase(dir_);
    fs::create_directories(dir_.file("missions"));
    fs::create_directories(dir_.file("custom/settings"));
    Netgame = netgame_info{};
    // The scripted servers send their answers to this port, so without a bound socket no exchange
    // could work. A fatal failure here keeps the test body from running.
    ASSERT_NE(game_socket_port(), 0);
    MultiInstallJoinHandlers();
    MultiResetAnswerLimit();
    saved_threshold_ = Log_threshold;
    // The tests read and answer real message boxes, so the variable is cleared while they run.
    // TearDown sets it to 1 again, whatever it held before.
    unsetenv("KS_NO_MESSAGEBOX");
    saved_title_font_ = game_font_table[BIG_BRIEFING_FONT];
    game_font_table[BIG_BRIEFING_FONT] = font_;
  }
  // GoogleTest calls this even when SetUp stopped early or an assertion ended the test body.
  // Globals that single tests change, such as the log threshold and Mouselook_enabled, are
  // therefore put back here and not at the end of those tests. The base class, set up first, is
  // torn down last.
  void TearDown() override {
    Log_threshold = saved_threshold_;
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    game_font_table[BIG_BRIEFING_FONT] = saved_title_font_;
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    Netgame = netgame_info{};
    Mouselook_enabled = 0;
    UI_abort_flag = 0;
    ControlsScreenTest::TearDown();
  }

  // Texts of the message box on top ("" when the top window is none).
  static std::string box_text() {
    // The cast of a null pointer gives null, so having no window at all counts the same as having
    // another kind of window on top.
    auto* box = dynamic_cast<newuiMessageBox*>(ui_GetTopWindow());
    if (!box) return "";
    std::string all;
    newuiSheet* sheet = box->GetSheet();
    for (int i = 0; i < sheet->GetCount(); i++)
      if (sheet->GetEntry(i)->kind == NEWUI_SHEET_TEXT && sheet->GetEntry(i)->title) all += sheet->GetEntry(i)->title;
    // Removing all white space makes the result independent of where the box wraps its lines.
    // Expected texts must therefore be written without spaces, as in "notaplainfilename".
    all.erase(std::remove_if(all.begin(), all.end(), ::isspace), all.end());
    // A box without text still has to differ from no box, for which the empty string is reserved.
    return all.empty() ? "<box>" : all;
  }
  // From pass `from` on, every message box is noted and answered with key; each pass also runs
  // step (the scripted server).
  static void each_pass(UiScript& script, int from, int to, std::vector<std::string>* boxes, SDL_Keycode key,
                        std::function<void()> step = nullptr) {
    // The range is half open: passes from to to - 1 are covered. Every pass gets its own copy of
    // step, so a step must keep its state in variables captured by reference, and those and boxes
    // must outlive the run. A box still open in the next pass would be noted again, so tests that
    // count boxes rely on the key closing it within one pass.
    for (int pass = from; pass < to; pass++)
      script.Call(pass, [boxes, key, step] {
        // The step comes before the look for a box, because the early return below would otherwise
        // silence the scripted server in each pass without one.
        if (step) step();
        const std::string text = box_text();
        if (text.empty()) return;
        if (boxes) boxes->push_back(text);
        ks_test::PushKey(key, true);
        ks_test::PushKey(key, false);
      });
  }
  template <typename F>
  void run(UiScript& script, int passes, F body) {
    // The body enters the UI loop of the dialog under test and returns when that closes; the
    // script's steps are played in between. A script that reports a failure fails the test here,
    // even when the dialog returned normally.
    script.Install(passes);
    body();
    script.Uninstall();
    EXPECT_EQ(script.Failure(), "");
  }
  // The file dialog on top: its path box gets text, and Enter confirms it.
  static void choose_path(UiScript& script, int pass, const std::string& path) {
    // The text is set and the path box focused in the same pass as the Enter queued below, so the
    // key reaches the path box and not the file list. Gadgets flagged as slaves are passed over,
    // as the static_cast holds only for the edit box itself. Without a window the loop does not
    // run.
    script.Call(pass, [path] {
      UIWindow* w = ui_GetTopWindow();
      for (UIGadget* g = w ? w->GetFirstGadget() : nullptr; g; g = g->GetNext())
        if (g->GetID() == UID_FD_PATH && !(g->GetFlags() & UIF_SLAVE)) {
          static_cast<UIEdit*>(g)->SetText(path.c_str());
          w->SetFocus(g);
        }
    });
    script.Key(pass, SDLK_RETURN);
  }
  static void set_edit(UiScript& script, int pass, int id, const char* text) {
    script.Call(pass, [id, text] {
      auto* edit = static_cast<UIEdit*>(find(id));
      // ASSERT_NE returns from this lambda alone, so a missing box is reported and the script's
      // later steps still run.
      ASSERT_NE(edit, nullptr) << id;
      edit->SetText(text);
    });
  }
  // Files below the test folder, relative, sorted.
  std::vector<std::string> tree() const {
    std::vector<std::string> out;
    // The iterator lists symbolic links without following them, and lexically_relative works on
    // the path text alone, so a link appears under its own name. The order of a directory walk is
    // unspecified, hence the sort.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path()))
      out.push_back(e.path().lexically_relative(dir_.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  ks_test::TempDir dir_{"ks-join-check"};
  std::string saved_base_;
  // These initial values are what TearDown writes back when SetUp stopped before saving the real
  // ones.
  int saved_threshold_ = 4;
  int saved_title_font_ = 0;
};

// ---- The options window ----

TEST_F(JoinCheckTest, OptionsWindowLaysOutItsGadgetsAndStoresOnlyWhenConfirmed) {
  // With all set, the box for the most players takes id 2 and moves the packet rate and the
  // respawn time on to ids 3 and 4; without it they are 2 and 3. The rows of switches and the
  // difficulty list also stand lower in the full layout.
  struct layout_case {
    int all;
    int pps_id, respawn_id, switch_y, difficulty_y;
  } cases[] = {{1, 3, 4, 230, 295}, {0, 2, 3, 195, 210}};
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.all);
    // Both rounds have to start alike, and confirming at the end of the first changes several of
    // these fields, so they are all set again.
    Netgame.flags = NGF_TIME_LIMIT | NGF_BRIGHT_SHIPS | NGF_MOUSELOOK;
    Netgame.time_limit = 12;
    Netgame.kill_goal = 7;  // shown as 0: the kill goal is off
    Netgame.packets_per_second = 9;
    Netgame.respawn_time = 60;
    Netgame.max_players = 8;
    Netgame.difficulty = 3;
    UiScript script;
    // The checks run in pass 3, before the first click in pass 4 can change anything.
    script.Call(3, [&] {
      EXPECT_EQ(static_cast<UIEdit*>(find(0))->GetBuffer(), std::string("12"));
      EXPECT_EQ(static_cast<UIEdit*>(find(1))->GetBuffer(), std::string("0"));
      EXPECT_EQ(static_cast<UIEdit*>(find(c.pps_id))->GetBuffer(), std::string("9"));
      EXPECT_EQ(static_cast<UIEdit*>(find(c.respawn_id))->GetBuffer(), std::string("60"));
      EXPECT_EQ(find(c.pps_id)->X(), 460);
      EXPECT_EQ(find(c.pps_id)->Y(), 80);
      EXPECT_EQ(find(MGO_ID_ACCURATE_WEAPONS)->Y(), c.switch_y);
      EXPECT_EQ(find(MGO_ID_MOUSELOOK)->Y(), c.switch_y + 60);
      EXPECT_EQ(find(MGO_ID_DIFFICULTY)->Y(), c.difficulty_y);
      EXPECT_EQ(static_cast<UIListBox*>(find(MGO_ID_DIFFICULTY))->GetCurrentIndex(), 3);
      for (int id : {MGO_ID_CLIENT_SERVER, MGO_ID_PEER_PEER, MGO_ID_PERMISSABLE, MGO_ID_ROTATION})
        EXPECT_EQ(find(id) != nullptr, c.all != 0) << id;
      if (c.all) EXPECT_EQ(static_cast<UIEdit*>(find(2))->GetBuffer(), std::string("8"));
    });
    script.Capture(4, c.all ? "game_options_all" : "game_options_host");
    if (c.all) click(script, 4, MGO_ID_PEER_PEER);
    click(script, 8, MGO_ID_ACCURATE_WEAPONS);
    set_edit(script, 12, 1, "25");
    set_edit(script, 12, c.respawn_id, "5");
    click(script, 12, UI_ID_CANCEL);
    WithScript(script, [&] { MultiGameOptionsMenu(c.all); });
    keep(script, c.all ? "game_options_all" : "game_options_host");
    // The switches and the model stay; the boxes waited for confirming.
    EXPECT_EQ(Netgame.flags & NGF_ACCURATE_WEAPONS, static_cast<uint32_t>(NGF_ACCURATE_WEAPONS));
    // Only the full layout has the peer-to-peer button, and only there was it clicked; the other
    // round must leave the flag clear.
    EXPECT_EQ((Netgame.flags & NGF_PEER_TO_PEER) != 0, c.all != 0);
    // Neither the 0 the box showed nor the 25 typed into it reached the setting, because the
    // window was cancelled.
    EXPECT_EQ(Netgame.kill_goal, 7u);
    EXPECT_EQ(Netgame.respawn_time, 60u);

    // The same edits are made again and confirmed this time. Values out of range are brought to a
    // limit when stored: a respawn time of 5 becomes 15 and a packet rate of 300 becomes 44. A
    // kill goal of 25 also switches on its flag, which was off before.
    UiScript confirm;
    set_edit(confirm, 3, 1, "25");
    set_edit(confirm, 3, c.respawn_id, "5");
    set_edit(confirm, 3, c.pps_id, "300");
    confirm.Call(3, [] { static_cast<UIListBox*>(find(MGO_ID_DIFFICULTY))->SetCurrentIndex(1); });
    click(confirm, 4, UI_ID_OK);
    WithScript(confirm, [&] { MultiGameOptionsMenu(c.all); });
    EXPECT_EQ(Netgame.kill_goal, 25u);
    EXPECT_TRUE(Netgame.flags & NGF_KILL_GOAL);
    EXPECT_EQ(Netgame.respawn_time, 15u);
    EXPECT_EQ(Netgame.packets_per_second, 44);
    EXPECT_EQ(Netgame.difficulty, 1);
    EXPECT_EQ(Netgame.max_players, 8u);
  }
}

TEST_F(JoinCheckTest, SettingsSaveThenLoadRoundTripAndAFailedSaveSaysSo) {
  Netgame.flags = NGF_KILL_GOAL | NGF_MOUSELOOK;
  Netgame.kill_goal = 33;
  Netgame.respawn_time = 90;
  snprintf(Netgame.name, sizeof Netgame.name, "Friday");
  {
    UiScript script;
    // The name typed ends in .txt, but the file has to appear as friday.mps: the extension is
    // replaced, not added after the typed one.
    choose_path(script, 4, dir_.file("custom/settings/friday.txt"));
    WithScript(script, [] { MultiSaveSettingsDialog(); });
  }
  ASSERT_TRUE(fs::exists(dir_.file("custom/settings/friday.mps")));
  EXPECT_FALSE(fs::exists(dir_.file("custom/settings/friday.txt")));
  const netgame_info saved = Netgame;
  // The live settings are moved away from the saved ones, so the comparisons below can only hold
  // if loading really brings the values back.
  Netgame.kill_goal = 0;
  Netgame.respawn_time = 15;
  Netgame.flags = 0;
  {
    UiScript script;
    choose_path(script, 4, dir_.file("custom/settings/friday.mps"));
    WithScript(script, [] { MultiLoadSettingsDialog(); });
  }
  EXPECT_EQ(Netgame.kill_goal, saved.kill_goal);
  EXPECT_EQ(Netgame.respawn_time, saved.respawn_time);
  EXPECT_EQ(Netgame.flags & (NGF_KILL_GOAL | NGF_MOUSELOOK), saved.flags & (NGF_KILL_GOAL | NGF_MOUSELOOK));

  // A folder where the file should go: the save cannot be made, and a box says so.
  fs::create_directories(dir_.file("custom/settings/blocked.mps"));
  std::vector<std::string> boxes;
  UiScript script;
  // The bare name is completed to blocked.mps and so meets the folder made above. Boxes are
  // watched from pass 5, after the Enter of pass 4, and Enter dismisses the one that reports the
  // failure.
  choose_path(script, 4, dir_.file("custom/settings/blocked"));
  each_pass(script, 5, 60, &boxes, SDLK_RETURN);
  WithScript(script, [] { MultiSaveSettingsDialog(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("blocked.mps"), std::string::npos) << boxes[0];
}

// A player who goes up a folder in the save dialog and types a bare name finds the file in that
// folder, and Load opens there with the file listed: Enter on the list's first row loads it.
TEST_F(JoinCheckTest, SettingsSavedInTheFolderTheDialogShowsAreListedByLoad) {
  Netgame.flags = NGF_KILL_GOAL;
  Netgame.kill_goal = 41;
  Netgame.respawn_time = 75;
  std::string shown;
  {
    UiScript script;
    // The click on the parent button is given until pass 8 to take effect. Then the path box is
    // read, and only in pass 9 is the name typed over it, so shown holds the folder and not the
    // new name.
    click(script, 2, UID_FD_PARENT);
    script.Call(8, [&] {
      if (UIGadget* g = find(UID_FD_PATH)) shown = static_cast<UIEdit*>(g)->GetBuffer();
    });
    choose_path(script, 9, "duel");
    WithScript(script, [] { MultiSaveSettingsDialog(); });
  }
  EXPECT_EQ(shown, "custom") << "the parent of custom/settings, shown from the game's folder";
  EXPECT_TRUE(fs::exists(dir_.file("custom/duel.mps")));
  EXPECT_FALSE(fs::exists(dir_.file("duel.mps"))) << "not the game's folder";
  EXPECT_FALSE(fs::exists(dir_.file("custom/settings/duel.mps")));

  Netgame.kill_goal = 0;
  Netgame.respawn_time = 15;
  Netgame.flags = 0;
  std::vector<std::string> rows;
  {
    UiScript script;
    // Nothing is typed in the load dialog. The rows are read one pass before Enter is pressed,
    // while the dialog is still open. If the list is not found, rows stays empty and the check
    // below prints that.
    script.Call(2, [&] {
      auto* list = static_cast<newuiListBox*>(find(UID_FD_FILES));
      char row[512];
      for (int i = 0; list && i < list->GetNumItems(); i++)
        if (list->GetItem(i, row, sizeof row)) rows.push_back(row);
    });
    script.Key(3, SDLK_RETURN);
    WithScript(script, [] { MultiLoadSettingsDialog(); });
  }
  EXPECT_NE(std::find(rows.begin(), rows.end(), "duel.mps"), rows.end()) << ::testing::PrintToString(rows);
  EXPECT_EQ(Netgame.kill_goal, 41u);
  EXPECT_EQ(Netgame.respawn_time, 75u);
  EXPECT_TRUE(Netgame.flags & NGF_KILL_GOAL);
}

// ---- The game information window ----

TEST_F(JoinCheckTest, GameInformationAsksTheServerUntilItAnswersAndShowsItsPlayers) {
  ks_test::UdpPeer server;
  // A second loopback address gives these packets a sender other than the server that was asked.
  ks_test::UdpPeer stranger(0x0200007F);  // 127.0.0.2
  network_game game{};
  game.addr = loopback(server.port());
  // The doubled percent sign leaves a literal "%s" in the name. It has to be shown as it stands,
  // which would fail if the name were ever used as a format.
  snprintf(game.name, sizeof game.name, "Night %%s game");
  snprintf(game.mission_title, sizeof game.mission_title, "The Pit");
  game.curr_num_players = 3;
  game.max_num_players = 8;
  game.flags = NGF_PEER_TO_PEER | NGF_PERMISSABLE | NGF_MOUSELOOK;
  game.difficulty = 9;
  strings_.Set(827, "Mission: %s");
  strings_.Set(826, "%d of %d players");
  server_log heard;
  std::vector<std::string> listed, texts;
  const ks_test::VirtualClock* clock = clock_.get();
  // Runs once a pass and does two jobs: it plays the server, then reads the window as soon as that
  // is complete. The first request is answered only by the stranger, so the client has to ignore
  // that list and ask again; the second gets the real one.
  auto serve = [&] {
    Bytes got;
    while (server.receive(&got, nullptr, 0)) {
      EXPECT_EQ(got, datagram({MP_PLAYER_LIST_REQUEST, 3, 0}));
      heard.request_ms.push_back(clock->NowMs());
      if (heard.request_ms.size() == 1)  // a list from elsewhere is not the server's
        stranger.send_to(game_socket_port(), datagram(packet(MP_PLAYER_LIST, zero_separated({"Intruder"}, true))));
      if (heard.request_ms.size() == 2)
        server.send_to(game_socket_port(),
                       datagram(packet(MP_PLAYER_LIST, zero_separated({"zed", "Alpha", "mike", "Bravo"}, true))));
    }
    auto* tiled = dynamic_cast<newuiTiledWindow*>(ui_GetTopWindow());
    // The window is read once, and only when its sheet has at least 12 entries; until then another
    // window may be on top.
    if (!tiled || !listed.empty() || tiled->GetSheet()->GetCount() < 12) return;
    newuiSheet* sheet = tiled->GetSheet();
    for (int i = 0; i < sheet->GetCount(); i++) {
      const newuiSheetGadget* e = sheet->GetEntry(i);
      if (e->kind == NEWUI_SHEET_LISTBOX) {
        // In display order: the row each insertion index is shown at.
        newuiListBox* list = e->extra.listbox;
        // The list is filled by display place, not in the order of arrival: "zed" was sent first,
        // so it has index 0, but is shown last and goes to listed[3]. at() throws if a place lies
        // outside the list.
        listed.assign(static_cast<size_t>(list->GetNumItems()), "");
        char row[64];
        for (int r = 0; list->GetItem(r, row, sizeof row); r++) {
          list->SetCurrentIndex(r);
          listed.at(static_cast<size_t>(list->GetSelectedPosition())) = row;
        }
      } else if (e->title) {
        texts.push_back(e->title);
      }
    }
  };
  UiScript script;
  each_pass(script, 1, 120, nullptr, SDLK_RETURN, serve);
  script.Capture(60, "game_information");
  click(script, 60, UI_ID_CANCEL);
  run(script, 400, [&] { ShowNetgameInfo(&game); });
  keep(script, "game_information");
  ASSERT_EQ(heard.request_ms.size(), 2u);
  // The times come from the virtual clock, which moves on pass by pass, so the two seconds are
  // only met within some slack.
  EXPECT_NEAR(heard.request_ms[1] - heard.request_ms[0], 2000, 300);
  EXPECT_EQ(listed, (std::vector<std::string>{"Alpha", "Bravo", "mike", "zed"}));
  ASSERT_GE(texts.size(), 11u);
  EXPECT_EQ(texts[0], "Night %s game");
  EXPECT_EQ(texts[1], "Mission: The Pit");
  EXPECT_EQ(texts[2], "3 of 8 players");
  EXPECT_EQ(texts[3], "E21: E134");     // a difficulty outside 0..4
  EXPECT_EQ(texts[4], "Server: E435");  // a table text that takes no text is not used as a format
  // With the window closed the buffer pointer must be cleared again, since the handler for a late
  // list would otherwise still have a place to write to.
  EXPECT_EQ(Player_list_buffer, nullptr);
  // An answer after the window closed has nowhere to go.
  Player_list_arrived = false;
  server.send_to(game_socket_port(), datagram(packet(MP_PLAYER_LIST, zero_separated({"late"}, true))));
  // The datagram crosses a real socket, so this wait is in real time; the virtual clock has no
  // effect on its delivery.
  usleep(20000);
  MultiProcessIncoming();
  EXPECT_FALSE(Player_list_arrived);
}

// A server's game-information answer and player list carry texts that do not fit or cannot be
// drawn: a mission title of 49 letters, a line feed in the game's name, other control bytes in the
// title and in a callsign. Every line of the window ends inside its frame, and each control byte
// reads "?", as in the join's boxes.
TEST_F(JoinCheckTest, GameInformationKeepsTheServersTextsInsideTheWindowWithControlBytesAsQuestionMarks) {
  ks_test::UdpPeer server;
  ks_test::mp_game_info_fields answer;
  answer.name = "Night\ngame\t";
  answer.mission = "pit.mnk";
  // One escape byte, 46 letters and two more control bytes make the 49 characters asserted below.
  answer.mission_title = "\x1b" + std::string(46, 'W') + "\x01\x7f";
  ASSERT_EQ(answer.mission_title.size(), 49u);
  answer.connection = "Direct TCP~IP";
  answer.players = 2;
  strings_.Set(827, "Mission: %s");
  // Emptying the list first makes sure that the entry found below comes from this server's answer.
  Num_network_games = 0;
  MultiAskForGameInfo(ks_test::loopback_address(), server.port());
  Bytes got;
  ASSERT_TRUE(server.receive(&got, nullptr, 2000));
  EXPECT_EQ(got.at(1), MP_GAME_INFO_REQUEST);
  ASSERT_TRUE(server.send_to(game_socket_port(), datagram(ks_test::mp_game_info(answer))));
  const network_game* entry = nullptr;
  // Polls for at most 400 rounds of 5 ms, about two seconds of real time. The call with zeros is
  // repeated until the server's entry, recognised by its port, stands in Network_games. The
  // pointer kept refers into that array.
  for (int i = 0; i < 400 && !entry; i++) {
    MultiAskForGameInfo(0, 0);
    for (int g = 0; g < Num_network_games; g++)
      if (Network_games[g].addr.port == server.port()) entry = &Network_games[g];
    if (!entry) usleep(5000);
  }
  ASSERT_NE(entry, nullptr) << "the answer never came in";

  struct shown_text {
    std::string text;
    int right;  // the text's right end in the window
  };
  std::vector<shown_text> texts;
  std::vector<std::string> listed;
  int window_w = 0;
  // Unlike the server in the test before, this one answers every request at once. The texts are
  // collected a single time, when the sheet is complete.
  auto serve = [&] {
    Bytes request;
    while (server.receive(&request, nullptr, 0))
      server.send_to(game_socket_port(),
                     datagram(packet(MP_PLAYER_LIST, zero_separated({"Bad\x02sign\n", "Fine"}, true))));
    auto* tiled = dynamic_cast<newuiTiledWindow*>(ui_GetTopWindow());
    if (!tiled || !texts.empty() || tiled->GetSheet()->GetCount() < 12) return;
    window_w = tiled->W();
    newuiSheet* sheet = tiled->GetSheet();
    for (int i = 0; i < sheet->GetCount(); i++) {
      const newuiSheetGadget* e = sheet->GetEntry(i);
      if (e->kind == NEWUI_SHEET_LISTBOX) {
        char row[64];
        for (int r = 0; e->extra.listbox->GetItem(r, row, sizeof row); r++) listed.emplace_back(row);
      } else if (e->kind == NEWUI_SHEET_GROUP && e->title && e->gadget) {
        // The right end is taken from the laid-out gadget, not worked out from the text, so it
        // shows where the line really stops in the window.
        texts.push_back({e->title, e->gadget->X() + e->gadget->W()});
      }
    }
  };
  UiScript script;
  each_pass(script, 1, 120, nullptr, SDLK_RETURN, serve);
  script.Capture(60, "game_information_server_texts");
  click(script, 60, UI_ID_CANCEL);
  run(script, 400, [&] { ShowNetgameInfo(entry); });
  keep(script, "game_information_server_texts");
  ASSERT_GE(texts.size(), 11u);
  EXPECT_EQ(texts[0].text, "Night?game?");
  EXPECT_EQ(texts[1].text.rfind("Mission: ?WWW", 0), 0u) << texts[1].text;
  // The label "Mission: " has 9 characters, so an uncut line would have 9 + 49 = 58; a shorter one
  // proves that the cut was made.
  EXPECT_LT(texts[1].text.size(), 9 + answer.mission_title.size()) << "the line is cut, its label included";
  for (const shown_text& t : texts) {
    SCOPED_TRACE(t.text);
    // The sheet starts 40 pixels in, inside the frame; the texts end as far from the right edge.
    EXPECT_LE(t.right, window_w - 40);
    // The range lets through 0x20 to 0x7E, so the delete byte 0x7F fails the check as well as the
    // bytes below the space.
    for (const char c : t.text) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"Bad?sign?", "Fine"}));
}

TEST_F(JoinCheckTest, GameInformationGivesUpAfterFiveRequestsTwoSecondsApart) {
  ks_test::UdpPeer server;
  network_game game{};
  game.addr = loopback(server.port());
  server_log heard;
  const ks_test::VirtualClock& time = *clock_;
  std::vector<std::string> boxes;
  bool info_shown = false;
  // The server only listens and never answers. The information window counts as shown when a tiled
  // window is on top that is neither a message box nor a NewUIGameWindow, so the windows seen
  // while waiting do not set the flag.
  auto listen = [&] {
    Bytes got;
    while (server.receive(&got, nullptr, 0)) heard.request_ms.push_back(time.NowMs());
    if (dynamic_cast<newuiTiledWindow*>(ui_GetTopWindow()) && !dynamic_cast<newuiMessageBox*>(ui_GetTopWindow()) &&
        !dynamic_cast<NewUIGameWindow*>(ui_GetTopWindow()))
      info_shown = true;
  };
  UiScript script;
  each_pass(script, 1, 300, &boxes, SDLK_RETURN, listen);
  run(script, 400, [&] { ShowNetgameInfo(&game); });
  ASSERT_EQ(heard.request_ms.size(), 5u);
  // Each request is measured from the first one, at about 2000, 4000, 6000 and 8000 ms, so small
  // delays between neighbours cannot add up unnoticed.
  for (size_t i = 1; i < heard.request_ms.size(); i++)
    EXPECT_NEAR(heard.request_ms[i] - heard.request_ms[0], 2000.0 * static_cast<double>(i), 300) << i;
  EXPECT_EQ(boxes, std::vector<std::string>{"E831"});
  EXPECT_FALSE(info_shown);
  EXPECT_EQ(Player_list_buffer, nullptr);
}

TEST_F(JoinCheckTest, MouseLookWarningOnlyForGamesThatForbidIt) {
  // A box is expected only when mouse look is on and the game's flags lack NGF_MOUSELOOK; then
  // Enter accepts and Escape declines. In the first two cases the answer key is Escape, yet the
  // result is true, as no box opens to receive it.
  struct mouselook_case {
    uint8_t enabled;
    uint32_t flags;
    SDL_Keycode answer;
    bool asked, result;
  } cases[] = {
      {0, 0, SDLK_ESCAPE, false, true},
      {1, NGF_MOUSELOOK, SDLK_ESCAPE, false, true},
      {1, 0, SDLK_ESCAPE, true, false},
      {1, 0, SDLK_RETURN, true, true},
  };
  for (const mouselook_case& c : cases) {
    Mouselook_enabled = c.enabled;
    std::vector<std::string> boxes;
    UiScript script;
    each_pass(script, 1, 20, &boxes, c.answer);
    bool result = false;
    run(script, 40, [&] { result = CheckMouselookForGame(c.flags); });
    EXPECT_EQ(result, c.result) << int(c.enabled) << " " << c.flags;
    EXPECT_EQ(boxes.size(), c.asked ? 1u : 0u);
    if (c.asked && !boxes.empty()) EXPECT_EQ(boxes[0], "E796");
  }
}

// ---- The mission download check ----

TEST_F(JoinCheckTest, APresentMissionNeedsNoExchange) {
  ks_test::UdpPeer server;
  // The file holds a single letter, so its being there is enough: the call returns 1 and the
  // server hears nothing.
  dir_.write("missions/pit.mnk", "x");
  const network_address to = loopback(server.port());
  EXPECT_EQ(msn_CheckGetMission(&to, "pit.mnk"), 1);
  Bytes got;
  EXPECT_FALSE(server.receive(&got, nullptr, 50));
}

// A name that is not a plain file name is never looked up nor asked for: the player reads in a box
// which name the server gave (its control bytes as '?') and that the game was not joined.
TEST_F(JoinCheckTest, AMissionNameThatIsNoPlainFileNameIsRefusedInABox) {
  ks_test::UdpPeer server;
  // The mission exists under its plain name, so "../missions/pit.mnk" would lead to a real file if
  // it were looked up. The refusal must come from the form of the name, not from a missing file.
  dir_.write("missions/pit.mnk", "x");
  const network_address to = loopback(server.port());
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"../missions/pit.mnk", "\"../missions/pit.mnk\""},
      {"sub/pit.mnk", "\"sub/pit.mnk\""},
      {".pit.mnk", "\".pit.mnk\""},
      {"C:pit.mnk", "\"C:pit.mnk\""},
      {"pit\\x.mnk", "\"pit\\x.mnk\""},
      {"pit\x01\x1b.mnk", "\"pit??.mnk\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> boxes;
    UiScript script;
    // The first box is pictured before it is answered.
    const bool picture = &c == &cases[0];
    // The picture is taken in pass 3 and answering starts in pass 4; from pass 1 on, the box would
    // be closed before it could be captured.
    if (picture) script.Capture(3, "mission_refused");
    each_pass(script, picture ? 4 : 1, 40, &boxes, SDLK_RETURN);
    ks_test::ConsoleTap tap;
    int result = -1;
    run(script, 40, [&] { result = msn_CheckGetMission(&to, c.name); });
    // The log is flushed before the tap is read, so that lines still waiting to be written are
    // part of the text checked.
    log_Flush();
    const std::string log = tap.take();
    if (picture) keep(script, "mission_refused");
    EXPECT_EQ(result, 0);
    ASSERT_EQ(boxes.size(), 1u);
    // The shown names contain no white space, so they can be found in the stripped box text
    // unchanged.
    EXPECT_NE(boxes[0].find(c.shown), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("notaplainfilename"), std::string::npos) << boxes[0];
    EXPECT_NE(log.find(std::string("The server's mission ") + c.shown + " has no usable file name"), std::string::npos)
        << log;
    Bytes got;
    EXPECT_FALSE(server.receive(&got, nullptr, 20));
  }
}

TEST_F(JoinCheckTest, TheChosenAddressIsLoggedAndTheMissionStaysUnavailable) {
  ks_test::UdpPeer server, stranger(0x0200007F);
  const network_address to = loopback(server.port());
  // The chosen address is looked for in the log, so messages down to debug level are let through.
  Log_threshold = KS_LOG_DEBUG;
  int requests = 0;
  std::vector<std::string> urls;
  UiScript script;
  for (int pass = 1; pass < 60; pass++)
    script.Call(pass, [&] {
      Bytes got;
      while (server.receive(&got, nullptr, 0)) {
        EXPECT_EQ(got, datagram({MP_MISSION_INFO_REQUEST, 3, 0}));
        if (++requests == 1) {
          // The stranger's answer is sent before the server's, so it would be taken first if the
          // sender were not checked. The server's own list starts with an empty address, which
          // must not become a row: three are sent and two are shown.
          stranger.send_to(game_socket_port(), datagram(mission_info("pit.mnk", {"http://evil/x.zip"})));
          server.send_to(
              game_socket_port(),
              datagram(mission_info("pit.mnk", {"", "http://a.example/pit.zip", "ftp://b.example/pit.zip"})));
        }
      }
      auto* tiled = dynamic_cast<newuiTiledWindow*>(ui_GetTopWindow());
      for (int i = 0; tiled && urls.empty() && i < tiled->GetSheet()->GetCount(); i++)
        if (tiled->GetSheet()->GetEntry(i)->kind == NEWUI_SHEET_LISTBOX) {
          newuiListBox* list = tiled->GetSheet()->GetEntry(i)->extra.listbox;
          char row[300];
          for (int r = 0; list->GetItem(r, row, sizeof row); r++) urls.push_back(row);
          // The second row is selected, so the address logged later has to be the ftp one and not
          // simply the first.
          list->SetCurrentIndex(1);
        }
    });
  script.Capture(40, "mission_urls");
  script.Call(40, [] {
    UIWindow* top = ui_GetTopWindow();
    if (!top) {
      ADD_FAILURE() << "no window is open at pass 40";
      return;
    }
    // The focus is moved to the OK button so that the Enter queued for this pass confirms the
    // window with the row chosen earlier.
    for (UIGadget* g = top->GetFirstGadget(); g; g = g->GetNext())
      if (g->GetID() == UI_ID_OK) top->SetFocus(g);
  });
  script.Key(40, SDLK_RETURN);
  ks_test::ConsoleTap tap;
  int result = -1;
  run(script, 200, [&] { result = msn_CheckGetMission(&to, "pit.mnk"); });
  log_Flush();
  const std::string log = tap.take();
  keep(script, "mission_urls");
  // Choosing an address only gets it logged; the mission is still reported as not available.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a.example/pit.zip", "ftp://b.example/pit.zip"}));
  EXPECT_NE(log.find("Downloading missions file from ftp://b.example/pit.zip"), std::string::npos) << log;
  EXPECT_EQ(log.find("evil"), std::string::npos);
}

TEST_F(JoinCheckTest, FiveUnansweredRequestsThenTheMissionIsUnavailable) {
  ks_test::UdpPeer server;
  const network_address to = loopback(server.port());
  const ks_test::VirtualClock& time = *clock_;
  std::vector<int64_t> heard;
  std::vector<std::string> boxes;
  UiScript script;
  // The server takes in the requests and never answers. The range is long because five waits of
  // two seconds have to pass on the virtual clock, and the box at the end must still be answered.
  each_pass(script, 1, 1100, &boxes, SDLK_RETURN, [&] {
    Bytes got;
    while (server.receive(&got, nullptr, 0)) heard.push_back(time.NowMs());
  });
  int result = -1;
  run(script, 1100, [&] { result = msn_CheckGetMission(&to, "gone.mnk"); });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(heard.size(), 5u);
  // Five requests have four gaps of 2000 ms between them, which makes 8000.
  EXPECT_NEAR(heard[4] - heard[0], 8000, 300);
  EXPECT_EQ(boxes, std::vector<std::string>{"E423"});
}

TEST_F(JoinCheckTest, ClipKeepsTheLongestPrefixNarrowerThanTheWidth) {
  // Widths are measured in the current font, so it has to be chosen before clipping and before the
  // checks.
  grtext_SetFont(font_);
  char empty[4] = "";
  msn_ClipTextToWidth(10, empty);
  EXPECT_STREQ(empty, "");
  const std::string whole = "http://a.example/a/very/long/address/pit.zip";
  const int full = grtext_GetTextWidth(whole.c_str());
  // The widths stand for next to no room, half the room, just too little and more than enough. A
  // text fits when its measured width less one is below the limit, so full - 1 must already cost
  // at least one character, while full + 5 keeps the whole address.
  for (int width : {1, full / 2, full - 1, full + 5}) {
    std::string text = whole;
    msn_ClipTextToWidth(width, text.data());
    // Clipping shortens the text in its own buffer by moving the terminator, which the string
    // object does not notice; its size is brought into line here.
    text.resize(strlen(text.c_str()));
    EXPECT_EQ(whole.rfind(text, 0), 0u);
    if (!text.empty()) EXPECT_LT(grtext_GetTextWidth(text.c_str()) - 1, width) << width;
    if (text.size() < whole.size()) {
      // The second half of the proof: the kept text plus its next character must be too wide,
      // otherwise the result would fit but not be the longest.
      const std::string longer = whole.substr(0, text.size() + 1);
      EXPECT_GE(grtext_GetTextWidth(longer.c_str()) - 1, width) << width;
    }
  }
}

// ---- Mission packages ----

class MissionPackageTest : public JoinCheckTest {
 protected:
  // Unpacks the archive answering every box with key; the boxes' texts in order.
  bool extract(const std::vector<ks_test::ZipEntrySpec>& entries, const char* mission, SDL_Keycode key,
               std::vector<std::string>* boxes) {
    // The archive is written anew on each call, so a test can unpack again after an earlier run
    // deleted it.
    zip_ = dir_.write("download/pack.zip", ks_test::BuildZip(entries));
    UiScript script;
    each_pass(script, 0, 200, boxes, key);
    bool found = false;
    run(script, 300, [&] { found = msn_ExtractZipFile(zip_.c_str(), mission); });
    return found;
  }
  std::string zip_;
};

TEST_F(MissionPackageTest, AGoodMissionIsUnpackedAndTheArchiveDeletedOnRequest) {
  // A long run of one value shrinks well, so the entry packed with method 8, deflate, really
  // passes through decompression.
  const Bytes level(40000, 0x5A);
  std::vector<std::string> boxes;
  // The mission is asked for as "pit.mnk" but packed as "Pit.MNK": the match ignores case, and the
  // file keeps the archive's spelling. The folder entry creates nothing, and levels/pit1.lvl lands
  // directly in missions.
  EXPECT_TRUE(extract({{"Pit.MNK", ks_test::BytesOf("mission script")}, {"levels/", {}}, {"levels/pit1.lvl", level, 8}},
                      "pit.mnk", SDLK_RETURN, &boxes));
  EXPECT_EQ(ks_test::read_file(dir_.file("missions/Pit.MNK")), "mission script");
  EXPECT_EQ(ks_test::read_file(dir_.file("missions/pit1.lvl")), std::string(level.begin(), level.end()));
  EXPECT_FALSE(fs::exists(zip_));
  ASSERT_EQ(boxes.size(), 1u);
  // Again over the files now there: each is replaced after asking; the archive is kept.
  std::vector<std::string> again;
  EXPECT_TRUE(extract({{"Pit.MNK", ks_test::BytesOf("newer script")}}, "pit.mnk", SDLK_RETURN, &again));
  EXPECT_EQ(ks_test::read_file(dir_.file("missions/Pit.MNK")), "newer script");
  // One box more than in the first run: the question about overwriting, which comes first.
  EXPECT_EQ(again.size(), 2u);
  EXPECT_NE(again[0].find("Pit.MNKalreadyexists.Overwrite?"), std::string::npos) << again[0];
}

TEST_F(MissionPackageTest, EntriesThatWouldLeaveTheFolderOrDoNotCheckOutAreRefused) {
  dir_.write("outside.txt", "keep me");
  // If unpacking followed this link, the entry link.mnk would overwrite outside.txt, a file beyond
  // the missions folder.
  ASSERT_EQ(symlink(dir_.file("outside.txt").c_str(), dir_.file("missions/link.mnk").c_str()), 0);
  ks_test::ZipEntrySpec bomb{"bomb.mnk", Bytes(4096, 0), 8};
  // The entry really holds 4096 zero bytes but claims 200 * 1048576 = 209715200.
  bomb.claimed_size = 200u << 20;  // far beyond what deflate gives from these few bytes
  ks_test::ZipEntrySpec bad_crc{"crc.mnk", ks_test::BytesOf("damaged"), 0, true};
  std::vector<std::string> boxes;
  // The mission asked for is the entry with the wrong checksum, so the result also shows that a
  // damaged file does not count as found. Escape answers every box with no.
  const bool found = extract({{"../x.mnk", ks_test::BytesOf("climbed")},
                              bad_crc,
                              {"a\\b.mnk", ks_test::BytesOf("b")},
                              {"d/..", ks_test::BytesOf("dots")},
                              {".hidden", ks_test::BytesOf("h")},
                              {std::string("c\x01.mnk"), ks_test::BytesOf("c")},
                              {"link.mnk", ks_test::BytesOf("through the link")},
                              bomb},
                             "crc.mnk", SDLK_ESCAPE, &boxes);
  EXPECT_FALSE(found);  // the mission named came through damaged
  EXPECT_EQ(ks_test::read_file(dir_.file("outside.txt")), "keep me");
  // The folder part of "../x.mnk" is dropped and the rest is unpacked inside missions, not one
  // level up.
  EXPECT_EQ(ks_test::read_file(dir_.file("missions/x.mnk")), "climbed");
  EXPECT_TRUE(fs::is_symlink(dir_.file("missions/link.mnk")));
  EXPECT_TRUE(fs::exists(zip_));  // "No" kept the archive
  // The whole tree is compared, so a file left by a refused entry would fail the test wherever
  // below the test folder it landed. Of all the entries only x.mnk may add a file.
  const std::vector<std::string> expected{"custom",     "custom/settings",   "download",       "download/pack.zip",
                                          "missions",   "missions/link.mnk", "missions/x.mnk", "multimain.bgf",
                                          "outside.txt"};
  EXPECT_EQ(tree(), expected);
}

}  // namespace
