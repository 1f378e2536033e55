// Attached objects: placement on attach points, the attach tree and its masses, detaching.
#include "objects/attach.h"

#include <cmath>
#include <vector>

#include "common/game_mode.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

// The object's model when it is loaded and the object has its child array, else null.
poly_model* attach_model(const object* obj) {
  if (!obj || obj->model_num < 0 || obj->model_num >= MAX_POLY_MODELS) return nullptr;
  poly_model* pm = &Poly_models[obj->model_num];
  return pm->used ? pm : nullptr;
}

// Attach points of an object's model that have a child slot, 0 when it has none.
int attach_point_count(const object* obj) {
  const poly_model* pm = attach_model(obj);
  return pm && obj->attach_children && pm->n_attach > 0 ? pm->n_attach : 0;
}

// Only these movement types hold a phys_state in the object's movement union.
bool moves_by_physics(const object* obj) {
  return obj->movement_type == MT_PHYSICS || obj->movement_type == MT_WALKING;
}

// The kind mass an object adds to its parent: its kind's physics mass, not below 0.
float kind_mass(const object* obj) {
  if (obj->type != OBJ_ROBOT && obj->type != OBJ_POWERUP && obj->type != OBJ_CLUTTER && obj->type != OBJ_BUILDING)
    return 0;
  if (obj->id >= MAX_OBJECT_IDS || Object_info[obj->id].type == OBJECT_INFO_TYPE_FREE) return 0;
  float m = Object_info[obj->id].physics.mass;
  return m > 0 ? m : 0;
}

// Whether candidate is obj itself or one of obj's attach ancestors.
bool is_self_or_ancestor(const object* candidate, object* obj) {
  for (int steps = 0; obj && steps < MAX_ATTACH_WALK; steps++) {
    if (obj == candidate) return true;
    if (!(obj->flags & OF_ATTACHED)) return false;
    obj = ObjGet(obj->attach_parent);
  }
  return false;
}

// The terrain cell under a position (truncating), or -1 off the grid.
int cell_at(const vector& p) {
  if (!(p.x >= 0 && p.z >= 0)) return -1;
  int col = static_cast<int>(p.x / TERRAIN_CELL_SIZE), row = static_cast<int>(p.z / TERRAIN_CELL_SIZE);
  if (col >= TERRAIN_SIZE || row >= TERRAIN_SIZE) return -1;
  return row * TERRAIN_SIZE + col;
}

// The room a child of parent goes to at pos: the parent's room, or the cell of pos for a parent on
// the terrain (-1 off the grid).
int child_room(const object* parent, const vector& pos) {
  if (parent->room == -1 || !ROOMNUM_OUTSIDE(parent->room)) return parent->room;
  int cell = cell_at(pos);
  return cell < 0 ? -1 : MAKE_ROOMNUM(cell);
}

// An orthonormal frame (right, up, forward rows) looking along fwd, turned towards up when given.
matrix frame_of(const vector& fwd, const vector* up) {
  matrix m;
  vm_SetIdentity(&m);
  vm_MatrixFromForward(&m, &fwd, up);
  vm_Reorthogonalize(&m);
  return m;
}

// Axis i of a matrix row set, as components (right, up, forward = 0, 1, 2).
float comp(const vector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

bool place_by_radius(object* parent, int ap, object* child) {
  vector pos, normal;
  if (!AttachPointPos(parent, ap, &pos, true, &normal)) return false;
  vector at = pos + normal * child->attach_rad;
  ObjSetPos(child, &at, child_room(parent, at));
  return true;
}

// Visits the subtree below root once per object, parents before children and each child's
// subtree before its next sibling (a damaged tree with cycles ends, and no recursion is deep).
template <typename Visit>
void walk_children(object* root, Visit visit) {
  struct Entry {
    object* parent;
    int ap;
  };
  // Local: a visit may move objects whose events reach code that walks another tree.
  std::vector<Entry> stack;
  std::vector<bool> seen(MAX_OBJECTS);
  seen[OBJNUM(root)] = true;
  auto push_children = [&](object* obj) {
    for (int i = attach_point_count(obj) - 1; i >= 0; i--) stack.push_back({obj, i});
  };
  push_children(root);
  while (!stack.empty()) {
    Entry e = stack.back();
    stack.pop_back();
    object* child = ObjGet(e.parent->attach_children[e.ap]);
    if (!child || seen[OBJNUM(child)]) continue;
    seen[OBJNUM(child)] = true;
    visit(e.parent, e.ap, child);
    push_children(child);
  }
}

void place_child(object* obj, int ap, object* child) {
  if (moves_by_physics(child) && moves_by_physics(obj)) {
    child->phys.velocity = obj->phys.velocity;
    child->phys.rotvel = obj->phys.rotvel;
  }
  if (child->attach_kind == AT_RAD)
    place_by_radius(obj, ap, child);
  else
    AttachComputeAPPlacement(obj, ap, child, child->attach_point, false, true);
}

// Links child to parent's slot ap and settles the ultimate parents and masses.
void link_child(object* parent, int ap, object* child) {
  child->flags |= OF_ATTACHED;
  child->attach_parent = parent->handle;
  parent->attach_children[ap] = child->handle;
  AttachUpdateUltimateParent(child);
  AttachSetUltimateParent(child, child->attach_ultimate_parent);
  AttachAdjustParentMass(child, true);
}

// The refusals both attach forms share; true when the pair may be attached.
bool may_attach(object* parent, int parent_ap, object* child) {
  if (!parent || !child || parent_ap < 0 || parent_ap >= attach_point_count(parent)) {
    LOG_WARNING("ATTACH: Parent AP invalid");
    return false;
  }
  if (child->flags & OF_ATTACHED) {
    LOG_WARNING("ATTACH: Child already attached to someone");
    return false;
  }
  if (is_self_or_ancestor(child, parent)) {
    LOG_WARNING("ATTACH: Child is an ancestor of the parent");
    return false;
  }
  return true;
}

}  // namespace

bool AttachPointPos(object* obj, int ap, vector* pos, bool want_normal, vector* normal, bool* up_given, vector* up) {
  poly_model* pm = attach_model(obj);
  if (!pm || ap < 0 || ap >= pm->n_attach || !pm->attach_slots || !pm->new_style) {
    LOG_WARNING("WARNING: No ap %d on object %d.", ap, obj ? OBJNUM(obj) : -1);
    return false;
  }
  const model_attach_point& p = pm->attach_slots[ap];
  float times[MAX_SUBOBJECTS] = {};
  object_model_fields fields = ObjGetModelFields(obj);
  ComputeObjectSubmodelTimes(&fields, times);
  // Directions go through the same affine map as points: the image of (point + d) less the image
  // of the point is d turned into world axes.
  vector at = obj->pos;
  GetSubmodelPointInWorldTimed(&at, pm, &obj->pos, &obj->orient, p.parent, times, &p.pnt);
  if (pos) *pos = at;
  auto direction = [&](const vector& d) {
    vector tip = at, from = p.pnt + d;
    GetSubmodelPointInWorldTimed(&tip, pm, &obj->pos, &obj->orient, p.parent, times, &from);
    return tip - at;
  };
  if (want_normal && normal) *normal = direction(p.norm);
  if (up_given) *up_given = p.up_valid != 0;
  if (want_normal && up && p.up_valid) *up = direction(p.up);
  return true;
}

bool AttachComputeAPPlacement(object* parent, int parent_ap, object* child, int child_ap, bool parent_moves, bool apply,
                              vector* pos_out, matrix* orient_out) {
  if (!parent || !child) return false;
  object* mover = parent_moves ? parent : child;
  object* fixed = parent_moves ? child : parent;
  int mover_ap = parent_moves ? parent_ap : child_ap;
  int fixed_ap = parent_moves ? child_ap : parent_ap;
  vector fp, fn{}, fu{}, mp, mn{}, mu{};
  bool fup = false, mup = false;
  if (!AttachPointPos(fixed, fixed_ap, &fp, true, &fn, &fup, &fu)) return false;
  if (!AttachPointPos(mover, mover_ap, &mp, true, &mn, &mup, &mu)) return false;

  // The mover's point frame in its own axes, and the frame it must take in the world: its normal
  // against the fixed point's normal, the up vectors agreeing.
  vector ln, lu;
  vm_RotateVector(&ln, &mn, &mover->orient);
  vm_RotateVector(&lu, &mu, &mover->orient);
  matrix local = frame_of(ln, mup ? &lu : nullptr);
  matrix world = frame_of(-fn, fup ? &fu : nullptr);
  // Row i of the new orientation: the mover's axis i in the world.
  const vector* lrow[3] = {&local.rvec, &local.uvec, &local.fvec};
  const vector* wrow[3] = {&world.rvec, &world.uvec, &world.fvec};
  vector axes[3];
  for (int i = 0; i < 3; i++) {
    axes[i] = {0, 0, 0};
    for (int k = 0; k < 3; k++) axes[i] += *wrow[k] * comp(*lrow[k], i);
  }
  matrix orient = {axes[0], axes[1], axes[2]};
  vm_Reorthogonalize(&orient);

  // The mover's point kept at the same place on its model, moved onto the fixed point.
  vector offset = mp - mover->pos, local_offset;
  vm_RotateVector(&local_offset, &offset, &mover->orient);
  vector turned = orient.rvec * local_offset.x + orient.uvec * local_offset.y + orient.fvec * local_offset.z;
  vector pos = fp - turned;
  if (pos_out) *pos_out = pos;
  if (orient_out) *orient_out = orient;
  if (!apply) return true;
  int room = fixed->room;
  if (room != -1 && ROOMNUM_OUTSIDE(room)) {
    int cell = cell_at(pos);
    if (cell < 0) {
      SetObjectDeadFlag(mover);
      return false;
    }
    room = MAKE_ROOMNUM(cell);
  }
  ObjSetPos(mover, &pos, room, &orient);
  return true;
}

bool AttachObject(object* parent, int parent_ap, object* child, int child_ap, bool aligned) {
  if (!may_attach(parent, parent_ap, child)) return false;
  int child_points = attach_point_count(child);
  if (child_ap < 0 || child_ap >= child_points) {
    LOG_DEBUG("ATTACH: Child AP (%d) - child only has %d attach points", child_ap, child_points);
    return false;
  }
  if (!AttachComputeAPPlacement(parent, parent_ap, child, child_ap, false, true)) {
    LOG_WARNING("ATTACH: AP attach failed");
    return false;
  }
  child->attach_kind = AT_UNALIGNED;
  child->attach_point = static_cast<uint8_t>(child_ap);
  link_child(parent, parent_ap, child);
  AttachUpdateChildren(child);
  if (NetworkServer()) MultiSendAttach(parent, parent_ap, child, child_ap, aligned);
  if (DemoState == DS_RECORDING) DemoWriteAttach(parent, parent_ap, child, child_ap, aligned);
  return true;
}

bool AttachObject(object* parent, int parent_ap, object* child, float fraction) {
  if (!may_attach(parent, parent_ap, child)) return false;
  if (!(fraction >= 0)) {
    LOG_WARNING("ATTACH: Child percent rad is invalid");
    return false;
  }
  vector pos, normal;
  if (!AttachPointPos(parent, parent_ap, &pos, true, &normal)) {
    LOG_WARNING("ATTACH: RAD attach failed");
    return false;
  }
  child->attach_kind = AT_RAD;
  child->attach_rad = fraction * child->size;
  link_child(parent, parent_ap, child);
  vector at = pos + normal * child->attach_rad;
  ObjSetPos(child, &at, child_room(parent, at));
  AttachUpdateChildren(child);
  if (NetworkServer()) MultiSendAttachRad(parent, parent_ap, child, fraction);
  if (DemoState == DS_RECORDING) DemoWriteAttachRad(parent, parent_ap, child, fraction);
  return true;
}

void AttachUpdateChildren(object* obj) {
  if (obj) walk_children(obj, place_child);
}

bool UnattachFromParent(object* obj) {
  if (!obj || !(obj->flags & OF_ATTACHED)) return false;
  AttachAdjustParentMass(obj, false);
  object* parent = ObjGet(obj->attach_parent);
  int n = attach_point_count(parent);
  for (int i = 0; i < n; i++)
    if (parent->attach_children[i] == obj->handle) parent->attach_children[i] = OBJECT_HANDLE_NONE;
  obj->flags &= ~OF_ATTACHED;
  obj->attach_parent = OBJECT_HANDLE_NONE;
  obj->attach_ultimate_parent = OBJECT_HANDLE_NONE;
  AttachSetUltimateParent(obj, obj->handle);
  if (NetworkServer()) MultiSendUnattach(obj);
  if (DemoState == DS_RECORDING) DemoWriteUnattach(obj);
  return true;
}

bool UnattachChild(object* parent, int ap) {
  if (ap < 0 || ap >= attach_point_count(parent)) return false;
  object* child = ObjGet(parent->attach_children[ap]);
  return child && UnattachFromParent(child);
}

bool UnattachChildren(object* obj) {
  if (!obj || !obj->attach_children) return false;
  int n = attach_point_count(obj);
  for (int i = 0; i < n; i++) {
    object* child = ObjGet(obj->attach_children[i]);
    if (child) UnattachFromParent(child);
  }
  return true;
}

void AttachUpdateUltimateParent(object* obj) {
  if (!obj) return;
  uint32_t top = obj->attach_parent;
  object* up = ObjGet(obj->attach_parent);
  for (int steps = 0; up && (up->flags & OF_ATTACHED) && steps < MAX_ATTACH_WALK; steps++) {
    object* next = ObjGet(up->attach_parent);
    if (!next) break;
    top = next->handle;
    up = next;
  }
  obj->attach_ultimate_parent = top;
}

void AttachSetUltimateParent(object* obj, uint32_t handle) {
  if (obj) walk_children(obj, [handle](object*, int, object* child) { child->attach_ultimate_parent = handle; });
}

void AttachAdjustParentMass(object* obj, bool add) {
  object* below = obj;
  for (int steps = 0; below && (below->flags & OF_ATTACHED) && steps < MAX_ATTACH_WALK; steps++) {
    object* parent = ObjGet(below->attach_parent);
    if (!parent) break;
    if (moves_by_physics(parent) || parent->movement_type == MT_NONE) {
      float m = kind_mass(below);
      parent->phys.mass = add ? parent->phys.mass + m : std::fmax(parent->phys.mass - m, 0.0f);
    }
    below = parent;
  }
}
