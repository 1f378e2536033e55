// The movie's sound output: an SDL audio device of its own, opened in queue mode beside the game's
// mixer device. The movie decoder queues decoded samples on it; SDL's audio thread plays them.
#pragma once

#include <cstdint>

namespace KS {

// The output the movie player talks to.
class ISoundDevice {
 public:
  virtual ~ISoundDevice() = default;
  virtual void Resume() {}
  virtual void Pause() {}
  virtual void Lock() {}
  virtual void Unlock() {}
  bool compressed = false;  // the movie's audio frames are delta-coded
};

class MovieSoundDevice : public ISoundDevice {
 public:
  // Opens the default device paused: 16-bit signed (bytes_per_sample 2) or 8-bit unsigned samples
  // at rate. A device SDL cannot open keeps id 0 and plays nothing.
  MovieSoundDevice(int rate, uint16_t bytes_per_sample, int channels, bool compressed);
  ~MovieSoundDevice() override;
  void Resume() override;
  void Pause() override;
  void Lock() override;
  void Unlock() override;
  // Appends bytes to the device's queue.
  void Queue(const void* data, uint32_t length);
  uint32_t id() const { return id_; }
  uint16_t bytes_per_sample() const { return bytes_per_sample_; }

 private:
  uint32_t id_ = 0;
  uint16_t bytes_per_sample_ = 2;
};

}  // namespace KS

// The decoder's device, null when none.
KS::ISoundDevice* mve_GetSoundDevice();
