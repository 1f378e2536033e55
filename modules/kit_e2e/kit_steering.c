/* The steering of the kit's first level for the end-to-end run: linked into a test build of the
 * kit's level module, it sees every event of the level script first and flies the player's ship
 * through the level with the multisafe calls of the table the module was given. The ship is pushed
 * by the wind of the room it is in (a real force, so it bumps into the door and touches the
 * powerup as a flying ship does), turned and moved sideways by placing it, and fires its lasers by
 * the fire call. Robots stand idle, so the run needs no AI: it flies into the door, waits until the
 * door is open, kills the robot with the lasers, touches the "Shield" and flies into the exit room.
 * Each phase waits for what the game answers, never for time or for a speed the wind was meant to
 * give: on a loaded machine a frame may last a second, and the wind blows for the whole of it.
 * Includes only the module ABI header. */
#include <math.h>

#include "scripting/script_api.h"

/* Slots of the table. */
#define STEER_SLOT_MSAFE_CALL 1
#define STEER_SLOT_MSAFE_GET 2

/* Multisafe ids: the room's wind; an object's shields, type, position, room, velocity and placing,
 * the fire call, the player's ship; a door's position. */
#define STEER_MSID_ROOM_WIND 1
#define STEER_MSID_OBJ_SHIELDS 20
#define STEER_MSID_OBJ_TYPE 30
#define STEER_MSID_OBJ_POSITION 38
#define STEER_MSID_OBJ_ROOM 40
#define STEER_MSID_OBJ_VELOCITY 41
#define STEER_MSID_OBJ_PLAYER_SHIP 56
#define STEER_MSID_OBJ_PLACE 64
#define STEER_MSID_OBJ_FIRE_WEAPON 73
#define STEER_MSID_DOOR_POSITION 172

/* The first level of the kit (tools/kit.h): rooms along +x, the corridor's and the arena's numbers;
 * the handles of the door, the "Shield" and the robot as the level file gives them. */
#define STEER_CORRIDOR 1
#define STEER_ARENA 3
#define STEER_DOOR_HANDLE 0x801u
#define STEER_SHIELD_HANDLE 0x802u
#define STEER_ROBOT_HANDLE 0x803u
/* The door stands at the middle of the door room; the point of the corridor the ship is launched
 * from towards the door (16 feet short of the door room); the exit room's middle. */
static const msafe_vector door_point = {124.0f, 0.0f, 0.0f};
static const msafe_vector launch_point = {100.0f, 0.0f, 0.0f};
static const msafe_vector exit_point = {268.0f, 0.0f, 0.0f};

/* The fixed weapon the lasers are, and firing from the ship's centre. */
#define STEER_LASER 0
#define STEER_GUN_CENTER (-1)
/* Seconds between two laser shots, and after which a bolt that struck nothing is surely gone (the
 * kit's lasers live 2): one bolt is in flight at a time, so however long a frame the robot loses at
 * most one bolt's damage in it. */
#define STEER_FIRE_INTERVAL 0.25f
#define STEER_BOLT_GONE 2.5f
/* How far short of its line's point beside the robot (feet, along its flight) the ship holds while
 * the robot lives: placed back there whenever it drifts nearer, it never passes the robot or the
 * "Shield" before the robot is dead, however long that takes (a dying robot may take seconds). */
#define STEER_STANDOFF 30.0f
/* The speeds the ship is pushed to (feet per second): to the door, and through it into the arena
 * (launched once its speed is within the tolerance of it). A room's wind w brings whatever it blows
 * on towards the velocity 16 w, the faster the more drag it has (the kit's ship within about a
 * second), so the wind is set to a sixteenth of the velocity wanted: the push is the same however
 * long the frames. */
#define STEER_SPEED 40.0f
#define STEER_ARENA_SPEED 12.0f
#define STEER_SPEED_TOLERANCE 4.0f
#define STEER_WIND_PER_SPEED (1.0f / 16.0f)

typedef void (*msafe_call_fn)(uint8_t id, msafe_struct* params);
typedef void (*msafe_get_fn)(int32_t id, msafe_struct* params);

enum steer_phase { TO_DOOR, WAIT_FOR_DOOR, THROUGH_DOOR, SHOOT_ROBOT, TO_SHIELD, TO_EXIT };

static enum steer_phase phase = TO_DOOR;
static int32_t windy_room = -1;
static float fire_wait = 0;
/* The robot's shields when the last bolt was fired and the seconds since (as if long ago before the
 * first shot). */
static float shields_at_shot = 0;
static float since_shot = STEER_BOLT_GONE;

static msafe_vector add(msafe_vector a, msafe_vector b) {
  msafe_vector r = {a.x + b.x, a.y + b.y, a.z + b.z};
  return r;
}
static msafe_vector sub(msafe_vector a, msafe_vector b) {
  msafe_vector r = {a.x - b.x, a.y - b.y, a.z - b.z};
  return r;
}
static msafe_vector scale(msafe_vector a, float k) {
  msafe_vector r = {a.x * k, a.y * k, a.z * k};
  return r;
}
static float dot(msafe_vector a, msafe_vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static msafe_vector cross(msafe_vector a, msafe_vector b) {
  msafe_vector r = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  return r;
}
static msafe_vector unit(msafe_vector a) {
  const float m = sqrtf(dot(a, a));
  if (m < 1e-4f) {
    msafe_vector x = {1, 0, 0};
    return x;
  }
  return scale(a, 1.0f / m);
}

static void call(const ScriptApiTable* api, uint8_t id, msafe_struct* ms) {
  ((msafe_call_fn)api->slots[STEER_SLOT_MSAFE_CALL])(id, ms);
}
static void get(const ScriptApiTable* api, int32_t id, msafe_struct* ms) {
  ((msafe_get_fn)api->slots[STEER_SLOT_MSAFE_GET])(id, ms);
}

/* Whether the handle names a living object (the type getter gives -1 for a dead handle). */
static int alive(const ScriptApiTable* api, uint32_t handle) {
  msafe_struct ms = {0};
  ms.subject_handle = handle;
  ms.type = -1;
  get(api, STEER_MSID_OBJ_TYPE, &ms);
  return ms.type != -1;
}

static float shields_of(const ScriptApiTable* api, uint32_t handle) {
  msafe_struct ms = {0};
  ms.subject_handle = handle;
  get(api, STEER_MSID_OBJ_SHIELDS, &ms);
  return ms.shields;
}

static msafe_vector position_of(const ScriptApiTable* api, uint32_t handle) {
  msafe_struct ms = {0};
  ms.subject_handle = handle;
  get(api, STEER_MSID_OBJ_POSITION, &ms);
  return ms.pos;
}

/* Sets the wind of a room (the ship's, or zero in one the ship has left). */
static void set_wind(const ScriptApiTable* api, int32_t room, msafe_vector wind) {
  msafe_struct ms = {0};
  ms.room = room;
  ms.wind = wind;
  call(api, STEER_MSID_ROOM_WIND, &ms);
}

/* Pushes the ship towards the velocity wanted through the wind of its room; rooms it left calm. */
static void push(const ScriptApiTable* api, int32_t room, msafe_vector wanted) {
  static const msafe_vector calm = {0, 0, 0};
  if (windy_room != room && windy_room >= 0) set_wind(api, windy_room, calm);
  windy_room = room;
  set_wind(api, room, scale(wanted, STEER_WIND_PER_SPEED));
}

static void calm_down(const ScriptApiTable* api) {
  static const msafe_vector calm = {0, 0, 0};
  if (windy_room >= 0) set_wind(api, windy_room, calm);
  windy_room = -1;
}

/* Places the ship at pos in its room, facing along forward. */
static void place(const ScriptApiTable* api, uint32_t ship, int32_t room, msafe_vector pos, msafe_vector forward) {
  static const msafe_vector up = {0, 1, 0};
  msafe_struct ms = {0};
  const msafe_vector f = unit(forward);
  const msafe_vector r = unit(cross(up, f));
  ms.subject_handle = ship;
  ms.room = room;
  ms.pos = pos;
  ms.orient.fvec = f;
  ms.orient.rvec = r;
  ms.orient.uvec = cross(f, r);
  call(api, STEER_MSID_OBJ_PLACE, &ms);
}

/* Lines the moving ship up with a target ahead of it: the ship is moved sideways onto the line
 * through the target along its velocity, so that its flight carries it into the target, and turned
 * towards look_at from where it is put (along +x without one). With a standoff it is kept at least
 * that far before the target, placed back there when it came nearer (or passed it); without one a
 * target it has passed is left alone. */
static void line_up(const ScriptApiTable* api, uint32_t ship, int32_t room, msafe_vector pos, msafe_vector velocity,
                    msafe_vector target, const msafe_vector* look_at, float standoff) {
  static const msafe_vector along = {1, 0, 0};
  const msafe_vector d = unit(velocity);
  float ahead = dot(sub(target, pos), d);
  if (ahead <= standoff) {
    if (standoff <= 0) return;
    ahead = standoff;
  }
  const msafe_vector at = sub(target, scale(d, ahead));
  place(api, ship, room, at, look_at ? sub(*look_at, at) : along);
}

/* Holds the ship short of the robot, turned towards it, and fires the lasers at it. */
static void shoot_robot(const ScriptApiTable* api, uint32_t ship, int32_t room, msafe_vector pos, msafe_vector velocity,
                        float frame_time) {
  /* The line passes the robot 12 feet to its side, so the ship never rams it. */
  static const msafe_vector beside = {0, 0, 12};
  const msafe_vector robot = position_of(api, STEER_ROBOT_HANDLE);
  line_up(api, ship, room, pos, velocity, add(robot, beside), &robot, STEER_STANDOFF);
  fire_wait -= frame_time;
  since_shot += frame_time;
  /* The next bolt once the last one has struck (the robot's shields fell) or is surely gone. */
  const float shields = shields_of(api, STEER_ROBOT_HANDLE);
  if (fire_wait > 0 || !(shields < shields_at_shot || since_shot >= STEER_BOLT_GONE)) return;
  msafe_struct fire = {0};
  fire.subject_handle = ship;
  fire.index = STEER_LASER;
  fire.gunpoint = STEER_GUN_CENTER;
  call(api, STEER_MSID_OBJ_FIRE_WEAPON, &fire);
  fire_wait = STEER_FIRE_INTERVAL;
  shields_at_shot = shields;
  since_shot = 0;
}

/* The wind of the arena takes the ship into the "Shield" (the robot is gone, nothing else is blown
 * about but the powerup, which is heavier to move) until it is taken, then the ship heads for the
 * exit. */
static void to_shield(const ScriptApiTable* api, uint32_t ship, int32_t room, msafe_vector pos, msafe_vector velocity) {
  if (!alive(api, STEER_SHIELD_HANDLE)) {
    phase = TO_EXIT;
    return;
  }
  const msafe_vector shield = position_of(api, STEER_SHIELD_HANDLE);
  push(api, room, scale(unit(sub(shield, pos)), STEER_ARENA_SPEED));
  line_up(api, ship, room, pos, velocity, shield, NULL, 0);
}

void kit_level_steering(const ScriptApiTable* api, int32_t event, void* data) {
  const ScriptEventInfo* info = (const ScriptEventInfo*)data;
  if (!api || !api->slots[STEER_SLOT_MSAFE_CALL] || !api->slots[STEER_SLOT_MSAFE_GET] || !info) return;
  if (event != SEV_FRAME) return;

  msafe_struct ms = {0};
  get(api, STEER_MSID_OBJ_PLAYER_SHIP, &ms);
  const uint32_t ship = ms.subject_handle;
  if (!alive(api, ship)) return;
  const msafe_vector pos = position_of(api, ship);
  ms.subject_handle = ship;
  get(api, STEER_MSID_OBJ_ROOM, &ms);
  const int32_t room = ms.room;
  get(api, STEER_MSID_OBJ_VELOCITY, &ms);
  const msafe_vector velocity = ms.velocity;
  static const msafe_vector along = {1, 0, 0};

  msafe_struct door = {0};
  door.subject_handle = STEER_DOOR_HANDLE;
  get(api, STEER_MSID_DOOR_POSITION, &door);

  switch (phase) {
    case TO_DOOR:
      /* Into the door: the bump asks the door to open. */
      push(api, room, scale(unit(sub(door_point, pos)), STEER_SPEED));
      place(api, ship, room, pos, along);
      if (door.scalar > 0) phase = WAIT_FOR_DOOR;
      break;
    case WAIT_FOR_DOOR: {
      /* Held at the launch point while the corridor's wind brings the ship to the arena speed; let
       * go once the door is open and the speed is right, so the ship enters the arena at that speed
       * however long the frames. A door that closed again is bumped open again. */
      const msafe_vector wanted = scale(along, STEER_ARENA_SPEED);
      const msafe_vector error = sub(wanted, velocity);
      place(api, ship, STEER_CORRIDOR, launch_point, along);
      if (door.scalar >= 1 && dot(error, error) <= STEER_SPEED_TOLERANCE * STEER_SPEED_TOLERANCE) {
        phase = THROUGH_DOOR;
      } else if (door.scalar <= 0) {
        phase = TO_DOOR;
      } else {
        push(api, STEER_CORRIDOR, wanted);
      }
      break;
    }
    case THROUGH_DOOR:
      /* Carried through the open door by the wind of the corridor and the door room; the arena stays
       * calm while the robot is in it, and the ship's drag stops it there. Sent back by a door that
       * shut in front of it, it bumps the door open again. */
      if (room >= STEER_ARENA) {
        calm_down(api);
        phase = SHOOT_ROBOT;
      } else if (door.scalar <= 0) {
        phase = TO_DOOR;
      } else {
        push(api, room, scale(along, STEER_ARENA_SPEED));
        place(api, ship, room, pos, along);
      }
      break;
    case SHOOT_ROBOT:
      if (alive(api, STEER_ROBOT_HANDLE)) {
        shoot_robot(api, ship, room, pos, velocity, info->frame.frame_time);
        break;
      }
      /* The ship is lined up with the "Shield" in the frame the robot is found dead: the next frame
       * may carry it as far as the "Shield". */
      phase = TO_SHIELD;
      to_shield(api, ship, room, pos, velocity);
      break;
    case TO_SHIELD: to_shield(api, ship, room, pos, velocity); break;
    case TO_EXIT:
      /* Nothing is left in the arena to be blown about: the wind takes the ship to the exit. */
      push(api, room, scale(unit(sub(exit_point, pos)), STEER_SPEED));
      place(api, ship, room, pos, along);
      break;
  }
}
