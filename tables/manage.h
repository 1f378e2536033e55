// The table-file manager: the page framing shared by every page kind, the start-up set-up of the
// table files and local directories, the loops that read "Table.gam", "extra.gam" and "Table.loc",
// the search of a table file for a named page, and the track locks of pages taken from the local
// table. Each page kind (tables/<kind>.h) plugs its loaders in through mng_GetPageKind.
#pragma once

#include <cstdint>
#include <functional>

struct CFILE;

// ---- Page framing ----

// The type byte of a table-file page. 3 and 4 are not valid in a table file; above 10 is unknown.
enum page_type : uint8_t {
  PAGETYPE_EMPTY = 0,
  PAGETYPE_TEXTURE = 1,
  PAGETYPE_WEAPON = 2,
  PAGETYPE_DOOR = 5,
  PAGETYPE_SHIP = 6,
  PAGETYPE_SOUND = 7,
  PAGETYPE_MEGACELL = 8,
  PAGETYPE_GAMEFILE = 9,
  PAGETYPE_GENERIC = 10,
};
// The table file a record's current page came from: the main table, "extra.gam", the local table,
// or add-on table n (PAGESRC_ADDON + n). Undoing an add-on restores a replaced page from its file.
enum page_source : uint8_t {
  PAGESRC_MAIN = 0,
  PAGESRC_EXTRA = 1,
  PAGESRC_LOCAL = 2,
  PAGESRC_ADDON = 3,
};
// The highest page type a table file may hold.
constexpr int PAGETYPE_LAST = PAGETYPE_GENERIC;

// Width of a page name field with its NUL (at most 34 characters are kept).
constexpr int PAGENAME_LEN = 35;

// Writes the type byte and a zero length placeholder; returns the file position of the
// placeholder. Raises cfile_error when a write fails.
int StartManagePage(CFILE* file, uint8_t type);
// Back-patches the length of the page whose placeholder is at length_pos and which ends at the
// current position (end - length_pos), and moves back to the end. Raises cfile_error on failure.
void EndManagePage(CFILE* file, int length_pos);
// Writes an empty page: the five bytes 00 04 00 00 00.
void mng_WriteEmptyPage(CFILE* file);

// A page head as read from a table file.
struct mng_page_head {
  uint8_t type = 0;    // the page kind (any byte value)
  int32_t length = 0;  // from the length field's first byte to the page end: 4 + body size
  int32_t start = 0;   // position of the type byte
  int32_t end = 0;     // position just past the page (length field position + length)
};
// Results of mng_ReadPageHead.
enum {
  PAGEHEAD_OK = 0,          // head read; the page lies within the file
  PAGEHEAD_CUT = 1,         // fewer than 5 bytes remain: nothing read
  PAGEHEAD_BAD_LENGTH = 2,  // head read, but the length is below 4 or the page passes the file's end
};
// Reads a page head at the file's position into *head. On PAGEHEAD_OK it also records the page's
// end for the page readers' bound (mng_PageBytesLeft, mng_PageOverrun). Logs nothing.
int mng_ReadPageHead(CFILE* file, mng_page_head* head);
// Bytes a page reader may still read: up to the end of the page whose head was last read from
// this file, or to the end of the file when none was. Never negative.
int mng_PageBytesLeft(CFILE* file);
// True when a page reader has read past the end of its page (the page was cut short).
bool mng_PageOverrun(CFILE* file);
// Reads a NUL-terminated page string into buffer (at most size - 1 characters kept, the rest read
// and dropped). False when the page or the file ends before the terminator.
bool mng_ReadPageString(CFILE* file, char* buffer, int size);
// mng_ReadPageString within the *left bytes the caller counts as left in its page: reads at most
// that many and takes what it read off *left.
bool mng_ReadBoundedString(CFILE* file, char* buffer, int size, int* left);
// Logs a damaged page (a head cut short, or a length below 4 or past the file's end) of the table
// file table_name at error severity.
void mng_LogDamagedPage(const char* table_name, const mng_page_head& head, int status);

// ---- Page kinds ----

// The operations through which the load loops and the table-tool helpers reach one page kind.
// A kind that has no entry yet has its pages skipped by their lengths.
struct mng_page_kind {
  // Reads one page from the main table (overlay 0) or "extra.gam" (overlay 1) into its table.
  void (*load_net)(CFILE* file, int overlay);
  // Reads one page from the local table or an add-on table into its table.
  void (*load_local)(CFILE* file);
  // Reads one page into a scratch record and drops it.
  void (*discard)(CFILE* file);
  // Reads one page and writes it to another table file with the kind's writer.
  void (*copy)(CFILE* from, CFILE* to);
  // Undoing an add-on page: releases what the record of that name holds (its files) and, with
  // free_slot, frees the record's slot. An unknown name does nothing. Null: the kind's records
  // stay as the add-on table left them.
  void (*release)(const char* name, bool free_slot);
  // Undoing an add-on page: finds the page of that name in the table file table_name from byte
  // position on and assigns it into the slot of the record of that name, which then counts as
  // coming from `source` (a page_source). 1 restored; 0 no such page or record; -1 the assignment
  // failed.
  int (*restore)(const char* name, const char* table_name, int position, int source);
  // Reads one page body into a scratch record: true when the kind's reader accepts it (the add-on
  // compile step only remembers pages that a restore can read back). Null: every page counts.
  bool (*readable)(CFILE* file);
};
// The operations of a page type, or null for a type without a reader (and for invalid types).
const mng_page_kind* mng_GetPageKind(int type);

// Editor-side helpers of the table tools. Both take a file positioned after a page head. Discard
// reads the page's body and drops it; copy writes it to `to` (an empty page for type 0). Types 3
// and 4 end the program; types without a reader read and write nothing.
void mng_DiscardPage(CFILE* file, uint8_t type);
void mng_CopyPage(CFILE* from, CFILE* to, uint8_t type);

// ---- Manager state ----

constexpr int MNG_PATH_LEN = 260;

// The main table's name: "Table.gam", found through the search paths and archives.
extern char mng_table_filename[MNG_PATH_LEN];
// The optional second table, read after the main table.
constexpr const char* MNG_EXTRA_TABLE_NAME = "extra.gam";
// The local table's name ("Table.loc") and its rewrite name ("Tablr.loc").
extern char mng_local_table_filename[MNG_PATH_LEN];
extern char mng_local_temp_table_filename[MNG_PATH_LEN];
// Network tables: cleared by mng_InitTableFiles; nothing in the game sets it.
extern bool mng_network_tables;
// Set while the local table is read.
extern bool mng_reading_local;
// "extra.gam" while that file is read, "" otherwise.
extern const char* mng_current_extra_file;
// Index of the add-on table being read, -1 when none.
extern int mng_current_addon_table;
// Set by "-filter" or "-oldmethod": the table tools compare file dates.
extern bool mng_compare_dates;
// The system user's name, which holds page locks.
extern char mng_lock_holder[MNG_PATH_LEN];

// The local directory (a copy of the base directory) and the paths below it.
extern char mng_local_dir[MNG_PATH_LEN];
struct mng_local_paths {
  char tables[MNG_PATH_LEN];  // data/tables
  char graphics[MNG_PATH_LEN];
  char models[MNG_PATH_LEN];
  char sounds[MNG_PATH_LEN];
  char rooms[MNG_PATH_LEN];
  char briefings[MNG_PATH_LEN];
  char scripts[MNG_PATH_LEN];
  char misc[MNG_PATH_LEN];
  char art[MNG_PATH_LEN];
  char music[MNG_PATH_LEN];
  char voice[MNG_PATH_LEN];
  char levels[MNG_PATH_LEN];
  char custom_sounds[MNG_PATH_LEN];    // custom/sounds
  char custom_graphics[MNG_PATH_LEN];  // custom/graphics
};
extern mng_local_paths mng_local;

// ---- Network tables (editor side; the game keeps them off) ----

// The network directory ("net directory" setting) and the paths below it, set by mng_InitNetTables.
extern char mng_net_dir[MNG_PATH_LEN];
struct mng_net_paths {
  // Directories below the network "data" directory.
  char models[MNG_PATH_LEN];
  char sounds[MNG_PATH_LEN];
  char rooms[MNG_PATH_LEN];
  char briefings[MNG_PATH_LEN];
  char scripts[MNG_PATH_LEN];
  char misc[MNG_PATH_LEN];
  char graphics[MNG_PATH_LEN];
  char tables[MNG_PATH_LEN];
  char art[MNG_PATH_LEN];
  char music[MNG_PATH_LEN];
  char voice[MNG_PATH_LEN];
  char levels[MNG_PATH_LEN];  // data/levels, scanned for the old-file list
  // Files of the network tables directory.
  char lock_file[MNG_PATH_LEN];          // "table.lok"
  char lock_backup_file[MNG_PATH_LEN];   // "tablelok.bak"
  char table_backup_file[MNG_PATH_LEN];  // "table.bak"
  char lock_temp_file[MNG_PATH_LEN];     // "lock.tmp"
  char temp_table_file[MNG_PATH_LEN];    // "Tablr.tmp"
  char locker_file[MNG_PATH_LEN];        // "locker"
  char version_file[MNG_PATH_LEN];       // "TableVersion"
  // The local copies of the master table and of the lock file, in the local tables directory.
  char local_table_copy[MNG_PATH_LEN];  // "Table.gam"
  char local_lock_copy[MNG_PATH_LEN];   // "tablelok.loc"
};
extern mng_net_paths mng_net;
// Last-write time (seconds since the epoch) of the local copy of the master before
// mng_BackupTableFile refreshed it, 0 when there was none; MNG_NO_OLD_FILES when the local copy
// was current and no old-file list is needed.
constexpr int64_t MNG_NO_OLD_FILES = static_cast<int64_t>(0xFFFFFFFF00000000ULL);
extern int64_t mng_old_table_time;
// Set by mng_BackupTableFile when the local copy already equalled the master.
extern bool mng_local_copy_current;

// Reads the "net directory" setting (ends the program when it is empty), forms the network paths,
// makes the master the main table and adds the network data directories to the search paths.
// Returns 1.
int mng_InitNetTables();
// Creates the master holding one empty page when it does not exist; when it cannot be created (or
// cannot be opened for another reason) logs "Error creating table file! The network must be
// down..." and turns network tables off.
void mng_CheckToCreateNetTables();
// Refreshes the local copy of the master (and of the lock file) when it is missing or differs,
// remembering the old copy's time for the old-file list; else marks the local copy current. Ends
// the program when the table data is newer than this program or a copy fails.
void mng_BackupTableFile();

// ---- Start-up and the load loops ----

// Start-up set-up: the lock holder, the date-comparison switch, network tables off (with the
// info record "Network is down..."), the local set-up, directories and table names, the track locks
// cleared. Returns 1.
int mng_InitTableFiles();
// Reads the main table and then "extra.gam". 1 when both were read (a missing "extra.gam" is
// fine); 0 when a page of an unusable type or a damaged page stopped the reading. Ends the
// program when the main table cannot be opened or holds a page of type 3 or 4. show_progress
// draws the start-up bar (never on a dedicated server).
int mng_LoadNetPages(int show_progress);
// Overlays the local table. 1 when it was read or is absent; 0 when a page of an unusable type or
// a damaged page stopped the reading. Ends the program on a page of type 3 or 4.
int mng_LoadLocalPages();
// The table load step: the main and extra tables, the local table (both always run), then the
// built-in kinds moved to their fixed slots. 1 when both loads returned 1.
int mng_LoadAllPages(int show_progress);

// ---- Finding a page by name ----

// Opens the table file that a search by name reads: the local table while it is being read, else
// the add-on table being read (or restored from), else the extra file while it is being read (when
// it opens), else the main table. Null when it does not open. *name receives the name opened.
CFILE* mng_OpenSearchTable(const char** name);
// Walks the pages from the file's position for a page of `type` whose name equals `name`
// (case ignored): read_page reads one page of the kind into the caller's record and returns its
// name, or null when it rejects the page. Other pages are skipped by seeking over them. 1 at the
// first match (the file is left after that page's head was read), 0 at the end of the file or at
// a damaged page (logged with table_name).
int mng_SearchPages(CFILE* file, const char* table_name, uint8_t type, const char* name,
                    const std::function<const char*(CFILE*)>& read_page);

// Opens table file table_name, moves to byte position (when above 0) and walks it with
// mng_SearchPages; closes it. 1 when the page was found (read_page has read it), 0 when not or
// when the file does not open.
int mng_SearchTableFile(const char* table_name, int position, uint8_t type, const char* name,
                        const std::function<const char*(CFILE*)>& read_page);

// Where a search for a page named by the page being read starts: the end of the page whose head
// was last read from `file`, else its position.
int mng_PageEndOf(CFILE* file);
// The page_source of a page read now: the add-on table being read, the local table, "extra.gam"
// or else the main table.
int mng_CurrentPageSource();
// The file name of a page_source ("" for an add-on table that is not registered).
const char* mng_PageSourceName(int source);
// Reads the pages of an open add-on table to its end with the local loaders. Types 3 and 4 end
// the program; type 0 and types above 10 are skipped by their lengths. 1 when read to the end, 0
// when a damaged page stopped it (logged).
int mng_ReadAddonTablePages(CFILE* file, const char* table_name);

// ---- Track locks: the pages taken from the local table ----

constexpr int MAX_TRACKLOCKS = 5000;
struct track_lock {
  uint8_t used;
  uint8_t pagetype;
  char name[PAGENAME_LEN];
};
extern track_lock mng_track_locks[MAX_TRACKLOCKS];

// Clears the used mark, type and name of every track lock.
void mng_InitTrackLocks();
// Takes the first free track lock for the page (name cut to 34 characters); returns its index.
// Ends the program with "Couldn't get a free tracklock!" when all are in use.
int mng_AllocTrackLock(const char* name, int pagetype);
// Frees a track lock (an index outside the table does nothing).
void mng_FreeTrackLock(int n);
// The used track lock of that type and name (case ignored), or -1.
int mng_FindTrackLock(const char* name, int pagetype);

// ---- Local set-up (run by mng_InitTableFiles, in this order) ----

// Copies the base directory into the local directory, forms the local paths, adds the local
// directory to the search paths and sets the local table names.
void mng_InitLocalTables();
// Creates the local "custom" directory with "graphics", "sounds" and "settings" below it
// (failures ignored) and adds custom/graphics and custom/sounds to the search paths; with network
// tables also the local "data" tree.
void mng_InitLocalDirectories();
// Network tables off: sets the main table name to "Table.gam". On: creates a missing local table
// holding one empty page, ending the program when it cannot be created.
void mng_CheckToCreateLocalTables();
