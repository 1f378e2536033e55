// The movie front end: full-screen movies as the game flow plays them (Esc skips), and movie
// sequences that the menu and the TelCom draw one frame per call, looping or not.
#pragma once

// Start-up of the movie layer: movies off on a dedicated server, else on with the subtitle
// drawing installed. True.
bool InitMovieLayer();
// Plays the movie at path with its subtitles, every frame scaled to fit the screen and centred;
// returns when it ends or is skipped (the keys pressed meanwhile go with it).
// A path whose extension is neither ".mve" nor ".mv8" gets ".mve" added. False when movies are
// off, the movie could not play, was broken or was skipped ("Movie error %d." logged).
bool PlayMovie(const char* path);

// What mve_PlayMovie answers besides a decoder fault (MVE_ERR_ of sound/mvelib.h).
constexpr int MVE_PLAY_DONE = 0;
constexpr int MVE_PLAY_NO_FILE = -1;
constexpr int MVE_PLAY_BAD_HEADER = -4;
constexpr int MVE_PLAY_ESCAPED = -6;
// Plays a movie full screen: MVE_PLAY_ or a decoder fault.
int mve_PlayMovie(const char* path);

// A movie drawn frame by frame by its owner.
struct movie_sequence;
// Null when movies are off or the movie cannot be opened or read. The name gets ".mve" unless it
// ends in ".mve" or ".mv8".
movie_sequence* StartMovieSequence(const char* name, bool loop);
// Decodes the next frame and draws it (the owner presents it): at (x, y) of the screen at its own
// size, or with x or y below 0 (the menu's background) scaled to fit the screen, centred. False
// when the movie has ended (and does not loop), or for a null sequence.
bool DrawMovieSequenceFrame(movie_sequence* sequence, int x, int y);
void EndMovieSequence(movie_sequence* sequence);

// Draws the subtitles of a frame above the picture's bottom edge (left is not used).
void MovieSubtitleCallback(int left, int bottom, int frame);

// The view's frame calls the movie screen draws in, installed by the game's start-up (the view
// sits above this layer): start a frame on a screen rectangle, end it.
struct movie_view_calls {
  void (*start_frame)(int x1, int y1, int x2, int y2, bool clear, bool push);
  void (*end_frame)();
};
// Null forgets them: the movie then draws into whatever frame is current.
void MovieSetViewCalls(const movie_view_calls* calls);
const movie_view_calls& MovieGetViewCalls();
