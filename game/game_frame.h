// One frame of the running game: the sound frame, demos, keys, the object pass, matcens, goals,
// doors, players, weather, ambient and terrain sounds, scripts, cinematics, music, the network
// frames, drawing, timed events and the frame clock. Also the terrain sound bands, whose fade runs
// each frame. Main thread only.
#pragma once

#include <cstdint>

// Set by the demo-playback step key: a paused game then runs one frame of objects and world (the
// game time does not advance). The frame's music step clears it.
extern uint8_t Single_step;
// Set by the demo-playback pause key, cleared by its resume key.
extern uint8_t Demo_paused;
// Frames to come during which the whole screen is cleared before drawing; every change of view or
// window sets it to 4.
extern int32_t Clear_screen;

// Runs one frame of the game.
void GameFrame();
// Fills the music-state record from the game and runs the music frame with it; menus that run
// over a game without GameFrame call it each frame.
void RunMusicFrame();
// Forgets the ping timer and the debug graphs' numbers (program start and tests).
void ResetGameFrameState();

// ---- Terrain sound bands: looping sounds heard over the terrain, loudness by altitude ----

constexpr int NUM_TERRAIN_SOUND_BANDS = 5;
struct terrain_sound_band {
  int32_t sound_index;  // sound-table index, -1 none
  uint8_t low_alt;      // altitude range (0..255 over heights 0..350), both ends inclusive
  uint8_t high_alt;
  float low_volume;  // volume at the low and the high altitude
  float high_volume;
};
// Filled by the level reader.
extern terrain_sound_band Terrain_sound_bands[NUM_TERRAIN_SOUND_BANDS];
// The playing sound of each band (-1 none) and the fade level (0 inside the mine, 1 outside).
extern int Terrain_sound_handles[NUM_TERRAIN_SOUND_BANDS];
extern float Terrain_sound_fade;

// Every band without sound, altitudes and volumes 0.
void ClearTerrainSound();
// Level start: the fade level 1 outside the mine (else the frame time), every band with a sound
// started at volume 0.5, then one fade step.
void StartTerrainSound();
// The per-frame fade: the fade level follows the ship in or out of the mine and each band's volume
// follows the ship's altitude.
void UpdateTerrainSound();
// A band's volume (0..1, before the fade) at an altitude value 0..255. A band whose two altitudes
// are equal plays at its low volume.
float TerrainSoundBandVolume(const terrain_sound_band& band, int altitude);
