// The particle spewers: slot keeping with handles, the correction of requests, and the per-frame
// pass that emits each active spewer's effects from a fixed point or from an object's gun point.
#include "objects/spew.h"

#include <cstring>

#include "common/game_time.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/vis_effect.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"

// Keeps a fixed table of running effect sources and turns elapsed frame time into moving effects.
// SpewCreate checks a request, takes a free slot and returns a handle, and SpewEmitAll then counts
// that slot's timer down and emits whenever it drops below zero. The functions share Spew_table
// and Spew_count, so SpewInit has to run before the first SpewCreate. A slot is free when in_use
// is 0, which clear_slot brings about for every ending: expiry, a lost object, a bad effect id or
// SpewClear.
spewer Spew_table[MAX_SPEWERS];
int32_t Spew_count;

namespace {

constexpr int MAX_SPEWS_PER_FRAME = 5;
constexpr uint32_t CLEARED_PHYS_FLAGS = 0x800;
constexpr uint32_t OF_MOVED_THIS_FRAME = 0x20;

void clear_slot(spewer& s) {
  std::memset(&s, 0, sizeof s);
  s.effect_id = FB_SMOKE_PUFF;
  s.phys_flags = CLEARED_PHYS_FLAGS;
}

// The object a spewer follows, or null when its handle no longer names a live object.
object* spewer_object(const spewer& s) {
  // Zero is what clear_slot leaves in the source, so it counts as no object, just like
  // OBJECT_HANDLE_NONE.
  const uint32_t h = static_cast<uint32_t>(s.source.obj.obj_handle);
  if (h == 0 || h == OBJECT_HANDLE_NONE) return nullptr;
  return ObjGet(h);
}

// The object's model, paged in; null without one.
poly_model* model_of(object* obj) {
  if (!obj || !(obj->flags & OF_POLYGON_OBJECT)) return nullptr;
  poly_model* pm = GetPolymodelPointer(obj->model_num);
  return pm && pm->submodel ? pm : nullptr;
}

// Whether the gun point must be computed again this frame: the object (or what it is attached to)
// moved, or its animation cycle is not empty.
bool object_moves(object* obj) {
  // An attached object can be carried along by its topmost parent, so that parent's flag is tested
  // too, but only when physics moves it. A non-empty animation range counts as movement in every
  // frame, even for an object standing still.
  if (obj->flags & OF_MOVED_THIS_FRAME) return true;
  if (obj->flags & OF_ATTACHED) {
    const object* top = ObjGet(obj->attach_ultimate_parent);
    if (top && top->movement_type == MT_PHYSICS && (top->flags & OF_MOVED_THIS_FRAME)) return true;
  }
  return (obj->flags & OF_POLYGON_OBJECT) && obj->anim_end_frame != obj->anim_start_frame;
}

// v varied by up to a quarter either way from one draw of the game random generator.
float vary(float v) {
  // A draw of 0 turns 4 into about 5, 16383 leaves it at 4, and 32767 turns it into about 3.
  const int r = game_rand();
  return v + v * 0.5f * static_cast<float>(16383 - r) / 32767.0f;
}

}  // namespace

// Decides from the flags of the gun's submodel and its parents up to the root. SpewCreate stores
// the answer once as SPS_MOVING_GUN, so the walk is not repeated every frame.
bool IsGunOnMovingSubmodel(object* obj, int gun) {
  poly_model* pm = model_of(obj);
  if (!pm || pm->n_guns <= 0 || !pm->gun_slots || gun < 0 || gun >= pm->n_guns) return false;
  const object_model_fields fields = ObjGetModelFields(obj);
  float times[MAX_SUBOBJECTS] = {};
  ComputeObjectSubmodelTimes(&fields, times);
  SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
  // Walk up from the gun's submodel; a parent chain from a damaged file ends after n_models steps.
  int sm = pm->gun_slots[gun].parent;
  for (int steps = 0; sm >= 0 && sm < pm->n_models && steps <= pm->n_models; steps++) {
    if (pm->submodel[sm].flags & (SOF_ROTATE | SOF_TURRET)) return true;
    sm = pm->submodel[sm].parent;
  }
  return false;
}

int32_t SpewCreate(spew_request* request) {
  if (!request) return -1;
  spew_request& r = *request;
  if (r.drag < 0) r.drag = 0;
  // The unsigned comparison also refuses negative ids, since -1 becomes the largest 32-bit value.
  if (static_cast<uint32_t>(r.effect_id) > static_cast<uint32_t>(FB_ELECTRIC_BOLT_FX)) return -1;
  if (r.life_time < 0) r.life_time = 0;
  if (r.longevity < 0) r.longevity = 0;
  if (r.mass < 0) r.mass = 0;
  if (r.size < 1) r.size = 1;
  if (r.speed < 0) r.speed = 0;
  // Written as a negated test so that a NaN interval is replaced too; "<= 0" would let it through.
  if (!(r.interval > 0)) r.interval = 0.001f;

  object* obj = nullptr;
  if (r.use_obj) {
    const uint32_t h = static_cast<uint32_t>(r.source.obj.obj_handle);
    if (h == 0 || h == OBJECT_HANDLE_NONE) return -1;
    obj = ObjGet(h);
    if (!obj || r.source.obj.gun_point < 0) return -1;
    const poly_model* pm = model_of(obj);
    if (!pm || r.source.obj.gun_point >= pm->n_guns) return -1;
  }
  int slot = 0;
  while (slot < MAX_SPEWERS && Spew_table[slot].in_use) slot++;
  if (slot == MAX_SPEWERS) return -1;

  // Counted only after the last refusal, so a failed request changes neither the count nor the
  // table.
  Spew_count++;
  spewer& s = Spew_table[slot];
  clear_slot(s);
  s.in_use = 1;
  s.random_flags = r.random_flags;
  s.use_obj = r.use_obj;
  s.make_napalm = r.make_napalm;
  s.state_flags = 0;
  if (r.use_obj) {
    s.source.obj.obj_handle = r.source.obj.obj_handle;
    s.source.obj.gun_point = r.source.obj.gun_point;
    // The cleared slot holds a zero gun position, so the first emission must compute the real one.
    s.state_flags = SPS_RECOMPUTE_GUN;
    if (IsGunOnMovingSubmodel(obj, r.source.obj.gun_point)) s.state_flags |= SPS_MOVING_GUN;
  } else {
    s.source.pos = r.source.pos;
    s.direction = r.direction;
    s.room = r.room;
  }
  s.effect_id = r.effect_id;
  s.phys_flags = r.phys_flags;
  s.drag = r.drag;
  s.mass = r.mass;
  s.interval = r.interval;
  s.longevity = r.longevity;
  s.life_time = r.life_time;
  s.size = r.size;
  s.speed = r.speed;
  s.time_until_next = r.interval;
  s.start_time = Game_time;
  // Slot 7 taken by creation 258 gives 2 in the upper byte, hence 0x20007.
  s.handle = slot | (Spew_count & 0xFF) << 16;
  return s.handle;
}

void SpewClear(int32_t handle, uint8_t force) {
  // A failed SpewCreate's -1 yields slot 255 here and is ignored, even with force set. Otherwise
  // force clears whichever spewer now holds the slot.
  const int slot = handle & 0xFF;
  if (slot >= MAX_SPEWERS) return;
  if (force || Spew_table[slot].handle == handle) clear_slot(Spew_table[slot]);
}

void SpewInit() {
  LOG_INFO("Initializing Spew System");
  Spew_count = 0;
  for (spewer& s : Spew_table) clear_slot(s);
  LOG_INFO("Done Initializing Spew System");
}

void SpewEmitAll() {
  for (spewer& s : Spew_table) {
    if (!s.in_use) continue;
    s.time_until_next -= Frametime;
    if (s.make_napalm) s.random_flags = 0;
    // Between emissions a lost object still frees the slot at once, and any movement is remembered
    // in SPS_RECOMPUTE_GUN until the next emission uses it.
    if (s.time_until_next >= 0 && s.use_obj) {
      object* obj = spewer_object(s);
      if (!obj) {
        clear_slot(s);
        continue;
      }
      if (object_moves(obj)) s.state_flags |= SPS_RECOMPUTE_GUN;
    }
    if (s.state_flags & SPS_MOVING_GUN) s.state_flags |= SPS_RECOMPUTE_GUN;
    // Lets this frame compute the gun point afresh; after that, all of the frame's emissions share
    // the one result.
    s.state_flags &= static_cast<uint8_t>(~SPS_GUN_DONE);

    int emitted = 0;
    // Several emissions catch up on a long frame: with 0.01 s left, a 0.01 s interval and a 0.025
    // s frame, the timer goes to -0.015, -0.005, then 0.005, so two come out.
    while (s.in_use && s.time_until_next < 0 && emitted < MAX_SPEWS_PER_FRAME) {
      // Slots come back from saved games: an id the effect table does not know ends the spewer.
      if (static_cast<uint32_t>(s.effect_id) > static_cast<uint32_t>(FB_ELECTRIC_BOLT_FX)) {
        clear_slot(s);
        break;
      }
      float size = s.size, speed = s.speed, life = s.life_time;
      if (s.random_flags & SPF_RANDOM_SIZE) size = vary(size);
      if (s.random_flags & SPF_RANDOM_SPEED) speed = vary(speed);
      if (s.random_flags & SPF_RANDOM_LIFE) life = vary(life);
      const uint8_t id = static_cast<uint8_t>(s.effect_id);
      if (s.use_obj) {
        object* obj = spewer_object(s);
        if (!obj) {
          clear_slot(s);
          break;
        }
        if (!(s.state_flags & SPS_GUN_DONE)) {
          if (object_moves(obj)) s.state_flags |= SPS_RECOMPUTE_GUN;
          if (s.state_flags & SPS_MOVING_GUN) s.state_flags |= SPS_RECOMPUTE_GUN;
          if (s.state_flags & SPS_RECOMPUTE_GUN) {
            WeaponCalcGun(&s.gun_pos, &s.gun_dir, obj, s.source.obj.gun_point);
            s.state_flags = static_cast<uint8_t>((s.state_flags & ~SPS_RECOMPUTE_GUN) | SPS_GUN_DONE);
          }
        }
        vector velocity = s.gun_dir * speed;
        CreateMovingVisEffect(VIS_FIREBALL, obj, id, obj->room, &s.gun_pos, life, &velocity, s.phys_flags, size, s.drag,
                              s.mass, s.make_napalm);
      } else {
        vector pos = s.source.pos;
        vector velocity = s.direction * speed;
        CreateMovingVisEffect(VIS_FIREBALL, nullptr, id, s.room, &pos, life, &velocity, s.phys_flags, size, s.drag,
                              s.mass, s.make_napalm);
      }
      s.time_until_next += s.interval;
      emitted++;
    }
    if (!s.in_use) continue;
    if (emitted == MAX_SPEWS_PER_FRAME) {
      LOG_DEBUG("Max spews per frame hit! Handle=%d Interval=%f Lifetime=%f Longevity=%f", s.handle, s.interval,
                s.life_time, s.longevity);
      // Drops the remaining time debt, which would otherwise carry over and keep later frames at
      // the cap.
      s.time_until_next = s.interval;
    }
    // Tested after the loop, so emissions due in the final frame still appear.
    if (s.longevity > 0 && Game_time - s.start_time >= s.longevity) clear_slot(s);
  }
}
