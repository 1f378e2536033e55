// Death explosions, debris, splinters, death spew, blast rings and the gravity well. Each routine's
// game_rand draws from a pinned seed are checked against the model generator (ModelRand) and the
// values computed here from the draws; delayed fireballs and the white flash are read back from
// the event queue; the dead body is read back from the object table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "objects/game_events.h"
#include "objects/damage.h"
#include "objects/death_explosion.h"
#include "objects/debris.h"
#include "objects/fireball.h"
#include "objects/object_frame.h"
#include "objects/object_kinds.h"
#include "objects/viewer_shake.h"
#include "objects_fixture.h"
#include "physics/physics_sim.h"
#include "gamesound/hlsound.h"
#include "tests/support/bof_writer.h"
#include "tests/support/sound_fake.h"

namespace ks_test {
namespace {

// max + 3/8 mid + 3/16 min of the absolute components, written out again.
float approx_length(vector v) {
  // Sorting puts the largest component last, so the order and signs of the components do not
  // matter. The result is not the true length: (3, 4, 12) gives 12 + 1.5 + 0.5625 = 14.0625 where
  // the exact length is 13. Expected velocities have to be scaled with this same estimate, or they
  // drift from the routine's by up to about a tenth.
  float c[3] = {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
  std::sort(c, c + 3);
  return c[2] + c[1] * 0.375f + c[0] * 0.1875f;
}

// The tolerance is absolute, not relative. Spins run into the tens of thousands, so callers that
// compare them pass a wider one than the default.
void expect_vec(const vector& got, const vector& want, const std::string& what, float tol = 1e-3f) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

// The order is part of the expected result. Tests index this array with a draw modulo 3, so a draw
// of 7 means the middle entry, and reordering the entries would break the id checks even though
// the same three ids remain.
const int kSmall[3] = {FB_EXPLOSION_CC, FB_EXPLOSION_AA, FB_EXPLOSION_DD};

// Fixture for the death effects. The routines under test work on global tables (Objects,
// Vis_effects, Game_events) and the global seed Game_rand_seed, so whatever one case leaves behind
// is seen by the next. Tests that loop over cases therefore delete their objects, effects and
// events between rounds.
class Death : public ModelObjectsTest {
 protected:
  Death() : ModelObjectsTest("ks-death") {}
  void SetUp() override {
    ModelObjectsTest::SetUp();
    BuildKitBoxes();
    ClearAllEvents();
    Shake_magnitude = 0;
  }
  void TearDown() override {
    // Both pointers aim into the object table, so they are dropped before the base class takes the
    // world down. The shake is a global that the routines add to, and a leftover would shift the
    // next test's sum.
    ClearAllEvents();
    Viewer_object = Player_object = nullptr;
    Shake_magnitude = 0;
    ModelObjectsTest::TearDown();
  }

  // The checks here do not stop the test, because a function that returns a value cannot use the
  // ASSERT forms. If loading fails, the caller still receives the negative slot.
  int load(const BofModel& m, const std::string& name) {
    const std::string path = dir_.file(name + ".bof");
    EXPECT_TRUE(WriteBofFile(path, m));
    const int slot = LoadPolyModel(path.c_str(), 0);
    EXPECT_GE(slot, 0);
    return slot;
  }
  // A chain of n cubes; submodel i has radius 1 + i.
  int boxes(int n) {
    BofModel m = BoxChainModel(n);
    // Distinct radii let a test tell pieces apart by size: debris takes half of its submodel's
    // radius, so submodel 3 (radius 4) must give a piece of size 2.
    for (int i = 0; i < n; i++) m.submodels[i].radius = 1.0f + static_cast<float>(i);
    return load(m, "boxes" + std::to_string(n));
  }
  // A generic object of a new kind with that model, in room 0, facing along z, not moving.
  object& generic(uint8_t type, int model, vector pos = {10, 10, 10}, const char* name = "Thing") {
    const int k = kind(type, name);
    Object_info[k].model_handle = model;
    const int n = ObjCreate(type, static_cast<uint16_t>(k), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    // With an identity orientation, model space and world space differ only by the object's
    // position. The splinter test depends on this when it expects a piece at body.pos plus the
    // face centre, with no rotation.
    matrix id;
    vm_SetIdentity(&id);
    ObjSetOrient(&obj, &id);
    obj.movement_type = MT_PHYSICS;
    // Starting from rest, any velocity found later was given by the routine under test, and a mass
    // of 1 makes a push equal to the change of velocity.
    obj.phys.velocity = {0, 0, 0};
    obj.phys.mass = 1;
    return obj;
  }
  // A camera in room 0 as the viewer.
  object& camera_viewer(vector at = {10, 10, 2}) {
    const int n = ObjCreate(OBJ_CAMERA, 0, 0, &at);
    EXPECT_GE(n, 0);
    Viewer_object = &Objects[n];
    return Objects[n];
  }
  // Returns a snapshot of slot numbers in ascending order, so callers may delete objects while
  // they walk it. Slot order equals creation order only while new objects fill rising slots; after
  // deletions tests sort by face, submodel or velocity instead.
  static std::vector<int> objects_of(uint8_t type) {
    std::vector<int> out;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == type) out.push_back(i);
    return out;
  }
  // The type test comes first because a freed slot can still hold an old id. Results are in
  // ascending slot order, which the wall bolt test uses to match bolts to draws.
  static std::vector<int> effects_of(int id) {
    std::vector<int> out;
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == id) out.push_back(i);
    return out;
  }
  // Advances the model past what the real spark spray draws for count sparks at pos (measured by
  // running it from the model's seed), and removes the sparks it made.
  static void skip_sparks(ModelRand& r, int count, vector pos, int room) {
    // Sparks take a number of draws that the model does not compute, so the real routine is run
    // once from the model's seed and the seed it ends on is copied back. The game's own seed is
    // put back afterwards, so the routine under test still starts where the test seeded it.
    // Effects present before the call are marked, so just the sparks made here are deleted.
    std::vector<bool> used(MAX_VIS_EFFECTS);
    for (int i = 0; i <= Highest_vis_effect_index; i++) used[i] = Vis_effects[i].type != VIS_NONE;
    const int saved = Game_rand_seed;
    Game_rand_seed = static_cast<int>(r.seed);
    CreateRandomSparks(count, &pos, room, -1, 1.0f);
    r.seed = static_cast<uint32_t>(Game_rand_seed);
    Game_rand_seed = saved;
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (!used[i] && Vis_effects[i].type != VIS_NONE) VisEffectDelete(i);
  }
  // Reads the queue without running it. The record is copied out of the event's bytes with memcpy,
  // and the delay is the event's end minus its start. Entries come in queue slot order, so callers
  // clear the queue first to be able to compare them by index with the order of the draws.
  static std::vector<delayed_fireball> delayed_fireballs(std::vector<float>* delays = nullptr) {
    std::vector<delayed_fireball> out;
    for (const GameEvent& e : Game_events) {
      if (!e.used || e.callback != DelayedFireballEvent) continue;
      EXPECT_EQ(e.type, OBJECT_EVENT);
      delayed_fireball rec;
      memcpy(&rec, e.data, sizeof rec);
      out.push_back(rec);
      if (delays) delays->push_back(e.end_time - e.start_time);
    }
    return out;
  }
};

// ---- Debris ----

TEST_F(Death, DebrisFromEachSubmodelFollowsTheDraws) {
  struct Case {
    const char* name;
    int submodels;
    uint32_t flags;
    int seed;
  } cases[] = {
      {"one submodel gives none", 1, 0, 3},
      {"five submodels give four pieces", 5, DF_DEBRIS_FIREBALL, 8},
      {"remains stick and keep no life", 3, DF_DEBRIS_REMAINS | DF_DEBRIS_SMOKES, 21},
  };
  for (const Case& c : cases) {
    const int model = boxes(c.submodels);
    object& obj = generic(OBJ_ROBOT, model);
    obj.size = 50;
    obj.texture_override = 7;
    // The game's generator and the model start from the same seed. From here each expected value
    // must take its draw in the same order as the routine does, since one draw too many or too few
    // shifts everything after it.
    game_srand(c.seed);
    ModelRand r{static_cast<uint32_t>(c.seed)};
    BreakIntoDebris(&obj, 30, c.flags);
    std::vector<int> debris = objects_of(OBJ_DEBRIS);
    // Submodel 0 stays with the body and the others each become a piece, which is why a model of
    // one submodel yields nothing.
    ASSERT_EQ(static_cast<int>(debris.size()), c.submodels - 1) << c.name;
    // Each piece shows its own submodel only.
    std::sort(debris.begin(), debris.end(),
              [](int a, int b) { return Objects[a].subobj_flags < Objects[b].subobj_flags; });
    // Pieces were sorted by their submodel bit, 1 << sm, so submodel sm sits at index sm - 1
    // whatever slot it was given. The loop also follows the order in which the draws are made.
    for (int sm = 1; sm < c.submodels; sm++) {
      const object& d = Objects[debris[sm - 1]];
      const std::string what = std::string(c.name) + " submodel " + std::to_string(sm);
      // Brace initialisation evaluates left to right, so the three draws land in x, y, z order;
      // separate function arguments would not promise that. The constant added to y tilts the
      // spray upwards. Draws of 0, 16383 and 16383 give (16383, 6553.4, 0), whose estimated length
      // is about 18840.5, hence a direction of about (0.87, 0.35, 0).
      vector dir{static_cast<float>(16383 - r.next()), static_cast<float>(16383 - r.next()) + 6553.4f,
                 static_cast<float>(16383 - r.next())};
      dir = dir * (1.0f / approx_length(dir));
      // A speed variation of about five percent either way: a draw of 0 gives 1.05, so a piece
      // thrown at 30 flies at 31.5, and a draw of 16383 leaves it at exactly 30.
      const float factor = 1.0f + 0.05f * static_cast<float>(16383 - r.next()) / 16383.0f;
      EXPECT_EQ(d.subobj_flags, 1 << sm) << what;
      EXPECT_EQ(d.model_num, model);
      EXPECT_EQ(d.texture_override, 7);
      expect_vec(d.phys.velocity, dir * (30.0f * factor), what + " velocity");
      vector spin;
      spin.x = static_cast<float>(16383 - r.next()) * 60000.0f / 16383.0f;
      spin.y = static_cast<float>(16383 - r.next()) * 60000.0f / 16383.0f;
      spin.z = static_cast<float>(16383 - r.next()) * 60000.0f / 16383.0f;
      expect_vec(d.phys.rotvel, spin, what + " spin", 0.05f);
      EXPECT_FLOAT_EQ(d.size, (1.0f + static_cast<float>(sm)) * 0.5f) << what;
      EXPECT_FLOAT_EQ(d.phys.mass, 40);
      EXPECT_FLOAT_EQ(d.phys.drag, 0.001f);
      EXPECT_FLOAT_EQ(d.phys.restitution, 0.2f);
      // The two branches differ in the number of draws as well as in the values. Remains get no
      // life time, so no draw is taken for them, while other debris takes one more per piece. Of
      // the physics flags just the bit 0x10 differs.
      if (c.flags & DF_DEBRIS_REMAINS) {
        EXPECT_EQ(d.phys.bounces_left, 8);
        EXPECT_EQ(d.phys.phys_flags, 0x1094u);
        EXPECT_FALSE(d.flags & OF_USES_LIFELEFT);
      } else {
        EXPECT_EQ(d.phys.bounces_left, 2);
        EXPECT_EQ(d.phys.phys_flags, 0x1084u);
        EXPECT_TRUE(d.flags & OF_USES_LIFELEFT);
        // Life runs from 2.0 s to 4.45 s in steps of 0.05: a draw of 149 gives 149 % 50 = 49, so
        // 2.45 + 2.
        EXPECT_FLOAT_EQ(d.life_left, static_cast<float>(r.next() % 50) * 0.05f + 2.0f) << what;
      }
      EXPECT_EQ(d.type_state.debris.debris_flags, c.flags);
      EXPECT_FLOAT_EQ(d.type_state.debris.debris_last_spark_time, -1);
      EXPECT_EQ(d.control_type, CT_DEBRIS);
    }
    EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << c.name << ": no draw more or less";
    // Breaking apart shrinks the body to what is left of it, submodel 0 with radius 1. The single
    // submodel case did not break, so it keeps the 50 set above.
    EXPECT_FLOAT_EQ(obj.size, c.submodels > 1 ? 1.0f : 50.0f) << "keeps submodel 0's radius: " << c.name;
    for (int d : debris) ObjDelete(d);
    ObjDelete(OBJNUM(&obj));
  }
}

TEST_F(Death, DebrisRefusesWhatItCannotShow) {
  const int model = boxes(2);
  object& obj = generic(OBJ_ROBOT, model);
  const vector up{0, 1, 0};
  // One valid request first, to show that the refusals below come from the bad arguments and not
  // from the setup. This piece is the single debris object counted near the end.
  EXPECT_NE(CreateSubobjectDebrisDirected(&obj, 1, &up, 10, 0), nullptr);
  const int seed = Game_rand_seed;
  // The model has submodels 0 and 1, so 2 is the first index past the end. Indexes from 32 up
  // matter separately, because a piece is marked with 1 << sm and such a shift is undefined for a
  // 32-bit int.
  for (int sm : {-1, 2, 32, 40, 1 << 20}) EXPECT_EQ(CreateSubobjectDebrisDirected(&obj, sm, &up, 10, 0), nullptr) << sm;
  EXPECT_EQ(CreateSubobjectDebrisDirected(nullptr, 0, &up, 10, 0), nullptr);
  EXPECT_EQ(CreateSubobjectDebrisDirected(&obj, 0, nullptr, 10, 0), nullptr);
  // A stored model number may be stale or negative, so it has to be checked before it is used as
  // an index. The same object goes through all three makers, and each must leave without making an
  // object or taking a draw.
  for (int16_t bad : {int16_t{-1}, int16_t{-300}, int16_t{MAX_POLY_MODELS - 1}, int16_t{30000}}) {
    obj.model_num = bad;
    EXPECT_EQ(CreateSubobjectDebrisDirected(&obj, 0, &up, 10, 0), nullptr) << bad;
    BreakIntoDebris(&obj, 10, 0);
    CreateSplintersFromBody(&obj, 1.0f);
  }
  EXPECT_EQ(Game_rand_seed, seed) << "nothing made, nothing drawn";
  EXPECT_EQ(objects_of(OBJ_DEBRIS).size(), 1u);
  EXPECT_TRUE(objects_of(OBJ_SPLINTER).empty());

  // A huge speed is held within what the physics carries.
  obj.model_num = static_cast<int16_t>(model);
  // Even after the random variation, 1e30 lies far above the limit, so the result is exactly the
  // limit of 100000 and does not depend on the seed.
  object* fast = CreateSubobjectDebrisDirected(&obj, 1, &up, 1e30f, 0);
  ASSERT_NE(fast, nullptr);
  EXPECT_FLOAT_EQ(fast->phys.velocity.y, 100000);
}

TEST_F(Death, DebrisFrameSmokesThenEndsByItsFlags) {
  camera_viewer();
  // A piece ends when its life is over or when its bounces are used up, whichever comes first. The
  // flags then choose what is left: a fireball, a blast ring, or for remains an object that lies
  // still instead of dying.
  struct Case {
    const char* name;
    uint32_t flags;
    float life;
    int bounces;
    bool ends;
    bool fireball, ring, dead;
  } cases[] = {
      {"flying", DF_DEBRIS_FIREBALL, 1.0f, 2, false, false, false, false},
      {"life over: vanishes", 0, 0.0f, 2, true, false, false, true},
      {"second bounce with life left", DF_DEBRIS_FIREBALL, 3.0f, 0, true, true, false, true},
      {"ring", DF_DEBRIS_BLAST_RING, -0.1f, 1, true, false, true, true},
      {"remains", DF_DEBRIS_REMAINS | DF_DEBRIS_FIREBALL, 3.0f, 0, true, true, false, false},
  };
  const int model = boxes(2);
  for (const Case& c : cases) {
    // The checks below also look for absence, so effects and fireballs from the previous case must
    // be gone first.
    VisEffectDeleteAll();
    for (int f : objects_of(OBJ_FIREBALL)) ObjDelete(f);
    object& body = generic(OBJ_ROBOT, model);
    const vector up{0, 1, 0};
    object* d = CreateSubobjectDebrisDirected(&body, 1, &up, 10, c.flags);
    ASSERT_NE(d, nullptr);
    // Creation draws a random life and sets the bounces by the flags. Overwriting them afterwards
    // puts the piece exactly at the moment the case describes, whatever was drawn.
    d->size = 4;
    d->life_left = c.life;
    d->phys.bounces_left = c.bounces;
    DebrisDoFrame(d);
    // The fireball's id is drawn at random, so finding one of the four possible ids is enough;
    // which one it was does not matter here.
    EXPECT_EQ(!effects_of(FB_EXPLOSION_E).empty() || !effects_of(FB_EXPLOSION_AA).empty() ||
                  !effects_of(FB_EXPLOSION_CC).empty() || !effects_of(FB_EXPLOSION_DD).empty(),
              c.fireball)
        << c.name;
    EXPECT_EQ(objects_of(OBJ_FIREBALL).empty(), !c.ring) << c.name;
    EXPECT_EQ(bool(d->flags & OF_DEAD), c.dead) << c.name;
    // Remains end without dying: the object stays in the world with no controller, so the debris
    // frame is not run for it again and the fireball does not repeat.
    if (c.ends && !c.dead) {
      EXPECT_EQ(d->control_type, CT_NONE) << c.name;
    }
    if (!c.ends) {
      EXPECT_EQ(d->control_type, CT_DEBRIS) << c.name;
    }
    ObjDelete(OBJNUM(d));
    ObjDelete(OBJNUM(&body));
  }

  // A smoking piece puffs at most every 0.015 s, at half its size.
  object& body = generic(OBJ_ROBOT, model);
  const vector up{0, 1, 0};
  object* d = CreateSubobjectDebrisDirected(&body, 1, &up, 10, DF_DEBRIS_SMOKES);
  ASSERT_NE(d, nullptr);
  d->size = 6;
  VisEffectDeleteAll();
  // This seeds the C library's generator, which is separate from the game_rand seed that the other
  // tests pin.
  srand(1);
  int frames_with_time = 0;
  // The stamp starts at -1, so the first frame is due and moves it to the current time. The game
  // clock stands still in this loop, so the other 39 frames fall inside the pause and must not
  // move it again.
  for (int i = 0; i < 40; i++) {
    const float before = d->type_state.debris.debris_last_spark_time;
    DebrisDoFrame(d);
    if (d->type_state.debris.debris_last_spark_time != before) frames_with_time++;
  }
  EXPECT_EQ(frames_with_time, 1) << "the game time did not move: one puff at most";
  for (int i = 0; i < 40; i++) {
    // A step of 0.02 s is longer than the pause of 0.015 s, so every frame of this loop is due for
    // a puff.
    Game_time += 0.02f;
    DebrisDoFrame(d);
  }
  const std::vector<int> smoke = effects_of(FB_BLACK_SMOKE);
  EXPECT_GT(smoke.size(), 5u);
  for (int s : smoke) EXPECT_FLOAT_EQ(Vis_effects[s].size, 3.0f);
}

// ---- Splinters ----

TEST_F(Death, SplintersOfAFewFacesFollowTheDraws) {
  const int model = boxes(1);
  object& body = generic(OBJ_CLUTTER, model);
  body.size = 8;
  body.phys.velocity = {1, 0, 0};
  // Fill the table so that the splinters take slots 12 to 17 (14 lives longer by a draw).
  while (Highest_object_index < 11) {
    vector p{1, 1, 1};
    ASSERT_GE(ObjCreate(OBJ_CAMERA, 0, 0, &p), 0);
  }
  const float life = 0.9f;
  const int seed = 77;
  game_srand(seed);
  ModelRand r{static_cast<uint32_t>(seed)};
  CreateSplintersFromBody(&body, life);
  std::vector<int> splinters = objects_of(OBJ_SPLINTER);
  ASSERT_EQ(splinters.size(), 6u) << "six faces, each once";
  const poly_submodel& sm = Poly_models[model].submodel[0];
  for (int f = 0; f < 6; f++) {
    const object& s = Objects[splinters[f]];
    const std::string what = "face " + std::to_string(f) + " slot " + std::to_string(splinters[f]);
    EXPECT_EQ(splinters[f], 12 + f);
    EXPECT_EQ(s.type_state.splinter.splinter_face, f) << what;
    EXPECT_EQ(s.id, model);
    // The centre is the average of the four corners in model space. The splinter turns about this
    // point, so its corners are stored relative to it and its world position is the body's
    // position plus the centre.
    vector c{0, 0, 0};
    for (int j = 0; j < 4; j++) c += sm.verts[sm.faces[f].vertnums[j]];
    c = c * 0.25f;
    expect_vec(s.type_state.splinter.splinter_center, c, what + " centre");
    expect_vec(s.pos, body.pos + c, what + " position");
    for (int j = 0; j < 4; j++)
      expect_vec(s.type_state.splinter.splinter_verts[j], sm.verts[sm.faces[f].vertnums[j]] - c, what + " corner");
    // Splinters fly out along the line from the model's origin through the face centre, at four
    // times size over life: 8 / 0.9 x 4 is about 35.6. The body's own velocity is added after
    // that, so the pieces travel along with a moving body.
    vector out = c * (1.0f / std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z));
    vector vel = out * (8.0f / life * 4.0f) + vector{1, 0, 0};
    // The spin is taken from the velocity before it is varied. Each of the two then gets its own
    // draw, with a factor from 0.8 to 1.196, so taking the spin from the varied velocity would
    // give other values.
    vector spin = vel * 400.0f;
    vel = vel * (1.0f + static_cast<float>(r.next() % 100 - 50) / 50.0f * 0.2f);
    spin = spin * (1.0f + static_cast<float>(r.next() % 100 - 50) / 50.0f * 0.2f);
    expect_vec(s.phys.velocity, vel, what + " velocity");
    expect_vec(s.phys.rotvel, spin, what + " spin", 0.5f);
    // The life varies by up to 0.4 s either way, here 0.5 to 1.3 s. A slot divisible by 14 takes
    // one more draw and may live 0.5 or 1 s longer; for other slots that draw must not happen, or
    // the next face's values shift.
    float want_life = life + static_cast<float>(r.next() % 9 - 4) * 0.1f;
    if (splinters[f] % 14 == 0) want_life += static_cast<float>(r.next() % 3) * 0.5f;
    EXPECT_FLOAT_EQ(s.life_left, want_life) << what;
    EXPECT_FLOAT_EQ(s.life_time, want_life) << what;
    EXPECT_TRUE(s.flags & OF_USES_LIFELEFT);
    EXPECT_EQ(s.control_type, CT_SPLINTER);
    EXPECT_EQ(s.movement_type, MT_PHYSICS);
    EXPECT_EQ(s.render_type, RT_SPLINTER);
    EXPECT_EQ(s.phys.phys_flags, 0x1084u);
    EXPECT_FLOAT_EQ(s.phys.mass, 2500);
    EXPECT_FLOAT_EQ(s.size, 0.5f);
  }
  EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << "no draw more or less";
}

TEST_F(Death, SplintersOfManyFacesAreDrawnAndLargeFacesCut) {
  // Twelve faces: ten splinters of drawn faces (repeats allowed), the faces drawn first.
  const int grid = load(GridModel(16, 12), "grid");
  object& body = generic(OBJ_CLUTTER, grid);
  body.size = 3;
  const int seed = 5;
  game_srand(seed);
  ModelRand r{static_cast<uint32_t>(seed)};
  std::vector<int> faces;
  // All ten faces are drawn before the first splinter is made, so the model collects them first.
  // Drawing each face just before its splinter would mix these draws with those for velocity and
  // life.
  for (int i = 0; i < 10; i++) faces.push_back(r.next() % 12);
  CreateSplintersFromBody(&body, 2.0f);
  std::vector<int> splinters = objects_of(OBJ_SPLINTER);
  ASSERT_EQ(splinters.size(), 10u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(Objects[splinters[i]].type_state.splinter.splinter_face, faces[i]) << i;
  for (int s : splinters) ObjDelete(s);

  // A six-cornered face makes a splinter of its first four corners.
  BofModel hex;
  BofSubmodel s;
  for (int i = 0; i < 6; i++) {
    // The angle step is a sixth of a turn, so the corners lie on a hexagon of radius 2 at z = 1,
    // and the face uses them in order 0 to 5.
    const float a = static_cast<float>(i) * 1.0471976f;
    s.verts.push_back({std::cos(a) * 2, std::sin(a) * 2, 1});
  }
  BofFace f;
  for (int i = 0; i < 6; i++) f.corners.push_back({i, 0, 0});
  s.faces.push_back(f);
  hex.submodels.push_back(s);
  const int hm = load(hex, "hex");
  object& plate = generic(OBJ_CLUTTER, hm, {5, 5, 5});
  CreateSplintersFromBody(&plate, 1.0f);
  splinters = objects_of(OBJ_SPLINTER);
  ASSERT_EQ(splinters.size(), 1u);
  const poly_submodel& sub = Poly_models[hm].submodel[0];
  vector c{0, 0, 0};
  // The first four corners lie at 0, 60, 120 and 180 degrees: (2, 0), (1, 1.73), (-1, 1.73) and
  // (-2, 0). Their average is about (0, 0.87, 1), not the middle of the hexagon, which shows that
  // corners five and six were left out.
  for (int j = 0; j < 4; j++) c += sub.verts[j];
  c = c * 0.25f;
  expect_vec(Objects[splinters[0]].type_state.splinter.splinter_center, c, "centre of four corners");
  expect_vec(Objects[splinters[0]].type_state.splinter.splinter_verts[3], sub.verts[3] - c, "fourth corner");
  ObjDelete(splinters[0]);

  // No life, a shell submodel or a non-finite life: none, and no draw.
  BofModel shell = BoxChainModel(1);
  shell.submodels[0].properties = "$shell";
  object& ghost = generic(OBJ_CLUTTER, load(shell, "shell"), {6, 6, 6});
  const int seed_before = Game_rand_seed;
  // A not-a-number compares false with everything, so a plain test for zero or less does not catch
  // it. Life is also a divisor in the speed, so a zero must be turned away before that.
  for (float life : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) CreateSplintersFromBody(&plate, life);
  CreateSplintersFromBody(&ghost, 1.0f);
  EXPECT_TRUE(objects_of(OBJ_SPLINTER).empty());
  EXPECT_EQ(Game_rand_seed, seed_before);
}

// ---- Death spew ----

TEST_F(Death, DeathSpewByChanceCountAndFlags) {
  // The list is static because a lambda without captures is what converts to a plain function
  // pointer, and such a lambda can still reach a static local. It is cleared for each case.
  static std::vector<int> sent;
  multi_object_calls multi{};
  multi.send_object = [](object* o) { sent.push_back(OBJNUM(o)); };
  struct Entry {
    int kind;  // 0, 1: the two spew kinds made below; -1 none; 2000 out of range; 3 unused
    int count;
    float chance;
  };
  struct Case {
    const char* name;
    uint8_t flags;
    Entry e[2];
    bool network_server;
    bool owns_weapon;  // the player owns weapon 3, whose spew powerup is kind 0
    int want[2];       // objects made of each entry; -1: by the model's draws
  } cases[] = {
      {"certain", 0, {{0, 3, 1.0f}, {-1, 0, 0}}, false, false, {3, 0}},
      {"never unless a draw is 0", 0, {{0, 5, 0.0f}, {-1, 0, 0}}, false, false, {-1, 0}},
      {"even chance", 0, {{0, 8, 0.5f}, {1, 8, 0.5f}}, false, false, {-1, -1}},
      {"second only if the first made none", 0x2, {{0, 1, 1.0f}, {1, 2, 1.0f}}, false, false, {1, 0}},
      {"second when the first made none", 0x2, {{0, 4, 0.0f}, {1, 2, 1.0f}}, false, false, {-1, 2}},
      {"owned weapon skips the first", 0x1, {{0, 2, 1.0f}, {1, 1, 1.0f}}, false, true, {0, 1}},
      {"not owned", 0x1, {{0, 2, 1.0f}, {1, 1, 1.0f}}, false, false, {2, 1}},
      {"network game: second only if none", 0x1, {{0, 2, 1.0f}, {1, 1, 1.0f}}, true, true, {2, 0}},
      {"hostile kinds and counts", 0, {{2000, 3, 1.0f}, {3, 3, 1.0f}}, false, false, {0, 0}},
      {"negative count", 0, {{0, -4, 1.0f}, {1, 0, 1.0f}}, false, false, {0, 0}},
      {"chance beyond 1", 0, {{0, 2, 7e9f}, {1, 2, -3.0f}}, false, false, {2, 0}},
  };
  for (const Case& c : cases) {
    // The kind table is rebuilt for every case, so that spew settings and kinds of the previous
    // case do not remain. The three kinds are then made afresh and their ids taken from this
    // round.
    InitObjectInfoTable();
    const int spew[2] = {kind(OBJ_POWERUP, "Spew A"), kind(OBJ_CLUTTER, "Spew B")};
    const int dying_kind = kind(OBJ_ROBOT, "Dier");
    object_info& k = Object_info[dying_kind];
    k.death_spew_flags = c.flags;
    for (int i = 0; i < 2; i++) {
      const int which = c.e[i].kind;
      // Turns the case's small codes into ids: 0 and 1 become the kinds just made, 3 becomes id
      // 300, which has no kind, and other values such as -1 or 2000 go in as they are.
      k.death_spew_object[i] = static_cast<int16_t>(which == 0 || which == 1 ? spew[which] : which == 3 ? 300 : which);
      k.death_spew_count[i] = static_cast<int16_t>(c.e[i].count);
      k.death_spew_chance[i] = c.e[i].chance;
    }
    Ships[1].used = 1;
    // Every weapon slot first says it has no powerup, then weapon 3 is tied to the first spew
    // kind. The player flags 0x9 hold bits 0 and 3, so weapon 3 is owned; 0x1 holds bit 0 alone.
    for (int j = 0; j < MAX_WBS_PER_OBJ; j++) Ships[1].spew_powerup[j] = -1;
    Ships[1].spew_powerup[3] = spew[0];
    Players[0].ship_index = 1;
    Players[0].weapon_flags = c.owns_weapon ? 0x9u : 0x1u;
    GameModeFlags = c.network_server ? 0x4 : 1;
    Netgame.local_role = c.network_server ? LR_SERVER : 0;
    MultiObjectsInstallTestCalls(&multi);
    sent.clear();
    vector at{10, 10, 10};
    const int dn = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(dying_kind), 0, &at);
    ASSERT_GE(dn, 0);
    const int seed = 40 + static_cast<int>(&c - cases);
    game_srand(seed);
    ModelRand r{static_cast<uint32_t>(seed)};
    // The model: entries in order, each try one draw; each object made draws once while it is set
    // up, then three more for its velocity (x, z, y).
    int made[2] = {0, 0};
    std::vector<vector> want_vel;
    uint8_t flags = c.flags;
    for (int i = 0; i < 2; i++) {
      const int which = c.e[i].kind;
      if (which != 0 && which != 1) continue;
      if (i == 0 && (flags & 1)) {
        if (c.network_server) {
          // In a network game the test for an owned weapon is replaced by the rule that the second
          // entry counts just when the first made nothing: flag 1 is cleared and flag 2 set, so
          // 0x1 becomes 0x2. That is why the case with an owned weapon still expects two objects
          // of the first entry there.
          flags = static_cast<uint8_t>((flags & ~1) | 2);
        } else if (c.owns_weapon) {
          continue;
        }
      }
      if (i == 1 && (flags & 2) && made[0] > 0) continue;
      // Clamping keeps the conversion to int in range: 7e9 x 32767 would not fit, and such a
      // conversion is undefined. The outcome stays the same, because 2.0 gives a limit of 65534
      // that no draw exceeds and -1.0 gives a negative limit that every draw exceeds.
      const float p = std::clamp(c.e[i].chance, -1.0f, 2.0f);
      for (int n = 0; n < c.e[i].count; n++) {
        // A draw equal to the limit still passes. With chance 0 the limit is 0, so a draw of
        // exactly 0 makes an object, and for this reason those cases take their count from the
        // model instead of a fixed 0.
        if (r.next() > static_cast<int>(p * 32767.0f)) continue;
        made[i]++;
        r.next();
        vector v;
        // The draws go to x, z and then y, in separate statements to fix that order. Each
        // component lies between -17.5 and 17.5.
        v.x = (r.next() / 32767.0f - 0.5f) * 35.0f;
        v.z = (r.next() / 32767.0f - 0.5f) * 35.0f;
        v.y = (r.next() / 32767.0f - 0.5f) * 35.0f;
        want_vel.push_back(v);
      }
    }
    DoDeathSpew(&Objects[dn]);
    for (int i = 0; i < 2; i++) {
      // The model is checked against the hand-written counts before it is used to judge the game,
      // so an error in the model cannot quietly agree with the same error in the routine.
      if (c.want[i] >= 0) {
        EXPECT_EQ(made[i], c.want[i]) << c.name << " entry " << i << " (the model itself)";
      }
    }
    int got[2] = {0, 0};
    std::vector<vector> got_vel;
    for (int i = 0; i <= Highest_object_index; i++) {
      if (i == dn || Objects[i].type == OBJ_NONE) continue;
      if (Objects[i].id == spew[0] && Objects[i].type == OBJ_POWERUP) got[0]++;
      if (Objects[i].id == spew[1] && Objects[i].type == OBJ_CLUTTER) got[1]++;
      // Every object besides the dying one is collected, whatever its kind. Something made from a
      // bad entry would therefore upset the size comparison below even though neither counter sees
      // it.
      got_vel.push_back(Objects[i].phys.velocity);
    }
    EXPECT_EQ(got[0], made[0]) << c.name;
    EXPECT_EQ(got[1], made[1]) << c.name;
    ASSERT_EQ(got_vel.size(), want_vel.size()) << c.name;
    // The slots handed out need not follow the order of creation, so both lists are sorted by x
    // before they are compared pair by pair.
    auto by_x = [](const vector& a, const vector& b) { return a.x < b.x; };
    std::sort(got_vel.begin(), got_vel.end(), by_x);
    std::sort(want_vel.begin(), want_vel.end(), by_x);
    for (size_t i = 0; i < got_vel.size(); i++) expect_vec(got_vel[i], want_vel[i], c.name);
    EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << c.name;
    // The server reports each object it makes to the clients, exactly once; a game alone sends
    // nothing.
    EXPECT_EQ(static_cast<int>(sent.size()), c.network_server ? made[0] + made[1] : 0) << c.name;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type != OBJ_NONE) ObjDelete(i);
  }
  // The game mode and network state are globals that the cases change, so they are set back for
  // the tests that follow.
  GameModeFlags = 1;
  Netgame = {};
}

// ---- The explosion ----

TEST_F(Death, ExplosionByEachFlag) {
  const int model = boxes(3);
  const int dying_model = boxes(4);
  // The explosion sounds play on a recording output, heard by the camera.
  ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  camera_viewer({10, 10, -5});
  // The player's object stands at x = 30, exactly 20 units from the explosion at x = 10, which
  // gives the distance used in the shake check. It is separate from the viewer, which is placed
  // nearer to see and hear the blast.
  vector ship_at{30, 10, 10};
  const int sn = ObjCreate(OBJ_CAMERA, 0, 0, &ship_at);
  ASSERT_GE(sn, 0);
  Player_object = &Objects[sn];
  const auto sounds = [] {
    int n = 0;
    for (const HeardSound& h : Heard_sounds) n += h.op == "play3d" && h.priority == 3;
    return n;
  };
  struct Case {
    const char* name;
    // The columns show which flag brings what: a fireball or a break-up brings the shake and the
    // shockwave, while a ring alone brings neither. The dying model has four submodels instead of
    // three, so three pieces instead of two prove that it was the one broken up.
    uint32_t flags;
    bool dying_model;
    bool ring, shake, shockwave, sound, fireball;
    int debris;
    bool splinters;
    const char* end;  // "dead", "remains", "fades"
  } cases[] = {
      {"ring only", DF_BLAST_RING, false, true, false, false, true, false, 0, false, "dead"},
      {"fireball", DF_FIREBALL, false, false, true, true, true, true, 0, true, "dead"},
      {"breaks apart", DF_BREAKS_APART, false, false, true, true, true, false, 2, false, "dead"},
      {"dying model breaks", DF_BREAKS_APART, true, false, true, true, true, false, 3, false, "dead"},
      {"sound at start", DF_SOUND_AT_START, false, false, false, false, false, false, 0, false, "dead"},
      {"remains", DF_REMAINS | DF_BLAST_RING, false, true, false, false, true, false, 0, false, "remains"},
      {"fades", DF_FADES_AFTER, false, false, false, false, true, false, 0, false, "fades"},
      {"remains before fading", DF_REMAINS | DF_FADES_AFTER, false, false, false, false, true, false, 0, false,
       "remains"},
  };
  for (const Case& c : cases) {
    VisEffectDeleteAll();
    ClearAllEvents();
    for (int t : {OBJ_FIREBALL, OBJ_DEBRIS, OBJ_SPLINTER, OBJ_SHOCKWAVE})
      for (int o : objects_of(static_cast<uint8_t>(t))) ObjDelete(o);
    object& obj = generic(OBJ_CLUTTER, model);
    obj.size = 10;
    obj.impact_time = 1;  // a lasting shockwave object shows that one was made
    obj.impact_size = 5;
    if (c.dying_model) obj.dying_model_num = static_cast<int16_t>(dying_model);
    // The shake is added to what is already there, so it must start at zero for each case for the
    // sum to be exact.
    Shake_magnitude = 0;
    Heard_sounds.clear();
    DoDeathExplosion(&obj, 30, c.flags);
    EXPECT_TRUE(obj.flags & OF_DYING) << c.name;
    int rings = 0;
    // Rings are recognised by their starting size, which is the object's size of 10. A second blue
    // ring, which may come along by a draw, starts at size 1 and is not counted, so the result is
    // one ring for any seed.
    for (int f : objects_of(OBJ_FIREBALL)) rings += Objects[f].size == 10;
    EXPECT_EQ(rings, c.ring ? 1 : 0) << c.name;
    // Five times the size, less a sixth of the player's distance: 10 x 5 - 20 / 6 is about 46.67.
    EXPECT_NEAR(Shake_magnitude, c.shake ? 10 * 5 - 20.0f / 6 : 0.0f, 1e-3) << c.name;
    EXPECT_EQ(objects_of(OBJ_SHOCKWAVE).size(), c.shockwave ? 1u : 0u) << c.name;
    EXPECT_EQ(sounds(), c.sound ? 1 : 0) << c.name;
    const bool fireball = !effects_of(FB_EXPLOSION_AA).empty() || !effects_of(FB_EXPLOSION_CC).empty() ||
                          !effects_of(FB_EXPLOSION_DD).empty() || !effects_of(FB_EXPLOSION_E).empty();
    EXPECT_EQ(fireball, c.fireball) << c.name;
    // An object that stays as remains turns into debris itself, so it shows up in the count and is
    // taken off again to leave the pieces.
    EXPECT_EQ(static_cast<int>(objects_of(OBJ_DEBRIS).size()) - (std::string(c.end) == "remains" ? 1 : 0), c.debris)
        << c.name;
    EXPECT_EQ(objects_of(OBJ_SPLINTER).size(), c.splinters ? 6u : 0u) << c.name;
    const std::string end = c.end;
    EXPECT_EQ(bool(obj.flags & OF_DEAD), end == "dead") << c.name;
    if (end == "remains") {
      EXPECT_EQ(obj.type, OBJ_DEBRIS);
      EXPECT_EQ(obj.control_type, CT_NONE);
      EXPECT_EQ(obj.movement_type, MT_NONE);
    }
    if (end == "fades") {
      EXPECT_TRUE(obj.effects->flags & EF_FADING_OUT);
      EXPECT_FLOAT_EQ(obj.effects->fade_time, 2);
      EXPECT_FLOAT_EQ(obj.effects->fade_total, 2);
      EXPECT_FLOAT_EQ(obj.life_left, 2);
      EXPECT_TRUE(obj.flags & OF_USES_LIFELEFT);
      EXPECT_EQ(obj.control_type, CT_NONE);
    }
    ObjDelete(OBJNUM(&obj));
  }
  // Without an effects record a fading death still ends the object after two seconds, unfaded.
  object& bare = generic(OBJ_CLUTTER, model);
  // The record is released by hand and the pointer cleared at once, so nothing later can follow it
  // to freed memory.
  free(bare.effects);
  bare.effects = nullptr;
  DoDeathExplosion(&bare, 30, DF_FADES_AFTER);
  EXPECT_FALSE(bare.flags & OF_DEAD);
  EXPECT_TRUE(bare.flags & OF_USES_LIFELEFT);
  EXPECT_FLOAT_EQ(bare.life_left, 2);
  EXPECT_EQ(bare.control_type, CT_NONE);
  ObjDelete(OBJNUM(&bare));
}

// A fireball death of a size-10 object with no size bits, from a pinned seed: the sound, the
// fireball (size 10), the burst of (rand & 3) delayed fireballs and the splinters of the effect's
// halved life, draw by draw.
TEST_F(Death, FireballDeathFollowsTheDraws) {
  const int model = boxes(1);
  for (int seed : {2, 9, 31, 64}) {
    VisEffectDeleteAll();
    ClearAllEvents();
    for (int t : {OBJ_SPLINTER, OBJ_SHOCKWAVE})
      for (int o : objects_of(static_cast<uint8_t>(t))) ObjDelete(o);
    object& obj = generic(OBJ_CLUTTER, model);
    obj.size = 10;
    game_srand(seed);
    ModelRand r{static_cast<uint32_t>(seed)};
    r.next();  // the default death sound
    const int fireball_id = kSmall[r.next() % 3];
    // Keeps the two low bits, so the burst has 0 to 3 fireballs. Several seeds are run because a
    // count of 0 would leave the loop below without anything to compare.
    const int count = r.next() & 3;
    skip_sparks(r, count, obj.pos, 0);
    std::vector<delayed_fireball> want;
    std::vector<float> want_delay;
    for (int i = 0; i < count; i++) {
      delayed_fireball d{};
      // The offset runs from -1 to 0.98 of half the size, here -5 to 4.9. A draw of 125 gives 25 /
      // 50 - 1 = -0.5, so -2.5. The delay below runs from 0.3 to 0.795 s.
      d.pos.x = obj.pos.x + (static_cast<float>(r.next() % 100) / 50.0f - 1.0f) * 5.0f;
      d.pos.y = obj.pos.y + (static_cast<float>(r.next() % 100) / 50.0f - 1.0f) * 5.0f;
      d.pos.z = obj.pos.z + (static_cast<float>(r.next() % 100) / 50.0f - 1.0f) * 5.0f;
      want_delay.push_back(static_cast<float>(r.next() % 100) / 200.0f + 0.3f);
      d.id = kSmall[r.next() % 3];
      d.size = 5;
      want.push_back(d);
    }
    DoDeathExplosion(&obj, 30, DF_FIREBALL);
    // Exactly one fireball is on show at this point, because those of the burst are still waiting
    // in the event queue, even if one of them drew the same id.
    const std::vector<int> fire = effects_of(fireball_id);
    ASSERT_EQ(fire.size(), 1u) << seed;
    EXPECT_FLOAT_EQ(Vis_effects[fire[0]].size, 10.0f);
    std::vector<float> delays;
    const std::vector<delayed_fireball> got = delayed_fireballs(&delays);
    ASSERT_EQ(got.size(), want.size()) << seed;
    for (size_t i = 0; i < got.size(); i++) {
      expect_vec(got[i].pos, want[i].pos, "burst position");
      EXPECT_EQ(got[i].id, want[i].id);
      EXPECT_FLOAT_EQ(got[i].size, 5);
      EXPECT_FLOAT_EQ(got[i].rise_speed, 0);
      EXPECT_EQ(got[i].room, 0);
      EXPECT_NEAR(delays[i], want_delay[i], 1e-4);
    }
    // Splinters live the fireball's life, halved inside the mine.
    const float life = Vis_effects[fire[0]].life_left * 0.5f;
    std::vector<int> splinters = objects_of(OBJ_SPLINTER);
    ASSERT_EQ(splinters.size(), 6u);
    // Made face by face.
    std::sort(splinters.begin(), splinters.end(), [](int a, int b) {
      return Objects[a].type_state.splinter.splinter_face < Objects[b].type_state.splinter.splinter_face;
    });
    for (int s : splinters) {
      // These two draws vary velocity and spin, which another test checks; here they are taken
      // just to keep the model in step for the life that follows.
      r.next();
      r.next();
      float l = life + static_cast<float>(r.next() % 9 - 4) * 0.1f;
      if (s % 14 == 0) l += static_cast<float>(r.next() % 3) * 0.5f;
      EXPECT_FLOAT_EQ(Objects[s].life_left, l) << seed;
    }
    EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << seed;
    ObjDelete(OBJNUM(&obj));
  }
}

TEST_F(Death, FireballScaleAndBurstSizes) {
  EXPECT_FLOAT_EQ(DeathFireballScale(0), 0.5f);
  EXPECT_FLOAT_EQ(DeathFireballScale(DF_FIREBALL_MEDIUM), 1.0f);
  EXPECT_FLOAT_EQ(DeathFireballScale(DF_FIREBALL_LARGE), 1.6f);
  // Large wins when both bits are set; the two scales are neither added nor multiplied.
  EXPECT_FLOAT_EQ(DeathFireballScale(DF_FIREBALL_MEDIUM | DF_FIREBALL_LARGE), 1.6f);

  // Burst sizes: (rand & 3) + trunc(scale x size / 15), four more for a building on the terrain,
  // at most 12; with n above 0 the odd draws give the large explosion.
  struct Case {
    uint8_t type;
    bool terrain;
    float size, scale;
  } cases[] = {
      {OBJ_CLUTTER, false, 40, 1.6f}, {OBJ_ROBOT, false, 300, 1.6f},   {OBJ_BUILDING, true, 10, 1.0f},
      {OBJ_BUILDING, true, 60, 1.6f}, {OBJ_BUILDING, false, 20, 0.5f},
  };
  for (const Case& c : cases) {
    ClearAllEvents();
    VisEffectDeleteAll();
    vector at = c.terrain ? vector{100, 0, 100} : vector{10, 10, 10};
    const int k = kind(c.type, "Burst");
    const int on = ObjCreate(c.type, static_cast<uint16_t>(k), c.terrain ? -1 : 0, &at);
    ASSERT_GE(on, 0);
    object& obj = Objects[on];
    obj.size = c.size;
    ASSERT_EQ(obj.room < 0, c.terrain);
    const int seed = static_cast<int>(c.size);
    game_srand(seed);
    ModelRand r{static_cast<uint32_t>(seed)};
    // Truncation decides which branch runs. Size 40 at 1.6 gives 4.27, so 4; size 300 gives 32,
    // which the limit of 12 cuts; sizes 10 and 20 give 0, which selects the small explosions. Size
    // 60 on the terrain gives 6 + 4 plus 0 to 3, so up to 13 before the limit.
    const int n = static_cast<int>(c.scale * c.size / 15);
    int count = (r.next() & 3) + n + (c.terrain ? 4 : 0);
    count = std::min(count, 12);
    skip_sparks(r, count, obj.pos, obj.room);
    CreateFireballBurst(&obj, c.scale);
    std::vector<float> delays;
    const std::vector<delayed_fireball> got = delayed_fireballs(&delays);
    ASSERT_EQ(static_cast<int>(got.size()), count) << c.size;
    for (int i = 0; i < count; i++) {
      float delay;
      vector pos = obj.pos;
      if (c.terrain) {
        // On the terrain the fireballs climb the building, spread over one and a half times its
        // size, each a little later than the one below. With size 60 and 12 fireballs they are 7.5
        // apart and the last comes after 11/12 s. No draws are taken for position or delay here,
        // unlike inside the mine.
        pos.y += c.size * 1.5f / static_cast<float>(count) * static_cast<float>(i);
        delay = static_cast<float>(i) / static_cast<float>(count);
      } else {
        pos.x += (static_cast<float>(r.next() % 100) / 50.0f - 1.0f) * c.size / 2;
        pos.y += (static_cast<float>(r.next() % 100) / 50.0f - 1.0f) * c.size / 2;
        pos.z += (static_cast<float>(r.next() % 100) / 50.0f - 1.0f) * c.size / 2;
        delay = static_cast<float>(r.next() % 100) / 200.0f + 0.3f;
      }
      const int rr = r.next();
      // The number of draws depends on the result. With n above 0 an odd draw settles the id at
      // once, while an even one needs a second draw to pick the small explosion. With n at 0 the
      // first draw itself picks it.
      int id = n > 0 ? ((rr & 1) ? FB_EXPLOSION_E : kSmall[r.next() % 3]) : kSmall[rr % 3];
      float size = c.scale * c.size;
      if (c.terrain) {
        // The terrain replaces the id chosen above, but the draws for that first choice have been
        // taken all the same, so the model must go through both.
        id = (r.next() & 1) ? FB_EXPLOSION_AA : FB_EXPLOSION_FF;
        // The size grows from just over half to the full size as the burst climbs: with four
        // fireballs the first has 0.25 x 0.5 + 0.5 = 0.625 of it and the last has all of it.
        size = (static_cast<float>(i + 1) / static_cast<float>(count) * 0.5f + 0.5f) * c.scale * c.size;
      }
      expect_vec(got[i].pos, pos, "burst " + std::to_string(i), 1e-2f);
      EXPECT_NEAR(delays[i], delay, 1e-4);
      EXPECT_EQ(got[i].id, id) << i;
      EXPECT_NEAR(got[i].size, size, 1e-3);
      EXPECT_FLOAT_EQ(got[i].rise_speed, c.terrain ? 60.0f : 0.0f);
    }
    EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << c.size;
    ObjDelete(on);
  }
}

TEST_F(Death, DelayedFireballsFireFromTheirRecords) {
  // The fireball appears at its time with its size; a rising one moves at a constant velocity.
  for (float rise : {0.0f, 60.0f}) {
    ClearAllEvents();
    VisEffectDeleteAll();
    delayed_fireball rec{{12, 3, 4}, FB_EXPLOSION_FF, 0, 7.5f, rise};
    CreateNewEvent(OBJECT_EVENT, 0, 0.25f, &rec, sizeof rec, DelayedFireballEvent);
    const int seed = Game_rand_seed;
    // The event is due after 0.25 s. The clock stands at 0.2 s for the first check and at 0.3 s
    // for the second, so the fireball must appear between the two.
    Game_time += 0.2f;
    ProcessNormalEvents();
    EXPECT_TRUE(effects_of(FB_EXPLOSION_FF).empty()) << "not yet";
    Game_time += 0.1f;
    ProcessNormalEvents();
    const std::vector<int> fire = effects_of(FB_EXPLOSION_FF);
    ASSERT_EQ(fire.size(), 1u);
    const vis_effect& e = Vis_effects[fire[0]];
    expect_vec(e.pos, {12, 3, 4}, "position");
    EXPECT_FLOAT_EQ(e.size, 7.5f);
    EXPECT_EQ(e.movement_type, rise > 0 ? 1 : 0);
    if (rise > 0) {
      EXPECT_EQ(e.phys_flags, 0x800u);
      expect_vec(e.velocity, {0, 60, 0}, "rising");
    }
    ModelRand r{static_cast<uint32_t>(seed)};
    r.next();  // the sound's draw, made without sound too
    EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed));
  }
  // A hostile record (bad id or room) makes nothing and draws nothing.
  for (delayed_fireball rec : {delayed_fireball{{1, 1, 1}, 999, 0, 1, 0}, delayed_fireball{{1, 1, 1}, -3, 0, 1, 0},
                               delayed_fireball{{1, 1, 1}, FB_EXPLOSION_E, 77777, 1, 0}}) {
    const int seed = Game_rand_seed;
    DelayedFireballEvent(0, &rec);
    EXPECT_EQ(Game_rand_seed, seed);
  }
  DelayedFireballEvent(0, nullptr);
}

// ---- The dying frame ----

TEST_F(Death, DyingSparksByTheDelayLeft) {
  const int model = boxes(2);
  struct Case {
    float delay;
    // a is the delay left divided by 3 s, at most 1. With 1.5 s left a is 0.5, so the modulus is 5
    // + 1 = 6 and the count 2 + 3 = 5. With 0.15 s left the modulus is 1, so bolts come at each
    // due frame, and trunc(4.75) + 3 gives 7.
    int modulus;  // trunc(a x 10) + 1
    int count;    // trunc((1 - a) x 5) + 3
  } cases[] = {{4.0f, 11, 3}, {3.0f, 11, 3}, {1.5f, 6, 5}, {0.15f, 1, 7}, {0.01f, 1, 7}};
  for (const Case& c : cases) {
    for (int seed = 1; seed <= 12; seed++) {
      object& obj = generic(OBJ_ROBOT, model);
      obj.control_type = CT_DYING;
      // The frame takes its own time off the delay before it uses it, so that time is added here
      // and the routine works with exactly the delay of the case. The last spark time of -1 makes
      // the sparks due at once.
      obj.type_state.dying = {DF_DELAY_SPARKS, c.delay + Frametime, -1, -1.0f, -1.0f, -1.0f};
      Calls().lines.clear();
      game_srand(seed);
      ModelRand r{static_cast<uint32_t>(seed)};
      const bool bolts = r.next() % c.modulus == 0;
      DyingObjectDoFrame(&obj);
      const float a = std::min(1.0f, c.delay / 3.0f);
      EXPECT_TRUE(obj.effects->flags & EF_DEFORM);
      EXPECT_NEAR(obj.effects->deform_amount, (1 - a) * 0.2f, 1e-5);
      EXPECT_FLOAT_EQ(obj.effects->deform_time, 1);
      EXPECT_FLOAT_EQ(obj.type_state.dying.last_spark_time, Game_time);
      // Each bolt joins two vertices of a submodel: three draws, one attached effect.
      const std::vector<int> made = effects_of(FB_ELECTRIC_BOLT);
      EXPECT_EQ(made.size(), bolts ? static_cast<size_t>(c.count) : 0u) << "delay " << c.delay << " seed " << seed;
      for (int n : made) EXPECT_EQ(Vis_effects[n].attach_handle, obj.handle);
      if (bolts)
        for (int k = 0; k < 3 * c.count; k++) r.next();
      EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed));
      for (int n : made) VisEffectDelete(n);
      // Within 0.01 s of the last sparks: no draw at all.
      obj.type_state.dying.death_delay = c.delay + Frametime;
      DyingObjectDoFrame(&obj);
      EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed));
      ObjDelete(OBJNUM(&obj));
    }
  }
}

TEST_F(Death, DyingFireAndSmokeFollowTheDraws) {
  const int model = boxes(1);
  for (int seed = 1; seed <= 40; seed++) {
    VisEffectDeleteAll();
    object& obj = generic(OBJ_ROBOT, model);
    obj.control_type = CT_DYING;
    obj.phys.velocity = {0, 0, 10};
    obj.phys.mass = 3;
    obj.phys.drag = 0.5f;
    obj.type_state.dying = {DF_DELAY_FIRE | DF_DELAY_SMOKES, 5.0f, -1, -1.0f, -1.0f, -1.0f};
    game_srand(seed);
    ModelRand r{static_cast<uint32_t>(seed)};
    int fires = 0, smokes = 0;
    int fire_id = -1, vertex = -1;
    float grow = 0;
    bool moves = false;
    // A fire comes on one draw in three and then takes four more draws: vertex, kind, extra size
    // and whether it moves. Without a fire those four are not taken, so the smoke's draw below
    // comes right after the first.
    if (r.next() % 3 == 0) {
      fires = 1;
      vertex = r.next() % 8;
      fire_id = (r.next() & 1) ? FB_EXPLOSION_BB : FB_EXPLOSION_G;
      // The extra size runs from 0 to 2.85 in steps of 0.15 and is added to the size listed for
      // that fireball.
      grow = static_cast<float>(r.next() % 20) / 20.0f * 3.0f;
      moves = r.next() & 1;
    }
    // The second draw is taken just when the first allows smoke. The cancelling draw still counts,
    // so a frame without a puff may have used one draw or two.
    if (r.next() % 3 == 0) {
      smokes = (r.next() & 1) ? 0 : 1;  // inside the mine an odd draw cancels the puff
    }
    DyingObjectDoFrame(&obj);
    EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << seed;
    const std::vector<int> fire = fire_id >= 0 ? effects_of(fire_id) : std::vector<int>{};
    EXPECT_EQ(static_cast<int>(fire.size()), fires) << seed;
    if (!fire.empty()) {
      const vis_effect& e = Vis_effects[fire[0]];
      vector want = obj.pos;
      // The vertex is carried to the world by the model code itself, so the check also holds for a
      // submodel that is not at the model's origin.
      GetSubmodelPointInWorld(&want, &Poly_models[model], &obj.pos, &obj.orient, 0,
                              &Poly_models[model].submodel[0].verts[vertex]);
      expect_vec(e.pos, want, "on the vertex");
      EXPECT_NEAR(e.size, Fireballs[fire_id].size + grow, 1e-4);
      EXPECT_EQ(e.movement_type, moves ? 1 : 0);
      if (moves) {
        expect_vec(e.velocity, {0, 0, 10}, "the object's velocity");
        EXPECT_FLOAT_EQ(e.mass, 3);
      }
    }
    EXPECT_EQ(static_cast<int>(effects_of(FB_BLACK_SMOKE).size()), smokes) << seed;
    ObjDelete(OBJNUM(&obj));
  }
}

TEST_F(Death, DyingFrameEdges) {
  // An object without a model ends its frame at the fire: the smoke step draws nothing.
  for (int seed = 1; seed < 30; seed++) {
    object& obj = generic(OBJ_ROBOT, -1);
    obj.flags &= ~OF_POLYGON_OBJECT;
    obj.type_state.dying = {DF_DELAY_FIRE | DF_DELAY_SMOKES, 5.0f, -1, -1.0f, -1.0f, -1.0f};
    game_srand(seed);
    ModelRand r{static_cast<uint32_t>(seed)};
    // The && decides how many draws there are. If the first draw is a multiple of 3, a fire is
    // due, the frame ends there for want of a model, and one draw is used. Draws of 4 and then 6
    // mean no fire but smoke, which takes a third draw; 4 and then 5 stop after two.
    if (r.next() % 3 != 0 && r.next() % 3 == 0) r.next();  // no fire: the smoke's draws follow
    DyingObjectDoFrame(&obj);
    EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << seed;
    ObjDelete(OBJNUM(&obj));
  }
  // A first submodel without vertices makes no fire (and no crash).
  BofModel empty;
  empty.submodels.push_back(BofSubmodel{});
  const int em = load(empty, "empty");
  object& bare = generic(OBJ_ROBOT, em);
  bare.flags |= OF_POLYGON_OBJECT;
  bare.type_state.dying = {DF_DELAY_FIRE, 5.0f, -1, -1.0f, -1.0f, -1.0f};
  // Time moves on between frames so that each is due, and a fire is tried on about one frame in
  // three. A vertex is picked by a remainder, and a remainder by a vertex count of zero is what
  // this guards against.
  for (int i = 0; i < 20; i++) {
    Game_time += 0.02f;
    DyingObjectDoFrame(&bare);
  }
  EXPECT_TRUE(effects_of(FB_EXPLOSION_G).empty() && effects_of(FB_EXPLOSION_BB).empty());
  // On the terrain a black puff trails behind every frame.
  VisEffectDeleteAll();
  vector out{100, 0, 100};
  const int k = kind(OBJ_ROBOT, "Outdoors");
  const int on = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k), -1, &out);
  ASSERT_GE(on, 0);
  object& o = Objects[on];
  o.movement_type = MT_PHYSICS;
  o.phys.velocity = {0, 0, 10};
  o.size = 4;
  o.flags &= ~OF_POLYGON_OBJECT;
  o.type_state.dying = {DF_DELAY_FIRE, 5.0f, -1, -1.0f, -1.0f, -1.0f};
  DyingObjectDoFrame(&o);
  const std::vector<int> puffs = effects_of(FB_BLACK_SMOKE);
  ASSERT_EQ(puffs.size(), 1u);
  // The object moves along +z with size 4, so the puff sits half its size behind, at z = 100 - 2.
  // The height is read from the object instead of being written out.
  expect_vec(Vis_effects[puffs[0]].pos, {100, o.pos.y, 98}, "behind it");
  // A not-a-number delay neither explodes nor misbehaves.
  object& odd = generic(OBJ_ROBOT, em);
  // A comparison with a not-a-number is false, so the delay does not count as over and the object
  // stays alive.
  odd.type_state.dying = {DF_DELAY_SPARKS | DF_DELAY_SMOKES, std::numeric_limits<float>::quiet_NaN(), -1, -1, -1, -1};
  DyingObjectDoFrame(&odd);
  EXPECT_FALSE(odd.flags & OF_DEAD);
}

TEST_F(Death, DelayOverExplodesAndScores) {
  const int model = boxes(2);
  // Robots and buildings score for the player who killed them, and a killer of -1 stands for
  // nobody. The building names player 3 to show that the award goes to that slot and not simply to
  // the first.
  struct Case {
    uint8_t type;
    int killer;
    bool scores;
  } cases[] = {{OBJ_ROBOT, 0, true}, {OBJ_ROBOT, -1, false}, {OBJ_BUILDING, 3, true}, {OBJ_CAMERA, 0, false}};
  for (const Case& c : cases) {
    Calls().lines.clear();
    for (player& pl : Players) pl.positive_awards = 0;
    object* obj;
    if (c.type == OBJ_CAMERA) {
      vector at{5, 5, 5};
      obj = &Objects[ObjCreate(OBJ_CAMERA, 0, 0, &at)];
    } else {
      obj = &generic(c.type, model);
      Object_info[obj->id].score = 250;
    }
    obj->control_type = CT_DYING;
    // The 0.05 s left must run out within the one frame run below, which then carries out the
    // explosion with the flags of this record.
    obj->type_state.dying = {DF_BREAKS_APART, 0.05f, c.killer, -1.0f, -1.0f, -1.0f};
    ObjDoFrame(obj);
    EXPECT_TRUE(obj->flags & OF_DEAD) << int(c.type);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
      EXPECT_EQ(Players[slot].positive_awards, c.scores && slot == c.killer ? 1 : 0) << int(c.type) << " slot " << slot;
    // The pieces fly at about 30 (0.95 to 1.05 of it).
    for (int d : objects_of(OBJ_DEBRIS)) {
      const float speed = std::sqrt(Objects[d].phys.velocity.x * Objects[d].phys.velocity.x +
                                    Objects[d].phys.velocity.y * Objects[d].phys.velocity.y +
                                    Objects[d].phys.velocity.z * Objects[d].phys.velocity.z);
      // The direction was scaled by the estimated length, so the true speed is off by a
      // direction-dependent amount. Along (1, 1, 1) the estimate is 1.5625 against 1.732, which
      // makes a piece about 1.11 times faster; in the other direction it can be about 0.92 of it.
      // The factors 0.9 and 1.2 leave room for both.
      EXPECT_GT(speed, 30 * 0.95f * 0.9f);
      EXPECT_LT(speed, 30 * 1.05f * 1.2f);
      ObjDelete(d);
    }
    ObjDelete(OBJNUM(obj));
  }
}

// ---- Death sounds and the dead body ----

TEST_F(Death, DeathSoundByKind) {
  ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  // The sounds heard since the last clear, each at priority 3 and full volume.
  const auto heard = [] {
    std::vector<int> sounds;
    for (const HeardSound& h : Heard_sounds) {
      if (h.op != "play3d") continue;
      EXPECT_EQ(h.priority, 3);
      EXPECT_FLOAT_EQ(h.volume, 1);
      sounds.push_back(h.sound);
    }
    return sounds;
  };
  struct Case {
    uint8_t type;
    int16_t kind_sound;
    bool draws;
    // The kind's own sound comes first: 17 plays as it is and -1 means silence. A 0 leaves the
    // choice to the object's type, where a building gets 4 and a robot draws between 3 and 2.
    int want;  // -1 none; 0: 3 when the draw is at most 16383, else 2
  } cases[] = {
      {OBJ_ROBOT, 0, true, 0},    {OBJ_BUILDING, 0, false, 4}, {OBJ_CLUTTER, 17, false, 17},
      {OBJ_ROBOT, -1, false, -1}, {OBJ_DOOR, 0, false, 2},
  };
  for (const Case& c : cases) {
    for (int seed : {1, 2, 3, 4}) {
      Heard_sounds.clear();
      object* obj;
      // The door lives on the stack with just type and room set, so the routine must manage
      // without a kind or a table slot. For the same reason it is not deleted below.
      object door{};
      if (c.type == OBJ_DOOR) {
        door.type = OBJ_DOOR;
        door.room = 0;
        obj = &door;
      } else {
        obj = &generic(c.type, -1);
        Object_info[obj->id].sounds[1] = c.kind_sound;
      }
      game_srand(seed);
      ModelRand r{static_cast<uint32_t>(seed)};
      int want = c.want;
      if (c.draws) want = r.next() <= 16383 ? 3 : 2;
      PlayDeathSound(obj);
      EXPECT_EQ(heard(), want == -1 ? std::vector<int>{} : std::vector<int>{want}) << int(c.type);
      // The model takes a draw just for the case marked so; in the others the seed must stay as it
      // was.
      EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed));
      if (c.type != OBJ_DOOR) ObjDelete(OBJNUM(obj));
    }
  }
}

TEST_F(Death, DeadBodyStandsOnTheRobotsGroundPoint) {
  BofModel robot_model = BoxChainModel(1);
  robot_model.ground_planes = {BofPoint{0, {0, -1, 0.5f}, {0, -1, 0}}};
  const int robot_m = load(robot_model, "robot");
  BofModel body_model = BoxChainModel(1);
  body_model.ground_planes = {BofPoint{0, {0.25f, -0.5f, 0.75f}, {0, -1, 0}}};
  const int body_m = load(body_model, "body");
  const int lance_dead = kind(OBJ_CLUTTER, "Lance(DEAD)");
  Object_info[lance_dead].model_handle = body_m;
  const int swatter_dead = kind(OBJ_CLUTTER, "swatter(deadmodel)");
  Object_info[swatter_dead].model_handle = body_m;

  struct Case {
    const char* kind;
    uint8_t type;
    // Names match without regard to case, and the swatter is found with or without its prefix. A
    // longer name such as Lancer must not match Lance, and the right name on an object that is not
    // a robot leaves no body either.
    int dead;  // kind made, -1 none
  } cases[] = {
      {"Lance", OBJ_ROBOT, lance_dead},
      {"LANCE", OBJ_ROBOT, lance_dead},
      {"L10 swatter", OBJ_ROBOT, swatter_dead},
      {"swatter", OBJ_ROBOT, swatter_dead},
      {"Hangturret", OBJ_ROBOT, -1},  // its dead kind is not in the tables
      {"Lancer", OBJ_ROBOT, -1},
      {"Lance", OBJ_CLUTTER, -1},
  };
  for (const Case& c : cases) {
    for (int b : objects_of(OBJ_CLUTTER)) ObjDelete(b);
    object& obj = generic(c.type, robot_m, {10, 10, 10}, c.kind);
    // Turned a quarter about y, so the offset of the body's ground point turns too.
    matrix turn{};
    // The turn maps the model's z to world x and its x to world -z. Without a turn, a body placed
    // with unrotated offsets would pass unnoticed.
    turn.rvec = {0, 0, -1};
    turn.uvec = {0, 1, 0};
    turn.fvec = {1, 0, 0};
    ObjSetOrient(&obj, &turn);
    DoDeathExplosion(&obj, 30, 0);
    EXPECT_TRUE(obj.flags & OF_DEAD);
    // The body is made through the script interface's creation, as a script would make it.
    std::vector<int> bodies = objects_of(OBJ_CLUTTER);
    // A dead object stays in the table until it is deleted, and in the last case it is itself
    // clutter, so it has to be taken out of the list of bodies.
    std::erase(bodies, OBJNUM(&obj));
    if (c.dead < 0) {
      EXPECT_TRUE(bodies.empty()) << c.kind;
      ObjDelete(OBJNUM(&obj));
      continue;
    }
    ASSERT_EQ(bodies.size(), 1u) << c.kind;
    const object& made = Objects[bodies[0]];
    vector ground;
    ASSERT_TRUE(PhysCalcGround(&ground, nullptr, &obj, 0));
    // The robot's ground point (0, -1, 0.5) turned with it, at its position.
    expect_vec(ground, {10.5f, 9, 10}, "the robot's ground point");
    const vector p0{0.25f, -0.5f, 0.75f};
    // Places the body so that its own ground point meets the robot's. The turned point is (0.75,
    // -0.5, -0.25), and taking it from (10.5, 9, 10) gives (9.75, 9.5, 10.25).
    const vector want = ground - (turn.rvec * p0.x + turn.uvec * p0.y + turn.fvec * p0.z);
    EXPECT_EQ(made.id, c.dead);
    EXPECT_EQ(made.room, 0);
    expect_vec(made.pos, want, c.kind);
    expect_vec(made.orient.fvec, turn.fvec, "orientation");
    EXPECT_EQ(made.parent, OBJECT_HANDLE_NONE);
    EXPECT_EQ(made.flags & OF_DEAD, 0u);
    ObjDelete(OBJNUM(&obj));
  }
}

// ---- Blast rings ----

TEST_F(Death, BlastRingsFollowTheDraws) {
  object& viewer = camera_viewer({10, 10, 2});
  // Counts how often each outcome came up: flat ring alone, flat ring with a second, ring turned
  // upright, ring turned towards the viewer. Forced calls can reach just the second and third, so
  // the other two rely on the calls without force.
  int paths[4] = {};
  for (int force : {0, 1}) {
    for (int seed = 1; seed <= 24; seed++) {
      ClearAllEvents();
      for (int f : objects_of(OBJ_FIREBALL)) ObjDelete(f);
      vector at{10, 10, 10};
      game_srand(seed);
      ModelRand r{static_cast<uint32_t>(seed)};
      const int ring = CreateBlastRing(&at, 1.5f, 6, 0, force);
      ASSERT_GE(ring, 0);
      const object& o = Objects[ring];
      EXPECT_FLOAT_EQ(o.size, 6);
      EXPECT_FLOAT_EQ(o.type_state.fireball.fireball_size, 6);
      const std::vector<int> rings = objects_of(OBJ_FIREBALL);
      const int r1 = r.next();
      bool upright = false;
      int path = 0;
      if (r1 & 1) {
        // Flat orange ring, maybe a second, blue one.
        expect_vec(o.orient.uvec, {0, 1, 0}, "flat");
        EXPECT_FLOAT_EQ(o.life_left, 1.5f);
        EXPECT_EQ(o.type_state.fireball.fireball_image, Fireballs[FB_BLAST_RING_ORANGE].image);
        // The draw stands on the left of ||, so it is taken even when the ring is forced. With
        // force first the draw would be skipped and the seeds would part.
        const bool second = r.next() % 3 == 0 || force;
        ASSERT_EQ(rings.size(), second ? 2u : 1u) << seed;
        path = second ? 1 : 0;
        if (second) {
          // The call returns the flat ring, so the blue one is whichever of the two is not that.
          // It starts at size 1 with half the life, while its target size is the full 6.
          const object& blue = Objects[rings[0] == ring ? rings[1] : rings[0]];
          upright = (r.next() & 1) || force;
          EXPECT_FLOAT_EQ(blue.size, 1);
          EXPECT_FLOAT_EQ(blue.type_state.fireball.fireball_size, 6);
          EXPECT_FLOAT_EQ(blue.life_left, 0.75f);
          EXPECT_EQ(blue.type_state.fireball.fireball_image, Fireballs[FB_BLAST_RING_BLUE].image);
          // The viewer at z = 2 looks at a ring at z = 10 with the same x and y, so a ring that
          // faces the viewer points along -z.
          expect_vec(blue.orient.fvec, upright ? vector{0, 1, 0} : vector{0, 0, -1}, "blue ring");
        }
      } else {
        // The ring itself turns blue.
        ASSERT_EQ(rings.size(), 1u);
        upright = (r.next() & 1) || force;
        path = upright ? 2 : 3;
        EXPECT_FLOAT_EQ(o.life_left, 0.75f);
        EXPECT_EQ(o.type_state.fireball.fireball_image, Fireballs[FB_BLAST_RING_BLUE].image);
        expect_vec(o.orient.fvec, upright ? vector{0, 1, 0} : vector{0, 0, -1}, "turned blue");
      }
      paths[path]++;
      EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << seed;
      // The viewer sees it: one white flash as a render event.
      int flashes = 0;
      for (const GameEvent& e : Game_events) {
        if (!e.used || e.callback != DoScreenFlashEvent) continue;
        flashes++;
        EXPECT_EQ(e.type, RENDER_EVENT);
        screen_flash f;
        memcpy(&f, e.data, sizeof f);
        EXPECT_FLOAT_EQ(f.red, 1);
        EXPECT_FLOAT_EQ(f.green, 1);
        EXPECT_FLOAT_EQ(f.blue, 1);
        EXPECT_FLOAT_EQ(f.amount, 0.8f);
      }
      EXPECT_EQ(flashes, 1);
    }
  }
  for (int p : paths) EXPECT_GT(p, 0) << "every path comes up";

  // Behind a wall (the room's quad across z = 10): no flash. Without a viewer: nothing at all.
  ClearAllEvents();
  for (int f : objects_of(OBJ_FIREBALL)) ObjDelete(f);
  ClearKitRooms();
  ASSERT_TRUE(MakeBoxWithQuad(0, {0, 0, 0}, {20, 20, 20}));
  BuildKitBoxes();
  vector eye{10, 10, 5};
  // Moves the viewer to z = 5 while the ring goes to z = 15, so the quad at z = 10 lies between
  // them. The ring itself must still be made; the flash alone depends on the line of sight.
  ObjSetPos(&viewer, &eye, 0);
  vector hidden{10, 10, 15};
  EXPECT_GE(CreateBlastRing(&hidden, 1.5f, 6, 0, 0), 0);
  for (const GameEvent& e : Game_events) EXPECT_FALSE(e.used && e.callback == DoScreenFlashEvent);
  Viewer_object = nullptr;
  const size_t before = objects_of(OBJ_FIREBALL).size();
  EXPECT_EQ(CreateBlastRing(&hidden, 1.5f, 6, 0, 0), -1);
  CreateBlueBlastRing(&hidden, FB_BLAST_RING_ORANGE, 1, 1, 0, -1, 0);
  EXPECT_EQ(objects_of(OBJ_FIREBALL).size(), before);
  Viewer_object = &viewer;
}

TEST_F(Death, BlueRingAtTheViewerStillGetsItsLife) {
  object& viewer = camera_viewer({10, 10, 10});
  bool seen = false;
  for (int seed = 1; seed <= 40 && !seen; seed++) {
    ModelRand r{static_cast<uint32_t>(seed)};
    // Looks for a seed whose first draw is even, so the ring turns blue, and whose second is even
    // too, so it is not upright. The ring sits exactly at the viewer, where there is no direction
    // to turn to, and that is the case wanted.
    if ((r.next() & 1) || (r.next() & 1)) continue;  // the ring turns blue and would face the viewer
    seen = true;
    game_srand(seed);
    const int ring = CreateBlastRing(&viewer.pos, 2.0f, 6, 0, 0);
    ASSERT_GE(ring, 0);
    const object& o = Objects[ring];
    EXPECT_FLOAT_EQ(o.life_left, 1.0f) << "blue life, so the ring still ends";
    EXPECT_FLOAT_EQ(o.life_time, 1.0f);
    EXPECT_EQ(o.type_state.fireball.fireball_image, Fireballs[FB_BLAST_RING_ORANGE].image) << "left as it was";
  }
  EXPECT_TRUE(seen);
  // Rings asked of slots that hold no fireball are refused.
  for (int bad : {-7, MAX_OBJECTS, OBJNUM(&viewer)}) {
    const int seed = Game_rand_seed;
    CreateBlueBlastRing(&viewer.pos, FB_BLAST_RING_ORANGE, 1, 1, 0, bad, 0);
    EXPECT_EQ(Game_rand_seed, seed);
  }
  EXPECT_EQ(viewer.type, OBJ_CAMERA);
}

TEST_F(Death, DelayedRingsCarryTheirOwnCopy) {
  camera_viewer();
  for (int room : {0, -1}) {
    for (int f : objects_of(OBJ_FIREBALL)) ObjDelete(f);
    vector at = room == 0 ? vector{12, 5, 5} : vector{100, 0, 100};
    blast_ring_info info{at, 4, room};
    // A place on the terrain has its own room number, which depends on the position. A camera is
    // made there for a moment so that the object code works the number out, and it is read back
    // before the camera goes.
    if (room < 0) {
      const int on = ObjCreate(OBJ_CAMERA, 0, -1, &at);
      ASSERT_GE(on, 0);
      info.room = Objects[on].room;
      ObjDelete(on);
    }
    BlastRingEvent(0, &info);
    int found = 0;
    for (int f : objects_of(OBJ_FIREBALL))
      if (Objects[f].size == (room == 0 ? 4.0f : 12.0f)) found++;
    EXPECT_EQ(found, 1) << "three times the size on the terrain";
  }
  BlastRingEvent(0, nullptr);
}

// ---- The gravity well ----

class GravityWell : public Death {
 protected:
  object& well(float radius, float life, float life_left, vector at = {10, 10, 10}) {
    const int n = CreateGravityWell(&at, 0, radius, life, 0x1234);
    EXPECT_GE(n, 0);
    object& w = Objects[n];
    // Sets the age directly: the pull depends on how much of the life has passed, so 2 s left of 4
    // means an age of 0.5, with no need to run frames.
    w.life_left = life_left;
    w.flags |= OF_CLIENT_CREATED;  // past its first frame
    return w;
  }
  // A movable non-model object of the type at pos with mass and size.
  object& mover(uint8_t type, vector pos, float mass, float size = 0) {
    int n;
    // Kinds are needed just for the types that look one up; other types become a camera here.
    if (type == OBJ_CLUTTER || type == OBJ_POWERUP || type == OBJ_ROBOT || type == OBJ_BUILDING) {
      n = ObjCreate(type, static_cast<uint16_t>(kind(type, "Pulled")), 0, &pos);
    } else {
      n = ObjCreate(OBJ_CAMERA, 0, 0, &pos);
    }
    EXPECT_GE(n, 0);
    object& o = Objects[n];
    o.flags &= ~OF_POLYGON_OBJECT;
    o.movement_type = MT_PHYSICS;
    // Wipes whatever creation put into the physics, so that velocity, flags and destination found
    // later come from the well.
    o.phys = {};
    o.phys.mass = mass;
    o.size = size;
    return o;
  }
};

TEST_F(GravityWell, CreationAndFirstFrame) {
  camera_viewer({10, 10, 40});
  vector at{10, 10, 10};
  const int n = CreateGravityWell(&at, 0, 20, 4, 0x1234);
  ASSERT_GE(n, 0);
  object& w = Objects[n];
  EXPECT_EQ(w.type, OBJ_FIREBALL);
  EXPECT_EQ(w.id, FB_GRAVITY_WELL);
  EXPECT_EQ(w.parent, 0x1234u);
  EXPECT_FLOAT_EQ(w.life_left, 4);
  EXPECT_FLOAT_EQ(w.life_time, 4);
  EXPECT_FLOAT_EQ(w.type_state.fireball.fireball_size, 20);
  EXPECT_FLOAT_EQ(w.size, 1);
  EXPECT_EQ(w.type_state.fireball.fireball_image, Fireballs[FB_BLAST_RING_BLUE].image);

  FireballDoFrame(&w);
  EXPECT_FLOAT_EQ(Shake_magnitude, 25);
  EXPECT_FLOAT_EQ(w.size, 20);
  EXPECT_TRUE(w.flags & OF_CLIENT_CREATED);
  const std::vector<int> glow = effects_of(FB_SUN_FLARE);
  ASSERT_EQ(glow.size(), 1u);
  EXPECT_FLOAT_EQ(Vis_effects[glow[0]].size, 5);
  EXPECT_FLOAT_EQ(Vis_effects[glow[0]].life_time, 4);
  EXPECT_EQ(Vis_effects[glow[0]].flags, VF_USES_LIFELEFT | VF_LINE);
  EXPECT_EQ(effects_of(FB_LIGHTNING_BOLT).size(), 3u) << "three bolts to the walls";
  // The second frame must not repeat the opening effects, which the flag set in the first frame
  // prevents.
  FireballDoFrame(&w);
  EXPECT_EQ(effects_of(FB_SUN_FLARE).size(), 1u) << "the glow is made once";
  EXPECT_FALSE(w.flags & OF_DEAD);
}

// The first frame in the mine reseeds from the game time; each bolt's end is where a ray from the
// centre leaves the two rooms (together the box 0..40 x 0..20 x 0..20), redrawn while closer than 2.
TEST_F(GravityWell, WallBoltsFromTheGameTimeSeed) {
  int rejected_total = 0;
  for (float x : {10.0f, 1.0f, 0.3f}) {
    for (float t : {0.5f, 1.37f, 12.0f}) {
      VisEffectDeleteAll();
      for (int f : objects_of(OBJ_FIREBALL)) ObjDelete(f);
      Game_time = t;
      // Marks both rooms as drawn at the current time, so that the well counts as being in view
      // although no frame was rendered.
      Room_table[0].last_render_time = Room_table[1].last_render_time = t;
      vector at{x, 10, 10};
      const int n = CreateGravityWell(&at, 0, 20, 4, 0);
      ASSERT_GE(n, 0);
      GravityWellDoFrame(&Objects[n]);
      // Written with the same float product and truncation as the routine. For 1.37 the product
      // may fall just beside 137, so an integer typed by hand could name another seed.
      ModelRand r{static_cast<uint32_t>(static_cast<int>(t * 100))};
      std::vector<vector> want;
      int rejects = 0;
      for (int bolt = 0; bolt < 3; bolt++) {
        for (;;) {
          vector d;
          d.x = static_cast<float>(r.next() % 100 - 50) / 50.0f + 0.1f;
          d.y = static_cast<float>(r.next() % 100 - 50) / 50.0f;
          d.z = static_cast<float>(r.next() % 100 - 50) / 50.0f;
          const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
          d = len > 0 ? d * (1 / len) : vector{1, 0, 0};
          // For each axis this finds how far the ray goes before it meets the side it heads for,
          // and the nearest one wins. From x = 10 straight along +x that is 30. An axis with no
          // movement is skipped, which also avoids a division by zero.
          float reach = 1000;
          const float lo[3] = {0, 0, 0}, hi[3] = {40, 20, 20};
          const float p[3] = {at.x, at.y, at.z}, v[3] = {d.x, d.y, d.z};
          for (int a = 0; a < 3; a++) {
            if (v[a] > 0) reach = std::min(reach, (hi[a] - p[a]) / v[a]);
            if (v[a] < 0) reach = std::min(reach, (lo[a] - p[a]) / v[a]);
          }
          const vector hit = at + d * reach;
          // The reject count runs across all three bolts. An accepted bolt sets it back to 0, but
          // once it reaches 5 it stays there, so the next end is taken however close it is and the
          // remaining bolts are no longer tested either. This keeps a well in a corner from
          // drawing without end.
          if (rejects < 5 && approx_length(hit - at) < 2.0f) {
            rejects++;
            rejected_total++;
            continue;
          }
          if (rejects < 5) rejects = 0;
          want.push_back(hit);
          break;
        }
      }
      const std::vector<int> bolts = effects_of(FB_LIGHTNING_BOLT);
      ASSERT_EQ(bolts.size(), 3u);
      for (int b = 0; b < 3; b++) {
        const vis_effect& e = Vis_effects[bolts[b]];
        expect_vec(e.end_pos, want[b], "bolt " + std::to_string(b) + " x " + std::to_string(x), 0.05f);
        EXPECT_EQ(e.width, 25);
        EXPECT_EQ(e.variant, 1);
        EXPECT_EQ(e.flags, VF_USES_LIFELEFT | VF_LINE | VF_FOLLOW_VIEWER);
        EXPECT_FLOAT_EQ(e.life_time, 4);
        EXPECT_EQ(e.lighting_color, 0x325F);
      }
      EXPECT_EQ(Game_rand_seed, static_cast<int>(r.seed)) << "no viewer: no other draws follow";
    }
  }
  EXPECT_GT(rejected_total, 0) << "a well near a wall redraws";
  Game_time = 0;
}

TEST_F(GravityWell, PullAgainstComputedValues) {
  const int pulled_weapon = 3, plain_weapon = 4;
  Weapons[pulled_weapon].used = 1;
  Weapons[pulled_weapon].flags = WF_EXPLODES;
  Weapons[plain_weapon].used = 1;
  Weapons[plain_weapon].flags = 0;
  // The pull is 30 x (1 - distance / twice the radius) x age, with the object's size taken off the
  // distance. At 10 with radius 20 and age 0.5 that is 30 x 0.75 x 0.5 = 11.25; at 12 with size 2
  // it is the same. With 1000 s past the end the age is 251, and the result is cut to 500.
  struct Case {
    const char* name;
    uint8_t type;
    vector offset;
    float mass, size;
    float life_left;  // of 4 s
    bool network;
    bool dead;
    // Zero and negative mean different things. Zero is an object the well handled without changing
    // its speed, which still carries the flag and the destination; negative is one it passed over,
    // which must have neither.
    float want_dv;  // velocity change towards the well along the offset; <0: not touched at all
  } cases[] = {
      {"at 10, age 0.5", OBJ_CLUTTER, {10, 0, 0}, 1, 0, 2, false, false, 11.25f},
      {"heavy: times mass x 5", OBJ_CLUTTER, {0, 10, 0}, 3, 0, 2, false, false, 11.25f * 15 / 3},
      {"size counts", OBJ_ROBOT, {0, 0, -12}, 1, 2, 2, false, false, 11.25f},
      {"at the edge", OBJ_CLUTTER, {40, 0, 0}, 1, 0, 2, false, false, 0},
      {"beyond twice the radius", OBJ_CLUTTER, {45, 0, 0}, 1, 0, 2, false, false, -1},
      {"at birth: no pull", OBJ_CLUTTER, {10, 0, 0}, 1, 0, 4, false, false, 0},
      {"at the end", OBJ_CLUTTER, {10, 0, 0}, 1, 0, 0, false, false, 22.5f},
      {"past the end: at most 500", OBJ_CLUTTER, {0, 0, 0.001f}, 1, 0, -1000, false, false, 500},
      {"at the centre: no direction", OBJ_CLUTTER, {0, 0, 0}, 1, 0, 2, false, false, 0},
      {"powerup in a network game", OBJ_POWERUP, {10, 0, 0}, 1, 0, 2, true, false, 0},
      {"powerup alone", OBJ_POWERUP, {10, 0, 0}, 1, 0, 2, false, false, 11.25f},
      {"dead", OBJ_CLUTTER, {10, 0, 0}, 1, 0, 2, false, true, -1},
      {"building without AI", OBJ_BUILDING, {10, 0, 0}, 1, 0, 2, false, false, -1},
      {"camera", OBJ_CAMERA, {10, 0, 0}, 1, 0, 2, false, false, -1},
  };
  for (const Case& c : cases) {
    // Leaves one well at a time, so that no earlier one is taken for this case's.
    for (int f : objects_of(OBJ_FIREBALL)) ObjDelete(f);
    object& w = well(20, 4, c.life_left);
    object& o = mover(c.type, w.pos + c.offset, c.mass, c.size);
    if (c.dead) o.flags |= OF_DEAD;
    GameModeFlags = c.network ? 0x4 : 1;
    Netgame.local_role = LR_SERVER;
    GravityWellDoFrame(&w);
    const vector dv = o.phys.velocity;
    if (c.want_dv < 0) {
      expect_vec(dv, {0, 0, 0}, c.name);
      EXPECT_FALSE(o.phys.phys_flags & 0x400000) << c.name;
    } else {
      // The offsets lie along one axis, where the estimated length equals the true one. The test
      // for zero covers the object at the very centre, which has no direction.
      const float len = approx_length(c.offset);
      const vector want = len > 0 ? c.offset * (-c.want_dv / len) : vector{0, 0, 0};
      expect_vec(dv, want, c.name, 1e-2f);
      EXPECT_TRUE(o.phys.phys_flags & 0x400000) << c.name;
      expect_vec(o.phys.destination, w.pos, c.name);
    }
    GameModeFlags = 1;
    ObjDelete(OBJNUM(&o));
  }
  // Weapons only with the explode flag; a building only with an AI record.
  for (int wpn : {pulled_weapon, plain_weapon}) {
    object& w = well(20, 4, 2);
    vector at = w.pos + vector{10, 0, 0};
    const int n = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(wpn), 0, &at);
    if (n < 0) continue;  // the weapon code refused the record: nothing to pull
    object& o = Objects[n];
    o.flags &= ~OF_POLYGON_OBJECT;
    o.movement_type = MT_PHYSICS;
    o.phys = {};
    o.phys.mass = 1;
    o.size = 0;
    GravityWellDoFrame(&w);
    // The weapon stands on the +x side, so a pull shows as a negative x velocity. The plain weapon
    // must keep exactly zero, which is not below zero.
    EXPECT_EQ(o.phys.velocity.x < 0, wpn == pulled_weapon) << wpn;
    ObjDelete(n);
    ObjDelete(OBJNUM(&w));
  }
  // No radius: nothing pulled.
  object& flat = well(0, 4, 2);
  object& o = mover(OBJ_CLUTTER, flat.pos + vector{1, 0, 0}, 1);
  GravityWellDoFrame(&flat);
  expect_vec(o.phys.velocity, {0, 0, 0}, "radius 0");
}

TEST_F(GravityWell, EndBlast) {
  camera_viewer({10, 10, 40});
  vector ship_at{20, 10, 10};
  object& ship = mover(OBJ_CLUTTER, ship_at, 1);
  Player_object = &ship;
  object& w = well(20, 4, 0.05f);
  w.life_left = 0;
  Shake_magnitude = 0;
  FireballDoFrame(&w);
  EXPECT_TRUE(w.flags & OF_DEAD);
  // The frame sets 25, the blast adds 20 x (1 - 10/20) x 2 inside the mine.
  EXPECT_FLOAT_EQ(Shake_magnitude, 25 + 20);
  EXPECT_FLOAT_EQ(w.impact_size, 20);
  EXPECT_FLOAT_EQ(w.impact_force, 40);
  EXPECT_FLOAT_EQ(w.impact_player_damage, 60);
  EXPECT_FLOAT_EQ(w.impact_generic_damage, 60);
  EXPECT_FLOAT_EQ(w.impact_time, 0);
  const std::vector<int> boom = effects_of(FB_EXPLOSION_BLK_SHRK);
  ASSERT_EQ(boom.size(), 1u);
  EXPECT_FLOAT_EQ(Vis_effects[boom[0]].size, 20);
  int blue = 0;
  for (int f : objects_of(OBJ_FIREBALL))
    if (Objects[f].id == FB_BLAST_RING_ORANGE &&
        Objects[f].type_state.fireball.fireball_image == Fireballs[FB_BLAST_RING_BLUE].image)
      blue++;
  EXPECT_GE(blue, 1) << "a forced blue ring";
  // The last frame's pull (22.5 towards the well at age 1), then the blast's push outwards.
  EXPECT_GT(ship.phys.velocity.x, -22.5f + 1) << "the blast pushes outwards";

  // Radius 0: no blast at all.
  for (int f : objects_of(OBJ_FIREBALL)) ObjDelete(f);
  VisEffectDeleteAll();
  object& none = well(0, 4, 0);
  Shake_magnitude = 0;
  GravityWellEndBlast(&none);
  EXPECT_FLOAT_EQ(Shake_magnitude, 0);
  EXPECT_TRUE(effects_of(FB_EXPLOSION_BLK_SHRK).empty());
  EXPECT_EQ(objects_of(OBJ_FIREBALL).size(), 1u) << "only the well";
  // No life time: at its end (full pull), and nothing divides by zero.
  object& w2 = well(10, 0, 0);
  object& near = mover(OBJ_CLUTTER, w2.pos + vector{5, 0, 0}, 1);
  GravityWellDoFrame(&w2);
  // A well without a life time counts as being at its end, age 1. At 5 from a well of radius 10
  // the pull is (1 - 5 / 20) x 30 = 22.5.
  EXPECT_NEAR(near.phys.velocity.x, -(1 - 5.0f / 20) * 30, 1e-3);
}

// ---- Hostile values ----

TEST_F(Death, HostileKindsSizesAndModelsDoNotCrash) {
  camera_viewer();
  vector at{10, 10, 10};
  const int ship = ObjCreate(OBJ_CAMERA, 0, 0, &at);
  Player_object = &Objects[ship];
  const int model = boxes(3);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Mostly a test that the calls come back. Sizes feed divisions, table counts and conversions to
  // int, where a not-a-number, an infinity or a huge value would do harm unless it is checked
  // first. What is asserted is that the object table did not overflow, which the spew count of
  // 32767 would cause if it were followed.
  for (float size : {0.0f, -5.0f, nan, inf, 1e30f, -1e30f, 3.0f}) {
    for (uint32_t flags : {0xffffffffu, DF_FIREBALL | DF_BREAKS_APART | DF_BLAST_RING, DF_REMAINS}) {
      object& obj = generic(OBJ_BUILDING, model);
      obj.size = size;
      obj.impact_time = 0;
      Object_info[obj.id].death_spew_object[0] = 9999;
      Object_info[obj.id].death_spew_count[0] = 32767;
      Object_info[obj.id].death_spew_chance[0] = nan;
      CreateFireballBurst(&obj, inf);
      CreateFireballBurst(&obj, nan);
      DoDeathExplosion(&obj, nan, flags);
      EXPECT_LE(Num_used_objects, MAX_OBJECTS);
      // The dying object is a building, so it goes in this sweep together with what it made.
      for (int t : {OBJ_FIREBALL, OBJ_DEBRIS, OBJ_SPLINTER, OBJ_SHOCKWAVE, OBJ_BUILDING})
        for (int o : objects_of(static_cast<uint8_t>(t))) ObjDelete(o);
      ClearAllEvents();
      VisEffectDeleteAll();
    }
  }
  // Kinds out of range: an id past the table and an unused record.
  for (uint16_t id : {uint16_t{MAX_OBJECT_IDS}, uint16_t{65535}, uint16_t{800}}) {
    object& obj = generic(OBJ_ROBOT, model);
    obj.id = id;
    DoDeathSpew(&obj);
    PlayDeathSound(&obj);
    CreateDeadBody(&obj);
    obj.control_type = CT_DYING;
    // The delay is already negative, so the first frame explodes the object. That takes the bad id
    // through scoring, sound, spew and dead body in one go.
    obj.type_state.dying = {DF_DELAY_FIRE | DF_DELAY_SPARKS, -1.0f, 5, -1, -1, -1};
    DyingObjectDoFrame(&obj);
    EXPECT_TRUE(obj.flags & OF_DEAD);
    ObjDelete(OBJNUM(&obj));
  }
  // Null objects and records are ignored.
  DoDeathExplosion(nullptr, 1, 0xffffffffu);
  DyingObjectDoFrame(nullptr);
  DebrisDoFrame(nullptr);
  PlayDeathSound(nullptr);
  EXPECT_EQ(CreateDeathFireball(nullptr, 1), -1);
  CreateFireballBurst(nullptr, 1);
  CreateDeadBody(nullptr);
  DoDeathSpew(nullptr);
  CreateSmokeSpewer(nullptr);
  GravityWellDoFrame(nullptr);
  GravityWellEndBlast(nullptr);
  DoScreenFlashEvent(0, nullptr);
  EXPECT_EQ(CreateBlastRing(nullptr, 1, 1, 0, 0), -1);
  CreateBlastRingAtObject(nullptr);
}

}  // namespace
}  // namespace ks_test
