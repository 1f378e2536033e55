// The sound-file table and its WAV reader. WAV files come from downloaded missions as well as from
// the game's own data, so every chunk length is checked against the bytes the file really holds.
#include "sound/sound_files.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "files/cfile.h"
#include "common/paging.h"
#include "platform/log.h"
#include "sound/sound_local.h"

// Keeps two fixed tables, one of WAV samples and one of named sounds that refer to it by index,
// and turns WAV bytes into buffers the mixer can play. Registering a WAV takes a slot and tests
// that the file opens; a later load reads, parses, scales and then stores its samples in that
// slot. The mixer shares those samples, so releasing them takes the mixer lock and stops the slots
// playing them first. Once the sound table is filled, the fixed sounds are swapped into their
// numbered slots, and hooks rewrite the numbers held by other tables.
sound_file_info SoundFiles[MAX_SOUND_FILES];
int Num_sound_files = 0;

namespace {

bool file_entry_ok(int entry) { return entry >= 0 && entry < MAX_SOUND_FILES; }

// Frees an entry's buffers; the mixer must already be kept away from them.
void free_buffers(sound_file_info& f) {
  delete[] f.sample_8bit;
  delete[] f.sample_16bit;
  // Null pointers mark the entry as holding no samples, which release_samples tests, and make a
  // second call harmless.
  f.sample_8bit = nullptr;
  f.sample_16bit = nullptr;
}

// Stops every slot that plays the entry's samples, then frees them.
void release_samples(int entry) {
  sound_file_info& f = SoundFiles[entry];
  if (!f.sample_8bit && !f.sample_16bit) return;
  // The lock spans both the stop and the free, so the mixer cannot touch the samples between the
  // two.
  snd_LockMixer();
  snd_StopSlotsUsingFile(entry);
  free_buffers(f);
  snd_UnlockMixer();
}

// The next count at or above n that is 1 modulo 4.
int64_t padded_count(int64_t n) { return n + ((5 - n % 4) % 4); }

// Truncates towards zero and keeps the result within lo..hi (infinities land on the bounds).
int to_sample(float f, int lo, int hi) {
  // The bounds are tested before the cast because converting a float outside the range of int is
  // undefined. A NaN would pass both tests, so callers must keep it out.
  if (f >= static_cast<float>(hi)) return hi;
  if (f <= static_cast<float>(lo)) return lo;
  return static_cast<int>(f);
}

// Bytes past the end read as 0, as a failed read of the file layer does.
uint32_t read_u32(const uint8_t* data, size_t size, uint64_t at) {
  // The position is 64-bit, so at + 4 cannot wrap round for offsets built from 32-bit chunk
  // lengths.
  if (at + 4 > size) return 0;
  return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
         static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
}
uint16_t read_u16(const uint8_t* data, size_t size, uint64_t at) {
  if (at + 2 > size) return 0;
  return static_cast<uint16_t>(data[at] | data[at + 1] << 8);
}

// Scales the loaded samples by volume * 0.5 into the requested form.
void convert_samples(wave_samples* w, float volume, bool high_quality) {
  const int n = w->buffer_samples;
  if (n <= 0) return;
  const float half = volume * 0.5f;
  if (w->sample_8bit && !high_quality) {
    for (int i = 0; i < n; i++) {
      // Scales the distance from 127, not the raw byte: at volume 1.0 a byte of 227 becomes 100 *
      // 0.5 + 127 = 177.
      float v = static_cast<float>(w->sample_8bit[i] - 127) * 0.5f * volume + 127.0f;
      w->sample_8bit[i] = static_cast<uint8_t>(to_sample(v, 0, 255));
    }
  } else if (w->sample_8bit) {
    auto* s16 = new int16_t[n];
    for (int i = 0; i < n; i++) {
      // Centres the byte on 0 and widens it to the 16-bit range: 228 gives 100 * 256 = 25600,
      // which volume 1.0 halves to 12800.
      int s = (w->sample_8bit[i] - 128) * 256;
      s16[i] = static_cast<int16_t>(to_sample(static_cast<float>(s) * half, -32768, 32767));
    }
    delete[] w->sample_8bit;
    w->sample_8bit = nullptr;
    w->sample_16bit = s16;
  } else {
    for (int i = 0; i < n; i++)
      w->sample_16bit[i] =
          static_cast<int16_t>(to_sample(static_cast<float>(w->sample_16bit[i]) * half, -32768, 32767));
    // Scaling is done before narrowing, so the rounding to 8 bits happens once, on the final
    // value.
    if (!high_quality) {
      auto* s8 = new uint8_t[n];
      for (int i = 0; i < n; i++) s8[i] = snd_Sample16To8(w->sample_16bit[i]);
      delete[] w->sample_16bit;
      w->sample_16bit = nullptr;
      w->sample_8bit = s8;
    }
  }
}

}  // namespace

const char* SoundFormatTagName(int tag) {
  switch (tag) {
    case 1: return "WAVE_FORMAT_PCM";
    case 2: return "WAVE_FORMAT_ADPCM";
    case 5: return "WAVE_FORMAT_IBM_CVSD";
    case 6: return "WAVE_FORMAT_ALAW";
    case 7: return "WAVE_FORMAT_MULAW";
    case 16: return "WAVE_FORMAT_OKI_ADPCM";
    case 17: return "WAVE_FORMAT_DVI_ADPCM";
    case 21: return "WAVE_FORMAT_DIGISTD";
    case 22: return "WAVE_FORMAT_DIGIFIX";
    case 32: return "WAVE_FORMAT_YAMAHA_ADPCM";
    case 33: return "WAVE_FORMAT_SONARC";
    case 34: return "WAVE_FORMAT_DSPGROUP_TRUESPEECH";
    case 35: return "WAVE_FORMAT_ECHOSC1";
    case 36: return "WAVE_FORMAT_AUDIOFILE_AF18";
    case 257: return "IBM_FORMAT_MULAW";
    case 258: return "IBM_FORMAT_ALAW";
    case 259: return "IBM_FORMAT_ADPCM";
    case 512: return "WAVE_FORMAT_CREATIVE_ADPCM";
    default: return "WAVE_FORMAT_UNKNOWN";
  }
}

// Resetting the struct allows repeated calls: the parser uses this before each data chunk and
// again on failure.
void snd_FreeWave(wave_samples* w) {
  delete[] w->sample_8bit;
  delete[] w->sample_16bit;
  *w = wave_samples{};
}

// Walks the chunks in file order, collecting samples from data chunks, then scales them once at
// the end. Whatever out held on entry is overwritten without being freed, so pass one that owns
// nothing. On false it holds no samples.
bool snd_ParseWave(const uint8_t* data, size_t size, const char* path, float volume, bool high_quality,
                   wave_samples* out) {
  *out = wave_samples{};
  if (!path) path = "";
  // An infinite volume times a zero sample would be NaN, which to_sample cannot clamp; such a
  // volume counts as silence instead.
  if (!std::isfinite(volume)) volume = 0.0f;
  if (!data) size = 0;

  if (size < 4 || std::memcmp(data, "RIFF", 4) != 0) {
    LOG_WARNING("SOUND LOADER: %s is not a RIFF format file", path);
    return false;
  }
  // The walk ends at the RIFF end, or at the file's end when the header claims more.
  uint64_t end = static_cast<uint64_t>(read_u32(data, size, 4)) + 8;
  // The sum above is 64-bit, so a claimed length near 4 GB does not wrap to a small end.
  if (end > size) end = size;
  if (size < 12 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    LOG_WARNING("SOUND LOADER:  %s is not a WAVE file", path);
    return false;
  }

  // True between a format chunk and the data chunk that uses it up. Each data chunk therefore
  // needs its own format chunk before it.
  bool format_pending = false;
  int bits = 0;
  // The first chunk follows the 12 bytes of "RIFF", length and "WAVE".
  uint64_t pos = 12;
  auto fail = [&]() {
    snd_FreeWave(out);
    return false;
  };
  // The first test stops end - 9 from wrapping: a header length of 0 makes end 8. The second
  // leaves room for the 8-byte chunk header and at least two body bytes, so the size subtraction
  // for a data chunk cannot go below zero.
  while (end >= 9 && pos < end - 9) {
    const uint8_t* id = data + pos;
    uint32_t length = read_u32(data, size, pos + 4);
    if (length == 0) {
      LOG_WARNING("SOUND LOADER: %s has an invalid block length", path);
      return fail();
    }
    // Computed in 64 bits and always beyond pos, since length is not 0 here, so the walk must end.
    uint64_t next = pos + 8 + length;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (format_pending) {
        LOG_WARNING("Sound Loader: Found 2 formats in a row in file %s", path);
        return fail();
      }
      // Fields are read at fixed offsets from the chunk start, whose body begins at +8. One cut
      // off by the file's end reads as 0, which the checks on tag, channels, rate and bits all
      // refuse.
      int tag = read_u16(data, size, pos + 8);
      if (tag != 1) {
        LOG_WARNING("SOUND LOADER: %s is a type %s wavefile, we only support WAVE_FORMAT_PCM waves.", path,
                    SoundFormatTagName(tag));
        return fail();
      }
      int channels = read_u16(data, size, pos + 10);
      if (channels != 1) {
        LOG_WARNING("SOUND LOADER: Invalid number of channels (%d) in %s, we want mono samples only.", channels, path);
        return fail();
      }
      auto rate = static_cast<int32_t>(read_u32(data, size, pos + 12));
      if (rate != 22050) {
        LOG_WARNING("SOUND LOADER: Invalid sample per second (%d) in %s, we want 22k samples only.", rate, path);
        return fail();
      }
      bits = read_u16(data, size, pos + 22);
      if (bits != 8 && bits != 16) {
        LOG_WARNING("SOUND LOADER: Invalid bits per sample (%d) in %s, we want 8 or 16 bit samples only.", bits, path);
        return fail();
      }
      format_pending = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!format_pending) {
        LOG_WARNING("SOUND LOADER: Format Chunk not defined before Data Chunk");
        return fail();
      }
      // A chunk that claims more than the file holds keeps what is there.
      uint64_t n = length;
      if (n > size - (pos + 8)) n = size - (pos + 8);
      // The cap leaves room for the padding, so both sample counts still fit in an int32_t.
      if (n > 0x7FFFFFF0u) n = 0x7FFFFFF0u;
      const uint8_t* src = data + pos + 8;
      // A later data chunk replaces the samples of an earlier one.
      snd_FreeWave(out);
      if (bits == 8) {
        int64_t count = padded_count(static_cast<int64_t>(n));
        out->sample_8bit = new uint8_t[count];
        std::memcpy(out->sample_8bit, src, n);
        // Fills the padding with 128, the 8-bit silence: 6 data bytes get a buffer of 9, the last
        // 3 silent.
        std::memset(out->sample_8bit + n, 128, count - n);
        out->file_samples = static_cast<int32_t>(n);
        out->buffer_samples = static_cast<int32_t>(count);
      } else {
        // An odd last byte is dropped: 5 data bytes give 2 samples, padded to 5.
        int64_t samples = static_cast<int64_t>(n / 2);
        int64_t count = padded_count(samples);
        out->sample_16bit = new int16_t[count];
        for (int64_t i = 0; i < samples; i++)
          out->sample_16bit[i] = static_cast<int16_t>(src[2 * i] | src[2 * i + 1] << 8);
        for (int64_t i = samples; i < count; i++) out->sample_16bit[i] = 0;
        out->file_samples = static_cast<int32_t>(samples);
        out->buffer_samples = static_cast<int32_t>(count);
      }
      // The walk goes on after the samples, so a broken chunk later in the file still refuses the
      // whole sound.
      format_pending = false;
    }
    pos = next;
  }

  if (out->sample_8bit) LOG_WARNING("Sound file %s is 8bit, please make a 16bit version", path);
  if (!out->sample_8bit && !out->sample_16bit) {
    LOG_WARNING("SOUND LOADER: Did not find data and/or format in %s.", path);
    return fail();
  }
  convert_samples(out, volume, high_quality);
  return true;
}

bool snd_ReadWaveFile(const char* path, float volume, bool high_quality, wave_samples* out) {
  *out = wave_samples{};
  CFILE* file = cf_Open(path, "rb");
  if (!file) {
    LOG_WARNING("SOUND LOADER: %s not found", path);
    return false;
  }
  int length = cf_GetLength(file);
  std::vector<uint8_t> bytes(length > 0 ? static_cast<size_t>(length) : 0);
  // A short read discards everything, so the parser refuses the empty data rather than decoding a
  // partly filled buffer.
  if (length > 0 && cf_ReadBytes(bytes.data(), length, file) != length) bytes.clear();
  cf_Close(file);
  CountPagedIn(length);
  return snd_ParseWave(bytes.data(), bytes.size(), path, volume, high_quality, out);
}

// Moves parsed samples into an entry (whose own samples are already released).
static void store_samples(sound_file_info& f, wave_samples& w) {
  f.sample_8bit = w.sample_8bit;
  f.sample_16bit = w.sample_16bit;
  f.buffer_samples = w.buffer_samples;
  f.file_samples = w.file_samples;
  f.reserved = 0;
  f.used = 1;
  // Drops the old pointers so that a later snd_FreeWave on w cannot free what the entry now owns.
  w = wave_samples{};
}

bool SoundLoadWaveFile(const char* path, float volume, int entry, bool high_quality, bool load_samples) {
  if (!file_entry_ok(entry)) return false;
  if (!path) path = "";
  sound_file_info& f = SoundFiles[entry];
  // Happens before the file is tried, and even when load_samples is false, so a failed load leaves
  // the entry without its former samples.
  release_samples(entry);
  f.buffer_samples = 0;
  if (!load_samples) {
    CFILE* file = cf_Open(path, "rb");
    if (!file) {
      LOG_WARNING("SOUND LOADER: %s not found", path);
      return false;
    }
    cf_Close(file);
    return true;
  }
  wave_samples w;
  if (!snd_ReadWaveFile(path, volume, high_quality, &w)) return false;
  store_samples(f, w);
  return true;
}

// Needs the same slot handling as the file version, but takes bytes already in memory and does not
// touch the file layer.
bool SoundLoadWaveData(const uint8_t* data, size_t size, const char* path, float volume, int entry, bool high_quality) {
  if (!file_entry_ok(entry)) return false;
  release_samples(entry);
  SoundFiles[entry].buffer_samples = 0;
  wave_samples w;
  if (!snd_ParseWave(data, size, path, volume, high_quality, &w)) return false;
  store_samples(SoundFiles[entry], w);
  return true;
}

void MakeSoundFileName(const char* path, char out[SOUND_NAME_LEN]) {
  if (!path) path = "";
  // Accepts both slash kinds. The dot is searched for only after the last one, so dots in folder
  // names do not count: "a.b/Laser.Big.WAV" gives "Laser.Big.wav".
  const char* base = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t length = std::strlen(base);
  if (const char* dot = std::strrchr(base, '.')) length = static_cast<size_t>(dot - base);
  if (length > SOUND_FILE_BASE_LEN) length = SOUND_FILE_BASE_LEN;
  std::memcpy(out, base, length);
  // Copies the terminator as well. The longest result is 30 + 4 + 1 = 35 bytes, exactly
  // SOUND_NAME_LEN.
  std::memcpy(out + length, ".wav", 5);
}

int TakeSoundFileSlot() {
  for (int i = 0; i < MAX_SOUND_FILES; i++) {
    sound_file_info& f = SoundFiles[i];
    if (f.used) continue;
    // Frees anything the unused entry still points at, since the reset on the next line would lose
    // the pointers.
    free_buffers(f);
    f = sound_file_info{};
    f.used = 1;
    Num_sound_files++;
    return i;
  }
  return -1;
}

void FreeSoundFile(int entry) {
  if (!file_entry_ok(entry) || !SoundFiles[entry].used) return;
  // Runs while the entry is still marked used, so the slot is not offered again before its samples
  // are gone.
  release_samples(entry);
  sound_file_info& f = SoundFiles[entry];
  f.used = 0;
  f.name[0] = '\0';
  Num_sound_files--;
}

// Keeps used, name and count, so the entry's index stays valid for the sounds that refer to it.
void FreeSoundData(int entry) {
  if (!file_entry_ok(entry) || !SoundFiles[entry].used) return;
  release_samples(entry);
}

int FindSoundFile(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < MAX_SOUND_FILES; i++)
    if (SoundFiles[i].used && strcasecmp(SoundFiles[i].name, name) == 0) return i;
  return -1;
}

// The next (step 1) or previous (step -1) used entry of a table, wrapping, as the Next/Prev
// functions of both tables define it.
template <typename T, int N>
static int step_used(const T (&table)[N], int n, int step) {
  // The table size N is deduced from the array, so one body serves both tables; step must be 1 or
  // -1.
  if (n < 0 || n >= N) {
    // No entry to start after: the first used one in the direction of the search.
    for (int k = 0; k < N; k++) {
      int i = step > 0 ? k : N - 1 - k;
      if (table[i].used) return i;
    }
    return -1;
  }
  for (int k = 1; k < N; k++) {
    // The remainder of a negative number is negative in C++, hence the added N: from n = 2 with
    // step -1 and k = 5, -3 becomes 997.
    int i = ((n + step * k) % N + N) % N;
    if (i != n && table[i].used) return i;
  }
  return table[n].used ? n : -1;
}

int NextUsedSoundFile(int n) { return step_used(SoundFiles, n, 1); }
int PrevUsedSoundFile(int n) { return step_used(SoundFiles, n, -1); }

// Looks the shortened name up before checking the extension or the file. Names that differ only in
// folder, case or characters after the 30th therefore share one entry, the first registered.
int LoadSoundFile(const char* name, float import_volume) {
  if (!name) name = "";
  char stored[SOUND_NAME_LEN];
  MakeSoundFileName(name, stored);
  int entry = FindSoundFile(stored);
  if (entry >= 0) return entry;
  entry = TakeSoundFileSlot();
  if (entry < 0) {
    LOG_ERROR("SOUND LOADER: No free sound file slots are available.");
    return -1;
  }
  // The slot is already taken and counted here, so each failure below must give it back through
  // FreeSoundFile.
  std::memcpy(SoundFiles[entry].name, stored, sizeof stored);
  size_t length = std::strlen(name);
  // Also guards the pointer arithmetic below, which would start before the name if it were shorter
  // than 3 characters.
  if (length <= 3) {
    LOG_ERROR("SOUND LOADER: %s does not have a 3 character extension.", name);
    FreeSoundFile(entry);
    return -1;
  }
  const char* extension = name + length - 3;
  if (strcasecmp(extension, "wav") != 0) {
    LOG_ERROR("SOUND LOADER: %s in not a supported file type.", extension);
    FreeSoundFile(entry);
    return -1;
  }
  if (!SoundLoadWaveFile(name, import_volume, entry, false, false)) {
    LOG_ERROR("SOUND LOADER: Error loading %s.", name);
    FreeSoundFile(entry);
    return -1;
  }
  return entry;
}

// ---- Sound table ----

sound_info Sounds[MAX_SOUNDS];
int Num_sounds = 0;

// The position in this list is the sound's number, so inserting or reordering names changes which
// sound the code plays. Lookup ignores case but otherwise needs the exact spelling, blanks
// included.
const char* const Fixed_sound_names[NUM_FIXED_SOUNDS] = {
    "Default",
    "Refuel",
    "DefaultRobotExplode1",
    "DefaultRobotExplode2",
    "DefaultBuildingExplode",
    "BreakingGlass",
    "Tear01",
    "Tear02",
    "Afterburner",
    "Drop unknown ",
    "Missle lock",
    "Powerup pickup",
    "You don't have it BEEP",
    "Change primary weapon",
    "Change secondary weapon",
    "HitWall",
    "AftrBrnrTail",
    "Forcefield bounce",
    "Headlight1",
    "Cheater!",
    "Energy Converter",
    "CockpitSequenceTest1",
    "Metallic Door Hit",
    "Wall Fade ???",
    "Raindrop",
    "Lightning",
    "HitEnergy",
    "HitMatter",
    "HitConcussion",
    "HitFire",
    "Menu Slider Click",
    "Hostage pickup",
    "Briefstartup1",
    "BriefStatic",
    "Briefmonitoroff1",
    "Briefingrunning",
    "Briefbulb1",
    "Briefingtype",
    "ShpIdle",
    "ShpForwardThrust",
    "ShpForwardThrRelease",
    "GoalComplete",
    "DebrisExplosion",
    "GameMessageNotify",
    "Change countermeasure weapon",
    "Change inventory item",
    "VolatileHiss",
    "WeaponHitLava",
    "WeaponHitWater",
};

// Static storage starts as null, so a table is skipped until its owner installs a hook.
static sound_remap_hook Remap_hooks[NUM_SOUND_REMAP_TABLES];

void ClearSoundTables() {
  // One lock covers the whole sweep, because the loop frees buffers directly instead of going
  // through release_samples.
  snd_LockMixer();
  snd_StopSlotsUsingFile(-1);
  for (sound_file_info& f : SoundFiles) {
    free_buffers(f);
    f = sound_file_info{};
  }
  snd_UnlockMixer();
  for (sound_info& s : Sounds) s = sound_info{};
  Num_sound_files = 0;
  Num_sounds = 0;
}

int TakeSoundSlot() {
  // Starts at 1, so entry 0 is never handed out here; RemapFixedSounds fills it with "Default"
  // when a sound of that name exists.
  for (int i = 1; i < MAX_SOUNDS; i++) {
    sound_info& s = Sounds[i];
    if (s.used) continue;
    // Clears what ReleaseSound left behind. The name stays empty until the caller sets it.
    s = sound_info{};
    s.used = 1;
    s.sample_index = 0;
    s.flags = SPF_LISTENER_UPDATE;
    s.max_distance = 256.0f;
    s.min_distance = 10.0f;
    s.inner_cone_angle = 360;
    s.outer_cone_angle = 360;
    s.outer_cone_volume = 1.0f;
    s.import_volume = 1.0f;
    Num_sounds++;
    return i;
  }
  return -1;
}

// The sound file named by sample_index stays registered with its samples; freeing it is a separate
// call.
void ReleaseSound(int entry) {
  if (entry < 0 || entry >= MAX_SOUNDS || !Sounds[entry].used) return;
  Num_sounds--;
  Sounds[entry].used = 0;
  Sounds[entry].name[0] = '\0';
  Sounds[entry].flags = 0;
}

int FindSoundName(const char* name) {
  if (!name) return -1;
  for (int i = 0; i < MAX_SOUNDS; i++)
    if (Sounds[i].used && strcasecmp(Sounds[i].name, name) == 0) return i;
  return -1;
}

int NextUsedSound(int n) { return step_used(Sounds, n, 1); }
int PrevUsedSound(int n) { return step_used(Sounds, n, -1); }

void SetSoundRemapHook(int table, sound_remap_hook hook) {
  if (table >= 0 && table < NUM_SOUND_REMAP_TABLES) Remap_hooks[table] = hook;
}

// Each hook finishes its table before the next call, so a sequence of remaps applies in order
// everywhere. Hooks must be installed before the fixed sounds are moved, or their tables keep the
// old numbers.
void RemapSoundIndex(int old_index, int new_index) {
  for (sound_remap_hook hook : Remap_hooks)
    if (hook) hook(old_index, new_index);
}

void RemapFixedSounds() {
  // 1000 names no real entry: the parking value of a swap.
  constexpr int parked = MAX_SOUNDS;
  for (int i = 0; i < NUM_FIXED_SOUNDS; i++) {
    // Searched afresh each round, because an earlier swap may have moved this sound. A name that
    // is not found leaves the slot's current sound in place.
    int j = FindSoundName(Fixed_sound_names[i]);
    if (j < 0 || j == i) continue;
    if (Sounds[i].used) {
      std::swap(Sounds[i], Sounds[j]);
      // Swapping 3 and 70 rewrites 3 to 1000, 70 to 3, then 1000 to 70. Without the parking value,
      // references to 3 turned into 70 would be indistinguishable from those already 70, and both
      // would end as 3.
      RemapSoundIndex(i, parked);
      RemapSoundIndex(j, i);
      RemapSoundIndex(parked, j);
    } else {
      Sounds[i] = Sounds[j];
      // The copy left behind keeps its name, but searches skip unused entries. The count is
      // unchanged, as one sound merely moved.
      Sounds[j].used = 0;
      RemapSoundIndex(j, i);
    }
  }
}
