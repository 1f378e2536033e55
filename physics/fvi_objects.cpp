// The object side of the movement query: the pair rules and flag filters that choose which objects
// a cast can hit, the sphere-against-sphere test, and the tests against a posed polygon model,
// which walk the submodel tree moving only the two movement points into each submodel's frame.
#include <cmath>

#include "files/texture.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi_local.h"
#include "platform/log.h"
#include "player/weapon_fire.h"
#include "render/object_model_fields.h"
#include "render/polymodel.h"

namespace {

// Netgame flag: weapons hit players' ships with their own radius.
constexpr uint32_t kNetgameAccurateWeapons = 0x400;
// Movers with these phys_flags bits: the same kind never meets itself; robots and clutter pass
// through; only moving objects are met.
constexpr uint32_t kPfNoSameKind = 0x40000000;
constexpr uint32_t kPfNoRobotCollide = 0x20000;
constexpr uint32_t kPfOnlyMovingObjects = 0x80000000;
constexpr uint32_t kPfSmallWidening = 0x20000000;
// Textures whose faces of a model are never hit.
constexpr uint32_t kTexNoModelCollide = 0x10000 | 0x20000;
// Entries of an ignore list read at most.
constexpr int kMaxIgnoreEntries = 1500;

// One level of the frame stack: what a push replaces.
struct frame_entry {
  instance_frame frame;
  vector p0, p1;
  vector fvec, uvec;
};

// The state of the model test in progress (model tests never nest).
struct model_test {
  int target = -1;  // object whose model is tested
  int mover = -1;   // object moving against it, -1 none
  float radius = 0;
  vector p0{}, p1{};      // the movement in the current frame
  vector fvec{}, uvec{};  // weapon axes in the current frame
  bool want_local = false;
  bool face_hit = false;
  bool recorded = false;
  int depth = 0;
  frame_entry stack[MAX_SUBOBJECTS];
};
model_test g_mt;
float g_hit_param = 0;
bool g_logged_deep_model = false;

inline bool valid_type(int t) { return t >= 0 && t < COLLISION_TYPES; }

// A model that the query may test: in range, used, paged in and with its submodels present.
const poly_model* testable_model(const object& o) {
  if (!(o.flags & OF_POLYGON_OBJECT) || o.model_num < 0 || o.model_num >= MAX_POLY_MODELS) return nullptr;
  const poly_model* pm = &Poly_models[o.model_num];
  if (pm->used <= 0 || (pm->flags & PMF_NOT_RESIDENT) || !pm->submodel || pm->n_models <= 0 ||
      pm->n_models > MAX_SUBOBJECTS)
    return nullptr;
  return pm;
}

// Whether objnum is in the request's ignore list (ended by -1, read to at most 1,500 entries).
bool ignored(int objnum) {
  const int32_t* list = Fvi_query.req->ignore_list;
  if (!list) return false;
  for (int i = 0; i < kMaxIgnoreEntries && list[i] != -1; i++) {
    if (list[i] == objnum) return true;
  }
  return false;
}

// The sphere other objects meet: the model's object radius about its offset centre for model
// objects that are not players, weapons, powerups, debris or rooms; else position and size.
void object_sphere(const object& o, vector* centre, float* radius) {
  const poly_model* pm = testable_model(o);
  if (pm && o.type != OBJ_PLAYER && o.type != OBJ_WEAPON && o.type != OBJ_POWERUP && o.type != OBJ_DEBRIS &&
      o.type != OBJ_ROOM) {
    *centre = o.pos + o.model_center_rot;
    *radius = pm->anim_size;
  } else {
    *centre = o.pos;
    *radius = o.size;
  }
}

inline vector to_child(const vector& p, const vector& offset, const matrix& r) {
  vector d = p - offset, out;
  vm_RotateVector(&out, &d, &r);
  return out;
}

inline vector from_child(const vector& p, const vector& offset, const matrix& r) {
  vector out;
  vm_UnrotateVector(&out, &p, &r);
  return out + offset;
}

// The submodel's current frame in its parent's: offset plus keyframe position, and its angles.
void submodel_frame(const poly_submodel& sm, vector* offset, matrix* orient) {
  *offset = sm.offset + sm.mod_pos;
  vm_MatrixFromAngles(orient, sm.angs.p, sm.angs.h, sm.angs.b);
}

}  // namespace

float fvi_hit_param() { return g_hit_param; }

bool fvi_PushSubmodelFrame(const vector* offset, const matrix* orient) {
  model_test& mt = g_mt;
  if (mt.depth >= MAX_SUBOBJECTS) return false;
  instance_frame* f = Instance_frame();
  mt.stack[mt.depth++] = {*f, mt.p0, mt.p1, mt.fvec, mt.uvec};
  mt.p0 = to_child(mt.p0, *offset, *orient);
  mt.p1 = to_child(mt.p1, *offset, *orient);
  vm_RotateVector(&mt.fvec, &mt.stack[mt.depth - 1].fvec, orient);
  vm_RotateVector(&mt.uvec, &mt.stack[mt.depth - 1].uvec, orient);
  const instance_frame parent = *f;
  f->pos = from_child(*offset, parent.pos, parent.orient);
  vm_UnrotateVector(&f->orient.rvec, &orient->rvec, &parent.orient);
  vm_UnrotateVector(&f->orient.uvec, &orient->uvec, &parent.orient);
  vm_UnrotateVector(&f->orient.fvec, &orient->fvec, &parent.orient);
  return true;
}

bool fvi_PushSubmodelAngles(const vector* offset, const euler_angles* angles) {
  matrix m;
  vm_MatrixFromAngles(&m, angles->p, angles->h, angles->b);
  return fvi_PushSubmodelFrame(offset, &m);
}

void fvi_PopSubmodelFrame() {
  model_test& mt = g_mt;
  if (mt.depth <= 0) return;
  const frame_entry& e = mt.stack[--mt.depth];
  *Instance_frame() = e.frame;
  mt.p0 = e.p0;
  mt.p1 = e.p1;
  mt.fvec = e.fvec;
  mt.uvec = e.uvec;
}

void fvi_SubmodelQueryBox(vector* bmin, vector* bmax) {
  fvi_SegmentBox(g_mt.p0, g_mt.p1, bmin, bmax);
  const float r = g_mt.radius;
  *bmin -= vector{r, r, r};
  *bmax += vector{r, r, r};
}

bool fvi_InSubmodelQueryBox(const vector& qmin, const vector& qmax, const vector& bmin, const vector& bmax) {
  return fvi_BoxesOverlap(qmin, qmax, bmin, bmax);
}

void CollideSubmodelFacesUnsorted(const poly_model* pm, int sn) {
  model_test& mt = g_mt;
  const poly_submodel& sm = pm->submodel[sn];
  vector qmin, qmax;
  fvi_SubmodelQueryBox(&qmin, &qmax);
  if (sm.num_faces <= 0 || !sm.faces || !sm.verts || !fvi_InSubmodelQueryBox(qmin, qmax, sm.min, sm.max)) return;
  fvi_query_state& q = Fvi_query;
  fvi_result* res = q.res;
  const bool backfaces = (q.req->flags & FVIQ_BACKFACES_OUTSIDE) != 0;
  const vector* verts[FVI_MAX_FACE_VERTS];
  const vector* rev[FVI_MAX_FACE_VERTS];
  for (int f = 0; f < sm.num_faces; f++) {
    const poly_face& face = sm.faces[f];
    if (sm.face_min && sm.face_max && !fvi_InSubmodelQueryBox(qmin, qmax, sm.face_min[f], sm.face_max[f])) continue;
    if (face.texnum < 0 || face.texnum >= pm->n_textures || face.texnum >= MAX_MODEL_TEXTURES) continue;
    const int tex = pm->textures[face.texnum];
    if (tex >= 0 && tex < MAX_TEXTURES && (Textures[tex].flags & kTexNoModelCollide)) continue;
    const int nv = face.nverts;
    if (nv < 3 || !face.vertnums) continue;
    bool ok = true;
    for (int k = 0; k < nv && ok; k++) {
      const int vi = face.vertnums[k];
      ok = vi >= 0 && vi < sm.nverts;
      if (ok) verts[k] = &sm.verts[vi];
    }
    if (!ok) continue;
    vector contact, face_pt, normal;
    float dist;
    int hit = fvi_SphereFaceHit(&contact, &face_pt, &dist, &normal, &mt.p0, &mt.p1, &face.normal, verts, nv, mt.radius);
    if (!hit && backfaces) {
      for (int k = 0; k < nv; k++) rev[k] = verts[nv - 1 - k];
      const vector back = -face.normal;
      hit = fvi_SphereFaceHit(&contact, &face_pt, &dist, &normal, &mt.p0, &mt.p1, &back, rev, nv, mt.radius);
    }
    if (!hit || !(dist < q.nearest)) continue;
    mt.face_hit = true;
    vector dir = mt.p1 - mt.p0;
    const float len = vm_Normalize(&dir);
    g_hit_param = len > 0 ? (contact - mt.p0) * dir : 0.0f;
    if (!(g_hit_param > -10000000.0f && g_hit_param < 10000000.0f))
      LOG_WARNING("FVI Warning: fvi_hit_param seems yucky!");
    q.nearest = dist;
    res->num_hits = 1;
    res->hit_kind[0] = HK_MODEL_FACE;
    res->hit_object[0] = mt.target;
    res->hit_submodel = sn;
    res->hit_face[0] = f;
    res->face_point[0] = face_pt;
    res->hit_normal[0] = normal;
    mt.recorded = true;
    if (mt.want_local) {
      res->hit_local_fvec = mt.fvec;
      res->hit_local_uvec = mt.uvec;
      res->hit_local_point = contact;
    }
  }
}

void fvi_CollideSubmodelTree(const poly_model* pm, int sn, uint32_t mask) {
  const poly_submodel& sm = pm->submodel[sn];
  if (sm.flags & (SOF_SHELL | SOF_FRONTFACE)) return;
  vector offset;
  matrix orient;
  submodel_frame(sm, &offset, &orient);
  // The walk goes no deeper than the shared offset stack and the frame stack allow: a tree that
  // deep (or a looping one from a damaged file) is cut off there.
  if (!PushSubmodelOffset(&offset)) {
    if (!g_logged_deep_model) LOG_WARNING("FVI: submodel tree of model %d too deep; the rest is not tested", pm->id);
    g_logged_deep_model = true;
    return;
  }
  if (!fvi_PushSubmodelFrame(&offset, &orient)) {
    PopSubmodelOffset();
    return;
  }
  if (mask & (1u << (sn % 32))) CollideSubmodelFacesUnsorted(pm, sn);
  for (int c = 0; c < sm.num_children && c < MAX_MODEL_CHILDREN; c++) {
    const int child = sm.children[c];
    if (child < pm->n_models) fvi_CollideSubmodelTree(pm, child, mask);
  }
  fvi_PopSubmodelFrame();
  PopSubmodelOffset();
}

void fvi_CollidePolyModel(const vector* pos, const matrix* orient, int model, const float* times, uint32_t mask) {
  poly_model* pm = &Poly_models[model];
  g_mt.face_hit = false;
  if (!fvi_PushSubmodelFrame(pos, orient)) return;
  SetModelAnglesAndPositions(pm, times, 0xFFFFFFFFu);
  for (int s = 0; s < pm->n_models; s++) {
    if (pm->submodel[s].parent == -1) fvi_CollideSubmodelTree(pm, s, mask);
  }
  fvi_PopSubmodelFrame();
}

bool fvi_CollideObjectModel(int objnum) {
  model_test& mt = g_mt;
  const object& o = Objects[objnum];
  const poly_model* pm = testable_model(o);
  if (!pm) return false;
  fvi_query_state& q = Fvi_query;
  fvi_result* res = q.res;
  const instance_frame saved_frame = *Instance_frame();
  const submodel_offset_stack saved_offsets = Submodel_offset_stack;
  ResetSubmodelOffsetStack();

  mt.target = objnum;
  mt.radius = q.req->radius;
  mt.p0 = *q.req->p0;
  mt.p1 = *q.req->p1;
  mt.depth = 0;
  mt.recorded = false;
  mt.face_hit = false;
  const object* m = (mt.mover >= 0 && mt.mover < MAX_OBJECTS) ? &Objects[mt.mover] : nullptr;
  // Shots of a network game without accurate weapons meet ships with a widened radius, to make up
  // for the positions the clients see late.
  if (m && m->type == OBJ_WEAPON && o.type == OBJ_PLAYER && NetworkGame() &&
      !(Netgame.flags & kNetgameAccurateWeapons)) {
    if (mt.radius < 1.4f)
      mt.radius += (m->phys.phys_flags & kPfSmallWidening) ? 0.7f : 1.4f;
    else
      mt.radius += std::fmin(mt.radius, 2.5f);
  }
  mt.want_local = m && m->type == OBJ_WEAPON;
  mt.fvec = mt.want_local ? m->orient.fvec : vector{0, 0, 0};
  mt.uvec = mt.want_local ? m->orient.uvec : vector{0, 0, 0};

  instance_frame* f = Instance_frame();
  f->pos = {0, 0, 0};
  vm_SetIdentity(&f->orient);
  float times[MAX_SUBOBJECTS] = {};
  const float* timesp = nullptr;
  if (o.type == OBJ_ROBOT || o.type == OBJ_PLAYER || o.type == OBJ_DEBRIS || o.type == OBJ_CLUTTER ||
      o.type == OBJ_BUILDING || o.type == OBJ_DOOR) {
    const object_model_fields fields = ObjGetModelFields(&o);
    ComputeObjectSubmodelTimes(&fields, times);
    timesp = times;
  }
  fvi_CollidePolyModel(&o.pos, &o.orient, o.model_num, timesp, static_cast<uint32_t>(o.subobj_flags));

  *Instance_frame() = saved_frame;
  Submodel_offset_stack = saved_offsets;

  if (mt.face_hit) {
    // The hit was recorded in its submodel's frame: carry it out through every ancestor, then the
    // object's own frame.
    vector p = res->face_point[0], n = res->hit_normal[0];
    int s = res->hit_submodel;
    for (int steps = 0; s >= 0 && s < pm->n_models && steps < MAX_SUBOBJECTS; steps++) {
      vector offset;
      matrix orient;
      submodel_frame(pm->submodel[s], &offset, &orient);
      p = from_child(p, offset, orient);
      vm_UnrotateVector(&n, &n, &orient);
      s = pm->submodel[s].parent;
    }
    res->face_point[0] = from_child(p, o.pos, o.orient);
    vm_UnrotateVector(&res->hit_normal[0], &n, &o.orient);
    vector dir = *q.req->p1 - *q.req->p0;
    vm_Normalize(&dir);
    res->hit_point = *q.req->p0 + dir * g_hit_param;
  }
  return mt.recorded;
}

namespace {

// O's sphere against M's model, by moving O the opposite way through M's frame.
void reverse_model_test(int objnum, int mover) {
  fvi_query_state& q = Fvi_query;
  const object& o = Objects[objnum];
  const object& m = Objects[mover];
  const vector o_start = o.pos;
  const vector o_end = o.pos + *q.req->p0 - *q.req->p1;
  fvi_request lreq{};
  lreq.p0 = &o_start;
  lreq.p1 = &o_end;
  lreq.start_room = q.req->start_room;
  lreq.radius = o.size;
  lreq.this_object = static_cast<int16_t>(objnum);
  fvi_result lres;
  lres.num_hits = 0;
  lres.hit_kind[0] = HK_NONE;
  lres.hit_submodel = -1;

  const fvi_request* saved_req = q.req;
  fvi_result* saved_res = q.res;
  const float before = q.nearest;
  q.req = &lreq;
  q.res = &lres;
  g_mt.mover = objnum;
  g_mt.target = mover;
  fvi_CollideObjectModel(mover);
  q.req = saved_req;
  q.res = saved_res;

  if (lres.hit_kind[0] == HK_NONE) return;
  fvi_result* res = q.res;
  if (q.nearest != before) {
    res->hit_point = m.pos + (o.pos - lres.hit_point);
    fvi_ComputeQueryBox();
  }
  res->num_hits = lres.num_hits;
  for (int i = 0; i < lres.num_hits && i < 2; i++) {
    res->hit_kind[i] = HK_OBJECT;
    res->hit_object[i] = objnum;
    res->face_point[i] = lres.face_point[i] - m.pos + res->hit_point;
    res->hit_normal[i] = -lres.hit_normal[i];
    res->hit_face[i] = lres.hit_face[i];
  }
  res->hit_submodel = lres.hit_submodel;
  res->hit_local_fvec = lres.hit_local_fvec;
  res->hit_local_uvec = lres.hit_local_uvec;
  res->hit_local_point = lres.hit_local_point;
}

}  // namespace

bool fvi_ObjectSphereHit(int objnum) {
  fvi_query_state& q = Fvi_query;
  const object& o = Objects[objnum];
  const object* m = q.mover;
  vector centre;
  float radius;
  object_sphere(o, &centre, &radius);
  // Two moving objects that are already drawing apart do not meet.
  if (m && m->movement_type == MT_PHYSICS && o.movement_type == MT_PHYSICS && m->type != OBJ_POWERUP &&
      o.type != OBJ_POWERUP) {
    if ((centre - m->pos) * (o.phys.velocity - m->phys.velocity) >= 0) return false;
  }
  const float summed = q.obj_rad + radius;
  if (!(summed > 0)) return false;
  vector contact;
  float dist;
  if (!fvi_SegmentSphereHit(&contact, &dist, &q.obj_p0, &q.obj_p1, &centre, summed)) return false;
  if (!(dist < q.nearest)) return false;
  fvi_result* res = q.res;
  q.nearest = dist;
  res->hit_point = contact - q.obj_offset;
  fvi_ComputeQueryBox();
  res->num_hits = 1;
  res->hit_kind[0] = HK_OBJECT;
  res->hit_object[0] = objnum;
  // The touching point of the two spheres, on the line between O's centre and the contact centre.
  const vector qc = o.pos + o.model_center_rot;
  const vector fp = qc + (contact - qc) * (radius / summed);
  res->face_point[0] = fp;
  vector n = fp - qc;
  if (radius != 0)
    n /= radius;
  else
    vm_Normalize(&n);
  res->hit_normal[0] = n;
  return true;
}

namespace {

// Whether the query's type filters let an object of this (valid) type through: the filters that
// read nothing but the type, tested before anything else about the object.
bool type_admitted(int type, uint32_t flags, bool ray) {
  if (type == OBJ_ROOM) return !(flags & FVIQ_SKIP_ROOM_OBJECTS) && (!ray || Collision_ray_row[type] != CR_NONE);
  if (!(flags & FVIQ_OBJECTS)) return false;
  if ((flags & FVIQ_ONLY_DOORS) && type != OBJ_DOOR) return false;
  if ((flags & FVIQ_ONLY_PLAYERS) && type != OBJ_PLAYER) return false;
  if ((flags & FVIQ_SKIP_POWERUPS) && type == OBJ_POWERUP) return false;
  if ((flags & FVIQ_SKIP_TRANSIENTS) &&
      (type == OBJ_FIREBALL || type == OBJ_SHARD || type == OBJ_WEAPON || type == OBJ_SHOCKWAVE))
    return false;
  return !ray || Collision_ray_row[type] != CR_NONE;
}

}  // namespace

void check_hit_obj(int objnum) {
  if (objnum < 0 || objnum >= MAX_OBJECTS) return;
  fvi_query_state& q = Fvi_query;
  const uint32_t flags = q.req->flags;
  object& o = Objects[objnum];
  object* m = q.mover;
  // 1-2: which objects a query looks at at all, by type first.
  if (!valid_type(o.type) || !type_admitted(o.type, flags, m == nullptr)) return;
  if (o.flags & (OF_DEAD | OF_NO_OBJECT_COLLISIONS)) return;
  if (m == &o) return;
  if (m && !valid_type(m->type)) return;
  const int mover = m ? OBJNUM(m) : -1;

  // 3: the pair's code.
  int code;
  if (m) {
    code = Collision_table[m->type][o.type];
    if (code == CR_NONE && Collision_table[o.type][m->type] == CR_NONE) return;
  } else {
    code = CR_SPHERE_MODEL;
  }
  // 4-6: boxes, the ignore list, related objects.
  if (!fvi_BoxesOverlap(o.aabb_min, o.aabb_max, q.box_min, q.box_max)) return;
  if (ignored(objnum)) return;
  if (ObjectsAreRelated(objnum, mover)) return;

  // 7: the pair rules.
  if (m) {
    const auto physics_clutter = [](const object& a) {
      return a.type == OBJ_CLUTTER && (a.phys.phys_flags & PF_GRAVITY) && a.movement_type == MT_PHYSICS;
    };
    if ((physics_clutter(*m) && o.type == OBJ_PLAYER) || (physics_clutter(o) && m->type == OBJ_PLAYER))
      code = CR_SPHERE_SPHERE;
    const uint32_t mflags = m->phys.phys_flags, oflags = o.phys.phys_flags;
    if ((mflags & kPfNoSameKind) && o.type == m->type && o.id == m->id) return;
    if ((mflags & kPfNoRobotCollide) &&
        (o.type == OBJ_ROBOT || o.type == OBJ_CLUTTER || (o.type == OBJ_BUILDING && o.ai)))
      return;
    if ((oflags & kPfNoRobotCollide) &&
        (o.type == OBJ_CLUTTER || m->type == OBJ_ROBOT || (m->type == OBJ_BUILDING && m->ai)))
      return;
    if ((mflags & kPfOnlyMovingObjects) && o.movement_type != MT_PHYSICS && o.movement_type != MT_WALKING) return;
  } else if (o.type == OBJ_ROBOT) {
    code = (flags & FVIQ_ROBOTS_AS_SPHERES) ? CR_SPHERE_SPHERE : CR_SPHERE_MODEL;
  } else if (o.type == OBJ_PLAYER) {
    code = (flags & FVIQ_PLAYERS_AS_SPHERES) ? CR_SPHERE_SPHERE : CR_SPHERE_MODEL;
  } else if (o.type == OBJ_ROOM) {
    code = (flags & FVIQ_ROOM_OBJECTS_AS_SPHERES) ? CR_SPHERE_SPHERE : CR_SPHERE_ROOM;
  }

  // 8: the flag filters that read more than the type.
  if ((flags & FVIQ_ONLY_DOOR_LIT_OBJECTS) && o.lighting_type != LT_LIGHTMAPS && o.type != OBJ_ROOM) return;
  if ((flags & FVIQ_SKIP_MOVING_OBJECTS) && (o.movement_type == MT_PHYSICS || o.movement_type == MT_WALKING)) return;

  // 9: the test the code asks for.
  const bool as_sphere = (o.type == OBJ_PLAYER && (flags & FVIQ_PLAYERS_AS_SPHERES)) ||
                         (o.type == OBJ_ROBOT && (flags & FVIQ_ROBOTS_AS_SPHERES));
  if (!as_sphere) {
    switch (code) {
      case 1:
      case 6:
      case 7:
      case 8: break;
      case 2:
      case 4:
        if (testable_model(o)) {
          g_mt.mover = mover;
          if (fvi_CollideObjectModel(objnum)) fvi_ComputeQueryBox();
          return;
        }
        break;
      case 3:
      case 5:
        if (m && testable_model(*m)) {
          reverse_model_test(objnum, mover);
          return;
        }
        break;
      case 9:
      case 10:
        if (o.id < MAX_ROOMS && Room_table[o.id].used) fvi_RoomWalk(o.id, -1, objnum);
        return;
      default: LOG_WARNING("Collision of type %d is not programmed yet", code); return;
    }
  }
  fvi_ObjectSphereHit(objnum);
}

namespace {

// A mine room's doors, players and room objects, in list order: all that a doors-only or
// players-only query can hit there. Built from the room's list when first needed and rebuilt once
// the list, an object's type or the list's head has changed; a room with more of them than fit is
// walked whole.
constexpr int kMaxSpecialObjects = 8;
struct room_specials {
  bool built = false;
  bool overflow = false;
  uint32_t stamp = 0, epoch = 0;
  int32_t head = -1;
  int count = 0;
  int16_t objs[kMaxSpecialObjects];
};
room_specials g_specials[MAX_ROOMS];

inline bool special_type(int type) { return type == OBJ_DOOR || type == OBJ_PLAYER || type == OBJ_ROOM; }

const room_specials& specials_of(int roomnum) {
  room_specials& s = g_specials[roomnum];
  const room& rp = Room_table[roomnum];
  if (s.built && s.stamp == Room_object_list_stamps[roomnum] && s.epoch == Object_list_epoch && s.head == rp.objects)
    return s;
  s.built = true;
  s.overflow = false;
  s.stamp = Room_object_list_stamps[roomnum];
  s.epoch = Object_list_epoch;
  s.head = rp.objects;
  s.count = 0;
  int guard = 0;
  for (int o = rp.objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS; o = Objects[o].next, guard++) {
    if (!special_type(Objects[o].type)) continue;
    if (s.count == kMaxSpecialObjects) {
      s.overflow = true;
      break;
    }
    s.objs[s.count++] = static_cast<int16_t>(o);
  }
  return s;
}

void test_room_list(const room& rp) {
  int guard = 0;
  for (int o = rp.objects; o >= 0 && o < MAX_OBJECTS && guard < MAX_OBJECTS; o = Objects[o].next, guard++)
    check_hit_obj(o);
}

}  // namespace

void fvi_TestRoomObjects() {
  const bool specials_only = (Fvi_query.req->flags & (FVIQ_ONLY_DOORS | FVIQ_ONLY_PLAYERS)) != 0;
  // Rooms appended while testing (a room object's room walked) are taken in turn as well.
  for (int i = 0; i < Fvi_num_visited_rooms; i++) {
    const int rn = Fvi_visited_rooms[i];
    if (specials_only) {
      const room_specials& s = specials_of(rn);
      if (!s.overflow) {
        // An entry whose object left the room since is no longer tested there.
        for (int k = 0; k < s.count; k++)
          if (Objects[s.objs[k]].room == rn) check_hit_obj(s.objs[k]);
        continue;
      }
    }
    test_room_list(Room_table[rn]);
  }
}
