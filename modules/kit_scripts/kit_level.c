/* The kit's level module, built once per level under the level's name: its level script ends the
 * level as won when every primary goal of the level is complete (reading the goals' completed bits
 * itself before it asks) and, in a build with
 * KIT_LEVEL_VOICE plays the training's voice to everyone when the level starts; in a build with
 * KIT_LEVEL_OPENING it shows the level string file's opening message on the HUD when the level
 * starts and the exit room is in the level; in a build with KIT_LEVEL_GUARD it sends the arena's
 * first robot to guard the place it starts in; in a build with KIT_LEVEL_EXIT_WAITS the exit waits
 * for the arena: the level's exit goal is switched on only once its arena goal, the arena's robots,
 * is complete, and a player who reaches the exit before is told so on the HUD; in a
 * build with KIT_LEVEL_COUNTDOWN (seconds) and KIT_LEVEL_DRONES (the level's robots, whose
 * destruction are its goal's items) it shows a countdown timer and "Drones left: N" on the HUD and
 * counts the drones destroyed in a block of auto-saved memory, so a restored game counts on; when
 * the countdown ends with drones left it says so on the HUD and restarts the level a few seconds
 * later; in a build with KIT_LEVEL_INTRO it starts the canned level intro on the intro's paths when
 * the level starts. The names, goal numbers and string entries it shares with the kit's generator
 * are kit_shared.h's. It has no trigger scripts, no custom object scripts and no default scripts of
 * its own. */
#include "modules/kit_scripts/kit_shared.h"
#include "scripting/script_api.h"

#define EXPORT __attribute__((visibility("default")))

/* The multisafe call that ends the level: state 1 wins it, 0 restarts it. */
#define KIT_MSID_END_LEVEL 152
/* The multisafe call that plays a stream file: state 0 to everyone. */
#define KIT_MSID_SOUND_STREAM 112
/* The level script's event when the level starts. */
#define KIT_SEV_LEVEL_START SEV_CREATED
/* The slot of the table that performs a multisafe state change. */
#define KIT_SLOT_MSAFE_CALL 1
/* The level script's id. */
#define KIT_LEVEL_SCRIPT 0
/* The slot of the table that reads and changes the level goals, its get op and opcodes (the number
 * of goals, a goal's flags) and the goal flag bits it looks at. */
#define KIT_SLOT_GOAL_VALUE 115
#define KIT_GOAL_GET 1
#define KIT_GOAL_SET_BITS 2
#define KIT_GOAL_COUNT 5
#define KIT_GOAL_FLAGS 12
#define KIT_GOAL_SECONDARY 0x2u
#define KIT_GOAL_ACTIVE 0x4u
#define KIT_GOAL_COMPLETED 0x8u

typedef void (*msafe_call_fn)(uint8_t id, msafe_struct* params);

/* The slots that show a HUD message and find a room by its name. */
#define KIT_SLOT_HUD_MESSAGE 71
#define KIT_SLOT_FIND_ROOM 97
typedef void (*hud_message_fn)(uint32_t handle, const char* text);

/* The slots that read an object's values (get op, position and room) and add an AI goal, and the
 * guard goal: in an influence slot (blend level 100; the activation levels hold the robot's own
 * permanent goals), with the flags the robots' own guard goals take. */
#define KIT_SLOT_OBJ_VALUE 61
#define KIT_OBJ_GET 1
#define KIT_OBJ_POSITION 3
#define KIT_OBJ_ROOM 5
#define KIT_SLOT_AI_GOAL_ADD 28
#define KIT_GOAL_GUARD_AREA 0x400
#define KIT_GUARD_LEVEL 100
#define KIT_GUARD_FLAGS 0x1
typedef void (*obj_value_fn)(uint32_t handle, uint8_t op, uint8_t opcode, void* value, int32_t index);
typedef int32_t (*find_room_fn)(const char* name);
typedef void (*goal_value_fn)(uint8_t op, uint8_t opcode, void* value, int32_t goal, int32_t item);

#if defined(KIT_LEVEL_COUNTDOWN)
/* The slots that allocate auto-saved memory and create a timer, the multisafe calls that put a
 * timer and the custom text on the HUD, the timer's id, the memory block's id and the HUD colour. */
#define KIT_SLOT_ALLOCATE_MEMORY 51
#define KIT_SLOT_CREATE_TIMER 54
#define KIT_MSID_HUD_TIMER 161
#define KIT_MSID_HUD_CUSTOM_TEXT 163
#define KIT_COUNTDOWN_TIMER 1
#define KIT_DRONES_BLOCK 1
#define KIT_HUD_COLOR 0x00ffc040u
typedef void* (*allocate_memory_fn)(ScriptMemoryRequest* request);
typedef int32_t (*create_timer_fn)(ScriptTimerRequest* request);
/* The level's state that a saved game keeps: the drones destroyed so far. The game owns the block
 * and hands a restored one back with SEV_MEMORY_RESTORED. */
typedef struct kit_drones {
  int32_t destroyed;
} kit_drones;
static kit_drones* drones;
#endif

#if defined(KIT_LEVEL_STEERING)
/* A steering hook linked into a test build of the module: it sees every event of the level script
 * first, with the table the module was initialised with. */
void kit_level_steering(const ScriptApiTable* api, int32_t event, void* data);
#endif

/* The table of game functions handed to InitializeDLL. */
static ScriptApiTable* game_api;
/* This module's string table (the level's string file). The game hands every module the one table
 * of functions and sets its string fields for the module it is loading, so they are kept here at
 * InitializeDLL: a module loaded later changes them. */
static char** level_strings;
static int32_t level_string_count;

/* The level script keeps no state: its instance only has to be a pointer that is not null. */
static int32_t level_instance;

EXPORT int32_t InitializeDLL(ScriptApiTable* api) {
  game_api = api;
  level_strings = api ? api->strings : 0;
  level_string_count = api ? api->string_count : 0;
  return api != 0;
}

EXPORT void ShutdownDLL(void) {
  game_api = 0;
  level_strings = 0;
  level_string_count = 0;
}

EXPORT int32_t GetGOScriptID(const char* name, uint8_t is_door) {
  (void)name;
  (void)is_door;
  return -1;
}

EXPORT int32_t GetTriggerScriptID(int32_t room, int32_t face) {
  (void)room;
  (void)face;
  return -1;
}

EXPORT int16_t GetCOScriptList(int32_t** handles, int32_t** ids) {
  if (handles) *handles = 0;
  if (ids) *ids = 0;
  return 0;
}

EXPORT void* CreateInstance(int32_t id) { return id == KIT_LEVEL_SCRIPT ? &level_instance : 0; }

EXPORT void DestroyInstance(int32_t id, void* instance) {
  (void)id;
  (void)instance;
}

#if defined(KIT_LEVEL_OPENING) || defined(KIT_LEVEL_EXIT_WAITS) || defined(KIT_LEVEL_COUNTDOWN)
/* The level string file's entry, or null when the file has none or an empty one. */
static const char* level_string(int32_t index) {
  if (!level_strings || index < 0 || index >= level_string_count) return 0;
  const char* text = level_strings[index];
  return text && text[0] ? text : 0;
}

/* Shows every player a HUD message (nothing without the slot or the text). */
static void show_hud_message(const char* text) {
  if (!game_api || !game_api->slots[KIT_SLOT_HUD_MESSAGE] || !text) return;
  ((hud_message_fn)game_api->slots[KIT_SLOT_HUD_MESSAGE])(0xFFFFFFFFu, text);
}
#endif

/* Whether every active primary goal has its completed bit, as the goal list tells through the table
 * (true when the table has no goal function to ask). A level without a primary goal (the network
 * arena) is never won by its goals: the game type ends it. */
static int primary_goals_complete(void) {
  const goal_value_fn goal_value = (goal_value_fn)game_api->slots[KIT_SLOT_GOAL_VALUE];
  if (!goal_value) return 1;
  int32_t count = 0;
  int primaries = 0;
  goal_value(KIT_GOAL_GET, KIT_GOAL_COUNT, &count, 0, 0);
  for (int32_t goal = 0; goal < count; goal++) {
    uint32_t flags = 0;
    goal_value(KIT_GOAL_GET, KIT_GOAL_FLAGS, &flags, goal, 0);
    if (!(flags & KIT_GOAL_ACTIVE) || (flags & KIT_GOAL_SECONDARY)) continue;
    if (!(flags & KIT_GOAL_COMPLETED)) return 0;
    primaries++;
  }
  return primaries > 0;
}

#if defined(KIT_LEVEL_COUNTDOWN)
static int all_drones_destroyed(void);
/* The countdown ran out before the last drone: the level is lost and waits for its restart. */
static int time_up;
#endif

/* Ends the level through multisafe id 152: state 1 wins it, 0 restarts it. */
static void end_level(uint8_t state) {
  if (!game_api || !game_api->slots[KIT_SLOT_MSAFE_CALL]) return;
  msafe_struct ms = {0};
  ms.state = state;
  ((msafe_call_fn)game_api->slots[KIT_SLOT_MSAFE_CALL])(KIT_MSID_END_LEVEL, &ms);
}

/* Wins the level once its primary goals read as complete (and, in a countdown build, every drone is
 * destroyed before the time ran out: one item completes a goal). */
static void end_level_won(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_MSAFE_CALL] || !primary_goals_complete()) return;
#if defined(KIT_LEVEL_COUNTDOWN)
  if (!all_drones_destroyed() || time_up) return;
#endif
  end_level(1);
}

#if defined(KIT_LEVEL_VOICE)
/* Plays the level's voice at full volume on everyone's machine. */
static void play_level_voice(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_MSAFE_CALL]) return;
  msafe_struct ms = {0};
  const char voice[] = KIT_VOICE_FILE;
  _Static_assert(sizeof voice <= sizeof ms.name, "the voice's name fits the record");
  for (unsigned i = 0; i < sizeof voice; i++) ms.name[i] = voice[i];
  ms.state = 0;
  ms.volume = 1.0f;
  ((msafe_call_fn)game_api->slots[KIT_SLOT_MSAFE_CALL])(KIT_MSID_SOUND_STREAM, &ms);
}
#endif

#if defined(KIT_LEVEL_OPENING)
/* Shows every player the opening message once the exit room is known to be there. */
static void show_opening_message(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_HUD_MESSAGE] || !game_api->slots[KIT_SLOT_FIND_ROOM]) return;
  if (((find_room_fn)game_api->slots[KIT_SLOT_FIND_ROOM])(KIT_EXIT_ROOM_NAME) < 0) return;
  show_hud_message(level_string(KIT_OPENING_STRING));
}
#endif

#if defined(KIT_LEVEL_GUARD)
/* Sends the arena's first robot to guard the place it starts in (it still fights what it sees). */
static void guard_start(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_OBJ_VALUE] || !game_api->slots[KIT_SLOT_AI_GOAL_ADD]) return;
  const obj_value_fn value = (obj_value_fn)game_api->slots[KIT_SLOT_OBJ_VALUE];
  msafe_vector pos = {0, 0, 0};
  int32_t room = -1;
  value(KIT_FIRST_ROBOT_HANDLE, KIT_OBJ_GET, KIT_OBJ_POSITION, &pos, 0);
  value(KIT_FIRST_ROBOT_HANDLE, KIT_OBJ_GET, KIT_OBJ_ROOM, &room, 0);
  if (room < 0) return;
  ((ScriptAIGoalAddFn)game_api->slots[KIT_SLOT_AI_GOAL_ADD])(KIT_FIRST_ROBOT_HANDLE, KIT_GOAL_GUARD_AREA,
                                                              KIT_GUARD_LEVEL, 1.0f, -1, KIT_GUARD_FLAGS, &pos, room);
}
#endif

#if defined(KIT_LEVEL_EXIT_WAITS)
/* The getter slot and the multisafe value that tells whether a room holds a player. */
#define KIT_SLOT_MSAFE_GET 2
#define KIT_MSID_ROOM_HOLDS_PLAYER 12
typedef void (*msafe_get_fn)(int32_t id, msafe_struct* params);

/* Whether a player was in the exit room at the last look: the early message is given once a visit. */
static int was_in_exit;
/* The exit room's number in this level (negative when it has none), looked up by its name at the
 * first look of a level (a level started anew, or restored into a freshly loaded module): room
 * names do not change while a level runs. */
static int32_t exit_room = -1;
static int exit_room_known;

static int32_t find_exit_room(void) {
  if (!exit_room_known) {
    const find_room_fn find = (find_room_fn)game_api->slots[KIT_SLOT_FIND_ROOM];
    exit_room = find ? find(KIT_EXIT_ROOM_NAME) : -1;
    exit_room_known = 1;
  }
  return exit_room;
}

static uint32_t goal_flags(int32_t goal) {
  uint32_t flags = 0;
  ((goal_value_fn)game_api->slots[KIT_SLOT_GOAL_VALUE])(KIT_GOAL_GET, KIT_GOAL_FLAGS, &flags, goal, 0);
  return flags;
}

static int exit_holds_player(void) {
  if (!game_api->slots[KIT_SLOT_MSAFE_GET]) return 0;
  msafe_struct ms = {0};
  ms.room = find_exit_room();
  if (ms.room < 0) return 0;
  ((msafe_get_fn)game_api->slots[KIT_SLOT_MSAFE_GET])(KIT_MSID_ROOM_HOLDS_PLAYER, &ms);
  return ms.state != 0;
}

/* Each frame and at each completed goal: while the arena goal is open, a player who comes into the
 * exit room is told to clear it first; once it is complete, the exit goal is switched on, and
 * completed at once for a player who already waits in the exit room (entering it completes it
 * otherwise). The exit goal is switched on within the event of the arena goal's completion, so the
 * game never finds the level without an open primary goal before the exit is reached. */
static void exit_waits(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_GOAL_VALUE]) return;
  const int in_exit = exit_holds_player();
  const int arrived = in_exit && !was_in_exit;
  was_in_exit = in_exit;
  if (!(goal_flags(KIT_ARENA_GOAL) & KIT_GOAL_COMPLETED)) {
    if (arrived) show_hud_message(level_string(KIT_EARLY_EXIT_STRING));
    return;
  }
  const uint32_t exit_flags = goal_flags(KIT_EXIT_GOAL);
  uint32_t add = (exit_flags & KIT_GOAL_ACTIVE) ? 0 : KIT_GOAL_ACTIVE;
  if (in_exit && !(exit_flags & KIT_GOAL_COMPLETED)) add |= KIT_GOAL_COMPLETED;
  if (add)
    ((goal_value_fn)game_api->slots[KIT_SLOT_GOAL_VALUE])(KIT_GOAL_SET_BITS, KIT_GOAL_FLAGS, &add, KIT_EXIT_GOAL, 0);
}
#endif

#if defined(KIT_LEVEL_COUNTDOWN)
/* The timer that restarts the level after the countdown ran out, and its delay: time to read why. */
#define KIT_RESTART_TIMER 2
#define KIT_RESTART_DELAY 4.0f

static int all_drones_destroyed(void) { return drones && drones->destroyed >= KIT_LEVEL_DRONES; }

/* The HUD's custom line: how many of the level's KIT_LEVEL_DRONES drones are left. */
static void show_drones_left(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_MSAFE_CALL]) return;
  msafe_struct ms = {0};
  const int32_t left = KIT_LEVEL_DRONES - (drones ? drones->destroyed : 0);
  const char prefix[] = "Drones left: ";
  unsigned n = 0;
  for (; prefix[n]; n++) ms.message[n] = prefix[n];
  ms.message[n++] = (char)('0' + (left < 0 ? 0 : left > 9 ? 9 : left));
  ms.message[n] = 0;
  ms.color = KIT_HUD_COLOR;
  ((msafe_call_fn)game_api->slots[KIT_SLOT_MSAFE_CALL])(KIT_MSID_HUD_CUSTOM_TEXT, &ms);
}

/* At the level start: the drones' block, the countdown of KIT_LEVEL_COUNTDOWN seconds with its
 * HUD timer, and the custom line. */
static void start_countdown(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_ALLOCATE_MEMORY] || !game_api->slots[KIT_SLOT_CREATE_TIMER]) return;
  ScriptMemoryRequest block = {0};
  block.kind = SCRIPT_MEMORY_LEVEL;
  block.id = KIT_DRONES_BLOCK;
  block.size = (int32_t)sizeof(kit_drones);
  drones = (kit_drones*)((allocate_memory_fn)game_api->slots[KIT_SLOT_ALLOCATE_MEMORY])(&block);
  ScriptTimerRequest timer = {0};
  timer.flags = TIMER_REQUEST_LEVEL;
  timer.id = KIT_COUNTDOWN_TIMER;
  timer.interval = (float)KIT_LEVEL_COUNTDOWN;
  if (((create_timer_fn)game_api->slots[KIT_SLOT_CREATE_TIMER])(&timer) >= 0 && game_api->slots[KIT_SLOT_MSAFE_CALL]) {
    msafe_struct ms = {0};
    ms.index = KIT_COUNTDOWN_TIMER;
    ms.color = KIT_HUD_COLOR;
    ((msafe_call_fn)game_api->slots[KIT_SLOT_MSAFE_CALL])(KIT_MSID_HUD_TIMER, &ms);
  }
  show_drones_left();
}

/* The countdown ran out with drones left: the level is lost. The HUD says so, and the level starts
 * again once the player had the time to read it (at once when no timer can wait for that). */
static void countdown_ended(void) {
  if (all_drones_destroyed() || time_up) return;
  time_up = 1;
  show_hud_message(level_string(KIT_TIME_UP_STRING));
  ScriptTimerRequest timer = {0};
  timer.flags = TIMER_REQUEST_LEVEL;
  timer.id = KIT_RESTART_TIMER;
  timer.interval = KIT_RESTART_DELAY;
  if (!game_api->slots[KIT_SLOT_CREATE_TIMER] || ((create_timer_fn)game_api->slots[KIT_SLOT_CREATE_TIMER])(&timer) < 0)
    end_level(0);
}

static void countdown_event(int32_t event, const ScriptEventInfo* info) {
  if (event == KIT_SEV_LEVEL_START) {
    time_up = 0;
    start_countdown();
  }
  if (event == SEV_TIMER && info && info->timer.id == KIT_COUNTDOWN_TIMER) countdown_ended();
  /* Only a countdown run out asks for this timer: a game saved in those seconds and restored (in
   * another process) restarts as well. */
  if (event == SEV_TIMER && info && info->timer.id == KIT_RESTART_TIMER) end_level(0);
  /* Each drone destroyed completes one item of the level's goal. */
  if (event == SEV_GOAL_ITEM_COMPLETE && drones) {
    drones->destroyed++;
    show_drones_left();
    /* The goal completed with the first drone; the last one ends the level. */
    if (all_drones_destroyed()) end_level_won();
  }
  if (event == SEV_MEMORY_RESTORED && info && info->memory_restored.id == KIT_DRONES_BLOCK)
    drones = (kit_drones*)info->memory_restored.block;
}
#endif

#if defined(KIT_LEVEL_INTRO)
/* The slots that find a game path by name and start a canned cinematic. */
#define KIT_SLOT_FIND_PATH 112
#define KIT_SLOT_CANNED_CINEMATIC 110
typedef int32_t (*find_path_fn)(const char* name);
typedef void (*canned_cinematic_fn)(const CannedCineRecord* record);

/* The level intro: the camera on its path watching the ship fly its own, with the caption. */
static void start_intro(void) {
  if (!game_api || !game_api->slots[KIT_SLOT_FIND_PATH] || !game_api->slots[KIT_SLOT_CANNED_CINEMATIC]) return;
  const find_path_fn find = (find_path_fn)game_api->slots[KIT_SLOT_FIND_PATH];
  CannedCineRecord intro = {0};
  intro.type = CANNED_INTRO_FLYBY;
  intro.camera_path = find(KIT_INTRO_CAMERA_NAME);
  intro.player_path = find(KIT_INTRO_SHIP_NAME);
  if (intro.camera_path < 0) return;
  intro.text = KIT_INTRO_TEXT;
  intro.time = (float)KIT_INTRO_LENGTH;
  ((canned_cinematic_fn)game_api->slots[KIT_SLOT_CANNED_CINEMATIC])(&intro);
}
#endif

EXPORT int16_t CallInstanceEvent(int32_t id, void* instance, int32_t event, ScriptEventInfo* info) {
  (void)instance;
#if defined(KIT_LEVEL_STEERING)
  if (id == KIT_LEVEL_SCRIPT) kit_level_steering(game_api, event, info);
#elif !defined(KIT_LEVEL_COUNTDOWN)
  (void)info;
#endif
  if (id == KIT_LEVEL_SCRIPT && event == SEV_ALL_PRIMARY_GOALS_COMPLETE) end_level_won();
#if defined(KIT_LEVEL_VOICE)
  if (id == KIT_LEVEL_SCRIPT && event == KIT_SEV_LEVEL_START) play_level_voice();
#endif
#if defined(KIT_LEVEL_OPENING)
  if (id == KIT_LEVEL_SCRIPT && event == KIT_SEV_LEVEL_START) show_opening_message();
#endif
#if defined(KIT_LEVEL_GUARD)
  if (id == KIT_LEVEL_SCRIPT && event == KIT_SEV_LEVEL_START) guard_start();
#endif
#if defined(KIT_LEVEL_EXIT_WAITS)
  if (id == KIT_LEVEL_SCRIPT && event == KIT_SEV_LEVEL_START) exit_room_known = 0;
  if (id == KIT_LEVEL_SCRIPT && (event == SEV_FRAME || event == SEV_GOAL_COMPLETE)) exit_waits();
#endif
#if defined(KIT_LEVEL_COUNTDOWN)
  if (id == KIT_LEVEL_SCRIPT) countdown_event(event, info);
#endif
#if defined(KIT_LEVEL_INTRO)
  if (id == KIT_LEVEL_SCRIPT && event == KIT_SEV_LEVEL_START) start_intro();
#endif
  return SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW;
}

EXPORT int32_t SaveRestoreState(void* file, uint8_t saving) {
  (void)file;
  (void)saving;
  return 0;
}
