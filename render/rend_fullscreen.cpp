// Full-screen pictures (movie frames): the renderer keeps one chunked bitmap, cut from the first
// frame and refreshed in place from each later one, and draws it scaled to fit the screen.
#include <algorithm>
#include <cstring>

#include "common/movie_globals.h"
#include "files/bitmap.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/rend_draw_local.h"
#include "render/renderer.h"

namespace {

// The renderer's full-screen chunked bitmap.
chunked_bitmap g_frame_chunks = {};

// The chunked bitmap scaled into x, y, w, h: each piece shows only the part of it the picture fills
// (the last row and column of pieces are partly empty), so nothing spills into the bars. Nearest
// texels, clamped: filtering would blend across the pieces' seams.
void DrawChunksInto(const chunked_bitmap& c, float x, float y, float w, float h) {
  if (!c.pieces || c.width <= 0 || c.height <= 0 || w <= 0 || h <= 0) return;
  const int size = bm_GetWidth(c.pieces[0], 0);
  if (size <= 0) return;
  const float sx = w / static_cast<float>(c.width), sy = h / static_cast<float>(c.height);
  rend_SetOverlayType(0);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetZBufferState(0);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(255);
  rend_SetWrapType(WT_CLAMP);
  rend_SetFiltering(0);
  if (OpenGL_state.texture_type != 1) rend_SetTextureType(1);
  for (int i = 0; i < c.pieces_down; i++) {
    const int rows = std::min(size, c.height - i * size);
    for (int j = 0; j < c.pieces_across; j++) {
      const int cols = std::min(size, c.width - j * size);
      if (rows <= 0 || cols <= 0) continue;
      const float x1 = x + static_cast<float>(j * size) * sx, x2 = x + static_cast<float>(j * size + cols) * sx;
      const float y1 = y + static_cast<float>(i * size) * sy, y2 = y + static_cast<float>(i * size + rows) * sy;
      const float u = static_cast<float>(cols) / static_cast<float>(size);
      const float v = static_cast<float>(rows) / static_cast<float>(size);
      g3Point points[4];
      g3Point* list[4];
      rend_ScreenQuad(points, list, x1, y1, x2, y2, 0, 0, u, v);
      rend_DrawPolygon2D(c.pieces[i * c.pieces_across + j], list);
    }
  }
  rend_SetFiltering(1);
  rend_SetZBufferState(1);
}

}  // namespace

rend_fit_rect rend_FitToScreen(int width, int height, int screen_w, int screen_h) {
  if (width <= 0 || height <= 0 || screen_w <= 0 || screen_h <= 0) return {0, 0, 0, 0};
  const float scale = std::min(static_cast<float>(screen_w) / static_cast<float>(width),
                               static_cast<float>(screen_h) / static_cast<float>(height));
  const float w = static_cast<float>(width) * scale, h = static_cast<float>(height) * scale;
  return {(static_cast<float>(screen_w) - w) / 2, (static_cast<float>(screen_h) - h) / 2, w, h};
}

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

namespace {

// The full-screen pieces brought up to the bitmap: cut anew at a sequence's first frame, else
// refreshed in place.
void TakeFrame(int handle) {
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
}

}  // namespace

void rend_DrawFrameBitmap(int handle, float x, float y, float w, float h) {
  TakeFrame(handle);
  DrawChunksInto(g_frame_chunks, x, y, w, h);
}

void rend_DrawFullScreenBitmap(int handle) {
  TakeFrame(handle);
  // Fitted by the pieces' picture: a refused frame of another size leaves the last one showing.
  const rend_fit_rect r = rend_FitToScreen(g_frame_chunks.width, g_frame_chunks.height, OpenGL_state.screen_width,
                                           OpenGL_state.screen_height);
  DrawChunksInto(g_frame_chunks, r.x, r.y, r.w, r.h);
}
