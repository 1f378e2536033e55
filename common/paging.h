// Paging counters of the level load: what the deferred readers (bitmaps, polygon models, sounds)
// paged in since the level loader last cleared them.
#pragma once

#include <cstdint>

// Total length in bytes of every file paged in.
extern int32_t Paged_in_bytes;
// Number of files paged in.
extern int32_t Paged_in_count;

// Counts one file of `bytes` paged in. The counters wrap rather than overflow: a long session can
// page in more than 2 GiB, and they only feed the load statistics.
inline void CountPagedIn(int32_t bytes) {
  Paged_in_bytes = static_cast<int32_t>(static_cast<uint32_t>(Paged_in_bytes) + static_cast<uint32_t>(bytes));
  Paged_in_count = static_cast<int32_t>(static_cast<uint32_t>(Paged_in_count) + 1u);
}
