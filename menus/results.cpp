// The screen after a level: the single player's statistics type themselves in with a sound and
// their values appear one by one with a click; a network game shows the game module's results over
// its own background for a fixed time.
#include <cstdio>
#include <cstring>

#include "common/dedicated.h"
#include "common/game_mode.h"
#include "common/game_time.h"
#include "common/netgame.h"
#include "files/bitmap.h"
#include "files/stringtable.h"
#include "game/game_calls.h"
#include "gamesound/hlsound.h"
#include "menus/menus.h"
#include "menus/menus_local.h"
#include "objects/object.h"
#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/joystick.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "savegame/load_counter.h"
#include "services/game_module.h"
#include "sound/sound_files.h"
#include "ui/newui.h"
#include "ui/ui_system.h"
#include "view/screen_mode.h"
#include "world/level_file.h"

// Builds and runs the screen in one blocking call, ShowPostLevelResults, which fills the shared
// state g, installs results_frame_callback and then loops, pumping the UI until time or input ends
// it. For a single player InitPLRSinglePlayerText first turns the player, pilot, level and goal
// data into label and value strings in PLR_text, and each frame PaintPLRSinglePlayerText works out
// from the elapsed time how much of them to show. In a network game PLR_text is not filled and the
// callback hands the drawing to the game module. The background, the sound handle and the screen
// mode are released or restored before the call returns.
plr_text PLR_text;

namespace {

constexpr int TXT_DEATHS = 7;
constexpr int TXT_DIFFICULTY = 21;
constexpr int TXT_DIFFICULTY_NAMES = 22;  // 22 to 26
constexpr int TXT_GOAL_DONE = 57;
constexpr int TXT_GOAL_NOT_DONE = 58;
constexpr int TXT_GOALS_HEAD = 241;
constexpr int TXT_SHIELDS = 249;
constexpr int TXT_ENERGY = 250;
constexpr int TXT_POSITIVE_AWARDS = 251;
constexpr int TXT_TIME = 253;
constexpr int TXT_LOADS = 254;
constexpr int TXT_HEADER = 255;
constexpr int TXT_SCORE = 766;
constexpr int TXT_COMPLETED = 767;
constexpr int TXT_FAILED = 768;
constexpr int TXT_PRESS_KEY = 803;
constexpr int TXT_NEGATIVE_AWARDS = 806;
// The game module's results event and the fixed sound it plays over.
constexpr int EVT_CLIENT_GAMEPOSTLEVELRESULTS = 1558;
constexpr int SOUND_NETWORK_RESULTS = 25;

// Shortest time of one pass in the single player's loops, about 30 passes a second.
constexpr float PASS_SECONDS = 0.033f;
constexpr float INTRO_SECONDS = 2.0f;
// The server's hold is 5 s shorter than the clients', so it leaves the screen before them.
constexpr float SERVER_SECONDS = 10.0f;
constexpr float CLIENT_SECONDS = 15.0f;

constexpr uint32_t COLOR_TEXT = 0xCEFEF1;
constexpr uint32_t COLOR_VALUE = 0xCFF869;
constexpr int LABEL_X = 50, VALUE_X = 450, LINES_Y = 125, LINE_STEP = 14;

// Shared by ShowPostLevelResults and the frame callback, which takes no arguments. background may
// be drawn or freed only while loaded is true.
struct results_state {
  bool completed = false;
  bool network = false;
  chunked_bitmap background{};
  bool loaded = false;
  // Sound indices; a negative one means there is no such sound and nothing is played.
  // paint_in_handle is the playing instance, -1 when there is none to stop.
  int paint_in_sound = -1, chunk_sound = -1;
  int paint_in_handle = -1;
};
results_state g;

bool network_game() { return (GameModeFlags & NETWORK_GAME) != 0; }

// A picture that is not required may be missing: loaded then stays false and the callback draws no
// background.
void load_background(const char* name, bool required) {
  const int handle = bm_AllocLoadFileBitmap(name, 0);
  if (handle <= 0) {
    if (required) Error("Unable to load %s.", name);
    return;
  }
  // The frame draws from the chunks alone, so the source bitmap is freed at once, whether or not
  // the split succeeded.
  g.loaded = bm_SplitIntoChunks(handle, &g.background);
  bm_FreeBitmap(handle);
}

// Draws one whole frame: background first, then the statistics or the module's results on top.
// Text is flushed before EndFrame so that it belongs to this frame.
void results_frame_callback() {
  StartFrame(0, 0, OpenGL_state.screen_width, OpenGL_state.screen_height);
  Sound_system.BeginSoundFrame(false);
  // The background covers the screen whatever size the picture has (the network one is smaller).
  if (g.loaded) {
    const int w = OpenGL_state.screen_width, h = OpenGL_state.screen_height;
    if (g.background.width == w && g.background.height == h)
      rend_DrawChunkedBitmap(&g.background, 0, 0, 255);
    else
      rend_DrawScaledChunkedBitmap(&g.background, 0, 0, w, h, 255);
  }
  if (!g.network) {
    PaintPLRSinglePlayerText();
  } else if (GameModuleLoaded()) {
    DLLInfo.int_value = 0;
    CallGameDLL(EVT_CLIENT_GAMEPOSTLEVELRESULTS, &DLLInfo);
  }
  grtext_Flush();
  if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
  EndFrame();
}

void one_frame() {
  UI_abort_flag = 0;
  if (App) App->defer();
  DoUIFrame();
  rend_Flip();
}

// Waits until a pass of PASS_SECONDS is over since *last (letting the application idle).
void pace(float* last) {
  // The remaining time is measured again after each sleep, so a sleep that ends early is
  // continued. Adding 1 ms makes up for the truncation: 0.4 ms left would otherwise become a sleep
  // of 0.
  for (float left = PASS_SECONDS - (timer_GetSeconds() - *last); left > 0;
       left = PASS_SECONDS - (timer_GetSeconds() - *last))
    timer_SleepMs(static_cast<int>(left * 1000.0f) + 1);
  *last = timer_GetSeconds();
}

// Text wider than the screen starts at the left edge instead of at a negative x. On a 640 wide
// screen a 200 wide text starts at 320 - 100 = 220.
void centered(int y, const char* text) {
  const int w = grtext_GetTextWidth(text);
  int x = OpenGL_state.screen_width / 2 - w / 2;
  if (x < 0) x = 0;
  grtext_Printf(x, y, "%s", text);
}

// Lines outside the table are ignored, so callers may compute line numbers without checking them.
// Longer texts are cut to PLR_TEXT_LEN - 1 characters.
void set_line(int i, const char* label, const char* value) {
  if (i < 0 || i >= PLR_LINES) return;
  snprintf(PLR_text.lines[i].label, PLR_TEXT_LEN, "%s", label);
  snprintf(PLR_text.lines[i].value, PLR_TEXT_LEN, "%s", value);
}

}  // namespace

// Needs g.completed and g.paint_in_sound set beforehand. Clearing PLR_text also drops the hidden
// characters and value_shown marks of an earlier screen, and start_time is the zero point of the
// whole animation. Lines that are never set stay blank and form the gaps between groups.
void InitPLRSinglePlayerText() {
  PLR_text = plr_text{};
  g.paint_in_handle = -1;
  if (g.paint_in_sound >= 0) g.paint_in_handle = Sound_system.Play2dSound(g.paint_in_sound, 1.0f);
  PLR_text.start_time = timer_GetSeconds();

  const player& me = Players[Player_num];
  // Whole seconds in 32 bits: a level played for more than 9 hours still shows its minutes.
  const auto whole = static_cast<int32_t>(Game_time);
  // A Game_time of 125.7 gives 2 minutes and 5 seconds, shown as "2:05".
  PLR_text.minutes = whole / 60;
  PLR_text.seconds = static_cast<int32_t>(Game_time - 60.0f * PLR_text.minutes);
  // A player without a valid object shows 0 shields, and Objects is not indexed.
  PLR_text.shields = me.objnum >= 0 && me.objnum < MAX_OBJECTS ? Objects[me.objnum].shields : 0;
  PLR_text.energy = me.energy;
  snprintf(PLR_text.title, PLR_TEXT_LEN, "%s", GetTableString(g.completed ? TXT_COMPLETED : TXT_FAILED));
  snprintf(PLR_text.level_name, PLR_TEXT_LEN, "%s", Level_info.name);

  char value[PLR_TEXT_LEN];
  int difficulty = Current_pilot.get_difficulty();
  // The five names are consecutive strings, so a higher difficulty would pick an unrelated string.
  if (difficulty > 4) difficulty = 4;
  set_line(0, GetTableString(TXT_DIFFICULTY), GetTableString(TXT_DIFFICULTY_NAMES + difficulty));
  snprintf(value, sizeof value, "%d", me.score);
  set_line(2, GetTableString(TXT_SCORE), value);
  snprintf(value, sizeof value, "%d:%.2d", PLR_text.minutes, PLR_text.seconds);
  set_line(4, GetTableString(TXT_TIME), value);
  snprintf(value, sizeof value, "%d", me.positive_awards);
  set_line(6, GetTableString(TXT_POSITIVE_AWARDS), value);
  int m = 8;
  if (me.negative_awards != 0) {
    snprintf(value, sizeof value, "%d", me.negative_awards);
    set_line(8, GetTableString(TXT_NEGATIVE_AWARDS), value);
    m = 10;
  }
  snprintf(value, sizeof value, "%.0f", PLR_text.shields);
  set_line(m, GetTableString(TXT_SHIELDS), value);
  snprintf(value, sizeof value, "%.0f", PLR_text.energy);
  set_line(m + 1, GetTableString(TXT_ENERGY), value);
  snprintf(value, sizeof value, "%d", me.level_deaths);
  set_line(m + 3, GetTableString(TXT_DEATHS), value);
  snprintf(value, sizeof value, "%d", Load_count);
  set_line(m + 4, GetTableString(TXT_LOADS), value);

  constexpr int32_t shown = LGF_ACTIVE | LGF_IN_RESULTS;
  const int goals = Level_goals.GoalCount();
  // A goal is listed only when its flags can be read and both bits are set; an active goal without
  // LGF_IN_RESULTS is left out.
  auto in_results = [&](int goal) {
    int32_t flags = 0;
    return Level_goals.GoalFlags(goal, LGO_GET, &flags, false) && (flags & shown) == shown;
  };
  // The heading is written only if at least one goal will follow it, so the goals are scanned once
  // beforehand.
  bool any = false;
  for (int i = 0; i < goals && !any; i++) any = in_results(i);
  int line = m + 6;
  if (any) {
    set_line(line, GetTableString(TXT_GOALS_HEAD), "");
    line = m + 8;
  }
  // Goals that no longer fit in the table are left out.
  for (int i = 0; i < goals && line < PLR_LINES; i++) {
    if (!in_results(i)) continue;
    int32_t flags = 0;
    Level_goals.GoalFlags(i, LGO_GET, &flags, false);
    char name[64] = {};
    Level_goals.GoalName(i, name, sizeof name);
    char label[PLR_TEXT_LEN];
    snprintf(label, sizeof label, "   %s:", name);
    set_line(line++, label, GetTableString(flags & LGF_COMPLETED ? TXT_GOAL_DONE : TXT_GOAL_NOT_DONE));
  }
}

// Painting leaves each label cut by a NUL at its typed position, so strlen gives what the last
// frame showed. Before the first paint it is the full length.
int PLRShownLength(int line) {
  if (line < 0 || line >= PLR_LINES) return 0;
  return static_cast<int>(strlen(PLR_text.lines[line].label));
}

// Typing is done by cutting the labels in place: the character under the NUL is kept in hidden and
// its position in typed. The amount shown depends on elapsed time, not on the number of frames, so
// a slow frame skips ahead.
void PaintPLRSinglePlayerText() {
  // Every label must be whole again before the lengths are measured below, or a line would never
  // grow past its earlier cut.
  for (plr_line& l : PLR_text.lines) {
    if (l.hidden) l.label[l.typed] = l.hidden;
    l.hidden = 0;
  }
  const float elapsed = timer_GetSeconds() - PLR_text.start_time;
  const int n = static_cast<int>(elapsed / 0.8f * 25.0f);
  bool cut = false;
  for (int i = 0; i < PLR_LINES; i++) {
    plr_line& l = PLR_text.lines[i];
    int show = n - 2 * i;
    if (show < 0) show = 0;
    if (static_cast<int>(strlen(l.label)) > show) {
      l.hidden = l.label[show];
      l.label[show] = 0;
      l.typed = show;
      cut = true;
    }
  }
  // The typing sound is stopped once no label is cut any more; clearing the handle makes this
  // happen once.
  if (!cut && g.paint_in_handle != -1 && Sound_system.IsSoundPlaying(g.paint_in_handle)) {
    LOG_WARNING("Stopping paint in sound");
    Sound_system.StopSoundImmediate(g.paint_in_handle);
    g.paint_in_handle = -1;
  }

  grtext_SetAlpha(255);
  grtext_SetFlags(GRTEXT_FLAG_SHADOW);
  grtext_SetColor(COLOR_TEXT);
  grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
  centered(30, GetTableString(TXT_HEADER));
  grtext_SetColor(COLOR_VALUE);
  centered(55, PLR_text.level_name);
  centered(80, PLR_text.title);

  grtext_SetFont(game_font_table[BRIEFING_FONT]);
  int values = 0;
  for (int i = 0; i < PLR_LINES; i++) {
    plr_line& l = PLR_text.lines[i];
    const int y = LINES_Y + LINE_STEP * i;
    grtext_SetColor(COLOR_TEXT);
    grtext_SetAlpha(255);
    grtext_Printf(LABEL_X, y, "%s", l.label);
    // The next character to be typed is drawn faintly after the visible part; a line that has not
    // started shows nothing.
    if (l.hidden && l.typed > 0) {
      grtext_SetAlpha(64);
      grtext_PutChar(LABEL_X + grtext_GetTextWidth(l.label), y, static_cast<uint8_t>(l.hidden));
    }
    // Only lines with a value count, so blank lines cause no pause. The first value appears after
    // 2.2 s, the second after 2.4 s, and value_shown keeps its click to a single frame.
    if (l.value[0]) values++;
    if (elapsed > INTRO_SECONDS + 0.2f * values) {
      grtext_SetColor(COLOR_VALUE);
      grtext_SetAlpha(255);
      grtext_Printf(VALUE_X, y, "%s", l.value);
      if (l.value[0] && !l.value_shown) {
        l.value_shown = true;
        if (g.chunk_sound >= 0) Sound_system.Play2dSound(g.chunk_sound, 1.0f);
      }
    }
  }
  grtext_SetColor(COLOR_VALUE);
  grtext_SetAlpha(255);
  centered(static_cast<int>(OpenGL_state.screen_height - 16.8f), GetTableString(TXT_PRESS_KEY));
}

// Returns false only when a single player leaves with Esc; a dedicated server returns true without
// showing anything.
bool ShowPostLevelResults(bool completed) {
  if (MenusTestScreen(completed ? "results won" : "results lost")) return true;
  g.completed = completed;
  if (Dedicated_server) return true;
  g.paint_in_sound = FindSoundName("PPR paint in");
  g.chunk_sound = FindSoundName("PPR chunk");
  const float start = timer_GetSeconds();
  g.network = network_game();
  // load_background leaves this flag alone when the picture is missing, so it must be reset here.
  g.loaded = false;

  const int saved_mode = GetScreenMode();
  SetScreenMode(SM_MENU);
  SetUICallback(results_frame_callback);
  ui_HideCursor();
  ddio_FlushKeyboard();
  ddio_FlushMouseButtons();
  ddio_ClearMouseEvents();

  const bool server = g.network && Netgame.local_role == LR_SERVER;
  if (g.network) {
    load_background("mplvlr.bgf", true);
    Sound_system.Play2dSound(SOUND_NETWORK_RESULTS, 0.5f);
    const float until = server ? SERVER_SECONDS : CLIENT_SECONDS;
    while (timer_GetSeconds() - start < until) one_frame();
    // Looked at only once the hold is over; whatever else was typed is then dropped.
    if (ddio_PopKey() == KEY_PRINT_SCREEN) TakeScreenshot();
    ddio_FlushKeyboard();
  } else {
    load_background("multimain.bgf", false);
    InitPLRSinglePlayerText();
    // No key is read while the first lines type in.
    float last = timer_GetSeconds() - PASS_SECONDS;
    // start was taken before the picture was loaded, so loading time counts toward this intro,
    // while the text's own clock began in InitPLRSinglePlayerText.
    while (timer_GetSeconds() - start < INTRO_SECONDS) {
      pace(&last);
      if (App) App->defer();
      DoUIFrame();
      rend_Flip();
    }
  }

  bool result = true;
  // A network client returns after its hold: the server started the next level 5 s earlier, and
  // a wait for a key on top kept every player out of it for up to 10 s more.
  if (!g.network) {
    // Keys and clicks made while the text typed in are dropped, so they cannot end the screen the
    // moment it starts taking them.
    ddio_FlushKeyboard();
    ddio_ClearMouseEvents();
    LOG_INFO("Post-level results: waiting for a key.");
    const float wait_start = timer_GetSeconds();
    // Setting the last pass one period back lets the first pace return without sleeping.
    float last = wait_start - PASS_SECONDS;
    for (;;) {
      pace(&last);
      UI_abort_flag = 0;
      if (App) App->defer();
      int event = 0;
      // A mouse event ends the screen before another frame is drawn, and the remaining mouse input
      // is discarded with it.
      if (ddio_PopMouseEvent(&event)) {
        ddio_ClearMouseEvents();
        ddio_FlushMouseButtons();
        break;
      }
      DoUIFrame();
      rend_Flip();
      const int key = ddio_PopKey();
      joystick_position joy{};
      joy_ReadPosition(0, &joy);
      if (joy.buttons) break;
      if (key == KEY_ENTER || key == KEY_SPACE) break;
      if (key == KEY_ESC) {
        result = false;
        break;
      }
      if (key == KEY_PRINT_SCREEN) TakeScreenshot();
    }
  }

  // The callback is still installed during this clean-up, so loaded must go false once the chunks
  // are freed.
  if (g.loaded) bm_FreeChunkedBitmap(&g.background);
  ui_ShowCursor();
  g.loaded = false;
  // The player may leave before the typing is finished, with the sound still playing.
  if (g.paint_in_handle != -1) Sound_system.StopSoundImmediate(g.paint_in_handle);
  g.paint_in_handle = -1;
  SetScreenMode(saved_mode);
  SetUICallback(nullptr);
  return result;
}
