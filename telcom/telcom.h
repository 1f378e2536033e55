// The TelCom terminal as the level flow opens it: the screen it starts on and the modal run. Until
// the terminal is built it opens nothing and reports a normal exit.
#pragma once

// Start-screen values of the terminal.
constexpr int TCS_BRIEFING = 1;
constexpr int TCS_MAIN_MENU = -3;

// The screen the next TelComShow starts on.
extern int TelCom_start_screen;

// Runs the terminal modally from TelCom_start_screen (screen: opened over the game), then the ship
// selection when ship_select is set; true when the player left it normally.
bool TelComShow(bool screen, bool ship_select);
// Start-up of the terminal: its screens and effects; advances the start-up progress display within
// the current step.
void TelComInit();
