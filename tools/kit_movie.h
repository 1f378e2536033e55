// The kit's movie: about two seconds of 320 x 200 palette frames with a tone, played before the
// training level and as the start-up intro, with its two subtitle lines.
#pragma once

#include <vector>

#include "tools/kit.h"

namespace ks_kit {

// The level's movie ("INTROMOVIE" of the training mission's first level) and the start-up intro,
// both in the base directory's "movies" folder.
inline constexpr const char* KIT_LEVEL_MOVIE = "training.mve";
inline constexpr const char* KIT_INTRO_MOVIE = "intro.mve";
inline constexpr int KIT_MOVIE_WIDTH = 320;
inline constexpr int KIT_MOVIE_HEIGHT = 200;
inline constexpr int KIT_MOVIE_FRAMES = 30;

// movies/training.mve, movies/intro.mve and their ".msb" subtitles.
std::vector<KitFile> KitMovieFiles();

}  // namespace ks_kit
