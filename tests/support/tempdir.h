// A private temporary directory for a test, a benchmark or a tool, removed with everything in it
// when the object goes, or when the process that made it ends by exit() first. Free of the test
// framework: failures throw std::runtime_error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_test {

// A directory <prefix>-XXXXXX below base, or below $TMPDIR (else /tmp) without one, made by
// mkdtemp (mode 0700).
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "ks-test", const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() joined with a relative name.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes (or text) to a file below the directory, creating parent folders; returns its
  // path. Throws when the file cannot be written.
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// Removes the directories this process made that are still alive. The exit handler calls it; a
// program about to leave by _exit() calls it itself.
void RemoveTempDirsOfThisProcess();

// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

}  // namespace ks_test
