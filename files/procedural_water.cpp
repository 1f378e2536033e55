// The water effect of procedural textures: a 128 x 128 field of signed 16-bit heights that the
// texture's elements disturb and that ripples from one evaluation to the next, drawn by displacing
// the texture's own image by the slopes (and, when lit, shading it through two light tables).
#include <algorithm>
#include <cmath>
#include <utility>

#include "files/bitmap.h"
#include "files/procedural.h"
#include "files/procedural_local.h"
#include "files/texture.h"
#include "common/game_time.h"
#include "platform/fix.h"
#include "platform/gamerand.h"
#include "platform/timer.h"

// Both tables are zero until BuildWaterLightTables has run; lit drawing before that would write 0
// for every pixel.
uint8_t Water_light_low[WATER_LIGHT_LEVELS][256];
uint16_t Water_light_high[WATER_LIGHT_LEVELS][256];

namespace {

constexpr int FIELD_CELLS = PROC_SIZE * PROC_SIZE;
constexpr int FIELD_MASK = PROC_SIZE - 1;
constexpr int STAMP_HEIGHT = 200;

// EvaluateWater accepts kinds by the range WATER_DISC to WATER_LARGE_DROPS, so the values must
// stay contiguous.
enum : uint8_t { WATER_DISC = 1, WATER_DOME = 2, WATER_SMALL_DROPS = 3, WATER_LARGE_DROPS = 4 };

int cell(int x, int y) { return (y & FIELD_MASK) * PROC_SIZE + (x & FIELD_MASK); }

// Elements with the same frequency take turns by their index.
bool frequency_due(const procedural_element& e, int index) {
  // Tested first, as the remainder below would divide by zero. With frequency 4, element 1 acts on
  // frames 3, 7 and 11, element 2 on frames 2, 6 and 10. The 64-bit sum cannot overflow.
  if (e.frequency == 0) return true;
  return (static_cast<int64_t>(index) + Frame_count) % e.frequency == 0;
}

// Calls add(cell index, dx, dy) for every cell inside the disc of radius e.size around the element
// that is not on the border rows and columns.
template <typename Add>
void for_disc_cells(const procedural_element& e, Add add) {
  // The disc is clipped at the border instead of wrapping. The rim itself is excluded, so radius 0
  // touches no cell and radius 1 just the centre.
  int r = e.size;
  for (int dy = -r; dy <= r; dy++) {
    int y = e.y1 + dy;
    if (y < 1 || y > PROC_SIZE - 2) continue;
    for (int dx = -r; dx <= r; dx++) {
      int x = e.x1 + dx;
      if (x < 1 || x > PROC_SIZE - 2 || dx * dx + dy * dy >= r * r) continue;
      add(y * PROC_SIZE + x, dx, dy);
    }
  }
}

void add_height(int16_t& h, int amount) { h = static_cast<int16_t>(h + amount); }

void stamp(int16_t* heights) {
  if (Water_stamp_image < 1) return;
  int w = bm_GetWidth(Water_stamp_image), h = bm_GetHeight(Water_stamp_image);
  const uint16_t* pixels = bm_GetPixels(Water_stamp_image);
  if (!pixels || w < 1 || h < 1 || w > PROC_SIZE || h > PROC_SIZE) return;
  // Centres the image: 100 x 60 pixels start at column 14, row 34. The size test above keeps both
  // offsets from going negative.
  int left = PROC_SIZE / 2 - w / 2, top = PROC_SIZE / 2 - h / 2;
  for (int row = 0; row < h; row++)
    for (int col = 0; col < w; col++)
      if (pixels[row * w + col] & 0x8000) add_height(heights[cell(left + col, top + row)], STAMP_HEIGHT);
}

// The texture's picture when it is a resident 128 x 128 still bitmap; null otherwise.
const uint16_t* water_image(const texture& tex) {
  if (tex.flags & TXF_ANIMATED) return nullptr;
  int image = tex.image;
  // The range test has to come before the lookup in GameBitmaps.
  if (image < 0 || image >= MAX_BITMAPS || GameBitmaps[image].ref_count <= 0) return nullptr;
  if (bm_GetWidth(image) != PROC_SIZE || bm_GetHeight(image) != PROC_SIZE) return nullptr;
  return bm_GetPixels(image);
}

}  // namespace

bool SetupWaterBuffers(texture_procedural& p) {
  return proc_SetupBuffers(p, PROC_BUFFERS_WATER, FIELD_CELLS * static_cast<int>(sizeof(int16_t)));
}

// The passes below walk the field row by row: interior columns read their neighbours directly,
// and only the first and last column wrap.

void StepWaterHeights(const int16_t* front, int16_t* back, int shift) {
  // Keeps the shift within what a 32-bit int allows.
  shift &= 31;
  for (int y = 0; y < PROC_SIZE; y++) {
    const int16_t* __restrict row = front + y * PROC_SIZE;
    const int16_t* __restrict up = front + ((y - 1) & FIELD_MASK) * PROC_SIZE;
    const int16_t* __restrict down = front + ((y + 1) & FIELD_MASK) * PROC_SIZE;
    int16_t* __restrict dst = back + y * PROC_SIZE;
    auto step = [&](int x, int left, int right) {
      // dst still holds the heights from before front, and half the neighbours' sum minus that
      // older height carries the wave on, so back must not be cleared between evaluations. A lone
      // height of 100 over an empty back gives each direct neighbour 50, damped at shift 4 to 47.
      // A larger shift damps less; shift 0 flattens the field at once.
      int v = ((row[left] + row[right] + up[x] + down[x]) >> 1) - dst[x];
      dst[x] = static_cast<int16_t>(v - (v >> shift));
    };
    step(0, FIELD_MASK, 1);
    for (int x = 1; x < FIELD_MASK; x++) step(x, x - 1, x + 1);
    step(FIELD_MASK, FIELD_MASK - 1, 0);
  }
}

void RenderWaterFlat(const int16_t* heights, const uint16_t* image, uint16_t* out) {
  for (int y = 0; y < PROC_SIZE; y++) {
    const int16_t* __restrict row = heights + y * PROC_SIZE;
    const int16_t* __restrict down = heights + ((y + 1) & FIELD_MASK) * PROC_SIZE;
    uint16_t* __restrict dst = out + y * PROC_SIZE;
    auto pixel = [&](int x, int right) {
      int h = row[x];
      // Only a fall toward the right or lower neighbour displaces the picture, one pixel per 8
      // units of height: 40 beside 16 reads the image 3 pixels further right. Rises count as 0.
      int sx = std::max(h - row[right], 0) >> 3;
      int sy = std::max(h - down[x], 0) >> 3;
      dst[x] = image[((y + sy) & FIELD_MASK) * PROC_SIZE + ((x + sx) & FIELD_MASK)];
    };
    for (int x = 0; x < FIELD_MASK; x++) pixel(x, x + 1);
    pixel(FIELD_MASK, 0);
  }
}

void RenderWaterLit(const int16_t* heights, const uint16_t* image, uint16_t* out, int shift) {
  shift &= 31;
  for (int y = 0; y < PROC_SIZE; y++) {
    const int16_t* __restrict row = heights + y * PROC_SIZE;
    const int16_t* __restrict up = heights + ((y - 1) & FIELD_MASK) * PROC_SIZE;
    const int16_t* __restrict down = heights + ((y + 1) & FIELD_MASK) * PROC_SIZE;
    uint16_t* __restrict dst = out + y * PROC_SIZE;
    auto pixel = [&](int x, int left, int right) {
      // Slopes here span both neighbours and keep their sign, so the picture can shift either way.
      int a = row[left] - row[right];
      int b = up[x] - down[x];
      // Bit 15 is cleared so that c >> 8 stays below 128, the filled part of Water_light_high,
      // which sets the bit again.
      int c = image[((y + (b >> 3)) & FIELD_MASK) * PROC_SIZE + ((x + (a >> 3)) & FIELD_MASK)] & 0x7FFF;
      // Light depends on the horizontal slope alone. Level water gets 32, which keeps the colour;
      // at shift 0 a slope of 32 or more gives black, and one of -31 or less gives white.
      int level = 32 - (a >> shift);
      level = level < 0 ? 0 : level > WATER_LIGHT_LEVELS - 1 ? WATER_LIGHT_LEVELS - 1 : level;
      // The halves must be added, not ORed, because scaled green parts can share bits: green 15 at
      // level 24 is 6 from the high table plus 5 from the low one, giving 11, where OR would give
      // 7.
      dst[x] = static_cast<uint16_t>(Water_light_low[level][c & 0xFF] + Water_light_high[level][c >> 8]);
    };
    pixel(0, FIELD_MASK, 1);
    for (int x = 1; x < FIELD_MASK; x++) pixel(x, x - 1, x + 1);
    pixel(FIELD_MASK, FIELD_MASK - 1, 0);
  }
}

void AddWaterDisc(const procedural_element& e, int16_t* heights) {
  for_disc_cells(e, [&](int i, int, int) { add_height(heights[i], e.speed); });
}

void AddWaterDome(const procedural_element& e, int16_t* heights) {
  // Guards the division below.
  if (e.size == 0) return;
  float scale = 1024.0f / static_cast<float>(e.size);
  float scale2 = scale * scale;
  for_disc_cells(e, [&](int i, int dx, int dy) {
    // Scales the distance so that the radius would be 1024 angle units: with size 16, a cell 8
    // away gets 512. The division by 8 truncates, so speeds below 8 add nothing.
    auto d = static_cast<angle>(static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy) * scale2)));
    add_height(heights[i], static_cast<int>(angle_Cos(d) * static_cast<float>(e.speed)) / 8);
  });
}

void AddWaterDrops(const procedural_element& e, int16_t* heights, bool large) {
  // All four numbers are drawn in this order whatever the element needs, so each call advances
  // game_rand equally.
  int r1 = game_rand(), r2 = game_rand(), r3 = game_rand(), r4 = game_rand();
  // Works on a copy, so the random size, strength and place do not build up in the element.
  procedural_element drop = e;
  drop.size = static_cast<uint8_t>(large ? r1 % 6 + 4 : r1 % 3 + 1);
  int strength = large ? e.speed + r2 % 50 - 25 : e.speed + r2 % 10 - 5;
  // Without the floor a negative strength would become a large byte: speed 3 with an offset of -5
  // stores 0, not 254.
  drop.speed = static_cast<uint8_t>(strength > 0 ? strength : 0);
  // An element of size 0 drops on its own point (the draws are made all the same).
  int a = e.size;
  if (a > 0) {
    drop.x1 = static_cast<uint8_t>(e.x1 + r3 % (2 * a) - a);
    drop.y1 = static_cast<uint8_t>(e.y1 + r4 % (2 * a) - a);
  }
  AddWaterDisc(drop, heights);
}

int WaterDampingShift(const texture_procedural& p, float now) {
  // The negated test also catches a NaN period, and equal ends must leave here because d = 0 would
  // divide by zero below.
  if (!(p.damp_period > 0.0f) || p.damp_high == p.damp_low) return p.damp_low;
  int lo = std::min(p.damp_low, p.damp_high);
  int d = std::abs(p.damp_high - p.damp_low);
  float steps = now / (p.damp_period / static_cast<float>(d));
  // A clock far beyond the sweep's range stays at its low end rather than overflowing.
  if (!(steps >= 0.0f) || steps >= 2147483520.0f) return lo;
  // The shift climbs for one period and descends for the next. With ends 4 and 8 and a period of 4
  // seconds it changes each second: 4, 5, 6, 7, 7, 6, 5, 4. The upper end itself is not reached.
  int k = static_cast<int>(steps) % (2 * d);
  return k < d ? lo + k : lo + d - (k % d) - 1;
}

void BuildWaterLightTables() {
  for (int level = 0; level < WATER_LIGHT_LEVELS; level++) {
    float s = static_cast<float>(level) / 63.0f;
    // h darkens the levels up to 31 and stays 1 from 32 on, where t starts to add white: at level
    // 48 a blue of 0 becomes 16.
    float h = std::min(1.0f, 2.0f * s);
    float t = std::max(0.0f, 2.0f * (s - 0.5f));
    // Channel times h in single precision, plus the bright term in double, truncated and capped.
    auto channel = [&](int value, double top, int cap) {
      double v = static_cast<double>(static_cast<float>(value) * h) + top * static_cast<double>(t);
      return std::min(cap, static_cast<int>(v));
    };
    for (int g = 0; g < 8; g++)
      for (int b = 0; b < 32; b++)
        Water_light_low[level][b + 32 * g] = static_cast<uint8_t>(channel(b, 31.0, 31) | channel(g, 7.0, 7) << 5);
    // Entries from 128 up stay 0; they would belong to colours with bit 15 set.
    for (int i = 0; i < 256; i++) Water_light_high[level][i] = 0;
    for (int r = 0; r < 32; r++)
      for (int q = 0; q < 4; q++)
        Water_light_high[level][4 * r + q] =
            static_cast<uint16_t>(0x8000 | channel(r, 31.0, 31) << 10 | channel(8 * q, 24.0, 24) << 5);
  }
}

// Elements and the stamp disturb the front heights, which are drawn before the ripple step, so a
// disturbance shows in the same evaluation. The step then writes into back, and the swap makes
// that the next front.
void EvaluateWater(int t) {
  texture_procedural* state = proc_StateOf(t);
  if (!state) return;
  texture_procedural& p = *state;
  if (bm_GetWidth(p.work_bitmap) != PROC_SIZE || bm_GetHeight(p.work_bitmap) != PROC_SIZE) return;
  if (p.buffer_kind != PROC_BUFFERS_WATER && !SetupWaterBuffers(p)) return;
  auto* front = static_cast<int16_t*>(p.front_buffer);
  auto* back = static_cast<int16_t*>(p.back_buffer);

  // A missing array counts as no elements, whatever element_count says.
  int count = p.elements ? std::min<int>(p.element_count, MAX_PROC_ELEMENTS) : 0;
  for (int k = 0; k < count; k++) {
    const procedural_element& e = p.elements[k];
    if (e.kind < WATER_DISC || e.kind > WATER_LARGE_DROPS || !frequency_due(e, k)) continue;
    if (e.kind == WATER_DISC)
      AddWaterDisc(e, front);
    else if (e.kind == WATER_DOME)
      AddWaterDome(e, front);
    else
      AddWaterDrops(e, front, e.kind == WATER_LARGE_DROPS);
  }

  // The request is shared by all water textures: the first one evaluated takes it, and it is
  // cleared even when the stamp could not be applied.
  if (Water_stamp_request) {
    stamp(front);
    Water_stamp_request = false;
  }

  const uint16_t* image = water_image(Textures[t]);
  uint16_t* out = bm_GetPixels(p.work_bitmap);
  // Without a usable picture the work bitmap keeps its content, while the heights go on rippling.
  if (image && out) {
    if (p.light_shift == 0)
      RenderWaterFlat(front, image, out);
    else
      RenderWaterLit(front, image, out, p.light_shift - 1);
  }

  // Must run before the swap, while back still holds the older heights that the step subtracts.
  StepWaterHeights(front, back, WaterDampingShift(p, timer_GetSeconds()));
  std::swap(p.front_buffer, p.back_buffer);
}
