// Table-file maintenance for the editor side: replacing, adding, deleting and renaming pages,
// regrouping a table file by kind, pruning lock records of pages that are gone, and refreshing
// local copies of the network's data files through the old-file list. Every rewrite writes a
// complete temporary copy and renames it over the table file, so a failure leaves the table whole.
#pragma once

#include <cstdint>
#include <vector>

#include "tables/manage.h"
#include "tables/pagelock.h"

struct CFILE;

// Pages passed through unchanged are copied in pieces of this size.
constexpr int MNG_COPY_BUFFER_SIZE = 200000;
// Most pages mng_TransferPages collects, and most entries of the old-file list.
constexpr int MAX_TRANSFER_PAGES = 5000;
constexpr int MAX_OLD_FILES = 10000;
// Longest file name the old-file list keeps.
constexpr int OLD_FILE_NAME_MAX = PAGENAME_LEN - 1;

// File kinds of the old-file list, from a name's extension (case ignored).
enum old_file_kind : uint8_t {
  OLDFILE_MODEL = 0,      // ".bof"
  OLDFILE_IMAGE = 1,      // ".bgf"
  OLDFILE_SOUND = 2,      // ".wav"
  OLDFILE_ANIMATION = 3,  // ".baf"
  OLDFILE_OTHER = 4,
};
struct mng_old_file {
  uint8_t kind;
  char name[PAGENAME_LEN];
};
// The old-file list: network data files newer than the previous local copy of the table. Held
// (mng_old_files_held) by the table load step with network tables on.
extern std::vector<mng_old_file> mng_old_files;
extern bool mng_old_files_held;

// Empties the old-file list and marks it held / not held.
void mng_AllocOldFileList();
void mng_FreeOldFileList();
// Appends every file of the network data directories (models, sounds, misc, graphics, art, music,
// voice, then data/levels, data/briefings, data/scripts) whose birth time (where the file system
// keeps one) or last-write time, in seconds since the epoch, is later than cutoff. Names over 34
// characters are skipped and files past the 10,000th refused, each with a warning.
void BuildOldFileList(int64_t cutoff);
// The old-file kind of a path's extension.
int mng_FileKindFromExtension(const char* path);
// True when the old-file list has an entry of the name's kind and that name (case ignored).
bool mng_IsInOldFileList(const char* name);
// While the lock list is held: true when it has the page. Otherwise true when
// mng_TestPageHeldByUser answers 1 (this user) or 2 (no record of the page).
bool mng_IsPageLockedByUser(const page_lock* lock);
// Copies the network file over the local one (keeping its time) when the local one is out of date
// and this user does not hold the page's lock. A file name that is absolute or holds '/', '\' or
// ".." is refused with an error log line.
void UpdatePrimitive(const char* local_path, const char* net_path, const char* file_name, int pagetype,
                     const char* page_name);

// Renames tmp over path (retried for a few seconds while the target is busy). False with
// mng_error_text "MANAGE:There was a problem renaming the temp file." when it fails; the target is
// then as it was.
bool mng_ReplaceWithTempFile(const char* path, const char* tmp);
// Fills the kind's page buffer from table entry `entry` and writes it with the current-version
// writer. Other page types write nothing. Raises cfile_error when a write fails.
void mng_WriteTableEntryPage(int entry, int pagetype, CFILE* file);
// Rewrites the local (local != 0) or network table with the page old_name of that type replaced
// by entry's page (appended when missing). Other pages of the type come out in the current
// version; pages of other types (and pages the kind's reader rejects) byte for byte. The result of
// the swap; false, with the table untouched, when a file does not open, a page is damaged or a
// write fails.
bool mng_ReplacePage(const char* old_name, const char* new_name, int entry, int pagetype, int local);
// As mng_ReplacePage, dropping the page instead.
bool mng_DeletePage(const char* name, int pagetype, int local);
// Moves the lock of old_name to new_name for this user, renames the table entry and replaces its
// page in the network table (and in the local table when the page came from it). Returns 1.
int mng_RenamePage(const char* old_name, const char* new_name, int pagetype);
// Rewrites the local or network table grouped by kind: textures, sounds, weapons without the
// 0x1000000 flag, powerups, other generic objects, weapons with the flag, doors, ships, game files,
// megacells; other page types are left out. For the network table the locker file is written
// first. The result of the swap, false on any earlier failure.
bool ReorderPages(int local);
// Writes the locker file, then drops every lock record whose page is not a texture, weapon, door,
// ship, sound, game-file or generic page of the network table ("Found unused lock file %s").
// False when a step fails (mng_error_text for the lock file's).
bool mng_TransferPages();
// Rewrites the network (or, with local, the local) table with every page re-encoded by its kind's
// writer (type 0 as an empty page; pages a reader rejects byte for byte; types 3, 4 and above 10
// left out) and without the texture pages of the listed names. Nonzero when the swap succeeded.
int mng_DeleteTexPageSeries(const char* const* names, int count, int local);
