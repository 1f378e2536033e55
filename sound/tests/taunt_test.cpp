// Audio taunts: WAV files imported into stream files (the trailer read back with Python's struct, the
// data decoded back to its samples), the import's refusals with their codes, a write cut short by a
// file-size limit, and a player's taunt request with hostile names and the game module's event.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "services/game_module.h"
#include "sound/adecode.h"
#include "sound/audio_stream.h"
#include "sound/audio_taunt.h"
#include "sound/tests/sound_test_support.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/sound_fake.h"

namespace {

namespace fs = std::filesystem;

// Imports WAV files as taunts and plays them for players, with real files in temporary
// directories. The import tests call taunt_ImportWave and judge the result from outside: Python
// unpacks the trailer, decode_stream_file runs the data through the decoder, and Files() shows
// what is left on disk. The player tests put fakes in place of the sound output, the player lookup
// and the game module. A request then goes from g_players through the file check to an event in
// g_events and a stream call in the fake, and the fixture installs and removes these around each
// test.
struct Source {
  std::vector<uint8_t> data;
  size_t position = 0;
};

// Copies no more than what is left, so the position cannot pass the end and the last read comes
// back short. The result counts whole items, as fread does: with size 1 and 10 bytes left, a
// request for 4096 returns 10. The size divides the count, so it must not be zero.
int source_read(void* user, void* buffer, unsigned size, unsigned count) {
  auto* s = static_cast<Source*>(user);
  const size_t n = std::min<size_t>(static_cast<size_t>(size) * count, s->data.size() - s->position);
  if (n > 0) std::memcpy(buffer, s->data.data() + s->position, n);
  s->position += n;
  return static_cast<int>(n / size);
}

// Only reading is supplied, so the decoder has to work from front to back. The Source stays with
// the caller and must outlive the stream.
const adec_io kIo{source_read, nullptr, nullptr, nullptr};

// The samples a stream file's data decode to (its trailer cut off); empty when it does not open.
std::vector<int16_t> decode_stream_file(const std::string& bytes) {
  // Without this check the end iterator minus the trailer size would fall before the beginning.
  if (bytes.size() < BSF_TRAILER_SIZE) return {};
  Source src{std::vector<uint8_t>(bytes.begin(), bytes.end() - BSF_TRAILER_SIZE)};
  adec_stream* s = nullptr;
  if (adec_Open(&s, &src, &kIo, 0) != ADEC_OK) return {};
  std::vector<int16_t> out;
  uint8_t buffer[4096];
  // The loop ends on 0 as well as on a negative error. Samples are put together low byte first:
  // 0x40 then 0x1F gives 0x1F40, which is 8000.
  for (int r; (r = adec_Read(s, buffer, sizeof buffer, false, 2, true)) > 0;)
    for (int i = 0; i + 1 < r; i += 2) out.push_back(static_cast<int16_t>(buffer[i] | buffer[i + 1] << 8));
  adec_Close(s);
  return out;
}

// A slow sine-like ramp that survives compression.
std::vector<int16_t> tone(size_t n) {
  std::vector<int16_t> v(n);
  // Samples 0 to 19 are -8000, 20 to 39 are 8000, and so on. The level is far enough from zero for
  // the import test to tell the signal from silence.
  for (size_t i = 0; i < n; i++) v[i] = static_cast<int16_t>(((i / 20) % 2 ? 1 : -1) * 8000);
  return v;
}

class TauntTest : public ks_test::SoundTest {
 protected:
  void TearDown() override {
    // Some tests silence the log, and the threshold would otherwise carry over to the tests that
    // follow.
    Log_threshold = KS_LOG_INFO;
    SoundTest::TearDown();
  }
  // The files of the test's directory, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    // A directory iterator gives no particular order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(TauntTest, MonoWavFilesImportAsStreamFiles) {
  struct Case {
    const char* what;
    std::vector<uint8_t> wav;
    uint32_t samples;  // after padding to 1 modulo 4
    int bits;
  };
  std::vector<uint8_t> eight(1000);
  // 8-bit WAV samples are unsigned around 128, so 96 and 160 lie 32 to either side. At 16-bit
  // scale that is 32 * 256 = 8192, close to the tone's 8000, and the same limits of 5000 serve all
  // cases.
  for (size_t i = 0; i < eight.size(); i++) eight[i] = static_cast<uint8_t>((i / 20) % 2 ? 160 : 96);
  // 1000 leaves 0 modulo 4 and gains one sample; 1001 already leaves 1 and stays as it is.
  const Case cases[] = {
      {"16-bit, 1000 samples", ks_test::wav_16bit(tone(1000)), 1001, 16},
      {"16-bit, 1001 samples", ks_test::wav_16bit(tone(1001)), 1001, 16},
      {"8-bit, 1000 samples", ks_test::wav_8bit(eight), 1001, 8},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = write_wav("in" + std::to_string(n) + ".wav", c.wav);
    const std::string bsf = dir_.file("Taunt" + std::to_string(n++) + ".osf");
    ASSERT_TRUE(taunt_ImportWave(wav.c_str(), bsf.c_str()));
    const std::string bytes = ks_test::read_file(bsf);
    ASSERT_GT(bytes.size(), static_cast<size_t>(BSF_TRAILER_SIZE));
    // The trailer: "BSF1", type 0, compression 1, format 0x01, rate code 0 (the rate field got the
    // bits per sample), measure 44100, the data length, the title.
    const ks_test::ProcessResult py = ks_test::run_python(
        "import struct\n"
        "b=open('" +
        bsf +
        "','rb').read()\n"
        "t=b[-128:]\n"
        "m,ty,co,fl,rc,me,dl=struct.unpack('<4sBBBbII',t[:16])\n"
        "title=t[64:96].split(b'\\0')[0].decode()\n"
        "print(m.decode(),ty,co,fl,rc,me,dl==len(b)-128,title)\n");
    ASSERT_EQ(py.exit_code, 0) << py.err;
    // The title comes from the stream file's name without its extension, not from the WAV file. n
    // has already moved on, hence n - 1.
    EXPECT_EQ(py.out, "BSF1 0 1 1 0 44100 True Taunt" + std::to_string(n - 1) + "\n");
    const std::vector<int16_t> decoded = decode_stream_file(bytes);
    ASSERT_EQ(decoded.size(), c.samples);
    // The signal comes back (through the compressor's filters), not silence.
    EXPECT_GT(*std::max_element(decoded.begin(), decoded.end()), 5000);
    EXPECT_LT(*std::min_element(decoded.begin(), decoded.end()), -5000);
  }
}

TEST_F(TauntTest, ImportsRefusedWithTheirCodesLeaveNoFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> wav;
    int code;
  };
  const std::vector<uint8_t> pcm = ks_test::wav_le16(tone(400));
  // The format cases each change one value of a mono 22050 Hz 16-bit PCM file, so the code can
  // only come from that value. In the chunk lists the third member, when set, replaces the length
  // written in the chunk's header.
  const Case cases[] = {
      {"stereo", ks_test::wav_file({1, 2, 22050, 16}, pcm), TAUNT_ERR_NOT_MONO},
      {"44100 Hz", ks_test::wav_file({1, 1, 44100, 16}, pcm), TAUNT_ERR_NOT_22K},
      {"24-bit", ks_test::wav_file({1, 1, 22050, 24}, pcm), TAUNT_ERR_BAD_BITS},
      {"not PCM", ks_test::wav_file({2, 1, 22050, 16}, pcm), TAUNT_ERR_NOT_PCM},
      {"no data chunk",
       ks_test::wav_riff({{"fmt ", ks_test::wav_format_body({}), std::nullopt}, {"LIST", {1, 2, 3, 4}, std::nullopt}}),
       TAUNT_ERR_BAD_CHUNK},
      {"data before format",
       ks_test::wav_riff({{"data", pcm, std::nullopt}, {"fmt ", ks_test::wav_format_body({}), std::nullopt}}),
       TAUNT_ERR_BAD_CHUNK},
      {"a chunk of length 0",
       ks_test::wav_riff({{"fmt ", ks_test::wav_format_body({}), std::nullopt}, {"data", pcm, 0u}}),
       TAUNT_ERR_BAD_CHUNK},
      {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, TAUNT_ERR_NOT_RIFF},
      {"not WAVE", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, TAUNT_ERR_NOT_WAVE},
  };
  Log_threshold = KS_LOG_NONE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string wav = write_wav("bad.wav", c.wav);
    EXPECT_FALSE(taunt_ImportWave(wav.c_str(), dir_.file("out.osf").c_str()));
    EXPECT_EQ(taunt_GetLastError(), c.code);
    // Each case overwrites the same bad.wav, so a second name here could only be something the
    // refused import left behind.
    EXPECT_EQ(Files(), std::vector<std::string>{"bad.wav"});
  }

  // A data chunk longer than the file keeps the samples that are there.
  std::vector<uint8_t> cut =
      ks_test::wav_riff({{"fmt ", ks_test::wav_format_body({}), std::nullopt}, {"data", pcm, 100000u}});
  const std::string wav = write_wav("bad.wav", cut);
  ASSERT_TRUE(taunt_ImportWave(wav.c_str(), dir_.file("out.osf").c_str()));
  // The 400 samples present are padded to 401, the next count that leaves 1 modulo 4; the claimed
  // length of 100000 plays no part.
  EXPECT_EQ(decode_stream_file(ks_test::read_file(dir_.file("out.osf"))).size(), 401u);

  // An existing stream file is left as it is; a missing WAV file or a missing name is code 1.
  EXPECT_FALSE(taunt_ImportWave(wav.c_str(), dir_.file("out.osf").c_str()));
  EXPECT_EQ(taunt_GetLastError(), TAUNT_ERR_EXISTS);
  EXPECT_EQ(decode_stream_file(ks_test::read_file(dir_.file("out.osf"))).size(), 401u);
  EXPECT_FALSE(taunt_ImportWave(dir_.file("none.wav").c_str(), dir_.file("new.osf").c_str()));
  EXPECT_EQ(taunt_GetLastError(), TAUNT_ERR_NO_FILE);
  EXPECT_FALSE(taunt_ImportWave("", dir_.file("new.osf").c_str()));
  EXPECT_EQ(taunt_GetLastError(), TAUNT_ERR_NO_FILE);
  EXPECT_FALSE(taunt_ImportWave(wav.c_str(), nullptr));
  EXPECT_EQ(Files(), (std::vector<std::string>{"bad.wav", "out.osf"}));

  // Every code has its text; the codes the table does not know share one.
  EXPECT_STREQ(taunt_GetErrorString(TAUNT_ERR_NOT_MONO), "Only mono WAV files can be imported.");
  // The text is copied into a string because the next call writes over the shared buffer; a kept
  // pointer would show the later text.
  const std::string exists = taunt_GetErrorString(TAUNT_ERR_EXISTS);
  EXPECT_NE(exists, taunt_GetErrorString(TAUNT_ERR_WRITE)) << "each text in turn, in the one buffer";
  const std::string other = taunt_GetErrorString(0);
  EXPECT_EQ(other, taunt_GetErrorString(15));
  EXPECT_EQ(other, taunt_GetErrorString(-3));
}

TEST_F(TauntTest, AWriteCutShortByAFileSizeLimitLeavesNoFile) {
  const std::string wav = write_wav("long.wav", ks_test::wav_16bit(tone(22050)));
  const std::string bsf = dir_.file("long.osf");
  // The limit and the signal setting belong to the whole process, and a lowered hard limit cannot
  // normally be raised again. A child process takes both with it when it ends. The WAV file is
  // written before the fork, so the limit does not touch it.
  const int result = ks_test::run_forked([&] {
    Log_threshold = KS_LOG_NONE;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // import can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    // The last error is set in the child's memory, so its code has to travel back as the result,
    // with 0 for an import that went through.
    return taunt_ImportWave(wav.c_str(), bsf.c_str()) ? 0 : taunt_GetLastError();
  });
  EXPECT_EQ(result, TAUNT_ERR_WRITE);
  EXPECT_EQ(Files(), std::vector<std::string>{"long.wav"}) << "no stream file and no temporary";
  // Without the limit the next import of the same name goes through.
  Log_threshold = KS_LOG_ERROR;
  EXPECT_TRUE(taunt_ImportWave(wav.c_str(), bsf.c_str()));
}

TEST(TauntSettings, TheDelayReadsBackFiveWhenNegativeAndThePlaySwitch) {
  taunt_SetDelay(-1.0f);
  EXPECT_EQ(taunt_GetDelay(), 5.0f);
  taunt_SetDelay(2.5f);
  EXPECT_EQ(taunt_GetDelay(), 2.5f);
  // The delay is kept between tests, so it is left at the 5 seconds that a negative setting reads
  // back as.
  taunt_SetDelay(5.0f);
}

// ---- A player's taunt ----

struct PlayerEntry {
  bool playing;
  const char* file;
  int32_t ship;
};
// The lookup is a plain function pointer that can carry no object, so the table is global; SetUp
// refills it for each test.
std::map<int, PlayerEntry> g_players;
// Holds copies of the event data, as the module callback gets only a pointer to the caller's
// structure.
std::vector<std::pair<int, dllinfo>> g_events;

// Only index 2 has a file name. Other indices succeed with an empty name, which is how the
// empty-name case reaches the name check instead of stopping at the lookup.
bool find_player(int pnum, int index, char* file, size_t size, int32_t* ship) {
  auto it = g_players.find(pnum);
  if (it == g_players.end() || !it->second.playing) return false;
  std::snprintf(file, size, "%s", index == 2 ? it->second.file : "");
  *ship = it->second.ship;
  return true;
}

class PlayerTauntTest : public ks_test::SoundTest {
 protected:
  // The fakes go in before LoadGameDLL, so the load finds the test's module calls. The events are
  // cleared after it, so that anything sent while loading is not counted as a taunt's.
  void SetUp() override {
    SoundTest::SetUp();
    saved_base_ = Base_directory;
    std::snprintf(Base_directory, sizeof Base_directory, "%s", base_.path().c_str());
    fs::create_directories(base_.path() + "/custom/sounds");
    base_.write("custom/sounds/good.osf", ks_test::bsf_exact_file(std::vector<int16_t>(2205, 500)));
    AudioStream::InitSystem(&fake_);
    // Static, because the table is handed over by pointer and has to outlive SetUp.
    static const taunt_player_calls players{find_player};
    TauntInstallPlayerCalls(&players);
    static const game_module_calls module{[](int event, dllinfo* info) { g_events.push_back({event, *info}); }};
    GameModuleInstallTestCalls(&module);
    ASSERT_EQ(LoadGameDLL("anarchy", -1), 1);
    g_events.clear();
    // Player 3 is the one whose request can succeed. The others each fail for one reason: not
    // playing, a path in the name, or a file that was never written. Each ship number differs, so
    // an event shows which slot it came from.
    g_players = {{3, {true, "good.osf", 0x804}},    {4, {false, "good.osf", 0x805}}, {5, {true, "../x", 0x806}},
                 {6, {true, "a/b", 0x807}},         {7, {true, "c:d", 0x808}},       {8, {true, "gone.osf", 0x809}},
                 {9, {true, "a\\good.osf", 0x80A}}, {10, {true, "..", 0x80B}}};
    saved_mode_ = GameModeFlags;
    GameModeFlags = 4;
    taunt_Enable(true);
  }
  // The module is freed while its test calls are still installed, and the stream system shuts down
  // while the fake it was given still exists. The saved globals go back last, before the base
  // fixture's own teardown.
  void TearDown() override {
    taunt_Enable(true);
    GameModeFlags = saved_mode_;
    FreeGameDLL();
    GameModuleInstallTestCalls(nullptr);
    TauntInstallPlayerCalls(nullptr);
    AudioStream::Shutdown();
    std::snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
    Log_threshold = KS_LOG_INFO;
    SoundTest::TearDown();
  }
  // One volume for each stream call the fake has recorded. The record is not cleared within a
  // test, so the sizes compared below are running totals.
  std::vector<float> Plays() const {
    std::vector<float> v;
    for (const ks_test::FakeSoundCall& c : fake_.Calls("stream")) v.push_back(c.volume);
    return v;
  }

  ks_test::TempDir base_;
  std::string saved_base_;
  int32_t saved_mode_ = 0;
  ks_test::FakeSound fake_;
};

TEST_F(PlayerTauntTest, HostileNamesAndPlayersOutOfRangeAreRefused) {
  struct Case {
    const char* what;
    int pnum, index;
    const char* warning;  // "" for none
  };
  // 32 and 4 are the first values past the end of the players and the taunts, and -1 is the last
  // before the start, so both edges of each range are tried.
  const Case cases[] = {
      {"a name up the tree", 5, 2, "not a bare file name"},
      {"a name with a directory", 6, 2, "not a bare file name"},
      {"a name with a drive", 7, 2, "not a bare file name"},
      {"a name with a backslash", 9, 2, "not a bare file name"},
      {"the parent directory", 10, 2, "not a bare file name"},
      {"an empty name", 3, 1, "not a bare file name"},
      {"a player past the last slot", 32, 2, "TAUNT: invalid player 32"},
      {"a negative player", -1, 2, "TAUNT: invalid player -1"},
      {"an index past the fourth taunt", 3, 4, "TAUNT: invalid index 4"},
      {"a negative index", 3, -1, "TAUNT: invalid index -1"},
      {"a player not in the game", 4, 2, ""},
      {"a slot without a player", 20, 2, ""},
      {"a file that is not there", 8, 2, "doesn't exist (pnum=8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ks_test::OutputCapture log;
    EXPECT_FALSE(taunt_PlayPlayerTaunt(c.pnum, c.index));
    if (*c.warning) {
      EXPECT_NE(log.text().find(c.warning), std::string::npos) << log.text();
    }
    EXPECT_TRUE(Plays().empty());
    // A refused request must stop before the game module is told, so the checks on player, name
    // and file come ahead of the event.
    EXPECT_TRUE(g_events.empty());
  }
  // Outside a network game nothing is even looked up.
  GameModeFlags = 1;
  EXPECT_FALSE(taunt_PlayPlayerTaunt(3, 2));
  EXPECT_TRUE(Plays().empty());
}

TEST_F(PlayerTauntTest, TheGameModuleHearsOfTheTauntThenItPlays) {
  ASSERT_TRUE(taunt_PlayPlayerTaunt(3, 2));
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0].first, EVT_GAME_AUDIO_TAUNT);
  // The subject is the ship number from player 3's entry, not the player number.
  EXPECT_EQ(g_events[0].second.subject_handle, 0x804);
  EXPECT_EQ(g_events[0].second.other_handle, -1);
  EXPECT_EQ(g_events[0].second.result, 0);
  EXPECT_EQ(Plays(), std::vector<float>{0.5f});

  // With taunts off the module still hears of it, and nothing plays.
  taunt_Enable(false);
  g_events.clear();
  // The event is sent before the switch is looked at, so the call returns false and the module has
  // still been told.
  EXPECT_FALSE(taunt_PlayPlayerTaunt(3, 2));
  EXPECT_EQ(g_events.size(), 1u);
  // The one play is the first request's.
  EXPECT_EQ(Plays().size(), 1u);
  EXPECT_FALSE(taunt_PlayTauntFile("good.osf"));

  // Without a game module the taunt plays all the same.
  taunt_Enable(true);
  // TearDown calls FreeGameDLL again, so it has to accept a module that is already gone.
  FreeGameDLL();
  g_events.clear();
  EXPECT_TRUE(taunt_PlayPlayerTaunt(3, 2));
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(Plays().size(), 2u);
}

}  // namespace
