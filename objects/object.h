// The game object record and its table: every ship, robot, shot, powerup, door, effect and room
// that acts as an entity is one `object` in `Objects` (1500 slots). Other subsystems keep
// object handles across frames and resolve them with ObjGet; slot numbers live for one call only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/phys_state.h"
#include "platform/vecmat.h"
#include "render/object_model_fields.h"

struct ai_record;
struct dynamic_wb_info;
struct light_info;
struct ObjectScriptBinding;

// ---- Table size and handles ----

constexpr int MAX_OBJECTS = 1500;
// A handle's slot bits and the step its generation count rises by at each reuse of the slot.
constexpr uint32_t HANDLE_OBJNUM_MASK = 0x7ff;
constexpr uint32_t HANDLE_COUNT_INCREMENT = 0x800;
// "No object" (0, the never-used handle of slot 0, also means none).
constexpr uint32_t OBJECT_HANDLE_NONE = 0xffffffffu;

// ---- object_type ----
constexpr uint8_t OBJ_FIREBALL = 1;
constexpr uint8_t OBJ_ROBOT = 2;
constexpr uint8_t OBJ_SHARD = 3;
constexpr uint8_t OBJ_PLAYER = 4;
constexpr uint8_t OBJ_WEAPON = 5;
constexpr uint8_t OBJ_VIEWER = 6;
constexpr uint8_t OBJ_POWERUP = 7;
constexpr uint8_t OBJ_DEBRIS = 8;
constexpr uint8_t OBJ_CAMERA = 9;
constexpr uint8_t OBJ_SHOCKWAVE = 10;
constexpr uint8_t OBJ_CLUTTER = 11;
constexpr uint8_t OBJ_GHOSTPLAYER = 12;
constexpr uint8_t OBJ_MARKER = 15;
constexpr uint8_t OBJ_BUILDING = 16;
constexpr uint8_t OBJ_DOOR = 17;
constexpr uint8_t OBJ_ROOM = 18;
constexpr uint8_t OBJ_TRANSIENT_19 = 19;  // never created; counted as transient by ClearTransientObjects
constexpr uint8_t OBJ_SPLINTER = 20;
constexpr uint8_t OBJ_GHOST = 21;
constexpr uint8_t OBJ_OBSERVER = 22;
constexpr uint8_t OBJ_SOUNDSOURCE = 24;
constexpr uint8_t OBJ_WAYPOINT = 25;
constexpr uint8_t OBJ_NONE = 255;  // free slot
// Tables indexed by object type have this many entries (types 0 to 25).
constexpr int MAX_OBJECT_TYPES = 26;
// Whether a type names a kind of object the table knows (outside data may name any byte).
constexpr bool ObjectTypeKnown(int type) {
  switch (type) {
    case OBJ_FIREBALL:
    case OBJ_ROBOT:
    case OBJ_SHARD:
    case OBJ_PLAYER:
    case OBJ_WEAPON:
    case OBJ_VIEWER:
    case OBJ_POWERUP:
    case OBJ_DEBRIS:
    case OBJ_CAMERA:
    case OBJ_SHOCKWAVE:
    case OBJ_CLUTTER:
    case OBJ_GHOSTPLAYER:
    case OBJ_MARKER:
    case OBJ_BUILDING:
    case OBJ_DOOR:
    case OBJ_ROOM:
    case OBJ_SPLINTER:
    case OBJ_GHOST:
    case OBJ_OBSERVER:
    case OBJ_SOUNDSOURCE:
    case OBJ_WAYPOINT: return true;
    default: return false;
  }
}
// Types whose objects take their kind from the generic object-info table (Object_info).
constexpr bool IsGenericType(int type) {
  return type == OBJ_ROBOT || type == OBJ_POWERUP || type == OBJ_CLUTTER || type == OBJ_BUILDING;
}

// ---- control_type: who steers the object each frame ----
constexpr uint8_t CT_NONE = 0;
constexpr uint8_t CT_AI = 1;
constexpr uint8_t CT_FIREBALL = 2;
constexpr uint8_t CT_FLYING = 4;
constexpr uint8_t CT_WEAPON = 9;
constexpr uint8_t CT_DEBRIS = 12;
constexpr uint8_t CT_POWERUP = 13;
constexpr uint8_t CT_IDLE_14 = 14;  // no per-frame work; never set by the system
constexpr uint8_t CT_SPLINTER = 16;
constexpr uint8_t CT_SOUNDSOURCE = 17;
constexpr uint8_t CT_DYING = 18;
constexpr uint8_t CT_DYING_AI = 19;

// ---- movement_type ----
constexpr uint8_t MT_NONE = 0;
constexpr uint8_t MT_PHYSICS = 1;
constexpr uint8_t MT_WALKING = 2;
constexpr uint8_t MT_SHOCKWAVE = 4;
constexpr uint8_t MT_OBJ_LINKED = 5;

// ---- render_type ----
constexpr uint8_t RT_NONE = 0;
constexpr uint8_t RT_POLYOBJ = 1;
constexpr uint8_t RT_FIREBALL = 2;
constexpr uint8_t RT_WEAPON = 3;
constexpr uint8_t RT_SPLINTER = 6;
constexpr uint8_t RT_ROOM = 7;
constexpr uint8_t RT_NOTHING = 8;
constexpr uint8_t RT_SHARD = 9;

// Whether a movement or render type read from a file or a packet is one of the kinds above.
inline bool ObjMovementTypeKnown(int mt) {
  return mt == MT_NONE || mt == MT_PHYSICS || mt == MT_WALKING || mt == MT_SHOCKWAVE || mt == MT_OBJ_LINKED;
}
inline bool ObjRenderTypeKnown(int rt) {
  switch (rt) {
    case RT_NONE:
    case RT_POLYOBJ:
    case RT_FIREBALL:
    case RT_WEAPON:
    case RT_SPLINTER:
    case RT_ROOM:
    case RT_NOTHING:
    case RT_SHARD: return true;
    default: return false;
  }
}

// ---- lighting_type of polygon-model objects ----
constexpr uint8_t LT_NONE = 0;       // drawn unlit
constexpr uint8_t LT_GOURAUD = 1;    // lit per vertex from the room lighting
constexpr uint8_t LT_LIGHTMAPS = 2;  // drawn with its own lightmaps (doors)

// ---- object_flags ----
constexpr uint32_t OF_STOPPED_BY_CEILING = 0x1;  // physics; copied from kind flag 0x200
constexpr uint32_t OF_DEAD = 0x2;
constexpr uint32_t OF_AI_FLAG_4 = 0x4;  // read by the AI
constexpr uint32_t OF_CAME_TO_REST = 0x8;
constexpr uint32_t OF_ATTACHED = 0x10;
constexpr uint32_t OF_MOVING = 0x20;
constexpr uint32_t OF_ALIVE_AT_ZERO_SHIELDS = 0x40;  // copied from kind flag 0x100
constexpr uint32_t OF_USES_LIFELEFT = 0x80;
// Found in view by the mine walk this frame (the view draws it, then clears the flag).
constexpr uint32_t OF_IN_VIEW = 0x100;
constexpr uint32_t OF_FROM_LEVEL = 0x200;  // cleared by ObjSetPos, read by the door code
constexpr uint32_t OF_DESTROYABLE = 0x400;
constexpr uint32_t OF_BIG_OBJECT = 0x800;
constexpr uint32_t OF_POLYGON_OBJECT = 0x1000;
constexpr uint32_t OF_DYING = 0x2000;
constexpr uint32_t OF_RENDERED = 0x8000;
constexpr uint32_t OF_NO_OBJECT_COLLISIONS = 0x10000;
constexpr uint32_t OF_STUCK_ON_PORTAL = 0x20000;
constexpr uint32_t OF_CEILING_GRAVITY = 0x40000;
constexpr uint32_t OF_DIE_WITH_MP_REMOVE = 0x80000;
// On a network client: may be deleted and expire locally. A fireball uses the same bit to mark
// that a gravity well's first frame has run.
constexpr uint32_t OF_CLIENT_CREATED = 0x100000;
constexpr uint32_t OF_SERVER_OBJECT = 0x200000;
constexpr uint32_t OF_NEW_FROM_SERVER = 0x400000;
constexpr uint32_t OF_IGNORE_DAMAGE = 0x800000;
constexpr uint32_t OF_MP_REMOVE = 0x1000000;
constexpr uint32_t OF_MP_REMOVE_2 = 0x2000000;
constexpr uint32_t OF_INVENTORY_OBJECT = 0x8000000;
constexpr uint32_t OF_GOAL_FLAG_10 = 0x10000000;  // set by the level goals
constexpr uint32_t OF_GOAL_FLAG_20 = 0x20000000;  // set by the level goals
constexpr uint32_t OF_LEVEL_GOAL = 0x40000000;

// ---- The timed-effects record ----

constexpr uint32_t EF_CLOAKED = 0x1;
constexpr uint32_t EF_DEFORM = 0x2;
constexpr uint32_t EF_BURNING = 0x8;
constexpr uint32_t EF_TRACK_ROOM_CHANGE = 0x10;
constexpr uint32_t EF_ROOM_CHANGED = 0x20;
constexpr uint32_t EF_SLOWED = 0x40;
constexpr uint32_t EF_DYNAMIC_SPECULAR = 0x100;
constexpr uint32_t EF_FADING_IN = 0x200;
constexpr uint32_t EF_FADING_OUT = 0x400;
constexpr uint32_t EF_FOV_WOBBLE = 0x800;
constexpr uint32_t EF_CLOAK_ANNOUNCED = 0x1000;
constexpr uint32_t EF_DAMAGE_BOLTS = 0x2000;
constexpr uint32_t EF_NEGATIVE_LIGHT = 0x8000;

// One object's timed effects (cloak, burning, room-change mark, dynamic light, wobble ...).
// Allocated zeroed; owned by the object.
struct object_effects {
  uint32_t flags;  // EF_ bits
  float deform_amount;
  float cloak_time;
  float deform_time;
  float fade_time;
  float fade_total;
  float burn_time;
  float burn_damage;
  float burn_last_damage_time;
  uint32_t burn_attacker;
  float room_change_time;
  vector room_change_pos;
  int32_t room_change_room;
  vector dyn_light_pos;
  float dyn_light_strength;
  float dyn_light_r, dyn_light_g, dyn_light_b;
  uint8_t dyn_light_listed;
  float dyn_color_r, dyn_color_g, dyn_color_b;
  float fov_wobble_time;
  uint8_t fov_wobble_amount;
  float slow_scale;
  int32_t burn_sound;
  float bolt_interval;
  float bolt_timer;
  float bolt_time;
};

// ---- Records exchanged with the network and the demo code ----

// Animation-state record: 24 bytes in this layout. Bytes 10, 11 and 23 are always zero.
struct anim_state_record {
  float time;           // game time when taken
  int16_t frame_256;    // current frame x 256, truncated
  int16_t start_frame;  // truncated
  int16_t end_frame;    // truncated
  uint8_t unused_10[2];
  float anim_time;
  float anim_value;
  int16_t next_anim_type;  // the AI's next animation, -1 without AI
  uint8_t flags;           // ASR_ bits
  uint8_t unused_23;
};
static_assert(sizeof(anim_state_record) == 24 && offsetof(anim_state_record, anim_time) == 12 &&
                  offsetof(anim_state_record, next_anim_type) == 20 && offsetof(anim_state_record, flags) == 22,
              "the animation-state record travels in packets and demos byte for byte");
constexpr uint8_t ASR_WAITING = 0x1;  // received, not yet applied
constexpr uint8_t ASR_APPLIED = 0x2;
constexpr uint8_t ASR_LOOPING = 0x4;   // the cycle loops
constexpr uint8_t ASR_AI_TYPE = 0x10;  // next_anim_type is present

// Turret-state record: game time, turret count and the caller's array of angles (one per turret,
// in battery order).
struct turret_state_record {
  float time;
  uint8_t num_turrets;
  float* turret_angles;
};

// ---- Per-kind state ----

// Wall impact stored ahead of a weapon (copied from a ray result).
struct weapon_impact_info {
  vector stop_pos;
  vector hit_pnt;
  vector hit_wallnorm;
  int32_t stop_room;
  int32_t hit_room;
  int16_t hit_face;
};

union object_type_state {
  struct {  // CT_DYING, CT_DYING_AI
    uint32_t death_flags;
    float death_delay;
    int32_t killer_player;
    float last_spark_time;
    float last_fireball_time;
    float last_smoke_time;
  } dying;
  struct {  // CT_DEBRIS
    uint32_t debris_flags;
    float debris_last_spark_time;
  } debris;
  struct {  // CT_FIREBALL
    float fireball_size;
    int32_t fireball_image;
  } fireball;
  struct {  // OBJ_SPLINTER
    uint8_t splinter_submodel;
    int16_t splinter_face;
    vector splinter_verts[4];
    vector splinter_center;
  } splinter;
  struct {  // OBJ_WEAPON
    uint16_t weapon_parent_type;
    uint16_t weapon_gun;
    uint32_t weapon_track_handle;  // homing or beam target, -1 none
    uint32_t weapon_state;         // impact state: 0 none stored, 1 no wall ahead, 2 weapon_impact valid
    float weapon_thrust_time;
    float weapon_time2;  // particle time
    float weapon_check_time;
    weapon_impact_info weapon_impact;
    float weapon_damage_scale;
    vector weapon_tail;
    uint8_t weapon_lights;
    uint32_t weapon_last_hit;
  } weapon;
  struct {  // OBJ_SHARD: a piece of broken glass, its triangle relative to its position
    vector shard_points[3];
    float shard_u[3], shard_v[3];
    vector shard_normal;  // the broken face's
    int16_t shard_tmap;   // the broken face's texture
  } shard;
  struct {  // CT_SOUNDSOURCE
    int32_t sound_index;
    float sound_volume;
  } soundsource;
  struct {  // CT_POWERUP
    int32_t powerup_count;
  } powerup;
};

// Words of a shockwave's hit mask, one bit per object slot.
constexpr int SHOCKWAVE_HIT_MASK_WORDS = (MAX_OBJECTS + 31) / 32;

// ---- The world-state change bits (object::change_flags) ----
constexpr uint8_t OCF_HIDDEN = 0x1;          // render type set to none
constexpr uint8_t OCF_LIGHT_DISTANCE = 0x2;  // own light distance
constexpr uint8_t OCF_LIGHT_COLOR = 0x4;     // own light colour
constexpr uint8_t OCF_PHYSICS_FLAGS = 0x8;   // physics flags

// ---- The object record ----

struct object {
  uint8_t type;        // object_type; OBJ_NONE marks a free slot
  uint8_t saved_type;  // real type while ghosted; OBJ_NONE otherwise
  uint16_t id;         // index in the type's own table
  uint32_t flags;      // OF_ bits
  char* name;          // own copy of the level's name, or null
  uint32_t handle;
  int16_t next, prev;  // object list of the room or cell; -1 ends
  uint8_t control_type;
  uint8_t movement_type;
  uint8_t render_type;
  uint8_t lighting_type;
  int32_t room;  // room, or terrain cell with bit 31 set; -1 while not linked
  vector pos;
  matrix orient;
  vector last_pos;
  uint16_t render_frame;
  vector model_offset_rot;  // model offset in world axes
  vector model_center_rot;  // model bounding-sphere centre in world axes
  float size;
  float shields;
  uint8_t contains_type;  // 255 none
  uint8_t contains_id;
  uint8_t contains_count;
  float creation_time;
  float life_left;
  float life_time;
  uint32_t parent;  // handle, -1 none
  uint32_t attach_ultimate_parent;
  uint32_t attach_parent;
  uint32_t* attach_children;  // one per attach point of the model (-1 empty), or null
  uint8_t weapon_fire_flags;
  uint8_t change_flags;  // OCF_ bits: what a joining client must be told (world states)
  uint8_t attach_kind;   // 0 by radius, 1 (or 2) by attach points
  int16_t frame_vis_effect;
  union {
    uint8_t attach_point;
    float attach_rad;
  };
  union {  // the movement part: physics, the link to another object, or a shockwave's hit mask
    phys_state phys;
    link_state link;
    uint32_t shockwave_hit_mask[SHOCKWAVE_HIT_MASK_WORDS];
  };
  vector aabb_min, aabb_max;
  dynamic_wb_info* weapon_batteries;
  float impact_size, impact_time, impact_player_damage, impact_generic_damage, impact_force;
  uint8_t lm_num_submodels;
  int16_t lm_num_faces[MAX_OBJECT_LIGHTMAP_SUBMODELS];
  lightmap_object_face* lm_faces[MAX_OBJECT_LIGHTMAP_SUBMODELS];
  float* lm_uv_block;            // the u, v block the faces share
  uint8_t lightmap_object;       // 1 while the lightmap arrays exist
  object_type_state type_state;  // only the member of the current kind is meaningful
  ai_record* ai;
  int16_t model_num;
  int16_t dying_model_num;
  float anim_start_frame, anim_frame, anim_end_frame, anim_time;
  uint32_t anim_flags;  // bit 0: the cycle loops
  float anim_value;
  anim_state_record anim_update;
  float turret_last_update;
  uint8_t num_turrets;
  float* turret_target_angles;
  float* turret_angles;
  uint8_t turret_update_pending;
  int32_t subobj_flags;
  int32_t texture_override;
  object_effects* effects;
  light_info* own_lighting;
  ObjectScriptBinding* scripts;
  char* custom_script_name;
  char* custom_module_name;
};

// ---- The table and its companions ----

extern object Objects[MAX_OBJECTS];
// Highest slot in use, -1 when none.
extern int32_t Highest_object_index;
// Slots in use (MAX_OBJECTS minus the free-list length).
extern int32_t Num_used_objects;
// Free slots in entries Num_used_objects..MAX_OBJECTS-1; the entry at Num_used_objects goes next.
extern int16_t Object_free_list[MAX_OBJECTS];
// Largest slot number ever handed out (only logged).
extern int32_t Highest_ever_object_index;
// The object the world is drawn from, and the local player's ship; null when none.
extern object* Viewer_object;
extern object* Player_object;
// Slots of objects of size 16 or more linked into mine rooms (flagged OF_BIG_OBJECT).
constexpr int MAX_BIG_OBJECTS = 350;
extern int16_t Big_object_list[MAX_BIG_OBJECTS];
extern int32_t Num_big_objects;
// Slots of MT_OBJ_LINKED objects gathered during the frame pass.
extern int32_t Linked_object_list[MAX_OBJECTS];
extern int32_t Num_linked_objects;

// ---- Handles ----

// The live object the handle names, or null for 0, -1, a slot of 1500 or more, a free slot or a
// handle whose generation count is stale.
object* ObjGet(uint32_t handle);
// The slot number of an object of the table.
inline int OBJNUM(const object* obj) { return static_cast<int>(obj - Objects); }
// Sets OF_DEAD (and OF_MP_REMOVE when the clients are to be told); the object system deletes it at
// the end of the frame. A null object is ignored.
void SetObjectDeadFlag(object* obj, bool tell_clients = false);
// The topmost live object up the parent chain (the object itself when its parent does not
// resolve). The walk stops after MAX_OBJECTS steps, so a cycle of parents cannot hang it.
object* ObjGetUltimateParent(object* obj);
