// Joysticks through SDL's virtual joysticks: description, axes, hats, buttons, names, the
// "-joystick" choice, and reading closed or unknown slots.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/args.h"
#include "platform/ddio.h"
#include "platform/joystick.h"
#include "platform/tests/virtual_joystick.h"

namespace {

// Sets up virtual joysticks for the joystick service to find. The test keeps a handle of its own
// for each stick to move it, while the service opens the same device separately. Tear-down closes
// the service first, then the test's handles, then detaches the devices, and last shuts SDL down
// and clears the arguments.
class JoystickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test holds its own reference on the subsystem, so the virtual joysticks outlive the
    // service's start and stop.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Joysticks already present on the machine take the first indices, so the test's own start at
    // this number.
    base_ = SDL_NumJoysticks();
  }
  void TearDown() override {
    joy_Close();
    for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
    // Detaching a device moves the later ones down, so the loop goes from the highest index to the
    // lowest and skips none.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    SDL_Quit();
    // Some tests set a joystick option, which would otherwise narrow the choice in the next one.
    ResetArgs();
  }

  // Attaches a virtual joystick and opens a handle of the test's own to move it.
  int attach(const VirtualStick& v) {
    // SDL's device index doubles as the service's slot number, so tests pass it straight to the
    // joy_ functions.
    int index = -1;
    handles_.push_back(AttachVirtualStick(v, &index));
    return index;
  }
  SDL_Joystick* handle(size_t n) { return handles_.at(n); }

  int base_ = 0;
  std::vector<SDL_Joystick*> handles_;
};

TEST_F(JoystickTest, TwoAxisStickIsDescribedAndRead) {
  // The numbers are axes, buttons and hats, in that order.
  int slot = attach({2, 4, 0, "Flight Stick"});
  ASSERT_TRUE(joy_Init());
  ASSERT_TRUE(joy_IsPresent(slot));

  joystick_info info;
  joy_GetInfo(slot, &info);
  EXPECT_STREQ(info.name, "Flight Stick");
  EXPECT_EQ(info.caps, JOY_CAP_X | JOY_CAP_Y);
  EXPECT_EQ(info.num_btns, 4);
  EXPECT_EQ(info.axis_min[0], -32767);
  EXPECT_EQ(info.axis_max[0], 32768);
  EXPECT_EQ(info.axis_min[1], -32767);
  EXPECT_EQ(info.axis_max[1], 32768);
  for (int a = 2; a < JOY_MAX_AXES; a++) {
    EXPECT_EQ(info.axis_min[a], 0);
    EXPECT_EQ(info.axis_max[a], 0);
  }

  SDL_JoystickSetVirtualAxis(handle(0), 0, -32768);
  SDL_JoystickSetVirtualAxis(handle(0), 1, 12345);
  SDL_JoystickSetVirtualButton(handle(0), 0, SDL_PRESSED);
  SDL_JoystickSetVirtualButton(handle(0), 3, SDL_PRESSED);
  // Virtual changes become readable only after SDL has updated its joystick state, which pumping
  // does. Other tests call SDL_JoystickUpdate() for the same effect.
  ddio_PumpEvents();

  joystick_position pos;
  joy_ReadPosition(slot, &pos);
  EXPECT_EQ(pos.x, -32768);
  EXPECT_EQ(pos.y, 12345);
  EXPECT_EQ(pos.z, 0);
  EXPECT_EQ(pos.v, 0);
  // Buttons 0 and 3 set bits 1 and 8, which makes 9.
  EXPECT_EQ(pos.buttons, 0x9u);
  for (uint32_t hat : pos.hats) EXPECT_EQ(hat, 0u) << "a stick without hats reads 0";

  // The offset form adds 0x7FFF, or 32767, to each axis: -32768 becomes -1, 12345 becomes 45112,
  // and an axis the stick lacks goes from 0 to 32767.
  joy_ReadPositionOffset(slot, &pos);
  EXPECT_EQ(pos.x, -1);
  EXPECT_EQ(pos.y, 12345 + 0x7FFF);
  EXPECT_EQ(pos.z, 0x7FFF);
}

TEST_F(JoystickTest, AxisCountsGiveCapabilityBits) {
  // Each axis adds one bit from the bottom, so 5 axes give 0x1F. Six is the limit, and 9 axes
  // still give 0x3F.
  const std::pair<int, uint32_t> cases[] = {{0, 0x00}, {1, 0x01}, {3, 0x07}, {4, 0x0F},
                                            {5, 0x1F}, {6, 0x3F}, {9, 0x3F}};
  for (auto [axes, caps] : cases) attach({axes, 0, 0, "axes"});
  ASSERT_TRUE(joy_Init());
  for (size_t i = 0; i < std::size(cases); i++) {
    joystick_info info;
    joy_GetInfo(base_ + static_cast<int>(i), &info);
    EXPECT_EQ(info.caps, cases[i].second) << cases[i].first << " axes";
  }
}

TEST_F(JoystickTest, AllSixAxesAreRead) {
  int slot = attach({8, 0, 0, "six"});
  ASSERT_TRUE(joy_Init());
  // Each axis gets a value of its own, so a swapped pair would show. The last two, 7000 and 8000,
  // have no field to go to.
  for (int a = 0; a < 8; a++) SDL_JoystickSetVirtualAxis(handle(0), a, static_cast<Sint16>(1000 * (a + 1)));
  SDL_JoystickUpdate();
  joystick_position pos;
  joy_ReadPosition(slot, &pos);
  EXPECT_EQ(pos.x, 1000);
  EXPECT_EQ(pos.y, 2000);
  EXPECT_EQ(pos.z, 3000);
  EXPECT_EQ(pos.r, 4000);
  EXPECT_EQ(pos.u, 5000);
  EXPECT_EQ(pos.v, 6000);
}

TEST_F(JoystickTest, HatsReadAsAngles) {
  // Five hats, one more than the service handles.
  int slot = attach({2, 0, 5, "hats"});
  ASSERT_TRUE(joy_Init());
  joystick_info info;
  joy_GetInfo(slot, &info);
  // The hat bits 0x40 to 0x200 follow the six axis bits. A fifth hat would set 0x400, which the
  // next check excludes.
  EXPECT_EQ(info.caps & 0x3C0u, 0x3C0u) << "four hats at most";
  EXPECT_EQ(info.caps & ~0x3FFu, 0u);

  SDL_JoystickSetVirtualHat(handle(0), 0, SDL_HAT_LEFTUP);
  SDL_JoystickSetVirtualHat(handle(0), 1, SDL_HAT_CENTERED);
  SDL_JoystickSetVirtualHat(handle(0), 2, SDL_HAT_RIGHT);
  SDL_JoystickSetVirtualHat(handle(0), 3, SDL_HAT_DOWN);
  SDL_JoystickUpdate();
  joystick_position pos;
  joy_ReadPosition(slot, &pos);
  // A full turn is 256 units, so each eighth is 32 and left-up, seven eighths clockwise from up,
  // is 224. A centred hat reads 255, which is none of the eight directions.
  EXPECT_EQ(pos.hats[0], 224u);
  EXPECT_EQ(pos.hats[1], 255u);
  EXPECT_EQ(pos.hats[2], 64u);
  EXPECT_EQ(pos.hats[3], 128u);

  SDL_JoystickSetVirtualHat(handle(0), 0, SDL_HAT_CENTERED);
  SDL_JoystickUpdate();
  joy_ReadPosition(slot, &pos);
  EXPECT_EQ(pos.hats[0], 255u);
}

TEST(JoystickHats, HatValuesToAngles) {
  // Values that name no direction, such as 5 (up and down together), 15 or -1, give 0, the same as
  // up. Only the centred value gives 255.
  const std::pair<int, uint32_t> cases[] = {
      {SDL_HAT_CENTERED, 255},
      {SDL_HAT_UP, 0},
      {SDL_HAT_RIGHTUP, 32},
      {SDL_HAT_RIGHT, 64},
      {SDL_HAT_RIGHTDOWN, 96},
      {SDL_HAT_DOWN, 128},
      {SDL_HAT_LEFTDOWN, 160},
      {SDL_HAT_LEFT, 192},
      {SDL_HAT_LEFTUP, 224},
      {5, 0},
      {15, 0},
      {-1, 0},
  };
  for (auto [hat, angle] : cases) EXPECT_EQ(joy_HatToAngle(hat), angle) << hat;
}

TEST_F(JoystickTest, ButtonsPastTheThirtySecondAreIgnored) {
  int slot = attach({2, 40, 0, "many buttons"});
  ASSERT_TRUE(joy_Init());
  joystick_info info;
  joy_GetInfo(slot, &info);
  EXPECT_EQ(info.num_btns, 32);
  // Buttons 1 and 31 make 0x2 and 0x80000000. If the numbers wrapped at 32, buttons 32 and 39
  // would show up as bits 0 and 7.
  for (int b : {1, 31, 32, 39}) SDL_JoystickSetVirtualButton(handle(0), b, SDL_PRESSED);
  SDL_JoystickUpdate();
  joystick_position pos;
  joy_ReadPosition(slot, &pos);
  EXPECT_EQ(pos.buttons, 0x80000002u);
}

TEST_F(JoystickTest, LongNamesAreCut) {
  std::string name(200, 'n');
  int slot = attach({2, 0, 0, name});
  ASSERT_TRUE(joy_Init());
  joystick_info info;
  joy_GetInfo(slot, &info);
  // 127 characters are kept, with the terminator after them.
  EXPECT_EQ(std::string(info.name), name.substr(0, 127));
}

TEST_F(JoystickTest, JoystickOptionChoosesOne) {
  struct Case {
    const char* value;
    int chosen;  // -1: all three
  };
  // A number that names no attached stick, a negative one and one too large for an int all fall
  // back to using every stick. Zero is a real choice and must not be taken for a missing option.
  const Case cases[] = {{"1", 1}, {"5", -1}, {"-1", -1}, {"0", 0}, {"99999999999999999999", -1}};
  for (int i = 0; i < 3; i++) attach({2, 0, 0, "stick " + std::to_string(i)});
  // The option counts from SDL's first device, so the cases hold only when the test's sticks are
  // 0, 1 and 2.
  ASSERT_EQ(base_, 0) << "these cases count SDL joysticks from 0: the machine has joysticks of its own";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ResetArgs();
    std::string line = std::string("-joystick ") + c.value;
    GatherArgs(line.c_str());
    EXPECT_EQ(joyGetNumDevs(), c.chosen == -1 ? 3 : 1);
    // There is no joy_Close() between the cases, so each start must drop what the last one opened.
    // In the fourth case, sticks 1 and 2 have to disappear again.
    ASSERT_TRUE(joy_Init());
    for (int s = 0; s < MAX_JOYSTICKS; s++) {
      // A chosen stick keeps its own slot: "1" fills slot 1 and leaves slot 0 empty.
      bool expected = c.chosen == -1 ? s < 3 : s == c.chosen;
      EXPECT_EQ(joy_IsPresent(s), expected) << "slot " << s;
    }
  }
  // The one-letter form never matches after the command line was upper-cased.
  ResetArgs();
  GatherArgs("-J 1");
  EXPECT_EQ(joyGetNumDevs(), 3);
}

TEST_F(JoystickTest, ClosedAndUnknownSlotsReadZero) {
  int slot = attach({2, 2, 1, "only"});
  // The open stick gets values other than 0, so the zeroes read from it after the close cannot be
  // its resting state.
  SDL_JoystickSetVirtualAxis(handle(0), 0, 500);
  SDL_JoystickSetVirtualButton(handle(0), 0, SDL_PRESSED);
  SDL_JoystickUpdate();
  ASSERT_TRUE(joy_Init());
  // The first is a slot with no stick of the test's in it, and the rest lie outside the table on
  // either side, the last of them far beyond it.
  for (int s : {slot + 1, -1, MAX_JOYSTICKS, 1 << 30}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(joy_IsPresent(s));
    joystick_position pos;
    // The pattern shows any field the call leaves unwritten, because the zeroes have to come from
    // the call itself.
    memset(&pos, 0x5A, sizeof pos);
    joy_ReadPosition(s, &pos);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.buttons, 0u);
    // A slot without a stick reads hat 0, not the 255 of a centred hat.
    EXPECT_EQ(pos.hats[0], 0u);
    joystick_info info;
    memset(&info, 0x5A, sizeof info);
    joy_GetInfo(s, &info);
    EXPECT_EQ(info.caps, 0u);
    EXPECT_EQ(info.name[0], 0);
  }
  EXPECT_FALSE(joy_InitStick(-1));
  EXPECT_FALSE(joy_InitStick(MAX_JOYSTICKS));

  joy_CloseStick(slot);
  EXPECT_FALSE(joy_IsPresent(slot));
  joystick_position pos;
  joy_ReadPosition(slot, &pos);
  EXPECT_EQ(pos.x, 0);
  EXPECT_EQ(pos.buttons, 0u);
}

TEST_F(JoystickTest, NoJoysticksMeansNoneUsed) {
  ASSERT_EQ(base_, 0) << "the machine has joysticks of its own";
  // Starting with no joystick counts as a failure in the return value, but the slots can still be
  // asked about.
  EXPECT_FALSE(joy_Init());
  for (int s = 0; s < MAX_JOYSTICKS; s++) EXPECT_FALSE(joy_IsPresent(s));
}

TEST_F(JoystickTest, CloseReleasesOnlyItsOwnReference) {
  attach({2, 0, 0, "kept"});
  ASSERT_TRUE(joy_Init());
  joy_Close();
  // The second close must not give back a reference that belongs to the test, or the subsystem and
  // its virtual stick would go.
  joy_Close();
  EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  EXPECT_EQ(SDL_NumJoysticks(), base_ + 1) << "the test's virtual joystick is still attached";
  // The device outlived the service, so a new start finds it in the same slot.
  ASSERT_TRUE(joy_Init());
  EXPECT_TRUE(joy_IsPresent(base_));
}

TEST_F(JoystickTest, SurvivesSdlQuittingFirst) {
  attach({2, 0, 0, "gone"});
  ASSERT_TRUE(joy_Init());
  for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
  // SDL_Quit() frees all that is left, so the list is emptied to keep tear-down from closing these
  // handles again.
  handles_.clear();
  // SDL_Quit() shuts every subsystem down whatever references are held, which leaves the service
  // with a handle to a stick that is gone.
  SDL_Quit();
  joy_Close();  // SDL has already freed the handle; it must not be closed twice
  EXPECT_FALSE(joy_IsPresent(0));
}

}  // namespace
