// The level file: run blocks, the header and chunk loop, name lists and INFO, rooms of many
// versions, lightmaps and their settling, terrain and sky, room objects, the digest against
// md5sum, the log lines, the dedicated server, damaged files, every prefix of a level and seeded
// byte mutations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/lightmap.h"
#include "files/stringtable.h"
#include "files/texture.h"
#include "game/level_load.h"
#include "game/level_progress.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "physics/fvi.h"
#include "platform/fix.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "tests/support/console_tap.h"
#include "tests/support/fake_string_table.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "world/bsp.h"
#include "world/door_table.h"
#include "world/doorway.h"
#include "world/dynamic_lighting.h"
#include "world/level_file.h"
#include "world/world_fvi.h"
#include "world/level_md5.h"
#include "world/lightmap_info.h"
#include "world/room.h"
#include "world/terrain.h"

namespace {

using ks_test::LevelBuilder;
using ks_test::LevelRoom;
using ks_test::MakeLevelBoxRoom;
using ks_test::OutputCapture;

// Two boxes joined through a portal on face +x of room 0 and face -x of room 1.
std::vector<LevelRoom> TwoRooms() {
  // The boxes touch in the plane x = 20. The last argument is the level texture number of the
  // faces: 1 for the first room and 0 for the second, so tests can tell a resolved name from an
  // unknown one.
  LevelRoom a = MakeLevelBoxRoom(0, {0, 0, 0}, {20, 20, 20}, 1);
  LevelRoom b = MakeLevelBoxRoom(1, {20, 0, 0}, {40, 20, 20}, 0);
  a.faces[1].portal = 0;
  // The values are flags, own face, connected room, connected portal and path point. The two
  // portals must name each other, since the loader refuses a link to a room or portal that does
  // not exist. The point is the middle of the shared wall.
  a.portals.push_back({0, 1, 1, 0, {20, 10, 10}});
  b.faces[0].portal = 0;
  b.portals.push_back({0, 0, 0, 0, {20, 10, 10}});
  a.name = "First";
  return {a, b};
}

// Builds level files in a temporary directory, loads them with LoadLevel and checks the global
// world tables afterwards. A test describes its level with LevelBuilder, usually starting from
// TwoRooms or SmallLevel, and passes it to Load, which writes the file and returns the loader's
// result: 1 for loaded, 0 for failed. Rooms, objects, terrain, textures and lightmaps are
// process-wide state, so SetUp starts a fresh world with one named texture and TearDown frees what
// a load left behind. Tests that load several levels in a row rely on each load replacing the
// previous world.
class LevelFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Dedicated_server = false;
    Log_threshold = KS_LOG_WARNING;
    ks_test::StartLevelWorld();
    // Levels load as in the game: the world's casts are the collision code's.
    fvi_InstallWorldQueries();
    // Gives the name lists something to match. The files spell it "rock" or "ROCK", so a hit also
    // shows that the lookup ignores case.
    int t = AllocateTextureSlot();
    std::snprintf(Textures[t].name, sizeof(Textures[t].name), "Rock");
    rock = t;
  }
  void TearDown() override {
    // The collision hook is removed while the rooms still exist. Lightmaps are shut down last
    // because room faces hold lightmap entries and the terrain holds lightmap handles.
    WorldInstallCollisionQueries(nullptr);
    FreeAllRooms();
    InitObjects();
    FreeTerrainTables();
    lm_ShutdownLightmaps();
    Dedicated_server = false;
    Log_threshold = KS_LOG_INFO;
  }
  int Load(const LevelBuilder& b, const std::string& name = "level.lvl") {
    std::string path = dir.file(name);
    // A failed save is reported here, so it is not mistaken for a level the loader refused.
    EXPECT_TRUE(b.Save(path));
    return LoadLevel(path.c_str());
  }
  int Load(const std::vector<uint8_t>& bytes) {
    std::string path = dir.file("raw.lvl");
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty vector still creates a file of zero length, which the prefix test needs for its
    // first step.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return LoadLevel(path.c_str());
  }
  // A small level of every room chunk, lightmaps and a little terrain-free content.
  LevelBuilder SmallLevel(int version = LEVEL_FILE_VERSION) {
    LevelBuilder b(version);
    b.NameList("TXNM", {"Unknown", "rock"});
    b.Info("Small", "Tester", "(c)", "notes");
    // Files from version 34 on get the newer lightmap chunk, with pages and entries kept apart.
    // Older ones are built without lightmaps, and the floor below is then left unmarked too.
    if (version >= 34) {
      ks_test::LevelLightmapPage page;
      page.width = 8;
      page.height = 8;
      // One texel for each position of the 8 by 8 page.
      page.texels.assign(64, 0x801F);
      ks_test::LevelLightmapEntry used, unused;
      used.width = 4;
      used.height = 4;
      unused.x = 4;
      unused.width = 4;
      unused.height = 4;
      // Both entries lie on the one page, side by side at x = 0 and x = 4. No face names the
      // second, so a load has to give it back and keep only the first.
      b.NewLightmaps({page}, {used, unused});
    }
    std::vector<LevelRoom> rooms = TwoRooms();
    if (version >= 34) {
      rooms[0].faces[2].flags = 0x1;  // the floor names lightmap 0
      rooms[0].faces[2].lightmap = 0;
    }
    b.Rooms(rooms);
    b.Winds({{1, vector{1, 2, 3}}});
    return b;
  }
  ks_test::TempDir dir{"ks-level"};
  int rock = 0;
};

// ---- Run blocks ----

TEST(LevelRuns, DecodesByteAndWordBlocksAndClipsDamagedRuns) {
  // The first byte picks the form: 0 for plain values, 1 for runs. In a run block a count of 0
  // stands for one value and counts such as 2, 3 or 250 repeat the value that follows. So 0, 0x41,
  // 2, 0x42 gives 0x41, 0x42, 0x42.
  struct Case {
    std::vector<uint8_t> data;
    int n;
    std::vector<uint8_t> want;
  } cases[] = {
      {{1, 3, 0x41}, 3, {0x41, 0x41, 0x41}},
      {{1, 0, 0x41, 2, 0x42}, 3, {0x41, 0x42, 0x42}},
      {{0, 7, 8, 9}, 3, {7, 8, 9}},
      {{1, 1, 251, 255, 3, 0x11}, 3, {0x11, 0x11, 0x11}},  // counts never written carry no value
      {{1, 250, 0x22}, 4, {0x22, 0x22, 0x22, 0x22}},       // a run past n is clipped
  };
  for (const Case& c : cases) {
    // The cursor is made of the data, the current position and the size. The readers advance the
    // position, which later checks use to see how much was consumed.
    level_bytes src{c.data.data(), 0, c.data.size()};
    // Four spare bytes with a known filler lie behind the n wanted ones, so a write past the end
    // shows up as a changed filler instead of corrupting memory.
    std::vector<uint8_t> out(c.n + 4, 0xEE);
    ASSERT_TRUE(ReadByteRuns(&src, out.data(), c.n));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.n), c.want);
    EXPECT_EQ(out[c.n], 0xEE);  // nothing past n
  }
  // Two blocks share one output. The run 2, 0x34, 0x12 yields 0x1234 twice, low byte first, and
  // the plain block 0, 0xCD, 0xAB yields the third word. All 7 bytes must be used.
  const uint8_t words[] = {1, 2, 0x34, 0x12, 0, 0xCD, 0xAB};
  level_bytes src{words, 0, sizeof words};
  uint16_t out[3];
  ASSERT_TRUE(ReadWordRuns(&src, out, 3));
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[2], 0xABCD);
  EXPECT_EQ(src.pos, sizeof words);
  // A run of five whose value is missing. The reader has to fail rather than read past the two
  // bytes.
  const uint8_t cut[] = {1, 5};
  level_bytes short_src{cut, 0, sizeof cut};
  uint8_t bytes[5];
  EXPECT_FALSE(ReadByteRuns(&short_src, bytes, 5));
}

// Word runs of every length from 1 to 20, repeated, in blocks cut at lengths inside and between
// runs: the decoded words equal the source and nothing past n is written.
TEST(LevelRuns, WordRunsOfEveryLengthDecodeExactlyUpToTheirEnd) {
  // Run k has k % 20 + 1 equal words, and neighbouring runs differ in value. The first cycle of 20
  // runs ends at word 210, so a block of 209 cuts the longest run one short, 210 ends exactly on
  // it, 211 adds a run of one, and 212 stops inside the run of two that 213 completes.
  std::vector<uint16_t> words;
  for (int k = 0; words.size() < 600; k++)
    words.insert(words.end(), static_cast<size_t>(k % 20 + 1), static_cast<uint16_t>(0x8000 | (k * 0x0101)));
  for (const int n : {1, 2, 3, 4, 5, 7, 19, 20, 21, 209, 210, 211, 212, 213, 600}) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> enc = ks_test::EncodeWordRuns(words.data(), n);
    // Only blocks of 20 words or more are expected to come out as runs. Shorter ones may take
    // either form and are checked just by decoding them.
    if (n >= 20) {
      EXPECT_EQ(enc[0], 1);  // runs, not plain words
    }
    level_bytes src{enc.data(), 0, enc.size()};
    std::vector<uint16_t> out(static_cast<size_t>(n) + 4, 0xEEEE);
    ASSERT_TRUE(ReadWordRuns(&src, out.data(), n));
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + n),
              std::vector<uint16_t>(words.begin(), words.begin() + n));
    EXPECT_EQ(std::vector<uint16_t>(out.begin() + n, out.end()), std::vector<uint16_t>(4, 0xEEEE));
    EXPECT_EQ(src.pos, enc.size());
  }
}

TEST(LevelRuns, EditorEncodingRoundTrips) {
  // The 1000 equal bytes need several runs, since a count is a single byte. In the other block
  // each byte differs from the one before it, so runs would gain nothing and the encoder must
  // choose the plain form.
  std::vector<uint8_t> flat(1000, 7), mixed;
  for (int i = 0; i < 300; i++) mixed.push_back(static_cast<uint8_t>(i * 37));
  for (const auto* data : {&flat, &mixed}) {
    std::vector<uint8_t> enc = ks_test::EncodeByteRuns(data->data(), static_cast<int>(data->size()));
    EXPECT_EQ(enc[0], data == &flat ? 1 : 0);
    level_bytes src{enc.data(), 0, enc.size()};
    std::vector<uint8_t> out(data->size());
    ASSERT_TRUE(ReadByteRuns(&src, out.data(), static_cast<int>(out.size())));
    EXPECT_EQ(out, *data);
    EXPECT_EQ(src.pos, enc.size());
  }
}

// ---- The builder against Python's struct ----

TEST_F(LevelFile, BuilderBytesMatchPythonStruct) {
  // The same level is put together a second time outside the C++ code. Without this, a mistake
  // shared by the builder and the loader would go unseen in the other tests.
  LevelBuilder b(132);
  b.NameList("TXNM", {"rock"});
  b.Info("N", "D", "", "", -10.0f, true, true, 200.0f);
  b.Winds({{3, vector{1.5f, 0, -2}}});
  // A chunk is its tag, a little-endian size and the data, and the size counts its own 4 bytes.
  // The script writes to the binary output stream so that no byte is translated on the way.
  ks_test::ProcessResult r = ks_test::run_python(
      "import struct,sys\n"
      "def chunk(t,b): return t+struct.pack('<i',len(b)+4)+b\n"
      "out=b'KSLV'+struct.pack('<i',132)\n"
      "out+=chunk(b'TXNM',struct.pack('<i',1)+b'rock\\0')\n"
      "out+=chunk(b'INFO',b'N\\0D\\0\\0\\0'+struct.pack('<fiif',-10.0,1,1,200.0))\n"
      "out+=chunk(b'RWND',struct.pack('<ihfff',1,3,1.5,0,-2))\n"
      "sys.stdout.buffer.write(out)\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(b.bytes(), std::vector<uint8_t>(r.out.begin(), r.out.end()));
}

// ---- Header and chunk loop ----

TEST_F(LevelFile, VersionsOutsideTheRangeAndBadMagicLeaveThePreviousLevel) {
  // Gives the refused loads below something to destroy: two rooms, so the highest index is 1.
  ASSERT_EQ(Load(SmallLevel()), 1);
  ASSERT_EQ(Highest_room_index, 1);
  EXPECT_EQ(LoadLevel(dir.file("missing.lvl").c_str()), 0);
  // 12 and 133 lie just outside the accepted versions; 13 and 132, at the end of this test, are
  // the outermost ones that load.
  EXPECT_EQ(Load(LevelBuilder(12)), 0);
  EXPECT_EQ(Load(LevelBuilder(133)), 0);
  EXPECT_EQ(Load(LevelBuilder(LEVEL_FILE_VERSION, "KSLX")), 0);
  // The magic is complete but the version has only one of its four bytes.
  EXPECT_EQ(Load(std::vector<uint8_t>{'K', 'S', 'L', 'V', 1}), 0);
  // The header is checked before the old world is emptied, so a file refused at this point costs
  // nothing. Damage found later does empty the world.
  EXPECT_EQ(Highest_room_index, 1);
  EXPECT_TRUE(Room_table[1].used);
  // A header alone empties the world and loads.
  EXPECT_EQ(Load(LevelBuilder(13)), 1);
  EXPECT_EQ(Highest_room_index, -1);
  // There is no INFO chunk, so these are the defaults and not the names of the level loaded first.
  EXPECT_STREQ(Level_info.name, "Unnamed");
  EXPECT_STREQ(Level_info.designer, "Anonymous");
  EXPECT_EQ(Load(LevelBuilder(132)), 1);
}

TEST_F(LevelFile, ChunkLoopSkipsShortReadersAndUnknownChunksWithTheLogLines) {
  LevelBuilder b(LEVEL_FILE_VERSION);
  // Logged sizes include the size field itself: 4 data bytes appear as 8, and the 2 bytes of CODE
  // as 6.
  b.RawChunk("ABCD", {1, 2, 3, 4});
  // INFO with trailing bytes its reader does not take: the next chunk starts after them.
  size_t m = b.BeginChunk("INFO");
  for (const char* s : {"Name", "Des", "Not", "Nts"}) b.Str(s);
  b.F32(-5);
  b.I32(0);
  b.I32(0);
  b.F32(100);
  b.U32(0xDEADBEEF);
  b.EndChunk(m);
  b.RawChunk("CODE", {9, 9});
  Log_threshold = KS_LOG_DEBUG;
  OutputCapture out;
  ASSERT_EQ(Load(b), 1);
  std::string text = out.text();
  Log_threshold = KS_LOG_WARNING;
  EXPECT_NE(text.find("Chunk: ABCD, size=8"), std::string::npos) << text;
  EXPECT_NE(text.find("  Unknown chunk: ABCD, size=8"), std::string::npos);
  EXPECT_NE(text.find("Chunk: INFO, size=41"), std::string::npos);
  EXPECT_NE(text.find("Chunk: CODE, size=6"), std::string::npos);
  EXPECT_NE(text.find(std::string("End of load level checksum = ") + GetLevelChecksumString()), std::string::npos);
  EXPECT_STREQ(Level_info.name, "Name");
  EXPECT_EQ(Level_gravity, -5.0f);
  EXPECT_EQ(Level_ceiling, 100.0f);
}

TEST_F(LevelFile, InfoByVersion) {
  // Each row gives the values expected after the load, although every file is built from the same
  // arguments. Version 82 keeps the default gravity and 83 takes the stored -9. The ceiling mode
  // shows at 122, the stored ceiling of 77 at 127 and the wind flag at 131.
  struct Case {
    int version;
    float gravity, ceiling;
    bool wind, mode;
  } cases[] = {{82, -32.2f, 350, false, false},
               {83, -9, 350, false, false},
               {122, -9, 350, false, true},
               {127, -9, 77, false, true},
               {131, -9, 77, true, true}};
  for (const Case& c : cases) {
    // What the previous level set for its forcefields and sounds does not outlive it.
    Level_forcefield_textures[1] = 12;
    Level_forcefield_bounce[1] = 4;
    Level_forcefield_sound = 3;
    Level_glass_break_sound = 5;
    LevelBuilder b(c.version);
    // The name and notes are longer than their buffers and are cut to 99 and 999 characters. The
    // reader must still step over the whole string in the file, or the gravity after it would be
    // read from the middle of the text.
    b.Info(std::string(150, 'x'), "d", "n", std::string(2000, 'y'), -9, true, true, 77);
    ASSERT_EQ(Load(b), 1) << c.version;
    // No chunk of this level sets these values, so each slot must be back at its default: no
    // texture and a bounce of 1.
    for (int i = 0; i < MAX_FORCEFIELD_BOUNCE_TEXTURES; i++) {
      EXPECT_EQ(Level_forcefield_textures[i], -1) << c.version;
      EXPECT_EQ(Level_forcefield_bounce[i], 1.0f) << c.version;
    }
    EXPECT_EQ(Level_forcefield_sound, -1) << c.version;
    EXPECT_EQ(Level_glass_break_sound, -1) << c.version;
    EXPECT_EQ(Level_gravity, c.gravity) << c.version;
    EXPECT_EQ(Level_ceiling, c.ceiling) << c.version;
    EXPECT_EQ(Level_powerups_ignore_wind, c.wind) << c.version;
    EXPECT_EQ(Level_ceiling_mode, c.mode) << c.version;
    EXPECT_EQ(std::strlen(Level_info.name), 99u);
    EXPECT_EQ(std::strlen(Level_info.notes), 999u);
  }
}

TEST_F(LevelFile, NameListsFillTheirTablesAndOldDoorNamesFallBack) {
  // Two door kinds, of which only the second gets a name a list can match. The first, in slot 0,
  // is the one the fallback should find.
  int d2 = AllocDoor(), d3 = AllocDoor();
  ASSERT_EQ(d2, 0);
  std::snprintf(Doors[d3].name, sizeof Doors[d3].name, "Hatch");
  LevelBuilder b(81);
  // A name's position in the list is its level texture number. Case is ignored, a repeated name
  // maps to the same slot twice, and an empty or unmatched name gives -1.
  b.NameList("TXNM", {"x", "ROCK", "", "rock", "nothing"});
  b.NameList("DRNM", {"OldDoorName", "hatch"});
  LevelRoom door = MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10});
  door.flags = RF_DOOR;
  door.door.door = 0;  // an old name no door kind has
  b.Rooms({door});
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Level_texture_map[0], -1);
  EXPECT_EQ(Level_texture_map[1], rock);
  EXPECT_EQ(Level_texture_map[2], -1);
  EXPECT_EQ(Level_texture_map[3], rock);
  // Entries past the end of the list are cleared as well, so no number from an earlier level stays
  // usable.
  for (int i = 4; i < MAX_LEVEL_TEXTURES; i++) ASSERT_EQ(Level_texture_map[i], -1);
  EXPECT_EQ(Level_door_map[0], -1);
  EXPECT_EQ(Level_door_map[1], d3);
  ASSERT_TRUE(Room_table[0].flags & RF_DOOR);
  ASSERT_NE(Room_table[0].doorway, nullptr);
  EXPECT_EQ(Room_table[0].doorway->door, d2);  // the lowest used door kind
}

TEST_F(LevelFile, DoorRoomsByVersion) {
  // The list below holds no matching name, so each load falls back to this kind, number 0.
  AllocDoor();
  // Position and flags are the values expected on the doorway. At version 105 the door gains
  // DWF_AUTOCLOSE though only DWF_LOCKED was given, and at 106 it does not.
  struct Case {
    int version;
    uint8_t flags;
    float position;
  } cases[] = {
      {27, 0, 0}, {32, 0, 0}, {105, DWF_LOCKED | DWF_AUTOCLOSE, 0}, {106, DWF_LOCKED, 0}, {132, DWF_LOCKED, 1}};
  for (const Case& c : cases) {
    LevelRoom r = MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10});
    r.flags = RF_DOOR;
    // The values are flags, keys, door number and position. For version 132 the position given is
    // 1.75, which must end up as 1. The other rows are built with 0.75 and start at 0.
    r.door = {DWF_LOCKED, 3, 0, c.position == 1 ? 1.75f : 0.75f};
    LevelBuilder b(c.version);
    b.NameList("DRNM", {"nothing"});
    b.Rooms({r});
    ASSERT_EQ(Load(b), 1) << c.version;
    const doorway* dw = Room_table[0].doorway;
    ASSERT_NE(dw, nullptr) << c.version;
    EXPECT_EQ(dw->door, 0);
    EXPECT_EQ(dw->flags, c.flags) << c.version;
    EXPECT_EQ(dw->keys_needed, c.version >= 36 ? 3 : 0) << c.version;
    EXPECT_EQ(dw->position, c.position) << c.version;
    // With target and position equal the door has nowhere to go, which agrees with the stopped
    // state and with having no place in the active list.
    EXPECT_EQ(dw->target, c.position);
    EXPECT_EQ(dw->state, DWS_STOPPED);
    EXPECT_EQ(dw->active_index, -1);
  }
  // Without door kinds a door room is an ordinary room.
  InitDoors();
  LevelRoom r = MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10});
  r.flags = RF_DOOR;
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.Rooms({r});
  ASSERT_EQ(Load(b), 1);
  EXPECT_FALSE(Room_table[0].flags & RF_DOOR);
  EXPECT_EQ(Room_table[0].doorway, nullptr);
}

TEST_F(LevelFile, BspTreeChunkIsReadAndACutTreeFailsTheLoad) {
  std::vector<uint8_t> body = {0x39, 0x30, 0, 0};  // checksum 12345
  body.push_back(0);                               // a splitting node
  // The node byte is followed by four floats, copied byte by byte because the body is a plain byte
  // vector.
  for (float f : {0.0f, 1.0f, 0.0f, -5.0f}) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    body.insert(body.end(), b, b + 4);
  }
  body.insert(body.end(), {0, 0, 2, 0, 0xFF});  // room 0, face 2, a room face
  body.push_back(1);                            // front leaf
  body.push_back(2);                            // back leaf
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.Rooms(TwoRooms());
  b.RawChunk("CNBS", body);
  // This chunk comes after the tree, so its name arrives only if the loop continues at the right
  // place.
  b.Info("after", "", "", "");
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(BSP_checksum, 12345);
  ASSERT_NE(Mine_BSP.root, nullptr);
  EXPECT_EQ(Mine_BSP.root->face, 2);
  ASSERT_NE(Mine_BSP.root->back, nullptr);
  EXPECT_STREQ(Level_info.name, "after");

  // Takes away both leaves. The chunk is built from the shortened body, so its size is honest and
  // it is the tree itself that ends too soon.
  body.pop_back();
  body.pop_back();
  LevelBuilder cut(LEVEL_FILE_VERSION);
  cut.RawChunk("CNBS", body);
  EXPECT_EQ(Load(cut), 0);
  // The tree of the first load must be gone as well, not only the half-read one.
  EXPECT_EQ(Mine_BSP.root, nullptr);
}

// The tree is read from its chunk's bytes and from nothing else: neither past the chunk's end
// (where the next chunk's bytes could complete a cut tree) nor from the level file opened again.
TEST_F(LevelFile, BspTreeIsBoundedByItsChunkAndTheFileIsOpenedOnce) {
  std::vector<uint8_t> tree = {0x39, 0x30, 0, 0, 0};  // checksum 12345, a splitting node
  for (float f : {0.0f, 1.0f, 0.0f, -5.0f}) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    tree.insert(tree.end(), b, b + 4);
  }
  tree.insert(tree.end(), {0, 0, 2, 0, 0xFF});  // room 0, face 2, a room face
  std::vector<uint8_t> leaves_cut = tree;       // both leaves missing
  std::vector<uint8_t> whole = tree;
  whole.insert(whole.end(), {1, 2});
  std::vector<uint8_t> trailing = whole;  // bytes after the tree belong to no one
  trailing.insert(trailing.end(), {2, 2, 2, 9});
  // The same tree is tried whole, with spare bytes behind it, and without its leaves. The chunk
  // that follows separates a bounded read from an unbounded one: a reader that ran on would take
  // the tag's first two bytes as the missing leaves and wrongly succeed.
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    const char* next_tag;  // the chunk after the tree; its tag bytes 1 and 2 are two leaves
    int loads;
  } cases[] = {
      {"whole tree, then another chunk", whole, "\x01\x02ZZ", 1},
      {"bytes after the tree inside the chunk", trailing, "\x01\x02ZZ", 1},
      {"tree cut at the chunk's end, the next chunk would complete it", leaves_cut, "\x01\x02ZZ", 0},
      {"tree cut at the chunk's end, the last chunk", leaves_cut, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Rooms(TwoRooms());
    b.RawChunk("CNBS", c.body);
    if (c.next_tag) b.RawChunk(c.next_tag, {0, 0, 0, 0});
    b.Info("after", "", "", "");
    // The counter keeps growing across loads, so only the difference counts. Opening the level a
    // second time to read the tree would make it 2.
    const int64_t opened = cf_GetOpenCount();
    OutputCapture out;
    EXPECT_EQ(Load(b), c.loads);
    std::string text = out.text();
    EXPECT_EQ(cf_GetOpenCount() - opened, 1);
    if (c.loads) {
      ASSERT_NE(Mine_BSP.root, nullptr);
      EXPECT_EQ(Mine_BSP.root->face, 2);
      ASSERT_NE(Mine_BSP.root->front, nullptr);
      // Leaf byte 1 becomes an empty leaf in front and byte 2 a solid one behind, so this also
      // shows that the front child is read first.
      EXPECT_EQ(Mine_BSP.root->front->type, BSP_EMPTY_LEAF);
      ASSERT_NE(Mine_BSP.root->back, nullptr);
      EXPECT_EQ(Mine_BSP.root->back->type, BSP_SOLID_LEAF);
      EXPECT_STREQ(Level_info.name, "after");
    } else {
      EXPECT_EQ(Mine_BSP.root, nullptr);
      EXPECT_NE(text.find("end of data inside the BSP tree"), std::string::npos) << text;
    }
  }
}

// ---- Rooms ----

TEST_F(LevelFile, RoomsFacesPortalsAndWinds) {
  ASSERT_EQ(Load(SmallLevel()), 1);
  ASSERT_EQ(Highest_room_index, 1);
  const room& a = Room_table[0];
  const room& b = Room_table[1];
  ASSERT_TRUE(a.used && b.used);
  EXPECT_STREQ(a.name, "First");
  EXPECT_EQ(b.name, nullptr);
  EXPECT_EQ(a.num_faces, 6);
  EXPECT_EQ(a.faces[0].texture, rock);  // level texture 1 is "rock"
  EXPECT_EQ(b.faces[0].texture, 0);     // level texture 0 is unknown
  EXPECT_EQ(a.faces[1].portal, 0);
  EXPECT_EQ(a.portals[0].connect_room, 1);
  EXPECT_EQ(a.portals[0].extra_word, -1);
  // Face 2 is the floor and its normal points up, into the room.
  EXPECT_FLOAT_EQ(a.faces[2].normal.y, 1.0f);
  EXPECT_EQ(a.verts4[7].x, 20.0f);
  // SmallLevel gives room 1 the wind (1, 2, 3).
  EXPECT_EQ(b.wind.y, 2.0f);
  EXPECT_EQ(a.mirror_face, -1);
  EXPECT_EQ(a.fog_depth, 100.0f);
  EXPECT_NE(Room_memory_block, nullptr);
}

TEST_F(LevelFile, RoomFieldsByVersion) {
  // Alpha is stored as a fraction and kept as a byte: 0.5 * 255 = 127.5 rounds to 128, and 0.25
  // gives 64. Version 20 ignores it and stays opaque at 255. The light multiplier is taken as
  // stored in most rows, but version 52 turns 3 into 12 and version 53 turns 186 into 4.
  struct Case {
    int version;
    float alpha;
    uint8_t want_alpha;
    uint8_t mult, want_mult;
  } cases[] = {{20, 0.5f, 255, 4, 4}, {21, 0.5f, 128, 4, 4}, {52, 1, 255, 3, 12},
               {53, 1, 255, 186, 4},  {62, 0.25f, 64, 5, 5}, {132, 0.2f, 51, 7, 7}};
  for (const Case& c : cases) {
    LevelRoom r = MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10});
    r.faces[0].alpha.assign(4, c.alpha);
    r.faces[0].light_multiplier = c.mult;
    r.path_point = {1, 2, 3};
    r.flags = RF_MANUAL_PATH_POINT;  // the connectivity build keeps it
    r.faces[3].flags = 0x20;
    LevelBuilder b(c.version);
    b.Rooms({r});
    ASSERT_EQ(Load(b), 1) << c.version;
    const face& f = Room_table[0].faces[0];
    EXPECT_EQ(f.uvls[0].alpha, c.want_alpha) << c.version;
    // The flag has to agree with the values: a face whose alpha is 255 must not be marked as
    // having alpha.
    EXPECT_EQ((f.flags & FF_HAS_ALPHA) != 0, c.want_alpha < 255) << c.version;
    // The two oldest rows are left out of this check.
    if (c.version >= 50) {
      EXPECT_EQ(f.light_multiplier, c.want_mult) << c.version;
    }
    // The stored bit 0x20 survives only from version 103 on; for older files it must be dropped.
    EXPECT_EQ((Room_table[0].faces[3].flags & FF_RESERVED_20) != 0, c.version >= 103) << c.version;
    if (c.version >= 63) {
      EXPECT_EQ(Room_table[0].path_point.z, 3.0f);
    }
  }
}

TEST_F(LevelFile, RoomNumbersPortalFlagsDoorsAndVolumes) {
  // Three pairs of neighbouring versions, each pair on both sides of a format step.
  for (int version : {95, 96, 102, 103, 105, 106}) {
    // From version 96 on a room carries its own number and may land in slot 7 with nothing below
    // it. Before that the position in the file decides, so the only room is 0.
    LevelRoom r = MakeLevelBoxRoom(version >= 96 ? 7 : 0, {0, 0, 0}, {10, 10, 10});
    r.faces[0].portal = 0;
    // The portal leads back to its own room and to itself, which gives it a valid target in a
    // level of one room.
    r.portals.push_back({PF_SMALL | PF_FLY_THROUGH, 0, version >= 96 ? 7 : 0, 0, {}});
    r.flags = RF_DOOR;
    r.door = {0x1, 2, 0, 0.75f};
    r.volume_w = 2;
    r.volume_h = 3;
    r.volume_d = 4;
    r.volume_value = 9;
    LevelBuilder b(version);
    b.Rooms({r});
    ASSERT_EQ(Load(b), 1) << version;
    int rn = version >= 96 ? 7 : 0;
    ASSERT_TRUE(Room_table[rn].used) << version;
    EXPECT_EQ(Highest_room_index, rn);
    // PF_SMALL is worked out again by the connectivity build after reading.
    EXPECT_TRUE(Room_table[rn].portals[0].flags & PF_FLY_THROUGH) << version;
    EXPECT_EQ(Room_table[rn].volume_depth, 4);
    // The volume has 2 * 3 * 4 = 24 cells, so 23 is the last one. Reading it back shows that the
    // whole block was filled.
    EXPECT_EQ(Room_table[rn].volume_lights[23], 9);
  }
}

// ---- Digest ----

std::string Md5sum(const std::string& path) {
  // The tool prints the digest as 32 hex characters and then the file name, so only the first 32
  // are returned. When nothing can be read the result is empty, which makes the comparison fail
  // instead of passing by accident.
  FILE* p = popen(("md5sum " + path).c_str(), "r");
  char buf[64] = {0};
  if (!p || !std::fgets(buf, sizeof buf, p)) return "";
  pclose(p);
  return std::string(buf, 32);
}

// The digest works on the raw bytes of a float, so they are copied unchanged rather than formatted
// as a number.
void PutFloat(std::vector<uint8_t>& out, float f) {
  uint8_t b[4];
  std::memcpy(b, &f, 4);
  out.insert(out.end(), b, b + 4);
}

TEST_F(LevelFile, DigestMatchesMd5sumOverTheFedValues) {
  std::vector<LevelRoom> rooms = TwoRooms();
  ks_test::LevelTerrain terrain;
  terrain.heights.assign(65536, 0);
  // A short repeating pattern, so a height can be worked out from its cell number: cell 13 holds
  // 13 % 7 = 6.
  for (int i = 0; i < 65536; i++) terrain.heights[i] = static_cast<uint8_t>(i % 7);
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.NameList("TXNM", {"Unknown", "rock"});
  b.Info("n", "d", "", "", -1, false, true, 123.5f);
  b.Rooms(rooms);
  b.Terrain(terrain);
  ASSERT_EQ(Load(b), 1);

  // The expected input is rebuilt by hand. For each room it is all vertices first, then for each
  // face its vertex numbers and its texture, with 16-bit values low byte first.
  std::vector<uint8_t> fed;
  for (const LevelRoom& r : rooms) {
    for (const vector& v : r.verts) {
      PutFloat(fed, v.x);
      PutFloat(fed, v.y);
      PutFloat(fed, v.z);
    }
    for (const ks_test::LevelFace& f : r.faces) {
      for (int16_t i : f.verts) {
        fed.push_back(static_cast<uint8_t>(i));
        fed.push_back(static_cast<uint8_t>(i >> 8));
      }
      // The digest takes the texture slot after the name lookup, not the number stored in the
      // file. Level texture 1 becomes the slot of "Rock", and the unknown 0 becomes 0.
      int16_t t = f.texture == 1 ? static_cast<int16_t>(rock) : 0;
      fed.push_back(static_cast<uint8_t>(t));
      fed.push_back(static_cast<uint8_t>(t >> 8));
    }
  }
  // INFO comes before the rooms in the file.
  std::vector<uint8_t> all;
  // Of the INFO values only the ceiling is fed. Then come the rooms and the terrain heights, in
  // the order of their chunks, since a different order would change the digest.
  PutFloat(all, 123.5f);
  all.insert(all.end(), fed.begin(), fed.end());
  all.insert(all.end(), terrain.heights.begin(), terrain.heights.end());
  std::string path = dir.file("fed.bin");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(all.data(), 1, all.size(), f);
  std::fclose(f);
  EXPECT_EQ(GetLevelChecksumString(), Md5sum(path));

  // Old raw heights feed nothing.
  LevelBuilder old(31);
  old.Terrain(terrain);
  ASSERT_EQ(Load(old), 1);
  EXPECT_STREQ(GetLevelChecksumString(), "d41d8cd98f00b204e9800998ecf8427e");
  // The heights themselves are still loaded, although they leave no trace in the digest.
  EXPECT_EQ(Terrain_cells[13].ypos, 6);
}

// ---- Lightmaps ----

TEST_F(LevelFile, NewLightmapsAreSettledToTheirFacesAndUnusedOnesReleased) {
  // The checks compare with this count instead of zero, so entries held by other parts of the
  // world do not matter.
  int before = Num_lightmap_entries;
  ASSERT_EQ(Load(SmallLevel()), 1);
  const face& floor = Room_table[0].faces[2];
  ASSERT_NE(floor.lightmap_entry, LIGHTMAP_ENTRY_NONE);
  EXPECT_TRUE(floor.flags & FF_HAS_LIGHTMAP);
  EXPECT_EQ(Num_lightmap_entries, before + 1);  // the unused entry went back to the pool
  const lightmap_entry& e = Lightmap_entries[floor.lightmap_entry];
  EXPECT_EQ(e.used, 1);
  EXPECT_EQ(e.width, 4);
  EXPECT_EQ(e.dynamic, 0xFFFF);
  // The page is held by one entry only. The released entry lay on the same page, so its hold must
  // have been dropped too.
  EXPECT_EQ(GameLightmaps[e.lightmap].ref_count, 1);
  EXPECT_EQ(lm_GetPixels(e.lightmap)[5], 0x801F);
  // The numbers stay after the load until the next lightmap chunk or load.
  EXPECT_EQ(Level_lightmap_count, 2);
  EXPECT_EQ(Level_lightmap_map[0], floor.lightmap_entry);
  // Copied because the reference e points into the entry table, and the next load frees that
  // record.
  uint16_t page = e.lightmap;
  // The next load frees the room, the entry and the page.
  ASSERT_EQ(Load(LevelBuilder(LEVEL_FILE_VERSION)), 1);
  EXPECT_EQ(Num_lightmap_entries, before);
  EXPECT_EQ(GameLightmaps[page].ref_count, 0);
}

TEST_F(LevelFile, OldLightmapTexelsAndNormalsByVersion) {
  // At 57 and 58, and in the much older 37, texels turn from 5-6-5 into 1-5-5-5 with the top bit
  // set, so red 0xF800 becomes 0xFC00. At 59 a texel without the top bit turns to 0, at 63 one
  // with it is kept, and at 64 the value passes unchanged. The stored normal shows from 59 on.
  struct Case {
    int version;
    uint16_t in, out;
    float normal_z;
  } cases[] = {{57, 0xF800, 0xFC00, 1},  {58, 0x001F, 0x801F, 1},  {59, 0x07E0, 0, -1},
               {63, 0xFFFF, 0xFFFF, -1}, {64, 0x07E0, 0x07E0, -1}, {37, 0xF800, 0xFC00, 1}};
  for (const Case& c : cases) {
    ks_test::LevelOldLightmap m;
    m.width = 2;
    m.height = 1;
    m.texels = {c.in, c.in};
    m.normal = {0, 0, -1};
    LevelBuilder b(c.version);
    b.OldLightmaps({m});
    LevelRoom r = MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10});
    // This bit marks the face as lit by a lightmap. Without it the face would name none, and the
    // load would release the map.
    r.faces[0].flags = 0x1;
    b.Rooms({r});
    ASSERT_EQ(Load(b), 1) << c.version;
    uint16_t entry = Room_table[0].faces[0].lightmap_entry;
    ASSERT_NE(entry, LIGHTMAP_ENTRY_NONE) << c.version;
    const lightmap_entry& e = Lightmap_entries[entry];
    EXPECT_EQ(lm_GetPixels(e.lightmap)[1], c.out) << c.version;
    EXPECT_EQ(e.normal.z, c.normal_z) << c.version;
  }
}

TEST_F(LevelFile, LightmapsOfFilesBeforeVersion34AreSettledToo) {
  int before = Num_lightmap_entries;
  ks_test::LevelOldLightmap m;
  LevelBuilder b(33);
  // Two maps are stored but the face below names only number 1. Number 0 is released, so the count
  // grows by one and not by two.
  b.OldLightmaps({m, m});
  LevelRoom r = MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10});
  r.faces[0].flags = 0x1;
  r.faces[0].lightmap = 1;
  b.Rooms({r});
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Num_lightmap_entries, before + 1);
  EXPECT_EQ(Lightmap_entries[Room_table[0].faces[0].lightmap_entry].used, 1);
  ASSERT_EQ(Load(LevelBuilder(33)), 1);
  EXPECT_EQ(Num_lightmap_entries, before);
}

TEST_F(LevelFile, NewLightmapPositionsFromVersion91) {
  // Version 91 is the first to carry the position on the page. The same entry at (3, 5) must come
  // out at (0, 0) from a version 90 file.
  for (int version : {90, 91}) {
    ks_test::LevelLightmapPage page;
    page.width = page.height = 16;
    ks_test::LevelLightmapEntry e;
    e.x = 3;
    e.y = 5;
    e.width = e.height = 2;
    LevelBuilder b(version);
    b.NewLightmaps({page}, {e});
    LevelRoom r = MakeLevelBoxRoom(0, {0, 0, 0}, {10, 10, 10});
    r.faces[0].flags = 0x1;
    b.Rooms({r});
    ASSERT_EQ(Load(b), 1);
    const lightmap_entry& le = Lightmap_entries[Room_table[0].faces[0].lightmap_entry];
    EXPECT_EQ(le.x, version >= 91 ? 3 : 0);
    EXPECT_EQ(le.y, version >= 91 ? 5 : 0);
  }
}

TEST_F(LevelFile, DedicatedServerKeepsNoLightmaps) {
  Dedicated_server = true;
  int before = Num_lightmap_entries;
  {
    // The capture is limited to this block, so it holds the output of the load and nothing from
    // the checks after it.
    OutputCapture out;
    ASSERT_EQ(Load(SmallLevel()), 1);
    // The console line names the file (the string table is not loaded here).
    EXPECT_NE(out.text().find(dir.file("level.lvl")), std::string::npos);
  }
  EXPECT_EQ(Room_table[0].faces[2].lightmap_entry, LIGHTMAP_ENTRY_NONE);
  EXPECT_EQ(Num_lightmap_entries, before);
  // The lightmap chunk comes before the rooms in this level, so both rooms being there shows that
  // it was stepped over correctly.
  EXPECT_EQ(Highest_room_index, 1);
}

// ---- Terrain ----

TEST_F(LevelFile, TerrainHeightsTilesSkyAndSatellites) {
  ks_test::LevelTerrain t;
  t.heights.assign(65536, 10);
  // With 256 cells to a row this is row 1, column 2. A single odd height inside a flat field shows
  // up if rows or runs are shifted.
  t.heights[258] = 200;
  t.cell_flags.assign(65536, 0);
  t.cell_flags[5] = TCF_INVISIBLE;
  t.tile_textures.assign(1024, 1);
  t.tile_flags.assign(1024, 0x21);
  // The two flag values are treated differently: the stored 3 comes out as 0x13, while 0x21 stays
  // as it is.
  t.tile_flags[7] = 3;
  t.textured = 1;
  t.dome_texture = 1;
  t.satellites = {{1, {0, 0, 0}, 1, 700, 0.5f, 0.25f, 1}, {0, {9, 8, 7}, 0, 60, 1, 1, 1}};
  // Tiles come before heights here, so the reader may not depend on one fixed order of the
  // sub-chunks.
  t.order = {"TETM", "TERH", "TSKY"};
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.NameList("TXNM", {"x", "rock"});
  b.Terrain(t);
  ASSERT_EQ(Load(b), 1);
  EXPECT_EQ(Terrain_cells[258].ypos, 200);
  EXPECT_EQ(Terrain_cells[5].flags & ~TCF_REGION_MASK,
            TCF_INVISIBLE);  // the region bits come from the connectivity build
  EXPECT_EQ(Terrain_tiles[0].texture, rock);
  EXPECT_EQ(Terrain_tiles[7].tile_flags, 0x13);
  EXPECT_EQ(Terrain_tiles[8].tile_flags, 0x21);
  EXPECT_EQ(Terrain_sky.dome_texture, rock);
  EXPECT_EQ(Terrain_sky.num_satellites, 2);
  EXPECT_EQ(Terrain_sky.satellite_size[0], 700.0f);
  EXPECT_EQ(Terrain_sky.satellite_pos[1].y, 8.0f);
  EXPECT_EQ(Terrain_sky.satellite_g[0], 0.25f);

  // Before version 116 positions are directions at three radii and sizes are 500; from 69 to 73
  // the radius is 2500 whatever is stored.
  for (int version : {70, 74, 100}) {
    ks_test::LevelTerrain o;
    o.radius = 1000;
    o.satellites = {{0, {0, 0, 0}, 0, 1, 1, 1, 1}};
    LevelBuilder ob(version);
    ob.Terrain(o);
    ASSERT_EQ(Load(ob), 1);
    // Version 70 lies in the range with the fixed radius, so the stored 1000 is ignored and x
    // becomes 7500. For 74 and 100 the stored radius counts and x is 3000.
    float radius = version <= 73 ? 2500.0f : 1000.0f;
    EXPECT_EQ(Terrain_sky.radius, radius) << version;
    EXPECT_FLOAT_EQ(Terrain_sky.satellite_pos[0].x, radius * 3) << version;
    EXPECT_EQ(Terrain_sky.satellite_size[0], 500.0f) << version;
  }
}

TEST_F(LevelFile, TerrainWithOnlyTendOrWithoutTendStillRebuilds) {
  // With the end marker the chunk holds nothing else, and without it the chunk is empty. The
  // reader has to stop at the chunk's end in both cases and still finish the terrain.
  for (bool tend : {true, false}) {
    ks_test::LevelTerrain t;
    t.order = {};
    t.write_tend = tend;
    // Leftovers of an earlier level, written straight into the tables. The tile flags must not
    // survive the load.
    Terrain_cells[3].ypos = 99;
    Terrain_tiles[2].tile_flags = 0x55;
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Terrain(t);
    b.Info("after", "", "", "");
    ASSERT_EQ(Load(b), 1);
    EXPECT_STREQ(Level_info.name, "after");
    EXPECT_NE(Terrain_tiles[2].tile_flags, 0x55);  // reset
  }
}

// The terrain chunk lights from the sun only when no sky sub-chunk brings the colours, then from
// the heights held before the chunk: the cells, normals and terrain lightmap texels must equal
// those of the full reset followed by the chunk's reading, done here step by step. With a sky
// sub-chunk the sky's colours stand and the normals are those of the new heights.
TEST_F(LevelFile, TerrainLightAndNormalsMatchAResetThenTheChunk) {
  // The sub-chunks listed decide which branch is taken: new heights only, new heights with
  // colours, or neither.
  struct Case {
    const char* name;
    std::vector<std::string> order;
  } cases[] = {{"heights only", {"TERH"}}, {"heights and sky", {"TERH", "TSKY"}}, {"nothing", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ks_test::LevelTerrain t;
    t.order = c.order;
    t.heights.resize(TERRAIN_CELL_COUNT);
    t.light.resize(TERRAIN_CELL_COUNT);
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
      // Neighbouring cells and rows get different heights, so the normals vary over the grid and a
      // misplaced cell cannot go unnoticed. The light values simply wrap at 256.
      t.heights[i] = static_cast<uint8_t>((i * 37 + i / 256 * 11) % 200);
      t.light[i] = static_cast<uint8_t>(i * 13);
    }
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Terrain(t);
    const std::string path = dir.file("terrain.lvl");
    ASSERT_TRUE(b.Save(path));
    // Heights of an earlier level, built and lit as a load leaves them.
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) Terrain_cells[i].ypos = static_cast<uint8_t>((i * 7) % 250);
    Terrain_checksum = -1;
    BuildMinMaxTerrain();
    ComputeTerrainNormals();
    // Static, because arrays with one element for each terrain cell are large for the stack.
    static terrain_cell cells_before[TERRAIN_CELL_COUNT];
    memcpy(cells_before, Terrain_cells, sizeof cells_before);
    const int32_t checksum_before = Terrain_checksum;

    ASSERT_EQ(LoadLevel(path.c_str()), 1);
    static terrain_cell loaded[TERRAIN_CELL_COUNT];
    static vector loaded_normals[TERRAIN_CELL_COUNT][2];
    // The loaded result is copied away because the steps by hand below write into the same global
    // tables.
    memcpy(loaded, Terrain_cells, sizeof loaded);
    memcpy(loaded_normals, Terrain_normals, sizeof loaded_normals);
    std::vector<uint16_t> loaded_texels;
    // A handle without pixels is skipped. The same rule is used for the second set, so a page
    // missing on one side only makes the two vectors differ in length.
    for (uint16_t h : Terrain_lightmaps)
      if (uint16_t* px = lm_GetPixels(h)) loaded_texels.insert(loaded_texels.end(), px, px + 128 * 128);

    // By hand: the full reset on the earlier heights, the chunk's heights (and colours), the tables,
    // normals and lightmaps.
    memcpy(Terrain_cells, cells_before, sizeof cells_before);
    // Cells and checksum go back together, so the steps by hand start from the state that
    // LoadLevel found.
    Terrain_checksum = checksum_before;
    // Must run before the new heights are written. Lit afterwards, the cells would get their light
    // from the new heights and no longer match the load.
    ResetTerrain();
    const bool heights = std::find(c.order.begin(), c.order.end(), "TERH") != c.order.end();
    const bool sky = std::find(c.order.begin(), c.order.end(), "TSKY") != c.order.end();
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
      if (heights) Terrain_cells[i].ypos = t.heights[i];
      if (sky) Terrain_cells[i].l = Terrain_cells[i].r = Terrain_cells[i].g = Terrain_cells[i].b = t.light[i];
    }
    // The tables and normals are built from the final heights, and the lightmaps come last because
    // they show the finished cells.
    BuildMinMaxTerrain();
    ComputeTerrainNormals();
    UpdateTerrainLightmaps();
    std::vector<uint16_t> texels;
    for (uint16_t h : Terrain_lightmaps)
      if (uint16_t* px = lm_GetPixels(h)) texels.insert(texels.end(), px, px + 128 * 128);

    int cells_differing = 0;
    for (int i = 0; i < TERRAIN_CELL_COUNT; i++) {
      // Fields are compared one by one, as the cell flags also hold region bits that the steps by
      // hand do not build. The height is compared bit for bit. The counter stands last in the
      // condition, so it counts only cells that differ, and just the first three are printed.
      const terrain_cell &a = loaded[i], &e = Terrain_cells[i];
      if ((a.l != e.l || a.r != e.r || a.g != e.g || a.b != e.b || a.ypos != e.ypos ||
           std::memcmp(&a.height, &e.height, sizeof a.height) != 0) &&
          cells_differing++ < 3)
        ADD_FAILURE() << "cell " << i;
    }
    EXPECT_EQ(cells_differing, 0);
    EXPECT_EQ(std::memcmp(loaded_normals, Terrain_normals, sizeof loaded_normals), 0);
    EXPECT_EQ(loaded_texels, texels);
  }
}

TEST_F(LevelFile, EveryTerrainVersionFormLoads) {
  // Stands for the different layouts the terrain chunk has had. The constant height 5 and light 77
  // must come out the same from each of them.
  for (int version : {13, 16, 24, 25, 32, 44, 72, 75, 101, 102, 104, 114, 116}) {
    ks_test::LevelTerrain t;
    t.heights.assign(65536, 5);
    t.light.assign(65536, 77);
    t.satellites = {{0, {1, 0, 0}, 0, 10, 1, 1, 1}};
    LevelBuilder b(version);
    b.Terrain(t);
    b.Info("tail", "", "", "");
    ASSERT_EQ(Load(b), 1) << version;
    EXPECT_STREQ(Level_info.name, "tail") << version;
    EXPECT_EQ(Terrain_cells[1000].ypos, 5) << version;
    EXPECT_EQ(Terrain_cells[1000].g, 77) << version;
  }
}

// ---- Room objects ----

TEST_F(LevelFile, OutsideRoomsGetRoomObjectsOverTheGrid) {
  // The middle of this box is at x = 120, z = 220. Cells are 16 units wide, so it lies in column 7
  // and row 13, which is cell 7 + 13 * 256 = 3335.
  LevelRoom out = MakeLevelBoxRoom(0, {100, 0, 200}, {140, 40, 240});
  out.flags = RF_EXTERNAL;
  // Lies wholly at negative x, off the grid. The level still loads, but this room gets no object,
  // so the count stays at 1.
  LevelRoom off = MakeLevelBoxRoom(1, {-500, 0, 0}, {-400, 40, 40});
  off.flags = RF_EXTERNAL;
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.Rooms({out, off});
  ASSERT_EQ(Load(b), 1);
  ASSERT_EQ(ObjCountType(OBJ_ROOM), 1);
  object* obj = ObjFindFirstOfType(OBJ_ROOM);
  EXPECT_EQ(obj->id, 0);
  EXPECT_EQ(obj->room, MAKE_ROOMNUM(120 / 16 + (220 / 16) * 256));
  EXPECT_GT(obj->size, 16.0f);
  EXPECT_TRUE(obj->flags & OF_BIG_OBJECT);
}

// ---- Damaged files ----

TEST_F(LevelFile, DamagedFilesFailAndLeaveNoWorld) {
  // Each call changes one thing in a fresh copy of a good level, so a refusal can only come from
  // that change.
  auto room_level = [](auto change) {
    std::vector<LevelRoom> rooms = TwoRooms();
    change(rooms);
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Rooms(rooms);
    return b;
  };
  std::vector<LevelBuilder> bad;
  // Most of these use the first number past the end. A room here has 8 vertices, 6 faces and 1
  // portal, so vertex 8, face 6 and portal 1 do not exist. The others are a room number given
  // twice, a face with two corners, and room, portal and texture numbers far out of range.
  bad.push_back(room_level([](auto& r) { r[1].number = 400; }));
  bad.push_back(room_level([](auto& r) { r[1].number = 0; }));
  bad.push_back(room_level([](auto& r) { r[0].faces[3].verts[1] = 8; }));
  bad.push_back(room_level([](auto& r) { r[0].portals[0].connect_room = 5; }));
  bad.push_back(room_level([](auto& r) { r[0].portals[0].connect_portal = 3; }));
  bad.push_back(room_level([](auto& r) { r[0].portals[0].face = 6; }));
  bad.push_back(room_level([](auto& r) { r[0].faces[4].portal = 1; }));
  bad.push_back(room_level([](auto& r) { r[0].faces[4].texture = 3100; }));
  bad.push_back(room_level([](auto& r) { r[0].faces[4].verts.resize(2); }));
  bad.push_back(room_level([](auto& r) { r[0].mirror_face = 6; }));
  {
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Rooms(TwoRooms());
    // A size of 3 cannot even cover the 4 bytes of the size field. Taken at its word, it would
    // send the loop back into the chunk it has just read.
    b.ChunkWithSize("ABCD", 3, {0, 0, 0, 0});
    bad.push_back(b);
  }
  {
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Rooms(TwoRooms());
    // The opposite case: the chunk claims to reach far beyond the end of the file.
    b.ChunkWithSize("ABCD", 400, {0, 0, 0, 0});
    bad.push_back(b);
  }
  {
    LevelBuilder b(LEVEL_FILE_VERSION);
    // One name more than the table has room for.
    b.NameList("TXNM", std::vector<std::string>(MAX_LEVEL_TEXTURES + 1, "a"));
    bad.push_back(b);
  }
  {
    ks_test::LevelLightmapPage page;
    ks_test::LevelLightmapEntry e;
    // The level has a single page, number 0.
    e.page = 1;
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.NewLightmaps({page}, {e});
    bad.push_back(b);
  }
  {
    ks_test::LevelLightmapPage page;
    ks_test::LevelLightmapEntry e;
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.NewLightmaps({page, page}, {e});
    std::vector<LevelRoom> rooms = TwoRooms();
    rooms[0].faces[0].flags = 0x1;
    rooms[0].faces[0].lightmap = 1;  // only number 0 exists
    b.Rooms(rooms);
    bad.push_back(b);
  }
  {
    ks_test::LevelTerrain t;
    // Six satellites are more than the sky accepts, while the other terrain tests load with one or
    // two.
    t.satellites.assign(6, ks_test::LevelSatellite{});
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Terrain(t);
    bad.push_back(b);
  }
  {
    ks_test::LevelTerrain t;
    t.tile_textures.assign(1024, 5000);
    LevelBuilder b(LEVEL_FILE_VERSION);
    b.Terrain(t);
    bad.push_back(b);
  }
  // Taken before any level is loaded, so the entry of the good level must be gone as well after
  // each failure.
  int entries = Num_lightmap_entries;
  for (size_t i = 0; i < bad.size(); i++) {
    // Each damaged file is loaded over a good level. Otherwise the checks for an empty world would
    // pass without the failing load having cleaned up anything.
    ASSERT_EQ(Load(SmallLevel()), 1);
    OutputCapture out;
    EXPECT_EQ(Load(bad[i]), 0) << i;
    std::string text = out.text();
    // Either wording will do, because some files hold bad values and others run out of data.
    EXPECT_TRUE(text.find("is damaged") != std::string::npos || text.find("Error reading") != std::string::npos)
        << i << text;
    EXPECT_EQ(Highest_room_index, -1) << i;
    EXPECT_EQ(Room_memory_block, nullptr) << i;
    EXPECT_EQ(Num_lightmap_entries, entries) << i;
    EXPECT_EQ(ObjCountType(OBJ_ROOM), 0) << i;
  }
}

TEST_F(LevelFile, ShortReadsLogTheErrorLine) {
  LevelBuilder b(LEVEL_FILE_VERSION);
  b.Rooms(TwoRooms());
  std::vector<uint8_t> bytes = b.bytes();
  // The ROOM chunk claims one byte fewer than it holds and the file ends there.
  bytes.pop_back();
  uint32_t size;
  // Offset 12 is the size of the first chunk, after 4 bytes each of magic, version and tag. It is
  // lowered together with the file's length, so the two agree and the reader runs short inside the
  // room data.
  std::memcpy(&size, &bytes[12], 4);
  size--;
  std::memcpy(&bytes[12], &size, 4);
  OutputCapture out;
  EXPECT_EQ(Load(bytes), 0);
  std::string text = out.text();
  // The file name and the opening quote are matched exactly, while the text of the error is left
  // open.
  const size_t at = text.find("Error reading: file = <" + dir.file("raw.lvl") + ">, error = \"");
  ASSERT_NE(at, std::string::npos) << text;
  // A damaged level is survivable: the line is an error, not a fatal one.
  const size_t line_start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const std::string line = text.substr(line_start, at - line_start);
  EXPECT_NE(line.find("ERROR"), std::string::npos) << line;
  EXPECT_EQ(line.find("FATAL"), std::string::npos) << line;
  EXPECT_EQ(Highest_room_index, -1);
}

TEST_F(LevelFile, EveryPrefixAndSeededMutationsLoadOrFailCleanly) {
  LevelBuilder b = SmallLevel();
  // Noted before the terrain is appended, so the first small_size bytes of the full level are the
  // small level.
  const size_t small_size = b.bytes().size();
  ks_test::LevelTerrain t;
  t.heights.assign(65536, 3);
  t.satellites = {{1, {0, 1, 0}, 0, 9, 1, 1, 1}};
  b.Terrain(t);
  const std::vector<uint8_t> full = b.bytes();
  int entries = Num_lightmap_entries;
  Log_threshold = KS_LOG_NONE;
  // Every prefix of the rooms and lightmaps, then every 97th into the terrain.
  for (size_t n = 0; n < full.size(); n += (n < small_size ? 1 : 97)) {
    std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<long>(n));
    int result = Load(prefix);
    // With fewer than 8 bytes the header is incomplete and the load stops before it touches the
    // world. From there on a failed load must leave it empty.
    if (result == 0 && n >= 8) {
      ASSERT_EQ(Highest_room_index, -1) << n;
    }
    // A cut that falls on a chunk boundary gives a level that loads and may hold lightmap entries.
    // Loading an empty level releases them, so the count can be compared in both cases.
    if (result == 1) Load(LevelBuilder(LEVEL_FILE_VERSION));
    ASSERT_EQ(Num_lightmap_entries, entries) << n;
  }
  // Mutations: most on the rooms and lightmaps, every sixth on the level with its terrain.
  const std::vector<uint8_t> small(full.begin(), full.begin() + static_cast<long>(small_size));
  // The fixed seed repeats the same edits on each run, so the number i in a failure message is
  // enough to reproduce it.
  std::mt19937 rng(1234);
  for (int i = 0; i < 300; i++) {
    std::vector<uint8_t> bytes = i % 6 == 0 ? full : small;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; k++) {
      // Skips the magic and the version. An edit there would mostly be refused at the header and
      // never reach the chunk readers.
      size_t at = 8 + rng() % (bytes.size() - 8);
      bytes[at] = static_cast<uint8_t>(rng());
    }
    if (Load(bytes) == 1) Load(LevelBuilder(LEVEL_FILE_VERSION));
    ASSERT_EQ(Num_lightmap_entries, entries) << i;
  }
  Log_threshold = KS_LOG_WARNING;
}

// The reader's reports as a dedicated server's loading screen prints them, as whole lines (one as
// a bar begins, then one per quarter it grows): the loading text ("E97") with the reading share
// from 1% up, then the paging text ("E571") once the reading bar is full, at its end the paging
// bar's 0%.
TEST_F(LevelFile, ProgressIsReportedThroughTheLoad) {
  ks_test::FakeStringTable strings;
  Dedicated_server = true;
  std::vector<std::string> lines;
  {
    ks_test::ConsoleTap console;
    // The test sends the start and the end itself, around the load, so the screen is already set
    // up when the loader's first report arrives.
    LoadLevelProgress(LOAD_PROGRESS_START, 0, nullptr);
    const int loaded = Load(SmallLevel());
    LoadLevelProgress(LOAD_PROGRESS_DONE, 0, nullptr);
    ASSERT_EQ(loaded, 1);
    // A search that may match only at position 0 tests for a prefix. The space after the text
    // number is part of it, so a longer number cannot match by accident.
    for (const std::string& line : ks_test::ConsoleLines(console.take()))
      if (line.rfind("E97 ", 0) == 0 || line.rfind("E571 ", 0) == 0) lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 3u);
  // Takes the number after the last space; the conversion stops at the first character that is not
  // a digit.
  const auto percent = [](const std::string& line) { return std::atoi(line.substr(line.rfind(' ') + 1).c_str()); };
  EXPECT_EQ(lines.front().substr(0, 4), "E97 ");
  EXPECT_EQ(percent(lines.front()), 1);
  size_t reading = 0;
  // Counts the leading reading lines and checks that the bar never goes back. What follows from
  // this index on must belong to the paging.
  while (reading < lines.size() && lines[reading].rfind("E97 ", 0) == 0) {
    if (reading > 0) {
      EXPECT_GE(percent(lines[reading]), percent(lines[reading - 1])) << reading;
    }
    reading++;
  }
  // Every chunk of the small level is reported while the reading bar fills; then the bar is full.
  EXPECT_GE(reading, 2u);
  ASSERT_LE(reading + 1, lines.size()) << "the paging's start";
  for (size_t i = reading; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].substr(0, 5), "E571 ") << i;
    EXPECT_EQ(percent(lines[i]), 0) << i;
  }
}

TEST_F(LevelFile, LocalizedNameIsTheNameInEnglish) {
  language_id = 0;
  EXPECT_STREQ(LocalizeLevelName("Mine One"), "Mine One");
  std::string longname(300, 'a');
  // A name that is too long is cut to fit the buffer, with one place kept for the terminator.
  EXPECT_EQ(std::strlen(LocalizeLevelName(longname.c_str())), static_cast<size_t>(LEVEL_NAME_BUFFER - 1));
}

}  // namespace
