// The level file's object and gameplay chunks: object handles and slots by version, the object
// record's fields, placement in rooms and cells, object lightmaps kept or freed, player start
// values, triggers, paths, override sounds, forcefield textures, terrain sound bands, matcens,
// goals, ambient life, stored connectivity tables, AI node graphs, two loads in a row, and every
// prefix and seeded mutations of a level with objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ai/room_node_lists.h"
#include "files/cfile.h"
#include "files/lightmap.h"
#include "files/texture.h"
#include "game/game_frame.h"
#include "game/level_goals.h"
#include "game/level_load.h"
#include "objects/matcen.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/log.h"
#include "player/player.h"
#include "render/polymodel.h"
#include "common/dedicated.h"
#include "sound/sound_files.h"
#include "tests/support/bof_writer.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "world/ambient_life.h"
#include "world/boa.h"
#include "world/game_path.h"
#include "world/level_file.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"
#include "world/trigger.h"
#include "world/world_fvi.h"

namespace {

using ks_test::LevelBuilder;
using ks_test::LevelObject;
using ks_test::LevelRoom;
using ks_test::MakeLevelBoxRoom;
using ks_test::OutputCapture;

// Two boxes joined through a portal on face +x of room 0 and face -x of room 1.
std::vector<LevelRoom> TwoRooms() {
  // Each portal is recorded twice, once in either room, and both records carry the same point (20,
  // 10, 10), the middle of the shared wall at x = 20. Several tests lean on this layout: portal 0
  // of room 0 sits on face 1, so a trigger that names the portal must come out on face 1.
  LevelRoom a = MakeLevelBoxRoom(0, {0, 0, 0}, {20, 20, 20});
  LevelRoom b = MakeLevelBoxRoom(1, {20, 0, 0}, {40, 20, 20});
  a.faces[1].portal = 0;
  a.portals.push_back({0, 1, 1, 0, {20, 10, 10}});
  b.faces[0].portal = 0;
  b.portals.push_back({0, 0, 0, 0, {20, 10, 10}});
  return {a, b};
}

// The default position is the centre of room 0, even when another room is passed. Tests that put a
// camera in room 1 and still find it there show that the load takes the stored room number and
// does not work it out from the position. A camera needs no entry in the GNNM name list, so it
// suits tests that care only about slots, handles and placement.
LevelObject Camera(uint32_t handle, int32_t room, vector pos = {10, 10, 10}) {
  LevelObject o;
  o.handle = handle;
  o.type = OBJ_CAMERA;
  o.room = room;
  o.pos = pos;
  return o;
}

// The fixture gives every test the same small tables: textures Rock and Shield, sound Hum and the
// clutter kind Crate with its model. The levels name these in other letter case ("rock", "hUM",
// "SHIELD", "crate"), so each successful lookup also shows that case is ignored. A test builds a
// level with LevelBuilder, passes it through Load and then reads the game's global tables.
class LevelObjects : public ::testing::Test {
 protected:
  // The order counts: the tables must be initialised before a slot is taken from them, and the
  // crate model must be loaded before its number can go into the Crate kind. The warning threshold
  // hides lower messages; a test that looks for a debug message lowers it first.
  void SetUp() override {
    Dedicated_server = false;
    Log_threshold = KS_LOG_WARNING;
    ks_test::StartLevelWorld();
    fvi_InstallWorldQueries();
    InitObjectInfoTable();
    InitPolyModels();
    ClearSoundTables();
    // The Rock slot number is not kept, since rooms reach the texture through the TXNM name list.
    // Shield and Hum are kept in members because tests compare loaded values with their slots.
    int t = AllocateTextureSlot();
    std::snprintf(Textures[t].name, sizeof(Textures[t].name), "Rock");
    int f = AllocateTextureSlot();
    std::snprintf(Textures[f].name, sizeof(Textures[f].name), "Shield");
    shield_texture = f;
    hum = TakeSoundSlot();
    std::snprintf(Sounds[hum].name, sizeof(Sounds[hum].name), "Hum");
    // A crate kind whose model has two submodels of six quads each.
    ASSERT_TRUE(ks_test::WriteBofFile(dir.file("crate.oof"), ks_test::BoxChainModel(2)));
    // The second argument 0 gives a usable model at once. The page-in test passes 1 instead and
    // gets a model flagged PMF_NOT_RESIDENT.
    crate_model = LoadPolyModel(dir.file("crate.oof").c_str(), 0);
    ASSERT_GE(crate_model, 0);
    crate = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
    ASSERT_GE(crate, 0);
    std::snprintf(Object_info[crate].name, sizeof(Object_info[crate].name), "Crate");
    Object_info[crate].model_handle = crate_model;
  }
  // Loading a bare header first empties the level's own tables while the kinds, models and
  // lightmaps that its objects refer to still exist. After that the teardown goes from users to
  // what they use: rooms and objects, then kinds, then models, with the lightmap pool last.
  void TearDown() override {
    LoadLevel(Save(LevelBuilder(LEVEL_FILE_VERSION), "empty.lvl").c_str());
    WorldInstallCollisionQueries(nullptr);
    FreeAllRooms();
    FreeAllObjects();
    InitObjects();
    FreeAllObjectInfo();
    InitObjectInfoTable();
    FreeAllPolyModels();
    ClearSoundTables();
    FreeTerrainTables();
    lm_ShutdownLightmaps();
    Log_threshold = KS_LOG_INFO;
  }
  // EXPECT is used here because the fatal ASSERT macros of gtest work only in functions that
  // return void. A failed save is therefore reported, but the path is returned all the same.
  std::string Save(const LevelBuilder& b, const std::string& name) {
    std::string path = dir.file(name);
    EXPECT_TRUE(b.Save(path));
    return path;
  }
  // The result is LoadLevel's: 1 for a loaded level, 0 for a refused one. Each call overwrites the
  // same level.lvl in the test's directory, and the test of kinds without a model expects that
  // file name in the log.
  int Load(const LevelBuilder& b) { return LoadLevel(Save(b, "level.lvl").c_str()); }
  // This overload writes the bytes as they are, so a test can load a truncated or altered level
  // that the builder would not produce.
  int Load(const std::vector<uint8_t>& bytes) {
    std::string path = dir.file("raw.lvl");
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty vector may hand out a null data pointer, so nothing is written then and the file
    // stays empty.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return LoadLevel(path.c_str());
  }
  // Header, names and the two rooms.
  LevelBuilder Rooms(int version) {
    // The position in GNNM is the id an object record stores: id 0 is "Unknown", which matches no
    // kind, and id 1 is "crate", which finds the Crate kind. The lists and the rooms come first
    // because the chunks a test adds afterwards refer to them.
    LevelBuilder b(version);
    b.NameList("TXNM", {"rock"});
    b.NameList("GNNM", {"Unknown", "crate"});
    b.Rooms(TwoRooms());
    return b;
  }
  // The slots holding objects of the level (room objects aside).
  static std::vector<int> LiveSlots() {
    // The slots come out in ascending order, so tests can compare the result with a plain sorted
    // list.
    std::vector<int> slots;
    for (int i = 0; i <= Highest_object_index; i++)
      if (Objects[i].type != OBJ_NONE && Objects[i].type != OBJ_ROOM) slots.push_back(i);
    return slots;
  }
  // The body of the builder's last chunk (found by walking the chunks).
  static std::vector<uint8_t> LastChunkBody(const LevelBuilder& b) {
    // Chunks start after the 8 bytes of file tag and version. Each has a 4-byte tag and a 4-byte
    // size that counts itself but not the tag. A body of 12 bytes is thus stored with size 16: the
    // next chunk begins 20 bytes after this one, and the body runs from offset 8 to offset 20. The
    // builder must already hold at least one chunk.
    const std::vector<uint8_t>& bytes = b.bytes();
    size_t pos = 8, last = 8;
    while (pos + 8 <= bytes.size()) {
      last = pos;
      uint32_t size;
      // memcpy is used because the size may lie at an unaligned offset: strings inside the chunks
      // have arbitrary lengths.
      std::memcpy(&size, &bytes[pos + 4], 4);
      pos += 4 + size;
    }
    uint32_t size;
    std::memcpy(&size, &bytes[last + 4], 4);
    return std::vector<uint8_t>(bytes.begin() + static_cast<long>(last + 8),
                                bytes.begin() + static_cast<long>(last + 4 + size));
  }
  ks_test::TempDir dir{"ks-levelobj"};
  // These are slot numbers in the kind, model, sound and texture tables, filled by SetUp. The -1
  // stands for "not taken yet".
  int crate = -1, crate_model = -1, hum = -1, shield_texture = -1;
};

// ---- The builder against Python's struct ----

TEST_F(LevelObjects, BuilderBytesMatchPythonStruct) {
  // The script below packs the same chunks by hand, so the builder is checked without the level
  // loader. Otherwise a mistake shared by builder and loader would cancel out in the other tests.
  // The "<" formats of Python's struct are little-endian without padding.
  LevelBuilder b(132);
  b.ObjectHandles({0x805, 7});
  LevelObject o = Camera(0x803, 1, {1, 2, 3});
  // The object name is stored with a closing zero byte, while the script name has a length byte in
  // front and no terminator: "s" becomes 1, 's'. The empty module name is just a length of 0.
  o.name = "cam";
  o.flags = 0x200;
  o.life_left = 5;
  o.script_name = "s";
  b.Objects({o});
  b.PlayerStarts({1, -2});
  b.Triggers({{"t", 1, 2, 8, 1, {}}});
  b.Paths({{"p", 3, {{{1, 2, 3}, 0, 4, {0, 0, 1}, {0, 1, 0}}}}});
  b.OverrideSounds("a", "");
  // An entry with an empty name is a single zero byte with no bounce value after it, so the middle
  // entry takes one byte and "g" follows directly.
  b.ForcefieldTextures({{"f", 0.5f}, {"", 0}, {"g", 2}});
  // At this version the band is written with its sound's name; the index -1 does not appear in the
  // bytes.
  b.TerrainSounds({{"Hum", -1, 1, 200, 0.25f, 1}});
  // With m = 1 the next-room table has (1 + 1) * (1 + 1) = 4 entries. The costs are left empty
  // here, and the builder fills them up to (1 + 1) * 40 = 80 zero floats.
  b.Boa({7, 8, 1, 40, {1, 2, 3, 4}, {}, 1, {{{0, 1}}}});
  // The first argument is the highest list number, and each list from 0 up to it has a byte
  // telling whether it is present. Only list 1 is given, so the chunk starts with 1, then 0 for
  // list 0 and 1 for list 1. The usable flag is the last byte.
  b.Nodes(1, {{1, {{{1, 2, 3}, {{0, 1, 5, -3, 2.5f}}}}}}, true);
  ks_test::ProcessResult r = ks_test::run_python(
      "import struct,sys\n"
      "def chunk(t,b): return t+struct.pack('<i',len(b)+4)+b\n"
      "out=b'KSLV'+struct.pack('<i',132)\n"
      "out+=chunk(b'OHND',struct.pack('<iii',2,0x805,7))\n"
      "obj=struct.pack('<IBh',0x803,9,0)+b'cam\\0'+struct.pack('<Ii',0x200,1)+struct.pack('<3f',1,2,3)\n"
      "obj+=struct.pack('<9f',1,0,0,0,1,0,0,0,1)+struct.pack('<BBBf',255,0,0,5.0)\n"
      "obj+=struct.pack('<B',1)+b's'+struct.pack('<B',0)+struct.pack('<B',0)\n"
      "out+=chunk(b'OBJS',struct.pack('<i',1)+obj)\n"
      "out+=chunk(b'PSTR',struct.pack('<hii',2,1,-2))\n"
      "out+=chunk(b'TRIG',struct.pack('<i',1)+b't\\0'+struct.pack('<hhHH',1,2,8,1))\n"
      "out+=chunk(b'PATH',struct.pack('<h',1)+b'p\\0'+struct.pack('<iB',1,3)+struct.pack('<3fii6f',1,2,3,0,4,0,0,1,0,1,"
      "0))\n"
      "out+=chunk(b'OSND',b'a\\0\\0')\n"
      "out+=chunk(b'FFTM',b'f\\0'+struct.pack('<f',0.5)+b'\\0g\\0'+struct.pack('<f',2))\n"
      "out+=chunk(b'TSND',struct.pack('<i',1)+b'Hum\\0'+struct.pack('<BBff',1,200,0.25,1))\n"
      "boa=struct.pack('<iiii',7,8,1,40)+struct.pack('<4H',1,2,3,4)+struct.pack('<80f',*([0]*80))\n"
      "boa+=struct.pack('<ii',1,1)+struct.pack('<iii',1,0,1)\n"
      "out+=chunk(b'CBOA',boa)\n"
      "node=struct.pack('<hBB',1,0,1)+struct.pack('<h',1)+struct.pack('<3fh',1,2,3,1)\n"
      "node+=struct.pack('<hBhhf',0,1,5,-3,2.5)+struct.pack('<B',1)\n"
      "out+=chunk(b'NODE',node)\n"
      "sys.stdout.buffer.write(out)\n");
  // Python's error text is shown when the script fails; comparing bytes would say nothing useful
  // then.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(b.bytes(), std::vector<uint8_t>(r.out.begin(), r.out.end()));
}

// ---- Handles and slots ----

TEST_F(LevelObjects, HandlesOfOldFilesAreConvertedAndGiveTheSlot) {
  // Old layout: slot in bits 0-9, generation above; today: slot in bits 0-10. Worked out by hand.
  struct Case {
    // Up to version 93 a handle is repacked. 0xC07 has slot 0xC07 & 0x3ff = 7 and generation 3,
    // which gives 3 * 0x800 + 7 = 0x1807. 0x7ff has slot 0x3ff and generation 1, which gives
    // 0xbff. From version 94 the stored value stays: 0x15DB is slot 0x5DB = 1499 with generation
    // 2.
    int version;
    uint32_t stored;
    int slot;
    uint32_t handle;
  } cases[] = {
      {93, 0x405, 5, 0x805},     {93, 0xC07, 7, 0x1807}, {93, 0x3ff, 0x3ff, 0x3ff},
      {93, 0x7ff, 0x3ff, 0xbff}, {94, 0x805, 5, 0x805},  {132, 0x15DB, 0x5DB, 0x15DB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.stored));
    LevelBuilder b = Rooms(c.version);
    b.ObjectHandles({c.stored});
    ASSERT_EQ(Load(b), 1);
    // The handle list only writes the handle into its slot. No object is made, so the slot's type
    // stays OBJ_NONE.
    EXPECT_EQ(Objects[c.slot].handle, c.handle);
    EXPECT_EQ(Objects[c.slot].type, OBJ_NONE);
    // The same handle on an object record.
    LevelBuilder o = Rooms(c.version);
    o.Objects({Camera(c.stored, 0)});
    ASSERT_EQ(Load(o), 1);
    EXPECT_EQ(Objects[c.slot].type, OBJ_CAMERA);
    EXPECT_EQ(Objects[c.slot].handle, c.handle);
    EXPECT_EQ(Objects[c.slot].room, 0);
  }
  // Before version 45 the record index is the slot and the handle index + 2048.
  LevelBuilder b = Rooms(44);
  // The stored 0x9999 is the same in both records and must be ignored. Record 0 gets 0 + 2048 =
  // 0x800 and record 1 gets 0x801.
  b.Objects({Camera(0x9999, 0), Camera(0x9999, 1)});
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Objects[0].handle, 0x800u);
  EXPECT_EQ(Objects[1].handle, 0x801u);
  EXPECT_EQ(Objects[1].room, 1);
}

// 1500 is the first slot past the one that the handle test above still accepts, and 2047 is the
// largest slot number that 11 bits can hold. The cell case sets the top bit, which marks a terrain
// cell, over the number 0x10000 = 65536.
TEST_F(LevelObjects, SlotsBeyondTheTableAndUnknownTypesFailTheLoad) {
  struct Case {
    const char* what;
    LevelObject object;
    bool handles_chunk;
  } cases[] = {
      {"object slot 1500", Camera(1500, 0), false},
      {"handle slot 2047", Camera(0x7ff, 0), true},
      {"type 13",
       [] {
         LevelObject o = Camera(3, 0);
         o.type = 13;
         return o;
       }(),
       false},
      {"free-slot type",
       [] {
         LevelObject o = Camera(3, 0);
         o.type = OBJ_NONE;
         return o;
       }(),
       false},
      {"cell 65536", Camera(3, static_cast<int32_t>(0x80010000u)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
    // For the record cases a valid camera goes in front of the bad object. A refused load has to
    // take back that camera and the rooms as well, which the two checks after the load confirm.
    if (c.handles_chunk)
      b.ObjectHandles({c.object.handle});
    else
      b.Objects({Camera(1, 0), c.object});
    OutputCapture capture;
    EXPECT_EQ(Load(b), 0);
    EXPECT_EQ(LiveSlots(), std::vector<int>{});
    EXPECT_EQ(Highest_room_index, -1);
  }
  // One slot named twice.
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  // 0x804 is slot 4 with generation 1, so the handles differ but both records claim slot 4.
  b.Objects({Camera(4, 0), Camera(0x804, 1)});
  OutputCapture capture;
  EXPECT_EQ(Load(b), 0);
}

// ---- The object record ----

TEST_F(LevelObjects, RecordFieldsByVersion) {
  // The table lists which fields a version stores. In the sound column 3 is the stored index taken
  // as it is, which holds through version 118, and -2 stands for the slot of Hum, found by name
  // from version 119 on.
  struct Case {
    int version;
    bool has_name, has_scripts;
    int sound;  // the sound found
  } cases[] = {{34, false, false, 3}, {64, false, false, 3}, {95, true, false, 3},  {101, true, false, 3},
               {105, true, true, 3},  {118, true, true, 3},  {119, true, true, -2}, {132, true, true, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LevelBuilder b = Rooms(c.version);
    LevelObject cam = Camera(0x805, 1, {25, 5, 6});
    // The name has 28 characters and the loader keeps the first 19, "LongerThanNineteenC".
    cam.name = "LongerThanNineteenCharacters";
    cam.flags = 0x200 | 0x1 | 0x4000;  // only 0x200 is kept
    cam.contains_type = OBJ_POWERUP;
    cam.contains_id = 3;
    cam.contains_count = 2;
    cam.life_left = 7.5f;
    cam.orient = matrix{{2, 0, 0}, {0, 3, 0}, {0, 0, 0.5f}};  // rows scaled: made orthonormal
    cam.script_name = "MyScript";
    cam.module_name = "";
    // Files up to version 96 carry an extra script block in each record. The reader has to pass
    // over exactly that block, or the sound record behind it would be read from the wrong place.
    if (c.version <= 96) cam.old_script = ks_test::OldScriptData(c.version, 46, "old", {0, 1, 2, 9});
    // The sound source comes second on purpose: its fields are right only if the camera's record
    // was consumed to its last byte.
    LevelObject sound;
    sound.handle = 6;
    sound.type = OBJ_SOUNDSOURCE;
    sound.room = 0;
    sound.sound_source = true;
    sound.sound_index = 3;
    sound.sound_name = "hUM";
    sound.sound_volume = 0.75f;
    if (c.version <= 96) sound.old_script = ks_test::OldScriptData(c.version, 46, "", {});
    b.Objects({cam, sound});
    ASSERT_EQ(Load(b), 1);
    // Before version 45 the record index gives the slot.
    const object& o = Objects[c.version >= 45 ? 5 : 0];
    ASSERT_EQ(o.type, OBJ_CAMERA);
    EXPECT_EQ(o.room, 1);
    EXPECT_FLOAT_EQ(o.pos.x, 25);
    if (c.has_name) {
      ASSERT_NE(o.name, nullptr);
      EXPECT_STREQ(o.name, "LongerThanNineteenC");
    } else {
      EXPECT_EQ(o.name, nullptr);
    }
    EXPECT_TRUE(o.flags & OF_FROM_LEVEL);
    EXPECT_FALSE(o.flags & 0x4000);
    EXPECT_EQ(o.contains_type, OBJ_POWERUP);
    EXPECT_EQ(o.contains_id, 3);
    EXPECT_EQ(o.contains_count, 2);
    EXPECT_FLOAT_EQ(o.life_left, 7.5f);
    // The rows were stored with lengths 2, 3 and 0.5, so lengths of 1 show that the matrix was
    // normalised on loading.
    EXPECT_NEAR(o.orient.rvec.x, 1, 1e-5);
    EXPECT_NEAR(o.orient.uvec.y, 1, 1e-5);
    EXPECT_NEAR(o.orient.fvec.z, 1, 1e-5);
    if (c.has_scripts) {
      ASSERT_NE(o.custom_script_name, nullptr);
      EXPECT_STREQ(o.custom_script_name, "MyScript");
    } else {
      EXPECT_EQ(o.custom_script_name, nullptr);
    }
    EXPECT_EQ(o.custom_module_name, nullptr);  // length 0: none
    const object& s = Objects[c.version >= 45 ? 6 : 1];
    ASSERT_EQ(s.type, OBJ_SOUNDSOURCE);
    EXPECT_EQ(s.type_state.soundsource.sound_index, c.sound == -2 ? hum : c.sound);
    EXPECT_FLOAT_EQ(s.type_state.soundsource.sound_volume, 0.75f);
  }
}

TEST_F(LevelObjects, NegativeScriptNameLengthIsNoName) {
  // The byte 0xF0 would be 240 if read as unsigned, and the reader would swallow what follows as a
  // name. Finding "mod" intact afterwards shows that no bytes were taken for the script name.
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  LevelObject cam = Camera(2, 0);
  cam.script_name_length = 0xF0;  // -16 as a signed byte
  cam.module_name = "mod";
  b.Objects({cam});
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Objects[2].custom_script_name, nullptr);
  ASSERT_NE(Objects[2].custom_module_name, nullptr);
  EXPECT_STREQ(Objects[2].custom_module_name, "mod");
}

TEST_F(LevelObjects, GenericKindsMapThroughTheNameListOrFallBackToTheFirstOfTheirType) {
  // Three objects cover the three outcomes: a name that finds its kind, an unknown name that falls
  // back to the only clutter kind, and an unknown name of a type without kinds. The last one loses
  // its object, yet the load still returns 1.
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  LevelObject named;
  named.handle = 1;
  named.type = OBJ_CLUTTER;
  named.id = 1;  // "crate" in GNNM
  named.pos = {5, 5, 5};
  LevelObject unknown = named;
  unknown.handle = 2;
  unknown.id = 0;  // "Unknown": no such kind
  LevelObject robot = named;
  robot.handle = 3;
  robot.type = OBJ_ROBOT;  // an unknown name and no robot kind at all: its set-up refuses it
  robot.id = 0;
  b.Objects({named, unknown, robot});
  OutputCapture capture;
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Objects[1].id, crate);
  EXPECT_EQ(Objects[2].id, crate);
  EXPECT_EQ(Objects[3].type, OBJ_NONE);
  EXPECT_NE(capture.text().find("could not be set up"), std::string::npos);
}

// A kind whose model slot names no file (a pinned kind of a table set that gives it no model) has
// its objects dropped, with a warning naming the level file and the object's slot, instead of the
// program ending when the empty name is paged in; the level and its other objects load.
TEST_F(LevelObjects, ObjectsOfAKindWithoutAModelAreDroppedAndNamed) {
  // Passing 1 takes a model slot without opening a file, which is why an empty name can be stored
  // at all.
  const int unnamed = LoadPolyModel("", 1);
  ASSERT_GE(unnamed, 0);
  const int pinned = AllocObjectInfo(OBJ_ROBOT, false, false, false);
  ASSERT_GE(pinned, 0);
  std::snprintf(Object_info[pinned].name, sizeof(Object_info[pinned].name), "GuideBot");
  Object_info[pinned].model_handle = unnamed;
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.NameList("TXNM", {"rock"});
  // This list differs from the one in Rooms: here id 0 is the crate and id 1 the GuideBot.
  b.NameList("GNNM", {"crate", "GuideBot"});
  b.Rooms(TwoRooms());
  LevelObject crate_object;
  crate_object.handle = 1;
  crate_object.type = OBJ_CLUTTER;
  crate_object.id = 0;
  crate_object.pos = {5, 5, 5};
  LevelObject bot = crate_object;
  bot.handle = 2;
  bot.type = OBJ_ROBOT;
  bot.id = 1;
  LevelObject second_bot = bot;
  second_bot.handle = 4;
  // The camera sits between the two robots, so the test also shows that dropping one object does
  // not disturb the records after it. Slots 1 and 3 remain.
  b.Objects({crate_object, bot, Camera(3, 1), second_bot});
  OutputCapture capture;
  ASSERT_EQ(Load(b), 1);
  const std::string log = capture.text();
  EXPECT_EQ(LiveSlots(), (std::vector<int>{1, 3}));
  EXPECT_EQ(Objects[1].id, crate);
  // The blank after the number is part of the search text, so "object 2 " cannot match a slot such
  // as 20.
  for (const char* slot : {"object 2 ", "object 4 "}) {
    const std::string line = std::string("level.lvl>: ") + slot + "is of kind <GuideBot>, which has no model; dropped";
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
}

TEST_F(LevelObjects, PlacementInRoomsCellsAndOutsideRooms) {
  std::vector<LevelRoom> rooms = TwoRooms();
  // Room 1 becomes an outside room, and no ordinary object may stay linked there. The two objects
  // stored in it end differently: the camera is moved to room 0, the viewer is dropped.
  rooms[1].flags |= RF_EXTERNAL;
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.Rooms(rooms);
  LevelObject viewer = Camera(4, 1);
  viewer.type = OBJ_VIEWER;
  b.Objects({Camera(1, 0), Camera(2, 1), Camera(3, 7), viewer, Camera(5, MAKE_ROOMNUM(300))});
  OutputCapture capture;
  int result = Load(b);
  const std::string log = capture.text();
  ASSERT_EQ(result, 1);
  EXPECT_EQ(Objects[1].room, 0);
  EXPECT_EQ(Objects[2].room, 0);         // moved out of the outside room into the first inside room
  EXPECT_EQ(Objects[3].type, OBJ_NONE);  // a room the level does not have
  EXPECT_EQ(Objects[4].type, OBJ_NONE);  // a viewer in an outside room
  // The free list was rebuilt lowest slot first: the outside room's object took slot 0.
  EXPECT_EQ(Objects[0].type, OBJ_ROOM);
  EXPECT_EQ(Objects[5].room, MAKE_ROOMNUM(300));
  // A terrain cell stores the slot of the first object in its list; the camera is the only one
  // there, so that is its own slot 5.
  EXPECT_EQ(Terrain_cells[300].objects, 5);
  EXPECT_NE(log.find("Internal object 2 linked to external room 1 (type = 9)!!!"), std::string::npos);
  // Room lists hold exactly the linked objects.
  int count = 0;
  // The list is chained by slot number through next and ends at -1. Cameras 1 and 2 are both in
  // room 0 now, hence the count of 2; the dropped objects must not be left in the chain.
  for (int i = Room_table[0].objects; i != -1; i = Objects[i].next) count++;
  EXPECT_EQ(count, 2);
}

TEST_F(LevelObjects, ObjectsBeforeTheRoomsAreDroppedUnlessOnTheTerrain) {
  // The objects chunk is put before the rooms, so room 0 does not exist yet when the first camera
  // is read. The second names a terrain cell, which does not depend on the rooms.
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.Objects({Camera(1, 0), Camera(2, MAKE_ROOMNUM(5))});
  b.Rooms(TwoRooms());
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Objects[1].type, OBJ_NONE);
  EXPECT_EQ(Objects[2].room, MAKE_ROOMNUM(5));
}

TEST_F(LevelObjects, OldFilesMarkTerrainCellsByAFlagBit) {
  // In version 48 the flag 0x100 says that the room field holds a cell number, so 77 becomes
  // MAKE_ROOMNUM(77). Without the flag the field is a plain room. From version 49 the same bit has
  // no such meaning, and room 1 stays room 1.
  struct Case {
    int version;
    uint32_t flags;
    int32_t room;
    int32_t want;
  } cases[] = {{48, 0x100, 77, MAKE_ROOMNUM(77)}, {48, 0, 1, 1}, {49, 0x100, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LevelBuilder b = Rooms(c.version);
    LevelObject o = Camera(3, c.room);
    o.flags = c.flags;
    o.old_script = ks_test::OldScriptData(c.version, 46, "", {});
    b.Objects({o});
    ASSERT_EQ(Load(b), 1);
    EXPECT_EQ(Objects[3].room, c.want);
  }
}

// ---- Object lightmaps ----

class LevelObjectLightmaps : public LevelObjects {
 protected:
  // A level with one lightmap page of two entries and a crate whose faces name entry 1.
  LevelBuilder CrateLevel(int submodels, int faces_in_second, int verts, int version = LEVEL_FILE_VERSION) {
    // The arguments describe the lighting data in the file, not the model, which has two submodels
    // of six four-cornered faces. Passing 2, 6 and 4 fits the model; other numbers imitate a model
    // that changed after the level was lit.
    LevelBuilder b(version);
    b.NameList("TXNM", {"rock"});
    b.NameList("GNNM", {"crate"});
    ks_test::LevelLightmapPage page;
    page.width = 8;
    page.height = 8;
    page.texels.assign(64, 0x801F);
    // The page is 8 by 8 texels; entry 0 takes its left corner and entry 1 starts at x = 4. Entry
    // 0 stays unused so that tests can see it handed back.
    ks_test::LevelLightmapEntry e0, e1;
    e0.width = e0.height = e1.width = e1.height = 4;
    e1.x = 4;
    b.NewLightmaps({page}, {e0, e1});
    b.Rooms(TwoRooms());
    LevelObject o;
    o.handle = 9;
    o.type = OBJ_CLUTTER;
    o.id = 0;
    o.pos = {10, 10, 10};
    o.lightmaps = true;
    for (int s = 0; s < submodels; s++) {
      // Only the submodel with index 1 takes its face count from the argument; the first has six
      // faces in every case.
      int faces = s == 1 ? faces_in_second : 6;
      std::vector<ks_test::LevelObjectFaceLightmap> list;
      for (int f = 0; f < faces; f++) {
        ks_test::LevelObjectFaceLightmap lf;
        lf.lightmap = 1;
        for (int k = 0; k < verts; k++) {
          // The u value depends on the corner so that a mixed-up order would show: corner 3 gets
          // 0.125 * 3 = 0.375, the value the test of kept lightmaps expects.
          lf.u.push_back(0.125f * static_cast<float>(k));
          lf.v.push_back(0.5f);
        }
        list.push_back(lf);
      }
      o.lightmap_faces.push_back(list);
    }
    b.Objects({o});
    return b;
  }
};

TEST_F(LevelObjectLightmaps, KeptWhenTheModelFitsAndTakeTheirEntries) {
  for (int version : {58, 88, 89, 132}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(Load(LevelBuilder(LEVEL_FILE_VERSION)), 1);  // the previous crate's entry goes back
    int before = Num_lightmap_entries;
    ASSERT_EQ(Load(CrateLevel(2, 6, 4, version)), 1);
    const object& o = Objects[9];
    ASSERT_EQ(o.type, OBJ_CLUTTER);
    ASSERT_EQ(o.lightmap_object, 1);
    ASSERT_EQ(o.lm_num_submodels, 2);
    // The file's entry numbers are not pool handles. Level_lightmap_map translates them, so file
    // entry 1 is looked up here before it is compared with the faces.
    uint16_t entry = Level_lightmap_map[1];
    for (int s = 0; s < 2; s++) {
      ASSERT_EQ(o.lm_num_faces[s], 6);
      for (int f = 0; f < 6; f++) {
        const lightmap_object_face& lf = o.lm_faces[s][f];
        EXPECT_EQ(lf.lmi_handle, entry);
        EXPECT_FLOAT_EQ(lf.u2[3], 0.375f);
        EXPECT_FLOAT_EQ(lf.v2[2], 0.5f);
      }
    }
    // Twelve faces hold entry 1; entry 0 was named by nothing and went back.
    EXPECT_EQ(Lightmap_entries[entry].used, 12);
    EXPECT_EQ(Num_lightmap_entries, before + 1);
    // The count still covers both entries of the file, although only one of them is held in the
    // pool.
    EXPECT_EQ(Level_lightmap_count, 2);
  }
}

TEST_F(LevelObjectLightmaps, ASubmodelWithoutFaceRecordsFitsACountOfZero) {
  // The flag has to be set before the load, because the file's face counts are compared with the
  // model at that point. It is cleared at the end so the model is left as it was.
  Poly_models[crate_model].submodel[1].flags |= SOF_SHELL;  // shells get no face records
  ASSERT_EQ(Load(CrateLevel(2, 0, 4)), 1);
  const object& o = Objects[9];
  ASSERT_EQ(o.lightmap_object, 1);
  EXPECT_EQ(o.lm_num_faces[0], 6);
  EXPECT_EQ(o.lm_num_faces[1], 0);
  EXPECT_EQ(o.lm_faces[0][5].lmi_handle, Level_lightmap_map[1]);
  Poly_models[crate_model].submodel[1].flags &= ~SOF_SHELL;
}

TEST_F(LevelObjectLightmaps, FreedWhenTheModelChangedSinceLighting) {
  // Each case breaks one number: 1 submodel instead of 2, 5 faces instead of 6, or 3 corners
  // instead of 4. The object itself must survive without its lightmaps, and the log text tells
  // which check refused them.
  struct Case {
    const char* what;
    int submodels, faces_in_second, verts;
    const char* log;
  } cases[] = {
      {"submodel count", 1, 6, 4, "Polymodel"},
      {"face count", 2, 5, 4, "Freeing lightmaps because model"},
      {"vertex count", 2, 6, 3, "Freeing lightmaps because model"},
  };
  // The messages searched for are logged below the warning level that SetUp sets, so without this
  // line they would not appear in the capture.
  Log_threshold = KS_LOG_DEBUG;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int before = Num_lightmap_entries;
    OutputCapture capture;
    ASSERT_EQ(Load(CrateLevel(c.submodels, c.faces_in_second, c.verts)), 1);
    const object& o = Objects[9];
    ASSERT_EQ(o.type, OBJ_CLUTTER);
    EXPECT_EQ(o.lightmap_object, 0);
    EXPECT_EQ(o.lm_faces[0], nullptr);
    EXPECT_NE(capture.text().find(c.log), std::string::npos) << capture.text();
    // No face holds an entry: both went back to the pool.
    EXPECT_EQ(Num_lightmap_entries, before);
  }
}

// ---- Gameplay chunks ----

TEST_F(LevelObjects, PlayerStartValuesWithAndWithoutACount) {
  // Version 119 sets the whole table, so a slot without a given value reads 0. From version 120 a
  // count is stored and only that many slots are written. The last case has 33 values for 32
  // players: slot 31 still gets its 9 and the extra value must do no harm.
  struct Case {
    int version;
    std::vector<int32_t> values;
    uint32_t slot1, slot31;
  } cases[] = {{119, {5, 6}, 6, 0}, {120, {1, 2, 3}, 2, 0}, {120, std::vector<int32_t>(33, 9), 9, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The pattern 0xdead marks slots that the chunk did not write. With the three values of the
    // second case slot 1 becomes 2, while slot 31 must still show the pattern.
    for (player& p : Players) p.start_team_mask = 0xdead;
    LevelBuilder b(c.version);
    b.PlayerStarts(c.values);
    ASSERT_EQ(Load(b), 1);
    EXPECT_EQ(Players[1].start_team_mask, c.slot1);
    EXPECT_EQ(Players[31].start_team_mask, c.version >= 120 && c.values.size() < 32 ? 0xdeadu : c.slot31);
  }
}

TEST_F(LevelObjects, TriggersByVersionAndBeyondTheTable) {
  // Through version 102 TF_PORTAL_NUMBER says that the face field holds a portal number. The
  // loader then replaces it by the portal's face and clears the bit, so the stored 0 becomes face
  // 1. From version 103 on both the field and the bit are kept as stored.
  struct Case {
    int version;
    uint16_t flags;
    int16_t face;
    int32_t want_face;
    const char* name;
  } cases[] = {
      {30, 0x8, 2, 2, ""},
      {98, TF_PORTAL_NUMBER | 0x8, 0, 1, ""},  // portal 0 of room 0 is face 1
      {102, TF_PORTAL_NUMBER, 0, 1, "Gate"},
      {103, TF_PORTAL_NUMBER, 4, 4, "Gate"},  // the bit is a flag from version 103 on
      {132, 0x10, 3, 3, "LongerThanNineteenCharacters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LevelBuilder b = Rooms(c.version);
    ks_test::LevelTrigger t{c.name, 0, c.face, c.flags, AT_PLAYER, {}};
    if (c.version <= 96) t.old_script = ks_test::OldScriptData(c.version, 48, "trig", {1, 0});
    // The same trigger is written twice and the second is checked, since it is right only if the
    // first was read to its exact end.
    b.Triggers({t, t});
    ASSERT_EQ(Load(b), 1);
    ASSERT_EQ(Num_triggers, 2);
    const trigger& r = Triggers[1];
    EXPECT_EQ(r.room, 0);
    EXPECT_EQ(r.face, c.want_face);
    EXPECT_EQ(r.flags, c.version <= 102 ? (c.flags & ~TF_PORTAL_NUMBER) : c.flags);
    EXPECT_EQ(r.activators, AT_PLAYER);
    EXPECT_EQ(std::string(r.name), std::string(c.name).substr(0, 19));
  }
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  // 101 triggers are one more than the table keeps. The face 5 marks index 99, the last one that
  // must be stored.
  std::vector<ks_test::LevelTrigger> many(101, ks_test::LevelTrigger{"x", 1, 2, 0, 1, {}});
  many[99].face = 5;
  b.Triggers(many);
  b.OverrideSounds("hum", "");  // read after the dropped trigger
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Num_triggers, MAX_TRIGGERS);
  EXPECT_EQ(Triggers[99].face, 5);
  EXPECT_EQ(Level_forcefield_sound, hum);
}

TEST_F(LevelObjects, PathsByVersionKeepWhatFits) {
  ks_test::LevelPath p{"Patrol", 3, {}};
  // The path has 101 nodes, one more than is kept. Position x and flags both carry the node's
  // index, so node 99 can be recognised.
  for (int i = 0; i < 101; i++) p.nodes.push_back({{static_cast<float>(i), 1, 2}, 1, i, {1, 0, 0}, {0, 0, 1}});
  for (int version : {50, 51}) {
    SCOPED_TRACE(version);
    LevelBuilder b = Rooms(version);
    // The short path behind the long one shows that the surplus node was read and thrown away, not
    // left in the stream.
    b.Paths({p, {"Short", 0, {{{1, 1, 1}, 0, 0, {0, 1, 0}, {1, 0, 0}}}}});
    ASSERT_EQ(Load(b), 1);
    ASSERT_EQ(Num_game_paths, 2);
    const game_path& g = Game_paths[0];
    EXPECT_STREQ(g.name, "Patrol");
    EXPECT_EQ(g.flags, 3);
    EXPECT_EQ(g.num_nodes, MAX_NODES_PER_PATH);
    EXPECT_FLOAT_EQ(g.nodes[99].pos.x, 99);
    EXPECT_EQ(g.nodes[99].flags, 99);
    // Version 50 stores no directions, so a node gets the default axes: forward along z, up along
    // y. From version 51 the stored ones count, forward along x and up along z.
    EXPECT_FLOAT_EQ(g.nodes[0].fvec.x, version >= 51 ? 1 : 0);
    EXPECT_FLOAT_EQ(g.nodes[0].fvec.z, version >= 51 ? 0 : 1);
    EXPECT_FLOAT_EQ(g.nodes[0].uvec.y, version >= 51 ? 0 : 1);
    EXPECT_EQ(Game_paths[1].num_nodes, 1);
  }
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  // Here the paths have no nodes at all, so only the limit on the number of paths is tested, with
  // 301 of them.
  b.Paths(std::vector<ks_test::LevelPath>(301, ks_test::LevelPath{"p", 0, {}}));
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Num_game_paths, MAX_GAME_PATHS);
}

TEST_F(LevelObjects, OverrideSoundsAndForcefieldTextures) {
  // In the texture column -2 stands for the Shield slot. A version 131 file fills only two
  // entries, so its third keeps the defaults, texture -1 and bounce 1. An unknown name such as
  // "Nothing" gives texture -1 but still takes its bounce of 2. In version 132 an empty name
  // leaves both defaults in place.
  struct Case {
    int version;
    std::vector<std::pair<std::string, float>> entries;
    int32_t textures[3];
    float bounce[3];
  } cases[] = {
      {131, {{"shield", 0.5f}, {"Nothing", 2}, {"shield", 3}}, {-2, -1, -1}, {0.5f, 2, 1}},
      {132, {{"", 0}, {"", 0}, {"SHIELD", 3}}, {-1, -1, -2}, {1, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // The flag is taken off before every load, or the check at the end would pass on what the
    // previous case had set.
    Textures[shield_texture].flags &= ~TXF_FORCEFIELD;
    LevelBuilder b(c.version);
    b.OverrideSounds("HUM", "NoSuchSound");
    b.ForcefieldTextures(c.entries);
    ASSERT_EQ(Load(b), 1);
    EXPECT_EQ(Level_forcefield_sound, hum);
    EXPECT_EQ(Level_glass_break_sound, -1);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(Level_forcefield_textures[i], c.textures[i] == -2 ? shield_texture : c.textures[i]) << i;
      EXPECT_FLOAT_EQ(Level_forcefield_bounce[i], c.bounce[i]) << i;
    }
    EXPECT_TRUE(Textures[shield_texture].flags & TXF_FORCEFIELD);
  }
  // Empty names leave the defaults of the reset.
  LevelBuilder b(LEVEL_FILE_VERSION);
  // The loads before this one had set the forcefield sound to Hum, so the -1 also shows that a
  // load resets the value before reading its chunks.
  b.OverrideSounds("", "");
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Level_forcefield_sound, -1);
  EXPECT_EQ(Level_forcefield_textures[2], -1);
}

TEST_F(LevelObjects, TerrainSoundBandsByVersionAndBeyondTheTable) {
  for (int version : {118, 119}) {
    SCOPED_TRACE(version);
    // Six bands are written for a table of five. The low value 99 marks the surplus one: band 4
    // must still show 10 afterwards.
    std::vector<ks_test::LevelSoundBand> bands(6, ks_test::LevelSoundBand{"Hum", 7, 10, 200, 0.25f, 1});
    bands[1].sound = "";
    bands[5].low = 99;
    LevelBuilder b(version);
    b.TerrainSounds(bands);
    b.OverrideSounds("hum", "");
    ASSERT_EQ(Load(b), 1);
    // Through version 118 the stored index 7 is taken as it is, even for the band without a name.
    // From version 119 the name decides: "Hum" gives its slot and an empty name gives -1.
    EXPECT_EQ(Terrain_sound_bands[0].sound_index, version <= 118 ? 7 : hum);
    EXPECT_EQ(Terrain_sound_bands[1].sound_index, version <= 118 ? 7 : -1);
    EXPECT_EQ(Terrain_sound_bands[4].low_alt, 10);
    EXPECT_EQ(Terrain_sound_bands[4].high_alt, 200);
    EXPECT_FLOAT_EQ(Terrain_sound_bands[4].low_volume, 0.25f);
    EXPECT_FLOAT_EQ(Terrain_sound_bands[4].high_volume, 1);
    EXPECT_EQ(Level_forcefield_sound, hum);
  }
  // The next load clears them.
  ASSERT_EQ(Load(LevelBuilder(LEVEL_FILE_VERSION)), 1);
  EXPECT_EQ(Terrain_sound_bands[0].sound_index, -1);
  EXPECT_EQ(Terrain_sound_bands[0].high_alt, 0);
}

TEST_F(LevelObjects, MatcenChunkWithoutMatcensAndADamagedOne) {
  // A count of zero is valid and leaves the table empty, while a negative count must fail the
  // whole load.
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  b.Matcens(0, {});
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Num_matcens, 0);
  LevelBuilder bad = Rooms(LEVEL_FILE_VERSION);
  bad.Matcens(-1, {});
  OutputCapture capture;
  EXPECT_EQ(Load(bad), 0);
}

TEST_F(LevelObjects, MatcenRecordsRoundTrip) {
  std::string path = dir.file("matcen.bin");
  {
    matcen m;
    // The guard closes the file at the end of this block, so all its data is written out before
    // the file is opened again for reading below.
    cfile_guard f{cf_Open(path, "wb")};
    ASSERT_TRUE(f);
    // The records come from the game's own SaveData, so the test needs no description of their
    // layout. Two are written to show that the second is found right behind the first.
    ASSERT_TRUE(m.SaveData(f.get()));
    ASSERT_TRUE(m.SaveData(f.get()));
  }
  std::vector<uint8_t> records;
  FILE* f = std::fopen(path.c_str(), "rb");
  // The result of fgetc is kept in an int so that a data byte of 0xFF is not mistaken for EOF.
  for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) records.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  b.Matcens(2, records);
  b.OverrideSounds("hum", "");  // read after the matcens
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Num_matcens, 2);
  EXPECT_EQ(Level_forcefield_sound, hum);
  // A record cut short fails the load.
  LevelBuilder cut = Rooms(LEVEL_FILE_VERSION);
  // The count still says 2, but the last byte of the second record is gone.
  cut.Matcens(2, std::vector<uint8_t>(records.begin(), records.end() - 1));
  OutputCapture capture;
  EXPECT_EQ(Load(cut), 0);
  ASSERT_EQ(Load(LevelBuilder(LEVEL_FILE_VERSION)), 1);
  EXPECT_EQ(Num_matcens, 0);
}

TEST_F(LevelObjects, GoalsLoadAndARefusedBlockFailsTheLoad) {
  // The same goal is stored twice, and the name is read from the second, which depends on the
  // first being read completely with its texts and its item.
  ks_test::LevelGoal g;
  g.flags = 0x4;
  g.priority = 3;
  g.name = "Reach the exit";
  g.text1 = "Go";
  g.items = {{LIT_ROOM, 1, 0}};
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  b.Goals({g, g}, 4, 0);
  b.OverrideSounds("hum", "");
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Level_goals.GoalCount(), 2);
  char name[64];
  Level_goals.GoalName(1, name, sizeof(name));
  EXPECT_STREQ(name, "Reach the exit");
  EXPECT_EQ(Level_goals.GoalGetNumItems(0), 1);
  EXPECT_EQ(Level_forcefield_sound, hum);
  // A negative text length is refused; a block cut short is a short read.
  LevelBuilder bad = Rooms(LEVEL_FILE_VERSION);
  // This block is written field by field because it needs a text length that no real string has.
  // It declares one goal and stops right after the length of -5.
  size_t mark = bad.BeginChunk("LVLG");
  bad.I16(4);
  bad.I16(1);
  bad.I32(0);
  bad.I32(0);
  bad.U8(0);
  bad.I16(-5);
  bad.EndChunk(mark);
  OutputCapture capture;
  EXPECT_EQ(Load(bad), 0);
  // The earlier good load had left two goals, so the 0 shows that a failed load does not keep
  // them.
  EXPECT_EQ(Level_goals.GoalCount(), 0);
  LevelBuilder whole = Rooms(LEVEL_FILE_VERSION);
  whole.Goals({g}, 4, 0);
  // The block framed two bytes short (the global flags' upper half).
  std::vector<uint8_t> body = LastChunkBody(whole);
  body.resize(body.size() - 2);
  LevelBuilder cut = Rooms(LEVEL_FILE_VERSION);
  // The shortened body goes back in as a raw chunk with a matching size, so the chunk framing is
  // correct and only the content is too short.
  cut.RawChunk("LVLG", body);
  EXPECT_EQ(Load(cut), 0);
}

TEST_F(LevelObjects, AmbientLifeChunkAndOneCutShort) {
  // A single kind with two nodes is stored. The name "Crate" is resolved to the kind's slot, and
  // the check of node value 8 reads the last of the list.
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  b.Life({{"Crate", 5, 1, 2, 4, 3, 1.5f, {7, 8}}});
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(AmbientLifeTable.type[0], crate);
  EXPECT_EQ(AmbientLifeTable.total[0], 5);
  EXPECT_EQ(AmbientLifeTable.num_nodes[0], 2);
  EXPECT_EQ(AmbientLifeTable.nodes[0][1], 8);
  // The same chunk framed four bytes short: its reader would read past the chunk.
  std::vector<uint8_t> body = LastChunkBody(b);
  body.resize(body.size() - 4);
  LevelBuilder cut(LEVEL_FILE_VERSION);
  cut.RawChunk("LIFE", body);
  OutputCapture capture;
  EXPECT_EQ(Load(cut), 0);
  // After the failed load the table must be back at -1, not hold the kind of the successful load
  // before it or a half-read one.
  EXPECT_EQ(AmbientLifeTable.type[0], -1);
}

// ---- Stored connectivity ----

class LevelConnectivity : public LevelObjects {
 protected:
  // Loading the two rooms without stored connectivity makes the game build its own, and the
  // checksum of that build is remembered. The same rooms give the same checksum in every later
  // load, so a test can store a right value or, by adding 1, a wrong one.
  void SetUp() override {
    LevelObjects::SetUp();
    ASSERT_EQ(Load(Rooms(LEVEL_FILE_VERSION)), 1);
    mine = BOA_mine_checksum;
  }
  // The two-room level with a CBOA chunk of that version: the stored next-room entry [0][1] is a
  // marker that the build never makes.
  LevelBuilder WithBoa(int version, int32_t checksum, int32_t m = 9, int32_t columns = 40) {
    // The marker is the witness: if BOA_next_room_table[0][1] still holds it after a load, the
    // stored tables were kept; if it is gone, they were built anew.
    LevelBuilder b = Rooms(version);
    ks_test::LevelBoa boa;
    boa.mine_checksum = checksum;
    boa.vis_checksum = checksum;
    boa.m = m;
    boa.columns = columns;
    // The next-room table is square with m + 1 rows, so index 1 is row 0, column 1. For m = -1 it
    // is empty, and the check on the next line keeps the marker from being written outside it.
    boa.next_room.assign(static_cast<size_t>(m + 1) * (m + 1), 0);
    if (m >= 1) boa.next_room[1] = MARKER;
    boa.costs.assign(static_cast<size_t>(m + 1) * 40, 0);
    boa.mines = 1;
    // Two regions are stored, the first with one portal and the second with none; the checks for
    // kept tables expect exactly these numbers.
    boa.regions = {{{0, 0}}, {}};
    b.Boa(boa);
    b.OverrideSounds("hum", "");  // read after the chunk
    return b;
  }
  static constexpr uint16_t MARKER = 0x0155;
  int32_t mine = 0;
};

TEST_F(LevelConnectivity, KeptOrRebuiltByVersionColumnsAndChecksum) {
  // Stored tables are kept only from version 112 on and only with the right checksum, 40 columns
  // and an m in range. Any other case must still load, with tables built from the rooms, so a
  // stale or odd chunk costs time but not the level.
  struct Case {
    const char* what;
    int version;
    bool right_checksum;
    int32_t m, columns;
    bool kept;
  } cases[] = {
      {"v61", 61, true, 9, 40, false},
      {"v109", 109, true, 9, 40, false},
      {"v110 read, rebuilt", 110, true, 9, 40, false},
      {"v111", 111, true, 9, 40, false},
      {"v112 kept", 112, true, 9, 40, true},
      {"v132 kept", 132, true, 9, 40, true},
      {"wrong checksum", 132, false, 9, 40, false},
      {"39 columns", 132, true, 9, 39, false},
      {"m 408", 132, true, 408, 40, false},
      {"m -1", 132, true, -1, 40, false},
  };
  ASSERT_NE(mine, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Load(WithBoa(c.version, c.right_checksum ? mine : mine + 1, c.m, c.columns)), 1);
    EXPECT_EQ(BOA_next_room_table[0][1] == MARKER, c.kept);
    EXPECT_EQ(BOA_mine_checksum, mine);  // set by the build when it ran
    // The sound chunk follows the CBOA chunk, so finding Hum shows that the reader was at the
    // right place again even when it refused the tables.
    EXPECT_EQ(Level_forcefield_sound, hum);
    if (c.kept) {
      EXPECT_EQ(BOA_num_terrain_regions, 2);
      EXPECT_EQ(BOA_region_portals[0].num_portals, 1);
    }
  }
}

TEST_F(LevelConnectivity, RegionsBeyondTheTableAreReadAndDropped) {
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  ks_test::LevelBoa boa;
  boa.mine_checksum = boa.vis_checksum = mine;
  boa.m = 9;
  // Nine regions with 41 portals each exceed both limits by one. Region 7 is the last one kept,
  // and its portal count must stop at the limit.
  boa.regions.assign(9, std::vector<std::pair<int32_t, int32_t>>(41, {1, 0}));
  b.Boa(boa);
  b.OverrideSounds("hum", "");
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(BOA_num_terrain_regions, MAX_BOA_TERRAIN_REGIONS);
  EXPECT_EQ(BOA_region_portals[7].num_portals, MAX_BOA_EXITS);
  EXPECT_EQ(Level_forcefield_sound, hum);
}

// ---- AI node graphs ----

TEST_F(LevelObjects, NodeGraphsFillRoomAndRegionListsWithTheUsableFlag) {
  // The usable flag is read from version 124 on. Version 123 has none, so its graphs are loaded
  // but count as not usable.
  struct Case {
    int version;
    bool usable;
  } cases[] = {{123, false}, {124, true}, {132, false}, {132, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    LevelBuilder b = Rooms(c.version);
    // An edge is written as end room, end node, value, cost and largest radius, in the order the
    // checks below read them. The second node has no edges and must end up with a null edge
    // pointer, not an empty allocation.
    ks_test::LevelNode a{{1, 2, 3}, {{0, 1, 11, -3, 2.5f}, {1, 0, 12, 7, 4}}};
    ks_test::LevelNode z{{4, 5, 6}, {}};
    // Lists of room 0, of room 1 (empty) and of terrain region 0 (number H + 1 = 2).
    b.Nodes(3, {{0, {a, z}}, {1, {}}, {2, {z}}}, c.usable);
    b.OverrideSounds("hum", "");
    ASSERT_EQ(Load(b), 1);
    EXPECT_EQ(AI_node_graphs_loaded, 1);
    EXPECT_EQ(AI_node_graphs_usable, c.version >= 124 && c.usable ? 1 : 0);
    const room& r0 = Room_table[0];
    ASSERT_EQ(r0.num_nodes, 2);
    EXPECT_FLOAT_EQ(r0.nodes[0].pos.y, 2);
    ASSERT_EQ(r0.nodes[0].num_edges, 2);
    const room_node_edge& e = r0.nodes[0].edges[0];
    EXPECT_EQ(e.end_room, 0);
    EXPECT_EQ(e.end_node, 1);
    EXPECT_EQ(e.value, 11);
    EXPECT_EQ(e.cost, 1);  // -3 read as 1
    EXPECT_FLOAT_EQ(e.max_radius, 2.5f);
    EXPECT_EQ(r0.nodes[0].edges[1].cost, 7);
    EXPECT_EQ(r0.nodes[1].num_edges, 0);
    EXPECT_EQ(r0.nodes[1].edges, nullptr);
    EXPECT_EQ(Room_table[1].num_nodes, 0);
    EXPECT_EQ(Room_table[1].nodes, nullptr);
    EXPECT_EQ(AI_region_node_lists[0].num_nodes, 1);
    EXPECT_FLOAT_EQ(AI_region_node_lists[0].nodes[0].pos.z, 6);
    EXPECT_EQ(Level_forcefield_sound, hum);
  }
  // A level without the chunk has no graphs.
  ASSERT_EQ(Load(Rooms(LEVEL_FILE_VERSION)), 1);
  EXPECT_EQ(AI_node_graphs_loaded, 0);
  EXPECT_EQ(AI_region_node_lists[0].num_nodes, 0);
  EXPECT_EQ(Room_table[0].num_nodes, 0);
}

TEST_F(LevelObjects, NodeChunksThatDoNotFitAreDroppedWhole) {
  ks_test::LevelNode one{{1, 2, 3}, {}};
  // Node numbers within a list run from 0 to 127, so an edge to node 128 is the first that cannot
  // be right.
  ks_test::LevelNode far_edge{{1, 2, 3}, {{0, 128, 0, 1, 1}}};
  // Each case breaks one limit. In the second, room 0 has a valid list that is read before the bad
  // one of room 1; it must be taken back too, so that no partial graph remains. The level itself
  // still loads.
  struct Case {
    const char* what;
    int16_t highest;
    std::vector<ks_test::LevelNodeList> lists;
  } cases[] = {
      {"list 408", 408, {{0, {one}}}},
      {"129 nodes", 1, {{0, {one}}, {1, std::vector<ks_test::LevelNode>(129, one)}}},
      {"edge to node 128", 1, {{0, {far_edge}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
    b.Nodes(c.highest, c.lists, true);
    b.OverrideSounds("hum", "");
    OutputCapture capture;
    ASSERT_EQ(Load(b), 1);
    EXPECT_EQ(AI_node_graphs_loaded, 0);
    EXPECT_EQ(AI_node_graphs_usable, 0);
    EXPECT_EQ(Room_table[0].num_nodes, 0);
    EXPECT_EQ(Room_table[0].nodes, nullptr);
    EXPECT_NE(capture.text().find("node graphs"), std::string::npos);
    EXPECT_EQ(Level_forcefield_sound, hum);
  }
  // 128 nodes and an edge to node 127 fit.
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  // Every one of the 128 nodes has an edge to the last, which puts both limits at their highest
  // allowed value in one level.
  ks_test::LevelNode last{{1, 2, 3}, {{0, 127, 0, 1, 1}}};
  b.Nodes(1, {{0, std::vector<ks_test::LevelNode>(128, last)}}, true);
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Room_table[0].num_nodes, 128);
  EXPECT_EQ(AI_node_graphs_loaded, 1);
}

// ---- Page-in count ----

TEST_F(LevelObjects, PageInCountTakesTheObjectsKindsOnceWithWhatTheyName) {
  // The crate names two sounds and spews shards whose model was never paged in.
  int clank = TakeSoundSlot();
  std::snprintf(Sounds[clank].name, sizeof(Sounds[clank].name), "Clank");
  ASSERT_TRUE(ks_test::WriteBofFile(dir.file("shard.oof"), ks_test::BoxChainModel(1)));
  int shard_model = LoadPolyModel(dir.file("shard.oof").c_str(), 1);
  ASSERT_GE(shard_model, 0);
  // This guards the test itself: if the shard model were already resident, it would not be counted
  // and the expected total would be wrong.
  ASSERT_TRUE(Poly_models[shard_model].flags & PMF_NOT_RESIDENT);
  int shard = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
  ASSERT_GE(shard, 0);
  Object_info[shard].model_handle = shard_model;
  // Clank is named by the shard and by the crate, and the shard is reached only through the
  // crate's death spew. The count must follow that link and still take Clank once.
  Object_info[shard].sounds[0] = clank;  // named twice: counted once
  Object_info[crate].sounds[0] = hum;
  Object_info[crate].sounds[1] = clank;
  Object_info[crate].death_spew_count[0] = 2;
  Object_info[crate].death_spew_object[0] = shard;

  ASSERT_EQ(Load(Rooms(LEVEL_FILE_VERSION)), 1);
  // The same level without objects gives the base, so the test does not depend on what the rooms
  // and the rest of the tables add to the total.
  const int32_t base = Level_pagein_total;
  LevelBuilder b = Rooms(LEVEL_FILE_VERSION);
  LevelObject one;
  one.handle = 1;
  one.type = OBJ_CLUTTER;
  one.id = 1;  // "crate"
  one.pos = {5, 5, 5};
  LevelObject two = one;
  two.handle = 2;
  b.Objects({one, two});
  ASSERT_EQ(Load(b), 1);
  // Hum, Clank and the shard's model; the crate's own model was paged in by its objects.
  EXPECT_EQ(Level_pagein_total, base + 3);
  // Counting again after the load gives the same total, so the count can be repeated without
  // changing its own result.
  EXPECT_EQ(CountLevelPageIns(), base + 3);
}

// ---- Whole levels ----

// A level of every chunk of this reader at the newest version.
LevelBuilder EveryChunk(int crate_id, uint32_t first_handle) {
  // The order of the chunks matters: names and rooms come before the objects that refer to them.
  // The slot in first_handle must not be 2 or 10, because the camera and the second reserved
  // handle use those.
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.NameList("TXNM", {"rock"});
  b.NameList("GNNM", {"crate"});
  b.Rooms(TwoRooms());
  // The first handle is reserved here and then used by the crate's record, which must be accepted.
  // 0x80A reserves slot 10 with generation 1 and no object follows, so that slot keeps only its
  // handle.
  b.ObjectHandles({first_handle, 0x80A});
  LevelObject crate_object;
  crate_object.handle = first_handle;
  crate_object.type = OBJ_CLUTTER;
  crate_object.id = static_cast<int16_t>(crate_id);
  crate_object.pos = {10, 10, 10};
  crate_object.name = "Box";
  b.Objects({crate_object, Camera(2, 1, {30, 10, 10})});
  b.PlayerStarts({1, 2});
  b.Triggers({{"t", 0, 2, 0, AT_PLAYER, {}}});
  b.Paths({{"p", 0, {{{1, 1, 1}, 0, 0, {0, 0, 1}, {0, 1, 0}}}}});
  b.OverrideSounds("Hum", "Hum");
  b.ForcefieldTextures({{"Shield", 0.5f}});
  b.TerrainSounds({{"Hum", -1, 0, 255, 0, 1}});
  b.Matcens(0, {});
  ks_test::LevelGoal g;
  g.name = "Goal";
  b.Goals({g});
  b.Life({{"Crate", 1, 0, 0, 1, 0, 0, {}}});
  ks_test::LevelBoa boa;
  boa.m = 9;
  b.Boa(boa);
  // With two rooms list 2 belongs to terrain region 0, so the level fills a room's nodes as well
  // as a region's.
  b.Nodes(2, {{0, {{{1, 1, 1}, {}}}}, {2, {{{5, 5, 5}, {}}}}}, true);
  return b;
}

TEST_F(LevelObjects, TwoLoadsInARowKeepNothingOfTheFirst) {
  ASSERT_EQ(Load(EveryChunk(0, 0x801)), 1);
  EXPECT_EQ(LiveSlots(), (std::vector<int>{1, 2}));
  EXPECT_STREQ(Objects[1].name, "Box");
  EXPECT_EQ(Num_triggers, 1);
  EXPECT_EQ(Num_game_paths, 1);
  EXPECT_EQ(Level_goals.GoalCount(), 1);
  EXPECT_EQ(AI_node_graphs_loaded, 1);
  EXPECT_EQ(AI_region_node_lists[0].num_nodes, 1);
  EXPECT_EQ(Terrain_sound_bands[0].sound_index, hum);
  EXPECT_EQ(Objects[10].handle, 0x80Au);
  // The same level again: nothing doubles.
  ASSERT_EQ(Load(EveryChunk(0, 0x1003)), 1);
  EXPECT_EQ(LiveSlots(), (std::vector<int>{2, 3}));
  EXPECT_EQ(Objects[1].type, OBJ_NONE);
  EXPECT_EQ(Level_goals.GoalCount(), 1);
  EXPECT_EQ(Room_table[0].num_nodes, 1);
  // A bare header empties it all.
  ASSERT_EQ(Load(LevelBuilder(LEVEL_FILE_VERSION)), 1);
  EXPECT_EQ(LiveSlots(), std::vector<int>{});
  EXPECT_EQ(Num_triggers, 0);
  EXPECT_EQ(Num_game_paths, 0);
  EXPECT_EQ(Level_goals.GoalCount(), 0);
  EXPECT_EQ(AI_node_graphs_loaded, 0);
  EXPECT_EQ(AI_region_node_lists[0].num_nodes, 0);
  // The pointer is checked besides the count, since a count of 0 alone would not show that the
  // nodes were released.
  EXPECT_EQ(AI_region_node_lists[0].nodes, nullptr);
  EXPECT_EQ(Terrain_sound_bands[0].sound_index, -1);
  EXPECT_EQ(Num_matcens, 0);
  EXPECT_EQ(AmbientLifeTable.type[0], -1);
}

TEST_F(LevelObjects, EveryPrefixAndSeededMutationsLoadOrFailCleanly) {
  const std::vector<uint8_t> bytes = EveryChunk(0, 0x801).bytes();
  ASSERT_EQ(Load(bytes), 1);
  // The number of pool entries after a good load is the reference. If a failed load kept entries,
  // the comparison at the end would show it.
  const int entries = Num_lightmap_entries;
  Log_threshold = KS_LOG_NONE;
  // The cut starts at 8 so that file tag and version are always whole. A prefix that ends exactly
  // between two chunks may load, so success is allowed; only a refused prefix has to leave no
  // objects behind.
  for (size_t n = 8; n < bytes.size(); n++) {
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
    if (Load(prefix) == 0) {
      EXPECT_EQ(LiveSlots(), std::vector<int>{}) << n;
    }
  }
  // The sequence of mt19937 for a given seed is fixed by the C++ standard, so a failing mutation
  // comes back on every run.
  std::mt19937 rng(61);
  for (int i = 0; i < 300; i++) {
    std::vector<uint8_t> m = bytes;
    // Each round overwrites one to four bytes at random places behind the 8-byte header, so every
    // altered level still gets past the tag and version and reaches the chunk readers.
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; k++) m[8 + rng() % (m.size() - 8)] = static_cast<uint8_t>(rng());
    // The result is not checked because an altered byte may be harmless. What counts is that the
    // load returns and that the state can still be emptied completely afterwards.
    Load(m);
  }
  ASSERT_EQ(Load(LevelBuilder(LEVEL_FILE_VERSION)), 1);
  EXPECT_EQ(LiveSlots(), std::vector<int>{});
  EXPECT_EQ(Num_lightmap_entries, entries);
  EXPECT_EQ(AI_region_node_lists[0].nodes, nullptr);
}

}  // namespace
