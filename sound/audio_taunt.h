// Audio taunts: short sounds a pilot records as WAV files and plays to everybody in a network game.
// A WAV file is imported into a stream file (".bsf") through the compressor; a taunt request plays a
// player's taunt on the one-shot stream. Also the switch that enables taunts and the game's taunt delay.
#pragma once

#include <cstddef>
#include <cstdint>

// Turns taunt playback on or off (on at start; the pilot options set it).
void taunt_Enable(bool enable);
// Whether taunts are enabled.
bool taunt_AreEnabled();

// The game's delay between two taunts of a player, in seconds (5 at start). A negative value stored
// reads back as 5 (and is replaced by it).
void taunt_SetDelay(float seconds);
float taunt_GetDelay();

// Plays a stream file on the one-shot stream at half volume when taunts are enabled (true); false
// when they are not.
bool taunt_PlayTauntFile(const char* file);

// Plays taunt index (0 to 3) of network player pnum (0 to 31), only in a network game and only for a
// connected player in the game, from Base_directory/custom/sounds. A taunt name that is not a bare
// file name, an index or player out of range, or a file that is not there is refused (false, with a
// warning). For a file that is there the game module hears event 1578 (EVT_GAME_AUDIO_TAUNT) about
// the player's ship first, even with taunts disabled. True when the taunt was played.
bool taunt_PlayPlayerTaunt(int pnum, int index);

// The game module's event about a player's taunt.
constexpr int EVT_GAME_AUDIO_TAUNT = 1578;

// Import results (taunt_GetLastError) and the reader's results (taunt_LoadWaveFile).
constexpr int TAUNT_ERR_NONE = 0;
constexpr int TAUNT_ERR_NO_FILE = 1;  // no name given, or the WAV file is not there
constexpr int TAUNT_ERR_NOT_RIFF = 2;
constexpr int TAUNT_ERR_NOT_WAVE = 3;
constexpr int TAUNT_ERR_BAD_CHUNK = 4;  // a chunk of length 0, chunks out of order, no data chunk
constexpr int TAUNT_ERR_NOT_PCM = 5;
constexpr int TAUNT_ERR_NOT_MONO = 6;
constexpr int TAUNT_ERR_NOT_22K = 7;
constexpr int TAUNT_ERR_BAD_BITS = 8;
constexpr int TAUNT_ERR_EXISTS = 10;  // the stream file is already there
constexpr int TAUNT_ERR_WRITE = 11;   // writing the stream file failed
constexpr int TAUNT_ERR_COMPRESS = 12;
constexpr int TAUNT_ERR_NO_MEMORY = 13;
constexpr int TAUNT_ERR_CREATE = 14;  // the stream file cannot be made

// A WAV file as the importer reads it, always 16-bit mono at 22050 Hz once loaded.
struct taunt_wave {
  uint32_t sample_count = 0;  // padded to 1 modulo 4 with silence
  uint32_t chunk_count = 0;   // the data chunk's byte count (8-bit data) or sample count (16-bit)
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;  // of the file: 8 or 16
  uint16_t channels = 0;
  int16_t* samples = nullptr;  // sample_count values, owned (delete[])
  ~taunt_wave() { delete[] samples; }
};

// Reads a WAV file through the file layer into wave. 0 on success; else a reader's result: 1 not
// found, 2 not RIFF, 3 not WAVE, 4 a chunk of length 0 or no data chunk, 5 a data chunk before any
// format chunk or two formats in a row, 6 not PCM, 7 not mono, 8 not 22050 Hz, 9 neither 8 nor 16
// bits. A data chunk longer than the file keeps the samples there; a chunk whose header or format
// fields lie past the file's end ends the walk.
int taunt_LoadWaveFile(const char* file, taunt_wave* wave);
// The same over bytes in memory; name is only for the log.
int taunt_LoadWaveData(const uint8_t* bytes, size_t size, const char* name, taunt_wave* wave);

// Makes the stream file bsf_file from the WAV file wav_file (found through the file layer); the
// stream file must not exist. It is written crash-safe: a failed import leaves no file. False on
// failure, with the code in taunt_GetLastError.
bool taunt_ImportWave(const char* wav_file, const char* bsf_file);
// The code of the last failed import, 0 before any.
int taunt_GetLastError();
// The localised text of an import code (string-table texts 456 to 469; any other code 470), in a
// buffer the next call overwrites.
const char* taunt_GetErrorString(int code);

// What a taunt request asks of the multiplayer protocol about a network player: whether slot pnum
// holds a connected player in the game (join state 13), and then its taunt file name number index
// (as received, NUL-terminated, "" for none) and the handle of its ship object. Until the protocol
// lands no player is found. A null record puts that back.
struct taunt_player_calls {
  bool (*player)(int pnum, int index, char* file, size_t size, int32_t* ship_handle);
};
void TauntInstallPlayerCalls(const taunt_player_calls* calls);
