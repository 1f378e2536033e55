// The UI system's stand-in for the screen modes: the cursor flag and the per-frame callback are
// kept, the screen size goes nowhere.
#include "ui/ui_system.h"

#include "platform/error.h"

uint8_t UI_abort_flag = 0;
uint8_t UI_window_alpha = 192;

namespace {

bool g_cursor_shown = false;
ui_frame_callback g_frame_callback = nullptr;
ui_calls g_test_calls{};
ui_box_calls g_box_calls{};

}  // namespace

void UiInstallTestCalls(const ui_calls* calls) { g_test_calls = calls ? *calls : ui_calls{}; }

void UiBoxInstallTestCalls(const ui_box_calls* calls) { g_box_calls = calls ? *calls : ui_box_calls{}; }

void ui_SetScreenMode(int width, int height) {
  if (g_test_calls.set_screen_mode) g_test_calls.set_screen_mode(width, height);
}

bool ui_ShowCursor() {
  const bool was_shown = g_cursor_shown;
  g_cursor_shown = true;
  if (g_test_calls.show_cursor) g_test_calls.show_cursor();
  return was_shown;
}

bool ui_IsCursorVisible() { return g_cursor_shown; }

void ui_RemoveAllWindows() {}

int DoMessageBox(const char* title, const char* text, int type) {
  if (g_box_calls.message_box) return g_box_calls.message_box(title ? title : "", text ? text : "", type);
  return 1;
}

int DoCustomMessageBox(const char* title, const char* text, int count, const ui_box_button* buttons) {
  if (g_box_calls.message_box) return g_box_calls.message_box(title ? title : "", text ? text : "", count);
  ShowCaptionedMessageBox(MSGBOX_OK, title ? title : "", text ? text : "");
  return count > 0 && buttons ? buttons[count - 1].id : 0;
}

bool ui_HideCursor() {
  const bool was_hidden = !g_cursor_shown;
  g_cursor_shown = false;
  if (g_test_calls.hide_cursor) g_test_calls.hide_cursor();
  return was_hidden;
}

void ShowStatusWindow(const char* text) {
  if (g_box_calls.status_window) g_box_calls.status_window(text ? text : "");
}

void CloseStatusWindow() {
  if (g_box_calls.status_window) g_box_calls.status_window(nullptr);
}

void SetUICallback(ui_frame_callback callback) { g_frame_callback = callback; }

ui_frame_callback GetUICallback() { return g_frame_callback; }

void DefaultUICallback() {}

void DoUIFrameWithoutInput() {
  if (g_frame_callback) g_frame_callback();
  if (g_test_calls.frame_without_input) g_test_calls.frame_without_input();
}
