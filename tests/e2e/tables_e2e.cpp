// The built game reading its table files at start-up: "Table.gam", then "extra.gam", then
// "Table.loc" from its base directory, with the custom directories made; a missing or invalid
// table ends the program with status 1 and its message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::TableBuilder;

// Each test gets a new fixture and so its own directory: it writes the tables it needs there, runs
// the built game on them as a separate process, then judges the exit status and the captured
// output.
class TablesStartup : public ::testing::Test {
 protected:
  ks_test::ProcessResult run(const std::vector<std::string>& args = {}) {
    ks_test::ProcessOptions o;
    // The tables are written to this directory, so it must be the working directory for the game
    // to find them by bare name. Home and data paths point into it too, which keeps a run away
    // from the user's own files.
    o.cwd = dir.path();
    o.env = {{"HOME", dir.path()},
             {"XDG_DATA_HOME", dir.file("share")},
             {"SDL_VIDEODRIVER", "dummy"},
             {"SDL_AUDIODRIVER", "dummy"},
             {"KS_NO_MESSAGEBOX", "1"}};
    return ks_test::run_process(KS_GAME_BINARY, args, o);
  }
  void write(const std::string& name, const TableBuilder& table) { dir.write(name, table.bytes()); }
  static bool has(const std::string& s, const std::string& what) { return s.find(what) != std::string::npos; }
  ks_test::TempDir dir;
};

TEST_F(TablesStartup, ReadsTheThreeTablesInOrder) {
  // Table.gam holds two pages, the game file and page 1, and extra.gam holds one; the counts
  // expected in the output below follow from this.
  write("Table.gam", TableBuilder().gamefile("a.dat", "misc").page(1, ks_test::named_body(7, "rock", 30)));
  write("extra.gam", TableBuilder().gamefile("A.dat", "extra"));
  write("Table.loc", TableBuilder().empty_page());
  ks_test::ProcessResult r = run({"-dedicated"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Offsets in the captured output stand for order in time, so comparing them checks the reading
  // order.
  size_t main = r.out.find("Loading pages...");
  size_t count = r.out.find("2 pages read in ");
  size_t extra = r.out.find("1 extra pages read.");
  size_t local = r.out.find("Overlaying local pages...");
  ASSERT_NE(main, std::string::npos) << r.out;
  EXPECT_TRUE(main < count && count < extra && extra < local) << r.out;
  // The expected path has its symbolic links resolved, as the temporary directory may be reached
  // through one.
  EXPECT_TRUE(has(r.out, "Local dir: " + std::filesystem::canonical(dir.path()).string())) << r.out;
  for (const char* sub : {"custom/graphics", "custom/sounds", "custom/settings"})
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(sub))) << sub;
}

TEST_F(TablesStartup, MissingMainTableEndsTheProgram) {
  // Nothing has been written, so the directory holds no table at all.
  ks_test::ProcessResult r = run();
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "Couldn't open table file (Table.gam) to read pages!")) << r.out;
  EXPECT_TRUE(has(r.err, "Cannot open table file <Table.gam>")) << r.err;
}

TEST_F(TablesStartup, InvalidTablesEndTheProgram) {
  write("Table.gam", TableBuilder().empty_page().page(3, {}));
  ks_test::ProcessResult r = run({"-dedicated"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "Your local table file is invalid.  You must update from the network.")) << r.err;

  // Replacing the bad main table with a good one lets the second run get as far as Table.loc,
  // whose failure has a different message.
  write("Table.gam", TableBuilder().empty_page());
  write("Table.loc", TableBuilder().empty_page().page(11, {}));
  r = run({"-dedicated"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(has(r.err, "Cannot load table file.")) << r.err;
}

}  // namespace
