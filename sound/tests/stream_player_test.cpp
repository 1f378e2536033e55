// Stream files and the streamed-audio player on the recording sound output, under the settable
// clock: the trailer (against bytes packed by Python's struct), files refused and accepted, a
// stream inside a HOG2 archive, and the player's states through play, loops, soft stops, pauses,
// four streams at once and the failures of the sound output.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "files/hog2.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "sound/audio_stream.h"
#include "sound/bsf_archive.h"
#include "sound/tests/sound_test_support.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/sound_fake.h"

namespace {

using ks_test::FakeSound;

// The time the player sees, in nanoseconds. It stands still until a test calls Advance, so the
// results do not depend on real time.
int64_t g_now_ns = 0;
const timer_test_clock kClock{[] { return g_now_ns; }, nullptr};

std::vector<uint8_t> hex(const char* text) {
  std::vector<uint8_t> out;
  // Takes two digits per byte and stops at the terminator or at an unpaired last digit; text[i +
  // 1] is read only once text[i] is known not to be the terminator.
  for (size_t i = 0; text[i] && text[i + 1]; i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(text + i, 2), nullptr, 16)));
  return out;
}

// A recognisable signal: sample i is (i x 7) mod 20000 - 10000.
std::vector<int16_t> ramp(size_t n, int offset = 0) {
  std::vector<int16_t> v(n);
  // Values run from -10000 to 9999 and, as 7 and 20000 share no factor, repeat only after 20000
  // samples, so a lost, repeated or swapped buffer changes the sequence. The offset tells files
  // with otherwise equal signals apart.
  for (size_t i = 0; i < n; i++) v[i] = static_cast<int16_t>((static_cast<int>(i) * 7 + offset) % 20000 - 10000);
  return v;
}

// Runs the player against fake_ and the test clock. First gives the buffer a play starts with,
// Take acts as the mixer asking for more, AudioStream::Frame does the player's regular work such
// as refilling, and fake_.End marks a sound finished. Tests interleave these by hand, so each
// state can be checked between two steps.
class StreamTest : public ks_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    g_now_ns = 0;
    timer_InstallTestClock(&kClock);
    AudioStream::InitSystem(&fake_);
  }
  void TearDown() override {
    // The player is shut down first, while fake_, the test clock and the sound tables are still in
    // place.
    AudioStream::Shutdown();
    timer_InstallTestClock(nullptr);
    Log_threshold = KS_LOG_INFO;
    SoundTest::TearDown();
  }

  void Advance(double seconds) { g_now_ns += static_cast<int64_t>(seconds * 1e9); }

  // Writes a stream file that plays samples exactly.
  void Write(const std::string& name, const std::vector<int16_t>& samples, uint32_t channels = 1,
             uint32_t measure = 22050) {
    write_wav(name, ks_test::bsf_exact_file(samples, channels, measure));
  }

  // The play state of the stream sound with that handle, as the mixer sees it.
  sound_play_state* Mixing(int handle) { return fake_.states.at(handle); }
  // The mixer asks for the next buffer: appends its samples to heard; false when none came.
  bool Take(int handle, std::vector<int16_t>& heard) {
    sound_play_state* pi = Mixing(handle);
    int bytes = 0;
    // The callback returns the next buffer and stores its length in bytes. Null means that no
    // buffer is ready, either because the data are over or because the ring ran dry.
    void* b = pi->stream_callback(pi->user_data, pi->stream_id, &bytes);
    if (!b) return false;
    const int16_t* s = static_cast<const int16_t*>(b);
    heard.insert(heard.end(), s, s + bytes / 2);
    return true;
  }
  // The first buffer, handed over with the play.
  std::vector<int16_t> First(int handle) {
    // The first buffer comes with the play itself and not through the callback, so a test that
    // wants the whole sound begins with First and goes on with Take.
    sound_play_state* pi = Mixing(handle);
    const int16_t* s = static_cast<const int16_t*>(pi->buffer);
    return std::vector<int16_t>(s, s + pi->byte_count / 2);
  }

  FakeSound fake_;
};

// ---- Stream files ----

TEST_F(StreamTest, TheTrailerIsWrittenAsPacked) {
  struct Case {
    uint8_t flags;
    int rate;
    uint32_t measure;
    const char* title;
    // struct.pack('<4sBBBbII48s32s32s', b'BSF1', 0, 1, flags, code, measure, 20, b'', title[:31], b'')
    const char* trailer;
  };
  // The byte after the flags is the rate code: 22050 is stored as 0x16 = 22, while 11000 gets 0.
  // The format adds up to 4 + 4 + 8 + 48 + 32 + 32 = 128 bytes, and the title is cut to 31
  // characters so that its field ends in a zero.
  const Case cases[] = {
      {0x11, 22050, 44100, "A title far longer than thirty-one characters",
       "425346310001111644ac00001400000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000041207469746c6520666172206c6f6e676572207468616e207468697274792d0000000000000000000000"
       "00000000000000000000000000000000000000000000"},
      {0x01, 11000, 7, "Short",
       "4253463100010100070000001400000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000053686f727400000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000000000000000000"},
  };
  const std::vector<uint8_t> data(20, 0xA5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string path = dir_.file(std::string(c.title, 5) + ".bsf");
    BSFArchive a;
    ASSERT_TRUE(a.Open(path.c_str(), true));
    EXPECT_TRUE(a.Write(data.data(), 10));
    EXPECT_TRUE(a.Write(data.data() + 10, 10));
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing reaches the disk before it is complete";
    ASSERT_TRUE(a.SaveHeader(c.flags, c.rate, 20, c.measure, c.title));
    EXPECT_FALSE(a.SaveHeader(c.flags, c.rate, 20, c.measure, c.title)) << "one trailer only";
    ASSERT_TRUE(a.Close());
    const std::string bytes = ks_test::read_file(path);
    std::vector<uint8_t> expect = data;
    const std::vector<uint8_t> trailer = hex(c.trailer);
    ASSERT_EQ(trailer.size(), 128u);
    expect.insert(expect.end(), trailer.begin(), trailer.end());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expect);
  }
  // Never completed, or in a missing directory: no file at all.
  BSFArchive a;
  // Without SaveHeader the stream is incomplete, so Close fails and the 50 bytes are dropped.
  ASSERT_TRUE(a.Open(dir_.file("half.bsf").c_str(), true));
  EXPECT_TRUE(a.Write(std::vector<uint8_t>(50).data(), 50));
  EXPECT_FALSE(a.Close());
  EXPECT_FALSE(std::filesystem::exists(dir_.file("half.bsf")));
  // Opening in a missing directory succeeds, because nothing touches the disk yet; the failure
  // shows only at Close.
  ASSERT_TRUE(a.Open(dir_.file("none/x.bsf").c_str(), true));
  const uint32_t measure = 0;
  ASSERT_TRUE(a.SaveHeader(1, 22050, 0, measure, ""));
  EXPECT_FALSE(a.Close());
  EXPECT_FALSE(a.SaveHeader(1, 22050, 0, measure, "")) << "no file open for writing";
  EXPECT_FALSE(a.Write(std::vector<uint8_t>(1).data(), 1));
  EXPECT_TRUE(a.Write(nullptr, 0));
}

TEST_F(StreamTest, StreamFilesAreCheckedWhenOpened) {
  const std::vector<uint8_t> data = ks_test::adec_exact_stream(ramp(100));
  auto trailer = [&](void (*edit)(ks_test::BsfTrailer&)) {
    ks_test::BsfTrailer t;
    edit(t);
    return ks_test::bsf_file(data, t);
  };
  std::vector<uint8_t> magic_elsewhere = ks_test::bsf_file(data);
  // The magic is placed at the start of the file and spoiled 128 bytes before its end, so a check
  // that looked at the start instead of the trailer would accept it.
  std::memcpy(magic_elsewhere.data(), "BSF1", 4);
  magic_elsewhere.back() = 0;
  std::memcpy(magic_elsewhere.data() + magic_elsewhere.size() - 128, "BSF2", 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* warning;  // null: it opens
    int rate;
    uint32_t data_length;
  };
  // Rate code 44 reads as 44100, while 0 and -5 come back unchanged. A stated length of 0xFFFFFFF0
  // is cut to the bytes that precede the trailer.
  const Case cases[] = {
      {"valid", ks_test::bsf_file(data), nullptr, 22050, static_cast<uint32_t>(data.size())},
      {"127 bytes", std::vector<uint8_t>(127, 0), "Illegal BSF file format for", 0, 0},
      {"the trailer alone", trailer([](ks_test::BsfTrailer&) {}), nullptr, 22050, static_cast<uint32_t>(data.size())},
      {"the magic elsewhere", magic_elsewhere, "Illegal BSF file format for", 0, 0},
      {"type 1", trailer([](ks_test::BsfTrailer& t) { t.type = 1; }), "Unsupported BSF file type in", 0, 0},
      {"rate code 0", trailer([](ks_test::BsfTrailer& t) { t.rate_code = 0; }), nullptr, 0,
       static_cast<uint32_t>(data.size())},
      {"rate code 44", trailer([](ks_test::BsfTrailer& t) { t.rate_code = 44; }), nullptr, 44100,
       static_cast<uint32_t>(data.size())},
      {"rate code -5", trailer([](ks_test::BsfTrailer& t) { t.rate_code = -5; }), nullptr, -5,
       static_cast<uint32_t>(data.size())},
      {"a data length past the trailer", trailer([](ks_test::BsfTrailer& t) { t.data_length = 0xFFFFFFF0; }), nullptr,
       22050, static_cast<uint32_t>(data.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_wav("s.bsf", std::string(c.name) == "the trailer alone" ? ks_test::bsf_file({}, {}) : c.bytes);
    ks_test::OutputCapture out;
    BSFArchive a;
    const bool opened = a.Open("s.bsf", false);
    const std::string text = out.text();
    EXPECT_EQ(opened, c.warning == nullptr) << text;
    EXPECT_EQ(a.IsOpen(), opened);
    if (c.warning) {
      EXPECT_NE(text.find(std::string(c.warning) + " s.bsf"), std::string::npos) << text;
      continue;
    }
    EXPECT_EQ(a.SampleRate(), c.rate);
    if (std::string(c.name) == "the trailer alone") {
      EXPECT_EQ(a.DataLength(), 0u);
      continue;
    }
    EXPECT_EQ(a.DataLength(), c.data_length);
    EXPECT_STREQ(a.Title(), "test");
    std::vector<uint8_t> back(data.size());
    EXPECT_EQ(a.Read(back.data(), static_cast<int>(back.size())), static_cast<int>(back.size()));
    EXPECT_EQ(back, data);
  }
}

TEST_F(StreamTest, AStreamInsideAHogArchivePlaysLikeALooseOne) {
  const std::vector<int16_t> pcm = ramp(500, 3);
  const std::vector<uint8_t> file = ks_test::bsf_exact_file(pcm);
  // The stream lies between two other members, and the last one contains the text BSF1, so the
  // trailer has to be found from the end of the member and not from the end of the archive.
  const std::string hog = dir_.write(
      "music.hog",
      ks_test::hog2_bytes({ks_test::hog_text("aaa.txt", std::string(300, 'a')), ks_test::HogFile("song.bsf", file),
                           ks_test::hog_text("zzz.txt", "BSF1 at the end")}));
  const int lib = cf_MountLibrary(hog);
  ASSERT_GT(lib, 0);
  BSFArchive a;
  ASSERT_TRUE(a.Open("song.bsf", false));
  EXPECT_EQ(a.DataLength(), file.size() - 128);
  a.Close();
  AudioStream s;
  ASSERT_TRUE(s.Open("song.bsf"));
  ASSERT_TRUE(s.Play());
  EXPECT_EQ(First(s.GetSoundHandle()), pcm);
  cf_UnmountLibrary(lib);
}

// ---- The player ----

TEST_F(StreamTest, StreamsThatCannotPlayAreRefusedWithAWarning) {
  const std::vector<uint8_t> mono = ks_test::adec_exact_stream(ramp(100));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* warning;
  };
  auto file = [](const std::vector<uint8_t>& data, void (*edit)(ks_test::BsfTrailer&)) {
    ks_test::BsfTrailer t;
    edit(t);
    return ks_test::bsf_file(data, t);
  };
  // The case with one value has valid block data, but one value is less than a stereo frame, so
  // its length in whole frames is 0.
  const Case cases[] = {
      {"compression 2", file(mono, [](ks_test::BsfTrailer& t) { t.compression = 2; }), "Unsupported BSF compression 2"},
      {"flags 0x05", file(mono, [](ks_test::BsfTrailer& t) { t.format_flags = 0x05; }),
       "Illegal BSF format flags 0x05"},
      {"not block data", file(std::vector<uint8_t>(64, 0x11), [](ks_test::BsfTrailer&) {}), "Illegal BSF (no valid"},
      {"one value of a stereo stream", file(ks_test::adec_exact_stream({5}, 2), [](ks_test::BsfTrailer&) {}),
       "Bad stream length 0"},
      {"under 128 bytes", std::vector<uint8_t>(100, 0), "Illegal BSF file format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_wav("bad.bsf", c.bytes);
    ks_test::OutputCapture out;
    AudioStream s;
    EXPECT_FALSE(s.Open("bad.bsf"));
    const std::string text = out.text();
    EXPECT_NE(text.find(c.warning), std::string::npos) << text;
    EXPECT_EQ(s.GetState(), STRM_CLOSED);
    EXPECT_FALSE(s.Play());
  }
  AudioStream s;
  EXPECT_FALSE(s.Open("missing.bsf"));
  EXPECT_FALSE(s.Open(""));
  // From here the player has no output, so even a valid file is refused. TearDown calls Shutdown a
  // second time.
  AudioStream::Shutdown();
  Write("fine.bsf", ramp(10));
  EXPECT_FALSE(s.Open("fine.bsf")) << "no stream opens without a sound output";
}

TEST_F(StreamTest, AShortSoundPlaysFromOneBufferAndClosesItselfWhenDone) {
  const std::vector<int16_t> pcm = ramp(30000);  // under 44100 frames: one buffer
  Write("short.bsf", pcm);
  AudioStream s;
  ASSERT_TRUE(s.Open("short.bsf", STRM_CLOSE_WHEN_DONE));
  EXPECT_TRUE(s.ReadyToPlay());
  EXPECT_EQ(s.GetBufferSize(), 60000u);
  ASSERT_TRUE(s.Play());
  const int h = s.GetSoundHandle();
  ASSERT_NE(h, -1);
  EXPECT_EQ(s.GetState(), STRM_STOPPING) << "the last buffer is out from the start";
  EXPECT_EQ(Mixing(h)->format, STREAM_FORMAT_16_MONO);
  EXPECT_EQ(Mixing(h)->priority, 5);
  EXPECT_EQ(First(h), pcm);
  std::vector<int16_t> more;
  EXPECT_FALSE(Take(h, more));
  AudioStream::Frame();
  EXPECT_EQ(s.GetState(), STRM_STOPPING) << "waits while the sound still plays";
  // Ending the sound only changes the fake output; the player notices it at its next Frame, and
  // then closes because of the flag.
  fake_.End(h);
  AudioStream::Frame();
  EXPECT_EQ(s.GetState(), STRM_CLOSED);
}

TEST_F(StreamTest, BuffersCarryTheWholeDataInOrderAndAReplayStartsOver) {
  // 66160 samples are 132320 bytes; a third is 44106.7, raised to 44108, or 22054 samples. That
  // gives two full buffers and a last one of 22052 samples.
  const std::vector<int16_t> pcm = ramp(3 * 22050 + 10);
  Write("three.bsf", pcm, 1);
  AudioStream s;
  ASSERT_TRUE(s.Open("three.bsf"));
  EXPECT_EQ(s.GetBufferSize(), 44108u) << "a third of the data, a multiple of 4";
  for (int run = 0; run < 2; run++) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(s.Play());
    const int h = s.GetSoundHandle();
    EXPECT_EQ(s.GetState(), STRM_PLAYING);
    std::vector<int16_t> heard = First(h);
    // Each Take is followed by a Frame, which refills the ring. Eight rounds are more than the
    // three buffers need, so the loop ends at the null buffer.
    for (int i = 0; i < 8 && Take(h, heard); i++) AudioStream::Frame();
    EXPECT_EQ(heard, pcm) << "every sample once, in order";
    EXPECT_EQ(s.GetState(), STRM_STOPPING);
    EXPECT_TRUE(s.ReachedEnd());
    EXPECT_FALSE(s.ReachedEnd()) << "cleared when read";
    // Only the first run lets its sound end. The second leaves it in the stopping state, so the
    // next Play has to stop the old sound itself, which the stop call with the id in before
    // proves.
    if (run == 0) {
      fake_.End(h);
      AudioStream::Frame();
      EXPECT_EQ(s.GetState(), STRM_STOPPED) << "not closed without the flag";
    }
  }
  // Stopping in the middle and playing again also starts from the first sample.
  const int before = s.GetSoundHandle();
  ASSERT_TRUE(s.Play());
  EXPECT_EQ(fake_.Calls("stop").back().id, before);
  std::vector<int16_t> heard = First(s.GetSoundHandle());
  ASSERT_TRUE(Take(s.GetSoundHandle(), heard));
  s.Stop();
  EXPECT_EQ(s.GetState(), STRM_STOPPED);
  ASSERT_TRUE(s.Play());
  EXPECT_EQ(First(s.GetSoundHandle()), std::vector<int16_t>(pcm.begin(), pcm.begin() + 22054));
}

TEST_F(StreamTest, LoopsRestartTheDataWithoutStoppingAndSoftStopsEndThePass) {
  const std::vector<int16_t> pcm = ramp(2 * 22050);  // two buffers of a second
  Write("loop.bsf", pcm);
  struct Case {
    int loop_count;  // as a caller sets it: 0 for ever, n plays n times
    int passes;      // heard before the stream stops by itself (0: never)
  };
  for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.loop_count);
    AudioStream s;
    ASSERT_TRUE(s.Open("loop.bsf"));
    s.SetLoopCount(c.loop_count);
    EXPECT_EQ(s.GetLoopCount(), c.loop_count);
    ASSERT_TRUE(s.Play());
    const int h = s.GetSoundHandle();
    std::vector<int16_t> heard = First(h);
    // Three passes are six buffers, so the counted cases run out before the limit of 20. The
    // endless one stops at the limit with 21 buffers heard, in the middle of a pass of two.
    for (int i = 0; i < 20 && Take(h, heard); i++) AudioStream::Frame();
    if (c.passes == 0) {
      EXPECT_EQ(s.GetState(), STRM_PLAYING) << "a stream looping for ever never stops by itself";
      int notify = -1;
      // A soft stop sets notify to 0 at once and the stream writes 1 through the same pointer at
      // Close, so the variable has to live until then.
      s.Stop(true, &notify);
      EXPECT_EQ(notify, 0);
      EXPECT_EQ(s.GetState(), STRM_PLAYING);
      const size_t at_stop = heard.size();
      for (int i = 0; i < 20 && Take(h, heard); i++) AudioStream::Frame();
      EXPECT_EQ(s.GetState(), STRM_STOPPING);
      // With 21 buffers heard, one more completes the pass: 22 x 22050 = 11 x 44100 samples.
      // Together with the limit on the next line this rules out both a cut pass and an extra one.
      EXPECT_EQ(heard.size() % pcm.size(), 0u) << "the pass plays to its end";
      EXPECT_LE(heard.size() - at_stop, pcm.size());
      fake_.End(h);
      AudioStream::Frame();
      EXPECT_EQ(s.GetState(), STRM_STOPPED);
      EXPECT_EQ(notify, 0);
      s.Close();
      EXPECT_EQ(notify, 1) << "told once the stopped stream is closed";
      continue;
    }
    EXPECT_EQ(s.GetState(), STRM_STOPPING);
    std::vector<int16_t> expect;
    for (int p = 0; p < c.passes; p++) expect.insert(expect.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(heard, expect);
  }
}

TEST_F(StreamTest, PausingAndResumingGoThroughTheSoundOutput) {
  Write("a.bsf", ramp(2 * 22050));
  AudioStream s;
  ASSERT_TRUE(s.Open("a.bsf"));
  AudioStream::PauseAll();
  EXPECT_TRUE(fake_.Calls("pause1").empty()) << "nothing listed plays";
  ASSERT_TRUE(s.Play());
  AudioStream::PauseAll();
  // The second call finds the stream paused already and must not reach the output again.
  AudioStream::PauseAll();
  EXPECT_EQ(s.GetState(), STRM_PAUSED);
  ASSERT_EQ(fake_.Calls("pause1").size(), 1u);
  EXPECT_EQ(fake_.Calls("pause1")[0].id, s.GetSoundHandle());
  AudioStream::ResumeAll();
  EXPECT_EQ(s.GetState(), STRM_PLAYING);
  ASSERT_EQ(fake_.Calls("resume1").size(), 1u);
  s.SetVolume(0.25f);
  ASSERT_EQ(fake_.Calls("adjust2d").size(), 1u);
  EXPECT_EQ(fake_.Calls("adjust2d")[0].volume, 0.25f);
}

TEST_F(StreamTest, FourStreamsPlayAtOnceAndFailedStartsLeaveNoTrace) {
  // Lets debug messages through to the captures below; TearDown restores the usual threshold.
  Log_threshold = KS_LOG_DEBUG;
  // Will hold one stream more than the player has places. Each is held by pointer, so the growing
  // vector does not move the streams.
  std::vector<std::unique_ptr<AudioStream>> streams;
  for (int i = 0; i < 5; i++) {
    Write("s" + std::to_string(i) + ".bsf", ramp(2 * 22050, i));
    streams.push_back(std::make_unique<AudioStream>());
    ASSERT_TRUE(streams.back()->Open(("s" + std::to_string(i) + ".bsf").c_str()));
  }
  // The sound output refuses: the starts fail and take no place in the list, at once or at the
  // next frame.
  fake_.refuse_plays = true;
  // Two rounds of four failures: if a failed start kept its place, the four places would be gone
  // and the second round would fail with a different message.
  for (int round = 0; round < 2; round++) {
    for (int i = 0; i < 4; i++) {
      ks_test::OutputCapture out;
      EXPECT_FALSE(streams[static_cast<size_t>(i)]->Play()) << i;
      EXPECT_NE(out.text().find("STRMAUD:Eh? this should be reserved??"), std::string::npos);
      EXPECT_EQ(streams[static_cast<size_t>(i)]->GetActiveSlot(), -1);
    }
    // A pending Play reports success before the output has accepted anything. The start is tried
    // in the next Frame, where the refusal has to clear the place again.
    for (int i = 0; i < 4; i++) EXPECT_TRUE(streams[static_cast<size_t>(i)]->Play(true)) << "pending start";
    AudioStream::Frame();
    for (int i = 0; i < 4; i++) EXPECT_EQ(streams[static_cast<size_t>(i)]->GetActiveSlot(), -1);
  }
  fake_.refuse_plays = false;
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(streams[static_cast<size_t>(i)]->Play()) << i;
    EXPECT_EQ(streams[static_cast<size_t>(i)]->GetActiveSlot(), i);
  }
  {
    ks_test::OutputCapture out;
    EXPECT_FALSE(streams[4]->Play());
    EXPECT_NE(out.text().find("AudioStream queue filled!"), std::string::npos);
  }
  // Slot 1 is the only free place now, so the fifth stream gets index 1, and
  // GetStreamFileSoundHandle finds its sound by that index.
  streams[1]->Stop();
  EXPECT_TRUE(streams[4]->Play()) << "a stopped stream frees its place";
  EXPECT_EQ(streams[4]->GetActiveSlot(), 1);
  EXPECT_EQ(GetStreamFileSoundHandle(1), streams[4]->GetSoundHandle());
  EXPECT_EQ(GetStreamFileSoundHandle(-1), -1);
  EXPECT_EQ(GetStreamFileSoundHandle(4), -1);
}

TEST_F(StreamTest, AnUnderrunStopsTheStream) {
  Write("u.bsf", ramp(5 * 44100));  // five buffers: the ring holds four
  AudioStream s;
  ASSERT_TRUE(s.Open("u.bsf"));
  ASSERT_TRUE(s.Play());
  std::vector<int16_t> heard;
  // The first buffer went out with the play. The ring's other three are taken without a Frame in
  // between, so nothing is refilled and the fourth request finds it empty although data remain.
  for (int i = 0; i < 3; i++) ASSERT_TRUE(Take(s.GetSoundHandle(), heard));
  EXPECT_FALSE(Take(s.GetSoundHandle(), heard)) << "no frame refilled the ring";
  // Running dry gives STRM_STOPPED, unlike handing out the last buffer of the data, which gives
  // STRM_STOPPING.
  EXPECT_EQ(s.GetState(), STRM_STOPPED);
  AudioStream::Frame();
  EXPECT_EQ(s.GetState(), STRM_STOPPED) << "not resumed by itself";
}

TEST_F(StreamTest, FormatFlagsThatDisagreeWithTheDataGiveWayToIt) {
  struct Case {
    uint8_t flags;
    uint32_t channels;
    uint16_t format;
  };
  for (const Case& c : {Case{0x00, 1, STREAM_FORMAT_16_MONO}, Case{0x10, 2, STREAM_FORMAT_16_STEREO},
                        Case{0x11, 1, STREAM_FORMAT_16_MONO}, Case{0x11, 2, STREAM_FORMAT_16_STEREO}}) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    ks_test::BsfTrailer t;
    t.format_flags = c.flags;
    const std::vector<int16_t> pcm = ramp(400);
    write_wav("f.bsf", ks_test::bsf_file(ks_test::adec_exact_stream(pcm, c.channels), t));
    ks_test::OutputCapture out;
    AudioStream s;
    ASSERT_TRUE(s.Open("f.bsf"));
    // 0x01 fits one channel and 0x11 two, so only the last case agrees. The others still open and
    // play in the format of the data, with a message containing "disagree".
    const bool agree = c.flags == (c.channels == 2 ? 0x11 : 0x01);
    EXPECT_EQ(out.text().find("disagree") == std::string::npos, agree);
    ASSERT_TRUE(s.Play());
    EXPECT_EQ(Mixing(s.GetSoundHandle())->format, c.format);
    EXPECT_EQ(First(s.GetSoundHandle()), pcm);
  }
}

TEST_F(StreamTest, MeasuresAreCountedWholeUnderTheClock) {
  Write("m.bsf", ramp(4 * 22050), 1, 11025);  // half-second measures
  AudioStream s;
  ASSERT_TRUE(s.Open("m.bsf"));
  EXPECT_EQ(s.GetMeasureLength()->samples, 11025u);
  ASSERT_TRUE(s.Play());
  std::vector<uint32_t> counts;
  for (int frame = 0; frame < 8; frame++) {
    Advance(0.2);
    AudioStream::Frame();
    counts.push_back(s.GetMeasureCount());
  }
  // The frames fall at 0.2, 0.4 and so on up to 1.6 seconds, and the count is the time divided by
  // 0.5, rounded down: 1.0 gives 2, 1.4 still 2 and 1.6 gives 3. No buffer is taken, so the count
  // follows the clock and not the mixer.
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 2, 3}));
}

TEST_F(StreamTest, TheOneShotStreamPlaysANamedFileAndGivesItsSound) {
  const std::vector<int16_t> pcm = ramp(1000);
  Write("taunt.bsf", pcm);
  SetStreamFileMasterVolume(0.5f);
  const int slot = PlayStreamFile("taunt.bsf", 0.8f);
  ASSERT_GE(slot, 0);
  const int h = GetStreamFileSoundHandle(slot);
  ASSERT_NE(h, -1) << "started at once";
  // The volume sent out is the master volume times the stream's own: 0.5 x 0.8 = 0.4. Raising the
  // master to 1 below adjusts the playing sound to 1 x 0.8.
  EXPECT_FLOAT_EQ(Mixing(h)->left_volume, 0.4f);
  EXPECT_EQ(First(h), pcm);
  SetStreamFileMasterVolume(1.0f);
  ASSERT_FALSE(fake_.Calls("adjust2d").empty());
  EXPECT_FLOAT_EQ(fake_.Calls("adjust2d").back().volume, 0.8f);
  EXPECT_EQ(PlayStreamFile("missing.bsf", 1.0f), -1);
  EXPECT_EQ(GetStreamFileSoundHandle(slot), -1) << "the one-shot stream was closed for the new file";

  const int again = PlayStreamFile("taunt.bsf", 1.0f);
  ASSERT_GE(again, 0);
  StopStreamFile(again);
  EXPECT_EQ(GetStreamFileSoundHandle(again), -1);
  EXPECT_EQ(fake_.Calls("stop").back().immediately, true);

  // Played to its end, it closes itself.
  const int last = PlayStreamFile("taunt.bsf", 1.0f);
  const int handle = GetStreamFileSoundHandle(last);
  // 1000 samples fit in the buffer handed over with the play, so no Take is needed before the
  // sound ends; the next Frame then closes the stream.
  fake_.End(handle);
  AudioStream::Frame();
  EXPECT_EQ(GetStreamFileSoundHandle(last), -1);
}

}  // namespace
