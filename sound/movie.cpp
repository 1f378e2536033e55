// Full-screen movies: the stand-in until the movie player is built.
#include "sound/movie.h"

namespace {

movie_calls g_test_calls{};

}  // namespace

void MovieInstallTestCalls(const movie_calls* calls) { g_test_calls = calls ? *calls : movie_calls{}; }

bool InitMovieLayer() { return true; }

void PlayMovie(const char* path) {
  if (g_test_calls.play) g_test_calls.play(path);
}
