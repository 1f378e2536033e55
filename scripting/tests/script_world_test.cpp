// The script functions that look at the world, edit game paths and weapon batteries, steer matcens
// and drive the level goals, on a world of two rooms with tests/support's paths, matcens and goals:
// opcode tables over storage prefilled with 0xCC (bytes written, log lines), the hostile arguments
// a module may pass, rays against the collision query itself, and a probe module casting a ray
// through its slot.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "game/game_calls.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "physics/physics_sim.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_api.h"
#include "scripting/script_modules.h"
#include "scripting/script_objects.h"
#include "scripting/script_world.h"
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

namespace {

using script_test::kFill;
using script_test::storage;

// The recorder callback in SetUp is a lambda without captures, so it cannot reach the fixture;
// completed goal numbers go into this function-local static instead, in the order they arrive. The
// vector outlives a single test, which is why SetUp clears it and tests clear it again before
// counting.
std::vector<int>& GoalEvents() {
  static std::vector<int> events;
  return events;
}

// Each test gets a fresh two-room world with a recorder for level events, one robot, one building
// and one clutter type, and a player ship. SetUp's order matters: the model must be loaded before
// the types and the ship entry refer to it, and the ship entry must be filled before the ship
// object is created from it.
class ScriptWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // Many tests search the captured output for the functions' own messages, so the threshold has
    // to let those lines through.
    Log_threshold = KS_LOG_DEBUG;
    ASSERT_TRUE(script_test::MakeTwoRoomWorld(dir_.path()));
    GoalEvents().clear();
    // Static because the recorder is handed only a pointer to this table and uses it long after
    // SetUp has returned.
    static const ks_test::script_event_calls scripts{nullptr,
                                                     [](int event, ScriptEventInfo* info) {
                                                       if (event == SEV_GOAL_COMPLETE)
                                                         GoalEvents().push_back(info->goal.goal_num);
                                                       return 0x101;
                                                     },
                                                     nullptr, nullptr};
    ks_test::InstallScriptRecorder(&scripts);

    robot_model_ = model(ks_test::RobotModel(2, 3, 0, 2), "robot.oof");
    ASSERT_GE(robot_model_, 0);
    bot_ = kind(OBJ_ROBOT, "Probe Bot", true);
    Object_info[bot_].model_handle = robot_model_;
    building_ = kind(OBJ_BUILDING, "Probe Tower", true);
    Object_info[building_].model_handle = robot_model_;
    crate_ = kind(OBJ_CLUTTER, "Crate");
    Ships[0].used = 1;
    Ships[0].model_handle = robot_model_;
    Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 4;
    snprintf(Ships[0].name, sizeof Ships[0].name, "Pyro");
    // The ray tests shoot along y = 10, z = 10. At z = 4 the ship stands 6 units off that line,
    // more than its size of 4.
    const vector start{4, 10, 4};
    ship_ = ObjCreate(OBJ_PLAYER, 0, 0, &start);
    ASSERT_GE(ship_, 0);
    // Ties player 0 to the new object and to ship entry 0. Battery calls through the ship's handle
    // end up in Ships[0], which the battery test checks directly.
    Players[0].objnum = ship_;
    Players[0].ship_index = 0;
  }
  void TearDown() override {
    // Passing null for value 28 removes the ray ignore list. The list is global to the script
    // functions, so one left over would change the rays of the next test. This comes first because
    // the ship's handle is read from the object table, which is torn down below.
    osipf_ObjValue(Objects[ship_].handle, 0, 28, nullptr, 0);
    ks_test::InstallScriptRecorder(nullptr);
    ks_test::ClearScriptWorld();
    script_test::FreeTestWorld();
    GameModeFlags = 0;
    Game_time = 0;
    Log_threshold = KS_LOG_INFO;
  }

  // The one flag is passed for both of Kind's last arguments. Robots and buildings made from such
  // a type come out with control_type CT_AI, which the battery functions need; the crate type is
  // left without it.
  int kind(uint8_t type, const char* name, bool ai = false) { return script_test::Kind(type, name, ai, ai); }
  // Goes through a real file and the normal loader instead of filling Poly_models by hand. A
  // failed write is only an EXPECT, since gtest's ASSERT macros cannot be used in a function that
  // returns a value; SetUp then asserts on the handle.
  int model(const ks_test::BofModel& m, const char* name) {
    const std::string path = dir_.file(name);
    EXPECT_TRUE(ks_test::WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }
  // The reference points into the Objects table itself, so tests can set flags, parents or battery
  // state on it and the script functions see the change at once.
  object& make(uint8_t type, int k, vector at, int room = 0) {
    const int n = ObjCreate(type, static_cast<uint16_t>(k), room, &at);
    EXPECT_GE(n, 0);
    return Objects[n];
  }

  ks_test::TempDir dir_{"ks-scriptworld"};
  // Table indexes, -1 until SetUp has filled them.
  int robot_model_ = -1, bot_ = -1, building_ = -1, crate_ = -1, ship_ = -1;
};

// The ray result a module would get from the query's own result.
ScriptRayResult expected_ray(int fate, const fvi_result& r, uint32_t keep_object) {
  ScriptRayResult e;
  // The record starts with the same fill bytes as the one given to RayCast, so memcmp also agrees
  // on padding and on fields that neither side writes.
  memset(&e, kFill, sizeof e);
  e.fate = fate;
  e.end_room = r.end_room;
  e.end_point = {r.hit_point.x, r.hit_point.y, r.hit_point.z};
  // The query gives an object number while scripts get a handle. For other fates there is no hit
  // object to convert and RayCast leaves the field alone, so the caller passes in what the field
  // held before.
  e.hit_object = (fate == HK_OBJECT || fate == HK_MODEL_FACE) ? Objects[r.hit_object[0]].handle : keep_object;
  e.hit_submodel = r.hit_submodel;
  e.hit_face = r.hit_face[0];
  e.hit_point = {r.face_point[0].x, r.face_point[0].y, r.face_point[0].z};
  e.hit_room = r.hit_room[0];
  e.hit_normal = {r.hit_normal[0].x, r.hit_normal[0].y, r.hit_normal[0].z};
  return e;
}

// ---- Rays ----

TEST_F(ScriptWorld, RayCastMatchesTheQueryAndHonoursTheIgnoreList) {
  // Both robots stand on the line from x = 2 to x = 45: the near one at x = 10 in room 0, the far
  // one at x = 30 in room 1. Taking the near one out of play must therefore show the far one.
  object& near_bot = make(OBJ_ROBOT, bot_, {10, 10, 10});
  object& far_bot = make(OBJ_ROBOT, bot_, {30, 10, 10}, 1);
  const uint32_t near_h = near_bot.handle, far_h = far_bot.handle;
  const vector a{2, 10, 10}, b{45, 10, 10};
  msafe_vector sa{a.x, a.y, a.z}, sb{b.x, b.y, b.z};

  // The same request straight to the query, with the ignore list as object numbers.
  auto direct = [&](uint32_t flags, std::vector<int32_t> ignore, int16_t mover) {
    fvi_request req{};
    req.p0 = &a;
    req.p1 = &b;
    req.start_room = 0;
    req.radius = 0;
    req.this_object = mover;
    req.flags = flags;
    // The list is taken by value so the -1 terminator can be added without touching the caller's
    // copy. With an empty list the pointer stays null, which is the query's plain case.
    if (!ignore.empty()) {
      ignore.push_back(-1);
      req.ignore_list = ignore.data();
    }
    fvi_result r{};
    const int fate = fvi_FindIntersection(&req, &r);
    return std::make_pair(fate, r);
  };
  // Refills the record before each cast, so a field left over from an earlier cast cannot pass for
  // a result. The fate comes back twice, as return value and in the record, and both must agree.
  auto cast = [&](uint32_t mover, uint32_t flags) {
    ScriptRayResult got;
    memset(&got, kFill, sizeof got);
    const int fate = osipf_RayCast(mover, &sa, &sb, 0, 0, static_cast<int32_t>(flags), &got);
    EXPECT_EQ(fate, got.fate);
    return got;
  };
  // Four fill bytes of 0xCC read as one 32-bit handle: the value hit_object keeps when a cast does
  // not write it.
  const uint32_t keep = 0xCCCCCCCCu;
  // Robots are tested as spheres: the kit's robot model is a bare hull.
  const uint32_t kObjects = FVIQ_OBJECTS | FVIQ_ROBOTS_AS_SPHERES;

  // Objects counted: the first robot is hit.
  auto [fate1, r1] = direct(kObjects, {}, -1);
  ASSERT_EQ(fate1, HK_OBJECT);
  ScriptRayResult got = cast(OBJECT_HANDLE_NONE, kObjects);
  ScriptRayResult want = expected_ray(fate1, r1, keep);
  // A byte comparison demands bit-equal floats. That is fair here because both sides run the same
  // query on the same end points.
  EXPECT_EQ(memcmp(&got, &want, sizeof got), 0);
  EXPECT_EQ(got.hit_object, near_h);

  // Objects not counted: the far wall, and the caller's hit-object field is left as it was.
  auto [fate2, r2] = direct(0, {}, -1);
  ASSERT_EQ(fate2, HK_FACE);
  got = cast(OBJECT_HANDLE_NONE, 0);
  want = expected_ray(fate2, r2, keep);
  EXPECT_EQ(memcmp(&got, &want, sizeof got), 0);
  EXPECT_EQ(got.hit_object, keep);

  // An ignore list with a dead handle, zero and the near robot: only the live one is ignored.
  const uint32_t dead = near_h + HANDLE_COUNT_INCREMENT;
  // The dead handle and the zero stand before the live one on purpose: the near robot is only
  // ignored if bad entries are skipped instead of ending the list. OBJECT_HANDLE_NONE is what ends
  // it.
  uint32_t list[] = {dead, 0, near_h, OBJECT_HANDLE_NONE};
  osipf_ObjValue(Objects[ship_].handle, 0, 28, list, 0);
  auto [fate3, r3] = direct(kObjects, {OBJNUM(&near_bot)}, -1);
  got = cast(OBJECT_HANDLE_NONE, kObjects);
  want = expected_ray(fate3, r3, keep);
  EXPECT_EQ(memcmp(&got, &want, sizeof got), 0);
  EXPECT_EQ(got.hit_object, far_h) << "the near robot is ignored";

  // The mover is never hit by its own ray.
  osipf_ObjValue(Objects[ship_].handle, 0, 28, nullptr, 0);
  auto [fate4, r4] = direct(kObjects, {}, static_cast<int16_t>(OBJNUM(&near_bot)));
  got = cast(near_h, kObjects);
  want = expected_ray(fate4, r4, keep);
  EXPECT_EQ(memcmp(&got, &want, sizeof got), 0);
  EXPECT_NE(got.hit_object, near_h);

  // A bad mover: logged, 0, the record untouched.
  for (uint32_t bad : {0u, dead, (near_h & ~0x7FFu) | 0x7FFu}) {
    ks_test::OutputCapture out;
    ScriptRayResult untouched;
    memset(&untouched, kFill, sizeof untouched);
    EXPECT_EQ(osipf_RayCast(bad, &sa, &sb, 0, 0, kObjects, &untouched), 0);
    EXPECT_NE(out.text().find("Invalid object passed to RayCast"), std::string::npos) << bad;
    // Counting fill bytes over the whole record shows that not even the fate field was written.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&untouched);
    EXPECT_EQ(std::count(raw, raw + sizeof untouched, kFill), static_cast<long>(sizeof untouched));
  }
}

TEST_F(ScriptWorld, IgnoreListOfMoreThanAHundredLiveObjects) {
  // 120 live robots on one spot; the installed list keeps 99 of them, so the ray hits one of the
  // others.
  std::vector<uint32_t> list;
  for (int i = 0; i < 120; i++) list.push_back(make(OBJ_ROBOT, bot_, {15, 10, 10}).handle);
  list.push_back(OBJECT_HANDLE_NONE);
  osipf_ObjValue(Objects[ship_].handle, 0, 28, list.data(), 0);
  msafe_vector sa{2, 10, 10}, sb{18, 10, 10};
  ScriptRayResult got{};
  ASSERT_EQ(osipf_RayCast(OBJECT_HANDLE_NONE, &sa, &sb, 0, 0, FVIQ_OBJECTS | FVIQ_ROBOTS_AS_SPHERES, &got), HK_OBJECT);
  // Entries 0 to 98 are the ones kept, so the hit handle must not be found there. It has to be one
  // of entries 99 to 119, the 21 robots past the cut; entry 120 is the terminator.
  EXPECT_EQ(std::find(list.begin(), list.begin() + 99, got.hit_object), list.begin() + 99);
  EXPECT_NE(std::find(list.begin() + 99, list.end(), got.hit_object), list.end());
}

// ---- Gun and ground points, nearby objects, lists of a type ----

TEST_F(ScriptWorld, GunAndGroundPointsOfLiveAndDeadHandles) {
  object& bot = make(OBJ_ROBOT, bot_, {10, 10, 10});
  // The 9s are a marker no result here is expected to leave behind, so an output that was not
  // written shows up.
  msafe_vector pos{9, 9, 9}, dir{9, 9, 9};
  vector want_pos, want_dir;
  // The expected values come from the engine's own functions on the same object, so the test holds
  // the script functions to passing them on unchanged and needs no geometry of its own.
  const bool found = WeaponCalcGun(&want_pos, &want_dir, &bot, 1);
  EXPECT_EQ(osipf_GetGunPos(bot.handle, 1, &pos, &dir), found);
  EXPECT_EQ(pos.x, want_pos.x);
  EXPECT_EQ(pos.z, want_pos.z);
  EXPECT_EQ(dir.z, want_dir.z);
  // Both outputs may be null; the answer still tells whether the gun exists.
  EXPECT_TRUE(osipf_GetGunPos(bot.handle, 1, nullptr, nullptr) == found);
  vector ground, normal;
  const bool on_ground = PhysCalcGround(&ground, &normal, &bot, 0);
  msafe_vector gpos{9, 9, 9}, gnormal{9, 9, 9};
  EXPECT_EQ(osipf_GetGroundPos(bot.handle, 0, &gpos, &gnormal), on_ground);
  EXPECT_EQ(gpos.y, ground.y);
  EXPECT_EQ(gnormal.z, normal.z);

  struct bad_case {
    bool ground;
    const char* log;
  };
  for (const bad_case bc : {bad_case{false, "Illegal Object Passed To AIGetGunPosition"},
                            bad_case{true, "Illegal Object Passed To Obj_GetGroundPos"}}) {
    for (uint32_t h : {0u, bot.handle + HANDLE_COUNT_INCREMENT, OBJECT_HANDLE_NONE}) {
      msafe_vector p{9, 9, 9}, d{9, 9, 9};
      ks_test::OutputCapture out;
      EXPECT_FALSE(bc.ground ? osipf_GetGroundPos(h, 0, &p, &d) : osipf_GetGunPos(h, 0, &p, &d));
      EXPECT_NE(out.text().find(bc.log), std::string::npos);
      // A refused handle must clear both vectors, not just return false. Left untouched, the six
      // components would add up to 54.
      EXPECT_EQ(p.x + p.y + p.z + d.x + d.y + d.z, 0.0f);
    }
  }
}

// Two searches with different rules run over the same five objects. The nearby search leaves out
// dead and undrawn objects; the list by type does not look at the dead flag, which is why the
// dying robot turns up in its expected results.
TEST_F(ScriptWorld, NearbyObjectsAndListsOfATypeWithHostileMaximums) {
  object& a = make(OBJ_ROBOT, bot_, {10, 10, 10});
  object& b = make(OBJ_ROBOT, bot_, {12, 10, 10});
  object& c = make(OBJ_ROBOT, bot_, {30, 10, 10}, 1);
  object& dying = make(OBJ_ROBOT, bot_, {11, 10, 10});
  object& hidden = make(OBJ_CLUTTER, crate_, {11, 12, 10});
  dying.flags |= OF_DEAD;
  hidden.render_type = RT_NONE;
  // Gives the parent filter one object to find: only this robot has robot a as its parent.
  c.parent = a.handle;

  // Around robot a, b lies 2 units away, the dying robot 1 and the hidden crate 2, all within 5.
  // Only their state can keep the last two out.
  msafe_vector centre{10, 10, 10};
  // -7 marks entries that were not written. The buffer is far larger than the 20 results asked
  // for, since a later call passes INT32_MAX as the maximum.
  std::vector<int32_t> out(1600, -7);
  const int n = osipf_GetNearbyObjects(&centre, 0, 5, out.data(), 20, 0, 0, 1, 0);
  std::vector<int32_t> got(out.begin(), out.begin() + n);
  EXPECT_NE(std::find(got.begin(), got.end(), static_cast<int32_t>(a.handle)), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), static_cast<int32_t>(b.handle)), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), static_cast<int32_t>(dying.handle)), got.end()) << "dead";
  EXPECT_EQ(std::find(got.begin(), got.end(), static_cast<int32_t>(hidden.handle)), got.end()) << "not drawn";
  // A maximum of zero or less must return 0 without writing even the first entry.
  for (int32_t max : {0, -1, INT32_MIN}) {
    std::fill(out.begin(), out.end(), -7);
    EXPECT_EQ(osipf_GetNearbyObjects(&centre, 0, 5, out.data(), max, 0, 0, 1, 0), 0) << max;
    EXPECT_EQ(out[0], -7);
  }
  // A huge maximum is held to the object table: the answer is the same list.
  EXPECT_EQ(osipf_GetNearbyObjects(&centre, 0, 5, out.data(), INT32_MAX, 0, 0, 1, 0), n);
  EXPECT_EQ(osipf_GetNearbyObjects(nullptr, 0, 5, out.data(), 5, 0, 0, 1, 0), 0);

  // One call and the handles it must give. An id of -1 accepts every id of the type, a parent of
  // OBJECT_HANDLE_NONE turns the parent filter off, and the caller itself is left out of the list.
  struct list_case {
    uint32_t caller;
    int type, id;
    uint8_t skip_same_room;
    uint32_t parent;
    int max;
    std::vector<uint32_t> want;  // in slot order
  };
  const uint32_t none = OBJECT_HANDLE_NONE;
  // Skipping the caller's room drops b and the dying robot, which share room 0 with a, and leaves
  // only c in room 1. With a maximum of 1 the first match in slot order wins: b when a asks, but a
  // when b asks.
  const list_case cases[] = {
      {a.handle, OBJ_ROBOT, -1, 0, none, 10, {b.handle, c.handle, dying.handle}},
      {a.handle, OBJ_ROBOT, bot_, 1, none, 10, {c.handle}},
      {a.handle, OBJ_ROBOT, -1, 0, a.handle, 10, {c.handle}},
      {a.handle, OBJ_ROBOT, -1, 0, none, 1, {b.handle}},
      {b.handle, OBJ_ROBOT, -1, 0, none, 1, {a.handle}},
      {a.handle, OBJ_ROBOT, crate_ + 100, 0, none, 10, {}},
      {a.handle, OBJ_NONE, -1, 0, none, 10, {}},
      {a.handle, OBJ_ROBOT, -1, 0, none, 0, {}},
      {a.handle, OBJ_ROBOT, -1, 0, none, -5, {}},
  };
  for (const list_case& lc : cases) {
    // The longest expected list has 3 entries, so reading list[count] for the marker stays inside
    // these 8.
    std::vector<int32_t> list(8, -7);
    const int count =
        osipf_ObjMakeListOfType(lc.caller, lc.type, lc.id, lc.skip_same_room, lc.parent, lc.max, list.data());
    // Has to be an ASSERT: the loop below indexes the expected handles by this count.
    ASSERT_EQ(count, static_cast<int>(lc.want.size())) << "type " << lc.type << " max " << lc.max;
    for (int i = 0; i < count; i++) EXPECT_EQ(static_cast<uint32_t>(list[i]), lc.want[i]);
    EXPECT_EQ(list[count], -7) << "nothing past the count";
  }
  ks_test::OutputCapture log;
  int32_t one = -7;
  // A dead caller gives -1, which a script can tell apart from the 0 of an empty list.
  EXPECT_EQ(osipf_ObjMakeListOfType(a.handle + HANDLE_COUNT_INCREMENT, OBJ_ROBOT, -1, 0, none, 1, &one), -1);
  EXPECT_NE(log.text().find("Illegal Object Passed To Obj_MakeListOfType"), std::string::npos);
  EXPECT_EQ(one, -7);
}

// ---- Game paths ----

TEST_F(ScriptWorld, PathValueTableOverSelectorsOpsPathsAndNodes) {
  // The two paths must land in slots 0 and 1, because the table below counts on path 2 being the
  // first one past the end.
  const int p = ks_test::AddGamePath("Arena Run", {{2, 10, 10}, {18, 10, 10}}, 0);
  const int q = ks_test::AddGamePath("Second", {{5, 5, 5}}, 0);
  ASSERT_EQ(p, 0);
  ASSERT_EQ(q, 1);
  Game_paths[p].nodes[1].flags = 0x21;
  const game_path_node node1 = Game_paths[p].nodes[1];

  struct path_case {
    int32_t path, node;
    uint8_t op;
    int32_t selector;
    size_t written;   // bytes a get writes (0: none)
    const char* log;  // fatal line, or ""
  };
  // The path count is answered before the path number is looked at, so -5 works, and it wins over
  // POS. Node widths run to the end of the last selected field: flags end at 12 + 4 + 4 = 20, uvec
  // at 20 + 12 + 12 = 44. "Arena Run" is 9 characters and a NUL. Node count and name together
  // select nothing, and ops other than 0 and 1 do nothing.
  const path_case cases[] = {
      {-5, 0, 1, PATH_VALUE_PATH_COUNT, 4, ""},
      {p, 0, 1, PATH_VALUE_PATH_COUNT | PATH_VALUE_POS, 4, ""},
      {p, 0, 1, PATH_VALUE_NODE_COUNT, 4, ""},
      {p, 0, 1, PATH_VALUE_NAME, 10, ""},
      {p, 0, 1, PATH_VALUE_NODE_COUNT | PATH_VALUE_NAME, 0, ""},
      {p, 1, 1, PATH_VALUE_POS | PATH_VALUE_ROOM, 16, ""},
      {p, 1, 1, PATH_VALUE_FLAGS, 20, ""},
      {p, 1, 1, PATH_VALUE_UVEC, 44, ""},
      {p, 1, 1, 0, 0, ""},
      {p, 2, 1, PATH_VALUE_POS, 0, "Invalid node on path"},
      {p, -1, 1, PATH_VALUE_POS, 0, "Invalid node on path"},
      {p, 5000, 0, PATH_VALUE_POS, 0, "Invalid node on path"},
      {2, 0, 1, PATH_VALUE_POS, 0, "Invalid Path"},
      {-1, 0, 1, PATH_VALUE_NODE_COUNT, 0, "Invalid Path"},
      {300, 0, 1, PATH_VALUE_POS, 0, "Invalid Path"},
      {INT32_MIN, 0, 0, PATH_VALUE_POS, 0, "Invalid Path"},
      {p, 1, 2, PATH_VALUE_POS, 0, ""},
      {p, 1, 7, PATH_VALUE_NODE_COUNT, 0, ""},
  };
  for (const path_case& pc : cases) {
    const std::string where = "path " + std::to_string(pc.path) + " node " + std::to_string(pc.node) + " op " +
                              std::to_string(pc.op) + " selector " + std::to_string(pc.selector);
    storage s;
    ks_test::OutputCapture out;
    osipf_PathValue(pc.path, pc.node, pc.op, pc.selector, s.bytes);
    const std::string log = out.text();
    if (*pc.log) {
      EXPECT_NE(log.find(pc.log), std::string::npos) << where << log;
      EXPECT_NE(log.find("osipf_PathValue"), std::string::npos) << where << log;
    } else {
      EXPECT_EQ(log.find("Invalid"), std::string::npos) << where << log;
    }
    // Only a get may write to the caller's storage. The rows with op 0 all name a bad path or
    // node, so they must leave both the storage and the path alone.
    EXPECT_EQ(s.written(), pc.op == 1 ? pc.written : 0u) << where;
    EXPECT_EQ(memcmp(&Game_paths[p].nodes[1], &node1, sizeof node1), 0) << where << ": the path is unchanged";
  }
  storage s;
  // Path 7 does not exist, yet the count still comes back, since it belongs to no single path.
  osipf_PathValue(7, 0, 1, PATH_VALUE_PATH_COUNT, s.bytes);
  EXPECT_EQ(s.as<int32_t>(), 2);
  osipf_PathValue(p, 0, 1, PATH_VALUE_NAME, s.bytes);
  EXPECT_STREQ(reinterpret_cast<const char*>(s.bytes), "Arena Run");
  ScriptPathNode got;
  memset(&got, kFill, sizeof got);
  osipf_PathValue(p, 1, 1, PATH_VALUE_POS | PATH_VALUE_ROOM, &got);
  EXPECT_EQ(got.pos.x, 18.0f);
  EXPECT_EQ(got.room, 0);
  EXPECT_EQ(got.flags, 0xCCCCCCCCu) << "only the selected fields";

  // Set: only the selected fields move into the path.
  ScriptPathNode in{{30, 11, 12}, 1, 0x5, {1, 0, 0}, {0, 0, 1}};
  osipf_PathValue(p, 1, 0, PATH_VALUE_POS | PATH_VALUE_FLAGS, &in);
  EXPECT_EQ(Game_paths[p].nodes[1].pos.x, 30.0f);
  EXPECT_EQ(Game_paths[p].nodes[1].flags, 0x5);
  EXPECT_EQ(Game_paths[p].nodes[1].room, 0);
  EXPECT_EQ(Game_paths[p].nodes[1].uvec.y, 1.0f);
  osipf_PathValue(p, 1, 0, PATH_VALUE_NODE_COUNT, &in);  // no node field: nothing
  EXPECT_EQ(Game_paths[p].num_nodes, 2);
  osipf_PathValue(p, 1, 0, PATH_VALUE_POS, nullptr);

  // A freed path record inside the count answers silently.
  FreeGamePath(q);
  // Sets the count so that slot 1 lies inside it whatever the free did. Otherwise the call below
  // would meet the range check and log an invalid path, and the branch for an unused record would
  // not be reached.
  Num_game_paths = 2;
  ks_test::OutputCapture out;
  s = storage();
  osipf_PathValue(q, 0, 1, PATH_VALUE_NODE_COUNT, s.bytes);
  EXPECT_TRUE(s.untouched());
  EXPECT_EQ(out.text().find("Invalid"), std::string::npos);
  Num_game_paths = 1;
}

TEST_F(ScriptWorld, PathInformationOfNodes) {
  // The second node lies 8 units further along z, so the orientation at node 0 must look down +z
  // with +y up.
  const int p = ks_test::AddGamePath("Line", {{2, 10, 10}, {2, 10, 18}}, 0);
  msafe_vector pos{};
  int32_t room = -9;
  msafe_matrix m{};
  ASSERT_TRUE(osipf_PathGetInformation(p, 0, &pos, &room, &m));
  EXPECT_EQ(pos.z, 10.0f);
  EXPECT_EQ(room, 0);
  EXPECT_NEAR(m.fvec.z, 1.0f, 1e-5);
  EXPECT_NEAR(m.uvec.y, 1.0f, 1e-5);
  EXPECT_TRUE(osipf_PathGetInformation(p, 1, nullptr, nullptr, nullptr));
  // The path has nodes 0 and 1, so 2 and -1 are the nearest misses on either side; the other pairs
  // name paths that are not in use.
  for (auto [path, node] : {std::pair{p, 2}, {p, -1}, {-1, 0}, {299, 0}, {300, 0}, {INT32_MIN, 0}})
    EXPECT_FALSE(osipf_PathGetInformation(path, node, &pos, &room, &m)) << path << " " << node;
}

// ---- Weapon batteries ----

// Bytes a get of each opcode writes.
size_t wb_get_width(int opcode) {
  // The default also covers opcodes that do not exist, so the caller has to check the opcode's
  // range before using this width.
  switch (opcode) {
    case 3:
    case 6:
    case 7:
    case 14: return 1;
    case 4: return 2;
    case 5: return 12;
    default: return 4;
  }
}

// Runs every opcode, and a few beyond both ends, against owners with different limits, checking
// only how much is written and logged. The values are checked afterwards, then the writes. A get
// must therefore leave the state prepared here unchanged.
TEST_F(ScriptWorld, WBValueTableOverOpcodesBatteriesAndGuns) {
  object& bot = make(OBJ_ROBOT, bot_, {10, 10, 10});
  object& tower = make(OBJ_BUILDING, building_, {10, 4, 10});
  object& crate = make(OBJ_CLUTTER, crate_, {12, 4, 10});
  ASSERT_EQ(bot.control_type, CT_AI);
  ASSERT_EQ(tower.control_type, CT_AI);
  const uint32_t ship = Objects[ship_].handle;
  // static_wb belongs to the object type and is shared by all its robots, while weapon_batteries
  // further down is live state of this one object. Opcodes read from one or the other.
  Object_info[bot_].static_wb[1].gun_weapon[2] = 0x1234;
  Object_info[bot_].static_wb[1].mask_fire_sound[2] = 0xFFFE;  // -2 as a signed 16-bit value
  Object_info[bot_].static_wb[1].fire_wait[2] = 0.75f;
  bot.weapon_batteries[1].last_fire_time = 2.5f;
  bot.weapon_batteries[1].flags = 0x11;
  bot.anim_frame = 4.5f;

  struct wb_case {
    const char* what;
    uint32_t handle;
    int battery, gun;
    bool reads;  // a get of every opcode writes
  };
  // The limits depend on the owner: the tower answers for battery 1 but not 2, the robot still
  // answers for 5 and the ship for 20. Gun 7 is the last accepted and 8 is refused.
  const wb_case cases[] = {
      {"robot", bot.handle, 1, 2, true},
      {"robot battery 40", bot.handle, 40, 0, false},
      {"robot battery -1", bot.handle, -1, 0, false},
      {"robot gun 8", bot.handle, 1, 8, false},
      {"robot gun -3", bot.handle, 1, -3, false},
      {"tower battery 1", tower.handle, 1, 0, true},
      {"tower battery 2", tower.handle, 2, 0, false},
      {"ship battery 20", ship, 20, 7, true},
      {"robot battery 5", bot.handle, 5, 0, true},
      {"crate", crate.handle, 0, 0, false},
      {"dead", bot.handle + HANDLE_COUNT_INCREMENT, 0, 0, false},
  };
  for (const wb_case& wc : cases) {
    // The opcode is passed as an unsigned byte, so -1 arrives as 255. Together with 15 and 16 it
    // tests the unknown ones.
    for (int opcode = -1; opcode <= 16; opcode++) {
      const std::string where = std::string(wc.what) + " opcode " + std::to_string(opcode);
      storage s;
      ks_test::OutputCapture out;
      osipf_ObjWBValue(wc.handle, static_cast<int8_t>(wc.battery), 1, static_cast<uint8_t>(opcode), s.bytes,
                       static_cast<int8_t>(wc.gun));
      const std::string log = out.text();
      const bool known = opcode >= 0 && opcode <= 14;
      size_t want = wc.reads && known ? wb_get_width(opcode) : 0;
      if (wc.handle == ship && opcode == 0) want = 4;
      // The robot keeps live records of its model's 2 batteries only: battery 5's live state is not there.
      if (wc.battery == 5 && (opcode == 1 || opcode == 2)) want = 0;
      EXPECT_EQ(s.written(), want) << where;
      if (std::string(wc.what) == "crate")
        EXPECT_NE(log.find("Obj_WBValue: Illegal Object CT Passed"), std::string::npos) << where;
      else if (std::string(wc.what) == "dead")
        EXPECT_NE(log.find("Obj_WBValue: Illegal Object Passed"), std::string::npos) << where;
      else
        EXPECT_EQ(log.find("Obj_WBValue"), std::string::npos) << where;
    }
  }

  // Each read returns its own freshly filled storage, so one opcode's bytes cannot be taken for
  // another's.
  auto get = [&](uint32_t h, int b, int opcode, int gun) {
    storage s;
    osipf_ObjWBValue(h, static_cast<int8_t>(b), 1, static_cast<uint8_t>(opcode), s.bytes, static_cast<int8_t>(gun));
    return s;
  };
  EXPECT_EQ(get(ship, 5, 3, 0).as<uint8_t>(), 8) << "ships always have 8 guns";
  EXPECT_EQ(get(bot.handle, 1, 3, 0).as<uint8_t>(), 3);
  EXPECT_EQ(get(bot.handle, 0, 14, 0).as<uint8_t>(), 2);
  EXPECT_EQ(get(bot.handle, 1, 4, 2).as<uint16_t>(), 0x1234);
  EXPECT_EQ(get(bot.handle, 1, 8, 2).as<int32_t>(), -2);
  EXPECT_EQ(get(bot.handle, 1, 9, 2).as<float>(), 0.75f);
  EXPECT_EQ(get(bot.handle, 1, 1, 0).as<float>(), 2.5f);
  EXPECT_EQ(get(bot.handle, 1, 0, 0).as<float>(), 4.5f) << "the object's frame without a local animation";
  vector gun_pos;
  // Guns are numbered within a battery, but WeaponCalcGun takes the model's own gun number.
  // gp_index translates gun 2 of battery 1 into it.
  WeaponCalcGun(&gun_pos, nullptr, &bot, Poly_models[robot_model_].poly_wb[1].gp_index[2]);
  EXPECT_EQ(get(bot.handle, 1, 5, 2).as<float>(), gun_pos.x);

  // Sets and bit ops.
  uint32_t bits = 0x4;
  osipf_ObjWBValue(bot.handle, 1, 2, 2, &bits, 0);
  EXPECT_EQ(bot.weapon_batteries[1].flags, 0x15u);
  bits = 0x10;
  osipf_ObjWBValue(bot.handle, 1, 3, 2, &bits, 0);
  EXPECT_EQ(bot.weapon_batteries[1].flags, 0x5u);
  int16_t weapon = 7;
  osipf_ObjWBValue(bot.handle, 1, 0, 4, &weapon, 3);
  EXPECT_EQ(Object_info[bot_].static_wb[1].gun_weapon[3], 7);
  // Adding 0x6 gives 0x7 because bit 0 of the mask is already set in this type.
  uint8_t mask = 0x6;
  osipf_ObjWBValue(bot.handle, 1, 2, 7, &mask, 0);
  EXPECT_EQ(Object_info[bot_].static_wb[1].masks[0], 0x7);
  float wait = 0.5f;
  // A set through a ship's handle changes the ship entry in Ships, not the player's object.
  osipf_ObjWBValue(ship, 3, 0, 9, &wait, 4);
  EXPECT_EQ(Ships[0].static_wb[3].fire_wait[4], 0.5f);
  // Hostile batteries and guns write nothing anywhere.
  const static_wb_info before = Object_info[bot_].static_wb[1];
  osipf_ObjWBValue(bot.handle, 40, 0, 9, &wait, 0);
  osipf_ObjWBValue(bot.handle, 1, 0, 9, &wait, 8);
  osipf_ObjWBValue(bot.handle, -128, 0, 4, &weapon, -128);
  osipf_ObjWBValue(bot.handle, 1, 0, 1, nullptr, 0);
  EXPECT_EQ(memcmp(&before, &Object_info[bot_].static_wb[1], sizeof before), 0);
}

// ---- Matcens ----

TEST_F(ScriptWorld, MatcenCreateFindAndTheTableLimit) {
  // Both create and MatcenFindId cut the given name to 31 characters, so 40 letters still match.
  // FindMatcenName compares the text as passed and needs the short form.
  const std::string forty(40, 'M');
  const int first = osipf_MatcenCreate(forty.c_str());
  ASSERT_EQ(first, 0);
  EXPECT_EQ(std::string(Matcens[0]->name), forty.substr(0, 31));
  EXPECT_EQ(osipf_MatcenFindId(forty.c_str()), 0) << "cut to 31 characters";
  EXPECT_EQ(osipf_FindMatcenName(forty.c_str()), -1) << "as passed";
  EXPECT_EQ(osipf_FindMatcenName(forty.substr(0, 31).c_str()), 0);
  EXPECT_EQ(osipf_MatcenFindId("mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"), 0) << "case ignored";
  EXPECT_EQ(osipf_MatcenFindId(nullptr), -1);
  // Entry 0 is taken, so this fills the rest of the table and checks that indexes are handed out
  // in order. The refused create after it must change neither the count nor the names.
  for (int i = 1; i < MAX_MATCENS; i++) ASSERT_EQ(osipf_MatcenCreate(("m" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(osipf_MatcenCreate("one too many"), -1);
  EXPECT_EQ(Num_matcens, MAX_MATCENS);
  EXPECT_EQ(osipf_MatcenFindId("one too many"), -1);
}

// Bytes a get of each matcen opcode writes (the name "Maker" with its NUL for 5).
size_t matcen_get_width(int opcode, int index) {
  switch (opcode) {
    case 0:
    case 1:
    case 9:
    case 15:
    case 17: return 1;
    case 3: return 12;
    case 5: return 6;
    case 13: return 2;
    // These four are kept per production slot, so an index past the slots writes nothing. Opcodes
    // 14 and 16 take an index too, but write their 4 bytes for whatever index is given.
    case 18:
    case 19:
    case 20:
    case 21: return index < MAX_PROD_TYPES ? 4 : 0;
    default: return opcode >= 0 && opcode <= 21 ? 4 : 0;
  }
}

TEST_F(ScriptWorld, MatcenValueTableAndRules) {
  const int m = ks_test::AddMatcen("Maker", 0, bot_);
  ASSERT_EQ(m, 0);
  matcen& mc = *Matcens[m];
  for (int index : {0, 2, 7, 8, 200}) {
    for (int opcode = -1; opcode <= 23; opcode++) {
      storage s;
      osipf_MatcenValue(m, 1, static_cast<uint8_t>(opcode), s.bytes, static_cast<uint8_t>(index));
      EXPECT_EQ(s.written(), matcen_get_width(opcode, index)) << "opcode " << opcode << " index " << index;
    }
  }
  // Only matcen 0 exists, so 1 is the first index past the end.
  for (int bad : {-1, 1, 60, INT32_MAX}) {
    storage s;
    osipf_MatcenValue(bad, 1, 6, s.bytes, 0);
    EXPECT_TRUE(s.untouched()) << bad;
  }

  // The opcode fixes how many bytes are read from the caller, hence separate helpers for 32-bit
  // and one-byte values. The arguments run opcode, value, index.
  auto set_int = [&](int opcode, int32_t v, int index = 0) {
    osipf_MatcenValue(m, 0, static_cast<uint8_t>(opcode), &v, static_cast<uint8_t>(index));
  };
  auto set_byte = [&](int opcode, uint8_t v) { osipf_MatcenValue(m, 0, static_cast<uint8_t>(opcode), &v, 0); };
  auto get_int = [&](int opcode, int index = 0) {
    storage s;
    osipf_MatcenValue(m, 1, static_cast<uint8_t>(opcode), s.bytes, static_cast<uint8_t>(index));
    return s.as<int32_t>();
  };

  // Effect style and its times.
  set_byte(9, 1);
  EXPECT_EQ(mc.pre_prod_time, 0.25f);
  EXPECT_EQ(mc.post_prod_time, 0.0f);
  set_byte(9, 2);
  EXPECT_EQ(mc.pre_prod_time, 1.5f);
  EXPECT_EQ(mc.post_prod_time, 1.0f);
  // Style 4 is refused and style 2 stays in force.
  set_byte(9, 4);
  EXPECT_EQ(mc.effect_type, 2);

  // Alive limit: 0 and 33 ignored; 2 with three alive keeps the first two.
  set_int(10, 3);
  ASSERT_EQ(mc.max_alive, 3);
  for (int h : {101, 102, 103}) mc.AddAliveHandle(h);
  ASSERT_EQ(mc.num_alive, 3);
  set_int(10, 0);
  set_int(10, 33);
  EXPECT_EQ(mc.max_alive, 3);
  set_int(10, 2);
  EXPECT_EQ(mc.max_alive, 2);
  ASSERT_EQ(mc.num_alive, 2);
  EXPECT_EQ(mc.alive_handles[0], 101);
  EXPECT_EQ(mc.alive_handles[1], 102);
  EXPECT_EQ(get_int(10), 2);
  // -1 means no limit. Nothing has to be tracked then and the list is freed, so the pointer must
  // be null; the two handles kept above are gone.
  set_int(10, -1);
  EXPECT_EQ(mc.alive_handles, nullptr);
  EXPECT_EQ(get_int(10), -1);

  // Creation point only with the custom-point flag.
  const vector before = mc.GetCreatePoint();
  msafe_vector p{1, 2, 3};
  osipf_MatcenValue(m, 0, 3, &p, 0);
  EXPECT_EQ(mc.create_point.x, before.x);
  uint32_t flag = MSTAT_MANUAL_CREATE_POINT;
  osipf_MatcenValue(m, 2, 8, &flag, 0);
  osipf_MatcenValue(m, 0, 3, &p, 0);
  EXPECT_EQ(mc.create_point.x, 1.0f);
  storage got;
  osipf_MatcenValue(m, 1, 3, got.bytes, 0);
  EXPECT_EQ(got.as<msafe_vector>().z, 3.0f);
  // Status set: the new bits on, the gone ones off.
  flag = MSTAT_RANDOM_ORDER;
  osipf_MatcenValue(m, 0, 8, &flag, 0);
  EXPECT_EQ(mc.status & (MSTAT_RANDOM_ORDER | MSTAT_MANUAL_CREATE_POINT), MSTAT_RANDOM_ORDER);
  osipf_MatcenValue(m, 3, 8, &flag, 0);
  EXPECT_EQ(mc.status & MSTAT_RANDOM_ORDER, 0u);

  // Spawn points and production slots by index.
  EXPECT_EQ(get_int(16, 5), -1);
  EXPECT_EQ(get_int(14, 3), -1);
  set_int(16, 4, 2);
  EXPECT_EQ(get_int(16, 2), 4);
  set_int(16, 9, 4);
  set_int(18, 5, 3);
  EXPECT_EQ(mc.prod_id[3], 5);
  set_int(18, -2, 3);
  EXPECT_EQ(mc.prod_id[3], 5) << "below -1 refused";
  // The first two use an index far past the slots and the third passes no data. No value is
  // asserted for them; they only have to return.
  set_int(19, 7, 200);
  set_int(21, -1, 200);
  osipf_MatcenValue(m, 0, 20, nullptr, 0);
  // -1 is a valid value here and anything below it is refused, as for the slot ids above.
  set_int(6, -2);
  EXPECT_NE(mc.max_produced, -2);
  set_int(6, -1);
  EXPECT_EQ(mc.max_produced, -1);

  // A name set longer than the field is cut.
  const std::string forty(40, 'n');
  osipf_MatcenValue(m, 0, 5, const_cast<char*>(forty.c_str()), 0);
  EXPECT_EQ(std::string(mc.name), forty.substr(0, 31));
  storage name;
  osipf_MatcenValue(m, 1, 5, name.bytes, 0);
  // The 31 characters kept plus the NUL.
  EXPECT_EQ(name.written(), 32u);
}

// A copy takes over the settings, but a matcen's name and the handles of the objects it has made
// stay its own. The source has 3 handles under a limit of 4 and the destination 1 under a limit of
// 2, so a mixed-up list would show in the count, the contents or the pointer.
TEST_F(ScriptWorld, MatcenCopyKeepsTheNameAndSeparateAliveLists) {
  const int a = ks_test::AddMatcen("Source", 0, bot_);
  const int b = ks_test::AddMatcen("Target", 1, crate_);
  matcen& src = *Matcens[a];
  matcen& dst = *Matcens[b];
  src.SetMaxAlive(4);
  for (int h : {11, 12, 13}) src.AddAliveHandle(h);
  dst.SetMaxAlive(2);
  dst.AddAliveHandle(21);
  src.SetMaxProduced(9);
  src.SetEffectType(MEFFECT_WAVES);
  const int32_t* src_list = src.alive_handles;
  osipf_MatcenCopy(b, a);
  EXPECT_STREQ(dst.name, "Target");
  EXPECT_EQ(dst.max_produced, 9);
  EXPECT_EQ(dst.prod_id[0], bot_);
  // Target was made with 1 and Source with 0, so this shows that the place is copied as well.
  EXPECT_EQ(dst.attach, 0);
  EXPECT_EQ(dst.effect_type, MEFFECT_WAVES);
  EXPECT_EQ(dst.max_alive, 4);
  ASSERT_NE(dst.alive_handles, nullptr);
  EXPECT_NE(dst.alive_handles, src_list) << "never the source's list";
  EXPECT_EQ(dst.num_alive, 1);
  EXPECT_EQ(dst.alive_handles[0], 21) << "the destination keeps its own";
  EXPECT_EQ(src.alive_handles, src_list);
  EXPECT_EQ(src.num_alive, 3);
  // Copy into itself, from or to a bad index: nothing; the tables free cleanly (ASan).
  osipf_MatcenCopy(a, a);
  osipf_MatcenCopy(a, 7);
  osipf_MatcenCopy(-1, a);
  osipf_MatcenReset(59);
  osipf_MatcenReset(a);
  EXPECT_EQ(src.num_produced, 0);
}

// ---- Level goals ----

TEST_F(ScriptWorld, GoalValueTableAndTheAnnouncement) {
  const int g0 = ks_test::AddNamedGoal("Reach the exit", LGF_ACTIVE, 1, 0);
  const int g1 = ks_test::AddNamedGoal("Side trip", LGF_ACTIVE | LGF_SECONDARY, 2, 1);
  ASSERT_EQ(g0, 0);
  ASSERT_EQ(g1, 1);
  // Gives goal 0 exactly one item. In the table below item 0 of goal 0 therefore answers, while
  // item 1, item -1 and every item of goal 1 write nothing.
  Level_goals.GoalItem(g0, Level_goals.GoalNewItem(g0), LGO_GET, nullptr, nullptr, nullptr);

  struct goal_case {
    int opcode, goal, item;
    size_t written;
  };
  // "Reach the exit" takes 14 characters and a NUL, 15 bytes; goal 0's text for opcode 7 is still
  // empty and gives just the NUL. Opcode 2 writes even for entry 5, which is past the list,
  // because its answer there is -1. Opcodes 17 and -1, which arrives as 255, are unknown.
  const goal_case cases[] = {
      {0, 0, 0, 4},  {1, 0, 0, 4},  {2, 0, 0, 4},   {2, 5, 0, 4},   {3, 0, 0, 4},  {4, 0, 0, 4},  {5, 0, 0, 4},
      {6, 0, 0, 15}, {6, 2, 0, 0},  {6, -1, 0, 0},  {7, 0, 0, 1},   {8, 1, 0, 1},  {9, 1, 0, 1},  {10, 1, 0, 4},
      {10, 7, 0, 0}, {11, 1, 0, 1}, {12, 0, 0, 4},  {12, 32, 0, 0}, {13, 0, 0, 4}, {13, 3, 0, 0}, {14, 0, 0, 1},
      {14, 0, 1, 0}, {15, 0, 0, 4}, {15, 0, -1, 0}, {16, 0, 0, 1},  {16, 1, 0, 0}, {17, 0, 0, 0}, {-1, 0, 0, 0},
  };
  for (const goal_case& gc : cases) {
    storage s;
    osipf_LGoalValue(1, static_cast<uint8_t>(gc.opcode), s.bytes, gc.goal, gc.item);
    EXPECT_EQ(s.written(), gc.written) << "opcode " << gc.opcode << " goal " << gc.goal << " item " << gc.item;
  }
  storage s;
  osipf_LGoalValue(1, 2, s.bytes, 5, 0);
  EXPECT_EQ(s.as<int32_t>(), -1) << "an entry beyond the list";
  osipf_LGoalValue(1, 1, s.bytes, 0, 0);
  EXPECT_EQ(s.as<int32_t>(), 1);
  osipf_LGoalValue(1, 2, s.bytes, 0, 0);
  EXPECT_EQ(s.as<int32_t>(), g0);
  osipf_LGoalValue(1, 6, s.bytes, g0, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(s.bytes), "Reach the exit");

  // The group clamps and writes back.
  uint8_t group = 7;
  // Groups run from 0 to 3, so 7 becomes 3 in the caller's own byte as well as in the goal, and -1
  // becomes 0.
  osipf_LGoalValue(0, 11, &group, g1, 0);
  EXPECT_EQ(group, 3);
  osipf_LGoalValue(1, 11, s.bytes, g1, 0);
  EXPECT_EQ(s.as<uint8_t>(), 3);
  group = 0xFF;  // -1 as a signed byte
  osipf_LGoalValue(0, 11, &group, g1, 0);
  EXPECT_EQ(group, 0);

  // The completed bit set twice (set bits, then set) is announced once.
  GoalEvents().clear();
  uint32_t done = LGF_COMPLETED;
  osipf_LGoalValue(2, 12, &done, g0, 0);
  uint32_t all = LGF_ACTIVE | LGF_COMPLETED;
  osipf_LGoalValue(0, 12, &all, g0, 0);
  osipf_LGoalValue(2, 12, &done, g0, 0);
  // Inside braces g0 is an element and not a size: the expected list is one entry holding goal 0.
  EXPECT_EQ(GoalEvents(), std::vector<int>{g0});
  // Set drops the bits that are gone; clearing the completed bit forgets the announcement.
  uint32_t only_active = LGF_ACTIVE;
  osipf_LGoalValue(0, 12, &only_active, g0, 0);
  osipf_LGoalValue(1, 12, s.bytes, g0, 0);
  EXPECT_EQ(s.as<uint32_t>(), LGF_ACTIVE);
  osipf_LGoalValue(0, 12, &all, g0, 0);
  // With the announcement forgotten, completing the goal again counts as new and adds a second
  // event.
  EXPECT_EQ(GoalEvents(), (std::vector<int>{g0, g0}));

  // Global flags: set replaces, bits add and clear.
  uint32_t word = 0x30;
  osipf_LGoalValue(0, 0, &word, 0, 0);
  word = 0x1;
  osipf_LGoalValue(2, 0, &word, 0, 0);
  word = 0x10;
  osipf_LGoalValue(3, 0, &word, 0, 0);
  osipf_LGoalValue(1, 0, s.bytes, 0, 0);
  EXPECT_EQ(s.as<uint32_t>(), 0x21u);
  word = 0x4;
  osipf_LGoalValue(0, 0, &word, 0, 0);
  osipf_LGoalValue(1, 0, s.bytes, 0, 0);
  EXPECT_EQ(s.as<uint32_t>(), 0x4u);

  // Texts, priority and items.
  osipf_LGoalValue(0, 7, const_cast<char*>("Find the key"), g1, 0);
  osipf_LGoalValue(1, 7, s.bytes, g1, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(s.bytes), "Find the key");
  const std::string long_name(300, 'x');
  osipf_LGoalValue(0, 6, const_cast<char*>(long_name.c_str()), g1, 0);
  storage name;
  osipf_LGoalValue(1, 6, name.bytes, g1, 0);
  EXPECT_EQ(name.written(), 256u) << "255 characters and the NUL";
  int32_t priority = 9;
  osipf_LGoalValue(0, 10, &priority, g1, 0);
  // Zeroed so that the 9 checked below can only have come from the goal.
  priority = 0;
  osipf_LGoalValue(1, 10, &priority, g1, 0);
  EXPECT_EQ(priority, 9);
  int32_t target = 0x1234;
  osipf_LGoalValue(0, 15, &target, g0, 0);
  osipf_LGoalValue(1, 15, s.bytes, g0, 0);
  EXPECT_EQ(s.as<int32_t>(), 0x1234);
  osipf_LGoalValue(0, 15, &target, g0, 12);
  osipf_LGoalValue(0, 12, nullptr, g0, 0);
}

TEST_F(ScriptWorld, FindLevelGoalNameOnItsFirst199Characters) {
  ks_test::AddNamedGoal("Reach the Exit", LGF_ACTIVE);
  // The stored name has 203 characters, but the search compares only its first 199. So 199 letters
  // find it in either case, while the full name is too long to match.
  const std::string long_name = std::string(199, 'a') + "tail";
  ks_test::AddNamedGoal(long_name.c_str(), LGF_ACTIVE);
  Level_goals.NewGoal();  // a goal without a name
  EXPECT_EQ(osipf_FindLevelGoalName("reach the exit"), 0);
  EXPECT_EQ(osipf_FindLevelGoalName(std::string(199, 'A').c_str()), 1);
  EXPECT_EQ(osipf_FindLevelGoalName(long_name.c_str()), -1) << "the name is cut, the text is not";
  EXPECT_EQ(osipf_FindLevelGoalName(""), 2) << "a nameless goal compares as empty";
  EXPECT_EQ(osipf_FindLevelGoalName("missing"), -1);
  EXPECT_EQ(osipf_FindLevelGoalName(nullptr), -1);
}

// ---- A module casts a ray through its slot ----

TEST_F(ScriptWorld, ProbeModuleRayThroughSlot20MatchesTheQuery) {
  object& bot = make(OBJ_ROBOT, bot_, {10, 10, 10});
  object& other = make(OBJ_ROBOT, bot_, {14, 10, 10});
  uint32_t list[] = {bot.handle, OBJECT_HANDLE_NONE};
  // Installed through the robot's handle here and through the ship's elsewhere; either way the
  // list applies to rays cast by anyone. It must be in place before the probe runs. The first
  // robot is then passed over and the one at x = 14 is hit.
  osipf_ObjValue(bot.handle, 0, 28, list, 0);
  // The string holds the start, the end, the start room and the flags, and must describe the same
  // ray as the query built below. If one changes, the other has to follow.
  const std::vector<std::string> rays =
      script_test::RunGameProbe({{"KS_PROBE_RAY", "2,10,10,45,10,10,0,0x800001"}}, dir_.file("trace.txt"), "ray ");

  const vector a{2, 10, 10}, b{45, 10, 10};
  int32_t ignore[] = {OBJNUM(&bot), -1};
  fvi_request req{};
  req.p0 = &a;
  req.p1 = &b;
  req.start_room = 0;
  req.this_object = -1;
  req.flags = FVIQ_OBJECTS | FVIQ_ROBOTS_AS_SPHERES;
  req.ignore_list = ignore;
  fvi_result r{};
  const int fate = fvi_FindIntersection(&req, &r);
  // These two make sure the ray really meets the second robot; without them the probe and the
  // query could agree on a plain wall hit and prove nothing about the ignore list.
  ASSERT_EQ(fate, HK_OBJECT);
  ASSERT_EQ(r.hit_object[0], OBJNUM(&other));
  char want[256];
  // Must follow the probe's trace line character by character, since whole strings are compared.
  // The query's object number is replaced by the robot's handle, which is what a module sees.
  snprintf(want, sizeof want, "ray fate=%d end_room=%d end=%g %g %g hit=%u face=%d room=%d normal=%g %g %g", fate,
           r.end_room, r.hit_point.x, r.hit_point.y, r.hit_point.z, other.handle, r.hit_face[0], r.hit_room[0],
           r.hit_normal[0].x, r.hit_normal[0].y, r.hit_normal[0].z);
  EXPECT_EQ(rays, std::vector<std::string>{want});
}

}  // namespace
