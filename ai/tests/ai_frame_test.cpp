// The AI frame on the world kit's rooms with real physics, real batteries and the recording level
// module: a robot notices the player, turns and fires by each fire mode (and holds fire behind a
// wall), awareness decays, vision by range, field of view and difficulty, fear, turrets within
// their range of motion, the power switch, the fire state a server sends and a client's frame, the
// think step, and two runs from one seed agreeing byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_frame.h"
#include "ai/ai_path.h"
#include "ai/ai_search.h"
#include "ai/tests/ai_fixture.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "multiplayer/multi_objects.h"
#include "objects/attach.h"
#include "objects/object_frame.h"
#include "physics/physics_sim.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/weapon_battery.h"
#include "render/polymodel.h"
#include "tables/weapon.h"
#include "tests/support/bof_writer.h"
#include "tests/support/world_kit.h"
#include "world/boa.h"
#include "world/room.h"

namespace {

using ai_test::AiTest;
using ai_test::Events;

// Two long rooms joined along x: room 0 from x 0 to 300, room 1 from 300 to 1300 (y and z 0..40);
// and apart from them room 2, a box (0, 100, 0)-(40, 140, 40) with a wall across its middle
// (z = 20, x and y over the middle half).
bool MakeHall() {
  using ks_test::KitPortal;
  if (!ks_test::MakeBoxRoomWithPortals(0, {0, 0, 0}, {300, 40, 40}, {KitPortal{ks_test::KIT_BOX_MAX_X, 1, 0}}))
    return false;
  if (!ks_test::MakeBoxRoomWithPortals(1, {300, 0, 0}, {1300, 40, 40}, {KitPortal{ks_test::KIT_BOX_MIN_X, 0, 0}}))
    return false;
  return ks_test::MakeBoxWithQuad(2, {0, 100, 0}, {40, 140, 40});
}

// What the recording send call saw of the fire-state packet.
struct Sent {
  int slot;
  std::vector<uint8_t> bytes;
};
std::vector<Sent>& SentPackets() {
  static std::vector<Sent> s;
  return s;
}

class AiFrame : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    Log_threshold = KS_LOG_ERROR;
    ks_test::ClearKitRooms();
    ASSERT_TRUE(MakeHall());
    ks_test::BuildKitBoxes();
    BOA_mine_checksum = 0;
    MakeBOA();
    AIDynamicPathsReset();
    Frametime = 0.05f;
    Game_time = 100;
    game_srand(7);
    SentPackets().clear();
    static const multi_object_calls calls = [] {
      multi_object_calls c{};
      c.object_control = [](int slot, const uint8_t* data, int len) {
        SentPackets().push_back({slot, std::vector<uint8_t>(data, data + len)});
      };
      return c;
    }();
    MultiObjectsInstallTestCalls(&calls);
  }
  void TearDown() override {
    MultiObjectsInstallTestCalls(nullptr);
    AIDynamicPathsReset();
    Netgame = {};
    for (netplayer& p : NetPlayers) p = netplayer{};
    GameModeFlags = 1;
    AiTest::TearDown();
  }

  // A laser-like weapon the robots fire: 60 units a second, 2 seconds of life.
  int shot_weapon() {
    if (shot_ >= 0) return shot_;
    shot_ = AllocWeapon();
    EXPECT_GE(shot_, 0);
    weapon& w = Weapons[shot_];
    w.physics.velocity.z = 60;
    w.physics.mass = 1;
    w.physics.drag = 0.1f;
    w.life_time = 2;
    w.size = 0.25f;
    w.player_damage = w.generic_damage = 5;
    return shot_;
  }

  // A flying robot kind on a model of one battery of one gun (no turrets) firing the shot weapon
  // once a second by the given definition flags; alert and idle loops and a fire animation.
  int hunter_kind(uint16_t wb_flags = 0, int model = -1) {
    const int k = robot_kind(AIT_EVADER1, "Hunter");
    object_info& oi = Object_info[k];
    oi.model_handle = model >= 0 ? model : robot_model(1, 1, 0);
    oi.size = 1;
    oi.hit_points = 100;
    for (int s : {AS_ALERT, AS_IDLE}) oi.anim[MC_FLYING][s] = {0, 4, 1.0f, 0, 0};
    oi.anim[MC_FLYING][AS_FIRE] = {4, 6, 0.2f, 0, 0};
    oi.anim[MC_FLYING][AS_FIRE_RECOIL] = {6, 8, 0.2f, 0, 0};
    static_wb_info& wb = oi.static_wb[0];
    for (uint16_t& g : wb.gun_weapon) g = static_cast<uint16_t>(shot_weapon());
    wb.num_masks = 1;
    wb.masks[0] = 0x1;
    wb.fire_wait[0] = 1;
    wb.anim_start_frame[0] = 0;
    wb.anim_fire_frame[0] = 2;
    wb.anim_end_frame[0] = 4;
    wb.anim_time[0] = 0.2f;
    wb.flags = wb_flags;
    return k;
  }

  // A robot of the kind in a room, facing +z, with the motion and sensing values the tests assume.
  object& hunter(int k, vector pos, int room = 0) {
    object& r = flying_robot(k, pos, room);
    r.phys.drag = 0.5f;
    ai_record& ai = *r.ai;
    ai.max_velocity = 10;
    ai.max_delta_velocity = 40;
    ai.max_turn_rate = 20000;
    ai.circle_distance = 15;
    ai.fov = 0.0f;
    ai.awareness = 0;
    ai.flags = (ai.flags & ~AIF_AVOID_WALLS) | AIF_AIM_AT_TARGET | AIF_TARGET_BY_HIT;
    ai.notify_flags = 0xffffffffu;
    ai.vision_params[3] = 0;
    ai.vision_params[4] = 0.5f;
    ai.target_handle = OBJECT_HANDLE_NONE;
    ai.target_hold_time = 0;
    ai.next_vis_check_time = 0;
    ai.last_see_target_time = ai.last_hear_target_time = ai.last_seen_by_player_time = -100;
    ai.weapon_speed = 0;
    return r;
  }

  // The local ship at a place (room 0 unless given), still.
  object& player_ship(vector pos, int room = 0) {
    object& s = ship(pos);
    if (s.room != room) ObjRelink(OBJNUM(&s), room);
    s.size = 2;
    s.shields = 100;
    s.phys.velocity = {};
    return s;
  }

  int shots_of(const object& r) const {
    int n = 0;
    for (int i = 0; i <= Highest_object_index; i++) n += Objects[i].type == OBJ_WEAPON && Objects[i].parent == r.handle;
    return n;
  }

  // One frame: the AI of the listed robots, then every object's physics, then the clock.
  void frame(std::initializer_list<object*> robots) {
    for (object* r : robots)
      if (r->type != OBJ_NONE) AIRunObjectFrame(r);
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type != OBJ_NONE && Objects[i].movement_type == MT_PHYSICS) do_physics_sim(&Objects[i]);
    Game_time += Frametime;
  }

  int shot_ = -1;
};

// ---- Noticing, turning and firing ----

TEST_F(AiFrame, ARobotNoticesThePlayerTurnsAndFiresInEachFireMode) {
  struct Case {
    const char* name;
    uint16_t flags;
  } cases[] = {
      {"at once", 0},
      {"by the battery's fire animation", WBF_ANIM_LOCAL},
      {"by a fire command and the robot's fire animation", WBF_ANIM_FULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ship is ahead and to the right: inside the field of view, not yet lined up.
    object& r = hunter(hunter_kind(c.flags), {40, 20, 20});
    object& s = player_ship({70, 20, 40});
    Events().notices.clear();
    vector start_to = s.pos - r.pos;
    vm_Normalize(&start_to);
    EXPECT_LT(r.orient.fvec * start_to, 0.6f) << "not lined up at first";
    int frames_to_fire = -1;
    for (int i = 0; i < 120 && frames_to_fire < 0; i++) {
      frame({&r});
      if (shots_of(r) > 0) frames_to_fire = i;
    }
    ASSERT_GE(frames_to_fire, 0) << "the robot fired";
    EXPECT_EQ(r.ai->target_handle, s.handle) << "the target search picked the player";
    EXPECT_GE(Events().count(OBJNUM(&r), AIN_SEE_TARGET), 1) << "it saw its target";
    EXPECT_GE(r.ai->awareness, AWARE_ALERT - 1) << "sighting alerts it";
    EXPECT_TRUE(r.ai->status & AIS_TARGET_VISIBLE);
    vector to = s.pos - r.pos;
    vm_Normalize(&to);
    EXPECT_GT(r.orient.fvec * to, 0.85f) << "it turned to face the ship before firing";
    if (c.flags == WBF_ANIM_FULL) EXPECT_EQ(r.ai->fire_battery, 0) << "the command named the battery";
    ObjDelete(OBJNUM(&r));
    ObjDelete(OBJNUM(&s));
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_WEAPON) ObjDelete(i);
  }
}

TEST_F(AiFrame, ACautiousRobotHoldsFireBehindAWallAndAHitOneFiresAnyway) {
  // Room 2's wall stands between the robot and the ship; both know where the other is.
  object& r = hunter(hunter_kind(), {20, 120, 8}, 2);
  object& s = player_ship({20, 120, 34}, 2);
  ai_record& ai = *r.ai;
  ai.vision_params[4] = 0;  // cautious: checks the line of fire
  ai.awareness = 100;
  ai.target_handle = s.handle;
  ai.flags &= ~AIF_TARGET_BY_HIT;
  ai.last_target_pos = s.pos;
  for (int i = 0; i < 10; i++) {
    ai.last_hear_target_time = Game_time;
    AIDoFiring(&r);
    Game_time += Frametime;
  }
  EXPECT_EQ(shots_of(r), 0);
  EXPECT_GT(r.weapon_batteries[0].last_fire_time, Game_time) << "held back for a second or two";
  // Hit during this think interval, it no longer checks.
  ai.memory[0].times_hit = 1;
  r.weapon_batteries[0].last_fire_time = -10;
  AIDoFiring(&r);
  EXPECT_EQ(shots_of(r), 1);
  // Out of the room the line is clear: a cautious robot fires.
  ObjDelete(OBJNUM(&r));
  object& open = hunter(hunter_kind(), {20, 20, 5});
  ObjRelink(OBJNUM(&s), 0);
  s.pos = {20, 20, 30};
  open.ai->vision_params[4] = 0;
  open.ai->awareness = 100;
  open.ai->target_handle = s.handle;
  open.ai->last_target_pos = s.pos;
  open.ai->last_hear_target_time = Game_time;
  AIDoFiring(&open);
  EXPECT_EQ(shots_of(open), 1);
}

TEST_F(AiFrame, FiringNeedsAwarenessASensedTargetAndTheFireDistance) {
  object& s = player_ship({20, 20, 30});
  struct Case {
    const char* name;
    float awareness, heard_ago, max_distance;
    uint16_t flags;
    bool fires;
  } cases[] = {
      {"alert, heard now", 60, 0, 1000, 0, true},
      {"at awareness 15", 15, 0, 1000, 0, false},
      {"heard 3 s ago: aims, does not fire", 60, 3, 1000, 0, false},
      {"heard 5 s ago", 60, 5, 1000, 0, false},
      {"within the fire distance", 60, 0, 30, WBF_USE_CUSTOM_MAX_DIST, true},
      {"beyond the fire distance", 60, 0, 20, WBF_USE_CUSTOM_MAX_DIST, false},
      {"the distance unused", 60, 0, 20, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int k = hunter_kind(c.flags);
    Object_info[k].static_wb[0].max_fire_distance = c.max_distance;
    object& r = hunter(k, {20, 20, 5});
    r.ai->awareness = c.awareness;
    r.ai->target_handle = s.handle;
    r.ai->last_target_pos = s.pos;
    r.ai->last_hear_target_time = Game_time - c.heard_ago;
    r.ai->dist_to_target = 22;
    AIDoFiring(&r);
    EXPECT_EQ(shots_of(r), c.fires ? 1 : 0);
    // A robot without AIF_AIM_AT_TARGET fires only what its fire animation asked for.
    ObjDelete(OBJNUM(&r));
  }
  object& r = hunter(hunter_kind(), {20, 20, 5});
  r.ai->flags &= ~AIF_AIM_AT_TARGET;
  r.ai->awareness = 100;
  r.ai->last_hear_target_time = Game_time;
  AIDoFiring(&r);
  EXPECT_EQ(shots_of(r), 0);
  r.ai->status |= AIS_FIRE_PENDING;
  AIDoFiring(&r);
  EXPECT_EQ(shots_of(r), 1);
  EXPECT_FALSE(r.ai->status & AIS_FIRE_PENDING);
  // A disabled battery never fires.
  r.weapon_batteries[0].flags &= ~DWBF_ENABLED;
  r.weapon_batteries[0].last_fire_time = -10;
  r.ai->status |= AIS_FIRE_PENDING;
  AIDoFiring(&r);
  EXPECT_EQ(shots_of(r), 1);
}

// ---- Awareness ----

TEST_F(AiFrame, AwarenessDecaysFastUnlessTheTargetOrThePlayerWasSensedLately) {
  struct Case {
    const char* name;
    float seen_ago, heard_ago, seen_by_player_ago;
    float after_5s;  // awareness from 100
  } cases[] = {
      {"forgotten", 100, 100, 100, 0},
      {"seen 10 s ago", 10, 100, 100, 100 - 0.8333333f * 5},
      {"heard 24 s ago", 100, 24, 100, 100 - 0.8333333f * 5},
      {"drawn 19 s ago", 100, 100, 19, 100 - 0.8333333f * 5},
      {"drawn 21 s ago", 100, 100, 21, 0},
  };
  object& r = hunter(hunter_kind(), {20, 20, 20});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float start = Game_time;
    r.ai->awareness = 100;
    r.ai->last_see_target_time = start - c.seen_ago;
    r.ai->last_hear_target_time = start - c.heard_ago;
    r.ai->last_seen_by_player_time = start - c.seen_by_player_ago;
    // The times are measured from the frame, so keep them fixed relative to it.
    for (int i = 0; i < 100; i++) {
      r.ai->last_see_target_time = Game_time - c.seen_ago;
      r.ai->last_hear_target_time = Game_time - c.heard_ago;
      r.ai->last_seen_by_player_time = Game_time - c.seen_by_player_ago;
      ai_decrease_awareness(&r);
      Game_time += Frametime;
    }
    EXPECT_NEAR(r.ai->awareness, c.after_5s, 1e-3f);
  }
  // Asleep and not persistent: the path goes.
  r.ai->awareness = 0;
  int dpath = -1;
  ASSERT_TRUE(AIPathGetDPathSlot(r.handle, &dpath));
  r.ai->path.num_paths = 1;
  r.ai->path.path_type[0] = AIP_DYNAMIC_PATH;
  r.ai->path.path_id[0] = static_cast<uint8_t>(dpath);
  ai_decrease_awareness(&r);
  EXPECT_EQ(r.ai->path.num_paths, 0);
}

TEST_F(AiFrame, TheCircleHoldsWithHysteresisAndTellsTheRobotOnce) {
  object& s = player_ship({100, 20, 20});
  object& r = hunter(hunter_kind(), {20, 20, 20});
  struct Step {
    float dist, awareness;
    bool in;
  } steps[] = {
      {20, 16, false},                     // outside circle + 0.1
      {10.1f, 16, true},                   // reached: notified
      {14.9f, 16, true},                   // within 1.5 x circle
      {15.1f, 16, false}, {10, 15, true},  // awareness 15 may enter...
      {10, 15, false},                     // ...but not stay
      {10, 15, true},
  };
  uint32_t status = 0;
  Events().notices.clear();
  for (const Step& st : steps) {
    r.ai->awareness = st.awareness;
    EXPECT_EQ(AICheckCircleDistance(&r, &s, st.dist, 10, &status), st.in) << st.dist << " " << st.awareness;
    EXPECT_EQ(bool(status & AIS_IN_CIRCLE), st.in);
  }
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_NEAR_TARGET), 3) << "once for each entry";
  // Without a live target the frame clears the bit.
  r.ai->status = AIS_IN_CIRCLE | AIS_MELEE_ENGAGED;
  r.ai->target_handle = OBJECT_HANDLE_NONE;
  AIUpdateTargetCircle(&r);
  EXPECT_EQ(r.ai->status & (AIS_IN_CIRCLE | AIS_MELEE_ENGAGED), 0u);
}

// ---- Vision ----

TEST_F(AiFrame, VisionByRangeRoomFieldOfViewAndDifficulty) {
  struct Case {
    const char* name;
    int difficulty;
    float awareness;
    int target_room;
    float surface_dist;  // along +z of the robot for same-room cases, along +x across the portal
    bool behind;
    bool visible;
  } cases[] = {
      {"calm, next room, 450 at difficulty 0 (limit 400)", 0, 10, 1, 450, false, false},
      {"alert, next room, 450 at difficulty 0", 0, 60, 1, 450, false, true},
      {"alert, next room, 700 at difficulty 0 (limit 640)", 0, 60, 1, 700, false, false},
      {"alert, next room, 700 at difficulty 2 (limit 800)", 2, 60, 1, 700, false, true},
      {"calm, next room, 550 at difficulty 4 (limit 600)", 4, 10, 1, 550, false, true},
      {"calm, next room, 650 at difficulty 4", 4, 10, 1, 650, false, false},
      {"alert, next room, 950 at difficulty 4 (limit 960)", 4, 60, 1, 950, false, true},
      {"alert, next room, 970 at difficulty 4", 4, 60, 1, 970, false, false},
      {"calm, own room, 900 at difficulty 0", 0, 10, 0, 900, false, true},
      {"behind, own room", 2, 60, 0, 50, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_difficulty = c.difficulty;
    // Both in room 1 for the own-room cases (it is long enough); the robot just short of the portal
    // in room 0 otherwise, looking along +x.
    const bool own = c.target_room == 0;
    const vector rpos = own ? vector{310, 20, 20} : vector{295, 20, 20};
    const int rroom = own ? 1 : 0;
    object& r = hunter(hunter_kind(), rpos, rroom);
    r.orient = matrix{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    r.ai->awareness = c.awareness;
    r.ai->flags &= ~AIF_TARGET_BY_HIT;
    // Surface to surface: the ship's size 2 and the robot's 1 come off the centre distance.
    const float d = c.surface_dist + 3;
    const vector spos = c.behind ? rpos - vector{d, 0, 0} : rpos + vector{d, 0, 0};
    object& s = player_ship(spos, 1);
    r.ai->target_handle = s.handle;
    AICheckTargetVis(&r);
    EXPECT_EQ(bool(r.ai->status & AIS_TARGET_VISIBLE), c.visible);
    if (c.visible) EXPECT_NEAR(r.ai->dist_to_target_seen, c.surface_dist, 1e-2f);
    ObjDelete(OBJNUM(&r));
    ObjDelete(OBJNUM(&s));
  }
}

TEST_F(AiFrame, TheVisionRayWaitsAndAHiddenTargetStaysAsLastSeen) {
  object& r = hunter(hunter_kind(), {20, 120, 8}, 2);
  object& s = player_ship({20, 120, 34}, 2);
  r.ai->target_handle = s.handle;
  r.ai->awareness = 60;
  // Behind the wall: no sighting; the next ray in 1.8 to 2.2 s.
  AICheckTargetVis(&r);
  EXPECT_FALSE(r.ai->status & AIS_TARGET_VISIBLE);
  EXPECT_GE(r.ai->next_vis_check_time, Game_time + 1.8f);
  EXPECT_LE(r.ai->next_vis_check_time, Game_time + 2.2f);
  // Seen before, the flag stays while the ray is blocked (sticky), and the next ray comes soon.
  r.ai->status |= AIS_TARGET_VISIBLE;
  r.ai->next_vis_check_time = 0;
  AICheckTargetVis(&r);
  EXPECT_TRUE(r.ai->status & AIS_TARGET_VISIBLE);
  EXPECT_LE(r.ai->next_vis_check_time, Game_time + 0.165f);
  // A script's NaN field of view counts as 0 (a half sphere): the ship ahead is in view.
  r.ai->fov = std::nanf("");
  r.ai->status = 0;
  s.pos = {20, 120, 12};
  r.ai->next_vis_check_time = 0;
  AICheckTargetVis(&r);
  EXPECT_TRUE(r.ai->status & AIS_TARGET_VISIBLE);
  // Without a target nothing is visible and the last target position is the robot's own.
  r.ai->target_handle = OBJECT_HANDLE_NONE;
  AICheckTargetVis(&r);
  EXPECT_FALSE(r.ai->status & AIS_TARGET_VISIBLE);
  EXPECT_EQ(r.ai->last_target_pos.z, r.pos.z);
}

// ---- Targets and teams ----

TEST_F(AiFrame, TheTargetSearchWaitsItsTurnAndPicksThePlayerOrTheNearestEnemy) {
  object& s = player_ship({60, 20, 20});
  object& r = hunter(hunter_kind(), {20, 20, 20});
  AIFindTarget(&r);
  EXPECT_EQ(r.ai->target_handle, s.handle);
  EXPECT_GE(r.ai->target_hold_time, Game_time + 4);  // calm: 4 to 9 s
  EXPECT_LE(r.ai->target_hold_time, Game_time + 9);
  r.ai->target_handle = OBJECT_HANDLE_NONE;
  AIFindTarget(&r);
  EXPECT_EQ(r.ai->target_handle, OBJECT_HANDLE_NONE) << "not before its time";
  // A neutral robot picks nobody; a hostile one the nearest enemy in view.
  r.ai->target_hold_time = 0;
  r.ai->flags |= AIF_NEUTRAL_UNTIL_HIT;
  AIFindTarget(&r);
  EXPECT_EQ(r.ai->target_handle, OBJECT_HANDLE_NONE);
  r.ai->flags &= ~AIF_NEUTRAL_UNTIL_HIT;
  r.ai->flags = (r.ai->flags & ~AIF_TEAM_MASK) | AIF_TEAM_HOSTILE;
  object& near = hunter(hunter_kind(), {35, 20, 20});
  r.ai->target_hold_time = 0;
  r.ai->awareness = 60;
  AIFindTarget(&r);
  EXPECT_EQ(r.ai->target_handle, near.handle);
  EXPECT_LE(r.ai->target_hold_time, Game_time + 4.5f) << "alert: 2 to 4.5 s";
  // By angle, the one straight ahead (+z) wins over the nearer one to the side.
  object& ahead = hunter(hunter_kind(), {20, 20, 38});
  r.ai->flags |= AIF_TARGET_BY_ANGLE;
  r.ai->target_hold_time = 0;
  AIFindTarget(&r);
  EXPECT_EQ(r.ai->target_handle, ahead.handle);
}

// ---- Fear ----

TEST_F(AiFrame, FearAddsTheFleeGoal) {
  struct Case {
    const char* name;
    float fear, awareness;
    int memory_with_friend;  // slot whose num_friends is 1 (-1 none)
    float shields_now, shields_then;
    int shots_noticed, enemies;
    bool flees;
  } cases[] = {
      {"outgunned and shot at", 1, 60, -1, 50, 50, 1, 0, true},
      {"shields dropping", 1, 60, -1, 90, 100, 0, 0, true},
      {"nothing lost", 1, 60, -1, 100, 100, 0, 0, false},
      {"calm", 1, 15, -1, 50, 50, 1, 0, false},
      {"friends gone (fear 0.6 looks 3 back)", 0.6f, 60, 3, 100, 100, 0, 1, true},
      {"fear 0.8 looks 4 back", 0.8f, 60, 3, 100, 100, 0, 1, false},
      {"fear 2 counts as 1: 4 back", 2, 60, 4, 100, 100, 0, 1, true},
      {"fear 0.5 is not enough", 0.5f, 60, 2, 100, 100, 0, 1, false},
      {"NaN fear is none", std::nanf(""), 60, 1, 50, 100, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    object& r = hunter(hunter_kind(), {20, 20, 20});
    GoalClearAllSlots(&r);
    ai_record& ai = *r.ai;
    ai.vision_params[3] = c.fear;
    ai.awareness = c.awareness;
    for (ai_memory& m : ai.memory) m = ai_memory{c.shields_then, 0, 0, 0, 0, 0, 0};
    ai.memory[0].shields = c.shields_now;
    ai.memory[0].shots_noticed = static_cast<uint16_t>(c.shots_noticed);
    ai.memory[0].num_enemies = static_cast<uint16_t>(c.enemies);
    if (c.memory_with_friend >= 0) ai.memory[c.memory_with_friend].num_friends = 1;
    AIDoFreud(&r);
    ASSERT_EQ(bool(ai.goals[3].used), c.flees);
    if (c.flees) {
      EXPECT_EQ(ai.goals[3].type, AIG_WANDER_AROUND);
      EXPECT_FLOAT_EQ(ai.goals[3].influence, 2.0f);
      ASSERT_EQ(ai.goals[3].num_enablers, 1);
      EXPECT_EQ(ai.goals[3].enablers[0].kind, GE_EXPIRES);
      const float f = std::min(c.fear, 1.0f);
      EXPECT_FLOAT_EQ(ai.goals[3].enablers[0].fvalue, 5 + 10 * f) << "the flight lasts 5 + 10 fear seconds";
      // One flight at a time: the slot in use stops the next.
      const uint32_t uid = static_cast<uint32_t>(ai.goals[3].uid);
      AIDoFreud(&r);
      EXPECT_EQ(static_cast<uint32_t>(ai.goals[3].uid), uid);
    }
    ObjDelete(OBJNUM(&r));
  }
}

// ---- The think step ----

TEST_F(AiFrame, TheThinkStepCountsFriendsAndEnemiesNearbyAndRollsTheMemory) {
  object& r = hunter(hunter_kind(), {20, 20, 20});
  player_ship({60, 20, 20});             // an enemy within 100
  hunter(hunter_kind(), {30, 20, 20});   // a friend
  hunter(hunter_kind(), {200, 20, 20});  // too far
  r.shields = 77;
  r.ai->memory[0] = ai_memory{90, 9, 9, 3, 0, 2, 4};
  r.ai->think_interval = 0.01f;
  AIUpdateMemory(&r);
  EXPECT_GE(r.ai->think_interval, 3.0f);
  EXPECT_LE(r.ai->think_interval, 5.0f);
  const ai_memory& now = r.ai->memory[0];
  const ai_memory& last = r.ai->memory[1];
  EXPECT_EQ(now.num_enemies, 1);
  EXPECT_EQ(now.num_friends, 1);
  EXPECT_FLOAT_EQ(now.shields, 77);
  EXPECT_EQ(now.times_hit + now.hits_made + now.shots_noticed, 0);
  EXPECT_EQ(last.times_hit, 3) << "the interval's hits rolled back a slot";
  EXPECT_EQ(last.shots_noticed, 4);
  EXPECT_FLOAT_EQ(last.shields, 77) << "its shields as counted";
  // Not yet due: nothing changes.
  const float left = r.ai->think_interval;
  AIUpdateMemory(&r);
  EXPECT_FLOAT_EQ(r.ai->think_interval, left - Frametime);
  EXPECT_EQ(r.ai->memory[1].times_hit, 3);
}

TEST_F(AiFrame, AwakeRobotsTargetingThePlayerCountAsEngaging) {
  object& s = player_ship({60, 20, 20});
  object& r = hunter(hunter_kind(), {20, 20, 20});
  r.ai->flags &= ~AIF_TARGET_BY_HIT;
  r.ai->notify_flags &= ~(1u << AIN_SEE_TARGET);
  struct Case {
    const char* name;
    float awareness, seen_ago;
    bool own_robot, counts;
  } cases[] = {
      {"alert, seen and heard now", 60, 0, false, true},
      {"awareness 15", 15, 0, false, false},
      {"seen 5 s ago", 60, 5, false, false},
      {"the player's own robot", 60, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Robots_engaging_player = 0;
    r.ai->target_handle = s.handle;
    // The frame's decay takes a little before the count: the alert cases start a little higher.
    r.ai->awareness = c.awareness > AWARE_NOTICE ? c.awareness + 0.1f : c.awareness;
    r.ai->last_see_target_time = r.ai->last_hear_target_time = Game_time - c.seen_ago;
    r.parent = c.own_robot ? s.handle : OBJECT_HANDLE_NONE;
    AIRunObjectFrame(&r);
    EXPECT_EQ(Robots_engaging_player, c.counts ? 1 : 0);
  }
}

// ---- Turrets ----

// A robot model whose one battery has its gun on a turret (submodel 1, turning about y, range of
// motion 90 degrees either way, a turn in two seconds, step value 0.1).
ks_test::BofModel TurretModel() {
  ks_test::BofModel m = ks_test::RobotModel(1, 1, 1);
  ks_test::BofSubmodel& t = m.submodels[1];
  t.properties = "$fov=180,2,0.1";
  t.offset = {0, 0, 0};
  t.axis = {0, 1, 0};
  t.rot_keys = {{0, {0, 1, 0}, 0}, {1, {0, 1, 0}, 0}};
  m.guns[0].parent = 1;
  m.guns[0].pos = {0, 0, 1.5f};
  return m;
}

TEST_F(AiFrame, TurretsTurnTowardsTheTargetWithinTheirRangeAtTheirRate) {
  const int model = load_model(TurretModel());
  ASSERT_TRUE(Poly_models[model].submodel[1].flags & SOF_TURRET);
  object& s = player_ship({20, 20, 60});
  struct Case {
    const char* name;
    vector target;
    int difficulty;
    bool player_side;
    float step;  // per frame of 0.05 s
  } cases[] = {
      {"ahead-right at difficulty 2", {45, 20, 45}, 2, false, 0.025f},
      {"ahead-left at difficulty 0", {-5, 20, 45}, 0, false, 0.015f},
      {"player-side robot at difficulty 0", {45, 20, 45}, 0, true, 0.025f},
      {"straight behind: out of reach", {20, 20, -10}, 2, false, 0.025f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Game_difficulty = c.difficulty;
    object& r = hunter(hunter_kind(0, model), {20, 20, 20});
    if (c.player_side) r.ai->flags = (r.ai->flags & ~AIF_TEAM_MASK) | AIF_TEAM_PLAYER;
    ai_record& ai = *r.ai;
    ai.awareness = 100;
    ai.target_handle = s.handle;
    ai.last_target_pos = c.target;
    // Far enough back that the battery is never ready: the test watches the turret alone.
    r.weapon_batteries[0].last_fire_time = Game_time + 1000;
    float& setting = r.weapon_batteries[0].turret_target[0];
    setting = 0;
    float largest_step = 0;
    for (int i = 0; i < 80; i++) {
      ai.last_hear_target_time = Game_time;
      const float before = setting;
      AIDoFiring(&r);
      float moved = std::fabs(setting - before);
      moved = std::min(moved, 1 - moved);
      largest_step = std::max(largest_step, moved);
      EXPECT_FALSE(setting > 0.25f + 1e-6f && setting < 0.75f - 1e-6f) << "out of reach: " << setting;
      Game_time += Frametime;
    }
    EXPECT_NEAR(largest_step, c.step, 1e-4f) << "the turn rate times the difficulty's factor";
    EXPECT_NEAR(r.weapon_batteries[0].turret_position[0], 80 * 0.1f, 1e-3f) << "the step value every frame";
    vector pos, dir;
    WeaponCalcGun(&pos, &dir, &r, Poly_models[model].poly_wb[0].gp_index[0]);
    vector to = c.target - pos;
    vm_Normalize(&to);
    if (c.target.z > 20) {
      EXPECT_GT(dir * to, 0.99f) << "the gun points at the target";
    } else {
      EXPECT_NEAR(std::min(setting, 1 - setting), 0.25f, 1e-5f) << "held at the edge of its range";
    }
    ObjDelete(OBJNUM(&r));
  }
}

// ---- Power switch ----

TEST_F(AiFrame, ThePowerSwitchReachesAttachedRobotsUntilANonAiObject) {
  ks_test::BofModel carrier = ks_test::RobotModel(1, 1, 0);
  carrier.attach_points = {{0, {0, 1, 0}, {0, 1, 0}}, {0, {0, -1, 0}, {0, -1, 0}}};
  const int model = load_model(carrier);
  const int k = hunter_kind(0, model);
  object& a = hunter(k, {20, 20, 20});
  object& b = hunter(k, {20, 22, 20});
  object& c = hunter(k, {20, 18, 20});
  object& d = hunter(k, {20, 24, 20});
  ASSERT_TRUE(a.attach_children && b.attach_children && c.attach_children);
  // a carries b and c; c is not AI-controlled and carries d.
  a.attach_children[0] = b.handle;
  a.attach_children[1] = c.handle;
  c.control_type = CT_NONE;
  c.attach_children[0] = d.handle;
  AIPowerSwitch(&a, false);
  EXPECT_TRUE(a.ai->flags & AIF_DISABLED);
  EXPECT_TRUE(b.ai->flags & AIF_DISABLED);
  EXPECT_FALSE(c.ai->flags & AIF_DISABLED);
  EXPECT_FALSE(d.ai->flags & AIF_DISABLED) << "behind a non-AI object";
  // Switched off, the frame does nothing at all, not even animate.
  const float frame_before = a.anim_frame;
  a.ai->awareness = 100;
  AIRunObjectFrame(&a);
  EXPECT_FLOAT_EQ(a.anim_frame, frame_before);
  EXPECT_FLOAT_EQ(a.ai->awareness, 100);
  AIPowerSwitch(&a, true);
  EXPECT_FALSE(a.ai->flags & AIF_DISABLED);
  EXPECT_FALSE(b.ai->flags & AIF_DISABLED);
  // A cycle of attachments does not hang the switch.
  b.attach_children[0] = a.handle;
  AIPowerSwitch(&a, false);
  EXPECT_TRUE(a.ai->flags & AIF_DISABLED);
  AIPowerSwitch(nullptr, true);
}

// ---- Network roles ----

TEST_F(AiFrame, AServerSendsTheFireStateOnlyWhenItChanges) {
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  struct Slot {
    uint32_t flags;
    uint8_t join;
  } slots[] = {{NPF_CONNECTED, JOIN_PLAYING}, {NPF_CONNECTED, JOIN_PLAYING},      {NPF_CONNECTED, JOIN_OBJECTS},
               {NPF_CONNECTED, JOIN_LEAVING}, {NPF_CONNECTED, JOIN_WAIT_OBJECTS}, {0, JOIN_PLAYING}};
  for (int i = 0; i < 6; i++) {
    NetPlayers[i].flags = slots[i].flags;
    NetPlayers[i].join_state = slots[i].join;
  }
  Player_num = 0;
  object& r = hunter(hunter_kind(WBF_SPRAY), {20, 20, 20});
  r.ai->awareness = 0;
  const int slot = OBJNUM(&r);
  const auto frame_with = [&](uint8_t flags, int8_t battery) {
    SentPackets().clear();
    r.weapon_fire_flags = flags;
    r.ai->anim_fire_battery = battery;
    AIRunObjectFrame(&r);
    Game_time += Frametime;
  };
  frame_with(0x1, 0);
  ASSERT_EQ(SentPackets().size(), 2u) << "to the playing client and the one waiting for objects";
  EXPECT_EQ(SentPackets()[0].slot, 1);
  EXPECT_EQ(SentPackets()[1].slot, 4);
  const std::vector<uint8_t> want{89, 10, 0, uint8_t(slot), uint8_t(slot >> 8), 1, 0, 0, 0, 0};
  EXPECT_EQ(SentPackets()[0].bytes, want);
  EXPECT_EQ(r.weapon_fire_flags, 0) << "cleared on the server";
  frame_with(0x1, 0);
  EXPECT_TRUE(SentPackets().empty()) << "nothing changed";
  frame_with(0x3, 0);
  ASSERT_EQ(SentPackets().size(), 2u);
  EXPECT_EQ(SentPackets()[0].bytes[5], 3);
  frame_with(0x0, 0);
  ASSERT_EQ(SentPackets().size(), 2u);
  EXPECT_EQ(SentPackets()[0].bytes[5], 0);
  frame_with(0x0, 0);
  EXPECT_TRUE(SentPackets().empty());
  // A single-player game sends nothing.
  GameModeFlags = 1;
  frame_with(0x1, 2);
  EXPECT_TRUE(SentPackets().empty());
}

TEST_F(AiFrame, AClientRunsOnlyTheAnimationTheSprayAndTheChildren) {
  ks_test::BofModel carrier = ks_test::RobotModel(1, 1, 0);
  carrier.attach_points = {{0, {0, 1, 0}, {0, 1, 0}}};
  const int k = hunter_kind(WBF_SPRAY, load_model(carrier));
  object& s = player_ship({60, 20, 20});
  object& r = hunter(k, {20, 20, 20});
  object& child = hunter(k, {20, 30, 20});
  ASSERT_TRUE(AttachObject(&r, 0, &child, 1.0f));
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  r.ai->awareness = 100;
  r.ai->target_handle = s.handle;
  r.ai->last_see_target_time = Game_time;
  r.ai->think_interval = 0.01f;
  r.weapon_fire_flags = 0x1;
  r.ai->anim_fire_battery = 0;
  r.ai->anim_state = AS_ALERT;
  r.anim_start_frame = 0;
  r.anim_end_frame = 4;
  r.anim_time = 1;
  r.anim_frame = 0;
  r.phys.velocity = {2, 0, 0};
  const ai_record before = *r.ai;
  for (int i = 0; i < 20; i++) frame({&r});
  EXPECT_GT(r.anim_frame, 0) << "the animation runs";
  vector at;
  ASSERT_TRUE(AttachPointPos(&r, 0, &at));
  vector off = child.pos - at;
  EXPECT_LT(vm_Length(&off), child.size + 0.01f) << "the child follows its moving parent";
  EXPECT_EQ(r.weapon_fire_flags, 0x1) << "the client never clears the server's fire state";
  EXPECT_EQ(shots_of(r), 0) << "the server fires";
  EXPECT_FLOAT_EQ(r.ai->awareness, before.awareness) << "no decay";
  EXPECT_FLOAT_EQ(r.ai->think_interval, before.think_interval) << "no thinking";
  EXPECT_EQ(r.ai->target_handle, before.target_handle);
  EXPECT_TRUE(SentPackets().empty());
  EXPECT_EQ(Events().count(OBJNUM(&r), AIN_SEE_TARGET), 0);
}

TEST_F(AiFrame, HostileScriptValuesAreTamed) {
  object& s = player_ship({60, 20, 20});
  object& r = hunter(hunter_kind(WBF_SPRAY), {20, 20, 20});
  r.ai->flags &= ~AIF_TARGET_BY_HIT;
  r.ai->notify_flags = 0;
  r.ai->target_handle = s.handle;
  // NaN awareness counts as asleep: the record holds 0 afterwards, and nothing fires.
  r.ai->awareness = std::nanf("");
  AIRunObjectFrame(&r);
  EXPECT_EQ(r.ai->awareness, 0.0f);
  EXPECT_EQ(shots_of(r), 0);
  // A fire state naming a battery beyond the model (or above 20) fires and sprays nothing.
  for (int8_t battery : {int8_t(1), int8_t(20), int8_t(21), int8_t(-1), int8_t(127)}) {
    r.weapon_fire_flags = 0x1;
    r.ai->anim_fire_battery = battery;
    r.weapon_batteries[0].last_fire_time = -10;
    AIRunObjectFrame(&r);
    EXPECT_EQ(shots_of(r), 0) << int(battery);
  }
  // Battery 0 is the model's: the animation's fire state fires it.
  r.weapon_fire_flags = 0x1;
  r.ai->anim_fire_battery = 0;
  AIRunObjectFrame(&r);
  EXPECT_EQ(shots_of(r), 1);
}

// ---- Alert animations ----

TEST_F(AiFrame, AlertAndIdleAnimationsFollowAwareness) {
  object& r = hunter(hunter_kind(), {20, 20, 20});
  struct Case {
    float awareness;
    int state, next, wanted;  // wanted -1: nothing requested
  } cases[] = {
      {10, AS_ALERT, -1, AS_IDLE},
      {10, AS_ALERT, AS_ALERT_TO_CLASS_0, -2},  // a transition under way is left alone
      {60, AS_IDLE, -1, AS_ALERT},
      {60, AS_BIRTH, -1, AS_ALERT},
      {60, AS_IDLE_VARIANT, -1, AS_ALERT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.awareness) + " " + std::to_string(c.state));
    r.ai->awareness = c.awareness;
    r.ai->anim_state = static_cast<int8_t>(c.state);
    r.ai->next_anim_state = static_cast<int8_t>(c.next);
    AIUpdateAlertAnim(&r);
    // A request becomes the state at once (same frames), or the transition into it.
    const int transition = (c.wanted == AS_ALERT ? AS_ALERT_TO_CLASS_0 : AS_IDLE_TO_CLASS_0) + MC_FLYING;
    if (c.wanted == -2)
      EXPECT_EQ(r.ai->next_anim_state, c.next);
    else
      EXPECT_TRUE(r.ai->anim_state == c.wanted || r.ai->next_anim_state == c.wanted ||
                  r.ai->next_anim_state == transition)
          << int(r.ai->anim_state) << " " << int(r.ai->next_anim_state);
  }
}

TEST_F(AiFrame, WalkersStartAndStopTheirWalkByWhetherTheyMove) {
  object& r = hunter(hunter_kind(), {20, 20, 20});
  r.movement_type = MT_WALKING;
  struct Case {
    uint8_t movement_class;
    int state;
    vector velocity;
    int requested;  // -1 none
    bool stopped;
  } cases[] = {
      {MC_STANDING, AS_ALERT, {1, 0, 0}, AS_ALERT_TO_CLASS_0 + MC_WALKING, true},
      // From idle the request is the animation command's to take: it starts walks only from alert.
      {MC_STANDING, AS_IDLE, {1, 0, 0}, -1, true},
      {MC_STANDING, AS_ALERT, {0.005f, 0, 0}, -1, false},
      {MC_STANDING, AS_FLINCH, {1, 0, 0}, -1, false},
      {MC_WALKING, AS_ALERT, {0, 0, 0}, AS_ALERT_TO_CLASS_0, false},
      {MC_WALKING, AS_IDLE, {0, 0, 0}, -1, false},
      {MC_WALKING, AS_ALERT, {1, 0, 0}, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.movement_class) + " " + std::to_string(c.state));
    r.ai->movement_class = c.movement_class;
    r.ai->anim_state = static_cast<int8_t>(c.state);
    r.ai->next_anim_state = -1;
    r.phys.velocity = c.velocity;
    r.phys.rotvel = {};
    AIWalkerUpdateStance(&r);
    EXPECT_EQ(r.ai->next_anim_state, c.requested);
    EXPECT_EQ(r.phys.velocity.x == 0, c.stopped || c.velocity.x == 0);
  }
}

// ---- Determinism ----

// 600 frames of two robots hunting a ship that drifts through the hall, nothing drawn: the AI
// records and positions of two runs from one seed are the same bytes.
TEST_F(AiFrame, TwoRunsFromOneSeedAgreeByteForByteAfter600Frames) {
  const int k = hunter_kind();
  const auto run = [&] {
    // A fresh object table and goal counter: handles and goal ids are part of the records.
    FreeAllObjects();
    InitObjects();
    AI_goal_uid_counter = 0;
    AIDynamicPathsReset();
    game_srand(1234);
    Game_time = 100;
    object& s = player_ship({120, 20, 20});
    s.phys.velocity = {3, 0, 0};
    s.phys.drag = 0;
    s.phys.mass = 1;
    object& a = hunter(k, {20, 20, 10});
    object& b = hunter(k, {40, 30, 30});
    a.ai->fov = b.ai->fov = -1;
    for (int i = 0; i < 600; i++) frame({&a, &b});
    std::vector<uint8_t> out;
    for (const object* o : {&a, &b, &s}) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&o->pos);
      out.insert(out.end(), p, p + sizeof o->pos);
      if (o->ai) {
        const uint8_t* q = reinterpret_cast<const uint8_t*>(o->ai);
        out.insert(out.end(), q, q + sizeof(ai_record));
      }
    }
    int shots = 0;
    for (int i = 0; i <= Highest_object_index; i++) shots += Objects[i].type == OBJ_WEAPON;
    EXPECT_GT(shots + a.ai->memory[0].hits_made + b.ai->memory[0].hits_made, 0) << "they fought";
    EXPECT_GT(a.ai->awareness, 15);
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type != OBJ_NONE) ObjDelete(i);
    AIDynamicPathsReset();
    return out;
  };
  const std::vector<uint8_t> first = run();
  const std::vector<uint8_t> second = run();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_TRUE(first == second);
}

}  // namespace
