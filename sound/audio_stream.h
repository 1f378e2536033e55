// The streamed-audio player: plays one stream file (sound/bsf_archive.h) through a stream slot of
// the low-level sound system. The game thread decodes ahead into a ring of four PCM buffers, one
// buffer per frame; the mixer takes them from StreamCallback on the audio thread. Up to four
// streams play at once (the active list). Music, voices and taunts all play through it; the
// PlayStreamFile family drives one shared one-shot stream. Everything plays at 22050 Hz.
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/bsf_archive.h"
#include "sound/ll_sound.h"

namespace AudioDecoder {
class IAudioDecoder;
}

// Streams that can play at once.
constexpr int MAX_ACTIVE_STREAMS = 4;
// Buffers in a stream's ring.
constexpr int STREAM_BUFFERS = 4;

// AudioStream states.
constexpr int16_t STRM_CLOSED = 0xFF;
constexpr int16_t STRM_STOPPED = 0;
constexpr int16_t STRM_PLAYING = 1;
constexpr int16_t STRM_PAUSED = 2;
constexpr int16_t STRM_STOPPING = 4;  // the last buffer is out; waits for the sound to end

// Buffer flags.
constexpr uint32_t STRM_BUFFER_FILLED = 0x1;
constexpr uint32_t STRM_BUFFER_LAST = 0x2;  // the last buffer of a pass of the data
constexpr uint32_t STRM_BUFFER_LOOP = 0x4;  // the data restart after this buffer

// AudioStream::Open flags.
constexpr uint32_t STRM_CLOSE_WHEN_DONE = 0x1;

class AudioStream {
 public:
  AudioStream();
  ~AudioStream();
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  // Opens a stream file (closing this stream first) and decodes ahead into the four buffers.
  // False for an empty name, without a low-level system, or for a file that is unreadable,
  // invalid or empty (logged); the stream is then closed.
  bool Open(const char* name, uint32_t flags = 0);
  void Close();
  // Starts playback from the start of the data (a replay rewinds). With start_later the sound
  // begins at the next Frame. False when closed, when four streams are listed already, or when
  // the low-level system refuses the sound (the stream is then stopped and unlisted).
  bool Play(bool start_later = false);
  // A soft stop lets the current pass play to its end instead of looping; notify (when given) is
  // set to 0 now and to 1 once a stopped stream is stopped again or closed. A hard stop ends the
  // sound at once.
  void Stop(bool soft = false, int* notify = nullptr);
  void Pause();
  void Resume();
  void SetVolume(float volume);
  float GetVolume() const { return volume_; }
  // 0: loop for ever, 1: play once, n: play n times.
  void SetLoopCount(int count) { loop_count_ = static_cast<int16_t>(count - 1); }
  int GetLoopCount() const { return loop_count_ + 1; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  uint32_t GetFlags() const { return flags_; }
  int GetSoundHandle() const { return sound_handle_; }
  // The stream's slot in the active list, -1 when not listed.
  int GetActiveSlot() const { return active_slot_; }
  int16_t GetState() const { return state_.load(std::memory_order_acquire); }
  // Whole measures (of the file's measure length) played since the last start or loop.
  uint32_t GetMeasureCount() const { return measure_count_; }
  bsf_measure* GetMeasureLength() { return archive_.MeasureLength(); }
  // Bytes per buffer of the open stream.
  uint32_t GetBufferSize() const { return buffer_size_; }
  // True once after a pass of the data ended (its last buffer was filled).
  bool ReachedEnd();
  // Stopped, with the ring filled or the whole data decoded.
  bool ReadyToPlay() const;
  // The current pass still has data to decode.
  bool HasMoreData() const { return more_data_ != 0; }

  // Handing over the low-level system (null: none) and emptying the active list.
  static void InitSystem(llsSystem* lls);
  // Closes every listed stream and forgets the low-level system.
  static void Shutdown();
  // The per-frame step over the listed streams: decodes one buffer each, starts pending sounds,
  // and ends the ones whose sound has finished.
  static void Frame();
  static void PauseAll();
  static void ResumeAll();

 private:
  struct buffer {
    uint8_t* data = nullptr;
    uint32_t byte_count = 0;
    std::atomic<uint32_t> flags{0};
    int32_t owner = -1;  // the stream id of the open that allocated data
  };

  bool ReopenDigitalStream(bool prefill);
  void Prefill();
  void Rewind();
  void FillBuffer(int index, bool frame_fill);
  bool ActivateStream();
  void DeactivateStream();
  void HardStop();
  bool StartSound();
  void FrameStep(float now);
  void FreeBuffers();
  void* StreamCallback(int* byte_count);
  static void* Callback(void* user, int stream_id, int* byte_count);
  static int ReadData(void* user, uint8_t* buffer, unsigned count);

  BSFArchive archive_;
  AudioDecoder::IAudioDecoder* decoder_ = nullptr;
  buffer buffers_[STREAM_BUFFERS];
  uint32_t buffer_size_ = 176400;
  uint32_t bytes_per_frame_ = 2;
  uint16_t format_ = STREAM_FORMAT_16_MONO;
  float play_time_ = 0;
  float measure_duration_ = 0;
  float last_time_ = 0;
  std::atomic<uint8_t> play_index_{0};
  uint8_t fill_index_ = 0;
  uint8_t play_count_ = 0;
  uint8_t more_data_ = 0;
  uint8_t pass_ended_ = 0;
  uint16_t buffers_filled_ = 0;
  sound_play_state play_info_{};
  float volume_ = 1.0f;
  std::atomic<int16_t> state_{STRM_CLOSED};
  int16_t previous_state_ = STRM_CLOSED;
  int32_t sound_handle_ = -1;
  uint32_t flags_ = 0;
  int16_t active_slot_ = -1;
  int16_t loop_count_ = 0;
  uint32_t compressed_left_ = 0;
  uint32_t measure_count_ = 0;
  int64_t pcm_left_ = 0;
  int64_t pcm_length_ = 0;
  int32_t stream_id_ = -1;
  int* notify_ = nullptr;
  std::atomic<uint8_t> soft_stop_{0};
  uint8_t start_pending_ = 0;
  uint8_t loop_at_start_ = 0;
};

// Plays a stream file once on the shared one-shot stream at a volume (0..1, times the master
// factor); it closes itself when done. The stream's active slot (0..3), or -1 when it was not
// started. The sound begins at the next AudioStream::Frame.
int PlayStreamFile(const char* name, float volume);
// Stops the stream in an active slot (hard) and closes the one-shot stream.
void StopStreamFile(int slot);
// The low-level sound handle of the stream in an active slot; -1 for a negative or empty slot.
int GetStreamFileSoundHandle(int slot);
// Whether the one-shot stream holds the active slot and has not ended (paused counts as playing).
bool IsStreamFilePlaying(int slot);
// Sets the master factor of the one-shot stream's volume (1 at start) and applies it.
void SetStreamFileMasterVolume(float factor);
// The master factor.
float GetStreamFileMasterVolume();
