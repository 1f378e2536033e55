// Ambient life: the LIFE chunk read from bytes that Python's struct module writes, the chunk the
// table writes checked by Python's struct module, the clamps and the random draw of counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "files/cfile.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/gamerand.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "world/ambient_life.h"

namespace {

// Runs a Python program (the LIFE layout written out independently of the reader) and returns
// its standard output; fails the test when Python fails.
std::string RunPython(const std::string& program, const std::string& dir) {
  ks_test::ProcessResult r = ks_test::run_python(program, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

class AmbientLife : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAmbientLife();
    InitObjectInfoTable();
    fish_ = NewKind("fish");
    bat_ = NewKind("BAT");
  }
  void TearDown() override {
    ResetAmbientLife();
    FreeAllObjectInfo();
    InitObjectInfoTable();
  }
  static int NewKind(const char* name) {
    int n = AllocObjectInfo(OBJ_CLUTTER, false, false, false);
    EXPECT_GE(n, 0);
    snprintf(Object_info[n].name, sizeof(Object_info[n].name), "%s", name);
    return n;
  }
  void Read(const std::string& name) {
    CFILE* f = cf_Open(dir_.file(name), "rb");
    ASSERT_NE(f, nullptr);
    ReadAmbientLifeChunk(f);
    cf_Close(f);
  }
  ks_test::TempDir dir_;
  int fish_ = -1;
  int bat_ = -1;
};

TEST_F(AmbientLife, ReadsTheChunkWrittenByPythonDroppingLongNamesAndExtraNodes) {
  RunPython(R"(
import struct
out = struct.pack('<i', 1)
names = [b'Fish', b'L' * 300, b'', b'Bat', b'', b'']
for i, n in enumerate(names):
    out += struct.pack('<h', len(n) + 1) + n + b'\0'
    out += struct.pack('<BBBBBf', 100 + i, i, 5 + i, 200 - i, 7 + i, 1.5 * i)
for i in range(6):
    count = [3, 0, 140, 1, 0, 255][i]
    out += struct.pack('<B', count) + struct.pack('<%di' % count, *[1000 * i + k for k in range(count)])
open('life.bin', 'wb').write(out)
)",
            dir_.path());
  Read("life.bin");
  const ambient_life& t = AmbientLifeTable;
  for (int i = 0; i < MAX_AL_TYPES; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.type[i], i == 0 ? fish_ : i == 3 ? bat_ : -1);  // unknown names keep their limits and nodes
    EXPECT_EQ(t.total[i], 100 + i);
    EXPECT_EQ(t.flags[i], i);
    EXPECT_EQ(t.min[i], 5 + i);
    EXPECT_EQ(t.max[i], 200 - i);  // not clamped when read
    EXPECT_EQ(t.count[i], 7 + i);
    EXPECT_FLOAT_EQ(t.time[i], 1.5f * i);
  }
  EXPECT_EQ(t.num_nodes[0], 3);
  EXPECT_EQ(t.nodes[0][2], 2);
  EXPECT_EQ(t.num_nodes[2], MAX_AL_NODES);  // 140 read, 130 kept
  EXPECT_EQ(t.nodes[2][129], 2129);
  EXPECT_EQ(t.num_nodes[3], 1);
  EXPECT_EQ(t.nodes[3][0], 3000);  // the lists after the long one stay in step
  EXPECT_EQ(t.num_nodes[5], MAX_AL_NODES);
  EXPECT_EQ(t.nodes[5][129], 5129);
}

TEST_F(AmbientLife, NothingPresentOrCutShortChunks) {
  RunPython(R"(
import struct
open('absent.bin', 'wb').write(struct.pack('<i', 0) + b'\xff' * 64)
open('short.bin', 'wb').write(struct.pack('<ih', 1, 30000) + b'Fis')
open('negative.bin', 'wb').write(struct.pack('<ih', 1, -5) + struct.pack('<BBBBBf', 9, 8, 7, 6, 5, 2.0))
)",
            dir_.path());
  Read("absent.bin");
  EXPECT_EQ(AmbientLifeTable.type[0], -1);
  EXPECT_EQ(AmbientLifeTable.total[0], 0);
  Read("short.bin");  // ends inside the first name: everything after reads as 0
  EXPECT_EQ(AmbientLifeTable.total[0], 0);
  EXPECT_EQ(AmbientLifeTable.num_nodes[5], 0);
  Read("negative.bin");  // a negative name length reads no name
  EXPECT_EQ(AmbientLifeTable.total[0], 9);
  EXPECT_EQ(AmbientLifeTable.count[0], 5);
  EXPECT_FLOAT_EQ(AmbientLifeTable.time[0], 2.0f);
}

TEST_F(AmbientLife, WrittenChunkMatchesTheLayoutPythonReads) {
  ambient_life& t = AmbientLifeTable;
  t.type[1] = bat_;
  t.type[2] = 700;  // names no kind in use: written as an empty slot
  t.total[1] = 50;
  t.flags[1] = 0x81;
  t.min[1] = 2;
  t.max[1] = 9;
  t.count[1] = 4;
  t.time[1] = 12.25f;
  t.num_nodes[1] = 2;
  t.nodes[1][0] = -7;
  t.nodes[1][1] = 123456;
  CFILE* f = cf_Open(dir_.file("out.bin"), "wb");
  ASSERT_NE(f, nullptr);
  SaveAmbientLife(f);
  cf_Close(f);
  std::string out = RunPython(R"(
import struct
b = open('out.bin', 'rb').read()
(present,), p = struct.unpack_from('<i', b, 0), 4
slots = []
for i in range(6):
    (l,) = struct.unpack_from('<h', b, p); p += 2
    name = b[p:p + l]; p += l
    slots.append((name,) + struct.unpack_from('<BBBBBf', b, p)); p += 9
lists = []
for i in range(6):
    (n,) = struct.unpack_from('<B', b, p); p += 1
    lists.append(struct.unpack_from('<%di' % n, b, p)); p += 4 * n
print(present, len(b) == p, slots[1], lists[1], slots[0][0], slots[2][0])
)",
                              dir_.path());
  EXPECT_EQ(out, "1 True (b'BAT\\x00', 50, 129, 2, 9, 4, 12.25) (-7, 123456) b'\\x00' b'\\x00'\n");

  // And the reader takes back what the writer wrote.
  ResetAmbientLife();
  Read("out.bin");
  EXPECT_EQ(t.type[1], bat_);
  EXPECT_EQ(t.type[2], -1);
  EXPECT_EQ(t.flags[1], 0x81);
  EXPECT_EQ(t.nodes[1][1], 123456);
  EXPECT_FLOAT_EQ(t.time[1], 12.25f);
}

TEST_F(AmbientLife, CountsAreDrawnBetweenTheLimits) {
  ambient_life& t = AmbientLifeTable;
  struct Case {
    uint8_t min, max;
    bool draws;  // advances the random generator
  };
  const Case cases[] = {{3, 3, false}, {5, 3, false}, {0, 200, false}, {2, 6, true}, {0, 127, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.min) << ".." << int(c.max));
    t.min[0] = c.min;
    t.max[0] = c.max;
    game_srand(77);
    RandomizeAmbientLifeSlot(0);
    bool drew = Game_rand_seed != 77;
    EXPECT_EQ(drew, c.draws);
    if (c.draws) {
      game_srand(77);
      EXPECT_EQ(t.count[0], c.min + game_rand() % (c.max - c.min));
    } else {
      EXPECT_EQ(t.count[0], c.max);
    }
  }

  Game_time = 42.0f;
  t.num_nodes[3] = 9;
  RandomizeAmbientLife();
  EXPECT_EQ(t.num_nodes[3], 0);
  EXPECT_FLOAT_EQ(t.time[5], 42.0f);
  Game_time = 0;
}

TEST_F(AmbientLife, SetValueClampsAndRedraws) {
  SetAmbientLifeValue(2, ALI_MAX, 150);
  SetAmbientLifeValue(2, ALI_MIN, 140);
  EXPECT_EQ(GetAmbientLifeValue(2, ALI_MAX), 0);  // total is 0, so max and min follow it down
  EXPECT_EQ(GetAmbientLifeValue(2, ALI_MIN), 0);
  SetAmbientLifeValue(2, ALI_TOTAL, 200);
  EXPECT_EQ(GetAmbientLifeValue(2, ALI_TOTAL), 130);
  SetAmbientLifeValue(2, ALI_MAX, 150);
  EXPECT_EQ(GetAmbientLifeValue(2, ALI_MAX), 130);
  SetAmbientLifeValue(2, ALI_MIN, 140);
  EXPECT_EQ(GetAmbientLifeValue(2, ALI_MIN), 130);
  EXPECT_EQ(AmbientLifeTable.count[2], 130);
  SetAmbientLifeValue(2, ALI_TYPE, 17);
  SetAmbientLifeValue(2, ALI_FLAGS, 0x1FF);
  EXPECT_EQ(GetAmbientLifeValue(2, ALI_TYPE), 17);
  EXPECT_EQ(GetAmbientLifeValue(2, ALI_FLAGS), 0xFF);

  // Bad slots and selectors do nothing.
  SetAmbientLifeValue(6, ALI_TOTAL, 5);
  SetAmbientLifeValue(-1, ALI_TOTAL, 5);
  SetAmbientLifeValue(0, 9, 5);
  EXPECT_EQ(GetAmbientLifeValue(6, ALI_TYPE), 0);
  EXPECT_EQ(GetAmbientLifeValue(0, 5), 0);
  EXPECT_EQ(GetAmbientLifeValue(0, ALI_TYPE), -1);
}

}  // namespace
