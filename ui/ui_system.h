// What the screen modes ask of the UI system: the UI's screen size, the UI mouse cursor and the
// per-frame UI callback. Until the UI is built the size is not used, the cursor flag and the
// callback are only kept, and the callback draws nothing; tests record the calls through
// UiInstallTestCalls.
#pragma once

#include <cstdint>

// Tells the UI the screen size (the mouse is put back at the centre).
void ui_SetScreenMode(int width, int height);
// Shows the UI mouse cursor; true when it was shown already.
bool ui_ShowCursor();
// True while the cursor is marked shown.
bool ui_IsCursorVisible();
// Shows a modal message box with the title, the text and the buttons of type (MSGBOX_ of
// platform/error.h); the button pressed (none are shown until the UI is built: 1, OK).
int DoMessageBox(const char* title, const char* text, int type);
// Closes every UI window (none are open until the UI is built).
void ui_RemoveAllWindows();
// Hides the UI mouse cursor; true when it was hidden already.
bool ui_HideCursor();

// The per-frame UI callback, run at the start of every UI frame; null for none.
using ui_frame_callback = void (*)();
// Sets the per-frame UI callback (null removes it).
void SetUICallback(ui_frame_callback callback);
// The per-frame UI callback last set.
ui_frame_callback GetUICallback();
// The menus' per-frame callback: clears the whole screen before the UI is drawn.
void DefaultUICallback();
// One UI frame without reading input: the per-frame callback, the open windows and the cursor.
void DoUIFrameWithoutInput();

// A button of DoCustomMessageBox: its text and the id answered when it is pressed.
struct ui_box_button {
  const char* text;
  int id;
};
// Shows a modal box with a title, a text and count buttons; the id of the button pressed. Until
// the UI is built the box goes to the platform's message box and answers the last button's id.
int DoCustomMessageBox(const char* title, const char* text, int count, const ui_box_button* buttons);
// The window background alpha of UI windows: 226 while a game-interface request is served, else 192.
extern uint8_t UI_window_alpha;
// Set to end the running UI frames early (the menus and dialogs leave at once); cleared by play.
extern uint8_t UI_abort_flag;
// Opens a small status window with the text over the screen (none is drawn until the UI is
// built) and closes it again.
void ShowStatusWindow(const char* text);
void CloseStatusWindow();

// The calls above as a record, for tests.
struct ui_calls {
  void (*set_screen_mode)(int width, int height);
  void (*show_cursor)();
  void (*hide_cursor)();
  void (*frame_without_input)();
};
// Tests only: each call goes to the record's member (copied) when it is not null, after the
// stand-in's own work. A null record puts the stand-ins back. The program never installs one.
void UiInstallTestCalls(const ui_calls* calls);

// The boxes and status windows as a record, for tests.
struct ui_box_calls {
  void (*status_window)(const char* text);  // null text: closed
  // Every message box (DoMessageBox and DoCustomMessageBox) with its type or button count; the
  // answer stands for the button pressed.
  int (*message_box)(const char* title, const char* text, int buttons);
};
// Tests only: each call goes to the record's member (copied) when it is not null, in place of the
// stand-in. A null record puts the stand-ins back. The program never installs one.
void UiBoxInstallTestCalls(const ui_box_calls* calls);
