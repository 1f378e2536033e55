// The network kit's test pilots' custom files: a logo and an audio taunt per pilot name.
#include <cstdio>
#include <zlib.h>

#include "tests/support/bgf_builder.h"
#include "tests/support/bsf_writer.h"
#include "tools/kit.h"

namespace ks_kit {

namespace {

// The CRC-32 of the file's final bytes goes into the name as eight hex digits, zero-padded: "Ann"
// with CRC 0x1a2b and ".bgf" gives "Ann_00001a2b.bgf".
std::string crc_name(const std::string& pilot, const std::vector<uint8_t>& bytes, const char* ext) {
  const uint32_t crc = static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
  char suffix[16];
  snprintf(suffix, sizeof suffix, "_%.8x", crc);
  return pilot + suffix + ext;
}

}  // namespace

std::vector<KitFile> KitPilotCustomFiles(const std::string& pilot) {
  // An FNV-1a hash of the name, wrapping at 32 bits, so a pilot gets the same picture and sound on
  // every run.
  uint32_t seed = 2166136261u;
  for (char c : pilot) seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
  std::vector<uint16_t> pixels(64 * 64);
  // The top bit is set on every pixel; hash and position fill only the low 15.
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = static_cast<uint16_t>(0x8000 | ((seed + i * 37) & 0x7FFF));
  const ks_test::Bytes image = ks_test::bgf_image(122, pilot + " logo", 64, 64, pixels);
  const std::vector<uint8_t> logo = image.data();
  std::vector<int16_t> samples(2205);
  // The unsigned sum may wrap below zero; the cast restores the sign. Samples run from -8192 to at
  // most 255 * 64 - 8192 + 99 * 40 = 12088.
  for (size_t i = 0; i < samples.size(); i++)
    samples[i] = static_cast<int16_t>(((seed >> (i % 16)) & 0xFF) * 64 - 8192 + static_cast<int>(i % 100) * 40);
  const std::vector<uint8_t> taunt = ks_test::bsf_exact_file(samples);
  return {{"custom/graphics/" + crc_name(pilot, logo, ".bgf"), logo},
          {"custom/sounds/" + crc_name(pilot, taunt, ".bsf"), taunt}};
}

}  // namespace ks_kit
