// The software mixer called directly on buffers: every source kind and interpolation mode sample by
// sample, volumes, clipping, one-shot ends, loops, streams and the error paths.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "sound/lnxsound.h"
#include "sound/mixer.h"
#include "sound/sound_files.h"
#include "sound/tests/sound_test_support.h"

namespace {

using ks_test::OutputCapture;

// What the mixer reported through its callbacks.
int32_t Reported_code = 0;
// Globals, because the mixer takes plain function pointers with no place for a test object. SetUp
// clears them for each test.
std::string Reported_text;
void record_code(int32_t code) { Reported_code = code; }
void record_text(const char* fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  // Cuts a longer message at 511 characters instead of writing past the array.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Appends, so a message sent in several calls is compared as one text, and an unexpected second
  // report would show as well.
  Reported_text += text;
}

constexpr int16_t J = 30000;  // junk between the samples an interpolation mode reads

// Fixture that runs the mixer without a device or an audio thread. A test puts samples into the
// sound tables, fills a slot with start() and calls mix(), which runs one callback on the test's
// own thread, so the result is the same on every run.
class MixerTest : public ks_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    Reported_code = 0;
    Reported_text.clear();
    error_.store(0);
    // The mixer gets the addresses of the slot table and of error_, so what a test writes there
    // takes effect at the next mix() without another Initialize.
    mixer_init_params params{SOUND_MIXER_RATE, SOUND_MIXER_ALIGNMENT, &count_, Mixer_slots,
                             record_code,      record_text,           &error_, &ll_};
    ASSERT_TRUE(mixer_.Initialize(params));
  }

  // A sound whose file holds these 16-bit (or 8-bit) samples, padded as the loader pads them.
  int sound16(const std::vector<int16_t>& x) {
    int f = TakeSoundFileSlot();
    // Rounds up to the next length that is one more than a multiple of 4: 4 becomes 5, 5 stays 5,
    // 6 becomes 9. The last index is then a multiple of 4, so interpolating between samples 4
    // apart has an end point inside the buffer.
    int n = static_cast<int>(x.size()), padded = n + (5 - n % 4) % 4;
    SoundFiles[f].sample_16bit = new int16_t[padded]();
    std::copy(x.begin(), x.end(), SoundFiles[f].sample_16bit);
    // The real length, where a one-shot ends; buffer_samples also counts the padding.
    SoundFiles[f].file_samples = n;
    SoundFiles[f].buffer_samples = padded;
    return sound_for(f);
  }
  int sound8(const std::vector<uint8_t>& b) {
    int f = TakeSoundFileSlot();
    int n = static_cast<int>(b.size()), padded = n + (5 - n % 4) % 4;
    SoundFiles[f].sample_8bit = new uint8_t[padded];
    // 128 is silence in unsigned 8-bit samples; zeros here would be the lowest value and could be
    // heard as a click.
    std::fill(SoundFiles[f].sample_8bit, SoundFiles[f].sample_8bit + padded, 128);
    std::copy(b.begin(), b.end(), SoundFiles[f].sample_8bit);
    SoundFiles[f].file_samples = n;
    SoundFiles[f].buffer_samples = padded;
    return sound_for(f);
  }
  int sound_for(int file) {
    int s = TakeSoundSlot();
    Sounds[s].sample_index = file;
    return s;
  }

  // Puts a sound (or, with sound -1, a stream) into a slot as a start would.
  void start(int slot, sound_play_state* pi, int sound, uint8_t flags, int loop_start = 0, int loop_end = 0) {
    mixer_slot& m = Mixer_slots[slot];
    m.play_info = pi;
    m.sound = sound;
    // The id a first start would give this slot: counter 1 in the upper part, slot number in the
    // low 8 bits.
    m.id = 0x100 + slot;
    m.loop_start = loop_start;
    m.loop_end = loop_end;
    // Written last, because a nonzero value is what makes the slot live for the mixer; the other
    // fields have to be in place by then.
    m.flags.store(flags);
  }

  // One callback of `frames` frames; the buffer starts full of junk, as a device's would.
  std::vector<int16_t> mix(int frames) {
    // Two samples per frame, left then right. The junk value shows whether the mixer overwrites
    // the buffer or merely adds to it.
    std::vector<int16_t> out(2 * frames, 12345);
    mixer_.StreamMixer(reinterpret_cast<uint8_t*>(out.data()), frames * 4);
    return out;
  }

  // Everything not set here is zero: position at the start, no stream buffer and no callback.
  static sound_play_state play(float left = 1.0f, float right = 1.0f, uint8_t mode = 0) {
    sound_play_state pi{};
    pi.left_volume = left;
    pi.right_volume = right;
    pi.interpolation_mode = mode;
    pi.pitch_factor = 1.0f;
    return pi;
  }

  // Passed to Initialize as the mixer's owner; it is not opened. Declared before mixer_, so it is
  // destroyed after it.
  lnxsound ll_;
  software_mixer mixer_;
  int32_t count_ = MAX_MIXER_SLOTS;
  std::atomic<int32_t> error_{0};
};

// Even with nothing to play, each sample of the junk has to be replaced by 0.
TEST_F(MixerTest, SilenceWithoutSlots) {
  for (int16_t v : mix(64)) ASSERT_EQ(v, 0);
}

// One table per source kind and mode: each case plays a one-shot sample from position 0 and gives
// the left and right output of every frame.
struct ModeCase {
  const char* what;
  bool eight_bit;
  std::vector<int> source;  // 16-bit values or 8-bit bytes
  uint8_t mode;
  float left, right;
  // Frames beyond these lists are expected to be silent.
  std::vector<int> out_left, out_right;
};

TEST_F(MixerTest, EachModeSampleBySample) {
  // Mode 0 plays each sample, mode 1 reads every second one and puts the midpoint between, modes 2
  // and 4 read every fourth and put three steps between. The junk J sits at the skipped positions,
  // so reading one would spoil the result. Eight-bit values count as (b - 128) * 256: 255 gives
  // 32512, and 0 gives -32768, clipped to -32767. Scaling by volume truncates, -3 * 0.5 to -1, but
  // the midpoint of -1 and 0 rounds down to -1.
  const std::vector<ModeCase> cases = {
      {"16-bit mode 0, volumes and clipping",
       false,
       {100, -200, 300, -400, 32767, -32768},
       0,
       1.0f,
       0.5f,
       {100, -200, 300, -400, 32767, -32767},
       {50, -100, 150, -200, 16383, -16384}},
      {"16-bit mode 0 truncates towards zero", false, {-3, 3}, 0, 0.5f, 0.5f, {-1, 1}, {-1, 1}},
      {"16-bit mode 1 halves the rate",
       false,
       {0, J, 1000, J, 2000, J, 3000, J, 4000},
       1,
       1.0f,
       1.0f,
       {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000},
       {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000}},
      {"16-bit mode 1 rounds towards minus infinity", false, {-1, J, 0}, 1, 1.0f, 1.0f, {-1, -1, 0}, {-1, -1, 0}},
      {"16-bit mode 4 quarters the rate",
       false,
       {0, J, J, J, 1000, J, J, J, 2000},
       4,
       1.0f,
       1.0f,
       {0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000},
       {0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000}},
      {"16-bit mode 2 is quarter rate too",
       false,
       {-4000, J, J, J, 0},
       2,
       1.0f,
       0.0f,
       {-4000, -3000, -2000, -1000, 0},
       {0, 0, 0, 0, 0}},
      {"8-bit mode 0", true, {128, 255, 0, 130}, 0, 1.0f, 1.0f, {0, 32512, -32767, 512}, {0, 32512, -32767, 512}},
      {"8-bit mode 1", true, {128, 7, 132}, 1, 1.0f, 1.0f, {0, 512, 1024}, {0, 512, 1024}},
      {"8-bit mode 4", true, {128, 7, 7, 7, 132}, 4, 1.0f, 1.0f, {0, 256, 512, 768, 1024}, {0, 256, 512, 768, 1024}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties slots and tables, so no case hears or refers to what the one before it left.
    ks_test::reset_sound_state();
    int sound;
    if (c.eight_bit)
      sound = sound8(std::vector<uint8_t>(c.source.begin(), c.source.end()));
    else
      sound = sound16(std::vector<int16_t>(c.source.begin(), c.source.end()));
    sound_play_state pi = play(c.left, c.right, c.mode);
    // Slot 3 with 0 to 2 free: the mixer must go past free slots instead of stopping at the first.
    start(3, &pi, sound, MIXER_SLOT_ONCE);
    // Longer than the longest source of 9 samples, so the silence after the end is checked too.
    std::vector<int16_t> out = mix(16);
    for (size_t k = 0; k < 16; k++) {
      int left = k < c.out_left.size() ? c.out_left[k] : 0;
      int right = k < c.out_right.size() ? c.out_right[k] : 0;
      EXPECT_EQ(out[2 * k], left) << "frame " << k;
      EXPECT_EQ(out[2 * k + 1], right) << "frame " << k;
    }
    // The position moves one sample per frame in each mode. The skipped samples still take up
    // their frames, so a one-shot lasts as long in mode 4 as in mode 0.
    EXPECT_EQ(pi.position, static_cast<int>(c.source.size()));
    EXPECT_EQ(Mixer_slots[3].flags.load(), 0) << "a finished one-shot slot is free";
  }
}

// The sums are 65534, -65536, 40000 and -40000, all outside 16 bits. They have to be limited after
// adding; wrapping around would turn the first into -2.
TEST_F(MixerTest, SumsClipAtBothEndsAndNeverWriteMinus32768) {
  int sound = sound16({32767, -32768, 20000, -20000});
  sound_play_state a = play(), b = play();
  start(0, &a, sound, MIXER_SLOT_ONCE);
  start(1, &b, sound, MIXER_SLOT_ONCE);
  std::vector<int16_t> out = mix(4);
  EXPECT_EQ(out, (std::vector<int16_t>{32767, 32767, -32767, -32767, 32767, 32767, -32767, -32767}));
}

TEST_F(MixerTest, OneShotOf100SamplesEndsInsideTheCallback) {
  int shot = sound16(std::vector<int16_t>(100, 1000));
  int hum = sound16(std::vector<int16_t>(8, 10));
  // The looping sound is on the right only, so the left channel shows the one-shot alone and the
  // right one the sum.
  sound_play_state a = play(), b = play(0.0f, 1.0f);
  start(0, &a, shot, MIXER_SLOT_ONCE);
  start(1, &b, hum, MIXER_SLOT_LOOPING, 0, 7);
  // The one-shot ends after a tenth of this callback. From there on the other slot must go on
  // unchanged and the left side must be silent.
  std::vector<int16_t> out = mix(1024);
  for (int k = 0; k < 1024; k++) {
    ASSERT_EQ(out[2 * k], k < 100 ? 1000 : 0) << k;
    ASSERT_EQ(out[2 * k + 1], k < 100 ? 1010 : 10) << k;
  }
  EXPECT_EQ(Mixer_slots[0].flags.load(), 0);
  EXPECT_EQ(a.position, 100);
  EXPECT_EQ(Mixer_slots[1].flags.load(), MIXER_SLOT_LOOPING);
}

// Each sample holds its own index, so a value in the output tells which sample was played.
std::vector<int16_t> ramp(int n) {
  std::vector<int16_t> x;
  for (int i = 0; i < n; i++) x.push_back(static_cast<int16_t>(i));
  return x;
}

TEST_F(MixerTest, LoopPlaysTheStartOnceThenTheLoopAgainAndAgain) {
  // Loop 10..19 of 30 samples, mixed in callbacks of 7 frames so that passes end anywhere,
  // including exactly on a callback's end.
  int sound = sound16(ramp(30));
  sound_play_state pi = play();
  start(0, &pi, sound, MIXER_SLOT_LOOPING, 10, 19);
  std::vector<int> heard;
  for (int call = 0; call < 10; call++) {
    // The other passes end inside a callback, so the mixer has to carry its position from one call
    // to the next and jump back in the middle of a buffer.
    std::vector<int16_t> out = mix(call == 2 ? 6 : 7);  // 7 + 7 + 6 = 20: the first pass ends on a callback's end
    for (size_t k = 0; k < out.size(); k += 2) heard.push_back(out[k]);
  }
  // Frames 0 to 19 play samples 0 to 19. After that frame 20 plays sample 10, frame 29 sample 19
  // and frame 30 sample 10 again: the loop end itself is played, and the pass is 10 samples long.
  for (size_t k = 0; k < heard.size(); k++)
    ASSERT_EQ(heard[k], k < 20 ? static_cast<int>(k) : 10 + static_cast<int>(k - 20) % 10) << k;
  EXPECT_EQ(Mixer_slots[0].flags.load(), MIXER_SLOT_LOOPING);
}

// The loop end is inclusive, so 0..0 is a loop of one sample, not an empty one. It has to fill
// whole callbacks without running on into sample 1.
TEST_F(MixerTest, OneSampleLoopRepeatsItsSample) {
  int sound = sound16({500, 1, 2, 3});
  sound_play_state pi = play();
  start(0, &pi, sound, MIXER_SLOT_LOOPING, 0, 0);
  for (int call = 0; call < 3; call++) {
    std::vector<int16_t> out = mix(5);
    for (int k = 0; k < 5; k++) ASSERT_EQ(out[2 * k], 500) << call << " " << k;
  }
}

TEST_F(MixerTest, PositionBeyondTheLoopMovesBackOrPlaysOut) {
  int sound = sound16(ramp(30));
  // Loop 10..19, position 25: back by 9 to 16.
  sound_play_state pi = play();
  pi.position = 25;
  start(0, &pi, sound, MIXER_SLOT_LOOPING, 10, 19);
  std::vector<int16_t> out = mix(6);
  // Even indices are the left channel: out[6] is frame 3, the loop end 19, and out[8] is frame 4,
  // back at the loop start.
  EXPECT_EQ(out[0], 16);
  EXPECT_EQ(out[6], 19);
  EXPECT_EQ(out[8], 10);
  // Loop 5..5, position 8: no longer loops and plays on to the end of the samples.
  sound_play_state once = play();
  once.position = 8;
  start(1, &once, sound, MIXER_SLOT_LOOPING, 5, 5);
  // Clears the slots and the tables, so the sound has to be made again, and the first state is not
  // heard in the second half.
  ks_test::reset_sound_state();
  sound = sound16(ramp(30));
  start(0, &once, sound, MIXER_SLOT_LOOPING, 5, 5);
  out = mix(30);
  // From 8 to 29 there are 22 samples left. Moving back by 5 - 5 = 0 could not bring the position
  // into the loop, which is why the slot plays out and is freed.
  for (int k = 0; k < 22; k++) ASSERT_EQ(out[2 * k], 8 + k);
  EXPECT_EQ(out[2 * 22], 0);
  EXPECT_EQ(Mixer_slots[0].flags.load(), 0);
}

TEST_F(MixerTest, SilentOneShotStillEndsOnTime) {
  int sound = sound16(std::vector<int16_t>(100, 1000));
  sound_play_state loud = play(), silent = play(0.0f, 0.0f);
  start(0, &loud, sound, MIXER_SLOT_ONCE);
  start(1, &silent, sound, MIXER_SLOT_ONCE);
  // 60 of 100 samples: both are still playing, and the silent one has moved on just as far. The
  // second call passes sample 100 and ends both.
  mix(60);
  EXPECT_NE(Mixer_slots[0].flags.load(), 0);
  EXPECT_NE(Mixer_slots[1].flags.load(), 0);
  EXPECT_EQ(silent.position, 60);
  mix(60);
  EXPECT_EQ(Mixer_slots[0].flags.load(), 0);
  EXPECT_EQ(Mixer_slots[1].flags.load(), 0);
}

// A paused slot keeps its position and flags, so it can continue where it stopped.
TEST_F(MixerTest, PausedSlotsAreSkipped) {
  int sound = sound16({1000, 1000});
  sound_play_state pi = play();
  start(0, &pi, sound, MIXER_SLOT_ONCE | MIXER_SLOT_PAUSED);
  for (int16_t v : mix(4)) ASSERT_EQ(v, 0);
  EXPECT_EQ(pi.position, 0);
  EXPECT_EQ(Mixer_slots[0].flags.load(), MIXER_SLOT_ONCE | MIXER_SLOT_PAUSED);
}

// ---- Streams ----

// Hands out queued buffers, then none.
struct StreamFeed {
  std::deque<std::vector<uint8_t>> queue;
  // Owns the bytes last handed out, because the mixer reads them after next() has returned.
  std::vector<uint8_t> current;
  int calls = 0;
  // Static, to fit the plain function pointer in the play state; the feed itself comes back
  // through user_data.
  static void* next(void* user, int, int* bytes) {
    auto* feed = static_cast<StreamFeed*>(user);
    feed->calls++;
    // A null return is how a stream says it has no more data. The byte count is left alone in that
    // case.
    if (feed->queue.empty()) return nullptr;
    // Replaces the previous buffer, so the mixer must be done with that one before it asks for the
    // next.
    feed->current = std::move(feed->queue.front());
    feed->queue.pop_front();
    *bytes = static_cast<int>(feed->current.size());
    return feed->current.data();
  }
};

// The right side is the negative of the left, so swapped channels or a read shifted by one sample
// would show at once.
std::vector<uint8_t> stereo16(int frames, int first) {
  std::vector<int16_t> x;
  for (int k = 0; k < frames; k++) {
    x.push_back(static_cast<int16_t>(first + k));
    x.push_back(static_cast<int16_t>(-(first + k)));
  }
  return ks_test::wav_le16(x);
}

TEST_F(MixerTest, StreamOf4096ByteStereoBuffersEndsWithItsLastBuffer) {
  StreamFeed feed;
  feed.queue.push_back(stereo16(1024, 2000));
  std::vector<uint8_t> first = stereo16(1024, 0);
  sound_play_state pi = play();
  pi.format = STREAM_FORMAT_16_STEREO;
  pi.buffer = first.data();
  pi.byte_count = 4096;
  pi.stream_callback = StreamFeed::next;
  pi.user_data = &feed;
  start(0, &pi, -1, MIXER_SLOT_STREAM);

  // One callback covers both buffers of 1024 frames and 952 frames beyond. The change of buffer
  // has to happen in the middle of the output without a gap.
  std::vector<int16_t> out = mix(3000);
  for (int k = 0; k < 3000; k++) {
    int v = k < 1024 ? k : (k < 2048 ? 2000 + k - 1024 : 0);
    ASSERT_EQ(out[2 * k], v) << k;
    ASSERT_EQ(out[2 * k + 1], -v) << k;
  }
  // The first call brings the second buffer, the second call returns null.
  EXPECT_EQ(feed.calls, 2);
  EXPECT_EQ(Mixer_slots[0].flags.load(), 0) << "the stream ended at its last buffer's end";
}

TEST_F(MixerTest, StreamFormats) {
  struct Case {
    const char* what;
    uint16_t format;
    std::vector<uint8_t> bytes;
    std::vector<int> left, right;
  };
  // In stereo the bytes alternate left and right: 129, 127 gives 256 on the left and -256 on the
  // right. Mono goes to both sides. Five bytes of 16-bit stereo hold one frame of 4, and the spare
  // ninth is dropped rather than mixed as half a frame.
  const Case cases[] = {
      {"8-bit mono", STREAM_FORMAT_8_MONO, {129, 127, 128}, {256, -256, 0}, {256, -256, 0}},
      {"16-bit mono", STREAM_FORMAT_16_MONO, ks_test::wav_le16({5, -6}), {5, -6}, {5, -6}},
      {"8-bit stereo", STREAM_FORMAT_8_STEREO, {129, 127, 130, 126}, {256, 512}, {-256, -512}},
      {"16-bit stereo, a spare byte", STREAM_FORMAT_16_STEREO, {1, 0, 2, 0, 9}, {1}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty feed: the stream ends after the buffer it started with.
    StreamFeed feed;
    std::vector<uint8_t> bytes = c.bytes;
    sound_play_state pi = play(1.0f, 1.0f, 1);  // a stream mixes in mode 0 whatever the mode says
    pi.format = c.format;
    pi.buffer = bytes.data();
    pi.byte_count = static_cast<int>(bytes.size());
    pi.stream_callback = StreamFeed::next;
    pi.user_data = &feed;
    start(0, &pi, -1, MIXER_SLOT_STREAM);
    std::vector<int16_t> out = mix(8);
    for (size_t k = 0; k < 8; k++) {
      EXPECT_EQ(out[2 * k], k < c.left.size() ? c.left[k] : 0) << k;
      EXPECT_EQ(out[2 * k + 1], k < c.right.size() ? c.right[k] : 0) << k;
    }
    EXPECT_EQ(Mixer_slots[0].flags.load(), 0);
  }
}

TEST_F(MixerTest, StreamBufferShorterThanAFrameEndsTheStream) {
  StreamFeed feed;
  // A hundred of them, so that the single call counted below shows the stream ending at the first,
  // not after asking through the whole queue.
  for (int i = 0; i < 100; i++) feed.queue.push_back({1, 2, 3});  // 3 bytes: no 16-bit stereo frame
  std::vector<uint8_t> first = stereo16(2, 7);
  sound_play_state pi = play();
  pi.format = STREAM_FORMAT_16_STEREO;
  pi.buffer = first.data();
  pi.byte_count = static_cast<int>(first.size());
  pi.stream_callback = StreamFeed::next;
  pi.user_data = &feed;
  start(0, &pi, -1, MIXER_SLOT_STREAM);
  OutputCapture quiet;
  std::vector<int16_t> out = mix(16);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[2], 8);
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(feed.calls, 1);
  EXPECT_EQ(Mixer_slots[0].flags.load(), 0);
}

TEST_F(MixerTest, StreamWithoutCallbackEndsAtItsBuffersEnd) {
  std::vector<uint8_t> first = ks_test::wav_le16({40, 41});
  sound_play_state pi = play();
  pi.format = STREAM_FORMAT_16_MONO;
  pi.buffer = first.data();
  pi.byte_count = 4;
  // play() left the callback null, so at the end of the 2 mono samples there is nobody to ask for
  // more. The mixer logs this and frees the slot.
  start(0, &pi, -1, MIXER_SLOT_STREAM);
  OutputCapture log;
  std::vector<int16_t> out = mix(4);
  EXPECT_NE(log.text().find("SE: Callback/data is NULL"), std::string::npos);
  EXPECT_EQ(out, (std::vector<int16_t>{40, 40, 41, 41, 0, 0, 0, 0}));
  EXPECT_EQ(Mixer_slots[0].flags.load(), 0);
}

// ---- Errors ----

TEST_F(MixerTest, ErrorCodeSilencesTheOutput) {
  int sound = sound16({1000, 1000});
  sound_play_state pi = play();
  start(0, &pi, sound, MIXER_SLOT_ONCE);
  // The mixer reads this through the address it got in SetUp. The slot is fine, so the silence
  // comes from the code alone, and the position does not move.
  error_.store(SOUND_ERROR_NO_DATA);
  OutputCapture log;
  for (int16_t v : mix(4)) ASSERT_EQ(v, 0);
  EXPECT_NE(log.text().find("MIX: Mixer in error code -2"), std::string::npos);
  EXPECT_EQ(pi.position, 0);
}

// 6 bytes leave a remainder of 2 with an alignment of 4. The text arrives here as the mixer sends
// it, without the heading that lnxsound puts in front in its error_text.
TEST_F(MixerTest, MisalignedLengthReportsAnAlignmentError) {
  std::vector<uint8_t> buffer(6, 0x55);
  OutputCapture log;
  mixer_.StreamMixer(buffer.data(), 6);
  EXPECT_NE(log.text().find("MIX:Len is not aligned!"), std::string::npos);
  EXPECT_EQ(Reported_code, SOUND_ERROR_ALIGNMENT);
  EXPECT_EQ(Reported_text, "ASSERT((len % ll_sound_ptr->m_primary_alignment) == 0)\nLen:6 PrA:4");
}

TEST_F(MixerTest, SlotWithoutSampleDataIsFreedAndReported) {
  int sound = sound16({1});
  int file = Sounds[sound].sample_index;
  std::snprintf(SoundFiles[file].name, sizeof SoundFiles[file].name, "gone.wav");
  delete[] SoundFiles[file].sample_16bit;
  // Set to null so that the later clean-up of the tables does not free the samples twice, and so
  // the mixer sees that there are none.
  SoundFiles[file].sample_16bit = nullptr;
  sound_play_state pi = play();
  start(0, &pi, sound, MIXER_SLOT_ONCE);
  OutputCapture log;
  mix(4);
  std::string text = log.text();
  EXPECT_NE(text.find("sound file gone.wav didn't have data for samples."), std::string::npos);
  EXPECT_NE(text.find("MIX: No data for gone.wav"), std::string::npos);
  EXPECT_EQ(Reported_code, SOUND_ERROR_NO_DATA);
  EXPECT_EQ(Reported_text, "ASSERT(sample_16bit || sample_8bit)\nNo data found for sound file: gone.wav");
  // Freed as well as reported, so the same slot does not raise the error again at the next
  // callback.
  EXPECT_EQ(Mixer_slots[0].flags.load(), 0);
}

// SetUp has already initialized mixer_, so even the same valid values are refused the second time.
TEST_F(MixerTest, InitializeOnceAndOnlyWithAnOwner) {
  mixer_init_params params{SOUND_MIXER_RATE, SOUND_MIXER_ALIGNMENT, &count_, Mixer_slots,
                           record_code,      record_text,           &error_, &ll_};
  OutputCapture log;
  EXPECT_FALSE(mixer_.Initialize(params));
  software_mixer fresh;
  // The one value changed: the other parameters are those that worked in SetUp, so the missing
  // owner is the cause of the refusal.
  params.ll_sound = nullptr;
  EXPECT_FALSE(fresh.Initialize(params));
  std::string text = log.text();
  EXPECT_NE(text.find("Mixer: Already Init"), std::string::npos);
  EXPECT_NE(text.find("Mixer: Bad Value passed on init"), std::string::npos);
}

}  // namespace
