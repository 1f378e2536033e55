// High-level sound frame benchmarks: hlsSystem::BeginSoundFrame with all 3,000 sound objects in
// use, 200 of them audible at the end of a chain of ten rooms and 2,800 out of range behind the
// same chain (each parked one walks the chain every frame), beside the same frame with every
// source in the listener's room, in the same run. The budget is 0.3 ms of a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "game/game_settings.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "platform/fix.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "tests/support/world_kit.h"
#include "world/aabb.h"
#include "world/boa.h"

namespace {

constexpr int kRooms = 12;
constexpr int kAudible = 200;

// An output that mixes nothing: what is left is the high-level system's own work.
class SilentOutput : public llsSystem {
 public:
  void SetSoundCard(const char*) override {}
  bool InitSoundLib(uint8_t, void*, uint8_t) override { return true; }
  void DestroySoundLib() override {}
  bool ReservedQuery1() override { return false; }
  bool ReservedQuery2() override { return false; }
  bool SetSoundQuality(uint8_t) override { return true; }
  uint8_t GetSoundQuality() override { return 1; }
  bool SetSoundMixer(uint8_t) override { return true; }
  uint8_t GetSoundMixer() override { return 0; }
  int PlaySound2d(sound_play_state*, int, float, float, bool) override { return next_++; }
  int PlayStream(sound_play_state*) override { return next_++; }
  void SetListener(const sound_placement*) override {}
  int PlaySound3d(sound_play_state*, int, const sound_placement*, float, bool, float) override { return next_++; }
  void AdjustSound3d(int, const sound_placement*, float volume, float) override { benchmark::DoNotOptimize(volume); }
  void AdjustSound2d(int, float, float, uint16_t) override {}
  void StopAllSounds() override {}
  bool IsSoundInstancePlaying(int) override { return true; }
  int IsSoundPlaying(int) override { return -1; }
  void StopSound(int, bool) override {}
  void PauseSounds() override {}
  void ResumeSounds() override {}
  void PauseSound(int) override {}
  void ResumeSound(int) override {}
  bool CheckAndForceSoundDataAlloc(int) override { return true; }
  void SoundStartFrame() override {}
  void SoundEndFrame() override {}
  bool SetReverbPreset(float, float, float) override { return true; }
  void ReservedHook1() override {}
  void ReservedHook2() override {}
  void ReservedHook3() override {}
  void ReservedHook4() override {}

 private:
  int next_ = 256;
};

// Rooms 0 .. kRooms-1 in a row along x, 20 units each, joined through whole box faces.
void MakeChain() {
  ks_test::ClearKitRooms();
  for (int r = 0; r < kRooms; r++) {
    std::vector<ks_test::KitPortal> portals;
    if (r > 0) portals.push_back({ks_test::KIT_BOX_MIN_X, r - 1, r == 1 ? 0 : 1});
    if (r + 1 < kRooms) portals.push_back({ks_test::KIT_BOX_MAX_X, r + 1, 0});
    const float x = 20.0f * static_cast<float>(r);
    ks_test::MakeBoxRoomWithPortals(r, {x, 0, 0}, {x + 20, 20, 20}, portals);
  }
  BOA_mine_checksum = 0;
  ComputeAABB(true);
  MakeBOA();
}

struct SoundFrameSetup {
  object viewer{};

  // far: the sources stand in room 10 (200 heard, the rest past their range); else in room 0.
  explicit SoundFrameSetup(bool far) {
    angle_InitTables();
    MakeChain();
    ClearSoundTables();
    auto add = [](float range) {
      const int s = TakeSoundSlot();
      const int f = TakeSoundFileSlot();
      SoundFiles[f].file_samples = SoundFiles[f].buffer_samples = 22050;
      Sounds[s].sample_index = f;
      Sounds[s].flags = SPF_LISTENER_UPDATE | SPF_LOOPED;
      Sounds[s].max_distance = range;
      return s;
    };
    const int heard = add(2000.0f), short_range = add(far ? 50.0f : 2000.0f);
    viewer.room = 0;
    viewer.pos = {10, 10, 10};
    vm_SetIdentity(&viewer.orient);
    Viewer_object = &viewer;
    Frametime = 1.0f / 60.0f;
    Sound_system.KillSoundLib(false);
    SoundSystemSetLowLevelMaker([]() -> llsSystem* { return new SilentOutput(); });
    Sound_system.SetMasterVolume(1.0f);
    if (!Sound_system.InitSoundLib(nullptr)) abort();
    const int room = far ? 10 : 0;
    vector pos{20.0f * static_cast<float>(room) + 10, 10, 10};
    for (int i = 0; i < MAX_SOUND_OBJECTS; i++) {
      pos.y = 5.0f + static_cast<float>(i % 10);
      const sound_placement place{&pos, nullptr, nullptr, room};
      if (Sound_system.Play3dSound(i < kAudible ? heard : short_range, &place, 1.0f) == -1) abort();
    }
    // The set-up is what it says: 200 (or all) heard, the rest parked.
    int heard_now = 0;
    for (int i = 0; i < MAX_SOUND_OBJECTS; i++) heard_now += !(Sound_system.SoundObject(i).flags & SOF_PARKED);
    if (heard_now != (far ? kAudible : MAX_SOUND_OBJECTS)) abort();
  }
  ~SoundFrameSetup() {
    Sound_system.KillSoundLib(false);
    SoundSystemSetLowLevelMaker(nullptr);
    Viewer_object = nullptr;
    ks_test::ClearKitRooms();
    ClearSoundTables();
  }
};

void RunFrames(benchmark::State& state, bool far) {
  SoundFrameSetup setup(far);
  for (auto _ : state) {
    Sound_system.BeginSoundFrame(true);
    Sound_system.EndSoundFrame();
  }
}

void BM_BeginSoundFrame_3000_200AudibleOverTenRooms(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_BeginSoundFrame_3000_200AudibleOverTenRooms)->Unit(benchmark::kMicrosecond);

void BM_Baseline_BeginSoundFrame_3000_AllInListenersRoom(benchmark::State& state) { RunFrames(state, false); }
BENCHMARK(BM_Baseline_BeginSoundFrame_3000_AllInListenersRoom)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
