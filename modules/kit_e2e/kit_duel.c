/* The duel of the dedicated server's end-to-end run: linked into a test build of the kit's arena
 * level module, it sees every event of the level script first. Level scripts run on the server
 * only (a client never gets the level's frame events), so the duel is fought there: once the ships
 * of slots 1 (the first client, A) and 2 (the second, B) have both been in the game for
 * KS_DUEL_DELAY seconds (5 without it), A's lasers fire at B, one bolt every quarter second, until
 * B's ship dies. A is turned towards B on the server before each bolt: its client owns its ship and
 * undoes that with the next position it sends, but the bolt has left by then. Each step is
 * printed on the standard error, which the server's console shares, for the test to read.
 * Includes only the module ABI header. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "scripting/script_api.h"

#define DUEL_SLOT_MSAFE_CALL 1
#define DUEL_SLOT_MSAFE_GET 2
#define DUEL_MSID_OBJ_SHIELDS 20
#define DUEL_MSID_OBJ_TYPE 30
#define DUEL_MSID_OBJ_POSITION 38
#define DUEL_MSID_OBJ_ORIENTATION 39
#define DUEL_MSID_OBJ_PLAYER_SHIP 56
#define DUEL_MSID_OBJ_PLACE 64
#define DUEL_MSID_OBJ_FIRE_WEAPON 73
#define DUEL_MSID_OBJ_ROOM 40
#define DUEL_MSID_DOOR_POSITION 172
/* The first objects of the level (handles 0x800 | number) hold its one door. */
#define DUEL_FIRST_HANDLE 0x800u
#define DUEL_OBJECTS_SEARCHED 16
#define DUEL_LASER 0
#define DUEL_GUN_CENTER (-1)
#define DUEL_FIRE_INTERVAL 0.25f
#define DUEL_SHOOTER 1
#define DUEL_TARGET 2

typedef void (*msafe_call_fn)(uint8_t id, msafe_struct* params);
typedef void (*msafe_get_fn)(int32_t id, msafe_struct* params);

enum duel_phase { WAITING, FIRING, TARGET_DOWN, TARGET_BACK };

static enum duel_phase phase = WAITING;
static float waited = 0;
static float fire_wait = 0;
static float delay = -1;
static float last_b_shields = -1;

static void get(const ScriptApiTable* api, int32_t id, msafe_struct* ms) {
  ((msafe_get_fn)api->slots[DUEL_SLOT_MSAFE_GET])(id, ms);
}

/* The handle of a slot's ship in the game, 0xFFFFFFFF without one. */
static uint32_t ship_of(const ScriptApiTable* api, int slot) {
  msafe_struct ms = {0};
  ms.slot = (int8_t)slot;
  get(api, DUEL_MSID_OBJ_PLAYER_SHIP, &ms);
  return ms.subject_handle;
}

/* Whether a ship is there and flying: an object of some type with shields left. */
static int flying(const ScriptApiTable* api, uint32_t ship, float* shields) {
  msafe_struct ms = {0};
  ms.subject_handle = ship;
  ms.type = -1;
  get(api, DUEL_MSID_OBJ_TYPE, &ms);
  if (ms.type == -1) return 0;
  get(api, DUEL_MSID_OBJ_SHIELDS, &ms);
  *shields = ms.shields;
  return ms.shields > 0;
}

/* Holds the level's door open: the starts the server hands out may lie on either side of it. A
 * handle that is no door is refused by the call. */
static void open_door(const ScriptApiTable* api) {
  for (uint32_t i = 0; i < DUEL_OBJECTS_SEARCHED; i++) {
    msafe_struct ms = {0};
    ms.subject_handle = DUEL_FIRST_HANDLE | i;
    ms.scalar = 1.0f;
    ((msafe_call_fn)api->slots[DUEL_SLOT_MSAFE_CALL])(DUEL_MSID_DOOR_POSITION, &ms);
  }
}

/* Turns the shooter towards the target where it is, just before a bolt leaves it. */
static void aim(const ScriptApiTable* api, uint32_t shooter, uint32_t target) {
  msafe_struct from = {0}, to = {0};
  from.subject_handle = shooter;
  to.subject_handle = target;
  get(api, DUEL_MSID_OBJ_POSITION, &from);
  get(api, DUEL_MSID_OBJ_POSITION, &to);
  get(api, DUEL_MSID_OBJ_ROOM, &from);
  msafe_vector f = {to.pos.x - from.pos.x, to.pos.y - from.pos.y, to.pos.z - from.pos.z};
  const float m = sqrtf(f.x * f.x + f.y * f.y + f.z * f.z);
  if (m < 1e-3f) return;
  f.x /= m, f.y /= m, f.z /= m;
  /* right = up x forward with up +y, then up = forward x right */
  msafe_vector r = {f.z, 0, -f.x};
  const float rm = sqrtf(r.x * r.x + r.z * r.z);
  if (rm < 1e-3f) return;
  r.x /= rm, r.z /= rm;
  const msafe_vector u = {f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x};
  msafe_struct ms = {0};
  ms.subject_handle = shooter;
  ms.room = from.room;
  ms.pos = from.pos;
  ms.orient.fvec = f;
  ms.orient.rvec = r;
  ms.orient.uvec = u;
  ((msafe_call_fn)api->slots[DUEL_SLOT_MSAFE_CALL])(DUEL_MSID_OBJ_PLACE, &ms);
}

void kit_level_steering(const ScriptApiTable* api, int32_t event, void* data) {
  const ScriptEventInfo* info = (const ScriptEventInfo*)data;
  if (!api || !api->slots[DUEL_SLOT_MSAFE_CALL] || !api->slots[DUEL_SLOT_MSAFE_GET] || !info) return;
  if (event != SEV_FRAME) return;
  if (delay < 0) {
    const char* text = getenv("KS_DUEL_DELAY");
    delay = text ? (float)atof(text) : 5.0f;
  }
  const float frame_time = info->frame.frame_time;
  const uint32_t a = ship_of(api, DUEL_SHOOTER);
  const uint32_t b = ship_of(api, DUEL_TARGET);
  float a_shields = 0, b_shields = 0;
  const int a_flying = flying(api, a, &a_shields);
  const int b_flying = flying(api, b, &b_shields);

  switch (phase) {
    case WAITING:
      waited = a_flying && b_flying ? waited + frame_time : 0;
      if (waited < delay) break;
      {
        msafe_struct pa = {0}, pb = {0};
        pa.subject_handle = a;
        pb.subject_handle = b;
        get(api, DUEL_MSID_OBJ_POSITION, &pa);
        get(api, DUEL_MSID_OBJ_POSITION, &pb);
        get(api, DUEL_MSID_OBJ_ORIENTATION, &pa);
        fprintf(stderr, "Duel: A faces %.2f %.2f %.2f.\n", pa.orient.fvec.x, pa.orient.fvec.y, pa.orient.fvec.z);
        fprintf(stderr, "Duel: A fires at B (A at %.1f %.1f %.1f, B at %.1f %.1f %.1f).\n", pa.pos.x, pa.pos.y,
                pa.pos.z, pb.pos.x, pb.pos.y, pb.pos.z);
      }
      phase = FIRING;
      /* fall through */
    case FIRING: {
      if (!b_flying) {
        fprintf(stderr, "Duel: B's ship is down.\n");
        phase = TARGET_DOWN;
        break;
      }
      fire_wait -= frame_time;
      if (!a_flying || fire_wait > 0) break;
      open_door(api);
      aim(api, a, b);
      msafe_struct fire = {0};
      fire.subject_handle = a;
      fire.index = DUEL_LASER;
      fire.gunpoint = DUEL_GUN_CENTER;
      ((msafe_call_fn)api->slots[DUEL_SLOT_MSAFE_CALL])(DUEL_MSID_OBJ_FIRE_WEAPON, &fire);
      fire_wait = DUEL_FIRE_INTERVAL;
      if (b_shields != last_b_shields) fprintf(stderr, "Duel: B's shields %.1f.\n", b_shields);
      last_b_shields = b_shields;
      break;
    }
    case TARGET_DOWN:
      if (b_flying) {
        fprintf(stderr, "Duel: B's ship is back.\n");
        phase = TARGET_BACK;
      }
      break;
    case TARGET_BACK: break;
  }
  fflush(stderr);
}
