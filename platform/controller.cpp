// The game controller's devices and bindings: enumeration of the keyboard, mouse and joysticks into
// slots, the per-frame poll that turns joystick positions into presses, counts and times, binding
// functions to inputs, detecting and naming inputs for the configuration screens. Reading a
// function's value lives in controller_values.cpp.
#include "platform/controller.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/controller_local.h"
#include "platform/ddio.h"
#include "platform/joystick.h"
#include "platform/log.h"
#include "platform/timer.h"

// The time source is a replaceable function pointer; whatever takes the place of
// timer_GetMicroseconds has to count in microseconds too.
int64_t (*Controller_clock)() = timer_GetMicroseconds;

namespace {

// The hat types are not contiguous: the first hat is type 2 and the other three are 7 to 9, so a
// plain range test would take in buttons, keys and mouse inputs.
bool is_hat_type(int type) { return type == CTI_JOY_POV || (type >= CTI_JOY_POV2 && type <= CTI_JOY_POV4); }
// Hat number 0 .. 3 of a hat input type.
int hat_of_type(int type) { return type == CTI_JOY_POV ? 0 : type - 6; }

// The binding-name tables: joystick axes by element 1..6, hat directions 1..4 (up, right, down,
// left), mouse axes 1..3 and mouse buttons 1..8; entry 0 stays empty.
struct name_table {
  // Lowest valid index, number of valid entries, and bytes per entry including the terminator.
  int first, count, size;
};
// The sizes must match the second dimension of the arrays below, because ctlr_SetBindingName
// bounds its write with them; the counts are one less than the first dimension, since entry 0 is
// not addressable.
constexpr name_table kNameTables[CTLR_NUM_NAME_TABLES] = {{1, 6, 16}, {1, 4, 16}, {1, 3, 32}, {1, 8, 32}};
char g_joy_axis_names[7][16], g_pov_names[5][16], g_mouse_axis_names[4][32], g_mouse_button_names[9][32];

// Does no range check, and any table number it does not know lands in the mouse button names, so
// callers go through valid_name first.
char* name_entry(int table, int index) {
  switch (table) {
    case CTLR_NAMES_JOY_AXIS: return g_joy_axis_names[index];
    case CTLR_NAMES_POV: return g_pov_names[index];
    case CTLR_NAMES_MOUSE_AXIS: return g_mouse_axis_names[index];
    default: return g_mouse_button_names[index];
  }
}

// Accepts first up to first + count - 1: the hat row {1, 4, 16} allows 1 to 4, so 0 and 5 are
// refused.
bool valid_name(int table, int index) {
  if (table < 0 || table >= CTLR_NUM_NAME_TABLES) return false;
  const name_table& t = kNameTables[table];
  return index >= t.first && index < t.first + t.count;
}

// Filled before main so the names are there whatever the start-up order.
const bool g_names_ready = (ctlr_ResetBindingNames(), true);

const char* axis_name(uint8_t element) { return ctlr_GetBindingName(CTLR_NAMES_JOY_AXIS, element); }

// Translates a direction byte into a table index, e.g. 0x40 to entry 2. Only the four straight
// directions have names; a diagonal such as 0x20 gives "".
const char* pov_name(uint8_t dir) {
  switch (dir) {
    case JOYPOV_UP: return ctlr_GetBindingName(CTLR_NAMES_POV, 1);
    case JOYPOV_RIGHT: return ctlr_GetBindingName(CTLR_NAMES_POV, 2);
    case JOYPOV_DOWN: return ctlr_GetBindingName(CTLR_NAMES_POV, 3);
    case JOYPOV_LEFT: return ctlr_GetBindingName(CTLR_NAMES_POV, 4);
    default: return "";
  }
}

}  // namespace

// ---- binding names ----

void ctlr_ResetBindingNames() {
  static const char* const joy[] = {"X-axis", "Y-axis", "Z-axis", "R-axis", "U-axis", "V-axis"};
  static const char* const pov[] = {"pov-U", "pov-R", "pov-D", "pov-L"};
  static const char* const mouse_axis[] = {"mse-X", "mse-Y", "msewheel"};
  // The empty strings for buttons 7 and 8 matter: they wipe a name that was set there earlier.
  static const char* const mouse_button[] = {"mse-1", "mse-2", "mse-3", "mse-4", "msew-u", "msew-d", "", ""};
  // Entries count from 1 while the arrays count from 0, hence i + 1. Each loop limit must equal
  // the length of its array above and the count in kNameTables.
  for (int i = 0; i < 6; i++) ctlr_SetBindingName(CTLR_NAMES_JOY_AXIS, i + 1, joy[i]);
  for (int i = 0; i < 4; i++) ctlr_SetBindingName(CTLR_NAMES_POV, i + 1, pov[i]);
  for (int i = 0; i < 3; i++) ctlr_SetBindingName(CTLR_NAMES_MOUSE_AXIS, i + 1, mouse_axis[i]);
  for (int i = 0; i < 8; i++) ctlr_SetBindingName(CTLR_NAMES_MOUSE_BUTTON, i + 1, mouse_button[i]);
}

bool ctlr_SetBindingName(int table, int index, const char* name) {
  if (!valid_name(table, index)) return false;
  // snprintf cuts and terminates the text: a 20-character axis name keeps its first 15 characters
  // in a 16-byte entry.
  snprintf(name_entry(table, index), kNameTables[table].size, "%s", name ? name : "");
  return true;
}

// The pointer leads into the table itself, so a later ctlr_SetBindingName on the same entry
// changes the text a caller still holds.
const char* ctlr_GetBindingName(int table, int index) {
  return valid_name(table, index) ? name_entry(table, index) : "";
}

// ---- life ----

sdlgameController::sdlgameController(const controller_function* functions, int count,
                                     const controller_game_link* link) {
  // The order here matters: enum_controllers calls the settings callback through link_, so the
  // link is copied first, and bind_function searches the slots for a fitting device, so the
  // devices are enumerated before any row is bound.
  if (link) link_ = *link;
  enum_controllers();
  for (int i = 0; functions && i < count; i++) bind_function(functions[i]);
  suspended_ = false;
  poll_stamp_ms_ = -1;
  frame_time_ = 1.0f;
  mouse_time_ = 0.0f;
  flush();
}

gameController* CreateGameController(const controller_function* functions, int count,
                                     const controller_game_link* link) {
  // The caller owns the object and gives it back through DestroyGameController; the virtual
  // destructor of gameController makes deleting through the base pointer correct.
  return new sdlgameController(functions, count, link);
}

void DestroyGameController(gameController* controller) { delete controller; }

// Rebuilds the slot table: keyboard and mouse take their fixed slots, then the joysticks present
// are packed into the slots from 2 on without gaps. A slot number therefore differs from the
// joystick number, which is kept in the slot's id and indexes joysticks_.
void sdlgameController::enum_controllers() {
  // Old joystick slots are marked absent before anything else, so code that runs during the
  // enumeration does not take a stale record for a device.
  for (int s = CTLR_FIRST_JOY_SLOT; s < CTLR_MAX_SLOTS; s++) slots_[s].id = CTLR_ID_ABSENT;

  slots_[CTLR_KEYBOARD_SLOT] = controller_slot{};
  slots_[CTLR_KEYBOARD_SLOT].id = CTLR_ID_KEYBOARD;

  controller_slot& mouse = slots_[CTLR_MOUSE_SLOT];
  mouse = controller_slot{};
  mouse.id = CTLR_ID_MOUSE;
  mouse.flags = JOY_CAP_X | JOY_CAP_Y;
  mouse.num_buttons = 6;
  // Mask 7 covers buttons 1 to 3, so bind_function gives defaults to those only, although the slot
  // has six buttons. set_function_binding does not consult the mask and can bind the others.
  mouse.button_mask = 7;
  const float mouse_ranges[3] = {320.0f, 240.0f, 100.0f};
  for (int a = 0; a < 3; a++) {
    mouse.half_range[a] = mouse_ranges[a];
    mouse.sensitivity[a] = mouse.sens_modifier[a] = 1.0f;
  }

  int s = CTLR_FIRST_JOY_SLOT;
  for (int j = 0; j < MAX_JOYSTICKS && s < CTLR_MAX_SLOTS; j++) {
    if (!joy_IsPresent(j)) continue;
    joystick_info info;
    joy_GetInfo(j, &info);
    controller_slot& slot = slots_[s];
    slot = controller_slot{};
    slot.id = j;
    // The mask 0x3FC keeps bits 2 to 9, the axes Z to V and the four hats. X and Y are set
    // whatever the device reports, so each stick can take bindings for them.
    slot.flags = static_cast<uint16_t>((info.caps & 0x3FC) | JOY_CAP_X | JOY_CAP_Y);
    // Button states are held as bits of a 32-bit word, so buttons beyond 32 could not be
    // represented and are not offered.
    slot.num_buttons = static_cast<uint16_t>(std::clamp(info.num_btns, 0, CTLR_MAX_BUTTONS));
    for (int a = 0; a < CT_NUM_AXES; a++) {
      // Both ends become floats before the subtraction, so a very wide range cannot overflow an
      // integer. A range of -32768 to 32767 gives 32767.5.
      slot.half_range[a] = (static_cast<float>(info.axis_max[a]) - static_cast<float>(info.axis_min[a])) / 2.0f;
      slot.sensitivity[a] = slot.sens_modifier[a] = 1.0f;
    }
    slot.deadzone = 0.2f;
    LOG_DEBUG("Controller %s found.", info.name);
    // Runs after the defaults are in place, so that the settings can override them. num_slots_ is
    // only updated after the loop; the callback should reach the new slot by the number passed to
    // it, since set_controller_deadzone still checks against the old count.
    if (link_.apply_settings_files) link_.apply_settings_files(this, s, info.name);
    s++;
  }
  num_slots_ = s;
  for (; s < CTLR_MAX_SLOTS; s++) slots_[s].id = CTLR_ID_ABSENT;
  flush();
}

void sdlgameController::suspend() { suspended_ = true; }

void sdlgameController::resume() {
  suspended_ = false;
  // Forgetting the stamp makes the next poll only record the time; otherwise the whole suspended
  // period would count as one huge frame.
  poll_stamp_ms_ = -1;
  frame_time_ = 1.0f;
}

// ---- the frame ----

void sdlgameController::poll() {
  if (suspended_) return;
  int64_t now = ctlr_NowMs();
  // With no earlier stamp there is no frame to measure, so this poll sets the starting point and
  // reads no device.
  if (poll_stamp_ms_ == -1) {
    poll_stamp_ms_ = now;
    mouse_time_ = 0.0f;
    return;
  }
  frame_time_ = static_cast<float>(now - poll_stamp_ms_) / 1000.0f;
  poll_stamp_ms_ = now;
  mouse_time_ += frame_time_;
  // The timer returning to 0 is the signal for the mouse sample below. With 16 ms frames it runs
  // 0.016, 0.032, 0.048, then passes 0.05 and resets, so every fourth poll samples the mouse.
  if (mouse_time_ >= 0.05f) mouse_time_ = 0.0f;

  float t = ctlr_NowSeconds();
  for (int s = 0; s < num_slots_; s++) {
    const controller_slot& slot = slots_[s];
    if (slot.id >= 0) {
      if (joy_mask_) update_joystick(slot.id, t);
    } else if (slot.id == CTLR_ID_MOUSE && mouse_mask_ && std::fabs(mouse_time_) <= CTLR_EPSILON) {
      // The mouse is sampled at most every 0.05 s; between samples the last one stays.
      int x, y, dx, dy;
      mouse_.buttons = ddio_GetMousePos(&x, &y, &dx, &dy);
      mouse_.x = x;
      mouse_.y = y;
      mouse_.dx = dx;
      mouse_.dy = dy;
      mouse_.z = 0;
    }
  }
}

// Compares the new reading with the state left by the previous poll and turns the differences into
// press counts, start times and held times, for each hat sector and each button. The id is the
// joystick number, not the slot.
void sdlgameController::update_joystick(int id, float t) {
  joystick_state& js = joysticks_[id];
  joystick_position pos;
  joy_ReadPosition(id, &pos);
  const int32_t axes[CT_NUM_AXES] = {pos.x, pos.y, pos.z, pos.r, pos.u, pos.v};
  // Shifts SDL's signed value so that a centred axis is stored as 32767, the same scale that
  // mask_controllers uses for its rest position.
  for (int a = 0; a < CT_NUM_AXES; a++) js.axes[a] = axes[a] + 0x7FFF;

  for (int k = 0; k < CTLR_MAX_HATS; k++) {
    uint32_t prev = js.hats[k];
    // Keeping only the low byte bounds the direction to 0 to 255, so the sector index cur / 32
    // stays within the eight sectors.
    uint32_t cur = pos.hats[k] & 0xFF;
    js.last_hats[k] = prev;
    js.hats[k] = cur;
    // Sector = direction / 32; a centred hat (255) has none.
    if (cur != prev) {
      if (cur != CTLR_HAT_CENTERED) js.hat_down_time[k][cur / 32] = t;
      if (prev != CTLR_HAT_CENTERED) js.hat_held_time[k][prev / 32] = t - js.hat_down_time[k][prev / 32];
      if (cur != CTLR_HAT_CENTERED) js.hat_down_count[k][cur / 32]++;
    }
    if (cur != CTLR_HAT_CENTERED) js.hat_held_time[k][cur / 32] = t - js.hat_down_time[k][cur / 32];
  }

  for (int b = 0; b < CTLR_MAX_BUTTONS; b++) {
    uint32_t bit = 1u << b;
    bool down = pos.buttons & bit;
    bool was_down = js.buttons & bit;
    if (down) {
      // A start time near 0 stands for none recorded, so a button that is already held is timed
      // from this poll on.
      if (std::fabs(js.button_down_time[b]) < CTLR_EPSILON) js.button_down_time[b] = t;
      if (!was_down) {
        js.button_down_count[b]++;
        js.button_down_time[b] = t;
      }
      js.button_held_time[b] = t - js.button_down_time[b];
    } else if (was_down) {
      // The poll that first sees the button up records the final duration, which then stays until
      // the next press.
      js.button_held_time[b] = t - js.button_down_time[b];
    }
  }
  // Stored last, because the loop above needs the previous word to tell a new press from a held
  // button.
  js.buttons = pos.buttons;
}

// Besides setting the switches it resets the state of whatever is turned off, so that a masked
// device reads as being at rest and old presses do not show up when it is turned on again.
void sdlgameController::mask_controllers(bool joysticks, bool mouse) {
  joy_mask_ = joysticks;
  mouse_mask_ = mouse;
  if (!mouse) mouse_ = controller_mouse_sample{};
  if (!joysticks) {
    for (int s = CTLR_FIRST_JOY_SLOT; s < num_slots_; s++) {
      const controller_slot& slot = slots_[s];
      if (slot.id < 0 || slot.id >= CTLR_MAX_JOYSTATES) continue;
      joystick_state& js = joysticks_[slot.id];
      js = joystick_state{};
      // Zeros would not mean rest here: an axis at 0 is a full deflection and a hat at 0 points
      // up. Axes therefore go to half their range (32767.5 is cut to 32767) and hats to 255.
      for (int a = 0; a < CT_NUM_AXES; a++) js.axes[a] = static_cast<int32_t>(slot.half_range[a]);
      for (int k = 0; k < CTLR_MAX_HATS; k++) js.hats[k] = js.last_hats[k] = CTLR_HAT_CENTERED;
    }
  }
}

// Clears the device states by masking both kinds off, then puts the caller's masks back. The masks
// are saved first because the clearing call overwrites them; a device that was masked before stays
// masked.
void sdlgameController::flush() {
  bool joysticks = joy_mask_, mouse = mouse_mask_;
  ddio_FlushKeyboard();
  ddio_FlushMouseButtons();
  mask_controllers(false, false);
  mask_controllers(joysticks, mouse);
}

// ---- bindings ----

int sdlgameController::bind_function(const controller_function& f) {
  // An id outside the table is handed back unchanged and nothing is bound.
  if (f.id < 0 || f.id >= CTLR_MAX_FUNCTIONS) return f.id;
  controller_binding b{};
  for (int i = 0; i < 2; i++) {
    int type = f.type[i];
    uint8_t element = f.element[i];
    uint8_t slot = CTLR_NO_SLOT;
    // Finds the lowest joystick slot whose device has the wanted input. Without one the input
    // stays unbound, and store_binding then clears its element as well.
    auto first_joystick = [&](auto has_input) {
      for (int s = CTLR_FIRST_JOY_SLOT; s < CTLR_MAX_SLOTS; s++)
        if (slots_[s].id != CTLR_ID_ABSENT && has_input(slots_[s])) return static_cast<uint8_t>(s);
      return CTLR_NO_SLOT;
    };
    if (type == CTI_JOY_AXIS) {
      if (element >= 1 && element <= CT_NUM_AXES)
        slot = first_joystick([&](const controller_slot& s) { return s.flags & (1u << (element - 1)); });
    } else if (is_hat_type(type)) {
      // Type 2 tests the bit of the first hat; type 7 becomes hat 1 and tests the next bit up.
      uint32_t bit = JOY_CAP_HAT1 << hat_of_type(type);
      slot = first_joystick([&](const controller_slot& s) { return s.flags & bit; });
    } else if (type == CTI_JOY_BUTTON) {
      // Button numbers count from 1, so a stick of n buttons has buttons 1 .. n.
      if (element != 0) slot = first_joystick([&](const controller_slot& s) { return s.num_buttons >= element; });
    } else if (type == CTI_KEY) {
      slot = CTLR_KEYBOARD_SLOT;
    } else if (type == CTI_MOUSE_AXIS) {
      slot = CTLR_MOUSE_SLOT;
    } else if (type == CTI_MOUSE_BUTTON) {
      // A default mouse button must pass both the mask and the button count. Element 4 tests bit
      // 3, which is not in the mask 7, so it stays unbound.
      const controller_slot& m = slots_[CTLR_MOUSE_SLOT];
      if (element >= 1 && element <= CTLR_MAX_BUTTONS && (m.button_mask & (1u << (element - 1))) &&
          element - 1 < m.num_buttons)
        slot = CTLR_MOUSE_SLOT;
    }
    b.slot[i] = slot;
    b.type[i] = type;
    b.element[i] = element;
    b.flags[i] = f.flags[i];
  }
  b.format = f.format;
  b.enabled = 1;
  store_binding(f.id, b);
  return f.id;
}

// Both binding paths end here, so that the table obeys one rule: an input of unknown type, or a
// button above 32, has no slot, and an input without a slot has element 0.
void sdlgameController::store_binding(int id, const controller_binding& b) {
  controller_binding& dst = bindings_[id];
  dst = b;
  for (int i = 0; i < 2; i++) {
    if (dst.type[i] < CTI_JOY_AXIS || dst.type[i] > CTI_JOY_POV4) dst.slot[i] = CTLR_NO_SLOT;
    if ((dst.type[i] == CTI_JOY_BUTTON || dst.type[i] == CTI_MOUSE_BUTTON) && dst.element[i] > CTLR_MAX_BUTTONS)
      dst.slot[i] = CTLR_NO_SLOT;
    if (dst.slot[i] == CTLR_NO_SLOT) dst.element[i] = 0;
  }
}

void sdlgameController::set_function_binding(int id, const int types[2], uint32_t value, const uint8_t flags[2]) {
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS || !types) return;
  // Starting from the stored binding keeps its format and enabled switch; only the inputs are
  // replaced. An id that was never bound by bind_function therefore stays disabled until
  // enable_function is called.
  controller_binding b = bindings_[id];
  for (int i = 0; i < 2; i++) {
    // The value 0xFF020003 unpacks to element 3 on slot 2 for the first input and to slot 255, no
    // input, for the second.
    uint8_t slot = types[i] == CTI_KEY ? CTLR_KEYBOARD_SLOT : ctlr_BindingSlot(value, i);
    b.slot[i] = slot >= CTLR_MAX_SLOTS ? CTLR_NO_SLOT : slot;
    b.element[i] = ctlr_BindingElement(value, i);
    b.type[i] = types[i];
    b.flags[i] = flags ? flags[i] : 0;
  }
  store_binding(id, b);
}

void sdlgameController::get_function_binding(int id, int types[2], uint32_t* value, uint8_t flags[2]) {
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS) return;
  const controller_binding& b = bindings_[id];
  if (types) types[0] = b.type[0], types[1] = b.type[1];
  if (value) *value = ctlr_PackBinding(b.element[0], b.element[1], b.slot[0], b.slot[1]);
  if (flags) flags[0] = b.flags[0], flags[1] = b.flags[1];
}

void sdlgameController::enable_function(int id, bool enable) {
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS) return;
  // Only the switch changes; the inputs are kept, so enabling the function again restores its
  // binding. bind_function also turns it on.
  bindings_[id].enabled = enable ? 1 : 0;
}

// ---- sensitivities and dead zones ----

float sdlgameController::get_axis_sensitivity(int type, int axis) {
  if (axis < 1 || axis > CT_NUM_AXES) return 0.0f;
  // The first joystick slot stands for all of them, as set_axis_sensitivity writes the same value
  // to each.
  if (type == CTI_JOY_AXIS) return slots_[CTLR_FIRST_JOY_SLOT].sensitivity[axis - 1];
  if (type == CTI_MOUSE_AXIS) return slots_[CTLR_MOUSE_SLOT].sensitivity[axis - 1];
  return 0.0f;
}

void sdlgameController::set_axis_sensitivity(int type, int axis, float value) {
  if (axis < 1 || axis > CT_NUM_AXES) return;
  if (type == CTI_JOY_AXIS) {
    // Slots without a device are written too, so get_axis_sensitivity returns the value even when
    // no joystick is attached.
    for (int s = CTLR_FIRST_JOY_SLOT; s < CTLR_MAX_SLOTS; s++) slots_[s].sensitivity[axis - 1] = value;
  } else if (type == CTI_MOUSE_AXIS) {
    slots_[CTLR_MOUSE_SLOT].sensitivity[axis - 1] = value;
  }
}

void sdlgameController::set_controller_deadzone(int joystick, float value) {
  // The index counts joysticks, not slots: with four slots in use only 0 and 1 are accepted,
  // meaning slots 2 and 3.
  if (joystick < 0 || joystick >= num_slots_ - CTLR_FIRST_JOY_SLOT) return;
  ctlr_CheckedDeadzone(value, &slots_[joystick + CTLR_FIRST_JOY_SLOT].deadzone);
}

// ---- detecting and naming inputs ----

float sdlgameController::analog_threshold(const controller_slot& s, int axis) const {
  float sens = s.sensitivity[axis - 1];
  if (sens > 1.5f) return 0.95f;
  if (sens > 1.0f) return 0.8f;
  return sens * 0.5f;
}

uint32_t sdlgameController::detect_input(int type) {
  uint32_t result = CTLR_NOTHING_DETECTED;
  // Packs one input in the layout of ctlr_PackBinding, with 255 as the second slot: slot 2,
  // element 3 becomes 0xFF020003.
  auto found = [](int slot, int element) { return 0xFF000000u | uint32_t(slot) << 16 | uint32_t(element); };
  if (type == CTI_JOY_AXIS) {
    for (int s = CTLR_FIRST_JOY_SLOT; s < num_slots_; s++) {
      // Each hit overwrites the one before, and the axes run downwards, so the lowest moved axis
      // of the last joystick that qualifies is reported.
      for (int axis = CT_V_AXIS; axis >= CT_X_AXIS; axis--) {
        if (!(slots_[s].flags & (1u << (axis - 1)))) continue;
        if (std::fabs(get_axis_value(s, axis, CTF_ANALOG, false)) > analog_threshold(slots_[s], axis))
          result = found(s, axis);
      }
    }
  } else if (is_hat_type(type)) {
    int hat = hat_of_type(type);
    for (int s = CTLR_FIRST_JOY_SLOT; s < num_slots_; s++) {
      if (!(slots_[s].flags & (JOY_CAP_HAT1 << hat)) || slots_[s].id >= CTLR_MAX_JOYSTATES) continue;
      uint32_t v = joysticks_[slots_[s].id].hats[hat];
      if (v == CTLR_HAT_CENTERED) continue;
      // A diagonal settles on the test that comes last.
      if (v >= 32 && v <= 127) result = found(s, JOYPOV_RIGHT);
      if (v >= 160 && v <= 254) result = found(s, JOYPOV_LEFT);
      // Up-right (32) passes the right and the up test and reports up; down-left (160) passes left
      // and down and reports down. The vertical direction thus wins on every diagonal.
      if (v >= 96 && v <= 191) result = found(s, JOYPOV_DOWN);
      if (v <= 63 || (v >= 224 && v <= 254)) result = found(s, JOYPOV_UP);
    }
  } else if (type == CTI_JOY_BUTTON) {
    for (int s = CTLR_FIRST_JOY_SLOT; s < num_slots_; s++) {
      if (slots_[s].id < 0 || slots_[s].id >= CTLR_MAX_JOYSTATES) continue;
      const joystick_state& js = joysticks_[slots_[s].id];
      // A button qualifies once it has been pressed and let go again, so one still held is not
      // reported. Presses counted earlier qualify as well until the counts are cleared, which
      // flush does.
      for (int b = 0; b < slots_[s].num_buttons; b++)
        if (js.button_down_count[b] && !(js.buttons & (1u << b))) return found(s, b + 1);
    }
  } else if (type == CTI_KEY) {
    return static_cast<uint32_t>(ddio_PopKey());
  } else if (type == CTI_MOUSE_AXIS) {
    const controller_slot& m = slots_[CTLR_MOUSE_SLOT];
    // X is examined last and so wins over Y when a diagonal movement passes the limit on both.
    for (int axis = CT_V_AXIS; axis >= CT_X_AXIS; axis--) {
      if (!(m.flags & (1u << (axis - 1)))) continue;
      float limit = (axis == CT_V_AXIS || axis == CT_U_AXIS || axis == CT_Z_AXIS) ? 0.5f : 0.9f;
      if (std::fabs(get_axis_value(CTLR_MOUSE_SLOT, axis, CTF_ANALOG, false)) >= limit)
        result = found(CTLR_MOUSE_SLOT, axis);
    }
  } else if (type == CTI_MOUSE_BUTTON) {
    for (int b = 0; b < N_MSEBTNS; b++)
      if (ddio_GetMouseButtonUpCount(b)) return found(CTLR_MOUSE_SLOT, b + 1);
  }
  return result;
}

const char* sdlgameController::get_binding_text(int type, uint8_t slot, uint8_t element) {
  if (slot == CTLR_NO_SLOT) return nullptr;
  if (type < CTI_JOY_AXIS || type > CTI_JOY_POV4) return "";
  // Joysticks after the first carry their number (slot - 1); the first one goes bare.
  bool numbered = slot > CTLR_FIRST_JOY_SLOT;
  // Slot 2 gives "btn3" and slot 3 gives "J2:btn3". For the other hats the hat number follows the
  // direction, so up on the second hat of slot 3 is "J2:pov-U1", while the first hat has no
  // suffix.
  switch (type) {
    case CTI_JOY_AXIS:
    case CTI_JOY_BUTTON: {
      char name[16] = "";
      if (type == CTI_JOY_AXIS)
        snprintf(name, sizeof name, "%s", axis_name(element));
      else if (element >= 1 && element <= CTLR_MAX_BUTTONS)
        snprintf(name, sizeof name, "btn%d", element);
      if (numbered)
        snprintf(text_, sizeof text_, "J%d:%s", slot - 1, name);
      else
        snprintf(text_, sizeof text_, "%s", name);
      break;
    }
    case CTI_KEY:
      // Key names come from the key-name table of the layers above.
      break;
    case CTI_MOUSE_AXIS:
      snprintf(text_, sizeof text_, "%s", ctlr_GetBindingName(CTLR_NAMES_MOUSE_AXIS, element));
      break;
    case CTI_MOUSE_BUTTON:
      snprintf(text_, sizeof text_, "%s", ctlr_GetBindingName(CTLR_NAMES_MOUSE_BUTTON, element));
      break;
    default: {
      int hat = hat_of_type(type);
      const char* dir = pov_name(element);
      if (numbered && hat)
        snprintf(text_, sizeof text_, "J%d:%s%d", slot - 1, dir, hat);
      else if (numbered)
        snprintf(text_, sizeof text_, "J%d:%s", slot - 1, dir);
      else if (hat)
        snprintf(text_, sizeof text_, "%s%d", dir, hat);
      else
        snprintf(text_, sizeof text_, "%s", dir);
      break;
    }
  }
  return text_;
}

// ---- raw readings ----

uint32_t sdlgameController::get_mouse_raw(int* x, int* y) {
  // While suspended the caller's x and y are left untouched, so they need values of their own
  // beforehand.
  if (suspended_) return 0;
  if (x) *x = mouse_.x;
  if (y) *y = mouse_.y;
  return mouse_.buttons;
}

uint32_t sdlgameController::get_joystick_raw(int* x, int* y) {
  if (suspended_) return 0;
  for (int s = CTLR_FIRST_JOY_SLOT; s < num_slots_; s++) {
    if (slots_[s].id < 0 || slots_[s].id >= CTLR_MAX_JOYSTATES) continue;
    const joystick_state& js = joysticks_[slots_[s].id];
    if (x) *x = js.axes[0];
    if (y) *y = js.axes[1];
    // A centred axis is stored as 32767, so a stick at rest already ends the search. Only one
    // whose X, Y and buttons are all 0 passes the turn to the next, which then overwrites x and y.
    if (js.axes[0] || js.axes[1] || js.buttons) return js.buttons;
  }
  return 0;
}
