// Paging counters of the level load: what the deferred readers (bitmaps, polygon models, sounds)
// paged in since the level loader last cleared them.
#pragma once

#include <cstdint>

// Total length in bytes of every file paged in.
extern int32_t Paged_in_bytes;
// Number of files paged in.
extern int32_t Paged_in_count;
