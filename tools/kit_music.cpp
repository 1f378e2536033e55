// The kit's music: two short tunes made in code from integer waves (a triangle melody for idle,
// a falling square wave for death), compressed with the game's compressor into stream files, and
// the themes of the training level, the main menu and the credits that play them.
#include <cstdint>
#include <string>
#include <vector>

#include "sound/aencode.h"
#include "tests/support/bsf_writer.h"
#include "tools/kit.h"

namespace ks_kit {

namespace {

constexpr int kRate = 22050;

// A triangle wave of a whole number of samples per period, peak amplitude a.
int16_t Triangle(int i, int period, int a) {
  const int phase = i % period, half = period / 2;
  const int rise = phase < half ? phase : period - phase;  // 0 .. half
  return static_cast<int16_t>(rise * 2 * a / half - a);
}

int16_t Square(int i, int period, int a) { return static_cast<int16_t>(i % period < period / 2 ? a : -a); }

std::vector<uint8_t> Compressed(const std::vector<int16_t>& samples, const char* title) {
  ks_test::BsfTrailer trailer;
  trailer.format_flags = 0x01;
  trailer.rate_code = 22;
  trailer.measure_length = kRate;
  trailer.title = title;
  return ks_test::bsf_file(aenc_CompressSamples(samples.data(), samples.size(), 1, kRate, 16), trailer);
}

// Idle: four half-second notes, the first and third at the kit's idle pitch, with short fades at
// each note's ends so the notes do not click.
std::vector<uint8_t> IdleTune() {
  const int periods[] = {KIT_IDLE_TUNE_PERIOD, 80, KIT_IDLE_TUNE_PERIOD, 120};
  const int note = kRate / 2, fade = 441;
  std::vector<int16_t> s;
  for (int period : periods)
    for (int i = 0; i < note; i++) {
      const int edge = i < fade ? i : (note - i < fade ? note - i : fade);
      s.push_back(static_cast<int16_t>(Triangle(i, period, 6000) * edge / fade));
    }
  return Compressed(s, "kitidle");
}

// Death: one second of a square wave whose period lengthens every tenth of a second.
std::vector<uint8_t> DeathTune() {
  std::vector<int16_t> s;
  for (int step = 0; step < 10; step++)
    for (int i = 0; i < kRate / 10; i++) s.push_back(Square(i, 110 + 10 * step, 3000));
  return Compressed(s, "kitdeath");
}

// A theme of n regions whose idle sections play the idle tune for ever; with_death adds region
// 0's death section, which plays the death tune once.
std::vector<uint8_t> Theme(int regions, bool with_death) {
  std::string t = "[theme file]\n";
  t += std::string("stream ") + KIT_IDLE_TUNE + "$idle\n";
  t += std::string("stream ") + KIT_DEATH_TUNE + "$death\n";
  for (int r = 0; r < regions; r++) {
    t += "region\nsection idle\nllpt idle, lplc 0\nplay\nlabel hold\nbnif hold\nendsection\n";
    if (with_death && r == 0) t += "section death\nllpt death, lplc 1\nplay\nlabel dying\nbnif dying\nendsection\n";
    t += "endregion\n";
  }
  return std::vector<uint8_t>(t.begin(), t.end());
}

}  // namespace

std::vector<KitFile> KitMusicFiles() {
  return {{KIT_IDLE_TUNE, IdleTune()},
          {KIT_DEATH_TUNE, DeathTune()},
          {KIT_TRAINING_THEME, Theme(1, true)},
          {KIT_MENU_THEME, Theme(3, false)},
          {KIT_CREDITS_THEME, Theme(1, false)}};
}

}  // namespace ks_kit
