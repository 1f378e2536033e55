// The loading screen behind LoadLevelProgress: its state from step 1 to step 200, a frame drawn
// for a report that changes what the screen shows, at most every 50 ms, and always for the last
// step (picture or black screen, two bars with their labels, the level name), and the
// dedicated server's console line that is rewritten in place.
#include "game/level_progress.h"

#include <cstring>

#include "files/bitmap.h"
#include "files/stringtable.h"
#include "common/game_mode.h"
#include "game/mission.h"
#include "game/mission_local.h"
#include "multiplayer/multi_level.h"
#include "net/networking.h"
#include "platform/console.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/g3.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "common/dedicated.h"
#include "common/datacheck.h"
#include "view/screen_mode.h"
#include "world/level_file.h"

namespace {

// String-table entries of the screen.
constexpr int TXT_LOADING = 97;
constexpr int TXT_DONE = 142;
constexpr int TXT_PROGRESS_FORMAT = 568;  // "%s" text and a double percentage
constexpr int TXT_TAG_ROOM = 569;
constexpr int TXT_TAG_OBJECTS = 570;
constexpr int TXT_PAGING = 571;
constexpr int TXT_TAG_CODE = 573;
constexpr int TXT_TAG_TERRAIN = 574;
constexpr int TXT_PREPARE = 772;

constexpr int SINGLE_PLAYER = 1;

loading_screen g_screen{false, false, 0, 0, 0, {}, -1, false};
chunked_bitmap g_picture{};

// What a frame of the screen shows, in the terms that change its pixels: a report whose screen
// would look the same as the last frame presented draws nothing, and one that changes it waits
// until REDRAW_MS have passed since that frame (the last step always draws). Presenting a full
// frame for every report made the software rasteriser most of a level's load.
struct shown_state {
  int bar_a_px = -1, bar_b_px = -1;
  bool bar_a_done = false, bar_b_done = false, title = false;
  int lines_added = 0, data_errors = 0;
  bool operator==(const shown_state&) const = default;
};
constexpr int64_t REDRAW_MS = 50;
int g_lines_added = 0;
bool g_presented = false;  // a frame was presented since the start
shown_state g_last_shown;
int64_t g_last_present_ms = 0;

int BarWidth() { return Max_window_w * 260 / 640; }

const char* Text(int index, const char* fallback) {
  const char* text = GetTableString(index);
  return index < String_table_count && text && *text ? text : fallback;
}

void AddLine(const char* text) {
  if (g_screen.num_lines == LOAD_PROGRESS_LINES) {
    memmove(g_screen.lines[0], g_screen.lines[1], sizeof g_screen.lines[0] * (LOAD_PROGRESS_LINES - 1));
    g_screen.num_lines--;
  }
  msn_CopyText(g_screen.lines[g_screen.num_lines++], LOAD_PROGRESS_LINE_LEN, text);
  g_lines_added++;
}

void Start() {
  // A second start without an end first lets go of the picture it holds.
  if (g_screen.picture_loaded) bm_FreeChunkedBitmap(&g_picture);
  g_picture = chunked_bitmap{};
  g_screen.picture_loaded = false;
  g_screen.server_percent = -1;
  g_presented = false;
  const char* picture = Current_level && Current_level->progress ? Current_level->progress : nullptr;
  if (!picture && GameModeFlags == SINGLE_PLAYER) picture = "tunnelload.bgf";
  if (picture && !Dedicated_server) {
    const int handle = bm_AllocLoadFileBitmap(picture, 0);
    if (handle > 0) {
      if (bm_SplitIntoChunks(handle, &g_picture)) {
        SetScreenMode(SM_MENU);
        g_screen.picture_loaded = true;
        g_screen.num_lines = 0;
      }
      bm_FreeBitmap(handle);
    }
  }
  g_screen.active = true;
}

void End() {
  if (g_screen.picture_loaded) bm_FreeChunkedBitmap(&g_picture);
  g_picture = chunked_bitmap{};
  g_screen.picture_loaded = false;
  g_screen.active = false;
}

// A server's console (and every remote console) gets whole lines: one when a bar begins, then one
// each time the bar has grown by SERVER_LINE_STEP points, and one when it is full.
constexpr int SERVER_LINE_STEP = 25;

void PrintServerLine() {
  nw_DoReceiveCallbacks();
  nw_ReliableResend();
  const bool paging = g_screen.bar_a >= 1.0f;
  const double percent = (paging ? g_screen.bar_b : g_screen.bar_a) * 100.0;
  const int whole = static_cast<int>(percent + 0.5);
  const int last = g_screen.server_percent;
  const bool shown = last >= 0 && paging == g_screen.server_paging;
  if (shown && whole < last + SERVER_LINE_STEP && !(whole >= 100 && last < 100)) return;
  char level[80];
  snprintf(level, sizeof level, "%s level %d", Current_mission.name, Current_mission.cur_level);
  char line[256];
  int n = snprintf(line, sizeof line, "%s", Text(paging ? TXT_PAGING : TXT_LOADING, ""));
  if (n < 0) n = 0;
  snprintf(line + n, sizeof line - static_cast<size_t>(n), TableFormat(TXT_PROGRESS_FORMAT, "sf", " %s %.0f%%"), level,
           percent);
  PrintDedicatedMessage("%s\n", line);
  g_screen.server_percent = whole;
  g_screen.server_paging = paging;
}

// Text height as the label centring measures it: lines times (font height x scale, whole, + 1).
int LabelHeight(const char* text) {
  int lines = 1;
  for (const char* p = text; *p; p++)
    if (*p == '\n') lines++;
  return lines * (grtext_GetLineHeight() + 1);
}

void DrawBar(int top, float fill, const char* label, bool with_picture) {
  const int W = Max_window_w, H = Max_window_h;
  const int left = W * 16 / 640, width = BarWidth(), height = H * 22 / 480;
  if (!with_picture) rend_DrawFlatRect(left, top, left + width, top + height, 0xC0C0C0, 230);
  rend_DrawFlatRect(left, top, left + static_cast<int>(width * fill), top + height, 0xA60707, 230);
  grtext_SetFont(game_font_table[BRIEFING_FONT]);
  grtext_SetColor(0xFFFFFF);
  grtext_SetAlpha(255);
  grtext_Printf(left + (width - grtext_GetTextWidth(label)) / 2, top + (height - LabelHeight(label)) / 2, "%s", label);
}

void DrawFrame(int step) {
  const int W = Max_window_w, H = Max_window_h;
  StartFrame(0, 0, W, H, true, true);
  grtext_Reset();
  const bool picture = g_screen.picture_loaded;
  if (picture) {
    rend_DrawChunkedBitmap(&g_picture, 0, 0, 255);
    grtext_SetFont(game_font_table[BRIEFING_FONT]);
    grtext_SetColor(0xFFFFFF);
    grtext_SetAlpha(230);
    for (int i = 0; i < g_screen.num_lines; i++) grtext_Printf(14, 32 + 15 * i, "%s", g_screen.lines[i]);
  } else {
    rend_ClearScreen(0);
    grtext_SetFont(game_font_table[MENU_FONT]);
    grtext_SetColor(0xFFFFFF);
    grtext_SetAlpha(255);
    const char* text = Text(TXT_LOADING, "Loading");
    grtext_Printf((W - grtext_GetTextWidth(text)) / 2, H / 2, "%s", text);
  }
  DrawBar(H * 376 / 480, g_screen.bar_a, Text(g_screen.bar_a < 1.0f ? TXT_LOADING : TXT_DONE, "Loading"), picture);
  if (g_screen.bar_b > 0)
    DrawBar(H * 440 / 480, g_screen.bar_b, Text(g_screen.bar_b < 1.0f ? TXT_PAGING : TXT_DONE, "Paging"), picture);
  grtext_SetFont(game_font_table[BRIEFING_FONT]);
  if (mng_DataErrorCount() > 0) {
    char text[64];
    snprintf(text, sizeof text, "This mission has %d data errors", mng_DataErrorCount());
    grtext_Printf(320 - grtext_GetTextWidth(text) / 2, 240, "%s", text);
  }
  const char* title = nullptr;
  char quoted[LEVEL_NAME_BUFFER + 4];
  if (step == LOAD_PROGRESS_PREPARE) {
    title = Text(TXT_PREPARE, "Prepare for battle");
  } else if (g_screen.bar_b > 0) {
    snprintf(quoted, sizeof quoted, "\"%s\"", Level_info.name);
    title = quoted;
  }
  if (title) {
    grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
    grtext_SetColor(0xFFFFFF);
    int x = 320 - grtext_GetTextWidth(title) / 2;
    grtext_Printf(x < 0 ? 0 : x, 200, "%s", title);
  }
  grtext_Render();
  grtext_Reset();
  int x1, y1, x2, y2;
  bool clear;
  FramePop(&x1, &y1, &x2, &y2, &clear);
  if (GetCurrentFrame(&x1, &y1, &x2, &y2, &clear)) StartFrame(x1, y1, x2, y2, clear, false);
  rend_Flip();
}

shown_state Shown(int step) {
  shown_state s;
  s.bar_a_px = static_cast<int>(static_cast<float>(BarWidth()) * g_screen.bar_a);
  s.bar_b_px = g_screen.bar_b > 0 ? static_cast<int>(static_cast<float>(BarWidth()) * g_screen.bar_b) : -1;
  s.bar_a_done = g_screen.bar_a >= 1.0f;
  s.bar_b_done = g_screen.bar_b >= 1.0f;
  s.title = step == LOAD_PROGRESS_PREPARE || g_screen.bar_b > 0;
  s.lines_added = g_screen.picture_loaded ? g_lines_added : 0;
  s.data_errors = mng_DataErrorCount();
  return s;
}

// Whether this report presents a frame (see shown_state).
bool Redraw(int step) {
  const shown_state now = Shown(step);
  const int64_t ms = timer_GetMilliseconds();
  if (step != LOAD_PROGRESS_PREPARE && g_presented && (now == g_last_shown || ms - g_last_present_ms < REDRAW_MS))
    return false;
  g_presented = true;
  g_last_shown = now;
  g_last_present_ms = ms;
  return true;
}

}  // namespace

const loading_screen& GetLoadingScreen() { return g_screen; }

void LoadLevelProgress(int step, float fraction, const char* tag) {
  if (NetworkGame()) {
    MultiSendHeartbeat();
    // A long load must not look like a dead connection to the other side.
    nw_ReliableResend();
  }
  if (!(fraction >= 0.0f)) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  if (!g_screen.active && step != LOAD_PROGRESS_START) return;
  switch (step) {
    case LOAD_PROGRESS_START: Start(); return;
    case LOAD_PROGRESS_READING:
      g_screen.bar_a = fraction;
      g_screen.bar_b = 0;
      break;
    case LOAD_PROGRESS_PAGING:
      g_screen.bar_a = 1;
      g_screen.bar_b = fraction;
      break;
    case LOAD_PROGRESS_PREPARE:
      g_screen.bar_a = g_screen.bar_b = 1;
      LOG_INFO("Prepare for Kestrun goes here...");
      break;
    case LOAD_PROGRESS_DONE: End(); return;
    default:
      LOG_WARNING("Unknown step in LoadLevelProgress()");
      g_screen.bar_a = g_screen.bar_b = 0;
      break;
  }
  if (g_screen.picture_loaded && tag) {
    static const struct {
      const char* tag;
      int text;
    } kTags[] = {{"TERR", TXT_TAG_TERRAIN}, {"CODE", TXT_TAG_CODE}, {"ROOM", TXT_TAG_ROOM}, {"OBJS", TXT_TAG_OBJECTS}};
    for (const auto& t : kTags)
      if (!strncmp(tag, t.tag, 4)) AddLine(Text(t.text, t.tag));
  }
  if (Dedicated_server) {
    PrintServerLine();
    return;
  }
  if (!OpenGL_state.initted || !Redraw(step)) return;
  DrawFrame(step);
}
