// AI notifications (gates, reactions, the events the scripts get), leading a target, and the goal
// slots: adding, commands, enablers, choosing and ending goals.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "ai/tests/ai_fixture.h"
#include "common/netgame.h"
#include "objects/object_model.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "view/view_objects.h"

namespace {

using ai_test::AiTest;
using ai_test::Events;
using ks_test::ModelRand;

// Builds small scenes of robots, ships and shots, calls AINotify or the Goal functions on them,
// and compares the robot's live ai_record and the recorded script events with expected values.
// Events() stands in for the scripts: its notices list what they were told, its answer is what
// they reply, and its during hook runs while they are told. Game_time, Players, Netgame, DemoState
// and that event log are globals, so tests set the clock by hand and loops undo what would leak
// into the next case. The derived fixtures reuse the same helpers for goal slots and for commands
// that act at once without taking a slot.
class AiNotify : public AiTest {
 protected:
  // Asks for a kind on every call. A test that needs two robots of one kind keeps the number from
  // robot_kind() and calls robot(k) itself.
  int bot() { return robot(robot_kind()); }
  // Returns the live record, not a copy, so writes through it change the robot. The object must
  // have an ai record, because the pointer is followed unchecked.
  ai_record& rec(int n) { return *Objects[n].ai; }
};

// ---- Gates and the plain reactions ----

TEST_F(AiNotify, GatesAndReactionsByKind) {
  // The gates fall into two groups. DISABLED, GHOSTED, CLIENT and PLAYBACK stop the notification
  // before the scripts hear of it (0 events), while NO_MASK and SCRIPTS_REFUSE still let one event
  // through.
  enum Gate { NONE, DISABLED, GHOSTED, CLIENT, PLAYBACK, NO_MASK, SCRIPTS_REFUSE };
  // Read a row as the awareness before, then the result, event count and awareness after. A frame
  // raises awareness to at least 15 and adds nothing on top, so 0 becomes 15 but 40 stays 40. The
  // rows with bare numbers and AIN_WEAPON_FIRED return true with no event.
  struct Case {
    int kind;
    Gate gate;
    float aware_before;
    bool result;
    int events;
    float aware_after;
  } cases[] = {
      {AIN_FRAME, NONE, 0, true, 1, 15},
      {AIN_FRAME, NONE, 40, true, 1, 40},
      {AIN_FRAME, NO_MASK, 0, true, 1, 0},
      {AIN_FRAME, DISABLED, 0, false, 0, 0},
      {AIN_FRAME, GHOSTED, 0, false, 0, 0},
      {AIN_FRAME, CLIENT, 0, false, 0, 0},
      {AIN_FRAME, PLAYBACK, 0, false, 0, 0},
      {AIN_FRAME, SCRIPTS_REFUSE, 0, false, 1, 15},
      {AIN_HIT_BY_WEAPON, NONE, 70, true, 1, 100},
      {AIN_HIT_BY_WEAPON, NO_MASK, 70, true, 1, 70},
      {AIN_SEE_TARGET, NONE, 10, true, 1, 60},
      {AIN_SEE_TARGET, NO_MASK, 10, true, 1, 10},
      {AIN_OBJECT_HIT_BY_MY_WEAPON, NO_MASK, 10, true, 1, 60},
      {AIN_GUIDEBOT_COMMAND, GHOSTED, 0, true, 1, 0},
      {AIN_SCRIPT_1, NONE, 0, true, 1, 0},
      {AIN_CINEMATIC_START, NONE, 0, true, 1, 0},
      {AIN_ANIM_COMPLETE, NONE, 0, true, 1, 0},
      {15, NONE, 0, true, 0, 0},
      {17, NONE, 0, true, 0, 0},
      {0, NONE, 0, true, 0, 0},
      {40, NONE, 0, true, 0, 0},
      {AIN_WEAPON_FIRED, NONE, 0, true, 0, 0},
  };
  const int shooter = make();
  for (const Case& c : cases) {
    const int n = bot();
    object& r = Objects[n];
    rec(n).awareness = c.aware_before;
    // A value unlike the default makes the time stamp checked below recognizable as coming from
    // this call.
    Game_time = 7;
    switch (c.gate) {
      case DISABLED: rec(n).flags |= AIF_DISABLED; break;
      case GHOSTED: ObjGhostObject(n); break;
      case CLIENT: GameModeFlags = 4, Netgame.local_role = LR_CLIENT; break;
      case PLAYBACK: DemoState = DS_PLAYING; break;
      // Clears the bit for this kind of event. The shift needs a kind below 32, so the row with
      // kind 40 must keep gate NONE. A clear bit holds back the awareness change for a frame, a
      // hit or a sighting, but not for AIN_OBJECT_HIT_BY_MY_WEAPON, which still goes from 10 to
      // 60.
      case NO_MASK: rec(n).notify_flags &= ~(1u << c.kind); break;
      // A refusal turns the result false but does not undo the reaction: the frame row still ends
      // at awareness 15.
      case SCRIPTS_REFUSE: Events().answer = 0; break;
      default: break;
    }
    // Cleared after the setup and right before the call, so the count below covers this one
    // notification.
    Events().notices.clear();
    // A hit's info is the weapon; the other kinds with an object take any object.
    const int info_obj = make();
    // The parent handle is how a hit is traced from the weapon back to whoever fired it.
    Objects[info_obj].parent = Objects[shooter].handle;
    uint8_t record[16] = {};
    // The info pointer is untyped, so its real type must match the kind: a plain record for a
    // guidebot command, an object for the kinds that name one.
    void* info =
        c.kind == AIN_GUIDEBOT_COMMAND || c.kind == AIN_WEAPON_FIRED ? static_cast<void*>(record) : &Objects[info_obj];
    // Overrides the record chosen above, since this kind takes the firing object as its info.
    if (c.kind == AIN_WEAPON_FIRED) info = &Objects[shooter];
    EXPECT_EQ(AINotify(&r, c.kind, info), c.result) << c.kind << " gate " << c.gate;
    EXPECT_EQ(static_cast<int>(Events().notices.size()), c.events) << c.kind << " gate " << c.gate;
    EXPECT_FLOAT_EQ(rec(n).awareness, c.aware_after) << c.kind << " gate " << c.gate;
    // Of the frame rows, this picks those that end with awareness above 0, including the one where
    // the scripts refuse.
    if (c.kind == AIN_FRAME && c.aware_after > 0) {
      EXPECT_FLOAT_EQ(rec(n).last_seen_by_player_time, 7);
    }
    if (c.kind == AIN_OBJECT_HIT_BY_MY_WEAPON) {
      EXPECT_EQ(rec(n).memory[0].hits_made, 1);
    }
    // Both hit rows get here, so the hit is remembered even when the mask bit is clear. The count
    // is exactly 1 because each row uses a new robot.
    if (c.kind == AIN_HIT_BY_WEAPON && c.result) {
      EXPECT_EQ(rec(n).memory[0].times_hit, 1);
    }
    // Leaves the kinds whose event is expected to name the info object: a hit, a sighting and a
    // hit by the robot's own weapon.
    if (c.events == 1 && c.kind != AIN_GUIDEBOT_COMMAND && c.kind != AIN_FRAME && c.kind != AIN_SCRIPT_1 &&
        c.kind != AIN_CINEMATIC_START && c.kind != AIN_ANIM_COMPLETE) {
      EXPECT_EQ(Events().notices[0].it, Objects[info_obj].handle) << c.kind;
    }
    // These globals outlive the row and would gate the ones after it. The disabled flag, the
    // ghosting and the mask need no undoing, since they belong to a robot that is not used again.
    GameModeFlags = 1;
    Netgame = {};
    DemoState = DS_NONE;
    Events().answer = 1;
  }
}

TEST_F(AiNotify, GoalEventsGoToTheLevelFirstWithSlotAndGuid) {
  const int n = bot();
  // Level 2 gives slot 2, and 42 is the guid that the events must carry back.
  const int slot = GoalAddGoal(&Objects[n], AIG_WANDER_AROUND, nullptr, 2, 1.0f, 0, 42, 0);
  ASSERT_EQ(slot, 2);
  GoalClearGoal(&Objects[n], &rec(n).goals[2], AIN_GOAL_COMPLETE);
  // An assertion that stops the test, because the lines below index the first two notices.
  ASSERT_EQ(Events().notices.size(), 2u);
  EXPECT_EQ(Events().notices[0].slot, -1) << "the level script first";
  EXPECT_EQ(Events().notices[1].slot, n);
  for (const ai_test::Notice& x : Events().notices) {
    EXPECT_EQ(x.kind, AIN_GOAL_COMPLETE);
    // For a goal event the first value is the goal's slot, here 2, and the object named is the
    // robot itself.
    EXPECT_EQ(x.first, 2);
    EXPECT_EQ(x.guid, 42);
    EXPECT_EQ(x.it, Objects[n].handle);
  }
  EXPECT_FALSE(rec(n).goals[2].used);

  // The second member of the info, 1, must come out as the second value of the script event.
  ai_melee_info melee{Objects[n].handle, 1};
  AINotify(&Objects[n], AIN_MELEE_HIT, &melee);
  EXPECT_EQ(Events().find(n, AIN_MELEE_HIT)->second, 1);
}

// ---- Noise ----

TEST_F(AiNotify, NoiseWakesRobotsWithinTheirHearingUpToFifty) {
  object& maker = ship({10, 10, 10});
  const int near = bot(), far = bot();
  const vector near_pos{14, 10, 10}, far_pos{16.5f, 10, 10};
  ObjSetPos(&Objects[near], &near_pos, 0);
  ObjSetPos(&Objects[far], &far_pos, 0);
  // Parameter 7 scales how far a noise carries to this robot: a noise of range 10 is heard within
  // 10 * 0.5 = 5 units, so the robot at 4 hears it and the one at 6.5 does not.
  for (int n : {near, far}) rec(n).behaviour_params[7] = 0.5f;
  // Range 20 would reach 10 units and cover both robots, so only the activity of 0 can explain the
  // silence.
  ai_noise_info quiet{0, 20, 0, 0};
  AINotify(&maker, AIN_NOISE, &quiet);
  EXPECT_FLOAT_EQ(rec(near).awareness, 0) << "activity 0 is no noise";
  ai_noise_info noise{1, 10, 0, 0};
  EXPECT_TRUE(AINotify(&maker, AIN_NOISE, &noise));
  EXPECT_FLOAT_EQ(rec(near).awareness, 60) << "4 units: within half of 10";
  EXPECT_FLOAT_EQ(rec(far).awareness, 0) << "6.5 units: beyond";
  EXPECT_TRUE(Events().notices.empty()) << "a noise has no script event";

  // Both must go before the crowd is counted. The near one could otherwise use up one of the fifty
  // wakings and leave 49 in the crowd.
  for (int n : {near, far}) ObjDelete(n);
  std::vector<int> crowd;
  // Sixty is ten more than the limit, so the count below shows the cap and not the size of the
  // crowd.
  for (int i = 0; i < 60; i++) crowd.push_back(bot());
  AINotify(&maker, AIN_NOISE, &noise);
  int woken = 0;
  for (int n : crowd) woken += rec(n).awareness == 60;
  EXPECT_EQ(woken, 50);
}

// ---- Shots ----

TEST_F(AiNotify, PlayersShotAlertsRenderedRobotsAndMayMakeThemDodge) {
  object& me = ship({10, 10, 10});
  const int shot = make();
  Objects[shot].parent = me.handle;
  const int dodger = bot(), calm = bot(), gone = bot();
  rec(dodger).flags |= AIF_DODGE;
  // A chance of 1 takes luck out of the dodge.
  rec(dodger).dodge_chance = 1.0f;
  rec(dodger).fov = -1.0f;
  rec(dodger).awareness = 20;
  rec(calm).awareness = 20;
  // This robot still becomes alert and still gets its script event; what it loses is the dodge.
  rec(calm).notify_flags &= ~(1u << AIN_WEAPON_FIRED);
  // The list is filled by hand in place of a rendered frame. It holds object numbers, so an entry
  // can outlive its object or name something that is no robot, and both cases are included.
  Rendered_ai_list[0] = dodger;
  Rendered_ai_list[1] = calm;
  Rendered_ai_list[2] = gone;
  Rendered_ai_list[3] = OBJNUM(&me);
  Num_rendered_ai = 4;
  // Deleted after it was listed, which leaves a number in the list that points at a freed slot.
  ObjDelete(gone);
  EXPECT_TRUE(AINotify(&Objects[shot], AIN_WEAPON_FIRED, &me));
  EXPECT_EQ(rec(dodger).memory[0].shots_noticed, 1);
  // Slot 4 is the first of the slots shared by blended goals. Levels 0 to 3 each own the slot of
  // their number.
  const ai_goal& g = rec(dodger).goals[4];
  ASSERT_TRUE(g.used);
  EXPECT_EQ(g.type, AIG_DODGE_OBJ);
  EXPECT_EQ(static_cast<uint32_t>(g.target), Objects[shot].handle);
  // A player's shot adds GF_SPEED_CLASS_1 to the dodge. The dodge from a robot's shot in the next
  // test has GF_OBJECT alone.
  EXPECT_EQ(g.flags, GF_SPEED_CLASS_1 | GF_OBJECT);
  EXPECT_FALSE(rec(calm).goals[4].used) << "mask bit 8 clear: no dodge";
  for (int n : {dodger, calm}) {
    EXPECT_FLOAT_EQ(rec(n).awareness, 60);
    ASSERT_NE(Events().find(n, AIN_WEAPON_FIRED), nullptr);
    EXPECT_EQ(Events().find(n, AIN_WEAPON_FIRED)->it, Objects[shot].handle);
  }
  EXPECT_EQ(Events().notices.size(), 2u) << "the freed slot and the ship are skipped";
}

TEST_F(AiNotify, RobotsShotWarnsItsTargetAndTellsItsOwnScripts) {
  const int firer = bot(), target = bot();
  // The robot to warn is found through the firer's target handle, so it must be set before the
  // shot is announced.
  rec(firer).target_handle = Objects[target].handle;
  rec(target).flags |= AIF_DODGE;
  const int shot = make();
  // A gun number other than 0, so that it can be recognized as the second value of the firer's
  // event.
  Objects[shot].type_state.weapon.weapon_gun = 3;
  // One call yields two different events: AIN_FIRED_WEAPON for the firer and AIN_WEAPON_FIRED for
  // its target.
  AINotify(&Objects[shot], AIN_WEAPON_FIRED, &Objects[firer]);
  const ai_test::Notice* fired = Events().find(firer, AIN_FIRED_WEAPON);
  ASSERT_NE(fired, nullptr);
  EXPECT_EQ(fired->second, 3);
  EXPECT_EQ(fired->it, Objects[shot].handle);
  EXPECT_EQ(rec(target).memory[0].shots_noticed, 1);
  EXPECT_EQ(rec(target).goals[4].type, AIG_DODGE_OBJ);
  EXPECT_EQ(rec(target).goals[4].flags, GF_OBJECT);
  EXPECT_NE(Events().find(target, AIN_WEAPON_FIRED), nullptr);
}

// ---- Hits and bumps ----

TEST_F(AiNotify, HitReactionRetargetsByTheAwarenessBeforeTheHit) {
  object& me = ship({10, 10, 10});
  // One kind for every robot here, so that an attacker made with robot(k) counts as the same kind
  // as the victim.
  const int k = robot_kind();
  // HOSTILE_ROBOT is also of kind k. What makes it an enemy is the AIF_TEAM_HOSTILE flag set on it
  // below.
  enum Attacker { PLAYER, SAME_KIND, HOSTILE_ROBOT };
  struct Case {
    const char* what;
    float aware;
    bool has_target;
    Attacker attacker;
    float chance_same;
    bool retarget;
  } cases[] = {
      {"not yet alert", 10, true, PLAYER, 0, true},
      {"alert with no target", 50, false, PLAYER, 0, true},
      {"an enemy robot, not yet alert", 10, true, HOSTILE_ROBOT, 0, true},
      {"an enemy robot, alert with no target", 50, false, HOSTILE_ROBOT, 0, true},
      {"friend of the same kind, sure", 50, true, SAME_KIND, 1.0f, true},
      {"friend of the same kind, never", 50, true, SAME_KIND, 0.0f, false},
  };
  for (const Case& c : cases) {
    const int n = robot(k);
    ai_record& ai = rec(n);
    ai.awareness = c.aware;
    ai.next_flinch_time = Game_time + 10;  // no flinch draw
    // Parameter 6 is the chance to turn on an attacker of the same kind. The rows use 1 and 0 so
    // that no draw can change the outcome.
    ai.behaviour_params[6] = c.chance_same;
    const int other = make();
    if (c.has_target) ai.target_handle = Objects[other].handle;
    const int attacker = c.attacker == PLAYER ? OBJNUM(&me) : robot(k);
    if (c.attacker != PLAYER) Objects[attacker].movement_type = MT_PHYSICS;
    if (c.attacker == HOSTILE_ROBOT) Objects[attacker].ai->flags |= AIF_TEAM_HOSTILE;
    const int w = make();
    // The victim is told of the weapon, and the attacker is reached through its parent.
    Objects[w].parent = Objects[attacker].handle;
    AINotify(&Objects[n], AIN_HIT_BY_WEAPON, &Objects[w]);
    // Every row ends at 100, so a choice made from the new value would treat the robots at 10 as
    // already alert. The retarget column holds only if the old awareness decides.
    EXPECT_FLOAT_EQ(ai.awareness, 100) << c.what;
    EXPECT_EQ(ai.target_handle == Objects[attacker].handle, c.retarget) << c.what;
    if (c.retarget) {
      EXPECT_TRUE(ai.flags & AIF_TARGET_BY_HIT) << c.what;
      // The new target is held for a time between 2 and 4.5 seconds, so the check is a range and
      // not one value.
      EXPECT_GE(ai.target_hold_time, Game_time + 2) << c.what;
      EXPECT_LE(ai.target_hold_time, Game_time + 4.5f) << c.what;
    }
  }
  // An alert robot with a live target keeps it unless the draw says otherwise: x > 0.8.
  const int n = robot(k);
  rec(n).awareness = 50;
  // Keeps the flinch from taking a random number first, which would shift the sequence and make
  // the prediction below use the wrong draw.
  rec(n).next_flinch_time = Game_time + 10;
  const int other = make();
  rec(n).target_handle = Objects[other].handle;
  const int w = make();
  Objects[w].parent = me.handle;
  // The game's generator and the model start from the same seed, so the model's first number
  // foretells the game's. Divided by 32767 it lies between 0 and 1, and about one draw in five
  // exceeds 0.8.
  game_srand(5);
  ModelRand m{5};
  const float x = static_cast<float>(m.next()) / 32767.0f;
  AINotify(&Objects[n], AIN_HIT_BY_WEAPON, &Objects[w]);
  EXPECT_EQ(rec(n).target_handle == me.handle, x > 0.8f);
}

TEST_F(AiNotify, HurtSoundAtMostEveryFiveSecondsAndFlinchOnceInTen) {
  const int n = bot();
  ai_record& ai = rec(n);
  ai.sound[3] = 4;
  ai.flags |= AIF_FLINCH;
  // An animation with no frames left to play, so that no flinch has to wait for the cycle.
  Objects[n].anim_end_frame = Objects[n].anim_start_frame;
  const int w = make();
  int flinches = 0;
  for (int i = 0; i < 200; i++) {
    // One second passes per turn, so turns 0, 3 and 6 fall at 10, 13 and 16.
    Game_time = 10.0f + i;
    // Both states are put back each turn. Otherwise a flinch from an earlier turn would still be
    // pending and be counted again.
    ai.next_anim_state = -1;
    ai.anim_state = AS_ALERT;
    // Odd turns are hits and even ones are bumps, so both share the sound's time limit and the
    // flinch count.
    AINotify(&Objects[n], i % 2 ? AIN_HIT_BY_WEAPON : AIN_BUMPED, &Objects[w]);
    flinches += ai.next_anim_state == AS_FLINCH;
    if (i == 0) {
      EXPECT_FLOAT_EQ(ai.last_sound_time[3], 10);
    }
    if (i == 3) {
      EXPECT_FLOAT_EQ(ai.last_sound_time[3], 10) << "3 s later: no second hurt sound";
    }
    if (i == 6) {
      // A sound at 15 would have left 15 here, so exactly five seconds after the first did not
      // bring one.
      EXPECT_FLOAT_EQ(ai.last_sound_time[3], 16);
    }
  }
  // 200 tries at about one in ten come to some 20 flinches. The bounds are wide because the draws
  // are random.
  EXPECT_GT(flinches, 0);
  EXPECT_LT(flinches, 30) << "about one hit in ten";
}

TEST_F(AiNotify, NeutralUntilHitTurnsOnAnEnemy) {
  object& me = ship({10, 10, 10});
  const int n = bot();
  rec(n).flags |= AIF_NEUTRAL_UNTIL_HIT;
  EXPECT_FALSE(AIIsEnemyOf(&Objects[n], &me));
  const int w = make();
  Objects[w].parent = me.handle;
  // The hit must do three things at once: clear the neutral flag, make the player an enemy, and
  // take the player as target.
  AINotify(&Objects[n], AIN_HIT_BY_WEAPON, &Objects[w]);
  EXPECT_FALSE(rec(n).flags & AIF_NEUTRAL_UNTIL_HIT);
  EXPECT_TRUE(AIIsEnemyOf(&Objects[n], &me));
  EXPECT_EQ(rec(n).target_handle, me.handle);

  const int bump = bot();
  rec(bump).awareness = 0;
  // A bump passes the other object itself, where a hit passes a weapon and its parent.
  AINotify(&Objects[bump], AIN_BUMPED, &me);
  EXPECT_EQ(rec(bump).target_handle, me.handle) << "a robot not yet alert turns on whoever bumps it";
  EXPECT_FLOAT_EQ(rec(bump).awareness, 100);
}

// ---- Leading a target ----

// The target's path under thrust f against drag c, integrated with RK4.
vector rk4_position(vector x, vector v, vector f, float m, float c, float T) {
  // With the flight time of about 0.21 s used below, a step is some 0.00005 s. Together with the
  // double arithmetic this keeps the error far under the tolerance of 0.001.
  const int steps = 4000;
  const double h = T / steps;
  double px[3] = {x.x, x.y, x.z}, pv[3] = {v.x, v.y, v.z}, pf[3] = {f.x, f.y, f.z};
  for (int s = 0; s < steps; s++) {
    for (int i = 0; i < 3; i++) {
      // Drag grows with velocity and acts on each axis alone, so the axes can be integrated one by
      // one. The mass must not be 0.
      auto acc = [&](double vel) { return (pf[i] - c * vel) / m; };
      // The slope of the position is the velocity at that stage, so each position slope is built
      // from the velocity slope before it.
      const double k1v = acc(pv[i]), k1x = pv[i];
      const double k2v = acc(pv[i] + h / 2 * k1v), k2x = pv[i] + h / 2 * k1v;
      const double k3v = acc(pv[i] + h / 2 * k2v), k3x = pv[i] + h / 2 * k2v;
      const double k4v = acc(pv[i] + h * k3v), k4x = pv[i] + h * k3v;
      // All eight slopes are worked out before either value changes; updating earlier would mix
      // two moments in time.
      px[i] += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
      pv[i] += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
  }
  return {static_cast<float>(px[0]), static_cast<float>(px[1]), static_cast<float>(px[2])};
}

TEST_F(AiNotify, LeadFollowsDragAndThrustAndFallsBackToStraightLines) {
  object& target = ship({10, 10, 10});
  const int n = bot();
  object& r = Objects[n];
  // Puts the robot 10 units from the target along z alone, so the closing speed depends on just
  // the z part of the target's velocity.
  const vector at{10, 10, 0};
  ObjSetPos(&r, &at, 0);
  rec(n).behaviour_params[3] = 1.0f;
  target.movement_type = MT_PHYSICS;
  target.phys.velocity = {3, 1, 2};
  target.phys.thrust = {20, -5, 8};
  target.phys.mass = 2.0f;
  target.phys.drag = 0.5f;
  Game_difficulty = 2;
  vector out;
  ASSERT_TRUE(AIPredictTargetPos(&r, &target, &out, 50.0f));
  const float s = 50.0f - 2.0f;  // closing speed: the shot's less the target's along the line
  // 10 units at 50 - 2 = 48 units a second give about 0.208 s.
  const float t = 10.0f / s;
  // The expected point comes from a separate numerical integration, so it does not share the
  // formula under test.
  const vector want = rk4_position(target.pos, target.phys.velocity, target.phys.thrust, 2.0f, 0.5f, t);
  EXPECT_NEAR(out.x, want.x, 1e-3);
  EXPECT_NEAR(out.y, want.y, 1e-3);
  EXPECT_NEAR(out.z, want.z, 1e-3);

  // Zero and negative drag both drop the thrust as well: x is 10 + 3 * 0.208, about 10.625, while
  // thrust 20 on mass 2 would have added some 0.22 more.
  for (float drag : {0.0f, -1.0f}) {
    target.phys.drag = drag;
    ASSERT_TRUE(AIPredictTargetPos(&r, &target, &out, 50.0f));
    EXPECT_FLOAT_EQ(out.x, 10 + 3 * t) << "no drag: straight along the velocity";
    EXPECT_FLOAT_EQ(out.z, 10 + 2 * t);
  }
  // Drag is made valid again so that the missing mass alone causes the straight line.
  target.phys.drag = 0.5f;
  target.phys.mass = 0;
  ASSERT_TRUE(AIPredictTargetPos(&r, &target, &out, 50.0f));
  EXPECT_FLOAT_EQ(out.x, 10 + 3 * t) << "no mass: straight too";

  Game_difficulty = 0;
  ASSERT_TRUE(AIPredictTargetPos(&r, &target, &out, 50.0f));
  EXPECT_FLOAT_EQ(out.x, 10) << "trainee robots aim straight at the target";
  Game_difficulty = 2;
  // Cleared so that neither the record nor the argument supplies a speed.
  rec(n).weapon_speed = 0;
  EXPECT_FALSE(AIPredictTargetPos(&r, &target, &out, 0.0f)) << "no shot speed known";
  // The target moves away at 2, so a shot at 1 has a closing speed of -1 and no meeting time
  // exists.
  EXPECT_FALSE(AIPredictTargetPos(&r, &target, &out, 1.0f)) << "the shot never closes in";
  EXPECT_FLOAT_EQ(out.x, 10);
}

TEST_F(AiNotify, VisibilityOfCloakedAndBurningTargets) {
  object& target = ship({10, 10, 10});
  const int n = bot();
  EXPECT_FLOAT_EQ(AITargetVisibility(&Objects[n], nullptr), 0);
  // The loop writes flags through this pointer, so a ship without effects gets a zeroed block
  // first.
  if (!target.effects) target.effects = static_cast<object_effects*>(calloc(1, sizeof(object_effects)));
  // Burning changes nothing for a target in plain sight, 3 either way, but lifts a cloaked one
  // whose player flag is set from 1 to 2.75.
  struct Case {
    uint32_t effects, player_flags;
    float want;
  } cases[] = {{0, 0, 3},
               {EF_BURNING, 0, 3},
               {EF_CLOAKED, 0, 0},
               {EF_CLOAKED, 0x8000, 1},
               {EF_CLOAKED | EF_BURNING, 0x8000, 2.75f}};
  for (const Case& c : cases) {
    target.effects->flags = c.effects;
    Players[0].flags = c.player_flags;
    EXPECT_FLOAT_EQ(AITargetVisibility(&Objects[n], &target), c.want) << c.effects << " " << c.player_flags;
  }
  // The player's flags are global and would carry over into later checks.
  target.effects->flags = 0;
  Players[0].flags = 0;
}

// ---- Goals ----

class AiGoals : public AiNotify {};

TEST_F(AiGoals, SlotRulesAndInfluenceClamps) {
  object& r = Objects[bot()];
  ai_record& ai = *r.ai;
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 2, 1.0f, GF_PERMANENT, -1, 0), 2);
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 2, 1.0f, 0, -1, 0), -1) << "a permanent goal holds its level";
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 1, 1.0f, 0, 7, 0), 1);
  // Levels 0 to 3 hold one goal each, so a second goal of that level takes the slot over, and the
  // scripts hear nothing of the one it displaces.
  EXPECT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, nullptr, 1, 1.0f, 0, 8, 0), 1) << "replaced silently";
  EXPECT_EQ(ai.goals[1].guid, 8);
  EXPECT_TRUE(Events().notices.empty());
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, -3, 1.0f, 0, -1, 0), 0) << "a negative level is level 0";

  const float influences[] = {10, 20, 30, 40, 50, 60};
  // Any level above 3 shares slots 4 to 9, filled in order: influence 10 lands in slot 4 and 60 in
  // slot 9.
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 100, influences[i], 0, -1, 0), 4 + i);
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 100, 5, 0, -1, 0), -1) << "weaker than every blend goal";
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 100, 10, 0, -1, 0), -1) << "equal is not stronger";
  // With the six slots full, a newcomer must beat the weakest: 15 is more than the 10 in slot 4.
  // Level 57 shows that 100 is not special.
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 57, 15, 0, -1, 0), 4) << "replaces the one of 10";

  // Makes slot 5 the weakest by hand, so the next goal is sure to land there and show the clamp
  // from 20000 to 10000.
  ai.goals[5].influence = 0;
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 100, 20000, 0, -1, 0), 5);
  EXPECT_FLOAT_EQ(ai.goals[5].influence, 10000);
  // Even against an influence of 0, a goal whose influence is not a number gains no slot.
  ai.goals[6].influence = 0;
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 100, std::nanf(""), 0, -1, 0), -1);
  EXPECT_EQ(GoalAllocSlot(&r, 0, -4), 0);
  for (int s = 4; s < 10; s++) ai.goals[s].flags |= GF_PERMANENT;
  // 9999 would beat slot 6 with its influence of 0, so permanence alone is what refuses it.
  EXPECT_EQ(GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 100, 9999, 0, -1, 0), -1) << "all permanent";
}

TEST_F(AiGoals, StoredParametersFlagsAndUids) {
  object& r = Objects[bot()];
  ai_record& ai = *r.ai;
  const int other = make();
  Game_time = 3;
  const int32_t h = static_cast<int32_t>(Objects[other].handle);
  // The next goal takes the counter's present value as its uid and the one after it takes the
  // next.
  const int before = AI_goal_uid_counter;
  ASSERT_EQ(GoalAddGoal(&r, AIG_GET_TO_OBJ, &h, 1, 1, 0, -1, 0), 1);
  EXPECT_EQ(ai.goals[1].target, h);
  EXPECT_FLOAT_EQ(ai.goals[1].target_pos.x, Objects[other].pos.x);
  EXPECT_FLOAT_EQ(ai.goals[1].next_path_time, 3);
  EXPECT_EQ(ai.goals[1].flags, GF_OBJECT);
  EXPECT_EQ(ai.goals[1].uid, before);
  // The handle is now stale. The goal is still accepted and gets its own uid, but its target
  // becomes -1.
  ObjDelete(other);
  ASSERT_EQ(GoalAddGoal(&r, AIG_GET_TO_OBJ, &h, 1, 1, 0, -1, 0), 1);
  EXPECT_EQ(ai.goals[1].target, -1) << "a gone object is no target";
  EXPECT_EQ(ai.goals[1].uid, before + 1);

  // The parameter block is untyped, so the layout has to be a room number followed directly by the
  // position.
  struct {
    int32_t room;
    vector pos;
  } place{1, {30, 2, 3}};
  ASSERT_EQ(GoalAddGoal(&r, AIG_GET_TO_POS, &place, 2, 1, 0, -1, 0), 2);
  EXPECT_EQ(ai.goals[2].target, 1);
  EXPECT_FLOAT_EQ(ai.goals[2].target_pos.x, 30);
  EXPECT_EQ(ai.goals[2].flags, GF_POSITION);

  // The block's order is not the stored order: 6 becomes the target, and the nodes 1, 2, 9 are
  // kept as 1, 9, 2.
  const int32_t path[4] = {6, 1, 2, 9};
  ASSERT_EQ(GoalAddGoal(&r, AIG_FOLLOW_PATH, path, 3, 1, 0, -1, 0), 3);
  uint16_t nodes[3];
  // The nodes lie in the goal's raw parameter bytes as 16-bit numbers, and copying them out avoids
  // reading those bytes through another type.
  memcpy(nodes, ai.goals[3].params, sizeof nodes);
  EXPECT_EQ(ai.goals[3].target, 6);
  EXPECT_EQ(nodes[0], 1);
  EXPECT_EQ(nodes[1], 9);
  EXPECT_EQ(nodes[2], 2);

  ai.target_handle = Objects[make()].handle;
  // A goal that follows the robot's own target starts from what the robot already knows, so being
  // in the circle makes it reached at once and the distance of 12 is copied.
  ai.status = AIS_IN_CIRCLE;
  ai.dist_to_target = 12;
  ASSERT_EQ(GoalAddGoal(&r, AIG_MELEE_TARGET, nullptr, 0, 1, 0, -1, 0), 0);
  EXPECT_EQ(ai.goals[0].flags, GF_USE_AI_TARGET | GF_OBJECT);
  EXPECT_EQ(static_cast<uint32_t>(ai.goals[0].target), ai.target_handle);
  EXPECT_EQ(ai.goals[0].status, GS_REACHED);
  EXPECT_FLOAT_EQ(ai.goals[0].dist, 12);

  ai.awareness = 0;
  // The slots are emptied so that the new goal becomes the current one, which is what raises the
  // awareness from 0 to 60.
  GoalClearAllSlots(&r);
  ASSERT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, &place, 2, 1, GF_KEEP_AWARE, -1, 0), 2);
  EXPECT_FLOAT_EQ(ai.awareness, 60) << "the new current goal keeps the robot alert";
}

TEST_F(AiGoals, EnablersByKind) {
  object& r = Objects[bot()];
  ai_record& ai = *r.ai;
  Game_time = 100;
  ai.awareness = 30;
  // The last sighting is 10 s old and the last sound 50 s old. GE_SENSED_WITHIN turns over at 10,
  // the age of the sighting, and GE_NOT_SENSED_WITHIN at 50, the age of the sound.
  ai.last_see_target_time = 90;
  ai.last_hear_target_time = 50;
  ai.status = AIS_TARGET_VISIBLE;
  ai.fear_params[0] = 0.5f;
  // Rows come in pairs on either side of a limit. The last one shows that an unknown kind does not
  // block the goal.
  struct Case {
    uint8_t kind;
    float value;
    bool pass;
  } cases[] = {
      {GE_NEAR, 20, true},
      {GE_NEAR, 5, false},
      {GE_FAR, 5, true},
      {GE_FAR, 20, false},
      {GE_AWARE_AT_MOST, 30.9f, true},
      {GE_AWARE_AT_MOST, 29, false},
      {GE_AWARE_ABOVE, 29.9f, true},
      {GE_AWARE_ABOVE, 30, false},
      {GE_SENSED_WITHIN, 10, true},
      {GE_SENSED_WITHIN, 9, false},
      {GE_NOT_SENSED_WITHIN, 49, true},
      {GE_NOT_SENSED_WITHIN, 50, false},
      {GE_FEAR_2 + 3, 0.5f, true},
      {GE_FEAR_2 + 3, 0.6f, false},
      {GE_AGE_ABOVE, 1, true},
      {GE_AGE_ABOVE, 3, false},
      {99, 0, true},
  };
  for (const Case& c : cases) {
    GoalClearAllSlots(&r);
    // The goal is added at 98 and tested at 100, so its age is 2: above 1 but not above 3.
    Game_time = 98;
    ASSERT_EQ(GoalAddGoal(&r, AIG_GUARD_AREA, nullptr, 1, 1, 0, -1, 0), 1);
    Game_time = 100;
    // Set after the goal is added, so that the near and far rows compare against a known distance
    // of 10.
    ai.goals[1].dist = 10;
    EXPECT_EQ(GoalAddEnabler(&r, 1, c.kind, &c.value, 1, 0), 0);
    EXPECT_EQ(GoalIsSlotEnabled(&r, 1), c.pass) << int(c.kind) << " " << c.value;
  }
  // This kind reads its value as a bit mask and not as a float, so the type behind the pointer
  // matters.
  const uint32_t mask = AIS_TARGET_VISIBLE;
  GoalClearAllSlots(&r);
  GoalAddGoal(&r, AIG_GUARD_AREA, nullptr, 1, 1, 0, -1, 0);
  GoalAddEnabler(&r, 1, GE_STATUS_ANY, &mask, 1, 0);
  EXPECT_TRUE(GoalIsSlotEnabled(&r, 1));
  ai.status = 0;
  EXPECT_FALSE(GoalIsSlotEnabled(&r, 1));

  // The scripts decide kind 8.
  GoalClearAllSlots(&r);
  GoalAddGoal(&r, AIG_GUARD_AREA, nullptr, 1, 1, 0, -1, 0);
  GoalAddEnabler(&r, 1, GE_SCRIPTED, nullptr, 1, 0);
  Events().answer = 0;
  EXPECT_FALSE(GoalIsSlotEnabled(&r, 1));
  Events().answer = 1;
  EXPECT_TRUE(GoalIsSlotEnabled(&r, 1));
  const ai_test::Notice* asked = Events().find(OBJNUM(&r), AIN_SCRIPTED_ENABLER);
  ASSERT_NE(asked, nullptr);
  // The script is told the goal's slot, 1, and the number of the enabler within it, 0.
  EXPECT_EQ(asked->first, 1);
  EXPECT_EQ(asked->second, 0);

  // Five at most; a count written by a script is read as at most five.
  const float v = 1000;
  // The scripted enabler already sits at 0, so four more fill 1 to 4 and the next is refused.
  for (int i = 1; i < 5; i++) EXPECT_EQ(GoalAddEnabler(&r, 1, GE_NEAR, &v, 1, 0), i);
  EXPECT_EQ(GoalAddEnabler(&r, 1, GE_NEAR, &v, 1, 0), -1);
  EXPECT_EQ(GoalAddEnabler(&r, 12, GE_NEAR, &v, 1, 0), -1);
  // The count is larger than the room for enablers, so the reader must stop at five and not trust
  // the number. The scripted one is among those five and passes because the answer is 1 again.
  ai.goals[1].num_enablers = 200;
  EXPECT_TRUE(GoalIsSlotEnabled(&r, 1));
  EXPECT_FALSE(GoalIsSlotEnabled(&r, 10));

  // Kind 14: the goal expires.
  GoalClearAllSlots(&r);
  Game_time = 100;
  GoalAddGoal(&r, AIG_GUARD_AREA, nullptr, 2, 1, 0, -1, 0);
  const float five = 5;
  GoalAddEnabler(&r, 2, GE_EXPIRES, &five, 1, 0);
  // The goal was added at 100 with a life of 5, so it is still current at 104.9 and gone at 105.1.
  Game_time = 104.9f;
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[2]);
  Game_time = 105.1f;
  // Choosing the current goal has a side effect: the expired goal is ended during the call and its
  // slot freed.
  EXPECT_EQ(GoalSelectCurrent(&r), nullptr);
  EXPECT_FALSE(ai.goals[2].used);
}

TEST_F(AiGoals, SelectCurrentPrefersHighLevelsAndLiveTargets) {
  object& r = Objects[bot()];
  ai_record& ai = *r.ai;
  object& me = ship({10, 10, 10});
  GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 0, 1, 0, -1, 0);
  const int32_t h = static_cast<int32_t>(me.handle);
  GoalAddGoal(&r, AIG_GET_TO_OBJ, &h, 3, 1, 0, -1, 0);
  GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 100, 50, 0, -1, 0);
  // Slot 3 beats slot 0. The blended goal in slot 4 is not chosen, though its level number is
  // higher, not even when slot 3 drops out below.
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[3]);
  Players[0].flags = PLAYER_FLAGS_DEAD;
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[0]) << "a dead player is no goal";
  Players[0].flags = 0;
  me.flags |= OF_DYING;
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[0]);
  me.flags &= ~OF_DYING;

  // A dodge goal whose shot is gone still drives, without its enablers.
  const int shot = make();
  const int32_t s = static_cast<int32_t>(Objects[shot].handle);
  GoalAddGoal(&r, AIG_DODGE_OBJ, &s, 3, 1, 0, -1, 0);
  // No distance is under -1, so this enabler shuts the goal out for as long as the shot exists.
  const float never = -1;
  GoalAddEnabler(&r, 3, GE_NEAR, &never, 1, 0);
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[0]);
  ObjDelete(shot);
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[3]);

  GoalAddGoal(&r, AIG_MELEE_TARGET, nullptr, 2, 1, 0, -1, 0);
  // The melee goal has no target of its own and follows the robot's, so this must be set before it
  // can be chosen.
  ai.target_handle = me.handle;
  // Slot 3 has to be emptied first, since it would win over the melee goal in slot 2.
  GoalClearGoal(&r, &ai.goals[3], -1);
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[2]);
  ai.flags |= AIF_NO_MELEE;
  EXPECT_EQ(GoalSelectCurrent(&r), &ai.goals[0]);

  // Slot 5 is made up by hand, without GoalAddGoal, to hold just what the scan range reads. While
  // the influence is ramped, the ramp's end of 70 sets the range.
  ai.goals[5].flags |= 0x200 | GF_RAMPED_INFLUENCE;
  ai.goals[5].used = 1;
  ai.goals[5].ramp_end = 70;
  EXPECT_FLOAT_EQ(GoalGetScanRange(&r), 70 + r.size);
  ai.goals[6] = ai.goals[5];
  // Without the ramp flag this copy counts with 200, which wins over the 70 still in slot 5.
  ai.goals[6].flags &= ~GF_RAMPED_INFLUENCE;
  EXPECT_FLOAT_EQ(GoalGetScanRange(&r), 200 + r.size);
}

TEST_F(AiGoals, EndingGoals) {
  object& r = Objects[bot()];
  ai_record& ai = *r.ai;
  GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 1, 1, GF_PERMANENT, -1, 0);
  GoalClearGoal(&r, &ai.goals[1], AIN_GOAL_COMPLETE);
  EXPECT_TRUE(ai.goals[1].used) << "a permanent goal ends only silently";
  GoalClearGoal(&r, &ai.goals[1], -1);
  EXPECT_FALSE(ai.goals[1].used);

  GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 1, 1, GF_KEEP_ON_COMPLETE, -1, 0);
  // The flag protects against completion alone; a failure ends the goal.
  GoalClearGoal(&r, &ai.goals[1], AIN_GOAL_COMPLETE);
  EXPECT_TRUE(ai.goals[1].used) << "kept on completion";
  GoalClearGoal(&r, &ai.goals[1], AIN_GOAL_FAILED);
  EXPECT_FALSE(ai.goals[1].used);

  GoalAddGoal(&r, AIG_WANDER_AROUND, nullptr, 1, 1, 0, -1, 0);
  Events().answer = 0;
  GoalClearGoal(&r, &ai.goals[1], AIN_GOAL_FAILED);
  EXPECT_TRUE(ai.goals[1].used) << "the scripts keep it";
  Events().answer = 1;

  // A goal the scripts put into the slot while they are told stays.
  Events().during = [](object* obj, int kind) {
    if (kind == AIN_GOAL_COMPLETE) GoalAddGoal(obj, AIG_GUARD_AREA, nullptr, 1, 1, 0, 99, 0);
  };
  GoalClearGoal(&r, &ai.goals[1], AIN_GOAL_COMPLETE);
  EXPECT_TRUE(ai.goals[1].used);
  EXPECT_EQ(ai.goals[1].guid, 99);
  // Left in place, the hook would add a goal again at every later completion.
  Events().during = nullptr;

  // A disabled robot's goals never end by notification.
  ai.flags |= AIF_DISABLED;
  GoalClearGoal(&r, &ai.goals[1], AIN_GOAL_COMPLETE);
  EXPECT_TRUE(ai.goals[1].used);
  ai.flags &= ~AIF_DISABLED;

  // The path is tied to its goal by uid, so clearing that goal must drop the path too.
  ai.path.goal_uid = ai.goals[1].uid;
  ai.path.num_paths = 2;
  GoalClearAllSlots(&r);
  for (const ai_goal& g : ai.goals) EXPECT_FALSE(g.used);
  EXPECT_EQ(ai.path.num_paths, 0) << "the goal's path goes with it";
  EXPECT_EQ(ai.path.goal_uid, -1);
  GoalClearAllSlots(nullptr);
}

TEST_F(AiGoals, RandomAddsAndClearsKeepTheSlotsConsistent) {
  object& r = Objects[bot()];
  ai_record& ai = *r.ai;
  // A fixed seed makes every run take the same steps, so a failure can be repeated.
  std::mt19937 rng(1234);
  const uint32_t types[] = {AIG_WANDER_AROUND, AIG_GUARD_AREA, AIG_GET_TO_POS, AIG_DODGE_OBJ, AIG_MOVE_AWAY_FROM_OBJ};
  for (int step = 0; step < 3000; step++) {
    // Half of the steps add a goal, a quarter clear one slot, and the rest clear everything once
    // in about fifty.
    const int op = static_cast<int>(rng() % 4);
    if (op < 2) {
      const int level = static_cast<int>(rng() % 6) == 5 ? 100 : static_cast<int>(rng() % 4);
      // Runs from -5000 to 24999, past both ends of the allowed 0 to 10000.
      const float influence = static_cast<float>(rng() % 30000) - 5000.0f;
      const uint32_t flags = rng() % 5 == 0 ? GF_PERMANENT : 0;
      // The first number is random, so a goal that takes an object or a room is mostly handed one
      // that does not exist.
      const int32_t block[4] = {static_cast<int32_t>(rng()), 1, 2, 3};
      const int slot = GoalAddGoal(&r, types[rng() % 5], block, level, influence, flags, step, 0);
      if (slot >= 0) {
        // The step number serves as guid and proves that the slot returned holds this goal and not
        // an older one.
        EXPECT_EQ(ai.goals[slot].guid, step);
        if (level < 4) {
          EXPECT_EQ(slot, level);
        } else {
          EXPECT_GE(slot, 4);
        }
      }
    } else if (op == 2) {
      const int slot = static_cast<int>(rng() % MAX_GOALS);
      if (ai.goals[slot].used) GoalClearGoal(&r, &ai.goals[slot], rng() % 2 ? -1 : AIN_GOAL_COMPLETE);
    } else if (rng() % 50 == 0) {
      GoalClearAllSlots(&r);
    }
    std::vector<int32_t> uids;
    for (const ai_goal& g : ai.goals) {
      if (!g.used) continue;
      EXPECT_GE(g.influence, 0);
      EXPECT_LE(g.influence, 10000);
      // The mark for a goal being ended must not outlast the call that set it.
      EXPECT_FALSE(g.flags & GF_CLEARING);
      uids.push_back(g.uid);
    }
    // Sorting puts equal uids side by side, where a single pass finds them.
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(std::adjacent_find(uids.begin(), uids.end()), uids.end()) << "uids are unique";
  }
}

// ---- Commands ----

class AiCommands : public AiNotify {
 protected:
  void SetUp() override {
    AiNotify::SetUp();
    k_ = robot_kind();
    // Gives every animation an empty frame range first, so that the alert and idle ones set next
    // are the only ones with frames.
    for (int s = 0; s < NUM_ANIMS_PER_CLASS; s++) Object_info[k_].anim[MC_FLYING][s] = {0, 0, 1.0f, 0, 0};
    Object_info[k_].anim[MC_FLYING][AS_ALERT] = {0, 10, 1.0f, 0, 0};
    Object_info[k_].anim[MC_FLYING][AS_IDLE_TO_CLASS_0 + MC_FLYING] = {10, 20, 1.0f, 0, 0};
    // Marks battery 1 but not battery 0, which is why the fire test expects anim_fire_battery to
    // change for battery 1 alone.
    Object_info[k_].static_wb[1].flags = 0x40;
    n_ = robot(k_);
    // A model with two batteries, made up for the fire command's bounds.
    for (model_ = MAX_POLY_MODELS - 1; Poly_models[model_].used; model_--) {
    }
    Poly_models[model_].used = 1;
    Poly_models[model_].num_wbs = 2;
    Objects[n_].model_num = static_cast<int16_t>(model_);
    // Room for two batteries, matching num_wbs. The two numbers must change together.
    Objects[n_].weapon_batteries = static_cast<dynamic_wb_info*>(calloc(2, sizeof(dynamic_wb_info)));
  }
  void TearDown() override {
    // The robot lets go of the model before the slot is released, and the base class cleans up
    // last.
    Objects[n_].model_num = -1;
    Poly_models[model_].used = 0;
    Poly_models[model_].num_wbs = 0;
    AiNotify::TearDown();
  }
  int k_ = -1, n_ = -1, model_ = 0;
};

TEST_F(AiCommands, FireCommandChecksTheBatteryAndTheState) {
  object& r = Objects[n_];
  ai_record& ai = *r.ai;
  // Firing may override a flinch that is pending during recoil, but not one pending while alert.
  // An idle robot refuses the shot yet starts its change to alert. Batteries 2, 21 and 400 lie
  // beyond the model's two.
  struct Case {
    uint16_t battery;
    int state, next;
    int result, want_next;
  } cases[] = {
      {1, AS_ALERT, -1, 0, AS_FIRE},
      {0, AS_FIRE_RECOIL, AS_FLINCH, 0, AS_FIRE},
      {0, AS_ALERT, AS_FLINCH, -1, AS_FLINCH},
      {0, AS_IDLE, -1, -1, AS_ALERT_TO_CLASS_0 + MC_FLYING},
      {0, AS_MELEE1, -1, -1, -1},
      {2, AS_ALERT, -1, -1, -1},
      {21, AS_ALERT, -1, -1, -1},
      {400, AS_ALERT, -1, -1, -1},
  };
  for (const Case& c : cases) {
    ai.anim_state = static_cast<int8_t>(c.state);
    ai.next_anim_state = static_cast<int8_t>(c.next);
    ai.anim_fire_battery = -1;
    // Two bytes of battery number and one of mask, copied as bytes because a struct of these would
    // be padded. 400 does not fit in one byte, so it also checks that both are read.
    uint8_t block[3];
    memcpy(block, &c.battery, 2);
    block[2] = 5;
    // A command returns 0 for done and -1 for refused, not a slot number.
    EXPECT_EQ(GoalAddGoal(&r, AIG_FIRE_AT_OBJ, block, 100, 1, 0, -1, 0), c.result) << c.battery << " " << c.state;
    EXPECT_EQ(ai.next_anim_state, c.want_next) << c.battery << " " << c.state;
    if (c.result == 0) {
      EXPECT_EQ(ai.fire_battery, c.battery);
      EXPECT_EQ(r.weapon_batteries[c.battery].anim_mask, 5);
      EXPECT_EQ(ai.anim_fire_battery, c.battery == 1 ? 1 : -1) << "only a battery with its own fire animation";
    }
  }
  for (const ai_goal& g : ai.goals) EXPECT_FALSE(g.used) << "commands take no slot";
}

TEST_F(AiCommands, AnimationAndMeleeCommands) {
  object& r = Objects[n_];
  ai_record& ai = *r.ai;
  // Going between idle and alert passes through a transition, so asking for AS_ALERT while idle
  // sets AS_ALERT_TO_CLASS_0 + MC_FLYING. The last row gives a state and a request outside the
  // table, which must be refused.
  struct Case {
    int state, next;
    int8_t ask;
    int result, want_next;
  } cases[] = {
      {AS_ALERT, -1, AS_DEATH, 0, AS_DEATH},
      {AS_ALERT, -1, AS_IDLE, 0, AS_IDLE_TO_CLASS_0 + MC_FLYING},
      {AS_ALERT, 3, AS_ALERT_VARIANT, -1, 3},
      {AS_ALERT, -1, AS_FLINCH, 0, AS_FLINCH},
      {AS_IDLE, -1, AS_ALERT, 0, AS_ALERT_TO_CLASS_0 + MC_FLYING},
      {AS_IDLE, -1, AS_IDLE_VARIANT, 0, -1},
      {AS_BIRTH, -1, AS_ALERT, 0, AS_ALERT_TO_CLASS_0 + MC_FLYING},
      {AS_BIRTH, -1, AS_FLINCH, -1, -1},
      {AS_MELEE1, -1, AS_ALERT, -1, -1},
      {AS_ALERT, AS_SCRIPTED, AS_DEATH, -1, AS_SCRIPTED},
      {100, -1, -100, -1, -1},
  };
  for (const Case& c : cases) {
    ai.anim_state = static_cast<int8_t>(c.state);
    ai.next_anim_state = static_cast<int8_t>(c.next);
    // An empty cycle leaves nothing to wait for, so the flinch rows depend on the state alone.
    r.anim_start_frame = r.anim_end_frame = 0;
    EXPECT_EQ(GoalAddGoal(&r, GOAL_DEATH_ANIM, &c.ask, 100, 1, 0, -1, 0), c.result) << c.state << " " << int(c.ask);
    EXPECT_EQ(ai.next_anim_state, c.want_next) << c.state << " " << int(c.ask);
  }
  // A flinch waits for a long alert cycle: more than 2.5 s left refuses it.
  ai.anim_state = AS_ALERT;
  ai.next_anim_state = -1;
  // Frame 2 of 10 in a 4 s cycle leaves 8 / 10 * 4 = 3.2 s, over the limit; frame 5 leaves 2 s and
  // is accepted.
  r.anim_start_frame = 0, r.anim_end_frame = 10, r.anim_frame = 2, r.anim_time = 4;
  const int8_t flinch = AS_FLINCH;
  EXPECT_EQ(GoalAddGoal(&r, GOAL_DEATH_ANIM, &flinch, 100, 1, 0, -1, 0), -1);
  r.anim_frame = 5;
  EXPECT_EQ(GoalAddGoal(&r, GOAL_DEATH_ANIM, &flinch, 100, 1, 0, -1, 0), 0);
  // The accepted flinch also hurries the alert cycle along, from 4 to 0.4.
  EXPECT_FLOAT_EQ(r.anim_time, 0.4f);

  // The last byte picks the attack: 1 gives AS_MELEE1 and 0 gives AS_MELEE2.
  const uint8_t first[4] = {0, 0, 0, 1}, second[4] = {0, 0, 0, 0};
  ai.anim_state = AS_MELEE2_RECOIL;
  EXPECT_EQ(GoalAddGoal(&r, AIG_MELEE_ATTACK, first, 100, 1, 0, -1, 0), 0);
  EXPECT_EQ(ai.next_anim_state, AS_MELEE1);
  // A second attack command replaces the first one still pending.
  EXPECT_EQ(GoalAddGoal(&r, AIG_MELEE_ATTACK, second, 100, 1, 0, -1, 0), 0);
  EXPECT_EQ(ai.next_anim_state, AS_MELEE2);
  ai.anim_state = AS_IDLE;
  // As with firing, an idle robot refuses the attack but begins to turn alert.
  EXPECT_EQ(GoalAddGoal(&r, AIG_MELEE_ATTACK, first, 100, 1, 0, -1, 0), -1);
  EXPECT_EQ(ai.next_anim_state, AS_ALERT_TO_CLASS_0 + MC_FLYING);
  EXPECT_TRUE(r.anim_flags & 0x2);
}

}  // namespace
