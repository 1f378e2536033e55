// The visual-effect pool: allocation to exhaustion and back, the highest index, the 5-second rule,
// the rooms' lists, queued and immediate deletion with the object system's end-of-frame pass, the
// per-frame update (life, snow, following an object's posed model or the viewer), effect light on
// a lightmapped floor, the sprays checked draw by draw against a model of the game generator, and
// hostile calls as a game module could make them.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "files/lightmap.h"
#include "common/game_detail.h"
#include "objects/fireball.h"
#include "objects/object_model.h"
#include "objects/vis_effect.h"
#include "objects_fixture.h"
#include "physics/phys_state.h"
#include "platform/gamerand.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "tests/support/bof_writer.h"
#include "tests/support/lighting_kit.h"
#include "tests/support/output_capture.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "view/terrain_render.h"

using namespace ks_test;

namespace {

// The top bit marks a terrain cell and the low bits hold its number, so this is cell 5. As an int
// the value is negative, yet it is a usable place, unlike the plain -1 that stands for no room.
constexpr int kCell = static_cast<int>(0x80000000u | 5u);

// The game generator written out again: seed = seed * 214013 + 2531011, bits 16 to 30.
struct RandModel {
  uint32_t seed;
  // The unsigned product wraps at 32 bits, which the generator relies on. From seed 1 the new seed
  // is 2745024, and its bits 16 to 30 give 41. Tests compare the final seed as well as the values,
  // so one draw too many or too few shows up.
  int next() {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7FFF);
  }
  // Three draws of an upward-biased direction, divided by the approximate length.
  vector direction() {
    // The three draws are separate statements because their order matters: x first, then y, then
    // z. x and z range from -50 to 49 and y from 0 to 99, which is where the upward bias comes
    // from.
    const float x = static_cast<float>(next() % 100 - 50);
    const float y = static_cast<float>(next() % 100);
    const float z = static_cast<float>(next() % 100 - 50);
    const double len = ApproxDistanceModel({x, y, z}, {0, 0, 0});
    // Draws that reduce to 50, 0 and 50 give a zero vector. It is returned as it is, to keep the
    // division below from dividing by zero.
    if (len == 0) return {0, 0, 0};
    return {static_cast<float>(x / len), static_cast<float>(y / len), static_cast<float>(z / len)};
  }
};

// Counts by scanning the records, independently of Num_vis_effects, so a test can tell a reset
// counter from a pool that is really empty.
int used_count() {
  int n = 0;
  for (int i = 0; i < MAX_VIS_EFFECTS; i++) n += VisEffectRecordValid(i);
  return n;
}

// The indices in a room's list, head first.
std::vector<int> room_list(int room) {
  std::vector<int> out;
  // The size limit ends the walk if the links form a loop. A sound list holds at most
  // MAX_VIS_EFFECTS entries, so a result one longer than that means a cycle, and the test fails
  // instead of hanging.
  for (int i = Room_table[room].vis_effects; i != -1 && out.size() <= MAX_VIS_EFFECTS; i = Vis_effects[i].next)
    out.push_back(i);
  return out;
}

class VisEffects : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    game_srand(1);
    // The terrain counts as last drawn at time -1. A test that sets Game_time to 1 or 3 is
    // therefore 2 or 4 seconds after it, inside the limit, and can make effects on kCell.
    Terrain_last_render_time = -1;
    Dedicated_server = false;
  }
  // These globals outlive the test, and one test leaves Dedicated_server set when it ends, so they
  // are put back here before the base fixture takes its world down.
  void TearDown() override {
    Dedicated_server = false;
    Terrain_last_render_time = -1;
    ObjectsTest::TearDown();
  }
  // Returns the new record's index, or -1 when the effect was refused. With the defaults it makes
  // a smoke puff in room 0.
  int create(uint8_t id = FB_SMOKE_PUFF, int room = 0, vector pos = {5, 5, 5}) {
    return VisEffectCreate(VIS_FIREBALL, id, room, &pos);
  }
};

// ---- The pool ----

TEST_F(VisEffects, PoolRunsOutAtFiveThousandAndReusesWhatIsFreed) {
  // A second InitVisEffects must keep the same array, because a new one would leave pointers into
  // the old pool dangling.
  vis_effect* pool = Vis_effects;
  InitVisEffects();
  EXPECT_EQ(Vis_effects, pool) << "only the first start-up allocates";
  EXPECT_EQ(Vis_effects_allocated, MAX_VIS_EFFECTS);

  Log_threshold = KS_LOG_WARNING;
  // Starting from an empty pool the indices come out in ascending order. Other tests lean on this
  // when they read the effects of a spray as Vis_effects[0], [1] and so on.
  for (int i = 0; i < MAX_VIS_EFFECTS; i++) ASSERT_EQ(create(), i);
  EXPECT_EQ(Num_vis_effects, MAX_VIS_EFFECTS);
  EXPECT_EQ(Highest_vis_effect_index, MAX_VIS_EFFECTS - 1);
  // The capture begins only after the pool is full, so the single failed call that follows is the
  // one source of the warnings counted.
  OutputCapture out;
  EXPECT_EQ(create(), -1);
  const std::string text = out.text();
  size_t warnings = 0;
  // Each search resumes one character past the last hit, so repeated messages are counted
  // separately and the loop ends when none is left.
  for (size_t at = text.find("Couldn't allocate vis effect!"); at != std::string::npos;
       at = text.find("Couldn't allocate vis effect!", at + 1))
    warnings++;
  EXPECT_EQ(warnings, 1u) << text;

  EXPECT_EQ(VisEffectDelete(1234), 1);
  EXPECT_EQ(create(), 1234) << "the freed record is the next one made";
  EXPECT_EQ(Num_vis_effects, MAX_VIS_EFFECTS);
}

// With 0 to 5 in use, freeing 2 and 4 leaves the top at 5. Freeing 5 then skips the free 4 and
// stops at 3, and freeing 3 skips the free 2 and stops at 1. An empty pool also reports 0, so only
// Num_vis_effects tells it from a pool with just record 0 in use.
TEST_F(VisEffects, FreeingTheTopRecordLowersTheHighestIndexToTheNextInUse) {
  for (int i = 0; i < 6; i++) ASSERT_EQ(create(), i);
  VisEffectDelete(2);
  EXPECT_EQ(Highest_vis_effect_index, 5) << "a record below the top leaves it";
  VisEffectDelete(4);
  VisEffectDelete(5);
  EXPECT_EQ(Highest_vis_effect_index, 3);
  VisEffectDelete(3);
  EXPECT_EQ(Highest_vis_effect_index, 1) << "past the free record 2";
  VisEffectDelete(0);
  VisEffectDelete(1);
  EXPECT_EQ(Highest_vis_effect_index, 0);
  EXPECT_EQ(Num_vis_effects, 0);
}

TEST_F(VisEffects, EffectsAreMadeOnlyWhereSomeoneLookedWithinFiveSeconds) {
  // The limit is inclusive: an age of exactly 5.0 passes and 5.01 does not. For rooms the age is
  // game_time less last_seen; the terrain cases ignore last_seen and use the terrain's own time,
  // so 3 - (-1) gives the 4 seconds named.
  struct Case {
    const char* what;
    float game_time, last_seen;
    int room;
    bool made;
  } cases[] = {
      {"seen 5.0 s ago", 5.0f, 0, 0, true},
      {"seen 5.01 s ago", 5.01f, 0, 0, false},
      {"seen just now", 100, 99.5f, 1, true},
      {"no room", 0, 0, -1, false},
      {"an unused room", 0, 0, 7, false},
      {"a room past the table", 0, 0, MAX_ROOMS + 3, false},
      {"terrain drawn 4 s ago", 3, 0, kCell, true},
      {"terrain cell past the grid", 0, 0, static_cast<int>(0x80000000u | 65536u), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisEffectDeleteAll();
    Game_time = c.game_time;
    Room_table[0].last_render_time = Room_table[1].last_render_time = c.last_seen;
    Terrain_last_render_time = -1;
    const int n = create(FB_SMOKE_PUFF, c.room);
    EXPECT_EQ(n >= 0, c.made);
    if (n < 0) continue;
    const vis_effect& e = Vis_effects[n];
    EXPECT_EQ(e.room, c.room);
    EXPECT_EQ(e.creation_time, c.game_time);
    // 0xFFFF means there is no second attachment vertex. A new effect must start that way, since 0
    // would be a real vertex number.
    EXPECT_EQ(e.attach_vert_b, 0xFFFF);
  }
  // A network game on a dedicated server makes none at all.
  Game_time = 0;
  Room_table[0].last_render_time = 0;
  // The server flag alone does not stop effects. It stays set for both calls below, and only the
  // change of game mode decides between refusal and success.
  Dedicated_server = true;
  GameModeFlags = 0x24;
  EXPECT_EQ(create(), -1);
  GameModeFlags = 1;
  EXPECT_GE(create(), 0);
}

TEST_F(VisEffects, KindsTakeSizeLifeAndLightFromTheirFireballRecord) {
  // The top bit of the light value says that the effect casts light, and the rest is a 5-5-5
  // colour. 0xFEC2 has the bit set, with red 31, green 22 and blue 2, while a value of 0 casts
  // nothing.
  struct Case {
    uint8_t id;
    float size, life;
    uint16_t light;
  } cases[] = {
      {FB_EXPLOSION_AA, 3.0f, 0.9f, 0xFEC2}, {FB_EXPLOSION_FF, 1.0f, 1.0f, 0xFEC2},
      {FB_CUSTOM_EXPLOSION, 3.0f, 0.7f, 0},  {FB_NOIMAGE_25, 2.0f, 1.0f, 0},
      {FB_SMOKE_PUFF, 0.7f, 0.7f, 0},        {FB_HOT_SPARK, 1.0f, 1.0f, 0},
      {FB_MASS_TRAIL_LARGE, 0.0f, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.id));
    // The type argument is ignored: every effect is a fireball effect.
    vector pos = {5, 5, 5};
    const int n = VisEffectCreate(7, c.id, 0, &pos);
    ASSERT_GE(n, 0);
    const vis_effect& e = Vis_effects[n];
    EXPECT_EQ(e.type, VIS_FIREBALL);
    EXPECT_EQ(e.id, c.id);
    EXPECT_FLOAT_EQ(e.size, c.size);
    EXPECT_FLOAT_EQ(e.life_left, c.life);
    // life_left and life_time must start equal, because the share of life remaining is measured as
    // one against the other.
    EXPECT_FLOAT_EQ(e.life_time, c.life);
    EXPECT_EQ(e.lighting_color, c.light);
    EXPECT_EQ(e.flags, VF_USES_LIFELEFT);
  }
  // The large trail without a life from its creator goes in its first update.
  const int trail = create(FB_MASS_TRAIL_LARGE);
  VisEffectMoveAll();
  EXPECT_TRUE(Vis_effects[trail].flags & VF_DEAD);
  EXPECT_EQ(create(FB_MASS_TRAIL_LARGE + 1), -1) << "no kind past the large trail";
}

TEST_F(VisEffects, MovingEffectsTakeTheirMotionAndCastNoLight) {
  vector pos = {5, 5, 5}, vel = {0, 3, 0};
  // After the position come life, velocity, physics flags, size, drag and mass. The null second
  // argument is the shooter, which is needed only when the last argument is 1.
  const int n = CreateMovingVisEffect(1, nullptr, FB_EXPLOSION_AA, 0, &pos, 2.5f, &vel, 0, 0, 0.2f, 7, 0);
  ASSERT_GE(n, 0);
  const vis_effect& e = Vis_effects[n];
  EXPECT_FLOAT_EQ(e.life_left, 2.5f);
  EXPECT_FLOAT_EQ(e.life_time, 2.5f);
  EXPECT_EQ(e.mass, 7);
  EXPECT_FLOAT_EQ(e.drag, 0.2f);
  EXPECT_FLOAT_EQ(e.size, 3.0f) << "a size of 0 keeps the record's";
  EXPECT_EQ(e.velocity.y, 3);
  EXPECT_EQ(e.phys_flags, 0u);
  EXPECT_EQ(e.movement_type, 1);
  EXPECT_TRUE(e.flags & VF_MOVING);
  EXPECT_EQ(e.lighting_color, 0x7EC2) << "the explosion's light bit is cleared";

  // On the terrain it never tests the world and so never changes its cell.
  Game_time = 1;
  vector out = {90, 20, 90};
  const int t = CreateMovingVisEffect(1, nullptr, FB_SMOKE_PUFF, kCell, &out, 2, &vel, PF_GRAVITY, 1.5f, 0.1f, 1, 0);
  ASSERT_GE(t, 0);
  // The caller passed gravity alone, and the no-collide flag was added because the effect is on
  // the terrain. The room effect above, made with flags of 0, keeps 0.
  EXPECT_EQ(Vis_effects[t].phys_flags, PF_GRAVITY | PF_NO_COLLIDE);
  EXPECT_FLOAT_EQ(Vis_effects[t].size, 1.5f);
  VisEffectMoveAll();
  EXPECT_EQ(Vis_effects[t].room, kCell);
  EXPECT_NE(Vis_effects[t].pos.y, 20) << "it moved";
}

// ---- Room lists ----

TEST_F(VisEffects, RoomListsGainAtTheHeadAndLoseFromAnywhere) {
  const int a = create(), b = create(), c = create();
  EXPECT_EQ(room_list(0), (std::vector<int>{c, b, a}));
  VisEffectUnlink(b);
  EXPECT_EQ(room_list(0), (std::vector<int>{c, a}));
  EXPECT_EQ(Vis_effects[b].room, -1);
  VisEffectRelink(c, 1);
  EXPECT_EQ(room_list(0), (std::vector<int>{a}));
  EXPECT_EQ(room_list(1), (std::vector<int>{c}));
  VisEffectLink(b, 1);
  // b is already in room 1 here. Linking it again must do nothing, because a second insertion at
  // the head would make b its own successor and close the list into a loop.
  VisEffectLink(b, 1);  // twice: still once in the list
  EXPECT_EQ(room_list(1), (std::vector<int>{b, c}));

  Game_time = 3;
  const int t = create(FB_SMOKE_PUFF, kCell);
  ASSERT_GE(t, 0);
  VisEffectUnlink(t);
  EXPECT_EQ(Vis_effects[t].room, kCell) << "terrain effects are in no list and keep their cell";
  // Relinking takes an effect from the terrain into a room although there is no list to take it
  // out of, and it lands at the head like a new one.
  VisEffectRelink(t, 0);
  EXPECT_EQ(room_list(0), (std::vector<int>{t, a}));
}

// ---- Deletion ----

TEST_F(VisEffects, ExpiredEffectsGoAtTheEndOfTheDeadObjectPass) {
  const int n = create();
  Vis_effects[n].life_left = 0.05f;
  Frametime = 0.1f;
  VisEffectMoveAll();
  EXPECT_TRUE(Vis_effects[n].flags & VF_DEAD);
  EXPECT_TRUE(VisEffectRecordValid(n)) << "only queued";
  EXPECT_EQ(Num_vis_dead, 1);
  VisEffectMoveAll();
  EXPECT_EQ(Num_vis_dead, 1) << "queued once";
  ObjDeleteDead();
  EXPECT_FALSE(VisEffectRecordValid(n));
  EXPECT_EQ(Room_table[0].vis_effects, -1);
  EXPECT_EQ(Num_vis_dead, 0);

  // A queued record that was deleted at once and made anew by then stays.
  const int m = create();
  // The queue still names index m after the immediate delete, but m now belongs to a new effect
  // without VF_DEAD. The pass must therefore look at the record's present state and not free it by
  // number alone.
  VisEffectQueueDelete(&Vis_effects[m]);
  VisEffectDelete(m);
  ASSERT_EQ(create(), m);
  ObjDeleteDead();
  EXPECT_TRUE(VisEffectRecordValid(m));
}

TEST_F(VisEffects, FreeingAllObjectsEmptiesThePool) {
  // The mix covers the different states a record can be in: 25 effects in each of two rooms, one
  // on the terrain that is in no list, and one already waiting in the delete queue.
  for (int i = 0; i < 50; i++) create(FB_SMOKE_PUFF, i % 2);
  Game_time = 1;
  create(FB_SMOKE_PUFF, kCell);
  VisEffectQueueDelete(&Vis_effects[3]);
  FreeAllObjects();
  EXPECT_EQ(Num_vis_effects, 0);
  EXPECT_EQ(Highest_vis_effect_index, 0);
  EXPECT_EQ(Num_vis_dead, 0);
  EXPECT_EQ(used_count(), 0);
  EXPECT_EQ(Room_table[0].vis_effects, -1);
  EXPECT_EQ(Room_table[1].vis_effects, -1);
}

// ---- The update ----

TEST_F(VisEffects, SnowFallsAndMeltsBelowHeightOneAndViewerEffectsFollowTheViewer) {
  const int flake = create(FB_WHITE_BALL, 0, {5, 3.9f, 5});
  Vis_effects[flake].velocity = {0, -30, 0};
  // The long life rules out death by age. Each frame moves the flake by -30 * 0.05 = -1.5, so its
  // height goes from 3.9 to 2.4 and then to 0.9, which is below the limit of 1.
  Vis_effects[flake].life_left = 100;
  Frametime = 0.05f;
  VisEffectMoveAll();
  EXPECT_NEAR(Vis_effects[flake].pos.y, 2.4f, 1e-5);
  EXPECT_FALSE(Vis_effects[flake].flags & VF_DEAD);
  VisEffectMoveAll();
  EXPECT_TRUE(Vis_effects[flake].flags & VF_DEAD) << "below 1 with life left";

  const int rain = create(FB_RAINDROP);
  Vis_effects[rain].flags |= VF_FOLLOW_VIEWER;
  // The viewer stands in room 1 while the rain effect was made in room 0, so following must change
  // the room list as well as the position.
  Viewer_object = &Objects[make(OBJ_VIEWER, {25, 5, 5}, 1)];
  VisEffectMoveAll();
  EXPECT_EQ(Vis_effects[rain].room, 1);
  EXPECT_EQ(room_list(1), (std::vector<int>{rain}));
}

TEST_F(VisEffects, AttachedEffectsDieWithTheirObjectOrItsPlayer) {
  struct Case {
    const char* what;
    int change;  // 0 nothing, 1 marked dead, 2 slot reused, 3 player dying, 4 player dead
    bool dropped;
  } cases[] = {
      {"alive", 0, false}, {"dead", 1, true}, {"handle reused", 2, true}, {"dying", 3, true}, {"exploded", 4, true},
  };
  Ships[0].used = 1;
  // Handles of -1 give the ship no model, which lets the player object be created without model
  // files.
  Ships[0].model_handle = Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisEffectDeleteAll();
    Players[0].flags = 0;
    vector pos = {5, 5, 5};
    // Only the two player cases need a player object, because its state is read from Players[0].
    // The others use a camera, which has no player record behind it.
    const int objnum = c.change >= 3 ? ObjCreate(OBJ_PLAYER, 0, 0, &pos) : make(OBJ_CAMERA);
    ASSERT_GE(objnum, 0);
    object& obj = Objects[objnum];
    const int n = create();
    Vis_effects[n].flags |= VF_ATTACHED;
    Vis_effects[n].attach_handle = obj.handle;
    Vis_effects[n].life_left = 100;
    if (c.change == 1) obj.flags |= OF_DEAD;
    if (c.change == 2) {
      const uint32_t old = obj.handle;
      ObjDelete(objnum);
      ASSERT_EQ(make(OBJ_CAMERA), objnum);
      // The same slot gives out a different handle when it is used again. The effect still holds
      // the old one, so it must be dropped and must not cling to the newcomer.
      ASSERT_NE(Objects[objnum].handle, old);
    }
    if (c.change == 3) Players[0].flags = PLAYER_FLAGS_DYING;
    if (c.change == 4) Players[0].flags = PLAYER_FLAGS_DEAD;
    VisEffectMoveAll();
    EXPECT_EQ(bool(Vis_effects[n].flags & VF_DEAD), c.dropped);
    ObjDelete(objnum);
  }
  Players[0].flags = 0;
}

class AttachedVisEffects : public ModelObjectsTest {
 protected:
  AttachedVisEffects() : ModelObjectsTest("ks-vis-attach") {}
};

// A model point maps to the object's position + x * right + y * up + z * forward. For (3, 1, 1)
// from (5, 5, 5) that is 3 * (0, 0, -1) + (0, 1, 0) + (1, 0, 0), which gives (6, 6, 2). For (1,
// -1, -1) it gives (4, 4, 4).
TEST_F(AttachedVisEffects, EffectsOnModelVerticesFollowTheObjectAndItsRoom) {
  BofModel m = BoxChainModel(2);
  ASSERT_TRUE(WriteBofFile(dir_.file("chain.bof"), m));
  const int model = LoadPolyModel(dir_.file("chain.bof").c_str(), 0);
  ASSERT_GE(model, 0);
  vector start = {5, 5, 5};
  const int objnum = ObjCreate(OBJ_CAMERA, 0, 0, &start);
  ASSERT_GE(objnum, 0);
  object& obj = Objects[objnum];
  ObjSetPolyModel(&obj, model, -1);
  obj.flags |= OF_POLYGON_OBJECT;

  // Vertex 7, (1, 1, 1), of the second box, 2 along x from the first: (3, 1, 1) in the model.
  vector at = {5, 5, 5};
  int fx[2];
  for (int k = 0; k < 2; k++) {
    fx[k] = VisEffectCreate(VIS_FIREBALL, FB_SMOKE_PUFF, 0, &at);
    ASSERT_GE(fx[k], 0);
    vis_effect& e = Vis_effects[fx[k]];
    e.flags |= VF_ATTACHED;
    e.attach_handle = obj.handle;
    e.attach_submodel = 1;
    e.attach_vert_a = 7;
    // The first effect spans two vertices and so gets an end_pos from vertex 0. The second has
    // only its start, which shows that both forms place pos alike.
    e.attach_vert_b = k == 0 ? 0 : 0xFFFF;
    e.life_left = 100;
  }
  // Turned a quarter about y: right is -z, forward +x.
  obj.orient.rvec = {0, 0, -1};
  obj.orient.uvec = {0, 1, 0};
  obj.orient.fvec = {1, 0, 0};
  // -1 means that no effect has posed this object's model yet. The first effect to need the pose
  // records its own index here, and the later ones reuse the result.
  obj.frame_vis_effect = -1;
  VisEffectMoveAll();
  const vector want = {5 + 1, 5 + 1, 5 - 3};
  for (int k = 0; k < 2; k++) {
    const vis_effect& e = Vis_effects[fx[k]];
    EXPECT_NEAR(e.pos.x, want.x, 1e-4) << k;
    EXPECT_NEAR(e.pos.y, want.y, 1e-4) << k;
    EXPECT_NEAR(e.pos.z, want.z, 1e-4) << k;
  }
  // Vertex 0, (-1, -1, -1) of the second box: (1, -1, -1) in the model.
  EXPECT_NEAR(Vis_effects[fx[0]].end_pos.x, 5 - 1, 1e-4);
  EXPECT_NEAR(Vis_effects[fx[0]].end_pos.z, 5 - 1, 1e-4);
  EXPECT_EQ(obj.frame_vis_effect, fx[0]) << "the model was posed once, by the first effect";

  // The object moves into the next room: the effects go with it.
  const vector next_room = {25, 5, 5};
  ObjSetPos(&obj, &next_room, 1);
  // The marker is cleared by hand so that the model is posed again at its new place. The forward
  // part of the offset then puts the first effect at x = 25 + 1 = 26.
  obj.frame_vis_effect = -1;
  VisEffectMoveAll();
  EXPECT_NEAR(Vis_effects[fx[0]].pos.x, 26, 1e-4);
  EXPECT_EQ(Vis_effects[fx[0]].room, 1);
  EXPECT_EQ(room_list(1).size(), 2u);
  EXPECT_TRUE(room_list(0).empty());
}

// ---- Light ----

class VisEffectLight : public ::testing::Test {
 protected:
  void SetUp() override {
    StartLightingWorld();
    ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {320, 320, 320}));
    BuildKitBoxes();
    lm_ = lm_AllocLightmap(128, 128);
    std::memset(lm_GetPixels(lm_), 0, 128 * 128 * 2);
    Frame_count = 10;
    entry_ = AttachFaceLightmap(0, KIT_BOX_MIN_Y, lm_, 1, 1, 16, 16, 10, {80, 0, 80}, LitTexel(0, 0, 0));
    ASSERT_GE(entry_, 0);
    CopyLightmapEntryEdges(entry_);
    // The floor counts as drawn in the frame before the current one, 10 - 1. The light test renews
    // this for each case when it advances Frame_count.
    Room_table[0].faces[KIT_BOX_MIN_Y].render_frame = 9;
    GameLightmaps[lm_].flags = 0;
    saved_ = Detail_settings;
    Detail_settings.dynamic_lighting = true;
    Game_time = 0;
    Frametime = 0.1f;
    // A last-seen time equal to Game_time keeps the room inside the 5-second rule, so blast() is
    // not refused.
    Room_table[0].last_render_time = 0;
    InitVisEffects();
    VisEffectDeleteAll();
  }
  // The order matters: effects go first and the lightmaps get their unlit texels back, and only
  // then are the rooms, the lightmap entries and the lightmaps themselves released.
  void TearDown() override {
    VisEffectDeleteAll();
    RestoreDynamicLightmaps();
    Detail_settings = saved_;
    ClearKitRooms();
    FreeLightmapEntryPool();
    lm_ShutdownLightmaps();
  }
  // An explosion effect just above the middle of texel (8, 8), halfway through its life.
  int blast() {
    vector at = LightmapTexelCentre(entry_, 8, 8);
    at.y += 1;
    const int n = VisEffectCreate(VIS_FIREBALL, FB_EXPLOSION_AA, 0, &at);
    if (n >= 0) {
      Vis_effects[n].life_time = 1;
      Vis_effects[n].life_left = 0.6f;  // 0.5 of its life once this frame has run
      Vis_effects[n].size = 10;
    }
    return n;
  }
  uint16_t lm_;
  int entry_ = -1;
  detail_settings saved_{};
};

TEST_F(VisEffectLight, ALitEffectBrightensTheFloorUnderItInItsColour) {
  struct Case {
    const char* what;
    // Each change is applied after the effect is made and before its only update, so it alone
    // decides whether that update lights the floor.
    void (*change)(vis_effect&);
    bool lit;
  } cases[] = {
      {"lit orange", [](vis_effect&) {}, true},
      {"moving effects cast none", [](vis_effect& e) { e.lighting_color &= 0x7FFF; }, false},
      {"queued for deletion", [](vis_effect& e) { e.flags |= VF_DEAD; }, false},
      {"no life to measure", [](vis_effect& e) { e.life_time = e.life_left = 0; }, false},
      {"near its end", [](vis_effect& e) { e.life_left = 0.12f; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The floor gets its unlit texels back and the frame number moves on, so light from the
    // previous case cannot pass for light from this one.
    RestoreDynamicLightmaps();
    Frame_count++;
    // render_frame is a single byte, so the frame number is cut to its low 8 bits to match.
    Room_table[0].faces[KIT_BOX_MIN_Y].render_frame = static_cast<uint8_t>(Frame_count - 1);
    VisEffectDeleteAll();
    const int n = blast();
    ASSERT_GE(n, 0);
    c.change(Vis_effects[n]);
    VisEffectMoveAll();
    const uint16_t under = EntryTexel(entry_, 8, 8), far = EntryTexel(entry_, 0, 0);
    EXPECT_EQ(far, LitTexel(0, 0, 0)) << "the light reaches 30 units (10 x 3 at full strength)";
    if (!c.lit) {
      EXPECT_EQ(under, LitTexel(0, 0, 0));
      continue;
    }
    // Texels keep red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, so each channel runs
    // from 0 to 31.
    const int r = (under >> 10) & 31, g = (under >> 5) & 31, b = under & 31;
    EXPECT_GT(r, 20) << std::hex << under;
    EXPECT_GT(g, b) << "orange: more green than blue";
    EXPECT_GT(r, g);
  }
  Detail_settings.dynamic_lighting = false;
  RestoreDynamicLightmaps();
  VisEffectDeleteAll();
  blast();
  VisEffectMoveAll();
  EXPECT_EQ(EntryTexel(entry_, 8, 8), LitTexel(0, 0, 0)) << "dynamic lighting off";
}

// ---- Sprays ----

TEST_F(VisEffects, SparksFollowTheGameGeneratorDrawForDraw) {
  vector pos = {5, 5, 5};
  for (int id : {-1, FB_GREY_SPARK}) {
    SCOPED_TRACE(id);
    VisEffectDeleteAll();
    game_srand(777);
    RandModel model{777};
    CreateRandomSparks(3, &pos, 0, id, 2.0f);
    ASSERT_EQ(Num_vis_effects, 6);
    for (int i = 0; i < 6; i++) {
      const vis_effect& e = Vis_effects[i];
      // The kind is drawn even when the caller names one, and the result is then ignored. Leaving
      // out that draw would shift the numbers that follow it.
      const int r0 = model.next();
      EXPECT_EQ(e.id, id != -1 ? id : (r0 & 1) ? FB_HOT_SPARK : FB_COOL_SPARK) << i;
      const vector dir = model.direction();
      const float speed = static_cast<float>(model.next() % 10 + 10) * 2.0f;
      EXPECT_NEAR(e.velocity.x, dir.x * speed, 1e-3) << i;
      EXPECT_NEAR(e.velocity.y, dir.y * speed, 1e-3) << i;
      EXPECT_NEAR(e.velocity.z, dir.z * speed, 1e-3) << i;
      EXPECT_FLOAT_EQ(e.size, static_cast<float>(model.next() % 10) * 0.01f + 0.2f) << i;
      const float life = static_cast<float>(model.next() % 10) * 0.15f + 1.0f;
      EXPECT_FLOAT_EQ(e.life_left, life) << i;
      EXPECT_FLOAT_EQ(e.life_time, life) << i;
      EXPECT_EQ(e.phys_flags, PF_GRAVITY | PF_NO_COLLIDE);
      EXPECT_EQ(e.movement_type, 1);
      EXPECT_EQ(e.mass, 100);
      EXPECT_FLOAT_EQ(e.drag, 0.1f);
    }
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed) << "seven draws a spark";
  }
  // Where nobody looked each spark still draws its kind, and nothing else.
  VisEffectDeleteAll();
  Room_table[1].last_render_time = -10;
  game_srand(5);
  RandModel model{5};
  CreateRandomSparks(3, &pos, 1, FB_HOT_SPARK, 1);
  // Three requested sparks are doubled to six, and each takes its one draw for the kind before
  // creation is refused.
  for (int i = 0; i < 6; i++) model.next();
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed);
  EXPECT_EQ(Num_vis_effects, 0);
  CreateRandomSparks(0, &pos, 0, -1, 1);
  CreateRandomSparks(-4, &pos, 0, -1, 1);
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed) << "no sparks, no draws";
}

// Line sparks are doubled too but have no kind draw. Each takes six draws when the caller gives a
// colour and nine when the colour is 0, because blue, green and red are then drawn in that order.
TEST_F(VisEffects, LineSparksAndParticlesFollowTheGameGeneratorDrawForDraw) {
  vector pos = {5, 5, 5};
  for (uint16_t color : {uint16_t(0), uint16_t(0x1234)}) {
    SCOPED_TRACE(color);
    VisEffectDeleteAll();
    game_srand(99);
    RandModel model{99};
    CreateRandomLineSparks(2, &pos, 0, color, 1.5f);
    ASSERT_EQ(Num_vis_effects, 4);
    for (int i = 0; i < 4; i++) {
      const vis_effect& e = Vis_effects[i];
      EXPECT_EQ(e.id, FB_LINE_SPARK);
      const vector dir = model.direction();
      const float speed = static_cast<float>(model.next() % 10 + 20) * 1.5f;
      EXPECT_NEAR(e.velocity.y, dir.y * speed, 1e-3) << i;
      EXPECT_FLOAT_EQ(e.size, static_cast<float>(model.next() % 10) * 0.04f + 0.7f) << i;
      EXPECT_FLOAT_EQ(e.life_left, static_cast<float>(model.next() % 10) * 0.15f + 1.0f) << i;
      EXPECT_EQ(e.mass, 500);
      EXPECT_FLOAT_EQ(e.drag, 0.001f);
      if (color) {
        EXPECT_EQ(e.lighting_color, color);
        // A given colour is used as it stands and takes no draws, so the model must skip the three
        // colour draws too.
        continue;
      }
      // The declarators are evaluated from left to right, which keeps the draw order. Red ends up
      // as 25 to 31, green as 18 to 24 and blue as 0 to 6, so the sum fits in 15 bits and the
      // light bit stays clear.
      const int blue = model.next() % 50, green = model.next() % 50 + 150, red = model.next() % 50 + 200;
      EXPECT_EQ(e.lighting_color, (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3)) << i;
      EXPECT_GE(e.lighting_color >> 10, 200 >> 3);
      EXPECT_LE(e.lighting_color >> 10, 249 >> 3);
      EXPECT_FALSE(e.lighting_color & 0x8000) << "line sparks cast no light";
    }
    EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed);
  }

  VisEffectDeleteAll();
  game_srand(3);
  RandModel model{3};
  // The last two arguments are the base size and life, and each varies by up to half either way: 2
  // gives 1 to 3, and 4 gives 2 to 6. Speed is the plain 10 to 19, with no scale.
  CreateRandomParticles(3, &pos, 0, 42, 2.0f, 4.0f);
  ASSERT_EQ(Num_vis_effects, 3) << "particles are not doubled";
  for (int i = 0; i < 3; i++) {
    const vis_effect& e = Vis_effects[i];
    EXPECT_EQ(e.id, FB_PARTICLE);
    const vector dir = model.direction();
    const float speed = static_cast<float>(model.next() % 10 + 10);
    EXPECT_NEAR(e.velocity.x, dir.x * speed, 1e-3) << i;
    EXPECT_FLOAT_EQ(e.size, 2.0f + static_cast<float>(model.next() % 11 - 5) * 2.0f / 10) << i;
    EXPECT_EQ(e.custom_handle, 42);
    EXPECT_FLOAT_EQ(e.life_left, 4.0f + static_cast<float>(model.next() % 11 - 5) * 4.0f / 10) << i;
  }
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed);
}

TEST_F(VisEffects, BurningObjectsSmokeFromTheirBackOnTheGameGenerator) {
  // A camera at rest (no model): one draw for the puff, one for the model sparks it lacks.
  object& cam = Objects[make(OBJ_CAMERA, {10, 10, 10})];
  cam.size = 4;
  int puffs = 0;
  for (uint32_t seed = 1; seed <= 30; seed++) {
    VisEffectDeleteAll();
    game_srand(static_cast<int>(seed));
    RandModel model{seed};
    const bool puff = model.next() % 3 == 0;
    // This draw is taken whether or not a puff was made, so the model makes it in both cases.
    model.next();
    CreateObjectSmoke(&cam);
    ASSERT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed) << seed;
    ASSERT_EQ(Num_vis_effects, puff ? 1 : 0) << seed;
    if (!puff) continue;
    puffs++;
    EXPECT_EQ(Vis_effects[0].id, FB_BLACK_SMOKE);
    EXPECT_FLOAT_EQ(Vis_effects[0].pos.x, 8) << "half its size behind, along (1, 0, 0) at rest";
  }
  // Guards against a run in which no seed made a puff, since the position check above would then
  // never have been tested.
  EXPECT_GT(puffs, 0);

  // Flying over the terrain it gets a second draw when the first makes no puff.
  Game_time = 1;
  vector out = {100, 50, 100};
  object& ship = Objects[ObjCreate(OBJ_CAMERA, 0, kCell, &out)];
  ship.movement_type = MT_PHYSICS;
  ship.phys.velocity = {0, 0, 10};
  ship.size = 2;
  for (uint32_t seed = 1; seed <= 30; seed++) {
    VisEffectDeleteAll();
    game_srand(static_cast<int>(seed));
    RandModel model{seed};
    bool puff = model.next() % 3 == 0;
    // The second chance is drawn only after a first miss, so a call takes two draws when the first
    // one hits and three otherwise.
    if (!puff) puff = model.next() % 3 == 0;
    model.next();
    CreateObjectSmoke(&ship);
    ASSERT_EQ(static_cast<uint32_t>(Game_rand_seed), model.seed) << seed;
    ASSERT_EQ(Num_vis_effects, puff ? 1 : 0) << seed;
    if (puff) {
      // The ship flies along +z, and the puff sits half its size of 2 behind it: 100 - 1 = 99.
      EXPECT_FLOAT_EQ(Vis_effects[0].pos.z, 99);
    }
  }
  ship.flags |= OF_DEAD;
  const int before = Game_rand_seed;
  CreateObjectSmoke(&ship);
  // The unchanged seed shows that a dead object is turned away before the first draw, and not
  // merely that no puff came out.
  EXPECT_EQ(Game_rand_seed, before) << "a dead object makes no smoke";
}

// ---- Hostile calls ----

TEST_F(VisEffects, HostileModuleCallsAreRefusedWithoutHarm) {
  vector pos = {5, 5, 5}, vel = {1, 0, 0};
  const int a = create(), b = create(), c = create();
  // Indices outside the pool and records already free.
  for (int bad : {-1, INT_MIN, MAX_VIS_EFFECTS, INT_MAX, 4000}) {
    EXPECT_EQ(VisEffectFree(bad), 0) << bad;
    EXPECT_EQ(VisEffectDelete(bad), 0) << bad;
    VisEffectLink(bad, 0);
    VisEffectUnlink(bad);
    VisEffectRelink(bad, 1);
  }
  EXPECT_EQ(Num_vis_effects, 3);
  EXPECT_EQ(VisEffectDelete(b), 1);
  EXPECT_EQ(VisEffectDelete(b), 0) << "freed twice";
  EXPECT_EQ(VisEffectFree(b), 0);
  EXPECT_EQ(Num_vis_effects, 2);
  // Bad rooms leave the record where it was.
  for (int room :
       {-1, -7, 7, MAX_ROOMS, INT_MAX, static_cast<int>(0x80000000u | 65536u), static_cast<int>(0xFFFFFFFEu)})
    VisEffectRelink(a, room);
  EXPECT_EQ(Vis_effects[a].room, 0);
  EXPECT_EQ(room_list(0), (std::vector<int>{c, a}));
  // Links a module scribbled over are not followed.
  Vis_effects[c].next = 4321;
  Vis_effects[c].prev = -300;
  VisEffectUnlink(c);
  EXPECT_EQ(Vis_effects[c].room, -1);
  EXPECT_EQ(Vis_effects[4321].prev, -1) << "a free record is not written through a bad link";
  for (int i : room_list(0)) EXPECT_TRUE(VisEffectRecordValid(i));
  // 32000 is past the end of the pool on both sides. The record must still come out, and the room
  // must be left with an empty list.
  Vis_effects[a].next = Vis_effects[a].prev = 32000;
  VisEffectUnlink(a);
  EXPECT_EQ(Vis_effects[a].room, -1);
  EXPECT_TRUE(room_list(0).empty());
  // Kinds, pointers and counts.
  EXPECT_EQ(VisEffectCreate(1, 200, 0, &pos), -1);
  EXPECT_EQ(VisEffectCreate(1, 0, 0, nullptr), -1);
  EXPECT_EQ(VisEffectInitType(nullptr), 0);
  vis_effect odd{};
  odd.id = 255;
  EXPECT_EQ(VisEffectInitType(&odd), 0);
  EXPECT_EQ(odd.flags, 0);
  // These calls return nothing to check; the test is that they come back without a crash. An id of
  // -1 asks for a random kind, but -2 and 999 name no kind.
  CreateRandomSparks(3, nullptr, 0, -1, 1);
  CreateRandomSparks(3, &pos, 0, 999, 1);
  CreateRandomSparks(3, &pos, 0, -2, 1);
  CreateRandomLineSparks(3, nullptr, 0, 0, 1);
  CreateRandomLineSparks(-3, &pos, 0, 0, 1);
  CreateRandomParticles(3, nullptr, 0, 0, 1, 1);
  CreateRandomParticles(INT_MIN, &pos, 0, 0, 1, 1);
  EXPECT_EQ(CreateMovingVisEffect(1, nullptr, 0, 0, &pos, 1, nullptr, 0, 1, 1, 1, 0), -1);
  EXPECT_EQ(CreateMovingVisEffect(1, nullptr, 0, 0, nullptr, 1, &vel, 0, 1, 1, 1, 0), -1);
  EXPECT_EQ(CreateMovingVisEffect(1, nullptr, 0, 0, &pos, 1, &vel, 0, 1, 1, 1, 1), -1) << "napalm without a shooter";
  CreateObjectSmoke(nullptr);
  object stray{};
  CreateObjectSmoke(&stray);
  CreateObjectSmoke(&Objects[MAX_OBJECTS - 1]);  // a free slot
  VisEffectMoveOne(nullptr);
  vis_effect outside{};
  outside.type = VIS_FIREBALL;
  // With no life left, a pool record with these flags would be marked dead by its update.
  // Unchanged flags therefore show that both calls turned this one away.
  outside.flags = VF_USES_LIFELEFT;
  VisEffectMoveOne(&outside);
  VisEffectQueueDelete(&outside);
  EXPECT_EQ(outside.flags, VF_USES_LIFELEFT) << "a record outside the pool is not touched";
  // An attached effect naming submodels, vertices and handles that do not exist.
  const int d = create();
  vis_effect& e = Vis_effects[d];
  e.flags |= VF_ATTACHED;
  e.life_left = 50;
  e.attach_handle = Objects[make(OBJ_CAMERA)].handle;
  e.attach_submodel = 250;
  e.attach_vert_a = e.attach_vert_b = 60000;
  VisEffectMoveAll();
  // Bad submodel and vertex numbers do not end the effect, because its object is still alive. The
  // handle set next names no object, and that does end it.
  EXPECT_FALSE(e.flags & VF_DEAD);
  e.attach_handle = 0xFFFFFFFFu;
  VisEffectMoveAll();
  EXPECT_TRUE(e.flags & VF_DEAD);
  EXPECT_TRUE(VisEffectRecordValid(d));
  EXPECT_FALSE(VisEffectRecordValid(4999));
  // A lit effect a module moved onto a cell past the grid casts no light and says so.
  const detail_settings kept = Detail_settings;
  Detail_settings.dynamic_lighting = true;
  const int lit = create(FB_EXPLOSION_AA);
  // The room is written straight into the record, past the link functions. The record then no
  // longer counts as valid although it is still in use.
  Vis_effects[lit].room = static_cast<int>(0x80000000u | 70000u);
  EXPECT_FALSE(VisEffectRecordValid(lit));
  OutputCapture out;
  VisEffectMoveAll();
  const std::string text = out.text();
  Detail_settings = kept;
  EXPECT_NE(text.find("[VisEffectMoveOne@"), std::string::npos) << text;
  EXPECT_NE(text.find("Vis effect not in world!"), std::string::npos) << text;
}

}  // namespace
