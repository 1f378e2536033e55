// The AI record's set-up from a kind's AI settings, its release, the level-start pass with the
// guide robots, the target helpers and the AI types' preset goals.
#include <cmath>
#include <cstring>
#include <limits>

#include "ai/ai_frame.h"
#include "ai/ai_local.h"
#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_objects.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "savegame/demo.h"
#include "tables/object_info.h"
#include "view/view_objects.h"

// Turns the tuning values of an object's kind into a working AI record and handles what hangs on
// that record afterwards. AISetupObject copies the kind's settings, lays the caller's class, type
// and movement class over them, picks the first animation, applies random and difficulty scaling,
// and ends with AISetType, which fills the goal slots from the finished values. AIInitAll runs
// this over the level's AI objects and then makes the guide robots, whose handles go into
// Buddy_handle. The target helpers keep target_handle either resolvable or cleared. Lookups by
// kind go through AIKindSettings and AIAnimEntry, which return null rather than index outside the
// tables.
uint32_t Buddy_handle[MAX_BUDDY_HANDLES] = {
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu,
    0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu, 0xffffffffu};

int32_t Robots_engaging_player = 0;

// Row 0 is the damage scale of the objects code; the AI reads rows 1 to 8.
const float Diff_scale_table[DIFF_ROWS][6] = {
    {2.75f, 1.5f, 1.0f, 0.8f, 0.6f, 0.0f}, {1.1f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f},
    {0.2f, 0.3f, 1.0f, 1.25f, 1.5f, 0.0f}, {0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 0.0f},
    {0.04f, 0.1f, 1.0f, 1.0f, 1.5f, 0.0f}, {0.7f, 0.8f, 1.0f, 1.1f, 1.2f, 0.0f},
    {0.7f, 0.8f, 1.0f, 1.1f, 1.2f, 0.0f},  {0.5f, 0.75f, 1.0f, 1.75f, 2.5f, 0.0f},
    {0.6f, 0.7f, 1.0f, 1.0f, 1.0f, 0.0f}};

namespace {

// Kind flag: the kind's robots keep their motion values at every difficulty.
constexpr int32_t OIF_AI_NO_DIFF_SCALE = 0x1000;
// Object type id of the two guide robots.
constexpr uint16_t GUIDEBOT_ID = 0;
constexpr uint16_t GUIDEBOT_RED_ID = 2;
// Animation flags of the object: the cycle loops; the AI is told when it ends.
constexpr uint32_t AF_LOOP = 0x1;
constexpr uint32_t AF_NOTIFY = 0x2;

// Null is accepted, so the result of ObjGet can be passed straight in. Ghosted players count as
// well.
bool live_player(const object* o) { return o && (o->type == OBJ_PLAYER || o->type == OBJ_GHOSTPLAYER); }

// Each value passes through AIFinite, so a NaN or infinity in a kind's table never reaches the
// record.
void copy_floats(float* dst, const float* src, int n) {
  for (int i = 0; i < n; i++) dst[i] = AIFinite(src[i]);
}

}  // namespace

// ---- Shared helpers ----

const ai_info* AIKindSettings(const object* obj) {
  // Null has several causes: an object of a non-generic type, an id past the table, a free table
  // entry, or a kind that simply has no AI settings. Callers need only the one test.
  if (!obj || !IsGenericType(obj->type) || obj->id >= MAX_OBJECT_IDS) return nullptr;
  const object_info& oi = Object_info[obj->id];
  return oi.type == OBJECT_INFO_TYPE_FREE ? nullptr : oi.ai;
}

// A non-null entry can still be empty: the callers in this file take `to` equal to 0 to mean that
// the kind has no such animation, so they test both.
const anim_entry* AIAnimEntry(const object* obj, int movement_class, int state) {
  if (!obj || !IsGenericType(obj->type) || obj->id >= MAX_OBJECT_IDS) return nullptr;
  if (movement_class < 0 || movement_class >= NUM_MOVEMENT_CLASSES || state < 0 || state >= NUM_ANIMS_PER_CLASS)
    return nullptr;
  const object_info& oi = Object_info[obj->id];
  if (oi.type == OBJECT_INFO_TYPE_FREE || !oi.anim) return nullptr;
  return &oi.anim[movement_class][state];
}

// Both ends are reachable: a draw of 0 gives 0.0 and a draw of 32767 gives exactly 1.0, so the
// result must not be scaled straight into an array index.
float AIRand01() { return static_cast<float>(game_rand()) / 32767.0f; }

// NaN becomes 0 and an infinity the largest finite float of the same sign, so later comparisons
// and sums stay meaningful.
float AIFinite(float v) {
  if (std::isnan(v)) return 0.0f;
  if (std::isinf(v)) return v > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
  return v;
}

// A handle that resolves is not enough: the object must also be AI-controlled and own a record, so
// callers may use `ai` without a further test.
object* AIObjectOf(uint32_t handle) {
  object* o = ObjGet(handle);
  return o && o->control_type == CT_AI && o->ai ? o : nullptr;
}

void AIPlayVoice(object* obj, int sound, int net_priority) {
  const int h = Sound_system.Play3dSoundAtObject(sound, 2, obj, 1.0f);
  // The voice sounds of the tables may loop; a voice plays once.
  if (h >= 0) Sound_system.StopSoundLooping(h);
  // Sending and recording do not depend on h: a voice that could not start locally still goes to
  // the other players and into the demo.
  if (NetworkServer()) MultiPlay3dSound(sound, OBJNUM(obj), net_priority);
  if (DemoState == DS_RECORDING) DemoWrite3dSound(OBJNUM(obj), sound, 0.5f);
}

// ---- Set-up ----

void AICopySettings(object* obj) {
  // Without kind settings the record is left as it was. With them the class, type and movement
  // class are overwritten too, which is why AISetupObject stores its own arguments only after this
  // call.
  const ai_info* info = AIKindSettings(obj);
  if (!info || !obj->ai) return;
  ai_record* ai = obj->ai;
  ai->ai_class = info->ai_class;
  ai->ai_type = info->ai_type;
  // The thirteen motion and melee values lie in the record as they lie in the kind.
  copy_floats(&ai->max_velocity, info->tuning_a, 13);
  // The block copy above writes past max_velocity into the fields that follow it. This stops the
  // build if melee_latency, the last two of the thirteen floats, no longer ends right where the
  // sounds begin.
  static_assert(offsetof(ai_record, melee_latency) + sizeof(float[2]) == offsetof(ai_record, sound));
  for (int i = 0; i < MAX_AI_SOUNDS; i++) ai->sound[i] = info->ai_sounds[i];
  ai->movement_class = info->movement_class;
  ai->movement_subtype = info->ai_byte_2;
  ai->flags = info->ai_flags;
  ai->notify_flags = info->notify_flags;
  ai->fov = AIFinite(info->field_of_view);
  copy_floats(ai->vision_params, info->tuning_b, 5);
  copy_floats(ai->behaviour_params, info->tuning_c, 9);
  ai->move_param = AIFinite(info->terrain_values[0]);
  ai->terrain_height_min = AIFinite(info->terrain_values[1]);
  ai->terrain_height_max = AIFinite(info->terrain_values[2]);
}

// Needs an object whose record is already allocated. The order matters: settings first, then the
// overrides, the scaling, and the preset goals last. The path is initialised here without being
// freed.
bool AISetupObject(object* obj, uint8_t ai_class, uint8_t ai_type, uint8_t movement_class) {
  if (!obj || !obj->ai) return false;
  ai_record* ai = obj->ai;
  const float now = Game_time;

  AICopySettings(obj);
  AIPathInit(&ai->path);

  // Taken from the flags as the settings left them, before the parent check below can change the
  // team. A robot that joins the player's team only through its parent is therefore still scaled
  // by difficulty.
  bool exempt = (ai->flags & AIF_TEAM_MASK) == AIF_TEAM_PLAYER;
  if (IsGenericType(obj->type) && obj->id < MAX_OBJECT_IDS && (Object_info[obj->id].flags & OIF_AI_NO_DIFF_SCALE))
    exempt = true;

  ai->think_interval = 3.0f + 2.0f * AIRand01();
  for (ai_memory& m : ai->memory) {
    // Each memory starts from the present shields instead of 0.
    m = ai_memory{};
    m.shields = obj->shields;
  }

  obj->anim_frame = 0;
  // These win over the kind's values copied above. AIInitAll passes the record's own fields, which
  // survive that copy because they arrive by value.
  ai->ai_class = ai_class;
  ai->ai_type = ai_type;
  ai->movement_class = movement_class;
  ai->script_byte = 255;
  ai->anim_sound_handle = 0;
  ai->status = 0;
  ai->anim_sound = -1;
  ai->weapon_speed = 0;
  ai->last_vec_to_target = obj->orient.fvec;
  ai->dodge_push = vector{0, 0, 0};
  // Lies in the past, so AIDodge accepts the first push whatever its strength.
  ai->next_dodge_time = now - 1.0f;

  // Only the team bits are replaced; the other flags from the kind stay.
  if (live_player(ObjGet(obj->parent))) ai->flags = (ai->flags & ~AIF_TEAM_MASK) | AIF_TEAM_PLAYER;

  for (float& t : ai->last_sound_time) t = now;

  if (ai->movement_class == MC_WALKING) {
    const anim_entry* stand = AIAnimEntry(obj, MC_STANDING, AS_ALERT);
    // A walker whose kind has a standing alert animation begins in the standing class. The
    // movement type becomes walking in either case, which later exempts it from the speed and turn
    // scaling and limits its turns to its own up axis.
    if (stand && stand->to != 0) ai->movement_class = MC_STANDING;
    obj->movement_type = MT_WALKING;
  }

  // The first animation: a robot brought in by someone (a parent or a matcen) is born first.
  const int mc = ai->movement_class;
  const anim_entry* birth = AIAnimEntry(obj, mc, AS_BIRTH);
  const bool brought_in = ObjGet(obj->parent) != nullptr || Matcen_producing_object;
  int state;
  if (brought_in && birth && birth->to != 0) {
    // The birth cycle plays once from its first frame and reports its end instead of looping; idle
    // is queued to follow it.
    state = AS_BIRTH;
    ai->next_anim_state = AS_IDLE;
    obj->anim_flags = AF_NOTIFY;
    obj->anim_start_frame = birth->from;
    obj->anim_end_frame = birth->to;
    obj->anim_time = AIFinite(birth->time);
    obj->anim_frame = obj->anim_start_frame;
  } else {
    const anim_entry* idle = AIAnimEntry(obj, mc, AS_IDLE);
    // Alert is the fallback when idle is empty. It is not tested itself, so the lookup below may
    // yield null and the frames then become 0.
    state = idle && idle->to != 0 ? AS_IDLE : AS_ALERT;
    const anim_entry* e = AIAnimEntry(obj, mc, state);
    ai->next_anim_state = -1;
    obj->anim_flags = AF_LOOP;
    obj->anim_start_frame = e ? e->from : 0;
    obj->anim_end_frame = e ? e->to : 0;
    obj->anim_time = e ? AIFinite(e->time) : 0;
    const float r = AIRand01();
    // A random point in the cycle keeps robots set up together from moving in step. With frames 10
    // to 30 and r = 0.25 this gives 30 * 0.75 + 10 * 0.25 = 25.
    obj->anim_frame = obj->anim_end_frame * (1.0f - r) + obj->anim_start_frame * r;
  }
  ai->anim_state = static_cast<int8_t>(state);

  const anim_entry* chosen = AIAnimEntry(obj, mc, state);
  if (chosen && chosen->sound != 0) {
    if (!Viewer_object || !Player_object) Viewer_object = Player_object = &Objects[0];
    // A handle of generation 0 belongs to an object that is still being made up, not placed.
    if (obj->handle & ~HANDLE_OBJNUM_MASK) {
      ai->anim_sound = static_cast<int16_t>(chosen->sound);
      ai->anim_sound_handle = Sound_system.Play3dSoundAtObject(chosen->sound, 1, obj, 1.0f);
    }
  }

  ai->next_melee_time = now;
  ai->next_flinch_time = now;
  ai->target_handle = OBJECT_HANDLE_NONE;
  ai->last_target_pos = obj->pos;
  AICheckTarget(obj);

  // Spread over the next second, so that robots set up in the same frame do not all make their
  // first check together.
  ai->next_vis_check_time = now + AIRand01();
  // Seeing and hearing start 14 seconds back, so a new robot does not look as if it had just
  // noticed a target.
  ai->last_see_target_time = now - 14.0f;
  ai->last_hear_target_time = now - 14.0f;
  ai->last_seen_by_player_time = -1.0f;
  ai->target_hold_time = now;

  if (ai->flags & AIF_RANDOMIZE) {
    for (float* v : {&ai->max_velocity, &ai->max_delta_velocity, &ai->max_turn_rate}) {
      // The draw is centred on 16383.5: 0 gives a factor of 0.92 and 32767 gives 1.08. Each of the
      // three values gets its own draw.
      const float q = static_cast<float>(game_rand());
      *v *= 1.0f + 0.08f * (q - 16383.5f) / 16383.5f;
    }
  }

  ai->notify_flags |= AI_NOTIFY_ALWAYS;
  ai->awareness = 0;

  if (!exempt) {
    // The factors multiply values freshly copied from the kind, so setting up such a robot again
    // does not compound them. This has to come before AISetType, which derives goal distances from
    // circle_distance.
    const int d = WeaponDifficultyLevel();
    ai->dodge_chance *= Diff_scale_table[DIFF_DODGE_CHANCE][d];
    ai->speed_fraction_1 *= Diff_scale_table[DIFF_SPEED_FRACTION_1][d];
    if (obj->movement_type != MT_WALKING) {
      ai->max_velocity *= Diff_scale_table[DIFF_MAX_SPEED][d];
      ai->max_turn_rate *= Diff_scale_table[DIFF_TURN_RATE][d];
    }
    ai->circle_distance *= Diff_scale_table[DIFF_CIRCLE_DIST][d];
  }

  ai->last_target_pos = obj->pos;
  ai->vec_to_target = ai->last_vec_to_target = obj->orient.fvec;
  ai->dist_to_target = 1.0f;
  ai->dist_to_target_seen = 10000.0f;

  // The target was cleared above, so presets that store the target handle start with none here.
  AISetType(obj, ai->ai_type);

  if (obj->type == OBJ_ROBOT && (obj->id == GUIDEBOT_ID || obj->id == GUIDEBOT_RED_ID)) ai->flags |= AIF_DODGE;
  return true;
}

// Releases only the path; the record itself remains with the object.
void AIDestroyObj(object* obj) {
  if (obj && obj->ai) AIPathFree(&obj->ai->path);
}

namespace {

// Makes a guide robot at the local player's ship, parented to `parent`, and hides it until it is
// released; its handle, or -1.
uint32_t make_guidebot(uint32_t parent) {
  // The robot appears at the local player's ship even when `parent` is another player's, so
  // without a local player none can be made.
  if (!Player_object) return OBJECT_HANDLE_NONE;
  const int n = ObjCreate(OBJ_ROBOT, GUIDEBOT_ID, Player_object->room, &Player_object->pos, nullptr, parent);
  if (n < 0) return OBJECT_HANDLE_NONE;
  const uint8_t t = Objects[n].type;
  if (n < MAX_OBJECTS && t != OBJ_PLAYER && t != OBJ_GHOSTPLAYER && t != OBJ_GHOST) ObjGhostObject(n);
  return Objects[n].handle;
}

}  // namespace

void AIInitAll() {
  LOG_DEBUG("Initializing AI systems");
  for (uint32_t& h : Buddy_handle) h = OBJECT_HANDLE_NONE;
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS; i++) {
    object* obj = &Objects[i];
    if (obj->type == OBJ_NONE || obj->control_type != CT_AI || !obj->ai) continue;
    // Passing the record's own class, type and movement class keeps what was chosen for this
    // object, while the rest is reset from its kind.
    AISetupObject(obj, obj->ai->ai_class, obj->ai->ai_type, obj->ai->movement_class);
  }
  AITerrainMarksReset();
  Num_rendered_ai = 0;
  Robots_engaging_player = 0;
  AIResetSentFireStates();

  if (!NetworkGame()) {
    // Made after the pass above, so the loop does not set the guide robots up again.
    Buddy_handle[0] = make_guidebot(Player_object ? Player_object->handle : OBJECT_HANDLE_NONE);
  } else if ((Netgame.flags & NGF_GUIDEBOTS) && NetworkServer()) {
    // Each slot gets a robot, also one without a ship, whose robot then has no parent. In a
    // network game that fails the test above, the handles stay at none.
    for (int slot = 0; slot < MAX_PLAYERS; slot++) {
      const int n = Players[slot].objnum;
      const object* ship = n >= 0 && n < MAX_OBJECTS && Objects[n].type != OBJ_NONE ? &Objects[n] : nullptr;
      Buddy_handle[slot] = make_guidebot(ship ? ship->handle : OBJECT_HANDLE_NONE);
    }
  }
  LOG_DEBUG("Done Initializing AI systems");
}

// ---- Targets ----

bool AICheckTarget(object* obj) {
  // True means the target handle still resolves. False can also come back when the notification
  // has just set a new target, so callers must read target_handle again rather than assume it is
  // empty.
  if (!obj || !obj->ai) return false;
  ai_record* ai = obj->ai;
  const uint32_t old = ai->target_handle;
  if (old == OBJECT_HANDLE_NONE) return false;
  if (ObjGet(old)) return true;
  // Cleared first, so that a target the scripts set while told stays.
  ai->target_handle = OBJECT_HANDLE_NONE;
  // The old handle is passed in a separate variable because the record's own field is already
  // cleared.
  uint32_t gone = old;
  AINotify(obj, AIN_TARGET_GONE, &gone);
  return false;
}

// The handle is stored before it is checked, so a stale one is cleared at once and reported
// through AIN_TARGET_GONE, as if the target had just vanished. Clearing the target moves the last
// known position to the robot itself.
void AIChangeTarget(object* obj, uint32_t handle) {
  if (!obj || !obj->ai) return;
  obj->ai->target_handle = handle;
  if (handle == OBJECT_HANDLE_NONE) obj->ai->last_target_pos = obj->pos;
  AICheckTarget(obj);
}

// ---- Presets ----

void AISetType(object* obj, int ai_type) {
  // Existing goals are dropped first, so a type without a case below leaves the object with no
  // goals.
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  GoalClearAllSlots(obj);
  const float aware = 15.0f, sensed = 25.0f;
  // Attaches the same pair of conditions to a slot: awareness with the threshold 15 and sensing
  // with 25.
  auto alert_enablers = [&](int slot) {
    GoalAddEnabler(obj, slot, GE_AWARE_ABOVE, &aware, 1.0f, 0.0f);
    GoalAddEnabler(obj, slot, GE_SENSED_WITHIN, &sensed, 1.0f, 0.0f);
  };
  const int32_t none = -1;
  switch (ai_type) {
    case AIT_STALKER: {
      const int32_t room = obj->room;
      GoalAddGoal(obj, AIG_WANDER_AROUND, &room, 1, 1.0f, 0x5, -1, 0);
      break;
    }
    case AIT_EVADER1: {
      const int32_t target = static_cast<int32_t>(ai->target_handle);
      GoalAddGoal(obj, AIG_MOVE_AWAY_FROM_OBJ, &target, 1, 1.0f, 0xc0000001u, -1, 0);
      // The goal was added with 1, and slot 1 is addressed directly here. Goals added with 100
      // land in a slot known only from the return value, which is negative when none was given and
      // must be tested before use.
      alert_enablers(1);
      ai->goals[1].flags |= GF_USE_AI_TARGET;
      const float d = ai->circle_distance;
      if (d > 0) {
        const int slot = GoalAddGoal(obj, AIG_GET_AROUND_OBJ, &none, 100, 3.0f, 0x11, -1, 0);
        if (slot >= 0) {
          // The same distance serves as trigger and as circling distance: a circle_distance of 40,
          // already scaled by difficulty, gives 22.
          const float near = 0.55f * d;
          GoalAddEnabler(obj, slot, GE_NEAR, &near, 1.0f, 0.0f);
          ai->goals[slot].circle_dist = near;
        }
      }
      break;
    }
    case AIT_EVADER2: {
      // The goal argument's form depends on the goal type: here a room number followed directly by
      // a position, elsewhere a single room or handle.
      struct {
        int32_t room;
        vector pos;
      } place{obj->room, obj->pos};
      GoalAddGoal(obj, AIG_GUARD_AREA, &place, 1, 1.0f, 0x1, -1, 0);
      ai->goals[1].circle_dist = 2.0f * obj->size;
      alert_enablers(1);
      const float d = ai->circle_distance;
      const int slot = GoalAddGoal(obj, AIG_GET_AROUND_OBJ, &none, 100, 3.0f, 0x11, -1, 0);
      if (slot >= 0) {
        // Uses the full circle_distance, unlike the 0.55 share of the other evader.
        GoalAddEnabler(obj, slot, GE_NEAR, &d, 1.0f, 0.0f);
        ai->goals[slot].circle_dist = d;
      }
      break;
    }
    case AIT_MELEE1: {
      const int32_t target = static_cast<int32_t>(ai->target_handle);
      GoalAddGoal(obj, AIG_MOVE_AWAY_FROM_OBJ, &target, 1, 1.0f, 0x15, -1, 0);
      alert_enablers(1);
      GoalAddGoal(obj, AIG_GET_TO_OBJ, &target, 2, 1.0f, 0xc0000095u, -1, 0);
      const uint32_t engaged = AIS_MELEE_ENGAGED;
      // Ties the approach in slot 2 to the melee-engaged status bit, on top of the alert pair that
      // the retreat in slot 1 also has.
      GoalAddEnabler(obj, 2, GE_STATUS_ANY, &engaged, 1.0f, 0.0f);
      alert_enablers(2);
      ai->goals[2].circle_dist = -100.0f;
      const int slot = GoalAddGoal(obj, AIG_MELEE_TARGET, nullptr, 100, 1.0f, 0x1, -1, 0);
      if (slot >= 0) {
        ai->goals[slot].flags |= 0x14;
        alert_enablers(slot);
      }
      break;
    }
    default: break;
  }
}
