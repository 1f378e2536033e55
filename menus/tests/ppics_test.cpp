// The pilot-picture database over indexes written by the test builder: lookups by name (case,
// initials, the scan's stop rules, the search walk), by id (order, short buffers, bitmaps), and
// indexes that are missing, empty, full, damaged or name files outside the archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "menus/ppics.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/output_capture.h"
#include "tests/support/ppics_builder.h"
#include "tests/support/tempdir.h"

using ks_test::PpicRecord;

namespace {

// Each test gets an empty base directory, cleared search paths and a fresh bitmap system, then
// usually calls open() to write an archive and load it. walk() and pilot_of() turn the search and
// the id lookup into plain values to compare. The database, paths and bitmaps are process-wide, so
// TearDown closes them before it puts the old base directory back.
class PpicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied before the next line overwrites it; TearDown needs the old value.
    snprintf(saved_base_, sizeof saved_base_, "%s", Base_directory);
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", dir_.path().c_str());
    cf_ClearSearchPaths();
    bm_InitBitmaps();
  }
  void TearDown() override {
    PPic_CloseDatabase();
    bm_ShutdownBitmaps();
    cf_ClearSearchPaths();
    snprintf(Base_directory, BASE_DIRECTORY_SIZE, "%s", saved_base_);
  }

  // Writes "PPics.Hog" with the index of the records (count overrides the count written) and opens it.
  bool open(const std::vector<PpicRecord>& records, std::optional<int32_t> count = std::nullopt,
            std::vector<std::pair<std::string, std::vector<uint8_t>>> pictures = {}) {
    dir_.write("PPics.Hog",
               ks_test::ppics_archive_bytes(ks_test::ppics_index_bytes(records, count), std::move(pictures)));
    // PPic_InitDatabase keeps a database that is already open, so a test that calls open() twice
    // must close the first one in between, or the new archive is not read.
    return PPic_InitDatabase();
  }

  // Collects the ids of a whole search in the order found. The id starts at 7 so that the -1
  // expected at the end must come from the failing call, even when the first one finds nothing.
  // Use it only on an open database: a closed one leaves the id untouched.
  static std::vector<int> walk(const char* name) {
    std::vector<int> ids;
    int id = 7;
    for (bool more = PPic_FindFirst(name, &id); more; more = PPic_FindNext(&id)) ids.push_back(id);
    EXPECT_EQ(id, -1);
    PPic_FindClose();
    return ids;
  }

  static std::string pilot_of(uint16_t id) {
    char buf[32] = "unchanged";
    return PPic_GetPilot(id, buf, sizeof buf) ? buf : "<none>";
  }

  ks_test::TempDir dir_;

 private:
  char saved_base_[BASE_DIRECTORY_SIZE] = {};
};

// Sorted without regard to case, as the index is shipped.
const std::vector<PpicRecord> kPilots = {
    {"007", 40, "p40.bgf"},   {"_under", 41, "p41.bgf"}, {"Alice", 10, "p10.bgf"}, {"alice", 12, "p12.bgf"},
    {"ALICE", 11, "p11.bgf"}, {"Bob", 20, "p20.bgf"},    {"bobby", 21, "p21.bgf"}, {"Zed", 30, "p30.bgf"},
    {"zelda", 31, "p31.bgf"}, {"zoe", 32, "p32.bgf"},
};

TEST_F(PpicTest, WithoutTheArchiveEveryAnswerIsNone) {
  ks_test::OutputCapture out;
  EXPECT_FALSE(PPic_InitDatabase());
  EXPECT_NE(out.text().find("PPIC: Error opening PPics.Hog database"), std::string::npos);
  EXPECT_EQ(PPic_QueryPilot("Alice"), 0);
  // With no database the search calls must not write the id, so 5 has to survive.
  int id = 5;
  EXPECT_FALSE(PPic_FindFirst("Alice", &id));
  EXPECT_EQ(id, 5);
  EXPECT_FALSE(PPic_FindNext(&id));
  EXPECT_EQ(pilot_of(10), "<none>");
  // -1 means there is no record for the id. A record whose picture cannot be loaded gives 0
  // instead.
  EXPECT_EQ(PPic_GetBitmapHandle(10), -1);

  // An archive without the index stays closed too, and is unmounted.
  dir_.write("PPics.Hog", ks_test::hog2_bytes({ks_test::hog_text("other.txt", "x")}));
  ks_test::OutputCapture out2;
  EXPECT_FALSE(PPic_InitDatabase());
  EXPECT_NE(out2.text().find("PPIC: Error opening database index 'PPics.idx'"), std::string::npos);
  EXPECT_EQ(cf_Exists("other.txt"), 0);
}

TEST_F(PpicTest, NamesAreFoundWithoutRegardToCaseFromEveryInitial) {
  ASSERT_TRUE(open(kPilots));
  EXPECT_TRUE(PPic_InitDatabase());  // a second call keeps the open database
  // Equal names come back in index order, not id order, hence 10, 12, 11. Whole names are
  // compared: "bo" and "Bobb" are only beginnings of stored names and find nothing.
  struct {
    const char* name;
    int count;
    std::vector<int> ids;
  } cases[] = {
      {"alice", 3, {10, 12, 11}},
      {"ALICE", 3, {10, 12, 11}},
      {"Bob", 1, {20}},
      {"BOBBY", 1, {21}},
      {"bo", 0, {}},
      {"Bobb", 0, {}},
      {"007", 1, {40}},
      {"_UNDER", 1, {41}},
      {"zed", 1, {30}},
      {"Zelda", 1, {31}},
      {"ZOE", 1, {32}},
      {"Zz", 0, {}},
      {"Carl", 0, {}},
      {"", 0, {}},
      {"8", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting and walking are separate calls and must agree on the same name.
    EXPECT_EQ(PPic_QueryPilot(c.name), c.count);
    EXPECT_EQ(walk(c.name), c.ids);
  }
  EXPECT_EQ(PPic_QueryPilot(nullptr), 0);
}

TEST_F(PpicTest, EachOfTheTwentySevenInitialsFindsItsOwnRun) {
  // Two names per letter (one of each case) after a run of non-letter names, sorted as shipped.
  std::vector<PpicRecord> records = {{"1st", 1, "a.bgf"}, {"42", 2, "a.bgf"}, {"_x", 3, "a.bgf"}};
  // The ids tell the letters apart: for i = 2 the records are "Cce" with 104 and "cve" with 105.
  for (int i = 0; i < 26; i++) {
    std::string upper(1, static_cast<char>('A' + i)), lower(1, static_cast<char>('a' + i));
    records.push_back({upper + "ce", static_cast<uint16_t>(100 + 2 * i), "a.bgf"});
    records.push_back({lower + "ve", static_cast<uint16_t>(101 + 2 * i), "a.bgf"});
  }
  ASSERT_TRUE(open(records));
  for (int i = 0; i < 26; i++) {
    std::string lower(1, static_cast<char>('a' + i)), upper(1, static_cast<char>('A' + i));
    SCOPED_TRACE(upper);
    // Looks each name up in the opposite case, so "Cce" is asked for as "cCE".
    EXPECT_EQ(walk((lower + "CE").c_str()), std::vector<int>{100 + 2 * i});
    EXPECT_EQ(walk((upper + "ve").c_str()), std::vector<int>{101 + 2 * i});
    // A name such as "Czz" sorts after "cve" and before "Dce", so the scan has to give up without
    // running into a match of another letter.
    EXPECT_EQ(PPic_QueryPilot((upper + "zz").c_str()), 0);
  }
  for (const char* name : {"1st", "42", "_X"}) EXPECT_EQ(PPic_QueryPilot(name), 1) << name;
  // "~" is not a letter, so it shares the entry of "1st", "42" and "_x" and matches none of them.
  EXPECT_EQ(PPic_QueryPilot("~"), 0);
}

TEST_F(PpicTest, TheNameScanStopsAtAGreaterNameAndZStopsAtANonLetter) {
  // Out of order on purpose: a greater name hides what follows it; after a 'Z' name a name that
  // does not start with a letter ends the scan, while other initials read past it.
  ASSERT_TRUE(open({{"Bob", 1, "a.bgf"},
                    {"0dd", 2, "a.bgf"},
                    {"Bud", 3, "a.bgf"},
                    {"Bz", 4, "a.bgf"},
                    {"Bea", 5, "a.bgf"},
                    {"Zed", 6, "a.bgf"},
                    {"9x", 7, "a.bgf"},
                    {"Zoe", 8, "a.bgf"}}));
  // The scan starts at "Bob", skips "0dd", passes "Bud" as smaller and reaches "Bz".
  EXPECT_EQ(PPic_QueryPilot("Bz"), 1);   // read past "0dd"
  EXPECT_EQ(PPic_QueryPilot("Bea"), 0);  // "Bob" is greater
  EXPECT_EQ(PPic_QueryPilot("Zoe"), 0);  // "9x" after a 'Z' name
  // "Zed" itself is counted before "9x" ends the scan.
  EXPECT_EQ(PPic_QueryPilot("Zed"), 1);
  EXPECT_EQ(PPic_QueryPilot("0dd"), 1);  // the non-letter entry starts at the first such record
  EXPECT_EQ(PPic_QueryPilot("9x"), 0);   // "Bud", after "0dd", is greater
}

TEST_F(PpicTest, IdsAreLookedUpInDescendingOrderKeepingFileOrderForEqualIds) {
  ASSERT_TRUE(open({{"Ann", 5, "a.bgf"}, {"Ben", 9, "b.bgf"}, {"Cat", 5, "c.bgf"}, {"Dan", 1, "d.bgf"}}));
  EXPECT_EQ(pilot_of(9), "Ben");
  // Sorted by id the records run Ben 9, Ann 5, Cat 5, Dan 1. Ann precedes Cat in the file, so she
  // answers for 5.
  EXPECT_EQ(pilot_of(5), "Ann");
  EXPECT_EQ(pilot_of(1), "Dan");
  EXPECT_EQ(pilot_of(0), "<none>");
  EXPECT_EQ(pilot_of(65535), "<none>");
  EXPECT_EQ(PPic_GetBitmapHandle(2), -1);

  // Three bytes hold "Be" and the terminator. A name that is cut still counts as found, even with
  // room for the terminator alone.
  char small[3] = "xx";
  EXPECT_TRUE(PPic_GetPilot(9, small, sizeof small));
  EXPECT_STREQ(small, "Be");
  char one[1] = {'x'};
  EXPECT_TRUE(PPic_GetPilot(9, one, 1));
  EXPECT_EQ(one[0], '\0');
  // A null buffer or a size of 0 fails although id 9 exists.
  EXPECT_FALSE(PPic_GetPilot(9, nullptr, 8));
  EXPECT_FALSE(PPic_GetPilot(9, small, 0));
}

TEST_F(PpicTest, IdLookupsBetweenSearchStepsLeaveTheSearchGoing) {
  ASSERT_TRUE(open(kPilots));
  int id = -2;
  ASSERT_TRUE(PPic_FindFirst("Alice", &id));
  EXPECT_EQ(id, 10);
  // The search must keep its own position: neither an id lookup nor a count of another name may
  // move it from Alice's second record.
  EXPECT_EQ(pilot_of(32), "zoe");
  EXPECT_EQ(PPic_QueryPilot("Bob"), 1);
  ASSERT_TRUE(PPic_FindNext(&id));
  EXPECT_EQ(id, 12);
  // Record 40 exists, but open() was given no pictures, so the load fails with 0 and the search
  // still goes on.
  EXPECT_EQ(PPic_GetBitmapHandle(40), 0);
  ASSERT_TRUE(PPic_FindNext(&id));
  EXPECT_EQ(id, 11);
  EXPECT_FALSE(PPic_FindNext(&id));
  PPic_FindClose();
  // After the close there is no search to continue; the id is still -1 from the step before.
  EXPECT_FALSE(PPic_FindNext(&id));
  EXPECT_EQ(id, -1);
}

TEST_F(PpicTest, BitmapsLoadFromTheArchive) {
  std::vector<uint16_t> pixels(4, 0x801F);
  // Two records, but only the first one's picture is put into the archive, so the three outcomes
  // can be told apart: a handle above 0, 0 for a missing file and -1 for an unknown id.
  ASSERT_TRUE(open({{"Ann", 3, "ann.bgf"}, {"Ann", 4, "missing.bgf"}}, std::nullopt,
                   {{"ann.bgf", ks_test::bgf_image(122, "ann.bgf", 2, 2, pixels).data()}}));
  int h = PPic_GetBitmapHandle(3);
  ASSERT_GT(h, 0);
  EXPECT_EQ(bm_GetWidth(h), 2);
  EXPECT_EQ(bm_GetPixel(h, 1, 1), 0x801F);
  EXPECT_EQ(PPic_GetBitmapHandle(4), 0);
  EXPECT_EQ(PPic_GetBitmapHandle(5), -1);
}

TEST_F(PpicTest, RecordCountsOutsideTheRangeOrPastTheDataKeepTheDatabaseClosed) {
  // The index holds two records each time and only the count written in front of them changes.
  // 65536 is one past the largest count accepted, and 3 promises a record that is not there.
  struct {
    int32_t count;
    bool opens;
    const char* message;
  } cases[] = {
      {-1, false, "PPIC: Invalid number of pilot pictures (-1)"},
      {70000, false, "PPIC: Invalid number of pilot pictures (70000)"},
      {65536, false, "PPIC: Invalid number of pilot pictures (65536)"},
      {3, false, "PPIC: Error building databases"},  // two records written
      {0, true, nullptr},
      {1, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    ks_test::OutputCapture out;
    EXPECT_EQ(open({{"Ann", 1, "a.bgf"}, {"Ann", 2, "b.bgf"}}, c.count), c.opens);
    std::string text = out.text();
    if (c.message) EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // Records past the count are not records: a count of 1 sees one picture.
    EXPECT_EQ(PPic_QueryPilot("Ann"), c.opens ? c.count : 0);
    // Holds for each row: either the database is closed or the count ends before the second
    // record.
    EXPECT_EQ(pilot_of(2), "<none>");
    // Needed before the next row, whose open() would otherwise keep this database.
    PPic_CloseDatabase();
  }
}

TEST_F(PpicTest, AFullIndexOf65535RecordsAnswersAtBothEnds) {
  std::vector<PpicRecord> records;
  records.reserve(65535);
  for (int i = 0; i < 65535; i++) {
    char name[16];
    // Three records share each name, and the zero padding keeps the text order equal to the number
    // order. The last index, 65534, gives 65534 / 3 = 21844, so "P21844" has the ids 65533 to
    // 65535.
    snprintf(name, sizeof name, "P%05d", i / 3);
    // Ids run from 1 to 65535, which just fits uint16_t and leaves 0 unused.
    records.push_back({name, static_cast<uint16_t>(i + 1), "x.bgf"});
  }
  ASSERT_TRUE(open(records));
  EXPECT_EQ(PPic_QueryPilot("p00000"), 3);
  EXPECT_EQ(PPic_QueryPilot("P21844"), 3);
  EXPECT_EQ(walk("P21844"), (std::vector<int>{65533, 65534, 65535}));
  EXPECT_EQ(pilot_of(1), "P00000");
  EXPECT_EQ(pilot_of(65535), "P21844");
  EXPECT_EQ(pilot_of(0), "<none>");
}

TEST_F(PpicTest, LongNamesAreCutAndFileNamesOutsideTheArchiveAreSkipped) {
  // Starts before open(), because the skipped file names are reported while the index is being
  // loaded.
  ks_test::OutputCapture out;
  ASSERT_TRUE(open({{"Abcdefghijklmnopqrstuvwxyz", 1, "a.bgf"},
                    {"Eve", 2, "../etc/passwd"},
                    {"Eve", 3, "sub/e.bgf"},
                    {"Eve", 4, "/abs.bgf"},
                    {"Eve", 5, "e.bgf"},
                    {"Eve", 6, ""}}));
  EXPECT_NE(out.text().find("is not a bare file name"), std::string::npos);
  // Stored names keep 19 characters, "A" to "s".
  EXPECT_EQ(pilot_of(1), "Abcdefghijklmnopqrs");
  // The name asked for is cut the same way, so the full 26 letters still match the shortened
  // record.
  EXPECT_EQ(PPic_QueryPilot("Abcdefghijklmnopqrstuvwxyz"), 1);
  EXPECT_EQ(PPic_QueryPilot("abcdefghijklmnopqrs"), 1);
  EXPECT_EQ(PPic_QueryPilot("Eve"), 1);
  // Of the five "Eve" records only "e.bgf" is a bare file name; paths and the empty name are
  // dropped.
  EXPECT_EQ(walk("Eve"), std::vector<int>{5});
  for (uint16_t id : {2, 3, 4, 6}) {
    EXPECT_EQ(pilot_of(id), "<none>") << id;
    // -1 rather than 0: a skipped record is gone altogether, not merely without a picture.
    EXPECT_EQ(PPic_GetBitmapHandle(id), -1) << id;
  }
}

}  // namespace
