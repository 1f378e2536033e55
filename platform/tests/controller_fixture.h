// Shared set-up of the game-controller tests: SDL video with the program's event filter, virtual
// joysticks attached before the device layer starts (it opens them then), the base directory in a
// private temporary folder for ".ctl" files, and the controller's clock stepped by the test.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/game_globals.h"
#include "platform/controller.h"
#include "platform/controller_local.h"
#include "platform/fix.h"
#include "platform/tests/ddio_fixture.h"
#include "platform/tests/virtual_joystick.h"
#include "tests/support/tempdir.h"

class ControllerTest : public DdioTest {
 protected:
  void SetUp() override {
    // The mouse look builds its turn from the angle tables, as the game main does at start.
    angle_InitTables();
    ASSERT_NO_FATAL_FAILURE(start_video());
    // The test's own reference keeps the virtual joysticks alive across the device layer's
    // start and stop.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    saved_base_ = Base_directory;
    snprintf(Base_directory, sizeof Base_directory, "%s", dir_.path().c_str());
    s_now_us = 1000000;
    saved_clock_ = Controller_clock;
    Controller_clock = [] { return s_now_us; };
  }

  void TearDown() override {
    controller_.reset();
    stop_device_layer();
    for (SDL_Joystick* j : handles_) SDL_JoystickClose(j);
    for (int i = SDL_NumJoysticks() - 1; i >= 0; i--)
      if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    quit_video();
    Controller_clock = saved_clock_;
    snprintf(Base_directory, sizeof Base_directory, "%s", saved_base_.c_str());
  }

  // Attaches the sticks, starts the device layer and creates the controller with the functions,
  // joysticks and mouse masked on.
  void start(const std::vector<VirtualStick>& sticks, const std::vector<controller_function>& functions = {},
             const controller_game_link* link = nullptr) {
    for (const VirtualStick& v : sticks) attach(v);
    ASSERT_NO_FATAL_FAILURE(start_device_layer(kWidth, kHeight));
    controller_ = std::make_unique<sdlgameController>(functions.data(), static_cast<int>(functions.size()), link);
    // As the controls layer does before play: both kinds of device on.
    controller_->mask_controllers(true, true);
  }

  void attach(const VirtualStick& v) {
    SDL_Joystick* j = AttachVirtualStick(v);
    ASSERT_NE(j, nullptr);
    handles_.push_back(j);
    // Virtual game controllers start with their trigger axes at one end: centre them all.
    for (int a = 0; a < v.axes; a++) SDL_JoystickSetVirtualAxis(j, a, 0);
  }

  // Moves the clock on by ms and polls; SDL's joystick state is brought up to date first.
  void frame(int ms) {
    s_now_us += static_cast<int64_t>(ms) * 1000;
    SDL_JoystickUpdate();
    controller_->poll();
  }
  void set_axis(size_t stick, int axis, int value) {
    SDL_JoystickSetVirtualAxis(handles_.at(stick), axis, static_cast<Sint16>(value));
  }
  void set_button(size_t stick, int button, bool down) {
    SDL_JoystickSetVirtualButton(handles_.at(stick), button, down ? SDL_PRESSED : SDL_RELEASED);
  }
  void set_hat(size_t stick, int hat, Uint8 value) { SDL_JoystickSetVirtualHat(handles_.at(stick), hat, value); }

  float read(int id, int format = 0) {
    controller_packet p{};
    EXPECT_TRUE(controller_->get_function_packet(id, &p, format));
    return p.value;
  }
  controller_packet packet(int id, int format = 0) {
    controller_packet p{};
    controller_->get_function_packet(id, &p, format);
    return p;
  }

  static inline int64_t s_now_us = 0;
  ks_test::TempDir dir_;
  std::unique_ptr<sdlgameController> controller_;
  std::vector<SDL_Joystick*> handles_;

 private:
  std::string saved_base_;
  int64_t (*saved_clock_)() = nullptr;
};

// A function row for tests: id, format and two inputs.
inline controller_function fn(int id, int format, int type0, int element0, int type1 = CTI_NONE, int element1 = 0,
                              uint8_t flags0 = 0, uint8_t flags1 = 0) {
  return {id, format, {type0, type1}, {uint8_t(element0), uint8_t(element1)}, {flags0, flags1}};
}
