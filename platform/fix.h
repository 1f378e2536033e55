// Fixed-point angles: 0x10000 is one full turn. Three lookup tables, built once at start-up,
// turn angles into sines and cosines and floats back into angles; nothing here calls the math
// library after the tables are built.
#pragma once

#include <cstdint>

// An angle in 1/65536 of a full turn (0x4000 a quarter turn); it wraps naturally.
typedef uint16_t angle;

// sin(i/256 turn) for i = 0 .. 320; the 64 entries past 256 serve the cosine.
extern float angle_SinTable[321];
// asin(i/256) and acos(i/256) as angles for i = 0 .. 255; entry 256 repeats entry 255.
extern angle angle_AsinTable[257];
extern angle angle_AcosTable[257];

// Fills the three tables. Must run before the first lookup; running it again changes nothing.
void angle_InitTables();

// Sine and cosine by linear interpolation between table entries i = a >> 8 and i + 1 (64 entries
// further on for the cosine), blended in double and rounded once. Inline: they run in every
// per-frame orientation and rendering path.
inline float angle_Sin(angle a) {
  const int i = a >> 8;
  const double lo = angle_SinTable[i], hi = angle_SinTable[i + 1];
  return static_cast<float>(lo + (hi - lo) * (a & 0xFF) / 256.0);
}
inline float angle_Cos(angle a) {
  const int i = (a >> 8) + 64;
  const double lo = angle_SinTable[i], hi = angle_SinTable[i + 1];
  return static_cast<float>(lo + (hi - lo) * (a & 0xFF) / 256.0);
}

// The angle whose sine is x (0 .. 0x4000 or 0xC000 .. 0xFFFF). |x| >= 1 gives 0x4000 or 0xC000;
// NaN gives 0.
angle angle_Asin(float x);
// The angle whose cosine is x, 0 .. 0x8000. |x| >= 1 gives 0 or 0x8000; NaN gives 0.
angle angle_Acos(float x);
// The angle of the direction (c, s): the cosine comes first. (0, 0) and NaN give 0.
angle angle_Atan2(float c, float s);
