// The multiplayer menu of the main menu: the list of installed connection modules ("online/*.ksc"),
// the user's default module, a module's self-description, handing control to the chosen module
// and back to it after a game; and the host's ship and powerup ban screen. Main thread only.
#pragma once

#include <string>
#include <vector>

// The name the tracker's module is listed under; the menu stores it as the default when none is set.
constexpr const char* TRACKER_LIST_NAME = "Tessarin Online";
// Settings-database key of the preselected module (at most 99 characters).
constexpr const char* DEFAULT_NET_CONN_KEY = "DefaultNetConn";

// Lifts the last game's bans, lists the modules and runs the menu until the user leaves it or a
// chosen module's menus return. Multi_game_ready afterwards (non-zero: enter game mode), or 0 when
// the user left, no module is installed or the chosen module did not load. The chosen module stays
// loaded.
int MainMultiplayerMenu();
// The listing step of one module file: its stem with every '~' shown as '/', put first when it is
// the tracker's module (any letter case), else last.
void AddConnectionModuleName(std::vector<std::string>* names, const char* path);
// The names of the modules in "online" below the base directory in menu order (the tracker's first,
// the others in the order of the folder walk); empty without a base directory or folder.
std::vector<std::string> ListConnectionModules();
// The module's self-description: the four Connection_info_text buffers shown literally under the
// title "<text 367>: <name>" until the button is pressed.
void MultiConnectionInfoDialog(const char* name);
// After a game: pending network input is dropped and the loaded module (if any) continues from its
// menus (call code 8). Multi_game_ready afterwards; it is not cleared first.
int MultiReturnToConnection();

// The host's ship and powerup ban screen over "multimain.bgf": moves ships between the allowed and
// disallowed lists (every player's mask alike) and powerup kinds likewise (object_info::allowed).
// Cancel puts back the state found at opening; confirming needs at least one allowed ship.
void MultiShipObjectBanMenu();
