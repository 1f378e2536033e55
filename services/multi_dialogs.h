// The host's and the browsing player's windows that connection modules open through multi_api: the
// game options window over Netgame, the ".mps" settings file dialogs, the start level choice, the
// information window of a listed game with its players' callsigns, and the mouse-look warning
// before a join. Main thread only, inside the UI loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct network_game;

// Gadget ids of the options window that tests and modules may look for.
enum {
  MGO_ID_CLIENT_SERVER = 20,
  MGO_ID_PEER_PEER = 21,
  MGO_ID_ROTATION = 22,
  MGO_ID_ACCURATE_WEAPONS = 24,
  MGO_ID_BRIGHT_SHIPS = 25,
  MGO_ID_RANDOM_RESPAWN = 26,
  MGO_ID_PERMISSABLE = 27,
  MGO_ID_MOUSELOOK = 28,
  MGO_ID_DIFFICULTY = 30,
  MGO_ID_BAN_SCREEN = 221,
};

// The options window over "multimain.bgf": edits Netgame's rules. With all_options nonzero it also
// offers the max-players box, the network model and the rotational-velocity switch. Switches and
// the model change Netgame at once; the edit boxes and the difficulty only on confirming.
void MultiGameOptionsMenu(int all_options);
// The values typed into the options window, stored into Netgame as confirming does: kill goal and
// time limit (1 or less and 0 or less switch them off, at most 10000), packets per second (its low
// 8 bits, 0 taken as 2), max players (at most 32; only with all_options), respawn time (15..300),
// difficulty. Text that is not a number counts as 0.
struct multi_option_texts {
  std::string time_limit, kill_goal, max_players, packets_per_second, respawn_time;
  int difficulty = 0;
};
void MultiStoreGameOptions(const multi_option_texts& typed, bool all_options);
// The settings file dialogs: save writes the current settings to the chosen name with its
// extension made ".mps"; load reads the chosen file. Both open in the folder of the last settings
// file saved or loaded in this run, else in "custom/settings" below the data root.
void MultiSaveSettingsDialog();
void MultiLoadSettingsDialog();
// The name a chosen settings file is saved under: its extension replaced by ".mps" (or appended).
std::string MultiSettingsFileName(const std::string& chosen);
// The level a new game starts on: 1 for a one-level mission, else the player's choice (stored as the
// mission's current level); -1 with level 1 current when none was chosen.
int MultiChooseStartLevel();

// The information window of a game-list entry: its rules, and the callsigns of its players asked of
// its server (five requests 2 s apart at most, then text 831). Nothing when the entry is null.
void ShowNetgameInfo(const network_game* entry);
// The callsigns of a player-list answer of size bytes: zero-terminated names up to the empty one,
// at most 32; an unterminated last name is dropped.
std::vector<std::string> MultiPlayerListNames(const char* buffer, size_t size);
// True when joining a game with these flags may go ahead: always without mouse look or when the
// game allows it, else the player's answer to the warning.
bool CheckMouselookForGame(uint32_t flags);
