// Demo playback on the kit's training level, in process: a recording of about 300 frames in which
// the ship fires and a robot dies at once is played back with "-fastdemo" through the frame steps
// GameFrame runs, and every frame is compared with what was recorded: the clock, the objects the
// position records placed, the random seed a kill runs with, the shots' gun positions, and the
// whole object table across two playbacks. With the kit's script modules running, the corpus demos
// play without an error, and on the training's second level the script's countdown and custom line
// are drawn on every played frame as they were recorded. Hostile files end playback cleanly with
// their message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_frame.h"
#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "game/game_calls.h"
#include "game/game_sequencer.h"
#include "game/level_flow.h"
#include "game/mission.h"
#include "menus/menus.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "objects/damage.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "objects/object_frame.h"
#include "objects/object_table.h"
#include "platform/args.h"
#include "platform/game_globals.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "savegame/demo_records.h"
#include "savegame/tests/demo_fixture.h"
#include "tables/weapon.h"
#include "tests/support/console_tap.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "view/hud.h"
#include "world/doorway.h"
#include "world/room.h"
#include "view/hud_messages.h"
#include "tools/tests/kit_in_process.h"

namespace {

namespace fs = std::filesystem;

constexpr float kFrameTime = 1.0f / 30;
constexpr int kFrames = 300;

int64_t g_now_ns = 0;
const timer_test_clock kClock{[] { return g_now_ns; }, nullptr};

std::vector<uint8_t> FileBytes(const fs::path& path) {
  const std::string s = ks_test::read_file(path.string());
  return std::vector<uint8_t>(s.begin(), s.end());
}

bool SameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }
bool SameBits(const vector& a, const float* b) {
  return SameBits(a.x, b[0]) && SameBits(a.y, b[1]) && SameBits(a.z, b[2]);
}
bool SameBits(const matrix& m, const float* f) {
  return SameBits(m.rvec, f) && SameBits(m.uvec, f + 3) && SameBits(m.fvec, f + 6);
}

// A digest of the whole object table: kinds, flags, places and motion of every slot in use.
uint64_t TableDigest() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  for (int i = 0; i <= Highest_object_index; i++) {
    const object& o = Objects[i];
    mix(&o.type, sizeof o.type);
    if (o.type == OBJ_NONE) continue;
    mix(&o.id, sizeof o.id);
    mix(&o.flags, sizeof o.flags);
    mix(&o.room, sizeof o.room);
    mix(&o.pos, sizeof o.pos);
    mix(&o.orient, sizeof o.orient);
    mix(&o.phys.velocity, sizeof o.phys.velocity);
    mix(&o.shields, sizeof o.shields);
  }
  return h;
}

// Each door room's doorway position (0 closed to 1 open).
std::map<int, float> DoorPositions() {
  std::map<int, float> doors;
  for (int r = 0; r <= Highest_room_index; r++)
    if (Room_table[r].used && Room_table[r].doorway) doors[r] = Room_table[r].doorway->position;
  return doors;
}

// How many game_rand draws lead from seed to state (within 10,000), else -1.
int DrawsFrom(int seed, int state) {
  uint32_t s = static_cast<uint32_t>(seed);
  for (int n = 0; n <= 10000; n++) {
    if (s == static_cast<uint32_t>(state)) return n;
    s = s * 214013u + 2531011u;
  }
  return -1;
}

// The records of a demo's body in chunks, one per end-of-frame record (which closes its chunk).
struct chunk {
  std::vector<demo_record> records;
};

class KitDemoReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ks_kit_test::StartKitTraining(dir_, &hog_));
    if (RunsModules()) {
      modules_ = ks_kit::StartKitModules(dir_.file("tmp"));
      ASSERT_GT(modules_, 0);
    }
    // An earlier test's playback leaves its level marked as restored, which keeps the level
    // script's start from running.
    Level_restored = false;
    ASSERT_TRUE(SetCurrentLevel(LevelNumber()));
    ASSERT_TRUE(LoadAndStartLevel());
    ASSERT_NE(Player_object, nullptr);
    demo_dir_ = fs::path(dir_.file("kit")) / "demo";
    fs::create_directories(demo_dir_);
    timer_InstallTestClock(&kClock);
    g_now_ns = 10'000'000'000;
    GatherArgs("kestrun3 -fastdemo");
    GameInterfaceRequest = 0;
    Demo_loop = false;
  }
  void TearDown() override {
    DemoAbort(false);
    GameInterfaceRequest = 0;
    Demo_loop = false;
    ks_kit_test::LeaveTheGameScreen();
    ResetArgs();
    timer_InstallTestClock(nullptr);
    for (int i = 0; i < MAX_HUD_ITEMS; i++) FreeHUDItem(i);
    if (modules_ > 0) ks_kit::StopKitModules(modules_);
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }
  virtual int LevelNumber() const { return 1; }
  // Whether the kit's script modules run, as they do in the game.
  virtual bool RunsModules() const { return false; }

  // One unpaused game frame's simulation in GameFrame's order: the recording's positions and end
  // of frame, the demo step, the objects, matcens and players, then the clock.
  static void SimFrame() {
    if (DemoState == DS_RECORDING) {
      DemoWriteChangedObjects();
      DemoWriteEndFrame();
    }
    if (DemoState == DS_PLAYING) DemoFrame();
  }
  static void RestOfFrame() {
    AIFrameAllNotify();
    ObjDoFrameAll();
    DoAllMatcenFrames();
    DoAllPlayerFrames();
    Frametime = kFrameTime;
    Game_time += Frametime;
    g_now_ns += 33'333'333;
  }

  int FiringWeapon() const {
    for (int i = 0; i < MAX_WEAPONS; i++)
      if (Weapons[i].used && Weapon_match_table[i] != 0 && strcasecmp(Weapons[i].name, "Mass Driver") != 0) return i;
    return -1;
  }

  // Records the demo: the ship turns and fires every 15th frame, the robot dies at once at frame
  // 150 (the frame's last act). Keeps the weapons' positions per frame by recorded slot.
  void Record(const char* name) {
    object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
    ASSERT_NE(robot, nullptr);
    ASSERT_TRUE(DemoStartRecording(name));
    const int weapon = FiringWeapon();
    ASSERT_GE(weapon, 0);
    for (int f = 0; f < kFrames; f++) {
      SimFrame();
      if (f % 15 == 5) {
        Player_object->phys.rotvel = vector{0, 0.2f, 0};
        FireWeaponFromObject(Player_object, weapon, 0);
      }
      if (f % 40 == 3) Player_object->phys.velocity = vector{0, 0, 10};
      RestOfFrame();
      if (f == 150) {
        ASSERT_EQ(ObjGet(ks_kit::KIT_ROBOT_HANDLE), robot);
        KillObject(robot, Player_object, 500, DF_FIREBALL | DF_BREAKS_APART, 0);
        seed_after_kill_ = Game_rand_seed;
      }
      std::map<int, vector> shots;
      for (int i = 0; i <= Highest_object_index; i++)
        if (Objects[i].type == OBJ_WEAPON) shots[i] = Objects[i].pos;
      recorded_shots_.push_back(shots);
      recorded_doors_.push_back(DoorPositions());
    }
    DemoAbort(false);
  }

  // The chunks of the file after its header (found as the bytes before the first end of frame).
  std::vector<chunk> Chunks(const std::vector<uint8_t>& file, size_t header_size) {
    std::vector<chunk> chunks(1);
    size_t at = header_size;
    while (at < file.size()) {
      demo_record rec;
      const int n = DemoDecodeRecord(file.data() + at, file.size() - at, &rec, player_query, nullptr);
      EXPECT_GT(n, 0) << "at " << at;
      if (n <= 0) break;
      chunks.back().records.push_back(rec);
      if (rec.type == DEMO_REC_END_FRAME) chunks.emplace_back();
      at += static_cast<size_t>(n);
    }
    return chunks;
  }
  static bool player_query(int objnum, void*) {
    return objnum >= 0 && objnum < MAX_OBJECTS &&
           (Objects[objnum].type == OBJ_PLAYER || Objects[objnum].type == OBJ_OBSERVER);
  }

  ks_test::TempDir dir_;
  int hog_ = 0;
  int modules_ = 0;
  fs::path demo_dir_;
  int seed_after_kill_ = 0;
  std::vector<std::map<int, vector>> recorded_shots_;
  std::vector<std::map<int, float>> recorded_doors_;
};

TEST_F(KitDemoReplay, PlaybackRepeatsTheRecordingFrameByFrame) {
  const size_t header_size = ks_demo_fixture::HeaderNow().size();
  Record("run");
  const std::vector<uint8_t> file = FileBytes(demo_dir_ / "run.dem");
  ASSERT_GT(file.size(), header_size);

  std::vector<uint64_t> digests[2];
  float largest_shot_deviation = 0, largest_door_deviation = 0;
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    DemoPath = demo_dir_ / "run.dem";
    ASSERT_TRUE(DemoPlaybackFile());
    ASSERT_EQ(DemoState, DS_PLAYING);
    const std::vector<chunk> chunks = Chunks(file, header_size);
    ASSERT_GT(chunks.size(), static_cast<size_t>(kFrames));
    bool kill_checked = false;
    int shots_checked = 0;
    for (size_t j = 1; DemoState == DS_PLAYING; j++) {
      SimFrame();
      if (DemoState != DS_PLAYING) break;
      ASSERT_LT(j - 1, chunks.size());
      const chunk& c = chunks[j - 1];
      if (j >= 2) {
        const auto& e = chunks[j - 2].records.back().end_frame;
        EXPECT_TRUE(SameBits(Game_time, e.game_time)) << "frame " << j;
        EXPECT_TRUE(SameBits(Frametime, e.frame_time)) << "frame " << j;
      }
      for (const demo_record& r : c.records) {
        if (r.type == DEMO_REC_OBJ_POS) {
          const int live = Demo_object_map[r.obj_pos.objnum];
          ASSERT_GE(live, 0);
          const object& o = Objects[live];
          EXPECT_EQ(o.room, r.obj_pos.room) << "frame " << j << " object " << live;
          EXPECT_TRUE(SameBits(o.pos, r.obj_pos.pos)) << "frame " << j << " object " << live;
          EXPECT_TRUE(SameBits(o.orient, r.obj_pos.orient)) << "frame " << j << " object " << live;
          EXPECT_EQ(o.phys.velocity.x, 0);
          EXPECT_EQ(o.phys.velocity.y, 0);
          EXPECT_EQ(o.phys.velocity.z, 0);
        } else if (r.type == DEMO_REC_KILL_OBJECT) {
          // The kill ran from the recorded seed: the generator stands a few draws after it. (How
          // many the explosion draws depends on the re-simulated world: measured, not gated.)
          const int draws = DrawsFrom(r.kill_object.seed, Game_rand_seed);
          EXPECT_GE(draws, 0) << "the generator is not on the recorded seed's course";
          printf("the replayed kill drew %d numbers (the recorded one %d)\n", draws,
                 DrawsFrom(r.kill_object.seed, seed_after_kill_));

          kill_checked = true;
        } else if (r.type == DEMO_REC_WEAPON_FIRE && r.weapon_fire.shot >= 0) {
          const int live = Demo_object_map[r.weapon_fire.shot];
          ASSERT_GE(live, 0);
          ASSERT_EQ(Objects[live].type, OBJ_WEAPON);
          EXPECT_TRUE(SameBits(Objects[live].pos, r.weapon_fire.pos)) << "frame " << j;
          shots_checked++;
        }
      }
      RestOfFrame();
      digests[run].push_back(TableDigest());
      // Shots fly again on playback: measured, not required to match.
      if (j - 1 < recorded_shots_.size()) {
        for (const auto& [slot, pos] : recorded_shots_[j - 1]) {
          const int live = Demo_object_map[slot];
          if (live < 0 || Objects[live].type != OBJ_WEAPON) continue;
          largest_shot_deviation = std::max(largest_shot_deviation, vm_Distance(&Objects[live].pos, &pos));
        }
        for (const auto& [room, position] : DoorPositions()) {
          const auto was = recorded_doors_[j - 1].find(room);
          if (was != recorded_doors_[j - 1].end())
            largest_door_deviation = std::max(largest_door_deviation, std::fabs(position - was->second));
        }
      }
    }
    EXPECT_TRUE(kill_checked);
    EXPECT_GE(shots_checked, kFrames / 15 - 1);
    EXPECT_EQ(GameInterfaceRequest, 13) << "the end of the file asks for the end dialog";
    EXPECT_EQ(LastDemoPath, demo_dir_ / "run.dem");
    GameInterfaceRequest = 0;
  }
  EXPECT_EQ(digests[0], digests[1]);
  printf("largest deviation of a re-simulated shot: %g units, of a door: %g of its travel\n",
         static_cast<double>(largest_shot_deviation), static_cast<double>(largest_door_deviation));
  RecordProperty("largest_shot_deviation", std::to_string(largest_shot_deviation));
  RecordProperty("largest_door_deviation", std::to_string(largest_door_deviation));
}

}  // namespace

namespace {

std::vector<uint8_t> Encoded(const demo_record& r) {
  std::vector<uint8_t> out;
  DemoEncodeRecord(r, &out);
  return out;
}
demo_record EndFrame(float game_time, float frame_time) {
  demo_record r;
  r.type = DEMO_REC_END_FRAME;
  r.end_frame.game_time = game_time;
  r.end_frame.frame_time = frame_time;
  return r;
}
void Append(std::vector<uint8_t>* to, const std::vector<uint8_t>& bytes) {
  to->insert(to->end(), bytes.begin(), bytes.end());
}

// The kit's script modules run as in the game.
class KitDemoModules : public KitDemoReplay {
 protected:
  bool RunsModules() const override { return true; }
};

// The demo player's fuzz seeds of this level are demos the game plays: each header restores the
// level with the local ship and the scripts' state, and the records play to the file's end, all
// without an error in the log. A demo of the header's version 2 (recorded before the header
// carried the HUD's script items) still plays.
TEST_F(KitDemoModules, TheCorpusDemosPlay) {
  const fs::path corpus = fs::path(KS_SOURCE_DIR) / "tests/fuzz/corpus/demo_playback";
  std::vector<uint8_t> version2 = ks_demo_fixture::HeaderNow();
  ASSERT_GT(version2.size(), 8u);
  ASSERT_EQ(version2[6] | version2[7] << 8, 3);
  // This level's script puts nothing on the HUD: its HUD block is the closing zero alone.
  ASSERT_EQ(version2[version2.size() - 2] | version2[version2.size() - 1] << 8, 0);
  version2[6] = 2;
  version2.resize(version2.size() - 2);
  for (int frame = 0; frame < 3; frame++) Append(&version2, Encoded(EndFrame(Game_time + 0.05f * frame, 0.05f)));
  struct demo_case {
    const char* name;
    std::vector<uint8_t> bytes;
    int frames;
  };
  const demo_case cases[] = {{"kit-training.dem", FileBytes(corpus / "kit-training.dem"), 4},
                             {"header-only.dem", FileBytes(corpus / "header-only.dem"), 0},
                             {"version-2.dem", version2, 3}};
  for (const demo_case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    {
      FILE* f = fopen((demo_dir_ / c.name).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      fclose(f);
    }
    DemoPath = demo_dir_ / c.name;
    std::string errors;
    bool read = false, ship = false;
    int played = 0;
    {
      ks_test::ConsoleTap tap;
      Log_threshold = KS_LOG_ERROR;
      read = DemoPlaybackFile();
      ship = read && Player_object && Player_object->type == OBJ_PLAYER;
      while (read && DemoState == DS_PLAYING && played < 100) {
        SimFrame();
        if (DemoState != DS_PLAYING) break;
        played++;
        RestOfFrame();
      }
      Log_threshold = KS_LOG_FATAL;
      log_Flush();
      fflush(stdout);
      errors = tap.take();
    }
    ASSERT_TRUE(read) << errors;
    EXPECT_TRUE(ship) << "the local player flies a ship";
    EXPECT_EQ(DemoState, DS_NONE);
    EXPECT_GE(played, c.frames);
    EXPECT_EQ(errors, "") << "only a fault may log an error";
    GameInterfaceRequest = 0;
  }
}

// The training's second level ("train2"), whose script counts down and shows the drones left.
class KitDemoDepot : public KitDemoModules {
 protected:
  int LevelNumber() const override { return 2; }
};

// What the HUD draws of the level script's items: the countdown ("T-m:ss") and the custom line,
// read through the HUD's drawing recorder ("-" for an item the HUD does not hold).
std::vector<std::string>& Drawn() {
  static std::vector<std::string> drawn;
  return drawn;
}
std::string DrawnItem(uint8_t type) {
  static const hud_draw_calls recorder{
      nullptr, nullptr, nullptr, [](int, int, const char* text, int32_t, uint8_t, int32_t) { Drawn().push_back(text); },
      nullptr};
  Drawn().clear();
  HudSetDrawCalls(&recorder);
  bool held = false;
  for (hud_item& i : HUD_items) {
    if (!i.stat || i.type != type) continue;
    held = true;
    if (i.draw)
      i.draw(&i);
    else
      RenderHUDItem(&i);
  }
  HudSetDrawCalls(nullptr);
  std::string text;
  for (const std::string& t : Drawn()) text += t;
  return held ? text : "-";
}
std::string ScriptTimer() { return DrawnItem(HUD_ITEM_TIMER); }
std::string ScriptLine() { return DrawnItem(HUD_ITEM_CUSTOMTEXT2); }

// The script put its countdown and "Drones left: 2" on the HUD when the level started, seconds
// before the recording began; a drone destroyed while recording makes the line "Drones left: 1".
// Playback starts the level afresh, where the script's HUD calls do nothing: every played frame
// shows the countdown as the recording showed it at that game time, and the line changes at the
// recorded frame.
TEST_F(KitDemoDepot, TheScriptsTimerAndLinePlayBackOnTheHud) {
  ASSERT_NE(ScriptTimer(), "-");
  ASSERT_EQ(ScriptLine(), "Drones left: 2");
  for (int f = 0; f < 60; f++) RestOfFrame();
  std::map<float, std::string> timer_at;  // by the game time each recorded frame ended at
  float destroyed_at = 0;
  ASSERT_TRUE(DemoStartRecording("depot"));
  for (int f = 0; f < 90; f++) {
    SimFrame();
    timer_at[Game_time] = ScriptTimer();
    if (f == 45) {
      object* drone = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
      ASSERT_NE(drone, nullptr);
      SetObjectDeadFlag(drone);
      ObjDeleteDead();
      ASSERT_EQ(ScriptLine(), "Drones left: 1");
      destroyed_at = Game_time;
    }
    RestOfFrame();
  }
  DemoAbort(false);
  std::set<std::string> counted;
  for (const auto& [time, shown] : timer_at) counted.insert(shown);
  EXPECT_EQ(counted.count("-"), 0u);
  EXPECT_EQ(counted.begin()->substr(0, 5), "T-4:5") << "under five minutes left";
  EXPECT_GE(counted.size(), 3u) << "the recording holds several countdown texts to compare";

  DemoPath = demo_dir_ / "depot.dem";
  ASSERT_TRUE(DemoPlaybackFile());
  std::vector<std::string> lines;
  float line_changed_at = -1;
  int frames = 0;
  for (;;) {
    SimFrame();
    if (DemoState != DS_PLAYING) break;
    frames++;
    const auto recorded = timer_at.find(Game_time);
    ASSERT_NE(recorded, timer_at.end()) << "frame " << frames << " at " << Game_time;
    EXPECT_EQ(ScriptTimer(), recorded->second) << "frame " << frames;
    if (lines.empty() || lines.back() != ScriptLine()) {
      if (!lines.empty()) line_changed_at = Game_time;
      lines.push_back(ScriptLine());
    }
    RestOfFrame();
  }
  EXPECT_GE(frames, 89);
  EXPECT_EQ(lines, (std::vector<std::string>{"Drones left: 2", "Drones left: 1"}));
  EXPECT_NEAR(line_changed_at, destroyed_at, 1.5f * kFrameTime);
  GameInterfaceRequest = 0;
}

// What the level's end and the demo's end told, while noted (the results screen, the demo's
// stops and its end dialog).
std::vector<std::string>& Ends() {
  static std::vector<std::string> ends;
  return ends;
}
// One pass of the game's sequencer, with the results screen and the demo's end dialog noted
// instead of shown and nothing drawn.
void GamePass() {
  static const menus_calls menus{nullptr, [](const char* name) { Ends().push_back(name); }, nullptr};
  static const demo_control_calls demo{[](const char* name) { Ends().push_back(std::string("demo ") + name); },
                                       nullptr};
  MenusInstallTestCalls(&menus);
  DemoControlInstallTestCalls(&demo);
  const bool dedicated = Dedicated_server;
  Dedicated_server = true;
  FunctionMode = 1;
  GameSequencerPass();
  Dedicated_server = dedicated;
  DemoControlInstallTestCalls(nullptr);
  MenusInstallTestCalls(nullptr);
}

// Recorded until the level is won (the last drone destroyed, the recording stopped by the level's
// end), the demo plays to its end and the game's next pass shows the demo's end dialog and leaves
// for the main menu, instead of going on with the mission. The level's end itself is not in the
// demo (the script's request to end it is not recorded): should it come while the demo plays, the
// sequencer's table shows the same dialog.
TEST_F(KitDemoDepot, ADemoRecordedToTheLevelsEndEndsWithTheEndDialog) {
  ASSERT_TRUE(DemoStartRecording("won"));
  SequencerState = 4;
  for (int f = 0; f < 60 && SequencerState == 4; f++) {
    SimFrame();
    if (f == 10 || f == 20) {
      object* drone = ObjGet(f == 10 ? ks_kit::KIT_ROBOT_HANDLE : ks_kit::KIT_ROBOT_HANDLE + 1);
      ASSERT_NE(drone, nullptr);
      ASSERT_EQ(drone->type, OBJ_ROBOT);
      SetObjectDeadFlag(drone);
      ObjDeleteDead();
    }
    RestOfFrame();
  }
  ASSERT_EQ(SequencerState, 6) << "the last drone wins the level";
  Ends().clear();
  GamePass();
  EXPECT_EQ(Ends(), (std::vector<std::string>{"results won", "demo abort keep"}));
  EXPECT_EQ(DemoState, DS_NONE) << "the level's end stopped the recording";
  EXPECT_EQ(FunctionMode, 1) << "the mission goes on";
  ASSERT_TRUE(fs::exists(demo_dir_ / "won.dem"));

  // Played from the level's start, as the Demos menu plays it, to its end.
  Level_restored = false;
  ASSERT_TRUE(SetCurrentLevel(2));
  ASSERT_TRUE(LoadAndStartLevel());
  SequencerState = 4;
  DemoPath = demo_dir_ / "won.dem";
  ASSERT_TRUE(DemoPlaybackFile());
  int frames = 0;
  for (; frames < 200 && DemoState == DS_PLAYING && SequencerState == 4; frames++) {
    SimFrame();
    RestOfFrame();
  }
  EXPECT_GE(frames, 20) << "the kills were played";
  ASSERT_NE(DemoState, DS_PLAYING) << "the demo ended";
  Ends().clear();
  GamePass();
  EXPECT_EQ(Ends(), std::vector<std::string>{"demo end dialog"});
  EXPECT_EQ(FunctionMode, 5) << "back to the main menu, not on with the mission";
  EXPECT_EQ(GameInterfaceRequest, 0);
  EXPECT_EQ(LastDemoPath, demo_dir_ / "won.dem");
  FunctionMode = 0;
  SequencerState = 0;
}

// Hostile files: a valid header, its first frame, then what a case appends.
class KitDemoHostile : public KitDemoReplay {
 protected:
  void SetUp() override {
    KitDemoReplay::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(DemoStartRecording("base"));
    start_time_ = Game_time;
    DemoAbort(false);
    base_ = FileBytes(demo_dir_ / "base.dem");
    ASSERT_FALSE(base_.empty());
    for (int i = 0; i < MAX_WEAPONS; i++)
      if (Weapons[i].used && Weapon_match_table[i]) {
        checksum_ = Weapon_match_table[i];
        break;
      }
    ASSERT_NE(checksum_, 0u);
  }

  struct outcome {
    int frames = 0;   // DemoFrame calls until playback ended
    std::string log;  // what was logged at error and info severity
  };
  // Plays base + tail to its end (at most 50 frames); `after` runs after every frame.
  outcome Play(const std::vector<uint8_t>& tail, const std::function<void(int)>& after = nullptr) {
    std::vector<uint8_t> file = base_;
    Append(&file, tail);
    const fs::path path = demo_dir_ / "hostile.dem";
    {
      FILE* f = fopen(path.c_str(), "wb");
      fwrite(file.data(), 1, file.size(), f);
      fclose(f);
    }
    DemoPath = path;
    outcome o;
    EXPECT_TRUE(DemoPlaybackFile());
    ks_test::ConsoleTap tap;
    Log_threshold = KS_LOG_INFO;
    while (DemoState == DS_PLAYING && o.frames < 50) {
      SimFrame();
      o.frames++;
      if (after) after(o.frames);
      if (DemoState == DS_PLAYING) RestOfFrame();
    }
    Log_threshold = KS_LOG_FATAL;
    log_Flush();
    fflush(stdout);
    o.log = tap.take();
    EXPECT_EQ(DemoState, DS_NONE);
    EXPECT_EQ(GameInterfaceRequest, 13);
    GameInterfaceRequest = 0;
    return o;
  }

  std::vector<uint8_t> base_;
  float start_time_ = 0;
  uint32_t checksum_ = 0;
};

// A demo whose header names a newer format than this build writes is refused before anything of
// it is read, with a box that says why; this build's own version plays.
TEST_F(KitDemoHostile, ADemoOfANewerFormatIsRefusedWithABoxThatSaysSo) {
  struct version_case {
    int version;
    bool plays;
  };
  for (const version_case& c : {version_case{DEMO_FORMAT_VERSION + 1, false}, version_case{0x7fff, false},
                                version_case{DEMO_FORMAT_VERSION, true}}) {
    SCOPED_TRACE(c.version);
    std::vector<uint8_t> file = base_;
    ASSERT_EQ(file[6] | file[7] << 8, DEMO_FORMAT_VERSION);
    file[6] = static_cast<uint8_t>(c.version & 0xff);
    file[7] = static_cast<uint8_t>(c.version >> 8);
    const fs::path path = demo_dir_ / "versioned.dem";
    {
      FILE* f = fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      fwrite(file.data(), 1, file.size(), f);
      fclose(f);
    }
    DemoPath = path;
    std::string log;
    bool read = false;
    {
      ks_test::ConsoleTap tap;
      Log_threshold = KS_LOG_INFO;
      read = DemoPlaybackFile();
      Log_threshold = KS_LOG_FATAL;
      log_Flush();
      fflush(stdout);
      log = tap.take();
    }
    EXPECT_EQ(read, c.plays) << log;
    const bool told = log.find("recorded by a newer version of the game (demo format " + std::to_string(c.version)) !=
                      std::string::npos;
    EXPECT_EQ(told, !c.plays) << log;
    if (!c.plays) {
      EXPECT_EQ(DemoState, DS_NONE);
      EXPECT_EQ(log.find("cannot be read"), std::string::npos) << "one box, the one that says why";
    }
    DemoAbort(false);
  }
}

TEST_F(KitDemoHostile, AnUnknownOpcodeEndsPlaybackWithItsMessage) {
  std::vector<uint8_t> tail = Encoded(EndFrame(start_time_ + 0.1f, 0.1f));
  tail.push_back(28);
  const outcome o = Play(tail);
  EXPECT_EQ(o.frames, 3);
  EXPECT_NE(o.log.find("ERROR! Unknown opcode in demo file!(28) last code: 2"), std::string::npos) << o.log;
}

TEST_F(KitDemoHostile, ACutRecordEndsAsTheEndOfTheFile) {
  demo_record create;
  create.type = DEMO_REC_OBJ_CREATE;
  create.obj_create.obj_type = OBJ_POWERUP;
  create.obj_create.objnum = 1200;
  std::vector<uint8_t> tail = Encoded(EndFrame(start_time_ + 0.1f, 0.1f));
  const std::vector<uint8_t> whole = Encoded(create);
  tail.insert(tail.end(), whole.begin(), whole.end() - 1);  // the trailing object number cut
  bool created = false;
  const outcome o = Play(tail, [&](int) { created = created || Demo_object_map[1200] != 1200; });
  EXPECT_EQ(o.frames, 3);
  EXPECT_NE(o.log.find("End of demo file!"), std::string::npos) << o.log;
  EXPECT_FALSE(created) << "a cut record must not act";
}

// Record 9 naming a shot changes nothing, not even the random seed; playback goes on.
TEST_F(KitDemoHostile, AKillOfAShotChangesNothing) {
  demo_record fire;
  fire.type = DEMO_REC_WEAPON_FIRE;
  fire.weapon_fire.objnum = static_cast<int16_t>(OBJNUM(Player_object));
  fire.weapon_fire.weapon_checksum = checksum_;
  const vector ahead = Player_object->pos + Player_object->orient.fvec * 2.0f;
  fire.weapon_fire.pos[0] = ahead.x, fire.weapon_fire.pos[1] = ahead.y, fire.weapon_fire.pos[2] = ahead.z;
  fire.weapon_fire.dir[0] = Player_object->orient.fvec.x;
  fire.weapon_fire.dir[1] = Player_object->orient.fvec.y;
  fire.weapon_fire.dir[2] = Player_object->orient.fvec.z;
  fire.weapon_fire.shot = 1400;
  demo_record kill;
  kill.type = DEMO_REC_KILL_OBJECT;
  kill.kill_object.objnum = 1400;
  kill.kill_object.seed = 77;
  kill.kill_object.damage = 100;
  std::vector<uint8_t> tail = Encoded(EndFrame(start_time_ + 0.1f, 0.1f));
  Append(&tail, Encoded(fire));
  Append(&tail, Encoded(EndFrame(start_time_ + 0.2f, 0.1f)));
  Append(&tail, Encoded(kill));
  Append(&tail, Encoded(EndFrame(start_time_ + 0.3f, 0.1f)));
  int seed_before = 0;
  bool shot_alive = false;
  const outcome o = Play(tail, [&](int frame) {
    if (frame == 3) {
      const int live = Demo_object_map[1400];
      ASSERT_GE(live, 0);
      ASSERT_EQ(Objects[live].type, OBJ_WEAPON);
      game_srand(4242);
      seed_before = Game_rand_seed;
    }
    if (frame == 4) {
      EXPECT_EQ(Game_rand_seed, seed_before);
      const int live = Demo_object_map[1400];
      shot_alive = live >= 0 && Objects[live].type == OBJ_WEAPON && !(Objects[live].flags & (OF_DYING | OF_DEAD));
    }
  });
  EXPECT_EQ(o.frames, 5);
  EXPECT_TRUE(shot_alive);
  EXPECT_EQ(o.log.find("Damaged"), std::string::npos) << o.log;
}

// Records whose fields name nothing the game runs end playback as a damaged file, before they act.
TEST_F(KitDemoHostile, DamagedRecordsEndPlayback) {
  const int ship = OBJNUM(Player_object);
  struct damaged_case {
    const char* name;
    std::function<std::vector<uint8_t>()> bytes;
  };
  auto with = [](uint8_t type, const std::function<void(demo_record&)>& fill) {
    return [type, fill] {
      demo_record r;
      r.type = type;
      fill(r);
      return Encoded(r);
    };
  };
  const damaged_case cases[] = {
      {"1000 turret angles",
       [] {
         // Built at its full size: GCC 12 warns falsely of growing a vector made from a list.
         std::vector<uint8_t> b(13 + 4000, 0);
         const uint8_t head[] = {DEMO_REC_OBJ_TURRET, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0xE8, 0x03};
         std::copy(std::begin(head), std::end(head), b.begin());
         return b;
       }},
      {"a multisafe block of 2000 bytes", with(DEMO_REC_MSAFE, [](demo_record& r) { r.data.bytes.assign(2000, 1); })},
      {"a cinematic block of 1505 bytes",
       with(DEMO_REC_CINEMATICS, [](demo_record& r) { r.data.bytes.assign(1505, 0); })},
      {"a position in a room that does not exist", with(DEMO_REC_OBJ_POS,
                                                        [ship](demo_record& r) {
                                                          r.obj_pos.objnum = static_cast<int16_t>(ship);
                                                          r.obj_pos.has_player_flags = true;
                                                          r.obj_pos.room = 4000;
                                                        })},
      {"a weapon nobody has (checksum 0)",
       with(DEMO_REC_WEAPON_FIRE, [ship](demo_record& r) { r.weapon_fire.objnum = static_cast<int16_t>(ship); })},
      {"a created robot of an unknown kind", with(DEMO_REC_OBJ_CREATE,
                                                  [](demo_record& r) {
                                                    r.obj_create.obj_type = OBJ_ROBOT;
                                                    r.obj_create.id = 5000;
                                                    r.obj_create.objnum = 1300;
                                                  })},
      {"a sound outside the table", with(DEMO_REC_2D_SOUND, [](demo_record& r) { r.sound_2d.sound = 2000; })},
      {"a 3D sound outside the table", with(DEMO_REC_3D_SOUND,
                                            [ship](demo_record& r) {
                                              r.sound_3d.objnum = static_cast<int16_t>(ship);
                                              r.sound_3d.sound = -5;
                                            })},
      {"four rotating balls", [] { return std::vector<uint8_t>{DEMO_REC_PLAYER_BALLS, 0, 0, 4, 0, 0, 0, 0}; }},
      {"a frame time of 11 s", [this] { return Encoded(EndFrame(start_time_ + 11, 11)); }},
      {"a game time 61 s later", [this] { return Encoded(EndFrame(start_time_ + 61.5f, 0.1f)); }},
      {"a negative game time", [] { return Encoded(EndFrame(-1, 0.1f)); }},
      {"a game time that is not a number", [] { return Encoded(EndFrame(NAN, 0.1f)); }},
      {"an object number past the table",
       [] {
         return std::vector<uint8_t>{DEMO_REC_OBJ_REMOVE, 0xDC, 0x05};
       }},
  };
  for (const damaged_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> tail = Encoded(EndFrame(start_time_ + 0.1f, 0.1f));
    Append(&tail, c.bytes());
    const outcome o = Play(tail);
    EXPECT_EQ(o.frames, 3);
    EXPECT_NE(o.log.find("Damaged record in demo file!"), std::string::npos) << o.log;
  }
}

// The recorder's fuzz corpus as the body of a demo, played to its end (under the sanitizers).
TEST_F(KitDemoHostile, TheRecordCorpusPlaysToAnEnd) {
  const fs::path corpus = fs::path(KS_SOURCE_DIR) / "tests/fuzz/corpus/demo_records";
  int files = 0;
  for (const auto& e : fs::directory_iterator(corpus)) {
    SCOPED_TRACE(e.path().filename().string());
    std::vector<uint8_t> bytes = FileBytes(e.path());
    if (bytes.empty()) continue;
    bytes.erase(bytes.begin());  // the fuzz input's player count
    Play(bytes);
    files++;
  }
  EXPECT_GT(files, 10);
}

}  // namespace
