// Movie state that the renderer shares: the frame-chunk state byte of the full-screen movie frame.
#pragma once

#include <cstdint>

// FRAME_CHUNK_NONE while no movie sequence draws, FRAME_CHUNK_BUILD when the next frame must build
// the frame chunked bitmap, FRAME_CHUNK_BUILT once it is built.
extern uint8_t Frame_chunk_state;
constexpr uint8_t FRAME_CHUNK_NONE = 0;
constexpr uint8_t FRAME_CHUNK_BUILD = 1;
constexpr uint8_t FRAME_CHUNK_BUILT = 2;
