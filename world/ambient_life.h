// Ambient life: a level's settings for up to six kinds of ambient creature (limits, a count drawn
// at random between them, a time stamp and a node list per kind), read from and written in the
// level file's LIFE chunk layout.
#pragma once

#include <cstdint>

struct CFILE;

constexpr int MAX_AL_TYPES = 6;      // slots of the table
constexpr int MAX_AL_NODES = 130;    // nodes (and the overall limit) per slot
constexpr int AL_NAME_BUFFER = 256;  // bytes of a slot's name kept by the reader, zero included

// GetAmbientLifeValue / SetAmbientLifeValue selectors.
constexpr int ALI_TYPE = 0;   // object-info number (signed 32-bit)
constexpr int ALI_TOTAL = 1;  // overall limit
constexpr int ALI_MAX = 2;    // upper limit of the count
constexpr int ALI_MIN = 3;    // lower limit of the count
constexpr int ALI_FLAGS = 4;  // stored, not interpreted

// The table, one entry per slot in each array.
struct ambient_life {
  int32_t type[MAX_AL_TYPES];   // object-info number of the slot's kind, -1 empty
  uint8_t total[MAX_AL_TYPES];  // overall limit, at most 130
  uint8_t max[MAX_AL_TYPES];    // upper limit of the count
  uint8_t min[MAX_AL_TYPES];    // lower limit of the count
  uint8_t flags[MAX_AL_TYPES];  // stored with the slot
  uint8_t num_nodes[MAX_AL_TYPES];
  int32_t nodes[MAX_AL_TYPES][MAX_AL_NODES];
  uint8_t count[MAX_AL_TYPES];  // current count, drawn between min and max
  float time[MAX_AL_TYPES];     // game time of the last draw
};

// The program's one table (emptied at program start).
extern ambient_life AmbientLifeTable;

// Empties the table: types -1, everything else 0.
void ResetAmbientLife();
// Reads the LIFE chunk body into the table. Names longer than AL_NAME_BUFFER - 1 bytes and
// nodes past MAX_AL_NODES are read and dropped; values past the end of a cut-short chunk read as 0.
void ReadAmbientLifeChunk(CFILE* file);
// Writes the table in the LIFE chunk layout with present = 1.
void SaveAmbientLife(CFILE* file);
// Draws the count of every slot, empties its node list and stamps it with the game time.
void RandomizeAmbientLife();
// Draws the count of one slot (0..5; others do nothing).
void RandomizeAmbientLifeSlot(int slot);
// The selected field of a slot; 0 for a bad slot or selector.
int32_t GetAmbientLifeValue(int slot, int selector);
// Stores the field, clamps total <= 130, max <= total, min <= max and draws the count. A bad
// slot or selector does nothing.
void SetAmbientLifeValue(int slot, int selector, int32_t value);
