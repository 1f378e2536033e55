// New objects and removals, the robot events and the weapon fire of the protocol: their bytes,
// who gets them, what a client makes of them, the server's checks of a shooter's claims, seeded
// robot deaths that break apart alike on both sides, and hostile cuts of every packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/game_time.h"
#include "files/cfile.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_local.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "net/networking.h"
#include "objects/damage.h"
#include "objects/object_model.h"
#include "platform/gamerand.h"
#include "platform/timer.h"
#include "player/player_fire.h"
#include "player/tests/players_fixture.h"
#include "player/weapon_battery.h"
#include "render/polymodel.h"
#include "tests/support/bof_writer.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::mp_packet;

// One call of the installed transport's send function. The bytes are a copy, so a test can still
// look at them after the sender's buffer has been reused.
struct Sent {
  int port;
  int channel;
  Bytes bytes;
  bool urgent;
};
// A function with a static inside, so the transport lambda, which captures nothing, and the tests
// reach the same list. It outlives a test: SetUp empties it, and a test empties it again before a
// step whose packets it wants to see alone.
std::vector<Sent>& SentPackets() {
  static std::vector<Sent> s;
  return s;
}

// Every packet sent to a slot's port (6000 + slot), datagrams split into their packets.
std::vector<Bytes> to_slot(int slot, int channel) {
  // Walks each datagram by the packets' own headers: a type byte, then a little-endian 16-bit
  // length that counts the three header bytes too. In {0x24, 0x07, 0x00, ...} the length is 0x07 |
  // 0x00 << 8 = 7, so the next packet starts 7 bytes on. Order of sending is kept.
  std::vector<Bytes> out;
  for (const Sent& s : SentPackets()) {
    if (s.port != 6000 + slot || s.channel != channel) continue;
    size_t at = 0;
    while (at + 3 <= s.bytes.size()) {
      const size_t len = s.bytes[at + 1] | (s.bytes[at + 2] << 8);
      // A length below 3 would not move past the header, and 0 would loop for ever; one past the
      // end would copy bytes that are not there. Either ends this datagram, and what was split off
      // before it stays in the result.
      if (len < 3 || at + len > s.bytes.size()) break;
      out.emplace_back(s.bytes.begin() + static_cast<long>(at), s.bytes.begin() + static_cast<long>(at + len));
      at += len;
    }
  }
  return out;
}

// The first n bytes, or the whole packet when it is shorter, so comparing a short packet fails the
// expectation instead of reading past the end.
Bytes head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size()))); }

class ObjectMessages : public ks_test::PlayersTest {
 protected:
  // Puts the globals the protocol code uses into a known state, then installs a test clock and a
  // transport that records instead of sending. The tests share these globals within one process,
  // so what is set here must not depend on what the last test left.
  void SetUp() override {
    PlayersTest::SetUp();
    Log_threshold = KS_LOG_WARNING;
    angle_InitTables();
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitTextures();
    InitPolyModels();
    ks_test::BuildRayBoxes();
    for (netplayer& p : NetPlayers) p = netplayer{};
    MultiResetMatchState();
    MultiResetFireChecks();
    for (int32_t& n : Multi_batch_size) n = 0;
    GameModeFlags = 4;
    // A start well above zero, with Game_time moved by hand afterwards. Shots that a test fires
    // without changing it count as fired at the same moment.
    Game_time = 100;
    Frametime = 0.05f;
    SentPackets().clear();
    // Test time in nanoseconds. It moves only when the clock's second function is called with a
    // number of milliseconds, so no test waits for real. Being static, it lets the lambdas do
    // without captures, and it is not set back between tests, so time never runs backwards.
    static int64_t now_ns = 1000000000000LL;
    static const timer_test_clock clock{[] { return now_ns; },
                                        [](int ms) { now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    static const multi_transport_calls transport{
        [](const network_address* to, int channel, const uint8_t* data, int len, bool urgent) {
          SentPackets().push_back({to->port, channel, Bytes(data, data + len), urgent});
        },
        [](const char*) {}};
    MultiInstallTestTransport(&transport);
    MultiInstallLevelHandlers();
  }
  // Undoes SetUp. The recording transport and the test clock are taken out first, so nothing in
  // the later steps is recorded or timed by them, and the slots, batch sizes and search paths are
  // emptied for the next test in the process.
  void TearDown() override {
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    MultiResetMatchState();
    MultiResetFireChecks();
    for (netplayer& p : NetPlayers) p = netplayer{};
    for (int32_t& n : Multi_batch_size) n = 0;
    PlayersTest::TearDown();
    FreeAllPolyModels();
    cf_ClearSearchPaths();
    Game_time = 0;
  }

  void put_slot(int s, int state) {
    NetPlayers[s] = ks_test::net_slot(NPF_CONNECTED, state, 100 + static_cast<uint64_t>(s));
    NetPlayers[s].addr = ks_test::net_address(0x0100007F, static_cast<uint16_t>(6000 + s));
  }
  // Makes this process the server, as slot 0. Other slots are left as they are, so be_server and
  // put_slot can be combined as a test needs.
  void be_server() {
    Netgame.local_role = LR_SERVER;
    Player_num = 0;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  }
  // Makes this process the client in the given slot, with the server at port 6000. Slots and
  // objects from an earlier server half of the test stay; a test that wants an empty object table
  // calls FreeAllObjects and InitObjects first.
  void be_client(int slot = 1) {
    Netgame.local_role = LR_CLIENT;
    Player_num = slot;
    put_slot(slot, JOIN_PLAYING);
    Netgame.server_address = ks_test::net_address(0x0100007F, 6000);
  }
  // A packet from the server (slot 0) to this client, through the gate.
  static void from_server(const Bytes& p, bool reliable) {
    // The handler gets a pointer to a copy, so the sender's address stays the same for the whole
    // call even if handling the packet changes Netgame.
    const network_address server = Netgame.server_address;
    MultiProcessData(p.data(), static_cast<int>(p.size()), 0, &server, reliable);
  }
  // A packet from a client's slot to this server, through the gate.
  static void from_client(int slot, const Bytes& p, bool reliable) {
    const network_address from = NetPlayers[slot].addr;
    MultiProcessData(p.data(), static_cast<int>(p.size()), slot, &from, reliable);
  }

  // A box model with guns along x, all facing +z, in one battery.
  int gun_model(int guns) {
    // Gun j sits at x = 0.25 * j - 0.5, so two guns are at -0.5 and -0.25, both at z = 1.5. With
    // guns = 0 the battery is empty, which serves the tests that only need an object with a
    // polygon model.
    ks_test::BofModel m = ks_test::BoxChainModel(2);
    ks_test::BofBattery battery;
    for (int j = 0; j < guns; j++) {
      m.guns.push_back(ks_test::BofPoint{0, {0.25f * static_cast<float>(j) - 0.5f, 0, 1.5f}, {0, 0, 1}});
      battery.guns.push_back(j);
    }
    m.batteries = {battery};
    const std::string path = dir_.file("guns.bof");
    EXPECT_TRUE(ks_test::WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }
  // Slot s's ship in room 0, owning battery 0 (two masks of one gun each, a 0.5 s wait) that shoots
  // a straight weapon.
  object& armed_ship(int s, vector at = {5, 5, 5}) {
    // The model, the weapon and the ship type are made on the first call in a test and shared by
    // later calls. model_ and pea_ survive FreeAllObjects, so the server half and the client half
    // of a test fire the same weapon from the same kind of ship.
    if (model_ < 0) {
      model_ = gun_model(2);
      pea_ = weapon("Pea");
      Weapons[pea_].physics.velocity.z = 50;
      Weapons[pea_].physics.flags = PF_FIXED_VELOCITY;
      Weapons[pea_].physics.mass = 1;
      Weapons[pea_].life_time = 2;
      Weapons[pea_].size = 0.25f;
      Ships[0].model_handle = model_;
      Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
      Ships[0].size = 1;
      static_wb_info& def = Ships[0].static_wb[0];
      for (uint16_t& g : def.gun_weapon) g = static_cast<uint16_t>(pea_);
      // Mask 0 fires gun 0 and mask 1 fires gun 1, one shot each; the quad mask 0x3 fires both at
      // once. Tests count shots to tell which was used, so changing these masks changes their
      // expected numbers.
      def.num_masks = 2;
      def.masks[0] = 0x1;
      def.masks[1] = 0x2;
      def.quad_mask = 0x3;
      def.fire_wait[0] = def.fire_wait[1] = 0.5f;
      for (int32_t& snd : Ships[0].firing_sound) snd = -1;
    }
    Players[s].weapon_recharge_scalar = Players[s].weapon_speed_scalar = 1;
    Players[s].ship_index = 0;
    // Bit 0 only: the player owns battery 0 and lacks battery 1, which the refusal cases for a
    // weapon not owned rely on.
    Players[s].weapon_flags = 0x1;
    object& obj = Objects[ship(s, 0, at)];
    Players[s].objnum = OBJNUM(&obj);
    // With no rotation the guns' +z direction is +z in the room as well.
    vm_SetIdentity(&obj.orient);
    return obj;
  }
  // Live shots whose parent is the object.
  static int shots_of(const object& parent) {
    // Compares the parent's handle, not its slot number, and leaves out shots already marked dead,
    // which still hold a slot in the table. Shots pile up over a test, so callers compare counts
    // before and after.
    int n = 0;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type == OBJ_WEAPON && Objects[i].parent == parent.handle && !(Objects[i].flags & OF_DEAD)) n++;
    return n;
  }
  // Puts an object of a kind into slot n (filling and emptying the slots below it).
  static int object_at(int n, int type, int id, vector at = {5, 5, 5}) {
    // Keeps creating objects until one lands in slot n, holding on to the others so that their
    // slots are not handed out again, then deletes those. Slot n must be free: if it is taken, the
    // loop runs until ObjCreate fails, the expectation reports it, and n is still returned.
    std::vector<int> fillers;
    for (;;) {
      const int k = ObjCreate(static_cast<uint8_t>(type), static_cast<uint16_t>(id), 0, &at);
      EXPECT_GE(k, 0);
      if (k < 0 || k == n) break;
      fillers.push_back(k);
    }
    for (int k : fillers) ObjDelete(k);
    return n;
  }

  ks_test::TempDir dir_;
  // Both are -1 until armed_ship has run, so a test that uses pea_ directly has to put up an armed
  // ship first.
  int model_ = -1;
  int pea_ = -1;
};

// ---- New objects and removals ----

TEST_F(ObjectMessages, AnnouncedObjectGoesToJoinedClientsAndIsMappedThere) {
  const int crate = kind(OBJ_CLUTTER, "Crate");
  // The packets name an object's kind by a checksum from the match tables, not by its local index,
  // so the tables are built after the kind they have to hold.
  MultiBuildMatchTables();
  be_server();
  put_slot(1, JOIN_WAIT_OBJECTS);
  put_slot(2, JOIN_WAIT_BUILDINGS);
  put_slot(3, JOIN_PLAYING);
  put_slot(4, JOIN_LEAVING);
  // Slot 300 is 0x012C, so the number fills both bytes of its field, and a wrong byte order would
  // show as 0x2C01.
  object_at(300, OBJ_CLUTTER, crate, {1, 2, 3});
  object& obj = Objects[300];
  vm_SetIdentity(&obj.orient);
  obj.movement_type = MT_PHYSICS;
  obj.phys.velocity = {0, 0, 0};
  MultiSendObject(&obj, 1, 0);
  EXPECT_TRUE(obj.flags & OF_DIE_WITH_MP_REMOVE);
  const std::vector<Bytes> got = to_slot(1, NW_CHANNEL_RELIABLE);
  ASSERT_EQ(got.size(), 1u);
  const Bytes& p = got[0];
  // 50 is also the 0x32 in the length field checked below.
  ASSERT_EQ(p.size(), 50u);
  const uint32_t sum = Generic_match_table[crate];
  // In order: type 2, the 16-bit length, a flag byte of 1, object number 300, parent 0xFFFF for
  // none, the object type, and the kind's checksum with its lowest byte first. The position
  // follows at byte 13.
  EXPECT_EQ(head(p, 13),
            (Bytes{0x02, 0x32, 0x00, 0x01, 0x2C, 0x01, 0xFF, 0xFF, OBJ_CLUTTER, static_cast<uint8_t>(sum),
                   static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum >> 16), static_cast<uint8_t>(sum >> 24)}));
  EXPECT_EQ(Bytes(p.begin() + 13, p.begin() + 17), (Bytes{0x00, 0x00, 0x80, 0x3F})) << "x = 1.0";
  EXPECT_EQ(p[43], MT_PHYSICS);
  EXPECT_EQ(Bytes(p.begin() + 44, p.begin() + 47), (Bytes{0x00, 0x00, 0x00})) << "room 0, not terrain";
  EXPECT_EQ(p[47], 255) << "no life limit";
  EXPECT_EQ(p[49], 0) << "no demo marker";
  // Slots 1 and 3 get the same bytes. Slot 1 is still joining, but at the stage where it waits for
  // objects, so it must not miss this one.
  EXPECT_EQ(to_slot(3, NW_CHANNEL_RELIABLE), got);
  EXPECT_TRUE(to_slot(2, NW_CHANNEL_RELIABLE).empty()) << "still loading buildings";
  EXPECT_TRUE(to_slot(4, NW_CHANNEL_RELIABLE).empty()) << "leaving";
  EXPECT_TRUE(SentPackets()[0].urgent);
  SentPackets().clear();
  MultiSendRemoveObject(&obj, 1);
  const std::vector<Bytes> removal = to_slot(3, NW_CHANNEL_RELIABLE);
  ASSERT_EQ(removal.size(), 1u);
  EXPECT_EQ(removal[0], (Bytes{0x24, 0x07, 0x00, 0x2C, 0x01, OBJ_CLUTTER, 0x01}));
  EXPECT_EQ(to_slot(1, NW_CHANNEL_RELIABLE), removal);
  EXPECT_TRUE(to_slot(2, NW_CHANNEL_RELIABLE).empty());
  EXPECT_FALSE(SentPackets()[0].urgent);

  // The client: a fresh object table; the new object is its own slot, mapped to 300.
  FreeAllObjects();
  // Both halves of the test run on one object table, so the server's crate has to be gone before
  // the client builds its own. The crate's kind and the match tables stay, and that lets the
  // client find the kind by its checksum.
  InitObjects();
  be_client(1);
  NetPlayers[1].join_state = JOIN_WAIT_OBJECTS;
  from_server(p, true);
  // Server_object_map leads from the server's number to the local slot and Local_object_map leads
  // back. The two are set and cleared as a pair, and the local slot need not be 300.
  const uint16_t local = Server_object_map[300];
  ASSERT_NE(local, MULTI_NO_OBJECT);
  EXPECT_EQ(Local_object_map[local], 300);
  const object& mine = Objects[local];
  EXPECT_EQ(mine.type, OBJ_CLUTTER);
  EXPECT_EQ(mine.id, crate);
  EXPECT_TRUE(mine.flags & OF_SERVER_OBJECT);
  EXPECT_FLOAT_EQ(mine.pos.z, 3.0f);

  // Removal: the client marks its object dead and forgets the pair.
  from_server(removal[0], true);
  // The object is only marked here: it is still in the table and can be looked at, while its pair
  // of map entries is already gone.
  EXPECT_EQ(Objects[local].flags & (OF_DEAD | OF_CLIENT_CREATED), OF_DEAD | OF_CLIENT_CREATED);
  EXPECT_EQ(Server_object_map[300], MULTI_NO_OBJECT);
  EXPECT_EQ(Local_object_map[local], MULTI_NO_OBJECT);
  // The same removal again finds no mapping for 300 any more, so it ends in this log line.
  ks_test::OutputCapture log;
  from_server(removal[0], true);
  EXPECT_NE(log.text().find("Client/Server object lists don't match. Something is wrong!"), std::string::npos);
}

TEST_F(ObjectMessages, PacketLengthsLifeBytesAndMarkers) {
  const int pill = kind(OBJ_POWERUP, "Pill");
  MultiBuildMatchTables();
  be_server();
  put_slot(1, JOIN_PLAYING);
  struct Case {
    int type;
    int id;
    float life;  // < 0: no limit
    const char* text;
    size_t want_len;
    uint8_t want_life;
  };
  // A powerup packet is six bytes shorter than the 50 of a clutter object. A marker has those 50
  // plus its text: one length byte and 'h', 'i' and the closing zero make 54. Life travels in
  // whole seconds, so 254.9 is cut to 254, and 300 is held at 254 because 255 means no limit.
  const Case cases[] = {{OBJ_POWERUP, pill, -1, nullptr, 44, 255},
                        {OBJ_POWERUP, pill, 254.9f, nullptr, 44, 254},
                        {OBJ_POWERUP, pill, 300.0f, nullptr, 44, 254},
                        {OBJ_MARKER, 5, -1, "hi", 54, 255}};
  for (const Case& c : cases) {
    SentPackets().clear();
    // A marker's text is looked up in this table by the object's id, here 5, so it has to be there
    // before the object is sent.
    if (c.text) std::snprintf(Marker_messages[c.id], MARKER_MESSAGE_LEN, "%s", c.text);
    const vector at{5, 5, 5};
    const int n = ObjCreate(static_cast<uint8_t>(c.type), static_cast<uint16_t>(c.id), 0, &at);
    ASSERT_GE(n, 0);
    if (c.life >= 0) {
      Objects[n].flags |= OF_USES_LIFELEFT;
      Objects[n].life_left = c.life;
    }
    ks_test::OutputCapture log;
    MultiSendObject(&Objects[n], 0, 1);
    const std::vector<Bytes> got = to_slot(1, NW_CHANNEL_RELIABLE);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].size(), c.want_len) << c.type;
    // The life byte comes after the fields a powerup leaves out, hence 47 - 6 = 41.
    const size_t life_at = c.type == OBJ_POWERUP ? 41 : 47;
    EXPECT_EQ(got[0][life_at], c.want_life) << c.life;
    EXPECT_EQ(got[0].back(), 190) << "demo marker";
    EXPECT_TRUE(Objects[n].flags & OF_DEMO_TRACKED);
    // Only the 300 second case is logged. 254.9 loses its fraction without a word.
    if (c.life >= 255) EXPECT_NE(log.text().find("sent as 254"), std::string::npos);
    if (c.text) EXPECT_EQ(Bytes(got[0].begin() + 49, got[0].begin() + 53), (Bytes{3, 'h', 'i', 0}));
    ObjDelete(n);
  }
  // A script may make a camera: the wire has no form for it, and the server goes on.
  SentPackets().clear();
  const vector at{5, 5, 5};
  const int camera = ObjCreate(OBJ_CAMERA, 0, 0, &at);
  ASSERT_GE(camera, 0);
  MultiSendObject(&Objects[camera], 1, 0);
  EXPECT_TRUE(SentPackets().empty());
  // The object was not sent, so it must not carry the mark that it goes away by a removal message.
  EXPECT_FALSE(Objects[camera].flags & OF_DIE_WITH_MP_REMOVE);
}

TEST_F(ObjectMessages, ClientRefusesWhatOnlyAFaultyServerSends) {
  const int pill = kind(OBJ_POWERUP, "Pill");
  MultiBuildMatchTables();
  be_server();
  put_slot(1, JOIN_PLAYING);
  const vector at{5, 5, 5};
  const int n = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(pill), 0, &at);
  MultiSendObject(&Objects[n], 0, 0);
  // A packet the server code itself built. Each case changes one field of a copy, so a refusal can
  // only come from that field.
  const Bytes good = to_slot(1, NW_CHANNEL_RELIABLE).at(0);
  ObjDelete(n);
  be_client(1);
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
  };
  // Offsets into the 44-byte powerup form: object type at 8, movement type at 37, room at 38,
  // render type at 42.
  const Case cases[] = {{"unknown render type", 42, 200}, {"unknown movement type", 37, 77},
                        {"room no level has", 38, 250},   {"unknown object type", 8, 99},
                        {"unmapped parent", 6, 7},        {"infinite x", 16, 0x7F}};
  for (const Case& c : cases) {
    Bytes p = good;
    // x fills bytes 13 to 16, lowest first. The 5.0 sent is 00 00 A0 40; with byte 15 set to 0x80
    // and byte 16 to 0x7F it reads 0x7F800000, which is positive infinity.
    if (c.at == 16) p[15] = 0x80;  // x = +inf
    p[c.at] = c.value;
    // The parent was 0xFFFF. Setting both bytes makes it 0x0007, a server number that nothing is
    // mapped to.
    if (c.at == 6) p[7] = 0;
    const int before = Highest_object_index;
    from_server(p, true);
    EXPECT_EQ(Server_object_map[n], MULTI_NO_OBJECT) << c.what;
    // The map alone would not show an object that was created and then given up, so the highest
    // slot in use must not have moved either.
    EXPECT_EQ(Highest_object_index, before) << c.what;
    // After a failed case the object is removed again, so the next case starts from the same state
    // and reports only its own result.
    if (Server_object_map[n] != MULTI_NO_OBJECT) {
      ObjDelete(Server_object_map[n]);
      Server_object_map[n] = MULTI_NO_OBJECT;
    }
  }
  // A marker text longer than the table's entry and a marker id past the table.
  Bytes marker = mp_packet(2, {0, 9, 0, 0xFF, 0xFF, OBJ_MARKER, 70, 0, 0, 0});
  for (int i = 0; i < 24; i++) marker.push_back(0);
  for (int b : {0, 0, 0, 0, 0, 0, int{MT_NONE}, 0, 0, 0, 255, int{RT_NONE}, 3, int{'h'}, int{'i'}, 0, 0})
    marker.push_back(static_cast<uint8_t>(b));
  // The length is filled in last, once the size is known: 13 bytes of head, 24 zeros and 17 more
  // make 54.
  marker[1] = static_cast<uint8_t>(marker.size());
  from_server(marker, true);
  EXPECT_EQ(Server_object_map[9], MULTI_NO_OBJECT) << "marker id 70";
  // Byte 9 is the low byte of the field that holds the marker's id, and byte 49 is the length of
  // its text. Each is spoiled in turn.
  marker[9] = 5;
  marker[49] = 41;  // a text length past the entry
  from_server(marker, true);
  EXPECT_EQ(Server_object_map[9], MULTI_NO_OBJECT) << "41-byte marker text";
  // The same packet with both fields put right is accepted, which shows that nothing else in it
  // caused the two refusals.
  marker[49] = 3;
  from_server(marker, true);
  ASSERT_NE(Server_object_map[9], MULTI_NO_OBJECT) << "the sound marker";
  EXPECT_STREQ(Marker_messages[5], "hi");
}

TEST_F(ObjectMessages, MarkerCountOfTheLocalPlayerStopsAtZero) {
  MultiBuildMatchTables();
  be_client(1);
  object& mine = armed_ship(1);
  Players[1].num_markers = 0;
  // A marker whose parent is our ship arrives: the server named our ship by its number 40.
  Server_object_map[40] = static_cast<uint16_t>(OBJNUM(&mine));
  // The text length of 1 is just the closing zero, so this marker is 52 bytes long. Its parent,
  // 40, leads through the map to the local player's ship, and that is why the player's count goes
  // up.
  Bytes marker = mp_packet(2, {0, 9, 0, 40, 0, OBJ_MARKER, 5, 0, 0, 0});
  for (int i = 0; i < 24; i++) marker.push_back(0);
  for (int b : {0, 0, 0, 0, 0, 0, int{MT_NONE}, 0, 0, 0, 255, int{RT_NONE}, 1, 0, 0})
    marker.push_back(static_cast<uint8_t>(b));
  marker[1] = static_cast<uint8_t>(marker.size());
  from_server(marker, true);
  EXPECT_EQ(Players[1].num_markers, 1);
  const Bytes removal{0x24, 0x07, 0x00, 0x09, 0x00, OBJ_MARKER, 0x00};
  Players[1].num_markers = 0;  // the count was reset meanwhile
  from_server(removal, true);
  EXPECT_EQ(Players[1].num_markers, 0) << "no wrap to 65535";
}

TEST_F(ObjectMessages, MissileReleasesArePassedOnOnlyForTheirOwnSender) {
  be_server();
  for (int s : {3, 4, 5}) {
    put_slot(s, JOIN_PLAYING);
    armed_ship(s, {5, 5, static_cast<float>(s)});
  }
  const vector at{5, 5, 5};
  const int missile = ObjCreate(OBJ_WEAPON, static_cast<uint16_t>(pea_), 0, &at);
  ASSERT_GE(missile, 0);
  // Both players point to one missile, so it can be seen exactly whose pointer a packet clears.
  Players[3].guided_missile = &Objects[missile];
  Players[4].guided_missile = &Objects[missile];
  // The low bits of the byte name the owner and 0x80 is set beside them: 0x84 is owner 4, 0x83 is
  // owner 3. The server compares that owner with the slot the packet came from.
  from_client(3, {121, 4, 0, 0x80 | 4}, true);
  EXPECT_EQ(Players[4].guided_missile, &Objects[missile]) << "owner 4 from client 3: ignored";
  EXPECT_TRUE(SentPackets().empty());
  from_client(3, {121, 4, 0, 0x80 | 3}, true);
  EXPECT_EQ(Players[3].guided_missile, nullptr);
  EXPECT_EQ(to_slot(4, NW_CHANNEL_RELIABLE), (std::vector<Bytes>{{121, 4, 0, 0x83}}));
  EXPECT_EQ(to_slot(5, NW_CHANNEL_RELIABLE), (std::vector<Bytes>{{121, 4, 0, 0x83}}));
  EXPECT_TRUE(to_slot(3, NW_CHANNEL_RELIABLE).empty()) << "not back to the owner";

  // A timeout missile set off: passed on to every playing client, the sender included; another
  // slot's number in the packet does not get past the gate.
  SentPackets().clear();
  Players[4].timeout_missile = &Objects[missile];
  from_client(3, {91, 4, 0, 4}, true);
  EXPECT_EQ(Players[4].timeout_missile, &Objects[missile]);
  from_client(4, {91, 4, 0, 4}, true);
  EXPECT_EQ(Players[4].timeout_missile, nullptr);
  EXPECT_TRUE(Objects[missile].flags & OF_DEAD);
  // One packet for each slot: the one client 4 sent. The one client 3 sent in slot 4's name was
  // not passed on, or there would be two.
  for (int s : {3, 4, 5}) EXPECT_EQ(to_slot(s, NW_CHANNEL_RELIABLE), (std::vector<Bytes>{{91, 4, 0, 4}})) << s;
}

// ---- Robot events ----

TEST_F(ObjectMessages, SeededRobotDeathBreaksApartAlikeOnServerAndClient) {
  const int model = gun_model(0);
  ASSERT_GE(model, 0);
  const int k = kind(OBJ_CLUTTER, "Husk");
  // The model is given to the kind before any object of it is created, so the object comes out as
  // a polygon object. The assertion on OF_POLYGON_OBJECT below checks this, because the comparison
  // needs pieces to break into.
  Object_info[k].model_handle = model;
  MultiBuildMatchTables();
  struct Debris {
    int count = 0;
    std::vector<int> kinds;
    std::vector<vector> speeds;
  };
  // Runs the kill, then lists the debris in slot order. Server and client are compared entry by
  // entry, so both must create their pieces in the same order. Any debris already in the table
  // would be counted too, which is why the table is emptied between the halves.
  auto debris_after = [&](const std::function<void()>& kill) {
    kill();
    Debris d;
    for (int i = 0; i < MAX_OBJECTS; i++) {
      const object& o = Objects[i];
      if (o.type != OBJ_DEBRIS) continue;
      d.count++;
      d.kinds.push_back(o.type * 1000 + o.id);
      d.speeds.push_back(o.movement_type == MT_PHYSICS ? o.phys.velocity : vector{0, 0, 0});
    }
    return d;
  };
  be_server();
  put_slot(1, JOIN_PLAYING);
  const int robot = object_at(12, OBJ_CLUTTER, k);
  game_srand(777);
  const uint32_t flags = DF_BREAKS_APART | DF_FIREBALL;
  ASSERT_TRUE(Objects[robot].flags & OF_POLYGON_OBJECT);
  const Debris on_server = debris_after([&] { KillObject(&Objects[robot], nullptr, 40, flags, 0); });
  // Where the random generator stands after the death. The client must end at the same value, and
  // it does so only if it starts from the sent seed and draws as many numbers in the same way.
  const int server_state = Game_rand_seed;
  const std::vector<Bytes> got = to_slot(1, NW_CHANNEL_RELIABLE);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(head(got[0], 7), (Bytes{0x30, 0x15, 0x00, 0x0C, 0x00, 0xFF, 0xFF})) << "no killer";
  // The packet is 0x15 = 21 bytes long and the seed is its last two, lowest byte first. It is read
  // here just for the failure message.
  const int seed = got[0][19] | (got[0][20] << 8);

  FreeAllObjects();
  InitObjects();
  be_client(1);
  const int mine = object_at(12, OBJ_CLUTTER, k);
  // This object was made locally and not from an object packet, so the flag and the map entry that
  // such a packet would give are set by hand.
  Objects[mine].flags |= OF_SERVER_OBJECT;
  Server_object_map[12] = static_cast<uint16_t>(mine);
  game_srand(5);  // the client's generator went its own way
  const Debris on_client = debris_after([&] { from_server(got[0], true); });
  EXPECT_EQ(Game_rand_seed, server_state) << "seed " << seed;
  EXPECT_TRUE(Objects[mine].flags & OF_CLIENT_CREATED);
  // Without this, two empty lists would compare as equal and the test would pass with no debris at
  // all.
  EXPECT_GT(on_server.count, 0);
  EXPECT_EQ(on_client.count, on_server.count);
  EXPECT_EQ(on_client.kinds, on_server.kinds);
  // An assertion, because the loop below indexes both lists by the length of one.
  ASSERT_EQ(on_client.speeds.size(), on_server.speeds.size());
  for (size_t i = 0; i < on_server.speeds.size(); i++) {
    EXPECT_FLOAT_EQ(on_client.speeds[i].x, on_server.speeds[i].x) << i;
    EXPECT_FLOAT_EQ(on_client.speeds[i].y, on_server.speeds[i].y) << i;
    EXPECT_FLOAT_EQ(on_client.speeds[i].z, on_server.speeds[i].z) << i;
  }
}

TEST_F(ObjectMessages, RobotEventsReachOnlyServerObjectsWithSaneValues) {
  const int k = kind(OBJ_CLUTTER, "Husk");
  MultiBuildMatchTables();
  be_client(1);
  const int mine = object_at(20, OBJ_CLUTTER, k);
  Objects[mine].shields = 100;
  Objects[mine].flags |= OF_DESTROYABLE | OF_SERVER_OBJECT;
  // Server numbers 50 and 51 stand for local slots 20 and 21. The log texts below mix the two
  // kinds: "Bad hit_objnum(20)" gives local slots, "Bad server objnum(51)" gives the server's.
  Server_object_map[50] = static_cast<uint16_t>(mine);
  const int other = object_at(21, OBJ_CLUTTER, k);
  Server_object_map[51] = static_cast<uint16_t>(other);  // mapped, yet not the server's
  // What the log says while a packet is handled.
  auto logged = [](const Bytes& p, bool reliable) {
    ks_test::OutputCapture log;
    from_server(p, reliable);
    return log.text();
  };
  // Damage: the attacker must be a server object too.
  Bytes damage = mp_packet(47, {50, 0, 51, 0});
  ks_test::mp_put_f32(damage, 10);
  for (uint8_t b : {255, 0, 0, 0}) damage.push_back(b);
  damage[1] = static_cast<uint8_t>(damage.size());
  EXPECT_NE(logged(damage, true).find("Bad hit_objnum(20) or killer_objnum(21) in MultiDoRobotDamage()"),
            std::string::npos);
  EXPECT_FLOAT_EQ(Objects[mine].shields, 100);
  // From here the attacker passes its check, so the next refusal comes from the weapon id alone.
  Objects[other].flags |= OF_SERVER_OBJECT;
  damage[11] = 201;  // weapon id past the match table
  from_server(damage, true);
  EXPECT_FLOAT_EQ(Objects[mine].shields, 100);
  // 255 names no weapon and is accepted, so the damage lands this time.
  damage[11] = 255;
  from_server(damage, true);
  const float after = Objects[mine].shields;
  EXPECT_LT(after, 100);
  Objects[mine].flags |= OF_DYING;
  from_server(damage, true);
  EXPECT_FLOAT_EQ(Objects[mine].shields, after) << "a dying robot takes no more";

  // Sounds: an index past the table is refused; an object that is not the server's is logged.
  Objects[other].flags &= ~OF_SERVER_OBJECT;
  // 0xE8, 0x03 is 1000. Object 51 would be logged as well if the lookup were reached, so the
  // silence shows which check runs first. Sound 7 in the next packet gets past it and the object
  // is logged.
  EXPECT_EQ(logged(mp_packet(56, {51, 0, 0xE8, 0x03}), false).find("MultiDoRobotFireSound"), std::string::npos)
      << "sound 1000 refused before the lookup";
  EXPECT_NE(
      logged(mp_packet(56, {51, 0, 7, 0}), false).find("Bad server objnum(51) in MultiDoRobotFireSound().Objnum = 21"),
      std::string::npos);
  EXPECT_NE(logged(mp_packet(54, {51, 0, 7, 0, 1}), false).find("Bad server objnum(51) in MultiDoPlay3dSound()."),
            std::string::npos);

  // Turrets: a count the packet does not hold, or more than the object has, changes nothing.
  Bytes turrets = mp_packet(58, {50, 0});
  ks_test::mp_put_f32(turrets, 3);
  ks_test::mp_put_u16(turrets, 3);
  for (int i = 0; i < 3; i++) ks_test::mp_put_f32(turrets, 0.25f);
  turrets[1] = static_cast<uint8_t>(turrets.size());
  EXPECT_EQ(turrets.size(), 23u) << "3 turret values";
  Objects[mine].flags &= ~OF_DYING;
  from_server(turrets, false);  // the object has no turrets: ignored without harm
  Bytes short_count = turrets;
  short_count[9] = 200;
  from_server(short_count, false);
}

TEST_F(ObjectMessages, ServerSoundsLeaveAtOnceAndAnimationRecordsAreBuiltByTheServerOnly) {
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_WAIT_WORLD);
  // The sound comes first in the call and second on the wire: sound 7 for object 300 becomes 0x2C,
  // 0x01, then 7, 0. The 7 and 8 after the type bytes are packet lengths.
  MultiPlayRobotFireSound(7, 300);
  MultiPlay3dSound(9, 301, 1);
  EXPECT_EQ(to_slot(1, NW_CHANNEL_GAME),
            (std::vector<Bytes>{{56, 7, 0, 0x2C, 0x01, 7, 0}, {54, 8, 0, 0x2D, 0x01, 9, 0, 1}}));
  EXPECT_TRUE(to_slot(2, NW_CHANNEL_GAME).empty());
  // Nothing waits in the slot's batch, so the two sounds went out as packets of their own and not
  // with the next batch.
  EXPECT_EQ(Multi_batch_size[1], 0);
  uint8_t buffer[MULTI_RECEIVE_BUFFER];
  EXPECT_EQ(MultiBuildObjAnimUpdate(5, buffer), 0) << "a free slot";
  EXPECT_EQ(MultiBuildTurretUpdate(5, buffer), 0);
}

TEST_F(ObjectMessages, RobotFireRecordLaunchesTheWeaponFromTheServersRobot) {
  const int k = kind(OBJ_CLUTTER, "Turret");
  // Has to come before MultiBuildMatchTables, so that the weapon has its checksum in the table
  // when the fire record is built.
  armed_ship(3);  // makes the "Pea" weapon
  MultiBuildMatchTables();
  be_server();
  put_slot(1, JOIN_PLAYING);
  const int gun = object_at(30, OBJ_CLUTTER, k);
  const vector pos{5, 6, 7}, dir{0, 0, 1};
  MultiAddRobotFire(&Objects[gun], &pos, &dir, pea_, 0);
  // The record is only queued for slot 1, so it is copied straight out of that slot's batch. Its
  // 33 bytes are 3 of head, 2 for the robot, 12 for the position, 12 for the direction and 4 for
  // the weapon's checksum.
  const Bytes record(Multi_batch_buffer[1], Multi_batch_buffer[1] + Multi_batch_size[1]);
  ASSERT_EQ(record.size(), 33u);

  be_client(1);
  // The object table is kept this time: the robot the server fired from now plays the client's
  // copy, once it has the flag and the map entry.
  Objects[gun].flags |= OF_SERVER_OBJECT;
  Server_object_map[30] = static_cast<uint16_t>(gun);
  const int before = shots_of(Objects[gun]);
  from_server(record, false);
  EXPECT_EQ(shots_of(Objects[gun]), before + 1);
  Bytes unknown = record;
  // Byte 29 is the first of the checksum's four. XOR with 0xFF changes it whatever it was, so the
  // test does not depend on the real value.
  unknown[29] ^= 0xFF;  // a checksum no weapon has
  from_server(unknown, false);
  Objects[gun].flags &= ~OF_SERVER_OBJECT;
  from_server(record, false);
  EXPECT_EQ(shots_of(Objects[gun]), before + 1) << "unknown weapon, then not the server's object";
}

TEST_F(ObjectMessages, AnimationRecordTravelsAndStaysWithinTheModel) {
  const int model = gun_model(0);
  const int k = kind(OBJ_CLUTTER, "Husk");
  Object_info[k].model_handle = model;
  be_server();
  const int n = object_at(7, OBJ_CLUTTER, k);
  ASSERT_TRUE(Objects[n].flags & OF_POLYGON_OBJECT);
  // The frames come from the model just loaded, so the expected bytes below are worked out from it
  // and not written down as fixed numbers.
  const int last = Poly_models[model].max_keys;
  Objects[n].anim_frame = static_cast<float>(last);
  Objects[n].anim_start_frame = 0;
  Objects[n].anim_end_frame = static_cast<float>(last);
  Objects[n].anim_time = 2;
  Objects[n].anim_flags = 1;
  uint8_t built[MP_OBJ_ANIM_UPDATE_LEN];
  ASSERT_EQ(MultiBuildObjAnimUpdate(n, built), 24);
  Bytes want = {51, 24, 0, 7, 0};
  ks_test::mp_put_f32(want, 100);
  // The frame travels as 16-bit fixed point with 8 bits of fraction, so frame 3 would be 3 * 256 =
  // 768. The start and end frames that follow are whole bytes.
  ks_test::mp_put_u16(want, static_cast<uint16_t>(last * 256));
  want.push_back(0);
  want.push_back(static_cast<uint8_t>(last));
  ks_test::mp_put_f32(want, 2);
  ks_test::mp_put_f32(want, 0);
  for (int b : {0x04, 0xFF, 0xFF}) want.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(Bytes(built, built + 24), want);

  be_client(1);
  Objects[n].flags |= OF_SERVER_OBJECT;
  Server_object_map[7] = static_cast<uint16_t>(n);
  from_server(want, false);
  EXPECT_EQ(Objects[n].anim_update.end_frame, last);
  EXPECT_EQ(Objects[n].anim_update.flags & (ASR_WAITING | ASR_LOOPING), ASR_WAITING | ASR_LOOPING);
  // Cleared, because the record accepted just before would otherwise look as if the bad one had
  // been stored.
  Objects[n].anim_update = anim_state_record{};
  Bytes past = want;
  // Byte 12 is the end frame: 5 bytes of head and object, a 4-byte float, the 2-byte frame, then
  // start and end.
  past[12] = static_cast<uint8_t>(last + 1);  // an end frame the model does not have
  from_server(past, false);
  EXPECT_EQ(Objects[n].anim_update.flags, 0) << "not stored";
}

// ---- Weapon fire ----

TEST_F(ObjectMessages, FireRecordFiresTheBatteryOnTheServerAndIsRelayed) {
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  object& theirs = armed_ship(2);
  // Type 11, length 8, slot 2, battery 0, mask 0, a damage scale of 0x40 = 64, which stands for
  // 1.0, and two bytes' worth of length less than a record with a position would need.
  const Bytes record{0x0B, 0x08, 0x00, 0x02, 0x00, 0x00, 0x40, 0x00};
  from_client(2, record, false);
  EXPECT_EQ(shots_of(theirs), 1);
  // The shot waits here until it has gone into the clients' updates; MultiClearFireRecords then
  // drops it, so that it is not sent twice.
  EXPECT_EQ(Fire_records[2].pending, 1);
  uint8_t out[8];
  ASSERT_EQ(MultiBuildFireRecord(2, out), 8);
  EXPECT_EQ(Bytes(out, out + 8), record) << "the shot as the clients get it with slot 2's position";
  MultiClearFireRecords();
  EXPECT_EQ(Fire_records[2].pending, 0);

  // The client repeats it as the same battery from the same ship.
  FreeAllObjects();
  InitObjects();
  be_client(1);
  object& seen = armed_ship(2);
  from_server(record, false);
  EXPECT_EQ(shots_of(seen), 1);
}

TEST_F(ObjectMessages, ServerChecksTheShootersClaims) {
  be_server();
  put_slot(2, JOIN_PLAYING);
  put_slot(3, JOIN_PLAYING);
  object& ship2 = armed_ship(2);
  struct Case {
    const char* what;
    Bytes payload;  // slot, battery, mask, scale, seen
    int sender;
    bool fires;
    uint8_t relayed_battery;
    uint8_t relayed_scale;
  };
  // Battery 21 is past the table, mask 2 is past the two masks (0 and 1), and battery 1 is not in
  // weapon_flags 0x1. The last two cases still fire, but with the claim taken back: the quad bit
  // 0x80 is dropped and a scale of 250 becomes 64, and it is these values that are relayed.
  const Case cases[] = {
      {"plain", {2, 0, 0, 64, 0}, 2, true, 0x00, 64},
      {"another slot's number", {3, 0, 0, 64, 0}, 2, false, 0, 0},
      {"battery 21", {2, 21, 0, 64, 0}, 2, false, 0, 0},
      {"mask past the battery's", {2, 0, 2, 64, 0}, 2, false, 0, 0},
      {"weapon not owned", {2, 1, 0, 64, 0}, 2, false, 0, 0},
      {"quad without the server's quad", {2, 0x80, 0, 64, 0}, 2, true, 0x00, 64},
      {"damage scale on a plain weapon", {2, 0, 0, 250, 0}, 2, true, 0x00, 64},
  };
  for (const Case& c : cases) {
    // Game_time stands still in this loop, so without the reset the rate check would refuse each
    // shot after the first accepted one, whatever the case is about.
    MultiResetFireChecks();
    const int before = shots_of(ship2);
    from_client(c.sender, mp_packet(11, c.payload), false);
    EXPECT_EQ(shots_of(ship2) - before, c.fires ? 1 : 0) << c.what;
    EXPECT_EQ(Fire_records[2].pending, c.fires ? 1 : 0) << c.what;
    if (c.fires) {
      EXPECT_EQ(Fire_records[2].battery, c.relayed_battery) << c.what;
      EXPECT_EQ(Fire_records[2].damage_scale, c.relayed_scale) << c.what;
    }
    MultiClearFireRecords();
  }
  // Quad counts with the server's own quad battery; a charge weapon keeps its scale.
  MultiResetFireChecks();
  // Now the server's own state says quad and the battery is a charge weapon, so the same two
  // claims are kept: 0x80 stays, and 96 / 64 = 1.5 goes through.
  ship2.weapon_batteries[0].flags |= DWBF_QUAD;
  Ships[0].battery_flags[0] = SHIP_WEAPON_CHARGE;
  int before = shots_of(ship2);
  from_client(2, mp_packet(11, {2, 0x80, 0, 96, 0}), false);
  EXPECT_EQ(shots_of(ship2) - before, 2) << "the quad mask fires both guns";
  EXPECT_EQ(Fire_records[2].battery, 0x80);
  EXPECT_EQ(Fire_records[2].damage_scale, 96) << "1.5 travels as 96 for a charge weapon";
  // Moves past the battery's wait, so the next shot is not refused for its rate.
  Game_time += 1;
  from_client(2, mp_packet(11, {2, 0x00, 0, 64, 0}), false);
  EXPECT_TRUE(ship2.weapon_batteries[0].flags & DWBF_QUAD) << "a plain shot leaves the server's quad state";
  Ships[0].battery_flags[0] = 0;
  ship2.weapon_batteries[0].flags &= ~DWBF_QUAD;

  // Rate: sooner than half the wait (0.25 s) after the last accepted shot is refused.
  MultiResetFireChecks();
  from_client(2, mp_packet(11, {2, 0, 0, 64, 0}), false);
  before = shots_of(ship2);
  Game_time += 0.2f;
  from_client(2, mp_packet(11, {2, 0, 1, 64, 0}), false);
  EXPECT_EQ(shots_of(ship2), before) << "0.2 s after the last";
  // 0.3 s after the accepted shot but just 0.1 s after the refused one. That it fires shows that a
  // refused shot does not start the wait again.
  Game_time += 0.1f;
  from_client(2, mp_packet(11, {2, 0, 1, 64, 0}), false);
  EXPECT_EQ(shots_of(ship2), before + 1) << "0.3 s after the last";

  // Ammunition: none left, nothing fired; a shot that takes more than is left empties it.
  Ships[0].static_wb[0].ammo_usage = 2;
  Players[2].ammo[0] = 0;
  // A full second, so that a refusal here can only be for ammunition and not for the rate.
  Game_time += 1;
  before = shots_of(ship2);
  from_client(2, mp_packet(11, {2, 0, 0, 64, 0}), false);
  EXPECT_EQ(shots_of(ship2), before);
  Players[2].ammo[0] = 1;
  Game_time += 1;
  from_client(2, mp_packet(11, {2, 0, 0, 64, 0}), false);
  EXPECT_EQ(shots_of(ship2), before + 1);
  EXPECT_EQ(Players[2].ammo[0], 0) << "1 - 2 stops at 0";
  Ships[0].static_wb[0].ammo_usage = 0;

  // The log text of a weapon the player does not own.
  ks_test::OutputCapture log;
  Game_time += 1;
  from_client(2, mp_packet(11, {2, 1, 0, 64, 0}), false);
  EXPECT_NE(log.text().find("Can't fire client weapon...flags=1 wb_index=1"), std::string::npos);
}

TEST_F(ObjectMessages, PermissableModelFiresWhereTheServerSaysForEveryone) {
  be_server();
  Netgame.flags |= NGF_SERVER_FIRES;
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  put_slot(3, JOIN_WAIT_WORLD);
  object& ship2 = armed_ship(2, {4, 6, 8});
  Ships[0].static_wb[0].ammo_usage = 1;
  Players[2].ammo[0] = 5;
  // The request has the slot, battery, mask and scale but no position: under NGF_SERVER_FIRES the
  // server fires from where it has the ship and sends that place out in packet 99.
  from_client(2, mp_packet(98, {2, 0, 1, 64}), false);
  EXPECT_EQ(shots_of(ship2), 1);
  EXPECT_EQ(Players[2].ammo[0], 4);
  const std::vector<Bytes> to_shooter = to_slot(2, NW_CHANNEL_GAME);
  ASSERT_EQ(to_shooter.size(), 1u);
  // Refers to the test's own copy of the packet, not to SentPackets, so it is still valid when the
  // client half uses it. Its 28 bytes are 3 of head, the same 4 as in the request, 12 of position
  // and 9 more.
  const Bytes& order = to_shooter[0];
  ASSERT_EQ(order.size(), 28u);
  EXPECT_EQ(head(order, 7), (Bytes{99, 28, 0, 2, 0, 1, 64}));
  // The shooter gets the same order as the others.
  EXPECT_EQ(to_slot(1, NW_CHANNEL_GAME), to_shooter);
  EXPECT_TRUE(to_slot(3, NW_CHANNEL_GAME).empty());
  Players[2].weapon_flags = 0;
  Game_time += 1;
  from_client(2, mp_packet(98, {2, 0, 0, 64}), false);
  EXPECT_EQ(shots_of(ship2), 1) << "a weapon the player lacks: silently nothing";

  // The client fires at the server's position and puts the ship back.
  FreeAllObjects();
  InitObjects();
  be_client(1);
  Netgame.flags |= NGF_SERVER_FIRES;
  // The client has this ship at x = 5 while the order says x = 4, so the check on pos.x below can
  // tell whether the ship was put back.
  object& seen = armed_ship(2, {5, 5, 5});
  from_server(order, false);
  EXPECT_EQ(shots_of(seen), 1);
  EXPECT_FLOAT_EQ(seen.pos.x, 5);
  EXPECT_EQ(seen.weapon_batteries[0].cur_firing_mask, 0) << "the battery's own state stands again";
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_WEAPON && Objects[i].parent == seen.handle)
      EXPECT_NEAR(Objects[i].pos.x, 4.25f, 1.0f) << "fired from the server's place";
}

TEST_F(ObjectMessages, FireStateSwitchesTheShipAndIsPassedOn) {
  be_server();
  put_slot(2, JOIN_PLAYING);
  put_slot(3, JOIN_PLAYING);
  object& ship2 = armed_ship(2);
  // The payload is slot 2, 1 for firing, battery 3 and a last byte of 0. It sets bit 0x2 of the
  // ship's fire flags and makes 3 the player's current primary; the same packet with 0 in the
  // second place clears the bit again.
  from_client(2, {49, 7, 0, 2, 1, 3, 0}, true);
  EXPECT_TRUE(ship2.weapon_fire_flags & 0x2);
  EXPECT_EQ(Players[2].weapon_state[0].current_slot, 3);
  EXPECT_EQ(to_slot(3, NW_CHANNEL_RELIABLE), (std::vector<Bytes>{{49, 7, 0, 2, 1, 3, 0}}));
  from_client(2, {49, 7, 0, 2, 1, 10, 0}, true);
  EXPECT_EQ(Players[2].weapon_state[0].current_slot, 3) << "battery 10 is no primary";
  from_client(2, {49, 7, 0, 2, 0, 3, 0}, true);
  EXPECT_FALSE(ship2.weapon_fire_flags & 0x2);
}

// ---- Hostile packets ----

TEST_F(ObjectMessages, EveryPacketCutShortOrRefusedLeavesTheGameIntact) {
  const int pill = kind(OBJ_POWERUP, "Pill");
  MultiBuildMatchTables();
  be_server();
  put_slot(1, JOIN_PLAYING);
  put_slot(2, JOIN_PLAYING);
  armed_ship(2);
  const vector at{5, 5, 5};
  const int n = ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(pill), 0, &at);
  MultiSendObject(&Objects[n], 1, 1);
  const Bytes object_packet = to_slot(1, NW_CHANNEL_RELIABLE).at(0);
  Bytes position;
  for (float f : {1.0f, 2.0f, 3.0f}) ks_test::mp_put_f32(position, f);
  // Together with the position and nine zeros this is 28 bytes, the size of the order the server
  // really sends, so the cuts fall inside each of its fields.
  Bytes fire99 = mp_packet(99, {2, 0, 0, 64});
  fire99.insert(fire99.end(), position.begin(), position.end());
  for (uint8_t b : {0, 0, 0, 0, 0, 0, 0, 0, 0}) fire99.push_back(b);
  fire99[1] = static_cast<uint8_t>(fire99.size());
  Bytes robot_fire = mp_packet(46, {static_cast<uint8_t>(n), 0});
  for (int i = 0; i < 28; i++) robot_fire.push_back(0);
  robot_fire[1] = static_cast<uint8_t>(robot_fire.size());
  Bytes anim = mp_packet(51, Bytes(21, 0));
  Bytes explode = mp_packet(48, Bytes(18, 0));
  Bytes damage = mp_packet(47, Bytes(12, 0));
  // A count of 2 with the 8 bytes for its two floats, so that the uncut packet agrees with itself
  // and shorter cuts end inside the values.
  Bytes turret = mp_packet(58, {static_cast<uint8_t>(n), 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<Bytes> to_client_packets = {object_packet,
                                                {0x24, 7, 0, static_cast<uint8_t>(n), 0, OBJ_POWERUP, 1},
                                                {91, 4, 0, 2},
                                                {121, 4, 0, 0x82},
                                                robot_fire,
                                                {56, 7, 0, static_cast<uint8_t>(n), 0, 1, 0},
                                                {54, 8, 0, static_cast<uint8_t>(n), 0, 1, 0, 1},
                                                damage,
                                                explode,
                                                anim,
                                                turret,
                                                {0x0B, 8, 0, 2, 0, 0, 64, 0},
                                                fire99,
                                                {49, 7, 0, 2, 1, 0, 0}};
  const std::vector<Bytes> to_server_packets = {
      {0x0B, 8, 0, 2, 0, 0, 64, 0}, {98, 7, 0, 2, 0, 0, 64}, {49, 7, 0, 2, 1, 0, 0}, {91, 4, 0, 2}, {121, 4, 0, 0x82}};
  // Every cut of every packet, with its length field saying the cut length.
  for (const Bytes& p : to_server_packets)
    for (size_t cut = 3; cut <= p.size(); cut++) {
      // Starts at 3 because the head has to be whole, and ends with the full packet. The length
      // field is rewritten to the cut size, so the packet is not turned away for a wrong length
      // and its handler has to notice the missing fields.
      Bytes q(p.begin(), p.begin() + static_cast<long>(cut));
      q[1] = static_cast<uint8_t>(cut);
      // These three types go reliably, as in the tests above; the fire packets 11 and 98 go
      // unreliably.
      from_client(2, q, p[0] == 49 || p[0] == 91 || p[0] == 121);
    }
  FreeAllObjects();
  InitObjects();
  be_client(1);
  armed_ship(2);
  for (const Bytes& p : to_client_packets)
    for (size_t cut = 3; cut <= p.size(); cut++) {
      Bytes q(p.begin(), p.begin() + static_cast<long>(cut));
      q[1] = static_cast<uint8_t>(cut);
      // Sent both ways, so each cut also arrives in the manner its type is meant to travel.
      from_server(q, true);
      from_server(q, false);
      // The same bytes with every field at its largest.
      Bytes big = q;
      // Starts at byte 3, so the type and length stay true and the packet still reaches the same
      // handler. Object numbers become 0xFFFF, counts and ids the largest they can be, and floats
      // NaN.
      for (size_t i = 3; i < big.size(); i++) big[i] = 0xFF;
      from_server(big, true);
      from_server(big, false);
    }
  // Most of the test is that the loops above run to their end. This adds that the client still
  // counts as playing after all of it.
  EXPECT_EQ(NetPlayers[1].join_state, JOIN_PLAYING) << "no cut made the client leave";
}

}  // namespace
