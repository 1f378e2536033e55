// The script functions that look at the world and edit game paths and weapon batteries. They are
// thin wrappers over the collision queries, the gun and ground points, the path table and the
// battery records; what they add is the module ABI's layouts and a check of every number a module
// passes before it indexes anything.
#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/object.h"
#include "physics/fvi.h"
#include "physics/fvi_list.h"
#include "physics/physics_sim.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_battery.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "scripting/script_objects.h"
#include "scripting/script_world.h"
#include "scripting/scripting_local.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "world/game_path.h"

using namespace scripting_local;

// osipf_PathValue copies whole node records between these two types with memcpy, so a field moved
// or resized in either one has to stop the build here rather than scramble the nodes.
static_assert(sizeof(ScriptPathNode) == sizeof(game_path_node) && offsetof(ScriptPathNode, room) == 12 &&
                  offsetof(game_path_node, room) == 12 && offsetof(game_path_node, fvec) == 20 &&
                  offsetof(game_path_node, uvec) == 32,
              "a module's path node is the table's node");

namespace {

vector from_abi(const msafe_vector& v) { return {v.x, v.y, v.z}; }
msafe_vector to_abi(const vector& v) { return {v.x, v.y, v.z}; }

// A null output is skipped, which lets a module ask for just one of the two vectors a query gives.
void put(msafe_vector* out, const vector& v) {
  if (out) *out = to_abi(v);
}

}  // namespace

// ---- World queries ----

int32_t osipf_RayCast(uint32_t mover, msafe_vector* start, msafe_vector* end, int32_t start_room, float radius,
                      int32_t flags, ScriptRayResult* result) {
  // Stays null for OBJECT_HANDLE_NONE, which becomes object number -1 in the request. A stale
  // handle is refused before anything is written to the result.
  object* moving = nullptr;
  if (mover != OBJECT_HANDLE_NONE) {
    moving = ObjGet(mover);
    if (!moving) {
      LOG_ERROR("Invalid object passed to RayCast");
      return 0;
    }
  }
  if (!start || !end || !result) return 0;
  // The request keeps pointers to these locals and to the ignore array below, so all of them must
  // live until fvi_FindIntersection has returned.
  const vector p0 = from_abi(*start), p1 = from_abi(*end);
  fvi_request req{};
  req.p0 = &p0;
  req.p1 = &p1;
  req.start_room = start_room;
  req.radius = radius;
  req.this_object = static_cast<int16_t>(moving ? OBJNUM(moving) : -1);
  req.flags = static_cast<uint32_t>(flags);
  // The installed list holds handles; the query takes object numbers of live objects only.
  int32_t ignore[SCRIPT_IGNORE_LIST_SIZE];
  // Handles are turned into object numbers in order and dead ones are dropped: live A, dead B,
  // live C becomes A's number, C's number, -1. The loop stops one short of the array's size so
  // that the closing -1 has a slot. With no list installed, the request's ignore_list stays null
  // and the array is not read.
  if (const uint32_t* list = ScriptRayIgnoreList()) {
    int n = 0;
    for (int i = 0; i < SCRIPT_IGNORE_LIST_SIZE && list[i] != OBJECT_HANDLE_NONE && n < SCRIPT_IGNORE_LIST_SIZE - 1;
         i++)
      if (const object* obj = ObjGet(list[i])) ignore[n++] = OBJNUM(obj);
    ignore[n] = -1;
    req.ignore_list = ignore;
  }
  fvi_result res{};
  // Zero would be a valid object number, so the field starts at -1 and the range test after the
  // query rejects it unless an object was really stored.
  res.hit_object[0] = -1;
  const int fate = fvi_FindIntersection(&req, &res);
  result->fate = fate;
  result->end_room = res.end_room;
  result->end_point = to_abi(res.hit_point);
  // For any other fate the module's hit_object keeps its earlier contents, so a module has to look
  // at the fate before it reads the handle.
  if ((fate == HK_OBJECT || fate == HK_MODEL_FACE) && res.hit_object[0] >= 0 && res.hit_object[0] < MAX_OBJECTS)
    result->hit_object = Objects[res.hit_object[0]].handle;
  result->hit_submodel = res.hit_submodel;
  result->hit_face = res.hit_face[0];
  // The names cross over here: the query's hit_point has gone to end_point above, while the
  // module's hit_point is the query's face_point.
  result->hit_point = to_abi(res.face_point[0]);
  result->hit_room = res.hit_room[0];
  result->hit_normal = to_abi(res.hit_normal[0]);
  return fate;
}

bool osipf_GetGunPos(uint32_t handle, int32_t gun, msafe_vector* pos, msafe_vector* dir) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Illegal Object Passed To AIGetGunPosition");
    put(pos, {0, 0, 0});
    put(dir, {0, 0, 0});
    return false;
  }
  vector at, along;
  const bool found = WeaponCalcGun(&at, &along, obj, gun);
  put(pos, at);
  put(dir, along);
  return found;
}

bool osipf_GetGroundPos(uint32_t handle, int32_t ground, msafe_vector* pos, msafe_vector* normal) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Illegal Object Passed To Obj_GetGroundPos");
    put(pos, {0, 0, 0});
    put(normal, {0, 0, 0});
    return false;
  }
  // Zeroed first, so the module gets defined vectors even where PhysCalcGround finds nothing and
  // writes neither.
  vector at{0, 0, 0}, up{0, 0, 0};
  const bool found = PhysCalcGround(&at, &up, obj, ground);
  put(pos, at);
  put(normal, up);
  return found;
}

int32_t osipf_GetNearbyObjects(msafe_vector* centre, int32_t room, float distance, int32_t* list, int32_t maximum,
                               uint8_t door_lit_only, uint8_t players_and_ai_only, uint8_t all_types,
                               uint8_t closed_doors_stop) {
  // A maximum below 1 asks for nothing; above the object table there is nothing more to list.
  if (!centre || !list || maximum < 1) return 0;
  // The cap also bounds the buffer allocated next, so a module passing a huge maximum costs no
  // more than one entry per object table slot.
  const int max = std::min<int32_t>(maximum, MAX_OBJECTS);
  std::vector<int16_t> near(static_cast<size_t>(max));
  const vector at = from_abi(*centre);
  const int found = fvi_ListObjectsNearPoint(&at, room, distance, near.data(), max, door_lit_only, players_and_ai_only,
                                             all_types, closed_doors_stop);
  int count = 0;
  // The maximum limits the query, and dead or undrawn objects are removed afterwards. With a
  // maximum of 4 and one dead object among the 4 found, the module gets 3 handles, packed without
  // gaps.
  for (int i = 0; i < found && i < max; i++) {
    const int n = near[static_cast<size_t>(i)];
    if (n < 0 || n >= MAX_OBJECTS) continue;
    const object& obj = Objects[n];
    if ((obj.flags & OF_DEAD) || obj.render_type == RT_NONE) continue;
    list[count++] = static_cast<int32_t>(obj.handle);
  }
  return count;
}

int32_t osipf_ObjMakeListOfType(uint32_t handle, int32_t type, int32_t id, uint8_t skip_same_room, uint32_t parent,
                                int32_t maximum, int32_t* list) {
  const object* me = ObjGet(handle);
  if (!me) {
    LOG_ERROR("Illegal Object Passed To Obj_MakeListOfType");
    return -1;
  }
  // Nothing is stored for a maximum below 1 (the count is compared before a handle is stored).
  if (!list || maximum < 1 || type == OBJ_NONE) return 0;
  int count = 0;
  // Handles come out in object table order, so when the maximum cuts the list short, the matches
  // with the lowest object numbers are the ones kept.
  for (int i = 0; i <= Highest_object_index && i < MAX_OBJECTS && count < maximum; i++) {
    const object& obj = Objects[i];
    if (obj.type != type || &obj == me) continue;
    if (skip_same_room && obj.room == me->room) continue;
    if (parent != OBJECT_HANDLE_NONE && obj.parent != parent) continue;
    if (id != -1 && obj.id != id) continue;
    list[count++] = static_cast<int32_t>(obj.handle);
  }
  return count;
}

// ---- Game paths ----

namespace {

// The selector bits that need a node record. A request with none of them concerns the path as a
// whole, and its node argument is not looked at.
constexpr int32_t kNodeFields = PATH_VALUE_POS | PATH_VALUE_ROOM | PATH_VALUE_FLAGS | PATH_VALUE_FVEC | PATH_VALUE_UVEC;

// Copies the selected fields of one node record into another.
void copy_fields(int32_t selector, const ScriptPathNode& from, ScriptPathNode* to) {
  // The bits are independent and may be combined. Fields not selected keep what the destination
  // held, and both directions of osipf_PathValue rely on that.
  if (selector & PATH_VALUE_POS) memcpy(&to->pos, &from.pos, sizeof to->pos);
  if (selector & PATH_VALUE_ROOM) memcpy(&to->room, &from.room, sizeof to->room);
  if (selector & PATH_VALUE_FLAGS) memcpy(&to->flags, &from.flags, sizeof to->flags);
  if (selector & PATH_VALUE_FVEC) memcpy(&to->fvec, &from.fvec, sizeof to->fvec);
  if (selector & PATH_VALUE_UVEC) memcpy(&to->uvec, &from.uvec, sizeof to->uvec);
}

}  // namespace

void osipf_PathValue(int32_t path, int32_t node, uint8_t op, int32_t selector, void* value) {
  if (!value) return;
  // Answered before the path is checked, so the count can be asked for with any path number, and
  // the other selector bits and the op play no part.
  if (selector & PATH_VALUE_PATH_COUNT) {
    store<int32_t>(value, Num_game_paths);
    return;
  }
  if (path < 0 || path >= Num_game_paths || path >= MAX_GAME_PATHS) {
    LOG_FATAL("Invalid Path");
    return;
  }
  game_path& gp = Game_paths[path];
  // An unused slot is passed over silently, leaving the caller's value as it was.
  if (!gp.used || !gp.nodes) return;
  const bool fields = selector & kNodeFields;
  // The selector must equal one of these two exactly, since the value holds either an int or a
  // string. For a name it needs room for sizeof gp.name bytes, the NUL included. Setting either
  // one falls through to the next test and does nothing.
  if (op == OP_GET && !fields) {
    if (selector == PATH_VALUE_NODE_COUNT) store<int32_t>(value, gp.num_nodes);
    if (selector == PATH_VALUE_NAME) store_text(value, gp.name, sizeof gp.name);
    return;
  }
  if (!fields || (op != OP_GET && op != OP_SET)) return;
  if (node < 0 || node >= gp.num_nodes || node >= MAX_NODES_PER_PATH) {
    LOG_FATAL("Invalid node on path");
    return;
  }
  // The caller's record may be unaligned: copied through a local one, field by field.
  ScriptPathNode theirs, ours;
  memcpy(&ours, &gp.nodes[node], sizeof ours);
  // The caller's record is read first, overlaid with the selected fields and written back whole,
  // so its other fields survive. The value must therefore point to a full ScriptPathNode even when
  // one field is asked for.
  if (op == OP_GET) {
    memcpy(&theirs, value, sizeof theirs);
    copy_fields(selector, ours, &theirs);
    memcpy(value, &theirs, sizeof theirs);
  } else {
    // The reverse merge: ours already holds the stored node, so fields the module did not select
    // go back unchanged.
    memcpy(&theirs, value, sizeof theirs);
    copy_fields(selector, theirs, &ours);
    memcpy(&gp.nodes[node], &ours, sizeof ours);
  }
}

bool osipf_PathGetInformation(int32_t path, int32_t node, msafe_vector* pos, int32_t* room, msafe_matrix* orient) {
  // The unsigned comparison also catches negative numbers: -1 becomes 4294967295, far above the
  // limit. On any failure the outputs are left untouched.
  if (static_cast<uint32_t>(path) >= static_cast<uint32_t>(MAX_GAME_PATHS)) return false;
  const game_path& gp = Game_paths[path];
  if (!gp.used || !gp.nodes || node < 0 || node >= gp.num_nodes || node >= MAX_NODES_PER_PATH) return false;
  const game_path_node& n = gp.nodes[node];
  put(pos, n.pos);
  if (room) *room = n.room;
  if (orient) {
    matrix m;
    // A node stores only its forward and up vectors, so the right vector has to come from building
    // the whole matrix.
    vm_MatrixFromForward(&m, &n.fvec, &n.uvec);
    orient->rvec = to_abi(m.rvec);
    orient->uvec = to_abi(m.uvec);
    orient->fvec = to_abi(m.fvec);
  }
  return true;
}

// ---- Weapon batteries ----

namespace {

bool is_ship_or_observer(const object& obj) { return obj.type == OBJ_PLAYER || obj.type == OBJ_OBSERVER; }

// The polygon model of the object, or null.
const poly_model* model_of(const object& obj) {
  if (obj.type == OBJ_PLAYER || obj.type == OBJ_OBSERVER) {
    // For ships and observers the id is a player slot, not an object kind, so it is held to the
    // Players table before it leads to a ship.
    if (obj.id >= MAX_PLAYERS) return nullptr;
    const int s = Players[obj.id].ship_index;
    if (s < 0 || s >= MAX_SHIPS || !Ships[s].used) return nullptr;
    return GetPolymodelPointer(Ships[s].model_handle);
  }
  return (obj.flags & OF_POLYGON_OBJECT) ? GetPolymodelPointer(obj.model_num) : nullptr;
}

int model_battery_count(const object& obj) {
  // The count comes from model data and is held to the array size before anything is indexed by
  // it: 30 becomes 21, and a negative count or a missing model gives 0.
  const poly_model* pm = model_of(obj);
  return pm && pm->poly_wb ? std::clamp(pm->num_wbs, 0, MAX_WBS_PER_OBJ) : 0;
}

// The definition of battery b: the ship's for ships and observers, the kind's for other objects.
static_wb_info* definition_of(const object& obj, int b) {
  // The caller must have checked b already. The pointer leads into a shared table, so a set
  // through it changes the battery for every object of the kind, or for every player flying that
  // ship, not just for this object.
  if (is_ship_or_observer(obj)) {
    if (obj.id >= MAX_PLAYERS) return nullptr;
    const int s = Players[obj.id].ship_index;
    return s >= 0 && s < MAX_SHIPS && Ships[s].used ? &Ships[s].static_wb[b] : nullptr;
  }
  if (obj.id >= MAX_OBJECT_IDS || Object_info[obj.id].type == OBJECT_INFO_TYPE_FREE) return nullptr;
  static_wb_info* list = Object_info[obj.id].static_wb;
  return list ? &list[b] : nullptr;
}

// The object's live record of battery b; null where the object keeps none for it.
dynamic_wb_info* live_of(object& obj, int b) {
  // The bound is the object's own battery count, which may be smaller than the number of
  // definitions. A battery can therefore have a definition and no live record.
  if (obj.type == OBJ_OBSERVER) return nullptr;
  return b < WBBatteryCount(&obj) ? &obj.weapon_batteries[b] : nullptr;
}

// The field's type decides how many bytes are copied, so the module's storage must match it. The
// two bit operations do nothing here; opcodes that support them use new_flags instead.
template <typename T>
void get_set(uint8_t op, void* value, T& field) {
  if (op == OP_GET) store<T>(value, field);
  if (op == OP_SET) field = load<T>(value);
}

}  // namespace

void osipf_ObjWBValue(uint32_t handle, int8_t battery, uint8_t op, uint8_t opcode, void* value, int8_t gun) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Obj_WBValue: Illegal Object Passed");
    return;
  }
  if (obj->control_type != CT_AI && !is_ship_or_observer(*obj)) {
    LOG_ERROR("Obj_WBValue: Illegal Object CT Passed");
    return;
  }
  if (!value) return;
  // Batteries beyond the 21 definitions and guns beyond the 8 per battery are not there to read.
  if (battery < 0 || battery >= MAX_WBS_PER_OBJ || gun < 0 || gun >= MAX_WB_GUN_WEAPONS) return;
  if (obj->type == OBJ_BUILDING && battery >= model_battery_count(*obj)) return;
  const int b = battery, g = gun;
  // Each of these pointers may be null independently of the others, so every case below tests the
  // one it uses and leaves the value alone when it is missing.
  dynamic_wb_info* live = live_of(*obj, b);
  static_wb_info* def = definition_of(*obj, b);
  const poly_model* pm = model_of(*obj);
  const model_weapon_battery* mb = pm && pm->poly_wb && b < model_battery_count(*obj) ? &pm->poly_wb[b] : nullptr;
  switch (static_cast<int8_t>(opcode)) {
    case 0:
      if (op != OP_GET || !def) return;
      // The battery's own frame counts only when its animation is local and not also full.
      // Otherwise, or without a live record, the frame of the whole object is given.
      if (live && (def->flags & WBF_ANIM_LOCAL) && !(def->flags & WBF_ANIM_FULL))
        store<float>(value, live->anim_frame);
      else
        store<float>(value, obj->anim_frame);
      return;
    case 1:
      if (live) get_set(op, value, live->last_fire_time);
      return;
    case 2:
      if (!live) return;
      // Every op but a get goes through new_flags: with flags 5, setting bits 2 gives 7, and
      // clearing bits 1 gives 4. An unknown op stores the old word back.
      if (op == OP_GET)
        store<uint32_t>(value, live->flags);
      else
        live->flags = new_flags(op, live->flags, load<uint32_t>(value));
      return;
    case 3:
      if (op != OP_GET) return;
      // Ships and observers report the full 8 whatever their model holds. Other objects report
      // their model's gun points for this battery, or 0 when the model lacks it.
      store<uint8_t>(value, is_ship_or_observer(*obj) ? MAX_WB_GUN_WEAPONS
                            : mb                      ? static_cast<uint8_t>(mb->num_gps)
                                                      : 0);
      return;
    case 4:
      if (def) get_set(op, value, def->gun_weapon[g]);
      return;
    case 5: {
      if (op != OP_GET) return;
      // Ships and observers fire from their model's first battery whatever the battery asked.
      const model_weapon_battery* from =
          is_ship_or_observer(*obj) ? (pm && pm->poly_wb && pm->num_wbs > 0 ? pm->poly_wb : nullptr) : mb;
      vector at;
      // gp_index turns the battery's gun number into the model's. A gun past the battery's points,
      // such as gun 5 of a battery with 2, falls back to GUN_CENTER. The direction is not wanted,
      // hence the null.
      WeaponCalcGun(&at, nullptr, obj, from && g < from->num_gps ? from->gp_index[g] : GUN_CENTER);
      store_vec(value, at);
      return;
    }
    case 6:
      if (def) get_set(op, value, def->num_masks);
      return;
    case 7:
      if (!def) return;
      if (op == OP_GET)
        store<uint8_t>(value, def->masks[g]);
      else
        def->masks[g] = static_cast<uint8_t>(new_flags(op, def->masks[g], load<uint8_t>(value)));
      return;
    case 8:
      if (!def) return;
      // The widths differ by direction: a get writes 4 bytes, a set reads 2. The cast through
      // int16_t keeps the sign, so a stored 0xFFFF reads as -1, and setting -1 stores 0xFFFF
      // again.
      if (op == OP_GET) store<int32_t>(value, static_cast<int16_t>(def->mask_fire_sound[g]));
      if (op == OP_SET) def->mask_fire_sound[g] = static_cast<uint16_t>(load<int16_t>(value));
      return;
    case 9:
      if (def) get_set(op, value, def->fire_wait[g]);
      return;
    case 10:
      if (def) get_set(op, value, def->anim_time[g]);
      return;
    case 11:
      if (def) get_set(op, value, def->anim_start_frame[g]);
      return;
    case 12:
      if (def) get_set(op, value, def->anim_fire_frame[g]);
      return;
    case 13:
      if (def) get_set(op, value, def->anim_end_frame[g]);
      return;
    case 14:
      // The count belongs to the model as a whole, so the battery number does not affect the
      // answer.
      if (op == OP_GET) store<uint8_t>(value, static_cast<uint8_t>(model_battery_count(*obj)));
      return;
    default: return;
  }
}
