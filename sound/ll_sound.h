// The low-level sound interface: `llsSystem`, what the high-level sound system and the stream
// player ask of a sound output, and the records they share with the software mixer: the 256 mixer
// slots and the play state of each playing sound.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/vecmat.h"

// Output format of the mixer device.
constexpr int SOUND_MIXER_RATE = 22050;
// Bytes per output frame: left and right signed 16-bit samples.
constexpr int SOUND_MIXER_ALIGNMENT = 4;
// Mixer slots.
constexpr int MAX_MIXER_SLOTS = 256;

// `mixer_slot::flags` bits. 0 is a free slot.
constexpr uint8_t MIXER_SLOT_ONCE = 0x1;     // plays a sample once
constexpr uint8_t MIXER_SLOT_LOOPING = 0x2;  // loops a sample
constexpr uint8_t MIXER_SLOT_PAUSED = 0x4;
constexpr uint8_t MIXER_SLOT_STREAM = 0x8;  // plays a stream

// Stream format codes (`sound_play_state::format`).
constexpr uint16_t STREAM_FORMAT_8_MONO = 0x40;
constexpr uint16_t STREAM_FORMAT_16_MONO = 0x80;
constexpr uint16_t STREAM_FORMAT_8_STEREO = 0x100;
constexpr uint16_t STREAM_FORMAT_16_STEREO = 0x200;

// Error codes of llsSystem::error_code.
constexpr int32_t SOUND_ERROR_NONE = 0;
constexpr int32_t SOUND_ERROR_GENERIC = -1;
constexpr int32_t SOUND_ERROR_NO_DATA = -2;    // a playing sample had no data
constexpr int32_t SOUND_ERROR_ALIGNMENT = -3;  // the device asked for a partial frame
// Size of llsSystem::error_text, and the text it starts as.
constexpr int SOUND_ERROR_TEXT_LEN = 512;
#define SOUND_ERROR_TEXT_START "Internal Sound Error: "

// A stream's supplier of buffers, called on the audio thread when the current buffer is used up:
// gets the user data and the stream id, writes the new buffer's byte count, returns the buffer (null
// when the stream has no more).
using sound_stream_callback = void* (*)(void* user_data, int stream_id, int* byte_count);

// The playing state of one sound, owned by the caller (a high-level sound object or a stream) and
// read by the mixer through the slot while it plays. Zero it before a new play.
struct sound_play_state {
  sound_stream_callback stream_callback;  // streams only
  void* buffer;                           // the stream's current buffer
  int32_t byte_count;                     // bytes in the current buffer
  int32_t stream_id;                      // handed to the callback
  int32_t buffer_size;                    // not read by the mixer
  void* user_data;                        // handed to the callback
  uint8_t interpolation_mode;             // 0 plain, 1 half rate, other quarter rate (samples only)
  uint8_t priority;                       // weight when slots run out
  uint16_t format;                        // streams: STREAM_FORMAT_
  int32_t position;                       // next frame to play; the mixer advances it
  float pitch_factor;                     // 1.0; not used in mixing
  float left_volume;                      // 0 to 1
  float right_volume;                     // 0 to 1
};

// One of the 256 mixer slots. The flags byte is the publication point: a start writes every other
// field first and the flags last (release); the mixer reads the flags first (acquire).
struct mixer_slot {
  sound_play_state* play_info;  // the caller's play state
  int32_t sound;                // sound-table entry (samples); -1 for a stream
  int32_t id;                   // play counter * 256 + slot index
  float replacement_volume;     // the start volume: the take-over weight of the slot
  int32_t loop_start;           // the sound's loop points, clamped to the samples at the start
  int32_t loop_end;
  std::atomic<uint8_t> flags;  // MIXER_SLOT_ bits; 0 free
};

// The slots, free (flags 0) at program start.
extern mixer_slot Mixer_slots[MAX_MIXER_SLOTS];

// Where a sound or the listener is. Null members are not read.
struct sound_placement {
  vector* position;
  matrix* orientation;
  vector* velocity;
  int32_t room;  // a room number, or a terrain cell with bit 31 set
};

// A sound-geometry interface (obstruction by level geometry); none in this system.
class llsGeometry;

// What the high-level sound system asks of a sound output (the operations in their slot order).
// Every operation runs on the game thread unless its line says otherwise.
class llsSystem {
 public:
  llsSystem();
  virtual ~llsSystem();
  llsSystem(const llsSystem&) = delete;
  llsSystem& operator=(const llsSystem&) = delete;

  // Resets the error text to SOUND_ERROR_TEXT_START and the code to 0.
  virtual void CheckForErrors();
  // Chooses a sound card by name (null: the default).
  virtual void SetSoundCard(const char* name) = 0;
  // Opens the sound output; false when it cannot (then no sound plays).
  virtual bool InitSoundLib(uint8_t mixer_type, void* application, uint8_t sound_quantity) = 0;
  // Closes the sound output.
  virtual void DestroySoundLib() = 0;
  virtual bool ReservedQuery1() = 0;
  virtual bool ReservedQuery2() = 0;
  // 1 high (16-bit samples), 0 low (8-bit samples); true when applied.
  virtual bool SetSoundQuality(uint8_t quality) = 0;
  virtual uint8_t GetSoundQuality() = 0;
  virtual bool SetSoundMixer(uint8_t mixer_type) = 0;
  virtual uint8_t GetSoundMixer() = 0;
  // Starts a sound with a volume and a pan (-1 left .. 1 right); its id or -1.
  virtual int PlaySound2d(sound_play_state* play_info, int sound, float volume, float pan, bool looping) = 0;
  // Starts a stream described by the play state; its id or -1.
  virtual int PlayStream(sound_play_state* play_info) = 0;
  // Places the listener.
  virtual void SetListener(const sound_placement* listener) = 0;
  // Starts a sound placed in the world; its id or -1 (also when it is out of range).
  virtual int PlaySound3d(sound_play_state* play_info, int sound, const sound_placement* place, float volume,
                          bool looping, float factor) = 0;
  // Places a playing sound again.
  virtual void AdjustSound3d(int id, const sound_placement* place, float volume, float factor) = 0;
  // Sets a playing sound's volume and pan.
  virtual void AdjustSound2d(int id, float volume, float pan, uint16_t frequency) = 0;
  // Stops every playing sound at once.
  virtual void StopAllSounds() = 0;
  // True while the id is current and its slot is in use (paused counts as playing).
  virtual bool IsSoundInstancePlaying(int id) = 0;
  // The id of the first slot in use that plays the sound-table entry, or -1.
  virtual int IsSoundPlaying(int sound) = 0;
  // Stops a sound: at once, or by letting a looping sample play out to its end.
  virtual void StopSound(int id, bool immediately) = 0;
  virtual void PauseSounds() = 0;
  virtual void ResumeSounds() = 0;
  virtual void PauseSound(int id) = 0;
  virtual void ResumeSound(int id) = 0;
  // Makes sure the sound's samples are loaded in the current quality; false when they cannot be.
  virtual bool CheckAndForceSoundDataAlloc(int sound) = 0;
  virtual void SoundStartFrame() = 0;
  // Turns an error stored by the mixer into a fatal error.
  virtual void SoundEndFrame() = 0;
  virtual bool SetReverbPreset(float volume, float decay, float damping) = 0;
  virtual void ReservedHook1() = 0;
  virtual void ReservedHook2() = 0;
  virtual void ReservedHook3() = 0;
  virtual void ReservedHook4() = 0;
  // The geometry interface (none).
  virtual llsGeometry* GetGeometryHook();
  // False: no obstruction support.
  virtual bool HasObstruction();
  // Does nothing.
  virtual void SetObstruction(int id, float amount);

  llsGeometry* geometry = nullptr;
  // Written by the mixer on the audio thread (after the text), read at the end of the sound frame.
  std::atomic<int32_t> error_code{SOUND_ERROR_NONE};
  char error_text[SOUND_ERROR_TEXT_LEN];
};
