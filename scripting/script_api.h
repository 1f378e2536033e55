/* The binary interface between the game and its script modules, in C so that modules built apart
 * include it alone: the table of game functions handed to InitializeDLL, the exports' types, the
 * event codes and event record, and the multisafe parameter record. Its layouts never change. */
#ifndef KS_SCRIPT_API_H
#define KS_SCRIPT_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define KS_ABI_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define KS_ABI_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* ---- Table of game functions ---- */

/* Function slots of the table; slots from SCRIPT_API_FILLED on are null. */
#define SCRIPT_API_SLOTS 256
#define SCRIPT_API_FILLED 123
/* The check word is this base plus the number of slots filled from slot 0 up to the first null. */
#define SCRIPT_API_CHECK_BASE 0x4B530000u

/* A slot: every module casts it to the function type of the slot it calls. */
typedef void (*script_api_fn)(void);

typedef struct ScriptApiTable {
  script_api_fn slots[SCRIPT_API_SLOTS];
  char** strings;         /* the module's string table; null when it has none */
  int32_t string_count;   /* entries in strings */
  int32_t module_id;      /* the module's slot in the game's module table */
  uint8_t static_request; /* 0 before InitializeDLL; a game module sets it to stay loaded */
  const char* module_name;
  uint32_t check_word;
} ScriptApiTable;

KS_ABI_ASSERT(sizeof(void*) == 8, "the table's layout is that of a 64-bit program");
KS_ABI_ASSERT(offsetof(ScriptApiTable, strings) == 2048, "strings at 2048");
KS_ABI_ASSERT(offsetof(ScriptApiTable, string_count) == 2056, "string count at 2056");
KS_ABI_ASSERT(offsetof(ScriptApiTable, module_id) == 2060, "module id at 2060");
KS_ABI_ASSERT(offsetof(ScriptApiTable, static_request) == 2064, "static request at 2064");
KS_ABI_ASSERT(offsetof(ScriptApiTable, module_name) == 2072, "module name at 2072");
KS_ABI_ASSERT(offsetof(ScriptApiTable, check_word) == 2080, "check word at 2080");

/* ---- Event codes ---- */

#define SEV_FRAME 0x100
#define SEV_AI_FRAME 0x101
#define SEV_DAMAGED 0x102
#define SEV_COLLIDE 0x103
#define SEV_CREATED 0x104
#define SEV_DESTROYED 0x105
#define SEV_TIMER 0x106
#define SEV_USE 0x107 /* used from an inventory */
#define SEV_AI_NOTIFY 0x110
#define SEV_AI_INIT 0x111
#define SEV_ROOM_CHANGED 0x115
#define SEV_SAVE_STATE 0x117
#define SEV_RESTORE_STATE 0x118
#define SEV_MEMORY_RESTORED 0x119
#define SEV_TIMER_CANCELLED 0x11a
/* Sub-events delivered before SEV_AI_NOTIFY of some notify kinds. */
#define SEV_AI_SCRIPT_2 0x11b
#define SEV_AI_SEE_TARGET 0x11c
#define SEV_AI_WEAPON_HIT_OBJECT 0x11d
#define SEV_AI_GOAL_COMPLETE 0x11e
#define SEV_AI_GOAL_FAILED 0x11f
#define SEV_AI_MELEE_HIT 0x120
#define SEV_AI_MELEE_ATTACK 0x121
#define SEV_AI_CINEMATIC_START 0x122
#define SEV_AI_CINEMATIC_END 0x123
#define SEV_MATCEN_CREATED 0x124
#define SEV_DOOR_ACTIVATED 0x125
#define SEV_DOOR_CLOSED 0x126
#define SEV_CHILD_DIED 0x127
#define SEV_CINEMATIC_START 0x12b
#define SEV_CINEMATIC_END 0x12c
#define SEV_PLAYER_RESPAWNED 0x12d
#define SEV_PLAYER_DIES 0x12e
/* Events of the level goals, sent to the level script. */
#define SEV_GOAL_COMPLETE 0x128
#define SEV_ALL_PRIMARY_GOALS_COMPLETE 0x129
#define SEV_GOAL_ITEM_COMPLETE 0x12a

/* The 40-byte event record: the event's fields in bytes 0 to 23, the receiver's handle at 24
 * (-1 for the level script), a pointer at 32 for the one event that carries one. */
typedef struct ScriptEventInfo {
  union {
    uint8_t raw[24];
    struct {
      float frame_time, game_time;
    } frame;
    struct {
      uint32_t it_handle; /* the other object (for a trigger: the object that hit it) */
    } collide;
    struct {
      uint8_t is_dying; /* 1 when the object died, 0 when removed without dying */
    } destroyed;
    struct {
      int32_t new_room;
    } room_changed;
    struct {
      uint32_t it_handle; /* the object that used it */
    } use;
    struct {
      uint32_t it_handle; /* the child that died */
    } child_died;
    struct {
      int32_t goal_num; /* the goal completed, or whose item was */
    } goal;
    struct {
      int32_t id; /* the number the script gave the timer */
      float game_time;
    } timer;
    struct {
      int32_t handle;
      uint8_t object_died; /* 1 when the watched object is gone, 0 when cancelled on request */
    } timer_cancelled;
    struct {
      int32_t notify_type; /* the AI notification's kind, which picks the sub-event */
      uint32_t it_handle;  /* the object the notification is about, -1 none */
      int32_t goal_num;    /* goal events: the goal slot; else the first value */
      int32_t goal_uid;    /* goal events: the goal's caller id */
      int32_t value;       /* the second value (attack number, enabler index, gun) */
    } ai_notify;
    struct {
      void* file; /* the CFILE of the saved game: SEV_SAVE_STATE writes to it, SEV_RESTORE_STATE reads */
    } save_state;
    struct {
      int32_t id;  /* the block's 16-bit id, widened */
      void* block; /* the restored block, owned by the game */
    } memory_restored;
    struct {
      float damage;           /* the script may change it; the damage code applies what it finds */
      uint32_t it_handle;     /* who is credited (a weapon's topmost parent), -1 none */
      uint32_t weapon_handle; /* the damaging object itself, -1 none */
      int32_t damage_type;
    } damaged;
    struct {
      uint32_t it_handle; /* the dying player's ship */
    } player_dies;
    struct {
      int32_t it_handle; /* the produced object, -1 when none was made */
      int32_t id;        /* the matcen's index */
    } matcen_created;
  };
  uint32_t me_handle;
  uint32_t reserved;
  void* special;
} ScriptEventInfo;

KS_ABI_ASSERT(sizeof(ScriptEventInfo) == 40, "the event record is 40 bytes");
KS_ABI_ASSERT(offsetof(ScriptEventInfo, me_handle) == 24, "the receiver's handle at 24");
KS_ABI_ASSERT(offsetof(ScriptEventInfo, special) == 32, "the pointer at 32");
KS_ABI_ASSERT(offsetof(ScriptEventInfo, memory_restored.block) == 8, "the restored block at 8");
KS_ABI_ASSERT(offsetof(ScriptEventInfo, matcen_created.id) == 4, "the matcen index at 4");

/* ---- Script timers ---- */

/* ScriptTimerRequest::flags bits. */
#define TIMER_REQUEST_REPEAT 0x01  /* repeat_count is given */
#define TIMER_REQUEST_TRIGGER 0x02 /* owned by trigger number owner */
#define TIMER_REQUEST_LEVEL 0x04   /* owned by the level script */
#define TIMER_REQUEST_WATCH 0x08   /* cancelled when watched_object is gone */

/* What a script hands to the timer-creating function of the table. */
typedef struct ScriptTimerRequest {
  uint16_t flags;
  int32_t id;             /* reported with SEV_TIMER */
  int32_t repeat_count;   /* -1 repeats until cancelled */
  int32_t owner;          /* object handle, or trigger number for a trigger timer */
  int32_t watched_object; /* object handle */
  float interval;         /* seconds */
} ScriptTimerRequest;

KS_ABI_ASSERT(sizeof(ScriptTimerRequest) == 24, "the timer request is 24 bytes");
KS_ABI_ASSERT(offsetof(ScriptTimerRequest, id) == 4, "id at 4");
KS_ABI_ASSERT(offsetof(ScriptTimerRequest, repeat_count) == 8, "repeat count at 8");
KS_ABI_ASSERT(offsetof(ScriptTimerRequest, owner) == 12, "owner at 12");
KS_ABI_ASSERT(offsetof(ScriptTimerRequest, watched_object) == 16, "watched object at 16");
KS_ABI_ASSERT(offsetof(ScriptTimerRequest, interval) == 20, "interval at 20");

/* ---- Auto-saved script memory ---- */

/* Owners of an auto-saved memory block (ScriptMemoryRequest::kind). */
#define SCRIPT_MEMORY_OBJECT 0
#define SCRIPT_MEMORY_TRIGGER 1
#define SCRIPT_MEMORY_LEVEL 2

/* What a script hands to the memory-allocating function of the table (slot 51). */
typedef struct ScriptMemoryRequest {
  int32_t kind;  /* SCRIPT_MEMORY_ */
  int32_t owner; /* object handle or trigger number; not used for the level */
  uint16_t id;   /* the script's own number for the block */
  int32_t size;  /* bytes */
} ScriptMemoryRequest;

KS_ABI_ASSERT(sizeof(ScriptMemoryRequest) == 16, "the memory request is 16 bytes");
KS_ABI_ASSERT(offsetof(ScriptMemoryRequest, owner) == 4, "owner at 4");
KS_ABI_ASSERT(offsetof(ScriptMemoryRequest, id) == 8, "id at 8");
KS_ABI_ASSERT(offsetof(ScriptMemoryRequest, size) == 12, "size at 12");

/* An event's answer: bit 0x100 passes the event on to the next script, bit 0x01 allows. */
#define SCRIPT_EVENT_CONTINUE 0x100
#define SCRIPT_EVENT_ALLOW 0x01

/* ---- Exports of a script module ---- */

/* Nonzero on success. */
typedef int32_t (*script_InitializeDLL)(ScriptApiTable* api);
typedef void (*script_ShutdownDLL)(void);
/* The id of a default script by name, -1 when the module has none. */
typedef int32_t (*script_GetGOScriptID)(const char* name, uint8_t is_door);
/* The id of the trigger's script, -1 for none (level modules only). */
typedef int32_t (*script_GetTriggerScriptID)(int32_t room, int32_t face);
/* Hands out the custom-object handle and script-id lists; the number of entries. */
typedef int16_t (*script_GetCOScriptList)(int32_t** handles, int32_t** ids);
typedef void* (*script_CreateInstance)(int32_t id);
typedef void (*script_DestroyInstance)(int32_t id, void* instance);
/* SCRIPT_EVENT_ bits. */
typedef int16_t (*script_CallInstanceEvent)(int32_t id, void* instance, int32_t event, ScriptEventInfo* info);
/* file is the saved game's CFILE; saving 1 to save, 0 to restore. Saving: the bytes written. */
typedef int32_t (*script_SaveRestoreState)(void* file, uint8_t saving);

/* ---- Multisafe parameter record ---- */

typedef struct msafe_vector {
  float x, y, z;
} msafe_vector;

typedef struct msafe_matrix {
  msafe_vector rvec, uvec, fvec;
} msafe_matrix;

/* ---- Robots ---- */

/* Slot 28 (osipf_AIGoalAdd): the handle, goal type, activation level, influence, guid and goal
 * flags, then the goal type's own arguments. The game reads those with va_arg in exactly these
 * types: int32_t for every whole number (handles, rooms, nodes, bytes and flags alike), double for
 * a distance, a pointer for a position or a goal-info record. A module must call the slot through
 * this prototype: variadic calls pass doubles in vector registers and announce how many, which a
 * call through a non-variadic type does not. */
typedef int32_t (*ScriptAIGoalAddFn)(uint32_t handle, int32_t goal_type, int32_t level, float influence, int32_t guid,
                                     int32_t goal_flags, ...);

/* ---- World queries ---- */

/* What a ray cast (slot 20) writes into the caller's record. hit_object is written only when an
 * object was hit (fates 2 and 7); otherwise it keeps what the caller put there. */
typedef struct ScriptRayResult {
  int32_t fate;     /* the hit kind, 0 nothing hit */
  int32_t end_room; /* room (or terrain cell) where the ray stopped */
  msafe_vector end_point;
  uint32_t hit_object;  /* handle of the object hit */
  int32_t hit_submodel; /* submodel of a model-face hit */
  int32_t hit_face;     /* room face, or model face for fate 7 */
  msafe_vector hit_point;
  int32_t hit_room; /* room of the face hit */
  msafe_vector hit_normal;
} ScriptRayResult;

KS_ABI_ASSERT(sizeof(ScriptRayResult) == 60, "the ray result is 60 bytes");
KS_ABI_ASSERT(offsetof(ScriptRayResult, end_point) == 8, "end point at 8");
KS_ABI_ASSERT(offsetof(ScriptRayResult, hit_object) == 20, "hit object at 20");
KS_ABI_ASSERT(offsetof(ScriptRayResult, hit_point) == 32, "hit point at 32");
KS_ABI_ASSERT(offsetof(ScriptRayResult, hit_room) == 44, "hit room at 44");
KS_ABI_ASSERT(offsetof(ScriptRayResult, hit_normal) == 48, "hit normal at 48");

/* One node of a game path, as slot 122 reads and writes it. */
typedef struct ScriptPathNode {
  msafe_vector pos;
  int32_t room;
  uint32_t flags;
  msafe_vector fvec;
  msafe_vector uvec;
} ScriptPathNode;

KS_ABI_ASSERT(sizeof(ScriptPathNode) == 44, "a path node is 44 bytes");
KS_ABI_ASSERT(offsetof(ScriptPathNode, flags) == 16 && offsetof(ScriptPathNode, fvec) == 20 &&
                  offsetof(ScriptPathNode, uvec) == 32,
              "path node fields in order");

/* Selector bits of slot 122 (osipf_PathValue). */
#define PATH_VALUE_POS 0x1
#define PATH_VALUE_ROOM 0x2
#define PATH_VALUE_FLAGS 0x4
#define PATH_VALUE_FVEC 0x8
#define PATH_VALUE_UVEC 0x10
#define PATH_VALUE_NODE_COUNT 0x10000
#define PATH_VALUE_NAME 0x20000
#define PATH_VALUE_PATH_COUNT 0x40000

/* Inputs and results of a multisafe call; the reserved fields keep the later ones in place. */
typedef struct msafe_struct {
  int32_t room; /* a terrain cell when bit 31 is set */
  int16_t face;
  int16_t texture;
  int16_t portal;
  float red, green, blue;
  float fog_depth;
  msafe_vector wind;
  uint8_t pulse_time;
  uint8_t pulse_offset;
  uint32_t subject_handle;
  uint32_t other_handle;
  float shields;
  float energy;
  uint8_t reserved1[8];
  int32_t type; /* also a level goal's flags */
  int32_t id;
  int32_t from_type, from_id;
  uint8_t reserved2[8];
  float amount;
  uint8_t damage_type;
  uint32_t killer;
  float ammo;
  uint8_t play_sound;
  msafe_vector velocity;
  msafe_vector rot_velocity;
  float rot_drag;
  msafe_vector thrust;
  msafe_vector rot_thrust;
  uint8_t control_type;
  uint8_t movement_type;
  float creation_time;
  uint32_t physics_flags;
  msafe_vector pos;
  msafe_matrix orient;
  uint8_t reserved3[4];
  uint8_t real_obj;
  uint8_t spew_flags;
  uint8_t reserved4;
  int8_t gunpoint;
  uint8_t effect_type;
  uint8_t particle_phys_flags;
  float mass;
  float drag;
  uint8_t reserved5[4];
  int32_t chance;
  uint8_t trigger;
  int32_t sound_handle;
  float volume;
  int32_t index;
  float scalar;
  float time;
  uint8_t state;
  int8_t slot;
  char message[255];
  char name[35];
  uint32_t color;
  float longevity;
  float lifetime;
  float size;
  float speed;
  int32_t count;
  uint32_t flags;
  void* list;
  uint32_t control_mask;
  uint8_t control_on;
  float light_distance;
  float light_red;
  float light_green;
  float light_blue;
  uint8_t reserved6[4];
  float gunpoint2;
  uint8_t reserved7[20];
  msafe_vector end_pos;
  char message2[256];
} msafe_struct;

KS_ABI_ASSERT(sizeof(msafe_struct) == 928, "the multisafe record is 928 bytes");
/* Every field's offset, as modules built apart read it. */
KS_ABI_ASSERT(offsetof(msafe_struct, room) == 0, "room");
KS_ABI_ASSERT(offsetof(msafe_struct, face) == 4, "face");
KS_ABI_ASSERT(offsetof(msafe_struct, texture) == 6, "texture");
KS_ABI_ASSERT(offsetof(msafe_struct, portal) == 8, "portal");
KS_ABI_ASSERT(offsetof(msafe_struct, red) == 12, "red");
KS_ABI_ASSERT(offsetof(msafe_struct, green) == 16, "green");
KS_ABI_ASSERT(offsetof(msafe_struct, blue) == 20, "blue");
KS_ABI_ASSERT(offsetof(msafe_struct, fog_depth) == 24, "fog_depth");
KS_ABI_ASSERT(offsetof(msafe_struct, wind) == 28, "wind");
KS_ABI_ASSERT(offsetof(msafe_struct, pulse_time) == 40, "pulse_time");
KS_ABI_ASSERT(offsetof(msafe_struct, pulse_offset) == 41, "pulse_offset");
KS_ABI_ASSERT(offsetof(msafe_struct, subject_handle) == 44, "subject_handle");
KS_ABI_ASSERT(offsetof(msafe_struct, other_handle) == 48, "other_handle");
KS_ABI_ASSERT(offsetof(msafe_struct, shields) == 52, "shields");
KS_ABI_ASSERT(offsetof(msafe_struct, energy) == 56, "energy");
KS_ABI_ASSERT(offsetof(msafe_struct, reserved1) == 60, "reserved1");
KS_ABI_ASSERT(offsetof(msafe_struct, type) == 68, "type");
KS_ABI_ASSERT(offsetof(msafe_struct, id) == 72, "id");
KS_ABI_ASSERT(offsetof(msafe_struct, from_type) == 76, "from_type");
KS_ABI_ASSERT(offsetof(msafe_struct, from_id) == 80, "from_id");
KS_ABI_ASSERT(offsetof(msafe_struct, reserved2) == 84, "reserved2");
KS_ABI_ASSERT(offsetof(msafe_struct, amount) == 92, "amount");
KS_ABI_ASSERT(offsetof(msafe_struct, damage_type) == 96, "damage_type");
KS_ABI_ASSERT(offsetof(msafe_struct, killer) == 100, "killer");
KS_ABI_ASSERT(offsetof(msafe_struct, ammo) == 104, "ammo");
KS_ABI_ASSERT(offsetof(msafe_struct, play_sound) == 108, "play_sound");
KS_ABI_ASSERT(offsetof(msafe_struct, velocity) == 112, "velocity");
KS_ABI_ASSERT(offsetof(msafe_struct, rot_velocity) == 124, "rot_velocity");
KS_ABI_ASSERT(offsetof(msafe_struct, rot_drag) == 136, "rot_drag");
KS_ABI_ASSERT(offsetof(msafe_struct, thrust) == 140, "thrust");
KS_ABI_ASSERT(offsetof(msafe_struct, rot_thrust) == 152, "rot_thrust");
KS_ABI_ASSERT(offsetof(msafe_struct, control_type) == 164, "control_type");
KS_ABI_ASSERT(offsetof(msafe_struct, movement_type) == 165, "movement_type");
KS_ABI_ASSERT(offsetof(msafe_struct, creation_time) == 168, "creation_time");
KS_ABI_ASSERT(offsetof(msafe_struct, physics_flags) == 172, "physics_flags");
KS_ABI_ASSERT(offsetof(msafe_struct, pos) == 176, "pos");
KS_ABI_ASSERT(offsetof(msafe_struct, orient) == 188, "orient");
KS_ABI_ASSERT(offsetof(msafe_struct, reserved3) == 224, "reserved3");
KS_ABI_ASSERT(offsetof(msafe_struct, real_obj) == 228, "real_obj");
KS_ABI_ASSERT(offsetof(msafe_struct, spew_flags) == 229, "spew_flags");
KS_ABI_ASSERT(offsetof(msafe_struct, reserved4) == 230, "reserved4");
KS_ABI_ASSERT(offsetof(msafe_struct, gunpoint) == 231, "gunpoint");
KS_ABI_ASSERT(offsetof(msafe_struct, effect_type) == 232, "effect_type");
KS_ABI_ASSERT(offsetof(msafe_struct, particle_phys_flags) == 233, "particle_phys_flags");
KS_ABI_ASSERT(offsetof(msafe_struct, mass) == 236, "mass");
KS_ABI_ASSERT(offsetof(msafe_struct, drag) == 240, "drag");
KS_ABI_ASSERT(offsetof(msafe_struct, reserved5) == 244, "reserved5");
KS_ABI_ASSERT(offsetof(msafe_struct, chance) == 248, "chance");
KS_ABI_ASSERT(offsetof(msafe_struct, trigger) == 252, "trigger");
KS_ABI_ASSERT(offsetof(msafe_struct, sound_handle) == 256, "sound_handle");
KS_ABI_ASSERT(offsetof(msafe_struct, volume) == 260, "volume");
KS_ABI_ASSERT(offsetof(msafe_struct, index) == 264, "index");
KS_ABI_ASSERT(offsetof(msafe_struct, scalar) == 268, "scalar");
KS_ABI_ASSERT(offsetof(msafe_struct, time) == 272, "time");
KS_ABI_ASSERT(offsetof(msafe_struct, state) == 276, "state");
KS_ABI_ASSERT(offsetof(msafe_struct, slot) == 277, "slot");
KS_ABI_ASSERT(offsetof(msafe_struct, message) == 278, "message");
KS_ABI_ASSERT(offsetof(msafe_struct, name) == 533, "name");
KS_ABI_ASSERT(offsetof(msafe_struct, color) == 568, "color");
KS_ABI_ASSERT(offsetof(msafe_struct, longevity) == 572, "longevity");
KS_ABI_ASSERT(offsetof(msafe_struct, lifetime) == 576, "lifetime");
KS_ABI_ASSERT(offsetof(msafe_struct, size) == 580, "size");
KS_ABI_ASSERT(offsetof(msafe_struct, speed) == 584, "speed");
KS_ABI_ASSERT(offsetof(msafe_struct, count) == 588, "count");
KS_ABI_ASSERT(offsetof(msafe_struct, flags) == 592, "flags");
KS_ABI_ASSERT(offsetof(msafe_struct, list) == 600, "list");
KS_ABI_ASSERT(offsetof(msafe_struct, control_mask) == 608, "control_mask");
KS_ABI_ASSERT(offsetof(msafe_struct, control_on) == 612, "control_on");
KS_ABI_ASSERT(offsetof(msafe_struct, light_distance) == 616, "light_distance");
KS_ABI_ASSERT(offsetof(msafe_struct, light_red) == 620, "light_red");
KS_ABI_ASSERT(offsetof(msafe_struct, light_green) == 624, "light_green");
KS_ABI_ASSERT(offsetof(msafe_struct, light_blue) == 628, "light_blue");
KS_ABI_ASSERT(offsetof(msafe_struct, reserved6) == 632, "reserved6");
KS_ABI_ASSERT(offsetof(msafe_struct, gunpoint2) == 636, "gunpoint2");
KS_ABI_ASSERT(offsetof(msafe_struct, reserved7) == 640, "reserved7");
KS_ABI_ASSERT(offsetof(msafe_struct, end_pos) == 660, "end_pos");
KS_ABI_ASSERT(offsetof(msafe_struct, message2) == 672, "message2");

/* ---- Cinematics ---- */

/* A scripted cinematic's description: a camera on a game path or at a fixed place, its target and
 * the windows (fractions of the total time, start then end) in which each effect is on. */
typedef struct CinematicInfo {
  uint32_t flags;             /* CINE_ bits */
  uint32_t target_handle;     /* object the camera may look at; -1 or 0 none */
  int32_t end_transition;     /* 0..4 */
  int32_t start_transition;   /* 0 none, 4 from white, other values from black */
  int32_t path;               /* game path of a path camera */
  float pos[3];               /* place of a fixed camera */
  const float* orient;        /* its matrix (right, up, forward as nine floats); null the identity */
  int32_t room;               /* room of that place */
  float total_time;           /* seconds */
  void (*callback)(int kind); /* 1 started, 2 stopping, 3 each rendered frame; may be null */
  float caption_window[2];
  float look_window[2];
  float controls_window[2];
  float camera_window[2];
  float key_abort_window[2];
} CinematicInfo;

KS_ABI_ASSERT(sizeof(CinematicInfo) == 96, "a cinematic description is 96 bytes");
KS_ABI_ASSERT(offsetof(CinematicInfo, target_handle) == 4 && offsetof(CinematicInfo, end_transition) == 8 &&
                  offsetof(CinematicInfo, start_transition) == 12 && offsetof(CinematicInfo, path) == 16 &&
                  offsetof(CinematicInfo, pos) == 20 && offsetof(CinematicInfo, orient) == 32 &&
                  offsetof(CinematicInfo, room) == 40 && offsetof(CinematicInfo, total_time) == 44 &&
                  offsetof(CinematicInfo, callback) == 48 && offsetof(CinematicInfo, caption_window) == 56 &&
                  offsetof(CinematicInfo, look_window) == 64 && offsetof(CinematicInfo, controls_window) == 72 &&
                  offsetof(CinematicInfo, camera_window) == 80 && offsetof(CinematicInfo, key_abort_window) == 88,
              "cinematic description offsets");

#define CINE_FULL_SCREEN 0x1
#define CINE_FIXED_CAMERA 0x2
#define CINE_CAPTION_WIPE 0x4
#define CINE_CAPTION_FADE 0x8
#define CINE_CAPTION_STYLE_MASK 0xC
#define CINE_CAPTION_TOP 0x10
#define CINE_CAPTION_CENTRE 0x20
#define CINE_CAPTION_LOWER_THIRD 0x40
#define CINE_CAPTION_POS_MASK 0x70
#define CINE_END_WHEN_TARGET_GONE 0x100
#define CINE_TARGET_TO_PATH_END 0x200
#define CINE_KEEP_VIEW 0x400
#define CINE_SURVIVE_PLAYER_DEATH 0x800
#define CINE_CAPTION_ON_TOP 0x1000

/* The canned cinematics a script asks for by type. */
#define CANNED_INTRO_FLYBY 1
#define CANNED_EXIT_ON_PATH 2
#define CANNED_EXIT_AT_OBJECT 3
#define CANNED_MOVE_PLAYER_FADE 4
#define CANNED_EXIT_WHITE_FADE 5

typedef struct CannedCineRecord {
  int32_t type;        /* CANNED_ */
  int32_t camera_path; /* types 1, 2 */
  int32_t player_path; /* types 1..3; -1 none */
  uint8_t reserved[4];
  const char* text;           /* caption, "|" between lines; may be null */
  uint32_t object_handle;     /* the ship to move (type 4) */
  int32_t room;               /* destination room (type 4) */
  float time;                 /* seconds (types 1, 2, 3, 5) */
  uint32_t target_pos_handle; /* object whose place the camera takes (type 3) */
  float pos[3];               /* destination (type 4) */
  float orient[9];            /* destination orientation: right, up, forward (type 4) */
} CannedCineRecord;

KS_ABI_ASSERT(sizeof(CannedCineRecord) == 88, "a canned cinematic request is 88 bytes");
KS_ABI_ASSERT(offsetof(CannedCineRecord, camera_path) == 4 && offsetof(CannedCineRecord, player_path) == 8 &&
                  offsetof(CannedCineRecord, text) == 16 && offsetof(CannedCineRecord, object_handle) == 24 &&
                  offsetof(CannedCineRecord, room) == 28 && offsetof(CannedCineRecord, time) == 32 &&
                  offsetof(CannedCineRecord, target_pos_handle) == 36 && offsetof(CannedCineRecord, pos) == 40 &&
                  offsetof(CannedCineRecord, orient) == 52,
              "canned cinematic request offsets");

#ifdef __cplusplus
}
#endif

#undef KS_ABI_ASSERT

#endif /* KS_SCRIPT_API_H */
