// Attached objects: placement by attach points and by radius, chains that follow their parents,
// the mass walks of attach and detach, the packets and demo records, and hostile requests
// (cycles, bad points, negative fractions) that must change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "files/cfile.h"
#include "files/texture.h"
#include "objects/attach.h"
#include "objects/object_model.h"
#include "objects_fixture.h"
#include "platform/fix.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

using namespace ks_test;

namespace {

// Checks attaching and detaching on real objects that share one small cube model, written to disk
// and loaded again for each test. The cube helper makes an object from that model, and the tests
// then join such cubes by point or by radius and compare positions, masses, handles and sent lines
// with figures worked out by hand. The cube reaches 1 from its centre on each axis, so two cubes
// joined face to face have centres 2 apart. The last tests ask for impossible joins and build
// broken chains directly.
class Attach : public ModelObjectsTest {
 protected:
  Attach() : ModelObjectsTest("ks-attach") {}
  void SetUp() override {
    ModelObjectsTest::SetUp();
    // One cube of side 2 with attach points on its +x, -x and +y faces, their normals outwards.
    BofModel m = BoxChainModel(1);
    m.attach_points = {BofPoint{0, {1, 0, 0}, {1, 0, 0}}, BofPoint{0, {-1, 0, 0}, {-1, 0, 0}},
                       BofPoint{0, {0, 1, 0}, {0, 1, 0}}};
    // One up vector for each point, in the same order. The +y point needs z as its up, since its
    // normal already lies along y.
    m.attach_ups = {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    std::string path = dir_.file("cube.bof");
    ASSERT_TRUE(WriteBofFile(path, m));
    model_ = LoadPolyModel(path.c_str(), 0);
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with model_
    // still at -1.
    ASSERT_GE(model_, 0);
  }
  // A clutter cube of a kind with that mass, at pos, not moving.
  object& cube(const char* name, float mass, vector pos) {
    int k = kind(OBJ_CLUTTER, name);
    Object_info[k].model_handle = model_;
    // The mass is set twice because the two are used differently: the attach walks add and
    // subtract the mass of the kind, while the tests read the sum from the object's own phys.mass.
    Object_info[k].physics.mass = mass;
    int n = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(k), 0, &pos);
    EXPECT_GE(n, 0);
    object& obj = Objects[n];
    obj.movement_type = MT_PHYSICS;
    obj.phys.mass = mass;
    obj.phys.velocity = {};
    // The slots for attached children, one per attach point of the parent; the tests index them by
    // point number.
    EXPECT_NE(obj.attach_children, nullptr);
    return obj;
  }
  static void expect_near(const vector& a, const vector& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
  }
  int model_ = -1;
};

TEST_F(Attach, PointAttachTurnsTheChildToFaceTheParentAndMeetsThePoints) {
  object& parent = cube("Base", 10, {10, 10, 10});
  object& child = cube("Turret", 2, {5, 5, 5});
  vector p;
  ASSERT_TRUE(AttachPointPos(&parent, 0, &p));
  // The centre at x = 10 plus the 1 from centre to face gives 11.
  expect_near(p, {11, 10, 10}, "the parent's +x point");

  ASSERT_TRUE(AttachObject(&parent, 0, &child, 0, true));
  // The child's +x normal now points at -x: a half turn about y, the up vectors agreeing.
  expect_near(child.orient.rvec, {-1, 0, 0}, "right");
  expect_near(child.orient.uvec, {0, 1, 0}, "up");
  expect_near(child.orient.fvec, {0, 0, -1}, "forward");
  // The parent's point is at x = 11 and the child's centre lies 1 beyond its own face, so the
  // centre comes to 12.
  expect_near(child.pos, {12, 10, 10}, "the child's point on the parent's");
  vector cp;
  ASSERT_TRUE(AttachPointPos(&child, 0, &cp));
  expect_near(cp, p, "the two points coincide");
  EXPECT_TRUE(child.flags & OF_ATTACHED);
  // A last argument of true is recorded as AT_UNALIGNED.
  EXPECT_EQ(child.attach_kind, AT_UNALIGNED);
  EXPECT_EQ(child.attach_point, 0);
  EXPECT_EQ(child.attach_parent, parent.handle);
  EXPECT_EQ(child.attach_ultimate_parent, parent.handle);
  EXPECT_EQ(parent.attach_children[0], child.handle);
  // The parent's own 10 plus the child's kind mass of 2.
  EXPECT_FLOAT_EQ(parent.phys.mass, 12);
  EXPECT_TRUE(Calls().lines.empty() || !Calls().has("demo attach")) << "not recording";
}

TEST_F(Attach, RadiusAttachCentresTheChildAlongTheNormal) {
  struct Case {
    float fraction;
    float x;
  } cases[] = {{0.0f, 11.0f}, {0.5f, 11.0f}, {2.0f, 11.0f}};
  // The fraction counts in child sizes from the parent's point at x = 11: 0 puts the centre on the
  // point itself, and 2 puts it two sizes out.
  for (const Case& c : cases) {
    object& parent = cube("Base", 10, {10, 10, 10});
    object& child = cube("Ball", 1, {0, 5, 5});
    ASSERT_TRUE(AttachObject(&parent, 0, &child, c.fraction));
    EXPECT_EQ(child.attach_kind, AT_RAD);
    EXPECT_FLOAT_EQ(child.attach_rad, c.fraction * child.size);
    expect_near(child.pos, {c.x + c.fraction * child.size, 10, 10}, "along +x by fraction x size");
    ObjDelete(OBJNUM(&child));
    ObjDelete(OBJNUM(&parent));
  }
}

TEST_F(Attach, ChainsFollowTheirParentsAndCarryTheirMasses) {
  object& a = cube("A", 10, {10, 10, 10});
  object& b = cube("B", 3, {0, 5, 5});
  object& c = cube("C", 2, {0, 5, 15});
  // Point 1 of B faces -x and point 0 of A faces +x, so the cubes already face each other and B
  // needs no turn.
  ASSERT_TRUE(AttachObject(&a, 0, &b, 1, false));
  EXPECT_FLOAT_EQ(a.phys.mass, 13);
  ASSERT_TRUE(AttachObject(&b, 2, &c, 0.0f));
  // Each parent on the walk up gains the kind mass of the object directly below it.
  EXPECT_FLOAT_EQ(b.phys.mass, 5);
  // A adds the kind mass of B, its direct child, and not that of C: 13 + 3 = 16.
  EXPECT_FLOAT_EQ(a.phys.mass, 16);
  EXPECT_EQ(c.attach_ultimate_parent, a.handle);

  vector to = {20, 10, 10};
  // This moves A alone; B and C are placed by the AttachUpdateChildren call below.
  ObjSetPos(&a, &to, 0);
  a.phys.velocity = {1, 2, 3};
  AttachUpdateChildren(&a);
  expect_near(b.pos, {22, 10, 10}, "the child follows");
  // C was attached with fraction 0 to B's +y point, so its centre sits on that point, 1 above B's
  // centre: (22, 11, 10).
  expect_near(c.pos, {22, 11, 10}, "the grandchild in the same call");
  expect_near(b.phys.velocity, {1, 2, 3}, "the child takes the velocity");
  expect_near(c.phys.velocity, {1, 2, 3}, "and the grandchild");

  // Detaching the middle walks the masses back and re-roots the subtree.
  ASSERT_TRUE(UnattachFromParent(&b));
  // A loses B's kind mass: 16 - 3 = 13.
  EXPECT_FLOAT_EQ(a.phys.mass, 13);
  EXPECT_EQ(a.attach_children[0], OBJECT_HANDLE_NONE);
  EXPECT_EQ(c.attach_ultimate_parent, b.handle);
  EXPECT_FALSE(UnattachFromParent(&b)) << "no longer attached";
  // The number is the parent's attach point that C hangs on, the same 2 that was passed to
  // AttachObject.
  ASSERT_TRUE(UnattachChild(&b, 2));
  EXPECT_FLOAT_EQ(b.phys.mass, 3);
  EXPECT_FALSE(c.flags & OF_ATTACHED);
}

TEST_F(Attach, DetachNeverMakesAMassNegative) {
  object& a = cube("A", 10, {10, 10, 10});
  object& b = cube("B", 3, {0, 5, 5});
  ASSERT_TRUE(AttachObject(&a, 0, &b, 1.0f));
  a.phys.mass = 1;  // something else lightened the parent meanwhile
  ASSERT_TRUE(UnattachChildren(&a));
  // 1 - 3 would give -2, so the mass stops at 0.
  EXPECT_FLOAT_EQ(a.phys.mass, 0);
}

TEST_F(Attach, ServerSendsThePacketsAndTheRecorderWritesTheRecords) {
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  DemoState = DS_RECORDING;
  object& a = cube("A", 1, {10, 10, 10});
  object& b = cube("B", 1, {0, 5, 5});
  object& c = cube("C", 1, {0, 5, 15});
  Calls().lines.clear();
  ASSERT_TRUE(AttachObject(&a, 2, &b, 1, true));
  ASSERT_TRUE(AttachObject(&a, 0, &c, 0.25f));
  ASSERT_TRUE(UnattachFromParent(&b));
  std::string sa = slot_of(&a), sb = slot_of(&b), sc = slot_of(&c);
  // The two bytes after the first hold the packet length, low byte first: a 0 is 10, c 0 is 12 and
  // 5 0 is 5. Object numbers are two bytes as well, so the fixed 0 after each holds only while the
  // numbers are below 256. The bytes 0 0 80 3e are the float 0.25, for which the demo line carries
  // 25.
  std::vector<std::string> want = {
      "mp send skip -1 join 12 bytes 57 a 0 " + hex(OBJNUM(&a)) + " 0 2 " + hex(OBJNUM(&b)) + " 0 1 1",
      "demo attach " + sa + " 2 " + sb + " 1 1",
      "mp send skip -1 join 12 bytes 5a c 0 " + hex(OBJNUM(&a)) + " 0 0 " + hex(OBJNUM(&c)) + " 0 0 0 80 3e",
      "demo attach rad " + sa + " 0 " + sc + " 25",
      "mp send skip -1 join 10 bytes 58 5 0 " + hex(OBJNUM(&b)) + " 0",
      "demo unattach " + sb,
  };
  std::vector<std::string> got;
  // Other recorded calls are dropped, so the list compares the order of packets and demo records
  // alone.
  for (const auto& l : Calls().lines)
    if (l.rfind("mp send", 0) == 0 || l.rfind("demo", 0) == 0) got.push_back(l);
  EXPECT_EQ(got, want);
  DemoState = DS_NONE;
}

TEST_F(Attach, HostileRequestsAreRefusedAndChangeNothing) {
  object& a = cube("A", 4, {10, 10, 10});
  object& b = cube("B", 3, {0, 5, 5});
  object& c = cube("C", 2, {0, 5, 15});
  object& d = cube("D", 1, {0, 15, 5});
  // The starting chain is A over B over C, with D free. D can therefore be a valid child, and C a
  // valid parent at the bottom of the chain.
  ASSERT_TRUE(AttachObject(&a, 0, &b, 1, false));
  ASSERT_TRUE(AttachObject(&b, 0, &c, 1.0f));
  // Not made by ObjCreate: with its bytes zeroed it has no child array and no attach points to
  // offer.
  object plain;
  memset(&plain, 0, sizeof plain);
  // The cases also fix the order of the checks. The first three pass C, which is already attached,
  // yet expect the complaint about the parent point, so that check must come first. A is the root
  // and not attached itself, so only the ancestor check can refuse it.
  struct Case {
    const char* name;
    std::function<bool()> call;
    const char* log;
  } cases[] = {
      {"negative parent point", [&] { return AttachObject(&d, -1, &c, 0, false); }, "ATTACH: Parent AP invalid"},
      {"parent point past the model", [&] { return AttachObject(&d, 3, &c, 0.5f); }, "ATTACH: Parent AP invalid"},
      {"huge parent point", [&] { return AttachObject(&d, 1 << 30, &c, 0, true); }, "ATTACH: Parent AP invalid"},
      {"child attached to someone else", [&] { return AttachObject(&d, 0, &c, 1, false); },
       "ATTACH: Child already attached to someone"},
      {"child attached to the same parent", [&] { return AttachObject(&a, 1, &b, 1, false); },
       "ATTACH: Child already attached to someone"},
      {"child point negative", [&] { return AttachObject(&c, 0, &d, -5, false); }, "ATTACH: Child AP (-5)"},
      {"child point past its model", [&] { return AttachObject(&c, 0, &d, 3, false); }, "child only has 3"},
      {"negative fraction", [&] { return AttachObject(&c, 0, &d, -0.5f); }, "ATTACH: Child percent rad is invalid"},
      {"not-a-number fraction", [&] { return AttachObject(&c, 0, &d, std::nanf("")); },
       "ATTACH: Child percent rad is invalid"},
      {"the root under its grandchild", [&] { return AttachObject(&c, 1, &a, 1, false); },
       "ATTACH: Child is an ancestor of the parent"},
      {"the root under its grandchild by radius", [&] { return AttachObject(&c, 1, &a, 0.5f); },
       "ATTACH: Child is an ancestor of the parent"},
      {"itself", [&] { return AttachObject(&d, 0, &d, 1, false); }, "ATTACH: Child is an ancestor of the parent"},
      {"a parent without a model", [&] { return AttachObject(&plain, 0, &d, 1, false); }, "ATTACH: Parent AP invalid"},
      {"no parent", [&] { return AttachObject(nullptr, 0, &d, 0.5f); }, "ATTACH: Parent AP invalid"},
      {"no child", [&] { return AttachObject(&d, 0, nullptr, 1, false); }, "ATTACH: Parent AP invalid"},
  };
  // Nine numbers per object: position, mass, flags, parent and the three child slots. A
  // half-finished attach would show up in at least one of them.
  auto snapshot = [&] {
    std::vector<float> s;
    for (object* o : {&a, &b, &c, &d}) {
      s.insert(s.end(), {o->pos.x, o->pos.y, o->pos.z, o->phys.mass, float(o->flags), float(o->attach_parent)});
      for (int i = 0; i < 3; i++) s.push_back(float(o->attach_children[i]));
    }
    return s;
  };
  const std::vector<float> before = snapshot();
  for (const Case& k : cases) {
    // A new capture for each case, so the text searched below comes from this call only.
    OutputCapture out;
    EXPECT_FALSE(k.call()) << k.name;
    EXPECT_NE(out.text().find(k.log), std::string::npos) << k.name;
    // Compared after each call rather than once at the end, so that the case that changed
    // something is named.
    EXPECT_EQ(snapshot(), before) << k.name;
  }
  EXPECT_FALSE(AttachPointPos(&d, 7, nullptr));
  // The slots run from 0 to 2, so 5 and -1 miss on both sides.
  EXPECT_FALSE(UnattachChild(&a, 5));
  EXPECT_FALSE(UnattachChild(&a, -1));
  EXPECT_FALSE(UnattachChildren(&plain)) << "no child array";
}

TEST_F(Attach, DamagedChainsEndTheirWalks) {
  // A saved game can hold any links: a cycle of parents must not hang the ultimate-parent walk or
  // the mass walk.
  object& a = cube("A", 1, {10, 10, 10});
  object& b = cube("B", 1, {0, 5, 5});
  // The loop is tied by hand because AttachObject refuses to put an ancestor under its own
  // descendant.
  a.flags |= OF_ATTACHED;
  b.flags |= OF_ATTACHED;
  a.attach_parent = b.handle;
  b.attach_parent = a.handle;
  AttachUpdateUltimateParent(&a);
  AttachAdjustParentMass(&a, true);
  // A loop has no true root, so either member is accepted; what matters is that the walk came back
  // with one of them.
  EXPECT_TRUE(a.attach_ultimate_parent == a.handle || a.attach_ultimate_parent == b.handle);
  // Children that point back up stop the subtree walks too.
  a.attach_children[0] = b.handle;
  b.attach_children[0] = a.handle;
  a.flags &= ~OF_ATTACHED;
  b.flags &= ~OF_ATTACHED;
  AttachSetUltimateParent(&a, a.handle);
  AttachUpdateChildren(&a);
  // Getting here is the result: an endless walk would hang in one of the two calls above.
  SUCCEED();
}

}  // namespace
