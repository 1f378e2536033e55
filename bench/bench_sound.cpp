// Mixer benchmarks: software_mixer::StreamMixer filling one callback of 1024 frames from 1, 32 and
// 256 looping slots in each interpolation mode, beside a plain add-and-clip loop over the same
// samples and volumes in the same run. The "x_realtime" counter says how many seconds of sound one
// core mixes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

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

BENCHMARK(BM_StreamMixer)->ArgNames({"slots", "mode"})->ArgsProduct({{1, 32, 256}, {0, 1, 4}});
BENCHMARK(BM_PlainAddAndClip)->ArgNames({"slots"})->Arg(1)->Arg(32)->Arg(256);

}  // namespace

BENCHMARK_MAIN();
