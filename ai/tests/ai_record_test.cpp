// The AI record's layout, its set-up from a kind's settings, the level-start pass with the guide
// robots, the target helpers, the AI types' preset goals and the friend-or-foe rules.
#include <cmath>
#include <cstddef>
#include <limits>

#include "ai/tests/ai_fixture.h"
#include "common/netgame.h"
#include "objects/matcen.h"
#include "objects/object_model.h"
#include "player/weapon_fire.h"
#include "tests/support/markdown_table.h"

namespace {

using ai_test::AiTest;
using ai_test::Events;
using ks_test::ModelRand;

// Checks that an AI record is laid out, filled and updated as the game expects. Robots are created
// from kinds whose settings the tests edit beforehand, because creating a robot already runs the
// set-up that copies those settings into its record. Some tests then call AISetupObject or
// AIInitAll again to see old values overwritten. The later tests start from such records and look
// at target loss, preset goals and team relations. They share the game's globals, such as
// Game_time, Game_difficulty, Netgame and Buddy_handle, so each value has to be set before the
// call that reads it.
class AiRecord : public AiTest {};

// Sizes and offsets are compared as plain numbers, so adding, reordering or resizing a member
// fails here before it can shift the bytes of a saved record. Array elements are worked out by
// stride: the used field of goal 9 sits at 168 + 9 * 296 + 288 = 3120, and the spare field of
// enabler 4 at 76 + 4 * 24 + 20 = 192 inside its goal.
TEST_F(AiRecord, LayoutsMatchTheSavedGameFormat) {
  struct Field {
    const char* name;
    size_t at, want;
  } fields[] = {
      {"ai_record", sizeof(ai_record), 3488},
      {"ai_goal", sizeof(ai_goal), 296},
      {"goal_enabler", sizeof(goal_enabler), 24},
      {"ai_path", sizeof(ai_path), 56},
      {"ai_memory", sizeof(ai_memory), 16},
      {"path", offsetof(ai_record, path), 4},
      {"sound", offsetof(ai_record, sound), 112},
      {"fire_battery", offsetof(ai_record, fire_battery), 159},
      {"goals", offsetof(ai_record, goals), 168},
      {"goals[9].used", offsetof(ai_record, goals) + 9 * sizeof(ai_goal) + offsetof(ai_goal, used),
       168 + 9 * 296 + 288},
      {"memory", offsetof(ai_record, memory), 3292},
      {"fear_params", offsetof(ai_record, fear_params), 3272},
      {"think_value", offsetof(ai_record, think_value), 3416},
      {"orient_before_turn", offsetof(ai_record, orient_before_turn), 3452},
      {"goal.enablers[4].spare", offsetof(ai_goal, enablers) + 4 * 24 + offsetof(goal_enabler, spare), 76 + 96 + 20},
      {"path.last_node", offsetof(ai_path, last_node), 36},
      {"memory.hits_made", offsetof(ai_memory, hits_made), 12},
  };
  for (const Field& f : fields) EXPECT_EQ(f.at, f.want) << f.name;
}

// Set-up, field by field, against the order of draws the demos replay.
TEST_F(AiRecord, SetupFillsEveryFieldWithDrawsInOrder) {
  // The kind is edited before the robot is made and has distinct numbers in each slot, so a value
  // copied from the wrong index shows up. For example, tuning_b[4] is 0.5 and must arrive in
  // vision_params[4], and tuning_c[7] is 8 and must arrive in behaviour_params[7].
  const int k = robot_kind(AIT_FLYLANDER);
  object_info& oi = Object_info[k];
  ai_info& info = *oi.ai;
  info.ai_flags = AIF_RANDOMIZE | AIF_FLINCH;
  info.ai_sounds[3] = 7;
  info.ai_byte_2 = 4;
  info.notify_flags = 0x10;
  for (int i = 0; i < 5; i++) info.tuning_b[i] = 0.1f * (i + 1);
  for (int i = 0; i < 9; i++) info.tuning_c[i] = 1.0f + i;
  info.terrain_values[0] = 3;
  info.terrain_values[1] = 20;
  info.terrain_values[2] = 40;
  oi.anim[MC_FLYING][AS_IDLE] = {5, 15, 2.0f, 0, 0};
  const int n = robot(k);
  object& obj = Objects[n];
  obj.shields = 77;
  Game_time = 50;
  Game_difficulty = 0;
  // Leftover values that the second set-up has to replace: awareness must return to 0 and the
  // target handle to none.
  obj.ai->awareness = 90;
  obj.ai->target_handle = 1234;

  // Both generators start from 77 here, after the robot was made, since its creation ran a set-up
  // of its own that may have drawn numbers. From this point each m.next() must stand for one draw
  // of the game, in the same order.
  game_srand(77);
  ModelRand m{77};
  ASSERT_TRUE(AISetupObject(&obj, 2, AIT_FLYLANDER, MC_FLYING));
  const float think = 3.0f + 2.0f * (static_cast<float>(m.next()) / 32767.0f);
  // The idle frame runs between the row's two frames, 5 and 15, with the draw weighting the first
  // one: a draw of 0 gives frame 15, the largest draw gives frame 5.
  const float r_frame = static_cast<float>(m.next()) / 32767.0f;
  const float vis = static_cast<float>(m.next()) / 32767.0f;
  float motion[3] = {10, 11, 12};
  // Each motion value is spread by up to 8 percent either way around the middle of the draw range.
  // A speed of 10 becomes 9.2 for a draw of 0 and 10.8 for 32767, and the 0.7 for difficulty 0
  // then brings it to between 6.44 and 7.56.
  for (float& v : motion) v *= 1.0f + 0.08f * (static_cast<float>(m.next()) - 16383.5f) / 16383.5f;
  // Comparing the seeds proves the number of draws as well as their order: one for the think
  // interval, one for the frame, one for the visibility check and three for motion. An extra draw
  // would leave the fields right but shift all later random numbers in a replay.
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), m.seed) << "six draws, no more";

  const ai_record& ai = *obj.ai;
  EXPECT_FLOAT_EQ(ai.think_interval, think);
  EXPECT_FLOAT_EQ(obj.anim_frame, 15 * (1 - r_frame) + 5 * r_frame);
  EXPECT_FLOAT_EQ(ai.next_vis_check_time, 50 + vis);
  EXPECT_FLOAT_EQ(ai.max_velocity, motion[0] * 0.7f) << "randomised, then scaled for difficulty 0";
  EXPECT_FLOAT_EQ(ai.max_delta_velocity, motion[1]);
  EXPECT_FLOAT_EQ(ai.max_turn_rate, motion[2] * 0.7f);
  // From here on no random factor is expected, even with AIF_RANDOMIZE set. Some values arrive
  // unchanged and others are scaled, such as 16 * 0.2 = 3.2, 17 * 1.1 = 18.7 and 18 * 0.04 = 0.72.
  EXPECT_FLOAT_EQ(ai.script_float, 13);
  EXPECT_FLOAT_EQ(ai.speed_fraction_3, 14);
  EXPECT_FLOAT_EQ(ai.speed_fraction_2, 15);
  EXPECT_FLOAT_EQ(ai.speed_fraction_1, 16 * 0.2f);
  EXPECT_FLOAT_EQ(ai.circle_distance, 17 * 1.1f);
  EXPECT_FLOAT_EQ(ai.dodge_chance, 18 * 0.04f);
  EXPECT_FLOAT_EQ(ai.melee_damage[1], 20);
  EXPECT_FLOAT_EQ(ai.melee_latency[1], 22);
  EXPECT_EQ(ai.sound[3], 7);
  EXPECT_EQ(ai.movement_subtype, 4);
  EXPECT_EQ(ai.flags, AIF_RANDOMIZE | AIF_FLINCH);
  EXPECT_EQ(ai.notify_flags, 0x10u | AI_NOTIFY_ALWAYS);
  EXPECT_FLOAT_EQ(ai.fov, 0.5f);
  EXPECT_FLOAT_EQ(ai.vision_params[4], 0.5f);
  EXPECT_FLOAT_EQ(ai.behaviour_params[7], 8);
  EXPECT_FLOAT_EQ(ai.move_param, 3);
  EXPECT_FLOAT_EQ(ai.terrain_height_max, 40);
  EXPECT_EQ(ai.path.goal_uid, -1);
  EXPECT_EQ(ai.path.num_paths, 0);
  // The memory slots all start from the object's current shields, which were set to 77 before the
  // call, and not from the kind's settings.
  for (const ai_memory& mem : ai.memory) EXPECT_FLOAT_EQ(mem.shields, 77);
  EXPECT_EQ(ai.anim_state, AS_IDLE);
  EXPECT_EQ(ai.next_anim_state, -1);
  EXPECT_EQ(obj.anim_flags, 1u);
  EXPECT_FLOAT_EQ(obj.anim_time, 2);
  EXPECT_EQ(ai.script_byte, 255);
  EXPECT_EQ(ai.anim_sound, -1);
  EXPECT_EQ(ai.status, 0u);
  // Times are stored relative to Game_time, which is 50. The next dodge at 49 is already due,
  // while the last sight and hearing of a target lie 14 seconds back, at 36.
  EXPECT_FLOAT_EQ(ai.next_dodge_time, 49);
  for (float t : ai.last_sound_time) EXPECT_FLOAT_EQ(t, 50);
  EXPECT_EQ(ai.target_handle, OBJECT_HANDLE_NONE);
  EXPECT_EQ(Events().count(n, AIN_TARGET_GONE), 0) << "the old target is overwritten, not checked";
  EXPECT_FLOAT_EQ(ai.last_see_target_time, 36);
  EXPECT_FLOAT_EQ(ai.last_hear_target_time, 36);
  EXPECT_FLOAT_EQ(ai.last_seen_by_player_time, -1);
  EXPECT_FLOAT_EQ(ai.target_hold_time, 50);
  EXPECT_FLOAT_EQ(ai.next_melee_time, 50);
  EXPECT_FLOAT_EQ(ai.awareness, 0);
  EXPECT_FLOAT_EQ(ai.dist_to_target, 1);
  EXPECT_FLOAT_EQ(ai.dist_to_target_seen, 10000);
  // With no target, the position falls back to the robot's own and the direction to its forward
  // vector, so code that reads them before a target is chosen finds usable values.
  EXPECT_FLOAT_EQ(ai.last_target_pos.x, obj.pos.x);
  EXPECT_FLOAT_EQ(ai.vec_to_target.z, obj.orient.fvec.z);
}

TEST_F(AiRecord, SetupCases) {
  // The conditions come first, then the expected results. A want_mt of 0 means that the movement
  // type is not checked in that case.
  struct Case {
    const char* what;
    int cls;
    bool parent, matcen, birth_frames, stand_frames, exempt;
    int want_state, want_next, want_class;
    uint8_t want_mt;
    float want_speed;  // max_velocity after difficulty 0
  } cases[] = {
      {"level robot loops idle", MC_FLYING, false, false, true, false, false, AS_IDLE, -1, MC_FLYING, 0, 7.0f},
      {"matcen robot is born", MC_FLYING, false, true, true, false, false, AS_BIRTH, AS_IDLE, MC_FLYING, 0, 7.0f},
      {"child robot is born", MC_FLYING, true, false, true, false, false, AS_BIRTH, AS_IDLE, MC_FLYING, 0, 7.0f},
      {"no birth frames", MC_FLYING, true, false, false, false, false, AS_IDLE, -1, MC_FLYING, 0, 7.0f},
      {"walker keeps its speed", MC_WALKING, false, false, false, false, false, AS_IDLE, -1, MC_WALKING, MT_WALKING,
       10.0f},
      {"walker that can stand", MC_WALKING, false, false, false, true, false, AS_ALERT, -1, MC_STANDING, MT_WALKING,
       10.0f},
      {"exempt kind", MC_FLYING, false, false, false, false, true, AS_IDLE, -1, MC_FLYING, 0, 10.0f},
  };
  // At difficulty 0 the base speed of 10 becomes 7 for the flying cases. The walkers and the
  // exempt kind keep 10.
  Game_difficulty = 0;
  for (const Case& c : cases) {
    const int k = robot_kind();
    object_info& oi = Object_info[k];
    oi.ai->movement_class = static_cast<uint8_t>(c.cls);
    if (c.exempt) oi.flags |= 0x1000;
    // Whether a state can be used depends on the frames filled in here. Birth needs its own frames
    // and also a parent or a matcen, so the first case has birth frames and still starts idle. A
    // walker with standing alert frames changes to the standing class but keeps its walking
    // movement type.
    oi.anim[c.cls][AS_IDLE] = {1, 9, 1.0f, 0, 0};
    if (c.birth_frames) oi.anim[c.cls][AS_BIRTH] = {20, 30, 3.0f, 0, 0};
    if (c.stand_frames) oi.anim[MC_STANDING][AS_ALERT] = {2, 4, 1.0f, 0, 0};
    const int parent = make();
    // The flag is global and read while the robot is being created, so it is raised just around
    // that call. Left set, it would make later robots of the loop count as matcen products too.
    Matcen_producing_object = c.matcen;
    const int n = robot(k, {5, 5, 5}, c.parent ? Objects[parent].handle : OBJECT_HANDLE_NONE);
    Matcen_producing_object = false;
    ASSERT_GE(n, 0);
    const object& obj = Objects[n];
    if (c.want_mt) {
      EXPECT_EQ(obj.movement_type, c.want_mt) << c.what;
    }
    EXPECT_EQ(obj.ai->anim_state, c.want_state) << c.what;
    EXPECT_EQ(obj.ai->next_anim_state, c.want_next) << c.what;
    EXPECT_EQ(obj.ai->movement_class, c.want_class) << c.what;
    EXPECT_FLOAT_EQ(obj.ai->max_velocity, c.want_speed) << c.what;
    if (c.want_state == AS_BIRTH) {
      // A birth plays with flag 2 from its first frame, 20, over 3 seconds and has idle queued as
      // the next state. The looping idle of the previous test has flag 1 and no next state.
      EXPECT_EQ(obj.anim_flags, 2u) << c.what;
      EXPECT_FLOAT_EQ(obj.anim_frame, 20) << c.what;
      EXPECT_FLOAT_EQ(obj.anim_time, 3) << c.what;
    }
  }
}

TEST_F(AiRecord, SetupTeamsGuideRobotsSoundsAndBadPages) {
  const int k = robot_kind();
  Object_info[k].anim[MC_FLYING][AS_IDLE] = {1, 9, 1.0f, 12, 0};
  object& owner = ship();
  const int n = robot(k, {5, 5, 5}, owner.handle);
  EXPECT_EQ(Objects[n].ai->flags & AIF_TEAM_MASK, AIF_TEAM_PLAYER) << "a robot of a player fights on its side";
  EXPECT_EQ(Objects[n].ai->anim_sound, 12) << "a placed object plays its state's sound";

  // The object being made up still has a handle of generation 0: no sound yet.
  object& fresh = Objects[n];
  fresh.handle &= HANDLE_OBJNUM_MASK;
  AISetupObject(&fresh, 2, 0, MC_FLYING);
  EXPECT_EQ(fresh.ai->anim_sound, -1);

  // The guide robots dodge.
  make_guidebot_kind();
  const int bot = robot(0);
  EXPECT_TRUE(Objects[bot].ai->flags & AIF_DODGE);

  // A damaged page: NaN speeds and view, a movement class past the table's rows.
  const int bad = robot_kind(AIT_FLYLANDER, "Broken");
  // The settings must be spoiled before robot() is called, since creation copies them. Set-up has
  // to replace what is not a finite number: a NaN speed or field of view becomes 0, and an
  // infinite turn rate becomes some finite value.
  Object_info[bad].ai->tuning_a[0] = std::numeric_limits<float>::quiet_NaN();
  Object_info[bad].ai->tuning_a[2] = std::numeric_limits<float>::infinity();
  Object_info[bad].ai->field_of_view = std::numeric_limits<float>::quiet_NaN();
  Object_info[bad].ai->movement_class = 9;
  const int b = robot(bad);
  ASSERT_GE(b, 0);
  EXPECT_FLOAT_EQ(Objects[b].ai->max_velocity, 0);
  EXPECT_TRUE(std::isfinite(Objects[b].ai->max_turn_rate));
  EXPECT_FLOAT_EQ(Objects[b].ai->fov, 0);
  // Class 9 has no row in the animation table, so goals that depend on an animation state must be
  // refused with -1 instead of indexing past the end. The pending state has to stay at -1 as well,
  // or a later frame would use it for the same lookup.
  int8_t state = AS_IDLE;
  EXPECT_EQ(GoalAddGoal(&Objects[b], GOAL_DEATH_ANIM, &state, 100, 1, 0, -1, 0), -1) << "no row to look in";
  const uint8_t melee[4] = {0, 0, 0, 1};
  Objects[b].ai->anim_state = AS_IDLE;
  EXPECT_EQ(GoalAddGoal(&Objects[b], AIG_MELEE_ATTACK, melee, 100, 1, 0, -1, 0), -1);
  EXPECT_EQ(Objects[b].ai->next_anim_state, -1) << "no state past the table is asked for";
}

// ---- The level start ----

TEST_F(AiRecord, InitAllSetsUpRobotsAndHidesTheGuideRobotInSinglePlayer) {
  make_guidebot_kind();
  const int k = robot_kind();
  object& me = ship();
  const int n = robot(k);
  // These globals and the awareness are given values that a fresh level must not have, so the
  // zeros below can only come from AIInitAll. Filling Buddy_handle with 5 likewise shows that the
  // unused entries are really written.
  Objects[n].ai->awareness = 70;
  Robots_engaging_player = 3;
  Num_rendered_ai = 2;
  for (uint32_t& h : Buddy_handle) h = 5;
  AIInitAll();
  EXPECT_FLOAT_EQ(Objects[n].ai->awareness, 0) << "set up again";
  EXPECT_EQ(Robots_engaging_player, 0);
  EXPECT_EQ(Num_rendered_ai, 0);
  object* bot = ObjGet(Buddy_handle[0]);
  ASSERT_NE(bot, nullptr);
  // The guide robot exists from the start but is hidden as a ghost, with its real type kept in
  // saved_type. It belongs to the player's ship and shares its room.
  EXPECT_EQ(bot->type, OBJ_GHOST);
  EXPECT_EQ(bot->saved_type, OBJ_ROBOT);
  EXPECT_EQ(bot->parent, me.handle);
  EXPECT_EQ(bot->room, me.room);
  EXPECT_TRUE(bot->ai->flags & AIF_DODGE);
  for (int i = 1; i < MAX_BUDDY_HANDLES; i++) EXPECT_EQ(Buddy_handle[i], OBJECT_HANDLE_NONE);

  // A ghosted guide robot hears only its commands; a stale handle is no object.
  ks_test::RecordScriptsOf(bot);
  uint8_t command[16] = {3, 1};
  EXPECT_TRUE(AINotify(bot, AIN_GUIDEBOT_COMMAND, command));
  ASSERT_NE(Events().find(OBJNUM(bot), AIN_GUIDEBOT_COMMAND), nullptr);
  // The script must receive the caller's own pointer, not a copy, because the test compares
  // addresses.
  EXPECT_EQ(Events().find(OBJNUM(bot), AIN_GUIDEBOT_COMMAND)->special, command);
  EXPECT_FALSE(AINotify(bot, AIN_FRAME, nullptr));
  // The handle is copied first, as the object behind it is deleted next and the lookup must then
  // find nothing.
  const uint32_t h = Buddy_handle[0];
  ObjDelete(OBJNUM(bot));
  EXPECT_FALSE(AINotify(ObjGet(h), AIN_GUIDEBOT_COMMAND, command));
}

TEST_F(AiRecord, InitAllGuideRobotsInANetworkGame) {
  make_guidebot_kind();
  object& me = ship();
  // One player alone has an object, yet the server case expects 32 guide robots, so their number
  // does not follow from the ships present.
  for (player& p : Players) p.objnum = -1;
  Players[0].objnum = OBJNUM(&me);
  struct Case {
    uint8_t role;
    uint32_t flags;
    int made;
  } cases[] = {{LR_SERVER, 0x40, 32}, {LR_SERVER, 0, 0}, {LR_CLIENT, 0x40, 0}};
  for (const Case& c : cases) {
    GameModeFlags = 4;
    Netgame.local_role = c.role;
    Netgame.flags = c.flags;
    AIInitAll();
    int made = 0;
    for (uint32_t h : Buddy_handle) {
      object* bot = ObjGet(h);
      if (!bot) continue;
      made++;
      EXPECT_EQ(bot->type, OBJ_GHOST);
      // Each case deletes its robots, so a handle left over from the first case cannot resolve and
      // be counted in the cases that expect none.
      ObjDelete(OBJNUM(bot));
    }
    EXPECT_EQ(made, c.made) << int(c.role) << " " << c.flags;
    if (c.made) {
      EXPECT_NE(Buddy_handle[0], OBJECT_HANDLE_NONE);
    }
  }
}

// ---- Targets ----

TEST_F(AiRecord, StaleTargetIsClearedBeforeItIsNotified) {
  const int k = robot_kind();
  const int n = robot(k);
  object& r = Objects[n];
  const int t = make();
  const uint32_t old = Objects[t].handle;
  r.ai->target_handle = old;
  EXPECT_TRUE(AICheckTarget(&r));
  ObjDelete(t);

  // The scripts pick a new target while they are told the old one is gone: it stays.
  static uint32_t picked;
  // The variable is static so that the callback can reach it without a capture.
  picked = Objects[make()].handle;
  Events().during = [](object* obj, int kind) {
    if (kind == AIN_TARGET_GONE) obj->ai->target_handle = picked;
  };
  // The check reports the loss of the old target even though the script has already picked a
  // living one, and the next call returns true for that one. This works because the handle is
  // cleared before the notification; clearing it afterwards would wipe out the script's choice.
  EXPECT_FALSE(AICheckTarget(&r));
  ASSERT_EQ(Events().count(n, AIN_TARGET_GONE), 1);
  EXPECT_EQ(Events().find(n, AIN_TARGET_GONE)->it, old);
  EXPECT_EQ(r.ai->target_handle, picked);
  EXPECT_TRUE(AICheckTarget(&r));
  EXPECT_EQ(Events().count(n, AIN_TARGET_GONE), 1) << "told once";

  AIChangeTarget(&r, OBJECT_HANDLE_NONE);
  EXPECT_EQ(r.ai->target_handle, OBJECT_HANDLE_NONE);
  EXPECT_FLOAT_EQ(r.ai->last_target_pos.y, r.pos.y);
}

// ---- Presets ----

TEST_F(AiRecord, TypePresetsInstallTheirGoals) {
  // The slots and types are parallel lists in ascending slot order. Slot numbers are compared too,
  // so a preset that installs the right goal in the wrong slot fails.
  struct Case {
    uint8_t type;
    std::vector<int> slots;
    std::vector<uint32_t> types;
  } cases[] = {
      {AIT_FLYLANDER, {}, {}},
      {AIT_STALKER, {1}, {AIG_WANDER_AROUND}},
      {AIT_EVADER1, {1, 4}, {AIG_MOVE_AWAY_FROM_OBJ, AIG_GET_AROUND_OBJ}},
      {AIT_EVADER2, {1, 4}, {AIG_GUARD_AREA, AIG_GET_AROUND_OBJ}},
      {AIT_MELEE1, {1, 2, 4}, {AIG_MOVE_AWAY_FROM_OBJ, AIG_GET_TO_OBJ, AIG_MELEE_TARGET}},
      {AIT_HERD1, {}, {}},
  };
  for (const Case& c : cases) {
    const int n = robot(robot_kind(c.type));
    const ai_record& ai = *Objects[n].ai;
    std::vector<int> slots;
    std::vector<uint32_t> types;
    for (int s = 0; s < MAX_GOALS; s++)
      if (ai.goals[s].used) {
        slots.push_back(s);
        types.push_back(ai.goals[s].type);
      }
    EXPECT_EQ(slots, c.slots) << int(c.type);
    EXPECT_EQ(types, c.types) << int(c.type);
    if (c.type == AIT_MELEE1) {
      EXPECT_EQ(ai.goals[1].num_enablers, 2);
      EXPECT_EQ(ai.goals[2].num_enablers, 3);
      EXPECT_EQ(ai.goals[2].enablers[0].mask, AIS_MELEE_ENGAGED);
      EXPECT_EQ(ai.goals[2].enablers[1].ivalue, 15);
      EXPECT_FLOAT_EQ(ai.goals[2].circle_dist, -100);
      EXPECT_EQ(ai.goals[4].flags, 0x1u | 0x14u | GF_OBJECT);
    }
    if (c.type == AIT_EVADER1) {
      EXPECT_TRUE(ai.goals[1].flags & GF_USE_AI_TARGET);
      // The distance is taken from the finished record, not from the kind's page, so any scaling
      // done by set-up is included.
      EXPECT_FLOAT_EQ(ai.goals[4].circle_dist, 0.55f * ai.circle_distance);
      EXPECT_FLOAT_EQ(ai.goals[4].influence, 3);
    }
    if (c.type == AIT_EVADER2) {
      EXPECT_FLOAT_EQ(ai.goals[1].circle_dist, 2 * Objects[n].size);
    }
  }
}

// ---- Teams ----

TEST_F(AiRecord, FriendOrFoeTable) {
  object& p0 = ship();
  const int k = robot_kind();
  // Makes a robot whose team bits are exactly those passed in, clearing what set-up chose,
  // including the team a parent would give. The movement type is forced to physics because a robot
  // that cannot move is judged differently, as the turret case shows.
  auto bot = [&](uint32_t team_flags, uint32_t parent = OBJECT_HANDLE_NONE) -> object* {
    object* o = &Objects[robot(k, {5, 5, 5}, parent)];
    o->ai->flags = (o->ai->flags & ~(AIF_TEAM_MASK | AIF_NEUTRAL_UNTIL_HIT)) | team_flags;
    o->movement_type = MT_PHYSICS;
    return o;
  };
  object* r0 = bot(AIF_TEAM_ROBOT);
  object* r1 = bot(AIF_TEAM_ROBOT);
  object* pr = bot(AIF_TEAM_PLAYER);
  object* owned = bot(AIF_TEAM_PLAYER, p0.handle);
  object* hostile = bot(AIF_TEAM_HOSTILE);
  object* neutral = bot(AIF_TEAM_NEUTRAL);
  object* until_hit = bot(AIF_NEUTRAL_UNTIL_HIT);
  object* angry = bot(AIF_TEAM_NEUTRAL);
  angry->ai->target_handle = p0.handle;
  object* turret = bot(AIF_TEAM_ROBOT);
  turret->movement_type = MT_NONE;
  object* plain = &Objects[make()];
  // Friend and enemy are separate answers, and both may be false: a player and a neutral robot
  // ignore each other until the robot targets that player. Hostile robots are enemies even of one
  // another.
  struct Case {
    const char* what;
    object *me, *other;
    bool friend_, enemy;
  } cases[] = {
      // The cases the players'-side rule answered before the teams existed.
      {"player and robot", &p0, r0, false, true},
      {"robot and player", r0, &p0, false, true},
      {"two robots", r0, r1, true, false},
      {"players' robot and robot", pr, r0, false, true},
      {"player and players' robot", &p0, pr, true, false},
      {"null", nullptr, r0, false, false},
      {"no record", r0, plain, false, false},
      // Teams.
      {"owned robot and its owner", owned, &p0, true, false},
      {"hostile and robot", hostile, r0, false, true},
      {"robot and hostile", r0, hostile, false, true},
      {"hostile and hostile", hostile, bot(AIF_TEAM_HOSTILE), false, true},
      {"neutral and neutral", neutral, until_hit, true, false},
      {"player and neutral", &p0, neutral, false, false},
      {"player and neutral that targets it", &p0, angry, false, true},
      {"neutral and its target", angry, &p0, false, true},
      {"robot and still turret", r1, turret, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AIIsFriendOf(c.me, c.other), c.friend_) << c.what;
    EXPECT_EQ(AIIsEnemyOf(c.me, c.other), c.enemy) << c.what;
  }
  // Player teams have the form 0x10000 plus the player number plus one, so player 0 and the robot
  // it owns both give 0x10001.
  EXPECT_EQ(AIGetTeam(&p0), 0x10001);
  EXPECT_EQ(AIGetTeam(owned), 0x10001);
  EXPECT_EQ(AIGetTeam(until_hit), AI_TEAM_NEUTRAL);

  // Two players of a network game without teams: one side unless every player is its own.
  object& p3 = Objects[make()];
  p3.type = OBJ_PLAYER;
  p3.id = 3;
  Players[3] = player{};
  // A team of -1 leaves player 3 without a team, so its side depends on the game flags set below.
  Players[3].team = -1;
  object* owned3 = bot(AIF_TEAM_PLAYER, p3.handle);
  GameModeFlags = 4;
  Netgame.flags = 0;
  EXPECT_EQ(AIGetTeam(&p3), 0x10001);
  EXPECT_TRUE(AIIsFriendOf(&p0, &p3));
  EXPECT_FALSE(AIIsEnemyOf(&p0, &p3));
  // The owned robot takes its number from its owner, 0x10000 + 3 + 1 = 0x10004, while the owner
  // itself shares 0x10001 with player 0. The two numbers differ, so friendship with the owner must
  // come from the parent link, and player 0 is neither friend nor enemy to the robot.
  EXPECT_EQ(AIGetTeam(owned3), 0x10004);
  EXPECT_FALSE(AIIsFriendOf(&p0, owned3));
  EXPECT_FALSE(AIIsEnemyOf(&p0, owned3));
  EXPECT_TRUE(AIIsFriendOf(owned3, &p3)) << "its owner";
  Netgame.flags = NGF_PLAYERS_OWN_SIDE;
  EXPECT_FALSE(AIIsFriendOf(&p0, &p3));
  EXPECT_TRUE(AIIsEnemyOf(&p0, &p3));
  p3.type = OBJ_VIEWER;
}

}  // namespace
