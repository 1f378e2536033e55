// An object's bounding box, its model offsets, the world position of a model vertex and its model
// record, from the object, kind, room, model and lightmap records alone.
#include "world/object_geometry.h"

#include <algorithm>

#include "tables/object_info.h"
#include "player/weapon_battery_info.h"
#include "render/polymodel.h"
#include "world/lightmap_info.h"
#include "world/room.h"

namespace {

// v in the axes of m: x along right, y along up, z along forward.
vector rotate_to_world(const vector& v, const matrix& m) { return m.rvec * v.x + m.uvec * v.y + m.fvec * v.z; }

poly_model* valid_model(int model) {
  if (model < 0 || model >= MAX_POLY_MODELS || !Poly_models[model].used) return nullptr;
  return &Poly_models[model];
}

}  // namespace

void ObjSetOrient(object* obj, const matrix* orient) {
  if (!obj || !orient) return;
  if (orient != &obj->orient) obj->orient = *orient;
  if (!(obj->flags & OF_POLYGON_OBJECT)) return;
  const poly_model* pm = valid_model(obj->model_num);
  bool no_offsets =
      obj->type == OBJ_WEAPON || obj->type == OBJ_POWERUP || obj->type == OBJ_DEBRIS || obj->type == OBJ_ROOM || !pm;
  if (no_offsets) {
    obj->model_offset_rot = obj->model_center_rot = {0, 0, 0};
    return;
  }
  obj->model_offset_rot = rotate_to_world(pm->wall_size_offset, obj->orient);
  obj->model_center_rot = rotate_to_world(pm->anim_size_offset, obj->orient);
}

void ObjSetAABB(object* obj, const vector& pos) {
  if (obj->type == OBJ_ROOM) {
    if (obj->id < MAX_ROOMS) {
      obj->aabb_min = Room_table[obj->id].bbox_min;
      obj->aabb_max = Room_table[obj->id].bbox_max;
    }
    return;
  }
  const poly_model* pm = (obj->flags & OF_POLYGON_OBJECT) ? valid_model(obj->model_num) : nullptr;
  bool model_box =
      pm && obj->type != OBJ_PLAYER && obj->type != OBJ_WEAPON && obj->type != OBJ_POWERUP && obj->type != OBJ_DEBRIS;
  if (model_box) {
    vector centre = pos + obj->model_center_rot;
    vector half = {pm->anim_size, pm->anim_size, pm->anim_size};
    obj->aabb_min = centre - half;
    obj->aabb_max = centre + half;
    return;
  }
  vector half = {obj->size, obj->size, obj->size};
  obj->aabb_min = pos - half;
  obj->aabb_max = pos + half;
}

void ObjSetAABB(object* obj) {
  if (!obj) return;
  ObjSetAABB(obj, obj->pos);
}

void GetPolyModelVertexInWorld(vector* result, const object* obj, int submodel, int vertex) {
  if (!result || !obj) return;
  poly_model* pm = valid_model(obj->model_num);
  if (!pm || (pm->flags & PMF_NOT_RESIDENT) || submodel < 0 || submodel >= pm->n_models) return;
  if (vertex < 0 || vertex >= pm->submodel[submodel].nverts) return;
  static const float kTimeZero[MAX_SUBOBJECTS] = {};
  GetSubmodelPointInWorldTimed(result, pm, &obj->pos, &obj->orient, submodel, kTimeZero,
                               &pm->submodel[submodel].verts[vertex]);
}

object_model_fields ObjGetModelFields(const object* obj) {
  object_model_fields f{};
  if (!obj) return f;
  f.type = obj->type;
  f.id = obj->id;
  f.model = obj->model_num;
  f.anim_frame = obj->anim_frame;
  const dynamic_wb_info* dynamic_wb = obj->weapon_batteries;
  const static_wb_info* static_wb = nullptr;
  if (IsGenericType(obj->type) && obj->id < MAX_OBJECT_IDS) static_wb = Object_info[obj->id].static_wb;
  // The batteries of the model as drawn (paged in, as the model code would page it): the object
  // keeps one live record per battery of its model and its kind one definition per battery slot.
  const poly_model* pm = GetPolymodelPointer(obj->model_num);
  f.num_batteries = pm ? std::clamp(pm->num_wbs, 0, MODEL_RECORD_BATTERIES) : 0;
  for (int b = 0; b < f.num_batteries; b++) {
    model_battery_pose& pose = f.battery[b];
    const uint16_t flags = static_wb ? static_wb[b].flags : 0;
    pose.own_frame = (flags & WBF_ANIM_LOCAL) && !(flags & WBF_ANIM_FULL);
    pose.frame = dynamic_wb ? dynamic_wb[b].anim_frame : 0;
    for (int t = 0; t < MODEL_RECORD_TURRETS; t++) pose.turret[t] = dynamic_wb ? dynamic_wb[b].turret_target[t] : 0;
  }
  f.lm_num_submodels = obj->lm_num_submodels;
  f.lm_num_faces = obj->lm_num_faces;
  f.lm_faces = obj->lm_faces;
  f.lightmap_pool = Lightmap_entries;
  return f;
}
