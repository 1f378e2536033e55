// The UI system: the list of open windows (drawn bottom to top, only the top one takes input), the
// UI input state built once a frame from the device layer, the frame loop paced to 50 ms, the
// mouse cursor, and the small ui_ drawing layer every gadget and item draws through. Also the
// entry points of the stock dialogs (message boxes, the edit dialog, the wait bar and the status
// window) any code may call. Main thread only.
#pragma once

#include <cstdint>

#include "render/rend_draw.h"

class UIWindow;
class UIGadget;
class UIBitmapItem;

// Results of a UI frame.
constexpr int UI_RESULT_NONE = -1;     // no gadget produced a result
constexpr int UI_RESULT_ABORTED = -2;  // the frame was cut short by UI_abort_flag
// Ids of OK / Yes and Cancel / No buttons; Escape activates every enabled gadget with id 239.
constexpr int UI_ID_OK = 238;
constexpr int UI_ID_CANCEL = 239;
// The colour the line, box and fill helpers (and primitive items) never draw.
constexpr uint32_t UI_TRANSPARENT_COLOR = 0x00FF00;
// Shortest UI frame with input, in milliseconds.
constexpr int UI_FRAME_PERIOD_MS = 50;

// Colours are 0x00RRGGBB.
constexpr uint32_t ui_PackColor(int r, int g, int b) {
  return static_cast<uint32_t>((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}
constexpr int ui_ColorRed(uint32_t c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int ui_ColorGreen(uint32_t c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int ui_ColorBlue(uint32_t c) { return static_cast<int>(c & 0xFF); }
constexpr uint32_t ui_GreyColor() { return 0x808080; }
constexpr uint32_t ui_LightGreenColor() { return 0x40FF40; }

// Mouse events of the UI input state.
constexpr int UI_MOUSE_NONE = 0;
constexpr int UI_MOUSE_DOWN = 1;  // left button pressed or held
constexpr int UI_MOUSE_UP = 2;    // left button released
// Key states of the UI input state.
constexpr int UI_KEY_NONE = 0;
constexpr int UI_KEY_DOWN = 1;      // down now (held, or pressed in this frame)
constexpr int UI_KEY_RELEASED = 2;  // the held key of the last frame went up
constexpr int UI_KEY_PRESSED = 3;   // pressed and already released between two frames

// The UI input state, filled once a frame; gadgets read it directly.
struct ui_input_state {
  int mx, my;            // mouse position in UI screen pixels
  int last_mx, last_my;  // position at the previous poll
  int mouse_event;       // UI_MOUSE_
  int last_mouse_event;  // the event before the current one
  int mouse_polled;      // a mouse event (queued or held) was taken in this frame
  int key;               // key code of this frame with modifier bits, or 0
  int last_key;
  int key_state;  // UI_KEY_
  int last_key_state;
  float cur_time;       // UI clock (timer_GetSeconds) at the end of the last frame's pacing
  uint8_t key_is_new;   // the key came out of the key queue in this frame
  uint8_t printscreen;  // Print Screen was taken in this frame
  float frametime;      // seconds between the last two frame ends
};
extern ui_input_state UI_input;

// The result of the window step running now: reset to UI_RESULT_NONE at each step, set by a
// gadget's activation (with the gadget) and by accelerators (with null).
extern int UI_result;
extern UIGadget* UI_result_gadget;

// Background alpha of UI windows: 226 while a game-interface request is served, else 192.
extern uint8_t UI_window_alpha;
// Set to end the running UI loops early (the menus and dialogs leave at once); cleared by play.
extern uint8_t UI_abort_flag;

// ---- System ----

// (Re)starts the UI: a running UI is closed first (cursor freed, windows removed); input reset,
// the default font stored, no cursor bitmap, cursor hidden, no windows, the screen size set.
void ui_Init(int default_font, int screen_width, int screen_height);
// Frees the cursor bitmap and removes every window; the UI is uninitialised afterwards.
void ui_Close();
// True between ui_Init and ui_Close.
bool ui_IsInitialised();
// The layout the menus are drawn at, scaled onto any larger frame.
constexpr int UI_LAYOUT_WIDTH = 640, UI_LAYOUT_HEIGHT = 480;
// Takes the frame buffer's size: a frame of at least 640 x 480 that is larger gives the UI a screen
// of 640 x 480, scaled up by the largest factor that fits and centred (ui_GetScreenScale), so that
// windows over a level are drawn as the menus are; a smaller frame, or 640 x 480, is the UI's
// screen as it is. Resets the mouse with its limits at the frame's size (centred) and restarts the
// UI clock.
void ui_SetScreenMode(int width, int height);
// How the UI's screen lies on the frame buffer (the default record while it is the frame itself).
rend_2d_scale ui_GetScreenScale();
// The UI pixel under the frame-buffer pixel x or y; on a scaled screen kept inside the UI's screen.
int ui_FrameToScreenX(int x);
int ui_FrameToScreenY(int y);
// While one lives, 2D drawing goes through the UI screen's scale (the windows and the cursor are
// drawn so); its end puts back the scale there was.
class ui_ScaledDraw {
 public:
  ui_ScaledDraw();
  ~ui_ScaledDraw();
  ui_ScaledDraw(const ui_ScaledDraw&) = delete;
  ui_ScaledDraw& operator=(const ui_ScaledDraw&) = delete;

 private:
  rend_2d_scale before_;
  bool set_;
};
// Draws a bitmap's texture rectangle (s0,t0)-(s1,t1) on the screen rectangle left..right,
// top..bottom, in the renderer's current state.
void ui_DrawTexturedQuad(int bitmap, float left, float top, float right, float bottom, float s0, float t0, float s1,
                         float t1);
// The UI's screen, which windows are laid out on.
int ui_GetScreenWidth();
int ui_GetScreenHeight();
// The default UI font (text items, check boxes, radio buttons).
int ui_GetDefaultFont();
// Clears the UI input state, restarts the UI clock and flushes the keyboard.
void ui_ResetInput();
// Clears the key part of the input state and flushes the keyboard.
void ui_ResetKeys();

// Puts a window on top of the list (it takes the input from the next frame). The list never owns
// the window; a window is added once while it is open.
void ui_AddWindow(UIWindow* window);
// Takes the window out of the list (searching from the bottom); nothing when it is not there.
void ui_RemoveWindow(UIWindow* window);
// Takes every window out of the list (the windows themselves are untouched); logs how many.
void ui_RemoveAllWindows();
// The input window becomes the top window (null for an empty list).
void ui_SetTopWindow();
// The window on top of the list (null for an empty list).
UIWindow* ui_GetTopWindow();
// One UI frame: with input, the key and mouse steps feed the top window's Process (once per
// queued left-button event) and the frame is paced to 50 ms; then every window and the cursor
// are drawn. Returns the last result other than UI_RESULT_NONE of the frame, or UI_RESULT_NONE;
// UI_RESULT_NONE at once (nothing read or drawn) before ui_Init.
int ui_DoFrame(bool input = true);
// As ui_DoFrame, then copies the input state (all but the frame time) into *input when not null.
int ui_DoFrameGetInput(ui_input_state* input, bool with_input = true);
// Only the input part of a frame (no pacing, no drawing).
int ui_ProcessWindows();
// Only draws the windows, bottom to top.
void ui_RenderWindows();
// The UI clock in seconds.
float ui_GetTime();

// ---- Cursor ----

// Loads "StdCursor.bgf" (freeing the cursor bitmap held before); a failed load leaves no cursor.
void ui_LoadCursor();
// Shows the cursor; true when it was shown already.
bool ui_ShowCursor();
// Hides the cursor; true when it was hidden already.
bool ui_HideCursor();
bool ui_IsCursorVisible();
// Draws the cursor at the mouse position with its hot spot 2 pixels in from the top-left corner,
// cut at the screen's right and bottom edges.
void ui_DrawCursor();

// ---- Per-frame callback and the frame without input ----

// The per-frame UI callback, run at the start of every UI frame; null for none.
using ui_frame_callback = void (*)();
// Sets the per-frame UI callback (null removes it; the value 1 stands for DefaultUICallback).
void SetUICallback(ui_frame_callback callback);
// The per-frame UI callback last set.
ui_frame_callback GetUICallback();
// Clears the whole screen (colour to black, and depth) before the UI is drawn; the renderer's
// clip window is as before afterwards.
void DefaultUICallback();
// One UI frame without input (ui/newui.cpp): while UI_abort_flag is set only the frame result
// UI_RESULT_ABORTED; else the per-frame callback, the menu sound and music step, then (once the UI
// is initialised) every open window and the cursor, and the frame result UI_RESULT_NONE. No flip.
void DoUIFrameWithoutInput();
// The drawing part of it: every open window and the cursor, once the UI is initialised.
void ui_DrawAllWithoutInput();

// ---- Drawing layer (coordinates relative to the draw region; colours 0x00RRGGBB) ----

// Stores the draw region, resets the fill and text alphas to 255, sets the renderer's clip window
// there (clearing depth) and the text clip window over it.
void ui_StartDraw(int left, int top, int right, int bottom);
// Draws the queued text.
void ui_EndDraw();
// The draw region last given to ui_StartDraw.
void ui_GetDrawRegion(int* left, int* top, int* right, int* bottom);
void ui_SetTextClip(int left, int top, int right, int bottom);
// The text clip window of the last ui_StartDraw.
void ui_ResetTextClip();
// Alpha of ui_FillRect (and primitive items).
void ui_SetAlpha(uint8_t alpha);
uint8_t ui_GetAlpha();
// Lines, boxes and fills draw nothing in UI_TRANSPARENT_COLOR.
void ui_DrawLine(uint32_t color, int x1, int y1, int x2, int y2);
// The outline of left..right - 1, top..bottom - 1.
void ui_DrawBox(uint32_t color, int left, int top, int right, int bottom);
// A raised or sunken frame: top and left edges light, bottom and right edges dark.
void ui_DrawLtBox(uint32_t light, uint32_t dark, int width, int height);
// A flat rectangle at the UI fill alpha.
void ui_FillRect(uint32_t color, int left, int top, int right, int bottom);
void ui_SetFont(int font);
int ui_GetFont();
int ui_GetFontHeight();
void ui_SetTextAlpha(uint8_t alpha);
uint8_t ui_GetTextAlpha();
int ui_GetTextWidth(const char* text);
int ui_GetTextHeight(const char* text);
// 0 plain, 1 additive, 2 drop shadow; other values are 0.
void ui_SetTextFormat(int format);
int ui_GetTextFormat();
// Draws the text (never used as a format) at once, in the UI text format and alpha.
void ui_DrawString(uint32_t color, int x, int y, const char* text);
// As ui_DrawString with x taken from the centre of the text clip window.
void ui_DrawCenteredString(uint32_t color, int x, int y, const char* text);
constexpr bool ui_PointInRect(int x, int y, int left, int top, int width, int height) {
  return left <= x && x < left + width && top <= y && y < top + height;
}

// ---- Stock dialogs (ui/newui_dialogs.cpp) ----

// Message box kinds: OK; OK and Cancel; Yes and No (hot keys Y and N); Yes and No with the focus
// starting on No, for a question whose Yes cannot be undone (Enter alone then answers No).
constexpr int MBOX_OK = 1;
constexpr int MBOX_OK_CANCEL = 2;
constexpr int MBOX_YES_NO = 3;
constexpr int MBOX_YES_NO_FOCUS_NO = 4;

// A modal message box with the buttons of kind (MBOX_); true for OK or Yes. Escape answers OK on
// MBOX_OK and Cancel or No otherwise; an aborted loop is a cancel. The text is shown as it is (never a format), cut at 255 bytes. On a
// dedicated server, before the UI is started, or with KS_NO_MESSAGEBOX set (unattended runs, as for
// the platform's boxes: the text also goes to standard error), the text goes to the log (info
// level) and the box answers as Escape would.
bool DoMessageBox(const char* title, const char* text, int type);
// A button of DoCustomMessageBox: its text and its hot key (a key code, 0 for none).
struct ui_box_button {
  const char* text;
  int hot_key;
};
// A modal box with up to four buttons of its own (the list also ends at a null text); the number of
// the button pressed (0 .. 3 in the order given) or UI_RESULT_ABORTED.
int DoCustomMessageBox(const char* title, const char* text, int count, const ui_box_button* buttons);
// A one-line text entry under the prompt; buffer holds max_length + 1 bytes and its text is the
// initial value. True when confirmed (the buffer then holds the new text); false for Cancel,
// Escape or an aborted loop, with the buffer unchanged.
bool DoEditDialog(const char* prompt, char* buffer, int max_length);
// False when the stock dialogs only log and answer at once (a dedicated server, no UI yet, or
// KS_NO_MESSAGEBOX set): nobody can answer them.
bool ui_DialogsCanAsk();
// The wait bar's state: shown, and the step drawn last (0 to 10). Connection modules read it
// through their table.
struct wait_bar_state {
  bool shown = false;
  uint8_t step = 0;
};
static_assert(sizeof(wait_bar_state) == 2);
extern wait_bar_state Wait_bar;
// on: shows the wait bar along the bottom of the menu screen, or advances it a step; off: hides it.
// Nothing on a dedicated server or outside the menu screen mode.
void ShowWaitBar(bool on);
// Opens the status window with the text in the middle of the screen (an open one closes first);
// it stays, drawn by later UI frames, until CloseStatusWindow.
void ShowStatusWindow(const char* text);
void CloseStatusWindow();
// True while the status window is open.
bool IsStatusWindowOpen();
// Closes the status window and frees the message-box window; ui_Close runs it, so both go before
// the renderer does.
void CloseStockDialogs();
