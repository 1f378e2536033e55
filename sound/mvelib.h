// The movie decoder: reads MVE movies (".mve", ".mv8") chunk by chunk and decodes their frames and
// sound. It touches nothing of the game: memory, file reads, frames and palettes go through the
// callbacks its caller installs. One movie is decoded at a time (the state is module-wide).
#pragma once

#include <cstdint>
#include <cstdio>

// The decoder's outlets, installed before each movie.
struct mve_callbacks {
  void* (*alloc)(uint32_t size);
  void (*free)(void* block);
  // 1 when exactly count bytes were read into dest, else 0.
  int (*read)(FILE* file, void* dest, uint32_t count);
  // The current frame buffer (frame_w x frame_h pixels, bytes or 16-bit values) to be shown with its
  // source rectangle (sx, sy, w, h) at (dx, dy) of the screen.
  void (*show_frame)(const uint8_t* pixels, int frame_w, int frame_h, int sx, int sy, int w, int h, int dx, int dy,
                     int truecolor);
  // count RGB triplets (6 bits each) for palette entries first..first + count - 1; rgb points at
  // the triplet of entry first.
  void (*palette)(const uint8_t* rgb, int first, int count);
};
void mve_InstallCallbacks(const mve_callbacks* callbacks);

// Switches the movie's sound on or off (on at program start); off, no sound device is made.
void mve_SetSoundSwitch(bool on);
bool mve_GetSoundSwitch();

// The file reader: one chunk body at a time.
struct mve_reader {
  FILE* file;
  uint8_t* buffer;
  int32_t capacity;
  int32_t chunk_length;
  int32_t position;
};

// A segment handler: 0 stops the chunk walk and ends the movie.
using mve_handler = int (*)(uint8_t opcode, uint8_t version, const uint8_t* data, uint32_t length, void* context);

struct mve_movie {
  mve_reader* reader;
  void* context;
  mve_handler handlers[32];
};

struct mve_info {
  int screen_width, screen_height, frame_width, frame_height, truecolor;
};

// What ended a movie that did not end well (mve_GetError). Movies come from downloaded missions,
// so a broken one ends with one of these instead of being decoded past its data.
constexpr int MVE_ERR_NONE = 0;
constexpr int MVE_ERR_SEGMENT = -7;  // a segment's data runs past its chunk, or is shorter than its fields
constexpr int MVE_ERR_FRAME = -8;    // a frame size of 0, negative or too large; video before the buffers
constexpr int MVE_ERR_PALETTE = -9;  // palette entries beyond 256
constexpr int MVE_ERR_STREAM = -10;  // a decoding map or parameter stream shorter than the frame needs
constexpr int MVE_ERR_MOTION = -11;  // a block copied from outside its buffer
constexpr int MVE_ERR_AUDIO = -12;   // audio data longer than its segment

// Opens the movie (checks the header, reads the first chunk) and plays its set-up chunks; null
// when the file is null or its header is wrong.
mve_movie* mvelib_PrepareMovie(FILE* file);
// Decodes and shows one frame and waits for its time; 0 when a frame was shown, 1 when the movie
// ended or failed (mve_GetError then tells which).
int mvelib_NextFrame(mve_movie* movie);
// Frees the movie and resets the decoder (timer, buffers, sound device); the file stays open.
void mvelib_CloseMovie(mve_movie* movie);
// Starts the movie's file again from its first chunk (for looping).
void mvelib_RewindReader(mve_reader* reader);
mve_reader* mvelib_OpenReader(FILE* file);
int mvelib_CheckHeader(mve_reader* reader);
int mvelib_ReadChunk(mve_reader* reader);
int mvelib_PlayChunk(mve_movie* movie);
void mvelib_GetMovieInfo(mve_info* info);
// The fault that ended the current movie, MVE_ERR_NONE when none; cleared by prepare and close.
int mve_GetError();

// The compressed-audio delta of a delta byte.
int16_t mve_AudioDelta(uint8_t code);
