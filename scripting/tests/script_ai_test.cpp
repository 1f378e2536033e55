// The script functions that steer robots and their goals, on robots of the world kit in two rooms:
// the value tables over storage prefilled with 0xCC against the record's own bytes (log lines
// captured), the goal info slot 28 builds from its variable arguments as the goal code stores it,
// the refusals and the hostile indices a module may pass, and a probe module calling slot 28 with
// real variable arguments.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_ai.h"
#include "scripting/script_api.h"
#include "scripting/script_modules.h"
#include "scripting/tests/script_test_support.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/script_recorder.h"
#include "tests/support/script_world_kit.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/game_path.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/terrain_detail.h"

namespace {

using script_test::kFill;
using script_test::storage;

// The notify kinds seen by the script recorder. The vector is a function-local static, so it
// outlives a single test and is shared by the tests of this process: SetUp empties it, and a test
// that counts notifications empties it again just before the call it checks.
std::vector<int>& Notified() {
  static std::vector<int> kinds;
  return kinds;
}

// A byte pattern without 0xCC, so that storage.written() sees every byte copied.
void fill_pattern(void* p, size_t n, uint8_t seed) {
  auto* b = static_cast<uint8_t*>(p);
  // The remainder is below 0x60, so each byte lies in 0x10 to 0x6f. With seed 3, byte 0 is 0x13,
  // byte 1 is 0x1a and byte 2 is 0x21. Because 7 and 0x60 share no factor, the bytes of one short
  // field all differ, and swapped or shifted bytes show in a memcmp.
  for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(0x10 + (seed + i * 7) % 0x60);
}

// The fixture each test runs in: a two-room world in a temporary directory, one generated model
// shared by a robot kind, a crate kind, a powerup kind and the ship, and player 0's ship as the
// live object without AI. Tests make their objects with make and robot. SetUp and TearDown are a
// pair, since most of what they set is global.
class ScriptAI : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lowers the threshold so that debug lines reach the output captures too; TearDown puts it
    // back to info.
    Log_threshold = KS_LOG_DEBUG;
    // A failed ASSERT here ends SetUp and gtest skips the test body, but it still runs TearDown,
    // which therefore has to cope with a world that is only partly built.
    ASSERT_TRUE(script_test::MakeTwoRoomWorld(dir_.path()));
    Notified().clear();
    // Static, so the table handed to the recorder stays valid after SetUp returns. The lambda
    // captures nothing and reaches its list through Notified, so it holds no reference to a
    // fixture object that gtest destroys after the test.
    static const ks_test::script_event_calls scripts{[](object*, int event, ScriptEventInfo* info) {
                                                       // The ai_notify part of the info is read only for
                                                       // this event. Other events get the same answer,
                                                       // 0x101, and leave no trace in the list.
                                                       if (event == SEV_AI_NOTIFY)
                                                         Notified().push_back(info->ai_notify.notify_type);
                                                       return 0x101;
                                                     },
                                                     nullptr, nullptr, nullptr};
    ks_test::InstallScriptRecorder(&scripts);

    const std::string path = dir_.file("robot.oof");
    // The model file has to exist before LoadPolyModel reads it. The handle it yields goes into
    // the three object kinds and the ship below, so it must be there before any object is created.
    ASSERT_TRUE(ks_test::WriteBofFile(path, ks_test::RobotModel(2, 3, 0, 2)));
    const int model = LoadPolyModel(path.c_str(), 0);
    ASSERT_GE(model, 0);
    bot_ = script_test::Kind(OBJ_ROBOT, "Probe Bot", true, true);
    Object_info[bot_].model_handle = model;
    crate_ = script_test::Kind(OBJ_CLUTTER, "Crate");
    Object_info[crate_].model_handle = model;
    powerup_ = script_test::Kind(OBJ_POWERUP, "Shield");
    Object_info[powerup_].model_handle = model;
    Ships[0].used = 1;
    Ships[0].model_handle = model;
    // Only the main model is real; the dying, medium and low variants carry -1 instead of a
    // handle.
    Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 4;
    const vector start{4, 10, 4};
    // The ship is created after Ships[0] has its model and size, and Players[0] is then pointed at
    // it, so that player 0 and the object agree.
    ship_ = ObjCreate(OBJ_PLAYER, 0, 0, &start);
    ASSERT_GE(ship_, 0);
    Players[0].objnum = ship_;
  }
  void TearDown() override {
    // The recorder goes first, so events raised while the world is taken down are no longer
    // collected.
    ks_test::InstallScriptRecorder(nullptr);
    ks_test::ClearScriptWorld();
    script_test::FreeTestWorld();
    GameModeFlags = 0;
    Game_time = 0;
    Log_threshold = KS_LOG_INFO;
  }

  // Creates an object of kind k and returns the slot in Objects itself, not a copy, so a test sees
  // what the script functions change. The position is taken by value because ObjCreate wants its
  // address. EXPECT is used since gtest's ASSERT works only in functions returning void.
  object& make(uint8_t type, int k, vector at, int room = 0) {
    const int n = ObjCreate(type, static_cast<uint16_t>(k), room, &at);
    EXPECT_GE(n, 0);
    return Objects[n];
  }
  // A robot under AI control. The tests reach straight into r.ai, so both the control type and the
  // record are checked here once instead of in each test.
  object& robot(vector at = {10, 10, 10}) {
    object& r = make(OBJ_ROBOT, bot_, at);
    EXPECT_EQ(r.control_type, CT_AI);
    EXPECT_NE(r.ai, nullptr);
    return r;
  }
  // The handle of a valid object that has no AI. The refusal tests use it next to dead_handle,
  // because the two cases are often told apart by different log messages.
  uint32_t ship() const { return Objects[ship_].handle; }
  // The handle of a slot that held an object and is free again.
  uint32_t dead_handle() {
    // The handle is read before the delete, while the slot still belongs to the object. Each call
    // creates and deletes a fresh crate.
    object& o = make(OBJ_CLUTTER, crate_, {20, 10, 10});
    const uint32_t h = o.handle;
    ObjDelete(OBJNUM(&o));
    return h;
  }

  ks_test::TempDir dir_{"ks-scriptai"};
  int bot_ = -1, crate_ = -1, powerup_ = -1, ship_ = -1;
};

// ---- osipf_AIValue ----

struct field_row {
  // One row of the AI value table: the opcode and the bytes of ai_record it stands for. Offset and
  // size let one loop check reads and writes of floats, bytes and vectors alike.
  int opcode;
  size_t offset, size;
};

// The opcodes that copy a field unchanged, with the field's place in the record.
const field_row kAIFields[] = {
    {0, offsetof(ai_record, max_velocity), 4},
    {1, offsetof(ai_record, max_delta_velocity), 4},
    {2, offsetof(ai_record, max_turn_rate), 4},
    {3, offsetof(ai_record, script_float), 4},
    {4, offsetof(ai_record, speed_fraction_3), 4},
    {5, offsetof(ai_record, speed_fraction_2), 4},
    {6, offsetof(ai_record, speed_fraction_1), 4},
    {7, offsetof(ai_record, circle_distance), 4},
    {8, offsetof(ai_record, dodge_chance), 4},
    {9, offsetof(ai_record, melee_damage), 4},
    {10, offsetof(ai_record, melee_damage) + 4, 4},
    {11, offsetof(ai_record, melee_latency), 4},
    {12, offsetof(ai_record, melee_latency) + 4, 4},
    {13, offsetof(ai_record, movement_class), 1},
    {14, offsetof(ai_record, movement_subtype), 1},
    {15, offsetof(ai_record, anim_state), 1},
    {16, offsetof(ai_record, next_anim_state), 1},
    {17, offsetof(ai_record, script_byte), 1},
    {18, offsetof(ai_record, fire_battery), 1},
    {20, offsetof(ai_record, target_hold_time), 4},
    {23, offsetof(ai_record, next_vis_check_time), 4},
    {24, offsetof(ai_record, last_target_pos), 12},
    {26, offsetof(ai_record, weapon_speed), 4},
    {27, offsetof(ai_record, next_melee_time), 4},
    {28, offsetof(ai_record, last_seen_by_player_time), 4},
    {29, offsetof(ai_record, next_flinch_time), 4},
    {30, offsetof(ai_record, move_state), 12},
    {31, offsetof(ai_record, script_vec), 12},
    {32, offsetof(ai_record, fov), 4},
    {33, offsetof(ai_record, vision_params), 4},
    {34, offsetof(ai_record, vision_params) + 4, 4},
    {35, offsetof(ai_record, vision_params) + 8, 4},
    {36, offsetof(ai_record, behaviour_params), 4},
    {37, offsetof(ai_record, vision_params) + 16, 4},
    {38, offsetof(ai_record, behaviour_params) + 4, 4},
    {41, offsetof(ai_record, behaviour_params) + 16, 4},
    {45, offsetof(ai_record, behaviour_params) + 32, 4},
    {46, offsetof(ai_record, vision_params) + 12, 4},
    {47, offsetof(ai_record, move_param), 4},
    {48, offsetof(ai_record, terrain_height_min), 4},
    {49, offsetof(ai_record, terrain_height_max), 4},
    {50, offsetof(ai_record, awareness), 4},
    {53, offsetof(ai_record, last_hear_target_time), 4},
};

// Each row is read with three different nonzero ops and then written with op 0. After the write
// the whole record is compared, so a setter that spills into a neighbouring field fails, not just
// one that misses its own.
TEST_F(ScriptAI, AIValueTableReadsWithAnyNonzeroOpAndWritesWithOpZero) {
  object& r = robot();
  auto* bytes = reinterpret_cast<uint8_t*>(r.ai);
  for (const field_row& row : kAIFields) {
    SCOPED_TRACE(row.opcode);
    fill_pattern(bytes + row.offset, row.size, static_cast<uint8_t>(row.opcode));
    for (uint8_t op : {1, 2, 7}) {
      // Fresh storage for each op, so the count of written bytes belongs to this call alone.
      storage got;
      osipf_AIValue(r.handle, op, static_cast<uint8_t>(row.opcode), got.bytes);
      // Checks the width of the copy: a one-byte field read as four bytes would overwrite three
      // more fill bytes and be counted here.
      ASSERT_EQ(got.written(), row.size);
      EXPECT_EQ(memcmp(got.bytes, bytes + row.offset, row.size), 0);
    }
    // Twelve bytes hold a vector, the widest field in the table; narrower rows use only the front.
    uint8_t in[12];
    // The seed is moved by 40 so that the new bytes differ from those in the field. For opcode 0
    // the field starts with 0x10 and the input with 0x38, so a write that did nothing cannot pass.
    fill_pattern(in, sizeof in, static_cast<uint8_t>(row.opcode + 40));
    const ai_record before = *r.ai;
    osipf_AIValue(r.handle, 0, static_cast<uint8_t>(row.opcode), in);
    EXPECT_EQ(memcmp(bytes + row.offset, in, row.size), 0);
    // Nothing but the field changed.
    ai_record expect = before;
    // Builds the expected record by hand: the state before the call with just this field's bytes
    // replaced.
    memcpy(reinterpret_cast<uint8_t*>(&expect) + row.offset, in, row.size);
    EXPECT_EQ(memcmp(&expect, r.ai, sizeof expect), 0);
  }
  // Opcodes past the table touch neither side.
  const ai_record before = *r.ai;
  for (uint8_t opcode : {54, 100, 255}) {
    storage got;
    osipf_AIValue(r.handle, 1, opcode, got.bytes);
    // The storage still holds only fill bytes, so a write that got through would put 0xCC into the
    // record and show in the comparison after the loop.
    osipf_AIValue(r.handle, 0, opcode, got.bytes);
    EXPECT_TRUE(got.untouched());
  }
  EXPECT_EQ(memcmp(&before, r.ai, sizeof before), 0);
}

TEST_F(ScriptAI, AIValueFlagWordsPairedFieldsTargetAndSeenNotification) {
  object& r = robot();
  object& other = robot({14, 10, 10});
  // Makes this robot's events reach the recorder; the notification checks at the end of the test
  // depend on it.
  ks_test::RecordScriptsOf(&r);
  struct flag_case {
    uint8_t op;
    uint32_t value, expect;
  };
  for (uint8_t opcode : {51, 52}) {
    uint32_t& word = opcode == 51 ? r.ai->flags : r.ai->status;
    // Starting from 0x0f00, op 2 ors in 0x3 and gives 0x0f03, op 3 clears the bits of 0x0101 and
    // leaves 0x0e02, op 0 stores 0x50 outright, and op 9 changes nothing. Each case begins with
    // the result of the one before, so their order matters.
    word = 0x0f00;
    for (const flag_case& c : {flag_case{2, 0x3, 0x0f03}, flag_case{3, 0x0101, 0x0e02}, flag_case{0, 0x50, 0x50},
                               flag_case{9, 0xffff, 0x50}}) {
      // A copy, since the function takes its value through a non-const pointer.
      uint32_t v = c.value;
      osipf_AIValue(r.handle, c.op, opcode, &v);
      EXPECT_EQ(word, c.expect) << int(opcode) << " op " << int(c.op);
    }
    storage got;
    osipf_AIValue(r.handle, 1, opcode, got.bytes);
    EXPECT_EQ(got.written(), 4u);
    EXPECT_EQ(got.as<uint32_t>(), 0x50u);
  }
  // Set 21 and 22 write the paired current values too.
  float seen = 42.5f;
  osipf_AIValue(r.handle, 0, 21, &seen);
  EXPECT_EQ(r.ai->dist_to_target_seen, seen);
  EXPECT_EQ(r.ai->dist_to_target, seen);
  vector dir{0, 0.6f, 0.8f};
  osipf_AIValue(r.handle, 0, 22, &dir);
  // Compared as bytes, so the vector has to arrive exactly as passed, with no normalising or
  // rounding on the way.
  EXPECT_EQ(memcmp(&r.ai->last_vec_to_target, &dir, sizeof dir), 0);
  EXPECT_EQ(memcmp(&r.ai->vec_to_target, &dir, sizeof dir), 0);
  // The target goes through the AI's own change: a dead handle is dropped again.
  osipf_AIValue(r.handle, 0, 19, &other.handle);
  EXPECT_EQ(r.ai->target_handle, other.handle);
  storage target;
  osipf_AIValue(r.handle, 1, 19, target.bytes);
  EXPECT_EQ(target.as<uint32_t>(), other.handle);
  // The target was a live robot until here, so finding none afterwards proves that the old target
  // was replaced and not merely kept.
  uint32_t gone = dead_handle();
  osipf_AIValue(r.handle, 0, 19, &gone);
  EXPECT_EQ(r.ai->target_handle, OBJECT_HANDLE_NONE);
  // Seen at the game time itself: one notification; any other time: none.
  osipf_AIValue(r.handle, 0, 19, &other.handle);
  // Emptied after the target is set, so anything that change raised does not count as a sighting.
  Notified().clear();
  float earlier = Game_time - 1.0f;
  osipf_AIValue(r.handle, 0, 25, &earlier);
  EXPECT_EQ(r.ai->last_see_target_time, earlier);
  EXPECT_TRUE(Notified().empty());
  // Passes the clock itself, so the stored time equals the game time exactly. One second earlier,
  // above, the field was set too but no event followed.
  osipf_AIValue(r.handle, 0, 25, &Game_time);
  EXPECT_EQ(Notified(), std::vector<int>{AIN_SEE_TARGET});
}

// A refused call logs its reason and leaves the caller's buffer alone. A dead handle and an object
// without AI are separate refusals with separate messages, while a robot in the dying state is
// still answered.
TEST_F(ScriptAI, AIValueRefusesDeadHandlesAndNonAIObjectsButTakesDyingRobots) {
  object& r = robot();
  const uint32_t gone = dead_handle();
  struct refusal {
    uint32_t handle;
    const char* message;
  };
  for (const refusal& c :
       {refusal{gone, "AIValue: Illegal Object Passed"}, refusal{ship(), "AIValue: Illegal Object CT Passed"}}) {
    storage got;
    // A new capture for each case, so a message from the first cannot satisfy the search in the
    // second.
    ks_test::OutputCapture out;
    osipf_AIValue(c.handle, 1, 0, got.bytes);
    EXPECT_NE(out.text().find(c.message), std::string::npos) << c.message;
    EXPECT_TRUE(got.untouched());
  }
  // Only the control type is changed; the record stays in place and opcode 0 still reads its
  // max_velocity.
  r.control_type = CT_DYING_AI;
  r.ai->max_velocity = 31.0f;
  storage got;
  osipf_AIValue(r.handle, 1, 0, got.bytes);
  EXPECT_EQ(got.as<float>(), 31.0f);
}

// ---- osipf_AIGoalValue ----

struct goal_row {
  // One row of the goal value table, as in field_row but relative to ai_goal. settable is false
  // for opcodes that can be read but whose op 0 must leave the goal as it was.
  int opcode;
  size_t offset, size;
  bool settable;
};

// Several opcodes share bytes. 5 and 8 both reach target; 13, 18 and 21 all start at params; 19
// and 25 meet at params byte 7, where only 25 may write. 41, 42 and 45 reach the same place in an
// enabler, 42 as one byte and the others as four. A change to the layout of params or goal_enabler
// therefore affects several rows at once.
const goal_row kGoalFields[] = {
    {0, offsetof(ai_goal, type), 4, true},
    {1, offsetof(ai_goal, spare_byte), 1, true},
    {2, offsetof(ai_goal, min_influence), 4, true},
    {3, offsetof(ai_goal, influence), 4, true},
    {5, offsetof(ai_goal, target), 4, true},
    {8, offsetof(ai_goal, target), 4, true},
    {9, offsetof(ai_goal, subtype), 1, true},
    {10, offsetof(ai_goal, target_pos), 4, true},
    {11, offsetof(ai_goal, target_pos), 12, true},
    {13, offsetof(ai_goal, params), 4, true},
    {14, offsetof(ai_goal, params) + 4, 4, true},
    {15, offsetof(ai_goal, params) + 8, 4, true},
    {18, offsetof(ai_goal, params), 4, false},
    {19, offsetof(ai_goal, params) + 7, 1, false},
    {20, offsetof(ai_goal, params) + 6, 1, false},
    {21, offsetof(ai_goal, params), 4, true},
    {22, offsetof(ai_goal, params) + 4, 1, true},
    {23, offsetof(ai_goal, params) + 5, 1, true},
    {25, offsetof(ai_goal, params) + 7, 1, true},
    {26, offsetof(ai_goal, circle_dist), 4, true},
    {28, offsetof(ai_goal, creation_time), 4, true},
    {29, offsetof(ai_goal, next_path_time), 4, true},
    {30, offsetof(ai_goal, dist), 4, true},
    {31, offsetof(ai_goal, script_vec1), 12, true},
    {32, offsetof(ai_goal, script_float1), 4, true},
    {33, offsetof(ai_goal, script_vec2), 12, true},
    {34, offsetof(ai_goal, script_float2), 4, true},
    {35, offsetof(ai_goal, script_float3), 4, true},
    {37, offsetof(ai_goal, fvec), 12, true},
    {38, offsetof(ai_goal, uvec), 12, true},
    {39, offsetof(ai_goal, num_enablers), 1, true},
    {51, offsetof(ai_goal, params), 8, true},
    // With index 2: the ramp's fade entry and enabler 2.
    {4, offsetof(ai_goal, ramp_fade), 4, true},
    {40, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + offsetof(goal_enabler, kind), 1, true},
    {41, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + 4, 4, true},
    {42, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + 4, 1, true},
    {45, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + 4, 4, true},
    {46, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + offsetof(goal_enabler, weight), 4, true},
    {47, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + offsetof(goal_enabler, param), 4, true},
    {48, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + offsetof(goal_enabler, time), 4, true},
    {49, offsetof(ai_goal, enablers) + 2 * sizeof(goal_enabler) + offsetof(goal_enabler, spare), 1, true},
};

// Runs the table over goal slot 6 with index 2. Rows without an index must ignore it, which the
// comparison of the whole goal confirms.
TEST_F(ScriptAI, GoalValueTableOverAUsedSlot) {
  object& r = robot();
  ai_goal& g = r.ai->goals[6];
  auto* bytes = reinterpret_cast<uint8_t*>(&g);
  for (const goal_row& row : kGoalFields) {
    SCOPED_TRACE(row.opcode);
    fill_pattern(bytes + row.offset, row.size, static_cast<uint8_t>(row.opcode));
    // A slot that is not in use answers only opcode 50, so the slot has to be marked used before
    // the row is read or written.
    g.used = 1;
    storage got;
    osipf_AIGoalValue(r.handle, 6, 1, static_cast<uint8_t>(row.opcode), got.bytes, 2);
    ASSERT_EQ(got.written(), row.size);
    EXPECT_EQ(memcmp(got.bytes, bytes + row.offset, row.size), 0);
    uint8_t in[12];
    fill_pattern(in, sizeof in, static_cast<uint8_t>(row.opcode + 50));
    const ai_goal before = g;
    osipf_AIGoalValue(r.handle, 6, 0, static_cast<uint8_t>(row.opcode), in, 2);
    ai_goal expect = before;
    // For the read-only rows the expected goal stays as it was before, so the comparison below
    // then demands that the set did nothing.
    if (row.settable) memcpy(reinterpret_cast<uint8_t*>(&expect) + row.offset, in, row.size);
    EXPECT_EQ(memcmp(&expect, &g, sizeof g), 0);
    // Ops beyond get and set change nothing on these rows.
    osipf_AIGoalValue(r.handle, 6, 2, static_cast<uint8_t>(row.opcode), in, 2);
    EXPECT_EQ(memcmp(&expect, &g, sizeof g), 0);
  }
  // The two bits of params byte 4.
  g.params[4] = 0x2;
  storage bit0, bit1;
  osipf_AIGoalValue(r.handle, 6, 1, 16, bit0.bytes, 0);
  osipf_AIGoalValue(r.handle, 6, 1, 17, bit1.bytes, 0);
  EXPECT_EQ(bit0.bytes[0], 0);
  EXPECT_EQ(bit1.bytes[0], 1);
  // The second byte is still fill, so the answer is a single byte wide.
  EXPECT_EQ(bit1.bytes[1], kFill);
}

TEST_F(ScriptAI, GoalValueFlagRowsAndHostileSlotsIndicesAndUnusedSlots) {
  object& r = robot();
  ai_goal& g = r.ai->goals[4];
  g.used = 1;
  // An opcode whose field takes the or and clear ops, with the address and width of the field;
  // opcode 24 works on one byte, the others on four.
  struct flag_row {
    int opcode;
    void* field;
    size_t size;
  };
  for (const flag_row& row : {flag_row{24, &g.params[6], 1}, flag_row{27, &g.status, 4}, flag_row{36, &g.flags, 4},
                              flag_row{44, &g.enablers[1].mask, 4}}) {
    SCOPED_TRACE(row.opcode);
    // Traced for each row: 0x30 or 0x41 gives 0x71, and clearing 0x11 leaves 0x60. The or value
    // has a bit outside the start value and the clear value takes one bit from each, so neither op
    // can be mistaken for a plain store. All the values fit into one byte for opcode 24.
    const uint32_t start = 0x30, or_in = 0x41, clear = 0x11;
    memcpy(row.field, &start, row.size);
    osipf_AIGoalValue(r.handle, 4, 2, static_cast<uint8_t>(row.opcode), const_cast<uint32_t*>(&or_in), 1);
    osipf_AIGoalValue(r.handle, 4, 3, static_cast<uint8_t>(row.opcode), const_cast<uint32_t*>(&clear), 1);
    // Zeroed first, because the one-byte row fills only the lowest byte and the comparison looks
    // at all four.
    uint32_t now = 0;
    memcpy(&now, row.field, row.size);
    EXPECT_EQ(now, 0x60u);
    storage got;
    osipf_AIGoalValue(r.handle, 4, 1, static_cast<uint8_t>(row.opcode), got.bytes, 1);
    EXPECT_EQ(got.written(), row.size);
  }
  // Enabler indices past five and ramp indices past four reach nothing; 46 with 9 would land past
  // the enablers.
  const ai_goal before = g;
  const float v = 7.0f;
  for (uint8_t index : {5, 9, 255}) {
    for (uint8_t opcode : {40, 41, 42, 44, 46, 47, 48, 49})
      osipf_AIGoalValue(r.handle, 4, 0, opcode, const_cast<float*>(&v), index);
    if (index > 3) osipf_AIGoalValue(r.handle, 4, 0, 4, const_cast<float*>(&v), index);
    storage got;
    // The read side is bound by the same index check and must leave the buffer at its fill bytes.
    osipf_AIGoalValue(r.handle, 4, 1, 46, got.bytes, index);
    EXPECT_TRUE(got.untouched());
  }
  EXPECT_EQ(memcmp(&before, &g, sizeof g), 0);
  // Slots past nine, dead handles and objects without AI: nothing, and no log.
  ks_test::OutputCapture out;
  storage got;
  osipf_AIGoalValue(r.handle, 10, 1, 0, got.bytes, 0);
  osipf_AIGoalValue(dead_handle(), 0, 1, 0, got.bytes, 0);
  osipf_AIGoalValue(ship(), 0, 1, 50, got.bytes, 0);
  EXPECT_TRUE(got.untouched());
  EXPECT_EQ(out.text().find("Goal"), std::string::npos);
  // An unused slot answers whether it is used and nothing else.
  ai_goal& idle = r.ai->goals[7];
  // The type is filled in although the slot is unused, so a read that skipped the used check would
  // have something to return.
  idle.used = 0;
  idle.type = AIG_WANDER_AROUND;
  storage used, type;
  osipf_AIGoalValue(r.handle, 7, 1, 50, used.bytes, 0);
  osipf_AIGoalValue(r.handle, 7, 1, 0, type.bytes, 0);
  EXPECT_EQ(used.written(), 1u);
  EXPECT_EQ(used.bytes[0], 0);
  EXPECT_TRUE(type.untouched());
  // Writing is refused as well: the type stays AIG_WANDER_AROUND, so a script cannot fill in a
  // free slot this way.
  const uint32_t t = AIG_GET_TO_OBJ;
  osipf_AIGoalValue(r.handle, 7, 0, 0, const_cast<uint32_t*>(&t), 0);
  EXPECT_EQ(idle.type, AIG_WANDER_AROUND);
}

// ---- osipf_AIGoalAdd ----

uint16_t node(const ai_goal& g, int i) {
  // Reads params as an array of 16-bit values, where entry 2 is bytes 4 and 5. memcpy is used
  // because params is a byte array and may not be read through a uint16_t pointer. The docking
  // checks use entry 2 too, for their flags.
  uint16_t v;
  memcpy(&v, g.params + 2 * i, sizeof v);
  return v;
}

// The arguments after the sixth are variable and their meaning follows from the goal type, so the
// compiler does not check them. Handles are cast to int32_t and distances written as 20.0, a
// double, to match what reaches a variable argument list; a wrong type there would garble the
// arguments after it.
TEST_F(ScriptAI, GoalAddBuildsEachTypesInfo) {
  object& r = robot();
  object& crate = make(OBJ_CLUTTER, crate_, {16, 10, 10});
  object& shield = make(OBJ_POWERUP, powerup_, {18, 10, 10});
  const int path =
      ks_test::AddGamePath("Six", {{4, 10, 4}, {8, 10, 4}, {12, 10, 4}, {16, 10, 4}, {20, 10, 4}, {24, 10, 4}}, 0);
  ASSERT_GE(path, 0);

  // A path from node 1 to the end (0) becomes nodes 0 to 5; start 3 becomes 2.
  int slot = osipf_AIGoalAdd(r.handle, AIG_FOLLOW_PATH, 3, 1.0f, 11, 0, path, 1, 0, 3);
  ASSERT_GE(slot, 0);
  const ai_goal& p = r.ai->goals[slot];
  EXPECT_EQ(p.type, AIG_FOLLOW_PATH);
  EXPECT_EQ(p.target, path);
  EXPECT_EQ(p.guid, 11);
  EXPECT_EQ(node(p, 0), 0);  // first
  EXPECT_EQ(node(p, 1), 5);  // last
  EXPECT_EQ(node(p, 2), 2);  // start
  // Path -1 keeps last node -1.
  slot = osipf_AIGoalAdd(r.handle, AIG_FOLLOW_PATH, 2, 1.0f, 12, 0, -1, 1, 0, 1);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(r.ai->goals[slot].target, -1);
  // Seen as an unsigned 16-bit value, -1 is 0xffff. With no path there is no node count from which
  // to work out the last node.
  EXPECT_EQ(node(r.ai->goals[slot], 1), 0xffff);

  // Docking at a powerup halves the distance; the flags and bytes follow it.
  slot = osipf_AIGoalAdd(r.handle, AIG_ATTACH_TO_OBJ, 1, 1.0f, 13, 0, static_cast<int32_t>(shield.handle), 3, 4, 20.0,
                         0, 1);
  ASSERT_GE(slot, 0);
  // The distance is passed as a double but stored as a float in the first four bytes of params.
  // For the powerup 20 becomes 10; for the crate further down it stays 20.
  float d;
  memcpy(&d, r.ai->goals[slot].params, 4);
  EXPECT_EQ(d, 10.0f);
  // The last two arguments become bits 0 and 1: 0 and 1 give 0x2 here, and 1 and 1 give 0x3 in the
  // next case. The two point numbers, 3 and 4, land in bytes 6 and 7.
  EXPECT_EQ(node(r.ai->goals[slot], 2), 0x2);
  EXPECT_EQ(r.ai->goals[slot].params[6], 3);
  EXPECT_EQ(r.ai->goals[slot].params[7], 4);
  slot =
      osipf_AIGoalAdd(r.handle, AIG_ATTACH_OBJ, 0, 1.0f, 14, 0, static_cast<int32_t>(crate.handle), 1, 2, 20.0, 1, 1);
  ASSERT_GE(slot, 0);
  memcpy(&d, r.ai->goals[slot].params, 4);
  EXPECT_EQ(d, 20.0f);
  EXPECT_EQ(node(r.ai->goals[slot], 2), 0x3);

  // A place and a room; an object; a subtype.
  GoalClearAllSlots(&r);
  // The position is passed by address and copied into target_pos, while the room number that
  // follows it ends up in target.
  const msafe_vector at{5, 6, 7};
  slot = osipf_AIGoalAdd(r.handle, AIG_GUARD_AREA, 3, 1.0f, 15, 0, &at, 1);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(r.ai->goals[slot].target, 1);
  EXPECT_EQ(r.ai->goals[slot].target_pos.x, 5.0f);
  EXPECT_EQ(r.ai->goals[slot].target_pos.z, 7.0f);
  slot = osipf_AIGoalAdd(r.handle, AIG_GET_TO_OBJ, 2, 1.0f, 16, 0, static_cast<int32_t>(crate.handle));
  ASSERT_GE(slot, 0);
  EXPECT_EQ(r.ai->goals[slot].target, static_cast<int32_t>(crate.handle));
  slot = osipf_AIGoalAdd(r.handle, AIG_MOVE_RELATIVE_OBJ_VEC, 1, 1.0f, 17, 0, static_cast<int32_t>(crate.handle), 5);
  ASSERT_GE(slot, 0);
  // For this goal type the variable arguments fill two fields: the handle goes to target and the 5
  // after it to subtype.
  EXPECT_EQ(r.ai->goals[slot].subtype, 5);
  EXPECT_EQ(r.ai->goals[slot].target, static_cast<int32_t>(crate.handle));
}

TEST_F(ScriptAI, GoalAddRefusals) {
  object& r = robot();
  // The first two cases pair a usable type with a bad object, the others a good robot with a bad
  // type, so each message can come from one cause only. The log prints the type in decimal: 0x800
  // appears as 2048.
  struct refusal {
    uint32_t handle;
    int32_t type;
    const char* message;
  };
  for (const refusal& c : {refusal{ship(), AIG_GET_TO_OBJ, "Illegal object passed to AIGoalAdd"},
                           refusal{dead_handle(), AIG_GET_TO_OBJ, "Illegal object passed to AIGoalAdd"},
                           refusal{r.handle, 0x800, "goal 2048 is not available of scripting"},
                           refusal{r.handle, 0x3, "goal 3 is not available of scripting"},
                           refusal{r.handle, 0, "goal 0 is not available of scripting"}}) {
    ks_test::OutputCapture out;
    EXPECT_EQ(osipf_AIGoalAdd(c.handle, c.type, 1, 1.0f, 0, 0, 1), -1);
    EXPECT_NE(out.text().find(c.message), std::string::npos) << c.message;
  }
  // A null goal info or position is refused, not read.
  EXPECT_EQ(osipf_AIGoalAdd(r.handle, 0x1000, 1, 1.0f, 0, 0, static_cast<void*>(nullptr)), -1);
  // The cast gives the null its pointer type, which matters because a variable argument is read
  // back as whatever type the callee expects.
  EXPECT_EQ(osipf_AIGoalAdd(r.handle, AIG_GET_TO_POS, 1, 1.0f, 0, 0, static_cast<msafe_vector*>(nullptr), 0), -1);
  // A fire command at a battery the robot lacks is refused.
  EXPECT_EQ(osipf_AIGoalAdd(r.handle, AIG_FIRE_AT_OBJ, 1, 1.0f, 0, 0, 30), -1);
  for (const ai_goal& g : r.ai->goals) EXPECT_FALSE(g.used && g.guid != 0 && g.type == 0x800);
}

// ---- The other goal functions ----

TEST_F(ScriptAI, EnablersClearFlagsCircleDistanceAndSimplePaths) {
  object& r = robot();
  GoalClearAllSlots(&r);
  const int slot = osipf_AIGoalAdd(r.handle, AIG_WANDER_AROUND, 2, 1.0f, 3, 0, 0);
  ASSERT_GE(slot, 0);
  // The enabler kind decides how the value is kept: GE_FAR stores 30.0 as a float, while
  // GE_AWARE_ABOVE stores an integer, cutting 42.9 down to 42. The caller passes a pointer to
  // float in both cases, and the return value is the index of the new enabler.
  const float far = 30.0f, aware = 42.9f;
  EXPECT_EQ(osipf_AIGoalAddEnabler(r.handle, slot, GE_FAR, 0.5f, 0.25f, const_cast<float*>(&far)), 0);
  EXPECT_EQ(osipf_AIGoalAddEnabler(r.handle, slot, GE_AWARE_ABOVE, 1.0f, 0.0f, const_cast<float*>(&aware)), 1);
  EXPECT_EQ(r.ai->goals[slot].enablers[0].fvalue, 30.0f);
  EXPECT_EQ(r.ai->goals[slot].enablers[1].ivalue, 42);
  // A null value is refused with -1, even though the robot, slot and kind are good.
  EXPECT_EQ(osipf_AIGoalAddEnabler(r.handle, slot, GE_FAR, 0, 0, nullptr), -1);
  {
    ks_test::OutputCapture out;
    EXPECT_EQ(osipf_AIGoalAddEnabler(ship(), 0, GE_FAR, 0, 0, const_cast<float*>(&far)), -1);
    EXPECT_NE(out.text().find("Illegal object passed to AIGoalAddEnabler"), std::string::npos);
  }

  EXPECT_EQ(osipf_AISetGoalFlags(r.handle, slot, 0x30, 1), r.ai->goals[slot].flags);
  EXPECT_EQ(r.ai->goals[slot].flags & 0x30, 0x30u);
  // The last argument chooses the direction: 1 ors the bits in and 0 takes them out, so 0x30
  // without 0x10 leaves 0x20. The function returns the flags as they are after the change.
  EXPECT_EQ(osipf_AISetGoalFlags(r.handle, slot, 0x10, 0) & 0x30, 0x20u);
  r.ai->goals[9].used = 0;
  r.ai->goals[9].flags = 0x77;
  // An unused slot keeps its flags and returns them unchanged, 0x77 without the 0x100 that was
  // asked for. A slot outside the array returns 0.
  EXPECT_EQ(osipf_AISetGoalFlags(r.handle, 9, 0x100, 1), 0x77u);
  EXPECT_EQ(osipf_AISetGoalFlags(r.handle, 12, 0x100, 1), 0u);
  osipf_AISetGoalCircleDist(r.handle, slot, 9.5f);
  EXPECT_EQ(r.ai->goals[slot].circle_dist, 9.5f);
  osipf_AISetGoalCircleDist(r.handle, 9, 9.5f);
  // Slot 9 is still marked unused, so the distance must not have been stored there.
  EXPECT_NE(r.ai->goals[9].circle_dist, 9.5f);
  {
    ks_test::OutputCapture out;
    EXPECT_EQ(osipf_AISetGoalFlags(ship(), slot, 1, 1), 0u);
    osipf_AISetGoalCircleDist(ship(), slot, 1);
    const std::string text = out.text();
    EXPECT_NE(text.find("Non-AI Object Passed To AISetGoalFlags"), std::string::npos);
    EXPECT_NE(text.find("Non-AI Object Passed To AISetGoalCircleDist"), std::string::npos);
  }

  // Simple paths run the whole path, backwards with the reverse flag.
  const int path = ks_test::AddGamePath("Four", {{4, 10, 4}, {8, 10, 4}, {12, 10, 4}, {16, 10, 4}}, 0);
  const int fwd = osipf_AIGoalFollowPathSimple(r.handle, path, 21, 0, 3);
  const int back = osipf_AIGoalFollowPathSimple(r.handle, path, 22, GF_FOLLOW_REVERSE, 1);
  ASSERT_GE(fwd, 0);
  ASSERT_GE(back, 0);
  EXPECT_EQ(node(r.ai->goals[fwd], 0), 0);
  EXPECT_EQ(node(r.ai->goals[fwd], 1), 3);
  EXPECT_EQ(node(r.ai->goals[fwd], 2), 0);
  // The path has four nodes, 0 to 3. Going forward the robot starts at node 0, while with
  // GF_FOLLOW_REVERSE it starts at the last node, 3.
  EXPECT_EQ(node(r.ai->goals[back], 2), 3);
  // The caller passes no influence here; the function supplies 1 itself.
  EXPECT_EQ(r.ai->goals[back].influence, 1.0f);
  {
    ks_test::OutputCapture out;
    EXPECT_EQ(osipf_AIGoalFollowPathSimple(r.handle, -1, 0, 0, 1), -1);
    EXPECT_EQ(osipf_AIGoalFollowPathSimple(r.handle, MAX_GAME_PATHS + 4, 0, 0, 1), -1);
    EXPECT_EQ(osipf_AIGoalFollowPathSimple(ship(), path, 0, 0, 1), -1);
    const std::string text = out.text();
    EXPECT_NE(text.find("Illegal Path Id Passed To AIGoalFollowPathSimple"), std::string::npos);
    EXPECT_NE(text.find("Illegal object passed to AIGoalFollowPathSimple"), std::string::npos);
  }

  // Clearing: slot 10 does nothing, one slot, then all.
  osipf_AIGoalClear(r.handle, 10);
  // Shows that clearing slot 10 was really ignored and not taken for another slot or for all of
  // them; only -1 means all.
  EXPECT_TRUE(r.ai->goals[fwd].used);
  osipf_AIGoalClear(r.handle, fwd);
  EXPECT_FALSE(r.ai->goals[fwd].used);
  EXPECT_TRUE(r.ai->goals[back].used);
  osipf_AIGoalClear(r.handle, -1);
  for (const ai_goal& g : r.ai->goals) EXPECT_FALSE(g.used);
  ks_test::OutputCapture out;
  osipf_AIGoalClear(ship(), -1);
  EXPECT_NE(out.text().find("AIGoalClear: Illegal Object CT Passed"), std::string::npos);
}

// ---- The AI functions ----

TEST_F(ScriptAI, PowerTypeTurnAndCurrentGoal) {
  object& r = robot();
  // Switching off sets AIF_DISABLED and switching on clears it. Both return 0, and -1 is kept for
  // a refused handle.
  EXPECT_EQ(osipf_AIPowerSwitch(r.handle, 0), 0);
  EXPECT_TRUE(r.ai->flags & AIF_DISABLED);
  EXPECT_EQ(osipf_AIPowerSwitch(r.handle, 1), 0);
  EXPECT_FALSE(r.ai->flags & AIF_DISABLED);
  {
    ks_test::OutputCapture out;
    EXPECT_EQ(osipf_AIPowerSwitch(dead_handle(), 1), -1);
    EXPECT_NE(out.text().find("Illegal Object passed to AIPowerSwitch"), std::string::npos);
  }

  // Types out of range change nothing and say nothing.
  GoalClearAllSlots(&r);
  const int slot = osipf_AIGoalAdd(r.handle, AIG_WANDER_AROUND, 3, 1.0f, 3, 0, 0);
  ASSERT_GE(slot, 0);
  // This is the only goal added since the slots were cleared, so it must be the current one.
  EXPECT_EQ(osipf_AIGetCurGoalIndex(r.handle), slot);
  const ai_record before = *r.ai;
  {
    ks_test::OutputCapture out;
    osipf_AISetType(r.handle, 9);
    osipf_AISetType(r.handle, -1);
    EXPECT_EQ(out.text(), "");
  }
  // The whole record is compared because a change of type can touch many fields, not just the
  // type.
  EXPECT_EQ(memcmp(&before, r.ai, sizeof before), 0);
  osipf_AISetType(r.handle, AIT_STATIONARY_TURRET);
  // The check includes guid 3 because the slot itself may be in use again after the change of
  // type; what must be gone is the wandering goal added above.
  EXPECT_FALSE(r.ai->goals[slot].used && r.ai->goals[slot].guid == 3);
  EXPECT_EQ(osipf_AIGetCurGoalIndex(Objects[ship_].handle), -1);
  EXPECT_EQ(osipf_AIGetCurGoalIndex(dead_handle()), -1);

  // Both vectors null: no turn. Forward alone turns the robot's forward towards it.
  const matrix start = r.orient;
  EXPECT_EQ(osipf_AITurnTowardsVectors(r.handle, nullptr, nullptr), 0);
  EXPECT_EQ(memcmp(&start, &r.orient, sizeof start), 0);
  // A huge turn rate and half a second of frame time let a single call turn the robot far enough
  // to measure. With no frame time there would be nothing to compare.
  r.ai->max_turn_rate = 100000.0f;
  Frametime = 0.5f;
  msafe_vector side{1, 0, 0};
  osipf_AITurnTowardsVectors(r.handle, &side, nullptr);
  EXPECT_GT(r.orient.fvec.x, start.fvec.x);
  msafe_vector up{0, 0, -1};
  osipf_AITurnTowardsVectors(r.handle, nullptr, &up);
  EXPECT_LT(r.orient.uvec.z, 0.0f);
  ks_test::OutputCapture out;
  EXPECT_EQ(osipf_AITurnTowardsVectors(ship(), &side, nullptr), 0);
  EXPECT_NE(out.text().find("AITurnTowardsVectors: Illegal Object CT Passed"), std::string::npos);
}

TEST_F(ScriptAI, HidePlacesPathPointsDistancesAndFriends) {
  object& r = robot();
  object& other = robot({20, 10, 10});
  // A starting value that is no answer in this test, so an output left unwritten shows.
  int32_t room = 77;
  // With both objects valid the hider's own place is the answer; the time is clamped in the log.
  for (const auto& [time, message] : {std::pair{0.0f, "bashing to 1sec"}, std::pair{40.0f, "bashing to 15sec"}}) {
    ks_test::OutputCapture out;
    const msafe_vector at = osipf_AIFindHidePos(r.handle, other.handle, time, &room);
    EXPECT_NE(out.text().find(message), std::string::npos);
    EXPECT_EQ(room, r.room);
    EXPECT_EQ(at.x, r.pos.x);
    EXPECT_EQ(at.z, r.pos.z);
  }
  // A dead second object does not spoil the answer: the hider's own place comes back. Below, a
  // hider without AI yields room -1 and a zero position instead.
  msafe_vector at = osipf_AIFindHidePos(r.handle, dead_handle(), 2.0f, &room);
  EXPECT_EQ(room, r.room);
  EXPECT_EQ(at.y, r.pos.y);
  at = osipf_AIFindHidePos(ship(), r.handle, 2.0f, &room);
  EXPECT_EQ(room, -1);
  EXPECT_EQ(at.x, 0.0f);
  // The room output is optional; this call has only to return without writing through the null
  // pointer.
  osipf_AIFindHidePos(r.handle, other.handle, 2.0f, nullptr);

  // Rooms: a used room's path point, nothing for a free slot; a terrain cell 15..35 above ground.
  Room_table[1].path_point = {30, 11, 12};
  msafe_vector p = osipf_AIGetRoomPathPoint(1);
  EXPECT_EQ(p.x, 30.0f);
  EXPECT_EQ(p.y, 11.0f);
  // Slot 5 is in range but not in use, -1 lies below the table and the last lies beyond it. All
  // three give the zero vector.
  for (int32_t bad : {5, -1, MAX_ROOMS + 3}) {
    p = osipf_AIGetRoomPathPoint(bad);
    EXPECT_EQ(p.x + p.y + p.z, 0.0f) << bad;
  }
  // Cells are numbered row by row with 256 to a row, so this is row 3, column 7. At 16 units a
  // cell its centre is x = 7 * 16 + 8 = 120 and z = 3 * 16 + 8 = 56.
  const int32_t cell = MAKE_ROOMNUM(3 * 256 + 7);
  for (int i = 0; i < 4; i++) {
    p = osipf_AIGetRoomPathPoint(cell);
    EXPECT_EQ(p.x, 7 * 16 + 8.0f);
    EXPECT_EQ(p.z, 3 * 16 + 8.0f);
    const vector ground{p.x, 0, p.z};
    // The height is measured from the ground under the point, so the bounds hold on uneven terrain
    // as well. It is checked as a range on four calls, since the point need not come out the same
    // each time.
    const float h = GetTerrainHeightAtPos(&ground, nullptr);
    EXPECT_GE(p.y, h + 15.0f);
    EXPECT_LE(p.y, h + 35.0f);
  }

  // Distances and reachability between the robots of one room; dead handles give the neutral answer.
  EXPECT_EQ(osipf_AIGetDistToObj(r.handle, other.handle), 0.0f);
  {
    // The two live robots also gave 0, although they stand 10 apart in the same room. A distance
    // of 0 therefore does not tell a refusal from an answer; only these log lines do, one for each
    // of the two handles.
    ks_test::OutputCapture out;
    EXPECT_EQ(osipf_AIGetDistToObj(dead_handle(), other.handle), 0.0f);
    EXPECT_EQ(osipf_AIGetDistToObj(r.handle, dead_handle()), 0.0f);
    const std::string text = out.text();
    EXPECT_NE(text.find("Illegal Object Passed To AIGetDistToObj"), std::string::npos);
    EXPECT_NE(text.find("Illegal Find Object Passed To AIGetDistToObj"), std::string::npos);
  }
  // Each query has its own neutral answer for a dead handle: false for reachability, -1 for a room
  // and OBJECT_HANDLE_NONE for an object.
  EXPECT_FALSE(osipf_AIIsObjReachable(r.handle, dead_handle()));
  EXPECT_FALSE(osipf_AIIsDestReachable(dead_handle(), 0));
  EXPECT_EQ(osipf_AIFindEnergyCenter(dead_handle()), -1);
  EXPECT_EQ(osipf_AIFindObjOfType(dead_handle(), OBJ_ROBOT, -1, 0, OBJECT_HANDLE_NONE), OBJECT_HANDLE_NONE);

  // Robots of one team are friends; the player is their enemy.
  EXPECT_EQ(osipf_AIIsObjFriend(r.handle, other.handle), AIIsFriendOf(&r, &other));
  EXPECT_TRUE(osipf_AIIsObjEnemy(r.handle, ship()));
  EXPECT_FALSE(osipf_AIIsObjFriend(r.handle, dead_handle()));
  EXPECT_FALSE(osipf_AIIsObjEnemy(dead_handle(), ship()));
}

TEST_F(ScriptAI, CustomAnimationOnRobotsAndOtherObjects) {
  object& r = robot();
  osipf_ObjectCustomAnim(r.handle, 3.7f, 9.2f, 1.5f, 0x1, 12, AS_ALERT);
  // The frames are cut down to whole numbers, 3.7 to 3 and 9.2 to 9, not rounded.
  EXPECT_EQ(r.anim_update.start_frame, 3);
  EXPECT_EQ(r.anim_update.end_frame, 9);
  EXPECT_EQ(r.anim_update.anim_time, 1.5f);
  EXPECT_EQ(r.anim_update.next_anim_type, AS_ALERT);
  // The caller passed only 0x1, so bit 0x2 was added by the function.
  EXPECT_EQ(r.anim_update.flags & 0x3, 0x3);
  EXPECT_EQ(r.ai->next_anim_state, AS_SCRIPTED);
  // At once: the AI plays it now.
  osipf_ObjectCustomAnim(r.handle, 2.0f, 6.0f, 2.0f, 0x10, -1, AS_ALERT);
  // With flag 0x10 the scripted state becomes the current one during the call. Without it, above,
  // only next_anim_state was set.
  EXPECT_EQ(r.ai->anim_state, AS_SCRIPTED);
  EXPECT_EQ(r.anim_start_frame, 2.0f);
  EXPECT_EQ(r.anim_end_frame, 6.0f);

  object& crate = make(OBJ_CLUTTER, crate_, {16, 10, 10});
  ks_test::OutputCapture out;
  osipf_ObjectCustomAnim(crate.handle, 1.0f, 4.0f, 1.0f, 0, -1, 0);
  osipf_ObjectCustomAnim(dead_handle(), 1.0f, 4.0f, 1.0f, 0, -1, 0);
  const std::string text = out.text();
  EXPECT_NE(text.find("ERROR: Changing animation for non-AI object."), std::string::npos);
  EXPECT_NE(text.find("AIValue: Illegal Object Passed"), std::string::npos);
  // The message about a non-AI object does not stop the call: the crate's frames are stored all
  // the same. Only the dead handle is turned away, with a message that carries the name AIValue.
  EXPECT_EQ(crate.anim_update.start_frame, 1);
  EXPECT_EQ(crate.anim_update.end_frame, 4);
}

// ---- Through the table ----

TEST_F(ScriptAI, ProbeModuleAddsGoalsThroughSlot28AndReadsThemThroughSlot85) {
  object& r = robot();
  GoalClearAllSlots(&r);
  object& crate = make(OBJ_CLUTTER, crate_, {16, 10, 10});
  const int path =
      ks_test::AddGamePath("Six", {{4, 10, 4}, {8, 10, 4}, {12, 10, 4}, {16, 10, 4}, {20, 10, 4}, {24, 10, 4}}, 0);
  // The probe gets the robot, path and crate as three decimal numbers separated by commas in one
  // environment setting. They are known only at run time, so they cannot be built into the module.
  const std::string setting =
      std::to_string(r.handle) + "," + std::to_string(path) + "," + std::to_string(crate.handle);
  const std::vector<std::string> lines =
      script_test::RunGameProbe({{"KS_PROBE_AIGOAL", setting}}, dir_.file("trace.txt"), "aigoal ");
  // An ASSERT, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 2u);
  int follow = -1, dock = -1;
  // The slots are found by guid, 7 for the path goal and 8 for the docking goal, so the test does
  // not depend on where the goal code places them.
  for (int s = 0; s < MAX_GOALS; s++) {
    if (!r.ai->goals[s].used) continue;
    if (r.ai->goals[s].guid == 7) follow = s;
    if (r.ai->goals[s].guid == 8) dock = s;
  }
  ASSERT_GE(follow, 0);
  ASSERT_GE(dock, 0);
  // What the probe read back has to match the record: the six-node path runs from node 0 to 5 and
  // starts at 0.
  EXPECT_EQ(lines[0], "aigoal path slot=" + std::to_string(follow) + " type=0x4000 path=" + std::to_string(path) +
                          " first=0 last=5 start=0");
  // The target is a crate and not a powerup, so the distance comes back as the full 20 instead of
  // half. This also shows that a floating-point argument survives the trip through a real variable
  // argument call from a module.
  EXPECT_EQ(lines[1], "aigoal dock slot=" + std::to_string(dock) + " distance=20 flags=1 points=1 2");
}

}  // namespace
