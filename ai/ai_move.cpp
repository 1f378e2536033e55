// The robot's movement for one frame: dodging, melee, avoiding objects, friends and walls, and the
// driving goal blended into one movement vector, the boids rule of flocking robots, goal
// influence, and the turn a goal asks for afterwards.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/ai_anim.h"
#include "ai/ai_goal_frame.h"
#include "ai/ai_local.h"
#include "ai/ai_path.h"
#include "ai/ai_record.h"
#include "ai/ai_steer.h"
#include "common/game_time.h"
#include "objects/attach.h"
#include "objects/object.h"
#include "physics/fvi_list.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "world/boa.h"
#include "world/game_path.h"
#include "world/room.h"
#include "world/terrain_detail.h"

// Turns a robot's goals into one direction and speed for the frame. ai_move sums pushes from
// dodging, objects to get around, friends and walls in ai->move_state, adds the selected goal's
// direction weighted by its influence, then normalizes the sum, moves the robot along it and turns
// it. The selected goal answers through a goal_step, which may also say that the goal ended or
// gave nothing. Flocking robots skip all of this and steer by Flock_friends, a single list shared
// by all robots, so AIScanNeighbours has to run for the same robot before its ai_move.
flock_friend_list Flock_friends;

namespace {

constexpr int MAX_SCAN = 10;          // objects a neighbour list looks at
constexpr int MAX_WALKER_SCAN = 6;    // objects a strafing walker keeps apart from
constexpr float WALKER_SPACING = 30;  // how far strafing walkers of one kind keep apart
constexpr float STOP_AFTER = 7.0f;    // seconds without sensing the target before an idle robot stops
// Seconds a sighting's distance still drives a robot away from its target: an older one says
// nothing of where the target is now.
constexpr float FLEE_SIGHTING = 1.0f;
// Seconds without seeing or hearing its target after which a robot turns about to look for it.
constexpr float SEARCH_AFTER = 3.0f;
constexpr uint16_t GUIDEBOT_ID = 0;
constexpr uint16_t GUIDEBOT_RED_ID = 2;

// Goal flags the movement reads.
constexpr uint32_t GF_DIRECT_IN_VIEW = 0x80;      // go straight at a goal in view
constexpr uint32_t GF_MIN_INFLUENCE = 0x4000;     // influence at least min_influence
constexpr uint32_t GF_SCRIPT_INFLUENCE = 0x8000;  // the scripts set the influence first
constexpr uint32_t GF_CHILD_OF_TARGET = 0x4000000;
// Orientation bits of the goal flags.
constexpr uint32_t GF_ORIENT_ANY = 0x301f1000;
constexpr uint32_t GF_ORIENT_VELOCITY = 0x1000;
constexpr uint32_t GF_ORIENT_TARGET = 0x10000;
constexpr uint32_t GF_ORIENT_SCRIPTED = 0x20000;
constexpr uint32_t GF_ORIENT_GOAL_OBJ = 0x40000;
constexpr uint32_t GF_ORIENT_NONE = 0x80000;
constexpr uint32_t GF_ORIENT_PATH = 0x100000;
constexpr uint32_t GF_ORIENT_FVEC = 0x10000000;
constexpr uint32_t GF_ORIENT_FVEC_UVEC = 0x20000000;

// Goal status bit the attach goal keeps while it has hold of its target.
constexpr uint32_t GS_ATTACHING = 0x1;
// The attach goal's restore byte: its mode and what to give back afterwards.
constexpr uint8_t AR_ALIGNED = 0x1;
constexpr uint8_t AR_RADIUS = 0x2;
constexpr uint8_t AR_LEVELING = 0x4;
constexpr uint8_t AR_FLAG_20000 = 0x8;
constexpr uint8_t AR_FLAG_40000 = 0x10;
// Physics flags the attach goal holds while it docks.
constexpr uint32_t PHYS_LEVELING = 0x2;
constexpr uint32_t PHYS_ATTACH_A = 0x20000;
constexpr uint32_t PHYS_ATTACH_B = 0x40000;

// Positions and vectors set by scripts may hold NaN or infinity; one such component would spread
// through every later sum, so they are tested before use.
bool finite(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool zero(const vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

bool moves(const object* obj) { return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING; }

// Gap between the two bounding spheres: centres 10 apart with sizes 2 and 3 give 5. Overlapping
// spheres give a negative gap, so callers must not take the result as a length.
float surface_distance(const object* a, const object* b) {
  const vector d = a->pos - b->pos;
  return std::max(0.0f, vm_Length(&d) - a->size - b->size);
}

bool related(const object* a, const object* b) { return ObjectsAreRelated(OBJNUM(a), OBJNUM(b)); }

bool live_target(const ai_record* ai) { return ObjGet(ai->target_handle) != nullptr; }

// Works by pointer difference, so g must point into this robot's own goals array.
int slot_of(const object* obj, const ai_goal* g) { return static_cast<int>(g - obj->ai->goals); }

// Turns towards a direction when it is longer than 0.1.
void turn_to(object* obj, const vector& d) {
  if (finite(d) && vm_Length(&d) > 0.1f) AITurnToDirection(obj, &d, obj->ai->max_turn_rate);
}

// Faces where the target was last seen or heard. A target neither seen nor heard for a while,
// in a room this one sees, is looked for: the robot turns about until its sight finds it, where
// facing the old place could leave it staring at a wall for good.
void face_last_target_pos(object* obj) {
  const ai_record* ai = obj->ai;
  const object* t = ObjGet(ai->target_handle);
  const float now = Game_time;
  if (t && now - ai->last_see_target_time > SEARCH_AFTER && now - ai->last_hear_target_time > SEARCH_AFTER &&
      BOACanSeeRoom(obj->room, t->room)) {
    // The right vector turns along with the robot, so the wanted heading stays a quarter turn
    // ahead and the robot keeps rotating until the target is sensed or the rooms no longer see
    // each other.
    turn_to(obj, obj->orient.rvec);
    return;
  }
  turn_to(obj, ai->last_target_pos - obj->pos);
}

// A zero up vector is passed on as null, leaving the matrix to be built from the forward vector
// alone. A forward vector of 0.1 or shorter has no usable direction, and the robot keeps its
// heading.
void turn_to_vectors(object* obj, vector f, vector u) {
  if (!finite(f) || !finite(u) || !(vm_Length(&f) > 0.1f)) return;
  matrix m;
  vm_MatrixFromForward(&m, &f, zero(u) ? nullptr : &u);
  AITurnTowardsVectors(obj, obj->ai->max_turn_rate, &m);
}

// The blend of the designer path's node orientations by the robot's progress between them.
void orient_along_path(object* obj, const ai_goal& g) {
  const ai_path& p = obj->ai->path;
  // The path numbers index fixed arrays and Game_paths below, so each is checked before it is
  // used.
  if (p.num_paths == 0 || p.num_paths > MAX_JOINED_PATHS || p.cur_path >= p.num_paths) return;
  if (p.path_type[p.cur_path] != AIP_GAME_PATH) return;
  const game_path& gp = Game_paths[p.path_id[p.cur_path]];
  const int n = p.cur_node;
  if (!gp.used || !gp.nodes || n >= gp.num_nodes) return;
  // The other end of the segment being travelled: the node before the current one, or the one
  // after when the path is followed in reverse. At the first node going forwards there is none,
  // and nothing turns.
  const int m = (g.flags & GF_FOLLOW_REVERSE) ? n + 1 : n - 1;
  if (m < 0 || m >= gp.num_nodes) return;
  const game_path_node& cur = gp.nodes[n];
  const game_path_node& other = gp.nodes[m];
  const vector seg = cur.pos - other.pos;
  const float len = vm_Length(&seg);
  // A designer's zero-length segment gives no direction to measure progress along.
  if (!(len > 0)) return;
  // Projection onto the segment as a fraction of its length, hence the two divisions. On a segment
  // 20 long with the robot 5 along it, the dot product is 100 and t is 0.25, so the blend takes
  // 0.75 of the node left behind and 0.25 of the node ahead.
  const float t = ((obj->pos - other.pos) * seg) / len / len;
  // Before the segment's start or past its end there is nothing to blend; written so that a NaN
  // also leaves here.
  if (!(t > 0) || t > 1) return;
  turn_to_vectors(obj, other.fvec * (1 - t) + cur.fvec * t, other.uvec * (1 - t) + cur.uvec * t);
}

// The first live child in attach point order, or null. The model's attach count bounds the child
// array, so the model number is checked first.
object* first_child(object* obj) {
  if (!obj->attach_children || obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return nullptr;
  const poly_model& pm = Poly_models[obj->model_num];
  for (int i = 0; i < pm.n_attach; i++) {
    object* c = ObjGet(obj->attach_children[i]);
    if (c) return c;
  }
  return nullptr;
}

// Checks only the upper bound, since callers pass numbers read from unsigned bytes.
bool has_attach_point(const object* obj, int ap) {
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return false;
  const poly_model& pm = Poly_models[obj->model_num];
  return pm.used && ap < pm.n_attach;
}

// What one frame of the driving goal asks.
struct goal_step {
  // False leaves dir unused; ai_move adds dir only when has_dir is set, done is not, and the
  // vector is finite.
  bool has_dir = false;
  bool done = false;  // the goal ended, or the step set the velocity itself
  vector dir{0, 0, 0};
};

// Callers also set done, so that ai_move drops any direction already written for this frame.
void fail_attach(object* obj, ai_goal* g) {
  g->status &= ~(GS_ATTACHING | GS_REACHED);
  GoalClearGoal(obj, g, AIN_GOAL_FAILED);
}

// The attach goals once there: dock by attach points or by radius, then attach.
void attach_step(object* obj, ai_goal* g, goal_step& s) {
  object* t = ObjGet(static_cast<uint32_t>(g->target));
  // Attaching an object needs one in hand: the robot's first child is what gets handed over, and
  // without it the goal fails.
  object* carried = g->type == AIG_ATTACH_OBJ ? first_child(obj) : nullptr;
  if (!t || (g->type == AIG_ATTACH_OBJ && !carried)) {
    fail_attach(obj, g);
    s.done = true;
    return;
  }
  // The parameter bytes hold a float in the first four, the restore byte at 4 and the two attach
  // point numbers at 6 and 7. The float is copied out because a byte array need not be aligned for
  // one.
  float fraction;
  memcpy(&fraction, g->params, sizeof fraction);
  uint8_t& restore = g->params[4];
  const int my_ap = g->params[6], their_ap = g->params[7];
  // The attach bytes come from scripts: a point beyond the model fails the goal.
  const bool aligned = (restore & AR_ALIGNED) != 0, by_radius = !aligned && (restore & AR_RADIUS);
  // One docking mode must be set, and aligned wins when both are. The fraction matters only by
  // radius, so only there does a NaN fail the goal.
  if ((!aligned && !by_radius) || !has_attach_point(obj, my_ap) || !has_attach_point(t, their_ap) ||
      (by_radius && !std::isfinite(fraction))) {
    fail_attach(obj, g);
    s.done = true;
    return;
  }
  uint32_t& pf = obj->phys.phys_flags;
  // Runs on every docking frame, but a flag is noted in the restore byte only when this goal
  // switched it on. A flag that was set beforehand is therefore left set at the end.
  if (!(pf & PHYS_ATTACH_A)) {
    pf |= PHYS_ATTACH_A;
    restore |= AR_FLAG_20000;
  }
  if (!(pf & PHYS_ATTACH_B)) {
    pf |= PHYS_ATTACH_B;
    restore |= AR_FLAG_40000;
  }
  bool there = false;
  s.has_dir = true;
  if (aligned) {
    // Only docking by attach points switches levelling off; the restore byte remembers it across
    // frames so that it can come back once attached.
    if (pf & PHYS_LEVELING) {
      pf &= ~PHYS_LEVELING;
      restore |= AR_LEVELING;
    }
    vector pos;
    matrix orient;
    if (!AttachComputeAPPlacement(t, their_ap, obj, my_ap, false, false, &pos, &orient)) {
      fail_attach(obj, g);
      s.done = true;
      return;
    }
    // Both calls are made before their results are combined. Joined directly with &&, the turn
    // would not start until the robot had arrived.
    const bool arrived = AIMoveToPos(obj, &pos, 1.0f, true, &s.dir, &s.done);
    const bool turned = AITurnTowardsVectors(obj, obj->ai->max_turn_rate, &orient);
    there = arrived && turned;
  } else {
    // Example for the goal point below: target at x = 100 with size 10, fraction 1.5, normal along
    // +x, and the attach point 2 ahead of the robot's centre. The point belongs at 100 - 15 = 85,
    // so the centre goes to 83.
    vector ap_pos, normal;
    if (!AttachPointPos(obj, my_ap, &ap_pos, true, &normal)) {
      fail_attach(obj, g);
      s.done = true;
      return;
    }
    // Where the robot's centre goes so that its point lies fraction x size out from the target,
    // facing it.
    const vector goal = t->pos - normal * (fraction * t->size) + (obj->pos - ap_pos);
    there = AIMoveToPos(obj, &goal, 1.0f, true, &s.dir, &s.done);
  }
  if (!there) return;
  s.done = true;
  if (aligned) {
    if (g->type == AIG_ATTACH_OBJ) {
      // The carried object has to leave the robot before it can be joined to the target.
      UnattachFromParent(carried);
      AttachObject(t, their_ap, carried, my_ap, true);
    } else if (g->flags & GF_CHILD_OF_TARGET) {
      // Here the target is the first argument and the robot hangs on it; without the flag the two
      // swap places.
      AttachObject(t, their_ap, obj, my_ap, true);
    } else {
      AttachObject(obj, my_ap, t, their_ap, true);
    }
  } else {
    AttachObject(obj, my_ap, t, fraction);
  }
  // Gives back only what the restore byte recorded, then clears those records. The mode bits stay
  // in the byte.
  if (restore & AR_FLAG_20000) pf &= ~PHYS_ATTACH_A;
  if (restore & AR_FLAG_40000) pf &= ~PHYS_ATTACH_B;
  if (restore & AR_LEVELING) pf |= PHYS_LEVELING;
  restore &= static_cast<uint8_t>(~(AR_LEVELING | AR_FLAG_20000 | AR_FLAG_40000));
  g->status &= ~(GS_ATTACHING | GS_REACHED);
  GoalClearGoal(obj, g, AIN_GOAL_COMPLETE);
}

// Towards an object, a wander room, a position or along a path.
void travel_step(object* obj, ai_goal* g, goal_step& s) {
  ai_record* ai = obj->ai;
  // A path, when there is one, is followed unless the goal is in view and its flags allow the
  // short cut.
  const bool direct = ai->path.num_paths == 0 || ((g->status & GS_IN_VIEW) && (g->flags & GF_DIRECT_IN_VIEW));
  if (!direct) {
    // Whatever the path follower reports here becomes done, and ai_move then ignores this frame's
    // direction.
    bool flag = false;
    AIPathFollow(obj, &s.dir, &flag);
    s.has_dir = true;
    s.done = flag;
    return;
  }
  if (g->type == AIG_WANDER_AROUND || g->type == AIG_GET_TO_POS) {
    if (!finite(g->target_pos)) {
      GoalClearGoal(obj, g, AIN_GOAL_FAILED);
      s.done = true;
      return;
    }
    // Only a circle distance under 0.001 means going to the exact point, and only then is the goal
    // completed here. With a wider circle this step just keeps steering.
    const bool arrive = g->circle_dist < 0.001f;
    s.has_dir = true;
    if (AIMoveToPos(obj, &g->target_pos, 1.0f, arrive, &s.dir, &s.done) && arrive) {
      GoalClearGoal(obj, g, AIN_GOAL_COMPLETE);
      s.done = true;
    }
    return;
  }
  // Without a path there is no direction to give. The goal is not cleared, so the warning returns
  // each frame it stays selected.
  if (g->type == AIG_FOLLOW_PATH) {
    LOG_DEBUG("AIG Warning: Follow path has no path");
    return;
  }
  // The target is either the robot's current one, looked up anew each frame, or the object stored
  // in the goal. If it is gone, the goal stays but gives no direction.
  const object* t = ObjGet((g->flags & GF_USE_AI_TARGET) ? ai->target_handle : static_cast<uint32_t>(g->target));
  if (!t) {
    LOG_DEBUG("AIG Warning: No obj for GetToObj.");
    return;
  }
  s.has_dir = true;
  AIMoveToPos(obj, &t->pos, 1.0f, false, &s.dir, &s.done);
}

// Keeping away from the target, and circling it once far enough.
void keep_away_step(object* obj, ai_goal* g, goal_step& s) {
  ai_record* ai = obj->ai;
  const float now = Game_time;
  // Only a fresh sighting drives it away: fleeing an old one took the robot across the room, away
  // from a target that had long gone elsewhere.
  const bool fresh = (ai->status & AIS_TARGET_VISIBLE) || now - ai->last_see_target_time <= FLEE_SIGHTING;
  // Retreat starts inside 70% of the circle: with a circle distance of 50, a target seen at 34
  // drives the robot off and one seen at 36 does not. The gap keeps it from switching back and
  // forth at the circle's edge.
  if (fresh && 0.7f * g->circle_dist > ai->dist_to_target_seen) {
    s.dir = obj->pos - ai->last_target_pos;
    vm_Normalize(&s.dir);
    s.has_dir = true;
    // The time is stamped even when the draw stays silent, so the voice gets one chance in four at
    // most every 5 seconds, not a fresh chance each frame.
    if (ai->sound[2] != 0 && now - ai->last_sound_time[2] > 5.0f) {
      if ((game_rand() & 3) == 0) AIPlayVoice(obj, ai->sound[2], 2);
      ai->last_sound_time[2] = now;
    }
    return;
  }
  // Until the goal counts as reached, the robot closes in on the target's last known place;
  // circling comes after.
  if (!(g->status & GS_REACHED)) {
    s.has_dir = true;
    AIMoveToPos(obj, &ai->last_target_pos, 1.0f, false, &s.dir, &s.done);
    return;
  }
  s.has_dir = true;
  const bool walker = obj->movement_type == MT_WALKING;
  const object* ref = obj;
  // A robot that faces its velocity would swing its own axes round with every sidestep, so it
  // circles by the axes of the goal's object. If that object is gone it simply moves to its right.
  if (ai->flags & AIF_FACE_VELOCITY) {
    ref = ObjGet(static_cast<uint32_t>(g->target));
    if (!ref) {
      s.dir = obj->orient.rvec;
      return;
    }
  }
  // Whole seconds offset by the goal's slot, in a cycle of eight: slot 3 at 12.6 s gives 15, phase
  // 7. Flyers go right, left, up and down for two seconds each. Walkers cannot use up and down, so
  // they get right, left, left, right, which amounts to four seconds each way.
  const int phase = static_cast<int>(static_cast<float>(slot_of(obj, g)) + now) % 8;
  // The remainder takes the sign of its left side, so a negative one is lifted back into 0..7.
  switch (phase < 0 ? phase + 8 : phase) {
    case 0:
    case 1: s.dir = ref->orient.rvec; break;
    case 2:
    case 3: s.dir = ref->orient.rvec * -1.0f; break;
    case 4:
    case 5: s.dir = walker ? ref->orient.rvec * -1.0f : ref->orient.uvec; break;
    default: s.dir = walker ? ref->orient.rvec : ref->orient.uvec * -1.0f; break;
  }
  if (!walker) return;
  int16_t list[MAX_WALKER_SCAN];
  const int n = fvi_ListObjectsNearPoint(&obj->pos, obj->room, WALKER_SPACING, list, MAX_WALKER_SCAN, 0, 0, 1, 1);
  vector sum{0, 0, 0};
  // Starts beyond the spacing, so it doubles as the mark that no neighbour was found.
  float nearest = WALKER_SPACING + 1;
  for (int i = 0; i < n && i < MAX_WALKER_SCAN; i++) {
    if (list[i] < 0 || list[i] >= MAX_OBJECTS) continue;
    const object& o = Objects[list[i]];
    if (&o == obj || o.type != obj->type || o.id != obj->id) continue;
    const vector away = obj->pos - o.pos;
    const float d = vm_Length(&away);
    if (!(d < WALKER_SPACING)) continue;
    // The offset is not normalized, so its length counts too: neighbours 10 and 20 away both add
    // about 6.7, and one 15 away adds the most, 7.5.
    sum += away * (1 - d / WALKER_SPACING);
    nearest = std::min(nearest, d);
  }
  if (!zero(sum) && nearest < WALKER_SPACING) {
    // The nearest neighbour decides how far spacing overrides the strafe. At 10 units b is about
    // 0.67, leaving a third to the circling direction.
    const float b = 1 - nearest / WALKER_SPACING;
    vm_Normalize(&sum);
    s.dir = sum * b + s.dir * (1 - b);
    vm_Normalize(&s.dir);
  }
}

// The object vector a relative move is measured along.
void relative_step(object* obj, ai_goal* g, goal_step& s) {
  object* t = ObjGet(static_cast<uint32_t>(g->target));
  // The distance is a script's raw float.
  if (!t || !std::isfinite(g->circle_dist)) {
    GoalClearGoal(obj, g, AIN_GOAL_FAILED);
    s.done = true;
    return;
  }
  // The low bit is a separate switch handed to AIMoveRelativeObject; the rest picks the axis: 0
  // forward, 2 right, 4 up. Anything else falls back to forward and keeps the low bit, so 7
  // becomes 1.
  int sel = g->subtype;
  if ((sel & ~1) != 0 && (sel & ~1) != 2 && (sel & ~1) != 4) {
    LOG_DEBUG("Invalid vec in AIG_MOVE_RELATIVE_OBJ_VEC bashing to fvec");
    sel &= 1;
  }
  const vector v = (sel & ~1) == 2 ? t->orient.rvec : (sel & ~1) == 4 ? t->orient.uvec : t->orient.fvec;
  s.has_dir = true;
  if (AIMoveRelativeObject(obj, &v, t, g->circle_dist, 1.0f, (sel & 1) != 0, &s.dir, &s.done)) {
    GoalClearGoal(obj, g, AIN_GOAL_COMPLETE);
    s.done = true;
  }
}

// Picks the step for the goal's type. It may clear the goal, so the caller has to check g->used
// afterwards. speed is only ever raised here.
void goal_step_of(object* obj, ai_goal* g, float* speed, goal_step& s) {
  ai_record* ai = obj->ai;
  switch (g->type) {
    case AIG_GUARD_AREA:
      if (g->status & GS_REACHED) return;
      // The post belongs to one room. A robot found in another room, or with an unusable position,
      // takes its present room and place as the new post instead of going back.
      if (g->target != obj->room || !finite(g->target_pos)) {
        g->target = obj->room;
        g->target_pos = obj->pos;
      }
      s.has_dir = true;
      AIMoveToPos(obj, &g->target_pos, 1.0f, false, &s.dir, &s.done);
      return;
    case AIG_ATTACH_TO_OBJ:
    case AIG_ATTACH_OBJ:
      if (g->status & GS_REACHED)
        attach_step(obj, g, s);
      else
        travel_step(obj, g, s);
      return;
    case AIG_GET_TO_OBJ:
    case AIG_WANDER_AROUND:
    case AIG_FOLLOW_PATH:
    case AIG_GET_TO_POS: travel_step(obj, g, s); return;
    case AIG_SCRIPTED: {
      // The scripts answer through ai->move_state, which still holds the pushes gathered earlier
      // in the frame. Whatever it holds after the call is taken as the goal's direction.
      int32_t slot = slot_of(obj, g);
      AINotify(obj, AIN_SCRIPTED_GOAL, &slot);
      if (!finite(ai->move_state)) ai->move_state = vector{0, 0, 0};
      s.dir = ai->move_state;
      // The length carries the speed: whole units count, so a vector 2.7 long asks for a speed of
      // at least 2 and one 0.5 long asks for none. The direction itself goes on at unit length.
      const float len = vm_Length(&s.dir);
      if (len > 0) {
        s.dir = s.dir * (1 / len);
        s.has_dir = true;
      }
      *speed = std::max(*speed, std::floor(len));
      return;
    }
    case AIG_MOVE_RELATIVE_OBJ_VEC: relative_step(obj, g, s); return;
    case AIG_MOVE_AWAY_FROM_OBJ: keep_away_step(obj, g, s); return;
    default:
      // Goal types without a step here still move: the robot heads for the target's last known
      // position.
      LOG_WARNING("AI ERROR: Object %d trying a non-implemented goal", OBJNUM(obj));
      s.has_dir = true;
      AIMoveToPos(obj, &ai->last_target_pos, 1.0f, true, &s.dir, &s.done);
      return;
  }
}

// The boids rule of flocking robots.
void flock_move(object* obj) {
  ai_record* ai = obj->ai;
  vector sum{0, 0, 0};
  // The list holds at most two friends, the nearest first, as AIScanNeighbours left them.
  for (int i = 0; i < Flock_friends.count && i < 2; i++) {
    object* f = Flock_friends.friends[i];
    if (!f) continue;
    const float d = Flock_friends.dist[i];
    AIFlockSeparation(&sum, d, &Flock_friends.dir[i]);
    AIFlockAlignment(&sum, d, f);
    AIFlockCohesion(&sum, d, obj, f);
  }
  // With no friends in range, or with rules that cancel out, the robot keeps flying the way it
  // faces.
  if (zero(sum) || !finite(sum)) sum = obj->orient.fvec;
  if (ROOMNUM_OUTSIDE(obj->room) && (ai->flags & AIF_TERRAIN_BAND)) {
    sum.y *= 0.5f;
    // Height of the robot's underside, not its centre, above the terrain.
    const float h = obj->pos.y - obj->size - GetTerrainHeightAtPos(&obj->pos, nullptr);
    // Outside the band, motion further out is halved and motion back is multiplied by 4. Together
    // with the halving above, a vertical -0.4 below the minimum becomes -0.1, while +0.4 becomes
    // 0.8.
    if (h < ai->terrain_height_min)
      sum.y *= sum.y < 0 ? 0.5f : 4.0f;
    else if (h > ai->terrain_height_max)
      sum.y *= sum.y >= 0 ? 0.5f : 4.0f;
    // Extra lift close to the ground, growing as the height falls. With move_param 0.5 and a
    // minimum of 20 the band is 10 high, and at height 4 it adds 0.6 x 0.5 = 0.3.
    const float floor_band = ai->move_param * ai->terrain_height_min;
    if (floor_band > 0 && h < floor_band) sum.y += (1 - h / floor_band) * ai->move_param;
  }
  // A sum that cannot be normalized is replaced by a fixed world axis, so the robot always gets a
  // valid direction.
  if (!finite(sum) || vm_Normalize(&sum) == 0) sum = vector{1, 0, 0};
  AIMoveTowardsDir(obj, &sum, 1.0f);
  AITurnToDirection(obj, &sum, ai->max_turn_rate);
}

}  // namespace

// ---- Influence and speed ----

void AIGoalSpeedFactor(object* obj, uint32_t goal_flags, float* factor) {
  if (!obj || !obj->ai || !factor) return;
  const ai_record* ai = obj->ai;
  float f = 1.0f;
  // The top two bits of the goal flags choose the fraction: 0x80000000 gives 2, and 0 keeps full
  // speed, 1.
  switch (goal_flags >> 30) {
    case 1: f = ai->speed_fraction_1; break;
    case 2: f = ai->speed_fraction_2; break;
    case 3: f = ai->speed_fraction_3; break;
    default: break;
  }
  f = AIFinite(f);
  // Only raises the factor, so when several goals act in one frame the fastest one sets the speed.
  if (f > *factor) *factor = f;
}

// Order matters: the scripts may rewrite the influence first, then the ramp scales it, and the
// minimum applies last.
float GoalGetInfluence(object* obj, ai_goal* goal) {
  if (!obj || !obj->ai || !goal) return 0.0f;
  if (goal->flags & GF_SCRIPT_INFLUENCE) {
    int32_t slot = slot_of(obj, goal);
    AINotify(obj, AIN_SCRIPTED_INFLUENCE, &slot);
  }
  float inf = AIFinite(goal->influence);
  if (goal->flags & GF_RAMPED_INFLUENCE) {
    // With start 10, full 20, fade 40 and end 60, a distance of 15 gives 0.5, 30 gives 1 and 50
    // gives 0.5. The ramp is not clamped: a distance of 5 gives -0.5, which turns the goal's
    // direction round. An empty slope gives 0 instead of dividing by zero.
    const float d = goal->dist, start = goal->ramp_start, full = goal->ramp_full, fade = goal->ramp_fade,
                end = goal->ramp_end;
    float ramp;
    if (d < full)
      ramp = full <= start ? 0.0f : (d - start) / (full - start);
    else if (d <= fade)
      ramp = 1.0f;
    else
      ramp = end <= fade ? 0.0f : (end - d) / (end - fade);
    inf *= AIFinite(ramp);
  }
  // Applied after the ramp, so it also lifts a result the ramp made zero or negative.
  if (goal->flags & GF_MIN_INFLUENCE) inf = std::max(inf, AIFinite(goal->min_influence));
  return AIFinite(inf);
}

// ---- Avoiding and flocking ----

bool AIComputeAvoidVector(vector* out, object* me, object* other, float range) {
  if (!out || !me || !other || !moves(me)) return false;
  // An object that does not move by physics or walking counts as standing still, whatever its
  // velocity field holds.
  const vector other_vel = moves(other) ? other->phys.velocity : vector{0, 0, 0};
  const vector d = other->pos - me->pos;
  const vector r = me->phys.velocity - other_vel;
  // With almost no relative motion there is no line of travel to step off, so the push goes
  // straight away from the other object.
  if (std::fabs(r.x) < 0.1f && std::fabs(r.y) < 0.1f && std::fabs(r.z) < 0.1f) {
    *out = d * -1.0f;
  } else {
    vector u = r;
    vm_Normalize(&u);
    // How far ahead the other object lies along the relative motion; zero or less means the two
    // are already parting. Otherwise the object's sideways offset is subtracted range times:
    // motion along z, the object at (2, 0, 10) and range 5 give (-8, 0, 10), onwards and to the
    // side away from it.
    const float a = d * u;
    *out = a <= 0 ? d * -1.0f : d - (d - u * a) * range;
  }
  vm_Normalize(out);
  return true;
}

// u points at the friend, so the negative weight pushes away: -2 under 9 units, fading to 0 at 12.
// At 10.5 it is -1.
void AIFlockSeparation(vector* sum, float d, const vector* u) {
  if (!(d <= 12)) return;
  const float w = d < 9 ? -1.0f : -(1 - (d - 9) / 3);
  *sum += *u * (2 * w);
}

// Matches the friend's heading most strongly at 16 units, with weight 3, fading to 0 at 10 and 22.
// At 13 it is 1.5.
void AIFlockAlignment(vector* sum, float d, const object* other) {
  const float off = std::fabs(d - 16);
  if (off <= 6) *sum += other->orient.fvec * (3 * (1 - off / 6));
}

// Pulls towards where the friend is predicted to be, with weight 2 at 90 units falling to 0 at -20
// and 200; at 35 it is 1. The range starts below zero because surface distances go negative on
// overlap. me must have an AI record.
void AIFlockCohesion(vector* sum, float d, object* me, object* other) {
  if (!(d >= -20 && d <= 200)) return;
  vector p;
  AIPredictTargetPos(me, other, &p, me->ai->max_velocity);
  vector v = p - me->pos;
  if (!finite(v) || vm_Normalize(&v) == 0) return;
  *sum += v * (2 * (1 - std::fabs(90 - d) / 110));
}

void AIScanNeighbours(object* obj) {
  // Emptied before any early return, so a robot that does not scan never steers by the friends of
  // the robot scanned before it.
  Flock_friends.count = 0;
  Flock_friends.friends[0] = Flock_friends.friends[1] = nullptr;
  Flock_friends.dist[0] = Flock_friends.dist[1] = 9999999.0f;
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  const float avoid = AIFinite(ai->vision_params[0]);
  float radius;
  // Flocking birds always scan, and over a fixed reach; other robots need the flag and a goal that
  // gives a scan range.
  if (ai->ai_type == AIT_BIRD_FLOCK1) {
    radius = 100 + avoid;
  } else {
    if (!(ai->flags & AIF_SCAN_FRIENDS)) return;
    const float scan = GoalGetScanRange(obj);
    if (scan == 0) return;
    radius = scan + avoid;
  }
  int16_t list[MAX_SCAN];
  const int n = fvi_ListObjectsNearPoint(&obj->pos, obj->room, radius, list, MAX_SCAN, 0, 1, 0, 1);
  vector aim;
  AIGetAimVector(obj, &aim);
  for (int i = 0; i < n && i < MAX_SCAN; i++) {
    if (list[i] < 0 || list[i] >= MAX_OBJECTS) continue;
    object* o = &Objects[list[i]];
    if (o == obj || o->type == OBJ_POWERUP || related(obj, o) || !AIIsFriendOf(obj, o)) continue;
    vector dir = o->pos - obj->pos;
    // The field of view is compared as a cosine: with a unit aim vector, 0.5 admits friends within
    // 60 degrees of it. A friend at the very same position has no direction and is skipped.
    if (vm_Normalize(&dir) == 0 || dir * aim < ai->fov) continue;
    const float d = surface_distance(obj, o);
    // Keeps the two nearest in order by shifting the first down. Friends at 30, 20 and 25 leave 20
    // and 25.
    if (d < Flock_friends.dist[0]) {
      Flock_friends.friends[1] = Flock_friends.friends[0];
      Flock_friends.dist[1] = Flock_friends.dist[0];
      Flock_friends.dir[1] = Flock_friends.dir[0];
      Flock_friends.friends[0] = o;
      Flock_friends.dist[0] = d;
      Flock_friends.dir[0] = dir;
    } else if (d < Flock_friends.dist[1]) {
      Flock_friends.friends[1] = o;
      Flock_friends.dist[1] = d;
      Flock_friends.dir[1] = dir;
    } else {
      continue;
    }
    Flock_friends.count = std::min(Flock_friends.count + 1, 2);
  }
}

// Any room number but 0 passes unchecked; only room 0 has to be in use and have portals.
bool AIInRoomWithPortals(const object* obj) {
  if (!obj) return false;
  if (obj->room != 0) return true;
  return Room_table[0].used && Room_table[0].num_portals > 0 && Room_table[0].portals;
}

// ---- Orientation ----

void AIFaceVelocity(object* obj) {
  if (!obj || !obj->ai) return;
  const vector v = obj->phys.velocity;
  if (finite(v) && vm_Length(&v) > 0.1f) AITurnToDirection(obj, &v, obj->ai->max_turn_rate);
}

void AIFaceTarget(object* obj) {
  if (!obj || !obj->ai || !moves(obj)) return;
  const ai_record* ai = obj->ai;
  // A robot that has no more than noticed something looks where it is going, unless its fifth
  // vision parameter is at least 0.4.
  if ((ai->flags & AIF_FACE_VELOCITY) || (ai->awareness <= AWARE_NOTICE && ai->vision_params[4] < 0.4f)) {
    AIFaceVelocity(obj);
  } else if (live_target(ai)) {
    face_last_target_pos(obj);
  } else {
    AIFaceVelocity(obj);
  }
}

// The orientation bits are tested in a fixed order and the first match wins, so a goal with
// several set follows just one. A slot of -1, which ai_move passes when no goal is selected, turns
// nothing.
void AIOrientToGoal(object* obj, int slot) {
  if (!obj || !obj->ai || slot < 0 || slot >= MAX_GOALS || !moves(obj)) return;
  ai_record* ai = obj->ai;
  ai_goal& g = ai->goals[slot];
  const uint32_t f = g.flags;
  auto face_target_pos = [&] {
    if (live_target(ai))
      face_last_target_pos(obj);
    else
      AIFaceVelocity(obj);
  };
  if (!(f & GF_ORIENT_ANY)) {
    AIFaceTarget(obj);
  } else if (f & GF_ORIENT_NONE) {
  } else if (f & GF_ORIENT_TARGET) {
    face_target_pos();
  } else if ((f & GF_ORIENT_GOAL_OBJ) && (g.type & AIG_OBJECT_TYPES)) {
    // When the goal's object is also the robot's target, the robot faces the last sighting and not
    // the true position, so it does not track a target it cannot sense.
    const object* t = ObjGet(static_cast<uint32_t>(g.target));
    if (!t)
      AIFaceVelocity(obj);
    else if (t->handle == ai->target_handle)
      face_target_pos();
    else
      turn_to(obj, t->pos - obj->pos);
  } else if (f & GF_ORIENT_VELOCITY) {
    AIFaceVelocity(obj);
  } else if (f & GF_ORIENT_SCRIPTED) {
    int32_t s = slot;
    AINotify(obj, AIN_SCRIPTED_ORIENT, &s);
  } else if (f & GF_ORIENT_PATH) {
    orient_along_path(obj, g);
  } else if (f & GF_ORIENT_FVEC_UVEC) {
    turn_to_vectors(obj, g.fvec, g.uvec);
  } else if (f & GF_ORIENT_FVEC) {
    turn_to(obj, g.fvec);
  } else {
    AIFaceTarget(obj);
  }
}

// ---- The frame's movement ----

void ai_move(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  const float now = Game_time;
  // Set afresh every frame, so for these two robots any other change to the dodge flag lasts only
  // until the next move.
  if (obj->type == OBJ_ROBOT && (obj->id == GUIDEBOT_ID || obj->id == GUIDEBOT_RED_ID)) {
    if (ai->flags & AIF_FIRE_WITH_PLAYER)
      ai->flags &= ~AIF_DODGE;
    else
      ai->flags |= AIF_DODGE;
  }
  // Everything below adds to this vector, so last frame's result must be gone first.
  ai->move_state = vector{0, 0, 0};
  float speed = 0;
  int cur_slot = -1;

  if (ai->ai_type == AIT_BIRD_FLOCK1) {
    flock_move(obj);
    return;
  }

  // All of it must hold: no sight and no sound of the target for 7 seconds, and no awareness left.
  // The robot then stops dead instead of drifting, and its goals are not run.
  if (!(ai->flags & AIF_PERSISTENT) && now - ai->last_see_target_time > STOP_AFTER &&
      now - ai->last_hear_target_time > STOP_AFTER && ai->awareness <= 0) {
    obj->phys.velocity = vector{0, 0, 0};
    obj->phys.rotvel = vector{0, 0, 0};
    return;
  }
  if (!moves(obj)) return;
  // A robot that is not persistent and has noticed nothing moves only with a live target and, in
  // room 0, with portals there.
  if (!((live_target(ai) && AIInRoomWithPortals(obj)) || ai->awareness >= AWARE_NOTICE || (ai->flags & AIF_PERSISTENT)))
    return;

  bool dodging = false, avoiding = false;
  // These slots act side by side with the selected goal: dodging and getting around objects add
  // pushes, while melee contributes only a speed.
  for (int slot = NUM_ACTIVATION_LEVELS; slot < MAX_GOALS; slot++) {
    ai_goal& g = ai->goals[slot];
    if (!g.used || !GoalIsSlotEnabled(obj, slot)) continue;
    if (g.type == AIG_DODGE_OBJ) {
      const object* shot = ObjGet(static_cast<uint32_t>(g.target));
      if (!shot || (shot->flags & OF_DEAD)) {
        GoalClearGoal(obj, &g, AIN_GOAL_FAILED);
      } else if (AIDodge(&ai->move_state, obj, shot)) {
        dodging = true;
        AIGoalSpeedFactor(obj, g.flags, &speed);
      } else {
        GoalClearGoal(obj, &g, AIN_GOAL_COMPLETE);
      }
    } else if (g.type == AIG_MELEE_TARGET) {
      AITryMelee(obj);
      AIGoalSpeedFactor(obj, g.flags, &speed);
    } else if (g.type == AIG_GET_AROUND_OBJ) {
      object* t = ObjGet(static_cast<uint32_t>(g.target));
      if (!t || t == obj || related(obj, t)) continue;
      const float r = g.circle_dist;
      const float d = surface_distance(obj, t);
      // A reach of 0 (or a script's NaN) has no inside to push out of.
      if (!(r > 0) || d > r) continue;
      vector v;
      if (AIComputeAvoidVector(&v, obj, t, r)) {
        // The push grows from 0 at the edge of the reach: with a reach of 20 and a gap of 5 it is
        // 0.75 times the influence. Overlapping spheres push harder than 1.
        ai->move_state += v * ((r - d) / r * GoalGetInfluence(obj, &g));
        avoiding = true;
        AIGoalSpeedFactor(obj, g.flags, &speed);
      }
    }
  }

  if (ai->flags & AIF_AUTO_AVOID_FRIENDS) {
    const float avoid = AIFinite(ai->vision_params[0]);
    int16_t list[MAX_SCAN];
    // An avoid distance of zero or less skips the search, which also keeps the division by it
    // below valid.
    const int n =
        avoid > 0 ? fvi_ListObjectsNearPoint(&obj->pos, obj->room, avoid + obj->size, list, MAX_SCAN, 0, 1, 0, 0) : 0;
    for (int i = 0; i < n && i < MAX_SCAN; i++) {
      if (list[i] < 0 || list[i] >= MAX_OBJECTS) continue;
      object* o = &Objects[list[i]];
      if (o == obj || o->type == OBJ_POWERUP || related(obj, o) || !AIIsFriendOf(obj, o)) continue;
      const float d = surface_distance(obj, o);
      vector v;
      if (d <= avoid && AIComputeAvoidVector(&v, obj, o, avoid)) {
        // The floor of 0.01 keeps a friend right at the limit from adding nothing, which would
        // leave a frame marked as avoiding with no direction from it.
        ai->move_state += v * std::max(0.01f, 1 - d / avoid);
        avoiding = true;
        speed = std::max(speed, 1.0f);
      }
    }
  }

  if ((ai->flags & AIF_AVOID_WALLS) && goal_do_avoid_walls(obj, &ai->move_state)) {
    avoiding = true;
    speed = std::max(speed, 1.0f);
  }

  ai_goal* c = GoalSelectCurrent(obj);
  goal_step step;
  float influence = 0;
  if (c) {
    cur_slot = slot_of(obj, c);
    AIGoalSpeedFactor(obj, c->flags, &speed);
    goal_step_of(obj, c, &speed, step);
    // The step may have completed or failed the goal, and a cleared slot's influence must not be
    // read; it stays 0.
    if (c->used) influence = GoalGetInfluence(obj, c);
  }
  const bool gives = step.has_dir && !step.done && finite(step.dir);
  // A push from an earlier dodge keeps working until the next dodge is allowed.
  const bool pending = now < ai->next_dodge_time && !zero(ai->dodge_push) && finite(ai->dodge_push);
  auto add_push = [&] {
    if (!pending) return;
    ai->move_state += ai->dodge_push;
    speed = std::max(speed, AIFinite(ai->speed_fraction_1));
  };
  // A dodge made this frame already put its push into move_state, so the stored one is not added
  // on top.
  if (dodging) {
  } else if (avoiding) {
    add_push();
  } else if (c) {
    // With a goal that gives no direction and nothing pushing, the robot only turns; going on
    // would send it in a random direction.
    if (!pending && !gives) {
      if (ai->max_turn_rate > 0) AIOrientToGoal(obj, cur_slot);
      return;
    }
    add_push();
  } else if (pending) {
    add_push();
  } else {
    // With no goal and no push the robot is told to move to where it already is; both outputs are
    // ignored.
    vector d;
    bool done;
    AIMoveToPos(obj, &obj->pos, 1.0f, false, &d, &done);
    return;
  }
  // The goal's direction joins in even while dodging or avoiding, so a robot still makes way
  // towards its goal; the pushes only bend the course.
  if (gives) ai->move_state += step.dir * influence;

  if (!finite(ai->move_state)) ai->move_state = vector{0, 0, 0};
  // Reached when pushes cancel out exactly, or when a goal with zero influence was the only
  // source. A random direction breaks the deadlock.
  if (zero(ai->move_state)) {
    // Three draws, in this order, for demos to replay.
    const float x = static_cast<float>(game_rand() - 16383);
    const float y = static_cast<float>(game_rand() - 16383);
    const float z = static_cast<float>(game_rand() - 16383);
    ai->move_state = vector{x, y, z};
    // All three draws can come out at zero, and a zero vector cannot be normalized.
    if (zero(ai->move_state)) ai->move_state = obj->orient.fvec;
  }
  vm_Normalize(&ai->move_state);
  // Only the direction of the sum survives the normalizing, so the size of the pushes sets their
  // share of the course and never the speed.
  AIMoveTowardsDir(obj, &ai->move_state, speed);
  if (ai->max_turn_rate > 0) AIOrientToGoal(obj, cur_slot);
}
