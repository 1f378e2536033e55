// The real music for other folders' tests, seen through what it does: a theme whose idle section
// counts the music frames it ran, and a theme that plays a short tune on whatever sound output the
// stream player has (the recording fake in tests). The files go into a directory on the file
// layer's search path.
#pragma once

#include <string>
#include <vector>

#include "sound/audio_stream.h"
#include "sound/music.h"
#include "sound/music_seq.h"
#include "tests/support/bsf_writer.h"
#include "tests/support/tempdir.h"

namespace ks_test {

// A theme whose idle and death sections add one to their counter in each music frame, and its
// start with its first frame run (false when music did not come on).
inline std::string CountingTheme() {
  const std::string count = "label top\ninci\ngoto top\nendsection\n";
  return "[theme file]\nregion\nsection idle\n" + count + "section death\n" + count + "endregion\n";
}
inline bool StartCountingMusic(const TempDir& dir, const std::string& name = "counting.bmf") {
  dir.write(name, CountingTheme());
  KSMusicInit(true);
  KSMusicSetVolume(1.0f);
  KSMusicStart(name.c_str());
  // One frame takes region 0 and starts its idle section, so a dying player's frames find the
  // region's death section.
  music_frame_info info{};
  KSMusicDoFrame(&info);
  return KSMusicIsOn() && Music_seq.Current();
}

// Tells whether the counting theme ran a music frame since the last question.
class MusicFrameWatch {
 public:
  bool Ran() {
    const music_section* s = Music_seq.Current();
    const int counter = s ? s->counter : 0;
    if (s == section_ && counter == counter_) return false;
    section_ = s;
    counter_ = counter;
    return true;
  }

 private:
  const music_section* section_ = nullptr;
  int counter_ = 0;
};

// Starts a theme that plays a 2-second tune for ever and runs music frames (with the stream
// player's step) until the tune's sound plays. Its sound id, -1 when it did not start.
inline int StartPlayingMusic(const TempDir& dir) {
  dir.write("tune.bsf", bsf_exact_file(std::vector<int16_t>(2 * 22050, 1000)));
  dir.write("tune.bmf", std::string("[theme file]\nstream tune.bsf$tune\nregion\nsection idle\nllpt tune, lplc 0\n"
                                    "play\nlabel hold\nbnif hold\nendsection\nendregion\n"));
  KSMusicInit(true);
  KSMusicSetVolume(1.0f);
  KSMusicStart("tune.bmf");
  for (int i = 0; i < 5; i++) {
    music_frame_info info{};
    info.frame_time = 0.05f;
    KSMusicDoFrame(&info);
    AudioStream::Frame();
    const AudioStream& p = Music_seq.Channel(Music_seq.Channel()).player;
    if (p.GetState() == STRM_PLAYING && p.GetSoundHandle() >= 0) return p.GetSoundHandle();
  }
  return -1;
}

}  // namespace ks_test
