// Full-screen movies as the game flow plays them. Until the movie player is built its start-up does
// nothing and a movie plays as if skipped at once; tests record the calls through MovieInstallTestCalls.
#pragma once

// Start-up of the movie layer: movies off on a dedicated server, else on with the subtitle
// callback installed. True.
bool InitMovieLayer();
// Plays the movie at path full screen with its subtitles; returns when it ends or is skipped.
void PlayMovie(const char* path);

// PlayMovie as a record, for tests.
struct movie_calls {
  void (*play)(const char* path);
};
// Tests only: PlayMovie goes to the record's member (copied) when it is not null. A null record
// puts the stand-in back. The program never installs one.
void MovieInstallTestCalls(const movie_calls* calls);
