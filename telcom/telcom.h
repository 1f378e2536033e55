// The TelCom terminal as the level flow opens it: the screen it starts on and the modal run. Until
// the terminal is built it opens nothing and reports that the player did not abort.
#pragma once

#include <cstdint>

// Start-screen values of the terminal.
constexpr int TCS_BRIEFING = 1;
constexpr int TCS_MAIN_MENU = -3;

// The automap's rooms, one byte per room number: 0 not shown, 1 shown, 2 hidden while the player's
// full-map ability is taken away. Kept here until the automap that draws them is built.
constexpr int AUTOMAP_ROOMS = 400;
extern uint8_t Automap_visited[AUTOMAP_ROOMS];

// The screen the next TelComShow starts on.
extern int TelCom_start_screen;

// Runs the terminal modally from TelCom_start_screen (screen: opened over the game), then the ship
// selection when ship_select is set; true when the player aborted it (Shift+Esc).
bool TelComShow(bool screen, bool ship_select);
// Start-up of the terminal: its screens and effects; advances the start-up progress display within
// the current step.
void TelComInit();
