// The movie decoder's container: header, chunks and segments, the handler table, the frame timer
// and pacing, frame buffers and palette; and the audio segments. The block decoders are in
// mve_video.cpp.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/timer.h"
#include "sound/mve_local.h"

// The one decoder state of the program, so one movie can be open at a time. Segment handlers fill
// it while mvelib_PlayChunk walks a chunk, mvelib_NextFrame reads frame_shown and error from it to
// pace the movie, and mvelib_CloseMovie resets most of it for the next one.
mve_decoder_state Mve;

namespace {

// mvelib_CheckHeader compares all 26 bytes, so a single difference rejects the file.
constexpr uint8_t kHeader[26] = {'V', 'e', 'l', 't', 'r', 'a',  'z', 'o',  'n', ' ', 'M', 'V',  'E',
                                 ' ', 'F', 'i', 'l', 'e', 0x1A, 0,   0x1A, 0,   0,   1,   0x33, 0x11};
// The starting capacity only; mvelib_ReadChunk replaces the buffer when a chunk is longer.
constexpr int32_t kReaderBuffer = 1124;
// A late frame is not waited for; a deadline further ahead than this many periods (a clock that
// jumped) is not waited for in full either.
constexpr uint32_t kMostPeriodsAhead = 4;

// Assembled from single bytes, low byte first, so the data needs no alignment and the host's byte
// order does not matter.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

// Cutting the clock to 32 bits makes it wrap, so its values may be compared only by their
// difference.
uint32_t NowMicroseconds() { return static_cast<uint32_t>(timer_GetMicroseconds()); }

// 499 microseconds become 0 ms, 500 become 1 ms and 33366 become 33 ms.
void SleepMicroseconds(uint32_t us) {
  // The game's sleep counts milliseconds: round to the nearest.
  timer_SleepMs(static_cast<int>((us + 500) / 1000));
}

// The default handler: returning 1 lets the walk go on past segments that have no work to do here.
int Skip(uint8_t, uint8_t, const uint8_t*, uint32_t, void*) { return 1; }

// Stops the walk like a fault does, but leaves Mve.error alone, so callers can tell a normal end
// from a broken movie.
int EndOfStream(uint8_t, uint8_t, const uint8_t*, uint32_t, void*) { return 0; }

int EndOfChunk(uint8_t, uint8_t, const uint8_t*, uint32_t, void*) {
  Mve.map = nullptr;
  Mve.map_length = 0;
  return 1;
}

// The first timer segment of a movie wins; later ones are accepted and ignored until ResetModule
// clears the flag.
int CreateTimer(uint8_t, uint8_t, const uint8_t* data, uint32_t length, void*) {
  if (length < 6) return mve_Fail(MVE_ERR_SEGMENT);
  if (Mve.timer_created) return 1;
  Mve.timer_created = true;
  // A 32-bit step in microseconds times a 16-bit count: 8341 * 8 gives a period of 66728.
  Mve.period = U32(data) * static_cast<uint32_t>(static_cast<int32_t>(I16(data + 4)));
  return 1;
}

// Sides arrive in blocks of 8 pixels. Only version 2 and later carry the colour flag at byte 6;
// older segments mean one byte per pixel.
int FrameBuffers(uint8_t, uint8_t version, const uint8_t* data, uint32_t length, void*) {
  if (length < (version >= 2 ? 8u : 4u)) return mve_Fail(MVE_ERR_SEGMENT);
  if (Mve.buffers_set) return 1;
  const int w = I16(data), h = I16(data + 2);
  const int truecolor = version >= 2 ? U16(data + 6) : 0;
  // Both buffers must fit a 32-bit allocation and their sides a 16-bit coordinate.
  if (w <= 0 || h <= 0) return mve_Fail(MVE_ERR_FRAME);
  // Multiplied in 64 bits, so the size test below cannot itself overflow.
  const uint64_t blocks = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (blocks * 8 * 8 * 8 * 2 > 0xFFFFFFFFu || w * 8 > 0x7FFF || h * 8 > 0x7FFF) return mve_Fail(MVE_ERR_FRAME);
  Mve.buffers_set = true;
  Mve.frame_width = w * 8;
  Mve.frame_height = h * 8;
  Mve.truecolor = truecolor;
  const uint64_t pixels = static_cast<uint64_t>(Mve.frame_width) * static_cast<uint64_t>(Mve.frame_height);
  const uint64_t buffer_bytes = pixels * (truecolor ? 2 : 1);
  if (!Mve.allocation) {
    Mve.allocation = static_cast<uint8_t*>(Mve.callbacks.alloc(static_cast<uint32_t>(buffer_bytes * 2)));
    if (!Mve.allocation) return mve_Fail(MVE_ERR_FRAME);
    Mve.current = Mve.allocation;
  }
  Mve.other = Mve.current + buffer_bytes;
  // Zeroed because the first frame may copy from the other buffer or leave blocks untouched.
  memset(Mve.current, 0, buffer_bytes * 2);
  return 1;
}

int ShowFrame(uint8_t, uint8_t, const uint8_t*, uint32_t, void*) {
  if (!Mve.buffers_set) return mve_Fail(MVE_ERR_FRAME);
  // -1 marks a position not yet worked out. It is centred at the first frame shown and then kept:
  // a 640-wide frame on an 800-wide screen gets x = 80.
  if (Mve.frame_x == -1) {
    Mve.frame_x = (Mve.screen_width - Mve.frame_width) >> 1;
    Mve.frame_y = (Mve.screen_height - Mve.frame_height) >> 1;
  }
  if (Mve.callbacks.show_frame)
    Mve.callbacks.show_frame(Mve.current, Mve.frame_width, Mve.frame_height, 0, 0, Mve.frame_width, Mve.frame_height,
                             Mve.frame_x, Mve.frame_y, Mve.truecolor);
  // This is what ends the loop in mvelib_NextFrame; it is set even when no show_frame callback is
  // installed.
  Mve.frame_shown = true;
  return 1;
}

int VideoMode(uint8_t, uint8_t, const uint8_t* data, uint32_t length, void*) {
  if (length < 4) return mve_Fail(MVE_ERR_SEGMENT);
  if (Mve.video_mode_set) return 1;
  Mve.video_mode_set = true;
  Mve.screen_width = I16(data);
  Mve.screen_height = I16(data + 2);
  return 1;
}

int Palette(uint8_t, uint8_t, const uint8_t* data, uint32_t length, void*) {
  if (length < 4) return mve_Fail(MVE_ERR_SEGMENT);
  const int first = I16(data), count = I16(data + 2);
  // Keeps the range within 256 entries: first 250 with count 6 passes, count 7 is a fault.
  if (first < 0 || count < 0 || first + count > 256) return mve_Fail(MVE_ERR_PALETTE);
  // Three bytes per entry after the 4-byte head, so a full palette needs 772 bytes.
  if (4 + 3 * static_cast<uint32_t>(count) > length) return mve_Fail(MVE_ERR_SEGMENT);
  if (Mve.callbacks.palette && count > 0) Mve.callbacks.palette(data + 4, first, count);
  return 1;
}

// Keeps a pointer into the reader's chunk buffer, not a copy. It must be dropped before the next
// chunk is read over it, which EndOfChunk and mvelib_PlayChunk both do.
int DecodingMap(uint8_t, uint8_t, const uint8_t* data, uint32_t length, void*) {
  Mve.map = data;
  Mve.map_length = length;
  return 1;
}

void ResetModule() {
  Mve.timer_created = false;
  Mve.timer_running = false;
  Mve.deadline = 0;
  mve_SetSoundDevice(nullptr);
  // Freed through allocation, not current: after a swap, current may point at the second half. The
  // callbacks must still match those that allocated it.
  if (Mve.allocation && Mve.callbacks.free) Mve.callbacks.free(Mve.allocation);
  Mve.allocation = Mve.current = Mve.other = nullptr;
  Mve.map = nullptr;
  Mve.map_length = 0;
  Mve.video_mode_set = false;
  Mve.buffers_set = false;
  Mve.frame_shown = false;
}

// Leaves the FILE open; only the memory obtained through the callbacks is released.
void FreeReader(mve_reader* r) {
  if (!r) return;
  if (r->buffer) Mve.callbacks.free(r->buffer);
  Mve.callbacks.free(r);
}

}  // namespace

int mve_Fail(int error) {
  // The first fault is kept, so a later one that follows from it does not hide the cause.
  if (Mve.error == MVE_ERR_NONE) Mve.error = error;
  return 0;
}

int mve_GetError() { return Mve.error; }

void mve_InstallCallbacks(const mve_callbacks* callbacks) { Mve.callbacks = callbacks ? *callbacks : mve_callbacks{}; }
void mve_SetSoundSwitch(bool on) { Mve.sound_on = on; }
bool mve_GetSoundSwitch() { return Mve.sound_on; }

// Moves the file past the 26 header bytes, which leaves it at the first chunk for
// mvelib_ReadChunk.
int mvelib_CheckHeader(mve_reader* reader) {
  uint8_t head[26];
  if (!reader->file || !Mve.callbacks.read(reader->file, head, sizeof head)) return 0;
  return memcmp(head, kHeader, sizeof head) == 0 ? 1 : 0;
}

int mvelib_ReadChunk(mve_reader* reader) {
  if (!reader->file || !reader->buffer) return 0;
  uint8_t head[4];
  if (!Mve.callbacks.read(reader->file, head, 4)) return 0;
  // The first two bytes are the length without this 4-byte head; the other two are not used here.
  const int32_t length = U16(head);
  if (length > reader->capacity) {
    // The new buffer is obtained before the old one is freed, so a failed allocation leaves the
    // reader as it was. The 100 spare bytes save a few reallocations: a chunk of 3000 makes room
    // for 3100.
    uint8_t* grown = static_cast<uint8_t*>(Mve.callbacks.alloc(static_cast<uint32_t>(length + 100)));
    if (!grown) return 0;
    memcpy(grown, reader->buffer, static_cast<size_t>(reader->capacity));
    Mve.callbacks.free(reader->buffer);
    reader->buffer = grown;
    reader->capacity = length + 100;
  }
  if (length > 0 && !Mve.callbacks.read(reader->file, reader->buffer, static_cast<uint32_t>(length))) return 0;
  reader->chunk_length = length;
  reader->position = 0;
  return 1;
}

mve_reader* mvelib_OpenReader(FILE* file) {
  if (!file) return nullptr;
  auto* r = static_cast<mve_reader*>(Mve.callbacks.alloc(sizeof(mve_reader)));
  if (!r) return nullptr;
  *r = mve_reader{file, nullptr, kReaderBuffer, 0, 0};
  r->buffer = static_cast<uint8_t*>(Mve.callbacks.alloc(kReaderBuffer));
  if (!r->buffer || !mvelib_CheckHeader(r)) {
    FreeReader(r);
    return nullptr;
  }
  // A failed read is not reported here: chunk_length stays 0, so the first mvelib_PlayChunk has
  // nothing to walk and tries to read again.
  mvelib_ReadChunk(r);
  return r;
}

void mvelib_RewindReader(mve_reader* reader) {
  if (!reader) return;
  if (reader->file) fseek(reader->file, 0, SEEK_SET);
  if (reader->buffer) Mve.callbacks.free(reader->buffer);
  reader->buffer = static_cast<uint8_t*>(Mve.callbacks.alloc(kReaderBuffer));
  reader->capacity = kReaderBuffer;
  reader->chunk_length = 0;
  reader->position = 0;
  if (!reader->buffer || !mvelib_CheckHeader(reader)) {
    if (reader->buffer) Mve.callbacks.free(reader->buffer);
    reader->buffer = nullptr;
    // With file and buffer null, mvelib_ReadChunk returns 0, so a failed rewind shows up as the
    // end of the movie at the next chunk.
    reader->file = nullptr;
    return;
  }
  mvelib_ReadChunk(reader);
}

// Walks the chunk already in the buffer, then loads the next one, so the reader is one chunk ahead
// of what has been played. Returns 0 when a handler stops the walk or no further chunk can be
// read.
int mvelib_PlayChunk(mve_movie* movie) {
  mve_reader* r = movie->reader;
  while (r->buffer && r->position < r->chunk_length && r->chunk_length - r->position >= 4) {
    const uint8_t* head = r->buffer + r->position;
    const uint32_t length = U16(head);
    const uint8_t opcode = head[2];
    if (opcode == 0xFF) break;
    // length does not count the segment's 4-byte head, hence the 4. Handlers may therefore rely on
    // length bytes being present at data.
    if (length > static_cast<uint32_t>(r->chunk_length - r->position - 4)) return mve_Fail(MVE_ERR_SEGMENT);
    // On a 0 the position stays on this segment, so after an end-of-stream segment another call
    // meets it again and ends again.
    if (opcode < 32 && movie->handlers[opcode] &&
        movie->handlers[opcode](opcode, head[3], head + 4, length, movie->context) == 0)
      return 0;
    r->position += 4 + static_cast<int32_t>(length);
  }
  Mve.map = nullptr;
  Mve.map_length = 0;
  return mvelib_ReadChunk(r);
}

// The callbacks must be installed first, since all memory and file reads go through them.
mve_movie* mvelib_PrepareMovie(FILE* file) {
  Mve.error = MVE_ERR_NONE;
  auto* movie = static_cast<mve_movie*>(Mve.callbacks.alloc(sizeof(mve_movie)));
  if (!movie) return nullptr;
  *movie = mve_movie{};
  movie->reader = mvelib_OpenReader(file);
  if (!movie->reader) {
    Mve.callbacks.free(movie);
    return nullptr;
  }
  mve_handler* h = movie->handlers;
  // Every slot gets a handler first; the assignments below replace those for opcodes with work to
  // do.
  for (int i = 0; i < 32; i++) h[i] = Skip;
  h[0] = EndOfStream;
  h[1] = EndOfChunk;
  h[2] = CreateTimer;
  h[3] = mve_HandleAudioSetup;
  h[4] = mve_HandleAudioStart;
  h[5] = FrameBuffers;
  h[7] = ShowFrame;
  h[8] = mve_HandleAudioFrame;
  h[9] = mve_HandleSilenceFrame;
  h[10] = VideoMode;
  h[12] = Palette;
  h[15] = DecodingMap;
  h[17] = mve_HandleVideoData;
  Mve.frame_x = Mve.frame_y = -1;
  mvelib_PlayChunk(movie);
  // With sound on, one more chunk is played before the first mvelib_NextFrame.
  if (Mve.sound_on) mvelib_PlayChunk(movie);
  return movie;
}

// Returns 0 after a frame was shown and waited for, and 1 when the movie is over, has failed or is
// null.
int mvelib_NextFrame(mve_movie* movie) {
  if (!movie) return 1;
  if (!Mve.timer_running) {
    Mve.timer_running = true;
    Mve.deadline = NowMicroseconds() + Mve.period;
  }
  int played = 1;
  // A frame already shown while the movie was prepared skips this loop and is counted by this
  // call.
  while (!Mve.frame_shown && Mve.error == MVE_ERR_NONE) {
    played = mvelib_PlayChunk(movie);
    if (!played) break;
  }
  const bool shown = Mve.frame_shown;
  Mve.frame_shown = false;
  // A fault mid-chunk ends the movie even when the chunk showed a frame.
  if (!played || Mve.error != MVE_ERR_NONE || !shown) return 1;
  if (Mve.period != 0 && !Mve.first_frame_done) {
    // Restarts the schedule at the moment the first frame is up, so the time spent decoding it
    // does not make the next one late.
    Mve.deadline = NowMicroseconds() + Mve.period;
    Mve.first_frame_done = true;
  }
  // Signed difference: the 32-bit clock wraps every 71 minutes.
  const int64_t ahead = static_cast<int32_t>(Mve.deadline - NowMicroseconds());
  if (ahead > 0)
    SleepMicroseconds(static_cast<uint32_t>(std::min<int64_t>(ahead, int64_t{Mve.period} * kMostPeriodsAhead)));
  // Advanced from the old deadline, not from the clock, so a late frame is made up for by shorter
  // waits afterwards.
  Mve.deadline += Mve.period;
  return 0;
}

void mvelib_CloseMovie(mve_movie* movie) {
  // Runs even for a null movie, so the device and frame buffers are released after a failed start
  // as well.
  ResetModule();
  if (!movie) return;
  FreeReader(movie->reader);
  *movie = mve_movie{};
  Mve.callbacks.free(movie);
}

void mvelib_GetMovieInfo(mve_info* info) {
  *info = mve_info{Mve.screen_width, Mve.screen_height, Mve.frame_width, Mve.frame_height, Mve.truecolor};
}

// ---- Audio ----

namespace {

// Indexed by code minus 44, for codes 44 to 127; smaller codes are their own delta.
constexpr int16_t kDeltaHigh[84] = {
    47,    51,    56,    61,    66,    72,    79,     86,     94,     102,    112,    122,    133,   145,
    158,   173,   189,   206,   225,   245,   267,    292,    318,    348,    379,    414,    452,   493,
    538,   587,   640,   699,   763,   832,   908,    991,    1081,   1180,   1288,   1405,   1534,  1673,
    1826,  1993,  2175,  2373,  2590,  2826,  3084,   3365,   3672,   4008,   4373,   4772,   5208,  5683,
    6202,  6767,  7385,  8059,  8794,  9597,  10472,  11428,  12471,  13609,  14851,  16206,  17685, 19298,
    21060, 22981, 25078, 27367, 29864, 32589, -29973, -26728, -23186, -19322, -15105, -10503, -5481, -1};

// The cast is unchecked, so an installed device must be a MovieSoundDevice. On null, the audio
// handlers skip their segment without a fault and the picture goes on.
KS::MovieSoundDevice* PlayingDevice() {
  auto* d = static_cast<KS::MovieSoundDevice*>(Mve.device);
  return d && d->id() != 0 ? d : nullptr;
}

}  // namespace

int16_t mve_AudioDelta(uint8_t code) {
  if (code == 0) return 0;
  if (code < 128) return code <= 43 ? static_cast<int16_t>(code) : kDeltaHigh[code - 44];
  // 128 needs its own case: 256 - 128 is 128 again, and the mirror rule below would recurse
  // without end.
  if (code == 128) return 1;
  // Codes above 128 mirror the positive ones, so 254 gives -2; one recursion is enough, as 256 -
  // code is below 128.
  return static_cast<int16_t>(-mve_AudioDelta(static_cast<uint8_t>(256 - code)));
}

// Takes ownership: the device is deleted when it is replaced or when the movie closes.
void mve_SetSoundDevice(KS::ISoundDevice* device) {
  delete Mve.device;
  Mve.device = device;
}

KS::ISoundDevice* mve_GetSoundDevice() { return Mve.device; }

int mve_HandleAudioSetup(uint8_t, uint8_t version, const uint8_t* data, uint32_t length, void*) {
  // With sound off no device is created here.
  if (!Mve.sound_on) return 1;
  if (length < 6) return mve_Fail(MVE_ERR_SEGMENT);
  const uint16_t flags = U16(data + 2);
  const int rate = U16(data + 4);
  mve_SetSoundDevice(
      new KS::MovieSoundDevice(rate, (flags & 2) ? 2 : 1, (flags & 1) ? 2 : 1, (flags & 4) && version >= 1));
  return 1;
}

int mve_HandleAudioStart(uint8_t, uint8_t, const uint8_t*, uint32_t, void*) {
  if (KS::MovieSoundDevice* d = PlayingDevice()) d->Resume();
  return 1;
}

int mve_HandleAudioFrame(uint8_t, uint8_t, const uint8_t* data, uint32_t length, void*) {
  KS::MovieSoundDevice* d = PlayingDevice();
  if (!d) return 1;
  if (length < 6) return mve_Fail(MVE_ERR_SEGMENT);
  // Bit 0 of the word at byte 2 must be set for the data to be played; other segments are passed
  // over.
  if (!(U16(data + 2) & 1)) return 1;
  const uint32_t bytes = U16(data + 4);
  if (!d->compressed) {
    if (6 + bytes > length) return mve_Fail(MVE_ERR_AUDIO);
    d->Queue(data + 6, bytes);
    return 1;
  }
  if (length < 10) return mve_Fail(MVE_ERR_SEGMENT);
  const uint32_t bps = d->bytes_per_sample();
  // The decoded length is unsigned; the deltas read stop at the segment's end.
  const uint32_t samples = std::min(bytes / bps, length - 10);
  // The extra byte keeps the request above zero when there are no samples.
  uint8_t* out = static_cast<uint8_t*>(Mve.callbacks.alloc(samples * bps + 1));
  // Running out of memory costs this piece of sound only; the movie continues.
  if (!out) return 1;
  int32_t predictor[2] = {I16(data + 6), I16(data + 8)};
  for (uint32_t i = 0; i < samples; i++) {
    int32_t& p = predictor[i & 1];
    // Held to the 16-bit range: 32760 plus the delta 47 of code 44 stays at 32767.
    p = std::clamp<int32_t>(p + mve_AudioDelta(data[10 + i]), -32768, 32767);
    out[i * bps] = static_cast<uint8_t>(p & 0xFF);
    if (bps == 2) out[i * bps + 1] = static_cast<uint8_t>((p >> 8) & 0xFF);
  }
  d->Queue(out, samples * bps);
  Mve.callbacks.free(out);
  return 1;
}

int mve_HandleSilenceFrame(uint8_t, uint8_t, const uint8_t* data, uint32_t length, void*) {
  KS::MovieSoundDevice* d = PlayingDevice();
  if (!d) return 1;
  if (length < 6) return mve_Fail(MVE_ERR_SEGMENT);
  if (!(U16(data + 2) & 1)) return 1;
  const uint32_t bytes = U16(data + 4);
  // Returns before the allocation, so alloc is not asked for zero bytes.
  if (bytes == 0) return 1;
  uint8_t* zeros = static_cast<uint8_t*>(Mve.callbacks.alloc(bytes));
  if (!zeros) return 1;
  memset(zeros, 0, bytes);
  d->Queue(zeros, bytes);
  Mve.callbacks.free(zeros);
  return 1;
}
