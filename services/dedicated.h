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

// Limits of the remote console: clients at once, seconds to log in, bytes read from one client in a
// frame, and the refusal after a wrong password (seconds, doubling per failure up to the most).
constexpr int REMOTE_CONSOLE_MAX_CLIENTS = 8;
constexpr float REMOTE_CONSOLE_LOGIN_SECONDS = 10.0f;
// A connection not logged in that sent a byte in the last REMOTE_CONSOLE_TYPING_SECONDS is typing and
// is never evicted; an address opens at most REMOTE_CONSOLE_NEW_PER_MINUTE connections in any 60
// seconds. The lines of connections not logged in (refused, let in, closed) reach the console at most
// once every REMOTE_CONSOLE_STRANGER_LOG_SECONDS, with a line that counts those left out.
constexpr float REMOTE_CONSOLE_TYPING_SECONDS = 2.5f;
constexpr int REMOTE_CONSOLE_NEW_PER_MINUTE = 30;
constexpr float REMOTE_CONSOLE_STRANGER_LOG_SECONDS = 20.0f;
// A closed connection's socket stays open, its sending side shut and what arrives read and dropped,
// until the peer closes too or REMOTE_CONSOLE_CLOSE_SECONDS pass (at most REMOTE_CONSOLE_CLOSING
// sockets; a further one closes the oldest): a close with unread bytes would reset the connection, and
// the peer could lose the close line it had not read yet.
constexpr float REMOTE_CONSOLE_CLOSE_SECONDS = 2.0f;
constexpr size_t REMOTE_CONSOLE_CLOSING = 16;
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
  uint8_t shown;                   // 1: its lines reach the console before it logs in
  float accepted_at;               // timer_GetSeconds at accept, for the log-in time-out
  float heard_at;                  // timer_GetSeconds of the last bytes it sent (when heard)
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
// Accepts at most one waiting connection and sends it the prompt. Refused (and told why): another
// host while AllowRemoteConsole is 0 (told nothing), an address still refused after a wrong password,
// an address past REMOTE_CONSOLE_NEW_PER_MINUTE, and a newcomer to a full server unless some address
// holds more connections not logged in than its own does: then, of the connections neither logged in
// nor typing, the oldest of those whose address holds the most connections not logged in is evicted
// (and told) to make room. Logged-in consoles are never pushed out.
// Also prints the count of the lines of connections not logged in left out, once their period is over.
void ListenDedicatedSocket();
// Reads what the clients sent (at most REMOTE_CONSOLE_FRAME_BYTES each) and handles it as typed
// lines; closes clients that left or did not log in in time, and the closing sockets whose time is up.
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
};
// Ends one client: text 523 with the reason behind it (on the console when the client logged in or its
// lines are shown), sent to the client too unless it left or its connection broke; the socket closes
// as REMOTE_CONSOLE_CLOSE_SECONDS says, record unlinked and freed. The previous client in the list,
// or null.
remote_console* CloseRemoteConsole(remote_console* client, remote_console_close reason = REMOTE_CLOSE_LEFT);
// Closes every client, every closing socket and the listen socket, and forgets refused addresses and
// the counts of lines left out (a server's end, tests).
void CloseDedicatedSocket();
