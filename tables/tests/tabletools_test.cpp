// Table-file maintenance on small tables in a stand-in network tree: page replace, delete, rename
// and regrouping, lock pruning, the old-file list and the refresh of local data files, the network
// set-up and the network branches of the load step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "platform/ddio_file.h"
#include "tables/gamefile.h"
#include "tables/tabletools.h"
#include "tables/tests/tabletools_fixture.h"
#include "world/door_table.h"

namespace {

using ks_test::DoorPageValues;
using ks_test::TableBuilder;
using Lines = std::vector<std::string>;

// Runs the table tools on small tables built in memory and compares the files they leave, byte for
// byte, with tables built the same way. A test writes its start state with `put` or `write_locks`,
// calls one tool, then checks the result through `same_as`, `locks_in_file` and the log records.
// The last argument of the replace, delete and reorder calls picks the table: 0 is the network
// table, 1 the local one. Tools that write a page from memory need its entry allocated first,
// which `door_entry` does for doors.
class TableMaintenanceTest : public TableToolsTest {
 protected:
  // Writes a table file at a full path.
  static void put(const std::string& path, const TableBuilder& table) {
    // A fatal assertion leaves only this helper, not the test that called it; the failure is still
    // recorded, and the path in the message tells which table could not be written.
    ASSERT_TRUE(ks_test::write_bytes_file(path, table.bytes())) << path;
  }
  // True when `cmp` finds the file equal to the table's bytes.
  bool same_as(const std::string& path, const TableBuilder& table) {
    // One scratch name serves all comparisons in a test, since `put` overwrites it. It lies beside
    // the "net" and "local" trees, so the tools under test do not meet it. `cmp` also exits with a
    // non-zero code when a file is missing, so an absent table counts as unequal.
    std::string expected = dir_.file("expected.gam");
    put(expected, table);
    return ks_test::run_process("/usr/bin/cmp", {path, expected}).exit_code == 0;
  }
  // The script name is filled only from version 2 on. A door made here as version 1 and then
  // raised to 3 by hand therefore has an empty script, which is what the tools are expected to
  // write when they re-encode an old page.
  static DoorPageValues door(const std::string& name, int16_t version) {
    DoorPageValues d;
    d.name = name;
    d.model = name + ".oof";
    d.version = version;
    d.open_sound = "creak";
    if (version >= 2) d.script = "gate_script";
    return d;
  }
  // Door entry 0 as the table tools write it: no model, no sounds.
  static DoorPageValues door_entry(const std::string& name) {
    // Sets up both sides of the comparison: the entry in memory that the tool will write, and the
    // page values expected on disk. The tests pass index 0 to the replace call, so this has to be
    // the first door allocated after set-up. 2.5 has an exact binary form, so the byte comparison
    // meets no rounding.
    int n = AllocDoor();
    snprintf(Doors[n].name, sizeof Doors[n].name, "%s", name.c_str());
    Doors[n].open_time = 2.5f;
    Doors[n].hit_points = 40;
    DoorPageValues d;
    d.name = name;
    d.model = "INVALID IMAGE NAME";
    d.open_sound = d.close_sound = "INVALID SOUND NAME";
    d.open_time = 2.5f;
    d.close_time = d.wait_time = 0;
    d.hit_points = 40;
    return d;
  }
  // The used game-file entries as "name:directory", in slot order.
  static Lines gamefiles() {
    Lines out;
    for (const gamefile& g : Gamefiles)
      if (g.used) out.push_back(std::string(g.name) + ":" + g.directory_name);
    return out;
  }
  // The file name follows from the page name: "Drip" gives "Drip.wav".
  static ks_test::SoundPageValues snd(const std::string& name) {
    ks_test::SoundPageValues s;
    s.name = name;
    s.file = name + ".wav";
    return s;
  }
};

TEST_F(TableMaintenanceTest, ReplacingADoorRewritesDoorsAndCopiesOtherKinds) {
  // Gate goes in as version 1 and is expected back as version 3 although it is not the page being
  // replaced: a rewrite brings the doors it passes up to the current version.
  DoorPageValues v3 = door("Gate", 1);
  v3.version = 3;
  DoorPageValues two = door("Hatch", 2);
  two.version = 3;
  // The replaced door stands in the middle, with a sound before it and an empty page and a sound
  // after it, so a page that is lost, moved or changed on either side shows in the comparison.
  put(mng_table_filename,
      TableBuilder().sound(snd("Drip")).door(door("Gate", 1)).door(door("Hatch", 2)).empty_page().sound(snd("Hum")));
  DoorPageValues entry = door_entry("HATCH");

  LogCapture log;
  // The name looked for is in lower case while the page is called "Hatch": page names match
  // without regard to case. The new page takes the old one's place in the order.
  ASSERT_TRUE(mng_ReplacePage("hatch", "HATCH", 0, PAGETYPE_DOOR, 0));
  EXPECT_TRUE(same_as(mng_table_filename,
                      TableBuilder().sound(snd("Drip")).door(v3).door(entry).empty_page().sound(snd("Hum"))));
  EXPECT_EQ(log.records(), (Lines{"DEBUG Replacing 'hatch' with 'HATCH' (to network).", "DEBUG Page replaced."}));
  // The rewrite goes to the temporary file, which then takes the table's name, so none may remain
  // after success.
  EXPECT_FALSE(std::filesystem::exists(mng_net.temp_table_file));

  // A name the table does not hold is added at the end, here in the local table.
  put(mng_local_table_filename, TableBuilder().sound(snd("Drip")));
  LogCapture log2;
  // The call also succeeds when the name is not found; only the log text, "New page added."
  // against "Page replaced.", tells the two cases apart.
  ASSERT_TRUE(mng_ReplacePage("HATCH", "HATCH", 0, PAGETYPE_DOOR, 1));
  EXPECT_TRUE(same_as(mng_local_table_filename, TableBuilder().sound(snd("Drip")).door(entry)));
  EXPECT_EQ(log2.records(), (Lines{"DEBUG Replacing 'HATCH' with 'HATCH' (locally).", "DEBUG New page added."}));
}

TEST_F(TableMaintenanceTest, DeletingDropsThePageAndAMissingLocalNameIsReported) {
  DoorPageValues hatch = door("Hatch", 2);
  put(mng_table_filename, TableBuilder().door(door("Gate", 3)).sound(snd("Drip")).door(hatch));
  ASSERT_TRUE(mng_DeletePage("GATE", PAGETYPE_DOOR, 0));
  // Deleting Gate also re-encodes the door that stays: Hatch was written as version 2 and comes
  // back as version 3, still with its script.
  hatch.version = 3;
  EXPECT_TRUE(same_as(mng_table_filename, TableBuilder().sound(snd("Drip")).door(hatch)));

  // The door is already at version 3 here, so a rewrite that drops nothing must give back the same
  // bytes and `local` can serve as the expected table too.
  TableBuilder local = TableBuilder().gamefile("a.txt", "misc").door(door("Gate", 3));
  put(mng_local_table_filename, local);
  LogCapture log;
  // A name that is missing from the local table is logged as an error, yet the call returns true
  // and the table is still rewritten and swapped.
  ASSERT_TRUE(mng_DeletePage("Nope", PAGETYPE_DOOR, 1));
  EXPECT_EQ(log.records(), (Lines{"DEBUG Deleting Nope (locally).", "ERROR Not found locally?!"}));
  EXPECT_TRUE(same_as(mng_local_table_filename, local));
  EXPECT_FALSE(std::filesystem::exists(mng_local_temp_table_filename)) << "the rewritten copy was swapped in";
}

TEST_F(TableMaintenanceTest, AFailureBeforeOrAtTheSwapLeavesTheTableAsItWas) {
  TableBuilder table = TableBuilder().door(door("Gate", 1)).sound(snd("Drip"));
  put(mng_table_filename, table);
  door_entry("Gate");

  // The temporary file cannot be made.
  std::filesystem::create_directories(std::string(mng_net.temp_table_file) + "/inside");
  // A directory now has the temporary file's name, so opening that name for writing fails. The
  // entry inside it also keeps a plain remove from clearing the way.
  LogCapture log;
  EXPECT_FALSE(mng_ReplacePage("Gate", "Gate", 0, PAGETYPE_DOOR, 0));
  EXPECT_EQ(log.records().back(), "ERROR Couldn't open temp table file to replace page Gate!");
  EXPECT_FALSE(mng_DeletePage("Gate", PAGETYPE_DOOR, 0));
  EXPECT_TRUE(same_as(mng_table_filename, table));
  // The obstacle has to go before the next steps, or they would fail for this reason and not for
  // the one they are meant to show.
  std::filesystem::remove_all(mng_net.temp_table_file);

  // A damaged page stops the rewrite.
  TableBuilder damaged = TableBuilder().door(door("Gate", 1)).page_with_length(7, 400, {1, 0});
  // The second page claims a length of 400 but has a body of two bytes, so the file ends inside
  // it. Both rewrites must give up before the swap, even though the first page was readable.
  put(mng_table_filename, damaged);
  EXPECT_FALSE(mng_DeletePage("Gate", PAGETYPE_DOOR, 0));
  EXPECT_FALSE(ReorderPages(0));
  EXPECT_TRUE(same_as(mng_table_filename, damaged));

  // The swap itself fails: the target holds its old bytes and the failure text is set.
  put(mng_table_filename, table);
  // Calls the swap on its own with a temporary file that does not exist. The old table must
  // survive this, so it may not be removed before the new one is known to be in place.
  EXPECT_FALSE(mng_ReplaceWithTempFile(mng_table_filename, dir_.file("no-such.tmp").c_str()));
  EXPECT_STREQ(mng_error_text, "MANAGE:There was a problem renaming the temp file.");
  EXPECT_TRUE(same_as(mng_table_filename, table));

  // No table file.
  std::filesystem::remove(mng_table_filename);
  LogCapture log2;
  EXPECT_FALSE(mng_DeletePage("Gate", PAGETYPE_DOOR, 0));
  EXPECT_EQ(log2.records().back(), "ERROR Couldn't open table file to delete page!");
}

TEST_F(TableMaintenanceTest, PagesLargerThanTheCopyBufferPassInPieces) {
  // Twice the buffer plus 17 bytes needs two full pieces and a short last one, which covers both
  // the repeated copy and the remainder.
  std::vector<uint8_t> body(MNG_COPY_BUFFER_SIZE * 2 + 17);
  // The pattern runs 0, 7, 14 up to 252 and then wraps to 3. Neighbouring bytes differ, so a byte
  // dropped or doubled where two pieces meet shifts the rest and is noticed.
  for (size_t i = 0; i < body.size(); i++) body[i] = static_cast<uint8_t>(i * 7);
  // The door and the short page after the large one can be read only if the copy stops at exactly
  // the right byte.
  TableBuilder table = TableBuilder().page(3, body).door(door("Gate", 3)).page(12, {1, 2, 3});
  put(mng_local_table_filename, table);
  // No door is called "Other", so the whole table is copied and must come out unchanged.
  ASSERT_TRUE(mng_DeletePage("Other", PAGETYPE_DOOR, 1));
  EXPECT_TRUE(same_as(mng_local_table_filename, table));
}

TEST_F(TableMaintenanceTest, RenamingMovesTheLockTheEntryAndBothTables) {
  // Two locks share a name but differ in type. The rename may touch only the type 9 record, which
  // also passes from bob to alice; the type 7 record stays as it is.
  write_locks({{9, "old.txt", "bob"}, {7, "old.txt", "bob"}});
  put(mng_table_filename, TableBuilder().gamefile("other.txt", "misc").gamefile("OLD.txt", "misc"));
  put(mng_local_table_filename, TableBuilder().gamefile("old.txt", "misc"));
  // The entry in memory says "levels" while both tables say "misc". The renamed pages are expected
  // with "levels", which shows that they are written from the entry and not patched in the file.
  int n = AllocGamefile();
  snprintf(Gamefiles[n].name, sizeof Gamefiles[n].name, "old.txt");
  snprintf(Gamefiles[n].directory_name, sizeof Gamefiles[n].directory_name, "levels");
  // This track lock is what makes the rename reach the local table as well; the step after
  // `mng_InitTrackLocks` below shows the result without it.
  mng_AllocTrackLock("old.txt", PAGETYPE_GAMEFILE);

  EXPECT_EQ(mng_RenamePage("old.txt", "new.txt", PAGETYPE_GAMEFILE), 1);
  EXPECT_STREQ(Gamefiles[n].name, "new.txt");
  EXPECT_EQ(locks_in_file(), (Lines{"9 new.txt alice", "7 old.txt bob"}));
  EXPECT_TRUE(same_as(mng_table_filename, TableBuilder().gamefile("other.txt", "misc").gamefile("new.txt", "levels")));
  EXPECT_TRUE(same_as(mng_local_table_filename, TableBuilder().gamefile("new.txt", "levels")));

  // Without a track lock only the network table changes; an unknown entry changes nothing.
  mng_InitTrackLocks();
  EXPECT_EQ(mng_RenamePage("new.txt", "third.txt", PAGETYPE_GAMEFILE), 1);
  EXPECT_TRUE(same_as(mng_local_table_filename, TableBuilder().gamefile("new.txt", "levels")));
  // Neither of these two calls finds an entry: the first has an unknown name, the second a known
  // name under another page type. Both still return 1, so the return value does not tell whether
  // anything was renamed.
  EXPECT_EQ(mng_RenamePage("ghost.txt", "x.txt", PAGETYPE_GAMEFILE), 1);
  EXPECT_EQ(mng_RenamePage("third.txt", "x.txt", 3), 1);
  EXPECT_EQ(locks_in_file(), (Lines{"9 third.txt alice", "7 old.txt bob"}));
}

TEST_F(TableMaintenanceTest, ReorderingGroupsThePagesInTenPasses) {
  // The two weapons differ in the flag that decides their group: Laser is expected before the
  // generic pages, Spawner after them. The generic pages are split by type in the same way, with
  // type 7 ahead of type 2.
  ks_test::WeaponPageValues early, late;
  early.name = "Laser";
  late.name = "Spawner";
  late.flags = 0x1000000;
  ks_test::GenericPageValues robot, powerup;
  robot.name = "Tubbs";
  robot.type = 2;
  powerup.name = "Shield";
  powerup.type = 7;
  ks_test::ShipPageValues ship;
  ship.name = "Wasp";
  ks_test::TexturePageValues texture;
  texture.name = "Rock";
  texture.image = "rock.bgf";
  ks_test::MegacellPageValues mega;
  mega.name = "Field";
  mega.textures = {"Rock"};

  // The twelve pages stand in the reverse of the expected order, so a page left where it was would
  // show. Ten come out: the empty page and the page of type 12 belong to no group and are dropped.
  put(mng_table_filename, TableBuilder()
                              .megacell(mega)
                              .gamefile("a.txt", "misc")
                              .ship(ship)
                              .door(door("Gate", 3))
                              .weapon(late)
                              .generic(robot)
                              .empty_page()
                              .generic(powerup)
                              .weapon(early)
                              .page(12, {1, 2, 3})
                              .sound(snd("Drip"))
                              .texture(texture));
  LogCapture log;
  ASSERT_TRUE(ReorderPages(0));
  // Re-encoded generic pages carry the four death entries the current version always writes.
  for (ks_test::GenericPageValues* v : {&robot, &powerup}) v->deaths.assign(4, ks_test::DeathValues{});
  EXPECT_EQ(log.records().front(), "INFO Reordering pages, please wait...");
  EXPECT_EQ(bytes_of(mng_net.locker_file), "alice") << "the network table is taken for this user first";
  // Built only after the death entries were filled in above, because the builder encodes the
  // values as they are when the page is added.
  TableBuilder expected = TableBuilder()
                              .texture(texture)
                              .sound(snd("Drip"))
                              .weapon(early)
                              .generic(powerup)
                              .generic(robot)
                              .weapon(late)
                              .door(door("Gate", 3))
                              .ship(ship)
                              .gamefile("a.txt", "misc")
                              .megacell(mega);
  EXPECT_TRUE(same_as(mng_table_filename, expected));

  // The local table is reordered without a locker file.
  std::filesystem::remove(mng_net.locker_file);
  put(mng_local_table_filename, TableBuilder().gamefile("a.txt", "misc").sound(snd("Drip")));
  ASSERT_TRUE(ReorderPages(1));
  EXPECT_TRUE(same_as(mng_local_table_filename, TableBuilder().sound(snd("Drip")).gamefile("a.txt", "misc")));
  EXPECT_FALSE(std::filesystem::exists(mng_net.locker_file));
}

TEST_F(TableMaintenanceTest, DeletingATextureSeriesReencodesTheRest) {
  auto texture = [](const std::string& name) {
    ks_test::TexturePageValues t;
    t.name = name;
    t.image = name + ".bgf";
    return t;
  };
  DoorPageValues gate = door("Gate", 1);
  put(mng_local_table_filename, TableBuilder()
                                    .texture(texture("Rock"))
                                    .door(gate)
                                    .page(12, {1, 2})
                                    .empty_page()
                                    .texture(texture("Sand"))
                                    .sound(snd("Drip")));
  // Order and case both differ from the table. The log below names Rock before Sand, so the table
  // is walked once in its own order and the names are reported as the table spells them.
  const char* names[] = {"sand", "ROCK"};
  {
    LogCapture log;
    ASSERT_EQ(mng_DeleteTexPageSeries(names, 0, 1), 1);
    EXPECT_TRUE(log.records().empty()) << "a count of 0 drops no texture";
  }
  LogCapture log;
  ASSERT_EQ(mng_DeleteTexPageSeries(names, 2, 1), 1);
  EXPECT_EQ(log.records(), (Lines{"DEBUG Deleting Rock (locally).", "DEBUG Deleting Sand (locally)."}));
  gate.version = 3;
  // Besides the two textures the page of type 12 is gone, while the empty page is kept, unlike in
  // a reorder. The door has moved from version 1 to 3.
  EXPECT_TRUE(same_as(mng_local_table_filename, TableBuilder().door(gate).empty_page().sound(snd("Drip"))));

  // Only the local table was written in this test; removing a file that is not there is no error.
  // With no table to open, the call returns 0.
  std::filesystem::remove(mng_table_filename);
  EXPECT_EQ(mng_DeleteTexPageSeries(names, 2, 0), 0);
}

TEST_F(TableMaintenanceTest, TransferringDropsLocksOfPagesThatAreGone) {
  ks_test::MegacellPageValues mega;
  mega.name = "Field";
  put(mng_table_filename, TableBuilder().gamefile("a.txt", "misc").megacell(mega).sound(snd("Drip")));
  // Five records, of which two stay. "A.TXT" matches the page "a.txt" without regard to case and
  // keeps its own spelling, and the type 7 lock matches the sound Drip. The type 8 record is
  // dropped although a megacell of that name is in the table.
  write_locks({{0, "DUMMY PAGE", "NOT HELD AT ALL"},
               {9, "A.TXT", "alice"},
               {8, "Field", "bob"},
               {7, "Drip", "bob"},
               {9, "ghost.txt", "bob"}});
  LogCapture log;
  ASSERT_TRUE(mng_TransferPages());
  EXPECT_EQ(locks_in_file(), (Lines{"9 A.TXT alice", "7 Drip bob"}));
  EXPECT_EQ(log.records(), (Lines{"INFO Transferring pages, please wait...", "WARN Found unused lock file DUMMY PAGE",
                                  "WARN Found unused lock file Field", "WARN Found unused lock file ghost.txt",
                                  "INFO Done transferring pages...good luck!"}));
  EXPECT_EQ(bytes_of(mng_net.locker_file), "alice");

  std::filesystem::remove(mng_table_filename);
  EXPECT_FALSE(mng_TransferPages());
}

TEST_F(TableMaintenanceTest, TheOldFileListTakesFilesNewerThanTheCutOff) {
  struct Kind {
    const char* name;
    int kind;
  };
  // The extension is compared without regard to case, and a dot in a directory name does not
  // count: "dir.bof/x" gets the same kind as a name with no extension.
  const Kind kinds[] = {{"ship.BOF", 0},   {"wall.bgf", 1}, {"boom.Wav", 2}, {"a.baf", 3},
                        {"readme.txt", 4}, {"noext", 4},    {"dir.bof/x", 4}};
  for (const Kind& k : kinds) EXPECT_EQ(mng_FileKindFromExtension(k.name), k.kind) << k.name;

  for (const char* file :
       {"data/models/ship.BOF", "data/graphics/wall.bgf", "data/sounds/boom.wav", "data/art/a.baf",
        "data/misc/readme.txt", "data/levels/one.lvl", "data/scripts/s.so", "data/rooms/not_scanned.orf"})
    dir_.write("net/" + std::string(file), std::string("x"));
  // 39 characters with the extension, which is too long for the list; the 34 characters of the
  // next name still fit. Seven of the files above are in scanned directories, and with the shorter
  // voice file that makes the 8 expected below.
  dir_.write("net/data/voice/" + std::string(35, 'v') + ".wav", std::string("x"));
  dir_.write("net/data/voice/" + std::string(30, 'v') + ".wav", std::string("x"));

  mng_AllocOldFileList();
  LogCapture log;
  // A cut-off of 0 lies before the time of any file written here, so age excludes none of them.
  BuildOldFileList(0);
  EXPECT_EQ(mng_old_files.size(), 8u);
  Lines records = log.records();
  EXPECT_EQ(records.front(), "INFO Building old files list!");
  EXPECT_EQ(records.back(), "INFO Found 8 old files.");
  EXPECT_EQ(records.size(), 3u) << "the long name is skipped with a warning";
  EXPECT_TRUE(mng_IsInOldFileList("SHIP.bof"));
  EXPECT_FALSE(mng_IsInOldFileList("ship.bgf"));
  EXPECT_TRUE(mng_IsInOldFileList("s.so"));
  EXPECT_FALSE(mng_IsInOldFileList("not_scanned.orf"));

  mng_AllocOldFileList();
  // 1000 seconds ahead of the clock, so the files just written are all older than the cut-off and
  // the list must end up empty, with nothing left from the first build.
  int64_t later =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      1000;
  BuildOldFileList(later);
  EXPECT_TRUE(mng_old_files.empty());
  mng_FreeOldFileList();
  EXPECT_FALSE(mng_IsInOldFileList("ship.BOF"));
}

TEST_F(TableMaintenanceTest, UpdatePrimitiveRefreshesOnlyFilesTheUserDoesNotHold) {
  std::string net = dir_.write("net/data/models/a.bof", std::string("network"));
  std::string local = mng_local.models + std::string("/a.bof");
  std::filesystem::create_directories(mng_local.models);
  // Bob holds one page and this user the other, so the page name alone decides in the calls below
  // whether the same file may be overwritten.
  write_locks({{10, "Tubbs", "bob"}, {10, "Mine", "alice"}});

  // A name that leaves its directory is refused.
  LogCapture log;
  UpdatePrimitive(local.c_str(), net.c_str(), "../a.bof", PAGETYPE_GENERIC, "Tubbs");
  EXPECT_EQ(log.records(), Lines{"ERROR Refusing to copy ../a.bof: a data file name may not hold a path."});
  // An absolute path, both kinds of separator, and two dots in a row are refused. "a..bof" holds
  // no separator at all and is still turned down, so the rule is wider than a check for a parent
  // directory.
  for (const char* bad : {"/etc/passwd", "sub/a.bof", "sub\\a.bof", "a..bof"}) {
    UpdatePrimitive(local.c_str(), net.c_str(), bad, PAGETYPE_GENERIC, "Tubbs");
  }
  EXPECT_FALSE(std::filesystem::exists(local));

  // Missing locally: copied with the network file's time.
  UpdatePrimitive(local.c_str(), net.c_str(), "a.bof", PAGETYPE_GENERIC, "Tubbs");
  EXPECT_EQ(ks_test::read_file(local), "network");
  EXPECT_FALSE(ddio_FilesDiffer(local.c_str(), net.c_str()));

  // This user's working copy stays; a page the lock file does not know is treated alike.
  ks_test::write_bytes_file(local, {'m', 'i', 'n', 'e'});
  UpdatePrimitive(local.c_str(), net.c_str(), "a.bof", PAGETYPE_GENERIC, "Mine");
  UpdatePrimitive(local.c_str(), net.c_str(), "a.bof", PAGETYPE_GENERIC, "Unknown");
  EXPECT_EQ(ks_test::read_file(local), "mine");
  UpdatePrimitive(local.c_str(), net.c_str(), "a.bof", PAGETYPE_GENERIC, "Tubbs");
  EXPECT_EQ(ks_test::read_file(local), "network");

  // During the load step only the old-file list decides.
  ks_test::write_bytes_file(local, {'o', 'l', 'd'});
  // Holding the user's lock list switches `UpdatePrimitive` to the rules of the load step. The
  // old-file list is still empty at first, so the Tubbs copy that went through a moment ago is now
  // left out.
  mng_ListUserPagelocks();
  mng_AllocOldFileList();
  UpdatePrimitive(local.c_str(), net.c_str(), "a.bof", PAGETYPE_GENERIC, "Tubbs");
  EXPECT_EQ(ks_test::read_file(local), "old");
  BuildOldFileList(0);
  // The file is now on the old-file list, but the page is in this user's lock list, and that has
  // the last word. The same file is copied for Tubbs right after.
  UpdatePrimitive(local.c_str(), net.c_str(), "a.bof", PAGETYPE_GENERIC, "Mine");
  EXPECT_EQ(ks_test::read_file(local), "old") << "the lock list holds the page";
  UpdatePrimitive(local.c_str(), net.c_str(), "a.bof", PAGETYPE_GENERIC, "Tubbs");
  EXPECT_EQ(ks_test::read_file(local), "network");
}

// ---- Network set-up ----

TEST_F(TableMaintenanceTest, TheNetworkSetUpNamesTheSharedFiles) {
  EXPECT_EQ(std::string(mng_net_dir), net_);
  EXPECT_EQ(std::string(mng_table_filename), net_ + "/data/tables/Table.gam");
  EXPECT_EQ(std::string(mng_net.lock_file), net_ + "/data/tables/table.lok");
  // The temporary file shares the table's directory, so the swap can be a rename within one file
  // system.
  EXPECT_EQ(std::string(mng_net.temp_table_file), net_ + "/data/tables/Tablr.tmp");
  EXPECT_EQ(std::string(mng_net.version_file), net_ + "/data/tables/TableVersion");
  EXPECT_EQ(std::string(mng_net.local_table_copy), local_ + "/data/tables/Table.gam");
  EXPECT_EQ(std::string(mng_net.local_lock_copy), local_ + "/data/tables/tablelok.loc");
  EXPECT_EQ(std::string(mng_local_table_filename), local_ + "/data/tables/Table.loc");
  EXPECT_TRUE(std::filesystem::is_directory(local_ + "/data/voice"));

  // A model in the network's models directory is found by a bare name.
  dir_.write("net/data/models/found.oof", std::string("x"));
  // The models directory did not exist when the set-up first ran, so the network set-up is run
  // again now that it does.
  mng_InitNetTables();
  EXPECT_NE(cf_Exists("found.oof"), 0);

  // The master is created holding one empty page; a master that cannot be made turns network
  // tables off.
  mng_CheckToCreateNetTables();
  // One type byte of 0 and a four-byte length of 4, low byte first; the length counts itself. The
  // size is given because the text begins with a zero byte and would otherwise come out empty.
  EXPECT_EQ(bytes_of(mng_table_filename), std::string("\0\4\0\0\0", 5));
  EXPECT_TRUE(mng_network_tables);
  snprintf(mng_table_filename, sizeof mng_table_filename, "%s", dir_.file("gone/Table.gam").c_str());
  LogCapture log;
  mng_CheckToCreateNetTables();
  EXPECT_EQ(log.records(), Lines{"WARN Error creating table file! The network must be down..."});
  EXPECT_FALSE(mng_network_tables);

  unsetenv("KS_DIR");
  Database->write("net directory", "", 1);
  // The exit is tested in a child process, so this process and its tear-down go on as usual.
  EXPECT_EXIT(mng_InitNetTables(), ::testing::ExitedWithCode(1), "KS_DIR environment variable not set\\.");
}

TEST_F(TableMaintenanceTest, TheLocalCopyIsRefreshedOnlyWhenTheMasterChanged) {
  put(mng_table_filename, TableBuilder().gamefile("a.txt", "misc"));
  write_locks({{9, "a.txt", "bob"}});
  LogCapture log;
  mng_BackupTableFile();
  EXPECT_EQ(log.records(), Lines{"INFO Making local copy of table file."});
  EXPECT_EQ(bytes_of(mng_net.local_table_copy), bytes_of(mng_table_filename));
  EXPECT_EQ(bytes_of(mng_net.local_lock_copy), bytes_of(mng_net.lock_file));
  EXPECT_EQ(mng_old_table_time, 0) << "there was no earlier copy";
  EXPECT_FALSE(mng_local_copy_current);

  LogCapture log2;
  mng_BackupTableFile();
  EXPECT_EQ(log2.records(), Lines{"INFO Local table file same as network copy."});
  EXPECT_TRUE(mng_local_copy_current);
  EXPECT_EQ(mng_old_table_time, MNG_NO_OLD_FILES);

  // "b.txt" is as long as "a.txt", so the new master has the same size as the copy and size alone
  // could not reveal the change.
  put(mng_table_filename, TableBuilder().gamefile("b.txt", "misc"));
  mng_BackupTableFile();
  EXPECT_FALSE(mng_local_copy_current);
  EXPECT_GT(mng_old_table_time, 0);
  EXPECT_EQ(bytes_of(mng_net.local_table_copy), bytes_of(mng_table_filename));

  // The number 23 as four bytes, low byte first. It is written last because from here on the
  // refresh ends the program.
  ks_test::write_bytes_file(mng_net.version_file, {23, 0, 0, 0});
  EXPECT_EXIT(mng_BackupTableFile(), ::testing::ExitedWithCode(1), "The data on the network is newer");
}

TEST_F(TableMaintenanceTest, TheLoadStepReadsTheLocalCopyTheMasterOrTheFilterFile) {
  // The four tables hold one game file each, named after its source, so the entries loaded tell
  // which files were read.
  put(mng_table_filename, TableBuilder().gamefile("master.txt", "misc"));
  put(mng_net.local_table_copy, TableBuilder().gamefile("copy.txt", "misc"));
  put(dir_.file("filter.gam"), TableBuilder().gamefile("filter.txt", "misc"));
  put(mng_local_table_filename, TableBuilder().gamefile("local.txt", "misc"));
  write_locks({{9, "local.txt", "alice"}});
  // The only file the old-file scan should find, hence "Found 1 old files." below.
  dir_.write("net/data/misc/new.txt", std::string("x"));

  struct Row {
    const char* name;
    bool current;
    bool filter;
    const char* main_page;
    bool old_files;
  };
  const Row rows[] = {
      {"out of date", false, false, "copy.txt", true},
      {"current", true, false, "master.txt", false},
      {"filter", true, true, "filter.txt", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetArgs();
    if (row.filter) GatherArgs(("-filter " + dir_.file("filter.gam")).c_str());
    InitGamefiles();
    mng_InitTrackLocks();
    // Sets by hand the two values that `mng_BackupTableFile` leaves behind: a current copy goes
    // with `MNG_NO_OLD_FILES`, and a cut-off of 0 takes in all files found. The rows can then be
    // run without making a real backup.
    mng_local_copy_current = row.current;
    mng_old_table_time = row.current ? MNG_NO_OLD_FILES : 0;
    LogCapture log;
    ASSERT_EQ(mng_LoadAllPages(0), 1);
    // Slot order also shows the order of loading: the main table first, then the local one.
    EXPECT_EQ(gamefiles(), (Lines{std::string(row.main_page) + ":misc", "local.txt:misc"}));
    Lines records = log.records();
    bool built = std::find(records.begin(), records.end(), "INFO Found 1 old files.") != records.end();
    EXPECT_EQ(built, row.old_files);
    EXPECT_TRUE(mng_network_tables) << "the switch is restored";
    EXPECT_FALSE(mng_user_locks_held) << "the lock list is freed";
    EXPECT_FALSE(mng_old_files_held);
  }

  // While the lock list is held, searches by name read the same file as the load.
  ResetArgs();
  write_locks({{9, "x", "alice"}});
  mng_ListUserPagelocks();
  const char* name = nullptr;
  // The caller must close the file it gets; `name` is set to the path that was opened, which is
  // what these checks are after.
  CFILE* file = mng_OpenSearchTable(&name);
  ASSERT_NE(file, nullptr);
  cf_Close(file);
  EXPECT_STREQ(name, mng_net.local_table_copy);
  GatherArgs(("-filter " + dir_.file("filter.gam")).c_str());
  file = mng_OpenSearchTable(&name);
  ASSERT_NE(file, nullptr);
  cf_Close(file);
  EXPECT_EQ(std::string(name), dir_.file("filter.gam"));
  // The lock list and the filter argument both have to go before the last search, since either
  // would point it away from the master.
  mng_FreeUserPagelocks();
  ResetArgs();
  file = mng_OpenSearchTable(&name);
  ASSERT_NE(file, nullptr);
  cf_Close(file);
  EXPECT_STREQ(name, mng_table_filename) << "without the lock list the master is searched";
}

}  // namespace
