// Table-file maintenance: page replace, delete, rename and regrouping, the pruning of lock records,
// and the old-file list that keeps local copies of network data files current. Each rewrite
// writes the complete new table to its temporary file and renames it over the table file.
#include "tables/tabletools.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>

#include "files/cfile.h"
#include "files/texture.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/ddio_file.h"
#include "platform/log.h"
#include "tables/ship.h"
#include "tables/weapon.h"
#include "sound/sound_files.h"
#include "tables/doorpage.h"
#include "tables/gamefile.h"
#include "tables/genericpage.h"
#include "tables/megapage.h"
#include "tables/pages_local.h"
#include "tables/shippage.h"
#include "tables/soundpage.h"
#include "tables/texpage.h"
#include "tables/weaponpage.h"
#include "world/door_table.h"
#include "world/megacell.h"

// Edits table files as streams of pages and decides when a local data file must be fetched again.
// A page edit goes through rewrite_table, which opens the files and swaps the result in, and
// walk_pages, which steps from page head to page head; a callback then drops, re-encodes or copies
// each page. TOOL_KINDS gives the callbacks one interface to the page kinds, but each kind has a
// single global page buffer, so a page must be used and dropped before the next read or fill of
// that kind. The old-file list is separate state: it is emptied, filled by BuildOldFileList, and
// then consulted by UpdatePrimitive when the user's lock list is held and date comparison is off.
std::vector<mng_old_file> mng_old_files;
// Changed only by mng_AllocOldFileList and mng_FreeOldFileList here; the functions that fill and
// search the list do not test it.
bool mng_old_files_held = false;

namespace {

// What the table tools need of one page kind: its page buffer read and written, filled from a
// table entry, and the entries found and renamed.
struct tool_kind {
  uint8_t type;
  int (*read)(CFILE* file);       // reads a page body into the kind's buffer: 1, or 0 rejected
  const char* (*name)();          // the buffer's page name
  void (*write)(CFILE* file);     // writes the buffer as a current-version page
  void (*fill)(int entry);        // fills the buffer from a table entry
  int (*find)(const char* name);  // the table entry of a name, -1 none
  // Changes the name in the loaded table only; the page in the table file keeps its old name until
  // it is rewritten.
  void (*rename)(int entry, const char* name);
  void (*drop)();  // frees what the buffer owns
};

void drop_nothing() {}
void drop_generic_description() {
  // Clearing the pointer after the free makes a second call harmless, which matters because the
  // buffer is dropped both after use and again before the next read or fill.
  free(mng_generic_page.objinfo_struct.description);
  mng_generic_page.objinfo_struct.description = nullptr;
}

template <size_t N>
void set_name(char (&dest)[N], const char* name) {
  // N is deduced from the destination array, so the copy is bounded by that field's own size
  // whichever table it belongs to.
  mng_CopyPageName(dest, N, name);
}

// One row per page type that can be decoded. A type without a row gets null from tool_kind_for,
// and each caller decides what that means: rewrite_one_page copies such pages, while
// mng_DeleteTexPageSeries leaves them out. The generic row is the only one whose buffer owns heap
// memory, so it alone has a real drop function.
const tool_kind TOOL_KINDS[] = {
    {PAGETYPE_TEXTURE, [](CFILE* f) { return mng_ReadNewTexturePage(f, &mng_texture_page); },
     [] { return static_cast<const char*>(mng_texture_page.tex.name); },
     [](CFILE* f) { mng_WriteNewTexturePage(f, &mng_texture_page); }, mng_AssignTextureToTexPage, FindTextureByName,
     [](int n, const char* name) { set_name(Textures[n].name, name); }, drop_nothing},
    {PAGETYPE_WEAPON, [](CFILE* f) { return mng_ReadNewWeaponPage(f, &mng_weapon_page); },
     [] { return static_cast<const char*>(mng_weapon_page.weapon_struct.name); },
     [](CFILE* f) { mng_WriteNewWeaponPage(f, &mng_weapon_page); }, mng_AssignWeaponToWeaponPage, FindWeaponName,
     [](int n, const char* name) { set_name(Weapons[n].name, name); }, drop_nothing},
    {PAGETYPE_DOOR, [](CFILE* f) { return mng_ReadNewDoorPage(f, &mng_door_page); },
     [] { return static_cast<const char*>(mng_door_page.door_struct.name); },
     [](CFILE* f) { mng_WriteNewDoorPage(f, &mng_door_page); }, mng_AssignDoorToDoorPage, FindDoorByName,
     [](int n, const char* name) { set_name(Doors[n].name, name); }, drop_nothing},
    {PAGETYPE_SHIP, [](CFILE* f) { return mng_ReadNewShipPage(f, &mng_ship_page); },
     [] { return static_cast<const char*>(mng_ship_page.ship_struct.name); }, mng_WriteNewShipPage,
     mng_AssignShipToShipPage, FindShipName, [](int n, const char* name) { set_name(Ships[n].name, name); },
     drop_nothing},
    {PAGETYPE_SOUND, [](CFILE* f) { return mng_ReadNewSoundPage(f, &mng_sound_page); },
     [] { return static_cast<const char*>(mng_sound_page.sound_struct.name); },
     [](CFILE* f) { mng_WriteNewSoundPage(f, &mng_sound_page); },
     [](int n) { mng_AssignSoundToSoundPage(n, &mng_sound_page); }, FindSoundName,
     [](int n, const char* name) { set_name(Sounds[n].name, name); }, drop_nothing},
    {PAGETYPE_MEGACELL, [](CFILE* f) { return mng_ReadNewMegacellPage(f, &mng_megacell_page); },
     [] { return static_cast<const char*>(mng_megacell_page.megacell_struct.name); },
     [](CFILE* f) { mng_WriteNewMegacellPage(f, &mng_megacell_page); }, mng_AssignMegacellToMegacellPage,
     FindMegacellByName, [](int n, const char* name) { set_name(Megacells[n].name, name); }, drop_nothing},
    {PAGETYPE_GAMEFILE, [](CFILE* f) { return mng_ReadNewGamefilePage(f, &mng_gamefile_page); },
     [] { return static_cast<const char*>(mng_gamefile_page.name); }, mng_WriteNewGamefilePage,
     mng_AssignGamefileToGamefilePage, FindGamefileName,
     [](int n, const char* name) { set_name(Gamefiles[n].name, name); }, drop_nothing},
    {PAGETYPE_GENERIC,
     [](CFILE* f) {
       // Releases a description still in the buffer, for example when a failed write raised an
       // error before the usual drop, so that reading the next page cannot lose the pointer.
       drop_generic_description();
       return mng_ReadNewGenericPage(f, &mng_generic_page);
     },
     [] { return static_cast<const char*>(mng_generic_page.objinfo_struct.name); },
     [](CFILE* f) { mng_WriteNewGenericPage(f, &mng_generic_page); },
     [](int n) {
       drop_generic_description();
       mng_AssignObjInfoToGenericPage(n);
     },
     FindObjectInfoByName, [](int n, const char* name) { set_name(Object_info[n].name, name); },
     drop_generic_description},
};

const tool_kind* tool_kind_for(int type) {
  for (const tool_kind& kind : TOOL_KINDS)
    if (kind.type == type) return &kind;
  return nullptr;
}

// Reads a page of the kind into its buffer; the page's name, or null when the reader rejects it.
const char* read_page(const tool_kind& kind, CFILE* file) {
  // A rejected page may already have filled part of the buffer, so it is dropped here and the
  // caller has nothing to release. After success the caller must call drop, and the returned name
  // points into the kind's buffer, so it is good only until that buffer is reused.
  if (!kind.read(file)) {
    kind.drop();
    return nullptr;
  }
  return kind.name();
}

// Copies a page byte for byte (head and body) through the copy buffer, in pieces.
void copy_page_unchanged(CFILE* from, CFILE* to, const mng_page_head& head, std::vector<uint8_t>& buffer) {
  // A page head is five bytes: one for the type and four for the length. The explicit seek lets
  // this be called after a reader has consumed any part of the page.
  cf_Seek(from, head.start + 5, SEEK_SET);
  cf_WriteUInt8(to, head.type);
  cf_WriteInt32(to, head.length);
  // The stored length counts its own four bytes but not the type byte. A length of 104 therefore
  // means 100 body bytes and 105 bytes in the file.
  int left = head.length - 4;
  while (left > 0) {
    // With a 200000-byte buffer, a body of 450000 bytes goes out as 200000, 200000 and 50000. The
    // buffer must not be empty, as a piece of 0 would never bring the count down.
    int piece = std::min(left, static_cast<int>(buffer.size()));
    if (cf_ReadBytes(buffer.data(), piece, from) != piece) cf_ThrowError(CFE_READING, from, "Page cut short");
    if (cf_WriteBytes(buffer.data(), piece, to) != piece) cf_ThrowError(CFE_WRITING, to, "Couldn't copy a page");
    left -= piece;
  }
}

// The table file and temporary file of the local or the network table.
const char* table_file(int local) { return local ? mng_local_table_filename : mng_table_filename; }
const char* temp_file(int local) { return local ? mng_local_temp_table_filename : mng_net.temp_table_file; }

// Walks every page of `in` from its position: visit(head) handles a page that lies within the
// file and leaves the file anywhere; the walk then moves to the page's end. False at a damaged page
// (logged).
template <class Visit>
bool walk_pages(CFILE* in, const char* table_name, Visit visit) {
  // A file with no pages counts as whole: the loop does not run and the result is true.
  while (!cf_AtEnd(in)) {
    mng_page_head head;
    int status = mng_ReadPageHead(in, &head);
    // The position of each page follows from the length of the one before it, so nothing after a
    // damaged head can be located and the walk has to stop.
    if (status != PAGEHEAD_OK) {
      mng_LogDamagedPage(table_name, head, status);
      return false;
    }
    visit(head);
    // Seeking to the recorded end makes the walk independent of how much the visitor read, whether
    // that was nothing, half a rejected page or the whole body.
    cf_Seek(in, head.end, SEEK_SET);
  }
  return true;
}

// One rewrite of the local or network table: opens it and creates its temporary file (logging
// open_error or temp_error when one does not open), lets write(in, out, table name) copy it, and
// swaps the copy in. False, with the table untouched, when write gives up or a write fails.
template <class Write>
bool rewrite_table(int local, const char* open_error, const char* temp_error, Write write) {
  const char* table = table_file(local);
  const char* tmp = temp_file(local);
  cfile_guard in{cf_Open(table, "rb")};
  if (!in) {
    LOG_ERROR("%s", open_error);
    return false;
  }
  cfile_guard out{cf_Open(tmp, "wb")};
  if (!out) {
    LOG_ERROR("%s", temp_error);
    return false;
  }
  try {
    // Leaving here, or through the error handler below, skips the swap, so a half-written copy
    // never takes the table's place. Short reads in copy_page_unchanged arrive as errors too, not
    // just failed writes.
    if (!write(in.get(), out.get(), table)) return false;
  } catch (cfile_error* error) {
    LOG_ERROR("Couldn't write the temp table file %s: %s", tmp, error->message);
    return false;
  }
  // Both files are closed before the swap, so the rename works on a finished copy and not on one
  // that is still being written.
  in.reset();
  out.reset();
  return mng_ReplaceWithTempFile(table, tmp);
}

// Replace (entry >= 0) or delete (entry < 0) of one page, as both share the walk.
bool rewrite_one_page(const char* old_name, int entry, int pagetype, int local, bool replace) {
  char open_error[100], temp_error[100];
  // The messages are built before anything is opened because rewrite_table takes them ready-made
  // for its two open failures.
  if (replace) {
    snprintf(open_error, sizeof open_error, "Couldn't open table file to replace page %s!", old_name);
    snprintf(temp_error, sizeof temp_error, "Couldn't open temp table file to replace page %s!", old_name);
  } else {
    snprintf(open_error, sizeof open_error, "Couldn't open table file to delete page!");
    snprintf(temp_error, sizeof temp_error, "Couldn't open temp table file to delete page!");
  }
  return rewrite_table(local, open_error, temp_error, [&](CFILE* in, CFILE* out, const char* table) {
    std::vector<uint8_t> buffer(MNG_COPY_BUFFER_SIZE);
    // Null for a type without a row. Every page is then copied unchanged, and a replace adds
    // nothing, because mng_WriteTableEntryPage ignores such types too.
    const tool_kind* kind = tool_kind_for(pagetype);
    bool found = false;
    bool whole = walk_pages(in, table, [&](const mng_page_head& head) {
      if (kind && head.type == pagetype) {
        const char* name = read_page(*kind, in);
        if (name && strcasecmp(name, old_name) == 0) {
          // The walk goes on after a match, so if the table holds two pages of this type and name,
          // both are replaced or both deleted.
          found = true;
          // The match must be dropped first, since mng_WriteTableEntryPage fills the same buffer
          // from the table entry. In a delete nothing is written, and that omission is what
          // removes the page.
          kind->drop();
          if (replace) mng_WriteTableEntryPage(entry, pagetype, out);
          return;
        }
        if (name) {
          kind->write(out);
          kind->drop();
          return;
        }
      }
      // Reached by pages of other types and by pages of this type that the reader rejected.
      // Neither can be re-encoded, so their bytes are passed on as they are.
      copy_page_unchanged(in, out, head, buffer);
    });
    if (!whole) return false;
    if (replace) {
      // A replace without a match becomes an append, which is how a page new to the table gets in.
      if (!found) {
        mng_WriteTableEntryPage(entry, pagetype, out);
        LOG_DEBUG("New page added.");
      } else {
        LOG_DEBUG("Page replaced.");
      }
    } else if (local && !found) {
      // Only logged: the rewrite still succeeds and swaps in a copy without any page removed. A
      // network delete that finds no match says nothing.
      LOG_ERROR("Not found locally?!");
    }
    return true;
  });
}

// The passes of ReorderPages: a page type, which of its pages the pass takes, and whether pages
// the reader rejects (copied unchanged) go with this pass.
struct reorder_pass {
  uint8_t type;
  // Judges the page that read_page has just put in the kind's buffer, so it must run before that
  // buffer is dropped.
  bool (*takes)();
  bool takes_rejected;
};
// Splits the weapons into two passes, one on each side of the generic objects. The two weapon
// tests are exact opposites, so each readable weapon page is taken by one pass and only one.
constexpr uint32_t WEAPON_LATE_FLAG = 0x1000000;
bool take_all() { return true; }
bool weapon_early() { return !(mng_weapon_page.weapon_struct.flags & WEAPON_LATE_FLAG); }
bool weapon_late() { return (mng_weapon_page.weapon_struct.flags & WEAPON_LATE_FLAG) != 0; }
bool generic_powerup() { return mng_generic_page.objinfo_struct.type == OBJ_POWERUP; }
bool generic_other() { return mng_generic_page.objinfo_struct.type != OBJ_POWERUP; }

// The order of the rows is the order of the pages in the new file. Where a type has two rows,
// their tests must cover every page without overlap and exactly one may take rejected pages;
// otherwise pages would be lost or written twice. A rejected weapon, for instance, goes out with
// the early weapons and is passed over by the late pass.
const reorder_pass REORDER_PASSES[] = {
    {PAGETYPE_TEXTURE, take_all, true},      {PAGETYPE_SOUND, take_all, true},
    {PAGETYPE_WEAPON, weapon_early, true},   {PAGETYPE_GENERIC, generic_powerup, false},
    {PAGETYPE_GENERIC, generic_other, true}, {PAGETYPE_WEAPON, weapon_late, false},
    {PAGETYPE_DOOR, take_all, true},         {PAGETYPE_SHIP, take_all, true},
    {PAGETYPE_GAMEFILE, take_all, true},     {PAGETYPE_MEGACELL, take_all, true},
};

bool name_is_safe(const char* name) {
  // An empty name is refused first, which also guarantees that name[1] can be read below: for a
  // one-character name it is the terminating NUL.
  if (!name[0] || name[0] == '/' || name[0] == '\\') return false;
  // The ".." test matches anywhere in the name, so "a..b.wav" is refused as well.
  if (strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) return false;
  // A drive letter ("C:") makes a Windows path absolute.
  return !(name[1] == ':');
}

// True when the path does not exist (as opposed to existing or being inaccessible).
bool path_missing(const char* path) {
  struct stat info;
  // Only ENOENT counts as missing. A stat that fails for another reason, such as a denied
  // directory, gives false, so the caller does not take the file for absent.
  return stat(path, &info) != 0 && errno == ENOENT;
}

// A file's birth time where the file system keeps one, and its last-write time.
void file_times(const std::filesystem::path& path, int64_t* birth, int64_t* written) {
  *birth = 0;
  *written = 0;
  struct statx info;
  // On failure both times stay 0, so the file looks older than any cutoff from 0 up and is not
  // listed.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return;
  // The mask reports which fields the file system supplied; without a birth time the 0 set above
  // stands and the last-write time decides alone.
  if (info.stx_mask & STATX_BTIME) *birth = info.stx_btime.tv_sec;
  *written = info.stx_mtime.tv_sec;
}

}  // namespace

// ---- The file swap and the page rewrites ----

bool mng_ReplaceWithTempFile(const char* path, const char* tmp) { return mng_SwapInTempFile(path, tmp, false); }

void mng_WriteTableEntryPage(int entry, int pagetype, CFILE* file) {
  const tool_kind* kind = tool_kind_for(pagetype);
  if (!kind) return;
  // Overwrites the kind's global buffer, so the caller must be finished with any page it read into
  // it. The page written carries the name the entry has at this moment.
  kind->fill(entry);
  kind->write(file);
  kind->drop();
}

// new_name is used for the log line only. The name that reaches the file is the entry's own, so a
// rename has to change the entry before calling this.
bool mng_ReplacePage(const char* old_name, const char* new_name, int entry, int pagetype, int local) {
  LOG_DEBUG("Replacing '%s' with '%s' (%s).", old_name, new_name, local ? "locally" : "to network");
  return rewrite_one_page(old_name, entry, pagetype, local, true);
}

bool mng_DeletePage(const char* name, int pagetype, int local) {
  LOG_DEBUG("Deleting %s (%s).", name, local ? "locally" : "on network");
  return rewrite_one_page(name, -1, pagetype, local, false);
}

int mng_RenamePage(const char* old_name, const char* new_name, int pagetype) {
  LOG_INFO("Renaming %s to %s...", old_name, new_name);
  const tool_kind* kind = tool_kind_for(pagetype);
  if (!kind) return 1;
  int entry = kind->find(old_name);
  if (entry < 0) {
    // Renaming the lock and the pages of an entry that is not loaded would part them.
    LOG_ERROR("Couldn't find %s to rename it!", old_name);
    return 1;
  }
  page_lock lock{};
  lock.type = static_cast<uint8_t>(pagetype);
  mng_CopyPageName(lock.name, sizeof lock.name, old_name);
  // Run for the old name before the record for the new one is stored.
  mng_TestPageHeldByUser(&lock);
  page_lock renamed{};
  renamed.type = static_cast<uint8_t>(pagetype);
  mng_CopyPageName(renamed.name, sizeof renamed.name, new_name);
  mng_CopyPageName(renamed.holder, sizeof renamed.holder, mng_lock_holder);
  // Files the new record in place of the one under the old name, with mng_lock_holder as its
  // holder.
  mng_AddOrReplacePagelock(old_name, &renamed);

  // The old name is kept for the page searches: the entry takes the new one.
  char old_copy[PAGENAME_LEN];
  // old_name may point into the table entry itself, and renaming the entry would then overwrite
  // the name the page searches need.
  mng_CopyPageName(old_copy, sizeof old_copy, old_name);
  kind->rename(entry, new_name);
  mng_ReplacePage(old_copy, new_name, entry, pagetype, 0);
  // The local table is rewritten only when a track lock exists for the old name. Both searches use
  // the old name because the files still hold it, while the page put in its place comes from the
  // renamed entry.
  if (mng_FindTrackLock(old_copy, pagetype) != -1) mng_ReplacePage(old_copy, new_name, entry, pagetype, 1);
  return 1;
}

bool ReorderPages(int local) {
  LOG_INFO("Reordering pages, please wait...");
  // Only a network rewrite needs the locker file; if it cannot be written, the table is not even
  // opened.
  if (!local && !mng_WriteLockerFile()) return false;
  return rewrite_table(local, "Couldn't open table file to reorder!", "Couldn't open temp table file to reorder!",
                       [](CFILE* in, CFILE* out, const char* table) {
                         std::vector<uint8_t> buffer(MNG_COPY_BUFFER_SIZE);
                         // Each pass walks the whole input again and writes just its own pages,
                         // which groups the output without holding the table in memory. The cost
                         // is ten reads of the file.
                         for (const reorder_pass& pass : REORDER_PASSES) {
                           // Dereferenced without a test, so every type named in REORDER_PASSES
                           // must also have a row in TOOL_KINDS.
                           const tool_kind& kind = *tool_kind_for(pass.type);
                           cf_Seek(in, 0, SEEK_SET);
                           bool whole = walk_pages(in, table, [&](const mng_page_head& head) {
                             if (head.type != pass.type) return;
                             if (read_page(kind, in)) {
                               if (pass.takes()) kind.write(out);
                               // Dropped whether or not this pass took the page; one passed over
                               // here is read again by the other pass for its type.
                               kind.drop();
                             } else if (pass.takes_rejected) {
                               copy_page_unchanged(in, out, head, buffer);
                             }
                           });
                           if (!whole) return false;
                         }
                         return true;
                       });
}

int mng_DeleteTexPageSeries(const char* const* names, int count, int local) {
  bool done =
      rewrite_table(local, "Couldn't open table file to delete texture!",
                    "Couldn't open temp table file to delete texture!", [&](CFILE* in, CFILE* out, const char* table) {
                      std::vector<uint8_t> buffer(MNG_COPY_BUFFER_SIZE);
                      return walk_pages(in, table, [&](const mng_page_head& head) {
                        // Empty pages have no row in TOOL_KINDS, so without this branch the null
                        // test below would leave them out.
                        if (head.type == PAGETYPE_EMPTY) {
                          mng_WriteEmptyPage(out);
                          return;
                        }
                        const tool_kind* kind = tool_kind_for(head.type);
                        if (!kind) return;
                        const char* name = read_page(*kind, in);
                        if (!name) {
                          // A rejected page has no readable name to compare with the list, so it
                          // is kept even if it is a texture.
                          copy_page_unchanged(in, out, head, buffer);
                          return;
                        }
                        bool drop = false;
                        // The type test sits in the loop condition, so a weapon or sound sharing a
                        // listed texture's name is kept. With a count of 0 nothing is dropped and
                        // the table is merely re-encoded.
                        for (int i = 0; i < count && head.type == PAGETYPE_TEXTURE && !drop; i++)
                          drop = strcasecmp(name, names[i]) == 0;
                        if (drop)
                          LOG_DEBUG("Deleting %s (%s).", name, local ? "locally" : "on network");
                        else
                          kind->write(out);
                        kind->drop();
                      });
                    });
  return done ? 1 : 0;
}

bool mng_TransferPages() {
  LOG_INFO("Transferring pages, please wait...");
  if (!mng_WriteLockerFile()) return false;
  cfile_guard in{cf_Open(mng_table_filename, "rb")};
  if (!in) {
    LOG_ERROR("Couldn't open table file to transfer!");
    return false;
  }
  // The name is copied out of the page buffer, since the next page of that kind overwrites it.
  struct named_page {
    uint8_t type;
    char name[PAGENAME_LEN];
  };
  std::vector<named_page> pages;
  bool too_many = false;
  bool whole = walk_pages(in.get(), mng_table_filename, [&](const mng_page_head& head) {
    // Once the limit is passed the walk still runs to the end, but the remaining pages are not
    // decoded.
    if (head.type == PAGETYPE_MEGACELL || too_many) return;
    const tool_kind* kind = tool_kind_for(head.type);
    if (!kind) return;
    const char* name = read_page(*kind, in.get());
    if (!name) return;
    // The 5000th page still fits; the 5001st sets the flag.
    if (pages.size() >= MAX_TRANSFER_PAGES) {
      too_many = true;
    } else {
      named_page page{head.type, {}};
      mng_CopyPageName(page.name, sizeof page.name, name);
      pages.push_back(page);
    }
    kind->drop();
  });
  in.reset();
  // With an incomplete page list, locks of pages that do exist would look unused, so both an
  // overfull and a damaged table end here before any record is dropped.
  if (too_many) {
    LOG_WARNING("The table file holds more than %d pages: no lock record was transferred.", MAX_TRANSFER_PAGES);
    return false;
  }
  if (!whole) return false;
  // The callback returns true to keep a record. Names are compared over the first
  // PAGELOCK_FIELD_LEN characters only, so two that differ beyond that point count as the same
  // page.
  bool done = mng_KeepPagelocks([&](const page_lock& lock) {
    for (const named_page& page : pages)
      if (page.type == lock.type && strncasecmp(page.name, lock.name, PAGELOCK_FIELD_LEN) == 0) return true;
    LOG_WARNING("Found unused lock file %s", lock.name);
    return false;
  });
  if (done) LOG_INFO("Done transferring pages...good luck!");
  return done;
}

// ---- The old-file list ----

void mng_AllocOldFileList() {
  mng_old_files.clear();
  mng_old_files_held = true;
}

void mng_FreeOldFileList() {
  mng_old_files.clear();
  // Clearing a vector keeps its capacity; this asks for the memory to be given back as well.
  mng_old_files.shrink_to_fit();
  mng_old_files_held = false;
}

int mng_FileKindFromExtension(const char* path) {
  // The last dot decides, so "a.bof.wav" is a sound. The whole path is searched, so a name without
  // an extension below a directory such as "x.y/" yields ".y/name" and falls to OLDFILE_OTHER.
  const char* dot = strrchr(path, '.');
  if (!dot) return OLDFILE_OTHER;
  if (strcasecmp(dot, ".bof") == 0) return OLDFILE_MODEL;
  if (strcasecmp(dot, ".bgf") == 0) return OLDFILE_IMAGE;
  if (strcasecmp(dot, ".wav") == 0) return OLDFILE_SOUND;
  if (strcasecmp(dot, ".baf") == 0) return OLDFILE_ANIMATION;
  return OLDFILE_OTHER;
}

bool mng_IsInOldFileList(const char* name) {
  // The kind follows from the name, so comparing it first rules out most mismatches before the
  // string comparison without changing the answer.
  int kind = mng_FileKindFromExtension(name);
  for (const mng_old_file& file : mng_old_files)
    if (file.kind == kind && strcasecmp(file.name, name) == 0) return true;
  return false;
}

// Adds to whatever the list already holds, so mng_AllocOldFileList has to come first when a fresh
// list is wanted. Subdirectories are not entered.
void BuildOldFileList(int64_t cutoff) {
  LOG_INFO("Building old files list!");
  const char* directories[] = {mng_net.models, mng_net.sounds, mng_net.misc,   mng_net.graphics,  mng_net.art,
                               mng_net.music,  mng_net.voice,  mng_net.levels, mng_net.briefings, mng_net.scripts};
  bool full = false;
  for (const char* directory : directories) {
    if (!directory[0]) continue;
    std::error_code ec;
    // A directory that cannot be opened sets the error code, so its loop never starts and the scan
    // moves on to the next directory.
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      int64_t birth, written;
      file_times(it->path(), &birth, &written);
      // Either time being later is enough. With a cutoff of 1000, a file last written at 500 but
      // created on this disk at 1200 is listed; one with both times at 1000 is not.
      if (birth <= cutoff && written <= cutoff) continue;
      std::string name = it->path().filename().string();
      // Skipped rather than shortened, because a shortened name would never match the full one in
      // mng_IsInOldFileList.
      if (name.size() > OLD_FILE_NAME_MAX) {
        LOG_WARNING("Old file %s skipped: its name is longer than %d characters.", name.c_str(), OLD_FILE_NAME_MAX);
        continue;
      }
      if (mng_old_files.size() >= MAX_OLD_FILES) {
        // The flag limits this warning to one per call, however many files are over the limit.
        if (!full) LOG_WARNING("More than %d old files: the rest are not listed.", MAX_OLD_FILES);
        full = true;
        continue;
      }
      mng_old_file file{static_cast<uint8_t>(mng_FileKindFromExtension(name.c_str())), {}};
      mng_CopyPageName(file.name, sizeof file.name, name.c_str());
      mng_old_files.push_back(file);
    }
  }
  LOG_INFO("Found %d old files.", static_cast<int>(mng_old_files.size()));
}

bool mng_IsPageLockedByUser(const page_lock* lock) {
  // While the list is held it alone decides, and no lock query is made. A page missing from it
  // counts as not locked, even though the query below would count a page without a record as this
  // user's.
  if (mng_user_locks_held) {
    for (int i = 0; i < mng_user_lock_count; i++) {
      const page_lock& held = mng_user_locks[i];
      if (held.type == lock->type && strncasecmp(held.name, lock->name, PAGELOCK_FIELD_LEN) == 0) return true;
    }
    return false;
  }
  // mng_TestPageHeldByUser takes a record it may write to, so it gets a copy and the caller's
  // const record stays as it was.
  page_lock query = *lock;
  int answer = mng_TestPageHeldByUser(&query);
  return answer == 1 || answer == 2;
}

void UpdatePrimitive(const char* local_path, const char* net_path, const char* file_name, int pagetype,
                     const char* page_name) {
  // Checked before either path is touched, so a refused name causes no file access at all.
  if (!name_is_safe(file_name)) {
    LOG_ERROR("Refusing to copy %s: a data file name may not hold a path.", file_name);
    return;
  }
  bool out_of_date;
  // With the lock list held and date comparison off, the old-file list answers without looking at
  // either file. Otherwise a missing local file is always fetched, and an existing one only if the
  // network file is there and differs, so a vanished network file leaves the local copy alone.
  if (mng_user_locks_held && !mng_compare_dates)
    out_of_date = mng_IsInOldFileList(file_name);
  else if (path_missing(local_path))
    out_of_date = true;
  else
    out_of_date = !path_missing(net_path) && ddio_FilesDiffer(local_path, net_path);
  if (!out_of_date) return;

  page_lock lock{};
  lock.type = static_cast<uint8_t>(pagetype);
  mng_CopyPageName(lock.name, sizeof lock.name, page_name);
  // Asked only once a copy is due, which spares the lock query for current files. A page this user
  // has locked keeps its local file, so work in progress is not overwritten by the network's
  // version.
  if (mng_IsPageLockedByUser(&lock)) return;
  LOG_DEBUG("Making a local copy of %s for next time.", file_name);
  if (!cf_DuplicateFile(local_path, net_path, true)) LOG_ERROR("Couldn't copy %s to %s!", net_path, local_path);
}
