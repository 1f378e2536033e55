// Megacell pages: byte-exact round trips, cut names and sizes, cells resolved to textures by name,
// and the main, extra and local table rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/datacheck.h"
#include "tables/megapage.h"
#include "tables/tests/pages_fixture.h"

namespace {

using ks_test::MegacellPageValues;
using ks_test::TableBuilder;

// Checks megacell pages at three levels: one page read and written back, whole tables loaded into
// Megacells, and a loaded megacell turned back into a page. mega_values sets up the page values,
// TableBuilder lays them out as file bytes, and the fixture writes those to disk for read_table or
// the mng_Load functions. In the table test order matters: the main table fills Megacells first,
// then the local load replaces an entry that has to be there already.
MegacellPageValues mega_values(const std::string& name, std::vector<std::string> textures = {}) {
  MegacellPageValues v;
  v.name = name;
  v.textures = std::move(textures);
  return v;
}

}  // namespace

class MegacellPages : public PagesTest {
 protected:
  int read_table(megacell_page* page) {
    return read_first("Table.gam", page, [](CFILE* f, megacell_page* p) { return mng_ReadNewMegacellPage(f, p); });
  }
  std::unique_ptr<megacell_page> page_ = std::make_unique<megacell_page>();
};

TEST_F(MegacellPages, PagesWrittenBackAreByteForByteTheSame) {
  MegacellPageValues v = mega_values("Crater", {"Rock", "Sand", "INVALID IMAGE NAME", "Grass"});
  v.width = 4;
  v.height = 2;
  TableBuilder table;
  table.megacell(v);
  write("Table.gam", table);
  ASSERT_EQ(read_table(page_.get()), 1);
  EXPECT_STREQ(page_->megacell_struct.name, "Crater");
  EXPECT_EQ(page_->megacell_struct.width, 4);
  EXPECT_EQ(page_->megacell_struct.height, 2);
  EXPECT_EQ(page_->megacell_struct.used, 1);
  EXPECT_STREQ(page_->texture_names[3], "Grass");
  EXPECT_STREQ(page_->texture_names[63], "INVALID IMAGE NAME");
  // The table's bytes take in the page head, so the writer must put out head and body, including
  // the fields not checked above.
  EXPECT_EQ(written(page_.get(), mng_WriteNewMegacellPage), table.bytes());
}

TEST_F(MegacellPages, LongNamesAreCutAndOversizedCellsClamped) {
  std::string long_name(40, 'T');
  MegacellPageValues v = mega_values("Big", {long_name, "After"});
  // Just the width is past the limit of 8. The height sits exactly on it and must pass, so one
  // data error is expected and not two.
  v.width = 12;
  v.height = 8;
  write("Table.gam", TableBuilder().megacell(v));
  mng_StartDataCheck();
  ASSERT_EQ(read_table(page_.get()), 1);
  EXPECT_EQ(mng_DataErrorCount(), 1) << "a size above 8 is a data error";
  mng_EndDataCheck();
  EXPECT_EQ(std::string(page_->texture_names[0]), std::string(34, 'T'));
  EXPECT_STREQ(page_->texture_names[1], "After") << "the page stays in step";
  EXPECT_EQ(page_->megacell_struct.width, 8);
  EXPECT_EQ(page_->megacell_struct.height, 8);

  // A body one byte short must be refused, not handed back as a partly filled page.
  std::vector<uint8_t> body = ks_test::megacell_body(mega_values("Cut"));
  write("Table.gam", TableBuilder().page(8, std::vector<uint8_t>(body.begin(), body.end() - 1)));
  EXPECT_EQ(read_table(page_.get()), 0);
}

TEST_F(MegacellPages, CellsNameTexturesAndTheTablesFollowTheirRules) {
  save_bgf("rock.bgf", 8, 8, 1);
  ks_test::TexturePageValues rock;
  rock.name = "Rock";
  rock.image = "rock.bgf";
  // Cell 0 names its texture in another case. The others cover three ways of having none: an
  // unknown name, an empty one and the placeholder.
  std::vector<std::string> cells(64, "INVALID IMAGE NAME");
  cells[0] = "rock";
  cells[1] = "Nowhere";
  cells[9] = "";
  MegacellPageValues first = mega_values("Hill", cells);
  MegacellPageValues second = mega_values("HILL");
  second.width = 3;
  write("Table.gam", TableBuilder().megacell(first).megacell(second).texture(rock));
  write("extra.gam", TableBuilder().megacell(mega_values("Extra")));
  MegacellPageValues local = mega_values("hill", {"Rock"});
  local.width = 5;
  write("Table.loc", TableBuilder().megacell(local));

  EXPECT_EQ(mng_LoadNetPages(0), 0) << "a megacell page in extra.gam stops its load";
  EXPECT_EQ(FindMegacellByName("Extra"), -1);
  EXPECT_EQ(Num_megacells, 2) << "every main-table page takes its own megacell";
  int hill = FindMegacellByName("hill");
  ASSERT_EQ(hill, 0);
  EXPECT_EQ(Megacells[0].textures[0], FindTextureByName("Rock")) << "a texture defined later is loaded";
  // 0 is what cells without a texture hold, so this shows that a real texture was found.
  EXPECT_GT(Megacells[0].textures[0], 0);
  EXPECT_EQ(Megacells[0].textures[1], 0) << "no such texture";
  EXPECT_EQ(Megacells[0].textures[9], 0);
  EXPECT_EQ(Megacells[0].textures[63], 0);
  EXPECT_EQ(Megacells[1].width, 3);
  for (int16_t t : Megacells[1].textures) EXPECT_EQ(t, 0);

  ASSERT_EQ(mng_LoadLocalPages(), 1);
  EXPECT_EQ(Num_megacells, 2);
  EXPECT_EQ(Megacells[0].width, 5) << "the local page replaces the first of the name";
  EXPECT_EQ(Megacells[1].width, 3);
  EXPECT_GE(mng_FindTrackLock("hill", PAGETYPE_MEGACELL), 0);

  // Names are rebuilt from texture indices, so "Nowhere" is lost: cell 1 holds 0 and comes out as
  // the placeholder.
  mng_AssignMegacellToMegacellPage(0);
  EXPECT_STREQ(mng_megacell_page.texture_names[0], "Rock");
  EXPECT_STREQ(mng_megacell_page.texture_names[1], "INVALID IMAGE NAME");
  megacell_page found;
  EXPECT_EQ(mng_FindSpecificMegacellPage("HILL", &found, 1), 1);
  EXPECT_EQ(found.megacell_struct.width, 5);
  EXPECT_EQ(mng_FindSpecificMegacellPage("Nothing", &found, 0), 0);
}

TEST_F(MegacellPages, AFullTableDropsFurtherPages) {
  TableBuilder table;
  // The bound is inclusive, so one page more is written than the table holds. Dropping it must not
  // fail the load.
  for (int i = 0; i <= MAX_MEGACELLS; i++) table.megacell(mega_values(ks_test::numbered_name("m", i)));
  write("Table.gam", table);
  ASSERT_EQ(mng_LoadNetPages(0), 1);
  EXPECT_EQ(Num_megacells, MAX_MEGACELLS);
  EXPECT_EQ(FindMegacellByName("m100"), -1);
}
