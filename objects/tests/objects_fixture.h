// Shared set-up of the object tests: fresh object, kind, weapon, ship, player, room and terrain
// tables, no level goals, a loaded game module, and recorders installed in the script (the level
// goals' events among them), game-module, multiplayer, demo, AI, players' code and the effect
// steps (the movement simulations run for real); the controls and battery answers come from Fakes().
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "files/cfile.h"
#include "files/texture.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/level_goals.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/effect_calls.h"
#include "objects/game_events.h"
#include "objects/vis_effect.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "services/game_module.h"
#include "tables/ship.h"
#include "render/polymodel.h"
#include "tests/support/script_recorder.h"
#include "tests/support/tempdir.h"
#include "render/g3.h"
#include "tests/support/world_kit.h"
#include "world/door_table.h"
#include "world/room.h"
#include "world/terrain.h"

namespace ks_test {

// Every call the stand-ins saw, in order, as short text lines.
struct CallLog {
  std::vector<std::string> lines;
  void add(const std::string& s) { lines.push_back(s); }
  bool has(const std::string& s) const {
    for (const auto& l : lines)
      if (l == s) return true;
    return false;
  }
  int index(const std::string& s) const {
    for (size_t i = 0; i < lines.size(); i++)
      if (lines[i] == s) return static_cast<int>(i);
    return -1;
  }
};

// The game random generator written out again, for tests that check the order of draws:
// seed = seed x 214013 + 2531011, bits 16..30.
struct ModelRand {
  uint32_t seed;
  int next() {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7fff);
  }
};

inline CallLog& Calls() {
  static CallLog log;
  return log;
}

inline std::string hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%x", v);
  return b;
}

// What the fakes answer: the controls the movement reader hands out, and the frame time each
// control step saw.
struct FakeAnswers {
  game_controls controls{};
};

inline FakeAnswers& Fakes() {
  static FakeAnswers answers;
  return answers;
}

inline std::string slot_of(const object* obj) { return std::to_string(obj ? OBJNUM(obj) : -1); }

// The room a room-changed event reported, read while the event is sent.
inline int& RoomAtEvent() {
  static int room = 0;
  return room;
}

// A level goal, active, that completes when the condition is met for the item; its index.
inline int AddGoal(int item_type, int condition, int handle) {
  const int goal = Level_goals.NewGoal();
  int32_t flags = LGF_ACTIVE | condition;
  uint8_t type = static_cast<uint8_t>(item_type);
  int32_t h = handle;
  Level_goals.GoalFlags(goal, LGO_SET, &flags, true);
  Level_goals.GoalItem(goal, Level_goals.GoalNewItem(goal), LGO_SET, &type, &h, nullptr);
  return goal;
}

inline void InstallRecorders() {
  static const ks_test::script_event_calls script{
      [](object* obj, int event, ScriptEventInfo* info) {
        std::string line = "event " + hex(event) + " slot " + std::to_string(obj ? OBJNUM(obj) : -1);
        if (event == SEV_ROOM_CHANGED) {
          line += " room " + std::to_string(info->room_changed.new_room);
          RoomAtEvent() = obj->room;
        }
        if (event == SEV_DESTROYED) line += " dying " + std::to_string(info->destroyed.is_dying);
        if (event == SEV_CHILD_DIED) line += " child " + hex(info->child_died.it_handle);
        // The AI frame of an awake (or persistent) AI object tells its scripts.
        if (event == SEV_AI_FRAME) line = "ai frame slot " + std::to_string(OBJNUM(obj));
        Calls().add(line);
        return 1;
      },
      [](int event, ScriptEventInfo* info) {
        Calls().add("level event " + hex(event) + " goal " + std::to_string(info->goal.goal_num));
        return 1;
      },
      nullptr, [](object* obj) { Calls().add("detach slot " + std::to_string(OBJNUM(obj))); }};
  static const game_module_calls module{[](int event, dllinfo* info) {
    Calls().add("dll " + std::to_string(event) + " " + hex(info->subject_handle) + " " + hex(info->other_handle) + " " +
                std::to_string(info->old_room) + "->" + std::to_string(info->new_room));
  }};
  static const multi_object_calls multi{
      [](object* obj, uint8_t sound) {
        Calls().add("mp remove slot " + std::to_string(OBJNUM(obj)) + " sound " + std::to_string(sound));
      },
      [](object* obj, bool ghost) {
        Calls().add("mp ghost slot " + std::to_string(OBJNUM(obj)) + " " + std::to_string(ghost));
      },
      [](int skip, const uint8_t* data, int len, int min_join, bool urgent) {
        std::string line = "mp send skip " + std::to_string(skip) + " join " + std::to_string(min_join) +
                           (urgent ? " urgent" : "") + " bytes";
        for (int i = 0; i < len; i++) line += " " + hex(data[i]);
        Calls().add(line);
      },
      [](int battery, int mask, float scale) {
        Calls().add("mp fire request " + std::to_string(battery) + " mask " + std::to_string(mask) + " value " +
                    std::to_string(static_cast<int>(scale * 10)));
      },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  static const demo_write_calls demo{
      [](uint8_t type, uint16_t id, int room, const vector*, const matrix*, uint32_t, object* obj) {
        Calls().add("demo create " + std::to_string(type) + " " + std::to_string(id) + " room " + std::to_string(room) +
                    " slot " + std::to_string(OBJNUM(obj)));
      },
      [](object* parent, int pap, object* child, int cap, bool aligned) {
        Calls().add("demo attach " + slot_of(parent) + " " + std::to_string(pap) + " " + slot_of(child) + " " +
                    std::to_string(cap) + " " + std::to_string(aligned));
      },
      [](object* parent, int pap, object* child, float fraction) {
        Calls().add("demo attach rad " + slot_of(parent) + " " + std::to_string(pap) + " " + slot_of(child) + " " +
                    std::to_string(static_cast<int>(fraction * 100)));
      },
      [](object* child) { Calls().add("demo unattach " + slot_of(child)); },
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  ks_test::InstallScriptRecorder(&script);
  // The recorder stands in for a module once the loader made it the current one.
  GameModuleInstallTestCalls(&module);
  LoadGameDLL("recorder", -1);
  MultiObjectsInstallTestCalls(&multi);
  DemoInstallTestCalls(&demo);
}

inline void RemoveRecorders() {
  ks_test::InstallScriptRecorder(nullptr);
  GameModuleInstallTestCalls(nullptr);
  FreeGameDLL();
  MultiObjectsInstallTestCalls(nullptr);
  DemoInstallTestCalls(nullptr);
}

// Opens a 3D view from eye looking along forward: the view that IsSphereInView answers for.
inline void SetObjectsView(vector eye, vector forward) {
  angle_InitTables();
  matrix m;
  vm_MatrixFromForward(&m, &forward);
  g3_StartFrame(&eye, &m, 1);
}

// A fresh world for every test: rooms 0 and 1 joined by a portal, empty tables, single player,
// and a view that looks away from both rooms (no sphere of the rooms is in view).
class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_DEBUG;
    SetObjectsView({10, 10, -10000}, {0, 0, -1});
    ClearKitRooms();
    ASSERT_TRUE(MakeTwoRoomsWithPortal(0, 1));
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjectInfoTable();
    InitWeapons();
    memset(Ships, 0, sizeof Ships);
    for (player& p : Players) p = player{};
    Player_num = 0;
    Aux_camera_objnum = -1;
    Marker_polynum = -1;
    for (uint32_t& h : Buddy_handle) h = OBJECT_HANDLE_NONE;
    GameModeFlags = 1;
    Netgame = {};
    memset(NetPlayers, 0, sizeof NetPlayers);
    Num_powerup_respawn_spots = Num_powerup_respawn_pending = 0;
    Game_time = 0;
    Frametime = 0.1f;
    Frame_count = 0;
    Object_debug_log = false;
    Viewer_object = Player_object = nullptr;
    InitObjects();
    InitVisEffects();
    VisEffectDeleteAll();
    Level_goals.RemoveAllGoals();
    Calls().lines.clear();
    Fakes() = FakeAnswers{};
    InstallRecorders();
  }
  void TearDown() override {
    FreeAllObjects();
    // Events the test's objects set going (a blast ring, a respawn's zoom) own memory, which a later
    // InitEvents would drop.
    for (int i = 0; i < MAX_EVENTS; i++) FreeEvent(i);
    Level_goals.RemoveAllGoals();
    RemoveRecorders();
    FreeAllObjectInfo();
    ClearKitRooms();
    Log_threshold = KS_LOG_INFO;
  }

  // An object of a type that needs no record, in room 0 at the given position.
  int make(uint8_t type = OBJ_VIEWER, vector pos = {5, 5, 5}, int room = 0) { return ObjCreate(type, 0, room, &pos); }

  // A used generic kind of that type and name (no sub-records unless asked).
  int kind(int type, const char* name, bool anim = false, bool weapons = false, bool ai = false) {
    int k = AllocObjectInfo(type, anim, weapons, ai);
    EXPECT_GE(k, 0);
    if (k >= 0) snprintf(Object_info[k].name, sizeof Object_info[k].name, "%s", name);
    return k;
  }
};

// Object tests that load models: textures and the model table set up, model files read from dir_,
// a fresh directory named after the test program's prefix.
class ModelObjectsTest : public ObjectsTest {
 protected:
  explicit ModelObjectsTest(const char* dir_prefix) : dir_(dir_prefix) {}
  void SetUp() override {
    ObjectsTest::SetUp();
    angle_InitTables();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitTextures();
    InitPolyModels();
  }
  void TearDown() override {
    ObjectsTest::TearDown();
    FreeAllPolyModels();
    // A freed record keeps its sizes, which the collision code reads for an object that names the
    // slot: the table goes back to empty records.
    InitPolyModels();
    cf_ClearSearchPaths();
  }
  ks_test::TempDir dir_;
};

}  // namespace ks_test
