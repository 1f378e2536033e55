// The lightmap table and its stack of free slot numbers: allocation and release in constant time.
#include "files/lightmap.h"

#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/mem.h"

// Hands out 16-bit light images by slot number from a fixed table and takes them back by reference
// count. lm_InitLightmaps has to run first, because it fills the stack of free numbers that
// lm_AllocLightmap pops and lm_ReleaseLightmap pushes. The accessors go through in_use, so a free
// or out-of-range handle yields -1 or null.
lightmap GameLightmaps[MAX_LIGHTMAPS];

namespace {

uint16_t g_free_slots[MAX_LIGHTMAPS];  // entries from g_slots_taken on are free slot numbers
// Doubles as the stack's top: with 3 slots taken, entry 3 is handed out next, and a release writes
// its number into entry 2.
int g_slots_taken = 0;
bool g_initted = false;
bool g_exit_registered = false;

// LM_NONE (65535) fails the range test before the table is indexed.
bool in_use(uint16_t handle) { return handle < MAX_LIGHTMAPS && GameLightmaps[handle].ref_count > 0; }

}  // namespace

int lm_SquareSize(int width, int height) {
  int larger = width > height ? width : height;
  if (larger <= 0 || larger > MAX_LIGHTMAP_SIZE) return 2;
  // Doubles until the larger side fits: 100 x 33 goes 2, 4, 8 and so on up to 128.
  int size = 2;
  while (size < larger) size *= 2;
  return size;
}

void lm_InitLightmaps() {
  if (g_initted) lm_ShutdownLightmaps();
  for (int i = 0; i < MAX_LIGHTMAPS; i++) {
    memset(&GameLightmaps[i], 0, sizeof(lightmap));
    GameLightmaps[i].cache_slot = -1;
    g_free_slots[i] = static_cast<uint16_t>(i);
  }
  g_slots_taken = 0;
  g_initted = true;
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(lm_ShutdownLightmaps);
  }
}

void lm_ShutdownLightmaps() {
  if (!g_initted) return;
  LOG_DEBUG("Freeing all lightmap memory.");
  for (int i = 0; i < MAX_LIGHTMAPS; i++)
    while (GameLightmaps[i].ref_count > 0) lm_ReleaseLightmap(static_cast<uint16_t>(i));
}

uint16_t lm_AllocLightmap(int width, int height) {
  if (width < 0 || height < 0 || width > MAX_LIGHTMAP_SIZE || height > MAX_LIGHTMAP_SIZE) {
    LOG_ERROR("Can't make a lightmap of %d x %d pixels.", width, height);
    return LM_NONE;
  }
  if (g_slots_taken >= MAX_LIGHTMAPS) {
    LOG_ERROR("No free lightmap slot left!");
    return LM_NONE;
  }
  uint16_t n = g_free_slots[g_slots_taken++];
  lightmap& lm = GameLightmaps[n];
  memset(&lm, 0, sizeof(lightmap));
  lm.cache_slot = -1;
  lm.pixels = static_cast<uint16_t*>(mem_Alloc(width * height * 2));
  if (!lm.pixels) {
    LOG_DEBUG("NOT ENOUGH MEMORY FOR LIGHTMAP!");
    // Undoes the pop, so a failed allocation costs no slot; ref_count is still 0 from the memset,
    // which keeps the slot marked free.
    g_free_slots[--g_slots_taken] = n;
    return LM_NONE;
  }
  lm.width = static_cast<uint16_t>(width);
  lm.height = static_cast<uint16_t>(height);
  lm.ref_count = 1;
  // A reused slot may hold a texture of another size: the renderer must create it anew.
  lm.flags = LF_CHANGED | LF_BRAND_NEW;
  lm.square_size = static_cast<uint16_t>(lm_SquareSize(width, height));
  return n;
}

void lm_ReleaseLightmap(uint16_t handle) {
  if (!in_use(handle)) return;
  lightmap& lm = GameLightmaps[handle];
  if (--lm.ref_count > 0) return;
  mem_Free(lm.pixels);
  lm.pixels = nullptr;
  lm.cache_slot = -1;
  g_free_slots[--g_slots_taken] = handle;
}

int lm_GetWidth(uint16_t handle) { return in_use(handle) ? GameLightmaps[handle].width : -1; }
int lm_GetHeight(uint16_t handle) { return in_use(handle) ? GameLightmaps[handle].height : -1; }
uint16_t* lm_GetPixels(uint16_t handle) { return in_use(handle) ? GameLightmaps[handle].pixels : nullptr; }
