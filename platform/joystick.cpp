// Joysticks over SDL's joystick subsystem: a table of eight slots, each an open SDL joystick (or
// none) with the description taken when it was opened.
#include "platform/joystick.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "platform/args.h"
#include "platform/log.h"

namespace {

struct joy_slot {
  SDL_Joystick* handle;
  SDL_JoystickID id;  // to tell our handle from one SDL has already freed
  joystick_info info;
};

joy_slot g_joy_slots[MAX_JOYSTICKS];
int g_joy_chosen = -1;                 // -1: every joystick may be used
bool g_joy_subsystem_started = false;  // this service holds a reference on SDL's joystick subsystem

bool valid_slot(int slot) { return slot >= 0 && slot < MAX_JOYSTICKS; }

// The value of "-joystick" as an integer; out-of-range numbers saturate, text reads as 0.
int option_value(const char* text) {
  long v = strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

bool joy_Init() {
  joy_Close();
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
    LOG_ERROR("Could not initialize Joystick");
    return false;
  }
  g_joy_subsystem_started = true;
  int n = joyGetNumDevs();
  if (n == 0) return false;
  if (g_joy_chosen == -1) {
    // Slots beyond SDL's joysticks simply fail to open.
    for (int i = 0; i < MAX_JOYSTICKS; i++) joy_InitStick(i);
  } else {
    joy_InitStick(g_joy_chosen);
  }
  return true;
}

void joy_Close() {
  for (int i = 0; i < MAX_JOYSTICKS; i++) joy_CloseStick(i);
  if (g_joy_subsystem_started) {
    // After SDL_Quit the reference is gone already; releasing it again would take another's.
    if (SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_joy_subsystem_started = false;
  }
}

int joyGetNumDevs() {
  g_joy_chosen = -1;
  int count = SDL_NumJoysticks();
  if (count < 0) count = 0;
  int n = count;
  if (int i = FindArgChar("-joystick", 'j')) {
    int chosen = option_value(GetArgValue(i));
    if (chosen >= 0 && chosen < count) {
      g_joy_chosen = chosen;
      n = 1;
    }
  }
  LOG_INFO("Joystick: Found %d joysticks.", n);
  return n;
}

bool joy_InitStick(int slot) {
  if (!valid_slot(slot)) return false;
  joy_CloseStick(slot);
  SDL_Joystick* joy = SDL_JoystickOpen(slot);
  if (!joy) return false;

  joy_slot& s = g_joy_slots[slot];
  s.handle = joy;
  s.id = SDL_JoystickInstanceID(joy);
  joystick_info& info = s.info;
  const char* name = SDL_JoystickName(joy);
  snprintf(info.name, sizeof info.name, "%s", name ? name : "");

  int axes = SDL_JoystickNumAxes(joy);
  int hats = SDL_JoystickNumHats(joy);
  int buttons = SDL_JoystickNumButtons(joy);
  // Axes past the sixth, hats past the fourth and buttons past the 32nd are not used.
  int used_axes = SDL_clamp(axes, 0, JOY_MAX_AXES);
  int used_hats = SDL_clamp(hats, 0, JOY_MAX_HATS);
  info.num_btns = SDL_clamp(buttons, 0, JOY_MAX_BUTTONS);
  for (int a = 0; a < used_axes; a++) {
    info.caps |= JOY_CAP_X << a;
    info.axis_min[a] = -0x7FFF;
    info.axis_max[a] = 0x8000;
  }
  for (int h = 0; h < used_hats; h++) info.caps |= JOY_CAP_HAT1 << h;

  LOG_DEBUG("JOYSTICK: Initialized stick named [%s].", info.name);
  LOG_DEBUG("JOYSTICK: (%d) axes, (%d) hats, and (%d) buttons.", axes, hats, buttons);
  return true;
}

void joy_CloseStick(int slot) {
  if (!valid_slot(slot)) return;
  joy_slot& s = g_joy_slots[slot];
  // A closed slot describes nothing, so a stick that fails to open again leaves no stale record.
  s.info = joystick_info{};
  if (!s.handle) return;
  // SDL_Quit closes every joystick itself; close ours only while SDL still knows it.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_JoystickFromInstanceID(s.id) == s.handle) SDL_JoystickClose(s.handle);
  s.handle = nullptr;
}

bool joy_IsPresent(int slot) {
  if (!valid_slot(slot) || !g_joy_slots[slot].handle) return false;
  return g_joy_chosen == -1 || g_joy_chosen == slot;
}

void joy_GetInfo(int slot, joystick_info* info) {
  if (!info) return;
  *info = valid_slot(slot) ? g_joy_slots[slot].info : joystick_info{};
}

void joy_ReadPosition(int slot, joystick_position* pos) {
  if (!pos) return;
  *pos = joystick_position{};
  if (!valid_slot(slot) || !g_joy_slots[slot].handle) return;
  SDL_Joystick* joy = g_joy_slots[slot].handle;
  const joystick_info& info = g_joy_slots[slot].info;

  pos->x = SDL_JoystickGetAxis(joy, 0);
  pos->y = SDL_JoystickGetAxis(joy, 1);
  int32_t* more_axes[4] = {&pos->z, &pos->r, &pos->u, &pos->v};
  for (int a = 2; a < JOY_MAX_AXES; a++)
    if (info.caps & (JOY_CAP_X << a)) *more_axes[a - 2] = SDL_JoystickGetAxis(joy, a);

  for (int h = 0; h < JOY_MAX_HATS; h++)
    if (info.caps & (JOY_CAP_HAT1 << h)) pos->hats[h] = joy_HatToAngle(SDL_JoystickGetHat(joy, h));

  for (int b = 0; b < info.num_btns; b++)
    if (SDL_JoystickGetButton(joy, b)) pos->buttons |= 1u << b;
}

void joy_ReadPositionOffset(int slot, joystick_position* pos) {
  joy_ReadPosition(slot, pos);
  if (!pos) return;
  for (int32_t* axis : {&pos->x, &pos->y, &pos->z, &pos->r, &pos->u, &pos->v}) *axis += 0x7FFF;
}

uint32_t joy_HatToAngle(int hat) {
  switch (hat) {
    case SDL_HAT_CENTERED: return JOY_HAT_CENTERED;
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 32;
    case SDL_HAT_RIGHT: return 64;
    case SDL_HAT_RIGHTDOWN: return 96;
    case SDL_HAT_DOWN: return 128;
    case SDL_HAT_LEFTDOWN: return 160;
    case SDL_HAT_LEFT: return 192;
    case SDL_HAT_LEFTUP: return 224;
    default: return 0;
  }
}
