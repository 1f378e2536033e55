// The controls layer: the process-wide game controller, the per-frame reader that turns the
// player's bindings into one game_controls record for the local ship, the function controls that
// act at once (inventory, countermeasures, headlight, automap, weapon cycling, taunts), the key
// ramp, and the copy of bindings and sensitivities to and from a pilot. Main thread only.
#pragma once

#include <cstdint>

class gameController;
class pilot;
struct game_controls;

// Number of control functions a pilot's settings bind (the rows of the default table).
constexpr int NUM_CONTROL_FUNCTIONS = 73;

// The game controller, null until InitControls and after CloseControls. The configuration screens
// detect and name inputs through it.
extern gameController* Controller;
// Set by InitControls, cleared by CloseControls.
extern bool Control_system_ready;
// The player's controls are read (set by ResumeControls; cleared by SuspendControls, InitControls
// and RestartControls). While clear the reader yields all-zero records.
extern bool Controls_active;
// Seconds of held key time that ramp a key's axis to full deflection; 0 turns the ramp off. 0.5
// before any pilot's value is applied; a pilot value outside 0..10 or not finite reads as 0.5.
extern float Key_ramp_time;

// Once per process: creates the controller bound to the default table, masks in the pilot's
// devices, sets sensitivities, the "-deadzone0"/"-deadzone1" dead zones and the pilot's key ramp
// time; leaves the controls suspended. A controller that cannot be made is fatal (string 83).
void InitControls();
// When set up: resumes, destroys the controller and logs "Closing control system.". Safe to call
// again (the exit hook then does nothing).
void CloseControls();
// Clears Controls_active and suspends the controller (when there is one).
void SuspendControls();
// Resumes and flushes the controller, flushes the keyboard and the mouse's buttons and motion, sets
// Controls_active and re-applies the pilot's devices, sensitivities and dead zones.
void ResumeControls();
// Makes a new controller (after a new pilot): suspended, with the pilot's devices and
// sensitivities.
void RestartControls();
// The controller's poll, when the controls are active.
void PollControls();

// The per-frame reader: polls, then fills every field of the record (all zero while the controls
// are not set up or not active). Allocates nothing.
void ReadPlayerControls(game_controls* controls);
// The seven axes (thrusts, rotations, afterburner) from the keyboard (unless a message is typed)
// and the controllers; clamped; all 0 while a game-interface request is pending.
void DoMovementControls(game_controls* controls);
// The fire fields and flare count, the automap request and next-weapon cycling.
void DoWeaponControls(game_controls* controls);
// The function controls bound to keys, and those bound to controller inputs: slide and bank
// mode, taunts, countermeasures, inventory, headlight and rear view.
void DoKeyboardFunctionControls(game_controls* controls);
void DoControllerFunctionControls(game_controls* controls);
// Switches the local player's headlight with its sound and message (refused while unavailable).
void ToggleHeadlight();

// Binds the controller from a pilot's 73 bindings, sets its sensitivities and the key ramp time
// (null: Current_pilot). Nothing without a controller but the ramp time.
void ApplyControlConfig(const pilot* p);
// Stores the controller's bindings, sensitivities and the key ramp time into a pilot (null:
// Current_pilot); the bindings only when there is a controller.
void StoreControlConfig(pilot* p);
// Key codes whose names "bindkey.str" replaces, in the file's order.
constexpr int NUM_BINDKEY_CODES = 39;
extern const uint8_t Bindkey_codes[NUM_BINDKEY_CODES];
// Size of a key name with its terminator.
constexpr int KEY_NAME_SIZE = 16;
// The display name of a key code ("" for codes without one); never null.
const char* GetKeyBindingName(int code);
// Every key name back to the built-in English one.
void ResetKeyBindingNames();
// Localises the binding names (not in English): "bindkey.str" names the keys of Bindkey_codes in
// order, "bindmse.str" the mouse buttons 1..6 and then the mouse axes X, Y and wheel, "bindjoy.str"
// the joystick axes 1..6 and then the hat directions up, right, down, left. A missing or short file
// changes what it has; extra strings are ignored; long names are cut to their entries.
void LoadControlBindingNames();
