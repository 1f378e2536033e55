// Page locks: the 61-byte records read and written, the lock-file rewrites, the tests of who holds
// a page, the locker and version files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "tables/pagelock.h"
#include "tables/tests/tabletools_fixture.h"

namespace {

using Lines = std::vector<std::string>;

using PagelockTest = TableToolsTest;

// Exactly as long as a name or holder field in a record: a type byte and two 30-byte fields make
// 61 bytes. A name this long leaves no room for a terminator in the file, so the reader has to add
// one.
const std::string NAME30 = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters

TEST_F(PagelockTest, RecordsReadBackFromPythonsLayout) {
  // A record cut short at the end of the file ends it.
  write_locks({{3, "Robot", "bob"}, {7, NAME30, NAME30}, {4, "Shield", "UNLOCKED"}, {9, "file.txt", "alice"}});
  // Leaves 3 * 61 + 20 = 203 bytes: three whole records and 20 bytes of the fourth, which has to
  // end the reading without being returned.
  std::filesystem::resize_file(mng_net.lock_file, 3 * PAGELOCK_RECORD_SIZE + 20);

  // Started after the lock file is written, so that it holds just what reading logs.
  LogCapture log;
  CFILE* file = cf_Open(mng_net.lock_file, "rb");
  ASSERT_NE(file, nullptr);
  std::vector<page_lock> read;
  // One buffer serves every read. Each record is copied into the vector before the next read
  // overwrites it.
  page_lock lock;
  while (mng_ReadPagelock(file, &lock)) read.push_back(lock);
  cf_Close(file);

  // Must stop the test on a wrong count, as the checks below index up to read[2].
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].type, PAGETYPE_GENERIC) << "type 3 is read as generic object";
  EXPECT_STREQ(read[0].name, "Robot");
  EXPECT_STREQ(read[0].holder, "bob");
  EXPECT_EQ(read[1].name, NAME30) << "a name filling all 30 bytes is terminated after them";
  EXPECT_EQ(read[1].holder, NAME30);
  EXPECT_EQ(read[2].type, 4);
  // Type 4 keeps its number, unlike type 3, and it is the one record of the three that is logged.
  EXPECT_EQ(log.records(), Lines{"DEBUG Powerup lock: 4, Shield, UNLOCKED"});
}

TEST_F(PagelockTest, TheWriterKeepsThirtyBytesOfEachField) {
  const std::string name34 = NAME30 + "WXYZ";
  // The name is four characters longer than its field in the file, so "WXYZ" must be dropped
  // without running into the holder that follows.
  page_lock lock = lock_of(PAGETYPE_SOUND, name34.c_str(), "alice");
  CFILE* file = cf_Open(mng_net.lock_file, "wb");
  ASSERT_NE(file, nullptr);
  mng_WritePagelockRecord(file, &lock);
  // Closed before the size is checked, since the record may still sit in the stream's buffer until
  // then.
  cf_Close(file);
  EXPECT_EQ(bytes_of(mng_net.lock_file).size(), 61u);
  EXPECT_EQ(locks_in_file(), Lines{"7 " + NAME30 + " alice"});

  // The long name is compared by its first 30 characters.
  EXPECT_EQ(mng_TestPageHeldByUser(&lock), 1);
  // 35 characters that differ from the stored name from the 31st on, so the record still matches.
  // No holder is given here: the answer 1 comes from the holder "alice" in the file.
  page_lock other = lock_of(PAGETYPE_SOUND, (NAME30 + "other").c_str());
  EXPECT_EQ(mng_TestPageHeldByUser(&other), 1);
}

TEST_F(PagelockTest, AddingAppendsAndAddingAgainReplacesInPlace) {
  // The dummy record comes first and has to survive both rewrites in its place.
  write_locks({{0, "DUMMY PAGE", "NOT HELD AT ALL"}, {7, "Lava", "bob"}});
  page_lock lock = lock_of(PAGETYPE_DOOR, "Gate", "alice");
  // No record is named "Gate", so the new one goes to the end and the message says "added".
  ASSERT_TRUE(mng_AddOrReplacePagelock("Gate", &lock));
  EXPECT_STREQ(mng_info_text, "Page was successfully added.");
  EXPECT_EQ(locks_in_file(), (Lines{"0 DUMMY PAGE NOT HELD AT ALL", "7 Lava bob", "5 Gate alice"}));

  // A record of the same name but another type is not the same lock.
  lock = lock_of(PAGETYPE_SOUND, "LAVA", "alice");
  // The name is matched without regard to case, so "lava" finds "Lava". The whole record is taken
  // from the lock passed in, which is why the file then says "LAVA", still in second place.
  ASSERT_TRUE(mng_AddOrReplacePagelock("lava", &lock));
  EXPECT_STREQ(mng_info_text, "Page was successfully replaced.");
  EXPECT_EQ(locks_in_file(), (Lines{"0 DUMMY PAGE NOT HELD AT ALL", "7 LAVA alice", "5 Gate alice"}));
  // The rewrite goes through the temporary file, which a successful swap renames over the lock
  // file, so none is left behind.
  EXPECT_FALSE(std::filesystem::exists(mng_net.lock_temp_file));
}

TEST_F(PagelockTest, UnlockingASeriesDropsLaterDuplicates) {
  write_locks(
      {{7, "Lava", "bob"}, {5, "Gate", "bob"}, {7, "lava", "carol"}, {2, "Gate", "bob"}, {9, "keep.txt", "bob"}});
  const char* names[] = {"LAVA", "Gate"};
  // Runs parallel to names: entry i of both arrays forms one key. "Gate" is asked for as type 5,
  // so the record "Gate" of type 2 stays held by bob.
  const int types[] = {PAGETYPE_SOUND, PAGETYPE_DOOR};
  LogCapture log;
  ASSERT_TRUE(mng_UnlockPagelockSeries(names, types, 2));
  EXPECT_EQ(locks_in_file(), (Lines{"7 Lava UNLOCKED", "5 Gate UNLOCKED", "2 Gate bob", "9 keep.txt bob"}));
  // Three records match the two keys, but the count is 2: the second "lava" is dropped as a
  // duplicate and not counted as unlocked.
  EXPECT_EQ(log.records(),
            (Lines{"DEBUG Replacing pagelock Lava to UNLOCKED.", "DEBUG Replacing pagelock Gate to UNLOCKED.",
                   "DEBUG Found duplicate=lava", "DEBUG Unlocked 2 pages\n"}));

  // One entry above the limit. The series is refused as a whole and the file keeps its bytes. The
  // arrays really have that many entries, so the count passed is true.
  std::vector<const char*> many(MAX_UNLOCK_SERIES + 1, "x");
  std::vector<int> many_types(many.size(), PAGETYPE_SOUND);
  std::string before = bytes_of(mng_net.lock_file);
  EXPECT_FALSE(mng_UnlockPagelockSeries(many.data(), many_types.data(), static_cast<int>(many.size())));
  EXPECT_EQ(bytes_of(mng_net.lock_file), before);
}

TEST_F(PagelockTest, DuplicatesAreCountedAgainstTheFirstRecordOnly) {
  // The second and fourth records repeat the first in name and type. The third has the same name
  // but type 5, so it is no duplicate, and the count is 2.
  write_locks({{7, "Lava", "bob"}, {7, "LAVA", "alice"}, {5, "Lava", "bob"}, {7, "lava", "carol"}});
  std::string before = bytes_of(mng_net.lock_file);
  LogCapture log;
  EXPECT_TRUE(mng_DeleteDuplicatePagelocks());
  EXPECT_EQ(log.records(),
            (Lines{"DEBUG Found duplicated LAVA", "DEBUG Found duplicated lava", "DEBUG Found 2 duplicates!"}));
  // The call reports the duplicates and returns true, but the lock file stays as it was.
  EXPECT_EQ(bytes_of(mng_net.lock_file), before);
}

TEST_F(PagelockTest, DeletingOneLockOrASeries) {
  write_locks({{7, "Lava", "bob"}, {5, "Lava", "bob"}, {7, "Rain", "bob"}, {7, "lava", "carol"}, {7, "Wind", "x"}});
  LogCapture log;
  // Drops each record that matches in name and type, here the first and the fourth. The log gets
  // one line for the call, with the name spelled as the caller gave it.
  ASSERT_TRUE(mng_DeletePagelock("LAVA", PAGETYPE_SOUND));
  EXPECT_EQ(locks_in_file(), (Lines{"5 Lava bob", "7 Rain bob", "7 Wind x"}));
  EXPECT_EQ(log.records(), Lines{"DEBUG Deleting pagelock LAVA."});

  // In another order than the file, and with one name that no longer matches: the "Lava" left has
  // type 5. A name without a record does not make the call fail.
  const char* names[] = {"rain", "wind", "lava"};
  ASSERT_TRUE(mng_DeletePagelockSeries(names, 0, PAGETYPE_SOUND));
  EXPECT_EQ(locks_in_file(), (Lines{"5 Lava bob", "7 Rain bob", "7 Wind x"})) << "a count of 0 drops nothing";
  ASSERT_TRUE(mng_DeletePagelockSeries(names, 3, PAGETYPE_SOUND));
  EXPECT_EQ(locks_in_file(), Lines{"5 Lava bob"});
}

TEST_F(PagelockTest, WhoHoldsAPage) {
  struct Row {
    const char* name;
    int type;
    // What mng_TestPageLock returns: 0 if the page is unlocked or held by this user, 1 if somebody
    // else holds it, 2 if the file has no record of it.
    int lock_answer;
    // What mng_TestPageHeldByUser returns: 1 if this user holds the page, 0 if not, 2 without a
    // record. An unlocked page gives 0 here too, so the two answers are not opposites.
    int held_answer;
    // The holder that mng_TestPageLock copies from the record into the caller's lock; it stays
    // empty if no record matches.
    const char* holder;
  };
  // This user is "alice", so the holder "ALICE" shows that users are compared without regard to
  // case.
  write_locks({{7, "Free", "UNLOCKED"}, {7, "Mine", "ALICE"}, {7, "Theirs", "bob"}});
  const Row rows[] = {
      {"free", 7, 0, 0, "UNLOCKED"},
      {"mine", 7, 0, 1, "ALICE"},
      {"theirs", 7, 1, 0, "bob"},
      {"Theirs", 5, 2, 2, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    page_lock lock = lock_of(row.type, row.name);
    EXPECT_EQ(mng_TestPageLock(&lock), row.lock_answer);
    EXPECT_STREQ(lock.holder, row.holder);
    // Built afresh, because the first test has filled in the holder.
    lock = lock_of(row.type, row.name);
    EXPECT_EQ(mng_TestPageHeldByUser(&lock), row.held_answer);
  }
  page_lock lock = lock_of(7, "theirs");
  mng_TestPageLock(&lock);
  EXPECT_STREQ(mng_info_text, "User bob already has this page locked.");
  mng_TestPageHeldByUser(&lock);
  EXPECT_STREQ(mng_info_text, "User alice does not have this page locked.");

  // With network tables on, a missing lock file is an error, -1, which callers must tell apart
  // from 2, a page without a record.
  std::filesystem::remove(mng_net.lock_file);
  EXPECT_EQ(mng_TestPageLock(&lock), -1);
  EXPECT_STREQ(mng_error_text, "There was a problem opening the table lock file for reading.");
  EXPECT_EQ(mng_TestPageHeldByUser(&lock), -1);
  EXPECT_EQ(mng_ListUserPagelocks(), -1);
  EXPECT_STREQ(mng_error_text, "Couldn't open Table lock file!");
  EXPECT_FALSE(mng_DeleteDuplicatePagelocks());

  mng_network_tables = false;
  // The lock file is still missing, yet the answer is 1 and not -1: without network tables the
  // page counts as locked before any file is opened.
  EXPECT_EQ(mng_TestPageLock(&lock), 1);
  mng_CreateLockFile();
  EXPECT_FALSE(std::filesystem::exists(mng_net.lock_file)) << "no lock file without network tables";
}

TEST_F(PagelockTest, TheLockListHoldsThisUsersRecords) {
  write_locks({{7, "a", "alice"}, {7, "b", "bob"}, {3, "c", "Alice"}});
  // "Alice" counts as this user too. The record of bob is skipped without leaving a gap, so "c"
  // gets index 1.
  EXPECT_EQ(mng_ListUserPagelocks(), 2);
  EXPECT_TRUE(mng_user_locks_held);
  EXPECT_STREQ(mng_user_locks[1].name, "c");
  EXPECT_EQ(mng_user_locks[1].type, PAGETYPE_GENERIC);
  mng_FreeUserPagelocks();
  EXPECT_FALSE(mng_user_locks_held);
}

TEST_F(PagelockTest, TheLockFileIsCreatedWithItsDummyRecordOnce) {
  mng_CreateLockFile();
  EXPECT_EQ(locks_in_file(), Lines{"0 DUMMY PAGE NOT HELD AT ALL"});
  // Replaces the file with one that has no dummy record, to show that an existing file is left
  // alone whatever it holds.
  write_locks({{7, "a", "bob"}});
  mng_CreateLockFile();
  EXPECT_EQ(locks_in_file(), Lines{"7 a bob"});
}

TEST_F(PagelockTest, TheLockerFileNamesThisUserAndIsNeverWrittenThroughALink) {
  EXPECT_EQ(mng_CheckIfLockerPresent(), nullptr);
  // A link left under the locker's name must not lead the write elsewhere.
  dir_.write("outside.txt", std::string("untouched"));
  std::filesystem::create_symlink(dir_.file("outside.txt"), mng_net.locker_file);
  ASSERT_EQ(mng_WriteLockerFile(), 1);
  EXPECT_EQ(ks_test::read_file(dir_.file("outside.txt")), "untouched");
  // The link itself has been replaced by a regular file; what it pointed to keeps its text.
  EXPECT_FALSE(std::filesystem::is_symlink(mng_net.locker_file));
  EXPECT_EQ(bytes_of(mng_net.locker_file), "alice") << "written without a terminator";

  LogCapture log;
  const char* name = mng_CheckIfLockerPresent();
  ASSERT_NE(name, nullptr);
  // The file has five bytes and no terminator, so the reader ends the string itself.
  EXPECT_STREQ(name, "alice");
  EXPECT_EQ(log.records(), Lines{"WARN alice has already got exclusive access to the table file."});

  dir_.write("net/data/tables/locker", std::string(300, 'z'));
  // Of 300 bytes, 199 are returned, so an overlong locker file is cut and not refused.
  EXPECT_EQ(std::string(mng_CheckIfLockerPresent()), std::string(199, 'z'));

  // The directory "missing" does not exist, so creating the file fails with errno 2, no such file
  // or directory.
  snprintf(mng_net.locker_file, sizeof mng_net.locker_file, "%s", dir_.file("missing/locker").c_str());
  EXPECT_EQ(mng_WriteLockerFile(), 0);
  EXPECT_STREQ(mng_error_text, "Couldn't create the locker file - errno 2");
}

TEST_F(PagelockTest, TheVersionFileKeepsNewerDataAway) {
  EXPECT_TRUE(TableVersionCurrent()) << "no version file counts as current";
  struct Row {
    std::vector<uint8_t> bytes;
    bool current;
  };
  // The four bytes are a little-endian signed number: 22 is current and 23 is too new. 0xFFFFFFFF
  // is -1, thus below 22 and accepted; read as unsigned it would be refused. A file of two bytes
  // is too short and counts as not current.
  const Row rows[] = {
      {{22, 0, 0, 0}, true}, {{23, 0, 0, 0}, false}, {{0xFF, 0xFF, 0xFF, 0xFF}, true}, {{22, 0}, false}};
  for (const Row& row : rows) {
    ks_test::write_bytes_file(mng_net.version_file, row.bytes);
    EXPECT_EQ(TableVersionCurrent(), row.current) << static_cast<int>(row.bytes[0]);
  }
}

TEST_F(PagelockTest, AFailedRewriteLeavesTheLockFileWhole) {
  write_locks({{7, "a", "bob"}});
  std::string before = bytes_of(mng_net.lock_file);
  // "lock.tmp" cannot be made while a directory with contents holds its name.
  std::filesystem::create_directories(std::string(mng_net.lock_temp_file) + "/inside");
  page_lock lock = lock_of(7, "b", "alice");
  EXPECT_FALSE(mng_AddOrReplacePagelock("b", &lock));
  EXPECT_STREQ(mng_error_text, "Couldn't open temporary table lock file!");
  EXPECT_EQ(bytes_of(mng_net.lock_file), before);

  // A swap that cannot rename keeps the target and reports it.
  std::filesystem::remove_all(mng_net.lock_temp_file);
  // The last argument selects the error text: true gives the one with errno, false the one that
  // starts with "MANAGE:". Both calls return false.
  EXPECT_FALSE(mng_SwapInTempFile(mng_net.lock_file, mng_net.lock_temp_file, true));
  EXPECT_STREQ(mng_error_text, "There was a problem renaming the temp file - errno 2");
  EXPECT_FALSE(mng_SwapInTempFile(mng_net.lock_file, mng_net.lock_temp_file, false));
  EXPECT_STREQ(mng_error_text, "MANAGE:There was a problem renaming the temp file.");
  EXPECT_EQ(bytes_of(mng_net.lock_file), before);

  std::filesystem::remove(mng_net.lock_file);
  EXPECT_FALSE(mng_DeletePagelock("a", 7));
  EXPECT_STREQ(mng_error_text, "Couldn't open Table lock file!");
}

}  // namespace
