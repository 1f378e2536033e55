// Capturing an input for a binding slot: keys, mouse buttons and axes, joystick buttons, axes and
// hats through a virtual joystick and pushed events, Escape and aborts, and the ask order (mouse
// buttons before hats before joystick buttons; a joystick axis before a mouse axis).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "menus/tests/gl/controls_fixture.h"

namespace {

using ks_test::UiScript;

// Feeds scripted input to cfg_element::CaptureBinding and checks which binding comes back. A
// CaptureCase holds the slot's starting binding, the input to play and the expected answer. The
// fixture's run stores the start in Controller, builds a row on a window of its own and captures
// while the script plays. EachKindOfInput goes through its table that way and recentres the shared
// stick after each case, as a held axis or hat would leak into the next. Slots without a kind are
// tested apart, because they are refused without any input.
struct CaptureCase {
  const char* name;
  int slot_type;       // the slot's input type before the capture
  uint8_t controller;  // and its input
  uint8_t element;
  std::function<void(UiScript&, SDL_Joystick*)> input;  // what the player does, from pass 2 on
  int type;                                             // what comes back
  uint8_t want_controller, want_element;
};

class CaptureTest : public ControlsScreenTest {
 protected:
  // Runs one capture on slot 0 of function 18 with the case's input; the clock moves 50 ms a pass.
  void run(const CaptureCase& c, int* type, uint8_t* controller, uint8_t* element, bool* result) {
    set(CFN_FIRE_PRIMARY_BUTTON, c.slot_type, CTI_JOY_BUTTON, ctlr_PackBinding(c.element, 0, c.controller, 255));
    UIWindow window;
    window.Create(0, 0, 640, 480);
    ui_AddWindow(&window);
    cfg_element row;
    row.Create(&window, 258, 10, 10, CFN_FIRE_PRIMARY_BUTTON, CFG_JOY_ID_BASE + CFN_FIRE_PRIMARY_BUTTON);
    UiScript script;
    // Sixty passes of 50 ms give the capture up to 3 seconds of clock time; registered up front,
    // they run alongside the case's input.
    for (int p = 0; p < 60; p++) script.Call(p, [this] { clock_->Advance(50); });
    c.input(script, stick_);
    uint8_t part = 0;
    WithScript(script, [&] { *result = row.CaptureBinding(type, controller, element, &part); });
    // A capture that succeeds names slot 0 as the part, and a refused one answers 255.
    EXPECT_EQ(part, *result ? 0 : 255);
    // Stays below the 60 passes for which the clock is moved, so a capture that never ends by
    // itself is noticed.
    EXPECT_LT(script.Passes(), 50) << "the capture ended";
    EXPECT_FALSE(Controls_active) << "the controls are suspended again";
    ui_RemoveWindow(&window);
    // The row's gadgets sit on the window, so the row goes first.
    row.Destroy();
    window.Destroy();
  }
};

// Values set on a virtual joystick take effect only at the next SDL_JoystickUpdate, so each change
// is followed by one in the same pass.
void joy(UiScript& s, int pass, std::function<void()> f) {
  s.Call(pass, [f] {
    f();
    SDL_JoystickUpdate();
  });
}

TEST_F(CaptureTest, EachKindOfInput) {
  const CaptureCase cases[] = {
      {"key", CTI_KEY, 0, 0x10, [](UiScript& s, SDL_Joystick*) { s.Key(3, SDLK_x); }, CTI_KEY, 0, 0x2D},
      {"Escape asked as a key is bound", CTI_KEY, 0, 0x10, [](UiScript& s, SDL_Joystick*) { s.Key(3, SDLK_ESCAPE); },
       CTI_KEY, 0, 0x01},
      {"joystick button", CTI_JOY_BUTTON, 2, 7,
       [](UiScript& s, SDL_Joystick* j) {
         // SDL counts buttons from 0 and bindings from 1, so button 4 comes back as element 5.
         joy(s, 3, [j] { SDL_JoystickSetVirtualButton(j, 4, SDL_PRESSED); });
         joy(s, 5, [j] { SDL_JoystickSetVirtualButton(j, 4, SDL_RELEASED); });
       },
       CTI_JOY_BUTTON, 2, 5},
      {"a hat slot takes a joystick button", CTI_JOY_POV, 2, JOYPOV_UP,
       [](UiScript& s, SDL_Joystick* j) {
         // The last of the 32 buttons: index 31 comes back as element 32.
         joy(s, 3, [j] { SDL_JoystickSetVirtualButton(j, 31, SDL_PRESSED); });
         joy(s, 5, [j] { SDL_JoystickSetVirtualButton(j, 31, SDL_RELEASED); });
       },
       CTI_JOY_BUTTON, 2, 32},
      {"first hat", CTI_JOY_BUTTON, 2, 7,
       [](UiScript& s, SDL_Joystick* j) { joy(s, 3, [j] { SDL_JoystickSetVirtualHat(j, 0, SDL_HAT_RIGHT); }); },
       CTI_JOY_POV, 2, JOYPOV_RIGHT},
      {"fourth hat", CTI_JOY_BUTTON, 2, 7,
       [](UiScript& s, SDL_Joystick* j) { joy(s, 3, [j] { SDL_JoystickSetVirtualHat(j, 3, SDL_HAT_LEFT); }); },
       CTI_JOY_POV4, 2, JOYPOV_LEFT},
      {"mouse button asked before the joystick's", CTI_JOY_BUTTON, 2, 7,
       [](UiScript& s, SDL_Joystick* j) {
         // Both buttons go down in pass 3, so only the ask order can decide; controller 1 in the
         // answer is the mouse.
         joy(s, 3, [j] { SDL_JoystickSetVirtualButton(j, 2, SDL_PRESSED); });
         s.ButtonDown(3, SDL_BUTTON_RIGHT);
         joy(s, 4, [j] { SDL_JoystickSetVirtualButton(j, 2, SDL_RELEASED); });
         s.ButtonUp(4, SDL_BUTTON_RIGHT);
       },
       CTI_MOUSE_BUTTON, 1, 3},
      {"joystick axis", CTI_JOY_AXIS, 2, 1,
       [](UiScript& s, SDL_Joystick* j) { joy(s, 3, [j] { SDL_JoystickSetVirtualAxis(j, 2, 32767); }); }, CTI_JOY_AXIS,
       2, CT_Z_AXIS},
      {"mouse axis", CTI_JOY_AXIS, 2, 1, [](UiScript& s, SDL_Joystick*) { s.MoveTo(3, 600, 240); }, CTI_MOUSE_AXIS, 1,
       CT_X_AXIS},
      {"joystick axis wins over the mouse", CTI_MOUSE_AXIS, 1, 1,
       [](UiScript& s, SDL_Joystick* j) {
         // The slot starts as a mouse axis and both devices move in pass 3, so neither the slot's
         // kind nor the timing favours the stick.
         s.MoveTo(3, 20, 240);
         joy(s, 3, [j] { SDL_JoystickSetVirtualAxis(j, 1, -32768); });
       },
       CTI_JOY_AXIS, 2, CT_Y_AXIS},
      {"Escape keeps a button slot", CTI_JOY_BUTTON, 2, 7, [](UiScript& s, SDL_Joystick*) { s.Key(3, SDLK_ESCAPE); },
       CTI_JOY_BUTTON, 2, 7},
      {"Escape keeps an empty axis slot", CTI_JOY_AXIS, 255, 0,
       [](UiScript& s, SDL_Joystick*) { s.Key(3, SDLK_ESCAPE); }, CTI_JOY_AXIS, 255, 0},
      {"an abort keeps the slot", CTI_JOY_POV2, 3, JOYPOV_DOWN, [](UiScript& s, SDL_Joystick*) { s.Abort(3); },
       CTI_JOY_POV2, 3, JOYPOV_DOWN},
      {"an abort keeps a key slot", CTI_KEY, 0, 0x1E, [](UiScript& s, SDL_Joystick*) { s.Abort(3); }, CTI_KEY, 0, 0x1E},
  };
  for (const CaptureCase& c : cases) {
    SCOPED_TRACE(c.name);
    int type = -1;
    uint8_t controller = 0, element = 0;
    bool result = false;
    // A fatal failure inside run returns only from run; the wrapper ends the test too, before
    // unset results are compared.
    ASSERT_NO_FATAL_FAILURE(run(c, &type, &controller, &element, &result));
    // The abort cases raise this flag, and it would end the next case's capture if left set.
    UI_abort_flag = 0;
    // Escape and aborts count as success too: the slot's old binding is handed back as the answer.
    EXPECT_TRUE(result);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(controller, c.want_controller);
    EXPECT_EQ(element, c.want_element);
    // Put the stick back for the next case.
    for (int a = 0; a < 6; a++) SDL_JoystickSetVirtualAxis(stick_, a, 0);
    for (int h = 0; h < 4; h++) SDL_JoystickSetVirtualHat(stick_, h, SDL_HAT_CENTERED);
    // Without this update the centred axes and hats would not take effect before the next case.
    SDL_JoystickUpdate();
  }
}

TEST_F(CaptureTest, SlotsWithoutAKindAreNotCaptured) {
  UIWindow window;
  window.Create(0, 0, 640, 480);
  cfg_element row, heading;
  row.Create(&window, 258, 10, 10, CFN_FLARE_BUTTON, CFG_JOY_ID_BASE + CFN_FLARE_BUTTON);
  // A function of -1 makes a heading, a row with nothing to bind.
  heading.Create(&window, 722, 10, 30, -1, -1);
  set(CFN_FLARE_BUTTON, 0, 12, ctlr_PackBinding(1, 2, 2, 2));
  // The starting values differ from the expected answers, so each output must really be written:
  // type 7 to 0, controller 0 to 255, element 9 to 0, part 0 to 255.
  int type = 7;
  uint8_t controller = 0, element = 9, part = 0;
  // No script is installed, so the refusal has to come before any wait for input.
  EXPECT_FALSE(row.CaptureBinding(&type, &controller, &element, &part));
  EXPECT_EQ(type, 0);
  EXPECT_EQ(controller, 255);
  EXPECT_EQ(element, 0);
  EXPECT_EQ(part, 255);
  EXPECT_FALSE(heading.CaptureBinding(&type, &controller, &element, &part));
  EXPECT_TRUE(heading.IsDisabled());
  // Without a place for the type both slots are emptied, flags too.
  set(CFN_FLARE_BUTTON, CTI_JOY_BUTTON, CTI_JOY_AXIS, ctlr_PackBinding(3, 2, 2, 2), 1, 1);
  // With null for all four outputs the call still returns false, but now it changes the stored
  // binding.
  EXPECT_FALSE(row.CaptureBinding(nullptr, nullptr, nullptr, nullptr));
  const bind b = get(CFN_FLARE_BUTTON);
  EXPECT_EQ(b.value, ctlr_PackBinding(0, 0, 255, 255));
  // The OR is 0 only when both flags are.
  EXPECT_EQ(b.flags[0] | b.flags[1], 0);
  EXPECT_EQ(b.type[1], CTI_JOY_AXIS) << "the kinds stay";
  row.Destroy();
  heading.Destroy();
  window.Destroy();
}

}  // namespace
