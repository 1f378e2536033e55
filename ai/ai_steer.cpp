// Robot steering: velocity towards a direction or onto a point, placement beside an object, turns
// under the turn rate, dodging shots and the push away from walls and dangerous surfaces. They act
// on the velocity and orientation directly; the physics moves the object afterwards.
#include <algorithm>
#include <cmath>
#include <utility>

#include "ai/ai_local.h"
#include "ai/ai_record.h"
#include "ai/ai_steer.h"
#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/texture.h"
#include "objects/object.h"
#include "physics/fvi_list.h"
#include "platform/fix.h"
#include "render/polymodel.h"
#include "world/object_geometry.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/world_fvi.h"

namespace {

constexpr uint16_t GUIDEBOT_ID = 0, GUIDEBOT_RED_ID = 2;
// Texture flags of surfaces a robot keeps well away from: volatile, force field, lava.
constexpr uint32_t DANGER_TEXTURE_FLAGS = 0x1 | TXF_FORCEFIELD | 0x20000000u;
// A portal face counts as wall only while its portal is closed this way (two low bits 1).
constexpr int32_t PORTAL_WALL_BITS = 0x3, PORTAL_WALL_VALUE = 0x1;
constexpr int MAX_WALL_FACES = 200, MAX_WALL_CELLS = 100;
// Below this the cross product of forward and the wanted direction gives no turning plane.
constexpr float MIN_TURN_CROSS = 1e-6f;
constexpr float ANGLE_UNITS_PER_RADIAN = 65536.0f / 6.28318531f;

bool is_guidebot(const object* o) { return o->type == OBJ_ROBOT && (o->id == GUIDEBOT_ID || o->id == GUIDEBOT_RED_ID); }

bool is_zero(const vector& v) { return v.x == 0 && v.y == 0 && v.z == 0; }

// The radius of the object's polygon model; its size without one.
float model_radius(const object* obj) {
  const int m = obj->model_num;
  if (m >= 0 && m < MAX_POLY_MODELS && Poly_models[m].used) return Poly_models[m].rad;
  return obj->size;
}

// Whether a point on a face's plane lies inside the (convex) face: each edge's cross product with
// the point, taken in the plane of the normal's largest axis, must agree with the normal.
bool point_in_face(const vector& p, const room& r, const face& f) {
  const vector& nrm = f.normal;
  const float ax = std::fabs(nrm.x), ay = std::fabs(nrm.y), az = std::fabs(nrm.z);
  // Cyclic axis pairs keep the 2D cross product equal to the dropped axis' part of the 3D one.
  const int axis = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
  const auto uv = [axis](const vector& v) {
    return axis == 0 ? std::pair{v.y, v.z} : axis == 1 ? std::pair{v.z, v.x} : std::pair{v.x, v.y};
  };
  const float sign = (axis == 0 ? nrm.x : axis == 1 ? nrm.y : nrm.z) < 0 ? -1.0f : 1.0f;
  const auto [pu, pv] = uv(p);
  const int n = f.num_verts;
  int a = f.vert_indices[n - 1];
  if (a < 0 || a >= r.num_verts) return false;
  auto [au, av] = uv(r.verts[a]);
  for (int i = 0; i < n; i++) {
    const int b = f.vert_indices[i];
    if (b < 0 || b >= r.num_verts) return false;
    const auto [bu, bv] = uv(r.verts[b]);
    if (((bu - au) * (pv - av) - (bv - av) * (pu - au)) * sign < 0) return false;
    au = bu;
    av = bv;
  }
  return true;
}

bool texture_is_danger(int t) { return t >= 0 && t < MAX_TEXTURES && (Textures[t].flags & DANGER_TEXTURE_FLAGS); }

// A see-through bitmap (grating, glass) is no wall to keep off.
bool texture_shows_transparent(int t) {
  if (t < 0 || t >= MAX_TEXTURES) return false;
  const int bm = GetResidentTextureBitmap(t);
  return bm >= 0 && bm < MAX_BITMAPS && (GameBitmaps[bm].flags & BF_TRANSPARENT);
}

struct WallSum {
  vector sum{0, 0, 0};
  bool danger = false;
  float nearest;
};

void add_room_faces(const object* obj, const vector& c, float b, float rho, WallSum& w) {
  fvi_face_room list[MAX_WALL_FACES];
  const int n = fvi_ListFacesNearPoint(obj->room, &c, b, list, MAX_WALL_FACES);
  for (int i = 0; i < n; i++) {
    if (list[i].room >= MAX_ROOMS) continue;
    const room& r = Room_table[list[i].room];
    if (!r.used || list[i].face >= r.num_faces) continue;
    const face& f = r.faces[list[i].face];
    // The distance first: most faces the box query lists are out of reach or behind the probe.
    if (f.num_verts < 3 || f.vert_indices[0] < 0 || f.vert_indices[0] >= r.num_verts) continue;
    const float k = (c - r.verts[f.vert_indices[0]]) * f.normal;
    if (!(k > 0 && k < b)) continue;
    if (f.flags & (FF_NOT_SOLID | FF_NO_COLLIDE)) continue;
    const portal* p = f.portal != FACE_NO_PORTAL && f.portal < r.num_portals ? &r.portals[f.portal] : nullptr;
    if (f.portal != FACE_NO_PORTAL && (!p || (p->flags & PORTAL_WALL_BITS) != PORTAL_WALL_VALUE)) continue;
    const int t = f.texture;
    if (t >= 0 && t < MAX_TEXTURES && (Textures[t].flags & TXF_NO_COLLIDE)) continue;
    if (texture_shows_transparent(t)) continue;
    if (!point_in_face(c - f.normal * k, r, f)) continue;
    const float wt = std::clamp(1.0f - (k - rho / 2) / (b - rho / 2), 0.0f, 1.0f);
    w.sum += f.normal * wt;
    if (texture_is_danger(t) && (!p || (p->flags & 0x1))) w.danger = true;
    w.nearest = std::min(w.nearest, k);
  }
}

void add_terrain_cells(const object* obj, const vector& c, float b, WallSum& w) {
  int32_t list[MAX_WALL_CELLS];
  const int n = fvi_ListCellsNearPoint(CELLNUM(obj->room), &c, b, list, MAX_WALL_CELLS);
  for (int i = 0; i < n; i++) {
    const int cell = list[i];
    if (cell < 0 || cell >= TERRAIN_CELL_COUNT) continue;
    const float cx = static_cast<float>(cell % TERRAIN_SIZE) * TERRAIN_CELL_SIZE + TERRAIN_CELL_SIZE / 2;
    const float cz = static_cast<float>(cell / TERRAIN_SIZE) * TERRAIN_CELL_SIZE + TERRAIN_CELL_SIZE / 2;
    vector nrm = Terrain_normals[cell][0] + Terrain_normals[cell][1];
    vm_Normalize(&nrm);
    if (nrm * obj->phys.velocity > 0) continue;
    const float d = std::hypot(c.x - cx, c.z - cz);
    if (d > b) continue;
    w.sum += nrm * (1.0f - d / b);
    const int tile = Terrain_cells[cell].tile;
    if (tile >= 0 && tile < TERRAIN_TILES_PER_SIDE * TERRAIN_TILES_PER_SIDE &&
        texture_is_danger(Terrain_tiles[tile].texture))
      w.danger = true;
    w.nearest = std::min(w.nearest, d);
  }
}

}  // namespace

void AIMoveTowardsDir(object* obj, const vector* dir, float f) {
  if (!obj || !obj->ai || !dir) return;
  const ai_record* ai = obj->ai;
  const vector want = *dir * (ai->max_velocity * f);
  const float limit = Frametime * ai->max_delta_velocity * std::max(1.0f, f);
  vector change = want - obj->phys.velocity;
  if (vm_Length(&change) > limit) {
    vm_Normalize(&change);
    obj->phys.velocity += change * limit;
  } else {
    obj->phys.velocity = want;
  }
}

bool AIMoveToPos(object* obj, const vector* p, float f, bool arrive, vector* dir, bool* done) {
  if (done) *done = true;
  if (!obj || !obj->ai || !p) return false;
  const ai_record* ai = obj->ai;
  vector& vel = obj->phys.velocity;
  const float b = std::max(1.0f, f);
  const float t = Frametime;
  vector to = *p - obj->pos;
  if (arrive) {
    const float dist = vm_Length(&to);
    if (dist <= 0.2f) {
      vel = vector{0, 0, 0};
      return true;
    }
    const float v = f * ai->max_velocity;
    const float brake = v / (b * ai->max_delta_velocity) * v;
    if (dist < brake) {
      const float s = dist / brake * v;
      // Never overshoot: the last frame lands on the point.
      const float speed = s * t >= dist ? dist / t + 0.09f : s + 0.1f;
      vm_Normalize(&to);
      vel = to * speed;
      return false;
    }
  }
  if (is_zero(to)) {
    if (is_zero(vel)) return false;
    const float h = t * ai->max_delta_velocity * b;
    vector along = vel;
    const float speed = vm_Normalize(&along);
    vel = speed > h ? vel - along * h : vector{0, 0, 0};
    return false;
  }
  vm_Normalize(&to);
  if (dir) *dir = to;
  if (done) *done = false;
  return false;
}

bool AIMoveRelativeObject(object* obj, const vector* d, object* target, float dist, float f, bool opposite, vector* dir,
                          bool* done) {
  if (done) *done = true;
  if (!obj || !obj->ai || !d || !target) return false;
  const vector dd = opposite ? -*d : *d;
  const vector r = obj->pos - target->pos;
  vector g;
  bool result;
  if (r * dd > 0) {
    // On the near side: go round the target first, sideways off the line through it.
    vector u = r - dd * (r * dd);
    if (is_zero(u))
      u = target->orient.rvec;
    else
      vm_Normalize(&u);
    g = target->pos + u * (target->size + obj->size + dist);
    result = false;
  } else {
    g = target->pos - dd * (obj->size + target->size + dist);
    result = obj->size > vm_Distance(&g, &obj->pos);
  }
  AIMoveToPos(obj, &g, f, false, dir, done);
  return result;
}

void AIDirToObject(const object* target, const vector* from, vector* dir, bool* done) {
  if (done) *done = false;
  if (!target || !from || !dir) return;
  *dir = target->pos - *from;
  vm_Normalize(dir);
}

bool AIDodge(vector* m, object* robot, const object* shot) {
  if (!m || !robot || !robot->ai || !shot) return false;
  ai_record* ai = robot->ai;
  const bool guide = is_guidebot(robot);
  vector s = shot->phys.velocity;
  vm_Normalize(&s);
  float margin = std::max(5.0f, 2 * robot->size + shot->size);
  if (guide) margin += 10.0f;
  const float a = (robot->pos - shot->pos) * s;
  if (a <= 0) return false;
  vector q = robot->pos - (shot->pos + s * a);
  const float off = vm_Length(&q);
  if (off > margin) return false;
  if (off == 0)
    q = robot->orient.rvec;
  else
    q /= off;
  float k = std::max(2.5f, (margin - off) / margin * 10.0f);
  if (guide) k *= 20.0f;
  const vector push = q * k;
  const float now = Game_time;
  if (!is_zero(push)) {
    if (now > ai->next_dodge_time || vm_Length(&push) > vm_Length(&ai->dodge_push)) ai->dodge_push = push;
  }
  ai->next_dodge_time = now + 1.0f + AIRand01() * 3.0f * ai->vision_params[3];
  *m += push;
  return true;
}

void GoalDoDodge(object* obj, int slot) {
  if (!obj || !obj->ai || slot < 0 || slot >= MAX_GOALS) return;
  ai_goal* goal = &obj->ai->goals[slot];
  const object* shot = ObjGet(static_cast<uint32_t>(goal->target));
  if (!shot || (shot->flags & OF_DEAD)) {
    GoalClearGoal(obj, goal, AIN_GOAL_FAILED);
    return;
  }
  if (!AIDodge(&obj->ai->move_state, obj, shot)) GoalClearGoal(obj, goal, AIN_GOAL_COMPLETE);
}

bool goal_do_avoid_walls(object* obj, vector* m) {
  if (!obj || !m) return false;
  const bool guide = is_guidebot(obj);
  const float rho = model_radius(obj);
  const float b = guide ? 10.0f : (rho < 7 ? rho + 2.2f : rho + 1.0f);
  const vector c = obj->pos + obj->model_center_rot;
  if (is_zero(obj->phys.velocity)) return false;
  WallSum w;
  w.nearest = b + 1;
  if (obj->room >= 0 && !ROOMNUM_OUTSIDE(obj->room)) {
    if (obj->room < MAX_ROOMS && Room_table[obj->room].used) add_room_faces(obj, c, b, rho, w);
  } else if (ROOMNUM_OUTSIDE(obj->room)) {
    add_terrain_cells(obj, c, b, w);
  }
  if (w.nearest > b) return false;
  vm_Normalize(&w.sum);
  const float most = w.danger ? 6.39f : 0.9f;
  // A robot whose model reaches past the probe distance is pushed at full strength.
  const float strength = b - rho > 0 ? std::min(most, (1.0f - (w.nearest - rho) / (b - rho)) * most) : most;
  *m += w.sum * strength;
  if (guide && w.nearest < 8 && static_cast<int>(Game_time) % 7 == 0) *m *= 10.0f;
  return true;
}

void AITurnToDirection(object* obj, const vector* direction, float rate) {
  if (!obj || !direction || is_zero(*direction)) return;
  vector d = *direction;
  vm_Normalize(&d);
  const matrix before = obj->orient;
  const vector fwd = before.fvec;
  const float dot = fwd * d;
  if (dot >= 0.99985f || (obj->size > 32 && dot >= 0.9962f)) return;
  if (obj->type != OBJ_WEAPON && obj->ai) {
    obj->ai->flags |= AIF_TURNED;
    obj->ai->orient_before_turn = before;
  }
  // The angle table's arc cosine is coarse next to 1 (it reads about 900 units for 200): with it
  // a turn meant to land on d would overshoot it and swing about it for ever.
  const float alpha = std::acos(std::clamp(dot, -1.0f, 1.0f)) * ANGLE_UNITS_PER_RADIAN;
  if (!(alpha > 0)) return;
  const float beta = rate * Frametime;
  matrix turned = before;
  if (alpha > beta) {
    vector up = fwd ^ d;
    // Straight back there is no plane to turn in; hold rather than build a NaN frame.
    if (vm_Length(&up) < MIN_TURN_CROSS) return;
    matrix frame = before;
    if (beta != 32767.0f && beta != 32768.0f) vm_MatrixFromForward(&frame, &fwd, &up);
    matrix yaw;
    vm_MatrixFromAngles(&yaw, 0, static_cast<angle>(beta > 0 ? beta : 0), 0);
    turned.fvec = (frame * yaw).fvec;
  } else {
    turned.fvec = d;
  }
  if (obj->movement_type == MT_WALKING) {
    // A walker turns only about its own up vector.
    const vector u = before.uvec;
    const float e = u * turned.fvec, g = u * turned.rvec;
    if (std::fabs(e) >= 1 || std::fabs(g) >= 1) {
      turned = before;
    } else {
      turned.fvec -= u * e;
      turned.rvec -= u * g;
      vm_Normalize(&turned.fvec);
      vm_Normalize(&turned.rvec);
    }
  }
  vm_Reorthogonalize(&turned);
  ObjSetOrient(obj, &turned);
}

void AITurnTowardsPosition(object* obj, const vector* p) {
  if (!obj || !obj->ai || !p) return;
  const vector to = *p - obj->pos;
  if (vm_Length(&to) >= 0.1f) AITurnToDirection(obj, &to, obj->ai->max_turn_rate);
}

bool AITurnTowardsVectors(object* obj, float rate, const matrix* goal) {
  if (!obj || !goal) return false;
  matrix inv = obj->orient;
  vm_TransposeInPlace(&inv);
  const matrix rest = inv * *goal;
  euler_angles a;
  vm_AnglesFromMatrix(&a, &rest);
  const auto count = [](angle v) { return v <= 32768 ? static_cast<float>(v) : 65536.0f - static_cast<float>(v); };
  const float cp = count(a.p), ch = count(a.h), cb = count(a.b);
  const float q = std::sqrt(cp * cp + ch * ch + cb * cb);
  const float step = rate * Frametime;
  matrix next;
  bool reached;
  if (step >= q) {
    next = *goal;
    reached = true;
  } else {
    const float k = step / q;
    const auto scaled = [k](angle v, float c) { return static_cast<angle>(v > 32768 ? 65535.0f - k * c : k * c); };
    matrix by;
    vm_MatrixFromAngles(&by, scaled(a.p, cp), scaled(a.h, ch), scaled(a.b, cb));
    next = obj->orient * by;
    reached = false;
  }
  vm_Reorthogonalize(&next);
  ObjSetOrient(obj, &next);
  return reached;
}
