// The start-up progress display. The strip at the bottom is as high as the small-UI font plus 8
// pixels; its red bar covers the lower half of the strip; the intro picture is drawn centred.
#include "game/init_message.h"

#include "files/bitmap.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "view/screen_mode.h"

namespace {

// Shows how far start-up has come, as text and a bar on the screen, as printed lines on a
// dedicated server, or as log lines while the screen is not ready. SetInitMessageStep opens a step
// with its share of the whole, and ShowInitMessageProgress turns a fraction of that step into
// overall progress for ShowInitMessage. The state here and the optional intro picture last until
// ResetInitMessageState. The message is kept as a pointer only, so its text must outlive the step.
struct progress_state {
  const char* message = nullptr;
  float total = 0;
  float share = 0;
  bool screen_ready = false;
  bool picture_loaded = false;
};
progress_state g_progress;
chunked_bitmap g_picture{};

void DrawInitScreen(const char* message, float progress) {
  const int W = OpenGL_state.screen_width, H = OpenGL_state.screen_height;
  StartFrame(0, 0, W, H, true, true);
  if (g_progress.picture_loaded) {
    rend_ClearScreen(0);
    rend_DrawChunkedBitmap(&g_picture, W / 2 - g_picture.width / 2, H / 2 - g_picture.height / 2, 255);
  }
  if (message) {
    const int font = game_font_table[SMALL_UI_FONT];
    const int strip = (font >= 0 ? grfont_GetHeight(font) : 0) + 8;
    rend_DrawFlatRect(0, H - strip, W, H, 0x000000, 230);
    // A negative progress draws the strip without a bar. With a height of 480 and a font 12 high,
    // the strip is 20 high from 460, and the bar starts at 472.
    if (progress >= 0) rend_DrawFlatRect(0, H - strip / 2 + 2, static_cast<int>(W * progress), H, 0xFF0000, 230);
    grtext_Reset();
    grtext_SetFont(font);
    grtext_SetColor(0x00FF00);
    grtext_SetAlpha(255);
    grtext_Puts(0, H - strip, message);
    grtext_Flush();
  }
  int x1, y1, x2, y2;
  bool clear;
  FramePop(&x1, &y1, &x2, &y2, &clear);
  // If another frame was open beneath the one just popped, it is started again with its own
  // bounds.
  if (GetCurrentFrame(&x1, &y1, &x2, &y2, &clear)) StartFrame(x1, y1, x2, y2, clear, false);
  rend_Flip();
}

}  // namespace

void ShowInitMessage(const char* message, float progress) {
  if (Dedicated_server) {
    PrintDedicatedMessage("%s\n", message ? message : "");
    return;
  }
  if (!g_progress.screen_ready || !OpenGL_state.initted) {
    if (message) LOG_DEBUG("%s", message);
    return;
  }
  DrawInitScreen(message, progress);
}

void SetInitMessageStep(const char* message, float share) {
  // Counts the finished step in full. With shares 0.2 and 0.3, the second step starts at 0.2 and
  // stands at 0.35 when half done.
  g_progress.total += g_progress.share;
  g_progress.message = message;
  g_progress.share = share;
}

void ShowInitMessageProgress(float fraction) {
  ShowInitMessage(g_progress.message, g_progress.total + g_progress.share * fraction);
}

const char* InitMessageText() { return g_progress.message; }

void SetInitMessageScreenReady() { g_progress.screen_ready = true; }

void IntroScreen() {
  const int handle = bm_AllocLoadFileBitmap("oemmenu.bgf", 0);
  LOG_INFO("Intro screen!");
  if (handle <= 0) {
    LOG_WARNING("Unable to find the intro picture oemmenu.bgf.");
    return;
  }
  // Releases an earlier picture before g_picture is overwritten.
  FreeIntroPicture();
  if (!bm_SplitIntoChunks(handle, &g_picture)) Error("Failed to slice up ks.bgf!");
  bm_FreeBitmap(handle);
  g_progress.picture_loaded = true;
  // No message and a negative progress: the picture appears alone, without the strip.
  ShowInitMessage(nullptr, -1);
}

bool IntroPictureLoaded() { return g_progress.picture_loaded; }

void FreeIntroPicture() {
  if (!g_progress.picture_loaded) return;
  bm_FreeChunkedBitmap(&g_picture);
  g_picture = chunked_bitmap{};
  g_progress.picture_loaded = false;
}

void ResetInitMessageState() {
  // Must come first: the reset clears picture_loaded, after which FreeIntroPicture would return
  // without freeing the chunks.
  FreeIntroPicture();
  g_progress = progress_state{};
}
