// Device layer: brings the keyboard, mouse and joysticks up and down, and keeps the keyboard and
// mouse state that the SDL event filter feeds. Everything above it (controller, UI, game keys)
// reads this state. Main thread only: the handlers run inside SDL's event pump.
#pragma once

#include <SDL.h>

#include <cstdint>

class vkApplication;

// ---- device layer ----

// What ddio_Init is handed: the application object (the keyboard reads its start-up information,
// the mouse its window size).
struct ddio_init_info {
  vkApplication* obj;
};

// Brings the keyboard, mouse and joysticks up. The first call registers ddio_Close at exit and
// sets the timer's start point. A null record or application object is fatal ("Failed to
// initialize keyboard system."). Returns true; a joystick failure leaves the layer up without them.
bool ddio_Init(const ddio_init_info* init);
// Closes joysticks and keyboard and forgets the application object; nothing when already down.
void ddio_Close();
// Keeps the application object and marks the internal layer up; returns true.
bool ddio_InternalInit(const ddio_init_info* init);
// Forgets the application object (when the internal layer was up).
void ddio_InternalClose();
// Formats at most 127 characters into the log at debug severity.
void ddio_DebugMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes the running executable's full path (at most 259 characters) into buffer; false, with an
// error logged, when it cannot be read or does not fit.
bool ddio_GetBinaryPath(char* buffer, int size = 260);
// Pumps SDL's platform events; the event filter handles each new one.
void ddio_PumpEvents();

// ---- keyboard ----
// A key_code is 16 bits: the key number (scan-code set 1, extended keys + 0x80) in the low byte,
// and the modifier bits below.

constexpr int KEY_SHIFTED = 0x100;
constexpr int KEY_ALTED = 0x200;
constexpr int KEY_CTRLED = 0x400;
constexpr int KEY_DEBUGGED = 0x800;  // Delete held; only ddio_CheckKeyCombo honours it

constexpr int DDIO_MAX_KEYS = 256;
constexpr int KEY_QUEUE_SIZE = 16;

// Key numbers.
enum : int {
  KEY_ESC = 1,
  KEY_1,
  KEY_2,
  KEY_3,
  KEY_4,
  KEY_5,
  KEY_6,
  KEY_7,
  KEY_8,
  KEY_9,
  KEY_0,
  KEY_MINUS = 12,
  KEY_EQUALS = 13,
  KEY_BACKSPACE = 14,
  KEY_TAB = 15,
  KEY_Q = 16,
  KEY_W,
  KEY_E,
  KEY_R,
  KEY_T,
  KEY_Y,
  KEY_U,
  KEY_I,
  KEY_O,
  KEY_P,
  KEY_LBRACKET = 26,
  KEY_RBRACKET = 27,
  KEY_ENTER = 28,
  KEY_LCTRL = 29,
  KEY_A = 30,
  KEY_S,
  KEY_D,
  KEY_F,
  KEY_G,
  KEY_H,
  KEY_J,
  KEY_K,
  KEY_L,
  KEY_SEMICOLON = 39,
  KEY_APOSTROPHE = 40,
  KEY_BACKQUOTE = 41,
  KEY_LSHIFT = 42,
  KEY_BACKSLASH = 43,
  KEY_Z = 44,
  KEY_X,
  KEY_C,
  KEY_V,
  KEY_B,
  KEY_N,
  KEY_M,
  KEY_COMMA = 51,
  KEY_PERIOD = 52,
  KEY_SLASH = 53,
  KEY_RSHIFT = 54,
  KEY_PADMULTIPLY = 55,
  KEY_LALT = 56,
  KEY_SPACE = 57,
  KEY_CAPSLOCK = 58,
  KEY_F1 = 59,
  KEY_F2,
  KEY_F3,
  KEY_F4,
  KEY_F5,
  KEY_F6,
  KEY_F7,
  KEY_F8,
  KEY_F9,
  KEY_F10,
  KEY_PAUSE = 69,
  KEY_SCROLLLOCK = 70,
  KEY_PAD7 = 71,
  KEY_PAD8 = 72,
  KEY_PAD9 = 73,
  KEY_PADMINUS = 74,
  KEY_PAD4 = 75,
  KEY_PAD5 = 76,
  KEY_PAD6 = 77,
  KEY_PADPLUS = 78,
  KEY_PAD1 = 79,
  KEY_PAD2 = 80,
  KEY_PAD3 = 81,
  KEY_PAD0 = 82,
  KEY_PADPERIOD = 83,
  KEY_F11 = 87,
  KEY_F12 = 88,
  KEY_PADENTER = 156,
  KEY_RCTRL = 157,
  KEY_PADDIVIDE = 181,
  KEY_PRINT_SCREEN = 183,
  KEY_RALT = 184,
  KEY_NUMLOCK = 197,
  KEY_HOME = 199,
  KEY_UP = 200,
  KEY_PAGEUP = 201,
  KEY_LEFT = 203,
  KEY_RIGHT = 205,
  KEY_END = 207,
  KEY_DOWN = 208,
  KEY_PAGEDOWN = 209,
  KEY_INSERT = 210,
  KEY_DELETE = 211,
};

// Asks the application for its start-up information, resets every key and flushes; false (and
// nothing changed) when app is null.
bool ddio_KeyboardInit(vkApplication* app);
// Marks the keyboard down (ddio_FlushKeyboard then does nothing).
void ddio_KeyboardClose();
// While the keyboard is up: empties the key queue and clears every key state, count and time.
void ddio_FlushKeyboard();
// Release or first press of an SDL key event (repeats are ignored); null does nothing.
void ddio_HandleKeyEvent(const SDL_Event* event);
// Press and release bookkeeping of key number k (masked to 0..255): a press of a key that was up
// is queued with the held modifiers and counted.
void ddio_UpdateKeyState(int k, bool down);
// Adds the held modifiers and queues the code; dropped when the queue holds 15 or the key is 0.
void ddio_PushKey(int key_code);
// The oldest queued key_code, removed; 0 when the queue is empty.
int ddio_PopKey();
// The oldest queued key_code, left queued; 0 when the queue is empty.
int ddio_PeekKey();
// Seconds key k (masked to 0..255) was held since the last query; restarts the count.
float ddio_GetKeyHeldTime(int k);
// Presses of key k (masked to 0..255) since the last query; resets the count.
int ddio_GetKeyDownCount(int k);
// True while key k (masked to 0..255) is down; reads without resetting anything.
bool ddio_KeyIsDown(int k);
// Marks key k (masked to 0..255) up with a count of 0.
void ddio_ClearKey(int k);
// True when the code's key is down and every modifier the code names is held.
bool ddio_CheckKeyCombo(int key_code);
// The US-layout character the code types (shifted with 0x100), 255 when it types none.
int ddio_KeyCodeToAscii(int key_code);
// The key_code that types character c (0x100 added when it needs Shift); 0 for none.
int ddio_AsciiToKeyCode(int c);
// Key number of an SDL key symbol; 0 for a key the game has no number for.
int ddio_SdlKeyToKeyCode(SDL_Keycode sym);

// ---- mouse ----

constexpr int N_MSEBTNS = 8;
constexpr int MOUSE_EVENT_QUEUE_SIZE = 16;
constexpr int MOUSE_EVENT_DOWN = 0x10000;  // added to a queued slot number when it went down

// Button-slot flag bits of the flag word returned by ddio_GetMousePos.
constexpr uint32_t MOUSE_LB = 0x01;
constexpr uint32_t MOUSE_MB = 0x02;
constexpr uint32_t MOUSE_RB = 0x04;
constexpr uint32_t MOUSE_B4 = 0x08;
constexpr uint32_t MOUSE_WHEEL_UP = 0x10;
constexpr uint32_t MOUSE_WHEEL_DOWN = 0x20;
constexpr uint32_t MOUSE_B6 = 0x40;
constexpr uint32_t MOUSE_B7 = 0x80;

// Program-wide mouse-grab flag: true at start (relative mouse mode); WinMain clears it for
// "-nomousegrab" and Ctrl+G toggles it.
extern bool ddio_MouseGrab;

// As ddio_ResetMouse; returns true.
bool ddio_MouseInit();
// Limits 0, 0 to the application window's width and height (0 without an application object),
// position at its centre, movement, flag word, button slots and event queue cleared.
void ddio_ResetMouse();
// Clears every button slot and the event queue; position, movement, limits and flags stay.
void ddio_FlushMouseButtons();
// Read or write the grab flag; the caller switches SDL's relative mouse mode itself.
bool ddio_GetMouseGrab();
void ddio_SetMouseGrab(bool grab);
// Right and bottom (exclusive) as given; left and top always become 0.
void ddio_SetMouseLimits(int left, int top, int right, int bottom);
// Writes the limits; zmin and zmax, when given, receive 0 and 10. Null pointers are skipped.
void ddio_GetMouseLimits(int* left, int* top, int* right, int* bottom, int* zmin = nullptr, int* zmax = nullptr);
// Writes 6 buttons and 2 axes (either may be null); returns the capability bits 7.
int ddio_GetMouseCaps(int* buttons, int* axes);
// Writes position and last movement (null pointers skipped) and returns the flag word; then the
// movement becomes 0 and the wheel bits are cleared.
uint32_t ddio_GetMousePos(int* x, int* y, int* dx = nullptr, int* dy = nullptr);
// Puts the pointer at (x, y) in frame-buffer pixels, clamped to the limits; the movement is not
// changed. Under the grab flag SDL's pointer stays where it is (motion is relative); otherwise the
// window's pointer is warped to the same place through the letterbox.
void ddio_SetMousePos(int x, int y);
// Where the frame buffer (fb_width x fb_height pixels) lands in the window: left, top, width and
// height in window coordinates. Absolute motion (without the grab) is turned from window
// coordinates into frame-buffer pixels through it; until it is given, or with an empty rectangle,
// the two are the same. The renderer hands it over whenever it changes.
void ddio_SetMouseViewport(int left, int top, int width, int height, int fb_width, int fb_height);
// Pops the oldest button event into slot and down (null pointers skipped); false when empty.
bool ddio_GetMouseEvent(int* slot, bool* down);
// Pops a raw event (slot, + 0x10000 when down); false, *event untouched, when empty.
bool ddio_PopMouseEvent(int* event);
// Appends a raw event; dropped when the queue holds 15 or event is null.
void ddio_PushMouseEvent(const int* event);
// Empties the event queue.
void ddio_ClearMouseEvents();
// Seconds slot (0..7) was held since the last query; restarts the count. 0 outside 0..7.
float ddio_GetMouseButtonHeldTime(int slot);
// Down or up count of slot since the last query, then 0; 0 for a slot outside 0..7.
int ddio_GetMouseButtonDownCount(int slot);
int ddio_GetMouseButtonUpCount(int slot);
// Display name of a button slot ("mse-1" ...); "" outside 0..7. Never null.
const char* ddio_MouseButtonName(int slot);
// Entry of the 12-name table of axes and buttons ("mse-X" ...); "" outside 0..11. Never null.
const char* ddio_MouseInputName(int index);
// Mouse motion (absolute or relative by the grab flag) or joystick-ball motion (relative,
// divided by 100); the position is clamped to the limits. Null does nothing.
void ddio_HandleMouseMotion(const SDL_Event* event);
// SDL buttons 1 to 6 press or release their slot and queue an event; returns 0 (consumed).
int ddio_HandleMouseButtonDown(const SDL_Event* event);
int ddio_HandleMouseButtonUp(const SDL_Event* event);
// One notch up or down is a whole press and release of slot 4 or 5; y of 0 does nothing.
void ddio_HandleMouseWheel(const SDL_Event* event);
