// The small dialogs of the control configuration: one function's bindings ("?"), the controller's
// sensitivities and switches, the keyboard ramp and the client's packets per second. Every value
// is written on OK only.
#include <cmath>
#include <cstdio>
#include <string>

#include "files/stringtable.h"
#include "menus/controls_menu.h"
#include "menus/controls_menu_local.h"
#include "menus/pilot.h"
#include "platform/appdatabase.h"
#include "platform/controller.h"
#include "platform/log.h"
#include "player/controls.h"
#include "player/controls_link.h"
#include "ui/newui.h"
#include "ui/newui_gadgets.h"
#include "ui/newui_sheet.h"
#include "ui/ui_items.h"
#include "ui/ui_system.h"

namespace {

// Builds the small settings dialogs on a window's sheet, runs each through run_dialog and copies
// the edited values back only when the result is UI_ID_OK. The sheet's Add calls return pointers
// to the widgets' live values; each dialog keeps those pointers and reads them after the loop
// ends, before it destroys the window. Sliders hold whole positions, so paired conversion
// functions turn a setting into a position and back, clamping or replacing out-of-range input
// first. Results go to the controller, the current pilot, global settings or the database, and the
// controller and database may be null.
constexpr int TXT_OK = 3;
constexpr int TXT_CANCEL = 4;
constexpr int TXT_KIND_KEY = 145;
constexpr int TXT_KIND_AXIS = 296;
constexpr int TXT_KIND_BUTTON = 306;
constexpr int TXT_FUNCTION_HEAD = 383;
constexpr int TXT_SLOT0 = 308;
constexpr int TXT_SLOT1 = 309;
constexpr int TXT_CLEAR = 314;
constexpr int TXT_INVERT = 395;
constexpr int TXT_NORMAL = 81;
constexpr int TXT_INVERTED = 82;
constexpr int TXT_CONTROLLER_TITLE = 115;
constexpr int TXT_JOY_GROUP = 351;
constexpr int TXT_MOUSE_GROUP = 352;
constexpr int TXT_AXIS_FORMAT = 721;
constexpr int TXT_DEVICES = 744;
constexpr int TXT_JOYSTICK = 504;
constexpr int TXT_MOUSE = 479;
constexpr int TXT_MOUSELOOK = 791;
constexpr int TXT_MOUSELOOK_OFF = 792;
constexpr int TXT_MOUSELOOK_ON = 793;
constexpr int TXT_CALIBRATE = 790;
constexpr int TXT_KEYBOARD_TITLE = 119;
constexpr int TXT_KEY_RAMP = 844;

// Twenty steps over 0 to SENS_MAX make one slider step worth 0.2 of sensitivity.
constexpr int SENS_POSITIONS = 20;
constexpr float SENS_MAX = 4.0f;
constexpr int RAMP_POSITIONS = 20;
constexpr int PPS_MIN = 7;
constexpr int PPS_MAX = 30;
// One position per packet rate, 30 - 7 = 23. A change to either limit must be carried into this
// count and into the 23.0 of the two conversions below.
constexpr int PPS_POSITIONS = 23;
constexpr int PPS_DEFAULT = 30;
// A controller byte with this value marks a binding slot as empty.
constexpr uint8_t NO_CONTROLLER = 255;
// The controller settings' switches stand right of its two columns of sliders (192 wide each).
constexpr int SWITCHES_X = 400;

// Runs a dialog until OK, Cancel or an abort; anything else keeps it running.
int run_dialog(newuiTiledWindow& window) {
  // The window is on the UI's list only while the loop runs; the caller still owns it and destroys
  // it after reading the widgets.
  ui_AddWindow(&window);
  int result;
  do {
    result = window.DoUI();
  } while (result != UI_ID_OK && result != UI_ID_CANCEL && result != UI_RESULT_ABORTED);
  ui_RemoveWindow(&window);
  return result;
}

// The two ids given here are the ones that end run_dialog.
void add_ok_cancel(newuiSheet* sheet, int x, int y) {
  sheet->NewGroup(nullptr, x, y, true);
  sheet->AddButton(GetTableString(TXT_OK), UI_ID_OK);
  sheet->AddButton(GetTableString(TXT_CANCEL), UI_ID_CANCEL);
}

// A slider value a pilot or settings file handed us: clamped into range, the default when it is
// no number, so the conversion to a position is always defined.
float sane(float value, float lo, float hi, float fallback) {
  // NaN fails both comparisons below and would reach the integer cast, which is undefined for it,
  // so it is caught first.
  if (std::isnan(value)) return fallback;
  return value < lo ? lo : value > hi ? hi : value;
}

}  // namespace

int SensitivitySliderPosition(float sensitivity) {
  // The cast truncates, so the small addition keeps a product that lands just under a whole number
  // from dropping one position. Sensitivity 1.0 gives 1.0 * 20 / 4 = 5.
  return static_cast<int>(sane(sensitivity, 0.0f, SENS_MAX, 1.0f) * SENS_POSITIONS / SENS_MAX + 0.000001f);
}
// Position 5 gives 1.000001, which converts back to 5. Position 20 ends slightly above 4.0, and
// the clamp on the way back absorbs that.
float SensitivityFromSlider(int position) { return position * SENS_MAX / SENS_POSITIONS + 0.000001f; }
int KeyRampSliderPosition(float ramp) {
  // A ramp of 0.5 gives position 10; NaN also lands there through the fallback.
  return static_cast<int>(sane(ramp, 0.0f, 1.0f, 0.5f) * RAMP_POSITIONS + 0.000001f);
}
// The cast to float comes before the division, as an integer division would give 0 for each
// position below 20.
float KeyRampFromSlider(int position) { return static_cast<float>(position) / RAMP_POSITIONS + 0.000001f; }
int PpsSliderPosition(int pps) {
  const int clamped = pps < PPS_MIN ? PPS_MIN : pps > PPS_MAX ? PPS_MAX : pps;
  // With 23 positions over a span of 23 the scale is one to one: 20 packets give position 13, and
  // a stored 60 is clamped to 30 and gives 23.
  return static_cast<int>((clamped - PPS_MIN) * PPS_POSITIONS / 23.0 + 0.000001);
}
int PpsFromSlider(int position) {
  const int p = position < 0 ? 0 : position > PPS_POSITIONS ? PPS_POSITIONS : position;
  // The inverse of PpsSliderPosition: position 13 gives 13 + 7 = 20. The position is clamped
  // first, so the result stays within 7 to 30.
  return static_cast<int>(p * PPS_POSITIONS / 23.0 + 0.000001) + PPS_MIN;
}

void ControlFunctionDialog(int16_t function) {
  // Past this check the controller is used without further tests, both for reading and for writing
  // the binding.
  if (function == -1 || !Controller) return;
  int types[2] = {0, 0};
  uint32_t value = 0;
  uint8_t flags[2] = {0, 0};
  Controller->get_function_binding(function, types, &value, flags);
  uint8_t b[4];
  // b[0] and b[1] become the elements of the two slots, b[2] and b[3] their controllers; the loops
  // below index them as b[s] and b[s + 2].
  UnpackBindingValue(b, types[0], types[1], value);
  const char* kind = "";
  // The heading describes the first slot's type only; an unlisted type leaves it blank.
  switch (types[0]) {
    case CTI_KEY: kind = GetTableString(TXT_KIND_KEY); break;
    case CTI_JOY_AXIS:
    case CTI_MOUSE_AXIS: kind = GetTableString(TXT_KIND_AXIS); break;
    case CTI_JOY_POV:
    case CTI_JOY_BUTTON:
    case CTI_MOUSE_BUTTON:
    case CTI_JOY_POV2:
    case CTI_JOY_POV3:
    case CTI_JOY_POV4: kind = GetTableString(TXT_KIND_BUTTON); break;
    default: break;
  }
  newuiTiledWindow window;
  window.Create(nullptr, 0, 0, 320, 192);
  newuiSheet* sheet = window.GetSheet();
  add_ok_cancel(sheet, 116, 110);
  sheet->NewGroup(nullptr, 0, 0);
  sheet->AddText("%s", GetTableString(TXT_FUNCTION_HEAD));
  sheet->AddText("%s", kind);
  // A slot that is empty, or that is no axis, leaves its pointer null, and the OK branch uses null
  // to skip it.
  uint8_t* clear[2] = {nullptr, nullptr};
  int* invert[2] = {nullptr, nullptr};
  int group_y = 40;
  for (int s = 0; s < 2; s++) {
    // An empty slot gets no group. As group_y advances only after a group is made, a lone second
    // slot takes the first place at 40.
    if (b[s + 2] == NO_CONTROLLER) continue;
    char text[65];
    const char* binding = GetControlBindingText(types[s], b[s + 2], b[s]);
    // The text may be null, and a long one is cut to 64 characters.
    snprintf(text, sizeof text, "%s", binding ? binding : "");
    const std::string title =
        FormatTableText(GetTableString(s == 0 ? TXT_SLOT0 : TXT_SLOT1), s == 0 ? "First: %s" : "Second: %s", text);
    sheet->NewGroup(title.c_str(), 0, group_y, true);
    clear[s] = sheet->AddCheckBox(GetTableString(TXT_CLEAR), false);
    if (types[s] == CTI_JOY_AXIS || types[s] == CTI_MOUSE_AXIS) {
      sheet->AddText("%s", GetTableString(TXT_INVERT));
      // The returned value is the index of the chosen button in this group: 0 normal, 1 inverted.
      invert[s] = sheet->AddFirstRadioButton(GetTableString(TXT_NORMAL));
      sheet->AddRadioButton(GetTableString(TXT_INVERTED));
      *invert[s] = flags[s] & CTLR_INVERT;
    }
    group_y = 70;
  }
  const int result = run_dialog(window);
  if (result == UI_ID_OK) {
    for (int s = 0; s < 2; s++) {
      // Clearing empties the element and controller but leaves the type, which CaptureBinding
      // needs to know what input to wait for.
      if (clear[s] && *clear[s]) {
        b[s] = 0;
        b[s + 2] = NO_CONTROLLER;
      }
      // Only the invert bit is replaced; the slot's other flag bits pass through unchanged.
      if (invert[s]) flags[s] = static_cast<uint8_t>((flags[s] & ~CTLR_INVERT) | (*invert[s] == 1 ? CTLR_INVERT : 0));
    }
    // Both slots are written back in one call, so an untouched slot must still hold the bytes read
    // at the start.
    Controller->set_function_binding(function, types, PackBindingValue(b), flags);
  }
  window.Destroy();
}

void ControllerSettingsDialog() {
  newuiTiledWindow window;
  // Wide enough for the sliders two abreast with the switches beside them.
  window.Create(GetTableString(TXT_CONTROLLER_TITLE), 0, 0, 640, 320);
  newuiSheet* sheet = window.GetSheet();
  // Type 2 goes with limits given in the float members; the packet dialog uses type 0 with the
  // integer members.
  newui_slider_unit unit{};
  unit.min.f = 0.0f;
  unit.max.f = SENS_MAX;
  unit.type = 2;
  auto slider = [&](const char* axis, int type, int element) {
    // The title is cut to 16 characters to stay within a slider's column.
    const std::string title = FormatTableText(GetTableString(TXT_AXIS_FORMAT), "%s", axis).substr(0, 16);
    // Without a controller the slider shows 1.0, position 5, and OK writes no sensitivity.
    const float s = Controller ? Controller->get_axis_sensitivity(type, element) : 1.0f;
    return sheet->AddSlider(title.c_str(), SENS_POSITIONS, SensitivitySliderPosition(s), &unit, -1);
  };
  // A slider's height: its title, a gap of 2 and the bar; the sheet puts 2 between rows. The
  // sliders go two to a row, each group's title above its first row.
  UITextItem line(newui_SmallFont(), "X", 0x00FF00, 255);
  const int title_h = line.GetHeight();
  // The bitmap is loaded just to measure the bar and freed at once; 32 stands in when it can't be
  // loaded.
  UIBitmapItem* bar = newui_LoadBitmap("Bar.bgf");
  const int bar_h = bar ? bar->GetHeight() : 32;
  newui_FreeBitmap(bar);
  // With a title 10 high and a bar 32 high a row is 46, so the joystick rows after the first start
  // at 56 and 102, the mouse group at 154 and the buttons at 200.
  const int row = title_h + 2 + bar_h + 2;
  static const char* const joy_axes[6] = {"X", "Y", "Z", "R", "U", "V"};
  int16_t* joy[6];
  for (int pair = 0; pair < 3; pair++) {
    if (pair == 0)
      sheet->NewGroup(GetTableString(TXT_JOY_GROUP), 0, 0, true);
    else
      sheet->NewGroup(nullptr, 0, title_h + row * pair, true);
    // Element numbers start at 1 while the arrays start at 0: pair 1 makes joy[2] and joy[3] for
    // elements 3 and 4.
    for (int a = 2 * pair; a < 2 * pair + 2; a++) joy[a] = slider(joy_axes[a], CTI_JOY_AXIS, a + 1);
  }
  sheet->NewGroup(GetTableString(TXT_MOUSE_GROUP), 0, title_h + row * 3 + 6, true);
  int16_t* mouse[2] = {slider("X", CTI_MOUSE_AXIS, 1), slider("Y", CTI_MOUSE_AXIS, 2)};
  sheet->NewGroup(GetTableString(TXT_DEVICES), SWITCHES_X, 0);
  // In read_controller bit 1 stands for the joystick and bit 2 for the mouse.
  uint8_t* joy_on = sheet->AddLongCheckBox(GetTableString(TXT_JOYSTICK), (Current_pilot.read_controller & 1) != 0);
  uint8_t* mouse_on = sheet->AddLongCheckBox(GetTableString(TXT_MOUSE), (Current_pilot.read_controller & 2) != 0);
  sheet->NewGroup(GetTableString(TXT_MOUSELOOK), SWITCHES_X, 50);
  int* look = sheet->AddFirstLongRadioButton(GetTableString(TXT_MOUSELOOK_OFF));
  sheet->AddLongRadioButton(GetTableString(TXT_MOUSELOOK_ON));
  *look = Mouselook_enabled ? 1 : 0;
  sheet->NewGroup(nullptr, SWITCHES_X, 100);
  sheet->AddLongButton(GetTableString(TXT_CALIBRATE), 4096);
  add_ok_cancel(sheet, SWITCHES_X + 30, title_h + row * 4 + 6);

  if (run_dialog(window) == UI_ID_OK) {
    // This assignment rebuilds the whole value, so it must run before the mouse bit is added
    // below; both switches on give 3.
    Current_pilot.read_controller = *joy_on ? 1 : 0;
    if (Controller)
      for (int a = 0; a < 6; a++) Controller->set_axis_sensitivity(CTI_JOY_AXIS, a + 1, SensitivityFromSlider(*joy[a]));
    if (*mouse_on) Current_pilot.read_controller |= 2;
    if (Controller)
      for (int a = 0; a < 2; a++)
        Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, a + 1, SensitivityFromSlider(*mouse[a]));
    Mouselook_enabled = *look == 1 ? 1 : 0;
  }
  window.Destroy();
}

void KeyboardSettingsDialog() {
  newuiTiledWindow window;
  window.Create(GetTableString(TXT_KEYBOARD_TITLE), 0, 0, 384, 256);
  newuiSheet* sheet = window.GetSheet();
  newui_slider_unit unit{};
  unit.min.f = 0.0f;
  unit.max.f = 1.0f;
  unit.type = 2;
  sheet->NewGroup(nullptr, 0, 30);
  // The pointer is to the slider's position, 0 to 20, not to the ramp itself.
  int16_t* ramp =
      sheet->AddSlider(GetTableString(TXT_KEY_RAMP), RAMP_POSITIONS, KeyRampSliderPosition(Key_ramp_time), &unit, -1);
  add_ok_cancel(sheet, 180, 160);
  if (run_dialog(window) == UI_ID_OK) Key_ramp_time = KeyRampFromSlider(*ramp);
  window.Destroy();
}

void net_settings_dialog() {
  int pps = PPS_DEFAULT;
  if (Database) {
    int stored = 0;
    // The default is replaced only when the read succeeds, so a missing entry shows 30.
    if (Database->read("ClientPPS", &stored, sizeof stored)) pps = stored;
  }
  LOG_DEBUG("Load network settings. PPS:%d.", pps);
  newuiTiledWindow window;
  window.Create("Network Settings", 0, 0, 384, 256);
  newuiSheet* sheet = window.GetSheet();
  newui_slider_unit unit{};
  // Integer limits over 23 positions make the slider's shown value match PpsFromSlider step for
  // step.
  unit.min.i = PPS_MIN;
  unit.max.i = PPS_MAX;
  unit.type = 0;
  sheet->NewGroup("", 0, 0);
  int16_t* position = sheet->AddSlider("PPS", PPS_POSITIONS, PpsSliderPosition(pps), &unit, -1);
  add_ok_cancel(sheet, 180, 160);
  if (run_dialog(window) == UI_ID_OK) {
    // The rate is taken from the position, so what is written lies within 7 to 30 even when the
    // stored value did not.
    pps = PpsFromSlider(*position);
    LOG_DEBUG("Write network client pps %d.", pps);
    if (Database) Database->write("ClientPPS", pps);
  }
  window.Destroy();
}
