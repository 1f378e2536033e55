// The script functions that steer robots and their goals. Modules are native code: their indices
// are checked so that a slip reads or writes nothing outside the record, but nothing here is a
// sandbox.
#include "scripting/script_ai.h"

#include <cstdarg>
#include <cstring>

#include "ai/ai_anim.h"
#include "ai/ai_record.h"
#include "ai/ai_route.h"
#include "ai/ai_search.h"
#include "ai/ai_steer.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "player/weapon_battery_info.h"
#include "scripting/scripting_local.h"
#include "world/boa.h"
#include "world/game_path.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/terrain_detail.h"

using namespace scripting_local;

namespace {

// The ABI vector and the game's vector are separate types, so these two helpers copy member by
// member and depend on neither layout matching the other.
msafe_vector to_abi(const vector& v) { return {v.x, v.y, v.z}; }
vector from_abi(const msafe_vector& v) { return {v.x, v.y, v.z}; }

// A dying robot passes this test, so AIValue still serves it; the functions below that compare
// with CT_AI directly refuse it.
bool is_ai(const object& obj) { return obj.control_type == CT_AI || obj.control_type == CT_DYING_AI; }

// A live object with an AI record, or null.
object* with_ai(uint32_t handle) {
  // Control type is not looked at here: an object that has a record passes whatever controls it.
  object* obj = ObjGet(handle);
  return obj && obj->ai ? obj : nullptr;
}

// Reads the field into the caller's storage, or writes it from there; other ops leave both.
void get_or_set(bool get, bool set, void* value, void* field, size_t size) {
  // memcpy lets the caller's pointer have any alignment. The storage behind it must hold at least
  // size bytes, because nothing in the call carries its real length.
  if (get) memcpy(value, field, size);
  if (set) memcpy(field, value, size);
}
template <typename T>
void get_or_set(bool get, bool set, void* value, T& field) {
  // The width comes from the field's own type, so changing a field's type in the record also
  // changes how many bytes a module must provide for that opcode.
  get_or_set(get, set, value, &field, sizeof field);
}

// A flags word: op 1 reads, ops 0, 2, 3 set, OR or clear.
template <typename T>
void flags_op(uint8_t op, void* value, T& field) {
  // Tested against the op itself rather than a get/set pair, because setting or clearing bits
  // needs the old value as well as the caller's. An op outside the four leaves both sides alone.
  if (op == OP_GET)
    store<T>(value, field);
  else if (op == OP_SET || op == OP_SET_BITS || op == OP_CLEAR_BITS)
    field = static_cast<T>(new_flags(op, field, load<T>(value)));
}

// The field of an AI record that an opcode names, with its size; null for the special opcodes.
void* ai_field(ai_record& ai, int opcode, size_t* size) {
  // The position in this table is the opcode, so the order is part of the script interface. The
  // speed fractions run backwards: opcode 4 gives speed_fraction_3 and opcode 6 gives
  // speed_fraction_1.
  float* floats[] = {&ai.max_velocity,     &ai.max_delta_velocity, &ai.max_turn_rate,    &ai.script_float,
                     &ai.speed_fraction_3, &ai.speed_fraction_2,   &ai.speed_fraction_1, &ai.circle_distance,
                     &ai.dodge_chance,     &ai.melee_damage[0],    &ai.melee_damage[1],  &ai.melee_latency[0],
                     &ai.melee_latency[1]};
  *size = sizeof(float);
  if (opcode >= 0 && opcode <= 12) return floats[opcode];
  *size = 1;
  // The size is set ahead of each group of equal-width fields, and a matching case returns with
  // it. Falling out of a switch moves on to the next width, so a new field belongs in the group of
  // its own size.
  switch (opcode) {
    case 13: return &ai.movement_class;
    case 14: return &ai.movement_subtype;
    case 15: return &ai.anim_state;
    case 16: return &ai.next_anim_state;
    case 17: return &ai.script_byte;
    case 18: return &ai.fire_battery;
    default: break;
  }
  *size = sizeof(vector);
  switch (opcode) {
    case 24: return &ai.last_target_pos;
    case 30: return &ai.move_state;
    case 31: return &ai.script_vec;
    default: break;
  }
  *size = sizeof(float);
  switch (opcode) {
    case 20: return &ai.target_hold_time;
    case 23: return &ai.next_vis_check_time;
    case 26: return &ai.weapon_speed;
    case 27: return &ai.next_melee_time;
    case 28: return &ai.last_seen_by_player_time;
    case 29: return &ai.next_flinch_time;
    case 32: return &ai.fov;
    // The five vision parameters are not consecutive opcodes: 33 to 35 give entries 0 to 2, 46
    // gives entry 3 and 37 gives entry 4.
    case 33:
    case 34:
    case 35: return &ai.vision_params[opcode - 33];
    case 36: return &ai.behaviour_params[0];
    case 37: return &ai.vision_params[4];
    case 46: return &ai.vision_params[3];
    case 47: return &ai.move_param;
    case 48: return &ai.terrain_height_min;
    case 49: return &ai.terrain_height_max;
    case 50: return &ai.awareness;
    case 53: return &ai.last_hear_target_time;
    default: break;
  }
  // Entries 1 to 8 of the behaviour parameters: opcode 38 gives 38 - 37 = 1 and opcode 45 gives 8.
  // Entry 0 is opcode 36, since 37 is taken by a vision parameter.
  if (opcode >= 38 && opcode <= 45) return &ai.behaviour_params[opcode - 37];
  // The size still holds the last group's width at this point and means nothing; callers go by the
  // null.
  return nullptr;
}

}  // namespace

// ---- The AI ----

void osipf_AIValue(uint32_t handle, uint8_t op, uint8_t opcode, void* value) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("AIValue: Illegal Object Passed");
    return;
  }
  if (!is_ai(*obj) || !obj->ai) {
    LOG_ERROR("AIValue: Illegal Object CT Passed");
    return;
  }
  if (!value) return;
  ai_record& ai = *obj->ai;
  // Everything but OP_SET counts as a read, so a set-bits or clear-bits op on a plain field copies
  // the field into the caller's storage instead of changing it.
  const bool get = op != OP_SET, set = op == OP_SET;
  switch (opcode) {
    case 19:
      // A new target goes through AIChangeTarget instead of being written into target_handle,
      // unlike the plain fields handled by ai_field.
      if (get)
        store(value, ai.target_handle);
      else
        AIChangeTarget(obj, load<uint32_t>(value));
      return;
    case 21:
      get_or_set(get, set, value, ai.dist_to_target_seen);
      // The record holds the distance twice. A write brings both to the same value, while a read
      // gives the seen one. The vector to the target below follows the same pattern.
      if (set) ai.dist_to_target = ai.dist_to_target_seen;
      return;
    case 22:
      get_or_set(get, set, value, ai.last_vec_to_target);
      if (set) ai.vec_to_target = ai.last_vec_to_target;
      return;
    case 25:
      get_or_set(get, set, value, ai.last_see_target_time);
      // Stamping the sighting with exactly the current Game_time counts as seeing the target now,
      // so the notification is raised as well. The comparison is exact: any earlier or later time
      // is stored without a notification.
      if (set && ai.last_see_target_time == Game_time) {
        object* target = ObjGet(ai.target_handle);
        AINotify(obj, AIN_SEE_TARGET, target);
      }
      return;
    // These two words get the raw op, not the get/set pair, so that single bits can be set or
    // cleared without the script reading the word first.
    case 51: flags_op(op, value, ai.flags); return;
    case 52: flags_op(op, value, ai.status); return;
    default: break;
  }
  size_t size = 0;
  // An opcode with no field gives null here and ends the call with the caller's storage untouched
  // and nothing logged.
  if (void* field = ai_field(ai, opcode, &size)) get_or_set(get, set, value, field, size);
}

int32_t osipf_AIPowerSwitch(uint32_t handle, uint8_t on) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Illegal Object passed to AIPowerSwitch");
    return -1;
  }
  // There is no test for an AI record: any live object is handed on, with the byte reduced to true
  // or false.
  AIPowerSwitch(obj, on != 0);
  return 0;
}

uint8_t osipf_AITurnTowardsVectors(uint32_t handle, msafe_vector* forward, msafe_vector* up) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("AITurnTowardsVectors: Illegal Object Passed");
    return 0;
  }
  // Besides the control type, the record itself must exist, because its max_turn_rate is read for
  // the step at the end.
  if (obj->control_type != CT_AI || !obj->ai) {
    LOG_ERROR("AITurnTowardsVectors: Illegal Object CT Passed");
    return 0;
  }
  // Neither vector names an orientation: nothing to turn to.
  if (!forward && !up) return 0;
  matrix goal;
  if (forward) {
    const vector f = from_abi(*forward);
    const vector u = up ? from_abi(*up) : vector{};
    // A missing up vector is passed on as null, not as a zero vector, which leaves the roll to
    // vm_MatrixFromForward.
    vm_MatrixFromForward(&goal, &f, up ? &u : nullptr);
  } else {
    // The object's up axis turns to the vector: a matrix looking along it, rows exchanged.
    const vector u = from_abi(*up);
    // Worked case: if the matrix looking along the vector has right (1,0,0), up (0,1,0) and
    // forward (0,0,1), the goal gets up (0,0,1) and forward (0,-1,0). The negated row keeps the
    // determinant at +1; without the minus sign the goal would be a mirror image rather than a
    // rotation.
    matrix m;
    vm_MatrixFromForward(&m, &u);
    goal.rvec = m.rvec;
    goal.uvec = m.fvec;
    goal.fvec = {-m.uvec.x, -m.uvec.y, -m.uvec.z};
  }
  // The turn is limited by the robot's own max_turn_rate, and each call makes a single step, so a
  // script has to repeat the call to finish a larger turn.
  return AITurnTowardsVectors(obj, obj->ai->max_turn_rate, &goal) ? 1 : 0;
}

void osipf_AISetType(uint32_t handle, int32_t type) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("AISetType: Illegal Object Passed");
    return;
  }
  if (obj->control_type != CT_AI || !obj->ai) {
    LOG_ERROR("AISetType: Illegal Object CT Passed");
    return;
  }
  // The cast folds both range checks into one: -1 becomes 0xFFFFFFFF, which is above AIT_HERD1 and
  // is dropped like a type that is too large.
  if (static_cast<uint32_t>(type) <= AIT_HERD1) AISetType(obj, type);
}

msafe_vector osipf_AIFindHidePos(uint32_t hider, uint32_t viewer, float time, int32_t* room) {
  int32_t ignored;
  // The room pointer is optional. Pointing at a local when it is null lets every exit write the
  // room without testing again.
  int32_t* out = room ? room : &ignored;
  object* obj = ObjGet(hider);
  if (!obj) {
    LOG_ERROR("Illegal Hide Object Passed To AIFindHidePos");
    *out = -1;
    return {0, 0, 0};
  }
  if (obj->control_type != CT_AI) {
    LOG_ERROR("Illegal Object CT Passed To AIFindHidePos");
    *out = -1;
    return {0, 0, 0};
  }
  *out = obj->room;
  // The room was already set to the hider's own, so a bad viewer still yields a matching place and
  // room. A bad hider yields the zero vector with room -1.
  if (!ObjGet(viewer)) {
    LOG_ERROR("Illegal View Object Passed To AIFindHidePos");
    return to_abi(obj->pos);
  }
  // Written as a negated comparison so that NaN is caught along with zero and negative times. The
  // time affects the log alone; the position returned does not depend on it.
  if (!(time > 0.0f))
    LOG_ERROR("AIFindHidePos: Illegal Time Passed bashing to 1sec");
  else if (time > 15.0f)
    LOG_ERROR("AIFindHidePos: Illegal Time Passed bashing to 15sec");
  // No search for cover is made: the hider stays where it is.
  return to_abi(obj->pos);
}

uint32_t osipf_AIFindObjOfType(uint32_t handle, int32_t type, int32_t id, uint8_t skip_same_room, uint32_t parent) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Illegal Object Passed To AIFindObjOfType");
    return OBJECT_HANDLE_NONE;
  }
  // No match and a dead handle both come back as OBJECT_HANDLE_NONE; the log entry is what tells
  // them apart.
  object* found = AIFindObjOfType(obj, type, id, skip_same_room != 0, static_cast<int>(parent));
  return found ? found->handle : OBJECT_HANDLE_NONE;
}

msafe_vector osipf_AIGetRoomPathPoint(int32_t room) {
  if (TerrainRoomIsValid(room)) {
    // The low eight bits of the cell number are the column and the rest is the row. Cells are 16
    // units wide and the 8 moves to the middle: cell 0x0203 gives x = 3 * 16 + 8 = 56 and z = 2 *
    // 16 + 8 = 40.
    const int cell = CELLNUM(room);
    vector p{static_cast<float>((cell & 0xff) * 16 + 8), 0.0f, static_cast<float>((cell >> 8) * 16 + 8)};
    const float r = static_cast<float>(game_rand()) / 32767.0f;
    // x and z have to be in place before the ground height is looked up. The random part changes
    // from call to call, so the same cell can give different heights; r = 0.5 puts the point 25
    // above the ground.
    p.y = GetTerrainHeightAtPos(&p, nullptr) + 15.0f + 20.0f * r;
    return to_abi(p);
  }
  // The index tests come before the used flag because && stops at the first failure, which keeps
  // the table from being read outside its bounds.
  if (room >= 0 && room <= Highest_room_index && room < MAX_ROOMS && Room_table[room].used)
    return to_abi(Room_table[room].path_point);
  return {0, 0, 0};
}

int32_t osipf_AIFindEnergyCenter(uint32_t handle) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Illegal Object Passed To AIFindEnergyCenter");
    return -1;
  }
  return AIFindEnergyCenter(obj, 0);
}

float osipf_AIGetDistToObj(uint32_t from, uint32_t to) {
  const object* a = ObjGet(from);
  if (!a) {
    LOG_ERROR("Illegal Object Passed To AIGetDistToObj");
    return 0.0f;
  }
  const object* b = ObjGet(to);
  if (!b) {
    LOG_ERROR("Illegal Find Object Passed To AIGetDistToObj");
    return 0.0f;
  }
  float distance = 0.0f;
  // Just the two rooms are passed on, not where the objects stand in them. A bad handle also
  // answers 0, so a script cannot read 0 as meaning close by.
  return BOAGetPathDistance(a->room, b->room, 0.0f, &distance) ? distance : 0.0f;
}

void osipf_ObjectCustomAnim(uint32_t handle, float start, float end, float cycle_time, uint8_t flags, int16_t sound,
                            uint8_t next_anim) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("AIValue: Illegal Object Passed");
    return;
  }
  // The animation record holds the custom animation that state AS_SCRIPTED plays; 0x2 marks it
  // as one (the module's loop bit 0x1 travels with it).
  constexpr uint8_t kCustom = 0x2;
  anim_state_record& rec = obj->anim_update;
  // Frames arrive as floats and are cut towards zero, so 12.9 becomes frame 12.
  rec.start_frame = static_cast<int16_t>(start);
  rec.end_frame = static_cast<int16_t>(end);
  rec.anim_time = cycle_time;
  rec.flags = static_cast<uint8_t>(flags | kCustom);
  rec.next_anim_type = static_cast<int8_t>(next_anim);
  // The animation record above belongs to the object and is filled either way; the sound and the
  // switch to AS_SCRIPTED live in the AI record and need one.
  if (!obj->ai) {
    LOG_ERROR("ERROR: Changing animation for non-AI object.");
    return;
  }
  obj->ai->anim_sound = sound;
  obj->ai->next_anim_state = AS_SCRIPTED;
  // Must come last: the update runs on the frames, sound and next state stored above. Without this
  // bit the new state waits in next_anim_state until the animation is next updated.
  if (flags & 0x10) AIUpdateAnim(obj);
}

bool osipf_AIIsObjFriend(uint32_t handle, uint32_t other) {
  object* a = ObjGet(handle);
  object* b = ObjGet(other);
  // A dead handle answers false here and in AIIsObjEnemy alike, so false from one must not be
  // taken as true from the other.
  return a && b && AIIsFriendOf(a, b);
}

bool osipf_AIIsObjEnemy(uint32_t handle, uint32_t other) {
  object* a = ObjGet(handle);
  object* b = ObjGet(other);
  return a && b && AIIsEnemyOf(a, b);
}

int8_t osipf_AIGetCurGoalIndex(uint32_t handle) {
  object* obj = with_ai(handle);
  if (!obj) return -1;
  const ai_goal* g = GoalSelectCurrent(obj);
  // The distance between the goal's pointer and the start of the robot's goal array is the slot
  // number, which holds as long as GoalSelectCurrent returns a pointer into that array.
  return g ? static_cast<int8_t>(g - obj->ai->goals) : -1;
}

bool osipf_AIIsDestReachable(uint32_t handle, int32_t room) {
  object* obj = ObjGet(handle);
  // The null last argument asks for no more than the yes or no. The route is searched from the
  // room the object is in now.
  return obj && AIPathFindRoute(obj, obj->room, room, nullptr);
}

bool osipf_AIIsObjReachable(uint32_t handle, uint32_t target) {
  object* obj = ObjGet(handle);
  const object* t = ObjGet(target);
  // The target counts only through its room; its position inside that room plays no part.
  return obj && t && AIPathFindRoute(obj, obj->room, t->room, nullptr);
}

// ---- Goals ----

namespace {

// The goal-info records the goal code reads, by type.
struct info_melee {
  int32_t a;
  float b;
};
struct info_attach {  // the type's fields start at byte 16
  int32_t handle;
  // Four bytes of handle and these twelve put distance at 16. The fields from there reach byte 24,
  // and the eight tail bytes bring the record to the 32 that the assertion demands.
  uint8_t pad[12];
  float distance;
  uint16_t flags;
  uint8_t byte1, byte2;
  uint8_t tail[8];
};
static_assert(sizeof(info_attach) == 32 && offsetof(info_attach, distance) == 16, "attach info layout");
struct info_fire {
  uint16_t battery;
  uint8_t state;
};
struct info_place {
  int32_t room;
  vector pos;
};
struct info_path {
  // The start node comes before the last one here, whereas scripts pass last before start. Mixing
  // up the two orders would compile without complaint, as all four are int32_t.
  int32_t path, first, start, last;
};

// Types whose goal info is one int32_t argument. Each is meant to be tested as a single bit, so a
// type added here must not share its value with a combination of others.
constexpr uint32_t kSingleValueTypes = AIG_SET_ANIM | AIG_GET_TO_OBJ | AIG_WANDER_AROUND | 0x80 | 0x200 |
                                       AIG_DODGE_OBJ | GOAL_DEATH_ANIM | AIG_SCRIPTED | AIG_SCRIPTED_ORIENT |
                                       AIG_MOVE_AWAY_FROM_OBJ | AIG_MELEE_ATTACK | AIG_GET_AROUND_OBJ;
constexpr uint32_t kScriptGoalInfo = 0x1000;

// The range is checked before the table is indexed, so callers may pass any number.
bool is_path(int32_t path) { return path >= 0 && path < MAX_GAME_PATHS && Game_paths[path].used; }

// The script's 1-based nodes as the goal's 0-based ones; a last node of 0 means the path's end.
info_path path_info(int32_t path, int32_t first, int32_t last, int32_t start) {
  // For a five-node path, script values first 1, last 0, start 1 become first 0, start 0, last -1,
  // and the last is then replaced by 5 - 1 = 4. The is_path test keeps a bad path number from
  // indexing the table.
  info_path p{path, first - 1, start - 1, last - 1};
  if (p.last < 0 && is_path(path)) p.last = Game_paths[path].num_nodes - 1;
  return p;
}

}  // namespace

int32_t osipf_AIGoalAdd(uint32_t handle, int32_t type, int32_t level, float influence, int32_t guid, int32_t flags,
                        ...) {
  object* obj = with_ai(handle);
  if (!obj) {
    LOG_ERROR("Illegal object passed to AIGoalAdd");
    return -1;
  }
  const uint32_t t = static_cast<uint32_t>(type);
  va_list args;
  // From here on each way out of the function has to pass a va_end, which is why the early returns
  // below call it themselves.
  va_start(args, flags);
  union {
    int32_t single;
    info_melee melee;
    info_attach attach;
    info_fire fire;
    info_place place;
    info_path path;
  } info;
  // GoalAddGoal is handed a bare pointer to this union, so whatever a case leaves unfilled, such
  // as padding or the firing mask of a battery out of range, must read as zero.
  memset(&info, 0, sizeof info);
  const void* params = &info;
  uint8_t subtype = 0;
  bool known = true;
  // The type must lie inside the mask and have one bit set. 0x280 lies inside it, being 0x80 |
  // 0x200, but 0x280 & 0x27F is 0x200 and not zero, so it goes to the switch instead.
  if (t != 0 && (t & kSingleValueTypes) == t && (t & (t - 1)) == 0) {
    info.single = va_arg(args, int32_t);
  } else {
    switch (t) {
      case AIG_DO_MELEE_ANIM:
        info.melee.a = va_arg(args, int32_t);
        // The module passes a whole number here, not a double, and it is converted afterwards;
        // reading it as a double would take it from the wrong place.
        info.melee.b = static_cast<float>(va_arg(args, int32_t));
        break;
      case AIG_ATTACH_TO_OBJ:
      case AIG_ATTACH_OBJ: {
        info.attach.handle = va_arg(args, int32_t);
        info.attach.byte1 = static_cast<uint8_t>(va_arg(args, int32_t));
        info.attach.byte2 = static_cast<uint8_t>(va_arg(args, int32_t));
        float d = static_cast<float>(va_arg(args, double));
        const int flag1 = va_arg(args, int32_t), flag2 = va_arg(args, int32_t);
        const object* target = ObjGet(static_cast<uint32_t>(info.attach.handle));
        // For a powerup the distance is halved, so 10 is stored as 5.
        if (target && target->type == OBJ_POWERUP) d *= 0.5f;
        info.attach.distance = d;
        // Any nonzero argument counts as on: 7 and 0 give 0x1, and two nonzero values give 0x3.
        info.attach.flags = static_cast<uint16_t>((flag1 ? 0x1 : 0) | (flag2 ? 0x2 : 0));
        break;
      }
      case AIG_FIRE_AT_OBJ: {
        const int32_t battery = va_arg(args, int32_t);
        info.fire.battery = static_cast<uint16_t>(battery);
        // The battery number indexes the object's array, so range and array are checked first. The
        // mask stored is the one current when the goal is added.
        if (battery >= 0 && battery < MAX_WBS_PER_OBJ && obj->weapon_batteries)
          info.fire.state = obj->weapon_batteries[battery].cur_firing_mask;
        break;
      }
      // This type has no arguments of its own, and null tells GoalAddGoal so.
      case AIG_MELEE_TARGET: params = nullptr; break;
      case AIG_GUARD_AREA:
      case AIG_GET_TO_POS: {
        const msafe_vector* pos = va_arg(args, msafe_vector*);
        info.place.room = va_arg(args, int32_t);
        if (!pos) {
          va_end(args);
          LOG_ERROR("AIGoalAdd: no position passed for goal %d", type);
          return -1;
        }
        info.place.pos = from_abi(*pos);
        break;
      }
      case kScriptGoalInfo:
        // The module's own record is passed through in place of the union, so it must have the
        // layout that GoalAddGoal reads for this type.
        params = va_arg(args, const void*);
        if (!params) {
          va_end(args);
          LOG_ERROR("AIGoalAdd: no goal info passed for goal %d", type);
          return -1;
        }
        break;
      case AIG_FOLLOW_PATH: {
        // The arguments are read into variables first because declarations are evaluated in order,
        // while arguments inside a call to path_info would not be, and the nodes could get
        // swapped.
        const int32_t path = va_arg(args, int32_t), first = va_arg(args, int32_t);
        const int32_t last = va_arg(args, int32_t), start = va_arg(args, int32_t);
        info.path = path_info(path, first, last, start);
        break;
      }
      case AIG_MOVE_RELATIVE_OBJ_VEC:
        info.single = va_arg(args, int32_t);
        subtype = static_cast<uint8_t>(va_arg(args, int32_t));
        break;
      default: known = false; break;
    }
  }
  va_end(args);
  if (!known) {
    LOG_ERROR("AIGoalAdd: goal %d is not available of scripting", type);
    return -1;
  }
  // GoalAddGoal takes flags before guid, the reverse of this function's own order. Both are 32-bit
  // integers, so a swap would go unnoticed by the compiler.
  return GoalAddGoal(obj, t, params, level, influence, static_cast<uint32_t>(flags), guid, subtype);
}

int32_t osipf_AIGoalAddEnabler(uint32_t handle, int32_t slot, int32_t kind, float weight, float param, void* value) {
  object* obj = with_ai(handle);
  if (!obj) {
    LOG_ERROR("Illegal object passed to AIGoalAddEnabler");
    return -1;
  }
  if (!value) return -1;
  // The order changes here too: value goes ahead of weight and param.
  return GoalAddEnabler(obj, slot, static_cast<uint8_t>(kind), value, weight, param);
}

void osipf_AIGoalClear(uint32_t handle, int32_t slot) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Invalid Object Passed To AIGoalClear");
    return;
  }
  if (obj->control_type != CT_AI || !obj->ai) {
    LOG_ERROR("AIGoalClear: Illegal Object CT Passed");
    return;
  }
  // A slot at or above MAX_GOALS falls through both tests and clears nothing.
  if (slot < 0)
    GoalClearAllSlots(obj);
  else if (slot < MAX_GOALS)
    GoalClearGoal(obj, &obj->ai->goals[slot], -1);
}

namespace {

// The used goal slot of a live AI-controlled object, or null (logging the refusal as `function`).
ai_goal* used_goal_of(uint32_t handle, int32_t slot, const char* function, object** owner) {
  object* obj = ObjGet(handle);
  if (!obj) {
    LOG_ERROR("Illegal Object Passed To %s", function);
    return nullptr;
  }
  if (obj->control_type != CT_AI || !obj->ai) {
    LOG_ERROR("Non-AI Object Passed To %s", function);
    return nullptr;
  }
  *owner = obj;
  // The slot is returned whether or not it is in use, so callers test used before changing it. A
  // slot number out of range gives null without a log entry.
  return slot >= 0 && slot < MAX_GOALS ? &obj->ai->goals[slot] : nullptr;
}

}  // namespace

uint32_t osipf_AISetGoalFlags(uint32_t handle, int32_t slot, uint32_t mask, uint8_t set) {
  object* obj = nullptr;
  ai_goal* g = used_goal_of(handle, slot, "AISetGoalFlags", &obj);
  if (!g) return 0;
  // With flags 0x5 and mask 0x4, clearing leaves 0x1 and setting leaves 0x5. A mask of 0 changes
  // nothing and so simply reads the flags. An unused slot is not modified, but its flags are still
  // returned.
  if (g->used) g->flags = set ? (g->flags | mask) : (g->flags & ~mask);
  return g->flags;
}

void osipf_AISetGoalCircleDist(uint32_t handle, int32_t slot, float distance) {
  object* obj = nullptr;
  ai_goal* g = used_goal_of(handle, slot, "AISetGoalCircleDist", &obj);
  if (g && g->used) g->circle_dist = distance;
}

int32_t osipf_AIGoalFollowPathSimple(uint32_t handle, int32_t path, int32_t guid, uint32_t flags, int32_t level) {
  object* obj = with_ai(handle);
  if (!obj) {
    LOG_ERROR("Illegal object passed to AIGoalFollowPathSimple");
    return -1;
  }
  // -1 is singled out for a fatal log entry; other numbers that name no path are refused further
  // down without one.
  if (path == -1) {
    LOG_FATAL("Illegal Path Id Passed To AIGoalFollowPathSimple");
    return -1;
  }
  if (obj->control_type != CT_AI) {
    LOG_ERROR("Illegal Object CT Passed To AIGoalFollowPathSimple");
    return -1;
  }
  // A number outside the path table names no nodes to follow.
  if (!is_path(path)) return -1;
  const int32_t last = Game_paths[path].num_nodes - 1;
  // Nodes are 0-based here, so path_info and its shift by one are not used. Six nodes give first
  // 0, start 0, last 5; in reverse the start is 5 instead.
  const info_path info{path, 0, (flags & GF_FOLLOW_REVERSE) ? last : 0, last};
  return GoalAddGoal(obj, AIG_FOLLOW_PATH, &info, level, 1.0f, flags, guid, 0);
}

namespace {

void goal_value(ai_goal& g, uint8_t op, int opcode, void* value, int index) {
  // Stricter than AIValue: a read needs exactly OP_GET, so the bit ops do nothing on plain fields.
  const bool get = op == OP_GET, set = op == OP_SET;
  const bool ramp_ok = index >= 0 && index < 4;
  const bool enabler_ok = index >= 0 && index < MAX_ENABLERS_PER_GOAL;
  goal_enabler* e = enabler_ok ? &g.enablers[index] : nullptr;
  // The goal's parameters are treated as raw bytes and several opcodes overlap: a write through 14
  // covers bytes 4 to 7, which 22 to 25 reach one at a time, and 51 spans both 13 and 14.
  uint8_t* p = g.params;
  switch (opcode) {
    case 0: get_or_set(get, set, value, g.type); return;
    case 1: get_or_set(get, set, value, g.spare_byte); return;
    case 2: get_or_set(get, set, value, g.min_influence); return;
    case 3: get_or_set(get, set, value, g.influence); return;
    case 4:
      if (ramp_ok) {
        float* ramp[] = {&g.ramp_start, &g.ramp_full, &g.ramp_fade, &g.ramp_end};
        get_or_set(get, set, value, *ramp[index]);
      }
      return;
    case 5:
    case 6:
    case 7:
    case 8: get_or_set(get, set, value, g.target); return;
    case 9: get_or_set(get, set, value, g.subtype); return;
    // Opcode 10 moves a single float, the x alone, while 11 and 12 move the whole vector, so the
    // caller's storage must match the opcode.
    case 10: get_or_set(get, set, value, g.target_pos.x); return;
    case 11:
    case 12: get_or_set(get, set, value, g.target_pos); return;
    case 13:
    case 21: get_or_set(get, set, value, p, 4); return;
    case 14: get_or_set(get, set, value, p + 4, 4); return;
    case 15: get_or_set(get, set, value, p + 8, 4); return;
    case 16:
      // Bits 0 and 1 of byte 4 are given as separate 0 or 1 bytes: a value of 2 answers 0 here and
      // 1 for opcode 17. Neither can be written this way.
      if (get) store<uint8_t>(value, p[4] & 1);
      return;
    case 17:
      if (get) store<uint8_t>(value, (p[4] >> 1) & 1);
      return;
    case 18: get_or_set(get, false, value, p, 4); return;
    case 19: get_or_set(get, false, value, p + 7, 1); return;
    case 20: get_or_set(get, false, value, p + 6, 1); return;
    case 22: get_or_set(get, set, value, p + 4, 1); return;
    case 23: get_or_set(get, set, value, p + 5, 1); return;
    case 24: flags_op(op, value, p[6]); return;
    case 25: get_or_set(get, set, value, p + 7, 1); return;
    case 26: get_or_set(get, set, value, g.circle_dist); return;
    case 27: flags_op(op, value, g.status); return;
    case 28: get_or_set(get, set, value, g.creation_time); return;
    case 29: get_or_set(get, set, value, g.next_path_time); return;
    case 30: get_or_set(get, set, value, g.dist); return;
    case 31: get_or_set(get, set, value, g.script_vec1); return;
    case 32: get_or_set(get, set, value, g.script_float1); return;
    case 33: get_or_set(get, set, value, g.script_vec2); return;
    case 34: get_or_set(get, set, value, g.script_float2); return;
    case 35: get_or_set(get, set, value, g.script_float3); return;
    case 36: flags_op(op, value, g.flags); return;
    case 37: get_or_set(get, set, value, g.fvec); return;
    case 38: get_or_set(get, set, value, g.uvec); return;
    case 39: get_or_set(get, set, value, g.num_enablers); return;
    // Read-only, so a script cannot claim or free a slot by writing its used mark; AIGoalAdd and
    // AIGoalClear do that.
    case 50: get_or_set(get, false, value, g.used); return;
    case 51: get_or_set(get, set, value, p, 8); return;
    default: break;
  }
  // The remaining opcodes need an enabler, so an index out of range ends here. The check sits
  // after the first switch because the goal's own fields ignore the index or, like the ramp, have
  // a limit of their own.
  if (!e) return;
  switch (opcode) {
    case 40: get_or_set(get, set, value, e->kind); return;
    case 41:
    case 43:
    case 45: get_or_set(get, set, value, e->mask); return;
    // One byte of the mask at its lowest address, which on a little-endian machine is its low
    // eight bits; 41, 43 and 45 move the whole mask.
    case 42: get_or_set(get, set, value, &e->mask, 1); return;
    case 44: flags_op(op, value, e->mask); return;
    case 46: get_or_set(get, set, value, e->weight); return;
    case 47: get_or_set(get, set, value, e->param); return;
    case 48: get_or_set(get, set, value, e->time); return;
    case 49: get_or_set(get, set, value, e->spare); return;
    default: return;
  }
}

}  // namespace

void osipf_AIGoalValue(uint32_t handle, uint8_t slot, uint8_t op, uint8_t opcode, void* value, uint8_t index) {
  object* obj = with_ai(handle);
  // Refusals here are silent and leave the caller's storage as it was, so a script should give it
  // a known value before reading.
  if (!obj || slot >= MAX_GOALS || !value) return;
  ai_goal& g = obj->ai->goals[slot];
  if (!g.used && opcode != 50) return;
  goal_value(g, op, opcode, value, index);
}
