// The join after the level load and the client's frame: the server's service of a joining client
// (its information, the players, buildings, objects and world states, one stage per server frame,
// the level digest, the entry), the player records, the client frame that walks the join states
// and then sends its position at its rate, the game time, pings and heartbeats.
#pragma once

#include <cstdint>

#include "common/netgame.h"

class MD5;

// Packet types of the join service and the client frame beside those of multi_packets.h.
constexpr uint8_t MP_REQUEST_PLAYERS = 6;
constexpr uint8_t MP_MY_INFO = 7;
constexpr uint8_t MP_DONE_PLAYERS = 8;
constexpr uint8_t MP_ENTERING_GAME = 9;
constexpr uint8_t MP_REQUEST_BUILDINGS = 18;
constexpr uint8_t MP_DONE_OBJECTS = 20;
constexpr uint8_t MP_REQUEST_OBJECTS = 21;
constexpr uint8_t MP_PLAYER_ENTERED_GAME = 25;
constexpr uint8_t MP_GAMETIME_REQUEST = 43;
constexpr uint8_t MP_SET_GAMETIME = 44;
constexpr uint8_t MP_PLAYER_PING = 81;
constexpr uint8_t MP_REQUEST_DAMAGE = 82;
constexpr uint8_t MP_REQUEST_SHIELDS = 83;
constexpr uint8_t MP_REQUEST_WORLD_STATES = 84;
constexpr uint8_t MP_BASH_PLAYER_SHIP = 118;

// The value a tracker client puts in its information; it only says the client came through the
// tracker's screens and proves nothing about who it is.
constexpr uint32_t MULTI_TRACKER_SIGNATURE = 0x4B535452;
// Room of a tracker id with its zero, and of a guidebot name with its zero.
constexpr int MULTI_TRACKER_ID_LEN = 10;
constexpr int MULTI_GUIDEBOT_NAME_LEN = 32;
// The level digest: what the bytes of one ship add to it.
constexpr int MULTI_SHIP_DIGEST_BYTES = 1057;

// ---- Per-slot records of the join ----

// The tracker id of each slot (tracked games), the program-clock second it joined, its kills and
// deaths in this game (the server query reads them) and the name it gave its guidebot.
extern char Multi_tracker_ids[MAX_NET_PLAYERS][MULTI_TRACKER_ID_LEN];
// The local player's tracker id: the connection module writes it when it logs in to the tracker,
// MP_MY_INFO carries it and a tracked server records it for its own slot.
extern char Local_tracker_id[MULTI_TRACKER_ID_LEN];
// Per slot of a tracked game, what the connection module reports to the tracker: the tracker id
// from byte 0, the callsign from byte 10 (79 bytes a slot, as connection modules read them).
struct multi_tracker_player {
  char tracker_id[MULTI_TRACKER_ID_LEN];
  char callsign[69];
};
static_assert(sizeof(multi_tracker_player) == 79);
extern multi_tracker_player Tracker_players[MAX_NET_PLAYERS];
// Records slot's tracker id and callsign in Tracker_players.
void MultiRecordTrackerPlayer(int slot, const char* tracker_id);
extern int32_t Multi_join_time[MAX_NET_PLAYERS];
extern uint16_t Multi_game_kills[MAX_NET_PLAYERS];
extern uint16_t Multi_game_deaths[MAX_NET_PLAYERS];
extern char Multi_guidebot_names[MAX_NET_PLAYERS][MULTI_GUIDEBOT_NAME_LEN];

// ---- Client frame ----

// When the client sent its information and last asked for the game time (program seconds).
extern float My_info_time;
extern float Gametime_request_time;
// The server's game time arrived since the last request.
extern bool Have_gametime;
// Seconds since the client last reported its ammunition limits.
extern float Ammo_report_timer;
// Ship logos and audio taunts are exchanged ("-nomultibmp" clears it at start-up).
extern bool Custom_files_enabled;

// The client frame (MultiDoClientFrame) and the heartbeat (MultiSendHeartbeat) are declared in
// multi_level.h.
// The client's requests of the join states.
void MultiSendMyInfo();
void MultiSendRequestForPlayers();
void MultiSendRequestForBuildings();
void MultiSendRequestForObjects();
void MultiSendRequestForWorldStates();
// Client: asks the server for its game time.
void GetServerGameTime();
// True when the server is to be taken as gone: more than 8 s of silence, or its connection broke.
bool ServerTimedOut();
// Sends MP_PING to a slot (nothing for the local one).
void MultiSendPing(int slot);

// ---- Join service on the server ----

// The server frame's part for joining clients: for every connected slot but the server's, the
// stage its request asked for (players, buildings, objects, world states) and its done-packet.
void MultiServeJoiningClients();
// The done-packets (server to one joining client).
void MultiSendDonePlayers(int slot);
void MultiSendDoneBuildings(int slot);
void MultiSendDoneObjects(int slot);
void MultiSendDoneWorldStates(int slot);
// Server: tells everybody at JOIN_BUILDINGS or later that a slot entered, and applies it itself.
void MultiSendPlayerEnteredGame(int slot);
// Adds one ship's values to a digest context (1,057 bytes; the model is paged in for its size).
void MultiAddShipToDigestCopy(MD5* context, int ship);
// The 16-byte digest of a copy of Level_digest with the challenge and every used ship added.
void MultiComputeJoinDigest(uint32_t challenge, uint8_t out[16]);

// ---- Player records ----

// Server: one MP_PLAYER about player slot to client slot.
void MultiSendPlayer(int client_slot, int player_slot);

// Registers the handlers of the join service, the player records, the game time, pings and
// heartbeats (MultiInstallJoinHandlers calls it).
void MultiInstallJoinServiceHandlers();

// ---- What the client frame and the join ask of messages not built yet ----
// Each sends nothing until its message is built. Tests watch them through
// MultiJoinServiceInstallTestCalls. (The position records are multi_position.h's.)

// Client: whether the server named this level object among its join objects (doors and kinds
// clients keep); the others a client kept at the level start are not part of the server's game.
bool MultiServerConfirmedObject(int objnum);
void MultiSendWeaponAmmoLimits();
void MultiSendRequestDamage(int slot, int damage_type, float amount);
void MultiSendRequestShields(int slot, float amount);
void MultiSetAudioTauntTime(float seconds, int slot);
// The buildings, join objects and world states of a joining client are multi_match.h's.

struct multi_join_service_calls {
  // Each message above by name with its numbers: "ammo limits", "request damage" (slot, type,
  // amount), "request shields" (slot, amount), "taunt time" (seconds as a, slot as b). The custom
  // files are multi_file_transfer.h's.
  void (*message)(const char* what, int a, int b, float amount);
};
// Tests only: a null record puts the stand-ins back. The program never installs one.
void MultiJoinServiceInstallTestCalls(const multi_join_service_calls* calls);
