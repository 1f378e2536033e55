// Lightmaps: small 16-bit images of precomputed light for room faces, terrain and lit model faces,
// in a fixed table of 65534 slots handed out from a stack of free slot numbers. The level data
// allocates them, the dynamic lighting writes into them and marks what it changed, the renderer
// uploads them as square textures.
#pragma once

#include <cstdint>

constexpr int MAX_LIGHTMAPS = 65534;    // slots of the table
constexpr uint16_t LM_NONE = 0xFFFF;    // "no lightmap" handle
constexpr int MAX_LIGHTMAP_SIZE = 256;  // largest width or height

// Lightmap flags.
constexpr uint8_t LF_CHANGED = 0x01;     // pixels changed: upload again
constexpr uint8_t LF_RECT_VALID = 0x02;  // the changed area holds an area (widen, not replace)
constexpr uint8_t LF_BRAND_NEW = 0x08;   // the renderer must create the texture anew

struct lightmap {
  uint16_t width;  // pixels; 1 .. 256 (kept in 16 bits so that 256 stays 256)
  uint16_t height;
  uint16_t* pixels;      // width x height 1-5-5-5 pixels, row by row; not initialised
  int16_t ref_count;     // 0 marks a free slot
  uint8_t flags;         // LF_ bits
  int16_t cache_slot;    // -1 none
  uint16_t square_size;  // smallest power of two from 2 to 256 holding both sides
  uint8_t changed_left;  // the area the dynamic lighting changed since the last upload
  uint8_t changed_top;
  uint8_t changed_right;
  uint8_t changed_bottom;
};

// The table, indexed by lightmap handle.
extern lightmap GameLightmaps[MAX_LIGHTMAPS];

// Every slot free, the stack full (slot 0 first); registers lm_ShutdownLightmaps at exit once.
void lm_InitLightmaps();
// Releases every slot until its reference count is 0.
void lm_ShutdownLightmaps();
// The next free slot with width x height uninitialised pixels, reference count 1, flags
// LF_CHANGED | LF_BRAND_NEW. LM_NONE when no slot is free, a side is outside 0 .. 256, or memory
// runs out (the slot then goes back to the stack).
uint16_t lm_AllocLightmap(int width, int height);
// Drops one reference; at 0 frees the pixels and returns the slot to the stack. A free slot or
// a handle out of range does nothing.
void lm_ReleaseLightmap(uint16_t handle);
// Width or height; -1 for a free slot.
int lm_GetWidth(uint16_t handle);
int lm_GetHeight(uint16_t handle);
// The pixels; null for a free slot.
uint16_t* lm_GetPixels(uint16_t handle);
// The square texture side for a lightmap of that size: 2 .. 256, 2 when both are 0 or the larger
// exceeds 256.
int lm_SquareSize(int width, int height);
