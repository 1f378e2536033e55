// The connection module: the dynamic library that finds and joins network games one way (an
// address typed in, an online tracker, ...), loaded from "online/NAME.ksc" below the base
// directory (a library, or a HOG2 archive holding "NAME.so"). The program drives it with call codes,
// shares buffers and flags with it through its function table, and reports score events to it.
// Modules are trusted local code: they are loaded only from the base directory's "online".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class vkAppDatabase;

// Buffers the module reads and writes (sizes with the NUL).
constexpr int TRACKER_LOGIN_LEN = 56;
constexpr int TRACKER_PASSWORD_LEN = 52;
constexpr int CONNECT_ADDRESS_LEN = 64;
constexpr int CONNECT_PORT_LEN = 56;
constexpr int CONNECTION_INFO_TEXTS = 4;
constexpr int CONNECTION_INFO_TEXT_LEN = 1008;
constexpr int HOSTING_LOBBY_LEN = 100;
extern char Tracker_login[TRACKER_LOGIN_LEN];
extern char Tracker_password[TRACKER_PASSWORD_LEN];
extern char Connect_address[CONNECT_ADDRESS_LEN];
// The port text of a direct connection; "" lets the module take its default port.
extern char Connect_port[CONNECT_PORT_LEN];
// The four texts the module fills on call code 5, in the order the connection dialog shows them.
extern char Connection_info_text[CONNECTION_INFO_TEXTS][CONNECTION_INFO_TEXT_LEN];
// The tracker lobby a server is hosted in ("global" once a module loads, except on a dedicated
// server, whose configuration sets it).
extern char Hosting_lobby[HOSTING_LOBBY_LEN];
// Set by the module when it joined or started a game that play must now enter; cleared by the
// program before call codes 1 and 6.
extern int32_t Multi_game_ready;
// Set by the module to receive score events; cleared when it lacks DLLMultiScoreEvent.
extern int32_t Score_events_enabled;

// Call codes of DLLMultiCall.
constexpr int MULTI_CALL_MENU = 1;             // run the module's menus
constexpr int MULTI_CALL_SERVER_STARTED = 2;   // the server's first frame
constexpr int MULTI_CALL_SERVER_FRAME = 3;     // every server frame of a tracker game
constexpr int MULTI_CALL_LEVEL_ENDED = 4;      // the level ends or this machine leaves
constexpr int MULTI_CALL_CONNECTION_INFO = 5;  // fill Connection_info_text
constexpr int MULTI_CALL_CONNECT = 6;          // connect to Connect_address and Connect_port
constexpr int MULTI_CALL_HOST_DEDICATED = 7;   // a dedicated server starts hosting
constexpr int MULTI_CALL_RETURN = 8;           // back to the connection after a game

// Score-event codes of DLLMultiScoreEvent.
constexpr int MSE_KILL = 1;
constexpr int MSE_LEVEL_END = 3;
constexpr int MSE_FRAME = 5;
constexpr int MSE_ENTERED = 7;
constexpr int MSE_LEFT = 8;
constexpr int MSE_SCORE_SERVER = 9;
constexpr int MSE_GAME_ID = 10;

// Data of a kill (module layout): the killer's callsign, then the victim's.
struct score_event_kill {
  char killer[20];
  char victim[20];
};
static_assert(sizeof(score_event_kill) == 40, "connection modules read the kill record in this layout");

// Data of a level end (module layout): only the first count entries of each array are filled.
struct score_event_level_end {
  int32_t count;
  char callsigns[32][20];
  uint16_t deaths[32];           // deaths in this level
  uint16_t positive_awards[32];  // score awards of more than 0 points
};
static_assert(sizeof(score_event_level_end) == 772 && offsetof(score_event_level_end, deaths) == 644 &&
                  offsetof(score_event_level_end, positive_awards) == 708,
              "connection modules read the level-end table in this layout");

// Loads the named connection module (a loaded one is freed first): drains pending network input,
// deletes stale ".tmp" files of "online", stores a non-empty tracker login and (protected) password
// in the settings, sets the hosting lobby, calls DLLMultiInit and looks up DLLMultiScoreEvent. Names
// holding '/', '\', ':' or ".." are refused. False when the module does not load or lacks
// DLLMultiInit, DLLMultiCall or DLLMultiClose (then none is loaded).
bool LoadMultiDLL(const char* name);
// Unloads the connection module: DLLMultiClose, the library, its archive and its temporary copy.
// Nothing when none is loaded.
void FreeMultiDLL();
// Whether a connection module is loaded.
bool MultiDLLLoaded();
// Asks the loaded module to do what the call code says (Multi_game_ready cleared first for codes 1
// and 6); nothing else when none is loaded.
void DLLMultiCall(int code);
// Fills the module's 240-slot function table (the module calls it from DLLMultiInit): slots 0-118
// and 207-239; 119-206 keep what the module put there.
void GetMultiAPI(void** table);
// The flags the program keeps as bool (tracked game, game list changed, dedicated server, network
// up) reach modules as 32-bit words, and the frame statistics as the words of their record: copied
// out before each call into a module and the words a connection module may set taken back after it.
void ModuleTableFlagsToModule();
void ModuleTableFlagsFromModule();

// True when score events are off: outside network games, or while the module has not asked for them.
bool MultiScoreEventsDisabled();
// A death (the same callsign twice for a suicide); texts cut to 19 characters, null as "".
void MultiSendScoreEventKill(const char* killer, const char* victim);
// The level-end table of every player slot with a callsign, in slot order.
void MultiSendScoreEventLevelEnd();
// Once per frame: on the first frame of the run also the "-scoreserver" and "-gameid" texts (each
// only when its option is given), then the frame event.
void MultiSendScoreEventFrame();
// A player (slot 0-31) entered the game, or left it.
void MultiSendScoreEventEntered(int slot);
void MultiSendScoreEventLeft(int slot);

// The tracker password in the settings database under "TrackerPassword": stored encrypted with the
// user's own key (a file of mode 0600 beside the settings file, made on first use), read back as
// typed. A value stored in plain text by an earlier version reads unchanged. Write: false (nothing
// stored) for a null database or when the key cannot be had. Read: false (buffer untouched) when
// the value is missing or cannot be decrypted; otherwise the text cut to size bytes with its NUL.
bool TrackerPasswordWrite(vkAppDatabase* db, const char* password);
bool TrackerPasswordRead(vkAppDatabase* db, char* buffer, int size);

// Module names of the command-line shortcuts: the online tracker's module, the direct TCP/IP module
// ('~' stands for the '/' a file name cannot hold) and the third online service's module.
constexpr const char* TRACKER_MODULE_NAME = "tessarin online";
constexpr const char* DIRECT_IP_MODULE_NAME = "Direct TCP~IP";
constexpr const char* THIRD_SERVICE_MODULE_NAME = "Orvale Online";
// Command-line shortcuts the main menu's start-up runs: each clears Multi_game_ready, and when its
// option is given ("-tqr HOST[:PORT]" with "port"; "ip HOST" with "port", else "-directip
// HOST[:PORT]"; "ip"/"-heat" likewise) copies host and port into Connect_address and Connect_port
// (cut to their buffers), loads its module and asks it to connect (call code 6). 0 when the option
// is absent or the module does not load; else Multi_game_ready after the call (non-zero: enter
// game mode).
int LoadTrackerConnectionFromArgs();
int LoadDirectIPConnectionFromArgs();
int LoadThirdServiceConnectionFromArgs();
