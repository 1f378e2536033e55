/* A probe script module: it reads the table's trailing fields at their raw offsets, calls one game
 * function, and appends what it saw and what the game asked of it to the file named by
 * KS_PROBE_TRACE, one line per call. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "scripting/script_api.h"

#define EXPORT __attribute__((visibility("default")))

static void trace(const char* format, ...) {
  const char* path = getenv("KS_PROBE_TRACE");
  if (!path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

#if defined(PROBE_LEVEL)
#define PROBE_KIND "level"
#elif defined(PROBE_MISSION)
#define PROBE_KIND "mission"
#else
#define PROBE_KIND "game"
#endif

/* The table of game functions, kept for the calls the probe makes while it handles events. */
static ScriptApiTable* game_api;

/* What a script answers to an event: KS_PROBE_ANSWERS lists "<kind>:<script id>=<word>" items
 * separated by commas (words in C notation); a script not listed answers continue and allow. */
static int16_t answer(int32_t id) {
  const char* text = getenv("KS_PROBE_ANSWERS");
  int16_t word = SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW;
  while (text && *text) {
    char kind[16];
    int script, value, used = 0;
    if (sscanf(text, "%15[a-z]:%i=%i%n", kind, &script, &value, &used) == 3 && script == id &&
        strcmp(kind, PROBE_KIND) == 0)
      word = (int16_t)value;
    text = strchr(text, ',');
    if (text) text++;
  }
  return word;
}

EXPORT int32_t InitializeDLL(ScriptApiTable* api) {
  game_api = api;
  const unsigned char* raw = (const unsigned char*)api;
  char** strings;
  int32_t count, id;
  const char* name;
  uint32_t check;
  memcpy(&strings, raw + 2048, sizeof strings);
  memcpy(&count, raw + 2056, sizeof count);
  memcpy(&id, raw + 2060, sizeof id);
  memcpy(&name, raw + 2072, sizeof name);
  memcpy(&check, raw + 2080, sizeof check);
  int filled = 0;
  while (filled < SCRIPT_API_SLOTS && api->slots[filled]) filled++;
  /* A game function of the table, called through its slot's type: the game time. */
  const float time = ((float (*)(void))api->slots[57])();
  trace("init " PROBE_KIND " name=%s id=%d strings=%d first=%s check=%x filled=%d time=%g", name, id, count,
        count > 0 && strings ? strings[0] : "-", check, filled, time);
#if defined(PROBE_STATIC)
  ((unsigned char*)api)[2064] = 1;
#endif
#if defined(PROBE_INIT_FAILS)
  return 0;
#else
  return 1;
#endif
}

EXPORT void ShutdownDLL(void) { trace("shutdown " PROBE_KIND); }

/* "probe" is script 5, "doorprobe" script 6 (a door's only), "noinstance" script 99. */
EXPORT int32_t GetGOScriptID(const char* name, uint8_t is_door) {
  trace("goid " PROBE_KIND " %s door=%d", name ? name : "-", is_door);
  if (!name) return -1;
  if (strcmp(name, "probe") == 0) return 5;
  if (strcmp(name, "doorprobe") == 0 && is_door) return 6;
  if (strcmp(name, "noinstance") == 0) return 99;
  return -1;
}

/* Instances are numbered in the order they were made, so the trace tells them apart. */
static int32_t instances_made;

EXPORT void* CreateInstance(int32_t id) {
  /* Script 99 has no instance to give. */
  if (id == 99) return NULL;
  int32_t* instance = (int32_t*)malloc(2 * sizeof *instance);
  if (!instance) return NULL;
  instance[0] = id;
  instance[1] = ++instances_made;
  return instance;
}

EXPORT void DestroyInstance(int32_t id, void* instance) {
  trace("destroy %d %d", id, instance ? *(int32_t*)instance : -1);
  free(instance);
}

typedef int32_t (*create_timer_fn)(void*);
typedef void (*cancel_timer_fn)(int32_t);
typedef uint8_t (*timer_exists_fn)(int32_t);

/* The timer this instance made last (KS_PROBE_TIMER), for the re-creating handler. */
static int32_t last_timer = -1;

/* With KS_PROBE_TIMER "<id>,<interval>,<repeat count>" set, a created object's script asks for a
 * timer owned by that object (repeating when the count is not 0). Timer id 77 is re-created as id
 * 78 by its own handler: it cancels itself and makes the new one, which takes the same slot. */
static void make_timer(uint32_t owner, int32_t id, float interval, int32_t count) {
  ScriptTimerRequest request;
  memset(&request, 0, sizeof request);
  request.flags = count ? TIMER_REQUEST_REPEAT : 0;
  request.id = id;
  request.repeat_count = count;
  request.owner = (int32_t)owner;
  request.interval = interval;
  last_timer = ((create_timer_fn)game_api->slots[54])(&request);
  trace("timer made %d slot=%d", id, last_timer & 0xff);
}

EXPORT int16_t CallInstanceEvent(int32_t id, void* instance, int32_t event, ScriptEventInfo* info) {
#if defined(PROBE_QUIET)
  /* The benchmarks' script: it only looks at the record. */
  return (int16_t)(info->me_handle != 0 || id == event ? SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW : 0);
#endif
  int32_t words[2];
  memcpy(words, info->raw, sizeof words);
  trace("event " PROBE_KIND " %d #%d %x me=%x a=%d b=%d", id, instance ? ((int32_t*)instance)[1] : 0, event,
        info->me_handle, words[0], words[1]);
  const char* timer = getenv("KS_PROBE_TIMER");
  if (timer && event == SEV_CREATED) {
    int32_t timer_id = 0, count = 0;
    float interval = 0;
    if (sscanf(timer, "%d,%f,%d", &timer_id, &interval, &count) == 3)
      make_timer(info->me_handle, timer_id, interval, count);
  }
  if (event == SEV_TIMER && info->timer.id == 77) {
    ((cancel_timer_fn)game_api->slots[53])(last_timer);
    const int32_t old = last_timer;
    make_timer(info->me_handle, 78, 1.0f, 0);
    trace("timer old live=%d new live=%d", ((timer_exists_fn)game_api->slots[60])(old),
          ((timer_exists_fn)game_api->slots[60])(last_timer));
  }
  return answer(id);
}

EXPORT int32_t SaveRestoreState(void* file, uint8_t saving) {
  (void)file;
  (void)saving;
  return 0;
}

#if defined(PROBE_LEVEL)
#if !defined(PROBE_NO_TRIGGER_EXPORT)
/* Face 1 holds script 7, face 2 script 99 (which has no instance); other faces none. */
EXPORT int32_t GetTriggerScriptID(int32_t room, int32_t face) {
  (void)room;
  return face == 1 ? 7 : face == 2 ? 99 : -1;
}
#endif

static int32_t custom_handles[2] = {0x801, 0x802};
static int32_t custom_ids[2] = {11, 12};

EXPORT int16_t GetCOScriptList(int32_t** handles, int32_t** ids) {
  *handles = custom_handles;
  *ids = custom_ids;
  return 2;
}
#endif
