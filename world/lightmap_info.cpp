// The lightmap-entry pool: 65534 records handed out from a stack of free indices, with use
// counts, and the edge-shading and blur filters the lighting tools run over entries of one kind.
#include "world/lightmap_info.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/lightmap.h"
#include "common/dedicated.h"

lightmap_entry* Lightmap_entries = nullptr;
uint16_t* Lightmap_entry_free_list = nullptr;
int32_t Num_lightmap_entries = 0;

namespace {

bool g_pool_exit_registered = false;

bool EntryInUse(int index) {
  return Lightmap_entries && index >= 0 && index < MAX_LIGHTMAP_ENTRIES && Lightmap_entries[index].used > 0;
}

// The entry's texels as rows of its width, read from its place in its lightmap; empty when the
// lightmap is gone or the entry does not fit inside it.
std::vector<uint16_t> CopyEntryTexels(const lightmap_entry& e, uint16_t** pixels, int* pitch) {
  int lw = lm_GetWidth(e.lightmap), lh = lm_GetHeight(e.lightmap);
  uint16_t* px = lm_GetPixels(e.lightmap);
  if (!px || lw <= 0 || e.x + e.width > lw || e.y + e.height > lh) return {};
  std::vector<uint16_t> copy(static_cast<size_t>(e.width) * e.height);
  for (int j = 0; j < e.height; j++) {
    std::memcpy(&copy[static_cast<size_t>(j) * e.width], px + static_cast<size_t>(e.y + j) * lw + e.x,
                e.width * sizeof(uint16_t));
  }
  *pixels = px;
  *pitch = lw;
  return copy;
}

// For every texel of every in-use entry of the type whose use bit equals `used_bit`, the average of
// the in-use texels among itself (when `self` is set) and its eight neighbours, from a copy taken
// before the pass, is written back with bit 15 set.
void FilterEntries(uint8_t type, bool used_bit, bool self) {
  if (!Lightmap_entries) return;
  for (int n = 0; n < MAX_LIGHTMAP_ENTRIES; n++) {
    const lightmap_entry& e = Lightmap_entries[n];
    if (!e.used || e.type != type || !e.width || !e.height) continue;
    uint16_t* px = nullptr;
    int pitch = 0;
    std::vector<uint16_t> copy = CopyEntryTexels(e, &px, &pitch);
    if (copy.empty()) continue;
    for (int j = 0; j < e.height; j++) {
      for (int i = 0; i < e.width; i++) {
        uint16_t here = copy[static_cast<size_t>(j) * e.width + i];
        if (((here & LM_TEXEL_USED) != 0) != used_bit) continue;
        int r = 0, g = 0, b = 0, count = 0;
        for (int dj = -1; dj <= 1; dj++) {
          for (int di = -1; di <= 1; di++) {
            if (di == 0 && dj == 0 && !self) continue;
            int x = i + di, y = j + dj;
            if (x < 0 || y < 0 || x >= e.width || y >= e.height) continue;
            uint16_t t = copy[static_cast<size_t>(y) * e.width + x];
            if (!(t & LM_TEXEL_USED)) continue;
            r += ((t >> 10) & 31) << 3;
            g += ((t >> 5) & 31) << 3;
            b += (t & 31) << 3;
            count++;
          }
        }
        if (count > 0)
          px[static_cast<size_t>(e.y + j) * pitch + e.x + i] = LM_PackTexel(r / count, g / count, b / count);
      }
    }
  }
}

}  // namespace

void InitLightmapEntryPool() {
  if (Dedicated_server) return;
  FreeLightmapEntryPool();
  Lightmap_entries = static_cast<lightmap_entry*>(std::calloc(MAX_LIGHTMAP_ENTRIES, sizeof(lightmap_entry)));
  Lightmap_entry_free_list = static_cast<uint16_t*>(std::malloc(MAX_LIGHTMAP_ENTRIES * sizeof(uint16_t)));
  if (!Lightmap_entries || !Lightmap_entry_free_list) {
    FreeLightmapEntryPool();
    return;
  }
  for (int i = 0; i < MAX_LIGHTMAP_ENTRIES; i++) Lightmap_entry_free_list[i] = static_cast<uint16_t>(i);
  Num_lightmap_entries = 0;
  if (!g_pool_exit_registered) {
    g_pool_exit_registered = true;
    atexit(FreeLightmapEntryPool);
  }
}

void FreeLightmapEntryPool() {
  std::free(Lightmap_entries);
  std::free(Lightmap_entry_free_list);
  Lightmap_entries = nullptr;
  Lightmap_entry_free_list = nullptr;
  Num_lightmap_entries = 0;
}

int TakeLightmapEntryIndex() {
  if (!Lightmap_entries || !Lightmap_entry_free_list || Num_lightmap_entries >= MAX_LIGHTMAP_ENTRIES) return -1;
  return Lightmap_entry_free_list[Num_lightmap_entries++];
}

int AllocLightmapEntry(int width, int height, uint8_t type, bool own_lightmap) {
  if (width < 0 || width > 255 || height < 0 || height > 255) return -1;
  int index = TakeLightmapEntryIndex();
  if (index < 0) return -1;
  lightmap_entry& e = Lightmap_entries[index];
  std::memset(static_cast<void*>(&e), 0, sizeof(e));
  // An entry without its own lightmap names none until its creator sets one, so that releasing it
  // never drops a reference of lightmap 0.
  e.lightmap = LM_NONE;
  if (own_lightmap) {
    e.lightmap = lm_AllocLightmap(width, height);
    if (uint16_t* px = lm_GetPixels(e.lightmap))
      std::memset(px, 0, static_cast<size_t>(width) * height * sizeof(uint16_t));
  }
  e.width = static_cast<uint8_t>(width);
  e.height = static_cast<uint8_t>(height);
  e.used = 1;
  e.type = type;
  e.dynamic = 0xFFFF;
  e.spec_map = -1;
  return index;
}

void FreeLightmapEntry(int index) {
  if (Dedicated_server || !Lightmap_entry_free_list || !EntryInUse(index)) return;
  lightmap_entry& e = Lightmap_entries[index];
  if (--e.used) return;
  lm_ReleaseLightmap(e.lightmap);
  Lightmap_entry_free_list[--Num_lightmap_entries] = static_cast<uint16_t>(index);
}

int LightmapEntryWidth(int index) { return EntryInUse(index) ? Lightmap_entries[index].width : 0; }

int LightmapEntryHeight(int index) { return EntryInUse(index) ? Lightmap_entries[index].height : 0; }

void ShadeLightmapEntryEdges(uint8_t type) { FilterEntries(type, false, false); }

void BlurLightmapEntries(uint8_t type) { FilterEntries(type, true, true); }
