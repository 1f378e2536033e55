// The AI record that hangs on every AI-controlled object, with its goal slots, path and memory; the
// AI's set-up and release of it, the level-start pass, notifications, goals and the friend-or-foe
// rules. The record's layout is a saved-game format (3488 bytes), so every offset is pinned below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

struct object;

// ---- Records ----

constexpr int MAX_JOINED_PATHS = 5;

// The AI's current path: up to five joined pieces (dynamic paths or stretches of game paths).
struct ai_path {
  uint16_t cur_path;  // joined piece of the current node
  uint16_t cur_node;  // node within that piece
  uint16_t num_paths;
  uint8_t pad_6[2];
  int32_t goal_uid;    // uid of the goal that owns the path, -1 none
  int32_t goal_index;  // its slot, -1 none
  uint8_t path_id[MAX_JOINED_PATHS];
  uint8_t path_type[MAX_JOINED_PATHS];  // 0 game path, 1 dynamic path
  uint16_t first_node[MAX_JOINED_PATHS];
  uint16_t last_node[MAX_JOINED_PATHS];
  uint16_t spare[MAX_JOINED_PATHS];
};
static_assert(sizeof(ai_path) == 56 && offsetof(ai_path, goal_uid) == 8 && offsetof(ai_path, path_id) == 16 &&
                  offsetof(ai_path, first_node) == 26 && offsetof(ai_path, last_node) == 36 &&
                  offsetof(ai_path, spare) == 46,
              "the path lies in the saved AI record");

// One condition of a goal.
struct goal_enabler {
  uint8_t kind;  // GE_ kind 1..14; other values always pass
  uint8_t pad_1[3];
  union {
    float fvalue;    // most kinds
    int32_t ivalue;  // kinds 3 and 4 (the caller's float truncated)
    uint32_t mask;   // kind 7
  };
  float weight;   // caller's value, not read by the goal code
  float param;    // caller's value, not read by the goal code
  float time;     // game time when added
  uint8_t spare;  // scripts only
  uint8_t pad_21[3];
};
static_assert(sizeof(goal_enabler) == 24 && offsetof(goal_enabler, time) == 16 && offsetof(goal_enabler, spare) == 20,
              "enablers lie in the saved AI record");

constexpr int MAX_ENABLERS_PER_GOAL = 5;

// One goal slot.
struct ai_goal {
  uint32_t type;  // one AIG_ bit
  uint8_t subtype;
  uint8_t spare_byte;  // scripts only
  uint8_t pad_6[2];
  float start_time;
  float min_influence;
  float influence;  // 0..10000
  float ramp_start, ramp_full, ramp_fade, ramp_end;
  uint8_t reserved_36[4];
  int32_t target;      // object handle, room or cell number, game path or caller value by type
  vector target_pos;   // place to reach, or the target's position when added
  uint8_t params[16];  // type-specific parameters
  uint8_t num_enablers;
  uint8_t pad_73[3];
  goal_enabler enablers[MAX_ENABLERS_PER_GOAL];
  float circle_dist;  // reach distance
  uint32_t status;    // GS_ bits
  float creation_time;
  float next_path_time;
  float dist;  // last measured distance to the target
  vector script_vec1;
  float script_float1;
  vector script_vec2;
  float script_float2;
  float script_float3;
  uint32_t flags;  // GF_ bits
  int32_t guid;    // caller's id
  int32_t uid;     // from the never-reset goal counter
  vector fvec, uvec;
  uint8_t used;
  uint8_t pad_289[7];
};
static_assert(sizeof(ai_goal) == 296 && offsetof(ai_goal, target) == 40 && offsetof(ai_goal, params) == 56 &&
                  offsetof(ai_goal, num_enablers) == 72 && offsetof(ai_goal, enablers) == 76 &&
                  offsetof(ai_goal, circle_dist) == 196 && offsetof(ai_goal, dist) == 212 &&
                  offsetof(ai_goal, script_vec1) == 216 && offsetof(ai_goal, script_float3) == 248 &&
                  offsetof(ai_goal, flags) == 252 && offsetof(ai_goal, uid) == 260 && offsetof(ai_goal, fvec) == 264 &&
                  offsetof(ai_goal, used) == 288,
              "goals lie in the saved AI record");

// One interval of the think step's short memory.
struct ai_memory {
  float shields;  // the object's shields at the start of the interval
  uint16_t num_enemies;
  uint16_t num_friends;
  uint16_t times_hit;
  uint16_t spare;
  uint16_t hits_made;
  uint16_t shots_noticed;
};
static_assert(sizeof(ai_memory) == 16 && offsetof(ai_memory, shots_noticed) == 14, "memory lies in the saved record");

constexpr int MAX_GOALS = 10;
constexpr int NUM_ACTIVATION_LEVELS = 4;  // slots 0..3; slots 4..9 are the influence slots
constexpr int AI_MEM_DEPTH = 5;
constexpr int MAX_AI_SOUNDS = 5;

struct ai_record {
  uint8_t ai_class;  // 0 static, 1 pure path, 2 fully AIS
  uint8_t ai_type;   // AIT_ preset
  uint8_t pad_2[2];
  ai_path path;
  float max_velocity;        // top speed
  float max_delta_velocity;  // largest change of speed per second
  float max_turn_rate;       // angle units per second
  float script_float;        // copied from the kind; scripts only
  float speed_fraction_3;    // share of max_velocity of the goals of speed class 3
  float speed_fraction_2;
  float speed_fraction_1;
  float circle_distance;  // copied into every new goal
  float dodge_chance;     // 0..1
  float melee_damage[2];
  float melee_latency[2];
  int32_t sound[MAX_AI_SOUNDS];  // fire-animation, sees-target, flee, hurt, turret; 0 none
  float last_sound_time[MAX_AI_SOUNDS];
  int16_t anim_sound;      // sound of the current animation state, -1 none
  uint8_t movement_class;  // row of the kind's animation table
  uint8_t movement_subtype;
  int8_t anim_state;         // current animation state
  int8_t next_anim_state;    // state to switch to when the current one ends, -1 none
  uint8_t script_byte;       // 255 after set-up; only scripts read it
  int8_t fire_battery;       // battery whose fire animation is requested
  int8_t anim_fire_battery;  // weapon battery whose fire animation runs
  uint8_t pad_161[7];
  ai_goal goals[MAX_GOALS];
  uint32_t target_handle;  // current target, -1 none
  float target_hold_time;  // game time of the next target search
  float dist_to_target;    // surface to surface, at least 0
  float dist_to_target_seen;
  vector vec_to_target;  // unit vector towards the target's aim point; the aim of guns that fire along it
  vector last_vec_to_target;
  float next_vis_check_time;
  vector last_target_pos;  // last known or predicted position of the target
  float last_see_target_time;
  float last_hear_target_time;
  float weapon_speed;  // speed of the weapon fired last (for leading targets)
  float next_melee_time;
  float last_seen_by_player_time;
  float next_flinch_time;
  uint32_t status;        // AIS_ bits
  uint32_t flags;         // AIF_ bits
  uint32_t notify_flags;  // bit k: notification kind k is acted on
  vector move_state;
  vector script_vec;
  float fov;  // cosine: a direction whose dot with the aim is at least this is in view
  int32_t anim_sound_handle;
  float vision_params[5];  // [0] avoid distance, [3] fear factor, [4] vision factor
  float fear_params[4];
  float think_interval;
  ai_memory memory[AI_MEM_DEPTH];
  float behaviour_params[9];  // [0] fire spread, [3] lead accuracy, [5]/[6] retarget chances, [7] hearing
  uint8_t reserved_3408[8];
  float think_value;
  float move_param;
  float terrain_height_min;
  float terrain_height_max;
  vector dodge_push;
  float next_dodge_time;
  float awareness;  // 0..100
  matrix orient_before_turn;
};
static_assert(sizeof(ai_record) == 3488 && offsetof(ai_record, path) == 4 && offsetof(ai_record, max_velocity) == 60 &&
                  offsetof(ai_record, script_float) == 72 && offsetof(ai_record, speed_fraction_3) == 76 &&
                  offsetof(ai_record, dodge_chance) == 92 && offsetof(ai_record, melee_damage) == 96 &&
                  offsetof(ai_record, melee_latency) == 104 && offsetof(ai_record, sound) == 112 &&
                  offsetof(ai_record, last_sound_time) == 132 && offsetof(ai_record, anim_sound) == 152 &&
                  offsetof(ai_record, movement_class) == 154 && offsetof(ai_record, movement_subtype) == 155 &&
                  offsetof(ai_record, anim_state) == 156 && offsetof(ai_record, next_anim_state) == 157 &&
                  offsetof(ai_record, script_byte) == 158 && offsetof(ai_record, fire_battery) == 159 &&
                  offsetof(ai_record, anim_fire_battery) == 160 && offsetof(ai_record, goals) == 168 &&
                  offsetof(ai_record, target_handle) == 3128 && offsetof(ai_record, target_hold_time) == 3132 &&
                  offsetof(ai_record, dist_to_target) == 3136 && offsetof(ai_record, dist_to_target_seen) == 3140 &&
                  offsetof(ai_record, vec_to_target) == 3144 && offsetof(ai_record, last_vec_to_target) == 3156 &&
                  offsetof(ai_record, next_vis_check_time) == 3168 && offsetof(ai_record, last_target_pos) == 3172 &&
                  offsetof(ai_record, last_see_target_time) == 3184 &&
                  offsetof(ai_record, last_hear_target_time) == 3188 && offsetof(ai_record, weapon_speed) == 3192 &&
                  offsetof(ai_record, next_melee_time) == 3196 &&
                  offsetof(ai_record, last_seen_by_player_time) == 3200 &&
                  offsetof(ai_record, next_flinch_time) == 3204 && offsetof(ai_record, status) == 3208 &&
                  offsetof(ai_record, flags) == 3212 && offsetof(ai_record, notify_flags) == 3216 &&
                  offsetof(ai_record, move_state) == 3220 && offsetof(ai_record, script_vec) == 3232 &&
                  offsetof(ai_record, fov) == 3244 && offsetof(ai_record, anim_sound_handle) == 3248 &&
                  offsetof(ai_record, vision_params) == 3252 && offsetof(ai_record, fear_params) == 3272 &&
                  offsetof(ai_record, think_interval) == 3288 && offsetof(ai_record, memory) == 3292 &&
                  offsetof(ai_record, behaviour_params) == 3372 && offsetof(ai_record, reserved_3408) == 3408 &&
                  offsetof(ai_record, think_value) == 3416 && offsetof(ai_record, move_param) == 3420 &&
                  offsetof(ai_record, terrain_height_min) == 3424 && offsetof(ai_record, dodge_push) == 3432 &&
                  offsetof(ai_record, next_dodge_time) == 3444 && offsetof(ai_record, awareness) == 3448 &&
                  offsetof(ai_record, orient_before_turn) == 3452,
              "saved games store the AI record byte for byte");

// ---- Constants ----

// AI classes and the AI types whose presets AISetType installs.
constexpr uint8_t AIC_STATIC = 0;
constexpr uint8_t AIC_PURE_PATH = 1;
constexpr uint8_t AIC_AIS_FULL = 2;
constexpr uint8_t AIT_FLYLANDER = 0;
constexpr uint8_t AIT_STALKER = 1;
constexpr uint8_t AIT_EVADER1 = 2;
constexpr uint8_t AIT_EVADER2 = 3;
constexpr uint8_t AIT_STATIONARY_TURRET = 4;
constexpr uint8_t AIT_AIS = 5;
constexpr uint8_t AIT_MELEE1 = 6;
constexpr uint8_t AIT_BIRD_FLOCK1 = 7;
constexpr uint8_t AIT_HERD1 = 8;

// Movement classes (rows of a kind's animation table).
constexpr uint8_t MC_STANDING = 0;
constexpr uint8_t MC_FLYING = 1;
constexpr uint8_t MC_ROLLING = 2;
constexpr uint8_t MC_WALKING = 3;

// Animation states named by the set-up and the goal commands.
constexpr int AS_ALERT = 0;
constexpr int AS_DEATH = 1;  // a dying robot's death animation
constexpr int AS_BIRTH = 2;
constexpr int AS_MELEE1 = 6;
constexpr int AS_MELEE1_RECOIL = 7;
constexpr int AS_MELEE2 = 8;
constexpr int AS_MELEE2_RECOIL = 9;
constexpr int AS_IDLE = 10;
constexpr int AS_IDLE_VARIANT = 11;
constexpr int AS_FLINCH = 12;
constexpr int AS_ALERT_VARIANT = 13;
constexpr int AS_IDLE_TO_CLASS_0 = 14;   // + movement class
constexpr int AS_ALERT_TO_CLASS_0 = 19;  // + movement class
constexpr int AS_FIRE = 27;
constexpr int AS_FIRE_RECOIL = 28;
constexpr int AS_SCRIPTED = 29;

// ai_record::flags bits.
constexpr uint32_t AIF_MELEE1 = 0x4;
constexpr uint32_t AIF_MELEE2 = 0x8;
constexpr uint32_t AIF_FIRE_WITH_PLAYER = 0x10;  // a guide robot fires along with its player
constexpr uint32_t AIF_NEUTRAL_UNTIL_HIT = 0x20;
constexpr uint32_t AIF_PERSISTENT = 0x40;
constexpr uint32_t AIF_DODGE = 0x80;
constexpr uint32_t AIF_AIM_AT_TARGET = 0x100;
constexpr uint32_t AIF_FLINCH = 0x200;
constexpr uint32_t AIF_TARGET_BY_HIT = 0x400;
constexpr uint32_t AIF_NO_ALERT_ANIM = 0x1000;
constexpr uint32_t AIF_AVOID_WALLS = 0x2000;
constexpr uint32_t AIF_DISABLED = 0x4000;
constexpr uint32_t AIF_RANDOMIZE = 0x8000;
constexpr uint32_t AIF_TEAM_MASK = 0x30000;  // the team bits
constexpr uint32_t AIF_TEAM_ROBOT = 0x0;
constexpr uint32_t AIF_TEAM_PLAYER = 0x10000;  // the players' side
constexpr uint32_t AIF_TEAM_HOSTILE = 0x20000;
constexpr uint32_t AIF_TEAM_NEUTRAL = 0x30000;
constexpr uint32_t AIF_FACE_VELOCITY = 0x80000;
// The AI turned the object since its last movement (kept orientation in the record); the
// simulations count the object as moving and clear the bit when they run.
constexpr uint32_t AIF_TURNED = 0x200000;
constexpr uint32_t AIF_TARGET_BY_ANGLE = 0x400000;
constexpr uint32_t AIF_DONT_FIRE = 0x800000;
constexpr uint32_t AIF_NO_MELEE = 0x1000000;
constexpr uint32_t AIF_AUTO_AVOID_FRIENDS = 0x2000000;
constexpr uint32_t AIF_SCAN_FRIENDS = 0x4000000;
constexpr uint32_t AIF_SCAN_ENEMIES = 0x8000000;
constexpr uint32_t AIF_TERRAIN_BAND = 0x10000000;
constexpr uint32_t AIF_ALWAYS_ALERT = 0x20000000;
constexpr uint32_t AIF_AIM_UP = 0x40000000;
constexpr uint32_t AIF_AIM_GUN = 0x80000000u;

// ai_record::status bits.
constexpr uint32_t AIS_IN_CIRCLE = 0x4;
constexpr uint32_t AIS_MELEE_ENGAGED = 0x10;
constexpr uint32_t AIS_FIRE_PENDING = 0x20;
constexpr uint32_t AIS_TARGET_VISIBLE = 0x40;
constexpr uint32_t AIS_FIRE_IN_CINEMATIC = 0x80;

// Notification kinds every robot acts on, whatever its kind's mask says.
constexpr uint32_t AI_NOTIFY_ALWAYS = 0x1e30ea2;

// Awareness levels: noticing, alerted, hit.
constexpr float AWARE_NOTICE = 15.0f;
constexpr float AWARE_ALERT = 60.0f;
constexpr float AWARE_FULL = 100.0f;

// Team values of AIGetTeam (a player n is AI_TEAM_PLAYER_SIDE + 1 + n).
constexpr int32_t AI_TEAM_ROBOTS = 0;
constexpr int32_t AI_TEAM_PLAYER_SIDE = 0x10000;
constexpr int32_t AI_TEAM_HOSTILE = 0x20000;
constexpr int32_t AI_TEAM_NEUTRAL = 0x30000;

// Notification kinds of AINotify (29 reaches only scripts).
constexpr int AIN_SCRIPT_1 = 1;
constexpr int AIN_SCRIPT_2 = 2;
constexpr int AIN_SCRIPT_3 = 3;
constexpr int AIN_SEE_TARGET = 4;
constexpr int AIN_FRAME = 5;  // once a frame, to the objects drawn in the last frame (or the server's AI objects)
constexpr int AIN_OBJECT_HIT_BY_MY_WEAPON = 6;  // info: the object the robot's weapon hit
constexpr int AIN_TARGET_GONE = 7;              // info: the old target handle
constexpr int AIN_WEAPON_FIRED = 8;  // a shot left its gun; the notified object is the shot, the info its firer
constexpr int AIN_GOAL_COMPLETE = 9;
constexpr int AIN_GOAL_EVENT_10 = 10;
constexpr int AIN_GOAL_EVENT_11 = 11;
constexpr int AIN_NOISE = 12;
constexpr int AIN_NEAR_TARGET = 13;
constexpr int AIN_HIT_BY_WEAPON = 14;     // info: the weapon
constexpr int AIN_GUIDEBOT_COMMAND = 16;  // info: the companion command record
constexpr int AIN_GOAL_FAILED = 18;
constexpr int AIN_SCRIPTED_GOAL = 19;
constexpr int AIN_SCRIPTED_ENABLER = 20;  // info: two 32-bit values, goal slot and enabler index
constexpr int AIN_ANIM_COMPLETE = 21;
constexpr int AIN_BUMPED = 22;        // info: the object that collided with the robot
constexpr int AIN_MELEE_HIT = 23;     // info: ai_melee_info
constexpr int AIN_MELEE_ATTACK = 24;  // info: ai_melee_info
constexpr int AIN_SCRIPTED_INFLUENCE = 25;
constexpr int AIN_SCRIPTED_ORIENT = 26;
constexpr int AIN_CINEMATIC_START = 27;
constexpr int AIN_CINEMATIC_END = 28;
constexpr int AIN_FIRED_WEAPON = 29;  // sent only to the scripts of a robot that fired
constexpr int AIN_LAST = 28;          // highest kind AINotify handles

// The info of AIN_NOISE: the noise maker is the notified object. Activity 0 makes no noise; the
// two further values are filled by the senders and not read by the AI.
struct ai_noise_info {
  uint8_t activity;
  float radius;
  float value_a;
  float value_b;
};
// The info of AIN_MELEE_HIT and AIN_MELEE_ATTACK.
struct ai_melee_info {
  uint32_t target_handle;
  int32_t attack;  // 0 or 1
};
// The info of AIN_SCRIPTED_ENABLER.
struct ai_enabler_info {
  int32_t goal_slot;
  int32_t enabler;
};

// Goal types (one bit each).
constexpr uint32_t AIG_SET_ANIM = 0x1;
constexpr uint32_t AIG_DO_MELEE_ANIM = 0x2;
constexpr uint32_t AIG_GET_TO_OBJ = 0x4;
constexpr uint32_t AIG_ATTACH_TO_OBJ = 0x8;
constexpr uint32_t AIG_FIRE_AT_OBJ = 0x10;  // command: fire a weapon battery
constexpr uint32_t AIG_MELEE_TARGET = 0x20;
constexpr uint32_t AIG_WANDER_AROUND = 0x40;
constexpr uint32_t AIG_ATTACH_OBJ = 0x100;
constexpr uint32_t AIG_GUARD_AREA = 0x400;
constexpr uint32_t AIG_DODGE_OBJ = 0x2000;
constexpr uint32_t AIG_FOLLOW_PATH = 0x4000;
constexpr uint32_t GOAL_DEATH_ANIM = 0x8000;  // command: request an animation state (a signed byte)
constexpr uint32_t AIG_SCRIPTED = 0x10000;
constexpr uint32_t AIG_SCRIPTED_ORIENT = 0x20000;
constexpr uint32_t AIG_MOVE_RELATIVE_OBJ_VEC = 0x40000;
constexpr uint32_t AIG_MOVE_AWAY_FROM_OBJ = 0x80000;
constexpr uint32_t AIG_GET_TO_POS = 0x100000;
constexpr uint32_t AIG_MELEE_ATTACK = 0x200000;  // command: melee attack
constexpr uint32_t AIG_GET_AROUND_OBJ = 0x400000;
constexpr uint32_t AIG_OBJECT_TYPES = 0xe4e233f;
constexpr uint32_t AIG_POSITION_TYPES = 0x900440;
constexpr uint32_t AIG_COMMAND_TYPES = AIG_FIRE_AT_OBJ | GOAL_DEATH_ANIM | AIG_MELEE_ATTACK;

// Goal flags.
constexpr uint32_t GF_PERMANENT = 0x1;
constexpr uint32_t GF_WANDER_TARGET = 0x2;
constexpr uint32_t GF_KEEP_ON_COMPLETE = 0x4;
constexpr uint32_t GF_USE_AI_TARGET = 0x10;
constexpr uint32_t GF_OBJECT = 0x20;
constexpr uint32_t GF_POSITION = 0x40;
constexpr uint32_t GF_KEEP_AWARE = 0x100;
constexpr uint32_t GF_SCAN_MASK = 0xe00;  // reacts to nearby objects
constexpr uint32_t GF_RAMPED_INFLUENCE = 0x2000;
// What the path follower does at the end of the goal's path (two bits): reverse, restart at the
// other end, or (0 and 3) the goal is done.
constexpr uint32_t GF_END_MODE_MASK = 0xc00000;
constexpr uint32_t GF_END_REVERSE = 0x400000;
constexpr uint32_t GF_END_RESTART = 0x800000;
constexpr uint32_t GF_FOLLOW_REVERSE = 0x1000000;  // the path is followed from its end to its start
constexpr uint32_t GF_CLEARING = 0x2000000;
constexpr uint32_t GF_REMOVE_IF_NOT_CURRENT = 0x8000000;
constexpr uint32_t GF_SPEED_CLASS_1 = 0x40000000;

// Goal status bits.
constexpr uint32_t GS_REACHED = 0x4;
constexpr uint32_t GS_IN_VIEW = 0x40;

// Enabler kinds.
constexpr uint8_t GE_NEAR = 1;               // v >= dist
constexpr uint8_t GE_FAR = 2;                // dist >= v
constexpr uint8_t GE_AWARE_AT_MOST = 3;      // awareness <= v
constexpr uint8_t GE_AWARE_ABOVE = 4;        // awareness > v
constexpr uint8_t GE_SENSED_WITHIN = 5;      // target seen or heard within v seconds
constexpr uint8_t GE_NOT_SENSED_WITHIN = 6;  // not seen or not heard for more than v seconds
constexpr uint8_t GE_STATUS_ANY = 7;         // AI status has a bit of the mask
constexpr uint8_t GE_SCRIPTED = 8;           // the scripts answer
constexpr uint8_t GE_FEAR_2 = 9;             // v <= fear_params[2]; 10, 11, 12: [3], [1], [0]
constexpr uint8_t GE_AGE_ABOVE = 13;         // older than v seconds
constexpr uint8_t GE_EXPIRES = 14;           // at most v seconds old, else the goal ends

// ---- Level-wide state ----

// Guide robot handle per player slot; -1 when none.
constexpr int MAX_BUDDY_HANDLES = 32;
extern uint32_t Buddy_handle[MAX_BUDDY_HANDLES];
// Robots the AI counted as fighting the player since the frame's drawing started (the frame
// renderer empties it; the music frame reads its low byte).
extern int32_t Robots_engaging_player;
// The never-reset counter goal uids are taken from.
extern int32_t AI_goal_uid_counter;
// The AI's multipliers per difficulty level (rows of five, each followed by a spare).
constexpr int DIFF_ROWS = 9;
extern const float Diff_scale_table[DIFF_ROWS][6];
constexpr int DIFF_CIRCLE_DIST = 1;
constexpr int DIFF_SPEED_FRACTION_1 = 2;
constexpr int DIFF_VISION_RANGE = 3;
constexpr int DIFF_DODGE_CHANCE = 4;
constexpr int DIFF_TURN_RATE = 5;
constexpr int DIFF_MAX_SPEED = 6;
constexpr int DIFF_MELEE_DRAIN = 7;
constexpr int DIFF_TURRET_TURN = 8;

// ---- Set-up and release ----

// Fills the record of an AI-controlled object from its kind's AI settings; always true. A null
// object or one without a record is refused (false).
bool AISetupObject(object* obj, uint8_t ai_class, uint8_t ai_type, uint8_t movement_class);
// The copy of the kind's AI settings alone (nothing for a kind without them).
void AICopySettings(object* obj);
// Releases what the record holds outside itself (its path) before the record is freed.
void AIDestroyObj(object* obj);
// Level start: sets up every AI object again, makes and hides the guide robots.
void AIInitAll();
// True when the target handle names a live object; a stale one is cleared to -1 and notified
// (AIN_TARGET_GONE with the old handle).
bool AICheckTarget(object* obj);
// Stores a new target (-1: the last target position becomes the object's own) and checks it.
void AIChangeTarget(object* obj, uint32_t handle);
// Clears the goals and installs the preset goals of an AI type.
void AISetType(object* obj, int ai_type);
// The AI frame of a CT_AI or CT_DYING_AI object (its steps: ai/ai_frame.h).
void AIRunObjectFrame(object* obj);

// ---- Notifications and sensing ----

// Tells the AI about an event of an object; info's record depends on the kind. False when gated
// out (demo playback, a network client, a ghosted object, a disabled AI); true for kinds 8 and
// 12 and unhandled kinds; else the object's scripts' answer.
bool AINotify(object* obj, int kind, void* info);
// The target was sensed (seen, or heard and felt).
void AISensedTarget(object* obj, bool seen);
// Where to aim at the target (speed 0: the robot's weapon_speed); false when no lead applies and
// out is the target's own position.
bool AIPredictTargetPos(object* obj, object* target, vector* out, float speed);
// How well target can be seen by obj, 0..3.
float AITargetVisibility(object* obj, object* target);
// The direction the robot aims along (gun, up or forward vector).
void AIGetAimVector(object* obj, vector* out);

// ---- Teams ----

// The object's team value (AI_TEAM_ values, players 0x10001 + n).
int32_t AIGetTeam(object* obj);
// Friend or foe of `me`; false for null objects and for objects without AI or player record.
bool AIIsFriendOf(object* me, object* other);
bool AIIsEnemyOf(object* me, object* other);

// ---- Goals ----

// Gives an AI object a goal: the slot 0..9 or -1; the command types (fire, animation, melee)
// answer 0 when taken and -1 otherwise. params is the type's parameter block (may be null).
int GoalAddGoal(object* obj, uint32_t goal_type, const void* params, int level, float influence, uint32_t flags,
                int guid, uint8_t subtype);
// The slot for a new goal at an activation level (marked used), or -1.
int GoalAllocSlot(object* obj, int level, float influence);
// Adds a condition to a goal slot (0..9): its index 0..4, or -1.
int GoalAddEnabler(object* obj, int slot, uint8_t kind, const void* value, float weight, float param);
// Ends a goal (reason AIN_GOAL_COMPLETE, AIN_GOAL_FAILED, or -1 silently).
void GoalClearGoal(object* obj, ai_goal* goal, int reason);
// Silently empties all ten goal slots (nothing for an object without AI).
void GoalClearAllSlots(object* obj);
// The goal that drives the object (a fixed slot), or null.
ai_goal* GoalSelectCurrent(object* obj);
// The target and enabler tests of GoalSelectCurrent for one slot 0..9.
bool GoalIsSlotEnabled(object* obj, int slot);
// Radius of the neighbourhood scan the goals ask for, 0 when none.
float GoalGetScanRange(object* obj);

// Turns the object's forward vector towards a direction by at most rate (angle units per second)
// times the frame time; a walker only about its up vector. Robots keep the orientation before the
// turn (orient_before_turn, AIF_TURNED); shots do not. The other steering steps: ai/ai_steer.h.
void AITurnToDirection(object* obj, const vector* direction, float rate);
