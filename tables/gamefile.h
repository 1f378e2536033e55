// Game-file pages and the game-file table: each page (type 9) names one data file of the game and
// the directory it belongs to. The load loops hand type-9 pages to the loaders here.
#pragma once

#include <cstdint>

#include "tables/manage.h"

struct CFILE;

constexpr int MAX_GAMEFILES = 1500;
// The version the page writer writes; every version reads alike.
constexpr int16_t GAMEFILE_PAGE_VERSION = 2;

// One game file: the table entry and also the page record (71 bytes).
struct gamefile {
  char name[PAGENAME_LEN];            // file name, unique in the table, matched without regard to case
  char directory_name[PAGENAME_LEN];  // name of the directory the file belongs to
  uint8_t used;                       // 1 while the entry is in use
};

// The game-file table and the number of used entries.
extern gamefile Gamefiles[MAX_GAMEFILES];
extern int Num_gamefiles;
// The page buffer that mng_WriteNewGamefilePage writes and mng_AssignGamefileToGamefilePage fills.
extern gamefile mng_gamefile_page;

// ---- The table ----

// Marks every entry unused with empty names; the count becomes 0.
void InitGamefiles();
// Takes the first unused entry from 0 up, counts it, empties its names and marks it used; returns
// its index, or -1 when all are used.
int AllocGamefile();
// Lowers the count, marks the entry unused and empties its name. An index outside the table or an
// unused entry does nothing.
void FreeGamefile(int n);
// -1 when the table is empty; else the first used entry after n, else the first used entry below
// n, else n.
int GetNextGamefile(int n);
// -1 when the table is empty; else the last used entry below n, else the last used entry above n,
// else n.
int GetPrevGamefile(int n);
// The used entry of that name (case ignored), or -1.
int FindGamefileName(const char* name);

// ---- Pages ----

// Reads a page body (after its head) into *page, cleared first, and marks it used. 1, or 0 when
// the page is cut short.
int mng_ReadNewGamefilePage(CFILE* file, gamefile* page);
// Reads a page of the older tagged layout (after its type byte) into *page. 1 at its end tag, 0
// when the file ends first.
int mng_ReadGamefilePage(CFILE* file, gamefile* page);
// Writes mng_gamefile_page as a framed type-9 page, version 2. Raises cfile_error on failure.
void mng_WriteNewGamefilePage(CFILE* file);
// Writes *page in the tagged layout. Raises cfile_error on failure.
void mng_WriteGamefilePage(CFILE* file, const gamefile* page);
// Copies the page's names into entry n; 1, or 0 for an index outside the table.
int mng_AssignGamefilePageToGamefile(const gamefile* page, int n);
// Copies entry n into mng_gamefile_page (an index outside the table does nothing).
void mng_AssignGamefileToGamefilePage(int n);
// Takes an entry for the page; its index, or -1 when the table is full.
int mng_AllocGamefileForPage(const gamefile* page);
// Searches the current table file, from its start, for the game-file page of that name. 1 with
// *page filled, 0 when there is none. Ends the program when the table file cannot be opened.
int mng_FindSpecificGamefilePage(const char* name, gamefile* page);

// ---- Loaders ----

// One page of the main table (overlay 0: an entry of the same name stays) or "extra.gam"
// (overlay 1: it is replaced). A new name takes a free entry; a full table drops it silently.
void mng_LoadNetGamefilePage(CFILE* file, int overlay);
// One page of the local table: replaces an entry of the same name or takes a free one, and is
// recorded with a track lock.
void mng_LoadLocalGamefilePage(CFILE* file);
// Table-tool helpers: read one page and drop it, or write it again to another file.
void mng_DiscardGamefilePage(CFILE* file);
void mng_CopyGamefilePage(CFILE* from, CFILE* to);
