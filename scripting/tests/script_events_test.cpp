// Script events and bindings against the probe modules: the probes write every event they get to
// the trace file (KS_PROBE_TRACE) and answer the words KS_PROBE_ANSWERS gives them, so the trace
// is the oracle for the order of delivery and the result bits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/game_globals.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "game/game_calls.h"
#include "objects/doorway_motion.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "platform/module.h"
#include "scripting/script_events.h"
#include "scripting/script_modules.h"
#include "scripting/tests/probe_world.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/room.h"
#include "world/trigger.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Objects placed under these two handles hear their custom script first; handles such as 0x901
// miss the list and get only the scripts bound to their kind.
constexpr uint32_t kCustom11 = 0x801;  // the level probe's custom list: 0x801 script 11, 0x802 script 12
constexpr uint32_t kCustom12 = 0x802;

// Each test starts in a fresh probe world and loads the modules it needs. Reading the trace also
// empties it, so a test calls Trace() before the step it measures and then sees that step's lines
// alone.
class ScriptEvents : public ::testing::Test {
 protected:
  // A fatal assertion here skips the test body, but TearDown still runs. Game_time starts at 10,
  // the base for the times the timer tests expect.
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_FATAL;
    kind_ = probe_world::Start(base_);
    ASSERT_GE(kind_, 0);
    Game_time = 10;
  }
  // The world ends before the mission library is freed, so the library's code is still mapped
  // during End(). The handle check covers the tests that load no mission module.
  void TearDown() override {
    probe_world::End();
    if (mission_.handle) module_Free(&mission_);
    Game_time = 0;
    Log_threshold = saved_threshold_;
  }

  // The level module "lvl" and the mission module (its own probe library).
  void LoadLevelAndMission() {
    ASSERT_GE(Daravu_LoadLevelModule("lvl.dll"), 0);
    // The fixture opens this library itself and keeps the handle, so freeing the mission module's
    // slot leaves the code mapped until TearDown.
    ASSERT_TRUE(module_Load(&mission_, fs::path(KS_BINARY_DIR) / "modules" / "ks_probe_mission.so"));
    ASSERT_GE(Daravu_LoadMissionModule("mission", &mission_), 0);
  }

  // A live object in a slot, of the probe kind unless told otherwise.
  object* Place(int slot, uint8_t type, uint32_t handle, int id = -1) {
    // The slot is filled directly, without ObjCreate, room link or event. The scripts field is
    // left as it was, so a slot must be detached before it is reused for another object.
    object& o = Objects[slot];
    o.type = type;
    o.saved_type = OBJ_NONE;
    o.id = static_cast<uint16_t>(id < 0 ? kind_ : id);
    o.handle = handle;
    o.control_type = CT_NONE;
    // The index only rises, so a loop up to it reaches each placed slot, including the gaps that
    // some tests leave on purpose.
    if (slot > Highest_object_index) Highest_object_index = slot;
    return &o;
  }

  // Every trace line since the last call, and the file emptied.
  Lines Trace() {
    // With no trace file the stream fails to open and the result is empty, and removing a missing
    // file is no error. The inner block closes the stream before the file is removed.
    Lines lines;
    {
      std::ifstream in(base_.file("trace.txt"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    fs::remove(base_.file("trace.txt"));
    return lines;
  }
  // The events of the trace as "<module kind> <script id> <event>", and with the record's first
  // word when asked.
  Lines Events(bool with_word = false) {
    // "event level 11 #3 106 me=801 a=77 b=0" becomes "level 11 106", or "level 11 106 a=77" with
    // the word. Instance and receiver are dropped. The whole trace is consumed, so destroy and
    // goid lines are lost here; a test that needs them calls Trace() instead.
    Lines events;
    for (const std::string& line : Trace()) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a prefix test.
      if (line.rfind("event ", 0) != 0) continue;
      std::istringstream in(line);
      std::string word, kind, id, instance, event, me, a;
      in >> word >> kind >> id >> instance >> event >> me >> a;
      events.push_back(kind + " " + id + " " + event + (with_word ? " " + a : ""));
    }
    return events;
  }
  // Empties the trace as well, so events have to be read before the count or from the same Trace()
  // result.
  int DestroyCount() {
    int n = 0;
    for (const std::string& line : Trace()) n += line.rfind("destroy ", 0) == 0;
    return n;
  }

  ks_test::TempDir base_{"ks-script-events"};
  module_handle mission_;
  // Id that probe_world::Start() returns for the probe object kind; negative means the start
  // failed. Place() uses it by default.
  int kind_ = -1;
  int saved_threshold_ = 0;
};

// The cases pin down the answer word. Bit 0x100 lets the next script hear the event, bit 0x001
// means allowed, and the last script that heard it decides the result. So level:5=0x100 still ends
// in 1, because later scripts allow, while game:5=0x100 ends in 0, because nobody follows it.
TEST_F(ScriptEvents, ScriptsOfAnObjectHearInTheOrderCustomLevelMissionDefaultUntilOneStops) {
  LoadLevelAndMission();
  object* robot = Place(1, OBJ_ROBOT, kCustom11);
  ASSERT_TRUE(Daravu_BindScriptsToObject(robot));
  // Drops the lines written while binding, so that the first case sees only its own events.
  Trace();
  // Each entry is module kind, script id and event number in hex; 100 is SEV_FRAME.
  const Lines all = {"level 11 100", "level 5 100", "mission 5 100", "game 5 100"};
  struct Case {
    const char* answers;
    Lines heard;
    int allow;
  } cases[] = {
      {"", all, 1},
      {"level:11=0x001", {"level 11 100"}, 1},
      {"level:11=0x000", {"level 11 100"}, 0},
      {"level:5=0x100", all, 1},
      {"mission:5=0x000", {"level 11 100", "level 5 100", "mission 5 100"}, 0},
      {"game:5=0x100", all, 0},
      {"level:11=0x100,mission:5=0x101", all, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // One binding serves all the cases; only the answers change between sends.
    setenv("KS_PROBE_ANSWERS", c.answers, 1);
    ScriptEventInfo info{};
    info.frame.frame_time = 0.05f;
    EXPECT_EQ(Daravu_SendObjectEvent(robot, SEV_FRAME, &info), c.allow);
    EXPECT_EQ(Events(), c.heard);
    // The send writes the receiver's handle into the caller's record.
    EXPECT_EQ(info.me_handle, kCustom11);
  }
  unsetenv("KS_PROBE_ANSWERS");

  // Notify kinds with a sub-event give it to each script first; other kinds none.
  ScriptEventInfo notify{};
  notify.ai_notify.notify_type = 9;
  Daravu_SendObjectEvent(robot, SEV_AI_NOTIFY, &notify);
  EXPECT_EQ(Events(), (Lines{"level 11 11e", "level 11 110", "level 5 11e", "level 5 110", "mission 5 11e",
                             "mission 5 110", "game 5 11e", "game 5 110"}));
  // The first pair is spelled out so that the element type of the list can be deduced from it; the
  // bare braces that follow convert to that type.
  for (const auto& [kind, sub] : {std::pair{2, "11b"},
                                  {4, "11c"},
                                  {6, "11d"},
                                  {10, "11f"},
                                  {11, "11f"},
                                  {18, "11f"},
                                  {23, "120"},
                                  {24, "121"},
                                  {27, "122"},
                                  {28, "123"},
                                  {3, ""}}) {
    notify.ai_notify.notify_type = kind;
    Daravu_SendObjectEvent(robot, SEV_AI_NOTIFY, &notify);
    const Lines heard = Events();
    // Four scripts hear two events each when the kind has a sub-event, 4 x 2 = 8 lines, and one
    // each otherwise, 4 lines.
    ASSERT_EQ(heard.size(), sub[0] ? 8u : 4u) << kind;
    EXPECT_EQ(heard[0], sub[0] ? std::string("level 11 ") + sub : "level 11 110") << kind;
  }

  // The level script hears the notification before its sub-event; a receiver of -1.
  notify.ai_notify.notify_type = 10;
  EXPECT_EQ(Daravu_SendLevelEvent(SEV_AI_NOTIFY, &notify), 1);
  EXPECT_EQ(Events(), (Lines{"level 0 110", "level 0 11f"}));
  EXPECT_EQ(notify.me_handle, 0xffffffffu);
  // The word lacks the allowed bit, so the send answers 0; its 0x100 has no effect on the outcome,
  // as the level script is the only receiver.
  setenv("KS_PROBE_ANSWERS", "level:0=0x100", 1);
  EXPECT_EQ(Daravu_SendLevelEvent(SEV_GOAL_COMPLETE, nullptr), 0) << "a null record is a zeroed one";
  EXPECT_EQ(Events(true), (Lines{"level 0 128 a=0"}));

  // A trigger's script leaves the receiver as the caller set it; triggers without a script or out
  // of range answer "allowed".
  ScriptEventInfo hit{};
  // This is the record's first word, which the probe prints in decimal: 0x1234 is 4660.
  hit.collide.it_handle = 0x1234;
  hit.me_handle = 0x55;
  EXPECT_EQ(Daravu_SendTriggerEvent(1, SEV_COLLIDE, &hit), 1);
  EXPECT_EQ(Events(true), (Lines{"level 7 103 a=4660"}));
  EXPECT_EQ(hit.me_handle, 0x55u);
  for (int t : {0, 2, -1, MAX_TRIGGERS}) EXPECT_EQ(Daravu_SendTriggerEvent(t, SEV_COLLIDE, &hit), 1) << t;
  EXPECT_TRUE(Events().empty());
}

// What a bind returns and whether a binding exists are separate things. A camera off the custom
// list binds successfully yet holds no scripts, while a weapon or a player is refused. A ghost is
// judged by its saved type, so a ghosted robot binds and a ghosted player does not.
TEST_F(ScriptEvents, RobotsCamerasDoorsAndGhostsBindByTheirRealType) {
  LoadLevelAndMission();
  const int door_kind = AllocDoor();
  ASSERT_GE(door_kind, 0);
  snprintf(Doors[door_kind].name, sizeof Doors[door_kind].name, "doorprobe");
  // The script name is the default module to load, the same "robots" that is looked up after each
  // removal.
  snprintf(Doors[door_kind].script_name, sizeof Doors[door_kind].script_name, "robots");
  struct Case {
    const char* what;
    uint8_t type, saved_type;
    uint32_t handle;
    int id;  // -1: the probe kind
    bool bound;
    Lines heard;
  } cases[] = {
      {"robot",
       OBJ_ROBOT,
       OBJ_NONE,
       kCustom12,
       -1,
       true,
       {"level 12 100", "level 5 100", "mission 5 100", "game 5 100"}},
      {"camera with a custom script", OBJ_CAMERA, OBJ_NONE, kCustom11, -1, true, {"level 11 100"}},
      {"camera without one", OBJ_CAMERA, OBJ_NONE, 0x803, -1, true, {}},
      {"door", OBJ_DOOR, OBJ_NONE, 0x804, door_kind, true, {"level 6 100", "mission 6 100", "game 6 100"}},
      {"ghosted robot", OBJ_GHOST, OBJ_ROBOT, 0x805, -1, true, {"level 5 100", "mission 5 100", "game 5 100"}},
      {"ghosted player", OBJ_GHOST, OBJ_PLAYER, 0x806, -1, false, {}},
      {"player ship", OBJ_PLAYER, OBJ_NONE, 0x807, 0, false, {}},
      {"weapon", OBJ_WEAPON, OBJ_NONE, 0x808, -1, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    object* obj = Place(3, c.type, c.handle, c.id);
    // Has to follow Place(), which resets the saved type to OBJ_NONE.
    obj->saved_type = c.saved_type;
    EXPECT_EQ(Daravu_BindScriptsToObject(obj), c.bound);
    Lines asked;
    for (const std::string& line : Trace())
      if (line.rfind("goid ", 0) == 0) asked.push_back(line);
    if (c.type == OBJ_DOOR) {
      // The modules are asked for the door's script in the order game, level, mission, which
      // differs from the order in which the scripts later hear events.
      EXPECT_EQ(asked,
                (Lines{"goid game doorprobe door=1", "goid level doorprobe door=1", "goid mission doorprobe door=1"}));
    }
    EXPECT_EQ(obj->scripts != nullptr, !c.heard.empty()) << "a camera without a custom script has no binding";
    EXPECT_TRUE(Daravu_BindScriptsToObject(obj) || !c.bound) << "a bound object binds again at once";
    // The answer is 1 for objects without scripts too, and a null record is accepted.
    EXPECT_EQ(Daravu_SendObjectEvent(obj, SEV_FRAME, nullptr), 1);
    EXPECT_EQ(Events(), c.heard);
    // Removal without dying tells every script, then ends them and the game module's reference.
    Daravu_ObjectRemoved(obj, false);
    Lines removed = c.heard;
    for (std::string& line : removed) line.replace(line.size() - 3, 3, "105");
    // Read raw, because Events() would throw away the destroy lines that are counted below.
    const Lines trace = Trace();
    Lines heard, destroyed;
    for (const std::string& line : trace) {
      if (line.rfind("event ", 0) == 0) heard.push_back(line);
      if (line.rfind("destroy ", 0) == 0) destroyed.push_back(line);
    }
    EXPECT_EQ(heard.size(), removed.size());
    // Each script that heard the frame event ends exactly once; the robot on the custom list has
    // four scripts and so gives four destroy lines.
    EXPECT_EQ(destroyed.size(), c.heard.size());
    EXPECT_EQ(obj->scripts, nullptr);
    EXPECT_EQ(Daravu_FindLoadedModule("robots"), -1) << "the default script's module goes with its last binding";
    obj->type = OBJ_NONE;
  }
}

TEST_F(ScriptEvents, AnEntryWhoseModuleSlotWasFreedOrTakenAgainIsSkipped) {
  LoadLevelAndMission();
  object* robot = Place(1, OBJ_ROBOT, 0x901);
  ASSERT_TRUE(Daravu_BindScriptsToObject(robot));
  const int mission = Mission_module_slot;
  // The mission library stays loaded (mission_): its instance is ended by hand at the end.
  const ScriptBindingEntry stale = robot->scripts->entries[SCRIPT_ENTRY_MISSION];
  const script_DestroyInstance destroy = Script_modules[mission].DestroyInstance;
  Daravu_FreeModule(mission);
  // "other" takes the freed slot: its script 5 is another script than the mission's.
  ASSERT_EQ(Daravu_LoadGameModule("other"), mission);
  Trace();
  Daravu_SendObjectEvent(robot, SEV_FRAME, nullptr);
  EXPECT_EQ(Events(), (Lines{"level 5 100", "game 5 100"}));
  Daravu_DetachScriptsFromObject(robot);
  // Three scripts were bound, level, mission and game, and only the mission entry is stale, which
  // leaves two.
  EXPECT_EQ(DestroyCount(), 2) << "the stale entry reaches no module";
  // Detaching must not give up a reference on the module that merely occupies the stale entry's
  // slot.
  EXPECT_NE(Daravu_FindLoadedModule("other"), -1);
  // Runs after the count so that its own destroy line is not included; the code is still mapped
  // through mission_.
  destroy(stale.id, stale.instance);
}

TEST_F(ScriptEvents, ACustomListNamingAnObjectTwiceKeepsTheLastScriptAndEndsTheFirst) {
  ASSERT_GE(Daravu_LoadLevelModule("lvl.dll"), 0);
  // The module's own list is saved because the replacement arrays live on this test's stack and
  // must not stay in Level_module after it returns. Between the swap and the restore only EXPECT
  // checks are used, so a failing check cannot skip the restore.
  int32_t* const handles = Level_module.custom_handles;
  int32_t* const ids = Level_module.custom_ids;
  const int16_t count = Level_module.custom_count;
  int32_t twice_handles[] = {0x1001, 0x1001, 0x1003};
  int32_t twice_ids[] = {11, 12, -1};
  Level_module.custom_handles = twice_handles;
  Level_module.custom_ids = twice_ids;
  Level_module.custom_count = 3;
  object* camera = Place(1, OBJ_CAMERA, 0x1001);
  object* none = Place(3, OBJ_CAMERA, 0x1003);
  Trace();
  EXPECT_TRUE(Daravu_BindScriptsToObject(camera));
  EXPECT_TRUE(Daravu_BindScriptsToObject(none));
  EXPECT_EQ(none->scripts, nullptr) << "script id -1 is no script";
  // Binding made script 11 first and ended it when the second entry for 0x1001 gave script 12. The
  // id -1 entry made nothing, so it adds no line.
  EXPECT_EQ(Trace(), (Lines{"destroy 11 11"}));
  Daravu_SendObjectEvent(camera, SEV_FRAME, nullptr);
  EXPECT_EQ(Events(), (Lines{"level 12 100"}));
  Level_module.custom_handles = handles;
  Level_module.custom_ids = ids;
  Level_module.custom_count = count;
}

// Three gates are checked in turn: the delivery mask, the create-event block and the network
// client role. In the mask, 0x01 passes object events, 0x02 trigger events and 0x04 level events.
TEST_F(ScriptEvents, GatesMaskCreateEventsAndNetworkClients) {
  LoadLevelAndMission();
  object* robot = Place(1, OBJ_ROBOT, 0x901);
  ASSERT_TRUE(Daravu_BindScriptsToObject(robot));
  Trace();
  // Every script refuses, so each send that delivers answers 0 and a gated one 1.
  struct Case {
    uint8_t mask;
    Lines heard;
    // Sum of the three sends: with mask 0x06 the object send is gated and gives 1, while the
    // trigger and level scripts refuse and give 0, so the total is 1.
    int allowed;
  } cases[] = {
      {0x07, {"level 5 100", "mission 5 100", "game 5 100", "level 7 100", "level 0 100"}, 0},
      {0x06, {"level 7 100", "level 0 100"}, 1},
      {0x05, {"level 5 100", "mission 5 100", "game 5 100", "level 0 100"}, 1},
      {0x03, {"level 5 100", "mission 5 100", "game 5 100", "level 7 100"}, 1},
      {0x00, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    Script_event_mask = c.mask;
    // The first two object scripts refuse but pass the event on with 0x100, so all three are heard
    // and the game script's 0 is the final answer.
    setenv("KS_PROBE_ANSWERS", "level:0=0,level:7=0,level:5=0x100,mission:5=0x100,game:5=0", 1);
    const int allowed = Daravu_SendObjectEvent(robot, SEV_FRAME, nullptr) +
                        Daravu_SendTriggerEvent(1, SEV_FRAME, nullptr) + Daravu_SendLevelEvent(SEV_FRAME, nullptr);
    EXPECT_EQ(Events(), c.heard);
    EXPECT_EQ(allowed, c.allowed) << "a gated send answers allowed";
  }
  unsetenv("KS_PROBE_ANSWERS");
  Daravu_DisableEventDelivery();
  EXPECT_EQ(Script_event_mask, 0);
  // Enabling sets all three bits rather than bringing back an earlier mask; the last case had left
  // it at 0.
  Daravu_EnableEventDelivery();
  EXPECT_EQ(Script_event_mask, 7);

  // The create-event block: the object is bound, but neither AI-init nor created arrives.
  Daravu_DisableCreateEvents();
  EXPECT_FALSE(Daravu_EventAllowed(SEV_CREATED));
  EXPECT_FALSE(Daravu_EventAllowed(SEV_AI_INIT));
  EXPECT_TRUE(Daravu_EventAllowed(SEV_FRAME));
  object* blocked = Place(2, OBJ_ROBOT, 0x902);
  // AI control is what makes the AI-init event due, so the block is tested on both events.
  blocked->control_type = CT_AI;
  Daravu_InitObjectScripts(blocked, true);
  EXPECT_NE(blocked->scripts, nullptr);
  EXPECT_EQ(Daravu_SendLevelEvent(SEV_CREATED, nullptr), 1);
  EXPECT_TRUE(Events().empty());
  Daravu_EnableCreateEvents();
  object* ai = Place(4, OBJ_ROBOT, 0x904);
  ai->control_type = CT_AI;
  Daravu_InitObjectScripts(ai, true);
  // All scripts hear AI-init (111) before any of them hears created (104).
  EXPECT_EQ(Events(),
            (Lines{"level 5 111", "mission 5 111", "game 5 111", "level 5 104", "mission 5 104", "game 5 104"}));
  object* quiet = Place(5, OBJ_ROBOT, 0x905);
  // With false the scripts are bound but no event is sent.
  Daravu_InitObjectScripts(quiet, false);
  EXPECT_NE(quiet->scripts, nullptr);
  EXPECT_TRUE(Events().empty());

  // On a network client nothing is delivered and nothing binds.
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  // The robot is still bound from the start of the test, so the silence comes from the client role
  // and not from a lack of scripts.
  EXPECT_EQ(Daravu_SendObjectEvent(robot, SEV_FRAME, nullptr), 1);
  EXPECT_EQ(Daravu_SendLevelEvent(SEV_FRAME, nullptr), 1);
  EXPECT_EQ(Daravu_SendTriggerEvent(1, SEV_FRAME, nullptr), 1);
  object* late = Place(6, OBJ_ROBOT, 0x906);
  EXPECT_FALSE(Daravu_BindScriptsToObject(late));
  EXPECT_TRUE(Events().empty());
  GameModeFlags = 1;
  Netgame.local_role = LR_SERVER;
}

TEST_F(ScriptEvents, LevelStartBindsTheUnboundAndLevelEndDetachesEveryone) {
  LoadLevelAndMission();
  // Bound beforehand, so the level start passes it by: none of the events expected below are its
  // own.
  object* bound = Place(0, OBJ_ROBOT, 0x900);
  ASSERT_TRUE(Daravu_BindScriptsToObject(bound));
  object* ai = Place(2, OBJ_ROBOT, 0x902);
  ai->control_type = CT_AI;
  Place(4, OBJ_CAMERA, kCustom11);
  Place(5, OBJ_PLAYER, 0x905, 0);
  Trace();
  // Slots 1 and 3 are left empty and slot 5 holds a player, which takes no scripts. The robot in
  // slot 2 gives three AI-init and three created events; the camera, without AI control, gives one
  // created event.
  Daravu_InitAllObjectScripts();
  EXPECT_EQ(Events(), (Lines{"level 5 111", "mission 5 111", "game 5 111", "level 5 104", "mission 5 104", "game 5 104",
                             "level 11 104"}));
  Daravu_CleanupLevel();
  const Lines trace = Trace();
  int destroyed = 0;
  for (const std::string& line : trace) {
    EXPECT_NE(line.rfind("event ", 0), 0u) << "level end sends no event: " << line;
    destroyed += line.rfind("destroy ", 0) == 0;
  }
  // Three scripts each of two robots and the camera's one; trigger 1's script; the level script.
  EXPECT_EQ(destroyed, 3 + 3 + 1 + 1 + 1);
  for (int i = 0; i <= Highest_object_index; i++) EXPECT_EQ(Objects[i].scripts, nullptr) << i;
  EXPECT_FALSE(Level_module.loaded);
  EXPECT_EQ(Daravu_FindLoadedModule("robots"), -1);
}

TEST_F(ScriptEvents, AProbeSetsTimersThroughTheTableAndHearsThem) {
  ASSERT_GE(Daravu_LoadLevelModule("lvl.dll"), 0);
  // A camera with the custom script 11 only: one script, one timer.
  object* camera = Place(1, OBJ_CAMERA, kCustom11);
  Trace();
  // Timer id, interval in seconds and number of firings. It has to be set before the scripts are
  // initialised, since the probe makes its timer during that call.
  setenv("KS_PROBE_TIMER", "42,0.5,3", 1);
  Daravu_InitObjectScripts(camera, true);
  const Lines made = Trace();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1], "timer made 42 slot=0");
  EXPECT_TRUE(Script_timers[0].flags & STF_REPEAT);
  Lines heard;
  for (int frame = 0; frame < 8; frame++) {
    // Steps of 0.25 are exact in floating point. Starting from 10, frame 1 reaches 10.5, frame 3
    // reaches 11.0 and frame 5 reaches 11.5, the three firings; the last two frames show that no
    // fourth one comes.
    Game_time += 0.25f;
    Daravu_ProcessTimers();
    for (const std::string& e : Events(true)) heard.push_back(std::to_string(frame) + " " + e);
  }
  EXPECT_EQ(heard, (Lines{"1 level 11 106 a=42", "3 level 11 106 a=42", "5 level 11 106 a=42"}));
  EXPECT_FALSE(Script_timers[0].flags & STF_IN_USE);
}

TEST_F(ScriptEvents, AHandlerThatCancelsItsTimerAndMakesOneInTheSameSlotKeepsTheNewOne) {
  ASSERT_GE(Daravu_LoadLevelModule("lvl.dll"), 0);
  object* camera = Place(1, OBJ_CAMERA, kCustom11);
  setenv("KS_PROBE_TIMER", "77,1,0", 1);
  Daravu_InitObjectScripts(camera, true);
  unsetenv("KS_PROBE_TIMER");
  // Kept now because the handler replaces the timer in slot 0, and the cancel event carries the
  // old handle.
  const int32_t first = static_cast<int32_t>(Script_timers[0].handle);
  Trace();
  Game_time += 1.0f;
  Daravu_ProcessTimers();
  // The one-shot fires; its handler cancels it (and hears that) and makes timer 78, in slot 0.
  const Lines trace = Trace();
  ASSERT_EQ(trace.size(), 4u);
  // The camera's script is the level module's third instance (after trigger 1's and the level's).
  EXPECT_EQ(trace[0], "event level 11 #3 106 me=801 a=77 b=" + std::to_string(std::bit_cast<int32_t>(11.0f)));
  EXPECT_EQ(trace[1], "event level 11 #3 11a me=801 a=" + std::to_string(first) + " b=0");
  EXPECT_EQ(trace[2], "timer made 78 slot=0");
  // Both timers used slot 0, yet only the new handle is live, so a handle identifies more than its
  // slot.
  EXPECT_EQ(trace[3], "timer old live=0 new live=1");
  ASSERT_TRUE(Script_timers[0].flags & STF_IN_USE) << "the timer made by the handler survives the end of the old one";
  EXPECT_EQ(Script_timers[0].id, 78);
  Game_time += 1.0f;
  Daravu_ProcessTimers();
  EXPECT_EQ(Events(true), (Lines{"level 11 106 a=78"}));
}

TEST_F(ScriptEvents, TheTableSendsToObjectsAndTriggersByHandleAndNumber) {
  ASSERT_GE(Daravu_LoadLevelModule("lvl.dll"), 0);
  object* robot = Place(1, OBJ_ROBOT, 0x1001);
  ASSERT_TRUE(Daravu_BindScriptsToObject(robot));
  Trace();
  using object_event = uint8_t (*)(uint32_t, int32_t, ScriptEventInfo*);
  using trigger_event = uint8_t (*)(int32_t, int32_t, ScriptEventInfo*);
  // The table holds untyped entries, so each cast must match the real signature of its slot: 3
  // sends to an object by handle, 4 to a trigger by number.
  const auto send = reinterpret_cast<object_event>(Script_api_table.slots[3]);
  const auto fire = reinterpret_cast<trigger_event>(Script_api_table.slots[4]);
  ScriptEventInfo info{};
  setenv("KS_PROBE_ANSWERS", "game:5=0x100", 1);
  // The game script answers last and without the allowed bit, hence 0. No mission module is
  // loaded, so only two scripts hear it.
  EXPECT_EQ(send(0x1001, SEV_USE, &info), 0);
  EXPECT_EQ(Events(), (Lines{"level 5 107", "game 5 107"}));
  EXPECT_EQ(send(0x1001 + HANDLE_COUNT_INCREMENT, SEV_USE, &info), 0) << "a dead handle";
  EXPECT_EQ(send(0xffffffff, SEV_USE, &info), 0);
  EXPECT_EQ(fire(1, SEV_COLLIDE, &info), 1);
  // Here a bad trigger number gives 0, whereas Daravu_SendTriggerEvent() answers 1 for the same
  // number.
  EXPECT_EQ(fire(2, SEV_COLLIDE, &info), 0) << "out of range";
  EXPECT_EQ(fire(-1, SEV_COLLIDE, &info), 0);
  // The 0 of a dead handle looks like a refusal; this trace is what shows that the rejected calls
  // delivered nothing.
  EXPECT_EQ(Events(), (Lines{"level 7 103"}));
}

// The game code that sends events today, running for real against the probes.
TEST_F(ScriptEvents, ObjectCreationRoomChangesTriggersAndDeletionReachTheProbes) {
  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
  InitObjects();
  Triggers[1].room = 0;
  Triggers[1].face = ks_test::KIT_BOX_MIN_Y;
  Triggers[1].activators = AT_ROBOT;
  Room_table[0].faces[ks_test::KIT_BOX_MIN_Y].flags |= FF_HAS_TRIGGER;
  // Trigger 1's face holds script 7 of the level probe (face 1 at load time).
  Triggers[1].face = 1;
  // The level module matches its trigger script to the face at load time, so the trigger sits on
  // face 1 during the load and afterwards moves to the face that CheckTrigger() is given.
  ASSERT_GE(Daravu_LoadLevelModule("lvl.dll"), 0);
  Triggers[1].face = ks_test::KIT_BOX_MIN_Y;

  const vector at = {5, 5, 5};
  const int n = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(kind_), 0, &at);
  ASSERT_GE(n, 0);
  object* robot = &Objects[n];
  // Without AI control no AI-init event is due, so created is the only event expected.
  robot->control_type = CT_NONE;
  Trace();
  Daravu_InitObjectScripts(robot, true);
  EXPECT_EQ(Events(), (Lines{"level 5 104", "game 5 104"}));

  const vector next = {25, 5, 5};
  ObjSetPos(robot, &next, 1);
  // The first word is the number of the room entered, 1.
  EXPECT_EQ(Events(true), (Lines{"level 5 115 a=1", "game 5 115 a=1"}));

  CheckTrigger(0, ks_test::KIT_BOX_MIN_Y, robot, true);
  // The collide record's first word is the handle of the object that set off the trigger.
  EXPECT_EQ(Events(true), (Lines{"level 7 103 a=" + std::to_string(static_cast<int32_t>(robot->handle))}));

  ObjDelete(n);
  EXPECT_EQ(Events(true), (Lines{"level 5 105 a=0", "game 5 105 a=0"}));
  EXPECT_EQ(Daravu_FindLoadedModule("robots"), -1);
  ks_test::ClearKitRooms();
}

TEST_F(ScriptEvents, ADoorThatStartsOpeningTellsItsScripts) {
  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeDoorRoom(0, 1));
  InitObjects();
  const int door_kind = AllocDoor();
  ASSERT_GE(door_kind, 0);
  snprintf(Doors[door_kind].name, sizeof Doors[door_kind].name, "doorprobe");
  snprintf(Doors[door_kind].script_name, sizeof Doors[door_kind].script_name, "robots");
  Doors[door_kind].open_sound = Doors[door_kind].close_sound = -1;
  Doors[door_kind].open_time = 1;
  ASSERT_TRUE(DoorwayAttach(1, door_kind));
  ASSERT_GE(Daravu_LoadLevelModule("lvl.dll"), 0);
  // The handle is built from slot 2 in the low bits and a count of 2 above them, so a lookup by
  // handle finds this object.
  object* door = Place(2, OBJ_DOOR, 2 | 2 * HANDLE_COUNT_INCREMENT, door_kind);
  // Links the door object into room 1, the room whose doorway was attached above.
  ObjLink(2, 1);
  // Binds without a created event; the opening is the event under test.
  Daravu_InitObjectScripts(door, false);
  Trace();
  DoorwayOpenByHandle(door->handle);
  EXPECT_EQ(Events(), (Lines{"level 6 125", "game 6 125"}));
  // The object leaves its room before the rooms are cleared, and the count is reset because
  // opening made the doorway active.
  ObjUnlink(2);
  Num_active_doorways = 0;
  ks_test::ClearKitRooms();
}

}  // namespace
