// Full-screen pictures (movie frames): the renderer keeps one chunked bitmap, cut from the first
// frame and refreshed in place from each later one, and draws it over the screen.
#include <algorithm>
#include <cstring>

#include "files/bitmap.h"
#include "platform/log.h"
#include "render/rend_draw.h"
#include "common/movie_globals.h"

namespace {

// The renderer's full-screen chunked bitmap.
chunked_bitmap g_frame_chunks = {};

}  // namespace

void rend_UpdateChunkedFrame(int handle) {
  const uint16_t* src = bm_GetPixels(handle, 0);
  const int width = bm_GetWidth(handle, 0), height = bm_GetHeight(handle, 0);
  if (!src || width <= 0 || height <= 0) return;
  const int size = bm_ChunkPieceSize(width, height);
  const int across = (width + size - 1) / size, down = (height + size - 1) / size;
  // The pieces were cut from a frame of another size: copying would run past them.
  if (!g_frame_chunks.pieces || across != g_frame_chunks.pieces_across || down != g_frame_chunks.pieces_down ||
      bm_GetWidth(g_frame_chunks.pieces[0], 0) != size) {
    LOG_ERROR("Frame of %d x %d does not fit the full-screen pieces: not copied", width, height);
    return;
  }
  for (int i = 0; i < down; i++) {
    const int rows = std::min(size, height - i * size);
    for (int j = 0; j < across; j++) {
      const int piece = g_frame_chunks.pieces[i * across + j];
      uint16_t* dst = bm_GetPixels(piece, 0);
      if (!dst || bm_GetWidth(piece, 0) != size || bm_GetHeight(piece, 0) != size) continue;
      GameBitmaps[piece].flags |= BF_CHANGED;
      const int cols = std::min(size, width - j * size);
      for (int r = 0; r < rows; r++) {
        memcpy(dst + r * size, src + static_cast<size_t>(i * size + r) * width + j * size,
               static_cast<size_t>(cols) * sizeof(uint16_t));
      }
    }
  }
}

void rend_DrawFullScreenBitmap(int handle) {
  if (Frame_chunk_state == FRAME_CHUNK_BUILD) {
    // A new sequence: the pieces of the previous one go back to the table before new ones are cut.
    if (g_frame_chunks.pieces) bm_FreeChunkedBitmap(&g_frame_chunks);
    if (!bm_SplitIntoChunks(handle, &g_frame_chunks)) {
      g_frame_chunks = {};
      return;
    }
    Frame_chunk_state = FRAME_CHUNK_BUILT;
  } else {
    rend_UpdateChunkedFrame(handle);
  }
  rend_DrawChunkedBitmap(&g_frame_chunks, 0, 0, 255);
}
