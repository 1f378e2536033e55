// The game-file table and its pages: walking the table, the page reader's name limits, the framed
// and tagged writers against hand-built bytes, and a full table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "tables/gamefile.h"
#include "tables/manage.h"
#include "tables/tests/tables_fixture.h"
#include "tests/support/bytes.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"

namespace {

using ks_test::TableBuilder;

// Checks the game-file table, its page readers and its writers. written() runs a writer on a fresh
// file, closes it and returns the bytes, which text() makes comparable with what TableBuilder
// gives for the same values. The tests count on an empty table at their start, so the first
// allocation is entry 0. mng_WriteNewGamefilePage takes no page but writes the global
// mng_gamefile_page, so that must be filled first.
class GamefileTest : public TablesTest {
 protected:
  // The bytes a writer produced into a fresh file.
  template <typename Write>
  std::string written(Write write_pages) {
    std::string path = dir_.file("out.gam");
    CFILE* f = cf_Open(path, "wb");
    EXPECT_NE(f, nullptr);
    write_pages(f);
    cf_Close(f);
    return ks_test::read_file(path);
  }
  static std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }
};

TEST_F(GamefileTest, NextAndPreviousWrapAround) {
  EXPECT_EQ(GetNextGamefile(0), -1);
  EXPECT_EQ(GetPrevGamefile(0), -1);
  // Fills the whole table of 1500, then frees it down to entries 3 and 1499, one near the start
  // and one at the very end, so both directions must wrap.
  for (int i = 0; i < 1500; i++) ASSERT_EQ(AllocGamefile(), i);
  for (int i = 0; i < 1500; i++)
    if (i != 3 && i != 1499) FreeGamefile(i);
  ASSERT_EQ(Num_gamefiles, 2);
  EXPECT_EQ(GetNextGamefile(1499), 3);
  EXPECT_EQ(GetNextGamefile(3), 1499);
  // -1 starts the search at entry 0; a start on an unused entry, as 1000 below, works too.
  EXPECT_EQ(GetNextGamefile(-1), 3);
  EXPECT_EQ(GetPrevGamefile(3), 1499);
  EXPECT_EQ(GetPrevGamefile(1499), 3);
  EXPECT_EQ(GetPrevGamefile(1000), 3);
  FreeGamefile(3);
  FreeGamefile(3);  // a second free does not count the entry off again
  EXPECT_EQ(Num_gamefiles, 1);
  EXPECT_EQ(GetNextGamefile(1499), 1499);
  EXPECT_EQ(GetPrevGamefile(1499), 1499);
  EXPECT_EQ(GetPrevGamefile(0), 1499);
}

TEST_F(GamefileTest, AllocationTakesTheFirstFreeEntry) {
  EXPECT_EQ(AllocGamefile(), 0);
  EXPECT_EQ(AllocGamefile(), 1);
  EXPECT_EQ(AllocGamefile(), 2);
  // The hole is filled before the table grows: entry 1 comes back first, and the next page gets 3.
  FreeGamefile(1);
  EXPECT_EQ(Gamefiles[1].used, 0);
  EXPECT_EQ(AllocGamefile(), 1);
  EXPECT_EQ(Num_gamefiles, 3);
  gamefile page{"Briefing.TXT", "briefings", 1};
  int n = mng_AllocGamefileForPage(&page);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(FindGamefileName("briefing.txt"), 3);
  // Case is ignored, but the name must match whole, extension included.
  EXPECT_EQ(FindGamefileName("briefing"), -1);
}

TEST_F(GamefileTest, FullTableDropsNewPagesSilently) {
  TableBuilder table;
  // Names run from f0 to f1501; f1500 and f1501 find no room, and the load still succeeds.
  for (int i = 0; i < MAX_GAMEFILES + 2; i++) table.gamefile(ks_test::numbered_name("f", i), "misc");
  write("Table.gam", table);
  LogCapture log;
  EXPECT_EQ(mng_LoadNetPages(0), 1);
  std::vector<std::string> records = log.records();
  EXPECT_EQ(records.size(), 2u) << testing::PrintToString(records);
  EXPECT_EQ(Num_gamefiles, MAX_GAMEFILES);
  EXPECT_EQ(FindGamefileName("f1499"), 1499);
  EXPECT_EQ(FindGamefileName("f1500"), -1);
  gamefile page{"more", "misc", 1};
  EXPECT_EQ(mng_AllocGamefileForPage(&page), -1);
}

TEST_F(GamefileTest, ReaderKeepsThirtyFourCharactersOfEachName) {
  std::string long_name(50, 'n');
  std::string long_dir = std::string(40, 'd') + "tail";
  write("Table.gam", TableBuilder().gamefile(long_name, long_dir, 1).gamefile("next", "misc"));
  CFILE* f = cf_Open("Table.gam", "rb");
  ASSERT_NE(f, nullptr);
  mng_page_head head;
  ASSERT_EQ(mng_ReadPageHead(f, &head), PAGEHEAD_OK);
  gamefile page;
  // Filled with a non-zero byte so that a name the reader failed to terminate would run on and be
  // seen below.
  memset(&page, 0x55, sizeof page);
  ASSERT_EQ(mng_ReadNewGamefilePage(f, &page), 1);
  EXPECT_EQ(std::string(page.name), std::string(34, 'n'));
  EXPECT_EQ(std::string(page.directory_name), std::string(34, 'd'));
  EXPECT_EQ(page.used, 1);
  EXPECT_EQ(cf_Tell(f), head.end) << "the dropped characters are read up to the terminator";
  cf_Close(f);
}

TEST_F(GamefileTest, WriterGivesTheBuildersBytes) {
  // The last name has 26 letters and 8 digits, 34 in all, the most the reader keeps of a name.
  const struct {
    const char* name;
    const char* dir;
  } cases[] = {{"ks.str", "misc"}, {"", ""}, {"Level 1.ksl", "levels"}, {"abcdefghijklmnopqrstuvwxyz01234567", "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    snprintf(mng_gamefile_page.name, sizeof mng_gamefile_page.name, "%s", c.name);
    snprintf(mng_gamefile_page.directory_name, sizeof mng_gamefile_page.directory_name, "%s", c.dir);
    EXPECT_EQ(written([](CFILE* f) { mng_WriteNewGamefilePage(f); }),
              text(TableBuilder().gamefile(c.name, c.dir).bytes()));
  }
}

TEST_F(GamefileTest, ReadAssignAndWriteBackGiveIdenticalBytes) {
  TableBuilder table;
  table.gamefile("a.dat", "misc").gamefile("B.ogf", "models").gamefile("c", "");
  write("Table.gam", table);
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  std::string out = written([](CFILE* f) {
    for (int i = 0; i < 3; i++) {
      // Assigning copies entry i into the global page and writing puts that page out, so the two
      // calls have to alternate.
      mng_AssignGamefileToGamefilePage(i);
      mng_WriteNewGamefilePage(f);
    }
  });
  EXPECT_EQ(out, text(table.bytes()));
}

TEST_F(GamefileTest, TaggedLayout) {
  gamefile page{"door.ogf", "models", 1};
  std::string out = written([&page](CFILE* f) { mng_WriteGamefilePage(f, &page); });
  EXPECT_EQ(out, text(ks_test::tagged_gamefile_page("door.ogf", "models")));

  // The reader starts after the type byte, skips tags it does not know, and fails when the file
  // ends before the end tag.
  ks_test::Bytes b;
  // Type byte 9, then unknown tag 7 with 3 bytes, tag 2 with the directory, tag 1 with the name,
  // and end tag 3 of length 0. The directory comes before the name, so the reader does not depend
  // on the writer's order of tags.
  b.u8(9).u8(7).u8(3).str("xyz").u8(2).u8(5).str("misc").u8(0).u8(1).u8(4).str("abc").u8(0).u8(3).u8(0);
  b.u8(1).u8(2).str("zz");  // past the end tag: not read
  dir_.write("tagged.gam", b.data());
  CFILE* f = cf_Open("tagged.gam", "rb");
  ASSERT_NE(f, nullptr);
  cf_Seek(f, 1, SEEK_SET);
  gamefile read;
  ASSERT_EQ(mng_ReadGamefilePage(f, &read), 1);
  EXPECT_STREQ(read.name, "abc");
  EXPECT_STREQ(read.directory_name, "misc");
  // 21 of the 25 bytes are read: the reader stops right after the end tag.
  EXPECT_EQ(cf_Tell(f), static_cast<int>(b.size()) - 4);
  cf_Close(f);

  std::vector<uint8_t> cut = ks_test::tagged_gamefile_page(std::string(40, 'q'), "misc");
  // Takes off the two bytes of the end tag: the names are complete, yet the read fails.
  cut.resize(cut.size() - 2);
  dir_.write("cut.gam", cut);
  f = cf_Open("cut.gam", "rb");
  ASSERT_NE(f, nullptr);
  cf_Seek(f, 1, SEEK_SET);
  EXPECT_EQ(mng_ReadGamefilePage(f, &read), 0);
  EXPECT_EQ(std::string(read.name), std::string(34, 'q')) << "a long tagged name is cut to 34 characters";
  cf_Close(f);
}

TEST_F(GamefileTest, LocalPagesAreTrackedEvenWhenTheTableIsFull) {
  for (int i = 0; i < MAX_GAMEFILES; i++) ASSERT_GE(AllocGamefile(), 0);
  // Named by hand so that the first local page finds an entry to replace even though the table is
  // full; the match ignores case.
  snprintf(Gamefiles[10].name, sizeof Gamefiles[10].name, "known.dat");
  write("Table.loc", TableBuilder().gamefile("KNOWN.dat", "local").gamefile("new.dat", "local"));
  EXPECT_EQ(mng_LoadLocalPages(), 1);
  EXPECT_STREQ(Gamefiles[10].name, "KNOWN.dat");
  EXPECT_STREQ(Gamefiles[10].directory_name, "local");
  EXPECT_EQ(FindGamefileName("new.dat"), -1);
  EXPECT_EQ(mng_FindTrackLock("known.dat", PAGETYPE_GAMEFILE), 0);
  // The page found no entry but still has its lock, the second one, following the order of the
  // pages.
  EXPECT_EQ(mng_FindTrackLock("new.dat", PAGETYPE_GAMEFILE), 1);
}

}  // namespace
