// The voice queue played frame by frame on the recording sound output: sound-table voices through
// the high-level sound system, stream voices on the real one-shot stream under the settable clock.
// Each case is a script of queued voices, frames and ends of the sounds playing, and what was heard.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/settings.h"
#include "gamesound/hlsound.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "sound/audio_stream.h"
#include "sound/tests/sound_test_support.h"
#include "sound/voices.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/output_capture.h"
#include "tests/support/sound_fake.h"

namespace {

using ks_test::FakeSound;
using ks_test::FakeSoundCall;

int64_t g_now_ns = 0;
const timer_test_clock kClock{[] { return g_now_ns; }, nullptr};

// What the sound output was asked: a voice's name when it starts ("stream" for a stream), "stop"
// when a sound still playing is stopped.
std::vector<std::string>* g_heard = nullptr;

void Hear(const FakeSoundCall& c) {
  FakeSound* fake = ks_test::CurrentFakeSound();
  if (!g_heard || !fake) return;
  if (c.op == "play2d") g_heard->push_back(Sounds[c.sound].name);
  if (c.op == "stream") g_heard->push_back("stream");
  if (c.op == "stop" && fake->playing.count(c.id)) g_heard->push_back("stop");
}

class VoiceTest : public ks_test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    g_now_ns = 0;
    timer_InstallTestClock(&kClock);
    sound_ = std::make_unique<ks_test::ScopedFakeSound>();
    ASSERT_TRUE(sound_->started);
    for (const char* name : {"A", "B", "C", "D", "E", "F", "P", "Q", VOICE_OVERFLOW_NAME})
      ASSERT_GT(ks_test::AddFakeSound(name, 22050, 0), 0);
    dir_.write("v.osf", ks_test::bsf_exact_file(std::vector<int16_t>(4410, 1000)));
    saved_ = Game_settings;
    g_heard = &heard_;
    (*sound_)->observer = Hear;
    ASSERT_TRUE(InitVoices());
  }
  void TearDown() override {
    CloseVoices();
    g_heard = nullptr;
    Game_settings = saved_;
    sound_.reset();
    timer_InstallTestClock(nullptr);
    Log_threshold = KS_LOG_INFO;
    SoundTest::TearDown();
  }

  // One frame of the game: the streams' step, then the voices'.
  void Frame() {
    g_now_ns += 50'000'000;
    AudioStream::Frame();
    UpdateVoices();
  }
  // Every sound playing comes to its end (a stream once the mixer has taken all its buffers).
  void EndAll() {
    FakeSound& fake = **sound_;
    const std::map<int, int> playing = fake.playing;
    for (const auto& [id, sound] : playing) {
      if (sound == -1) {
        sound_play_state* ps = fake.states.at(id);
        int bytes = 0;
        for (int i = 0; i < 100 && ps->stream_callback(ps->user_data, ps->stream_id, &bytes); i++) {
        }
      }
      fake.End(id);
    }
  }

  std::unique_ptr<ks_test::ScopedFakeSound> sound_;
  game_settings saved_;
  std::vector<std::string> heard_;
};

// A step of a case: 'q' PlayVoice(name, flags); 'f' a frame; 'e' the sounds end and a frame
// passes; 'r' the queue plays out (ten times an ending and a frame); 'p' "VoicePowerup" off;
// 'a' "VoiceAll" off.
struct Step {
  char op;
  const char* name = "";
  uint32_t flags = 0;
};
Step q(const char* name, uint32_t flags = 0) { return {'q', name, flags}; }
const Step f{'f'}, e{'e'}, r{'r'}, powerups_off{'p'}, all_off{'a'};

TEST_F(VoiceTest, QueueSequences) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> heard;
    bool active_at_end;
  };
  const uint32_t S = VF_SOUND;
  const Case cases[] = {
      {"three entries play one after another, each once the one before has ended",
       {q("A", S), q("B", S), q("C", S), f, f, f, e, f, e, e, e},
       {"A", "B", "C"},
       false},
      {"an interrupting voice stops the current one and empties the queue",
       {q("A", S), f, q("B", S), q("C", S), q("D", S | VF_INTERRUPT), r},
       {"A", "stop", "D"},
       false},
      {"an interrupting voice with none playing is queued behind the others",
       {q("A", S), q("B", S | VF_INTERRUPT), r},
       {"A", "B"},
       false},
      {"with \"VoicePowerup\" off powerup voices are dropped unless forced",
       {powerups_off, q("P", S | VF_POWERUP), q("A", S), q("F", S | VF_POWERUP | VF_FORCE), r},
       {"A", "F"},
       false},
      {"with \"VoiceAll\" off only forced voices play; the others are taken and dropped",
       {all_off, q("A", S), q("F", S | VF_FORCE), q("P", S | VF_POWERUP), r},
       {"F"},
       false},
      {"a fourth voice overflows the queue: the entry at the write position becomes \"Cheater!\"",
       {q("A", S), q("B", S), q("C", S), q("D", S), r},
       {"A", "B", VOICE_OVERFLOW_NAME},
       false},
      {"on overflow the powerup voices go; the overflow entry blocks the queue until it is taken",
       {q("A", S), q("P", S | VF_POWERUP), q("C", S), q("D", S), q("E", S), r, q("F", S), r},
       {"A", VOICE_OVERFLOW_NAME, "F"},
       false},
      {"a voice that cannot play ends at the next frame",
       {q("missing", S), q("nothere.osf"), q("A", S), r},
       {"A"},
       false},
      {"a stream voice plays until its stream has ended, then the next voice starts",
       {q("v.osf"), q("A", S), f, f, f, f, e, f, e},
       {"stream", "A"},
       false},
      {"a stream voice is still the current voice frames after it started", {q("v.osf"), f, f, f}, {"stream"}, true},
      {"an interrupting voice stops a stream voice",
       {q("v.osf"), f, q("A", S | VF_INTERRUPT), r},
       {"stream", "stop", "A"},
       false},
  };
  Log_threshold = KS_LOG_ERROR;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitVoices();
    Game_settings.powerup_voices = true;
    Game_settings.all_voices = true;
    heard_.clear();
    for (const Step& s : c.steps) {
      switch (s.op) {
        case 'q': PlayVoice(s.name, s.flags); break;
        case 'f': Frame(); break;
        case 'e':
          EndAll();
          Frame();
          break;
        case 'r':
          for (int i = 0; i < 10; i++) {
            EndAll();
            Frame();
          }
          break;
        case 'p': Game_settings.powerup_voices = false; break;
        case 'a': Game_settings.all_voices = false; break;
      }
    }
    EXPECT_EQ(heard_, c.heard);
    EXPECT_EQ(Current_voice.active, c.active_at_end);
    CloseVoices();
    EndAll();
    AudioStream::Frame();
  }
}

// The queue's own bookkeeping: the overflow entry's slot, the warning when no powerup voice can
// make room, and names cut to 259 characters.
TEST_F(VoiceTest, OverflowBookkeepingAndLongNames) {
  ks_test::OutputCapture log;
  VoiceQueue queue;
  queue.AddVoice("A", VF_SOUND);
  queue.AddVoice("B", VF_SOUND);
  queue.AddVoice("C", VF_SOUND);
  EXPECT_TRUE(queue.Full());
  queue.AddVoice("D", VF_SOUND);
  EXPECT_NE(log.text().find("Voice Warning: Buffer still full after clean (All Non-powerups voices in queue?)"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(queue.SpecialEntry(), 0);
  EXPECT_STREQ(queue.Name(0), VOICE_OVERFLOW_NAME);
  EXPECT_EQ(queue.Flags(0), VOICE_OVERFLOW_FLAGS);

  // Only the powerup voice goes; the one behind it moves down.
  VoiceQueue mixed;
  mixed.AddVoice("P", VF_SOUND | VF_POWERUP);
  mixed.AddVoice("B", VF_SOUND);
  mixed.AddVoice("C", VF_SOUND);
  mixed.Clear(true);
  EXPECT_FALSE(mixed.Full());
  EXPECT_STREQ(mixed.Name(0), "C");
  EXPECT_STREQ(mixed.Name(1), "B");
  EXPECT_FALSE(mixed.Used(2));

  VoiceQueue longer;
  const std::string name(400, 'n');
  longer.AddVoice(name.c_str(), 0);
  char out[VOICE_NAME_SIZE];
  uint32_t flags = 1;
  ASSERT_TRUE(longer.GetNextVoice(out, &flags));
  EXPECT_EQ(std::string(out), name.substr(0, VOICE_NAME_SIZE - 1));
  EXPECT_EQ(flags, 0u);
  EXPECT_FALSE(longer.GetNextVoice(out, &flags));
}

}  // namespace
