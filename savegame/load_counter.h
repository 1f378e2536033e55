// The program-wide load count of saved games: each load sets it to the count stored beside the
// loaded file plus one, and every save writes it beside the file, so it follows one game's history.
#pragma once

#include <cstdint>

// The load count; a new mission starts it at 0.
extern int32_t Load_count;
