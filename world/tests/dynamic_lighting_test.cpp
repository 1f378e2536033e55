// Dynamic lighting: exact texels under lights on a lightmapped floor and on the terrain, the
// restore afterwards, lights that add up, negative and cone lights, faces not drawn, borders,
// objects lit per vertex, the dedicated server and the small helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "files/lightmap.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "common/dedicated.h"
#include "files/cfile.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/lighting_kit.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/dynamic_lighting.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

using ks_test::ApproxDistanceModel;
using ks_test::EntryTexel;
using ks_test::KIT_BOX_MIN_Y;
using ks_test::LightmapTexelCentre;
using ks_test::LitTexel;

// One brightening channel of a white (k >= 0) light.
int Brighter(int old, double y, double k) {
  return old == 31 ? 31 : static_cast<int>(std::min(old + y * k * 31, 31.0));
}

class DynamicLighting : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::StartLightingWorld();
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {320, 320, 320}));
    ks_test::BuildKitBoxes();
    lm = lm_AllocLightmap(128, 128);
    std::memset(lm_GetPixels(lm), 0, 128 * 128 * 2);
    Frame_count = 10;
    // Floor: 16 x 16 texels of 10 units at (1, 1) of the lightmap, (10, 31, 0) everywhere.
    entry = ks_test::AttachFaceLightmap(0, KIT_BOX_MIN_Y, lm, 1, 1, 16, 16, 10, {80, 0, 80}, LitTexel(10, 31, 0));
    ASSERT_GE(entry, 0);
    CopyLightmapEntryEdges(entry);                        // the level's lightmaps come with their borders
    Room_table[0].faces[KIT_BOX_MIN_Y].render_frame = 9;  // drawn in the last frame
    GameLightmaps[lm].flags = 0;
  }
  void TearDown() override {
    RestoreDynamicLightmaps();
    ks_test::ClearKitRooms();
    FreeLightmapEntryPool();
    FreeTerrainTables();
    lm_ShutdownLightmaps();
    Dedicated_server = false;
    Detail_settings.specular_mapping = false;
  }
  std::vector<uint16_t> Snapshot() const { return {lm_GetPixels(lm), lm_GetPixels(lm) + 128 * 128}; }
  // The light a little above texel (i, j) of the floor.
  vector Above(int i, int j, float h) const {
    vector c = LightmapTexelCentre(entry, i, j);
    c.y += h;
    return c;
  }
  uint16_t lm = LM_NONE;
  int entry = -1;
};

TEST_F(DynamicLighting, WhiteLightGivesExactTexelsAndTheRestoreBringsTheStaticOnesBack) {
  const std::vector<uint16_t> before = Snapshot();
  const vector L = Above(8, 8, 50);
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, nullptr, 0);

  // Straight under the light: Y = 1 - 50 / 100 = 0.5; red 10 -> 25, green 31 stays, blue 0 -> 15.
  EXPECT_EQ(EntryTexel(entry, 8, 8), LitTexel(25, 31, 15));
  // The texels visited are those of the square around the light's foot: its plane circle has radius
  // (1 - 50 / 100) x 100 = 50, half-widths trunc((5 + 50) / 10 + 1) = 6 texels around u = v = 8.5,
  // so columns and rows 2 .. 14. Each follows the rule with its own approximate distance; texels
  // outside the square keep their value even where the distance is below the radius.
  for (int j = 0; j < 16; j++) {
    for (int i = 0; i < 16; i++) {
      bool visited = i >= 2 && i <= 14 && j >= 2 && j <= 14;
      double y = 1.0 - ApproxDistanceModel(L, LightmapTexelCentre(entry, i, j)) / 100.0;
      uint16_t want = visited && y > 0 ? LitTexel(Brighter(10, y, 1), 31, Brighter(0, y, 1)) : LitTexel(10, 31, 0);
      EXPECT_EQ(EntryTexel(entry, i, j), want) << i << "," << j;
    }
  }
  EXPECT_EQ(Num_dynamic_faces, 1);
  EXPECT_EQ(Lightmap_entries[entry].dynamic, 0);
  EXPECT_EQ(GameLightmaps[lm].flags & (LF_CHANGED | LF_RECT_VALID), LF_CHANGED | LF_RECT_VALID);
  // The touched marks are clear again between lights.
  EXPECT_EQ(Lightmap_entry_touched[entry >> 3] & (1 << (entry & 7)), 0);

  GameLightmaps[lm].flags = 0;
  RestoreDynamicLightmaps();
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Lightmap_entries[entry].dynamic, LME_NONE);
  EXPECT_EQ(Num_dynamic_faces, 0);
  EXPECT_EQ(Num_dynamic_lightmaps, 0);
  EXPECT_EQ(Dynamic_lightmap_memory_used, 0);
  EXPECT_EQ(GameLightmaps[lm].flags & (LF_CHANGED | LF_RECT_VALID), LF_CHANGED | LF_RECT_VALID);
}

TEST_F(DynamicLighting, TwoLightsAddUpOnOneSaveAndNegativeLightDarkens) {
  const std::vector<uint16_t> before = Snapshot();
  const vector L = Above(4, 4, 50);
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, nullptr, 0);
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(Num_dynamic_faces, 1);
  EXPECT_EQ(Num_dynamic_lightmaps, 1);
  // 10 -> 25 -> trunc(25 + 15.5) = 31 (capped); blue 0 -> 15 -> 30.
  EXPECT_EQ(EntryTexel(entry, 4, 4), LitTexel(31, 31, 30));

  RestoreDynamicLightmaps();
  EXPECT_EQ(Snapshot(), before);

  // Red -1 over red 10 at Y = 0.5: trunc(max(10 - 15.5, 0)) = 0; a channel at 31 is lowered too.
  ApplyLightingToRooms(&L, 0, 100, -1, -0.5f, 0, nullptr, 0);
  EXPECT_EQ(EntryTexel(entry, 4, 4), LitTexel(0, 23, 0));
  RestoreDynamicLightmaps();
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(DynamicLighting, ConeLightReachesAlongItsDirectionOnly) {
  // Light 40 above texel (8, 8), pointing straight down with a cone of 0.75: the texel under it
  // gets the full Y; a texel 45 degrees off (40 units along the plane) is outside the cone.
  const vector L = Above(8, 8, 40);
  const vector down = {0, -1, 0};
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, &down, 0.75f);
  EXPECT_EQ(EntryTexel(entry, 8, 8), LitTexel(Brighter(10, 0.6, 1), 31, Brighter(0, 0.6, 1)));
  EXPECT_EQ(EntryTexel(entry, 12, 8), LitTexel(10, 31, 0));
  EXPECT_EQ(EntryTexel(entry, 8, 12), LitTexel(10, 31, 0));
  RestoreDynamicLightmaps();

  // A cone of exactly 1 and a light touching the plane are handled without dividing by zero.
  const vector on_plane = Above(8, 8, 0);
  ApplyLightingToRooms(&on_plane, 0, 100, 1, 1, 1, &down, 1.0f);
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, &down, 1.0f);
  for (int j = 0; j < 16; j++)
    for (int i = 0; i < 16; i++) ASSERT_EQ(EntryTexel(entry, i, j) & 0x8000, 0x8000);
}

TEST_F(DynamicLighting, FacesNotDrawnLastFrameAndTheDedicatedServerAreLeftAlone) {
  const std::vector<uint16_t> before = Snapshot();
  const vector L = Above(8, 8, 50);
  Room_table[0].faces[KIT_BOX_MIN_Y].render_frame = 10;  // drawn this frame, not the last
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Num_dynamic_faces, 0);

  Room_table[0].faces[KIT_BOX_MIN_Y].render_frame = 9;
  Dedicated_server = true;
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(Snapshot(), before);
  // A light whose plane distance equals its radius is not skipped (only the texels around it).
  Dedicated_server = false;
  const vector edge = Above(8, 8, 100);
  ApplyLightingToRooms(&edge, 0, 100, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(Num_dynamic_faces, 1);
}

TEST_F(DynamicLighting, BordersCopyOutwardsAndStayInsideAnOwnLightmap) {
  const vector L = Above(0, 0, 30);
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, nullptr, 0);
  CopyLightmapEdges();
  uint16_t* px = lm_GetPixels(lm);
  for (int j = 0; j < 16; j++) {
    EXPECT_EQ(px[(1 + j) * 128 + 0], EntryTexel(entry, 0, j));
    EXPECT_EQ(px[(1 + j) * 128 + 17], EntryTexel(entry, 15, j));
  }
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(px[0 * 128 + 1 + i], EntryTexel(entry, i, 0));
    EXPECT_EQ(px[17 * 128 + 1 + i], EntryTexel(entry, i, 15));
  }
  EXPECT_EQ(px[0], EntryTexel(entry, 0, 0));
  EXPECT_EQ(px[17 * 128 + 17], EntryTexel(entry, 15, 15));

  // An entry that fills a lightmap of its own: no border outside it is written (ASan watches),
  // and the texels stay as they are.
  int own = AllocLightmapEntry(8, 8, 0, true);
  ASSERT_GE(own, 0);
  uint16_t* opx = lm_GetPixels(Lightmap_entries[own].lightmap);
  for (int k = 0; k < 64; k++) opx[k] = static_cast<uint16_t>(0x8000 | k);
  CopyLightmapEntryEdges(own);
  for (int k = 0; k < 64; k++) EXPECT_EQ(opx[k], 0x8000 | k);
}

TEST_F(DynamicLighting, SaveRoomRunsOutWithoutLosingTheRestore) {
  const std::vector<uint16_t> before = Snapshot();
  Dynamic_lightmap_memory_size = 100;  // less than one 16 x 16 entry
  const vector L = Above(8, 8, 50);
  ApplyLightingToRooms(&L, 0, 100, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Num_dynamic_faces, 0);
  Dynamic_lightmap_memory_size = DYNAMIC_LIGHTMAP_MEMORY_SIZE;
}

class TerrainLighting : public DynamicLighting {
 protected:
  void SetUp() override {
    DynamicLighting::SetUp();
    AllocTerrainTables();
    for (terrain_cell& c : Terrain_cells) {
      c.ypos = 0;
      c.r = c.g = c.b = 100;
      c.flags = 0;
    }
    BuildMinMaxTerrain();
    UpdateTerrainLightmaps();
    for (uint16_t h : Terrain_lightmaps) GameLightmaps[h].flags = 0;
  }
  static uint16_t TerrainTexel(int x, int z) {
    uint16_t h = Terrain_lightmaps[(z / 128) * 2 + x / 128];
    return lm_GetPixels(h)[(127 - z % 128) * 128 + x % 128];
  }
  static uint16_t Packed(int v) { return LM_PackTexel(v, v, v); }
};

TEST_F(TerrainLighting, CellsBrightenByTheirDistanceAndComeBack) {
  // A light 40 above cell (10, 10)'s sample point (168, 0, 168), radius 100: F = 0.6 there,
  // 100 + 0.6 x 255 = 253; at cell (12, 10) the distance is 40 + 8 + 4 = 52: 100 + 0.48 x 255.
  const vector L = {168, 40, 168};
  ApplyLightingToTerrain(&L, 10 * 256 + 10, 100, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(Terrain_cells[10 * 256 + 10].r, 253);
  EXPECT_EQ(TerrainTexel(10, 10), Packed(253));
  EXPECT_EQ(Terrain_cells[10 * 256 + 12].g, static_cast<int>(100 + 0.48 * 255));
  EXPECT_EQ(TerrainTexel(12, 10), Packed(static_cast<int>(100 + 0.48 * 255)));
  EXPECT_TRUE(Terrain_cells[10 * 256 + 10].flags & TCF_DYNAMIC_LIT);
  const lightmap& q0 = GameLightmaps[Terrain_lightmaps[0]];
  EXPECT_EQ(q0.flags & (LF_CHANGED | LF_RECT_VALID), LF_CHANGED | LF_RECT_VALID);
  EXPECT_LE(q0.changed_left, 10);
  EXPECT_GT(q0.changed_right, 12);
  EXPECT_LE(q0.changed_top, 117);
  EXPECT_GT(q0.changed_bottom, 117);
  // Other quarters are not touched.
  EXPECT_EQ(GameLightmaps[Terrain_lightmaps[3]].flags & LF_CHANGED, 0);

  RestoreDynamicLightmaps();
  EXPECT_EQ(Terrain_cells[10 * 256 + 10].r, 100);
  EXPECT_EQ(TerrainTexel(10, 10), Packed(100));
  EXPECT_EQ(TerrainTexel(12, 10), Packed(100));
  EXPECT_FALSE(Terrain_cells[10 * 256 + 10].flags & TCF_DYNAMIC_LIT);
  EXPECT_EQ(Num_dynamic_cells, 0);
}

TEST_F(TerrainLighting, FarQuarterTexelRowsRunDownwardsAndTheServerSkips) {
  // Cell (200, 130) lies in quarter 3, texel (72, 127 - 2).
  const vector L = {200 * 16 + 8, 20, 130 * 16 + 8};
  ApplyLightingToTerrain(&L, 130 * 256 + 200, 60, 0, 0, -1, nullptr, 0);
  int want_b = static_cast<int>(std::max(0.0, 100 - (1 - 20.0 / 60) * 255));
  EXPECT_EQ(Terrain_cells[130 * 256 + 200].b, want_b);
  EXPECT_EQ(lm_GetPixels(Terrain_lightmaps[3])[125 * 128 + 72], LM_PackTexel(100, 100, want_b));
  RestoreDynamicLightmaps();

  // A cone light sitting exactly on a sample point does not divide by zero.
  const vector on_point = {168, 0, 168};
  const vector down = {0, -1, 0};
  ApplyLightingToTerrain(&on_point, 10 * 256 + 10, 50, 1, 1, 1, &down, 0.5f);
  RestoreDynamicLightmaps();
  EXPECT_EQ(TerrainTexel(10, 10), Packed(100));

  Dedicated_server = true;
  ApplyLightingToTerrain(&L, 130 * 256 + 200, 60, 1, 1, 1, nullptr, 0);
  EXPECT_EQ(Num_dynamic_cells, 0);
}

TEST_F(DynamicLighting, ObjectsLitPerVertexAreListedAndResetAndAFullListLeavesThemAlone) {
  Detail_settings.specular_mapping = true;
  int on = ObjAllocate();
  ASSERT_GE(on, 0);
  object& o = Objects[on];
  o.type = OBJ_POWERUP;
  o.id = 0;
  o.handle = static_cast<uint32_t>(on);
  o.pos = {100, 100, 100};
  o.lightmap_object = 0;
  std::vector<object_effects> fx_record(1);
  std::memset(fx_record.data(), 0, sizeof(object_effects));
  o.effects = fx_record.data();
  o.effects->flags = EF_TRACK_ROOM_CHANGE;
  o.render_frame = 9;
  o.aabb_min = {95, 95, 95};
  o.aabb_max = {105, 105, 105};
  ObjLink(on, 0);

  const vector L = {100, 140, 100};  // 40 above: w = 0.6
  ApplyLightingToRooms(&L, 0, 100, 0.5f, 1, 0, nullptr, 0);
  EXPECT_EQ(Num_dynamic_lit_objects, 1);
  EXPECT_EQ(o.effects->dyn_light_listed, 1);
  EXPECT_TRUE(o.effects->flags & EF_DYNAMIC_SPECULAR);
  EXPECT_FLOAT_EQ(o.effects->dyn_light_strength, 60);
  EXPECT_NEAR(o.effects->dyn_color_r, 0.3, 1e-6);
  EXPECT_NEAR(o.effects->dyn_color_g, 0.6, 1e-6);
  // A second light adds its colour (capped at 1) and keeps the stronger specular light.
  ApplyLightingToRooms(&L, 0, 100, 0.5f, 1, 0, nullptr, 0);
  EXPECT_EQ(Num_dynamic_lit_objects, 1);
  EXPECT_NEAR(o.effects->dyn_color_g, 1.0, 1e-6);

  RestoreDynamicLightmaps();
  EXPECT_EQ(o.effects->dyn_light_listed, 0);
  EXPECT_FALSE(o.effects->flags & EF_DYNAMIC_SPECULAR);
  EXPECT_EQ(o.effects->dyn_color_g, 0);
  EXPECT_EQ(Num_dynamic_lit_objects, 0);

  // With 500 objects already listed, a further object is left as it is.
  Num_dynamic_lit_objects = MAX_DYNAMIC_LIT_OBJECTS;
  ApplyLightingToRooms(&L, 0, 100, 0.5f, 1, 0, nullptr, 0);
  EXPECT_EQ(o.effects->dyn_light_listed, 0);
  EXPECT_EQ(o.effects->dyn_color_r, 0);
  EXPECT_FALSE(o.effects->flags & EF_DYNAMIC_SPECULAR);
  Num_dynamic_lit_objects = 0;
  o.effects = nullptr;
  o.type = OBJ_NONE;
}

TEST_F(DynamicLighting, LightmappedObjectsAreLitInEachSubmodelsFrame) {
  // A model of a root quad and a child quad 100 along x, both in the z = 0 plane facing +z.
  ks_test::TempDir dir{"ks-light-model"};
  ks_test::BofModel m;
  m.radius = 150;
  m.maxs = {150, 30, 1};
  m.mins = {-30, -30, -1};
  for (int s = 0; s < 2; s++) {
    ks_test::BofSubmodel sm;
    sm.parent = s == 0 ? -1 : 0;
    sm.offset = s == 0 ? ks_test::BofVec{0, 0, 0} : ks_test::BofVec{100, 0, 0};
    sm.radius = 30;
    sm.name = s == 0 ? "root" : "child";
    sm.verts = {{-20, -20, 0}, {20, -20, 0}, {20, 20, 0}, {-20, 20, 0}};
    ks_test::BofFace f;
    f.corners = {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 1}};
    sm.faces = {f};
    m.submodels.push_back(sm);
  }
  m.submodels[0].values[0] = 1;  // one child
  const std::string path = dir.file("lit.bof");
  ASSERT_TRUE(ks_test::WriteBofFile(path, m));
  InitPolyModels();
  cf_AddSearchPath(dir.path());
  const int model = LoadPolyModel(path.c_str(), 0);
  ASSERT_GE(model, 0);
  ASSERT_EQ(Poly_models[model].n_models, 2);
  ASSERT_EQ(Poly_models[model].submodel[1].parent, 0);

  // One 4 x 4 entry of 10-unit texels per quad, in the submodel's own frame.
  matrix axes;
  vector back = {0, 0, -1};
  vm_MatrixFromForward(&axes, &back);
  int e[2];
  for (int s = 0; s < 2; s++) {
    e[s] = AllocLightmapEntry(4, 4, 0, false);
    ASSERT_GE(e[s], 0);
    lightmap_entry& le = Lightmap_entries[e[s]];
    le.lightmap = lm;
    le.x = static_cast<uint8_t>(40 + s * 10);
    le.y = 40;
    le.x_spacing = le.y_spacing = 10;
    le.normal = {0, 0, 1};
    le.upper_left = vector{0, 0, 0} - axes.rvec * 20 + axes.uvec * 20;
    for (int j = 0; j < 4; j++)
      for (int i = 0; i < 4; i++) EntryTexel(e[s], i, j) = LitTexel(10, 10, 10);
  }
  lightmap_object_face faces[2] = {};
  int on = ObjAllocate();
  ASSERT_GE(on, 0);
  object& o = Objects[on];
  o.type = OBJ_CLUTTER;
  o.handle = static_cast<uint32_t>(on);
  o.model_num = static_cast<int16_t>(model);
  o.pos = {500, 0, 0};
  vm_SetIdentity(&o.orient);
  o.render_frame = 9;
  o.aabb_min = {470, -30, -5};
  o.aabb_max = {630, 30, 5};
  ObjLink(on, 0);  // the lights search the objects of the rooms they reach
  o.lightmap_object = 1;
  o.lm_num_submodels = 2;
  for (int s = 0; s < 2; s++) {
    faces[s].num_verts = 4;
    faces[s].lmi_handle = static_cast<uint16_t>(e[s]);
    o.lm_num_faces[s] = 1;
    o.lm_faces[s] = &faces[s];
  }

  // 30 in front of texel (1, 2) of the child, radius 60: Y = 0.5 there; the root's face is 100 away.
  const vector at = LightmapTexelCentre(e[1], 1, 2);
  const vector L = {500 + 100 + at.x, at.y, 30};
  ApplyLightingToObjects(&L, 0, 60, 1, 0, 0, nullptr, 0);
  EXPECT_EQ(EntryTexel(e[1], 1, 2), LitTexel(static_cast<int>(10 + 0.5 * 31), 10, 10));
  EXPECT_EQ(EntryTexel(e[0], 1, 2), LitTexel(10, 10, 10));
  EXPECT_EQ(Num_dynamic_faces, 1);
  RestoreDynamicLightmaps();
  EXPECT_EQ(EntryTexel(e[1], 1, 2), LitTexel(10, 10, 10));

  // Turned half a turn about y, the child stands at x = 400 and faces -z.
  vm_MatrixFromAngles(&o.orient, 0, 0x8000, 0);
  const vector turned = {500 - 100 - at.x, at.y, -30};
  o.aabb_min = {370, -30, -5};
  ApplyLightingToObjects(&turned, 0, 60, 1, 0, 0, nullptr, 0);
  EXPECT_EQ(EntryTexel(e[1], 1, 2), LitTexel(static_cast<int>(10 + 0.5 * 31), 10, 10));
  RestoreDynamicLightmaps();
  o.type = OBJ_NONE;
  o.lightmap_object = 0;
  FreePolyModel(model);
}

TEST_F(DynamicLighting, LightFramesNestThirtyDeepAndNoFurther) {
  Light_pos = {10, 20, 30};
  Light_has_dir = false;
  matrix id;
  vm_SetIdentity(&id);
  const vector origin = {1, 2, 3};
  int entered = 0;
  while (StartLightInstance(&origin, &id)) entered++;
  EXPECT_EQ(entered, MAX_LIGHT_INSTANCE_DEPTH);
  EXPECT_FLOAT_EQ(Light_pos.x, 10 - 30 * 1);
  for (int i = 0; i < entered; i++) DoneLightInstance();
  EXPECT_FLOAT_EQ(Light_pos.x, 10);
  EXPECT_FLOAT_EQ(Light_pos.z, 30);
}

TEST(DynamicLightingHelpers, FloatToUbyteAndVolumeGrid) {
  InitDynamicLighting();
  struct {
    float x;
    int want;
  } cases[] = {{0.0f, 1}, {0.5f, 128}, {1.0f, 255}, {1.5f, 0}, {-0.1f, 0}, {1.0f / 255, 2}};
  for (const auto& c : cases) EXPECT_EQ(Float_to_ubyte(c.x), c.want) << c.x;
  // Everywhere in 0..1, including the table's own values: the first i with i / 255 above x.
  for (int k = 0; k <= 4 * 255; k++) {
    for (float x : {k / 1020.0f, static_cast<float>(k / 4) / 255.0f}) {
      int want = 255;
      for (int i = 0; i < 256; i++) {
        if (static_cast<float>(i) / 255.0f > x) {
          want = i;
          break;
        }
      }
      ASSERT_EQ(Float_to_ubyte(x), want) << x;
    }
  }

  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {25, 10, 5}));
  ks_test::BuildKitBoxes();
  Room_table[0].bbox_min = {0, 0, 0};
  Room_table[0].bbox_max = {25, 10, 5};
  Room_boxes_epoch++;
  int w = 0, h = 0, d = 0;
  EXPECT_EQ(GetRoomVolumeGridSize(0, &w, &h, &d), 6);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(d, 1);
  EXPECT_EQ(GetRoomVolumeGridSize(0, nullptr, nullptr, nullptr), 6);
  ks_test::ClearKitRooms();
}

}  // namespace
