// The walking simulation: a walker keeps its velocity in the plane of its up vector, casts the
// frame's movement, stands its feet (three, or one ground point) on the ground under it and responds
// to walls and objects; over terrain it refuses cells that are too steep. Also the world position of
// a model's ground point.
#include <cmath>

#include "ai/ai_record.h"
#include "common/game_time.h"
#include "objects/attach.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide.h"
#include "physics/fvi.h"
#include "physics/physics_local.h"
#include "physics/physics_sim.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// Texture flags of a surface a foot cannot stand on: a forcefield or a hazard.
constexpr uint32_t NO_FOOTING_FLAGS = 0x20000021u;
// The smallest cosine between the ground's normal and the up vector a foot stands on.
constexpr float FOOT_SLOPE_LIMIT = 0.4717f;
// The smallest cosine between an axis before and after a step: a stance tilted further stops.
constexpr float STANCE_LIMIT = 0.7101f;
// Triangle normals with a smaller y component make a terrain cell too steep to walk.
constexpr float CELL_SLOPE_LIMIT = 0.6f;
constexpr int MAX_IGNORE_OBJECTS = 100;
constexpr int FEET_GROUND_POINTS = 5;

bool is_zero(const vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }
bool all_below(const vector& v, float eps) {
  return std::fabs(v.x) <= eps && std::fabs(v.y) <= eps && std::fabs(v.z) <= eps;
}
float magnitude(const vector& v) { return std::sqrt(v * v); }

// The model's ground points when they can be used: a polygon-model object or a player's ship whose
// posable model has some.
poly_model* ground_model(const object* obj) {
  if (obj->render_type != RT_POLYOBJ && obj->type != OBJ_PLAYER) return nullptr;
  poly_model* pm = PhysPosableModel(obj);
  if (!pm || pm->n_ground <= 0 || !pm->ground_slots) return nullptr;
  return pm;
}

bool stands_on_feet(const object* obj) {
  const poly_model* pm = ground_model(obj);
  return pm && pm->n_ground == FEET_GROUND_POINTS;
}

// The one ray of the footing tests; the result reads "nothing hit" when the query refuses it.
fvi_result foot_ray(const object* obj, const vector& from, const vector& to, int room, bool end_room) {
  fvi_request req{};
  req.p0 = &from;
  req.p1 = &to;
  req.start_room = room;
  req.radius = 0;
  req.this_object = static_cast<int16_t>(OBJNUM(obj));
  req.flags =
      FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS | FVIQ_SKIP_MOVING_OBJECTS | FVIQ_ONLY_DOOR_LIT_OBJECTS | FVIQ_SKIP_TRANSIENTS;
  if (!end_room) req.flags |= FVIQ_NO_END_ROOM;
  fvi_result res;
  res.hit_kind[0] = HK_NONE;
  res.num_hits = 0;
  res.hit_point = to;
  res.end_room = -1;
  fvi_FindIntersection(&req, &res);
  return res;
}

// Nothing to stand on: no hit, or a forcefield or hazard face.
bool no_footing(const fvi_result& res) {
  if (res.hit_kind[0] == HK_NONE) return true;
  if (res.hit_kind[0] != HK_FACE) return false;
  int texture;
  return (PhysSurfaceFlags(res.hit_room[0], res.hit_face[0], &texture) & NO_FOOTING_FLAGS) != 0;
}

bool cell_walkable(int x, int z) {
  if (x < 0 || x >= TERRAIN_SIZE || z < 0 || z >= TERRAIN_SIZE) return false;
  const int cell = z * TERRAIN_SIZE + x;
  return Terrain_normals[cell][0].y >= CELL_SLOPE_LIMIT && Terrain_normals[cell][1].y >= CELL_SLOPE_LIMIT;
}

// Whether a walker of the size may step from start (a room, or a cell with bit 31) to goal (a cell
// with bit 31, or -1 off the grid): every cell of the line between them, and those within the
// walker's reach across it, must be walkable.
bool terrain_walkable(int start, int goal, float size) {
  if (!ROOMNUM_OUTSIDE(start)) return true;
  const int s = CELLNUM(start);
  if (s >= TERRAIN_CELL_COUNT) return false;
  int x = s % TERRAIN_SIZE, z = s / TERRAIN_SIZE;
  if (!cell_walkable(x, z)) return false;
  if (goal == start) return true;
  // A goal off the grid is no ground to walk on.
  if (goal == -1 || !ROOMNUM_OUTSIDE(goal) || CELLNUM(goal) >= TERRAIN_CELL_COUNT) return false;
  const int g = CELLNUM(goal);
  const int gx = g % TERRAIN_SIZE, gz = g / TERRAIN_SIZE;
  if (!cell_walkable(gx, gz)) return false;

  const int r = static_cast<int>(size / 16 + 1);
  const int dx = std::abs(gx - x), dz = std::abs(gz - z);
  const int sx = gx > x ? 1 : -1, sz = gz > z ? 1 : -1;
  const bool x_major = dx >= dz;
  const int major = x_major ? dx : dz, minor = x_major ? dz : dx;
  int err = 0;
  for (int step = 0; step < major; step++) {
    err += minor;
    if (x_major) {
      x += sx;
      if (err >= major) {
        err -= major;
        z += sz;
      }
    } else {
      z += sz;
      if (err >= major) {
        err -= major;
        x += sx;
      }
    }
    if (x < 0 || x > TERRAIN_SIZE - 1 || z < 0 || z > TERRAIN_SIZE - 1) return false;
    const int across = x_major ? z : x;
    for (int c = std::max(0, across - r); c <= across + r && c <= TERRAIN_SIZE - 1; c++)
      if (!(x_major ? cell_walkable(x, c) : cell_walkable(c, z))) return false;
  }
  return true;
}

// Whether every axis of the new orientation stays within the stance limit of the old one.
bool stance_kept(const matrix& now, const matrix& next) {
  return now.uvec * next.uvec > STANCE_LIMIT && now.fvec * next.fvec > STANCE_LIMIT &&
         now.rvec * next.rvec > STANCE_LIMIT;
}

// The cell or room of a goal: the cell under it when the object is over the terrain (-1 off the
// grid, negative coordinates included), else the object's room.
int goal_room(const object* obj, const vector& goal) {
  if (!ROOMNUM_OUTSIDE(obj->room)) return obj->room;
  // A goal just below 0 would truncate into the first row or column: it is off the grid.
  if (!(goal.x >= 0 && goal.z >= 0)) return -1;
  const double cx = std::trunc(goal.x / 16.0), cz = std::trunc(goal.z / 16.0);
  if (!(cx < TERRAIN_SIZE && cz < TERRAIN_SIZE)) return -1;
  return MAKE_ROOMNUM(static_cast<int>(cz) * TERRAIN_SIZE + static_cast<int>(cx));
}

}  // namespace

bool PhysCalcGround(vector* ground_point, vector* ground_normal, object* obj, int ground_num) {
  if (!obj) {
    if (ground_point) *ground_point = vector{};
    if (ground_normal) *ground_normal = vector{};
    return false;
  }
  poly_model* pm = ground_model(obj);
  if (!pm) {
    if (ground_point) *ground_point = obj->pos;
    if (ground_normal) *ground_normal = obj->orient.fvec;
    return false;
  }
  PhysPoseObjectModel(obj, pm);
  bool valid = true;
  if (ground_num < 0 || ground_num >= pm->n_ground) {
    LOG_WARNING("Bashing ground num %d to 0.", ground_num);
    ground_num = 0;
    valid = false;
  }
  const model_ground_plane& gp = pm->ground_slots[ground_num];
  vector p = gp.pnt, n = gp.norm;
  PhysSubmodelToObject(pm, gp.parent, &p, &n, 1);
  vector world;
  if (ground_point) {
    vm_UnrotateVector(&world, &p, &obj->orient);
    *ground_point = world + obj->pos;
  }
  if (ground_normal) {
    vm_UnrotateVector(&world, &n, &obj->orient);
    *ground_normal = world;
  }
  return valid;
}

bool PhysComputeWalkerPosOrient(object* obj, vector* pos, matrix* orient) {
  if (!obj || !pos || !orient) return false;
  const bool feet = stands_on_feet(obj);
  const int count = feet ? 3 : 1;
  vector ground[3];
  {
    const vector saved_pos = obj->pos;
    const matrix saved_orient = obj->orient;
    obj->pos = *pos;
    obj->orient = *orient;
    for (int i = 0; i < count; i++) PhysCalcGround(&ground[i], nullptr, obj, i);
    obj->pos = saved_pos;
    obj->orient = saved_orient;
  }

  if (!feet) {
    const vector below = obj->pos - vector{0, 3 * obj->size, 0};
    const fvi_result res = foot_ray(obj, obj->pos, below, obj->room, false);
    if (no_footing(res)) {
      LOG_WARNING("Walking object %d should be falling", OBJNUM(obj));
      return false;
    }
    pos->y += res.hit_point.y - ground[0].y;
    euler_angles a;
    vm_AnglesFromMatrix(&a, orient);
    vm_MatrixFromAngles(orient, 0, a.h, 0);
    return true;
  }

  const vector u = obj->orient.uvec;
  const vector q = obj->pos;
  vector foot[3];
  int foot_room[3];
  for (int i = 0; i < 3; i++) foot[i] = ground[i] - u * ((ground[i] - q) * u);
  for (int i = 0; i < 3; i++) {
    const fvi_result res = foot_ray(obj, q, foot[i], obj->room, true);
    foot_room[i] = res.end_room;
    if (!no_footing(res)) {
      foot[i] = res.hit_point;
      if (res.hit_normal[0] * u < FOOT_SLOPE_LIMIT) return false;
    }
  }
  bool result = true;
  vector contact[3] = {foot[0], foot[1], foot[2]};
  vector sum{0, 0, 0};
  int counted = 0;
  for (int i = 0; i < 3; i++) {
    const vector down = foot[i] - u * (1.5f * obj->size);
    const fvi_result res = foot_ray(obj, foot[i], down, foot_room[i], false);
    if (no_footing(res)) {
      result = false;
      continue;
    }
    if (res.hit_normal[0] * u < FOOT_SLOPE_LIMIT) return false;
    contact[i] = res.hit_point;
    sum += contact[i] - ground[i];
    counted++;
  }
  vector n;
  const vector a = contact[2] - contact[1], b = contact[1] - contact[0];
  vm_Cross(&n, &a, &b);
  if (vm_Normalize(&n) == 0) n = {1, 0, 0};
  vector forward = orient->fvec - n * (orient->fvec * n);
  if (vm_Normalize(&forward) == 0) forward = {1, 0, 0};
  vm_MatrixFromForward(orient, &forward, &n);
  if (counted > 0) *pos += sum / static_cast<float>(counted);
  return result;
}

bool PhysTerrainWalkable(int start, int goal, float size) { return terrain_walkable(start, goal, size); }

void do_walking_sim(object* obj) {
  if (!obj) return;
  Fvi_num_crossed_faces = 0;
  phys_state& ph = obj->phys;
  const float frame_time = Frametime;
  if ((obj->flags & (OF_DEAD | OF_ATTACHED)) || !(frame_time > 0) || obj->type == OBJ_GHOST) return;
  if (obj->room == -1 || !IsFiniteVector(obj->pos) || !IsFiniteVector(ph.velocity)) return;
  obj->flags &= ~OF_CAME_TO_REST;

  const bool turned_by_ai = obj->ai && (obj->ai->flags & AIF_TURNED);
  const bool no_wind = ROOMNUM_OUTSIDE(obj->room) || obj->room < 0 || obj->room >= MAX_ROOMS ||
                       !Room_table[obj->room].used || is_zero(Room_table[obj->room].wind);
  if (all_below(ph.velocity, 1e-6f) && all_below(ph.thrust, 1e-6f) && all_below(ph.rotvel, 1e-6f) &&
      all_below(ph.rot_thrust, 1e-6f) && !(ph.phys_flags & PF_GRAVITY) && no_wind && !(ph.phys_flags & PF_WIGGLE) &&
      !turned_by_ai) {
    if (obj->flags & OF_MOVING) {
      obj->flags &= ~OF_MOVING;
      obj->flags |= OF_CAME_TO_REST;
    }
    return;
  }

  if (turned_by_ai) {
    // The AI turned the walker: keep the new stance only where the feet can take it. The AI record
    // keeps no orientation from before the turn, so a refused stance stays as the AI left it.
    if (stands_on_feet(obj)) {
      vector p = obj->pos;
      matrix m = obj->orient;
      if (PhysComputeWalkerPosOrient(obj, &p, &m) && stance_kept(obj->orient, m)) ObjSetPos(obj, &p, obj->room, &m);
    }
    obj->ai->flags &= ~AIF_TURNED;
  }

  obj->flags |= OF_MOVING;
  vector force = ph.drag != 0 && (ph.phys_flags & PF_USES_THRUST) ? ph.thrust : vector{0, 0, 0};
  Physics_sim_count++;

  const vector call_start = obj->pos;
  const int call_start_room = obj->room;
  const vector call_start_vel = ph.velocity;
  const int limit = obj->type == OBJ_PLAYER ? 9 : 5;
  float time_left = frame_time;
  int pass = 0;
  // Objects passed through (powerups, markers): the pass does not count and the cast skips them.
  int32_t ignore[MAX_IGNORE_OBJECTS + 1];
  int num_ignore = 0;
  bool ran_out = false;  // the pass limit ended the call
  bool put_back = false;

  for (bool first = true;; first = false) {
    const float T = time_left;
    ph.rotvel = {0, 0, 0};
    ph.velocity -= obj->orient.uvec * (ph.velocity * obj->orient.uvec);
    if (!first) force = {0, 0, 0};

    const vector goal = obj->pos + ph.velocity * frame_time;
    if (!IsFiniteVector(goal) || !terrain_walkable(obj->room, goal_room(obj, goal), obj->size)) {
      ph.velocity = {0, 0, 0};
      break;
    }
    {
      vector p = goal;
      matrix m = obj->orient;
      if (!PhysComputeWalkerPosOrient(obj, &p, &m) || !stance_kept(obj->orient, m)) {
        ph.velocity = {0, 0, 0};
        break;
      }
      ObjSetOrient(obj, &m);
    }

    Physics_pass_count++;
    ignore[num_ignore] = -1;
    const vector pass_start = obj->pos;
    fvi_request req{};
    req.p0 = &pass_start;
    req.p1 = &goal;
    req.start_room = obj->room;
    if (ph.phys_flags & PF_POINT_COLLIDE_WALLS)
      req.radius = 0;
    else if (!ROOMNUM_OUTSIDE(obj->room))
      req.radius = obj->size * (stands_on_feet(obj) ? 0.2f : 0.45f);
    else
      req.radius = obj->size;
    req.this_object = static_cast<int16_t>(OBJNUM(obj));
    req.ignore_list = ignore;
    req.flags = FVIQ_OBJECTS | FVIQ_SKIP_POWERUPS | FVIQ_SKIP_TRANSIENTS | FVIQ_SKIP_TERRAIN;
    if (obj->flags & OF_NO_OBJECT_COLLISIONS) req.flags &= ~FVIQ_OBJECTS;
    fvi_result res;
    res.hit_kind[0] = HK_NONE;
    res.num_hits = 0;
    res.hit_point = goal;
    res.end_room = obj->room;
    fvi_FindIntersection(&req, &res);
    if (res.hit_kind[0] != HK_NONE) vm_Normalize(&res.hit_normal[0]);
    // A cast that ends in no room or cell has left the world: it is treated as leaving the grid.
    if (res.end_room == -1) res.hit_kind[0] = HK_OUTSIDE_TERRAIN;

    const int kind = res.hit_kind[0];
    if (kind != HK_OUTSIDE_TERRAIN) {
      vector p = res.hit_point;
      matrix m = obj->orient;
      if (!PhysComputeWalkerPosOrient(obj, &p, &m)) {
        ph.velocity = {0, 0, 0};
        break;
      }
      ObjSetPos(obj, &p, res.end_room, &m);
    }

    const vector attempted = goal - pass_start;
    if (std::fabs(attempted.x) < 1e-7f && std::fabs(attempted.y) < 1e-7f && std::fabs(attempted.z) < 1e-7f) break;

    if (obj->type == OBJ_PLAYER) {
      bool off_grid = kind == HK_OUTSIDE_TERRAIN;
      if (!off_grid && ROOMNUM_OUTSIDE(res.end_room)) {
        const double cx = std::trunc(res.hit_point.x / 16.0), cz = std::trunc(res.hit_point.z / 16.0);
        off_grid = cx < 0 || cx > 255 || cz < 0 || cz > 255;
      }
      if (off_grid) {
        ObjSetPos(obj, &call_start, call_start_room);
        obj->last_pos = call_start;
        put_back = true;
        break;
      }
    } else if (kind == HK_OUTSIDE_TERRAIN) {
      LOG_WARNING("Walker exited terrain");
      SetObjectDeadFlag(obj);
      put_back = true;
      break;
    }

    float time_used = T;
    if (kind != HK_NONE) {
      const vector d = obj->pos - call_start;
      const float d_len = magnitude(d);
      const float att_len = magnitude(attempted);
      if (kind == HK_FACE && d_len != 0 && (d / d_len) * attempted < -1e-6f) {
        LOG_WARNING("Obj %d Walked backwards!", OBJNUM(obj));
        ObjSetPos(obj, &call_start, call_start_room);
        time_used = 0;
      } else {
        float not_used = att_len > 0 ? T * (att_len - d_len) / att_len : 0;
        not_used = std::fmax(0.0f, not_used);
        if (not_used > T) {
          LOG_WARNING("Bogus sim_time_remaining = %15.13f, old = %15.13f; Attempted d = %15.13f, actual = %15.13f",
                      static_cast<double>(not_used), static_cast<double>(T), static_cast<double>(att_len),
                      static_cast<double>(d_len));
          time_used = 0;
        } else {
          time_used = T - not_used;
        }
      }
      if (T > 0) ph.velocity = ph.velocity * (time_used / T) + call_start_vel * ((T - time_used) / T);
    }
    time_left = T - time_used;

    bool end = false;
    switch (kind) {
      case HK_NONE: end = true; break;
      case HK_FACE:
      case HK_TERRAIN: {
        const vector n = res.hit_normal[0];
        float hit_dot;
        const float hit_speed = PhysWallHitSpeed(obj, pass_start, time_used, n, &hit_dot);
        const float speed_before = magnitude(ph.velocity);
        collide_object_with_wall(obj, hit_speed, res.hit_room[0], res.hit_face[0], &res.face_point[0], &n, hit_dot);
        if (obj->flags & OF_DEAD) break;
        const bool bounce = (ph.phys_flags & PF_BOUNCE) != 0;
        if (obj->type == OBJ_WEAPON && bounce) ph.phys_flags &= ~PF_NO_PARENT_COLLIDE;
        if (ph.bounces_left <= 0 && (ph.phys_flags & PF_STICK)) {
          obj->movement_type = MT_NONE;
          ph.velocity = {0, 0, 0};
          obj->last_pos = call_start;
          end = true;
          break;
        }
        const float vn = ph.velocity * n;
        if (bounce) {
          ph.velocity += n * (-2 * vn);
          if (ph.restitution != 1) ph.velocity -= ph.velocity * (1 - ph.restitution);
        } else {
          force += n * ((force * n) * -1.001f);
          ph.velocity += n * (vn * -1.001f);
          if (time_used == 0) ph.velocity += n;
          const float now = vm_Normalize(&ph.velocity);
          ph.velocity *= (now + speed_before) * 0.5f;
        }
        PhysCheckVelocity(obj, true);
        if (obj->type == OBJ_WEAPON && (bounce || (ph.phys_flags & (PF_GRAVITY | PF_FACE_VELOCITY))))
          PhysFaceVelocity(obj);
        break;
      }
      case HK_OBJECT:
      case HK_MODEL_FACE: {
        const int on = res.hit_object[0];
        if (on < 0 || on >= MAX_OBJECTS || Objects[on].type == OBJ_NONE) {
          end = true;
          break;
        }
        object* other = &Objects[on];
        const vector thrust = ph.thrust;
        ph.thrust = force;
        collide_object_with_object(obj, other, &res.face_point[0], &res.hit_normal[0], &res);
        if (obj->movement_type == MT_OBJ_LINKED) {
          end = true;
          break;
        }
        force = ph.thrust;
        ph.thrust = thrust;
        if (time_used == 0 && other->movement_type == MT_NONE) ph.velocity += res.hit_normal[0];
        if (obj->flags & OF_DEAD) break;
        const bool persistent = ((ph.phys_flags | other->phys.phys_flags) & PF_PERSISTENT) != 0;
        const bool passes = other->type == OBJ_POWERUP || other->type == OBJ_MARKER || obj->type == OBJ_POWERUP ||
                            obj->type == OBJ_MARKER;
        // A full ignore list lets the pass count, so the passes always end.
        if (!persistent && passes && num_ignore < MAX_IGNORE_OBJECTS) {
          ignore[num_ignore++] = on;
          pass = pass - 1 < -1 ? -1 : pass - 1;
        }
        break;
      }
      default:
        LOG_ERROR("Unknown and unhandled hit type returned from FVI");
        end = true;
        break;
    }
    if (end) break;
    pass++;
    if ((obj->flags & OF_DEAD) || !(time_left > 0)) break;
    if (pass >= limit) {
      ran_out = true;
      break;
    }
  }

  if (!put_back && ran_out && obj->type == OBJ_PLAYER)
    LOG_WARNING_EVERY(1.0f, "PHYSICS NOTE: Too many collisions for player!");
  if (!IsFiniteVector(ph.velocity)) ph.velocity = {0, 0, 0};
  AttachUpdateChildren(obj);
  obj->last_pos = call_start;
}
