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

typedef void (*msafe_call_fn)(uint8_t id, msafe_struct* params);
typedef void (*msafe_get_fn)(int32_t id, msafe_struct* params);

/* With KS_PROBE_MSAFE set to an object handle, the module reads that object's shields through slot
 * 2, raises them by 25 through slot 1 and reads them again. */
static void msafe_probe(ScriptApiTable* api) {
  const char* text = getenv("KS_PROBE_MSAFE");
  if (!text) return;
  msafe_struct ms;
  memset(&ms, 0, sizeof ms);
  ms.subject_handle = (uint32_t)strtoul(text, NULL, 0);
  ((msafe_get_fn)api->slots[2])(20, &ms);
  const float before = ms.shields;
  ms.shields = before + 25.0f;
  ((msafe_call_fn)api->slots[1])(20, &ms);
  ms.shields = 0;
  ((msafe_get_fn)api->slots[2])(20, &ms);
  trace("msafe shields %g then %g", before, ms.shields);
}

typedef void (*touch_fn)(const char* name);
typedef int32_t (*find_fn)(const char* name);
typedef uint32_t (*create_fn)(uint8_t type, int16_t id, int32_t room, msafe_vector* pos, msafe_matrix* orient,
                              uint32_t parent, msafe_vector* velocity);
typedef void (*value_fn)(uint32_t handle, uint8_t op, uint8_t opcode, void* value, int32_t index);
typedef void (*hud_fn)(uint32_t handle, const char* text);
typedef void (*kill_fn)(uint32_t victim, uint32_t killer, float damage, int32_t flags, float min, float max);

/* With KS_PROBE_OBJECTS set to "<kind name>,<type>,<room>,<ship handle>", the module touches a
 * sound that does not exist (slot 5), finds the kind (slot 6), makes one at (5, 6, 7) moving along
 * x (slot 56), reads its type, id and position and moves it (slot 61), reads the ship's energy and
 * raises it (slot 69), shows a message that looks like a format (slot 71) and kills the new object
 * (slot 117), reading its flags before and after. */
static void objects_probe(ScriptApiTable* api) {
  const char* text = getenv("KS_PROBE_OBJECTS");
  if (!text) return;
  char kind[64];
  int type, room;
  unsigned long ship;
  if (sscanf(text, "%63[^,],%i,%i,%lu", kind, &type, &room, &ship) != 4) return;
  ((touch_fn)api->slots[5])("no such sound");
  const int32_t id = ((find_fn)api->slots[6])(kind);
  msafe_vector pos = {5, 6, 7};
  msafe_vector velocity = {3, 0, 0};
  const uint32_t made = ((create_fn)api->slots[56])((uint8_t)type, (int16_t)id, room, &pos, NULL, 0xFFFFFFFFu, &velocity);
  value_fn obj_value = (value_fn)api->slots[61];
  int32_t got_type = -7;
  int16_t got_id = -7;
  msafe_vector at = {0, 0, 0};
  obj_value(made, 1, 1, &got_type, 0);
  obj_value(made, 1, 2, &got_id, 0);
  obj_value(made, 1, 3, &at, 0);
  trace("objects find %s=%d made type=%d id=%d at %g %g %g", kind, id, got_type, got_id, at.x, at.y, at.z);
  msafe_vector to = {8, 6, 7};
  obj_value(made, 0, 3, &to, 0);
  obj_value(made, 1, 3, &at, 0);
  msafe_vector moving = {0, 0, 0};
  obj_value(made, 1, 6, &moving, 0);
  trace("objects moved to %g %g %g velocity %g", at.x, at.y, at.z, moving.x);
  value_fn player_value = (value_fn)api->slots[69];
  float energy = -1;
  player_value((uint32_t)ship, 1, 0, &energy, 0);
  const float more = energy + 50;
  player_value((uint32_t)ship, 0, 0, (void*)&more, 0);
  energy = -1;
  player_value((uint32_t)ship, 1, 0, &energy, 0);
  trace("objects energy %g", energy);
  ((hud_fn)api->slots[71])((uint32_t)ship, "Probe %s%n%x message");
  uint32_t flags_before = 0, flags_after = 0;
  obj_value(made, 1, 10, &flags_before, 0);
  ((kill_fn)api->slots[117])(made, 0xFFFFFFFFu, 1000.0f, -1, 0, 0);
  obj_value(made, 1, 10, &flags_after, 0);
  /* Dying (0x2000) or dead (0x2), as the kind's default death chose. */
  trace("objects killed before=%d after=%d", (flags_before & 0x2002u) != 0, (flags_after & 0x2002u) != 0);
}

typedef int32_t (*ray_fn)(uint32_t mover, msafe_vector* start, msafe_vector* end, int32_t room, float radius,
                          int32_t flags, ScriptRayResult* result);

/* With KS_PROBE_RAY set to "<x0>,<y0>,<z0>,<x1>,<y1>,<z1>,<room>,<flags>", the module casts a ray
 * without a mover through slot 20 and traces the whole result. */
static void ray_probe(ScriptApiTable* api) {
  const char* text = getenv("KS_PROBE_RAY");
  if (!text) return;
  msafe_vector a, b;
  int room, flags;
  if (sscanf(text, "%f,%f,%f,%f,%f,%f,%i,%i", &a.x, &a.y, &a.z, &b.x, &b.y, &b.z, &room, &flags) != 8) return;
  ScriptRayResult r;
  memset(&r, 0, sizeof r);
  const int32_t fate = ((ray_fn)api->slots[20])(0xFFFFFFFFu, &a, &b, room, 0.0f, flags, &r);
  trace("ray fate=%d end_room=%d end=%g %g %g hit=%u face=%d room=%d normal=%g %g %g", fate, r.end_room,
        r.end_point.x, r.end_point.y, r.end_point.z, r.hit_object, r.hit_face, r.hit_room, r.hit_normal.x,
        r.hit_normal.y, r.hit_normal.z);
}

typedef void (*goal_value_fn)(uint32_t handle, uint8_t slot, uint8_t op, uint8_t opcode, void* value, uint8_t index);

/* With KS_PROBE_AIGOAL set to "<robot handle>,<path>,<dock handle>", the module gives the robot a
 * goal following the path from its first node to its end (last node 0) and one docking at the
 * other object at distance 20 through slot 28, and reads both back through slot 85. */
static void ai_goal_probe(ScriptApiTable* api) {
  const char* text = getenv("KS_PROBE_AIGOAL");
  if (!text) return;
  unsigned robot, dock;
  int path;
  if (sscanf(text, "%u,%d,%u", &robot, &path, &dock) != 3) return;
  ScriptAIGoalAddFn add = (ScriptAIGoalAddFn)api->slots[28];
  goal_value_fn value = (goal_value_fn)api->slots[85];
  const int32_t follow = add(robot, 0x4000, 3, 1.0f, 7, 0, path, 1, 0, 1);
  const int32_t docking = add(robot, 0x8, 2, 1.0f, 8, 0, (int32_t)dock, 1, 2, 20.0, 1, 0);
  uint32_t type = 0;
  int32_t target = 0;
  uint16_t nodes[4] = {0, 0, 0, 0};
  value(robot, (uint8_t)follow, 1, 0, &type, 0);
  value(robot, (uint8_t)follow, 1, 5, &target, 0);
  value(robot, (uint8_t)follow, 1, 51, nodes, 0);
  trace("aigoal path slot=%d type=0x%x path=%d first=%u last=%u start=%u", follow, type, target, nodes[0], nodes[1],
        nodes[2]);
  float distance = 0;
  uint8_t flags = 0, points[2] = {0, 0};
  value(robot, (uint8_t)docking, 1, 13, &distance, 0);
  value(robot, (uint8_t)docking, 1, 22, &flags, 0);
  value(robot, (uint8_t)docking, 1, 20, &points[0], 0);
  value(robot, (uint8_t)docking, 1, 19, &points[1], 0);
  trace("aigoal dock slot=%d distance=%g flags=%u points=%u %u", docking, distance, flags, points[0], points[1]);
}

typedef uint8_t (*cine_start_fn)(CinematicInfo* info, const char* text);
typedef void (*cine_stop_fn)(void);
typedef void (*cine_canned_fn)(const CannedCineRecord* record);

static void cine_callback(int kind) { trace("cine callback %d", kind); }

/* With KS_PROBE_CINE set to "<room>,<camera path>,<ship path>", the module lays out both cinematic
 * records as C does: a fixed camera in the room for two seconds with a caption and its callback,
 * started through slot 94 and stopped through slot 95, then the canned level intro on the paths
 * (slot 110) with a caption of two lines. */
static void cine_probe(ScriptApiTable* api) {
  const char* text = getenv("KS_PROBE_CINE");
  int room, camera, ship;
  if (!text || sscanf(text, "%d,%d,%d", &room, &camera, &ship) != 3) return;
  CinematicInfo info;
  memset(&info, 0, sizeof info);
  info.flags = CINE_FIXED_CAMERA;
  info.target_handle = 0xFFFFFFFFu;
  info.pos[0] = 5, info.pos[1] = 10, info.pos[2] = 5;
  info.room = room;
  info.total_time = 2;
  info.callback = cine_callback;
  info.caption_window[1] = info.look_window[1] = info.controls_window[1] = info.camera_window[1] = 1;
  const uint8_t started = ((cine_start_fn)api->slots[94])(&info, "From C");
  trace("cine start=%d", started);
  ((cine_stop_fn)api->slots[95])();
  trace("cine stopped");
  CannedCineRecord canned;
  memset(&canned, 0, sizeof canned);
  canned.type = CANNED_INTRO_FLYBY;
  canned.camera_path = camera;
  canned.player_path = ship;
  canned.text = "Canned|from C";
  canned.time = 3;
  ((cine_canned_fn)api->slots[110])(&canned);
  trace("cine canned");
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
  msafe_probe(api);
  objects_probe(api);
  ray_probe(api);
  ai_goal_probe(api);
  cine_probe(api);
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

static void state_event(int32_t id, void* instance, int32_t event, ScriptEventInfo* info);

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
  state_event(id, instance, event, info);
  if (event == SEV_TIMER && info->timer.id == 77) {
    ((cancel_timer_fn)game_api->slots[53])(last_timer);
    const int32_t old = last_timer;
    make_timer(info->me_handle, 78, 1.0f, 0);
    trace("timer old live=%d new live=%d", ((timer_exists_fn)game_api->slots[60])(old),
          ((timer_exists_fn)game_api->slots[60])(last_timer));
  }
  return answer(id);
}

/* The file functions of the table, by slot. */
typedef int32_t (*read_bytes_fn)(void*, int32_t, void*);
typedef int32_t (*read_int_fn)(void*);
typedef int16_t (*read_short_fn)(void*);
typedef int8_t (*read_byte_fn)(void*);
typedef float (*read_float_fn)(void*);
typedef double (*read_double_fn)(void*);
typedef int32_t (*read_string_fn)(char*, int32_t, void*);
typedef int32_t (*write_bytes_fn)(const void*, int32_t, void*);
typedef int32_t (*write_string_fn)(const char*, void*);
typedef void (*write_int_fn)(int32_t, void*);
typedef void (*write_float_fn)(float, void*);
typedef void (*write_double_fn)(double, void*);
typedef int32_t (*tell_fn)(void*);
typedef uint8_t (*eof_fn)(void*);

/* With KS_PROBE_STATE set to a number, the module saves its state through every file writer of the
 * table: 4 + 2 + 1 + 4 + 8 + 3 bytes and the text "probe <kind>" with its 0, but reports only 4; it
 * reads all of it back through the readers (set to "short": only the first value). */
EXPORT int32_t SaveRestoreState(void* file, uint8_t saving) {
  const char* state = getenv("KS_PROBE_STATE");
  if (!state || !game_api) return 0;
  void** s = (void**)game_api->slots;
  if (saving) {
    const int32_t value = atoi(state);
    ((write_int_fn)s[46])(value, file);
    ((write_string_fn)s[45])("probe " PROBE_KIND, file);
    ((write_int_fn)s[47])(-2, file);
    ((write_int_fn)s[48])(7, file);
    ((write_float_fn)s[49])(1.5f, file);
    ((write_double_fn)s[50])(-0.25, file);
    const uint8_t tail[3] = {0xAB, 0xCD, 0xEF};
    const int32_t wrote = ((write_bytes_fn)s[44])(tail, 3, file);
    trace("save " PROBE_KIND " wrote=%d tell=%d", wrote, ((tell_fn)s[77])(file));
    return 4;
  }
  char text[32];
  uint8_t tail[3] = {0, 0, 0};
  const int32_t value = ((read_int_fn)s[38])(file);
  /* KS_PROBE_STATE "short": the module reads back only the first value it wrote. */
  if (strcmp(state, "short") == 0) {
    trace("restore " PROBE_KIND " %d only", value);
    return 0;
  }
  ((read_string_fn)s[43])(text, sizeof text, file);
  const int16_t word = ((read_short_fn)s[39])(file);
  const int8_t byte = ((read_byte_fn)s[40])(file);
  const float single = ((read_float_fn)s[41])(file);
  const double dbl = ((read_double_fn)s[42])(file);
  ((read_bytes_fn)s[37])(tail, 3, file);
  trace("restore " PROBE_KIND " %d '%s' %d %d %g %g %02x%02x%02x", value, text, word, byte, single, dbl, tail[0],
        tail[1], tail[2]);
  return 0;
}

/* With KS_PROBE_STATE set, a script writes its id and instance number on SEV_SAVE_STATE and reads
 * them back on SEV_RESTORE_STATE; while tracing, every script reports the first int of a restored
 * memory block. */
static void state_event(int32_t id, void* instance, int32_t event, ScriptEventInfo* info) {
  if (!game_api) return;
  void** s = (void**)game_api->slots;
  void* file = info->save_state.file;
  const int32_t number = instance ? ((int32_t*)instance)[1] : 0;
  if (event == SEV_SAVE_STATE && getenv("KS_PROBE_STATE")) {
    ((write_int_fn)s[46])(id, file);
    ((write_int_fn)s[46])(number, file);
  } else if (event == SEV_RESTORE_STATE && getenv("KS_PROBE_STATE")) {
    const int32_t saved_id = ((read_int_fn)s[38])(file);
    const int32_t saved_number = ((read_int_fn)s[38])(file);
    trace("state " PROBE_KIND " %d #%d read %d #%d eof=%d", id, number, saved_id, saved_number,
          ((eof_fn)s[78])(file));
  } else if (event == SEV_MEMORY_RESTORED && getenv("KS_PROBE_TRACE")) {
    /* The event gives no size: a block is as long as its owner made it, so the first int is read
     * only to trace it, from the blocks of the tests that trace (at least 4 bytes each). A saved
     * block read back from damaged bytes may be shorter. */
    int32_t first;
    memcpy(&first, info->memory_restored.block, sizeof first);
    trace("memory " PROBE_KIND " %d id=%d first=%d", id, info->memory_restored.id, first);
  }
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
