/* The kit's game module "ksgame": the default scripts of the kit's kinds. The "Shield" powerup is
 * taken by a player ship that touches it; the door "Kit door" opens for a player ship that touches
 * it when the player may open it; the robot "Kit drone" leaves every event to the game. The scripts
 * keep no state. */
#include "scripting/script_api.h"

#define EXPORT __attribute__((visibility("default")))

/* Slots of the table of game functions. */
#define KIT_SLOT_MSAFE_CALL 1
#define KIT_SLOT_MSAFE_GET 2
#define KIT_SLOT_DO_POWERUP 55

/* Multisafe ids: the getters of an object's type and of whether a door may be opened by an object,
 * and the state change that opens a door. */
#define KIT_MSID_OBJ_TYPE 30
#define KIT_MSID_DOOR_OPEN 171
#define KIT_MSID_DOOR_CAN_OPEN 174

/* The object type of a player ship. */
#define KIT_OBJ_PLAYER 4

/* The scripts, by the kind names that bind them. */
enum { KIT_SCRIPT_SHIELD = 1, KIT_SCRIPT_DOOR = 2, KIT_SCRIPT_DRONE = 3 };
#define KIT_SHIELD_NAME "Shield"
#define KIT_DOOR_NAME "Kit door"
#define KIT_DRONE_NAME "Kit drone"

typedef void (*msafe_call_fn)(uint8_t id, msafe_struct* params);
typedef void (*msafe_get_fn)(int32_t id, msafe_struct* params);
typedef void (*do_powerup_fn)(msafe_struct* params);

/* The table of game functions handed to InitializeDLL. */
static ScriptApiTable* game_api;

/* The instances: the scripts keep no state, so every object of a script shares one. */
static int32_t shield_instance, door_instance, drone_instance;

/* Whether two names are equal, ignoring the case of ASCII letters. */
static int same_name(const char* a, const char* b) {
  for (;; a++, b++) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = (char)(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = (char)(y - 'A' + 'a');
    if (x != y) return 0;
    if (!x) return 1;
  }
}

static script_api_fn slot(int n) { return game_api ? game_api->slots[n] : 0; }

/* Whether an object is a player ship (the type getter gives -1 for a dead handle). */
static int is_player_ship(uint32_t handle) {
  const script_api_fn get = slot(KIT_SLOT_MSAFE_GET);
  if (!get) return 0;
  msafe_struct ms = {0};
  ms.subject_handle = handle;
  ms.type = -1;
  ((msafe_get_fn)get)(KIT_MSID_OBJ_TYPE, &ms);
  return ms.type == KIT_OBJ_PLAYER;
}

/* The ship takes the powerup: what it gives and whether it is removed is the game's decision. */
static void shield_touched(uint32_t powerup, uint32_t ship) {
  const script_api_fn take = slot(KIT_SLOT_DO_POWERUP);
  if (!take || !is_player_ship(ship)) return;
  msafe_struct ms = {0};
  ms.subject_handle = powerup;
  ms.other_handle = ship;
  ms.play_sound = 1;
  ((do_powerup_fn)take)(&ms);
}

/* The door opens for a ship whose player may open it. */
static void door_touched(uint32_t door, uint32_t ship) {
  const script_api_fn get = slot(KIT_SLOT_MSAFE_GET), call = slot(KIT_SLOT_MSAFE_CALL);
  if (!get || !call || !is_player_ship(ship)) return;
  msafe_struct ms = {0};
  ms.subject_handle = door;
  ms.other_handle = ship;
  ((msafe_get_fn)get)(KIT_MSID_DOOR_CAN_OPEN, &ms);
  if (ms.state != 1) return;
  msafe_struct open = {0};
  open.subject_handle = door;
  ((msafe_call_fn)call)(KIT_MSID_DOOR_OPEN, &open);
}

EXPORT int32_t InitializeDLL(ScriptApiTable* api) {
  game_api = api;
  return api != 0;
}

EXPORT void ShutdownDLL(void) { game_api = 0; }

EXPORT int32_t GetGOScriptID(const char* name, uint8_t is_door) {
  if (!name) return -1;
  if (!is_door && same_name(name, KIT_SHIELD_NAME)) return KIT_SCRIPT_SHIELD;
  if (is_door && same_name(name, KIT_DOOR_NAME)) return KIT_SCRIPT_DOOR;
  if (!is_door && same_name(name, KIT_DRONE_NAME)) return KIT_SCRIPT_DRONE;
  return -1;
}

EXPORT void* CreateInstance(int32_t id) {
  if (id == KIT_SCRIPT_SHIELD) return &shield_instance;
  if (id == KIT_SCRIPT_DOOR) return &door_instance;
  if (id == KIT_SCRIPT_DRONE) return &drone_instance;
  return 0;
}

EXPORT void DestroyInstance(int32_t id, void* instance) {
  (void)id;
  (void)instance;
}

EXPORT int16_t CallInstanceEvent(int32_t id, void* instance, int32_t event, ScriptEventInfo* info) {
  (void)instance;
  if (event == SEV_COLLIDE && info) {
    if (id == KIT_SCRIPT_SHIELD) shield_touched(info->me_handle, info->collide.it_handle);
    if (id == KIT_SCRIPT_DOOR) door_touched(info->me_handle, info->collide.it_handle);
  }
  return SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW;
}

EXPORT int32_t SaveRestoreState(void* file, uint8_t saving) {
  (void)file;
  (void)saving;
  return 0;
}
