// The software mixer. It runs on SDL's audio thread without locks: it reads each slot's flags
// first (acquire), mixes the slot in runs of contiguous frames with one inner loop per source kind
// and mode, and hands changed state back through the slot's flags and the play position.
#include "sound/mixer.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "sound/lnxsound.h"
#include "sound/sound_files.h"
#include "sound/sound_local.h"

bool software_mixer::Initialize(const mixer_init_params& params) {
  if (initialised) {
    LOG_ERROR("Mixer: Already Init");
    return false;
  }
  // The mix writes stereo 16-bit frames: any other alignment, or no slots, is as bad as no owner.
  if (!params.ll_sound || params.primary_alignment != SOUND_MIXER_ALIGNMENT || !params.slot_count || !params.slots) {
    LOG_ERROR("Mixer: Bad Value passed on init");
    return false;
  }
  initialised = 1;
  ll_sound_ptr = params.ll_sound;
  m_primary_alignment = params.primary_alignment;
  slot_count = params.slot_count;
  slots = params.slots;
  set_error_code = params.set_error_code;
  error_text = params.error_text;
  error_code = params.error_code;
  return true;
}

namespace {

// Adds s * volume to an output sample in single precision, truncated towards zero and clipped to
// -32767..32767 (-32768 is never written). Volumes are finite, so the sum is never NaN.
inline int16_t mix_sample(float s, float volume, int16_t previous) {
  float f = s * volume + static_cast<float>(previous);
  f = f > 32767.0f ? 32767.0f : f;
  f = f < -32767.0f ? -32767.0f : f;
  return static_cast<int16_t>(static_cast<int>(f));
}

// Mono sources: one value feeds both sides. value(p) gives the 16-bit value at position p.
template <typename Value>
void mix_mono(int16_t* out, int frames, int position, float left, float right, Value value) {
  for (int k = 0; k < frames; k++) {
    float s = static_cast<float>(value(position + k));
    out[2 * k] = mix_sample(s, left, out[2 * k]);
    out[2 * k + 1] = mix_sample(s, right, out[2 * k + 1]);
  }
}

// Stereo sources (streams): value(i) gives the 16-bit value of interleaved sample i.
template <typename Value>
void mix_stereo(int16_t* out, int frames, int position, float left, float right, Value value) {
  for (int k = 0; k < frames; k++) {
    int i = 2 * (position + k);
    out[2 * k] = mix_sample(static_cast<float>(value(i)), left, out[2 * k]);
    out[2 * k + 1] = mix_sample(static_cast<float>(value(i + 1)), right, out[2 * k + 1]);
  }
}

// The source of one run: a sample buffer or a stream buffer, 8- or 16-bit, mono or stereo.
struct mix_source {
  const int16_t* s16 = nullptr;
  const uint8_t* s8 = nullptr;
  bool stereo = false;
};

// Mixes `frames` frames of the source from `position` in the given interpolation mode. Modes 1
// and 4 keep every second or fourth sample and interpolate between them; they read up to three
// samples ahead, which the padding of sample buffers allows (streams always use mode 0).
void mix_run(const mix_source& src, int mode, int16_t* out, int frames, int position, float left, float right) {
  const int16_t* x = src.s16;
  const uint8_t* b = src.s8;
  if (src.stereo) {
    if (x)
      mix_stereo(out, frames, position, left, right, [x](int i) { return static_cast<int>(x[i]); });
    else
      mix_stereo(out, frames, position, left, right, [b](int i) { return (b[i] - 128) * 256; });
    return;
  }
  if (mode == 0) {
    if (x)
      mix_mono(out, frames, position, left, right, [x](int p) { return static_cast<int>(x[p]); });
    else
      mix_mono(out, frames, position, left, right, [b](int p) { return (b[p] - 128) * 256; });
  } else if (mode == 1) {
    if (x)
      mix_mono(out, frames, position, left, right,
               [x](int p) { return (p & 1) ? (x[p - 1] + x[p + 1]) >> 1 : static_cast<int>(x[p]); });
    else
      mix_mono(out, frames, position, left, right,
               [b](int p) { return (p & 1) ? (b[p - 1] + b[p + 1] - 256) * 128 : (b[p] - 128) * 256; });
  } else {
    if (x)
      mix_mono(out, frames, position, left, right, [x](int p) {
        switch (p & 3) {
          case 0: return static_cast<int>(x[p]);
          case 1: return (3 * x[p - 1] + x[p + 3]) >> 2;
          case 2: return (x[p - 2] + x[p + 2]) >> 1;
          default: return (x[p - 3] + 3 * x[p + 1]) >> 2;
        }
      });
    else
      mix_mono(out, frames, position, left, right, [b](int p) {
        switch (p & 3) {
          case 0: return (b[p] - 128) * 256;
          case 1: return ((3 * b[p - 1] + b[p + 3] - 512) * 256) >> 2;
          case 2: return ((b[p - 2] + b[p + 2] - 256) * 256) >> 1;
          default: return ((b[p - 3] + 3 * b[p + 1] - 512) * 256) >> 2;
        }
      });
  }
}

// Frames in a stream buffer of `bytes` bytes; false for an unknown format code.
bool stream_source(uint16_t format, const void* buffer, int bytes, mix_source* src, int* frames) {
  src->s16 = nullptr;
  src->s8 = nullptr;
  if (bytes < 0) bytes = 0;
  switch (format) {
    case STREAM_FORMAT_8_MONO:
      src->s8 = static_cast<const uint8_t*>(buffer), src->stereo = false, *frames = bytes;
      return true;
    case STREAM_FORMAT_16_MONO:
      src->s16 = static_cast<const int16_t*>(buffer), src->stereo = false, *frames = bytes / 2;
      return true;
    case STREAM_FORMAT_8_STEREO:
      src->s8 = static_cast<const uint8_t*>(buffer), src->stereo = true, *frames = bytes / 2;
      return true;
    case STREAM_FORMAT_16_STEREO:
      src->s16 = static_cast<const int16_t*>(buffer), src->stereo = true, *frames = bytes / 4;
      return true;
    default: return false;
  }
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

void software_mixer::StreamMixer(uint8_t* buffer, int len) {
  if (!buffer || len <= 0) return;
  if (!initialised) {
    std::memset(buffer, 0, len);
    return;
  }
  const int frames = len / m_primary_alignment;
  int32_t code = error_code ? error_code->load(std::memory_order_acquire) : SOUND_ERROR_NONE;
  if (code != SOUND_ERROR_NONE) {
    LOG_ERROR("MIX: Mixer in error code %d", code);
    // Silence rather than the device's last buffer played again until the game stops.
    std::memset(buffer, 0, len);
    return;
  }
  if (len % m_primary_alignment != 0) {
    LOG_ERROR("MIX:Len is not aligned!");
    if (error_text)
      error_text("ASSERT((len %% ll_sound_ptr->m_primary_alignment) == 0)\nLen:%d PrA:%d", len, m_primary_alignment);
    if (set_error_code) set_error_code(SOUND_ERROR_ALIGNMENT);
    std::memset(buffer, 0, len);
    return;
  }
  std::memset(buffer, 0, len);
  auto* out = reinterpret_cast<int16_t*>(buffer);
  const int count = *slot_count;
  for (int i = 0; i < count; i++) {
    uint8_t flags = slots[i].flags.load(std::memory_order_acquire);
    if (flags == 0 || (flags & MIXER_SLOT_PAUSED)) continue;
    MixSlot(slots[i], out, frames);
  }
}

void software_mixer::MixSlot(mixer_slot& slot, int16_t* out, int frames) {
  uint8_t flags = slot.flags.load(std::memory_order_acquire);
  const int32_t id = std::atomic_ref<int32_t>(slot.id).load(std::memory_order_relaxed);
  const int sound = slot.sound;
  sound_play_state* pi = slot.play_info;
  const bool stream = flags & MIXER_SLOT_STREAM;

  // The source, its length e and its loop c..d.
  mix_source src;
  int e = 0, c = 0, d = 0;
  const sound_file_info* file = nullptr;
  if (sound >= 0 && sound < MAX_SOUNDS) {
    int f = Sounds[sound].sample_index;
    if (f >= 0 && f < MAX_SOUND_FILES) file = &SoundFiles[f];
  }
  bool have_data;
  if (stream) {
    have_data = pi && pi->buffer && stream_source(pi->format, pi->buffer, pi->byte_count, &src, &e);
    d = e - 1;
  } else {
    have_data = pi && file && (file->sample_16bit || file->sample_8bit);
    if (have_data) {
      src.s16 = file->sample_16bit;
      src.s8 = file->sample_16bit ? nullptr : file->sample_8bit;
      e = file->file_samples;
      if (e > file->buffer_samples) e = file->buffer_samples;
      // Clamped when the sound started; kept inside the samples should they have been read again.
      d = slot.loop_end < e - 1 ? slot.loop_end : e - 1;
      c = slot.loop_start < d ? slot.loop_start : d;
      if (c < 0) c = 0;
    }
  }
  if (!have_data) {
    const char* name = file ? file->name : "";
    if (!stream) LOG_WARNING("sound file %s didn't have data for samples.\n", name);
    LOG_WARNING("MIX: No data for %s\n", name);
    if (error_text) error_text("ASSERT(sample_16bit || sample_8bit)\nNo data found for sound file: %s", name);
    if (set_error_code) set_error_code(SOUND_ERROR_NO_DATA);
    ll_sound_ptr->FreeSlot(id);
    return;
  }

  const float left = finite_or_zero(std::atomic_ref<float>(pi->left_volume).load(std::memory_order_relaxed));
  const float right = finite_or_zero(std::atomic_ref<float>(pi->right_volume).load(std::memory_order_relaxed));
  const int mode = stream ? 0 : std::atomic_ref<uint8_t>(pi->interpolation_mode).load(std::memory_order_relaxed);
  std::atomic_ref<int32_t> position_ref(pi->position);
  int D = position_ref.load(std::memory_order_relaxed);
  if (D < 0) D = 0;

  int u = frames;  // frames still to fill
  int at = 0;      // first frame of the next run
  int J = 0;       // frames of the last run
  bool more = false;
  for (;;) {
    const bool looping = flags & MIXER_SLOT_LOOPING;
    const bool streaming = flags & MIXER_SLOT_STREAM;
    if (looping || streaming) {
      if (more) {
        u -= J;
        at += J;
        D = c;
      }
      // A pass that ended on the loop end at the end of the last callback goes on at the loop
      // start, as it does within a callback.
      if (looping && D == d + 1) D = c;
      if (looping && D > d) {
        more = false;
        if (d == c) {
          // A loop of one sample that was passed becomes a one-shot sample.
          snd_LoopToOnce(slot);
          flags = static_cast<uint8_t>((flags & ~MIXER_SLOT_LOOPING) | MIXER_SLOT_ONCE);
        } else {
          // Back by whole steps of (d - c) until inside the loop.
          int step = d - c;
          int over = D - d;
          D -= ((over + step - 1) / step) * step;
        }
        continue;
      }
      J = u < d - D + 1 ? u : d - D + 1;
      more = J < u;
      if (J <= 0) J = 0;
    } else {
      J = u < e - D ? u : e - D;
      if (J <= 0) break;
      if (left <= 0.0f && right <= 0.0f) {
        // Silent: only the position moves, so the sound still ends on time.
        D += J;
        position_ref.store(D, std::memory_order_relaxed);
        break;
      }
    }
    if (J > 0) {
      mix_run(src, mode, out + 2 * at, J, D, left, right);
      D += J;
    }
    position_ref.store(D, std::memory_order_relaxed);

    if (streaming && more) {
      // The stream ends at the end of its current buffer: without its stream bit the slot is a
      // one-shot whose position has reached its end.
      auto end_stream = [&]() {
        slot.flags.fetch_and(static_cast<uint8_t>(~MIXER_SLOT_STREAM), std::memory_order_acq_rel);
        flags &= static_cast<uint8_t>(~MIXER_SLOT_STREAM);
      };
      if (!pi->stream_callback || !pi->buffer) {
        LOG_WARNING("SE: Callback/data is NULL");
        end_stream();
        break;
      }
      pi->buffer = pi->stream_callback(pi->user_data, pi->stream_id, &pi->byte_count);
      if (!pi->buffer) {
        LOG_WARNING("SE: Data is NULL");
        end_stream();
        break;
      }
      if (!stream_source(pi->format, pi->buffer, pi->byte_count, &src, &e) || e < 1) {
        // A buffer shorter than one frame would ask for data for ever.
        LOG_WARNING("SE: Buffer of %d bytes holds no frame", pi->byte_count);
        end_stream();
        e = 0;
        break;
      }
      d = e - 1;
      continue;
    }
    if (looping && more) continue;
    break;
  }

  if (D >= e && !(flags & (MIXER_SLOT_LOOPING | MIXER_SLOT_STREAM))) ll_sound_ptr->FreeSlot(id);
}
