// The game frame's order against recording fakes of the systems it calls: a normal, a paused, a
// single-step and a menu frame, in single player and as server and client; demo recording and
// playback; the music-state record; and the terrain sound bands. The frames here run as on a
// dedicated server, whose drawing only empties its lists; game/tests/gl/frame_render_test.cpp
// draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "game/cinematic.h"
#include "game/debug_graph.h"
#include "game/frame_time.h"
#include "objects/game_events.h"
#include "game/game_frame.h"
#include "game/game_keys.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/level_goals.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_objects.h"
#include "common/netgame.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "objects/weather.h"
#include "physics/fvi.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "platform/ddio.h"
#include "player/controls.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "common/dedicated.h"
#include "services/game_module.h"
#include "services/server.h"
#include "sound/music.h"
#include "sound/tests/music_test_support.h"
#include "files/cfile.h"
#include "tests/support/tempdir.h"
#include "sound/voices.h"
#include "tests/support/script_recorder.h"
#include "tests/support/output_capture.h"
#include "tests/support/scripted_controller.h"
#include "view/render_object.h"

namespace {

std::vector<std::string> g_calls;
int64_t g_now = 0;

// The matcens and the weather are seen through what they do: the test's matcen, primed at the end
// of its lead-in, produces in its step and tells the level script (event 0x124); the lightning,
// rolled every frame with every draw a flash, raises the flash state, seen before the next call.
// The music, a theme whose sections count their frames, is seen the same way.
ks_test::MusicFrameWatch g_music;

void add(const std::string& what) {
  if (Weather.flash_state == 1) {
    Weather.flash_state = 0;
    g_calls.push_back("weather");
  }
  if (g_music.Ran()) g_calls.push_back("music");
  g_calls.push_back(what == "level event " + std::to_string(SEV_MATCEN_CREATED) ? "matcens" : what);
}

// A matcen that produces (nothing) in its next frame, and lightning due at the next weather step.
void PrimeMatcenAndWeather() {
  if (Num_matcens == 0) {
    matcen* m = Matcens[CreateMatcen("order")];
    m->SetAttachType(MATTACH_ROOM);
    m->SetNumProdTypes(1);
    m->SetPreProdTime(0);
    m->SetStatus(MSTAT_NO_SPAWN_DAMAGE, true);
    m->cur_prod_slot = 0;
    SetLightningState(1, 0, 32767);
  }
  Matcens[0]->phase = MPHASE_PRE;
  Matcens[0]->phase_timer = 0;
  Weather.last_lightning_time = -1000;
  Weather.flash_state = 0;
}

// A controller that records each time a dead player's buttons are asked for.
class ButtonWatcher : public ks_test::ScriptedController {
 public:
  uint32_t detect_input(int type) override {
    if (type == CTI_JOY_BUTTON) add("buttons");
    return CTLR_NOTHING_DETECTED;
  }
};

// One game frame with one key waiting in the key queue.
void KeyedFrame() {
  while (ddio_PopKey()) {
  }
  ddio_PushKey(KEY_Q);
  PrimeMatcenAndWeather();
  GameFrame();
  add("");
  g_calls.pop_back();
}
std::string slot(const object* obj) { return std::to_string(obj - Objects); }

void fake_sleep(int ms) {
  add("sleep " + std::to_string(ms));
  g_now += ms;
}
int64_t fake_now() { return g_now; }

class GameFrameOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_now = 10000;
    Log_threshold = KS_LOG_ERROR;
    Frame_clock_now_ms = fake_now;
    Frame_clock_sleep_ms = fake_sleep;
    InitFrameTime();
    Frametime = 0.05f;
    Game_time = 20.0f;
    Frame_count = 0;
    Game_paused = 0;
    Single_step = 0;
    Demo_paused = 0;
    Menu_active = false;
    // No level is being loaded: the music reads a last sequencer state of 3 as a level start.
    SequencerState = 0;
    Last_sequencer_state = 0;
    Game_interface_open = false;
    GameInterfaceRequest = 0;
    GameModeFlags = 1;
    FunctionMode = 1;
    Netgame = netgame_info{};
    // No ship or viewer is left over from another test (the weather reads the ship's room).
    Player_object = Viewer_object = nullptr;
    DemoState = DS_NONE;
    Dedicated_server = true;  // the drawing is covered by its own tests; here it only empties its lists
    Player_num = 0;
    ResetGameFrameState();
    DebugGraph_FreeAll();
    InitEvents();
    InitObjects();
    // Two live objects (a robot with an AI record, a powerup) and a dead clutter.
    static ai_record ai{};
    make(0, OBJ_ROBOT, OF_MOVING);
    Objects[0].ai = &ai;
    Objects[0].control_type = CT_AI;
    make(1, OBJ_POWERUP, 0);
    make(2, OBJ_CLUTTER, OF_DEAD | OF_MOVING);
    ResetFreeObjects();
    Num_rendered_ai = 0;
    // No goals: the first goal check of each test announces that no primary goal is left.
    Level_goals.RemoveAllGoals();
    int32_t done = LGG_PRIMARIES_DONE;
    Level_goals.GlobalFlags(LGO_CLEAR, &done);
    install();
  }
  void TearDown() override {
    Player_object = Viewer_object = nullptr;
    ks_test::InstallScriptRecorder(nullptr);
    VoicesSetSoundSystem(nullptr);
    InitVoices();
    DemoInstallTestCalls(nullptr);
    Controller = nullptr;
    Players[Player_num].flags = 0;
    DestroyAllMatcens();
    ResetWeather();
    CinematicInstallTestCalls(nullptr);
    KSMusicEnd();
    MultiLevelInstallTestCalls(nullptr);
    ServerInstallTestCalls(nullptr);
    DebugGraph_FreeAll();
    ClearAllEvents();
    for (int i = 0; i < 3; i++) Objects[i].ai = nullptr;
    InitObjects();
    Frame_clock_now_ms = timer_GetMilliseconds;
    Frame_clock_sleep_ms = timer_SleepMs;
    InitFrameTime();
    Dedicated_server = false;
    GameModeFlags = 0;
    FunctionMode = 0;
    Netgame = netgame_info{};
    NetPlayers[0] = netplayer{};
    DemoState = DS_NONE;
    Game_paused = 0;
    Single_step = 0;
    Demo_paused = 0;
    Menu_active = false;
    SequencerState = 0;
    Last_sequencer_state = 0;
    Players[0] = player{};
    Log_threshold = KS_LOG_WARNING;
  }
  static void make(int i, uint8_t type, uint32_t flags) {
    object& obj = Objects[i];
    obj.type = type;
    obj.flags = flags;
    obj.handle = static_cast<uint32_t>(i);
    obj.room = -1;
    obj.control_type = 0;
    obj.movement_type = MT_NONE;
    obj.render_type = RT_NONE;
  }
  static void install() {
    // The AI's notifications reach the bound objects' scripts as AI-notify events.
    static const ks_test::script_event_calls scripts{
        [](object* obj, int event, ScriptEventInfo* info) {
          if (event == SEV_FRAME) add("object frame " + slot(obj));
          if (event == SEV_AI_NOTIFY) {
            add("ai notify " + slot(obj) + " kind " + std::to_string(info->ai_notify.notify_type));
          }
          return 1;
        },
        [](int event, ScriptEventInfo*) {
          add("level event " + std::to_string(event));
          return 1;
        },
        nullptr, nullptr};
    ks_test::InstallScriptRecorder(&scripts);
    ks_test::RecordScriptsOf(&Objects[0]);
    ks_test::RecordScriptsOf(&Objects[1]);
    // The voices' frame step is heard as the start of a queued voice, which queues the next one.
    static const voice_sound_calls voices{[](int, float, float) {
                                            add("voices");
                                            PlayVoice("voice", VF_SOUND);
                                            return -1;
                                          },
                                          nullptr, nullptr};
    VoicesSetSoundSystem(&voices);
    InitVoices();
    PlayVoice("voice", VF_SOUND);
    static const demo_write_calls demo = [] {
      demo_write_calls c{};
      c.obj_pos = [](object* obj) { add("demo pos " + slot(obj)); };
      c.end_frame = [] { add("demo end frame"); };
      c.frame = [] { add("demo frame"); };
      return c;
    }();
    DemoInstallTestCalls(&demo);
    // A server reads no keys: a key waits in the queue each frame. The buttons are seen through the
    // controller that a dead player's buttons are read from.
    static ButtonWatcher buttons;
    Controller = &buttons;
    Players[Player_num].flags |= PLAYER_FLAGS_DEAD;
    static const cinematic_calls cine{[] { add("cinematic"); }, nullptr};
    CinematicInstallTestCalls(&cine);
    static ks_test::TempDir music_dir{"ks-frame-music"};
    ASSERT_TRUE(cf_AddSearchPath(music_dir.path()));
    ASSERT_TRUE(ks_test::StartCountingMusic(music_dir));
    g_music.Ran();
    static const multi_level_calls multi{nullptr, [] { add("server frame"); }, [] { add("client frame"); }, nullptr,
                                         nullptr};
    MultiLevelInstallTestCalls(&multi);
    static const server_calls server{nullptr, [] { add("gspy"); }};
    ServerInstallTestCalls(&server);
  }
};

// The whole order of an unpaused single-player frame, and of the next one (graphs are made once).
TEST_F(GameFrameOrder, NormalSinglePlayerFrame) {
  Num_rendered_ai = 1;
  Rendered_ai_list[0] = 1;
  g_now += 5;  // 5 ms into the frame: the cap sleeps the other 11
  KeyedFrame();
  const std::vector<std::string> first = {
      "voices",          "buttons", "ai notify 1 kind 5", "object frame 0", "object frame 1", "matcens",
      "level event 297", "weather", "level event 256",    "cinematic",      "music",          "gspy",
      "sleep 11"};
  EXPECT_EQ(g_calls, first);
  EXPECT_EQ(ddio_PeekKey(), KEY_Q) << "a server reads no keys";
  // The frame made its two graphs and fed them: the frame rate of the frame time before the
  // measure, and the ray queries.
  ASSERT_EQ(DebugGraph_Count(), 2);
  EXPECT_STREQ(DebugGraph_Get(0)->name, "Framerate");
  EXPECT_STREQ(DebugGraph_Get(1)->name, "FVI Calls");
  EXPECT_EQ(DebugGraph_Get(0)->count, 1);
  EXPECT_EQ(DebugGraph_Get(1)->count, 1);
  EXPECT_FLOAT_EQ(Frametime, 0.016f);
  EXPECT_FLOAT_EQ(Game_time, 20.016f);
  EXPECT_EQ(Num_rendered_ai, 0);  // the drawing emptied the list for the next frame
  g_calls.clear();
  g_now += 20;
  KeyedFrame();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"voices", "buttons", "object frame 0", "object frame 1", "matcens",
                                               "weather", "level event 256", "cinematic", "music", "gspy"}));
  EXPECT_FLOAT_EQ(Frametime, 0.02f);
  EXPECT_EQ(DebugGraph_Count(), 2) << "the graphs are made once";
  EXPECT_EQ(DebugGraph_Get(0)->count, 2);
}

// A paused frame sleeps 3 ms and keeps only the sound, music, network, drawing and clean-up steps;
// with the single-step flag objects and world run but the clock stands still.
TEST_F(GameFrameOrder, PausedAndSingleStepFrames) {
  Game_paused = 1;
  CreateNewEvent(PLAYER_EVENT, 1, 0, nullptr, 0, [](int, void*) { add("normal event"); });
  KeyedFrame();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"voices", "sleep 3", "music", "gspy"}));
  ASSERT_EQ(DebugGraph_Count(), 1) << "only the ray-query graph is made while paused";
  EXPECT_STREQ(DebugGraph_Get(0)->name, "FVI Calls");
  EXPECT_FLOAT_EQ(Game_time, 20.0f);
  EXPECT_FLOAT_EQ(Frametime, 0.05f);

  g_calls.clear();
  Single_step = 1;
  KeyedFrame();
  EXPECT_EQ(g_calls,
            (std::vector<std::string>{"voices", "buttons", "object frame 0", "object frame 1", "matcens",
                                      "level event 297", "weather", "level event 256", "cinematic", "music", "gspy"}));
  EXPECT_FLOAT_EQ(Game_time, 20.0f);
  EXPECT_EQ(Num_events, 1);  // no timed events while paused
}

// A menu frame moves the objects but records no demo positions (its drawing is skipped too, see
// the drawing tests).
TEST_F(GameFrameOrder, MenuFrameWhileRecording) {
  // Outside a menu the recorder gets every moving object of a kept type, dead ones too, then the
  // end of the frame, before the keys.
  DemoState = DS_RECORDING;
  KeyedFrame();
  ASSERT_GE(g_calls.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(g_calls.begin(), g_calls.begin() + 5),
            (std::vector<std::string>{"voices", "demo pos 0", "demo pos 2", "demo end frame", "buttons"}));

  g_calls.clear();
  Menu_active = true;
  KeyedFrame();
  for (const std::string& call : g_calls) EXPECT_EQ(call.find("demo"), std::string::npos) << call;
  EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "object frame 0"), g_calls.end());
}

// Demo playback reads its records before the keys and buttons; while its pause key holds, the
// playback keys still run after the music (a server reads no keys, so the key stays queued).
TEST_F(GameFrameOrder, DemoPlayback) {
  DemoState = DS_PLAYING;
  KeyedFrame();
  ASSERT_GE(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[1], "demo frame");
  EXPECT_EQ(g_calls[2], "buttons");
  // No demo file is open: the frame step ended playback at once and asked for the end dialog.
  EXPECT_EQ(DemoState, DS_NONE);
  EXPECT_EQ(GameInterfaceRequest, 13);
  GameInterfaceRequest = 0;
  DemoState = DS_PLAYING;
  g_calls.clear();
  // Paused without a step (a step would run the frame step, which ends this empty playback; the
  // step itself is played end to end in tools/tests/kit_demo_playback_test.cpp).
  Game_paused = 1;
  Demo_paused = 1;
  Single_step = 0;
  KeyedFrame();
  EXPECT_EQ(std::find(g_calls.begin(), g_calls.end(), "demo frame"), g_calls.end());
  const auto music = std::find(g_calls.begin(), g_calls.end(), "music");
  ASSERT_NE(music, g_calls.end());
  EXPECT_EQ(*(music + 1), "gspy");
  EXPECT_EQ(ddio_PeekKey(), KEY_Q);
  EXPECT_EQ(DemoState, DS_PLAYING);
  DemoState = DS_NONE;
}

// The server notifies every AI object, calls the game module (result cleared) and runs its frame; a client notifies nobody, makes its ping
// graph and runs the client frame. Both still run the server query.
TEST_F(GameFrameOrder, ServerAndClientFrames) {
  Num_rendered_ai = 1;
  Rendered_ai_list[0] = 1;
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  static const game_module_calls module{[](int event, dllinfo* info) {
    add("game module " + std::to_string(event) + " result " + std::to_string(info->result));
  }};
  GameModuleInstallTestCalls(&module);
  ASSERT_EQ(LoadGameDLL("frame", -1), 1);
  DLLInfo.result = 7;
  KeyedFrame();
  FreeGameDLL();
  GameModuleInstallTestCalls(nullptr);
  EXPECT_NE(std::find(g_calls.begin(), g_calls.end(), "ai notify 0 kind 5"), g_calls.end());
  EXPECT_EQ(std::find(g_calls.begin(), g_calls.end(), "ai notify 1 kind 5"), g_calls.end());
  auto server = std::find(g_calls.begin(), g_calls.end(), "server frame");
  ASSERT_NE(server, g_calls.end());
  EXPECT_EQ(*(server - 1), "game module 1572 result 0");
  EXPECT_EQ(*(server - 2), "music");
  EXPECT_EQ(*(server + 1), "gspy");

  g_calls.clear();
  Netgame.local_role = LR_CLIENT;
  Num_rendered_ai = 1;
  KeyedFrame();
  for (const std::string& call : g_calls) EXPECT_EQ(call.find("ai notify"), std::string::npos) << call;
  auto client = std::find(g_calls.begin(), g_calls.end(), "client frame");
  ASSERT_NE(client, g_calls.end());
  bool ping = false;
  for (int i = 0; i < DebugGraph_Count(); i++) ping = ping || std::string(DebugGraph_Get(i)->name) == "Ping";
  EXPECT_TRUE(ping) << "the client makes its ping graph";
  EXPECT_EQ(*(client + 1), "gspy");
}

// With the query tracking switch on, the frame is framed in the debug log.
TEST_F(GameFrameOrder, TrackedFrameIsLogged) {
  Fvi_track_queries = true;
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  KeyedFrame();
  const std::string log = out.text();
  Log_threshold = KS_LOG_ERROR;
  Fvi_track_queries = false;
  const size_t begin = log.find("Beginning frame!"), end = log.find("Ending frame!");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_LT(begin, end);
}

// The music frame's record: the level-start, dying and engaging facts and the frame time; the
// frame clears whatever the last frame left in it.
TEST_F(GameFrameOrder, MusicRecord) {
  const music_frame_info& seen = Music_state;  // the frame hands the music this record
  SequencerState = 3;
  SetSequencerState(4);
  Players[0].flags = PLAYER_FLAGS_DEAD;
  Robots_engaging_player = 0x102;
  Music_state.player_hit = 1;
  Game_paused = 1;
  KeyedFrame();
  EXPECT_TRUE(seen.level_start);
  EXPECT_TRUE(seen.player_dying);
  EXPECT_EQ(seen.robots_engaging, 2);
  EXPECT_FLOAT_EQ(seen.frame_time, 0.05f);
  EXPECT_EQ(seen.player_hit, 0);
  // What the music wrote back: the level start's idle section, the timer held while robots fight.
  EXPECT_EQ(seen.requested_section, 2);
  EXPECT_EQ(seen.state_timer, 0.0f);
  SetSequencerState(4);
  Players[0].flags = 0;
  Robots_engaging_player = 0;
  KeyedFrame();
  EXPECT_FALSE(seen.level_start);
  EXPECT_FALSE(seen.player_dying);
  EXPECT_FLOAT_EQ(seen.state_timer, 0.05f) << "the timer runs once no robot fights";
  SequencerState = 0;
  Last_sequencer_state = 0;
  Robots_engaging_player = 0;
}

// Band volumes by altitude: the two ends inclusive, linear between, silent outside, and the low
// volume for a band whose ends meet.
TEST(TerrainSound, BandVolumeByAltitude) {
  const terrain_sound_band band{3, 100, 200, 0.2f, 0.8f};
  const terrain_sound_band flat{3, 50, 50, 0.4f, 0.9f};
  struct {
    const terrain_sound_band* band;
    int altitude;
    float volume;
  } cases[] = {{&band, 99, 0},  {&band, 100, 0.2f}, {&band, 150, 0.5f}, {&band, 200, 0.8f},
               {&band, 201, 0}, {&flat, 50, 0.4f},  {&flat, 49, 0},     {&flat, 51, 0}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(TerrainSoundBandVolume(*c.band, c.altitude), c.volume) << c.altitude;
}

// The fade level rises outside the mine and falls inside by the frame time, within 0..1.
TEST(TerrainSound, FadeFollowsTheShip) {
  object ship{};
  ship.room = static_cast<int32_t>(0x80000005u);  // a terrain cell
  ship.pos = {0, 175, 0};
  object* saved = Player_object;
  Player_object = &ship;
  Frametime = 0.25f;
  ClearTerrainSound();
  Terrain_sound_fade = 0;
  UpdateTerrainSound();
  EXPECT_FLOAT_EQ(Terrain_sound_fade, 0.25f);
  for (int i = 0; i < 5; i++) UpdateTerrainSound();
  EXPECT_FLOAT_EQ(Terrain_sound_fade, 1.0f);
  ship.room = 3;
  UpdateTerrainSound();
  EXPECT_FLOAT_EQ(Terrain_sound_fade, 0.75f);
  for (int i = 0; i < 5; i++) UpdateTerrainSound();
  EXPECT_FLOAT_EQ(Terrain_sound_fade, 0.0f);
  StartTerrainSound();
  EXPECT_FLOAT_EQ(Terrain_sound_fade, 0.0f);  // inside: the frame time, then one fade step down
  ship.room = static_cast<int32_t>(0x80000005u);
  StartTerrainSound();
  EXPECT_FLOAT_EQ(Terrain_sound_fade, 1.0f);
  for (int handle : Terrain_sound_handles) EXPECT_EQ(handle, -1);
  Player_object = saved;
  Frametime = 0.1f;
}

}  // namespace
