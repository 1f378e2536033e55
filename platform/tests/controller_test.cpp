// Game controller: enumeration of keyboard, mouse and virtual joysticks into slots, binding
// functions (defaults and packed values), detecting and naming inputs, masks, flush, suspend and
// the poll's rhythm of mouse samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/controller.h"
#include "platform/tests/controller_fixture.h"
#include "player/control_table.h"

namespace {

// The braces pick the vector's iterator-range constructor, because a pointer does not convert to a
// controller_function. The result is a copy of the program's table.
std::vector<controller_function> default_table() {
  return {Control_function_table, Control_function_table + NUM_CONTROLLER_FUNCTIONS};
}

// Returns the packed binding of a function. A caller may leave out types or flags, and local
// arrays then take the output, so the controller is not handed a null pointer. The value starts at
// 0, which is not the unbound value: an unbound input has slot 255, while slot 0 is the keyboard.
uint32_t binding_value(sdlgameController& c, int id, int types[2] = nullptr, uint8_t flags[2] = nullptr) {
  int t[2];
  uint8_t f[2];
  uint32_t value = 0;
  c.get_function_binding(id, types ? types : t, &value, flags ? flags : f);
  return value;
}

TEST_F(ControllerTest, WithoutJoysticksOnlyKeyboardAndMouseAreSlots) {
  start({}, default_table());
  EXPECT_EQ(controller_->slots_in_use(), 2);
  EXPECT_EQ(controller_->slot_record(0)->id, CTLR_ID_KEYBOARD);
  const controller_slot& mouse = *controller_->slot_record(1);
  EXPECT_EQ(mouse.id, CTLR_ID_MOUSE);
  // Bits 0 and 1 stand for the X and Y axes, the same layout as in a joystick's flags.
  EXPECT_EQ(mouse.flags, 0x3);
  EXPECT_EQ(mouse.num_buttons, 6);
  EXPECT_FLOAT_EQ(mouse.half_range[0], 320.0f);
  EXPECT_FLOAT_EQ(mouse.half_range[1], 240.0f);
  for (int s = 2; s < CTLR_MAX_SLOTS; s++) EXPECT_EQ(controller_->slot_record(s)->id, CTLR_ID_ABSENT);

  // Checks both inputs of each row of the program's own table, so a row added there is covered
  // without a change here. The expectation comes from the row's type, not from the type read back.
  for (const controller_function& f : Control_function_table) {
    int types[2];
    uint32_t value = binding_value(*controller_, f.id, types);
    for (int i = 0; i < 2; i++) {
      uint8_t slot = ctlr_BindingSlot(value, i);
      switch (f.type[i]) {
        case CTI_KEY:
          EXPECT_EQ(slot, CTLR_KEYBOARD_SLOT) << "function " << f.id;
          EXPECT_EQ(ctlr_BindingElement(value, i), f.element[i]);
          break;
        case CTI_MOUSE_AXIS: EXPECT_EQ(slot, CTLR_MOUSE_SLOT) << "function " << f.id; break;
        case CTI_MOUSE_BUTTON:
          // Only the mouse's first three buttons take default bindings.
          EXPECT_EQ(slot, f.element[i] <= 3 ? CTLR_MOUSE_SLOT : CTLR_NO_SLOT) << "function " << f.id;
          break;
        // Joystick inputs end here as well as empty ones: with no stick attached they find no
        // slot, and their element must then be 0 instead of the number in the table.
        default:
          EXPECT_EQ(slot, CTLR_NO_SLOT) << "function " << f.id << " input " << i;
          EXPECT_EQ(ctlr_BindingElement(value, i), 0);
      }
    }
  }
  EXPECT_EQ(controller_->detect_input(CTI_JOY_AXIS), CTLR_NOTHING_DETECTED);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_BUTTON), CTLR_NOTHING_DETECTED);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_POV), CTLR_NOTHING_DETECTED);
}

// Joystick n gets id n and slot n + 2, in the order of attachment, because slots 0 and 1 belong to
// the keyboard and the mouse.
TEST_F(ControllerTest, JoysticksTakeSlotsFromTwoWithTheirDescription) {
  start({{2, 4, 1, "First"}, {6, 40, 4, "Second"}}, default_table());
  ASSERT_EQ(controller_->slots_in_use(), 4);
  const controller_slot& a = *controller_->slot_record(2);
  const controller_slot& b = *controller_->slot_record(3);
  EXPECT_EQ(a.id, 0);
  // Bits 0 to 5 mark the axes and bits 6 to 9 the hats: two axes give 0x03 and one hat adds 0x40,
  // so 0x43. The second stick, with six axes and four hats, has 0x3F + 0x3C0 = 0x3FF.
  EXPECT_EQ(a.flags, 0x43);
  EXPECT_EQ(a.num_buttons, 4);
  // Half of SDL's span from -32768 to 32767: 65535 / 2 = 32767.5. An axis the stick lacks, such as
  // index 2 here, has a half range of 0.
  EXPECT_FLOAT_EQ(a.half_range[0], 32767.5f);
  EXPECT_FLOAT_EQ(a.half_range[2], 0.0f);
  EXPECT_FLOAT_EQ(a.deadzone, 0.2f);
  EXPECT_EQ(b.id, 1);
  EXPECT_EQ(b.flags, 0x3FF);
  EXPECT_EQ(b.num_buttons, 32) << "button counts are capped at 32";

  // The first joystick's inputs carry no prefix. Later ones get their slot number less one, so
  // slot 3 gives "J2:".
  EXPECT_STREQ(controller_->get_binding_text(CTI_JOY_AXIS, 2, CT_X_AXIS), "X-axis");
  EXPECT_STREQ(controller_->get_binding_text(CTI_JOY_AXIS, 3, CT_X_AXIS), "J2:X-axis");

  // Defaults bind to the first stick that has the input: V axis and hats 2-4 only on the second.
  int types[2];
  EXPECT_EQ(ctlr_BindingSlot(binding_value(*controller_, CFN_HEADING_AXIS, types), 0), 2);
  EXPECT_EQ(ctlr_BindingSlot(binding_value(*controller_, CFN_VERTICAL_THRUST_AXIS, types), 0), 3);
  EXPECT_EQ(ctlr_BindingSlot(binding_value(*controller_, CFN_UP_THRUST_BUTTON, types), 0), 2);
  EXPECT_EQ(ctlr_BindingSlot(binding_value(*controller_, CFN_FIRE_PRIMARY_BUTTON, types), 0), 2);
  // Elements count from 1, so a button number equal to num_buttons is still on the stick.
  EXPECT_EQ(ctlr_BindingSlot(binding_value(*controller_, CFN_COUNTERMEASURE_USE_BUTTON, types), 0), 2)
      << "button 4 of a four-button stick";
}

// Starts with an empty table and binds the rows by hand. The search runs up from slot 2 and stops
// at the first stick that has the input, so "One" wins wherever both sticks qualify.
TEST_F(ControllerTest, DefaultBindingsFindTheFirstSlotWithTheInput) {
  start({{1, 1, 0, "One"}, {2, 3, 2, "Two"}});
  struct Case {
    controller_function f;
    uint8_t slot0;
  };
  // The ids equal the row numbers, so a failure message names its row. Axis 7 shows why the axis
  // number needs a range check: tested as a plain flag bit it would be bit 6, which "Two" has set
  // for its first hat, and the axis would bind to slot 3.
  const Case cases[] = {
      {fn(0, CTF_ANALOG, CTI_JOY_AXIS, 0), CTLR_NO_SLOT},  // element 0: none
      {fn(1, CTF_ANALOG, CTI_JOY_AXIS, 1), 2},             // X: every stick has it
      {fn(2, CTF_ANALOG, CTI_JOY_AXIS, 3), CTLR_NO_SLOT},  // Z: none has it
      {fn(3, CTF_ANALOG, CTI_JOY_AXIS, 7), CTLR_NO_SLOT},  // no such axis (bit 6 is a hat)
      {fn(4, CTF_DIGITAL, CTI_JOY_POV, JOYPOV_UP), 3},     // first hat: only "Two"
      {fn(5, CTF_DIGITAL, CTI_JOY_POV2, JOYPOV_UP), 3},    // second hat
      {fn(6, CTF_DIGITAL, CTI_JOY_POV3, JOYPOV_UP), CTLR_NO_SLOT},
      {fn(7, CTF_DIGITAL, CTI_JOY_BUTTON, 1), 2},  // the one-button stick's trigger
      {fn(8, CTF_DIGITAL, CTI_JOY_BUTTON, 3), 3},
      {fn(9, CTF_DIGITAL, CTI_JOY_BUTTON, 4), CTLR_NO_SLOT},
      {fn(10, CTF_DIGITAL, CTI_JOY_BUTTON, 0), CTLR_NO_SLOT},
      {fn(11, CTF_DIGITAL, CTI_KEY, KEY_A), CTLR_KEYBOARD_SLOT},
      {fn(12, CTF_ANALOG, CTI_MOUSE_AXIS, 2), CTLR_MOUSE_SLOT},
      {fn(13, CTF_DIGITAL, CTI_MOUSE_BUTTON, 3), CTLR_MOUSE_SLOT},
      {fn(14, CTF_DIGITAL, CTI_MOUSE_BUTTON, 4), CTLR_NO_SLOT},  // outside the button mask
      {fn(15, CTF_DIGITAL, CTI_MOUSE_BUTTON, 0), CTLR_NO_SLOT},
      {fn(16, CTF_DIGITAL, 10, 1), CTLR_NO_SLOT},               // unknown type
      {fn(17, CTF_DIGITAL, CTI_JOY_BUTTON, 40), CTLR_NO_SLOT},  // above 32
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controller_->bind_function(c.f), c.f.id);
    uint32_t value = binding_value(*controller_, c.f.id);
    EXPECT_EQ(ctlr_BindingSlot(value, 0), c.slot0) << "function " << c.f.id;
    // An input that finds no slot must not keep its element. The row for axis 3, for example,
    // reads back as element 0 with slot 255.
    if (c.slot0 == CTLR_NO_SLOT) {
      EXPECT_EQ(ctlr_BindingElement(value, 0), 0) << "function " << c.f.id;
    }
  }
  // Ids outside 0 .. 254 are ignored.
  EXPECT_EQ(controller_->bind_function(fn(255, CTF_DIGITAL, CTI_KEY, KEY_A)), 255);
  // The id comes back even when the row was ignored, so the return value does not tell whether a
  // binding was made.
  EXPECT_EQ(controller_->bind_function(fn(-4, CTF_DIGITAL, CTI_KEY, KEY_A)), -4);
}

// Function 7 is first bound with the CTF_DOWN_TIME format, so that the end of the test can show
// that storing packed values leaves the format alone.
TEST_F(ControllerTest, PackedBindingsAreStoredByTheRules) {
  start({{2, 4, 1}});
  controller_->bind_function(fn(7, CTF_DOWN_TIME, CTI_JOY_BUTTON, 1));
  struct Case {
    int types[2];
    uint32_t value;
    uint32_t stored;
  };
  // The arguments of ctlr_PackBinding are element 0, element 1, slot 0, slot 1. Slots 32 and 200
  // are out of range, which clears the slot to 255 and the element to 0. Keys go to slot 0
  // whatever slot was given. Numbers are held to the limits of their type and not to the device:
  // button 32 passes and 33 does not, and the fourth hat passes, although the stick in slot 2 has
  // one hat.
  const Case cases[] = {
      {{CTI_JOY_BUTTON, CTI_JOY_AXIS}, ctlr_PackBinding(3, 2, 2, 2), ctlr_PackBinding(3, 2, 2, 2)},
      {{CTI_JOY_BUTTON, CTI_JOY_AXIS}, ctlr_PackBinding(3, 2, 32, 200), ctlr_PackBinding(0, 0, 255, 255)},
      {{CTI_KEY, CTI_KEY}, ctlr_PackBinding(KEY_A, KEY_B, 7, 255), ctlr_PackBinding(KEY_A, KEY_B, 0, 0)},
      {{CTI_JOY_BUTTON, CTI_MOUSE_BUTTON}, ctlr_PackBinding(33, 32, 2, 1), ctlr_PackBinding(0, 32, 255, 1)},
      {{0, 12}, ctlr_PackBinding(1, 1, 2, 2), ctlr_PackBinding(0, 0, 255, 255)},
      {{CTI_JOY_POV4, CTI_JOY_AXIS}, ctlr_PackBinding(0xC0, 9, 2, 255), ctlr_PackBinding(0xC0, 0, 2, 255)},
  };
  // The rows overwrite the same function one after another, so a row also shows that nothing of
  // the previous binding is left behind.
  for (const Case& c : cases) {
    const uint8_t flags[2] = {1, 0};
    controller_->set_function_binding(7, c.types, c.value, flags);
    int types[2];
    uint8_t got_flags[2];
    EXPECT_EQ(binding_value(*controller_, 7, types, got_flags), c.stored) << std::hex << c.value;
    // Types are stored as given, even one like 12 that has no meaning and leaves its input
    // unbound.
    EXPECT_EQ(types[0], c.types[0]);
    EXPECT_EQ(types[1], c.types[1]);
    EXPECT_EQ(got_flags[0], 1);
  }
  // The value format and the enabled byte stay; bad ids change nothing.
  const int keys[2] = {CTI_KEY, CTI_NONE};
  // A null flags pointer is accepted. The id 255 in the next call is outside the table, so KEY_A
  // must stay bound, which the key press below confirms.
  controller_->set_function_binding(7, keys, ctlr_PackBinding(KEY_A, 0, 0, 255), nullptr);
  controller_->set_function_binding(255, keys, ctlr_PackBinding(KEY_B, 0, 0, 255), nullptr);
  EXPECT_EQ(packet(7).format, CTF_DOWN_TIME);
  press(SDLK_a);
  EXPECT_EQ(packet(7).flags & CTPK_ACTIVE, CTPK_ACTIVE);
}

TEST_F(ControllerTest, BindingTextNamesInputs) {
  // No joystick is attached: the text depends on type, slot and element alone, so a slot that is
  // not in use can still be named.
  start({});
  struct Case {
    int type;
    uint8_t slot, element;
    const char* text;  // null: no text
  };
  // An element out of range leaves out the input's name but keeps the prefix, so axis 9 gives
  // "J2:" in slot 3, while button 33 gives an empty text in slot 2. Hats after the first add their
  // index, so the fourth ends in 3. A slot out of range gives null instead of a text.
  const Case cases[] = {
      {CTI_JOY_AXIS, 2, 1, "X-axis"},
      {CTI_JOY_AXIS, 0, 6, "V-axis"},
      {CTI_JOY_AXIS, 5, 4, "J4:R-axis"},
      {CTI_JOY_AXIS, 2, 0, ""},
      {CTI_JOY_AXIS, 3, 9, "J2:"},
      {CTI_JOY_BUTTON, 2, 5, "btn5"},
      {CTI_JOY_BUTTON, 31, 32, "J30:btn32"},
      {CTI_JOY_BUTTON, 2, 33, ""},
      {CTI_JOY_POV, 2, JOYPOV_UP, "pov-U"},
      {CTI_JOY_POV, 3, JOYPOV_LEFT, "J2:pov-L"},
      {CTI_JOY_POV2, 4, JOYPOV_RIGHT, "J3:pov-R1"},
      {CTI_JOY_POV4, 2, JOYPOV_DOWN, "pov-D3"},
      {CTI_JOY_POV, 2, 0x20, ""},
      {CTI_MOUSE_AXIS, 1, 1, "mse-X"},
      {CTI_MOUSE_AXIS, 1, 2, "mse-Y"},
      {CTI_MOUSE_AXIS, 1, 3, "msewheel"},
      {CTI_MOUSE_AXIS, 1, 13, ""},
      {CTI_MOUSE_BUTTON, 1, 1, "mse-1"},
      {CTI_MOUSE_BUTTON, 1, 9, ""},
      {0, 2, 1, ""},
      {10, 2, 1, ""},
      {CTI_JOY_AXIS, 255, 1, nullptr},
  };
  for (const Case& c : cases) {
    // The text sits in a buffer that later calls write over, so it has to be compared or copied
    // before the next call.
    const char* text = controller_->get_binding_text(c.type, c.slot, c.element);
    if (!c.text) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text) << "type " << c.type << " slot " << int(c.slot) << " element " << int(c.element);
  }
  // Key names are not made here: the shared buffer comes back as the last call left it.
  controller_->get_binding_text(CTI_JOY_BUTTON, 2, 7);
  EXPECT_STREQ(controller_->get_binding_text(CTI_KEY, 0, KEY_A), "btn7");
}

// The steps build on each other: a stick, hat or button stays as it was set until the test moves
// it again, and a change reaches the controller with the next frame().
TEST_F(ControllerTest, DetectInputFindsWhatTheUserMoves) {
  start({{6, 4, 2, "A"}, {2, 4, 0, "B"}});
  frame(0);  // the first poll only takes the time
  EXPECT_EQ(controller_->detect_input(CTI_JOY_AXIS), CTLR_NOTHING_DETECTED);

  // Axes: V .. X in each stick, sticks in order, the last qualifying one wins.
  set_axis(0, 2, 32767);
  set_axis(0, 0, -32768);
  frame(16);
  // The result holds 0xFF in the top byte, the slot in bits 16 to 23 and the element in the low
  // byte. Axes 3 and 1 are both at full deflection, and axis 1 is tested last.
  EXPECT_EQ(controller_->detect_input(CTI_JOY_AXIS), 0xFF000000u | 2 << 16 | 1);
  set_axis(1, 1, 32767);
  frame(16);
  // The first stick is still deflected, yet the second is reported because it is scanned later.
  EXPECT_EQ(controller_->detect_input(CTI_JOY_AXIS), 0xFF000000u | 3 << 16 | 2);

  // Sensitivity sets the threshold: at 1.0 half a deflection (0.5) is enough, above 1.0 it is 0.8.
  set_axis(0, 0, 0);
  set_axis(0, 2, 0);
  set_axis(1, 1, 0);
  set_axis(0, 3, 21000);  // about 0.64 after the 0.2 dead zone
  frame(16);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_AXIS), 0xFF000000u | 2 << 16 | 4);
  controller_->set_axis_sensitivity(CTI_JOY_AXIS, 4, 1.2f);
  // No poll is needed, since the sensitivity counts at the time of the question. Even scaled by
  // 1.2 the deflection stays under the higher threshold: 0.64 * 1.2 is about 0.77, below 0.8.
  EXPECT_EQ(controller_->detect_input(CTI_JOY_AXIS), CTLR_NOTHING_DETECTED);
  set_axis(0, 3, 0);

  // Hats: a diagonal settles on the last test that matches it.
  set_hat(0, 1, SDL_HAT_RIGHTDOWN);
  frame(16);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_POV2), 0xFF000000u | 2 << 16 | JOYPOV_DOWN);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_POV), CTLR_NOTHING_DETECTED);
  // The second hat is still held at right-down. The hat type asked for picks the hat, so the two
  // do not mix.
  set_hat(0, 0, SDL_HAT_LEFTUP);
  frame(16);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_POV), 0xFF000000u | 2 << 16 | JOYPOV_UP);

  // Buttons: pressed and released again.
  set_button(1, 2, true);
  frame(16);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_BUTTON), CTLR_NOTHING_DETECTED) << "still down";
  set_button(1, 2, false);
  frame(16);
  EXPECT_EQ(controller_->detect_input(CTI_JOY_BUTTON), 0xFF000000u | 3 << 16 | 3);

  // Keys: the next queued key code.
  press(SDLK_g);
  EXPECT_EQ(controller_->detect_input(CTI_KEY), static_cast<uint32_t>(KEY_G));
  // The key was taken from the queue by the call before. An empty queue gives 0 here, and a key
  // code comes back bare, without the 0xFF and slot bytes.
  EXPECT_EQ(controller_->detect_input(CTI_KEY), 0u);

  // Mouse buttons: the first slot that went up.
  push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT);
  push_button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT);
  EXPECT_EQ(controller_->detect_input(CTI_MOUSE_BUTTON), 0xFF010000u | 3);
  // Reporting the click used it up, so the same click is not found twice.
  EXPECT_EQ(controller_->detect_input(CTI_MOUSE_BUTTON), CTLR_NOTHING_DETECTED);

  // Mouse axes: 0.9 of full speed on X or Y.
  ddio_MouseGrab = true;
  // Over a 50 ms frame full speed on Y is 0.05 * 240 = 12 counts, so 300 is far past the
  // threshold. The sign does not matter.
  push_motion(0, 0, 0, -300);
  frame(50);
  EXPECT_EQ(controller_->detect_input(CTI_MOUSE_AXIS), 0xFF010000u | 2);
}

TEST_F(ControllerTest, MouseIsSampledEveryFiftyMilliseconds) {
  start({});
  ddio_MouseGrab = true;
  struct Case {
    int ms;
    const char* sampled;  // per poll after the first
  };
  // The time since the last sample restarts at 0 and the excess is dropped. Frames of 16 ms reach
  // 64 on the fourth poll and then need four more, so the second sample is on the eighth. Carrying
  // the 14 ms over would put it on the seventh. A 100 ms frame still takes one sample, not two.
  const Case cases[] = {{17, "..x..x..x"}, {16, "...x...x."}, {50, "xxxxxxxxx"}, {100, "xxxxxxxxx"}};
  for (const Case& c : cases) {
    controller_->resume();
    frame(0);  // the first poll after resume only takes the time
    std::string seen;
    for (int i = 0; i < 9; i++) {
      int before_x;
      controller_->get_mouse_raw(&before_x, nullptr);
      push_motion(0, 0, 1, 0);
      frame(c.ms);
      int x;
      controller_->get_mouse_raw(&x, nullptr);
      // This comparison works because the raw position runs on from sample to sample. A movement
      // per sample would be 1 each time at 50 ms and would look unchanged.
      seen += x != before_x ? 'x' : '.';
    }
    EXPECT_EQ(seen, c.sampled) << c.ms << " ms frames";
  }
}

TEST_F(ControllerTest, SuspendStopsPollingAndResumeRestartsTheClock) {
  start({{2, 2, 0}});
  frame(0);
  frame(40);
  EXPECT_FLOAT_EQ(controller_->frame_time(), 0.04f);
  controller_->suspend();
  // Pressed during the pause and held, so the button must be missing from the readings now and
  // show up after resume().
  set_button(0, 0, true);
  frame(40);
  EXPECT_EQ(controller_->get_joystick_raw(nullptr, nullptr), 0u) << "nothing while suspended";
  EXPECT_EQ(controller_->get_mouse_raw(nullptr, nullptr), 0u);
  controller_->mask_controllers(true, true);
  controller_->resume();
  // The frame time is a placeholder of 1.0 until the second poll after resume(), so the 500 ms gap
  // below does not count as one long frame.
  EXPECT_FLOAT_EQ(controller_->frame_time(), 1.0f);
  frame(500);  // takes the stamp only
  EXPECT_FLOAT_EQ(controller_->frame_time(), 1.0f);
  frame(20);
  EXPECT_FLOAT_EQ(controller_->frame_time(), 0.02f);
  int x, y;
  // Bit 0 is button 1. Raw axes are not centred on 0: a stick at rest reads 32767.
  EXPECT_EQ(controller_->get_joystick_raw(&x, &y), 1u);
  EXPECT_EQ(x, 32767);
  EXPECT_EQ(y, 32767);
}

TEST_F(ControllerTest, MaskingJoysticksOffClearsTheirState) {
  start({{2, 2, 1}}, {fn(1, CTF_DOWN_COUNT, CTI_JOY_BUTTON, 1), fn(2, CTF_ANALOG, CTI_JOY_AXIS, 1)});
  frame(0);
  set_button(0, 0, true);
  set_axis(0, 0, 32767);
  frame(16);
  EXPECT_NEAR(read(2), 1.0f, 1e-4);
  // Takes effect at once, without a poll: the press counted by the last frame has not been read
  // yet and must be gone.
  controller_->mask_controllers(false, true);
  EXPECT_FLOAT_EQ(read(1), 0.0f) << "the press was cleared";
  EXPECT_FLOAT_EQ(read(2), 0.0f) << "axes back at the centre";
  frame(16);
  EXPECT_FLOAT_EQ(read(2), 0.0f) << "joysticks are not read while masked off";
  controller_->flush();
  frame(16);
  EXPECT_FLOAT_EQ(read(2), 0.0f) << "flush keeps the masks";
  // The virtual stick has not moved since it was masked off, so the axis and the button are still
  // held and the next poll picks both up again.
  controller_->mask_controllers(true, true);
  frame(16);
  EXPECT_NEAR(read(2), 1.0f, 1e-4);
  EXPECT_FLOAT_EQ(read(1), 1.0f) << "after the reset a held button counts as pressed again";
}

TEST_F(ControllerTest, DeadZonesAndSensitivities) {
  start({{2, 2, 0}, {2, 2, 0}});
  struct Case {
    int joystick;
    float value, stored;
  };
  // Values are limited to 0 .. 0.9. NaN needs a row of its own because comparisons with it are
  // false, so a plain range check could let it through; it must end as 0.
  const Case cases[] = {{0, 0.3f, 0.3f}, {0, 1.5f, 0.9f}, {1, -1.0f, 0.0f}, {1, NAN, 0.0f}, {0, INFINITY, 0.9f}};
  for (const Case& c : cases) {
    controller_->set_controller_deadzone(c.joystick, c.value);
    EXPECT_FLOAT_EQ(controller_->slot_record(2 + c.joystick)->deadzone, c.stored) << c.value;
  }
  controller_->set_controller_deadzone(2, 0.5f);  // no third joystick
  EXPECT_FLOAT_EQ(controller_->slot_record(4)->deadzone, 0.0f);

  controller_->set_axis_sensitivity(CTI_JOY_AXIS, 2, 1.75f);
  // A joystick sensitivity is shared: it goes to every joystick slot, absent ones included. Axis 2
  // is index 1 of the array.
  for (int s = 2; s < CTLR_MAX_SLOTS; s++) EXPECT_FLOAT_EQ(controller_->slot_record(s)->sensitivity[1], 1.75f);
  EXPECT_FLOAT_EQ(controller_->get_axis_sensitivity(CTI_JOY_AXIS, 2), 1.75f);
  controller_->set_axis_sensitivity(CTI_MOUSE_AXIS, 1, 0.5f);
  EXPECT_FLOAT_EQ(controller_->get_axis_sensitivity(CTI_MOUSE_AXIS, 1), 0.5f);
  // Joystick axis 1 keeps its 1.0, so the mouse value set above went to the mouse alone.
  EXPECT_FLOAT_EQ(controller_->slot_record(2)->sensitivity[0], 1.0f);
  // Neither call may store anything: keys have no axis, and axis numbers end at 6. Reading such a
  // sensitivity gives 0, not the neutral 1.0.
  controller_->set_axis_sensitivity(CTI_KEY, 1, 3.0f);
  controller_->set_axis_sensitivity(CTI_JOY_AXIS, 7, 3.0f);
  EXPECT_FLOAT_EQ(controller_->get_axis_sensitivity(CTI_KEY, 1), 0.0f);
  EXPECT_FLOAT_EQ(controller_->get_axis_sensitivity(CTI_JOY_AXIS, 0), 0.0f);
  EXPECT_FLOAT_EQ(controller_->get_extra_value(), 0.0f);
}

}  // namespace
