// The frame renderer on the offscreen renderer: the order of its parts against recording fakes of
// the systems it calls, the clear-screen countdown read back as pixels, no present while a
// game-interface request is pending, the waiting screen of a joining client, and the game frame's
// drawing step (render events before the frame's normal events, nothing drawn from a menu frame).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/texture.h"
#include "game/cinematic.h"
#include "game/debug_graph.h"
#include "game/frame_render.h"
#include "game/frame_time.h"
#include "objects/game_events.h"
#include "game/game_frame.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/tests/gl/game_screen_fixture.h"
#include "multiplayer/multi_objects.h"
#include "objects/fireball.h"
#include "objects/matcen.h"
#include "tables/object_info.h"
#include "objects/vis_effect.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/viewer_shake.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/timer.h"
#include "player/player.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "tests/support/world_kit.h"
#include "ui/ui_system.h"
#include "view/hud.h"
#include "view/render_mine.h"
#include "view/render_object.h"
#include "view/screen_mode.h"
#include "view/small_views.h"
#include "world/room.h"

using namespace ks_test;

namespace {

std::vector<std::string> g_calls;
void add(const std::string& what) { g_calls.push_back(what); }

// The matcen effects are seen through the bolt that the test's matcen, in its lead-in, makes while
// the frame is drawn: noted once, before the next call recorded after it.
bool g_bolt_noted = false;
void note_matcen_effect() {
  if (g_bolt_noted || !Vis_effects) return;
  for (int i = 0; i < Max_vis_effects; i++) {
    if (Vis_effects[i].type != VIS_NONE && Vis_effects[i].id == FB_ELECTRIC_BOLT) {
      g_bolt_noted = true;
      add("matcen effects");
      return;
    }
  }
}
void no_sleep(int) {}

class FrameRender : public GameScreenTest {
 protected:
  void SetUp() override {
    GameScreenTest::SetUp();
    g_calls.clear();
    angle_InitTables();
    ClearKitRooms();
    InitTextures();
    InitObjects();
    InitEvents();
    ResetGameFrameState();
    DebugGraph_FreeAll();
    Frame_clock_sleep_ms = no_sleep;
    Game_window_x = Game_window_y = 0;
    Game_window_w = 320;
    Game_window_h = 240;
    GameModeFlags = 1;
    FunctionMode = 1;
    Game_paused = 0;
    GameInterfaceRequest = 0;
    Game_interface_open = false;
    Menu_active = false;
    Clear_screen = 0;
    Frame_count = 50;
    Frametime = 0.02f;
    Game_time = 5;
    // A grey box room with the viewer in the middle.
    ASSERT_TRUE(MakeBoxRoom(0, {0, 0, 0}, {40, 40, 40}));
    const int bm = bm_AllocBitmap(8, 8, 0);
    for (int i = 0; i < 64; i++) GameBitmaps[bm].pixels[i] = 0x8000 | 16 << 10 | 16 << 5 | 16;
    bitmap_ = bm;
    const int t = AllocateTextureSlot();
    Textures[t].image = bm;
    Textures[t].opacity = 1;
    for (int f = 0; f < Room_table[0].num_faces; f++) Room_table[0].faces[f].texture = static_cast<int16_t>(t);
    const vector eye = {20, 20, 20};
    viewer_ = ObjCreate(OBJ_VIEWER, 0, 0, &eye);
    ASSERT_GE(viewer_, 0);
    Viewer_object = &Objects[viewer_];
    install();
    // A matcen at the end of its lead-in, a kind of size 2 in its one slot, one spawn point.
    InitObjectInfoTable();
    InitVisEffects();
    VisEffectDeleteAll();
    g_bolt_noted = false;
    const int kind = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
    ASSERT_GE(kind, 0);
    Object_info[kind].size = 2;
    DestroyAllMatcens();
    matcen* m = Matcens[CreateMatcen("render")];
    m->SetNumProdTypes(1);
    m->SetProdInfo(0, &kind, nullptr, nullptr, nullptr);
    m->cur_prod_slot = 0;
    m->phase = MPHASE_PRE;
    m->phase_timer = 1;
    m->num_spawn_points = 1;
    m->create_room = 0;
    m->create_point = {20, 10, 20};
    m->spawn_centres[0] = {20, 0, 20};
  }
  void TearDown() override {
    ResetSmallViews();
    CinematicInstallTestCalls(nullptr);
    for (int i = 0; i < MAX_DEBUG_GRAPHS; i++) DebugGraph_Disable(i);
    DebugGraph_FreeAll();
    SetUICallback(nullptr);
    DestroyAllMatcens();
    VisEffectDeleteAll();
    FreeAllObjectInfo();
    Player_object = nullptr;
    SetShakeMagnitude(0);
    ClearAllEvents();
    Viewer_object = nullptr;
    FreeAllObjects();
    ClearKitRooms();
    bm_FreeBitmap(bitmap_);
    Frame_clock_sleep_ms = timer_SleepMs;
    GameModeFlags = 0;
    FunctionMode = 0;
    Game_paused = 0;
    GameInterfaceRequest = 0;
    Game_interface_open = false;
    Menu_active = false;
    NetPlayers[0] = netplayer{};
    GameScreenTest::TearDown();
  }
  static void install() {
    static const cinematic_calls cine{nullptr, [] {
                                        note_matcen_effect();
                                        add("overlays");
                                      }};
    CinematicInstallTestCalls(&cine);
    // The UI frame without input runs the per-frame callback first.
    SetUICallback([] { add("ui frame"); });
  }
  static bool Near(const vector& a, const vector& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
  }
  // Paints the whole screen white.
  static void paint_white() {
    rend_SetClipWindow(0, 0, 640, 480, 0);
    rend_ClearScreen(0xffffff);
    const rgba8 painted = PixelAt(500, 400);
    EXPECT_TRUE(PixelNear(painted, {255, 255, 255, painted.a}));
  }

  int viewer_ = -1;
  int bitmap_ = -1;
};

// The parts of one frame in their order; the frame counter grows by one and the lists the next
// game frame reads start empty.
TEST_F(FrameRender, DrawsItsPartsInOrder) {
  CreateNewEvent(RENDER_EVENT, 1, 0, nullptr, 0, [](int, void*) {
    note_matcen_effect();
    add("render event");
  });
  Num_rendered_ai = 3;
  // The viewer is the local ship; a shake of 40 rocks it while the frame is drawn and puts it back.
  Player_object = &Objects[viewer_];
  const matrix true_orient = Player_object->orient;
  SetShakeMagnitude(40);
  game_srand(3);
  GameRenderFrame();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"matcen effects", "render event", "overlays", "ui frame"}));
  EXPECT_TRUE(Near(Player_object->orient.fvec, true_orient.fvec) && Near(Player_object->orient.uvec, true_orient.uvec))
      << "the shake is put back after the frame";
  EXPECT_LT(Shake_magnitude, 40.0f) << "the shake decays while frames are drawn";
  EXPECT_EQ(Frame_count, 51);
  EXPECT_EQ(Num_rendered_ai, 0);
  // The room was drawn into the 3D window from the viewer.
  const rgba8 wall = PixelAt(160, 120);
  EXPECT_GT(wall.r, 40);
  EXPECT_TRUE(PixelNear({wall.r, wall.r, wall.r, wall.a}, wall, 4)) << "a grey wall";

  // Paused: the viewer is not shaken; the matcen makes its effect again.
  g_calls.clear();
  VisEffectDeleteAll();
  Matcens[0]->num_effect_sets = 0;
  g_bolt_noted = false;
  Game_paused = 1;
  const float paused_shake = SetShakeMagnitude(40);
  GameRenderFrame();
  EXPECT_FLOAT_EQ(Shake_magnitude, paused_shake);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"matcen effects", "overlays", "ui frame"}));
}

// An enabled debug graph is drawn over the view after the HUD: its dark backdrop at (10, 50)-(266,
// 114) and its line in its colour, samples at the maximum on the top row.
TEST_F(FrameRender, DebugGraphOverTheView) {
  paint_white();
  GameRenderFrame();
  const rgba8 before = PixelAt(200, 90);
  EXPECT_GT(before.r + before.g + before.b, 150) << "the view there is light before the graph";
  const int graph = DebugGraph_Add(0, 10, "pixels", DGF_SINGLEPLAYER | DGF_MULTIPLAYER);
  ASSERT_EQ(graph, 0);
  for (int i = 0; i < 100; i++) DebugGraph_Update(graph, 10);
  DebugGraph_Enable(graph);
  paint_white();
  GameRenderFrame();
  const rgba8 backdrop = PixelAt(200, 90), beside = PixelAt(300, 90);
  EXPECT_LT(backdrop.r + backdrop.g + backdrop.b, 60) << "dark backdrop";
  // A one-pixel line on row 50 lands on the row above or below it by the rasteriser's rule.
  int green = 0;
  for (int x = 99; x <= 101; x++)
    for (int y = 49; y <= 51; y++) {
      const rgba8 p = PixelAt(x, y);
      if (p.g > 150 && p.r < 100 && p.b < 100) green++;
    }
  EXPECT_GT(green, 0) << "the green line on the top row";
  EXPECT_LT(PixelAt(100, 80).g, 60) << "no line below the samples";
  EXPECT_GT(beside.r + beside.g + beside.b, 150) << "nothing drawn right of the backdrop";
}

// The countdown clears the whole screen in as many frames as it holds; afterwards what lies
// outside the 3D window is left alone.
TEST_F(FrameRender, ClearScreenCountdown) {
  Clear_screen = 2;
  for (int frame = 0; frame < 3; frame++) {
    SCOPED_TRACE(frame);
    paint_white();
    GameRenderFrame();
    const rgba8 outside = PixelAt(500, 400);
    if (frame < 2)
      EXPECT_TRUE(PixelNear(outside, {0, 0, 0, outside.a})) << "cleared";
    else
      EXPECT_TRUE(PixelNear(outside, {255, 255, 255, outside.a})) << "left alone";
  }
  EXPECT_EQ(Clear_screen, 0);
}

// A switch to the letterbox (a death, a cinematic) asks for four cleared frames: the bands above and
// below the new window never keep the old frame's picture.
TEST_F(FrameRender, TheLetterboxClearsTheOldFrameAroundIt) {
  const int old_mode = Screen_mode;
  Screen_mode = SM_GAME;
  SetHUDMode(HUD_MODE_LETTERBOX);
  Screen_mode = old_mode;
  for (int frame = 0; frame < 5; frame++) {
    SCOPED_TRACE(frame);
    paint_white();
    GameRenderFrame();
    const rgba8 outside = PixelAt(500, 400);
    if (frame < 4)
      EXPECT_TRUE(PixelNear(outside, {0, 0, 0, outside.a})) << "cleared";
    else
      EXPECT_TRUE(PixelNear(outside, {255, 255, 255, outside.a})) << "left alone";
  }
  SetHUDMode(HUD_MODE_NORMAL);
  HUDTakeClearScreenFrames();
}

// While a request is pending or an interface is open the frame is drawn but not presented: the
// interface's UI presents its own frames.
TEST_F(FrameRender, NoPresentWhileARequestIsPending) {
  GameInterfaceRequest = 5;
  GameRenderFrame();
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "ui frame"), 0);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "overlays"), 1);
  GameInterfaceRequest = 0;
  Game_interface_open = true;
  GameRenderFrame();
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "ui frame"), 0);
  Game_interface_open = false;
  GameRenderFrame();
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "ui frame"), 1);
}

// A network client that has not finished joining sees only the waiting screen, still presented.
TEST_F(FrameRender, JoiningClientSeesOnlyTheWaitingScreen) {
  GameModeFlags = 4;
  NetPlayers[0].join_state = JOIN_WAIT_WORLD;
  GameRenderFrame();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"ui frame"}));
}

// In a game frame a render event queued during the object step fires while the frame is drawn,
// before the frame's normal events; a menu frame draws nothing.
TEST_F(FrameRender, GameFrameDrawsBetweenObjectsAndEvents) {
  CreateNewEvent(RENDER_EVENT, 1, 0, nullptr, 0, [](int, void*) {
    note_matcen_effect();
    add("render event");
  });
  CreateNewEvent(PLAYER_EVENT, 2, 0, nullptr, 0, [](int, void*) { add("normal event"); });
  GameFrame();
  const auto render = std::find(g_calls.begin(), g_calls.end(), "render event");
  const auto present = std::find(g_calls.begin(), g_calls.end(), "ui frame");
  const auto normal = std::find(g_calls.begin(), g_calls.end(), "normal event");
  ASSERT_NE(render, g_calls.end());
  ASSERT_NE(present, g_calls.end());
  ASSERT_NE(normal, g_calls.end());
  EXPECT_LT(render, present);
  EXPECT_LT(present, normal);
  EXPECT_EQ(Frame_count, 51);

  g_calls.clear();
  Menu_active = true;
  GameFrame();
  EXPECT_TRUE(g_calls.empty()) << g_calls.front();
  EXPECT_EQ(Frame_count, 51);
}

// The local player's guided missile is the viewer of the 3D window unless a small view shows it;
// the rear view turns the ship's view round. Here both look at the red far wall behind the eye.
TEST_F(FrameRender, GuidedMissileAndRearView) {
  const int red_bm = bm_AllocBitmap(8, 8, 0);
  for (int i = 0; i < 64; i++) GameBitmaps[red_bm].pixels[i] = 0x8000 | 31 << 10;
  const int red = AllocateTextureSlot();
  Textures[red].image = red_bm;
  Textures[red].opacity = 1;
  Room_table[0].faces[KIT_BOX_MIN_Z].texture = static_cast<int16_t>(red);
  const vector at = {20, 20, 20};
  const int m = ObjCreate(OBJ_VIEWER, 0, 0, &at);
  ASSERT_GE(m, 0);
  const vector back = {0, 0, -1};
  vm_MatrixFromForward(&Objects[m].orient, &back);
  Player_num = 0;
  // Off the centre, where the HUD draws the missile's cross.
  auto centre_red = [] {
    GameRenderFrame();
    const rgba8 p = PixelAt(180, 140);
    return p.r > 2 * p.g;
  };
  // The missile's green cross at the window's centre (what the last frame drew).
  auto missile_cross = [] {
    for (int y = Game_window_h / 2 - 2; y <= Game_window_h / 2 + 2; y++)
      for (int x = Game_window_w / 2 - 2; x <= Game_window_w / 2 + 2; x++) {
        const rgba8 p = PixelAt(x, y);
        if (p.g > 200 && p.r < 80 && p.b < 80) return true;
      }
    return false;
  };
  EXPECT_FALSE(centre_red()) << "the viewer looks at the grey wall";
  EXPECT_FALSE(missile_cross());
  Players[0].guided_missile = &Objects[m];
  EXPECT_TRUE(centre_red()) << "through the missile";
  EXPECT_TRUE(missile_cross()) << "the missile's HUD";
  EXPECT_EQ(Viewer_object, &Objects[viewer_]) << "the viewer is put back";
  Guided_missile_small_view = true;
  // The cockpit's question depends on the HUD mode too, which an earlier test may have left.
  const int old_mode = Screen_mode;
  Screen_mode = SM_GAME;
  SetHUDMode(HUD_MODE_NORMAL);
  Screen_mode = old_mode;
  EXPECT_FALSE(centre_red()) << "a small view shows the missile";
  EXPECT_FALSE(missile_cross()) << "the ship keeps its own HUD";
  EXPECT_TRUE(HUDDrawsCockpit());
  Guided_missile_small_view = false;
  Players[0].guided_missile = nullptr;
  Player_object = &Objects[viewer_];
  Players[0].flags = PLAYER_FLAGS_REARVIEW;
  EXPECT_TRUE(centre_red()) << "the rear view";
  Players[0] = player{};
  Player_object = nullptr;
  bm_FreeBitmap(red_bm);
}

// RenderWorld with the rear-view flag looks backwards for the call and leaves the viewer as it was.
TEST_F(FrameRender, RearViewTurnsTheViewerForTheCallOnly) {
  Room_table[0].faces[KIT_BOX_MIN_Z].texture = -1;
  object& v = Objects[viewer_];
  const matrix before = v.orient;
  rend_SetClipWindow(0, 0, 640, 480, 0);
  RenderWorld(&v, &v.pos, 0, &v.orient, 1.0f, true);
  EXPECT_EQ(v.orient.fvec.z, before.fvec.z);
  EXPECT_EQ(v.orient.rvec.x, before.rvec.x);
}

}  // namespace
