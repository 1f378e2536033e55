// The memory manager over the C library's allocator. The machine's memory comes from sysinfo and
// /proc/meminfo. Blocks are plain malloc blocks: there is no private heap on this platform, only
// the state that says whether the manager is up.
#include "platform/mem.h"

#include <malloc.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/game_globals.h"
#include "platform/error.h"
#include "platform/log.h"

// mem_Init measures the machine, lets mem_ChooseMode pick a mode and acts on it; mem_shutdown
// undoes the reserve and the handler. The allocation wrappers work directly on malloc blocks and
// keep no records of them. Of these, only mem_Strdup depends on g_mem_up, and only mem_Free obeys
// this flag.
bool mem_FreeingDisabled = false;

namespace {

constexpr uint64_t MIN_AVAILABLE = 52428800;       // 50 MiB
constexpr uint64_t SUPER_LOW_PHYSICAL = 48234496;  // 46 MiB
constexpr uint64_t LOW_PHYSICAL = 65011712;        // 62 MiB
constexpr size_t RESERVE_SIZE = 128;

bool g_mem_up = false;
// Stays set after mem_shutdown, so a later mem_Init does not register the exit handler twice.
bool g_shutdown_registered = false;
void* g_reserve = nullptr;

// Frees the reserve so that the fatal-error path has room, then ends the program. The size of the
// failed request is not known to a new-handler here.
void out_of_memory() {
  free(g_reserve);
  g_reserve = nullptr;
  Error("Unable to allocate memory.");
}

// "MemAvailable" of /proc/meminfo in bytes, or 0 when it cannot be read.
uint64_t meminfo_available() {
  FILE* f = fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  // Stays 0 when no line matches, which makes the caller use its fallback.
  unsigned long long kib = 0;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  fclose(f);
  return static_cast<uint64_t>(kib) * 1024;
}

}  // namespace

// The order matters: availability is tested first, so even a large machine can be refused, and the
// smaller physical limit precedes the larger one. With enough available, 50 MiB physical passes
// the 46 MiB test and gives MEM_MODE_LOW.
mem_mode mem_ChooseMode(const mem_status& s) {
  if (s.avail_virtual + s.avail_phys < MIN_AVAILABLE) return MEM_MODE_TOO_LITTLE;
  if (s.total_phys < SUPER_LOW_PHYSICAL) return MEM_MODE_SUPER_LOW;
  if (s.total_phys < LOW_PHYSICAL) return MEM_MODE_LOW;
  return MEM_MODE_NORMAL;
}

mem_status mem_GetStatus() {
  mem_status s;
  struct sysinfo si;
  // On failure all fields stay 0, which mem_ChooseMode reads as too little memory.
  if (sysinfo(&si) != 0) return s;
  // sysinfo counts in units of mem_unit bytes; a unit of 0 is taken as single bytes.
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  s.total_phys = static_cast<uint64_t>(si.totalram) * unit;
  s.avail_phys = meminfo_available();
  // A rougher figure, as it leaves out most of the reclaimable page cache.
  if (s.avail_phys == 0) s.avail_phys = (static_cast<uint64_t>(si.freeram) + si.bufferram) * unit;
  s.avail_virtual = s.avail_phys + static_cast<uint64_t>(si.freeswap) * unit;
  if (s.total_phys)
    s.memory_load = static_cast<uint32_t>(100 - std::min<uint64_t>(100, s.avail_phys * 100 / s.total_phys));
  return s;
}

void mem_Init() {
  mem_status s = mem_GetStatus();
  g_mem_up = true;
  if (!g_shutdown_registered) {
    g_shutdown_registered = true;
    atexit(mem_shutdown);
  }
  LOG_DEBUG("System Memory Status:");
  LOG_DEBUG("Percent of memory in use: %u", s.memory_load);
  LOG_DEBUG("Bytes of physical memory : %llu", static_cast<unsigned long long>(s.total_phys));
  LOG_DEBUG("Free physical memory bytes  : %llu", static_cast<unsigned long long>(s.avail_phys));
  LOG_DEBUG("Available virtual memory : %llu", static_cast<unsigned long long>(s.avail_virtual));

  switch (mem_ChooseMode(s)) {
    case MEM_MODE_TOO_LITTLE:
      // Error does not return, so control never falls into the next case.
      Error(
          "Your system doesn't have enough available memory to continue.\r\n\r\nMemory Statistics:\r\nTotal "
          "Physical: %llu\r\nAvaliable Physical: %llu\r\nAvailable Virtual: %llu\r\n\r\nYou may be able to "
          "continue by rebooting, or freeing up some disk space.",
          static_cast<unsigned long long>(s.total_phys), static_cast<unsigned long long>(s.avail_phys),
          static_cast<unsigned long long>(s.avail_virtual));
    case MEM_MODE_SUPER_LOW:
      LOG_DEBUG("Using super low memory mode!");
      Super_low_memory_mode = true;
      Low_memory_mode = true;
      break;
    case MEM_MODE_LOW:
      LOG_DEBUG("Using low memory mode!");
      Low_memory_mode = true;
      break;
    case MEM_MODE_NORMAL:
      // A repeated mem_Init keeps the reserve it already holds.
      if (!g_reserve) g_reserve = malloc(RESERVE_SIZE);
      if (!g_reserve) Error("No available heap memory.");
      std::set_new_handler(out_of_memory);
      break;
  }
}

// The sign is tested before the cast, which would turn -1 into the largest size_t.
void* mem_Alloc(int size) { return size < 0 ? nullptr : malloc(static_cast<size_t>(size)); }

void mem_Free(void* block) {
  if (mem_FreeingDisabled) return;
  free(block);
}

void* mem_Realloc(void* block, int size) { return size < 0 ? nullptr : realloc(block, static_cast<size_t>(size)); }

// May exceed the size requested, since the allocator rounds up.
size_t mem_Size(void* block) { return block ? malloc_usable_size(block) : 0; }

char* mem_Strdup(const char* text) {
  if (!g_mem_up || !text) return nullptr;
  return strdup(text);
}

int mem_GetTotalMemoryUsed() { return 0; }

void mem_ReportAllocFailure(int size, const char* file, int line) {
  Error("Attempt to allocate %d bytes of memory in %s line %d failed.", size, file ? file : "", line);
}

void mem_shutdown() {
  // Makes the run at exit harmless after an explicit shutdown.
  if (!g_mem_up) return;
  LOG_DEBUG("Shutting down memory system.");
  free(g_reserve);
  g_reserve = nullptr;
  // Failed new expressions throw std::bad_alloc again from here on.
  std::set_new_handler(nullptr);
  g_mem_up = false;
}
