// The controls layer with the real game controller under SDL's dummy driver: setting it up,
// suspending, resuming and closing it, and a ship flown with pushed keys, a virtual joystick and
// the mouse turning the ship through the controls layer's link.
#include <gtest/gtest.h>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "objects/object.h"
#include "objects/object_table.h"
#include "platform/tests/controller_fixture.h"
#include "player/controls.h"
#include "player/controls_link.h"
#include "player/player.h"
#include "tables/ship.h"
#include "tests/support/world_kit.h"

namespace {

class ControlsWithController : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    attach({4, 4, 1, "controls stick"});
    ASSERT_NO_FATAL_FAILURE(start_device_layer(kWidth, kHeight));
    Frametime = 0.1f;
    Current_pilot.set_defaults();
  }
  void TearDown() override {
    CloseControls();
    Mouselook_enabled = 0;
    FunctionMode = 0;
    ControllerTest::TearDown();
  }
  // One 100 ms frame of the controller's clock, read by the controls layer.
  game_controls frame_of(int ms = 100) {
    s_now_us += static_cast<int64_t>(ms) * 1000;
    SDL_JoystickUpdate();
    game_controls c;
    ReadPlayerControls(&c);
    return c;
  }
};

TEST_F(ControlsWithController, SetUpSuspendResumeAndClose) {
  InitControls();
  ASSERT_NE(Controller, nullptr);
  gameController* made = Controller;
  EXPECT_TRUE(Control_system_ready);
  EXPECT_FALSE(Controls_active) << "set up suspended";
  InitControls();
  EXPECT_EQ(Controller, made) << "once per process";

  press(SDLK_a);
  game_controls c = frame_of();
  EXPECT_EQ(c.forward_thrust, 0) << "suspended: nothing is read";
  release(SDLK_a);

  ResumeControls();
  EXPECT_TRUE(Controls_active);
  SuspendControls();
  EXPECT_FALSE(Controls_active);
  ResumeControls();
  CloseControls();
  EXPECT_EQ(Controller, nullptr);
  EXPECT_FALSE(Control_system_ready);
  c = frame_of();
  EXPECT_EQ(c.forward_thrust, 0);
  CloseControls();  // the exit hook after the leave path: nothing more
  EXPECT_EQ(Controller, nullptr);

  // A restart makes a fresh controller, suspended.
  InitControls();
  RestartControls();
  EXPECT_NE(Controller, nullptr);
  EXPECT_FALSE(Controls_active);
}

TEST_F(ControlsWithController, KeysJoystickAndMouseFlyTheShip) {
  ks_test::ClearKitRooms();
  ASSERT_TRUE(ks_test::MakeBoxRoom(0, {0, 0, 0}, {100, 100, 100}));
  InitObjects();
  InitShips();
  ASSERT_EQ(AllocShip(), 0);
  Player_num = 0;
  Players[0] = player{};
  vector pos = {50, 50, 50};
  const int n = ObjCreate(OBJ_PLAYER, 0, 0, &pos);
  ASSERT_GE(n, 0);
  object& ship = Objects[n];
  vm_SetIdentity(&ship.orient);
  Players[0].objnum = n;
  Players[0].controller_bitflags = -1;
  Player_object = &ship;

  InitControls();
  ResumeControls();
  frame_of();

  // Key "a" (forward thrust) held for a frame ramps forward; released it drops to 0.
  press(SDLK_a);
  game_controls c = frame_of();
  EXPECT_GT(c.forward_thrust, 0);
  release(SDLK_a);
  frame_of();
  c = frame_of();
  EXPECT_EQ(c.forward_thrust, 0);

  // The stick's X axis turns, its first button fires the primary.
  set_axis(0, 0, 32767);
  set_button(0, 0, true);
  c = frame_of();
  EXPECT_GT(c.heading_thrust, 0.9f);
  EXPECT_TRUE(c.fire_primary_down_state);
  EXPECT_EQ(c.fire_primary_down_count, 1);
  set_axis(0, 0, 0);
  set_button(0, 0, false);
  frame_of();

  // Mouse look: the mouse turns the ship itself, and its heading value reads 0.
  Mouselook_enabled = 1;
  FunctionMode = 1;
  ddio_MouseGrab = true;
  push_motion(0, 0, 8, 0);
  c = frame_of(50);
  EXPECT_EQ(c.heading_thrust, 0);
  EXPECT_GT(ship.orient.fvec.x, 0.01f) << "turned towards its right";
  EXPECT_NEAR(vm_Length(&ship.orient.fvec), 1.0f, 1e-4);

  // Without pitch-up permission the mouse cannot pitch the ship up.
  const matrix before = ship.orient;
  Players[0].controller_bitflags = ~PCBF_PITCHUP & ~PCBF_PITCHDOWN;
  push_motion(0, 0, 0, -6);
  frame_of(50);
  EXPECT_NEAR(ship.orient.fvec.y, before.fvec.y, 1e-5);

  // Steering a guided missile: the mouse leaves the ship alone.
  Players[0].controller_bitflags = -1;
  Players[0].guided_missile = &ship;  // any object stands for the missile here
  const matrix held = ship.orient;
  push_motion(0, 0, 8, 0);
  frame_of(50);
  EXPECT_EQ(ship.orient.fvec.x, held.fvec.x);
  Players[0].guided_missile = nullptr;

  Player_object = nullptr;
  FreeAllObjects();
  Players[0] = player{};
  InitShips();
  ks_test::ClearKitRooms();
}

}  // namespace
