// Saved games of the kit's training level, in-process: a level changed as play would change it is
// saved, restored from its file into a freshly loaded level and saved again to the same bytes;
// hostile copies of the file give their result codes and leave a level the game goes on with; a
// save that the size limit or a kill cuts short keeps the slot's old file and count.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "game/game_calls.h"
#include "game/level_flow.h"
#include "game/level_goals.h"
#include "game/mission.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "platform/tests/child_process.h"
#include "player/player.h"
#include "savegame/gamesave.h"
#include "savegame/load_counter.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/script_state.h"
#include "scripting/script_timers.h"
#include "tests/support/process.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "view/hud.h"
#include "view/hud_messages.h"
#include "tools/tests/kit_in_process.h"

namespace {

namespace fs = std::filesystem;

std::string Bytes(const std::string& path) { return ks_test::read_file(path); }
// Where two files first differ (npos when equal), so that a failure names a place, not megabytes.
size_t FirstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return i;
  return a.size() == b.size() ? std::string::npos : n;
}
std::string Hex(const std::string& bytes) {
  std::string out;
  char two[4];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x ", c);
    out += two;
  }
  return out;
}

// The file's bytes after its snapshot (the picture is drawn afresh by each save), and the
// snapshot's handle into *picture when asked (-1 none).
std::string AfterSnapshot(const std::string& bytes, int* picture = nullptr) {
  CFILE* f = cf_OpenMemory(bytes.data(), static_cast<int>(bytes.size()), "saved");
  cf_Seek(f, SAVE_DESCRIPTION_LEN + 2, SEEK_SET);
  const int handle = LoadSaveGameSnapshot(f);
  const int at = cf_Tell(f);
  cf_Close(f);
  if (picture)
    *picture = handle;
  else if (handle > 0)
    bm_FreeBitmap(handle);
  return bytes.substr(static_cast<size_t>(at));
}

void Put(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

class KitSave : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ks_kit_test::StartKitTraining(dir_, &hog_));
    BeforeLevel();
    ASSERT_TRUE(SetCurrentLevel(LevelNumber()));
    // Started as play starts it (screen and renderer included), or only loaded.
    if (StartsLevel())
      ASSERT_TRUE(LoadAndStartLevel());
    else
      ASSERT_TRUE(LoadMissionLevel(LevelNumber()));
    fs::create_directories(dir_.file("kit/savegame"));
    ASSERT_TRUE(SaveGameSlotPath(0, slot0_, sizeof slot0_));
    ASSERT_TRUE(SaveGameSlotPath(1, slot1_, sizeof slot1_));
    LastSaveSlot = -1;
  }
  virtual bool StartsLevel() const { return true; }
  virtual int LevelNumber() const { return 1; }
  // Called once the tables are loaded, before the level is; and first thing at the end.
  virtual void BeforeLevel() {}
  virtual void AfterLevel() {}
  void TearDown() override {
    AfterLevel();
    // A level only loaded has no screen: a renderer left running would draw the next one's saves.
    ks_kit_test::LeaveTheGameScreen();
    for (int i = 0; i < MAX_HUD_ITEMS; i++) FreeHUDItem(i);
    Game_message_log.Clear();
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }

  // What play changes and a saved game must carry back.
  static void Play() {
    object* ship = Player_object;
    ASSERT_NE(ship, nullptr);
    ship->pos.x += 3.5f;
    ship->shields = 61.25f;
    if (object* robot = ObjGet(ks_kit::KIT_ROBOT_HANDLE)) robot->shields /= 2;
    Game_time = 42.5f;
    Frame_count = 1234;
    Current_mission.game_state_flags = 0x11;
    hud_item timer{};
    timer.type = HUD_ITEM_TIMER;
    timer.stat = 1;
    timer.x = 300;
    timer.y = 20;
    timer.color = 0x00ffffff;
    timer.data.timer_handle = 5;
    timer.draw = RenderHUDTimer;
    AddHUDItem(&timer);
    hud_item text{};
    text.type = HUD_ITEM_CUSTOMTEXT2;
    text.stat = 1;
    text.buffer_size = 64;
    AddHUDItem(&text);
    SetHUDCustomText2("Robots left: 1");
    Game_message_log.AddMessage("Door unlocked");
    Game_message_log.AddMessage("Shield found");
  }

  // The level as a saved game sees it, for comparisons.
  static std::string State() {
    std::string s;
    char line[256];
    for (int i = 0; i <= Highest_object_index; i++) {
      const object& o = Objects[i];
      if (o.type == OBJ_NONE) continue;
      snprintf(line, sizeof line, "%d %d %x %d %.3f %.3f %.3f %.3f %x\n", i, o.type, o.handle, o.room, o.pos.x, o.pos.y,
               o.pos.z, o.shields, o.movement_type == MT_PHYSICS ? o.phys.phys_flags : 0u);
      s += line;
    }
    snprintf(line, sizeof line, "time %.2f frames %d flags %x\n", Game_time, Frame_count,
             Current_mission.game_state_flags);
    s += line;
    for (const hud_item& i : HUD_items)
      if (i.stat && (i.type == HUD_ITEM_TIMER || i.type == HUD_ITEM_CUSTOMTEXT2))
        s += std::string("hud ") + std::to_string(i.type) + " " +
             (i.type == HUD_ITEM_CUSTOMTEXT2 ? i.data.text : std::to_string(i.data.timer_handle)) + "\n";
    for (int i = 0; i < Game_message_log.Count(); i++) s += std::string("log ") + Game_message_log.GetMessage(i) + "\n";
    return s;
  }

  int Load(const std::string& path) {
    snprintf(Savegame_load_path, sizeof Savegame_load_path, "%s", path.c_str());
    return LoadGameState();
  }

  ks_test::TempDir dir_{"ks-kitsave"};
  int hog_ = 0;
  char slot0_[SAVE_PATH_LEN] = {}, slot1_[SAVE_PATH_LEN] = {};
};

TEST_F(KitSave, ALevelComesBackFromItsFileAndSavesToTheSameBytes) {
  Play();
  const std::string before = State();
  Load_count = 6;
  ASSERT_TRUE(SaveGameState(slot0_, "Before the arena"));
  EXPECT_EQ(Bytes(std::string(slot0_) + ".cnt"), std::string("\x06\x00\x00\x00", 4));
  const std::string saved = Bytes(slot0_);
  ASSERT_GT(saved.size(), 64u);
  EXPECT_EQ(saved.substr(0, 17), std::string("Before the arena") + '\0');
  EXPECT_EQ(saved.substr(32, 2), std::string("\x02\x00", 2));
  // The view drawn at the save, as a 160 x 120 picture whose pixels are all opaque.
  int picture = -1;
  AfterSnapshot(saved, &picture);
  ASSERT_GT(picture, 0);
  EXPECT_EQ(GameBitmaps[picture].width, SAVE_SNAPSHOT_W);
  EXPECT_EQ(GameBitmaps[picture].height, SAVE_SNAPSHOT_H);
  const uint16_t* pixels = bm_GetPixels(picture);
  int opaque = 0, lit = 0;
  for (int i = 0; i < SAVE_SNAPSHOT_W * SAVE_SNAPSHOT_H; i++) {
    opaque += (pixels[i] & 0x8000) != 0;
    lit += (pixels[i] & 0x7fff) != 0;
  }
  EXPECT_EQ(opaque, SAVE_SNAPSHOT_W * SAVE_SNAPSHOT_H);
  EXPECT_GT(lit, 0) << "the view was drawn";
  bm_FreeBitmap(picture);

  // The level is loaded afresh (its robot back at full shields), then the file goes over it.
  for (int i = 0; i < MAX_HUD_ITEMS; i++) FreeHUDItem(i);
  Game_message_log.Clear();
  Game_time = 0;
  ASSERT_EQ(Load(slot0_), 0);
  EXPECT_EQ(State(), before);
  EXPECT_EQ(Load_count, 7);
  EXPECT_EQ(Bytes(std::string(slot0_) + ".cnt"), std::string("\x07\x00\x00\x00", 4));

  // A restored game saves to a file that restores to the same bytes again (restored objects are
  // marked as restored, so the first file differs from the second in those marks alone).
  Load_count = 6;
  ASSERT_TRUE(SaveGameState(slot1_, "Before the arena"));
  const std::string second = AfterSnapshot(Bytes(slot1_));
  ASSERT_EQ(Load(slot1_), 0);
  ASSERT_TRUE(SaveGameState(slot1_, "Before the arena"));
  const std::string third = AfterSnapshot(Bytes(slot1_));
  const size_t at = FirstDifference(third, second);
  EXPECT_EQ(at, std::string::npos) << third.size() << " " << second.size() << "\n"
                                   << (at == std::string::npos ? "" : Hex(second.substr(at < 48 ? 0 : at - 48, 96)))
                                   << "\n"
                                   << (at == std::string::npos ? "" : Hex(third.substr(at < 48 ? 0 : at - 48, 96)));
  EXPECT_EQ(second.size(), AfterSnapshot(saved).size());
  EXPECT_EQ(State(), before);

  char description[SAVE_DESCRIPTION_LEN];
  EXPECT_TRUE(GetSaveGameInfo(slot0_, description, nullptr));
  EXPECT_STREQ(description, "Before the arena");
}

// A save right after the level starts, before any frame is drawn (the renderer's state as its
// start-up left it): the picture shows the start room's lit walls around the closed door, not the
// door alone on black. Runs in a process of its own, so that no earlier drawing has set that state.
TEST_F(KitSave, ASaveBeforeTheFirstFrameShowsTheLitWalls) {
  ASSERT_TRUE(SaveGameState(slot0_, "At the start"));
  int picture = -1;
  AfterSnapshot(Bytes(slot0_), &picture);
  ASSERT_GT(picture, 0);
  const uint16_t* pixels = bm_GetPixels(picture);
  auto channel = [&](int x, int y, int shift) { return (pixels[y * SAVE_SNAPSHOT_W + x] >> shift) & 31; };
  // The walls left and right, the ceiling and the floor: grey panels, lit (levels of 0 to 31).
  const struct {
    const char* name;
    int x, y;
  } walls[] = {{"left wall", 28, 60}, {"right wall", 131, 60}, {"ceiling", 80, 12}, {"floor", 80, 100}};
  for (const auto& w : walls) {
    const int r = channel(w.x, w.y, 10), g = channel(w.x, w.y, 5), b = channel(w.x, w.y, 0);
    EXPECT_GT(g, 6) << w.name;
    EXPECT_LE(std::abs(r - g), 2) << w.name;
    EXPECT_LE(std::abs(b - g), 2) << w.name;
  }
  // The door ahead in the hull's orange: red well above blue.
  EXPECT_GT(channel(80, 60, 10), channel(80, 60, 0) + 8) << "the door";
  int lit = 0;
  for (int i = 0; i < SAVE_SNAPSHOT_W * SAVE_SNAPSHOT_H; i++) lit += ((pixels[i] >> 5) & 31) > 6;
  EXPECT_GT(lit, SAVE_SNAPSHOT_W * SAVE_SNAPSHOT_H / 2);
  bm_FreeBitmap(picture);
}

// Copies of a valid file, each changed as a damaged or hostile file would be: the code the reader
// gives, and a game that goes on (a valid file loads afterwards).
TEST_F(KitSave, HostileFilesGiveTheirCodesAndTheGameGoesOn) {
  Play();
  ASSERT_TRUE(SaveGameState(slot0_, "valid"));
  const std::string good = Bytes(slot0_);
  // The level block follows the tables; find it by the mission's name.
  const size_t name_at = good.find("training.mnk");
  ASSERT_NE(name_at, std::string::npos);
  const size_t level_at = name_at - 2;
  auto with = [&](size_t at, const std::string& bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  auto renamed = [&](const std::string& name) {
    std::string b = good;
    b.replace(name_at, strlen("training.mnk"), name);
    return b;
  };
  const size_t game_time_at = name_at + strlen("training.mnk") + 1 + 4;
  const size_t weather_at = game_time_at + 4 + 4 + 4 + 2;
  auto time_bytes = [](float t) { return std::string(reinterpret_cast<const char*>(&t), 4); };
  struct row {
    const char* name;
    std::string bytes;
    int result;
  };
  const std::vector<row> rows = {
      {"version 3", with(32, std::string("\x03\x00", 2)), 2},
      {"version 0", with(32, std::string("\x00\x00", 2)), 2},
      {"cut in the header", good.substr(0, 20), 2},
      {"cut in the tables", good.substr(0, level_at - 3), 2},
      {"cut in the objects", good.substr(0, good.size() * 2 / 3), 2},
      {"cut in the HUD block", good.substr(0, good.size() - 1), 2},
      {"a level outside the mission", with(level_at, std::string("\x09\x00", 2)), 3},
      {"level 0", with(level_at, std::string("\x00\x00", 2)), 3},
      {"a mission path leading out", renamed("../x.mnk\0\0\0\0"), 4},
      {"an absolute mission path", renamed("/etc/passwd\0"), 4},
      {"a mission that does not exist", renamed("nothere.mnk\0"), 4},
      {"weather of 40 bytes", with(weather_at, std::string("\x28\x00\x00\x00", 4)), 2},
      {"a game time past the clock's limit", with(game_time_at, time_bytes(1e30f)), 2},
      {"a negative game time", with(game_time_at, time_bytes(-1.0f)), 2},
  };
  // Each refusal names its reason in the log, and the message box gives it on a line of its own.
  Log_threshold = KS_LOG_WARNING;
  for (const row& r : rows) {
    Put(slot1_, r.bytes);
    ks_test::OutputCapture out;
    EXPECT_EQ(Load(slot1_), r.result) << r.name;
    EXPECT_NE(out.text().find(std::string("is refused: ") + LoadGameStateReason(r.result)), std::string::npos)
        << r.name << ": " << out.text();
  }
  Log_threshold = KS_LOG_FATAL;
  EXPECT_EQ(LoadGameFailureText("The game did not load.", 6),
            "The game did not load.\nIt was saved on another version of its level.");
  EXPECT_EQ(Load(dir_.file("no such file")), 1);
  ASSERT_EQ(Load(slot0_), 0);

  // A description that fills all 32 bytes is cut at 31.
  Put(slot1_, with(0, std::string(32, 'd')));
  char description[SAVE_DESCRIPTION_LEN];
  EXPECT_TRUE(GetSaveGameInfo(slot1_, description, nullptr));
  EXPECT_EQ(std::string(description), std::string(31, 'd'));
  Put(slot1_, good.substr(0, 20));
  EXPECT_FALSE(GetSaveGameInfo(slot1_, description, nullptr));
}

// Seeded byte flips over the whole file: every load answers a code of 0 to 6, and a valid file
// still loads after them all.
TEST_F(KitSave, ByteFlipsGiveACodeAndTheGameGoesOn) {
  Play();
  ASSERT_TRUE(SaveGameState(slot0_, "valid"));
  const std::string good = Bytes(slot0_);
  std::mt19937 rng(122);
  // Each flip past the header loads the level afresh (a tenth of a second under the sanitizers):
  // the default keeps the suite cheap; KS_SAVEGAME_FLIPS=2000 runs the long form.
  const char* asked = getenv("KS_SAVEGAME_FLIPS");
  const int runs = asked ? atoi(asked) : 40;
  for (int i = 0; i < runs; i++) {
    std::string b = good;
    const int flips = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < flips; k++) b[rng() % b.size()] ^= static_cast<char>(1u << (rng() % 8));
    Put(slot1_, b);
    const int result = Load(slot1_);
    ASSERT_GE(result, 0) << i;
    ASSERT_LE(result, 6) << i;
  }
  EXPECT_EQ(Load(slot0_), 0);
}

// The level loaded without the screen: the children forked below never touch the renderer, whose
// threads a fork does not carry (the saves there have no picture).
class KitSaveUnseen : public KitSave {
 protected:
  bool StartsLevel() const override { return false; }
};

// A save cut short by the file-size limit, or killed at any moment, leaves the slot's old file (or
// the whole new one) and its count; nothing else is left in the directory.
TEST_F(KitSaveUnseen, ACutSaveKeepsTheOldFileAndCount) {
  Play();
  Load_count = 3;
  ASSERT_TRUE(SaveGameState(slot0_, "old"));
  const std::string old_file = Bytes(slot0_), old_count = Bytes(std::string(slot0_) + ".cnt");
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{static_cast<rlim_t>(old_file.size() / 2), static_cast<rlim_t>(old_file.size() / 2)};
    setrlimit(RLIMIT_FSIZE, &limit);
    Load_count = 9;
    _exit(SaveGameState(slot0_, "new") ? 1 : 0);
  });
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Bytes(slot0_), old_file);
  EXPECT_EQ(Bytes(std::string(slot0_) + ".cnt"), old_count);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.file("kit/savegame"))) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"saveg000", "saveg000.cnt"}));

  // Kills at random moments of saves that alternate between two descriptions.
  ASSERT_TRUE(SaveGameState(slot0_, "B"));
  const std::string file_b = Bytes(slot0_);
  ASSERT_TRUE(SaveGameState(slot0_, "A"));
  const std::string file_a = Bytes(slot0_);
  std::mt19937 rng(50);
  for (int i = 0; i < 50; i++) {
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0;; n++) SaveGameState(slot0_, n % 2 ? "A" : "B");
    }
    usleep(static_cast<useconds_t>(rng() % 40000));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string now = Bytes(slot0_);
    ASSERT_TRUE(now == file_a || now == file_b) << i;
  }
}

// ---------------------------------------------------------------------------------------------
// The training's second level ("train2"): its module counts the drones destroyed in auto-saved
// memory and shows them and a countdown on the HUD; one item of its goal per drone. Played part way
// (one drone destroyed), saved, restored in this process and in a new one, which plays on to the
// level-won state.

class KitSaveDepot : public KitSave {
 protected:
  int LevelNumber() const override { return 2; }
  // The kit's script modules, extracted from its module archive into a private directory, so that
  // the level's module runs its level script as in the game.
  void BeforeLevel() override {
    fs::create_directory(dir_.file("tmp"));
    Temp_directory = dir_.file("tmp");
    Daravu_InitModuleLoader();
    modules_ = cf_MountLibrary(std::string(Base_directory) + "/" + ks_kit::KIT_MODULE_ARCHIVE);
    ASSERT_GT(modules_, 0);
    ASSERT_GT(Daravu_ExtractScriptsFromHog(modules_, false), 0);
    Script_event_mask |= SCRIPT_EVENTS_LEVEL;
    Level_restored = false;
  }
  void AfterLevel() override {
    Daravu_ShutdownModuleLoader();
    Daravu_ClearExtractedScripts(false);
    if (modules_ > 0) cf_UnmountLibrary(modules_);
    Temp_directory.clear();
  }
  int modules_ = 0;

  // Destroys a drone as the game does at the end of a frame: dead, then deleted (the goal hears of
  // it there).
  static void DestroyDrone(uint32_t handle) {
    object* drone = ObjGet(handle);
    ASSERT_NE(drone, nullptr);
    SetObjectDeadFlag(drone);
    ObjDeleteDead();
  }

  // The level's script, goal and HUD state besides what State() holds.
  static std::string DepotState() {
    std::string s = State();
    int32_t flags = 0;
    Level_goals.GoalFlags(0, LGO_GET, &flags, false);
    s += "goal " + std::to_string(Level_goals.GoalCount()) + " " + std::to_string(flags & LGF_COMPLETED) + " items";
    for (int i = 0; i < Level_goals.GoalGetNumItems(0); i++) {
      uint8_t type = 0, done = 0;
      int32_t handle = -1;
      Level_goals.GoalItem(0, i, LGO_GET, &type, &handle, &done);
      s += done ? " done" : " open";
    }
    s += "\ntimer " + std::to_string(Daravu_TimerIdToHandle(1) != 0) + "\n";
    int blocks = 0;
    for (const ScriptMemoryNode* n = Script_memory; n; n = n->next) {
      blocks++;
      if (n->kind == SCRIPT_MEMORY_LEVEL && n->id == 1 && n->size >= 4)
        s += "drones destroyed " + std::to_string(*static_cast<const int32_t*>(n->block)) + "\n";
    }
    s += "blocks " + std::to_string(blocks) + "\n";
    const int text = FindCustomText2Item();
    s += std::string("custom ") + (text >= 0 && HUD_items[text].data.text ? HUD_items[text].data.text : "-") + "\n";
    return s;
  }
};

TEST_F(KitSaveDepot, PlayedPartWaySavedRestoredInANewProcessAndWon) {
  // What the level module set up at the start.
  const std::string at_start = DepotState();
  EXPECT_NE(at_start.find("timer 1"), std::string::npos) << at_start;
  EXPECT_NE(at_start.find("drones destroyed 0"), std::string::npos) << at_start;
  EXPECT_NE(at_start.find("custom Drones left: 2"), std::string::npos) << at_start;
  EXPECT_NE(at_start.find("goal 1 0 items open open"), std::string::npos) << at_start;
  bool hud_timer = false;
  for (const hud_item& i : HUD_items) hud_timer = hud_timer || (i.stat && i.type == HUD_ITEM_TIMER);
  EXPECT_TRUE(hud_timer);
  ASSERT_NE(ObjGet(ks_kit::KIT_ROBOT_HANDLE + 1), nullptr) << "the second drone";

  // Part way: one drone destroyed, the ship moved and hurt, time gone by, a line in the log.
  DestroyDrone(ks_kit::KIT_ROBOT_HANDLE);
  Player_object->pos.x += 12;
  Player_object->shields = 70;
  Game_time = 31.5f;
  Game_message_log.AddMessage("First drone down");
  const std::string part_way = DepotState();
  EXPECT_NE(part_way.find("drones destroyed 1"), std::string::npos) << part_way;
  EXPECT_NE(part_way.find("custom Drones left: 1"), std::string::npos) << part_way;
  EXPECT_NE(part_way.find("goal 1 8 items done open"), std::string::npos) << part_way;
  EXPECT_NE(SequencerState, 6) << "one drone does not win the level";
  ASSERT_TRUE(SaveGameState(slot0_, "Depot, one drone down"));

  // Restored in this process over the level loaded afresh: the same state.
  ASSERT_EQ(Load(slot0_), 0);
  EXPECT_EQ(DepotState(), part_way);

  // Restored in a new process (this program again, running the step below), which plays on.
  ks_test::ProcessOptions o;
  o.env = {{"KS_DEPOT_SAVE", slot0_}, {"KS_DEPOT_REPORT", dir_.file("report.txt")}};
  o.timeout_ms = 120000;
  const ks_test::ProcessResult r = ks_test::run_process(
      "/proc/self/exe",
      {"--gtest_also_run_disabled_tests", "--gtest_filter=KitSaveDepot.DISABLED_RestoredInANewProcessPlaysOnToTheWin"},
      o);
  const std::string report = ks_test::file_exists(dir_.file("report.txt")) ? Bytes(dir_.file("report.txt")) : "";
  ASSERT_EQ(r.exit_code, 0) << report << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0) << r.err;
  const size_t won_at = report.find("won\n");
  ASSERT_NE(won_at, std::string::npos) << report;
  EXPECT_EQ(report.substr(0, won_at), part_way) << "the new process restored the same level";
}

// The step the test above runs in a new process: the saved game named by KS_DEPOT_SAVE restored
// over the level loaded afresh, its state reported, the second drone destroyed, the level won.
TEST_F(KitSaveDepot, DISABLED_RestoredInANewProcessPlaysOnToTheWin) {
  const char* save = getenv("KS_DEPOT_SAVE");
  const char* report = getenv("KS_DEPOT_REPORT");
  ASSERT_TRUE(save && report);
  ASSERT_EQ(Load(save), 0);
  std::string out = DepotState();
  SequencerState = 0;
  DestroyDrone(ks_kit::KIT_ROBOT_HANDLE + 1);
  const std::string after = DepotState();
  EXPECT_NE(after.find("drones destroyed 2"), std::string::npos) << after;
  EXPECT_NE(after.find("custom Drones left: 0"), std::string::npos) << after;
  if (SequencerState == 6) out += "won\n";
  Put(report, out);
}

}  // namespace
