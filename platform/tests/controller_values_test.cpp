// Reading control functions: joystick axes with dead zones, sensitivities and inversion, mouse
// rates, buttons, hats and keys in the four formats, the packet rules, and the mouse look turning
// a stand-in ship.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/controller.h"
#include "platform/tests/controller_fixture.h"

namespace {

TEST_F(ControllerTest, JoystickAxisValues) {
  start({{2, 2, 0}}, {fn(1, CTF_ANALOG, CTI_JOY_AXIS, 1), fn(2, CTF_ANALOG, CTI_JOY_AXIS, 2, CTI_NONE, 0, 1)});
  frame(0);
  frame(16);
  // At rest: 0 analog, 1.0 digital, whatever the dead zone.
  for (float dz : {0.0f, 0.2f, 0.9f}) {
    controller_->set_controller_deadzone(0, dz);
    EXPECT_FLOAT_EQ(read(1), 0.0f) << dz;
    EXPECT_FLOAT_EQ(read(1, CTF_DIGITAL), 1.0f) << dz;
  }
  controller_->set_controller_deadzone(0, 0.2f);

  struct Case {
    int sdl;      // SDL's axis value
    float sens;   // sensitivity
    float dz;     // dead zone (0 means the 0.05 floor)
    float value;  // analog reading
  };
  const Case cases[] = {
      {32767, 1.0f, 0.2f, 1.0f},   {-32768, 1.0f, 0.2f, -1.0f}, {32767, 2.0f, 0.2f, 1.0f},
      {-32768, 2.0f, 0.2f, -1.0f}, {17203, 1.0f, 0.0f, 0.5f},   {17203, 2.0f, 0.0f, 1.0f},
      {8000, 1.0f, 0.0f, 0.2043f}, {8000, 1.0f, 0.3f, 0.0f},    {-16384, 0.5f, 0.2f, -0.1875f},
  };
  for (const Case& c : cases) {
    controller_->set_controller_deadzone(0, c.dz);
    controller_->set_axis_sensitivity(CTI_JOY_AXIS, 1, c.sens);
    set_axis(0, 0, c.sdl);
    frame(16);
    EXPECT_NEAR(read(1), c.value, 1e-3) << c.sdl << " sens " << c.sens << " dz " << c.dz;
  }
  controller_->set_axis_sensitivity(CTI_JOY_AXIS, 1, 1.0f);

  // Inverted (function 2 reads Y with flag bit 0): analog negates; digital is on exactly when the
  // plain reading is off, that is far into the negative half.
  controller_->set_controller_deadzone(0, 0.2f);
  const struct {
    int sdl;
    float analog, digital;
  } inverted[] = {{0, 0.0f, 0.0f}, {32767, -1.0f, 0.0f}, {-10000, 0.131f, 0.0f}, {-32768, 1.0f, 1.0f}};
  for (const auto& c : inverted) {
    set_axis(0, 1, c.sdl);
    frame(16);
    EXPECT_NEAR(read(2), c.analog, 1e-3) << c.sdl;
    EXPECT_FLOAT_EQ(read(2, CTF_DIGITAL), c.digital) << c.sdl;
  }
  EXPECT_FLOAT_EQ(read(1, CTF_DOWN_COUNT), 0.0f) << "axes have no counts";

  // Axis numbers outside 1 .. 6 and absent axes read as no input.
  for (int axis : {0, 3, 7, 200}) EXPECT_FLOAT_EQ(controller_->get_axis_value(2, axis, CTF_DIGITAL, false), 0.0f);
  EXPECT_FLOAT_EQ(controller_->get_axis_value(40, 1, CTF_DIGITAL, false), 0.0f);
  EXPECT_FLOAT_EQ(controller_->get_axis_value(5, 1, CTF_DIGITAL, false), 0.0f) << "absent slot";
}

TEST_F(ControllerTest, MouseAxesReadARate) {
  start({}, {fn(1, CTF_ANALOG, CTI_MOUSE_AXIS, 1), fn(2, CTF_ANALOG, CTI_MOUSE_AXIS, 2)});
  ddio_MouseGrab = true;
  frame(0);
  push_motion(0, 0, 32, -12);
  frame(100);
  EXPECT_NEAR(read(1), 1.0f, 1e-5) << "32 / (0.1 * 320)";
  EXPECT_NEAR(read(2), -0.5f, 1e-5) << "-12 / (0.1 * 240)";
  controller_packet p = packet(1);
  EXPECT_EQ(p.flags, CTPK_ACTIVE | CTPK_MOUSE);

  // A frame of 1 ms counts as 5 ms; the sample of the last 50 ms stays between samples.
  push_motion(0, 0, 1, 0);
  frame(50);
  EXPECT_NEAR(read(1), 1.0f / 16.0f, 1e-5);
  frame(1);
  EXPECT_NEAR(read(1), 0.625f, 1e-5) << "1 / (0.005 * 320)";
  EXPECT_FLOAT_EQ(controller_->frame_time(), 0.005f);

  // Mouse masked off: its sample is cleared.
  controller_->mask_controllers(true, false);
  EXPECT_FLOAT_EQ(read(1), 0.0f);
  EXPECT_EQ(packet(1).flags, CTPK_MOUSE) << "the mouse was consulted, nothing active";
}

TEST_F(ControllerTest, JoystickButtonsInEveryFormat) {
  start({{2, 4, 0}}, {fn(30, CTF_DOWN_TIME, CTI_JOY_BUTTON, 1), fn(31, CTF_DIGITAL, CTI_JOY_BUTTON, 4)});
  frame(0);
  frame(10);
  set_button(0, 0, true);
  frame(10);
  EXPECT_FLOAT_EQ(read(30, CTF_DIGITAL), 1.0f);
  frame(30);
  // While held: the time since the press, then since the last read.
  EXPECT_NEAR(read(30), 0.030f, 1e-4);
  frame(20);
  EXPECT_NEAR(read(30), 0.020f, 1e-4);
  // Pressed and released between two reads: the whole press once, then 0.
  set_button(0, 0, false);
  frame(10);
  read(30);  // what was left of the first press
  EXPECT_FLOAT_EQ(read(30), 0.0f);
  set_button(0, 0, true);
  frame(10);
  frame(40);
  set_button(0, 0, false);
  frame(10);
  EXPECT_NEAR(read(30), 0.050f, 1e-4);
  EXPECT_FLOAT_EQ(read(30), 0.0f);
  EXPECT_FLOAT_EQ(read(30, CTF_DOWN_COUNT), 2.0f);
  EXPECT_FLOAT_EQ(read(30, CTF_DOWN_COUNT), 0.0f) << "a read uses the count up";
  EXPECT_FLOAT_EQ(read(30, CTF_DIGITAL), 0.0f);
  EXPECT_FLOAT_EQ(read(30, CTF_ANALOG), 0.0f) << "analog is not a button format";

  // The last button of the stick is readable; one past it is not.
  set_button(0, 3, true);
  frame(10);
  EXPECT_FLOAT_EQ(read(31), 1.0f);
  for (int n : {0, 5, 33, -1}) EXPECT_FLOAT_EQ(controller_->get_button_value(2, CTF_DIGITAL, n), 0.0f) << n;
}

TEST_F(ControllerTest, HatsCountDiagonalsForBothNeighbours) {
  start({{2, 0, 1}}, {fn(1, CTF_DIGITAL, CTI_JOY_POV, JOYPOV_UP), fn(2, CTF_DIGITAL, CTI_JOY_POV, JOYPOV_RIGHT),
                      fn(3, CTF_DIGITAL, CTI_JOY_POV, JOYPOV_DOWN), fn(4, CTF_DIGITAL, CTI_JOY_POV, JOYPOV_LEFT)});
  frame(0);
  frame(10);
  const struct {
    Uint8 sdl;
    const char* on;  // which of up, right, down, left read 1.0
  } cases[] = {{SDL_HAT_CENTERED, "...."}, {SDL_HAT_UP, "u..."},        {SDL_HAT_RIGHTUP, "ur.."},
               {SDL_HAT_RIGHT, ".r.."},    {SDL_HAT_RIGHTDOWN, ".rd."}, {SDL_HAT_DOWN, "..d."},
               {SDL_HAT_LEFTDOWN, "..dl"}, {SDL_HAT_LEFT, "...l"},      {SDL_HAT_LEFTUP, "u..l"}};
  for (const auto& c : cases) {
    set_hat(0, 0, c.sdl);
    frame(10);
    std::string on;
    for (int id = 1; id <= 4; id++) on += read(id) == 1.0f ? "urdl"[id - 1] : '.';
    EXPECT_EQ(on, c.on) << int(c.sdl);
  }

  // Counts and times per direction; going back to the centre counts nothing.
  for (int id = 1; id <= 4; id++) {
    read(id, CTF_DOWN_COUNT);
    read(id, CTF_DOWN_TIME);
  }
  set_hat(0, 0, SDL_HAT_UP);
  frame(10);
  frame(30);
  set_hat(0, 0, SDL_HAT_CENTERED);
  frame(10);
  EXPECT_FLOAT_EQ(read(1, CTF_DOWN_COUNT), 1.0f);
  for (int id = 2; id <= 4; id++) EXPECT_FLOAT_EQ(read(id, CTF_DOWN_COUNT), 0.0f) << id;
  EXPECT_NEAR(read(1, CTF_DOWN_TIME), 0.040f, 1e-4) << "from the press to the poll that saw the release";
  EXPECT_FLOAT_EQ(read(1, CTF_DOWN_TIME), 0.0f);
  set_hat(0, 0, SDL_HAT_LEFT);
  frame(10);
  frame(25);
  EXPECT_NEAR(read(4, CTF_DOWN_TIME), 0.025f, 1e-4) << "held: since the press";
  EXPECT_FLOAT_EQ(read(4, CTF_ANALOG), 0.0f) << "analog is not a hat format";
  EXPECT_FLOAT_EQ(controller_->get_pov_value(2, CTF_DIGITAL, 1, JOYPOV_LEFT), 0.0f) << "no second hat";
}

TEST_F(ControllerTest, KeysAndThePacketRules) {
  start({{2, 2, 0}}, {fn(1, CTF_DOWN_TIME, CTI_KEY, KEY_A), fn(2, CTF_DIGITAL, CTI_KEY, KEY_B, CTI_JOY_BUTTON, 2),
                      fn(3, CTF_DIGITAL, CTI_MOUSE_BUTTON, 1), fn(4, CTF_DIGITAL, CTI_KEY, 0)});
  frame(0);
  press(SDLK_a);
  controller_packet p = packet(1, CTF_DIGITAL);
  EXPECT_EQ(p.format, CTF_DIGITAL);
  EXPECT_FLOAT_EQ(p.value, 1.0f);
  EXPECT_EQ(p.flags, CTPK_ACTIVE);
  EXPECT_FLOAT_EQ(read(1, CTF_DOWN_COUNT), 1.0f);
  EXPECT_FLOAT_EQ(read(1, CTF_DOWN_COUNT), 0.0f);
  EXPECT_GE(read(1), 0.0f);
  // A key has no analog value, but a held key still marks the function active.
  p = packet(1, CTF_ANALOG);
  EXPECT_FLOAT_EQ(p.value, 0.0f);
  EXPECT_EQ(p.flags, CTPK_ACTIVE);
  release(SDLK_a);
  EXPECT_EQ(packet(1, CTF_DIGITAL).flags, 0u);

  // The first input that reads something wins; the second is read when the first reads 0.
  set_button(0, 1, true);
  frame(10);
  EXPECT_FLOAT_EQ(read(2), 1.0f);
  press(SDLK_b);
  EXPECT_FLOAT_EQ(read(2), 1.0f);
  controller_->enable_function(2, false);
  p = packet(2);
  EXPECT_FLOAT_EQ(p.value, 0.0f);
  EXPECT_EQ(p.flags, 0u) << "a disabled function reads nothing";
  controller_->enable_function(2, true);

  // Mouse buttons mark the mouse as consulted; element 0 of a key is no key.
  EXPECT_EQ(packet(3).flags, CTPK_MOUSE);
  push_button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
  push_motion(0, 0, 0, 0);
  frame(50);
  EXPECT_EQ(packet(3).flags, CTPK_ACTIVE | CTPK_MOUSE);
  EXPECT_EQ(packet(4).flags, 0u);

  // Ids outside 0 .. 254 read nothing.
  for (int id : {255, 300, -1}) {
    p = packet(id, CTF_DIGITAL);
    EXPECT_FLOAT_EQ(p.value, 0.0f);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_TRUE(controller_->get_function_packet(id, nullptr));
  }
}

// ---- mouse look against a stand-in ship ----

controller_mouselook_state g_game;
matrix g_ship;
int g_ship_sets = 0;

void stand_in_state(controller_mouselook_state* state) {
  *state = g_game;
  state->ship_orient = g_ship;
}
void stand_in_set_orient(const matrix* m) {
  g_ship = *m;
  g_ship_sets++;
}
const controller_game_link STAND_IN = {stand_in_state, stand_in_set_orient, nullptr};

class MouseLookTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    set_game([](controller_mouselook_state&) {});
    start({{2, 2, 0}},
          {fn(15, CTF_ANALOG, CTI_MOUSE_AXIS, 1), fn(9, CTF_ANALOG, CTI_MOUSE_AXIS, 2),
           fn(16, CTF_ANALOG, CTI_JOY_AXIS, 1), fn(17, CTF_ANALOG, CTI_MOUSE_AXIS, 1, CTI_NONE, 0, CTLR_INVERT),
           fn(CTLR_SLIDE_MODE_FUNCTION, CTF_DIGITAL, CTI_KEY, KEY_LALT),
           fn(CTLR_BANK_MODE_FUNCTION, CTF_DOWN_COUNT, CTI_KEY, KEY_B)},
          &STAND_IN);
    ddio_MouseGrab = true;
    frame(0);
  }
  // The game state of the set-up (mouse look allowed) changed by change, a fresh ship.
  void set_game(void (*change)(controller_mouselook_state&)) {
    g_game = controller_mouselook_state{};
    g_game.enabled = true;
    g_game.function_mode = 1;
    g_game.has_ship = true;
    change(g_game);
    vm_SetIdentity(&g_ship);
    g_ship_sets = 0;
  }
  // One 50 ms frame of mouse movement: X reads dx / 16, Y reads dy / 12.
  void mouse_frame(int dx, int dy) {
    push_motion(0, 0, dx, dy);
    frame(50);
  }
};

constexpr float TURN_OF_HALF = 819.0f / 65536.0f * 6.2831853f;  // 0.5 * 1638.375 angle units

TEST_F(MouseLookTest, MouseXTurnsTheShipAboutItsOwnUpAxis) {
  // A ship flying along world X with its top towards world Y.
  g_ship = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
  const matrix before = g_ship;
  mouse_frame(8, 0);
  EXPECT_FLOAT_EQ(read(15), 0.0f) << "the turn replaces the value";
  ASSERT_EQ(g_ship_sets, 1);
  // Heading turns forward towards the ship's right, about its up axis.
  vector expected_f = before.fvec * std::cos(TURN_OF_HALF) + before.rvec * std::sin(TURN_OF_HALF);
  EXPECT_NEAR(g_ship.fvec.x, expected_f.x, 2e-3);
  EXPECT_NEAR(g_ship.fvec.z, expected_f.z, 2e-3);
  EXPECT_NEAR(g_ship.uvec.y, 1.0f, 1e-5);
  EXPECT_NEAR(vm_Length(&g_ship.fvec), 1.0f, 1e-5);
  EXPECT_NEAR(g_ship.fvec * g_ship.rvec, 0.0f, 1e-5) << "re-orthogonalised";

  // Pitch turns about the right axis; a joystick axis never turns the ship.
  g_ship_sets = 0;
  const matrix turned = g_ship;
  mouse_frame(0, 6);
  EXPECT_FLOAT_EQ(read(9), 0.0f);
  EXPECT_EQ(g_ship_sets, 1);
  EXPECT_NEAR(g_ship.rvec * turned.rvec, 1.0f, 1e-4);
  EXPECT_NEAR(g_ship.fvec * turned.fvec, std::cos(TURN_OF_HALF), 2e-3);
  set_axis(0, 0, 32767);
  frame(16);
  EXPECT_NEAR(read(16), 1.0f, 1e-3);
  EXPECT_EQ(g_ship_sets, 1);
}

TEST_F(MouseLookTest, InvertedInputTurnsTheOtherWay) {
  mouse_frame(8, 0);
  EXPECT_FLOAT_EQ(read(17), 0.0f);
  EXPECT_NEAR(g_ship.fvec.x, -std::sin(TURN_OF_HALF), 2e-3);
  vm_SetIdentity(&g_ship);
  EXPECT_FLOAT_EQ(read(15), 0.0f);
  EXPECT_NEAR(g_ship.fvec.x, std::sin(TURN_OF_HALF), 2e-3);
}

TEST_F(MouseLookTest, OnlyWhenTheGameAllowsIt) {
  struct Case {
    const char* what;
    void (*change)(controller_mouselook_state&);
    bool turns;
  };
  const Case cases[] = {
      {"as set up", [](controller_mouselook_state&) {}, true},
      {"switch off", [](controller_mouselook_state& g) { g.enabled = false; }, false},
      {"in the menu", [](controller_mouselook_state& g) { g.function_mode = 5; }, false},
      {"network game", [](controller_mouselook_state& g) { g.game_mode_flags = 4; }, false},
      {"dedicated server", [](controller_mouselook_state& g) { g.game_mode_flags = 0x24; }, false},
      {"network game that allows it",
       [](controller_mouselook_state& g) {
         g.game_mode_flags = 4;
         g.netgame_flags = 0x10000;
       },
       true},
      {"single player ignores the netgame", [](controller_mouselook_state& g) { g.game_mode_flags = 1; }, true},
      {"guided missile", [](controller_mouselook_state& g) { g.steering_guided = true; }, false},
      {"no ship", [](controller_mouselook_state& g) { g.has_ship = false; }, false},
  };
  for (const Case& c : cases) {
    set_game(c.change);
    mouse_frame(8, 0);
    float v = read(15);
    if (c.turns) {
      EXPECT_FLOAT_EQ(v, 0.0f) << c.what;
      EXPECT_EQ(g_ship_sets, 1) << c.what;
    } else {
      EXPECT_NEAR(v, 0.5f, 1e-5) << c.what;
      EXPECT_EQ(g_ship_sets, 0) << c.what;
    }
  }
}

TEST_F(MouseLookTest, SlideAndBankModeHandTheMouseBack) {
  press(SDLK_LALT);
  mouse_frame(8, 0);
  EXPECT_NEAR(read(15), 0.5f, 1e-5);
  EXPECT_EQ(g_ship_sets, 0);
  release(SDLK_LALT);
  press(SDLK_b);
  EXPECT_NEAR(read(15), 0.5f, 1e-5) << "the bank-mode press is counted";
  EXPECT_FLOAT_EQ(read(15), 0.0f) << "the count was used up by that read";
  EXPECT_EQ(g_ship_sets, 1);
}

TEST_F(MouseLookTest, RotationPermissionBitsClipTheTurn) {
  // 0x40 pitch above 0, 0x80 pitch below 0, 0x100 heading below 0, 0x200 heading above 0.
  struct Case {
    int dx, dy, mask;
    bool moves;
  };
  const Case cases[] = {
      {8, 0, 0x200, true}, {8, 0, ~0x200, false}, {-8, 0, 0x100, true}, {-8, 0, ~0x100, false},
      {0, 6, 0x40, true},  {0, 6, ~0x40, false},  {0, -6, 0x80, true},  {0, -6, ~0x80, false},
  };
  for (const Case& c : cases) {
    g_game.controls_mask = c.mask;
    vm_SetIdentity(&g_ship);
    g_ship_sets = 0;
    mouse_frame(c.dx, c.dy);
    EXPECT_FLOAT_EQ(read(c.dx ? 15 : 9), 0.0f);
    EXPECT_EQ(g_ship_sets, 1) << "the value is replaced by the (perhaps empty) turn";
    bool moved = std::fabs(g_ship.fvec.z - 1.0f) > 1e-4f;
    EXPECT_EQ(moved, c.moves) << c.dx << "," << c.dy << " mask " << std::hex << c.mask;
  }
}

}  // namespace
