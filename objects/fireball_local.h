// What the fireball code shares with its tests: the grey spark's pixel conversion.
#pragma once

#include <cstdint>

// The grey of a 1-5-5-5 pixel by its brightness, opaque; the green-only key colour 0x07E0 becomes 0.
uint16_t FireballGreyPixel(uint16_t p);
