// Multisafe replication: the bytes of packets 94 and 95 and of demo records 18 and 19 against
// hand-written tables, the receivers and their join states on a server, the reader on a client
// against short, lying and hostile packets, a round trip of every form, seeded mutations of every
// form, and the demo player's gate on a replayed pickup.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/texture.h"
#include "game/game_calls.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "multiplayer/multisafe_local.h"
#include "multiplayer/tests/multisafe_fixture.h"
#include "player/weapon_fire.h"
#include "savegame/demo.h"
#include "savegame/demo_records.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives uppercase pairs parted by single spaces, the same spelling the expected tables use, so a
// byte comparison becomes a string comparison and a failure prints both packets in full. A length
// of zero gives an empty string.
std::string Hex(const uint8_t* data, int len) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (int i = 0; i < len; ++i) {
    if (i) out += ' ';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}
std::string Hex(const Bytes& b) { return Hex(b.data(), static_cast<int>(b.size())); }

// The added ones on both sides of the loop bound cancel, so it runs while i is below the size. A
// pair is eaten by the inner step plus the loop's own: in "5E 0E" the index goes 0, 1, 2 (the
// space), 3. Text must be whole pairs of hex digits; std::stoi throws on anything it cannot
// convert.
Bytes FromHex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size() + 1; ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    ++i;
  }
  return out;
}

// The exact bytes in a heap block of their own size: a read past the end is an ASan report.
struct ExactBuffer {
  std::unique_ptr<uint8_t[]> data;
  int len;
  // An empty input still gets a block of one byte, while len stays 0, so a reader handed it has a
  // real pointer and no bytes to read. The copy is skipped then because an empty vector may have a
  // null data pointer.
  explicit ExactBuffer(const Bytes& b) : data(new uint8_t[b.empty() ? 1 : b.size()]), len(static_cast<int>(b.size())) {
    if (!b.empty()) std::memcpy(data.get(), b.data(), b.size());
  }
};

// The builder's return value is the packet's length and alone decides how much of the scratch
// array is kept; a return of 0 gives an empty vector, which the round trip test treats as a
// failure.
Bytes Build(uint8_t id, const msafe_struct& ms) {
  uint8_t packet[MSAFE_PACKET_MAX];
  const int n = MultiBuildMSafeFunction(id, &ms, packet);
  return Bytes(packet, packet + n);
}

// Demo record 18 or 19 as the recorder writes it.
Bytes Record(uint8_t opcode, const Bytes& packet) {
  demo_record rec;
  rec.type = opcode;
  rec.data.bytes = packet;
  Bytes out;
  DemoEncodeRecord(rec, &out);
  return out;
}

// Every handle, slot and state starts at 0. A slot of 0 is a real slot number, so a test that
// means everybody has to store -1 itself.
msafe_struct Zero() {
  msafe_struct ms;
  std::memset(&ms, 0, sizeof ms);
  return ms;
}

// Object 37 of generation 3, and 4 of generation 1: the wire carries the low 11 bits only.
constexpr uint32_t kObj37 = 0x1825;
// 0x1825 is 3 * 2048 + 37 and 0x0804 is 1 * 2048 + 4. Cut to 11 bits they become 37 and 4, which
// is why the tables below show 25 00 and 04 00 with no trace of the generation.
constexpr uint32_t kObj4 = 0x0804;

// What the hostile packets must leave alone.
struct WorldView {
  // A sample of the state a refused packet could have altered: the fog and depth of room 0, the
  // ship's shields, the clutter object's flags and the sequencer. The defaulted comparison uses
  // float equality, so a NaN that slipped into the depth compares unequal and is caught too.
  float fog[3], depth, shields;
  uint32_t flags;
  int32_t sequencer;
  bool operator==(const WorldView&) const = default;
};

// Fixture with fixed texture names, checksum tables and object map, and a transport that records
// sends instead of making them. These are program globals, so SetUp fills them afresh and TearDown
// clears them. Each test then picks its role with Server or Client, which must come before any
// packet is sent or read.
class MsafePacketTest : public ks_test::MultisafeTest {
 protected:
  void SetUp() override {
    MultisafeTest::SetUp();
    lava_ = AllocateTextureSlot();
    // A failed assertion leaves SetUp at once but TearDown still runs, which is why the slot
    // number starts at -1 and is tested before it is freed.
    ASSERT_GE(lava_, 0);
    std::snprintf(Textures[lava_].name, sizeof Textures[lava_].name, "Lava");
    for (uint32_t& m : Generic_match_table) m = 0;
    for (uint32_t& m : Weapon_match_table) m = 0;
    // Kinds 0 to 9 get checksums that differ from each other, so the reader can turn each one back
    // into a single kind. RandomRecord draws its kinds from this same range and has to change
    // along with it.
    for (int i = 0; i < 10; ++i) {
      Generic_match_table[i] = 0x1000u + static_cast<uint32_t>(i);
      Weapon_match_table[i] = 0x2000u + static_cast<uint32_t>(i);
    }
    // These two values have four different bytes each, so a wrong byte order shows: the table
    // expects EF BE AD DE and 04 03 02 01.
    Generic_match_table[3] = 0xDEADBEEF;
    Weapon_match_table[1] = 0x01020304;
    for (uint16_t& m : Server_object_map) m = MULTI_NO_OBJECT;
    // The list is a function static and outlives the fixture, so sends left by an earlier test
    // would otherwise be counted here.
    sent_.clear();
    // Static, so that the calls outlive SetUp and stay valid until TearDown installs null. The
    // lambdas capture nothing and therefore reach the list through the static Sent().
    static const multi_transport_calls transport{
        [](const network_address* to, int, const uint8_t* data, int len, bool) {
          // The receiver is found from the port alone. Server gives slots 1 to 3 the ports 6001 to
          // 6003, so a send to 6002 is noted as slot 2; an address that fits no slot is noted as
          // -1 and spoils the expected list.
          int slot = -1;
          for (int s = 0; s < MAX_NET_PLAYERS; ++s)
            if (NetPlayers[s].addr.port == to->port) slot = s;
          Sent().push_back({slot, Bytes(data, data + len)});
        },
        [](const char*) {}};
    MultiInstallTestTransport(&transport);
  }
  void TearDown() override {
    MultiInstallTestTransport(nullptr);
    if (lava_ >= 0) FreeTextureSlot(lava_);
    for (uint16_t& m : Server_object_map) m = MULTI_NO_OBJECT;
    for (uint32_t& m : Generic_match_table) m = 0;
    for (uint32_t& m : Weapon_match_table) m = 0;
    MultisafeTest::TearDown();
  }

  // A server (slot 0) with clients in slots 1..3 at these join states.
  void Server(int s1, int s2, int s3) {
    GameModeFlags = NETWORK_GAME;
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
    const int states[3] = {s1, s2, s3};
    for (int s = 1; s <= 3; ++s) {
      NetPlayers[s] = ks_test::net_slot(NPF_CONNECTED, states[s - 1], 100 + s);
      NetPlayers[s].addr = ks_test::net_address(0x0100007F, static_cast<uint16_t>(6000 + s));
    }
  }
  // Keeps the order of sending and any repeats, so a packet sent twice to one slot makes the
  // comparison fail just as a missing one does.
  std::vector<int> Receivers() const {
    std::vector<int> out;
    for (const auto& s : sent_) out.push_back(s.first);
    return out;
  }

  // A client whose server numbers its objects as this machine does.
  void Client() {
    GameModeFlags = NETWORK_GAME;
    Netgame.local_role = LR_CLIENT;
    Player_num = 0;
    // Both steps are needed for an object to be found: the map turns the server's number into a
    // local one, and the flag marks the object as the server's. ReaderMapsObjectsNamesAndChecksums
    // shows the lookup failing when only the flag is gone.
    for (int n : {ship_num, thing_num}) {
      Server_object_map[n] = static_cast<uint16_t>(n);
      Objects[n].flags |= OF_SERVER_OBJECT;
    }
  }

  WorldView View() const {
    const room& r = Room_table[0];
    return {{r.fog_color[0], r.fog_color[1], r.fog_color[2]},
            r.fog_depth,
            Objects[ship_num].shields,
            Objects[thing_num].flags,
            SequencerState};
  }

  // The reliable sends, by the slot they went to.
  static std::vector<std::pair<int, Bytes>>& Sent() {
    static std::vector<std::pair<int, Bytes>> sent;
    return sent;
  }

  int lava_ = -1;
  // Bound to the static list, so what the transport lambda stores is at once visible to the tests
  // through this name.
  std::vector<std::pair<int, Bytes>>& sent_ = Sent();
};

// ---- The encoder against the table, written by hand ----

TEST_F(MsafePacketTest, PacketsMatchTheTableByteForByte) {
  struct Case {
    uint8_t id;
    // A plain function pointer, so the lambdas cannot capture; the texture slot, known only at run
    // time, comes in as an argument. The packet holds the texture's name and not that number,
    // hence the fixed bytes.
    void (*fill)(msafe_struct&, int lava);
    const char* hex;
  };
  // Each packet opens with 5E, then a 16-bit length, low byte first, that counts the whole packet,
  // then the id. The first case is 4 bytes of header, 2 of room, 2 of face and 6 of name, 14 in
  // all, so 0E 00. A string is preceded by a length byte that includes its terminating zero:
  // "Lava" goes as 05.
  const Case cases[] = {
      {0,
       [](msafe_struct& m, int lava) {
         m.room = 2;
         m.face = 5;
         m.index = lava;
       },
       "5E 0E 00 00 02 00 05 00 05 4C 61 76 61 00"},
      {1,
       [](msafe_struct& m, int) {
         m.room = 1;
         m.wind = {1, 0, -2};
       },
       "5E 12 00 01 01 00 00 00 80 3F 00 00 00 00 00 00 00 C0"},
      // 0.5 x 255 = 127.5 goes as 127: truncated, not rounded.
      {2,
       [](msafe_struct& m, int) {
         m.room = 3;
         m.red = 1;
         m.green = 0.5f;
         m.blue = 0;
         m.fog_depth = 100;
       },
       "5E 0D 00 02 03 00 FF 7F 00 00 00 C8 42"},
      {3,
       [](msafe_struct& m, int) {
         m.room = 1;
         m.pulse_time = 10;
         m.pulse_offset = 20;
       },
       "5E 08 00 03 01 00 0A 14"},
      {4,
       [](msafe_struct& m, int) {
         m.room = 1;
         m.portal = 2;
         m.state = 1;
         // The flag bit 0x40 goes as the byte 01 and not as its own value.
         m.flags = 0x40;
       },
       "5E 0A 00 04 01 00 02 00 01 01"},
      // A room goes as its low 16 bits.
      {5,
       [](msafe_struct& m, int) {
         m.room = 0x12345;
         m.state = 1;
       },
       "5E 07 00 05 45 23 01"},
      {8,
       [](msafe_struct& m, int) {
         m.room = 1;
         m.amount = 2;
         // Only the low byte of the index is carried, so 0x103 arrives as 03.
         m.index = 0x103;
       },
       "5E 0B 00 08 01 00 00 00 00 40 03"},
      // Shields truncated toward zero into a signed 16-bit number.
      {20,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         m.shields = -3.9f;
       },
       "5E 08 00 14 25 00 FD FF"},
      {45,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         m.flags = 0x1400;
       },
       "5E 0A 00 2D 25 00 00 14 00 00"},
      {52,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         m.other_handle = OBJECT_HANDLE_NONE;
       },
       "5E 08 00 34 25 00 FF 07"},
      {52,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         // A handle of zero and OBJECT_HANDLE_NONE give the same bytes, 0x07FF, which is all 11
         // bits set, and so cannot be told apart after the trip.
         m.other_handle = 0;
       },
       "5E 08 00 34 25 00 FF 07"},
      {57,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         m.control_mask = 0x11223344;
         m.control_on = 1;
       },
       "5E 0B 00 39 25 00 44 33 22 11 01"},
      // Room in all 32 bits (a terrain cell), the position, then forward, right and up.
      {64,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         m.room = static_cast<int32_t>(0x80000005u);
         m.pos = {1, 2, 3};
         // The struct lists right, up, forward, but the wire puts forward first: after the
         // position come (0,0,1), then (1,0,0), then (0,1,0). The total is 4 + 2 + 4 + 12 + 36 =
         // 58 bytes, 3A.
         m.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
       },
       "5E 3A 00 40 25 00 05 00 00 80 00 00 80 3F 00 00 00 40 00 00 40 40 "
       "00 00 00 00 00 00 00 00 00 00 80 3F 00 00 80 3F 00 00 00 00 00 00 00 00 "
       "00 00 00 00 00 00 80 3F 00 00 00 00"},
      {67,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         m.other_handle = kObj4;
         m.longevity = 2;
         m.time = 1;
       },
       "5E 11 00 43 25 00 01 04 00 00 00 00 40 00 00 80 3F"},
      {67,
       [](msafe_struct& m, int) {
         // The byte after the subject says whether a second object follows. Here it is 00 and the
         // object's two bytes are left out altogether, so the packet is 15 bytes against 17 in the
         // case above.
         m.subject_handle = kObj37;
         m.other_handle = OBJECT_HANDLE_NONE;
         m.longevity = 2;
         m.time = 1;
       },
       "5E 0F 00 43 25 00 00 00 00 00 40 00 00 80 3F"},
      {103,
       [](msafe_struct& m, int lava) {
         // Several fields are deliberately wider than their place on the wire: the colour keeps
         // its low 16 bits (78 56), the size 3.7 becomes 03, the count 0x105 becomes 05 and the
         // index 0x1FF becomes FF. The room, in contrast, takes all 32 bits here.
         m.room = 2;
         m.subject_handle = kObj37;
         m.lifetime = 1;
         m.texture = static_cast<int16_t>(lava);
         m.color = 0x12345678;
         m.size = 3.7f;
         m.state = 1;
         m.count = 0x105;
         m.time = 2;
         m.index = 0x1FF;
         m.flags = 0;
         m.other_handle = kObj4;
       },
       "5E 39 00 67 02 00 00 00 25 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F "
       "00 00 00 00 00 00 00 00 00 00 00 00 05 4C 61 76 61 00 78 56 03 01 05 00 00 00 40 FF 00 04 00"},
      {110,
       [](msafe_struct& m, int) {
         m.state = 1;
         m.subject_handle = kObj37;
         m.volume = 0.5f;
         m.index = 7;
       },
       "5E 0F 00 6E 01 25 00 00 00 00 3F 07 00 00 00"},
      {150,
       [](msafe_struct& m, int) {
         // The state is 0, so the object field after it goes as 00 00 rather than as the 07FF used
         // for no object elsewhere.
         m.color = 0x00FF00FF;
         std::snprintf(m.message, sizeof m.message, "Hi");
       },
       "5E 0F 00 96 00 00 00 FF 00 FF 00 03 48 69 00"},
      {154, [](msafe_struct&, int) {}, "5E 04 00 9A"},
      {155,
       [](msafe_struct& m, int) {
         m.color = 1;
         std::snprintf(m.message, sizeof m.message, "A");
         std::snprintf(m.message2, sizeof m.message2, "BC");
       },
       "5E 12 00 9B 00 00 00 01 00 00 00 02 41 00 03 42 43 00"},
      {157,
       [](msafe_struct& m, int) {
         m.state = 1;
         std::snprintf(m.name, sizeof m.name, "ABC");
       },
       "5E 0A 00 9D 01 04 41 42 43 00"},
      {200,
       [](msafe_struct& m, int) {
         // The kind number 3 is not sent. Its place is taken by the type byte 07 and the checksum
         // from the match table, from which the receiver finds its own number for that kind.
         m.subject_handle = kObj37;
         m.type = OBJ_POWERUP;
         m.id = 3;
         m.flags = 2;
       },
       "5E 0F 00 C8 25 00 07 EF BE AD DE 02 00 00 00"},
      {210,
       [](msafe_struct& m, int) {
         m.slot = 2;
         std::snprintf(m.name, sizeof m.name, "Flare");
         m.count = 0x102;
         m.type = OBJ_WEAPON;
         m.id = 1;
       },
       "5E 12 00 D2 02 06 46 6C 61 72 65 00 02 05 04 03 02 01"},
      {251,
       [](msafe_struct& m, int) {
         m.subject_handle = kObj37;
         m.index = 3;
         m.state = 1;
         m.count = 10;
       },
       "5E 0F 00 FB 25 00 03 00 00 00 01 0A 00 00 00"},
  };
  for (const Case& c : cases) {
    msafe_struct ms = Zero();
    c.fill(ms, lava_);
    // The id is cast because a uint8_t would be streamed as a character.
    EXPECT_EQ(Hex(Build(c.id, ms)), c.hex) << "id " << int(c.id);
  }

  // Demo records 18 and 19: opcode, the u16 length, the packet exactly as built.
  msafe_struct flags = Zero();
  // The record repeats the length: 0A 00 once for the record and again inside the packet. Both
  // have to match what was built, since the demo reader is tested below with records whose length
  // disagrees.
  flags.subject_handle = kObj37;
  flags.flags = 0x1400;
  EXPECT_EQ(Hex(Record(DEMO_REC_MSAFE, Build(MSID_OBJ_FLAGS, flags))), "12 0A 00 5E 0A 00 2D 25 00 00 14 00 00");
  msafe_struct pickup = Zero();
  pickup.subject_handle = 0x1009;
  pickup.other_handle = 0x0803;
  uint8_t packet[MP_MSAFE_POWERUP_LEN];
  // This packet has no id byte: 5F, the length 7, then the two objects. 0x1009 is 2 * 2048 + 9 and
  // 0x0803 is 2048 + 3, so they go as 09 00 and 03 00.
  ASSERT_EQ(MultiBuildMSafePowerup(&pickup, packet), 7);
  EXPECT_EQ(Hex(Record(DEMO_REC_MSAFE_POWERUP, Bytes(packet, packet + 7))), "13 07 00 5F 07 00 09 00 03 00");
}

// Ids without a form, and checksum pairs that MultiGetMatchChecksum would end the program for or
// read past its tables with, are logged and neither recorded nor sent.
TEST_F(MsafePacketTest, FormlessIdsAndBadChecksumPairsAreLoggedAndNotSent) {
  // All three clients are playing, so an empty send list can only come from the refusal and not
  // from a join state that is too low.
  Server(JOIN_PLAYING, JOIN_PLAYING, JOIN_PLAYING);
  struct Case {
    uint8_t id;
    int32_t type, kind;
  };
  const Case cases[] = {{15, 0, 0},
                        {12, 0, 0},
                        {152, 0, 0},
                        {MSID_INV_ADD, 3, 0},
                        {MSID_INV_ADD, OBJ_POWERUP, 5000},
                        {MSID_CM_ADD, OBJ_WEAPON, MULTI_MATCH_WEAPONS},
                        {MSID_INV_REMOVE, OBJ_ROBOT, -1}};
  Log_threshold = KS_LOG_FATAL;
  for (const Case& c : cases) {
    msafe_struct ms = Zero();
    ms.subject_handle = Objects[ship_num].handle;
    ms.type = c.type;
    ms.id = c.kind;
    // A new capture for each case, so the message found belongs to this call and not to an earlier
    // one.
    ks_test::OutputCapture out;
    MultiSendMSafeFunction(c.id, &ms);
    EXPECT_NE(out.text().find("Type " + std::to_string(c.id) + " is not handled in multisafe server...fix me!!"),
              std::string::npos)
        << int(c.id);
  }
  EXPECT_TRUE(sent_.empty());
  uint8_t at[16];
  EXPECT_EQ(MsafePutTypeChecksum(at, 0, 3, 0), -1);
  // A marker's kind is written as the number itself, 77 or 4D, where other types have a checksum.
  // The result 5 is the offset after the type byte and the four that follow, while -1 above
  // reports a type that cannot be written.
  EXPECT_EQ(MsafePutTypeChecksum(at, 0, OBJ_MARKER, 77), 5);
  EXPECT_EQ(Hex(at, 5), "0F 4D 00 00 00");
}

// ---- Receivers ----

TEST_F(MsafePacketTest, EachIdReachesItsReceiversAtTheirJoinStates) {
  // Slot 1 is still loading players, 2 waits for the world, 3 plays.
  Server(JOIN_WAIT_PLAYERS, JOIN_WAIT_WORLD - 1, JOIN_PLAYING);
  for (int s = 1; s <= 3; ++s) {
    // The x positions are 15, 25 and 35. The distance rule of the shake message is measured from
    // these objects, and the weapon message finds its one receiver through them, so every client
    // needs a real ship.
    const vector at{5.0f + 10.0f * static_cast<float>(s), 5, 5};
    Players[s].objnum = ObjCreate(OBJ_PLAYER, static_cast<uint16_t>(s), 0, &at);
    ASSERT_GE(Players[s].objnum, 0);
  }
  // Cases with 6 in their name reach slots 1 to 3, those with 10 reach slots 2 and 3, and those
  // with 12 or 13 reach slot 3 at most. The three join states thus separate these levels, but not
  // 12 from 13. The shake needs both tests passed: within 25 stand slots 1 and 2, neither far
  // enough in joining, so nobody gets it.
  struct Case {
    const char* what;
    uint8_t id;
    uint32_t subject;
    int8_t slot;
    float radius;
    std::vector<int> receivers;
  };
  const uint32_t ship = Objects[ship_num].handle, thing = Objects[thing_num].handle;
  const uint32_t ship2 = Objects[Players[2].objnum].handle;
  const Case cases[] = {
      {"room change at 12", MSID_ROOM_FOG, 0, -1, 0, {3}},
      {"light flicker at 12", MSID_ROOM_LIGHT_FLICKER, 0, -1, 0, {3}},
      {"portal block at 12", MSID_ROOM_PORTAL_BLOCK, 0, -1, 0, {3}},
      {"light colour at 10", MSID_OBJ_LIGHT_COLOR, thing, -1, 0, {2, 3}},
      {"goal state at 12", MSID_GOAL_STATE, 0, -1, 0, {3}},
      {"ship allowed at 6", MSID_SHIP_ALLOWED, 0, -1, 0, {1, 2, 3}},
      {"ship shields at 6", MSID_OBJ_SHIELDS, ship, -1, 0, {1, 2, 3}},
      {"clutter shields at 10", MSID_OBJ_SHIELDS, thing, -1, 0, {2, 3}},
      {"energy at 6", MSID_OBJ_ENERGY, ship, -1, 0, {1, 2, 3}},
      {"door at 13", MSID_DOOR_OPEN, thing, -1, 0, {3}},
      {"sound to slot 3 alone", MSID_SOUND_2D, ship, 3, 0, {3}},
      {"sound to a slot not yet playing", MSID_SOUND_2D, ship, 2, 0, {}},
      {"sound to all", MSID_SOUND_2D, ship, -1, 0, {3}},
      {"weapon to its ship's player", MSID_OBJ_GIVE_WEAPON, ship2, -1, 0, {2}},
      // Slots 1, 2 and 3 stand 10, 20 and 30 from the shaking ship.
      {"shake within 25 at 13", MSID_OBJ_SHAKE_NEAR, ship, -1, 25, {}},
      {"shake within 40 at 13", MSID_OBJ_SHAKE_NEAR, ship, -1, 40, {3}},
  };
  for (const Case& c : cases) {
    sent_.clear();
    msafe_struct ms = Zero();
    ms.subject_handle = c.subject;
    ms.slot = c.slot;
    ms.scalar = c.radius;
    MultiSendMSafeFunction(c.id, &ms);
    EXPECT_EQ(Receivers(), c.receivers) << c.what;
    // The receivers must get the very bytes the encoder makes from the same record, which ties
    // this test to the byte table above.
    for (const auto& s : sent_) EXPECT_EQ(s.second, Build(c.id, ms)) << c.what;
  }
  sent_.clear();
  msafe_struct pickup = Zero();
  pickup.subject_handle = thing;
  pickup.other_handle = ship;
  MultiSendMSafePowerup(&pickup);
  EXPECT_EQ(Receivers(), (std::vector<int>{2, 3}));

  // A client passes nothing on, whatever it is asked.
  sent_.clear();
  // Only the role changes; the clients stay connected and slot 3 still plays, so the empty list
  // below is the role's doing.
  Netgame.local_role = LR_CLIENT;
  MultiSendMSafeFunction(MSID_ROOM_FOG, &pickup);
  MultiSendMSafePowerup(&pickup);
  EXPECT_TRUE(sent_.empty());
}

// ---- The reader ----

TEST_F(MsafePacketTest, FogPacketSetsTheRoomsFog) {
  Client();
  // The byte 7F comes back as 127 / 255 = 0.498, not as the 0.5 it may have started from.
  const ExactBuffer fog(FromHex("5E 0D 00 02 00 00 FF 7F 00 00 00 C8 42"));
  ASSERT_TRUE(MultiDoMSafeFunction(fog.data.get(), fog.len));
  const room& r = Room_table[0];
  EXPECT_FLOAT_EQ(r.fog_color[0], 1.0f);
  EXPECT_FLOAT_EQ(r.fog_color[1], 0.49803922f);
  EXPECT_FLOAT_EQ(r.fog_color[2], 0.0f);
  EXPECT_FLOAT_EQ(r.fog_depth, 100.0f);
}

TEST_F(MsafePacketTest, ShortLyingAndHostilePacketsChangeNothing) {
  Client();
  // The state is taken once, after Client has set the object flags; taken earlier, those flags
  // alone would make every comparison fail.
  const WorldView before = View();
  const std::string ship = std::to_string(ship_num);
  struct Case {
    const char* what;
    std::string hex;
    int given;  // bytes handed over; -1 all
  };
  // Most rows spoil one thing in a well-formed packet. 88 13 is room 5000, DC 05 is object 1500,
  // 2A 00 is object 42, which Client did not map, and 00 00 C0 7F is a NaN. In the string row the
  // length byte claims 64 bytes where three are left.
  const Case cases[] = {
      {"id 64 of 7 bytes", "5E 07 00 40 25 00 00", -1},
      {"room 5000", "5E 0D 00 02 88 13 FF 7F 00 00 00 C8 42", -1},
      {"id 152 has no form", "5E 05 00 98 01", -1},
      {"length beyond the bytes given", "5E 0D 00 02 00 00 FF 7F 00 00 00 C8 42", 10},
      {"length below the header", "5E 02 00 02 00 00 FF 7F 00 00 00 C8 42", -1},
      {"header only", "5E 03 00", -1},
      {"not type 94", "5F 0D 00 02 00 00 FF 7F 00 00 00 C8 42", -1},
      {"fog depth no number", "5E 0D 00 02 00 00 FF 7F 00 00 00 C0 7F", -1},
      {"object 1500", "5E 08 00 14 DC 05 64 00", -1},
      {"object unknown to the map", "5E 08 00 14 2A 00 64 00", -1},
      {"string longer than the packet", "5E 0F 00 96 00 00 00 FF 00 FF 00 40 48 69 00", -1},
  };
  for (const Case& c : cases) {
    Bytes b = FromHex(c.hex);
    // Cut before the exact buffer is made, so the block really ends after 10 bytes while the
    // header still claims 13.
    if (c.given >= 0) b.resize(static_cast<size_t>(c.given));
    const ExactBuffer buf(b);
    MultiDoMSafeFunction(buf.data.get(), buf.len);
    EXPECT_EQ(View(), before) << c.what;
  }
  // Id 13 and the other formless ids are not performed with a zeroed record either.
  for (uint8_t id : {13, 15, 29, 62, 74, 113, 152, 161, 190}) {
    // The length field is right and a body byte is present, so the id alone is the ground for
    // refusal.
    const ExactBuffer buf(Bytes{0x5E, 0x05, 0x00, id, 0x01});
    EXPECT_FALSE(MultiDoMSafeFunction(buf.data.get(), buf.len)) << int(id);
  }
  EXPECT_EQ(SequencerState, before.sequencer);

  // A record 18 that claims 0x7FFF bytes holding 13.
  const ExactBuffer lying(FromHex("12 FF 7F 5E 0D 00 02 00 00 FF 7F 00 00 00 C8 42"));
  EXPECT_FALSE(MultiDoMSafeDemoRecord(lying.data.get(), lying.len));
  // The record announces 7 bytes and holds 5.
  const ExactBuffer pickup(FromHex("13 07 00 5F 07 00 00 00"));
  EXPECT_FALSE(MultiDoMSafeDemoRecord(pickup.data.get(), pickup.len));
  EXPECT_EQ(View(), before);

  // The same fog record whole is performed.
  const ExactBuffer fog(FromHex("12 0D 00 5E 0D 00 02 00 00 FF 7F 00 00 00 C8 42"));
  // The counterpart of the refusals above: with a true length the same packet takes effect, so the
  // world stayed unchanged there because of the length and not because fog records are ignored.
  EXPECT_TRUE(MultiDoMSafeDemoRecord(fog.data.get(), fog.len));
  EXPECT_FLOAT_EQ(Room_table[0].fog_depth, 100.0f);
}

TEST_F(MsafePacketTest, ReaderMapsObjectsNamesAndChecksums) {
  Client();
  // The server's object 40 is this machine's clutter object.
  Server_object_map[thing_num] = MULTI_NO_OBJECT;
  // The clutter object's own number is unmapped just above, so 28 00, the server's 40, reaches it
  // only through the map. A reader that used wire numbers directly would fail here.
  Server_object_map[40] = static_cast<uint16_t>(thing_num);
  uint8_t id = 0;
  msafe_struct ms;

  const ExactBuffer parent(FromHex("5E 08 00 34 28 00 FF 07"));
  ASSERT_TRUE(MultiReadMSafeFunction(parent.data.get(), parent.len, &id, &ms));
  EXPECT_EQ(ms.subject_handle, Objects[thing_num].handle);
  EXPECT_EQ(ms.other_handle, OBJECT_HANDLE_NONE);

  // Texture names are looked up; one this machine lacks gives texture 0.
  const ExactBuffer face(FromHex("5E 0E 00 00 02 00 05 00 05 4C 41 56 41 00"));
  ASSERT_TRUE(MultiReadMSafeFunction(face.data.get(), face.len, &id, &ms));
  EXPECT_EQ(ms.index, lava_);
  const ExactBuffer missing(FromHex("5E 0E 00 00 02 00 05 00 05 4E 6F 6E 65 00"));
  ASSERT_TRUE(MultiReadMSafeFunction(missing.data.get(), missing.len, &id, &ms));
  EXPECT_EQ(ms.index, 0);

  // A checksum pair names the local kind; an unknown checksum gives -1.
  const ExactBuffer inv(FromHex("5E 0F 00 C8 28 00 07 EF BE AD DE 02 00 00 00"));
  ASSERT_TRUE(MultiReadMSafeFunction(inv.data.get(), inv.len, &id, &ms));
  EXPECT_EQ(ms.type, OBJ_POWERUP);
  EXPECT_EQ(ms.id, 3);
  // An unknown checksum does not refuse the packet. The type, name and count are still read, and a
  // caller has to expect a kind of -1.
  const ExactBuffer unknown(FromHex("5E 12 00 D2 02 06 46 6C 61 72 65 00 02 05 AA AA AA AA"));
  ASSERT_TRUE(MultiReadMSafeFunction(unknown.data.get(), unknown.len, &id, &ms));
  EXPECT_EQ(ms.type, OBJ_WEAPON);
  EXPECT_EQ(ms.id, -1);
  EXPECT_STREQ(ms.name, "Flare");
  EXPECT_EQ(ms.count, 2);

  // A state byte of ids 157 and 251 reads as 1.
  const ExactBuffer ship(FromHex("5E 0A 00 9D 05 04 41 42 43 00"));
  ASSERT_TRUE(MultiReadMSafeFunction(ship.data.get(), ship.len, &id, &ms));
  EXPECT_EQ(ms.state, 1);

  // A targeted call's object is mapped only when it is on; an unknown one leaves no target.
  const ExactBuffer off(FromHex("5E 0F 00 96 00 28 00 FF 00 FF 00 03 48 69 00"));
  ASSERT_TRUE(MultiReadMSafeFunction(off.data.get(), off.len, &id, &ms));
  EXPECT_EQ(ms.subject_handle, 0u);
  // Object 41 is not in the map, yet the packet is accepted with no target. For id 52, at the end
  // of this test, an object that cannot be mapped refuses the whole packet.
  const ExactBuffer on_unknown(FromHex("5E 0F 00 96 01 29 00 FF 00 FF 00 03 48 69 00"));
  ASSERT_TRUE(MultiReadMSafeFunction(on_unknown.data.get(), on_unknown.len, &id, &ms));
  EXPECT_EQ(ms.subject_handle, OBJECT_HANDLE_NONE);

  // A name longer than its field is cut and terminated.
  Bytes longname = FromHex("5E 00 00 9F 28 00 40");
  for (int i = 0; i < 63; ++i) longname.push_back('n');
  longname.push_back(0);
  // The length is patched once the name is complete: 7 + 63 + 1 = 71 bytes. It fits in the low
  // byte, so the high byte can stay 0.
  longname[1] = static_cast<uint8_t>(longname.size());
  const ExactBuffer named(longname);
  ASSERT_TRUE(MultiReadMSafeFunction(named.data.get(), named.len, &id, &ms));
  EXPECT_EQ(std::strlen(ms.name), sizeof ms.name - 1);

  // An object without the server flag is not mapped.
  Objects[thing_num].flags &= ~OF_SERVER_OBJECT;
  EXPECT_EQ(MsafeServerObjHandle(40), -1);
  EXPECT_FALSE(MultiReadMSafeFunction(parent.data.get(), parent.len, &id, &ms));
}

// ---- Every form there and back, and mutated ----

const uint8_t kForms[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  14,  20,  21,  23,  24,
                          25,  26,  27,  28,  30,  31,  32,  33,  34,  35,  36,  37,  45,  47,  48,  49,  50,
                          51,  52,  53,  54,  55,  57,  58,  59,  60,  61,  63,  64,  66,  67,  68,  72,  100,
                          101, 102, 103, 110, 111, 112, 114, 115, 150, 151, 153, 154, 155, 156, 157, 158, 159,
                          160, 163, 170, 171, 172, 173, 200, 203, 206, 208, 210, 213, 251};

// A record of random values that the wire can carry: objects the client knows, texts that end
// within their fields, kinds that have checksums and state bytes of 0 or 1.
msafe_struct RandomRecord(std::mt19937& rng, uint8_t id, const std::vector<uint32_t>& handles, int texture) {
  // The values depend on the number and order of draws as well as on the seed, so a draw added in
  // the middle changes every value after it.
  std::uniform_int_distribution<uint32_t> any;
  std::uniform_real_distribution<float> real(-1000, 1000);
  auto text = [&](char* field, size_t size) {
    // The length stays below both the field's size and 254, so the terminator fits in the field
    // and the count including it, 254 at most, fits in one length byte.
    const size_t n = any(rng) % std::min<size_t>(size, 254);
    for (size_t i = 0; i < n; ++i) field[i] = static_cast<char>('a' + any(rng) % 26);
    field[n] = 0;
  };
  auto vec = [&](msafe_vector& v) { v = {real(rng), real(rng), real(rng)}; };
  msafe_struct m = Zero();
  m.room = static_cast<int32_t>(any(rng));
  m.face = static_cast<int16_t>(any(rng));
  m.portal = static_cast<int16_t>(any(rng));
  m.texture = static_cast<int16_t>(texture);
  m.index = static_cast<int32_t>(any(rng));
  // This id carries its texture in index, by name, so a random number will not do; it has to be
  // the slot SetUp named.
  if (id == MSID_ROOM_FACE_TEXTURE) m.index = texture;
  for (float* c : {&m.red, &m.green, &m.blue}) *c = static_cast<float>(any(rng) % 256) / 255.0f;
  m.fog_depth = real(rng);
  vec(m.wind);
  m.pulse_time = static_cast<uint8_t>(any(rng));
  m.pulse_offset = static_cast<uint8_t>(any(rng));
  m.subject_handle = handles[any(rng) % handles.size()];
  // About one record in three has no second object, so forms with an optional one are tried both
  // ways. The three ids below are then given a real one regardless.
  m.other_handle = any(rng) % 3 ? handles[any(rng) % handles.size()] : OBJECT_HANDLE_NONE;
  if (id == MSID_WEATHER_BOLT || id == MSID_INV_ADD_OBJECT || id == MSID_INV_REMOVE_OBJECT)
    m.other_handle = handles[any(rng) % handles.size()];
  m.shields = real(rng);
  m.energy = real(rng);
  const bool weapon = any(rng) % 2;
  static const int32_t generic_types[] = {OBJ_ROBOT, OBJ_POWERUP, OBJ_CLUTTER, OBJ_BUILDING};
  m.type = weapon ? OBJ_WEAPON : generic_types[any(rng) % 4];
  m.id = static_cast<int32_t>(any(rng) % 10);
  // For the next three ids the type or kind is a plain number and not half of a checksum pair, so
  // the values drawn above are replaced by ones from a wider range: a byte, a 16-bit number and a
  // full 32-bit one.
  if (id == MSID_OBJ_TYPE) m.type = static_cast<int32_t>(any(rng) % 256);
  if (id == MSID_OBJ_KIND) m.id = static_cast<int16_t>(any(rng));
  if (id == MSID_GOAL_STATE) m.type = static_cast<int32_t>(any(rng));
  m.amount = real(rng);
  m.ammo = real(rng);
  m.play_sound = static_cast<uint8_t>(any(rng));
  m.rot_drag = real(rng);
  m.control_type = static_cast<uint8_t>(any(rng));
  m.movement_type = static_cast<uint8_t>(any(rng));
  m.creation_time = real(rng);
  m.physics_flags = any(rng);
  vec(m.pos);
  vec(m.orient.rvec);
  vec(m.orient.uvec);
  vec(m.orient.fvec);
  m.real_obj = static_cast<uint8_t>(any(rng));
  m.spew_flags = static_cast<uint8_t>(any(rng));
  m.gunpoint = static_cast<int8_t>(any(rng));
  m.effect_type = static_cast<uint8_t>(any(rng));
  m.particle_phys_flags = static_cast<uint8_t>(any(rng));
  m.mass = real(rng);
  m.drag = real(rng);
  m.chance = static_cast<int32_t>(any(rng));
  m.volume = real(rng);
  m.scalar = real(rng);
  m.time = real(rng);
  // Kept to 0 or 1 because the reader turns a state of 5 into 1 for some ids, and the rebuilt
  // packet would then differ from the one sent.
  m.state = static_cast<uint8_t>(any(rng) % 2);
  m.slot = static_cast<int8_t>(any(rng));
  text(m.message, sizeof m.message);
  text(m.name, sizeof m.name);
  text(m.message2, sizeof m.message2);
  m.color = any(rng);
  m.longevity = real(rng);
  m.lifetime = real(rng);
  m.size = real(rng);
  m.speed = real(rng);
  m.count = static_cast<int32_t>(any(rng));
  m.flags = any(rng);
  m.control_mask = any(rng);
  m.control_on = static_cast<uint8_t>(any(rng));
  m.light_distance = real(rng);
  m.light_red = real(rng);
  m.light_green = real(rng);
  m.light_blue = real(rng);
  m.gunpoint2 = real(rng);
  vec(m.end_pos);
  // With its state off, a targeted call carries no object of its own.
  if (MsafePlayerTargeted(id) && !m.state) m.subject_handle = 0;
  return m;
}

TEST_F(MsafePacketTest, EveryFormSurvivesTheRoundTrip) {
  Client();
  const std::vector<uint32_t> handles{Objects[ship_num].handle, Objects[thing_num].handle};
  // A fixed seed, so that a failure can be run again with the same records.
  std::mt19937 rng(1935);
  for (uint8_t id : kForms) {
    for (int round = 0; round < 50; ++round) {
      const msafe_struct sent = RandomRecord(rng, id, handles, lava_);
      const Bytes packet = Build(id, sent);
      ASSERT_FALSE(packet.empty()) << int(id);
      ASSERT_EQ(packet[1] | (packet[2] << 8), static_cast<int>(packet.size())) << int(id);
      const ExactBuffer buf(packet);
      uint8_t got_id = 0;
      msafe_struct got;
      ASSERT_TRUE(MultiReadMSafeFunction(buf.data.get(), buf.len, &got_id, &got)) << int(id);
      EXPECT_EQ(got_id, id);
      // What the reader made of the packet builds the same packet again.
      ASSERT_EQ(Hex(Build(id, got)), Hex(packet)) << int(id);
    }
  }
}

TEST_F(MsafePacketTest, SeededMutationsOfEveryFormReadNothingPastTheirLength) {
  Client();
  Log_threshold = KS_LOG_FATAL;
  const std::vector<uint32_t> handles{Objects[ship_num].handle, Objects[thing_num].handle};
  std::mt19937 rng(135);
  std::uniform_int_distribution<uint32_t> any;
  int accepted = 0, refused = 0;
  for (uint8_t id : kForms) {
    const Bytes packet = Build(id, RandomRecord(rng, id, handles, lava_));
    for (int round = 0; round < 100000; ++round) {
      // Each round begins from the valid packet again, so no more than four edits ever separate it
      // from a good one and many still get past the header checks.
      Bytes b = packet;
      const int edits = 1 + static_cast<int>(any(rng) % 4);
      for (int e = 0; e < edits; ++e) {
        switch (any(rng) % 4) {
          case 0: b[any(rng) % b.size()] = static_cast<uint8_t>(any(rng)); break;
          case 1: b[any(rng) % b.size()] ^= static_cast<uint8_t>(1u << (any(rng) % 8)); break;
          case 2:
            // The new size is anything from 0 to one less than the old one, while a single byte is
            // left as it is.
            if (b.size() > 1) b.resize(any(rng) % b.size());
            break;
          default: b.push_back(static_cast<uint8_t>(any(rng))); break;
        }
        // Refilled inside the loop, because the next edit takes a remainder by the size, which
        // must not be zero.
        if (b.empty()) b.push_back(0x5E);
      }
      // Nothing is asserted about the result of a single round. The check is the block's exact
      // size, which lets the address sanitizer report a read past the end.
      const ExactBuffer buf(b);
      uint8_t got_id = 0;
      msafe_struct got;
      (MultiReadMSafeFunction(buf.data.get(), buf.len, &got_id, &got) ? accepted : refused)++;
    }
  }
  // Both roads were taken: a mutation often leaves a valid packet, and often not.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(refused, 1000);
}

// ---- The demo player's gate ----

TEST_F(MsafePacketTest, ReplayedPickupAppliesOnceDuringPlayback) {
  const int kind = AllocObjectInfo(OBJ_POWERUP, false, false, false);
  ASSERT_GE(kind, 0);
  std::snprintf(Object_info[kind].name, sizeof Object_info[kind].name, "Shield");
  const vector at{8, 8, 8};
  const int shield = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(kind), 0, &at);
  ASSERT_GE(shield, 0);
  Players[0].ship_index = 0;
  // Starting values for the sum below: 100 plus the 12 this pickup gives at difficulty 2 makes
  // 112.
  ship().shields = 100;
  Game_difficulty = 2;
  // A record names objects by the server's numbers, so both the ship and the new powerup need a
  // map entry and the flag before a replay can find them.
  for (int n : {ship_num, shield}) {
    Server_object_map[n] = static_cast<uint16_t>(n);
    Objects[n].flags |= OF_SERVER_OBJECT;
  }
  // Static because the callback below captures nothing; cleared because it would keep its contents
  // if the test ran twice in one process.
  static std::vector<msafe_struct> powerups;
  powerups.clear();
  static const multisafe_calls watch{nullptr, nullptr, [](const msafe_struct* ms) { powerups.push_back(*ms); }};
  MultisafeInstallSendWatch(&watch);
  DemoState = DS_PLAYING;

  // The script's own pickup is ignored during playback.
  msafe_struct direct = Zero();
  direct.subject_handle = Objects[shield].handle;
  direct.other_handle = ship().handle;
  // The same pickup that is replayed below, but called directly: shields stay at 100 here and rise
  // there, so the demo record's path is what makes the difference.
  msafe_DoPowerup(&direct);
  EXPECT_FLOAT_EQ(ship().shields, 100);

  uint8_t packet[MP_MSAFE_POWERUP_LEN];
  MultiBuildMSafePowerup(&direct, packet);
  const ExactBuffer record(Record(DEMO_REC_MSAFE_POWERUP, Bytes(packet, packet + 7)));
  ASSERT_TRUE(MultiDoMSafeDemoRecord(record.data.get(), record.len));
  EXPECT_FLOAT_EQ(ship().shields, 112);
  EXPECT_TRUE(Objects[shield].flags & OF_DEAD);
  // One notice for the two calls together: the ignored pickup raised none and the replayed one
  // raised a single one.
  ASSERT_EQ(powerups.size(), 1u);
  EXPECT_EQ(powerups[0].play_sound, 0);
  EXPECT_TRUE(sent_.empty());

  // A recorded call replays too, though the scripts do not run.
  const ExactBuffer shields(Record(DEMO_REC_MSAFE, FromHex("5E 08 00 14 00 00 2C 01")));
  // The record names object 0, so the server's number 0 is pointed at the ship, whatever its local
  // number is. 2C 01 is 300, and it replaces the 112 rather than adding to it.
  Server_object_map[0] = static_cast<uint16_t>(ship_num);
  ASSERT_TRUE(MultiDoMSafeDemoRecord(shields.data.get(), shields.len));
  EXPECT_FLOAT_EQ(ship().shields, 300);
  // Playback state and difficulty are globals that other tests read, so both are put back.
  DemoState = DS_NONE;
  Game_difficulty = 0;
}

}  // namespace
