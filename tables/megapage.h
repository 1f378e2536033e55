// Megacell pages (type 8): each defines one terrain megacell of the megacell table
// (world/megacell.h): its name, its size and the texture of each of its 64 cells by name.
#pragma once

#include <cstdint>

#include "tables/manage.h"
#include "world/megacell.h"

struct CFILE;

// The version the page writer writes; every version reads alike.
constexpr int16_t MEGACELL_PAGE_VERSION = 2;
// The cell texture name that means "no texture".
constexpr const char* MEGACELL_NO_TEXTURE = "INVALID IMAGE NAME";

// A megacell page in memory: the megacell as it will stand in the table and its cells' texture
// names, row by row.
struct megacell_page {
  megacell megacell_struct;
  char texture_names[MEGACELL_CELLS][PAGENAME_LEN];
};
static_assert(sizeof(megacell_page) == 2416, "the megacell page record is 2416 bytes");

// The page buffer of the table tools: mng_AssignMegacellToMegacellPage fills it.
extern megacell_page mng_megacell_page;

// Reads a page body (after its head) into *page, cleared first, and marks it used. A width or
// height above 8 is cut to 8 (logged and reported as a data error). 1, or 0 when the page is cut
// short.
int mng_ReadNewMegacellPage(CFILE* file, megacell_page* page);
// Writes *page as a framed type-8 page, version 2. Raises cfile_error on failure.
void mng_WriteNewMegacellPage(CFILE* file, const megacell_page* page);
// The older tagged layout, kept for the table tools: the name, one record per cell (its index and
// texture name), the width and the height, up to the end tag 2. The reader takes the file after the
// type byte; a cell index of 64 or more is read and not stored, unknown records are skipped. 1 at
// the end tag, 0 when the file ends first.
int mng_ReadMegacellPage(CFILE* file, megacell_page* page);
// Writes *page in the tagged layout. Raises cfile_error on failure.
void mng_WriteMegacellPage(CFILE* file, const megacell_page* page);
// Searches the local table (local 1) or the main table (local 0) from its start for the megacell
// page of that name (case ignored). 1 with *page filled; 0 when there is none or the file does not
// open ("Couldn't open table file to find megacell!" logged).
int mng_FindSpecificMegacellPage(const char* name, megacell_page* page, int local);
// Fills megacell n from the page: name, size and used mark, and each cell's texture by name
// (loaded from its page when needed; "INVALID IMAGE NAME", an empty name or a texture that cannot
// be loaded gives 0). 1; 0 for a slot outside the table.
int mng_AssignMegacellPageToMegacell(const megacell_page* page, int n);
// Takes a free megacell and fills it from the page; the slot, or -1 when all 100 are used.
int mng_AllocMegacellForPage(const megacell_page* page);
// Fills mng_megacell_page from megacell n for the table tools; a cell texture of 0 gives
// "INVALID IMAGE NAME".
void mng_AssignMegacellToMegacellPage(int n);
// One page of the main table: every page takes its own slot, even for a name already loaded; a
// full table drops it.
void mng_LoadNetMegacellPage(CFILE* file, int overlay);
// One page of the local or an add-on table: replaces the megacell of the same name or adds one;
// outside add-on loading it takes a track lock. Add-on tables do not record megacell pages.
void mng_LoadLocalMegacellPage(CFILE* file);
// Table-tool helpers of the page kind.
void mng_DiscardMegacellPage(CFILE* file);
void mng_CopyMegacellPage(CFILE* from, CFILE* to);
bool mng_MegacellPageReadable(CFILE* file);
