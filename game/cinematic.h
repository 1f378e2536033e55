// In-game cinematics as start-up and the game frame use them. Until the cinematics are built
// nothing runs: the start-up has nothing to prepare, the frame step and the overlays do nothing;
// tests record the frame calls through CinematicInstallTestCalls.
#pragma once

#include "game/game_calls.h"  // Cinematic_IsRunning

// Start-up: not in a cinematic, the record cleared, the overlay bitmaps made and their release
// registered at exit once.
void Cinematic_Init();
// The per-frame step of a running (or faked) cinematic; every unpaused game frame.
void Cinematic_Frame();
// Draws the overlays of the running cinematic (or a pending end transition) over the HUD.
void Cinematic_DrawOverlays();
// Stops a running cinematic (nothing while none runs).
void Cinematic_Stop();

// The frame calls as a record, for tests.
struct cinematic_calls {
  void (*frame)();
  void (*draw_overlays)();
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void CinematicInstallTestCalls(const cinematic_calls* calls);
