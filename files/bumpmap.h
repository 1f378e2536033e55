// Bump maps: per-texture arrays of 16-bit values that the texture code computes, in a fixed table
// of 500 slots handed out from a stack of free slot numbers.
#pragma once

#include <cstdint>

constexpr int MAX_BUMPMAPS = 500;       // slots of the table
constexpr uint16_t BUMP_NONE = 0xFFFF;  // "no bump map" handle
constexpr int MAX_BUMPMAP_SIZE = 256;   // largest width or height

constexpr uint8_t BUMPF_USED = 0x01;     // the slot is in use
constexpr uint8_t BUMPF_CHANGED = 0x02;  // set with BUMPF_USED by allocation

struct bumpmap {
  uint16_t* data;      // width x height 16-bit values, written by the texture code
  int16_t cache_slot;  // -1 none
  uint16_t width;      // kept in 16 bits so that 256 stays 256
  uint16_t height;
  uint8_t flags;  // BUMPF_ bits
};

// The table, indexed by bump-map handle.
extern bumpmap GameBumpmaps[MAX_BUMPMAPS];

// Every slot free, the stack full (slot 0 first); registers bump_ShutdownBumpmaps at exit once.
void bump_InitBumpmaps();
// Releases every slot in use.
void bump_ShutdownBumpmaps();
// The next free slot with width x height x 2 bytes of data, flags BUMPF_USED | BUMPF_CHANGED.
// BUMP_NONE when no slot is free, a side is outside 0 .. 256, or memory runs out (the slot then
// goes back to the stack).
uint16_t bump_AllocBumpmap(int width, int height);
// Frees the data and returns the slot to the stack; a slot not in use does nothing.
void bump_ReleaseBumpmap(uint16_t handle);
// The data of a slot in use, else null.
uint16_t* bump_GetData(uint16_t handle);
// The stored width or height (0 for a handle out of range).
int bump_GetWidth(uint16_t handle);
int bump_GetHeight(uint16_t handle);
