// The scripted game controller of the tests; see scripted_controller.h.
#include "tests/support/scripted_controller.h"

#include "player/control_table.h"
#include "player/player.h"

namespace ks_test {

// Remembers the table's format for each function, which get_function_packet uses when asked for
// format 0. An id that is not in the table keeps 0 and answers such a request with an empty
// packet.
ScriptedController::ScriptedController() {
  for (const controller_function& f : Control_function_table) own_format_[f.id] = f.format;
}

// Out-of-range ids and formats are ignored. Format 0 writes columns 1 to CTF_DOWN_TIME; column 0
// is left unused because 0 is no format of its own.
void ScriptedController::set(int id, float value, int format, uint32_t flags) {
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS || format < 0 || format > CTF_DOWN_TIME) return;
  for (int f = 1; f <= CTF_DOWN_TIME; f++) {
    if (format != 0 && f != format) continue;
    values_[id][f] = value;
    flags_[id][f] = flags;
  }
}

// Resets values and packet flags only; bindings, sensitivities and the call counters stay.
void ScriptedController::clear() {
  for (auto& row : values_)
    for (float& v : row) v = 0;
  for (auto& row : flags_)
    for (uint32_t& f : row) f = 0;
}

// Returns true in every case: a bad id or format shows only as a zeroed packet, and still counts
// in reads.
bool ScriptedController::get_function_packet(int id, controller_packet* packet, int format) {
  reads++;
  *packet = controller_packet{};
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS) return true;
  const int f = format ? format : own_format_[id];
  if (f < 1 || f > CTF_DOWN_TIME) return true;
  packet->format = f;
  packet->value = values_[id][f];
  packet->flags = flags_[id][f];
  return true;
}

void ScriptedController::set_function_binding(int id, const int types[2], uint32_t value, const uint8_t flags[2]) {
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS) return;
  binding& b = bindings[id];
  b.types[0] = types[0];
  b.types[1] = types[1];
  b.value = value;
  b.flags[0] = flags[0];
  b.flags[1] = flags[1];
}

// An out-of-range id leaves the caller's outputs untouched.
void ScriptedController::get_function_binding(int id, int types[2], uint32_t* value, uint8_t flags[2]) {
  if (id < 0 || id >= CTLR_MAX_FUNCTIONS) return;
  const binding& b = bindings[id];
  types[0] = b.types[0];
  types[1] = b.types[1];
  *value = b.value;
  flags[0] = b.flags[0];
  flags[1] = b.flags[1];
}

// Axes count from 1, so axis 1 reads element 0. The mouse has three entries, hence its tighter
// limit; other types answer 0.
float ScriptedController::get_axis_sensitivity(int type, int axis) {
  if (axis < 1 || axis > CT_NUM_AXES) return 0;
  if (type == CTI_JOY_AXIS) return joy_sens[axis - 1];
  if (type == CTI_MOUSE_AXIS && axis <= 3) return mouse_sens[axis - 1];
  return 0;
}

void ScriptedController::set_axis_sensitivity(int type, int axis, float value) {
  if (axis < 1 || axis > CT_NUM_AXES) return;
  if (type == CTI_JOY_AXIS) joy_sens[axis - 1] = value;
  if (type == CTI_MOUSE_AXIS && axis <= 3) mouse_sens[axis - 1] = value;
}

void ScriptedController::mask_controllers(bool joysticks, bool mouse) {
  joystick_mask = joysticks;
  mouse_mask = mouse;
}

void ScriptedController::set_controller_deadzone(int joystick, float value) {
  if (joystick >= 0 && joystick < 2) deadzone[joystick] = value;
}

// Clears first, so anything the test had set before is lost. Forward, vertical, pitch and bank are
// negated: a wanted forward_thrust of 0.5 is scripted as -0.5.
void ScriptControls(ScriptedController& c, const game_controls& want, float frame_time) {
  c.clear();
  c.set(CFN_FORWARD_THRUST_AXIS, -want.forward_thrust);
  c.set(CFN_SIDEWAYS_THRUST_AXIS, want.sideways_thrust);
  c.set(CFN_VERTICAL_THRUST_AXIS, -want.vertical_thrust);
  c.set(CFN_PITCH_AXIS, -want.pitch_thrust);
  c.set(CFN_HEADING_AXIS, want.heading_thrust);
  c.set(CFN_BANK_AXIS, -want.bank_thrust);
  // Scaled to the time held within the frame: full thrust in a 0.05 second frame becomes 0.05. The
  // frame time must therefore match the reader's.
  c.set(CFN_AFTERBURNER_BUTTON, want.afterburn_thrust * frame_time);
  // Time and count are set in their own formats; with format 0 the second call would overwrite the
  // first.
  c.set(CFN_FIRE_PRIMARY_BUTTON, want.fire_primary_down_time, CTF_DOWN_TIME);
  c.set(CFN_FIRE_PRIMARY_BUTTON, static_cast<float>(want.fire_primary_down_count), CTF_DOWN_COUNT);
  c.set(CFN_FIRE_SECONDARY_BUTTON, want.fire_secondary_down_time, CTF_DOWN_TIME);
  c.set(CFN_FIRE_SECONDARY_BUTTON, static_cast<float>(want.fire_secondary_down_count), CTF_DOWN_COUNT);
  c.set(CFN_FLARE_BUTTON, static_cast<float>(want.fire_flare_down_count), CTF_DOWN_COUNT);
  c.set(CFN_REAR_VIEW_BUTTON, static_cast<float>(want.rearview_down_count), CTF_DOWN_COUNT);
  c.set(CFN_REAR_VIEW_BUTTON, want.rearview_down_state ? 1.0f : 0.0f, CTF_DIGITAL);
}

}  // namespace ks_test
