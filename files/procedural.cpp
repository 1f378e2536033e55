// Procedural texture state: the default fire palette, creating and freeing a texture's state and
// its element array, and the evaluation dispatch.
#include "files/procedural.h"

#include <cstring>

#include "files/bitmap.h"
#include "files/texture.h"
#include "platform/log.h"
#include "platform/mem.h"

uint16_t Default_fire_palette[PROC_PALETTE_SIZE];

namespace {

texture_procedural* state_of(int t) {
  if (t < 0 || t >= MAX_TEXTURES || !Textures[t].in_use) return nullptr;
  return Textures[t].procedural;
}

}  // namespace

void InitProcedurals() {
  // Black to blue over the first half, blue to white over the second.
  for (int i = 0; i < 128; i++) {
    float v = static_cast<float>(i) / 127.0f;
    Default_fire_palette[i] =
        static_cast<uint16_t>(0x8000 | static_cast<int>(16.0f * v) << 5 | static_cast<int>(31.0f * v));
    Default_fire_palette[128 + i] = static_cast<uint16_t>(0x8000 | static_cast<int>(31.0f * v) << 10 |
                                                          static_cast<int>(15.0f * v + 16.0f) << 5 | 31);
  }
}

int AllocTextureProcedural(int t) {
  if (t < 0 || t >= MAX_TEXTURES || !Textures[t].in_use) return 0;
  FreeTextureProcedural(t);
  uint32_t flags = Textures[t].flags;
  int size = (flags & TXF_SIZE_64) ? 64 : (flags & TXF_SIZE_32) ? 32 : PROC_SIZE;

  auto* state = static_cast<texture_procedural*>(mem_Alloc(sizeof(texture_procedural)));
  auto* palette = static_cast<uint16_t*>(mem_Alloc(PROC_PALETTE_SIZE * sizeof(uint16_t)));
  int work = (state && palette) ? bm_AllocBitmap(size, size, 0) : -1;
  if (work < 0) {
    mem_Free(state);
    mem_Free(palette);
    LOG_ERROR("Couldn't make the procedural state of texture %s!", Textures[t].name);
    return 0;
  }
  memset(state, 0, sizeof(texture_procedural));
  memcpy(palette, Default_fire_palette, sizeof Default_fire_palette);
  state->first_particle = -1;
  state->work_bitmap = static_cast<int16_t>(work);
  state->palette = palette;
  state->buffer_kind = PROC_BUFFERS_NONE;
  state->heat = 128;
  state->damp_low = 4;
  state->light_shift = 1;
  state->last_eval_time = 0.0f;
  state->eval_interval = 0.0f;
  state->damp_period = 0.0f;
  state->damp_high = 8;
  state->last_eval_frame = -1;
  Textures[t].procedural = state;
  return 1;
}

void FreeTextureProcedural(int t) {
  texture_procedural* state = state_of(t);
  if (!state) return;
  mem_Free(state->elements);
  mem_Free(state->front_buffer);
  mem_Free(state->back_buffer);
  bm_FreeBitmap(state->work_bitmap);
  mem_Free(state->palette);
  mem_Free(state);
  Textures[t].procedural = nullptr;
}

int AllocProceduralElementArray(int t, int count) {
  texture_procedural* state = state_of(t);
  if (!state) return 0;
  FreeProceduralElementArray(t);
  if (count < 1 || count > MAX_PROC_ELEMENTS) return 0;
  size_t bytes = static_cast<size_t>(count) * sizeof(procedural_element);
  state->elements = static_cast<procedural_element*>(mem_Alloc(static_cast<int>(bytes)));
  if (!state->elements) return 0;
  memset(state->elements, 0, bytes);
  return 1;
}

void FreeProceduralElementArray(int t) {
  texture_procedural* state = state_of(t);
  if (!state) return;
  mem_Free(state->elements);
  state->elements = nullptr;
}

void EvaluateProcedural(int t) {
  texture_procedural* state = state_of(t);
  if (!state) return;
  if (bm_GetWidth(state->work_bitmap) != PROC_SIZE) {
    LOG_WARNING("Couldn't evaluate procedural because it is not %d x %d!", PROC_SIZE, PROC_SIZE);
    return;
  }
  // The fire and water evaluators hook in here (water for TXF_WATER, else fire); until they are
  // part of the engine the work bitmap keeps its pixels.
}
