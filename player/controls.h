// The controls layer as the game's start-up, shutdown and consoles use it: setting the game
// controller up and closing it, suspending and resuming the player's controls, the names of the
// bindings, and storing and applying the 73 control bindings. Until the controls layer is built
// these only keep the set-up and active flags; tests record the calls through
// ControlsInstallTestCalls.
#pragma once

#include <cstdint>

// Number of control functions a settings block binds.
constexpr int NUM_CONTROL_FUNCTIONS = 73;

// One binding: up to two keys or buttons and the controller axes or buttons behind a function.
struct control_binding {
  uint8_t type[2];
  uint16_t value;
  uint8_t flags[2];
};
// The saved block of bindings that a shutdown stores and a restart applies.
struct control_config {
  control_binding bindings[NUM_CONTROL_FUNCTIONS];
};

// Creates the game controller and applies the saved sensitivities (sets Control_system_ready).
void InitControls();
// Destroys the game controller (clears Control_system_ready).
void CloseControls();
// Marks the player's controls inactive and suspends the controller.
void SuspendControls();
// Resumes the controller, flushes key and mouse input and marks the controls active.
void ResumeControls();
// Loads the localised names of key, mouse and joystick bindings.
void LoadControlBindingNames();
// Copies the current bindings into the block.
void StoreControlConfig(control_config* config);
// Binds the control functions from the block.
void ApplyControlConfig(const control_config* config);

// The calls as a record, for tests.
struct controls_calls {
  void (*call)(const char* name);
};
// Tests only: each call is told to the record's member (copied) when it is not null, after the
// stand-in's own work. A null record takes the recorder out. The program never installs one.
void ControlsInstallTestCalls(const controls_calls* calls);
