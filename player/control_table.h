// The default control functions: every function the controls layer reads, with its value format
// and the two inputs it is bound to until the pilot's own configuration is applied. The game
// controller binds all rows when it is created; the configuration screens list them.
#pragma once

#include "platform/controller.h"

// Control-function ids, the numbers used with every game-controller operation.
enum control_function_id : int {
  CFN_FORWARD_THRUST_AXIS = 0,
  CFN_FORWARD_THRUST_KEY = 1,
  CFN_REVERSE_THRUST_KEY = 2,
  CFN_VERTICAL_THRUST_AXIS = 3,
  CFN_UP_THRUST_KEY = 4,
  CFN_DOWN_THRUST_KEY = 5,
  CFN_SIDEWAYS_THRUST_AXIS = 6,
  CFN_RIGHT_THRUST_KEY = 7,
  CFN_LEFT_THRUST_KEY = 8,
  CFN_PITCH_AXIS = 9,
  CFN_PITCH_PLUS_KEY = 10,
  CFN_PITCH_MINUS_KEY = 11,
  CFN_BANK_AXIS = 12,
  CFN_BANK_MINUS_KEY = 13,
  CFN_BANK_PLUS_KEY = 14,
  CFN_HEADING_AXIS = 15,
  CFN_HEADING_PLUS_KEY = 16,
  CFN_HEADING_MINUS_KEY = 17,
  CFN_FIRE_PRIMARY_BUTTON = 18,
  CFN_FIRE_PRIMARY_KEY = 19,
  CFN_SPARE_20 = 20,
  CFN_FIRE_SECONDARY_BUTTON = 21,
  CFN_FIRE_SECONDARY_KEY = 22,
  CFN_SLIDE_MODE_KEY = 23,
  CFN_SLIDE_MODE_BUTTON = 24,
  CFN_FLARE_KEY = 25,
  CFN_FLARE_BUTTON = 26,
  CFN_UP_THRUST_BUTTON = 27,
  CFN_DOWN_THRUST_BUTTON = 28,
  CFN_LEFT_THRUST_BUTTON = 29,
  CFN_RIGHT_THRUST_BUTTON = 30,
  CFN_AFTERBURNER_KEY = 31,
  CFN_AFTERBURNER_BUTTON = 32,
  CFN_FORWARD_THRUST_BUTTON = 33,
  CFN_REVERSE_THRUST_BUTTON = 34,
  CFN_BANK_MODE_KEY = 35,
  CFN_BANK_MODE_BUTTON = 36,
  CFN_HEADING_MINUS_BUTTON = 37,
  CFN_HEADING_PLUS_BUTTON = 38,
  CFN_PITCH_MINUS_BUTTON = 39,
  CFN_PITCH_PLUS_BUTTON = 40,
  CFN_BANK_PLUS_BUTTON = 41,
  CFN_BANK_MINUS_BUTTON = 42,
  CFN_AUTOMAP_KEY = 43,
  CFN_INVENTORY_PREV_KEY = 44,
  CFN_INVENTORY_NEXT_KEY = 45,
  CFN_INVENTORY_USE_KEY = 46,
  CFN_COUNTERMEASURE_PREV_KEY = 47,
  CFN_COUNTERMEASURE_NEXT_KEY = 48,
  CFN_COUNTERMEASURE_USE_KEY = 49,
  CFN_HEADLIGHT_KEY = 50,
  CFN_HEADLIGHT_BUTTON = 51,
  CFN_AUTOMAP_BUTTON = 52,
  CFN_INVENTORY_PREV_BUTTON = 53,
  CFN_INVENTORY_NEXT_BUTTON = 54,
  CFN_INVENTORY_USE_BUTTON = 55,
  CFN_COUNTERMEASURE_PREV_BUTTON = 56,
  CFN_COUNTERMEASURE_NEXT_BUTTON = 57,
  CFN_COUNTERMEASURE_USE_BUTTON = 58,
  CFN_NEXT_PRIMARY_KEY = 59,
  CFN_NEXT_PRIMARY_BUTTON = 60,
  CFN_NEXT_SECONDARY_KEY = 61,
  CFN_NEXT_SECONDARY_BUTTON = 62,
  CFN_REAR_VIEW_KEY = 63,
  CFN_REAR_VIEW_BUTTON = 64,
  CFN_TAUNT1_KEY = 65,
  CFN_TAUNT1_BUTTON = 66,
  CFN_TAUNT2_KEY = 67,
  CFN_TAUNT2_BUTTON = 68,
  CFN_TAUNT3_KEY = 69,
  CFN_TAUNT3_BUTTON = 70,
  CFN_TAUNT4_KEY = 71,
  CFN_TAUNT4_BUTTON = 72,
};

// Rows of the default table.
constexpr int NUM_CONTROLLER_FUNCTIONS = 73;

// The default table in its fixed row order (rows are not in id order). Read-only.
extern const controller_function Control_function_table[NUM_CONTROLLER_FUNCTIONS];

// Whether an input of this type (CTI_) gives a value in this format (CTF_): an axis gives analog
// and digital values only, keys, buttons and hats every format but analog. No input fits anything.
bool ControlInputFitsFormat(int type, int format);

// The controller keeps the mouse from turning the ship while either mode function is active.
static_assert(CFN_SLIDE_MODE_KEY == CTLR_SLIDE_MODE_FUNCTION && CFN_BANK_MODE_KEY == CTLR_BANK_MODE_FUNCTION);
