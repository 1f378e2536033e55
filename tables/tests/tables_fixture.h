// Shared set-up of the table tests: a private working directory that is also the only search path,
// empty game-file and track-lock tables, the manager's state as start-up leaves it, and the log
// records of a stretch of code read back as "SEVERITY message" lines.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/tests/files_fixture.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"

// The log records written to standard output while it lives, each as "SEVERITY message"; a
// message's own newlines stay in it.
class LogCapture {
 public:
  std::vector<std::string> records() {
    std::istringstream in(output_.text());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      std::string record = parse(line);
      if (!record.empty())
        out.push_back(record);
      else if (!out.empty())
        out.back() += "\n" + line;
    }
    return out;
  }

 private:
  // "SEVERITY message" of a record line laid out as
  // "YYYY-MM-DD HH:MM:SS.mmm SEVER [tid] [function@line] message"; "" for any other line.
  static std::string parse(const std::string& line) {
    constexpr size_t STAMP = 24;  // the date, the time and a blank
    if (line.size() < STAMP || line[4] != '-' || line[13] != ':' || line[19] != '.') return "";
    size_t sev_end = line.find(' ', STAMP);
    size_t func = line.find("] [", STAMP);
    if (sev_end == std::string::npos || func == std::string::npos) return "";
    size_t message = line.find("] ", func + 3);
    if (message == std::string::npos) return "";
    return line.substr(STAMP, sev_end - STAMP) + " " + line.substr(message + 2);
  }

  OutputCapture output_;
};

// The table manager's file names and reading state as a fresh start leaves them: "Table.gam" and
// "Table.loc", no network tables, no local, extra or add-on table being read.
inline void ResetTableManagerState() {
  mng_InitTrackLocks();
  snprintf(mng_table_filename, sizeof mng_table_filename, "Table.gam");
  snprintf(mng_local_table_filename, sizeof mng_local_table_filename, "Table.loc");
  mng_network_tables = false;
  mng_reading_local = false;
  mng_current_extra_file = "";
  mng_current_addon_table = -1;
}

// The file layer's test set-up (a private working directory, clean search tables) with that
// directory as the only search path.
class TablesTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_DEBUG;
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    InitGamefiles();
    ResetTableManagerState();
  }
  void TearDown() override {
    Log_threshold = saved_threshold_;
    mng_network_tables = false;
    Base_directory[0] = 0;
    FilesTest::TearDown();
  }

  // Writes a table file into the test directory.
  void write(const std::string& name, const ks_test::TableBuilder& table) { dir_.write(name, table.bytes()); }

  // The used game-file entries as "name:directory", in slot order.
  static std::vector<std::string> gamefiles() {
    std::vector<std::string> out;
    for (const gamefile& g : Gamefiles)
      if (g.used) out.push_back(std::string(g.name) + ":" + g.directory_name);
    return out;
  }

 private:
  int saved_threshold_ = KS_LOG_INFO;
};
