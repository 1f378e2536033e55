// Door pages: the body of versions 1 to 3, the assignment of a page (model registered for later
// loading, sounds by name, forward references), the writer against a byte builder, the overlay
// rules of the table files, add-on doors replaced and restored from their files, hostile pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "platform/args.h"
#include "render/polymodel.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "common/datacheck.h"
#include "tables/doorpage.h"
#include "tables/manage.h"
#include "tables/tests/tables_fixture.h"
#include "tests/support/bof_writer.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/wav_builder.h"
#include "world/door_table.h"

namespace {

using ks_test::DoorPageValues;
using ks_test::SoundPageValues;
using ks_test::TableBuilder;

// Checks the way of a door page from a table file into the Doors array and back. A test fills a
// DoorPageValues, lets TableBuilder turn it into a file, loads that through the mng_ functions and
// looks the door up by name. The writers are checked the other way round, by comparing their
// output with the builder's bytes. Doors, models and sounds are global, so the fixture empties
// them around each test, and checks on fixed indexes such as door 0 depend on that.
DoorPageValues dr(const std::string& name, const std::string& model, int16_t version = 3) {
  DoorPageValues v;
  v.name = name;
  v.model = model;
  v.version = version;
  return v;
}

SoundPageValues snd(const std::string& name, const std::string& file) {
  SoundPageValues v;
  v.name = name;
  v.file = file;
  return v;
}

class DoorPageTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    ResetArgs();
    ClearSoundTables();
    InitDoors();
    FreeAllPolyModels();
    for (const char* wav : {"open.wav", "shut.wav"}) dir_.write(wav, ks_test::wav_16bit({wav[0], 7}));
    for (const char* model : {"a.bof", "b.bof", "c.bof"})
      ASSERT_TRUE(ks_test::WriteBofFile(dir_.file(model), ks_test::BoxChainModel(1)));
  }
  // Freeing the add-on tables puts replaced doors back, models included, so it comes before the
  // doors and models are emptied; the other way round it could refill tables meant to be left
  // empty.
  void TearDown() override {
    mng_FreeAddonTables();
    InitDoors();
    FreeAllPolyModels();
    ClearSoundTables();
    ResetArgs();
    TablesTest::TearDown();
  }

  // A failing ASSERT returns from this helper alone: the test is marked failed but its body goes
  // on.
  void load_main() { ASSERT_EQ(mng_LoadAllPages(0), 1); }
  // The model name of door `name`, "-" without a model, "" when there is no such door.
  static std::string model_of(const char* name) {
    int n = FindDoorByName(name);
    if (n < 0) return "";
    int m = Doors[n].model_handle;
    // A handle can be non-negative while its slot is unused, so the slot's count is checked too
    // before the name is read.
    if (m < 0 || !Poly_models[m].used) return "-";
    return Poly_models[m].name;
  }
  // Slots of the model table in use.
  static int models_in_use() {
    int count = 0;
    for (const poly_model& p : Poly_models) count += p.used ? 1 : 0;
    return count;
  }
};

// One page with the same values is written at each version, so the expected columns show what a
// version leaves out: 1 has neither script nor hit points, 2 adds the script, 3 the hit points. A
// version above 3, here 9, is read like 3.
TEST_F(DoorPageTest, VersionsOneToThreeReadTheirFields) {
  struct Case {
    int16_t version;
    int16_t hit_points;  // expected
    const char* script;  // expected
  };
  const Case cases[] = {{1, 0, ""}, {2, 0, "DoorScript"}, {3, 250, "DoorScript"}, {9, 250, "DoorScript"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Without this the Hatch of the round before would still hold entry 0 and its name.
    InitDoors();
    DoorPageValues v = dr("Hatch", "a.bof", c.version);
    v.open_time = 1.5f;
    v.close_time = 2.25f;
    v.wait_time = 7.0f;
    v.flags = DF_DESTROYABLE | DF_SEETHROUGH;
    v.hit_points = 250;
    v.open_sound = "opening";
    v.close_sound = "closing";
    v.script = "DoorScript";
    write("Table.gam", TableBuilder().door(v).sound(snd("opening", "open.wav")).sound(snd("closing", "shut.wav")));
    load_main();
    // Found in capitals although the page says Hatch: the search by name ignores case.
    int n = FindDoorByName("HATCH");
    ASSERT_EQ(n, 0) << "doors are given out from entry 0";
    const door& d = Doors[n];
    EXPECT_EQ(Num_doors, 1);
    EXPECT_EQ(d.open_time, 1.5f);
    EXPECT_EQ(d.close_time, 2.25f);
    EXPECT_EQ(d.wait_time, 7.0f);
    EXPECT_EQ(d.flags, DF_DESTROYABLE | DF_SEETHROUGH);
    EXPECT_EQ(d.hit_points, c.hit_points);
    EXPECT_STREQ(d.script_name, c.script);
    EXPECT_EQ(model_of("hatch"), "a.bof");
    // The sound pages follow the door page: each is loaded on first use.
    ASSERT_GE(d.open_sound, 0);
    ASSERT_GE(d.close_sound, 0);
    EXPECT_STREQ(Sounds[d.open_sound].name, "opening");
    EXPECT_STREQ(Sounds[d.close_sound].name, "closing");
    FreeAllPolyModels();
    ClearSoundTables();
  }
}

// Name and script are 40 characters long; a door keeps 34 of the name and 31 of the script. A
// missing sound gives -1, a missing model file still gets a model slot, and neither stops the
// page.
TEST_F(DoorPageTest, LongNamesAreCutAndMissingSoundsAndModelsStillLoad) {
  DoorPageValues v = dr(std::string(40, 'n'), "missing.bof");
  v.script = std::string(40, 's');
  v.open_sound = "no such sound";
  write("Table.gam", TableBuilder().door(v).door(dr("next", "a.bof", 1)));
  load_main();
  int n = FindDoorByName(std::string(34, 'n').c_str());
  ASSERT_EQ(n, 0) << "the page's remaining bytes are skipped and the next page still reads";
  EXPECT_EQ(std::string(Doors[n].script_name), std::string(31, 's'));
  EXPECT_EQ(Doors[n].open_sound, -1);
  EXPECT_EQ(Doors[n].close_sound, -1);
  EXPECT_EQ(model_of(Doors[n].name), "missing.bof") << "the model file is opened only when needed";
  EXPECT_EQ(FindDoorByName("next"), 1);
  EXPECT_EQ(PageInPolymodel(Doors[1].model_handle, -1, nullptr), 1);
}

// Loads a version 1 page, completes the door in memory, turns it back into a page and writes it;
// the builder, given the same values at version 3, must produce the same bytes.
TEST_F(DoorPageTest, TheWriterAgreesWithTheBuilderByteForByte) {
  DoorPageValues v = dr("Gate", "b.bof", 1);
  v.open_time = 0.5f;
  v.close_time = 0.75f;
  v.wait_time = 3.0f;
  v.flags = DF_DESTROYABLE;
  v.open_sound = "opening";
  write("Table.gam", TableBuilder().sound(snd("opening", "open.wav")).door(v));
  load_main();
  int n = FindDoorByName("gate");
  ASSERT_GE(n, 0);
  Doors[n].hit_points = 40;
  snprintf(Doors[n].script_name, sizeof Doors[n].script_name, "%s", "GateScript");
  mng_AssignDoorToDoorPage(n);
  // The door has no closing sound, and the step from door to page fills in this placeholder. It
  // reaches the file, so the expected page below needs it too.
  EXPECT_STREQ(mng_door_page.close_sound_name, "INVALID SOUND NAME");
  CFILE* f = cf_Open(dir_.file("out.gam"), "wb");
  ASSERT_NE(f, nullptr);
  mng_WriteNewDoorPage(f, &mng_door_page);
  cf_Close(f);
  v.version = 3;  // the writer writes version 3
  v.hit_points = 40;
  v.script = "GateScript";
  v.close_sound = "INVALID SOUND NAME";
  write("expected.gam", TableBuilder().door(v));
  EXPECT_EQ(ks_test::read_file(dir_.file("out.gam")), ks_test::read_file(dir_.file("expected.gam")));

  // The written page reads back into the same door, and the search finds it by name.
  snprintf(mng_table_filename, sizeof mng_table_filename, "out.gam");
  // Clears what the assignment left in the page, so the values checked next must come from a file.
  // The 40 hit points show which one: the gate in Table.gam is version 1 and has none, so it was
  // out.gam.
  memset(&mng_door_page, 0, sizeof mng_door_page);
  ASSERT_TRUE(mng_FindSpecificDoorPage("GATE", 0));
  EXPECT_EQ(mng_door_page.door_struct.hit_points, 40);
  EXPECT_STREQ(mng_door_page.image_name, "b.bof");
  EXPECT_FALSE(mng_FindSpecificDoorPage("other", 0));
  Doors[n].model_handle = -1;
  mng_AssignDoorToDoorPage(n);
  EXPECT_STREQ(mng_door_page.image_name, "INVALID IMAGE NAME");
}

// Checks the tagged layout, where a field is a tag byte, a length byte and its data. The writer
// must match the builder's bytes, then the reader gets those bytes and three altered copies.
TEST_F(DoorPageTest, TaggedLayoutWriterAndReaderAgree) {
  DoorPageValues v = dr("Old", "a.bof", 1);
  v.open_time = 2.0f;
  v.close_time = 3.0f;
  v.wait_time = 4.0f;
  v.flags = DF_SEETHROUGH;
  v.open_sound = "opening";
  v.close_sound = "closing";
  door_page page{};
  snprintf(page.door_struct.name, sizeof page.door_struct.name, "%s", "Old");
  snprintf(page.image_name, sizeof page.image_name, "%s", "a.bof");
  snprintf(page.open_sound_name, sizeof page.open_sound_name, "%s", "opening");
  snprintf(page.close_sound_name, sizeof page.close_sound_name, "%s", "closing");
  page.door_struct.open_time = 2.0f;
  page.door_struct.close_time = 3.0f;
  page.door_struct.wait_time = 4.0f;
  page.door_struct.flags = DF_SEETHROUGH;
  CFILE* f = cf_Open(dir_.file("tagged.gam"), "wb");
  ASSERT_NE(f, nullptr);
  mng_WriteDoorPage(f, &page);
  cf_Close(f);
  std::vector<uint8_t> expected = ks_test::tagged_door_page(v);
  std::string written = ks_test::read_file(dir_.file("tagged.gam"));
  EXPECT_EQ(written, std::string(expected.begin(), expected.end()));

  struct Case {
    std::vector<uint8_t> bytes;
    int result;
    const char* close_sound;
  };
  // Without the two sound fields (tag, length and an eight-byte name each) before the end tag.
  std::vector<uint8_t> no_sounds(expected.begin(), expected.end() - 2 - (2 + 8) - (2 + 8));
  // The cut took 22 bytes: two fields of 2 + 8 and the end tag of 2. The end tag goes back on,
  // since a page without its full end tag is refused.
  no_sounds.insert(no_sounds.end(), expected.end() - 2, expected.end());
  // Tag 4 with two data bytes is put right behind the type byte. The door reader fails on a tag it
  // does not know, although the length would let it step over.
  std::vector<uint8_t> unknown_tag = expected;
  unknown_tag.insert(unknown_tag.begin() + 1, {4, 2, 'x', 'y'});
  std::vector<uint8_t> cut(expected.begin(), expected.end() - 1);
  const Case cases[] = {
      {expected, 1, "closing"}, {no_sounds, 1, "INVALID SOUND NAME"}, {unknown_tag, 0, ""}, {cut, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    dir_.write("tagged.gam", c.bytes);
    f = cf_Open("tagged.gam", "rb");
    ASSERT_NE(f, nullptr);
    cf_Seek(f, 1, SEEK_SET);
    // Left uninitialised, so the placeholder sound name and used must be set by the reader itself.
    door_page read;
    EXPECT_EQ(mng_ReadDoorPage(f, &read), c.result);
    cf_Close(f);
    if (!c.result) continue;
    EXPECT_STREQ(read.door_struct.name, "Old");
    EXPECT_STREQ(read.image_name, "a.bof");
    EXPECT_EQ(read.door_struct.wait_time, 4.0f);
    EXPECT_EQ(read.door_struct.flags, DF_SEETHROUGH);
    EXPECT_STREQ(read.close_sound_name, c.close_sound);
    EXPECT_EQ(read.door_struct.used, 1);
  }
}

// The main table has the name first twice, fromextra once and then MAX_DOORS numbered doors, more
// than fit. A second page of a name in the main table is ignored, the extra table replaces a main
// door, and the local table replaces as well.
TEST_F(DoorPageTest, OverlayRulesOfTheMainExtraAndLocalTables) {
  TableBuilder main;
  main.door(dr("first", "a.bof")).door(dr("first", "b.bof")).door(dr("fromextra", "a.bof"));
  for (int i = 0; i < MAX_DOORS; i++) main.door(dr(ks_test::numbered_name("door", i), "a.bof"));
  write("Table.gam", main);
  write("extra.gam", TableBuilder().door(dr("fromextra", "b.bof")));
  write("Table.loc", TableBuilder().door(dr("first", "c.bof")));
  {
    LogCapture log;
    load_main();
    bool logged = false;
    for (const std::string& r : log.records()) logged |= r == "DEBUG OVERLAYING DOOR fromextra";
    EXPECT_TRUE(logged);
  }
  EXPECT_EQ(Num_doors, MAX_DOORS);
  // Entry 0 is first, entry 1 fromextra, and door0 starts at 2, so door57 sits at 59, the last of
  // 60 entries; door58 and door59 find no room.
  EXPECT_EQ(FindDoorByName("door57"), MAX_DOORS - 1);
  EXPECT_EQ(FindDoorByName("door58"), -1) << "a door beyond the table is dropped";
  EXPECT_EQ(model_of("fromextra"), "b.bof");
  EXPECT_EQ(Doors[FindDoorByName("fromextra")].page_source, PAGESRC_EXTRA);
  EXPECT_EQ(model_of("first"), "c.bof") << "the local table replaces";
  EXPECT_EQ(Doors[FindDoorByName("first")].page_source, PAGESRC_LOCAL);
  EXPECT_NE(mng_FindTrackLock("first", PAGETYPE_DOOR), -1);
  // used counts the doors sharing the model: of 60 doors, first went to c.bof and fromextra to
  // b.bof, which leaves 58. The doors that found no room hold no reference either.
  EXPECT_EQ(Poly_models[FindPolyModel("a.bof")].used, MAX_DOORS - 2) << "replaced doors gave their model back";
}

// The add-on replaces hatch from the main table and gate from the extra table, adds newdoor and
// names hatch a second time. Freeing it must read replaced doors again from their own files and
// remove the new one.
TEST_F(DoorPageTest, AddonDoorsReplaceAndAreRestoredFromTheirFiles) {
  write("Table.gam", TableBuilder().door(dr("hatch", "a.bof")).door(dr("gate", "a.bof")).door(dr("grate", "a.bof")));
  write("extra.gam", TableBuilder().door(dr("gate", "b.bof")));
  load_main();
  int hatch = FindDoorByName("hatch");
  int before = models_in_use();
  DoorPageValues replaced = dr("hatch", "c.bof");
  replaced.hit_points = 99;
  write(
      "mission.gam",
      TableBuilder().door(replaced).door(dr("gate", "c.bof")).door(dr("newdoor", "c.bof")).door(dr("hatch", "b.bof")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  {
    LogCapture log;
    mng_LoadAddonPages();
    bool logged = false;
    for (const std::string& r : log.records()) logged |= r == "DEBUG DoorPage: hatch previously loaded";
    EXPECT_TRUE(logged);
  }
  EXPECT_EQ(FindDoorByName("hatch"), hatch);
  EXPECT_EQ(model_of("hatch"), "c.bof") << "a second page of one name in one add-on changes nothing";
  EXPECT_EQ(Doors[hatch].hit_points, 99);
  EXPECT_EQ(model_of("gate"), "c.bof");
  EXPECT_EQ(model_of("newdoor"), "c.bof");
  ASSERT_EQ(Addon_tables[0].page_count, 3);
  EXPECT_EQ(Addon_tables[0].pages[0].overlay, ADDON_OVERLAY_MAIN);
  // Gate came from extra.gam, which is why it goes back to b.bof and not to the a.bof of
  // Table.gam.
  EXPECT_EQ(Addon_tables[0].pages[1].source, PAGESRC_EXTRA);
  EXPECT_EQ(Addon_tables[0].pages[2].overlay, ADDON_OVERLAY_NEW);

  mng_FreeAddonTables();
  EXPECT_EQ(FindDoorByName("newdoor"), -1);
  EXPECT_EQ(Num_doors, 3);
  EXPECT_EQ(model_of("hatch"), "a.bof");
  EXPECT_EQ(Doors[hatch].hit_points, 0);
  EXPECT_EQ(model_of("gate"), "b.bof") << "restored from the file it came from";
  EXPECT_EQ(model_of("grate"), "a.bof");
  EXPECT_EQ(FindPolyModel("c.bof"), -1) << "the add-on's model is released";
  EXPECT_EQ(models_in_use(), before);
}

// Of seven pages three name a model by a path, three have bodies that cannot be read to the end,
// and one is good. The good one follows bad ones, so loading it shows that a refused page is
// stepped over.
TEST_F(DoorPageTest, HostileDoorPagesChangeNothing) {
  write("Table.gam", TableBuilder().door(dr("hatch", "a.bof")));
  load_main();
  std::vector<uint8_t> whole = ks_test::door_body(dr("hatch", "b.bof"));
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + 20);  // inside the times
  std::vector<uint8_t> unterminated = {3, 0, 'h', 'a', 't', 'c', 'h'};
  // The false length stands last, because the bytes it leaves over would be taken for the head of
  // a next page.
  write("mission.gam", TableBuilder()
                           .door(dr("hatch", "../b.bof"))
                           .door(dr("evil", "sub/b.bof"))
                           .door(dr("evil2", "sub\\b.bof"))
                           .page(5, cut)
                           .page(5, unterminated)
                           .door(dr("fine", "b.bof"))
                           .page_with_length(5, 4 + 10, whole));  // a length cutting the body short
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  std::vector<std::string> records;
  {
    LogCapture log;
    mng_LoadAddonPages();
    records = log.records();
  }
  EXPECT_EQ(mng_DataErrorCount(), 3);
  EXPECT_EQ(model_of("hatch"), "a.bof");
  EXPECT_EQ(FindDoorByName("evil"), -1);
  EXPECT_EQ(FindDoorByName("evil2"), -1);
  EXPECT_EQ(model_of("fine"), "b.bof");
  int unreadable = 0;
  // rfind with position 0 can match only at the start, so this counts records with that prefix.
  for (const std::string& r : records) unreadable += r.rfind("ERROR Could not load doorpage named", 0) == 0;
  EXPECT_EQ(unreadable, 3);
  ASSERT_EQ(Addon_tables[0].page_count, 1);
  mng_FreeAddonTables();
  EXPECT_EQ(FindDoorByName("fine"), -1);
  EXPECT_EQ(model_of("hatch"), "a.bof");
}

}  // namespace
