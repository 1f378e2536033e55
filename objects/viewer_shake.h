// The viewer shake: the local player's ship (Player_object) is rocked by a decaying magnitude while
// a frame is drawn and put back afterwards. Explosions, fireballs, lightning, weapon recoil and
// scripts raise the magnitude. Without a local ship nothing is rocked.
#pragma once

#include "platform/vecmat.h"

// The current magnitude in angle units (applied at most 120); decays by 40 a second of drawn frames.
extern float Shake_magnitude;
// The local ship's orientation before this frame's shake.
extern matrix Shake_saved_orient;
// Game time of the last step of the shake's clock.
extern float Shake_last_draw_time;

// Adds to the magnitude; returns the amount.
float AddToShakeMagnitude(float amount);
// Sets the magnitude; returns the amount.
float SetShakeMagnitude(float amount);
// Before a frame is drawn (not while paused): caps the magnitude, draws the random numbers, saves
// the ship's orientation and turns it by the shake; the magnitude decays by the frame time.
void ApplyViewerShake();
// After the frame was drawn and flipped (not while paused): the ship gets the saved orientation back.
void RestoreViewerShake();
