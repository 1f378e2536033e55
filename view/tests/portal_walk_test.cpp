// The mine renderer's portal walk against the reference walk that follows every path
// (portal_walk_reference.h): over generated grids of rooms, seen from many places and directions,
// plain and with fog rooms, doors, drawn and combined portals, mirrors, objects and outside rooms,
// both walks must list the same rooms in the same order and leave the same face, object and
// mirror bits, rotated points, fog portals and terrain window behind. And the view of the big grid
// that once outran the walk's call budget is walked whole, with calls that follow the rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/game_detail.h"
#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/texture.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/mem.h"
#include "render/g3.h"
#include "tests/support/gl_counting.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "view/render_mine_local.h"
#include "view/tests/portal_walk_reference.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"

using namespace ks_test;

namespace {

constexpr int32_t PF_COMBINED = 0x8;

// Everything a walk leaves for the drawing that follows it.
struct WalkResult {
  std::vector<int> rooms;
  std::vector<std::vector<uint16_t>> face_bits;  // FF_VISIBLE and FF_FACING_AWAY of every face
  std::vector<int> mirror_visible;               // rooms with RF_MIRROR_VISIBLE
  std::vector<int> mirror_list;
  std::vector<int> objects_in_view;
  std::vector<int> first_point;  // Room_first_point of every room
  std::vector<std::string> fogged;
  int terrain_seen = 0;
  std::vector<int> terrain_window;
  float far_z = 0;
  int64_t calls = 0;
};

// A view: the start room, the eye, where it looks and its bank.
struct View {
  int room;
  vector eye, forward;
  angle bank = 0;
};

std::string describe(const View& v) {
  char text[160];
  std::snprintf(text, sizeof text, "room %d, eye (%.2f %.2f %.2f), forward (%.3f %.3f %.3f), bank %d", v.room, v.eye.x,
                v.eye.y, v.eye.z, v.forward.x, v.forward.y, v.forward.z, v.bank);
  return text;
}

class PortalWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCountingRenderer();
    angle_InitTables();
    ClearKitRooms();
    InitTextures();
    InitObjects();
    saved_detail_ = Detail_settings;
    Detail_settings.mirrored_surfaces = true;
    Detail_settings.terrain_render_distance = 400;
    Frame_count = 100;
    Viewer_object = nullptr;
    Num_fogged_rooms = 0;
    Num_mirror_rooms = 0;
    SetPortalWalkBudget(DEFAULT_PORTAL_WALK_BUDGET);
    ClearRoomRotatedFrames();
    const int bm = bm_AllocBitmap(8, 8, 0);
    plain_ = texture(bm, 1.0f);
    glass_ = texture(bm, 0.5f);
  }
  void TearDown() override {
    FreeAllObjects();
    ClearKitRooms();
    Detail_settings = saved_detail_;
    for (int d = 0; d < MAX_DOORS; d++) Doors[d] = {};
    Num_fogged_rooms = 0;
    Num_mirror_rooms = 0;
    StopCountingRenderer();
  }

  static int texture(int bitmap, float opacity) {
    const int t = AllocateTextureSlot();
    Textures[t].image = bitmap;
    Textures[t].opacity = opacity;
    return t;
  }

  // One walk of the view: the bits of an earlier walk cleared, a new frame, then the reference
  // walk or the renderer's; the far plane set before the walk when far_z is above 0.
  static WalkResult walk(const View& v, bool reference, int terrain_excluded, float far_z = 0,
                         int64_t max_calls = INT64_MAX) {
    for (int r = 0; r <= Highest_room_index; r++) {
      room& rp = Room_table[r];
      rp.flags &= ~RF_MIRROR_VISIBLE;
      for (int f = 0; f < rp.num_faces; f++) rp.faces[f].flags &= static_cast<uint16_t>(~(FF_VISIBLE | FF_FACING_AWAY));
    }
    for (int o = 0; o <= Highest_object_index; o++) Objects[o].flags &= ~OF_IN_VIEW;
    Num_mirror_rooms = 0;
    Num_fogged_rooms = 0;
    matrix m;
    vm_MatrixFromForwardBank(&m, &v.forward, v.bank);
    g3_StartFrame(&v.eye, &m, 1);
    if (far_z > 0) g3_SetFarClipZ(far_z);
    Frame_count++;
    ClearRoomRotatedFrames();
    StartMineView(v.room, terrain_excluded);
    WalkResult w;
    if (reference) {
      const ReferenceWalk ref = ReferencePortalWalk(v.room, max_calls);
      w.rooms = ref.rooms;
      w.calls = ref.calls;
    } else {
      BuildVisibleRoomList(v.room);
      w.rooms.assign(GetVisibleRooms(), GetVisibleRooms() + GetVisibleRoomCount());
      w.calls = GetPortalWalkCalls();
    }
    for (int r = 0; r <= Highest_room_index; r++) {
      const room& rp = Room_table[r];
      std::vector<uint16_t> bits;
      for (int f = 0; f < rp.num_faces; f++) bits.push_back(rp.faces[f].flags & (FF_VISIBLE | FF_FACING_AWAY));
      w.face_bits.push_back(bits);
      if (rp.flags & RF_MIRROR_VISIBLE) w.mirror_visible.push_back(r);
      w.first_point.push_back(Room_first_point[r]);
    }
    w.mirror_list.assign(Mirror_rooms, Mirror_rooms + Num_mirror_rooms);
    for (int o = 0; o <= Highest_object_index; o++)
      if (Objects[o].type != OBJ_NONE && (Objects[o].flags & OF_IN_VIEW)) w.objects_in_view.push_back(o);
    for (int i = 0; i < Num_fogged_rooms; i++)
      w.fogged.push_back(std::to_string(Fogged_rooms[i].roomnum) + " face " + std::to_string(Fogged_rooms[i].facenum) +
                         " at " + std::to_string(Fogged_rooms[i].distance));
    w.terrain_seen = Mine_view.terrain_seen;
    w.terrain_window.assign(Mine_view.terrain_window, Mine_view.terrain_window + 4);
    w.far_z = g3_GetFarClipZ();
    return w;
  }

  // Both walks of the view, compared; the pair for further checks.
  static std::pair<WalkResult, WalkResult> compare(const View& v, int terrain_excluded = 1, float far_z = 0) {
    SCOPED_TRACE(describe(v));
    const WalkResult want = walk(v, true, terrain_excluded, far_z);
    const WalkResult got = walk(v, false, terrain_excluded, far_z);
    EXPECT_EQ(got.rooms, want.rooms);
    for (size_t r = 0; r < want.face_bits.size() && r < got.face_bits.size(); r++)
      EXPECT_EQ(got.face_bits[r], want.face_bits[r]) << "faces of room " << r;
    EXPECT_EQ(got.mirror_visible, want.mirror_visible);
    EXPECT_EQ(got.mirror_list, want.mirror_list);
    EXPECT_EQ(got.objects_in_view, want.objects_in_view);
    EXPECT_EQ(got.first_point, want.first_point);
    EXPECT_EQ(got.fogged, want.fogged);
    EXPECT_EQ(got.terrain_seen, want.terrain_seen);
    EXPECT_EQ(got.terrain_window, want.terrain_window);
    EXPECT_EQ(got.far_z, want.far_z);
    EXPECT_LE(got.calls, want.calls);
    return {want, got};
  }

  // A view from a random place of the room (away from its walls) in a random direction, a little
  // up or down, banked or not.
  static View random_view(std::mt19937& rng, int side, int room) {
    std::uniform_real_distribution<float> inside(1.5f, 18.5f), turn(0, 6.2831853f), tilt(-0.6f, 0.6f);
    const float x = 20.0f * static_cast<float>(room % side), z = 20.0f * static_cast<float>(room / side);
    const float yaw = turn(rng), pitch = tilt(rng);
    View v = {room, {x + inside(rng), inside(rng), z + inside(rng)}, {std::cos(yaw), pitch, std::sin(yaw)}};
    vm_Normalize(&v.forward);
    if (rng() % 3 == 0) v.bank = static_cast<angle>(rng() % 65536);
    return v;
  }

  // A door room at r with the door open or shut, solid or see-through.
  static void make_door(int r, float position, uint8_t door_flags) {
    room& rp = Room_table[r];
    rp.flags |= RF_DOOR;
    rp.doorway = static_cast<doorway*>(mem_Alloc(sizeof(doorway)));
    std::memset(static_cast<void*>(rp.doorway), 0, sizeof(doorway));
    rp.doorway->door = 0;
    rp.doorway->position = position;
    Doors[0].used = 1;
    Doors[0].flags = door_flags;
  }

  // A mirror on one wall of room r.
  static void make_mirror(int r, int facenum) {
    room& rp = Room_table[r];
    rp.mirror_face = static_cast<int16_t>(facenum);
    rp.mirror_faces = static_cast<int16_t*>(mem_Alloc(sizeof(int16_t)));
    rp.mirror_faces[0] = static_cast<int16_t>(facenum);
    rp.num_mirror_faces = 1;
  }

  // An object with a 2-unit box somewhere in room r.
  static void add_object(std::mt19937& rng, int side, int r) {
    std::uniform_real_distribution<float> inside(2, 18);
    vector at = {20.0f * static_cast<float>(r % side) + inside(rng), inside(rng),
                 20.0f * static_cast<float>(r / side) + inside(rng)};
    const int o = ObjCreate(OBJ_VIEWER, 0, r, &at);
    if (o < 0) return;
    Objects[o].aabb_min = at - vector{1, 1, 1};
    Objects[o].aabb_max = at + vector{1, 1, 1};
  }

  // The grid with some rooms and portals changed at random: fog rooms, doors (shut, open, shut
  // but see-through), drawn portal faces (opaque or glass), two walls of a room combined into
  // one group, mirrors and objects; and outside rooms (their boxes set) when `outside`.
  void decorate(std::mt19937& rng, int side, bool outside) {
    std::uniform_int_distribution<int> pick(0, 99);
    Doors[0].used = 1;
    for (int r = 0; r < side * side; r++) {
      room& rp = Room_table[r];
      const int what = pick(rng);
      if (what < 12) {
        rp.flags |= RF_FOG;
      } else if (what < 16) {
        make_door(r, 0, 0);
      } else if (what < 19) {
        make_door(r, 0.5f, 0);
      } else if (what < 21) {
        make_mirror(r, KIT_BOX_MIN_Y + pick(rng) % 2);
      } else if (outside && what < 30) {
        rp.flags |= RF_EXTERNAL;
        rp.bbox_min = {20.0f * static_cast<float>(r % side), 0, 20.0f * static_cast<float>(r / side)};
        rp.bbox_max = rp.bbox_min + vector{20, 20, 20};
      }
      for (int p = 0; p < rp.num_portals; p++) {
        const int how = pick(rng);
        if (how < 6) {
          rp.portals[p].flags |= PF_FACE_DRAWN;
          rp.faces[rp.portals[p].face].texture = static_cast<int16_t>(how < 3 ? plain_ : glass_);
        }
      }
      if (rp.num_portals >= 2 && pick(rng) < 8) {
        const int a = pick(rng) % (rp.num_portals - 1), b = a + 1;
        for (int p : {a, b}) {
          rp.portals[p].flags |= PF_COMBINED;
          rp.portals[p].extra_word = static_cast<int16_t>(a);
        }
      }
      if (pick(rng) < 15) add_object(rng, side, r);
    }
    // A see-through shut door, with its own door kind.
    const int r = static_cast<int>(rng() % static_cast<unsigned>(side * side));
    if (!(Room_table[r].flags & (RF_DOOR | RF_EXTERNAL))) {
      make_door(r, 0, 0);
      Room_table[r].doorway->door = 1;
      Doors[1].used = 1;
      Doors[1].flags = DF_SEETHROUGH;
    }
  }

  detail_settings saved_detail_;
  int plain_ = -1, glass_ = -1;
};

// The grid's corner views across the diagonal and the view down the grid from the middle of an
// edge (bench_mine's views), plus views from random places of random rooms.
TEST_F(PortalWalk, MatchesTheEveryPathWalkOnPlainGrids) {
  const vector diagonal = vector{1, 0, 1} / std::sqrt(2.0f);
  struct Size {
    int side;
    int random_views;
  };
  for (const Size& s : {Size{3, 40}, Size{6, 40}, Size{10, 30}, Size{20, 12}}) {
    SCOPED_TRACE("grid " + std::to_string(s.side));
    ClearKitRooms();
    ASSERT_TRUE(MakeRoomGrid(s.side));
    const float middle = 10.0f * static_cast<float>(s.side);
    compare({s.side / 2, {middle, 10, 2}, {0, 0, 1}});
    // The corner views of the biggest grid have a test of their own (2 million calls each).
    if (s.side < 20) {
      compare({0, {2, 10, 2}, diagonal});
      compare({s.side * s.side - 1, {middle * 2 - 2, 10, middle * 2 - 2}, -diagonal});
    }
    std::mt19937 rng(static_cast<unsigned>(s.side));
    for (int i = 0; i < s.random_views; i++) {
      const int room = static_cast<int>(rng() % static_cast<unsigned>(s.side * s.side));
      compare(random_view(rng, s.side, room));
    }
  }
}

// Grids with fog rooms, doors, drawn and combined portals, mirrors and objects, each seen from
// random places (288 views); the fog rooms entered through portals, with the nearest portal, and
// the mirror list must agree too.
TEST_F(PortalWalk, MatchesTheEveryPathWalkOnDecoratedGrids) {
  int fog_views = 0, mirror_views = 0;
  for (int seed = 1; seed <= 24; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int side = 4 + seed % 9;
    ClearKitRooms();
    FreeAllObjects();
    InitObjects();
    for (int d = 0; d < MAX_DOORS; d++) Doors[d] = {};
    ASSERT_TRUE(MakeRoomGrid(side));
    std::mt19937 rng(static_cast<unsigned>(seed));
    decorate(rng, side, false);
    for (int i = 0; i < 12; i++) {
      const int room = static_cast<int>(rng() % static_cast<unsigned>(side * side));
      const WalkResult want = compare(random_view(rng, side, room)).first;
      fog_views += !want.fogged.empty();
      mirror_views += !want.mirror_list.empty();
    }
  }
  EXPECT_GT(fog_views, 100) << "views that saw fog rooms through portals";
  EXPECT_GT(mirror_views, 20) << "views that saw a mirror";
}

// Outside rooms: reached through the table of outside rooms whose boxes overlap the window of a
// portal that leads outside, with the terrain window the union of those windows. Also with the
// far plane set nearer than the terrain's before the walk, so that it moves away in the middle of
// it.
TEST_F(PortalWalk, MatchesTheEveryPathWalkWithOutsideRooms) {
  int terrain_views = 0;
  for (int seed = 1; seed <= 16; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int side = 4 + seed % 7;
    ClearKitRooms();
    FreeAllObjects();
    InitObjects();
    for (int d = 0; d < MAX_DOORS; d++) Doors[d] = {};
    ASSERT_TRUE(MakeRoomGrid(side));
    std::mt19937 rng(static_cast<unsigned>(seed) + 100);
    decorate(rng, side, true);
    for (int i = 0; i < 12; i++) {
      const int room = static_cast<int>(rng() % static_cast<unsigned>(side * side));
      const View v = random_view(rng, side, room);
      terrain_views += compare(v, 0).first.terrain_seen;
      compare(v, 0, 30);
      compare(v, 1);
    }
  }
  EXPECT_GT(terrain_views, 40) << "views that saw the terrain";
}

// A fog room's nearest entry can lie on a path that only a narrower window takes. The eye looks
// down +z; every room is a few square quads across the view, those facing the eye (-z) the
// portals onwards, those facing away the portals back. Start room S opens on fog room C through a
// wide quad and on D through a narrow one; C and D both open on R, R on X, and X on C again through
// C's quad at z = 15. The walk reaches R first through C; through D its window is inside the
// first one, but on that path C is not on the way yet, so X enters C and C's nearest entry becomes
// the quad at z = 15 (distance -15) in place of S's quad at z = 10.
TEST_F(PortalWalk, AFogRoomsEntryOnANarrowerPath) {
  // Square quads at depth z with half-size h, facing -z (towards the eye) or +z.
  struct Quad {
    float z, h;
    bool towards_eye;
  };
  auto make = [](int r, const std::vector<Quad>& quads, const std::vector<KitPortal>& portals) {
    std::vector<vector> verts;
    std::vector<KitFace> faces;
    for (const Quad& q : quads) {
      const int base = static_cast<int>(verts.size());
      for (const vector& v :
           {vector{-q.h, -q.h, q.z}, vector{q.h, -q.h, q.z}, vector{q.h, q.h, q.z}, vector{-q.h, q.h, q.z}})
        verts.push_back(v);
      faces.push_back({{base, base + 1, base + 2, base + 3}, {0, 0, q.towards_eye ? -1.0f : 1.0f}});
    }
    return BuildKitRoom(r, verts, faces, portals);
  };
  enum { S, C, D, R, X };
  ASSERT_TRUE(make(S, {{10, 10, true}, {10, 2, true}}, {{0, C, 0}, {1, D, 0}}));
  ASSERT_TRUE(make(C, {{10, 10, false}, {20, 10, true}, {15, 10, false}}, {{0, S, 0}, {1, R, 0}, {2, X, 1}}));
  ASSERT_TRUE(make(D, {{10, 2, false}, {20, 10, true}}, {{0, S, 1}, {1, R, 1}}));
  ASSERT_TRUE(make(R, {{20, 10, false}, {20, 10, false}, {30, 10, true}}, {{0, C, 1}, {1, D, 1}, {2, X, 0}}));
  ASSERT_TRUE(make(X, {{30, 10, false}, {40, 10, true}}, {{0, R, 2}, {1, C, 2}}));
  Room_table[C].flags |= RF_FOG;
  const auto [want, got] = compare({S, {0, 0, 0}, {0, 0, 1}});
  ASSERT_EQ(want.fogged.size(), 1u);
  EXPECT_EQ(want.fogged[0], "1 face 2 at " + std::to_string(-15.0f));
}

// Views of the 20 x 20 grid from its corner that the old call budget of 16,000 cut short: across
// the diagonal the every-path walk needs over two million calls and the budget left 700 of its
// faces unmarked; along one edge it also lost half of the listed rooms. The walk now leaves all
// of it as the every-path walk does, without a word about a budget.
TEST_F(PortalWalk, TheBigGridsCornerViewsAreWalkedWhole) {
  ASSERT_TRUE(MakeRoomGrid(20));
  auto marked = [](const WalkResult& w) {
    int n = 0;
    for (const auto& room : w.face_bits)
      for (uint16_t bits : room) n += (bits & FF_VISIBLE) != 0;
    return n;
  };
  struct Case {
    const char* name;
    vector forward;
    bool rooms_lost;
  };
  for (const Case& c : {Case{"across the diagonal", vector{1, 0, 1} / std::sqrt(2.0f), false},
                        Case{"along the edge", {0, 0, 1}, true}}) {
    SCOPED_TRACE(c.name);
    const View corner = {0, {2, 10, 2}, c.forward};
    const WalkResult cut = walk(corner, true, 1, 0, 16000);
    OutputCapture out;
    const auto [want, got] = compare(corner);
    EXPECT_EQ(out.text().find("budget"), std::string::npos);
    EXPECT_GT(want.calls, 2000000);
    EXPECT_EQ(got.rooms.size(), static_cast<size_t>(MAX_VISIBLE_ROOMS));
    EXPECT_LT(marked(cut), marked(want)) << "the old budget left faces unmarked";
    EXPECT_EQ(cut.rooms.size() < want.rooms.size(), c.rooms_lost);
  }
}

// The calls grow with the rooms reached and the distinct windows each is seen through (on a grid,
// no more than the rooms across), not with the paths: from the corner of grids of growing size
// the every-path walk needs 97, 2,433, 66,973 and 2.1 million calls.
TEST_F(PortalWalk, CallsFollowTheRoomsNotThePaths) {
  for (int side : {5, 10, 15, 20}) {
    SCOPED_TRACE("grid " + std::to_string(side));
    ClearKitRooms();
    ASSERT_TRUE(MakeRoomGrid(side));
    for (const vector& forward :
         {vector{1, 0, 1} / std::sqrt(2.0f), vector{0, 0, 1}, vector{1, 0, 2} / std::sqrt(5.0f)}) {
      const WalkResult got = walk({0, {2, 10, 2}, forward}, false, 1);
      const int reached = static_cast<int>(
          std::count_if(got.first_point.begin(), got.first_point.end(), [](int first) { return first >= 0; }));
      EXPECT_LE(got.calls, reached * side / 2) << reached << " rooms reached";
    }
  }
}

}  // namespace
