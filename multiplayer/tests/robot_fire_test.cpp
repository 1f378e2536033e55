// The robot-fire record of the server: its bytes, who gets it, and the batch limit per client.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "tests/support/net_slot.h"

namespace {

// Watches both ends of the per-client batch. MultiAddRobotFire() appends a record to
// Multi_batch_buffer for each client that should get it, and a batch leaves through send_datagram,
// which the fixture replaces with a recorder. What still waits is read from the buffer and its
// count, what has left from Sent().
struct Datagram {
  int slot;
  std::vector<uint8_t> bytes;
};

std::vector<Datagram>& Sent() {
  static std::vector<Datagram> sent;
  return sent;
}

class RobotFire : public ::testing::Test {
 protected:
  void SetUp() override {
    Sent().clear();
    // Static because only its address is installed, and the calls made after SetUp() still go
    // through it.
    static multi_object_calls calls{};
    calls.send_datagram = [](int slot, const uint8_t* data, int len) {
      // The bytes are copied, since the batch buffer is filled again from its start after sending.
      Sent().push_back({slot, std::vector<uint8_t>(data, data + len)});
    };
    MultiObjectsInstallTestCalls(&calls);
    for (netplayer& np : NetPlayers) np = netplayer{};
    // A count left by an earlier test would shift the first record and bring the send forward.
    for (int32_t& n : Multi_batch_size) n = 0;
    for (uint32_t& m : Weapon_match_table) m = 0;
  }
  void TearDown() override {
    MultiObjectsInstallTestCalls(nullptr);
    for (netplayer& np : NetPlayers) np = netplayer{};
    for (int32_t& n : Multi_batch_size) n = 0;
  }
};

// Slot 1 alone qualifies: 0 is the server itself, 2 has not reached play, and 3 is not connected.
TEST_F(RobotFire, RecordBytesAndWhoGetsThem) {
  NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);  // the server's own slot
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);
  NetPlayers[2] = ks_test::net_slot(NPF_CONNECTED, JOIN_WAIT_WORLD);
  NetPlayers[3] = ks_test::net_slot(0, JOIN_PLAYING);
  Weapon_match_table[7] = 0xA1B2C3D4;
  const vector pos{1.0f, -2.0f, 0.5f}, dir{0, 0, 1};
  // Slot 0x0123 has two different bytes, so a swapped byte order would show.
  MultiAddRobotFire(&Objects[0x0123], &pos, &dir, 7, 0);
  const std::vector<uint8_t> want = {
      46,   33,   0,                                                           // type, length
      0x23, 0x01,                                                              // firer's slot
      0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F,  // position
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,  // direction
      0xD4, 0xC3, 0xB2, 0xA1,                                                  // the weapon's match checksum
  };
  // 3 header bytes, 2 for the slot, 12 for the position, 12 for the direction and 4 for the
  // checksum make 33.
  ASSERT_EQ(Multi_batch_size[1], MP_ROBOT_FIRE_LEN);
  EXPECT_EQ(std::vector<uint8_t>(Multi_batch_buffer[1], Multi_batch_buffer[1] + MP_ROBOT_FIRE_LEN), want);
  for (int slot : {0, 2, 3, 4}) EXPECT_EQ(Multi_batch_size[slot], 0) << slot;
  EXPECT_TRUE(Sent().empty());

  // Had these three been added, the count would stand at 4 * 33 = 132.
  MultiAddRobotFire(&Objects[1], &pos, &dir, 200, 0);
  MultiAddRobotFire(&Objects[1], &pos, &dir, -1, 0);
  MultiAddRobotFire(nullptr, &pos, &dir, 7, 0);
  EXPECT_EQ(Multi_batch_size[1], MP_ROBOT_FIRE_LEN) << "bad weapons and objects send nothing";
}

TEST_F(RobotFire, BatchIsSentBeforeItWouldPassTheLimit) {
  NetPlayers[5] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING);
  const vector pos{0, 0, 0}, dir{1, 0, 0};
  // 15 records make 495 bytes; a 16th would make 528, past 507.
  for (int i = 0; i < 15; i++) MultiAddRobotFire(&Objects[i], &pos, &dir, 1, -1);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Multi_batch_size[5], 15 * MP_ROBOT_FIRE_LEN);
  MultiAddRobotFire(&Objects[15], &pos, &dir, 1, -1);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].slot, 5);
  EXPECT_EQ(Sent()[0].bytes.size(), 15u * MP_ROBOT_FIRE_LEN);
  // Offset 14 * 33 + 3 = 465 is the low byte of the last record's firer, which equals the loop
  // counter.
  EXPECT_EQ(Sent()[0].bytes[14 * MP_ROBOT_FIRE_LEN + 3], 14) << "the last record sent is the fifteenth";
  EXPECT_EQ(Multi_batch_size[5], MP_ROBOT_FIRE_LEN);
  EXPECT_EQ(Multi_batch_buffer[5][3], 15) << "the sixteenth starts the next batch";

  Multi_batch_size[5] = 1000;  // a damaged count is sent as far as the buffer goes, never beyond
  MultiAddRobotFire(&Objects[16], &pos, &dir, 1, -1);
  EXPECT_EQ(Multi_batch_size[5], MP_ROBOT_FIRE_LEN);
  // The first call sends the waiting record, the second finds the batch empty, and -1 names no
  // slot. The last datagram still has 33 bytes, so no empty one followed it.
  MultiFlushUnreliableBuffer(5);
  MultiFlushUnreliableBuffer(5);
  MultiFlushUnreliableBuffer(-1);
  EXPECT_EQ(Sent().back().bytes.size(), static_cast<size_t>(MP_ROBOT_FIRE_LEN));
  EXPECT_EQ(Multi_batch_size[5], 0) << "an empty batch sends nothing";
}

}  // namespace
