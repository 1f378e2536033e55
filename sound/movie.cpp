// The movie front end: the decoder's callbacks, frames turned into a bitmap and drawn through the
// renderer, Esc to skip, subtitles, and movie sequences drawn frame by frame by their owner.
#include "sound/movie.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/dedicated.h"
#include "files/bitmap.h"
#include "platform/application.h"
#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "sound/mvelib.h"
#include "sound/subtitles.h"

struct movie_sequence {
  mve_movie* movie;
  FILE* file;
};

namespace {

bool g_enabled = false;
uint16_t g_palette[256];
int g_frame_bitmap = -1;
int g_frame_counter = 0;
void (*g_subtitle_callback)(int x, int y, int frame) = nullptr;
bool g_loop = false;
movie_view_calls g_view{};

void* Alloc(uint32_t size) { return malloc(size ? size : 1); }
void Free(void* block) { free(block); }
int Read(FILE* file, void* dest, uint32_t count) { return fread(dest, 1, count, file) == count ? 1 : 0; }

void SetPalette(const uint8_t* rgb, int first, int count) {
  for (int i = 0; i < count; i++) {
    const uint8_t* t = rgb + 3 * i;
    g_palette[first + i] =
        static_cast<uint16_t>(0x8000 | ((t[0] >> 1) & 31) << 10 | ((t[1] >> 1) & 31) << 5 | ((t[2] >> 1) & 31));
  }
}

int PowerOfTwoAtLeast(int n) {
  int p = 1;
  while (p < n) p <<= 1;
  return p;
}

// Copies the frame into the top-left corner of the frame bitmap (made on the first frame).
void FrameToBitmap(const uint8_t* pixels, int width, int height, int truecolor, bool square, int* bw, int* bh) {
  *bw = width;
  *bh = height;
  if (square) *bw = *bh = std::max(PowerOfTwoAtLeast(width), PowerOfTwoAtLeast(height));
  if (g_frame_bitmap == -1) g_frame_bitmap = bm_AllocBitmap(*bw, *bh, 0);
  if (g_frame_bitmap <= 0) return;
  bitmap& bm = GameBitmaps[g_frame_bitmap];
  bm.flags |= BF_CHANGED;
  const int stride = bm.width;
  const int rows = std::min<int>(height, bm.height), cols = std::min<int>(width, bm.width);
  for (int r = 0; r < rows; r++) {
    uint16_t* out = bm.pixels + static_cast<size_t>(r) * stride;
    if (truecolor) {
      const uint8_t* in = pixels + static_cast<size_t>(r) * width * 2;
      for (int c = 0; c < cols; c++) out[c] = static_cast<uint16_t>(0x8000 | in[2 * c] | in[2 * c + 1] << 8);
    } else {
      const uint8_t* in = pixels + static_cast<size_t>(r) * width;
      for (int c = 0; c < cols; c++) out[c] = g_palette[in[c]];
    }
  }
}

// Draws the frame of a full-screen movie scaled to fit the renderer's screen, centred, black bars
// where the aspects differ; the full-screen player then presents it. The decoder's place of the
// frame only centres it on the movie's own screen, which the fitted frame already is. The flips
// show the picture alone, so that it reaches the window's edges and not only the menus' 4:3 part
// of a wide window; the subtitles go at the picture's bottom, inside it.
void DrawFrame(const uint8_t* pixels, int width, int height, int truecolor) {
  int bw, bh;
  FrameToBitmap(pixels, width, height, truecolor, true, &bw, &bh);
  const int screen_w = OpenGL_state.screen_width > 0 ? OpenGL_state.screen_width : 640;
  const int screen_h = OpenGL_state.screen_height > 0 ? OpenGL_state.screen_height : 480;
  const rend_fit_rect fit = rend_FitToScreen(width, height, screen_w, screen_h);
  if (g_view.start_frame) g_view.start_frame(0, 0, screen_w, screen_h, false, true);
  rend_ClearScreen(0);
  rend_SetAlphaType(1);
  rend_SetAlphaValue(255);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetOverlayType(0);
  rend_SetWrapType(WT_CLAMP);
  rend_SetFiltering(0);
  rend_SetZBufferState(0);
  rend_SetTextureType(1);
  if (g_frame_bitmap > 0) {
    const float u = bw > 1 ? static_cast<float>(width - 1) / static_cast<float>(bw - 1) : 1;
    const float v = bh > 1 ? static_cast<float>(height - 1) / static_cast<float>(bh - 1) : 1;
    g3Point points[4]{};
    const float corners[4][4] = {{0, 0, 0, 0}, {1, 0, u, 0}, {1, 1, u, v}, {0, 1, 0, v}};
    g3Point* list[4];
    for (int i = 0; i < 4; i++) {
      points[i].sx = fit.x + corners[i][0] * fit.w;
      points[i].sy = fit.y + corners[i][1] * fit.h;
      points[i].u = corners[i][2];
      points[i].v = corners[i][3];
      points[i].flags = PNT_PROJECTED | PNT_UV;
      points[i].r = points[i].g = points[i].b = points[i].a = 1;
      list[i] = &points[i];
    }
    rend_DrawPolygon2D(g_frame_bitmap, list);
  }
  rend_SetFiltering(1);
  rend_SetZBufferState(1);
  const int left = static_cast<int>(std::lround(fit.x)), top = static_cast<int>(std::lround(fit.y));
  const int right = static_cast<int>(std::lround(fit.x + fit.w)), bottom = static_cast<int>(std::lround(fit.y + fit.h));
  rend_SetPresentArea(left, top, right - left, bottom - top);
  if (g_subtitle_callback) g_subtitle_callback(left, bottom, g_frame_counter);
  g_frame_counter++;
  if (g_view.end_frame) g_view.end_frame();
}

void ShowFrame(const uint8_t* pixels, int width, int height, int, int, int, int, int, int, int truecolor) {
  DrawFrame(pixels, width, height, truecolor);
  rend_Flip();
}

// A sequence's frame only fills the frame bitmap, of the frame's own size: its owner's draw puts it
// on the screen through the renderer's full-screen pieces (which take any size).
void ShowSequenceFrame(const uint8_t* pixels, int width, int height, int, int, int, int, int, int, int truecolor) {
  int bw, bh;
  FrameToBitmap(pixels, width, height, truecolor, false, &bw, &bh);
}

void StartCallbacks(void (*show)(const uint8_t*, int, int, int, int, int, int, int, int, int)) {
  const mve_callbacks callbacks{Alloc, Free, Read, show, SetPalette};
  mve_InstallCallbacks(&callbacks);
  std::fill(std::begin(g_palette), std::end(g_palette), 0x8000);
  g_frame_bitmap = -1;
}

void ForgetFrameBitmap() {
  if (g_frame_bitmap > 0) bm_FreeBitmap(g_frame_bitmap);
  g_frame_bitmap = -1;
}

bool HasMovieExtension(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot && (strcasecmp(dot, ".mve") == 0 || strcasecmp(dot, ".mv8") == 0);
}

}  // namespace

void MovieSetViewCalls(const movie_view_calls* calls) { g_view = calls ? *calls : movie_view_calls{}; }
const movie_view_calls& MovieGetViewCalls() { return g_view; }

void MovieSubtitleCallback(int, int bottom, int frame) { SubtRenderSubtitles(frame, bottom); }

bool InitMovieLayer() {
  if (Dedicated_server) {
    g_enabled = false;
    return true;
  }
  g_enabled = true;
  g_subtitle_callback = MovieSubtitleCallback;
  return true;
}

int mve_PlayMovie(const char* path) {
  StartCallbacks(ShowFrame);
  FILE* file = fopen(path, "rb");
  if (!file) {
    LOG_ERROR("MOVIE: Unable to open %s", path);
    return MVE_PLAY_NO_FILE;
  }
  mve_SetSoundSwitch(!FindArg("-nosound"));
  mve_movie* movie = mvelib_PrepareMovie(file);
  if (!movie) {
    LOG_ERROR("Failed to prepMovie %s", path);
    fclose(file);
    return MVE_PLAY_BAD_HEADER;
  }
  // A fault in the set-up chunks ends the movie before its first frame.
  int result = mve_GetError();
  g_frame_counter = 0;
  bool escaped = false;
  while (result == MVE_ERR_NONE && mvelib_NextFrame(movie) == 0) {
    if (App) App->defer();
    // One key per frame: any key but Esc is dropped.
    if (ddio_PopKey() == KEY_ESC) {
      escaped = true;
      break;
    }
  }
  if (result == MVE_ERR_NONE) result = mve_GetError();
  // The keys of the movie end with it: Esc still held (or its press and release still counted)
  // would otherwise reach the screen that follows, the level's briefing, and skip it too. A key
  // flushed while held stays forgotten when it is let go.
  ddio_FlushKeyboard();
  rend_SetPresentArea(0, 0, 0, 0);
  ForgetFrameBitmap();
  fclose(file);
  mvelib_CloseMovie(movie);
  if (result != MVE_ERR_NONE) return result;
  return escaped ? MVE_PLAY_ESCAPED : MVE_PLAY_DONE;
}

bool PlayMovie(const char* path) {
  if (!g_enabled || !path) return false;
  std::string name = path;
  if (!HasMovieExtension(name.c_str())) name += ".mve";
  SubtInitSubtitles(name.c_str());
  const int result = mve_PlayMovie(name.c_str());
  SubtFreeSubtitles();
  if (result != 0) {
    LOG_ERROR("Movie error %d.", result);
    return false;
  }
  LOG_INFO("Movie %s played: %d frames.", name.c_str(), g_frame_counter);
  return true;
}

movie_sequence* StartMovieSequence(const char* name, bool loop) {
  if (!g_enabled || !name) return nullptr;
  char buffer[260];
  snprintf(buffer, sizeof buffer, "%s", name);
  if (!HasMovieExtension(buffer)) {
    const std::string longer = std::string(buffer) + ".mve";
    snprintf(buffer, sizeof buffer, "%s", longer.c_str());
  }
  StartCallbacks(ShowSequenceFrame);
  FILE* file = fopen(buffer, "rb");
  if (!file) {
    LOG_WARNING("MOVIE: Unable to open %s", buffer);
    return nullptr;
  }
  g_loop = loop;
  mve_movie* movie = mvelib_PrepareMovie(file);
  if (!movie) {
    LOG_ERROR("Failed to PrepMovie %s", buffer);
    fclose(file);
    return nullptr;
  }
  rend_SetFullScreenBitmapState(1);
  return new movie_sequence{movie, file};
}

bool DrawMovieSequenceFrame(movie_sequence* sequence, int x, int y) {
  if (!g_enabled || !sequence) return false;
  if (mvelib_NextFrame(sequence->movie) != 0) {
    // A looping movie starts again, unless it is broken or shows nothing after its start.
    if (!g_loop || mve_GetError() != MVE_ERR_NONE) return false;
    mvelib_RewindReader(sequence->movie->reader);
    if (mvelib_NextFrame(sequence->movie) != 0) return false;
  }
  if (g_frame_bitmap > 0) {
    rend_SetAlphaType(0);
    if (x >= 0 && y >= 0)
      rend_DrawFrameBitmap(g_frame_bitmap, static_cast<float>(x), static_cast<float>(y),
                           static_cast<float>(bm_GetWidth(g_frame_bitmap, 0)),
                           static_cast<float>(bm_GetHeight(g_frame_bitmap, 0)));
    else
      rend_DrawFullScreenBitmap(g_frame_bitmap);
  }
  return true;
}

void EndMovieSequence(movie_sequence* sequence) {
  if (!g_enabled || !sequence) return;
  mvelib_CloseMovie(sequence->movie);
  fclose(sequence->file);
  ForgetFrameBitmap();
  rend_SetFullScreenBitmapState(0);
  delete sequence;
}
