// The level goals: the lists, completion by informed events and by the team's position, the
// announcements (level script events and HUD messages through recording seams), the watch bits,
// replication to network clients, text and item handling, and the goal block read from blocks
// written independently with Python's struct, written back, cut short and mutated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "game/level_goals.h"
#include "game/level_load.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multisafe.h"
#include "common/netgame.h"
#include "objects/object.h"
#include "platform/log.h"
#include "savegame/demo.h"
#include "scripting/script_events.h"
#include "tests/support/script_recorder.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "view/view_objects.h"
#include "world/level_file.h"
#include "world/room.h"
#include "world/trigger.h"
#include "tests/support/net_slot.h"

namespace {

// What the seams caught since the last reset, in the order of the calls. Tests compare whole
// vectors, so an extra, missing or reordered announcement fails them just as a wrong one does.
struct Recorded {
  std::vector<std::pair<int, int>> events;  // level-script event, goal
  std::vector<std::string> hud;
  std::vector<msafe_struct> msafe;
  std::vector<std::pair<int, std::vector<uint8_t>>> packets;  // player slot, bytes
};
// Global because the seams are plain function pointers and their lambdas can capture nothing.
// SetUp empties it, and a test that loops over cases must empty it again for each case.
Recorded g_rec;

const ks_test::script_event_calls kScripts{nullptr,
                                           [](int event, ScriptEventInfo* info) {
                                             // Goal events belong to the level script, so no
                                             // object handle may be set. This is checked inside
                                             // the seam and therefore covers every event that any
                                             // test records.
                                             EXPECT_EQ(info->me_handle, OBJECT_HANDLE_NONE)
                                                 << "sent to the level script";
                                             g_rec.events.emplace_back(event, info->goal.goal_num);
                                             return 1;
                                           },
                                           nullptr, nullptr};
const view_object_calls kView{nullptr, [](const char* text) { g_rec.hud.emplace_back(text); }, nullptr};
// Two separate routes are watched: the first lambda sees a state change passed to multisafe, the
// second sees raw packets addressed to a single player slot. A test can thus tell a change sent as
// it happens from the state sent to a joining player.
const multisafe_calls kMulti{[](uint8_t id, const msafe_struct* ms) {
                               EXPECT_EQ(id, MSAFE_GOAL_STATE);
                               // The struct is copied whole, since the pointer belongs to the
                               // caller and the test looks at the fields after the call has
                               // returned.
                               g_rec.msafe.push_back(*ms);
                             },
                             [](int slot, const uint8_t* data, int length, bool urgent) {
                               EXPECT_FALSE(urgent);
                               g_rec.packets.emplace_back(slot, std::vector<uint8_t>(data, data + length));
                             },
                             nullptr};

// The expected HUD text: entry 285 of the string table, a space, then the goal's name. Reading the
// table here keeps the tests independent of the wording.
std::string Completed(const std::string& name) { return std::string(GetTableString(285)) + " " + name; }

int32_t Flags(int goal) {
  int32_t f = 0;
  EXPECT_TRUE(Level_goals.GoalFlags(goal, LGO_GET, &f, false));
  return f;
}

// Returns "<bad>" when the getter refuses the goal, so that a refusal can't be mistaken for a goal
// with an empty name.
std::string Name(int goal) {
  char b[300];
  return Level_goals.GoalName(goal, b, sizeof b) < 0 ? "<bad>" : b;
}

// A goal of the given flags, items, group, priority and name (null: none); its index.
int AddGoal(uint32_t flags, const std::vector<lgoal_item>& items = {}, int group = 0, int priority = 0,
            const char* name = nullptr) {
  // Builds the goal through the public setters, just as game code would. The flags are set with
  // the show argument false, so no HUD message results, but a completed bit among the flags still
  // reaches the script seam.
  const int g = Level_goals.NewGoal();
  EXPECT_GE(g, 0);
  int32_t f = static_cast<int32_t>(flags);
  Level_goals.GoalFlags(g, LGO_SET, &f, false);
  uint8_t grp = static_cast<uint8_t>(group);
  Level_goals.GoalGroup(g, LGO_SET, &grp);
  int32_t p = priority;
  Level_goals.GoalPriority(g, LGO_SET, &p);
  if (name) Level_goals.GoalSetName(g, name);
  // Each item is taken by value because GoalItem wants non-const pointers even when it sets. The
  // item must first be made with GoalNewItem, which gives the index that GoalItem then fills.
  for (lgoal_item it : items) {
    const int k = Level_goals.GoalNewItem(g);
    Level_goals.GoalItem(g, k, LGO_SET, &it.type, &it.handle, &it.done);
  }
  return g;
}

// Builds one of the two lists and reads it back. The build has to come first, as the At calls read
// what it produced, and the entry just past the end must answer -1.
std::vector<int> List(bool primary) {
  std::vector<int> out;
  const int n = primary ? Level_goals.BuildPrimaryList() : Level_goals.BuildSecondaryList();
  for (int i = 0; i < n; i++) out.push_back(primary ? Level_goals.PrimaryAt(i) : Level_goals.SecondaryAt(i));
  EXPECT_EQ(primary ? Level_goals.PrimaryAt(n) : Level_goals.SecondaryAt(n), -1);
  return out;
}

// Puts the shared globals (goal table, game mode, network slots, demo state, objects) into a known
// single-player state before each test and installs the recording seams. Tests that touch rooms or
// triggers must reset those themselves.
class Goals : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_FATAL;  // the short reads of damaged blocks are logged
    Level_goals.RemoveAllGoals();
    int32_t all = -1;
    // The global flags include the bit saying that the end of the primary goals was already told.
    // Left over from another test, it would silence that event here.
    Level_goals.GlobalFlags(LGO_CLEAR, &all);
    GameModeFlags = 1;
    Netgame = {};
    // Zeroed slots are neither connected nor playing, so a test has to set up the players it
    // wants.
    memset(NetPlayers, 0, sizeof NetPlayers);
    DemoState = DS_NONE;
    InitObjects();
    Player_object = nullptr;
    g_rec = {};
    ks_test::InstallScriptRecorder(&kScripts);
    ViewObjectsInstallTestCalls(&kView);
    MultisafeInstallSendWatch(&kMulti);
  }
  void TearDown() override {
    // The seams come out before the goals and objects are reset, so nothing the cleanup does can
    // be recorded.
    ks_test::InstallScriptRecorder(nullptr);
    ViewObjectsInstallTestCalls(nullptr);
    MultisafeInstallSendWatch(nullptr);
    Level_goals.RemoveAllGoals();
    InitObjects();
    Player_object = nullptr;
    GameModeFlags = 0;
    Netgame = {};
    Log_threshold = KS_LOG_INFO;
  }
};

// ---- Lists ----

TEST_F(Goals, ListsHoldEachGroupsMostUrgentActiveUnfinishedGoals) {
  struct G {
    uint32_t flags;
    int group, priority;
  };
  struct Case {
    // The expected lists hold goal indexes in display order, and a goal's index is its position in
    // the case's own list.
    const char* name;
    std::vector<G> goals;
    std::vector<int> primary, secondary;
  };
  const uint32_t A = LGF_ACTIVE, S = LGF_SECONDARY;
  // In the first case goals 0 and 1 share group 0, and priority 2 beats 5, so goal 0 is hidden;
  // goal 2 is alone in group 1 and shows despite its 7. In the second, goals 0 and 2 tie at
  // priority 1 and both show, while goal 3 with priority 3 drops out, giving 1, 0, 2 by group.
  const Case cases[] = {
      {"group 0 shows its priority-2 goal, then group 1", {{A, 0, 5}, {A, 0, 2}, {A, 1, 7}}, {1, 2}, {}},
      {"equal priorities show together in table order", {{A, 2, 1}, {A, 0, 4}, {A, 2, 1}, {A, 2, 3}}, {1, 0, 2}, {}},
      {"groups in order whatever the table order", {{A, 3, 0}, {A, 1, 0}, {A, 0, 9}}, {2, 1, 0}, {}},
      {"negative priorities are more urgent", {{A, 0, 0}, {A, 0, -3}}, {1}, {}},
      {"completed, failed and inactive goals are left out",
       {{A | LGF_COMPLETED, 0, 0}, {A | LGF_FAILED, 0, 0}, {0, 0, 0}, {A, 0, 8}},
       {3},
       {}},
      {"secondaries go to their own list", {{A | S, 0, 1}, {A, 0, 5}, {A | S, 0, 0}, {S, 0, -1}}, {1}, {2}},
      {"nothing to show", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level_goals.RemoveAllGoals();
    for (const G& g : c.goals) AddGoal(g.flags, {}, g.group, g.priority);
    EXPECT_EQ(List(true), c.primary);
    // Urgency is judged separately for each list. In the secondary case goal 1 stays on the
    // primary list with priority 5 although secondary goal 2 of the same group has 0.
    EXPECT_EQ(List(false), c.secondary);
  }
  EXPECT_EQ(Level_goals.PrimaryAt(-1), -1);
}

// ---- Announcements ----

TEST_F(Goals, TheCompletedBitIsAnnouncedOnceUntilItIsDeliberatelyCleared) {
  const int g = AddGoal(LGF_ACTIVE, {}, 0, 0, "Core");
  int32_t done = LGF_COMPLETED;
  ASSERT_TRUE(Level_goals.GoalFlags(g, LGO_SET, &done, true));
  // The second identical set must succeed as a call and yet add neither an event nor a message.
  ASSERT_TRUE(Level_goals.GoalFlags(g, LGO_SET, &done, true));
  EXPECT_EQ(g_rec.events, (std::vector<std::pair<int, int>>{{SEV_GOAL_COMPLETE, g}}));
  EXPECT_EQ(g_rec.hud, std::vector<std::string>{Completed("Core")});

  int32_t all = -1;  // clearing everything keeps the announcement
  Level_goals.GoalFlags(g, LGO_CLEAR, &all, true);
  EXPECT_EQ(Flags(g), 0);
  // The goal was left with no flags at all, so the active bit has to be set along with the
  // completed one. The remembered announcement still keeps this completion quiet.
  int32_t again = LGF_ACTIVE | LGF_COMPLETED;
  Level_goals.GoalFlags(g, LGO_SET, &again, true);
  EXPECT_EQ(g_rec.events.size(), 1u);

  // Clearing with exactly the completed bit forgets the announcement, unlike the clear with every
  // bit above. That difference is what lets a script complete the same goal a second time.
  Level_goals.GoalFlags(g, LGO_CLEAR, &done, true);  // the completed bit itself: announce again
  Level_goals.GoalFlags(g, LGO_SET, &done, true);
  EXPECT_EQ(g_rec.events.size(), 2u);
  EXPECT_EQ(g_rec.hud.size(), 2u);
}

TEST_F(Goals, TheHudMessageNeedsANameTheShowFlagAnActiveGoalAndNoDemoPlayback) {
  // The first two rows get a message, and every other row takes away one of the conditions, so a
  // failure names the condition that is no longer honoured.
  struct Case {
    const char* name;
    uint32_t flags;
    const char* goal_name;
    bool show;
    int demo;
    bool message;
  };
  const Case cases[] = {
      {"named, active, shown", LGF_ACTIVE, "Reactor", true, DS_NONE, true},
      {"while recording", LGF_ACTIVE, "Reactor", true, DS_RECORDING, true},
      {"no name", LGF_ACTIVE, nullptr, true, DS_NONE, false},
      {"not shown", LGF_ACTIVE, "Reactor", false, DS_NONE, false},
      {"inactive", 0, "Reactor", true, DS_NONE, false},
      {"demo playing back", LGF_ACTIVE, "Reactor", true, DS_PLAYING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level_goals.RemoveAllGoals();
    // Needed per case, or the events of earlier rows would remain in the comparison.
    g_rec = {};
    DemoState = c.demo;
    const int g = AddGoal(c.flags, {}, 0, 0, c.goal_name);
    int32_t done = LGF_COMPLETED;
    Level_goals.GoalFlags(g, LGO_SET, &done, c.show);
    EXPECT_EQ(g_rec.events, (std::vector<std::pair<int, int>>{{SEV_GOAL_COMPLETE, g}})) << "the script always hears";
    // The HUD depends on all the conditions, while the script event above is expected in every
    // row, even during demo playback and for an inactive goal.
    EXPECT_EQ(g_rec.hud, c.message ? std::vector<std::string>{Completed("Reactor")} : std::vector<std::string>{});
  }
}

TEST_F(Goals, AHugeNameIsCutToTheMessageBuffer) {
  const std::string name(1000, 'n');
  const int g = AddGoal(LGF_ACTIVE, {}, 0, 0, name.c_str());
  int32_t done = LGF_COMPLETED;
  Level_goals.GoalFlags(g, LGO_SET, &done, true);
  ASSERT_EQ(g_rec.hud.size(), 1u);
  // The limit of 199 characters covers the whole message, the table string and the space included,
  // so fewer than 199 letters of the name survive.
  EXPECT_EQ(g_rec.hud[0], Completed(name).substr(0, 199));
}

// ---- Informed events ----

TEST_F(Goals, InformCompletesGoalsWaitingForTheEventsItem) {
  // The first three fields describe the goal, and the type, condition and handle are the arguments
  // of the informed event. An event completes a goal when its type and handle match an unfinished
  // item and its condition matches the goal's flags.
  struct Case {
    const char* name;
    uint32_t flags;
    lgoal_item item;
    int type, condition, handle;
    bool completes;
  };
  const uint32_t A = LGF_ACTIVE;
  // An inactive goal responds to condition 0x400 alone. Flags of exactly 0x2000 act as a wildcard,
  // but such a goal is also inactive, so the wildcard lets 0x400 through and still misses 0x800.
  // With the active bit added, 0x2000 matches as an ordinary condition and 0x400 no longer fits.
  const Case cases[] = {
      {"trigger fired", A | 0x100, {LIT_TRIGGER, 4, 0}, LIT_TRIGGER, 0x100, 4, true},
      {"room entered", A | 0x200, {LIT_ROOM, 7, 0}, LIT_ROOM, 0x200, 7, true},
      {"object gone", A | 0x400, {LIT_OBJECT, 0x1801, 0}, LIT_OBJECT, 0x400, 0x1801, true},
      {"object hit", A | 0x800, {LIT_OBJECT, 0x1801, 0}, LIT_OBJECT, 0x800, 0x1801, true},
      {"object touched", A | 0x1000, {LIT_OBJECT, 0x1801, 0}, LIT_OBJECT, 0x1000, 0x1801, true},
      {"inactive goal, object gone", 0x400, {LIT_OBJECT, 9, 0}, LIT_OBJECT, 0x400, 9, true},
      {"inactive goal, object touched", 0x1000, {LIT_OBJECT, 9, 0}, LIT_OBJECT, 0x1000, 9, false},
      {"inactive goal, trigger", 0x100, {LIT_TRIGGER, 1, 0}, LIT_TRIGGER, 0x100, 1, false},
      {"inactive goal, room", 0x200, {LIT_ROOM, 1, 0}, LIT_ROOM, 0x200, 1, false},
      {"inactive goal, hit", 0x800, {LIT_OBJECT, 1, 0}, LIT_OBJECT, 0x800, 1, false},
      {"other condition", A | 0x800, {LIT_OBJECT, 9, 0}, LIT_OBJECT, 0x1000, 9, false},
      {"other type", A | 0x200, {LIT_ROOM, 9, 0}, LIT_TRIGGER, 0x200, 9, false},
      {"other handle", A | 0x200, {LIT_ROOM, 9, 0}, LIT_ROOM, 0x200, 8, false},
      {"item already done", A | 0x200, {LIT_ROOM, 9, 1}, LIT_ROOM, 0x200, 9, false},
      {"flags of only 0x2000 take any condition", 0x2000, {LIT_OBJECT, 9, 0}, LIT_OBJECT, 0x400, 9, true},
      {"... but an inactive goal still misses a hit", 0x2000, {LIT_OBJECT, 9, 0}, LIT_OBJECT, 0x800, 9, false},
      {"0x2000 with other bits is a plain condition", A | 0x2000, {LIT_OBJECT, 9, 0}, LIT_OBJECT, 0x400, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level_goals.RemoveAllGoals();
    g_rec = {};
    const int g = AddGoal(c.flags, {c.item}, 0, 0, "G");
    Level_goals.Inform(c.type, c.condition, c.handle);
    EXPECT_EQ((Flags(g) & LGF_COMPLETED) != 0, c.completes);
    if (c.completes) {
      // The goal's completion is reported before the item's. A level script may depend on this
      // order, so it is compared as a sequence.
      EXPECT_EQ(g_rec.events, (std::vector<std::pair<int, int>>{{SEV_GOAL_COMPLETE, g}, {SEV_GOAL_ITEM_COMPLETE, g}}));
      uint8_t done = 0;
      // Null pointers leave out the fields that aren't wanted, here the type and the handle.
      Level_goals.GoalItem(g, 0, LGO_GET, nullptr, nullptr, &done);
      EXPECT_EQ(done, 1);
    } else {
      EXPECT_TRUE(g_rec.events.empty());
    }
  }
}

TEST_F(Goals, OneItemCompletesTheGoalAndEveryMatchingItemIsReportedOnce) {
  // Both goals wait for room 5 and goal a for room 3 as well. Goal b has no name, so it adds
  // events but no HUD message.
  const int a = AddGoal(LGF_ACTIVE | 0x200, {{LIT_ROOM, 3, 0}, {LIT_ROOM, 5, 0}}, 0, 0, "A");
  const int b = AddGoal(LGF_ACTIVE | 0x200, {{LIT_ROOM, 5, 0}});
  Level_goals.Inform(LIT_ROOM, 0x200, 5);
  EXPECT_TRUE(Flags(a) & LGF_COMPLETED);
  EXPECT_TRUE(Flags(b) & LGF_COMPLETED);
  uint8_t done[2];
  Level_goals.GoalItem(a, 0, LGO_GET, nullptr, nullptr, &done[0]);
  Level_goals.GoalItem(a, 1, LGO_GET, nullptr, nullptr, &done[1]);
  EXPECT_EQ(done[0], 0) << "the other item keeps its flag";
  EXPECT_EQ(done[1], 1);
  // The other room still reports its item, but the completion is not announced again.
  Level_goals.Inform(LIT_ROOM, 0x200, 3);
  // By now both items for room 5 are done, so this call adds nothing. The fifth event in the list
  // comes from room 3 just before it: an item is still reported on a goal that is already
  // complete.
  Level_goals.Inform(LIT_ROOM, 0x200, 5);
  EXPECT_EQ(g_rec.events, (std::vector<std::pair<int, int>>{{SEV_GOAL_COMPLETE, a},
                                                            {SEV_GOAL_ITEM_COMPLETE, a},
                                                            {SEV_GOAL_COMPLETE, b},
                                                            {SEV_GOAL_ITEM_COMPLETE, b},
                                                            {SEV_GOAL_ITEM_COMPLETE, a}}));
  EXPECT_EQ(g_rec.hud, std::vector<std::string>{Completed("A")});
}

// ---- Completion by the team's position ----

TEST_F(Goals, TeamPositionGoalsCompleteInAndOutOfTheMine) {
  // One player's slot, position and connection state. A join value of 13 counts as playing and 12
  // as still joining; the network fields are left at zero in the single-player rows, where they
  // don't matter.
  struct Ship {
    int slot;
    int room;  // -2: no ship
    uint32_t net_flags;
    uint8_t join;
  };
  struct Case {
    const char* name;
    bool network;
    std::vector<Ship> ships;
    bool outside, inside;
  };
  // A room number that stands for a terrain cell rather than a mine room, which is how an object's
  // position says it is outside.
  const int cell = MAKE_ROOMNUM(300);
  // The team goals need every playing, connected player on the same side. With one ship in room 2
  // and the other on a cell neither goal completes, but if the second player is still joining or
  // has dropped, the first one decides alone.
  const Case cases[] = {
      {"alone outside", false, {{0, cell, 0, 0}}, true, false},
      {"alone inside", false, {{0, 4, 0, 0}}, false, true},
      {"alone, not linked", false, {{0, -1, 0, 0}}, false, false},
      {"alone, no ship", false, {}, false, false},
      {"team all outside", true, {{0, cell, NPF_CONNECTED, 13}, {3, MAKE_ROOMNUM(5), NPF_CONNECTED, 13}}, true, false},
      {"team all inside", true, {{0, 2, NPF_CONNECTED, 13}, {3, 9, NPF_CONNECTED, 13}}, false, true},
      {"team split", true, {{0, 2, NPF_CONNECTED, 13}, {3, cell, NPF_CONNECTED, 13}}, false, false},
      {"a joining player does not count", true, {{0, cell, NPF_CONNECTED, 13}, {3, 2, NPF_CONNECTED, 12}}, true, false},
      {"a dropped player does not count", true, {{0, 2, NPF_CONNECTED, 13}, {3, cell, 0, 13}}, false, true},
      {"a playing player without a ship holds the team back",
       true,
       {{0, cell, NPF_CONNECTED, 13}, {3, -2, NPF_CONNECTED, 13}},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Level_goals.RemoveAllGoals();
    InitObjects();
    memset(NetPlayers, 0, sizeof NetPlayers);
    Player_object = nullptr;
    // 4 selects a network game and 1 single player. This decides whether the team is taken from
    // NetPlayers or is just Player_object.
    GameModeFlags = c.network ? 4 : 1;
    int slot_obj = 0;
    for (const Ship& s : c.ships) {
      NetPlayers[s.slot].flags = s.net_flags;
      NetPlayers[s.slot].join_state = s.join;
      // The slot stays connected and playing, but no object is made for it. Such a player has no
      // position, so the team can't be said to be all inside or all outside.
      if (s.room == -2) continue;
      object& o = Objects[slot_obj];
      o.type = OBJ_PLAYER;
      // The id ties the object to its player slot. Objects are filled from index 0 without gaps,
      // so player 3 in the two-ship rows is object 1.
      o.id = static_cast<uint16_t>(s.slot);
      o.handle = static_cast<uint32_t>(slot_obj);
      o.room = s.room;
      Highest_object_index = slot_obj++;
      // Single player finds the ship through this pointer. In the row without a ship it stays
      // null, and the check has to cope with that.
      if (!c.network) Player_object = &o;
    }
    const int out = AddGoal(LGF_ACTIVE, {{LIT_TEAM_OUTSIDE, -1, 0}});
    // The inside goal is secondary, which shows that completion by position applies to both kinds
    // of goal.
    const int in = AddGoal(LGF_ACTIVE | LGF_SECONDARY, {{LIT_TEAM_INSIDE, -1, 0}});
    const int bare = AddGoal(LGF_ACTIVE);
    Level_goals.CheckCompletion();
    EXPECT_EQ((Flags(out) & LGF_COMPLETED) != 0, c.outside);
    EXPECT_EQ((Flags(in) & LGF_COMPLETED) != 0, c.inside);
    EXPECT_FALSE(Flags(bare) & LGF_COMPLETED) << "a goal without items never completes by position";
  }
}

TEST_F(Goals, NoPrimaryGoalLeftIsToldOncePerLevel) {
  const int a = AddGoal(LGF_ACTIVE, {{LIT_ROOM, 1, 0}});
  // This active, unfinished secondary goal stays in the table throughout and must not hold back
  // the event about the primary goals.
  AddGoal(LGF_ACTIVE | LGF_SECONDARY);
  Level_goals.CheckCompletion();
  EXPECT_TRUE(g_rec.events.empty());
  int32_t done = LGF_COMPLETED;
  Level_goals.GoalFlags(a, LGO_SET, &done, false);
  // Setting the completed bit recorded an ordinary goal event. It is dropped so that the next
  // check compares only what CheckCompletion sends.
  g_rec.events.clear();
  Level_goals.CheckCompletion();
  EXPECT_EQ(g_rec.events, (std::vector<std::pair<int, int>>{{SEV_ALL_PRIMARY_GOALS_COMPLETE, 0}}));
  // Clearing and setting goals later in the level does not tell it again.
  Level_goals.GoalFlags(a, LGO_CLEAR, &done, false);
  Level_goals.CheckCompletion();
  Level_goals.GoalFlags(a, LGO_SET, &done, false);
  // The deliberate clear above made the goal announce its completion once more. That event isn't
  // the subject here and is removed before the check.
  g_rec.events.clear();
  Level_goals.CheckCompletion();
  EXPECT_TRUE(g_rec.events.empty());
  int32_t global = 0;
  Level_goals.GlobalFlags(LGO_GET, &global);
  // The memory that the event was sent lives in the global flags, not in any goal, so changing
  // goals afterwards can't bring it back.
  EXPECT_EQ(global, static_cast<int32_t>(LGG_PRIMARIES_DONE));

  // A level without primary goals tells it on its first frame, unless its flags say it was told.
  Level_goals.RemoveAllGoals();
  int32_t all = -1;
  // Clears the told bit explicitly, to stand for a new level whose flags don't yet carry it.
  Level_goals.GlobalFlags(LGO_CLEAR, &all);
  Level_goals.CheckCompletion();
  EXPECT_EQ(g_rec.events, (std::vector<std::pair<int, int>>{{SEV_ALL_PRIMARY_GOALS_COMPLETE, 0}}));
  g_rec.events.clear();
  Level_goals.CheckCompletion();
  EXPECT_TRUE(g_rec.events.empty());
}

// ---- Watch bits ----

TEST_F(Goals, MarkGoalTargetsWatchesExactlyTheNamedRoomsObjectsAndTriggers) {
  InitRooms();
  for (int r : {0, 1, 2}) {
    Room_table[r].used = 1;
    // The rooms start with the watch bit already set, next to a flag that has nothing to do with
    // goals. The call must take away stale watch bits as well as add new ones, and leave the other
    // flag alone.
    Room_table[r].flags = RF_INFORM_GOALS | RF_FOG;
  }
  Room_table[2].used = 0;
  Room_table[2].flags = RF_INFORM_GOALS;
  Highest_room_index = 2;
  for (int i = 0; i < 5; i++) {
    Objects[i].type = OBJ_CLUTTER;
    // A handle combines the slot index with a use count, so these are full handles rather than
    // bare indexes, as a goal item would hold them.
    Objects[i].handle = static_cast<uint32_t>(i) | HANDLE_COUNT_INCREMENT;
    // All three watch bits are set on every object, so object 0, which no goal names, shows that
    // they are cleared.
    Objects[i].flags = OF_GOAL_FLAG_10 | OF_GOAL_FLAG_20 | OF_LEVEL_GOAL | OF_DEAD;
  }
  Highest_object_index = 4;
  // Every slot of the table is filled, not just the three in use, so the final check can see that
  // stale bits go from the slots beyond Num_triggers too.
  for (trigger& t : Triggers) t.flags = TF_INFORM_GOALS | TF_ONESHOT;
  Num_triggers = 3;

  const uint32_t A = LGF_ACTIVE;
  const int32_t h1 = static_cast<int32_t>(Objects[1].handle), h2 = static_cast<int32_t>(Objects[2].handle),
                h3 = static_cast<int32_t>(Objects[3].handle);
  // Only room 1 is both in use and in range. Room 2 is unused, 400 lies beyond the highest room
  // and -1 is no room at all; these must be passed over without touching memory outside the table.
  AddGoal(A | 0x200, {{LIT_ROOM, 1, 0}, {LIT_ROOM, 2, 0}, {LIT_ROOM, 400, 0}, {LIT_ROOM, -1, 0}});
  AddGoal(A | 0x1000, {{LIT_OBJECT, h1, 0}, {LIT_OBJECT, h1 + static_cast<int32_t>(HANDLE_COUNT_INCREMENT), 0}});
  AddGoal(A | 0x800, {{LIT_OBJECT, h2, 0}});
  // The goal is inactive, yet object 3 must still be watched, because condition 0x400 completes
  // inactive goals too.
  AddGoal(0x400, {{LIT_OBJECT, h3, 0}});
  // Trigger 3 is the first index past the count of three and -5 is negative, so only trigger 1
  // gets the bit.
  AddGoal(A | 0x100, {{LIT_TRIGGER, 1, 0}, {LIT_TRIGGER, 3, 0}, {LIT_TRIGGER, -5, 0}});
  // Condition 0x200 concerns rooms, so neither a trigger nor an object under it is watched.
  // Trigger 2 and object 4 are expected to end without watch bits.
  AddGoal(A | 0x200, {{LIT_TRIGGER, 2, 0}, {LIT_OBJECT, static_cast<int32_t>(Objects[4].handle), 0}});
  Level_goals.MarkGoalTargets();

  EXPECT_EQ(Room_table[0].flags, RF_FOG);
  EXPECT_EQ(Room_table[1].flags, RF_FOG | RF_INFORM_GOALS);
  EXPECT_EQ(Room_table[2].flags, RF_INFORM_GOALS) << "an unused room is left alone";
  const uint32_t watch = OF_GOAL_FLAG_10 | OF_GOAL_FLAG_20 | OF_LEVEL_GOAL;
  // Each condition maps to its own object bit: 0x1000 gives OF_GOAL_FLAG_10, 0x800 gives
  // OF_GOAL_FLAG_20 and 0x400 gives OF_LEVEL_GOAL. Objects 0 and 4 lose all three.
  const uint32_t want[5] = {0, OF_GOAL_FLAG_10, OF_GOAL_FLAG_20, OF_LEVEL_GOAL, 0};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(Objects[i].flags & watch, want[i]) << "object " << i;
    EXPECT_TRUE(Objects[i].flags & OF_DEAD);
  }
  for (int t = 0; t < MAX_TRIGGERS; t++) EXPECT_EQ(Triggers[t].flags, (t == 1 ? TF_INFORM_GOALS : 0) | TF_ONESHOT) << t;
  // The fixture's TearDown resets neither rooms nor triggers, so the test puts them back itself.
  InitRooms();
  InitTriggers();
}

// ---- Network games ----

TEST_F(Goals, AServerSendsEveryChangeAndNothingIsSentOutsideANetworkGame) {
  struct Case {
    const char* name;
    int mode;
    uint8_t role;
    bool sent;
  };
  const Case cases[] = {
      {"single player", 1, LR_SERVER, false},
      {"network client", 4, LR_CLIENT, false},
      {"network server", 4, LR_SERVER, true},
      {"dedicated server", 0x24, LR_SERVER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The goal is built in single-player mode so that its own setup calls aren't sent. The mode
    // and role under test are set only after the recorder has been emptied.
    GameModeFlags = 1;
    Level_goals.RemoveAllGoals();
    const int g = AddGoal(LGF_ACTIVE | 0x200, {{LIT_ROOM, 2, 0}}, 0, 3);
    g_rec = {};
    GameModeFlags = c.mode;
    Netgame.local_role = c.role;
    const std::string longname(300, 'x');
    Level_goals.GoalSetName(g, longname.c_str());
    int32_t p = -4;
    Level_goals.GoalPriority(g, LGO_SET, &p);
    int32_t f = LGF_IN_RESULTS;
    Level_goals.GoalFlags(g, LGO_SET, &f, false);
    Level_goals.GoalFlags(g, LGO_CLEAR, &f, false);
    Level_goals.Inform(LIT_ROOM, 0x200, 2);
    // This change must not add a message, which the exact count of five below confirms.
    Level_goals.GoalSetText2(g, "not replicated");
    Level_goals.SendStateToPlayer(0);
    EXPECT_TRUE(g_rec.packets.empty()) << "no player is connected";
    if (!c.sent) {
      EXPECT_TRUE(g_rec.msafe.empty());
      continue;
    }
    // One message each for the name, the priority, setting a flag, clearing it, and the completion
    // caused by Inform.
    ASSERT_EQ(g_rec.msafe.size(), 5u);
    // The 300 characters are cut to the 254 that the message carries.
    EXPECT_EQ(g_rec.msafe[0].message, std::string(254, 'x'));
    EXPECT_EQ(g_rec.msafe[1].count, -4);
    // The type field carries the goal's whole flag word after the change, not just the bits that
    // changed, so a client can take it over as it stands. The clear in the next message is
    // therefore the same word without LGF_IN_RESULTS.
    EXPECT_EQ(static_cast<uint32_t>(g_rec.msafe[2].type), LGF_ACTIVE | 0x200 | LGF_IN_RESULTS);
    EXPECT_EQ(static_cast<uint32_t>(g_rec.msafe[3].type), LGF_ACTIVE | 0x200);
    EXPECT_EQ(static_cast<uint32_t>(g_rec.msafe[4].type), LGF_ACTIVE | 0x200 | LGF_COMPLETED);
    for (const msafe_struct& m : g_rec.msafe) EXPECT_EQ(m.index, g);
  }
}

TEST_F(Goals, AJoiningPlayerIsSentEachModifiedGoalAsAWorldStatePacket) {
  const int a = AddGoal(LGF_ACTIVE | 0x400, {}, 1, 7, "Find it");
  const int b = AddGoal(LGF_ACTIVE, {}, 0, -2, std::string(300, 'q').c_str());
  AddGoal(LGF_ACTIVE);
  // Newly made goals count as modified. Clearing all three here means that only the two changes
  // below mark anything; the third goal then stays unsent.
  EXPECT_EQ(Level_goals.ClearAllModified(), 3);
  int32_t f = LGF_COMPLETED;
  Level_goals.GoalFlags(a, LGO_SET, &f, false);
  int32_t p = -2;
  // The goal's priority is already -2, so a set marks the goal as modified even when the value
  // stays the same.
  Level_goals.GoalPriority(b, LGO_SET, &p);
  // Network mode begins only now, so the changes above produced no multisafe messages and the
  // packets come from SendStateToPlayer alone.
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  NetPlayers[5] = ks_test::net_slot(NPF_CONNECTED, 13);
  NetPlayers[6] = ks_test::net_slot(NPF_CONNECTED, 12);
  NetPlayers[7] = ks_test::net_slot(0, 13);
  // Slot 6 is still joining, slot 7 isn't connected, and -1 and 32 lie outside the slot table. The
  // valid slot comes last, so the refused calls must not have used up the modified marks.
  for (int slot : {6, 7, -1, 32, 5}) Level_goals.SendStateToPlayer(slot);
  ASSERT_EQ(g_rec.packets.size(), 2u) << "only the playing, connected player, only the modified goals";

  // Written out independently: type, length, kind, index, priority, name length, name, flags, end.
  ks_test::TempDir dir("goals-packet");
  // The length field counts the whole packet: 11 bytes before the name, the name with its
  // terminator, and 5 after it. "Find it" takes 8 bytes with its terminator, giving 24, and the
  // long name, cut to 254 characters, gives 271. The flags 0x40c of the first goal already include
  // the completed bit.
  ks_test::ProcessResult r = ks_test::run_python(
      "import struct,sys\n"
      "def pkt(i,pri,name,flags):\n"
      "  n=name.encode()+b'\\0'\n"
      "  return struct.pack('<BHBHiB',86,len(n)+16,18,i,pri,len(n))+n+struct.pack('<IB',flags,100)\n"
      "sys.stdout.buffer.write(pkt(0,7,'Find it',0x40c)+pkt(1,-2,'q'*254,4))\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The packets are joined in sending order, so the one comparison also checks that goal 0 goes
  // out before goal 1.
  std::vector<uint8_t> got;
  for (const auto& [slot, bytes] : g_rec.packets) {
    EXPECT_EQ(slot, 5);
    got.insert(got.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(got, std::vector<uint8_t>(r.out.begin(), r.out.end()));

  g_rec.packets.clear();
  GameModeFlags = 1;
  Level_goals.SendStateToPlayer(5);
  EXPECT_TRUE(g_rec.packets.empty()) << "nothing outside a network game";
}

// ---- Texts, items and the table ----

TEST_F(Goals, TextGettersCutTerminateAndRefuseAnEmptyBuffer) {
  const int g = AddGoal(LGF_ACTIVE, {}, 0, 0, "Generator");
  Level_goals.GoalSetText2(g, "Destroy the generator");
  char b[8];
  memset(b, '#', sizeof b);
  EXPECT_EQ(Level_goals.GoalName(g, b, 0), -1);
  EXPECT_EQ(Level_goals.GoalName(g, b, -5), -1);
  EXPECT_EQ(Level_goals.GoalGetText2(g, b, 0), -1);
  EXPECT_EQ(Level_goals.GoalName(g, nullptr, 8), -1);
  EXPECT_EQ(b[0], '#') << "nothing written";
  // The return value is the length of the stored text, not of what was copied. A size of 1 leaves
  // room for the terminator alone, yet 9 comes back, which tells a caller that the text was cut.
  EXPECT_EQ(Level_goals.GoalName(g, b, 1), 9);
  EXPECT_STREQ(b, "");
  EXPECT_EQ(Level_goals.GoalName(g, b, 4), 9);
  EXPECT_STREQ(b, "Gen");
  // "Destroy the generator" has 21 characters; the 8-byte buffer takes 7 of them and the
  // terminator.
  EXPECT_EQ(Level_goals.GoalGetText2(g, b, sizeof b), 21);
  EXPECT_STREQ(b, "Destroy");
  memset(b, '#', sizeof b);
  EXPECT_EQ(Level_goals.GoalGetText3(g, b, sizeof b), 0) << "no text: an empty string";
  EXPECT_STREQ(b, "");
  // GoalGetText1 takes no size and can write 255 characters and a terminator, so any buffer given
  // to it needs at least 256 bytes.
  char t1[256];
  EXPECT_EQ(Level_goals.GoalGetText1(g, t1), 0);
  const std::string long1(400, 'L');
  Level_goals.GoalSetText1(g, long1.c_str());
  // The whole 400 characters are stored and counted; the cut to 255 happens on reading.
  EXPECT_EQ(Level_goals.GoalGetText1(g, t1), 400);
  EXPECT_EQ(std::string(t1), std::string(255, 'L'));
  // With one goal in the table, index 1 is the first unused one, and 32 is just past the table's
  // capacity. Getters answer -1 and setters false.
  for (int bad : {-1, 1, 32}) {
    EXPECT_EQ(Level_goals.GoalName(bad, b, sizeof b), -1);
    EXPECT_EQ(Level_goals.GoalGetText1(bad, t1), -1);
    EXPECT_FALSE(Level_goals.GoalSetName(bad, "x"));
    EXPECT_FALSE(Level_goals.GoalSetText3(bad, "x"));
  }
  EXPECT_FALSE(Level_goals.GoalSetName(g, nullptr));
  EXPECT_FALSE(Level_goals.GoalSetText1(g, nullptr));
  EXPECT_EQ(Name(g), "Generator");
}

TEST_F(Goals, RemovingAGoalMovesTheLaterGoalsWithTheirTexts) {
  const int a = AddGoal(LGF_ACTIVE, {{LIT_ROOM, 1, 0}}, 1, 1, "first");
  const int b = AddGoal(LGF_ACTIVE | LGF_SECONDARY, {{LIT_ROOM, 2, 0}, {LIT_ROOM, 3, 0}}, 2, 5, "second");
  Level_goals.GoalSetText3(b, "three");
  // Goal b slides from index 1 to 0, so any goal index kept across a removal may now name another
  // goal or none. The checks below confirm that its texts, items, flags and group moved with it.
  ASSERT_TRUE(Level_goals.RemoveGoal(a));
  EXPECT_EQ(Level_goals.GoalCount(), 1);
  EXPECT_EQ(Name(0), "second");
  char t[16];
  Level_goals.GoalGetText3(0, t, sizeof t);
  EXPECT_STREQ(t, "three");
  EXPECT_EQ(Level_goals.GoalGetNumItems(0), 2);
  EXPECT_EQ(Flags(0), static_cast<int32_t>(LGF_ACTIVE | LGF_SECONDARY));
  uint8_t grp = 0;
  Level_goals.GoalGroup(0, LGO_GET, &grp);
  EXPECT_EQ(grp, 2);
  // The vacated slot is made again empty: a new goal has flags 0 and no texts.
  EXPECT_EQ(Level_goals.NewGoal(), 1);
  EXPECT_EQ(Flags(1), 0);
  EXPECT_EQ(Name(1), "");
  EXPECT_EQ(Level_goals.GoalGetText3(1, t, sizeof t), 0);
  EXPECT_FALSE(Level_goals.RemoveGoal(2));
  EXPECT_FALSE(Level_goals.RemoveGoal(-1));
  // Indexes 2 to 31 fill the table; the next request is refused with -1 and doesn't replace an
  // existing goal.
  for (int i = 2; i < MAX_LEVEL_GOALS; i++) EXPECT_EQ(Level_goals.NewGoal(), i);
  EXPECT_EQ(Level_goals.NewGoal(), -1);
  Level_goals.RemoveAllGoals();
  EXPECT_EQ(Level_goals.GoalCount(), 0);
}

TEST_F(Goals, ItemsGroupsGlobalFlagsAndNames) {
  const int g = AddGoal(LGF_ACTIVE);
  EXPECT_EQ(Level_goals.GoalNewItem(g), 0);
  uint8_t type = LIT_ROOM;
  // The type of item 0 is set before the others are made, since later items copy it when they are
  // created.
  Level_goals.GoalItem(g, 0, LGO_SET, &type, nullptr, nullptr);
  for (int k = 1; k < MAX_GOAL_ITEMS; k++) EXPECT_EQ(Level_goals.GoalNewItem(g), k);
  EXPECT_EQ(Level_goals.GoalNewItem(g), -1);
  int32_t handle = 0;
  // Starts at a value that no item holds, so the check for 0 proves that the getter wrote it.
  uint8_t done = 9;
  ASSERT_TRUE(Level_goals.GoalItem(g, 11, LGO_GET, &type, &handle, &done));
  EXPECT_EQ(type, LIT_ROOM) << "a new item takes the first item's type";
  EXPECT_EQ(handle, -1);
  EXPECT_EQ(done, 0);
  handle = 77;
  // Marks item 5, so that after item 4 is removed the value 77 must turn up at index 4: later
  // items close the gap and keep their order.
  Level_goals.GoalItem(g, 5, LGO_SET, nullptr, &handle, nullptr);
  EXPECT_TRUE(Level_goals.GoalRemoveItem(g, 4));
  EXPECT_EQ(Level_goals.GoalGetNumItems(g), 11);
  Level_goals.GoalItem(g, 4, LGO_GET, nullptr, &handle, nullptr);
  EXPECT_EQ(handle, 77);
  // After the removal 11 items are left with indexes 0 to 10, so index 11, valid a moment ago, is
  // now refused.
  for (int bad : {-1, 11}) EXPECT_FALSE(Level_goals.GoalItem(g, bad, LGO_GET, &type, &handle, &done)) << bad;
  EXPECT_FALSE(Level_goals.GoalItem(g, 0, 7, &type, &handle, &done));
  EXPECT_FALSE(Level_goals.GoalRemoveItem(g, 11));
  EXPECT_EQ(Level_goals.GoalNewItem(5), -1);
  EXPECT_EQ(Level_goals.GoalGetNumItems(5), -1);
  const int first = AddGoal(LGF_ACTIVE);
  EXPECT_EQ(Level_goals.GoalNewItem(first), 0);
  Level_goals.GoalItem(first, 0, LGO_GET, &type, nullptr, nullptr);
  EXPECT_EQ(type, LIT_OBJECT) << "the first item is an object";

  // The byte is read as signed and clamped to 0 to 3. 127 therefore becomes 3, while 0xFF counts
  // as -1 and 0x80 as -128, and both become 0.
  const std::pair<uint8_t, uint8_t> groups[] = {{0, 0}, {3, 3}, {4, 3}, {127, 3}, {0xFF, 0}, {0x80, 0}};
  for (auto [in, out] : groups) {
    uint8_t v = in;
    EXPECT_TRUE(Level_goals.GoalGroup(g, LGO_SET, &v));
    EXPECT_EQ(v, out) << "set writes the clamped group back, from " << int(in);
    v = 99;
    Level_goals.GoalGroup(g, LGO_GET, &v);
    EXPECT_EQ(v, out);
  }
  EXPECT_FALSE(Level_goals.GoalGroup(g, LGO_SET, nullptr));
  EXPECT_FALSE(Level_goals.GoalFlags(g, 3, &handle, false));
  EXPECT_FALSE(Level_goals.GoalPriority(g, 2, &handle));

  // Set adds bits and clear removes them, and neither replaces the word: 0x41 with 0x6 added is
  // 0x47, and taking away 0x5 leaves 0x42.
  int32_t v = 0x41;
  Level_goals.GlobalFlags(LGO_SET, &v);
  v = 0x6;
  Level_goals.GlobalFlags(LGO_SET, &v);
  v = 0x5;
  Level_goals.GlobalFlags(LGO_CLEAR, &v);
  Level_goals.GlobalFlags(LGO_GET, &v);
  EXPECT_EQ(v, 0x42);
  EXPECT_FALSE(Level_goals.GlobalFlags(3, &v));
  EXPECT_FALSE(Level_goals.GlobalFlags(LGO_GET, nullptr));

  // The two long names differ only after character 199, so the search takes them as equal,
  // ignoring case. Among shorter names the whole name has to match, which is why "Main" finds
  // nothing.
  Level_goals.GoalSetName(g, (std::string(199, 'a') + "one").c_str());
  Level_goals.GoalSetName(first, "Main Reactor");
  EXPECT_EQ(Level_goals.FindGoalByName("main REACTOR"), first);
  EXPECT_EQ(Level_goals.FindGoalByName((std::string(199, 'A') + "two").c_str()), g) << "199 characters compared";
  EXPECT_EQ(Level_goals.FindGoalByName("Main"), -1);
  EXPECT_EQ(Level_goals.FindGoalByName(nullptr), -1);
}

// ---- The goal block ----

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Reads a block through an in-memory file and returns what LoadGoals says. The block must stay
// alive until the file is closed, which happens before the return.
bool LoadBlock(const std::vector<uint8_t>& block) {
  // An empty vector may give a null data pointer. This byte supplies a valid address for a file of
  // length 0, which the truncation test needs for its first cut.
  static const uint8_t none = 0;
  CFILE* f = cf_OpenMemory(block.empty() ? &none : block.data(), static_cast<int>(block.size()), "goals");
  EXPECT_NE(f, nullptr);
  const bool ok = Level_goals.LoadGoals(f);
  cf_Close(f);
  return ok;
}

// Writes the current table to a real file and returns its bytes. The file must be closed before it
// is read back, or buffered data could be missing; a later call in the same directory overwrites
// the earlier result.
std::vector<uint8_t> SaveBlock(const ks_test::TempDir& dir) {
  const std::string path = dir.file("saved.bin");
  CFILE* f = cf_Open(path, "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(Level_goals.SaveGoals(f));
  cf_Close(f);
  return Bytes(ks_test::read_file(path));
}

// The Python writer of goal blocks: block(version, goals, global flags) with each goal a tuple
// (flags, priority, group, name, text1, text2, text3, items) and each item (type, handle, done).
// Lengths are written as given in 'lens' when a goal carries them (for bad lengths).
const char* kPythonBlock =
    "import struct,sys\n"
    "def text(s):\n"
    "  b=s.encode() if isinstance(s,str) else s\n"
    "  return struct.pack('<h',len(b))+b\n"
    "def block(v,goals,glob,count=None):\n"
    "  out=struct.pack('<hh',v,len(goals) if count is None else count)\n"
    "  for (fl,pri,grp,name,t1,t2,t3,items) in goals:\n"
    "    out+=struct.pack('<Ii',fl,pri)\n"
    "    if v>=4: out+=struct.pack('<b',grp)\n"
    "    out+=text(name)+text(t1)+text(t2)\n"
    "    if v>=3: out+=text(t3)\n"
    "    out+=struct.pack('<h',len(items))\n"
    "    for (ty,h,d) in items: out+=struct.pack('<BiB',ty,h,d)\n"
    "  if v>=2: out+=struct.pack('<I',glob)\n"
    "  return out\n"
    "def put(name,b): open(name,'wb').write(b)\n";

// Runs the program after the shared writer functions, in the test's directory, so the relative
// names it writes end up there. One named file is returned, and a test may read any others itself.
std::vector<uint8_t> Python(const ks_test::TempDir& dir, const std::string& program, const std::string& file) {
  ks_test::ProcessResult r = ks_test::run_python(std::string(kPythonBlock) + program, dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return Bytes(ks_test::read_file(dir.file(file)));
}

// Reads any of the four texts: 0 is the name and 1 to 3 the numbered texts. The buffer is larger
// than the longest text a block can give, so a cut seen in a test comes from the goal code.
std::string Text(int goal, int which) {
  std::vector<char> b(4000);
  switch (which) {
    case 0: Level_goals.GoalName(goal, b.data(), 4000); break;
    case 1: Level_goals.GoalGetText1(goal, b.data()); break;
    case 2: Level_goals.GoalGetText2(goal, b.data(), 4000); break;
    default: Level_goals.GoalGetText3(goal, b.data(), 4000); break;
  }
  return b.data();
}

TEST_F(Goals, BlocksOfEveryVersionReadAsWrittenByPython) {
  ks_test::TempDir dir("goal-blocks");
  // The returned bytes are ignored; the call is made for the four files, one per version. The
  // first goal fills every field, and the second has empty texts and no items, to test the zero
  // lengths.
  Python(dir,
         "g=(0x40c,3,2,'Reach','one','two','three',[(2,0x1234,1),(1,7,0),(3,2,5)])\n"
         "for v in (1,2,3,4): put('v%d.bin'%v, block(v,[g,(0x14,-1,1,'','','','',[])],0x42))\n",
         "v4.bin");
  for (int v = 1; v <= 4; v++) {
    SCOPED_TRACE(v);
    g_rec = {};
    ASSERT_TRUE(LoadBlock(Bytes(ks_test::read_file(dir.file("v" + std::to_string(v) + ".bin")))));
    ASSERT_EQ(Level_goals.GoalCount(), 2);
    EXPECT_EQ(Flags(0), 0x40c);
    int32_t p = 0;
    Level_goals.GoalPriority(0, LGO_GET, &p);
    EXPECT_EQ(p, 3);
    uint8_t grp = 9;
    Level_goals.GoalGroup(0, LGO_GET, &grp);
    // The group byte exists from version 4 on, so older blocks give 0. In the same way the third
    // text starts with version 3 and the global flags with version 2.
    EXPECT_EQ(grp, v >= 4 ? 2 : 0);
    EXPECT_EQ(Text(0, 0), "Reach");
    EXPECT_EQ(Text(0, 1), "one");
    EXPECT_EQ(Text(0, 2), "two");
    EXPECT_EQ(Text(0, 3), v >= 3 ? "three" : "");
    ASSERT_EQ(Level_goals.GoalGetNumItems(0), 3);
    // The third item was written with a done byte of 5, which has to come back as 1.
    const lgoal_item want[3] = {{2, 0x1234, 1}, {1, 7, 0}, {3, 2, 1}};
    for (int k = 0; k < 3; k++) {
      lgoal_item it;
      Level_goals.GoalItem(0, k, LGO_GET, &it.type, &it.handle, &it.done);
      EXPECT_EQ(it.type, want[k].type);
      EXPECT_EQ(it.handle, want[k].handle);
      EXPECT_EQ(it.done, want[k].done) << "any non-zero done byte gives 1";
    }
    int32_t pr = 0;
    Level_goals.GoalPriority(1, LGO_GET, &pr);
    EXPECT_EQ(pr, -1);
    EXPECT_EQ(Level_goals.GoalGetNumItems(1), 0);
    int32_t global = 0;
    Level_goals.GlobalFlags(LGO_GET, &global);
    EXPECT_EQ(global, v >= 2 ? 0x42 : 0);
    EXPECT_TRUE(g_rec.events.empty() && g_rec.hud.empty()) << "a stored completed goal is not announced";
    int32_t done = LGF_COMPLETED;
    // The bit was loaded as set, so setting it again must stay quiet. The call also marks goal 0
    // as modified, which explains the single packet expected below.
    Level_goals.GoalFlags(0, LGO_SET, &done, true);
    EXPECT_TRUE(g_rec.events.empty()) << "... and counts as announced";
    // Loading leaves no goal modified: a joining client is sent nothing from the block.
    GameModeFlags = 4;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED, 13);
    Level_goals.SendStateToPlayer(0);
    EXPECT_EQ(g_rec.packets.size(), 1u) << "only the goal changed after loading";
    GameModeFlags = 1;
  }
}

TEST_F(Goals, BlockEdgesGroupsCountsAndLengths) {
  ks_test::TempDir dir("goal-edges");
  struct Case {
    const char* name;
    const char* python;  // the expression of the block
    bool ok;
    int count;
  };
  // The tail [:-6] cuts off the 2-byte item count and the 4-byte global flags, which are then
  // written again with a bad count. With a count of 300 only 4 bytes follow, less than one 6-byte
  // item. For the name lengths, the struct line is the block's header and one goal's flags,
  // priority and group.
  const Case cases[] = {
      {"group 7 gives 3", "block(4,[(4,0,7,'a','','','',[])],0x55)", true, 1},
      {"group -2 gives 0", "block(4,[(4,0,-2,'a','','','',[])],0x55)", true, 1},
      {"33 goals: 32 kept, the global flags still in step",
       "block(4,[(4,i,0,'g%d'%i,'','','',[(2,i,0)]) for i in range(33)],0x55)", true, 32},
      {"14 items: 12 kept, the next goal in step",
       "block(4,[(4,0,0,'a','','','',[(1,i,0) for i in range(14)]),(4,0,0,'b','','','',[])],0x55)", true, 2},
      {"over-long texts are cut", "block(4,[(4,0,0,'n'*300,'1'*300,'2'*3000,'3'*3000,[])],0x55)", true, 1},
      {"empty table", "block(4,[],0x55)", true, 0},
      {"negative goal count", "block(4,[],0,count=-1)", false, 0},
      {"negative name length", "struct.pack('<hhIib',4,1,4,0,0)+struct.pack('<h',-3)", false, 0},
      {"negative item count", "block(4,[(4,0,0,'a','','','',[])],0)[:-6]+struct.pack('<hI',-1,0)", false, 0},
      {"item count beyond the data", "block(4,[(4,0,0,'a','','','',[])],0)[:-6]+struct.pack('<hI',300,0)", false, 0},
      {"name length beyond the data", "struct.pack('<hhIib',4,1,4,0,0)+struct.pack('<h',9000)+b'abc'", false, 0},
  };
  std::string program;
  for (size_t i = 0; i < std::size(cases); i++)
    program += "put('c" + std::to_string(i) + ".bin'," + cases[i].python + ")\n";
  Python(dir, program, "c0.bin");
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    Level_goals.RemoveAllGoals();
    // A goal from before the load shows that a good block replaces the table and a bad one still
    // empties it.
    AddGoal(LGF_ACTIVE, {}, 0, 0, "left over");
    EXPECT_EQ(LoadBlock(Bytes(ks_test::read_file(dir.file("c" + std::to_string(i) + ".bin")))), c.ok);
    EXPECT_EQ(Level_goals.GoalCount(), c.count);
    int32_t global = -1;
    Level_goals.GlobalFlags(LGO_GET, &global);
    // The global flags are the last field, so a correct 0x55 proves that goals and items beyond
    // the limits were read past and not left in the stream. A failed load must leave them at 0.
    EXPECT_EQ(global, c.ok ? 0x55 : 0);
  }
  // The last good cases' details.
  ASSERT_TRUE(LoadBlock(Bytes(ks_test::read_file(dir.file("c0.bin")))));
  uint8_t grp = 0;
  Level_goals.GoalGroup(0, LGO_GET, &grp);
  EXPECT_EQ(grp, 3);
  ASSERT_TRUE(LoadBlock(Bytes(ks_test::read_file(dir.file("c1.bin")))));
  Level_goals.GoalGroup(0, LGO_GET, &grp);
  EXPECT_EQ(grp, 0);
  ASSERT_TRUE(LoadBlock(Bytes(ks_test::read_file(dir.file("c2.bin")))));
  // Goal 31 is the last one kept, so it is the 33rd goal, g32, that was dropped.
  EXPECT_EQ(Text(31, 0), "g31");
  ASSERT_TRUE(LoadBlock(Bytes(ks_test::read_file(dir.file("c3.bin")))));
  EXPECT_EQ(Level_goals.GoalGetNumItems(0), 12);
  EXPECT_EQ(Text(1, 0), "b");
  ASSERT_TRUE(LoadBlock(Bytes(ks_test::read_file(dir.file("c4.bin")))));
  // The name and the first text keep 255 characters, the second and third 2559: one less than 256
  // and 2560, which leaves room for a terminator.
  EXPECT_EQ(Text(0, 0), std::string(255, 'n'));
  EXPECT_EQ(Text(0, 1), std::string(255, '1'));
  EXPECT_EQ(Text(0, 2), std::string(2559, '2'));
  EXPECT_EQ(Text(0, 3), std::string(2559, '3'));
}

// A table of every kind of field, and its block as Python writes it.
class GoalBlock : public Goals {
 protected:
  void SetUp() override {
    Goals::SetUp();
    // The flags add up to 0x214 and those of the second goal to 0x48a, the values that the Python
    // block below spells out. Any change to a goal here must be made there as well.
    AddGoal(LGF_ACTIVE | LGF_IN_RESULTS | 0x200, {{LIT_ROOM, 4, 0}, {LIT_ROOM, 9, 1}}, 1, -3, "Enter");
    Level_goals.GoalSetText1(0, "t1");
    // The text is longer than a block can hold, so the expected bytes contain it cut to 2559
    // characters.
    Level_goals.GoalSetText2(0, std::string(3000, 'b').c_str());
    Level_goals.GoalSetText3(0, "t3");
    AddGoal(LGF_SECONDARY | LGF_COMPLETED | LGF_FAILED | 0x400, {{LIT_OBJECT, 0x7ff800, 1}}, 3, 12);
    // A goal with nothing set, to cover zero flags, empty texts and an empty item list at the end
    // of the goals.
    AddGoal(0);
    int32_t global = 0x1234;
    Level_goals.GlobalFlags(LGO_SET, &global);
    python_ = Python(dir_,
                     "put('t.bin',block(4,[(0x214,-3,1,'Enter','t1','b'*2559,'t3',[(1,4,0),(1,9,1)]),"
                     "(0x48a,12,3,'','','','',[(2,0x7ff800,1)]),(0,0,0,'','','','',[])],0x1234))\n",
                     "t.bin");
  }
  // Kept as a member so the directory exists for the whole test, as the tests also save into it.
  ks_test::TempDir dir_{"goal-table"};
  std::vector<uint8_t> python_;
};

TEST_F(GoalBlock, SavedBytesMatchPythonAndReadBackTheSame) {
  const std::vector<uint8_t> saved = SaveBlock(dir_);
  EXPECT_EQ(saved, python_);
  ASSERT_TRUE(LoadBlock(saved));
  // The second save proves that loading lost nothing which the first save had written.
  EXPECT_EQ(SaveBlock(dir_), saved);
  EXPECT_EQ(Level_goals.GoalCount(), 3);
  EXPECT_EQ(Text(0, 2).size(), 2559u);
  GameModeFlags = 4;
  NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED, 13);
  Level_goals.SendStateToPlayer(0);
  EXPECT_TRUE(g_rec.packets.empty()) << "every modified flag is clear after loading";
}

TEST_F(GoalBlock, EveryTruncationFailsAndLeavesNoGoals) {
  // Every length from 0 up to one byte short is tried. Even the last cut, which damages only the
  // global flags at the end, must fail and empty a table that had been read in full.
  for (size_t n = 0; n < python_.size(); n++) {
    AddGoal(LGF_ACTIVE, {}, 0, 0, "left over");
    ASSERT_FALSE(LoadBlock(std::vector<uint8_t>(python_.begin(), python_.begin() + static_cast<long>(n)))) << n;
    ASSERT_EQ(Level_goals.GoalCount(), 0) << n;
  }
  // The uncut block must load, which shows that the failures above came from the missing bytes.
  EXPECT_TRUE(LoadBlock(python_));
}

TEST_F(GoalBlock, MutatedBlocksLoadWithinTheLimitsOrFail) {
  // A fixed seed gives the same 400 blocks on every run, so a failure can be repeated.
  std::mt19937 rng(4321);
  int loaded = 0;
  for (int round = 0; round < 400; round++) {
    std::vector<uint8_t> b = python_;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; e++) {
      // At most four bytes are erased from a block of more than 2,500, so it can't become empty
      // and the remainder is well defined.
      const size_t at = rng() % b.size();
      // The three kinds of damage are a random new byte, one flipped bit and a removed byte.
      // Removal shifts everything after it, so later lengths and counts are read from the wrong
      // place.
      switch (rng() % 3) {
        case 0: b[at] = static_cast<uint8_t>(rng()); break;
        case 1: b[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        default: b.erase(b.begin() + static_cast<long>(at)); break;
      }
    }
    // A damaged block may be refused or accepted, but a refusal must leave no half-read goals
    // behind.
    if (!LoadBlock(b)) {
      ASSERT_EQ(Level_goals.GoalCount(), 0);
      continue;
    }
    loaded++;
    // Whatever was accepted has to respect the limits of the table, since other code relies on
    // counts, text lengths and groups being in range.
    ASSERT_LE(Level_goals.GoalCount(), MAX_LEVEL_GOALS);
    for (int g = 0; g < Level_goals.GoalCount(); g++) {
      ASSERT_LE(Level_goals.GoalGetNumItems(g), MAX_GOAL_ITEMS);
      ASSERT_LE(Text(g, 0).size(), 255u);
      ASSERT_LE(Text(g, 2).size(), 2559u);
      uint8_t grp = 9;
      Level_goals.GoalGroup(g, LGO_GET, &grp);
      ASSERT_LE(grp, 3);
    }
    // What loaded writes and reads back unchanged.
    const std::vector<uint8_t> saved = SaveBlock(dir_);
    ASSERT_TRUE(LoadBlock(saved));
    // The comparison is with the first save and not with the mutated bytes, because loading may
    // already have clamped or cut values.
    ASSERT_EQ(SaveBlock(dir_), saved);
  }
  // Guards against a test that passes without checking anything: if every mutation were refused,
  // the limits above would never have been examined.
  EXPECT_GT(loaded, 0);
}

// ---- The level reader ----

TEST_F(Goals, LoadingALevelRemovesTheGoals) {
  ks_test::StartLevelWorld();
  ks_test::TempDir dir("goal-level");
  // The built level has no goals of its own, so any goal left after loading would have to come
  // from the table as it was before.
  ks_test::LevelBuilder b(LEVEL_FILE_VERSION);
  b.Info("Goalless", "Tester", "", "");
  const std::string path = dir.file("level.lvl");
  ASSERT_TRUE(b.Save(path));
  AddGoal(LGF_ACTIVE, {{LIT_ROOM, 0, 0}}, 0, 0, "old level");
  ASSERT_EQ(LoadLevel(path.c_str()), 1);
  EXPECT_EQ(Level_goals.GoalCount(), 0);
  // Loading a level fills rooms, objects, terrain tables and lightmaps. The fixture's TearDown
  // resets goals and objects but not the rest, so it is released here.
  FreeAllRooms();
  InitObjects();
  FreeTerrainTables();
  lm_ShutdownLightmaps();
}

}  // namespace
