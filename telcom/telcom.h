// The TelCom terminal: start-up, the modal run over the game (from the level flow before a
// single-player level, and from play for the main menu, the automap and the cargo list), its
// screens' bookkeeping and the transition screen shown while it powers on and off.
#pragma once

#include <cstdint>

#include "common/automap.h"

// Start-screen values of the terminal (TelComState::mode).
constexpr int TCS_BRIEFING = 1;
constexpr int TCS_MAIN_MENU = -3;

// Set by a TelComInit that found and loaded the console picture.
extern uint8_t TelComInitialised;
// The result of the running TelComShow: the player left with Shift+Esc.
extern uint8_t TelComAborted;

// Start-up, once, after the bitmaps, the string table and the sounds are loaded: makes the console
// background and pages in the TelCom's sounds and art, advancing the start-up progress display. A
// console picture that is missing or cannot be read leaves the TelCom unavailable (logged).
void TelComInit();
// Runs the terminal modally from its current mode (in_game: opened over the game), then the ship
// selection when ship_select is set; true when the player aborted with Shift+Esc. False at once
// when the TelCom is unavailable or its hot-spot map cannot be had.
bool TelComShow(bool in_game, bool ship_select);
// Sets the mode, then TelComShow.
bool TelComShowMode(int mode, bool in_game, bool ship_select);
// Frees the hot spots' lit images and the hot-spot map once the loop has ended.
void TelComDeactivate();
// Mode back to the briefing and running, as after TelComInit.
void TelComResetMode();

// The screen rectangle the ship selection turns the offered ship in: right of the ship's
// description, inside the first monitor window. The ship is drawn whole in it, its bounding sphere
// within nine tenths of its half width and half height.
struct ship_select_view {
  int left, top, right, bottom;
};
ship_select_view ShipSelectView();

// What the TelCom needs of the game flow above it, installed by the game's start-up. Null
// entries answer "none".
struct telcom_game_calls {
  const char* (*level_briefing)();  // the current mission level's briefing name, null when none
  int (*level_number)();            // the current level, 1-based
  uint32_t (*mission_flags)();      // the mission's flag word the briefings' show masks test
  void (*game_frame)();             // one game frame (network games keep running inside the TelCom)
};
void TelComInstallGameCalls(const telcom_game_calls* calls);

// Tests and the kit's end-to-end play watch the TelCom's frames: drawn runs after a frame is drawn,
// before it is shown. Null removes it.
struct telcom_test_calls {
  void (*drawn)();
};
void TelComInstallTestCalls(const telcom_test_calls* calls);
