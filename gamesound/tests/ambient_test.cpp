// Ambient sound patterns: "ambient.dat" files written with Python's struct read into the table,
// played with a pinned seed against a model of the game's generator, written back byte for byte,
// hostile files, the dropping of unnamed patterns, the frame step's conditions, and a level whose
// rooms name patterns.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "game/level_load.h"
#include "platform/game_globals.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "gamesound/ambient.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "sound/tests/sound_test_support.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_setup.h"
#include "tests/support/process.h"
#include "tests/support/sound_fake.h"
#include "tests/support/world_kit.h"
#include "world/level_file.h"
#include "world/room.h"

namespace {

namespace fs = std::filesystem;

// Python that defines pat(name, lo, hi, sounds) and aspf(patterns, count=None) and writes files.
const char* const kPythonHead = R"(
import struct
def s(t): return t.encode() + b'\0'
def pat(name, lo, hi, sounds, count=None):
    b = s(name) + struct.pack('<ffi', lo, hi, len(sounds) if count is None else count)
    for (n, vlo, vhi, pc) in sounds: b += s(n) + struct.pack('<ffi', vlo, vhi, pc)
    return b
def aspf(pats, count=None, version=0, magic=b'ASPF'):
    return magic + struct.pack('<ii', version, len(pats) if count is None else count) + b''.join(pats)
def out(name, b): open(name, 'wb').write(b)
)";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector rather than a failure, so it shows only as a mismatch in the comparison.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test starts with an empty pattern table and three registered sounds, whose table indices
// are kept to compare with what the reader makes of the names in a file.
class AmbientPatterns : public ks_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Log_threshold = KS_LOG_ERROR;
    // The pattern table is global, so it is emptied on both sides of a test: nothing is carried in
    // from an earlier one or left behind for the next.
    FreeAmbientSoundData();
    wind_ = ks_test::AddFakeSound("Wind", 22050, 0);
    drip_ = ks_test::AddFakeSound("Drip", 22050, 0);
    hum_ = ks_test::AddFakeSound("Hum", 22050, 0);
    // Strictly above 0, because entry 0 counts as no sound and Play2dSound refuses it. Checking
    // the last one registered is enough to see that registering worked.
    ASSERT_GT(hum_, 0);
  }
  void TearDown() override {
    FreeAmbientSoundData();
    // A test may have pointed this at an object on its own stack, which is gone by now, so the
    // pointer must not outlive the test.
    Viewer_object = nullptr;
    ks_test::ClearKitRooms();
    Log_threshold = KS_LOG_INFO;
    SoundTest::TearDown();
  }
  // Runs the Python body in the search directory.
  void Python(const std::string& body) {
    // The script runs inside the search directory, so a bare name given to out() lands where
    // cf_Open and the ambient reader look for it.
    const ks_test::ProcessResult r = ks_test::run_python(std::string(kPythonHead) + body, dir_.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Reads a file of the search directory as the table.
  void Read(const std::string& name) {
    // The guard closes the file on every way out, also when the assertion returns early. Calling
    // ReadAmbientFile directly allows any file name, where InitAmbientSounds takes ambient.dat.
    cfile_guard f{cf_Open(name, "rb")};
    ASSERT_TRUE(f);
    ReadAmbientFile(f.get());
  }
  int wind_ = -1, drip_ = -1, hum_ = -1;
};

// Five patterns go in and four come out. The unnamed one at index 2 is filled with the last
// record, index 4, so the order of the file is not kept after a drop.
TEST_F(AmbientPatterns, AFileReadsIntoTheTableWithPercentsMadeWhole) {
  Python(R"(out('ambient.dat', aspf([
    pat('Cave', 1.0, 3.0, [('wind', 0.2, 0.6, 30), ('Drip', 0.5, 1.0, 30), ('HUM', 0.1, 0.3, 30)]),
    pat('Hall', 2.0, 2.0, [('Drip', 1.0, 1.0, 60), ('nothing', 0.5, 0.5, 60)]),
    pat('', 0.0, 0.0, []),
    pat('Quiet', 4.0, 5.0, []),
    pat('x' * 40, 1.0, 1.0, [('y' * 40, 0.0, 1.0, 100)]),
])))");
  InitAmbientSounds();
  ASSERT_EQ(Num_ambient_sound_patterns, 4) << "the unnamed pattern is dropped";
  const ambient_sound_pattern& cave = Ambient_sound_patterns[0];
  EXPECT_STREQ(cave.name, "Cave");
  EXPECT_EQ(cave.min_delay, 1.0f);
  EXPECT_EQ(cave.max_delay, 3.0f);
  ASSERT_EQ(cave.num_sounds, 3);
  EXPECT_EQ(cave.sounds[0].sound, wind_) << "names are found without regard to case";
  EXPECT_EQ(cave.sounds[1].sound, drip_);
  EXPECT_EQ(cave.sounds[2].sound, hum_);
  EXPECT_EQ(cave.sounds[0].min_volume, 0.2f);
  EXPECT_EQ(cave.sounds[0].max_volume, 0.6f);
  // The sum is 90, and the missing 10 goes to the first sound only: 30 + 10 = 40.
  EXPECT_EQ(cave.sounds[0].percent, 40) << "30, 30, 30 become 40, 30, 30";
  const ambient_sound_pattern& hall = Ambient_sound_patterns[1];
  ASSERT_EQ(hall.num_sounds, 2);
  // The sum is 120, so the excess 20 comes off the first sound: 60 - 20 = 40. The unknown second
  // sound keeps its slot and its percent.
  EXPECT_EQ(hall.sounds[0].percent, 40) << "60, 60 become 40, 60";
  EXPECT_EQ(hall.sounds[1].percent, 60);
  EXPECT_EQ(hall.sounds[1].sound, -1) << "no such sound";
  // The name has 40 letters in the file and is cut to 34 in the table.
  EXPECT_STREQ(Ambient_sound_patterns[2].name, std::string(34, 'x').c_str()) << "the last one moved in";
  EXPECT_STREQ(Ambient_sound_patterns[3].name, "Quiet");
  EXPECT_EQ(Ambient_sound_patterns[3].sounds, nullptr);
  // After the move only one record may hold the sounds array; a second pointer to it would leave
  // two owners.
  EXPECT_EQ(Ambient_sound_patterns[4].sounds, nullptr) << "the record moved from is cleared";
  EXPECT_EQ(Ambient_sound_patterns[4].name[0], 0);
  EXPECT_EQ(FindAmbientSoundPattern("hall"), 1);
  EXPECT_EQ(FindAmbientSoundPattern("Nowhere"), -1);
  EXPECT_EQ(FindAmbientSoundPattern(""), -1);
  EXPECT_EQ(FindAmbientSoundPattern(nullptr), -1);
  EXPECT_EQ(GetAmbientSoundPattern(3), &Ambient_sound_patterns[3]);
  // Index 4 equals the count, so it is the first one refused even though a cleared record exists
  // there.
  EXPECT_EQ(GetAmbientSoundPattern(4), nullptr);
  EXPECT_EQ(GetAmbientSoundPattern(-1), nullptr);
}

// Dropping index 1 moves the last record, index 2, into its place and lowers the count to 2. The
// loop then goes on to index 2 and ends, so the moved record keeps its empty name and its Drip
// sound.
TEST_F(AmbientPatterns, TwoUnnamedPatternsAtTheEndLeaveTheSecondInPlace) {
  Python(R"(out('ambient.dat', aspf([
    pat('A', 1.0, 1.0, [('Hum', 1, 1, 100)]), pat('', 1, 1, [('Hum', 1, 1, 100)]), pat('', 1, 1, [('Drip', 1, 1, 100)])])))");
  InitAmbientSounds();
  ASSERT_EQ(Num_ambient_sound_patterns, 2);
  EXPECT_STREQ(Ambient_sound_patterns[0].name, "A");
  EXPECT_EQ(Ambient_sound_patterns[1].name[0], 0) << "the moved record is not examined";
  ASSERT_EQ(Ambient_sound_patterns[1].num_sounds, 1);
  EXPECT_EQ(Ambient_sound_patterns[1].sounds[0].sound, drip_);
  EXPECT_EQ(Ambient_sound_patterns[2].sounds, nullptr);
}

// Each file is damaged in one way. A pattern enters the table only when all of its bytes could be
// read, and whatever came before it stays.
TEST_F(AmbientPatterns, HostileFilesKeepWhatWasReadWhole) {
  Python(R"(
good = pat('A', 1.0, 2.0, [('Hum', 0.5, 1.0, 100)])
out('magic.dat', aspf([good], magic=b'ASPX'))
out('version.dat', aspf([good], version=1))
out('old.dat', aspf([good], version=-3))
out('negative.dat', aspf([good], count=-5))
out('counted_more.dat', aspf([good, good], count=150))
out('hundred_and_one.dat', aspf([good] * 101))
out('cut_in_second.dat', aspf([good, good])[:-7])
out('cut_in_name.dat', aspf([good]) + b'Hal')
out('huge_sounds.dat', aspf([good, pat('B', 1, 1, [('Hum', 1, 1, 100)], count=0x7fffffff)]))
out('negative_sounds.dat', aspf([pat('B', 1, 1, [], count=-4), good]))
out('empty.dat', b'')
out('header_only.dat', b'ASPF')
)");
  // Version 1 is refused but -3 is read. Counts of 150 and 101 end at the data present (2) and at
  // the table's 100. Cutting 7 bytes removes the last percent and part of a volume, so the second
  // pattern is lost. A sound count of -4 reads as no sounds, and the pattern after it is still
  // found.
  const struct {
    const char* file;
    int count;
  } cases[] = {
      {"magic.dat", 0},        {"version.dat", 0},           {"old.dat", 1},           {"negative.dat", 0},
      {"counted_more.dat", 2}, {"hundred_and_one.dat", 100}, {"cut_in_second.dat", 1}, {"cut_in_name.dat", 1},
      {"huge_sounds.dat", 1},  {"negative_sounds.dat", 2},   {"empty.dat", 0},         {"header_only.dat", 0},
  };
  // The files are read one after another without clearing in between, so every read must replace
  // the table: old.dat leaves 1 pattern and negative.dat after it must give 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Read(c.file);
    ASSERT_EQ(Num_ambient_sound_patterns, c.count);
    for (int i = 0; i < Num_ambient_sound_patterns; i++) {
      const ambient_sound_pattern& p = Ambient_sound_patterns[i];
      EXPECT_GE(p.num_sounds, 0);
      EXPECT_EQ(p.sounds != nullptr, p.num_sounds > 0);
      if (p.num_sounds) {
        // Hum is the only sound named in these files, so the last slot holding it shows that the
        // array was filled to its end.
        EXPECT_EQ(p.sounds[p.num_sounds - 1].sound, hum_);
      }
    }
  }
  // A missing file leaves the table empty.
  Read("hundred_and_one.dat");
  // No ambient.dat was written in this test, so the 100 patterns just read must go away instead of
  // staying from the earlier file.
  ReadAmbientData();
  EXPECT_EQ(Num_ambient_sound_patterns, 0);
}

// The round trip can be exact only because the percents already add up to 100 (20 + 80); otherwise
// the reader would change the first one and the bytes would differ.
TEST_F(AmbientPatterns, TheWriterGivesTheSameBytesBack) {
  Python(R"(
pats = [pat('Cave', 1.0, 3.5, [('Wind', 0.25, 0.5, 20), ('Drip', 0.0, 1.0, 80)]), pat('Quiet', 2.0, 2.0, [])]
out('ambient.dat', aspf(pats))
out('unknown.dat', aspf([pat('Odd', 1.0, 1.0, [('nothing', 0.5, 0.5, 100)])]))
out('unknown_written.dat', aspf([pat('Odd', 1.0, 1.0, [('', 0.5, 0.5, 100)])]))
)");
  ks_test::TempDir base;
  fs::create_directories(fs::path(base.path()) / "data" / "misc");
  // Base_directory is a global buffer that is overwritten next, so its text is copied first and
  // put back at the end of the test.
  const std::string saved_base = Base_directory;
  std::snprintf(Base_directory, sizeof Base_directory, "%s", base.path().c_str());
  const std::string written = (fs::path(base.path()) / "data" / "misc" / "ambient.dat").string();
  // Reading finds ambient.dat in the search directory while writing goes to data/misc under
  // Base_directory, so source and result are two separate files.
  ReadAmbientData();
  ASSERT_EQ(Num_ambient_sound_patterns, 2);
  WriteAmbientData();
  EXPECT_EQ(ReadBytes(written), ReadBytes(dir_.file("ambient.dat")));
  Read("unknown.dat");
  WriteAmbientData();
  // The name "nothing" was lost when it was read as -1, so the result is compared with a second
  // file that has an empty name in that place.
  EXPECT_EQ(ReadBytes(written), ReadBytes(dir_.file("unknown_written.dat"))) << "a sound of -1 is an empty name";
  std::snprintf(Base_directory, sizeof Base_directory, "%s", saved_base.c_str());
}

// The game's generator, written out apart from the program's.
struct RandModel {
  uint32_t seed;
  int next() {
    // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From seed 0 the new
    // seed is 2531011, and its bits from 16 up give 38 as the first number.
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) & 0x7fff);
  }
  // Dividing by 32767, the largest draw, makes both 0.0 and 1.0 possible results.
  float fraction() { return static_cast<float>(next()) / 32767.0f; }
};

// The model must draw in the same order as the game: one first delay for each pattern, then for
// each play the choice, the volume and the next delay. One draw out of place changes everything
// after it.
TEST_F(AmbientPatterns, TheViewersRoomPlaysItsPatternWithThePinnedSeed) {
  Python(R"(out('ambient.dat', aspf([
    pat('Silent', 1.0, 1.0, [('Hum', 1, 1, 100)]),
    pat('Cave', 0.5, 2.0, [('Wind', 0.2, 0.6, 25), ('Drip', 0.5, 1.0, 35), ('Hum', 0.1, 0.3, 40)])])))");
  InitAmbientSounds();
  ASSERT_EQ(Num_ambient_sound_patterns, 2);
  ks_test::ScopedFakeSound sound;
  ASSERT_TRUE(sound.started);
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {20, 20, 20}));
  ASSERT_TRUE(ks_test::MakeBoxRoom(1, {20, 0, 0}, {40, 20, 20}));
  Room_table[0].ambient_sound = 1;
  Room_table[1].ambient_sound = -1;
  object viewer{};
  viewer.room = 0;
  Viewer_object = &viewer;

  game_srand(4321);
  RandModel model{4321};
  InitAmbientSoundPatterns();
  const ambient_sound_pattern& cave = Ambient_sound_patterns[1];
  // The draw is used up even though this pattern's minimum and maximum are equal and the result is
  // 1.0 whatever the number is.
  model.fraction();  // the silent pattern's first delay
  float delay = model.fraction() * (2.0f - 0.5f) + 0.5f;
  EXPECT_EQ(cave.delay, delay);
  Frametime = 0.25f;
  struct Played {
    int sound;
    float volume;
  };
  std::vector<Played> want;
  for (int frame = 0; frame < 120; frame++) {
    DoAmbientSounds();
    delay -= Frametime;
    // Strictly below zero: a delay that lands exactly on 0 waits one more frame.
    if (delay < 0.0f) {
      // Gives 0 to 99, as 32767 * 100 / 32768 is 99. With a draw of 16384 c is 50: less 25 leaves
      // 25, less 35 leaves -10, so k stops at 1 and Drip is played.
      int c = model.next() * 100 / 32768;
      int k = 0;
      while ((c -= cave.sounds[k].percent) >= 0) k++;
      want.push_back({cave.sounds[k].sound, model.fraction() * (cave.sounds[k].max_volume - cave.sounds[k].min_volume) +
                                                cave.sounds[k].min_volume});
      // The new delay replaces the old one, so the time by which the frame overshot is not carried
      // over.
      delay = model.fraction() * (2.0f - 0.5f) + 0.5f;
    }
  }
  const std::vector<ks_test::FakeSoundCall> plays = sound->Calls("play2d");
  ASSERT_EQ(plays.size(), want.size());
  ASSERT_GE(plays.size(), 15u);
  for (size_t i = 0; i < plays.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plays[i].sound, want[i].sound);
    EXPECT_EQ(plays[i].volume, want[i].volume);
    EXPECT_EQ(plays[i].pan, 0.0f);
  }
  // Equal seeds at the end catch an extra draw that the compared plays would not show.
  EXPECT_EQ(Game_rand_seed, static_cast<int>(model.seed)) << "no draw more or less";

  // Nothing plays and no timer runs in a room without a pattern, outdoors or without a viewer.
  const float cave_delay = cave.delay, silent_delay = Ambient_sound_patterns[0].delay;
  const size_t before = sound->Calls("play2d").size();
  // Room 1 has pattern -1; the set high bit of 0x80000005 marks a terrain cell instead of a room.
  for (int room : {1, static_cast<int>(0x80000005u), -1}) {
    viewer.room = room;
    for (int i = 0; i < 20; i++) DoAmbientSounds();
  }
  Viewer_object = nullptr;
  DoAmbientSounds();
  Viewer_object = &viewer;
  viewer.room = 0;
  // The index must be checked against the count of 2 and not just against -1.
  Room_table[0].ambient_sound = 7;  // past the count
  for (int i = 0; i < 20; i++) DoAmbientSounds();
  EXPECT_EQ(sound->Calls("play2d").size(), before);
  EXPECT_EQ(cave.delay, cave_delay);
  EXPECT_EQ(Ambient_sound_patterns[0].delay, silent_delay);
  // Indices -1000, 1000 and 2000 must be ignored. Index 0 is a real pattern and would run its
  // timer, which is why this comes after the delays were compared.
  for (int i = -1; i <= 2; i++) PlayAmbientSoundPattern(i * 1000);
}

// The delay runs 2.0, 1.25, 0.5, -0.25, so the third frame plays and sets it to 2.0 again.
TEST_F(AmbientPatterns, AMinimumAndMaximumDelayOfTwoPlaysEveryTwoSeconds) {
  Python(R"(out('ambient.dat', aspf([pat('Tick', 2.0, 2.0, [('Hum', 1, 1, 100)])])))");
  InitAmbientSounds();
  ks_test::ScopedFakeSound sound;
  InitAmbientSoundPatterns();
  Frametime = 0.75f;  // the overshoot of each round is lost: plays at 2.25, 4.5, 6.75 s
  std::vector<int> frames;
  for (int frame = 1; frame <= 9; frame++) {
    const size_t n = sound->Calls("play2d").size();
    PlayAmbientSoundPattern(0);
    if (sound->Calls("play2d").size() > n) frames.push_back(frame);
  }
  EXPECT_EQ(frames, (std::vector<int>{3, 6, 9}));
}

// The level file stores pattern names and the loader turns them into table indices, so the table
// has to be filled before LoadLevel runs.
TEST_F(AmbientPatterns, ALevelsRoomsGetTheIndicesOfTheirNamedPatterns) {
  Python(R"(out('ambient.dat', aspf([pat('Cave', 1, 1, []), pat('Hall', 1, 1, [])])))");
  InitAmbientSounds();
  ASSERT_EQ(Num_ambient_sound_patterns, 2);
  Dedicated_server = false;
  ks_test::StartLevelWorld();
  std::vector<ks_test::LevelRoom> rooms;
  const char* names[] = {"hall", "Cave", "Nowhere", ""};
  // The boxes are 20 wide and start 30 apart, so no two rooms touch.
  for (int i = 0; i < 4; i++) {
    rooms.push_back(ks_test::MakeLevelBoxRoom(static_cast<int16_t>(i), {30.0f * static_cast<float>(i), 0, 0},
                                              {30.0f * static_cast<float>(i) + 20, 20, 20}));
    rooms.back().ambient_sound = names[i];
  }
  ks_test::LevelBuilder b(LEVEL_FILE_VERSION);
  b.Rooms(rooms);
  const std::string path = dir_.file("rooms.lvl");
  ASSERT_TRUE(b.Save(path));
  ASSERT_EQ(LoadLevel(path.c_str()), 1);
  EXPECT_EQ(Room_table[0].ambient_sound, 1);
  EXPECT_EQ(Room_table[1].ambient_sound, 0);
  EXPECT_EQ(Room_table[2].ambient_sound, -1) << "an unknown name";
  EXPECT_EQ(Room_table[3].ambient_sound, -1) << "no name";
  // The fixture's TearDown only clears the kit rooms, so what the level brought in is released
  // here.
  FreeAllRooms();
  InitObjects();
  FreeTerrainTables();
  lm_ShutdownLightmaps();
}

}  // namespace

// Percents at the ends of their range, which already add up to 100, choose by their running sum
// without overflowing it: the lowest takes the sum far up, the highest brings it back, and the
// third sound is chosen.
TEST_F(AmbientPatterns, ExtremePercentsChooseWithoutOverflow) {
  // The sum is -2147483648 + 2147483647 + 101 = 100, so the reader leaves the percents alone. For
  // a choice c the remainder goes c + 2147483648, c + 1, c - 100; the first does not fit 32 bits,
  // and only the last is negative.
  Python(R"(out('ambient.dat', aspf([pat('Odd', 0.0, 0.0,
    [('Wind', 1, 1, -2147483648), ('Drip', 1, 1, 2147483647), ('Hum', 1, 1, 101)])])))");
  InitAmbientSounds();
  ASSERT_EQ(Num_ambient_sound_patterns, 1);
  ks_test::ScopedFakeSound sound;
  ASSERT_TRUE(sound.started);
  InitAmbientSoundPatterns();
  // With both delays 0 a single step of 0.25 goes below zero, so each of the 20 rounds plays once.
  Frametime = 0.25f;
  for (int round = 0; round < 20; round++) PlayAmbientSoundPattern(0);
  const std::vector<ks_test::FakeSoundCall> plays = sound->Calls("play2d");
  ASSERT_EQ(plays.size(), 20u);
  for (const ks_test::FakeSoundCall& c : plays) EXPECT_EQ(c.sound, hum_);
}
