/* The watch of the dedicated server's end-to-end run: linked into a test build of the kit's
 * deathmatch module, it is told of every event after the module handled it and prints on the
 * standard error (which the test reads) what this machine sees:
 * - after each kill, the kills and deaths the module counts for slots 1 (A) and 2 (B);
 * - once a second, the time stamp of the last position of slot 1's ship this machine took (on B,
 *   it grows while A's positions keep arriving);
 * - each change of the physics flags of slot 2's ship: a death changes them on every machine, and
 *   the new life puts the flying ones back;
 * - every HUD message the module shows ("Watch: HUD text"): the watch puts itself in the module's
 *   table slot of AddHUDMessage and passes each message on;
 * - the level's end and start, and the first frame of each level that this machine's player plays
 *   (its join state at playing), with the wall clock's time in seconds since 1970 (the
 *   level-change benchmark puts them beside the game's log records).
 * Includes only the module ABI headers. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/time.h>

#include "common/netgame.h"
#include "scripting/script_api.h"
#include "services/module_api.h"

#define WATCH_SLOT_MSAFE_GET 2
#define WATCH_MSID_OBJ_PHYSICS_FLAGS 51
#define WATCH_MSID_OBJ_PLAYER_SHIP 56
#define WATCH_A 1
#define WATCH_B 2

typedef void (*msafe_get_fn)(int32_t id, msafe_struct* params);
typedef int (*hud_message_fn)(const char* format, ...);

void SkirmishScore(int slot, int* kill_count, int* death_count);

static float since_stamp = 0;
static int64_t b_flags = -2;
static hud_message_fn shown_message = NULL;
static int first_frame = 1;

/* A line with the wall clock's time, "Watch: what at 1234567890.123456." */
static void stamped(const char* what) {
  struct timeval now;
  gettimeofday(&now, NULL);
  fprintf(stderr, "Watch: %s at %ld.%06ld.\n", what, (long)now.tv_sec, (long)now.tv_usec);
}

static int watched_message(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "Watch: HUD %s\n", text);
  fflush(stderr);
  return shown_message ? shown_message("%s", text) : 0;
}

/* The physics flags of a slot's ship, -1 without one. */
static int64_t ship_flags(void** api, int slot) {
  const ScriptApiTable* script = (const ScriptApiTable*)api[GAME_API_SCRIPT_TABLE];
  if (!script || !script->slots[WATCH_SLOT_MSAFE_GET]) return -1;
  const msafe_get_fn get = (msafe_get_fn)script->slots[WATCH_SLOT_MSAFE_GET];
  msafe_struct ms = {0};
  ms.slot = (int8_t)slot;
  ms.subject_handle = 0xFFFFFFFFu;
  get(WATCH_MSID_OBJ_PLAYER_SHIP, &ms);
  if (ms.subject_handle == 0xFFFFFFFFu) return -1;
  get(WATCH_MSID_OBJ_PHYSICS_FLAGS, &ms);
  return ms.physics_flags;
}

void kit_skirmish_watch(void** api, int event, const module_dllinfo* info) {
  (void)info;
  if (api[GAME_API_ADD_HUD_MESSAGE] != (void*)watched_message) {
    shown_message = (hud_message_fn)api[GAME_API_ADD_HUD_MESSAGE];
    api[GAME_API_ADD_HUD_MESSAGE] = (void*)watched_message;
  }
  if (event == MODULE_EVT_PLAYER_KILLED) {
    int ak, ad, bk, bd;
    SkirmishScore(WATCH_A, &ak, &ad);
    SkirmishScore(WATCH_B, &bk, &bd);
    fprintf(stderr, "Watch: kills/deaths A %d/%d, B %d/%d.\n", ak, ad, bk, bd);
  } else if (event == MODULE_EVT_LEVEL_STARTED) {
    first_frame = 1;
    stamped("level started");
  } else if (event == MODULE_EVT_LEVEL_ENDED) {
    stamped("level ended");
  } else if (event == MODULE_EVT_FRAME) {
    const netplayer* slots = (const netplayer*)api[GAME_API_NETPLAYERS];
    const int me = *(const int32_t*)api[GAME_API_PLAYER_NUM];
    if (first_frame && me >= 0 && me < MAX_NET_PLAYERS && slots[me].join_state == JOIN_PLAYING) {
      first_frame = 0;
      stamped("first frame played in the level");
    }
    since_stamp += *(const float*)api[GAME_API_FRAME_TIME];
    if (since_stamp >= 1.0f) {
      since_stamp = 0;
      fprintf(stderr, "Watch: A's position stamp %.2f.\n", (double)slots[WATCH_A].last_position_time);
    }
    const int64_t flags = ship_flags(api, WATCH_B);
    if (flags != b_flags) {
      fprintf(stderr, "Watch: B's ship physics flags %lld.\n", (long long)flags);
      b_flags = flags;
    }
  } else {
    return;
  }
  fflush(stderr);
}
