// Sound pages (type 7): each defines one named sound of the sound table (sound/sound_files.h) with
// the WAV file that holds its samples. Other page kinds get a sound's entry by name through
// mng_LoadSoundByName, which loads a sound defined later in the table file on first use.
#pragma once

#include <cstdint>

#include "sound/sound_files.h"
#include "tables/manage.h"

struct CFILE;

// The version the page writer writes; every version reads alike.
constexpr int16_t SOUND_PAGE_VERSION = 1;

// A sound page in memory: the sound as it will stand in the table, and its WAV file's name.
struct sound_page {
  sound_info sound_struct;
  char raw_name[PAGENAME_LEN];  // the sound file
};

// The page buffer of the table tools: mng_AssignSoundToSoundPage fills it.
extern sound_page mng_sound_page;

// Reads a page body (after its head) into *page, cleared first, and marks it used. 1, or 0 when
// the page is cut short.
int mng_ReadNewSoundPage(CFILE* file, sound_page* page);
// Writes *page as a framed type-7 page, version 1. Raises cfile_error on failure.
void mng_WriteNewSoundPage(CFILE* file, const sound_page* page);
// The older tagged layout, kept for the table tools: the name and file name as 35 raw bytes, then
// the nine values as 4-byte records, up to the end tag 2. The reader takes the file after the type
// byte and starts from a cleared page with import volume 1.0; unknown records are skipped by their
// lengths. 1 at the end tag, 0 when the file ends first.
int mng_ReadSoundPage(CFILE* file, sound_page* page);
// Writes *page in the tagged layout. Raises cfile_error on failure.
void mng_WriteSoundPage(CFILE* file, const sound_page* page);
// Searches the table file being read, from byte position start on, for the sound page of that name
// (case ignored). True with *page filled; false when there is none or the file does not open.
bool mng_FindSpecificSoundPage(const char* name, sound_page* page, int start);
// Copies the page's values into sound entry n (marked used) and loads its sound file. 1; 0 when
// the file did not load (sample_index -1, logged) or n is outside the table.
int mng_AssignSoundPageToSound(const sound_page* page, int n);
// Takes a free entry from 1 up with the new-sound defaults and assigns the page. The entry, or -1
// when none is free or when the sound file did not load (the entry then stays in use).
int mng_AllocSoundForPage(const sound_page* page);
// Fills *page from entry n for the table tools; the file name is "" when the entry has no file.
void mng_AssignSoundToSoundPage(int n, sound_page* page);
// One page of the main table (overlay 0: an entry of the same name stays) or "extra.gam"
// (overlay 1: it is replaced in its slot, its old sound file freed).
void mng_LoadNetSoundPage(CFILE* file, int overlay);
// One page of the local table (replaces or adds, with a track lock) or of the add-on table being
// read (replaces or adds and is recorded in that table's list).
void mng_LoadLocalSoundPage(CFILE* file);
// The entry of a sound by name. A sound not in the table yet is loaded from its page, searched for
// in the table file being read after the page being read from `file` (or from the start when file
// is null). -1 when there is no such page or the sound could not be made (a data error).
int mng_LoadSoundByName(const char* name, CFILE* file);
// Frees sound file entry `file_entry` unless another used sound than `entry` plays it.
void mng_FreeUnsharedSoundFile(int file_entry, int entry);
// Table-tool and add-on helpers of the page kind.
void mng_DiscardSoundPage(CFILE* file);
void mng_CopySoundPage(CFILE* from, CFILE* to);
void mng_ReleaseSoundPage(const char* name, bool free_slot);
int mng_RestoreSoundPage(const char* name, const char* table_name, int position, int source);
bool mng_SoundPageReadable(CFILE* file);
