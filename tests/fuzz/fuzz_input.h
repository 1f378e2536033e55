// Shared by the fuzz targets: a private working directory for the process and the one step every
// file reader needs, writing the input bytes to a file there. Header-only, free of any test
// framework, so that the same target links into libFuzzer and into the replay program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/log.h"

namespace ks_fuzz {

// The process's own directory below $TMPDIR (or /tmp), made on first use and removed at exit.
// Also turns the log down to fatal messages: readers log every refusal, which would drown the
// fuzzer's own output and slow it down.
inline const std::string& work_dir() {
  static const std::string dir = [] {
    Log_threshold = KS_LOG_FATAL;
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ks-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    static std::string removed_at_exit;
    removed_at_exit = pattern;
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed_at_exit, ec);
    });
    return pattern;
  }();
  return dir;
}

// Writes the bytes to work_dir()/name, replacing the file; returns its path.
inline std::string write_input(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = work_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  if (size && fwrite(data, 1, size, f) != size) {
    fclose(f);
    throw std::runtime_error("cannot write " + path);
  }
  fclose(f);
  return path;
}

// The bytes as a NUL-terminated text (embedded NULs end it early, as they would in a C string).
inline std::string as_text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Keeps a value computed from the reader's output alive, so that the reads are not optimised away.
inline void keep(uint64_t value) {
  static volatile uint64_t sink;
  sink = sink + value;
}

}  // namespace ks_fuzz
