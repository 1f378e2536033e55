// Start-up set-up of the table-file manager: where the table files are, the local directories
// the game reads from and writes to, and the track locks that record which pages came from the
// local table.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <strings.h>
#include <system_error>

#include "files/cfile.h"
#include "platform/game_globals.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/ddio_file.h"
#include "platform/error.h"
#include "platform/log.h"
#include "tables/manage.h"
#include "tables/pagelock.h"

// mng_InitLocalTables fills this and mng_local. mng_InitLocalDirectories builds on both, and
// mng_InitNetTables takes the places of its two local copies from mng_local.tables, so
// mng_InitLocalTables has to run before either.
char mng_local_dir[MNG_PATH_LEN];
mng_local_paths mng_local;
track_lock mng_track_locks[MAX_TRACKLOCKS];
char mng_net_dir[MNG_PATH_LEN];
mng_net_paths mng_net;
int64_t mng_old_table_time = 0;
bool mng_local_copy_current = false;

namespace {

// Copies text into a fixed buffer, cut to fit.
void copy_text(char* dest, size_t size, const char* text) {
  // One byte is kept back for the NUL: a 35-byte name field holds at most 34 characters. size must
  // be at least 1, since size - 1 would wrap around at 0.
  size_t n = strnlen(text, size - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

// Creates a directory and any missing parents; failures are ignored (the game runs without it).
void make_directory(const char* path) {
  // The error_code overload reports a failure through ec instead of throwing it, and a directory
  // that already exists does not count as a failure.
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

// The local "data" directory and the directories the editor-side tools keep below it.
constexpr const char* DATA_SUBDIRECTORIES[] = {"tables",    "graphics", "sounds", "rooms", "levels", "models",
                                               "briefings", "scripts",  "misc",   "art",   "music",  "voice"};

}  // namespace

int mng_InitTableFiles() {
  // Emptied first, so the holder is an empty string when there is no Database to ask.
  mng_lock_holder[0] = 0;
  if (Database) {
    size_t size = sizeof mng_lock_holder;
    Database->get_user_name(mng_lock_holder, &size);
  }
  if (FindArg("-filter") || FindArg("-oldmethod")) mng_compare_dates = true;
  // Tables are local on every machine: the shared network tables of a level-editing team do not
  // exist here, so this is news, not a fault.
  LOG_INFO("Network is down...");
  // Has to be cleared before the three calls below, because each of them branches on it. With it
  // off they use bare table names, create no local "data" tree and write no local table.
  mng_network_tables = false;
  mng_InitLocalTables();
  mng_InitLocalDirectories();
  mng_CheckToCreateLocalTables();
  mng_InitTrackLocks();
  return 1;
}

void mng_InitLocalTables() {
  copy_text(mng_local_dir, sizeof mng_local_dir, Base_directory);
  LOG_INFO("Local dir: %s", mng_local_dir);

  // Each row is a destination and the two names joined below the local directory, so the first row
  // gives data/tables under mng_local_dir. Every destination must be a buffer of MNG_PATH_LEN
  // bytes, because the loop passes that one size for all of them.
  struct {
    char* dest;
    const char* first;
    const char* second;
  } paths[] = {
      {mng_local.tables, "data", "tables"},
      {mng_local.graphics, "data", "graphics"},
      {mng_local.models, "data", "models"},
      {mng_local.sounds, "data", "sounds"},
      {mng_local.rooms, "data", "rooms"},
      {mng_local.briefings, "data", "briefings"},
      {mng_local.scripts, "data", "scripts"},
      {mng_local.misc, "data", "misc"},
      {mng_local.art, "data", "art"},
      {mng_local.music, "data", "music"},
      {mng_local.voice, "data", "voice"},
      {mng_local.levels, "data", "levels"},
      {mng_local.custom_sounds, "custom", "sounds"},
      {mng_local.custom_graphics, "custom", "graphics"},
  };
  // A path that does not fit comes out empty, which no later step mistakes for a directory.
  for (const auto& p : paths) ddio_JoinPath(p.dest, MNG_PATH_LEN, mng_local_dir, p.first, p.second, nullptr);

  if (mng_local_dir[0]) cf_AddSearchPath(mng_local_dir);

  // Network tables tie the local table to the local tables directory by a full path; otherwise
  // only the bare file names are stored.
  if (mng_network_tables) {
    ddio_JoinPath(mng_local_table_filename, MNG_PATH_LEN, mng_local.tables, "Table.loc", nullptr);
    ddio_JoinPath(mng_local_temp_table_filename, MNG_PATH_LEN, mng_local.tables, "Tablr.loc", nullptr);
  } else {
    copy_text(mng_local_table_filename, MNG_PATH_LEN, "Table.loc");
    copy_text(mng_local_temp_table_filename, MNG_PATH_LEN, "Tablr.loc");
  }
}

void mng_InitLocalDirectories() {
  char path[MNG_PATH_LEN];
  // A null ends the name list early: the first entry is "custom" itself.
  for (const char* sub : {static_cast<const char*>(nullptr), "graphics", "sounds", "settings"}) {
    // With the null entry the argument list already stops after "custom", so that directory is
    // made by itself. A path that cannot be joined is skipped.
    if (ddio_JoinPath(path, sizeof path, mng_local_dir, "custom", sub, nullptr)) make_directory(path);
  }
  if (mng_local.custom_graphics[0]) cf_AddSearchPath(mng_local.custom_graphics);
  if (mng_local.custom_sounds[0]) cf_AddSearchPath(mng_local.custom_sounds);

  if (mng_network_tables) {
    // "data" needs no entry of its own, because make_directory creates missing parents along with
    // the first subdirectory.
    for (const char* sub : DATA_SUBDIRECTORIES) {
      if (ddio_JoinPath(path, sizeof path, mng_local_dir, "data", sub, nullptr)) make_directory(path);
    }
  }
}

void mng_CheckToCreateLocalTables() {
  if (!mng_network_tables) {
    copy_text(mng_table_filename, MNG_PATH_LEN, "Table.gam");
    LOG_DEBUG("table filename = %s", mng_table_filename);
    return;
  }
  // An existing local table must be left alone: opening it with "wb" below would cut it to
  // nothing.
  if (cf_Exists(mng_local_table_filename)) return;
  CFILE* file = cf_Open(mng_local_table_filename, "wb");
  if (!file) Error("Error creating local table file!");
  try {
    mng_WriteEmptyPage(file);
  } catch (cfile_error*) {
    cf_Close(file);
    Error("Error creating local table file!");
  }
  cf_Close(file);
}

// ---- Network tables ----

int mng_InitNetTables() {
  // Starts empty so that a missing Database ends in the error below rather than in paths built
  // from stray bytes.
  char dir[MNG_PATH_LEN] = "";
  int size = 256;  // the setting holds at most 255 characters
  if (Database) Database->read("net directory", dir, &size);
  // Forces an end within the 256 bytes offered to the read, whatever it left in the buffer.
  dir[255] = 0;
  if (!dir[0]) Error("KS_DIR environment variable not set.");
  copy_text(mng_net_dir, sizeof mng_net_dir, dir);
  LOG_INFO("Net dir: %s", mng_net_dir);

  struct {
    char* dest;
    const char* name;
  } dirs[] = {
      {mng_net.models, "models"},       {mng_net.sounds, "sounds"},   {mng_net.rooms, "rooms"},
      {mng_net.briefings, "briefings"}, {mng_net.scripts, "scripts"}, {mng_net.misc, "misc"},
      {mng_net.graphics, "graphics"},   {mng_net.tables, "tables"},   {mng_net.art, "art"},
      {mng_net.music, "music"},         {mng_net.voice, "voice"},     {mng_net.levels, "levels"},
  };
  for (const auto& d : dirs) ddio_JoinPath(d.dest, MNG_PATH_LEN, mng_net_dir, "data", d.name, nullptr);

  // These paths build on mng_net.tables, so the directory loop above must have run. The last two
  // rows go below mng_local.tables instead, which keeps the copies apart from the master of the
  // same name.
  struct {
    char* dest;
    const char* directory;
    const char* name;
  } files[] = {
      {mng_table_filename, mng_net.tables, "Table.gam"},
      {mng_net.lock_file, mng_net.tables, "table.lok"},
      {mng_net.lock_backup_file, mng_net.tables, "tablelok.bak"},
      {mng_net.table_backup_file, mng_net.tables, "table.bak"},
      {mng_net.lock_temp_file, mng_net.tables, "lock.tmp"},
      {mng_net.temp_table_file, mng_net.tables, "Tablr.tmp"},
      {mng_net.locker_file, mng_net.tables, "locker"},
      {mng_net.version_file, mng_net.tables, "TableVersion"},
      {mng_net.local_table_copy, mng_local.tables, "Table.gam"},
      {mng_net.local_lock_copy, mng_local.tables, "tablelok.loc"},
  };
  for (const auto& f : files) ddio_JoinPath(f.dest, MNG_PATH_LEN, f.directory, f.name, nullptr);

  // Seven of the twelve directories become search paths; briefings, scripts, tables, art and
  // levels do not.
  for (const char* path :
       {mng_net.graphics, mng_net.models, mng_net.sounds, mng_net.rooms, mng_net.misc, mng_net.music, mng_net.voice})
    if (path[0]) cf_AddSearchPath(path);
  return 1;
}

void mng_CheckToCreateNetTables() {
  if (cfile_guard file{cf_Open(mng_table_filename, "rb")}) return;
  // Only a file that does not exist may be created. A master that failed to open for another
  // reason, such as missing permission, could still hold data that "wb" would wipe out.
  if (errno == ENOENT) {
    if (CFILE* file = cf_Open(mng_table_filename, "wb")) {
      // Lets the file be closed on both outcomes before the result is judged; a failed write then
      // falls through to the warning below.
      bool written = true;
      try {
        mng_WriteEmptyPage(file);
      } catch (cfile_error*) {
        written = false;
      }
      cf_Close(file);
      if (written) return;
    }
  }
  LOG_WARNING("Error creating table file! The network must be down...");
  mng_network_tables = false;
}

void mng_BackupTableFile() {
  // Cleared up front, so it ends up true only when the last lines of the function are reached.
  mng_local_copy_current = false;
  if (!TableVersionCurrent())
    Error("You must do a source update and recompile.  The data on the network is newer that your sourcecode.");

  const char* local_copy = mng_net.local_table_copy;
  bool have_copy = cf_Exists(local_copy) == 1;
  mng_old_table_time = 0;
  if (have_copy) {
    // The time must be read before the copying below, which replaces the file and with it the
    // date.
    struct stat info;
    if (stat(local_copy, &info) != 0) Error("Couldn't open net table file for some reason!");
    mng_old_table_time = static_cast<int64_t>(info.st_mtime);
  }
  // The comparison runs only when a copy exists. The lock file follows the table: it is copied
  // again only when the table is.
  if (!have_copy || ddio_FilesDiffer(local_copy, mng_table_filename)) {
    LOG_INFO("Making local copy of table file.");
    if (!cf_DuplicateFile(local_copy, mng_table_filename, true))
      Error("There was an error making a backup copy of the table file.\n");
    if (!cf_DuplicateFile(mng_net.local_lock_copy, mng_net.lock_file, true))
      Error("There was an error making a backup copy of the locker table file.\n");
    // Leaves mng_old_table_time as read above: 0 if there was no copy, otherwise the replaced
    // copy's time.
    return;
  }
  LOG_INFO("Local table file same as network copy.");
  // As a signed number this is -4294967296, so it cannot be confused with the 0 that means no
  // earlier copy.
  mng_old_table_time = MNG_NO_OLD_FILES;
  mng_local_copy_current = true;
}

// ---- Track locks ----

void mng_InitTrackLocks() { memset(mng_track_locks, 0, sizeof mng_track_locks); }

// Takes the lowest free index and does not look for an existing lock of the same name and type, so
// a second call with the same page uses up a second slot.
int mng_AllocTrackLock(const char* name, int pagetype) {
  for (int i = 0; i < MAX_TRACKLOCKS; i++) {
    track_lock& lock = mng_track_locks[i];
    if (lock.used) continue;
    copy_text(lock.name, sizeof lock.name, name);
    lock.pagetype = static_cast<uint8_t>(pagetype);
    lock.used = 1;
    LOG_DEBUG("Tracklock %s allocated.", lock.name);
    return i;
  }
  Error("Couldn't get a free tracklock!");
}

void mng_FreeTrackLock(int n) {
  if (n < 0 || n >= MAX_TRACKLOCKS) return;
  track_lock& lock = mng_track_locks[n];
  // Logged before the name is cleared, or the message would show an empty name.
  LOG_DEBUG("Tracklock %s freed.", lock.name);
  lock.pagetype = 0;
  lock.used = 0;
  lock.name[0] = 0;
}

// A linear scan that returns the lowest matching index when a page has several locks. The name is
// compared uncut while stored names hold at most 34 characters, so a longer one finds nothing.
int mng_FindTrackLock(const char* name, int pagetype) {
  for (int i = 0; i < MAX_TRACKLOCKS; i++) {
    const track_lock& lock = mng_track_locks[i];
    // The used mark is tested first, so a free slot cannot match a search for type 0 with an empty
    // name.
    if (lock.used && lock.pagetype == pagetype && strcasecmp(lock.name, name) == 0) return i;
  }
  return -1;
}
