// Movie state that the renderer shares; see movie_globals.h.
#include "common/movie_globals.h"

uint8_t Frame_chunk_state = 0;
