// The credits: the lines of "GameCredits.txt" scroll up over a still background while the credits
// theme plays, until they have all passed or a key is pressed. The file can be replaced by a
// mission or the user, so it is read as outside text: lines are cut, unknown markers are text and
// every line reaches the screen only as a "%s" argument.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "gamesound/hlsound.h"
#include "menus/menus.h"
#include "menus/menus_local.h"
#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "sound/music.h"
#include "view/screen_mode.h"

namespace {

constexpr uint32_t DEFAULT_TEXT_COLOR = 0x0080FF;
constexpr uint32_t DEFAULT_HEADER_COLOR = 0xFFFFFF;
constexpr int LEADING_BLANKS = 27;
constexpr float PIXELS_PER_SECOND = 22.0f;
// The credits are laid out for the menu screen's height.
constexpr int SCREEN_H = 480;

uint8_t byte_of(int v) { return static_cast<uint8_t>(v); }
uint32_t pack(int r, int g, int b) { return byte_of(r) << 16 | byte_of(g) << 8 | byte_of(b); }

}  // namespace

credits_reader::credits_reader()
    : text_color(DEFAULT_TEXT_COLOR),
      header_color(DEFAULT_HEADER_COLOR),
      x1(320),
      y1(50),
      x2(320),
      y2(50),
      time(10.0f) {}

int Credits_ParseLine(const char* line, credit_line* out, credits_reader* state) {
  *out = credit_line{};
  switch (line[0]) {
    case 0: out->kind = CREDIT_BLANK; return 1;
    case ';': return 0;
    case '$':
    case '^': {
      int r, g, b;
      if (sscanf(line + 1, "%d %d %d", &r, &g, &b) != 3) {
        LOG_WARNING("Bad color in credit text (%s)", line);
        return 0;
      }
      (line[0] == '$' ? state->text_color : state->header_color) = pack(r, g, b);
      return 0;
    }
    case '*': {
      int x1, y1, x2, y2;
      float t;
      if (sscanf(line + 1, "%d %d %d %d %f", &x1, &y1, &x2, &y2, &t) != 5) {
        LOG_WARNING("Bad movement data in credit text (%s)", line);
        return 0;
      }
      state->x1 = static_cast<int16_t>(x1);
      state->y1 = static_cast<int16_t>(y1);
      state->x2 = static_cast<int16_t>(x2);
      state->y2 = static_cast<int16_t>(y2);
      state->time = t;
      return 0;
    }
    case '!':
      out->kind = CREDIT_HEADER;
      out->text = line + 1;
      out->color = state->header_color;
      out->x1 = state->x1;
      out->y1 = state->y1;
      out->x2 = state->x2;
      out->y2 = state->y2;
      out->time = state->time;
      LOG_DEBUG("Read header %s", out->text.c_str());
      return 1;
    default:
      out->kind = CREDIT_TEXT;
      out->text = line;
      out->color = state->text_color;
      return 1;
  }
}

void Credits_ParseText(const char* data, size_t size, std::vector<credit_line>* lines) {
  lines->assign(LEADING_BLANKS, credit_line{});
  credits_reader state;
  size_t at = 0;
  char line[CREDIT_LINE_LEN + 1];
  while (at < size) {
    size_t end = at;
    while (end < size && data[end] != '\n') end++;
    size_t n = end - at;
    if (n > 0 && data[at + n - 1] == '\r') n--;
    if (n > CREDIT_LINE_LEN) n = CREDIT_LINE_LEN;
    memcpy(line, data + at, n);
    line[n] = 0;
    at = end + 1;
    if (strncasecmp(line, "END", 3) == 0) break;
    credit_line record;
    if (Credits_ParseLine(line, &record, &state)) lines->push_back(std::move(record));
  }
  credit_line end;
  end.kind = CREDIT_END;
  lines->push_back(end);
}

bool Credits_LoadCredits(std::vector<credit_line>* lines) {
  lines->clear();
  cfile_guard file{cf_Open("GameCredits.txt", "rt")};
  if (!file) {
    LOG_ERROR("Couldn't open credit file to read credits!");
    return false;
  }
  const int length = cf_GetLength(file.get());
  std::vector<char> data(length > 0 ? length : 0);
  if (length > 0 && cf_ReadBytes(data.data(), length, file.get()) != length) {
    LOG_ERROR("Couldn't open credit file to read credits!");
    return false;
  }
  Credits_ParseText(data.data(), data.size(), lines);
  return true;
}

float Credits_LineAlpha(int y, int step) {
  float alpha = 255.0f;
  if (y < 0)
    alpha = 255.0f * (1.0f - static_cast<float>(-y) / step);
  else if (y + step > SCREEN_H)
    alpha = 255.0f * (1.0f - static_cast<float>(y + step - SCREEN_H) / step);
  return alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
}

int Credits_LineStep() { return grfont_GetHeight(game_font_table[BIG_BRIEFING_FONT]); }

void Credits_DrawText(const std::vector<credit_line>& lines, size_t top, float offset) {
  grtext_Reset();
  grtext_SetFlags(0);
  grtext_SetColor(0);
  grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
  grtext_SetScale(1.0f);
  grtext_SetAlpha(255);
  const int step = Credits_LineStep();
  int y = -static_cast<int>(offset);
  int drawn = 0;
  for (size_t i = top; i < lines.size() && drawn < SCREEN_H + step; i++) {
    const credit_line& l = lines[i];
    if (l.kind == CREDIT_END) break;
    if (l.kind != CREDIT_BLANK && step > 0) {
      grtext_SetColor(static_cast<int32_t>(l.color));
      grtext_SetAlpha(static_cast<uint8_t>(Credits_LineAlpha(y, step)));
      grtext_CenteredPrintf(0, y, "%s", l.text.c_str());
    }
    y += step;
    drawn += step;
  }
  grtext_Flush();
}

bool Credits_KeyPressed() { return ddio_PopKey() != 0; }

void Credits_Display() {
  const int handle = bm_AllocLoadFileBitmap("CreditsBackground.tga", 0);
  if (handle <= 0) {
    LOG_WARNING("Failed to load background credit screen!");
    return;
  }
  chunked_bitmap background{};
  if (!bm_SplitIntoChunks(handle, &background)) Error("Failed to slice up credits screen!");
  bm_FreeBitmap(handle);
  KSMusicStart("credits.bmf");
  LOG_INFO("Chillin in credits");

  std::vector<credit_line> lines;
  if (!Credits_LoadCredits(&lines)) {
    LOG_WARNING("There was an error loading game credits!");
  } else {
    const size_t total = lines.size() - 1;  // every record before the end
    // A font without height would never move a line on: one pixel at least.
    int step = Credits_LineStep();
    if (step < 1) step = 1;
    // The leading blank rows put the first line at the bottom of the screen; with a tall font they
    // reach below it, and the screen would stay empty until they had scrolled by. The rows below
    // the bottom one are passed at once, so the first line shows on the first frame.
    const int rows_above_bottom = SCREEN_H / step - 1;
    const size_t below =
        LEADING_BLANKS > rows_above_bottom ? static_cast<size_t>(LEADING_BLANKS - rows_above_bottom) : 0;
    size_t top = std::min(below, total), passed = top;
    float offset = 0;
    float last = timer_GetSeconds();
    while (passed < total) {
      StartFrame(0, 0, OpenGL_state.screen_width, OpenGL_state.screen_height);
      rend_DrawChunkedBitmap(&background, 0, 0, 255);
      Credits_DrawText(lines, top, offset);
      EndFrame();
      rend_Flip();
      const float now = timer_GetSeconds();
      const float elapsed = now - last;
      last = now;
      offset += PIXELS_PER_SECOND * elapsed;
      while (offset >= step) {
        top++;
        if (top < lines.size() && lines[top].kind != CREDIT_END) {
          passed++;
          offset -= step;
        } else {
          passed = total;
          offset = -1;
        }
      }
      Sound_system.BeginSoundFrame(false);
      music_frame_info info{};
      info.frame_time = elapsed;
      KSMusicDoFrame(&info);
      if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
      if (App) App->defer();
      if (Credits_KeyPressed()) passed = total;
    }
  }
  bm_FreeChunkedBitmap(&background);
  KSMusicEnd();
  ddio_FlushKeyboard();
}
