// Movie subtitles: ".msb" files beside a movie, lines of "first last text" ending with "#End",
// drawn near the bottom of the movie's picture while "-subtitles" is given.
#pragma once

struct CFILE;

constexpr int MAX_SUBTITLES = 500;
constexpr int MAX_ACTIVE_SUBTITLES = 3;

struct subtitle {
  int first_frame;
  int last_frame;
  char* text;
};

// Empties the table; with "-subtitles", reads the ".msb" file of the movie at path (looked for
// under data/art/movies of the base directory, or beside an absolute path).
void SubtInitSubtitles(const char* movie_path);
// Reads a subtitle file into the table; a line that does not parse drops every subtitle read.
void SubtParseSubtitles(CFILE* file);
void SubtFreeSubtitles();
// Draws the subtitles of a frame number in the room of three lines that ends 5 pixels above the
// screen row bottom (the bottom of the movie's picture; 480 is the movie screen's).
void SubtRenderSubtitles(int frame, int bottom = 480);

// The table, for tests: the count and entry i.
int SubtGetCount();
const subtitle* SubtGetEntry(int i);
