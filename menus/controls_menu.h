// The control configuration: the menu of the controller, keyboard and weapon-order sheets on which
// the player binds the 73 control functions, the packed binding values and their display texts, and
// the small settings dialogs (one function's bindings, controller and keyboard settings, the
// client's packet rate). Main thread only.
#pragma once

#include <cstdint>

// One row of a sheet's layout: a function, or -1 for a heading that starts a group. A heading's x
// picks its column (0 the left one, any other the right one, placed beside the left one's widest
// row); the first heading of a column stands y below the sheet's top, a later one right under the
// group above it, so that no group reaches into the next one or the menu's buttons.
struct control_layout_row {
  int16_t function;
  int16_t string;
  int16_t x, y;
};
constexpr int NUM_KEY_LAYOUT_ROWS = 37;
constexpr int NUM_JOY_LAYOUT_ROWS = 43;
extern const control_layout_row Key_layout[NUM_KEY_LAYOUT_ROWS];
extern const control_layout_row Joy_layout[NUM_JOY_LAYOUT_ROWS];

// Gadget ids: a row's element is its base + the function id; the sheets' buttons.
constexpr int CFG_KEY_ID_BASE = 4096;
constexpr int CFG_JOY_ID_BASE = 4352;
constexpr int CFG_DEFAULTS_ID = 8192;
constexpr int CFG_SETTINGS_ID = 8193;
constexpr int CFG_CLEAR_SKIP_ID = 8194;
constexpr int CFG_REVERT_ID = 8195;
// The menu's options.
constexpr int CFG_OPTION_KEYBOARD = 10;
constexpr int CFG_OPTION_CONTROLLER = 11;
constexpr int CFG_OPTION_WEAPONS = 17;

// ---- packed bindings and their names ----

// high << 8 | low.
uint16_t MakeBindingPair(uint8_t high, uint8_t low);
// controllers << 16 | elements.
uint32_t MakeBindingValue(uint16_t controllers, uint16_t elements);
// bytes 0..3 as a little-endian value.
uint32_t PackBindingValue(const uint8_t bytes[4]);
// out: element 0, element 1 (each 0 unless its type is 1..9), controller 0, controller 1.
void UnpackBindingValue(uint8_t out[4], int type0, int type1, uint32_t value);
// The display text of one input: null for controller 255 or without a game controller, "" for a
// type outside 1..9, the key name for keys, else the controller's text. Texts of the controller
// live until its next call.
const char* GetControlBindingText(int type, uint8_t controller, uint8_t element);

// The row of the keyboard (or controller) layout that carries the function; -1 when none.
int FindControlLayoutRow(int function, bool keyboard);
// Gives slot 0 or 1 of a function the input (type, controller, element); every row of the layout
// of the input's kind (keys: keyboard, others: controller) that holds that input loses it first.
// Nothing for function -1, controller 255, type 0 or without a game controller.
void AssignControlBinding(int16_t function, int type, uint8_t controller, uint8_t element, uint8_t slot);

// ---- screens ----

// Runs the menu until Done or an abort; 1 opens on the controller sheet, else on the keyboard
// sheet. The bindings are taken from Current_pilot first and stored back into it (and saved,
// except on a dedicated server) at the end.
void ControlConfigMenu(int start_with_controller);
// The "?" dialog of one function (nothing for -1).
void ControlFunctionDialog(int16_t function);
void ControllerSettingsDialog();
void KeyboardSettingsDialog();
void net_settings_dialog();

// Slider positions of stored values, clamped to the slider (a value that is no number shows the
// default: sensitivity 1.0, key ramp 0.5).
int SensitivitySliderPosition(float sensitivity);
int KeyRampSliderPosition(float ramp);
int PpsSliderPosition(int pps);
// The value a slider position saves.
float SensitivityFromSlider(int position);
float KeyRampFromSlider(int position);
int PpsFromSlider(int position);

// Moves the weapon at position from of an auto-select order (false primaries, true secondaries) to
// position to, shifting the entries between by one place; skip bits travel with their weapons.
void MoveAutoSelectWeapon(bool secondary, int from, int to);

// The calls the menu makes into the game flow above it, installed by the start-up: one game frame
// (run behind the menu in a network game) and the music frame. Null members do nothing.
struct controls_menu_game_calls {
  void (*game_frame)();
  void (*music_frame)();
};
void ControlsMenuInstallGameCalls(const controls_menu_game_calls* calls);
// The record installed now (every member null when none is).
const controls_menu_game_calls& ControlsMenuGetGameCalls();
