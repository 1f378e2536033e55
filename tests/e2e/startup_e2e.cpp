// Start-up and shutdown of the built program: welcome line, refused window modes, log levels,
// the log file, the dedicated server's quiet console, the table files read at start-up
// ("Table.gam", "extra.gam", "Table.loc") with their fatal messages, the other fatal start-up
// errors, the frame cap, the progress texts on a server's console and the temporary directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <regex>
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
  // A run that ends at the main menu (closed there) unless start-up ends it first. A quiet run (a
  // log level without information records) never logs the menu's line: it is closed once the game
  // has read its pilot file, as the menu does when it comes up.
  ProcessResult run(const std::vector<std::string>& args, bool quiet = false) {
    ks_test::ProcessOptions o;
    o.cwd = dir_.path();
    o.env = ks_test::offscreen_game_env(dir_.path());
    std::vector<std::string> all = args;
    ks_test::LeaveAtMainMenu(dir_.path(), &all, &o);
    if (quiet) {
      o.stop_when_printed.clear();
      o.stop_when_read = dir_.file("Tester.plt");
    }
    return ks_test::run_process(KS_GAME_BINARY, all, o);
  }
  void write_table(const std::string& name, const ks_test::TableBuilder& table) { dir_.write(name, table.bytes()); }
  // A dedicated server without a configuration file starts up, reaches its loop and ends there with
  // the fatal error.
  static bool EndedForWantOfAConfiguration(const ProcessResult& r) {
    return r.exit_code == 1 && has(r.err, "Cannot load Dedicated Server config file.");
  }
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
    ProcessResult r = run(c.args, !c.welcome);
    std::string label = c.args.size() > 1 ? c.args[1] : (c.args.empty() ? "(none)" : "(last)");
    EXPECT_EQ(r.exit_code, 0) << label;
    EXPECT_EQ(has(r.out, "Welcome to Kestrun 3"), c.welcome) << label << "\n" << r.out;
    EXPECT_EQ(has(r.out, "Did not find"), c.verbose) << label << "\n" << r.out;
  }
}

TEST_F(Startup, LogFileIsReplacedOnlyWhenAsked) {
  std::string log = dir_.write("Kestrun3.log", std::string("old log\n"));
  ProcessResult r = run({"-loglevel", "w"}, true);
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
  EXPECT_TRUE(EndedForWantOfAConfiguration(r)) << r.err;
  EXPECT_TRUE(has(r.out,
                  "Kestrun 3 Dedicated Server\nRunning in quiet mode.\n"
                  "To Administer, you must telnet in to the dedicated server.\n"))
      << r.out;
}

TEST_F(Startup, ReadsTheThreeTablesInOrder) {
  write_table("Table.gam", TableBuilder().gamefile("a.dat", "misc").page(1, ks_test::named_body(7, "rock", 30)));
  write_table("extra.gam", TableBuilder().gamefile("A.dat", "extra"));
  write_table("Table.loc", TableBuilder().empty_page());
  // A server's console shows the log's information records only when asked.
  ProcessResult r = run({"-dedicated", "-loglevel", "I"});
  ASSERT_TRUE(EndedForWantOfAConfiguration(r)) << r.out << r.err;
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
  EXPECT_TRUE(has(r.err, "Your local table file is invalid.  You must update from the network. (Table.gam)")) << r.err;

  write_table("Table.gam", TableBuilder().empty_page());
  write_table("Table.loc", TableBuilder().empty_page().page(11, {}));
  r = run({"-dedicated"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "Cannot load table file Table.gam.")) << r.err;
}

const std::string TEMPDIR_ADVICE =
    "To run this copy beside it, give it a temporary directory of its own: -tempdir <dir>";

TEST_F(Startup, FatalStartUpErrorsEndWithStatusOneAndTheirText) {
  const std::string blocked = dir_.write("blocked", std::string("a file, not a directory"));
  const std::string locked = dir_.file("locked");
  std::filesystem::create_directories(locked);
  // A lock of this (living) test process.
  const uint32_t pid = static_cast<uint32_t>(getpid());
  std::vector<uint8_t> lock = {'L', 'O', 'C', 'K'};
  for (int i = 0; i < 4; i++) lock.push_back(static_cast<uint8_t>(pid >> (8 * i)));
  dir_.write("locked/.lock", lock);
  struct Case {
    const char* removed;  // a file of the base directory taken away, or null
    std::vector<std::string> args;
    std::string text;
  } cases[] = {
      {"KS.STR", {}, "Couldn't find the string table KS.STR, or it holds no strings."},
      {"briefing.fnt", {}, "Unable to load font briefing.fnt."},
      // The dialog set is checked in entry order; the slider knob is cut into pieces first.
      {"tbCenter.bgf", {}, "Unable to load new user interface bitmap #16."},
      {"ksslider.bgf", {}, "Unable to load new user interface bitmap #14."},
      {nullptr, {"-tempdir", blocked}, "Could not create temporary directory: \"" + blocked + "\""},
      // Another copy holds the directory: the text names it and how to start this one beside it.
      {nullptr,
       {"-tempdir", locked},
       "Unable to set temporary directory to: \"" + locked +
           "\"\nUnable to create lock file\nAnother copy of Kestrun 3 (process " + std::to_string(pid) +
           ") is using this directory.\n" + TEMPDIR_ADVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ks_test::write_minimal_base_dir(dir_.path());
    if (c.removed) std::remove(dir_.file(c.removed).c_str());
    std::vector<std::string> args = c.args;
    for (const char* more : {"-dedicated", "-loglevel", "I"}) args.push_back(more);
    ProcessResult r = run(args);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "Error: " + c.text)) << r.err;
    if (c.args.size() > 1 && c.args[1] == locked)
      EXPECT_TRUE(has(r.out, TEMPDIR_ADVICE)) << "and the log says it\n" << r.out;
  }
}

TEST_F(Startup, FrameCapOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, {"Using default framecap of 60"}},
      {{"-framecap", "144"}, {"Using 6 as a minimum frametime"}},
      {{"-framecap", "30"}, {"Using 33 as a minimum frametime"}},
      {{"-framecap", "0"}, {"Using default framecap of 60"}},
      {{"-framecap", "-5"}, {"Using default framecap of 60"}},
      {{"-framecap", "fast"}, {"Using default framecap of 60"}},
      // Read and logged only; the frame cap still decides.
      {{"-limitframe", "20"}, {"Using 20 as a minimum frametime", "Using default framecap of 60"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    for (const char* more : {"-dedicated", "-loglevel", "I"}) args.push_back(more);
    ProcessResult r = run(args);
    EXPECT_TRUE(EndedForWantOfAConfiguration(r)) << r.out << r.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(has(r.out, line)) << line << "\n" << r.out;
  }
}

TEST_F(Startup, ServerConsoleShowsTheProgressTexts) {
  ProcessResult r = run({"-dedicated"});
  ASSERT_TRUE(EndedForWantOfAConfiguration(r)) << r.out << r.err;
  size_t at = 0;
  for (const char* text : {"Initializing I/O system.\n", "Initializing DDIO systems.\n", "Reading settings.\n",
                           "Setting up temp directory.\n", "Checking for HOG files.\n", "Initializing GFX\n",
                           "Loading fonts.\n", "Loading tables...\n", "Initializing game...\n"}) {
    size_t found = r.out.find(text, at);
    EXPECT_NE(found, std::string::npos) << text << "\n" << r.out;
    if (found != std::string::npos) at = found;
  }
  // The operator's console holds no log record below a warning unless "-loglevel" asks for them.
  static const std::regex quiet_record(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (INFO|DEBUG|VERB) )");
  EXPECT_FALSE(std::regex_search(r.out, quiet_record)) << r.out;
}

TEST_F(Startup, TemporaryDirectoryIsCleanedAndUnlockedAgain) {
  const std::string temp = dir_.file("temp");
  std::filesystem::create_directories(temp);
  for (const char* name :
       {"kstA1b2C3d4E5.tmp", "kss0123456789.tmp", "ksi-x.tmp", "notes.tmp", "ksx0123.tmp", "kst.tmp"})
    dir_.write(std::string("temp/") + name, std::string("left over"));
  ProcessResult r = run({"-tempdir", temp});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Temp directory set to: " + temp)) << r.out;
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // The program's own kinds ("ks", one of "smocti", at least one more character, ".tmp") go; the
  // lock is released at the end.
  EXPECT_EQ(left, (std::vector<std::string>{"kst.tmp", "ksx0123.tmp", "notes.tmp"}));
}

// "-setdir" with a relative directory is taken from where the program starts: a run started beside
// the base directory and one given its full path leave the same files in the same places.
TEST_F(Startup, RelativeAndAbsoluteBaseDirectoriesGiveTheSameFiles) {
  ks_test::TempDir top;
  const std::string relative = "game", absolute = top.file("full");
  for (const std::string& dir : {top.file(relative), absolute}) ks_test::write_minimal_base_dir(dir);
  const auto files_under = [](const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      files.push_back(std::filesystem::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(files.begin(), files.end());
    return files;
  };
  const std::vector<std::string> before = files_under(absolute);
  ASSERT_EQ(files_under(top.file(relative)), before);

  for (const std::string& dir : {relative, absolute}) {
    ks_test::ProcessOptions o;
    o.cwd = top.path();
    o.env = ks_test::offscreen_game_env(dir_.path());
    std::vector<std::string> args{"-setdir", dir};
    ks_test::LeaveAtMainMenu(dir == relative ? top.file(relative) : absolute, &args, &o);
    const ProcessResult r = ks_test::run_process(KS_GAME_BINARY, args, o);
    EXPECT_EQ(r.exit_code, 0) << dir << "\n" << r.out << r.err;
    EXPECT_FALSE(has(r.out, "FATAL")) << r.out;
  }
  const std::vector<std::string> after = files_under(absolute);
  EXPECT_NE(after, before) << "the run wrote nothing into its base directory";
  EXPECT_EQ(files_under(top.file(relative)), after);
  // Nothing was made beside the two base directories (no "game/game/custom").
  std::vector<std::string> top_level;
  for (const auto& e : std::filesystem::directory_iterator(top.path())) top_level.push_back(e.path().filename());
  std::sort(top_level.begin(), top_level.end());
  EXPECT_EQ(top_level, (std::vector<std::string>{"full", "game"}));
}

}  // namespace
