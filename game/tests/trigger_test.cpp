// Triggers: which objects fire them, portal faces fired by crossing and solid faces by hits,
// one-shot, disabled and shadowed triggers, the script event (through a recording fake), the level
// goal a watched trigger completes, and enable/query by number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_calls.h"
#include "game/level_goals.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "scripting/script_events.h"
#include "tests/support/script_recorder.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/trigger.h"

namespace {

struct Fired {
  int trigger, event;
  uint32_t handle;
};
std::vector<Fired> g_fired;
std::vector<int> g_goal_items;  // goals whose item completed, in order

int RecordTriggerEvent(int trigger, int event, ScriptEventInfo* info) {
  g_fired.push_back({trigger, event, info->collide.it_handle});
  return 1;
}
int RecordLevelEvent(int event, ScriptEventInfo* info) {
  if (event == SEV_GOAL_ITEM_COMPLETE) g_goal_items.push_back(info->goal.goal_num);
  return 1;
}
const ks_test::script_event_calls kRecordTriggerEvents{nullptr, RecordLevelEvent, RecordTriggerEvent, nullptr};

constexpr int kSolid = ks_test::KIT_BOX_MIN_Y;   // floor of room 0
constexpr int kPortal = ks_test::KIT_BOX_MAX_X;  // opening of room 0 into room 1

class TriggerFaces : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
    InitObjects();
    InitTriggers();
    g_fired.clear();
    g_goal_items.clear();
    Level_goals.RemoveAllGoals();
    ks_test::InstallScriptRecorder(&kRecordTriggerEvents);
  }
  void TearDown() override {
    ks_test::InstallScriptRecorder(nullptr);
    Level_goals.RemoveAllGoals();
    InitTriggers();
    InitObjects();
    ks_test::ClearKitRooms();
  }
  // Puts a trigger on a face of room 0 and marks the face.
  int AddTrigger(int face, uint16_t activators, uint16_t flags = 0) {
    int n = Num_triggers++;
    trigger& t = Triggers[n];
    t.room = 0;
    t.face = face;
    t.activators = activators;
    t.flags = flags;
    Room_table[0].faces[face].flags |= FF_HAS_TRIGGER;
    ks_test::RecordTriggerScripts();
    return n;
  }
  // A live object of that type in slot n whose parent is the object in slot parent (0: none).
  static object* Obj(int n, uint8_t type, int parent = 0) {
    object& o = Objects[n];
    o.type = type;
    o.handle = static_cast<uint32_t>(n);
    o.parent = parent ? Objects[parent].handle : OBJECT_HANDLE_NONE;
    return &o;
  }
};

TEST_F(TriggerFaces, ActivatorsByKindAndTopmostParent) {
  struct Case {
    const char* name;
    uint8_t type;
    uint8_t parent_type;       // 0: no parent
    uint8_t grandparent_type;  // 0: none
    uint16_t cls;              // 0: fires for no activator
  };
  const Case cases[] = {
      {"player", OBJ_PLAYER, 0, 0, AT_PLAYER},
      {"robot", OBJ_ROBOT, 0, 0, AT_ROBOT},
      {"building", OBJ_BUILDING, 0, 0, AT_ROBOT},
      {"clutter", OBJ_CLUTTER, 0, 0, AT_CLUTTER},
      {"player's weapon", OBJ_WEAPON, OBJ_PLAYER, 0, AT_PLAYER_WEAPON},
      {"robot's weapon", OBJ_WEAPON, OBJ_ROBOT, 0, AT_ROBOT_WEAPON},
      {"building's weapon", OBJ_WEAPON, OBJ_BUILDING, 0, AT_ROBOT_WEAPON},
      {"player's weapon's child", OBJ_WEAPON, OBJ_WEAPON, OBJ_PLAYER, AT_PLAYER_WEAPON},
      {"clutter's weapon", OBJ_WEAPON, OBJ_CLUTTER, 0, 0},
      {"camera's weapon's child", OBJ_WEAPON, OBJ_WEAPON, OBJ_CAMERA, 0},
      {"weapon without a parent", OBJ_WEAPON, 0, 0, 0},
      {"powerup", OBJ_POWERUP, 0, 0, 0},
      {"camera", OBJ_CAMERA, 0, 0, 0},
      {"door", OBJ_DOOR, 0, 0, 0},
  };
  const uint16_t all = AT_PLAYER | AT_PLAYER_WEAPON | AT_ROBOT | AT_ROBOT_WEAPON | AT_CLUTTER;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitObjects();
    InitTriggers();
    if (c.grandparent_type) Obj(3, c.grandparent_type);
    if (c.parent_type) Obj(2, c.parent_type, c.grandparent_type ? 3 : 0);
    object* obj = Obj(1, c.type, c.parent_type ? 2 : 0);
    int everyone = AddTrigger(kSolid, all);
    g_fired.clear();
    CheckTrigger(0, kSolid, obj, true);
    EXPECT_EQ(g_fired.size(), c.cls ? 1u : 0u);

    // With every activator but the object's own class it never fires.
    Triggers[everyone].activators = static_cast<uint16_t>(all & ~c.cls);
    g_fired.clear();
    CheckTrigger(0, kSolid, obj, true);
    EXPECT_TRUE(g_fired.empty());
  }
}

TEST_F(TriggerFaces, PortalFacesFireWhenCrossedSolidFacesWhenHit) {
  int solid = AddTrigger(kSolid, AT_PLAYER);
  int gate = AddTrigger(kPortal, AT_PLAYER);
  object* player = Obj(4, OBJ_PLAYER);

  CheckTrigger(0, kPortal, player, true);  // bumping the opening
  EXPECT_TRUE(g_fired.empty());
  CheckTrigger(0, kPortal, player, false);  // flying through it
  CheckTrigger(0, kSolid, player, true);
  ASSERT_EQ(g_fired.size(), 2u);
  EXPECT_EQ(g_fired[0].trigger, gate);
  EXPECT_EQ(g_fired[0].event, SEV_COLLIDE);
  EXPECT_EQ(g_fired[0].handle, player->handle);
  EXPECT_EQ(g_fired[1].trigger, solid);
  EXPECT_TRUE(g_goal_items.empty());

  // A face without the trigger mark is never looked up; bad rooms, faces and objects do nothing.
  Room_table[0].faces[kSolid].flags &= static_cast<uint16_t>(~FF_HAS_TRIGGER);
  CheckTrigger(0, kSolid, player, true);
  CheckTrigger(2, kSolid, player, true);
  CheckTrigger(-1, kSolid, player, true);
  CheckTrigger(0, 99, player, true);
  CheckTrigger(0, kPortal, nullptr, false);
  EXPECT_EQ(g_fired.size(), 2u);
}

TEST_F(TriggerFaces, OneShotDisabledShadowedAndGoalTriggers) {
  object* robot = Obj(5, OBJ_ROBOT);
  int solid = AddTrigger(kSolid, AT_ROBOT, TF_ONESHOT | TF_INFORM_GOALS);
  int gate = AddTrigger(kPortal, AT_ROBOT, TF_ONESHOT);
  uint16_t portal_face_flags = Room_table[0].faces[kPortal].flags;
  // A goal waiting for each trigger: only the watched one tells the goals.
  for (int t : {solid, gate}) {
    const int goal = Level_goals.NewGoal();
    int32_t flags = LGF_ACTIVE | LIT_COND_TRIGGER_FIRED;
    uint8_t type = LIT_TRIGGER;
    int32_t handle = t;
    Level_goals.GoalFlags(goal, LGO_SET, &flags, false);
    Level_goals.GoalItem(goal, Level_goals.GoalNewItem(goal), LGO_SET, &type, &handle, nullptr);
  }

  CheckTrigger(0, kSolid, robot, true);
  CheckTrigger(0, kSolid, robot, true);
  CheckTrigger(0, kPortal, robot, false);
  CheckTrigger(0, kPortal, robot, false);
  ASSERT_EQ(g_fired.size(), 2u);  // each fired once
  EXPECT_TRUE(Triggers[solid].flags & TF_DEAD);
  EXPECT_TRUE(Triggers[gate].flags & TF_DEAD);
  EXPECT_TRUE(Room_table[0].faces[kSolid].flags & FF_DESTROYED);
  EXPECT_EQ(Room_table[0].faces[kPortal].flags, portal_face_flags);
  EXPECT_EQ(g_goal_items, std::vector<int>{0});
  int32_t flags = 0;
  Level_goals.GoalFlags(0, LGO_GET, &flags, false);
  EXPECT_TRUE(flags & LGF_COMPLETED);

  // A dead trigger stays dead even when enabled.
  TriggerSetEnabled(solid, true);
  CheckTrigger(0, kSolid, robot, true);
  EXPECT_EQ(g_fired.size(), 2u);

  // Two triggers on one face: only the first counts, even while it is disabled.
  InitTriggers();
  int first = AddTrigger(kSolid, AT_ROBOT, TF_DISABLED);
  int second = AddTrigger(kSolid, AT_ROBOT);
  g_fired.clear();
  CheckTrigger(0, kSolid, robot, true);
  EXPECT_TRUE(g_fired.empty());
  EXPECT_EQ(FindTriggerByRoomFace(0, kSolid), &Triggers[first]);
  TriggerSetEnabled(first, true);
  CheckTrigger(0, kSolid, robot, true);
  ASSERT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(g_fired[0].trigger, first);
  EXPECT_NE(first, second);
}

TEST_F(TriggerFaces, EnableAndQueryIgnoreNumbersOutsideTheLevelsTriggers) {
  int t = AddTrigger(kSolid, AT_PLAYER);
  EXPECT_TRUE(TriggerIsEnabled(t));
  TriggerSetEnabled(t, false);
  EXPECT_FALSE(TriggerIsEnabled(t));
  EXPECT_TRUE(Triggers[t].flags & TF_DISABLED);
  TriggerSetEnabled(t, true);
  EXPECT_TRUE(TriggerIsEnabled(t));

  Triggers[5].flags = 0;  // past Num_triggers: never consulted
  for (int bad : {-1, Num_triggers, 5, MAX_TRIGGERS, 100000}) {
    TriggerSetEnabled(bad, false);
    EXPECT_FALSE(TriggerIsEnabled(bad)) << bad;
  }
  EXPECT_EQ(Triggers[5].flags, 0);
  EXPECT_EQ(FindTriggerByRoomFace(0, kPortal), nullptr);
}

TEST_F(TriggerFaces, InitialisedTableAndTheDebugRecord) {
  InitTriggers();
  EXPECT_EQ(Num_triggers, 0);
  for (const trigger& t : Triggers) {
    EXPECT_EQ(t.room, -1);
    EXPECT_EQ(t.face, -1);
    EXPECT_EQ(t.flags, 0);
    EXPECT_EQ(t.script_module, -1);
    EXPECT_EQ(t.script_instance, nullptr);
  }
  int saved = Log_threshold;
  Log_threshold = KS_LOG_DEBUG;
  AddTrigger(kSolid, AT_CLUTTER);
  int t = AddTrigger(ks_test::KIT_BOX_MAX_Y, AT_CLUTTER);
  ks_test::OutputCapture out;
  CheckTrigger(0, ks_test::KIT_BOX_MAX_Y, Obj(6, OBJ_CLUTTER), true);
  EXPECT_NE(out.text().find("Hit trigger " + std::to_string(t)), std::string::npos);
  Log_threshold = saved;
  ShutdownTriggers();
  EXPECT_EQ(Num_triggers, 0);
}

}  // namespace
