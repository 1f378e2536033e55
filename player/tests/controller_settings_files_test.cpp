// Controller settings files: ".ctl" files written by the tests into the base directory and applied
// to virtual joysticks when the controller, created with the controls layer's link, enumerates
// them, and one file at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/controller.h"
#include "platform/tests/controller_fixture.h"
#include "player/controller_settings_files.h"
#include "player/controls_link.h"

namespace {

using ControllerSettingsFilesTest = ControllerTest;

constexpr const char* HEADER = "[controller settings]\n";

// Only stick.ctl should take effect. The other files fail by device name, by extension or by lying
// in a subdirectory, and each holds a different dead zone, so the value found would show which one
// was wrongly applied.
TEST_F(ControllerSettingsFilesTest, MatchingFilesAdjustTheirJoystickWhenItIsFound) {
  dir_.write("stick.ctl", std::string(HEADER) +
                              "name=Test Stick\n"
                              "axis=+z-x\n"
                              "deadzone=0.35\n"
                              "sensmodx=1.5\n"
                              "sensmodv=0.25\n");
  dir_.write("other.ctl", std::string(HEADER) + "name=Other Stick\ndeadzone=0.6\n");
  dir_.write("stick.txt", std::string(HEADER) + "deadzone=0.7\n");
  dir_.write("sub.ctl/inner.ctl", std::string(HEADER) + "name=Test Stick\ndeadzone=0.8\n");
  // Passing the link makes the files apply during enumeration, without a direct call. The two
  // sticks land in records 2 and 3.
  start({{2, 2, 0, "Test Stick"}, {2, 2, 0, "Plain Stick"}}, {}, &Controls_game_link);

  const controller_slot& s = *controller_->slot_record(2);
  // A stick with two axes starts at 0x03. Adding Z (0x04) gives 0x07, and clearing X (0x01) leaves
  // 0x06.
  EXPECT_EQ(s.flags, 0x06) << "Z set, X cleared";
  EXPECT_FLOAT_EQ(s.deadzone, 0.35f);
  EXPECT_FLOAT_EQ(s.sens_modifier[0], 1.5f);
  // Modifier 0 belongs to X, 1 to Y and 5 to V. Entry 1 has no line in the file and must keep 1.0.
  EXPECT_FLOAT_EQ(s.sens_modifier[5], 0.25f);
  EXPECT_FLOAT_EQ(s.sens_modifier[1], 1.0f);

  // The second stick matches no file, so its record shows the defaults: both axes, a dead zone of
  // 0.2 and a modifier of 1.
  const controller_slot& plain = *controller_->slot_record(3);
  EXPECT_EQ(plain.flags, 0x03);
  EXPECT_FLOAT_EQ(plain.deadzone, 0.2f);
  EXPECT_FLOAT_EQ(plain.sens_modifier[0], 1.0f);

  // The cleared X axis reads nothing; Z, which this stick lacks, reads nothing either instead of
  // dividing by a range of 0.
  set_axis(0, 0, 32767);
  frame(0);
  frame(16);
  EXPECT_FLOAT_EQ(controller_->get_axis_value(2, CT_X_AXIS, CTF_DIGITAL, false), 0.0f);
  for (int format : {CTF_ANALOG, CTF_DIGITAL}) {
    float v = controller_->get_axis_value(2, CT_Z_AXIS, format, false);
    EXPECT_FLOAT_EQ(v, 0.0f) << format;
  }
}

// No link is passed here, so nothing is applied at the start, and each case calls
// ctl_ApplySettingsFile itself. Six axes make the untouched flags 0x3F.
TEST_F(ControllerSettingsFilesTest, EachLineRule) {
  start({{6, 2, 0, "Test Stick"}});
  struct Case {
    const char* what;
    std::string text;
    uint16_t flags;
    float deadzone, sens_x, sens_y;
  };
  const std::string name = "name=Test Stick\n";
  // Expected values show how far a file was read. In "axis=-y*z-x" the Y bit goes first (0x3F to
  // 0x3D), then the bad sign stops everything, so X stays set and sensmodx=2 is not applied. In
  // "-Z-q+" only Z is cleared, giving 0x3B. The value 1e300 is refused because it does not fit a
  // float.
  const Case cases[] = {
      {"all applied", HEADER + name + "axis=-x\ndeadzone=0.5\nsensmodx=2\nsensmody=0.5\n", 0x3E, 0.5f, 2, 0.5f},
      {"header in other letter case", "[Controller Settings]\n" + name + "deadzone=0.5\n", 0x3F, 0.2f, 1, 1},
      {"no header", name + "deadzone=0.5\n", 0x3F, 0.2f, 1, 1},
      {"another device ends the file; sensmods before it stay",
       std::string(HEADER) + "sensmodx=3\nname=Other\nsensmody=4\n", 0x3F, 0.2f, 3, 1},
      {"axis before name ends the file", std::string(HEADER) + "axis=-x\n" + name + "deadzone=0.5\n", 0x3F, 0.2f, 1, 1},
      {"deadzone before name ends the file", std::string(HEADER) + "deadzone=0.5\n" + name + "sensmodx=2\n", 0x3F, 0.2f,
       1, 1},
      {"bad sign ends the file", HEADER + name + "axis=-y*z-x\nsensmodx=2\n", 0x3D, 0.2f, 1, 1},
      {"letters either case, odd letters no bit, cut pair", HEADER + name + "axis=-Z-q+\n", 0x3B, 0.2f, 1, 1},
      {"dead zone clamped", HEADER + name + "deadzone=1.5\n", 0x3F, 0.9f, 1, 1},
      {"negative dead zone", HEADER + name + "deadzone=-2\n", 0x3F, 0.0f, 1, 1},
      {"not finite: refused", HEADER + name + "deadzone=nan\nsensmodx=inf\nsensmody=1e300\n", 0x3F, 0.2f, 1, 1},
      {"text that is no number reads 0", HEADER + name + "deadzone=abc\nsensmodx=x\n", 0x3F, 0.0f, 0, 1},
      {"definitions and unknown keywords are passed over",
       HEADER + name + "#dz=0.4\ndeadzone=#dz\ncolour=red\nsensmodx=2\n", 0x3F, 0.4f, 2, 1},
      {"an undefined symbol ends that line only", HEADER + name + "deadzone=#none\nsensmodx=2\n", 0x3F, 0.2f, 2, 1},
      {"two keywords on a line", HEADER + name + "deadzone=0.3,sensmody=3\n", 0x3F, 0.3f, 1, 3},
      {"CR LF lines", "[controller settings]\r\nname=Test Stick\r\ndeadzone=0.25\r\n", 0x3F, 0.25f, 1, 1},
      {"empty file", "", 0x3F, 0.2f, 1, 1},
  };
  controller_slot* slot = controller_->slot_record(2);
  // Settings pile up on a record, so each case starts from this copy and can't inherit values from
  // the one before.
  const controller_slot fresh = *slot;
  for (const Case& c : cases) {
    *slot = fresh;
    std::string path = dir_.write("case.ctl", c.text);
    ctl_ApplySettingsFile(path.c_str(), controller_.get(), 2, "Test Stick");
    EXPECT_EQ(slot->flags, c.flags) << c.what;
    EXPECT_FLOAT_EQ(slot->deadzone, c.deadzone) << c.what;
    EXPECT_FLOAT_EQ(slot->sens_modifier[0], c.sens_x) << c.what;
    EXPECT_FLOAT_EQ(slot->sens_modifier[1], c.sens_y) << c.what;
  }

  // Two files for one stick: the later one wins.
  *slot = fresh;
  std::string a = dir_.write("a.ctl", HEADER + name + "deadzone=0.3\nsensmodx=2\n");
  std::string b = dir_.write("b.ctl", HEADER + name + "deadzone=0.6\n");
  ctl_ApplySettingsFile(a.c_str(), controller_.get(), 2, "Test Stick");
  ctl_ApplySettingsFile(b.c_str(), controller_.get(), 2, "Test Stick");
  EXPECT_FLOAT_EQ(slot->deadzone, 0.6f);
  // The second file has no sensmodx line, so the value from the first file survives: a later file
  // overrides only the settings it names.
  EXPECT_FLOAT_EQ(slot->sens_modifier[0], 2.0f);

  // Missing files, bad slots and a null controller change nothing.
  *slot = fresh;
  ctl_ApplySettingsFile(dir_.file("missing.ctl").c_str(), controller_.get(), 2, "Test Stick");
  ctl_ApplySettingsFile(a.c_str(), controller_.get(), 32, "Test Stick");
  ctl_ApplySettingsFile(a.c_str(), nullptr, 2, "Test Stick");
  ctl_ApplySettingsFile(nullptr, controller_.get(), 2, "Test Stick");
  // If one of the calls with a.ctl had reached this record, the dead zone would be 0.3.
  EXPECT_FLOAT_EQ(slot->deadzone, 0.2f);

  // A base directory that is missing or is a file holds no settings files.
  for (const std::string& base : {dir_.file("missing"), a}) {
    snprintf(Base_directory, sizeof Base_directory, "%s", base.c_str());
    ctl_ApplyAllSettingsFiles(controller_.get(), 2, "Test Stick");
    EXPECT_FLOAT_EQ(slot->deadzone, 0.2f) << base;
  }
}

TEST_F(ControllerSettingsFilesTest, SensitivityModifiersScaleTheAxis) {
  // A dead zone of 0 and a halved Y modifier isolate the scaling: full deflection should read half
  // of its normal value.
  dir_.write("half.ctl", std::string(HEADER) + "name=Test Stick\ndeadzone=0\nsensmody=0.5\n");
  start({{2, 2, 0, "Test Stick"}}, {fn(1, CTF_ANALOG, CTI_JOY_AXIS, CT_Y_AXIS)}, &Controls_game_link);
  frame(0);
  // Axis 1 of the first joystick is the one bound to function 1, and 32767 is its full deflection.
  set_axis(0, 1, 32767);
  frame(16);
  // The 0.05 floor stays under a dead zone of 0: (1 - 0.05) / 0.95 * 0.5.
  EXPECT_NEAR(read(1), 0.5f, 1e-3);
}

}  // namespace
