// Add-on tables: a mission's own table files whose pages add records or replace loaded ones for as
// long as the mission is played. Each table keeps a list of the pages it brought; undoing a table
// frees the records it added and reads every replaced page again from the file it came from.
#pragma once

#include <cstdint>

#include "tables/manage.h"

// Add-on tables that can be registered at once, and pages one table can add or replace.
constexpr int MAX_ADDON_TABLES = 2;
constexpr int MAX_ADDON_PAGES = 1000;

// Overlay kinds of an add-on page: it was new, it replaced a page of the main tables, or it
// replaced a page that add-on table n brought (ADDON_OVERLAY_TABLE + n).
constexpr int ADDON_OVERLAY_NEW = 0;
constexpr int ADDON_OVERLAY_MAIN = 1;
constexpr int ADDON_OVERLAY_TABLE = 2;

// One page an add-on table added or replaced.
struct addon_page {
  uint8_t used;             // 1 for an entry in use
  uint8_t overlay;          // ADDON_OVERLAY_ kind
  uint8_t type;             // page_type
  uint8_t source;           // page_source of the replaced page (for ADDON_OVERLAY_NEW unused)
  int32_t source_position;  // the replaced page's type-byte position in that file (set when compiled)
  char name[PAGENAME_LEN + 1];
};

// A registered add-on table.
struct addon_table {
  char filename[MNG_PATH_LEN];
  int32_t page_count;
  addon_page* pages;  // MAX_ADDON_PAGES entries, allocated at registration; null once freed
};

extern addon_table Addon_tables[MAX_ADDON_TABLES];
// Add-on tables registered (0 to MAX_ADDON_TABLES).
extern int Num_addon_tables;

// Registers an add-on table; true when registered. False, changing nothing, when two are
// registered, the name does not fit or the file cannot be found.
bool mng_AddAddonTable(const char* name);
// Reads every registered add-on table in order with the local loaders and then compiles the source
// positions; a data check runs meanwhile. A table that cannot be opened stops the reading (logged).
void mng_LoadAddonPages();
// Records a page of the current add-on table: its type, name, overlay kind and, for a replaced
// page, the page_source it came from. Ends the program when the list holds that page already.
// A full list takes nothing (the loaders test mng_AddonPageRoom first).
void mng_PushAddonPage(int type, const char* name, int overlay, int source = PAGESRC_MAIN);
// Sets the source position of every replaced page from the files the pages came from.
void mng_CompileAddonPages();
// Undoes the last registered add-on table: its new records are freed and the pages it replaced
// restored. Its list stays allocated until mng_FreeAddonTables.
void mng_PopAddonPages();
// Undoes all add-on tables, last first, and frees their lists.
void mng_FreeAddonTables();
// Releases what the record of that type and name holds; with free_slot also frees its slot.
void mng_ReleasePageData(int type, const char* name, bool free_slot);

// ---- Helpers of the page kinds' loaders ----

// The registered add-on table's file name, or "" for another number.
const char* mng_AddonTableName(int n);
// The entry of add-on table n's list holding that page (case ignored), or -1.
int mng_FindAddonPage(int n, int type, const char* name);
// The overlay kind of a page of the current add-on table that replaces a loaded record: the last
// other registered table whose list holds the page (ADDON_OVERLAY_TABLE + n, *source its
// page_source), else ADDON_OVERLAY_MAIN with *source = record_source.
int mng_AddonOverlayFor(int type, const char* name, int record_source, int* source);
// True when the current add-on table's list can take one more page; otherwise reports a data
// error naming the page, which the caller then drops.
bool mng_AddonPageRoom(const char* page_name);
// True when a file name from an add-on page has no directory part and no ".."; otherwise reports a
// data error naming the page, which the caller then drops. Add-on tables come from downloaded
// missions, and their pages may only name files found through the search paths.
bool mng_AddonFileNameAllowed(const char* file_name, const char* page_name);
// Both tests above for a page of the current add-on table about to change a record; true outside
// add-on loading.
bool mng_AddonMayTake(const char* file_name, const char* page_name);
// Records a page of the local or the current add-on table that replaced a loaded record, which
// came from record_source (a page_source): a track lock outside add-on loading, else an entry of
// the add-on list with its overlay kind.
void mng_RecordReplacingPage(int type, const char* name, int record_source);
// Records a page of the local or the current add-on table that made a new record (entry -1 when
// no entry was taken): a track lock outside add-on loading, else, for a taken entry, a new-page
// entry of the add-on list (undoing the add-on then frees it).
void mng_RecordNewPage(int type, const char* name, int entry);
