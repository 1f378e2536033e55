// Joining a server and being one: the client's join road (ask, connect, accepted, ready, level
// information), the server's answers to it, the server's start, its listen check and the sweep
// of closed or silent clients, and the mission-information exchange.
#pragma once

#include <cstdint>

#include "common/netgame.h"

// Join answer codes (MP_JOIN_RESPONSE byte, and the code of MP_LEVEL_INFO).
enum {
  JOIN_ANSWER_OK = 0,
  JOIN_ANSWER_NOT_SERVER = 1,   // not a server, or closed to joiners now
  JOIN_ANSWER_MODULE_VETO = 2,  // the game module refused
  JOIN_ANSWER_NO_START = 3,     // the level has no start for the slot
  JOIN_ANSWER_FULL = 4,
};

// Packet types of the join road beside those of multi_packets.h.
constexpr uint8_t MP_DISCONNECT = 10;
constexpr uint8_t MP_READY_FOR_LEVEL = 39;
constexpr uint8_t MP_LEVEL_INFO = 40;
constexpr uint8_t MP_DONE_WORLD_STATES = 85;

// The most download addresses a mission announces, and the room of each.
constexpr int MULTI_MISSION_URLS = 5;
constexpr int MULTI_URL_LEN = 300;
// A mission-information answer must stay below this many bytes, or it is not sent.
constexpr int MULTI_MISSION_INFO_LIMIT = 508;
// Longest name a peer may give for a file this machine opens (mission, game module).
constexpr int MULTI_BARE_NAME_MAX = 31;
// No step of joining a game (asking, connecting, being accepted, the level information, each
// stage after the level load) waits longer than this for the server; Escape ends any of them.
constexpr float MULTI_JOIN_STEP_SECONDS = 30.0f;
// The client says again that it is ready for the level this often until the answer is in.
constexpr float MULTI_READY_AGAIN_SECONDS = 5.0f;

// ---- Client state ----

// Code of the last MP_JOIN_RESPONSE; -1 while none arrived.
extern int Join_response_code;
// 0 while no MP_LEVEL_INFO arrived, 1 for code 0, minus the code otherwise.
extern int Level_info_result;
// An MP_HEARTBEAT from the server arrived (the level-information wait clears it).
extern bool Heartbeat_seen;
// The answer of a mission-information request: the file name and five download addresses.
struct multi_mission_download {
  char mission[260];
  char urls[MULTI_MISSION_URLS][MULTI_URL_LEN];
};
extern multi_mission_download Mission_download_info;
// -1 while a request is outstanding, 1 once an answer was stored.
extern int Mission_info_received;
// 1 when the player ended the last TryToJoinServer with Escape (it said so), else 0. Connection
// modules read it (multi slot 226) so as not to report a cancelled join a second time.
extern int32_t Multi_join_cancelled;

// ---- Server state ----

// The server takes joining players while set (set at program start).
extern bool multi_accept_state;
// The game runs with the online tracker (the connection module sets it).
extern bool Tracked_game;

// ---- Client calls ----

// Makes this machine the client of a new netgame: clears the slot records and the per-slot tables,
// takes the pilot's callsign, network game mode, role client, module name (null: empty).
void MultiStartClient(const char* module_name);
// The whole first phase: ask (5 times, 2 s apart), connect, wait for MP_CONNECTION_ACCEPTED. True
// when the local slot is now connected. Blocks, pumping the network.
bool TryToJoinServer(const network_address* server);
// The asking loop alone: true when the server answered code 0.
bool MultiAskToJoin(const network_address* server);
void MultiSetServerAddress(const network_address* server);
// Waits up to 10 s for MP_CONNECTION_ACCEPTED on the local slot's connection.
void MultiPollForConnectionAccepted();
// Sends MP_READY_FOR_LEVEL with the local slot and the pilot's ship.
void MultiSendReadyForLevel();
// The sentence a player is shown for a join answer or level-information code other than 0: the
// string-table text of a known code, else a refusal naming the code.
void MultiJoinAnswerText(int code, char* out, int size);
// A file name a peer gives this machine to open: not empty, at most 31 characters, no '/', '\\',
// ':' or "..".
bool MultiBareName(const char* name);

// ---- Server calls ----

// Makes this machine the server: slot 0 for the local player, role server, version 10, module
// name (a ".ksm" ending cut off in place; may be null) and team count for the game start. The first
// argument is ignored.
void MultiStartServer(void* ignored, char* module_name, int teams);
// Before a server starts: whether the mission suits the game module and with how many teams to play.
// The team count, or -1 when the module's requirements cannot be had, the mission lacks one of
// them (a message box titled with the module, or a line on a dedicated server's console), the
// module needs more teams than the mission has, or the player cancels the team-count dialog. A
// dedicated server takes requested_teams when it lies in the module's range, else its preferred
// count; an interactive one asks when the module allows a choice.
int CheckMissionForScript(const char* mission, const char* module_name, int requested_teams);
// Turns a newly accepted reliable connection into a slot (once per server frame).
void MultiCheckListen();
// Drops clients whose connection closed or who were silent too long (once per server frame).
void MultiDisconnectDeadPlayers();
// Drops one client: closes its connection, frees the slot, tells the others.
void MultiDisconnectPlayer(int slot);
// A question only a machine outside the game asks (game information, asking to join) from a
// connected slot's address: when that slot's connection has been silent for 5 s (past two of its
// heartbeats), its process is gone and this is a new one at the same address and port, so the
// slot is dropped ("Connection lost") and true returned.
bool MultiDropReplacedPlayer(int slot);
void MultiDeletePlayerMarkers(int slot);
void MultiSendDisconnect(int slot);
// Binds an accepted connection to a slot and sends MP_CONNECTION_ACCEPTED.
void MultiSendConnectionAccepted(int slot, uint64_t socket, const network_address* peer);
void MultiSendLevelInfo(int slot);
void MultiSetAcceptState(bool accept);
// Ends the network side of the current game (both sides).
void MultiCloseGame();

// The server's answers to machines outside its game (join, game and mission information) are
// limited: at most this many a second to one IPv4 address, and this many a second in all.
constexpr int MULTI_ANSWERS_PER_ADDRESS = 4;
constexpr int MULTI_ANSWERS_IN_ALL = 64;
// True when one more answer to that address may go out now (and counts it).
bool MultiAnswerAllowed(uint32_t ip);
// Forgets the counts (a new server; tests).
void MultiResetAnswerLimit();

// Registers the handlers of the join road, the game list, mission information, leaving, the level
// end, the packet rate and the greeting; the start calls
// and the game-list calls do it themselves.
void MultiInstallJoinHandlers();

// Tests only: calls that take the place of the transport's connection calls and of the waits,
// each when not null: the waits' step (else a 5 ms sleep, SDL's events, a stop request honoured),
// the listen check (nw_CheckListenSocket), whether a connection is up (nw_CheckReliableSocket),
// closing one (nw_CloseSocket) and loading the mission a server names (LoadMission). A null record
// puts them all back.
struct multi_join_calls {
  void (*wait_step)();
  int (*check_listen)(network_address* peer);
  int (*socket_up)(uint64_t socket);
  void (*close_socket)(uint64_t socket);
  bool (*load_mission)(const char* name);
};
void MultiInstallTestJoinTransport(const multi_join_calls* calls);
