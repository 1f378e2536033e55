// Voices: spoken messages played one after another. A name goes into a queue of three entries and
// each game frame UpdateVoices starts the next one once the current voice has ended. A voice is a
// stream file (played on the shared one-shot stream) or a sound-table sound played without position.
#pragma once

#include <cstdint>

// Voice flags.
constexpr uint32_t VF_INTERRUPT = 0x10;  // stop the current voice and empty the queue first
constexpr uint32_t VF_POWERUP = 0x20;    // a powerup announcement: "VoicePowerup" filters it; dropped first on overflow
constexpr uint32_t VF_FORCE = 0x40;      // played even with "VoiceAll" off, never filtered as a powerup voice
constexpr uint32_t VF_SOUND = 0x100;     // the name is a sound-table name, else a stream file

// Entries of the queue, and the room for one name (259 characters and the terminator; longer names
// are cut).
constexpr int VOICE_QUEUE_SIZE = 3;
constexpr int VOICE_NAME_SIZE = 260;
// The entry that replaces the queue's contents when it overflows.
constexpr const char* VOICE_OVERFLOW_NAME = "Cheater!";
constexpr uint32_t VOICE_OVERFLOW_FLAGS = VF_SOUND | VF_POWERUP;

class VoiceQueue {
 public:
  VoiceQueue() = default;
  ~VoiceQueue() { Clear(false); }
  VoiceQueue(const VoiceQueue&) = delete;
  VoiceQueue& operator=(const VoiceQueue&) = delete;

  // Queues a voice; a full queue drops its powerup voices and takes the overflow entry instead
  // (the voice itself is lost), which blocks the queue until it has been taken.
  void AddVoice(const char* name, uint32_t flags);
  // Takes the next entry; false when the slot after the last one taken is empty. An idle queue is
  // polled one slot per call.
  bool GetNextVoice(char* name, uint32_t* flags);
  // Empties the queue, or only drops its powerup voices (the others move down to the lowest slots).
  void Clear(bool powerups_only);

  // For tests and the log.
  bool Used(int slot) const { return used_[slot]; }
  const char* Name(int slot) const { return names_[slot]; }
  uint32_t Flags(int slot) const { return flags_[slot]; }
  bool Full() const { return full_; }
  uint8_t SpecialEntry() const { return special_; }

 private:
  void Put(int slot, const char* name, uint32_t flags);

  char names_[VOICE_QUEUE_SIZE][VOICE_NAME_SIZE] = {};
  uint32_t flags_[VOICE_QUEUE_SIZE] = {};
  uint8_t read_counter_ = 0;
  uint8_t write_pos_ = 0;
  uint8_t special_ = 255;  // slot of the overflow entry, 255 none
  bool used_[VOICE_QUEUE_SIZE] = {};
  bool full_ = false;
};

// The one queue.
extern VoiceQueue Voice_queue;

// The voice being played.
struct current_voice {
  int32_t handle = -1;  // the high-level sound of a sound voice, the low-level one of a stream voice
  uint32_t flags = 0;
  int32_t slot = -1;  // a stream voice's slot among the active streams, -1 none
  bool active = false;
};
extern current_voice Current_voice;

// Sets the voice system up: no voice playing, the queue empty; true.
bool InitVoices();
// Stops the current voice.
void CloseVoices();
// Once per game frame: ends the current voice when its sound is over, then starts the next queued
// voice when none is playing.
void UpdateVoices();
// Queues a voice (name and VF_ flags): filtered by "VoicePowerup", an interrupting voice first stops
// the current one and empties the queue.
void PlayVoice(const char* name, uint32_t flags);
// Starts a voice at once (filtered by "VoiceAll"). A voice that cannot be played stays current
// without a sound and is ended by the next UpdateVoices.
void PlayVoiceNow(const char* name, uint32_t flags);
// Stops the current voice and forgets it.
void StopVoice();

// What the voices ask of the high-level sound system: play a sound-table sound without position
// (its handle, -1 refused), whether a handle still plays, and stop one at once. The high-level
// system hands its calls over when it starts; until then (and with a null record) sound voices
// play nothing.
struct voice_sound_calls {
  int (*play_2d)(int sound, float volume, float pan);
  bool (*is_playing)(int handle);
  void (*stop_immediate)(int handle);
};
void VoicesSetSoundSystem(const voice_sound_calls* calls);
