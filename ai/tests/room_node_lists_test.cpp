// The node lists of rooms and terrain regions: which list each room number names, and freeing the
// region lists with both level flags.
#include <gtest/gtest.h>

#include "ai/room_node_lists.h"
#include "platform/mem.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

class RoomNodeLists : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRooms();
    // Rooms 0 and 2 used, room 1 not: H = 2, regions at 3..10.
    ASSERT_TRUE(InitRoom(&Room_table[0], 0, 0, 0));
    ASSERT_TRUE(InitRoom(&Room_table[2], 0, 0, 0));
    ASSERT_EQ(Highest_room_index, 2);
    Terrain_cells[5].flags = 3 << 5;  // cell 5 lies in region 3
    Terrain_cells[6].flags = 0;
  }
  void TearDown() override {
    FreeAllRoomNodes();
    Terrain_cells[5].flags = 0;
    FreeRoom(&Room_table[0]);
    FreeRoom(&Room_table[2]);
  }
};

TEST_F(RoomNodeLists, EachRoomNumberNamesItsList) {
  struct Case {
    int room;
    int32_t* want;  // the list's count field, null for none
  } cases[] = {
      {-1, nullptr},
      {0, &Room_table[0].num_nodes},
      {1, nullptr},  // not in use
      {2, &Room_table[2].num_nodes},
      {3, &AI_region_node_lists[0].num_nodes},
      {10, &AI_region_node_lists[7].num_nodes},
      {11, nullptr},
      {MAX_ROOMS + 8, nullptr},
      {MAKE_ROOMNUM(5), &AI_region_node_lists[3].num_nodes},
      {MAKE_ROOMNUM(6), &AI_region_node_lists[0].num_nodes},
      {MAKE_ROOMNUM(TERRAIN_CELL_COUNT), nullptr},
      {-5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    room_node_list_ref ref = GetRoomNodeList(c.room);
    EXPECT_EQ(ref.num_nodes, c.want);
    EXPECT_EQ(static_cast<bool>(ref), c.want != nullptr);
  }
  EXPECT_EQ(GetRoomNodeList(0).nodes, &Room_table[0].nodes);
  EXPECT_EQ(GetRoomNodeList(4).nodes, &AI_region_node_lists[1].nodes);
}

TEST_F(RoomNodeLists, FreeAllRoomNodesEmptiesTheRegionListsAndClearsTheFlags) {
  for (room_node_list& list : AI_region_node_lists) {
    list.nodes = static_cast<room_node*>(mem_Alloc(2 * sizeof(room_node)));
    list.num_nodes = 2;
    list.nodes[0] = {{0, 0, 0}, 1, static_cast<room_node_edge*>(mem_Alloc(sizeof(room_node_edge)))};
    list.nodes[1] = {{0, 0, 0}, 0, nullptr};
  }
  AI_node_graphs_loaded = 1;
  AI_node_graphs_usable = 1;
  FreeAllRoomNodes();  // the sanitizers report any block left behind
  for (const room_node_list& list : AI_region_node_lists) {
    EXPECT_EQ(list.num_nodes, 0);
    EXPECT_EQ(list.nodes, nullptr);
  }
  EXPECT_EQ(AI_node_graphs_loaded, 0);
  EXPECT_EQ(AI_node_graphs_usable, 0);
  FreeAllRoomNodes();  // twice is harmless
}

}  // namespace
