// Procedural texture state: start-up, the default fire palette, the shared fire-particle pool,
// creating and freeing a texture's state and its element array, and the evaluation dispatch.
#include "files/procedural.h"

#include <cstring>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/procedural_local.h"
#include "files/texture.h"
#include "platform/log.h"
#include "platform/mem.h"

// Manages the state behind procedurally drawn textures. InitProcedurals has to come first: it
// fills the default palette that AllocTextureProcedural copies and the free stack that
// TakeFireParticle pops. A texture owns its state, buffers, elements, palette and work bitmap,
// while fire particles are borrowed from one shared pool and strung on a doubly linked list that
// starts in the state. The functions that take a texture number look the state up anew, so a
// texture without one is left alone. EvaluateProcedural then passes the texture to the water or
// the fire code.
uint16_t Default_fire_palette[PROC_PALETTE_SIZE];
fire_particle Fire_particles[MAX_FIRE_PARTICLES];
// Also the top of the free stack: taking a particle reads the entry at this index and moves it up,
// returning one moves it down and writes there.
int Fire_particles_in_use;
uint32_t Proc_rand_seed = 1;
int Water_stamp_image = -1;
bool Water_stamp_request;

namespace {

// Free particle indices: entries Fire_particles_in_use .. MAX_FIRE_PARTICLES - 1 are free.
int16_t g_free_particles[MAX_FIRE_PARTICLES];
// Whether each particle is taken, so that a particle already free is never stacked twice.
bool g_particle_taken[MAX_FIRE_PARTICLES];

bool valid_particle(int p) { return p >= 0 && p < MAX_FIRE_PARTICLES; }

}  // namespace

texture_procedural* proc_StateOf(int t) {
  if (t < 0 || t >= MAX_TEXTURES || !Textures[t].in_use) return nullptr;
  return Textures[t].procedural;
}

// Replaces both buffers with zeroed ones of the given size each. It is both or neither: if one
// allocation fails the other is freed and the kind falls back to PROC_BUFFERS_NONE, so the old
// contents are gone either way.
bool proc_SetupBuffers(texture_procedural& p, uint8_t kind, int bytes) {
  mem_Free(p.front_buffer);
  mem_Free(p.back_buffer);
  p.front_buffer = mem_Alloc(bytes);
  p.back_buffer = mem_Alloc(bytes);
  p.buffer_kind = kind;
  if (!p.front_buffer || !p.back_buffer) {
    mem_Free(p.front_buffer);
    mem_Free(p.back_buffer);
    p.front_buffer = p.back_buffer = nullptr;
    p.buffer_kind = PROC_BUFFERS_NONE;
    return false;
  }
  memset(p.front_buffer, 0, static_cast<size_t>(bytes));
  memset(p.back_buffer, 0, static_cast<size_t>(bytes));
  return true;
}

void InitProcedurals() {
  if (Water_stamp_image > 0) bm_FreeBitmap(Water_stamp_image);
  // An easter egg a mission may leave out: its absence is told at information level, not as a fault.
  const bool present = cf_Exists("FreakyEye.bgf") != 0;
  Water_stamp_image = present ? bm_AllocLoadFileBitmap("FreakyEye.bgf", 0) : -1;
  // Slot 0 is the error bitmap, not the stamp.
  if (Water_stamp_image < 1) {
    Water_stamp_image = -1;
    if (present)
      LOG_WARNING("Failed to load easter egg!");
    else
      LOG_INFO("Failed to load easter egg! FreakyEye.bgf is not there.");
  }
  Water_stamp_request = false;

  for (int i = 0; i < MAX_FIRE_PARTICLES; i++) {
    Fire_particles[i] = fire_particle{};
    Fire_particles[i].prev = Fire_particles[i].next = -1;
    g_free_particles[i] = static_cast<int16_t>(i);
    g_particle_taken[i] = false;
  }
  Fire_particles_in_use = 0;

  // Black to blue over the first half, blue to white over the second.
  for (int i = 0; i < 128; i++) {
    float v = static_cast<float>(i) / 127.0f;
    Default_fire_palette[i] =
        static_cast<uint16_t>(0x8000 | static_cast<int>(16.0f * v) << 5 | static_cast<int>(31.0f * v));
    // The halves meet without a jump: entries 127 and 128 are both 0x821F, and entry 255 is
    // 0xFFFF. Entry 0 is 0x8000, opaque black.
    Default_fire_palette[128 + i] = static_cast<uint16_t>(0x8000 | static_cast<int>(31.0f * v) << 10 |
                                                          static_cast<int>(15.0f * v + 16.0f) << 5 | 31);
  }
  BuildWaterLightTables();
}

// ---- The particle pool ----

int TakeFireParticle() {
  // The particle comes back on no list; the caller links it with LinkFireParticle. An exhausted
  // pool gives -1, which must be checked before indexing.
  if (Fire_particles_in_use >= MAX_FIRE_PARTICLES) return -1;
  int p = g_free_particles[Fire_particles_in_use++];
  g_particle_taken[p] = true;
  Fire_particles[p].prev = Fire_particles[p].next = -1;
  return p;
}

// Does not repair the neighbours' links, so a particle that is on a texture's list has to go
// through RemoveFireParticle. The number returned last is taken first.
void ReturnFireParticle(int p) {
  if (!valid_particle(p) || !g_particle_taken[p]) return;
  g_particle_taken[p] = false;
  Fire_particles[p].kind = 0;
  Fire_particles[p].prev = Fire_particles[p].next = -1;
  g_free_particles[--Fire_particles_in_use] = static_cast<int16_t>(p);
}

// Pushes at the head of the list. The particle must not be on a list already, since its old links
// are overwritten.
void LinkFireParticle(int p, int t) {
  texture_procedural* state = proc_StateOf(t);
  if (!state || !valid_particle(p)) return;
  fire_particle& part = Fire_particles[p];
  part.prev = -1;
  part.next = state->first_particle;
  if (valid_particle(state->first_particle)) Fire_particles[state->first_particle].prev = static_cast<int16_t>(p);
  state->first_particle = static_cast<int16_t>(p);
}

// Expects p to be on the list of texture t. The neighbours are joined before ReturnFireParticle
// runs, because that call resets the links being read here; when p is the head, its successor
// becomes the head.
void RemoveFireParticle(int p, int t) {
  texture_procedural* state = proc_StateOf(t);
  if (!state || !valid_particle(p)) return;
  fire_particle& part = Fire_particles[p];
  if (valid_particle(part.prev))
    Fire_particles[part.prev].next = part.next;
  else if (state->first_particle == p)
    state->first_particle = part.next;
  if (valid_particle(part.next)) Fire_particles[part.next].prev = part.prev;
  ReturnFireParticle(p);
}

void ClearProceduralParticles(int t) {
  texture_procedural* state = proc_StateOf(t);
  if (!state) return;
  while (valid_particle(state->first_particle)) RemoveFireParticle(state->first_particle, t);
  state->first_particle = -1;
  state->element_count = 0;
}

int AllocTextureProcedural(int t) {
  if (t < 0 || t >= MAX_TEXTURES || !Textures[t].in_use) return 0;
  FreeTextureProcedural(t);
  uint32_t flags = Textures[t].flags;
  int size = (flags & TXF_SIZE_64) ? 64 : (flags & TXF_SIZE_32) ? 32 : PROC_SIZE;

  auto* state = static_cast<texture_procedural*>(mem_Alloc(sizeof(texture_procedural)));
  auto* palette = static_cast<uint16_t*>(mem_Alloc(PROC_PALETTE_SIZE * sizeof(uint16_t)));
  // One test covers three failures: without state or palette no bitmap is tried and work stays -1.
  int work = (state && palette) ? bm_AllocBitmap(size, size, 0) : -1;
  if (work < 0) {
    mem_Free(state);
    mem_Free(palette);
    LOG_ERROR("Couldn't make the procedural state of texture %s!", Textures[t].name);
    return 0;
  }
  memset(state, 0, sizeof(texture_procedural));
  // A copy per texture, so changing one texture's palette leaves the default and the other
  // textures alone.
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
  texture_procedural* state = proc_StateOf(t);
  if (!state) return;
  // Its particles go back to the shared pool, which would otherwise drain as textures come and go.
  ClearProceduralParticles(t);
  mem_Free(state->elements);
  mem_Free(state->front_buffer);
  mem_Free(state->back_buffer);
  bm_FreeBitmap(state->work_bitmap);
  mem_Free(state->palette);
  mem_Free(state);
  Textures[t].procedural = nullptr;
}

int AllocProceduralElementArray(int t, int count) {
  texture_procedural* state = proc_StateOf(t);
  if (!state) return 0;
  // The old array goes before count is checked, so a refused count still leaves the texture
  // without elements.
  FreeProceduralElementArray(t);
  if (count < 1 || count > MAX_PROC_ELEMENTS) return 0;
  size_t bytes = static_cast<size_t>(count) * sizeof(procedural_element);
  state->elements = static_cast<procedural_element*>(mem_Alloc(static_cast<int>(bytes)));
  if (!state->elements) return 0;
  memset(state->elements, 0, bytes);
  return 1;
}

void FreeProceduralElementArray(int t) {
  texture_procedural* state = proc_StateOf(t);
  if (!state) return;
  mem_Free(state->elements);
  // Cleared so that a later FreeTextureProcedural does not free the same array again.
  state->elements = nullptr;
}

void EvaluateProcedural(int t) {
  texture_procedural* state = proc_StateOf(t);
  if (!state) return;
  // States made with a 32 or 64 size flag have a work bitmap of that side; one that differs from
  // PROC_SIZE is turned away here and its bitmap stays unchanged.
  if (bm_GetWidth(state->work_bitmap) != PROC_SIZE || bm_GetHeight(state->work_bitmap) != PROC_SIZE) {
    LOG_WARNING("Couldn't evaluate procedural because it is not %d x %d!", PROC_SIZE, PROC_SIZE);
    return;
  }
  if (Textures[t].flags & TXF_WATER)
    EvaluateWater(t);
  else
    EvaluateFire(t);
}
