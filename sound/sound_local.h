// Internals shared by the sound tables and the low-level sound system: keeping the mixer away from
// sample memory while it is freed or exchanged, the WAV reader behind SoundLoadWaveFile, and the
// one 16-to-8-bit sample conversion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/ll_sound.h"

// Samples read from one WAV file, not yet owned by a table entry. At most one buffer is set.
struct wave_samples {
  uint8_t* sample_8bit = nullptr;
  int16_t* sample_16bit = nullptr;
  int32_t buffer_samples = 0;
  int32_t file_samples = 0;
};

// Locks out the mixer callback of the current device (recursive; nothing without an open device).
void snd_LockMixer();
void snd_UnlockMixer();
// With the mixer locked out: frees every sample slot (looping or once) whose sound plays sound
// file `file`, or every sample slot when file is negative. Streams are left alone.
void snd_StopSlotsUsingFile(int file);

// Replaces a slot's loop bit by its once bit, so a looping sample plays on to its end; a slot
// that is free or does not loop is left as it is. Safe on either thread.
void snd_LoopToOnce(mixer_slot& slot);

// Opens the file through the file layer, reads it whole and parses it as SoundLoadWaveData does,
// into out (the caller then owns the buffer). False with a warning when it cannot.
bool snd_ReadWaveFile(const char* path, float volume, bool high_quality, wave_samples* out);
// Parses and converts WAV bytes into out. False with a warning (out empty) when refused.
bool snd_ParseWave(const uint8_t* data, size_t size, const char* path, float volume, bool high_quality,
                   wave_samples* out);
// Frees out's buffers and zeroes it.
void snd_FreeWave(wave_samples* w);

// A signed 16-bit sample as an unsigned 8-bit one: (s + 32767) >> 8, kept within 0..255.
inline uint8_t snd_Sample16To8(int s) {
  int b = (s + 32767) >> 8;
  return static_cast<uint8_t>(b < 0 ? 0 : (b > 255 ? 255 : b));
}
