// The server-side services start-up and the game main call: the server query, the dedicated
// server's configuration and time-out and the tracker port handed to connection modules (the
// connection module itself: services/connection_module.h; the multiplayer menu that the main menu
// calls: services/multi_menu.h). The query protocol and its heartbeats are services/server_query.cpp.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "services/connection_module.h"
#include "services/multi_menu.h"

// The tracker port handed to connection modules ("-tqrport"; 0 when not given).
extern uint16_t Tracker_port;
// The dedicated server's idle time-out in minutes ("-timeout"; 0: none) and the program-clock
// time in seconds of the last packet (or of the server's start) it counts from.
extern int Dedicated_timeout;
extern float Last_network_activity;

// Sets up the server query (start-up): reads the master list and opens and binds its socket. True
// when the socket is bound; a port it cannot have is logged with the port and "-gamespyport". A
// second call closes the first socket.
bool gspy_Init();
// Reads the dedicated server's configuration and starts it; false when it cannot (services/dedicated.h).
bool InitDedicatedServer();
// The dedicated server's remote consoles, idle check and console line, once per server frame.
void DoDedicatedServerFrame();
// The server query's per-frame heartbeat and answers (returns at once unless hosting).
void gspy_DoFrame();

// ---- Server query ----

constexpr int GSPY_MAX_MASTERS = 5;
// The longest query read and the longest reply packet sent (its terminating zero not counted).
constexpr int GSPY_MAX_PACKET = 1400;
// What a reply keeps free for its closing pairs when a text is added.
constexpr int GSPY_PACKET_MARGIN = 50;
// Datagrams read in one frame: the rest wait for the next frame.
constexpr int GSPY_DATAGRAMS_PER_FRAME = 64;
// Answered queries a second, per source address and in all; the rest are dropped and counted.
constexpr int GSPY_REPLIES_PER_SOURCE = 10;
constexpr int GSPY_REPLIES_PER_SECOND = 200;
// The query key's compiled value and the settings key that may replace it (6 letters or digits).
constexpr const char* GSPY_DEFAULT_QUERY_KEY = "Ks3Key";
constexpr const char* GSPY_QUERY_KEY_SETTING = "GamespyQueryKey";
// The game name announced to the masters.
constexpr const char* GSPY_GAME_NAME = "kestrun3";

// The query socket (-1 when not open), the port it is bound to and heartbeats announce (20142
// unless "-gamespyport"), the masters (address INADDR_NONE when unused) and the location code.
extern int Gspy_socket;
extern uint16_t Gspy_port;
extern sockaddr_in Gspy_masters[GSPY_MAX_MASTERS];
extern int32_t Gspy_location;
// The 6-character key challenges are answered with (GSPY_DEFAULT_QUERY_KEY unless the settings
// hold a valid one), with its NUL.
extern char Gspy_query_key[7];

// Sends one heartbeat to a master.
void gspy_DoHeartbeat(const sockaddr_in* master);
// Answers one query (NUL-terminated, at most GSPY_MAX_PACKET bytes) to querier.
void gspy_ParseReq(const char* query, const sockaddr_in* querier);
// Add their pairs to the reply packet (status: the four in that order; echo: the query's text from
// its first "\echo\").
void gspy_DoBasic(const sockaddr_in* querier);
void gspy_DoGameInfo(const sockaddr_in* querier);
void gspy_DoRules(const sockaddr_in* querier);
void gspy_DoPlayers(const sockaddr_in* querier);
void gspy_DoStatus(const sockaddr_in* querier);
void gspy_DoEcho(const sockaddr_in* querier, const char* query);
// Appends text to the reply packet; a full packet goes out first, a text that fits no packet is
// dropped.
void gspy_AddToPacket(const sockaddr_in* querier, const char* text);
// Closes the reply packet (validation, "\final" on the last one, query id), sends it with its
// NUL and empties it.
void gspy_SendPacket(const sockaddr_in* querier, bool last);
// True when keyword occurs in query without regard to case; false for an empty query.
bool gspy_HasKeyword(const char* query, const char* keyword);
// Encrypts length bytes in place with the challenge cipher keyed with a 6-character key (an empty
// key leaves them as they are).
void gspy_Encrypt(uint8_t* bytes, int length, const char* key);
// Six bytes as 8 base64 characters (RFC 4648, no padding) and a NUL.
void gspy_Base64Encode(const uint8_t in[6], char out[9]);
// The 8-character answer to a challenge under key (a challenge shorter than 6 bytes is padded
// with zeros).
void gspy_ChallengeAnswer(const char* challenge, const char* key, char out[9]);
// Whether this machine hosts a game for the server query, and when (program-clock seconds) its
// heartbeats last went out.
extern bool Gspy_hosting;
extern float Gspy_last_heartbeat;
// A server starts hosting: heartbeats go out at the next query frame. When gspy_Init could not bind
// the port, it is tried again; a player's copy that still cannot have it says so in the log and on
// the HUD.
void gspy_StartGame();
// The server leaves: heartbeats and query answers stop.
void gspy_EndGame();

// For tests: InitDedicatedServer's answer in its place (the start-up's own tests count the
// configuration as loaded), and a watcher that hears the end of every query frame.
struct server_calls {
  bool (*init_dedicated)();
  void (*gspy_frame)();
};
// Tests only: init_dedicated (copied) answers in place of InitDedicatedServer when not null;
// gspy_frame is called after each query frame did its work. A null record removes both. The
// program never installs one.
void ServerInstallTestCalls(const server_calls* calls);
