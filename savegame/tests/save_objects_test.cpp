// The objects and player blocks of saved games: a played level's object table, markers, linked
// queue, AI paths and route, and player 0 written and read into a freshly loaded level in the same
// and in a rotated table order; the older block without the children-present value; the images of
// the object parts, the AI record, the battery state and the player record; damaged blocks refused
// with the table left whole; and a seeded mutation run per reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_record_pack.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "objects/object_pack.h"
#include "player/player_pack.h"
#include "savegame/save_blocks.h"
#include "savegame/save_xlate.h"
#include "savegame/tests/save_level_fixture.h"
#include "tests/support/bytes.h"
#include "world/terrain.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"

namespace {

using namespace ks_save_fixture;

// The first offset at which two files differ, -1 when they are equal (a short message on failure).
long FirstDifference(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

int LoadObjects(const std::string& bytes, int version = 2) {
  return ReadBytes(bytes, [version](CFILE* f) { return LGSObjects(f, version); });
}

// Every object list of a room or cell holds only objects of that place, linked both ways, and
// every object in use is in exactly one list; the big-object list holds the big ones.
void ExpectTableWhole() {
  std::set<int> listed;
  auto walk = [&](int head, int32_t room) {
    int prev = -1;
    for (int i = head; i != -1; i = Objects[i].next) {
      ASSERT_GE(i, 0);
      ASSERT_LT(i, MAX_OBJECTS);
      ASSERT_NE(Objects[i].type, OBJ_NONE);
      ASSERT_EQ(Objects[i].room, room);
      ASSERT_EQ(Objects[i].prev, prev);
      ASSERT_TRUE(listed.insert(i).second);
      prev = i;
    }
  };
  for (int r = 0; r < MAX_ROOMS; r++) walk(Room_table[r].objects, r);
  walk(Terrain_cells[CELLNUM(OUTSIDE_CELL)].objects, OUTSIDE_CELL);
  int in_use = 0, highest = -1;
  for (int i = 0; i < MAX_OBJECTS; i++)
    if (Objects[i].type != OBJ_NONE) in_use++, highest = i;
  EXPECT_EQ(static_cast<int>(listed.size()), in_use);
  EXPECT_EQ(Highest_object_index, highest);
  EXPECT_EQ(Num_used_objects, in_use);
  for (int b = 0; b < Num_big_objects; b++) EXPECT_TRUE(Objects[Big_object_list[b]].flags & OF_BIG_OBJECT);
}

class SaveObjects : public ::testing::Test {
 protected:
  void TearDown() override {
    ClearObjects();
    Players[0] = player{};
    AIDynamicPathsReset();
    for (int h : bitmaps_) bm_FreeBitmap(h);
    VisEffectDeleteAll();
    SpewInit();
    DestroyAllMatcens();
    InitTriggers();
    ks_test::ClearKitRooms();
    ClearTables();
  }

  // A fresh level in table order `rotate`, as its level file leaves it.
  void Fresh(int rotate) {
    ASSERT_TRUE(BuildLevel(rotate));
    BuildObjects(rotate);
  }
  // The blocks that carry objects, in file order: tables, rooms (which empty the object lists),
  // objects, player.
  std::string Save() {
    return WriteBytes(dir_.file("block.bin"), [](CFILE* f) {
      SGSXlateTables(f);
      SGSRooms(f);
      SGSObjects(f);
      SGSPlayers(f);
    });
  }
  static int Load(const std::string& bytes) {
    return ReadBytes(bytes, [](CFILE* f) {
      int r = LGSXlateTables(f);
      if (r == 0) r = LGSRooms(f);
      if (r == 0) r = LGSObjects(f, 2);
      if (r == 0) r = LGSPlayers(f);
      EXPECT_TRUE(r != 0 || cf_AtEnd(f));
      return r;
    });
  }
  // Two fireball images loaded from files, "spark" and "glow", in the other order when `swapped`;
  // the handle of "spark".
  int FireballImages(bool swapped) {
    static const bool initted = (bm_InitBitmaps(), true);
    (void)initted;
    for (int h : bitmaps_) bm_FreeBitmap(h);
    bitmaps_.clear();
    for (const char* name : {swapped ? "glow.tga" : "spark.tga", swapped ? "spark.tga" : "glow.tga"}) {
      const std::string path = dir_.file(name);
      const std::vector<uint8_t> image =
          ks_test::tga_image(2, 2, {0xff0000ff, 0xff00ff00, 0xffff0000, 0xffffffff}, true).data();
      if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(image.data(), 1, image.size(), f);
        fclose(f);
      }
      const int h = bm_AllocLoadFileBitmap(path.c_str(), 0);
      EXPECT_GT(h, 0);
      bitmaps_.push_back(h);
    }
    return bitmaps_[swapped ? 1 : 0];
  }

  std::vector<int> bitmaps_;
  ks_test::TempDir dir_;
};

// A played level's objects come back into a fresh level slot for slot and handle for handle, in
// the same table order and in a rotated one: kinds, models, textures, doors, weapons, ships and
// fireball images keep their names. Saving the rotated load and reading it back into the first
// order gives the first file again, byte for byte.
TEST_F(SaveObjects, RoundTripInSameAndRotatedTableOrder) {
  Fresh(0);
  const int spark = FireballImages(false);
  PlayObjects(0);
  Objects[FIREBALL_SLOT].type_state.fireball.fireball_image = spark;
  const std::string spark_name = GameBitmaps[spark].name;
  ASSERT_FALSE(spark_name.empty());
  light_info* door_light = nullptr;
  const std::string saved = Save();

  for (int rotate : {0, 3}) {
    SCOPED_TRACE(rotate);
    Fresh(rotate);
    FireballImages(rotate != 0);
    door_light = Objects[DOOR_SLOT].own_lighting;
    ASSERT_EQ(Load(saved), 0);
    ExpectTableWhole();
    EXPECT_EQ(Highest_object_index, MARKER_SLOT);
    for (int free_slot : {LEVEL_ROBOT_SLOT, 11, LEVEL_CLUTTER_SLOT}) EXPECT_EQ(Objects[free_slot].type, OBJ_NONE);

    const object& robot = Objects[ROBOT_SLOT];
    EXPECT_EQ(robot.handle, ROBOT_SLOT | 2 * HANDLE_COUNT_INCREMENT);
    EXPECT_STREQ(Object_info[robot.id].name, "Robot 1");
    EXPECT_STREQ(Poly_models[robot.model_num].name, "model1.oof");
    EXPECT_STREQ(Textures[robot.texture_override].name, "Wall 6");
    EXPECT_STREQ(robot.name, "Guard");
    EXPECT_STREQ(robot.custom_module_name, "guardmod");
    EXPECT_STREQ(robot.custom_script_name, "Patrol");
    ASSERT_NE(robot.own_lighting, nullptr);
    EXPECT_EQ(robot.own_lighting->timebits, 0xa5u);
    ASSERT_NE(robot.attach_children, nullptr);
    EXPECT_EQ(robot.attach_children[0], Objects[CHILD_SLOT].handle);
    EXPECT_EQ(robot.attach_children[1], OBJECT_HANDLE_NONE);
    ASSERT_NE(robot.weapon_batteries, nullptr);
    EXPECT_EQ(robot.weapon_batteries[1].cur_firing_mask, 1);
    EXPECT_EQ(robot.num_turrets, 2);
    EXPECT_NE(robot.turret_angles, nullptr);
    EXPECT_EQ(robot.contains_type, OBJ_POWERUP);
    EXPECT_TRUE(robot.flags & OF_SERVER_OBJECT);
    EXPECT_TRUE(robot.anim_update.flags & ASR_WAITING);
    ASSERT_NE(robot.ai, nullptr);
    EXPECT_EQ(robot.ai->target_handle, Objects[SHIP_SLOT].handle);
    EXPECT_EQ(robot.ai->goals[1].enablers[1].mask, 0x30u);
    EXPECT_EQ(robot.ai->memory[2].times_hit, 4);

    EXPECT_STREQ(Weapons[Objects[CHILD_SLOT].id].name, "Laser 5");
    EXPECT_EQ(Objects[CHILD_SLOT].link.parent_handle, robot.handle);
    EXPECT_STREQ(Doors[Objects[DOOR_SLOT].id].name, "Hatch 2");
    EXPECT_STREQ(Object_info[Objects[CELL_SLOT].id].name, "Robot 2");
    EXPECT_STREQ(Textures[Objects[SHARD_SLOT].type_state.shard.shard_tmap].name, "Wall 7");
    EXPECT_STREQ(GameBitmaps[Objects[FIREBALL_SLOT].type_state.fireball.fireball_image].name, spark_name.c_str());
    if (rotate != 0) EXPECT_NE(Objects[FIREBALL_SLOT].type_state.fireball.fireball_image, spark);
    EXPECT_EQ(Objects[SHOCKWAVE_SLOT].shockwave_hit_mask[46], 0x80000000u);
    EXPECT_EQ(Objects[CELL_SLOT].room, OUTSIDE_CELL);
    // The level's door stays in place with what it owned; the file's values go into it.
    EXPECT_EQ(Objects[DOOR_SLOT].own_lighting, door_light);
    EXPECT_TRUE(Objects[BIG_ROOM_SLOT].flags & OF_BIG_OBJECT);
    EXPECT_FALSE(Objects[SMALL_ROOM_SLOT].flags & OF_BIG_OBJECT);

    EXPECT_STREQ(Marker_messages[1], "Loot here");
    EXPECT_TRUE(Marker_message_pending);
    EXPECT_EQ(Num_linked_objects, 1);
    EXPECT_EQ(Linked_object_list[0], CHILD_SLOT);
    EXPECT_EQ(AI_dynamic_paths[3].owner, static_cast<int32_t>(robot.handle));
    EXPECT_EQ(AI_dynamic_paths[3].room[1], 3);
    EXPECT_EQ(AI_route_count, 3);
    EXPECT_EQ(AI_route[2], 3);

    const player& p = Players[0];
    EXPECT_STREQ(p.callsign, "Pilot");
    EXPECT_EQ(p.guided_missile, &Objects[CHILD_SLOT]);
    EXPECT_STREQ(Ships[p.ship_index].name, "Ship 4");
    EXPECT_EQ(p.ammo[10], 7);
    EXPECT_EQ(Player_object, &Objects[SHIP_SLOT]);
    ASSERT_NE(Objects[SHIP_SLOT].weapon_batteries, nullptr);
    EXPECT_EQ(Objects[SHIP_SLOT].weapon_batteries[20].last_fire_time, 20);

    if (rotate == 0) {
      EXPECT_EQ(FirstDifference(Save(), saved), -1);
    } else {
      const std::string rotated = Save();
      Fresh(0);
      FireballImages(false);
      ASSERT_EQ(Load(rotated), 0);
      EXPECT_EQ(FirstDifference(Save(), saved), -1);
    }
  }
}

// A block of the first format has no children-present value: a non-zero attach count is followed
// by the handles. In the current format an object whose model has attach points but no children
// array writes the count and 0, and loads without the array.
TEST_F(SaveObjects, FirstFormatBlockAndMissingChildren) {
  Fresh(0);
  PlayObjects(0);
  const std::string tables = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  ASSERT_EQ(ReadBytes(tables, LGSXlateTables), 0);
  const std::string v2 = WriteBytes(dir_.file("block.bin"), SGSObjects);
  const std::string pattern =
      ks_test::Bytes().i32(2).i32(1).u32(CHILD_SLOT | 4 * HANDLE_COUNT_INCREMENT).i32(-1).as_string();
  const size_t at = v2.find(pattern);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(v2.find(pattern, at + 1), std::string::npos);
  std::string v1 = v2;
  v1.erase(at + 4, 4);

  Fresh(0);
  ASSERT_EQ(LoadObjects(v1, 1), 0);
  ExpectTableWhole();
  ASSERT_NE(Objects[ROBOT_SLOT].attach_children, nullptr);
  EXPECT_EQ(Objects[ROBOT_SLOT].attach_children[0], CHILD_SLOT | 4 * HANDLE_COUNT_INCREMENT);
  EXPECT_EQ(FirstDifference(WriteBytes(dir_.file("block.bin"), SGSObjects), v2), -1);

  free(Objects[ROBOT_SLOT].attach_children);
  Objects[ROBOT_SLOT].attach_children = nullptr;
  const std::string without = WriteBytes(dir_.file("block.bin"), SGSObjects);
  EXPECT_NE(without.find(ks_test::Bytes().i32(2).i32(0).u8(1).as_string()), std::string::npos);
  Fresh(0);
  ASSERT_EQ(LoadObjects(without), 0);
  EXPECT_EQ(Objects[ROBOT_SLOT].attach_children, nullptr);
  EXPECT_EQ(FirstDifference(WriteBytes(dir_.file("block.bin"), SGSObjects), without), -1);
}

}  // namespace

// ---- Hostile blocks ----

namespace {

// A one-object level: a clutter object in slot 0, no model, all marker texts empty. Its objects
// block has a fixed layout: the header, then one entry of ENTRY_BYTES.
constexpr int MARKER_BYTES = MAX_MARKER_MESSAGES * 3;  // length 1 and the NUL each
constexpr int HIGHEST_AT = 4 + 2 + MARKER_BYTES;
constexpr int QUEUE_AT = HIGHEST_AT + 2;                     // capacity, count, 1500 entries
constexpr int PATHS_AT = QUEUE_AT + 8 + 4 * MAX_OBJECTS;     // count, nodes, 50 paths
constexpr int ROUTE_AT = PATHS_AT + 8 + 50 * (8 + 50 * 16);  // capacity, length, 400 rooms
constexpr int ENTRY_AT = ROUTE_AT + 8 + 4 * AI_MAX_ROUTE;
constexpr int ENTRY_BYTES = 583;
// Offsets inside that entry.
enum : int {
  E_TYPE = 4,
  E_LIGHTING = 5,
  E_OWN_LIGHT = 6,
  E_HANDLE = 7,
  E_SAVED_TYPE = 11,
  E_ROOM = 12,
  E_POS = 16,
  E_ORIENT = 40,
  E_NAME = 76,
  E_ID = 77,
  E_CONTROL = 83,
  E_MOVEMENT = 84,
  E_RENDER = 85,
  E_SIZE = 88,
  E_ATTACH_COUNT = 123,
  E_ATTACH_KIND = 127,
  E_BOUNDS = 134,
  E_PHYS_SIZE = 182,
  E_PHYS = 184,
  E_TYPE_SIZE = 372,
  E_AI = 470,
  E_RENDER_SIZE = 471,
  E_SIZE_AGAIN = 577,
  E_BATTERIES = 581,
  E_EFFECTS = 582
};

struct Patch {
  int at;
  int64_t value;
  int width;  // 1, 2 or 4 bytes; 0: a float NaN
};
struct HostileCase {
  const char* what;
  std::vector<Patch> patches;
  int want;
  int cut = -1;  // the block ends here
};

std::string Patched(std::string bytes, const HostileCase& c) {
  for (const Patch& p : c.patches) {
    if (p.width == 0) {
      const float nan = std::numeric_limits<float>::quiet_NaN();
      memcpy(&bytes[static_cast<size_t>(p.at)], &nan, 4);
    } else {
      memcpy(&bytes[static_cast<size_t>(p.at)], &p.value, static_cast<size_t>(p.width));
    }
  }
  if (c.cut >= 0) bytes.resize(static_cast<size_t>(c.cut));
  return bytes;
}

}  // namespace

// Damaged and hostile objects blocks: each answers its code, and whatever it answers, the table
// is whole afterwards (every object in use linked, the free slots rebuilt), the restore flag is
// down and the level end frees it (under the sanitizer build).
TEST_F(SaveObjects, HostileObjectBlocksAreRefused) {
  Fresh(0);
  ClearObjects();
  PlaceObject(0, OBJ_CLUTTER, Slot(3, 0), 0, {1, 2, 3});
  LinkObjects();
  const std::string tables = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  const std::string valid = WriteBytes(dir_.file("block.bin"), SGSObjects);
  ASSERT_EQ(static_cast<int>(valid.size()), ENTRY_AT + ENTRY_BYTES);
  const int E = ENTRY_AT;
  const uint32_t cell_65536 = 0x80010000u;
  const HostileCase cases[] = {
      {"whole", {}, 0},
      {"65 marker texts", {{4, 65, 2}}, 2},
      {"marker text of 41 bytes", {{6, 41, 2}}, 2},
      {"highest object 1500", {{HIGHEST_AT, 1500, 2}}, 2},
      {"highest object -2", {{HIGHEST_AT, -2, 2}}, 2},
      {"queue of 1501", {{QUEUE_AT, 1501, 4}}, 2},
      {"queue count above capacity", {{QUEUE_AT + 4, 1501, 4}}, 2},
      {"queued object 1500", {{QUEUE_AT + 4, 1, 4}, {QUEUE_AT + 8, 1500, 4}}, 2},
      {"path count past the file", {{PATHS_AT, 0x7fffffff, 4}}, 2},
      {"nodes per path past the file", {{PATHS_AT + 4, 100000, 4}}, 2},
      {"negative path count", {{PATHS_AT, -1, 4}}, 2},
      {"path of 51 nodes", {{PATHS_AT + 8, 51, 2}}, 2},
      {"path node not finite", {{PATHS_AT + 16, 0, 0}}, 2},
      {"route capacity past the file", {{ROUTE_AT, 0x40000000, 4}}, 2},
      {"route of 401 rooms", {{ROUTE_AT + 4, 401, 4}}, 2},
      {"type 13", {{E + E_TYPE, 13, 1}}, 2},
      {"type 0", {{E + E_TYPE, 0, 1}}, 2},
      {"lighting type 3", {{E + E_LIGHTING, 3, 1}}, 2},
      {"own-lighting byte 2", {{E + E_OWN_LIGHT, 2, 1}}, 2},
      {"handle of slot 1", {{E + E_HANDLE, 1 | 0x800, 4}}, 5},
      {"saved type 13", {{E + E_SAVED_TYPE, 13, 1}}, 2},
      {"unused room", {{E + E_ROOM, 2, 4}}, 2},
      {"room past the level", {{E + E_ROOM, 99, 4}}, 2},
      {"no room", {{E + E_ROOM, -1, 4}}, 2},
      {"cell past the grid", {{E + E_ROOM, cell_65536, 4}}, 2},
      {"position not finite", {{E + E_POS, 0, 0}}, 2},
      {"orientation not finite", {{E + E_ORIENT + 20, 0, 0}}, 2},
      {"name of 128 bytes", {{E + E_NAME, 128, 1}}, 2},
      {"name past the file", {{E + E_NAME, 127, 1}}, 2, E + 200},
      {"kind past its table", {{E + E_ID, 950, 2}}, 2},
      {"control type 3", {{E + E_CONTROL, 3, 1}}, 2},
      {"movement type 3", {{E + E_MOVEMENT, 3, 1}}, 2},
      {"render type 4", {{E + E_RENDER, 4, 1}}, 2},
      {"render type 200", {{E + E_RENDER, 200, 1}}, 2},
      {"size not finite", {{E + E_SIZE, 0, 0}}, 2},
      {"attach points without a model", {{E + E_ATTACH_COUNT, 1, 4}}, 2},
      {"negative attach points", {{E + E_ATTACH_COUNT, -1, 4}}, 2},
      {"attach kind 3", {{E + E_ATTACH_KIND, 3, 1}}, 2},
      {"bounds not finite", {{E + E_BOUNDS + 8, 0, 0}}, 2},
      {"physics size 187", {{E + E_PHYS_SIZE, 187, 2}}, 2},
      {"physics not finite", {{E + E_PHYS + 4, 0, 0}}, 2},
      {"type-specific size 95", {{E + E_TYPE_SIZE, 95, 2}}, 2},
      {"AI record of the wrong size", {{E + E_AI, 1, 1}}, 2},
      {"AI byte 2", {{E + E_AI, 2, 1}}, 2},
      {"render size 105", {{E + E_RENDER_SIZE, 105, 2}}, 2},
      {"size again not finite", {{E + E_SIZE_AGAIN, 0, 0}}, 2},
      {"battery records past the file", {{E + E_BATTERIES, 1, 1}}, 2},
      {"effects record past the file", {{E + E_EFFECTS, 1, 1}}, 2},
      {"effects byte 2", {{E + E_EFFECTS, 2, 1}}, 2},
      {"cut inside the header", {}, 2, PATHS_AT + 100},
      {"cut inside the entry", {}, 2, E + 300},
      {"cut before the entry", {}, 2, E},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(0);
    ASSERT_EQ(ReadBytes(tables, LGSXlateTables), 0);
    EXPECT_EQ(LoadObjects(Patched(valid, c)), c.want);
    EXPECT_FALSE(Restore_in_progress);
    ExpectTableWhole();
    if (c.want == 0) EXPECT_EQ(Objects[0].type, OBJ_CLUTTER);
  }

  // Battery records beyond the object's batteries are read and dropped: a clutter object without
  // a model keeps none, and the block still ends where it should.
  std::string extra = valid;
  extra[static_cast<size_t>(E + E_BATTERIES)] = 2;
  uint8_t record[DYNAMIC_WB_IMAGE_SIZE];
  DynamicWBPack(dynamic_wb_info{}, record);
  extra.insert(static_cast<size_t>(E + E_BATTERIES + 1),
               std::string(reinterpret_cast<char*>(record), sizeof record) +
                   std::string(reinterpret_cast<char*>(record), sizeof record));
  Fresh(0);
  ASSERT_EQ(ReadBytes(tables, LGSXlateTables), 0);
  ASSERT_EQ(ReadBytes(extra, [](CFILE* f) { return LGSObjects(f, 2) == 0 && cf_AtEnd(f) ? 0 : -1; }), 0);
  EXPECT_EQ(Objects[0].weapon_batteries, nullptr);
}

// The block's layout where the format allows more than the tables hold: free slots take five
// bytes (marker and type); 60 stored paths of 60 nodes keep the first 50 of each and pass over
// the rest; a route of 410 keeps its first 400 rooms; and the block still ends where it should.
TEST_F(SaveObjects, FreeSlotsAndOversizedPools) {
  Fresh(0);
  ClearObjects();
  PlaceObject(2, OBJ_CLUTTER, Slot(3, 0), 0, {1, 2, 3});
  LinkObjects();
  AI_dynamic_paths[49].num_nodes = 50;
  AI_dynamic_paths[49].pos[49] = {7, 8, 9};
  AI_route[399] = 3;
  const std::string tables = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  const std::string valid = WriteBytes(dir_.file("block.bin"), SGSObjects);
  ASSERT_EQ(static_cast<int>(valid.size()), ENTRY_AT + 5 + 5 + ENTRY_BYTES);
  EXPECT_EQ(valid.substr(ENTRY_AT, 10), ks_test::Bytes().u32(0x00BADB0B).u8(255).u32(0x00BADB0B).u8(255).as_string());

  // Rebuild the pools section with 60 paths of 60 nodes and a route of 410.
  ks_test::Bytes pools;
  pools.i32(60).i32(60);
  for (int p = 0; p < 60; p++) {
    pools.i16(p == 49 ? 50 : 0).i16(0).i32(-1);
    for (int n = 0; n < 60; n++) {
      const float v = p == 49 && n == 49 ? 7.0f : (p >= 50 || n >= 50 ? 99.0f : 0.0f);
      pools.f32(v).f32(v).f32(v).i32(p >= 50 || n >= 50 ? 5 : 0);
    }
  }
  pools.i32(410).i32(400);
  for (int r = 0; r < 410; r++) pools.i32(r == 399 ? 3 : (r >= 400 ? 7 : 0));
  const std::string oversized = valid.substr(0, PATHS_AT) + pools.as_string() + valid.substr(ENTRY_AT);

  Fresh(0);
  ASSERT_EQ(ReadBytes(tables, LGSXlateTables), 0);
  ASSERT_EQ(ReadBytes(oversized, [](CFILE* f) { return LGSObjects(f, 2) == 0 && cf_AtEnd(f) ? 0 : -1; }), 0);
  EXPECT_EQ(AI_dynamic_paths[49].num_nodes, 50);
  EXPECT_EQ(AI_dynamic_paths[49].pos[49].x, 7.0f);
  for (const dynamic_path& p : AI_dynamic_paths)
    for (int n = 0; n < MAX_NODES_PER_DYNAMIC_PATH; n++) ASSERT_NE(p.pos[n].x, 99.0f);
  EXPECT_EQ(AI_route_count, 400);
  EXPECT_EQ(AI_route[399], 3);
  EXPECT_EQ(Highest_object_index, 2);
  EXPECT_EQ(Objects[0].type, OBJ_NONE);
  ExpectTableWhole();
}

// An object's battery records go into a new array of one record per battery it has; a record the
// battery code cannot run is refused and the object keeps what it had.
TEST_F(SaveObjects, WeaponBatteryRecords) {
  Fresh(0);
  object& robot = PlaceObject(ROBOT_SLOT, OBJ_ROBOT, Slot(1, 0), 0, {1, 1, 1});
  GiveModel(robot, Slot(ATTACH_MODEL, 0));
  LinkObjects();
  uint8_t good[DYNAMIC_WB_IMAGE_SIZE], bad[DYNAMIC_WB_IMAGE_SIZE];
  dynamic_wb_info wb{};
  wb.cur_firing_mask = 3;
  wb.turret_position[7] = 0.5f;
  DynamicWBPack(wb, good);
  memcpy(bad, good, sizeof bad);
  bad[4] = MAX_WB_FIRING_MASKS;
  auto records = [](int count, const uint8_t* image, int n) {
    std::string s(1, static_cast<char>(count));
    for (int i = 0; i < n; i++) s.append(reinterpret_cast<const char*>(image), DYNAMIC_WB_IMAGE_SIZE);
    return s;
  };
  auto read = [&](const std::string& bytes) {
    return ReadBytes(bytes, [&](CFILE* f) {
      const int r = LGSWeaponBatteries(f, &robot);
      return r == 0 && !cf_AtEnd(f) ? -1 : r;
    });
  };
  ASSERT_EQ(read(records(3, good, 3)), 0);
  ASSERT_NE(robot.weapon_batteries, nullptr);
  EXPECT_EQ(robot.weapon_batteries[1].cur_firing_mask, 3);
  EXPECT_EQ(robot.weapon_batteries[1].turret_position[7], 0.5f);
  dynamic_wb_info* kept = robot.weapon_batteries;
  EXPECT_EQ(read(records(1, bad, 1)), 2);
  EXPECT_EQ(robot.weapon_batteries, kept);
  EXPECT_EQ(read(records(2, good, 1)), 2);
  // Fewer records than batteries: the battery code walks every battery, the missing one never fired.
  ASSERT_EQ(read(records(1, good, 1)), 0);
  ASSERT_NE(robot.weapon_batteries, nullptr);
  EXPECT_EQ(robot.weapon_batteries[0].cur_firing_mask, 3);
  EXPECT_EQ(robot.weapon_batteries[1].last_fire_time, -1.0f);
  EXPECT_EQ(robot.weapon_batteries[1].flags, DWBF_ENABLED);
  ASSERT_EQ(read(records(0, good, 0)), 0);
  EXPECT_EQ(robot.weapon_batteries, nullptr);
}

// The player block: the image's references come back through handles (a handle whose object is
// gone gives none, never a pointer out of the file), the ship by name, the logo slot stays the
// running program's; a wrong size or an image the player code cannot run is refused.
TEST_F(SaveObjects, PlayerBlock) {
  Fresh(0);
  PlayObjects(0);
  Players[0].timeout_missile = &Objects[CHILD_SLOT];
  Players[0].custom_texture = 77;
  const std::string tables = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  const std::string block = WriteBytes(dir_.file("block.bin"), SGSPlayers);
  ASSERT_EQ(ReadBytes(tables, LGSXlateTables), 0);
  uint32_t guided;
  memcpy(&guided, block.data() + 2 + PLAYER_IMAGE_GUIDED_AT, 4);
  EXPECT_EQ(guided, Objects[CHILD_SLOT].handle);

  Players[0] = player{};
  Players[0].custom_texture = 12;
  ASSERT_EQ(ReadBytes(block, LGSPlayers), 0);
  EXPECT_EQ(Players[0].guided_missile, &Objects[CHILD_SLOT]);
  EXPECT_EQ(Players[0].timeout_missile, &Objects[CHILD_SLOT]);
  EXPECT_EQ(Players[0].custom_texture, 12);
  EXPECT_EQ(Players[0].score, 1234);
  EXPECT_EQ(Players[0].num_balls, 2);

  // The missile is gone and its slot holds another object: the references come back empty.
  ObjDelete(CHILD_SLOT);
  PlaceObject(CHILD_SLOT, OBJ_WEAPON, Slot(5, 0), 0, {1, 1, 1}, 9);
  LinkObjects();
  ASSERT_EQ(ReadBytes(block, LGSPlayers), 0);
  EXPECT_EQ(Players[0].guided_missile, nullptr);
  EXPECT_EQ(Players[0].timeout_missile, nullptr);

  const struct {
    const char* what;
    int at;  // in the block (the image starts at 2)
    std::vector<uint8_t> bytes;
    int cut = -1;
  } cases[] = {
      {"size 535", 0, {0x17, 0x02}},
      {"ship past the table", 2 + 60, {99, 0, 0, 0}},
      {"four balls", 2 + 260, {4}},
      {"weapon slot 21", 2 + 212, {21, 0, 0, 0}},
      {"ship object 1500", 2 + 136, {0xdc, 0x05}},
      {"energy not finite", 2 + 104, {0, 0, 0xc0, 0x7f}},
      {"callsign without its end", 2 + 64, std::vector<uint8_t>(CALLSIGN_LEN, 'A')},
      {"guided handle cut off", 0, {}, 2 + PLAYER_IMAGE_SIZE + 2},
      {"image cut off", 0, {}, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = block;
    memcpy(&bytes[static_cast<size_t>(c.at)], c.bytes.data(), c.bytes.size());
    if (c.cut >= 0) bytes.resize(static_cast<size_t>(c.cut));
    Players[0].score = 5;
    EXPECT_EQ(ReadBytes(bytes, LGSPlayers), 2);
    if (c.at > 2) EXPECT_EQ(Players[0].score, 5);  // a refused image changes nothing
  }
}

// The record images, one owner each: what packs unpacks to the same image; memory references
// never reach a file (a scripted goal's parameter block is zeros and cleared on load, the
// dynamic-light listing is dropped); counts, kinds and floats out of reach are refused.
TEST_F(SaveObjects, RecordImages) {
  Fresh(0);
  PlayObjects(0);
  const ai_record& ai = *Objects[ROBOT_SLOT].ai;
  Objects[ROBOT_SLOT].ai->goals[0].params[3] = 0x5a;  // a pointer the goal code keeps there
  static uint8_t image[AI_RECORD_IMAGE_SIZE], again[AI_RECORD_IMAGE_SIZE];
  AIRecordPack(ai, image);
  for (int b = 0; b < 16; b++) EXPECT_EQ(image[168 + 56 + b], 0) << b;
  static ai_record back;
  ASSERT_TRUE(AIRecordUnpack(image, &back));
  AIRecordPack(back, again);
  EXPECT_EQ(memcmp(image, again, sizeof image), 0);
  EXPECT_EQ(back.goals[1].enablers[1].mask, 0x30u);
  image[168 + 56 + 3] = 0x77;
  ASSERT_TRUE(AIRecordUnpack(image, &back));
  EXPECT_EQ(back.goals[0].params[3], 0);
  const struct {
    const char* what;
    int at;
    std::vector<uint8_t> bytes;
  } ai_cases[] = {
      {"six joined paths", 4 + 4, {6, 0}},
      {"current piece past the pieces", 4 + 0, {1, 0}},
      {"piece kind 2", 4 + 21, {2}},
      {"dynamic path slot 50", 4 + 16, {50}},
      {"six enablers", 168 + 296 + 72, {6}},
      {"awareness not finite", 3448, {0, 0, 0xc0, 0x7f}},
      {"orientation not finite", 3480, {0, 0, 0x80, 0x7f}},
  };
  AIRecordPack(ai, image);
  for (const auto& c : ai_cases) {
    SCOPED_TRACE(c.what);
    memcpy(again, image, sizeof again);
    memcpy(again + c.at, c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(AIRecordUnpack(again, &back));
  }

  // Object parts: the member of each kind survives its image.
  for (int slot : {SHIP_SLOT, ROBOT_SLOT, FIREBALL_SLOT, CHILD_SLOT, SHARD_SLOT, SHOCKWAVE_SLOT, CELL_SLOT}) {
    SCOPED_TRACE(slot);
    const object& o = Objects[slot];
    object copy{};
    copy.type = o.type;
    copy.control_type = o.control_type;
    copy.movement_type = o.movement_type;
    copy.render_type = o.render_type;
    uint8_t phys[OBJ_PHYSICS_IMAGE_SIZE], phys2[OBJ_PHYSICS_IMAGE_SIZE];
    uint8_t type[OBJ_TYPE_IMAGE_SIZE], type2[OBJ_TYPE_IMAGE_SIZE];
    uint8_t render[OBJ_RENDER_IMAGE_SIZE], render2[OBJ_RENDER_IMAGE_SIZE];
    ObjPhysicsPack(o, phys);
    ObjTypeStatePack(o, type);
    ObjRenderPack(o, render);
    ASSERT_TRUE(ObjPhysicsUnpack(phys, o.movement_type, &copy));
    ASSERT_TRUE(ObjTypeStateUnpack(type, o.type, o.control_type, &copy.type_state));
    ASSERT_TRUE(ObjRenderUnpack(render, o.render_type, &copy));
    copy.num_turrets = o.num_turrets;  // rebuilt from the model by the reader
    ObjPhysicsPack(copy, phys2);
    ObjTypeStatePack(copy, type2);
    ObjRenderPack(copy, render2);
    EXPECT_EQ(memcmp(phys, phys2, sizeof phys), 0);
    EXPECT_EQ(memcmp(type, type2, sizeof type), 0);
    EXPECT_EQ(memcmp(render, render2, sizeof render), 0);
    EXPECT_EQ(copy.turret_angles, nullptr);
  }
  uint8_t shard[OBJ_RENDER_IMAGE_SIZE];
  ObjRenderPack(Objects[SHARD_SLOT], shard);
  int16_t shard_texture;
  memcpy(&shard_texture, shard + OBJ_RENDER_SHARD_TEXTURE_AT, 2);
  EXPECT_EQ(shard_texture, Slot(7, 0));

  object_effects fx{};
  fx.dyn_light_listed = 1;
  fx.bolt_time = 3;
  uint8_t fx_image[OBJ_EFFECTS_IMAGE_SIZE];
  ObjEffectsPack(fx, fx_image);
  object_effects fx_back;
  ASSERT_TRUE(ObjEffectsUnpack(fx_image, &fx_back));
  EXPECT_EQ(fx_back.dyn_light_listed, 0);
  EXPECT_EQ(fx_back.bolt_time, 3);
  memset(fx_image + 128, 0xff, 4);
  EXPECT_FALSE(ObjEffectsUnpack(fx_image, &fx_back));

  light_info light{};
  light.timebits = 0x81;
  light.lighting_type = 2;
  uint8_t light_image[OBJ_LIGHT_IMAGE_SIZE];
  ObjLightPack(light, light_image);
  light_info light_back;
  ASSERT_TRUE(ObjLightUnpack(light_image, &light_back));
  EXPECT_EQ(light_back.timebits, 0x81u);
  EXPECT_EQ(light_back.lighting_type, 2);
  memset(light_image + 4, 0xff, 4);
  EXPECT_FALSE(ObjLightUnpack(light_image, &light_back));

  uint8_t wb[DYNAMIC_WB_IMAGE_SIZE];
  DynamicWBPack(dynamic_wb_info{}, wb);
  dynamic_wb_info wb_back;
  wb[72 + 3] = 3;  // a gun turning neither way
  EXPECT_FALSE(DynamicWBUnpack(wb, &wb_back));
  for (int i = 92; i < DYNAMIC_WB_IMAGE_SIZE; i++) EXPECT_EQ(wb[i], 0);
}

// The objects and player blocks of a played level, each mutated 10,000 times (bytes flipped, set
// to edge values, cut, repeated; most edits inside the object entries) and read into the level:
// each answers one of its codes and leaves the table whole. Under the sanitizer build this is
// the memory check of both readers.
TEST_F(SaveObjects, SeededMutationsPerReader) {
  Fresh(0);
  PlayObjects(0);
  const std::string tables = WriteBytes(dir_.file("block.bin"), SGSXlateTables);
  ASSERT_EQ(ReadBytes(tables, LGSXlateTables), 0);
  const std::string objects = WriteBytes(dir_.file("block.bin"), SGSObjects);
  const std::string players = WriteBytes(dir_.file("block.bin"), SGSPlayers);
  struct Reader {
    const char* name;
    const std::string* valid;
    size_t focus;  // edits mostly land from here on
    int (*read)(CFILE*);
  } readers[] = {
      {"objects", &objects, static_cast<size_t>(ROUTE_AT + 8 + 4 * AI_MAX_ROUTE + 40 * 3),
       [](CFILE* f) { return LGSObjects(f, 2); }},
      {"players", &players, 0, LGSPlayers},
  };
  std::mt19937 rng(20261216);
  for (const Reader& r : readers) {
    SCOPED_TRACE(r.name);
    int accepted = 0;
    for (int n = 0; n < 10000; n++) {
      std::string bytes = *r.valid;
      MutateBytes(bytes, rng, r.focus);
      const int result = ReadBytes(bytes, r.read);
      ASSERT_TRUE(result == 0 || result == 2 || result == 5) << result;
      accepted += result == 0;
      ASSERT_FALSE(Restore_in_progress);
      if (n % 500 == 0) ExpectTableWhole();
    }
    EXPECT_GT(accepted, 0);
    ExpectTableWhole();
  }
}
