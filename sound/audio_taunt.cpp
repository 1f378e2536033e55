// Audio taunts: the WAV reader and importer, playback of a player's taunt, the switch and the delay;
// see audio_taunt.h.
#include "sound/audio_taunt.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/game_mode.h"
#include "files/cfile.h"
#include "files/stringtable.h"
#include "sound/sound_files.h"
#include "platform/ddio_file.h"
#include "platform/game_globals.h"
#include "platform/log.h"
#include "services/game_module.h"
#include "sound/aencode.h"
#include "sound/audio_stream.h"
#include "sound/bsf_archive.h"

namespace {

constexpr float TAUNT_VOLUME = 0.5f;
constexpr float DEFAULT_TAUNT_DELAY = 5.0f;
constexpr int TAUNTS_PER_PLAYER = 4;
constexpr int TAUNT_PLAYERS = 32;
// Samples per measure written into an imported stream's trailer.
constexpr uint32_t TAUNT_MEASURE = 44100;
// The string-table texts of the import codes 1 to 14, and of any other code.
constexpr int TAUNT_TEXT_FIRST = 456;
constexpr int TAUNT_TEXT_OTHER = 470;

bool g_taunts_enabled = true;
float g_taunt_delay = DEFAULT_TAUNT_DELAY;
int g_last_error = 0;
// Empty until TauntInstallPlayerCalls fills it; taunt_PlayPlayerTaunt tests the pointer before
// calling and plays nothing while it is null.
taunt_player_calls g_player{};

// The built-in words of the import codes, for a string table without them.
const char* const Error_fallbacks[] = {
    "The WAV file could not be found.",
    "The file is not a RIFF file.",
    "The file is not a WAVE file.",
    "The WAV file is damaged (a chunk has a wrong length or order, or it has no samples).",
    "Only PCM WAV files can be imported.",
    "Only mono WAV files can be imported.",
    "Only WAV files of 22050 samples per second can be imported.",
    "Only WAV files of 8 or 16 bits per sample can be imported.",
    "The WAV file could not be imported.",
    "A taunt file of that name already exists.",
    "The taunt file could not be written.",
    "The WAV file could not be compressed.",
    "Out of memory.",
    "The taunt file could not be created.",
};
constexpr const char* OTHER_FALLBACK = "No error.";

// Both helpers put little-endian bytes together one by one, so they work at odd addresses and
// whatever the host's byte order; the caller checks the bounds.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// n raised to 1 modulo 4, as the mixer's interpolation wants its buffers.
uint32_t PaddedCount(uint32_t n) {
  // A remainder of 0 means n already has the form 4k + 1. 5 gives (5 + 3) % 4 = 0 and stays 5; 6
  // gives 1 and becomes 6 + 4 - 1 = 9; 0 gives 3 and becomes 1, so a padded buffer holds at least
  // one sample.
  const uint32_t r = (n + 3) % 4;  // (n - 1) mod 4 without going below 0
  return r == 0 ? n : n + 4 - r;
}

// Whether a name from a pilot file or a peer may be joined to a directory: a bare file name.
bool BareFileName(const char* name) { return name[0] && !std::strpbrk(name, "/\\:") && !std::strstr(name, ".."); }

// The stream file's title: its name without directory and extension.
std::string TitleOf(const char* path) {
  std::string name = path;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last extension goes: "custom/my.taunt.bsf" gives "my.taunt". A leading dot, as in
  // ".bsf", stays, or the title would be empty.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

void taunt_Enable(bool enable) { g_taunts_enabled = enable; }

bool taunt_AreEnabled() { return g_taunts_enabled; }

void taunt_SetDelay(float seconds) { g_taunt_delay = seconds; }

float taunt_GetDelay() {
  if (g_taunt_delay < 0.0f) g_taunt_delay = DEFAULT_TAUNT_DELAY;
  return g_taunt_delay;
}

void TauntInstallPlayerCalls(const taunt_player_calls* calls) { g_player = calls ? *calls : taunt_player_calls{}; }

bool taunt_PlayTauntFile(const char* file) {
  if (!g_taunts_enabled) return false;
  // The returned slot is dropped: true says that taunts were on, not that the stream started.
  PlayStreamFile(file, TAUNT_VOLUME);
  return true;
}

// The refusals come before the event, so the game module hears only of taunts that passed the
// index, player, name and file checks.
bool taunt_PlayPlayerTaunt(int pnum, int index) {
  if (!NetworkGame()) return false;
  if (index < 0 || index >= TAUNTS_PER_PLAYER) {
    LOG_WARNING("TAUNT: invalid index %d", index);
    return false;
  }
  if (pnum < 0 || pnum >= TAUNT_PLAYERS) {
    LOG_WARNING("TAUNT: invalid player %d", pnum);
    return false;
  }
  char name[DDIO_MAX_PATH] = {};
  int32_t ship = -1;
  if (!g_player.player || !g_player.player(pnum, index, name, sizeof name, &ship)) return false;
  // Ends the name whatever the callback wrote, since the code below reads it as a C string.
  name[sizeof name - 1] = 0;
  // The name came from the player's pilot file, maybe through a peer: it may only name a file of
  // the taunt directory.
  if (!BareFileName(name)) {
    LOG_WARNING("TAUNT: taunt name %s of player %d refused: not a bare file name", name, pnum);
    return false;
  }
  char path[DDIO_MAX_PATH * 2];
  if (!ddio_JoinPath(path, sizeof path, Base_directory, "custom", "sounds", name, nullptr)) return false;
  // Opened only to learn whether the file is there; playback goes by path, so the handle is closed
  // again at once.
  CFILE* f = cf_Open(path, "rb");
  if (!f) {
    // EACCES is taken to mean that the file exists but could not be opened now, so the event and
    // playback go ahead. Other errors refuse the taunt.
    if (errno != EACCES) {
      LOG_WARNING("TAUNT: file %s doesn't exist (pnum=%d)", path, pnum);
      return false;
    }
  } else {
    cf_Close(f);
  }
  if (GameModuleLoaded()) {
    // The event's data go in the shared DLLInfo record; result is cleared so that no value from an
    // earlier event is left in it.
    DLLInfo.subject_handle = ship;
    DLLInfo.other_handle = -1;
    DLLInfo.result = 0;
    CallGameDLL(EVT_GAME_AUDIO_TAUNT, &DLLInfo);
  }
  // Read after the event, so a change of the switch made while the module handles it already
  // counts for this taunt.
  if (!g_taunts_enabled) return false;
  PlayStreamFile(path, TAUNT_VOLUME);
  return true;
}

// Walks the chunks once, collecting samples in local vectors, and gives wave an array only after
// the whole walk has succeeded. A failure therefore leaves wave->samples null, though chunk_count
// may already be set.
int taunt_LoadWaveData(const uint8_t* bytes, size_t size, const char* name, taunt_wave* wave) {
  // A wave may be loaded again: its old array is freed here, so samples must be null or come from
  // new[]. The reset has to follow, or the destructor would free the same pointer twice.
  delete[] wave->samples;
  *wave = taunt_wave{};
  if (!name) name = "";
  if (size < 4 || std::memcmp(bytes, "RIFF", 4) != 0) {
    LOG_WARNING("TAUNT: Wav Load: %s is not a RIFF format file", name);
    return 2;
  }
  if (size < 12 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    LOG_WARNING("TAUNT: Wav Load:  %s is not a WAVE file", name);
    return 3;
  }
  // 64 bits keep the position from wrapping for chunk lengths near 4 GB. With a 16-byte format
  // chunk at 12 and 100 data bytes behind the header at 36, riff_size is 136: 37 <= 136 enters the
  // data chunk, and the next position, 144, ends the walk.
  const uint64_t riff_size = u32(bytes + 4);
  std::vector<uint8_t> data8;
  std::vector<int16_t> data16;
  bool format_read = false, data_read = false;
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  // The walk goes on while 9 bytes of the RIFF body lie beyond the chunk's start, and stops where
  // the file ends.
  for (uint64_t pos = 12; pos + 1 <= riff_size && pos + 8 <= size;) {
    const uint8_t* chunk = bytes + pos;
    const uint32_t length = u32(chunk + 4);
    if (length == 0) {
      LOG_WARNING("TAUNT: Wav Load: %s has an invalid block length", name);
      return 4;
    }
    const uint8_t* body = chunk + 8;
    // Cannot go below 0, as the loop condition keeps pos + 8 within size; it is 0 for a chunk
    // header at the very end of the file.
    const uint64_t available = size - (pos + 8);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (format_read) {
        LOG_WARNING("TAUNT: Wav Load: Found 2 formats in a row in file %s", name);
        return 5;
      }
      // A cut format chunk has no error of its own: when no data chunk came earlier, the result is
      // 4.
      if (available < 16) break;
      const uint16_t tag = u16(body);
      if (tag != 1) {
        LOG_WARNING("TAUNT Wav Load: %s is a type %s wavefile, we only support WAVE_FORMAT_PCM waves.", name,
                    SoundFormatTagName(tag));
        return 6;
      }
      channels = u16(body + 2);
      if (channels != 1) {
        LOG_WARNING("TAUNT Wav Load: Invalid number of channels(%d)in %s, we want mono samples only.", channels, name);
        return 7;
      }
      rate = u32(body + 4);
      if (rate != 22050) {
        LOG_WARNING("TAUNT Wav Load: Invalid sample per second(%d)in %s, we want 22k samples only.",
                    static_cast<int>(rate), name);
        return 8;
      }
      bits = u16(body + 14);
      if (bits != 8 && bits != 16) {
        LOG_WARNING("TAUNT Wav Load: Invalid bits per sample(%d)in %s, we want 8 or 16 bit samples only.", bits, name);
        return 9;
      }
      // Set only once tag, channels, rate and bits have passed, so the data branch can rely on
      // bits being 8 or 16.
      format_read = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!format_read) {
        LOG_WARNING("TAUNT Wav Load: Format Chunk not defined before Data Chunk");
        return 5;
      }
      // A chunk longer than the file keeps the bytes that are there.
      const uint32_t held = static_cast<uint32_t>(length < available ? length : available);
      // The last data chunk wins: each branch replaces its own vector and empties the other,
      // because a non-empty data8 after the walk means that the samples are 8-bit.
      if (bits == 8) {
        wave->chunk_count = held;
        data8.assign(body, body + held);
        // 128 is silence in unsigned 8-bit PCM and becomes 0 when the samples are widened below.
        data8.resize(PaddedCount(held), 128);
        data16.clear();
      } else {
        // An odd last byte is dropped: 7 bytes give n = 3, padded to 5 with two zeros.
        const uint32_t n = held / 2;
        wave->chunk_count = n;
        data16.assign(PaddedCount(n), 0);
        for (uint32_t i = 0; i < n; i++) data16[i] = static_cast<int16_t>(u16(body + 2 * i));
        data8.clear();
      }
      data_read = true;
      // A data chunk uses up its format, so another one needs a new format chunk first, else the
      // result is 5.
      format_read = false;
    }
    // Unknown chunks are skipped by their length alone; a length past the file's end makes the
    // loop condition fail.
    pos += 8 + static_cast<uint64_t>(length);
  }
  if (!data_read) {
    LOG_WARNING("TAUNT: Wav Load: %s has no data chunk", name);
    return 4;
  }
  if (!data8.empty()) {
    data16.resize(data8.size());
    // Centres the unsigned bytes and widens them to 16 bits: 128 becomes 0, 255 becomes 32512 and
    // 0 becomes -32768.
    for (size_t i = 0; i < data8.size(); i++) data16[i] = static_cast<int16_t>((data8[i] - 128) * 256);
  }
  wave->samples = new int16_t[data16.size()];
  std::memcpy(wave->samples, data16.data(), data16.size() * sizeof(int16_t));
  wave->sample_count = static_cast<uint32_t>(data16.size());
  wave->sample_rate = rate;
  wave->bits_per_sample = bits;
  wave->channels = channels;
  return 0;
}

int taunt_LoadWaveFile(const char* file, taunt_wave* wave) {
  CFILE* f = file && *file ? cf_Open(file, "rb") : nullptr;
  if (!f) {
    LOG_WARNING("TAUNT: Wav %s not found", file ? file : "");
    return 1;
  }
  std::vector<uint8_t> bytes;
  // Whatever is thrown here is swallowed so that the file still gets closed. The bytes are then
  // empty, and the reader returns 2 for them.
  try {
    const int length = cf_GetLength(f);
    bytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
    // Cut to the bytes really read, so a short read leaves no zeros that would pass for samples.
    bytes.resize(static_cast<size_t>(cf_ReadBytes(bytes.data(), static_cast<int>(bytes.size()), f)));
  } catch (...) {
    bytes.clear();
  }
  cf_Close(f);
  return taunt_LoadWaveData(bytes.data(), bytes.size(), file, wave);
}

namespace {

int Import(const char* wav_file, const char* bsf_file) {
  if (!wav_file || !*wav_file || !bsf_file || !*bsf_file) return TAUNT_ERR_NO_FILE;
  if (!cf_Exists(wav_file)) {
    LOG_WARNING("AudioTaunt: Can't Import wav, missing %s", wav_file);
    return TAUNT_ERR_NO_FILE;
  }
  if (cf_Exists(bsf_file)) {
    LOG_WARNING("AudioTaunt: Can't Import wav, %s already exists", bsf_file);
    return TAUNT_ERR_EXISTS;
  }
  taunt_wave wave;
  const int loaded = taunt_LoadWaveFile(wav_file, &wave);
  if (loaded != 0) {
    LOG_WARNING("TAUNT: Unable to load wave");
    // Indexed by the reader's result, 0 to 9: 4 and 5 both become 4, and from 6 on the code is one
    // lower, so 9 (bad bits) becomes 8. A new reader result needs an entry here.
    static const int Import_codes[] = {0, 1, 2, 3, 4, 4, 5, 6, 7, 8};
    return Import_codes[loaded];
  }
  // The trailer's rate field carries the bits per sample, as the compressor's rows do: no rate
  // code matches, so the stored code is 0.
  const int bits = wave.bits_per_sample;
  const std::vector<uint8_t> compressed =
      aenc_CompressSamples(wave.samples, wave.sample_count, wave.channels, static_cast<int>(wave.sample_rate), bits);
  if (compressed.empty()) {
    LOG_WARNING("Unable to compress");
    return TAUNT_ERR_COMPRESS;
  }
  // Opening for writing does not touch the disk. On a return before SaveHeader has succeeded, the
  // destructor drops the collected bytes.
  BSFArchive out;
  if (!out.Open(bsf_file, true)) {
    LOG_WARNING("Unable to open bsf to write");
    return TAUNT_ERR_CREATE;
  }
  if (!out.Write(compressed.data(), static_cast<int>(compressed.size()))) {
    LOG_WARNING("Error writing to bsf");
    return TAUNT_ERR_WRITE;
  }
  // 16-bit even for an 8-bit WAV file, because the reader has widened the samples.
  const uint8_t format = (wave.channels != 1 ? BSF_FORMAT_STEREO : 0) | BSF_FORMAT_16BIT;
  // 44100 samples at 22050 per second make a measure of 2 seconds.
  const uint32_t measure = TAUNT_MEASURE;
  if (!out.SaveHeader(format, bits, static_cast<uint32_t>(compressed.size()), measure, TitleOf(bsf_file).c_str())) {
    LOG_WARNING("Failed to write out BSF header info.");
    return TAUNT_ERR_WRITE;
  }
  // The file reaches the disk here, whole or not at all.
  if (!out.Close()) {
    // Only the explicit Close can report a failed commit; the destructor drops that result.
    LOG_WARNING("Error writing to bsf");
    return TAUNT_ERR_WRITE;
  }
  return TAUNT_ERR_NONE;
}

}  // namespace

bool taunt_ImportWave(const char* wav_file, const char* bsf_file) {
  int code;
  try {
    // The locals of Import free themselves when an exception passes. Those other than bad_alloc go
    // on to the caller.
    code = Import(wav_file, bsf_file);
  } catch (const std::bad_alloc&) {
    LOG_ERROR("Out of memory");
    code = TAUNT_ERR_NO_MEMORY;
  }
  // A success leaves the code of an earlier failure in place, so the code is news only after a
  // false result.
  if (code != TAUNT_ERR_NONE) g_last_error = code;
  return code == TAUNT_ERR_NONE;
}

int taunt_GetLastError() { return g_last_error; }

const char* taunt_GetErrorString(int code) {
  static std::string text;
  // Code 10 reads text 456 + 10 - 1 = 465 with fallback entry 9. The range must match the 14
  // entries of Error_fallbacks.
  if (code >= 1 && code <= 14)
    text = TableFormat(TAUNT_TEXT_FIRST + code - 1, "", Error_fallbacks[code - 1]);
  else
    text = TableFormat(TAUNT_TEXT_OTHER, "", OTHER_FALLBACK);
  return text.c_str();
}
