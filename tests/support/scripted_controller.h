// A game controller whose function values the test scripts: each function id answers a value (and
// packet flags) per value format, and the controller keeps what it is told (bindings,
// sensitivities, device masks, dead zones) for the test to read back. Free of GoogleTest.
#pragma once

#include <cstdint>

#include "platform/controller.h"

struct game_controls;

namespace ks_test {

class ScriptedController : public gameController {
 public:
  // Every function reads 0 in every format; own formats from the default control table.
  ScriptedController();

  // The value function id answers in format (0: in every format), and the packet's flags.
  void set(int id, float value, int format = 0, uint32_t flags = 0);
  // Every function back to 0.
  void clear();

  void suspend() override { suspends++; }
  void resume() override { resumes++; }
  void poll() override { polls++; }
  void flush() override { flushes++; }
  uint32_t detect_input(int) override { return CTLR_NOTHING_DETECTED; }
  void set_function_binding(int id, const int types[2], uint32_t value, const uint8_t flags[2]) override;
  void get_function_binding(int id, int types[2], uint32_t* value, uint8_t flags[2]) override;
  void enable_function(int, bool) override {}
  bool get_function_packet(int id, controller_packet* packet, int format = 0) override;
  float get_axis_sensitivity(int type, int axis) override;
  void set_axis_sensitivity(int type, int axis, float value) override;
  int bind_function(const controller_function& f) override { return f.id; }
  void mask_controllers(bool joysticks, bool mouse) override;
  const char* get_binding_text(int, uint8_t, uint8_t) override { return ""; }
  uint32_t get_mouse_raw(int*, int*) override { return 0; }
  uint32_t get_joystick_raw(int*, int*) override { return 0; }
  void set_controller_deadzone(int joystick, float value) override;

  int suspends = 0, resumes = 0, polls = 0, flushes = 0, reads = 0;
  bool joystick_mask = false, mouse_mask = false;
  float deadzone[2] = {-1, -1};     // -1: never set
  float mouse_sens[3] = {1, 1, 1};  // axes X, Y, Z
  float joy_sens[CT_NUM_AXES] = {1, 1, 1, 1, 1, 1};
  struct binding {
    int types[2];
    uint32_t value;
    uint8_t flags[2];
  } bindings[CTLR_MAX_FUNCTIONS] = {};

 private:
  int own_format_[CTLR_MAX_FUNCTIONS] = {};
  float values_[CTLR_MAX_FUNCTIONS][5] = {};
  uint32_t flags_[CTLR_MAX_FUNCTIONS][5] = {};
};

// Scripts the controller functions (axes, buttons and the fire, flare and rear-view functions) so
// that a reader with neither slide nor bank mode and the given frame time makes the record given:
// the thrust and turn axes, the afterburner, the fire counts and times, the flare count and the
// rear-view count and state.
void ScriptControls(ScriptedController& controller, const game_controls& want, float frame_time);

}  // namespace ks_test
