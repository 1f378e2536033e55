// The training level's voice: the game main runs the kit's training level in a forked child
// (offscreen Mesa) with SDL's disk audio driver, whose file holds every sample the mixer made. The
// voice's pitch is in the sound made once the main menu had started the mission, not before.
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/cinematic.h"
#include "menus/menus.h"
#include "platform/tests/child_process.h"
#include "platform/winmain.h"
#include "tools/tests/kit_audio.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/tests/kit_launch.h"

namespace {

namespace fs = std::filesystem;

std::string g_audio_file, g_notes_file;
uint32_t g_level_started_ms = 0;

// The main menu, as it starts the mission: notes how much sound was made until then.
bool NoteTheSoundSoFar() {
  std::error_code ec;
  const auto bytes = fs::file_size(g_audio_file, ec);
  if (FILE* f = std::fopen(g_notes_file.c_str(), "w")) {
    std::fprintf(f, "%llu\n", ec ? 0ull : static_cast<unsigned long long>(bytes));
    std::fclose(f);
  }
  return ks_kit_launch::MainMenuPressingKeys();
}

// Each frame of the level, before it is shown: ends the run once the voice has had time to play.
void OnFrame() {
  if (!g_level_started_ms) g_level_started_ms = SDL_GetTicks();
  if (SDL_GetTicks() - g_level_started_ms < 1500) return;
  std::fflush(stdout);
  _exit(0);
}

using ks_kit_test::Strength;

TEST(KitVoice, TheTrainingLevelSpeaksWhenItStarts) {
  ks_test::TempDir home{"ks-kit-voice"};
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
    static const menus_calls menu{NoteTheSoundSoFar, nullptr, nullptr};
    MenusInstallTestCalls(&menu);
    WinMain(ks_kit_launch::CommandLine(ks_kit_launch::MenuArgs(kit, {"-doonelevel", "-windowed"})).c_str());
  });
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  ASSERT_TRUE(ks_test::file_exists(g_notes_file)) << r.out;
  const size_t started_at = std::stoull(ks_test::read_file(g_notes_file)) / 4;
  // 16-bit stereo frames, mixed down to mono.
  const std::string raw = ks_test::read_file(g_audio_file);
  std::vector<double> mono(raw.size() / 4);
  for (size_t i = 0; i < mono.size(); i++) {
    const auto* p = reinterpret_cast<const uint8_t*>(raw.data() + 4 * i);
    mono[i] = (static_cast<int16_t>(p[0] | p[1] << 8) + static_cast<int16_t>(p[2] | p[3] << 8)) / 2.0;
  }
  const size_t window = 22050 / 2;
  ASSERT_GT(mono.size(), started_at + window) << "half a second of sound after the mission started";
  const double before = started_at > 0 ? Strength(mono, 0, started_at, ks_kit::KIT_VOICE_PITCH) : 0;
  double after = 0;
  for (size_t at = started_at; at + window <= mono.size(); at += window / 4)
    after = std::max(after, Strength(mono, at, window, ks_kit::KIT_VOICE_PITCH));
  // The voice peaks near 9000 x its pitch's share; a tenth of that is well above any other sound.
  EXPECT_GT(after, 300.0) << "the voice's pitch after the mission started";
  EXPECT_LT(before, 30.0) << "and not before";
  // A pitch the voice does not have stays low: what was heard is the voice, not noise.
  double other = 0;
  for (size_t at = started_at; at + window <= mono.size(); at += window / 4)
    other = std::max(other, Strength(mono, at, window, 1.7 * ks_kit::KIT_VOICE_PITCH));
  EXPECT_LT(other, after / 5);
}

}  // namespace
