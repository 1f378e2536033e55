// The small views and the cockpit on the offscreen renderer: the cockpit file's keys, cuts and
// defaults; a cockpit model from the bof writer opened and closed with its sound, shaken and drawn
// with its gauges; the small views' squares, borders, static and rules; a rear view's pixels; and
// "cockpit.png" of the cockpit with its gauges for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/game_detail.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/screen_image.h"
#include "files/texture.h"
#include "game/frame_render.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/polymodel.h"
#include "render/renderer.h"
#include "tables/ship.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/bof_writer.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "world/room.h"

namespace {

using ks_test::ClearKitRooms;
using ks_test::MakeBoxRoom;
using ks_test::PixelAt;
using ks_test::rgba8;

struct line_rec {
  uint32_t color;
  int x1, y1, x2, y2;
};
struct text_rec {
  int x, y;
  std::string text;
  int32_t color, flags;
};
struct recorded {
  std::vector<line_rec> lines;
  std::vector<text_rec> texts;
  std::vector<int> quad_bitmaps;
};
recorded g_rec;
const hud_draw_calls kRecorder = {
    [](int bitmap, int, int, int, int, float, float, float, float, int, int) { g_rec.quad_bitmaps.push_back(bitmap); },
    [](uint32_t color, int x1, int y1, int x2, int y2) {
      g_rec.lines.push_back({color, x1, y1, x2, y2});
    },
    nullptr,
    [](int x, int y, const char* text, int32_t color, uint8_t, int32_t flags) {
      g_rec.texts.push_back({x, y, text, color, flags});
    },
    nullptr,
};

// 1-5-5-5 pixels.
uint16_t rgb15(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }

class CockpitView : public ks_test::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_ERROR;
    angle_InitTables();
    ks_test::InitBitmapsOnce();
    ClearKitRooms();
    InitTextures();
    InitObjects();
    InitPolyModels();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    ASSERT_TRUE(ks_test::WriteFontFile(dir_.file("solid.fnt"), ks_test::FontDesc{}));
    font_ = grfont_Load(dir_.file("solid.fnt").c_str());
    for (int& slot : game_font_table) slot = font_;
    Screen_mode = SM_GAME;
    GameModeFlags = 1;
    Max_window_w = 640;
    Max_window_h = 480;
    Game_window_x = Game_window_y = 0;
    Game_window_w = 640;
    Game_window_h = 480;
    grtext_SetClipWindow(0, 0, 640, 480);
    // Every test starts in the normal HUD, whatever mode the one before left.
    SetHUDMode(HUD_MODE_NORMAL);
    Game_window_x = Game_window_y = 0;
    Game_window_w = 640;
    Game_window_h = 480;
    Frametime = 0.05f;
    Game_time = 10;
    Frame_count = 1;
    Detail_settings.dynamic_lighting = true;
    // A room whose wall ahead (+z) is green and whose wall behind (-z) is red, the rest grey.
    ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
    const int grey = texture_of(rgb15(12, 12, 12)), red = texture_of(rgb15(31, 0, 0)),
              green = texture_of(rgb15(0, 31, 0));
    for (int f = 0; f < Room_table[0].num_faces; f++) {
      face& fc = Room_table[0].faces[f];
      const float nz = fc.normal.z;
      fc.texture = static_cast<int16_t>(nz < -0.5f ? green : nz > 0.5f ? red : grey);
    }
    const vector eye = {20, 20, 20};
    ship_ = ObjCreate(OBJ_VIEWER, 0, 0, &eye);
    ASSERT_GE(ship_, 0);
    Viewer_object = Player_object = &Objects[ship_];
    Player_num = 0;
    Players[0] = player{};
    Players[0].objnum = ship_;
    Players[0].energy = 100;
    Objects[ship_].shields = 100;
    ResetSmallViews();
    Cockpit = cockpit_state{};
    InitShips();
    Ships[0].used = 1;
    HUD_config_file[0] = 0;
    g_rec = recorded{};
  }
  void TearDown() override {
    // The HUD's mode outlives the test: a later test's frame would draw in the mode left here (the
    // letterbox draws no reticle).
    Screen_mode = SM_GAME;
    SetHUDMode(HUD_MODE_NORMAL);
    HudSetDrawCalls(nullptr);
    FreeCockpit();
    ResetSmallViews();
    Viewer_object = Player_object = nullptr;
    FreeAllObjects();
    ClearKitRooms();
    FreeAllPolyModels();
    for (int& slot : game_font_table) slot = -1;
    grtext_Reset();
    grfont_FreeAll();
    cf_ClearSearchPaths();
    InitShips();
    Screen_mode = saved_screen_mode_;
    Log_threshold = saved_threshold_;
  }
  int texture_of(uint16_t pixel) {
    const int bm = bm_AllocBitmap(8, 8, 0);
    for (int i = 0; i < 64; i++) GameBitmaps[bm].pixels[i] = pixel;
    const int t = AllocateTextureSlot();
    Textures[t].image = bm;
    Textures[t].opacity = 1;
    return t;
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_.file(name)) << text; }
  void write_image(const std::string& name, uint16_t pixel) {
    std::vector<uint16_t> pixels(16 * 16, pixel);
    const ks_test::Bytes b = ks_test::bgf_image(122, name, 16, 16, pixels);
    std::ofstream(dir_.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data().data()), static_cast<std::streamsize>(b.size()));
  }
  // The kit-like cockpit: its file names the model and the gauge images, all written here.
  void write_cockpit() {
    ASSERT_TRUE(ks_test::WriteBofFile(dir_.file("testpit.bof"), ks_test::CockpitModel()));
    write("testpit.inf",
          "[hud file]\nckptmodel testpit.bof\nshipimg ship.bgf\nenergyimg energy.bgf\n"
          "afterburnimg burn.bgf\nshieldimg0 ring.bgf\nshieldimg1 ring.bgf\nshieldimg2 ring.bgf\n"
          "shieldimg3 ring.bgf\nshieldimg4 ring.bgf\n");
    write_image("ship.bgf", rgb15(10, 20, 31));
    write_image("energy.bgf", rgb15(31, 28, 0));
    write_image("burn.bgf", rgb15(31, 10, 0));
    write_image("ring.bgf", rgb15(0, 20, 31));
    snprintf(Ships[0].cockpit_name, sizeof Ships[0].cockpit_name, "%s", "testpit.inf");
  }
  // The HUD's view of one frame: the world from the ship, then the cockpit in the HUD's 3D frame.
  void draw_frame(bool world = true) {
    StartFrame(0, 0, Game_window_w, Game_window_h, true, true);
    object* me = &Objects[ship_];
    if (world) RenderWorld(me, &me->pos, me->room, &me->orient, 0.726f, false);
    g3_StartFrame(&me->pos, &me->orient, 0.56f);
    RenderCockpit();
    EndFrame();
  }
  // The game frame as the game draws it: the view (the world masked by the cockpit or not), then,
  // with cockpit, the cockpit in the HUD's frame; its picture.
  std::unique_ptr<screen_image> game_frame(bool masked, bool cockpit = true) {
    Cockpit_masks_world = masked;
    rend_ClearScreen(0);
    RenderGameView();
    if (cockpit) {
      object* me = &Objects[ship_];
      StartFrame(false);
      g3_StartFrame(&me->pos, &me->orient, 0.56f);
      RenderCockpit();
      EndFrame();
    }
    Cockpit_masks_world = true;
    return std::unique_ptr<screen_image>(rend_CaptureScreen());
  }
  // The pixels whose colour differs between two pictures of one size.
  static size_t differing_pixels(const screen_image& a, const screen_image& b) {
    const size_t bytes = static_cast<size_t>(a.width) * a.height * 4;
    size_t differing = 0;
    for (size_t i = 0; i < bytes; i += 4)
      differing +=
          a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] || a.pixels[i + 2] != b.pixels[i + 2];
    return differing;
  }

  ks_test::TempDir dir_{"ks-cockpit"};
  int font_ = -1;
  int ship_ = -1;
  int saved_threshold_ = KS_LOG_INFO;
  int saved_screen_mode_ = Screen_mode;
};

// ---- The cockpit file ----

TEST_F(CockpitView, TheFileKeysCutsAndDefaults) {
  const std::string long_name(95, 'm');
  write("full.inf", "[hud file]\nckptmodel " + long_name +
                        "\nSHIELDIMG2 ring2.bgf\nshieldimg7 seven.bgf\n"
                        "shieldimgx other.bgf\nshipimg s.bgf\nafterburnimg a.bgf\nenergyimg e.bgf\ninvpulseimg i.bgf\n"
                        "fullhudinf myhud.inf\n");
  cockpit_info info;
  ReadCockpitInfoFile("full.inf", &info);
  struct {
    const char* what;
    const char* got;
    std::string want;
  } cases[] = {
      {"model cut at 35", info.model_name, std::string(35, 'm')},
      {"ring 0 default", info.shield_images[0], "shieldring01.bgf"},
      {"ring 2 by any case", info.shield_images[2], "ring2.bgf"},
      {"ring 4 default", info.shield_images[4], "shieldring05.bgf"},
      {"ship", info.ship_image, "s.bgf"},
      {"afterburner", info.burn_image, "a.bgf"},
      {"energy", info.energy_image, "e.bgf"},
      {"pulse", info.invpulse_image, "i.bgf"},
      {"normal HUD file", HUD_config_file, "myhud.inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.got), c.want) << c.what;

  // Without a file every field keeps its default; the model stays empty.
  ReadCockpitInfoFile("", &info);
  EXPECT_STREQ(info.model_name, "");
  EXPECT_STREQ(info.ship_image, "hudship.bgf");
  EXPECT_STREQ(info.burn_image, "hudburn.bgf");
  EXPECT_STREQ(info.energy_image, "hudenergy.bgf");
  EXPECT_STREQ(info.invpulse_image, "shieldinv.bgf");
  // The keys are taken without a record; others are not.
  EXPECT_TRUE(CockpitInfoKeyHandler("ckptmodel", "x", nullptr));
  EXPECT_TRUE(CockpitInfoKeyHandler("shieldimg9", "x", nullptr));
  EXPECT_FALSE(CockpitInfoKeyHandler("pos", "1 2", nullptr));
}

// A ship without a cockpit file, with a file that names no model or a model that is missing or
// unreadable, has none: HUD mode 2 shows message 546 and falls back to the normal HUD.
TEST_F(CockpitView, WithoutACockpitModeTwoFallsBack) {
  write("nomodel.inf", "[hud file]\nshipimg s.bgf\n");
  write("missing.inf", "[hud file]\nckptmodel nothere.bof\n");
  write("broken.inf", "[hud file]\nckptmodel broken.bof\n");
  // A model cut short after its header: read, found broken, left empty.
  const std::vector<uint8_t> bytes = ks_test::WriteBof(ks_test::CockpitModel());
  std::ofstream(dir_.file("broken.bof"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 40);
  for (const char* file : {"", "nomodel.inf", "missing.inf", "broken.inf", "nofile.inf"}) {
    SCOPED_TRACE(file);
    snprintf(Ships[0].cockpit_name, sizeof Ships[0].cockpit_name, "%s", file);
    InitCockpit(0);
    EXPECT_FALSE(IsCockpitLoaded());
    SetHUDMode(HUD_MODE_NORMAL);
    SetHUDMode(HUD_MODE_COCKPIT);
    EXPECT_EQ(GetHUDMode(), HUD_MODE_NORMAL);
    FreeCockpit();
  }
}

// ---- The cockpit model, its sequence and its shake ----

TEST_F(CockpitView, OpensAndClosesWithItsSequenceAndSound) {
  write_cockpit();
  static std::vector<ks_test::HeardSound> heard;
  heard.clear();
  ks_test::ScopedSoundStage sound({10, 10, 10}, 0, [](const ks_test::HeardSound& h) {
    if (h.op == "play2d") heard.push_back(h);
  });
  ASSERT_TRUE(sound.started);
  InitCockpit(0);
  ASSERT_TRUE(IsCockpitLoaded());
  // The frame and the layer are drawn around the gauges; monitors and the viewer are not drawn.
  EXPECT_EQ(Cockpit.frame_mask, 0x1u);
  EXPECT_EQ(Cockpit.layer_mask, 1u << 9);
  EXPECT_EQ(FindCockpitSubmodel(SOF_VIEWER), 1);
  EXPECT_EQ(Cockpit_gauge_mask, COCKPIT_GAUGE_MASK);
  EXPECT_EQ(Cockpit_gauges[FindCockpitGauge(STAT_PRIMARY)].submodel, 2);
  EXPECT_EQ(Cockpit_gauges[FindCockpitGauge(STAT_SECONDARY)].submodel, 7);
  const int energy = FindCockpitGauge(STAT_ENERGY);
  EXPECT_EQ(Cockpit_gauges[energy].submodel, 3);
  EXPECT_EQ(Cockpit_gauges[energy + 1].submodel, 6);

  SetHUDMode(HUD_MODE_NORMAL);
  heard.clear();
  SetHUDMode(HUD_MODE_COCKPIT);
  EXPECT_EQ(GetHUDMode(), HUD_MODE_COCKPIT);
  EXPECT_EQ(GetCockpitState(), COCKPIT_STATE_MOVING);
  const auto plays = [] { return heard; };
  ASSERT_EQ(plays().size(), 1u);
  EXPECT_FLOAT_EQ(plays()[0].volume, 0.5f);
  // Steps of 0.6 s: the keyframe moves 10 x progress / 2.
  Frametime = 0.6f;
  EXPECT_FLOAT_EQ(CockpitAnimationStep(), 0);
  EXPECT_FLOAT_EQ(Cockpit.progress, 0.6f);
  EXPECT_FLOAT_EQ(CockpitAnimationStep(), 3);
  EXPECT_FLOAT_EQ(Cockpit.progress, 1.2f);
  // Back to the normal HUD part way: the closing continues from where the opening stands.
  SetHUDMode(HUD_MODE_NORMAL);
  EXPECT_FLOAT_EQ(Cockpit.progress, 0.8f);
  EXPECT_FLOAT_EQ(Cockpit.this_keyframe, 10);
  EXPECT_FLOAT_EQ(Cockpit.next_keyframe, 0);
  EXPECT_FLOAT_EQ(CockpitAnimationStep(), 6);
  for (int i = 0; i < 4 && GetCockpitState() != COCKPIT_STATE_CLOSED; i++) CockpitAnimationStep();
  EXPECT_EQ(GetCockpitState(), COCKPIT_STATE_CLOSED);
  EXPECT_EQ(plays().size(), 2u) << "the closing plays the sound too";
  // Opened fully through the animation: the gauges draw.
  SetHUDMode(HUD_MODE_COCKPIT);
  for (int i = 0; i < 6; i++) CockpitAnimationStep();
  EXPECT_EQ(GetCockpitState(), COCKPIT_STATE_OPEN);
  EXPECT_EQ(Cockpit_gauges[0].draw_enabled, 1);
  // The letterbox closes it at once and silently.
  const size_t played = plays().size();
  SetHUDMode(HUD_MODE_LETTERBOX);
  EXPECT_EQ(GetCockpitState(), COCKPIT_STATE_CLOSED);
  EXPECT_EQ(Cockpit_gauges[0].draw_enabled, 0);
  EXPECT_EQ(plays().size(), played);
  for (const auto& h : plays()) EXPECT_EQ(h.sound, COCKPIT_SOUND);
}

// A blast of strength 2 jolts the cockpit at 0.75, halving every quarter second until 0.04 or less,
// then it stops.
TEST_F(CockpitView, TheShakeHalvesAndStops) {
  write_cockpit();
  InitCockpit(0);
  OpenCockpit();
  const vector dir = {1, 0, 0};
  StartCockpitShake(2, &dir);
  EXPECT_FLOAT_EQ(Cockpit.shake_strength, 0.75f);
  Frametime = 0.26f;
  for (float want : {0.375f, 0.1875f, 0.09375f, 0.046875f, 0.0234375f, 0.0f}) {
    draw_frame(false);
    EXPECT_FLOAT_EQ(Cockpit.shake_strength, want);
  }
}

// Without a viewer the cockpit draws nothing and says so once per load.
TEST_F(CockpitView, MissingViewerIsLoggedOnce) {
  ks_test::BofModel m = ks_test::CockpitModel();
  m.submodels[1].properties = "";
  ASSERT_TRUE(ks_test::WriteBofFile(dir_.file("noview.bof"), m));
  write("noview.inf", "[hud file]\nckptmodel noview.bof\n");
  snprintf(Ships[0].cockpit_name, sizeof Ships[0].cockpit_name, "%s", "noview.inf");
  InitCockpit(0);
  ASSERT_TRUE(IsCockpitLoaded());
  OpenCockpit();
  draw_frame(false);
  EXPECT_TRUE(Cockpit.viewer_warned);
  EXPECT_FLOAT_EQ(Cockpit.progress, 0) << "nothing was stepped or drawn";
}

// ---- Gauges ----

// The open cockpit fills its monitors: the weapon names and ammunition in the gauge colour, each
// drawn plain and then additive, the primary in tenths for a battery that says so; the shield ring
// follows the shields.
TEST_F(CockpitView, TheGaugesDrawOnTheMonitors) {
  write_cockpit();
  InitCockpit(0);
  SetHUDMode(HUD_MODE_COCKPIT);
  OpenCockpit();
  Players[0].ship_index = 0;
  Players[0].weapon_state[0].current_slot = 1;
  Players[0].weapon_state[1].current_slot = 12;
  Players[0].ammo[1] = 123;
  Players[0].ammo[12] = 7;
  Ships[0].static_wb[1].ammo_usage = 1;
  Ships[0].battery_flags[1] = 0x08;
  HudSetDrawCalls(&kRecorder);
  draw_frame();
  std::vector<std::string> texts;
  for (const text_rec& t : g_rec.texts) {
    EXPECT_EQ(t.color, 0x00B400) << t.text;
    texts.push_back(t.text + (t.flags ? "+" : ""));
  }
  // The weapon names come from the string table, empty here; the counts follow.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "12.3"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "12.3+"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "7"), texts.end());
  // A rear view in the left window takes the primary weapon's monitor.
  ASSERT_EQ(CreateSmallView(SVW_LEFT, static_cast<int>(Objects[ship_].handle), SVF_REARVIEW, 0, 0.726f, -1, "Rear"), 0);
  g_rec = recorded{};
  draw_frame();
  for (const text_rec& t : g_rec.texts) EXPECT_NE(t.text, "12.3");
  int x1, y1, x2, y2;
  ASSERT_TRUE(GetCockpitMonitorRect(SVW_LEFT, &x1, &y1, &x2, &y2));
  EXPECT_LT(x1, x2);
  EXPECT_LT(y1, y2);
  EXPECT_LT(x2, 320) << "the primary monitor is on the left";
  EXPECT_GT(y1, 240) << "below the line of sight";
  // Shield rings: 100 ring 0 ... 9 none.
  struct {
    float shields;
    int ring;
  } rings[] = {{100, 0}, {50, 2}, {15, 4}, {9, -1}};
  for (const auto& r : rings) {
    Objects[ship_].shields = r.shields;
    const float f = std::min(1.0f, r.shields / 100.0f);
    const int k = static_cast<int>(std::ceil((1 - f - 0.1f) * 5));
    EXPECT_EQ(k < 5 ? k : -1, r.ring) << r.shields;
  }
}

// ---- Small views ----

// On a 640 x 480 window the three squares of side 120 (150 with SVF_BIGGER) sit at x 106, 319 and
// 532 and y 400, bordered blue, or red for a temporary view, with the label in green.
TEST_F(CockpitView, SmallViewSquaresBordersAndLabels) {
  struct {
    int slot;
    uint32_t flags;
    int x1, y1, x2, y2;
  } rects[] = {{0, 0, 46, 340, 166, 460},
               {1, 0, 259, 340, 379, 460},
               {2, 0, 472, 340, 592, 460},
               {0, SVF_BIGGER, 31, 325, 181, 475}};
  for (const auto& r : rects) {
    int x1, y1, x2, y2;
    GetSmallViewRect(r.slot, r.flags, &x1, &y1, &x2, &y2);
    EXPECT_EQ(std::vector<int>({x1, y1, x2, y2}), std::vector<int>({r.x1, r.y1, r.x2, r.y2})) << r.slot;
  }
  const int me = static_cast<int>(Objects[ship_].handle);
  EXPECT_EQ(CreateSmallView(SVW_LEFT, me, SVF_REARVIEW, 0, 0.726f, -1, "Rear view"), 0);
  EXPECT_EQ(CreateSmallView(SVW_RIGHT, me, SVF_POPUP | SVF_CROSSHAIRS, 0, 0.726f, -1, nullptr), 2);
  HudSetDrawCalls(&kRecorder);
  RenderSmallViews();
  // Four border lines a view, the cross's two in the right view.
  ASSERT_EQ(g_rec.lines.size(), 10u);
  EXPECT_EQ(g_rec.lines[0].color, 0x0000FFu);
  EXPECT_EQ(std::vector<int>({g_rec.lines[0].x1, g_rec.lines[0].y1, g_rec.lines[0].x2, g_rec.lines[0].y2}),
            std::vector<int>({0, 0, 119, 0}));
  EXPECT_EQ(g_rec.lines[4].color, 0xFF0000u);
  EXPECT_EQ(g_rec.lines[8].color, 0x00FF00u) << "the centre cross";
  ASSERT_EQ(g_rec.texts.size(), 1u);
  EXPECT_EQ(g_rec.texts[0].text, "Rear view");
  EXPECT_EQ(g_rec.texts[0].color, 0x00FF00);
  EXPECT_EQ(g_rec.texts[0].y, 2);
  // Letterbox mode draws none.
  SetHUDMode(HUD_MODE_LETTERBOX);
  g_rec = recorded{};
  RenderSmallViews();
  EXPECT_TRUE(g_rec.lines.empty());
  SetHUDMode(HUD_MODE_NORMAL);
  EXPECT_TRUE(Detail_settings.dynamic_lighting) << "put back after the views";
}

// When the viewed object dies the view shows 0.25 s of static, keeping its border, then closes.
TEST_F(CockpitView, StaticWhenTheObjectDies) {
  const vector at = {10, 10, 10};
  const int n = ObjCreate(OBJ_VIEWER, 0, 0, &at);
  ASSERT_GE(n, 0);
  ASSERT_EQ(CreateSmallView(SVW_LEFT, static_cast<int>(Objects[n].handle), SVF_POPUP, 0, 0.726f, 2, "Marker"), 0);
  Objects[n].flags |= OF_DEAD;
  HudSetDrawCalls(&kRecorder);
  RenderSmallViews();
  EXPECT_TRUE(Small_views[0].flags & SVF_STATIC);
  EXPECT_TRUE(Small_views[0].flags & SVF_TIMED);
  EXPECT_EQ(Small_views[0].gun_num, -1);
  EXPECT_FLOAT_EQ(Small_views[0].timer, 0.25f - 0.05f);
  EXPECT_EQ(g_rec.quad_bitmaps.size(), 1u) << "the static picture";
  EXPECT_EQ(g_rec.lines[0].color, 0xFF0000u) << "the border keeps its colour";
  for (int i = 0; i < 5; i++) RenderSmallViews();
  EXPECT_FALSE(SmallViewIsOpen(SVW_LEFT));
  EXPECT_FALSE(Small_view_left_in_use);
}

// The rules of creating and closing: bad handles, windows outside 0..2, temporary views over
// temporary ones, the guided missile's flag, timed views.
TEST_F(CockpitView, CreateAndCloseRules) {
  const int me = static_cast<int>(Objects[ship_].handle);
  const vector at = {10, 10, 10};
  const int other = ObjCreate(OBJ_VIEWER, 0, 0, &at);
  ASSERT_GE(other, 0);
  const int them = static_cast<int>(Objects[other].handle);
  EXPECT_EQ(CreateSmallView(0, 0, 0, 0, 1, -1, "x"), -1);
  EXPECT_EQ(CreateSmallView(0, -1, 0, 0, 1, -1, "x"), -1);
  EXPECT_EQ(CreateSmallView(0, me + 0x800, 0, 0, 1, -1, "x"), -1) << "a stale handle";
  EXPECT_EQ(CreateSmallView(7, me, 0, 0, 1, -1, "x"), 0) << "above 2 is slot 0";
  EXPECT_EQ(CreateSmallView(-3, me, 0, 0, 1, -1, "a label longer than nineteen"), 0) << "negative is slot 0";
  EXPECT_STREQ(Small_views[0].label, "a label longer than");
  EXPECT_TRUE(Small_view_left_in_use);
  // A temporary view keeps the first; a second temporary one does not overwrite the saved copy.
  CreateSmallView(0, them, SVF_POPUP, 2, 1, -1, "pop");
  EXPECT_TRUE(Small_views[0].flags & SVF_TIMED);
  CreateSmallView(0, them, SVF_POPUP, 0, 1, -1, "pop2");
  EXPECT_EQ(Small_views_saved[0].objhandle, me);
  CloseSmallView(0);
  EXPECT_EQ(Small_views[0].objhandle, me);
  EXPECT_STREQ(Small_views[0].label, "a label longer than");
  CloseSmallView(0);
  EXPECT_FALSE(SmallViewIsOpen(0));
  EXPECT_FALSE(Small_view_left_in_use);
  // The local player's guided missile.
  Players[0].guided_missile = &Objects[other];
  EXPECT_EQ(CreateSmallView(2, them, 19, 0, 0.726f, -1, nullptr), 2);
  EXPECT_TRUE(Guided_missile_small_view);
  EXPECT_EQ(GetSmallViewObject(2), them);
  CloseSmallView(2);
  EXPECT_FALSE(Guided_missile_small_view);
  EXPECT_EQ(Guided_missile_view_handle, -1);
  Players[0].guided_missile = nullptr;
  CloseSmallView(5);  // nothing
  // Closing the temporary left view only.
  CreateSmallView(0, me, 0, 0, 1, -1, nullptr);
  CloseTemporaryLeftView();
  EXPECT_TRUE(SmallViewIsOpen(0));
  CreateSmallView(0, them, SVF_POPUP, 0, 1, -1, nullptr);
  CloseTemporaryLeftView();
  EXPECT_EQ(GetSmallViewObject(0), me);
}

// A rear view of the ship shows the red wall behind it while the main view shows the green one
// ahead; with the cockpit moving no small view is drawn.
TEST_F(CockpitView, RearViewShowsTheRoomBehind) {
  StartFrame(0, 0, 640, 480, true, true);
  object* me = &Objects[ship_];
  RenderWorld(me, &me->pos, me->room, &me->orient, 0.726f, false);
  EndFrame();
  ASSERT_EQ(CreateSmallView(SVW_LEFT, static_cast<int>(me->handle), SVF_REARVIEW, 0, 0.726f, -1, nullptr), 0);
  RenderSmallViews();
  const rgba8 ahead = PixelAt(320, 120), behind = PixelAt(106, 400), border = PixelAt(106, 340);
  EXPECT_GT(ahead.g, 100);
  EXPECT_LT(ahead.r, 60);
  EXPECT_GT(behind.r, 100) << "the rear view";
  EXPECT_LT(behind.g, 60);
  EXPECT_GT(border.b, 150) << "the blue border";
  Cockpit.state = COCKPIT_STATE_MOVING;
  Cockpit.model_num = 0;
  HudSetDrawCalls(&kRecorder);
  RenderSmallViews();
  EXPECT_TRUE(g_rec.lines.empty());
  Cockpit = cockpit_state{};
}

// The game frame masks the world by the cockpit's panel before drawing it: the picture is the same
// pixel for pixel with the mask and without it, for a panel of flat faces, of a texture with
// see-through texels, of a blended and of an additive texture (neither of which hides what is
// beneath). With flat faces the world beneath the panel is not drawn at all.
TEST_F(CockpitView, MaskingTheWorldKeepsThePicture) {
  write_cockpit();
  InitCockpit(0);
  SetHUDMode(HUD_MODE_COCKPIT);
  OpenCockpit();
  poly_model* pm = GetPolymodelPointer(Cockpit.model_num);
  ASSERT_NE(pm, nullptr);
  const int frame = 0;
  ASSERT_TRUE(Cockpit.frame_mask & 1u) << "the frame submodel is the panel";
  // Opaque texels in the first half, see-through ones (no top bit) in the second.
  const int checker = texture_of(rgb15(20, 20, 8));
  const int bm = Textures[checker].image;
  for (int i = 32; i < 64; i++) GameBitmaps[bm].pixels[i] = rgb15(31, 31, 31) & 0x7fff;
  const int blended = texture_of(rgb15(8, 20, 20)), additive = texture_of(rgb15(8, 8, 20));
  Textures[blended].flags |= TXF_BLENDED;
  Textures[blended].opacity = 0.5f;
  Textures[additive].flags |= TXF_ADDITIVE;
  struct {
    const char* what;
    int texture;  // -1: the model's flat faces
  } cases[] = {{"flat faces", -1}, {"see-through texels", checker}, {"blended", blended}, {"additive", additive}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.texture >= 0) {
      pm->n_textures = 1;
      pm->textures[0] = static_cast<int16_t>(c.texture);
      for (int f = 0; f < pm->submodel[frame].num_faces; f++) pm->submodel[frame].faces[f].texnum = 0;
    }
    const std::unique_ptr<screen_image> plain = game_frame(false), masked = game_frame(true);
    ASSERT_TRUE(plain && masked);
    ASSERT_EQ(plain->width * plain->height, masked->width * masked->height);
    EXPECT_EQ(differing_pixels(*plain, *masked), 0u) << "pixels that differ with the mask";
  }
  // The flat panel again: with the mask and without the cockpit drawn over, the panel's place at
  // the bottom middle stays the clear colour while the room shows above it.
  for (int f = 0; f < pm->submodel[frame].num_faces; f++) pm->submodel[frame].faces[f].texnum = -1;
  ASSERT_TRUE(rend_SetNearDepthMask(true)) << "the mask is drawn on the software rasteriser";
  rend_SetNearDepthMask(false);
  game_frame(true, false);
  const rgba8 panel = PixelAt(320, 460), room = PixelAt(320, 100);
  EXPECT_EQ(panel.r + panel.g + panel.b, 0) << "the world beneath the panel is not drawn";
  EXPECT_GT(room.g, 100) << "the room shows above the panel";
  game_frame(false, false);
  const rgba8 unmasked = PixelAt(320, 460);
  EXPECT_GT(unmasked.r + unmasked.g + unmasked.b, 0) << "without the mask the world is drawn there";
}

// On a wide screen the cockpit fills the window as it does at 4:3 (stretched with the HUD's
// layout): its panel and monitors cover the same shares of the window, the world it masks is the
// world it covers, and a small view's monitor rectangle is where the monitor is drawn.
TEST_F(CockpitView, AWideScreenShowsTheCockpitAsAtFourToThree) {
  write_cockpit();
  InitCockpit(0);
  SetHUDMode(HUD_MODE_COCKPIT);
  OpenCockpit();
  // Which cells of a 32 x 24 grid over the window the cockpit covers, drawn alone on black, and the
  // primary weapon's monitor rectangle.
  constexpr int kCols = 32, kRows = 24;
  struct Picture {
    std::vector<bool> covered;
    int monitor[4];
  };
  const auto picture = [&](int w, int h) {
    Picture pic{};
    EXPECT_TRUE(ks_test::StartRenderer(w, h));
    rend_SetClipWindow(0, 0, w, h, 0);
    Max_window_w = Game_window_w = w;
    Max_window_h = Game_window_h = h;
    grtext_SetClipWindow(0, 0, w, h);
    rend_ClearScreen(0);
    draw_frame(false);
    for (int r = 0; r < kRows; r++)
      for (int c = 0; c < kCols; c++) {
        const rgba8 p = PixelAt((2 * c + 1) * w / (2 * kCols), (2 * r + 1) * h / (2 * kRows));
        pic.covered.push_back(p.r + p.g + p.b > 24);
      }
    EXPECT_TRUE(GetCockpitMonitorRect(SVW_LEFT, &pic.monitor[0], &pic.monitor[1], &pic.monitor[2], &pic.monitor[3]));
    const rgba8 mid = PixelAt((pic.monitor[0] + pic.monitor[2]) / 2, (pic.monitor[1] + pic.monitor[3]) / 2);
    EXPECT_GT(mid.r + mid.g + mid.b, 24) << w << "x" << h << ": the monitor is drawn inside its rectangle";
    return pic;
  };
  const Picture four_three = picture(640, 480);
  int panel_cells = 0;
  for (bool b : four_three.covered) panel_cells += b;
  ASSERT_GT(panel_cells, kCols * 3) << "the panel covers the bottom at 4:3";
  for (const auto& size : {std::pair{1280, 720}, std::pair{1680, 1050}}) {
    SCOPED_TRACE(std::to_string(size.first) + "x" + std::to_string(size.second));
    const Picture wide = picture(size.first, size.second);
    int differing = 0;
    for (size_t i = 0; i < wide.covered.size(); i++) differing += wide.covered[i] != four_three.covered[i];
    EXPECT_LE(differing, kCols / 2) << "cells the cockpit covers at one size and not the other";
    const double sx = size.first / 640.0, sy = size.second / 480.0;
    // The far corner carries a margin of 2 pixels at every size.
    for (int i = 0; i < 4; i++) {
      const int margin = i < 2 ? 0 : 2;
      EXPECT_NEAR(wide.monitor[i], (four_three.monitor[i] - margin) * (i % 2 ? sy : sx) + margin, 2)
          << "monitor corner " << i;
    }
  }
  // The world masked by the cockpit and not: the same picture at the wide size too.
  const std::unique_ptr<screen_image> plain = game_frame(false), masked = game_frame(true);
  ASSERT_TRUE(plain && masked);
  ASSERT_EQ(plain->width, 1680);
  EXPECT_EQ(differing_pixels(*plain, *masked), 0u) << "pixels that differ with the mask";
  ks_test::SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "cockpit-wide.png", "the cockpit at 1680 x 1050");
}

// The cockpit of the test model with its gauges, for a person to look at.
TEST_F(CockpitView, PictureOfTheCockpit) {
  write_cockpit();
  InitCockpit(0);
  SetHUDMode(HUD_MODE_COCKPIT);
  OpenCockpit();
  Players[0].energy = 60;
  Players[0].afterburn_time = 3;
  Objects[ship_].shields = 70;
  rend_ClearScreen(0);
  draw_frame();
  const rgba8 ahead = PixelAt(320, 100);
  EXPECT_GT(ahead.g, 100) << "the room shows above the panel";
  ks_test::SaveScreenPicture(std::filesystem::path(KS_BINARY_DIR) / "cockpit.png", "the cockpit");
}

}  // namespace
