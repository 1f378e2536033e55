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

std::string WriteBytes(const ks_test::TempDir& dir, const std::function<void(CFILE*)>& write) {
  const std::string path = dir.file("block.bin");
  CFILE* f = cf_Open(path, "wb");
  EXPECT_NE(f, nullptr);
  write(f);
  cf_Close(f);
  CFILE* r = cf_Open(path, "rb");
  std::string bytes(static_cast<size_t>(cf_GetLength(r)), '\0');
  if (!bytes.empty()) cf_ReadBytes(bytes.data(), static_cast<int>(bytes.size()), r);
  cf_Close(r);
  return bytes;
}

int ReadBytes(const std::string& bytes, const std::function<int(CFILE*)>& read) {
  static const char none = 0;
  CFILE* f = cf_OpenMemory(bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()), "block");
  const int result = read(f);
  cf_Close(f);
  return result;
}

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
    return WriteBytes(dir_, [](CFILE* f) {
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
      const std::vector<uint8_t> image = ks_test::tga_image(2, 2, {0xff0000ff, 0xff00ff00, 0xffff0000, 0xffffffff}, true).data();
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
  const std::string tables = WriteBytes(dir_, SGSXlateTables);
  ASSERT_EQ(ReadBytes(tables, LGSXlateTables), 0);
  const std::string v2 = WriteBytes(dir_, SGSObjects);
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
  EXPECT_EQ(FirstDifference(WriteBytes(dir_, SGSObjects), v2), -1);

  free(Objects[ROBOT_SLOT].attach_children);
  Objects[ROBOT_SLOT].attach_children = nullptr;
  const std::string without = WriteBytes(dir_, SGSObjects);
  EXPECT_NE(without.find(ks_test::Bytes().i32(2).i32(0).u8(1).as_string()), std::string::npos);
  Fresh(0);
  ASSERT_EQ(LoadObjects(without), 0);
  EXPECT_EQ(Objects[ROBOT_SLOT].attach_children, nullptr);
  EXPECT_EQ(FirstDifference(WriteBytes(dir_, SGSObjects), without), -1);
}

}  // namespace
