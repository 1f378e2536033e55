// Robot animation: the state machine over the kind's table of 5 movement classes x 24 states, the
// fire animation that fires its battery at the fire frame, the per-frame step (with the client's
// replay of received records and turret smoothing) and the melee attack the animation drives.
#include <algorithm>
#include <cmath>

#include "ai/ai_anim.h"
#include "ai/ai_local.h"
#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "gamesound/hlsound.h"
#include "multiplayer/multi_objects.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_battery.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "tables/object_info.h"

namespace {

// Moves a robot's model through ranges of frames and turns the end of a range into game effects.
// AIUpdateAnim takes next_anim_state, settles what the state being left still owes (a melee
// strike, a shot, a new movement class) and has enter_state load the new range, flags and
// follow-up state into the object and its ai_record. ai_do_animation then spends the frame's time
// on that range and raises AIN_ANIM_COMPLETE when it runs out. On clients and in demo playback the
// range comes from the record in anim_update instead, and no state is chosen here.
constexpr uint32_t AF_LOOP = 0x1;
constexpr uint32_t AF_NOTIFY = 0x2;
constexpr int NUM_ANIM_STATES = 30;
// A frame's animation ends at most this many times; below a few ulps of the frame time an
// animation of a tiny length would otherwise never use the time up.
constexpr int MAX_ANIM_PASSES = 32;
constexpr float MELEE_REACH = 5.0f;
constexpr float MELEE_SPHERE_MARGIN = 4.5f;
// Entries of the game's sound table: the two melee hits and the energy drain.
constexpr int SOUND_MELEE_HIT_0 = 6, SOUND_MELEE_HIT_1 = 7, SOUND_ENERGY_DRAIN = 9;
constexpr int DAMAGE_TYPE_MELEE_PLAYER = 3, DAMAGE_TYPE_MELEE_GENERIC = 7;

// Playing flags and next state of states 0..28 (29 takes both from its record).
struct StateRule {
  uint32_t flags;
  // -1 means no follow-up: AIUpdateAnim then leaves the current animation playing.
  int8_t next;
};
// Indexed by state number. Entry 6, for example, plays once, notifies and hands over to 7, while
// entries 0 and 10 loop with no follow-up. The fire states, the scripted state and the two melee
// recoils get their follow-up in enter_state instead.
constexpr StateRule STATE_RULES[NUM_ANIM_STATES - 1] = {
    {AF_LOOP, -1},   {0, -1},        {AF_NOTIFY, 10}, {AF_NOTIFY, 0},  {AF_NOTIFY, 0},  {AF_NOTIFY, 0},
    {AF_NOTIFY, 7},  {AF_NOTIFY, 0}, {AF_NOTIFY, 9},  {AF_NOTIFY, 0},  {AF_LOOP, -1},   {AF_NOTIFY, 10},
    {AF_NOTIFY, 0},  {AF_NOTIFY, 0}, {AF_NOTIFY, 10}, {AF_NOTIFY, 10}, {AF_NOTIFY, 10}, {AF_NOTIFY, 10},
    {AF_NOTIFY, 10}, {AF_NOTIFY, 0}, {AF_NOTIFY, 0},  {AF_NOTIFY, 0},  {AF_NOTIFY, 0},  {AF_NOTIFY, 0},
    {AF_NOTIFY, 0},  {AF_NOTIFY, 0}, {AF_NOTIFY, 0},  {AF_NOTIFY, 28}, {AF_NOTIFY, 0}};

// The entry for class 0, state 0 stands for the whole table; without it neither AIUpdateAnim nor
// ai_do_animation animates the object.
bool has_anim_table(const object* obj) { return AIAnimEntry(obj, 0, 0) != nullptr; }

// A time read from a table, a record or a script: non-finite or negative counts as 0.
float sane_time(float t) { return std::isfinite(t) && t > 0 ? t : 0.0f; }

// True where animation records drive the robot, so the state machine must not run and land strikes
// or fire shots a second time.
bool replaying(void) { return DemoState == DS_PLAYING || NetworkClient(); }

// Callers hold handles rather than pointers across script calls and resolve them here again; an
// object already flagged dead counts as gone.
object* live(uint32_t handle) {
  object* o = ObjGet(handle);
  return o && !(o->flags & OF_DEAD) ? o : nullptr;
}

bool is_player_ship(const object* o) { return o->type == OBJ_PLAYER; }

// The battery fire_battery and its definition and animation mask, or false when any is out of range.
struct FireBattery {
  int b;
  int mask;
  const static_wb_info* def;
};
// Writes to out only on success, so the result must be tested before any field is used.
bool fire_battery_of(object* obj, int b, FireBattery* out) {
  if (b < 0 || b >= MAX_WBS_PER_OBJ || b >= WBBatteryCount(obj) || !obj->weapon_batteries) return false;
  const static_wb_info* def = WBGetDefinition(obj, b);
  const int m = obj->weapon_batteries[b].anim_mask;
  if (!def || m >= MAX_WB_FIRING_MASKS) return false;
  *out = {b, m, def};
  return true;
}

// Plays a sound at an object for this machine, the clients and a recorded demo.
void play_everywhere(object* at, int sound, int priority) {
  Sound_system.Play3dSoundAtObject(sound, priority, at, 1.0f);
  if (NetworkServer()) MultiPlay3dSound(sound, OBJNUM(at), priority);
  if (DemoState == DS_RECORDING) DemoWrite3dSound(OBJNUM(at), sound, 0.5f);
}

// Applies the waiting received animation record (clients and demo playback).
void apply_received(object* obj) {
  // Cleared before the early return below, and the record can only set AF_LOOP, so an animation on
  // a replaying machine raises no completion and starts no transition.
  obj->anim_flags &= ~AF_NOTIFY;
  anim_state_record& rec = obj->anim_update;
  if (!(rec.flags & ASR_WAITING)) {
    LOG_DEBUG("Update Anim: Early bail");
    return;
  }
  // The record carries the frame in 256ths: 640 stands for frame 2.5.
  obj->anim_frame = static_cast<float>(rec.frame_256) / 256.0f;
  obj->anim_start_frame = rec.start_frame;
  obj->anim_end_frame = rec.end_frame;
  obj->anim_time = sane_time(rec.anim_time);
  obj->anim_value = AIFinite(rec.anim_value);
  obj->anim_flags = (rec.flags & ASR_LOOPING) ? AF_LOOP : 0;
  // ASR_WAITING stays set; this mark is what keeps ai_do_animation from applying the same record
  // again in the next frame and throwing the animation back to its start.
  rec.flags |= ASR_APPLIED;
}

void fire_sound(object* obj, ai_record* ai) {
  const float now = Game_time;
  if (ai->sound[0] == 0 || !(now - ai->last_sound_time[0] > 5.0f)) return;
  // Three draws in four play the voice. The timer restarts either way, so a silent draw also costs
  // five seconds.
  if (game_rand() & 3) AIPlayVoice(obj, ai->sound[0], 2);
  ai->last_sound_time[0] = now;
}

void state_sound(object* obj, ai_record* ai, int n, int k) {
  const anim_entry* e = n < NUM_ANIMS_PER_CLASS ? AIAnimEntry(obj, k, n) : nullptr;
  const int sound = e ? e->sound : 0;
  if (sound == 0) {
    ai->anim_sound = -1;
    return;
  }
  ai->anim_sound = static_cast<int16_t>(sound);
  // The handle is kept so that the next AIUpdateAnim can stop the sound's looping when the state
  // changes.
  ai->anim_sound_handle = Sound_system.Play3dSoundAtObject(sound, 1, obj, 1.0f);
}

// Leaving the fire state: the shot leaves at the fire frame of the battery's animation.
void leave_fire_state(object* obj) {
  FireBattery fb;
  if (!fire_battery_of(obj, obj->ai->fire_battery, &fb)) return;
  // The fire frame is in place just for the shot. Putting the old frame back matters when
  // enter_state then fails or enters a state that holds the current frame.
  const float frame = obj->anim_frame;
  obj->anim_frame = fb.def->anim_fire_frame[fb.mask];
  WBFireBattery(obj, fb.def, fb.b, fb.b, 1.0f);
  obj->ai->status &= ~AIS_FIRE_PENDING;
  obj->anim_frame = frame;
}

void apply_class_change(object* obj, int ended) {
  // Both runs of five transition states fold onto the same classes: offsets 2 and 7 from
  // AS_IDLE_TO_CLASS_0 each give class 2. This relies on the alert run following the idle run
  // directly in the enum.
  const int k = (ended - AS_IDLE_TO_CLASS_0) % NUM_MOVEMENT_CLASSES;
  obj->ai->movement_class = static_cast<uint8_t>(k);
  switch (k) {
    case 0:
      // An object without movement stays that way in class 0; the other classes set a movement
      // type regardless.
      if (obj->movement_type != MT_NONE) obj->movement_type = MT_WALKING;
      break;
    case 1:
    case 4: obj->movement_type = MT_PHYSICS; break;
    default: obj->movement_type = MT_WALKING; break;
  }
}

// Next states can come from records and goal code; this bound protects the lookup in STATE_RULES.
bool valid_next(int n) { return n == -1 || (n >= 0 && n < NUM_ANIM_STATES); }

// Sets up state n; false when its data cannot be used (the animation then holds as it is).
// *chain is set to the state to continue with at once (fire animations without frames), else -1.
bool enter_state(object* obj, int n, int k, int* chain) {
  ai_record* ai = obj->ai;
  *chain = -1;
  if (n == AS_FIRE || n == AS_FIRE_RECOIL) {
    FireBattery fb;
    if (!fire_battery_of(obj, ai->fire_battery, &fb)) return false;
    const static_wb_info& d = *fb.def;
    const float first = d.anim_start_frame[fb.mask], fire = d.anim_fire_frame[fb.mask];
    const float last = d.anim_end_frame[fb.mask], whole = sane_time(d.anim_time[fb.mask]);
    // The battery's animation is split at its fire frame: AS_FIRE plays up to it and
    // AS_FIRE_RECOIL plays the rest, so the shot falls on the change between the two.
    const float start = n == AS_FIRE ? first : fire, end = n == AS_FIRE ? fire : last;
    // With no frames to play, the state is still recorded as entered. The caller's next pass then
    // finds AS_FIRE as the old state and fires the shot, so a battery without a lead-in still
    // shoots.
    if (!(start < end)) {
      *chain = n == AS_FIRE ? AS_FIRE_RECOIL : AS_ALERT;
      ai->anim_state = static_cast<int8_t>(n);
      return true;
    }
    const float span = last - first;
    obj->anim_start_frame = start;
    obj->anim_end_frame = end;
    // Each part gets its share of the whole time. With frames 10 to 30, the fire frame at 16 and 2
    // seconds in all, AS_FIRE lasts 6/20 * 2 = 0.6 seconds and the recoil 1.4.
    obj->anim_time = span > 0 ? (end - start) / span * whole : 0.0f;
    obj->anim_frame = start;
    obj->anim_flags = AF_NOTIFY;
    ai->next_anim_state = static_cast<int8_t>(n == AS_FIRE ? AS_FIRE_RECOIL : AS_ALERT);
    ai->anim_state = static_cast<int8_t>(n);
    return true;
  }
  if (n == AS_SCRIPTED) {
    const anim_state_record& rec = obj->anim_update;
    obj->anim_start_frame = rec.start_frame;
    obj->anim_end_frame = rec.end_frame;
    obj->anim_time = sane_time(rec.anim_time);
    obj->anim_flags = rec.flags & (AF_LOOP | AF_NOTIFY);
    // An unusable follow-up becomes -1, so the scripted animation ends without a transition.
    ai->next_anim_state = static_cast<int8_t>(valid_next(rec.next_anim_type) ? rec.next_anim_type : -1);
    obj->anim_frame = obj->anim_start_frame;
    ai->anim_state = static_cast<int8_t>(n);
    return true;
  }
  if (n >= NUM_ANIMS_PER_CLASS) {
    // States beyond the table play nothing of their own: the current frame holds until the end
    // notification moves on.
    obj->anim_start_frame = obj->anim_end_frame = obj->anim_frame;
    // Equal start and end frames make the next ai_do_animation step report completion at once when
    // AF_NOTIFY is set.
    obj->anim_time = 0;
  } else {
    const anim_entry* e = AIAnimEntry(obj, k, n);
    // Leaves before anything is written, so the old state, range and flags stay consistent with
    // one another.
    if (!e) return false;
    obj->anim_start_frame = e->from;
    obj->anim_end_frame = e->to;
    obj->anim_time = sane_time(e->time);
    obj->anim_frame = obj->anim_start_frame;
  }
  ai->anim_state = static_cast<int8_t>(n);
  obj->anim_flags = STATE_RULES[n].flags;
  ai->next_anim_state = STATE_RULES[n].next;
  if (n == AS_MELEE1_RECOIL || n == AS_MELEE2_RECOIL) {
    // A new attack requested here keeps the flags and next state the goal code set.
    obj->anim_flags = AF_NOTIFY;
    // Must be set before AITryMelee: the goal it may add writes its own next state, which a later
    // assignment would undo.
    ai->next_anim_state = AS_ALERT;
    AITryMelee(obj);
  }
  return true;
}

// Whether segment a-b passes within r of c.
bool segment_meets_sphere(const vector& a, const vector& b, const vector& c, float r) {
  const vector ab = b - a;
  const float len2 = ab * ab;
  // t is the position of c's projection along the segment, and the clamp swaps a projection past
  // an end for that end. With a = (0,0,0), b = (10,0,0) and c = (12,3,0), t falls from 1.2 to 1
  // and the squared distance is 13, a hit for r = 4 but not for r = 3. A segment of length 0 is
  // tested as the point a.
  float t = len2 > 0 ? ((c - a) * ab) / len2 : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const vector closest = a + ab * t;
  const vector off = c - closest;
  return off * off <= r * r;
}

// Turret smoothing on a client: from the angles before the update towards the received ones.
void smooth_turrets(object* obj) {
  // Bit 1 marks freshly received angles and bit 2 a turn under way; with neither set there is
  // nothing to do.
  if (!(obj->turret_update_pending & 3) || !obj->turret_angles || !obj->turret_target_angles) return;
  const int model = obj->model_num;
  if (model < 0 || model >= MAX_POLY_MODELS || !Poly_models[model].used || !obj->weapon_batteries) return;
  const poly_model& pm = Poly_models[model];
  const int batteries = std::min({pm.num_wbs, MAX_WBS_PER_OBJ, WBBatteryCount(obj)});
  const float now = Game_time;
  // Despite its name, turret_target_angles holds the angles the turn started from; the received
  // ones are in turret_angles.
  float* prev = obj->turret_target_angles;
  const float* next = obj->turret_angles;
  // The index i runs on across batteries: if battery 0 has 2 turrets, the first turret of battery
  // 1 is number 2 in both angle arrays.
  const auto each_turret = [&](auto&& fn) {
    int i = 0;
    for (int b = 0; b < batteries; b++) {
      const int turrets = std::min<int>(pm.poly_wb[b].num_turrets, MAX_WB_TURRETS_STATE);
      for (int t = 0; t < turrets && i < obj->num_turrets; t++, i++) fn(obj->weapon_batteries[b].turret_target[t], i);
    }
  };
  // The starting angles are copied once per update. Later frames must blend from this copy,
  // because the turret's current angle changes with each step.
  if (obj->turret_update_pending & 1) {
    each_turret([&](float& cur, int i) { prev[i] = cur; });
    obj->turret_last_update = now;
    obj->turret_update_pending = 2;
  }
  const int slot = Player_num >= 0 && Player_num < MAX_NET_PLAYERS ? Player_num : 0;
  // The floor of 1 avoids a division by zero and limits a turn to one second.
  const float pps = std::max<float>(1.0f, NetPlayers[slot].packets_per_second);
  if (DemoState == DS_PLAYING || now >= obj->turret_last_update + 1.0f / pps) {
    each_turret([&](float& cur, int i) { cur = AIFinite(next[i]); });
    obj->turret_update_pending = 0;
    return;
  }
  // Part of the packet interval gone by, below 1 because of the return above: 0.05 seconds at 10
  // packets per second gives 0.5.
  const float e = (now - obj->turret_last_update) * pps;
  each_turret([&](float& cur, int i) {
    const float o = AIFinite(prev[i]), n = AIFinite(next[i]);
    if (std::fabs(n - o) < 0.5f) {
      cur = o * (1 - e) + n * e;
      return;
    }
    // The short way round across the wrap.
    float a = o + (n - o > 0 ? -1.0f : 1.0f) * (1 - std::fabs(n - o)) * e;
    // From 0.9 to 0.1 the short way is 0.2 upwards; at e = 0.75 that gives 1.05, which wraps to
    // 0.05.
    if (a < 0) a += 1.0f;
    if (a > 1) a -= 1.0f;
    cur = a;
  });
}

// A server tells its clients the state the robot plays now, and a recording demo keeps it.
void replicate(object* obj) {
  if (NetworkServer()) MultiAddObjAnimUpdate(OBJNUM(obj));
  if (DemoState == DS_RECORDING) DemoWriteObjAnim(OBJNUM(obj));
}

}  // namespace

void AIUpdateAnim(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  // Runs before the replay branch, so a sound left looping is stopped on clients too.
  if (ai->anim_sound_handle != 0 && Sound_system.IsSoundPlaying(ai->anim_sound_handle))
    Sound_system.StopSoundLooping(ai->anim_sound_handle);
  if (!has_anim_table(obj)) return;
  if (replaying()) {
    apply_received(obj);
    return;
  }
  int n = ai->next_anim_state;
  const int k = ai->movement_class;
  if (!valid_next(n) || k >= NUM_MOVEMENT_CLASSES) return;
  const float now = Game_time;
  // Tougher robots flinch less often: 20 shields give 20 / 10 + 1 = 3 seconds until the next
  // flinch, and from 33 shields up the cap of 4.3 applies.
  if (n == AS_FLINCH) ai->next_flinch_time = now + std::min(AIFinite(obj->shields) / 10.0f + 1.0f, 4.3f);
  int cls = k;
  // A transition that has just ended changes the class first, so that the sound and the table
  // entry below are looked up for the new class.
  if (ai->anim_state >= AS_IDLE_TO_CLASS_0 && ai->anim_state <= AS_ALERT_TO_CLASS_0 + 4) {
    apply_class_change(obj, ai->anim_state);
    cls = ai->movement_class;
  }
  if (n == AS_FIRE)
    fire_sound(obj, ai);
  else if (n != -1 && n != AS_FIRE_RECOIL)
    state_sound(obj, ai, n, cls);
  if (n == -1) {
    replicate(obj);
    return;
  }
  // At most the fire state, its recoil and the alert state follow one another here.
  for (int pass = 0; pass < 3 && n >= 0; pass++) {
    const int old = ai->anim_state;
    // The strike has to come before enter_state, because AIMeleeStrike reads anim_state to tell
    // which attack it was.
    if (old == AS_MELEE1 || old == AS_MELEE2) AIMeleeStrike(obj);
    if (old == AS_FIRE) leave_fire_state(obj);
    int chain = -1;
    // A state that cannot be entered is not replicated.
    if (!enter_state(obj, n, cls, &chain)) return;
    n = chain;
  }
  replicate(obj);
}

void ai_do_animation(object* obj, float frame_time) {
  if (!obj || !obj->ai || !has_anim_table(obj)) return;
  ai_record* ai = obj->ai;
  if (replaying()) {
    if ((obj->anim_update.flags & ASR_WAITING) && !(obj->anim_update.flags & ASR_APPLIED)) AIUpdateAnim(obj);
    smooth_turrets(obj);
  } else if (ai->anim_state == AS_FIRE) {
    FireBattery fb;
    if (fire_battery_of(obj, ai->anim_fire_battery, &fb)) {
      if (fb.def->flags & WBF_SPRAY) obj->weapon_fire_flags |= 0x1;
      if (fb.def->flags & WBF_ON_OFF) obj->weapon_fire_flags |= 0x2;
      if (DemoState == DS_RECORDING) DemoWriteObjWeaponFlags(OBJNUM(obj));
    }
  }
  const int batteries = std::min(WBBatteryCount(obj), MAX_WBS_PER_OBJ);
  for (int b = 0; b < batteries && obj->weapon_batteries; b++) {
    if (obj->weapon_batteries[b].flags & DWBF_ANIMATING) WBUpdateFireAnim(obj, WBGetDefinition(obj, b), b);
  }

  float a = std::isfinite(frame_time) && frame_time > 0 ? frame_time : 0.0f;
  for (int pass = 0; pass < MAX_ANIM_PASSES; pass++) {
    // Read again on each pass, since the notification at the end of a pass may have switched to
    // another animation.
    const float s = obj->anim_start_frame, e = obj->anim_end_frame;
    float t = sane_time(obj->anim_time);
    if (obj->movement_type == MT_WALKING && ai->movement_class == MC_WALKING &&
        (ai->anim_state == AS_ALERT || ai->anim_state == AS_IDLE)) {
      // The walk cycle follows the speed.
      const float speed = vm_Length(&obj->phys.velocity);
      float f = ai->max_velocity > 0 ? speed / ai->max_velocity : 0.0f;
      // Turning keeps the legs moving at low speed. At speed 2 of 10 with a turn rate of 8000, f
      // is 0.2 + 0.2 = 0.4, and a cycle of 1 second takes 2.5.
      if (f < 0.7f) f = std::min(1.0f, f + vm_Length(&obj->phys.rotvel) / 40000.0f);
      // A robot waiting to change class keeps at least this pace, so its cycle reaches the end
      // even when it stands still.
      if (ai->next_anim_state == AS_ALERT_TO_CLASS_0 || ai->next_anim_state == AS_IDLE_TO_CLASS_0)
        f = std::max(f, 0.15f);
      if (!(f > 0)) return;
      t /= f;
    }
    const bool notify = obj->anim_flags & AF_NOTIFY;
    // The exact comparison works because a finished animation is set to e itself. A range of a
    // single frame ends here as well, looping or not.
    if ((!(obj->anim_flags & AF_LOOP) && obj->anim_frame == e) || s == e) {
      if (notify) AINotify(obj, AIN_ANIM_COMPLETE, &a);
      return;
    }
    // Has to precede the division by t below; an animation of no length jumps to its last frame.
    if (t <= 0) {
      obj->anim_frame = e;
      if (notify) AINotify(obj, AIN_ANIM_COMPLETE, &a);
      return;
    }
    // Written as a negation so that a NaN frame is corrected too.
    if (!(obj->anim_frame >= s && obj->anim_frame <= e)) {
      LOG_DEBUG("AI/Animation: Correcting for an incorrect frame number");
      obj->anim_frame = s;
    }
    // Equal ends have already returned, so this catches a reversed or NaN range and holds its
    // first frame.
    if (!(e > s)) {
      obj->anim_frame = s;
      break;
    }
    // Frames covered in the time left. With frames 0 to 10 lasting 1 second, the frame at 8 and a
    // = 0.5, d is 5; the last 2 frames use 0.2 seconds and 0.3 are left for the next pass.
    const float d = (e - s) / t * a;
    if (!(obj->anim_frame + d >= e)) {
      obj->anim_frame += d;
      break;
    }
    // d is 0 only when no time is left: an animation standing on its last frame ends here.
    a = d > 0 ? a - (e - obj->anim_frame) * a / d : 0.0f;
    // Set before the notification, so that an animation started by the handler keeps its own first
    // frame.
    obj->anim_frame = (obj->anim_flags & AF_LOOP) ? s : e;
    if (notify) AINotify(obj, AIN_ANIM_COMPLETE, &a);
  }
  const float s = obj->anim_start_frame, e = obj->anim_end_frame;
  if (obj->anim_frame < s - 0.001f || obj->anim_frame > e + 0.001f)
    LOG_DEBUG("AI ANIM from %0.6f (%0.6f) to %0.6f", s, obj->anim_frame, e);
  // Skipped for a reversed range, since std::clamp requires its lower bound not to exceed the
  // upper.
  if (e >= s) obj->anim_frame = std::clamp(obj->anim_frame, s, e);
}

bool AIMeleeCanReach(object* obj) {
  if (!obj || !obj->ai) return false;
  const ai_record* ai = obj->ai;
  const float s = obj->anim_start_frame, e = obj->anim_end_frame;
  // Seconds until the current animation ends: frame 15 of 10 to 20, lasting 1 second, leaves 0.5.
  const float left = e != s ? sane_time(obj->anim_time) / (e - s) * (e - obj->anim_frame) : 0.0f;
  const object* target = live(ai->target_handle);
  if (!target || !(ai->dist_to_target_seen <= 100.0f)) return false;
  if (vm_Distance(&obj->pos, &target->pos) <= MELEE_REACH) return true;
  float t = 0;
  int attacks = 0;
  for (const auto& [flag, state] : {std::pair{AIF_MELEE1, AS_MELEE1}, std::pair{AIF_MELEE2, AS_MELEE2}}) {
    if (!(ai->flags & flag)) continue;
    const anim_entry* entry = AIAnimEntry(obj, ai->movement_class, state);
    t += entry ? sane_time(entry->time) : 0.0f;
    attacks++;
  }
  if (attacks == 0) return false;
  // Which attack will be picked is not known yet, so the mean length is used: 0.6 and 1.0 seconds
  // give 0.8.
  t /= static_cast<float>(attacks);
  const bool target_moves = target->movement_type == MT_PHYSICS;
  vector w{0, 0, 0};
  if (obj->movement_type == MT_PHYSICS) {
    // With the target's velocity subtracted, the target can be treated as standing still. A
    // negative product with the direction to it means the gap is widening.
    w = target_moves ? obj->phys.velocity - target->phys.velocity : obj->phys.velocity;
    if (w * ai->last_vec_to_target < 0) return false;
  } else if (target_moves) {
    w = -target->phys.velocity;
  }
  // Where the robot would be, relative to the target, when the attack ends; the path there has to
  // touch a sphere of both sizes plus the margin.
  const vector p = obj->pos + w * (left + Frametime + t);
  return segment_meets_sphere(obj->pos, p, target->pos, target->size + obj->size + MELEE_SPHERE_MARGIN);
}

bool AITryMelee(object* obj) {
  if (!obj || !obj->ai) return false;
  ai_record* ai = obj->ai;
  const float now = Game_time;
  const bool sensed = now - ai->last_see_target_time <= 4.0f || now - ai->last_hear_target_time <= 4.0f;
  if (!live(ai->target_handle) || !sensed || !(ai->awareness > AWARE_NOTICE) || now < ai->next_melee_time) {
    ai->status &= ~AIS_MELEE_ENGAGED;
    return false;
  }
  // An attack is already queued, so the robot stays engaged but no second goal is added.
  if (ai->next_anim_state == AS_MELEE1 || ai->next_anim_state == AS_MELEE2) {
    ai->status |= AIS_MELEE_ENGAGED;
    return false;
  }
  const bool one = ai->flags & AIF_MELEE1, two = ai->flags & AIF_MELEE2;
  if (!one && !two) {
    ai->status &= ~AIS_MELEE_ENGAGED;
    return false;
  }
  // Set before the tests of reach and facing, so a robot still closing in already counts as
  // engaged.
  ai->status |= AIS_MELEE_ENGAGED;
  if (!AIMeleeCanReach(obj)) return false;
  vector fwd = obj->orient.fvec;
  vm_Normalize(&fwd);
  // The target must lie within about 37 degrees of straight ahead.
  if (fwd * ai->last_vec_to_target < 0.8f) return false;
  const bool first = one && two ? game_rand() > 0x3fff : one;
  const uint8_t block[4] = {0, 0, 0, static_cast<uint8_t>(first ? 1 : 0)};
  return GoalAddGoal(obj, AIG_MELEE_ATTACK, block, 100, 1.0f, 0, -1, 0) == 0;
}

void AIMeleeStrike(object* obj) {
  if (!obj || !obj->ai) return;
  ai_record* ai = obj->ai;
  const int attack = ai->anim_state == AS_MELEE2 ? 1 : 0;
  // The delay until the next attack starts even when this one misses.
  ai->next_melee_time = Game_time + AIFinite(ai->melee_latency[attack]);
  const float damage = ai->melee_damage[attack];
  ai_melee_info info{ai->target_handle, attack};
  AINotify(obj, AIN_MELEE_ATTACK, &info);
  object* target = live(ai->target_handle);
  if (!target || !(ai->dist_to_target <= MELEE_REACH)) return;
  AINotify(obj, AIN_MELEE_HIT, &info);
  // The notifications run scripts, which may have removed the target.
  target = live(ai->target_handle);
  if (!target) return;
  // A damage of 1 or more hurts and exactly 0 drains energy; values in between do neither.
  if (damage >= 1) {
    play_everywhere(target, (game_rand() & 1) ? SOUND_MELEE_HIT_1 : SOUND_MELEE_HIT_0, 4);
    if (is_player_ship(target))
      ApplyDamageToPlayer(target, obj, DAMAGE_TYPE_MELEE_PLAYER, damage);
    else
      ApplyDamageToGeneric(target, obj, DAMAGE_TYPE_MELEE_GENERIC, damage);
  } else if (damage == 0) {
    play_everywhere(target, SOUND_ENERGY_DRAIN, 4);
    if (!is_player_ship(target) || target->id >= MAX_PLAYERS) return;
    const float scale = Diff_scale_table[DIFF_MELEE_DRAIN][std::clamp(WeaponDifficultyLevel(), 0, 4)];
    // Takes 14 to 18 units times the difficulty scale, but no more than the player has: a draw of
    // 17 at scale 0.5 takes 8.5.
    const float drain = std::min(Players[target->id].energy, static_cast<float>(game_rand() % 5 + 14) * scale);
    DrainPlayerEnergy(target->id, std::max(0.0f, drain));
  }
}

void AIAnimFireBattery(object* obj) {
  if (!obj || !obj->ai) return;
  FireBattery fb;
  // Fires in the current pose, without the switch to the fire frame that leave_fire_state makes.
  // The pending flag is cleared even if the battery is out of range.
  if (fire_battery_of(obj, obj->ai->fire_battery, &fb)) WBFireBattery(obj, fb.def, fb.b, fb.b, 1.0f);
  obj->ai->status &= ~AIS_FIRE_PENDING;
}
