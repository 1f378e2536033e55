/* The kit's deathmatch game module "Skirmish": every player plays for himself. The server hears of
   each kill (the kill event is raised there only) and passes the event on to every client's module,
   so all machines count the same kills and deaths and announce the kill on their HUD (a dedicated
   server's HUD messages go to its console), naming the players by their callsigns. The local
   player's line shows on the HUD each frame, the results screen lists the players who play (a
   dedicated server, which only watches, is left out), and the kill goal (when the game sets one)
   makes the server end the level. It reaches the game only through its function table. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "common/netgame.h"
#include "scripting/script_api.h"
#include "services/module_api.h"

#define EXPORT __attribute__((visibility("default")))

#define OBJ_PLAYER 4
/* Script table slot 61: an object's value (handle, 1 get, 1 type / 2 id, out, index). */
#define SCRIPT_OBJ_VALUE 61

typedef void (*hud_text_fn)(uint32_t color, uint8_t alpha, int glow, int x, int y, const char* format, ...);
typedef void (*void_fn)(void);
typedef void (*obj_value_fn)(uint32_t handle, uint8_t op, uint8_t opcode, void* value, int32_t index);
typedef int (*hud_message_fn)(const char* format, ...);
typedef void (*send_event_fn)(int event, int subject, int other, int slot, const module_dllinfo* info);

#ifdef KIT_SKIRMISH_WATCH
/* A test build reports what its machine sees after each event (modules/kit_e2e). */
void kit_skirmish_watch(void** table, int event, const module_dllinfo* info);
#endif

/* The kit's own event, from a dedicated server to each client that enters: int_value is the slot of
   the server, which watches the game and plays no part in it. */
#define KIT_EVT_SERVER_WATCHES 0xF101

static void* api[GAME_API_SLOTS];
static int kills[MAX_NET_PLAYERS];
static int deaths[MAX_NET_PLAYERS];
static bool goal_reached;
static int watching_slot = -1;

/* Score line layout on the 640x480 HUD. */
#define SCORE_X 10
#define SCORE_Y 20
#define SCORE_COLOR 0x00FF40u
/* The HUD queues its texts; the module's are drawn with a flush of its own. */
#define GRTEXT_FLUSH 40

static netgame_info* netgame(void) { return (netgame_info*)api[GAME_API_NETGAME]; }
static netplayer* netplayers(void) { return (netplayer*)api[GAME_API_NETPLAYERS]; }
static bool is_server(void) { return netgame()->local_role == LR_SERVER; }

/* An object's number is the low bits of its handle; the relay names objects by number. */
#define OBJNUM_MASK 0x7FF
static int objnum_of(int32_t handle) { return handle == -1 ? -1 : (int)((uint32_t)handle & OBJNUM_MASK); }

/* The player whose ship an object is, -1 for any other object. */
static int player_of(int32_t handle) {
  if (handle == -1) return -1;
  const ScriptApiTable* script = (const ScriptApiTable*)api[GAME_API_SCRIPT_TABLE];
  obj_value_fn value = (obj_value_fn)script->slots[SCRIPT_OBJ_VALUE];
  int32_t type = -1;
  int16_t id = -1;
  value((uint32_t)handle, 1, 1, &type, 0);
  if (type != OBJ_PLAYER) return -1;
  value((uint32_t)handle, 1, 2, &id, 0);
  return id >= 0 && id < MAX_NET_PLAYERS ? id : -1;
}

/* Room for the fallback callsign "Player <slot>" of any int, so that it is never cut short. */
#define FALLBACK_CALLSIGN_LEN 20

/* A player's callsign, read from the player records of the table (the slot's number when it has
   none yet). */
static const char* callsign(int slot, char* fallback, size_t size) {
  const char* records = (const char*)api[GAME_API_PLAYERS];
  const char* name = records + (size_t)slot * GAME_API_PLAYER_SIZE + GAME_API_PLAYER_CALLSIGN;
  if (memchr(name, 0, GAME_API_CALLSIGN_LEN) && name[0]) return name;
  snprintf(fallback, size, "Player %d", slot);
  return fallback;
}

static void announce(int victim, int killer) {
  hud_message_fn say = (hud_message_fn)api[GAME_API_ADD_HUD_MESSAGE];
  char a[FALLBACK_CALLSIGN_LEN], b[FALLBACK_CALLSIGN_LEN];
  if (killer < 0)
    say("%s died.", callsign(victim, a, sizeof a));
  else if (killer == victim)
    say("%s destroyed his own ship.", callsign(victim, a, sizeof a));
  else
    say("%s killed %s.", callsign(killer, a, sizeof a), callsign(victim, b, sizeof b));
}

static bool dedicated(void) { return *(const int32_t*)api[GAME_API_DEDICATED] != 0; }

/* A dedicated server tells each client that enters which slot only watches. */
static void player_entered(const module_dllinfo* info) {
  if (!is_server() || !dedicated()) return;
  const int slot = player_of(info->subject_handle);
  if (slot <= 0) return;
  module_dllinfo told = *info;
  told.int_value = *(const int32_t*)api[GAME_API_PLAYER_NUM];
  ((send_event_fn)api[GAME_API_MULTI_SEND_DLL_GAME_CALL])(KIT_EVT_SERVER_WATCHES, -1, -1, slot, &told);
}

static void player_killed(const module_dllinfo* info) {
  const int victim = player_of(info->subject_handle);
  const int killer = player_of(info->other_handle);
  if (victim < 0) return;
  if (is_server())
    ((send_event_fn)api[GAME_API_MULTI_SEND_DLL_GAME_CALL])(MODULE_EVT_PLAYER_KILLED, objnum_of(info->subject_handle),
                                                            objnum_of(info->other_handle), -1, info);
  deaths[victim]++;
  announce(victim, killer);
  if (killer < 0 || killer == victim) return;
  kills[killer]++;
  const netgame_info* game = netgame();
  if (is_server() && !goal_reached && (game->flags & NGF_KILL_GOAL) && game->kill_goal > 0 &&
      (uint32_t)kills[killer] >= game->kill_goal) {
    goal_reached = true;
    ((void_fn)api[GAME_API_MULTI_END_LEVEL])();
  }
}

static void draw_score(void) {
  const int me = *(const int32_t*)api[GAME_API_PLAYER_NUM];
  if (me < 0 || me >= MAX_NET_PLAYERS) return;
  ((hud_text_fn)api[59])(SCORE_COLOR, 255, 0, SCORE_X, SCORE_Y, "Kills %d  Deaths %d", kills[me], deaths[me]);
  ((void_fn)api[GRTEXT_FLUSH])();
}

static void draw_results(void) {
  int y = 60;
  ((hud_text_fn)api[59])(0xFFFFFFu, 255, 0, 200, y, "Player               Kills  Deaths");
  const netplayer* slots = netplayers();
  const int watcher = is_server() ? (dedicated() ? *(const int32_t*)api[GAME_API_PLAYER_NUM] : -1) : watching_slot;
  for (int i = 0; i < MAX_NET_PLAYERS; i++) {
    if (!(slots[i].flags & NPF_CONNECTED) || i == watcher) continue;
    y += 16;
    char name[FALLBACK_CALLSIGN_LEN];
    ((hud_text_fn)api[59])(SCORE_COLOR, 255, 0, 200, y, "%-19s %6d  %6d", callsign(i, name, sizeof name), kills[i],
                           deaths[i]);
  }
  ((void_fn)api[GRTEXT_FLUSH])();
}

/* Everybody plays on the one team, and the server refuses damage between players of a team unless
   the game makes every player a side of its own: without that no player could hurt another. */
static void every_player_a_side(void) { netgame()->flags |= NGF_PLAYERS_OWN_SIDE; }

EXPORT void DLLGameInit(module_api_filler fill, bool* ok, int teams) {
  (void)teams;
  fill(api);
  every_player_a_side();
  memset(kills, 0, sizeof kills);
  memset(deaths, 0, sizeof deaths);
  goal_reached = false;
  watching_slot = -1;
  *ok = true;
}

EXPORT void DLLGameCall(int event, module_dllinfo* info) {
  switch (event) {
    case MODULE_EVT_PLAYER_KILLED: player_killed(info); break;
    case MODULE_EVT_PLAYER_ENTERED: player_entered(info); break;
    case KIT_EVT_SERVER_WATCHES:
      if (!is_server() && info->int_value >= 0 && info->int_value < MAX_NET_PLAYERS)
        watching_slot = (int)info->int_value;
      break;
    case MODULE_EVT_LEVEL_STARTED:
      every_player_a_side();
      memset(kills, 0, sizeof kills);
      memset(deaths, 0, sizeof deaths);
      goal_reached = false;
      break;
    case MODULE_EVT_HUD_FRAME: draw_score(); break;
    case MODULE_EVT_RESULTS_FRAME: draw_results(); break;
    default: break;
  }
#ifdef KIT_SKIRMISH_WATCH
  kit_skirmish_watch(api, event, info);
#endif
}

EXPORT void DLLGameClose(void) {}

EXPORT void DLLGetGameInfo(module_game_info* info) {
  memset(info, 0, sizeof *info);
  info->maximum_teams = 1;
  info->preferred_teams = 1;
}

/* Tests read the scores of a slot. */
EXPORT void SkirmishScore(int slot, int* kill_count, int* death_count) {
  *kill_count = slot >= 0 && slot < MAX_NET_PLAYERS ? kills[slot] : 0;
  *death_count = slot >= 0 && slot < MAX_NET_PLAYERS ? deaths[slot] : 0;
}
