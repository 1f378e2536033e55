// Temporary directories and small file helpers for tests, benchmarks and tools.
#include "tests/support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ks_test {

namespace {

// The directories still alive, each with the process that made it. A process that ends by exit()
// (the game's fatal errors, a death test's child, a benchmark's own ending) runs no destructor of
// its fixtures: the exit handler removes what that process made. A forked child inherits the
// parent's entries and leaves them alone.
struct LiveDirs {
  std::mutex lock;
  std::map<std::string, pid_t> dirs;
};

LiveDirs& Live() {
  static LiveDirs* live = new LiveDirs;  // never destroyed: the exit handler reads it last
  return *live;
}

void RemoveAtExit() { RemoveTempDirsOfThisProcess(); }

}  // namespace

void RemoveTempDirsOfThisProcess() {
  LiveDirs& live = Live();
  // A child forked while another thread held the lock would wait forever: leave the directories.
  std::unique_lock<std::mutex> hold(live.lock, std::try_to_lock);
  if (!hold) return;
  const pid_t self = getpid();
  for (auto d = live.dirs.begin(); d != live.dirs.end();) {
    if (d->second != self) {
      ++d;
      continue;
    }
    std::error_code ec;
    fs::remove_all(d->first, ec);
    d = live.dirs.erase(d);
  }
}

TempDir::TempDir(const std::string& prefix, const std::string& base) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = (!base.empty() ? base : std::string(tmp && *tmp ? tmp : "/tmp")) + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  static const bool handler = std::atexit(RemoveAtExit) == 0;
  (void)handler;
  LiveDirs& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  live.dirs[path_] = getpid();
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
  LiveDirs& live = Live();
  std::lock_guard<std::mutex> hold(live.lock);
  live.dirs.erase(path_);
}

std::string TempDir::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::string p = file(name);
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p);
  return p;
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
  return write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace ks_test
