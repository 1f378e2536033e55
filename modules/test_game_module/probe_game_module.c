/* A game module that probes the network slots of its table in a real game of two machines, and
   says what it sees on the HUD (slot 11), each line starting "probe". On the server, when a client
   enters the game, it sends that client (slot 20) the match checksums of the "Laser" weapon and of
   the "Shield" powerup (slot 101, found by name through slots 102 and 13) and the server's number
   of the client's ship. The client matches both checksums back to its own kinds (slots 100 and
   108), turns the ship's number into its own through the object maps (slots 473 and 472), answers
   (slot 54) and asks to observe (slot 105). The server shows the answer. */
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "common/netgame.h"
#include "services/module_api.h"

#define EXPORT __attribute__((visibility("default")))

#define OBJNUM_MASK 0x7ff
#define TYPE_WEAPON 5
#define TYPE_POWERUP 7

typedef int (*hud_fn)(const char*, ...);
typedef int (*find_fn)(const char*);
typedef uint32_t (*checksum_fn)(int, int);
typedef int (*match_fn)(uint32_t);
typedef void (*server_send_fn)(int, const void*, int);
typedef void (*client_send_fn)(const void*, int);
typedef void (*observe_fn)(int, bool, int);

static void** api;

EXPORT void DLLGameInit(void (*get_api)(void**), bool* ok, int teams) {
  (void)teams;
  static void* table[GAME_API_SLOTS];
  get_api(table);
  api = table;
  *ok = true;
}

EXPORT void DLLGameClose(void) {}

EXPORT void DLLGetGameInfo(module_game_info* info) {
  memset(info, 0, sizeof *info);
  strcpy(info->requirements, "");
}

#define HUD ((hud_fn)api[GAME_API_ADD_HUD_MESSAGE])

static void server_greets(const module_dllinfo* info) {
  const int laser = ((find_fn)api[GAME_API_FIND_WEAPON_NAME])("Laser");
  const int shield = ((find_fn)api[GAME_API_FIND_OBJECT_INFO_BY_NAME])("Shield");
  if (laser < 0 || shield < 0) {
    HUD("probe kinds missing");
    return;
  }
  const checksum_fn checksum = (checksum_fn)api[GAME_API_MULTI_GET_MATCH_CHECKSUM];
  const int ship = info->subject_handle & OBJNUM_MASK;
  char text[96];
  snprintf(text, sizeof text, "probe %u %u %d", (unsigned)checksum(TYPE_WEAPON, laser),
           (unsigned)checksum(TYPE_POWERUP, shield), ship);
  const int me = *(const int32_t*)api[GAME_API_PLAYER_NUM];
  const netplayer* slots = (const netplayer*)api[GAME_API_NETPLAYERS];
  for (int s = 0; s < MAX_NET_PLAYERS; s++)
    if (s != me && (slots[s].flags & NPF_CONNECTED))
      ((server_send_fn)api[GAME_API_MULTI_SERVER_SEND_CUSTOM_DATA])(s, text, (int)strlen(text) + 1);
  HUD("probe sent ship %d", ship);
}

static void client_answers(const char* text) {
  unsigned weapon_sum = 0, generic_sum = 0;
  int server_ship = -1;
  if (sscanf(text, "probe %u %u %d", &weapon_sum, &generic_sum, &server_ship) != 3 || server_ship < 0 ||
      server_ship > OBJNUM_MASK)
    return;
  const int weapon = ((match_fn)api[GAME_API_MULTI_MATCH_WEAPON])(weapon_sum);
  const int generic = ((match_fn)api[GAME_API_MULTI_MATCH_GENERIC])(generic_sum);
  const bool weapon_named = weapon >= 0 && weapon == ((find_fn)api[GAME_API_FIND_WEAPON_NAME])("Laser");
  const bool generic_named = generic >= 0 && generic == ((find_fn)api[GAME_API_FIND_OBJECT_INFO_BY_NAME])("Shield");
  const uint16_t* server_map = (const uint16_t*)api[GAME_API_SERVER_OBJECT_MAP];
  const uint16_t* local_map = (const uint16_t*)api[GAME_API_LOCAL_OBJECT_MAP];
  const int local = server_map[server_ship];
  const int back = local <= OBJNUM_MASK ? local_map[local] : -1;
  HUD("probe weapon %s generic %s ship %d is %d here, back %d", weapon_named ? "matched" : "unmatched",
      generic_named ? "matched" : "unmatched", server_ship, local, back);
  char reply[64];
  snprintf(reply, sizeof reply, "pong %d", local);
  ((client_send_fn)api[GAME_API_MULTI_CLIENT_SEND_CUSTOM_DATA])(reply, (int)strlen(reply) + 1);
  ((observe_fn)api[GAME_API_MULTI_SEND_REQUEST_TO_OBSERVE])(0, true, -1);
  HUD("probe asked to observe");
}

EXPORT void DLLGameCall(int event, module_dllinfo* info) {
  if (event == MODULE_EVT_PLAYER_ENTERED) {
    server_greets(info);
  } else if (event == MODULE_EVT_CUSTOM_DATA && info->data) {
    /* The data is a copy of what the peer sent; it may lack its NUL. */
    char text[128];
    snprintf(text, sizeof text, "%.*s", (int)sizeof text - 1, (const char*)info->data);
    if (strncmp(text, "probe ", 6) == 0)
      client_answers(text);
    else if (strncmp(text, "pong ", 5) == 0)
      HUD("probe got %s", text);
  }
}
