// Message lists (bounded lists of owned text copies), the HUD and game-message logs, and the
// consoles that show a log word-wrapped and scroll it with the arrow keys.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/stringtable.h"
#include "common/game_time.h"
#include "game/game_calls.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "view/hud_local.h"
#include "view/hud_messages.h"
#include "view/screen_mode.h"

// Stores messages as owned copies and shows them in a scrolling window. A console does not read
// its list while drawing lines: Open wraps all messages into one text buffer and keeps an array of
// pointers to the lines on screen, which ScrollBy shifts by one line at a time. Draw compares
// message counts and reopens the console when the number has changed. Init must supply the list
// before Open can succeed, and a successful Open suspends the player controls until Close resumes
// them.
MsgList HUD_message_log, Game_message_log;
MsgListConsole HUD_message_console, Game_message_console;

// ---- MsgList ----

MsgList::~MsgList() { Clear(); }

bool MsgList::AddMessage(const char* text, uint8_t level, uint8_t hours, uint8_t minutes, uint8_t seconds) {
  if (!text) return false;
  if (!texts_) {
    if (capacity_ <= 0) capacity_ = MSGLIST_DEFAULT_CAPACITY;
    texts_ = static_cast<char**>(calloc(static_cast<size_t>(capacity_), sizeof(char*)));
    if (!texts_) return false;
  }
  char* copy;
  if (level) {
    char stamped[2048];
    snprintf(stamped, sizeof stamped, "[%d.%d.%d.%d] %s", level, hours, minutes, seconds, text);
    copy = strdup(stamped);
  } else {
    copy = strdup(text);
  }
  // The copy exists before the oldest entry is dropped, so a failure here leaves the list as it
  // was.
  if (!copy) return false;
  // When full, the oldest message is freed and the rest move down one place, which keeps index 0
  // the oldest.
  if (count_ == capacity_) {
    free(texts_[0]);
    memmove(texts_, texts_ + 1, static_cast<size_t>(count_ - 1) * sizeof(char*));
    count_--;
  }
  texts_[count_++] = copy;
  return true;
}

// The capacity is kept and the table pointer reset, so the list can be used again: the next
// AddMessage allocates a new table.
void MsgList::Clear() {
  if (texts_)
    for (int i = count_ - 1; i >= 0; i--) free(texts_[i]);
  free(texts_);
  texts_ = nullptr;
  count_ = 0;
}

// The pointer still belongs to the list and dies when that message is pushed out or the list is
// cleared.
const char* MsgList::GetMessage(int index) const {
  if (!texts_ || index < 0 || index >= count_) return nullptr;
  return texts_[index];
}

// ---- MsgListConsole ----

MsgListConsole::~MsgListConsole() { free_buffers(); }

// The entries of visible_ point into text_, so both are released together.
void MsgListConsole::free_buffers() {
  free(visible_);
  visible_ = nullptr;
  visible_count_ = 0;
  free(text_);
  text_ = nullptr;
}

void MsgListConsole::Init(const MsgList* list) {
  list_ = list;
  current_line_ = 0;
}

// Finds line n, counted from 0, by scanning from the start of the buffer; null when there are
// fewer lines.
const char* MsgListConsole::line_start(int n) const {
  if (!text_ || n < 0) return nullptr;
  const char* c = text_;
  for (int line = 0; line < n; line++) {
    c = strchr(c, '\n');
    if (!c) return nullptr;
    c++;
  }
  return c;
}

bool MsgListConsole::Open(const char* title, int x, int y, int width, int height) {
  x_ = x, y_ = y, w_ = width, h_ = height;
  if (!list_) return false;
  free_buffers();
  open_ = true;
  const int font = game_font_table[HUD_FONT];
  const int count = list_->Count();
  // Builds the whole text, and if a message does not fit, starts again with a buffer of twice the
  // size. The larger size is kept for later calls.
  for (;;) {
    text_ = static_cast<char*>(malloc(static_cast<size_t>(buffer_size_)));
    if (!text_) {
      open_ = false;
      return false;
    }
    text_[0] = 0;
    size_t length = 0;
    bool fits = true;
    for (int i = 0; i < count; i++) {
      const char* message = list_->GetMessage(i);
      const size_t n = strlen(message);
      // The 2 spare bytes are for the line break and the terminating zero.
      if (length + n + 2 >= static_cast<size_t>(buffer_size_)) {
        fits = false;
        break;
      }
      grtext_WrapTextToWidth(message, text_ + length, width - 8, font);
      if (n == 0) text_[length] = 0;
      // Advances by the unwrapped length, which relies on wrapping not changing the number of
      // characters.
      length += n;
      if (i + 1 < count) text_[length++] = '\n';
      text_[length] = 0;
    }
    if (fits) break;
    free(text_);
    text_ = nullptr;
    buffer_size_ *= 2;
  }

  const int H = hud_font_height();
  int n = 0;
  // Counts the rows with the same spacing Draw uses. With a font height of 10 and a window height
  // of 100, d runs 17, 28, up to 83, below the limit of 86, giving 7 rows.
  for (int d = H + 7; d < height - H - 4; d += H + 1) n++;
  visible_count_ = n;
  if (n > 0) {
    visible_ = static_cast<const char**>(calloc(static_cast<size_t>(n), sizeof(char*)));
    if (!visible_) {
      free_buffers();
      open_ = false;
      return false;
    }
  }
  // The view starts at the bottom: the last n lines.
  line_count_ = 0;
  const char* start = text_;
  for (const char* c = text_;; c++) {
    if (*c == '\n' || *c == 0) {
      if (n > 0) {
        if (line_count_ >= n) memmove(visible_, visible_ + 1, static_cast<size_t>(n - 1) * sizeof(char*));
        visible_[line_count_ >= n ? n - 1 : line_count_] = start;
      }
      line_count_++;
      if (*c == 0) break;
      start = c + 1;
    }
  }
  // current_line_ is the number of the line just after the bottom row, so the top row shows line
  // current_line_ - visible_count_.
  current_line_ = line_count_;
  scroll_time_ = 0;
  snprintf(title_, sizeof title_, "%s", title ? title : "");
  list_count_ = count;
  SuspendControls();
  return true;
}

void MsgListConsole::Close() {
  if (!open_) return;
  free_buffers();
  open_ = false;
  ResumeControls();
}

// The text returned is not cut at the line's end but runs on into the following lines, so callers
// must use length. Rows without a line give an empty string and length 0.
const char* MsgListConsole::VisibleLine(int i, int* length) const {
  if (length) *length = 0;
  if (!open_ || i < 0 || i >= visible_count_ || !visible_[i]) return "";
  const char* end = strchr(visible_[i], '\n');
  if (length) *length = end ? static_cast<int>(end - visible_[i]) : static_cast<int>(strlen(visible_[i]));
  return visible_[i];
}

void MsgListConsole::Draw() {
  if (!open_ || !list_) return;
  if (list_->Count() != list_count_) {
    // Open writes title_ from its argument, so a separate copy is passed to avoid reading and
    // writing the same buffer. Closing first keeps suspending and resuming the controls in pairs;
    // the reopened view starts at the bottom again.
    char title[sizeof title_];
    memcpy(title, title_, sizeof title);
    Close();
    if (!Open(title, x_, y_, w_, h_)) return;
  }
  hud_quad(-1, x_, y_, x_ + w_, y_ + h_, 0, 0, 1, 1, 192, 1);
  const int H = hud_font_height();
  int cl, ct, cr, cb;
  grtext_GetClipWindow(&cl, &ct, &cr, &cb);
  grtext_Reset();
  hud_select_font();
  hud_set_text_alpha(255);
  grtext_SetScale(1.0f);
  hud_set_text_color(0x00FF00);
  grtext_SetClipWindow(x_ + 4, y_ + 3, x_ + w_ - 4, y_ + h_ - 4);
  hud_puts(x_ + 8, y_ + 3, title_);
  hud_line(0x00FF00, x_ + 4, y_ + H + 5, x_ + w_ - 4, y_ + H + 5);
  char line[1024];
  for (int i = 0; i < visible_count_; i++) {
    int length = 0;
    const char* text = VisibleLine(i, &length);
    // Longer lines are cut to fit the local buffer with its terminating zero.
    if (length >= static_cast<int>(sizeof line)) length = sizeof line - 1;
    memcpy(line, text, static_cast<size_t>(length));
    line[length] = 0;
    hud_puts(x_ + 4, y_ + H + 7 + i * (H + 1), line);
  }
  hud_flush_text();
  grtext_SetClipWindow(cl, ct, cr, cb);
}

// Positive time scrolls down, negative up. Time adds up over calls until it passes 0.1, then moves
// one line and starts from 0: steps of 0.04 move on the third call, at 0.12. A difference of 0,
// from no key or both held equally, clears what was gathered.
void MsgListConsole::ScrollBy(float held_difference) {
  if (!open_) return;
  if (held_difference != 0)
    scroll_time_ += held_difference;
  else
    scroll_time_ = 0;
  if (scroll_time_ < -0.1f) {
    scroll_time_ = 0;
    // The top row already shows the first line, or the text is shorter than the window, so there
    // is nothing above to show.
    if (current_line_ - visible_count_ - 1 < 0) {
      current_line_ = visible_count_;
      return;
    }
    current_line_--;
    LOG_DEBUG("bufline=%d", current_line_);
    if (visible_count_ > 0) {
      memmove(visible_ + 1, visible_, static_cast<size_t>(visible_count_ - 1) * sizeof(char*));
      visible_[0] = line_start(current_line_ - visible_count_);
    }
  } else if (scroll_time_ > 0.1f) {
    scroll_time_ = 0;
    if (current_line_ >= line_count_) return;
    current_line_++;
    LOG_DEBUG("bufline=%d", current_line_);
    if (visible_count_ > 0) {
      memmove(visible_, visible_ + 1, static_cast<size_t>(visible_count_ - 1) * sizeof(char*));
      visible_[visible_count_ - 1] = line_start(current_line_ - 1);
    }
  }
}

void MsgListConsole::DoInput() {
  if (!open_) return;
  ScrollBy(ddio_GetKeyHeldTime(KEY_DOWN) - ddio_GetKeyHeldTime(KEY_UP));
}

// ---- Logs and their consoles ----

void AddGameMessageToLog(const char* text) {
  // A negative game time counts as 0, so the conversions below do not start from a negative
  // number.
  const int total = Game_time > 0 ? static_cast<int>(Game_time) : 0;
  Game_message_log.AddMessage(text, static_cast<uint8_t>(Current_mission.cur_level), static_cast<uint8_t>(total / 3600),
                              static_cast<uint8_t>(total / 60), static_cast<uint8_t>(total % 60));
}

void AddToHUDMessageLog(const char* text) { HUD_message_log.AddMessage(text); }

// Empties both logs and ties each console to its log with the scroll position at 0.
void FreeMessageLogs() {
  HUD_message_log.Clear();
  Game_message_log.Clear();
  HUD_message_console.Init(&HUD_message_log);
  Game_message_console.Init(&Game_message_log);
}

namespace {

// Closes the other console first, so the two are not open together and its controls are resumed
// before this one suspends them. The window is centred: a width of 400 on a 640 screen starts at x
// = 120.
void open_console(MsgListConsole& console, MsgListConsole& other, int title) {
  other.Close();
  console.Open(GetTableString(title), (Max_window_w - MSGLIST_CONSOLE_W) / 2, (Max_window_h - MSGLIST_CONSOLE_H) / 2,
               MSGLIST_CONSOLE_W, MSGLIST_CONSOLE_H);
}

}  // namespace

void OpenHUDMessageConsole() { open_console(HUD_message_console, Game_message_console, TXT_HUD_MESSAGE_CONSOLE); }
void OpenGameMessageConsole() { open_console(Game_message_console, HUD_message_console, TXT_GAME_MESSAGE_CONSOLE); }
void CloseHUDMessageConsole() { HUD_message_console.Close(); }
void CloseGameMessageConsole() { Game_message_console.Close(); }

void ToggleHUDMessageConsole() {
  if (HUD_message_console.IsOpen())
    HUD_message_console.Close();
  else
    OpenHUDMessageConsole();
}

void ToggleGameMessageConsole() {
  if (Game_message_console.IsOpen())
    Game_message_console.Close();
  else
    OpenGameMessageConsole();
}
