// Fixture helpers shared by the file-layer benchmarks: a private directory for the files a
// benchmark makes, writing bytes to a file, and the bytes of a HOG2 archive. A benchmark cannot
// measure anything without its fixture, so every failure here aborts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ks_bench {

// A private directory below $TMPDIR (else /tmp) named <prefix>-XXXXXX, removed with all in it when
// the object goes.
class BenchDir {
 public:
  explicit BenchDir(const std::string& prefix) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Appends x as four little-endian bytes.
inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Writes bytes to path, replacing what was there.
inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
  fclose(f);
}

// A HOG2 archive of the given entries (name, data), names already sorted by folded name.
inline std::vector<uint8_t> hog2(const std::vector<std::pair<std::string, const std::vector<uint8_t>*>>& files) {
  std::vector<uint8_t> out = {'H', 'O', 'G', '2'};
  put32(out, static_cast<uint32_t>(files.size()));
  put32(out, static_cast<uint32_t>(68 + 48 * files.size()));
  out.resize(68, 0);
  for (const auto& [name, data] : files) {
    size_t at = out.size();
    out.resize(at + 36, 0);
    memcpy(out.data() + at, name.data(), std::min<size_t>(name.size(), 35));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(data->size()));
    put32(out, 0);
  }
  for (const auto& f : files) out.insert(out.end(), f.second->begin(), f.second->end());
  return out;
}

}  // namespace ks_bench
