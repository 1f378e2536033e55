// The object table: handles, slot reuse, the free-slot policy near a full table, room and cell
// lists, the big-object list, positions and deletion bookkeeping.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "objects/fireball.h"
#include "objects/object_kinds.h"
#include "objects/object_model.h"
#include "objects_fixture.h"
#include "physics/collide_table.h"
#include "tests/support/output_capture.h"

using namespace ks_test;

namespace {

using ObjectTable = ObjectsTest;

// Counts hits of needle, not lines: two hits on one line count twice. The search resumes one
// character after each hit, so overlapping hits count as well.
int count_lines(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) n++;
  return n;
}

// The slots of a room's or cell's list, head first.
std::vector<int> list_of(int32_t head) {
  std::vector<int> out;
  // A negative index ends the list. The size bound is there for a broken list: if next links form
  // a loop, the walk stops after MAX_OBJECTS + 1 entries, and the comparison in the test fails
  // instead of hanging.
  for (int i = head; i >= 0 && out.size() <= MAX_OBJECTS; i = Objects[i].next) out.push_back(i);
  return out;
}

// A handle is a use count times 2048 plus the slot number. Each creation in a slot adds 2048, so
// the low 11 bits keep naming the slot while the upper bits tell its successive occupants apart.
// Slot 0 goes 0, 2048, 4096 here, and only the handle equal to the slot's current one resolves.
TEST_F(ObjectTable, HandlesCountReusesAndStaleHandlesResolveToNothing) {
  int a = make();
  ASSERT_EQ(a, 0) << "slot 0 goes first";
  uint32_t first = Objects[a].handle;
  EXPECT_EQ(first, 2048u) << "slot 0's handle was 0; a new object adds 2048";
  EXPECT_EQ(ObjGet(first), &Objects[a]);

  ObjDelete(a);
  EXPECT_EQ(ObjGet(first), nullptr) << "a deleted object's handle names nothing";
  int b = make();
  ASSERT_EQ(b, a) << "the freed slot is the next one handed out";
  EXPECT_EQ(Objects[b].handle, first + 2048);
  EXPECT_EQ(ObjGet(first), nullptr) << "the old handle stays stale after the slot is reused";
  EXPECT_EQ(ObjGet(first + 2048), &Objects[b]);

  // Handles that must be refused for different reasons. Eleven bits can name slots 0 to 2047 but
  // the table ends at 1499, so 1500, 1777 and 2047 would index past it if the slot number were not
  // range-checked. The count is checked too: first + 4096 names slot 0 with count 3 while the slot
  // is at count 2.
  struct {
    uint32_t handle;
    const char* why;
  } nothing[] = {
      {0, "0 is no object although slot 0's first handle was 0"},
      {OBJECT_HANDLE_NONE, "-1 is no object"},
      {1500, "slot 1500"},
      {2047 + 2048 * 5, "slot 2047"},
      {1777 + 2048, "slot 1777"},
      {first + 2048 + 2048, "a count the slot has not reached"},
      {5 + 2048, "a free slot"},
  };
  for (const auto& c : nothing) EXPECT_EQ(ObjGet(c.handle), nullptr) << c.why;
}

TEST_F(ObjectTable, GenerationCountWrapsPastZero) {
  // The value is 2048 * (2^21 - 1), the largest count with slot bits 0. Adding another 2048
  // overflows 32 bits to exactly 0, which is the one handle slot 0 may not have. Other slots
  // cannot reach 0 this way, because their slot bits are not zero.
  Objects[0].handle = 0xFFFFF800u;  // slot 0 after 2^21 - 1 reuses
  int a = make();
  ASSERT_EQ(a, 0);
  EXPECT_NE(Objects[a].handle, 0u) << "0 means no object, so the count steps over it";
  EXPECT_EQ(Objects[a].handle & HANDLE_OBJNUM_MASK, 0u);
  EXPECT_EQ(ObjGet(Objects[a].handle), &Objects[a]);
}

TEST_F(ObjectTable, UltimateParentFollowsLiveParentsAndSurvivesCycles) {
  int a = make(), b = make(), c = make();
  // Parents are stored as handles, not pointers. That is why deleting a below needs no repair of
  // b: its parent field keeps the old handle, which no longer resolves, and the walk stops at b.
  Objects[b].parent = Objects[a].handle;
  Objects[c].parent = Objects[b].handle;
  EXPECT_EQ(ObjGetUltimateParent(&Objects[c]), &Objects[a]);
  EXPECT_EQ(ObjGetUltimateParent(&Objects[a]), &Objects[a]) << "no parent: the object itself";
  ObjDelete(a);
  EXPECT_EQ(ObjGetUltimateParent(&Objects[c]), &Objects[b]) << "a dead parent ends the walk";
  // b and c now name each other, so no object on the path lacks a parent. Only a limit on the
  // number of steps can end the walk, and which of the two it stops on depends on that limit, so
  // both are accepted.
  Objects[b].parent = Objects[c].handle;  // a cycle
  object* top = ObjGetUltimateParent(&Objects[c]);
  EXPECT_TRUE(top == &Objects[b] || top == &Objects[c]) << "the walk ends after its bound";
}

// Highest_object_index bounds loops over the table, so it must cover the last live slot. Freeing
// slots 2 to 4 leaves it at 5 because slot 5 is still live; freeing 5 then has to search
// downwards, past three slots already free, to slot 1.
TEST_F(ObjectTable, HighestIndexDropsPastFreeSlotsWhenTheTopSlotIsFreed) {
  for (int i = 0; i < 6; i++) make();
  ObjDelete(2);
  ObjDelete(3);
  ObjDelete(4);
  EXPECT_EQ(Highest_object_index, 5);
  ObjDelete(5);
  EXPECT_EQ(Highest_object_index, 1) << "lowered past the free slots 4, 3 and 2";
  EXPECT_EQ(Num_used_objects, 2);
  EXPECT_EQ(make(), 5) << "the last freed slot goes first";
}

TEST_F(ObjectTable, ResetFreeObjectsRebuildsFromTheSlots) {
  for (int i = 0; i < 4; i++) make();
  // Writing the type directly bypasses ObjDelete, so the used count and the free list still treat
  // slot 1 as taken. ResetFreeObjects derives both again from the types: 4 made, 1 cleared, 3
  // used. The highest index stays 3 because slot 3 is live.
  Objects[1].type = OBJ_NONE;  // as a loader that fills the table directly leaves it
  ResetFreeObjects();
  EXPECT_EQ(Num_used_objects, 3);
  EXPECT_EQ(Highest_object_index, 3);
  EXPECT_EQ(make(), 1) << "the lowest free slot comes next";
}

// Fills the table to `used` slots: debris in the first `debris` slots, weapons in the next
// `weapons`, fireballs in the next `fireballs`, viewers after that.
void fill_table(int used, int debris, int weapons, int fireballs) {
  vector pos = {5, 5, 5};
  for (int i = 0; i < used; i++) {
    // The ranges are tested in ascending order, so each test only needs its upper end. With debris
    // 3, weapons 6 and fireballs 4, slots 0-2 are debris, 3-8 weapons, 9-12 fireballs, and viewers
    // start at 13.
    uint8_t type = i < debris                         ? OBJ_DEBRIS
                   : i < debris + weapons             ? OBJ_WEAPON
                   : i < debris + weapons + fireballs ? OBJ_FIREBALL
                                                      : OBJ_VIEWER;
    // Expecting slot i relies on an empty table that hands out slots in ascending order, so call
    // this before creating anything else. A failed ASSERT leaves only this helper; the calling
    // test carries on with a partly filled table.
    ASSERT_EQ(ObjCreate(type, 0, 0, &pos), i);
  }
}

// Covers both sides of the threshold in one table. The creation at 1497 used slots marks nothing
// and itself raises the count to 1498, at which the next creation starts marking. Marking sets
// OF_DEAD only; it does not free slots at once, so the new object still takes a slot that was
// already free.
TEST_F(ObjectTable, NearlyFullTableMarksDebrisThenWeapons) {
  fill_table(1497, 3, 6, 4);
  {
    OutputCapture out;
    EXPECT_EQ(make(), 1497);
    std::string text = out.text();
    EXPECT_EQ(text.find("Freeing"), std::string::npos) << "1497 in use: nothing is marked";
    EXPECT_EQ(text.find("Freed"), std::string::npos);
  }
  int dead = 0;
  // Checks the flags over the whole table, since silence in the output alone would not show that
  // nothing was marked.
  for (const object& o : Objects) dead += (o.flags & OF_DEAD) != 0;
  EXPECT_EQ(dead, 0);

  // The frame number appears in the summary message, so a distinctive value shows that it is
  // really read from Frame_count.
  Frame_count = 77;
  OutputCapture out;
  EXPECT_EQ(make(), 1498) << "the creation itself still succeeds";
  std::string text = out.text();
  // 1498 in use: 2 slots are free (1498, 1499), so 8 are wanted: the 3 debris, then 5 weapons.
  for (int s : {0, 1, 2}) {
    EXPECT_NE(text.find("Freeing DEBRIS object   " + std::to_string(s)), std::string::npos) << s;
    EXPECT_TRUE(Objects[s].flags & OF_DEAD);
  }
  for (int s : {3, 4, 5, 6, 7}) {
    EXPECT_NE(text.find("Freeing WEAPON object   " + std::to_string(s)), std::string::npos) << s;
    EXPECT_TRUE(Objects[s].flags & OF_DEAD);
  }
  EXPECT_FALSE(Objects[8].flags & OF_DEAD) << "the sixth weapon is not needed";
  for (int s = 9; s < 13; s++) EXPECT_FALSE(Objects[s].flags & OF_DEAD) << "fireballs are never marked";
  // Compares positions in the captured text: the last debris message must come before the first
  // weapon message.
  EXPECT_LT(text.find("Freeing DEBRIS object   2"), text.find("Freeing WEAPON object   3")) << "debris first";
  EXPECT_NE(text.find(" *** Freed 8 objects in frame 77"), std::string::npos);
  // The trailing space keeps the match to the per-object messages; the summary says "Freed" and
  // does not count.
  EXPECT_EQ(count_lines(text, "Freeing "), 8);
}

TEST_F(ObjectTable, FewCandidatesAreAllMarkedWithAWarning) {
  // One debris, one weapon and five fireballs make 7 candidates, one short of the 8 wanted with 2
  // slots free. The viewers filling the rest are no candidates. The warning therefore speaks of 7,
  // while the summary counts the 2 objects actually marked.
  fill_table(1498, 1, 1, 5);
  OutputCapture out;
  EXPECT_EQ(make(), 1498);
  std::string text = out.text();
  EXPECT_NE(text.find("Warning: Asked to free 8 objects, but can only free 7."), std::string::npos)
      << "fireballs count as candidates though they are never marked";
  EXPECT_NE(text.find("Freeing DEBRIS object   0"), std::string::npos);
  EXPECT_NE(text.find("Freeing WEAPON object   1"), std::string::npos);
  EXPECT_NE(text.find(" *** Freed 2 objects in frame 0"), std::string::npos);
}

TEST_F(ObjectTable, DyingObjectsCountAsFreeSlots) {
  // Twenty debris are on offer in slots 0 to 19, so the absence of "Freeing" messages comes from
  // the dying objects being counted, not from a lack of candidates. The summary line is printed
  // even when the number is 0.
  fill_table(1498, 20, 0, 0);
  for (int s = 100; s < 108; s++) SetObjectDeadFlag(&Objects[s]);
  OutputCapture out;
  EXPECT_EQ(make(), 1498);
  std::string text = out.text();
  EXPECT_EQ(text.find("Freeing"), std::string::npos) << "2 free + 8 dying = 10: nothing more is needed";
  EXPECT_NE(text.find(" *** Freed 0 objects in frame 0"), std::string::npos);
}

TEST_F(ObjectTable, FullTableRefusesUntilTheDeadAreDeleted) {
  // All 1500 slots hold viewers, which are not candidates for marking, so creation cannot make
  // room for itself. Setting the dead flag does not change that; the slot returns to the free list
  // only when ObjDeleteDead runs.
  fill_table(1500, 0, 0, 0);
  OutputCapture out;
  EXPECT_EQ(make(), -1);
  EXPECT_NE(out.text().find("Object creation failed - too many objects!"), std::string::npos);
  SetObjectDeadFlag(&Objects[700]);
  EXPECT_EQ(make(), -1) << "a dead object frees its slot only at the end of the frame";
  ObjDeleteDead();
  EXPECT_EQ(make(), 700);
}

TEST_F(ObjectTable, TerrainPositionsPickTheirCellByTruncation) {
  // Expected cells worked out apart from the code (single-precision x * 0.0625 truncated toward
  // zero, row * 256 + column; -1 off the grid).
  struct {
    // For example x = 1000.7 gives 62.54, column 62, and z = 2345.2 gives 146.58, row 146; 146 *
    // 256 + 62 = 37438. Truncation toward zero puts -15.9 in row or column 0, while -16.0 gives
    // exactly -1 and is off the grid. Rounding down instead would reject both.
    float x, z;
    int cell;
  } cases[] = {
      {0.0f, 0.0f, 0},           {8.0f, 8.0f, 0},        {15.99f, 0.0f, 0},    {16.0f, 0.0f, 1},
      {-0.5f, 3.0f, 0},          {-15.9f, 20.0f, 256},   {-16.0f, 5.0f, -1},   {-16.1f, 5.0f, -1},
      {4095.9f, 4095.9f, 65535}, {4096.0f, 10.0f, -1},   {100.25f, -0.01f, 6}, {100.0f, -16.5f, -1},
      {1000.7f, 2345.2f, 37438}, {2047.99f, 16.0f, 383},
  };
  for (const auto& c : cases) {
    vector pos = {c.x, 50, c.z};
    // Room -1 makes creation find the terrain cell from the position. The height of 50 plays no
    // part in the choice.
    int objnum = ObjCreate(OBJ_CAMERA, 0, -1, &pos);
    if (c.cell < 0) {
      EXPECT_EQ(objnum, -1) << c.x << ", " << c.z;
      continue;
    }
    ASSERT_GE(objnum, 0) << c.x << ", " << c.z;
    EXPECT_EQ(Objects[objnum].room, MAKE_ROOMNUM(c.cell)) << c.x << ", " << c.z;
    EXPECT_EQ(Terrain_cells[c.cell].objects, objnum);
    // Several cases share cell 0, so each object must go before the next one is made; otherwise
    // the cell would not be empty after the deletion.
    ObjDelete(objnum);
    EXPECT_EQ(Terrain_cells[c.cell].objects, -1) << "unlinked on deletion";
  }
}

TEST_F(ObjectTable, RoomListsInsertAtTheHeadAndUnlinkFromAnywhere) {
  int a = make(), b = make(), c = make();
  // New objects go to the front, so the list reads in reverse order of creation. Removing b next
  // exercises the middle of the list, where both neighbours have to be joined.
  EXPECT_EQ(list_of(Room_table[0].objects), (std::vector<int>{c, b, a}));
  ObjUnlink(b);
  EXPECT_EQ(list_of(Room_table[0].objects), (std::vector<int>{c, a}));
  EXPECT_EQ(Objects[b].room, -1);
  ObjUnlink(b);  // not linked: nothing happens
  // b is in no room at this point, so it is linked directly. c still heads room 0's list, so it
  // needs ObjRelink, which takes it out there first and makes a the new head.
  ObjLink(b, 1);
  ObjRelink(c, 1);
  EXPECT_EQ(list_of(Room_table[0].objects), (std::vector<int>{a}));
  EXPECT_EQ(list_of(Room_table[1].objects), (std::vector<int>{c, b}));
  EXPECT_EQ(Objects[a].prev, -1);
  EXPECT_EQ(Objects[a].next, -1);
}

TEST_F(ObjectTable, BigObjectsAreListedOnlyInMineRoomsAndUpToTheLimit) {
  vector pos = {5, 5, 5};
  int big = ObjCreate(OBJ_VIEWER, 0, 0, &pos);
  // The size is changed after creation, when the object has already been linked as a small one.
  // Big-object status is settled on linking, so the relink is what puts it on the list.
  Objects[big].size = 16;
  ObjRelink(big, 1);
  EXPECT_TRUE(Objects[big].flags & OF_BIG_OBJECT);
  ASSERT_EQ(Num_big_objects, 1);
  EXPECT_EQ(Big_object_list[0], big);

  vector over = {100, 20, 100};
  int outside = ObjCreate(OBJ_VIEWER, 0, -1, &over);
  Objects[outside].size = 16;
  ObjRelink(outside, Objects[outside].room);
  EXPECT_FALSE(Objects[outside].flags & OF_BIG_OBJECT) << "a terrain cell keeps no big objects";
  EXPECT_EQ(Num_big_objects, 1);

  std::vector<int> bigs;
  // Starts at 1 because the object relinked above already holds one entry; the loop brings the
  // list exactly to its limit.
  for (int i = 1; i < MAX_BIG_OBJECTS; i++) {
    int o = ObjCreate(OBJ_VIEWER, 0, 0, &pos);
    Objects[o].size = 20;
    ObjRelink(o, 0);
    bigs.push_back(o);
  }
  EXPECT_EQ(Num_big_objects, MAX_BIG_OBJECTS);
  // With the list full, the object is still linked into its room but does not get OF_BIG_OBJECT.
  // The flag thus stays in step with presence in the list.
  int extra = ObjCreate(OBJ_VIEWER, 0, 0, &pos);
  Objects[extra].size = 20;
  ObjRelink(extra, 0);
  EXPECT_FALSE(Objects[extra].flags & OF_BIG_OBJECT) << "the 351st big object is left out";
  EXPECT_EQ(Num_big_objects, MAX_BIG_OBJECTS);

  // Deletes an entry from the middle, so the list has to close the gap for the first
  // Num_big_objects entries to stay valid.
  ObjDelete(bigs[10]);
  EXPECT_EQ(Num_big_objects, MAX_BIG_OBJECTS - 1);
  for (int i = 0; i < Num_big_objects; i++) EXPECT_NE(Big_object_list[i], bigs[10]) << "later entries moved down";
}

TEST_F(ObjectTable, SetPosInTheSameRoomKeepsTheListAndSendsNothing) {
  int a = make(), b = make();
  // Drops the calls recorded while the objects were created, so that an empty record afterwards
  // speaks for ObjSetPos alone.
  Calls().lines.clear();
  vector to = {6, 7, 8};
  ObjSetPos(&Objects[a], &to, 0);
  EXPECT_TRUE(Calls().lines.empty());
  // The order is the proof that no relink took place: taking a out and putting it back at the head
  // would give {a, b}.
  EXPECT_EQ(list_of(Room_table[0].objects), (std::vector<int>{b, a}));
  EXPECT_FLOAT_EQ(Objects[a].pos.y, 7);
  EXPECT_FLOAT_EQ(Objects[a].aabb_min.x, 6 - Objects[a].size);
}

// Follows one move between rooms through its listeners and the object's own effects record, then
// varies the case: a move to the terrain, an object that is not a player, and no game module. The
// exact call lists also fix the order in which listeners are told.
TEST_F(ObjectTable, RoomChangeTellsScriptsGoalsAndGameModuleAndMarksTheEffects) {
  Room_table[1].flags |= RF_INFORM_GOALS;
  Ships[0].used = 1;
  Ships[0].size = 3;
  // With -1 in each model handle the ship has a size but no models, which is enough to create a
  // player object from it.
  Ships[0].model_handle = -1;
  Ships[0].dying_model_handle = -1;
  Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
  vector start = {5, 5, 5};
  int ship = ObjCreate(OBJ_PLAYER, 0, 0, &start);
  ASSERT_GE(ship, 0);
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Calls().lines.clear();
  Objects[ship].flags |= OF_FROM_LEVEL;

  // The goal is added after the record was cleared, so anything AddGoal sends is part of the list
  // compared below.
  const int goal = AddGoal(LIT_ROOM, LIT_COND_ROOM_ENTERED, 1);

  vector to = {25, 5, 5};
  ObjSetPos(&Objects[ship], &to, 1);
  std::string h = hex(Objects[ship].handle);
  // A player's ship has no scripts: the room change reaches the goals and the game module. The
  // server passes each change of the goal's flags on to the clients (multisafe id 158, packet 94).
  EXPECT_EQ(Calls().lines,
            (std::vector<std::string>{"mp send skip 0 join 12 bytes 5e 12 0 9e 1 0 0 0 0 0 4 2 0 0 0 0 0 0",
                                      "level event 128 goal 0",
                                      "mp send skip 0 join 12 bytes 5e 12 0 9e 1 0 0 0 0 0 c 2 0 0 0 0 0 0",
                                      "level event 12a goal 0", "dll 1283 " + h + " " + h + " 0->1"}));
  int32_t flags = 0;
  Level_goals.GoalFlags(goal, LGO_GET, &flags, false);
  EXPECT_TRUE(flags & LGF_COMPLETED) << "entering the watched room completes the goal waiting for it";
  EXPECT_EQ(Objects[ship].room, 1);
  EXPECT_FALSE(Objects[ship].flags & OF_FROM_LEVEL);
  ASSERT_TRUE(Objects[ship].effects);
  EXPECT_TRUE(Objects[ship].effects->flags & EF_ROOM_CHANGED);
  EXPECT_FLOAT_EQ(Objects[ship].effects->room_change_time, 1.0f);
  // The effects record describes where the object came from: room 0 and x = 5, not room 1 and x =
  // 25. Both have to be saved before the move overwrites them.
  EXPECT_EQ(Objects[ship].effects->room_change_room, 0);
  EXPECT_FLOAT_EQ(Objects[ship].effects->room_change_pos.x, 5);

  // 100 * 0.0625 = 6.25 on both axes, so the position lies in row 6, column 6, the same cell as
  // the room number passed in. ObjSetPos is given both and they should agree.
  vector outside = {100, 5, 100};
  ObjSetPos(&Objects[ship], &outside, MAKE_ROOMNUM(6 * 256 + 6));
  EXPECT_FALSE(Objects[ship].effects->flags & EF_ROOM_CHANGED) << "a move to the terrain clears the mark";
  EXPECT_EQ(Terrain_cells[6 * 256 + 6].objects, ship);

  int robotless = make(OBJ_CAMERA);
  // Without recorded scripts the camera's events would leave no line, and the order of event
  // before game module could not be checked.
  ks_test::RecordScriptsOf(&Objects[robotless]);
  const int old_room = Objects[robotless].room;
  Calls().lines.clear();
  ObjSetPos(&Objects[robotless], &to, 1);
  ASSERT_EQ(Calls().lines.size(), 2u) << "not a player: no goal; event and game module (1300) only";
  EXPECT_EQ(Calls().lines[0], "event 115 slot " + std::to_string(robotless) + " room 1");
  // rfind with start 0 can match only at the very beginning, so this tests the prefix and leaves
  // the rest of the line open.
  EXPECT_EQ(Calls().lines[1].rfind("dll 1300 ", 0), 0u);
  EXPECT_EQ(RoomAtEvent(), old_room) << "the object's room still holds the old room during the event";

  FreeGameDLL();
  Calls().lines.clear();
  // This is again a room change, from 1 to 0, so the script event is still raised; only the game
  // module's line drops out.
  ObjSetPos(&Objects[robotless], &start, 0);
  EXPECT_EQ(Calls().lines.size(), 1u) << "no game module loaded: nothing is raised into one";
}

TEST_F(ObjectTable, StartUpBuildsTheCollisionTableAndEmptiesEveryRoomsLists) {
  // The tables are wiped first so that the entries read below can only have been written by
  // InitObjectSystem.
  memset(Collision_table, 0, sizeof Collision_table);
  memset(Collision_ray_row, 0, sizeof Collision_ray_row);
  // Leaves an object in room 0 and a stale effect index in room 1. Start-up must reset both list
  // heads to -1, since a leftover index would lead into a slot that is now free.
  make();
  Room_table[1].vis_effects = 3;
  InitObjectSystem();
  EXPECT_EQ(Collision_table[OBJ_WEAPON][OBJ_ROBOT], CR_SPHERE_MODEL);
  EXPECT_EQ(Collision_ray_row[OBJ_ROOM], CR_SPHERE_MODEL);
  EXPECT_EQ(Room_table[0].objects, -1);
  EXPECT_EQ(Room_table[1].vis_effects, -1);
  EXPECT_EQ(Objects[0].type, OBJ_NONE);
}

TEST_F(ObjectTable, CreationWritesTheDemoRecordAndPositionHistory) {
  int robot_kind = kind(OBJ_ROBOT, "Droid");
  vector pos = {5, 5, 5};
  int r = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(robot_kind), 0, &pos);
  ASSERT_GE(r, 0);
  EXPECT_TRUE(Calls().has("demo create 2 " + std::to_string(robot_kind) + " room 0 slot " + std::to_string(r)));
  ASSERT_GE(Obj_pos_history[r], 0) << "robots, weapons and debris keep a position history";
  // Each sample of a new record starts as the creation position, so reading the history of a young
  // object does not yield a position it never had.
  for (const vector& p : Pos_history_pool[Obj_pos_history[r]].pos) EXPECT_FLOAT_EQ(p.x, 5);
  int cam = make(OBJ_CAMERA);
  EXPECT_EQ(Obj_pos_history[cam], -1);
  int rec = Obj_pos_history[r];
  ObjDelete(r);
  EXPECT_EQ(Obj_pos_history[r], -1);
  // Free records form a stack with the count one past its top, so the record just released sits at
  // count - 1 and is the next to be reused.
  EXPECT_EQ(Pos_history_free[Pos_history_free_count - 1], rec) << "the record went back to the pool";
}

// Sampling has two steps: ObjStartPositionHistorySample decides whether a sample is due and fixes
// its index and time, then ObjRecordPositionHistory stores one object's position at that index.
// Recording before starting would overwrite the previous sample.
TEST_F(ObjectTable, PositionHistorySamplesEverySixtiethAndRestartsWhenTimeGoesBack) {
  int w = ObjCreate(OBJ_WEAPON, 0, 0, &Objects[0].pos);
  ASSERT_GE(w, 0);
  Game_time = 0.01f;
  EXPECT_FALSE(ObjStartPositionHistorySample()) << "less than 1/60 s since the last sample";
  // 1/60 s is about 0.0167, so 0.01 is too early and 0.02 is due. From 0.02 to 0.04 another 0.02 s
  // pass, so that sample is due as well.
  Game_time = 0.02f;
  EXPECT_TRUE(ObjStartPositionHistorySample());
  EXPECT_EQ(Pos_history_latest, 2) << "the newest sample steps backwards";
  Objects[w].pos.x = 42;
  ObjRecordPositionHistory(&Objects[w]);
  EXPECT_FLOAT_EQ(Pos_history_pool[Obj_pos_history[w]].pos[2].x, 42);
  EXPECT_FLOAT_EQ(Pos_history_times[2], 0.02f);
  Game_time = 0.04f;
  EXPECT_TRUE(ObjStartPositionHistorySample());
  EXPECT_EQ(Pos_history_latest, 1);
  // The elapsed time is now -0.04, which a plain "at least 1/60" test would refuse until the clock
  // passed 0.04 again. Time running backwards therefore starts a sample at once; the repeat call
  // with 0 s elapsed is refused.
  Game_time = 0.0f;  // a new level
  EXPECT_TRUE(ObjStartPositionHistorySample());
  EXPECT_EQ(Pos_history_latest, 0);
  EXPECT_TRUE(ObjStartPositionHistorySample() == false);
}

TEST_F(ObjectTable, PositionHistoryPoolRunsOutQuietlyAndReinitGivesRecordsBack) {
  std::vector<int> debris;
  for (int i = 0; i < MAX_POSITION_HISTORIES + 5; i++) debris.push_back(make(OBJ_DEBRIS));
  int with = 0;
  for (int d : debris) with += Obj_pos_history[d] >= 0;
  EXPECT_EQ(with, MAX_POSITION_HISTORIES) << "no free record: the object simply has none";
  // After 100 deletions the remaining debris number fewer than the pool's records, so after the
  // reinit even objects that had none before can get one.
  for (size_t i = 0; i < 100; i++) ObjDelete(debris[i]);
  ObjReinitPositionHistory();
  with = 0;
  for (int i = 0; i <= Highest_object_index; i++) with += Obj_pos_history[i] >= 0;
  EXPECT_EQ(with, MAX_POSITION_HISTORIES + 5 - 100) << "every remaining debris has its record again";
}

TEST_F(ObjectTable, DeleteDeadTellsEveryoneInOrderAndKeepsPlayers) {
  int parent = make(OBJ_CAMERA);
  int child = make(OBJ_CAMERA);
  ks_test::RecordScriptsOf(&Objects[parent]);
  ks_test::RecordScriptsOf(&Objects[child]);
  object& c = Objects[child];
  // The flags send the child through many branches of the deletion at once: goal, inventory,
  // attachment and network removal each leave their line in the record.
  c.flags |= OF_DEAD | OF_LEVEL_GOAL | OF_INVENTORY_OBJECT | OF_POLYGON_OBJECT | OF_ATTACHED | OF_MP_REMOVE_2;
  c.model_num = -1;
  c.attach_parent = Objects[parent].handle;
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  // The handle and type are copied now because ObjDeleteDead clears the slot, and the expected
  // lines need the values from before.
  std::string h = hex(c.handle);
  std::string slot = std::to_string(child);
  AddGoal(LIT_OBJECT, LIT_COND_OBJECT_GONE, static_cast<int>(c.handle));
  const uint32_t child_type = c.type;
  Calls().lines.clear();
  ObjDeleteDead();
  // The room pair in the dll line is read back from DLLInfo after the run, so the test fixes the
  // place and form of that entry but not the room values.
  std::vector<std::string> want = {
      "level event 128 goal 0",
      // The server passes the goal's completion on (multisafe id 158, packet 94).
      "mp send skip 0 join 12 bytes 5e 12 0 9e 1 0 0 0 0 0 c 4 0 0 0 0 0 0",
      "level event 12a goal 0",
      "event 127 slot " + std::to_string(parent) + " child " + h,
      // The server tells the clients of the detach: packet 88 with the child's slot.
      "mp send skip -1 join 10 bytes 58 5 0 " + hex(static_cast<uint32_t>(child)) + " 0",
      "event 105 slot " + slot + " dying 1",
      "dll 1301 " + h + " " + h + " " + std::to_string(DLLInfo.old_room) + "->" + std::to_string(DLLInfo.new_room),
      "detach slot " + slot,
      // The deletion that follows finds the scripts gone: no second destroyed event.
      "mp remove slot " + slot + " sound 1",
      // Packet 36: the object's number, its type and the sound flag, to the joined clients.
      "mp send skip -1 join 10 bytes 24 7 0 " + hex(static_cast<uint32_t>(child)) + " 0 " + hex(child_type) + " 1",
  };
  EXPECT_EQ(Calls().lines, want);
  EXPECT_EQ(Objects[child].type, OBJ_NONE);
  EXPECT_FALSE(Objects[child].flags & OF_ATTACHED);

  Ships[0].used = 1;
  Ships[0].model_handle = Ships[0].dying_model_handle = -1;
  Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
  int ship = ObjCreate(OBJ_PLAYER, 0, 0, &Objects[parent].pos);
  // The second argument sets OF_MP_REMOVE, so the removal is still reported for the ship although
  // its slot is kept. It is reported with sound 0, unlike the child above, which carried
  // OF_MP_REMOVE_2.
  SetObjectDeadFlag(&Objects[ship], true);
  EXPECT_TRUE(Objects[ship].flags & OF_MP_REMOVE);
  Calls().lines.clear();
  ObjDeleteDead();
  EXPECT_EQ(Objects[ship].type, OBJ_PLAYER) << "player objects are never deleted here";
  EXPECT_TRUE(Calls().has("mp remove slot " + std::to_string(ship) + " sound 0"));
}

TEST_F(ObjectTable, DeadGuideBotLeavesTheGuideBotTable) {
  int guide = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  Object_info[0] = Object_info[guide];  // kind 0 is a guide bot
  // The entry was copied to kind 0, so the slot it was allocated in is given back and only one
  // kind remains.
  Object_info[guide].type = OBJECT_INFO_TYPE_FREE;
  snprintf(Object_info[0].name, sizeof Object_info[0].name, "GuideBot");
  vector pos = {5, 5, 5};
  int bot = ObjCreate(OBJ_ROBOT, 0, 0, &pos);
  ASSERT_GE(bot, 0);
  // Entry 3 names the bot and entry 4 an unrelated value; only the entry whose handle matches the
  // dead object may be cleared.
  Buddy_handle[3] = Objects[bot].handle;
  Buddy_handle[4] = 12345;
  SetObjectDeadFlag(&Objects[bot]);
  ObjDeleteDead();
  EXPECT_EQ(Buddy_handle[3], OBJECT_HANDLE_NONE);
  EXPECT_EQ(Buddy_handle[4], 12345u);
  EXPECT_EQ(Objects[bot].type, OBJ_NONE);
}

TEST_F(ObjectTable, DeleteKeepsViewerCameraAndMissilesTrue) {
  int ship = make(OBJ_CAMERA);
  Objects[ship].id = 3;  // the shooter is player 3
  int cam = make(OBJ_CAMERA);
  Player_object = &Objects[ship];
  Viewer_object = &Objects[cam];
  Aux_camera_objnum = cam;
  ObjDelete(cam);
  // The viewer falls back to the player object, and the camera index to -1, so neither keeps
  // naming a freed slot.
  EXPECT_EQ(Viewer_object, Player_object);
  EXPECT_EQ(Aux_camera_objnum, -1);

  int w = ObjCreate(OBJ_WEAPON, 0, 0, &Objects[ship].pos, nullptr, Objects[ship].handle);
  // The shooter is a camera object, so the parent type is set by hand. Together with the shooter's
  // id 3 it leads the deletion to Players[3], whose two missile pointers would otherwise point to
  // a slot open for reuse.
  Objects[w].type_state.weapon.weapon_parent_type = OBJ_PLAYER;
  Players[3].guided_missile = &Objects[w];
  Players[3].timeout_missile = &Objects[w];
  OutputCapture out;
  ObjDelete(w);
  std::string text = out.text();
  EXPECT_EQ(Players[3].guided_missile, nullptr);
  EXPECT_EQ(Players[3].timeout_missile, nullptr);
  EXPECT_NE(text.find("Deleting a guided missile!"), std::string::npos);
  EXPECT_NE(text.find("Deleting a timeout missile!"), std::string::npos);
}

TEST_F(ObjectTable, ClientCannotDeleteServerObjects) {
  int o = make(OBJ_CAMERA);
  Objects[o].flags |= OF_SERVER_OBJECT;
  GameModeFlags = 4;
  Netgame.local_role = LR_CLIENT;
  NetPlayers[0].join_state = JOIN_PLAYING;
  {
    OutputCapture out;
    ObjDelete(o);
    EXPECT_NE(out.text().find("Illegally deleting server object! Objnum=" + std::to_string(o) + " type=9 id=0"),
              std::string::npos);
  }
  EXPECT_EQ(Objects[o].type, OBJ_CAMERA) << "refused: the object stays";
  // Only the join state changes between the two attempts, so it alone decides whether the client's
  // deletion goes through.
  NetPlayers[0].join_state = JOIN_LEAVING;
  ObjDelete(o);
  EXPECT_EQ(Objects[o].type, OBJ_NONE) << "a leaving client may clean up";

  int p = make(OBJ_CAMERA);
  Objects[p].flags |= OF_SERVER_OBJECT;
  NetPlayers[0].join_state = JOIN_PLAYING;
  // The client is playing again, a state in which ObjDelete refused above, yet freeing everything
  // has to succeed.
  FreeAllObjects();
  EXPECT_EQ(Objects[p].type, OBJ_NONE) << "freeing everything marks objects client-made first";
}

TEST_F(ObjectTable, ServerQueuesARespawnForADeletedPowerupOnItsSpot) {
  int k = kind(OBJ_POWERUP, "Shield");
  Object_info[k].respawn_scalar = 2;
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  Netgame.respawn_time = 60;
  vector pos = {5, 5, 5};
  int p = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(k), 0, &pos);
  Powerup_respawn_spots[0] = {pos, p, 0, 1, static_cast<int16_t>(k)};
  // Same position and same id as spot 0, with only the object number differing, so a match on
  // anything but the object number would wrongly free this spot too.
  Powerup_respawn_spots[1] = {pos, p + 1, 0, 1, static_cast<int16_t>(k)};
  Num_powerup_respawn_spots = 2;
  Game_time = 100;
  OutputCapture out;
  ObjDelete(p);
  EXPECT_NE(out.text().find("Adding powerup id " + std::to_string(k) + " to respawn list! count=1"), std::string::npos);
  ASSERT_EQ(Num_powerup_respawn_pending, 1);
  EXPECT_EQ(Powerup_respawn_pending[0].id, k);
  // Due time is now plus the respawn time scaled by the kind: 100 + 60 * 2 = 220.
  EXPECT_FLOAT_EQ(Powerup_respawn_pending[0].time, 220);
  EXPECT_EQ(Powerup_respawn_spots[0].used, 0);
  EXPECT_EQ(Powerup_respawn_spots[0].objnum, -1);
  EXPECT_EQ(Powerup_respawn_spots[1].used, 1) << "another spot is left alone";
}

TEST_F(ObjectTable, FullRespawnListDropsTheEntryInsteadOfOverrunning) {
  int k = kind(OBJ_POWERUP, "Shield");
  GameModeFlags = 4;
  Netgame.local_role = LR_SERVER;
  vector pos = {5, 5, 5};
  int p = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(k), 0, &pos);
  ASSERT_GE(p, 0);
  Powerup_respawn_spots[0] = {Objects[p].pos, p, 0, 1, 0};
  Num_powerup_respawn_spots = 1;
  // With MAX_RESPAWNS entries pending, the next one would land just past the end of the array. The
  // spot is released all the same, so it does not keep the number of a deleted object.
  Num_powerup_respawn_pending = MAX_RESPAWNS;
  ObjDelete(p);
  EXPECT_EQ(Num_powerup_respawn_pending, MAX_RESPAWNS);
  EXPECT_EQ(Powerup_respawn_spots[0].used, 0);
}

TEST_F(ObjectTable, TransientObjectsGoWhenTheLevelIsLeft) {
  Weapons[3].used = 1;
  Weapons[3].flags = WF_KEEP_ACROSS_LEVELS;
  Weapons[4].used = 1;
  vector pos = {5, 5, 5};
  int kept_weapon = ObjCreate(OBJ_WEAPON, 3, 0, &pos);
  int lost_weapon = ObjCreate(OBJ_WEAPON, 4, 0, &pos);
  int fb = ObjCreate(OBJ_FIREBALL, FB_SMOKE_PUFF, 0, &pos);
  int shard = make(OBJ_SHARD);
  int cam = make(OBJ_CAMERA);
  int dying = make(OBJ_CAMERA);
  // The other camera survives, so it is this flag and not the type that makes the object go.
  Objects[dying].flags |= OF_DYING;
  ClearTransientObjects();
  EXPECT_EQ(Objects[kept_weapon].type, OBJ_WEAPON);
  EXPECT_EQ(Objects[lost_weapon].type, OBJ_NONE);
  EXPECT_EQ(Objects[fb].type, OBJ_NONE);
  EXPECT_EQ(Objects[shard].type, OBJ_NONE);
  EXPECT_EQ(Objects[cam].type, OBJ_CAMERA);
  EXPECT_EQ(Objects[dying].type, OBJ_NONE);
}

TEST_F(ObjectTable, PerTypeDefaultsAndRefusedTypes) {
  vector pos = {5, 5, 5};
  int fb = ObjCreate(OBJ_FIREBALL, FB_BLACK_SMOKE, 0, &pos);
  EXPECT_EQ(Objects[fb].control_type, CT_FIREBALL);
  EXPECT_EQ(Objects[fb].render_type, RT_FIREBALL);
  EXPECT_FLOAT_EQ(Objects[fb].size, 1.0f);
  EXPECT_FLOAT_EQ(Objects[fb].life_left, 0.7f);
  EXPECT_TRUE(Objects[fb].flags & OF_USES_LIFELEFT);
  // Valid ids run from 0 to NUM_FIREBALLS - 1, so this is the first one out of range.
  EXPECT_EQ(ObjCreate(OBJ_FIREBALL, NUM_FIREBALLS, 0, &pos), -1) << "no such fireball";

  int shard = make(OBJ_SHARD);
  EXPECT_EQ(Objects[shard].movement_type, MT_PHYSICS);
  EXPECT_EQ(Objects[shard].phys.phys_flags, 0x84u);
  EXPECT_FLOAT_EQ(Objects[shard].phys.restitution, 0.3f);
  EXPECT_FLOAT_EQ(Objects[shard].life_left, 10);

  int debris = make(OBJ_DEBRIS);
  EXPECT_EQ(Objects[debris].control_type, CT_DEBRIS);
  EXPECT_EQ(Objects[debris].model_num, -1);
  ASSERT_TRUE(Objects[debris].effects);
  EXPECT_EQ(Objects[debris].effects->flags, EF_TRACK_ROOM_CHANGE);

  EXPECT_FLOAT_EQ(Objects[make(OBJ_VIEWER)].size, 5);
  EXPECT_FLOAT_EQ(Objects[make(OBJ_WAYPOINT)].size, 0.5f);
  EXPECT_EQ(Objects[make(OBJ_SOUNDSOURCE)].control_type, CT_SOUNDSOURCE);
  int marker = make(OBJ_MARKER);
  EXPECT_FLOAT_EQ(Objects[marker].shields, 100);
  EXPECT_EQ(Objects[marker].render_type, RT_POLYOBJ);
  // For a room object the id is the number of the room it stands for, here 1, which is also the
  // room it is placed in.
  int room_obj = ObjCreate(OBJ_ROOM, 1, 1, &pos);
  EXPECT_EQ(Objects[room_obj].render_type, RT_ROOM);
  Room_table[1].bbox_min = {20, 0, 0};
  Room_table[1].bbox_max = {40, 20, 20};
  Room_boxes_epoch++;
  ObjSetAABB(&Objects[room_obj]);
  EXPECT_FLOAT_EQ(Objects[room_obj].aabb_max.x, 40) << "a room object's box is its room's";

  // Taken before the refused creations: a type is refused after a slot has been claimed, so a
  // missing release would show up as a higher count.
  int used = Num_used_objects;
  for (uint8_t t : {uint8_t{0}, OBJ_GHOSTPLAYER, uint8_t{13}, uint8_t{14}, OBJ_TRANSIENT_19, OBJ_GHOST, OBJ_OBSERVER,
                    uint8_t{23}, uint8_t{26}, uint8_t{200}})
    EXPECT_EQ(ObjCreate(t, 0, 0, &pos), -1) << int{t};
  EXPECT_EQ(Num_used_objects, used) << "a refused object gives its slot back";
  EXPECT_EQ(ObjCreate(OBJ_CAMERA, 0, MAX_ROOMS, &pos), -1) << "no such room";
}

TEST_F(ObjectTable, QueriesCountLiveObjects) {
  make(OBJ_CAMERA);
  int b = make(OBJ_WAYPOINT);
  make(OBJ_CAMERA);
  Objects[b].id = 7;
  EXPECT_EQ(ObjCountType(OBJ_CAMERA), 2);
  EXPECT_EQ(ObjCountTypeID(OBJ_WAYPOINT, 7), 1);
  EXPECT_EQ(ObjFindFirstOfType(OBJ_WAYPOINT), &Objects[b]);
  ObjGhostObject(b);
  EXPECT_EQ(ObjFindFirstOfType(OBJ_WAYPOINT), nullptr) << "ghosts are not counted by type";
  EXPECT_EQ(ObjFindFirstOfType(OBJ_DOOR), nullptr);
}

TEST_F(ObjectTable, PlayerCreatedInARoomBecomesPlayerAndViewer) {
  Ships[2].used = 1;
  Ships[2].size = 4;
  Ships[2].model_handle = Ships[2].dying_model_handle = -1;
  Ships[2].medium_model_handle = Ships[2].low_model_handle = -1;
  // Player 0 flies ship 2, so that is the ship set up above; the new object takes over both global
  // pointers.
  Players[0].ship_index = 2;
  int p = ObjCreatePlayerInRoom(1);
  ASSERT_GE(p, 0);
  EXPECT_EQ(Player_object, &Objects[p]);
  EXPECT_EQ(Viewer_object, &Objects[p]);
  EXPECT_FLOAT_EQ(Objects[p].pos.x, 30) << "the room's centre";
  EXPECT_EQ(ObjCreatePlayerInRoom(7), -1) << "an unused room";
}

}  // namespace
