// The small dialogs: one function's bindings ("?"), the controller's sensitivities and switches,
// the keyboard ramp and the packet rate; slider positions from hostile stored values, and nothing
// written on Cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "menus/pilot.h"
#include "menus/tests/gl/controls_fixture.h"
#include "platform/appdatabase.h"
#include "player/controls_link.h"

namespace {

using ks_test::UiScript;

// Opens each dialog over prepared state and checks what OK, Cancel or an abort leaves in it. That
// state is the function binding and axis sensitivities in Controller, the pilot and keyboard
// globals, or the stored "ClientPPS" value. A dialog call returns only once the dialog closes, so
// the clicks are scripted by pass beforehand and WithScript plays them meanwhile. A click takes
// three passes, which is why successive clicks start four passes apart.
class DialogTest : public ControlsScreenTest {};

TEST_F(DialogTest, FunctionDialogEmptiesAndInvertsSlots) {
  // Both slots empty: only the buttons and the texts; OK writes the binding back unchanged.
  set(CFN_BANK_AXIS, CTI_JOY_AXIS, CTI_MOUSE_AXIS, ctlr_PackBinding(0, 0, 255, 255), 1, 0);
  // Read back instead of built by hand, so the later comparison covers kinds, value and both
  // flags, including the flag set on an empty slot.
  const bind empty = get(CFN_BANK_AXIS);
  {
    UiScript script;
    script.Capture(2, "function_empty");
    // Runs in pass 1, when the dialog is the top window that find searches.
    script.Call(1, [] { EXPECT_EQ(find(UI_ID_SHEET_VALUE), nullptr) << "no slot group"; });
    click(script, 3, UI_ID_OK);
    WithScript(script, [] { ControlFunctionDialog(CFN_BANK_AXIS); });
    EXPECT_EQ(get(CFN_BANK_AXIS), empty);
    keep(script, "function_empty");
  }
  struct Case {
    const char* name;
    int click_value;  // the k-th check box or radio button clicked, -1 none
    int button;       // OK or Cancel
    uint32_t value;
    uint8_t flags0;
  };
  // Slot 0 a joystick axis (check box 0, radios 1 and 2), slot 1 a joystick button (check box 3).
  const uint32_t start = ctlr_PackBinding(CT_X_AXIS, 4, 2, 2);
  // Emptying a slot sets its element to 0 and its controller to 255 and leaves the other slot's
  // pair alone, so emptying slot 0 keeps 4 and 2 for slot 1. Inverting changes only the flag, not
  // the packed value.
  const Case cases[] = {
      {"empty slot 0", 0, UI_ID_OK, ctlr_PackBinding(0, 4, 255, 2), 0},
      {"empty slot 1", 3, UI_ID_OK, ctlr_PackBinding(CT_X_AXIS, 0, 2, 255), 0},
      {"invert slot 0", 2, UI_ID_OK, start, 1},
      {"nothing changed", -1, UI_ID_OK, start, 0},
      {"cancel", 0, UI_ID_CANCEL, start, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set(CFN_BANK_AXIS, CTI_JOY_AXIS, CTI_JOY_BUTTON, start, 0, 1);
    UiScript script;
    int pass = 2;
    // With a value click in passes 2 to 4, pass becomes 6 and the closing click starts at 7;
    // without one it starts at 3.
    if (c.click_value >= 0) {
      click(script, pass, UI_ID_SHEET_VALUE, c.click_value);
      pass += 4;
    }
    // Taken after the radio click has finished, so the picture shows the new choice. The condition
    // must match the one around keep below, which fails when no picture of that name was captured.
    if (c.click_value == 2 && c.button == UI_ID_OK) script.Capture(pass, "function_axis_button");
    click(script, pass + 1, c.button);
    WithScript(script, [] { ControlFunctionDialog(CFN_BANK_AXIS); });
    const bind b = get(CFN_BANK_AXIS);
    EXPECT_EQ(b.type[0], CTI_JOY_AXIS) << "the kinds stay";
    EXPECT_EQ(b.type[1], CTI_JOY_BUTTON);
    EXPECT_EQ(b.value, c.value);
    EXPECT_EQ(b.flags[0], c.flags0);
    EXPECT_EQ(b.flags[1], 1) << "slot 1 has no radio pair: its flag stays";
    if (c.click_value == 2 && c.button == UI_ID_OK) keep(script, "function_axis_button");
  }
  // An abort writes nothing; -1 opens nothing.
  set(CFN_BANK_AXIS, CTI_JOY_AXIS, CTI_JOY_BUTTON, start, 0, 1);
  // The check box is clicked in passes 2 to 4 and the abort comes in pass 6, so there is a change
  // to throw away.
  UiScript script;
  click(script, 2, UI_ID_SHEET_VALUE, 0);
  script.Abort(6);
  WithScript(script, [] { ControlFunctionDialog(CFN_BANK_AXIS); });
  // Left set, the flag would end the next dialog that opens.
  UI_abort_flag = 0;
  EXPECT_EQ(get(CFN_BANK_AXIS).value, start);
  // Called without a script: if a dialog did open, nothing would close it.
  ControlFunctionDialog(-1);
}

TEST_F(DialogTest, ControllerSettingsFromHostileValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float joy[6] = {nan, 1e30f, -5.0f, 1.0f, 1.39f, std::numeric_limits<float>::infinity()};
  // What OK stores for each entry of joy: no number becomes 1, values too large or infinite stop
  // at 4, negative ones at 0, and 1.39 drops to the step at 1.2.
  const float saved[6] = {1.0f, 4.0f, 0.0f, 1.0f, 1.2f, 4.0f};
  // A lambda because OK overwrites the values, so the last part has to set them up again. Axes are
  // numbered from 1, hence a + 1.
  auto prepare = [&] {
    for (int a = 0; a < 6; a++) Controller->set_axis_sensitivity(CTI_JOY_AXIS, a + 1, joy[a]);
    Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, 1, 2.2f);
    Controller->set_axis_sensitivity(CTI_MOUSE_AXIS, 2, -nan);
    Current_pilot.read_controller = 1;
    Mouselook_enabled = 1;
  };
  prepare();
  {
    UiScript script;
    script.Capture(2, "controller_settings");
    click(script, 3, UI_ID_CANCEL);
    WithScript(script, [] { ControllerSettingsDialog(); });
    keep(script, "controller_settings");
    // Compared on the mouse axis because its stored value is a plain number; NaN would not equal
    // itself.
    EXPECT_FLOAT_EQ(Controller->get_axis_sensitivity(CTI_MOUSE_AXIS, 1), 2.2f) << "Cancel writes nothing";
    EXPECT_EQ(Current_pilot.read_controller, 1);
  }
  {
    UiScript script;
    click(script, 2, 4096);  // the calibration button keeps the dialog open
    click(script, 6, UI_ID_OK);
    WithScript(script, [] { ControllerSettingsDialog(); });
    for (int a = 0; a < 6; a++)
      EXPECT_NEAR(Controller->get_axis_sensitivity(CTI_JOY_AXIS, a + 1), saved[a], 1e-5f) << a;
    EXPECT_NEAR(Controller->get_axis_sensitivity(CTI_MOUSE_AXIS, 1), 2.2f, 1e-5f) << "2.2 is a step";
    // A NaN with its sign flipped falls back to 1 as well.
    EXPECT_NEAR(Controller->get_axis_sensitivity(CTI_MOUSE_AXIS, 2), 1.0f, 1e-5f);
    EXPECT_EQ(Current_pilot.read_controller, 1) << "joystick on, mouse off";
    EXPECT_EQ(Mouselook_enabled, 1);
  }
  // Switching the mouse on and mouse look off: the second long check box and the first long radio.
  prepare();
  {
    UiScript script;
    // The index counts all gadgets sharing this id on the dialog, check boxes and radio buttons
    // together.
    click(script, 2, UI_ID_SHEET_VALUE, 1);
    click(script, 6, UI_ID_SHEET_VALUE, 2);
    click(script, 10, UI_ID_OK);
    WithScript(script, [] { ControllerSettingsDialog(); });
    // The joystick alone is 1, and adding the mouse makes it 3.
    EXPECT_EQ(Current_pilot.read_controller, 3);
    EXPECT_EQ(Mouselook_enabled, 0);
  }
  // These globals outlive the test, so they are set whatever the dialogs left in them.
  Current_pilot.read_controller = 3;
  Mouselook_enabled = 0;
}

TEST_F(DialogTest, KeyboardRampFromHostileValues) {
  const float saved_ramp = Key_ramp_time;
  struct Case {
    float ramp;
    float saved;
  };
  // The ramp is held to 0 to 1, with 0.5 for NaN. A value between steps goes down, so 0.37 is
  // stored as 0.35, while 0.35 itself survives unchanged.
  for (const Case& c : {Case{std::numeric_limits<float>::quiet_NaN(), 0.5f}, Case{50.0f, 1.0f}, Case{-1.0f, 0.0f},
                        Case{0.35f, 0.35f}, Case{0.37f, 0.35f}}) {
    SCOPED_TRACE(c.ramp);
    Key_ramp_time = c.ramp;
    UiScript script;
    script.Capture(2, "keyboard_settings");
    click(script, 3, UI_ID_OK);
    WithScript(script, [] { KeyboardSettingsDialog(); });
    EXPECT_NEAR(Key_ramp_time, c.saved, 1e-5f);
    // Every case captures the dialog, but only this one hands its picture to keep. The exact
    // comparison works because both sides come from the same literal.
    if (c.ramp == 0.35f) keep(script, "keyboard_settings");
  }
  // 0.8 differs from what the last case stored, so a write on Cancel would show.
  Key_ramp_time = 0.8f;
  UiScript script;
  click(script, 2, UI_ID_CANCEL);
  WithScript(script, [] { KeyboardSettingsDialog(); });
  EXPECT_FLOAT_EQ(Key_ramp_time, 0.8f);
  Key_ramp_time = saved_ramp;
}

TEST_F(DialogTest, PacketRateWrittenOnlyOnOk) {
  // The test main gives the program a private preference directory.
  auto db = std::make_unique<vkKSLnxDatabase>();
  auto stored = [&] {
    int v = 0;
    // A missing entry reads as -9999, which no case expects, so it cannot pass for a stored rate.
    return db->read("ClientPPS", &v, sizeof v) ? v : -9999;
  };
  struct Case {
    int pps;
    int button;
    int written;
  };
  // OK writes the rate held to 7 to 30: -50 becomes 7 and 100000 becomes 30. Cancel leaves even
  // -50 as it was.
  for (const Case& c : {Case{30, UI_ID_OK, 30}, Case{-50, UI_ID_OK, 7}, Case{100000, UI_ID_OK, 30},
                        Case{12, UI_ID_OK, 12}, Case{-50, UI_ID_CANCEL, -50}}) {
    SCOPED_TRACE(c.pps);
    // Written before the dialog opens, so each case starts from its own rate and not from the
    // previous result.
    db->write("ClientPPS", c.pps);
    UiScript script;
    if (c.pps == 30) script.Capture(2, "network_settings");
    click(script, 3, c.button);
    WithScript(script, [] { net_settings_dialog(); });
    EXPECT_EQ(stored(), c.written);
    if (c.pps == 30) keep(script, "network_settings");
  }
}

}  // namespace
