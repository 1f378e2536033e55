// Mouse: position and movement with and without the grab, clamping, button slots, wheel notches,
// the event queue and the slot names, all fed through the event filter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>

#include "platform/ddio.h"
#include "platform/tests/ddio_fixture.h"

using ::testing::ElementsAre;

namespace {

using MouseTest = DdioTest;

// The window size from the application object sets both the start position and the limits. Right
// and bottom are one past the last position the pointer can take, while left and top are 0.
TEST_F(MouseTest, ResetCentresInTheApplicationWindow) {
  int x, y, dx, dy, l, t, r, b, zmin, zmax;
  EXPECT_EQ(ddio_GetMousePos(&x, &y, &dx, &dy), 0u);
  EXPECT_EQ(x, kWidth / 2);
  EXPECT_EQ(y, kHeight / 2);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  ddio_GetMouseLimits(&l, &t, &r, &b, &zmin, &zmax);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, kWidth);
  EXPECT_EQ(b, kHeight);
  EXPECT_EQ(zmin, 0);
  EXPECT_EQ(zmax, 10);

  // A window of odd size centres on the integer halves.
  app_->set_window_size(0, 0, 801, 599);
  // The reset is the step that takes up the changed window: 801 / 2 gives 400 and 599 / 2 gives
  // 299, both rounded down.
  ddio_ResetMouse();
  ddio_GetMousePos(&x, &y);
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 299);
}

TEST_F(MouseTest, GrabbedMotionIsRelativeAndKeepsOnlyTheLastMovement) {
  ddio_MouseGrab = true;
  EXPECT_EQ(push_motion(0, 0, 10, 5), 0) << "motion never reaches SDL's queue";
  // The position adds up both events, 10 + 3 = 13 and 5 - 2 = 3, while the movement read below is
  // the second event's alone.
  push_motion(0, 0, 3, -2);
  int x, y, dx, dy;
  ddio_GetMousePos(&x, &y, &dx, &dy);
  EXPECT_EQ(x, kWidth / 2 + 13);
  EXPECT_EQ(y, kHeight / 2 + 3);
  EXPECT_EQ(dx, 3);
  EXPECT_EQ(dy, -2);
  // A null pointer skips that output, so the movement can be read without the position.
  ddio_GetMousePos(nullptr, nullptr, &dx, &dy);
  EXPECT_EQ(dx, 0) << "a read uses the movement up";
  EXPECT_EQ(dy, 0);
}

TEST_F(MouseTest, GrabbedMotionIsClampedToTheLimits) {
  ddio_MouseGrab = true;
  struct Case {
    int xrel, yrel, x, y;
  };
  // The cases run on one pointer with no reset between them, so each starts where the one before
  // ended. The third expects x at kWidth - 1 because the second pushed it there. In the fifth, y
  // stands at kHeight - 1 when INT_MAX is added, a sum that does not fit an int, so the clamp has
  // to cope with that before it stores the result. Reordering the rows changes the expected
  // values.
  const Case cases[] = {
      {-10000, 0, 0, kHeight / 2},         {10000, 0, kWidth - 1, kHeight / 2}, {0, -10000, kWidth - 1, 0},
      {0, 10000, kWidth - 1, kHeight - 1}, {INT_MIN, INT_MAX, 0, kHeight - 1},  {INT_MAX, INT_MIN, kWidth - 1, 0},
  };
  for (const Case& c : cases) {
    push_motion(0, 0, c.xrel, c.yrel);
    int x, y, dx;
    ddio_GetMousePos(&x, &y, &dx);
    EXPECT_EQ(x, c.x) << c.xrel << "," << c.yrel;
    EXPECT_EQ(y, c.y) << c.xrel << "," << c.yrel;
    EXPECT_EQ(dx, c.xrel) << "the movement is the event's, not what the clamp allowed";
  }
}

TEST_F(MouseTest, UngrabbedMotionTakesThePointerPosition) {
  ddio_MouseGrab = false;
  // The relative amounts of 999 must have no effect here. The movement is the new position less
  // the previous one, which is still the centre.
  push_motion(100, 50, 999, 999);
  int x, y, dx, dy;
  ddio_GetMousePos(&x, &y, &dx, &dy);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(dx, 100 - kWidth / 2);
  EXPECT_EQ(dy, 50 - kHeight / 2);

  // The movement is taken from the pointer position before clamping: 700 - 100 = 600 and -5 - 50 =
  // -55, although y itself stops at 0.
  push_motion(700, -5, 0, 0);
  ddio_GetMousePos(&x, &y, &dx, &dy);
  EXPECT_EQ(x, kWidth - 1);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(dx, 600);
  EXPECT_EQ(dy, -55);
}

TEST_F(MouseTest, JoystickBallMovesByHundredths) {
  // The division by 100 drops the fraction towards zero: -150 gives -1, not -2, and 250 gives 2.
  EXPECT_EQ(push_ball(-150, 250), 0) << "joystick-ball motion never reaches SDL's queue";
  int x, y, dx, dy;
  ddio_GetMousePos(&x, &y, &dx, &dy);
  EXPECT_EQ(x, kWidth / 2 - 1);
  EXPECT_EQ(y, kHeight / 2 + 2);
  EXPECT_EQ(dx, -1);
  EXPECT_EQ(dy, 2);
  // Less than a whole hundred in either direction comes to 0, so the position stays as it was.
  push_ball(99, -99);
  ddio_GetMousePos(&x, &y);
  EXPECT_EQ(x, kWidth / 2 - 1);
  EXPECT_EQ(y, kHeight / 2 + 2);
}

TEST_F(MouseTest, ButtonsDriveTheirSlots) {
  struct Case {
    int sdl_button;
    int slot;
  };
  // Slots do not follow SDL's numbers past the third button: 4, 5 and 6 go to slots 5, 6 and 7.
  // Slot 4 is left out because a wheel notch up reports there.
  const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 5}, {5, 6}, {6, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sdl_button);
    EXPECT_EQ(push_button(SDL_MOUSEBUTTONDOWN, c.sdl_button), 0);
    EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), 1u << c.slot);
    EXPECT_EQ(push_button(SDL_MOUSEBUTTONUP, c.sdl_button), 0);
    EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), 0u);
    // Reading the button mask leaves the event queue alone, so both events are still waiting. A
    // press is the slot plus MOUSE_EVENT_DOWN, a release is the bare slot.
    EXPECT_THAT(drain_mouse_events(), ElementsAre(c.slot + MOUSE_EVENT_DOWN, c.slot));
    EXPECT_EQ(ddio_GetMouseButtonDownCount(c.slot), 1);
    EXPECT_EQ(ddio_GetMouseButtonUpCount(c.slot), 1);
    // The read two lines above used the count up, so a second read finds 0.
    EXPECT_EQ(ddio_GetMouseButtonDownCount(c.slot), 0);
  }
  // Buttons past the sixth are consumed and ignored.
  EXPECT_EQ(push_button(SDL_MOUSEBUTTONDOWN, 7), 0);
  EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), 0u);
  EXPECT_TRUE(drain_mouse_events().empty());
}

TEST_F(MouseTest, WheelNotchesArePressAndRelease) {
  // SDL sends no release for a notch, so this one event has to produce both halves: 0x10004 is the
  // press of slot 4 and 4 its release.
  EXPECT_EQ(push_wheel(1), 0);
  EXPECT_THAT(drain_mouse_events(), ElementsAre(0x10004, 4));
  EXPECT_EQ(ddio_GetMouseButtonDownCount(4), 1);
  EXPECT_EQ(ddio_GetMouseButtonUpCount(4), 1);
  EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), MOUSE_WHEEL_UP) << "the flag stays until read";
  EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), 0u);

  // The sign picks the slot and the size is ignored: three notches in one event make one press and
  // one release.
  push_wheel(-3);
  EXPECT_THAT(drain_mouse_events(), ElementsAre(0x10005, 5));
  EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), MOUSE_WHEEL_DOWN);

  push_wheel(0);
  EXPECT_TRUE(drain_mouse_events().empty());
  EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), 0u);

  // Button 4 and a notch down report through the same slot.
  ddio_GetMouseButtonDownCount(5);
  // The read above takes away the press that the -3 notch left in slot 5. Without it the count
  // below would be 3.
  push_button(SDL_MOUSEBUTTONDOWN, 4);
  push_wheel(-1);
  EXPECT_EQ(ddio_GetMouseButtonDownCount(5), 2);
}

TEST_F(MouseTest, FullEventQueueKeepsFifteenButStillChangesTheButtons) {
  // Eight pairs make 16 events and the press of button 3 makes 17, more than the queue holds. The
  // counts and the button mask are kept apart from the queue, so they still show all of them.
  for (int i = 0; i < 8; i++) {
    push_button(SDL_MOUSEBUTTONDOWN, 1);
    push_button(SDL_MOUSEBUTTONUP, 1);
  }
  push_button(SDL_MOUSEBUTTONDOWN, 3);
  EXPECT_EQ(drain_mouse_events().size(), 15u);
  EXPECT_EQ(ddio_GetMouseButtonDownCount(0), 8);
  EXPECT_EQ(ddio_GetMouseButtonUpCount(0), 8);
  EXPECT_EQ(ddio_GetMousePos(nullptr, nullptr), MOUSE_RB);
}

TEST_F(MouseTest, EventQueueOperations) {
  int slot = -1;
  bool down = false;
  EXPECT_FALSE(ddio_GetMouseEvent(&slot, &down));
  push_button(SDL_MOUSEBUTTONDOWN, 3);
  ASSERT_TRUE(ddio_GetMouseEvent(&slot, &down));
  EXPECT_EQ(slot, 2);
  EXPECT_TRUE(down);

  // Raw values use the queue's own form, so 0x10003 is a press of slot 3 and 3 its release. They
  // come back in the order pushed, and a null pointer adds nothing.
  int raw = 0x10003;
  ddio_PushMouseEvent(&raw);
  raw = 3;
  ddio_PushMouseEvent(&raw);
  ddio_PushMouseEvent(nullptr);
  EXPECT_THAT(drain_mouse_events(), ElementsAre(0x10003, 3));

  push_button(SDL_MOUSEBUTTONUP, 3);
  ddio_ClearMouseEvents();
  // Null outputs are accepted here too, so the call can serve as a plain test for an empty queue.
  EXPECT_FALSE(ddio_GetMouseEvent(nullptr, nullptr));
}

TEST_F(MouseTest, FlushClearsButtonsButKeepsPositionAndFlags) {
  // The expected x of centre + 7 needs the grab on, since without it the pointer would go to 0.
  // The test sets no grab itself and relies on the state the fixture leaves.
  push_motion(0, 0, 7, 0);
  push_button(SDL_MOUSEBUTTONDOWN, 1);
  ddio_FlushMouseButtons();
  EXPECT_TRUE(drain_mouse_events().empty());
  EXPECT_EQ(ddio_GetMouseButtonDownCount(0), 0);
  EXPECT_EQ(ddio_GetMouseButtonHeldTime(0), 0.0f);
  int x, dx;
  // The flush empties the queue, the counts and the held time, but the mask still shows the left
  // button down and the movement is still unread.
  EXPECT_EQ(ddio_GetMousePos(&x, nullptr, &dx), MOUSE_LB);
  EXPECT_EQ(x, kWidth / 2 + 7);
  EXPECT_EQ(dx, 7);
}

TEST_F(MouseTest, ButtonHeldTime) {
  push_button(SDL_MOUSEBUTTONDOWN, 1);
  SDL_Delay(30);
  // This read happens with the button still down, so it must report the running time and not wait
  // for the release.
  float first = ddio_GetMouseButtonHeldTime(0);
  SDL_Delay(30);
  push_button(SDL_MOUSEBUTTONUP, 1);
  // Time held up to the release stays readable afterwards, and this read uses it up, so the next
  // gives 0. The bounds sit a little under the 30 ms delay and have no upper limit, so a slow
  // machine does not fail the test.
  float second = ddio_GetMouseButtonHeldTime(0);
  EXPECT_GE(first, 0.025f);
  EXPECT_GE(second, 0.025f);
  EXPECT_EQ(ddio_GetMouseButtonHeldTime(0), 0.0f);
}

TEST_F(MouseTest, SlotsOutsideTheTableReadZero) {
  // Slot 0 now has a press to report. A bad slot number that was clamped or wrapped to 0 would
  // read 1 below instead of 0.
  push_button(SDL_MOUSEBUTTONDOWN, 1);
  for (int slot : {-1, 8, 1000, INT_MIN}) {
    EXPECT_EQ(ddio_GetMouseButtonDownCount(slot), 0) << slot;
    EXPECT_EQ(ddio_GetMouseButtonUpCount(slot), 0) << slot;
    EXPECT_EQ(ddio_GetMouseButtonHeldTime(slot), 0.0f) << slot;
    EXPECT_STREQ(ddio_MouseButtonName(slot), "") << slot;
  }
}

TEST_F(MouseTest, LimitsAndCaps) {
  ddio_MouseGrab = true;
  ddio_SetMouseLimits(50, 60, 200, 100);
  int l, t, r, b;
  ddio_GetMouseLimits(&l, &t, &r, &b);
  EXPECT_EQ(l, 0) << "left and top are always 0";
  EXPECT_EQ(t, 0);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(b, 100);
  // A movement of nothing is enough to bring the pointer inside the new limits. The centre it
  // started from lies beyond both, so it lands on the last positions, 199 and 99.
  push_motion(0, 0, 0, 0);
  int x, y;
  ddio_GetMousePos(&x, &y);
  EXPECT_EQ(x, 199);
  EXPECT_EQ(y, 99);

  int buttons = 0, axes = 0;
  EXPECT_EQ(ddio_GetMouseCaps(&buttons, &axes), 7);
  EXPECT_EQ(buttons, 6);
  EXPECT_EQ(axes, 2);
}

TEST(MouseNames, SlotAndInputNames) {
  // The names go by slot, not by SDL button: button 4 reports through slot 5 and so reads as
  // "msew-d". Slots 6 and 7 do take buttons but have no name.
  const char* buttons[] = {"mse-1", "mse-2", "mse-3", "mse-4", "msew-u", "msew-d", "", ""};
  for (int s = 0; s < 8; s++) EXPECT_STREQ(ddio_MouseButtonName(s), buttons[s]) << s;
  // Two axes and the wheel come first, so a button slot sits three places further on: slot 4,
  // "msew-u", is input 7.
  const char* inputs[] = {"mse-X", "mse-Y",  "msewheel", "mse-1", "mse-2", "mse-3",
                          "mse-4", "msew-u", "msew-d",   "",      "",      ""};
  for (int i = 0; i < 12; i++) EXPECT_STREQ(ddio_MouseInputName(i), inputs[i]) << i;
  EXPECT_STREQ(ddio_MouseInputName(-1), "");
  EXPECT_STREQ(ddio_MouseInputName(12), "");
}

TEST(MouseGrab, GetAndSet) {
  // The grab flag is a global and this test has no fixture to reset it, so the old value is saved
  // and put back for the tests that follow.
  bool saved = ddio_GetMouseGrab();
  ddio_SetMouseGrab(!saved);
  EXPECT_EQ(ddio_MouseGrab, !saved);
  ddio_SetMouseGrab(saved);
  EXPECT_EQ(ddio_GetMouseGrab(), saved);
}

}  // namespace
