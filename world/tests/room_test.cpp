// Rooms and faces: the shapes of the world kit, normals and their precision warning, projection
// axes, centres, areas, bounding spheres, UV at a point, the room memory block, freeing, texture
// changes and the face-extra pool.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "files/lightmap.h"
#include "platform/mem.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "world/lightmap_info.h"
#include "world/room.h"

namespace {

using ks_test::OutputCapture;

// Runs the room code against its real global state: the room table, the face-extra pool, the
// lightmaps and the lightmap entries. Every test begins and ends with these cleared, so slot and
// entry numbers can be checked exactly. The order matters: rooms are cleared before the pools go,
// because freeing a room gives its entries and extras back to them, and the entry pool is opened
// after the lightmaps and freed before them, because entries refer to lightmaps.
class Rooms : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::ClearKitRooms();
    InitFaceExtras();
    lm_InitLightmaps();
    InitLightmapEntryPool();
  }
  void TearDown() override {
    ks_test::ClearKitRooms();
    InitFaceExtras();
    FreeLightmapEntryPool();
    lm_ShutdownLightmaps();
  }
};

// Compares each component within an absolute 1e-4. A failure is reported at a line in this helper,
// so loops that call it add a SCOPED_TRACE to show which case failed.
void ExpectVec(const vector& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-4f);
  EXPECT_NEAR(v.y, y, 1e-4f);
  EXPECT_NEAR(v.z, z, 1e-4f);
}

TEST_F(Rooms, KitShapesHaveInwardUnitNormalsAndConsistentCounts) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {10, 20, 30}));
  ASSERT_TRUE(ks_test::MakeBoxWithQuad(1, {0, 0, 0}, {40, 40, 40}));
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(2, 3));
  ASSERT_TRUE(ks_test::MakeLRoom(4));
  EXPECT_EQ(Highest_room_index, 4);

  // Inward normals point away from their own wall: the wall at the low x end has +x, the one at
  // the high end has -x, and so on for y and z.
  const vector box_normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int f = 0; f < 6; f++) {
    SCOPED_TRACE(f);
    const vector& n = Room_table[0].faces[f].normal;
    ExpectVec(n, box_normals[f].x, box_normals[f].y, box_normals[f].z);
  }
  EXPECT_EQ(Room_table[1].num_faces, 7);
  // The quad comes after the six walls, so it is face 6.
  ExpectVec(Room_table[1].faces[6].normal, 0, 0, -1);

  // The portal pair points across and each face names its portal.
  const room& a = Room_table[2];
  const room& b = Room_table[3];
  ASSERT_EQ(a.num_portals, 1);
  EXPECT_EQ(a.portals[0].connect_room, 3);
  EXPECT_EQ(b.portals[0].connect_room, 2);
  EXPECT_EQ(a.faces[ks_test::KIT_BOX_MAX_X].portal, 0);
  EXPECT_EQ(a.faces[ks_test::KIT_BOX_MIN_X].portal, FACE_NO_PORTAL);
  // Both sides must agree on the portal's centre: the path point stored in room 2 and the centre
  // computed from room 3's own face are the same point.
  ExpectVec(a.portals[0].path_point, 20, 10, 10);
  vector pc;
  CalcPortalCenter(&pc, &b, 0);
  ExpectVec(pc, 20, 10, 10);

  // The L-room: every face normal points into the room (towards a point just inside the room
  // from the face's centre), and the floor is 40 x 40 less the missing quarter.
  const room& l = Room_table[4];
  // Faces 0 and 1 together make up the floor: 40 * 40 - 20 * 20 = 1200.
  float floor = ComputeFaceArea(&l, 0) + ComputeFaceArea(&l, 1);
  EXPECT_NEAR(floor, 1200.0f, 1e-3f);
  for (int f = 0; f < l.num_faces; f++) {
    vector c;
    CalcRoomFaceCenter(&c, &l, f);
    // Half a unit is small against the room's size, so the step stays inside if the normal points
    // inward and leaves the room if it points outward.
    vector inside = c + l.faces[f].normal * 0.5f;
    // The L is the 40 x 20 x 40 box without the quarter where x and z are both above 20. The
    // comparisons are strict, so a point still on a wall would fail.
    bool in_l = inside.x > 0 && inside.x < 40 && inside.z > 0 && inside.z < 40 && inside.y > 0 && inside.y < 20 &&
                !(inside.x > 20 && inside.z > 20);
    EXPECT_TRUE(in_l) << "face " << f;
  }
}

TEST_F(Rooms, CentresAreasAndBoundingSpheres) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {10, 20, 30}));
  const room& r = Room_table[0];
  vector c;
  CalcRoomCenter(&c, &r);
  ExpectVec(c, 5, 10, 15);
  CalcRoomFaceCenter(&c, &r, ks_test::KIT_BOX_MAX_Z);
  ExpectVec(c, 5, 10, 30);
  // The wall across x spans y and z, 20 * 30 = 600; the floor spans x and z, 10 * 30 = 300.
  EXPECT_NEAR(ComputeFaceArea(&r, ks_test::KIT_BOX_MIN_X), 600.0f, 1e-3f);
  EXPECT_NEAR(ComputeFaceArea(&r, ks_test::KIT_BOX_MIN_Y), 300.0f, 1e-3f);

  float radius = ComputeRoomBoundingSphere(&c, &r);
  for (int i = 0; i < r.num_verts; i++) {
    vector d = r.verts[i] - c;
    EXPECT_LE(vm_Length(&d), radius + 1e-3f) << "vertex " << i;
  }
  // No sphere holding two opposite corners can be smaller than half the diagonal, sqrt(1400) / 2
  // or about 18.7. The test sets this lower limit and the containment above, not an exact radius,
  // so the sphere need not be the tightest one.
  EXPECT_GE(radius, std::sqrt(10.f * 10 + 20 * 20 + 30 * 30) / 2 - 1e-3f);

  // Points on a line: the farthest pair decides, the middle point lies inside.
  room& line = Room_table[6];
  ASSERT_TRUE(InitRoom(&line, 3, 0, 0));
  line.verts[0] = {0, 0, 0};
  line.verts[1] = {4, 0, 0};
  line.verts[2] = {10, 0, 0};
  // The farthest pair is x = 0 and x = 10, which gives radius 5 about x = 5; the vertex at 4 is
  // only 1 away from that centre.
  EXPECT_FLOAT_EQ(ComputeRoomBoundingSphere(&c, &line), 5.0f);
  ExpectVec(c, 5, 0, 0);

  // One vertex: radius 0 centred on it.
  room& one = Room_table[5];
  ASSERT_TRUE(InitRoom(&one, 1, 0, 0));
  one.verts[0] = {3, 4, 5};
  EXPECT_EQ(ComputeRoomBoundingSphere(&c, &one), 0.0f);
  ExpectVec(c, 3, 4, 5);
}

TEST_F(Rooms, ComputeNormalTakesTheLongestCrossProductAndWarnsOnLowPrecision) {
  // All cases pick corners from this array by index. Vertices 0 to 3 are the unit square,
  // counter-clockwise seen from +z; 4 lies on the line through 0 and 1; 5 and 6 form a tiny
  // triangle with 0.
  const vector verts[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {0.1f, 0, 0}, {0.1f, 0.1f, 0}};
  struct Case {
    const char* name;
    std::vector<int16_t> idx;
    bool ok;
    vector expect;
  };
  const Case cases[] = {
      {"unit square", {0, 1, 2, 3}, true, {0, 0, 1}},
      {"reversed", {3, 2, 1, 0}, true, {0, 0, -1}},
      {"triangle", {0, 1, 2}, true, {0, 0, 1}},
      {"small triangle (0.005 cross product)", {0, 5, 6}, false, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start value is no unit normal, so a case fails if the function leaves it unwritten. The
    // small triangle shows that a false result can still come with a usable normal.
    vector n{9, 9, 9};
    // A capture for each case keeps one case's warning from being counted for the next.
    OutputCapture out;
    EXPECT_EQ(ComputeNormal(&n, static_cast<int>(c.idx.size()), c.idx.data(), verts), c.ok);
    std::string text = out.text();
    ExpectVec(n, c.expect.x, c.expect.y, c.expect.z);
    EXPECT_EQ(text.find("Normal has low precision") != std::string::npos, !c.ok) << text;
  }

  // Collinear: no candidate, the out normal is left alone and the warning shows it.
  const int16_t line[] = {0, 1, 4};
  // These values are exact in binary and differ from each other, so the printed text is
  // predictable and swapped components would show.
  vector n{0.25f, 0.5f, 0.75f};
  OutputCapture out;
  EXPECT_FALSE(ComputeNormal(&n, 3, line, verts));
  EXPECT_NE(out.text().find("Warning: Normal has low precision. mag = 0.000000, norm =  0.250000,0.500000,0.750000"),
            std::string::npos);
  ExpectVec(n, 0.25f, 0.5f, 0.75f);
}

TEST_F(Rooms, ComputeFaceNormalNamesRoomAndFace) {
  room& r = Room_table[7];
  // ASSERT stops the test if the setup fails, since the next lines write through the arrays
  // InitRoom provides.
  ASSERT_TRUE(InitRoom(&r, 3, 1, 0));
  r.verts[0] = {0, 0, 0};
  r.verts[1] = {1, 0, 0};
  r.verts[2] = {2, 0, 0};
  ASSERT_TRUE(InitRoomFace(&r.faces[0], 3));
  for (int i = 0; i < 3; i++) r.faces[0].vert_indices[i] = static_cast<int16_t>(i);
  OutputCapture out;
  // The three vertices lie on the x axis and span no area. Only the room's address and face 0 are
  // passed in, yet the warning must name slot 7.
  EXPECT_FALSE(ComputeFaceNormal(&r, 0));
  EXPECT_NE(out.text().find("Warning: Low precision normal for room:face = 7:0"), std::string::npos);
}

TEST_F(Rooms, ProjectionAxesKeepWinding) {
  struct Case {
    vector n;
    int a, b;
  };
  // The axis with the largest component is dropped, and opposite normals get the other two in
  // swapped order, which keeps the winding. Ties go to the later axis: for (0.7, -0.1, -0.7), |x|
  // beats |y| but not |z|, so z is dropped, and its negative sign gives 0, 1.
  const Case cases[] = {
      {{1, 0, 0}, 2, 1},           {{-1, 0, 0}, 1, 2},           {{0, 1, 0}, 0, 2},       {{0, -1, 0}, 2, 0},
      {{0, 0, 1}, 1, 0},           {{0, 0, -1}, 0, 1},           {{0.6f, 0, 0.8f}, 1, 0},  // |x| > |y|, |x| <= |z|
      {{0.5f, 0.5f, -0.7f}, 0, 1},  // |x| == |y|: the y branch, |y| <= |z|
      {{0.5f, 0.7f, 0.5f}, 0, 2},  {{0.7f, -0.1f, -0.7f}, 0, 1},
  };
  for (const Case& c : cases) {
    // -1 is no axis, so an output that is never set fails the comparison.
    int a = -1, b = -1;
    GetProjectionAxes(&c.n, &a, &b);
    EXPECT_EQ(a, c.a) << c.n.x << "," << c.n.y << "," << c.n.z;
    EXPECT_EQ(b, c.b) << c.n.x << "," << c.n.y << "," << c.n.z;
  }
}

TEST_F(Rooms, PointUvFollowsTheFacesMapping) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  // The kit maps u, v to the two projected coordinates / 20, so any point maps the same way.
  for (int f = 0; f < 6; f++) {
    const room& r = Room_table[0];
    vector c;
    CalcRoomFaceCenter(&c, &r, f);
    // Taking away the offset's part along the normal keeps p in the face's plane. On a face with
    // normal (1, 0, 0) and centre (0, 10, 10), the offset becomes (0, 2.5, 3.5) and p is (0, 12.5,
    // 13.5); axes 2 and 1 then give u = 0.675 and v = 0.625. The three offsets differ so that
    // swapped axes are noticed.
    vector p = c + vector{1.5f, 2.5f, 3.5f} - r.faces[f].normal * (r.faces[f].normal * vector{1.5f, 2.5f, 3.5f});
    int a, b;
    GetProjectionAxes(&r.faces[f].normal, &a, &b);
    // The axes come back as numbers, so this turns 0, 1 or 2 into the matching component.
    auto at = [](const vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; };
    float u = -1, v = -1;
    RoomFacePointUV(&u, &v, &p, &r, f);
    EXPECT_NEAR(u, at(p, a) / 20, 1e-4f) << "face " << f;
    EXPECT_NEAR(v, at(p, b) / 20, 1e-4f) << "face " << f;
  }
}

TEST_F(Rooms, InitRoomDefaultsAndFreeingLowersTheHighestIndex) {
  room& r = Room_table[3];
  // Set before InitRoom to show that it survives: a caller that reuses a slot must set the path
  // point itself.
  r.path_point = {1, 2, 3};
  ASSERT_TRUE(InitRoom(&r, 4, 2, 1));
  EXPECT_EQ(r.used, 1);
  EXPECT_EQ(Highest_room_index, 3);
  EXPECT_EQ(r.objects, -1);
  EXPECT_EQ(r.vis_effects, -1);
  EXPECT_EQ(r.mirror_face, -1);
  EXPECT_EQ(r.ambient_sound, -1);
  EXPECT_EQ(r.fog_depth, 100.0f);
  EXPECT_EQ(r.fog_color[0] + r.fog_color[1] + r.fog_color[2], 3.0f);
  ExpectVec(r.path_point, 1, 2, 3);
  EXPECT_NE(r.verts4, nullptr);
  ASSERT_NE(r.portals, nullptr);

  ASSERT_TRUE(InitRoomFace(&r.faces[0], 4));
  const face& f = r.faces[0];
  EXPECT_EQ(f.portal, FACE_NO_PORTAL);
  EXPECT_EQ(f.lightmap_entry, LIGHTMAP_ENTRY_NONE);
  EXPECT_EQ(f.extra, -1);
  EXPECT_EQ(f.light_multiplier, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(f.uvls[i].alpha, 255);
  ASSERT_TRUE(InitRoomFace(&r.faces[1], 3));

  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(GetFirstUsedRoom(), 1);
  // Slot 2 is unused, so the highest index drops from 3 straight to 1, the next room in use.
  FreeRoom(&Room_table[3]);
  EXPECT_EQ(Room_table[3].used, 0);
  EXPECT_EQ(Highest_room_index, 1);
  FreeRoom(&Room_table[1]);
  EXPECT_EQ(Highest_room_index, -1);
  EXPECT_EQ(GetFirstUsedRoom(), -1);

  // Freeing an empty table changes nothing.
  Highest_room_index = -1;
  FreeAllRooms();
  EXPECT_EQ(Highest_room_index, -1);

  EXPECT_FALSE(InitRoom(&r, -1, 0, 0));
  face spare{};
  // The refusal comes before any array is attached, so the face still holds null and there is
  // nothing to free.
  EXPECT_FALSE(InitRoomFace(&spare, 256));
  EXPECT_EQ(spare.vert_indices, nullptr);
  room outside{};
  EXPECT_FALSE(InitRoom(&outside, 1, 1, 0));  // not a slot of the table
}

TEST_F(Rooms, FreeingARoomReleasesItsLightmapEntriesFaceExtrasAndOwnedBlocks) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  room& r = Room_table[0];
  int e = AllocLightmapEntry(4, 4, 0, true);
  ASSERT_EQ(e, 0);
  // AllocLightmapEntry counts one use; a second face that shares the entry has to add its own, or
  // the first release would free the entry under the other face.
  Lightmap_entries[e].used++;  // the second face's use
  r.faces[0].lightmap_entry = static_cast<uint16_t>(e);
  r.faces[0].flags |= FF_HAS_LIGHTMAP;
  // Only the entry number is set here, not FF_HAS_LIGHTMAP. The count must still reach zero, so
  // the release goes by the number and not by the flag.
  r.faces[1].lightmap_entry = static_cast<uint16_t>(e);
  int16_t x = AllocFaceExtra(1, 3, true, 2);
  ASSERT_GE(x, 0);
  r.faces[2].extra = x;
  // The room owns these blocks once they are assigned and frees them itself, so they must come
  // from mem_Alloc.
  r.name = static_cast<char*>(mem_Alloc(8));
  r.volume_lights = static_cast<uint8_t*>(mem_Alloc(8));
  r.mirror_faces = static_cast<int16_t*>(mem_Alloc(4));

  FreeAllRooms();
  EXPECT_EQ(Highest_room_index, -1);
  // A width of 0 marks a free entry. It would still be 4 if only one of the two uses had been
  // given back.
  EXPECT_EQ(LightmapEntryWidth(e), 0);
  EXPECT_EQ(Num_lightmap_entries, 0);
  EXPECT_EQ(Face_extras[x].refcount, 0);
  EXPECT_EQ(NumFaceExtrasInUse(), 0);
  EXPECT_EQ(r.name, nullptr);
}

TEST_F(Rooms, MemoryBlockCarvesArraysAndRefusesRequestsPastItsEnd) {
  // Two boxes' worth: 16 vertices, 12 faces of 4 vertices, no portals.
  ASSERT_TRUE(AllocRoomMemoryBlock(16, 12, 48, 0));
  ASSERT_NE(Room_memory_block, nullptr);
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {1, 1, 1}));
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {0, 0, 0}, {2, 2, 2}));
  room& r = Room_table[1];
  EXPECT_GE(reinterpret_cast<uint8_t*>(r.faces), Room_memory_block);
  // The limit is 384 + 1152 + 1920 = 3456 bytes for the 16 vertices, 12 faces and 48 face vertices
  // requested above.
  EXPECT_LE(Room_memory_next - Room_memory_block, 16 * 24 + 12 * 96 + 48 * 40);
  // The verts4 copy never comes from the block.
  EXPECT_TRUE(reinterpret_cast<uint8_t*>(r.verts4) < Room_memory_block ||
              reinterpret_cast<uint8_t*>(r.verts4) >= Room_memory_next);

  // A third room does not fit; the bound is checked and the slot stays unused.
  uint8_t* before = Room_memory_next;
  EXPECT_FALSE(InitRoom(&Room_table[2], 10000, 6, 0));
  EXPECT_EQ(Room_table[2].used, 0);
  EXPECT_EQ(Highest_room_index, 1);
  // A refused request must leave the carving position alone, or later rooms would lose space that
  // nobody uses.
  EXPECT_EQ(Room_memory_next, before);

  // The rooms' arrays lie inside the block, so the block is released along with the rooms and both
  // pointers return to null.
  FreeAllRooms();
  EXPECT_EQ(Room_memory_block, nullptr);
  EXPECT_EQ(Room_memory_next, nullptr);
  // Nothing when the vertex total is 0; bad totals refused.
  EXPECT_TRUE(AllocRoomMemoryBlock(0, 5, 5, 5));
  EXPECT_EQ(Room_memory_block, nullptr);
  EXPECT_FALSE(AllocRoomMemoryBlock(4, -1, 0, 0));
}

TEST_F(Rooms, ChangeRoomFaceTextureRefusesBadInput) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {1, 1, 1}));
  struct Case {
    int room, face, texture;
    const char* message;
  };
  // Room 1 is an unused slot and -1 is outside the table, and both get the same message. A box has
  // faces 0 to 5, so 6 is the first number past the end.
  const Case bad[] = {
      {1, 0, 5, "Invalid room passed to ChangeRoomFaceTexture"},
      {-1, 0, 5, "Invalid room passed to ChangeRoomFaceTexture"},
      {0, 6, 5,
       "Invalid face number passed to ChangeRoomFaceTexture.  Room=0, you gave face #6, there are only 6 in the room"},
      {0, -1, 5,
       "Invalid face number passed to ChangeRoomFaceTexture.  Room=0, you gave face #-1, there are only 6 in the room"},
      {0, 2, -1, "not a valid texture, passed to ChangeRoomFaceTexture"},
  };
  for (const Case& c : bad) {
    OutputCapture out;
    EXPECT_FALSE(ChangeRoomFaceTexture(c.room, c.face, c.texture));
    EXPECT_NE(out.text().find(c.message), std::string::npos) << c.message;
  }
  // The last bad case has a valid room and face, so this also shows that the texture is checked
  // before the room is marked as changed.
  EXPECT_EQ(Room_table[0].changed, 0);
  EXPECT_TRUE(ChangeRoomFaceTexture(0, 2, 17));
  EXPECT_EQ(Room_table[0].faces[2].texture, 17);
  EXPECT_TRUE(Room_table[0].faces[2].flags & FF_TEXTURE_CHANGED);
  EXPECT_EQ(Room_table[0].changed, RCF_TEXTURE);
}

TEST_F(Rooms, ReleasesSelectInsideOrOutsideRooms) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {1, 1, 1}));
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {0, 0, 0}, {1, 1, 1}));
  // Both rooms get the same contents below and differ only in this flag, so any difference
  // afterwards comes from the inside or outside selection.
  Room_table[1].flags |= RF_EXTERNAL;
  for (int r = 0; r < 2; r++) {
    face& f = Room_table[r].faces[0];
    // With false as the last argument the entry has no lightmap of its own; the test needs only
    // its use count.
    f.lightmap_entry = static_cast<uint16_t>(AllocLightmapEntry(2, 2, 0, false));
    f.flags |= FF_HAS_LIGHTMAP;
    Room_table[r].faces[1].extra = AllocFaceExtra(1, 1, false, 0);
    Room_table[r].faces[2].extra = AllocFaceExtra(2, 1, false, 0);  // not of type 1: kept
    Room_table[r].volume_lights = static_cast<uint8_t*>(mem_Alloc(4));
  }
  FreeAllRoomLightmaps(ROOMS_OUTSIDE);
  FreeAllRoomFaceExtras(ROOMS_OUTSIDE);
  FreeAllVolumeLights();  // inside rooms only
  EXPECT_EQ(Room_table[1].faces[0].lightmap_entry, LIGHTMAP_ENTRY_NONE);
  EXPECT_FALSE(Room_table[1].faces[0].flags & FF_HAS_LIGHTMAP);
  // Releasing an extra also resets the face's index to -1, so the face cannot refer to a slot that
  // may be handed out again.
  EXPECT_EQ(Room_table[1].faces[1].extra, -1);
  EXPECT_NE(Room_table[1].faces[2].extra, -1);
  EXPECT_NE(Room_table[1].volume_lights, nullptr);
  EXPECT_NE(Room_table[0].faces[0].lightmap_entry, LIGHTMAP_ENTRY_NONE);
  EXPECT_NE(Room_table[0].faces[1].extra, -1);
  EXPECT_EQ(Room_table[0].volume_lights, nullptr);
  // Two entries were taken and only the outside room's was released, which leaves the one held by
  // room 0.
  EXPECT_EQ(Num_lightmap_entries, 1);
}

TEST_F(Rooms, FaceExtraPoolToExhaustion) {
  int16_t first = AllocFaceExtra(1, 2, true, 3);
  ASSERT_EQ(first, 0);
  const face_extra& fe = Face_extras[first];
  EXPECT_EQ(fe.refcount, 1);
  EXPECT_EQ(fe.num_entries, 2);
  EXPECT_EQ(fe.flags, FEF_HAS_EXTRA);
  EXPECT_NE(fe.entries, nullptr);
  EXPECT_NE(fe.extra_entries, nullptr);
  // Slot 0 is already taken, so the loop starts at 1. Zero entries are accepted and still use up a
  // slot.
  for (int i = 1; i < MAX_FACE_EXTRAS; i++) ASSERT_EQ(AllocFaceExtra(1, 0, false, 0), i);
  EXPECT_EQ(AllocFaceExtra(1, 1, false, 0), -1);
  EXPECT_EQ(NumFaceExtrasInUse(), MAX_FACE_EXTRAS);

  // Two references need two releases; a third does nothing; the index is reused first.
  Face_extras[77].refcount = 2;
  FreeFaceExtra(77);
  // One reference remains after the first release, so the pool is still full and the request
  // fails.
  EXPECT_EQ(AllocFaceExtra(1, 0, false, 0), -1);
  FreeFaceExtra(77);
  FreeFaceExtra(77);
  FreeFaceExtra(-1);
  FreeFaceExtra(MAX_FACE_EXTRAS);
  // Exactly one slot came free: the surplus release and the two indices outside the pool did not
  // lower the count further.
  EXPECT_EQ(NumFaceExtrasInUse(), MAX_FACE_EXTRAS - 1);
  EXPECT_EQ(AllocFaceExtra(1, 0, false, 0), 77);
  EXPECT_EQ(AllocFaceExtra(1, 300, false, 0), -1);
}

}  // namespace
