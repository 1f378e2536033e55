// The fire effect of procedural textures: a 128 x 128 field of heat bytes that the texture's
// elements heat with bolts and particles, that fades and rises each evaluation, and that is
// coloured through the state's 256-colour palette into the work bitmap.
#include <cmath>
#include <utility>

#include "files/bitmap.h"
#include "files/procedural.h"
#include "files/procedural_local.h"
#include "files/texture.h"
#include "common/game_detail.h"
#include "common/game_time.h"
#include "platform/fix.h"
#include "platform/gamerand.h"

namespace {

constexpr int FIELD_CELLS = PROC_SIZE * PROC_SIZE;
// Masking with this wraps a coordinate because PROC_SIZE is a power of two; negative values work
// too: -1 & 127 is 127, and 128 & 127 is 0.
constexpr int FIELD_MASK = PROC_SIZE - 1;
constexpr uint8_t PLOT_HEAT = 254;  // bolts and new particles; 255 never enters the field
constexpr int32_t ONE_PIXEL = 65536;

// run_element and step_particle test for the range FIRE_RISING to FIRE_DRIFT_LEFT, so the particle
// kinds must stay contiguous. Kind 3 has no case and does nothing.
enum : uint8_t {
  FIRE_BOLT = 1,
  FIRE_RANDOM_BOLT = 2,
  FIRE_RISING = 4,
  FIRE_SPARKLE = 5,
  FIRE_PINWHEEL = 6,
  FIRE_WANDERER = 7,
  FIRE_SPRAY = 8,
  FIRE_CASCADE = 9,
  FIRE_DRIFT_RIGHT = 10,
  FIRE_DRIFT_LEFT = 11,
};

bool valid_particle(int p) { return p >= 0 && p < MAX_FIRE_PARTICLES; }

// An element with a frequency acts only on the frame counts it divides.
bool frequency_due(const procedural_element& e) { return e.frequency == 0 || Frame_count % e.frequency == 0; }

// 16.16 addition that wraps instead of overflowing.
int32_t add_fixed(int32_t a, int32_t b) {
  // Signed overflow is undefined in C++, so the sum is made unsigned. A wrapped position still
  // lands on the right cell: 32768 pixels becomes -32768, and both mask to column 0.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Takes a particle for texture t at the element's point with the common defaults (life is the
// caller's); -1 when the pool is empty.
int new_particle(int t, const procedural_element& e) {
  int p = TakeFireParticle();
  if (p < 0) return -1;
  fire_particle& q = Fire_particles[p];
  q.kind = e.kind;
  q.vel_x = q.vel_y = 0;
  // The caller must set a life before the next step: step_particle decrements first, so 0 would
  // wrap to 255 and only the fading heat would end the particle.
  q.life = 0;
  q.speed = e.speed;
  q.heat_value = PLOT_HEAT;
  q.pos_x = e.x1 * ONE_PIXEL;
  q.pos_y = e.y1 * ONE_PIXEL;
  LinkFireParticle(p, t);
  return p;
}

// 15 to 24 evaluations.
uint8_t common_life() { return static_cast<uint8_t>(proc_rand() % 10 + 15); }

// n particles that take their motion in their step (rising, sparkle, wanderer).
void emit_jitter(int t, const procedural_element& e, int n) {
  // n may be 0, which emits nothing. An empty pool ends the loop, since further takes would fail
  // as well.
  for (int i = 0; i < n; i++) {
    int p = new_particle(t, e);
    if (p < 0) return;
    Fire_particles[p].life = common_life();
  }
}

// Emits one particle on a circle of radius e.size, flying straight outward, because step_particle
// leaves this kind's velocity alone. The direction is one of 64 steps and moves on by `turns`
// steps each frame. The index term sets neighbouring elements apart: index 1 at frame 0 with turns
// 1 gives step 60.
void emit_pinwheel(int t, const procedural_element& e, int index) {
  int p = new_particle(t, e);
  if (p < 0) return;
  fire_particle& q = Fire_particles[p];
  // Speed 0 gives 1, 128 gives 3 and 255 gives 6.
  uint32_t turns = static_cast<uint32_t>(static_cast<float>(e.speed) / 255.0f * 5.0f + 1.0f);
  uint32_t step = ((static_cast<uint32_t>(index) * 60u + static_cast<uint32_t>(Frame_count)) * turns) & 63u;
  angle a = static_cast<angle>(step * 1024u);
  q.vel_x = proc_ToFixed(angle_Cos(a));
  q.vel_y = proc_ToFixed(angle_Sin(a));
  q.pos_x =
      add_fixed(e.x1 * ONE_PIXEL, static_cast<int32_t>(static_cast<uint32_t>(e.size) * static_cast<uint32_t>(q.vel_x)));
  q.pos_y =
      add_fixed(e.y1 * ONE_PIXEL, static_cast<int32_t>(static_cast<uint32_t>(e.size) * static_cast<uint32_t>(q.vel_y)));
  q.life = common_life();
}

// Sprays (sideways drift over 200) and cascades (over 80, falling one pixel); 1 in 10 rises.
void emit_spray(int t, const procedural_element& e, bool cascade) {
  int n = proc_rand() % 4 + 1;
  for (int i = 0; i < n; i++) {
    int p = new_particle(t, e);
    if (p < 0) return;
    fire_particle& q = Fire_particles[p];
    int a = proc_rand();
    // Sideways speed runs from -0.25 to 0.245 pixels per evaluation for a spray, and from -0.625
    // to about 0.61 for a cascade.
    q.vel_x = proc_ToFixed(static_cast<float>(a % 100 - 50) / (cascade ? 80.0f : 200.0f));
    int b = proc_rand();
    if (b % 10 == 0) {
      // Rows count downward, so a negative velocity rises, here by less than a third of a pixel
      // per evaluation. These sparks last 3 to 8 evaluations, against 15 to 24 for the falling
      // ones.
      q.vel_y = proc_ToFixed(-static_cast<float>(proc_rand() % 100) / 300.0f);
      q.life = static_cast<uint8_t>(proc_rand() % 6 + 3);
    } else if (cascade) {
      q.vel_y = ONE_PIXEL;
      q.life = static_cast<uint8_t>(proc_rand() % 10 + 15);
    } else {
      q.vel_y = proc_ToFixed(static_cast<float>(proc_rand() % 100) / 50.0f);
      q.life = static_cast<uint8_t>(proc_rand() % 10 + 15);
    }
  }
}

void emit_drift(int t, const procedural_element& e, bool right) {
  int n = proc_rand() % 2 + 1;
  for (int i = 0; i < n; i++) {
    int p = new_particle(t, e);
    if (p < 0) return;
    fire_particle& q = Fire_particles[p];
    // Scatters the start around the element's point. Near column or row 0 the result can be
    // negative, which the mask in step_particle wraps to the far edge.
    q.pos_x = (e.x1 + game_rand() % 5 - 2) * ONE_PIXEL;
    q.pos_y = (e.y1 + game_rand() % 5 - 2) * ONE_PIXEL;
    q.vel_x = right ? ONE_PIXEL : -ONE_PIXEL;
    q.vel_y = proc_ToFixed(-static_cast<float>(proc_rand() % 100) / 300.0f);
    q.life = static_cast<uint8_t>(proc_rand() % 15 + 25);
  }
}

// Works in two stages: the first switch finishes bolts, which write heat straight into the field,
// and moves a wanderer's source; the particle kinds then share one frequency test before they
// emit. Takes e by reference because the wanderer's walk has to persist between evaluations.
void run_element(int t, uint8_t* field, procedural_element& e, int index) {
  switch (e.kind) {
    case FIRE_BOLT: PlotBolt(field, e.x1, e.y1, e.x2, e.y2, e); return;
    case FIRE_RANDOM_BOLT: {
      // With Detail_settings.procedurals off, the frequency is ignored and the bolt strikes on
      // every evaluation.
      if (Detail_settings.procedurals && !frequency_due(e)) return;
      angle a = static_cast<angle>(2 * proc_rand());
      // Size 255 gives a reach of 64 pixels and size 100 gives 25. Size 20 gives 5, too short for
      // PlotBolt to draw anything.
      int reach = static_cast<int>(static_cast<float>(e.size) / 255.0f * 128.0f) / 2;
      int x2 = static_cast<int>(static_cast<float>(e.x1) + angle_Cos(a) * static_cast<float>(reach));
      int y2 = static_cast<int>(static_cast<float>(e.y1) + angle_Sin(a) * static_cast<float>(reach));
      PlotBolt(field, e.x1, e.y1, x2, y2, e);
      return;
    }
    case FIRE_WANDERER:
      // The source walks on every evaluation, whatever its frequency.
      e.x1 = static_cast<uint8_t>(e.x1 + game_rand() % 5 - 2);
      // The byte wraps from 0 to 255, which masks to cell 127, so a source walking off one edge
      // comes back at the opposite one.
      e.y1 = static_cast<uint8_t>(e.y1 + game_rand() % 5 - 2);
      break;
    default: break;
  }
  if (e.kind < FIRE_RISING || e.kind > FIRE_DRIFT_LEFT || !frequency_due(e)) return;
  switch (e.kind) {
    case FIRE_RISING: emit_jitter(t, e, proc_rand() % 7); break;
    case FIRE_SPARKLE:
    case FIRE_WANDERER: emit_jitter(t, e, proc_rand() % 4 + 1); break;
    case FIRE_PINWHEEL: emit_pinwheel(t, e, index); break;
    case FIRE_SPRAY:
    case FIRE_CASCADE: emit_spray(t, e, e.kind == FIRE_CASCADE); break;
    case FIRE_DRIFT_RIGHT:
    case FIRE_DRIFT_LEFT: emit_drift(t, e, e.kind == FIRE_DRIFT_RIGHT); break;
    default: break;
  }
}

// The drifts' vertical slowing: "while" below two pixels, so one step can take many draws.
void drift_fall(fire_particle& q) {
  while (q.vel_y < 2 * ONE_PIXEL) q.vel_y += proc_ToFixed(static_cast<float>(game_rand() % 100) / 1000.0f);
}

// One step of particle p; false when it died.
bool step_particle(int t, int p, uint8_t* field) {
  fire_particle& q = Fire_particles[p];
  if (q.kind < FIRE_RISING || q.kind > FIRE_DRIFT_LEFT) return true;
  // Plotting comes before the move and the life test, so a particle also shows on its last
  // evaluation. The shift rounds down, so half a pixel left of column 0 is column -1, wrapped to
  // 127.
  field[((q.pos_y >> 16) & FIELD_MASK) * PROC_SIZE + ((q.pos_x >> 16) & FIELD_MASK)] = q.heat_value;
  // Heat drops by one per step along with life: a particle with life 15 plots 254 down to 240 and
  // is then removed. After the removal q belongs to the pool and must not be used.
  if (--q.life == 0 || --q.heat_value == 0) {
    RemoveFireParticle(p, t);
    return false;
  }
  switch (q.kind) {
    case FIRE_RISING:
    case FIRE_SPARKLE:
    case FIRE_WANDERER: {
      // Step length in pixels: speed 0 gives 1, 128 gives 2 and 255 gives 3. The velocity is drawn
      // afresh on each step, so these kinds walk at random; a rising one moves up by 0 to 2
      // lengths and does not go down.
      int f = static_cast<int>(static_cast<float>(q.speed) / 255.0f * 2.0f + 1.0f);
      int r1 = proc_rand();
      int r2 = proc_rand();
      q.vel_x = (r1 % 3 - 1) * f * ONE_PIXEL;
      q.vel_y = (r2 % 3 - (q.kind == FIRE_RISING ? 2 : 1)) * f * ONE_PIXEL;
      break;
    }
    // A new particle starts at exactly one pixel, so the loop draws until a nonzero amount takes
    // it just below; later steps leave the horizontal speed as it is.
    case FIRE_DRIFT_RIGHT:
      while (q.vel_x >= ONE_PIXEL) q.vel_x -= proc_ToFixed(static_cast<float>(game_rand() % 100) / 2000.0f);
      drift_fall(q);
      break;
    case FIRE_DRIFT_LEFT:
      while (q.vel_x < 0) q.vel_x += proc_ToFixed(static_cast<float>(game_rand() % 100) / 2000.0f);
      drift_fall(q);
      break;
    default: break;
  }
  q.pos_x = add_fixed(q.pos_x, q.vel_x);
  q.pos_y = add_fixed(q.pos_y, q.vel_y);
  return true;
}

}  // namespace

void DecayHeat(uint8_t* field, uint8_t heat) {
  // Heat 255 takes 1 from each cell, 128 takes 16 and 0 takes 32. Cells at or below that amount go
  // to 0 instead of wrapping round to a hot value.
  int d = ((255 - heat) >> 3) + 1;
  for (int i = 0; i < FIELD_CELLS; i++) field[i] = static_cast<uint8_t>(field[i] > d ? field[i] - d : 0);
}

// Each cell takes a quarter of the cell below it, which is what makes the fire climb: a lone cell
// of 200 leaves 50 in itself, its two side neighbours and the cell above. The buffers must differ,
// because a cell needs the old value of the left neighbour already written.
void SmoothHeat(const uint8_t* in, uint8_t* out) {
  for (int y = 0; y < PROC_SIZE; y++) {
    const uint8_t* row = in + y * PROC_SIZE;
    const uint8_t* below = in + ((y + 1) & FIELD_MASK) * PROC_SIZE;
    uint8_t* dst = out + y * PROC_SIZE;
    dst[0] = static_cast<uint8_t>((row[FIELD_MASK] + row[0] + row[1] + below[0]) >> 2);
    for (int x = 1; x < FIELD_MASK; x++)
      dst[x] = static_cast<uint8_t>((row[x - 1] + row[x] + row[x + 1] + below[x]) >> 2);
    dst[FIELD_MASK] = static_cast<uint8_t>((row[FIELD_MASK - 1] + row[FIELD_MASK] + row[0] + below[FIELD_MASK]) >> 2);
  }
}

void PlotHeatLine(uint8_t* field, int x1, int y1, int x2, int y2) {
  // Ordering the ends by x lets x only step forward. The point left out is thus the one with the
  // larger x when the two differ.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Integer line stepping: the longer axis moves each time, the other when err reaches the longer
  // length. From (0, 0) to (4, 2) it plots (0, 0), (1, 0), (2, 1) and (3, 1). Equal end points
  // plot nothing.
  int dx = x2 - x1, dy = std::abs(y2 - y1);
  int ystep = y2 >= y1 ? 1 : -1;
  int x = x1, y = y1, err = 0;
  auto plot = [&] { field[(y & FIELD_MASK) * PROC_SIZE + (x & FIELD_MASK)] = PLOT_HEAT; };
  if (dx >= dy) {
    for (int i = 0; i < dx; i++) {
      plot();
      err += dy;
      x++;
      if (err >= dx) {
        y += ystep;
        err -= dx;
      }
    }
  } else {
    for (int i = 0; i < dy; i++) {
      plot();
      err += dx;
      y += ystep;
      if (err >= dy) {
        x++;
        err -= dy;
      }
    }
  }
}

void PlotBolt(uint8_t* field, int x1, int y1, int x2, int y2, const procedural_element& e) {
  float dx = static_cast<float>(x2 - x1), dy = static_cast<float>(y2 - y1);
  float len = std::sqrt(dx * dx + dy * dy);
  if (len < 1.0f) return;
  // Whole segments only: a length of 20 gives 2 segments covering 16 pixels, and the rest stays
  // undrawn.
  int segments = static_cast<int>(len * 0.125f);
  if (segments == 0) return;
  float ux = dx / len, uy = dy / len;
  float bend = static_cast<float>(e.speed + 1);
  float px = static_cast<float>(x1), py = static_cast<float>(y1);
  float from_x = px, from_y = py;
  for (int i = 0; i < segments; i++) {
    // px and py stay on the straight axis; the random offset goes into to_x and to_y alone, so
    // bends do not add up along the bolt. The last segment gets no offset and ends on the axis.
    px += 8.0f * ux;
    py += 8.0f * uy;
    float to_x = px, to_y = py;
    if (i < segments - 1) {
      int r1 = proc_rand();
      int r2 = proc_rand();
      to_x = px + static_cast<float>(r1 % 200 - 100) / 18.0f * bend * uy;
      to_y = py + static_cast<float>(r2 % 200 - 100) / 18.0f * bend * ux;
    }
    PlotHeatLine(field, static_cast<int>(from_x), static_cast<int>(from_y), static_cast<int>(to_x),
                 static_cast<int>(to_y));
    from_x = to_x;
    from_y = to_y;
  }
}

void EvaluateFire(int t) {
  texture_procedural* state = proc_StateOf(t);
  if (!state) return;
  texture_procedural& p = *state;
  if (bm_GetWidth(p.work_bitmap) != PROC_SIZE || bm_GetHeight(p.work_bitmap) != PROC_SIZE) return;
  // Buffers are made at the first evaluation, or replaced when the state held another kind; they
  // start cold.
  if (p.buffer_kind != PROC_BUFFERS_FIRE && !proc_SetupBuffers(p, PROC_BUFFERS_FIRE, FIELD_CELLS)) return;
  auto* front = static_cast<uint8_t*>(p.front_buffer);
  auto* back = static_cast<uint8_t*>(p.back_buffer);

  // Fading comes before the elements, so new heat enters the smoothing at full strength. Particles
  // are stepped after the elements, so those just emitted plot in this same evaluation.
  DecayHeat(front, p.heat);
  int count = p.elements ? std::min<int>(p.element_count, MAX_PROC_ELEMENTS) : 0;
  for (int k = 0; k < count; k++) run_element(t, front, p.elements[k], k);

  // A list can hold at most the whole pool; the bound keeps a damaged list from looping forever.
  int q = p.first_particle;
  for (int steps = 0; valid_particle(q) && steps < MAX_FIRE_PARTICLES; steps++) {
    // Read before the step, which may hand the particle back to the pool and so lose its link.
    int next = Fire_particles[q].next;
    step_particle(t, q, front);
    q = next;
  }

  SmoothHeat(front, back);
  // Draws from back, which holds the newest heat. Without pixels the field still advances and is
  // swapped.
  if (uint16_t* pixels = bm_GetPixels(p.work_bitmap)) {
    const uint16_t* palette = p.palette ? p.palette : Default_fire_palette;
    for (int i = 0; i < FIELD_CELLS; i++) pixels[i] = palette[back[i]];
  }
  std::swap(p.front_buffer, p.back_buffer);
}
