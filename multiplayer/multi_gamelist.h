// The game list a browsing client keeps from servers' game-information answers, the requests that
// fill it, and the server's answers to them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/network_address.h"

constexpr uint8_t MP_GAME_INFO_VERSION = 10;
constexpr int MAX_NETWORK_GAMES = 100;
// Entries not heard from for longer than this are pruned.
constexpr float GAME_LIST_STALE_SECONDS = 40.0f;

// One server of the list (188 bytes; connection modules read it in this layout).
struct network_game {
  network_address addr;  // where the answer came from
  char name[32];
  char mission[32];
  char mission_title[50];
  char module_name[32];
  uint16_t curr_level;
  uint16_t curr_num_players;
  uint16_t max_num_players;
  float ping;  // seconds
  uint32_t flags;
  float last_update;  // timer_GetSeconds of the last answer
  uint8_t dedicated_server;
  uint8_t difficulty;
  uint32_t handle;
};
static_assert(sizeof(network_game) == 188 && offsetof(network_game, ping) == 168 &&
                  offsetof(network_game, last_update) == 176 && offsetof(network_game, handle) == 184,
              "connection modules read a game-list entry in this layout");

extern network_game Network_games[MAX_NETWORK_GAMES];
extern int Num_network_games;
// Set whenever an entry is added, refreshed or removed; the reader clears it.
extern bool Game_list_changed;
// The next entry's handle, 1 at start.
extern uint32_t Game_list_handle_counter;

// Sends MP_GAME_INFO_REQUEST (or the tracker's) to ip (network order) and port (host order) unless
// ip is 0, then reads every waiting datagram. Returns the number of games in the list.
int MultiAskForGameInfo(uint32_t ip, uint16_t port);
int MultiAskForTrackedGameInfo(uint32_t ip, uint16_t port);
// Drops entries silent for more than 40 s; returns how many are left.
int MultiPruneGameList();

// ---- Player lists for machines outside the game ----

// The longest MP_PLAYER_LIST answer, and the buffer its payload is copied into.
constexpr int MULTI_PLAYER_LIST_MAX = 640;
constexpr int MULTI_PLAYER_LIST_BUFFER = 641;
// The game-information window points this at its MULTI_PLAYER_LIST_BUFFER bytes while it waits for
// a list (null otherwise); the handler copies the answer's payload into it, unterminated when the
// answer carries no terminator, and sets Player_list_arrived.
extern char* Player_list_buffer;
extern bool Player_list_arrived;
// Sends MP_PLAYER_LIST_REQUEST to the address; only that address's answer is taken afterwards.
void MultiSendPlayerListRequest(const network_address* to);
// The server's answer: the callsigns of its connected slots (a dedicated server's own left out),
// at most MULTI_PLAYER_LIST_MAX bytes, sent to the address. At most one a second goes to one IPv4
// address (and MULTI_ANSWERS_IN_ALL a second in all): an answer is far longer than its request.
void MultiSendPlayerList(const network_address* to);
// The handler of MP_PLAYER_LIST: the packet is whole (header included) and len its length.
void DoPlayerListData(const uint8_t* packet, int len, const network_address* from);
