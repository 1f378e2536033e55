// The bump-map table and its stack of free slot numbers: allocation and release in constant time.
#include "files/bumpmap.h"

#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "platform/mem.h"

// Hands out and takes back slots that each own a block of 16-bit values. Free slot numbers sit in
// an array used as a stack, so neither allocation nor release searches the table. The used flag
// decides whether a slot's data may be read or released; bump_InitBumpmaps must run first to fill
// the stack.
bumpmap GameBumpmaps[MAX_BUMPMAPS];

namespace {

uint16_t g_free_slots[MAX_BUMPMAPS];  // entries from g_slots_taken on are free slot numbers
int g_slots_taken = 0;
bool g_initted = false;
bool g_exit_registered = false;

bool in_use(uint16_t handle) { return handle < MAX_BUMPMAPS && (GameBumpmaps[handle].flags & BUMPF_USED); }

}  // namespace

void bump_InitBumpmaps() {
  // Releases the blocks still held, since the loop below wipes their pointers.
  if (g_initted) bump_ShutdownBumpmaps();
  for (int i = 0; i < MAX_BUMPMAPS; i++) {
    memset(&GameBumpmaps[i], 0, sizeof(bumpmap));
    GameBumpmaps[i].cache_slot = -1;
    g_free_slots[i] = static_cast<uint16_t>(i);
  }
  g_slots_taken = 0;
  g_initted = true;
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(bump_ShutdownBumpmaps);
  }
}

void bump_ShutdownBumpmaps() {
  if (!g_initted) return;
  LOG_DEBUG("Freeing all bumpmap memory.");
  for (int i = 0; i < MAX_BUMPMAPS; i++)
    if (GameBumpmaps[i].flags & BUMPF_USED) bump_ReleaseBumpmap(static_cast<uint16_t>(i));
}

uint16_t bump_AllocBumpmap(int width, int height) {
  if (width < 0 || height < 0 || width > MAX_BUMPMAP_SIZE || height > MAX_BUMPMAP_SIZE) {
    LOG_ERROR("Can't make a bumpmap of %d x %d values.", width, height);
    return BUMP_NONE;
  }
  if (g_slots_taken >= MAX_BUMPMAPS) {
    LOG_ERROR("No free bumpmap slot left!");
    return BUMP_NONE;
  }
  // The last slot released is the first reused: with 0, 1 and 2 taken, releasing 1 stores it in
  // entry 2, which the next call reads.
  uint16_t n = g_free_slots[g_slots_taken++];
  bumpmap& bump = GameBumpmaps[n];
  memset(&bump, 0, sizeof(bumpmap));
  bump.cache_slot = -1;
  bump.data = static_cast<uint16_t*>(mem_Alloc(width * height * 2));
  if (!bump.data) {
    LOG_ERROR("NOT ENOUGH MEMORY FOR BUMPMAP!");
    // Undoes the pop; the used flag is not yet set, so the slot stays free.
    g_free_slots[--g_slots_taken] = n;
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
  // Makes a second release do nothing, so no number enters the stack twice.
  bump.flags &= static_cast<uint8_t>(~BUMPF_USED);
  g_free_slots[--g_slots_taken] = handle;
}

uint16_t* bump_GetData(uint16_t handle) { return in_use(handle) ? GameBumpmaps[handle].data : nullptr; }
// Needs no used slot: a released one still reports its old width until reallocated.
int bump_GetWidth(uint16_t handle) { return handle < MAX_BUMPMAPS ? GameBumpmaps[handle].width : 0; }
int bump_GetHeight(uint16_t handle) { return handle < MAX_BUMPMAPS ? GameBumpmaps[handle].height : 0; }
