// The level music layer: starts and ends themes (sound/music_seq.h), turns the game's frame record
// into the sequencer's registers, chooses the section to play (idle, or death while the player
// dies) and carries region requests to it at a musically fitting moment.
#pragma once

#include <cstdint>
#include <string>

// Start-up: music off, and allowed unless enabled is false ("-nomusic").
void KSMusicInit(bool enabled);
// Whether music is allowed (KSMusicInit's enabled; true before it runs).
bool KSMusicIsEnabled();

// Sets the music volume (0 to 1; 1 at start). 0 stops the music; raising it from 0 starts it
// again (when music is allowed) with the idle section of the pending or playing region.
void KSMusicSetVolume(float volume);
// The music volume.
float KSMusicGetVolume();

// The record the game hands to the music frame each frame: the game's facts first, then what the
// music layer writes back, then the two facts only the game writes (player hit, kills).
struct music_frame_info {
  bool level_start;         // first frame after a level was loaded
  bool player_dying;        // the local player is dying or dead
  uint8_t robots_engaging;  // low byte of Robots_engaging_player
  float frame_time;         // seconds
  int16_t requested_section;
  float state_timer;
  const char* playing_song;
  int32_t play_count;
  uint8_t player_hit;  // the local player took damage this frame
  uint8_t kills;       // alert attackers the player destroyed this frame (single player)
};
// The record of the current game frame; GameFrame clears it at the frame's start.
extern music_frame_info Music_state;
// The music frame: turns the record into the sequencer's state, chooses the section, runs the
// sequencer's step and writes the outputs back. Nothing while music is off.
void KSMusicDoFrame(music_frame_info* info);
// The section choice of the frame (death, restart, level start, region requests, events).
void KSMusicSongSelector();

// Pauses the music streams that are playing.
void KSMusicPause();
// Resumes the music streams that were paused.
void KSMusicResume();

// Starts a theme (a ".bmf" file found through the file layer): region 0's idle section plays from
// the next frame. Null, empty or unreadable: music stays off.
void KSMusicStart(const char* name);
// Stops and shuts down the music sequencer; music off.
void KSMusicEnd();
// Asks for a music region: when it differs from the sequencer's current region it becomes the
// pending region, taken at once when immediate, else when the current song ends a pass.
void KSMusicRequestRegion(int region, bool immediate);

// Whether the layer runs the sequencer; the setter turns it off without stopping the sequencer.
bool KSMusicIsOn();
void KSMusicSetOff();
// Switches music on (with the idle section again) or off.
void KSMusicToggle();
void KSMusicEnable(bool on);
// The playing section's region (-1 none) and the pending region (-1 none), for saved games.
int KSMusicGetPlayingRegion();
int KSMusicGetPendingRegion();

// The theme of a level: "<level file stem>.bmf" when the file layer finds it, else "" (logged at
// debug level), so the level plays without music.
std::string KSMusicLevelTheme(const char* level_file);
