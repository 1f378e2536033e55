/* The binary interface between the game and its game and connection modules, in C so that modules
 * built apart include it alone (with common/netgame.h for the network records): the sizes of the
 * two function tables, the slot numbers modules call through, the exports' types and the records
 * the game and a module exchange. A slot's number and what it holds never change. */
#ifndef KS_MODULE_API_H
#define KS_MODULE_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KS_MODULE_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define KS_MODULE_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* ---- The game module's table (game_api) ---- */

#define GAME_API_SLOTS 512
/* Shared tables and records. */
#define GAME_API_OBJECTS 0
#define GAME_API_ROOMS 1
#define GAME_API_TERRAIN 2
#define GAME_API_PLAYERS 3
#define GAME_API_NETGAME 4
#define GAME_API_NETPLAYERS 5
#define GAME_API_SHIPS 6
#define GAME_API_WEAPONS 7
#define GAME_API_MISSION 8
#define GAME_API_TEXTURES 9
#define GAME_API_VCLIPS 10
/* Functions run from 11 to 380; slots 200 and 201 are always null. */
#define GAME_API_FIRST_FUNCTION 11
#define GAME_API_LAST_FUNCTION 380
#define GAME_API_ADD_HUD_MESSAGE 11 /* int (const char* format, ...) */
/* void (int event, int subject objnum, int other objnum, int slot or -1, const module_dllinfo*) */
#define GAME_API_MULTI_SEND_DLL_GAME_CALL 12
#define GAME_API_FIND_OBJECT_INFO_BY_NAME 13 /* int (const char* name); -1 none */
#define GAME_API_MULTI_PAINT_GOAL_ROOMS 19   /* void (const int textures[4] or NULL) */
/* void (int slot, const void* data, int length): server only, at most 507 bytes */
#define GAME_API_MULTI_SERVER_SEND_CUSTOM_DATA 20
#define GAME_API_NULL_DEBUG_PRINTF 22       /* void (const char* format, ...) */
#define GAME_API_GRTEXT_PRINTF 39           /* void (int x, int y, const char* format, ...) */
#define GAME_API_GRTEXT_SET_COLOR 41        /* void (uint32_t rgb) */
#define GAME_API_ADD_COLORED_HUD_MESSAGE 50 /* bool (uint32_t rgb, const char* format, ...) */
/* void (const void* data, int length): client only, at most 507 bytes */
#define GAME_API_MULTI_CLIENT_SEND_CUSTOM_DATA 54
#define GAME_API_MULTI_END_LEVEL 60     /* void (void) */
#define GAME_API_OPEN_FILE 68           /* void (void** file, const char* name, const char* mode) */
#define GAME_API_CF_CLOSE 69            /* void (void* file) */
#define GAME_API_CF_EXISTS 71           /* int (const char* name) */
#define GAME_API_CF_READ_INT32 73       /* int32_t (void* file, bool little_endian) */
#define GAME_API_CF_DUPLICATE_FILE 86   /* bool (const char* to, const char* from, bool keep_time) */
#define GAME_API_CF_FILES_DIFFER 87     /* bool (const char* a, const char* b) */
#define GAME_API_NW_ADDRESS_TO_TEXT 89  /* void (const network_address* address, char text[32]) */
#define GAME_API_NW_GET_LOCAL_IP 90     /* uint32_t (void), network order; 0 any */
#define GAME_API_MULTI_MATCH_WEAPON 100 /* int (uint32_t checksum); -1 none */
/* uint32_t (int object type, int id): generic kinds, weapons (type 5) and markers only */
#define GAME_API_MULTI_GET_MATCH_CHECKSUM 101
#define GAME_API_FIND_WEAPON_NAME 102   /* int (const char* name); -1 none */
#define GAME_API_CF_MOUNT_LIBRARY 103   /* int (const char* path); 0 failed */
#define GAME_API_CF_UNMOUNT_LIBRARY 104 /* void (int handle) */
/* void (int mode: 0 free, 1 ride along; bool start; int local object number for mode 1) */
#define GAME_API_MULTI_SEND_REQUEST_TO_OBSERVE 105
#define GAME_API_MULTI_MATCH_GENERIC 108   /* int (uint32_t checksum); -1 none */
#define GAME_API_EDIT_GET_TEXT 125         /* void (void* edit, char* buffer, int length) */
#define GAME_API_DDIO_JOIN_PATH 163        /* bool (char* dest (260 bytes), const char* base, ...names, NULL) */
#define GAME_API_DDIO_SPLIT_FILE_PATH 164  /* void (const char* path, char* dir, char* name, char* ext) */
#define GAME_API_DATABASE_READ_STRING 167  /* bool (const char* key, char* buffer, int* length) */
#define GAME_API_DATABASE_READ_INT 168     /* bool (const char* key, void* value, int size) */
#define GAME_API_DATABASE_WRITE_STRING 170 /* bool (const char* key, const char* text, int length) */
#define GAME_API_DATABASE_WRITE_INT 171    /* bool (const char* key, int value) */
#define GAME_API_NW_INET_ADDR 197          /* uint32_t (const char* text) */
#define GAME_API_VM_LENGTH 208             /* float (const vector* v) */
#define GAME_API_ZERO_VECTOR 219           /* void (vector* v) */
#define GAME_API_VM_DOT 224                /* float (const vector* a, const vector* b) */
#define GAME_API_FIND_ARG 346              /* int (const char* option) */
/* Shared variables. */
/* The player records of slot 3, MAX_NET_PLAYERS of them GAME_API_PLAYER_SIZE bytes apart: a
   player's callsign (up to 19 characters and the NUL) begins GAME_API_PLAYER_CALLSIGN bytes into its
   record. */
#define GAME_API_PLAYER_SIZE 520
#define GAME_API_PLAYER_CALLSIGN 64
#define GAME_API_CALLSIGN_LEN 20
#define GAME_API_PLAYER_NUM 461
#define GAME_API_HIGHEST_ROOM 462
#define GAME_API_WINDOW_W 463
#define GAME_API_WINDOW_H 464
#define GAME_API_FONTS 465
#define GAME_API_FRAME_TIME 466
#define GAME_API_GAME_TIME 467
#define GAME_API_ADDITIONAL_DAMAGE 468
#define GAME_API_INTERFACE_REQUEST 469
#define GAME_API_LOCAL_TABLE_DIR 470
#define GAME_API_TRACKED_GAME 471
#define GAME_API_LOCAL_OBJECT_MAP 472
#define GAME_API_SERVER_OBJECT_MAP 473
#define GAME_API_DEDICATED 474
#define GAME_API_PLAYER_COLORS 475
#define GAME_API_HUD_SCALE_X 476
#define GAME_API_HUD_SCALE_Y 477
#define GAME_API_VIEWER_OBJECT 478
#define GAME_API_ZOOM 479
#define GAME_API_WINDOW_X 480
#define GAME_API_WINDOW_Y 481
#define GAME_API_POLY_MODELS 482
#define GAME_API_VIS_EFFECTS 483 /* the pool itself, as it was when the table was filled */
#define GAME_API_HIGHEST_VIS_EFFECT 484
#define GAME_API_NEXT_LEVEL 485
#define GAME_API_LEVEL_NAME 486
#define GAME_API_COMMAND_ARGS 487
#define GAME_API_FRAME_STATS 488 /* module_frame_statistics */
#define GAME_API_OBJECT_INFO 489
/* The game module's script function table (ScriptApiTable of scripting/script_api.h). */
#define GAME_API_SCRIPT_TABLE 511
#define GAME_API_SCRIPT_MODULE_ID 60919

/* ---- The connection module's table (multi_api) ---- */

#define MULTI_API_SLOTS 240
#define MULTI_API_OBJECTS 0
#define MULTI_API_ROOMS 1
#define MULTI_API_TERRAIN 2
#define MULTI_API_PLAYERS 3
#define MULTI_API_NETGAME 4
#define MULTI_API_NETPLAYERS 5
#define MULTI_API_SHIPS 6
#define MULTI_API_FIRST_FUNCTION 7
#define MULTI_API_LAST_FUNCTION 118
#define MULTI_API_TEXT_ITEM_SET_TEXT 7 /* void (void* item, const char* text, uint32_t rgb) */
#define MULTI_API_CREATE_WINDOW 8      /* void* (int x, int y, int w, int h, int flags) */
#define MULTI_API_DESTROY_WINDOW 9     /* void (void* window) */
#define MULTI_API_OPEN_WINDOW 10       /* void (void* window) */
#define MULTI_API_CLOSE_WINDOW 11      /* void (void* window) */
#define MULTI_API_CREATE_TEXT 12       /* void* (void* window, void* item, int x, int y, int flags) */
#define MULTI_API_CREATE_EDIT 13       /* void* (void* window, int id, int x, int y, int w, int h, int flags) */
#define MULTI_API_CREATE_BUTTON 14 /* void* (void* window, int id, void* item, int x, int y, int w, int h, int flags) */
#define MULTI_API_DELETE_OBJECT 16 /* void (void* gadget) */
#define MULTI_API_EDIT_SET_TEXT 22 /* void (void* edit, const char* text) */
#define MULTI_API_EDIT_GET_TEXT 23 /* void (void* edit, char* buffer, int length) */
#define MULTI_API_DATABASE_WRITE_STRING 24 /* bool (const char* key, const char* text, int length) */
#define MULTI_API_DATABASE_READ_STRING 25  /* bool (const char* key, char* buffer, int* length) */
#define MULTI_API_DO_MESSAGE_BOX 27        /* bool (const char* title, const char* text, int type) */
#define MULTI_API_TIMER_GET_SECONDS 37     /* float (void) */
#define MULTI_API_TRY_TO_JOIN_SERVER 38    /* int (network_address* address) */
#define MULTI_API_MULTI_START_CLIENT 39    /* void (const char* script) */
#define MULTI_API_LOAD_MISSION 41          /* bool (const char* name) */
#define MULTI_API_DDIO_JOIN_PATH 42        /* as GAME_API_DDIO_JOIN_PATH */
#define MULTI_API_MULTI_START_SERVER 46    /* void (int playing, const char* script, int teams) */
#define MULTI_API_ASK_FOR_GAME_INFO 48     /* int (uint32_t ip, uint16_t port) */
#define MULTI_API_NW_INET_ADDR 49          /* uint32_t (const char* text) */
#define MULTI_API_DO_UI_FRAME 52           /* int (void); -1 no result yet */
#define MULTI_API_GET_MISSION_NAME 53      /* const char* (const char* mission file); "" when unknown */
#define MULTI_API_DELETE_ITEM 54           /* void (void* item) */
#define MULTI_API_CREATE_TEXT_ITEM 55      /* void* (const char* text, uint32_t rgb, int font) */
#define MULTI_API_DATABASE_READ_INT 85     /* bool (const char* key, int* value) */
#define MULTI_API_DATABASE_WRITE_INT 86    /* bool (const char* key, int value) */
/* int (uint32_t* address, int command, const char* name): the host-name lookup worker; commands
   2 start (1), 3 poll (1 done and the address written in network order, 0 running, -1 failed or
   none), 1 cancel (-2). The name must live until the lookup ends. */
#define MULTI_API_NW_HOST_LOOKUP 93
#define MULTI_API_PRINT_DEDICATED_MESSAGE 94  /* void (const char* format, ...) */
#define MULTI_API_GET_CLIENT_PPS 95           /* int (void): the "ClientPPS" setting, 30 when none */
#define MULTI_API_SAVE_SETTINGS_DIALOG 97     /* void (void) */
#define MULTI_API_LOAD_SETTINGS_DIALOG 98     /* void (void) */
#define MULTI_API_NW_DO_RECEIVE_CALLBACKS 100 /* int (void) */
/* int (uint8_t channel, const uint8_t* data, int length, network_address* to): 1 sent */
#define MULTI_API_NW_SEND_WITH_ID 101
/* module_receive_callback (uint8_t channel): the callback that was set, NULL none */
#define MULTI_API_NW_UNREGISTER_CALLBACK 102
#define MULTI_API_NW_REGISTER_CALLBACK 103   /* int (module_receive_callback, uint8_t channel) */
#define MULTI_API_CHECK_GET_MISSION 104      /* int (const network_address* server, const char* mission) */
#define MULTI_API_GAME_OPTIONS_MENU 105      /* void (int all_options) */
#define MULTI_API_MODULE_LOAD 109            /* bool (module_handle* mod, const char* path) */
#define MULTI_API_CHOOSE_START_LEVEL 112     /* int (void); -1 none chosen */
#define MULTI_API_CHECK_MOUSELOOK 113        /* bool (uint32_t flags) */
#define MULTI_API_SHOW_NETGAME_INFO 115      /* void (const game-list entry*) */
#define MULTI_API_GET_CURRENT_PILOT_NAME 110 /* void (char name[20]) */
#define MULTI_API_CHECK_GET_KSM 117          /* int (const char* module) */
#define MULTI_API_LOCAL_PLAYER 207
#define MULTI_API_TRACKER_ID 208 /* char[10] */
#define MULTI_API_TRACKED_GAME 209
#define MULTI_API_GAME_MODE 210
#define MULTI_API_BASE_DIR 212
#define MULTI_API_GAME_READY 213
#define MULTI_API_TRACKER_PLAYERS 214 /* module_tracker_player[32] */
#define MULTI_API_NUM_GAMES 215
#define MULTI_API_GAMES 216
#define MULTI_API_WINDOW_ALPHA 217
#define MULTI_API_INFO_TEXT 218 /* to 221 */
#define MULTI_API_TRACKER_LOGIN 222
#define MULTI_API_TRACKER_PASSWORD 223
#define MULTI_API_CONNECT_ADDRESS 224
#define MULTI_API_CONNECT_PORT 225
#define MULTI_API_JOIN_CANCELLED 226 /* int32: 1 when the player cancelled the last join (38), else 0 */
#define MULTI_API_WAIT_BAR 229       /* module_wait_bar */
#define MULTI_API_DEDICATED 232
#define MULTI_API_NETWORK_UP 233
#define MULTI_API_MY_ADDRESS 234 /* network_address */
#define MULTI_API_MY_PORT 235    /* a value */
#define MULTI_API_GAME_LIST_CHANGED 236
#define MULTI_API_HOSTING_LOBBY 237
#define MULTI_API_SCORE_EVENTS 238
#define MULTI_API_TRACKER_PORT 239 /* a value */

/* Sizes of the buffers the connection module fills (with their NUL). */
#define MULTI_CONNECT_ADDRESS_LEN 64
#define MULTI_CONNECT_PORT_LEN 56
#define MULTI_INFO_TEXT_LEN 1008

/* Call codes of DLLMultiCall. */
#define MULTI_CODE_MENU 1
#define MULTI_CODE_LEVEL_ENDED 4
#define MULTI_CODE_CONNECTION_INFO 5
#define MULTI_CODE_CONNECT 6
#define MULTI_CODE_HOST 7
#define MULTI_CODE_RETURN 8

/* ---- Records ---- */

typedef struct module_vector {
  float x, y, z;
} module_vector;

/* The event record raised into a game module (DLLGameCall). */
typedef struct module_dllinfo {
  int32_t subject_handle;
  int32_t other_handle;
  void* data;
  char* text;
  int32_t key;
  int32_t result;
  float float_value;
  int32_t padding;
  int64_t int_value;
  module_vector hit_point;
  module_vector hit_normal;
  float hit_speed;
  float hit_dot;
  int32_t hit_room;
  int32_t hit_face;
  int32_t new_room;
  int32_t old_room;
} module_dllinfo;
KS_MODULE_ASSERT(sizeof(module_dllinfo) == 96 && offsetof(module_dllinfo, new_room) == 88, "event record layout");

/* What a game module says of itself (DLLGetGameInfo). */
typedef struct module_game_info {
  uint32_t flags;
  int32_t maximum_teams;
  int32_t preferred_teams;
  char unused[32];
  char requirements[384];
} module_game_info;
KS_MODULE_ASSERT(sizeof(module_game_info) == 428, "information layout");

/* Game-module events the kit's module answers (the full list is the program's). */
#define MODULE_EVT_PLAYER_KILLED 1280  /* subject: the victim's object, other: the killer's */
#define MODULE_EVT_PLAYER_ENTERED 1284 /* int_value: the player */
#define MODULE_EVT_LEVEL_STARTED 1288
#define MODULE_EVT_CUSTOM_DATA 1552 /* data: a copy of what the peer's module sent */
#define MODULE_EVT_HUD_FRAME 1553
#define MODULE_EVT_LEVEL_ENDED 1557
#define MODULE_EVT_RESULTS_FRAME 1558
#define MODULE_EVT_FRAME 1572

/* The frame-statistics words: the shortest, longest and summed frame times of the frames measured
   since the last reset (demo playback resets them), their count, and the rendered frames. */
typedef struct module_frame_statistics {
  float fastest;
  float slowest;
  int32_t measured;
  float total;
  int32_t rendered;
} module_frame_statistics;
KS_MODULE_ASSERT(sizeof(module_frame_statistics) == 20, "frame statistics layout");

/* One slot of a tracked game as the connection module reports it to the tracker. */
typedef struct module_tracker_player {
  char tracker_id[10];
  char callsign[69];
} module_tracker_player;
KS_MODULE_ASSERT(sizeof(module_tracker_player) == 79, "tracker player layout");

/* The wait bar: shown (0 or 1) and the step drawn last (0 to 10). */
typedef struct module_wait_bar {
  uint8_t shown;
  uint8_t step;
} module_wait_bar;
KS_MODULE_ASSERT(sizeof(module_wait_bar) == 2, "wait bar layout");

/* A game-socket receive callback (nw_RegisterCallback); from is a network_address. */
typedef void (*module_receive_callback)(uint8_t* data, uint32_t length, void* from);

/* A table filler: the first argument of DLLGameInit and DLLMultiInit. */
typedef void (*module_api_filler)(void** table);

#ifdef __cplusplus
}
#endif

#endif
