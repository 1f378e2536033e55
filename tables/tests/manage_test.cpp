// The table-file loops: page framing and its writers, the order and overlay rules of "Table.gam",
// "extra.gam" and "Table.loc", what bad page types and lengths do to each loop, the progress bar,
// and the search of a table file for a named page. Log records are compared exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/init_message.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "tables/tests/tables_fixture.h"
#include "tests/support/console_tap.h"
#include "tests/support/draw_state.h"
#include "tests/support/gl_capture.h"
#include "tests/support/gl_fake.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::named_body;
using ks_test::TableBuilder;
using Records = std::vector<std::string>;

// Tests the code that writes, loads and searches table files, by building small tables byte by
// byte and checking what comes out. Most tests follow one path: a TableBuilder lays out pages, the
// fixture's write puts them on disk, a load or search runs, and the resulting game-file list,
// return value and log records are compared. The loads and searches share global state, namely the
// game-file slots, the track locks, mng_current_extra_file and mng_reading_local, so tests that
// load more than once reset the tables in between. Conditions that end the program run as death
// tests in a child process.
const char* const kInvalidTable = "Your local table file is invalid.  You must update from the network.";

class LoadLoopTest : public TablesTest {
 protected:
  // Empty tables, no "extra.gam" or "Table.loc", and a main table holding "main.dat".
  void start_over() {
    // Slots and track locks are both cleared, because pages left from an earlier case would turn
    // the next load into an overlay and change the slot order. The results of the removes are
    // ignored, since either file may not exist.
    InitGamefiles();
    mng_InitTrackLocks();
    std::remove(dir_.file("extra.gam").c_str());
    std::remove(dir_.file("Table.loc").c_str());
    write("Table.gam", TableBuilder().gamefile("main.dat", "misc"));
  }
};

TEST_F(LoadLoopTest, WritersBackPatchExactLengths) {
  CFILE* f = cf_Open(dir_.file("out.gam"), "wb");
  ASSERT_NE(f, nullptr);
  mng_WriteEmptyPage(f);
  int at = StartManagePage(f, PAGETYPE_SOUND);
  // An empty page takes 5 bytes, a type byte and a 4-byte length, so the sound page's type is at 5
  // and its length field at 6. StartManagePage returns that field's position, which EndManagePage
  // needs to fill the length in afterwards.
  EXPECT_EQ(at, 6);  // after the empty page and the type byte
  cf_WriteInt16(f, 1);
  cf_WriteTerminatedString(f, "abc");
  EndManagePage(f, at);
  // The length field fills 6 to 9, the int16 10 and 11, and "abc" with its NUL 12 to 15, so the
  // page ends at 16. Back-patching moves the writer to 6, and it must return to the end or the
  // next page would overwrite this one.
  EXPECT_EQ(cf_Tell(f), 16) << "the writer is left at the page end";
  cf_Close(f);
  TableBuilder expected;
  expected.empty_page().page(PAGETYPE_SOUND, named_body(1, "abc", 0));
  EXPECT_EQ(ks_test::read_file(dir_.file("out.gam")), std::string(expected.bytes().begin(), expected.bytes().end()));
  // The empty page has type 0 and length 4. The length counts its own four bytes but not the type
  // byte, so 4 is the smallest valid value.
  EXPECT_EQ(expected.bytes()[0], 0);
  EXPECT_EQ(expected.bytes()[1], 4);
}

TEST_F(LoadLoopTest, CopyingATableGivesIdenticalBytes) {
  TableBuilder table;
  // The mix covers empty pages at the start and in the middle, long names, and strings that are
  // only a NUL.
  table.empty_page()
      .gamefile("ks.str", "misc")
      .gamefile(std::string(34, 'n'), std::string(34, 'd'))
      .gamefile("", "")
      .empty_page()
      .gamefile("Level1.ksl", "levels", 2);
  write("Table.gam", table);

  CFILE* in = cf_Open("Table.gam", "rb");
  CFILE* out = cf_Open(dir_.file("copy.gam"), "wb");
  ASSERT_TRUE(in && out);
  while (!cf_AtEnd(in)) {
    mng_page_head head;
    // The head is read first because mng_CopyPage is told the page type by its caller. The ASSERT
    // leaves the test on a bad head, so a reader that stops advancing cannot loop here forever.
    ASSERT_EQ(mng_ReadPageHead(in, &head), PAGEHEAD_OK);
    mng_CopyPage(in, out, head.type);
  }
  cf_Close(in);
  cf_Close(out);
  EXPECT_EQ(ks_test::read_file(dir_.file("copy.gam")), ks_test::read_file(dir_.file("Table.gam")));
}

TEST_F(LoadLoopTest, MainTableWithOnlyAnEmptyPage) {
  write("Table.gam", TableBuilder().empty_page());
  LogCapture log;
  EXPECT_EQ(mng_LoadNetPages(0), 1);
  // An empty page counts as a page read although it fills no slot. The exact match also needs the
  // load to be quick enough to print as 0.0 seconds.
  EXPECT_EQ(log.records(), (Records{"INFO Loading pages...", "INFO 1 pages read in 0.0 seconds."}));
  EXPECT_EQ(Num_gamefiles, 0);
}

TEST_F(LoadLoopTest, TablesOverlayInOrder) {
  write("Table.gam", TableBuilder()
                         .gamefile("a.dat", "misc")
                         .gamefile("A.DAT", "ignored")  // the first page of a name wins
                         .gamefile("b.dat", "misc")
                         .gamefile("c.dat", "misc"));
  write("extra.gam", TableBuilder().gamefile("B.dat", "extra").gamefile("x.dat", "extra"));
  write("Table.loc", TableBuilder().gamefile("c.DAT", "local").gamefile("y.dat", "local"));

  LogCapture log;
  EXPECT_EQ(mng_LoadAllPages(0), 1);
  // The count is of pages read, not slots filled: A.DAT is ignored as a duplicate of a.dat, yet
  // the main table reports 4. Only the pages that replace or add something in the local table
  // allocate a tracklock.
  EXPECT_EQ(log.records(),
            (Records{"INFO Loading pages...", "INFO 4 pages read in 0.0 seconds.", "INFO Loading extra.gam",
                     "DEBUG OVERLAYING GAMEFILE B.dat", "INFO 2 extra pages read.", "INFO Overlaying local pages...",
                     "DEBUG Tracklock c.DAT allocated.", "DEBUG Tracklock y.dat allocated."}));
  // An overlaid page keeps its slot and takes the later page's name and directory.
  EXPECT_EQ(gamefiles(),
            (std::vector<std::string>{"a.dat:misc", "B.dat:extra", "c.DAT:local", "x.dat:extra", "y.dat:local"}));
  EXPECT_EQ(Num_gamefiles, 5);
  // Locks are numbered in the order the local pages were read, apart from the game-file slots:
  // c.DAT has lock 0 but slot 2. A lookup must match both the name, in any case, and the page
  // type.
  EXPECT_EQ(mng_FindTrackLock("C.dat", PAGETYPE_GAMEFILE), 0);
  EXPECT_EQ(mng_FindTrackLock("y.dat", PAGETYPE_GAMEFILE), 1);
  EXPECT_EQ(mng_FindTrackLock("b.dat", PAGETYPE_GAMEFILE), -1) << "only local pages are tracked";
  EXPECT_EQ(mng_FindTrackLock("y.dat", PAGETYPE_SOUND), -1);
  EXPECT_STREQ(mng_current_extra_file, "");
  EXPECT_FALSE(mng_reading_local);
}

TEST_F(LoadLoopTest, MissingExtraAndLocalTables) {
  write("Table.gam", TableBuilder().gamefile("a.dat", "misc"));
  LogCapture log;
  // Neither overlay is required. A missing extra.gam leaves no record at all, while a missing
  // Table.loc is logged as INFO and the load still returns 1.
  EXPECT_EQ(mng_LoadAllPages(0), 1);
  EXPECT_EQ(log.records(),
            (Records{"INFO Loading pages...", "INFO 1 pages read in 0.0 seconds.", "INFO Overlaying local pages...",
                     "INFO Couldn't open local table file (Table.loc) to read pages!"}));
}

TEST_F(LoadLoopTest, PagesOfKindsWithoutAReaderAreSkippedByLength) {
  // A sound page whose body holds the bytes of a whole game-file page: a loop that looked inside
  // pages it cannot read would find a game file there.
  std::vector<uint8_t> decoy = TableBuilder().gamefile("decoy.dat", "misc").bytes();
  TableBuilder table;
  for (uint8_t type : {PAGETYPE_TEXTURE, PAGETYPE_WEAPON, PAGETYPE_DOOR, PAGETYPE_SHIP, PAGETYPE_SOUND,
                       PAGETYPE_MEGACELL, PAGETYPE_GENERIC})
    table.page(type, named_body(3, "thing", 40));
  table.page(PAGETYPE_SOUND, decoy).gamefile("real.dat", "misc");
  write("Table.gam", table);
  // The same table is also the local one, so real.dat overlays its own slot and the list still
  // holds one entry.
  write("Table.loc", table);
  EXPECT_EQ(mng_LoadAllPages(0), 1);
  EXPECT_EQ(gamefiles(), std::vector<std::string>{"real.dat:misc"});
}

TEST_F(LoadLoopTest, LoopsMoveToEachPagesDeclaredEnd) {
  // A page longer than its reader reads (a newer version with more fields) and a page whose
  // strings run past its declared end: neither puts the pages after it out of step.
  std::vector<uint8_t> longer = ks_test::gamefile_body("newer.dat", "misc", 3);
  // These six bytes lie inside the page's declared length but after the fields the reader knows.
  // If the loop went on from where the reader stopped, it would take 'x' for a page type.
  longer.insert(longer.end(), {'x', 0, 'y', 0, 9, 9});
  write("Table.gam", TableBuilder()
                         .page(PAGETYPE_GAMEFILE, longer)
                         .page(PAGETYPE_GAMEFILE, {2, 0, 'c', 'u', 't'})  // name without its NUL
                         .gamefile("after.dat", "misc"));
  LogCapture log;
  EXPECT_EQ(mng_LoadNetPages(0), 1);
  // The cut page is logged with exactly the bytes up to its declared end, fills no slot, and still
  // counts among the 3 pages read.
  EXPECT_EQ(log.records(), (Records{"INFO Loading pages...", "ERROR Could not load gamefilepage named cut!",
                                    "INFO 3 pages read in 0.0 seconds."}));
  EXPECT_EQ(gamefiles(), (std::vector<std::string>{"newer.dat:misc", "after.dat:misc"}));
}

TEST_F(LoadLoopTest, UnusableTypesStopTheLoop) {
  struct Case {
    const char* file;
    uint8_t type;
  } cases[] = {
      {"Table.gam", 11}, {"Table.gam", 255}, {"extra.gam", 3},  {"extra.gam", 4},
      {"extra.gam", 8},  {"extra.gam", 11},  {"Table.loc", 11},
  };
  // Types 3 and 4 are tried here only in extra.gam, where they stop the loop; in Table.gam and
  // Table.loc they end the program, which InvalidPageTypesEndTheProgram covers.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " type " + std::to_string(c.type));
    start_over();
    TableBuilder bad;
    bad.gamefile("before.dat", "misc").page(c.type, named_body(1, "bad", 8)).gamefile("after.dat", "misc");
    write(c.file, bad);

    LogCapture log;
    EXPECT_EQ(mng_LoadAllPages(0), 0);
    Records records = log.records();
    // When the bad table is an overlay, main.dat has already loaded from the good main table and
    // holds slot 0, with before.dat behind it.
    std::string first = std::string(c.file) == "Table.gam" ? "before.dat:misc" : "main.dat:misc";
    // Pages read before the bad one stay loaded; nothing after it is read.
    std::vector<std::string> expected{first};
    if (std::string(c.file) != "Table.gam") expected.push_back("before.dat:misc");
    EXPECT_EQ(gamefiles(), expected);
    const std::string count_line = std::string(c.file) == "Table.gam" ? " pages read in " : " extra pages read.";
    for (const std::string& r : records) {
      EXPECT_EQ(r.find(count_line), std::string::npos) << "a stopped loop reports no count: " << r;
      EXPECT_EQ(r.find("ERROR"), std::string::npos) << "an unusable type is not logged: " << r;
    }
    // Both globals must be put back even when a loop stops early, because
    // mng_FindSpecificGamefilePage uses them to choose its table and would otherwise search the
    // wrong file.
    EXPECT_STREQ(mng_current_extra_file, "");
    EXPECT_FALSE(mng_reading_local);
  }
}

TEST_F(LoadLoopTest, InvalidPageTypesEndTheProgram) {
  // In this style the child starts the test binary again and reruns the test up to the statement
  // under test, so the table files are written again in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (uint8_t type : {3, 4}) {
    write("Table.gam", TableBuilder().empty_page().page(type, {}));
    EXPECT_EXIT(mng_LoadNetPages(0), ::testing::ExitedWithCode(1), kInvalidTable);
    // The main table is made valid again, so that only the bad page in Table.loc can cause the
    // second exit.
    write("Table.gam", TableBuilder().empty_page());
    write("Table.loc", TableBuilder().gamefile("a", "b").page(type, {1, 2}));
    EXPECT_EXIT(mng_LoadLocalPages(), ::testing::ExitedWithCode(1), kInvalidTable);
  }
}

TEST_F(LoadLoopTest, MissingMainTableEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The log goes to standard output: the child sends it to standard error, where the death test
  // looks for it.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        mng_LoadNetPages(1);
      },
      ::testing::ExitedWithCode(1),
      "Couldn't open table file \\(Table\\.gam\\) to read pages!\n(.|\n)*Cannot open table file <Table\\.gam>");
}

TEST_F(LoadLoopTest, DamagedLengthsStopTheLoopWithALogLine) {
  // The record is a format string, filled in with the file name and page position for each table.
  // Lengths under 4 cannot cover the length field itself. The huge one would overflow a 32-bit int
  // if added to the page's position, and the cut head has 3 of its 5 bytes.
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;  // after one good page
    const char* record;
  } cases[] = {
      {"length below 4", TableBuilder().page_with_length(9, 3, {1, 2, 3}).bytes(),
       "ERROR Table file %s is damaged: the page at position %d has the bad length 3."},
      {"length 0", TableBuilder().page_with_length(9, 0, {}).bytes(),
       "ERROR Table file %s is damaged: the page at position %d has the bad length 0."},
      {"negative length", TableBuilder().page_with_length(9, -5, {1, 2, 3, 4, 5}).bytes(),
       "ERROR Table file %s is damaged: the page at position %d has the bad length -5."},
      {"past the end", TableBuilder().page_with_length(9, 100, ks_test::gamefile_body("x", "y")).bytes(),
       "ERROR Table file %s is damaged: the page at position %d has the bad length 100."},
      {"huge", TableBuilder().page_with_length(1, 0x7fffffff, {}).bytes(),
       "ERROR Table file %s is damaged: the page at position %d has the bad length 2147483647."},
      {"head cut short", {9, 20, 0}, "ERROR Table file %s is damaged: the page at position %d is cut short."},
  };
  for (const Case& c : cases) {
    for (const char* file : {"Table.gam", "extra.gam", "Table.loc"}) {
      SCOPED_TRACE(std::string(c.what) + " in " + file);
      start_over();
      TableBuilder damaged;
      damaged.gamefile("good.dat", "misc").raw(c.tail);
      write(file, damaged);
      LogCapture log;
      // mng_LoadNetPages reads Table.gam and then extra.gam, so it serves both; Table.loc is read
      // only by the local load.
      int result = std::string(file) == "Table.loc" ? mng_LoadLocalPages() : mng_LoadNetPages(0);
      EXPECT_EQ(result, 0);
      char expected[200];
      // The reported position is that of the bad page's type byte. The good page takes 1 + 4 + 2 +
      // 9 + 5 = 21 bytes for type, length, version, "good.dat" and "misc", so the damage is
      // reported at 21.
      snprintf(expected, sizeof expected, c.record, file, static_cast<int>(damaged.size() - c.tail.size()));
      Records records = log.records();
      EXPECT_NE(std::find(records.begin(), records.end(), expected), records.end()) << testing::PrintToString(records);
      EXPECT_STREQ(mng_current_extra_file, "");
      EXPECT_FALSE(mng_reading_local);
      EXPECT_NE(FindGamefileName("good.dat"), -1) << "pages before the damage stay loaded";
    }
  }
}

TEST_F(LoadLoopTest, LoadAllRunsBothLoadsAndNeedsBoth) {
  write("Table.gam", TableBuilder().gamefile("main.dat", "misc").page(11, {}));
  write("Table.loc", TableBuilder().gamefile("local.dat", "misc"));
  EXPECT_EQ(mng_LoadAllPages(0), 0);
  EXPECT_NE(FindGamefileName("local.dat"), -1) << "the local table is read after a failed main table";

  // Without this reset main.dat and local.dat would still hold slots from the first half, and the
  // list below would prove nothing about the second load.
  InitGamefiles();
  write("Table.gam", TableBuilder().gamefile("main.dat", "misc"));
  write("Table.loc", TableBuilder().gamefile("local.dat", "misc").page(12, {}));
  EXPECT_EQ(mng_LoadAllPages(0), 0);
  EXPECT_EQ(gamefiles(), (std::vector<std::string>{"main.dat:misc", "local.dat:misc"}));
}

// The start-up progress screens drawn while alive, over the recording GL fake on a 640-pixel
// wide screen: the red bar of each as the percentage of the width it covers.
class ProgressSteps {
 public:
  ProgressSteps() {
    // The GL fake is put in place before any drawing state is set up, and the destructor takes it
    // away last, after that state is released.
    gl_.emplace();
    ks_test::ResetDrawingState(kWidth, 480);
    OpenGL_state.initted = 1;
    ks_test::InstallPolygonCapture();
    ResetInitMessageState();
    SetInitMessageScreenReady();
  }
  ~ProgressSteps() {
    ResetInitMessageState();
    ks_test::ReleaseDrawingState();
    gl_.reset();
  }
  std::vector<int> get() const {
    std::vector<int> steps;
    for (const ks_test::drawn_polygon& p : ks_test::Captured_polygons) {
      // Only polygons in the bar's flat colour count, so text and background drawn on the same
      // screen are left out.
      if (p.flat_color != kBarColour || p.vertices.empty()) continue;
      float left = p.vertices[0].x, right = left;
      for (const rend_vertex& v : p.vertices) {
        left = std::min(left, v.x);
        right = std::max(right, v.x);
      }
      // A bar from x = 0 to x = 320 gives 320 * 100 / 640 = 50. Rounding keeps small float errors
      // in the vertices from shifting a step by one.
      steps.push_back(static_cast<int>(std::lround((right - left) * 100.0f / kWidth)));
    }
    return steps;
  }

 private:
  static constexpr int kWidth = 640;
  static constexpr uint32_t kBarColour = 0xFF0000;
  std::optional<ks_test::GlFake> gl_;
};

TEST_F(LoadLoopTest, ProgressBarMovesInAtMostTwentySteps) {
  TableBuilder table;
  for (int i = 0; i < 100; i++) table.gamefile(ks_test::numbered_name("file", i) + ".dat", "misc");
  write("Table.gam", table);
  {
    ProgressSteps progress;
    ASSERT_EQ(mng_LoadNetPages(1), 1);
    const std::vector<int>& steps = progress.get();
    // With 100 pages the bar is drawn once per 5 pages on average, not once per page. It starts at
    // zero width, grows with each drawing and does not reach full width inside the load.
    EXPECT_EQ(steps.size(), 20u);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), 0);
    for (size_t i = 1; i < steps.size(); i++) EXPECT_GT(steps[i], steps[i - 1]);
    EXPECT_LT(steps.back(), 100);
  }
  {
    ProgressSteps progress;
    InitGamefiles();
    ASSERT_EQ(mng_LoadNetPages(0), 1);
    EXPECT_TRUE(progress.get().empty()) << "no bar without show_progress";
  }
  {
    ProgressSteps progress;
    InitGamefiles();
    Dedicated_server = true;
    std::string printed;
    int result;
    {
      ks_test::ConsoleTap console;
      result = mng_LoadNetPages(1);
      printed = console.take();
    }
    // The flag is global, so it is put back before the ASSERT, which would leave the test early on
    // failure and let later tests run as a dedicated server.
    Dedicated_server = false;
    ASSERT_EQ(result, 1);
    EXPECT_TRUE(progress.get().empty()) << "no bar on a dedicated server";
    EXPECT_EQ(printed.find(GetTableString(123)), std::string::npos) << "nor its text on the console";
  }
}

class SearchTest : public TablesTest {};

TEST_F(SearchTest, FindsAGameFilePageBehindOtherKinds) {
  std::vector<uint8_t> decoy = TableBuilder().gamefile("wanted.dat", "decoy").bytes();
  TableBuilder table;
  for (int i = 0; i < 5; i++) table.page(PAGETYPE_TEXTURE, named_body(7, ks_test::numbered_name("tex", i), 100));
  // The generic page's body is itself a whole page for wanted.dat with directory "decoy". Getting
  // "levels" back shows that the search skipped that body by its length and matched Wanted.DAT
  // despite the case.
  table.page(PAGETYPE_GENERIC, decoy).gamefile("other.dat", "misc").gamefile("Wanted.DAT", "levels");
  write("Table.gam", table);

  gamefile page;
  EXPECT_EQ(mng_FindSpecificGamefilePage("wanted.dat", &page), 1);
  EXPECT_STREQ(page.name, "Wanted.DAT");
  EXPECT_STREQ(page.directory_name, "levels");
  EXPECT_EQ(page.used, 1);
  EXPECT_EQ(mng_FindSpecificGamefilePage("tex0", &page), 0) << "only pages of the kind match";
  EXPECT_EQ(mng_FindSpecificGamefilePage("missing.dat", &page), 0);
}

TEST_F(SearchTest, SearchesTheTableBeingRead) {
  write("Table.gam", TableBuilder().gamefile("main.dat", "misc"));
  write("extra.gam", TableBuilder().gamefile("extra.dat", "misc"));
  write("Table.loc", TableBuilder().gamefile("local.dat", "misc"));
  gamefile page;
  EXPECT_EQ(mng_FindSpecificGamefilePage("main.dat", &page), 1);
  EXPECT_EQ(mng_FindSpecificGamefilePage("extra.dat", &page), 0) << "game-file searches never go on to extra.gam";

  // The test sets by hand the globals the loaders use while reading. With an extra file named,
  // only that file is searched, so main.dat is no longer found.
  mng_current_extra_file = "extra.gam";
  EXPECT_EQ(mng_FindSpecificGamefilePage("extra.dat", &page), 1);
  EXPECT_EQ(mng_FindSpecificGamefilePage("main.dat", &page), 0);
  std::remove(dir_.file("extra.gam").c_str());
  EXPECT_EQ(mng_FindSpecificGamefilePage("main.dat", &page), 1) << "a missing extra file falls back to the main table";

  // mng_current_extra_file still names extra.gam here, so this also shows that the local flag
  // takes precedence over it.
  mng_reading_local = true;
  EXPECT_EQ(mng_FindSpecificGamefilePage("local.dat", &page), 1);
  EXPECT_EQ(mng_FindSpecificGamefilePage("main.dat", &page), 0);
}

TEST_F(SearchTest, DamagedTableEndsTheSearchNotFound) {
  write("Table.gam",
        TableBuilder().gamefile("a.dat", "misc").page_with_length(PAGETYPE_SOUND, 2, {}).gamefile("b.dat", "misc"));
  gamefile page;
  LogCapture log;
  EXPECT_EQ(mng_FindSpecificGamefilePage("b.dat", &page), 0);
  // The page for a.dat takes 1 + 4 + 2 + 6 + 5 = 18 bytes, which puts the damaged page at 18. The
  // search cannot step over a page without a valid length, so b.dat behind it is not found.
  EXPECT_EQ(log.records(),
            Records{"ERROR Table file Table.gam is damaged: the page at position 18 has the bad length 2."});
}

TEST_F(SearchTest, MissingTableIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  gamefile page;
  EXPECT_EXIT(mng_FindSpecificGamefilePage("a", &page), ::testing::ExitedWithCode(1), "Cannot open table file\\.");
}

}  // namespace
