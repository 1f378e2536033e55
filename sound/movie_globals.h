// Movie state that the renderer shares: the frame-chunk state byte of the full-screen movie frame.
#pragma once

#include <cstdint>

// 0 while no movie sequence draws, 1 when the next frame must build the frame chunked bitmap,
// 2 once it is built.
extern uint8_t Frame_chunk_state;
