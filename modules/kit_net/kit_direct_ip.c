/* The kit's connection module "Direct TCP~IP" (shown as Direct TCP/IP): joins a server at an
   address typed in or given on the command line ("-directip HOST[:PORT]"), hosts the kit's network
   mission, and describes itself. It reaches the game only through its function table. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/netgame.h"
#include "services/module_api.h"

#define EXPORT __attribute__((visibility("default")))

/* What the module hosts: the kit's network mission with the kit's game module. */
#define HOST_MISSION "arena.mnk"
#define HOST_GAME_MODULE "Skirmish"
#define HOST_GAME_NAME "Kit arena"
#define DEFAULT_PORT 2092
#define INADDR_NONE_VALUE 0xFFFFFFFFu
#define CONNECTION_IP 1 /* network_address.connection_type of an IP peer */

/* Dialog ids. */
#define ID_JOIN 1
#define ID_HOST 2
#define ID_CANCEL 239 /* the program's cancel id: Escape presses the gadget that has it */
#define ID_ADDRESS 4
#define ID_OPTIONS 5
#define ID_SAVE 6
#define ID_LOAD 7
#define ID_INFO 8
#define UI_RESULT_NONE (-1)

typedef void* (*create_window_fn)(int, int, int, int, int);
typedef void (*window_fn)(void*);
typedef void* (*create_text_item_fn)(const char*, uint32_t, int);
typedef void* (*create_text_fn)(void*, void*, int, int, int);
typedef void* (*create_edit_fn)(void*, int, int, int, int, int, int);
typedef void* (*create_button_fn)(void*, int, void*, int, int, int, int, int);
typedef void (*edit_set_fn)(void*, const char*);
typedef void (*edit_get_fn)(void*, char*, int);
typedef int (*frame_fn)(void);
typedef void (*delete_fn)(void*);
typedef uint32_t (*inet_fn)(const char*);
typedef void (*start_client_fn)(const char*);
typedef bool (*join_fn)(const network_address*);
typedef bool (*load_mission_fn)(const char*);
typedef void (*start_server_fn)(void*, char*, int);
typedef bool (*message_box_fn)(const char*, const char*, int);
typedef void (*options_fn)(int);
typedef void (*dialog_fn)(void);
typedef int (*level_fn)(void);
typedef int (*ask_info_fn)(uint32_t, uint16_t);
typedef void (*show_info_fn)(const void*);
typedef const char* (*mission_name_fn)(const char*);
typedef float (*seconds_fn)(void);
typedef int (*check_mission_fn)(const network_address*, const char*);

/* Info asks twice a second for up to six seconds and stops at the first answer. A host that plays
   its own game reads its socket once a drawn frame, and on a busy machine its frames take a second
   and more: two seconds were too short there, and the late answer then stayed in the game list,
   where the next Info found it at once. A count of dialog frames would last from a tenth of a
   second to seconds, as fast as the machine draws them, so the clock bounds the wait. */
#define INFO_WAIT_SECONDS 6.0f
#define INFO_ASK_SECONDS 0.5f
#define INFO_MOST_FRAMES 6000

/* A game-list entry as the program lays it out: the server's address first, 188 bytes each, the
   program-clock second of its last answer (f32) at byte 176. */
#define GAME_ENTRY_SIZE 188
#define GAME_ENTRY_LAST_UPDATE 176

/* The game's mission file name in a game-list entry: 32 bytes after the address and game name. */
#define GAME_ENTRY_MISSION 48
#define GAME_ENTRY_MISSION_LEN 32

/* Before a join the server's game information is asked for its mission; a server that does not
   answer within this time is joined unchecked, as before, and the join says what it finds. */
#define MISSION_ASK_SECONDS 2.0f

/* What a join came to. */
#define JOIN_FAILED 0
#define JOIN_DONE 1
#define JOIN_STOPPED 2 /* the player was told why (no mission) or cancelled: nothing more to say */

static void* api[MULTI_API_SLOTS];

static int32_t* game_ready(void) { return (int32_t*)api[MULTI_API_GAME_READY]; }

/* Asks the server at address and port for its game information, twice a second for up to `limit`
   seconds, and gives its game-list entry: only an answer to this asking counts, since an entry from
   an earlier one may be a server gone since. NULL when none came in time, or when the player
   cancelled (then *cancelled is set). The frame count only bounds the wait should the clock stand
   still; the round after the time ran out only reads, so an answer that came during the last frame
   still counts. */
static const uint8_t* ask_game_info(uint32_t address, uint16_t port, float limit, bool* cancelled) {
  const int32_t* count = (const int32_t*)api[MULTI_API_NUM_GAMES];
  const uint8_t* games = (const uint8_t*)api[MULTI_API_GAMES];
  const seconds_fn seconds = (seconds_fn)api[MULTI_API_TIMER_GET_SECONDS];
  const float start = seconds();
  float asked = -INFO_ASK_SECONDS;
  bool last_round = false;
  *cancelled = false;
  for (int frame = 0; frame < INFO_MOST_FRAMES && !last_round; frame++) {
    const float now = seconds();
    last_round = !(now >= start && now - start < limit);
    const bool ask = !last_round && now - start - asked >= INFO_ASK_SECONDS;
    if (ask) asked = now - start;
    ((ask_info_fn)api[MULTI_API_ASK_FOR_GAME_INFO])(ask ? address : 0, port);
    for (int i = 0; i < *count; i++) {
      const uint8_t* entry = games + (size_t)i * GAME_ENTRY_SIZE;
      network_address at;
      float answered;
      memcpy(&at, entry, sizeof at);
      memcpy(&answered, entry + GAME_ENTRY_LAST_UPDATE, sizeof answered);
      if (at.address == address && at.port == port && answered >= start) return entry;
    }
    if (last_round) break;
    /* Escape (the dialog's Cancel) stops the wait. */
    if (((frame_fn)api[MULTI_API_DO_UI_FRAME])() == ID_CANCEL) {
      *cancelled = true;
      return NULL;
    }
  }
  return NULL;
}

/* Whether this machine has the mission the server plays, asked of the server's game information:
   the program's mission check looks for it and, when it is missing, asks the server where it can be
   downloaded and shows the player those addresses (or says that none came). JOIN_DONE: go on
   joining (the mission is here, or the server did not say which it plays). */
static int check_server_mission(uint32_t address, uint16_t port) {
  bool cancelled;
  const uint8_t* entry = ask_game_info(address, port, MISSION_ASK_SECONDS, &cancelled);
  if (cancelled) return JOIN_STOPPED;
  if (!entry) return JOIN_DONE;
  network_address server;
  memcpy(&server, entry, sizeof server);
  char mission[GAME_ENTRY_MISSION_LEN + 1];
  memcpy(mission, entry + GAME_ENTRY_MISSION, GAME_ENTRY_MISSION_LEN);
  mission[GAME_ENTRY_MISSION_LEN] = '\0';
  if (!mission[0]) return JOIN_DONE;
  return ((check_mission_fn)api[MULTI_API_CHECK_GET_MISSION])(&server, mission) ? JOIN_DONE : JOIN_STOPPED;
}

/* Reads host and port text ("" the default port) into an address and a port; false when either is
   no usable value (an empty host among them). */
static bool read_address(const char* host, const char* port_text, uint32_t* address, uint16_t* port) {
  *address = host && host[0] ? ((inet_fn)api[MULTI_API_NW_INET_ADDR])(host) : 0;
  char* end = NULL;
  const long value = port_text && port_text[0] ? strtol(port_text, &end, 10) : DEFAULT_PORT;
  if (*address == INADDR_NONE_VALUE || *address == 0 || (end && *end) || value < 1 || value > 65535) return false;
  *port = (uint16_t)value;
  return true;
}

/* Joins the server at host and port text ("" the default port). */
static int join(const char* host, const char* port_text) {
  uint32_t address;
  uint16_t port;
  if (!read_address(host, port_text, &address, &port)) return JOIN_FAILED;
  const int mission = check_server_mission(address, port);
  if (mission != JOIN_DONE) return mission;
  ((start_client_fn)api[MULTI_API_MULTI_START_CLIENT])("");
  network_address server;
  memset(&server, 0, sizeof server);
  server.address = address;
  server.port = port;
  server.connection_type = CONNECTION_IP;
  if (((join_fn)api[MULTI_API_TRY_TO_JOIN_SERVER])(&server)) return JOIN_DONE;
  /* The program has said that the player cancelled: the dialog adds nothing to that. */
  const int32_t* cancelled = (const int32_t*)api[MULTI_API_JOIN_CANCELLED];
  return cancelled && *cancelled ? JOIN_STOPPED : JOIN_FAILED;
}

static bool host(void) {
  if (!((load_mission_fn)api[MULTI_API_LOAD_MISSION])(HOST_MISSION)) return false;
  if (((level_fn)api[MULTI_API_CHOOSE_START_LEVEL])() < 0) return false;
  netgame_info* game = (netgame_info*)api[MULTI_API_NETGAME];
  snprintf(game->mission, sizeof game->mission, "%s", HOST_MISSION);
  snprintf(game->name, sizeof game->name, "%s", HOST_GAME_NAME);
  /* A game-information answer with an empty text is ignored by every asker: the title must be set. */
  snprintf(game->mission_title, sizeof game->mission_title, "%s",
           ((mission_name_fn)api[MULTI_API_GET_MISSION_NAME])(HOST_MISSION));
  if (!game->mission_title[0]) snprintf(game->mission_title, sizeof game->mission_title, "%s", HOST_MISSION);
  char module[] = HOST_GAME_MODULE;
  ((start_server_fn)api[MULTI_API_MULTI_START_SERVER])(NULL, module, 1);
  snprintf(game->module_name, sizeof game->module_name, "%s", HOST_GAME_MODULE);
  return true;
}

/* Splits "HOST[:PORT]" typed in the dialog: the host text in place, the port text after it. */
static const char* split_typed(char* host_text) {
  char* colon = strchr(host_text, ':');
  if (!colon) return "";
  *colon = '\0';
  return colon + 1;
}

static int join_typed(const char* typed) {
  char host_text[MULTI_CONNECT_ADDRESS_LEN];
  snprintf(host_text, sizeof host_text, "%s", typed);
  const char* port = split_typed(host_text);
  return join(host_text, port);
}

/* Asks the server at the typed address about its game for up to six seconds and shows what it
   tells in the program's game information window. An address that cannot be read is said at once,
   as Join says it: asking nobody would look like a server that does not answer. */
static void show_info(const char* typed) {
  char host_text[MULTI_CONNECT_ADDRESS_LEN];
  snprintf(host_text, sizeof host_text, "%s", typed);
  const char* port_text = split_typed(host_text);
  uint32_t address;
  uint16_t port;
  if (!read_address(host_text, port_text, &address, &port)) {
    ((message_box_fn)api[MULTI_API_DO_MESSAGE_BOX])("Direct TCP/IP",
                                                    "Could not read that address. Type HOST or HOST:PORT.", 1);
    return;
  }
  bool cancelled;
  const uint8_t* entry = ask_game_info(address, port, INFO_WAIT_SECONDS, &cancelled);
  if (cancelled) return;
  if (entry) {
    ((show_info_fn)api[MULTI_API_SHOW_NETGAME_INFO])(entry);
    return;
  }
  ((message_box_fn)api[MULTI_API_DO_MESSAGE_BOX])("Direct TCP/IP", "No game found at that address.", 1);
}

/* The address the program keeps for a direct connection, as the dialog shows it: "HOST", or
   "HOST:PORT" when it has a port (from -directip HOST:PORT or an earlier Join). */
#define SHOWN_ADDRESS_LEN (MULTI_CONNECT_ADDRESS_LEN + MULTI_CONNECT_PORT_LEN)
static void kept_address(char* out, size_t size) {
  const char* host = (const char*)api[MULTI_API_CONNECT_ADDRESS];
  const char* port = (const char*)api[MULTI_API_CONNECT_PORT];
  if (!host) host = "";
  if (port && port[0])
    snprintf(out, size, "%s:%s", host, port);
  else
    snprintf(out, size, "%s", host);
}

/* What the player typed becomes the program's address and port: the dialog shows it whole on the
   way back from the game and at its next visit, and Join goes to the same port again. */
static void keep_typed(const char* typed) {
  char host_text[MULTI_CONNECT_ADDRESS_LEN];
  snprintf(host_text, sizeof host_text, "%s", typed);
  const char* port_text = split_typed(host_text);
  char* host = (char*)api[MULTI_API_CONNECT_ADDRESS];
  char* port = (char*)api[MULTI_API_CONNECT_PORT];
  if (host) snprintf(host, MULTI_CONNECT_ADDRESS_LEN, "%s", host_text);
  if (port) snprintf(port, MULTI_CONNECT_PORT_LEN, "%s", port_text);
}

/* The small dialog: an address line, the host's rules (options, settings saved and loaded), the
   typed server's game information, Join, Host and Cancel. It opens over the main menu, left of
   its entries: the window lets what lies beneath show through, and the entries' texts would show
   among its own. */
static void menu(void) {
  /* After a game the flag still says "play" from it: backing out of the dialog must clear it, or
     the main menu would start a game that nothing set up. */
  *game_ready() = 0;
  void* window = ((create_window_fn)api[MULTI_API_CREATE_WINDOW])(64, 160, 256, 160, 0);
  void* items[9];
  items[0] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Direct TCP/IP: address to join", 0xFFFFFFu, -1);
  items[1] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Join", 0xFFFFFFu, -1);
  items[2] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Host", 0xFFFFFFu, -1);
  items[3] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Cancel", 0xFFFFFFu, -1);
  items[4] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Rules", 0xFFFFFFu, -1);
  items[5] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Save", 0xFFFFFFu, -1);
  items[6] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Load", 0xFFFFFFu, -1);
  items[7] = ((create_text_item_fn)api[MULTI_API_CREATE_TEXT_ITEM])("Info", 0xFFFFFFu, -1);
  items[8] = NULL;
  void* text = ((create_text_fn)api[MULTI_API_CREATE_TEXT])(window, items[0], 16, 16, 0);
  void* edit = ((create_edit_fn)api[MULTI_API_CREATE_EDIT])(window, ID_ADDRESS, 16, 40, 224, 20, 0);
  char shown[SHOWN_ADDRESS_LEN];
  kept_address(shown, sizeof shown);
  ((edit_set_fn)api[MULTI_API_EDIT_SET_TEXT])(edit, shown);
  void* buttons[7];
  buttons[0] = ((create_button_fn)api[MULTI_API_CREATE_BUTTON])(window, ID_JOIN, items[1], 16, 110, 64, 24, 0);
  buttons[1] = ((create_button_fn)api[MULTI_API_CREATE_BUTTON])(window, ID_HOST, items[2], 96, 110, 64, 24, 0);
  buttons[2] = ((create_button_fn)api[MULTI_API_CREATE_BUTTON])(window, ID_CANCEL, items[3], 176, 110, 64, 24, 0);
  for (int i = 0; i < 4; i++)
    buttons[3 + i] = ((create_button_fn)api[MULTI_API_CREATE_BUTTON])(window, ID_OPTIONS + i, items[4 + i], 16 + 58 * i,
                                                                      72, 52, 24, 0);
  ((window_fn)api[MULTI_API_OPEN_WINDOW])(window);
  for (;;) {
    const int result = ((frame_fn)api[MULTI_API_DO_UI_FRAME])();
    if (result == UI_RESULT_NONE || result == ID_ADDRESS) continue;
    if (result == ID_JOIN) {
      char typed[MULTI_CONNECT_ADDRESS_LEN];
      ((edit_get_fn)api[MULTI_API_EDIT_GET_TEXT])(edit, typed, sizeof typed);
      keep_typed(typed);
      const int joined = join_typed(typed);
      if (joined == JOIN_DONE) {
        *game_ready() = 1;
        break;
      }
      /* The program has already shown why a server refused or did not answer; this box only says
         that the dialog is back. */
      if (joined == JOIN_FAILED)
        ((message_box_fn)api[MULTI_API_DO_MESSAGE_BOX])("Direct TCP/IP", "Could not join a game at that address.", 1);
      continue;
    }
    if (result == ID_OPTIONS) {
      ((options_fn)api[MULTI_API_GAME_OPTIONS_MENU])(1);
      continue;
    }
    if (result == ID_SAVE || result == ID_LOAD) {
      ((dialog_fn)api[result == ID_SAVE ? MULTI_API_SAVE_SETTINGS_DIALOG : MULTI_API_LOAD_SETTINGS_DIALOG])();
      continue;
    }
    if (result == ID_INFO) {
      char typed[MULTI_CONNECT_ADDRESS_LEN];
      ((edit_get_fn)api[MULTI_API_EDIT_GET_TEXT])(edit, typed, sizeof typed);
      keep_typed(typed);
      show_info(typed);
      continue;
    }
    if (result == ID_HOST && host()) *game_ready() = 1;
    break;
  }
  ((window_fn)api[MULTI_API_CLOSE_WINDOW])(window);
  ((window_fn)api[MULTI_API_DESTROY_WINDOW])(window);
  for (int i = 0; i < 7; i++) ((delete_fn)api[MULTI_API_DELETE_OBJECT])(buttons[i]);
  ((delete_fn)api[MULTI_API_DELETE_OBJECT])(edit);
  ((delete_fn)api[MULTI_API_DELETE_OBJECT])(text);
  for (int i = 0; items[i]; i++) ((delete_fn)api[MULTI_API_DELETE_ITEM])(items[i]);
}

static void describe(void) {
  static const char* const lines[4] = {"Direct TCP/IP", "Join a game at a known address, or host one.",
                                       "Command line: -directip HOST[:PORT]", "The default port is 2092."};
  for (int i = 0; i < 4; i++) snprintf((char*)api[MULTI_API_INFO_TEXT + i], MULTI_INFO_TEXT_LEN, "%s", lines[i]);
}

EXPORT void DLLMultiInit(module_api_filler fill) { fill(api); }

EXPORT void DLLMultiCall(int code) {
  switch (code) {
    case MULTI_CODE_MENU:
    case MULTI_CODE_RETURN: menu(); break;
    case MULTI_CODE_CONNECTION_INFO: describe(); break;
    case MULTI_CODE_CONNECT:
      if (join((const char*)api[MULTI_API_CONNECT_ADDRESS], (const char*)api[MULTI_API_CONNECT_PORT]) == JOIN_DONE)
        *game_ready() = 1;
      break;
    case MULTI_CODE_HOST:
      /* A dedicated server asks whether it may host: the program loads the mission and starts the
         server itself once the module is ready, and direct connections need nothing more. */
      *game_ready() = 1;
      break;
    default: break;
  }
}

EXPORT void DLLMultiClose(void) {}
