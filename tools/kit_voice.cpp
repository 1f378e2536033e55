// The kit's one voice: a short spoken-like syllable made in code (a 300 Hz voice with a few
// harmonics under a rise and fall), compressed with the game's own compressor into a stream file
// that the training level's module plays when the level starts.
#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/aencode.h"
#include "tests/support/bsf_writer.h"
#include "tools/kit.h"

namespace ks_kit {

std::vector<uint8_t> KitVoiceStream() {
  constexpr int rate = 22050;
  constexpr int count = rate * 6 / 10;
  constexpr double pi = 3.14159265358979323846;
  std::vector<int16_t> samples(count);
  for (int i = 0; i < count; i++) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = std::sin(pi * i / count);
    const double phase = 2 * pi * KIT_VOICE_PITCH * t;
    const double wave = std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase);
    samples[i] = static_cast<int16_t>(std::lround(9000 * envelope * wave));
  }
  ks_test::BsfTrailer trailer;
  trailer.format_flags = 0x01;
  trailer.rate_code = 22;
  trailer.measure_length = rate;
  trailer.title = "kitvoice";
  return ks_test::bsf_file(aenc_CompressSamples(samples.data(), samples.size(), 1, rate, 16), trailer);
}

}  // namespace ks_kit
