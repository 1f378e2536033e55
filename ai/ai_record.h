// The AI record that hangs on every AI-controlled object, and the AI's set-up and release of it.
// The record's layout is a saved-game format (3488 bytes); only the fields the object code reads
// are named so far, the AI fills in the rest. Until the AI is built, set-up, release, the AI frame
// and notifications do nothing beyond what is written here; tests record them through
// AIObjectInstallTestCalls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/vecmat.h"

struct object;

struct ai_record {
  uint8_t ai_class;
  uint8_t ai_type;
  uint8_t unnamed_2[58];     // padding, the current path (bytes 2 to 59)
  float max_velocity;        // top speed
  float max_delta_velocity;  // largest change of speed per second
  float max_turn_rate;       // angle units per second
  uint8_t unnamed_72[4];
  float speed_fraction_3;  // share of max_velocity of the goals of speed class 3
  float speed_fraction_2;
  float speed_fraction_1;
  float circle_distance;   // copied into every new goal
  float dodge_chance;      // 0..1
  uint8_t unnamed_96[56];  // melee values, sounds and their times (bytes 96 to 151)
  int16_t anim_sound;      // sound of the current animation state, -1 none
  uint8_t movement_class;  // row of the kind's animation table
  uint8_t movement_subtype;
  int8_t anim_state;       // current animation state
  int8_t next_anim_state;  // state to switch to when the current one ends, -1 none
  uint8_t script_byte;     // 255 after set-up; only scripts read it
  uint8_t unnamed_159;
  int8_t anim_fire_battery;  // weapon battery whose fire animation runs
  uint8_t unnamed_161[2967];
  uint32_t target_handle;  // current target, -1 none
  float target_hold_time;  // game time of the next target search
  uint8_t unnamed_3136[8];
  vector vec_to_target;  // unit vector towards the target's aim point; the aim of guns that fire along it
  uint8_t unnamed_3156[12];
  float next_vis_check_time;
  vector last_target_pos;  // last known or predicted position of the target
  float last_see_target_time;
  uint8_t unnamed_3188[4];
  float weapon_speed;  // speed of the weapon fired last (for leading targets)
  float next_melee_time;
  float last_seen_by_player_time;
  float next_flinch_time;
  uint8_t unnamed_3208[4];
  uint32_t flags;         // AIF_ bits
  uint32_t notify_flags;  // bit k: notification kind k is acted on
  uint8_t unnamed_3220[152];
  float behaviour_params[9];  // [0] the fire spread of the robot's shots
  uint8_t unnamed_3408[40];
  float awareness;  // 0..100
  uint8_t unnamed_3452[36];
};
static_assert(sizeof(ai_record) == 3488 && offsetof(ai_record, next_anim_state) == 157 &&
                  offsetof(ai_record, anim_fire_battery) == 160 && offsetof(ai_record, target_handle) == 3128 &&
                  offsetof(ai_record, vec_to_target) == 3144 && offsetof(ai_record, weapon_speed) == 3192 &&
                  offsetof(ai_record, flags) == 3212 && offsetof(ai_record, behaviour_params) == 3372 &&
                  offsetof(ai_record, awareness) == 3448 && offsetof(ai_record, max_velocity) == 60 &&
                  offsetof(ai_record, speed_fraction_3) == 76 && offsetof(ai_record, dodge_chance) == 92 &&
                  offsetof(ai_record, anim_sound) == 152 && offsetof(ai_record, movement_class) == 154 &&
                  offsetof(ai_record, script_byte) == 158 && offsetof(ai_record, target_hold_time) == 3132 &&
                  offsetof(ai_record, next_vis_check_time) == 3168 && offsetof(ai_record, last_target_pos) == 3172 &&
                  offsetof(ai_record, last_see_target_time) == 3184 && offsetof(ai_record, next_melee_time) == 3196 &&
                  offsetof(ai_record, last_seen_by_player_time) == 3200 &&
                  offsetof(ai_record, next_flinch_time) == 3204 && offsetof(ai_record, notify_flags) == 3216,
              "saved games store the AI record byte for byte");

// Animation state of a dying robot's death animation.
constexpr int AS_DEATH = 1;

// ai_record::flags bits read by the weapon code.
constexpr uint32_t AIF_FIRE_WITH_PLAYER = 0x10;  // a guide robot fires along with its player
constexpr uint32_t AIF_TEAM_MASK = 0x30000;      // the team bits
constexpr uint32_t AIF_TEAM_PLAYER = 0x10000;    // the players' side
// ai_record::flags: the AI turned the object since its last movement (kept orientation in the
// record); the simulations count the object as moving and clear the bit when they run.
constexpr uint32_t AIF_TURNED = 0x200000;

// Guide robot handle per player slot; -1 when none.
constexpr int MAX_BUDDY_HANDLES = 32;
extern uint32_t Buddy_handle[MAX_BUDDY_HANDLES];

// Initialises the AI record of a generic object from its kind's AI settings.
void AISetupObject(object* obj, uint8_t ai_class, uint8_t ai_type, float max_speed);
// Releases the AI's state of an object before its record is freed.
void AIDestroyObj(object* obj);
// The AI frame of a CT_AI or CT_DYING_AI object.
void AIRunObjectFrame(object* obj);

// Robots the AI counted as fighting the player since the frame's drawing started (the frame
// renderer empties it; the music frame reads its low byte).
extern int32_t Robots_engaging_player;

// Notification kinds of AINotify.
constexpr int AIN_FRAME = 5;  // once a frame, to the objects drawn in the last frame (or the server's AI objects)
constexpr int AIN_WEAPON_FIRED = 8;  // a shot left its gun; the notified object is the shot
constexpr int AIN_NOISE = 12;
// The info of AIN_NOISE: the noise maker is the notified object. Activity 0 makes no noise; the
// two further values are filled by the senders and not read by the AI.
struct ai_noise_info {
  uint8_t activity;
  float radius;
  float value_a;
  float value_b;
};
// Tells the AI about an event of an object; info's record depends on the kind.
void AINotify(object* obj, int kind, void* info);
// Whether `other` is an enemy of `me`. Until the AI's team rules are built: true when exactly one
// of the two fights on the players' side (a player ship, or AI team bits AIF_TEAM_PLAYER); false
// for a null object.
bool AIIsEnemyOf(object* me, object* other);
// Turns the object's forward vector towards a direction by at most rate (angle units per second)
// times the frame time. Does nothing until the AI's steering is built.
void AITurnToDirection(object* obj, const vector* direction, float rate);
// Clears every goal slot of an AI object (nothing for an object without AI). Does nothing until the
// AI's goals are built.
void GoalClearAllSlots(object* obj);

// Gives an object a goal; the goal slot, or -1. Until the AI's goals are built: -1, nothing kept.
int GoalAddGoal(object* obj, int goal_type, int param, int level, float influence, uint32_t flags, int id);

// Level start: sets up the AI of every object of the level (robots stand idle until the AI is
// built: nothing).
void AIInitAll();

// The calls above as a record, for tests.
struct ai_object_calls {
  void (*setup)(object* obj, uint8_t ai_class, uint8_t ai_type, float max_speed);
  void (*destroy)(object* obj);
  void (*run_frame)(object* obj);
  void (*notify)(object* obj, int kind, void* info);
  bool (*is_enemy)(object* me, object* other);
  void (*turn_to_direction)(object* obj, const vector* direction, float rate);
  void (*clear_goals)(object* obj);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void AIObjectInstallTestCalls(const ai_object_calls* calls);
