// Start-up and shutdown of the built program: welcome line, refused window modes, log levels,
// the log file, the dedicated server's quiet console, and the table files read at start-up
// ("Table.gam", "extra.gam", "Table.loc") with their fatal messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/base_dir.h"
#include "tests/support/process.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::ProcessResult;
using ks_test::TableBuilder;

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { ks_test::write_minimal_base_dir(dir_.path()); }
  ProcessResult run(const std::vector<std::string>& args) {
    ks_test::ProcessOptions o;
    o.cwd = dir_.path();
    o.env = {{"HOME", dir_.path()},
             {"XDG_DATA_HOME", dir_.file("share")},
             {"SDL_VIDEODRIVER", "dummy"},
             {"SDL_AUDIODRIVER", "dummy"},
             {"KS_NO_MESSAGEBOX", "1"}};
    return ks_test::run_process(KS_GAME_BINARY, args, o);
  }
  void write_table(const std::string& name, const ks_test::TableBuilder& table) { dir_.write(name, table.bytes()); }
  static bool has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }
  ks_test::TempDir dir_;
};

TEST_F(Startup, WelcomeLineAndNormalEnd) {
  ProcessResult r = run({});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "INFO  ")) << r.out;
  std::size_t at = r.out.find("Welcome to Kestrun 3 v1.6.0 ");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string id = r.out.substr(at + 28, 9);
  ASSERT_EQ(id.size(), 9u);
  for (int i = 0; i < 8; i++) EXPECT_TRUE(isxdigit(static_cast<unsigned char>(id[i]))) << id;
  EXPECT_EQ(id[8], '\n');
}

TEST_F(Startup, WindowedWithFullscreenIsRefused) {
  ProcessResult r = run({"-windowed", "--fullscreen"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.out, "FATAL")) << r.out;
  EXPECT_TRUE(has(r.out, "ERROR: -WINDOWED AND --FULLSCREEN specified!")) << r.out;
  // One-letter forms are compared after upper-casing, so "-w -f" is not refused.
  r = run({"-w", "-f"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
}

TEST_F(Startup, LogLevelThresholds) {
  struct Case {
    std::vector<std::string> args;
    bool welcome;  // info records
    bool verbose;  // verbose records ("Did not find")
  } cases[] = {
      {{}, true, false},
      {{"-loglevel", "info"}, true, false},
      {{"-loglevel", "Verbose"}, true, true},
      {{"-loglevel", "v"}, true, true},
      {{"-loglevel", "D"}, true, false},
      {{"-loglevel", "warning"}, false, false},
      {{"-loglevel", "error"}, false, false},
      {{"-loglevel", "x"}, false, false},
      {{"-loglevel"}, false, false},
  };
  for (const auto& c : cases) {
    ProcessResult r = run(c.args);
    std::string label = c.args.size() > 1 ? c.args[1] : (c.args.empty() ? "(none)" : "(last)");
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(has(r.out, "Welcome to Kestrun 3"), c.welcome) << label << "\n" << r.out;
    EXPECT_EQ(has(r.out, "Did not find"), c.verbose) << label << "\n" << r.out;
  }
}

TEST_F(Startup, LogFileIsReplacedOnlyWhenAsked) {
  std::string log = dir_.write("Kestrun3.log", std::string("old log\n"));
  ProcessResult r = run({"-loglevel", "w"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(ks_test::read_file(log), "old log\n");

  r = run({"-logfile"});
  EXPECT_EQ(r.exit_code, 0);
  std::string text = ks_test::read_file(log);
  EXPECT_FALSE(has(text, "old log"));
  EXPECT_TRUE(has(text, "Welcome to Kestrun 3 v1.6.0")) << text;
}

TEST_F(Startup, ServiceConsolePrintsItsBanner) {
  ProcessResult r = run({"-dedicated", "-service"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out,
                  "Kestrun 3 Dedicated Server\nRunning in quiet mode.\n"
                  "To Administer, you must telnet in to the dedicated server.\n"))
      << r.out;
}

TEST_F(Startup, ReadsTheThreeTablesInOrder) {
  write_table("Table.gam", TableBuilder().gamefile("a.dat", "misc").page(1, ks_test::named_body(7, "rock", 30)));
  write_table("extra.gam", TableBuilder().gamefile("A.dat", "extra"));
  write_table("Table.loc", TableBuilder().empty_page());
  ProcessResult r = run({"-dedicated"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  size_t main = r.out.find("Loading pages...");
  size_t count = r.out.find("2 pages read in ");
  size_t extra = r.out.find("1 extra pages read.");
  size_t local = r.out.find("Overlaying local pages...");
  ASSERT_NE(main, std::string::npos) << r.out;
  EXPECT_TRUE(main < count && count < extra && extra < local) << r.out;
  EXPECT_TRUE(has(r.out, "Local dir: " + std::filesystem::canonical(dir_.path()).string())) << r.out;
  for (const char* sub : {"custom/graphics", "custom/sounds", "custom/settings"})
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file(sub))) << sub;
}

TEST_F(Startup, MissingMainTableEndsTheProgram) {
  std::remove(dir_.file("Table.gam").c_str());
  ProcessResult r = run({});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Couldn't open table file (Table.gam) to read pages!")) << r.out;
  EXPECT_TRUE(has(r.err, "Cannot open table file <Table.gam>")) << r.err;
}

TEST_F(Startup, InvalidTablesEndTheProgram) {
  write_table("Table.gam", TableBuilder().empty_page().page(3, {}));
  ProcessResult r = run({"-dedicated"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "Your local table file is invalid.  You must update from the network.")) << r.err;

  write_table("Table.gam", TableBuilder().empty_page());
  write_table("Table.loc", TableBuilder().empty_page().page(11, {}));
  r = run({"-dedicated"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "Cannot load table file.")) << r.err;
}

}  // namespace
