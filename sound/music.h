// The music sequencer as far as the settings and the game flow use it. Until the sequencer is
// built it plays nothing: it keeps the music volume and whether music is allowed, and pausing,
// resuming and region requests do nothing (tests record them through MusicInstallTestCalls).
#pragma once

#include <cstdint>

// Start-up: music off, and allowed unless enabled is false ("-nomusic").
void KSMusicInit(bool enabled);
// Whether music is allowed (KSMusicInit's enabled; true before it runs).
bool KSMusicIsEnabled();

// Sets the music volume (0 to 1; 0.5 at start).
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
// The music frame: turns the record into the sequencer's state. Nothing while music is off.
void KSMusicDoFrame(music_frame_info* info);

// Pauses the music streams that are playing.
void KSMusicPause();
// Resumes the music streams that were paused.
void KSMusicResume();

// Starts the level's music from the song named (null or empty: the default song).
void KSMusicStart(const char* name);
// Stops and shuts down the music sequencer and clears its started flag.
void KSMusicEnd();
// Asks for a music region: when it differs from the sequencer's current region it becomes the
// pending region (taken at once when immediate). Until the sequencer is built nothing changes.
void KSMusicRequestRegion(int region, bool immediate);

// The pause and frame calls as a record, for tests.
struct music_calls {
  void (*pause)();
  void (*resume)();
  void (*do_frame)(const music_frame_info* info);
  void (*start)(const char* name);
  void (*end)();
  void (*request_region)(int region, bool immediate);
};
// Tests only: each call goes to the record's member (copied) when it is not null. A null record
// puts the stand-ins back. The program never installs one.
void MusicInstallTestCalls(const music_calls* calls);
