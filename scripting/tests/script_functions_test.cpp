// The script functions of objects, rooms and players on a world of two rooms: the value functions
// as op x opcode x handle tables over storage prefilled with 0xCC (bytes written, log lines, the
// multisafe calls asked for), object creation, killing, ghosting, burning and attaching on real
// objects, the lookups and game state, and a probe module that calls its slots by number.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ai/ai_record.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/game_calls.h"
#include "multiplayer/multi_objects.h"
#include "multiplayer/multisafe.h"
#include "objects/effect_calls.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/log.h"
#include "player/player.h"
#include "player/weapon_fire.h"
#include "render/polymodel.h"
#include "savegame/demo.h"
#include "scripting/script_modules.h"
#include "scripting/script_objects.h"
#include "scripting/tests/script_test_support.h"
#include "tables/object_info.h"
#include "tables/ship.h"
#include "tests/support/bof_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"
#include "tests/support/world_kit.h"
#include "view/hud_messages.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"

namespace {

// The struct is copied by value, so a test can still read the fields of a call after that call has
// returned.
struct msafe_seen {
  uint8_t id;
  msafe_struct ms;
};
// One list with static storage serves every test in the process. SetUp clears it, and a test that
// checks a particular call clears it again just before making that call, otherwise setup traffic
// would be counted too.
std::vector<msafe_seen>& Seen() {
  static std::vector<msafe_seen> seen;
  return seen;
}
// Installed as the multisafe hook by SetUp. Recording does not replace the request: the shields
// set further down is recorded through the same hook and the object's shields still change.
void observe(uint8_t id, const msafe_struct* ms) { Seen().push_back({id, *ms}); }

// Reduces the record to ids in call order, so one vector comparison checks which calls were asked
// for, how many and in what order.
std::vector<int> seen_ids() {
  std::vector<int> ids;
  for (const msafe_seen& s : Seen()) ids.push_back(s.id);
  return ids;
}

using script_test::kFill;
using script_test::kStorage;
using script_test::storage;

// Each test starts from the same world: rooms 0 and 1 joined by a portal, two guidebot kinds, an
// AI robot kind, and a player ship in slot 0. All of this lives in globals of the game code, so
// whatever SetUp or a test changes must be put back by TearDown or overwritten by the next SetUp.
class ScriptFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several tests search the captured log text, so the threshold is set to debug before anything
    // runs. TearDown returns it to info.
    Log_threshold = KS_LOG_DEBUG;
    ks_test::ClearKitRooms();
    ASSERT_TRUE(ks_test::MakeTwoRoomsWithPortal(0, 1));
    Room_table[1].name = static_cast<char*>(malloc(16));
    snprintf(Room_table[1].name, 16, "Exit Hall");
    // -1 marks a cell without objects. Zero would not do, because 0 is a valid object index.
    for (terrain_cell& c : Terrain_cells) c.objects = -1;
    InitObjectInfoTable();
    memset(Ships, 0, sizeof Ships);
    for (player& p : Players) p = player{};
    for (uint32_t& h : Buddy_handle) h = OBJECT_HANDLE_NONE;
    Player_num = 0;
    GameModeFlags = 1;
    Netgame = {};
    DemoState = DS_NONE;
    Game_time = 12.5f;
    Frametime = 0.05f;
    InitObjects();
    angle_InitTables();
    cf_ClearSearchPaths();
    // Puts the test's temporary directory on the file search path after the old paths have been
    // dropped.
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitTextures();
    InitPolyModels();
    Seen().clear();
    // Static, so that the address handed over below stays valid after SetUp returns and through
    // the test body.
    static multi_object_calls watch{};
    watch.msafe_call = observe;
    MultiObjectsInstallTestCalls(&watch);
    // Kinds 0 and 2 are the guidebots.
    gb_ = pinned(0, "GuideBot");
    // Pinned before the probe kind is made, so that bot_ gets its index when 0 and 2 are already
    // taken.
    red_gb_ = pinned(2, "Red GuideBot");
    bot_ = kind(OBJ_ROBOT, "Probe Bot", true);
    // An unusual figure on purpose: the get of opcode 19 must bring back this 70 from the kind.
    Object_info[bot_].hit_points = 70;
    Ships[0].used = 1;
    // The memset above left these at 0, and 0 can be the handle of a loaded model, so each of the
    // four is set to -1.
    Ships[0].model_handle = Ships[0].dying_model_handle = Ships[0].medium_model_handle = Ships[0].low_model_handle = -1;
    Ships[0].size = 4;
    snprintf(Ships[0].name, sizeof Ships[0].name, "Pyro");
    const vector start{10, 10, 10};
    // The id passed for a player object is its slot, here 0. The strip test makes a second ship
    // with id 3 for Players[3] in the same way.
    ship_ = ObjCreate(OBJ_PLAYER, 0, 0, &start);
    ASSERT_GE(ship_, 0);
    Players[0].objnum = ship_;
    Players[0].energy = 100;
    Player_object = &Objects[ship_];
  }
  // The order matters. The hook goes first so that the cleanup is not recorded, and the script
  // state is cleared while the ship still exists; only then is the world freed.
  void TearDown() override {
    MultiObjectsInstallTestCalls(nullptr);
    MsafeSetGuidebotName(nullptr);
    HUD_messages.count = 0;
    // A null value for opcode 28 drops the ray ignore list, which is shared and would otherwise
    // reach the next test. The call needs a live handle, since a dead one changes nothing, so it
    // has to come before the world is freed.
    osipf_ObjValue(Objects[ship_].handle, 0, 28, nullptr, 0);
    // Both point into the object table, so they are cleared before the objects are freed.
    Player_object = Viewer_object = nullptr;
    script_test::FreeTestWorld();
    GameModeFlags = 0;
    Current_mission.game_state_flags = 0;
    Game_time = 0;
    Frametime = 0;
    Log_threshold = KS_LOG_INFO;
  }

  int kind(uint8_t type, const char* name, bool ai = false) { return script_test::Kind(type, name, ai, false); }
  // A robot kind moved to a pinned index.
  int pinned(int index, const char* name) {
    // The new kind is copied to the wanted index and its first row is then wiped and marked free,
    // so pointers inside the row, such as the animation table, end up with one owner. The wanted
    // index must differ from the one just allocated, because the wipe comes after the copy.
    const int k = kind(OBJ_ROBOT, name, true);
    Object_info[index] = Object_info[k];
    memset(&Object_info[k], 0, sizeof Object_info[k]);
    Object_info[k].type = OBJECT_INFO_TYPE_FREE;
    return index;
  }
  // A robot of the probe kind at (5, 6, 7) in room 0.
  object& robot(int k = -1) {
    // A negative kind means the probe kind. Index 0 is a real kind, the guidebot, which is why the
    // test is k < 0 and not a test for zero. EXPECT is used below because the ASSERT macros return
    // without a value and cannot stand in a function that returns one.
    const vector at{5, 6, 7};
    const int n = ObjCreate(OBJ_ROBOT, static_cast<uint16_t>(k < 0 ? bot_ : k), 0, &at);
    EXPECT_GE(n, 0);
    return Objects[n];
  }
  // Builds a one-box model with the given attach points, writes it to the temporary directory and
  // loads it from there. The result is the model handle, which the caller checks for being 0 or
  // more.
  int model(const std::vector<ks_test::BofPoint>& attach_points, const char* name) {
    ks_test::BofModel m = ks_test::BoxChainModel(1);
    m.attach_points = attach_points;
    const std::string path = dir_.file(name);
    EXPECT_TRUE(ks_test::WriteBofFile(path, m));
    return LoadPolyModel(path.c_str(), 0);
  }

  // Holds the model files and the probe's trace file, and serves as the search path set in SetUp.
  ks_test::TempDir dir_{"ks-scriptfn"};
  // -1 until SetUp has made the kind or object.
  int gb_ = -1, bot_ = -1, red_gb_ = -1, ship_ = -1;
};

// ---- osipf_ObjValue ----

// Bytes a get of each opcode writes on a live AI robot with a name (0: none).
size_t obj_get_width(int opcode) {
  // These are byte counts, not values: the table test compares them with the number of bytes
  // changed in the prefilled storage. A get that writes four bytes where a script offers one would
  // therefore fail, even if the value were right.
  switch (opcode) {
    case 2: return 2;
    case 3:
    case 6:
    case 7:
    case 8:
    case 9: return 12;
    case 4: return 36;
    case 12:
    case 13:
    case 25:
    case 26:
    case 27: return 1;
    case 20: return 1;                    // "" for a robot
    case 24: return strlen("Rover") + 1;  // its name
    case 28:
    case 29:
    // 28 is a set without a matching get. -56 stands for an unknown opcode: cast to uint8_t it
    // reaches the function as 200. For these a get must leave the storage alone.
    case -56: return 0;
    default: return 4;
  }
}

// Runs 6 handles by 5 ops by 31 opcodes, 930 calls. Op 0 sets, 1 gets, 2 sets bits, 3 clears bits,
// and 4 stands for an op that is none of these. Each call is judged on three things: bytes
// written, multisafe ids asked for, and silence in the log.
TEST_F(ScriptFunctions, ObjValueTableOverOpsOpcodesAndHandles) {
  // What a set, set bits and clear bits ask of the multisafe layer, by opcode.
  const std::map<int, int> set_ids = {{0, 20},  {1, 30},  {2, 31},  {10, 45}, {12, 47},
                                      {13, 48}, {14, 49}, {15, 53}, {16, 51}, {17, 52}};
  // Just these two opcodes take bit operations. The expectation covers op 4 as well: it changes no
  // bit, but the call is still made.
  const std::map<int, int> bits_ids = {{10, 45}, {16, 51}};
  struct handle_case {
    const char* what;
    int kind;  // 0 live, 1 stale, 2 zero, 3 none, 4 slot 0x7FF, 5 slot 1500
  };
  const handle_case handles[] = {{"live", 0}, {"stale", 1}, {"zero", 2}, {"none", 3}, {"0x7FF", 4}, {"slot 1500", 5}};
  const int opcodes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                         16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, -56};
  for (const handle_case& hc : handles) {
    for (uint8_t op = 0; op <= 4; op++) {
      for (int opcode : opcodes) {
        // A new robot for each case, because sets with the 0xCC filling leave an object in a state
        // that no later case could rely on.
        object& obj = robot();
        obj.name = static_cast<char*>(malloc(8));
        snprintf(obj.name, 8, "Rover");
        ASSERT_NE(obj.effects, nullptr);
        obj.effects->flags = 0x10000;
        // Earlier sets wrote 0xCC bytes into the kind's animation row.
        Object_info[bot_].anim[0][0] = anim_entry{1, 2, 0.5f, 0, 0};
        // Taken before the call, so the handle seen by the multisafe layer is compared with the
        // one the robot had at the start.
        const uint32_t live = obj.handle;
        // The low 11 bits of a handle are the slot and the rest is a use count. Stale keeps the
        // slot and raises the count by one; the last two keep the count and replace the slot with
        // 2047 or 1500. All but the live handle must count as no object.
        const uint32_t handle = hc.kind == 0   ? live
                                : hc.kind == 1 ? live + HANDLE_COUNT_INCREMENT
                                : hc.kind == 2 ? 0u
                                : hc.kind == 3 ? OBJECT_HANDLE_NONE
                                : hc.kind == 4 ? (live & ~0x7FFu) | 0x7FFu
                                               : (live & ~0x7FFu) | 1500u;
        Seen().clear();
        storage s;
        const std::string where =
            std::string(hc.what) + " op " + std::to_string(op) + " opcode " + std::to_string(opcode);
        ks_test::OutputCapture out;
        osipf_ObjValue(handle, op, static_cast<uint8_t>(opcode), s.bytes, 0);
        const std::string log = out.text();
        // Dead handles and unknown opcodes pass without a log line here, unlike in the room and
        // player functions, whose tables expect one.
        EXPECT_EQ(log.find("osipf_ObjValue"), std::string::npos) << where << log;
        size_t want_bytes = 0;
        std::vector<int> want_ids;
        if (hc.kind == 0) {
          if (op == 1) want_bytes = obj_get_width(opcode);
          if (op == 0 && set_ids.count(opcode)) want_ids = {set_ids.at(opcode)};
          if (op >= 2 && bits_ids.count(opcode)) want_ids = {bits_ids.at(opcode)};
        } else if (op == 1 && opcode == 1) {
          // The one answer given for a dead handle: opcode 1 yields 255 as a full four-byte
          // integer. Every other get on a dead handle must leave the storage untouched.
          want_bytes = 4;
          EXPECT_EQ(s.as<int32_t>(), 255) << where;
        }
        EXPECT_EQ(s.written(), want_bytes) << where;
        EXPECT_EQ(seen_ids(), want_ids) << where;
        for (const msafe_seen& m : Seen()) EXPECT_EQ(m.ms.subject_handle, live) << where;
        // A set may have left the slot without an object, so it is deleted only if still in use.
        // Without the delete, robots would pile up over the 930 cases.
        if (Objects[OBJNUM(&obj)].type != OBJ_NONE) ObjDelete(OBJNUM(&obj));
      }
    }
  }
}

TEST_F(ScriptFunctions, ObjValueReadsAndWritesTheObject) {
  object& obj = robot();
  const uint32_t h = obj.handle;
  float f = 0;
  osipf_ObjValue(h, 1, 19, &f, 0);
  EXPECT_EQ(f, 70.0f) << "the kind's hit points";
  osipf_ObjValue(Objects[ship_].handle, 1, 19, &f, 0);
  EXPECT_EQ(f, 200.0f) << "a ship, whatever its shields";

  // Flags: set bits, clear bits and an op that changes nothing pass the new word to id 45.
  const uint32_t old_flags = obj.flags;
  // This bit must be clear on a new robot. The set then gives old_flags with 0x40000 added, and
  // the clear comes back to exactly old_flags.
  uint32_t bits = 0x40000;
  osipf_ObjValue(h, 2, 10, &bits, 0);
  EXPECT_EQ(obj.flags, old_flags | 0x40000);
  osipf_ObjValue(h, 3, 10, &bits, 0);
  EXPECT_EQ(obj.flags, old_flags);
  Seen().clear();
  osipf_ObjValue(h, 4, 10, &bits, 0);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].ms.flags, old_flags) << "the unchanged word";

  // Shields through id 20 (which clears the ignore-damage flag), the kind id 16 bits wide.
  obj.flags |= OF_IGNORE_DAMAGE;
  f = 33;
  osipf_ObjValue(h, 0, 0, &f, 0);
  EXPECT_EQ(obj.shields, 33);
  EXPECT_FALSE(obj.flags & OF_IGNORE_DAMAGE);

  // Position: moved in its room, marked moving and no longer at rest.
  obj.flags |= OF_CAME_TO_REST;
  // The same pointer parameter serves gets and sets and is therefore not const, hence the cast for
  // data that is only read.
  const float to[3] = {15, 6, 7};
  osipf_ObjValue(h, 0, 3, const_cast<float*>(to), 0);
  EXPECT_EQ(obj.pos.x, 15);
  EXPECT_EQ(obj.room, 0);
  EXPECT_TRUE(obj.flags & OF_MOVING);
  EXPECT_FALSE(obj.flags & OF_CAME_TO_REST);
  // The move into the next room takes two calls: the position with x at 25, then the room number
  // through opcode 5. Neither is in the table's list of multisafe ids, so these are direct writes
  // to the object.
  int32_t room = 1;
  const float in_b[3] = {25, 6, 7};
  osipf_ObjValue(h, 0, 3, const_cast<float*>(in_b), 0);
  osipf_ObjValue(h, 0, 5, &room, 0);
  EXPECT_EQ(obj.room, 1);

  // Animation entries of the AI row: start frame as a float, an index outside the row ignored.
  ASSERT_NE(Object_info[bot_].anim, nullptr);
  // The row is picked by the robot's movement class, and the last argument of the call, 3, picks
  // the entry in it.
  Object_info[bot_].anim[obj.ai->movement_class][3].from = 17;
  storage s;
  osipf_ObjValue(h, 1, 21, s.bytes, 3);
  EXPECT_EQ(s.as<float>(), 17.0f);
  // The stored end frame is whole, so the float is cut and not rounded: 21.9 must become 21.
  f = 21.9f;
  osipf_ObjValue(h, 0, 22, &f, 3);
  EXPECT_EQ(Object_info[bot_].anim[obj.ai->movement_class][3].to, 21);
  // 24 and -1 lie just outside the row at either end. The storage is shared by both calls, so a
  // write by either would show in the count.
  storage none;
  osipf_ObjValue(h, 1, 21, none.bytes, 24);
  osipf_ObjValue(h, 1, 21, none.bytes, -1);
  EXPECT_EQ(none.written(), 0u);

  // Effect bits 16 and 15 as bytes.
  uint8_t on = 7;
  osipf_ObjValue(h, 0, 26, &on, 0);
  EXPECT_EQ(obj.effects->flags & 0x8000, 0x8000u);
  on = 0;
  osipf_ObjValue(h, 0, 26, &on, 0);
  EXPECT_EQ(obj.effects->flags & 0x8000, 0u);

  // A marker's text; the name of an object without one is "".
  const vector at{5, 5, 5};
  // The marker's id, 3, is the index of its text in Marker_messages.
  const int m = ObjCreate(OBJ_MARKER, 3, 0, &at);
  ASSERT_GE(m, 0);
  snprintf(Marker_messages[3], MARKER_MESSAGE_LEN, "Look here");
  char text[64];
  memset(text, kFill, sizeof text);
  osipf_ObjValue(Objects[m].handle, 1, 20, text, 0);
  EXPECT_STREQ(text, "Look here");
  // "Look here" takes nine characters and a terminator, so bytes 0 to 9 may change and byte 10
  // must still hold the filling.
  EXPECT_EQ(static_cast<uint8_t>(text[10]), kFill);
  memset(text, kFill, sizeof text);
  osipf_ObjValue(Objects[m].handle, 1, 24, text, 0);
  EXPECT_STREQ(text, "");
  // An empty name is still an answer: the terminator goes into byte 0, and nothing after it is
  // written.
  EXPECT_EQ(static_cast<uint8_t>(text[1]), kFill);
}

// The list takes no object argument when read back, so it is one list for all scripts. It holds
// 100 entries, of which the last is kept for the terminator.
TEST_F(ScriptFunctions, IgnoreListKeepsItsTerminatorAndNinetyNineEntries) {
  const uint32_t h = robot().handle;
  EXPECT_EQ(ScriptRayIgnoreList(), nullptr);
  uint32_t list[4] = {5, 6, 7, OBJECT_HANDLE_NONE};
  osipf_ObjValue(h, 0, 28, list, 0);
  ASSERT_NE(ScriptRayIgnoreList(), nullptr);
  EXPECT_EQ(ScriptRayIgnoreList()[2], 7u);
  EXPECT_EQ(ScriptRayIgnoreList()[3], OBJECT_HANDLE_NONE);
  // 150 handles and no terminator among them. Entries 0 to 98 are taken over and entry 99 becomes
  // OBJECT_HANDLE_NONE, although the caller's own entry 99 is 9, so the function keeps its own
  // copy.
  std::vector<uint32_t> long_list(150, 9);
  osipf_ObjValue(h, 0, 28, long_list.data(), 0);
  EXPECT_EQ(ScriptRayIgnoreList()[98], 9u);
  EXPECT_EQ(ScriptRayIgnoreList()[99], OBJECT_HANDLE_NONE);
  osipf_ObjValue(OBJECT_HANDLE_NONE, 0, 28, nullptr, 0);
  EXPECT_NE(ScriptRayIgnoreList(), nullptr) << "a dead handle changes nothing";
  osipf_ObjValue(h, 0, 28, nullptr, 0);
  EXPECT_EQ(ScriptRayIgnoreList(), nullptr);
}

// ---- osipf_RoomValue ----

size_t room_get_width(int opcode, bool index_ok) {
  // index_ok is false for the opcodes' out-of-range cases, 5000 and -1. Opcodes that address a
  // face or portal then write nothing, while those that concern the room as a whole ignore the
  // index.
  switch (opcode) {
    case 1:
    case 4:
    // Opcode 14 writes its vector whatever the index: one that names no face is answered with a
    // point of the room, as the face centre test shows for the first index past the faces.
    case 14: return 12;
    case 8:
    case 10: return index_ok ? 12 : 0;
    // Also written for a bad room, where the byte is 0: this opcode asks whether the room exists.
    case 2: return 1;
    case 6:
    case 7:
    case 11:
    case 12:
    case 13: return index_ok ? 4 : 0;
    case 15:
    case 17:
    case -1: return 0;
    default: return 4;
  }
}

TEST_F(ScriptFunctions, RoomValueTableOverOpsOpcodesRoomsAndIndices) {
  Room_table[0].flags = 0x11;
  Room_table[0].damage = 2.5f;
  Room_table[0].faces[0].texture = 3;
  // Bit 15 is set so that the get can tell zero extension from sign extension: 0x8011 must read as
  // 32785, not as -32751.
  Room_table[0].faces[0].flags = 0x8011;
  struct room_case {
    int32_t room;
    bool good;
  };
  // Only rooms 0 and 1 exist. 7 is an unused room, and MAKE_ROOMNUM(5) names a terrain cell, which
  // osipf_IsRoomValid accepts as a place but which has no room values.
  const room_case rooms[] = {{0, true}, {-1, false}, {7, false}, {400, false}, {MAKE_ROOMNUM(5), false}};
  const int32_t indices[] = {0, 5000, -1};
  for (const room_case& rc : rooms) {
    for (uint8_t op = 0; op <= 4; op++) {
      for (int opcode = -1; opcode <= 17; opcode++) {
        for (int32_t index : indices) {
          const std::string where = "room " + std::to_string(rc.room) + " op " + std::to_string(op) + " opcode " +
                                    std::to_string(opcode) + " index " + std::to_string(index);
          storage s;
          // Sets take a value without 0xCC bytes: a small number, a vector of ones.
          const float ones[3] = {1, 1, 1};
          // Vector sets read 12 bytes, so they get three floats. The others get the index itself
          // as their value, which is 0, 5000 or -1.
          const bool vector_value = opcode == 1 || opcode == 4 || opcode == 10;
          if (op != 1) {
            if (vector_value)
              memcpy(s.bytes, ones, sizeof ones);
            else
              memcpy(s.bytes, &index, sizeof index);
          }
          const storage before = s;
          // Earlier sets and bit operations on opcode 7 change this word, so it is restored before
          // each case.
          Room_table[0].faces[0].flags = 0x8011;
          ks_test::OutputCapture out;
          osipf_RoomValue(rc.room, op, static_cast<uint8_t>(opcode), s.bytes, index);
          const std::string log = out.text();
          // The function tag and the message are searched separately, because the text between
          // them is not part of the expectation.
          const bool logged = log.find("[osipf_RoomValue@") != std::string::npos &&
                              log.find("RoomValue: Illegal Room Passed") != std::string::npos;
          // The room is checked before the opcode and the index: a bad room is logged even with
          // unknown opcodes such as 17 and -1, which arrives as 255. Only opcode 2 stays silent,
          // since a bad room is a proper question there.
          EXPECT_EQ(logged, !rc.good && opcode != 2) << where << log;
          if (op != 1) {
            // For everything but a get the value is input and must come back byte for byte.
            EXPECT_EQ(memcmp(s.bytes, before.bytes, kStorage), 0) << where;
            continue;
          }
          const bool index_ok = index == 0;
          const size_t want = rc.good ? room_get_width(opcode, index_ok) : opcode == 2 ? 1 : 0;
          if (opcode == 7 && rc.good && index_ok) {
            EXPECT_EQ(s.as<int32_t>(), 0x8011) << "zero-extended";
            continue;
          }
          if (opcode == 2 && !rc.good) {
            EXPECT_EQ(s.bytes[0], 0) << where;
          }
          EXPECT_EQ(s.written(), want) << where;
        }
      }
    }
  }
  EXPECT_TRUE(Seen().empty()) << "room values change nothing replicated";
}

TEST_F(ScriptFunctions, RoomValueFaceCentreAndFlags) {
  const room& r = Room_table[0];
  float v[3];
  osipf_RoomValue(0, 1, 14, v, ks_test::KIT_BOX_MIN_Y);
  EXPECT_FLOAT_EQ(v[0], 10);
  EXPECT_FLOAT_EQ(v[1], 0);
  EXPECT_FLOAT_EQ(v[2], 10);
  osipf_RoomValue(0, 1, 14, v, r.num_faces);
  EXPECT_FLOAT_EQ(v[0], r.path_point.x) << "one past the faces: the path point";
  int32_t flags = 0x4;
  // Op 2 adds the given bits and op 3 removes them. Face 1 is used with the same mask both times,
  // so the second call undoes the first.
  osipf_RoomValue(0, 2, 7, &flags, 1);
  EXPECT_TRUE(r.faces[1].flags & 0x4);
  osipf_RoomValue(0, 3, 7, &flags, 1);
  EXPECT_FALSE(r.faces[1].flags & 0x4);
  int32_t count = 0;
  osipf_RoomValue(0, 1, 9, &count, 0);
  EXPECT_EQ(count, 1);
  osipf_RoomValue(0, 1, 11, &count, 0);
  EXPECT_EQ(count, 1) << "the portal leads to room 1";
  osipf_RoomValue(0, 1, 3, &count, 0);
  EXPECT_EQ(count, 1);
}

// ---- osipf_PlayerValue ----

size_t player_get_width(int opcode, int32_t index) {
  // The limits differ by opcode: 8 has 10 entries, 7 and 9 have 20. Of the indices the table uses,
  // 3 is inside both ranges, while 25 and -1 are outside both and must write nothing.
  switch (opcode) {
    case 8: return index >= 0 && index < 10 ? 4 : 0;
    case 7: return index >= 0 && index < 20 ? 4 : 0;
    case 9: return index >= 0 && index < 20 ? 2 : 0;
    // Still three bytes in the table, although the sets with "Buddy" run before the gets: those
    // sets are checked by the multisafe id they ask for, 159.
    case 11: return 3;  // "GB"
    case 12: return 1;
    case 10:
    case 13:
    case 15:
    case 16: return 0;
    default: return 4;
  }
}

TEST_F(ScriptFunctions, PlayerValueTableOverOpsOpcodesHandlesAndSlots) {
  Players[0].flags = 0x21;
  Players[0].ship_index = 0;
  for (int i = 0; i < MAX_WBS_PER_OBJ; i++) Ships[0].spew_powerup[i] = 4;
  Players[0].ammo[3] = 9;
  Players[0].weapon_flags = 0x9;
  Players[0].movement_scalar = 1.5f;
  Buddy_handle[0] = 0x12345;
  const uint32_t ship = Objects[ship_].handle;
  const uint32_t bot = robot().handle;
  struct handle_case {
    const char* what;
    uint32_t handle;
    bool good;
  };
  // The robot is a live object, yet it counts as illegal here because it is not a player.
  const handle_case handles[] = {{"ship", ship, true},
                                 {"robot", bot, false},
                                 {"stale", ship + HANDLE_COUNT_INCREMENT, false},
                                 {"zero", 0, false},
                                 {"slot 1500", (ship & ~0x7FFu) | 1500u, false}};
  const int32_t indices[] = {3, 25, -1};
  for (const handle_case& hc : handles) {
    for (uint8_t op = 0; op <= 4; op++) {
      for (int opcode = 0; opcode <= 16; opcode++) {
        for (int32_t index : indices) {
          const std::string where = std::string(hc.what) + " op " + std::to_string(op) + " opcode " +
                                    std::to_string(opcode) + " index " + std::to_string(index);
          storage s;
          const int32_t one = 1;
          if (op != 1) memcpy(s.bytes, &one, sizeof one);
          // Six bytes are the five letters and the terminator, as this opcode takes a string and
          // not a number.
          if (op != 1 && opcode == 11) memcpy(s.bytes, "Buddy", 6);
          const storage before = s;
          Seen().clear();
          ks_test::OutputCapture out;
          osipf_PlayerValue(hc.handle, op, static_cast<uint8_t>(opcode), s.bytes, index);
          const std::string log = out.text();
          const bool logged = log.find("[osipf_PlayerValue@") != std::string::npos &&
                              log.find("Player Value: Illegal Object Passed") != std::string::npos;
          // The object is checked before the opcode, so each of the 17 opcodes logs on a bad
          // handle. The exception for opcode 15 does not show here, because the table passes 1 as
          // the value and not -1.
          EXPECT_EQ(logged, !hc.good) << where << log;
          std::vector<int> want_ids;
          // Giving a weapon goes through the multisafe layer, but only with an index in range: 25
          // and -1 must be dropped without a call.
          if (hc.good && op == 0 && opcode == 7 && index == 3) want_ids = {251};
          if (hc.good && op == 0 && opcode == 11) want_ids = {159};
          EXPECT_EQ(seen_ids(), want_ids) << where;
          if (op != 1) {
            EXPECT_EQ(memcmp(s.bytes, before.bytes, kStorage), 0) << where;
            continue;
          }
          EXPECT_EQ(s.written(), hc.good ? player_get_width(opcode, index) : 0u) << where;
        }
      }
    }
  }
  // Opcode 15 with -1 needs no handle.
  ks_test::OutputCapture out;
  const int32_t all = -1;
  osipf_PlayerValue(0, 0, 15, const_cast<int32_t*>(&all), 0);
  EXPECT_EQ(out.text().find("Illegal Object"), std::string::npos);
}

TEST_F(ScriptFunctions, PlayerValueWeaponsAndScalars) {
  const uint32_t ship = Objects[ship_].handle;
  Players[0].ship_index = 0;
  // Bits 2 and 12 are held. The get of opcode 7 answers 1 for index 2, but gives the ammunition
  // count, 6, for index 12. Index 4 has no bit and reads 0.
  Players[0].weapon_flags = (1u << 2) | (1u << 12);
  Players[0].ammo[12] = 6;
  // Starts at -1, which none of the gets should return, so a get that wrote nothing would be
  // noticed.
  int32_t v = -1;
  osipf_PlayerValue(ship, 1, 7, &v, 2);
  EXPECT_EQ(v, 1) << "a primary held";
  osipf_PlayerValue(ship, 1, 7, &v, 12);
  EXPECT_EQ(v, 6) << "a secondary's ammunition";
  osipf_PlayerValue(ship, 1, 7, &v, 4);
  EXPECT_EQ(v, 0);
  Seen().clear();
  // On a set, the value is the count and the last argument the weapon, so the recorded call must
  // carry index 4 and count 3.
  v = 3;
  osipf_PlayerValue(ship, 0, 7, &v, 4);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].ms.index, 4);
  EXPECT_EQ(Seen()[0].ms.state, 1) << "a primary";
  EXPECT_EQ(Seen()[0].ms.count, 3);
  // The scalars are written straight into the player; the table above expects no multisafe call
  // for them.
  float f = 2.5f;
  osipf_PlayerValue(ship, 0, 5, &f, 0);
  EXPECT_EQ(Players[0].armor_scalar, 2.5f);
  osipf_PlayerValue(ship, 0, 2, &f, 0);
  EXPECT_EQ(Players[0].weapon_recharge_scalar, 2.5f);
}

// Taking an ability away and stripping go to the player code and the protocol: recorded there.
std::vector<std::string>& PlayerCalls() {
  // Static storage, because the recorder installed below is a lambda without captures and reaches
  // the list through this function.
  static std::vector<std::string> calls;
  return calls;
}

TEST_F(ScriptFunctions, PlayerValueTakesAbilitiesAndStrips) {
  // Replaces the watch from SetUp, so it must carry observe as well, or the check that no
  // multisafe call was made would prove nothing.
  static multi_object_calls watch{};
  watch.msafe_call = observe;
  watch.player_message = [](const char* what, int a, int) {
    PlayerCalls().push_back(std::string(what) + " " + std::to_string(a));
  };
  MultiObjectsInstallTestCalls(&watch);
  PlayerCalls().clear();
  const vector at{12, 10, 10};
  const int other = ObjCreate(OBJ_PLAYER, 3, 0, &at);
  ASSERT_GE(other, 0);
  // Slot and object must refer to each other: the loop below goes from the slot back to the object
  // to print its handle.
  Players[3].objnum = other;
  const uint32_t ship = Objects[ship_].handle, ship3 = Objects[other].handle, bot = robot().handle;

  struct step {
    uint32_t handle;
    uint8_t op, opcode;
    int32_t value, index;
    const char* want;  // the call recorded, or "" for none
  };
  // Opcode 13 acts on the index: 2 takes the headlight, 1 something else. Opcode 15 uses the value
  // only to tell -1, everybody, from the rest; otherwise the handle decides. So ship3 with value 7
  // gives "strip 3", handle 0 with -1 gives "strip -1", and handle 0 with value 3 gives nothing.
  // Ops other than 0 do nothing for either opcode.
  const step steps[] = {
      {ship, 0, 13, 0, 2, "remove SHIP 2"},
      {ship3, 0, 13, 0, 1, ""},
      {ship, 1, 13, 0, 2, ""},
      {ship, 2, 13, 0, 2, ""},
      {bot, 0, 13, 0, 2, ""},
      {ship3, 0, 15, 7, 0, "strip 3"},
      {ship, 0, 15, 0, 0, "strip 0"},
      {0, 0, 15, -1, 0, "strip -1"},
      {bot, 0, 15, -1, 0, "strip -1"},
      {0, 0, 15, 3, 0, ""},
      {ship, 1, 15, -1, 0, ""},
      {ship, 3, 15, 5, 0, ""},
  };
  for (const step& st : steps) {
    PlayerCalls().clear();
    // A headlight flag left by an earlier step would be reported again as a removal in this one.
    for (player& pl : Players) pl.flags = 0;
    int32_t v = st.value;
    ks_test::OutputCapture out;
    osipf_PlayerValue(st.handle, st.op, st.opcode, &v, st.index);
    // A headlight taken away is marked unavailable; the full map of another player is no headlight.
    for (int slot : {0, 3})
      if (Players[slot].flags & PLAYER_FLAGS_HEADLIGHT_UNAVAILABLE)
        PlayerCalls().push_back("remove " + std::to_string(Objects[Players[slot].objnum].handle) + " 2");
    // Handles are known only at run time, so the table holds placeholders. SHIP3 must be replaced
    // before SHIP, since SHIP is also its beginning.
    std::string want = st.want;
    if (want.find("SHIP3") != std::string::npos) want.replace(want.find("SHIP3"), 5, std::to_string(ship3));
    if (want.find("SHIP") != std::string::npos) want.replace(want.find("SHIP"), 4, std::to_string(ship));
    const std::string where = "handle " + std::to_string(st.handle) + " op " + std::to_string(st.op) + " opcode " +
                              std::to_string(st.opcode) + " value " + std::to_string(st.value);
    // Comparing whole vectors also rules out a second call, not just a wrong one.
    EXPECT_EQ(PlayerCalls(), want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want}) << where;
    EXPECT_TRUE(Seen().empty()) << where;
  }
  // A null value does nothing, even for stripping everybody.
  PlayerCalls().clear();
  osipf_PlayerValue(ship, 0, 13, nullptr, 2);
  osipf_PlayerValue(0, 0, 15, nullptr, 0);
  EXPECT_TRUE(PlayerCalls().empty());
}

// ---- Objects ----

TEST_F(ScriptFunctions, ObjCreateStepsOnTheKit) {
  ks_test::ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  const int sound = ks_test::AddFakeSound("Bot Arrives", 22050, 0);
  ASSERT_GE(sound, 0);
  // Sound 0 of the kind is the one expected to be heard when such an object is created.
  Object_info[bot_].sounds[0] = static_cast<int16_t>(sound);
  vector at{5, 6, 7};
  vector velocity{0, 0, 4};
  // Both refused calls below must leave this unchanged, which shows that no object was made and
  // then abandoned.
  const int before = Highest_object_index;
  EXPECT_EQ(osipf_ObjCreate(OBJ_ROBOT, -1, 0, &at, nullptr, OBJECT_HANDLE_NONE, nullptr), OBJECT_HANDLE_NONE);
  EXPECT_EQ(osipf_ObjCreate(OBJ_ROBOT, static_cast<int16_t>(bot_), 7, &at, nullptr, OBJECT_HANDLE_NONE, nullptr),
            OBJECT_HANDLE_NONE)
      << "a room not in use";
  EXPECT_EQ(Highest_object_index, before);
  // Called right before the creation, so that the list checked below holds the creation sound and
  // nothing else.
  ks_test::HearSounds();
  const uint32_t h =
      osipf_ObjCreate(OBJ_ROBOT, static_cast<int16_t>(bot_), 0, &at, nullptr, Objects[ship_].handle, &velocity);
  object* obj = ObjGet(h);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->id, bot_);
  EXPECT_EQ(obj->parent, Objects[ship_].handle);
  EXPECT_EQ(obj->phys.velocity.z, 4);
  ASSERT_EQ(ks_test::Heard_sounds.size(), 1u);
  EXPECT_EQ(ks_test::Heard_sounds[0].op, "play3d");
  EXPECT_EQ(ks_test::Heard_sounds[0].sound, sound);
  EXPECT_EQ(ks_test::ObjectAtSound(ks_test::Heard_sounds[0]), OBJNUM(obj));

  // A dying robot's body is made through the same call.
  const int lance = kind(OBJ_ROBOT, "Lance", true);
  // The body kind carries the robot's name with "(DEAD)" added. The death of one Lance must leave
  // exactly one object of this kind.
  const int body = kind(OBJ_CLUTTER, "Lance(DEAD)");
  object& dying = robot(lance);
  DoDeathExplosion(&dying, 30, 0);
  int bodies = 0;
  for (int i = 0; i <= Highest_object_index; i++)
    if (Objects[i].type == OBJ_CLUTTER && Objects[i].id == body) bodies++;
  EXPECT_EQ(bodies, 1);
}

TEST_F(ScriptFunctions, KillGhostBurnOnRealObjects) {
  // Kill: guidebots are spared, a robot dies by its kind's default death, a camera is no victim.
  object& gb = robot(gb_);
  osipf_ObjKill(gb.handle, OBJECT_HANDLE_NONE, 500, -1, 0, 0);
  EXPECT_FALSE(gb.flags & (OF_DYING | OF_DEAD));
  object& bot = robot();
  // The killer handle is not a live object here, and the kill must work all the same.
  osipf_ObjKill(bot.handle, 0x7FF, 500, -1, 0, 0);
  EXPECT_TRUE(bot.flags & (OF_DYING | OF_DEAD));
  const vector at{5, 5, 5};
  const int cam = ObjCreate(OBJ_CAMERA, 0, 0, &at);
  osipf_ObjKill(Objects[cam].handle, OBJECT_HANDLE_NONE, 500, -1, 0, 0);
  EXPECT_FALSE(Objects[cam].flags & (OF_DYING | OF_DEAD));
  // Nothing to check afterwards: the call on a handle without an object simply has to return.
  osipf_ObjKill(OBJECT_HANDLE_NONE, OBJECT_HANDLE_NONE, 500, -1, 0, 0);

  // Ghost: ids 35 and 36; the single player's guidebot takes the red kind for "Redir Avod".
  snprintf(Ships[0].name, sizeof Ships[0].name, "Redir Avod");
  Ships[0].used = 1;
  Players[0].ship_index = 0;
  // The kind is swapped only for the guidebot that belongs to the player, so the handle and the
  // ship index must be in place before the ghosting.
  Buddy_handle[0] = gb.handle;
  Seen().clear();
  osipf_ObjGhost(gb.handle, 1);
  EXPECT_EQ(gb.type, OBJ_GHOST);
  EXPECT_EQ(gb.id, red_gb_);
  // The ship's name is read again when the ghost is taken back, so with another name the object
  // returns to kind 0 and not to the red one.
  snprintf(Ships[0].name, sizeof Ships[0].name, "Pyro");
  osipf_ObjGhost(gb.handle, 0);
  EXPECT_EQ(gb.type, OBJ_ROBOT);
  EXPECT_EQ(gb.id, gb_);
  EXPECT_EQ(seen_ids(), (std::vector<int>{35, 36}));

  // Burning: flag 8, time, damage and the looping sound 29; time 0 stops it.
  ks_test::ScopedSoundStage stage;
  ASSERT_TRUE(stage.started);
  object& target = robot();
  ASSERT_NE(target.effects, nullptr);
  ks_test::HearSounds();
  osipf_ObjBurning(target.handle, 4, 3);
  EXPECT_TRUE(target.effects->flags & EF_BURNING);
  EXPECT_EQ(target.effects->burn_time, 4);
  EXPECT_EQ(target.effects->burn_damage, 3);
  // The call names no attacker, so the burning object is entered as its own.
  EXPECT_EQ(target.effects->burn_attacker, target.handle);
  EXPECT_TRUE(osipf_ObjIsEffect(target.handle, EF_BURNING));
  ASSERT_EQ(ks_test::Heard_sounds.size(), 1u);
  EXPECT_EQ(ks_test::Heard_sounds[0].sound, 29);
  // Read before the fire is put out, so that the stop can be matched to the sound that was
  // started.
  const int sound_handle = target.effects->burn_sound;
  osipf_ObjBurning(target.handle, 0, 0);
  EXPECT_FALSE(target.effects->flags & EF_BURNING);
  ASSERT_EQ(ks_test::Heard_sounds.size(), 2u);
  EXPECT_EQ(ks_test::Heard_sounds[1].op, "stop");
  EXPECT_EQ(ks_test::Heard_sounds[1].handle, sound_handle);
  // Even a mask of all bits finds nothing on a handle without an object.
  EXPECT_FALSE(osipf_ObjIsEffect(OBJECT_HANDLE_NONE, -1));
}

TEST_F(ScriptFunctions, AttachAndDetachRealObjects) {
  // Two attach points on the parent and one on the child, so the slot count must be 2 and the
  // parent has one slot that stays free.
  const int parent_model =
      model({ks_test::BofPoint{0, {1, 0, 0}, {1, 0, 0}}, ks_test::BofPoint{0, {0, 1, 0}, {0, 1, 0}}}, "mount.bof");
  const int child_model = model({ks_test::BofPoint{0, {-1, 0, 0}, {-1, 0, 0}}}, "pod.bof");
  ASSERT_GE(parent_model, 0);
  ASSERT_GE(child_model, 0);
  const int mount = kind(OBJ_CLUTTER, "Mount");
  const int pod = kind(OBJ_CLUTTER, "Pod");
  // The models are entered in the kinds before the objects are created, since an object gets its
  // model from its kind at that time.
  Object_info[mount].model_handle = parent_model;
  Object_info[pod].model_handle = child_model;
  const vector a{5, 5, 5}, b{12, 5, 5};
  const int p = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(mount), 0, &a);
  const int c = ObjCreate(OBJ_CLUTTER, static_cast<uint16_t>(pod), 0, &b);
  ASSERT_GE(p, 0);
  ASSERT_GE(c, 0);
  const uint32_t ph = Objects[p].handle, ch = Objects[c].handle;
  // A camera is a live object without a model, a different refusal from a dead handle.
  const int cam = ObjCreate(OBJ_CAMERA, 0, 0, &a);
  const uint32_t no_model = Objects[cam].handle;

  EXPECT_EQ(osipf_GetNumAttachSlots(ph), 2);
  EXPECT_EQ(osipf_GetNumAttachSlots(no_model), 0);
  EXPECT_EQ(osipf_GetNumAttachSlots(OBJECT_HANDLE_NONE), 0);
  EXPECT_FALSE(osipf_AttachObjectAP(ph, 0, no_model, 0, 1));
  EXPECT_FALSE(osipf_AttachObjectAP(ph, 0, ch + HANDLE_COUNT_INCREMENT, 0, 1));
  // Parent point 1 is joined to child point 0. Using point 1 lets the checks below tell the
  // occupied slot from the empty slot 0.
  EXPECT_TRUE(osipf_AttachObjectAP(ph, 1, ch, 0, 1));
  EXPECT_EQ(osipf_GetAttachParent(ch), ph);
  EXPECT_EQ(osipf_GetAttachChildHandle(ph, 1), ch);
  EXPECT_EQ(osipf_GetAttachChildHandle(ph, 0), OBJECT_HANDLE_NONE);
  EXPECT_EQ(osipf_GetAttachChildHandle(ph, 200), OBJECT_HANDLE_NONE);
  // A slot number far outside the model must be ignored; the next call then frees the real one.
  osipf_UnattachChild(ph, 200);
  osipf_UnattachChild(ph, 1);
  EXPECT_EQ(osipf_GetAttachParent(ch), OBJECT_HANDLE_NONE);
  EXPECT_TRUE(osipf_AttachObjectRad(ph, 0, ch, 0.5f));
  EXPECT_EQ(osipf_GetAttachChildHandle(ph, 0), ch);
  // Frees the child from the parent's side, so the detach from the child's side that follows finds
  // nothing to do and returns false.
  EXPECT_TRUE(osipf_UnattachChildren(ph));
  EXPECT_FALSE(osipf_UnattachFromParent(ch)) << "no longer attached";
  EXPECT_TRUE(osipf_AttachObjectRad(ph, 0, ch, 0.5f));
  EXPECT_TRUE(osipf_UnattachFromParent(ch));
  EXPECT_FALSE(osipf_UnattachChildren(no_model));
  EXPECT_FALSE(osipf_UnattachFromParent(OBJECT_HANDLE_NONE));
}

// ---- Lookups, rooms, messages and game state ----

TEST_F(ScriptFunctions, LookupsRoomsAndTriggers) {
  object& bot = robot();
  bot.name = static_cast<char*>(malloc(8));
  snprintf(bot.name, 8, "Rover");
  EXPECT_EQ(osipf_ObjectFindID("probe bot"), bot_);
  EXPECT_EQ(osipf_ObjectFindID("nothing"), -1);
  EXPECT_EQ(osipf_ObjectFindType("PROBE BOT"), OBJ_ROBOT);
  EXPECT_EQ(osipf_ObjectFindType("nothing"), 255);
  EXPECT_EQ(osipf_FindObjectName("rover"), bot.handle);
  EXPECT_EQ(osipf_FindDoorName("rover"), OBJECT_HANDLE_NONE) << "doors only";
  EXPECT_EQ(osipf_FindObjectName(nullptr), OBJECT_HANDLE_NONE);
  EXPECT_EQ(osipf_FindRoomName("exit hall"), 1);
  // The whole name must match, apart from case: "hall" does not find "Exit Hall".
  EXPECT_EQ(osipf_FindRoomName("hall"), -1);
  InitTriggers();
  // Valid triggers are 0 and 1, so index 2 is the first one refused below.
  Num_triggers = 2;
  snprintf(Triggers[1].name, TRIG_NAME_LEN, "Gate");
  Triggers[1].room = 1;
  Triggers[1].face = 4;
  EXPECT_EQ(osipf_FindTriggerName("GATE"), 1);
  EXPECT_EQ(osipf_GetTriggerRoom(1), 1);
  EXPECT_EQ(osipf_GetTriggerFace(1), 4);
  EXPECT_EQ(osipf_GetTriggerRoom(2), -1);
  EXPECT_EQ(osipf_GetTriggerFace(-1), -1);
  // Clears the trigger made above, which TearDown does not mention.
  InitTriggers();

  // The answers are 0 for no place, 1 for a terrain cell and 2 for a room in use. Cell 65535 is
  // still accepted and 70000 is not.
  const std::pair<int32_t, int> valid[] = {{-1, 0},
                                           {0, 2},
                                           {1, 2},
                                           {7, 0},
                                           {400, 0},
                                           {MAKE_ROOMNUM(65535), 1},
                                           {MAKE_ROOMNUM(0), 1},
                                           {MAKE_ROOMNUM(70000), 0}};
  for (const auto& [room, want] : valid) EXPECT_EQ(osipf_IsRoomValid(room), want) << room;
}

TEST_F(ScriptFunctions, MessagesSoundsAndGameState) {
  // A HUD message is data, never a format.
  HUD_messages.count = 0;
  osipf_AddHudMessage(Objects[ship_].handle, "Take %s the %n exit %x");
  ASSERT_GE(HUD_messages.count, 1);
  EXPECT_STREQ(HUD_messages.text[HUD_messages.count - 1], "Take %s the %n exit %x");
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].id, 150);
  EXPECT_EQ(Seen()[0].ms.color, 0x00FF00u);
  EXPECT_EQ(Seen()[0].ms.state, 1) << "to the ship's player";
  // Longer than the message can hold: 400 characters must be cut to 254, with the terminator
  // behind them.
  const std::string long_text(400, 'a');
  Seen().clear();
  osipf_AddHudMessage(OBJECT_HANDLE_NONE, long_text.c_str());
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(strlen(Seen()[0].ms.message), 254u);
  EXPECT_EQ(Seen()[0].ms.state, 0) << "to every player";

  {
    ks_test::OutputCapture out;
    osipf_SoundTouch("no such sound");
    EXPECT_NE(out.text().find("[osipf_SoundTouch@"), std::string::npos);
  }
  {
    ks_test::OutputCapture out;
    EXPECT_EQ(osipf_ObjectGetTimeLived(OBJECT_HANDLE_NONE), 0.0f);
    const std::string log = out.text();
    EXPECT_NE(log.find("Illegal object passed to ObjectGetTimeLived"), std::string::npos) << log;
  }
  object& bot = robot();
  // Moved on after the robot was created, so the time lived is not zero.
  Game_time = 20;
  EXPECT_FLOAT_EQ(osipf_ObjectGetTimeLived(bot.handle), 20 - bot.creation_time);
  EXPECT_EQ(osipf_GameTime(), 20.0f);
  EXPECT_EQ(osipf_FrameTime(), 0.05f);

  Seen().clear();
  // Without a sound stage there is nothing to play and the result is -1, but the multisafe call is
  // still made.
  EXPECT_EQ(osipf_Play2dSound(OBJECT_HANDLE_NONE, 4, 0.5f), -1) << "no sound system";
  osipf_Play3dSound(bot.handle, 4);
  ASSERT_EQ(seen_ids(), (std::vector<int>{110, 111}));
  EXPECT_EQ(Seen()[0].ms.state, 0);
  EXPECT_EQ(Seen()[0].ms.volume, 0.5f);
  EXPECT_EQ(Seen()[1].ms.subject_handle, bot.handle);

  // Mission flags 1-32; anything else is ignored and reads 0.
  Current_mission.game_state_flags = 0;
  // Flag n is bit n - 1. Flag 32 gives 0x80000000 and flag 1 gives 1, together 0x80000001; 33, 0
  // and -5 must not wrap round into other bits.
  osipf_MissionFlagSet(32, 1);
  osipf_MissionFlagSet(1, 1);
  osipf_MissionFlagSet(33, 1);
  osipf_MissionFlagSet(0, 1);
  osipf_MissionFlagSet(-5, 1);
  EXPECT_EQ(Current_mission.game_state_flags, 0x80000001u);
  // The get answers 1 and not the bit's own value, which for flag 32 would be negative as a signed
  // integer.
  EXPECT_EQ(osipf_MissionFlagGet(32), 1);
  EXPECT_EQ(osipf_MissionFlagGet(2), 0);
  EXPECT_EQ(osipf_MissionFlagGet(33), 0);
  osipf_MissionFlagSet(32, 0);
  EXPECT_EQ(Current_mission.game_state_flags, 1u);

  // The two levels differ so that the answer shows its source: 3 from the local setting, and 1
  // from Netgame once the network flag is set.
  Game_difficulty = 3;
  Netgame.difficulty = 1;
  EXPECT_EQ(osipf_GameGetDiffLevel(), 3);
  GameModeFlags |= NETWORK_GAME;
  EXPECT_EQ(osipf_GameGetDiffLevel(), 1);
  GameModeFlags = 1;
  EXPECT_EQ(osipf_GetLanguage(), GetLanguage());

  // Ship permissions through id 157.
  snprintf(Ships[0].name, sizeof Ships[0].name, "Pyro");
  Ships[0].used = 1;
  Seen().clear();
  osipf_SetShipPermission("Pyro", 1);
  ASSERT_EQ(seen_ids(), (std::vector<int>{157}));
  EXPECT_STREQ(Seen()[0].ms.name, "Pyro");
  EXPECT_FALSE(osipf_IsShipAllowed("No Such Ship"));
  osipf_NullFunction();
  // There are no arguments to match the format, so the call is sound only because the text is not
  // formatted.
  NullDebugPrintf("%s%n");
}

// ---- A module calls the slots by number ----

TEST_F(ScriptFunctions, ProbeModuleCallsTheSlotsByNumber) {
  HUD_messages.count = 0;
  // Four fields separated by commas: the kind's name, the object type, the room and the ship's
  // handle. The probe module has no other knowledge of this world.
  const std::string setting = "probe bot," + std::to_string(OBJ_ROBOT) + ",0," + std::to_string(Objects[ship_].handle);
  ks_test::OutputCapture out;
  const std::vector<std::string> lines =
      script_test::RunGameProbe({{"KS_PROBE_OBJECTS", setting}}, dir_.file("trace.txt"), "objects ");
  const std::string log = out.text();
  // Each line reports one slot call or group of calls. The move by 3 from x = 5 must read 8, and
  // the energy line must agree with Players[0], which SetUp left at 100.
  const std::vector<std::string> want = {
      "objects find probe bot=" + std::to_string(bot_) + " made type=2 id=" + std::to_string(bot_) + " at 5 6 7",
      "objects moved to 8 6 7 velocity 3",
      "objects energy 150",
      "objects killed before=0 after=1",
  };
  EXPECT_EQ(lines, want);
  EXPECT_NE(log.find("Sound no such sound was not found. Unable to touch."), std::string::npos) << log;
  ASSERT_GE(HUD_messages.count, 1);
  // The conversions in the module's text must arrive unchanged, as in the direct call tested
  // above.
  EXPECT_STREQ(HUD_messages.text[HUD_messages.count - 1], "Probe %s%n%x message");
  EXPECT_EQ(Players[0].energy, 150);
}

}  // namespace
