// The controls layer's per-frame reader over a scripted controller: the key ramp, slide and bank
// modes, the afterburner, the clamps, the fire fields, the function controls, what suspends it,
// and that it allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "common/game_time.h"
#include "menus/pilot.h"
#include "multiplayer/multi_objects.h"
#include "objects/object.h"
#include "tables/object_info.h"
#include "platform/args.h"
#include "player/control_table.h"
#include "player/controls.h"
#include "player/player.h"
#include "sound/audio_taunt.h"
#include "players_fixture.h"
#include "tests/support/scripted_controller.h"
#include "view/view_objects.h"

namespace {

// Heap allocations made through operator new while counting is on.
bool g_counting = false;
// Only counted_alloc raises this, and only while g_counting is on. ReadingAllocatesNothing zeroes
// it before counting and reads it afterwards.
long g_allocations = 0;

}  // namespace

// Every plain form of the allocation operators, so that each allocation and its release meet.
// Kept out of line, so the compiler never pairs a malloc or free it sees with an operator new or
// delete it inlined.
namespace {
// Both the throwing and the nothrow operators go through here, so one count covers every form.
// malloc(0) may return null, which the throwing forms would report as running out of memory, so a
// request for 0 bytes asks for 1.
[[gnu::noinline]] void* counted_alloc(std::size_t size) {
  if (g_counting) g_allocations++;
  return std::malloc(size ? size : 1);
}
// free accepts null, as the delete operators must.
[[gnu::noinline]] void release(void* p) { std::free(p); }
}  // namespace
// Replaces the operator for the whole test program, the standard containers included. The throwing
// form must not return null, so a failed malloc becomes bad_alloc.
void* operator new(std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = counted_alloc(size)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand the null back instead: they are noexcept, so a throw here would end the
// program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The sized forms drop the size, because free finds the block from the pointer alone.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

using ks_test::ScriptedController;

// Log shared by the HUD and multiplayer hooks. It sits outside the fixture because the hooks are
// lambdas without captures and so have no way to reach a member.
std::vector<std::string>& Seen() {
  static std::vector<std::string> seen;
  return seen;
}

// Puts the scripted controller and fixed timing in place of the real ones, and turns HUD lines and
// player messages into strings in Seen. The reader works on globals, so whatever a test changes
// has to be put back in TearDown or it would carry into the next test.
class ControlsReader : public ks_test::PlayersTest {
 protected:
  void SetUp() override {
    ks_test::PlayersTest::SetUp();
    // Points into this fixture, so TearDown must clear it before fake_ is destroyed.
    Controller = &fake_;
    Control_system_ready = Controls_active = true;
    // With 0.1 s frames, a key held for a whole frame moves its ramp by 0.1 / 0.5 = 0.2, the step
    // most expected values below are built from.
    Key_ramp_time = 0.5f;
    Frametime = 0.1f;
    GameInterfaceRequest = 0;
    GameModeFlags = 0;
    Hud_chat_typing = false;
    Seen().clear();
    // Static, since the address handed over must stay good after SetUp returns. Each HUD line is
    // logged with "hud " in front, which keeps it apart from the multiplayer messages.
    static const view_object_calls view{nullptr, [](const char* text) { Seen().push_back(std::string("hud ") + text); },
                                        nullptr};
    ViewObjectsInstallTestCalls(&view);
    static multi_object_calls multi{};
    // Logs the message word and its first number, so a call with "taunt" and 2 reads "taunt 2".
    multi.player_message = [](const char* what, int a, int) { Seen().push_back(what + (" " + std::to_string(a))); };
    MultiObjectsInstallTestCalls(&multi);
    // Comes last because it already reads a frame through everything installed above. It drops any
    // key ramp left by an earlier test, as the reader keeps that between calls.
    settle();
  }
  void TearDown() override {
    // Has to run before ResumeControls, or the -invertmouseslide given by one test would be cached
    // again for the next.
    ResetArgs();
    ResumeControls();  // the cached command-line options read again, now without any
    ViewObjectsInstallTestCalls(nullptr);
    MultiObjectsInstallTestCalls(nullptr);
    Controller = nullptr;
    // Cleared after ResumeControls, which switches Controls_active back on.
    Control_system_ready = Controls_active = false;
    Key_ramp_time = 0.5f;
    GameInterfaceRequest = 0;
    GameModeFlags = 0;
    Hud_chat_typing = false;
    // FunctionControlsActAtOnce leaves taunts disabled.
    taunt_Enable(true);
    ks_test::PlayersTest::TearDown();
  }
  // A frame with nothing held: every ramp channel back to rest.
  void settle() {
    // One frame is enough, because a released key drops its ramp to 0 at once instead of running
    // down. The script and the log are empty afterwards, so inputs must be set after this call,
    // not before.
    fake_.clear();
    game_controls c;
    ReadPlayerControls(&c);
    Seen().clear();
  }
  // Scripted inputs stay as they are after a frame, so calling this again stands for holding the
  // same controls for another frame.
  game_controls frame() {
    game_controls c;
    ReadPlayerControls(&c);
    return c;
  }

  ScriptedController fake_;
};

// One scripted control value. A format is given where the same control must answer differently
// depending on how it is asked, such as 2 presses but 0.07 s of down time; flags carry the source,
// such as CTPK_MOUSE for a pitch that comes from the mouse.
struct Input {
  int id;
  float value;
  int format = 0;
  uint32_t flags = 0;
};

TEST_F(ControlsReader, AxesFromKeysButtonsAndAxesInEachMode) {
  // Frame time 0.1 s, key ramp 0.5 s, every channel at rest. Expected values worked by hand from
  // the rules: a key ramp step of x gives x / 0.5; buttons per frame time; clamps last.
  struct Case {
    const char* name;
    std::vector<Input> in;
    // The numbers closing each row fill these in this order. Outside the slide and bank modes, the
    // forward, pitch, vertical and bank axes come out with their sign turned, so a forward axis of
    // -0.6 gives 0.6, while the heading and sideways axes keep theirs.
    float pitch, heading, bank, vertical, sideways, forward, afterburn;
  } cases[] = {
      {"forward key 0.1 s", {{CFN_FORWARD_THRUST_KEY, 0.1f}}, 0, 0, 0, 0, 0, 0.2f, 0},
      {"forward and reverse keys cancel",
       {{CFN_FORWARD_THRUST_KEY, 0.1f}, {CFN_REVERSE_THRUST_KEY, 0.1f}},
       0,
       0,
       0,
       0,
       0,
       0,
       0},
      {"forward axis pushed", {{CFN_FORWARD_THRUST_AXIS, -0.6f}}, 0, 0, 0, 0, 0, 0.6f, 0},
      {"forward button half the frame", {{CFN_FORWARD_THRUST_BUTTON, 0.05f}}, 0, 0, 0, 0, 0, 0.5f, 0},
      {"vertical axis", {{CFN_VERTICAL_THRUST_AXIS, 0.4f}}, 0, 0, 0, -0.4f, 0, 0, 0},
      {"up hat", {{CFN_UP_THRUST_BUTTON, 1}}, 0, 0, 0, 1, 0, 0, 0},
      {"down key", {{CFN_DOWN_THRUST_KEY, 0.1f}}, 0, 0, 0, -0.2f, 0, 0, 0},
      {"sideways axis and left hat",
       {{CFN_SIDEWAYS_THRUST_AXIS, 0.5f}, {CFN_LEFT_THRUST_BUTTON, 1}},
       0,
       0,
       0,
       0,
       -0.5f,
       0,
       0},
      {"right key", {{CFN_RIGHT_THRUST_KEY, 0.1f}}, 0, 0, 0, 0, 0.2f, 0, 0},
      {"heading axis turns", {{CFN_HEADING_AXIS, 0.3f}}, 0, 0.3f, 0, 0, 0, 0, 0},
      {"pitch axis is subtracted", {{CFN_PITCH_AXIS, 0.3f}}, -0.3f, 0, 0, 0, 0, 0, 0},
      {"pitch clamps at 0.75", {{CFN_PITCH_AXIS, -1}}, 0.75f, 0, 0, 0, 0, 0, 0},
      {"key and button pitch clamp at 0.75",
       {{CFN_PITCH_PLUS_KEY, 0.5f}, {CFN_PITCH_PLUS_BUTTON, 1}},
       0.75f,
       0,
       0,
       0,
       0,
       0,
       0},
      {"other axes clamp at 1", {{CFN_HEADING_AXIS, 1}, {CFN_HEADING_PLUS_BUTTON, 1}}, 0, 1, 0, 0, 0, 0, 0},
      {"bank axis", {{CFN_BANK_AXIS, 0.5f}}, 0, 0, -0.5f, 0, 0, 0, 0},
      {"bank keys", {{CFN_BANK_PLUS_KEY, 0.1f}}, 0, 0, 0.2f, 0, 0, 0, 0},
      {"digital turn buttons",
       {{CFN_HEADING_MINUS_BUTTON, 1}, {CFN_PITCH_MINUS_BUTTON, 1}, {CFN_BANK_MINUS_BUTTON, 1}},
       -0.75f,
       -1,
       -1,
       0,
       0,
       0,
       0},
      {"slide: heading axis slides, joystick pitch lifts",
       {{CFN_SLIDE_MODE_KEY, 0.1f}, {CFN_HEADING_AXIS, 0.4f}, {CFN_PITCH_AXIS, 0.3f}},
       0,
       0,
       0,
       0.3f,
       0.4f,
       0,
       0},
      {"slide: mouse pitch the other way",
       {{CFN_SLIDE_MODE_BUTTON, 0.1f}, {CFN_PITCH_AXIS, 0.3f, 0, CTPK_MOUSE}},
       0,
       0,
       0,
       -0.3f,
       0,
       0,
       0},
      {"slide: turn keys slide",
       {{CFN_SLIDE_MODE_KEY, 0.1f}, {CFN_PITCH_PLUS_KEY, 0.1f}, {CFN_HEADING_MINUS_KEY, 0.1f}},
       0,
       0,
       0,
       0.2f,
       -0.2f,
       0,
       0},
      {"bank mode: heading axis banks, pitch ignored",
       {{CFN_BANK_MODE_KEY, 0.1f}, {CFN_HEADING_AXIS, 0.4f}, {CFN_PITCH_AXIS, 0.3f}},
       0,
       0,
       -0.4f,
       0,
       0,
       0,
       0},
      {"bank mode: heading keys bank, pitch and bank keys ignored",
       {{CFN_BANK_MODE_BUTTON, 0.1f},
        {CFN_HEADING_PLUS_KEY, 0.1f},
        {CFN_PITCH_PLUS_KEY, 0.1f},
        {CFN_BANK_PLUS_KEY, 0.1f}},
       0,
       0,
       0.2f,
       0,
       0,
       0,
       0},
      {"slide and bank: the heading channel steps twice",
       {{CFN_SLIDE_MODE_KEY, 0.1f}, {CFN_BANK_MODE_KEY, 0.1f}, {CFN_HEADING_PLUS_KEY, 0.1f}},
       0,
       0,
       0.4f,
       0,
       0.2f,
       0,
       0},
      {"slide and bank: the heading axis slides and banks",
       {{CFN_SLIDE_MODE_KEY, 0.1f}, {CFN_BANK_MODE_KEY, 0.1f}, {CFN_HEADING_AXIS, 0.4f}},
       0,
       0,
       -0.4f,
       0,
       0.4f,
       0,
       0},
      {"afterburner key half the frame", {{CFN_AFTERBURNER_KEY, 0.05f}}, 0, 0, 0, 0, 0, 0, 0.5f},
      {"afterburner button when the key gave nothing", {{CFN_AFTERBURNER_BUTTON, 0.1f}}, 0, 0, 0, 0, 0, 0, 1},
      {"afterburner key wins over the button",
       {{CFN_AFTERBURNER_KEY, 0.05f}, {CFN_AFTERBURNER_BUTTON, 0.1f}},
       0,
       0,
       0,
       0,
       0,
       0,
       0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this a key used in two rows would go on from its earlier ramp and read 0.4 where 0.2
    // is expected.
    settle();
    for (const Input& i : c.in) fake_.set(i.id, i.value, i.format, i.flags);
    const game_controls g = frame();
    // All seven values are compared in every row, so an input that leaks into another axis fails
    // too. The tolerance covers rounding in the ramp division.
    EXPECT_NEAR(g.pitch_thrust, c.pitch, 1e-5);
    EXPECT_NEAR(g.heading_thrust, c.heading, 1e-5);
    EXPECT_NEAR(g.bank_thrust, c.bank, 1e-5);
    EXPECT_NEAR(g.vertical_thrust, c.vertical, 1e-5);
    EXPECT_NEAR(g.sideways_thrust, c.sideways, 1e-5);
    EXPECT_NEAR(g.forward_thrust, c.forward, 1e-5);
    EXPECT_NEAR(g.afterburn_thrust, c.afterburn, 1e-5);
  }
}

// The ramp is state kept from frame to frame, so the order of the calls below is part of the test.
TEST_F(ControlsReader, KeyRampRisesWithHeldTimeDropsOnReleaseAndReversesAtOnce) {
  // Sets both keys on every call, because a value scripted earlier would otherwise still be held.
  auto forward = [this](float fwd, float rev) {
    fake_.set(CFN_FORWARD_THRUST_KEY, fwd);
    fake_.set(CFN_REVERSE_THRUST_KEY, rev);
    return frame().forward_thrust;
  };
  // 0.5 s of ramp: five frames of 0.1 s reach full thrust.
  const float rising[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
  // Each frame adds 0.1 / 0.5 = 0.2, and the sixth shows that the value stays at 1 once it is
  // full.
  for (float want : rising) EXPECT_NEAR(forward(0.1f, 0), want, 1e-5);
  EXPECT_EQ(forward(0, 0), 0) << "release drops to 0 the next frame";
  // One frame more than the five needed, so the reversal starts from a full ramp.
  for (int i = 0; i < 6; i++) forward(0.1f, 0);
  // The built-up value changes sign at once instead of running back through 0: from 1, a single
  // 0.1 s frame gives -1, not 0.8 or 0.
  EXPECT_NEAR(forward(0, 0.1f), -1, 1e-5) << "the opposite key right after a full ramp";
  settle();
  EXPECT_NEAR(forward(0.25f, 0), 0.5f, 1e-5) << "0.25 s held in one frame: half";

  // Ramp time 0: the value is the frame's down time.
  Key_ramp_time = 0;
  // The call before held the key 0.25 s and nothing settled the ramp since, yet only this frame's
  // 0.02 s counts. With a ramp time of 0 neither the division nor the earlier time may take part.
  EXPECT_NEAR(forward(0.02f, 0), 0.02f, 1e-6);
}

// Buttons and the afterburner are worked out as down time over frame time, which cannot be done
// for a frame of length 0.
TEST_F(ControlsReader, FrameTimeZeroSkipsThePerSecondTerms) {
  Frametime = 0;
  fake_.set(CFN_AFTERBURNER_KEY, 0.05f);
  fake_.set(CFN_AFTERBURNER_BUTTON, 0.05f);
  fake_.set(CFN_FORWARD_THRUST_BUTTON, 0.05f);
  fake_.set(CFN_HEADING_AXIS, 0.5f);
  const game_controls g = frame();
  // Exactly 0 is expected. An infinity from 0.05 / 0 that was then clamped would show up as 1.
  EXPECT_EQ(g.afterburn_thrust, 0);
  EXPECT_EQ(g.forward_thrust, 0);
  EXPECT_FLOAT_EQ(g.heading_thrust, 0.5f) << "the other terms still count";
}

TEST_F(ControlsReader, MouseSlideFollowsTheInvertOption) {
  fake_.set(CFN_SLIDE_MODE_KEY, 0.1f);
  fake_.set(CFN_PITCH_AXIS, 0.3f, 0, CTPK_MOUSE);
  // In slide mode the mouse's pitch moves the ship against the sign a joystick's has, so 0.3 gives
  // -0.3 until the option turns it round.
  EXPECT_FLOAT_EQ(frame().vertical_thrust, -0.3f);
  GatherArgs("-invertmouseslide");
  ResumeControls();  // the option is read when the controls resume
  EXPECT_FLOAT_EQ(frame().vertical_thrust, 0.3f);
  // Set again without CTPK_MOUSE, the same value counts as a joystick's. It gives 0.3 with the
  // option on, just as the mode table expects with it off.
  fake_.set(CFN_PITCH_AXIS, 0.3f);  // a joystick's pitch is never inverted
  EXPECT_FLOAT_EQ(frame().vertical_thrust, 0.3f);
}

// A fire key counts as one press in each frame it is held. Once a button reports presses or down
// time, its figures take the place of the key's and are not added: 2 presses and 0.07 s win over
// the key's 1 press and 0.1 s.
TEST_F(ControlsReader, FireFieldsFromKeysAndControllerButtons) {
  struct Case {
    const char* name;
    std::vector<Input> in;
    int primary_count;
    bool primary_state;
    float primary_time;
    int secondary_count;
    float secondary_time;
    int flares;
  } cases[] = {
      {"primary key held: one press a frame", {{CFN_FIRE_PRIMARY_KEY, 0.1f}}, 1, true, 0.1f, 0, 0, 0},
      {"secondary key", {{CFN_FIRE_SECONDARY_KEY, 0.04f}}, 0, false, 0, 1, 0.04f, 0},
      {"button: its real presses replace the key's",
       {{CFN_FIRE_PRIMARY_KEY, 0.1f},
        {CFN_FIRE_PRIMARY_BUTTON, 2, CTF_DOWN_COUNT},
        {CFN_FIRE_PRIMARY_BUTTON, 0.07f, CTF_DOWN_TIME}},
       2,
       true,
       0.07f,
       0,
       0,
       0},
      {"button only held: no press", {{CFN_FIRE_SECONDARY_BUTTON, 0.1f, CTF_DOWN_TIME}}, 0, false, 0, 0, 0.1f, 0},
      {"flare key", {{CFN_FLARE_KEY, 2}}, 0, false, 0, 0, 0, 2},
      {"flare button replaces the key's count",
       {{CFN_FLARE_KEY, 2}, {CFN_FLARE_BUTTON, 1, CTF_DOWN_COUNT}},
       0,
       false,
       0,
       0,
       0,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the script is enough here, since the fire fields come from the current frame alone
    // and have no ramp to settle.
    fake_.clear();
    for (const Input& i : c.in) fake_.set(i.id, i.value, i.format, i.flags);
    const game_controls g = frame();
    // The count and the time are independent: a button that is down but was not pressed this frame
    // gives 0.1 s and no press.
    EXPECT_EQ(g.fire_primary_down_count, c.primary_count);
    EXPECT_EQ(g.fire_primary_down_state, c.primary_state);
    EXPECT_FLOAT_EQ(g.fire_primary_down_time, c.primary_time);
    EXPECT_EQ(g.fire_secondary_down_count, c.secondary_count);
    EXPECT_FALSE(g.fire_secondary_down_state) << "never set";
    EXPECT_FLOAT_EQ(g.fire_secondary_down_time, c.secondary_time);
    EXPECT_EQ(g.fire_flare_down_count, c.flares);
  }
}

TEST_F(ControlsReader, SuspendedRequestPendingAndTypingEachSilenceTheirPart) {
  // Mixes keyboard and controller bindings on purpose, so the typing part can tell which of the
  // two was silenced.
  auto hold_everything = [this] {
    fake_.set(CFN_FORWARD_THRUST_KEY, 0.1f);
    fake_.set(CFN_FORWARD_THRUST_AXIS, -0.5f);
    fake_.set(CFN_FIRE_PRIMARY_KEY, 0.1f);
    fake_.set(CFN_FIRE_SECONDARY_BUTTON, 1, CTF_DOWN_COUNT);
    fake_.set(CFN_HEADLIGHT_KEY, 1);
    fake_.set(CFN_REAR_VIEW_BUTTON, 1);
  };
  // Suspended: all zero, no function acts, nothing is read.
  fake_.polls = 0;
  Controls_active = false;
  hold_everything();
  game_controls g = frame();
  EXPECT_EQ(g.forward_thrust, 0);
  EXPECT_EQ(g.fire_primary_down_count, 0);
  EXPECT_EQ(g.rearview_down_count, 0);
  EXPECT_FALSE(Players[0].flags & PLAYER_FLAGS_HEADLIGHT);
  // No poll at all shows that the reader stops before it asks the controller anything.
  EXPECT_EQ(fake_.polls, 0);
  Controls_active = true;

  // A pending request: no axes, no fire; function controls still act.
  GameInterfaceRequest = 3;
  // The inputs set above are still scripted, so only the request differs from a normal frame.
  g = frame();
  // The controller is still polled, once for the frame, because the function controls need its
  // state.
  EXPECT_EQ(fake_.polls, 1);
  EXPECT_EQ(g.forward_thrust, 0);
  EXPECT_EQ(g.fire_primary_down_count, 0);
  EXPECT_EQ(g.fire_secondary_down_count, 0);
  // This press turns the headlight on, and the check at the end of the test relies on it.
  EXPECT_TRUE(Players[0].flags & PLAYER_FLAGS_HEADLIGHT);
  EXPECT_EQ(g.rearview_down_count, 1);
  GameInterfaceRequest = 0;

  // Typing a message: keyboard movement, fire and functions are ignored; controllers still work.
  Hud_chat_typing = true;
  // Also clears the script, which is why everything is held down again afterwards.
  settle();
  hold_everything();
  g = frame();
  // The key would have added 0.2 and made it 0.7.
  EXPECT_FLOAT_EQ(g.forward_thrust, 0.5f) << "the axis alone";
  EXPECT_EQ(g.fire_primary_down_count, 0);
  // The secondary is held on a controller button and the primary on a key, so only the secondary
  // gets through.
  EXPECT_EQ(g.fire_secondary_down_count, 1);
  // The key toggles, so a press that got through would have switched the light off again.
  EXPECT_TRUE(Players[0].flags & PLAYER_FLAGS_HEADLIGHT) << "the headlight key did nothing";
  EXPECT_EQ(g.rearview_down_count, 1);
}

TEST_F(ControlsReader, FunctionControlsActAtOnce) {
  // Headlight: on, off, then refused while unavailable.
  fake_.set(CFN_HEADLIGHT_KEY, 1);
  frame();
  EXPECT_TRUE(Players[0].flags & PLAYER_FLAGS_HEADLIGHT);
  fake_.set(CFN_HEADLIGHT_KEY, 0);
  fake_.set(CFN_HEADLIGHT_BUTTON, 2);
  frame();
  EXPECT_TRUE(Players[0].flags & PLAYER_FLAGS_HEADLIGHT) << "two presses: off and on again";
  // One entry for the first switch and two for the double press, so every toggle reports itself.
  EXPECT_EQ(Seen().size(), 3u);
  Players[0].flags = 0x4000;
  frame();
  EXPECT_EQ(Players[0].flags, 0x4000u);

  // Automap request from either binding; rear view counts add up and the state is set.
  fake_.clear();
  fake_.set(CFN_AUTOMAP_BUTTON, 1);
  // The count and the held state are separate questions to the controller. Counts of key and
  // button are added, 1 + 2 = 3, unlike the fire buttons, which replace the key's.
  fake_.set(CFN_REAR_VIEW_KEY, 1, CTF_DOWN_COUNT);
  fake_.set(CFN_REAR_VIEW_BUTTON, 2, CTF_DOWN_COUNT);
  fake_.set(CFN_REAR_VIEW_BUTTON, 1, CTF_DIGITAL);
  game_controls g = frame();
  EXPECT_EQ(GameInterfaceRequest, 6);
  EXPECT_EQ(g.rearview_down_count, 3);
  EXPECT_TRUE(g.rearview_down_state);
  GameInterfaceRequest = 0;

  // Taunts only in a multiplayer game with taunts enabled.
  fake_.clear();
  fake_.set(CFN_TAUNT3_KEY, 1);
  fake_.set(CFN_TAUNT2_BUTTON, 1);
  // Drops the headlight lines, so that what follows can only come from the taunts.
  Seen().clear();
  frame();
  EXPECT_TRUE(Seen().empty());
  GameModeFlags = 0x20;
  frame();
  // The number sent counts from 0, so taunt 3 goes out as 2 and taunt 2 as 1. The key's taunt is
  // sent before the button's.
  EXPECT_EQ(Seen(), (std::vector<std::string>{"taunt 2", "taunt 1"}));
  taunt_Enable(false);
  Seen().clear();
  frame();
  EXPECT_TRUE(Seen().empty());
}

// The key is judged by whether it is held and the button by its presses, so the two are scripted
// in different formats.
TEST_F(ControlsReader, ConverterRunsEveryHeldFrameFromKeysAndOncePerPressFromButtons) {
  const int converter = kind(OBJ_POWERUP, "converter");
  ASSERT_TRUE(Players[0].inventory.Add(OBJ_POWERUP, converter));
  // Each converter step of a 0.1 s frame turns 2 energy into 1 shield point.
  Players[0].objnum = ship(0, 0, {5, 5, 5});
  Players[0].energy = 200;
  Objects[Players[0].objnum].shields = 100;
  fake_.set(CFN_INVENTORY_USE_KEY, 1, CTF_DIGITAL);
  // Three frames at 2 energy each: 200 - 6 = 194.
  for (int i = 0; i < 3; i++) frame();
  EXPECT_FLOAT_EQ(Players[0].energy, 194) << "held three frames: three steps";
  // Without this the held state from above would go on converting beside the press.
  fake_.clear();
  fake_.set(CFN_INVENTORY_USE_KEY, 1, CTF_DOWN_COUNT);
  frame();
  EXPECT_FLOAT_EQ(Players[0].energy, 194) << "a press without holding converts nothing";
  fake_.clear();
  // Two presses within one frame make two steps, so the energy falls by 4 to 190.
  fake_.set(CFN_INVENTORY_USE_BUTTON, 2);
  frame();
  EXPECT_FLOAT_EQ(Players[0].energy, 190);
  // Five steps in all, three from the key and two from the button, give 100 + 5.
  EXPECT_FLOAT_EQ(Objects[Players[0].objnum].shields, 105);
}

TEST_F(ControlsReader, ReadingAllocatesNothing) {
  fake_.set(CFN_FORWARD_THRUST_KEY, 0.1f);
  fake_.set(CFN_PITCH_AXIS, 0.2f);
  fake_.set(CFN_FIRE_PRIMARY_KEY, 0.1f);
  fake_.set(CFN_SLIDE_MODE_KEY, 0.1f);
  game_controls g;
  // SetUp has already run the reader once, so an allocation made only on first use lies before the
  // count.
  g_allocations = 0;
  g_counting = true;
  // Many frames, so that a buffer which grows only now and then is caught as well.
  for (int i = 0; i < 10000; i++) ReadPlayerControls(&g);
  // Switched off before the check, whose own allocations must not be counted.
  g_counting = false;
  EXPECT_EQ(g_allocations, 0);
}

TEST_F(ControlsReader, PilotSettingsGoToAndFromTheController) {
  pilot p;
  for (int i = 0; i < PILOT_CONTROL_COUNT; i++) {
    // The low byte holds the row number plus one, so a binding that lands on the wrong control
    // shows up. The two inputs differ in type and flag, so swapped slots would show as well.
    p.controls[i] = {Control_function_table[i].id, {CTI_KEY, CTI_JOY_BUTTON}, uint32_t(0x00ff0000 | (i + 1)), {0, 1}};
  }
  p.mouse_sensitivity[1] = 2.5f;
  p.joy_sensitivity[5] = 0.25f;
  // Despite its name, this field carries the key ramp time, as the check on Key_ramp_time shows.
  p.mouse_deadzone = 0.2f;
  ApplyControlConfig(&p);
  // The controller's bindings are looked up by control id, not by row, so row 40's value of 41 has
  // to be found under the flare key.
  EXPECT_EQ(fake_.bindings[CFN_FLARE_KEY].value & 0xff, 41u) << "row 40 holds the flare key";
  EXPECT_FLOAT_EQ(fake_.mouse_sens[1], 2.5f);
  EXPECT_FLOAT_EQ(fake_.joy_sens[5], 0.25f);
  EXPECT_FLOAT_EQ(Key_ramp_time, 0.2f);

  pilot back;
  // Fills a second pilot from the controller and Key_ramp_time, so the values compared below made
  // the whole round trip.
  StoreControlConfig(&back);
  for (int i = 0; i < PILOT_CONTROL_COUNT; i++) {
    EXPECT_EQ(back.controls[i].id, p.controls[i].id);
    EXPECT_EQ(back.controls[i].value, p.controls[i].value);
    EXPECT_EQ(back.controls[i].type[1], CTI_JOY_BUTTON);
    EXPECT_EQ(back.controls[i].flags[1], 1);
  }
  EXPECT_FLOAT_EQ(back.mouse_sensitivity[1], 2.5f);
  EXPECT_FLOAT_EQ(back.joy_sensitivity[5], 0.25f);
  EXPECT_FLOAT_EQ(back.mouse_deadzone, 0.2f);

  // Ramp times a pilot file may hold: out of range or not a number reads as 0.5.
  struct {
    float stored, used;
  } ramps[] = {{0, 0}, {10, 10}, {0.35f, 0.35f}, {-0.1f, 0.5f}, {10.5f, 0.5f}, {NAN, 0.5f}, {INFINITY, 0.5f}};
  // Both ends of the range are allowed: 0 and 10 are kept, while -0.1 and 10.5 fall back to 0.5.
  // NaN compares false with either bound, so a test for "below 0 or above 10" alone would let it
  // through.
  for (const auto& r : ramps) {
    p.mouse_deadzone = r.stored;
    ApplyControlConfig(&p);
    EXPECT_FLOAT_EQ(Key_ramp_time, r.used) << r.stored;
  }
}

}  // namespace
