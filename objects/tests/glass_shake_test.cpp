// Breaking windows into shards (the count checked against an independent cut of the edges), the
// break-glass packet decoded with Python's struct, hostile room and face values, and the viewer
// shake's draws, rocking and restore.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "multiplayer/multi_objects.h"
#include "objects/glass.h"
#include "objects/viewer_shake.h"
#include "objects_fixture.h"
#include "tests/support/process.h"

namespace ks_test {
namespace {

// Pieces an edge of this length is cut into: halves of the rest until the rest is at most 3.
int edge_pieces(float length) {
  int pieces = 1;
  while (length > 3.0f) {
    length /= 2;
    pieces++;
  }
  return pieces;
}

class Glass : public ObjectsTest {
 protected:
  // Two boxes joined through the window: room 0 from the origin to size, room 1 beyond its max-x
  // face, both portals drawn.
  void window(vector size) {
    ClearKitRooms();
    ASSERT_TRUE(MakeBoxRoomWithPortals(0, {0, 0, 0}, size, {{KIT_BOX_MAX_X, 1, 0, PF_FACE_DRAWN}}));
    ASSERT_TRUE(MakeBoxRoomWithPortals(1, {size.x, 0, 0}, {size.x + 4, size.y, size.z},
                                       {{KIT_BOX_MIN_X, 0, 0, PF_FACE_DRAWN}}));
  }
  std::vector<object*> shards() {
    std::vector<object*> out;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_SHARD) out.push_back(&Objects[i]);
    return out;
  }
};

TEST_F(Glass, WindowsOfSeveralSizesBreakIntoAFan) {
  const vector sizes[] = {{2, 2, 2}, {2, 8, 8}, {2, 3, 5}, {2, 20, 7}};
  for (const vector& size : sizes) {
    window(size);
    const int want = 2 * edge_pieces(size.y) + 2 * edge_pieces(size.z);
    const vector hit = {2, size.y / 2, size.z / 2};
    BreakGlassFace(0, KIT_BOX_MAX_X);
    const std::vector<object*> made = shards();
    EXPECT_EQ(static_cast<int>(made.size()), want) << size.y << " x " << size.z;
    for (object* s : made) {
      const auto& sh = s->type_state.shard;
      vector corner = s->pos + sh.shard_points[2];
      EXPECT_NEAR(vm_Distance(&corner, &hit), 0, 1e-4) << "the third corner is the hit point";
      EXPECT_EQ(s->room, 0);
      const int n = OBJNUM(s);
      EXPECT_NEAR(s->phys.velocity.x, static_cast<float>((n % 3) * 100 + 50), 1e-3) << "along the reverse normal";
      EXPECT_FLOAT_EQ(s->phys.rotvel.y, static_cast<float>((n % 2) * 25000));
      EXPECT_EQ(sh.shard_tmap, Room_table[0].faces[KIT_BOX_MAX_X].texture);
      // The hit point's texture coordinates, as the kit lays them out (projected / 20).
      EXPECT_NEAR(sh.shard_u[2] * sh.shard_u[2] + sh.shard_v[2] * sh.shard_v[2],
                  (hit.y * hit.y + hit.z * hit.z) / 400.0f, 1e-4);
    }
    EXPECT_FALSE(Room_table[0].portals[0].flags & PF_FACE_DRAWN);
    EXPECT_FALSE(Room_table[1].portals[0].flags & PF_FACE_DRAWN);
    // A second break finds an open portal and does nothing.
    BreakGlassFace(0, KIT_BOX_MAX_X);
    EXPECT_EQ(static_cast<int>(shards().size()), want);
    FreeAllObjects();
    InitObjects();
  }
}

TEST_F(Glass, HitPointAndDirectionGiven) {
  window({2, 8, 8});
  const vector hit = {2, 1, 1};
  const vector dir = {0, 0, -4};
  BreakGlassFace(1, KIT_BOX_MIN_X, &hit, &dir);
  const std::vector<object*> made = shards();
  ASSERT_FALSE(made.empty());
  for (object* s : made) {
    EXPECT_EQ(s->room, 1);
    EXPECT_FLOAT_EQ(s->phys.velocity.x, 0);
    EXPECT_LT(s->phys.velocity.z, 0) << "along the given direction";
    vector corner = s->pos + s->type_state.shard.shard_points[2];
    EXPECT_NEAR(vm_Distance(&corner, &hit), 0, 1e-4);
  }
}

TEST_F(Glass, AFaceThatIsNotDrawnIsLeftAlone) {
  window({2, 2, 2});
  Room_table[0].portals[0].flags = 0;
  BreakGlassFace(0, KIT_BOX_MAX_X);
  EXPECT_TRUE(shards().empty());
  EXPECT_TRUE(Room_table[1].portals[0].flags & PF_FACE_DRAWN);
}

TEST_F(Glass, HostileRoomsAndFaces) {
  window({2, 2, 2});
  const int bad[][2] = {{-1, 0}, {400, 0},           {5000, 1},           {2, 0}, {0, -1}, {0, 65535},
                        {0, 6},  {0, KIT_BOX_MIN_X}, {-2147483647 - 1, 0}};
  for (const auto& b : bad) BreakGlassFace(b[0], b[1]);
  EXPECT_TRUE(shards().empty());
  // A portal whose connection names a room or portal that does not exist.
  Room_table[0].portals[0].connect_room = 9999;
  BreakGlassFace(0, KIT_BOX_MAX_X);
  Room_table[0].portals[0].connect_room = 1;
  Room_table[0].portals[0].connect_portal = 7;
  BreakGlassFace(0, KIT_BOX_MAX_X);
  Room_table[0].faces[KIT_BOX_MAX_X].portal = 200;
  BreakGlassFace(0, KIT_BOX_MAX_X);
  EXPECT_TRUE(shards().empty());
  EXPECT_TRUE(Room_table[0].portals[0].flags & PF_FACE_DRAWN);
  // A hit point far outside (or not a number) in an outside room still breaks the window, into the
  // terrain's "no cell" answer: no shards can be placed, nothing crashes.
  Room_table[0].faces[KIT_BOX_MAX_X].portal = 0;
  Room_table[0].portals[0].connect_portal = 0;
  Room_table[0].flags |= RF_EXTERNAL;
  const vector far = {NAN, 1e30f, -1e30f};
  BreakGlassFace(0, KIT_BOX_MAX_X, &far, nullptr);
  EXPECT_FALSE(Room_table[0].portals[0].flags & PF_FACE_DRAWN);
}

TEST_F(Glass, ServerSendsTheBreakAndKeepsAList) {
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Num_broken_glass = MAX_BROKEN_GLASS - 1;
  window({2, 2, 2});
  Calls().lines.clear();
  BreakGlassFace(1, KIT_BOX_MIN_X);
  EXPECT_EQ(Num_broken_glass, MAX_BROKEN_GLASS);
  EXPECT_EQ(Broken_glass_rooms[MAX_BROKEN_GLASS - 1], 1);
  EXPECT_EQ(Broken_glass_faces[MAX_BROKEN_GLASS - 1], KIT_BOX_MIN_X);
  std::string sent;
  for (const std::string& l : Calls().lines)
    if (l.rfind("mp send", 0) == 0) sent = l;
  ASSERT_NE(sent.find("join 13"), std::string::npos) << sent;
  const std::string bytes = sent.substr(sent.find("bytes ") + 6);
  ProcessResult res = run_python("import struct\nd = bytes(int(x, 16) for x in '" + bytes +
                                 "'.split())\nprint(len(d), *struct.unpack('<BHHH', d))\n");
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "7 112 7 1 " + std::to_string(KIT_BOX_MIN_X) + "\n");
  // The list stops at 100.
  window({2, 2, 2});
  BreakGlassFace(0, KIT_BOX_MAX_X);
  EXPECT_EQ(Num_broken_glass, MAX_BROKEN_GLASS);
  Num_broken_glass = 0;
}

// ---- The viewer shake ----

class Shake : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    angle_InitTables();
    int n = make(OBJ_VIEWER);
    ASSERT_GE(n, 0);
    ship_ = &Objects[n];
    vm_SetIdentity(&ship_->orient);
    Player_object = ship_;
    SetShakeMagnitude(0);
    Shake_last_draw_time = 0;
  }
  void TearDown() override {
    SetShakeMagnitude(0);
    ObjectsTest::TearDown();
  }
  object* ship_ = nullptr;
};

TEST_F(Shake, RocksByTheDrawsCapsDecaysAndRestores) {
  Game_time = 5;
  Frametime = 0.1f;
  EXPECT_FLOAT_EQ(AddToShakeMagnitude(150), 150);
  EXPECT_FLOAT_EQ(AddToShakeMagnitude(50), 50);
  game_srand(12);
  ModelRand r{12};
  const int a = r.next(), b = r.next(), c = r.next();
  r.next();
  r.next();
  r.next();  // the clock's step draws three more
  ApplyViewerShake();
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), r.seed);
  EXPECT_FLOAT_EQ(Shake_magnitude, 116) << "capped at 120, then 4 less";
  EXPECT_FLOAT_EQ(Shake_last_draw_time, 5);
  matrix want;
  vm_MatrixFromAngles(&want, static_cast<angle>((a % 5 - 2) * 120), static_cast<angle>((c % 5 - 2) * 120),
                      static_cast<angle>((b % 5 - 2) * 120));
  EXPECT_NEAR(ship_->orient.fvec.x, want.fvec.x, 1e-5);
  EXPECT_NEAR(ship_->orient.fvec.y, want.fvec.y, 1e-5);
  EXPECT_NEAR(ship_->orient.uvec.x, want.uvec.x, 1e-5);
  EXPECT_NEAR(ship_->orient.rvec.z, want.rvec.z, 1e-5);
  RestoreViewerShake();
  EXPECT_FLOAT_EQ(ship_->orient.fvec.z, 1);
  EXPECT_FLOAT_EQ(ship_->orient.uvec.y, 1);

  // Within 0.2 s of the clock's last step: three draws only.
  Game_time = 5.1f;
  ModelRand r2{static_cast<uint32_t>(Game_rand_seed)};
  for (int i = 0; i < 3; i++) r2.next();
  ApplyViewerShake();
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), r2.seed);
  RestoreViewerShake();
}

TEST_F(Shake, NoShakeStillDrawsAndSavesAndNoShipDoesNothing) {
  ship_->orient.fvec = {0, 0, 1};
  game_srand(5);
  ModelRand r{5};
  for (int i = 0; i < 3; i++) r.next();
  ApplyViewerShake();
  EXPECT_EQ(static_cast<uint32_t>(Game_rand_seed), r.seed) << "three draws every frame";
  EXPECT_FLOAT_EQ(ship_->orient.fvec.z, 1);
  EXPECT_FLOAT_EQ(Shake_saved_orient.fvec.z, 1);

  Player_object = nullptr;
  SetShakeMagnitude(30);
  const int seed = Game_rand_seed;
  ApplyViewerShake();
  RestoreViewerShake();
  EXPECT_EQ(Game_rand_seed, seed);
  EXPECT_FLOAT_EQ(Shake_magnitude, 30);
}

TEST_F(Shake, DecaysToZeroOverFrames) {
  Frametime = 0.5f;
  SetShakeMagnitude(30);
  for (int i = 0; i < 3; i++) {
    Game_time += 0.5f;
    ApplyViewerShake();
    RestoreViewerShake();
  }
  EXPECT_FLOAT_EQ(Shake_magnitude, 0);
}

}  // namespace
}  // namespace ks_test
