// The terrain megacells: named blocks of up to 8 x 8 terrain cells, each naming a texture, that
// the level designer paints onto the terrain in one piece. 100 slots, filled from megacell pages.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MAX_MEGACELLS = 100;      // slots of the table
constexpr int MEGACELL_NAME_LEN = 35;   // bytes of a megacell name with its NUL
constexpr int MAX_MEGACELL_WIDTH = 8;   // cells across
constexpr int MAX_MEGACELL_HEIGHT = 8;  // cells down
constexpr int MEGACELL_CELLS = MAX_MEGACELL_WIDTH * MAX_MEGACELL_HEIGHT;

struct megacell {
  char name[MEGACELL_NAME_LEN];      // NUL-terminated, compared without case
  uint8_t width;                     // cells across, 8 when allocated
  uint8_t height;                    // cells down, 8 when allocated
  int16_t textures[MEGACELL_CELLS];  // texture of each cell, row by row; 0 none
  uint8_t page_bytes[9];             // further bytes a page carries; zero, not interpreted
  uint8_t used;                      // 1 while the slot holds a megacell
};
static_assert(offsetof(megacell, textures) == 38 && sizeof(megacell) == 176,
              "the megacell record with the 64 names makes the 2416-byte page record");

// The table, indexed by slot, and the number of slots in use.
extern megacell Megacells[MAX_MEGACELLS];
extern int Num_megacells;

// Every slot unused with an empty name; Num_megacells 0.
void InitMegacells();
// The lowest free slot: zeroed, used 1, width and height 8, counted. -1 when all 100 are in use.
int AllocMegacell();
// Marks slot n unused with an empty name and lowers the count. A slot outside the table or not in
// use changes nothing.
void FreeMegacell(int n);
// The next used slot after n, wrapping around; n itself when none other; 0 when the table is empty.
int GetNextMegacell(int n);
// The previous used slot before n, wrapping around; n itself when none other; 0 when empty.
int GetPrevMegacell(int n);
// The lowest used slot of that name (case ignored), or -1.
int FindMegacellByName(const char* name);
