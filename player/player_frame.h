// The per-player frame that runs after the objects have moved (observer follow, death, invulnerability,
// sunlight burn, screen flashes, continuous weapons, engine and afterburner sounds and glow), the
// invulnerability switch, the energy-to-shield converter and the chase view of the local ship.
// DoAllPlayerFrames and PlayerDoFrame are declared in player/player.h. Main thread only.
#pragma once

#include <cstdint>

#include "platform/vecmat.h"

// Samples in the chase view's ring and the time between two of them.
constexpr int CHASE_RING_SIZE = 100;
constexpr float CHASE_SAMPLE_TIME = 0.002f;

// One sample of the local ship's pose for the chase view.
struct chase_sample {
  vector pos;
  matrix orient;
  int32_t room;
};

// The chase view: its switch (the cheat layer sets it), the camera object's number (-1 none), the
// ring of samples with its write index (newest) and read index, and the two time accumulators.
extern uint8_t Chase_view_on;
extern int32_t Chase_view_camera;
extern chase_sample Chase_ring[CHASE_RING_SIZE];
extern int32_t Chase_write_index, Chase_read_index;
extern float Chase_write_time, Chase_read_time;
// Game time of the converter's last sound (a time in the future, after a level change, reads as 0).
extern float Last_converter_sound_time;

// Makes a slot invulnerable for seconds; with sound also the "Invulnerability on" sound, message
// 640 for the local player, and every later end in this life sounds. Slots outside 0..31 ignored.
void MakePlayerInvulnerable(int slot, float seconds, bool with_sound);
// Ends a slot's invulnerability (with "Invulnerability off" and message 632 when a sounding one was
// started in this life).
void MakePlayerVulnerable(int slot);
// Creates, drives or removes the chase camera of the local ship as Chase_view_on says. A failed
// creation switches the chase view off.
void UpdateChaseView();
// Records the local ship's pose into the ring and places the camera 0.1 s behind it.
void ChaseViewFrame();
