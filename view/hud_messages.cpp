// HUD messages: the scrolling list of three lines, word wrapping with colour codes, the
// persistent message with its typing cursor and queue, and the dedicated server's printing.
#include "view/hud_messages.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "platform/args.h"
#include "platform/log.h"
#include "render/grtext.h"
#include "savegame/demo.h"
#include "common/dedicated.h"
#include "gamesound/hlsound.h"
#include "view/hud_input.h"
#include "view/hud_local.h"
#include "view/screen_mode.h"
#include "view/view_objects.h"

// Turns formatted text into lines of a three-line list and, apart from it, runs one persistent
// message at a time with a short queue. The formatted calls tell the watcher and the demo first,
// then wrap the text or print it on a dedicated server; lines to be shown go through make_room and
// store_line, in that order. Rendering does more than draw: it ages, scrolls and removes list
// lines, types and fades the persistent message, and brings up the next queued one. The shared
// state is HUD_messages, g_persistent and the rectangle histories, which ClearHUDMessageRects uses
// to erase what was drawn.
hud_message_list HUD_messages;

namespace {

// Holds the arguments of a waiting message as they were given. An x or y of -1 is turned into a
// centred position only when the message is shown, so it follows the window of that moment.
struct queued_message {
  char text[HUD_MESSAGE_FORMAT_SIZE];
  uint32_t color;
  int x, y;
  float time;
  int flags;
  int sound;
};

// While text is being typed, the item holds the first `typed` letters of `full` and the cursor
// item holds the letter at index `typed`. Both slots are HUD_INVALID_SLOT when there is no such
// item.
struct persistent_state {
  uint8_t item = HUD_INVALID_SLOT;
  uint8_t cursor = HUD_INVALID_SLOT;
  float time_left = 0;
  int flags = 0;
  int typed = 0;
  float countdown = 0;
  int sound_handle = -1;
  char full[HUD_MESSAGE_FORMAT_SIZE] = {};  // the whole text being typed out
  queued_message queue[PERSISTENT_QUEUE_SIZE];
  int queue_count = 0;
};
persistent_state g_persistent;

// Rectangle histories: the list, the chat input line, the persistent message and its cursor.
hud_rect_history g_list_rects, g_input_rects, g_persistent_rects, g_cursor_rects;

int g_player_messages_option = -1;  // "-playermessages": -1 not looked up yet

// Callers pass the text before any repeat check, so the watcher also hears messages that the list
// then drops.
void tell_watcher(const char* text) {
  if (auto watcher = ViewObjectsMessageWatcher()) watcher(text);
}

// The text a dedicated server prints: control bytes and DEL become '?', colour codes go.
std::string console_text(const char* text) {
  std::string out;
  for (const char* c = text; *c; c++) {
    if (*c == GRTEXT_CODE_COLOR) {
      // Skips the three colour bytes but stops at the terminator, so a code cut short at the end
      // of the text is not read past.
      for (int i = 0; i < 3 && c[1]; i++) c++;
      continue;
    }
    const unsigned char b = static_cast<unsigned char>(*c);
    out += (b < 0x20 || b == 0x7F) ? '?' : *c;
  }
  return out;
}

// Drops the top `lines` lines; the line then on top begins a message of its own.
void scroll_list_up(int lines) {
  hud_message_list& m = HUD_messages;
  // Clamping to the count keeps it from going below zero.
  lines = std::min(lines, m.count);
  for (int i = 0; i + lines < HUD_MESSAGE_LINES; i++) {
    memcpy(m.text[i], m.text[i + lines], HUD_MESSAGE_LENGTH);
    m.color[i] = m.color[i + lines];
    m.blinking[i] = m.blinking[i + lines];
    m.continues[i] = m.continues[i + lines];
  }
  m.count -= lines;
  m.continues[0] = 0;
}

// The lines of the top message: the top line and those that go on with it.
int top_message_lines() {
  // Gives 0 for an empty list. With lines A1, A2, B1 the marks are 0, 1, 0 and the result is 2.
  int n = HUD_messages.count > 0 ? 1 : 0;
  while (n < HUD_messages.count && HUD_messages.continues[n]) n++;
  return n;
}

// Makes room for one more line: a full list drops its top message, so that no part of a wrapped
// message stays behind without its beginning; a message that fills the list loses its top line.
void make_room() {
  if (HUD_messages.count == HUD_MESSAGE_LINES) {
    const int top = top_message_lines();
    // A, B1, B2 loses only A, and A1, A2, B loses both A lines. For a wrapped message of four
    // lines, the first three fill the list, so the fourth pushes out just the first.
    scroll_list_up(top < HUD_messages.count ? top : 1);
    HUD_messages.scroll = 0;
    // The new top message starts its life now. During a pause the time is left alone, because
    // ResumeHUDMessages will move it on by the length of the pause.
    if (!HUD_messages.paused) HUD_messages.time = Game_time;
  } else if (HUD_messages.count == 0 && !HUD_messages.paused) {
    HUD_messages.time = Game_time;
  }
}

bool repeats_last_line(const char* text) {
  return HUD_messages.count > 0 && strcmp(text, HUD_messages.text[HUD_messages.count - 1]) == 0;
}

// Needs a free line, so make_room must run first: the index is the count and is not checked here.
// The text is corrected in a local copy, leaving the caller's text as it was.
void store_line(const char* text, uint32_t color, int blinking, bool continues = false) {
  char line[HUD_MESSAGE_FORMAT_SIZE];
  snprintf(line, sizeof line, "%s", text);
  CorrectHudMessage(line);
  // A line keeps at most 199 characters.
  const int i = HUD_messages.count;
  const size_t n = strnlen(line, HUD_MESSAGE_LENGTH - 1);
  memcpy(HUD_messages.text[i], line, n);
  HUD_messages.text[i][n] = 0;
  HUD_messages.color[i] = color;
  HUD_messages.blinking[i] = blinking;
  HUD_messages.continues[i] = continues && i > 0 ? 1 : 0;
  HUD_messages.count++;
}

// The last complete colour code of text (4 bytes), or an empty string.
std::string last_color_code(const std::string& text) {
  std::string code;
  // The bound requires the code byte and its three colour bytes to be inside the text, so a code
  // cut short is not carried over.
  for (size_t i = 0; i + 3 < text.size(); i++)
    if (text[i] == GRTEXT_CODE_COLOR) code = text.substr(i, 4);
  return code;
}

// Whether a line holds nothing but blanks and colour codes.
bool blank_line(const std::string& line) {
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == GRTEXT_CODE_COLOR) {
      // Together with the loop's own step this passes all four bytes of a code. An empty line
      // counts as blank.
      i += 3;
      continue;
    }
    if (line[i] != ' ') return false;
  }
  return true;
}

// The formatted variants: a dedicated server prints the whole text, the game wraps it.
// demo_color is what the demo record carries: 0 for the plain green messages.
bool add_formatted(const char* text, uint32_t color, uint32_t demo_color) {
  // The watcher and the demo get the whole text once, before wrapping and before the check for
  // repeats.
  tell_watcher(text);
  if (DemoState == DS_RECORDING) DemoWriteHudMessage(demo_color, 0, text);
  if (Dedicated_server) return AddHUDMessageLine(text, static_cast<int32_t>(color));
  return AddHUDMessageWrapped(text, static_cast<int32_t>(color));
}

bool player_messages_blocked() {
  // The command line is searched on the first call only; later calls use the stored 0 or 1.
  if (g_player_messages_option < 0) g_player_messages_option = FindArg("-playermessages") ? 1 : 0;
  return (GameModeFlags & 0x24) && g_player_messages_option == 1;
}

// A macro because va_start has to run in the function that has the variable arguments. It declares
// the buffer in that function, returns false from it for a null format, and cuts text that does
// not fit.
#define FORMAT_MESSAGE(buffer, format)              \
  char buffer[HUD_MESSAGE_FORMAT_SIZE];             \
  do {                                              \
    if (!(format)) return false;                    \
    va_list args;                                   \
    va_start(args, format);                         \
    vsnprintf(buffer, sizeof buffer, format, args); \
    va_end(args);                                   \
  } while (0)

}  // namespace

bool AddHUDMessage(const char* format, ...) {
  FORMAT_MESSAGE(text, format);
  return add_formatted(text, HUD_MESSAGE_GREEN, 0);
}

bool AddColoredHUDMessage(uint32_t color, const char* format, ...) {
  FORMAT_MESSAGE(text, format);
  return add_formatted(text, color, color);
}

bool AddPlayerHUDMessage(const char* format, ...) {
  if (player_messages_blocked()) return false;
  FORMAT_MESSAGE(text, format);
  return add_formatted(text, HUD_MESSAGE_GREEN, 0);
}

bool AddColoredPlayerHUDMessage(uint32_t color, const char* format, ...) {
  if (player_messages_blocked()) return false;
  FORMAT_MESSAGE(text, format);
  return add_formatted(text, color, color);
}

bool AddBlinkingHUDMessage(const char* format, ...) {
  FORMAT_MESSAGE(text, format);
  tell_watcher(text);
  if (DemoState == DS_RECORDING) DemoWriteHudMessage(0, 1, text);
  // Corrected before the comparison, so that a repeat of an overlong message is compared in the
  // same cut form as the stored line.
  CorrectHudMessage(text);
  if (repeats_last_line(text)) return false;
  make_room();
  store_line(text, HUD_MESSAGE_GREEN, 1);
  return true;
}

void CorrectHudMessage(char* text) {
  if (!text || grtext_GetTextWidth(text) <= Game_window_w) return;
  LOG_WARNING("Message '%s' is too long!", text);
  // Text that is too wide but within 199 characters is only logged and keeps its full length.
  if (strlen(text) <= HUD_MESSAGE_LENGTH - 1) return;
  // The terminator goes to index 199. A code at 195 still has its bytes at 196 to 198, while one
  // at 196, 197 or 198 lacks at least one, which is why the loop looks at just those three.
  text[HUD_MESSAGE_LENGTH - 1] = 0;
  // A colour code needs its three colour bytes; one the cut left short ends the text.
  for (int i = HUD_MESSAGE_LENGTH - 4; i < HUD_MESSAGE_LENGTH - 1; i++)
    if (text[i] == GRTEXT_CODE_COLOR) {
      text[i] = 0;
      break;
    }
}

namespace {

// One line of the list; `continues` when it goes on with the message of the line added before.
bool add_line(const char* text, int32_t color, bool continues) {
  if (!text) return false;
  const uint32_t rgb = color == -1 ? HUD_MESSAGE_GREEN : static_cast<uint32_t>(color);
  // Tested ahead of the log and the list, so a dropped repeat leaves no entry in either.
  if (repeats_last_line(text)) return false;
  // Printing returns before make_room and store_line, so these messages do not fill the list on a
  // server.
  if (Dedicated_server) {
    PrintDedicatedMessage("*%s\n", console_text(text).c_str());
    return true;
  }
  AddToHUDMessageLog(text);
  make_room();
  store_line(text, rgb, 0, continues);
  return true;
}

}  // namespace

bool AddHUDMessageLine(const char* text, int32_t color) { return add_line(text, color, false); }

bool AddHUDMessageWrapped(const char* text, int32_t color) {
  if (!text) return false;
  // A window 640 pixels wide gives lines of up to 448 pixels.
  const float limit = 0.7f * static_cast<float>(Game_window_w);
  bool added = false;
  std::string line;
  const char* c = text;
  while (*c) {
    while (*c == ' ') c++;
    if (!*c) break;
    const char* end = c;
    while (*end && *end != ' ') end++;
    const std::string word(c, end);
    c = end;
    // The line is measured with its trailing blank. The blank_line test lets a single word wider
    // than the limit have a line of its own, and keeps a line with only a carried colour code from
    // being added.
    if (static_cast<float>(grtext_GetTextWidth(line.c_str()) + grtext_GetTextWidth(word.c_str())) > limit &&
        !blank_line(line)) {
      line.pop_back();
      // Passing `added` makes the first line that is really stored begin the message and later
      // ones go on with it. If the first line was dropped as a repeat, the next one begins the
      // message instead.
      added |= add_line(line.c_str(), color, added);
      // Starts the next line with the colour in force at the end of this one; without a code the
      // line starts empty.
      line = last_color_code(line);
    }
    line += word;
    line += ' ';
  }
  if (!line.empty()) line.pop_back();
  if (!blank_line(line)) added |= add_line(line.c_str(), color, added);
  return added;
}

hud_rect_history* hud_input_rects() { return &g_input_rects; }

void RenderHUDMessageList() {
  hud_message_list& m = HUD_messages;
  if (m.paused) return;
  // If the game time has gone back behind the stored time, the age would be negative and the top
  // message would stay too long, so its life starts again from now.
  if (m.time > Game_time) m.time = Game_time;
  hud_select_font();
  const int L = static_cast<int>(static_cast<float>(hud_font_height()) + 3 * HUD_scale_y);
  if (Hud_chat_typing) RenderHUDInputLine();
  const int window_w = HUD_small_window ? Max_window_w : Game_window_w;
  // Blinking lines show in the first half of each second: at 12.3 the value is 0 and they are
  // drawn, at 12.7 it is 1 and they are skipped.
  const bool blink_off = static_cast<int>((Game_time - std::floor(Game_time)) * 2) == 1;
  int drawn = 0, left = 0x7FFF, right = -1;
  for (int i = 0; i < m.count; i++) {
    if (m.blinking[i] && blink_off) continue;
    uint32_t color = m.color[i];
    if (m.blinking[i]) {
      // A light red: pure red at the lines' alpha reads at most 3.2:1 even on black. It fades with
      // the top line as it slides out.
      const int red = std::max(0, (i == 0 && m.scroll < 0 && L > 0) ? (m.scroll + L) * 255 / L : 255);
      // Green and blue stay at about half of red, so the hue holds while the line fades. With L at
      // 12 and a scroll of -6, red is 127 and the rest 63; at full strength they are 255 and 128.
      const uint32_t rest = static_cast<uint32_t>(red * 128 / 255);
      color = static_cast<uint32_t>(red) << 16 | rest << 8 | rest;
    }
    hud_set_text_alpha(192);
    hud_set_text_flags(0);
    hud_set_text_color(static_cast<int32_t>(color));
    const int w = grtext_GetTextWidth(m.text[i]);
    const int x = (window_w - w) / 2;
    hud_puts(x, i * L + m.scroll, m.text[i]);
    drawn++;
    if (x < left) left = x;
    if (x + w > right) right = x + w;
  }
  // The small window needs the covered area for ClearHUDMessageRects. It runs from the leftmost to
  // the rightmost edge of the lines drawn in this frame.
  if (HUD_small_window && drawn > 0) {
    g_list_rects.rect[0] = {static_cast<int16_t>(left), 0, static_cast<int16_t>(right),
                            static_cast<int16_t>(drawn * L)};
  }
  // The top message has HUD_MESSAGE_LIFE for each of its lines, the time the list took to show
  // them one after another, and slides out whole over its last half second.
  const float t = Game_time - m.time;
  // An empty list counts as one line, which keeps the life at 5 seconds rather than 0.
  const int lines = std::max(1, top_message_lines());
  const float life = HUD_MESSAGE_LIFE * static_cast<float>(lines);
  const float slide = life - (HUD_MESSAGE_LIFE - HUD_MESSAGE_SLIDE);
  if (t > life) {
    scroll_list_up(lines);
    m.time = Game_time;
    m.scroll = 0;
  } else if (t > slide) {
    // The slide covers the height of the whole message in half a second. Two lines live 10 seconds
    // and slide from 9.5; at 9.75 the scroll is -L, and at 10 it would reach -2L, when both lines
    // go.
    m.scroll = -static_cast<int>((t - slide) * 2 * static_cast<float>(L * lines));
  }
}

void RenderHUDMessages() {
  if (HUD_messages.paused) return;
  RenderHUDMessageList();
  persistent_state& p = g_persistent;
  hud_item* item = GetHUDItem(p.item);
  if (!item) return;
  // A message shown with PERSISTENT_FOREVER keeps that exact value, so it does not run out below
  // and stays until it is reset.
  if (p.time_left != PERSISTENT_FOREVER) {
    p.time_left -= Frametime;
    // Alpha falls from 192, the value the item is created with: 0.25 seconds before the end it is
    // 96.
    if ((p.flags & PERSISTENT_FADE) && p.time_left < 0.5f)
      item->alpha = static_cast<uint8_t>(p.time_left > 0 ? static_cast<int>(p.time_left * 192 * 2) : 0);
  }
  if (HUD_small_window && item->data.text) {
    hud_select_font();
    // Item positions are in units of a 640 by 480 screen and are scaled to pixels of the full
    // window here.
    const int x1 = item->x * Max_window_w / 640, y1 = item->y * Max_window_h / 480;
    SetHUDRect(&item->dirty.rect[0], x1, y1, x1 + grtext_GetTextWidth(item->data.text) + 10,
               y1 + grtext_GetTextHeight(item->data.text));
  }
  hud_item* cursor = GetHUDItem(p.cursor);
  if (cursor && item->data.text && cursor->data.text) {
    p.countdown -= Frametime;
    // A loop, so that typing keeps its pace at low frame rates. With 0.03 on the countdown, a
    // frame of 0.1 seconds leaves -0.07 and types three letters, ending at 0.02.
    while (p.countdown < 0) {
      // The cursor's letter moves into the text, then the cursor takes the next letter. The text
      // is terminated before it is measured, because its width places the cursor.
      item->data.text[p.typed] = cursor->data.text[0];
      p.typed++;
      if (p.full[p.typed] == 0) {
        item->data.text[p.typed] = 0;
        FreeHUDItem(p.cursor);
        p.cursor = HUD_INVALID_SLOT;
        if (p.sound_handle >= 0) Sound_system.StopSoundLooping(p.sound_handle);
        // The cursor item has just been freed, so the loop must not touch it again.
        break;
      }
      cursor->data.text[0] = p.full[p.typed];
      item->data.text[p.typed] = 0;
      cursor->x = static_cast<int16_t>(item->x + RenderHUDGetTextWidth(item->data.text));
      p.countdown += PERSISTENT_TYPE_INTERVAL;
    }
  }
  // Comes last because the reset frees the item and cursor used above and may show the next queued
  // message.
  if (p.time_left <= 0) ResetPersistentHUDMessage();
}

void ResetHUDMessages() {
  HUD_messages.time = 0;
  HUD_messages.count = 0;
  HUD_messages.scroll = 0;
  // The queue has to be empty before the reset, which would otherwise show the next waiting
  // message.
  g_persistent.queue_count = 0;
  ResetPersistentHUDMessage();
  if (HUD_messages.paused) {
    HUD_messages.time += Game_time - HUD_messages.pause_start;
    HUD_messages.paused = false;
  }
  // Follows the reset, which copies the freed items' rectangles into these histories.
  InitHUDRectHistory(&g_list_rects);
  InitHUDRectHistory(&g_input_rects);
  InitHUDRectHistory(&g_persistent_rects);
  InitHUDRectHistory(&g_cursor_rects);
  ClearLevelHUDItems();
}

void ClearHUDMessageRects() {
  ClearHUDDirtyRects(&g_list_rects);
  ClearHUDDirtyRects(&g_input_rects);
  ClearHUDDirtyRects(&g_persistent_rects);
  ClearHUDDirtyRects(&g_cursor_rects);
}

void PauseHUDMessages() {
  // A second pause must not move pause_start, or the time already spent paused would count as age.
  if (HUD_messages.paused) return;
  HUD_messages.pause_start = Game_time;
  HUD_messages.paused = true;
}

void ResumeHUDMessages() {
  if (!HUD_messages.paused) return;
  HUD_messages.paused = false;
  // Moves the arrival time on by the length of the pause, so the age stays the same: arrived at
  // 10, paused at 12 and resumed at 20 gives 18, still 2 seconds old.
  HUD_messages.time += Game_time - HUD_messages.pause_start;
}

// ---- Persistent message ----

void AddPersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* format, ...) {
  if (!format) return;
  char text[HUD_MESSAGE_FORMAT_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  tell_watcher(text);
  // A queued message reaches the demo only when it is shown, since ShowPersistentHUDMessage does
  // the recording; the watcher has already heard it.
  if (PersistentHUDMessageShowing())
    QueuePersistentHUDMessage(color, x, y, time, flags, sound, text);
  else
    ShowPersistentHUDMessage(color, x, y, time, flags, sound, text);
}

// Expects no persistent message to be showing, as it overwrites the stored slots without freeing
// their items. AddPersistentHUDMessage checks this first, and ResetPersistentHUDMessage clears the
// slots before calling.
void ShowPersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* text) {
  if (!text) return;
  if (DemoState == DS_RECORDING) DemoWritePersistentHudMessage(color, x, y, time, flags, sound, text);
  persistent_state& p = g_persistent;
  hud_select_font();
  if (x == -1) x = (Game_window_w - grtext_GetTextWidth(text)) / 2 + Game_window_x;
  if (y == -1) y = (Game_window_h - hud_font_height()) / 2 + Game_window_y;
  hud_item item{};
  item.type = HUD_ITEM_CUSTOMTEXT;
  item.data.text = const_cast<char*>(text);
  item.color = color;
  item.alpha = 192;
  item.stat = STAT_MESSAGES;
  item.flags = HUD_FLAG_PERSISTENT | HUD_FLAG_SMALL;
  // Turns screen pixels into the item's 640 by 480 units: x of 512 in a window 1024 wide becomes
  // 320. The test avoids dividing by zero.
  item.x = static_cast<int16_t>(Max_window_w > 0 ? x * 640 / Max_window_w : x);
  item.y = static_cast<int16_t>(Max_window_h > 0 ? y * 480 / Max_window_h : y);
  // AddHUDItem reports the slot through this field; if it is still invalid afterwards, the item
  // was not added.
  item.slot = HUD_INVALID_SLOT;
  AddHUDItem(&item);
  // A full table shows nothing, types nothing and leaves nothing to free.
  if (item.slot == HUD_INVALID_SLOT) return;
  p.item = item.slot;
  p.time_left = time;
  p.flags = flags;
  snprintf(p.full, sizeof p.full, "%s", text);
  // A message that stays forever appears whole even with PERSISTENT_TYPE, and an empty text has no
  // first letter for the cursor.
  if (!(flags & PERSISTENT_TYPE) || time == PERSISTENT_FOREVER || !text[0]) return;
  hud_item cursor = item;
  cursor.alpha = 255;
  cursor.glow = 2;
  // One letter of text gives the cursor item room for a single character, which is replaced by the
  // first letter below.
  cursor.data.text = const_cast<char*>("a");
  cursor.slot = HUD_INVALID_SLOT;
  AddHUDItem(&cursor);
  // The message's own text has not been emptied yet, so without a cursor it simply stays visible
  // in full.
  if (cursor.slot == HUD_INVALID_SLOT) return;
  p.cursor = cursor.slot;
  p.typed = 0;
  p.countdown = PERSISTENT_TYPE_INTERVAL;
  HUD_items[p.cursor].data.text[0] = text[0];
  HUD_items[p.item].data.text[0] = 0;
  if (sound) p.sound_handle = Sound_system.Play2dSound(sound, 0.5f);
}

void ResetPersistentHUDMessage() {
  persistent_state& p = g_persistent;
  if (hud_item* item = GetHUDItem(p.item)) {
    // Saved before the item is freed, so that ClearHUDMessageRects can still erase the area it
    // covered.
    g_persistent_rects.rect[0] = item->dirty.rect[0];
    FreeHUDItem(p.item);
  }
  // Cleared even when no item was found, since PersistentHUDMessageShowing looks only at the slot.
  p.item = HUD_INVALID_SLOT;
  if (hud_item* cursor = GetHUDItem(p.cursor)) {
    g_cursor_rects.rect[0] = cursor->dirty.rect[0];
    FreeHUDItem(p.cursor);
  }
  p.cursor = HUD_INVALID_SLOT;
  if (p.sound_handle >= 0) {
    if (Sound_system.IsSoundPlaying(p.sound_handle)) Sound_system.StopSoundImmediate(p.sound_handle);
    p.sound_handle = -1;
  }
  if (p.queue_count > 0) {
    // A copy, because moving the queue down overwrites entry 0. The entry is removed before it is
    // shown.
    const queued_message next = p.queue[0];
    for (int i = 1; i < p.queue_count; i++) p.queue[i - 1] = p.queue[i];
    p.queue_count--;
    ShowPersistentHUDMessage(next.color, next.x, next.y, next.time, next.flags, next.sound, next.text);
  }
}

void ClearPersistentHUDMessages() {
  // Emptied first, so that the reset ends the current message without bringing up another.
  g_persistent.queue_count = 0;
  ResetPersistentHUDMessage();
}

void QueuePersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* text) {
  persistent_state& p = g_persistent;
  // When the queue is full the new message is dropped and the waiting ones keep their places.
  if (!text || p.queue_count >= PERSISTENT_QUEUE_SIZE) return;
  queued_message& q = p.queue[p.queue_count++];
  snprintf(q.text, sizeof q.text, "%s", text);
  q.color = color, q.x = x, q.y = y, q.time = time, q.flags = flags, q.sound = sound;
}

bool PersistentHUDMessageShowing() { return g_persistent.item != HUD_INVALID_SLOT; }
uint8_t PersistentHUDMessageSlot() { return g_persistent.item; }
uint8_t PersistentHUDCursorSlot() { return g_persistent.cursor; }
int PersistentHUDQueueCount() { return g_persistent.queue_count; }
// Meaningful only while a message is showing: the reset does not clear the value.
float PersistentHUDTimeLeft() { return g_persistent.time_left; }
