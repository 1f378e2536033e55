// Game-file pages and the game-file table: the table operations, the framed and tagged page
// readers and writers, and the loaders that the table-file loops call for type-9 pages.
#include "tables/gamefile.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "files/cfile.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/slot_scan.h"
#include "tables/pages_local.h"

// Free slots are those with used 0, and Num_gamefiles must equal the number of used ones. Outside
// InitGamefiles, the two change together in AllocGamefile and FreeGamefile, so code that sets used
// directly would break the empty-table test in GetNextGamefile and GetPrevGamefile.
gamefile Gamefiles[MAX_GAMEFILES];
int Num_gamefiles = 0;
gamefile mng_gamefile_page;

namespace {

// Tags of the tagged layout.
constexpr uint8_t GAMEFILE_TAG_NAME = 1;
constexpr uint8_t GAMEFILE_TAG_DIRECTORY = 2;
constexpr uint8_t GAMEFILE_TAG_END = 3;

// dest must hold PAGENAME_LEN bytes, as both name fields of gamefile do. With 35 bytes, a
// 40-character text keeps its first 34 characters and the terminator.
void copy_name(char* dest, const char* text) {
  size_t n = strnlen(text, PAGENAME_LEN - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

bool in_table(int n) { return n >= 0 && n < MAX_GAMEFILES; }

// The length byte counts the terminator: "abc" goes out as the tag, 4, the three letters and a
// zero.
void write_tagged_string(CFILE* file, uint8_t tag, const char* text) {
  cf_WriteUInt8(file, tag);
  cf_WriteUInt8(file, static_cast<uint8_t>(strlen(text) + 1));
  cf_WriteTerminatedString(file, text);
}

// Reads a page for a loader; logs and returns false when the page is cut short.
bool read_for_loader(CFILE* file, gamefile* page) {
  if (mng_ReadNewGamefilePage(file, page)) return true;
  LOG_ERROR("Could not load gamefilepage named %s!", page->name);
  return false;
}

// The framed page body's fields in file order. Every version holds the same fields.
template <class IO>
bool transfer_gamefile_page(IO& io, mng_rec<IO, gamefile>& page) {
  // The writer sends this value; the reader overwrites it with the one in the file. Sharing one
  // template keeps both directions in the same field order.
  int16_t version = GAMEFILE_PAGE_VERSION;
  io.i16(version);
  io.str(page.name, sizeof page.name);
  io.str(page.directory_name, sizeof page.directory_name);
  return io.finish();
}

}  // namespace

// ---- The table ----

void InitGamefiles() {
  memset(Gamefiles, 0, sizeof Gamefiles);
  Num_gamefiles = 0;
}

int AllocGamefile() {
  for (int i = 0; i < MAX_GAMEFILES; i++) {
    if (Gamefiles[i].used) continue;
    Num_gamefiles++;
    // FreeGamefile leaves directory_name as it was, so a reused slot would otherwise show its
    // former directory.
    Gamefiles[i].name[0] = 0;
    Gamefiles[i].directory_name[0] = 0;
    Gamefiles[i].used = 1;
    return i;
  }
  return -1;
}

void FreeGamefile(int n) {
  // Freeing an entry twice would count it off twice.
  if (!in_table(n) || !Gamefiles[n].used) return;
  Num_gamefiles--;
  Gamefiles[n].used = 0;
  Gamefiles[n].name[0] = 0;
}

int GetNextGamefile(int n) {
  // With no used entry the scan would hand back n itself, which is not a valid result here. With
  // entries 2 and 7 used, 2 leads to 7 and 7 wraps to 2.
  if (Num_gamefiles == 0) return -1;
  return NextUsedSlot(n, MAX_GAMEFILES, [](int i) { return Gamefiles[i].used != 0; });
}

int GetPrevGamefile(int n) {
  if (Num_gamefiles == 0) return -1;
  return PrevUsedSlot(n, MAX_GAMEFILES, [](int i) { return Gamefiles[i].used != 0; });
}

int FindGamefileName(const char* name) {
  for (int i = 0; i < MAX_GAMEFILES; i++)
    if (Gamefiles[i].used && strcasecmp(Gamefiles[i].name, name) == 0) return i;
  return -1;
}

// ---- Pages ----

int mng_ReadNewGamefilePage(CFILE* file, gamefile* page) {
  // A page cut short keeps used at 0, and may still hold fields read before the cut.
  memset(page, 0, sizeof *page);
  mng_page_reader in(file);
  if (!transfer_gamefile_page(in, *page)) return 0;
  page->used = 1;
  return 1;
}

int mng_ReadGamefilePage(CFILE* file, gamefile* page) {
  memset(page, 0, sizeof *page);
  for (;;) {
    // Each record starts with a tag and a length byte, the end tag included.
    if (mng_PageBytesLeft(file) < 2) return 0;
    uint8_t tag = cf_ReadUInt8(file);
    uint8_t length = cf_ReadUInt8(file);
    if (tag == GAMEFILE_TAG_END) break;
    // Checked before both the read and the skip, so a bad length cannot carry either past the end.
    if (mng_PageBytesLeft(file) < length) return 0;
    if (tag == GAMEFILE_TAG_NAME || tag == GAMEFILE_TAG_DIRECTORY) {
      // A length byte is at most 255, which leaves room for the terminator at text[255].
      char text[256];
      if (length > 0 && cf_ReadBytes(text, length, file) != length) return 0;
      text[length] = 0;
      copy_name(tag == GAMEFILE_TAG_NAME ? page->name : page->directory_name, text);
    } else {
      // An unknown tag is passed over by its length and the page stays acceptable, unlike in the
      // tagged door reader.
      cf_Seek(file, length, SEEK_CUR);
    }
  }
  page->used = 1;
  return 1;
}

void mng_WriteNewGamefilePage(CFILE* file) {
  int length_pos = StartManagePage(file, PAGETYPE_GAMEFILE);
  mng_page_writer out(file);
  transfer_gamefile_page(out, mng_gamefile_page);
  EndManagePage(file, length_pos);
}

void mng_WriteGamefilePage(CFILE* file, const gamefile* page) {
  cf_WriteUInt8(file, PAGETYPE_GAMEFILE);
  write_tagged_string(file, GAMEFILE_TAG_NAME, page->name);
  write_tagged_string(file, GAMEFILE_TAG_DIRECTORY, page->directory_name);
  cf_WriteUInt8(file, GAMEFILE_TAG_END);
  // The end tag needs its length byte too: mng_ReadGamefilePage wants two bytes per record and
  // would reject a page ending the file without it.
  cf_WriteUInt8(file, 0);
}

// Only the names are copied. The used flag and the count stay as they are, so a new entry must
// first come from AllocGamefile.
int mng_AssignGamefilePageToGamefile(const gamefile* page, int n) {
  if (!in_table(n)) return 0;
  copy_name(Gamefiles[n].name, page->name);
  copy_name(Gamefiles[n].directory_name, page->directory_name);
  return 1;
}

void mng_AssignGamefileToGamefilePage(int n) {
  if (!in_table(n)) return;
  copy_name(mng_gamefile_page.name, Gamefiles[n].name);
  copy_name(mng_gamefile_page.directory_name, Gamefiles[n].directory_name);
  mng_gamefile_page.used = 1;
}

int mng_AllocGamefileForPage(const gamefile* page) {
  int n = AllocGamefile();
  if (n < 0) return -1;
  mng_AssignGamefilePageToGamefile(page, n);
  return n;
}

int mng_FindSpecificGamefilePage(const char* name, gamefile* page) {
  const char* table_name;
  CFILE* file = mng_OpenSearchTable(&table_name);
  if (!file) Error("Cannot open table file.");
  // Each candidate is read straight into *page, so after a failed search it may hold some other
  // page.
  int found = mng_SearchPages(file, table_name, PAGETYPE_GAMEFILE, name, [page](CFILE* f) -> const char* {
    return mng_ReadNewGamefilePage(f, page) ? page->name : nullptr;
  });
  cf_Close(file);
  return found;
}

// ---- Loaders ----

void mng_LoadNetGamefilePage(CFILE* file, int overlay) {
  gamefile page;
  if (!read_for_loader(file, &page)) return;
  int n = FindGamefileName(page.name);
  if (n < 0) {
    mng_AllocGamefileForPage(&page);
    return;
  }
  // Main table: the first page of a name wins. "extra.gam": it replaces the entry.
  if (overlay) {
    LOG_DEBUG("OVERLAYING GAMEFILE %s", page.name);
    // The name is copied as well, so the entry takes on the page's letter case while keeping its
    // index.
    mng_AssignGamefilePageToGamefile(&page, n);
  }
}

void mng_LoadLocalGamefilePage(CFILE* file) {
  gamefile page;
  if (!read_for_loader(file, &page)) return;
  int n = FindGamefileName(page.name);
  if (n < 0)
    mng_AllocGamefileForPage(&page);
  else
    mng_AssignGamefilePageToGamefile(&page, n);
  // Pages of the local table are recorded whether or not the table had room for them.
  if (mng_current_addon_table == -1) mng_AllocTrackLock(page.name, PAGETYPE_GAMEFILE);
}

// The read serves to move the file past the page body; the scratch record leaves mng_gamefile_page
// untouched.
void mng_DiscardGamefilePage(CFILE* file) {
  gamefile scratch;
  mng_ReadNewGamefilePage(file, &scratch);
}

// Goes through mng_gamefile_page, the buffer the writer takes its data from, and so overwrites its
// contents. A page cut short writes nothing; a complete one is written with the current version
// number, whatever it had before.
void mng_CopyGamefilePage(CFILE* from, CFILE* to) {
  if (mng_ReadNewGamefilePage(from, &mng_gamefile_page)) mng_WriteNewGamefilePage(to);
}
