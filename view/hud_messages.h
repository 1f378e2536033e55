// HUD messages and message logs: the three scrolling, blinking message lines near the top of the
// 3D window, the persistent message that types out and queues, the HUD and game-message logs
// (bounded lists of copied texts) and the two consoles that show them. On a dedicated server
// messages print to the server console instead. Main thread only.
#pragma once

struct CFILE;

#include <cstdint>

#include "view/hud.h"
#include "view/view_objects.h"

// ---- Message list ----

// HUD_MESSAGE_FORMAT_SIZE and HUD_MESSAGE_GREEN are in view/view_objects.h.
constexpr int HUD_MESSAGE_LINES = 3;
constexpr int HUD_MESSAGE_LENGTH = 200;         // one line with its terminator
constexpr float HUD_MESSAGE_LIFE = 5.0f;        // seconds a top line stays (per line of its message)
constexpr float HUD_MESSAGE_SLIDE = 4.5f;       // from here the top line slides out (its last half second)
constexpr float PERSISTENT_FOREVER = 10000.0f;  // a persistent time that never counts down
constexpr int PERSISTENT_FADE = 0x1;            // fade out during the last half second
constexpr int PERSISTENT_TYPE = 0x2;            // type out letter by letter
constexpr float PERSISTENT_TYPE_INTERVAL = 0.03f;
constexpr int PERSISTENT_QUEUE_SIZE = 3;

struct hud_message_list {
  int count;
  char text[HUD_MESSAGE_LINES][HUD_MESSAGE_LENGTH];
  uint32_t color[HUD_MESSAGE_LINES];
  int blinking[HUD_MESSAGE_LINES];
  // 1 when the line goes on with the message of the line above (a wrapped message): the top line
  // and the lines that go on with it age, slide out and go as one message.
  int continues[HUD_MESSAGE_LINES];
  float time;  // game time the top message arrived or last moved
  int scroll;  // pixels, 0 or negative
  bool paused;
  float pause_start;
};
// The HUD message list (read-only outside this code).
extern hud_message_list HUD_messages;

// Adds one line (colour -1 means green); a line equal to the last one is dropped (false). On a
// dedicated server prints "*text" instead.
bool AddHUDMessageLine(const char* text, int32_t color);
// Splits text at blanks into lines at most 0.7 of the game window wide, carrying the last colour
// code to the next line; true when any line was added. The lines stay and go together.
bool AddHUDMessageWrapped(const char* text, int32_t color);
// As AddHUDMessage in a given colour.
bool AddColoredHUDMessage(uint32_t color, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As AddHUDMessage, but in a network game with "-playermessages" nothing is added (false).
bool AddPlayerHUDMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool AddColoredPlayerHUDMessage(uint32_t color, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One blinking line (cut to fit, not wrapped, not logged); a repeat of the last line is dropped.
bool AddBlinkingHUDMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
// When text is wider than the game window: logs a warning, cuts it to 199 characters and drops
// a colour code the cut left incomplete. text holds at least 200 bytes or is shorter than 199.
void CorrectHudMessage(char* text);
// Draws the message list and the persistent message (ages, slides and types them).
void RenderHUDMessages();
// Draws the message list.
void RenderHUDMessageList();
// Empties the list, the persistent message and its queue, the rectangle histories, level items.
void ResetHUDMessages();
// Erases the message rectangles of the last three frames.
void ClearHUDMessageRects();
// Freeze and thaw the list and the persistent message (cinematics).
void PauseHUDMessages();
void ResumeHUDMessages();

// ---- Persistent message ----

// Shows text at once (x, y in screen pixels, -1 centres): an item for the text and, with
// PERSISTENT_TYPE, a cursor item and the typing sound (a sound-table index, 0 none).
void ShowPersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* text);
// Ends the current persistent message and shows the next queued one.
void ResetPersistentHUDMessage();
// ClearPersistentHUDMessages (the queue emptied, then ResetPersistentHUDMessage) is in
// view/view_objects.h.
// Appends to the queue when it has room (3).
void QueuePersistentHUDMessage(uint32_t color, int x, int y, float time, int flags, int sound, const char* text);
// Whether a persistent message is showing; its HUD item slot and cursor slot (255 none).
bool PersistentHUDMessageShowing();
uint8_t PersistentHUDMessageSlot();
uint8_t PersistentHUDCursorSlot();
// Messages waiting in the queue.
int PersistentHUDQueueCount();
// Seconds the current persistent message has left.
float PersistentHUDTimeLeft();

// ---- Message lists, logs and consoles ----

constexpr int MSGLIST_DEFAULT_CAPACITY = 64;
constexpr int MSGLIST_CONSOLE_W = 416;
constexpr int MSGLIST_CONSOLE_H = 256;
constexpr int TXT_HUD_MESSAGE_CONSOLE = 779;
constexpr int TXT_GAME_MESSAGE_CONSOLE = 557;

// A bounded list of owned text copies; the oldest goes when a full list takes another.
class MsgList {
 public:
  MsgList() = default;
  ~MsgList();
  MsgList(const MsgList&) = delete;
  MsgList& operator=(const MsgList&) = delete;

  // Appends a copy of text; a non-zero level prefixes "[level.hours.minutes.seconds] ". True.
  bool AddMessage(const char* text, uint8_t level = 0, uint8_t hours = 0, uint8_t minutes = 0, uint8_t seconds = 0);
  // Frees every text and the array; the count becomes 0.
  void Clear();
  // The text at index, or null outside the list.
  const char* GetMessage(int index) const;
  int Count() const { return count_; }

 private:
  int count_ = 0;
  int capacity_ = MSGLIST_DEFAULT_CAPACITY;
  char** texts_ = nullptr;
};

// A translucent window that shows a message list word-wrapped, scrolled by the arrow keys.
class MsgListConsole {
 public:
  MsgListConsole() = default;
  ~MsgListConsole();
  MsgListConsole(const MsgListConsole&) = delete;
  MsgListConsole& operator=(const MsgListConsole&) = delete;

  // Attaches a list (not owned); current line 0.
  void Init(const MsgList* list);
  // Composes the list's texts and opens at x, y, width x height (screen pixels); suspends the
  // ship controls. False with no list or when memory runs out.
  bool Open(const char* title, int x, int y, int width, int height);
  // Closes (frees the text) and resumes the ship controls; nothing when closed.
  void Close();
  // Draws the open console; composes again first when the list's count changed.
  void Draw();
  // Scrolls by the hold times of the down and up arrow keys since the last call.
  void DoInput();
  // One scroll step for a hold-time difference (down minus up, seconds): beyond 0.1 one line
  // down, below -0.1 one line up; 0 restarts the count.
  void ScrollBy(float held_difference);

  bool IsOpen() const { return open_; }
  int LineCount() const { return line_count_; }
  int VisibleLineCount() const { return visible_count_; }
  int CurrentLine() const { return current_line_; }
  // Visible line i (top first) up to its end, as drawn; empty outside.
  const char* VisibleLine(int i, int* length) const;
  int BufferSize() const { return buffer_size_; }

 private:
  void free_buffers();
  // The start of line n (0-based) of the composed text, null outside.
  const char* line_start(int n) const;

  const MsgList* list_ = nullptr;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  int line_count_ = 0;
  int buffer_size_ = 2048;
  int list_count_ = 0;
  int current_line_ = 0;
  bool open_ = false;
  char* text_ = nullptr;
  char title_[32] = {};
  const char** visible_ = nullptr;
  int visible_count_ = 0;
  float scroll_time_ = 0;
};

// The HUD message log (every list line) and the game-message log (scripts, cinematics, goals),
// with their consoles.
extern MsgList HUD_message_log, Game_message_log;
extern MsgListConsole HUD_message_console, Game_message_console;

// The game-message log in a saved game (view/hud_save.cpp): a 16-bit count and the texts, oldest
// first. The loader replaces the log, keeps 511 characters of a text and stops where the data end.
void SaveGameMessageLog(CFILE* file);
void LoadGameMessageLog(CFILE* file);

// Adds text to the game-message log stamped with the level and game time ("[l.h.m.s] text");
// at level 0 unstamped.
void AddGameMessageToLog(const char* text);
// Adds text to the HUD message log unstamped.
void AddToHUDMessageLog(const char* text);
// Clears both logs and attaches each console to its log again.
void FreeMessageLogs();
// Open one console (closing the other), close it, or toggle it.
void OpenHUDMessageConsole();
void OpenGameMessageConsole();
void CloseHUDMessageConsole();
void CloseGameMessageConsole();
void ToggleHUDMessageConsole();
void ToggleGameMessageConsole();
