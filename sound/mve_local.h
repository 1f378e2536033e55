// The movie decoder's module-wide state, shared by the container, video and audio files.
#pragma once

#include <cstdint>

#include "sound/mvelib.h"
#include "sound/movie_sound.h"

struct mve_decoder_state {
  mve_callbacks callbacks{};
  bool sound_on = true;
  // Frame timer (microseconds on the program clock, 32 bits).
  bool timer_created = false;
  bool timer_running = false;
  uint32_t period = 0;
  uint32_t deadline = 0;
  bool first_frame_done = false;  // once per program run
  // Screen the movie asks for.
  bool video_mode_set = false;
  int screen_width = 0, screen_height = 0;
  // Frame buffers: two of frame_width x frame_height pixels in one allocation.
  bool buffers_set = false;
  int frame_width = 0, frame_height = 0;
  int truecolor = 0;
  uint8_t* allocation = nullptr;
  uint8_t* current = nullptr;
  uint8_t* other = nullptr;
  int frame_x = -1, frame_y = -1;
  // The decoding map of this chunk.
  const uint8_t* map = nullptr;
  uint32_t map_length = 0;
  bool frame_shown = false;
  KS::ISoundDevice* device = nullptr;
  int error = MVE_ERR_NONE;
};
extern mve_decoder_state Mve;

// Ends the movie with a fault: returns 0, the handler result that stops the chunk walk.
int mve_Fail(int error);

// Opcode handlers of the video and audio files.
int mve_HandleVideoData(uint8_t opcode, uint8_t version, const uint8_t* data, uint32_t length, void* context);
int mve_HandleAudioSetup(uint8_t opcode, uint8_t version, const uint8_t* data, uint32_t length, void* context);
int mve_HandleAudioStart(uint8_t opcode, uint8_t version, const uint8_t* data, uint32_t length, void* context);
int mve_HandleAudioFrame(uint8_t opcode, uint8_t version, const uint8_t* data, uint32_t length, void* context);
int mve_HandleSilenceFrame(uint8_t opcode, uint8_t version, const uint8_t* data, uint32_t length, void* context);
// Installs a sound device in place of the current one (which is destroyed); null removes it.
void mve_SetSoundDevice(KS::ISoundDevice* device);
