// The kit's movie files, written by the support library's movie writer.
#include "tools/kit_movie.h"

#include <string>

#include "tests/support/mve_writer.h"

namespace ks_kit {

// Builds one sample movie and one subtitle text, then stores copies under both names, so the
// level's movie and the intro differ in file name alone.
std::vector<KitFile> KitMovieFiles() {
  const std::vector<uint8_t> movie = ks_test::mve_sample_movie(KIT_MOVIE_WIDTH, KIT_MOVIE_HEIGHT, KIT_MOVIE_FRAMES);
  const std::string subtitles = ks_test::mve_sample_subtitles(KIT_MOVIE_FRAMES);
  std::vector<KitFile> files;
  for (const std::string name : {KIT_LEVEL_MOVIE, KIT_INTRO_MOVIE}) {
    files.push_back({"movies/" + name, movie});
    // Cutting at the last dot gives both files one stem: "training.mve" yields "training", hence
    // "movies/training.msb".
    const std::string stem = name.substr(0, name.rfind('.'));
    files.push_back({"movies/" + stem + ".msb", std::vector<uint8_t>(subtitles.begin(), subtitles.end())});
  }
  return files;
}

}  // namespace ks_kit
