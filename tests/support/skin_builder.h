// The skins of the widget layer and the UI cursor as images: every face one 5-bit-exact colour
// of its own (so a probe of a drawn pixel names the face), at the sizes the layer is laid out
// for. Shared by the UI tests, the benchmarks and the sample kit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

struct SkinFace {
  const char* file;
  uint16_t width, height;
  uint16_t pixel;  // opaque 1-5-5-5
};

// Every skin the widget layer loads, "StdCursor.bgf", then the legacy dialog set. Colours differ
// face by face.
const std::vector<SkinFace>& SkinFaces();
// The face of a file name (exact), or null.
const SkinFace* FindSkinFace(const std::string& file);
// A face's colour as 0xRRGGBB, as a drawn pixel shows it (each 5-bit channel widened exactly).
uint32_t SkinRgb(const SkinFace& face);
uint32_t SkinRgb(const std::string& file);
// The face as a run-length bgf image: one colour, except the cursor, an arrow of its colour
// pointing to the top left on transparent pixels.
std::vector<uint8_t> SkinImage(const SkinFace& face);
// Writes every face into the directory; false when a file cannot be written.
bool WriteSkins(const std::string& directory);

}  // namespace ks_test
