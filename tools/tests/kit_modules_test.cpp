// The kit's script modules: packed into the build's kit, loaded by the script-module manager from
// the extracted copies of its module archive, and their scripts' calls into the game seen through
// a recording table of game functions with events built by hand.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "modules/kit_scripts/kit_shared.h"
#include "files/cfile.h"
#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "game/game_calls.h"
#include "multiplayer/multisafe.h"
#include "objects/object.h"
#include "platform/log.h"
#include "scripting/script_api.h"
#include "scripting/script_modules.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "world/trigger.h"

namespace {

namespace fs = std::filesystem;

// The state changes the scripts ask for: the level end and the door opening.
constexpr uint8_t END_LEVEL = MSID_END_LEVEL;
constexpr uint8_t DOOR_OPEN = MSID_DOOR_OPEN;

// The handles the hand-built events use.
constexpr uint32_t POWERUP = 0x802, DOOR = 0x801, SHIP = 0x800, ROBOT = 0x803, DEAD = 0x9999;

std::string BuiltModule(const std::string& file) { return std::string(KS_KIT_MODULE_DIR) + "/" + file; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build's kit carries the module archive, listed in its manifest, holding the four modules as
// they were built: the game module first, then one module per level named after the level file.
TEST(KitModules, TheBuildsKitCarriesEveryModule) {
  const std::vector<std::string> files = ks_kit::KitModuleFiles();
  EXPECT_EQ(files, (std::vector<std::string>{"ksgame.so", "train1.so", "train2.so", "ks1.so", "ks2.so", "arena1.so"}));
  const std::string kit = std::string(KS_BINARY_DIR) + "/kit/";
  const std::vector<uint8_t> manifest = ReadFile(kit + ks_kit::KIT_MANIFEST);
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find(std::string(ks_kit::KIT_MODULE_ARCHIVE) + " "),
            std::string::npos);
  const int hog = cf_MountLibrary(kit + ks_kit::KIT_MODULE_ARCHIVE);
  ASSERT_GT(hog, 0);
  for (const std::string& file : files) {
    CFILE* f = cf_Open(file.c_str(), "rb");
    ASSERT_NE(f, nullptr) << file;
    std::vector<uint8_t> got(static_cast<size_t>(cf_GetLength(f)));
    cf_ReadBytes(got.data(), static_cast<int>(got.size()), f);
    cf_Close(f);
    EXPECT_EQ(got, ReadFile(BuiltModule(file))) << file;
  }
  cf_UnmountLibrary(hog);
}

// The module manager on the build's kit: Base_directory is the kit (read in place: the manager only
// reads it), extraction into a private directory.
class KitModuleManager : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_ERROR;
    snprintf(Base_directory, sizeof Base_directory, "%s/kit", KS_BINARY_DIR);
    fs::create_directory(dir_.file("tmp"));
    fs::permissions(dir_.file("tmp"), fs::perms::owner_all, fs::perm_options::replace);
    Temp_directory = dir_.file("tmp");
    GameModeFlags = 0;
    Num_triggers = 0;
    Daravu_InitModuleLoader();
    hog_ = cf_MountLibrary(std::string(Base_directory) + "/" + ks_kit::KIT_MODULE_ARCHIVE);
  }
  void TearDown() override {
    Daravu_ShutdownModuleLoader();
    Daravu_ClearExtractedScripts(false);
    if (hog_ > 0) cf_UnmountLibrary(hog_);
    Temp_directory.clear();
    Base_directory[0] = 0;
    Log_threshold = saved_threshold_;
  }
  ks_test::TempDir dir_{"ks-kitmod"};
  int hog_ = 0;
  int saved_threshold_ = 0;
};

// Every module is extracted and loads; the game module answers the "Shield" and robot kinds' names
// (not as a door) and the door kind's name (only as a door), nothing else; each level module holds a level
// script and no trigger, custom or default scripts.
TEST_F(KitModuleManager, EachModuleLoadsFromTheKitArchiveAndAnswersItsScriptIds) {
  ASSERT_GT(hog_, 0);
  ASSERT_EQ(Daravu_ExtractScriptsFromHog(hog_, false), static_cast<int>(ks_kit::KitModuleFiles().size()));

  const int game = Daravu_LoadGameModule(ks_kit::KIT_GAME_MODULE);
  ASSERT_GE(game, 0);
  ScriptModule& g = Script_modules[game];
  EXPECT_TRUE(g.flags & SMF_EXTRACTED);
  struct Case {
    const char* name;
    uint8_t is_door;
    bool has_script;
  };
  const Case cases[] = {{ks_kit::KIT_SHIELD, 0, true},
                        {"shield", 0, true},
                        {ks_kit::KIT_SHIELD, 1, false},
                        {ks_kit::KIT_DOOR, 1, true},
                        {ks_kit::KIT_DOOR, 0, false},
                        {ks_kit::KIT_ROBOT, 0, true},
                        {ks_kit::KIT_ROBOT, 1, false},
                        {ks_kit::KIT_INVISIBLE_POWERUP, 0, false},
                        {"", 0, false}};
  for (const Case& c : cases) {
    const int32_t id = g.GetGOScriptID(c.name, c.is_door);
    EXPECT_EQ(id != -1, c.has_script) << c.name << " door=" << int(c.is_door);
    if (id != -1) {
      EXPECT_NE(g.CreateInstance(id), nullptr) << c.name;
    }
  }
  EXPECT_NE(g.GetGOScriptID(ks_kit::KIT_SHIELD, 0), g.GetGOScriptID(ks_kit::KIT_DOOR, 1));
  EXPECT_EQ(g.GetGOScriptID(nullptr, 0), -1);

  for (const std::string& file : ks_kit::KitModuleFiles()) {
    if (file.rfind(ks_kit::KIT_GAME_MODULE, 0) == 0) continue;
    const int slot = Daravu_LoadLevelModule(file.c_str());
    ASSERT_GE(slot, 0) << file;
    EXPECT_TRUE(Level_module.loaded && Level_module.active) << file;
    EXPECT_NE(Level_module.instance, nullptr) << file;
    EXPECT_EQ(Level_module.custom_count, 0) << file;
    EXPECT_EQ(Script_modules[slot].GetTriggerScriptID(0, 0), -1) << file;
    EXPECT_EQ(Script_modules[slot].GetGOScriptID(ks_kit::KIT_SHIELD, 0), -1) << file;
    Daravu_UnloadLevelModule();
    EXPECT_FALSE(Level_module.loaded) << file;
  }
}

// ---- The scripts' calls, through a recording table ----

// One call a script made: the slot, the multisafe id (slots 1 and 2) and the record it passed.
struct Call {
  int slot;
  int32_t id;
  msafe_struct ms;
};
std::vector<Call> g_calls;
// What the getters answer: object types by handle (-1 for others) and whether the door may open.
std::map<uint32_t, int32_t> g_types;
uint8_t g_door_may_open = 0;
uint8_t g_player_in_exit = 0;

void RecordCall(uint8_t id, msafe_struct* ms) { g_calls.push_back({1, id, *ms}); }
void RecordGet(int32_t id, msafe_struct* ms) {
  if (id == MSID_OBJ_TYPE) {
    const auto it = g_types.find(ms->subject_handle);
    ms->type = it == g_types.end() ? -1 : it->second;
  } else if (id == MSID_DOOR_CAN_OPEN) {
    ms->state = g_door_may_open;
  } else if (id == MSID_ROOM_HOLDS_PLAYER) {
    ms->state = ms->room == ks_kit::KIT_EXIT_ROOM ? g_player_in_exit : 0;
  }
  g_calls.push_back({2, id, *ms});
}
void RecordPowerup(msafe_struct* ms) { g_calls.push_back({55, 0, *ms}); }
// The level goals a level module reads through slot 115: goal 0 with these flags (and goal 1 with
// its own, which a module may set bits of: op 2); each read is recorded as a call of slot 115 with
// its opcode.
uint32_t g_goal_flags = 0, g_goal1_flags = 0;
int32_t g_goal_count = 1;
void RecordGoalValue(uint8_t op, uint8_t opcode, void* value, int32_t goal, int32_t) {
  msafe_struct ms{};
  ms.index = goal;
  if (op == 2 && value) ms.flags = *static_cast<uint32_t*>(value);
  g_calls.push_back({115, opcode, ms});
  if (!value) return;
  if (op == 2 && opcode == 12 && goal == 1) g_goal1_flags |= *static_cast<uint32_t*>(value);
  if (op != 1) return;
  if (opcode == 5) *static_cast<int32_t*>(value) = g_goal_count;
  if (opcode == 12 && goal == 0) *static_cast<uint32_t*>(value) = g_goal_flags;
  if (opcode == 12 && goal == 1) *static_cast<uint32_t*>(value) = g_goal1_flags;
}
// The HUD messages a module shows (slot 71), the rooms it finds by name (slot 97: the kit's exit
// room, none other; counted) and whether a player is in the exit room (multisafe value 12 of slot 2).
std::vector<std::string> g_hud;
void RecordHud(uint32_t, const char* text) { g_hud.emplace_back(text ? text : "(null)"); }
int g_room_lookups = 0;
int32_t FindRoom(const char* name) {
  g_room_lookups++;
  return name && std::string(name) == KIT_EXIT_ROOM_NAME ? ks_kit::KIT_EXIT_ROOM : -1;
}
// The timers a module asks for (slot 54; -1 answers when g_timers_fail) and its auto-saved memory
// (slot 51: one block, zeroed at each request).
std::vector<ScriptTimerRequest> g_timers;
bool g_timers_fail = false;
int32_t CreateTimer(ScriptTimerRequest* request) {
  g_timers.push_back(*request);
  return g_timers_fail ? -1 : static_cast<int32_t>(g_timers.size());
}
alignas(16) uint8_t g_memory[64];
void* AllocateMemory(ScriptMemoryRequest* request) {
  if (!request || request->size > static_cast<int32_t>(sizeof g_memory)) return nullptr;
  std::memset(g_memory, 0, sizeof g_memory);
  return g_memory;
}
// A level string file as the kit writes it (tools/kit.cpp): the goals' texts, then the messages, at
// the entries kit_shared.h gives.
const std::array<const char*, KIT_LEVEL_STRING_COUNT> g_level_strings = [] {
  std::array<const char*, KIT_LEVEL_STRING_COUNT> entries{};
  entries.fill("");
  entries[KIT_GOAL_STRINGS * 0] = "goal 0";
  entries[KIT_GOAL_STRINGS * 1] = "goal 1";
  entries[KIT_OPENING_STRING] = ks_kit::KIT_OPENING_MESSAGE;
  entries[KIT_EARLY_EXIT_STRING] = ks_kit::KIT_EARLY_EXIT_MESSAGE;
  entries[KIT_TIME_UP_STRING] = ks_kit::KIT_TIME_UP_MESSAGE;
  return entries;
}();

// A module file of the build opened on its own, its scripts bound to the recording table.
class RecordedModule {
 public:
  explicit RecordedModule(const std::string& file) : handle_(dlopen(BuiltModule(file).c_str(), RTLD_NOW | RTLD_LOCAL)) {
    table_.slots[1] = reinterpret_cast<script_api_fn>(&RecordCall);
    table_.slots[2] = reinterpret_cast<script_api_fn>(&RecordGet);
    table_.slots[55] = reinterpret_cast<script_api_fn>(&RecordPowerup);
    table_.slots[115] = reinterpret_cast<script_api_fn>(&RecordGoalValue);
    table_.slots[71] = reinterpret_cast<script_api_fn>(&RecordHud);
    table_.slots[97] = reinterpret_cast<script_api_fn>(&FindRoom);
    table_.slots[54] = reinterpret_cast<script_api_fn>(&CreateTimer);
    table_.slots[51] = reinterpret_cast<script_api_fn>(&AllocateMemory);
    table_.strings = const_cast<char**>(g_level_strings.data());
    table_.string_count = static_cast<int32_t>(std::size(g_level_strings));
    if (!handle_) return;
    init_ = reinterpret_cast<script_InitializeDLL>(dlsym(handle_, "InitializeDLL"));
    shutdown_ = reinterpret_cast<script_ShutdownDLL>(dlsym(handle_, "ShutdownDLL"));
    id_ = reinterpret_cast<script_GetGOScriptID>(dlsym(handle_, "GetGOScriptID"));
    create_ = reinterpret_cast<script_CreateInstance>(dlsym(handle_, "CreateInstance"));
    event_ = reinterpret_cast<script_CallInstanceEvent>(dlsym(handle_, "CallInstanceEvent"));
    if (init_) ready_ = init_(&table_) != 0;
  }
  ~RecordedModule() {
    if (shutdown_) shutdown_();
    if (handle_) dlclose(handle_);
  }
  bool ready() const { return ready_ && id_ && create_ && event_; }
  // Sends an event to the script of that id, as the game does (a fresh instance of the script).
  int16_t Send(int32_t script, int32_t event, uint32_t me, uint32_t it) {
    ScriptEventInfo info{};
    info.collide.it_handle = it;
    info.me_handle = me;
    return event_(script, create_(script), event, &info);
  }
  // Sends the level script an event with the record given.
  int16_t SendLevel(int32_t event, ScriptEventInfo info) {
    info.me_handle = OBJECT_HANDLE_NONE;
    return event_(0, create_(0), event, &info);
  }
  int32_t ScriptId(const char* name, uint8_t is_door) { return id_(name, is_door); }

 private:
  ScriptApiTable table_{};
  void* handle_;
  script_InitializeDLL init_ = nullptr;
  script_ShutdownDLL shutdown_ = nullptr;
  script_GetGOScriptID id_ = nullptr;
  script_CreateInstance create_ = nullptr;
  script_CallInstanceEvent event_ = nullptr;
  bool ready_ = false;
};

class KitScripts : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_types = {{SHIP, OBJ_PLAYER}, {ROBOT, OBJ_ROBOT}, {DOOR, OBJ_DOOR}, {POWERUP, OBJ_POWERUP}};
    g_door_may_open = 0;
    ASSERT_TRUE(game_.ready());
  }
  // The calls of slots 1 and 55 (the ones that change the game).
  static std::vector<Call> Changes() {
    std::vector<Call> out;
    for (const Call& c : g_calls)
      if (c.slot == 1 || c.slot == 55) out.push_back(c);
    return out;
  }
  // The game module, opened once per test.
  RecordedModule game_{std::string(ks_kit::KIT_GAME_MODULE) + ".so"};
};

// The "Shield" takes the powerup through slot 55 (the powerup as subject, the ship as other, with
// sound) only when a player ship touches it.
TEST_F(KitScripts, ShieldIsTakenOnlyByAPlayerShipThatTouchesIt) {
  const int32_t shield = game_.ScriptId(ks_kit::KIT_SHIELD, 0);
  ASSERT_NE(shield, -1);
  struct Case {
    int32_t event;
    uint32_t it;
    bool taken;
  };
  for (const Case& c :
       {Case{SEV_COLLIDE, SHIP, true}, Case{SEV_COLLIDE, ROBOT, false}, Case{SEV_COLLIDE, DEAD, false},
        Case{SEV_COLLIDE, POWERUP, false}, Case{SEV_FRAME, SHIP, false}, Case{SEV_CREATED, SHIP, false}}) {
    g_calls.clear();
    EXPECT_EQ(game_.Send(shield, c.event, POWERUP, c.it), SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW);
    const std::vector<Call> changes = Changes();
    ASSERT_EQ(changes.size(), c.taken ? 1u : 0u) << std::hex << c.event << " " << c.it;
    if (!c.taken) continue;
    EXPECT_EQ(changes[0].slot, 55);
    EXPECT_EQ(changes[0].ms.subject_handle, POWERUP);
    EXPECT_EQ(changes[0].ms.other_handle, SHIP);
    EXPECT_EQ(changes[0].ms.play_sound, 1);
  }
}

// The robot's script leaves every event to the game: it changes nothing, whoever touches it.
TEST_F(KitScripts, TheRobotsScriptChangesNothing) {
  const int32_t drone = game_.ScriptId(ks_kit::KIT_ROBOT, 0);
  ASSERT_NE(drone, -1);
  for (const auto& [event, it] : {std::pair{SEV_COLLIDE, SHIP}, std::pair{SEV_COLLIDE, POWERUP},
                                  std::pair{SEV_FRAME, SHIP}, std::pair{SEV_CREATED, ROBOT}}) {
    g_calls.clear();
    EXPECT_EQ(game_.Send(drone, event, ROBOT, it), SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW);
    EXPECT_TRUE(Changes().empty()) << std::hex << event << " " << it;
  }
}

// The door opens (id 171 on the door) only for a player ship whose player the game says may open it.
TEST_F(KitScripts, DoorOpensOnlyWhenThePlayerMayOpenIt) {
  const int32_t door = game_.ScriptId(ks_kit::KIT_DOOR, 1);
  ASSERT_NE(door, -1);
  struct Case {
    int32_t event;
    uint32_t it;
    uint8_t may_open;
    bool opens;
  };
  for (const Case& c :
       {Case{SEV_COLLIDE, SHIP, 1, true}, Case{SEV_COLLIDE, SHIP, 0, false}, Case{SEV_COLLIDE, ROBOT, 1, false},
        Case{SEV_COLLIDE, DEAD, 1, false}, Case{SEV_FRAME, SHIP, 1, false}}) {
    g_calls.clear();
    g_door_may_open = c.may_open;
    game_.Send(door, c.event, DOOR, c.it);
    const std::vector<Call> changes = Changes();
    ASSERT_EQ(changes.size(), c.opens ? 1u : 0u) << std::hex << c.event << " " << c.it << " " << int(c.may_open);
    if (c.opens) {
      EXPECT_EQ(changes[0].slot, 1);
      EXPECT_EQ(changes[0].id, DOOR_OPEN);
      EXPECT_EQ(changes[0].ms.subject_handle, DOOR);
    }
    // The game was asked whether this ship may open this door before anything changed.
    bool asked = false;
    for (const Call& g : g_calls)
      asked |= g.slot == 2 && g.id == MSID_DOOR_CAN_OPEN && g.ms.subject_handle == DOOR && g.ms.other_handle == SHIP;
    EXPECT_EQ(asked, c.opens || (c.event == SEV_COLLIDE && c.it == SHIP));
  }
}

// Each level module wins the level (id 152, state 1) when every primary goal is complete, after
// reading the goals' completed bits through slot 115 itself, and does nothing on its other events.
TEST_F(KitScripts, LevelModulesEndTheLevelWhenEveryPrimaryGoalIsComplete) {
  for (const std::string& file : ks_kit::KitModuleFiles()) {
    if (file.rfind(ks_kit::KIT_GAME_MODULE, 0) == 0) continue;
    RecordedModule level(file);
    ASSERT_TRUE(level.ready()) << file;
    // The training's second level waits for its module's count of the drones as well (its test
    // is tools/tests/kit_save_test.cpp's KitSaveDepot); without its memory it never ends here.
    const bool counts_drones =
        file == std::filesystem::path(ks_kit::KIT_TRAINING_LEVELS[1].file).replace_extension(".so").string();
    // The training level's exit waits for its arena: its frames and completed goals are the test
    // below's, as the second level's start of its countdown is.
    const bool exit_waits =
        file == std::filesystem::path(ks_kit::KIT_TRAINING_LEVELS[0].file).replace_extension(".so").string();
    g_goal_flags = LGF_ACTIVE | LGF_COMPLETED;
    for (int32_t event : {SEV_ALL_PRIMARY_GOALS_COMPLETE, SEV_GOAL_COMPLETE, SEV_GOAL_ITEM_COMPLETE, SEV_CREATED,
                          SEV_FRAME, SEV_COLLIDE, SEV_TIMER}) {
      if (exit_waits && (event == SEV_FRAME || event == SEV_GOAL_COMPLETE)) continue;
      if (counts_drones && event == SEV_CREATED) continue;
      g_calls.clear();
      EXPECT_EQ(level.Send(0, event, static_cast<uint32_t>(-1), SHIP), SCRIPT_EVENT_CONTINUE | SCRIPT_EVENT_ALLOW);
      const bool ends = event == SEV_ALL_PRIMARY_GOALS_COMPLETE && !counts_drones;
      // The training level speaks when it starts: its voice to everyone, at full volume.
      const bool speaks =
          event == SEV_CREATED &&
          file == std::filesystem::path(ks_kit::KIT_TRAINING_LEVELS[0].file).replace_extension(".so").string();
      std::vector<Call> calls = Changes();
      std::vector<std::pair<int, int32_t>> reads;
      for (const Call& c : g_calls)
        if (c.slot == 115) reads.emplace_back(c.id, c.ms.index);
      using reads_t = std::vector<std::pair<int, int32_t>>;
      const reads_t want_reads = event == SEV_ALL_PRIMARY_GOALS_COMPLETE ? reads_t{{5, 0}, {12, 0}} : reads_t{};
      EXPECT_EQ(reads, want_reads) << file << " reads the goal count, then the goal's flags";
      ASSERT_EQ(calls.size(), ends || speaks ? 1u : 0u) << file << " " << std::hex << event;
      if (speaks) {
        EXPECT_EQ(calls[0].slot, 1);
        EXPECT_EQ(calls[0].id, MSID_SOUND_STREAM);
        EXPECT_STREQ(calls[0].ms.name, ks_kit::KIT_TRAINING_VOICE);
        EXPECT_EQ(calls[0].ms.state, 0);
        EXPECT_EQ(calls[0].ms.volume, 1.0f);
      }
      if (!ends) continue;
      EXPECT_EQ(calls[0].slot, 1);
      EXPECT_EQ(calls[0].id, END_LEVEL);
      EXPECT_EQ(calls[0].ms.state, 1);
      EXPECT_EQ(g_calls.back().slot, 1) << "the end is asked for after the goal was read";
    }
    // A primary goal whose completed bit is not set yet keeps the level going. A level without a
    // primary goal (one secondary or inactive goal, or none at all as in the network arena) is never
    // won by its goals: the event comes at its first frame, and the game type ends such a level.
    for (const auto& [flags, count] : {std::pair{LGF_ACTIVE, 1}, std::pair{LGF_ACTIVE | LGF_SECONDARY, 1},
                                       std::pair{0u, 1}, std::pair{LGF_ACTIVE | LGF_COMPLETED, 0}}) {
      g_goal_flags = flags;
      g_goal_count = count;
      g_calls.clear();
      level.Send(0, SEV_ALL_PRIMARY_GOALS_COMPLETE, static_cast<uint32_t>(-1), SHIP);
      EXPECT_TRUE(Changes().empty()) << file << " flags " << flags << " goals " << count;
    }
    g_goal_count = 1;
  }
}

// The training level's exit waits for its arena. While goal 0 (the arena's drone) is open, a player
// who comes into the exit room is told so on the HUD, once a visit, and the exit goal stays off;
// once goal 0 is complete the module switches goal 1 (the exit) on within that goal's event, and
// completes it at once for a player already in the exit room.
TEST_F(KitScripts, TheTrainingsExitWaitsForItsArena) {
  RecordedModule level(std::filesystem::path(ks_kit::KIT_TRAINING_LEVELS[0].file).replace_extension(".so").string());
  ASSERT_TRUE(level.ready());
  g_goal_count = 2;
  struct Step {
    int32_t event;
    uint8_t in_exit;
    bool arena_done;
    size_t messages;   // HUD messages shown so far
    uint32_t exit_on;  // goal 1's flags after the step
  };
  const std::vector<std::vector<Step>> runs = {
      // Into the exit room early (told once), out, in again (told again); the drone destroyed
      // elsewhere switches the exit on; entering it is then the game's to report.
      {{SEV_FRAME, 0, false, 0, 0},
       {SEV_FRAME, 1, false, 1, 0},
       {SEV_FRAME, 1, false, 1, 0},
       {SEV_FRAME, 0, false, 1, 0},
       {SEV_FRAME, 1, false, 2, 0},
       {SEV_FRAME, 0, false, 2, 0},
       {SEV_GOAL_COMPLETE, 0, true, 2, LGF_ACTIVE},
       {SEV_FRAME, 0, true, 2, LGF_ACTIVE}},
      // The drone destroyed while the player waits in the exit room: the exit goal completes with it.
      {{SEV_FRAME, 1, false, 1, 0}, {SEV_GOAL_COMPLETE, 1, true, 1, LGF_ACTIVE | LGF_COMPLETED}},
  };
  for (size_t run = 0; run < runs.size(); run++) {
    g_hud.clear();
    g_goal_flags = LGF_ACTIVE;
    g_goal1_flags = static_cast<uint32_t>(LIT_COND_ROOM_ENTERED);
    g_player_in_exit = 0;
    level.SendLevel(SEV_FRAME, {});
    for (size_t i = 0; i < runs[run].size(); i++) {
      const Step& step = runs[run][i];
      g_calls.clear();
      g_player_in_exit = step.in_exit;
      g_goal_flags = LGF_ACTIVE | (step.arena_done ? LGF_COMPLETED : 0u);
      ScriptEventInfo info{};
      info.goal.goal_num = 0;
      level.SendLevel(step.event, info);
      EXPECT_EQ(g_hud.size(), step.messages) << run << " " << i;
      for (const std::string& m : g_hud) EXPECT_EQ(m, ks_kit::KIT_EARLY_EXIT_MESSAGE);
      EXPECT_EQ(g_goal1_flags & (LGF_ACTIVE | LGF_COMPLETED), step.exit_on) << run << " " << i;
      EXPECT_TRUE(Changes().empty()) << "the level ends on the game's word that every primary goal is done";
    }
  }
  g_goal_count = 1;
  g_goal1_flags = 0;
}

// The training level looks its exit room up by name once a level, not at every frame: at the first
// frame of a module that saw no level start (a restored game), and again after each level start
// (which also looks it up for the opening message); the room it found is the one it watches.
TEST_F(KitScripts, TheTrainingFindsItsExitRoomOnceALevel) {
  RecordedModule level(std::filesystem::path(ks_kit::KIT_TRAINING_LEVELS[0].file).replace_extension(".so").string());
  ASSERT_TRUE(level.ready());
  g_goal_count = 2;
  g_goal_flags = LGF_ACTIVE;
  g_hud.clear();
  struct Step {
    int32_t event;
    int frames;   // SEV_FRAME events after it
    int lookups;  // slot 97 calls so far
  };
  const Step steps[] = {
      {SEV_FRAME, 40, 1},    // a restored game: the first frame looks it up
      {SEV_CREATED, 0, 2},   // the level starts again: the opening looks for it
      {SEV_FRAME, 40, 3},    // and the first frame of the new level once more
      {SEV_CREATED, 40, 5},  // a third start
  };
  g_room_lookups = 0;
  for (const Step& step : steps) {
    g_player_in_exit = 0;
    level.SendLevel(step.event, {});
    for (int f = 0; f < step.frames; f++) level.SendLevel(SEV_FRAME, {});
    EXPECT_EQ(g_room_lookups, step.lookups) << step.event;
  }
  // The room found is watched: a player in it hears the arena is still open.
  g_hud.clear();
  g_player_in_exit = 1;
  level.SendLevel(SEV_FRAME, {});
  ASSERT_EQ(g_hud.size(), 1u);
  EXPECT_EQ(g_hud[0], ks_kit::KIT_EARLY_EXIT_MESSAGE);
  EXPECT_EQ(g_room_lookups, 5);
  g_player_in_exit = 0;
  g_goal_count = 1;
}

// The training's second level counts down and, when the time runs out with drones left, says so on
// the HUD and restarts the level (id 152, state 0) a few seconds later, by a second timer of its own;
// a drone destroyed in those seconds wins nothing. With every drone destroyed in time the countdown's
// end changes nothing; when no timer can be had, the restart comes at once.
TEST_F(KitScripts, TheDepotsCountdownLosesTheLevelWhenItRunsOut) {
  RecordedModule level(std::filesystem::path(ks_kit::KIT_TRAINING_LEVELS[1].file).replace_extension(".so").string());
  ASSERT_TRUE(level.ready());
  const auto ends = [] {
    std::vector<int> states;
    for (const Call& c : Changes())
      if (c.slot == 1 && c.id == END_LEVEL) states.push_back(c.ms.state);
    return states;
  };
  const auto timer = [&level](int32_t id) {
    ScriptEventInfo info{};
    info.timer.id = id;
    level.SendLevel(SEV_TIMER, info);
  };
  const auto drone_destroyed = [&level] { level.SendLevel(SEV_GOAL_ITEM_COMPLETE, {}); };
  g_goal_flags = LGF_ACTIVE | LGF_COMPLETED;
  struct Case {
    int drones_destroyed;  // before the countdown ends
    bool timers_fail;
    std::vector<int> ends_at_countdown, ends_later;
  };
  for (const Case& c :
       {Case{0, false, {}, {0}}, Case{1, false, {}, {0}}, Case{2, false, {1}, {}}, Case{1, true, {0}, {}}}) {
    g_timers.clear();
    g_hud.clear();
    g_calls.clear();
    g_timers_fail = false;
    level.SendLevel(SEV_CREATED, {});
    ASSERT_EQ(g_timers.size(), 1u);
    EXPECT_EQ(g_timers[0].interval, 300.0f) << "five minutes";
    const int32_t countdown = g_timers[0].id;
    g_timers_fail = c.timers_fail;
    for (int i = 0; i < c.drones_destroyed; i++) drone_destroyed();
    timer(countdown);
    const bool lost = c.drones_destroyed < 2;
    EXPECT_EQ(g_hud, lost ? std::vector<std::string>{ks_kit::KIT_TIME_UP_MESSAGE} : std::vector<std::string>{})
        << c.drones_destroyed;
    EXPECT_EQ(ends(), c.ends_at_countdown) << c.drones_destroyed << " " << c.timers_fail;
    if (!lost || c.timers_fail) continue;
    // The restart's timer: a drone destroyed meanwhile (the last one among them) wins nothing.
    ASSERT_EQ(g_timers.size(), 2u);
    EXPECT_NE(g_timers[1].id, countdown);
    EXPECT_GT(g_timers[1].interval, 1.0f);
    g_calls.clear();
    for (int i = c.drones_destroyed; i < 2; i++) drone_destroyed();
    EXPECT_TRUE(ends().empty()) << c.drones_destroyed;
    timer(g_timers[1].id);
    EXPECT_EQ(ends(), c.ends_later) << c.drones_destroyed;
  }
  g_timers_fail = false;
}

}  // namespace
