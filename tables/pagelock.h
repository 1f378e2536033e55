// Page locks of a table file shared from the network directory: the lock file "table.lok" (one
// 61-byte record per page: type, name, holder), the "locker" file that marks one user's exclusive
// access, and the "TableVersion" file that keeps older programs away from newer table data.
// Editor side only: the game runs with network tables off. Locks are cooperative, not security.
#pragma once

#include <cstdint>
#include <functional>

#include "tables/manage.h"

struct CFILE;

// Bytes of the name and of the holder field of a lock record; a record is 1 + 2 × 30 = 61 bytes.
constexpr int PAGELOCK_FIELD_LEN = 30;
constexpr int PAGELOCK_RECORD_SIZE = 1 + 2 * PAGELOCK_FIELD_LEN;
// The newest table data this program handles.
constexpr int32_t TABLE_VERSION_MAX = 22;
// Size of the lock list, of the duplicate search's work list and of an unlock series.
constexpr int MAX_USER_LOCKS = 1000;
constexpr int MAX_DUPLICATE_LOCKS = 8000;
constexpr int MAX_UNLOCK_SERIES = 500;

// One lock record in memory. Reading keeps 30 characters of each field.
struct page_lock {
  uint8_t type;
  char name[PAGENAME_LEN];
  char holder[PAGENAME_LEN];
};

// The texts the table tools leave for their caller: failures and information.
constexpr int MNG_MESSAGE_LEN = 100;
extern char mng_error_text[MNG_MESSAGE_LEN];
extern char mng_info_text[MNG_MESSAGE_LEN];

// The lock list of the table load step: the records held by this user, their count (-1 when the
// lock file could not be read), and whether the list is held (from mng_ListUserPagelocks until
// mng_FreeUserPagelocks).
extern page_lock mng_user_locks[MAX_USER_LOCKS];
extern int mng_user_lock_count;
extern bool mng_user_locks_held;

// 0 at the end of the file (or when less than a whole record is left: a record cut short ends the
// file); else reads one record into *lock (type 3 read as 10) and returns 1.
int mng_ReadPagelock(CFILE* file, page_lock* lock);
// Writes the type byte and the first 30 bytes of the name and of the holder (NUL-padded). Raises
// cfile_error on failure.
void mng_WritePagelockRecord(CFILE* file, const page_lock* lock);
// Network tables on: creates a missing lock file holding the dummy record; ends the program when
// it cannot be created. Off: does nothing.
void mng_CreateLockFile();
// 1 with network tables off. Else -1 when the lock file does not open, 2 when no record matches,
// else the holder copied into *lock and 0 (unlocked or this user) or 1 (another user).
int mng_TestPageLock(page_lock* lock);
// -1 when the lock file does not open, 2 when no record matches, 1 when this user holds the page,
// else 0.
int mng_TestPageHeldByUser(page_lock* lock);
// Rewrites the lock file with every record of the new lock's type named `name` replaced by the new
// lock, or the new lock appended when none matched. The result of the swap.
bool mng_AddOrReplacePagelock(const char* name, const page_lock* lock);
// Rewrites the lock file without the records of that name and type.
bool mng_DeletePagelock(const char* name, int pagetype);
// Rewrites the lock file without the records of that type whose names are in the list.
bool mng_DeletePagelockSeries(const char* const* names, int count, int pagetype);
// Rewrites the lock file with the first record of each listed page UNLOCKED and its later
// duplicates dropped. More than 500 names are refused (false, with a warning).
bool mng_UnlockPagelockSeries(const char* const* names, const int* pagetypes, int count);
// Counts the records that repeat an earlier one (logged); the file is not changed. True; false when
// the lock file does not open.
bool mng_DeleteDuplicatePagelocks();
// Fills the lock list with this user's records (at most 1000) and marks it held; the count, or -1
// when the lock file does not open.
int mng_ListUserPagelocks();
// Empties the lock list and marks it not held.
void mng_FreeUserPagelocks();
// The name in the locker file (at most 199 characters, in a static buffer), or null when there is
// no locker file.
const char* mng_CheckIfLockerPresent();
// Writes this user's name into a new locker file; 1, or 0 with mng_error_text when it cannot be
// created.
int mng_WriteLockerFile();
// True when the version file is missing or holds a version of at most 22.
bool TableVersionCurrent();

// Puts the temporary file tmp in the place of path by renaming it over the target (never deleting
// the target first), retrying for a few seconds while the target is busy. On failure
// mng_error_text holds "MANAGE:There was a problem renaming the temp file." or, with errno_text,
// "There was a problem renaming the temp file - errno %d"; the target is then as it was.
bool mng_SwapInTempFile(const char* path, const char* tmp, bool errno_text);
// Rewrites the lock file with the records for which keep answers true (the transfer's pruning);
// the swap gives its failures the errno texts.
bool mng_KeepPagelocks(const std::function<bool(const page_lock&)>& keep);
