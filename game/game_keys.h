// The game's keys and buttons while a level is played: keys that raise game-interface requests,
// resize the 3D window, respawn a dead player, take screenshots, open the message consoles and
// chat input, send message macros and guidebot commands, select weapons, switch the HUD mode,
// quick-save, cycle the small views and, during demo playback, steer the playback.
#pragma once

#include <cstdint>

#include "game/game_calls.h"

// Seconds a dead player must wait before a key or button respawns the ship.
constexpr float RESPAWN_WAIT_SECONDS = 3.0f;

// Small-view modes of a window: 0 off, 1 rear view, 2 to 9 marker 1 to 8, 10 guidebot view.
constexpr int SVM_OFF = 0;
constexpr int SVM_REAR = 1;
constexpr int SVM_FIRST_MARKER = 2;
constexpr int SVM_GUIDEBOT = 10;
// Small_view_modes and RestoreSmallViews, which demo playback uses, are declared in game/game_calls.h.

// Drains the key queue (nothing on a dedicated server, while a request is pending or an in-game
// interface is open): chat input, the game module in a network game, then ProcessNormalKey and
// the cheat input.
void ProcessKeys();
// One key code through the three stages of the game keys.
void ProcessNormalKey(int key);
// While the local player is dead: a pressed joystick or mouse button respawns after 3 s.
void ProcessButtons();
// Shifted number keys send guidebot commands when the player's guidebot exists.
void ProcessGuidebotKeys(int key);
// Grow or shrink the 3D window by a sixteenth of the screen, between 10/22 of the screen and the
// whole screen, centred; nothing in letterbox mode.
void GrowGameWindow();
void ShrinkGameWindow();
// Cycles a small-view window (0 left, 2 right): off, rear view, guidebot, markers, off.
void CycleSmallView(int window);
// Every window off (new_game), or the rear views re-created and the rest off (level start).
void InitSmallViews(bool new_game);
// Seconds since the local player's death began, by the death's own start time (0 while alive).
float SecondsSinceDeath();
