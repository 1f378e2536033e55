// What the script-function tests share: caller storage prefilled with 0xCC that tells how many
// bytes a get wrote, and a run of the game probe module's InitializeDLL with its settings in the
// environment, its trace the oracle.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "scripting/script_api.h"
#include "scripting/script_modules.h"

namespace script_test {

constexpr uint8_t kFill = 0xCC;
constexpr size_t kStorage = 512;

// Storage prefilled with 0xCC; how many leading bytes a call changed (a value never ends in a 0xCC
// byte here, so the last changed byte ends what was written).
struct storage {
  uint8_t bytes[kStorage];
  storage() { memset(bytes, kFill, sizeof bytes); }
  size_t written() const {
    size_t n = kStorage;
    while (n > 0 && bytes[n - 1] == kFill) n--;
    return n;
  }
  bool untouched() const { return written() == 0; }
  template <typename T>
  T as() const {
    T v;
    memcpy(&v, bytes, sizeof v);
    return v;
  }
};

// Loads the game probe (modules/ks_probe_game.so) on its own, runs its InitializeDLL with a freshly
// filled table and the settings in the environment (and KS_PROBE_TRACE naming trace_file), unloads
// it and answers the trace lines that start with prefix.
inline std::vector<std::string> RunGameProbe(const std::vector<std::pair<std::string, std::string>>& settings,
                                             const std::string& trace_file, const std::string& prefix) {
  ScriptApiTable table{};
  Daravu_FillApiTable(&table);
  const std::string path = std::string(KS_BINARY_DIR) + "/modules/ks_probe_game.so";
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    ADD_FAILURE() << dlerror();
    return {};
  }
  auto init = reinterpret_cast<int32_t (*)(ScriptApiTable*)>(dlsym(lib, "InitializeDLL"));
  EXPECT_NE(init, nullptr);
  setenv("KS_PROBE_TRACE", trace_file.c_str(), 1);
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
  if (init) EXPECT_EQ(init(&table), 1);
  for (const auto& [name, value] : settings) unsetenv(name.c_str());
  unsetenv("KS_PROBE_TRACE");
  dlclose(lib);
  std::ifstream in(trace_file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

}  // namespace script_test
