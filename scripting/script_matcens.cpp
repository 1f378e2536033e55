// The script functions of matcens and level goals: value functions over the matcen table and the
// level's goal list, and their lookups by name. Bad indices and values out of range are ignored;
// nothing here logs.
#include <cstring>
#include <strings.h>

#include "game/game_calls.h"
#include "objects/matcen.h"
#include "scripting/script_world.h"
#include "scripting/scripting_local.h"

using namespace scripting_local;

namespace {

// One less than the field, so that a cut name and its NUL together fill at most MATCEN_NAME_LEN
// bytes.
constexpr size_t kMatcenNameChars = MATCEN_NAME_LEN - 1;
constexpr int kGoalNameBuffer = 256;  // 255 characters and the NUL
constexpr int kGoalTextBuffer = 256;
// The lookup buffer is declared one larger than this, which leaves room for the NUL.
constexpr int kGoalLookupChars = 199;

// The table is read only after MatcenExists accepts the index, so a bad index gives null, and each
// caller that takes a matcen by index turns that null into doing nothing.
matcen* matcen_at(int32_t index) { return MatcenExists(index) ? Matcens[index] : nullptr; }

// The first characters of a name a module passes (which may be longer than a matcen's).
void cut_name(const char* name, char (&out)[MATCEN_NAME_LEN]) {
  // strnlen stops at the limit, so a long name is not scanned to its end. n is at most
  // kMatcenNameChars, which keeps the NUL written at out[n] inside the array.
  const size_t n = strnlen(name, kMatcenNameChars);
  memcpy(out, name, n);
  out[n] = '\0';
}

// The opcode picks the field and op picks the action. A get writes through value and a set reads
// from it, so the caller's buffer must have the width of that field: one byte for opcode 0, four
// for opcode 2, a vector for opcode 3. An op a field does not handle changes nothing. The bit ops
// work on opcode 8 alone, and opcode 17 can only be read.
void matcen_value(matcen& m, uint8_t op, int opcode, void* value, int index) {
  const bool get = op == OP_GET;
  const bool set = op == OP_SET;
  switch (opcode) {
    case 0:
      if (get) store<uint8_t>(value, m.GetAttachType());
      if (set) m.SetAttachType(load<uint8_t>(value));
      return;
    case 1:
      if (get) store<uint8_t>(value, m.GetActivation());
      if (set) m.SetActivation(load<uint8_t>(value));
      return;
    case 2:
      if (get) store<int32_t>(value, m.GetAttach());
      if (set) m.SetAttach(load<int32_t>(value));
      return;
    case 3:
      if (get) store_vec(value, m.GetCreatePoint());
      if (set) {
        const vector v = load_vec(value);
        m.SetCreatePoint(&v);
      }
      return;
    case 4:
      if (get) store<int32_t>(value, m.GetCreateRoom());
      if (set) m.SetCreateRoom(load<int32_t>(value));
      return;
    case 5:
      if (get) {
        char name[MATCEN_NAME_LEN];
        m.GetName(name);
        store_text(value, name, sizeof name);
      }
      if (set) {
        // A longer name than the matcen holds is cut, never copied past its field.
        char name[MATCEN_NAME_LEN];
        cut_name(static_cast<const char*>(value), name);
        m.SetName(name);
      }
      return;
    case 6:
      if (get) store<int32_t>(value, m.GetMaxProduced());
      if (set) m.SetMaxProduced(load<int32_t>(value));
      return;
    case 7:
      if (get) store<float>(value, m.GetScriptScale());
      if (set) m.SetScriptScale(load<float>(value));
      return;
    // The status word is the one field changed bit by bit, because SetStatus takes a mask and a
    // direction instead of a whole new value.
    case 8: {
      if (get) {
        store<uint32_t>(value, m.GetStatus());
        return;
      }
      const uint32_t v = load<uint32_t>(value), old = m.GetStatus();
      if (op == OP_SET_BITS) m.SetStatus(v, true);
      if (op == OP_CLEAR_BITS) m.SetStatus(v, false);
      if (set) {
        // A plain set is split into the bits that go and the bits that come, and SetStatus is
        // called for real changes only. With old 0110 and v 0011, it clears 0100 and then sets
        // 0001; bit 0010 is in both and is left alone, so nothing tied to switching it runs again.
        if (old & ~v) m.SetStatus(old & ~v, false);
        if (v & ~old) m.SetStatus(v & ~old, true);
      }
      return;
    }
    case 9:
      if (get) store<uint8_t>(value, m.GetEffectType());
      if (set) m.SetEffectType(load<uint8_t>(value));
      return;
    case 10:
      if (get) store<int32_t>(value, m.GetMaxAlive());
      if (set) m.SetMaxAlive(load<int32_t>(value));
      return;
    case 11:
      if (get) store<float>(value, m.GetPreProdTime());
      if (set) m.SetPreProdTime(load<float>(value));
      return;
    case 12:
      if (get) store<float>(value, m.GetPostProdTime());
      if (set) m.SetPostProdTime(load<float>(value));
      return;
    case 13:
      if (get) store<int16_t>(value, m.GetEffectTexture());
      if (set) m.SetEffectTexture(load<int16_t>(value));
      return;
    case 14:
      if (get) store<int32_t>(value, m.GetSound(index));
      // A sound index past the table is dropped on a set. The index comes from an unsigned byte,
      // so it cannot be negative and the upper bound is enough.
      if (set && index < MAX_MATCEN_SOUNDS) m.SetSound(index, load<int32_t>(value));
      return;
    case 15:
      if (get) store<uint8_t>(value, static_cast<uint8_t>(m.GetNumSpawnPoints()));
      if (set) m.SetNumSpawnPoints(load<uint8_t>(value));
      return;
    case 16:
      if (get) store<int32_t>(value, m.GetSpawnPoint(index));
      if (set) m.SetSpawnPoint(index, load<int32_t>(value));
      return;
    case 17:
      if (get) store<uint8_t>(value, static_cast<uint8_t>(m.GetNumProdTypes()));
      return;
    // Four opcodes share one record per production type: 18 is the id, 19 the weight, 20 the time
    // and 21 the maximum. The index is checked once for all of them.
    case 18:
    case 19:
    case 20:
    case 21: {
      if (index >= MAX_PROD_TYPES) return;
      int id = 0, weight = 0, max = 0;
      float time = 0;
      if (get) {
        // The whole record is fetched into locals and just the field asked for is stored, since
        // value has room for a single number.
        m.GetProdInfo(index, &id, &weight, &time, &max);
        if (opcode == 18) store<int32_t>(value, id);
        if (opcode == 19) store<int32_t>(value, weight);
        if (opcode == 20) store<float>(value, time);
        if (opcode == 21) store<int32_t>(value, max);
      }
      if (set) {
        const int v = load<int32_t>(value);
        // The same four bytes are loaded both as an integer and as a float. Only the reading that
        // fits the opcode is passed on below; the other is ignored.
        const float f = load<float>(value);
        // Each field that is not being set is passed as null. For opcode 19, for example, the
        // weight pointer is the only one that is not null.
        m.SetProdInfo(index, opcode == 18 ? &v : nullptr, opcode == 19 ? &v : nullptr, opcode == 20 ? &f : nullptr,
                      opcode == 21 ? &v : nullptr);
      }
      return;
    }
    default: return;
  }
}

}  // namespace

// Entry point for scripts. The opcode goes through a signed byte, so 255 arrives as -1 and ends in
// the default case. sub is the sound, spawn point or production type index, and the other opcodes
// ignore it.
void osipf_MatcenValue(int32_t index, uint8_t op, uint8_t opcode, void* value, uint8_t sub) {
  matcen* m = matcen_at(index);
  if (!m || !value) return;
  matcen_value(*m, op, static_cast<int8_t>(opcode), value, sub);
}

void osipf_MatcenReset(int32_t index) {
  if (matcen* m = matcen_at(index)) m->Reset();
}

void osipf_MatcenCopy(int32_t destination, int32_t source) {
  matcen* to = matcen_at(destination);
  const matcen* from = matcen_at(source);
  // A matcen copied onto itself is left alone. Going on would hand memcpy overlapping ranges, stop
  // the matcen and reset it for nothing.
  if (!to || !from || to == from) return;
  // Settings only: the destination keeps its name, its run sound and its own list of the objects
  // it made that are alive (sized to the copied limit), so two matcens never share one list.
  to->num_prod_types = from->num_prod_types;
  to->activation = from->activation;
  to->attach_type = from->attach_type;
  to->effect_type = from->effect_type;
  to->effect_texture = from->effect_texture;
  to->num_spawn_points = from->num_spawn_points;
  to->attach = from->attach;
  to->create_point = from->create_point;
  to->create_room = from->create_room;
  memcpy(to->spawn_points, from->spawn_points, sizeof to->spawn_points);
  to->max_produced = from->max_produced;
  memcpy(to->prod_id, from->prod_id, sizeof to->prod_id);
  memcpy(to->prod_time, from->prod_time, sizeof to->prod_time);
  memcpy(to->prod_weight, from->prod_weight, sizeof to->prod_weight);
  memcpy(to->prod_max, from->prod_max, sizeof to->prod_max);
  to->pre_prod_time = from->pre_prod_time;
  to->post_prod_time = from->post_prod_time;
  memcpy(to->sounds, from->sounds, sizeof to->sounds);
  to->script_scale = from->script_scale;
  if (from->max_alive != to->max_alive) to->SetMaxAlive(from->max_alive);
  // The reset ends the active state: a running destination's sound is stopped first, as
  // SetStatus does, and the source's active bit is not taken over.
  if (to->status & MSTAT_ACTIVE) to->SetStatus(MSTAT_ACTIVE, false);
  // This must come after the active test above, which needs the destination's own old status.
  // Copied earlier, the source's bits would decide whether the destination is stopped.
  to->status = from->status & ~MSTAT_ACTIVE;
  // The reset comes last so that it works on the copied settings and on a status without the
  // active bit.
  to->Reset();
}

// A null name is treated as an empty one here, while the lookup below answers -1 for null.
int32_t osipf_MatcenCreate(const char* name) {
  char cut[MATCEN_NAME_LEN];
  cut_name(name ? name : "", cut);
  return CreateMatcen(cut);
}

// The name is cut exactly as osipf_MatcenCreate cuts it, so a script that created a matcen with an
// overlong name can find it again with that same long name.
int32_t osipf_MatcenFindId(const char* name) {
  if (!name) return -1;
  char cut[MATCEN_NAME_LEN];
  cut_name(name, cut);
  return FindMatcenIndex(cut);
}

int32_t osipf_FindMatcenName(const char* name) { return FindMatcenIndex(name); }

// ---- Level goals ----

namespace {

// The goal-list op of a script op: set bits ORs in, clear bits clears; -1 for any other.
int goal_bits_op(uint8_t op) { return op == OP_SET_BITS ? LGO_SET : op == OP_CLEAR_BITS ? LGO_CLEAR : -1; }

// The current flags are fetched first for each op, not just for a get: a false answer ends the
// call before value is read or written, and a plain set needs them to work out what changes.
void goal_flags(uint8_t op, void* value, int goal) {
  LevelGoals& goals = Level_goals;
  int32_t current = 0;
  if (!goals.GoalFlags(goal, LGO_GET, &current, true)) return;
  if (op == OP_GET) {
    store<uint32_t>(value, static_cast<uint32_t>(current));
    return;
  }
  int32_t v = load<int32_t>(value);
  if (op == OP_SET) {
    // Off the bits that are gone, then on the new ones: a completed bit already set is not new.
    int32_t gone = current & ~v, added = v & ~current;
    goals.GoalFlags(goal, LGO_CLEAR, &gone, true);
    goals.GoalFlags(goal, LGO_SET, &added, true);
    return;
  }
  const int bits_op = goal_bits_op(op);
  if (bits_op >= 0) goals.GoalFlags(goal, bits_op, &v, true);
}

void global_flags(uint8_t op, void* value) {
  LevelGoals& goals = Level_goals;
  int32_t v = 0;
  if (op == OP_GET) {
    goals.GlobalFlags(LGO_GET, &v);
    store<uint32_t>(value, static_cast<uint32_t>(v));
    return;
  }
  v = load<int32_t>(value);
  if (op == OP_SET) {
    // All 32 bits are cleared and then the new ones set. Unlike goal_flags, this does not compare
    // with the old value, so a bit that stays on is briefly off between the two calls.
    int32_t all = -1;
    goals.GlobalFlags(LGO_CLEAR, &all);
    goals.GlobalFlags(LGO_SET, &v);
    return;
  }
  const int bits_op = goal_bits_op(op);
  if (bits_op >= 0) goals.GlobalFlags(bits_op, &v);
}

// A text get into the caller's buffer of the given size; nothing for a bad goal.
void text_get(int opcode, int goal, void* value) {
  const LevelGoals& goals = Level_goals;
  // The goal is checked here because the text buffer starts out uninitialised and is copied to the
  // caller without looking at what the getter returned.
  if (goal < 0 || goal >= goals.GoalCount()) return;
  char text[kGoalTextBuffer];
  switch (opcode) {
    case 6: goals.GoalName(goal, text, kGoalNameBuffer); break;
    case 7: goals.GoalGetText1(goal, text); break;
    case 8: goals.GoalGetText2(goal, text, kGoalTextBuffer); break;
    default: goals.GoalGetText3(goal, text, kGoalTextBuffer); break;
  }
  store_text(value, text, sizeof text);
}

void text_set(int opcode, int goal, const char* text) {
  LevelGoals& goals = Level_goals;
  switch (opcode) {
    case 6: goals.GoalSetName(goal, text); break;
    case 7: goals.GoalSetText1(goal, text); break;
    case 8: goals.GoalSetText2(goal, text); break;
    default: goals.GoalSetText3(goal, text); break;
  }
}

// Reads or writes one field of one item in a goal: opcode 14 is the type, 15 the handle and 16 the
// done byte. A get fetches all three and stores one, and nothing is stored when GoalItem answers
// false. Bit ops are ignored.
void goal_item(uint8_t op, int opcode, void* value, int goal, int item) {
  LevelGoals& goals = Level_goals;
  uint8_t type = 0, done = 0;
  int32_t handle = 0;
  if (op == OP_GET) {
    if (!goals.GoalItem(goal, item, LGO_GET, &type, &handle, &done)) return;
    if (opcode == 14) store<uint8_t>(value, type);
    if (opcode == 15) store<int32_t>(value, handle);
    if (opcode == 16) store<uint8_t>(value, done);
    return;
  }
  if (op != OP_SET) return;
  type = load<uint8_t>(value);
  handle = load<int32_t>(value);
  done = load<uint8_t>(value);
  goals.GoalItem(goal, item, LGO_SET, opcode == 14 ? &type : nullptr, opcode == 15 ? &handle : nullptr,
                 opcode == 16 ? &done : nullptr);
}

}  // namespace

// The meaning of goal depends on the opcode: it is passed to PrimaryAt or SecondaryAt for 2 and 4,
// names a goal for 6 to 16, and is unused for 0, 1, 3 and 5. item matters for 14 to 16 only.
void osipf_LGoalValue(uint8_t op, uint8_t opcode, void* value, int32_t goal, int32_t item) {
  if (!value) return;
  LevelGoals& goals = Level_goals;
  const bool get = op == OP_GET;
  const bool set = op == OP_SET;
  const int code = static_cast<int8_t>(opcode);
  switch (code) {
    case 0: global_flags(op, value); return;
    case 1:
      // This get is more than a read: each one calls BuildPrimaryList and answers its result.
      if (get) store<int32_t>(value, goals.BuildPrimaryList());
      return;
    case 2:
      if (get) store<int32_t>(value, goals.PrimaryAt(goal));
      return;
    case 3:
      if (get) store<int32_t>(value, goals.BuildSecondaryList());
      return;
    case 4:
      if (get) store<int32_t>(value, goals.SecondaryAt(goal));
      return;
    case 5:
      if (get) store<int32_t>(value, goals.GoalCount());
      return;
    case 6:
    case 7:
    case 8:
    case 9:
      if (get) text_get(code, goal, value);
      if (set) text_set(code, goal, static_cast<const char*>(value));
      return;
    case 10: {
      // Other ops must leave here. The call below treats whatever is not a get as a set, so a bit
      // op would otherwise write a priority of 0.
      if (!get && !set) return;
      int32_t v = set ? load<int32_t>(value) : 0;
      // The caller's value is written only for a get that succeeded; after a failed get it keeps
      // what it held.
      if (goals.GoalPriority(goal, get ? LGO_GET : LGO_SET, &v) && get) store<int32_t>(value, v);
      return;
    }
    case 11: {
      if (!get && !set) return;
      uint8_t v = set ? load<uint8_t>(value) : 0;
      if (goals.GoalGroup(goal, get ? LGO_GET : LGO_SET, &v)) store<uint8_t>(value, v);
      return;
    }
    case 12: goal_flags(op, value, goal); return;
    case 13:
      if (get && goal >= 0 && goal < goals.GoalCount()) store<int32_t>(value, goals.GoalGetNumItems(goal));
      return;
    case 14:
    case 15:
    case 16: goal_item(op, code, value, goal, item); return;
    default: return;
  }
}

// Compares whole names without regard to case, so "Escape" finds "ESCAPE" but not "Escape 2". Of
// goals with equal names the lowest index wins, a goal whose name cannot be read is skipped, and
// -1 means none matched.
int32_t osipf_FindLevelGoalName(const char* name) {
  if (!name) return -1;
  const LevelGoals& goals = Level_goals;
  char text[kGoalLookupChars + 1];
  for (int i = 0; i < goals.GoalCount(); i++) {
    if (goals.GoalName(i, text, sizeof text) < 0) continue;
    if (strcasecmp(text, name) == 0) return i;
  }
  return -1;
}
