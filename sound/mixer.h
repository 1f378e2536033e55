// The software mixer: on SDL's audio thread it adds every mixer slot that is in use and not paused
// into the device's buffer of 22050 Hz stereo 16-bit frames, applying each slot's volumes and
// interpolation mode, clipping the sum, advancing positions and ending the slots that ran out.
#pragma once

#include <cstdint>

#include "sound/ll_sound.h"

class lnxsound;

// What the low-level system hands the mixer when it starts.
struct mixer_init_params {
  int32_t sample_rate;                   // 22050
  int32_t primary_alignment;             // bytes per output frame (4)
  int32_t* slot_count;                   // number of slots to mix
  mixer_slot* slots;                     // the slot array
  void (*set_error_code)(int32_t code);  // stores a code in the current lnxsound
  void (*error_text)(const char* fmt, ...) __attribute__((format(printf, 1, 2)));  // appends a line
  std::atomic<int32_t>* error_code;                                                // read at every callback
  lnxsound* ll_sound;                                                              // must not be null
};

class software_mixer {
 public:
  // Takes over the parameters. False (logged) when already initialised or without a low-level system.
  bool Initialize(const mixer_init_params& params);
  // The device callback: fills len bytes of buffer with the mix (silence when nothing plays, or
  // when an error code is set). Allocates nothing and takes no lock.
  void StreamMixer(uint8_t* buffer, int len);

  lnxsound* ll_sound_ptr = nullptr;
  uint8_t initialised = 0;
  int32_t m_primary_alignment = SOUND_MIXER_ALIGNMENT;
  int32_t* slot_count = nullptr;
  mixer_slot* slots = nullptr;
  void (*set_error_code)(int32_t code) = nullptr;
  void (*error_text)(const char* fmt, ...) __attribute__((format(printf, 1, 2))) = nullptr;
  std::atomic<int32_t>* error_code = nullptr;

 private:
  void MixSlot(mixer_slot& slot, int16_t* out, int frames);
};
