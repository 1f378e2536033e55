// Shared set-up of the table-tool tests: a "net" directory that stands in for the network share
// and a "local" base directory, both below the test's private directory, with network tables on
// and the paths formed by the real set-up; this user is "alice". Lock files are built with
// Python's struct, apart from the program's own writer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/game_globals.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "tables/pagelock.h"
#include "tables/tests/pages_fixture.h"
#include "tables/tabletools.h"
#include "world/door_table.h"
#include "tests/support/process.h"

// One lock record as Python writes it: type, name and holder (each cut to 30 bytes by struct).
struct LockRecord {
  int type;
  std::string name;
  std::string holder;
};

class TableToolsTest : public PagesTest {
 protected:
  void SetUp() override {
    PagesTest::SetUp();
    save_env("HOME", &home_);
    save_env("XDG_DATA_HOME", &xdg_);
    setenv("HOME", dir_.file("home").c_str(), 1);
    setenv("XDG_DATA_HOME", dir_.file("home/.local/share").c_str(), 1);
    net_ = dir_.file("net");
    local_ = dir_.file("local");
    std::filesystem::create_directories(net_ + "/data/tables");
    std::filesystem::create_directories(local_);
    setenv("KS_DIR", net_.c_str(), 1);
    database_ = std::make_unique<vkKSLnxDatabase>();
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", local_.c_str());
    mng_network_tables = true;
    mng_InitLocalTables();
    mng_InitLocalDirectories();
    mng_InitNetTables();
    snprintf(mng_lock_holder, sizeof mng_lock_holder, "alice");
    mng_old_table_time = 0;
    mng_local_copy_current = false;
    InitDoors();
  }
  void TearDown() override {
    mng_FreeUserPagelocks();
    mng_FreeOldFileList();
    mng_compare_dates = false;
    mng_network_tables = false;
    mng_net = mng_net_paths{};
    database_.reset();
    unsetenv("KS_DIR");
    restore_env("HOME", home_);
    restore_env("XDG_DATA_HOME", xdg_);
    InitDoors();
    Base_directory[0] = 0;
    PagesTest::TearDown();
  }

  // Writes the lock file (or another file of records) with Python's struct.
  void write_locks(const std::vector<LockRecord>& records, const std::string& path = "") {
    std::string program = "import struct\nrecords = [";
    for (const LockRecord& r : records)
      program += "(" + std::to_string(r.type) + ", b'" + r.name + "', b'" + r.holder + "'),";
    program += "]\nopen('" + (path.empty() ? std::string(mng_net.lock_file) : path) +
               "', 'wb').write(b''.join(struct.pack('<B30s30s', *r) for r in records))\n";
    ks_test::ProcessResult result = ks_test::run_python(program);
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }

  // The records of the lock file, read back with Python's struct as "type name holder".
  std::vector<std::string> locks_in_file(const std::string& path = "") {
    std::string program = "import struct\ndata = open('" + (path.empty() ? std::string(mng_net.lock_file) : path) +
                          "', 'rb').read()\nfor i in range(0, len(data) - 60, 61):\n"
                          "  t, n, h = struct.unpack_from('<B30s30s', data, i)\n"
                          "  print(t, n.split(b'\\0')[0].decode(), h.split(b'\\0')[0].decode())\n";
    ks_test::ProcessResult result = ks_test::run_python(program);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(result.out.substr(start, end - start));
    return lines;
  }

  static page_lock lock_of(int type, const char* name, const char* holder = "") {
    page_lock lock{};
    lock.type = static_cast<uint8_t>(type);
    snprintf(lock.name, sizeof lock.name, "%s", name);
    snprintf(lock.holder, sizeof lock.holder, "%s", holder);
    return lock;
  }

  static std::string bytes_of(const std::string& path) { return ks_test::read_file(path); }

  std::string net_, local_;

 private:
  static void save_env(const char* name, std::string* saved) {
    const char* value = getenv(name);
    *saved = value ? value : std::string("\x01");
  }
  static void restore_env(const char* name, const std::string& saved) {
    if (saved == "\x01")
      unsetenv(name);
    else
      setenv(name, saved.c_str(), 1);
  }

  std::unique_ptr<vkKSLnxDatabase> database_;
  std::string home_, xdg_;
};
