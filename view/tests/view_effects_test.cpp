// The effects the mine renderer adds to its rooms, over the counting GL stubs: the reflection and
// the rooms walked in a mirror, the light glows (size, distance cut, line of sight, fading, alpha),
// the scorch-mark ring (crowding, fit, key, shrinking with depth, replacement of the oldest), the
// specular powers against pow() and the fog alpha for an eye inside and outside a fog room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/game_detail.h"
#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/lightmap.h"
#include "files/texture.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/collide_table.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "render/g3.h"
#include "render/light_power_tables.h"
#include "render/view_globals.h"
#include "tests/support/gl_counting.h"
#include "tests/support/world_kit.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "view/render_mine_local.h"
#include "view/view_objects.h"
#include "world/lightmap_info.h"
#include "world/object_geometry.h"
#include "world/room.h"

using namespace ks_test;

namespace {

constexpr int kMinY = KIT_BOX_MIN_Y, kMinZ = KIT_BOX_MIN_Z, kMaxZ = KIT_BOX_MAX_Z;

// d over its quick length (largest + 3/8 middle + 3/16 smallest component).
vector approx_unit(vector d) {
  float a[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
  std::sort(a, a + 3);
  return d / (a[2] + a[1] * 3 / 8 + a[0] * 3 / 16);
}

class ViewEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    StartCountingRenderer();
    angle_InitTables();
    ClearKitRooms();
    InitTextures();
    InitObjects();
    saved_detail_ = Detail_settings;
    Detail_settings.mirrored_surfaces = true;
    Detail_settings.coronas = true;
    Detail_settings.scorch_marks = true;
    Detail_settings.fog = true;
    Detail_settings.specular_mapping = true;
    State_limited = false;
    Frame_count = 500;
    Viewer_object = Player_object = nullptr;
    Game_time = 0;
    Frametime = 0.1f;
    Num_postrenders = 0;
    Num_fogged_rooms = 0;
    Num_mirror_rooms = 0;
    Rendering_main_view = true;
    ResetLightGlows();
    ResetScorches();
    // The scorch texture list lives as long as the program; its entries name texture slots, which
    // InitTextures hands out again from the first, so each test starts with the list empty.
    saved_scorch_texture_count_ = Num_scorch_textures;
    std::copy(Scorch_textures, Scorch_textures + MAX_SCORCH_TEXTURES, saved_scorch_textures_);
    Num_scorch_textures = 0;
    bitmap_ = bm_AllocBitmap(8, 8, 0);
    plain_ = texture(0, 1);
    saved_flare_ = Fireballs[FB_STAR_FLARE_6 + 3].image;
  }
  void TearDown() override {
    Fireballs[FB_STAR_FLARE_6 + 3].image = saved_flare_;
    ResetLightGlows();
    ResetScorches();
    Num_scorch_textures = saved_scorch_texture_count_;
    std::copy(saved_scorch_textures_, saved_scorch_textures_ + MAX_SCORCH_TEXTURES, Scorch_textures);
    FreeAllObjects();
    ClearKitRooms();
    Detail_settings = saved_detail_;
    Rendering_main_view = false;
    Viewer_object = Player_object = nullptr;
    StopCountingRenderer();
  }
  int texture(uint32_t flags, float opacity) {
    const int t = AllocateTextureSlot();
    Textures[t].image = bitmap_;
    Textures[t].flags = flags;
    Textures[t].opacity = opacity;
    return t;
  }
  static void paint(int room, int tex) {
    for (int f = 0; f < Room_table[room].num_faces; f++) Room_table[room].faces[f].texture = static_cast<int16_t>(tex);
  }
  static void look(vector eye, vector forward) {
    vm_Normalize(&forward);
    matrix m;
    vm_MatrixFromForward(&m, &forward);
    g3_StartFrame(&eye, &m, 1);
    Frame_count++;
    ClearRoomRotatedFrames();
    InvalidateSphereViewFrame();
  }
  // The mine from room, as the frame renderer draws it, with the draws noted.
  static std::vector<counted_draw> draw_mine(int room) {
    std::vector<counted_draw> drawn;
    RecordCountedDraws(&drawn);
    Num_postrenders = 0;
    RenderMine(room, 0, 1);
    DrawPostRenderList(room);
    RecordCountedDraws(nullptr);
    return drawn;
  }

  detail_settings saved_detail_;
  int saved_scorch_texture_count_ = 0;
  int saved_scorch_textures_[MAX_SCORCH_TEXTURES] = {};
  int bitmap_ = -1, plain_ = -1;
  int16_t saved_flare_ = -1;
};

// ---- Mirrors ----

// The reflection of points and directions in planes given by a normal and a point, against the
// mirror images worked out by hand.
TEST_F(ViewEffects, ReflectionInTheMirrorPlane) {
  const float r = std::sqrt(0.5f);
  struct Case {
    vector normal, point, p, image, dir, dir_image;
  };
  const Case cases[] = {
      {{1, 0, 0}, {10, 0, 0}, {3, 4, 5}, {17, 4, 5}, {1, 2, 3}, {-1, 2, 3}},
      {{0, 0, -1}, {0, 0, 0}, {1, 2, 7}, {1, 2, -7}, {0, 0, 1}, {0, 0, -1}},
      {{r, r, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {1, 0, 0}, {0, -1, 0}},
      {{r, r, 0}, {1, 1, 0}, {0, 0, 3}, {2, 2, 3}, {0, 1, 0}, {-1, 0, 0}},
      {{0, 1, 0}, {5, 5, 5}, {9, 5, -2}, {9, 5, -2}, {0, 0, 1}, {0, 0, 1}},  // on the plane
  };
  for (const Case& c : cases) {
    SetMirrorPlane(&c.normal, &c.point);
    vector out, dout;
    ReflectInMirror(&out, &c.p);
    ReflectMirrorDirection(&dout, &c.dir);
    EXPECT_NEAR(out.x, c.image.x, 1e-4f);
    EXPECT_NEAR(out.y, c.image.y, 1e-4f);
    EXPECT_NEAR(out.z, c.image.z, 1e-4f);
    EXPECT_NEAR(dout.x, c.dir_image.x, 1e-4f);
    EXPECT_NEAR(dout.y, c.dir_image.y, 1e-4f);
    EXPECT_NEAR(dout.z, c.dir_image.z, 1e-4f);
  }
}

// A row of three rooms along +z with a mirror on the near wall of the first: looking into it from
// the first room, the reflected walk reaches the two rooms behind the eye, and the far wall of the
// last one is drawn at the depth of its mirror image (its own wall lies behind the eye).
TEST_F(ViewEffects, AMirrorShowsTheRoomsBehindTheEye) {
  for (int i = 0; i < 3; i++) {
    std::vector<KitPortal> portals;
    if (i > 0) portals.push_back({kMinZ, i - 1, i == 1 ? 0 : 1});
    if (i < 2) portals.push_back({kMaxZ, i + 1, 0});
    const float z = 20.0f * static_cast<float>(i);
    ASSERT_TRUE(MakeBoxRoomWithPortals(i, {0, 0, z}, {20, 20, z + 20}, portals));
    paint(i, plain_);
  }
  const int mirror = texture(TXF_MIRROR, 0.5f);
  Room_table[0].faces[kMinZ].texture = static_cast<int16_t>(mirror);
  Room_table[0].mirror_face = kMinZ;
  ConsolidateMineMirrors();
  ASSERT_EQ(Room_table[0].num_mirror_faces, 1);

  look({10, 10, 15}, {0, 0, -1});
  const std::vector<counted_draw> drawn = draw_mine(0);
  const std::vector<int> walked(GetMirrorWalkRooms(), GetMirrorWalkRooms() + GetMirrorWalkRoomCount());
  EXPECT_EQ(walked, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(GetVisibleRoomCount(), 1) << "only the eye's room in the view itself";
  // Room 2's far wall (z = 60) seen in the mirror at z = 0: its image lies at z = -60, 75 ahead.
  bool far_wall = false;
  for (const counted_draw& d : drawn) far_wall |= std::fabs(d.view_z - 75) < 0.5f;
  EXPECT_TRUE(far_wall);
  EXPECT_FALSE(In_mirror_view);
  EXPECT_EQ(Num_mirror_rooms, 0);
  EXPECT_EQ(CountingGlStats().non_finite, 0);

  // Without the mirror flag on its texture, or with "MirrorSurfaces" off, nothing is reflected.
  for (int variant = 0; variant < 2; variant++) {
    Textures[mirror].flags = variant == 0 ? 0 : TXF_MIRROR;
    Detail_settings.mirrored_surfaces = variant != 0 ? false : true;
    look({10, 10, 15}, {0, 0, -1});
    const std::vector<counted_draw> plain = draw_mine(0);
    bool deep = false;
    for (const counted_draw& d : plain) deep |= d.view_z > 40;
    EXPECT_FALSE(deep) << variant;
  }
}

// A mirror floor in the corner of a 20 x 20 grid, cut by the view's edges: the reflected walk
// lists each room once, and every point the clipper lent is given back.
TEST_F(ViewEffects, AMirrorFloorInAGridOfRooms) {
  ASSERT_TRUE(MakeRoomGrid(20));
  for (int r = 0; r <= Highest_room_index; r++) paint(r, plain_);
  const int mirror = texture(TXF_MIRROR, 0.3f);
  Room_table[0].faces[kMinY].texture = static_cast<int16_t>(mirror);
  Room_table[0].mirror_face = kMinY;
  ConsolidateMineMirrors();
  look({2, 10, 2}, {1, 0, 1});
  ::testing::internal::CaptureStdout();
  draw_mine(0);
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log.find("leftover temp point"), std::string::npos) << log;
  std::vector<int> walked(GetMirrorWalkRooms(), GetMirrorWalkRooms() + GetMirrorWalkRoomCount());
  ASSERT_GT(walked.size(), 1u);
  EXPECT_EQ(walked[0], 0);
  std::sort(walked.begin(), walked.end());
  EXPECT_EQ(std::adjacent_find(walked.begin(), walked.end()), walked.end()) << "each room once";
  EXPECT_EQ(CountingGlStats().non_finite, 0);
}

// Every face that shares the mirror's texture is listed, past 255 too.
TEST_F(ViewEffects, MoreThan255MirrorFacesAllReflect) {
  ASSERT_TRUE(MakeGridFloorRoom(0, {0, 0, 0}, {200, 20, 200}, 20, 16));
  paint(0, plain_);
  const int mirror = texture(TXF_MIRROR, 0.5f);
  for (int f = 0; f < 320; f++) Room_table[0].faces[f].texture = static_cast<int16_t>(mirror);
  Room_table[0].mirror_face = 7;
  ConsolidateMineMirrors();
  ASSERT_EQ(Room_table[0].num_mirror_faces, 320);
  EXPECT_EQ(Room_table[0].mirror_faces[319], 319);
  // A mirror face number past the faces is not mirrored.
  Room_table[0].mirror_face = 5000;
  ConsolidateMineMirrors();
  EXPECT_EQ(Room_table[0].num_mirror_faces, 0);
  EXPECT_EQ(Room_table[0].mirror_faces, nullptr);
}

// ---- Light glows ----

class Glows : public ViewEffects {
 protected:
  void SetUp() override {
    ViewEffects::SetUp();
    ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {40, 40, 600}));
    BuildKitBoxes();
    paint(0, plain_);
    light_ = texture(TXF_EMITS_LIGHT, 1);
    Textures[light_].corona_kind = 3;
    Textures[light_].light_red = 0.5f;
    Textures[light_].light_green = 1;
    Textures[light_].light_blue = 2;
    face& f = Room_table[0].faces[kMaxZ];  // 40 x 40 at z = 600, facing -z
    f.texture = static_cast<int16_t>(light_);
    f.flags |= FF_MAY_GLOW | FF_HAS_LIGHTMAP;
    Fireballs[FB_STAR_FLARE_6 + 3].image = static_cast<int16_t>(bitmap_);
  }
  int light_ = -1;
};

// A glowing face seen with a clear line of sight gets a corona twice the root of its area, at
// its centroid 0.25 in front; nearer than 10 radii it gets none.
TEST_F(Glows, SizeAndDistanceCut) {
  look({20, 20, 10}, {0, 0, 1});
  draw_mine(0);
  ASSERT_EQ(Num_light_glows, 1);
  const light_glow& g = Light_glows[0];
  EXPECT_EQ(g.flags, GLOW_ACTIVE | GLOW_SEEN);
  EXPECT_NEAR(g.size, 2 * 40, 1e-3f);
  EXPECT_NEAR(g.pos.x, 20, 1e-3f);
  EXPECT_NEAR(g.pos.y, 20, 1e-3f);
  EXPECT_NEAR(g.pos.z, 599.75f, 1e-3f);
  EXPECT_EQ(g.fade, 0);

  // The radius is 40: nearer than 400 the candidate is dropped.
  ResetLightGlows();
  look({20, 20, 199}, {0, 0, 1});
  draw_mine(0);
  EXPECT_EQ(Num_light_glows, 1) << "400.75 away";
  ResetLightGlows();
  look({20, 20, 200.5f}, {0, 0, 1});
  draw_mine(0);
  EXPECT_EQ(Num_light_glows, 0) << "399.25 away";
  // Only the main view collects glows, and only with "DetailCoronas" on.
  Rendering_main_view = false;
  look({20, 20, 10}, {0, 0, 1});
  draw_mine(0);
  EXPECT_EQ(Num_light_glows, 0);
  Rendering_main_view = true;
  Detail_settings.coronas = false;
  draw_mine(0);
  EXPECT_EQ(Num_light_glows, 0);
}

// The line of sight is a ray from the eye with the glows' flags: a robot in between hides the
// corona, a transient (a weapon) does not.
TEST_F(Glows, ARobotInTheWayHidesTheCorona) {
  EXPECT_EQ(GLOW_RAY_FLAGS,
            FVIQ_OBJECTS | FVIQ_NO_END_ROOM | FVIQ_SKIP_TRANSIENTS | FVIQ_PLAYERS_AS_SPHERES | FVIQ_ROBOTS_AS_SPHERES);
  collide_init_table();
  const vector mid = {20, 20, 200};
  const int o = ObjCreate(OBJ_VIEWER, 0, 0, &mid);  // any kind: the type byte is set below
  ASSERT_GE(o, 0);
  Objects[o].size = 5;
  Objects[o].render_type = RT_NONE;
  struct Case {
    uint8_t type;
    bool glows;
  };
  for (const Case c : {Case{OBJ_ROBOT, false}, Case{OBJ_WEAPON, true}}) {
    Objects[o].type = c.type;
    ObjSetAABB(&Objects[o]);
    ResetLightGlows();
    look({20, 20, 10}, {0, 0, 1});
    draw_mine(0);
    EXPECT_EQ(Num_light_glows, c.glows ? 1 : 0) << int(c.type);
  }
}

// Fading: 4 x the frame time each frame, up while seen, down while hidden, and the record goes
// at 0; a glow seen again before that fades back in.
TEST_F(Glows, FadeOverFrames) {
  const vector at = {20, 20, 599.75f};
  struct Frame {
    bool seen;
    float fade;
    bool active;
  };
  const Frame frames[] = {{true, 0.4f, true}, {true, 0.8f, true},  {true, 1, true},     {false, 0.6f, true},
                          {true, 1, true},    {false, 0.6f, true}, {false, 0.2f, true}, {false, 0, false}};
  AddLightGlow(0, kMaxZ, &at, 80);
  for (const Frame& f : frames) {
    ClearLightGlowSeenBits();
    if (f.seen) AddLightGlow(0, kMaxZ, &at, 80);
    FadeLightGlows();
    EXPECT_NEAR(Light_glows[0].fade, f.fade, 1e-5f);
    EXPECT_EQ((Light_glows[0].flags & GLOW_ACTIVE) != 0, f.active);
    EXPECT_EQ(Num_light_glows, f.active ? 1 : 0);
  }
  // A second face takes the first free slot; a full table takes no more.
  for (int i = 0; i < MAX_LIGHT_GLOWS + 5; i++) AddLightGlow(0, i, &at, 1);
  EXPECT_EQ(Num_light_glows, MAX_LIGHT_GLOWS);
  EXPECT_EQ(Light_glows[0].facenum, 0);
  EXPECT_EQ(Light_glows[MAX_LIGHT_GLOWS - 1].facenum, MAX_LIGHT_GLOWS - 1);
}

// The alpha of a corona, 0.4 x 255 x min(2 (d . n) x ramp x fade, 1) with d the direction from
// the face's first vertex to the eye, and the ramp falling from 20 sizes of distance to 0 at 5.
TEST_F(Glows, AlphaByDistanceAndFacing) {
  struct Case {
    vector eye;
    float fade;
    float ramp;  // 0: not drawn
  };
  // Size 4 at (20, 20, 599.75): the ramp runs from 80 to 20 away.
  const Case cases[] = {
      {{20, 20, 10}, 1, 1},            // far
      {{20, 20, 10}, 0.3f, 1},         // far, fading
      {{20, 20, 599.75f - 80}, 1, 1},  // 20 sizes
      {{20, 20, 599.75f - 50}, 1, 0.5f},
      {{20, 20, 599.75f - 30}, 0.5f, 1 / 6.0f},
      {{20, 20, 599.75f - 20}, 1, 0},  // 5 sizes
      {{20, 20, 599.75f - 10}, 1, 0},  // nearer
      {{20, 20, 700}, 1, 0},           // behind the face
  };
  const vector at = {20, 20, 599.75f};
  const face& f = Room_table[0].faces[kMaxZ];
  const vector v0 = Room_table[0].verts[f.vert_indices[0]];
  for (const Case& c : cases) {
    ResetLightGlows();
    AddLightGlow(0, kMaxZ, &at, 4);
    Light_glows[0].fade = c.fade;
    look(c.eye, {0, 0, 1});
    const vector d = approx_unit(c.eye - v0);
    const int want =
        c.ramp > 0 ? static_cast<int>(std::min(2 * vm_Dot(&d, &f.normal) * c.ramp * c.fade, 1.0f) * 0.4f * 255) : 0;
    EXPECT_NEAR(LightGlowAlpha(0), want, 1) << c.eye.z << " " << c.fade;
  }
  // The room's pulse dims it.
  Room_table[0].pulse_time = 100;
  Game_time = 0.5f;
  ResetLightGlows();
  AddLightGlow(0, kMaxZ, &at, 4);
  Light_glows[0].fade = 1;
  look({20, 20, 10}, {0, 0, 1});
  EXPECT_NEAR(LightGlowAlpha(0), 51, 1) << "half light";
}

// Drawn after the list without the depth test, in the glow colour scaled by its largest part;
// a corona kind past the four kinds draws the last.
TEST_F(Glows, DrawnInItsColourWithTheKindClamped) {
  const vector at = {20, 20, 599.75f};
  AddLightGlow(0, kMaxZ, &at, 4);
  Light_glows[0].fade = 1;
  Textures[light_].corona_kind = 200;
  look({20, 20, 10}, {0, 0, 1});
  std::vector<counted_draw> drawn;
  RecordCountedDraws(&drawn);
  DrawLightGlows();
  RecordCountedDraws(nullptr);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].alpha_type, 9);
  EXPECT_EQ(drawn[0].alpha_value, 102);
  EXPECT_NEAR(drawn[0].light, 0.25f, 0.01f) << "red 0.5 of the largest part 2";
  // Nothing left to draw once the corona's image is missing.
  Fireballs[FB_STAR_FLARE_6 + 3].image = -1;
  drawn.clear();
  RecordCountedDraws(&drawn);
  DrawLightGlows();
  RecordCountedDraws(nullptr);
  EXPECT_TRUE(drawn.empty());
}

// ---- Scorch marks ----

class Scorches : public ViewEffects {
 protected:
  void SetUp() override {
    ViewEffects::SetUp();
    // A 20 x 20 grid of 10-unit floor cells, 400 faces.
    ASSERT_TRUE(MakeGridFloorRoom(0, {0, 0, 0}, {200, 20, 200}, 20, 20));
    paint(0, plain_);
    mark_ = texture(0, 1);
  }
  // The centre of floor cell f.
  static vector cell(int f) {
    return {10.0f * static_cast<float>(f % 20) + 5, 0, 10.0f * static_cast<float>(f / 20) + 5};
  }
  static int count() {
    if (Scorch_oldest < 0) return 0;
    return (Scorch_newest - Scorch_oldest + MAX_SCORCH_MARKS) % MAX_SCORCH_MARKS + 1;
  }
  static bool scorched(int f) { return (Room_table[0].faces[f].flags & FF_SCORCHED) != 0; }
  int mark_ = -1;
};

// Marks of a face count max(1, int(size)) each towards 30: thirty of size 1, or fifteen of
// size 2.5, fill it; and a mark must keep its size away from every edge line.
TEST_F(Scorches, CrowdingAndFit) {
  struct Case {
    float size;
    int fit;
  };
  for (const Case c : {Case{1, 30}, Case{2.5f, 15}, Case{4.9f, 8}}) {
    ResetScorches();
    const int f = static_cast<int>(c.size * 10);
    const vector at = cell(f);
    for (int i = 0; i < 40; i++) AddScorchMark(0, f, &at, mark_, c.size);
    EXPECT_EQ(count(), c.fit) << c.size;
    EXPECT_TRUE(scorched(f));
  }
  ResetScorches();
  const vector centre = cell(100);
  AddScorchMark(0, 100, &centre, mark_, 5.01f);
  EXPECT_EQ(count(), 0) << "closer than its size to the edges";
  const vector near_edge = {centre.x + 3.5f, 0, centre.z};
  AddScorchMark(0, 100, &near_edge, mark_, 1.6f);
  EXPECT_EQ(count(), 0);
  AddScorchMark(0, 100, &near_edge, mark_, 1.4f);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(Scorch_marks[0].key, 100) << "face + room x 65536";
  EXPECT_EQ(Scorch_marks[0].size, static_cast<uint8_t>(1.4f * 16));
}

// What is refused: terrain cells, faces out of range, glowing and procedural faces, sizes not
// above 0 and unused textures; sizes of 16 and more are kept as 255/16; a thirteenth distinct
// texture has no slot.
TEST_F(Scorches, RefusedAndClampedMarks) {
  ASSERT_TRUE(MakeBoxRoom(1, {0, 0, 0}, {400, 400, 400}));
  paint(1, plain_);
  const vector at = cell(5);
  const vector wide = {200, 0, 200};
  const int glowing = texture(TXF_EMITS_LIGHT, 1);
  const int fire = texture(TXF_PROCEDURAL, 1);
  AddScorchMark(-5, 5, &at, mark_, 1);
  AddScorchMark(0, 5000, &at, mark_, 1);
  AddScorchMark(0, -1, &at, mark_, 1);
  AddScorchMark(0, 5, &at, mark_, 0);
  AddScorchMark(0, 5, &at, mark_, -2);
  AddScorchMark(0, 5, &at, mark_, NAN);
  AddScorchMark(0, 5, &at, 5000, 1);
  AddScorchMark(0, 5, &at, -3, 1);
  Room_table[0].faces[6].texture = static_cast<int16_t>(glowing);
  AddScorchMark(0, 6, &at, mark_, 1);
  Room_table[0].faces[7].texture = static_cast<int16_t>(fire);
  AddScorchMark(0, 7, &at, mark_, 1);
  EXPECT_EQ(count(), 0);
  AddScorchMark(1, kMinY, &wide, mark_, 40);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(Scorch_marks[0].size, 255);
  EXPECT_EQ(Scorch_marks[0].key, kMinY + 65536);

  ResetScorches();
  ASSERT_EQ(Num_scorch_textures, 1) << "the texture of the one mark made above";
  std::vector<int> textures;
  for (int i = 0; i < MAX_SCORCH_TEXTURES + 2; i++) textures.push_back(texture(0, 1));
  int made = 0;
  for (int i = 0; i < MAX_SCORCH_TEXTURES + 2; i++) {
    const vector p = cell(i + 200);
    AddScorchMark(0, i + 200, &p, textures[static_cast<size_t>(i)], 1);
    made = count();
  }
  EXPECT_EQ(Num_scorch_textures, MAX_SCORCH_TEXTURES);
  EXPECT_EQ(made, MAX_SCORCH_TEXTURES - 1);
  EXPECT_FALSE(scorched(200 + MAX_SCORCH_TEXTURES + 1));
  for (int i = 0; i < count(); i++) EXPECT_LT(Scorch_marks[i].texture_slot, MAX_SCORCH_TEXTURES);
}

// The ring keeps the newest 500: the 501st mark replaces the first, and a face keeps its flag
// only while one of its marks remains.
TEST_F(Scorches, TheRingReplacesTheOldest) {
  const vector a = cell(0);
  AddScorchMark(0, 0, &a, mark_, 1);
  AddScorchMark(0, 0, &a, mark_, 1);
  // 498 more over faces 1..17, 30 each at most.
  for (int i = 0, f = 1; i < 498; i++) {
    if (i > 0 && i % 30 == 0) f++;
    const vector p = cell(f);
    AddScorchMark(0, f, &p, mark_, 1);
  }
  ASSERT_EQ(count(), MAX_SCORCH_MARKS);
  EXPECT_EQ(Scorch_oldest, 0);
  EXPECT_EQ(Scorch_newest, 499);
  const vector b = cell(300);
  AddScorchMark(0, 300, &b, mark_, 1);
  EXPECT_EQ(count(), MAX_SCORCH_MARKS);
  EXPECT_EQ(Scorch_newest, 0);
  EXPECT_EQ(Scorch_oldest, 1);
  EXPECT_EQ(Scorch_marks[0].key, 300);
  EXPECT_TRUE(scorched(0)) << "its second mark remains";
  AddScorchMark(0, 300, &b, mark_, 1);
  EXPECT_EQ(Scorch_oldest, 2);
  EXPECT_FALSE(scorched(0)) << "its last mark is gone";
  EXPECT_TRUE(scorched(1));
  // The crowding count reads the ring as it is: face 0 takes marks again.
  AddScorchMark(0, 0, &a, mark_, 1);
  EXPECT_TRUE(scorched(0));
}

// A mark is drawn at its size to view depth 170, shrinks linearly to nothing at 200 and is not
// drawn past it; only the asked face's marks are drawn, one polygon each, and none with
// "DetailScorchMarks" off.
TEST_F(Scorches, DrawnSmallerWithDepth) {
  // Marks on face 10 and one on face 11.
  const vector p = cell(10), q = cell(11);
  AddScorchMark(0, 10, &p, mark_, 2);
  AddScorchMark(0, 10, &p, mark_, 2);
  AddScorchMark(0, 10, &p, mark_, 2);
  AddScorchMark(0, 11, &q, mark_, 2);
  struct Case {
    float depth;
    float half;  // drawn half side, 0 when not drawn
  };
  const Case cases[] = {{100, 2}, {170, 2}, {185, 1}, {194, 0.4f}, {199.9f, 0.0067f}, {200.5f, 0}, {260, 0}};
  for (const Case& c : cases) {
    // Looking down at the mark from the given height.
    look({p.x, c.depth, p.z}, {0, -1, 0});
    for (int i = 0; i < 4; i++) EXPECT_NEAR(ScorchMarkDrawnSize(i), c.half, 1e-3f) << c.depth;
    std::vector<counted_draw> drawn;
    RecordCountedDraws(&drawn);
    DrawScorchMarks(0, 10);
    RecordCountedDraws(nullptr);
    ASSERT_EQ(drawn.size(), c.half > 0 ? 3u : 0u) << c.depth;
    if (c.half > 0) {
      EXPECT_EQ(drawn[0].vertices, 4);
      EXPECT_EQ(drawn[0].alpha_type, 8);
      EXPECT_FALSE(drawn[0].depth_writes);
      EXPECT_NEAR(drawn[0].view_z, c.depth - 0.5f, 0.01f) << "pulled nearer by the depth bias";
    }
  }
  Detail_settings.scorch_marks = false;
  look({p.x, 100, p.z}, {0, -1, 0});
  std::vector<counted_draw> drawn;
  RecordCountedDraws(&drawn);
  DrawScorchMarks(0, 10);
  RecordCountedDraws(nullptr);
  EXPECT_TRUE(drawn.empty());
}

// ---- Specular highlights ----

// A shiny face with one light of its own: the highlight of the first vertex, for each specular
// kind, against pow() of the reflection's strength within one step of the 4096-entry tables.
TEST_F(ViewEffects, SpecularPowersAgainstPow) {
  BuildSpecularTables();
  ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  room& rp = Room_table[0];
  paint(0, plain_);
  const int shiny_bitmap = bm_AllocBitmap(8, 8, 0);
  GameBitmaps[shiny_bitmap].format = BITMAP_FORMAT_4444;
  lm_InitLightmaps();
  InitLightmapEntryPool();
  const int entry = AllocLightmapEntry(4, 4, 1, true);
  ASSERT_GE(entry, 0);
  const uint16_t lm = Lightmap_entries[entry].lightmap;
  ASSERT_NE(lm, LM_NONE);
  for (int i = 0; i < 16; i++) lm_GetPixels(lm)[i] = 0x8000 | 31 << 10 | 31 << 5 | 31;  // white
  face& f = rp.faces[kMinY];                                                            // the floor, facing +y
  f.flags |= FF_HAS_LIGHTMAP;
  f.lightmap_entry = static_cast<uint16_t>(entry);
  f.extra = AllocFaceExtra(1, 1, false, 0);
  ASSERT_GE(f.extra, 0);
  Face_extras[f.extra].entries[0] = {{30, 30, 20}, static_cast<uint16_t>(31 << 10 | 31 << 5 | 31)};

  // The eye and the light about the floor's first vertex.
  const vector v0 = rp.verts[f.vert_indices[0]];
  const vector eye = {v0.x + 12, 25, v0.z + 7};
  const vector l = approx_unit(v0 - Face_extras[f.extra].entries[0].pos);
  const vector n = f.normal;
  const vector r = l - n * (2 * vm_Dot(&l, &n));
  const vector v = approx_unit(eye - v0);
  const float s = std::min(vm_Dot(&r, &v), 1.0f);
  ASSERT_GT(s, 0.3f);
  struct Case {
    uint32_t flags;
    int power;
  };
  for (const Case c : {Case{0x10, 14}, Case{0x8, 4}, Case{0x4, 6}}) {
    const int t = texture(c.flags, 1);
    Textures[t].image = shiny_bitmap;
    f.texture = static_cast<int16_t>(t);
    look(eye, {0, -1, 0.2f});
    std::vector<counted_draw> drawn;
    RecordCountedDraws(&drawn);
    Num_postrenders = 0;
    RenderMine(0, 0, 1);
    RecordCountedDraws(nullptr);
    const counted_draw* highlight = nullptr;
    for (const counted_draw& d : drawn)
      if (d.alpha_type == 12) highlight = &d;
    ASSERT_NE(highlight, nullptr) << c.power;
    const float want = std::min(4 * std::pow(s, static_cast<float>(c.power)), 1.0f);
    const float step = 4 * (std::pow(s, static_cast<float>(c.power)) -
                            std::pow(s - 1.0f / (SPECULAR_TABLE_SIZE - 1), static_cast<float>(c.power)));
    EXPECT_NEAR(highlight->light, want, step + 1e-5f) << c.power;
    EXPECT_EQ(highlight->texture_type, 0);
    EXPECT_FALSE(highlight->depth_writes);
  }
  // A lightmap coordinate past the map reads its nearest edge texel (the last column is black);
  // one that is not a number reads texel 0 (white).
  for (int y = 0; y < 4; y++) lm_GetPixels(lm)[3 + 4 * y] = 0x8000;
  struct Edge {
    float u;
    bool lit;
  };
  for (const Edge e : {Edge{9, false}, Edge{0.99f, false}, Edge{-4, true}, Edge{NAN, true}}) {
    f.uvls[0].lightmap_u = e.u;
    look(eye, {0, -1, 0.2f});
    std::vector<counted_draw> drawn;
    RecordCountedDraws(&drawn);
    RenderMine(0, 0, 1);
    RecordCountedDraws(nullptr);
    const counted_draw* highlight = nullptr;
    for (const counted_draw& d : drawn)
      if (d.alpha_type == 12) highlight = &d;
    ASSERT_NE(highlight, nullptr) << e.u;
    EXPECT_EQ(highlight->light > 0, e.lit) << e.u;
    // (The face itself carries the coordinate that is not a number into its own draw.)
    if (std::isfinite(e.u)) {
      EXPECT_EQ(CountingGlStats().non_finite, 0) << e.u;
    }
  }
  // "Specmapping" off: no highlight.
  Detail_settings.specular_mapping = false;
  look(eye, {0, -1, 0.2f});
  std::vector<counted_draw> drawn;
  RecordCountedDraws(&drawn);
  RenderMine(0, 0, 1);
  RecordCountedDraws(nullptr);
  for (const counted_draw& d : drawn) EXPECT_NE(d.alpha_type, 12);
  FreeLightmapEntryPool();
  bm_FreeBitmap(shiny_bitmap);
}

// ---- Fog ----

// The fog alpha of a vertex: with the eye in the fog room it grows with view depth; seen through
// a portal it grows with the depth behind the portal's plane along the line of sight. A fog depth
// of 0 or less fogs fully; a vertex as far from the plane as the eye gets none.
TEST_F(ViewEffects, FogDepthAndAlpha) {
  ASSERT_TRUE(MakeBoxRoomWithPortals(0, {0, 0, 0}, {20, 20, 20}, {{kMaxZ, 1, 0}}));
  ASSERT_TRUE(MakeBoxRoomWithPortals(1, {0, 0, 20}, {20, 20, 220}, {{kMinZ, 0, 0}}));
  Room_table[1].flags |= RF_FOG;
  const vector forward = {0, 0, 1};
  struct Case {
    const char* what;
    vector eye;
    int viewer_room;
    float fog_depth;
    vector vertex;
    float alpha;
  };
  const Case cases[] = {
      {"inside, half the depth", {10, 10, 30}, 1, 100, {10, 10, 80}, 0.5f},
      {"inside, off to the side", {10, 10, 30}, 1, 100, {0, 0, 55}, 0.25f},
      {"inside, beyond the depth", {10, 10, 30}, 1, 100, {10, 10, 200}, 1},
      {"inside, behind the eye", {10, 10, 30}, 1, 100, {10, 10, 25}, 0},
      {"outside, half the depth", {10, 10, 10}, 0, 100, {10, 10, 70}, 0.5f},
      {"outside, slanted line", {10, 10, 10}, 0, 100, {20, 10, 70}, 0.5f},
      {"outside, on the portal", {10, 10, 10}, 0, 100, {5, 5, 20}, 0},
      {"outside, level with the eye", {10, 10, 10}, 0, 100, {10, 0, 10}, 0},
      {"fog depth 0", {10, 10, 10}, 0, 0, {10, 10, 70}, 1},
      {"negative fog depth", {10, 10, 30}, 1, -5, {10, 10, 31}, 1},
  };
  for (const Case& c : cases) {
    Room_table[1].fog_depth = c.fog_depth;
    look(c.eye, forward);
    StartMineView(c.viewer_room, 1);
    Num_fogged_rooms = 0;
    BuildVisibleRoomList(c.viewer_room);
    matrix m;
    g3_GetUnscaledMatrix(&m);
    SetupRoomFog(1, &c.eye, &m, c.viewer_room);
    ASSERT_EQ(Room_fog.mode, c.viewer_room == 1 ? FOG_FROM_EYE : FOG_FROM_PORTAL) << c.what;
    EXPECT_NEAR(RoomFogAlpha(&c.vertex, &c.eye, &forward), c.alpha, 1e-4f) << c.what;
  }
  // With "DetailFog" off the room has no fog.
  Detail_settings.fog = false;
  const vector eye = {10, 10, 30}, far = {10, 10, 200};
  matrix m;
  g3_GetUnscaledMatrix(&m);
  SetupRoomFog(1, &eye, &m, 1);
  EXPECT_EQ(RoomFogAlpha(&far, &eye, &forward), 0);
}

// The fog pass draws each face of a fog room once more, untextured with vertex alpha, in the
// room's fog colour; none with "DetailFog" off.
TEST_F(ViewEffects, FogFacesAreDrawnOverTheRoom) {
  ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
  paint(0, plain_);
  Room_table[0].flags |= RF_FOG;
  Room_table[0].fog_depth = 30;
  for (bool on : {true, false}) {
    Detail_settings.fog = on;
    look({20, 20, 1}, {0, 0, 1});
    const std::vector<counted_draw> drawn = draw_mine(0);
    int fog = 0;
    for (const counted_draw& d : drawn) fog += d.alpha_type == 4 && d.texture_type == 0;
    EXPECT_EQ(fog, on ? 5 : 0) << "the five walls in view";
  }
}

}  // namespace
