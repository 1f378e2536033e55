// Match tables and the objects stages of a join: the name hash against a model written apart in
// Python, collisions, the join-object packets byte for byte, the client's object maps, destroyed
// buildings, demo-tracked objects, goal-room paint, and hostile cuts of every packet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/netgame.h"
#include "files/texture.h"
#include "multiplayer/multi_level.h"
#include "multiplayer/multi_match.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multi_packets.h"
#include "multiplayer/multisafe.h"
#include "net/networking.h"
#include "objects/object.h"
#include "objects/doorway_motion.h"
#include "world/doorway.h"
#include "world/door_table.h"
#include "render/polymodel.h"
#include "objects/spew.h"
#include "objects/attach.h"
#include "objects/object_model.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "tables/object_info.h"
#include "tables/weapon.h"
#include "tests/support/multi_packet_builder.h"
#include "tests/support/net_slot.h"
#include "tests/support/output_capture.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/weather_state.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ks_test::mp_packet;
using ks_test::mp_put_f32;
using ks_test::mp_put_u16;

struct Sent {
  int port;
  Bytes bytes;
  bool urgent;
};
// A function-local static, because the transport's callbacks are lambdas without captures and need
// a place they can reach by name. SetUp empties it, and a test that sends twice clears it in
// between so that its indexes start again at 0.
std::vector<Sent>& SentPackets() {
  static std::vector<Sent> s;
  return s;
}
// Collects the text the code under test asks to show the player, such as the reason a join ended.
// Like the packet list, it is emptied in SetUp.
std::vector<std::string>& Shown() {
  static std::vector<std::string> s;
  return s;
}

// The hash as a separate model: the same rule, written from its description in Python.
std::string PythonHashes(const std::vector<std::string>& names) {
  // Names shorter than four bytes are padded with 103 plus the current length, so "ab" gains 105
  // and 106 and becomes "abij". Each of the four result bytes starts from a different value: 154
  // for the first, then name bytes 0, 1 and 2. The sums wrap at 256, and the first byte ends up as
  // the highest of the 32-bit result.
  std::string script =
      "import sys\n"
      "def h(s):\n"
      "    s = bytearray(s)\n"
      "    while len(s) < 4: s.append(103 + len(s))\n"
      "    out = 0\n"
      "    for i in range(4):\n"
      "        a = 154 if i == 0 else s[i - 1]\n"
      "        b = 0\n"
      "        for j in range(len(s)):\n"
      "            c = s[i % (j + 1)]\n"
      "            b = (b + (((a + j) ^ (c ** 3) ^ (s[j] ** 2)) % 256)) % 256\n"
      "        out = (out << 8) | b\n"
      "    return out\n"
      "for a in sys.argv[1:]:\n"
      "    print('%08X' % h(bytes.fromhex('' if a == '-' else a)))\n";
  // Declared at function level so that the directory stays in scope until the interpreter has run
  // and its pipe is closed.
  const ks_test::TempDir dir{"ks-match-hash"};
  const std::string path = dir.file("match_hash.py");
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::string command = "python3 " + path;
  // Names travel as hex digits, so spaces and bytes above 127 pass the shell unchanged. An empty
  // name would vanish from the argument list and shift the output by a line, so it goes as "-",
  // which the script turns back into no bytes.
  for (const std::string& n : names) {
    command += n.empty() ? " -" : " ";
    char hex[3];
    // The unsigned type matters: a signed 0xC3 would widen to a negative int and print as
    // ffffffc3, of which the three-byte buffer would keep just "ff".
    for (unsigned char c : n) {
      std::snprintf(hex, sizeof hex, "%02x", c);
      command += hex;
    }
  }
  std::string out;
  // If the interpreter cannot be started the result stays empty, which the caller asserts against,
  // so a missing model is reported as such and not as a hash mismatch.
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[64];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Plays both ends of a join in one process. A test sets up the server's world, calls a send
// function and reads the captured packets, then rebuilds the globals as a client would have them
// and hands the same bytes to the client's handlers through deliver. Because both ends share those
// globals, whatever the client is expected to learn must be wiped between the two halves, or the
// checks would pass on the server's leftovers.
class Match : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_threshold = KS_LOG_WARNING;
    ks_test::ClearKitRooms();
    ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
    // Empty is -1 here, since 0 is a valid object number: the first object made after InitObjects
    // gets it.
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjectInfoTable();
    InitWeapons();
    InitObjects();
    for (player& p : Players) p = player{};
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    GameModeFlags = 4;  // a network game
    Player_num = 0;
    SentPackets().clear();
    Shown().clear();
    // The test clock: leaving the game waits without sleeping.
    static int64_t now_ns = 1000000000000LL;
    // Sleeping just moves the clock on: a wait of 5 ms adds 5,000,000 ns and returns at once. The
    // time is static and is not reset, so it carries on from one test to the next. The clock is
    // static too, as it is installed by pointer and must stay valid until TearDown removes it.
    static const timer_test_clock clock{[] { return now_ns; },
                                        [](int ms) { now_ns += static_cast<int64_t>(ms) * 1000000; }};
    timer_InstallTestClock(&clock);
    static const multi_transport_calls transport{
        [](const network_address* to, int, const uint8_t* data, int len, bool urgent) {
          SentPackets().push_back({to->port, Bytes(data, data + len), urgent});
        },
        [](const char* text) { Shown().push_back(text); }};
    MultiInstallTestTransport(&transport);
    MultiInstallLevelHandlers();
    ResetWorld();
  }
  // What the world-state packets read and change, as a level starts.
  static void ResetWorld() {
    // Empties the list of destroyed buildings and sets the object maps back to MULTI_NO_OBJECT.
    // Tests also call it between their server and client halves, and anything they put into the
    // maps by hand must come after it.
    MultiResetMatchState();
    Num_broken_glass = 0;
    Weather = weather_state{};
    SpewInit();
    Typing_players = 0;
    Current_waypoint = 0;
    Multi_message_of_the_day[0] = 0;
  }
  // Undoes SetUp, roughly from the outside in. Objects are freed while the kinds and rooms they
  // refer to still exist, and the tables and rooms are cleared after them.
  void TearDown() override {
    MultiInstallTestTransport(nullptr);
    timer_InstallTestClock(nullptr);
    ResetWorld();
    FreeAllObjects();
    FreeAllObjectInfo();
    InitWeapons();
    ks_test::ClearKitRooms();
    for (netplayer& p : NetPlayers) p = netplayer{};
    Netgame = netgame_info{};
    GameModeFlags = 0;
    Log_threshold = KS_LOG_INFO;
  }

  // Leaves Player_num at the 0 that SetUp gave it, so the local player is the server in slot 0.
  void be_server() {
    Netgame.local_role = LR_SERVER;
    NetPlayers[0] = ks_test::net_slot(NPF_CONNECTED | NPF_SERVER, JOIN_PLAYING);
  }
  // Moves the local player to slot 1 and changes the role, but leaves objects, rooms and maps as
  // they are. The default state is the one in which join objects are awaited; tests of other
  // packets pass the state those belong to.
  void be_client(int state = JOIN_WAIT_OBJECTS) {
    Netgame.local_role = LR_CLIENT;
    Player_num = 1;
    NetPlayers[1] = ks_test::net_slot(NPF_CONNECTED, state, 7);
  }
  // A connected client in slot s at a join state, its reliable connection at port 6000 + s.
  void put_client(int s, int state) {
    NetPlayers[s] = ks_test::net_slot(NPF_CONNECTED, state, 100 + static_cast<uint64_t>(s));
    NetPlayers[s].addr = ks_test::net_address(0x0100007F, static_cast<uint16_t>(6000 + s));
  }
  // The name has to be in place before MultiBuildMatchTables runs, because the table value is made
  // from name and type. EXPECT is used since ASSERT macros cannot return from a function with a
  // result.
  int kind(const char* name, int type) {
    const int k = AllocObjectInfo(type, false, false, false);
    EXPECT_GE(k, 0);
    std::snprintf(Object_info[k].name, sizeof Object_info[k].name, "%s", name);
    return k;
  }
  // A door in slot 12 (made as a powerup: the door table is not loaded here) and a powerup in 37.
  static void put_at_12_and_37(int powerup, const vector& at) {
    // Object numbers cannot be asked for, so slots 0 to 37 are filled in order and the unwanted
    // ones deleted. This works just after InitObjects, when each new object takes the next number,
    // which the assertion checks. Slot 12 is retyped last, so that it was created as an ordinary
    // powerup.
    for (int i = 0; i <= 37; i++) ASSERT_EQ(ObjCreate(OBJ_POWERUP, static_cast<uint16_t>(powerup), 0, &at), i);
    for (int i = 0; i < 37; i++)
      if (i != 12) ObjDelete(i);
    Objects[12].type = OBJ_DOOR;
  }
  // Hands a packet to its handler as if the server had sent it over the reliable stream.
  static void deliver(const Bytes& packet) {
    // Setting a handler returns the previous one, which is the way to read it here. It is put back
    // at once, so the table is unchanged by the time the handler runs.
    const multi_packet_handler h = MultiSetPacketHandler(packet[0], nullptr);
    MultiSetPacketHandler(packet[0], h);
    ASSERT_NE(h, nullptr);
    multi_reader r(packet.data(), static_cast<int>(packet.size()));
    h(r, 0, nullptr);
  }
};

// ---- The hash and the tables ----

TEST_F(Match, NameHashAgreesWithTheModelAndPadsShortNamesInPlace) {
  struct Case {
    const char* name;
    uint32_t want;  // 0: only the model's value is known
    const char* padded;
  };
  // "abc" has three bytes, so it gains 103 + 3 = 106, a 'j'. The empty name gains g, h, i and j in
  // turn, and "Laser" is long enough to stay as it is.
  const Case known[] = {{"abc", 0x049918E2, "abcj"}, {"Laser", 0x77FB5533, "Laser"}, {"", 0x508FC486, "ghij"}};
  for (const Case& c : known) {
    char buf[32] = {};
    std::snprintf(buf, sizeof buf, "%s", c.name);
    EXPECT_EQ(MultiNameHash(buf), c.want) << c.name;
    EXPECT_STREQ(buf, c.padded);
  }
  // Lengths 0 to 12 and bytes above 127, against the model.
  std::vector<std::string> names;
  // The prefixes cross the padding limit of four bytes and, from the eighth character on, include
  // a space.
  const std::string letters = "Kestrun drone";
  for (size_t n = 0; n <= 12; n++) names.push_back(letters.substr(0, n));
  names.push_back("\xC3\xA9t\xC3\xA9");
  names.push_back("\xFF\x80\x7F");
  const std::string model = PythonHashes(names);
  ASSERT_FALSE(model.empty()) << "python3 gave nothing";
  std::string ours;
  for (const std::string& n : names) {
    char buf[32] = {};
    std::memcpy(buf, n.data(), n.size());
    // The same format as the script prints, eight hex digits and a newline per name, so the two
    // outputs can be compared as whole strings.
    char line[16];
    std::snprintf(line, sizeof line, "%08X\n", MultiNameHash(buf));
    ours += line;
  }
  EXPECT_EQ(ours, model);
}

// A kind's value is its name hash plus its type, so two clutter kinds named "Twin" clash and the
// second takes the next number up, while the powerup of that name differs by its type alone. A
// weapon's value is the bare name hash.
TEST_F(Match, TablesCollideUpwardsAndMatchBack) {
  const int a = kind("Twin", OBJ_CLUTTER);
  const int b = kind("Twin", OBJ_CLUTTER);
  const int c = kind("Twin", OBJ_POWERUP);
  const int shortname = kind("ab", OBJ_ROBOT);
  const int w = AllocWeapon();
  ASSERT_GE(w, 0);
  std::snprintf(Weapons[w].name, sizeof Weapons[w].name, "Laser");
  ks_test::OutputCapture log;
  // The collision message is below the warning level that SetUp sets, so the threshold is lowered
  // just for the build.
  Log_threshold = KS_LOG_INFO;
  MultiBuildMatchTables();
  Log_threshold = KS_LOG_WARNING;
  const std::string text = log.text();
  char twin[8] = "Twin";
  const uint32_t h = MultiNameHash(twin);
  EXPECT_EQ(Generic_match_table[a], h + OBJ_CLUTTER);
  EXPECT_EQ(Generic_match_table[b], h + OBJ_CLUTTER + 1);
  EXPECT_EQ(Generic_match_table[c], h + OBJ_POWERUP);
  EXPECT_NE(text.find("Match collision!"), std::string::npos) << text;
  EXPECT_STREQ(Object_info[shortname].name, "abij");
  EXPECT_EQ(Weapon_match_table[w], 0x77FB5533u);
  // Looks up the raised value and must find the second "Twin", not the first. This is how a client
  // tells kinds of the same name apart, provided both sides build their tables in the same order.
  EXPECT_EQ(MultiMatchGeneric(Generic_match_table[b]), b);
  EXPECT_EQ(MultiMatchWeapon(0x77FB5533u), w);
  EXPECT_EQ(MultiMatchGeneric(0x12345678u), -1);
  // Unused table entries hold 0, so a search for 0 must be refused, or it would match a free slot.
  EXPECT_EQ(MultiMatchGeneric(0), -1);
  EXPECT_EQ(MultiGetMatchChecksum(OBJ_POWERUP, c), Generic_match_table[c]);
  EXPECT_EQ(MultiGetMatchChecksum(OBJ_WEAPON, w), 0x77FB5533u);
  // Markers have no kind table, so their id, 9, is sent as it is. A player has neither a table
  // entry nor such a rule, which is a fatal error; EXPECT_DEATH runs that call in a child process.
  EXPECT_EQ(MultiGetMatchChecksum(OBJ_MARKER, 9), 9u);
  EXPECT_DEATH(MultiGetMatchChecksum(OBJ_PLAYER, 0), "Invalid type/id combo");
}

TEST_F(Match, OrientationPacksTruncatedAndHeldToItsRange) {
  matrix m;
  vm_SetIdentity(&m);
  m.rvec = {0.5f, -0.25f, 1.0f};
  m.uvec = {-1.0f, 2.0f, std::nanf("")};
  int16_t packed[9];
  MultiPackOrientation(packed, &m);
  // Components are scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so 16383, and -0.25
  // gives -8191.75 and so -8191. The 2.0 is held to 32767, and the value that is not a number
  // becomes 0. The order is right, up, forward.
  const int16_t want[9] = {16383, -8191, 32767, -32767, 32767, 0, 0, 0, 32767};
  for (int i = 0; i < 9; i++) EXPECT_EQ(packed[i], want[i]) << i;
  matrix back;
  MultiUnpackOrientation(&back, packed);
  EXPECT_FLOAT_EQ(back.fvec.z, 1.0f);
  EXPECT_NEAR(back.rvec.x, 0.5f, 1e-4f);
}

// ---- Join objects ----

// The door at 12 and the powerup at 37: one MP_JOIN_OBJECTS of 30 bytes, then the empty demo list.
TEST_F(Match, JoinObjectsOfADoorAndAPowerupByteForByte) {
  be_server();
  put_client(2, JOIN_OBJECTS);
  const int shield = kind("Shield", OBJ_POWERUP);
  MultiBuildMatchTables();
  const vector at{10, 20, 30};
  // Slots 12 and 37 hold a door and a powerup; every other slot is free.
  put_at_12_and_37(shield, at);

  MultiSendJoinObjects(2);
  ASSERT_EQ(SentPackets().size(), 2u);
  // Kind 22, a length of 30 that counts the three header bytes, then two entries. The door is just
  // its number and type, three bytes. The powerup has number, type, four bytes of match value,
  // twelve of position, two of room, a flag byte and 0xFF for no lifetime, 23 in all: 3 + 1 + 3 +
  // 23 = 30. It carries no orientation, unlike the robot in the next test.
  Bytes want = {22, 30, 0, 2, 12, 0, 17, 37, 0, 7};
  const uint32_t sum = Generic_match_table[shield];
  for (int k = 0; k < 4; k++) want.push_back(static_cast<uint8_t>(sum >> (8 * k)));
  for (float f : {10.0f, 20.0f, 30.0f}) mp_put_f32(want, f);
  for (uint8_t b : {0, 0, 0, 0xFF}) want.push_back(b);
  EXPECT_EQ(SentPackets()[0].bytes, want);
  EXPECT_EQ(SentPackets()[0].port, 6002);
  EXPECT_EQ(SentPackets()[1].bytes, (Bytes{0x6D, 5, 0, 0, 0}));

  // The client: its own door keeps number 12, the powerup becomes a new object of its own.
  const Bytes objects = SentPackets()[0].bytes;
  // Rebuilds the level as a client would have loaded it, with the door in 12 and slot 37 free, so
  // the powerup must be created from the packet.
  FreeAllObjects();
  InitObjects();
  put_at_12_and_37(shield, at);
  ObjDelete(37);
  MultiResetMatchState();
  be_client();
  deliver(objects);
  EXPECT_EQ(Server_object_map[12], 12);
  EXPECT_EQ(Local_object_map[12], 12);
  const uint16_t local = Server_object_map[37];
  // Asserted before the number is used as an index, since an unmapped entry holds MULTI_NO_OBJECT.
  // The client may pick any free slot for the powerup, which is why both maps are checked against
  // each other.
  ASSERT_LT(local, MAX_OBJECTS);
  EXPECT_EQ(Local_object_map[local], 37);
  EXPECT_EQ(Objects[local].type, OBJ_POWERUP);
  EXPECT_EQ(Objects[local].id, shield);
  EXPECT_TRUE(Objects[local].flags & OF_SERVER_OBJECT);
  EXPECT_EQ(Objects[local].pos.y, 20.0f);
  // The confirmed list holds objects the client already had and the server named, so the door is
  // in it and the newly created powerup is not.
  ASSERT_EQ(Num_join_confirmed_objects, 1);
  EXPECT_EQ(Join_confirmed_objects[0], 12);
}

TEST_F(Match, EntriesOfEveryShapeRoundTrip) {
  be_server();
  put_client(3, JOIN_OBJECTS);
  const int drone = kind("Drone", OBJ_ROBOT);
  const int crate = kind("Crate", OBJ_CLUTTER);
  // With this setting the client does not create the crate from the packet but looks for its own
  // in the same slot, which is why the client half below takes care to have one there.
  Object_info[crate].multi_setting = 2;
  MultiBuildMatchTables();
  const vector at{40, 50, 60};
  const int robot = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(drone), 0, &at);
  const int marker = ObjCreate(OBJ_MARKER, 5, 0, &at);
  const int box = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(crate), 0, &at);
  ASSERT_TRUE(robot >= 0 && marker >= 0 && box >= 0);
  std::snprintf(Marker_messages[5], MARKER_MESSAGE_LEN, "%s", "loot behind the door");
  Objects[robot].flags |= OF_USES_LIFELEFT | OF_DEMO_TRACKED;
  Objects[robot].life_left = 12.7f;
  ObjGhostObject(robot);
  uint8_t entry[MULTI_JOIN_ENTRY_MAX];
  // Number (2), ghost type and true type (2), match value (4), orientation (18), position (12),
  // then room, flags and lifetime (4), 42 bytes in all. The lifetime is thus the last byte, at
  // index 41, and 12.7 seconds are cut to 12.
  EXPECT_EQ(MultiPackJoinObject(&Objects[robot], entry), 2 + 2 + 4 + 18 + 12 + 4);
  EXPECT_EQ(entry[2], OBJ_GHOST);
  EXPECT_EQ(entry[3], OBJ_ROBOT);
  EXPECT_EQ(entry[41], 12);  // whole seconds of life
  EXPECT_EQ(Objects[robot].type, OBJ_GHOST) << "ghosted again after packing";
  // A marker has one type byte and ends with its message: a length byte, then 20 characters and
  // the terminator, which the length counts.
  EXPECT_EQ(MultiPackJoinObject(&Objects[marker], entry), 2 + 1 + 4 + 18 + 12 + 4 + 1 + 21);

  MultiSendJoinObjects(3);
  ASSERT_EQ(SentPackets().size(), 2u);
  const Bytes objects = SentPackets()[0].bytes, demo = SentPackets()[1].bytes;
  // Length 7, one object, then the robot's number as the server knows it.
  EXPECT_EQ(demo, (Bytes{0x6D, 7, 0, 1, 0, static_cast<uint8_t>(robot), 0}));

  // A client that loaded the level holds the crate (kept by clients) in the same slot only.
  FreeAllObjects();
  // Fills the slots up to the crate's and frees those below it, so the crate keeps its number and
  // the robot and marker have room to be made. Its position is cleared so that the server's can be
  // seen to arrive.
  InitObjects();
  for (int i = 0; i <= box; i++) ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(crate), 0, &at);
  for (int i = 0; i < box; i++) ObjDelete(i);
  Objects[box].pos = {0, 0, 0};
  std::memset(Marker_messages[5], 0, MARKER_MESSAGE_LEN);
  MultiResetMatchState();
  be_client();
  // The order matters: the demo list names the robot by the server's number, which the client can
  // translate once the objects packet has filled Server_object_map.
  deliver(objects);
  deliver(demo);
  EXPECT_EQ(Server_object_map[box], box);
  EXPECT_EQ(Objects[box].pos.z, 60.0f) << "moved to the server's place";
  const uint16_t r = Server_object_map[robot];
  ASSERT_LT(r, MAX_OBJECTS);
  EXPECT_EQ(Objects[r].type, OBJ_GHOST);
  EXPECT_TRUE(Objects[r].flags & OF_USES_LIFELEFT);
  EXPECT_EQ(Objects[r].life_left, 12.0f);
  EXPECT_TRUE(Objects[r].flags & OF_DEMO_TRACKED);
  EXPECT_TRUE(Join_demo_objects_received);
  EXPECT_STREQ(Marker_messages[5], "loot behind the door");
}

TEST_F(Match, ClientRefusesWhatItCannotPlace) {
  const int drone = kind("Drone", OBJ_ROBOT);
  const int crate = kind("Crate", OBJ_CLUTTER);
  MultiBuildMatchTables();
  // Builds a packet with a single entry of the full form, orientation included, so that each call
  // can spoil one field and keep the rest valid.
  const auto entry = [](uint16_t objnum, uint8_t type, uint32_t sum, uint16_t room) {
    Bytes p = {1};
    mp_put_u16(p, objnum);
    p.push_back(type);
    for (int k = 0; k < 4; k++) p.push_back(static_cast<uint8_t>(sum >> (8 * k)));
    for (int k = 0; k < 9; k++) mp_put_u16(p, 0);
    for (float f : {1.0f, 2.0f, 3.0f}) mp_put_f32(p, f);
    mp_put_u16(p, room);
    p.push_back(0);
    p.push_back(0xFF);
    return mp_packet(MP_JOIN_OBJECTS, p);
  };
  be_client();
  ks_test::OutputCapture log;
  Log_threshold = KS_LOG_INFO;
  // The first two entries are dropped and logged without ending the join, which the third shows by
  // being placed afterwards.
  deliver(entry(40, OBJ_ROBOT, 0xDEADBEEF, 0));                    // no such kind
  deliver(entry(41, OBJ_ROBOT, Generic_match_table[drone], 399));  // no such room
  deliver(entry(42, OBJ_ROBOT, Generic_match_table[drone], 0));    // placed
  Log_threshold = KS_LOG_WARNING;
  EXPECT_NE(log.text().find("Server data doesn't match client data!"), std::string::npos);
  EXPECT_EQ(Server_object_map[40], MULTI_NO_OBJECT);
  EXPECT_EQ(Server_object_map[41], MULTI_NO_OBJECT);
  EXPECT_NE(Server_object_map[42], MULTI_NO_OBJECT);
  // A kind of another type: the join ends.
  deliver(entry(43, OBJ_ROBOT, Generic_match_table[crate], 0));
  // Here the match value is known but belongs to a clutter kind while the entry says robot. The
  // two sides disagree about their data, so the client shows a message instead of just skipping
  // the entry.
  EXPECT_EQ(Server_object_map[43], MULTI_NO_OBJECT);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0], "DoJoinObjects type mismatch!");
}

// ---- Buildings ----

TEST_F(Match, DestroyedBuildingsGoInPacketsOfAtMost252) {
  be_server();
  put_client(2, JOIN_BUILDINGS);
  // Marks the numbers 0, 5, 10 and so on up to 1495. The first packet takes 252 of them in 4 + 504
  // bytes and the second the other 48 in 4 + 96. Its last entry starts at byte 98 and holds 1495,
  // or 0x5D7, whose low byte is compared.
  for (int i = 0; i < 300; i++) Buildings_destroyed[i * 5] = 1;
  MultiSendBuildings(2);
  ASSERT_EQ(SentPackets().size(), 2u);
  EXPECT_EQ(SentPackets()[0].bytes.size(), 4u + 2 * 252);
  EXPECT_EQ(SentPackets()[0].bytes[3], 252);
  EXPECT_EQ(SentPackets()[1].bytes.size(), 4u + 2 * 48);
  EXPECT_EQ(SentPackets()[1].bytes[4 + 2 * 47], (299 * 5) & 0xFF);
  SentPackets().clear();
  MultiResetMatchState();
  // With nothing destroyed one packet still goes out, four bytes long and with a count of 0.
  MultiSendBuildings(2);
  ASSERT_EQ(SentPackets().size(), 1u);
  EXPECT_EQ(SentPackets()[0].bytes, (Bytes{19, 4, 0, 0}));

  // The client marks and removes each listed building; a number that is no building is logged.
  const int tower = kind("Tower", OBJ_BUILDING);
  const vector at{10, 10, 10};
  const int b1 = ObjCreate(OBJ_BUILDING, static_cast<uint16_t>(tower), 0, &at);
  const int b2 = ObjCreate(OBJ_BUILDING, static_cast<uint16_t>(tower), 0, &at);
  const int other = ObjCreate(OBJ_MARKER, 1, 0, &at);
  be_client(JOIN_WAIT_BUILDINGS);
  // The marker's number sits between the two buildings, so the second building is removed only if
  // the handler carries on past a bad entry.
  Bytes list = {3};
  for (int n : {b1, other, b2}) mp_put_u16(list, static_cast<uint16_t>(n));
  deliver(mp_packet(MP_BUILDING, list));
  EXPECT_EQ(Num_buildings_destroyed, 2);
  EXPECT_EQ(Objects[b1].type, OBJ_NONE);
  EXPECT_EQ(Objects[b2].type, OBJ_NONE);
  EXPECT_EQ(Objects[other].type, OBJ_MARKER);
}

TEST_F(Match, ABuildingBlowsUpFromTheServersSeed) {
  be_server();
  put_client(2, JOIN_PLAYING);
  put_client(3, JOIN_WAIT_BUILDINGS);  // not yet told of buildings one by one
  // A known start value before the send. The packet then carries, after its header, the building
  // 77, the 5 and the damage 42.9 cut to 42, and last a 16-bit seed. One packet is expected
  // because slot 3 is still waiting for the full list.
  Game_rand_seed = 4321;
  MultiSendBlowupBuilding(77, 5, 42.9f);
  ASSERT_EQ(SentPackets().size(), 1u);
  const Bytes sent = SentPackets()[0].bytes;
  ASSERT_EQ(sent.size(), 11u);
  EXPECT_TRUE(SentPackets()[0].urgent);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 9), (Bytes{16, 11, 0, 77, 0, 5, 0, 42, 0}));
  const int seed = sent[9] | sent[10] << 8;
  // The server goes on from the very seed it sent, so both sides draw the same random numbers
  // while the building breaks up.
  EXPECT_EQ(Game_rand_seed, seed);
  EXPECT_EQ(Buildings_destroyed[77], 1);

  // The client kills its building from that state; a 9-byte packet kills it without reseeding.
  const int tower = kind("Tower", OBJ_BUILDING);
  const vector at{10, 10, 10};
  be_client(JOIN_PLAYING);
  MultiResetMatchState();
  const int b = ObjCreate(OBJ_BUILDING, static_cast<uint16_t>(tower), 0, &at);
  Bytes p = sent;
  // The server's building 77 does not exist in this rebuilt world, so the low byte of the number
  // is pointed at the building just made. The seed is then set to something other than the
  // server's.
  p[3] = static_cast<uint8_t>(b);
  Game_rand_seed = 1;
  deliver(p);
  EXPECT_EQ(Buildings_destroyed[b], 1);
  EXPECT_TRUE(Objects[b].flags & (OF_DEAD | OF_DYING) || Objects[b].type == OBJ_NONE);
  const int b9 = ObjCreate(OBJ_BUILDING, static_cast<uint16_t>(tower), 0, &at);
  // The form without a seed is the same packet less its last two bytes, and the length in its
  // header has to shrink with it.
  Bytes short9(p.begin(), p.begin() + 9);
  short9[1] = 9;
  short9[3] = static_cast<uint8_t>(b9);
  Game_rand_seed = 99;
  deliver(short9);
  EXPECT_EQ(Buildings_destroyed[b9], 1);
}

// ---- Goal rooms ----

TEST_F(Match, GoalRoomsArePaintedButLitFacesKept) {
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {200, 0, 0}, {300, 100, 100}));
  Room_table[1].flags |= RF_GOAL_TEAM1;
  const int lamp = Room_table[1].faces[0].texture = 1;
  Textures[lamp].light_red = 0.5f;
  const int red = 7, blue = 8;
  Room_table[1].changed = 0;
  // Indexed by team, with -1 where a team has no texture. Room 1 is team 1's goal, so it takes
  // entry 1, blue; red must turn up nowhere, as no room is marked for team 0.
  const int textures[4] = {red, blue, -1, -1};
  MultiPaintGoalRooms(textures);
  // The room's mark and the one on each face go together: a later test sets both to have
  // MultiSendWorldStates send changed faces.
  EXPECT_TRUE(Room_table[1].changed & RCF_TEXTURE);
  EXPECT_EQ(Room_table[1].faces[0].texture, lamp);
  for (int f = 1; f < Room_table[1].num_faces; f++) {
    EXPECT_EQ(Room_table[1].faces[f].texture, blue) << f;
    EXPECT_TRUE(Room_table[1].faces[f].flags & FF_TEXTURE_CHANGED);
  }
  EXPECT_NE(Room_table[0].faces[0].texture, red) << "team 0 has no goal room";
  // The fixture does not reset textures, so the light is put out here for the tests that follow.
  Textures[lamp].light_red = 0;
}

// ---- Hostile packets ----

TEST_F(Match, EveryPacketCutAtEveryLengthReadsNothingPastItsEnd) {
  // Two ghosted markers, the longest entry form: number, both types, match value, orientation,
  // position, room, flags, a lifetime and a four-byte message. Cuts therefore fall inside each of
  // these fields.
  Bytes join = {2};
  for (int n = 0; n < 2; n++) {
    mp_put_u16(join, static_cast<uint16_t>(50 + n));
    join.push_back(OBJ_GHOST);
    join.push_back(OBJ_MARKER);
    for (int k = 0; k < 4; k++) join.push_back(k == 0 ? 3 : 0);
    for (int k = 0; k < 9; k++) mp_put_u16(join, 0x4000);
    for (float f : {1.0f, 2.0f, 3.0f}) mp_put_f32(join, f);
    mp_put_u16(join, 0);
    join.push_back(0);
    join.push_back(9);
    join.push_back(4);
    for (char c : {'a', 'b', 'c', '\0'}) join.push_back(static_cast<uint8_t>(c));
  }
  // One world-state entry of every kind.
  Bytes world;
  // These helpers append to the same buffer, and the comma expressions below run from left to
  // right, so each line reads in the order of its bytes. A text is preceded by its length with the
  // terminator counted: "Lava" gives 5, four letters and 0.
  const auto f32s = [&world](int n) {
    for (int i = 0; i < n; i++) mp_put_f32(world, 0.5f);
  };
  const auto u16 = [&world](uint16_t v) { mp_put_u16(world, v); };
  const auto bytes = [&world](std::initializer_list<uint8_t> b) { world.insert(world.end(), b); };
  const auto text = [&world](const char* t) {
    world.push_back(static_cast<uint8_t>(strlen(t) + 1));
    for (const char* c = t; *c; c++) world.push_back(static_cast<uint8_t>(*c));
    world.push_back(0);
  };
  bytes({0}), u16(0), f32s(3);
  bytes({1}), u16(0), f32s(1), bytes({9, 9, 9, 1});
  bytes({2}), u16(0), bytes({1, 2, 1, 0});
  bytes({3}), u16(0), u16(1), text("Lava");
  bytes({4}), u16(0), u16(0), bytes({3});
  bytes({5, 1}), f32s(3), u16(7);
  bytes({6, 2});
  bytes({7}), u16(3), bytes({1, 0}), f32s(1);
  bytes({8}), u16(3), f32s(1);
  // Kind 9 has two forms, chosen by the byte after the number. With 0 a fixed place follows and
  // the entry takes 64 bytes; with 1 an object's number follows and it takes 39.
  bytes({9}), u16(2), bytes({0}), f32s(6), bytes({0, 0, 0, 0, 1, 0, 2, 0}), f32s(7);
  bytes({9}), u16(3), bytes({1}), u16(3), bytes({0, 1, 0, 2, 0}), f32s(7);
  bytes({10, 1, 0, 0, 0});
  bytes({11}), u16(0), f32s(1), bytes({2});
  bytes({12}), u16(0), bytes({1});
  bytes({13}), u16(3), f32s(3);
  bytes({14}), u16(0), u16(2);
  bytes({15, 1}), u16(3);
  bytes({16, 1}), u16(3);
  bytes({17});
  bytes({18}), u16(0), bytes({1, 0, 0, 0}), text("Goal"), bytes({1, 0, 0, 0});
  bytes({19}), u16(0), bytes({1, 0, 0, 0});
  // A parent with three attach points: an empty one, written as 0xFFFF with nothing after it, a
  // child that carries a float, and a child that does not.
  bytes({20}), u16(3), bytes({3}), u16(0xFFFF), u16(4), bytes({0, 0}), f32s(1), u16(5), bytes({1, 1});
  bytes({21}), u16(3);
  bytes({22}), u16(3), bytes({1, 0, 0, 0});
  bytes({23}), text("Welcome");
  // Kind 200 is none of those listed above, and 100 is the end marker.
  bytes({200, 100});
  // Some contents are wrong even when uncut: the building list names 0xFFFF, and the demo list
  // claims 0xFFFF objects but holds one.
  const std::vector<Bytes> packets = {mp_packet(MP_WORLD_STATES, world), mp_packet(MP_JOIN_OBJECTS, join),
                                      mp_packet(MP_BUILDING, {2, 1, 0, 0xFF, 0xFF}),
                                      mp_packet(MP_JOIN_DEMO_OBJECTS, {0xFF, 0xFF, 1, 0}),
                                      mp_packet(MP_BLOWUP_BUILDING, {1, 0, 2, 0, 3, 0, 4, 0})};
  be_client(JOIN_PLAYING);
  // Starts at 3, where just the header is left. There is no value to expect; the test is that each
  // call returns without a bad read.
  for (const Bytes& whole : packets)
    for (size_t len = 3; len <= whole.size(); len++) {
      // An exact-size heap copy, so a read past the end is caught.
      Bytes cut(whole.begin(), whole.begin() + static_cast<long>(len));
      cut[1] = static_cast<uint8_t>(len);
      deliver(cut);
      // A handler may end the join or move it on, so the state is restored for the next cut to be
      // handled at the same stage.
      NetPlayers[1].join_state = JOIN_PLAYING;
    }
}

}  // namespace

// ---- World states ----

namespace {

// The world-state packets sent to slot 2.
std::vector<Bytes> WorldPackets() {
  // Returned as copies, so a test may clear the packet list and send again while it still holds
  // the earlier result.
  std::vector<Bytes> out;
  for (const Sent& s : SentPackets())
    if (s.bytes[0] == MP_WORLD_STATES) out.push_back(s.bytes);
  return out;
}

}  // namespace

TEST_F(Match, AnUnchangedLevelSendsWeatherWaypointAndTypingIn27Bytes) {
  be_server();
  put_client(2, JOIN_WORLD);
  Weather = weather_state{};
  Weather.flags = WEATHER_FLAGS_RAIN;
  Weather.rain_density = 0.5f;
  Weather.lightning_chance = 300;
  Current_waypoint = 3;
  Typing_players = 0x5;
  MultiSendWorldStates(2);
  const std::vector<Bytes> packets = WorldPackets();
  ASSERT_EQ(packets.size(), 1u);
  // Header 3, weather 16 (kind, flags, three floats and the 16-bit lightning chance), waypoint 2,
  // typing 5 and end marker 1, which makes 27. These three entries go out even when nothing in the
  // level has changed.
  Bytes want = {0x56, 27, 0, 5, 1};
  for (float f : {0.5f, 0.0f, 0.0f}) mp_put_f32(want, f);
  mp_put_u16(want, 300);
  for (uint8_t b : {6, 3, 10, 5, 0, 0, 0, 100}) want.push_back(b);
  EXPECT_EQ(packets[0], want);

  // The client takes them over.
  Weather = weather_state{};
  Current_waypoint = 0;
  Typing_players = 0;
  be_client();
  deliver(packets[0]);
  EXPECT_EQ(Weather.flags, WEATHER_FLAGS_RAIN);
  EXPECT_EQ(Weather.rain_density, 0.5f);
  EXPECT_EQ(Weather.lightning_chance, 300);
  EXPECT_EQ(Current_waypoint, 3);
  EXPECT_EQ(Typing_players, 5u);
  Weather = weather_state{};
  Current_waypoint = 0;
  Typing_players = 0;
}

TEST_F(Match, FortyChangedFacesSplitOverTwoPacketsAndApply) {
  ASSERT_TRUE(ks_test::MakeGridFloorRoom(1, {200, 0, 0}, {300, 100, 100}, 7, 6));
  ASSERT_GE(Room_table[1].num_faces, 40);
  const int lava = AllocateTextureSlot();
  ASSERT_GE(lava, 0);
  std::snprintf(Textures[lava].name, sizeof Textures[lava].name, "%s", "Lava flow paneA");  // 15 characters
  // Both marks are needed, one on each face and one on the room. An entry is 22 bytes: kind, room
  // (2), face (2), length, and the 15-character name with its terminator.
  for (int f = 0; f < 40; f++) {
    Room_table[1].faces[f].texture = lava;
    Room_table[1].faces[f].flags |= FF_TEXTURE_CHANGED;
  }
  Room_table[1].changed |= RCF_TEXTURE;
  be_server();
  put_client(2, JOIN_WORLD);
  MultiSendWorldStates(2);
  std::vector<Bytes> packets = WorldPackets();
  ASSERT_EQ(packets.size(), 2u);
  // Weather, waypoint and typing (23 bytes), then 21 of the 22-byte face entries: 489 bytes with
  // the marker; the other 19 in the second.
  EXPECT_EQ(packets[0].size(), 489u);
  EXPECT_EQ(packets[1].size(), 422u);
  for (const Bytes& p : packets) {
    // The limit explains the split: a 22nd face entry would make the first packet 489 + 22 = 511
    // bytes, more than 505.
    EXPECT_LE(p.size(), 505u);
    EXPECT_EQ(p.back(), 100);
    EXPECT_EQ(p[1] | p[2] << 8, static_cast<int>(p.size()));
  }
  // A room whose wind and fog changed too: wind, then fog, then the faces.
  Room_table[1].changed |= RCF_WIND | RCF_FOG;
  Room_table[1].wind = {1, 2, 3};
  Room_table[1].fog_color[0] = 0.5f;
  SentPackets().clear();
  MultiSendWorldStates(2);
  packets = WorldPackets();
  ASSERT_EQ(packets.size(), 2u);
  // Offsets count from the 3-byte header and the 23 bytes of weather, waypoint and typing. Wind
  // takes 15 bytes and fog 11, so the first face entry starts 26 after the wind.
  EXPECT_EQ(packets[0][3 + 23], 0);
  EXPECT_EQ(packets[0][3 + 23 + 15], 1);
  EXPECT_EQ(packets[0][3 + 23 + 26], 3);

  // On the client the faces take the texture found by name.
  for (int f = 0; f < 40; f++) {
    Room_table[1].faces[f].texture = 0;
    Room_table[1].faces[f].flags &= static_cast<uint16_t>(~FF_TEXTURE_CHANGED);
  }
  Room_table[1].wind = {0, 0, 0};
  be_client();
  // Faces are sent by texture name and not by number, so the texture must still be in its slot
  // here and is freed after the checks. The fog colour comes back as 127 / 255 because 0.5 was
  // sent as a single byte, 127.5 cut to 127.
  for (const Bytes& p : packets) deliver(p);
  EXPECT_EQ(Room_table[1].faces[0].texture, lava);
  EXPECT_EQ(Room_table[1].faces[39].texture, lava);
  EXPECT_EQ(Room_table[1].wind.z, 3.0f);
  EXPECT_NEAR(Room_table[1].fog_color[0], 127 / 255.0f, 1e-6f);
  FreeTextureSlot(lava);
}

TEST_F(Match, EntriesForUnknownObjectsAreConsumedWhole) {
  be_client();
  // A light colour for object 900 (unknown here), then the waypoint: 3 + 15 + 2 + 1 = 21 bytes,
  // and a 24-byte copy with three bytes after the marker that must not be read as entries.
  Bytes p = {13, 0x84, 0x03};
  for (float f : {1.0f, 0.5f, 0.25f}) mp_put_f32(p, f);
  for (uint8_t b : {6, 9, 100, 6, 1, 6}) p.push_back(b);
  Bytes packet = mp_packet(MP_WORLD_STATES, p);
  Current_waypoint = 0;
  deliver(packet);
  // A value of 9 shows two things: the twelve colour bytes were stepped over, so the waypoint
  // entry was read at its proper place, and reading stopped at the marker, as the 6 and 1 after it
  // would have set the waypoint to 1.
  EXPECT_EQ(Current_waypoint, 9);
  Current_waypoint = 0;
}

TEST_F(Match, DoorsLightsFlagsAttachmentsAndSpewersTravel) {
  ResetDoorTable();
  const int kind_of_door = AllocDoor();
  ASSERT_GE(kind_of_door, 0);
  Doors[kind_of_door].open_time = 2;
  Doors[kind_of_door].close_time = 2;
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {200, 0, 0}, {220, 20, 20}));
  ASSERT_TRUE(DoorwayAttach(1, kind_of_door));
  const vector in_door{210, 10, 10};
  const int door = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(kind("Slab", OBJ_CLUTTER)), 1, &in_door);
  ASSERT_GE(door, 0);
  // Created as clutter and turned into a door afterwards, so that it stands in the doorway room
  // without door data of its own.
  Objects[door].type = OBJ_DOOR;
  Room_table[1].doorway->position = 0.5f;
  Room_table[1].doorway->state = DWS_STOPPED;
  // A lamp whose own light changed, a hidden crate with new physics flags, a parent with three
  // attach points of which only the second holds a child.
  const int crate = kind("Crate", OBJ_CLUTTER);
  MultiBuildMatchTables();
  const vector at{50, 50, 50};
  const int lamp = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(crate), 0, &at);
  const int hidden = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(crate), 0, &at);
  const int parent = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(crate), 0, &at);
  const int child = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(crate), 0, &at);
  ObjCreateLocalLighting(&Objects[lamp]);
  ASSERT_NE(Objects[lamp].own_lighting, nullptr);
  Objects[lamp].own_lighting->light_distance = 33;
  Objects[lamp].own_lighting->green1 = 0.75f;
  // Each mark asks for one entry: the lamp's distance and colour give kinds 8 and 13, the crate's
  // hiding and physics flags kinds 21 and 22.
  Objects[lamp].change_flags = OCF_LIGHT_DISTANCE | OCF_LIGHT_COLOR;
  Objects[hidden].change_flags = OCF_HIDDEN | OCF_PHYSICS_FLAGS;
  Objects[hidden].phys.phys_flags = 0x1234;
  // The last model slot is borrowed for its attach count, which has to agree with the length of
  // the children array.
  const int fake_model = MAX_POLY_MODELS - 1;
  Poly_models[fake_model].n_attach = 3;
  Objects[parent].model_num = static_cast<int16_t>(fake_model);
  uint32_t children[3] = {OBJECT_HANDLE_NONE, Objects[child].handle, OBJECT_HANDLE_NONE};
  Objects[parent].attach_children = children;
  Objects[child].attach_kind = AT_RAD;
  Objects[child].attach_rad = 0.25f;
  // Spewers: one at a place, one tied to the lamp.
  SpewInit();
  // use_obj decides which part of the source counts: slot 4 is given a position, slot 7 the lamp's
  // handle and a gun point.
  Spew_table[4].in_use = 1;
  Spew_table[4].use_obj = 0;
  Spew_table[4].source.pos = {5, 6, 7};
  Spew_table[4].room = 0;
  Spew_table[4].effect_id = 3;
  Spew_table[4].size = 2;
  Spew_table[4].interval = 0.5f;
  Spew_table[7].in_use = 1;
  Spew_table[7].use_obj = 1;
  Spew_table[7].source.obj.obj_handle = static_cast<int32_t>(Objects[lamp].handle);
  Spew_table[7].source.obj.gun_point = 0;

  be_server();
  put_client(2, JOIN_WORLD);
  MultiSendWorldStates(2);
  // The children array lives on this function's stack, so the pointer is removed before any
  // assertion can end the test and leave TearDown to free an object that still holds it.
  Objects[parent].attach_children = nullptr;
  Poly_models[fake_model].n_attach = 0;
  const std::vector<Bytes> packets = WorldPackets();
  ASSERT_EQ(packets.size(), 1u);
  const Bytes& p = packets[0];
  // Find each entry by walking the packet with the kinds' sizes.
  std::vector<std::pair<uint8_t, size_t>> entries;
  // Entries carry no length, so finding the next one means knowing the size of each kind. An
  // unexpected kind ends the test, as the walk could not go on from there.
  for (size_t at_byte = 3; at_byte < p.size() && p[at_byte] != 100;) {
    const uint8_t k = p[at_byte];
    size_t size = 0;
    switch (k) {
      case 5: size = 16; break;
      case 6: size = 2; break;
      case 10: size = 5; break;
      case 7: size = 9; break;
      case 8: size = 7; break;
      case 13: size = 15; break;
      case 21: size = 3; break;
      case 22: size = 7; break;
      case 9: size = p[at_byte + 3] ? 39 : 64; break;
      // Four bytes for kind, parent and count, then 2 for each of the two empty attach points and
      // 8 for the child, whose last four are its radius: 16 in all.
      case 20: size = 4 + 2 + (2 + 1 + 1 + 4) + 2; break;
      default: FAIL() << "unexpected kind " << int(k);
    }
    entries.push_back({k, size});
    at_byte += size;
  }
  std::vector<uint8_t> kinds;
  for (const auto& e : entries) kinds.push_back(e.first);
  EXPECT_EQ(kinds, (std::vector<uint8_t>{5, 6, 10, 7, 8, 13, 21, 22, 20, 9, 9}));
  // Spewers follow in slot order, so the fixed one from slot 4 comes before the one tied to the
  // lamp from slot 7.
  EXPECT_EQ(entries[9].second, 64u);
  EXPECT_EQ(entries[10].second, 39u);

  // The client: its level has the door at the same number (closed), the same objects mapped.
  Room_table[1].doorway->position = 0;
  Objects[lamp].own_lighting->light_distance = 0;
  Objects[lamp].own_lighting->green1 = 0;
  // Given a visible render type first, so that RT_NONE afterwards can have come from the packet
  // alone.
  Objects[hidden].render_type = RT_POLYOBJ;
  Objects[hidden].phys.phys_flags = 0;
  SpewInit();
  MultiResetMatchState();
  // No join packet is delivered in this test, so the maps are filled by hand with each number
  // standing for itself. Without them the client would treat the objects as unknown and skip their
  // entries.
  for (int n : {door, lamp, hidden, parent, child})
    Server_object_map[n] = Local_object_map[n] = static_cast<uint16_t>(n);
  be_client();
  deliver(p);
  EXPECT_EQ(Room_table[1].doorway->target, 0.5f) << "the door moves to the server's position";
  EXPECT_EQ(Objects[lamp].own_lighting->light_distance, 33.0f);
  EXPECT_EQ(Objects[lamp].own_lighting->green1, 0.75f);
  EXPECT_EQ(Objects[hidden].render_type, RT_NONE);
  EXPECT_EQ(Objects[hidden].phys.phys_flags, 0x1234u);
  // The map is indexed by the server's spewer number and holds the client's own, with 0xFFFF for
  // none, so both spewers must have been started here under some local number.
  EXPECT_NE(Spew_server_map[4], 0xFFFF);
  EXPECT_LT(Spew_server_map[4], MAX_SPEWERS) << "the fixed spewer started";
  EXPECT_LT(Spew_server_map[7], 256);
  // The fixture does not touch the door table, so this test has to clear the kind it added.
  SpewInit();
  ResetDoorTable();
}
