// The lightmap-entry record: a rectangle of texels in a lightmap and where it lies in the world.
// The world's lighting fills a pool of them (world/lightmap_info.h); lightmapped model drawing
// reads the pool through the pointer in an object's model record.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

constexpr int MAX_LIGHTMAP_ENTRIES = 65534;  // records of the pool
constexpr uint16_t LME_NONE = 0xFFFF;        // "no entry" wherever an entry index is stored

// A rectangle of texels in a lightmap and where it lies in the world.
struct lightmap_entry {
  uint8_t x_spacing;  // world units covered by one texel column
  uint8_t y_spacing;  // world units covered by one texel row
  uint16_t lightmap;  // handle of the lightmap holding the texels
  vector upper_left;  // world position of the outer corner of texel (0, 0)
  vector normal;      // unit normal of the plane
  uint8_t width;      // in texels
  uint8_t height;
  uint8_t x;         // column of texel (0, 0) inside the lightmap
  uint8_t y;         // row of texel (0, 0) inside the lightmap
  uint8_t used;      // use count; 0: the record is free
  uint16_t dynamic;  // save slot of the static texels during a frame's dynamic lighting, 0xFFFF none
  int16_t spec_map;  // specular map handle, -1 none
  uint8_t type;      // kind byte given by the creator
};
