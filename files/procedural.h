// Procedural textures: the per-texture state of a fire or water effect (buffers, palette, elements,
// evaluation timing), its creation and release, and the dispatch that computes the next image
// into the state's work bitmap. The texture table (files/texture.h) decides when that happens.
#pragma once

#include <cstdint>

constexpr int PROC_SIZE = 128;           // side of the only work bitmap that is evaluated
constexpr int PROC_PALETTE_SIZE = 256;   // colours of a state's palette
constexpr int MAX_PROC_ELEMENTS = 8000;  // elements a texture page can carry

// One placed element of an effect; coordinates are pixels of the 128 x 128 field.
struct procedural_element {
  uint8_t kind;       // fire or water element kind
  uint8_t frequency;  // acts only on evaluations whose frame count it divides; 0 every evaluation
  uint8_t speed;      // strength parameter
  uint8_t size;
  uint8_t x1, y1, x2, y2;
};

// Buffer kinds of a state.
constexpr uint8_t PROC_BUFFERS_NONE = 0;
constexpr uint8_t PROC_BUFFERS_FIRE = 1;
constexpr uint8_t PROC_BUFFERS_WATER = 2;

// The procedural state of one texture, owned by its `texture::procedural`.
struct texture_procedural {
  int16_t first_particle;        // head of the texture's live fire particles; -1 none
  void* front_buffer;            // the buffer the next evaluation starts from; null until made
  void* back_buffer;             // the other buffer
  int16_t work_bitmap;           // bitmap the evaluation writes and the renderer draws
  uint16_t* palette;             // PROC_PALETTE_SIZE 1-5-5-5 colours
  procedural_element* elements;  // element_count elements, or null
  uint16_t element_count;
  uint8_t buffer_kind;      // PROC_BUFFERS_*
  uint8_t heat;             // fire: how slowly heat fades; 128 by default
  uint8_t damp_low;         // water: damping shift or one end of its range; 4 by default
  uint8_t light_shift;      // water: 0 no lighting, n lighting shift n - 1; 1 by default
  float last_eval_time;     // timer_GetSeconds at the last evaluation; 0 at first
  float eval_interval;      // seconds between evaluations
  float damp_period;        // water: seconds for the damping to sweep its range; 0 none
  uint8_t damp_high;        // water: the other end of the damping range; 8 by default
  int32_t last_eval_frame;  // Frame_count at the last evaluation; -1 at first
};

// The palette every new state starts with: black through blue to white.
extern uint16_t Default_fire_palette[PROC_PALETTE_SIZE];

// ---- Fire particles ----

constexpr int MAX_FIRE_PARTICLES = 8000;  // one pool shared by every fire texture

// A live particle of a fire texture, on that texture's list. Positions and velocities are 16.16
// fixed-point pixels (per evaluation for the velocity).
struct fire_particle {
  uint8_t kind;  // kind of the element that made it; 0 in a free particle
  int32_t vel_x, vel_y;
  uint8_t life;        // evaluations left
  uint8_t speed;       // copied from the element
  uint8_t heat_value;  // the value it plots
  int32_t pos_x, pos_y;
  int16_t prev, next;  // neighbours on the texture's list; -1 none
};

extern fire_particle Fire_particles[MAX_FIRE_PARTICLES];
// Particles currently taken from the pool.
extern int Fire_particles_in_use;

// Index of a free particle (prev and next -1), or -1 when all are in use.
int TakeFireParticle();
// Puts particle p back on the free stack and sets its kind to 0; the caller unlinks it first. A bad
// index or a particle already free does nothing.
void ReturnFireParticle(int p);
// Puts particle p at the head of texture t's list (nothing for a bad particle or a texture without
// state).
void LinkFireParticle(int p, int t);
// Unlinks particle p from texture t's list and returns it to the pool.
void RemoveFireParticle(int p, int t);
// Returns every particle of texture t to the pool and sets its element_count to 0.
void ClearProceduralParticles(int t);

// ---- Random numbers of the effects ----

// State of the effects' own generator, 1 at start; game_rand keeps its seed apart.
extern uint32_t Proc_rand_seed;
// 0 .. 32767, with the constants of game_rand on Proc_rand_seed.
inline int proc_rand() {
  Proc_rand_seed = Proc_rand_seed * 214013u + 2531011u;
  return static_cast<int>((Proc_rand_seed >> 16) & 0x7FFF);
}

// ---- Water ----

constexpr int WATER_LIGHT_LEVELS = 64;

// Lighting of a 1-5-5-5 colour c (bit 15 clear) at level L: Water_light_low[L][c & 0xFF] +
// Water_light_high[L][c >> 8]. Level 32 keeps the colour, 0 is black, 63 white; always opaque.
extern uint8_t Water_light_low[WATER_LIGHT_LEVELS][256];
extern uint16_t Water_light_high[WATER_LIGHT_LEVELS][256];
// The image stamped into the water heights on request ("FreakyEye.bgf"); -1 when it did not load.
extern int Water_stamp_image;
// Set by the object lighting; the next water evaluation stamps Water_stamp_image and clears it.
extern bool Water_stamp_request;

// Start-up of the procedural effects: loads the stamp image, empties the particle pool, builds
// Default_fire_palette and the water light tables. Called by InitTextures; calling it again frees
// the previous stamp image first.
void InitProcedurals();
// Creates texture t's state (replacing any it had) with its defaults and a work bitmap of 64
// (TXF_SIZE_64), 32 (TXF_SIZE_32) or 128 pixels; eval_interval 0 (evaluate every frame). 1 on
// success, 0 for a free or bad slot or when memory or a bitmap slot runs out (nothing is then left
// allocated).
int AllocTextureProcedural(int t);
// Frees texture t's state and everything it owns and sets `procedural` null; nothing when none.
void FreeTextureProcedural(int t);
// Gives texture t's state an array of count zeroed elements, replacing any it had; the caller
// sets element_count. 1 on success; 0 when there is no state, count is outside 1 .. 8000 or memory
// runs out (the state then has no array).
int AllocProceduralElementArray(int t, int count);
// Frees the state's element array and sets it null.
void FreeProceduralElementArray(int t);
// Computes texture t's next image into its work bitmap: EvaluateWater for TXF_WATER, else
// EvaluateFire. A work bitmap that is not 128 x 128 is never evaluated ("Couldn't evaluate
// procedural because it is not 128 x 128!" logged).
void EvaluateProcedural(int t);
// One fire evaluation of texture t (128 x 128 work bitmap; nothing for a texture without state or
// with another size): decay, elements, particles, smoothing, palette.
void EvaluateFire(int t);
// One water evaluation of texture t (128 x 128 work bitmap): elements, stamp, drawing of the
// texture's own 128 x 128 image (nothing is drawn when the image is not such a bitmap), ripple.
void EvaluateWater(int t);
