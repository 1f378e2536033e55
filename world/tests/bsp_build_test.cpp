// The mine BSP builder against a plain recursive copy of its algorithm kept here as the reference:
// the same splitters in the same order, the same leaves and the same count of convex subspaces
// for the test world kit's rooms, overlapping rooms and random rooms; rooms with non-finite
// numbers; a coplanar chain far deeper than a small stack allows.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/support/world_kit.h"
#include "world/bsp.h"
#include "world/room.h"

namespace {

// One node of a tree as text: kind, tags and the plane's exact bits.
std::string Describe(const bsp_node* n) {
  if (n->type == BSP_EMPTY_LEAF) return "E";
  if (n->type == BSP_SOLID_LEAF) return "S";
  char buf[160];
  snprintf(buf, sizeof buf, "(%d %d %d %a %a %a %a)", n->room, n->face, n->subnum, n->normal.x, n->normal.y,
           n->normal.z, n->d);
  return buf;
}

// The tree in preorder (node, front subtree, back subtree), without recursion.
std::string TreeShape(const bsp_node* root) {
  std::string out;
  std::vector<const bsp_node*> stack{root};
  while (!stack.empty()) {
    const bsp_node* n = stack.back();
    stack.pop_back();
    if (!n) {
      out += "null ";
      continue;
    }
    out += Describe(n);
    if (n->type == BSP_NODE) {
      stack.push_back(n->back);
      stack.push_back(n->front);
    }
  }
  return out;
}

// The builder's algorithm written the plain way: recursive, lists as arrays, every polygon kept
// until the end (a split one only leaves its list), so that it can be trusted for any input.
class ReferenceBuild {
 public:
  ~ReferenceBuild() {
    for (bsp_polygon* p : made_) FreeBSPPolygon(p);
  }
  // The room faces BuildBSPTree gathers, in its order.
  void GatherRooms() {
    for (int r = 0; r <= Highest_room_index; r++) {
      const room& rp = Room_table[r];
      if (!rp.used || (rp.flags & RF_EXTERNAL)) continue;
      for (int i = 0; i < rp.num_faces; i++) {
        const face& f = rp.faces[i];
        if (f.portal != FACE_NO_PORTAL && f.portal < rp.num_portals && rp.portals[f.portal].connect_room >= 0) continue;
        bsp_polygon* p = Keep(NewPolygon(r, i, f.num_verts));
        for (int v = 0; v < f.num_verts; v++) p->verts[v] = rp.verts[f.vert_indices[v]];
        p->normal = f.normal;
        SetBSPPlaneDistance(p);
        p->subnum = BSP_ROOM_FACE;
        list_.push_back(p);
      }
    }
  }
  // Builds and returns the tree's shape in the form of TreeShape.
  std::string Build() {
    Node(list_);
    return shape_;
  }
  int leaves() const { return leaves_; }
  int splits() const { return splits_; }

 private:
  bsp_polygon* Keep(bsp_polygon* p) {
    made_.push_back(p);
    return p;
  }
  static bsp_polygon* Select(const std::vector<bsp_polygon*>& list) {
    bsp_polygon* best = nullptr;
    int best_score = 9999999, candidates = 0;
    for (size_t i = 0; i < list.size(); i++) {
      bsp_polygon* p = list[i];
      if (p->used) continue;
      if (candidates >= MAX_BSP_SPLITTER_CANDIDATES) break;
      int front = 0, back = 0;
      for (size_t j = 0; j < list.size(); j++) {
        if (j == i) continue;
        const int c = ClassifyBSPPolygon(&p->normal, p->d, list[j]);
        front += c == BSP_IN_FRONT;
        back += c == BSP_BEHIND;
      }
      const int score = std::abs(front - back);
      candidates++;
      if (score == 0) return p;
      if (score < best_score) {
        best_score = score;
        best = p;
      }
    }
    return best;
  }
  void Node(const std::vector<bsp_polygon*>& list) {
    bsp_polygon* s = Select(list);
    if (!s) {
      leaves_++;
      shape_ += "E";
      return;
    }
    bsp_node tag{};
    tag.type = BSP_NODE;
    tag.room = s->room;
    tag.face = s->face;
    tag.subnum = s->subnum;
    tag.normal = s->normal;
    tag.d = s->d;
    shape_ += Describe(&tag);
    s->used = 1;
    std::vector<bsp_polygon*> front, back;
    for (bsp_polygon* p : list) {
      const int c = ClassifyBSPPolygon(&s->normal, s->d, p);
      if (c == BSP_IN_FRONT || c == BSP_COINCIDENT) {
        front.push_back(p);
      } else if (c == BSP_BEHIND) {
        back.push_back(p);
      } else {
        bsp_polygon *fp, *bp;
        if (SplitBSPPolygon(&s->normal, s->d, p, &fp, &bp)) {
          splits_++;
          front.push_back(Keep(fp));
          back.push_back(Keep(bp));
        } else {
          front.push_back(p);
        }
      }
    }
    if (front.empty())
      shape_ += "E";
    else
      Node(front);
    if (back.empty())
      shape_ += "S";
    else
      Node(back);
  }

  std::vector<bsp_polygon*> made_;
  std::vector<bsp_polygon*> list_;
  std::string shape_;
  int leaves_ = 0;
  int splits_ = 0;
};

class BspBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    DestroyBSPTree();
    BSP_checksum = -1;
    Use_BSP = true;
  }
  void TearDown() override {
    DestroyBSPTree();
    Use_BSP = false;
    BSP_checksum = -1;
    ks_test::ClearKitRooms();
  }
  // Builds the mine's tree and checks it against the reference; returns the reference's splits.
  int ExpectSameTreeAsReference(const std::string& what) {
    ReferenceBuild ref;
    ref.GatherRooms();
    const std::string expected = ref.Build();
    BSP_checksum = -1;
    BuildBSPTree();
    EXPECT_TRUE(BSP_tree_built) << what;
    EXPECT_EQ(Mine_BSP.polys, nullptr) << what;
    if (!Mine_BSP.root) {
      ADD_FAILURE() << what << ": no tree";
      return 0;
    }
    EXPECT_EQ(TreeShape(Mine_BSP.root), expected) << what;
    EXPECT_EQ(Num_convex_subspaces, ref.leaves()) << what;
    return ref.splits();
  }
};

// Faces on random planes, many sharing a few axis planes (ties, coplanar and touching faces),
// random triangles (splits) and warped quads (a splitter may span its own plane).
void MakeRandomRoom(int roomnum, uint32_t seed) {
  std::mt19937 rng(seed);
  auto coord = [&](int lo, int hi) { return static_cast<float>(std::uniform_int_distribution<int>(lo, hi)(rng)); };
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  std::vector<vector> verts;
  std::vector<ks_test::KitFace> faces;
  const int nfaces = 12 + static_cast<int>(rng() % 40);
  for (int f = 0; f < nfaces; f++) {
    const int base = static_cast<int>(verts.size());
    const int kind = static_cast<int>(rng() % 3);
    if (kind == 0) {
      // An axis-aligned rectangle on one of three planes per axis.
      const int axis = static_cast<int>(rng() % 3);
      const float at = 10.0f * static_cast<float>(rng() % 3);
      const float a0 = coord(0, 20), a1 = a0 + coord(2, 20), b0 = coord(0, 20), b1 = b0 + coord(2, 20);
      const float corners[4][2] = {{a0, b0}, {a1, b0}, {a1, b1}, {a0, b1}};
      for (const auto& c : corners) {
        if (axis == 0) verts.push_back({at, c[0], c[1]});
        if (axis == 1) verts.push_back({c[0], at, c[1]});
        if (axis == 2) verts.push_back({c[0], c[1], at});
      }
      vector facing{0, 0, 0};
      const float sign = rng() % 2 ? 1.0f : -1.0f;
      (axis == 0 ? facing.x : axis == 1 ? facing.y : facing.z) = sign;
      faces.push_back({{base, base + 1, base + 2, base + 3}, facing});
    } else if (kind == 1) {
      for (int i = 0; i < 3; i++) verts.push_back({real(0, 40), real(0, 40), real(0, 40)});
      faces.push_back({{base, base + 1, base + 2}, (verts[base + 1] - verts[base]) ^ (verts[base + 2] - verts[base])});
    } else {
      const vector c{real(5, 35), real(5, 35), real(5, 35)};
      verts.push_back(c + vector{-4, -4, real(-2, 2)});
      verts.push_back(c + vector{4, -4, real(-2, 2)});
      verts.push_back(c + vector{4, 4, real(-2, 2)});
      verts.push_back(c + vector{-4, 4, real(-2, 2)});
      faces.push_back({{base, base + 1, base + 2, base + 3}, {0, 0, rng() % 2 ? 1.0f : -1.0f}});
    }
  }
  ASSERT_TRUE(ks_test::BuildKitRoom(roomnum, verts, faces)) << seed;
}

TEST_F(BspBuild, KitRoomsBuildTheReferenceTree) {
  struct Case {
    const char* name;
    std::function<bool()> make;
    bool splits;  // the case must exercise splitting below the root
  } cases[] = {
      {"box",
       [] {
         return ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20});
       },
       false},
      {"box with a quad",
       [] {
         return ks_test::MakeBoxWithQuad(0, {0, 0, 0}, {20, 20, 20});
       },
       true},
      {"two rooms and a portal", [] { return ks_test::MakeTwoRoomsWithPortal(0, 1); }, false},
      {"L room", [] { return ks_test::MakeLRoom(0); }, false},
      {"door room", [] { return ks_test::MakeDoorRoom(0, 1); }, true},
      {"grid floor 6 x 5",
       [] {
         return ks_test::MakeGridFloorRoom(0, {0, 0, 0}, {60, 20, 50}, 6, 5);
       },
       false},
      {"overlapping boxes",
       [] {
         return ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}) && ks_test::MakeBoxRoom(1, {10, 10, 10}, {30, 30, 30});
       },
       true},
      {"L room inside a grid room",
       [] {
         return ks_test::MakeGridFloorRoom(0, {-5, -5, -5}, {45, 25, 45}, 4, 4) && ks_test::MakeLRoom(1);
       },
       true},
  };
  for (const Case& c : cases) {
    ks_test::ClearKitRooms();
    ASSERT_TRUE(c.make()) << c.name;
    const int splits = ExpectSameTreeAsReference(c.name);
    if (c.splits) {
      EXPECT_GT(splits, 0) << c.name;
    }
  }
}

TEST_F(BspBuild, RandomRoomsBuildTheReferenceTree) {
  int splits = 0;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    ks_test::ClearKitRooms();
    const int rooms = 1 + static_cast<int>(seed % 3);
    for (int r = 0; r < rooms; r++) MakeRandomRoom(r, seed * 7919u + static_cast<uint32_t>(r));
    splits += ExpectSameTreeAsReference("seed " + std::to_string(seed));
  }
  EXPECT_GT(splits, 100) << "the random rooms split many polygons";
}

TEST_F(BspBuild, NonFiniteFacesNeverSplitAndTheBuildEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(room&)> spoil;  // spoils face 6, the box's inner quad
  } cases[] = {
      {"NaN vertex", [&](room& r) { r.verts[r.faces[6].vert_indices[0]].y = nan; }},
      {"infinite vertex", [&](room& r) { r.verts[r.faces[6].vert_indices[2]].x = inf; }},
      {"negative infinite vertex", [&](room& r) { r.verts[r.faces[6].vert_indices[1]].z = -inf; }},
      {"NaN normal",
       [&](room& r) {
         r.faces[6].normal = {nan, nan, nan};
       }},
      {"infinite normal", [&](room& r) { r.faces[6].normal.z = inf; }},
      {"vertex too large for the plane",
       [&](room& r) {
         for (int v = 0; v < r.faces[6].num_verts; v++) r.verts[r.faces[6].vert_indices[v]].z = 3e38f;
         r.faces[6].normal = {0, 0, 10};
       }},
  };
  for (const Case& c : cases) {
    ks_test::ClearKitRooms();
    ASSERT_TRUE(ks_test::MakeBoxWithQuad(0, {0, 0, 0}, {20, 20, 20})) << c.name;
    c.spoil(Room_table[0]);
    BSP_checksum = 12345;  // the spoiled sum may match nothing; the build must run
    BuildBSPTree();
    ASSERT_NE(Mine_BSP.root, nullptr) << c.name;
    std::vector<int> walls;
    std::vector<const bsp_node*> stack{Mine_BSP.root};
    while (!stack.empty()) {
      const bsp_node* n = stack.back();
      stack.pop_back();
      ASSERT_NE(n, nullptr) << c.name;
      if (n->type != BSP_NODE) continue;
      EXPECT_NE(n->face, 6) << c.name << ": a non-finite face is never a splitter";
      walls.push_back(n->face);
      stack.push_back(n->front);
      stack.push_back(n->back);
    }
    EXPECT_EQ(walls.size(), 6u) << c.name << ": every wall splits once";
    DestroyBSPTree();
  }
}

// Runs the function on a thread with a 256 KiB stack.
void OnSmallStack(void (*fn)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* arg) -> void* {
                  reinterpret_cast<void (*)()>(arg)();
                  return nullptr;
                },
                reinterpret_cast<void*>(fn)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(BspBuild, CoplanarChainDeeperThanTheStackBuildsWithoutRecursion) {
  const int n = 70;  // 4900 floor quads and five walls: a chain of 4905 nodes
  ASSERT_TRUE(ks_test::MakeGridFloorRoom(0, {0, 0, 0}, {700, 50, 700}, n, n));
  OnSmallStack([] { BuildBSPTree(); });
  ASSERT_NE(Mine_BSP.root, nullptr);
  int depth = 0;
  const bsp_node* node = Mine_BSP.root;
  for (; node && node->type == BSP_NODE; node = node->front) {
    EXPECT_EQ(node->back->type, BSP_SOLID_LEAF);
    if (depth < n * n) {
      EXPECT_EQ(node->face, depth) << "floor cells first, in order";
    }
    depth++;
  }
  EXPECT_EQ(depth, n * n + 5);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->type, BSP_EMPTY_LEAF);
  EXPECT_EQ(Num_convex_subspaces, 1);
}

}  // namespace
