// The SDL event filter: which events it consumes and which it leaves in SDL's queue, and the two
// window shortcuts (Ctrl+G for the mouse grab, Alt+Enter for desktop full screen).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ddio.h"
#include "platform/tests/ddio_fixture.h"

using ::testing::ElementsAre;

namespace {

using EventFilterTest = DdioTest;

// SDL_PushEvent() returns 0 when the filter drops an event and 1 when it is queued, so one number
// per row serves both as the expected result and as its share of the final queue count.
TEST_F(EventFilterTest, InputEventsAreConsumedOthersAreQueued) {
  struct Case {
    Uint32 type;
    int queued;
  };
  const Case cases[] = {
      {SDL_KEYDOWN, 0},       {SDL_KEYUP, 0},          {SDL_MOUSEMOTION, 0},           {SDL_MOUSEBUTTONDOWN, 0},
      {SDL_MOUSEBUTTONUP, 0}, {SDL_MOUSEWHEEL, 0},     {SDL_JOYBALLMOTION, 0},         {SDL_WINDOWEVENT, 1},
      {SDL_JOYAXISMOTION, 1}, {SDL_JOYDEVICEADDED, 1}, {SDL_CONTROLLERDEVICEADDED, 1}, {SDL_TEXTINPUT, 1},
      {SDL_USEREVENT, 1},
  };
  // Starting SDL can leave events of its own in the queue, which would upset the count at the end.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  int expected_in_queue = 0;
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = c.type;
    // A zeroed event carries the released state, which would contradict a key-down type.
    if (c.type == SDL_KEYDOWN) e.key.state = SDL_PRESSED;
    if (c.type == SDL_MOUSEBUTTONDOWN) e.button.button = 1;
    EXPECT_EQ(SDL_PushEvent(&e), c.queued) << std::hex << c.type;
    expected_in_queue += c.queued;
  }
  SDL_Event out;
  int in_queue = 0;
  // SDL_PeepEvents() does not pump, so no new device or window events can slip in while the queue
  // is counted.
  while (SDL_PeepEvents(&out, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    EXPECT_NE(out.type, static_cast<Uint32>(SDL_MOUSEMOTION));
    in_queue++;
  }
  EXPECT_EQ(in_queue, expected_in_queue);
}

TEST_F(EventFilterTest, KeyEventsWithAnOddStateAreDropped) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  // SDL uses 1 for pressed and 0 for released. With 7 the event must change neither the key queue
  // nor the held state, and it must not be passed on to SDL's queue either.
  e.key.state = 7;
  e.key.keysym.sym = SDLK_a;
  EXPECT_EQ(SDL_PushEvent(&e), 0);
  EXPECT_EQ(ddio_PopKey(), 0);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_A));
}

TEST_F(EventFilterTest, CtrlGTogglesTheGrabEitherCtrl) {
  ddio_MouseGrab = true;
  press(SDLK_g, KMOD_LCTRL);
  EXPECT_FALSE(ddio_MouseGrab);
  press(SDLK_g, KMOD_RCTRL);
  EXPECT_TRUE(ddio_MouseGrab);
  // Both chords were used up by the toggle, so no G is waiting as a key.
  EXPECT_EQ(ddio_PopKey(), 0);
  // A repeat of the chord is dropped before it can toggle again.
  push_key(SDL_KEYDOWN, SDLK_g, KMOD_LCTRL, 1);
  EXPECT_TRUE(ddio_MouseGrab);
  // G alone is a plain key.
  press(SDLK_g);
  EXPECT_TRUE(ddio_MouseGrab);
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_G));
}

TEST_F(EventFilterTest, NoMouseGrabStartThenCtrlGTurnsItOn) {
  ddio_MouseGrab = false;
  // SDL's relative mode is switched off along with the flag, so both start in the same state
  // before the chord turns the grab on.
  SDL_SetRelativeMouseMode(SDL_FALSE);
  press(SDLK_g, KMOD_LCTRL);
  EXPECT_TRUE(ddio_MouseGrab);
  // Motion now moves the pointer by the relative amounts.
  push_motion(5, 5, 10, 0);
  int x;
  ddio_GetMousePos(&x, nullptr);
  // Moving by 10 from the centre shows the relative path. Without the grab, x would have become 5.
  EXPECT_EQ(x, kWidth / 2 + 10);
}

// Adds a real window to the common fixture, since the full-screen chord needs one to act on. The
// window is made after the base has set up and destroyed before the base tears down.
class FullScreenTest : public DdioTest {
 protected:
  void SetUp() override {
    DdioTest::SetUp();
    window_ = SDL_CreateWindow("filter test", 0, 0, kWidth, kHeight, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    id_ = SDL_GetWindowID(window_);
  }
  void TearDown() override {
    // Tear-down runs even when the assertion in SetUp() has failed, so the window may not exist.
    if (window_) SDL_DestroyWindow(window_);
    DdioTest::TearDown();
  }
  // SDL's desktop full-screen flag contains this bit, so the test holds for both kinds of full
  // screen.
  bool full_screen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0; }

  SDL_Window* window_ = nullptr;
  Uint32 id_ = 0;
};

TEST_F(FullScreenTest, AltEnterTogglesDesktopFullScreen) {
  struct Case {
    SDL_Keycode sym;
    Uint16 mod;
  };
  const Case cases[] = {{SDLK_RETURN, KMOD_LALT}, {SDLK_KP_ENTER, KMOD_RALT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.sym));
    ASSERT_FALSE(full_screen());
    EXPECT_EQ(push_key(SDL_KEYDOWN, c.sym, c.mod, 0, id_), 0);
    // Comparing the whole desktop mask rules out the kind of full screen that changes the display
    // mode, which sets just one of its bits.
    EXPECT_EQ(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP,
              static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP));
    // The release in between makes the next press a new one. It also leaves the window out of full
    // screen for the second case.
    push_key(SDL_KEYUP, c.sym, c.mod, 0, id_);
    push_key(SDL_KEYDOWN, c.sym, c.mod, 0, id_);
    EXPECT_FALSE(full_screen()) << "pressing it again returns to a window";
    EXPECT_EQ(ddio_PopKey(), 0) << "the chord never reaches the key queue";
  }
}

TEST_F(FullScreenTest, CtrlAltEnterIsAPlainPress) {
  // The modifiers go down as keys of their own first, as on a real keyboard, so they too appear in
  // the queue.
  press(SDLK_LCTRL, KMOD_LCTRL);
  press(SDLK_LALT, KMOD_LCTRL | KMOD_LALT);
  push_key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LCTRL | KMOD_LALT, 0, id_);
  EXPECT_FALSE(full_screen());
  // A modifier does not mark itself: Ctrl comes without a flag and Alt with Ctrl's alone, while
  // Enter carries both.
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_LCTRL, KEY_LALT | KEY_CTRLED, KEY_ENTER | KEY_CTRLED | KEY_ALTED));
}

TEST_F(FullScreenTest, AltEnterNamingNoKnownWindowActsOnTheFocusedOne) {
  // Some video drivers never give the window the focus, so the expected result follows from the
  // real focus and is not assumed.
  bool focused = SDL_GetKeyboardFocus() == window_;
  // Neither 0 nor the shifted id belongs to the window made here, so the lookup by id has to fail
  // first.
  for (Uint32 id : {0u, id_ + 1000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(push_key(SDL_KEYDOWN, SDLK_RETURN, KMOD_LALT, 0, id), 0);
    EXPECT_EQ(full_screen(), focused);
    EXPECT_EQ(ddio_PopKey(), 0) << "the chord is used up even without a window";
    // The next id must start from a plain window again, or its toggle would go the other way.
    if (full_screen()) SDL_SetWindowFullscreen(window_, 0);
  }
}

}  // namespace
