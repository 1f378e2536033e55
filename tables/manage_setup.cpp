// Start-up set-up of the table-file manager: where the table files are, the local directories
// the game reads from and writes to, and the track locks that record which pages came from the
// local table.
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "files/cfile.h"
#include "game/game_globals.h"
#include "platform/appdatabase.h"
#include "platform/args.h"
#include "platform/ddio_file.h"
#include "platform/error.h"
#include "platform/log.h"
#include "tables/manage.h"

char mng_local_dir[MNG_PATH_LEN];
mng_local_paths mng_local;
track_lock mng_track_locks[MAX_TRACKLOCKS];

namespace {

// Copies text into a fixed buffer, cut to fit.
void copy_text(char* dest, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

// Creates a directory and any missing parents; failures are ignored (the game runs without it).
void make_directory(const char* path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

// The local "data" directory and the directories the editor-side tools keep below it.
constexpr const char* DATA_SUBDIRECTORIES[] = {"tables",    "graphics", "sounds", "rooms", "levels", "models",
                                               "briefings", "scripts",  "misc",   "art",   "music",  "voice"};

}  // namespace

int mng_InitTableFiles() {
  mng_lock_holder[0] = 0;
  if (Database) {
    size_t size = sizeof mng_lock_holder;
    Database->get_user_name(mng_lock_holder, &size);
  }
  if (FindArg("-filter") || FindArg("-oldmethod")) mng_compare_dates = true;
  LOG_WARNING("Network is down...");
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
    if (ddio_JoinPath(path, sizeof path, mng_local_dir, "custom", sub, nullptr)) make_directory(path);
  }
  if (mng_local.custom_graphics[0]) cf_AddSearchPath(mng_local.custom_graphics);
  if (mng_local.custom_sounds[0]) cf_AddSearchPath(mng_local.custom_sounds);

  if (mng_network_tables) {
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

// ---- Track locks ----

void mng_InitTrackLocks() { memset(mng_track_locks, 0, sizeof mng_track_locks); }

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
  LOG_DEBUG("Tracklock %s freed.", lock.name);
  lock.pagetype = 0;
  lock.used = 0;
  lock.name[0] = 0;
}

int mng_FindTrackLock(const char* name, int pagetype) {
  for (int i = 0; i < MAX_TRACKLOCKS; i++) {
    const track_lock& lock = mng_track_locks[i];
    if (lock.used && lock.pagetype == pagetype && strcasecmp(lock.name, name) == 0) return i;
  }
  return -1;
}
