// The matcen record: records of versions 1 to 3 written independently with Python's struct, read,
// written back and compared byte for byte; cut-short and hostile records; the block of records
// with its limit of 60.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "objects/matcen.h"
#include "objects/tests/matcen_fixture.h"
#include "sound/sound_files.h"
#include "tests/support/process.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"
#include "world/level_file.h"

namespace {

// Writes matcen records with Python's struct. rec() takes the fields as keyword arguments; each
// named record of RECORDS is written to "<name>.bin".
const char* const kRecordWriter = R"PY(
import struct
def s16(v): return struct.pack('<h', v)
def s32(v): return struct.pack('<i', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def u8(v): return struct.pack('<B', v & 0xFF)
def vec(v): return b''.join(f32(c) for c in v)
def text(t, length=None):
    b = t.encode() + b'\0'
    return s16(len(b) if length is None else length) + b
SPAWNS = [(1, (1, 2, 3), (0, 1, 0)), (4, (4, 5, 6), (1, 0, 0)), (-1, (0, 0, 0), (0, 0, 0)), (-1, (0, 0, 0), (0, 0, 0))]
SLOTS = [('Tubbs', 2.5, 100, 3), ('Shield', 1.0, 50, -1)] + [('', 1.0, 100, 3)] * 6
def rec(version=3, name='Bay Alpha', name_bytes=None, counts=None, nprod=2, act=1, atype=1, etype=2, tex=5,
        nspawn=2, attach=3, cp=(1.5, 2.5, -3.25), croom=3, spawns=SPAWNS, maxp=6, slots=SLOTS, max_alive=4,
        alive=(0x10005, 0x20007), alive_count=None, pre=1.5, post=1.0,
        sounds=('AmbMatCenRun', None, 'AmbMatCenProduce'), scale=1.25, phase=1, timer=0.5, status=0x42,
        produced=3, last=1, stime=7.5, cur=0, next_prod=12.5, next_act=14.0, was=1, last_handle=0x20007,
        prod_counts=(2, 1, 0, 0, 0, 0, 0, 0), run=0x3005):
    counts = counts or (len(spawns), len(slots), len(sounds))
    b = s32(version) + s16(counts[0]) + s16(counts[1]) + s16(counts[2])
    b += name_bytes if name_bytes is not None else text(name)
    b += u8(nprod) + u8(act) + u8(atype) + u8(etype)
    if version >= 2: b += s16(tex)
    b += s32(nspawn) + s32(attach) + vec(cp) + s32(croom)
    for p, c, n in spawns: b += s32(p) + vec(c) + vec(n)
    b += s32(maxp)
    for kind, t, w, m in slots:
        b += (kind if isinstance(kind, bytes) else text(kind)) + f32(t) + s32(w) + s32(m)
    b += s16(max_alive)
    if max_alive > 0:
        b += s16(len(alive) if alive_count is None else alive_count) + b''.join(s32(h) for h in alive)
    b += f32(pre) + f32(post)
    for s in sounds: b += s16(0) if s is None else (s if isinstance(s, bytes) else text(s))
    b += f32(scale) + u8(phase) + f32(timer) + u32(status) + s32(produced) + s32(last) + f32(stime)
    b += s32(cur) + f32(next_prod) + f32(next_act) + u8(was) + s32(last_handle)
    b += b''.join(s32(c) for c in prod_counts)
    if version >= 3: b += s32(run)
    return b
)PY";

class MatcenRecord : public ks_test::MatcenWorldTest {
 protected:
  void SetUp() override {
    MatcenWorldTest::SetUp();
    for (int i = 0; i < MAX_LEVEL_TEXTURES; i++) Level_texture_map[i] = static_cast<int16_t>(i);
    tubbs_ = kind(OBJ_ROBOT, "Tubbs");
    shield_ = kind(OBJ_POWERUP, "Shield");
    run_ = ks_test::AddFakeSound("AmbMatCenRun", 10, 0);
    produce_ = ks_test::AddFakeSound("AmbMatCenProduce", 10, 0);
  }
  void TearDown() override {
    for (int16_t& t : Level_texture_map) t = -1;
    MatcenWorldTest::TearDown();
  }

  // Runs the writer with `body` (Python lines that may call rec() and write files) in the temp dir.
  void Python(const std::string& body) {
    const ks_test::ProcessResult r = ks_test::run_python(std::string(kRecordWriter) + body, dir_.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Writes the named records: each entry is "<file>": "<python expression>".
  void Write(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string body;
    for (const auto& [file, expr] : records) body += "open('" + file + ".bin', 'wb').write(" + expr + ")\n";
    Python(body);
  }
  std::string Path(const std::string& file) const { return dir_.path() + "/" + file + ".bin"; }
  std::string Bytes(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Loads a record from memory into m: 1 read, 0 refused, -1 the file layer's read error.
  static int Load(matcen& m, const std::string& bytes) {
    CFILE* f = cf_OpenMemory(bytes.data(), static_cast<int>(bytes.size()), "matcen");
    if (!f) return -2;
    int result;
    try {
      result = m.LoadData(f) ? 1 : 0;
    } catch (cfile_error*) {
      result = -1;
    }
    cf_Close(f);
    return result;
  }
  // The record m writes.
  std::string Save(matcen& m, const std::string& file) {
    CFILE* w = cf_Open(Path(file), "wb");
    EXPECT_NE(w, nullptr);
    if (!w) return {};
    EXPECT_TRUE(m.SaveData(w));
    cf_Close(w);
    return Bytes(file);
  }
  ::testing::AssertionResult Cmp(const std::string& a, const std::string& b) {
    const ks_test::ProcessResult r = ks_test::run_process("/usr/bin/cmp", {"-l", Path(a), Path(b)});
    if (r.exit_code == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.out.substr(0, 400) << r.err;
  }

  ks_test::TempDir dir_{"matcen"};
  int tubbs_ = -1, shield_ = -1, run_ = -1, produce_ = -1;
};

// Every field of a version 3 record is read where it belongs, and the record writes back byte for
// byte (kinds and sounds through their names, the texture through the level's map).
TEST_F(MatcenRecord, Version3ReadsEveryFieldAndWritesTheSameBytes) {
  Write({{"v3", "rec()"}});
  matcen m;
  ASSERT_EQ(Load(m, Bytes("v3")), 1);
  EXPECT_STREQ(m.name, "Bay Alpha");
  EXPECT_EQ(m.num_prod_types, 2);
  EXPECT_EQ(m.activation, MACT_PLAYER_NEAR);
  EXPECT_EQ(m.attach_type, MATTACH_ROOM);
  EXPECT_EQ(m.effect_type, MEFFECT_LIGHTNING);
  EXPECT_EQ(m.effect_texture, 5);
  EXPECT_EQ(m.num_spawn_points, 2);
  EXPECT_EQ(m.attach, 3);
  EXPECT_FLOAT_EQ(m.create_point.z, -3.25f);
  EXPECT_EQ(m.create_room, 3);
  EXPECT_EQ(m.spawn_points[1], 4);
  EXPECT_FLOAT_EQ(m.spawn_centres[1].y, 5.0f);
  EXPECT_FLOAT_EQ(m.spawn_normals[1].x, 1.0f);
  EXPECT_EQ(m.max_produced, 6);
  EXPECT_EQ(m.prod_id[0], tubbs_);
  EXPECT_EQ(m.prod_id[1], shield_);
  EXPECT_EQ(m.prod_id[2], -1);
  EXPECT_FLOAT_EQ(m.prod_time[0], 2.5f);
  EXPECT_EQ(m.prod_weight[1], 50);
  EXPECT_EQ(m.prod_max[1], -1);
  EXPECT_EQ(m.max_alive, 4);
  ASSERT_EQ(m.num_alive, 2);
  EXPECT_EQ(m.alive_handles[1], 0x20007);
  EXPECT_EQ(m.sounds[0], run_);
  EXPECT_EQ(m.sounds[1], -1);
  EXPECT_EQ(m.sounds[2], produce_);
  EXPECT_FLOAT_EQ(m.script_scale, 1.25f);
  EXPECT_EQ(m.phase, MPHASE_PRE);
  EXPECT_FLOAT_EQ(m.phase_timer, 0.5f);
  EXPECT_EQ(m.status, 0x42u);
  EXPECT_EQ(m.num_produced, 3);
  EXPECT_EQ(m.last_prod_slot, 1);
  EXPECT_FLOAT_EQ(m.script_time, 7.5f);
  EXPECT_EQ(m.cur_prod_slot, 0);
  EXPECT_FLOAT_EQ(m.next_prod_time, 12.5f);
  EXPECT_FLOAT_EQ(m.next_activation_check, 14.0f);
  EXPECT_EQ(m.was_active, 1);
  EXPECT_EQ(m.last_prod_handle, 0x20007);
  EXPECT_EQ(m.prod_count[0], 2);
  EXPECT_EQ(m.run_sound, 0x3005);
  Save(m, "v3-out");
  EXPECT_TRUE(Cmp("v3", "v3-out"));
}

// Versions 1 and 2 lack the texture (1) and the run sound (1 and 2): those keep the new matcen's
// values, and the record written is version 3 with them.
TEST_F(MatcenRecord, OlderVersionsKeepTheDefaultsOfWhatTheyLack) {
  Write({{"v1", "rec(version=1)"},
         {"v1-as3", "rec(tex=0, run=-1)"},
         {"v2", "rec(version=2)"},
         {"v2-as3", "rec(run=-1)"}});
  for (const char* v : {"v1", "v2"}) {
    SCOPED_TRACE(v);
    matcen m;
    ASSERT_EQ(Load(m, Bytes(v)), 1);
    EXPECT_EQ(m.effect_texture, v[1] == '1' ? 0 : 5);
    EXPECT_EQ(m.run_sound, -1);
    EXPECT_EQ(m.prod_count[1], 1) << "the fields after the missing ones are in place";
    Save(m, std::string(v) + "-out");
    EXPECT_TRUE(Cmp(std::string(v) + "-as3", std::string(v) + "-out"));
  }
}

// The stored texture number goes through the level's texture map; numbers outside it and
// unmapped entries give texture 0.
TEST_F(MatcenRecord, EffectTextureGoesThroughTheLevelMap) {
  Write({{"t5", "rec(tex=5)"}, {"t-1", "rec(tex=-1)"}, {"t9999", "rec(tex=9999)"}});
  Level_texture_map[5] = 77;
  const struct {
    const char* file;
    int16_t texture;
  } cases[] = {{"t5", 77}, {"t-1", 0}, {"t9999", 0}};
  for (const auto& c : cases) {
    matcen m;
    ASSERT_EQ(Load(m, Bytes(c.file)), 1) << c.file;
    EXPECT_EQ(m.effect_texture, c.texture) << c.file;
  }
  Level_texture_map[5] = -1;
  matcen m;
  ASSERT_EQ(Load(m, Bytes("t5")), 1);
  EXPECT_EQ(m.effect_texture, 0) << "an unmapped texture";
}

// Names: a kind the tables lack and an empty slot read -1; a kind is found without regard to case;
// a sound of length 0 reads -1 whatever the new matcen held there; max_alive -1 writes no handles.
TEST_F(MatcenRecord, NamesAndAliveHandles) {
  Write({{"names",
          "rec(slots=[('Ghost', 1.0, 100, 3), ('tUBBS', 1.0, 100, 3)] + [('', 1.0, 100, 3)] * 6, "
          "sounds=('AmbMatCenRun', None, None))"},
         {"unlimited", "rec(max_alive=-1)"},
         {"none-alive", "rec(max_alive=0)"}});
  matcen m;
  ASSERT_EQ(m.sounds[2], produce_) << "the new matcen finds the production sound";
  ASSERT_EQ(Load(m, Bytes("names")), 1);
  EXPECT_EQ(m.prod_id[0], -1);
  EXPECT_EQ(m.prod_id[1], tubbs_);
  EXPECT_EQ(m.sounds[2], -1);

  matcen u;
  ASSERT_EQ(Load(u, Bytes("unlimited")), 1);
  EXPECT_EQ(u.max_alive, -1);
  EXPECT_EQ(u.num_alive, 0);
  EXPECT_EQ(u.alive_handles, nullptr);
  Save(u, "unlimited-out");
  EXPECT_TRUE(Cmp("unlimited", "unlimited-out")) << "max_alive -1 and no handle block";
  matcen z;
  ASSERT_EQ(Load(z, Bytes("none-alive")), 1);
  EXPECT_EQ(z.max_alive, 0);
  EXPECT_EQ(z.num_alive, 0);
  EXPECT_EQ(z.alive_handles, nullptr);
}

// Every record cut short raises the file layer's read error, never a read past the bytes.
TEST_F(MatcenRecord, EveryCutShortRecordRaisesTheReadError) {
  Write({{"v3", "rec()"}, {"v1", "rec(version=1)"}});
  for (const char* file : {"v3", "v1"}) {
    const std::string whole = Bytes(file);
    for (size_t n = 0; n < whole.size(); n++) {
      matcen m;
      ASSERT_EQ(Load(m, whole.substr(0, n)), -1) << file << " cut to " << n;
      EXPECT_EQ(m.name[MATCEN_NAME_LEN - 1], 0);
    }
  }
}

// Hostile records: values the matcen cannot take are refused or held to their ranges; entries past
// its arrays are read and dropped, so the fields after them are still in place.
TEST_F(MatcenRecord, HostileRecordsAreRefusedOrHeldToRange) {
  const struct {
    const char* file;
    const char* expr;
    int result;
  } refused[] = {
      {"version0", "rec(version=0)", 0},
      {"version4", "rec(version=4)", 0},
      {"neg-name", "rec(name_bytes=s16(-1))", 0},
      {"neg-spawns", "rec(counts=(-1, 8, 3))", 0},
      {"neg-slots", "rec(counts=(4, -2, 3))", 0},
      {"neg-sounds", "rec(counts=(4, 8, -3))", 0},
      {"neg-kind", "rec(slots=[(s16(-5), 1.0, 1, 1)] + SLOTS[1:])", 0},
      {"neg-sound", "rec(sounds=(s16(-1), None, None))", 0},
      {"neg-alive", "rec(alive_count=-1, alive=())", 0},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& c : refused) files.emplace_back(c.file, c.expr);
  files.emplace_back("long-name", "rec(name='N' * 100 + 'x')");
  files.emplace_back("many-entries",
                     "rec(spawns=SPAWNS + [(9, (9, 9, 9), (9, 9, 9))] * 3, slots=SLOTS + [('Tubbs', 9.0, 9, 9)] * 3, "
                     "sounds=('AmbMatCenRun', None, 'AmbMatCenProduce', 'AmbMatCenRun', 'x' * 80), "
                     "prod_counts=(2, 1, 0, 0, 0, 0, 0, 0, 9, 9, 9))");
  files.emplace_back("long-kind", "rec(slots=[('Tubbs' + 'x' * 60, 1.0, 1, 1)] + SLOTS[1:])");
  files.emplace_back("over-range",
                     "rec(nprod=9, act=9, atype=5, etype=8, nspawn=70, phase=7, cur=8, last=-5, maxp=-9, was=200)");
  files.emplace_back("neg-prod-types", "rec(nprod=200, nspawn=-3, cur=-2, last=99)");
  files.emplace_back("big-alive", "rec(max_alive=40, alive=tuple(range(1, 41)))");
  files.emplace_back("alive-over", "rec(max_alive=2, alive=(11, 12, 13))");
  Write(files);
  for (const auto& c : refused) {
    matcen m;
    EXPECT_EQ(Load(m, Bytes(c.file)), c.result) << c.file;
  }
  {
    matcen m;
    ASSERT_EQ(Load(m, Bytes("long-name")), 1);
    EXPECT_EQ(std::string(m.name), std::string(31, 'N'));
    EXPECT_EQ(m.run_sound, 0x3005);
  }
  {
    matcen m;
    ASSERT_EQ(Load(m, Bytes("many-entries")), 1);
    EXPECT_EQ(m.spawn_points[3], -1) << "the fifth spawn entry is dropped";
    EXPECT_EQ(m.prod_id[1], shield_);
    EXPECT_EQ(m.sounds[2], produce_);
    EXPECT_EQ(m.prod_count[0], 2);
    EXPECT_EQ(m.run_sound, 0x3005);
  }
  {
    matcen m;
    ASSERT_EQ(Load(m, Bytes("long-kind")), 1);
    EXPECT_EQ(m.prod_id[0], -1) << "a cut name that names no kind";
    EXPECT_EQ(m.run_sound, 0x3005);
  }
  {
    matcen m;
    ASSERT_EQ(Load(m, Bytes("over-range")), 1);
    EXPECT_EQ(m.num_prod_types, 8);
    EXPECT_EQ(m.activation, MACT_SCRIPT);
    EXPECT_EQ(m.attach_type, MATTACH_NONE);
    EXPECT_EQ(m.effect_type, MEFFECT_NONE);
    EXPECT_EQ(m.num_spawn_points, 4);
    EXPECT_EQ(m.phase, MPHASE_IDLE);
    EXPECT_EQ(m.cur_prod_slot, -1);
    EXPECT_EQ(m.last_prod_slot, -1);
    EXPECT_EQ(m.max_produced, -1);
    EXPECT_EQ(m.was_active, 1);
  }
  {
    matcen m;
    ASSERT_EQ(Load(m, Bytes("neg-prod-types")), 1);
    EXPECT_EQ(m.num_prod_types, 0);
    EXPECT_EQ(m.num_spawn_points, 0);
    EXPECT_EQ(m.cur_prod_slot, -1);
    EXPECT_EQ(m.last_prod_slot, -1);
  }
  {
    matcen m;
    ASSERT_EQ(Load(m, Bytes("big-alive")), 1);
    EXPECT_EQ(m.max_alive, 32);
    EXPECT_EQ(m.num_alive, 32);
    EXPECT_EQ(m.alive_handles[31], 32);
    EXPECT_EQ(m.run_sound, 0x3005);
  }
  {
    matcen m;
    ASSERT_EQ(Load(m, Bytes("alive-over")), 1);
    EXPECT_EQ(m.num_alive, 2);
    EXPECT_EQ(m.alive_handles[1], 12);
    EXPECT_EQ(m.run_sound, 0x3005);
  }
}

// The block: a count and its records replace the table; past 60 the rest is read and dropped with
// a warning; a bad record or a negative count empties the table; a cut block raises the error.
TEST_F(MatcenRecord, BlockKeepsSixtyAndEmptiesTheTableOnFaults) {
  Python(
      "one = rec()\n"
      "open('two.bin', 'wb').write(s32(2) + one + rec(name='Second'))\n"
      "open('many.bin', 'wb').write(s32(62) + b''.join(rec(name='m%d' % i) for i in range(62)))\n"
      "open('bad.bin', 'wb').write(s32(2) + one + rec(version=9))\n"
      "open('neg.bin', 'wb').write(s32(-1))\n"
      "open('cut.bin', 'wb').write(s32(3) + one + one)\n");
  auto read = [&](const std::string& file) {
    const std::string b = Bytes(file);
    CFILE* f = cf_OpenMemory(b.data(), static_cast<int>(b.size()), file.c_str());
    int r;
    try {
      r = ReadMatcenBlock(f, Level_texture_map, MAX_LEVEL_TEXTURES) ? 1 : 0;
    } catch (cfile_error*) {
      r = -1;
    }
    cf_Close(f);
    return r;
  };
  CreateMatcen("old");
  ASSERT_EQ(read("two"), 1);
  ASSERT_EQ(Num_matcens, 2);
  EXPECT_EQ(FindMatcenIndex("second"), 1);
  EXPECT_EQ(FindMatcenIndex("old"), -1) << "the table was replaced";

  ASSERT_EQ(read("many"), 1);
  EXPECT_EQ(Num_matcens, MAX_MATCENS);
  EXPECT_STREQ(Matcens[59]->name, "m59");

  // What was read writes the same block again.
  CFILE* w = cf_Open(Path("many-out"), "wb");
  ASSERT_NE(w, nullptr);
  WriteMatcenBlock(w);
  cf_Close(w);
  Python("open('sixty.bin', 'wb').write(s32(60) + b''.join(rec(name='m%d' % i) for i in range(60)))\n");
  EXPECT_TRUE(Cmp("sixty", "many-out"));

  for (const char* file : {"bad", "neg"}) {
    CreateMatcen("old");
    EXPECT_EQ(read(file), 0) << file;
    EXPECT_EQ(Num_matcens, 0) << file;
  }
  EXPECT_EQ(read("cut"), -1);
  EXPECT_EQ(Num_matcens, 0);
}

}  // namespace
