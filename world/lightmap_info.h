// Lightmap entries: rectangles of lightmap texels that light one plane of the world (faces of a
// room, faces of a lightmapped model), in a fixed pool of 65534 records named by 16-bit index
// (0xFFFF none), with use counts, and the two texel filters the lighting tools run over them.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"
#include "render/lightmap_entry.h"

// The pool (null before InitLightmapEntryPool and on a dedicated server).
extern lightmap_entry* Lightmap_entries;
// Entry indices: positions Num_lightmap_entries and up are free (last freed, first taken).
extern uint16_t* Lightmap_entry_free_list;
// Entries taken.
extern int32_t Num_lightmap_entries;

// Texel colour helpers: bit 15 marks a texel in use, then 5 bits each of red, green and blue.
constexpr uint16_t LM_TEXEL_USED = 0x8000;
// 8-bit r, g, b to a used texel.
inline uint16_t LM_PackTexel(int r, int g, int b) {
  return static_cast<uint16_t>(0x8000 | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
// 8-bit r, g, b to 0xRRGGBB.
inline uint32_t LM_PackRGB(int r, int g, int b) { return static_cast<uint32_t>((r << 16) | (g << 8) | b); }
// Channels of 0xRRGGBB.
inline int LM_Red(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
inline int LM_Green(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
inline int LM_Blue(uint32_t c) { return static_cast<int>(c & 0xFF); }
// 8-bit r, g, b to 15 bits without the use bit.
inline uint16_t LM_Pack15(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
// A 15-bit colour to 0xRRGGBB.
inline uint32_t LM_15ToRGB(uint16_t c) {
  return static_cast<uint32_t>((((c >> 10) & 31) << 19) | (((c >> 5) & 31) << 11) | ((c & 31) << 3));
}

// Start-up: allocates the pool and free list (0..65533 in order), nothing taken; registers
// FreeLightmapEntryPool at exit once. Does nothing on a dedicated server.
void InitLightmapEntryPool();
// Frees the pool and the free list (either may be absent) and forgets both.
void FreeLightmapEntryPool();
// Takes the next free entry (zeroed; width, height, type, used 1, dynamic 0xFFFF, spec_map -1);
// with own_lightmap a lightmap of width x height cleared texels is allocated for it (LM_NONE kept
// when that fails). -1 when every entry is taken, there is no pool, or a side is outside 0..255.
int AllocLightmapEntry(int width, int height, uint8_t type, bool own_lightmap);
// Drops one use; at 0 releases the lightmap reference and returns the index. Nothing on a
// dedicated server, without a pool, for an index out of range, or for a free record.
void FreeLightmapEntry(int index);
// Takes the next free index for a reader that fills every field itself; -1 when every entry is
// taken or there is no pool.
int TakeLightmapEntryIndex();
// Width or height of a record in use; 0 for a free record or a bad index.
int LightmapEntryWidth(int index);
int LightmapEntryHeight(int index);
// Fills the unused texels next to used ones of every entry of that type with their neighbours'
// average colour.
void ShadeLightmapEntryEdges(uint8_t type);
// Replaces every used texel of every entry of that type with the average of itself and its used
// neighbours.
void BlurLightmapEntries(uint8_t type);
