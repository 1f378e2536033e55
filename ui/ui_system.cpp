// The UI system: the open windows, the UI input state built from the device layer's key queue,
// mouse position and mouse-button events, the 50-ms frame, the cursor and the per-frame callback.
// Time is read only through platform/timer, so tests can run frames on a clock of their own.
#include "ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "files/bitmap.h"
#include "platform/ddio.h"
#include "platform/error.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "ui/ui_items.h"
#include "ui/ui_window.h"

ui_input_state UI_input{};
int UI_result = UI_RESULT_NONE;
UIGadget* UI_result_gadget = nullptr;
uint8_t UI_abort_flag = 0;
uint8_t UI_window_alpha = 192;

namespace {

constexpr int KEY_PRINT_SCREEN = 0xB7;
constexpr int KEY_NUMLOCK_CODE = 0x45;

struct window_node {
  UIWindow* window;
  window_node* next;
  window_node* prev;
};

struct ui_system {
  bool initialised = false;
  window_node* bottom = nullptr;
  window_node* top = nullptr;
  UIWindow* input_window = nullptr;
  int screen_w = 640, screen_h = 480;  // the UI's screen, its windows' layout
  rend_2d_scale scale;                 // how that screen lies on the frame buffer
  int default_font = 0;
  int cursor_bitmap = -1;
  bool cursor_shown = false;
  uint32_t mouse_buttons = 0;  // the device layer's button flags remembered for this frame
  int64_t time_us = 0;         // the UI time in microseconds, for the pacing
  ui_frame_callback callback = nullptr;
};
ui_system g_ui;

// The mouse position poll of a frame: button flags kept (wheel bits dropped by the read), the
// position taken in UI screen pixels, the movement forgotten.
void poll_mouse_position() {
  int x = 0, y = 0;
  g_ui.mouse_buttons = ddio_GetMousePos(&x, &y);
  UI_input.last_mx = UI_input.mx;
  UI_input.last_my = UI_input.my;
  UI_input.mx = ui_FrameToScreenX(x);
  UI_input.my = ui_FrameToScreenY(y);
}

// The UI pixel holding the frame-buffer pixel v along one axis, kept on the UI's screen: a pointer
// in the bars beside it stays on its edge.
int frame_to_screen(int v, float factor, float offset, int extent) {
  const int u = static_cast<int>(std::floor((static_cast<float>(v) + 0.5f - offset) / factor));
  return std::clamp(u, 0, extent - 1);
}

// The key step of a frame.
void poll_key() {
  int k = ddio_PopKey();
  UI_input.last_key = UI_input.key;
  UI_input.last_key_state = UI_input.key_state;
  if (k == KEY_PRINT_SCREEN) {
    UI_input.printscreen = 1;
    UI_input.key = KEY_PRINT_SCREEN;
  } else if ((k & 0xFF) == KEY_NUMLOCK_CODE) {
    UI_input.key = KEY_NUMLOCK_CODE;
  } else {
    UI_input.key = k;
    if (k == 0) {
      if (UI_input.last_key != 0 && UI_input.last_key_state == UI_KEY_DOWN) {
        UI_input.key = UI_input.last_key;
        UI_input.key_is_new = 0;
        UI_input.key_state = ddio_CheckKeyCombo(UI_input.last_key) ? UI_KEY_DOWN : UI_KEY_RELEASED;
      } else {
        UI_input.key_state = UI_KEY_NONE;
        UI_input.key_is_new = 0;
      }
      return;
    }
  }
  UI_input.key_is_new = 1;
  UI_input.key_state = ddio_CheckKeyCombo(UI_input.key) ? UI_KEY_DOWN : UI_KEY_PRESSED;
}

// The mouse-event step: true when a left-button event (queued, or the held button once a frame)
// is ready for the input window. While the cursor is hidden no event is taken.
bool poll_mouse_event() {
  if (!g_ui.cursor_shown) return false;
  int event = 0;
  if (ddio_PopMouseEvent(&event)) {
    // Any other button ends the frame's events, those queued behind it wait for the next frames.
    if ((event & 0xFFFF) != 0) {
      UI_input.mouse_event = UI_MOUSE_NONE;
      return false;
    }
    UI_input.last_mouse_event = UI_input.mouse_event;
    UI_input.mouse_polled = 1;
    UI_input.mouse_event = (event >> 16) != 0 ? UI_MOUSE_DOWN : UI_MOUSE_UP;
    return true;
  }
  if (UI_input.mouse_polled) return false;
  UI_input.last_mouse_event = UI_input.mouse_event;
  UI_input.mouse_polled = 1;
  if (g_ui.mouse_buttons & MOUSE_LB) {
    UI_input.mouse_event = UI_MOUSE_DOWN;
    return true;
  }
  UI_input.mouse_event = UI_MOUSE_NONE;
  return false;
}

// The UI time becomes now: float seconds for the gadgets, and microseconds for the pacing, which
// counts whole milliseconds elapsed (a float would round them differently from frame to frame).
void restart_clock() {
  g_ui.time_us = timer_GetMicroseconds();
  UI_input.cur_time = timer_GetSeconds();
}

void free_cursor() {
  if (g_ui.cursor_bitmap > 0) bm_FreeBitmap(g_ui.cursor_bitmap);
  g_ui.cursor_bitmap = -1;
}

}  // namespace

// ---- System ----

void ui_Init(int default_font, int screen_width, int screen_height) {
  if (g_ui.initialised) {
    free_cursor();
    ui_RemoveAllWindows();
    g_ui.initialised = false;
  }
  ui_ResetInput();
  g_ui.default_font = default_font;
  UITextItem::SetDefaultFont(default_font);
  g_ui.cursor_bitmap = -1;
  g_ui.cursor_shown = false;
  g_ui.bottom = g_ui.top = nullptr;
  g_ui.input_window = nullptr;
  ui_SetScreenMode(screen_width, screen_height);
  g_ui.initialised = true;
}

void ui_Close() {
  CloseStockDialogs();
  free_cursor();
  ui_RemoveAllWindows();
  g_ui.initialised = false;
}

bool ui_IsInitialised() { return g_ui.initialised; }

void ui_SetScreenMode(int width, int height) {
  // A frame larger than the menus' 640 x 480 gets that layout scaled up as far as it fits, centred
  // (the menus' own frame is scaled so onto the window): boxes over a level are as large and as
  // readable as the menus at every size. A smaller frame is laid out in its own pixels.
  g_ui.screen_w = width;
  g_ui.screen_h = height;
  g_ui.scale = rend_2d_scale{};
  if (width >= UI_LAYOUT_WIDTH && height >= UI_LAYOUT_HEIGHT &&
      (width > UI_LAYOUT_WIDTH || height > UI_LAYOUT_HEIGHT)) {
    const float factor =
        std::min(static_cast<float>(width) / UI_LAYOUT_WIDTH, static_cast<float>(height) / UI_LAYOUT_HEIGHT);
    g_ui.screen_w = UI_LAYOUT_WIDTH;
    g_ui.screen_h = UI_LAYOUT_HEIGHT;
    g_ui.scale = {factor, std::floor((static_cast<float>(width) - UI_LAYOUT_WIDTH * factor) / 2),
                  std::floor((static_cast<float>(height) - UI_LAYOUT_HEIGHT * factor) / 2)};
  }
  ddio_ResetMouse();
  ddio_SetMouseLimits(0, 0, width, height);
  ddio_SetMousePos(width / 2, height / 2);
  UI_input.mx = UI_input.last_mx = g_ui.screen_w / 2;
  UI_input.my = UI_input.last_my = g_ui.screen_h / 2;
  restart_clock();
}

int ui_GetScreenWidth() { return g_ui.screen_w; }

int ui_GetScreenHeight() { return g_ui.screen_h; }

rend_2d_scale ui_GetScreenScale() { return g_ui.scale; }

int ui_FrameToScreenX(int x) {
  if (g_ui.scale == rend_2d_scale{}) return x;
  return frame_to_screen(x, g_ui.scale.factor, g_ui.scale.x_offset, g_ui.screen_w);
}

int ui_FrameToScreenY(int y) {
  if (g_ui.scale == rend_2d_scale{}) return y;
  return frame_to_screen(y, g_ui.scale.factor, g_ui.scale.y_offset, g_ui.screen_h);
}

ui_ScaledDraw::ui_ScaledDraw() : before_(rend_Get2DScale()), set_(g_ui.scale != before_) {
  if (set_) rend_Set2DScale(g_ui.scale);
}

ui_ScaledDraw::~ui_ScaledDraw() {
  if (set_) rend_Set2DScale(before_);
}

int ui_GetDefaultFont() { return g_ui.default_font; }

void ui_ResetKeys() {
  UI_input.key = UI_input.last_key = 0;
  UI_input.key_state = UI_input.last_key_state = UI_KEY_NONE;
  UI_input.key_is_new = 0;
  ddio_FlushKeyboard();
}

void ui_ResetInput() {
  UI_input.mouse_event = UI_input.last_mouse_event = UI_MOUSE_NONE;
  UI_input.mouse_polled = 0;
  UI_input.frametime = 0;
  UI_input.printscreen = 0;
  restart_clock();
  ui_ResetKeys();
}

void ui_AddWindow(UIWindow* window) {
  auto* node = new window_node{window, nullptr, g_ui.top};
  if (g_ui.top)
    g_ui.top->next = node;
  else
    g_ui.bottom = node;
  g_ui.top = node;
}

void ui_RemoveWindow(UIWindow* window) {
  for (window_node* n = g_ui.bottom; n; n = n->next) {
    if (n->window != window) continue;
    (n->prev ? n->prev->next : g_ui.bottom) = n->next;
    (n->next ? n->next->prev : g_ui.top) = n->prev;
    if (g_ui.input_window == window) g_ui.input_window = nullptr;
    delete n;
    return;
  }
}

void ui_RemoveAllWindows() {
  int count = 0;
  while (g_ui.top) {
    ui_RemoveWindow(g_ui.top->window);
    count++;
  }
  if (count) LOG_DEBUG("%d UI windows left open. Closed them!", count);
}

void ui_SetTopWindow() { g_ui.input_window = g_ui.top ? g_ui.top->window : nullptr; }

UIWindow* ui_GetTopWindow() { return g_ui.top ? g_ui.top->window : nullptr; }

int ui_ProcessWindows() {
  int result = UI_RESULT_NONE;
  UI_input.printscreen = 0;
  ui_SetTopWindow();
  poll_mouse_position();
  if (UIWindow* window = g_ui.input_window) {
    UI_input.mouse_polled = 0;
    poll_key();
    poll_mouse_event();
    do {
      const int r = window->Process();
      if (r != UI_RESULT_NONE) result = r;
    } while (poll_mouse_event());
  }
  return result;
}

void ui_RenderWindows() {
  const ui_ScaledDraw scaled;
  for (window_node* n = g_ui.bottom; n; n = n->next) n->window->Render();
}

int ui_DoFrame(bool input) {
  if (!g_ui.initialised) return UI_RESULT_NONE;
  int result = UI_RESULT_NONE;
  if (input) {
    result = ui_ProcessWindows();
    const int64_t elapsed_ms = (timer_GetMicroseconds() - g_ui.time_us) / 1000;
    if (elapsed_ms < UI_FRAME_PERIOD_MS) timer_SleepMs(static_cast<int>(UI_FRAME_PERIOD_MS - elapsed_ms));
    const float before = UI_input.cur_time;
    restart_clock();
    UI_input.frametime = UI_input.cur_time - before;
  }
  ui_RenderWindows();
  ui_DrawCursor();
  return result;
}

int ui_DoFrameGetInput(ui_input_state* input, bool with_input) {
  const int result = ui_DoFrame(with_input);
  if (input) {
    const float frametime = input->frametime;
    *input = UI_input;
    input->frametime = frametime;
  }
  return result;
}

float ui_GetTime() { return UI_input.cur_time; }

// ---- Cursor ----

void ui_LoadCursor() {
  free_cursor();
  const int handle = bm_AllocLoadFileBitmap("StdCursor.bgf", 0, 0);
  g_ui.cursor_bitmap = handle > 0 ? handle : -1;
}

bool ui_ShowCursor() {
  if (g_ui.cursor_shown) return true;
  g_ui.cursor_shown = true;
  return false;
}

bool ui_HideCursor() {
  if (!g_ui.cursor_shown) return true;
  g_ui.cursor_shown = false;
  return false;
}

bool ui_IsCursorVisible() { return g_ui.cursor_shown; }

void ui_DrawCursor() {
  const ui_ScaledDraw scaled;
  ui_StartDraw(0, 0, g_ui.screen_w, g_ui.screen_h);
  rend_SetZBufferState(0);
  rend_SetAlphaType(ALPHA_TYPE_CONSTANT);
  rend_SetAlphaValue(255);
  if (g_ui.cursor_shown && g_ui.cursor_bitmap > 0) {
    poll_mouse_position();
    const int bw = bm_GetWidth(g_ui.cursor_bitmap, 0), bh = bm_GetHeight(g_ui.cursor_bitmap, 0);
    const int mx = UI_input.mx, my = UI_input.my;
    if (bw > 0 && bh > 0) {
      float s0 = 0, t0 = 0, s1 = 1, t1 = 1;
      if (mx > g_ui.screen_w - bw) s1 = static_cast<float>(g_ui.screen_w - mx) / static_cast<float>(bw);
      if (my > g_ui.screen_h - bh) t1 = static_cast<float>(g_ui.screen_h - my) / static_cast<float>(bh);
      if (mx < 2) s0 = static_cast<float>(2 - mx) / static_cast<float>(bw);
      if (my < 2) t0 = static_cast<float>(2 - my) / static_cast<float>(bh);
      const float left = static_cast<float>(mx - 2), top = static_cast<float>(my - 2);
      const float right = left + static_cast<float>(static_cast<int>(static_cast<float>(bw) * s1));
      const float bottom = top + static_cast<float>(static_cast<int>(static_cast<float>(bh) * t1));
      rend_SetTextureType(1);
      rend_SetLighting(LS_NONE);
      rend_SetWrapType(WT_CLAMP);
      ui_DrawTexturedQuad(g_ui.cursor_bitmap, left, top, right, bottom, s0, t0, s1, t1);
    }
  }
  grtext_Flush();
}

// ---- Per-frame callback ----

void SetUICallback(ui_frame_callback callback) {
  // The module interface hands the default clear over as the value 1.
  g_ui.callback = reinterpret_cast<uintptr_t>(callback) == 1 ? DefaultUICallback : callback;
}

ui_frame_callback GetUICallback() { return g_ui.callback; }

void DefaultUICallback() {
  const int x1 = OpenGL_state.clip_x1, y1 = OpenGL_state.clip_y1, x2 = OpenGL_state.clip_x2, y2 = OpenGL_state.clip_y2;
  rend_SetClipWindow(0, 0, g_ui.screen_w, g_ui.screen_h, 0);
  rend_ClearScreen(0);
  rend_SetClipWindow(x1, y1, x2, y2, 0);
}

void ui_DrawAllWithoutInput() {
  if (!g_ui.initialised) return;
  ui_RenderWindows();
  ui_DrawCursor();
}
