// The training's robot against the ways a player comes into the arena, in process with the kit's
// script modules running (the level script sends the robot to guard the arena) and a clock the
// test steps: for each path at 30, 60 and 144 frames a second, once the ship is still the robot
// closes in on it, fires and hits it within 10 s of game time. Among the paths, a ship that slips
// close past the robot and comes back along the other wall: the robot used to flee the place of
// that near sighting across the room and never saw or fired at the ship again.
#include <gtest/gtest.h>

#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ai/ai_frame.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/level_flow.h"
#include "game/mission.h"
#include "multiplayer/multi_objects.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_frame.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/vecmat.h"
#include "player/player.h"
#include "tables/weapon.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "view/hud.h"
#include "view/view_objects.h"
#include "tools/tests/kit_in_process.h"

namespace kit_robot {
namespace {

namespace fs = std::filesystem;

int64_t g_now_ns = 0;
const timer_test_clock kClock{[] { return g_now_ns; }, nullptr};

// The arena runs along +x from the door; the robot waits at its centre facing the door. Left of a
// ship facing +x is +z.
const vector kArenaEntry{132, 0, 0};
const vector kArenaCentre{188, 0, 0};
// Game time the robot has, from the ship's coming to rest, to close in, fire and hit.
constexpr float kWindow = 10;
// Where it closes in to from the 56 ft between the door and its post: its circle distance (20 ft
// from the ship's hull), which it holds loosely.
constexpr float kNear = 30;
// The game's random numbers the robot's choices draw on start here in every case, whatever
// earlier tests of the program drew.
constexpr int kRandomSeed = 1;

struct path_case {
  const char* name;
  float frame_time;
  // The ship starts at the first point and flies through the others at its speed (ft/s), facing
  // its way, then stays at the last.
  std::vector<vector> points;
  float speed;
  bool faces_robot;  // once still, the nose turns to the robot (else it keeps its last heading)
  int shots;         // shots the ship fires at the robot from its start, half a second apart
};

void PrintTo(const path_case& c, std::ostream* os) {
  *os << c.name << " at 1/" << std::lround(1 / c.frame_time) << " s";
}

struct outcome {
  float rest = -1;  // game time the ship came to rest
  float nearest = 1e9f, first_shot = -1;
  int robot_shots = 0;
  bool hit = false;
};

class KitRobot : public ::testing::TestWithParam<path_case> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ks_kit_test::StartKitTraining(dir_, &hog_));
    modules_ = ks_kit::StartKitModules(dir_.file("tmp"));
    ASSERT_GT(modules_, 0);
    // An earlier test's level may be marked restored, which keeps the level script's start away.
    Level_restored = false;
    ASSERT_TRUE(SetCurrentLevel(1));
    ASSERT_TRUE(LoadAndStartLevel());
    ASSERT_NE(Player_object, nullptr);
    // The ship as a new game gives it (the start-up steps in process leave its armour at 0).
    Players[Player_num].armor_scalar = 1;
    game_srand(kRandomSeed);
    timer_InstallTestClock(&kClock);
    g_now_ns = 10'000'000'000;
  }
  void TearDown() override {
    timer_InstallTestClock(nullptr);
    Num_rendered_ai = 0;
    ks_kit_test::LeaveTheGameScreen();
    for (int i = 0; i < MAX_HUD_ITEMS; i++) FreeHUDItem(i);
    if (modules_ > 0) ks_kit::StopKitModules(modules_);
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }

  static int ShipWeapon() {
    for (int i = 0; i < MAX_WEAPONS; i++)
      if (Weapons[i].used && Weapon_match_table[i] != 0 && strcasecmp(Weapons[i].name, "Mass Driver") != 0) return i;
    return -1;
  }

  static void Face(object* ship, const vector& nose) {
    matrix m;
    vm_MatrixFromForward(&m, &nose);
    const vector here = ship->pos;
    ObjSetPos(ship, &here, ship->room, &m);
  }

  // Flies the case's path and then watches the still ship for kWindow seconds of game time.
  static outcome Fly(const path_case& c) {
    outcome out;
    object* ship = Player_object;
    const matrix ahead = ks_kit::KitStartOrientation();
    ObjSetPos(ship, &c.points[0], ks_kit::KIT_ARENA, &ahead);
    const int weapon = ShipWeapon();
    // The ship's shields when it came to rest.
    float shields = ship->shields;
    size_t next = 1;
    if (c.points.size() == 1) out.rest = 0;
    int shots = 0;
    float t = 0;
    std::vector<uint32_t> robot_shots;
    while (out.rest < 0 ? t < 30 : t < out.rest + kWindow) {
      object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
      if (!robot) break;
      vector velocity{0, 0, 0};
      if (next < c.points.size()) {
        vector to = c.points[next] - ship->pos;
        const float left = vm_Length(&to);
        if (left < c.speed * c.frame_time) {
          if (++next == c.points.size()) {
            out.rest = t;
            shields = ship->shields;
          }
        } else {
          velocity = to * (c.speed / left);
          Face(ship, to);
        }
      } else if (c.faces_robot) {
        Face(ship, robot->pos - ship->pos);
      }
      ship->phys.velocity = velocity;
      ship->phys.rotvel = {0, 0, 0};
      if (shots < c.shots && weapon >= 0 && t >= 0.5f * static_cast<float>(shots + 1)) {
        Face(ship, robot->pos - ship->pos);
        FireWeaponFromObject(ship, weapon, 0);
        shots++;
      }
      // What the renderer lists: the robot while it lies within the ship's view.
      Num_rendered_ai = 0;
      vector to_robot = robot->pos - ship->pos;
      vm_Normalize(&to_robot);
      if (to_robot * ship->orient.fvec > 0.6f) Rendered_ai_list[Num_rendered_ai++] = OBJNUM(robot);
      // A game frame's simulation in GameFrame's order, then the clock.
      AIFrameAllNotify();
      ObjDoFrameAll();
      DoAllMatcenFrames();
      DoAllPlayerFrames();
      Frametime = c.frame_time;
      Game_time += Frametime;
      g_now_ns += static_cast<int64_t>(c.frame_time * 1e9);
      t += c.frame_time;

      robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
      if (!robot) break;
      // The robot's bolts, each counted once, from the frame it is first seen in.
      int fired = 0;
      for (int i = 0; i <= Highest_object_index; i++) {
        const object& o = Objects[i];
        if (o.type != OBJ_WEAPON || o.parent != robot->handle) continue;
        bool known = false;
        for (uint32_t h : robot_shots) known = known || h == o.handle;
        if (!known) robot_shots.push_back(o.handle);
        fired += !known;
      }
      if (out.rest < 0) continue;
      if (fired > 0 && out.first_shot < 0) out.first_shot = t - out.rest;
      out.robot_shots += fired;
      const vector d = robot->pos - ship->pos;
      out.nearest = std::fmin(out.nearest, vm_Length(&d));
      out.hit = out.hit || ship->shields < shields;
    }
    return out;
  }

  ks_test::TempDir dir_;
  int hog_ = 0;
  int modules_ = 0;
};

TEST_P(KitRobot, ClosesInOnTheStillShipAndFiresAtIt) {
  const path_case& c = GetParam();
  const outcome o = Fly(c);
  ASSERT_GE(o.rest, 0) << "the ship never reached the end of its path";
  std::printf(
      "%s at 1/%.0f s: still at %.1f s; the robot came within %.1f ft, fired %d shots (the first %.1f s on), "
      "hit %d\n",
      c.name, 1 / c.frame_time, o.rest, o.nearest, o.robot_shots, o.first_shot, o.hit);
  EXPECT_LT(o.nearest, kNear) << "the robot closed in";
  // Its gun fires every 3 s while it sees the ship.
  EXPECT_GE(o.robot_shots, 2) << "the robot fired";
  EXPECT_TRUE(o.hit) << "its bolts met the ship";
  EXPECT_NE(ObjGet(ks_kit::KIT_ROBOT_HANDLE), nullptr);
}

std::vector<path_case> Cases() {
  // Slips close past the robot's right, round the far end and back along the other wall to the
  // door's end.
  const std::vector<vector> past_and_back{kArenaEntry, kArenaCentre + vector{0, 0, 7}, vector{240, 0, 10},
                                          vector{240, 0, -14}, vector{140, 12, -14}};
  std::vector<path_case> cases;
  for (float dt : {1.0f / 30, 1.0f / 60, 1.0f / 144}) {
    cases.push_back({"still-at-the-door", dt, {kArenaEntry}, 0, true, 0});
    cases.push_back({"firing-from-the-door", dt, {kArenaEntry}, 0, true, 2});
    cases.push_back(
        {"slowly-along-the-left-wall", dt, {kArenaEntry + vector{0, 0, 16}, vector{240, 0, 16}}, 8, false, 0});
    cases.push_back({"fast-past-to-the-far-side",
                     dt,
                     {kArenaEntry, kArenaCentre + vector{0, 0, 10}, vector{242, 0, 10}},
                     50,
                     false,
                     0});
    cases.push_back({"fast-past-and-back", dt, past_and_back, 50, false, 0});
    cases.push_back({"past-and-back", dt, past_and_back, 35, false, 0});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Paths, KitRobot, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<path_case>& info) {
                           std::string n = std::string(info.param.name) + "_" +
                                           std::to_string(static_cast<int>(std::lround(1 / info.param.frame_time)));
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace kit_robot
