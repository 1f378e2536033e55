// The demo recorder on the kit's training level, in process with a clock the test steps: the
// header first, then the records the writers put down byte for byte, the pacing of the player's
// state, the kill's seed, the names and the stop rules (F5 again, the level end, Alt+F5 leaving
// nothing); and in forked children, a size limit and a kill during recording, which keep an
// earlier demo of that name whole and end a stopped one on a whole record.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/game_time.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "game/level_flow.h"
#include "game/mission.h"
#include "multiplayer/multi_objects.h"
#include "objects/damage.h"
#include "objects/object.h"
#include "objects/object_model.h"
#include "platform/game_globals.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/tests/child_process.h"
#include "platform/timer.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "savegame/demo_records.h"
#include "savegame/tests/demo_fixture.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "tools/tests/kit_in_process.h"

namespace {

namespace fs = std::filesystem;
using namespace ks_demo_fixture;

int64_t g_now_ns = 0;
const timer_test_clock kClock{[] { return g_now_ns; }, nullptr};
void SetClock(double seconds) { g_now_ns = static_cast<int64_t>(seconds * 1e9); }

std::vector<uint8_t> FileBytes(const fs::path& path) {
  const std::string s = ks_test::read_file(path.string());
  return std::vector<uint8_t>(s.begin(), s.end());
}

bool LivePlayer(int objnum, void*) {
  return Objects[objnum].type == OBJ_PLAYER || Objects[objnum].type == OBJ_OBSERVER;
}

struct parsed {
  std::vector<demo_record> records;
  std::vector<std::vector<uint8_t>> raw;
  bool whole = false;  // the records end exactly at the end of the file
};

// The records after a header of header_size bytes.
parsed Parse(const std::vector<uint8_t>& file, size_t header_size) {
  parsed p;
  size_t at = header_size;
  while (at < file.size()) {
    demo_record rec;
    const int n = DemoDecodeRecord(file.data() + at, file.size() - at, &rec, LivePlayer, nullptr);
    if (n <= 0) return p;
    p.records.push_back(rec);
    p.raw.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + n);
    at += static_cast<size_t>(n);
  }
  p.whole = at == file.size();
  return p;
}

std::vector<uint8_t> SampleBytes(const char* name) {
  for (const sample& s : Samples())
    if (std::string(s.name) == name) return FromHex(s.hex);
  ADD_FAILURE() << "no sample " << name;
  return {};
}

class KitDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ks_kit_test::StartKitTraining(dir_, &hog_));
    ASSERT_TRUE(SetCurrentLevel(1));
    // Loaded without the screen: the forked children below never touch a renderer.
    ASSERT_TRUE(LoadMissionLevel(1));
    ASSERT_NE(Player_object, nullptr);
    demo_dir_ = fs::path(dir_.file("kit")) / "demo";
    fs::create_directories(demo_dir_);
    timer_InstallTestClock(&kClock);
    SetClock(10);
    HUD_messages.count = 0;
  }
  void TearDown() override {
    DemoAbort(true);
    timer_InstallTestClock(nullptr);
    for (int i = 0; i < MAX_HUD_ITEMS; i++) FreeHUDItem(i);
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }

  // The names in the demo directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(demo_dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string LastHudMessage() const { return HUD_messages.count > 0 ? HUD_messages.text[HUD_messages.count - 1] : ""; }

  // What the writers called by `write` put into a recording (the records after the first end of
  // frame and player state), the clock standing still.
  std::vector<std::vector<uint8_t>> Written(const std::function<void()>& write) {
    const std::vector<uint8_t> header = HeaderNow();
    EXPECT_TRUE(DemoStartRecording("w"));
    write();
    DemoAbort(false);
    const parsed p = Parse(FileBytes(demo_dir_ / "w.dem"), header.size());
    EXPECT_TRUE(p.whole);
    if (p.raw.size() < 2) return {};
    return std::vector<std::vector<uint8_t>>(p.raw.begin() + 2, p.raw.end());
  }

  ks_test::TempDir dir_;
  int hog_ = 0;
  fs::path demo_dir_;
};

TEST_F(KitDemo, HeaderComesFirstThenAnEndOfFrameAndThePlayersState) {
  Game_time = 3.25f;
  Frame_count = 77;
  const std::vector<uint8_t> header = HeaderNow();
  ASSERT_TRUE(DemoStartRecording("first"));
  EXPECT_EQ(DemoState, DS_RECORDING);
  // Until the recording stops, the name is not taken.
  EXPECT_TRUE(Names().empty());
  DemoToggleRecording();
  EXPECT_EQ(DemoState, DS_NONE);
  EXPECT_EQ(LastHudMessage(), GetTableString(404));
  EXPECT_TRUE(DemoPath.empty());

  const std::vector<uint8_t> file = FileBytes(demo_dir_ / "first.dem");
  ASSERT_GT(file.size(), header.size());
  ASSERT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
  // Signature, version, mission, level, game time and frame count open the header.
  std::vector<uint8_t> opening = {'K', 'S', 'D', 'M', '1', 0, 3, 0};
  for (char c : std::string("training.mnk")) opening.push_back(static_cast<uint8_t>(c));
  opening.insert(opening.end(), {0, 1, 0, 0, 0, 0, 0, 0x50, 0x40, 77, 0, 0, 0});
  EXPECT_TRUE(std::equal(opening.begin(), opening.end(), file.begin()));
  // The local player's number, then the HUD's script items, of which this level has none (the
  // block's closing zero alone).
  ASSERT_GE(header.size(), 4u);
  EXPECT_EQ(header[header.size() - 4] | header[header.size() - 3] << 8, Player_num);
  EXPECT_EQ(header[header.size() - 2] | header[header.size() - 1] << 8, 0);

  const parsed p = Parse(file, header.size());
  EXPECT_TRUE(p.whole);
  ASSERT_EQ(p.records.size(), 2u);
  EXPECT_EQ(p.records[0].type, DEMO_REC_END_FRAME);
  EXPECT_EQ(p.records[0].end_frame.game_time, 3.25f);
  ASSERT_EQ(p.records[1].type, DEMO_REC_PLAYER_INFO);
  EXPECT_EQ(p.records[1].player_info.energy, static_cast<int16_t>(Players[Player_num].energy));
  EXPECT_EQ(p.records[1].player_info.shields, static_cast<int16_t>(Player_object->shields));
}

TEST_F(KitDemo, TheBuiltInMissionsSecondHalfIsNamedByItsFirst) {
  snprintf(Current_mission.msn_file, sizeof Current_mission.msn_file, "%s", "KS_2.MNK");
  const std::vector<uint8_t> header = HeaderNow();
  const std::string expected("KSDM1\0\3\0ks.mnk\0", 15);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 15), expected);
}

// Record 17 at most every 0.1 s of the timer.
TEST_F(KitDemo, PlayersStateFollowsTheClock) {
  const std::vector<uint8_t> header = HeaderNow();
  SetClock(8);
  ASSERT_TRUE(DemoStartRecording("pace"));
  // Steps of 1/16 s: a state record after the start, then after every second frame.
  for (int frame = 1; frame <= 4; frame++) {
    SetClock(8 + frame * 0.0625);
    DemoWriteEndFrame();
  }
  DemoAbort(false);
  const parsed p = Parse(FileBytes(demo_dir_ / "pace.dem"), header.size());
  std::string kinds;
  for (const demo_record& r : p.records)
    kinds += r.type == DEMO_REC_END_FRAME ? 'E' : r.type == DEMO_REC_PLAYER_INFO ? 'P' : '?';
  EXPECT_EQ(kinds, "EPEEPEEP");
}

TEST_F(KitDemo, WritersPutDownTheirRecordsByteForByte) {
  object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
  ASSERT_NE(robot, nullptr);
  const int ship = OBJNUM(Player_object);
  const object robot_was = *robot, ship_was = *Player_object;
  const uint32_t player_flags_were = Players[Player_num].flags;
  const matrix identity{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const vector p123{1, 2, 3}, p456{4, 5, 6};

  struct step {
    const char* sample;
    std::function<void()> write;
    int objnum = -1;  // the sample's object number at byte 1, replaced by the live one (-1: kept)
  };
  const int robot_slot = OBJNUM(robot);
  const step steps[] = {
      {"position of a robot",
       [&] {
         robot->room = 3, robot->pos = p123, robot->orient = identity;
         DemoWriteObjPos(robot);
       },
       robot_slot},
      {"position of a player ship on the terrain",
       [&] {
         Player_object->room = static_cast<int32_t>(0x80001400u), Player_object->pos = {0.5f, -1, 8};
         Player_object->orient = identity;
         Players[Player_object->id].flags = 0x400;
         DemoWriteObjPos(Player_object);
       },
       ship},
      {"creation without orientation", [&] { DemoWriteObjCreate(2, 4, 9, &p123, nullptr, 0xFFFFFFFFu, &Objects[40]); }},
      {"creation with orientation", [&] { DemoWriteObjCreate(9, 0, 2, &p456, &identity, 0x10005, &Objects[41]); }},
      {"persistent HUD message", [&] { DemoWritePersistentHudMessage(0xFF00FF, -1, 40, 3, 1, -1, "Goal!"); }},
      {"blinking HUD message", [&] { DemoWriteHudMessage(0, 1, "Hi!"); }},
      {"sound on an object", [&] { DemoWrite3dSound(12, 33, 0.5f); }},
      {"sound without position", [&] { DemoWrite2dSound(14, 0.75f); }},
      {"weapon fired",
       [&] {
         Weapon_match_table[6] = 0x049918E2;
         const vector dir{0, 0, 1};
         Game_time = 4;
         DemoWriteWeaponFire(0, &p123, &dir, 6, -1, 2);
       }},
      {"object killed", [&] { DemoWriteKillObject(&Objects[8], &Objects[0], 35, 0x20, 0.5f, 12345); }},
      {"player's death", [&] { DemoWritePlayerDeath(&Objects[0], true); }},
      {"attach by attach points", [&] { DemoWriteAttach(&Objects[8], 1, &Objects[9], 0, true); }},
      {"attach by radius", [&] { DemoWriteAttachRad(&Objects[8], 1, &Objects[9], 0.5f); }},
      {"detach", [&] { DemoWriteUnattach(&Objects[9]); }},
      {"object removed", [&] { DemoWriteObjRemove(&Objects[1499]); }},
      {"multisafe call",
       [&] {
         const uint8_t data[] = {1, 2, 3};
         DemoWriteMSafe(data, 3);
       }},
      {"empty multisafe powerup", [&] { DemoWriteMSafePowerup(nullptr, 0); }},
      {"cinematic",
       [&] {
         const uint8_t data[] = {0xAB, 0xCD};
         DemoWriteCinematics(data, 2);
       }},
      {"weapon-firing flags",
       [&] {
         Objects[ship].weapon_fire_flags = 3;
         DemoWriteObjWeaponFlags(ship);
       },
       ship},
      {"two rotating balls",
       [&] {
         const float r[] = {1, 0}, g[] = {0, 1}, b[] = {0, 0};
         // The record follows the balls as PlayerSetRotatingBalls leaves them.
         PlayerSetRotatingBalls(1, 2, 4, r, g, b);
       }},
      {"limited life",
       [&] {
         Objects[8].flags |= OF_USES_LIFELEFT;
         Objects[8].life_left = 2.5f;
         DemoWriteObjLifeLeft(&Objects[8]);
       }},
      {"observer in free flight",
       [&] {
         Player_object->type = OBJ_OBSERVER;
         DemoWritePlayerTypeChange(Player_num, false, 0, -1);
       }},
      {"observer following an object",
       [&] {
         Player_object->type = OBJ_OBSERVER;
         DemoWritePlayerTypeChange(Player_num, false, 1, 8);
       }},
      {"player stopped observing", [&] { DemoWritePlayerTypeChange(Player_num, true, 0, -1); }},
  };
  ASSERT_EQ(Player_num, 0);
  for (const step& s : steps) {
    SCOPED_TRACE(s.sample);
    std::vector<uint8_t> expected = SampleBytes(s.sample);
    if (s.objnum >= 0) {
      expected[1] = static_cast<uint8_t>(s.objnum);
      expected[2] = static_cast<uint8_t>(s.objnum >> 8);
    }
    const auto written = Written(s.write);
    *robot = robot_was;
    *Player_object = ship_was;
    Players[Player_num].flags = player_flags_were;
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], expected);
  }
  // Objects of other types make no creation record.
  EXPECT_TRUE(Written([&] { DemoWriteObjCreate(OBJ_WEAPON, 0, 0, &p123, nullptr, 0, &Objects[40]); }).empty());
}

// A marked object's turrets go out before the next player state, once; the animation record
// carries what the object's animation state gives.
TEST_F(KitDemo, TurretsMarkedAndAnimationStatesAreRecorded) {
  object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
  ASSERT_NE(robot, nullptr);
  ASSERT_EQ(robot->render_type, RT_POLYOBJ);
  const int slot = OBJNUM(robot);
  float angles[2] = {0.25f, 0.75f};
  const uint8_t turrets_were = robot->num_turrets;
  float* const angles_were = robot->turret_angles;
  robot->num_turrets = 2;
  robot->turret_angles = angles;
  const std::vector<uint8_t> header = HeaderNow();
  SetClock(20);
  ASSERT_TRUE(DemoStartRecording("turret"));
  DemoWriteTurretChanged(slot);
  DemoWriteTurretChanged(MAX_OBJECTS);  // out of range: ignored
  DemoWriteObjAnim(slot);
  SetClock(20.25);
  DemoWriteEndFrame();
  SetClock(20.5);
  DemoWriteEndFrame();
  DemoAbort(false);
  robot->num_turrets = turrets_were;
  robot->turret_angles = angles_were;

  const parsed p = Parse(FileBytes(demo_dir_ / "turret.dem"), header.size());
  EXPECT_TRUE(p.whole);
  std::string kinds;
  for (const demo_record& r : p.records) kinds += std::to_string(r.type) + " ";
  EXPECT_EQ(kinds, "2 17 7 2 8 17 2 17 ");
  ASSERT_EQ(p.records.size(), 8u);
  const auto& t = p.records[4].obj_turret;
  EXPECT_EQ(t.objnum, slot);
  EXPECT_EQ(t.angles, (std::vector<float>{0.25f, 0.75f}));
  anim_state_record a{};
  ASSERT_EQ(ObjGetAnimUpdate(slot, &a), 1);
  const auto& m = p.records[2].obj_anim;
  EXPECT_EQ(m.objnum, slot);
  EXPECT_EQ(m.frame_256, a.frame_256);
  EXPECT_EQ(m.start_frame, static_cast<int8_t>(a.start_frame));
  EXPECT_EQ(m.end_frame, static_cast<int8_t>(a.end_frame));
  EXPECT_EQ(m.flags, a.flags);
  EXPECT_EQ(m.sound, a.next_anim_type);
}

// A kill draws the seed, writes it and seeds the generator with it.
TEST_F(KitDemo, AKillRecordsTheSeedItsDeathDrawsFrom) {
  object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE);
  ASSERT_NE(robot, nullptr);
  const std::vector<uint8_t> header = HeaderNow();
  game_srand(4242);
  const int expected_seed = game_rand();
  game_srand(4242);
  ASSERT_TRUE(DemoStartRecording("kill"));
  KillObject(robot, Player_object, 50, 0, 0);
  DemoAbort(false);
  const parsed p = Parse(FileBytes(demo_dir_ / "kill.dem"), header.size());
  auto kill = std::find_if(p.records.begin(), p.records.end(),
                           [](const demo_record& r) { return r.type == DEMO_REC_KILL_OBJECT; });
  ASSERT_NE(kill, p.records.end());
  EXPECT_EQ(kill->kill_object.seed, expected_seed);
  EXPECT_EQ(kill->kill_object.objnum, ks_kit::KIT_ROBOT_HANDLE & 0x7ff);
  EXPECT_EQ(kill->kill_object.killer, OBJNUM(Player_object));
}

TEST_F(KitDemo, NamesGetTheirExtensionOnceAndPathPartsAreRefused) {
  struct name_case {
    const char* typed;
    const char* file;  // null: refused
  };
  const name_case cases[] = {
      {"run", "run.dem"}, {"Run.DEM", "Run.DEM"}, {"x.dEm", "x.dEm"}, {"dem", "dem.dem"}, {"a.demo", "a.demo.dem"},
      {"a/b", nullptr},   {"..", nullptr},        {"..x", nullptr},   {"c:d", nullptr},   {"\\e", nullptr},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.typed);
    HUD_messages.count = 0;
    EXPECT_EQ(DemoStartRecording(c.typed), c.file != nullptr);
    if (c.file) {
      EXPECT_EQ(DemoPath, fs::path(Base_directory) / "demo" / c.file);
      DemoAbort(false);
      EXPECT_TRUE(fs::exists(demo_dir_ / c.file));
      EXPECT_EQ(LastDemoPath, fs::path(Base_directory) / "demo" / c.file);
    } else {
      EXPECT_EQ(DemoState, DS_NONE);
      EXPECT_EQ(LastHudMessage(), GetTableString(406));
    }
  }
  // A name of 127 characters, the most the dialog takes, still gets its extension.
  const std::string longest(127, 'n');
  ASSERT_TRUE(DemoStartRecording(longest.c_str()));
  DemoAbort(false);
  EXPECT_TRUE(fs::exists(demo_dir_ / (longest + ".dem")));
}

TEST_F(KitDemo, WithoutTheDemoDirectoryNothingIsRecorded) {
  fs::remove_all(demo_dir_);
  EXPECT_FALSE(DemoStartRecording("run"));
  EXPECT_EQ(DemoState, DS_NONE);
  EXPECT_EQ(LastHudMessage(), GetTableString(406));
  EXPECT_TRUE(DemoPath.empty());
}

TEST_F(KitDemo, StopRules) {
  const std::vector<uint8_t> header = HeaderNow();
  // The level's end keeps the recording.
  ASSERT_TRUE(DemoStartRecording("keep"));
  DemoWriteEndFrame();
  DemoAbort(false);
  EXPECT_EQ(DemoState, DS_NONE);
  const std::vector<uint8_t> kept = FileBytes(demo_dir_ / "keep.dem");
  EXPECT_TRUE(Parse(kept, header.size()).whole);
  EXPECT_EQ(Parse(kept, header.size()).records.size(), 3u);

  // Alt+F5 drops the new recording and leaves the older demo of that name as it was.
  ASSERT_TRUE(DemoStartRecording("keep"));
  for (int i = 0; i < 3; i++) DemoWriteEndFrame();
  DemoAbort(true);
  EXPECT_EQ(DemoState, DS_NONE);
  EXPECT_EQ(FileBytes(demo_dir_ / "keep.dem"), kept);
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.dem"});

  // Alt+F5 on a new name leaves nothing at all.
  ASSERT_TRUE(DemoStartRecording("gone"));
  DemoAbort(true);
  EXPECT_EQ(Names(), std::vector<std::string>{"keep.dem"});

  // No writer writes once stopped, and F5 during playback does nothing.
  DemoWriteEndFrame();
  DemoState = DS_PLAYING;
  DemoToggleRecording();
  EXPECT_EQ(DemoState, DS_PLAYING);
  EXPECT_FALSE(DemoStartRecording("play"));
  DemoState = DS_NONE;
  EXPECT_EQ(FileBytes(demo_dir_ / "keep.dem"), kept);
}

// One frame as the game records it: positions of every object kept, then the end of frame.
void RecordFrames(int frames) {
  for (int f = 0; f < frames; f++) {
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type != OBJ_NONE) Objects[i].flags |= OF_MOVING;
    DemoWriteChangedObjects();
    g_now_ns += 16000000;
    DemoWriteEndFrame();
  }
}

TEST_F(KitDemo, ASizeLimitOrAKillKeepsTheEarlierDemoAndAStoppedOneEndsWhole) {
  const std::vector<uint8_t> header = HeaderNow();
  ASSERT_TRUE(DemoStartRecording("cut"));
  RecordFrames(3);
  DemoAbort(false);
  const std::vector<uint8_t> earlier = FileBytes(demo_dir_ / "cut.dem");

  // A limit below the header: no recording starts and the earlier demo stays.
  ks_test::ChildResult r = ks_test::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(header.size() / 2), static_cast<rlim_t>(header.size() / 2)};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(DemoStartRecording("cut") ? 1 : 0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FileBytes(demo_dir_ / "cut.dem"), earlier);
  EXPECT_EQ(Names(), std::vector<std::string>{"cut.dem"});

  // A limit past the header: the recording stops at the first write that fails, and its file, whole
  // records only, takes the name.
  r = ks_test::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t at = static_cast<rlim_t>(header.size() + 20000);
    rlimit limit{at, at};
    setrlimit(RLIMIT_FSIZE, &limit);
    if (!DemoStartRecording("cut")) _exit(2);
    for (int f = 0; f < 1000 && DemoState == DS_RECORDING; f++) RecordFrames(1);
    _exit(DemoState == DS_NONE && HUD_messages.count > 0 &&
                  std::string(HUD_messages.text[HUD_messages.count - 1]) == GetTableString(406)
              ? 0
              : 3);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<uint8_t> stopped = FileBytes(demo_dir_ / "cut.dem");
  EXPECT_LE(stopped.size(), header.size() + 20000);
  const parsed p = Parse(stopped, header.size());
  EXPECT_TRUE(p.whole);
  EXPECT_GT(p.records.size(), 10u);
  // Frames go to the file whole: the last record ends one (the player's state may follow it).
  EXPECT_TRUE(p.records.back().type == DEMO_REC_END_FRAME || p.records.back().type == DEMO_REC_PLAYER_INFO);
  EXPECT_EQ(Names(), std::vector<std::string>{"cut.dem"});

  // Kills at random moments of a recording: the demo of that name stays as it was.
  std::mt19937 rng(123);
  for (int i = 0; i < 10; i++) {
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (DemoStartRecording("cut"))
        for (;;) RecordFrames(1);
      _exit(2);
    }
    usleep(static_cast<useconds_t>(rng() % 30000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(FileBytes(demo_dir_ / "cut.dem"), stopped) << i;
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"cut.dem"});
}

}  // namespace
