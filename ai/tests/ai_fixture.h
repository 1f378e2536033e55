// Shared set-up of the AI tests: the objects tests' fresh world (two rooms, empty tables, single
// player), robot kinds built in code, and a script recorder that keeps every AI-notify event the
// bound robots and the level script receive.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "platform/fix.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"
#include "objects/object_kinds.h"
#include "physics/collide_table.h"
#include "player/weapon_fire.h"
#include "objects/tests/objects_fixture.h"
#include "tables/object_info.h"
#include "tests/support/script_recorder.h"
#include "view/view_objects.h"

namespace ai_test {

// One AI-notify event as a script saw it (level: the level script).
struct Notice {
  int slot;  // receiving object, -1 for the level script
  int event;
  int kind;
  uint32_t it;
  int32_t first, guid, second;
  void* special;
};

struct Seen {
  std::vector<Notice> notices;
  int answer = 1;                          // what the robots' scripts answer
  void (*during)(object*, int) = nullptr;  // runs inside an object's AI-notify event
  int count(int slot, int kind) const {
    int n = 0;
    for (const Notice& x : notices) n += x.slot == slot && x.kind == kind && x.event == SEV_AI_NOTIFY;
    return n;
  }
  const Notice* find(int slot, int kind) const {
    for (const Notice& x : notices)
      if (x.slot == slot && x.kind == kind && x.event == SEV_AI_NOTIFY) return &x;
    return nullptr;
  }
};

inline Seen& Events() {
  static Seen s;
  return s;
}

inline Notice notice_of(int slot, int event, const ScriptEventInfo* info) {
  return {slot,
          event,
          info->ai_notify.notify_type,
          info->ai_notify.it_handle,
          info->ai_notify.goal_num,
          info->ai_notify.goal_uid,
          info->ai_notify.value,
          info->special};
}

class AiTest : public ks_test::ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    Events() = Seen{};
    static const ks_test::script_event_calls calls{[](object* obj, int event, ScriptEventInfo* info) {
                                                     if (event == SEV_AI_NOTIFY) {
                                                       Events().notices.push_back(notice_of(OBJNUM(obj), event, info));
                                                       if (Events().during)
                                                         Events().during(obj, info->ai_notify.notify_type);
                                                       return Events().answer;
                                                     }
                                                     return 1;
                                                   },
                                                   [](int event, ScriptEventInfo* info) {
                                                     if (event == SEV_AI_NOTIFY)
                                                       Events().notices.push_back(notice_of(-1, event, info));
                                                     return 1;
                                                   },
                                                   nullptr, nullptr};
    ks_test::InstallScriptRecorder(&calls);
    Num_rendered_ai = 0;
    Game_difficulty = 2;
    collide_init_table();  // the noise's object list takes the types a ray can hit
  }
  void TearDown() override {
    ObjectsTest::TearDown();
    if (models_) {
      FreeAllPolyModels();
      // A freed record keeps its sizes, which the collision code reads for an object that names the
      // slot: the table goes back to empty records.
      InitPolyModels();
      cf_ClearSearchPaths();
      models_.reset();
    }
  }

  // A robot model (ks_test::RobotModel) written by the model writer and read by the model loader.
  int robot_model(int batteries, int guns, int turrets, float radius = 1) {
    return load_model(ks_test::RobotModel(batteries, guns, turrets, radius));
  }

  // Any model written by the model writer and read by the model loader.
  int load_model(const ks_test::BofModel& model) {
    if (!models_) {
      models_ = std::make_unique<ks_test::TempDir>("ks-ai");
      angle_InitTables();
      cf_ClearSearchPaths();
      EXPECT_TRUE(cf_AddSearchPath(models_->path()));
      InitTextures();
      InitPolyModels();
    }
    const std::string path = models_->file("robot" + std::to_string(model_files_++) + ".bof");
    EXPECT_TRUE(ks_test::WriteBofFile(path, model));
    const int m = LoadPolyModel(path.c_str(), 0);
    EXPECT_GE(m, 0);
    return m;
  }

  // A robot kind with AI settings: class 2, the given type, flying, hearing 1, all notifications.
  int robot_kind(uint8_t ai_type = AIT_FLYLANDER, const char* name = "Bot") {
    const int k = kind(OBJ_ROBOT, name, true, true, true);
    object_info& oi = Object_info[k];
    oi.flags = OIF_CONTROL_AI;
    ai_info& ai = *oi.ai;
    ai.ai_class = AIC_AIS_FULL;
    ai.ai_type = ai_type;
    ai.movement_class = MC_FLYING;
    for (int i = 0; i < 13; i++) ai.tuning_a[i] = 10.0f + i;
    ai.notify_flags = 0xffffffffu;
    ai.field_of_view = 0.5f;
    ai.tuning_c[7] = 1.0f;
    return k;
  }

  // Makes a robot of the kind in room 0 (bound to the recorder); its slot.
  int robot(int k, vector pos = {5, 5, 5}, uint32_t parent = OBJECT_HANDLE_NONE) {
    const int n = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k), 0, &pos, nullptr, parent);
    EXPECT_GE(n, 0);
    if (n >= 0) ks_test::RecordScriptsOf(&Objects[n]);
    return n;
  }

  // A robot of the kind in a room, bound to the recorder, flying by the physics with mass 1, size 1,
  // no drag, at rest, facing +z.
  object& flying_robot(int k, vector pos, int room = 0) {
    const int n = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k), room, &pos);
    EXPECT_GE(n, 0);
    object& r = Objects[n];
    ks_test::RecordScriptsOf(&r);
    r.movement_type = MT_PHYSICS;
    r.size = 1;
    r.phys.mass = 1;
    r.phys.drag = 0;
    r.phys.phys_flags = 0;
    r.phys.velocity = r.phys.rotvel = r.phys.thrust = r.phys.rot_thrust = {};
    vm_SetIdentity(&r.orient);
    return r;
  }

  // The kind moved into record 0, the guide robot's.
  void make_guidebot_kind() {
    const int k = robot_kind(AIT_FLYLANDER, "GuideBot");
    Object_info[0] = Object_info[k];
    Object_info[k] = object_info{};
    Object_info[k].type = OBJECT_INFO_TYPE_FREE;
  }

  // The local player's ship in room 0.
  object& ship(vector pos = {10, 10, 10}) {
    Ships[0].used = 1;
    Ships[0].model_handle = Ships[0].dying_model_handle = -1;
    Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 4;
    Players[Player_num].ship_index = 0;
    const int n = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(Player_num), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    obj.control_type = CT_FLYING;
    obj.movement_type = MT_PHYSICS;
    Players[Player_num].objnum = n;
    Player_object = Viewer_object = &obj;
    return obj;
  }

 private:
  std::unique_ptr<ks_test::TempDir> models_;
  int model_files_ = 0;
};

}  // namespace ai_test
