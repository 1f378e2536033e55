// The two sound tables: the sound-file table of samples read from WAV files, and the sound table of
// named sounds (`sound_info`) that the game plays, each pointing at one sound file. Sound pages fill
// the sound table; the 49 sounds that the code plays by number are moved to entries 0 to 48.
#pragma once

#include <cstddef>
#include <cstdint>

// Entries of each table.
constexpr int MAX_SOUND_FILES = 1000;
constexpr int MAX_SOUNDS = 1000;
// Bytes of a name field (at most 34 characters kept).
constexpr int SOUND_NAME_LEN = 35;
// Characters of a file's base name kept in its stored name (".wav" follows).
constexpr int SOUND_FILE_BASE_LEN = 30;
// The fixed sounds sit in entries 0 to NUM_FIXED_SOUNDS - 1 after RemapFixedSounds.
constexpr int NUM_FIXED_SOUNDS = 49;

// One loaded WAV file. Exactly one buffer is held once its samples are loaded, none before; the
// entry owns them. Buffers are padded with silence so that buffer_samples % 4 == 1, which keeps the
// mixer's read-ahead of up to three samples inside the buffer.
struct sound_file_info {
  char name[SOUND_NAME_LEN];  // base name cut to 30 characters, then ".wav"
  uint8_t used;
  int32_t reserved;        // set to 0 when samples are loaded; not read
  uint8_t* sample_8bit;    // unsigned, 128 silence; new[]-allocated
  int16_t* sample_16bit;   // signed; new[]-allocated
  int32_t buffer_samples;  // samples in the buffer, padding included
  int32_t file_samples;    // samples the file held
};

// `sound_info` flag bits.
constexpr int32_t SPF_LOOPED = 0x01;             // the sound loops
constexpr int32_t SPF_FOLLOWS_OBJECT = 0x04;     // with SPF_LISTENER_UPDATE: linked to the object it plays at
constexpr int32_t SPF_ONCE = 0x10;               // one instance at a time
constexpr int32_t SPF_PLAYS_EXCLUSIVELY = 0x20;  // a new play first stops the running instances
constexpr int32_t SPF_LISTENER_UPDATE = 0x80;    // re-placed every frame (set for new entries)
constexpr int32_t SPF_ONCE_PER_OBJ = 0x100;      // at most one instance per object

// One named sound.
struct sound_info {
  char name[SOUND_NAME_LEN];
  uint8_t used;
  int32_t sample_index;  // sound-file entry, -1 when the file did not load
  int32_t loop_start;    // first sample of the loop
  int32_t loop_end;      // last sample of the loop, inclusive
  int32_t flags;         // SPF_ bits; others are kept for the page writer
  float max_distance;    // not heard at or beyond
  float min_distance;    // full volume within
  int32_t inner_cone_angle;
  int32_t outer_cone_angle;
  float outer_cone_volume;
  float import_volume;  // factor applied to the samples when they are loaded
  uint8_t page_source;  // the table file the sound's page came from (a page_source of the table manager)
};

// The sound-file table and its count of used entries.
extern sound_file_info SoundFiles[MAX_SOUND_FILES];
extern int Num_sound_files;
// The sound table and its count of used entries.
extern sound_info Sounds[MAX_SOUNDS];
extern int Num_sounds;

// The fixed sound names, in slot order ("Drop unknown " ends with a blank).
extern const char* const Fixed_sound_names[NUM_FIXED_SOUNDS];

// ---- Sound-file table ----

// Registers a WAV file (only checks that it can be opened; samples are read later) and returns its
// entry; a used entry of the same stored name is returned at once. -1 (logged as an error) when the
// table is full, the name has no 3-character extension, it is not "wav" or the file cannot be opened.
int LoadSoundFile(const char* name, float import_volume);
// With load_samples false only checks that the file opens. Otherwise reads the WAV file's samples
// into the entry, scaled by volume * 0.5 and stored as 16-bit (high_quality) or 8-bit samples; any
// samples the entry held are released first. False (with a warning naming the file, no samples
// held) for a missing file or any WAV this loader refuses. A bad entry number is false.
bool SoundLoadWaveFile(const char* path, float volume, int entry, bool high_quality, bool load_samples);
// What SoundLoadWaveFile does with the file's bytes once read: parses, converts and stores them in
// the entry (any samples it held are released first). path only names the file in messages. Never
// reads outside [data, data + size).
bool SoundLoadWaveData(const uint8_t* data, size_t size, const char* path, float volume, int entry, bool high_quality);
// The name of a WAV format tag ("WAVE_FORMAT_ADPCM"), for the messages that refuse a format.
const char* SoundFormatTagName(int tag);
// Frees the entry: stops every mixer slot that plays its samples, frees them, clears the name and
// the used mark and lowers the count. An entry that is not used, or out of range, is left alone.
void FreeSoundFile(int entry);
// Stops the mixer slots that play the entry's samples and frees the samples; the entry stays
// registered, so they are read again at the next play. Out of range or unused: nothing.
void FreeSoundData(int entry);
// The first free entry from 0, cleared, marked used and counted; -1 when all are used.
int TakeSoundFileSlot();
// The used entry whose name equals name without regard to case, or -1 (also for null).
int FindSoundFile(const char* name);
// The next used entry after n (n+1 .. 999, then 0 .. n-1); n when only n is used; -1 when none is.
int NextUsedSoundFile(int n);
// The previous used entry (n-1 .. 0, then 999 .. n+1); n when only n is used; -1 when none is.
int PrevUsedSoundFile(int n);
// Writes the path's base name without its extension, cut to 30 characters, followed by ".wav",
// into out (SOUND_NAME_LEN bytes).
void MakeSoundFileName(const char* path, char out[SOUND_NAME_LEN]);

// ---- Sound table ----

// Frees every sound and sound file (samples included, after stopping the mixer slots that play
// them): all entries free with empty names, sound flags 0, both counts 0.
void ClearSoundTables();
// The first free entry from 1 to 999 with the new-entry values (flags 0x80, distances 256 and 10,
// cone 360/360/1.0, import volume 1.0, sample_index 0), counted; -1 when none is free.
int TakeSoundSlot();
// Marks the entry free, clears its name and flags and lowers the count. Out of range or unused: nothing.
void ReleaseSound(int entry);
// The lowest used entry whose name equals name without regard to case, or -1 (also for null).
int FindSoundName(const char* name);
// As NextUsedSoundFile / PrevUsedSoundFile, over the sound table.
int NextUsedSound(int n);
int PrevUsedSound(int n);

// ---- Fixed sounds ----

// Moves each fixed sound to its slot (0 to 48), swapping with whatever sound holds the slot, and
// rewrites every reference through RemapSoundIndex. Run once after the table files are read.
void RemapFixedSounds();
// Rewrites every stored reference to sound old_index as new_index in the tables whose owners set a
// hook (SetSoundRemapHook). Sound numbers are 0 to 1000; 1000 is a parking value no entry has.
void RemapSoundIndex(int old_index, int new_index);

// The data tables that refer to sounds by number, one remap hook each.
enum sound_remap_table {
  SOUND_REMAP_WEAPONS,      // the sound fields of the weapon records in use
  SOUND_REMAP_OBJECT_INFO,  // generic object kinds: own sounds, AI, battery fire sounds, animation states
  SOUND_REMAP_SHIPS,        // ships: battery fire sounds and the two per-weapon sound lists
  SOUND_REMAP_DOORS,        // open and close sounds of the used door kinds
  SOUND_REMAP_TEXTURES,     // the sound of every used texture
  NUM_SOUND_REMAP_TABLES
};
// Replaces every sound field equal to old_index by new_index in the owner's table. 16-bit battery
// fire sounds compare as unsigned values, other fields as signed.
using sound_remap_hook = void (*)(int old_index, int new_index);
// Installs the owner's hook for one table (null removes it: the table is skipped). A table number
// out of range is ignored.
void SetSoundRemapHook(int table, sound_remap_hook hook);
