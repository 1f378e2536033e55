// A dying ship's model breaking into pieces, and the explosion that ends the death: the pieces with
// their attached-submodel mask, the random piece of a breakup death with pinned seeds, and what
// the explosion sets off around the ship.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/texture.h"
#include "objects/fireball.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "player/tests/player_frame_fixture.h"
#include "render/polymodel.h"
#include "services/game_module.h"
#include "tests/support/bof_writer.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::BofModel;
using ks_test::BoxChainModel;
using ks_test::FrameSeen;

class ShipBreakup : public ks_test::PlayerFrameTest {
 protected:
  void SetUp() override {
    PlayerFrameTest::SetUp();
    angle_InitTables();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitTextures();
    InitPolyModels();
  }
  void TearDown() override {
    FreeGameDLL();
    GameModuleInstallTestCalls(nullptr);
    PlayerFrameTest::TearDown();
    FreeAllPolyModels();
    cf_ClearSearchPaths();
  }

  // A model of boxes: submodel i hangs from parents[i] (-1 for the root, submodel 0).
  int model(const std::vector<int>& parents) {
    BofModel m = BoxChainModel(static_cast<int>(parents.size()));
    for (size_t i = 0; i < parents.size(); ++i) m.submodels[i].parent = parents[i];
    std::string name = "ship";
    for (int p : parents) name += "_" + std::to_string(p + 1);
    const std::string path = dir_.file(name + ".bof");
    EXPECT_TRUE(WriteBofFile(path, m));
    const int slot = LoadPolyModel(path.c_str(), 0);
    EXPECT_GE(slot, 0);
    return slot;
  }
  // The local ship in room 0, dying with that model (or none: -1), every piece attached.
  object* dying(int with_model) {
    object* ship = life(0, 0, {10, 10, 10});
    if (!ship) return nullptr;
    ship->model_num = static_cast<int16_t>(with_model);
    ship->phys.mass = 10;
    // The room was in view just now, so the effects of the breakup are made.
    Room_table[0].last_render_time = Game_time;
    ship->subobj_flags = -1;
    Player_death_info[0].model = with_model;
    Player_death_info[0].duration = 4;
    return ship;
  }
  // The submodels shown by the debris pieces in the table, as a set.
  static std::set<int> pieces() {
    std::set<int> out;
    for (int i = 0; i <= Highest_object_index; ++i) {
      if (Objects[i].type != OBJ_DEBRIS) continue;
      const uint32_t mask = static_cast<uint32_t>(Objects[i].subobj_flags);
      for (int k = 0; k < 32; ++k)
        if (mask == (1u << k)) out.insert(k);
    }
    return out;
  }
  static int effects_of(int fireball) {
    int n = 0;
    for (int i = 0; i <= Highest_vis_effect_index; ++i)
      n += Vis_effects[i].type == VIS_FIREBALL && Vis_effects[i].id == fireball && !(Vis_effects[i].flags & VF_DEAD);
    return n;
  }

  ks_test::TempDir dir_{"ks-breakup"};
};

TEST_F(ShipBreakup, PieceTakesItsChildrenAlongAndLeavesTheMask) {
  // 0 is the hull; 1 and 2 hang from it; 3 hangs from 2.
  object* ship = dying(model({-1, 0, 0, 2}));
  ASSERT_TRUE(ship);
  ship->phys.velocity = {0, 0, 0};
  BreakOffPiece(ship, 2, 30);
  EXPECT_EQ(pieces(), (std::set<int>{2, 3})) << "the child goes first, then the piece";
  EXPECT_EQ(static_cast<uint32_t>(ship->subobj_flags), ~((1u << 2) | (1u << 3)));
  EXPECT_EQ(effects_of(FB_EXPLOSION_CC), 2) << "a small fireball per piece";
  const vector v = ship->phys.velocity;
  EXPECT_GT(v * v, 0.0f) << "each piece pushes the ship away";

  // A submodel the model does not have makes no piece, but its bit still goes.
  BreakOffPiece(ship, 9, 30);
  EXPECT_EQ(pieces().size(), 2u);
  EXPECT_FALSE(static_cast<uint32_t>(ship->subobj_flags) & (1u << 9));
  BreakOffPiece(nullptr, 1, 30);
  BreakOffPiece(ship, 40, 30);
  // Its parent going later does not throw the child that flew off a second time.
  BreakOffPiece(ship, 0, 30);
  EXPECT_EQ(pieces(), (std::set<int>{0, 1, 2, 3}));
  int debris = 0;
  for (int i = 0; i <= Highest_object_index; ++i) debris += Objects[i].type == OBJ_DEBRIS;
  EXPECT_EQ(debris, 4);
}

TEST_F(ShipBreakup, AModelWhoseTreeLoopsBackBreaksEachPieceOnce) {
  object* ship = dying(model({-1, 0, 1}));
  ASSERT_TRUE(ship);
  // Submodel 2 names 1 as a child of its own, as a damaged model file might.
  poly_submodel& last = Poly_models[ship->model_num].submodel[2];
  last.children[last.num_children++] = 1;
  BreakOffPiece(ship, 1, 30);
  EXPECT_EQ(pieces(), (std::set<int>{1, 2}));
  EXPECT_EQ(static_cast<uint32_t>(ship->subobj_flags), ~((1u << 1) | (1u << 2)));
}

TEST_F(ShipBreakup, RandomPieceWithPinnedSeedsOrTheDeathCutShort) {
  const int four = model({-1, 0, 0, 0});
  const int one = model({-1});
  struct Case {
    const char* name;
    int with_model;
    uint32_t attached;  // the mask before
    int seed;
    int want_piece;  // -1 none
    bool cut_short;
  } cases[] = {
      // Seeds 1, 2 and 3 draw 41, 45 and 48: with three attached pieces each picks the first.
      {"three attached, small draw", four, 0xffffffffu, 1, 1, false},
      {"one attached of three", four, 0x1u | (1u << 3), 2, 3, false},
      {"no piece left", four, 0x1u, 3, -1, true},
      {"one submodel only", one, 0xffffffffu, 1, -1, false},
      {"no model", -1, 0xffffffffu, 1, -1, true},
  };
  for (const Case& c : cases) {
    FreeAllObjects();
    InitObjects();
    object* ship = dying(c.with_model);
    ASSERT_TRUE(ship) << c.name;
    ship->subobj_flags = static_cast<int32_t>(c.attached);
    Game_rand_seed = c.seed;
    BreakOffRandomPiece(ship, 25);
    const std::set<int> want = c.want_piece < 0 ? std::set<int>{} : std::set<int>{c.want_piece};
    EXPECT_EQ(pieces(), want) << c.name;
    EXPECT_EQ(Player_death_info[0].duration == 0, c.cut_short) << c.name;
  }

  // The pick over the attached pieces: k = attached * random / 32767 + 1, counted in index order.
  FreeAllObjects();
  InitObjects();
  object* ship = dying(four);
  ASSERT_TRUE(ship);
  int seed = 1;
  for (;; ++seed) {
    Game_rand_seed = seed;
    if (3 * game_rand() / 32767 + 1 == 3) break;
  }
  Game_rand_seed = seed;
  BreakOffRandomPiece(ship, 25);
  EXPECT_EQ(pieces(), (std::set<int>{3})) << "seed " << seed;
}

TEST_F(ShipBreakup, ExplosionBreaksEveryPieceRingsSoundsAndBlasts) {
  static std::vector<std::string> events;
  events.clear();
  static const game_module_calls module{[](int event, dllinfo* info) {
    events.push_back(std::to_string(event) + " " + std::to_string(info->subject_handle) + " " +
                     std::to_string(info->other_handle));
  }};
  GameModuleInstallTestCalls(&module);
  ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
  object* ship = dying(model({-1, 0, 0, 2}));
  ASSERT_TRUE(ship);
  ship->size = 4;
  // A robot beside the ship feels the blast.
  const int k = kind(OBJ_ROBOT, "Bystander");
  const vector near{14, 10, 10};
  const int rn = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k), 0, &near);
  ASSERT_GE(rn, 0);
  object& robot = Objects[rn];
  robot.movement_type = MT_PHYSICS;
  robot.phys.mass = 1;
  robot.phys.velocity = {0, 0, 0};
  robot.shields = 100;
  robot.flags |= OF_DESTROYABLE;
  robot.size = 1;

  PlayerShipExplode(ship, 40);
  const std::string h = std::to_string(static_cast<int32_t>(ship->handle));
  EXPECT_EQ(events, std::vector<std::string>{std::to_string(0x501) + " " + h + " " + h});
  EXPECT_EQ(pieces(), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(ship->subobj_flags, 0);
  EXPECT_EQ(ship->render_type, RT_NONE);
  EXPECT_FLOAT_EQ(ship->impact_size, 12);
  EXPECT_FLOAT_EQ(ship->impact_player_damage, 36);
  EXPECT_FLOAT_EQ(ship->impact_generic_damage, 36);
  EXPECT_FLOAT_EQ(ship->impact_force, 24);
  EXPECT_GT(robot.phys.velocity.x, 0) << "pushed away from the ship";
  EXPECT_LT(robot.shields, 100);
  EXPECT_EQ(FrameSeen().sounds, std::vector<int>{4}) << "the explosion's sound";
  EXPECT_TRUE(Players[0].flags & PLAYER_FLAGS_DEAD);
}

TEST_F(ShipBreakup, BreakupDeathShedsTwoPiecesThenExplodesWithTheRest) {
  object* ship = life(0, 0, {10, 10, 10});
  ASSERT_TRUE(ship);
  const int four = model({-1, 0, 0, 0});
  ship->dying_model_num = static_cast<int16_t>(four);
  ship->shields = -30;
  InitiatePlayerDeath(ship, 0, DEATH_BREAKUP);
  ASSERT_EQ(Player_death_info[0].model, four);
  for (int i = 0; i < 200 && Player_death_info[0].pieces < 2; i++) frames(0, 1);
  EXPECT_EQ(pieces().size(), 2u) << "two pieces fly off during the death";
  EXPECT_FALSE(Players[0].flags & PLAYER_FLAGS_DEAD);
  for (int i = 0; i < 200 && !(Players[0].flags & PLAYER_FLAGS_DEAD); i++) frames(0, 1);
  EXPECT_EQ(pieces(), (std::set<int>{1, 2, 3})) << "the explosion takes the third";
  EXPECT_GE(Game_time - Player_death_info[0].start_time, 4.0f);
}

}  // namespace
