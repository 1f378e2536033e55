// Keyboard: key numbers, presses and releases through the event filter, the key queue with its
// modifiers, counts, held times and the character tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/ddio.h"
#include "platform/tests/ddio_fixture.h"
#include "platform/timer.h"

using ::testing::ElementsAre;

namespace {

using KeyTest = DdioTest;

// The event filter does the keyboard's work inside SDL_PushEvent and drops the event, hence the 0.
// State, queue and count can therefore be checked at once, without pumping events. They are kept
// apart: popping the key does not use up its count, and reading the count does not release the
// key.
TEST_F(KeyTest, PressQueuesCountsAndReleases) {
  EXPECT_EQ(press(SDLK_a), 0) << "key events never reach SDL's queue";
  EXPECT_TRUE(ddio_CheckKeyCombo(KEY_A));
  EXPECT_EQ(ddio_PeekKey(), KEY_A);
  EXPECT_EQ(ddio_PopKey(), KEY_A);
  EXPECT_EQ(ddio_PopKey(), 0);
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_A), 1);
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_A), 0) << "a read uses the count up";

  EXPECT_EQ(release(SDLK_a), 0);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_A));
  EXPECT_EQ(ddio_PopKey(), 0) << "releases are not queued";
}

TEST_F(KeyTest, RepeatsAreDropped) {
  press(SDLK_w);
  // The last argument marks the event as a repeat. Six key-down events thus leave one queued code
  // and a count of one.
  for (int i = 0; i < 5; i++) EXPECT_EQ(push_key(SDL_KEYDOWN, SDLK_w, KMOD_NONE, 1), 0);
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_W));
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_W), 1);
  EXPECT_TRUE(ddio_CheckKeyCombo(KEY_W));
}

// Left and right modifiers share one bit, and the GUI keys count as Alt. The bit is put on the
// keys pressed while the modifier is held, not on the modifier's own code, although SDL already
// reports the modifier in that first event.
TEST_F(KeyTest, HeldModifierKeysAreAddedToQueuedCodes) {
  struct Case {
    SDL_Keycode modifier;
    Uint16 mod;
    int bit;
  };
  const Case cases[] = {
      {SDLK_LSHIFT, KMOD_LSHIFT, KEY_SHIFTED}, {SDLK_RSHIFT, KMOD_RSHIFT, KEY_SHIFTED},
      {SDLK_LCTRL, KMOD_LCTRL, KEY_CTRLED},    {SDLK_RCTRL, KMOD_RCTRL, KEY_CTRLED},
      {SDLK_LALT, KMOD_LALT, KEY_ALTED},       {SDLK_RALT, KMOD_RALT, KEY_ALTED},
      {SDLK_LGUI, KMOD_LGUI, KEY_ALTED},       {SDLK_RGUI, KMOD_RGUI, KEY_ALTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.modifier));
    press(c.modifier, c.mod);
    press(SDLK_a, c.mod);
    release(SDLK_a, c.mod);
    release(c.modifier);
    std::vector<int> keys = drain_keys();
    ASSERT_EQ(keys.size(), 2u);
    // Clearing the low byte removes the key number, so anything left would be a modifier bit.
    EXPECT_EQ(keys[0] & ~0xff, 0) << "a modifier key itself is queued bare";
    EXPECT_EQ(keys[1], KEY_A | c.bit);
  }
}

TEST_F(KeyTest, ShiftATypesCapitalA) {
  press(SDLK_LSHIFT, KMOD_LSHIFT);
  press(SDLK_a, KMOD_LSHIFT);
  // Written as a number to pin the code's layout: the shift bit 0x100 plus 0x1E, the number of the
  // A key.
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_LSHIFT, 0x11E));
  EXPECT_EQ(ddio_KeyCodeToAscii(0x11E), 'A');
}

// Sixteen presses go in and the newest is lost, not the oldest: A to O stay in order and P is
// missing. Only the queue loses it; P's held state and count are still updated.
TEST_F(KeyTest, FullQueueKeepsFifteenAndStillCounts) {
  const SDL_Keycode keys[16] = {SDLK_a, SDLK_b, SDLK_c, SDLK_d, SDLK_e, SDLK_f, SDLK_g, SDLK_h,
                                SDLK_i, SDLK_j, SDLK_k, SDLK_l, SDLK_m, SDLK_n, SDLK_o, SDLK_p};
  for (SDL_Keycode k : keys) press(k);
  std::vector<int> queued = drain_keys();
  ASSERT_EQ(queued.size(), 15u);
  EXPECT_EQ(queued.front(), KEY_A);
  EXPECT_EQ(queued.back(), KEY_O);
  EXPECT_TRUE(ddio_CheckKeyCombo(KEY_P)) << "the lost press still changes the key state";
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_P), 1);

  // The queue wraps round: after draining, it takes presses again.
  press(SDLK_q);
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_Q));
}

// A queued zero would look like an empty queue and stop drain_keys early, hiding the keys behind
// it. With Shift held, F14 would show up as a bare 0x100, so both forms are tried.
TEST_F(KeyTest, KeysWithoutANumberAreNeverQueued) {
  press(SDLK_F13);
  press(SDLK_LSHIFT, KMOD_LSHIFT);
  press(SDLK_F14, KMOD_LSHIFT);
  press(SDLK_z, KMOD_LSHIFT);
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_LSHIFT, KEY_Z | KEY_SHIFTED));
}

TEST_F(KeyTest, CtrlGToggleNeverReachesTheQueueButOtherCtrlKeysDo) {
  bool grab = ddio_MouseGrab;
  press(SDLK_LCTRL, KMOD_LCTRL);
  press(SDLK_g, KMOD_LCTRL);
  // The fixture puts the grab back at tear-down, so the toggle does not leak into other tests.
  EXPECT_EQ(ddio_MouseGrab, !grab);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_G)) << "the chord is used up before the keyboard sees it";
  press(SDLK_h, KMOD_LCTRL);
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_LCTRL, KEY_H | KEY_CTRLED));
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_G), 0);
}

TEST_F(KeyTest, CheckKeyCombo) {
  struct Case {
    std::vector<std::pair<SDL_Keycode, Uint16>> held;
    int code;
    bool expected;
  };
  // 0x41E is Ctrl (0x400) with A (0x1E). Either Ctrl key will do and an extra Shift does no harm,
  // but A alone or Ctrl alone is not enough. A code without modifier bits asks for the key alone,
  // and KEY_DEBUGGED asks for Delete to be held.
  const Case cases[] = {
      {{{SDLK_LCTRL, KMOD_LCTRL}, {SDLK_a, KMOD_LCTRL}}, 0x41E, true},
      {{{SDLK_RCTRL, KMOD_RCTRL}, {SDLK_LSHIFT, KMOD_RCTRL | KMOD_LSHIFT}, {SDLK_a, KMOD_RCTRL | KMOD_LSHIFT}},
       0x41E,
       true},
      {{{SDLK_a, KMOD_NONE}}, 0x41E, false},
      {{{SDLK_LCTRL, KMOD_LCTRL}}, 0x41E, false},
      {{{SDLK_a, KMOD_NONE}}, KEY_A, true},
      {{{SDLK_RALT, KMOD_RALT}, {SDLK_x, KMOD_RALT}}, KEY_X | KEY_ALTED, true},
      {{{SDLK_DELETE, KMOD_NONE}, {SDLK_d, KMOD_NONE}}, KEY_D | KEY_DEBUGGED, true},
      {{{SDLK_d, KMOD_NONE}}, KEY_D | KEY_DEBUGGED, false},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(i);
    // The cases push no releases, so the flush is what keeps the keys of one case from counting as
    // held in the next.
    ddio_FlushKeyboard();
    for (auto [sym, mod] : cases[i].held) press(sym, mod);
    EXPECT_EQ(ddio_CheckKeyCombo(cases[i].code), cases[i].expected);
  }
}

// Each read returns the time held since the press or the previous read, and starts afresh. The
// read at about 30 ms and the one after release each give about 30 ms, and their sum cannot exceed
// the time between the two timer readings. Were the second read to count from the press again, it
// would give about 60 ms and the sum would be too large.
TEST_F(KeyTest, HeldTimeAddsUpToThePressLength) {
  float before = timer_GetSeconds();
  press(SDLK_SPACE);
  SDL_Delay(30);
  float first = ddio_GetKeyHeldTime(KEY_SPACE);
  SDL_Delay(30);
  release(SDLK_SPACE);
  float after = timer_GetSeconds();
  float second = ddio_GetKeyHeldTime(KEY_SPACE);
  // The limit is a little under the 30 ms delay, to leave room for the grain of the timers.
  EXPECT_GE(first, 0.025f);
  EXPECT_GE(second, 0.025f);
  EXPECT_LE(first + second, after - before);
  EXPECT_EQ(ddio_GetKeyHeldTime(KEY_SPACE), 0.0f) << "a finished press is reported once";
}

TEST_F(KeyTest, ReadsMaskTheKeyNumber) {
  press(SDLK_LSHIFT, KMOD_LSHIFT);
  press(SDLK_a, KMOD_LSHIFT);
  // Whole key codes (and stray high bits) read the key in their low byte, never past the table.
  EXPECT_EQ(ddio_GetKeyDownCount(0x11E), 1);
  EXPECT_GE(ddio_GetKeyHeldTime(0x7FFF11E), 0.0f);
  // The low byte of -1 is 255, a key that was not pressed, so the count is 0.
  EXPECT_EQ(ddio_GetKeyDownCount(-1), 0);
  // Writes mask the number as reads do: the extra 0x100 still clears left Shift, and 0x1000 below
  // still sets B.
  ddio_ClearKey(0x100 | KEY_LSHIFT);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_LSHIFT));
  ddio_UpdateKeyState(0x1000 | KEY_B, true);
  EXPECT_TRUE(ddio_CheckKeyCombo(KEY_B));
}

// A flush empties the queue and clears held state, count and held time even though the key is
// still physically down. Its later release must not add time for a press that was forgotten, and
// the next press counts as a new one.
TEST_F(KeyTest, FlushForgetsHeldKeysUntilPressedAgain) {
  press(SDLK_a);
  ddio_FlushKeyboard();
  EXPECT_EQ(ddio_PopKey(), 0);
  EXPECT_FALSE(ddio_CheckKeyCombo(KEY_A));
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_A), 0);
  EXPECT_EQ(ddio_GetKeyHeldTime(KEY_A), 0.0f);

  release(SDLK_a);
  EXPECT_EQ(ddio_GetKeyHeldTime(KEY_A), 0.0f) << "the forgotten key's release changes nothing";
  press(SDLK_a);
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_A));
  EXPECT_EQ(ddio_GetKeyDownCount(KEY_A), 1);
}

TEST_F(KeyTest, FlushDoesNothingWhileTheKeyboardIsDown) {
  press(SDLK_a);
  ddio_KeyboardClose();
  ddio_FlushKeyboard();
  // The queued press outlives both the close and the flush, because a flush with the keyboard
  // closed leaves everything alone.
  EXPECT_THAT(drain_keys(), ElementsAre(KEY_A));
  // Brings the keyboard up again so that the fixture's tear-down closes a running device layer.
  EXPECT_TRUE(ddio_KeyboardInit(app_.get()));
  EXPECT_FALSE(ddio_KeyboardInit(nullptr));
}

// The expected numbers are literals, so a changed KEY_ constant cannot hide a changed mapping.
// Several keys are their counterpart plus 128: Enter 28 and keypad Enter 156, left Ctrl 29 and
// right Ctrl 157. Keys without a number give 0.
TEST(KeyTables, SdlKeysToKeyNumbers) {
  const std::pair<SDL_Keycode, int> cases[] = {
      {SDLK_ESCAPE, 1},
      {SDLK_1, 2},
      {SDLK_0, 11},
      {SDLK_BACKSPACE, 14},
      {SDLK_TAB, 15},
      {SDLK_q, 16},
      {SDLK_RETURN, 28},
      {SDLK_LCTRL, 29},
      {SDLK_g, 34},
      {SDLK_BACKQUOTE, 41},
      {SDLK_BACKSLASH, 43},
      {SDLK_m, 50},
      {SDLK_SLASH, 53},
      {SDLK_KP_MULTIPLY, 55},
      {SDLK_LGUI, 56},
      {SDLK_CAPSLOCK, 58},
      {SDLK_F1, 59},
      {SDLK_F10, 68},
      {SDLK_PAUSE, 69},
      {SDLK_SCROLLLOCK, 70},
      {SDLK_KP_7, 71},
      {SDLK_KP_MINUS, 74},
      {SDLK_KP_PLUS, 78},
      {SDLK_KP_PERIOD, 83},
      {SDLK_F11, 87},
      {SDLK_F12, 88},
      {SDLK_KP_ENTER, 156},
      {SDLK_RCTRL, 157},
      {SDLK_KP_DIVIDE, 181},
      {SDLK_PRINTSCREEN, 183},
      {SDLK_RALT, 184},
      {SDLK_RGUI, 184},
      {SDLK_NUMLOCKCLEAR, 197},
      {SDLK_HOME, 199},
      {SDLK_UP, 200},
      {SDLK_PAGEUP, 201},
      {SDLK_LEFT, 203},
      {SDLK_RIGHT, 205},
      {SDLK_END, 207},
      {SDLK_DOWN, 208},
      {SDLK_PAGEDOWN, 209},
      {SDLK_INSERT, 210},
      {SDLK_DELETE, 211},
      {SDLK_F13, 0},
      {SDLK_KP_EQUALS, 0},
      {SDLK_UNKNOWN, 0},
  };
  for (auto [sym, number] : cases) EXPECT_EQ(ddio_SdlKeyToKeyCode(sym), number) << SDL_GetKeyName(sym);
}

// 255 means that the key types no character. Shift picks the other character of a key, Ctrl is
// ignored, and the keypad digit stays the same with Shift held.
TEST(KeyTables, KeyCodeToAscii) {
  const std::pair<int, int> cases[] = {
      {KEY_A, 'a'},
      {0x11E, 'A'},
      {KEY_1, '1'},
      {KEY_1 | KEY_SHIFTED, '!'},
      {KEY_BACKQUOTE | KEY_SHIFTED, '~'},
      {KEY_SPACE | KEY_SHIFTED, ' '},
      {KEY_PAD7, '7'},
      {KEY_PAD7 | KEY_SHIFTED, '7'},
      {KEY_PADPERIOD, '.'},
      {KEY_PADMULTIPLY, '*'},
      {KEY_PADMULTIPLY | KEY_SHIFTED, 255},
      {KEY_ENTER, 255},
      {KEY_ESC, 255},
      {KEY_TAB, 255},
      {KEY_BACKSPACE, 255},
      {KEY_F1, 255},
      {127, 255},
      {KEY_UP, 255},
      {KEY_A | KEY_CTRLED, 'a'},
  };
  for (auto [code, ch] : cases) EXPECT_EQ(ddio_KeyCodeToAscii(code), ch) << std::hex << code;
}

// A character that two keys can type maps to the main block: '*' gives Shift with 8, not the
// keypad key. Carriage return gives Enter but newline gives 0, as do values outside the ASCII
// range, negative ones included.
TEST(KeyTables, AsciiToKeyCode) {
  const std::pair<int, int> cases[] = {
      {13, KEY_ENTER},
      {'A', 0x11E},
      {'a', KEY_A},
      {'!', KEY_1 | KEY_SHIFTED},
      {'1', KEY_1},
      {' ', KEY_SPACE},
      {'\t', KEY_TAB},
      {27, KEY_ESC},
      {'*', KEY_8 | KEY_SHIFTED},
      {'/', KEY_SLASH},
      {'\\', KEY_BACKSLASH},
      {'\n', 0},
      {0, 0},
      {127, 0},
      {128, 0},
      {200, 0},
      {-1, 0},
  };
  for (auto [ch, code] : cases) EXPECT_EQ(ddio_AsciiToKeyCode(ch), code) << ch;
}

TEST(KeyTables, EveryPrintableCharacterRoundTrips) {
  // The range stops before 127, which has no key. For example, 'A' becomes 0x11E and that code
  // turns back into 'A'; the low byte must not be 0, since a code of modifier bits alone names no
  // key.
  for (int c = 32; c < 127; c++) {
    int code = ddio_AsciiToKeyCode(c);
    EXPECT_NE(code & 0xff, 0) << static_cast<char>(c);
    EXPECT_EQ(ddio_KeyCodeToAscii(code), c) << static_cast<char>(c);
  }
}

}  // namespace
