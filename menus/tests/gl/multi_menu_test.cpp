// The multiplayer menu on the offscreen renderer, driven by scripts: the listing of "online", the
// default module, the describe, make-default, OK and Escape buttons with a recording connection
// module, the step back into the module after a game, and the ship and powerup ban screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "menus/tests/gl/controls_fixture.h"
#include "objects/object.h"
#include "platform/appdatabase.h"
#include "platform/game_globals.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "services/multi_menu.h"
#include "services/tests/module_fixture.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "ui/newui_sheet.h"
#include "ui/ui_skin.h"

namespace {

using ks_test::UiScript;
namespace fs = std::filesystem;

class MultiMenuTest : public ControlsScreenTest {
 protected:
  void SetUp() override {
    ControlsScreenTest::SetUp();
    if (HasFatalFailure()) return;
    saved_base_ = UseMultiplayerBase(dir_);
    fs::create_directories(dir_.file("online"));
    unsetenv("KS_NO_MESSAGEBOX");
    // The test main gives the program a private preference directory.
    db_ = std::make_unique<vkKSLnxDatabase>();
    Database->write(DEFAULT_NET_CONN_KEY, "", 1);
    Multi_game_ready = 0;
  }
  void TearDown() override {
    FreeMultiDLL();
    for (void* h : opened_) dlclose(h);
    db_.reset();
    setenv("KS_NO_MESSAGEBOX", "1", 1);
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    Multi_game_ready = 0;
    UI_abort_flag = 0;
    ControlsScreenTest::TearDown();
  }

  // The recording connection module as "online/<file>.ksc"; its record (shared with the loader).
  services_test::tcm_record* install_module(const std::string& file) {
    const std::string path = dir_.write("online/" + file + ".ksc", services_test::built_module("ks_conn_module_full"));
    chmod(path.c_str(), 0700);
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    if (!h) return nullptr;
    opened_.push_back(h);
    auto get = reinterpret_cast<services_test::tcm_record* (*)()>(dlsym(h, "TestConnModuleRecord"));
    return get ? get() : nullptr;
  }
  std::string stored_default() {
    char value[100] = "";
    int size = sizeof value;
    return Database->read(DEFAULT_NET_CONN_KEY, value, &size) ? value : "<missing>";
  }
  // The texts of the top window's sheet, and its title first.
  static std::vector<std::string> top_texts() {
    std::vector<std::string> texts;
    newuiSheet* sheet = nullptr;
    UIWindow* top = ui_GetTopWindow();
    if (auto* tiled = dynamic_cast<newuiTiledWindow*>(top)) {
      texts.push_back(tiled->GetTitle());
      sheet = tiled->GetSheet();
    } else if (auto* box = dynamic_cast<newuiMessageBox*>(top)) {
      texts.push_back("<box>");
      sheet = box->GetSheet();
    }
    for (int i = 0; sheet && i < sheet->GetCount(); i++)
      if (sheet->GetEntry(i)->kind == NEWUI_SHEET_TEXT && sheet->GetEntry(i)->title)
        texts.push_back(sheet->GetEntry(i)->title);
    return texts;
  }
  // Whether the texts hold the message, however the box wrapped it.
  static bool shows(const std::vector<std::string>& texts, std::string message) {
    std::string all;
    for (const std::string& t : texts) all += t;
    auto squeeze = [](std::string& t) { t.erase(std::remove_if(t.begin(), t.end(), ::isspace), t.end()); };
    squeeze(all);
    squeeze(message);
    return all.find(message) != std::string::npos;
  }
  // The module list of the menu on top: its entries in order, and the selected one.
  static newuiListBox* module_list() {
    auto* tiled = dynamic_cast<newuiTiledWindow*>(ui_GetTopWindow());
    for (int i = 0; tiled && i < tiled->GetSheet()->GetCount(); i++)
      if (tiled->GetSheet()->GetEntry(i)->kind == NEWUI_SHEET_LISTBOX)
        return tiled->GetSheet()->GetEntry(i)->extra.listbox;
    return nullptr;
  }
  static std::vector<std::string> entries(std::string* selected) {
    std::vector<std::string> out;
    newuiListBox* list = module_list();
    if (!list) return out;
    char text[260];
    for (int i = 0; list->GetItem(i, text, sizeof text); i++) out.push_back(text);
    if (selected) *selected = list->GetCurrentItem(text, sizeof text) ? text : "<none>";
    return out;
  }
  int run_menu(UiScript& script) {
    int result = -1;
    WithScript(script, [&] { result = MainMultiplayerMenu(); });
    return result;
  }

  ks_test::TempDir dir_{"ks-multi-menu"};
  std::string saved_base_;
  std::unique_ptr<vkKSLnxDatabase> db_;
  std::vector<void*> opened_;
};

// "Tessarin Online" first, the others in the order of the folder walk with '~' shown as '/'; a
// name in other letter case is listed as it is. A first run stores the tracker's name as the
// default and preselects it.
TEST_F(MultiMenuTest, ListsTheTrackerFirstThenTheFolderWalkAndPreselectsTheDefault) {
  for (const char* f : {"Direct TCP~IP.ksc", "Tessarin Online.ksc", "Zeta.ksc", "QUIET.KSC", "notes.txt"})
    dir_.write(std::string("online/") + f, "x");
  std::vector<std::string> expected{"Tessarin Online"};
  for (const auto& e : fs::directory_iterator(dir_.file("online"))) {
    std::string stem = e.path().stem().string();
    if (stem == "Tessarin Online" || e.path().extension() == ".txt") continue;
    std::replace(stem.begin(), stem.end(), '~', '/');
    expected.push_back(stem);
  }
  std::vector<std::string> listed;
  std::string selected;
  std::vector<std::string> window;
  UiScript script;
  script.Call(3, [&] {
    listed = entries(&selected);
    window = top_texts();
  });
  script.Capture(3, "multiplayer_menu");
  script.Key(5, SDLK_ESCAPE);
  strings_.Set(161, "Multiplayer games");
  EXPECT_EQ(run_menu(script), 0);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(selected, "Tessarin Online");
  EXPECT_EQ(stored_default(), "Tessarin Online");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ(window[0], "Multiplayer games");
  EXPECT_FALSE(MultiDLLLoaded());
  keep(script, "multiplayer_menu");

  // AddConnectionModuleName alone: the tracker's name in any case goes first.
  std::vector<std::string> names{"A"};
  AddConnectionModuleName(&names, "/x/online/B~C.d.ksc");
  AddConnectionModuleName(&names, "/x/online/tessarin ONLINE.ksc");
  EXPECT_EQ(names, (std::vector<std::string>{"tessarin ONLINE", "A", "B/C.d"}));
}

// No module: the box of text 371 titled text 161, then 0.
TEST_F(MultiMenuTest, AnEmptyFolderShowsItsBoxAndReturnsZero) {
  strings_.Set(371, "No connection module is installed.");
  std::vector<std::string> box;
  UiScript script;
  script.Call(3, [&] { box = top_texts(); });
  script.Key(4, SDLK_RETURN);
  EXPECT_EQ(run_menu(script), 0);
  ASSERT_GE(box.size(), 2u);
  EXPECT_EQ(box[0], "<box>");
  EXPECT_TRUE(shows(box, "No connection module is installed."));
}

// Describe loads the module, asks code 5, shows its four texts literally (a "%s%n" among them) and
// unloads it; the stored default names the module with its '/', which the next run preselects.
TEST_F(MultiMenuTest, DescribeShowsTheModuleTextsLiterallyAndMakeDefaultStoresTheName) {
  services_test::tcm_record* rec = install_module("Direct TCP~IP");
  ASSERT_NE(rec, nullptr);
  const char* info[4] = {"Plays over TCP/IP.", "100%s%n sure", "", "Line four"};
  for (int i = 0; i < 4; i++) snprintf(rec->info[i], sizeof rec->info[i], "%s", info[i]);
  strings_.Set(365, "%s %n is now the default.");  // not usable as a format: the built-in text serves
  std::vector<std::string> dialog, box;
  bool loaded_during = false;
  UiScript script;
  script.Call(2, [] { module_list()->SetCurrentIndex(0); });
  click(script, 3, 32);  // describe
  script.Call(8, [&] {
    dialog = top_texts();
    loaded_during = MultiDLLLoaded();
  });
  script.Capture(8, "connection_info");
  click(script, 9, UI_ID_OK);
  click(script, 14, 48);  // make default
  script.Call(19, [&] { box = top_texts(); });
  script.Key(20, SDLK_RETURN);
  script.Key(25, SDLK_ESCAPE);
  EXPECT_EQ(run_menu(script), 0);
  EXPECT_TRUE(loaded_during);
  EXPECT_FALSE(MultiDLLLoaded());
  EXPECT_EQ(rec->calls, 1);
  EXPECT_EQ(rec->call[0], MULTI_CALL_CONNECTION_INFO);
  EXPECT_EQ(rec->close_calls, 1);
  EXPECT_EQ(dialog, (std::vector<std::string>{"E367: Direct TCP/IP", info[0], info[1], info[2], info[3]}));
  EXPECT_EQ(stored_default(), "Direct TCP/IP");
  EXPECT_TRUE(shows(box, "Direct TCP/IP is now the default connection."));
  keep(script, "connection_info");

  // The next run preselects it.
  std::string selected;
  UiScript again;
  again.Call(3, [&] { entries(&selected); });
  again.Key(4, SDLK_ESCAPE);
  EXPECT_EQ(run_menu(again), 0);
  EXPECT_EQ(selected, "Direct TCP/IP");
}

// OK enters the module's menus (code 1) and answers its Multi_game_ready, the module left loaded;
// MultiReturnToConnection asks code 8 without clearing the flag; Escape leaves with 0.
TEST_F(MultiMenuTest, OkEntersTheModuleAndTheGameReturnsToItEscapeLeaves) {
  services_test::tcm_record* rec = install_module("Zeta");
  ASSERT_NE(rec, nullptr);
  Database->write(DEFAULT_NET_CONN_KEY, "Zeta", 5);
  rec->menu_answer = 7;
  {
    UiScript script;
    script.Key(3, SDLK_ESCAPE);
    EXPECT_EQ(run_menu(script), 0);
    EXPECT_EQ(rec->calls, 0);
  }
  UiScript script;
  click(script, 3, UI_ID_OK);
  EXPECT_EQ(run_menu(script), 7);
  EXPECT_TRUE(MultiDLLLoaded());
  ASSERT_EQ(rec->calls, 1);
  EXPECT_EQ(rec->call[0], MULTI_CALL_MENU);

  Multi_game_ready = 3;
  EXPECT_EQ(MultiReturnToConnection(), 3);
  ASSERT_EQ(rec->calls, 2);
  EXPECT_EQ(rec->call[1], MULTI_CALL_RETURN);
  FreeMultiDLL();
  EXPECT_EQ(MultiReturnToConnection(), 3) << "no module: nothing asked";
  EXPECT_EQ(rec->calls, 2);
}

// The ban screen: "Kite" and a powerup kind banned, kept on Done; the menu lifts both bans. Cancel
// puts back what a move changed; Done with no allowed ship is refused. The game's internal marker
// kind is not offered.
class BanScreenTest : public MultiMenuTest {
 protected:
  void SetUp() override {
    MultiMenuTest::SetUp();
    if (HasFatalFailure()) return;
    saved_ships_.assign(std::begin(Ships), std::end(Ships));
    for (ship& s : Ships) s.used = 0;
    const char* names[2] = {"Kite", "Pyro"};
    for (int s = 0; s < 2; s++) {
      Ships[s].used = 1;
      snprintf(Ships[s].name, sizeof Ships[s].name, "%s", names[s]);
    }
    // Kind 42 is the game's internal marker kind, which the screen does not offer.
    const char* kinds[3] = {"Vauss", "Napalm", "InvisiblePowerup"};
    for (int i : {40, 41, 42}) {
      saved_kinds_.push_back(Object_info[i]);
      Object_info[i].type = OBJ_POWERUP;
      Object_info[i].allowed = 1;
      snprintf(Object_info[i].name, sizeof Object_info[i].name, "%s", kinds[i - 40]);
    }
    for (player& p : Players) p.ship_permissions = 3;
  }
  void TearDown() override {
    std::copy(saved_ships_.begin(), saved_ships_.end(), std::begin(Ships));
    for (int i = 0; i < 3; i++) Object_info[40 + i] = saved_kinds_[static_cast<size_t>(i)];
    MultiMenuTest::TearDown();
  }
  // Selects the entry in list id of the ban screen.
  static void select(UiScript& script, int pass, int id, const char* name) {
    script.Call(pass, [id, name] {
      auto* list = static_cast<UIListBox*>(find(id));
      ASSERT_NE(list, nullptr);
      for (int i = 0; i < list->GetCount(); i++)
        if (static_cast<UITextItem*>(list->GetItem(i))->GetBuffer() == std::string(name)) list->SetCurrentIndex(i);
    });
  }
  std::vector<ship> saved_ships_;
  std::vector<object_info> saved_kinds_;
};

TEST_F(BanScreenTest, BansKeptOnDoneUndoneByCancelAndLiftedByTheMenu) {
  {
    UiScript script;
    std::vector<std::string> powerups;
    script.Call(2, [&] {
      for (int id : {4, 5})
        if (auto* list = static_cast<UIListBox*>(find(id)))
          for (int i = 0; i < list->GetCount(); i++)
            powerups.push_back(static_cast<UITextItem*>(list->GetItem(i))->GetBuffer());
    });
    select(script, 2, 2, "Kite");
    click(script, 3, 11);  // to the disallowed ships
    select(script, 6, 4, "Napalm");
    click(script, 7, 13);  // to the disallowed powerups
    script.Capture(11, "ban_screen");
    click(script, 11, UI_ID_OK);
    WithScript(script, [] { MultiShipObjectBanMenu(); });
    std::sort(powerups.begin(), powerups.end());
    EXPECT_EQ(powerups, (std::vector<std::string>{"Napalm", "Vauss"})) << "no internal name";
    for (const player& p : Players) EXPECT_EQ(p.ship_permissions, 2u);
    EXPECT_EQ(Object_info[41].allowed, 0);
    EXPECT_EQ(Object_info[40].allowed, 1);
    keep(script, "ban_screen");
  }
  {
    // Cancel after moving "Pyro" too: both masks as they were on opening, Napalm still banned.
    Players[5].ship_permissions = 0;  // another player disagreeing: a move makes all agree
    UiScript script;
    select(script, 2, 2, "Pyro");
    click(script, 3, 11);
    select(script, 6, 5, "Napalm");
    click(script, 7, 12);
    click(script, 10, UI_ID_CANCEL);
    WithScript(script, [] { MultiShipObjectBanMenu(); });
    for (const player& p : Players) EXPECT_EQ(p.ship_permissions, 2u);
    EXPECT_EQ(Object_info[41].allowed, 0);
    EXPECT_EQ(Object_info[42].allowed, 1) << "Cancel keeps the unlisted kind as it was";
  }
  {
    // Done with no ship allowed is refused; Cancel then leaves.
    UiScript script;
    select(script, 2, 2, "Pyro");
    click(script, 3, 11);
    click(script, 6, UI_ID_OK);
    std::vector<std::string> box;
    script.Call(10, [&] { box = top_texts(); });
    script.Key(11, SDLK_RETURN);
    click(script, 14, UI_ID_CANCEL);
    WithScript(script, [] { MultiShipObjectBanMenu(); });
    EXPECT_TRUE(shows(box, "You must have at least one allowed ship."));
    EXPECT_EQ(Players[0].ship_permissions, 2u);
  }
  // Entering the multiplayer menu lifts both bans (here it finds no module and says so).
  UiScript script;
  script.Key(3, SDLK_RETURN);
  EXPECT_EQ(run_menu(script), 0);
  for (const player& p : Players) EXPECT_EQ(p.ship_permissions, 3u);
  EXPECT_EQ(Object_info[41].allowed, 1);
}

}  // namespace
