// The server-side services start-up and the game main call: the server query, the dedicated
// server's configuration and time-out and the tracker port handed to connection modules (the
// connection module itself: services/connection_module.h; the multiplayer menu that the main menu
// calls: services/multi_menu.h). The query is a stand-in still; tests record these calls through
// ServerInstallTestCalls.
#pragma once

#include <cstdint>

#include "services/connection_module.h"
#include "services/multi_menu.h"

// The tracker port handed to connection modules ("-tqrport"; 0 when not given).
extern uint16_t Tracker_port;
// The dedicated server's idle time-out in minutes ("-timeout"; 0: none) and the program-clock
// time in seconds of the last packet (or of the server's start) it counts from.
extern int Dedicated_timeout;
extern float Last_network_activity;

// Sets up the server query (start-up).
void gspy_Init();
// Reads the dedicated server's configuration and starts it; false when it cannot (services/dedicated.h).
bool InitDedicatedServer();
// The dedicated server's remote consoles, idle check and console line, once per server frame.
void DoDedicatedServerFrame();
// The server query's per-frame heartbeat and answers (returns at once unless hosting).
void gspy_DoFrame();
// Whether this machine hosts a game for the server query, and when (program-clock seconds) its
// heartbeats last went out.
extern bool Gspy_hosting;
extern float Gspy_last_heartbeat;
// A server starts hosting: heartbeats go out at the next query frame.
void gspy_StartGame();
// The server leaves: heartbeats and query answers stop.
void gspy_EndGame();

// InitDedicatedServer and the query's frame call as a record, for tests.
struct server_calls {
  bool (*init_dedicated)();
  void (*gspy_frame)();
};
// Tests only: each call goes to the record's member (copied) when it is not null, and its
// answer is the answer. A null record puts the stand-in back. The program never installs one.
void ServerInstallTestCalls(const server_calls* calls);
