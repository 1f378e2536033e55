// Sound pages: the reader and writer of the page body, the search of a table file for a named
// sound page, the assignment of a page to a sound entry, the loaders of the table files and of
// add-on tables, and the load by name that other page kinds use.
#include "tables/soundpage.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "files/cfile.h"
#include "platform/log.h"
#include "tables/addon.h"
#include "common/datacheck.h"
#include "tables/pages_local.h"

sound_page mng_sound_page;

namespace {

void copy_name(char* dest, const char* text) {
  size_t n = strnlen(text, PAGENAME_LEN - 1);
  memcpy(dest, text, n);
  dest[n] = 0;
}

bool in_table(int n) { return n >= 0 && n < MAX_SOUNDS; }

// Reads a page for a loader; logs and returns false when the page is cut short.
bool read_for_loader(CFILE* file, sound_page* page) {
  if (mng_ReadNewSoundPage(file, page)) return true;
  LOG_WARNING("Could not load soundpage named %s!", page->sound_struct.name);
  return false;
}

// Frees the sound file of a used entry that is about to be replaced or released.
void release_file_of(int n) {
  if (Sounds[n].sample_index >= 0) mng_FreeUnsharedSoundFile(Sounds[n].sample_index, n);
  Sounds[n].sample_index = -1;
}

// Makes an entry for a page; *entry receives the entry even when its file did not load.
int alloc_sound(const sound_page* page, int* entry) {
  *entry = TakeSoundSlot();
  if (*entry < 0) return -1;
  Sounds[*entry].page_source = static_cast<uint8_t>(mng_CurrentPageSource());
  return mng_AssignSoundPageToSound(page, *entry) ? *entry : -1;
}

// The page body's fields in file order. Every version holds the same fields.
template <class IO>
bool transfer_sound_page(IO& io, mng_rec<IO, sound_page>& page) {
  auto& s = page.sound_struct;
  int16_t version = SOUND_PAGE_VERSION;
  io.i16(version);
  io.str(s.name, sizeof s.name);
  io.str(page.raw_name, sizeof page.raw_name);
  io.i32(s.flags);
  io.i32(s.loop_start);
  io.i32(s.loop_end);
  io.f32(s.outer_cone_volume);
  io.i32(s.inner_cone_angle);
  io.i32(s.outer_cone_angle);
  io.f32(s.max_distance);
  io.f32(s.min_distance);
  io.f32(s.import_volume);
  return io.finish();
}

}  // namespace

int mng_ReadNewSoundPage(CFILE* file, sound_page* page) {
  memset(page, 0, sizeof *page);
  mng_page_reader in(file);
  if (!transfer_sound_page(in, *page)) return 0;
  page->sound_struct.used = 1;
  return 1;
}

void mng_WriteNewSoundPage(CFILE* file, const sound_page* page) {
  int length_pos = StartManagePage(file, PAGETYPE_SOUND);
  mng_page_writer out(file);
  transfer_sound_page(out, *page);
  EndManagePage(file, length_pos);
}

bool mng_FindSpecificSoundPage(const char* name, sound_page* page, int start) {
  const char* table_name;
  CFILE* file = mng_OpenSearchTable(&table_name);
  if (!file) {
    LOG_ERROR("Couldn't open table file to find sound!");
    return false;
  }
  if (start > 0) cf_Seek(file, start, SEEK_SET);
  int found = mng_SearchPages(file, table_name, PAGETYPE_SOUND, name, [page](CFILE* f) -> const char* {
    return mng_ReadNewSoundPage(f, page) ? page->sound_struct.name : nullptr;
  });
  cf_Close(file);
  return found != 0;
}

int mng_AssignSoundPageToSound(const sound_page* page, int n) {
  if (!in_table(n)) return 0;
  const sound_info& from = page->sound_struct;
  sound_info& s = Sounds[n];
  copy_name(s.name, from.name);
  s.used = 1;
  s.loop_start = from.loop_start;
  s.loop_end = from.loop_end;
  s.flags = from.flags;
  s.max_distance = from.max_distance;
  s.min_distance = from.min_distance;
  s.inner_cone_angle = from.inner_cone_angle;
  s.outer_cone_angle = from.outer_cone_angle;
  s.outer_cone_volume = from.outer_cone_volume;
  s.import_volume = from.import_volume;
  s.sample_index = LoadSoundFile(page->raw_name, from.import_volume);
  if (s.sample_index >= 0) return 1;
  LOG_ERROR("Couldn't load file '%s' in AssignSoundPage...", page->raw_name);
  return 0;
}

int mng_AllocSoundForPage(const sound_page* page) {
  int entry;
  return alloc_sound(page, &entry);
}

void mng_AssignSoundToSoundPage(int n, sound_page* page) {
  memset(page, 0, sizeof *page);
  if (!in_table(n)) return;
  page->sound_struct = Sounds[n];
  int f = Sounds[n].sample_index;
  if (f >= 0 && f < MAX_SOUND_FILES && SoundFiles[f].used) copy_name(page->raw_name, SoundFiles[f].name);
}

void mng_FreeUnsharedSoundFile(int file_entry, int entry) {
  for (int i = 0; i < MAX_SOUNDS; i++)
    if (i != entry && Sounds[i].used && Sounds[i].sample_index == file_entry) return;
  FreeSoundFile(file_entry);
}

void mng_LoadNetSoundPage(CFILE* file, int overlay) {
  sound_page page;
  if (!read_for_loader(file, &page)) return;
  int n = FindSoundName(page.sound_struct.name);
  if (n < 0) {
    mng_AllocSoundForPage(&page);
    return;
  }
  // Main table: the first page of a name wins. "extra.gam": it replaces the entry.
  if (!overlay) return;
  LOG_DEBUG("OVERLAYING SOUND %s", page.sound_struct.name);
  release_file_of(n);
  mng_AssignSoundPageToSound(&page, n);
  Sounds[n].page_source = static_cast<uint8_t>(mng_CurrentPageSource());
}

void mng_LoadLocalSoundPage(CFILE* file) {
  sound_page page;
  if (!read_for_loader(file, &page)) return;
  const char* name = page.sound_struct.name;
  int n = FindSoundName(name);
  if (n >= 0 && mng_current_addon_table != -1 &&
      mng_FindAddonPage(mng_current_addon_table, PAGETYPE_SOUND, name) != -1) {
    LOG_DEBUG("SoundPage: %s previously loaded", name);
    return;
  }
  if (!mng_AddonMayTake(page.raw_name, page.sound_struct.name)) return;
  if (n >= 0) {
    int record_source = Sounds[n].page_source;
    release_file_of(n);
    mng_AssignSoundPageToSound(&page, n);
    Sounds[n].page_source = static_cast<uint8_t>(mng_CurrentPageSource());
    mng_RecordReplacingPage(PAGETYPE_SOUND, name, record_source);
    return;
  }
  int entry;
  alloc_sound(&page, &entry);
  mng_RecordNewPage(PAGETYPE_SOUND, name, entry);
}

int mng_LoadSoundByName(const char* name, CFILE* file) {
  int n = FindSoundName(name);
  if (n >= 0) return n;
  sound_page page;
  if (!mng_FindSpecificSoundPage(name, &page, file ? mng_PageEndOf(file) : 0)) return -1;
  if (!mng_AddonMayTake(page.raw_name, page.sound_struct.name)) return -1;
  int entry;
  n = alloc_sound(&page, &entry);
  if (n < 0) mng_ReportDataError("Cannot load sound <%s>, wav file <%s>\n", page.sound_struct.name, page.raw_name);
  if (mng_current_addon_table != -1 && entry >= 0)
    mng_PushAddonPage(PAGETYPE_SOUND, page.sound_struct.name, ADDON_OVERLAY_NEW);
  return n;
}

void mng_DiscardSoundPage(CFILE* file) {
  sound_page scratch;
  mng_ReadNewSoundPage(file, &scratch);
}

void mng_CopySoundPage(CFILE* from, CFILE* to) {
  if (mng_ReadNewSoundPage(from, &mng_sound_page)) mng_WriteNewSoundPage(to, &mng_sound_page);
}

bool mng_SoundPageReadable(CFILE* file) {
  sound_page scratch;
  return mng_ReadNewSoundPage(file, &scratch) != 0;
}

void mng_ReleaseSoundPage(const char* name, bool free_slot) {
  int n = FindSoundName(name);
  if (n < 0) return;
  release_file_of(n);
  if (!free_slot) return;
  ReleaseSound(n);
  Sounds[n].sample_index = -1;
}

int mng_RestoreSoundPage(const char* name, const char* table_name, int position, int source) {
  int n = FindSoundName(name);
  if (n < 0) return 0;
  CFILE* file = cf_Open(table_name, "rb");
  if (!file) return 0;
  if (position > 0) cf_Seek(file, position, SEEK_SET);
  sound_page page;
  int found = mng_SearchPages(file, table_name, PAGETYPE_SOUND, name, [&page](CFILE* f) -> const char* {
    return mng_ReadNewSoundPage(f, &page) ? page.sound_struct.name : nullptr;
  });
  cf_Close(file);
  if (!found) return 0;
  // A sound whose file is missing is restored as it stood after start-up: in use, without samples.
  mng_AssignSoundPageToSound(&page, n);
  Sounds[n].page_source = static_cast<uint8_t>(source);
  return 1;
}
