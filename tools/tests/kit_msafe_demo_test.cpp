// Multisafe calls in a recorded demo on the kit's training level: a fog change and the "Shield"
// taken by the ship are written as records 18 and 19 byte for byte, on a network server too (which
// also sends the packets), and the demo player's reader performs them again during playback.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "game/mission.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "objects/object.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "savegame/demo.h"
#include "savegame/demo_records.h"
#include "savegame/tests/demo_fixture.h"
#include "tables/object_info.h"
#include "tests/support/net_slot.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "world/room.h"
#include "tools/tests/kit_in_process.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// In nanoseconds, so 10 seconds. Nothing here advances it, so the game's clock stands still
// through a test.
int64_t g_now_ns = 10'000'000'000;
const timer_test_clock kClock{[] { return g_now_ns; }, nullptr};

// The record reader asks this about an object number. It looks at the live Objects array, so
// records must be decoded while the level they were made on is still loaded.
bool LivePlayer(int objnum, void*) { return Objects[objnum].type == OBJ_PLAYER; }

// The packets sent, as port and bytes. The transport's callbacks are lambdas without captures, so
// they need a list reachable without the fixture. It outlives each test, which is why SetUp
// empties it.
std::vector<std::pair<int, Bytes>>& Sent() {
  static std::vector<std::pair<int, Bytes>> sent;
  return sent;
}

class KitMsafeDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ks_kit_test::StartKitTraining(dir_, &hog_));
    ASSERT_TRUE(SetCurrentLevel(2));
    ASSERT_TRUE(LoadMissionLevel(2));
    ASSERT_NE(Player_object, nullptr);
    fs::create_directories(fs::path(dir_.file("kit")) / "demo");
    timer_InstallTestClock(&kClock);
    Sent().clear();
    // Static because the multiplayer code is handed its address and uses it after SetUp returns.
    static const multi_transport_calls transport{
        [](const network_address* to, int, const uint8_t* data, int len, bool) {
          // The bytes are copied out, as the pointer is only the sender's buffer.
          Sent().push_back({to->port, Bytes(data, data + len)});
        },
        [](const char*) {}};
    MultiInstallTestTransport(&transport);
  }
  // Runs even when an ASSERT in SetUp or the test fails, so the globals a test changes don't leak
  // into the next one.
  void TearDown() override {
    DemoAbort(true);
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    GameModeFlags = 1;
    Netgame = netgame_info{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    DemoState = DS_NONE;
    ks_kit::StopKitData(hog_);
    Log_threshold = KS_LOG_INFO;
  }

  // The object number of the first powerup with the kit's shield name, or -1 when the level has
  // none.
  int Shield() const {
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_POWERUP && !strcmp(Object_info[Objects[i].id].name, ks_kit::KIT_SHIELD)) return i;
    return -1;
  }

  // The records 18 and 19 of a recording during which `act` runs, as raw bytes.
  std::vector<Bytes> Recorded(const std::function<void()>& act) {
    // Only its size is used: the first record starts right after the header.
    const Bytes header = ks_demo_fixture::HeaderNow();
    EXPECT_TRUE(DemoStartRecording("msafe"));
    act();
    // The recording is ended before its file is read back.
    DemoAbort(false);
    const std::string s = ks_test::read_file((fs::path(dir_.file("kit")) / "demo" / "msafe.dem").string());
    const Bytes file(s.begin(), s.end());
    std::vector<Bytes> out;
    for (size_t at = header.size(); at < file.size();) {
      demo_record rec;
      const int n = DemoDecodeRecord(file.data() + at, file.size() - at, &rec, LivePlayer, nullptr);
      // A length of zero or less means nothing more can be decoded; going on would never advance.
      if (n <= 0) break;
      if (rec.type == DEMO_REC_MSAFE || rec.type == DEMO_REC_MSAFE_POWERUP)
        out.emplace_back(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + n);
      at += static_cast<size_t>(n);
    }
    return out;
  }

  ks_test::TempDir dir_;
  int hog_ = 0;
};

TEST_F(KitMsafeDemo, CallsAndPickupsAreRecordedAsTheirPacketsAndPlayBack) {
  const int shield = Shield();
  ASSERT_GE(shield, 0);
  const int ship = OBJNUM(Player_object);
  const float shields_before = Player_object->shields;
  const std::vector<Bytes> records = Recorded([&] {
    msafe_struct fog{};
    fog.room = 0;
    fog.red = 1;
    fog.green = 0.5f;
    fog.fog_depth = 100;
    msafe_CallFunction(MSID_ROOM_FOG, &fog);
    msafe_struct pickup{};
    pickup.subject_handle = Objects[shield].handle;
    pickup.other_handle = Player_object->handle;
    msafe_DoPowerup(&pickup);
  });
  ASSERT_EQ(records.size(), 2u);
  // Three bytes of record type and length (0x12 is 18, 0x0D is 13), then the 13-byte packet, which
  // repeats its length. Green 0.5 becomes 0x7F (127 of 255), and the last four bytes are 100 as a
  // little-endian float, 0x42C80000.
  EXPECT_EQ(records[0], (Bytes{0x12, 0x0D, 0, 0x5E, 0x0D, 0, 0x02, 0, 0, 0xFF, 0x7F, 0, 0, 0, 0xC8, 0x42}));
  // The call was given handles, but the packet carries object numbers, low byte first.
  EXPECT_EQ(records[1], (Bytes{0x13, 7, 0, 0x5F, 7, 0, static_cast<uint8_t>(shield), static_cast<uint8_t>(shield >> 8),
                               static_cast<uint8_t>(ship), static_cast<uint8_t>(ship >> 8)}));
  const float shields_taken = Player_object->shields;
  // Without a real gain here, the comparison after playback would prove nothing.
  ASSERT_GT(shields_taken, shields_before);
  EXPECT_TRUE(Sent().empty()) << "single player sends nothing";

  // Playback: the demo player keeps the object map in step with the level's objects.
  Room_table[0].fog_depth = 7;
  // The pickup's effects are undone, so that only the played record can bring them back.
  Player_object->shields = shields_before;
  Objects[shield].flags &= ~OF_DEAD;
  for (int n : {ship, shield}) {
    // Each object maps to its own number, since the level is the one recorded.
    Server_object_map[n] = static_cast<uint16_t>(n);
    Objects[n].flags |= OF_SERVER_OBJECT;
  }
  DemoState = DS_PLAYING;
  for (const Bytes& r : records) EXPECT_TRUE(MultiDoMSafeDemoRecord(r.data(), static_cast<int>(r.size())));
  EXPECT_FLOAT_EQ(Room_table[0].fog_depth, 100);
  // Not 0.5: the colour went through one byte, and 127 / 255 is 0.498.
  EXPECT_FLOAT_EQ(Room_table[0].fog_color[1], 0.49803922f);
  EXPECT_FLOAT_EQ(Player_object->shields, shields_taken);
  DemoState = DS_NONE;
}

// A server that records writes the record of a call and sends the same packet to its clients.
TEST_F(KitMsafeDemo, AServerThatRecordsWritesWhatItSends) {
  GameModeFlags = NETWORK_GAME;
  Netgame.local_role = LR_SERVER;
  Player_num = 0;
  NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 7);
  // The two clients differ in port, which tells their packets apart in Sent().
  NetPlayers[1].addr = ks_test::net_address(0x0100007F, 6001);
  NetPlayers[2] = ks_test::net_slot(NPF_CONNECTED, JOIN_PLAYING, 8);
  NetPlayers[2].addr = ks_test::net_address(0x0100007F, 6002);
  const std::vector<Bytes> records = Recorded([] {
    msafe_struct fog{};
    fog.room = 0;
    fog.blue = 1;
    fog.fog_depth = 50;
    msafe_CallFunction(MSID_ROOM_FOG, &fog);
  });
  ASSERT_EQ(records.size(), 1u);
  // Drops the record's own type and length, leaving the packet.
  const Bytes packet(records[0].begin() + 3, records[0].end());
  // One packet for each client, none for the server's own slot.
  ASSERT_EQ(Sent().size(), 2u);
  for (const auto& s : Sent()) EXPECT_EQ(s.second, packet) << "port " << s.first;
}

}  // namespace
