// A base directory with "netgames" and "online" folders for the module loaders' tests, the test
// modules built in modules/ put there as loose libraries or inside HOG2 archives, and the modules'
// own records reached through the loader's library (a loose module opened again by its path is the
// same library, so its record is the one the loader's calls wrote).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/hog2.h"
#include "platform/game_globals.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "services/game_module.h"
#include "tests/support/console_tap.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/tempdir.h"

namespace services_test {

namespace fs = std::filesystem;

// The program's view of the test game module's record (modules/test_game_module).
struct tgm_record {
  int init_calls, close_calls, teams, events;
  int event[32];
  dllinfo info[32];
  int answer_event, answer;
};
// And of the test connection module's (modules/test_conn_module).
struct tcm_record {
  int init_calls, close_calls;
  int calls, call[32];
  int scores, score[32];
  unsigned char data[32][772];
  int has_data[32];
  int menu_answer;   // what code 1 puts in Multi_game_ready
  char info[4][64];  // what code 5 puts in Connection_info_text
};

inline std::vector<uint8_t> built_module(const std::string& name) {
  const std::string text = ks_test::read_file(std::string(KS_BINARY_DIR) + "/modules/" + name + ".so");
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The "ksm"/"ksc" copies now in the per-user temporary directory.
inline std::vector<std::string> temp_copies(const char* prefix) {
  std::vector<std::string> found;
  std::error_code ec;
  const fs::path dir = ddio_UserTempDirectory(ec);
  if (dir.empty()) return found;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

class ModuleWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_VERBOSE;
    snprintf(Base_directory, sizeof Base_directory, "%s", base_.path().c_str());
    fs::create_directories(base_.file("netgames"));
    fs::create_directories(base_.file("online"));
  }
  void TearDown() override {
    for (void* h : opened_) dlclose(h);
    for (int h : mounted_) cf_UnmountLibrary(h);
    Base_directory[0] = 0;
    Log_threshold = saved_threshold_;
  }

  // Puts a built module at path (below the base directory) as a loose library.
  std::string install(const std::string& module, const std::string& path) {
    return base_.write(path, built_module(module));
  }
  // Writes an archive at path holding the built module under entry, and extra entries.
  std::string archive(const std::string& module, const std::string& path, const std::string& entry,
                      std::vector<ks_test::HogFile> extra = {}) {
    if (!entry.empty()) extra.emplace_back(entry, built_module(module));
    return base_.write(path, ks_test::hog2_bytes(std::move(extra)));
  }
  // Mounts an archive of the test's own (unmounted at the end).
  int mount(const std::string& path) {
    const int h = cf_MountLibrary(path);
    EXPECT_NE(h, 0) << path;
    mounted_.push_back(h);
    return h;
  }
  // The record of the module library at path (loaded now if not loaded yet; kept to the end).
  template <typename Record>
  Record* record_of(const std::string& path, const char* getter) {
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr) << dlerror();
    if (!h) return nullptr;
    opened_.push_back(h);
    auto get = reinterpret_cast<Record* (*)()>(dlsym(h, getter));
    EXPECT_NE(get, nullptr) << getter;
    return get ? get() : nullptr;
  }
  tgm_record* game_record(const std::string& path) { return record_of<tgm_record>(path, "TestGameModuleRecord"); }
  tcm_record* conn_record(const std::string& path) { return record_of<tcm_record>(path, "TestConnModuleRecord"); }

  ks_test::TempDir base_{"ks-services"};
  std::vector<void*> opened_;
  std::vector<int> mounted_;
  int saved_threshold_ = KS_LOG_INFO;
};

}  // namespace services_test
