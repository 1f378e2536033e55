// Add-on tables: registration, the load with its data check, the page lists, the compile step that
// finds each replaced page in its file, and the undo that frees added records and restores replaced
// ones.
#include "tables/addon.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "files/cfile.h"
#include "platform/error.h"
#include "platform/log.h"
#include "common/datacheck.h"

addon_table Addon_tables[MAX_ADDON_TABLES];
int Num_addon_tables = 0;

namespace {

void copy_name(char* dest, const char* text, size_t size) {
  size_t n = strnlen(text, size - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

bool current_table_ok() {
  return mng_current_addon_table >= 0 && mng_current_addon_table < Num_addon_tables &&
         Addon_tables[mng_current_addon_table].pages;
}

// Ends an add-on load, whether it read every table or stopped at one that did not open.
void finish_load() {
  mng_reading_local = false;
  mng_current_addon_table = -1;
}

// True for page types whose body starts with the version and the name.
bool has_plain_name(uint8_t type) {
  return type == PAGETYPE_TEXTURE || type == PAGETYPE_WEAPON || type == PAGETYPE_DOOR || type == PAGETYPE_SHIP ||
         type == PAGETYPE_SOUND || type == PAGETYPE_GAMEFILE;
}

// Walks one source file and stores the position of each replaced page that came from it. In the
// main table the first page of a name is the one that was loaded; in the other files the last one.
void compile_source(int source) {
  const char* name = mng_PageSourceName(source);
  LOG_DEBUG("Compiling addon pages of %s", name);
  CFILE* file = cf_Open(name, "rb");
  if (!file) return;
  bool first_wins = source == PAGESRC_MAIN;
  std::vector<bool> set(static_cast<size_t>(MAX_ADDON_TABLES) * MAX_ADDON_PAGES, false);
  while (!cf_AtEnd(file)) {
    mng_page_head head;
    int status = mng_ReadPageHead(file, &head);
    if (status != PAGEHEAD_OK) {
      mng_LogDamagedPage(name, head, status);
      break;
    }
    // Pages where the load loop of that file stops were never loaded.
    bool unknown = head.type > PAGETYPE_LAST;
    if (source == PAGESRC_EXTRA && (unknown || head.type == 3 || head.type == 4 || head.type == PAGETYPE_MEGACELL))
      break;
    if ((source == PAGESRC_MAIN || source == PAGESRC_LOCAL) && unknown) break;
    char page_name[PAGENAME_LEN + 1] = "";
    bool named = false;
    if (has_plain_name(head.type) || head.type == PAGETYPE_GENERIC) {
      int fixed = head.type == PAGETYPE_GENERIC ? 3 : 2;
      if (mng_PageBytesLeft(file) >= fixed) {
        cf_Seek(file, fixed, SEEK_CUR);
        named = mng_ReadPageString(file, page_name, sizeof page_name);
      }
    }
    for (int t = 0; named && t < Num_addon_tables; t++) {
      addon_table& table = Addon_tables[t];
      if (!table.pages) continue;
      int i = 0;
      for (; i < table.page_count; i++) {
        addon_page& p = table.pages[i];
        if (p.used && p.overlay != ADDON_OVERLAY_NEW && p.source == source && p.type == head.type &&
            strcasecmp(p.name, page_name) == 0)
          break;
      }
      if (i == table.page_count) continue;
      // A page of that name that the kind's reader refuses was not loaded either.
      const mng_page_kind* kind = mng_GetPageKind(head.type);
      if (kind && kind->readable) {
        cf_Seek(file, head.start + 5, SEEK_SET);
        if (!kind->readable(file)) break;
      }
      size_t flag = static_cast<size_t>(t) * MAX_ADDON_PAGES + i;
      if (!(first_wins && set[flag])) {
        table.pages[i].source_position = head.start;
        set[flag] = true;
        LOG_INFO("Compiling: %s[%s] to %d", table.pages[i].name, name, head.start);
      }
      break;
    }
    cf_Seek(file, head.end, SEEK_SET);
  }
  cf_Close(file);
}

}  // namespace

const char* mng_AddonTableName(int n) {
  if (n < 0 || n >= MAX_ADDON_TABLES) return "";
  return Addon_tables[n].filename;
}

bool mng_AddAddonTable(const char* name) {
  if (Num_addon_tables >= MAX_ADDON_TABLES || !name) return false;
  if (strlen(name) >= MNG_PATH_LEN || !cf_Exists(name)) return false;
  addon_table& table = Addon_tables[Num_addon_tables];
  delete[] table.pages;
  copy_name(table.filename, name, sizeof table.filename);
  table.pages = new addon_page[MAX_ADDON_PAGES]{};
  table.page_count = 0;
  Num_addon_tables++;
  return true;
}

void mng_LoadAddonPages() {
  if (Num_addon_tables == 0) return;
  mng_StartDataCheck();
  mng_reading_local = false;
  for (int n = 0; n < Num_addon_tables; n++) {
    const char* name = Addon_tables[n].filename;
    LOG_INFO("Loading addon pages for %s...", name);
    mng_SetDataCheckFile(name);
    CFILE* file = cf_Open(name, "rb");
    if (!file) {
      // The load stops here: later tables are not read, nothing is compiled and the report gets
      // no total. The add-on index goes back to -1 so later page loads do not count as this load's.
      LOG_ERROR("Couldn't addon table file (%s) to read pages!\n", name);
      finish_load();
      mng_AbandonDataCheck();
      return;
    }
    mng_current_addon_table = n;
    mng_ReadAddonTablePages(file, name);
    cf_Close(file);
  }
  finish_load();
  mng_CompileAddonPages();
  mng_EndDataCheck();
}

int mng_FindAddonPage(int n, int type, const char* name) {
  if (n < 0 || n >= Num_addon_tables || !Addon_tables[n].pages) return -1;
  const addon_table& table = Addon_tables[n];
  for (int i = 0; i < table.page_count; i++) {
    const addon_page& p = table.pages[i];
    if (p.used && p.type == type && strcasecmp(p.name, name) == 0) return i;
  }
  return -1;
}

void mng_PushAddonPage(int type, const char* name, int overlay, int source) {
  if (!current_table_ok()) return;
  addon_table& table = Addon_tables[mng_current_addon_table];
  if (mng_FindAddonPage(mng_current_addon_table, type, name) != -1) Error("Redundant addon page '%s' loaded...", name);
  if (table.page_count >= MAX_ADDON_PAGES) return;
  LOG_DEBUG("Adding addon page %s [%s] to list.", name, table.filename);
  addon_page& p = table.pages[table.page_count++];
  p = addon_page{};
  p.used = 1;
  p.type = static_cast<uint8_t>(type);
  p.overlay = static_cast<uint8_t>(overlay);
  p.source = static_cast<uint8_t>(source);
  p.source_position = 0;
  copy_name(p.name, name, sizeof p.name);
}

int mng_AddonOverlayFor(int type, const char* name, int record_source, int* source) {
  for (int n = Num_addon_tables - 1; n >= 0; n--) {
    if (n == mng_current_addon_table) continue;
    if (mng_FindAddonPage(n, type, name) != -1) {
      *source = PAGESRC_ADDON + n;
      return ADDON_OVERLAY_TABLE + n;
    }
  }
  *source = record_source;
  return ADDON_OVERLAY_MAIN;
}

bool mng_AddonPageRoom(const char* page_name) {
  if (!current_table_ok()) return true;
  const addon_table& table = Addon_tables[mng_current_addon_table];
  if (table.page_count < MAX_ADDON_PAGES) return true;
  mng_ReportDataError("Too many pages in addon table; page <%s> dropped\n", page_name);
  return false;
}

bool mng_AddonFileNameAllowed(const char* file_name, const char* page_name) {
  if (!strchr(file_name, '/') && !strchr(file_name, '\\') && !strstr(file_name, "..")) return true;
  mng_ReportDataError("File name <%s> of page <%s> is refused\n", file_name, page_name);
  return false;
}

bool mng_AddonMayTake(const char* file_name, const char* page_name) {
  if (mng_current_addon_table == -1) return true;
  return mng_AddonFileNameAllowed(file_name, page_name) && mng_AddonPageRoom(page_name);
}

void mng_RecordReplacingPage(int type, const char* name, int record_source) {
  if (mng_current_addon_table == -1) {
    mng_AllocTrackLock(name, type);
    return;
  }
  int source;
  int overlay = mng_AddonOverlayFor(type, name, record_source, &source);
  mng_PushAddonPage(type, name, overlay, source);
}

void mng_RecordNewPage(int type, const char* name, int entry) {
  if (mng_current_addon_table == -1)
    mng_AllocTrackLock(name, type);
  else if (entry >= 0)
    mng_PushAddonPage(type, name, ADDON_OVERLAY_NEW);
}

void mng_CompileAddonPages() {
  // The files a replaced page can come from: the main tables and every add-on table but the last.
  for (int source = PAGESRC_MAIN; source < PAGESRC_ADDON + Num_addon_tables - 1; source++) {
    bool wanted = false;
    for (int t = 0; t < Num_addon_tables && !wanted; t++) {
      const addon_table& table = Addon_tables[t];
      for (int i = 0; table.pages && i < table.page_count; i++)
        if (table.pages[i].used && table.pages[i].overlay != ADDON_OVERLAY_NEW && table.pages[i].source == source) {
          wanted = true;
          break;
        }
    }
    if (wanted) compile_source(source);
  }
}

void mng_ReleasePageData(int type, const char* name, bool free_slot) {
  const mng_page_kind* kind = mng_GetPageKind(type);
  if (kind && kind->release) kind->release(name, free_slot);
}

void mng_PopAddonPages() {
  if (Num_addon_tables == 0) return;
  int t = --Num_addon_tables;
  addon_table& table = Addon_tables[t];
  mng_reading_local = false;
  for (int i = 0; table.pages && i < table.page_count; i++) {
    const addon_page& p = table.pages[i];
    if (!p.used) continue;
    LOG_DEBUG("Freeing addon page %s [%s].", p.name, table.filename);
    const mng_page_kind* kind = mng_GetPageKind(p.type);
    // Kinds without an undo (game files) stay as the add-on table left them.
    if (!kind || !kind->release) continue;
    if (p.overlay == ADDON_OVERLAY_NEW) {
      mng_current_addon_table = -1;
      kind->release(p.name, true);
      continue;
    }
    mng_current_addon_table = p.overlay == ADDON_OVERLAY_MAIN ? -1 : p.overlay - ADDON_OVERLAY_TABLE;
    kind->release(p.name, false);
    int result = kind->restore ? kind->restore(p.name, mng_PageSourceName(p.source), p.source_position, p.source) : 0;
    if (result == 0) Error("Error 2 restoring page %s from addon data!", p.name);
    if (result < 0) Error("Error 1 restoring page %s from addon data!", p.name);
  }
  mng_current_addon_table = -1;
}

void mng_FreeAddonTables() {
  for (int t = MAX_ADDON_TABLES - 1; t >= 0; t--) {
    addon_table& table = Addon_tables[t];
    if (!table.pages) continue;
    mng_PopAddonPages();
    delete[] table.pages;
    table.pages = nullptr;
    table.page_count = 0;
  }
}
