// The bump-map table and its stack of free slot numbers: allocation and release in constant time.
#include "files/bumpmap.h"

#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/mem.h"

bumpmap GameBumpmaps[MAX_BUMPMAPS];

namespace {

uint16_t Free_slots[MAX_BUMPMAPS];  // entries from Slots_taken on are free slot numbers
int Slots_taken = 0;
bool Initted = false;
bool Exit_registered = false;

bool in_use(uint16_t handle) { return handle < MAX_BUMPMAPS && (GameBumpmaps[handle].flags & BUMPF_USED); }

}  // namespace

void bump_InitBumpmaps() {
  if (Initted) bump_ShutdownBumpmaps();
  for (int i = 0; i < MAX_BUMPMAPS; i++) {
    memset(&GameBumpmaps[i], 0, sizeof(bumpmap));
    GameBumpmaps[i].cache_slot = -1;
    Free_slots[i] = static_cast<uint16_t>(i);
  }
  Slots_taken = 0;
  Initted = true;
  if (!Exit_registered) {
    Exit_registered = true;
    atexit(bump_ShutdownBumpmaps);
  }
}

void bump_ShutdownBumpmaps() {
  if (!Initted) return;
  LOG_DEBUG("Freeing all bumpmap memory.");
  for (int i = 0; i < MAX_BUMPMAPS; i++)
    if (GameBumpmaps[i].flags & BUMPF_USED) bump_ReleaseBumpmap(static_cast<uint16_t>(i));
}

uint16_t bump_AllocBumpmap(int width, int height) {
  if (width < 0 || height < 0 || width > MAX_BUMPMAP_SIZE || height > MAX_BUMPMAP_SIZE) {
    LOG_ERROR("Can't make a bumpmap of %d x %d values.", width, height);
    return BUMP_NONE;
  }
  if (Slots_taken >= MAX_BUMPMAPS) {
    LOG_ERROR("No free bumpmap slot left!");
    return BUMP_NONE;
  }
  uint16_t n = Free_slots[Slots_taken++];
  bumpmap& bump = GameBumpmaps[n];
  memset(&bump, 0, sizeof(bumpmap));
  bump.cache_slot = -1;
  bump.data = static_cast<uint16_t*>(mem_Alloc(width * height * 2));
  if (!bump.data) {
    LOG_ERROR("NOT ENOUGH MEMORY FOR BUMPMAP!");
    Free_slots[--Slots_taken] = n;
    return BUMP_NONE;
  }
  bump.flags = BUMPF_USED | BUMPF_CHANGED;
  bump.width = static_cast<uint16_t>(width);
  bump.height = static_cast<uint16_t>(height);
  return n;
}

void bump_ReleaseBumpmap(uint16_t handle) {
  if (!in_use(handle)) return;
  bumpmap& bump = GameBumpmaps[handle];
  mem_Free(bump.data);
  bump.data = nullptr;
  bump.flags &= static_cast<uint8_t>(~BUMPF_USED);
  Free_slots[--Slots_taken] = handle;
}

uint16_t* bump_GetData(uint16_t handle) { return in_use(handle) ? GameBumpmaps[handle].data : nullptr; }
int bump_GetWidth(uint16_t handle) { return handle < MAX_BUMPMAPS ? GameBumpmaps[handle].width : 0; }
int bump_GetHeight(uint16_t handle) { return handle < MAX_BUMPMAPS ? GameBumpmaps[handle].height : 0; }
