// The saved games' load count.
#include "savegame/load_counter.h"

int32_t Load_count = 0;
