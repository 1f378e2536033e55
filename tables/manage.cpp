// The table-file manager's page framing and its load loops: the main table and "extra.gam" at
// start-up, the local table overlaid on them, and the walk that finds a named page. Every loop
// moves to a page's declared end after its reader, so a reader that reads too much or too little
// cannot put the later pages out of step.
#include "tables/manage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "files/cfile.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "tables/static_ids.h"
#include "platform/args.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "common/dedicated.h"
#include "tables/addon.h"
#include "tables/pagelock.h"
#include "tables/tabletools.h"

char mng_table_filename[MNG_PATH_LEN] = "Table.gam";
char mng_local_table_filename[MNG_PATH_LEN] = "Table.loc";
char mng_local_temp_table_filename[MNG_PATH_LEN] = "Tablr.loc";
bool mng_network_tables = false;
bool mng_reading_local = false;
const char* mng_current_extra_file = "";
int mng_current_addon_table = -1;
bool mng_compare_dates = false;
char mng_lock_holder[MNG_PATH_LEN];

namespace {

constexpr const char* EXTRA_TABLE_NAME = MNG_EXTRA_TABLE_NAME;
constexpr const char* INVALID_TABLE_TEXT = "Your local table file is invalid.  You must update from the network.";
// String-table text of the start-up message shown while the main table loads.
constexpr int TXT_LOADING_TABLES = 123;
// The progress bar moves in at most this many steps.
constexpr int PROGRESS_STEPS = 20;

// The page whose head was read last: page readers may not read past its end.
struct {
  const CFILE* file = nullptr;
  int32_t end = 0;
} g_page_bound;

void clear_page_bound() { g_page_bound.file = nullptr; }

// What a load loop does with a page type.
enum class page_action { load, skip, invalid, stop };

enum class table_loop { main, extra, local, addon };

page_action action_for(table_loop loop, uint8_t type) {
  if (type == PAGETYPE_EMPTY) return page_action::skip;
  if (type == 3 || type == 4) return loop == table_loop::extra ? page_action::stop : page_action::invalid;
  // An add-on table passes over unknown kinds by their lengths.
  if (type > PAGETYPE_LAST) return loop == table_loop::addon ? page_action::skip : page_action::stop;
  // Megacell pages may not come from "extra.gam".
  if (type == PAGETYPE_MEGACELL && loop == table_loop::extra) return page_action::stop;
  return page_action::load;
}

// The start-up progress bar of the main table: moves only forward, in at most PROGRESS_STEPS steps.
struct progress_bar {
  int total = 0;
  int last_step = -1;

  void update(int position) {
    if (total <= 0) return;
    float fraction = static_cast<float>(position) / static_cast<float>(total);
    int step = static_cast<int>(fraction * PROGRESS_STEPS);
    if (step > last_step) {
      last_step = step;
      ShowInitMessage(GetTableString(TXT_LOADING_TABLES), fraction);
    }
  }
};

// Moves to the end of a page. A reader that read its page exactly needs no seek, and every seek
// costs a system call.
void move_to_page_end(CFILE* file, const mng_page_head& head) {
  if (cf_Tell(file) != head.end) cf_Seek(file, head.end, SEEK_SET);
}

// Results of read_pages.
enum { LOOP_STOPPED = 0, LOOP_DONE = 1, LOOP_INVALID = -1 };

// Reads the pages of an open table file from its position to its end, handing each page of a kind
// with a reader to that kind's loader. Counts every page whose head was read into *count.
int read_pages(CFILE* file, const char* table_name, table_loop loop, progress_bar* bar, int* count) {
  while (!cf_AtEnd(file)) {
    if (bar) bar->update(cf_Tell(file));
    mng_page_head head;
    int status = mng_ReadPageHead(file, &head);
    if (status == PAGEHEAD_CUT) {
      mng_LogDamagedPage(table_name, head, status);
      return LOOP_STOPPED;
    }
    ++*count;
    page_action action = action_for(loop, head.type);
    if (action == page_action::invalid) return LOOP_INVALID;
    if (action == page_action::stop) return LOOP_STOPPED;
    if (status != PAGEHEAD_OK) {
      mng_LogDamagedPage(table_name, head, status);
      return LOOP_STOPPED;
    }
    if (action == page_action::load) {
      if (const mng_page_kind* kind = mng_GetPageKind(head.type)) {
        if (loop == table_loop::local || loop == table_loop::addon)
          kind->load_local(file);
        else
          kind->load_net(file, loop == table_loop::extra ? 1 : 0);
      }
    }
    move_to_page_end(file, head);
  }
  return LOOP_DONE;
}

// Reads "extra.gam" when it exists; 1 when it was read or is missing.
int load_extra_pages() {
  cfile_guard file{cf_Open(EXTRA_TABLE_NAME, "rb")};
  if (!file) return 1;
  LOG_INFO("Loading extra.gam");
  mng_current_extra_file = EXTRA_TABLE_NAME;
  int count = 0;
  int result = read_pages(file.get(), EXTRA_TABLE_NAME, table_loop::extra, nullptr, &count);
  clear_page_bound();
  file.reset();
  mng_current_extra_file = "";
  if (result != LOOP_DONE) return 0;
  LOG_INFO("%d extra pages read.", count);
  return 1;
}

// The table the editor-side network set-up reads in place of the master: the file after "-filter",
// else the local copy of the master.
const char* net_read_table() {
  if (int arg = FindArg("-filter")) return GetArgValue(arg);
  return mng_net.local_table_copy;
}

}  // namespace

// ---- Page framing ----

int StartManagePage(CFILE* file, uint8_t type) {
  cf_WriteUInt8(file, type);
  int length_pos = cf_Tell(file);
  cf_WriteInt32(file, 0);
  return length_pos;
}

void EndManagePage(CFILE* file, int length_pos) {
  int end = cf_Tell(file);
  cf_Seek(file, length_pos, SEEK_SET);
  cf_WriteInt32(file, end - length_pos);
  cf_Seek(file, end, SEEK_SET);
}

void mng_WriteEmptyPage(CFILE* file) { EndManagePage(file, StartManagePage(file, PAGETYPE_EMPTY)); }

int mng_ReadPageHead(CFILE* file, mng_page_head* head) {
  *head = mng_page_head{};
  head->start = cf_Tell(file);
  int64_t size = cf_GetLength(file);
  if (head->start < 0 || size - head->start < 5) return PAGEHEAD_CUT;
  head->type = cf_ReadUInt8(file);
  int32_t length_pos = cf_Tell(file);
  head->length = cf_ReadInt32(file);
  int64_t end = static_cast<int64_t>(length_pos) + head->length;
  if (head->length < 4 || end > size) return PAGEHEAD_BAD_LENGTH;
  head->end = static_cast<int32_t>(end);
  g_page_bound.file = file;
  g_page_bound.end = head->end;
  return PAGEHEAD_OK;
}

int mng_PageBytesLeft(CFILE* file) {
  int end = cf_GetLength(file);
  if (g_page_bound.file == file) end = std::min(end, g_page_bound.end);
  return std::max(0, end - cf_Tell(file));
}

bool mng_PageOverrun(CFILE* file) { return g_page_bound.file == file && cf_Tell(file) > g_page_bound.end; }

bool mng_ReadPageString(CFILE* file, char* buffer, int size) {
  int left = mng_PageBytesLeft(file);
  return mng_ReadBoundedString(file, buffer, size, &left);
}

bool mng_ReadBoundedString(CFILE* file, char* buffer, int size, int* left) {
  int n = 0;
  bool terminated = false;
  while (*left > 0) {
    int c = cf_ReadChar(file);
    if (c == -1) break;
    --*left;
    if (c == 0) {
      terminated = true;
      break;
    }
    if (n < size - 1) buffer[n] = static_cast<char>(c);
    n++;
  }
  if (size > 0) buffer[std::min(n, size - 1)] = 0;
  return terminated;
}

void mng_LogDamagedPage(const char* table_name, const mng_page_head& head, int status) {
  if (status == PAGEHEAD_CUT)
    LOG_ERROR("Table file %s is damaged: the page at position %d is cut short.", table_name, head.start);
  else
    LOG_ERROR("Table file %s is damaged: the page at position %d has the bad length %d.", table_name, head.start,
              head.length);
}

// ---- Table-tool helpers ----

void mng_DiscardPage(CFILE* file, uint8_t type) {
  if (type == 3 || type == 4) Error("%s", INVALID_TABLE_TEXT);
  if (const mng_page_kind* kind = mng_GetPageKind(type)) kind->discard(file);
}

void mng_CopyPage(CFILE* from, CFILE* to, uint8_t type) {
  if (type == PAGETYPE_EMPTY) {
    mng_WriteEmptyPage(to);
    return;
  }
  if (const mng_page_kind* kind = mng_GetPageKind(type)) kind->copy(from, to);
}

// ---- The load loops ----

int mng_LoadNetPages(int show_progress) {
  LOG_INFO("Loading pages...");
  const char* table_name = mng_network_tables ? net_read_table() : mng_table_filename;
  cfile_guard file{cf_Open(table_name, "rb")};
  if (!file) {
    LOG_ERROR("Couldn't open table file (%s) to read pages!\n", table_name);
    Error("Cannot open table file <%s>", table_name);
  }
  progress_bar bar;
  if (show_progress && !Dedicated_server) bar.total = cf_GetLength(file.get());
  float start_time = timer_GetSeconds();
  int count = 0;
  int result = read_pages(file.get(), table_name, table_loop::main, &bar, &count);
  clear_page_bound();
  file.reset();
  if (result != LOOP_DONE) {
    if (result == LOOP_INVALID) Error("%s (%s)", INVALID_TABLE_TEXT, table_name);
    return 0;
  }
  LOG_INFO("%d pages read in %.1f seconds.", count, timer_GetSeconds() - start_time);
  return load_extra_pages();
}

int mng_LoadLocalPages() {
  LOG_INFO("Overlaying local pages...");
  cfile_guard file{cf_Open(mng_local_table_filename, "rb")};
  if (!file) {
    LOG_INFO("Couldn't open local table file (%s) to read pages!", mng_local_table_filename);
    return 1;
  }
  mng_reading_local = true;
  int count = 0;
  int result = read_pages(file.get(), mng_local_table_filename, table_loop::local, nullptr, &count);
  clear_page_bound();
  file.reset();
  mng_reading_local = false;
  if (result == LOOP_INVALID) Error("%s (%s)", INVALID_TABLE_TEXT, mng_local_table_filename);
  return result == LOOP_DONE ? 1 : 0;
}

int mng_LoadAllPages(int show_progress) {
  bool network = mng_network_tables;
  if (network) {
    mng_ListUserPagelocks();
    mng_AllocOldFileList();
    if (mng_old_table_time != MNG_NO_OLD_FILES) BuildOldFileList(mng_old_table_time);
    // A current local copy equals the master, so the master itself is read.
    if (mng_local_copy_current && !FindArg("-filter")) mng_network_tables = false;
  }
  int net = mng_LoadNetPages(show_progress);
  mng_network_tables = network;
  int local = mng_LoadLocalPages();
  if (network) {
    mng_FreeUserPagelocks();
    mng_FreeOldFileList();
  }
  RemapStaticIDs();
  return net == 1 && local == 1 ? 1 : 0;
}

// ---- Finding a page by name ----

CFILE* mng_OpenSearchTable(const char** name) {
  if (mng_reading_local) {
    *name = mng_local_table_filename;
    return cf_Open(mng_local_table_filename, "rb");
  }
  if (mng_current_addon_table != -1) {
    *name = mng_PageSourceName(PAGESRC_ADDON + mng_current_addon_table);
    return cf_Open(*name, "rb");
  }
  if (mng_network_tables && mng_user_locks_held) {
    *name = net_read_table();
    return cf_Open(*name, "rb");
  }
  if (*mng_current_extra_file) {
    if (CFILE* file = cf_Open(mng_current_extra_file, "rb")) {
      *name = mng_current_extra_file;
      return file;
    }
  }
  *name = mng_table_filename;
  return cf_Open(mng_table_filename, "rb");
}

int mng_SearchPages(CFILE* file, const char* table_name, uint8_t type, const char* name,
                    const std::function<const char*(CFILE*)>& read_page) {
  int found = 0;
  while (!cf_AtEnd(file)) {
    mng_page_head head;
    int status = mng_ReadPageHead(file, &head);
    if (status != PAGEHEAD_OK) {
      mng_LogDamagedPage(table_name, head, status);
      break;
    }
    if (head.type == type) {
      const char* page_name = read_page(file);
      if (page_name && strcasecmp(page_name, name) == 0) {
        found = 1;
        break;
      }
    }
    move_to_page_end(file, head);
  }
  clear_page_bound();
  return found;
}

int mng_SearchTableFile(const char* table_name, int position, uint8_t type, const char* name,
                        const std::function<const char*(CFILE*)>& read_page) {
  cfile_guard file{cf_Open(table_name, "rb")};
  if (!file) return 0;
  if (position > 0) cf_Seek(file.get(), position, SEEK_SET);
  return mng_SearchPages(file.get(), table_name, type, name, read_page);
}

int mng_PageEndOf(CFILE* file) {
  if (g_page_bound.file == file) return g_page_bound.end;
  return cf_Tell(file);
}

int mng_CurrentPageSource() {
  if (mng_current_addon_table != -1) return PAGESRC_ADDON + mng_current_addon_table;
  if (mng_reading_local) return PAGESRC_LOCAL;
  if (*mng_current_extra_file) return PAGESRC_EXTRA;
  return PAGESRC_MAIN;
}

const char* mng_PageSourceName(int source) {
  switch (source) {
    case PAGESRC_MAIN: return mng_table_filename;
    case PAGESRC_EXTRA: return EXTRA_TABLE_NAME;
    case PAGESRC_LOCAL: return mng_local_table_filename;
    default: return mng_AddonTableName(source - PAGESRC_ADDON);
  }
}

int mng_ReadAddonTablePages(CFILE* file, const char* table_name) {
  int count = 0;
  int result = read_pages(file, table_name, table_loop::addon, nullptr, &count);
  clear_page_bound();
  if (result == LOOP_INVALID) Error("%s", INVALID_TABLE_TEXT);
  return result == LOOP_DONE ? 1 : 0;
}
