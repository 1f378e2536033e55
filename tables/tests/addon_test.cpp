// Sound pages and add-on tables with real (tiny) WAV files: the loaders' overlay rules, loading by
// name with forward references, replacing and restoring records from the files they came from,
// the "datacheck.out" report compared byte for byte, and downloaded add-ons with hostile pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/cfile.h"
#include "platform/args.h"
#include "sound/sound_files.h"
#include "tables/addon.h"
#include "common/datacheck.h"
#include "tables/manage.h"
#include "tables/soundpage.h"
#include "tables/tests/tables_fixture.h"
#include "tests/support/table_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/wav_builder.h"

namespace {

using ks_test::SoundPageValues;
using ks_test::TableBuilder;

SoundPageValues snd(const std::string& name, const std::string& file) {
  SoundPageValues v;
  v.name = name;
  v.file = file;
  return v;
}

// Fixture for all tests here: empty sound tables, no command-line options and five small WAV
// files, so a test only has to write its tables and load them.
class AddonTest : public TablesTest {
 protected:
  void SetUp() override {
    TablesTest::SetUp();
    // Options and sound tables are global, so they are reset on the way in and on the way out, and
    // no test sees what another one set, such as "-datacheck".
    ResetArgs();
    ClearSoundTables();
    // The first sample of each file is the letter of its own name, which lets first_sample() tell
    // from loaded data which file was read.
    for (const char* wav : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"})
      dir_.write(wav, ks_test::wav_16bit({wav[0], 7}));
  }
  void TearDown() override {
    // Freeing the add-on tables puts replaced sounds back, so it runs while the sound tables are
    // still filled and before the base class cleans up.
    mng_FreeAddonTables();
    ClearSoundTables();
    ResetArgs();
    TablesTest::TearDown();
  }

  // The stored name of the sound file that sound `name` plays, "-" when it has none, "" when there
  // is no such sound.
  static std::string file_of(const char* name) {
    int n = FindSoundName(name);
    if (n < 0) return "";
    int f = Sounds[n].sample_index;
    // The index is tested before it is used, as a sound without a file holds -1. The `used` test
    // makes a freed file slot read as "-" and not as the name it last held.
    if (f < 0 || !SoundFiles[f].used) return "-";
    return SoundFiles[f].name;
  }
  // The first sample of the sound's file, read from the WAV file it names.
  static int first_sample(const char* name) {
    // The sound must exist and have a file, since neither index is checked here. Samples are
    // halved on loading, so 'a' gives 48, 'b' and 'c' both give 49, and 'd' and 'e' both give 50:
    // only files from different groups can be told apart.
    int f = Sounds[FindSoundName(name)].sample_index;
    EXPECT_TRUE(SoundLoadWaveFile(SoundFiles[f].name, 1.0f, f, true, true));
    return SoundFiles[f].sample_16bit[0];
  }
  // Takes in the main, extra and local tables in one call. The assertion ends only this helper on
  // failure; the calling test goes on.
  void load_main() { ASSERT_EQ(mng_LoadAllPages(0), 1); }
  std::string report() { return ks_test::read_file(dir_.file(DATACHECK_REPORT_NAME)); }
};

// ---- Sound pages ----

TEST_F(AddonTest, PageFieldsReachTheSoundAndTheWriterAgrees) {
  SoundPageValues v = snd("Laser", "a.wav");
  v.version = 77;  // every version reads alike
  v.flags = 0x31;
  v.loop_start = 5;
  v.loop_end = 900;
  // The fractions in this page are exact in binary, so the checks below can compare floats with
  // plain equality.
  v.outer_cone_volume = 0.25f;
  v.inner_cone_angle = 30;
  v.outer_cone_angle = 90;
  v.max_distance = 400.0f;
  v.min_distance = 2.5f;
  v.import_volume = 0.5f;
  write("Table.gam", TableBuilder().sound(v));
  load_main();
  // The page says "Laser" and the lookup "laser": names match whatever their case.
  int n = FindSoundName("laser");
  ASSERT_GE(n, 1) << "entry 0 is never given out";
  const sound_info& s = Sounds[n];
  EXPECT_EQ(s.flags, 0x31);
  EXPECT_EQ(s.loop_start, 5);
  EXPECT_EQ(s.loop_end, 900);
  EXPECT_EQ(s.outer_cone_volume, 0.25f);
  EXPECT_EQ(s.inner_cone_angle, 30);
  EXPECT_EQ(s.outer_cone_angle, 90);
  EXPECT_EQ(s.max_distance, 400.0f);
  EXPECT_EQ(s.min_distance, 2.5f);
  EXPECT_EQ(s.import_volume, 0.5f);
  EXPECT_EQ(file_of("laser"), "a.wav");

  // The way back: the loaded sound is turned into a page, written out, and compared with a page
  // built from the same values.
  sound_page page;
  mng_AssignSoundToSoundPage(n, &page);
  CFILE* f = cf_Open(dir_.file("out.gam"), "wb");
  ASSERT_NE(f, nullptr);
  mng_WriteNewSoundPage(f, &page);
  // Closed before the comparison, so that the bytes written are in the file when it is read back.
  cf_Close(f);
  // Version is the one value that differs from the page read above, 77 there and 1 here, so the
  // byte comparison covers the other fields as they were loaded.
  v.version = 1;  // the writer writes version 1
  write("expected.gam", TableBuilder().sound(v));
  EXPECT_EQ(ks_test::read_file(dir_.file("out.gam")), ks_test::read_file(dir_.file("expected.gam")));
}

TEST_F(AddonTest, OverlayRulesOfTheMainExtraAndLocalTables) {
  // Six characters over the 34 that are kept, so the sound is looked up below by 34 of them.
  std::string long_name(40, 'x');
  // "ONE" counts as a second page of "one". The page after the long name and the one after the
  // missing file show that neither upsets the reading of what follows.
  write("Table.gam", TableBuilder()
                         .sound(snd("one", "a.wav"))
                         .sound(snd("ONE", "b.wav"))
                         .sound(snd(long_name, "c.wav"))
                         .sound(snd("lost", "missing.wav"))
                         .sound(snd("after", "d.wav")));
  write("extra.gam", TableBuilder().sound(snd("one", "e.wav")));
  int slot_before = -1;
  {
    // This load takes the main and extra tables but not the local one, which has its own call
    // further down.
    ASSERT_EQ(mng_LoadNetPages(0), 1);
    // Kept to show that the local table replaces the record in place: anything holding the sound's
    // index stays valid.
    slot_before = FindSoundName("one");
  }
  EXPECT_EQ(file_of("one"), "e.wav") << "extra.gam replaces";
  EXPECT_EQ(FindSoundFile("a.wav"), -1) << "the replaced file is freed";
  EXPECT_EQ(FindSoundFile("b.wav"), -1) << "in the main table the first page wins";
  EXPECT_EQ(file_of(std::string(34, 'x').c_str()), "c.wav") << "names keep 34 characters";
  EXPECT_EQ(file_of("after"), "d.wav") << "the page after a long name is read in step";
  EXPECT_EQ(file_of("lost"), "-") << "a missing file leaves the entry in use";
  // file_of() gives "-" for a freed file as well, so the index itself is checked to be -1.
  EXPECT_EQ(Sounds[FindSoundName("lost")].sample_index, -1);

  // One page replaces a sound and one adds a sound; both must end up with a track lock.
  write("Table.loc", TableBuilder().sound(snd("one", "b.wav")).sound(snd("fresh", "c.wav")));
  ASSERT_EQ(mng_LoadLocalPages(), 1);
  EXPECT_EQ(FindSoundName("one"), slot_before);
  EXPECT_EQ(file_of("one"), "b.wav");
  EXPECT_EQ(file_of("fresh"), "c.wav") << "the file is shared with the long-named sound";
  EXPECT_NE(mng_FindTrackLock("one", PAGETYPE_SOUND), -1);
  EXPECT_NE(mng_FindTrackLock("fresh", PAGETYPE_SOUND), -1);
}

TEST_F(AddonTest, CutPagesAreDroppedWithTheirMessage) {
  std::vector<uint8_t> cut = ks_test::sound_body(snd("cut", "a.wav"));
  // Three bytes are taken off the end, so the name at the front is still readable and can appear
  // in the message. The page's length matches the shortened body, which keeps the next page in
  // step.
  cut.resize(cut.size() - 3);
  write("Table.gam", TableBuilder().page(PAGETYPE_SOUND, cut).sound(snd("whole", "a.wav")));
  // The capture has to exist before the load, or the warning would be missed.
  LogCapture log;
  load_main();
  EXPECT_EQ(FindSoundName("cut"), -1);
  EXPECT_EQ(file_of("whole"), "a.wav");
  bool logged = false;
  for (const std::string& r : log.records()) logged |= r == "WARN Could not load soundpage named cut!";
  EXPECT_TRUE(logged);
}

TEST_F(AddonTest, LoadByNameFindsOnlyLaterPages) {
  write("Table.gam", TableBuilder()
                         .sound(snd("early", "a.wav"))
                         .gamefile("referrer.dat", "misc")
                         .sound(snd("later", "b.wav"))
                         .sound(snd("broken", "missing.wav")));
  // The table is not loaded as a whole here, so sounds exist only once they are asked for by name.
  CFILE* table = cf_Open("Table.gam", "rb");
  ASSERT_NE(table, nullptr);
  mng_page_head head;
  ASSERT_EQ(mng_ReadPageHead(table, &head), PAGEHEAD_OK);
  // Skips the body of "early", which puts the file at the head of the second page.
  cf_Seek(table, head.end, SEEK_SET);
  ASSERT_EQ(mng_ReadPageHead(table, &head), PAGEHEAD_OK);  // the referring page, read only in part
  // Leaves the position in the middle of a page, as it is when a page being read refers to another
  // one. The search has to get from there to the next page head by itself.
  cf_ReadInt16(table);

  LogCapture log;
  int later = mng_LoadSoundByName("LATER", table);
  EXPECT_GE(later, 1);
  EXPECT_EQ(file_of("later"), "b.wav");
  EXPECT_EQ(mng_LoadSoundByName("later", table), later) << "a loaded sound is returned at once";
  // The same file is used again after two lookups, and "early" lies before the referring page, so
  // only a search from the start can find it, as the call without a file does below.
  EXPECT_EQ(mng_LoadSoundByName("early", table), -1) << "earlier pages are not searched";
  EXPECT_EQ(mng_LoadSoundByName("nowhere", nullptr), -1);
  EXPECT_GE(mng_LoadSoundByName("early", nullptr), 1) << "without a file the search starts at the beginning";
  // Errors count only while a check is running. A missing WAV is treated differently here than in
  // a full load: there the sound stays without a file, here the call returns -1 and one error is
  // counted.
  mng_StartDataCheck();
  EXPECT_EQ(mng_LoadSoundByName("broken", nullptr), -1);
  EXPECT_EQ(mng_DataErrorCount(), 1) << "a sound that cannot be made is a data error";
  mng_EndDataCheck();
  cf_Close(table);
}

// ---- Add-on tables ----

TEST_F(AddonTest, RegisteringAtMostTwoExistingTables) {
  // Empty files will do, because registering asks only that the table exists; its pages are read
  // later.
  dir_.write("m1.gam", std::vector<uint8_t>{});
  dir_.write("m2.gam", std::vector<uint8_t>{});
  dir_.write("m3.gam", std::vector<uint8_t>{});
  // A refused table takes no slot: m2.gam, the second one accepted, is found at index 1.
  EXPECT_FALSE(mng_AddAddonTable("absent.gam"));
  EXPECT_TRUE(mng_AddAddonTable("m1.gam"));
  EXPECT_TRUE(mng_AddAddonTable("m2.gam"));
  EXPECT_FALSE(mng_AddAddonTable("m3.gam"));
  EXPECT_EQ(Num_addon_tables, 2);
  EXPECT_STREQ(Addon_tables[1].filename, "m2.gam");
}

TEST_F(AddonTest, ReplaceAndAddThenRestoreFromTheMainTable) {
  // The game-file page moves "laser" away from position 0, so the recorded source position is a
  // real offset: 5 bytes of page head and 13 of body make 18.
  write("Table.gam", TableBuilder().gamefile("g.dat", "misc").sound(snd("laser", "a.wav")).sound(snd("boom", "b.wav")));
  load_main();
  int laser = FindSoundName("laser");
  // Three pages but two records: the second "laser" is dropped, so c.wav stays and e.wav is not
  // taken.
  write("mission.gam",
        TableBuilder().sound(snd("laser", "c.wav")).sound(snd("newsound", "d.wav")).sound(snd("laser", "e.wav")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  std::vector<std::string> records;
  {
    LogCapture log;
    mng_LoadAddonPages();
    records = log.records();
  }
  EXPECT_EQ(FindSoundName("laser"), laser);
  EXPECT_EQ(file_of("laser"), "c.wav") << "a second page of one name in one add-on changes nothing";
  // 'c' / 2 is 49, while a.wav would give 48 and e.wav 50, so this tells the replacement from both
  // the old file and the ignored page.
  EXPECT_EQ(first_sample("laser"), 'c' / 2) << "samples are stored at half volume";
  EXPECT_EQ(file_of("newsound"), "d.wav");
  ASSERT_EQ(Addon_tables[0].page_count, 2);
  // A replaced sound records where its earlier page lies, so that it can be read again; a new
  // sound has nothing to go back to and is removed instead.
  EXPECT_EQ(Addon_tables[0].pages[0].overlay, ADDON_OVERLAY_MAIN);
  EXPECT_EQ(Addon_tables[0].pages[0].source_position, 18) << "the laser page follows the 18-byte game-file page";
  EXPECT_EQ(Addon_tables[0].pages[1].overlay, ADDON_OVERLAY_NEW);
  bool logged = false;
  for (const std::string& r : records) logged |= r == "DEBUG SoundPage: laser previously loaded";
  EXPECT_TRUE(logged);

  mng_LoadAddonPages();  // the next level loads the add-on again
  // Loading again without freeing first must not pile up records, or the list would grow with each
  // level.
  EXPECT_EQ(Addon_tables[0].page_count, 2);

  mng_FreeAddonTables();
  EXPECT_EQ(Num_addon_tables, 0);
  // The added sound goes together with its file, while "laser" is read again from the main table
  // into the slot it had.
  EXPECT_EQ(FindSoundName("newsound"), -1);
  EXPECT_EQ(FindSoundFile("d.wav"), -1);
  EXPECT_EQ(FindSoundName("laser"), laser);
  EXPECT_EQ(file_of("laser"), "a.wav");
  EXPECT_EQ(first_sample("laser"), 'a' / 2);
  EXPECT_EQ(FindSoundFile("c.wav"), -1);
  EXPECT_EQ(file_of("boom"), "b.wav");
}

TEST_F(AddonTest, RestoresFromTheFileTheRecordCameFrom) {
  // Both sounds start with a.wav in the main table, so a restore that looked only there would show
  // up as a.wav in place of b.wav or c.wav.
  write("Table.gam", TableBuilder().sound(snd("fromextra", "a.wav")).sound(snd("fromlocal", "a.wav")));
  write("extra.gam", TableBuilder().sound(snd("fromextra", "b.wav")));
  write("Table.loc", TableBuilder().sound(snd("fromlocal", "c.wav")));
  load_main();
  write("mission.gam", TableBuilder().sound(snd("fromextra", "d.wav")).sound(snd("fromlocal", "d.wav")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(file_of("fromextra"), "d.wav");
  EXPECT_EQ(file_of("fromlocal"), "d.wav");
  mng_FreeAddonTables();
  EXPECT_EQ(file_of("fromextra"), "b.wav");
  EXPECT_EQ(file_of("fromlocal"), "c.wav");
  // Two sounds shared d.wav; once both are restored nobody plays it and it is freed.
  EXPECT_EQ(FindSoundFile("d.wav"), -1);
}

TEST_F(AddonTest, TheOriginMovesWithAFixedSoundToItsSlot) {
  const char* fixed = Fixed_sound_names[1];
  // The filler takes entry 1, so the fixed sound first lands in entry 2 and has to be moved.
  write("Table.gam", TableBuilder().sound(snd("filler", "a.wav")).sound(snd(fixed, "b.wav")));
  write("extra.gam", TableBuilder().sound(snd(fixed, "c.wav")));
  load_main();  // moves the fixed sound from entry 2 to entry 1
  ASSERT_EQ(FindSoundName(fixed), 1);
  write("mission.gam", TableBuilder().sound(snd(fixed, "d.wav")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(file_of(fixed), "d.wav");
  mng_FreeAddonTables();
  EXPECT_EQ(FindSoundName(fixed), 1);
  // Had the origin stayed behind at entry 2, entry 1 would still carry the filler's origin,
  // Table.gam, and the restore would bring back b.wav.
  EXPECT_EQ(file_of(fixed), "c.wav") << "restored from extra.gam, where its page came from";
}

TEST_F(AddonTest, RestoreSkipsPagesTheLoadsNeverTook) {
  // A page of the same name that lacks its last two bytes. It names d.wav, so a restore that took
  // it would be noticed.
  std::vector<uint8_t> cut = ks_test::sound_body(snd("one", "d.wav"));
  cut.resize(cut.size() - 2);
  write("Table.gam", TableBuilder().sound(snd("one", "a.wav")).sound(snd("two", "a.wav")));
  // The local table's last readable page of "one" is the one loaded; the cut page after it and the
  // page behind the unknown kind where the loop stops are not.
  write("Table.loc",
        TableBuilder().sound(snd("one", "b.wav")).page(PAGETYPE_SOUND, cut).page(200, {}).sound(snd("one", "e.wav")));
  mng_LoadNetPages(0);
  mng_LoadLocalPages();
  ASSERT_EQ(file_of("one"), "b.wav");
  write("mission.gam", TableBuilder().sound(snd("one", "c.wav")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(file_of("one"), "c.wav");
  mng_FreeAddonTables();
  // Each wrong choice has its own letter: a.wav for the main table, d.wav for the cut page, e.wav
  // for the page behind the stop.
  EXPECT_EQ(file_of("one"), "b.wav");
}

TEST_F(AddonTest, SecondTableRestoresWhatTheFirstAdded) {
  write("Table.gam", TableBuilder().sound(snd("base", "a.wav")));
  load_main();
  write("m1.gam", TableBuilder().empty_page().sound(snd("added", "b.wav")));
  // The second add-on replaces one sound from the first add-on and one from the main table, so its
  // two records need different sources.
  write("m2.gam", TableBuilder().sound(snd("added", "c.wav")).sound(snd("base", "d.wav")));
  ASSERT_TRUE(mng_AddAddonTable("m1.gam"));
  ASSERT_TRUE(mng_AddAddonTable("m2.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(file_of("added"), "c.wav");
  ASSERT_EQ(Addon_tables[1].page_count, 2);
  // The overlay value is ADDON_OVERLAY_TABLE plus the index of the add-on that held the sound
  // before, here 0 for m1.gam.
  EXPECT_EQ(Addon_tables[1].pages[0].overlay, ADDON_OVERLAY_TABLE + 0);
  EXPECT_EQ(Addon_tables[1].pages[0].source_position, 5) << "after the empty page of m1.gam";
  EXPECT_EQ(Addon_tables[1].pages[1].overlay, ADDON_OVERLAY_MAIN);

  // Each call undoes one table, the last loaded first. The order matters: "added" must return to
  // the b.wav of m1.gam before m1.gam itself is undone and the sound removed.
  mng_PopAddonPages();
  EXPECT_EQ(file_of("added"), "b.wav");
  EXPECT_EQ(file_of("base"), "a.wav");
  mng_PopAddonPages();
  EXPECT_EQ(FindSoundName("added"), -1);
  EXPECT_EQ(Num_sounds, 1);
}

TEST_F(AddonTest, SharedSoundFileStaysWhileAnotherSoundPlaysIt) {
  write("Table.gam", TableBuilder().sound(snd("one", "a.wav")).sound(snd("two", "a.wav")));
  load_main();
  write("mission.gam", TableBuilder().sound(snd("one", "b.wav")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  // Replacing "one" gives up its use of a.wav, but the file may not be freed while "two" still
  // plays it.
  EXPECT_EQ(file_of("two"), "a.wav");
  EXPECT_EQ(first_sample("two"), 'a' / 2);
  mng_FreeAddonTables();
  EXPECT_EQ(file_of("one"), "a.wav");
  // After the restore both sounds hold the same file index: a.wav is found again and not entered a
  // second time.
  EXPECT_EQ(Sounds[FindSoundName("one")].sample_index, Sounds[FindSoundName("two")].sample_index);
}

TEST_F(AddonTest, ReleasingAnUnknownNameDoesNothing) {
  write("Table.gam", TableBuilder().sound(snd("one", "a.wav")));
  load_main();
  int sounds = Num_sounds, files = Num_sound_files;
  mng_ReleasePageData(PAGETYPE_SOUND, "nobody", true);
  // The name exists, but as a sound; a page of another kind with that name must not touch it.
  mng_ReleasePageData(PAGETYPE_GAMEFILE, "one", true);
  EXPECT_EQ(Num_sounds, sounds);
  EXPECT_EQ(Num_sound_files, files);
}

// ---- The data check ----

class DataCheckTest : public AddonTest {
 protected:
  // The add-ons are written but not registered, so a test can choose its tables and set the option
  // before loading. m1.gam has two refused file names and one good one, m2.gam has one refused.
  void SetUp() override {
    AddonTest::SetUp();
    write("Table.gam", TableBuilder().sound(snd("base", "a.wav")));
    load_main();
    write("m1.gam",
          TableBuilder().sound(snd("up", "../a.wav")).sound(snd("ok", "b.wav")).sound(snd("deep", "sounds/b.wav")));
    write("m2.gam", TableBuilder().sound(snd("back", "c:\\b.wav")));
  }
};

// The report of loading m1.gam and m2.gam.
const char* const kTwoFileReport =
    "Errors in addon file <m1.gam>:\n\n"
    "  File name <../a.wav> of page <up> is refused\n"
    "  File name <sounds/b.wav> of page <deep> is refused\n"
    "\n\nErrors in addon file <m2.gam>:\n\n"
    "  File name <c:\\b.wav> of page <back> is refused\n"
    "\nTotal errors: 3";

TEST_F(DataCheckTest, ReportHoldsAHeadingPerFileAndTheTotal) {
  // The option has to be set before the load, which opens the report as it starts.
  GatherArgs("-datacheck");
  ASSERT_TRUE(mng_AddAddonTable("m1.gam"));
  ASSERT_TRUE(mng_AddAddonTable("m2.gam"));
  mng_LoadAddonPages();
  // Two errors from m1.gam and one from m2.gam give the total of 3; the good page "ok" leaves no
  // line.
  EXPECT_EQ(report(), kTwoFileReport);
  EXPECT_EQ(FindSoundName("up"), -1);
  EXPECT_EQ(FindSoundName("deep"), -1);
  EXPECT_EQ(file_of("ok"), "b.wav");
  EXPECT_FALSE(mng_DataCheckRunning());
  // The count of the finished check can still be read afterwards, and this late message does not
  // raise it to 4.
  mng_ReportDataError("after the load %d\n", 1);
  EXPECT_EQ(mng_DataErrorCount(), 3) << "errors outside an add-on load are not counted";

  mng_LoadAddonPages();  // a later load writes a new report
  // An appended report would hold the text twice, and a count carried over would end in 6.
  EXPECT_EQ(report(), kTwoFileReport);
}

TEST_F(DataCheckTest, WithoutTheOptionErrorsAreOnlyCounted) {
  ASSERT_TRUE(mng_AddAddonTable("m1.gam"));
  mng_LoadAddonPages();
  // The pages "up" and "deep" are refused just the same; only the file is missing.
  EXPECT_EQ(mng_DataErrorCount(), 2);
  EXPECT_FALSE(ks_test::file_exists(dir_.file(DATACHECK_REPORT_NAME)));
}

TEST_F(DataCheckTest, LongMessagesAreCut) {
  GatherArgs("-datacheck");
  // The check is driven by hand here, without loading a table: start, name the file for the
  // heading, report, end.
  mng_StartDataCheck();
  mng_SetDataCheckFile("x.gam");
  std::string big(5000, 'm');
  mng_ReportDataError("%s", big.c_str());
  mng_EndDataCheck();
  // Of 5000 characters 1023 are kept. The message has no line end of its own, so a single one
  // stands before the total, where the other reports show an empty line.
  EXPECT_EQ(report(), "Errors in addon file <x.gam>:\n\n  " + std::string(1023, 'm') + "\nTotal errors: 1");
}

// A table that no longer opens stops the load at once: the report keeps what the earlier tables
// found, without a total, and the load's state is reset for the page loads that follow.
TEST_F(DataCheckTest, AFailedOpenStopsAtOnceWithoutTheTotal) {
  GatherArgs("-datacheck");
  ASSERT_TRUE(mng_AddAddonTable("m1.gam"));
  ASSERT_TRUE(mng_AddAddonTable("m2.gam"));
  // Removed only after registering, because mng_AddAddonTable() refuses a file that does not
  // exist.
  std::remove(dir_.file("m2.gam").c_str());
  LogCapture log;
  mng_LoadAddonPages();
  EXPECT_EQ(mng_current_addon_table, -1);
  EXPECT_FALSE(mng_reading_local);
  EXPECT_FALSE(mng_DataCheckRunning());
  EXPECT_EQ(report(),
            "Errors in addon file <m1.gam>:\n\n"
            "  File name <../a.wav> of page <up> is refused\n"
            "  File name <sounds/b.wav> of page <deep> is refused\n");
  // The count keeps the two errors of m1.gam although no total was written.
  EXPECT_EQ(mng_DataErrorCount(), 2);
  bool logged = false;
  for (const std::string& r : log.records()) logged |= r == "ERROR Couldn't addon table file (m2.gam) to read pages!\n";
  EXPECT_TRUE(logged);
}

// ---- Hostile add-ons ----

TEST_F(AddonTest, HostileAddonNamesAndCounts) {
  write("Table.gam", TableBuilder().sound(snd("base", "a.wav")));
  load_main();
  TableBuilder hostile;
  hostile
      .page(200, {1, 2, 3})                                      // unknown kind: passed over by its length
      .page(PAGETYPE_EMPTY, {})                                  // empty page
      .sound(snd(std::string(300, 'n'), std::string(300, 'f')))  // overlong names
      .page(PAGETYPE_SOUND, {1, 0, 'x'})                         // cut short
      .sound(snd("base", "..wav"));                              // ".." refused
  // More sounds than there are entries, all sharing b.wav, to fill the table to its end.
  for (int i = 0; i < 1100; i++) hostile.sound(snd(ks_test::numbered_name("s", i), "b.wav"));
  hostile.page_with_length(PAGETYPE_SOUND, 1 << 30, {});  // a length past the end stops the table
  write("mission.gam", hostile);
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_LoadAddonPages();
  EXPECT_EQ(file_of("base"), "a.wav");
  EXPECT_EQ(Num_sounds, MAX_SOUNDS - 1) << "every entry from 1 up is taken";
  EXPECT_EQ(Addon_tables[0].page_count, MAX_SOUNDS - 2) << "the new sounds that got an entry";
  // The one error is the refused "..wav". The cut page, the overlong names, the sounds that found
  // no entry and the false length are not counted.
  EXPECT_EQ(mng_DataErrorCount(), 1);
  mng_FreeAddonTables();
  EXPECT_EQ(Num_sounds, 1);
  EXPECT_EQ(file_of("base"), "a.wav");
  // Only a.wav is left, so undoing the full list also let go of b.wav.
  EXPECT_EQ(Num_sound_files, 1);
}

TEST_F(AddonTest, AFullPageListRefusesThePageBeforeItReplacesAnything) {
  write("Table.gam", TableBuilder().sound(snd("base", "a.wav")));
  load_main();
  write("mission.gam", TableBuilder().sound(snd("base", "c.wav")).sound(snd("new", "c.wav")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  Addon_tables[0].page_count = MAX_ADDON_PAGES;  // entries unused: only the count matters here
  mng_LoadAddonPages();
  // The room in the list is checked first. Without a record the old page could not be restored
  // later, so "base" has to stay as it was.
  EXPECT_EQ(file_of("base"), "a.wav");
  EXPECT_EQ(FindSoundName("new"), -1);
  // One error for each of the two refused pages, the replacement and the new sound.
  EXPECT_EQ(mng_DataErrorCount(), 2);
}

TEST_F(AddonTest, LoadByNameInsideAnAddonIsRecordedOnlyWhenMade) {
  write("Table.gam", TableBuilder().sound(snd("base", "a.wav")));
  load_main();
  write("mission.gam", TableBuilder().sound(snd("later", "b.wav")).sound(snd("bad", "sub/b.wav")));
  ASSERT_TRUE(mng_AddAddonTable("mission.gam"));
  mng_StartDataCheck();
  // Puts the loader in the state it has while reading the first add-on, so that a lookup by name
  // is recorded there. It is set back to -1 below, since later loads share this variable.
  mng_current_addon_table = 0;
  EXPECT_GE(mng_LoadSoundByName("later", nullptr), 1);
  EXPECT_EQ(mng_LoadSoundByName("bad", nullptr), -1);
  EXPECT_EQ(mng_LoadSoundByName("none", nullptr), -1);
  mng_current_addon_table = -1;
  mng_EndDataCheck();
  ASSERT_EQ(Addon_tables[0].page_count, 1);
  EXPECT_STREQ(Addon_tables[0].pages[0].name, "later");
  // "bad" is counted for its file name with a folder in it; "none" is merely not found, which is
  // no data error. Neither leaves a record.
  EXPECT_EQ(mng_DataErrorCount(), 1);
}

}  // namespace
