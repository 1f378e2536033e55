// The default control-function table: 73 rows of id, value format and two inputs. "none" is an
// input without a type; a joystick input of element 0 has its kind but no axis or button yet.
#include "player/control_table.h"

#include "platform/ddio.h"

namespace {

// Builds the default bindings at one place and judges whether an input suits a value format. Short
// helpers turn compact argument lists into controller_function rows, and the table is written
// entirely through them, so a change of that struct's member order touches only row().
// ControlInputFitsFormat stands apart: it works from a type and a format alone and does not
// consult the table. The default rows do satisfy it, so a new row should pair its inputs and
// format by the same rule.
constexpr int AN = CTF_ANALOG, DG = CTF_DIGITAL, CN = CTF_DOWN_COUNT, TM = CTF_DOWN_TIME;

// One row: id, format, then type and element of each input; the flags are all 0.
constexpr controller_function row(int id, int format, int type0, int element0, int type1, int element1) {
  // Arguments arrive input by input, but the struct groups them by kind: both types, then both
  // elements, then both flags. The CFN_NEXT_PRIMARY_BUTTON row thus stores types {CTI_JOY_BUTTON,
  // CTI_MOUSE_BUTTON} and elements {0, 5}. The casts keep only the low eight bits, so an element
  // must lie in 0 .. 255; 256 would turn into 0.
  return {id, format, {type0, type1}, {uint8_t(element0), uint8_t(element1)}, {0, 0}};
}
// A function bound to one key only.
constexpr controller_function key_row(int id, int format, int key) {
  // The key takes the first input; a function with two keys calls row() directly, as
  // CFN_PITCH_PLUS_KEY does.
  return row(id, format, CTI_KEY, key, CTI_NONE, 0);
}
// A function with two empty joystick-button inputs.
constexpr controller_function button_row(int id, int format) {
  // Element 0 can mean "not chosen" here because the buttons bound in the table count from 1. The
  // type is still stored, which sets these inputs apart from CTI_NONE.
  return row(id, format, CTI_JOY_BUTTON, 0, CTI_JOY_BUTTON, 0);
}
// A function with no inputs at all.
constexpr controller_function unbound_row(int id, int format) { return row(id, format, CTI_NONE, 0, CTI_NONE, 0); }

}  // namespace

// A row's position is not its id: index 3 holds CFN_FORWARD_THRUST_BUTTON (33), while id 3 sits at
// index 5. Look rows up by their id member. Each id from 0 to 72 appears exactly once. A row too
// many fails to compile, but a missing one would compile and leave a zeroed last row, whose id 0
// duplicates CFN_FORWARD_THRUST_AXIS.
const controller_function Control_function_table[NUM_CONTROLLER_FUNCTIONS] = {
    row(CFN_FORWARD_THRUST_AXIS, AN, CTI_JOY_AXIS, 0, CTI_JOY_AXIS, 0),
    key_row(CFN_FORWARD_THRUST_KEY, TM, KEY_A),
    key_row(CFN_REVERSE_THRUST_KEY, TM, KEY_Z),
    button_row(CFN_FORWARD_THRUST_BUTTON, TM),
    button_row(CFN_REVERSE_THRUST_BUTTON, TM),
    row(CFN_VERTICAL_THRUST_AXIS, AN, CTI_JOY_AXIS, CT_V_AXIS, CTI_NONE, 0),
    row(CFN_UP_THRUST_BUTTON, DG, CTI_JOY_POV, JOYPOV_UP, CTI_JOY_BUTTON, 0),
    key_row(CFN_UP_THRUST_KEY, TM, KEY_PADMINUS),
    row(CFN_DOWN_THRUST_BUTTON, DG, CTI_JOY_POV, JOYPOV_DOWN, CTI_JOY_BUTTON, 0),
    key_row(CFN_DOWN_THRUST_KEY, TM, KEY_PADPLUS),
    row(CFN_SIDEWAYS_THRUST_AXIS, AN, CTI_JOY_AXIS, CT_U_AXIS, CTI_NONE, 0),
    row(CFN_RIGHT_THRUST_BUTTON, DG, CTI_JOY_POV, JOYPOV_RIGHT, CTI_JOY_BUTTON, 0),
    key_row(CFN_RIGHT_THRUST_KEY, TM, KEY_PAD3),
    row(CFN_LEFT_THRUST_BUTTON, DG, CTI_JOY_POV, JOYPOV_LEFT, CTI_JOY_BUTTON, 0),
    key_row(CFN_LEFT_THRUST_KEY, TM, KEY_PAD1),
    row(CFN_PITCH_AXIS, AN, CTI_JOY_AXIS, CT_Y_AXIS, CTI_MOUSE_AXIS, CT_Y_AXIS),
    row(CFN_PITCH_PLUS_KEY, TM, CTI_KEY, KEY_UP, CTI_KEY, KEY_PAD8),
    button_row(CFN_PITCH_PLUS_BUTTON, DG),
    row(CFN_PITCH_MINUS_KEY, TM, CTI_KEY, KEY_DOWN, CTI_KEY, KEY_PAD2),
    button_row(CFN_PITCH_MINUS_BUTTON, DG),
    row(CFN_BANK_AXIS, AN, CTI_JOY_AXIS, CT_R_AXIS, CTI_NONE, 0),
    row(CFN_BANK_MINUS_KEY, TM, CTI_KEY, KEY_E, CTI_KEY, KEY_PAD9),
    button_row(CFN_BANK_MINUS_BUTTON, DG),
    row(CFN_BANK_PLUS_KEY, TM, CTI_KEY, KEY_Q, CTI_KEY, KEY_PAD7),
    button_row(CFN_BANK_PLUS_BUTTON, DG),
    row(CFN_HEADING_AXIS, AN, CTI_JOY_AXIS, CT_X_AXIS, CTI_MOUSE_AXIS, CT_X_AXIS),
    row(CFN_HEADING_PLUS_KEY, TM, CTI_KEY, KEY_RIGHT, CTI_KEY, KEY_PAD6),
    button_row(CFN_HEADING_PLUS_BUTTON, DG),
    row(CFN_HEADING_MINUS_KEY, TM, CTI_KEY, KEY_LEFT, CTI_KEY, KEY_PAD4),
    button_row(CFN_HEADING_MINUS_BUTTON, DG),
    row(CFN_FIRE_PRIMARY_BUTTON, TM, CTI_JOY_BUTTON, 1, CTI_MOUSE_BUTTON, 1),
    row(CFN_FIRE_PRIMARY_KEY, TM, CTI_KEY, KEY_LCTRL, CTI_KEY, KEY_RCTRL),
    unbound_row(CFN_SPARE_20, TM),
    row(CFN_FIRE_SECONDARY_BUTTON, TM, CTI_JOY_BUTTON, 2, CTI_MOUSE_BUTTON, 2),
    key_row(CFN_FIRE_SECONDARY_KEY, TM, KEY_SPACE),
    button_row(CFN_SLIDE_MODE_BUTTON, TM),
    key_row(CFN_SLIDE_MODE_KEY, TM, KEY_LALT),
    button_row(CFN_BANK_MODE_BUTTON, TM),
    unbound_row(CFN_BANK_MODE_KEY, TM),
    row(CFN_FLARE_BUTTON, TM, CTI_JOY_BUTTON, 3, CTI_MOUSE_BUTTON, 3),
    key_row(CFN_FLARE_KEY, CN, KEY_F),
    button_row(CFN_AFTERBURNER_BUTTON, TM),
    key_row(CFN_AFTERBURNER_KEY, TM, KEY_S),
    key_row(CFN_AUTOMAP_KEY, CN, KEY_TAB),
    key_row(CFN_INVENTORY_PREV_KEY, CN, KEY_LBRACKET),
    key_row(CFN_INVENTORY_NEXT_KEY, CN, KEY_RBRACKET),
    key_row(CFN_INVENTORY_USE_KEY, CN, KEY_BACKSLASH),
    key_row(CFN_COUNTERMEASURE_PREV_KEY, CN, KEY_SEMICOLON),
    key_row(CFN_COUNTERMEASURE_NEXT_KEY, CN, KEY_APOSTROPHE),
    key_row(CFN_COUNTERMEASURE_USE_KEY, CN, KEY_ENTER),
    key_row(CFN_HEADLIGHT_KEY, CN, KEY_H),
    button_row(CFN_HEADLIGHT_BUTTON, CN),
    button_row(CFN_AUTOMAP_BUTTON, CN),
    button_row(CFN_INVENTORY_PREV_BUTTON, CN),
    button_row(CFN_INVENTORY_NEXT_BUTTON, CN),
    button_row(CFN_INVENTORY_USE_BUTTON, CN),
    button_row(CFN_COUNTERMEASURE_PREV_BUTTON, CN),
    button_row(CFN_COUNTERMEASURE_NEXT_BUTTON, CN),
    row(CFN_COUNTERMEASURE_USE_BUTTON, CN, CTI_JOY_BUTTON, 4, CTI_MOUSE_BUTTON, 4),
    key_row(CFN_NEXT_PRIMARY_KEY, CN, KEY_COMMA),
    row(CFN_NEXT_PRIMARY_BUTTON, CN, CTI_JOY_BUTTON, 0, CTI_MOUSE_BUTTON, 5),
    key_row(CFN_NEXT_SECONDARY_KEY, CN, KEY_PERIOD),
    row(CFN_NEXT_SECONDARY_BUTTON, CN, CTI_JOY_BUTTON, 0, CTI_MOUSE_BUTTON, 6),
    key_row(CFN_REAR_VIEW_KEY, CN, KEY_R),
    button_row(CFN_REAR_VIEW_BUTTON, CN),
    unbound_row(CFN_TAUNT1_KEY, CN),
    button_row(CFN_TAUNT1_BUTTON, CN),
    unbound_row(CFN_TAUNT2_KEY, CN),
    button_row(CFN_TAUNT2_BUTTON, CN),
    unbound_row(CFN_TAUNT3_KEY, CN),
    button_row(CFN_TAUNT3_BUTTON, CN),
    unbound_row(CFN_TAUNT4_KEY, CN),
    button_row(CFN_TAUNT4_BUTTON, CN),
};

// Decides by type first, then format; the element is not considered. For example, CTI_KEY with
// CTF_DOWN_TIME gives true, CTI_MOUSE_AXIS with CTF_DOWN_TIME gives false.
bool ControlInputFitsFormat(int type, int format) {
  switch (type) {
    case CTI_JOY_AXIS:
    case CTI_MOUSE_AXIS: return format == CTF_ANALOG || format == CTF_DIGITAL;
    case CTI_JOY_POV:
    case CTI_JOY_BUTTON:
    case CTI_KEY:
    case CTI_MOUSE_BUTTON:
    case CTI_JOY_POV2:
    case CTI_JOY_POV3:
    // Tested by exclusion, so a format added later is accepted for these types without a change
    // here, whereas axes would refuse it.
    case CTI_JOY_POV4: return format != CTF_ANALOG;
    // CTI_NONE lands here, which lets unbound rows and empty second inputs pass in any format. So
    // does a type not listed above, so a new input type needs its own case to be restricted.
    default: return true;
  }
}
