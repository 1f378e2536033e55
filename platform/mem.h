// The memory manager: looks at the machine's memory once at start, refuses a machine with too
// little, chooses the low-memory modes (platform/game_globals.h) that loaders consult, installs an
// out-of-memory handler, and wraps the C library's allocator.
#pragma once

#include <cstddef>
#include <cstdint>

// The machine's memory, in bytes (64-bit: machines have more than 2 GiB).
struct mem_status {
  uint32_t memory_load = 0;  // percent of physical memory in use
  uint64_t total_phys = 0;
  uint64_t avail_phys = 0;
  uint64_t avail_virtual = 0;  // available physical memory plus free swap
};

enum mem_mode {
  MEM_MODE_TOO_LITTLE,  // below 50 MiB available: the game cannot run
  MEM_MODE_SUPER_LOW,   // below 46 MiB physical
  MEM_MODE_LOW,         // below 62 MiB physical
  MEM_MODE_NORMAL,
};

// When set, mem_Free releases nothing (set once the player confirmed quitting).
extern bool mem_FreeingDisabled;

// The mode for a machine's memory.
mem_mode mem_ChooseMode(const mem_status& status);
// The current machine's memory.
mem_status mem_GetStatus();
// Logs the memory status, ends the program through Error when too little is available, sets the
// low-memory modes on small machines, else holds a reserve block and installs the out-of-memory
// handler; registers mem_shutdown to run at exit.
void mem_Init();
// A block of size bytes from the C library's allocator; null on failure or for a negative size.
void* mem_Alloc(int size);
// Releases the block (null is allowed) unless freeing is disabled.
void mem_Free(void* block);
// The block resized (realloc); null on failure or for a negative size, the block then untouched.
void* mem_Realloc(void* block, int size);
// The block's usable size.
size_t mem_Size(void* block);
// A new copy of the text, or null before mem_Init, for a null text, or when it cannot be allocated.
char* mem_Strdup(const char* text);
// 0: no running total is kept.
int mem_GetTotalMemoryUsed();
// Ends the program through Error: "Attempt to allocate %d bytes of memory in %s line %d failed."
[[noreturn]] void mem_ReportAllocFailure(int size, const char* file, int line);
// Frees the reserve block; after it mem_Strdup gives null until mem_Init runs again.
void mem_shutdown();
