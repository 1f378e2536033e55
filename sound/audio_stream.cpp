// The streamed-audio player. The game thread (Open, Play, Stop, Frame, Close) and the audio thread
// (StreamCallback) share each stream's ring without a lock: the game thread writes a buffer's data
// and count before its filled flag and never refills a buffer still marked filled or being played;
// the audio thread releases a buffer only when the mixer is done with it and moves the play index
// only onto a filled buffer.
#include "sound/audio_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/log.h"
#include "platform/timer.h"
#include "sound/adecode.h"
#include "sound/sound_local.h"

namespace {

// Borrowed, and null outside InitSystem and Shutdown; Open fails and Frame does nothing then.
llsSystem* g_lls = nullptr;
// The streams that Frame steps. A stream's index is its slot, which the mixer gets as stream id
// and PlayStreamFile returns.
AudioStream* g_active[MAX_ACTIVE_STREAMS] = {};
// Kept to 31 bits, so that an id is never negative and -1 can mean no stream.
uint32_t g_stream_counter = 0;
float g_master_factor = 1.0f;
float g_base_volume = 1.0f;

// Never destroyed: the exit code must not stop a sound on a low-level system that is gone.
AudioStream& one_shot() {
  static AudioStream* stream = new AudioStream;
  return *stream;
}

bool valid_format_flags(uint8_t flags) { return flags == 0x00 || flags == 0x01 || flags == 0x10 || flags == 0x11; }

}  // namespace

AudioStream::AudioStream() = default;

AudioStream::~AudioStream() { Close(); }

// The decoder's byte source. It stops at the archive's data length, so the decoder sees an end
// there even if the file goes on.
int AudioStream::ReadData(void* user, uint8_t* buffer, unsigned count) {
  auto* s = static_cast<AudioStream*>(user);
  const uint32_t n = std::min<uint32_t>(count, s->compressed_left_);
  if (n == 0) return 0;
  s->compressed_left_ -= n;
  return s->archive_.Read(buffer, static_cast<int>(n));
}

// Leaves the stream stopped with its ring prefilled, so that Play can start without decoding. The
// loop count and the volume are reset here and have to be set after Open.
bool AudioStream::Open(const char* name, uint32_t flags) {
  if (archive_.IsOpen()) Close();
  if (!name || !*name || !g_lls) return false;
  state_.store(STRM_CLOSED);
  flags_ = flags;
  active_slot_ = -1;
  measure_count_ = 0;
  measure_duration_ = 0;
  last_time_ = 0;
  pass_ended_ = 0;
  stream_id_ = -1;
  buffers_filled_ = 0;
  start_pending_ = 0;
  loop_at_start_ = 0;
  volume_ = 1.0f;
  buffer_size_ = 176400;
  play_time_ = 0;
  if (!archive_.Open(name, false)) return false;
  g_stream_counter = (g_stream_counter + 1) & 0x7FFFFFFF;
  stream_id_ = static_cast<int32_t>(g_stream_counter);
  // Buffers of an earlier file may have another size; dropping them makes FillBuffer allocate new
  // ones.
  FreeBuffers();
  if (!valid_format_flags(archive_.FormatFlags())) {
    LOG_WARNING("STRM[%d]: Illegal BSF format flags 0x%02x in %s.", stream_id_, archive_.FormatFlags(), name);
    Close();
    return false;
  }
  if (!ReopenDigitalStream(true)) {
    Close();
    return false;
  }
  previous_state_ = STRM_CLOSED;
  loop_count_ = 0;
  state_.store(STRM_STOPPED);
  return true;
}

// Builds the decoder and derives format, length and buffer size from its header. On false the
// caller has to Close.
bool AudioStream::ReopenDigitalStream(bool prefill) {
  // Must come before CreateDecoder, which reads the stream header through ReadData at once.
  compressed_left_ = archive_.DataLength();
  more_data_ = 0;
  delete decoder_;
  decoder_ = nullptr;
  if (archive_.Compression() != BSF_COMPRESSION_BLOCK) {
    LOG_WARNING("STRM[%d]: Unsupported BSF compression %d.", stream_id_, archive_.Compression());
    return false;
  }
  uint32_t channels = 0, rate = 0, total = 0;
  decoder_ = AudioDecoder::CreateDecoder(this, &AudioStream::ReadData, channels, rate, total);
  if (!decoder_) {
    LOG_WARNING("STRM[%d]: Illegal BSF (no valid stream data).", stream_id_);
    return false;
  }
  if (channels != 1 && channels != 2) {
    LOG_WARNING("STRM[%d]: Illegal BSF (no channels?): %d.", stream_id_, static_cast<int>(channels));
    return false;
  }
  // The decoder yields 16-bit samples only, so its channel count decides the format; the
  // trailer's flags may claim 8-bit or another channel count.
  const uint8_t flags = archive_.FormatFlags();
  const uint8_t data_flags = channels == 2 ? (BSF_FORMAT_16BIT | BSF_FORMAT_STEREO) : BSF_FORMAT_16BIT;
  if (flags != data_flags)
    LOG_WARNING("STRM[%d]: format flags 0x%02x disagree with the data (16-bit, %d channels); the data's format plays.",
                stream_id_, flags, static_cast<int>(channels));
  bytes_per_frame_ = 2 * channels;
  format_ = channels == 2 ? STREAM_FORMAT_16_STEREO : STREAM_FORMAT_16_MONO;
  // total counts the values of both channels: 88200 stereo values are 44100 frames, or 176400
  // bytes.
  const int64_t length = static_cast<int64_t>(bytes_per_frame_) * (total / channels);
  // Cuts the sound into buffers of about one second at 44100 Hz. Mono of 1000000 bytes gives 11
  // pieces of 90909, rounded up to 90912. A sound with fewer than two such pieces is cut by half
  // seconds: 100000 bytes give 2 pieces of 50000.
  int64_t e = length / (bytes_per_frame_ * 44100);
  if (e < 2) {
    if (length <= 0) {
      LOG_WARNING("STRM[%d]: Bad stream length %d", stream_id_, static_cast<int>(length));
      return false;
    }
    e = std::max<int64_t>(1, length / (bytes_per_frame_ * 22050));
  }
  pcm_length_ = pcm_left_ = length;
  play_index_.store(0);
  fill_index_ = 0;
  measure_duration_ = static_cast<float>(archive_.MeasureLength()->samples) / 22050.0f;
  int64_t size = length / e;
  // A multiple of 4 holds whole frames in both mono and stereo.
  if (size % 4) size += 4 - size % 4;
  buffer_size_ = static_cast<uint32_t>(size);
  more_data_ = 1;
  pass_ended_ = 0;
  if (prefill) Prefill();
  return true;
}

// Fills from buffer 0 until the data ends or the ring is full. The flags have to be cleared first,
// since a filled buffer 0 is taken to mean a full ring.
void AudioStream::Prefill() {
  if (buffers_[0].flags.load(std::memory_order_acquire) & STRM_BUFFER_FILLED) {
    fill_index_ = 3;
    return;
  }
  int i = 0;
  while (more_data_) {
    // Without frame_fill the end of the data does not loop; Play sets that up once the loop count
    // is known.
    FillBuffer(i, false);
    buffers_filled_++;
    i = (i + 1) % STREAM_BUFFERS;
    if (buffers_[i].flags.load(std::memory_order_acquire) & STRM_BUFFER_FILLED) break;
  }
  // i is already one past the last buffer filled, so fill_index_ steps back to it.
  fill_index_ = static_cast<uint8_t>((i + STREAM_BUFFERS - 1) % STREAM_BUFFERS);
}

// Decodes the next piece into a buffer the mixer does not hold. When the pass ends and loops
// remain, the decoder is rewound here, so the next fill continues from the start without a gap.
void AudioStream::FillBuffer(int index, bool frame_fill) {
  buffer& b = buffers_[index];
  // The allocation is reused for as long as the same opened file owns it, as buffer_size_ does not
  // change in that time.
  if (b.owner != stream_id_ || !b.data) {
    delete[] b.data;
    b.data = new uint8_t[buffer_size_];
  }
  // Without a decoder (a rewind could not reopen the data) the pass simply ends.
  const uint32_t count = decoder_ ? decoder_->Read(b.data, buffer_size_) : 0;
  b.byte_count = count;
  b.owner = stream_id_;
  pcm_left_ -= count;
  uint32_t flags = STRM_BUFFER_FILLED;
  // A short buffer means the data ended early (truncated or corrupt): the pass ends with it. The
  // last quarter-buffer of a pass, if any, is not played.
  if (pcm_left_ <= buffer_size_ / 4 || count < buffer_size_) {
    // A few bytes of silence stand in for an empty buffer: StreamCallback stops the stream on a
    // buffer of 0 bytes, which would break a loop.
    if (count == 0) {
      std::memset(b.data, 0, std::min<uint32_t>(4, buffer_size_));
      b.byte_count = std::min<uint32_t>(4, buffer_size_);
    }
    flags |= STRM_BUFFER_LAST;
    more_data_ = 0;
    pass_ended_ = 1;
    // -1 loops without end; a positive count is used up by one per repeat.
    if (frame_fill && (loop_count_ == -1 || loop_count_ > 0)) {
      if (loop_count_ > 0) loop_count_--;
      flags |= STRM_BUFFER_LOOP;
      // Sets more_data_ back to 1, so it has to follow the clearing above.
      Rewind();
    }
  }
  // The release store publishes the data and byte count written before it to the audio thread,
  // which loads the flags with acquire.
  b.flags.store(flags, std::memory_order_release);
}

// Puts the decoder back at the start of the data. The ring and its indices stay as they are, so
// buffers already decoded still play out first.
void AudioStream::Rewind() {
  archive_.Rewind();
  compressed_left_ = archive_.DataLength();
  pcm_left_ = pcm_length_;
  measure_count_ = 0;
  more_data_ = 1;
  delete decoder_;
  uint32_t channels = 0, rate = 0, total = 0;
  decoder_ = AudioDecoder::CreateDecoder(this, &AudioStream::ReadData, channels, rate, total);
}

// Frees memory the mixer may be reading, so a playing stream has to be stopped first, as Close
// does.
void AudioStream::FreeBuffers() {
  for (buffer& b : buffers_) {
    b.flags.store(0);
    delete[] b.data;
    b.data = nullptr;
    b.byte_count = 0;
    b.owner = -1;
  }
}

// Takes the first free slot, or keeps the one already held. With no slot left, Play fails.
bool AudioStream::ActivateStream() {
  if (active_slot_ >= 0) return true;
  for (int i = 0; i < MAX_ACTIVE_STREAMS; i++) {
    if (!g_active[i]) {
      g_active[i] = this;
      active_slot_ = static_cast<int16_t>(i);
      return true;
    }
  }
  LOG_DEBUG("AudioStream queue filled!");
  return false;
}

void AudioStream::DeactivateStream() {
  // The table may have been cleared since, and the slot given to another stream, so the entry is
  // checked before it is removed.
  if (active_slot_ >= 0 && g_active[active_slot_] == this) g_active[active_slot_] = nullptr;
  active_slot_ = -1;
}

// Starts from the first buffer. With start_later only the slot and the play information are
// prepared, and the next FrameStep starts the sound.
bool AudioStream::Play(bool start_later) {
  const int16_t state = state_.load();
  if (state == STRM_CLOSED || !valid_format_flags(archive_.FormatFlags())) return false;
  // A replay stops the running sound before it takes its place in the list again.
  if (state != STRM_STOPPED) HardStop();
  if (!ActivateStream()) return false;
  soft_stop_.store(0);
  measure_count_ = 0;
  notify_ = nullptr;
  // The first play after Open uses the ring that Open filled.
  if (play_count_ > 0) {
    // What the ring holds belongs to the last run: start over from the data's first buffer.
    Rewind();
    for (buffer& b : buffers_) {
      // Prefill returns at once if buffer 0 still counts as filled.
      b.flags.store(0);
      b.byte_count = 0;
    }
    play_index_.store(0);
    buffers_filled_ = 0;
    Prefill();
  }
  play_count_++;
  play_time_ = 0;
  last_time_ = timer_GetSeconds();
  loop_at_start_ = 0;
  // If the whole sound fitted into the ring, FillBuffer has already marked its end without a loop.
  // The last buffer filled, at fill_index_, then gets the loop flag, and the rewind lets FrameStep
  // go on from the start.
  if (loop_count_ != 0) {
    for (buffer& b : buffers_) {
      const uint32_t f = b.flags.load(std::memory_order_acquire);
      if ((f & STRM_BUFFER_FILLED) && (f & STRM_BUFFER_LAST)) {
        buffers_[fill_index_].flags.fetch_or(STRM_BUFFER_LOOP, std::memory_order_acq_rel);
        Rewind();
        loop_at_start_ = 1;
        if (loop_count_ > 0) loop_count_--;
        pass_ended_ = 1;
        break;
      }
    }
  }
  const buffer& first = buffers_[play_index_.load()];
  play_info_ = sound_play_state{};
  play_info_.stream_callback = &AudioStream::Callback;
  // The mixer gets the first buffer directly, so its first callback asks for the second.
  play_info_.buffer = first.data;
  play_info_.byte_count = static_cast<int32_t>(first.byte_count);
  play_info_.format = format_;
  play_info_.stream_id = active_slot_;
  play_info_.buffer_size = static_cast<int32_t>(buffer_size_);
  play_info_.user_data = this;
  play_info_.pitch_factor = 1.0f;
  play_info_.left_volume = play_info_.right_volume = volume_;
  play_info_.priority = 5;
  start_pending_ = start_later;
  if (start_later) return true;
  return StartSound();
}

bool AudioStream::StartSound() {
  const int handle = g_lls->PlayStream(&play_info_);
  if (handle < 0) {
    // A stream that cannot start must not hold its place in the list.
    LOG_ERROR("STRMAUD:Eh? this should be reserved??");
    DeactivateStream();
    return false;
  }
  sound_handle_ = handle;
  // A sound of a single buffer has no next one to move to: it counts as stopping from the start,
  // and FrameStep waits for the mixer to finish. A loop prepared by Play will bring more buffers,
  // so it counts as playing.
  state_.store(buffers_filled_ == 1 && !loop_at_start_ ? STRM_STOPPING : STRM_PLAYING);
  return true;
}

// Stops the sound at once and gives up the slot. The ring keeps its contents, and ReachedEnd
// reports true afterwards.
void AudioStream::HardStop() {
  if (g_lls && sound_handle_ >= 0) {
    g_lls->StopSound(sound_handle_, true);
    // Waits out a mixer callback that may still be reading this stream's buffers.
    snd_LockMixer();
    snd_UnlockMixer();
  }
  state_.store(STRM_STOPPED);
  more_data_ = 1;
  pass_ended_ = 1;
  DeactivateStream();
  sound_handle_ = -1;
  measure_count_ = 0;
}

// A soft stop lets the current pass play to its end. notify is set to 0 now and to 1 by a later
// Stop or Close that finds the stream stopped, so it has to stay valid until then or until the
// next Play, which forgets it.
void AudioStream::Stop(bool soft, int* notify) {
  if (!g_lls) return;
  start_pending_ = 0;
  const int16_t state = state_.load();
  if (state == STRM_CLOSED) {
    if (notify) *notify = 1;
    return;
  }
  if (state == STRM_STOPPED) {
    DeactivateStream();
    sound_handle_ = -1;
    measure_count_ = 0;
    if (notify_) *notify_ = 1;
    notify_ = nullptr;
    return;
  }
  if (soft) {
    notify_ = notify;
    if (notify) *notify = 0;
    soft_stop_.store(1);
    return;
  }
  if (state == STRM_PLAYING || state == STRM_PAUSED || state == STRM_STOPPING) HardStop();
}

// The sound is stopped before the archive, the buffers and the decoder go, because the mixer reads
// the buffers until then. Calling it on a closed stream is harmless.
void AudioStream::Close() {
  if (archive_.IsOpen()) {
    Stop(false, nullptr);
    // Covers a Stop that returned early, such as when there is no low-level system.
    if (state_.load() != STRM_STOPPED) HardStop();
    Stop(false, nullptr);  // a stopped stream tells its soft-stop watcher it is gone
    DeactivateStream();
    archive_.Close();
    stream_id_ = -1;
    FreeBuffers();
    delete decoder_;
    decoder_ = nullptr;
  }
  // Makes the next Play use the ring that Open fills instead of rewinding.
  play_count_ = 0;
  buffers_filled_ = 0;
  start_pending_ = 0;
  state_.store(STRM_CLOSED);
}

// Acts on a playing stream only. While paused, FrameStep neither counts time nor fills buffers.
void AudioStream::Pause() {
  if (state_.load() != STRM_PLAYING) return;
  state_.store(STRM_PAUSED);
  if (g_lls && sound_handle_ >= 0) g_lls->PauseSound(sound_handle_);
}

void AudioStream::Resume() {
  if (state_.load() != STRM_PAUSED) return;
  if (g_lls && sound_handle_ >= 0) g_lls->ResumeSound(sound_handle_);
  state_.store(STRM_PLAYING);
}

// Kept for the next Play too, so it can be set before the sound starts.
void AudioStream::SetVolume(float volume) {
  volume_ = volume;
  if (g_lls && sound_handle_ >= 0) g_lls->AdjustSound2d(sound_handle_, volume, 0.0f, 22050);
}

// Reading clears the flag, so each end is reported once. A hard stop counts as an end as well.
bool AudioStream::ReachedEnd() {
  const bool ended = pass_ended_ != 0;
  pass_ended_ = 0;
  return ended;
}

// Ready once the ring is full or a short sound is decoded completely.
bool AudioStream::ReadyToPlay() const { return state_.load() == STRM_STOPPED && (!more_data_ || fill_index_ == 3); }

void* AudioStream::Callback(void* user, int, int* byte_count) {
  return static_cast<AudioStream*>(user)->StreamCallback(byte_count);
}

// Runs on the audio thread when the mixer has finished a buffer. Hands out the next one and its
// size, or null to end the sound.
void* AudioStream::StreamCallback(int* byte_count) {
  *byte_count = 0;
  const int16_t state = state_.load(std::memory_order_acquire);
  const uint8_t play = play_index_.load(std::memory_order_relaxed);
  // The byte count is cleared before the flag, because once the flag is 0 the game thread may
  // refill the buffer.
  auto release = [this](uint8_t i) {
    buffers_[i].byte_count = 0;
    buffers_[i].flags.store(0, std::memory_order_release);
  };
  // While stopping, the buffer just finished was the last one, so nothing follows it.
  if (state == STRM_STOPPED || state == STRM_STOPPING) {
    if (state == STRM_STOPPED)
      LOG_DEBUG("STRM[%d]: Callback entered while stopping! Force stop.", stream_id_);
    else
      LOG_DEBUG("STRM[%d]: Stopping softly", stream_id_);
    release(play);
    return nullptr;
  }
  const uint8_t next = static_cast<uint8_t>((play + 1) % STREAM_BUFFERS);
  const uint32_t flags = buffers_[next].flags.load(std::memory_order_acquire);
  // No next buffer is ready, so the sound ends here instead of playing old data again.
  if (!(flags & STRM_BUFFER_FILLED)) {
    LOG_DEBUG("STRM[%d]: Playing onetime buffer?", stream_id_);
    state_.store(STRM_STOPPED, std::memory_order_release);
    return nullptr;
  }
  release(play);
  play_index_.store(next, std::memory_order_release);
  buffer& b = buffers_[next];
  if (flags & STRM_BUFFER_LAST) {
    // The state changes while the last buffer is still to be played; the following callback then
    // ends the sound. A soft stop is checked only here, which is why it waits for the end of a
    // pass.
    if (!(flags & STRM_BUFFER_LOOP) || soft_stop_.load()) {
      state_.store(STRM_STOPPING, std::memory_order_release);
      LOG_DEBUG("STRM[%d]: Start stopping softly", stream_id_);
    }
  }
  if (b.byte_count == 0) {
    LOG_DEBUG("STRM[%d]: Used buffer has 0 bytes!", stream_id_);
    state_.store(STRM_STOPPING, std::memory_order_release);
    return nullptr;
  }
  *byte_count = static_cast<int>(b.byte_count);
  return b.data;
}

// The game thread's work for one stream: counts play time, refills at most one buffer a frame,
// completes a stop and starts a delayed play.
void AudioStream::FrameStep(float now) {
  int16_t state = state_.load(std::memory_order_acquire);
  if (state != previous_state_) LOG_DEBUG("STRM[%d]:frame_state=%d", stream_id_, state);
  if (state == STRM_PLAYING) {
    play_time_ += now - last_time_;
    last_time_ = now;
    // Whole measures: the count rises once per measure played, not once per frame after the first.
    if (measure_duration_ > 0 && play_time_ >= measure_duration_) {
      // With measures of 2 seconds and a play time of 5, two measures are counted and 1 second
      // stays for the next.
      const float whole = std::floor(play_time_ / measure_duration_);
      measure_count_ += static_cast<uint32_t>(whole);
      play_time_ -= whole * measure_duration_;
    }
    const int j = (fill_index_ + 1) % STREAM_BUFFERS;
    // The next buffer is filled only when it is free, is not the one being played and there is
    // data left.
    if (!(buffers_[j].flags.load(std::memory_order_acquire) & STRM_BUFFER_FILLED) &&
        j != play_index_.load(std::memory_order_acquire) && more_data_) {
      fill_index_ = static_cast<uint8_t>(j);
      FillBuffer(j, true);
    }
  } else if (state == STRM_STOPPING) {
    // The last buffer may still be sounding, so the stream is cleaned up only once the mixer
    // reports the sound as over.
    if (!g_lls->IsSoundInstancePlaying(sound_handle_)) {
      HardStop();
      if (flags_ & STRM_CLOSE_WHEN_DONE) Close();
      // HardStop has set this to 1; clearing it makes ReadyToPlay true for a stopped stream.
      more_data_ = 0;
    }
  } else if (state == STRM_CLOSED) {
    DeactivateStream();
  } else if (start_pending_) {
    StartSound();
    // Cleared even if the start failed, so it is not tried again on later frames.
    start_pending_ = 0;
    loop_at_start_ = 0;
  }
  previous_state_ = state_.load(std::memory_order_acquire);
}

void AudioStream::InitSystem(llsSystem* lls) {
  g_lls = lls;
  std::fill(std::begin(g_active), std::end(g_active), nullptr);
}

// The streams are closed while g_lls is still set, since HardStop needs it to stop their sounds.
void AudioStream::Shutdown() {
  if (!g_lls) return;
  for (AudioStream*& s : g_active)
    if (s) s->Close();
  std::fill(std::begin(g_active), std::end(g_active), nullptr);
  g_lls = nullptr;
}

// All streams get the same time. A stream may drop out of the table during its own step, which the
// loop allows for.
void AudioStream::Frame() {
  if (!g_lls) return;
  const float now = timer_GetSeconds();
  for (AudioStream* s : g_active)
    if (s) s->FrameStep(now);
}

void AudioStream::PauseAll() {
  for (AudioStream* s : g_active)
    if (s) s->Pause();
}

// Also resumes a stream that was paused on its own before PauseAll.
void AudioStream::ResumeAll() {
  for (AudioStream* s : g_active)
    if (s) s->Resume();
}

// Plays a file on the one shared stream, replacing what it played before, and returns its slot or
// -1. Exceptions, such as a failed buffer allocation, become -1 too.
int PlayStreamFile(const char* name, float volume) {
  try {
    AudioStream& s = one_shot();
    s.Close();
    if (!s.Open(name, STRM_CLOSE_WHEN_DONE)) return -1;
    g_base_volume = volume;
    // Has to follow Open, which resets the volume to 1, and precede Play, which copies it into the
    // play information.
    s.SetVolume(g_master_factor * g_base_volume);
    // Started at once rather than at the next frame, so that the caller gets its sound handle.
    if (!s.Play(false)) {
      s.Close();
      return -1;
    }
    return s.GetActiveSlot();
  } catch (...) {
    return -1;
  }
}

// The shared stream is closed whatever the slot, even for -1.
void StopStreamFile(int slot) {
  if (slot >= 0 && slot < MAX_ACTIVE_STREAMS && g_active[slot]) g_active[slot]->Stop();
  one_shot().Close();
}

int GetStreamFileSoundHandle(int slot) {
  if (slot < 0 || slot >= MAX_ACTIVE_STREAMS || !g_active[slot]) return -1;
  return g_active[slot]->GetSoundHandle();
}

// False for a slot that another stream holds. A stopping stream still counts, as its last buffer
// may be heard.
bool IsStreamFilePlaying(int slot) {
  if (slot < 0 || slot >= MAX_ACTIVE_STREAMS || g_active[slot] != &one_shot()) return false;
  const int16_t state = one_shot().GetState();
  return state == STRM_PLAYING || state == STRM_PAUSED || state == STRM_STOPPING;
}

// Applies to the shared stream at once; other streams keep their own volume.
void SetStreamFileMasterVolume(float factor) {
  g_master_factor = factor;
  one_shot().SetVolume(g_master_factor * g_base_volume);
}

float GetStreamFileMasterVolume() { return g_master_factor; }
