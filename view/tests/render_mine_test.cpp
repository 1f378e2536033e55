// The mine renderer's walk, queue and helpers over the counting GL stubs: rooms built in code
// with the world kit, the visible-room list, face bits and object bits read straight after the
// walk, the terrain window, the depth and the budget guard of a generated 400-room mine, the post-render
// sort against std::sort, the room pulse, the lighting grid and IsSphereInView.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/automap.h"
#include "files/bitmap.h"
#include "files/lightmap.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/fireball.h"
#include "objects/vis_effect.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "render/g3.h"
#include "tests/support/gl_counting.h"
#include "tests/support/output_capture.h"
#include "tests/support/world_kit.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "view/render_mine_local.h"
#include "view/render_object.h"
#include "view/screen_mode.h"
#include "render/view_globals.h"
#include "view/view_objects.h"
#include "world/door_table.h"
#include "world/lightmap_info.h"
#include "world/doorway.h"
#include "world/room.h"
#include "view/terrain_render.h"
#include "view/terrain_search.h"

using namespace ks_test;

namespace {

// Box faces of the kit: which wall a portal is cut into.
constexpr int kMinX = KIT_BOX_MIN_X, kMaxX = KIT_BOX_MAX_X, kMinZ = KIT_BOX_MIN_Z, kMaxZ = KIT_BOX_MAX_Z;

class MineWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCountingRenderer();
    angle_InitTables();
    ClearKitRooms();
    InitTextures();
    InitObjects();
    saved_detail_ = Detail_settings;
    Detail_settings.mirrored_surfaces = false;
    State_limited = false;
    Frame_count = 100;
    Viewer_object = nullptr;
    Game_time = 0;
    Num_postrenders = 0;
    Num_fogged_rooms = 0;
    SetPortalWalkBudget(DEFAULT_PORTAL_WALK_BUDGET);
    ClearRoomRotatedFrames();
    Terrain_last_render_time = -1.0f;
    const int bm = bm_AllocBitmap(8, 8, 0);
    plain_ = texture(bm, 0, 1.0f);
    glass_ = texture(bm, 0, 0.5f);
    fire_ = texture(bm, TXF_PROCEDURAL, 1.0f);
  }
  void TearDown() override {
    FreeAllObjects();
    ClearKitRooms();
    Detail_settings = saved_detail_;
    for (int d = 0; d < MAX_DOORS; d++) Doors[d] = {};
    // The real renderer of the pixel tests in this program needs the driver's entry points back.
    StopCountingRenderer();
  }

  int texture(int bitmap, uint32_t flags, float opacity) {
    const int t = AllocateTextureSlot();
    Textures[t].image = bitmap;
    Textures[t].flags = flags;
    Textures[t].opacity = opacity;
    return t;
  }

  // Opens a 3D view at eye looking along forward, starting a new rendered frame.
  void look(vector eye, vector forward) {
    matrix m;
    vm_MatrixFromForward(&m, &forward);
    g3_StartFrame(&eye, &m, 1);
    Frame_count++;
    ClearRoomRotatedFrames();  // stamps of rooms an earlier test built under these numbers
    InvalidateSphereViewFrame();
  }
  // The walk alone (nothing drawn), so the face bits stay as the walk left them.
  void walk(int room, int terrain_excluded = 1) {
    StartMineView(room, terrain_excluded);
    BuildVisibleRoomList(room);
  }
  std::vector<int> visible() const {
    return std::vector<int>(GetVisibleRooms(), GetVisibleRooms() + GetVisibleRoomCount());
  }
  static bool face_visible(int room, int f) { return (Room_table[room].faces[f].flags & FF_VISIBLE) != 0; }

  // A door room d (RF_DOOR with a doorway of door kind 0) at the given opening.
  static void make_door(int d, float position, uint8_t door_flags) {
    room& rp = Room_table[d];
    rp.flags |= RF_DOOR;
    rp.doorway = static_cast<doorway*>(calloc(1, sizeof(doorway)));
    rp.doorway->door = 0;
    rp.doorway->position = position;
    Doors[0].used = 1;
    Doors[0].flags = door_flags;
  }

  detail_settings saved_detail_;

 public:
  int plain_ = -1, glass_ = -1, fire_ = -1;
};

// A row of boxes along +z: room i spans z 20i..20i+20, portal 0 is its min-z wall (to i - 1) and
// portal 1 (or 0 for room 0) its max-z wall (to i + 1).
void MakeCorridor(int count) {
  for (int i = 0; i < count; i++) {
    std::vector<KitPortal> portals;
    if (i > 0) portals.push_back({kMinZ, i - 1, i == 1 ? 0 : 1});
    if (i + 1 < count) portals.push_back({kMaxZ, i + 1, 0});
    const float z = 20.0f * static_cast<float>(i);
    ASSERT_TRUE(MakeBoxRoomWithPortals(i, {0, 0, z}, {20, 20, z + 20}, portals));
  }
}

// A square of four rooms: 0 (x 0..20, z 0..20), 1 to its +x, 2 to its +z and 3 diagonal, so
// room 3 is reached from 0 through 1 and through 2.
void MakeSquare() {
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20}, {{kMaxX, 1, 0}, {kMaxZ, 2, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, {20, 0, 0}, {40, 20, 20}, {{kMinX, 0, 0}, {kMaxZ, 3, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(2, {0, 0, 20}, {20, 20, 40}, {{kMinZ, 0, 1}, {kMaxX, 3, 1}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(3, {20, 0, 20}, {40, 20, 40}, {{kMinZ, 1, 1}, {kMinX, 2, 1}}));
}

// The edge cases of the walk, each a small mine and a view, read as the visible-room list.
TEST_F(MineWalk, VisibleRoomsOfTheEdgeCases) {
  struct Case {
    const char* name;
    void (*build)(MineWalk&);
    int start;
    vector eye, forward;
    std::vector<int> want;  // the visible-room list, in order
  };
  const Case cases[] = {
      {"a room reached on two paths is listed once",
       [](MineWalk&) { MakeSquare(); },
       0,
       {2, 10, 2},
       {0.7071f, 0, 0.7071f},
       {0, 1, 3, 2}},
      {"two rooms joined by two portals do not recurse",
       [](MineWalk&) {
         ASSERT_TRUE(MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20}, {{kMaxZ, 1, 0}, {kMaxX, 1, 1}}));
         ASSERT_TRUE(MakeBoxRoomWithPortals(1, {0, 0, 20}, {40, 20, 40}, {{kMinZ, 0, 0}, {kMinX, 0, 1}}));
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0, 1}},
      {"a closed solid door hides what is behind it",
       [](MineWalk&) {
         MakeCorridor(3);
         make_door(1, 0, 0);
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0, 1}},
      {"an open door does not",
       [](MineWalk&) {
         MakeCorridor(3);
         make_door(1, 0.5f, 0);
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0, 1, 2}},
      {"nor a closed door that can be seen through",
       [](MineWalk&) {
         MakeCorridor(3);
         make_door(1, 0, DF_SEETHROUGH);
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0, 1, 2}},
      {"from inside a closed door the walk goes on",
       [](MineWalk&) {
         MakeCorridor(3);
         make_door(1, 0, 0);
       },
       1,
       {10, 10, 30},
       {0, 0, 1},
       {1, 2}},
      {"a portal behind the eye is not taken", [](MineWalk&) { MakeCorridor(3); }, 0, {10, 10, 18}, {0, 0, -1}, {0}},
      {"an opaque drawn portal face blocks",
       [](MineWalk& t) {
         MakeCorridor(2);
         Room_table[0].portals[0].flags |= PF_FACE_DRAWN;
         Room_table[0].faces[kMaxZ].texture = static_cast<int16_t>(t.plain_);
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0}},
      {"a translucent drawn portal face does not",
       [](MineWalk& t) {
         MakeCorridor(2);
         Room_table[0].portals[0].flags |= PF_FACE_DRAWN;
         Room_table[0].faces[kMaxZ].texture = static_cast<int16_t>(t.glass_);
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0, 1}},
      {"nor an opaque procedural one",
       [](MineWalk& t) {
         MakeCorridor(2);
         Room_table[0].portals[0].flags |= PF_FACE_DRAWN;
         Room_table[0].faces[kMaxZ].texture = static_cast<int16_t>(t.fire_);
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0, 1}},
      {"a portal into the room itself is walked once",
       [](MineWalk&) {
         ASSERT_TRUE(MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20}, {{kMaxZ, 0, 0}}));
       },
       0,
       {10, 10, 2},
       {0, 0, 1},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearKitRooms();
    c.build(*this);
    look(c.eye, c.forward);
    walk(c.start);
    EXPECT_EQ(visible(), c.want);
    EXPECT_LT(GetPortalWalkCalls(), 10);
  }
}

// A portal is skipped when the eye lies on its plane (edge-on) or behind it; a combined group is
// walked through its members that face the eye.
TEST_F(MineWalk, EdgeOnAndCombinedPortals) {
  struct Case {
    const char* name;
    float eye_z;
    int32_t flags;
    std::vector<int> want;
  };
  const Case cases[] = {
      {"facing the eye", 10, 0, {0, 1}},
      {"edge-on", 20, 0, {0}},
      {"facing away", 25, 0, {0}},
      {"combined, facing the eye", 10, 0x8, {0, 1}},
      {"combined, but its only member is edge-on", 20, 0x8, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearKitRooms();
    MakeCorridor(3);
    Room_table[0].portals[0].flags = c.flags;
    Room_table[0].portals[0].extra_word = 0;  // its own group
    // Looking down +z from above the floor; the eye may stand on or past the wall of room 0.
    look({10, 10, c.eye_z}, {0, 0.05f, 1});
    walk(0);
    const std::vector<int> got = visible();
    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + std::min(got.size(), c.want.size())), c.want);
    EXPECT_EQ(got.size() > 1, c.want.size() > 1);
  }
}

// The start room's faces are all marked, even those behind the eye; a room behind a portal
// marks only the faces that overlap its window; objects of the start room are all in view, and
// elsewhere an object whose box has a corner behind the eye counts as in view.
TEST_F(MineWalk, FaceAndObjectBits) {
  MakeCorridor(3);
  vector at0 = {10, 10, -50}, at1 = {10, 10, 30}, far_left = {-500, 10, 30}, behind = {10, 10, 1};
  const int o0 = ObjCreate(OBJ_VIEWER, 0, 0, &at0);
  const int o1 = ObjCreate(OBJ_VIEWER, 0, 1, &at1);
  const int o2 = ObjCreate(OBJ_VIEWER, 0, 1, &far_left);
  const int o3 = ObjCreate(OBJ_VIEWER, 0, 1, &behind);
  ASSERT_TRUE(o0 >= 0 && o1 >= 0 && o2 >= 0 && o3 >= 0);
  for (int o : {o0, o1, o2, o3}) {
    Objects[o].aabb_min = Objects[o].pos - vector{1, 1, 1};
    Objects[o].aabb_max = Objects[o].pos + vector{1, 1, 1};
    Objects[o].flags &= ~OF_IN_VIEW;
  }
  Objects[o3].aabb_min.z = -5;  // reaches back past the eye
  Frame_count = -1;             // the view below is rendered frame 0, the first of a level
  look({10, 10, 5}, {0, 0, 1});
  walk(0);
  ASSERT_EQ(visible(), (std::vector<int>{0, 1, 2}));
  for (int f = 0; f < Room_table[0].num_faces; f++) EXPECT_TRUE(face_visible(0, f)) << "start room face " << f;
  EXPECT_TRUE(face_visible(1, kMaxZ)) << "the far wall, seen through the portal";
  EXPECT_FALSE(face_visible(1, kMinZ)) << "the portal wall faces away";
  EXPECT_TRUE(Room_table[1].faces[kMinZ].flags & FF_FACING_AWAY);
  EXPECT_TRUE(Objects[o0].flags & OF_IN_VIEW) << "start room: always";
  EXPECT_TRUE(Objects[o1].flags & OF_IN_VIEW) << "in the window";
  EXPECT_FALSE(Objects[o2].flags & OF_IN_VIEW) << "beside the window";
  EXPECT_TRUE(Objects[o3].flags & OF_IN_VIEW) << "a corner behind the eye";
}

// A wide room seen through a narrow opening: only what lies inside the opening's window is
// marked, on every side of it.
TEST_F(MineWalk, ThePortalWindowNarrowsOnEverySide) {
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20}, {{kMaxZ, 1, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, {-40, -40, 20}, {60, 60, 40}, {{kMinZ, 0, 0}}));
  struct Case {
    vector at;
    bool in_view;
  } objects[] = {{{10, 10, 30}, true},
                 {{-30, 10, 30}, false},
                 {{50, 10, 30}, false},
                 {{10, -30, 30}, false},
                 {{10, 50, 30}, false}};
  std::vector<int> nums;
  for (const Case& c : objects) {
    const int o = ObjCreate(OBJ_VIEWER, 0, 1, &c.at);
    ASSERT_GE(o, 0);
    Objects[o].aabb_min = c.at - vector{1, 1, 1};
    Objects[o].aabb_max = c.at + vector{1, 1, 1};
    Objects[o].flags &= ~OF_IN_VIEW;
    nums.push_back(o);
  }
  // From well behind the opening, so the walls of room 1 are on screen but outside the opening.
  look({10, 10, -60}, {0, 0, 1});
  walk(0);
  ASSERT_EQ(visible(), (std::vector<int>{0, 1}));
  EXPECT_TRUE(face_visible(1, KIT_BOX_MAX_Z));
  for (int wall : {KIT_BOX_MIN_X, KIT_BOX_MAX_X, KIT_BOX_MIN_Y, KIT_BOX_MAX_Y})
    EXPECT_FALSE(face_visible(1, wall)) << "wall " << wall << " lies outside the opening";
  for (size_t i = 0; i < nums.size(); i++)
    EXPECT_EQ((Objects[nums[i]].flags & OF_IN_VIEW) != 0, objects[i].in_view)
        << objects[i].at.x << " " << objects[i].at.y;
}

// With terrain excluded a portal to an outside room is never followed; otherwise the outside
// room is walked and the terrain is drawn once, through the window of the outside portal.
TEST_F(MineWalk, OutsideRoomsAndTheTerrain) {
  struct Case {
    int excluded;
    std::vector<int> want;
    bool terrain_drawn;
  };
  for (const Case& c : {Case{1, {0}, false}, Case{0, {0, 1}, true}}) {
    SCOPED_TRACE(c.excluded);
    ClearKitRooms();
    MakeCorridor(2);
    Room_table[1].flags |= RF_EXTERNAL;
    Room_table[1].bbox_min = {0, 0, 20};
    Room_table[1].bbox_max = {20, 20, 40};
    Room_boxes_epoch++;
    Terrain_last_render_time = -1.0f;
    Terrain_only = 0;
    Game_time = 7.0f;
    look({10, 10, 2}, {0, 0, 1});
    RenderMine(0, 0, c.excluded);
    EXPECT_EQ(visible(), c.want);
    // The terrain drawing leaves its time, its window and the looking-out flag behind.
    ASSERT_EQ(Terrain_last_render_time == 7.0f, c.terrain_drawn);
    if (c.terrain_drawn) {
      EXPECT_EQ(Terrain_only, 1);
      EXPECT_LT(Terrain_window.left, Terrain_window.right);
      EXPECT_LT(Terrain_window.top, Terrain_window.bottom);
      EXPECT_GE(Terrain_window.left, 0);
      EXPECT_LE(Terrain_window.right, 640);
    }
  }
}

// A 400-room corridor: the path grows past 255 rooms deep, so a closed door 300 rooms away
// still stops the walk; the visible-room list keeps its first 100 rooms and says so once.
TEST_F(MineWalk, DeepCorridorKeepsItsDepthAndItsTables) {
  MakeCorridor(400);
  make_door(300, 0, 0);
  look({10, 10, 2}, {0, 0, 1});
  OutputCapture out;
  walk(0);
  const std::string log = out.text();
  EXPECT_EQ(GetPortalWalkCalls(), 301) << "rooms 0 to 300; the door at depth 300 is closed";
  EXPECT_EQ(GetVisibleRoomCount(), MAX_VISIBLE_ROOMS);
  EXPECT_EQ(GetVisibleRooms()[99], 99);
  size_t lines = 0;
  for (size_t at = log.find("Too many rooms in view"); at != std::string::npos;
       at = log.find("Too many rooms in view", at + 1))
    lines++;
  EXPECT_EQ(lines, 1u);
}

// A room the walk prepares but does not list (here the budget ends the walk as it enters room 2)
// is not drawn, so the marks it was given stay on its faces. A later frame that looks at the wall
// which faced away from the first eye sees it facing, and does not take the old mark for a new one.
TEST_F(MineWalk, AFaceThatTurnsToTheEyeLosesItsOldFacingAwayMark) {
  MakeCorridor(3);
  SetPortalWalkBudget(2);
  look({10, 10, 5}, {0, 0, 1});
  walk(0);
  ASSERT_EQ(visible(), (std::vector<int>{0, 1}));
  ASSERT_TRUE(Room_table[2].faces[kMinZ].flags & FF_FACING_AWAY) << "room 2's near wall faces away from room 0";
  SetPortalWalkBudget(DEFAULT_PORTAL_WALK_BUDGET);
  look({10, 10, 50}, {0, 0, -1});
  walk(2);
  EXPECT_FALSE(Room_table[2].faces[kMinZ].flags & FF_FACING_AWAY) << "seen from inside room 2 it faces the eye";
  EXPECT_TRUE(Room_table[2].faces[kMinZ].flags & FF_VISIBLE);
}

// The call budget stays as a guard far above any real level; when it is reached the walk stops,
// logs that once per view and gives back every clipped portal's points.
TEST_F(MineWalk, TheWalkStopsAtItsBudget) {
  ASSERT_TRUE(MakeRoomGrid(20));
  EXPECT_GE(DEFAULT_PORTAL_WALK_BUDGET, 50000);
  SetPortalWalkBudget(500);
  look({2, 10, 2}, vector{1, 0, 1} / std::sqrt(2.0f));
  for (int view = 0; view < 2; view++) {
    OutputCapture out;
    walk(0);
    const std::string log = out.text();
    EXPECT_EQ(GetPortalWalkCalls(), 500);
    EXPECT_NE(log.find("budget"), std::string::npos);
    EXPECT_EQ(log.find("budget"), log.rfind("budget")) << "once per view";
    EXPECT_EQ(log.find("leftover temp point"), std::string::npos) << "every clipped portal gives its points back";
  }
  SetPortalWalkBudget(DEFAULT_PORTAL_WALK_BUDGET);
}

// Drawing a walked mine: every reached room is drawn once (its faces carry this frame), the
// translucent face goes to the post-render list with its mean depth, and the objects of reached
// rooms in view are queued.
TEST_F(MineWalk, RenderMineDrawsEachRoomOnceAndQueuesTheRest) {
  MakeSquare();
  for (int r = 0; r < 4; r++)
    for (int f = 0; f < Room_table[r].num_faces; f++) Room_table[r].faces[f].texture = static_cast<int16_t>(plain_);
  Room_table[3].faces[kMaxX].texture = static_cast<int16_t>(glass_);
  vector at = {30, 10, 30};
  const int o = ObjCreate(OBJ_VIEWER, 0, 3, &at);
  ASSERT_GE(o, 0);
  Objects[o].size = 2;
  Objects[o].render_type = RT_POLYOBJ;
  look({2, 10, 2}, vector{1, 0, 1} / std::sqrt(2.0f));
  Num_postrenders = 0;
  std::memset(Automap_visited, 0, sizeof Automap_visited);
  RenderMine(0, 0, 1);
  EXPECT_EQ(visible(), (std::vector<int>{0, 1, 3, 2}));
  // The rooms drawn are marked seen for the automap, and only they.
  EXPECT_EQ(std::vector<int>(Automap_visited, Automap_visited + 5), (std::vector<int>{1, 1, 1, 1, 0}));
  std::memset(Automap_visited, 0, sizeof Automap_visited);
  const uint8_t frame = static_cast<uint8_t>(Frame_count & 0xFF);
  EXPECT_EQ(Room_table[3].faces[kMaxZ].render_frame, frame) << "the far wall of room 3 was drawn";
  EXPECT_NE(Room_table[3].faces[kMaxX].render_frame, frame) << "the glass waits for the list";
  bool glass = false, object = false;
  for (int i = 0; i < Num_postrenders; i++) {
    const postrender_entry& e = Postrender_list[i];
    if (e.kind == PRT_ROOM_FACE && e.roomnum == 3 && e.index == kMaxX) {
      glass = true;
      EXPECT_GT(e.depth, 20.0f);
    }
    if (e.kind == PRT_OBJECT && e.index == o) {
      object = true;
      EXPECT_NEAR(e.depth, std::sqrt(2.0f) * 28, 0.01f);
    }
  }
  EXPECT_TRUE(glass);
  EXPECT_TRUE(object);
  EXPECT_EQ(CountingGlStats().outside_ring, 0);
  EXPECT_EQ(CountingGlStats().non_finite, 0);
  Num_postrenders = 0;
}

// The list is drawn from the farthest entry to the nearest, then the glows, and left empty; an
// empty list draws only the glows.
TEST_F(MineWalk, PostRenderListDrawsFarthestFirst) {
  MakeCorridor(1);
  look({0, 0, 0}, {0, 0, 1});
  Num_postrenders = 0;
  // One corona, fully faded in, on the far wall.
  ResetLightGlows();
  const int16_t saved_image = Fireballs[FB_STAR_FLARE_6].image;
  Fireballs[FB_STAR_FLARE_6].image = static_cast<int16_t>(Textures[plain_].image);
  Room_table[0].faces[kMaxZ].texture = static_cast<int16_t>(plain_);
  const vector glow_at = {10, 10, 19.75f};
  AddLightGlow(0, kMaxZ, &glow_at, 1);
  Light_glows[0].fade = 1;
  // Visual effects reach the effect drawer: textured beams across the view, one draw each.
  InitVisEffects();
  VisEffectDeleteAll();
  for (int i = 0; i < 5; i++) {
    const float z = 10.0f * (i % 3 + 1) + static_cast<float>(i);
    const int n = VisEffectAllocate();
    ASSERT_GE(n, 0);
    vis_effect& e = Vis_effects[n];
    e = vis_effect{};
    e.type = VIS_FIREBALL;
    e.id = FB_TEXTURED_BEAM;
    e.pos = {-1, 0, z};
    e.end_pos = {1, 0, z};
    e.width = 1;
    e.custom_handle = static_cast<int16_t>(Textures[plain_].image);
    e.life_time = e.life_left = 1;
    ASSERT_TRUE(AddPostRender(PRT_VISEFFECT, n, 0, z));
  }
  std::vector<counted_draw> drawn;
  RecordCountedDraws(&drawn);
  DrawPostRenderList(0);
  RecordCountedDraws(nullptr);
  ASSERT_EQ(drawn.size(), 6u);
  for (size_t i = 1; i < 5; i++) EXPECT_GT(drawn[i - 1].view_z, drawn[i].view_z);
  EXPECT_EQ(drawn[5].alpha_type, 9) << "the corona comes last, added";
  EXPECT_EQ(Num_postrenders, 0);
  drawn.clear();
  RecordCountedDraws(&drawn);
  DrawPostRenderList(0);
  RecordCountedDraws(nullptr);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].alpha_type, 9);
  ResetLightGlows();
  Fireballs[FB_STAR_FLARE_6].image = saved_image;
  VisEffectDeleteAll();
}

// A room's visual effects join the list when in view; dead ones and those out of view do not.
TEST_F(MineWalk, RoomEffectsInViewJoinThePostRenderList) {
  MakeCorridor(1);
  look({10, 10, 1}, {0, 0, 1});
  InitVisEffects();
  VisEffectDeleteAll();
  struct Case {
    vector pos;
    uint16_t flags;
    bool queued;
  } cases[] = {{{10, 10, 15}, 0, true}, {{10, 10, 12}, VF_DEAD, false}, {{10, 10, -30}, 0, false}};
  std::vector<int> made;
  for (const Case& c : cases) {
    const int n = VisEffectAllocate();
    ASSERT_GE(n, 0);
    Vis_effects[n] = vis_effect{};
    Vis_effects[n].type = VIS_FIREBALL;
    Vis_effects[n].id = FB_SMOKE_PUFF;
    Vis_effects[n].pos = c.pos;
    Vis_effects[n].size = 1;
    Vis_effects[n].flags = c.flags;
    Vis_effects[n].room = -1;
    VisEffectLink(n, 0);
    made.push_back(n);
  }
  Num_postrenders = 0;
  QueueRoomObjects(0);
  std::vector<int> queued;
  for (int i = 0; i < Num_postrenders; i++)
    if (Postrender_list[i].kind == PRT_VISEFFECT) queued.push_back(Postrender_list[i].index);
  std::vector<int> want;
  for (size_t k = 0; k < made.size(); k++)
    if (cases[k].queued) want.push_back(made[k]);
  EXPECT_EQ(queued, want);
  Num_postrenders = 0;
  VisEffectDeleteAll();
}

// The alpha kind of a face from its texture and bitmap.
TEST_F(MineWalk, FaceAlphaKinds) {
  const int plain_bm = bm_AllocBitmap(8, 8, 0);
  const int bm4444 = bm_AllocBitmap(8, 8, 0);
  GameBitmaps[bm4444].format = BITMAP_FORMAT_4444;
  struct Case {
    uint32_t flags;
    float opacity;
    int bitmap;
    int kind;
  } cases[] = {
      {0, 1, plain_bm, 0},
      {0, 0.5f, plain_bm, 1},
      {TXF_TRANSPARENT_PIXELS, 1, plain_bm, 2},
      {TXF_TRANSPARENT_PIXELS, 0.5f, plain_bm, 3},
      {TXF_TRANSPARENT_PIXELS, 1, bm4444, 0},
      {TXF_TRANSPARENT_PIXELS, 0.5f, bm4444, 1},
      {TXF_TRANSPARENT_PIXELS, 1, -1, 0},
      {TXF_ADDITIVE, 1, plain_bm, 9},
      {TXF_ADDITIVE | TXF_TRANSPARENT_PIXELS, 0.5f, plain_bm, 9},
  };
  face f = {};
  for (const Case& c : cases) {
    f.texture = static_cast<int16_t>(texture(plain_bm, c.flags, c.opacity));
    EXPECT_EQ(GetFaceAlphaKind(&f, c.bitmap), c.kind) << std::hex << c.flags << " " << c.opacity << " " << c.bitmap;
  }
  bm_FreeBitmap(plain_bm);
  bm_FreeBitmap(bm4444);
}

// What reaches the GL for one room: opaque faces at once with full alpha, the room pulse as
// their light and the slide added to u; a lightmapped face carries its lightmap as the second
// texture; translucent and additive faces only from the post-render list, farthest first, with
// depth writes off and their own alpha kinds and values.
TEST_F(MineWalk, DrawingStateOfARoom) {
  ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {20, 20, 40}));
  room& rp = Room_table[0];
  const int bm = bm_AllocBitmap(8, 8, 0);
  const int sliding = texture(bm, 0, 1);
  Textures[sliding].scroll_u_period = 2;
  const int glow = texture(bm, TXF_ADDITIVE, 1);
  for (int f = 0; f < rp.num_faces; f++) rp.faces[f].texture = static_cast<int16_t>(plain_);
  rp.faces[KIT_BOX_MAX_Z].texture = static_cast<int16_t>(sliding);  // far wall
  rp.faces[KIT_BOX_MIN_X].texture = static_cast<int16_t>(glass_);   // left wall, near
  rp.faces[KIT_BOX_MAX_X].texture = static_cast<int16_t>(glow);     // right wall
  rp.pulse_time = 100;
  lm_InitLightmaps();
  InitLightmapEntryPool();
  const int entry = AllocLightmapEntry(8, 8, 1, true);
  ASSERT_GE(entry, 0);
  rp.faces[KIT_BOX_MIN_Y].flags |= FF_HAS_LIGHTMAP;
  rp.faces[KIT_BOX_MIN_Y].lightmap_entry = static_cast<uint16_t>(entry);

  Game_time = 0.5f;
  look({10, 10, 1}, {0, 0, 1});
  std::vector<counted_draw> draws;
  RecordCountedDraws(&draws);
  Num_postrenders = 0;
  RenderMine(0, 0, 1);
  const size_t opaque = draws.size();
  DrawPostRenderList(0);
  RecordCountedDraws(nullptr);

  ASSERT_EQ(opaque, 3u) << "floor, ceiling and far wall; the near wall lies behind the eye";
  for (size_t i = 0; i < opaque; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(draws[i].alpha_type, 0);
    EXPECT_EQ(draws[i].alpha_value, 255);
    EXPECT_EQ(draws[i].texture_type, 2);
    EXPECT_EQ(draws[i].lighting, LS_VERTEX);
    EXPECT_EQ(draws[i].color_model, CM_MONO);
    EXPECT_TRUE(draws[i].depth_writes);
    EXPECT_NEAR(draws[i].light, 0.5f, 1e-5f) << "the pulse half way up its wave";
  }
  // Faces in order: min y (lightmapped), max y, max z (sliding).
  EXPECT_EQ(draws[0].overlay_type, 1);
  EXPECT_EQ(draws[0].overlay_map, Lightmap_entries[entry].lightmap);
  EXPECT_EQ(draws[1].overlay_type, 0);
  const face& far_wall = rp.faces[KIT_BOX_MAX_Z];
  EXPECT_NEAR(draws[2].u, far_wall.uvls[0].u + 0.25f, 1e-5f) << "a quarter of the 2 s slide";

  ASSERT_EQ(draws.size(), opaque + 2) << "the glass and the additive wall";
  for (size_t i = opaque; i < draws.size(); i++) EXPECT_FALSE(draws[i].depth_writes);
  const counted_draw& first = draws[opaque];
  const counted_draw& second = draws[opaque + 1];
  EXPECT_GE(first.view_z, second.view_z) << "farther first";
  const counted_draw& glass = first.alpha_type == 1 ? first : second;
  const counted_draw& additive = first.alpha_type == 1 ? second : first;
  EXPECT_EQ(glass.alpha_type, 1);
  EXPECT_EQ(glass.alpha_value, 127);
  EXPECT_EQ(additive.alpha_type, 9);
  EXPECT_EQ(additive.alpha_value, 255);
  FreeLightmapEntryPool();
  bm_FreeBitmap(bm);
}

// An open portal's face is a fog boundary in a fog room: queued for the list, never drawn with a
// texture but fogged (untextured, vertex alpha); in any other room it is not queued at all. A face drawn from the list is lit by
// its own room's pulse, not by the pulse of the room drawn last.
TEST_F(MineWalk, FogBoundariesAndThePulseOfListedFaces) {
  for (bool fog : {false, true}) {
    SCOPED_TRACE(fog);
    ClearKitRooms();
    MakeCorridor(2);
    for (int r = 0; r < 2; r++)
      for (int f = 0; f < Room_table[r].num_faces; f++) Room_table[r].faces[f].texture = static_cast<int16_t>(plain_);
    Room_table[0].flags |= fog ? RF_FOG : 0;  // the eye's room: its opening faces the eye
    Room_table[1].faces[KIT_BOX_MAX_Z].texture = static_cast<int16_t>(glass_);
    Room_table[1].pulse_time = 100;  // 0.25 at 0.25 s; room 0 has full light
    Game_time = 0.25f;
    look({10, 10, 2}, {0, 0, 1});
    std::vector<counted_draw> draws;
    Num_postrenders = 0;
    RenderMine(0, 0, 1);
    bool boundary_queued = false;
    for (int i = 0; i < Num_postrenders; i++)
      boundary_queued |= Postrender_list[i].kind == PRT_ROOM_FACE && Postrender_list[i].roomnum == 0 &&
                         Postrender_list[i].index == KIT_BOX_MAX_Z;
    EXPECT_EQ(boundary_queued, fog);
    RecordCountedDraws(&draws);
    DrawPostRenderList(0);
    RecordCountedDraws(nullptr);
    ASSERT_EQ(draws.size(), fog ? 2u : 1u) << "the glass, and the fog over the boundary";
    EXPECT_NEAR(draws[0].light, 0.25f, 1e-5f);
    EXPECT_EQ(draws[0].alpha_type, 1);
    if (fog) {
      EXPECT_EQ(draws[1].alpha_type, 4);
      EXPECT_EQ(draws[1].texture_type, 0);
    }
  }
}

// State-limited drawing sorts a room's opaque faces by texture, plus 3100 per lightmap handle,
// and draws them from the highest key to the lowest.
TEST_F(MineWalk, StateLimitedFacesComeInKeyOrder) {
  ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {20, 20, 40}));
  room& rp = Room_table[0];
  const int bm = bm_AllocBitmap(8, 8, 0);
  const int texture_of_face[6] = {texture(bm, 0, 1), texture(bm, 0, 1), texture(bm, 0, 1),
                                  texture(bm, 0, 1), texture(bm, 0, 1), texture(bm, 0, 1)};
  // Keys by face: 5, 1, 4, 0, 3, 2 (textures allocated in order, so the handles rise).
  const int order[6] = {5, 1, 4, 0, 3, 2};
  for (int f = 0; f < 6; f++) rp.faces[f].texture = static_cast<int16_t>(texture_of_face[order[f]]);
  // A slanted view gives every face centre its own depth, so a draw's depth names its face.
  const vector eye = {5, 7, 3};
  vector forward = {0.3f, 0.2f, 1};
  vm_Normalize(&forward);
  look(eye, forward);
  StartMineView(0, 1);
  BuildVisibleRoomList(0);
  std::vector<float> face_depth(6);
  for (int f = 0; f < 6; f++) {
    vector c;
    CalcRoomFaceCenter(&c, &rp, f);
    face_depth[f] = (c - eye) * forward;
  }
  State_limited = true;
  std::vector<counted_draw> draws;
  RecordCountedDraws(&draws);
  RenderRoom(0);
  RecordCountedDraws(nullptr);
  State_limited = false;
  ASSERT_GE(draws.size(), 5u);
  int last_key = 6;
  for (const counted_draw& d : draws) {
    int f = 0;
    for (int g = 1; g < 6; g++)
      if (std::fabs(face_depth[g] - d.view_z) < std::fabs(face_depth[f] - d.view_z)) f = g;
    EXPECT_NEAR(face_depth[f], d.view_z, 0.05f);
    EXPECT_LT(order[f], last_key) << "face " << f;
    last_key = order[f];
  }
  bm_FreeBitmap(bm);
}

// The post-render sort orders depths as std::sort does, whatever their order, repeats and count.
TEST(PostRenderSort, MatchesStdSort) {
  std::mt19937 rng(7);
  for (int count : {0, 1, 2, 3, 17, 100, 1000, MAX_POSTRENDERS}) {
    for (int spread : {3, 1000000}) {
      SCOPED_TRACE(count);
      std::vector<float> want;
      for (int i = 0; i < count; i++) {
        const float d = static_cast<float>(static_cast<int>(rng() % spread)) - spread / 2.0f;
        Postrender_list[i] = {PRT_OBJECT, static_cast<int16_t>(i), 0, d};
        want.push_back(d);
      }
      Num_postrenders = count;
      SortPostRenderList();
      std::sort(want.begin(), want.end());
      for (int i = 0; i < count; i++) ASSERT_EQ(Postrender_list[i].depth, want[i]) << i;
    }
  }
  // Already sorted and reversed inputs are the slow cases of this scheme, not failing ones.
  for (bool reversed : {false, true}) {
    for (int i = 0; i < MAX_POSTRENDERS; i++)
      Postrender_list[i].depth = static_cast<float>(reversed ? MAX_POSTRENDERS - i : i);
    Num_postrenders = MAX_POSTRENDERS;
    SortPostRenderList();
    EXPECT_TRUE(std::is_sorted(Postrender_list, Postrender_list + MAX_POSTRENDERS,
                               [](const postrender_entry& a, const postrender_entry& b) { return a.depth < b.depth; }));
  }
  Num_postrenders = 0;
}

// The pulse at chosen game times: a triangle wave over twice the period, the flicker by the room
// number and tenths of a second, and the strobe through the game random state it sets.
TEST_F(MineWalk, RoomPulseFlickerAndStrobe) {
  MakeCorridor(4);
  struct Case {
    int room;
    uint8_t period, offset;
    uint32_t flags;
    float time;
    float pulse;
    int seed;  // the random state afterwards (-1: left alone)
  };
  const Case cases[] = {
      {0, 0, 0, 0, 12.3f, 1, -1},             // no period: full light
      {0, 100, 0, 0, 0.25f, 0.25f, -1},       // rising
      {0, 100, 0, 0, 1.5f, 0.5f, -1},         // falling in the second second
      {0, 100, 50, 0, 0.25f, 0.75f, -1},      // the offset shifts the wave
      {1, 0, 0, RF_SWITCH_A, 0.05f, -1, -1},  // int(1 + 0.5) = 1: odd, dark
      {1, 0, 0, RF_SWITCH_A, 0.15f, -1, -1},  // int(1 + 1.5) = 2: even, lit
      {2, 0, 0, RF_SWITCH_B, 0.001f, -1, 3 * 214013 + 2531011},
      {3, 0, 0, RF_SWITCH_B, 0.5f, -1, 503 * 214013 + 2531011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    room& rp = Room_table[c.room];
    rp.pulse_time = c.period;
    rp.pulse_offset = c.offset;
    rp.flags = (rp.flags & ~(RF_SWITCH_A | RF_SWITCH_B)) | c.flags;
    Game_time = c.time;
    Game_rand_seed = 12345;
    ComputeRoomPulse(c.room);
    if (c.flags & RF_SWITCH_A) {
      const bool odd = static_cast<int>(static_cast<float>(c.room) + c.time * 10) & 1;
      EXPECT_EQ(Room_light_pulse, odd ? 0.0f : 1.0f);
    } else if (c.flags & RF_SWITCH_B) {
      EXPECT_EQ(Game_rand_seed, c.seed);
      EXPECT_EQ(Room_light_pulse, (static_cast<uint32_t>(c.seed) & 0x10000u) ? 0.0f : 1.0f);
    } else {
      EXPECT_NEAR(Room_light_pulse, c.pulse, 1e-5f);
      EXPECT_EQ(Game_rand_seed, 12345);
    }
  }
  // The flicker alternates every tenth of a second.
  room& rp = Room_table[1];
  rp.flags = (rp.flags & ~RF_SWITCH_B) | RF_SWITCH_A;
  std::vector<float> seen;
  for (float t : {0.01f, 0.11f, 0.21f, 0.31f}) {
    Game_time = t;
    ComputeRoomPulse(1);
    seen.push_back(Room_light_pulse);
  }
  EXPECT_EQ(seen, (std::vector<float>{0, 1, 0, 1}));
}

// The lighting grid against a field that trilinear interpolation reproduces exactly: each
// channel linear along one axis, so the light at a point is known without the grid.
TEST_F(MineWalk, LightingGridInterpolation) {
  ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {70, 30, 30}));
  room& rp = Room_table[0];
  rp.volume_width = 8;  // x 0..70 in steps of 10
  rp.volume_height = 4;
  rp.volume_depth = 4;
  std::vector<uint8_t> grid(8 * 4 * 4);
  for (int z = 0; z < 4; z++)
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 8; x++) grid[x + 8 * (y + 4 * z)] = static_cast<uint8_t>(x << 5 | (y * 2) << 2 | z);
  rp.volume_lights = grid.data();
  struct Case {
    vector pos;
    float r, g, b;
  } cases[] = {
      {{0, 0, 0}, 0, 0, 0},
      {{35, 15, 25}, 3.5f / 7, 3.0f / 7, 2.5f / 3},
      {{69, 29, 29}, 6.9f / 7, 5.8f / 7, 2.9f / 3},
      {{-100, 15, 5}, 0, 3.0f / 7, 0.5f / 3},       // clamped to the first cell along x
      {{1000, 1000, 1000}, 1, 6.0f / 7, 3.0f / 3},  // clamped to the last cell on every axis
  };
  Game_time = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos.x);
    float r, g, b;
    GetRoomLightingAt(&c.pos, 0, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-4f);
    EXPECT_NEAR(g, c.g, 1e-4f);
    EXPECT_NEAR(b, c.b, 1e-4f);
  }
  // The pulse scales the light; a grid of size 0 on an axis is no grid.
  rp.pulse_time = 100;
  Game_time = 0.5f;
  float r, g, b;
  const vector mid = {35, 15, 25};
  GetRoomLightingAt(&mid, 0, &r, &g, &b);
  EXPECT_NEAR(r, 0.5f * 3.5f / 7, 1e-4f);
  rp.volume_depth = 0;
  GetRoomLightingAt(&mid, 0, &r, &g, &b);
  EXPECT_EQ(r + g + b, 3.0f);
  rp.volume_lights = nullptr;
}

// IsSphereInView from a view at the origin looking down +z with a 90-degree cone.
TEST_F(MineWalk, SphereInView) {
  const float saved_fov = Render_FOV;
  Render_FOV = 90;
  look({0, 0, 0}, {0, 0, 1});
  g3_SetFarClipZ(1000);
  struct Case {
    const char* name;
    vector centre;
    float radius;
    bool in_view;
  } cases[] = {
      {"straight ahead", {0, 0, 50}, 1, true},
      {"behind, beyond its radius", {0, 0, -50}, 10, false},
      {"behind, but the eye is inside it", {0, 0, -5}, 10, true},
      {"past the far plane by more than the radius", {0, 0, 1100}, 50, false},
      {"past the far plane within the radius", {0, 0, 1040}, 50, true},
      {"off to the right, clear of the cone", {100, 0, 50}, 10, false},
      {"off to the right, overlapping the cone", {60, 0, 50}, 10, true},
      {"off to the left, clear of the cone", {-100, 0, 50}, 10, false},
      {"above, clear of the cone", {0, 100, 50}, 10, false},
      {"below, overlapping the cone", {0, -55, 50}, 10, true},
  };
  for (const Case& c : cases) {
    float depth = -1;
    EXPECT_EQ(IsSphereInView(&c.centre, c.radius, &depth), c.in_view) << c.name;
    EXPECT_NEAR(depth, c.centre.z, 1e-3f) << c.name;
  }
  Render_FOV = saved_fov;
}

}  // namespace
