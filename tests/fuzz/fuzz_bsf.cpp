// Fuzz target of stream files: any bytes as a ".bsf" file, opened by the stream-file reader (its
// data read to the end) and by the stream player on the recording sound output, then played for
// a few frames with the mixer's buffer requests in between. Two reserved trailer bytes choose the
// loop count and the frame of a soft stop. Every buffer handed to the mixer must lie within the
// stream's buffer size and be readable to its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/cfile.h"
#include "sound/audio_stream.h"
#include "sound/bsf_archive.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/sound_fake.h"

namespace {

constexpr int kFrames = 12;

void read_archive() {
  BSFArchive a;
  if (!a.Open("fuzz.bsf", false)) {
    if (a.IsOpen()) abort();
    return;
  }
  std::vector<uint8_t> buffer(4096);
  uint32_t left = a.DataLength();
  while (left > 0) {
    const int want = static_cast<int>(left < buffer.size() ? left : buffer.size());
    if (a.Read(buffer.data(), want) != want) abort();  // the data length never reaches past the file
    left -= static_cast<uint32_t>(want);
  }
}

void play(ks_test::FakeSound& fake, const uint8_t* data, size_t size) {
  AudioStream s;
  if (!s.Open("fuzz.bsf", STRM_CLOSE_WHEN_DONE)) {
    if (s.GetState() != STRM_CLOSED) abort();
    return;
  }
  const uint8_t loop = size >= 128 ? data[size - 112] : 1;
  const uint8_t soft_stop_at = size >= 128 ? data[size - 111] : 0xFF;
  s.SetLoopCount(loop % 4);
  if (!s.Play(loop & 0x80)) return;
  int notify = -1;
  for (int frame = 0; frame < kFrames && s.GetState() != STRM_CLOSED; frame++) {
    AudioStream::Frame();
    const int handle = s.GetSoundHandle();
    if (handle >= 0 && fake.states.count(handle)) {
      sound_play_state* pi = fake.states[handle];
      int bytes = 0;
      const void* b = pi->stream_callback(pi->user_data, pi->stream_id, &bytes);
      if (b) {
        if (bytes <= 0 || static_cast<uint32_t>(bytes) > s.GetBufferSize()) abort();
        ks_fuzz::keep(static_cast<const uint8_t*>(b)[bytes - 1]);
      } else if (s.GetState() == STRM_STOPPING || s.GetState() == STRM_STOPPED) {
        fake.End(handle);
      }
    }
    if (frame == soft_stop_at % kFrames) s.Stop(true, &notify);
  }
  s.Close();
  if (notify == 0) abort();  // a soft-stopped stream that is gone has told so
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ks_test::FakeSound* fake = [] {
    cf_AddSearchPath(ks_fuzz::work_dir());
    auto* f = new ks_test::FakeSound;
    AudioStream::InitSystem(f);
    return f;
  }();
  ks_fuzz::write_input("fuzz.bsf", data, size);
  read_archive();
  fake->calls.clear();
  play(*fake, data, size);
  fake->playing.clear();
  fake->states.clear();
  return 0;
}
