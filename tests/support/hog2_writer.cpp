// HOG2 fixture writer for tests.
#include "tests/support/hog2_writer.h"

#include <algorithm>

#include "tests/support/bytes.h"

namespace ks_test {

namespace {

// Lowers ASCII A to Z only, whatever the locale, so the directory order does not depend on the
// machine.
std::string fold(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return out;
}

}  // namespace

std::vector<uint8_t> hog2_bytes(std::vector<HogFile> files, const HogOptions& options) {
  // The sort is stable, so names that fold to the same text keep the order given; bytes from 0x80
  // up sort after ASCII.
  if (options.sort)
    std::stable_sort(files.begin(), files.end(), [](const HogFile& a, const HogFile& b) {
      std::string fa = fold(a.name), fb = fold(b.name);
      return std::lexicographical_compare(fa.begin(), fa.end(), fb.begin(), fb.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
      });
    });
  uint32_t count = static_cast<uint32_t>(files.size());
  // The header is 4 + 4 + 4 + 56 bytes and a record 36 + 3 * 4, so two entries without a gap put
  // the first data at 68 + 96 = 164.
  uint32_t first_data = 68 + 48 * count + options.gap;
  Bytes b;
  b.fixed(options.magic, 4);
  b.u32(options.count.value_or(count));
  b.u32(options.data_offset.value_or(first_data));
  b.zeros(56);
  for (const HogFile& f : files) {
    b.fixed(f.name, 36);
    b.u32(f.kept1);
    b.u32(f.length.value_or(static_cast<uint32_t>(f.data.size())));
    b.u32(f.kept2);
  }
  b.zeros(options.gap);
  for (const HogFile& f : files) b.raw(f.data);
  return b.data();
}

HogFile hog_text(const std::string& name, const std::string& text) {
  return HogFile(name, std::vector<uint8_t>(text.begin(), text.end()));
}

}  // namespace ks_test
