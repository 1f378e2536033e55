// Sound benchmarks. The mixer: software_mixer::StreamMixer filling one callback of 1024 frames from
// 1, 32 and 256 looping slots in each interpolation mode, beside a plain add-and-clip loop over the
// same samples and volumes in the same run. Streams: adec_Read decoding a 60-second stereo stream
// beside a memcpy of its PCM, and AudioStream::Frame refilling the largest buffer a stream can have
// (reported as its share of a 16.7 ms frame). The "x_realtime" counters say how many seconds of
// sound one core produces per second. The music: KSMusicDoFrame with a loaded theme whose idle
// section holds its playing song, beside an empty call with the same record (goal: under 20 us).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "sound/adecode.h"
#include "sound/aencode.h"
#include "sound/audio_stream.h"
#include "sound/music.h"
#include "sound/music_seq.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/sound_fake.h"
#include "tests/support/tempdir.h"

#include "sound/lnxsound.h"
#include "sound/mixer.h"
#include "sound/sound_files.h"

namespace {

constexpr int kFrames = 1024;
constexpr int kSamples = 22049;  // 1 modulo 4, as the loader pads: about one second per pass

// kSlots looping sounds over one shared 16-bit sample, with volumes that differ per slot.
struct MixerSetup {
  lnxsound owner;
  software_mixer mixer;
  int32_t slot_count = MAX_MIXER_SLOTS;
  std::atomic<int32_t> error{0};
  std::vector<sound_play_state> states = std::vector<sound_play_state>(MAX_MIXER_SLOTS);
  std::vector<int16_t> out = std::vector<int16_t>(2 * kFrames);

  MixerSetup(int slots, uint8_t mode) {
    ClearSoundTables();
    int f = TakeSoundFileSlot();
    SoundFiles[f].sample_16bit = new int16_t[kSamples];
    for (int i = 0; i < kSamples; i++) SoundFiles[f].sample_16bit[i] = static_cast<int16_t>((i * 7919) % 60000 - 30000);
    SoundFiles[f].buffer_samples = SoundFiles[f].file_samples = kSamples;
    int s = TakeSoundSlot();
    Sounds[s].sample_index = f;
    mixer_init_params params{
        SOUND_MIXER_RATE, SOUND_MIXER_ALIGNMENT, &slot_count, Mixer_slots, nullptr, nullptr, &error, &owner};
    mixer.Initialize(params);
    for (int i = 0; i < MAX_MIXER_SLOTS; i++) Mixer_slots[i].flags.store(0);
    for (int i = 0; i < slots; i++) {
      sound_play_state& pi = states[i];
      pi = sound_play_state{};
      pi.left_volume = 0.1f + 0.003f * static_cast<float>(i);
      pi.right_volume = 0.9f - 0.003f * static_cast<float>(i);
      pi.interpolation_mode = mode;
      pi.position = (i * 331) % kSamples;
      mixer_slot& slot = Mixer_slots[i];
      slot.play_info = &pi;
      slot.sound = s;
      slot.id = 0x100 + i;
      slot.loop_start = 0;
      slot.loop_end = kSamples - 1;
      slot.flags.store(MIXER_SLOT_LOOPING);
    }
  }
  ~MixerSetup() {
    for (mixer_slot& slot : Mixer_slots) slot.flags.store(0);
    ClearSoundTables();
  }
};

void set_counters(benchmark::State& state) {
  // Seconds of sound produced per second of work.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames / SOUND_MIXER_RATE, benchmark::Counter::kIsRate);
}

void BM_StreamMixer(benchmark::State& state) {
  MixerSetup setup(static_cast<int>(state.range(0)), static_cast<uint8_t>(state.range(1)));
  for (auto _ : state) {
    setup.mixer.StreamMixer(reinterpret_cast<uint8_t*>(setup.out.data()), kFrames * SOUND_MIXER_ALIGNMENT);
    benchmark::DoNotOptimize(setup.out.data());
    benchmark::ClobberMemory();
  }
  set_counters(state);
}

// The baseline: the same voices, samples, positions and volumes added and clipped sample by sample
// with no slots, flags, modes or loop handling (every voice reads its next 1024 samples straight).
void BM_PlainAddAndClip(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  MixerSetup setup(voices, 0);
  const int16_t* x = SoundFiles[Sounds[Mixer_slots[0].sound].sample_index].sample_16bit;
  std::vector<int> positions(voices);
  for (int v = 0; v < voices; v++) positions[v] = setup.states[v].position;
  for (auto _ : state) {
    int16_t* out = setup.out.data();
    for (int k = 0; k < 2 * kFrames; k++) out[k] = 0;
    for (int v = 0; v < voices; v++) {
      const sound_play_state& pi = setup.states[v];
      int p = positions[v];
      if (p + kFrames > kSamples) p = 0;
      const float l = pi.left_volume, r = pi.right_volume;
      for (int k = 0; k < kFrames; k++) {
        float s = x[p + k];
        float a = s * l + out[2 * k], b = s * r + out[2 * k + 1];
        out[2 * k] = static_cast<int16_t>(a > 32767.0f ? 32767.0f : (a < -32767.0f ? -32767.0f : a));
        out[2 * k + 1] = static_cast<int16_t>(b > 32767.0f ? 32767.0f : (b < -32767.0f ? -32767.0f : b));
      }
      positions[v] = p + kFrames;
    }
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  set_counters(state);
}

// ---- Streams ----

// A stereo signal of `frames` frames: two tones and a little noise, so that every subband codes.
std::vector<int16_t> stereo_music(size_t frames) {
  std::vector<int16_t> v(2 * frames);
  uint32_t seed = 1;
  for (size_t i = 0; i < frames; i++) {
    seed = seed * 1664525u + 1013904223u;
    const double t = static_cast<double>(i);
    v[2 * i] = static_cast<int16_t>(8000 * std::sin(t * 0.031) + 2000 * std::sin(t * 0.7) + (seed >> 24) - 128);
    v[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(t * 0.047) + (seed >> 20 & 0x3FF) - 512);
  }
  return v;
}

struct Minute {
  std::vector<int16_t> pcm = stereo_music(60 * 22050);
  std::vector<uint8_t> packed = aenc_CompressSamples(pcm.data(), pcm.size(), 2, 22050, 0);
};
const Minute& minute() {
  static const Minute m;
  return m;
}

struct MemorySource {
  const std::vector<uint8_t>* data;
  size_t position;
};
int read_memory(void* user, uint8_t* buffer, unsigned count) {
  auto* s = static_cast<MemorySource*>(user);
  const size_t n = std::min<size_t>(count, s->data->size() - s->position);
  if (n > 0) std::memcpy(buffer, s->data->data() + s->position, n);
  s->position += n;
  return static_cast<int>(n);
}

void set_stream_counters(benchmark::State& state) {
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 60.0, benchmark::Counter::kIsRate);
}

// The whole minute decoded through the player's decoder, in the player's largest buffers.
void BM_AdecRead60sStereo(benchmark::State& state) {
  const Minute& m = minute();
  std::vector<uint8_t> out(m.pcm.size() * 2);
  for (auto _ : state) {
    MemorySource src{&m.packed, 0};
    uint32_t channels = 0, rate = 0, total = 0;
    std::unique_ptr<AudioDecoder::IAudioDecoder> d(
        AudioDecoder::CreateDecoder(&src, read_memory, channels, rate, total));
    size_t at = 0;
    while (at < out.size()) {
      const uint32_t got = d->Read(out.data() + at, static_cast<uint32_t>(std::min<size_t>(264600, out.size() - at)));
      if (got == 0) break;
      at += got;
    }
    if (at != out.size()) state.SkipWithError("short decode");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_stream_counters(state);
}

// The floor: the decoded minute's bytes copied once.
void BM_MemcpyPcm60sStereo(benchmark::State& state) {
  const Minute& m = minute();
  std::vector<uint8_t> out(m.pcm.size() * 2);
  for (auto _ : state) {
    std::memcpy(out.data(), m.pcm.data(), out.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  set_stream_counters(state);
}

// One AudioStream::Frame that refills a buffer of the largest size (3 x 44100 - 1 stereo frames
// give two buffers of 66150 frames, 264,600 bytes), the stream looping for ever; between frames the
// mixer's request (not timed) frees the next buffer.
void BM_StreamFrameRefill(benchmark::State& state) {
  ks_test::TempDir dir;
  cf_AddSearchPath(dir.path());
  const std::vector<int16_t> pcm = stereo_music(3 * 44100 - 1);
  dir.write("largest.bsf", ks_test::bsf_file(aenc_CompressSamples(pcm.data(), pcm.size(), 2, 22050, 0),
                                             ks_test::BsfTrailer{"BSF1", 0, 1, 0x11}));
  ks_test::FakeSound fake;
  AudioStream::InitSystem(&fake);
  {
    AudioStream s;
    s.Open("largest.bsf");
    s.SetLoopCount(0);
    if (s.GetBufferSize() != 264600 || !s.Play()) state.SkipWithError("no stream");
    sound_play_state* pi = fake.states.at(s.GetSoundHandle());
    double seconds = 0;
    for (auto _ : state) {
      int bytes = 0;
      benchmark::DoNotOptimize(pi->stream_callback(pi->user_data, pi->stream_id, &bytes));
      const auto start = std::chrono::steady_clock::now();
      AudioStream::Frame();
      const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      seconds += t;
      state.SetIterationTime(t);
    }
    state.counters["frame_share"] = seconds / static_cast<double>(state.iterations()) / (1.0 / 60);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 66150.0 / 22050.0, benchmark::Counter::kIsRate);
  }
  AudioStream::Shutdown();
  cf_ClearSearchPaths();
}

// The music frame over a theme of three regions, its region 0 idle song playing on the recording
// output: the registers, the section choice and one interpreter step at the section's "bnif".
void BM_MusicDoFrame(benchmark::State& state) {
  ks_test::TempDir dir;
  cf_AddSearchPath(dir.path());
  dir.write("song.bsf", ks_test::bsf_exact_file(std::vector<int16_t>(2 * 22050, 1000)));
  std::string theme = "[theme file]\nstream song.bsf$song\n";
  for (int r = 0; r < 3; r++)
    theme +=
        "region\nsection idle\nllpt song, lplc 0\nplay\nlabel hold\nlcmp 60, compare r5\nbnif hold\n"
        "endsection\nsection death\nllpt song, lplc 1\nplay\nlabel d\nbnif d\nendsection\nendregion\n";
  dir.write("bench.bmf", theme);
  ks_test::FakeSound fake;
  AudioStream::InitSystem(&fake);
  KSMusicInit(true);
  KSMusicSetVolume(1.0f);
  KSMusicStart("bench.bmf");
  music_frame_info info{};
  info.frame_time = 1.0f / 60;
  for (int i = 0; i < 5; i++) {
    KSMusicDoFrame(&info);
    AudioStream::Frame();
  }
  if (Music_seq.Channel(Music_seq.Channel()).player.GetState() != STRM_PLAYING) state.SkipWithError("no song");
  for (auto _ : state) {
    KSMusicDoFrame(&info);
    benchmark::DoNotOptimize(info.playing_song);
  }
  KSMusicEnd();
  AudioStream::Shutdown();
  cf_ClearSearchPaths();
}

__attribute__((noinline)) void EmptyMusicFrame(music_frame_info* info) { benchmark::DoNotOptimize(info); }

void BM_EmptyMusicCall(benchmark::State& state) {
  music_frame_info info{};
  info.frame_time = 1.0f / 60;
  for (auto _ : state) {
    EmptyMusicFrame(&info);
    benchmark::DoNotOptimize(info.playing_song);
  }
}

BENCHMARK(BM_MusicDoFrame);
BENCHMARK(BM_EmptyMusicCall);
BENCHMARK(BM_AdecRead60sStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPcm60sStereo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamFrameRefill)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamMixer)->ArgNames({"slots", "mode"})->ArgsProduct({{1, 32, 256}, {0, 1, 4}});
BENCHMARK(BM_PlainAddAndClip)->ArgNames({"slots"})->Arg(1)->Arg(32)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
