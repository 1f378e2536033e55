// Fuzz target of the music theme loader: the input read as a ".bmf" theme, then every region's
// idle and death sections run for a few sequencer steps (no sound output: every stream fails to
// open, so the scripts' error paths and branches run).
#include <cstdint>
#include <string>

#include "files/cfile.h"
#include "sound/music_seq.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ks_fuzz::write_input("in.bmf", data, size);
  uint64_t sum = 0;
  try {
    if (Music_seq.Init(path.c_str())) {
      Music_seq.Start();
      for (int16_t region = 0; region < 4; region++)
        for (music_section_kind kind : {MUSIC_SECTION_IDLE, MUSIC_SECTION_DEATH}) {
          Music_seq.SetRegion(region);
          Music_seq.StartSection(kind, false);
          for (int step = 0; step < 16; step++) {
            Music_seq.Frame(0.05f);
            sum += static_cast<uint64_t>(Music_seq.TakeEvent().type);
          }
        }
      for (const auto& s : Music_seq.Sections()) sum += static_cast<uint64_t>(s->count + s->pc);
    }
  } catch (cfile_error*) {
    // A read error raised by the file layer is an answer, not a fault.
  }
  Music_seq.Shutdown();
  ks_fuzz::keep(sum);
  return 0;
}
