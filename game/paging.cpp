// Paging counters of the level load; see paging.h.
#include "game/paging.h"

int32_t Paged_in_bytes = 0;
int32_t Paged_in_count = 0;
