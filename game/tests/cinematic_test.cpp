// In-game and canned cinematics, game time stepped by hand in the ring of rooms of the world kit
// with the real physics and path following: the windows and what they switch, the callback
// order, the transitions, faked requests, key abort, the canned sequences, refused requests and
// the demo blocks byte for byte.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ai/ai_goal_frame.h"
#include "ai/ai_path.h"
#include "ai/room_node_lists.h"
#include "ai/tests/ai_fixture.h"
#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/cinematic.h"
#include "physics/physics_sim.h"
#include "platform/ddio.h"
#include "platform/gamerand.h"
#include "player/player.h"
#include "player/player_death.h"
#include "player/player_fire.h"
#include "savegame/demo.h"
#include "scripting/script_modules.h"
#include "tests/support/gl_fake.h"
#include "tests/support/tempdir.h"
#include "tests/support/script_recorder.h"
#include "tests/support/world_kit.h"
#include "view/hud.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"
#include "world/boa.h"
#include "world/door_table.h"
#include "world/game_path.h"

namespace {

// What one test has seen happen: level-script events as text, the kinds passed to the cinematic
// callback, and the bytes of the last demo block. Tests start over by assigning a fresh Log.
struct Log {
  std::vector<std::string> lines;
  std::vector<int> callbacks;
  std::vector<uint8_t> block;
};
// The log is a static inside a function so that the plain function pointers handed to the game,
// which cannot capture the fixture, can still reach it. It outlives each test, so SetUp has to
// clear it.
Log& Seen() {
  static Log l;
  return l;
}

void Record(int kind) { Seen().callbacks.push_back(kind); }

// Takes two digits at a time, so "0210" gives the bytes 0x02 and 0x10. An odd last digit is
// dropped, and std::stoi throws if a pair does not begin with a hex digit.
std::vector<uint8_t> FromHex(const char* hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// Fixture that owns a small world and a clock the tests move themselves. A test lays out game
// paths with path(), fills a description with fixed() or by hand, starts it, and calls step()
// until the expected Game_time. What the game reports back arrives in Seen().
class Cinematics : public ai_test::AiTest {
 protected:
  // The base fixture comes first, then the rooms, then what is derived from them (BOA, paths, room
  // nodes), and only then the ship and the cinematic state. The ship must exist before its flags
  // and the player's controls are set.
  void SetUp() override {
    AiTest::SetUp();
    Log_threshold = KS_LOG_ERROR;
    ks_test::ClearKitRooms();
    ResetDoorTable();
    ASSERT_TRUE(ks_test::MakeRoomRing());
    ks_test::BuildKitBoxes();
    BOA_mine_checksum = 0;
    MakeBOA();
    AIDynamicPathsReset();
    FreeAllRoomNodes();
    ResetGamePaths();
    // A frame is 0.05 s and the clock starts at 1, so a 2 second cinematic lasts about 40 steps
    // and ends near Game_time 3. Several tests write their time limits as 1 plus an offset for
    // this reason.
    Frametime = 0.05f;
    Game_time = 1;
    // A fixed seed makes the draws from the game's generator the same in each run.
    game_srand(7);
    Seen() = Log{};
    // Static because the recorder is given the table's address, which must stay valid after SetUp
    // returns.
    static const ks_test::script_event_calls calls{nullptr,
                                                   [](int event, ScriptEventInfo*) {
                                                     if (event == SEV_CINEMATIC_START)
                                                       Seen().lines.push_back("level start");
                                                     if (event == SEV_CINEMATIC_END)
                                                       Seen().lines.push_back("level end");
                                                     return 1;
                                                   },
                                                   nullptr, nullptr};
    ks_test::InstallScriptRecorder(&calls);
    // Copies the bytes out, since the pointer is only known to be good during the call. A later
    // block replaces the earlier one.
    DemoCinematicsInstallTestCall([](const uint8_t* b, int len) { Seen().block.assign(b, b + len); });
    Cinematic_LevelInit();
    Screen_mode = SM_GAME;
    SetHUDMode(HUD_MODE_NORMAL);
    ship_ = &ship({10, 10, 10});
    // The flag is set here so that a test can watch a cinematic take it away and give it back.
    Player_object->flags |= OF_DESTROYABLE;
    // All bits set means every control is allowed; the controls window is seen as this mask
    // dropping to 0.
    Players[Player_num].controller_bitflags = -1;
    // Endings are recognised by this value going from 2 to 6, while the level intro must leave it
    // at 2.
    SequencerState = 2;
    DemoState = DS_NONE;
  }
  // A test may stop early on a failed ASSERT with a cinematic still running or network mode set.
  // The cinematic is therefore ended first, while the objects and the demo hook still exist, and
  // the base fixture takes its world down last.
  void TearDown() override {
    Cinematic_Stop();
    Cinematic_LevelInit();
    DemoCinematicsInstallTestCall(nullptr);
    GameModeFlags = 1;
    ResetGamePaths();
    AIDynamicPathsReset();
    AiTest::TearDown();
  }

  // Game path n through the given points (room of each: the kit's ring rooms by x).
  void path(int n, std::vector<vector> pts) {
    // A failed ASSERT here returns from this helper only; the calling test carries on without the
    // path.
    ASSERT_TRUE(AllocGamePath(n, ("p" + std::to_string(n)).c_str(), 0));
    game_path& gp = Game_paths[n];
    for (size_t i = 0; i < pts.size(); i++) {
      // Rooms change at x = 20 and x = 40: a point at x = 15 lies in room 0, one at 35 in room 1
      // and one at 55 in room 2.
      const int room = pts[i].x < 20 ? 0 : pts[i].x < 40 ? 1 : 2;
      gp.nodes[i] = {pts[i], room, 0, {1, 0, 0}, {0, 1, 0}};
    }
    // With no points the path is allocated but has a count of 0, which is the empty path the
    // refusal test needs.
    gp.num_nodes = static_cast<int>(pts.size());
  }

  // One unpaused frame: the cinematic step, the AI and physics of AI-driven objects, the overlays.
  void step() {
    // The cinematic goes first so that the goals and physics below act on what it has just set up
    // for this frame.
    Cinematic_Frame();
    for (int i = 0; i <= Highest_object_index; i++) {
      object& o = Objects[i];
      if (o.type == OBJ_NONE || o.control_type != CT_AI || !o.ai || (o.flags & OF_DEAD)) continue;
      // Set again each frame so that every object runs its goals with the same awareness, whatever
      // the previous frame left behind.
      o.ai->awareness = 100;
      GoalDoFrame(&o);
      ai_move(&o);
    }
    // Physics is a second loop, so every object's goals are worked out before the first object is
    // moved. The dead flag is tested again because the first loop may have set it.
    for (int i = 0; i <= Highest_object_index; i++) {
      object& o = Objects[i];
      if (o.type != OBJ_NONE && o.control_type == CT_AI && o.ai && !(o.flags & OF_DEAD)) do_physics_sim(&o);
    }
    Cinematic_DrawOverlays();
    // Time moves on last, so the cinematic step and the overlays of one frame see the same
    // Game_time, and the first step after a start sees a fraction of 0.
    Game_time += Frametime;
  }

  // A fixed-camera description with every window open over the whole run, 2 seconds.
  CinematicInfo fixed(uint32_t target = OBJECT_HANDLE_NONE) {
    // Zeroing leaves every window starting at 0, so setting only the ends to 1 opens them for the
    // whole run. Windows are fractions of total_time, not seconds.
    CinematicInfo info{};
    info.flags = CINE_FIXED_CAMERA;
    info.target_handle = target;
    info.pos[0] = 5, info.pos[1] = 10, info.pos[2] = 5;
    info.room = 0;
    info.total_time = 2;
    info.callback = Record;
    info.caption_window[1] = info.look_window[1] = info.controls_window[1] = info.camera_window[1] = 1;
    // Starting and ending at 1, this window has no width and lies at the very end, so a key held
    // by chance does not cut other tests short.
    info.key_abort_window[0] = info.key_abort_window[1] = 1;
    return info;
  }

  // Both conditions are needed: a camera that has been ended is marked dead but can keep its type
  // and its slot.
  int cameras_alive() const {
    int n = 0;
    for (int i = 0; i <= Highest_object_index; i++) n += Objects[i].type == OBJ_CAMERA && !(Objects[i].flags & OF_DEAD);
    return n;
  }

  object* ship_ = nullptr;
  // As a member it is built before SetUp and destroyed after TearDown, so it also covers the
  // Cinematic_Stop made there.
  ks_test::GlFake gl_;  // the overlays draw into the recorder
};

TEST_F(Cinematics, WindowsSwitchViewControlsAndHudAndCallbacksRunInOrder) {
  CinematicInfo info = fixed(Player_object->handle);
  info.caption_window[0] = 0.8f, info.caption_window[1] = 0.4f;  // backwards: sorted and written back
  info.controls_window[0] = 0.25f, info.controls_window[1] = 0.5f;
  info.camera_window[0] = 0, info.camera_window[1] = 0.5f;
  const float t0 = Game_time;
  ASSERT_TRUE(Cinematic_Start(&info, "One|  |Three"));
  // The sorted window is written into the caller's own description, so a description used again
  // holds the new order.
  EXPECT_FLOAT_EQ(info.caption_window[0], 0.4f);
  EXPECT_FLOAT_EQ(info.caption_window[1], 0.8f);
  EXPECT_TRUE(Cinematic_IsRunning());
  EXPECT_EQ(GetHUDMode(), HUD_MODE_LETTERBOX);
  EXPECT_EQ(Cinematic_SavedHUDMode(), HUD_MODE_NORMAL);
  ASSERT_NE(Viewer_object, Player_object);
  ASSERT_EQ(Viewer_object->type, OBJ_CAMERA);
  // Kept because Viewer_object goes back to the ship halfway through, and the last checks still
  // need the camera.
  object* cam = Viewer_object;
  EXPECT_FALSE(Player_object->flags & OF_DESTROYABLE);
  EXPECT_EQ(Seen().callbacks, std::vector<int>{1});

  bool saw_controls_off = false, saw_view_back = false;
  // The time limit makes a cinematic that never ends fail the checks below instead of looping
  // forever.
  while (Cinematic_IsRunning() && Game_time < t0 + 3) {
    // Taken before step(), which advances Game_time at its end, so f is the fraction that the
    // frame really used. One frame is 0.05 / 2 = 0.025 of the run.
    const float f = (Game_time - t0) / 2;
    step();
    // The frame that ends the cinematic has already put the controls and view back, so it is not
    // held to the window checks.
    if (!Cinematic_IsRunning()) break;
    const int mask = Players[Player_num].controller_bitflags;
    // The window is 0.25 to 0.5, but its edges are left out: summing 0.05 in floats can put a
    // frame on either side of them. The view checks below leave out 0.45 to 0.55 in the same way.
    if (f >= 0.26f && f <= 0.49f) {
      EXPECT_EQ(mask, 0) << f;
      saw_controls_off = true;
    }
    if (f >= 0.55f) {
      EXPECT_EQ(mask, -1) << f;
      EXPECT_EQ(Viewer_object, Player_object) << f;
      saw_view_back = true;
    } else if (f <= 0.45f) {
      EXPECT_EQ(Viewer_object, cam) << f;
    }
  }
  // Without these two flags the test would pass even if no frame had fallen inside the ranges
  // checked above.
  EXPECT_TRUE(saw_controls_off);
  EXPECT_TRUE(saw_view_back);
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_GE(Game_time, t0 + 2);
  EXPECT_EQ(GetHUDMode(), HUD_MODE_NORMAL);
  EXPECT_TRUE(Player_object->flags & OF_DESTROYABLE);
  EXPECT_TRUE(cam->flags & OF_DEAD);
  // 1, then 3 once per drawn frame, then 2.
  ASSERT_GE(Seen().callbacks.size(), 3u);
  EXPECT_EQ(Seen().callbacks.front(), 1);
  EXPECT_EQ(Seen().callbacks.back(), 2);
  for (size_t i = 1; i + 1 < Seen().callbacks.size(); i++) EXPECT_EQ(Seen().callbacks[i], 3);
  EXPECT_EQ(Seen().lines, (std::vector<std::string>{"level start", "level end"}));
}

// While a cinematic runs the guided-missile and zoom overlays and the items of the letterbox and
// full modes stay off; the normal mode keeps its items (so does the cockpit mode, which needs a
// cockpit to switch to). The same frames without a cinematic draw them all.
TEST_F(Cinematics, HudKeepsOnlyTheNormalModesItemsWhileRunning) {
  // Static because lambdas that become plain function pointers cannot capture local variables.
  static int items = 0, lines = 0;
  static const hud_draw_calls count = {nullptr, [](uint32_t, int, int, int, int) { lines++; }, nullptr, nullptr,
                                       nullptr};
  HudSetDrawCalls(&count);
  InitHUD();
  hud_item item{};
  item.type = HUD_ITEM_CUSTOM;
  item.stat = STAT_CUSTOM;
  item.flags = HUD_FLAG_PERSISTENT;  // kept when a mode change reloads the HUD's configuration
  item.draw = [](hud_item*) { items++; };
  AddHUDItem(&item);
  // A blank object outside the object table; it only has to give guided_missile something to point
  // at.
  object missile{};
  player& me = Players[Player_num];
  // In the last two rows the overlay takes the place of the items: two lines and no item when
  // idle, nothing at all during a cinematic.
  const struct {
    const char* what;
    int mode;
    bool guided;
    uint32_t flags;
    int items_running, lines_running;  // with a cinematic
    int items_idle, lines_idle;        // without
  } cases[] = {
      {"normal", HUD_MODE_NORMAL, false, 0, 1, 0, 1, 0},
      {"letterbox", HUD_MODE_LETTERBOX, false, 0, 0, 0, 1, 0},
      {"full", HUD_MODE_FULL, false, 0, 0, 0, 1, 0},
      {"guided missile", HUD_MODE_NORMAL, true, 0, 0, 0, 0, 2},
      {"zoom", HUD_MODE_NORMAL, false, PLAYER_FLAGS_ZOOMED, 0, 0, 0, 2},
  };
  // The running pass comes first and is ended by the Cinematic_Stop below, so the second pass sees
  // the same modes with no cinematic.
  for (bool running : {true, false}) {
    CinematicInfo info = fixed();
    if (running) {
      ASSERT_TRUE(Cinematic_Start(&info, ""));
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (running ? " during a cinematic" : " without one"));
      SetHUDMode(c.mode);
      SetHUDStatMask(STAT_CUSTOM, 0);  // a mode change loads the mode's own mask
      me.guided_missile = c.guided ? &missile : nullptr;
      me.flags = c.flags;
      // Cleared after the mode change, so that only what RenderHUDFrame draws is counted.
      items = lines = 0;
      RenderHUDFrame();
      EXPECT_EQ(items, running ? c.items_running : c.items_idle);
      EXPECT_EQ(lines, running ? c.lines_running : c.lines_idle);
    }
    Cinematic_Stop();
  }
  // The missile is a local variable, so the player must not keep pointing at it after the test
  // returns.
  me.guided_missile = nullptr;
  me.flags = 0;
  CloseHUD();
  HudSetDrawCalls(nullptr);
}

TEST_F(Cinematics, EndTransitionsFollowTheirCurves) {
  struct Row {
    int transition;
    float a;
    int bitmap;
    float alpha;
    int grey;
  };
  // Each row is a transition, the fraction a and the expected overlay. Transition 1 reaches 255 at
  // a = 0.5, so 0.25 gives 127.5. Transition 2 falls from 255 at 0, so 0.75 leaves 255 * 0.25 =
  // 63.75. Transition 3 rises to 255 at 0.5 and falls again. Transition 4 changes bitmap between
  // 0.4 and 0.9, and its grey then drops to 0 at the end.
  const Row rows[] = {
      {0, 0.5f, 0, 0, 0},       {1, 0.25f, 1, 127.5f, 0}, {1, 0.5f, 1, 255, 0},   {2, 0, 2, 255, 0},
      {2, 0.75f, 2, 63.75f, 0}, {3, 0, 2, 0, 0},          {3, 0.5f, 2, 255, 0},   {3, 0.75f, 2, 127.5f, 0},
      {3, 1, 2, 0, 0},          {4, 0.4f, 3, 127.5f, 0},  {4, 0.9f, 4, 255, 127}, {4, 1, 4, 255, 0},
  };
  for (const Row& r : rows) {
    const cine_fade f = Cinematic_EndTransitionAt(r.transition, r.a);
    EXPECT_EQ(f.bitmap, r.bitmap) << r.transition << " " << r.a;
    EXPECT_NEAR(f.alpha, r.alpha, 0.01f) << r.transition << " " << r.a;
    // Grey is a whole number, so a value halfway between two may come out as either neighbour; a
    // tolerance of 1 accepts both.
    EXPECT_NEAR(f.grey, r.grey, 1) << r.transition << " " << r.a;
  }
}

TEST_F(Cinematics, RequestsWhileRunningOrInANetworkGameAreFaked) {
  CinematicInfo first = fixed();
  ASSERT_TRUE(Cinematic_Start(&first, ""));
  const int cams = cameras_alive();
  CinematicInfo second = fixed(Player_object->handle);
  EXPECT_FALSE(Cinematic_Start(&second, "second"));
  EXPECT_EQ(cameras_alive(), cams);
  EXPECT_TRUE(Cinematic_IsRunning());
  // The refused request sends nothing at once. The level script gets its start and end together on
  // the next step, so a script waiting for the end is not left hanging, and the cinematic already
  // running is untouched.
  EXPECT_TRUE(Seen().lines.empty());
  step();
  EXPECT_EQ(Seen().lines, (std::vector<std::string>{"level start", "level end"}));
  EXPECT_TRUE(Cinematic_IsRunning());
  Cinematic_Stop();

  // Clears the first half's events, so what follows belongs to the network request alone.
  Seen() = Log{};
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;  // the server runs the level script
  CinematicInfo net = fixed(Player_object->handle);
  EXPECT_FALSE(Cinematic_Start(&net, "net"));
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_EQ(Viewer_object, Player_object);
  step();
  EXPECT_EQ(Seen().lines, (std::vector<std::string>{"level start", "level end"}));
  // A faked request tells the level script, but the callback in its own description is not run.
  EXPECT_TRUE(Seen().callbacks.empty());
  GameModeFlags = 1;
}

TEST_F(Cinematics, RefusedRequestsLeaveNoCameraAndCallNothing) {
  path(5, {});  // a path with no nodes
  struct Case {
    const char* name;
    int path;
    float time;
    bool text;
  };
  // Each row has one fault. Path 5 exists without nodes and path 7 was never allocated, while path
  // 0 is made valid below so that the rows for missing text and zero time fail for that reason
  // alone.
  const Case cases[] = {{"no text", 0, 2, false},   {"path -1", -1, 2, true},    {"path out of range", 300, 2, true},
                        {"empty path", 5, 2, true}, {"unused path", 7, 2, true}, {"no time", 0, 0, true}};
  path(0, {{5, 10, 10}, {15, 10, 10}});
  for (const Case& c : cases) {
    CinematicInfo info = fixed();
    // Clears the fixed-camera flag that fixed() sets, since these requests are meant to be judged
    // by their path.
    info.flags = 0;
    info.path = c.path;
    info.total_time = c.time;
    EXPECT_FALSE(Cinematic_Start(&info, c.text ? "x" : nullptr)) << c.name;
    EXPECT_FALSE(Cinematic_IsRunning()) << c.name;
    EXPECT_EQ(cameras_alive(), 0) << c.name;
  }
  EXPECT_TRUE(Seen().callbacks.empty());
  EXPECT_FALSE(Cinematic_Start(nullptr, "x"));
}

TEST_F(Cinematics, PathCameraFliesItsPathAndTurnsToTheTarget) {
  path(0, {{5, 10, 10}, {15, 10, 10}, {35, 10, 10}, {55, 10, 10}});
  CinematicInfo info = fixed();
  info.flags = 0;
  info.path = 0;
  info.total_time = 5;
  info.target_handle = Player_object->handle;
  // Half of 5 s: the camera starts turning to the ship 2.5 s in, at Game_time 3.5. The two loops
  // below end just before that and one second after it.
  info.look_window[0] = 0.5f;
  ASSERT_TRUE(Cinematic_Start(&info, "fly"));
  object* cam = Viewer_object;
  ASSERT_EQ(cam->type, OBJ_CAMERA);
  EXPECT_NEAR(cam->pos.x, 5, 0.01f);
  EXPECT_NEAR(cam->orient.fvec.x, 1, 0.01f);  // facing node 1
  // The path runs from x = 5 to x = 55, so 50 units in 5 s gives a speed of 10.
  EXPECT_NEAR(cam->ai->max_velocity, 50.0f / 5, 0.01f);
  float last_x = cam->pos.x;
  while (Game_time < 1 + 2.4f) {
    step();
    // At 10 units a second a frame covers 0.5, so the camera may slip back by one frame's travel
    // at most.
    EXPECT_GE(cam->pos.x, last_x - 0.5f);
    last_x = cam->pos.x;
  }
  EXPECT_GT(cam->pos.x, 15);
  while (Game_time < 1 + 3.5f) step();
  ASSERT_TRUE(Cinematic_IsRunning());
  // The product of two unit vectors is the cosine of the angle between them, so above 0.99 means
  // the camera points within about 8 degrees of the ship.
  vector to = Player_object->pos - cam->pos;
  vm_Normalize(&to);
  EXPECT_GT(to * cam->orient.fvec, 0.99f);  // looking at the ship
}

TEST_F(Cinematics, OneNodePathStandsWithTheNodesOrientation) {
  path(0, {{5, 10, 10}});
  // path() faces nodes along x; turning this one to z proves that the camera takes the direction
  // from the node.
  Game_paths[0].nodes[0].fvec = {0, 0, 1};
  CinematicInfo info = fixed();
  info.flags = 0;
  info.path = 0;
  ASSERT_TRUE(Cinematic_Start(&info, ""));
  object* cam = Viewer_object;
  for (int i = 0; i < 10; i++) step();
  EXPECT_NEAR(cam->pos.x, 5, 0.5f);
  EXPECT_NEAR(cam->orient.fvec.z, 1, 0.01f);
}

TEST_F(Cinematics, AKeyInsideTheAbortWindowEndsIt) {
  CinematicInfo info = fixed();
  // Half of 2 s: the window opens at Game_time 2. The first key press comes at fraction 0 and is
  // ignored, and the wait to 2.1 checks that an open window without a key ends nothing.
  info.key_abort_window[0] = 0.5f;
  ASSERT_TRUE(Cinematic_Start(&info, ""));
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.state = SDL_PRESSED;
  key.key.keysym.sym = SDLK_SPACE;
  key.key.keysym.scancode = SDL_SCANCODE_SPACE;
  ddio_HandleKeyEvent(&key);
  step();
  EXPECT_TRUE(Cinematic_IsRunning()) << "before the window opens";
  key.type = SDL_KEYUP;
  key.key.state = SDL_RELEASED;
  ddio_HandleKeyEvent(&key);
  while (Game_time < 1 + 1.1f) step();
  ASSERT_TRUE(Cinematic_IsRunning()) << "no key down inside the window";
  key.type = SDL_KEYDOWN;
  key.key.state = SDL_PRESSED;
  ddio_HandleKeyEvent(&key);
  step();
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_EQ(Seen().callbacks.back(), 2);
  // Released again so that the key is not still held when the next test starts.
  key.type = SDL_KEYUP;
  key.key.state = SDL_RELEASED;
  ddio_HandleKeyEvent(&key);
}

TEST_F(Cinematics, KeepViewLeavesTheCameraAndPlayerGoneStopsIt) {
  CinematicInfo info = fixed();
  info.flags |= CINE_KEEP_VIEW;
  ASSERT_TRUE(Cinematic_Start(&info, ""));
  object* cam = Viewer_object;
  // With the keep-view flag, stopping neither gives the view back to the ship nor marks the camera
  // dead.
  Cinematic_Stop();
  EXPECT_EQ(Viewer_object, cam);
  EXPECT_FALSE(cam->flags & OF_DEAD);

  CinematicInfo second = fixed();
  ASSERT_TRUE(Cinematic_Start(&second, ""));
  // This description lacks the flag to survive the player's death, so the next step must end it.
  Players[Player_num].flags |= PLAYER_FLAGS_DYING;
  step();
  EXPECT_FALSE(Cinematic_IsRunning());
  Players[Player_num].flags = 0;
}

// A player who dies while a letterboxed cinematic runs keeps, as the mode his death restores, the
// HUD mode the cinematic saved: the cinematic that ends while he is dead leaves the HUD alone, and
// the death's end brings back the normal HUD, not the letterbox.
TEST_F(Cinematics, ADeathDuringACinematicRestoresTheHudModeTheCinematicSaved) {
  CinematicInfo info = fixed();
  info.flags |= CINE_SURVIVE_PLAYER_DEATH;
  ASSERT_TRUE(Cinematic_Start(&info, ""));
  ASSERT_EQ(GetHUDMode(), HUD_MODE_LETTERBOX);
  InitiatePlayerDeath(Player_object, 0, -1);
  EXPECT_EQ(Player_death_info[Player_num].saved_hud_mode, HUD_MODE_NORMAL);
  Cinematic_Stop();
  EXPECT_EQ(GetHUDMode(), HUD_MODE_LETTERBOX);
  EndPlayerDeath(Player_num);
  EXPECT_EQ(GetHUDMode(), HUD_MODE_NORMAL);
  Players[Player_num].flags = 0;
}

TEST_F(Cinematics, StopWithoutAShipIsSafe) {
  CinematicInfo info = fixed();
  info.flags |= CINE_SURVIVE_PLAYER_DEATH;
  ASSERT_TRUE(Cinematic_Start(&info, ""));
  object* saved = Player_object;
  // Both a frame and the stop have to manage without a player object. The pointer is put back
  // below because TearDown and later code use it.
  Player_object = nullptr;
  step();
  Cinematic_Stop();
  EXPECT_FALSE(Cinematic_IsRunning());
  Player_object = saved;
}

TEST_F(Cinematics, IntroFliesTheShipToThePathsEnd) {
  path(0, {{5, 10, 5}, {15, 10, 5}});                  // camera
  path(1, {{5, 10, 10}, {15, 10, 10}, {30, 10, 10}});  // ship
  CannedCineRecord rec{};
  rec.type = CANNED_INTRO_FLYBY;
  rec.camera_path = 0;
  rec.player_path = 1;
  rec.time = 3;
  rec.text = nullptr;  // no caption: runs with none
  Cinematic_StartCannedFromScript(&rec);
  ASSERT_TRUE(Cinematic_IsRunning());
  // The ship is flown by the AI along its own path and goes back to CT_FLYING when the intro ends.
  EXPECT_EQ(ship_->control_type, CT_AI);
  while (Cinematic_IsRunning() && Game_time < 6) step();
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_GT(ship_->pos.x, 25);
  EXPECT_EQ(ship_->control_type, CT_FLYING);
  EXPECT_EQ(SequencerState, 2);
}

TEST_F(Cinematics, ShortTwoNodePathPlacesTheShipWithoutThrust) {
  path(0, {{5, 10, 5}, {15, 10, 5}});
  // The limit is tested from both sides. At exactly 30 units the ship is only placed and gets no
  // goal; at 31 it gets a goal to fly the path and shows its thrusters.
  for (float gap : {30.0f, 31.0f}) {
    // Both rounds use the same path numbers, so the paths of the last round must go before they
    // are allocated again.
    ResetGamePaths();
    path(0, {{5, 10, 5}, {15, 10, 5}});
    path(1, {{5, 10, 10}, {5 + gap, 10, 10}});
    CannedCineRecord rec{};
    rec.type = CANNED_INTRO_FLYBY;
    rec.camera_path = 0;
    rec.player_path = 1;
    rec.time = 2;
    rec.text = "";
    Cinematic_StartCannedFromScript(&rec);
    ASSERT_TRUE(Cinematic_IsRunning());
    EXPECT_EQ(ship_->ai->goals[0].used ? 1 : 0, gap > 30 ? 1 : 0) << gap;
    // Called without a step: the thruster flag is set while drawing, and the ship has not moved
    // yet.
    Cinematic_DrawOverlays();
    EXPECT_EQ((Players[Player_num].flags & PLAYER_FLAGS_THRUSTED) != 0, gap > 30) << gap;
    Cinematic_Stop();
  }
}

TEST_F(Cinematics, EndingsWinTheLevel) {
  path(0, {{5, 10, 5}, {15, 10, 5}});
  path(1, {{5, 10, 10}, {15, 10, 10}});
  const int beacon = make(OBJ_VIEWER, {12, 12, 12});
  for (int type : {CANNED_EXIT_ON_PATH, CANNED_EXIT_AT_OBJECT, CANNED_EXIT_WHITE_FADE}) {
    // Set back each round, or the 6 left by the previous ending would pass for this one's.
    SequencerState = 2;
    CannedCineRecord rec{};
    rec.type = type;
    rec.camera_path = 0;
    rec.player_path = 1;
    rec.time = 1;
    rec.target_pos_handle = Objects[beacon].handle;
    rec.text = type == CANNED_EXIT_WHITE_FADE ? nullptr : "The end";
    Cinematic_StartCannedFromScript(&rec);
    ASSERT_TRUE(Cinematic_IsRunning()) << type;
    while (Cinematic_IsRunning() && Game_time < 20) step();
    EXPECT_EQ(SequencerState, 6) << type;
  }
  // A missing camera object ends the level at once, leaving no camera of its own.
  SequencerState = 2;
  const int cams = cameras_alive();
  CannedCineRecord rec{};
  rec.type = CANNED_EXIT_AT_OBJECT;
  rec.time = 1;
  // A handle that is meant to match no object, so the ending has nowhere to put its camera.
  rec.target_pos_handle = 0x7ff;
  Cinematic_StartCannedFromScript(&rec);
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_EQ(SequencerState, 6);
  EXPECT_EQ(cameras_alive(), cams);
  // In a network game an ending shows nothing and ends the level through the network code.
  SequencerState = 2;
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  rec.type = CANNED_EXIT_ON_PATH;
  rec.camera_path = 0;
  Cinematic_StartCannedFromScript(&rec);
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_EQ(cameras_alive(), cams);
  // The level script hears of the ending on the next step, as with any faked request.
  step();
  EXPECT_EQ(Seen().lines.back(), "level end");
  GameModeFlags = 1;
}

TEST_F(Cinematics, MovePlayerFadeMovesTheShipOnTheFirstFrame) {
  CannedCineRecord rec{};
  rec.type = CANNED_MOVE_PLAYER_FADE;
  rec.object_handle = ship_->handle;
  rec.room = 1;
  rec.pos[0] = 30, rec.pos[1] = 10, rec.pos[2] = 10;
  // Elements 0, 4 and 8 are the diagonal of the 3 by 3 matrix, which makes it the identity.
  rec.orient[0] = rec.orient[4] = rec.orient[8] = 1;
  Cinematic_StartCannedFromScript(&rec);
  ASSERT_TRUE(Cinematic_IsRunning());
  EXPECT_EQ(GetHUDMode(), HUD_MODE_FULL);
  // Starting does not move the ship; the first frame does, to x = 30, which lies in room 1.
  step();
  EXPECT_NEAR(ship_->pos.x, 30, 0.01f);
  EXPECT_EQ(ship_->room, 1);
  // Not a player ship: refused.
  Cinematic_Stop();
  // An ordinary object in place of the ship. The earlier run is stopped first, because a running
  // cinematic would itself cause a refusal and hide the reason being tested.
  rec.object_handle = Objects[make()].handle;
  Cinematic_StartCannedFromScript(&rec);
  EXPECT_FALSE(Cinematic_IsRunning());
}

TEST_F(Cinematics, ScriptSlotsReachTheRealEntries) {
  ScriptApiTable table{};
  Daravu_FillApiTable(&table);
  using start_fn = uint8_t (*)(CinematicInfo*, const char*);  // a C module reads the bool as a byte
  using stop_fn = void (*)();
  using canned_fn = void (*)(const CannedCineRecord*);
  CinematicInfo info = fixed();
  ASSERT_NE(table.slots[94], nullptr);
  EXPECT_EQ(reinterpret_cast<start_fn>(table.slots[94])(&info, "from a module"), 1);
  EXPECT_TRUE(Cinematic_IsRunning());
  reinterpret_cast<stop_fn>(table.slots[95])();
  EXPECT_FALSE(Cinematic_IsRunning());
  // Start and stop only: with no frame drawn in between, there is no callback of kind 3.
  EXPECT_EQ(Seen().callbacks, (std::vector<int>{1, 2}));
  path(0, {{5, 10, 5}, {15, 10, 5}});
  CannedCineRecord rec{};
  rec.type = CANNED_INTRO_FLYBY;
  rec.camera_path = 0;
  // With -1 for the ship's path the intro still runs, with the camera alone.
  rec.player_path = -1;
  rec.time = 1;
  reinterpret_cast<canned_fn>(table.slots[110])(&rec);
  EXPECT_TRUE(Cinematic_IsRunning());
  reinterpret_cast<stop_fn>(table.slots[95])();
  reinterpret_cast<canned_fn>(table.slots[110])(nullptr);  // a null record starts nothing
  EXPECT_FALSE(Cinematic_IsRunning());
}

// The probe module (modules/script_probes), written in C, lays out both records as C does and
// reaches the game through slots 94 and 95 (a fixed camera with its callback, stopped) and 110
// (the canned level intro with a caption): the callbacks, the results and the recorded caption
// show the game read what C wrote.
TEST_F(Cinematics, AProbeModuleInCStartsAndStopsThroughTheSlots) {
  path(0, {{5, 10, 5}, {15, 10, 5}});
  path(1, {{5, 10, 10}, {15, 10, 10}, {30, 10, 10}});
  ScriptApiTable table{};
  Daravu_FillApiTable(&table);
  void* lib = dlopen(KS_BINARY_DIR "/modules/ks_probe_game.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto init = reinterpret_cast<int32_t (*)(ScriptApiTable*)>(dlsym(lib, "InitializeDLL"));
  ASSERT_NE(init, nullptr);
  ks_test::TempDir dir{"ks-cine-probe"};
  const std::string trace = dir.file("trace.txt");
  // The variables are set before init because the module makes its calls from there, and removed
  // afterwards so that they do not affect later tests.
  setenv("KS_PROBE_TRACE", trace.c_str(), 1);
  setenv("KS_PROBE_CINE", "0,0,1", 1);
  // Recording is on only while the module starts its cinematics, so that the block with its
  // caption reaches the hook.
  DemoState = DS_RECORDING;
  EXPECT_EQ(init(&table), 1);
  DemoState = DS_NONE;
  unsetenv("KS_PROBE_CINE");
  unsetenv("KS_PROBE_TRACE");
  std::vector<std::string> lines;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("cine ", 0) == 0) lines.push_back(line);
  // The first callback comes before the start result because Cinematic_Start calls it before
  // returning.
  EXPECT_EQ(lines, (std::vector<std::string>{"cine callback 1", "cine start=1", "cine callback 2", "cine stopped",
                                             "cine canned"}));
  ASSERT_TRUE(Cinematic_IsRunning());
  EXPECT_EQ(ship_->control_type, CT_AI);
  // Built from iterators because the block contains zero bytes, at which a C string would end.
  const std::string block(Seen().block.begin(), Seen().block.end());
  EXPECT_NE(block.find("Canned|from C"), std::string::npos) << "the caption the record points to";
  while (Cinematic_IsRunning() && Game_time < 6) step();
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_GT(ship_->pos.x, 25) << "the ship flew the module's path";
  // Unloaded only after the cinematic it started has ended.
  dlclose(lib);
}

// ---- demo blocks ----

// Built once with Python's struct module ('<BIIiii3fiB', the vectors, the windows end first, the
// caption and the camera's slot).
constexpr const char* kKind0 =
    "0002100000070000000300000002000000ffffffff0000c03f0000204000006040010000000100000000000000000000803f000000"
    "000000803f000000000000803f000000000000000000008040cdcc4c3fcdcccc3e0000803f00000000cdcc4c3ecdcccc3d0000003f"
    "000000000000803f0000803f48697c7468657265000c000000";
// One kind byte, seven 4-byte values, the position, nine matrix floats, a lone terminator at byte
// 77 and the camera's slot: 82 bytes in all. The matrix rows are stored last to first, so an
// orient of 1 to 9 appears as 7 8 9, 4 5 6, 1 2 3.
constexpr const char* kKind1 =
    "01020000000300000004000000000800000000d04001080000090000000000803f00000040000040400000e0400000004100001041"
    "000080400000a0400000c0400000803f00000040000040400005000000";

TEST(CinematicBlock, BothKindsRoundTripByteForByte) {
  const float orient[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  CinematicInfo info{};
  info.flags = 0x1002;
  info.target_handle = 7;
  info.end_transition = 3;
  info.start_transition = 2;
  info.path = -1;
  info.pos[0] = 1.5f, info.pos[1] = 2.5f, info.pos[2] = 3.5f;
  info.room = 1;
  info.orient = orient;
  info.total_time = 4;
  info.caption_window[0] = 0.4f, info.caption_window[1] = 0.8f;
  info.look_window[1] = 1;
  info.controls_window[0] = 0.1f, info.controls_window[1] = 0.2f;
  info.camera_window[1] = 0.5f;
  info.key_abort_window[0] = info.key_abort_window[1] = 1;
  uint8_t buf[CINE_BLOCK_MAX];
  size_t n = Cinematic_EncodeBlock(0, &info, nullptr, "Hi|there", 12, buf, sizeof buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), FromHex(kKind0));
  // 74 bytes are the 38-byte head and nine orientation floats. The 49 are the time (4), five
  // windows (40), the terminator (1) and the slot (4), and the caption adds 8, giving 131.
  EXPECT_EQ(n, 74u + 49 + 8);
  cine_block b;
  ASSERT_TRUE(Cinematic_DecodeBlock(buf, n, &b));
  EXPECT_EQ(b.kind, 0);
  EXPECT_EQ(memcmp(b.orient, orient, sizeof orient), 0);
  EXPECT_STREQ(b.caption, "Hi|there");
  EXPECT_EQ(b.camera_objnum, 12);
  EXPECT_FLOAT_EQ(b.info.caption_window[0], 0.4f);
  EXPECT_FLOAT_EQ(b.info.caption_window[1], 0.8f);
  uint8_t again[CINE_BLOCK_MAX];
  // Encoding the decoded description again must give the same bytes, so b.info has to carry the
  // orientation too.
  EXPECT_EQ(Cinematic_EncodeBlock(0, &b.info, nullptr, b.caption, b.camera_objnum, again, sizeof again), n);
  EXPECT_EQ(memcmp(again, buf, n), 0);

  // A path camera has no orientation: N = 38, and an empty caption is a lone terminator.
  info.orient = nullptr;
  EXPECT_EQ(Cinematic_EncodeBlock(0, &info, nullptr, "", 3, buf, sizeof buf), 38u + 49);

  CannedCineRecord rec{};
  rec.type = 2;
  rec.camera_path = 3;
  rec.player_path = 4;
  rec.object_handle = 0x800;
  rec.time = 6.5f;
  rec.target_pos_handle = 0x801;
  rec.room = 9;
  rec.pos[0] = 1, rec.pos[1] = 2, rec.pos[2] = 3;
  // Nine different values, so rows or columns in the wrong order would show, which an identity
  // matrix could partly hide.
  for (int i = 0; i < 9; i++) rec.orient[i] = static_cast<float>(i + 1);
  n = Cinematic_EncodeBlock(1, nullptr, &rec, nullptr, 5, buf, sizeof buf);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), FromHex(kKind1));
  ASSERT_TRUE(Cinematic_DecodeBlock(buf, n, &b));
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(memcmp(b.canned.orient, rec.orient, sizeof rec.orient), 0);
  EXPECT_EQ(b.canned.object_handle, 0x800u);
  EXPECT_STREQ(b.canned.text, "");
}

TEST(CinematicBlock, DamagedBlocksAreRefused) {
  const std::vector<uint8_t> good = FromHex(kKind1);
  cine_block b;
  // Every shorter length is tried, so a cut inside any field has to be noticed.
  for (size_t len = 0; len < good.size(); len++)
    EXPECT_FALSE(Cinematic_DecodeBlock(good.data(), len, &b)) << "truncated to " << len;
  std::vector<uint8_t> bad = good;
  bad[0] = 2;
  EXPECT_FALSE(Cinematic_DecodeBlock(bad.data(), bad.size(), &b)) << "unknown kind";
  bad = good;
  // With the terminator overwritten, the next zero is at byte 79, inside the slot number. After
  // the cut to 81 bytes only one byte follows it, where the slot needs four.
  bad[77] = 'x';  // the terminator: the caption then runs into the camera's number
  bad.resize(81);
  EXPECT_FALSE(Cinematic_DecodeBlock(bad.data(), bad.size(), &b)) << "no terminator";
  std::vector<uint8_t> k0 = FromHex(kKind0);
  // Byte 37 comes after the kind, five 4-byte fields, the position and the room. It says whether a
  // matrix follows, so only 0 and 1 have a meaning.
  k0[37] = 2;
  EXPECT_FALSE(Cinematic_DecodeBlock(k0.data(), k0.size(), &b)) << "orientation byte";
}

TEST(CinematicBlock, LongCaptionsAreCutToFit) {
  CannedCineRecord rec{};
  rec.type = 1;
  const std::string caption(3000, 'a');
  uint8_t buf[CINE_BLOCK_MAX];
  const size_t n = Cinematic_EncodeBlock(1, nullptr, &rec, caption.c_str(), 1, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  EXPECT_LE(n, CINE_BLOCK_MAX);
  cine_block b;
  ASSERT_TRUE(Cinematic_DecodeBlock(buf, n, &b));
  // 82 is the size of this kind with an empty caption, terminator and slot included, so the rest
  // must be caption characters.
  EXPECT_EQ(strlen(b.caption), n - 82);
}

TEST_F(Cinematics, DemoRecordingWritesTheBlockAndPlaybackRecreatesIt) {
  DemoState = DS_RECORDING;
  CinematicInfo info = fixed();
  ASSERT_TRUE(Cinematic_Start(&info, "rec"));
  DemoState = DS_NONE;
  // Copied while it is known to be this recording's block, as a later one would replace it in the
  // log.
  const std::vector<uint8_t> block = Seen().block;
  ASSERT_EQ(block.size(), 38u + 49 + 3);  // a fixed camera without orientation
  object* cam = Viewer_object;
  cam->flags |= CINE_KEEP_VIEW;  // keep the object for playback below
  Cinematic_Stop();
  // The block names the camera only by its slot, and Cinematic_Stop marked that object dead; it is
  // revived so that playback finds it.
  cam->flags &= ~OF_DEAD;
  DemoState = DS_PLAYING;
  CinematicInfo scripted = fixed();
  EXPECT_TRUE(Cinematic_Start(&scripted, "ignored"));  // playback: scripts start nothing
  EXPECT_FALSE(Cinematic_IsRunning());
  EXPECT_TRUE(Cinematic_StartFromDemo(block.data(), block.size()));
  EXPECT_TRUE(Cinematic_IsRunning());
  EXPECT_EQ(Viewer_object, cam);
  Cinematic_Stop();
  // A camera number outside the object table recreates nothing.
  std::vector<uint8_t> bad = block;
  const int32_t far = MAX_OBJECTS + 5;
  // The slot is the last four bytes of a block, so only the camera's number changes and the rest
  // stays valid.
  memcpy(bad.data() + bad.size() - 4, &far, 4);
  EXPECT_FALSE(Cinematic_StartFromDemo(bad.data(), bad.size()));
  DemoState = DS_NONE;
}

}  // namespace
