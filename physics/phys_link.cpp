// The movement services around the simulations: the linked frame, impulses from outside, the
// movement of visual effects and the conversions between rotation rates and axis with speed.
#include <cmath>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "objects/effect_calls.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "physics/physics_local.h"
#include "physics/physics_sim.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "world/level_file.h"

// Places linked objects, pushes objects and moves effects, each in one step without the
// simulation's collision passes. A linked object is placed by posing its parent's model, carrying
// the stored position and directions out through the submodel chain, and then applying the
// parent's orientation and position; if that fails, the object is marked dead. An effect is first
// moved by a closed formula and then checked with a cast along its path, which keeps, relinks or
// deletes it. The last two functions convert in opposite directions over the same small probe
// rotation.
int32_t Physics_effect_count = 0;

namespace {

// Radians per angle unit and angle units per radian of the conversions (65535 units a turn).
constexpr double RADIANS_PER_UNIT = 9.5875264e-5;
constexpr double UNITS_PER_RADIAN = 10430.218905280077;
// The small rotation the conversions measure the axis over, in radians.
constexpr double PROBE_ANGLE = 1e-4;

// Rounding can carry a sine slightly past 1, and asin would then give NaN.
double clamp_unit(double v) { return v < -1 ? -1 : (v > 1 ? 1 : v); }

}  // namespace

poly_model* PhysPosableModel(const object* obj) {
  if (obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return nullptr;
  poly_model* pm = &Poly_models[obj->model_num];
  // The upper bound matters to PhysPoseObjectModel, whose array of times has MAX_SUBOBJECTS
  // entries.
  if (pm->used <= 0 || !pm->submodel || pm->n_models <= 0 || pm->n_models > MAX_SUBOBJECTS) return nullptr;
  return pm;
}

// The pose goes into the model itself, which is the shared slot PhysPosableModel returns and not a
// copy per object. Pose right before reading the submodels, because posing another object with the
// same model replaces it.
void PhysPoseObjectModel(const object* obj, poly_model* pm) {
  float times[MAX_SUBOBJECTS] = {};
  const object_model_fields fields = ObjGetModelFields(obj);
  ComputeObjectSubmodelTimes(&fields, times);
  SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
}

void PhysSubmodelToObject(const poly_model* pm, int sn, vector* point, vector* dirs, int ndirs) {
  // A damaged parent chain that loops is cut after as many steps as the model has submodels.
  for (int steps = 0; sn >= 0 && sn < pm->n_models && steps <= pm->n_models; steps++) {
    // Each step leaves one frame: the submodel's rotation is undone, then the point is shifted by
    // offset and mod_pos. Directions only turn. If submodel 2 hangs on 0 and 0 on -1, the loop
    // runs twice.
    const poly_submodel& sm = pm->submodel[sn];
    matrix m;
    vm_MatrixFromAngles(&m, sm.angs.p, sm.angs.h, sm.angs.b);
    vector t;
    for (int i = 0; i < ndirs; i++) {
      vm_UnrotateVector(&t, &dirs[i], &m);
      dirs[i] = t;
    }
    if (point) {
      vm_UnrotateVector(&t, point, &m);
      *point = t + sm.offset + sm.mod_pos;
    }
    sn = sm.parent;
  }
}

void DoPhysLinkedFrame(object* obj) {
  if (!obj) return;
  const link_state& link = obj->link;
  object* parent = ObjGet(link.parent_handle);
  if (!parent || parent->type == OBJ_GHOSTPLAYER || parent->type == OBJ_GHOST) {
    SetObjectDeadFlag(obj);
    return;
  }
  poly_model* pm = PhysPosableModel(parent);
  if (!pm) {
    SetObjectDeadFlag(obj);
    return;
  }
  PhysPoseObjectModel(parent, pm);
  if (link.submodel < 0 || link.submodel >= pm->n_models) {
    LOG_WARNING("Caught physics link bug!");
    SetObjectDeadFlag(obj);
    return;
  }

  vector pos = link.rel_pos;
  vector dirs[2] = {link.rel_fvec, link.rel_uvec};
  PhysSubmodelToObject(pm, link.submodel, &pos, dirs, 2);
  const vector fvec = dirs[0], uvec = dirs[1];
  vector world_f, world_u, world_p;
  vm_UnrotateVector(&world_f, &fvec, &parent->orient);
  vm_UnrotateVector(&world_u, &uvec, &parent->orient);
  vm_UnrotateVector(&world_p, &pos, &parent->orient);
  world_p += parent->pos;
  // Checked before anything is written, so a damaged link cannot put NaN into the object's
  // position or orientation.
  if (!IsFiniteVector(world_p) || !IsFiniteVector(world_f) || !IsFiniteVector(world_u)) {
    SetObjectDeadFlag(obj);
    return;
  }
  matrix orient;
  vm_MatrixFromForward(&orient, &world_f, &world_u);
  // The object takes over the parent's room; no cast looks for the room its own point lies in.
  ObjSetPos(obj, &world_p, parent->room, &orient);
}

void phys_apply_force(object* obj, const vector* force, int16_t weapon) {
  if (!obj || !force) return;
  if (obj->movement_type != MT_PHYSICS && obj->movement_type != MT_WALKING) return;
  phys_state& ph = obj->phys;
  // The mass is a divisor below, so a massless object cannot be pushed.
  if (ph.mass == 0 || (ph.phys_flags & PF_LOCK_MASK)) return;
  // In a network game each machine pushes its own ship, the server pushes the other kinds of
  // object, and powerups are pushed everywhere.
  if (NetworkGame()) {
    if (obj->type == OBJ_PLAYER) {
      if (obj->id != Player_num) return;
    } else if (obj->type != OBJ_POWERUP && Netgame.local_role != LR_SERVER) {
      return;
    }
  }
  if (obj->id == Player_num && weapon != -1) LOG_DEBUG("Force from weapon");
  // No time enters, so the force acts as an impulse: 200 along x on a mass of 4 adds 50 units per
  // second.
  const vector v = ph.velocity + *force / ph.mass;
  // A non-finite push is dropped: the velocity never becomes NaN or infinite.
  if (IsFiniteVector(v)) ph.velocity = v;
}

void phys_null_op(object*, const vector*, int16_t) {}

void do_vis_effect_sim(int visnum) {
  if (!Vis_effects || visnum < 0 || visnum >= MAX_VIS_EFFECTS) return;
  vis_effect& vis = Vis_effects[visnum];
  if (vis.type == 0) return;
  const float t = Frametime;
  if (!(t > 0) || (vis.flags & VF_DEAD)) return;
  const vector v = vis.velocity;
  if (std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f && !(vis.phys_flags & PF_GRAVITY))
    return;

  const vector old_pos = vis.pos;
  if (vis.phys_flags & PF_FIXED_VELOCITY) {
    vis.pos += v * t;
  } else if (vis.mass > 0 && vis.drag > 0) {
    vector force{0, 0, 0};
    if (vis.phys_flags & PF_GRAVITY)
      force.y = vis.mass * Level_gravity;
    else if (vis.phys_flags & PF_REVERSE_GRAVITY)
      force.y = -vis.mass * Level_gravity;
    // With drag the velocity closes in on force / drag with the time constant k. For mass 1 and
    // drag 2, k is 0.5, so after half a second about 37% of the gap is left. The exact solution
    // stays stable for long frames.
    const vector terminal = force / vis.drag;
    const float k = vis.mass / vis.drag;
    const float e = std::exp(-t / k);
    vis.pos = old_pos + terminal * t + (v - terminal) * (k * (1 - e));
    vis.velocity = (v - terminal) * e + terminal;
  } else {
    // Without drag the step is ballistic. With a gravity of -32 and t = 0.1, g is -3.2: the effect
    // drops a further 0.16 and its vertical velocity falls by 3.2.
    float g = 0;
    if (vis.phys_flags & PF_GRAVITY)
      g = Level_gravity * t;
    else if (vis.phys_flags & PF_REVERSE_GRAVITY)
      g = -Level_gravity * t;
    vis.pos += v * t;
    vis.pos.y += g * 0.5f * t;
    vis.velocity.y += g;
  }
  // Without a cast the effect's room stays as it was, however far it moves.
  if (vis.phys_flags & PF_NO_COLLIDE) return;

  Physics_effect_count++;
  const vector to = vis.pos;
  fvi_request req{};
  req.p0 = &old_pos;
  req.p1 = &to;
  req.start_room = vis.room;
  req.radius = 0;
  req.this_object = -1;
  req.flags = FVIQ_OBJECTS | FVIQ_PORTALS_ONLY | FVIQ_ONLY_DOORS;
  fvi_result res;
  // A refused cast (a lost position, a room that is not there) leaves this answer: delete.
  res.hit_kind[0] = HK_NONE;
  res.end_room = -1;
  fvi_FindIntersection(&req, &res);
  // Only a clear path that ends in a known room keeps the effect; any hit deletes it.
  if (res.hit_kind[0] == HK_NONE && res.end_room != -1) {
    if (res.end_room != vis.room) VisEffectRelink(visnum, res.end_room);
  } else {
    VisEffectDelete(visnum);
  }
}

void PhysRotVelToAxisAngle(const vector* rotvel, vector* axis, float* speed) {
  const double rx = rotvel->x, ry = rotvel->y, rz = rotvel->z;
  const double mag = std::sqrt(rx * rx + ry * ry + rz * rz);
  if (mag == 0 || !std::isfinite(mag)) {
    *axis = {0, 1, 0};
    *speed = 0;
    return;
  }
  const double e = mag / PROBE_ANGLE;
  const double p = rx / e, h = ry / e, b = rz / e;
  const double sp = std::sin(p), cp = std::cos(p), sh = std::sin(h), ch = std::cos(h), sb = std::sin(b),
               cb = std::cos(b);
  vector a{static_cast<float>(cb * sp + ch * sp - sb * cp * sh), static_cast<float>(sh + cb * cp * sh + sb * sp),
           static_cast<float>(sb * cp + ch * sb - cb * sp * sh)};
  if (a.x == 0 && a.y == 0 && a.z == 0) {
    *axis = a;
    *speed = 0;
    return;
  }
  vm_Normalize(&a);
  *axis = a;
  *speed = static_cast<float>(mag * RADIANS_PER_UNIT);
}

// Builds the needed elements of the matrix that turns by PROBE_ANGLE about the axis, reads the
// three angles back and scales them up to the speed. The formula holds for an axis of length 1.
// About (0, 1, 0) at 6.283 radians per second the heading rate comes to about 65535.
void PhysAxisAngleToRotVel(const vector* axis, float speed, vector* rotvel) {
  if (speed == 0 || !std::isfinite(speed) || !IsFiniteVector(*axis)) {
    *rotvel = {0, 0, 0};
    return;
  }
  const double s = std::sin(PROBE_ANGLE), c = std::cos(PROBE_ANGLE);
  const double ax = axis->x, ay = axis->y, az = axis->z;
  const double q = ax * (1 - c);
  const double heading = std::asin(clamp_unit(-(q * az - ay * s)));
  const double l = std::cos(heading);
  double pitch = 0, bank = 0;
  if (l != 0) {
    pitch = std::asin(clamp_unit((ay * (1 - c) * az + ax * s) / l));
    bank = std::asin(clamp_unit((q * ay + az * s) / l));
  }
  const double k = speed / PROBE_ANGLE * UNITS_PER_RADIAN;
  *rotvel = {static_cast<float>(pitch * k), static_cast<float>(heading * k), static_cast<float>(bank * k)};
}
