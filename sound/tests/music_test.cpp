// The music: theme files refused line by line and read into sections, and the sequencer with the
// level layer stepped frame by frame over the recording sound output, whose stream buffers the
// test takes as a mixer would: region changes, death and respawn, the two channels, pause and
// "-nomusic"; the channels' command queue.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/timer.h"
#include "sound/audio_stream.h"
#include "sound/music.h"
#include "sound/music_seq.h"
#include "sound/tests/sound_test_support.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/sound_fake.h"

namespace {

// Runs the real theme loader, sequencer and channels against a fake sound output and a clock moved
// by hand, so no device or real time is involved. Tests write a theme, start it and call Step,
// which advances the clock, lets the streams run, pulls buffers as a mixer would and then runs the
// music frame. The pulled samples are kept per sound id, and since a tune file holds one constant
// value, a sound's first sample tells which file it plays. Clock, sequencer and stream player are
// globals, so the fixture sets them up before a test and puts them back after it.
int64_t g_now_ns = 0;
// The lambda reads the global at each call, so time stands still until Step adds to it.
const timer_test_clock kClock{[] { return g_now_ns; }, nullptr};

// Two seconds of one value: two buffers of a second per pass.
std::vector<uint8_t> Tune(int16_t value) { return ks_test::bsf_exact_file(std::vector<int16_t>(2 * 22050, value)); }

// The fixture holds both ends of the chain: the fake output the streams play on, and a record of
// what was pulled from it. Tests judge the music by that record rather than by the sequencer's own
// account.
class MusicTest : public ks_test::SoundTest {
 protected:
  // The streams are given the fake output before the music comes on. The three tunes differ in
  // value (1000, 2000, 3000), which is what StepUntil and order_ use to tell them apart.
  void SetUp() override {
    SoundTest::SetUp();
    g_now_ns = 0;
    timer_InstallTestClock(&kClock);
    AudioStream::InitSystem(&fake_);
    KSMusicInit(true);
    KSMusicSetVolume(1.0f);
    write_wav("a.bsf", Tune(1000));
    write_wav("b.bsf", Tune(2000));
    write_wav("d.bsf", Tune(3000));
  }
  // The music ends while the stream player still has its output, so its sounds can be stopped
  // there. KSMusicInit(true) undoes a test that turned music off, and the log threshold goes back
  // to info after the test that opens it to debug.
  void TearDown() override {
    KSMusicEnd();
    KSMusicInit(true);
    AudioStream::Shutdown();
    timer_InstallTestClock(nullptr);
    Log_threshold = KS_LOG_INFO;
    SoundTest::TearDown();
  }

  // The header is put in front here, and the loader's line numbers leave it out: in "region",
  // "section idle", "plya" the bad line is reported as 3.
  void Theme(const std::string& body) {
    const std::string text = "[theme file]\n" + body;
    write_wav("t.bmf", std::vector<uint8_t>(text.begin(), text.end()));
  }
  // Loads the theme into the sequencer; the log it wrote.
  std::string Load(const std::string& body) {
    Theme(body);
    // The capture begins after the file is written, so the text holds what the loader logged. A
    // theme with bad lines still loads with true; the refusals show in the log and in the tables.
    ks_test::OutputCapture out;
    Music_seq.Prepare();
    EXPECT_TRUE(Music_seq.LoadTheme("t.bmf"));
    return out.text();
  }

  // One game frame: the streams' step, the mixer takes one buffer of each stream sound (a stream
  // that has none left ends its sound), then the music frame.
  void Step(bool dying = false, bool level_start = false) {
    // 50 ms, the same step as the frame_time of 0.05 handed to the music frame below; the two have
    // to change together.
    g_now_ns += 50'000'000;
    AudioStream::Frame();
    // The ids are copied out first, because ending a sound in the loop below changes the map being
    // walked.
    std::vector<int> ids;
    for (const auto& [id, sound] : fake_.playing)
      if (sound == -1) ids.push_back(id);
    for (int id : ids) {
      sound_play_state* pi = fake_.states.at(id);
      // A sound seen for the first time already holds its opening buffer, which never passes
      // through the callback, so it is recorded from the play state. In the same step the callback
      // then gives the next buffer: a two-second tune is heard whole, 44100 samples, after one
      // step.
      if (!heard_.count(id)) {
        const int16_t* s = static_cast<const int16_t*>(pi->buffer);
        heard_[id].assign(s, s + pi->byte_count / 2);
        order_.push_back(heard_[id].empty() ? 0 : heard_[id][0]);
        channels_.push_back(Music_seq.Channel());
      }
      int bytes = 0;
      // Null means the stream has nothing left. The sound is then noted in ran_out_, which lets a
      // test tell a song that ended by itself from one that was cut.
      const void* b = pi->stream_callback(pi->user_data, pi->stream_id, &bytes);
      if (!b) {
        ran_out_.insert(id);
        fake_.End(id);
        continue;
      }
      const int16_t* s = static_cast<const int16_t*>(b);
      heard_[id].insert(heard_[id].end(), s, s + bytes / 2);
    }
    // Cleared before each frame, so the song, section and timer that tests read afterwards were
    // written by this very frame.
    info_ = {};
    info_.frame_time = 0.05f;
    info_.player_dying = dying;
    info_.level_start = level_start;
    KSMusicDoFrame(&info_);
  }
  // Steps until a stream sound of the value has started (at most n frames); its id, or -1.
  int StepUntil(int16_t value, int n = 40, bool dying = false) {
    // The check comes before the step, so a sound already playing is found without a step, and n =
    // 3 finds one that starts within the next two. It must still be playing: an earlier sound of
    // the same tune that has ended is passed over.
    for (int i = 0; i < n; i++) {
      for (const auto& [id, samples] : heard_)
        if (!samples.empty() && samples[0] == value && fake_.playing.count(id)) return id;
      Step(dying);
    }
    return -1;
  }
  int StreamStarts() const { return static_cast<int>(fake_.Calls("stream").size()); }

  ks_test::FakeSound fake_;
  std::map<int, std::vector<int16_t>> heard_;  // by sound id
  std::set<int> ran_out_;                      // sounds that ended when their stream had no more
  std::vector<int16_t> order_;                 // the value of each stream sound as it started
  std::vector<int> channels_;                  // the sequencer's channel then
  // Input and output of the last music frame: Step sets the frame time and the player's state, the
  // music fills in the rest.
  music_frame_info info_{};
};

// Region 0 has an idle tune (a, for ever with lplc 0) and a death tune (d, once with lplc 1);
// region 1 has only an idle tune (b). After play the script stays on a bnif that names its own
// label, so the section does not run off its end while the tune plays.
const char* const kTwoRegions =
    "stream a.bsf$a\nstream b.bsf$b\nstream d.bsf$d\n"
    "region\nsection idle\nllpt a, lplc 0\nplay\nlabel h\nbnif h\nendsection\n"
    "section death\nllpt d, lplc 1\nplay\nlabel w\nbnif w\nendsection\nendregion\n"
    "region\nsection idle\nllpt b, lplc 0\nplay\nlabel h\nbnif h\nendsection\nendregion\n";

// ---- Theme files ----

TEST_F(MusicTest, BadLinesAreRefusedWithTheirLineNumbers) {
  // Repeats a line n times, to reach the loader's limits by count.
  auto lines = [](const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += line + "\n";
    return s;
  };
  std::string many_tracks;
  for (int i = 0; i < 65; i++) many_tracks += "stream a.bsf$t" + std::to_string(i) + "\n";
  std::string many_labels = "region\nsection idle\n";
  for (int i = 0; i < 257; i++) many_labels += "label l" + std::to_string(i) + "\n";
  const std::string long_name(255, 'x');
  struct Case {
    const char* name;
    std::string body;
    std::string message;  // after "Error in music file t.bmf line "
    size_t sections;      // sections loaded
  };
  const Case cases[] = {
      {"unknown keyword", "region\nsection idle\nplya\nendsection\nendregion\n", "3.", 1},
      {"a keyword with a comma", "region\nsection idle\nplay, goto top\nendsection\nendregion\n", "3.", 1},
      {"undefined symbol", "#calm a.bsf$a\nstream #calm\nstream #storm\n", "3.", 0},
      {"stream without '$'", "stream a.bsf\n", "1.", 0},
      {"stream in a directory", "stream ../x/a.bsf$a\n", "1.", 0},
      {"65th track", many_tracks, "65.", 0},
      {"257th label", many_labels + "endsection\nendregion\n", "259 (too many labels).", 1},
      {"1281st instruction", "region\nsection idle\n" + lines("inci", 1281) + "endsection\nendregion\n",
       "1283 (too many instructions).", 0},
      {"instruction pool full",
       "region\nsection idle\n" + lines("inci", 700) + "endsection\nsection death\n" + lines("inci", 700) +
           "endsection\nendregion\n",
       "1405 (failed to add section).", 1},
      {"string pool full", "region\nsection idle\n" + lines("llpt " + long_name, 9) + "endsection\nendregion\n", "11.",
       1},
      {"register 16", "region\nsection idle\ncompare r16\nendsection\nendregion\n", "3.", 1},
      {"register without r", "region\nsection idle\ncompare 3\nendsection\nendregion\n", "3.", 1},
      {"missing label", "region\nsection idle\ngoto nowhere\nendsection\nendregion\n", "3.", 1},
      {"label of another section",
       "region\nsection idle\nlabel top\ninci\nendsection\nsection death\ngoto top\nendsection\nendregion\n", "7.", 2},
      {"label of the next region",
       "region\nsection idle\ngoto far\nendsection\nendregion\nregion\nlabel far\nendregion\n", "3.", 1},
      {"label past the section's end", "region\nsection idle\ngoto after\nendsection\nlabel after\nendregion\n", "3.",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log = Load(c.body);
    EXPECT_NE(log.find("Error in music file t.bmf line " + c.message), std::string::npos) << log;
    EXPECT_EQ(Music_seq.Sections().size(), c.sections) << log;
  }
  // A full string pool leaves the track name null: "play" finds no track.
  Load("region\nsection idle\n" + lines("llpt " + long_name, 9) + "endsection\nendregion\n");
  // Index 8 is the ninth llpt: the instruction stays in the table without its name, while index 7,
  // the last whose name fitted, keeps it.
  EXPECT_EQ(Music_seq.Sections()[0]->instructions[8].text, nullptr);
  EXPECT_NE(Music_seq.Sections()[0]->instructions[7].text, nullptr);
  // This theme has no stream line, so nothing remains of the tracks that earlier loads put in the
  // table.
  EXPECT_EQ(Music_seq.Tracks().size(), 0u);
  Load(many_tracks);
  EXPECT_EQ(Music_seq.Tracks().size(), 64u);
  // A wrong header or no file: nothing loads.
  for (const char* text : {"[theme file] \nregion\n", "stream a.bsf$a\n"}) {
    // The first text has a blank after the closing bracket, the second no header at all: the
    // header has to match to the character.
    write_wav("h.bmf", std::vector<uint8_t>(text, text + std::strlen(text)));
    ks_test::OutputCapture out;
    Music_seq.Prepare();
    EXPECT_FALSE(Music_seq.LoadTheme("h.bmf"));
    EXPECT_NE(out.text().find("Unable to find requested theme h.bmf or bad file."), std::string::npos);
  }
  EXPECT_FALSE(Music_seq.Init("none.bmf"));
}

TEST_F(MusicTest, SectionsAreReadAsInstructionTables) {
  // Covers what one line can hold: several instructions parted by commas, "=" before a value, a
  // symbol in place of a number, and text after a semicolon. Two tracks of the same name are both
  // kept.
  const std::string log = Load(
      "@ a comment line\n"
      "stream a.bsf$calm\nstream b.bsf$calm\n"
      "#n 7\n"
      "region\n"
      "section idle\n"
      "label top\n"
      "llpt calm, lplc 0\n"
      "play ; goto top\n"
      "label hold\n"
      "lcmp=60, compare r5\n"
      "bgt hold\n"
      "seti #n; q2 whatever\n"
      "ifi 2, goto top\n"
      "ifi 3; play\n"
      "wait finished\n"
      "wait forever\n"
      "inci\n"
      "bnif hold\n"
      "endsection\n"
      "section battle\n"
      "inci\n"
      "label hold\n"
      "goto hold\n"
      "endsection\n"
      "endregion\n"
      "region\n"
      "section death\n"
      "label top\n"
      "goto top\n"
      "endsection\n"
      "endregion\n");
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  ASSERT_EQ(Music_seq.Tracks().size(), 2u);
  EXPECT_EQ(Music_seq.Tracks()[1].file, "b.bsf");
  ASSERT_EQ(Music_seq.Sections().size(), 3u);
  struct Row {
    int op, value;
    const char* text;
  };
  // Four rows stand before "hold", so bgt hold and bnif hold carry 4. Each play is followed by a
  // row 200, and row 201 closes an ifi line. After play and seti the text behind the semicolon
  // gives no row, but in "ifi 3; play" the play does. "#n" has become 7, and endsection adds the
  // closing row 3, for 20 in all.
  const std::vector<Row> idle{{7, 0, "calm"},   {8, 0, nullptr},   {2, 0, nullptr},   {200, 0, nullptr},
                              {6, 60, nullptr}, {5, 5, nullptr},   {16, 4, nullptr},  {10, 7, nullptr},
                              {11, 2, nullptr}, {19, 0, nullptr},  {201, 0, nullptr}, {11, 3, nullptr},
                              {2, 0, nullptr},  {200, 0, nullptr}, {201, 0, nullptr}, {20, 1, nullptr},
                              {20, 0, nullptr}, {9, 0, nullptr},   {18, 4, nullptr},  {3, 0, nullptr}};
  const music_section& s = *Music_seq.Sections()[0];
  EXPECT_EQ(s.region, 0);
  EXPECT_EQ(s.kind, MUSIC_SECTION_IDLE);
  ASSERT_EQ(s.count, static_cast<int>(idle.size()));
  for (size_t i = 0; i < idle.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(s.instructions[i].opcode, idle[i].op);
    EXPECT_EQ(s.instructions[i].value, idle[i].value);
    // Rows without a text are not checked for null here; the table's nullptr only means that
    // nothing is compared.
    if (idle[i].text) EXPECT_STREQ(s.instructions[i].text, idle[i].text);
  }
  // An unknown section name after "endsection" leaves no kind; labels resolve within their section.
  EXPECT_EQ(Music_seq.Sections()[1]->kind, MUSIC_SECTION_NONE);
  // One inci comes before this "hold", hence 1, where the idle section's label of that name is 4.
  EXPECT_EQ(Music_seq.Sections()[1]->instructions[1].value, 1) << "a label name reused: the section's own";
  const music_section& d = *Music_seq.Sections()[2];
  EXPECT_EQ(d.region, 1);
  EXPECT_EQ(d.kind, MUSIC_SECTION_DEATH);
  // The goto and the closing row that endsection adds.
  ASSERT_EQ(d.count, 2);
  EXPECT_EQ(d.instructions[0].opcode, MOP_GOTO);
  EXPECT_EQ(d.instructions[0].value, 0);
}

// ---- The sequencer and the level layer ----

TEST_F(MusicTest, AStartWhoseStreamIsMissingLogsEachStepInOrder) {
  Theme("stream missing.bsf$m\nregion\nsection idle\nllpt m, lplc 0\nplay\nlabel h\nbnif h\nendsection\nendregion\n");
  Log_threshold = KS_LOG_DEBUG;
  ks_test::OutputCapture out;
  KSMusicStart("t.bmf");
  for (int i = 0; i < 4; i++) Step();
  const std::string log = out.text();
  // Each search starts at the last match, so a message logged too early is not found and the order
  // is tested along with the texts.
  size_t at = 0;
  for (const char* m : {"Music system on.", "KSMUSIC: new region request processed.", "Starting pending song.",
                        "Preparing stream with missing.bsf on channel 1.",
                        "Error opening stream missing.bsf on channel 1.", "Error playing missing.bsf."}) {
    const size_t found = log.find(m, at);
    ASSERT_NE(found, std::string::npos) << m << " after " << at << " in\n" << log;
    at = found;
  }
  EXPECT_EQ(StreamStarts(), 0);
  EXPECT_TRUE(KSMusicIsOn()) << "the section goes on without music";
}

TEST_F(MusicTest, AScriptsRegionChangesAtThePassEndAMenusAtOnce) {
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate);
    // Both rounds share one fixture. Old samples would let StepUntil look at sounds of the first
    // round, and its closing KSMusicEnd leaves stop calls that the second round must not count.
    heard_.clear();
    order_.clear();
    fake_.calls.clear();
    Theme(kTwoRegions);
    KSMusicStart("t.bmf");
    ASSERT_TRUE(KSMusicIsOn());
    const int a = StepUntil(1000);
    ASSERT_NE(a, -1);
    EXPECT_STREQ(info_.playing_song, "a.bsf");
    EXPECT_EQ(KSMusicGetPlayingRegion(), 0);
    // Five frames on, the request falls well after the start of the song.
    for (int i = 0; i < 5; i++) Step();
    KSMusicRequestRegion(0, immediate);
    EXPECT_EQ(KSMusicGetPendingRegion(), -1) << "the region playing is not asked for again";
    KSMusicRequestRegion(1, immediate);
    EXPECT_EQ(KSMusicGetPendingRegion(), 1);
    const size_t before = heard_[a].size();
    Step();
    if (immediate) {
      ASSERT_FALSE(fake_.Calls("stop").empty());
      EXPECT_EQ(fake_.Calls("stop").back().id, a) << "the old song is cut";
      EXPECT_NE(StepUntil(2000, 3), -1) << "the new region plays from the next frame";
      // Less than one further pass of 44100 samples was heard, so the song did not play on to a
      // later pass end.
      EXPECT_LT(heard_[a].size(), before + 2 * 22050);
    } else {
      const int b = StepUntil(2000);
      ASSERT_NE(b, -1);
      // A pass is 44100 samples; a cut in the middle of one would leave a remainder.
      EXPECT_EQ(heard_[a].size() % (2 * 22050), 0u) << "the old song ended at the end of a pass";
      EXPECT_GT(heard_[a].size(), before);
      EXPECT_TRUE(ran_out_.count(a)) << "never cut: its sound ran out of buffers";
    }
    EXPECT_EQ(KSMusicGetPlayingRegion(), 1);
    EXPECT_EQ(info_.requested_section, MUSIC_SECTION_IDLE);
    KSMusicEnd();
    EXPECT_FALSE(KSMusicIsOn());
    EXPECT_EQ(fake_.playing.size(), 0u) << "ending the music stops its streams";
  }
}

TEST_F(MusicTest, DeathCutsInRespawnBringsIdleBackAndTheChannelsAlternate) {
  Theme(kTwoRegions);
  KSMusicStart("t.bmf");
  Step(false, true);  // the level's first frame
  ASSERT_NE(StepUntil(1000), -1);
  Step(true);
  EXPECT_EQ(info_.requested_section, MUSIC_SECTION_DEATH);
  // The player has to stay dying in these steps, as a living frame would ask for the idle section
  // again.
  const int d = StepUntil(3000, 4, true);
  ASSERT_NE(d, -1) << "the death section cuts in";
  for (int i = 0; i < 10; i++) Step(true);
  EXPECT_EQ(heard_[d].size(), 2u * 22050) << "the death tune plays once";
  EXPECT_EQ(fake_.playing.count(d), 0u);
  Step(false);
  EXPECT_EQ(info_.requested_section, MUSIC_SECTION_IDLE);
  // The first idle sound is no longer playing, so a match here is a new sound.
  ASSERT_NE(StepUntil(1000, 4), -1) << "idle again on respawn";
  EXPECT_EQ(order_, (std::vector<int16_t>{1000, 3000, 1000}));
  // Each new song takes the channel the last one did not use.
  EXPECT_EQ(channels_, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(Music_seq.GetRegister(1), 0);
  // The tune is found within four frames of the respawn, 0.2 seconds at most, while the test as a
  // whole has run more than ten frames.
  EXPECT_LT(info_.state_timer, 0.25f) << "the timer restarted with the idle section";
}

TEST_F(MusicTest, PauseAndResumeReachThePlayingStream) {
  Theme(kTwoRegions);
  KSMusicStart("t.bmf");
  const int a = StepUntil(1000);
  ASSERT_NE(a, -1);
  KSMusicPause();
  ASSERT_EQ(fake_.Calls("pause1").size(), 1u);
  EXPECT_EQ(fake_.Calls("pause1")[0].id, a);
  // Without an argument Channel gives the current channel's index, with one the channel itself.
  EXPECT_EQ(Music_seq.Channel(Music_seq.Channel()).player.GetState(), STRM_PAUSED);
  KSMusicResume();
  ASSERT_EQ(fake_.Calls("resume1").size(), 1u);
  EXPECT_EQ(fake_.Calls("resume1")[0].id, a);
  // Volume: 0 stops the music, raising it starts the idle section again.
  KSMusicSetVolume(0);
  EXPECT_FALSE(KSMusicIsOn());
  EXPECT_EQ(fake_.playing.count(a), 0u);
  KSMusicSetVolume(0.5f);
  EXPECT_TRUE(KSMusicIsOn());
  EXPECT_NE(StepUntil(1000, 4), -1);
  EXPECT_EQ(Music_seq.Channel(Music_seq.Channel()).player.GetVolume(), 0.5f);
}

TEST_F(MusicTest, NoMusicKeepsEveryStreamSilent) {
  // Replaces the true from SetUp, as the command line switch would; TearDown turns music on again.
  KSMusicInit(false);
  Theme(kTwoRegions);
  KSMusicStart("t.bmf");
  EXPECT_FALSE(KSMusicIsOn());
  for (int i = 0; i < 5; i++) Step(false, i == 0);
  // Going through 0 and up again is what restarts the music in the pause test, so it is tried here
  // against the switch.
  KSMusicSetVolume(0);
  KSMusicSetVolume(0.8f);
  EXPECT_FALSE(KSMusicIsOn()) << "raising the volume does not overrule -nomusic";
  KSMusicToggle();
  KSMusicEnable(true);
  for (int i = 0; i < 5; i++) Step();
  EXPECT_FALSE(KSMusicIsOn());
  EXPECT_EQ(StreamStarts(), 0);
  EXPECT_EQ(KSMusicGetVolume(), 0.8f);
  // No theme at all leaves music off too.
  KSMusicInit(true);
  KSMusicStart(nullptr);
  EXPECT_FALSE(KSMusicIsOn());
  KSMusicStart("absent.bmf");
  EXPECT_FALSE(KSMusicIsOn());
  // The theme takes the level's base name without its directory. Theme has written t.bmf, so that
  // name is found; for a level whose theme file does not exist the answer is empty.
  EXPECT_EQ(KSMusicLevelTheme("levels/absent.ksl"), "");
  EXPECT_EQ(KSMusicLevelTheme("dir/t.ksl"), "t.bmf");
}

TEST_F(MusicTest, AChannelsPlayCommandTakesOnlyItsOwnParameter) {
  // A channel on its own, without the sequencer. One Process takes one command with its parameter,
  // so the state after each call shows which command was taken.
  bms_stream ch;
  ch.Reset(nullptr);
  ch.Load("a.bsf");
  ch.Process(0.05f);
  EXPECT_EQ(ch.State(), BMS_LOADED);
  // A play whose parameter entry was dropped, then a stop: the stop is not taken as the count.
  bms_command play;
  // Built by hand because PostPlay would add the count as well.
  play.type = BMS_CMD_PLAY;
  play.f = 0.5f;
  ASSERT_TRUE(ch.Post(play));
  ch.PostStop();
  ch.Process(0.05f);
  EXPECT_EQ(ch.State(), BMS_PLAYING);
  EXPECT_EQ(ch.player.GetLoopCount(), 0) << "without its count the song plays for ever";
  EXPECT_EQ(ch.player.GetState(), STRM_PLAYING);
  ch.Process(0.05f);
  EXPECT_EQ(ch.State(), BMS_IDLE) << "the stop came next";
  EXPECT_EQ(ch.player.GetState(), STRM_STOPPED);
  // A play with its count; a fade out leaves the song playing silently.
  ch.PostPlay(1.0f, 3);
  ch.FadeOut(0.1f);
  ch.Process(0.05f);
  EXPECT_EQ(ch.PlayCountValue(), 3.0f);
  ch.Process(0.05f);
  EXPECT_EQ(ch.State(), BMS_FADING_OUT);
  // The fade lasts 0.1 seconds and these frames add up to 0.15, so it is over by the end.
  for (int i = 0; i < 3; i++) ch.Process(0.05f);
  EXPECT_EQ(ch.State(), BMS_PLAYING);
  EXPECT_EQ(ch.player.GetVolume(), 0.0f);
  // A failed load reports once; "wait finished" would not take it.
  ch.Load("none.bsf");
  {
    ks_test::OutputCapture out;
    ch.Process(0.05f);
    EXPECT_NE(out.text().find("BMS: Couldn't load song none.bsf."), std::string::npos);
  }
  EXPECT_TRUE(ch.Finished());
  EXPECT_EQ(ch.Result(), 128);
  ch.Process(0.05f);
  // Finished holds for the one Process that ended the command; a caller that does not ask in that
  // frame misses it.
  EXPECT_FALSE(ch.Finished());
  // Seven commands fill the queue; the eighth is dropped.
  for (int i = 0; i < 7; i++) EXPECT_TRUE(ch.Post(bms_command{}));
  EXPECT_FALSE(ch.Post(bms_command{}));
}

}  // namespace
