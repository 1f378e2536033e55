// The multiplayer menu: choosing a connection module, describing one, making one the default, and
// handing control to it; the step back into the module after a game.
#include "services/multi_menu.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/stringtable.h"
#include "multiplayer/multi_level.h"
#include "objects/object.h"
#include "platform/appdatabase.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "player/player.h"
#include "services/connection_module.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "ui/newui.h"
#include "ui/newui_sheet.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"

namespace fs = std::filesystem;

namespace {

// These ids share the switch in MainMultiplayerMenu with UI_ID_OK, UI_ID_CANCEL and
// UI_RESULT_ABORTED, so each must differ from all of those.
constexpr int ID_MAKE_DEFAULT = 48;
constexpr int ID_DESCRIBE = 32;
constexpr int ID_MODULE_LIST = 4096;
constexpr int DEFAULT_NAME_SIZE = 100;

const char* text(int index) { return GetTableString(index); }

// The loader's name of a listed module: a file name cannot hold '/', so '~' stands for it.
std::string file_name_of(const char* shown) {
  // Undoes the replacement made by AddConnectionModuleName: "A~B.ksc" is listed as "A/B" and goes
  // to the loader as "A~B". With the '/' left in, ModuleNameIsSafe would reject the name.
  std::string name = shown;
  std::replace(name.begin(), name.end(), '/', '~');
  return name;
}

// The default name stored under "DefaultNetConn"; the tracker's module when none is.
std::string read_default_name() {
  char stored[DEFAULT_NAME_SIZE] = "";
  int size = sizeof stored;
  // Whatever a failed read left in the buffer is dropped, so a missing entry and an empty one both
  // take the fallback below.
  if (Database && !Database->read(DEFAULT_NET_CONN_KEY, stored, &size)) stored[0] = '\0';
  if (!stored[0]) {
    snprintf(stored, sizeof stored, "%s", TRACKER_LIST_NAME);
    // The length counts the terminating zero, so the entry is stored as a complete C string.
    if (Database) Database->write(DEFAULT_NET_CONN_KEY, stored, static_cast<int>(strlen(stored)) + 1);
  }
  return stored;
}

// A network game's ship and powerup bans last for that game only.
void lift_bans() {
  // The ban screen changes object_info::allowed and the ships' permissions, so both are reset here
  // before the next game. Objects other than powerups keep their value.
  for (object_info& info : Object_info)
    if (info.type == OBJ_POWERUP) info.allowed = 1;
  for (const ship& s : Ships)
    if (s.used) PlayerSetShipPermission(-1, s.name, true);
}

}  // namespace

std::vector<std::string> ListConnectionModules() {
  std::vector<std::string> names;
  if (!Base_directory[0]) return names;
  try {
    // Case-sensitive file systems may hold "NAME.KSC"; the loader decides what it accepts.
    ddio_ForEachMatchingFile(fs::path(Base_directory) / "online", ".+\\.[kK][sS][cC]",
                             [&](const fs::path& file) { AddConnectionModuleName(&names, file.c_str()); });
  } catch (const fs::filesystem_error& e) {
    // A failed folder walk does not reach the caller; the names gathered before the error are
    // still returned.
    LOG_ERROR("Unable to list the connection modules: %s", e.what());
  }
  return names;
}

void AddConnectionModuleName(std::vector<std::string>* names, const char* path) {
  if (!names || !path) return;
  // The folder and the last extension go first, then the '~' is turned: "online/A~B.ksc" gives
  // "A~B", shown as "A/B".
  std::string name = fs::path(path).stem().string();
  std::replace(name.begin(), name.end(), '~', '/');
  // The comparison uses the shown name. If several files match in different letter case, the one
  // met last ends up first.
  if (strcasecmp(name.c_str(), TRACKER_LIST_NAME) == 0)
    names->insert(names->begin(), std::move(name));
  else
    names->push_back(std::move(name));
}

void MultiConnectionInfoDialog(const char* name) {
  SetScreenMode(SM_MENU);
  char title[128];
  snprintf(title, sizeof title, "%s: %s", text(367), name ? name : "");
  newuiTiledWindow window;
  window.Create(title, 0, 0, 512, 192);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(nullptr, 10, 30);
  // The texts are the module's own: shown as they are, never as formats.
  for (const char* line : Connection_info_text) {
    // The precision stops the copy after one character less than the buffer, so a text the module
    // filled without a terminating zero is still cut off in time.
    char shown[CONNECTION_INFO_TEXT_LEN];
    snprintf(shown, sizeof shown, "%.*s", static_cast<int>(sizeof shown - 1), line);
    sheet->AddText("%s", shown);
  }
  sheet->NewGroup(nullptr, 116, 97, true);
  sheet->AddButton(text(583), UI_ID_OK);
  ui_AddWindow(&window);
  for (;;) {
    const int result = window.DoUI();
    if (result == UI_ID_OK) break;
    // An abort does not close the window: the flag is cleared and the loop goes on until the
    // button is pressed.
    if (result == UI_RESULT_ABORTED) UI_abort_flag = 0;
  }
  ui_RemoveWindow(&window);
  window.Destroy();
}

int MainMultiplayerMenu() {
  LOG_INFO("Entering MainMultiplayerMenu()");
  lift_bans();
  // Pending packets of an earlier game are dropped before a module can start reading the network.
  MultiFlushIncoming();
  SetScreenMode(SM_MENU);
  const std::string default_name = read_default_name();

  newuiTiledWindow window;
  window.Create(text(161), 0, 0, 384, 256);
  newuiSheet* sheet = window.GetSheet();
  sheet->NewGroup(text(162), 25, 0);
  // Unsorted, so that the list keeps the order of ListConnectionModules with the tracker's module
  // on top.
  newuiListBox* list = sheet->AddListBox(256, 128, ID_MODULE_LIST, NEWUI_LIST_UNSORTED);
  sheet->NewGroup(nullptr, 75, 145);
  sheet->AddLongButton(text(366), ID_MAKE_DEFAULT);
  sheet->NewGroup(nullptr, 55, 160, true);
  sheet->AddButton(text(3), UI_ID_OK);
  sheet->AddButton(text(367), ID_DESCRIBE);
  sheet->AddButton(text(4), UI_ID_CANCEL);

  const std::vector<std::string> names = ListConnectionModules();
  if (names.empty()) {
    // The window has not been added to the UI yet, so destroying it is enough here; the later
    // exits must remove it first.
    DoMessageBox(text(161), text(371), MBOX_OK);
    window.Destroy();
    return 0;
  }
  for (const std::string& name : names) list->AddItem(name.c_str());
  // The match is exact, letter case included. A default whose module is no longer installed is
  // simply not preselected.
  if (std::find(names.begin(), names.end(), default_name) != names.end()) list->SetCurrentItem(default_name.c_str());

  // Cleared before any module runs, because this value becomes the result: a module whose menus
  // return without setting it yields 0.
  Multi_game_ready = 0;
  ui_AddWindow(&window);
  for (;;) {
    const int result = window.DoUI();
    char selected[260];
    switch (result) {
      case ID_DESCRIBE:
        if (!list->GetCurrentItem(selected, sizeof selected)) break;
        // The module is loaded just for its description: it is asked for its texts, they are
        // shown, then it is freed. If loading fails, the menu carries on with no dialog.
        if (LoadMultiDLL(file_name_of(selected).c_str())) {
          DLLMultiCall(MULTI_CALL_CONNECTION_INFO);
          MultiConnectionInfoDialog(selected);
          FreeMultiDLL();
        }
        break;
      case ID_MAKE_DEFAULT: {
        if (!list->GetCurrentItem(selected, 256)) break;
        if (Database) Database->write(DEFAULT_NET_CONN_KEY, selected, static_cast<int>(strlen(selected)) + 1);
        // Only the message is cut to 199 characters; the database got the name as selected.
        char shown[200];
        snprintf(shown, sizeof shown, "%.199s", selected);
        const std::string message = FormatTableText(text(365), "%s is now the default connection.", shown);
        DoMessageBox(text(131), message.c_str(), MBOX_OK);
        break;
      }
      // A result from the list itself counts as pressing OK.
      case UI_ID_OK:
      case ID_MODULE_LIST: {
        // Nothing to enter without a selection: the menu stays.
        if (!list->GetCurrentItem(selected, sizeof selected)) break;
        // The menu leaves the screen before the module opens its own windows. The module is not
        // freed afterwards, since MultiReturnToConnection calls into it after the game.
        ui_RemoveWindow(&window);
        const bool loaded = LoadMultiDLL(file_name_of(selected).c_str());
        if (loaded) DLLMultiCall(MULTI_CALL_MENU);
        window.Destroy();
        return loaded ? Multi_game_ready : 0;
      }
      case UI_ID_CANCEL:
        ui_RemoveWindow(&window);
        window.Destroy();
        return 0;
      // Unlike Cancel, an abort only has its flag cleared and the menu stays open.
      case UI_RESULT_ABORTED: UI_abort_flag = 0; break;
      default: break;
    }
  }
}

int MultiReturnToConnection() {
  MultiFlushIncoming();
  // With no module loaded the call is skipped and the result is whatever Multi_game_ready held
  // before.
  if (MultiDLLLoaded()) DLLMultiCall(MULTI_CALL_RETURN);
  return Multi_game_ready;
}
