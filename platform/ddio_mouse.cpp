// Mouse: the pointer's position inside its limits, the last movement, eight button slots (the
// wheel's two directions among them) with counts and held times, and a 16-slot queue of button
// events. The SDL event filter feeds it inside SDL's event pump.
#include <cstdint>
#include <cstring>

#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/ddio_local.h"
#include "platform/timer.h"

bool ddio_MouseGrab = true;

namespace {

// Times are seconds of the game timer.
struct button_slot {
  uint8_t down;
  uint8_t down_count;
  uint8_t up_count;
  float down_time;
  float up_time;
};

struct mouse_state {
  int x, y;
  int dx, dy;
  int left, top, right, bottom;  // right and bottom are exclusive
  uint32_t flags;                // one bit per slot while down; wheel bits until read
  button_slot buttons[N_MSEBTNS];
};

mouse_state g_mouse;

// Where the frame buffer lands in the window (window coordinates); width 0: they are the same.
struct mouse_viewport {
  int left, top, width, height;
  int fb_width, fb_height;
};
mouse_viewport g_viewport{};

// A window coordinate as a frame-buffer pixel along one axis of the viewport.
int64_t window_to_frame(int64_t v, int start, int extent, int fb_extent) {
  if (extent <= 0 || fb_extent <= 0) return v;
  const int64_t d = (v - start) * fb_extent;
  return d >= 0 ? d / extent : -((-d + extent - 1) / extent);
}

int64_t frame_to_window(int64_t v, int start, int extent, int fb_extent) {
  if (extent <= 0 || fb_extent <= 0) return v;
  return start + v * extent / fb_extent;
}

// One slot always stays empty, so at most 15 events wait.
uint32_t g_mouse_queue[MOUSE_EVENT_QUEUE_SIZE];
uint16_t g_mouse_queue_head = 0;
uint16_t g_mouse_queue_tail = 0;

constexpr int WHEEL_UP_SLOT = 4;
constexpr int WHEEL_DOWN_SLOT = 5;

const char Mouse_input_names[12][32] = {"mse-X", "mse-Y",  "msewheel", "mse-1", "mse-2", "mse-3",
                                        "mse-4", "msew-u", "msew-d",   "",      "",      ""};
constexpr int FIRST_BUTTON_NAME = 3;

// The slot an SDL button drives; -1 for buttons the mouse does not keep. Button 4 shares the
// wheel-down slot.
int slot_of_sdl_button(int button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_MIDDLE: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case 4: return WHEEL_DOWN_SLOT;
    case 5: return 6;
    case 6: return 7;
    default: return -1;
  }
}

bool valid_slot(int slot) { return slot >= 0 && slot < N_MSEBTNS; }

// Moves by (dx, dy), keeps them as the last movement and clamps the position to the limits.
// Sums are taken in 64 bits: an event's numbers are never trusted to stay small.
void move_by(int64_t dx, int64_t dy) {
  auto to_int = [](int64_t v) { return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
  auto clamp = [](int64_t v, int lo, int hi_exclusive) {
    if (v < lo) v = lo;
    if (v >= hi_exclusive) v = static_cast<int64_t>(hi_exclusive) - 1;
    return v;
  };
  g_mouse.dx = to_int(dx);
  g_mouse.dy = to_int(dy);
  g_mouse.x = to_int(clamp(g_mouse.x + dx, g_mouse.left, g_mouse.right));
  g_mouse.y = to_int(clamp(g_mouse.y + dy, g_mouse.top, g_mouse.bottom));
}

void push_event(uint32_t event) {
  uint16_t next = static_cast<uint16_t>((g_mouse_queue_tail + 1) % MOUSE_EVENT_QUEUE_SIZE);
  if (next == g_mouse_queue_head) return;
  g_mouse_queue[g_mouse_queue_tail] = event;
  g_mouse_queue_tail = next;
}

void slot_down(int s) {
  button_slot& b = g_mouse.buttons[s];
  g_mouse.flags |= 1u << s;
  b.down_count++;
  b.down_time = timer_GetSeconds();
  b.down = 1;
  push_event(static_cast<uint32_t>(s) + MOUSE_EVENT_DOWN);
}

void slot_up(int s) {
  button_slot& b = g_mouse.buttons[s];
  g_mouse.flags &= ~(1u << s);
  b.up_count++;
  b.down = 0;
  b.up_time = timer_GetSeconds();
  push_event(static_cast<uint32_t>(s));
}

// A wheel notch is a whole press and release; its flag bit stays set until the position is read.
void wheel_notch(int s) {
  slot_down(s);
  button_slot& b = g_mouse.buttons[s];
  b.up_count++;
  b.down = 0;
  b.up_time = timer_GetSeconds();
  push_event(static_cast<uint32_t>(s));
}

}  // namespace

bool ddio_MouseInit() {
  ddio_ResetMouse();
  return true;
}

void ddio_ResetMouse() {
  int w = 0, h = 0;
  if (ddio_AppObj) {
    tLnxAppInfo info{};
    ddio_AppObj->get_info(&info);
    w = info.wnd_w;
    h = info.wnd_h;
  }
  g_mouse = mouse_state{};
  g_mouse.right = w;
  g_mouse.bottom = h;
  g_mouse.x = w / 2;
  g_mouse.y = h / 2;
  g_mouse_queue_head = g_mouse_queue_tail = 0;
}

void ddio_FlushMouseButtons() {
  memset(g_mouse.buttons, 0, sizeof g_mouse.buttons);
  g_mouse_queue_head = g_mouse_queue_tail = 0;
}

bool ddio_GetMouseGrab() { return ddio_MouseGrab; }

void ddio_SetMouseGrab(bool grab) { ddio_MouseGrab = grab; }

void ddio_SetMouseLimits(int, int, int right, int bottom) {
  g_mouse.left = 0;
  g_mouse.top = 0;
  g_mouse.right = right;
  g_mouse.bottom = bottom;
}

void ddio_GetMouseLimits(int* left, int* top, int* right, int* bottom, int* zmin, int* zmax) {
  if (left) *left = g_mouse.left;
  if (top) *top = g_mouse.top;
  if (right) *right = g_mouse.right;
  if (bottom) *bottom = g_mouse.bottom;
  if (zmin) *zmin = 0;
  if (zmax) *zmax = 10;
}

int ddio_GetMouseCaps(int* buttons, int* axes) {
  if (buttons) *buttons = 6;
  if (axes) *axes = 2;
  return 7;
}

uint32_t ddio_GetMousePos(int* x, int* y, int* dx, int* dy) {
  if (x) *x = g_mouse.x;
  if (y) *y = g_mouse.y;
  if (dx) *dx = g_mouse.dx;
  if (dy) *dy = g_mouse.dy;
  uint32_t flags = g_mouse.flags;
  g_mouse.dx = g_mouse.dy = 0;
  g_mouse.flags &= ~(MOUSE_WHEEL_UP | MOUSE_WHEEL_DOWN);
  return flags;
}

void ddio_SetMousePos(int x, int y) {
  auto clamp = [](int v, int lo, int hi_exclusive) { return v < lo ? lo : v >= hi_exclusive ? hi_exclusive - 1 : v; };
  g_mouse.x = g_mouse.right > g_mouse.left ? clamp(x, g_mouse.left, g_mouse.right) : x;
  g_mouse.y = g_mouse.bottom > g_mouse.top ? clamp(y, g_mouse.top, g_mouse.bottom) : y;
  if (ddio_MouseGrab) return;
  if (SDL_Window* window = SDL_GetMouseFocus()) {
    const int64_t wx = frame_to_window(g_mouse.x, g_viewport.left, g_viewport.width, g_viewport.fb_width);
    const int64_t wy = frame_to_window(g_mouse.y, g_viewport.top, g_viewport.height, g_viewport.fb_height);
    SDL_WarpMouseInWindow(window, static_cast<int>(wx), static_cast<int>(wy));
  }
}

void ddio_SetMouseViewport(int left, int top, int width, int height, int fb_width, int fb_height) {
  g_viewport = {left, top, width, height, fb_width, fb_height};
}

bool ddio_GetMouseEvent(int* slot, bool* down) {
  int event;
  if (!ddio_PopMouseEvent(&event)) return false;
  if (slot) *slot = event & 0xffff;
  if (down) *down = event > 0xffff;
  return true;
}

bool ddio_PopMouseEvent(int* event) {
  if (g_mouse_queue_head == g_mouse_queue_tail) return false;
  uint32_t e = g_mouse_queue[g_mouse_queue_head];
  g_mouse_queue_head = static_cast<uint16_t>((g_mouse_queue_head + 1) % MOUSE_EVENT_QUEUE_SIZE);
  if (event) *event = static_cast<int>(e);
  return true;
}

void ddio_PushMouseEvent(const int* event) {
  if (event) push_event(static_cast<uint32_t>(*event));
}

void ddio_ClearMouseEvents() { g_mouse_queue_head = g_mouse_queue_tail = 0; }

float ddio_GetMouseButtonHeldTime(int slot) {
  if (!valid_slot(slot)) return 0.0f;
  button_slot& b = g_mouse.buttons[slot];
  return ddio_TakeHeldTime(b.down != 0, b.down_time, b.up_time);
}

int ddio_GetMouseButtonDownCount(int slot) {
  if (!valid_slot(slot)) return 0;
  int count = g_mouse.buttons[slot].down_count;
  g_mouse.buttons[slot].down_count = 0;
  return count;
}

int ddio_GetMouseButtonUpCount(int slot) {
  if (!valid_slot(slot)) return 0;
  int count = g_mouse.buttons[slot].up_count;
  g_mouse.buttons[slot].up_count = 0;
  return count;
}

const char* ddio_MouseButtonName(int slot) {
  if (!valid_slot(slot)) return "";
  return Mouse_input_names[FIRST_BUTTON_NAME + slot];
}

const char* ddio_MouseInputName(int index) {
  if (index < 0 || index >= 12) return "";
  return Mouse_input_names[index];
}

void ddio_HandleMouseMotion(const SDL_Event* event) {
  if (!event) return;
  if (event->type == SDL_MOUSEMOTION) {
    const SDL_MouseMotionEvent& m = event->motion;
    if (ddio_MouseGrab)
      move_by(m.xrel, m.yrel);
    else
      move_by(window_to_frame(m.x, g_viewport.left, g_viewport.width, g_viewport.fb_width) - g_mouse.x,
              window_to_frame(m.y, g_viewport.top, g_viewport.height, g_viewport.fb_height) - g_mouse.y);
  } else if (event->type == SDL_JOYBALLMOTION) {
    move_by(event->jball.xrel / 100, event->jball.yrel / 100);
  }
}

int ddio_HandleMouseButtonDown(const SDL_Event* event) {
  if (!event || event->type != SDL_MOUSEBUTTONDOWN) return 0;
  int s = slot_of_sdl_button(event->button.button);
  if (s >= 0) slot_down(s);
  return 0;
}

int ddio_HandleMouseButtonUp(const SDL_Event* event) {
  if (!event || event->type != SDL_MOUSEBUTTONUP) return 0;
  int s = slot_of_sdl_button(event->button.button);
  if (s >= 0) slot_up(s);
  return 0;
}

void ddio_HandleMouseWheel(const SDL_Event* event) {
  if (!event || event->type != SDL_MOUSEWHEEL) return;
  if (event->wheel.y > 0)
    wheel_notch(WHEEL_UP_SLOT);
  else if (event->wheel.y < 0)
    wheel_notch(WHEEL_DOWN_SLOT);
}
