// The frame clock on a clock the test drives (nested pauses, measuring while paused, the cap's
// sleep, a clock that goes back), the frame statistics, pausing the game against recording sound
// and music fakes, and the frame rate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frame_time.h"
#include "common/game_time.h"
#include "platform/timer.h"
#include "files/cfile.h"
#include "gamesound/hlsound.h"
#include "sound/music.h"
#include "sound/sound_files.h"
#include "sound/tests/music_test_support.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"

namespace {

int64_t g_now = 0;
std::vector<int> g_sleeps;
std::vector<std::string> g_calls;

int64_t fake_now() { return g_now; }
// A sleep that lasts exactly as long as asked.
void fake_sleep(int ms) {
  g_sleeps.push_back(ms);
  g_now += ms;
}

class FrameClock : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    g_sleeps.clear();
    g_calls.clear();
    Frame_clock_now_ms = fake_now;
    Frame_clock_sleep_ms = fake_sleep;
    Frame_cap_ms = 16;
    Frametime = 0.1f;
    Demo_read_time = 0.0f;
    Frame_stats = frame_statistics{};
    Game_paused = 0;
    InitFrameTime();
  }
  void TearDown() override {
    InitFrameTime();
    Frame_clock_now_ms = timer_GetMilliseconds;
    Frame_clock_sleep_ms = timer_SleepMs;
    Frame_cap_ms = 16;
    Frametime = 0.1f;
    Frame_stats = frame_statistics{};
    Game_paused = 0;
    KSMusicEnd();
  }
};

// One step of a scripted run of the clock.
enum class Op { Advance, SetNow, Init, Calc, Pause, Resume, Cap };
struct Step {
  Op op;
  int64_t ms = 0;  // Advance: milliseconds to move on; SetNow: the new reading
};

void run(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    switch (s.op) {
      case Op::Advance: g_now += s.ms; break;
      case Op::SetNow: g_now = s.ms; break;
      case Op::Init: InitFrameTime(); break;
      case Op::Calc: CalcFrameTime(); break;
      case Op::Pause: PauseFrameTime(); break;
      case Op::Resume: ResumeFrameTime(); break;
      case Op::Cap: CapFrameRate(); break;
    }
  }
}

Step adv(int64_t ms) { return {Op::Advance, ms}; }
Step at(int64_t ms) { return {Op::SetNow, ms}; }
const Step kInit{Op::Init}, kCalc{Op::Calc}, kPause{Op::Pause}, kResume{Op::Resume}, kCap{Op::Cap};

TEST_F(FrameClock, MeasuresWholeMillisecondsWithPausedSpansTakenOut) {
  struct Case {
    const char* name;
    int cap_ms;
    std::vector<Step> steps;  // each run starts with the clock at 1000 just after InitFrameTime
    float frametime;          // Frametime after the steps (0.1 when never measured)
    std::vector<int> sleeps;  // the cap's sleeps, in order
  };
  const Case cases[] = {
      {"the first measurement counts from InitFrameTime", 16, {adv(25), kCalc}, 0.025f, {}},
      {"each measurement counts from the one before", 16, {adv(40), kCalc, adv(7), kCalc}, 0.007f, {}},
      {"no time passed gives 0", 16, {kCalc}, 0.0f, {}},
      {"two pauses need two resumes; the span between is not counted",
       16,
       {adv(5), kPause, adv(10), kPause, adv(20), kResume, adv(30), kResume, adv(7), kCalc},
       0.012f,
       {}},
      {"measuring while paused keeps the frame time", 16, {adv(10), kCalc, adv(5), kPause, adv(40), kCalc}, 0.010f, {}},
      {"after the resume the frame counts its unpaused part",
       16,
       {adv(10), kCalc, adv(5), kPause, adv(40), kCalc, kResume, adv(3), kCalc},
       0.008f,
       {}},
      {"a resume without a pause does nothing", 16, {adv(5), kResume, adv(5), kCalc}, 0.010f, {}},
      {"InitFrameTime drops open pauses", 16, {kPause, kPause, adv(50), kInit, adv(6), kCalc}, 0.006f, {}},
      {"a 5 ms frame sleeps 11 ms of the 16 ms cap", 16, {adv(5), kCap, kCalc}, 0.016f, {11}},
      {"a frame as long as the cap does not sleep", 16, {adv(16), kCap, kCalc}, 0.016f, {}},
      {"a frame longer than the cap does not sleep", 16, {adv(30), kCap, kCalc}, 0.030f, {}},
      {"a frame of exactly the longest step is kept", 16, {adv(250), kCalc}, 0.25f, {}},
      {"a stall of three seconds steps the game by the longest step only", 16, {adv(3000), kCalc}, 0.25f, {}},
      {"the frame after a stall is measured from the stall's end", 16, {adv(3000), kCalc, adv(20), kCalc}, 0.020f, {}},
      {"the cap counts from the last measurement", 16, {adv(9), kCalc, adv(4), kCap, kCalc}, 0.016f, {12}},
      {"a cap of 33 ms", 33, {adv(3), kCap, kCalc}, 0.033f, {30}},
      {"a clock that went back measures 0", 16, {at(900), kCalc}, 0.0f, {}},
      {"after going back the clock measures from the earlier reading", 16, {at(900), kCalc, adv(4), kCalc}, 0.004f, {}},
      {"a pause after the clock went back counts no elapsed time",
       16,
       {at(900), kPause, adv(10), kResume, adv(2), kCalc},
       0.002f,
       {}},
      {"after a pause the cap counts only the unpaused part",
       16,
       {adv(2), kPause, adv(100), kResume, kCap, kCalc},
       0.016f,
       {14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Frame_cap_ms = c.cap_ms;
    run(c.steps);
    EXPECT_FLOAT_EQ(Frametime, c.frametime);
    EXPECT_EQ(g_sleeps, c.sleeps);
  }
}

TEST_F(FrameClock, StatisticsTakeOutTheDemoReadTime) {
  // Each frame is compared raw against the stored values, which hold the frame time less the
  // demo read time; the first frame only ever becomes the fastest.
  Demo_read_time = 0.002f;
  for (int ms : {20, 10, 30, 25}) {
    g_now += ms;
    CalcFrameTime();
  }
  EXPECT_FLOAT_EQ(Frame_stats.fastest, 0.008f);
  EXPECT_FLOAT_EQ(Frame_stats.slowest, 0.028f);
  EXPECT_EQ(Frame_stats.count, 4);
  EXPECT_NEAR(Frame_stats.sum, 0.077f, 1e-6f);

  // A stall is counted as long as it was, though the game stepped less.
  g_now += 2000;
  CalcFrameTime();
  EXPECT_FLOAT_EQ(Frametime, MAX_FRAME_TIME);
  EXPECT_FLOAT_EQ(Frame_stats.slowest, 1.998f);

  // Frames not measured while paused are not counted.
  PauseFrameTime();
  g_now += 50;
  CalcFrameTime();
  EXPECT_EQ(Frame_stats.count, 5);
}

TEST_F(FrameClock, RunsOnTheSteadyClockByDefault) {
  TearDown();
  InitFrameTime();
  CapFrameRate();
  CalcFrameTime();
  // Whole milliseconds, and the cap held the frame to at least its interval.
  const float ms = Frametime * 1000.0f;
  EXPECT_GE(ms, 16.0f);
  EXPECT_NEAR(ms, static_cast<float>(static_cast<int>(ms + 0.5f)), 1e-3f);
}

TEST_F(FrameClock, PauseAndResumeStopAndRestartSoundsMusicAndClockTogether) {
  // The sound system runs on a recording output; a 2D sound tells whether new sounds are blocked.
  ClearSoundTables();
  const int click = ks_test::AddFakeSound("click", 100, 0);
  ks_test::ScopedFakeSound sound;
  ASSERT_TRUE(sound.started);
  // The music plays a tune on the same output: its stream's pause and resume are the music's.
  ks_test::TempDir music_dir{"ks-frame-music"};
  ASSERT_TRUE(cf_AddSearchPath(music_dir.path()));
  static int music_sound;
  music_sound = ks_test::StartPlayingMusic(music_dir);
  ASSERT_NE(music_sound, -1);
  sound->observer = [](const ks_test::FakeSoundCall& call) {
    if (call.op == "pause1" && call.id == music_sound) g_calls.push_back("music pause");
    if (call.op == "resume1" && call.id == music_sound) g_calls.push_back("music resume");
    if (call.op == "pause")
      g_calls.push_back(Sound_system.Play2dSound(1) == -1 ? "sounds pause blocking" : "sounds pause");
    if (call.op == "resume") g_calls.push_back("sounds resume");
  };
  ASSERT_EQ(click, 1);

  struct Case {
    const char* name;
    std::vector<void (*)()> calls;  // run with 10 ms between calls, after a 5 ms start of frame
    uint8_t paused;
    std::vector<std::string> heard;
    float frametime;  // measured 3 ms after the last call (0.1 when the clock stays paused)
  };
  const Case cases[] = {
      {"pause", {PauseGame}, 1, {"music pause", "sounds pause"}, 0.1f},
      {"pause then resume",
       {PauseGame, ResumeGame},
       0,
       {"music pause", "sounds pause", "sounds resume", "music resume"},
       0.008f},
      {"a screenshot's clock pause inside the game's pause",
       {PauseGame, PauseFrameTime, ResumeGame},
       0,
       {"music pause", "sounds pause", "sounds resume", "music resume"},
       0.1f},
      {"the game resumes inside a clock pause",
       {PauseFrameTime, PauseGame, ResumeGame, ResumeFrameTime},
       0,
       {"music pause", "sounds pause", "sounds resume", "music resume"},
       0.008f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    g_now += 5;
    for (size_t i = 0; i < c.calls.size(); i++) {
      if (i) g_now += 10;
      c.calls[i]();
    }
    g_now += 3;
    CalcFrameTime();
    EXPECT_EQ(Game_paused, c.paused);
    EXPECT_EQ(g_calls, c.heard);
    EXPECT_FLOAT_EQ(Frametime, c.frametime);
    Sound_system.ResumeSounds();
  }
  sound->observer = nullptr;
  KSMusicEnd();
  cf_ClearSearchPaths();
  ClearSoundTables();
}

TEST_F(FrameClock, FrameRateReadsALocalCopyOfTheFrameTime) {
  const struct {
    float frametime;
    float rate;
  } cases[] = {{0.0f, 10.0f}, {0.016f, 62.5f}, {0.5f, 2.0f}, {0.1f, 10.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frametime);
    Frametime = c.frametime;
    EXPECT_FLOAT_EQ(GetFrameRate(), c.rate);
    EXPECT_EQ(Frametime, c.frametime);
  }
}

}  // namespace
