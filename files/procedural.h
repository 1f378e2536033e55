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

// Start-up of the procedural effects: builds Default_fire_palette. Called by InitTextures.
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
// Computes texture t's next image into its work bitmap. A work bitmap that is not 128 wide is
// never evaluated ("Couldn't evaluate procedural because it is not 128 x 128!" logged).
void EvaluateProcedural(int t);
