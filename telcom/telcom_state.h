// The TelCom's one state record and the globals its screens share: the monitor windows, the screen
// status bytes, the TelCom event queue, the watched keys, the screen on show, the frame time and the
// glitch jitter; the table of TelCom sounds; and the focus moves between the effects of a screen.
#pragma once

#include <cstdint>

// Screens the TelCom holds at once (0 to 19; 19 is the transition screen).
constexpr int TC_MAX_SCREENS = 20;
// Entries of the TelCom event queue.
constexpr int TC_MAX_EVENTS = 10;
// Keys the TelCom watches.
constexpr int TC_NUM_KEYS = 21;

// Status bytes of a screen.
constexpr uint8_t TCSS_EMPTY = 0;
constexpr uint8_t TCSS_BUILDING = 1;
constexpr uint8_t TCSS_READY = 2;

// TelCom event types (TelComSendEvent).
constexpr int TCEV_MAINMENU = 6;
constexpr int TCEV_NEXTSCREEN = 7;
constexpr int TCEV_PREVSCREEN = 8;
constexpr int TCEV_GOTOSCREEN = 9;
constexpr int TCEV_SCREENSHOT = 12;
constexpr int TCEV_KEYPRESS = 13;

// Slots of the TelCom sound table.
constexpr int TCSND_STARTUP = 0;
constexpr int TCSND_STATIC = 1;
constexpr int TCSND_SHUTDOWN = 2;
constexpr int TCSND_RUNNING = 3;
constexpr int TCSND_LIGHTBULB = 4;
constexpr int TCSND_TYPING = 5;
constexpr int TCSND_CLICK = 6;
constexpr int TCSND_COUNT = 7;

// A monitor window in screen pixels: right and bottom are just past it.
struct tc_window {
  int32_t top, bottom, left, right;
};

// One entry of the TelCom event queue; type -1 is an empty entry.
struct TelComEvent {
  int32_t type;
  int32_t parameter;
  int32_t reserved;  // written 0, never read
};

// What the TelCom shows next (TelComState::mode).
enum TelComScreenMode : int32_t {
  TCSM_BRIEFING = 1,
  TCSM_CARGO = 2,
  TCSM_AUTOMAP = 3,
  TCSM_SHIP_SELECT = 4,
  TCSM_GOALS = 5,
  TCSM_MAIN_MENU = -3,
};

struct TelComState {
  tc_window windows[2];  // window 0 (main) and window 1 (title)
  uint8_t screen_status[TC_MAX_SCREENS];
  TelComEvent events[TC_MAX_EVENTS];  // oldest first
  int32_t keys[TC_NUM_KEYS];
  int32_t mode;  // TelComScreenMode
  uint8_t key_down[TC_NUM_KEYS];
  float mouse_held_time;
  uint8_t running;
  int32_t key_mask;
};

// The TelCom's state, handed to every screen function.
extern TelComState TelCom_state;

// The TelCom was opened from play (first argument of the running TelComShow).
extern uint8_t TelComInGame;
// Screen on show, -1 for none.
extern int32_t TelComActiveScreen;
// Screen whose effects are being created, -1 for none; movie and sound effects go on it.
extern int32_t TelComBuildScreen;
// Seconds between the last two drawn frames.
extern float TelComFrameTime;
// Offsets added to effect and button positions while the glitch fires; 0 otherwise.
extern int32_t TelComJitterX, TelComJitterY;

// Empties the TelCom event queue (every entry type -1).
void TelComClearEvents();
// Queues a TelCom event as { type, parameter, 0 } in the first empty entry; a full queue drops it
// with "Warning: TelCom Event Queue Overflow".
void TelComSendEvent(int type, int parameter);
// Takes the oldest event out of the queue; false when it is empty.
bool TelComGetEvent(TelComEvent* out);

// Gives effect the focus of its screen: nothing when the effect is free, not focusable or holds it
// already. The effect that held it gets TEVT_LOSTFOCUS; the new one TEVT_GAINFOCUS, and
// TEVT_CLICKDOWN too when its mode field has TCBF_FOCUSACTIVATE.
void TelComSetFocus(int effect);

// Resets the sound table: every slot without a play, its sound the first sound-table entry of the
// slot's name (-1 when none).
void TelComInitSounds();
// Plays the slot's sound as a 2D sound unless it still plays; a sound missing from the table is
// looked up again and else skipped (debug and warning lines). Slots outside 0-6 do nothing.
void TelcomStartSound(int slot);
// Lets the slot's play end (a looping sound after its current pass); the slot then has no play.
void TelcomStopSound(int slot);
// Stops every slot inside one sound frame.
void TelComStopAllSounds();
// The slot's sound-table entry and its play's handle (-1 when none); for tests and the kit.
int TelComSoundIndex(int slot);
int TelComSoundHandle(int slot);
