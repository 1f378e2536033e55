// What the screen modes ask of the UI system: the UI's screen size, the UI mouse cursor and the
// per-frame UI callback. Until the UI is built the size is not used, the cursor flag and the
// callback are only kept, and the callback draws nothing; tests record the calls through
// UiInstallTestCalls.
#pragma once

#include <cstdint>

// Raised to end the open menu window (the damage to the local player in a network game raises it).
extern uint8_t UI_abort_flag;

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
