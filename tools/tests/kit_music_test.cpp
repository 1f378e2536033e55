// The kit's music: its three themes load without a refused line and name stream files of the kit,
// and the training level, run by the game main in a forked child (offscreen Mesa) on SDL's disk
// audio driver, plays its idle tune within the first second of play.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "game/cinematic.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "sound/bsf_archive.h"
#include "sound/music_seq.h"
#include "tools/tests/kit_audio.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"

namespace {

namespace fs = std::filesystem;

TEST(KitMusic, TheThemesLoadAndNameTheKitsStreams) {
  ks_test::TempDir dir{"ks-kit-music"};
  for (const ks_kit::KitFile& f : ks_kit::KitMusicFiles()) dir.write(f.path, f.bytes);
  cf_ClearSearchPaths();
  ASSERT_TRUE(cf_AddSearchPath(dir.path()));
  struct Case {
    const char* theme;
    int regions;
    bool death;
  };
  for (const Case& c : {Case{ks_kit::KIT_TRAINING_THEME, 1, true}, Case{ks_kit::KIT_MENU_THEME, 3, false},
                        Case{ks_kit::KIT_CREDITS_THEME, 1, false}}) {
    SCOPED_TRACE(c.theme);
    ks_test::OutputCapture out;
    ASSERT_TRUE(Music_seq.Init(c.theme));
    EXPECT_EQ(out.text().find("Error"), std::string::npos);
    ASSERT_FALSE(Music_seq.Tracks().empty());
    for (const BrimlokMusicSeq::track& t : Music_seq.Tracks()) {
      BSFArchive a;
      EXPECT_TRUE(a.Open(t.file.c_str(), false)) << t.file;
    }
    std::vector<int> idle(c.regions), death(c.regions);
    for (const auto& s : Music_seq.Sections()) {
      ASSERT_LT(s->region, c.regions);
      idle[s->region] += s->kind == MUSIC_SECTION_IDLE;
      death[s->region] += s->kind == MUSIC_SECTION_DEATH;
    }
    EXPECT_EQ(idle, std::vector<int>(c.regions, 1));
    EXPECT_EQ(death[0], c.death ? 1 : 0);
  }
  Music_seq.Shutdown();
  cf_ClearSearchPaths();
}

std::string g_audio_file, g_notes_file;
uint32_t g_level_started_ms = 0;

// Each frame of the level: notes how much sound was made when play began, and ends the run after
// a second and a half.
void OnFrame() {
  if (!g_level_started_ms) {
    g_level_started_ms = SDL_GetTicks();
    std::error_code ec;
    const auto bytes = fs::file_size(g_audio_file, ec);
    if (FILE* f = std::fopen(g_notes_file.c_str(), "w")) {
      std::fprintf(f, "%llu\n", ec ? 0ull : static_cast<unsigned long long>(bytes));
      std::fclose(f);
    }
  }
  if (SDL_GetTicks() - g_level_started_ms < 1500) return;
  std::fflush(stdout);
  _exit(0);
}

using ks_kit_test::Strength;

TEST(KitMusic, TheTrainingLevelPlaysItsIdleTune) {
  ks_test::TempDir home{"ks-kit-music"};
  const std::string kit = home.file("kit");
  fs::copy(fs::path(KS_BINARY_DIR) / "kit", kit, fs::copy_options::recursive);
  ks_kit_launch::WriteKitPilot(kit);
  // Nobody reads the training briefing here: the training without it starts the level at once.
  ks_kit::WriteTrainingWithoutBriefing(kit);
  g_audio_file = home.file("sound.raw");
  g_notes_file = home.file("notes.txt");

  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    alarm(120);
    for (const auto& [name, value] : ks_test::offscreen_game_env(home.path())) setenv(name.c_str(), value.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", g_audio_file.c_str(), 1);
    unsetenv("SDL_DISKAUDIODELAY");
    static const cinematic_calls calls{nullptr, OnFrame};
    CinematicInstallTestCalls(&calls);
    ks_kit_launch::InstallMenuNewGame();
    WinMain(ks_kit_launch::CommandLine(ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-windowed"})).c_str());
  });
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(ks_test::file_exists(g_notes_file)) << r.out;
  const size_t started_at = std::stoull(ks_test::read_file(g_notes_file)) / 4;
  const std::string raw = ks_test::read_file(g_audio_file);
  std::vector<double> mono(raw.size() / 4);
  for (size_t i = 0; i < mono.size(); i++) {
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data() + 4 * i);
    mono[i] = (static_cast<int16_t>(p[0] | p[1] << 8) + static_cast<int16_t>(p[2] | p[3] << 8)) / 2.0;
  }
  const size_t second = 22050, window = second / 4;
  ASSERT_GE(mono.size(), started_at + second) << "a second of sound after play began";
  const double pitch = 22050.0 / ks_kit::KIT_IDLE_TUNE_PERIOD;
  double tune = 0, other = 0;
  size_t loud = 0;
  for (size_t at = started_at; at + window <= started_at + second; at += window / 4) {
    tune = std::max(tune, Strength(mono, at, window, pitch));
    other = std::max(other, Strength(mono, at, window, 1.6 * pitch));
  }
  for (size_t i = started_at; i < started_at + second; i++) loud += std::fabs(mono[i]) > 100;
  EXPECT_GT(loud, 0u) << "non-silent samples in the first second of play";
  // The tune's first note at half the music volume peaks near a thousand.
  EXPECT_GT(tune, 200.0) << "the idle tune's first note";
  EXPECT_LT(other, tune / 3) << "a pitch the tune does not have";
}

}  // namespace
