// The pilot record as far as the game runs with one today: the current pilot with its defaults,
// its text-filter switch, and a flush that has no pilot file to write yet. It is the one header of
// menus/ that the tiers below include (the controls, the player frame and the view read the current
// pilot; the HUD shows the key hints of its bindings), so it includes nothing of the project's.
#pragma once

#include <cstdint>
#include <string>

// Length of a chat macro with its NUL.
constexpr int PILOT_MACRO_SIZE = 60;
// Number of chat macros.
constexpr int PILOT_MACRO_COUNT = 8;

// One control binding of a pilot, in the form the game controller's get_function_binding fills
// and set_function_binding takes.
struct pilot_binding {
  int32_t id;
  int32_t type[2];
  uint32_t value;
  uint8_t flags[2];
};
// Bindings a pilot keeps: one per row of the default control-function table.
constexpr int PILOT_CONTROL_COUNT = 73;

class pilot {
 public:
  // A pilot with an empty file name, nothing pending and the defaults.
  pilot();

  // Stores every default: ship "Zede-DI", guidebot "GB", no picture, difficulty 1, HUD mode 0,
  // the text filter from the "ProfanityPrevention" setting (on without a settings database, also
  // switching the text filter), audio taunts the opposite, the game window the size of the
  // selected screen resolution, key ramp 0.35, controller bits 3, empty macros. Leaves
  // write_pending as it was.
  void set_defaults();
  // Empties the file name and the texts; with apply_defaults then sets the defaults.
  void clean(bool apply_defaults);
  // Writes the pilot file; there is no pilot file yet, so it writes nothing and returns 0.
  int flush(bool create_new);

  // Sets the text filter on or off, switching the text code's word filter with it; marks the
  // pilot changed.
  void set_profanity_filter(bool on);
  // Whether the text filter is on.
  bool get_profanity_filter() const { return profanity_filter_on; }

  bool write_pending = false;    // set by every setter; a flush after a write clears it
  std::string filename;          // pilot file name; empty when none
  std::string name;              // callsign; empty when none
  std::string ship_model;        // ship name
  std::string guidebot_name;     // guidebot name
  uint16_t picture_id = 0xFFFF;  // pilot picture id; 0xFFFF none
  uint8_t difficulty = 1;
  uint8_t saved_hud_mode = 0;  // 0 normal HUD, 2 cockpit
  bool profanity_filter_on = true;
  bool audiotaunts = false;
  uint16_t hud_stat = 0;
  uint16_t hud_graphical_stat = 0x3FFE;
  int32_t game_window_w = 0;  // size of the 3D game window
  int32_t game_window_h = 0;
  uint8_t option_flags[3] = {1, 0, 1};
  char macros[PILOT_MACRO_COUNT][PILOT_MACRO_SIZE] = {};
  pilot_binding controls[PILOT_CONTROL_COUNT] = {};                 // in the default table's row order
  float mouse_sensitivity[2] = {1.0f, 1.0f};                        // mouse axes X, Y
  float joy_sensitivity[6] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // joystick axes 1-6
  float mouse_deadzone = 0.35f;                                     // the key ramp time of the controls layer
  uint8_t read_controller = 3;                                      // bit 0 and bit 1: the two controller-enable flags
  bool controller_choice = false;
  bool rear_view_left = false;
  bool rear_view_right = false;
};

// The pilot the game runs with.
extern pilot Current_pilot;

// ---- Key hints (menus/menus.cpp) ----

// Display text of the first binding of a keyboard-configuration function (key hints on the HUD);
// null when unbound. The control-configuration screens come later: null.
const char* GetHintKeyText(int function);
// The same for a function of the controller-configuration list.
const char* GetHintControllerText(int function);
