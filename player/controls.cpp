// The controls layer's start-up and suspend calls; see controls.h.
#include "player/controls.h"

#include "player/player.h"

namespace {

controls_calls g_test_calls{};

void tell(const char* name) {
  if (g_test_calls.call) g_test_calls.call(name);
}

}  // namespace

void ControlsInstallTestCalls(const controls_calls* calls) { g_test_calls = calls ? *calls : controls_calls{}; }

void InitControls() {
  Control_system_ready = true;
  tell("InitControls");
}

void CloseControls() {
  Control_system_ready = false;
  tell("CloseControls");
}

void SuspendControls() {
  Player_controls_active = false;
  tell("SuspendControls");
}

void ResumeControls() {
  Player_controls_active = true;
  tell("ResumeControls");
}

void LoadControlBindingNames() { tell("LoadControlBindingNames"); }

void StoreControlConfig(control_config* config) {
  if (config) *config = control_config{};
  tell("StoreControlConfig");
}

void ApplyControlConfig(const control_config*) { tell("ApplyControlConfig"); }
