// Paging counters of the level load; see paging.h.
#include "common/paging.h"

int32_t Paged_in_bytes = 0;
int32_t Paged_in_count = 0;
