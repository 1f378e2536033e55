// `lnxsound`, the sound output of this system: one SDL2 audio device (22050 Hz, signed 16-bit
// stereo) whose callback runs the software mixer on SDL's audio thread, the 256 mixer slots it
// plays, three-dimensional volume and pan from the listener, and sample loading in the current
// quality. A device that cannot be opened means no sound: InitSoundLib returns false.
#pragma once

#include <cstdint>

#include "sound/ll_sound.h"
#include "sound/mixer.h"

// Samples per SDL callback unless "-sdlSndSize" gives another positive count.
constexpr int SOUND_DEFAULT_CALLBACK_SAMPLES = 1024;

class lnxsound : public llsSystem {
 public:
  // Records the object as the current lnxsound, to which the mixer reports errors.
  lnxsound();
  // Closes the device.
  ~lnxsound() override;

  // Error code -3, -2 or -1 ends the program with a fatal error naming it; otherwise resets the
  // error text and code.
  void CheckForErrors() override;
  void SetSoundCard(const char* name) override;
  // Starts the mixer and opens the default output device; false (SDL's error in the error text)
  // when the mixer was started before or the device cannot be opened. The arguments are not used.
  bool InitSoundLib(uint8_t mixer_type, void* application, uint8_t sound_quantity) override;
  // Closes the device when one is open (waits for a running callback) and forgets it.
  void DestroySoundLib() override;
  bool ReservedQuery1() override;
  bool ReservedQuery2() override;
  // Switches every loaded sample between 8-bit (0) and 16-bit (nonzero) form while all slots are
  // paused and the mixer is locked out; playing sounds go on. Always true.
  bool SetSoundQuality(uint8_t quality) override;
  uint8_t GetSoundQuality() override;
  bool SetSoundMixer(uint8_t mixer_type) override;
  uint8_t GetSoundMixer() override;
  // Needs an open device and a sound whose file holds samples; volume clamped to 0..1, pan to -1..1.
  // Takes a free slot or takes over a one-shot slot (FindFreeSoundSlot); the id or -1.
  int PlaySound2d(sound_play_state* play_info, int sound, float volume, float pan, bool looping) override;
  // Needs an open device; the slot's sound is -1. The id or -1.
  int PlayStream(sound_play_state* play_info) override;
  void SetListener(const sound_placement* listener) override;
  // Distance fall-off between the sound's min and max distance and pan from the listener's right
  // vector; -1 at or beyond max distance.
  int PlaySound3d(sound_play_state* play_info, int sound, const sound_placement* place, float volume, bool looping,
                  float factor) override;
  // As PlaySound3d for a playing id, but out of range it is silenced rather than stopped.
  void AdjustSound3d(int id, const sound_placement* place, float volume, float factor) override;
  // Volume not clamped; pan < 0 lowers the right side, pan > 0 the left.
  void AdjustSound2d(int id, float volume, float pan, uint16_t frequency) override;
  void StopAllSounds() override;
  bool IsSoundInstancePlaying(int id) override;
  int IsSoundPlaying(int sound) override;
  // Immediately: the slot is free at once. Otherwise a looping sample plays on to its end.
  void StopSound(int id, bool immediately) override;
  void PauseSounds() override;
  void ResumeSounds() override;
  void PauseSound(int id) override;
  void ResumeSound(int id) override;
  // True when the sound's file holds samples or they load now (in the current quality).
  bool CheckAndForceSoundDataAlloc(int sound) override;
  void SoundStartFrame() override;
  // Runs CheckForErrors.
  void SoundEndFrame() override;
  bool SetReverbPreset(float volume, float decay, float damping) override;
  void ReservedHook1() override;
  void ReservedHook2() override;
  void ReservedHook3() override;
  void ReservedHook4() override;
  // "No Error Given".
  virtual const char* GetLastErrorText();

  // Samples per SDL callback: the positive value after "-sdlSndSize" (up to 65535), else 1024.
  static int CallbackSamples();
  // The open device's id with 22050, 16 and 2; false without a device.
  bool GetDeviceSettings(uint32_t* device, uint32_t* rate, uint32_t* bits, uint32_t* channels);
  // The id a start in the slot would get now: play counter * 256 + slot.
  int MakeSoundId(int slot);
  // The slot of a current id (in use or not), else -1.
  int SlotOfSoundId(int id);
  // Frees the slot of a current id whatever the device: what StopSound immediately does, also
  // used by the mixer on the audio thread when a one-shot sound ends.
  void FreeSlot(int id);
  // Chooses a slot for a new sound of that volume and priority: the first free one, else the
  // one-shot sample slot of the lowest weight (priority x start volume) when that weight is not
  // above the new sound's (the lowest-numbered among equals), stopped and logged; else -1.
  int FindFreeSoundSlot(float volume, int priority);

  // SDL device id, 0 none.
  uint32_t device = 0;
  // 1 high (16-bit), 0 low (8-bit).
  uint8_t sound_quality = 1;
  // Counts slot starts; stays within 1 .. 0x7FFFFF, so an id is never negative.
  int32_t play_counter = 0;
  matrix listener_orientation{};
  vector listener_position{};
  vector listener_velocity{};
  software_mixer mixer;

 private:
  // Volume and pan of a placed sound; false when it lies at or beyond the sound's max distance.
  bool PlaceSound(int sound, const sound_placement* place, float* volume, float* pan);
  int32_t slot_count_ = MAX_MIXER_SLOTS;
};
