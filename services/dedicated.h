// The dedicated server: its variable table, configuration file, start and per-frame console work.
// The flag and PrintDedicatedMessage live in common/dedicated.h (every layer prints through it).
#pragma once

#include <cstdint>
#include <cstddef>

#include "common/dedicated.h"

// Variable types of the table.
constexpr uint32_t DVAR_TYPE_INT = 0;
constexpr uint32_t DVAR_TYPE_FLOAT = 1;
constexpr uint32_t DVAR_TYPE_STRING = 2;
constexpr uint32_t DVAR_TYPE_COMMAND = 3;
// Sources that may set a variable.
constexpr uint16_t DVAR_SRC_FILE = 1;
constexpr uint16_t DVAR_SRC_CONSOLE = 2;

struct dedicated_var {
  const char* name;  // compared without case
  uint32_t type;     // DVAR_TYPE_
  void* target;      // where the value goes, or null
  int32_t min, max;  // clamp bounds (both -1: none); strings: max is the target's size
  uint16_t sources;  // DVAR_SRC_ bits
};

constexpr int DEDICATED_VAR_COUNT = 36;
extern dedicated_var DedicatedVars[DEDICATED_VAR_COUNT];

// Storage of the variables that are not netgame fields (the tracker login and password go to the
// connection module's Tracker_login and Tracker_password, the lobby to Hosting_lobby).
extern int32_t Dedicated_allow_remote_console;  // 0: only 127.0.0.1 may use the remote console
extern int32_t Dedicated_remote_console_port;   // default 2092
extern char Dedicated_console_password[65];     // never printed
extern int32_t Dedicated_num_teams;             // asked of the game module at the start (default 1)
extern int32_t Dedicated_start_level;           // default 1
extern char Dedicated_motd[400];

// The configuration's header line, exactly.
constexpr const char* DEDICATED_CONFIG_HEADER = "[server config file]";

// Netgame defaults, the configuration file named after "-dedicated", then StartDedicatedServer.
// False (after a message on the console) when the server cannot start.
bool InitDedicatedServer();
// Opens a configuration file (its first line exactly DEDICATED_CONFIG_HEADER) and sets every
// variable its lines name, from the file as source. False when it cannot be opened or its header
// differs (nothing set).
bool ReadDedicatedConfigFile(const char* path);
// Connection module, mission, game-module check, MultiStartServer, remote console socket.
bool StartDedicatedServer();
// Sets one variable by name from the file (from_file) or the console. Unknown names do nothing.
void SetDedicatedVariable(const char* name, const char* value, bool from_file);
// Set a variable by index; nothing unless the entry has that type.
void SetDedicatedIntVariable(int index, int value);
void SetDedicatedFloatVariable(int index, float value);
void SetDedicatedStringVariable(int index, const char* text);
// Set an integer or float variable by name, without the source check.
void SetDedicatedIntByName(const char* name, int value);
void SetDedicatedFloatByName(const char* name, float value);
// The index of the name (any case), or -1.
int GetDedicatedVariableIndex(const char* keyword);
// Runs command 8 (Quit) or 9 (EndLevel).
void RunDedicatedCommand(int index);
// Splits a console line: name up to the first blank, tab, '=' or ':', value the rest; both trimmed
// and cut to 255 characters (buffers of 256). The copied length, 0 for an empty line.
int SplitDedicatedCommand(const char* line, char* name, char* value);
// The remote half of PrintDedicatedMessage for a ready-made text: the text, each "\n" sent as
// "\r\n", to every logged-in remote console (services/remote_console.cpp).
void SendToRemoteConsoles(const char* text);

// ---- Remote console: operators log in over TCP with ConsolePassword and type console lines ----

// Limits of the remote console: clients at once, clients not yet logged in from one address, seconds
// to log in, bytes read from one client in a frame, and the refusal after a wrong password (seconds,
// doubling per failure up to the most).
constexpr int REMOTE_CONSOLE_MAX_CLIENTS = 8;
constexpr int REMOTE_CONSOLE_WAITING_PER_ADDRESS = 3;
constexpr float REMOTE_CONSOLE_LOGIN_SECONDS = 10.0f;
// An address whose share of connections not logged in is full: a newcomer takes the place of its
// oldest one that has sent nothing for REMOTE_CONSOLE_QUIET_SECONDS, at most once every
// REMOTE_CONSOLE_REPLACE_SECONDS; an address opens at most REMOTE_CONSOLE_NEW_PER_MINUTE connections
// in any 60 seconds. Refusals reach the log at most once every REMOTE_CONSOLE_REFUSAL_LOG_SECONDS.
constexpr float REMOTE_CONSOLE_QUIET_SECONDS = 2.5f;
constexpr float REMOTE_CONSOLE_REPLACE_SECONDS = 3.0f;
constexpr int REMOTE_CONSOLE_NEW_PER_MINUTE = 30;
constexpr float REMOTE_CONSOLE_REFUSAL_LOG_SECONDS = 10.0f;
constexpr int REMOTE_CONSOLE_FRAME_BYTES = 4096;
constexpr float REMOTE_CONSOLE_FIRST_REFUSAL = 1.0f;
constexpr float REMOTE_CONSOLE_LONGEST_REFUSAL = 64.0f;
// A line holds at most 254 characters.
constexpr int REMOTE_CONSOLE_LINE = 255;

struct remote_console {
  int socket;                      // accepted TCP socket, non-blocking
  unsigned char peer[16];          // the peer's IPv4 socket address as accept gave it
  char line[REMOTE_CONSOLE_LINE];  // typed so far, zero-terminated
  uint8_t logged_in;               // 1 once the password was given
  uint8_t heard;                   // 1 once the client sent anything
  float accepted_at;               // timer_GetSeconds at accept, for the log-in time-out
  remote_console* prev;
  remote_console* next;
};
// The connected clients, newest first.
extern remote_console* Remote_consoles;

// Opens the listen socket on RemoteConsolePort: on 127.0.0.1 while AllowRemoteConsole is 0, else on
// the game socket's address ("-useip", the dial-up address, or any). Failures are logged (naming the
// port and RemoteConsolePort) and leave the remote console unavailable. Installs the console's
// remote output either way.
void InitDedicatedSocket();
// Accepts at most one waiting connection and sends it the prompt. Refused (and told why, except on a
// full server): another host while AllowRemoteConsole is 0, an address still refused after a wrong
// password, an address past REMOTE_CONSOLE_NEW_PER_MINUTE, an address that already holds
// REMOTE_CONSOLE_WAITING_PER_ADDRESS connections not logged in and none of them to give way (see
// REMOTE_CONSOLE_QUIET_SECONDS), and a newcomer to a full server unless some address holds more
// connections not logged in than its own does: then the oldest of that busiest address's is evicted
// (and told) to make room. Refusals are logged as warnings, rate-limited.
void ListenDedicatedSocket();
// Reads what the clients sent (at most REMOTE_CONSOLE_FRAME_BYTES each) and handles it as typed
// lines; closes clients that left or did not log in in time.
void ReadRemoteConsoles();
// Why a remote console connection ends; its close line names it.
enum remote_console_close {
  REMOTE_CLOSE_LEFT,            // the client closed the connection
  REMOTE_CLOSE_LOST,            // the connection broke
  REMOTE_CLOSE_WRONG_PASSWORD,  //
  REMOTE_CLOSE_IDLE,            // not logged in within REMOTE_CONSOLE_LOGIN_SECONDS
  REMOTE_CLOSE_EVICTED,         // made room on a full server for a less busy address
  REMOTE_CLOSE_LOGOUT,          //
  REMOTE_CLOSE_SERVER_END,      // the listen socket closes
  REMOTE_CLOSE_REPLACED,        // a newer connection from its address took its place
};
// Ends one client: text 523 with the reason behind it, sent to the client too unless it left or its
// connection broke; socket shut down and closed, record unlinked and freed. The previous client in
// the list, or null.
remote_console* CloseRemoteConsole(remote_console* client, remote_console_close reason = REMOTE_CLOSE_LEFT);
// Closes every client and the listen socket and forgets refused addresses (a server's end, tests).
void CloseDedicatedSocket();
