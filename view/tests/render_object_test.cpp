// Object drawing on the offscreen renderer: the dispatch by render type and the draw flags, the
// attached-object rule, the rendered-AI list, the lighting from the room and the terrain, the
// effect record handed to the model drawer (read back from the drawer's state), the lightmapped
// draw's record, the level of detail, and a lit model in a room read back as pixels and written
// as a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "objects/vis_effect.h"
#include "platform/gamerand.h"
#include "game/frame_render.h"
#include "ai/ai_record.h"
#include "files/bitmap.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "game/game_main.h"
#include "common/game_mode.h"
#include "common/settings.h"
#include "common/game_time.h"
#include "multiplayer/multi_logos.h"
#include "common/netgame.h"
#include "objects/fireball.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "objects/splinter.h"
#include "platform/fix.h"
#include "platform/mem.h"
#include "physics/collide_table.h"
#include "player/player.h"
#include "tables/ship.h"
#include "render/g3.h"
#include "render/polymodel.h"
#include "render/polymodel_draw.h"
#include "render/rend_draw.h"
#include "savegame/demo.h"
#include "tests/support/bof_writer.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "files/cfile.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "services/game_module.h"
#include "view/screen_mode.h"
#include "multiplayer/multi_objects.h"
#include "view/mirrors.h"
#include "view/render_mine.h"
#include "view/render_object.h"
#include "render/view_globals.h"
#include "world/aabb.h"
#include "world/room.h"

using namespace ks_test;

namespace {

class ObjectDrawing : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    angle_InitTables();
    rend_SetClipWindow(0, 0, 640, 480, 0);
    rend_SetZBufferState(1);
    rend_SetZBufferWriteMask(1);
    rend_ClearScreen(0);
    ClearKitRooms();
    InitTextures();
    InitObjects();
    // No ship record: a player's ship would draw its ship's detail models in place of its own.
    InitShips();
    saved_detail_ = Detail_settings;
    Detail_settings.render_switch = false;  // as every level start leaves it
    Frame_count = 300;
    Game_time = 1;
    FunctionMode = 1;
    GameModeFlags = 1;
    Num_rendered_ai = 0;
    In_mirror_view = false;
    ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {40, 40, 60}));
    const int bm = bm_AllocBitmap(8, 8, 0);
    for (int i = 0; i < 64; i++) GameBitmaps[bm].pixels[i] = 0x8000 | 6 << 10 | 6 << 5 | 6;
    bitmaps_.push_back(bm);
    const int t = AllocateTextureSlot();
    Textures[t].image = bm;
    Textures[t].opacity = 1;
    for (int f = 0; f < Room_table[0].num_faces; f++) Room_table[0].faces[f].texture = static_cast<int16_t>(t);
    // A white box model of side 2 (its faces untextured, their normals outward).
    BofModel m = BoxChainModel(1);
    static const BofVec normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    for (int f = 0; f < 6; f++) m.submodels[0].faces[f].normal = normals[f];
    const std::string path = dir_.file("box.bof");
    ASSERT_TRUE(WriteBofFile(path, m));
    model_ = LoadPolyModel(path.c_str(), 0);
    ASSERT_GE(model_, 0);
    // The same box with its first face textured grey, for splinters.
    BofModel shard = BoxChainModel(1);
    shard.submodels[0].faces[0].texture = 0;
    shard.textures = {"grey.ogf"};
    const std::string shard_path = dir_.file("shard.bof");
    ASSERT_TRUE(WriteBofFile(shard_path, shard));
    shard_model_ = LoadPolyModel(shard_path.c_str(), 0);
    ASSERT_GE(shard_model_, 0);
    Poly_models[shard_model_].textures[0] = static_cast<int16_t>(t);
    look({20, 20, 0});
  }
  void TearDown() override {
    FreePolyModel(shard_model_);
    FreeAllObjects();
    ClearKitRooms();
    for (int b : bitmaps_) bm_FreeBitmap(b);
    FreePolyModel(model_);
    Detail_settings = saved_detail_;
    FunctionMode = 0;
    GameModeFlags = 0;
    Game_module_teams = 0;
    DemoState = DS_NONE;
    Netgame = netgame_info{};
    Viewer_object = nullptr;
    for (int p = 0; p < 4; p++) Players[p] = player{};
    InitShips();
    Current_object_lightmaps = nullptr;
    In_mirror_view = false;
  }
  // A 3D view from eye along forward.
  static void look(vector eye, vector forward = {0, 0, 1}) {
    vm_Normalize(&forward);
    matrix m;
    vm_MatrixFromForward(&m, &forward);
    g3_StartFrame(&eye, &m, 1);
  }
  // A model object in room 0, marked in view.
  int make(uint8_t type, vector at = {20, 20, 30}, uint8_t lighting = LT_NONE) {
    const int o = ObjCreate(OBJ_VIEWER, 0, 0, &at);  // any kind: only its type byte matters here
    EXPECT_GE(o, 0);
    object& obj = Objects[o];
    obj.type = type;
    obj.render_type = RT_POLYOBJ;
    obj.model_num = static_cast<int16_t>(model_);
    obj.lighting_type = lighting;
    obj.flags |= OF_IN_VIEW;
    obj.size = 2;
    return o;
  }
  // The effect record the drawer holds after drawing the object (cleared before).
  static model_effect effect_of(object* obj) {
    static const model_effect none{};
    SetPolymodelEffect(&none);
    RenderObject(obj);
    return GetPolymodelEffect();
  }

  detail_settings saved_detail_;
  std::vector<int> bitmaps_;
  // Whether drawing the object put its splinter (a grey square of side 8 ahead of the eye) on the
  // middle of the screen.
  bool splinter_drawn(object& obj) {
    obj.id = static_cast<uint16_t>(shard_model_);
    vm_SetIdentity(&obj.orient);
    obj.life_left = obj.life_time = 1;
    auto& sp = obj.type_state.splinter;
    sp.splinter_submodel = 0;
    sp.splinter_face = 0;
    const vector corners[4] = {{-4, -4, 0}, {4, -4, 0}, {4, 4, 0}, {-4, 4, 0}};
    for (int k = 0; k < 4; k++) sp.splinter_verts[k] = corners[k];
    rend_ClearScreen(0);
    RenderObject(&obj);
    return PixelAt(320, 240).r > 20;
  }
  int model_ = -1;
  int shard_model_ = -1;
  TempDir dir_;
};

// Render types: none and nothing draw nothing but count as drawn; splinters reach their drawer; an
// object not marked in view is only lit; free slots and ghosts are not drawn.
TEST_F(ObjectDrawing, DispatchByRenderType) {
  const int o = make(OBJ_CLUTTER);
  object& obj = Objects[o];
  for (uint8_t rt : {RT_NONE, RT_NOTHING, RT_SPLINTER}) {
    SCOPED_TRACE(static_cast<int>(rt));
    obj.render_type = rt;
    obj.flags = (obj.flags | OF_IN_VIEW) & ~OF_RENDERED;
    EXPECT_EQ(splinter_drawn(obj), rt == RT_SPLINTER);
    EXPECT_TRUE(obj.flags & OF_RENDERED);
    EXPECT_FALSE(obj.flags & OF_IN_VIEW);
    EXPECT_EQ(obj.render_frame, 300);
  }
  // While mirrors are drawn the object keeps its in-view flag for the normal pass.
  obj.flags |= OF_IN_VIEW;
  In_mirror_view = true;
  RenderObject(&obj);
  EXPECT_TRUE(obj.flags & OF_IN_VIEW);
  In_mirror_view = false;
  // Not in view: nothing drawn.
  obj.flags &= ~(OF_IN_VIEW | OF_RENDERED);
  EXPECT_FALSE(splinter_drawn(obj));
  EXPECT_FALSE(obj.flags & OF_RENDERED);
  // Ghosts are skipped.
  obj.type = OBJ_GHOST;
  obj.flags |= OF_IN_VIEW;
  EXPECT_FALSE(splinter_drawn(obj));
  obj.type = OBJ_CLUTTER;
}

// The attached-submodel mask: a debris piece shows only its own submodel, a dying ship only the
// pieces still on it; other objects, and a ship in flight, draw the whole model.
TEST_F(ObjectDrawing, DebrisAndADyingShipDrawOnlyTheirAttachedSubmodels) {
  // Submodel 0 ahead of the eye, submodel 1 far to its side.
  BofModel m = BoxChainModel(2);
  m.submodels[1].offset = {12, 0, 0};
  static const BofVec normals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  for (BofSubmodel& sm : m.submodels)
    for (int f = 0; f < 6; f++) sm.faces[f].normal = normals[f];
  const std::string path = dir_.file("two.bof");
  ASSERT_TRUE(WriteBofFile(path, m));
  const int two = LoadPolyModel(path.c_str(), 0);
  ASSERT_GE(two, 0);
  struct {
    const char* what;
    uint8_t type;
    uint32_t player_flags;
    int32_t mask;
    bool middle_drawn;
  } cases[] = {
      {"debris of submodel 1", OBJ_DEBRIS, 0, 1 << 1, false},
      {"debris of submodel 0", OBJ_DEBRIS, 0, 1 << 0, true},
      {"dying ship that lost submodel 0", OBJ_PLAYER, PLAYER_FLAGS_DYING, 1 << 1, false},
      {"dying ship with all its pieces", OBJ_PLAYER, PLAYER_FLAGS_DYING, -1, true},
      {"ship in flight", OBJ_PLAYER, 0, 1 << 1, true},
      {"robot", OBJ_ROBOT, 0, 0, true},
  };
  for (const auto& c : cases) {
    const int o = make(c.type);
    object& obj = Objects[o];
    obj.id = 0;
    obj.model_num = static_cast<int16_t>(two);
    vm_SetIdentity(&obj.orient);
    obj.subobj_flags = c.mask;
    Players[0].flags = c.player_flags;
    rend_ClearScreen(0);
    RenderObject(&obj);
    EXPECT_EQ(PixelAt(320, 240).r > 20, c.middle_drawn) << c.what;
    ObjDelete(o);
  }
  Players[0].flags = 0;
  FreePolyModel(two);
}

// An unknown render type ends the program.
TEST_F(ObjectDrawing, UnknownRenderTypeIsFatal) {
  const int o = make(OBJ_CLUTTER);
  Objects[o].render_type = 4;
  EXPECT_EXIT(RenderObject(&Objects[o]), ::testing::ExitedWithCode(1), "");
}

// An attached object is drawn only under a live parent that is drawn itself, is a powerup, or is
// a motionless non-ship.
TEST_F(ObjectDrawing, AttachedObjectsFollowTheirParent) {
  struct {
    const char* what;
    uint8_t parent_type, parent_render, parent_movement;
    bool stale;
    bool drawn;
  } cases[] = {
      {"drawn parent", OBJ_CLUTTER, RT_POLYOBJ, MT_PHYSICS, false, true},
      {"ship without render type", OBJ_PLAYER, RT_NONE, MT_NONE, false, false},
      {"still parent without render type", OBJ_BUILDING, RT_NONE, MT_NONE, false, true},
      {"moving parent without render type", OBJ_BUILDING, RT_NONE, MT_PHYSICS, false, false},
      {"powerup parent", OBJ_POWERUP, RT_NONE, MT_PHYSICS, false, true},
      {"parent gone", OBJ_CLUTTER, RT_POLYOBJ, MT_NONE, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int p = make(OBJ_CLUTTER, {10, 10, 30});
    const int o = make(OBJ_CLUTTER);
    Objects[p].type = c.parent_type;
    Objects[p].render_type = c.parent_render;
    Objects[p].movement_type = c.parent_movement;
    Objects[o].render_type = RT_SPLINTER;
    Objects[o].flags |= OF_ATTACHED;
    Objects[o].attach_parent = Objects[p].handle + (c.stale ? HANDLE_COUNT_INCREMENT : 0);
    EXPECT_EQ(splinter_drawn(Objects[o]), c.drawn);
    Objects[p].type = OBJ_CLUTTER;
    ObjDelete(o);
    ObjDelete(p);
  }
}

// AI objects drawn while a game is played join the list once a frame, however often they are drawn.
TEST_F(ObjectDrawing, RenderedAiListTakesEachObjectOnce) {
  const int a = make(OBJ_ROBOT);
  const int b = make(OBJ_ROBOT, {10, 20, 30});
  const int c = make(OBJ_CLUTTER, {30, 20, 30});
  Objects[a].control_type = CT_AI;
  Objects[b].control_type = CT_AI;
  In_mirror_view = true;  // keeps the in-view flag: the same frame draws them again
  for (int pass = 0; pass < 2; pass++)
    for (int o : {a, b, c}) RenderObject(&Objects[o]);
  ASSERT_EQ(Num_rendered_ai, 2);
  EXPECT_EQ(Rendered_ai_list[0], a);
  EXPECT_EQ(Rendered_ai_list[1], b);
  // The frame renderer empties the list; the next frame lists them again.
  Num_rendered_ai = 0;
  RenderObject(&Objects[b]);
  ASSERT_EQ(Num_rendered_ai, 1);
  EXPECT_EQ(Rendered_ai_list[0], b);
  // A full list takes no more.
  Num_rendered_ai = MAX_RENDERED_AI;
  Objects[a].flags |= OF_IN_VIEW;
  RenderObject(&Objects[a]);
  EXPECT_EQ(Num_rendered_ai, MAX_RENDERED_AI);
  // Outside a played game nothing is listed.
  Num_rendered_ai = 0;
  FunctionMode = 5;
  RenderObject(&Objects[a]);
  EXPECT_EQ(Num_rendered_ai, 0);
}

// Mine lighting: unlit objects and old models get white scalar light; gouraud objects directional
// light from the room grid with the effect offsets, at least 0.1 for robots, full for a ship with
// its headlight; lightmapped objects their lightmaps, set for the draw.
TEST_F(ObjectDrawing, LightingInTheMine) {
  room& rp = Room_table[0];
  rp.volume_width = rp.volume_height = rp.volume_depth = 1;
  rp.volume_lights = static_cast<uint8_t*>(mem_Alloc(1));
  rp.volume_lights[0] = 0;  // a dark room
  const int o = make(OBJ_ROBOT, {20, 20, 30}, LT_GOURAUD);
  object& obj = Objects[o];
  object_effects fx{};
  obj.effects = &fx;

  LightObjectInMine(&obj);  // no offsets asked for: full light
  EXPECT_EQ(Object_lighting.mode, OBJ_LIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(Object_lighting.r, 1);
  EXPECT_FLOAT_EQ(Object_lighting.direction.y, -1);

  fx.flags = 0x10;
  fx.dyn_color_r = 0.5f;
  LightObjectInMine(&obj);
  EXPECT_FLOAT_EQ(Object_lighting.r, 0.5f);
  EXPECT_FLOAT_EQ(Object_lighting.g, 0.1f);  // a robot keeps a little light
  EXPECT_FLOAT_EQ(Object_lighting.a, 1);

  obj.type = OBJ_PLAYER;
  obj.id = 1;
  Players[1].flags = PLAYER_FLAGS_HEADLIGHT;
  LightObjectInMine(&obj);
  EXPECT_FLOAT_EQ(Object_lighting.g, 1);
  obj.type = OBJ_ROBOT;

  obj.lighting_type = LT_NONE;
  LightObjectInMine(&obj);
  EXPECT_EQ(Object_lighting.mode, OBJ_LIGHT_SCALAR);
  EXPECT_FLOAT_EQ(Object_lighting.b, 1);

  // Lightmapped: the object's face lightmaps are handed to the drawer for this draw.
  obj.lighting_type = LT_LIGHTMAPS;
  obj.lightmap_object = 1;
  obj.effects = nullptr;
  Current_object_lightmaps = nullptr;
  RenderObject(&obj);
  EXPECT_EQ(Object_lighting.mode, OBJ_LIGHT_LIGHTMAPS);
  ASSERT_NE(Current_object_lightmaps, nullptr);
  EXPECT_EQ(Current_object_lightmaps->model, model_);
  EXPECT_EQ(Current_object_lightmaps->type, OBJ_ROBOT);
  obj.lightmap_object = 0;
}

// Terrain lighting: the object is always drawn; powerups stay fully lit.
TEST_F(ObjectDrawing, LightingOnTheTerrain) {
  const int o = make(OBJ_POWERUP, {20, 20, 30}, LT_GOURAUD);
  object& obj = Objects[o];
  obj.flags &= ~OF_IN_VIEW;
  LightObjectOnTerrain(&obj);
  EXPECT_TRUE(obj.flags & OF_IN_VIEW);
  EXPECT_EQ(Object_lighting.mode, OBJ_LIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(Object_lighting.r, 1);
  EXPECT_FLOAT_EQ(Object_lighting.a, 1);
  obj.render_type = RT_SPLINTER;  // neither a model nor a shot drawn as one
  LightObjectOnTerrain(&obj);
  EXPECT_EQ(Object_lighting.mode, OBJ_LIGHT_SCALAR);
}

// The effect record: fades, cloak, a timed effect, a fading powerup, specular light, and the
// engine glow and colours of player ships by game kind.
TEST_F(ObjectDrawing, EffectRecordByCase) {
  const int o = make(OBJ_ROBOT);
  object& obj = Objects[o];
  object_effects fx{};
  obj.effects = &fx;
  struct {
    const char* what;
    uint32_t fx_flags;
    uint32_t bits;
    float alpha;
  } cases[] = {
      {"nothing", 0, 0, 0},
      {"fading in (0x400)", 0x400, MEF_ALPHA, 0.5f * 0.92f + 0.08f},
      {"fading out (0x200)", 0x200, MEF_ALPHA, 0.5f * 0.92f + 0.08f},
      {"cloaked", EF_CLOAKED, MEF_ALPHA | MEF_DEFORM, 0.13f},
      {"timed effect", EF_DEFORM, MEF_DEFORM | MEF_COLOR, 0},
  };
  fx.fade_total = 2;
  fx.fade_time = 1;
  fx.deform_amount = 0.3f;
  fx.deform_time = 0.5f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fx.flags = c.fx_flags;
    obj.flags |= OF_IN_VIEW;
    const model_effect e = effect_of(&obj);
    EXPECT_EQ(e.flags, c.bits);
    if (c.bits & MEF_ALPHA) {
      EXPECT_FLOAT_EQ(e.alpha, c.alpha);
    }
    if (c.fx_flags == EF_DEFORM) {
      EXPECT_FLOAT_EQ(e.deform_range, 0.15f);
      EXPECT_FLOAT_EQ(e.mult_r, 1.0f);
      EXPECT_FLOAT_EQ(e.mult_g, 0.75f);
    }
  }
  obj.effects = nullptr;

  // A powerup with 2.5 s of life left fades; dynamic specular light on a powerup.
  obj.type = OBJ_POWERUP;
  obj.flags |= OF_USES_LIFELEFT | OF_IN_VIEW;
  obj.life_left = 2.5f;
  model_effect e = effect_of(&obj);
  EXPECT_EQ(e.flags, MEF_ALPHA | MEF_DEFORM);
  EXPECT_FLOAT_EQ(e.alpha, 0.5f);
  EXPECT_FLOAT_EQ(e.deform_range, 0.1f);
  obj.flags &= ~OF_USES_LIFELEFT;
  object_effects specular{};
  specular.flags = EF_DYNAMIC_SPECULAR;
  specular.dyn_light_r = 0.25f;
  obj.effects = &specular;
  obj.flags |= OF_IN_VIEW;
  e = effect_of(&obj);
  EXPECT_EQ(e.flags, MEF_SPECULAR);
  EXPECT_FLOAT_EQ(e.spec_r, 0.25f);
  obj.type = OBJ_CLUTTER;
  obj.flags |= OF_IN_VIEW;
  EXPECT_EQ(effect_of(&obj).flags, MEF_SPECULAR_TEX);
  obj.effects = nullptr;

  // Player ships: the engine glow alone in single player; the player's colour in a network game;
  // the team colour, also as glow colour, with two teams or more (a team index outside the table
  // uses colour 0).
  obj.type = OBJ_PLAYER;
  obj.id = 2;
  Players[2].afterburner_glow = 1;
  Players[2].thrust_glow = 0.5f;
  Players[2].team = 1;
  obj.flags |= OF_IN_VIEW;
  e = effect_of(&obj);
  EXPECT_EQ(e.flags, MEF_THRUSTER);
  EXPECT_FLOAT_EQ(e.thruster_length_scale, 1.0f);
  EXPECT_NEAR(e.thruster_size_scale, 3.5f * 1.5f, 0.31f);
  GameModeFlags = 4;
  obj.flags |= OF_IN_VIEW;
  e = effect_of(&obj);
  EXPECT_EQ(e.flags, MEF_THRUSTER | MEF_CUSTOM_COLOR);
  EXPECT_EQ(e.custom_color, 0x00FF00u);
  Game_module_teams = 2;
  obj.flags |= OF_IN_VIEW;
  e = effect_of(&obj);
  EXPECT_EQ(e.flags, MEF_THRUSTER | MEF_CUSTOM_COLOR | MEF_GLOW_COLOR);
  EXPECT_EQ(e.custom_color, 0x0020FFu);
  EXPECT_FLOAT_EQ(e.glow_b, 1.0f);
  EXPECT_FLOAT_EQ(e.glow_g, 32.0f / 255.0f);
  Players[2].team = 40;
  obj.flags |= OF_IN_VIEW;
  EXPECT_EQ(effect_of(&obj).custom_color, 0xFF0000u);
  EXPECT_EQ(GetPlayerTeamSlot(2), 40);
  Players[2].team = -1;
  EXPECT_EQ(GetPlayerTeamSlot(2), 0);
}

// Level of detail by view depth, with the complexity setting's factor and the fall-backs.
TEST_F(ObjectDrawing, LevelOfDetail) {
  const int o = make(OBJ_ROBOT);
  object& obj = Objects[o];
  obj.id = 5;
  object_info& oi = Object_info[5];
  const object_info saved = oi;
  oi.type = OBJ_ROBOT;
  oi.med_model_handle = 101;
  oi.lo_model_handle = 102;
  oi.med_lod_distance = 100;
  oi.lo_lod_distance = 200;
  struct {
    int complexity;
    float depth;
    int model;
  } cases[] = {{1, 99, model_}, {1, 150, 101}, {1, 250, 102}, {0, 61, 101}, {0, 59, model_}, {2, 230, 101}};
  for (const auto& c : cases) {
    Detail_settings.object_complexity = c.complexity;
    EXPECT_EQ(ObjectDrawModel(&obj, c.depth), c.model) << c.complexity << " " << c.depth;
  }
  Detail_settings.object_complexity = 1;
  oi.lo_model_handle = -1;
  EXPECT_EQ(ObjectDrawModel(&obj, 500), 101);
  oi.med_model_handle = -1;
  EXPECT_EQ(ObjectDrawModel(&obj, 500), model_);
  obj.lighting_type = LT_LIGHTMAPS;
  oi.med_model_handle = 101;
  EXPECT_EQ(ObjectDrawModel(&obj, 150), model_);
  oi = saved;
}

// The motion trail: a fast robot leaves fading copies along its last positions (none at rest, none
// with motion blur off); a slow one within its own size draws none.
TEST_F(ObjectDrawing, MotionTrailFollowsThePositionHistory) {
  const int o = make(OBJ_ROBOT, {20, 20, 30});
  object& robot = Objects[o];
  ObjAssignPositionHistory(&robot);
  const int rec = Obj_pos_history[o];
  ASSERT_GE(rec, 0);
  Game_time = 10;
  Pos_history_latest = 1;
  const vector history[3] = {{16, 20, 30}, {12, 20, 30}, {8, 20, 30}};
  const float ages[3] = {0.01f, 0.03f, 0.05f};
  for (int j = 0; j < 3; j++) {
    const int slot = (Pos_history_latest + j) % 3;
    Pos_history_pool[rec].pos[slot] = history[j];
    Pos_history_times[slot] = Game_time - ages[j];
  }
  auto trail_pixel = [&](float speed, bool blur) {
    const bool saved = Game_settings.motion_blur;
    Game_settings.motion_blur = blur;
    rend_ClearScreen(0);
    look({14, 20, 0});
    robot.phys.velocity = {speed, 0, 0};
    robot.flags |= OF_IN_VIEW;
    RenderObject(&robot);
    Game_settings.motion_blur = saved;
    g3Point pt{};
    const vector at = {11, 20, 30};  // between the second and third history positions
    g3_RotatePoint(&pt, &at);
    g3_ProjectPoint(&pt);
    return PixelAt(static_cast<int>(pt.sx), static_cast<int>(pt.sy)).g;
  };
  EXPECT_GT(trail_pixel(200, true), 20) << "12 copies reach back past the second position";
  EXPECT_EQ(trail_pixel(200, false), 0) << "motion blur off";
  EXPECT_EQ(trail_pixel(0, true), 0) << "at rest";
  EXPECT_EQ(trail_pixel(7, true), 0) << "n = 0";
  EXPECT_FLOAT_EQ(robot.pos.x, 20) << "the position is put back";
}

// A ship's damage glow: the ship-hit image over another player's ship, brighter with more recent
// damage, none below 0.02 of damage and none on the viewer's own ship; the rotating balls appear
// where the player code puts them, in their colours.
TEST_F(ObjectDrawing, ShipDecorations) {
  const int red = bm_AllocBitmap(8, 8, 0);
  const int white = bm_AllocBitmap(8, 8, 0);
  for (int i = 0; i < 64; i++) {
    GameBitmaps[red].pixels[i] = 0x8000 | 31 << 10;
    GameBitmaps[white].pixels[i] = 0xffff;
  }
  bitmaps_.push_back(red);
  bitmaps_.push_back(white);
  const int16_t saved_image = Fireballs[21].image;
  Fireballs[21].image = static_cast<int16_t>(red);
  const int o = make(OBJ_PLAYER, {20, 20, 30});
  object& ship = Objects[o];
  ship.id = 1;
  ship.model_num = -1;  // only the decorations show
  ship.size = 4;
  auto glow_red = [&](float damage, object* viewer) {
    rend_ClearScreen(0);
    Players[1].damage_flash = damage;
    Viewer_object = viewer;
    ship.flags |= OF_IN_VIEW;
    RenderObject(&ship);
    return PixelAt(320, 240).r;
  };
  const int none = glow_red(0.01f, nullptr);
  const int some = glow_red(5, nullptr);
  const int full = glow_red(40, nullptr);
  const int own = glow_red(40, &ship);
  EXPECT_EQ(none, 0) << "0.01 / 20 is below 0.001";
  EXPECT_GT(some, 10);
  EXPECT_GT(full, some);
  EXPECT_NEAR(full, static_cast<int>(0.4f * 255), 8);
  EXPECT_EQ(own, 0) << "the viewer's own ship";
  Players[1].damage_flash = 0;
  Viewer_object = nullptr;

  // Balls: look at where the player code puts the first one, from 10 units behind it.
  const int t = AllocateTextureSlot();
  Textures[t].image = white;
  Textures[t].in_use = 1;
  std::snprintf(Textures[t].name, sizeof Textures[t].name, "%s", "WhiteGlowingBall");
  const int saved0 = Textures[0].image;
  Textures[0].image = white;  // the fall-back when the name was looked up before it existed
  Players[1].num_balls = 1;
  Players[1].ball_r[0] = 0;
  Players[1].ball_g[0] = 0;
  Players[1].ball_b[0] = 1;
  vector ball_at{};
  PlayerGetBallPosition(&ball_at, 1, 0);
  look(ball_at - vector{0, 0, 10});
  rend_ClearScreen(0);
  ship.flags |= OF_IN_VIEW;
  RenderObject(&ship);
  const rgba8 ball = PixelAt(320, 240);
  EXPECT_GT(ball.b, 40) << "a blue ball";
  EXPECT_LT(ball.r, 10);
  Textures[0].image = saved0;
  Players[1].num_balls = 0;
  Fireballs[21].image = saved_image;
}

// A white box lit from above by a green room grid, drawn in a dark room and seen from above: its
// top shows green, the walls around it dark grey. The picture is written for a person to look at.
TEST_F(ObjectDrawing, LitModelInARoom) {
  room& rp = Room_table[0];
  rp.volume_width = rp.volume_height = rp.volume_depth = 1;
  rp.volume_lights = static_cast<uint8_t*>(mem_Alloc(1));
  rp.volume_lights[0] = 7 << 2;  // green light
  rp.pulse_time = 0;
  const int o = make(OBJ_CLUTTER, {20, 20, 20}, LT_GOURAUD);
  object& obj = Objects[o];
  object_effects fx{};
  fx.flags = 0x10;
  obj.effects = &fx;
  vm_MatrixFromAngles(&obj.orient, 0, 0x1000, 0);  // turned a little about the vertical
  look({20, 26, 14}, {0, -6, 6});
  RenderMine(0, 0, 1);
  DrawPostRenderList(0);
  RenderObject(&obj);

  auto seen_at = [](vector p) {
    g3Point pt{};
    g3_RotatePoint(&pt, &p);
    g3_ProjectPoint(&pt);
    return PixelAt(static_cast<int>(pt.sx), static_cast<int>(pt.sy));
  };
  const rgba8 top = seen_at({20, 21, 20});
  const rgba8 wall = PixelAt(20, 20);
  EXPECT_GT(top.g, 150) << "the top takes the room's green light";
  EXPECT_LT(top.r, 30);
  EXPECT_LT(top.b, 30);
  EXPECT_TRUE(PixelNear(wall, {49, 49, 49, wall.a}, 6)) << "the dark wall around it";
  obj.effects = nullptr;
  SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "view" / "lit_model.png", "lit model");
}

}  // namespace

// Sparkles fall off a powerup once the 1/30 s clock has run, as many as the first draw says, each a
// falling, colliding-free spark; a badly damaged robot crackles over its model, a healthy one never,
// and an object whose effects make it spark crackles in green.
TEST_F(ObjectDrawing, SparklesAndCrackles) {
  InitVisEffects();
  VisEffectDeleteAll();
  Room_table[0].last_render_time = Game_time;
  const auto effects_of = [](int id) {
    std::vector<const vis_effect*> found;
    for (int i = 0; i <= Highest_vis_effect_index; i++)
      if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == id) found.push_back(&Vis_effects[i]);
    return found;
  };

  const int p = make(OBJ_POWERUP, {20, 20, 30});
  object& powerup = Objects[p];
  powerup.last_pos = powerup.pos;
  Render_30hz_phase = 0;
  game_srand(7);
  RenderObject(&powerup);
  EXPECT_EQ(Num_vis_effects, 0) << "the sparkle clock has not run 1/30 s";
  Render_30hz_phase = 1.0f / 30.0f;
  game_srand(7);
  const int expected = game_rand() & 7;
  ASSERT_GT(expected, 0) << "the seed must make sparkles";
  game_srand(7);
  powerup.flags |= OF_IN_VIEW;
  RenderObject(&powerup);
  ASSERT_EQ(Num_vis_effects, expected);
  for (int i = 0; i <= Highest_vis_effect_index; i++) {
    const vis_effect& e = Vis_effects[i];
    if (e.type == VIS_NONE) continue;
    EXPECT_TRUE(e.id == FB_HOT_SPARK || e.id == FB_COOL_SPARK || e.id == FB_GREY_SPARK) << int(e.id);
    EXPECT_EQ(e.movement_type, 1);
    EXPECT_EQ(e.phys_flags & 0x10080u, 0x10080u) << "falls and tests no walls";
    EXPECT_FLOAT_EQ(e.mass, 1000);
    EXPECT_FLOAT_EQ(e.drag, 0.2f);
    EXPECT_GE(e.life_time, 0.25f);
    EXPECT_LE(e.life_time, 0.7f);
    EXPECT_EQ(e.lighting_color, 0x7FFF) << "an object without light sparkles white";
    EXPECT_LE(vm_Distance(&e.pos, &powerup.pos), powerup.size * 0.3f + 0.001f);
  }
  VisEffectDeleteAll();
  Render_30hz_phase = 0;

  const int r = make(OBJ_ROBOT, {20, 20, 35});
  object& robot = Objects[r];
  static ai_record ai{};
  robot.ai = &ai;
  Object_info[robot.id].hit_points = 100;
  const struct {
    float shields;
    bool crackles;
  } cases[] = {{1, true}, {29, true}, {50, false}, {-1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shields);
    VisEffectDeleteAll();
    robot.shields = c.shields;
    for (int frame = 0; frame < 300; frame++) {
      robot.flags |= OF_IN_VIEW;
      RenderObject(&robot);
    }
    const std::vector<const vis_effect*> bolts = effects_of(FB_ELECTRIC_BOLT);
    EXPECT_EQ(!bolts.empty(), c.crackles);
    for (const vis_effect* e : bolts) {
      EXPECT_EQ(e->flags, VF_USES_LIFELEFT | VF_EXPAND | VF_ATTACHED);
      EXPECT_EQ(e->attach_handle, robot.handle);
      EXPECT_EQ(e->attach_model, model_);
      EXPECT_LT(e->attach_vert_a, Poly_models[model_].submodel[e->attach_submodel].nverts);
      EXPECT_LT(e->attach_vert_b, Poly_models[model_].submodel[e->attach_submodel].nverts);
    }
  }

  // A healthy robot whose effects make it spark crackles in green.
  VisEffectDeleteAll();
  robot.shields = 100;
  object_effects fx{};
  fx.flags = 0x10000;
  robot.effects = &fx;
  for (int frame = 0; frame < 300; frame++) {
    robot.flags |= OF_IN_VIEW;
    RenderObject(&robot);
  }
  const std::vector<const vis_effect*> green = effects_of(FB_ELECTRIC_BOLT_FX);
  ASSERT_FALSE(green.empty());
  for (const vis_effect* e : green) EXPECT_EQ(e->lighting_color, 0x17E5);
  EXPECT_TRUE(effects_of(FB_ELECTRIC_BOLT).empty());
  robot.effects = nullptr;
  robot.ai = nullptr;
  Object_info[robot.id].hit_points = 0;
  VisEffectDeleteAll();
}

// An invulnerable ship shows where it was hit only while the hit is strong enough, and never on the
// viewer's own ship.
TEST_F(ObjectDrawing, InvulnerabilityHits) {
  // The invulnerability hit: only for an invulnerable ship that is not the viewer, from 0.05 up.
  const int bm = bm_AllocBitmap(8, 8, 0);
  for (int i = 0; i < 64; i++) GameBitmaps[bm].pixels[i] = 0xFFFF;
  bitmaps_.push_back(bm);
  const int16_t saved_image = Fireballs[FB_INVULNERABILITY_HIT].image;
  Fireballs[FB_INVULNERABILITY_HIT].image = static_cast<int16_t>(bm);
  const int o = make(OBJ_PLAYER, {20, 20, 30});
  object& ship = Objects[o];
  ship.render_type = RT_NONE;  // only the hit is drawn
  ship.id = 1;
  Players[1].objnum = o;
  Players[1].flags |= PLAYER_FLAGS_INVULNERABLE;
  Players[1].invul_hit_dir = {0, 0, -2};  // an approximate length of at least 1
  const struct {
    float hit;
    bool invulnerable;
    bool shown;
  } cases[] = {{1, true, true}, {0.05f, true, true}, {0.04f, true, false}, {1, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hit);
    Players[1].invul_hit = c.hit;
    Players[1].flags = c.invulnerable ? PLAYER_FLAGS_INVULNERABLE : 0;
    rend_ClearScreen(0);
    rend_SetZBufferWriteMask(1);
    DrawInvulnerabilityHit(&ship);
    g3Point pt{};
    vector c2{20, 20, 26};
    g3_RotatePoint(&pt, &c2);
    g3_ProjectPoint(&pt);
    const rgba8 px = PixelAt(static_cast<int>(pt.sx), static_cast<int>(pt.sy));
    EXPECT_EQ(px.r > 4, c.shown);
  }
  Viewer_object = &ship;
  Players[1].flags = PLAYER_FLAGS_INVULNERABLE;
  Players[1].invul_hit = 1;
  rend_ClearScreen(0);
  DrawInvulnerabilityHit(&ship);
  EXPECT_EQ(PixelAt(320, 240).r, 0) << "not on the viewer's own ship";
  Viewer_object = nullptr;
  Fireballs[FB_INVULNERABILITY_HIT].image = saved_image;
}

// A glass shard is drawn with its window's texture from either side, fainter as the glass is more
// see-through; a shard without a usable texture draws nothing.
TEST_F(ObjectDrawing, GlassShards) {
  const int white = bm_AllocBitmap(8, 8, 0);
  for (int i = 0; i < 64; i++) GameBitmaps[white].pixels[i] = 0xFFFF;
  bitmaps_.push_back(white);
  const int t = AllocateTextureSlot();
  Textures[t].image = white;
  const vector at{20, 20, 30};
  const int o = ObjCreate(OBJ_SHARD, 0, 0, &at);
  ASSERT_GE(o, 0);
  object& shard = Objects[o];
  ASSERT_EQ(shard.render_type, RT_SHARD);
  auto& tri = shard.type_state.shard;
  tri.shard_points[0] = {-6, -6, 0};
  tri.shard_points[1] = {6, -6, 0};
  tri.shard_points[2] = {0, 6, 0};
  for (int i = 0; i < 3; i++) {
    tri.shard_u[i] = tri.shard_points[i].x > 0 ? 1.0f : 0.0f;
    tri.shard_v[i] = tri.shard_points[i].y > 0 ? 1.0f : 0.0f;
  }
  const struct {
    const char* what;
    int texture;
    float opacity;
    vector normal;
    int min_grey, max_grey;
  } cases[] = {
      {"facing the viewer", t, 1, {0, 0, -1}, 240, 255},
      {"seen from behind", t, 1, {0, 0, 1}, 240, 255},
      {"half see-through", t, 0.5f, {0, 0, -1}, 145, 160},  // (0.5 x 0.8 + 0.2) x 255 = 153
      {"fully see-through", t, 0, {0, 0, -1}, 45, 56},      // 0.2 x 255 = 51
      {"no texture", -1, 1, {0, 0, -1}, 0, 0},
      {"texture out of range", 30000, 1, {0, 0, -1}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tri.shard_tmap = static_cast<int16_t>(c.texture);
    tri.shard_normal = c.normal;
    Textures[t].opacity = c.opacity;
    rend_ClearScreen(0);
    shard.flags |= OF_IN_VIEW;
    RenderObject(&shard);
    const rgba8 px = PixelAt(320, 240);
    EXPECT_GE(px.g, c.min_grey);
    EXPECT_LE(px.g, c.max_grey);
    EXPECT_EQ(px.r, px.g);
    EXPECT_TRUE(shard.flags & OF_RENDERED);
  }
  // Turned a quarter about the vertical, the shard shows its edge: nothing at the centre.
  tri.shard_tmap = static_cast<int16_t>(t);
  Textures[t].opacity = 1;
  vm_MatrixFromAngles(&shard.orient, 0, 0x4000, 0);
  rend_ClearScreen(0);
  shard.flags |= OF_IN_VIEW;
  RenderObject(&shard);
  EXPECT_LT(PixelAt(300, 240).g, 10) << "the shard lies along the line of sight";
  // Wholly behind the eye it is not drawn at all (and nothing is drawn in its place).
  vm_SetIdentity(&shard.orient);
  shard.pos = {20, 20, -30};
  rend_ClearScreen(0);
  shard.flags |= OF_IN_VIEW;
  RenderObject(&shard);
  EXPECT_EQ(PixelAt(320, 240).g, 0);
}

// The fog set-up of a fog room: from the eye inside it, from the nearest portal face the walk
// entered it through, none without such a record or with fog off; a room without fog leaves the
// state alone.
TEST_F(ObjectDrawing, RoomFogSetUp) {
  room& rp = Room_table[0];
  const bool saved_fog = Detail_settings.fog;
  const vector eye{20, 20, 2};
  matrix orient;
  vm_SetIdentity(&orient);
  const face& portal_face = rp.faces[1];
  const vector first = rp.verts[portal_face.vert_indices[0]];
  const struct {
    const char* what;
    bool fog_room, detail_fog, record;
    int viewer_room;
    int mode;
  } cases[] = {
      {"the eye inside", true, true, false, 0, FOG_FROM_EYE},
      {"through a portal", true, true, true, 3, FOG_FROM_PORTAL},
      {"no portal record", true, true, false, 3, FOG_NONE},
      {"fog switched off", true, false, true, 0, FOG_NONE},
      {"a room without fog", false, true, true, 0, 77},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rp.flags = c.fog_room ? (rp.flags | RF_FOG) : (rp.flags & ~RF_FOG);
    Detail_settings.fog = c.detail_fog;
    Num_fogged_rooms = c.record ? 1 : 0;
    Fogged_rooms[0] = {0, 1, 5.0f};
    Room_fog.mode = 77;
    SetupRoomFog(0, &eye, &orient, c.viewer_room);
    EXPECT_EQ(Room_fog.mode, c.mode);
    if (c.mode == FOG_FROM_EYE) {
      EXPECT_FLOAT_EQ(Room_fog.plane_normal.z, 1);
      EXPECT_FLOAT_EQ(Room_fog.plane_const, -2);
    }
    if (c.mode == FOG_FROM_PORTAL) {
      EXPECT_FLOAT_EQ(Room_fog.plane_normal * portal_face.normal, 1);
      EXPECT_FLOAT_EQ(Room_fog.plane_const, -(portal_face.normal * first));
      EXPECT_FLOAT_EQ(Room_fog.eye_distance, portal_face.normal * eye - portal_face.normal * first);
    }
  }
  // A face number out of the room's range gives no fog rather than a read past the faces.
  rp.flags |= RF_FOG;
  Detail_settings.fog = true;
  Num_fogged_rooms = 1;
  Fogged_rooms[0] = {0, 500, 5.0f};
  SetupRoomFog(0, &eye, &orient, 3);
  EXPECT_EQ(Room_fog.mode, FOG_NONE);
  rp.flags &= ~RF_FOG;
  Num_fogged_rooms = 0;
  Detail_settings.fog = saved_fog;
}

// Effects from the world around the object: the fog of its room, the sun's highlight outside, the
// level's light from above, and a player's logo while logos are shown.
TEST_F(ObjectDrawing, EffectsFromTheWorld) {
  const detail_settings saved = Detail_settings;
  room& rp = Room_table[0];
  rp.fog_depth = 40;
  rp.fog_color[0] = 0.5f;
  const vector eye{20, 20, 0};
  matrix orient;
  vm_SetIdentity(&orient);
  Detail_settings.fog = true;
  const int o = make(OBJ_ROBOT);
  object& obj = Objects[o];

  // Fog: only in a fog room whose set-up ran for this room.
  const struct {
    const char* what;
    bool fog_room;
    int setup_room;
    bool fogged;
  } fog_cases[] = {{"fog room, set up", true, 0, true},
                   {"fog room, set up for another", true, 5, false},
                   {"room without fog", false, 0, false}};
  for (const auto& c : fog_cases) {
    SCOPED_TRACE(c.what);
    rp.flags = c.fog_room ? (rp.flags | RF_FOG) : (rp.flags & ~RF_FOG);
    SetupRoomFog(0, &eye, &orient, 0);
    if (c.setup_room != 0) Room_fog.roomnum = c.setup_room;
    obj.flags |= OF_IN_VIEW;
    const model_effect e = effect_of(&obj);
    EXPECT_EQ((e.flags & MEF_FOG) != 0, c.fogged);
    if (c.fogged) {
      EXPECT_FLOAT_EQ(e.fog_depth, 40);
      EXPECT_FLOAT_EQ(e.fog_r, 0.5f);
      EXPECT_EQ(e.fog_mode, MODEL_FOG_FROM_VIEWER);
      EXPECT_FLOAT_EQ(e.fog_plane_normal.z, 1);
    }
  }
  rp.flags &= ~RF_FOG;
  Room_fog.mode = FOG_NONE;

  // Light from above on robots and ships only.
  Detail_settings.render_switch = true;
  obj.flags |= OF_IN_VIEW;
  model_effect e = effect_of(&obj);
  EXPECT_EQ(e.flags, MEF_BUMP_LIGHT);
  EXPECT_FLOAT_EQ(e.bump_light_pos.y, obj.pos.y + 100);
  EXPECT_FLOAT_EQ(e.bump_light_pos.x, obj.pos.x);
  obj.type = OBJ_CLUTTER;
  obj.flags |= OF_IN_VIEW;
  EXPECT_EQ(effect_of(&obj).flags, 0u);
  Detail_settings.render_switch = false;

  // The sun's highlight: outside, lit per vertex, specular mapping on, effects without their own
  // highlight, and a kind that does not refuse it.
  object_effects fx{};
  obj.effects = &fx;
  obj.id = 7;
  const object_info saved_info = Object_info[7];
  Object_info[7].type = OBJ_CLUTTER;
  Object_info[7].flags = 0;
  const struct {
    const char* what;
    bool outside, specmapping;
    uint8_t lighting;
    uint32_t fx_flags;
    int32_t kind_flags;
    uint8_t type;
    uint32_t bits;
  } sun_cases[] = {
      {"clutter outside", true, true, LT_GOURAUD, 0, 0, OBJ_CLUTTER, MEF_SPECULAR_TEX},
      {"powerup outside", true, true, LT_GOURAUD, 0, 0, OBJ_POWERUP, MEF_SPECULAR},
      {"inside", false, true, LT_GOURAUD, 0, 0, OBJ_CLUTTER, 0},
      {"specular mapping off", true, false, LT_GOURAUD, 0, 0, OBJ_CLUTTER, 0},
      {"unlit", true, true, LT_NONE, 0, 0, OBJ_CLUTTER, 0},
      {"kind refuses it", true, true, LT_GOURAUD, 0, OIF_NO_SPECULAR, OBJ_CLUTTER, 0},
  };
  for (const auto& c : sun_cases) {
    SCOPED_TRACE(c.what);
    Detail_settings.specular_mapping = c.specmapping;
    obj.lighting_type = c.lighting;
    fx.flags = c.fx_flags;
    obj.type = c.type;
    Object_info[7].type = c.type;
    Object_info[7].flags = c.kind_flags;
    obj.room = c.outside ? static_cast<int>(0x80000000u | 5) : 0;
    obj.flags |= OF_IN_VIEW;
    const model_effect out = effect_of(&obj);
    EXPECT_EQ(out.flags & (MEF_SPECULAR | MEF_SPECULAR_TEX), c.bits);
    if (c.bits) {
      EXPECT_FLOAT_EQ(out.spec_r, 1);
      EXPECT_FLOAT_EQ(out.spec_intensity, Object_lighting.a) << "the light's fourth value";
      EXPECT_LT(out.spec_light_pos.x, obj.pos.x - 1000) << "against the sun's direction";
    }
  }
  obj.room = 0;
  obj.effects = nullptr;
  Object_info[7] = saved_info;

  // A player's logo, while logos are shown and the logo texture is in use.
  obj.type = OBJ_PLAYER;
  obj.id = 2;
  const int logo = AllocateTextureSlot();
  Players[2].custom_texture = logo;
  const struct {
    bool shown, in_use, image;
    bool drawn;
  } logo_cases[] = {{true, true, true, true},
                    {false, true, true, false},
                    {true, false, true, false},
                    {true, true, false, false}};  // no logo received yet
  for (const auto& c : logo_cases) {
    MultiSetLogoState(c.shown);
    Textures[logo].in_use = c.in_use;
    Textures[logo].image = c.image ? bitmaps_[0] : 0;
    obj.flags |= OF_IN_VIEW;
    e = effect_of(&obj);
    EXPECT_EQ((e.flags & MEF_CUSTOM_TEXTURE) != 0, c.drawn) << c.shown << c.in_use << c.image;
    if (c.drawn) {
      EXPECT_EQ(e.custom_texture, logo);
    }
  }
  Players[2].custom_texture = 30000;  // a slot out of range is no logo
  MultiSetLogoState(true);
  Textures[logo].image = bitmaps_[0];
  obj.flags |= OF_IN_VIEW;
  EXPECT_FALSE(effect_of(&obj).flags & MEF_CUSTOM_TEXTURE);
  Textures[logo].in_use = 1;
  Detail_settings = saved;
}

// A white box deep in a red fog room, seen from inside the room, takes the fog's colour; with fog
// switched off it stays white.
TEST_F(ObjectDrawing, ModelSinksIntoItsRoomsFog) {
  const detail_settings saved = Detail_settings;
  room& rp = Room_table[0];
  rp.flags |= RF_FOG;
  rp.fog_depth = 10;
  rp.fog_color[0] = 1;
  rp.fog_color[1] = rp.fog_color[2] = 0;
  const int o = make(OBJ_CLUTTER, {20, 20, 30});
  object& obj = Objects[o];
  obj.size = 4;
  const vector eye{20, 20, 0};
  matrix orient;
  vm_SetIdentity(&orient);
  // A frame's room drawing has switched textures on before (after the renderer's start the texture
  // state is unknown, and the fog pass's untextured request would send nothing).
  rend_SetTextureType(1);
  auto centre_after_drawing = [&](bool fog) {
    Detail_settings.fog = fog;
    look(eye);
    rend_ClearScreen(0);
    SetupRoomFog(0, &eye, &orient, 0);
    obj.flags |= OF_IN_VIEW;
    RenderObject(&obj);
    return PixelAt(320, 240);
  };
  const rgba8 clear = centre_after_drawing(false);
  const rgba8 fogged = centre_after_drawing(true);
  EXPECT_GT(clear.g, 200) << "the white box";
  EXPECT_GT(fogged.r, 200);
  EXPECT_LT(fogged.g, 30) << "30 units into fog 10 units deep: all fog";
  rp.flags &= ~RF_FOG;
  Room_fog.mode = FOG_NONE;
  Detail_settings = saved;
}

// Another player's ship seen from the local ship in a network game: the scene both decorations
// share, with the local ship at the eye looking down the room.
class OtherPlayers : public ObjectDrawing {
 protected:
  void SetUp() override {
    ObjectDrawing::SetUp();
    memset(AABB_room_checksums, 0, sizeof AABB_room_checksums);  // a new mine: every room's boxes
    ComputeAABB(true);                                           // the face boxes the ray walks
    GameModeFlags = 4;
    Player_num = 0;
    const vector eye{20, 20, 2};
    me_ = ObjCreate(OBJ_VIEWER, 0, 0, &eye);
    ASSERT_GE(me_, 0);
    Objects[me_].type = OBJ_PLAYER;
    Objects[me_].id = 0;
    Objects[me_].size = 1;
    Player_object = Viewer_object = &Objects[me_];
    ship_ = make(OBJ_PLAYER, {20, 20, 40});
    Objects[ship_].id = 1;
    Objects[ship_].model_num = -1;  // only the decorations show
    NetPlayers[1].join_state = JOIN_PLAYING;
    std::snprintf(Players[1].callsign, sizeof Players[1].callsign, "%s", "HHHH");
    look({20, 20, 0});
  }
  void TearDown() override {
    NetPlayers[1] = netplayer{};
    Typing_players = 0;
    Player_object = nullptr;
    ObjectDrawing::TearDown();
  }
  // The ways the view of the other ship can be spoilt; each hides both decorations.
  enum spoiler { NONE, NOT_NETWORK, NOT_PLAYING, CLOAKED, FACING_AWAY, BLOCKED, OWN_SHIP };
  void spoil(spoiler s) {
    static object_effects cloak{};
    cloak.flags = EF_CLOAKED;
    object& ship = Objects[ship_];
    switch (s) {
      case NONE: break;
      case NOT_NETWORK: GameModeFlags = 1; break;
      case NOT_PLAYING: NetPlayers[1].join_state = JOIN_WAIT_OBJECTS; break;
      case CLOAKED: ship.effects = &cloak; break;
      case FACING_AWAY: vm_MatrixFromAngles(&Objects[me_].orient, 0, 0x8000, 0); break;
      case BLOCKED: ship.pos = {20, 20, 70}; break;  // behind the room's far wall
      case OWN_SHIP: ship.id = 0; break;
    }
  }
  void unspoil() {
    GameModeFlags = 4;
    NetPlayers[1].join_state = JOIN_PLAYING;
    Objects[ship_].effects = nullptr;
    Objects[ship_].id = 1;
    vm_SetIdentity(&Objects[me_].orient);
    Objects[ship_].pos = {20, 20, 40};
  }
  rgba8 seen_at(vector p) {
    g3Point pt{};
    g3_RotatePoint(&pt, &p);
    g3_ProjectPoint(&pt);
    return PixelAt(static_cast<int>(pt.sx), static_cast<int>(pt.sy));
  }
  static constexpr const char* spoiler_names[] = {"shown",           "not a network game", "not playing", "cloaked",
                                                  "behind the nose", "out of sight",       "own ship"};
  int me_ = -1, ship_ = -1;
};

// The typing indicator: over the ship of a player who types, only while every condition holds; a
// ship too far from the viewer or a player who is not typing shows none.
TEST_F(OtherPlayers, TypingIndicator) {
  const int white = bm_AllocBitmap(8, 8, 0);
  for (int i = 0; i < 64; i++) GameBitmaps[white].pixels[i] = 0xFFFF;
  bitmaps_.push_back(white);
  const int t = AllocateTextureSlot();
  Textures[t].image = white;
  std::snprintf(Textures[t].name, sizeof Textures[t].name, "%s", "TypingIndicator");
  Typing_players = 1u << 1;
  const vector above{20, 25, 40};
  for (spoiler s : {NONE, NOT_NETWORK, NOT_PLAYING, CLOAKED, FACING_AWAY, BLOCKED, OWN_SHIP}) {
    SCOPED_TRACE(spoiler_names[s]);
    spoil(s);
    rend_ClearScreen(0);
    Objects[ship_].flags |= OF_IN_VIEW;
    RenderObject(&Objects[ship_]);
    const rgba8 px = seen_at(Objects[ship_].pos + vector{0, 5, 0});
    if (s == NONE) {
      EXPECT_NEAR(px.g, 200, 8) << "white at alpha 200";
    } else {
      EXPECT_EQ(px.g, 0);
    }
    unspoil();
  }
  // Not typing; too far from the viewer.
  Typing_players = 0;
  rend_ClearScreen(0);
  DrawTypingIndicator(&Objects[ship_]);
  EXPECT_EQ(seen_at(above).g, 0);
  Typing_players = 1u << 1;
  Objects[me_].pos.z = -800;
  rend_ClearScreen(0);
  DrawTypingIndicator(&Objects[ship_]);
  EXPECT_EQ(seen_at(above).g, 0);
}

// Callsigns: in the colour the game module answers for the ship, only within the display angle,
// hidden by a negative colour, and never asked for while names are off.
TEST_F(OtherPlayers, PlayerNames) {
  TempDir fonts;
  FontDesc desc;
  desc.height = 12;
  ASSERT_TRUE(WriteGameFontFiles(fonts.path(), desc));
  ASSERT_TRUE(cf_AddSearchPath(fonts.path()));
  InitGameFonts();
  grtext_SetClipWindow(0, 0, 640, 480);
  Max_window_w = 640;
  Max_window_h = 480;
  SetGameWindowSize(640, 480);
  static std::vector<int32_t> asked;
  static int32_t answer;
  asked.clear();
  static const game_module_calls module{[](int event, dllinfo* info) {
    if (event != 1571) return;
    asked.push_back(info->subject_handle);
    info->result = answer;
  }};
  GameModuleInstallTestCalls(&module);
  ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
  auto green_near_ship = [&]() {
    rend_ClearScreen(0);
    Objects[ship_].flags |= OF_IN_VIEW;
    RenderObject(&Objects[ship_]);
    int green = 0;
    for (int y = 200; y < 280; y++)
      for (int x = 260; x < 380; x++)
        if (PixelAt(x, y).g > 100) green++;
    return green;
  };
  answer = 0x00FF00;
  SetPlayerNameDisplayAngle(-1);
  EXPECT_EQ(green_near_ship(), 0) << "names off";
  EXPECT_TRUE(asked.empty());
  SetPlayerNameDisplayAngle(90);  // within 45 degrees either side: cos >= tan(45)
  EXPECT_NEAR(Name_display_tan, std::tan(45 * 3.14f / 180), 1e-6);
  for (spoiler s : {NONE, NOT_NETWORK, NOT_PLAYING, CLOAKED, FACING_AWAY, BLOCKED, OWN_SHIP}) {
    SCOPED_TRACE(spoiler_names[s]);
    spoil(s);
    asked.clear();
    const int green = green_near_ship();
    if (s == NONE) {
      EXPECT_GT(green, 40) << "the callsign in green";
      EXPECT_EQ(asked, std::vector<int32_t>{static_cast<int32_t>(Objects[ship_].handle)});
    } else {
      EXPECT_EQ(green, 0);
    }
    unspoil();
  }
  answer = -1;
  EXPECT_EQ(green_near_ship(), 0) << "the module hides it";
  // Off to the side, outside a narrow display angle.
  answer = 0x00FF00;
  SetPlayerNameDisplayAngle(10);
  Objects[ship_].pos = {35, 20, 20};
  EXPECT_EQ(green_near_ship(), 0);
  Objects[ship_].pos = {20, 20, 40};
  EXPECT_GT(green_near_ship(), 40);
  SetPlayerNameDisplayAngle(-5);
  EXPECT_FLOAT_EQ(Name_display_tan, -1);
  GameModuleInstallTestCalls(nullptr);
  FreeGameDLL();
  grtext_Reset();
  grfont_FreeAll();
  FreeFontTemplate();
  cf_ClearSearchPaths();
}

namespace {

// A room of 40 x 40 x 60 with a mirror on its near wall (z = 0), fog, a small lamp hanging in front
// of the mirror and three scorch marks on the floor in front of the mirror; the player's ship (the
// white box) is the viewer, standing at the eye and looking at the mirror.
class MirrorRoom : public ObjectDrawing {
 protected:
  static uint16_t rgb(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }
  int solid(uint16_t pixel, float opacity = 1, uint32_t flags = 0) {
    const int b = bm_AllocBitmap(8, 8, 0);
    for (int i = 0; i < 64; i++) GameBitmaps[b].pixels[i] = pixel;
    bitmaps_.push_back(b);
    const int t = AllocateTextureSlot();
    Textures[t].image = b;
    Textures[t].opacity = opacity;
    Textures[t].flags = flags;
    return t;
  }
  // A bitmap bright (or, for a scorch, dark) in the middle and fading to the edge.
  int radial(bool dark) {
    const int b = bm_AllocBitmap(32, 32, 0);
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        const float r = std::sqrt((x - 15.5f) * (x - 15.5f) + (y - 15.5f) * (y - 15.5f)) / 16;
        const float k = std::max(0.0f, 1 - r);
        const int c = static_cast<int>(31 * (dark ? 1 - 0.9f * k : k));
        GameBitmaps[b].pixels[x + 32 * y] = rgb(c, c, c);
      }
    bitmaps_.push_back(b);
    return b;
  }
  void SetUp() override {
    saved_scorch_texture_count_ = Num_scorch_textures;
    std::copy(Scorch_textures, Scorch_textures + MAX_SCORCH_TEXTURES, saved_scorch_textures_);
    ObjectDrawing::SetUp();
    ClearKitRooms();
    std::vector<vector> verts;
    for (int i = 0; i < 8; i++)
      verts.push_back({(i & 1) ? 40.0f : 0.0f, (i & 2) ? 40.0f : 0.0f, (i & 4) ? 60.0f : 0.0f});
    for (vector p : {vector{11.7f, 25.7f, 3}, {12.3f, 25.7f, 3}, {12.3f, 26.3f, 3}, {11.7f, 26.3f, 3}})
      verts.push_back(p);
    ASSERT_TRUE(BuildKitRoom(0, verts,
                             {{{0, 2, 6, 4}, {1, 0, 0}},
                              {{1, 3, 7, 5}, {-1, 0, 0}},
                              {{0, 1, 5, 4}, {0, 1, 0}},
                              {{2, 3, 7, 6}, {0, -1, 0}},
                              {{0, 1, 3, 2}, {0, 0, 1}},
                              {{4, 5, 7, 6}, {0, 0, -1}},
                              {{8, 9, 10, 11}, {0, 0, 1}}}));
    BuildKitBoxes();
    collide_init_table();
    room& rp = Room_table[0];
    const int wall = solid(rgb(14, 12, 10));
    for (int f = 0; f < 6; f++) rp.faces[f].texture = static_cast<int16_t>(wall);
    rp.faces[KIT_BOX_MIN_Y].texture = static_cast<int16_t>(solid(rgb(15, 16, 18)));
    mirror_ = solid(rgb(14, 18, 24), 0.15f, TXF_MIRROR);
    rp.faces[KIT_BOX_MIN_Z].texture = static_cast<int16_t>(mirror_);
    rp.mirror_face = KIT_BOX_MIN_Z;
    ConsolidateMineMirrors();
    const int lamp = solid(rgb(31, 30, 24), 1, TXF_EMITS_LIGHT);
    Textures[lamp].light_red = 1;
    Textures[lamp].light_green = 0.85f;
    Textures[lamp].light_blue = 0.5f;
    rp.faces[6].texture = static_cast<int16_t>(lamp);
    rp.faces[6].flags |= FF_MAY_GLOW | FF_HAS_LIGHTMAP;
    saved_corona_ = Fireballs[FB_STAR_FLARE_6].image;
    Fireballs[FB_STAR_FLARE_6].image = static_cast<int16_t>(radial(false));
    rp.flags |= RF_FOG;
    rp.fog_depth = 80;
    rp.fog_color[0] = 0.3f;
    rp.fog_color[1] = 0.45f;
    rp.fog_color[2] = 0.9f;
    ResetScorches();
    // The scorch texture list lives as long as the program and names texture slots, which an
    // earlier test may have filled or handed out before: the marks here start it empty.
    Num_scorch_textures = 0;
    const int scorch = AllocateTextureSlot();
    Textures[scorch].image = radial(true);
    for (vector p : {vector{14, 0, 7}, {22, 0, 8}, {27, 0, 6.5f}}) AddScorchMark(0, KIT_BOX_MIN_Y, &p, scorch, 2.5f);
    ResetLightGlows();
    Detail_settings.mirrored_surfaces = true;
    Detail_settings.fog = true;
    Detail_settings.coronas = true;
    Detail_settings.scorch_marks = true;
    Player_num = 0;
    ship_ = make(OBJ_PLAYER, eye_);
    Objects[ship_].id = 0;
    Player_object = Viewer_object = &Objects[ship_];
  }
  void TearDown() override {
    Fireballs[FB_STAR_FLARE_6].image = saved_corona_;
    ResetLightGlows();
    ResetScorches();
    Num_scorch_textures = saved_scorch_texture_count_;
    std::copy(saved_scorch_textures_, saved_scorch_textures_ + MAX_SCORCH_TEXTURES, Scorch_textures);
    Rendering_main_view = false;
    Player_object = nullptr;
    ObjectDrawing::TearDown();
  }
  // Frames as the frame renderer draws them: glows seen, the mine, the list, the fade.
  void frames(int count) {
    Frametime = 0.1f;
    for (int i = 0; i < count; i++) {
      ClearLightGlowSeenBits();
      rend_ClearScreen(0);
      rend_ClearZBuffer();
      look(eye_, forward_);
      Frame_count++;
      ClearRoomRotatedFrames();
      Rendering_main_view = true;
      Num_postrenders = 0;
      RenderMine(0, 0, 1);
      DrawPostRenderList(0);
      Rendering_main_view = false;
      FadeLightGlows();
    }
  }
  static rgba8 seen_at(vector p) {
    g3Point pt{};
    g3_RotatePoint(&pt, &p);
    g3_ProjectPoint(&pt);
    return PixelAt(static_cast<int>(pt.sx), static_cast<int>(pt.sy));
  }

  const vector eye_ = {20, 24, 22};
  const vector forward_ = {0, -0.5f, -1};
  int mirror_ = -1, ship_ = -1;
  int16_t saved_corona_ = -1;
  int saved_scorch_texture_count_ = 0;
  int saved_scorch_textures_[MAX_SCORCH_TEXTURES] = {};
};

// The viewer's own ship, never drawn in its own view, shows in the mirror at its mirror image
// (the plane z = 0); not with "MirrorSurfaces" off. With the rear view on it is turned round
// before it is reflected, and still there.
TEST_F(MirrorRoom, ThePlayersShipShowsInTheMirror) {
  const vector image = {eye_.x, eye_.y, -eye_.z};
  struct Case {
    bool mirrors, rear_view, ship_shows;
  };
  for (const Case c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, true}}) {
    Detail_settings.mirrored_surfaces = c.mirrors;
    Players[0].flags = c.rear_view ? PLAYER_FLAGS_REARVIEW : 0;
    Objects[ship_].render_type = RT_POLYOBJ;
    frames(1);
    const rgba8 with_ship = seen_at(image);
    Objects[ship_].render_type = RT_NONE;
    frames(1);
    const rgba8 without = seen_at(image);
    if (c.ship_shows) {
      EXPECT_GT(with_ship.r + with_ship.g, without.r + without.g + 50) << c.rear_view;
    } else {
      EXPECT_TRUE(PixelNear(with_ship, without, 2));
    }
  }
  Players[0].flags = 0;
  Objects[ship_].render_type = RT_POLYOBJ;
}

// The whole room for a person to look at: the fogged walls, the lamp's corona, the ship in the
// mirror and the scorch marks on the floor.
TEST_F(MirrorRoom, AFoggedRoomWithAMirrorCoronaAndScorchMarks) {
  const vector beside_lamp = {12.4f, 26, 3.25f};
  frames(1);
  const rgba8 unlit = seen_at(beside_lamp);
  frames(4);  // the corona fades in over 0.3 s
  ASSERT_EQ(Num_light_glows, 1);
  EXPECT_NEAR(Light_glows[0].fade, 1, 1e-5f);
  const rgba8 lit = seen_at(beside_lamp);
  EXPECT_GT(lit.r, unlit.r + 30) << "the corona brightens the air beside the lamp";
  const vector floor = {8, 0, 6};
  const rgba8 scorched = seen_at({22, 0, 8});
  const rgba8 fogged = seen_at(floor);
  EXPECT_LT(scorched.r + 40, fogged.r) << "the mark darkens the floor";
  SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "view" / "mirror_fog_room.png",
                    "fogged room with a mirror, a corona and scorch marks");
  Detail_settings.fog = false;
  frames(1);
  const rgba8 clear = seen_at(floor);
  EXPECT_GT(fogged.b - fogged.r, clear.b - clear.r + 15) << "the fog's blue over the floor";
}

}  // namespace
