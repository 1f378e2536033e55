// Ambient sound patterns: the table of up to 100 patterns read from "ambient.dat" at start-up, each
// a list of sounds chosen at random by weight and played without position at random intervals
// while the viewer is in a room that names the pattern; and the writer of the same file.
#pragma once

#include <cstdint>

struct CFILE;

constexpr int MAX_AMBIENT_SOUND_PATTERNS = 100;
// Bytes of a pattern's name field (at most 34 characters kept).
constexpr int AMBIENT_PATTERN_NAME_LEN = 35;

// One sound of a pattern.
struct ambient_pattern_sound {
  int32_t sound;  // sound-table entry, -1 when no used entry has the file's name
  float min_volume;
  float max_volume;
  int32_t percent;  // chance in percent; a pattern's percents add up to 100
};

// One pattern.
struct ambient_sound_pattern {
  char name[AMBIENT_PATTERN_NAME_LEN];  // empty: dropped at start-up
  float min_delay;                      // seconds between two sounds, at least
  float max_delay;                      // and at most
  int32_t num_sounds;                   // 0: silent
  ambient_pattern_sound* sounds;        // num_sounds entries (new[]), null when none
  float delay;                          // seconds until the next sound
};

// The table and its count.
extern ambient_sound_pattern Ambient_sound_patterns[MAX_AMBIENT_SOUND_PATTERNS];
extern int Num_ambient_sound_patterns;

// Empties the table (lists freed) and reads "ambient.dat" through the file layer. A missing file,
// a wrong magic or a version above 0 leaves it empty.
void ReadAmbientData();
// Empties the table and reads it from an open file ("ASPF", version, patterns). At most 100
// patterns are kept; a negative count of patterns or sounds reads as 0 (logged); a file cut short
// keeps the patterns read whole. Sound names are looked up in the sound table. Raises what the
// file layer raises.
void ReadAmbientFile(CFILE* file);
// Frees every pattern's sound list and sets the count to 0.
void FreeAmbientSoundData();
// At start-up: frees the table at exit, reads "ambient.dat" (a file-layer error is logged and
// leaves what was read whole) and drops the patterns with empty names.
void InitAmbientSounds();
// At each level's start: a random first delay for every pattern and its percents made to add up to 100.
void InitAmbientSoundPatterns();
// Each game frame: advances and plays the pattern of the viewer's room (nothing outdoors, without
// a viewer or for a room without a pattern).
void DoAmbientSounds();
// Counts the pattern's delay down by the frame time and, when it runs out, plays one of its sounds
// and draws the next delay. An index outside the table does nothing.
void PlayAmbientSoundPattern(int index);
// The first pattern of that name (case ignored); -1 for null, an empty name or none.
int FindAmbientSoundPattern(const char* name);
// The pattern of an index, null outside the table.
ambient_sound_pattern* GetAmbientSoundPattern(int index);
// Writes the table to "ambient.dat" in data/misc under the base directory; nothing when the file
// cannot be opened. Raises what the file layer raises.
void WriteAmbientData();
// Writes the table to an open file in the layout ReadAmbientFile reads; a sound of -1 (or none of
// the table) is written as an empty name.
void WriteAmbientFile(CFILE* file);
