// Page locks of the shared table file. Every change to the lock file builds the complete new
// contents, writes them to "lock.tmp" (created afresh, never through a link that was left there)
// and renames that over "table.lok", so a failure leaves the old lock file whole.
#include "tables/pagelock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "files/cfile.h"
#include "platform/error.h"
#include "platform/log.h"
#include "tables/pages_local.h"

char mng_error_text[MNG_MESSAGE_LEN];
char mng_info_text[MNG_MESSAGE_LEN];
page_lock mng_user_locks[MAX_USER_LOCKS];
int mng_user_lock_count = 0;
bool mng_user_locks_held = false;

namespace {

constexpr const char* UNLOCKED = "UNLOCKED";
constexpr const char* OPEN_LOCK_FILE_TEXT = "There was a problem opening the table lock file for reading.";
constexpr const char* NO_LOCK_FILE_TEXT = "Couldn't open Table lock file!";
// Retries of a rename while the target is busy: 30 × 100 ms.
constexpr int SWAP_TRIES = 30;
constexpr int LOCKER_NAME_MAX = 199;

// Two lock fields name the same thing: their first 30 characters match without regard to case.
bool same_field(const char* a, const char* b) { return strncasecmp(a, b, PAGELOCK_FIELD_LEN) == 0; }

bool same_lock(const page_lock& a, const page_lock& b) { return a.type == b.type && same_field(a.name, b.name); }

bool held_by_this_user(const page_lock& lock) { return same_field(lock.holder, mng_lock_holder); }

// The 61 bytes of a record.
void pack_record(const page_lock& lock, std::string* out) {
  char record[PAGELOCK_RECORD_SIZE] = {};
  record[0] = static_cast<char>(lock.type);
  // Each field keeps its first 30 bytes; a shorter text is NUL-padded.
  memcpy(record + 1, lock.name, strnlen(lock.name, PAGELOCK_FIELD_LEN));
  memcpy(record + 1 + PAGELOCK_FIELD_LEN, lock.holder, strnlen(lock.holder, PAGELOCK_FIELD_LEN));
  out->append(record, sizeof record);
}

// Every record of the lock file; false when it does not open.
bool read_lock_file(std::vector<page_lock>* locks) {
  cfile_guard file{cf_Open(mng_net.lock_file, "rb")};
  if (!file) return false;
  page_lock lock;
  while (mng_ReadPagelock(file.get(), &lock)) locks->push_back(lock);
  return true;
}

// Finds the first record of the page's type and name in the lock file: 0 with *found filled, 2
// when there is none, -1 (with the error text) when the lock file does not open.
int look_up_lock(const page_lock& wanted, page_lock* found) {
  std::vector<page_lock> locks;
  if (!read_lock_file(&locks)) {
    snprintf(mng_error_text, sizeof mng_error_text, "%s", OPEN_LOCK_FILE_TEXT);
    return -1;
  }
  for (const page_lock& lock : locks) {
    if (same_lock(lock, wanted)) {
      *found = lock;
      return 0;
    }
  }
  return 2;
}

// Creates path afresh with the given bytes: a file (or link) of that name is removed first when
// `replace`, and the new file is made with an exclusive create, so nothing planted under the name
// is written through. 0, or the errno of the failure.
int create_file(const char* path, const std::string& bytes, bool replace) {
  if (replace && unlink(path) != 0 && errno != ENOENT) return errno;
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      close(fd);
      unlink(path);
      return error;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return errno;
  return 0;
}

// The rewrite of the lock file shared by the lock operations: reads every record, lets `rewrite`
// build the new contents, writes them to "lock.tmp" and swaps it in.
template <class Rewrite>
bool rewrite_lock_file(bool manage_swap, Rewrite rewrite) {
  std::vector<page_lock> locks;
  if (!read_lock_file(&locks)) {
    snprintf(mng_error_text, sizeof mng_error_text, "%s", NO_LOCK_FILE_TEXT);
    return false;
  }
  std::string out;
  rewrite(locks, &out);
  if (create_file(mng_net.lock_temp_file, out, true) != 0) {
    snprintf(mng_error_text, sizeof mng_error_text, "Couldn't open temporary table lock file!");
    return false;
  }
  return mng_SwapInTempFile(mng_net.lock_file, mng_net.lock_temp_file, !manage_swap);
}

bool rename_is_transient(int error) {
  return error == EBUSY || error == ETXTBSY || error == EAGAIN || error == EACCES || error == EPERM;
}

// Rewrites the lock file without the records of that type whose names are listed, logging each
// dropped record when log_each.
bool delete_locks(const char* const* names, int count, int pagetype, bool log_each) {
  return rewrite_lock_file(false, [&](const std::vector<page_lock>& locks, std::string* out) {
    for (const page_lock& record : locks) {
      bool drop = false;
      for (int i = 0; i < count && record.type == pagetype && !drop; i++) drop = same_field(record.name, names[i]);
      if (drop && log_each) LOG_DEBUG("Deleting pagelock %s.", record.name);
      if (!drop) pack_record(record, out);
    }
  });
}

}  // namespace

bool mng_SwapInTempFile(const char* path, const char* tmp, bool errno_text) {
  for (int attempt = 0;; attempt++) {
    if (rename(tmp, path) == 0) return true;
    int error = errno;
    if (!rename_is_transient(error) || attempt + 1 >= SWAP_TRIES) {
      if (errno_text)
        snprintf(mng_error_text, sizeof mng_error_text, "There was a problem renaming the temp file - errno %d", error);
      else
        snprintf(mng_error_text, sizeof mng_error_text, "MANAGE:There was a problem renaming the temp file.");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int mng_ReadPagelock(CFILE* file, page_lock* lock) {
  *lock = page_lock{};
  if (cf_GetLength(file) - cf_Tell(file) < PAGELOCK_RECORD_SIZE) return 0;
  lock->type = cf_ReadUInt8(file);
  cf_ReadBytes(lock->name, PAGELOCK_FIELD_LEN, file);
  cf_ReadBytes(lock->holder, PAGELOCK_FIELD_LEN, file);
  lock->name[PAGELOCK_FIELD_LEN] = 0;
  lock->holder[PAGELOCK_FIELD_LEN] = 0;
  // Generic object pages once had the type 3.
  if (lock->type == 3) lock->type = PAGETYPE_GENERIC;
  if (lock->type == 4) LOG_DEBUG("Powerup lock: %d, %s, %s", lock->type, lock->name, lock->holder);
  return 1;
}

void mng_WritePagelockRecord(CFILE* file, const page_lock* lock) {
  std::string record;
  pack_record(*lock, &record);
  if (cf_WriteBytes(record.data(), static_cast<int>(record.size()), file) != PAGELOCK_RECORD_SIZE)
    cf_ThrowError(CFE_WRITING, file, "Couldn't write a page lock record");
}

void mng_CreateLockFile() {
  if (!mng_network_tables) return;
  if (cfile_guard file{cf_Open(mng_net.lock_file, "rb")}) return;
  page_lock dummy{};
  mng_CopyPageName(dummy.name, sizeof dummy.name, "DUMMY PAGE");
  mng_CopyPageName(dummy.holder, sizeof dummy.holder, "NOT HELD AT ALL");
  std::string bytes;
  pack_record(dummy, &bytes);
  int error = create_file(mng_net.lock_file, bytes, false);
  // Another user's program may have made it in the meantime.
  if (error != 0 && error != EEXIST) Error("Error creating table lock file!");
}

int mng_TestPageLock(page_lock* lock) {
  if (!mng_network_tables) return 1;
  page_lock found;
  if (int answer = look_up_lock(*lock, &found); answer != 0) return answer;
  mng_CopyPageName(lock->holder, sizeof lock->holder, found.holder);
  if (strcasecmp(found.holder, UNLOCKED) == 0) return 0;
  snprintf(mng_info_text, sizeof mng_info_text, "User %s already has this page locked.", found.holder);
  return held_by_this_user(found) ? 0 : 1;
}

int mng_TestPageHeldByUser(page_lock* lock) {
  page_lock found;
  if (int answer = look_up_lock(*lock, &found); answer != 0) return answer;
  if (held_by_this_user(found)) return 1;
  snprintf(mng_info_text, sizeof mng_info_text, "User %.60s does not have this page locked.", mng_lock_holder);
  return 0;
}

bool mng_AddOrReplacePagelock(const char* name, const page_lock* lock) {
  page_lock wanted{};
  wanted.type = lock->type;
  mng_CopyPageName(wanted.name, sizeof wanted.name, name);
  return rewrite_lock_file(true, [&](const std::vector<page_lock>& locks, std::string* out) {
    bool replaced = false;
    for (const page_lock& record : locks) {
      if (same_lock(record, wanted)) {
        pack_record(*lock, out);
        replaced = true;
      } else {
        pack_record(record, out);
      }
    }
    if (!replaced) pack_record(*lock, out);
    snprintf(mng_info_text, sizeof mng_info_text, "%s",
             replaced ? "Page was successfully replaced." : "Page was successfully added.");
  });
}

bool mng_DeletePagelock(const char* name, int pagetype) {
  LOG_DEBUG("Deleting pagelock %s.", name);
  return delete_locks(&name, 1, pagetype, false);
}

bool mng_DeletePagelockSeries(const char* const* names, int count, int pagetype) {
  return delete_locks(names, count, pagetype, true);
}

bool mng_UnlockPagelockSeries(const char* const* names, const int* pagetypes, int count) {
  if (count > MAX_UNLOCK_SERIES) {
    LOG_WARNING("Cannot unlock %d pages at once: at most %d.", count, MAX_UNLOCK_SERIES);
    snprintf(mng_error_text, sizeof mng_error_text, "Too many pages to unlock: at most %d.", MAX_UNLOCK_SERIES);
    return false;
  }
  return rewrite_lock_file(false, [&](const std::vector<page_lock>& locks, std::string* out) {
    std::vector<bool> done(static_cast<size_t>(std::max(count, 0)), false);
    int unlocked = 0;
    for (const page_lock& record : locks) {
      int entry = -1;
      for (int i = 0; i < count && entry < 0; i++)
        if (same_field(record.name, names[i])) entry = i;
      if (entry < 0 || pagetypes[entry] != record.type) {
        pack_record(record, out);
      } else if (!done[entry]) {
        page_lock changed = record;
        mng_CopyPageName(changed.holder, sizeof changed.holder, UNLOCKED);
        pack_record(changed, out);
        LOG_DEBUG("Replacing pagelock %s to UNLOCKED.", record.name);
        unlocked++;
        done[entry] = true;
      } else {
        LOG_DEBUG("Found duplicate=%s", record.name);
      }
    }
    LOG_DEBUG("Unlocked %d pages\n", unlocked);
  });
}

bool mng_DeleteDuplicatePagelocks() {
  std::vector<page_lock> locks;
  if (!read_lock_file(&locks)) {
    snprintf(mng_error_text, sizeof mng_error_text, "%s", NO_LOCK_FILE_TEXT);
    return false;
  }
  std::vector<page_lock> work;
  int duplicates = 0;
  for (const page_lock& record : locks) {
    bool repeated = false;
    for (const page_lock& earlier : work) {
      if (same_lock(record, earlier)) {
        LOG_DEBUG("Found duplicated %s", record.name);
        duplicates++;
        repeated = true;
      }
    }
    if (repeated) continue;
    if (work.size() >= MAX_DUPLICATE_LOCKS) {
      LOG_WARNING("The lock file holds more than %d different locks: the duplicate search stops there.",
                  MAX_DUPLICATE_LOCKS);
      snprintf(mng_error_text, sizeof mng_error_text, "More than %d page locks!", MAX_DUPLICATE_LOCKS);
      return false;
    }
    work.push_back(record);
  }
  LOG_DEBUG("Found %d duplicates!", duplicates);
  return true;
}

int mng_ListUserPagelocks() {
  mng_user_locks_held = true;
  mng_user_lock_count = 0;
  std::vector<page_lock> locks;
  if (!read_lock_file(&locks)) {
    snprintf(mng_error_text, sizeof mng_error_text, "%s", NO_LOCK_FILE_TEXT);
    mng_user_lock_count = -1;
    return -1;
  }
  for (const page_lock& record : locks) {
    if (!held_by_this_user(record)) continue;
    if (mng_user_lock_count >= MAX_USER_LOCKS) {
      LOG_WARNING("This user holds more than %d page locks: only the first %d are listed.", MAX_USER_LOCKS,
                  MAX_USER_LOCKS);
      break;
    }
    mng_user_locks[mng_user_lock_count++] = record;
  }
  return mng_user_lock_count;
}

void mng_FreeUserPagelocks() {
  mng_user_locks_held = false;
  mng_user_lock_count = 0;
}

const char* mng_CheckIfLockerPresent() {
  static char name[LOCKER_NAME_MAX + 1];
  cfile_guard file{cf_Open(mng_net.locker_file, "rb")};
  if (!file) return nullptr;
  int n = 0;
  for (int c; n < LOCKER_NAME_MAX && (c = cf_ReadChar(file.get())) > 0;) name[n++] = static_cast<char>(c);
  name[n] = 0;
  LOG_WARNING("%s has already got exclusive access to the table file.", name);
  return name;
}

int mng_WriteLockerFile() {
  int error = create_file(mng_net.locker_file, mng_lock_holder, true);
  if (error != 0) {
    snprintf(mng_error_text, sizeof mng_error_text, "Couldn't create the locker file - errno %d", error);
    return 0;
  }
  return 1;
}

bool TableVersionCurrent() {
  {
    cfile_guard file{cf_Open(mng_net.version_file, "rb")};
    if (!file && errno != EACCES) return true;
  }
  cfile_guard file{cf_Open(mng_net.version_file, "rb")};
  if (!file) {
    LOG_ERROR("Couldn't open the version file for querying!");
    return false;
  }
  if (cf_GetLength(file.get()) < 4) {
    LOG_ERROR("The version file %s is cut short!", mng_net.version_file);
    return false;
  }
  return cf_ReadInt32(file.get()) <= TABLE_VERSION_MAX;
}

bool mng_KeepPagelocks(const std::function<bool(const page_lock&)>& keep) {
  return rewrite_lock_file(false, [&](const std::vector<page_lock>& locks, std::string* out) {
    for (const page_lock& record : locks)
      if (keep(record)) pack_record(record, out);
  });
}
