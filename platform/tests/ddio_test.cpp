// Device layer: start, stop and restart, the fatal missing application object, and the
// executable's own path.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/ddio.h"
#include "platform/joystick.h"
#include "platform/tests/ddio_fixture.h"
#include "platform/timer.h"

namespace {

using DeviceLayerTest = DdioTest;

// A key, a movement and a button press are left pending on purpose, so that the checks after the
// restart would see anything carried over. The 50 ms delay does the same for the timer: had the
// second start reset it, it would read close to 0.
TEST_F(DeviceLayerTest, RestartResetsKeyboardAndMouseButKeepsTheTimer) {
  press(SDLK_a);
  push_motion(0, 0, 25, 25);
  push_button(SDL_MOUSEBUTTONDOWN, 1);
  SDL_Delay(50);
  ddio_Close();
  ddio_Close();  // a second close finds the layer down and does nothing

  ddio_init_info init{app_.get()};
  ASSERT_TRUE(ddio_Init(&init));
  EXPECT_GE(timer_GetSeconds(), 0.045f) << "the timer's start point is set on the first start only";
  EXPECT_EQ(ddio_PopKey(), 0);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_A));
  int x, y;
  EXPECT_EQ(ddio_GetMousePos(&x, &y), 0u);
  EXPECT_EQ(x, kWidth / 2);
  EXPECT_EQ(y, kHeight / 2);
  EXPECT_EQ(ddio_GetMouseButtonDownCount(0), 0);
}

TEST_F(DeviceLayerTest, CloseStopsTheKeyboard) {
  press(SDLK_a);
  ddio_Close();
  // The layer is down at this point, so the key pressed before the close must survive both the
  // close and this flush.
  ddio_FlushKeyboard();
  EXPECT_EQ(ddio_PopKey(), KEY_A) << "a flush does nothing while the keyboard is down";
  ddio_init_info init{app_.get()};
  ASSERT_TRUE(ddio_Init(&init));
}

TEST_F(DeviceLayerTest, InitWithoutApplicationObjectIsFatal) {
  // In this style the child runs the test binary afresh up to the death statement instead of
  // carrying on from a bare fork, which matters once SDL has started threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The fixture has already started the layer. Closing it makes the calls below go through a real
  // start.
  ddio_Close();
  EXPECT_EXIT(
      {
        ddio_init_info init{nullptr};
        ddio_Init(&init);
      },
      ::testing::ExitedWithCode(1), "Failed to initialize keyboard system.");
  // A null info pointer ends the same way as an info without an application object.
  EXPECT_EXIT(ddio_Init(nullptr), ::testing::ExitedWithCode(1), "Failed to initialize keyboard system.");
}

TEST_F(DeviceLayerTest, InternalCloseForgetsTheApplication) {
  ddio_InternalClose();
  // With no application to ask for a window size, the reset falls back to a size of 0 by 0.
  ddio_ResetMouse();
  int r, b;
  ddio_GetMouseLimits(nullptr, nullptr, &r, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(b, 0);
}

TEST(DeviceLayerPaths, BinaryPathIsTheRunningExecutable) {
  char expected[PATH_MAX + 1] = {};
  // readlink() writes no terminator, so the buffer is zeroed and has one byte more than the call
  // may fill.
  ASSERT_GT(readlink("/proc/self/exe", expected, PATH_MAX), 0);

  char path[260];
  // The filler makes a missing terminator visible, as zeroes would hide it.
  memset(path, 'x', sizeof path);
  ASSERT_TRUE(ddio_GetBinaryPath(path));
  EXPECT_STREQ(path, expected);

  // A buffer too short for the whole path is a failure, never a cut path.
  std::string exact = expected;
  // A buffer of exactly the path's length has no room for the terminator and must fail. One byte
  // more is the smallest that works.
  std::string small(exact.size(), 'x');
  EXPECT_FALSE(ddio_GetBinaryPath(small.data(), static_cast<int>(small.size())));
  std::string fits(exact.size() + 1, 'x');
  EXPECT_TRUE(ddio_GetBinaryPath(fits.data(), static_cast<int>(fits.size())));
  EXPECT_EQ(std::string(fits.c_str()), exact);
  EXPECT_FALSE(ddio_GetBinaryPath(nullptr));
  EXPECT_FALSE(ddio_GetBinaryPath(path, 0));
}

}  // namespace
