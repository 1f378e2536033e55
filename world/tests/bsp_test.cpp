// Mine BSP tree: the chunk read from bytes Python's struct module writes and written back byte for
// byte, a truncated chunk, a very deep chain, the build of a box room and its round trip through
// WriteBSPChunk, the checksum, splitter choice, polygon classification and splitting, the segment
// query, and the pointer list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "platform/log.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"
#include "world/bsp.h"
#include "world/world_fvi.h"

namespace {

using ks_test::OutputCapture;

// Runs the program in the given directory, so the files it opens by bare name land there. A
// failing script is reported with its error text, but the test goes on.
std::string RunPython(const std::string& program, const std::string& dir) {
  ks_test::ProcessResult r = ks_test::run_python(program, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, not an
// error.
std::vector<uint8_t> Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Inside-test of the polygon projected on the two axes other than the normal's largest, for the
// axis-aligned rectangles of these tests: the point must lie within the vertices' range on both.
uint32_t RectangleEdgeMask(const vector* p, const vector* n, int nverts, const vector* verts) {
  const float ax = std::fabs(n->x), ay = std::fabs(n->y), az = std::fabs(n->z);
  // The axis along which the normal is largest is dropped, as the rectangle has no extent there.
  // Ties go to x first, then to y.
  const int drop = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
  auto c = [](const vector& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; };
  uint32_t mask = 0;
  // The variable bit counts only the axes that are kept, so the mask uses bits 0 and 1 whichever
  // axis is dropped.
  for (int a = 0, bit = 0; a < 3; a++) {
    if (a == drop) continue;
    float lo = 1e30f, hi = -1e30f;
    for (int i = 0; i < nverts; i++) {
      lo = std::min(lo, c(verts[i], a));
      hi = std::max(hi, c(verts[i], a));
    }
    // A mask of 0 means the point is inside, borders included. For the ceiling y = 20 of a box
    // from 0 to 20, the point (25, 20, 5) is tested on x and z; x lies outside, which sets bit 0
    // and gives 1.
    if (c(*p, a) < lo || c(*p, a) > hi) mask |= 1u << bit;
    bit++;
  }
  return mask;
}

// The tree, its checksum and the Use_BSP switch are globals, so both ends of a test put them back.
// Use_BSP starts off here, and a test that wants BuildBSPTree to do its work must turn it on.
class Bsp : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    DestroyBSPTree();
    BSP_checksum = -1;
    Use_BSP = false;
    WorldInstallCollisionQueries(nullptr);
  }
  void TearDown() override {
    DestroyBSPTree();
    Use_BSP = false;
    WorldInstallCollisionQueries(nullptr);
    ks_test::ClearKitRooms();
  }
  // Reads a chunk body (checksum, then the tree) the way the level reader does.
  bool ReadChunk(const std::string& path, int32_t* checksum) {
    // The checksum is handed to the caller and not stored in BSP_checksum. A test that wants the
    // tree to count as current must set that global itself.
    CFILE* f = cf_Open(path, "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return false;
    *checksum = cf_ReadInt32(f);
    // The tree must be prepared for reading before ReadBSPChunk fills the root.
    InitBSPTreeForRead();
    bool ok = ReadBSPChunk(f, &Mine_BSP.root);
    // A successful read must stop exactly at the end of the file, which catches a node read with
    // the wrong size. After a refused chunk the position means nothing and is not checked.
    EXPECT_TRUE(!ok || cf_AtEnd(f)) << "the whole chunk is read";
    cf_Close(f);
    return ok;
  }
  // Returns the bytes of the nodes alone, without the checksum that precedes them in a chunk. Each
  // call overwrites the same file, so keep the returned vector to compare two trees.
  std::vector<uint8_t> Written(const bsp_node* node) {
    const std::string path = dir_.file("out.bin");
    CFILE* f = cf_Open(path, "wb");
    EXPECT_NE(f, nullptr);
    WriteBSPChunk(f, node);
    cf_Close(f);
    return Load(path);
  }
  ks_test::TempDir dir_;
};

TEST_F(Bsp, ReadsTheChunkPythonWritesAndWritesTheSameBytesBack) {
  // Nodes come in preorder: a node, its front subtree, then its back one. An inner node takes 1 +
  // 16 + 2 + 2 + 1 = 22 bytes without padding and a leaf takes only its type byte. The first file
  // has root type 3 and a leading checksum; the second has root type 0 and no checksum, because
  // that is what the writer should produce.
  RunPython(R"(
import struct
def inner(t, plane, room, face, sub):
    return struct.pack('<B4fhhB', t, *plane, room, face, sub)
def tree(root_type):
    return (inner(root_type, (0, 0, 1, -5), 7, 2, 255) + struct.pack('<B', 1) +
            inner(0, (1, 0, 0, 0.5), -3, 1000, 4) + struct.pack('<BB', 2, 1))
open('cnbs.bin', 'wb').write(struct.pack('<i', -123456) + tree(3))
open('nodes.bin', 'wb').write(tree(0))
)",
            dir_.path());
  int32_t checksum = 0;
  ASSERT_TRUE(ReadChunk(dir_.file("cnbs.bin"), &checksum));
  EXPECT_EQ(checksum, -123456);
  EXPECT_TRUE(BSP_tree_built);
  const bsp_node* root = Mine_BSP.root;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, BSP_NODE) << "any type byte but 1 and 2 is an inner node";
  EXPECT_EQ(root->normal.z, 1.0f);
  EXPECT_EQ(root->d, -5.0f);
  EXPECT_EQ(root->room, 7);
  EXPECT_EQ(root->face, 2);
  EXPECT_EQ(root->subnum, 255);
  ASSERT_NE(root->front, nullptr);
  EXPECT_EQ(root->front->type, BSP_EMPTY_LEAF);
  const bsp_node* back = root->back;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->type, BSP_NODE);
  EXPECT_EQ(back->normal.x, 1.0f);
  EXPECT_EQ(back->d, 0.5f);
  // The negative room and the face number 1000 check that both are read as signed 16-bit values,
  // while the 255 above checks that the last byte is unsigned.
  EXPECT_EQ(back->room, -3);
  EXPECT_EQ(back->face, 1000);
  EXPECT_EQ(back->subnum, 4);
  EXPECT_EQ(back->front->type, BSP_SOLID_LEAF);
  EXPECT_EQ(back->back->type, BSP_EMPTY_LEAF);

  // The root was read with type 3 but is written as 0, so the bytes are compared with the second
  // file.
  EXPECT_EQ(Written(root), Load(dir_.file("nodes.bin")));

  Log_threshold = KS_LOG_INFO;
  OutputCapture out;
  DestroyBSPTree();
  EXPECT_NE(out.text().find("Destroying bsptree!"), std::string::npos);
  EXPECT_FALSE(BSP_tree_built);
  EXPECT_EQ(Mine_BSP.root, nullptr);
}

TEST_F(Bsp, ChunkEndingInsideTheTreeIsRefusedWithoutLeaks) {
  // The full file has 4 + 22 + 1 = 27 bytes and stops where the back subtree should begin. Cutting
  // it to 12 bytes ends it inside the plane's four floats, and the last file holds nothing after
  // the checksum.
  RunPython(R"(
import struct
full = struct.pack('<i', 1) + struct.pack('<B4fhhB', 0, 0, 1, 0, 0, 1, 2, 255) + struct.pack('<B', 1)
open('no-back.bin', 'wb').write(full)
open('cut-plane.bin', 'wb').write(full[:12])
open('empty.bin', 'wb').write(struct.pack('<i', 1))
)",
            dir_.path());
  for (const char* name : {"no-back.bin", "cut-plane.bin", "empty.bin"}) {
    int32_t checksum;
    EXPECT_FALSE(ReadChunk(dir_.file(name), &checksum)) << name;
    // After a refusal the root is null, so no half-read tree can be reached from the global.
    EXPECT_EQ(Mine_BSP.root, nullptr) << name;
  }
}

TEST_F(Bsp, VeryDeepChainIsReadWrittenAndFreedWithoutRecursion) {
  const int depth = 200000;
  // The four zero bytes are the checksum. Each inner node that follows is 22 zero bytes, its type
  // 0 included.
  std::vector<uint8_t> bytes = {0, 0, 0, 0};
  for (int i = 0; i < depth; i++) {
    bytes.push_back(0);
    bytes.insert(bytes.end(), 16 + 2 + 2 + 1, 0);
  }
  // All the inner nodes hang on each other's front side. The last one needs a front leaf and every
  // one needs a back leaf, which makes depth + 1 leaves.
  bytes.insert(bytes.end(), depth + 1, 1);
  const std::string path = dir_.file("deep.bin");
  {
    // The stream lives in its own block so that it is flushed and closed before the file is read
    // back.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  int32_t checksum;
  ASSERT_TRUE(ReadChunk(path, &checksum));
  std::vector<uint8_t> again = Written(Mine_BSP.root);
  // The sizes differ by the four checksum bytes: 4,600,005 were read and 4,600,001 are written.
  // TearDown then frees the same chain, so a recursive release would show up there.
  EXPECT_EQ(again.size(), bytes.size() - 4);
}

TEST_F(Bsp, BoxRoomBuildsAChainOfWallsAndSurvivesTheRoundTrip) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  BuildBSPTree();
  EXPECT_FALSE(BSP_tree_built) << "Use_BSP is off";
  Use_BSP = true;
  // Vertex sum 720, times 10003.
  EXPECT_EQ(GetBSPChecksum(), 7202160);
  BuildBSPTree();
  ASSERT_TRUE(BSP_tree_built);
  EXPECT_EQ(BSP_checksum, 7202160);
  EXPECT_EQ(Num_convex_subspaces, 1);
  EXPECT_EQ(Mine_BSP.polys, nullptr);
  // Every wall has the other five in front: each becomes a node whose back is solid.
  const bsp_node* n = Mine_BSP.root;
  // All walls score the same imbalance, five in front and none behind, and a tie goes to the
  // earliest. The chain therefore follows the face numbers 0 to 5.
  for (int face = 0; face < 6; face++) {
    ASSERT_EQ(n->type, BSP_NODE) << face;
    EXPECT_EQ(n->face, face);
    EXPECT_EQ(n->room, 0);
    EXPECT_EQ(n->subnum, BSP_ROOM_FACE);
    EXPECT_EQ(n->back->type, BSP_SOLID_LEAF);
    n = n->front;
  }
  EXPECT_EQ(n->type, BSP_EMPTY_LEAF);

  // These bytes are taken before ReadChunk replaces the tree, as the comparison below needs the
  // built one.
  const std::vector<uint8_t> first = Written(Mine_BSP.root);
  const std::string path = dir_.file("chunk.bin");
  {
    CFILE* f = cf_Open(path, "wb");
    // WriteBSPChunk writes only the nodes, so the checksum has to be written in front of them by
    // hand.
    cf_WriteInt32(f, BSP_checksum);
    WriteBSPChunk(f, Mine_BSP.root);
    cf_Close(f);
  }
  int32_t checksum;
  ASSERT_TRUE(ReadChunk(path, &checksum));
  EXPECT_EQ(checksum, 7202160);
  EXPECT_EQ(Written(Mine_BSP.root), first);

  Log_threshold = KS_LOG_INFO;
  OutputCapture out;
  // With a tree present and a matching checksum, BuildBSPTree keeps what it has and only logs
  // that. This is how a tree read from a level avoids being built again.
  BSP_checksum = 7202160;
  BuildBSPTree();
  EXPECT_NE(out.text().find("BSP tree already built!"), std::string::npos);
}

TEST_F(Bsp, PortalOpeningsStayOutOfTheTreeAndSingleRoomBuildsForgetTheChecksum) {
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  Use_BSP = true;
  BuildSingleBSPTree(0);
  // The sum is reset because the tree covers one room only. A stored mine checksum would let a
  // later full build take it for the whole mine.
  EXPECT_EQ(BSP_checksum, -1);
  int nodes = 0;
  std::vector<const bsp_node*> stack{Mine_BSP.root};
  while (!stack.empty()) {
    const bsp_node* n = stack.back();
    stack.pop_back();
    if (n->type != BSP_NODE) continue;
    nodes++;
    EXPECT_NE(n->face, ks_test::KIT_BOX_MAX_X) << "the opening is no wall";
    EXPECT_EQ(n->room, 0);
    stack.push_back(n->front);
    stack.push_back(n->back);
  }
  // Room 0 has six faces, and the one filled by the portal is left out.
  EXPECT_EQ(nodes, 5);
}

TEST_F(Bsp, SplitterIsThePerfectBalanceOrTheFirstOfTheBest) {
  // Makes a 10 by 10 square standing at the given x and facing along nx. The vertices and the
  // normal must be set before the plane distance is computed from them.
  auto quad_at_x = [](float x, float nx) {
    bsp_polygon* p = NewPolygon(0, 0, 4);
    p->verts[0] = {x, 0, 0};
    p->verts[1] = {x, 10, 0};
    p->verts[2] = {x, 10, 10};
    p->verts[3] = {x, 0, 10};
    p->normal = {nx, 0, 0};
    SetBSPPlaneDistance(p);
    return p;
  };
  list_node* list = nullptr;
  // Left and right face each other, so each has the other two polygons in front and scores 2.
  // Middle has right in front and left behind and scores 0.
  bsp_polygon* left = quad_at_x(0, 1);
  bsp_polygon* right = quad_at_x(10, -1);
  bsp_polygon* middle = quad_at_x(5, 1);
  AddListItem(&list, left);
  AddListItem(&list, right);
  AddListItem(&list, middle);
  EXPECT_EQ(SelectBSPSplitter(&list), middle) << "one in front, one behind";
  middle->used = 1;
  EXPECT_EQ(SelectBSPSplitter(&list), left) << "equal imbalance: the earliest";
  left->used = right->used = 1;
  EXPECT_EQ(SelectBSPSplitter(&list), nullptr);
  // The list holds bare pointers and does not own the polygons. They are freed while the nodes can
  // still be walked, and DestroyList then releases the nodes.
  for (list_node* n = list; n; n = n->next) FreeBSPPolygon(static_cast<bsp_polygon*>(n->item));
  DestroyList(&list);
}

TEST_F(Bsp, PolygonsClassifyAgainstAPlaneWithItsTolerance) {
  const vector normal{0, 0, 1};
  // Vertices on the plane do not vote: (0, 0, 1) is in front because of its one vertex off the
  // plane. Spanning needs vertices strictly on both sides, and coincident needs all of them within
  // the tolerance.
  struct Case {
    float z0, z1, z2;
    int expected;
  } cases[] = {
      {0, 0, 1, BSP_IN_FRONT},  {0, 0, -1, BSP_BEHIND},  {0.00004f, -0.00004f, 0, BSP_COINCIDENT},
      {1, -1, 0, BSP_SPANNING}, {2, 1, 3, BSP_IN_FRONT},
  };
  for (const Case& c : cases) {
    bsp_polygon* p = NewPolygon(0, 0, 3);
    p->verts[0] = {0, 0, c.z0};
    p->verts[1] = {1, 0, c.z1};
    p->verts[2] = {0, 1, c.z2};
    EXPECT_EQ(ClassifyBSPPolygon(&normal, 0, p), c.expected) << c.z0 << " " << c.z1 << " " << c.z2;
    FreeBSPPolygon(p);
  }
  // The plane is z = 0, so z is the distance itself. A point 0.00005 away still counts as on the
  // plane, while one 0.0001 away is already off it.
  const vector on{5, 5, 0.00005f}, front{0, 0, 0.0001f}, back{0, 0, -0.0001f};
  EXPECT_EQ(ClassifyBSPPoint(&normal, 0, &on), BSP_ON_PLANE);
  EXPECT_EQ(ClassifyBSPPoint(&normal, 0, &front), BSP_IN_FRONT);
  EXPECT_EQ(ClassifyBSPPoint(&normal, 0, &back), BSP_BEHIND);
}

TEST_F(Bsp, SplittingCrossesOnlyBetweenOppositeSides) {
  const vector normal{1, 0, 0};
  bsp_polygon* square = NewPolygon(3, 4, 4);
  square->verts[0] = {0, 0, 0};
  square->verts[1] = {10, 0, 0};
  square->verts[2] = {10, 10, 0};
  square->verts[3] = {0, 10, 0};
  square->normal = {0, 0, 1};
  square->subnum = 7;
  bsp_polygon *f, *b;
  // The plane is x - 5 = 0, so vertices 0 and 3 lie behind it and vertices 1 and 2 in front. Two
  // edges cross it, and both pieces receive both crossing points.
  ASSERT_EQ(SplitBSPPolygon(&normal, -5, square, &f, &b), 1);
  ASSERT_EQ(f->num_verts, 4);
  ASSERT_EQ(b->num_verts, 4);
  // Back piece: v0, crossing (5, 0), crossing (5, 10), v3; front: crossing (5, 0), v1, v2, (5, 10).
  EXPECT_EQ(b->verts[1].x, 5.0f);
  EXPECT_EQ(b->verts[1].y, 0.0f);
  EXPECT_EQ(b->verts[2].x, 5.0f);
  EXPECT_EQ(b->verts[2].y, 10.0f);
  EXPECT_EQ(f->verts[0].x, 5.0f);
  EXPECT_EQ(f->verts[3].y, 10.0f);
  // Both pieces inherit the room, face, sub number and normal of the polygon they come from, so a
  // node made from a piece still names the original face.
  EXPECT_EQ(f->room, 3);
  EXPECT_EQ(f->face, 4);
  EXPECT_EQ(f->subnum, 7);
  EXPECT_EQ(f->normal.z, 1.0f);
  // The pieces are freed now because f and b are used again below. The split leaves its source
  // alone, so the square stays the caller's to free.
  FreeBSPPolygon(f);
  FreeBSPPolygon(b);

  // A vertex on the plane goes to both pieces once: no second copy beside it.
  bsp_polygon* tri = NewPolygon(0, 0, 3);
  tri->verts[0] = {0, 0, 0};
  tri->verts[1] = {10, 0, 0};
  tri->verts[2] = {5, 10, 0};
  // Vertex 2 at x = 5 lies on the plane, so only the edge from 0 to 1 is cut, at (5, 0). Back gets
  // vertex 0, the cut and vertex 2; front gets the cut and vertices 1 and 2.
  ASSERT_EQ(SplitBSPPolygon(&normal, -5, tri, &f, &b), 1);
  EXPECT_EQ(f->num_verts, 3);
  EXPECT_EQ(b->num_verts, 3);
  FreeBSPPolygon(f);
  FreeBSPPolygon(b);
  FreeBSPPolygon(tri);
  FreeBSPPolygon(square);

  bsp_polygon* huge = NewPolygon(0, 0, MAX_BSP_SPLIT_VERTS + 1);
  // The x values run from 0 to 19, so the polygon really does span x = 5. The refusal therefore
  // comes from the vertex count alone.
  for (int i = 0; i < huge->num_verts; i++) huge->verts[i] = {static_cast<float>(i % 20), static_cast<float>(i), 0};
  EXPECT_EQ(SplitBSPPolygon(&normal, -5, huge, &f, &b), 0);
  EXPECT_EQ(f, nullptr);
  FreeBSPPolygon(huge);
}

TEST_F(Bsp, SegmentQueryFindsWallsAndLooksPastPlanesOutsideTheirFaces) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  ComputeAABB(true);
  Use_BSP = true;
  BuildBSPTree();
  const vector inside{5, 5, 5}, inside2{15, 12, 8}, out{50, 5, 5};
  EXPECT_FALSE(BSPRayHitsFace(&inside, &out, Mine_BSP.root)) << "no collision code: no face is ever hit";
  const world_collision_queries rectangles{nullptr, RectangleEdgeMask, nullptr, nullptr, nullptr};
  WorldInstallCollisionQueries(&rectangles);
  // The segment meets the wall x = 20 at (20, 5, 5), inside the wall on y and z, so the mask is 0
  // and it counts as a hit. The same must hold with the ends swapped.
  EXPECT_TRUE(BSPRayHitsFace(&inside, &out, Mine_BSP.root));
  EXPECT_TRUE(BSPRayHitsFace(&out, &inside, Mine_BSP.root));
  EXPECT_FALSE(BSPRayHitsFace(&inside, &inside2, Mine_BSP.root));
  // Beside the box: crosses the ceiling's plane (y = 20) at x = 25, outside the ceiling.
  const vector a{25, 5, 5}, b{25, 30, 5};
  // At the crossing (25, 20, 5) the mask is not 0, so the query must go on instead of reporting
  // the plane as a wall.
  EXPECT_FALSE(BSPRayHitsFace(&a, &b, Mine_BSP.root));
}

TEST_F(Bsp, PointerListKeepsOrderAndRefusesDuplicates) {
  int items[4];
  list_node* list = nullptr;
  for (int& i : items) EXPECT_EQ(AddListItem(&list, &i), 1);
  EXPECT_EQ(AddListItem(&list, &items[3]), 0) << "already at the tail";
  EXPECT_EQ(CountListItems(&list), 4);
  EXPECT_EQ(GetListItem(&list, 2), &items[2]);
  EXPECT_EQ(GetListItem(&list, 4), nullptr);
  EXPECT_EQ(GetListItem(&list, -1), nullptr);
  EXPECT_EQ(GetListItemIndex(&list, &items[3]), 3);
  // The list is passed by address because removing the head has to move the caller's pointer to
  // the next node, whose prev then becomes null.
  EXPECT_EQ(RemoveListItem(&list, &items[0]), 1);
  EXPECT_EQ(list->prev, nullptr);
  EXPECT_EQ(list->item, &items[1]);
  // Taking out a middle node must relink both neighbours, so the next two checks follow the links
  // in each direction.
  EXPECT_EQ(RemoveListItem(&list, &items[2]), 1);
  EXPECT_EQ(list->next->item, &items[3]);
  EXPECT_EQ(list->next->prev, list);
  Log_threshold = KS_LOG_WARNING;
  {
    OutputCapture out;
    EXPECT_EQ(RemoveListItem(&list, &items[0]), 0);
    EXPECT_NE(out.text().find("RemoveItem: Warning, item not found in list"), std::string::npos);
  }
  EXPECT_EQ(GetListItemIndex(&list, &items[0]), -1);
  DestroyList(&list);
  EXPECT_EQ(list, nullptr);
  // A null pointer is a valid empty list, so the list can be used again after DestroyList.
  EXPECT_EQ(CountListItems(&list), 0);
}

}  // namespace
