// The movie's queued SDL audio device.
#include "sound/movie_sound.h"

#include <SDL.h>

namespace KS {

MovieSoundDevice::MovieSoundDevice(int rate, uint16_t bytes_per_sample, int channels, bool compressed_audio)
    : bytes_per_sample_(bytes_per_sample) {
  compressed = compressed_audio;
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = bytes_per_sample == 2 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 0;
  // With no callback SDL opens the device in queue mode, which Queue depends on: SDL_QueueAudio
  // fails on a device that has a callback.
  want.callback = nullptr;
  want.userdata = nullptr;
  // The last 0 allows no changes, so SDL converts for the hardware itself and queued bytes keep
  // the format asked for here.
  id_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
}

MovieSoundDevice::~MovieSoundDevice() {
  // Id 0 means the open failed, leaving nothing to close.
  if (id_ != 0) SDL_CloseAudioDevice(id_);
  id_ = 0;
}

void MovieSoundDevice::Resume() { SDL_PauseAudioDevice(id_, 0); }
void MovieSoundDevice::Pause() { SDL_PauseAudioDevice(id_, 1); }
void MovieSoundDevice::Lock() { SDL_LockAudioDevice(id_); }
void MovieSoundDevice::Unlock() { SDL_UnlockAudioDevice(id_); }
void MovieSoundDevice::Queue(const void* data, uint32_t length) { SDL_QueueAudio(id_, data, length); }

}  // namespace KS
