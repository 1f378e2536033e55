// Ambient sound patterns: the "ambient.dat" reader and writer, the per-level set-up and the frame
// step that plays the viewer's room's pattern.
#include "gamesound/ambient.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <strings.h>

#include "files/cfile.h"
#include "platform/game_globals.h"
#include "common/game_time.h"
#include "objects/object.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "gamesound/hlsound.h"
#include "sound/sound_files.h"
#include "world/room.h"

ambient_sound_pattern Ambient_sound_patterns[MAX_AMBIENT_SOUND_PATTERNS];
int Num_ambient_sound_patterns = 0;

namespace {

constexpr char AMBIENT_MAGIC[4] = {'A', 'S', 'P', 'F'};
constexpr int32_t AMBIENT_VERSION = 0;
// Bytes a sound of a pattern takes at least: an empty name, two volumes and a percent.
constexpr int AMBIENT_SOUND_MIN_BYTES = 1 + 3 * 4;

bool ReadI32(CFILE* f, int32_t* out) {
  uint8_t b[4];
  if (cf_ReadBytes(b, 4, f) != 4) return false;
  *out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool ReadF32(CFILE* f, float* out) {
  int32_t bits;
  if (!ReadI32(f, &bits)) return false;
  std::memcpy(out, &bits, 4);
  return true;
}

// A random fraction from 0 to 1.
float RandomFraction() { return static_cast<float>(game_rand()) / 32767.0f; }

// Adds the difference to 100 to the first sound's percent when the percents do not add up to it.
void FixPercents(ambient_sound_pattern& p) {
  if (p.num_sounds <= 0 || !p.sounds) return;
  int64_t sum = 0;
  for (int i = 0; i < p.num_sounds; i++) sum += p.sounds[i].percent;
  if (sum == 100) return;
  int64_t first = p.sounds[0].percent + (100 - sum);
  if (first > INT32_MAX) first = INT32_MAX;
  if (first < INT32_MIN) first = INT32_MIN;
  p.sounds[0].percent = static_cast<int32_t>(first);
}

void FreePattern(ambient_sound_pattern& p) {
  delete[] p.sounds;
  p = ambient_sound_pattern{};
}

// Reads one pattern into p; false (p freed) when the file ends inside it.
bool ReadPattern(CFILE* f, ambient_sound_pattern& p) {
  p = ambient_sound_pattern{};
  if (cf_AtEnd(f)) return false;
  cf_ReadTerminatedString(p.name, AMBIENT_PATTERN_NAME_LEN, f);
  int32_t count;
  if (!ReadF32(f, &p.min_delay) || !ReadF32(f, &p.max_delay) || !ReadI32(f, &count)) return false;
  if (count < 0) {
    LOG_WARNING("Ambient pattern %s: %d sounds read as none", p.name, count);
    count = 0;
  }
  // A count the rest of the file cannot hold is a file cut short.
  if (count > (cf_GetLength(f) - cf_Tell(f)) / AMBIENT_SOUND_MIN_BYTES) return false;
  p.num_sounds = count;
  if (count > 0) p.sounds = new ambient_pattern_sound[count]{};
  for (int i = 0; i < count; i++) {
    ambient_pattern_sound& s = p.sounds[i];
    char name[SOUND_NAME_LEN];
    if (cf_AtEnd(f)) {
      FreePattern(p);
      return false;
    }
    cf_ReadTerminatedString(name, SOUND_NAME_LEN, f);
    s.sound = FindSoundName(name);
    if (!ReadF32(f, &s.min_volume) || !ReadF32(f, &s.max_volume) || !ReadI32(f, &s.percent)) {
      FreePattern(p);
      return false;
    }
  }
  FixPercents(p);
  return true;
}

void WriteI32(CFILE* f, int32_t v) { cf_WriteInt32(f, v); }

}  // namespace

void FreeAmbientSoundData() {
  for (ambient_sound_pattern& p : Ambient_sound_patterns) FreePattern(p);
  Num_ambient_sound_patterns = 0;
}

void ReadAmbientFile(CFILE* f) {
  FreeAmbientSoundData();
  char magic[4];
  if (cf_ReadBytes(magic, 4, f) != 4 || std::memcmp(magic, AMBIENT_MAGIC, 4) != 0) return;
  int32_t version, count;
  if (!ReadI32(f, &version) || version > AMBIENT_VERSION) return;
  if (!ReadI32(f, &count)) return;
  if (count < 0) {
    LOG_WARNING("ambient.dat: %d patterns read as none", count);
    return;
  }
  if (count > MAX_AMBIENT_SOUND_PATTERNS) {
    LOG_WARNING("ambient.dat: %d patterns, the first %d kept", count, MAX_AMBIENT_SOUND_PATTERNS);
    count = MAX_AMBIENT_SOUND_PATTERNS;
  }
  // Num_ambient_sound_patterns counts the patterns read whole, so an error raised by the file
  // layer midway leaves a consistent table.
  for (int i = 0; i < count; i++) {
    if (!ReadPattern(f, Ambient_sound_patterns[i])) {
      LOG_WARNING("ambient.dat ends inside pattern %d", i);
      break;
    }
    Num_ambient_sound_patterns = i + 1;
  }
}

void ReadAmbientData() {
  FreeAmbientSoundData();
  cfile_guard f{cf_Open("ambient.dat", "rb")};
  if (!f) return;
  ReadAmbientFile(f.get());
}

void InitAmbientSounds() {
  static const bool registered = [] {
    atexit(FreeAmbientSoundData);
    return true;
  }();
  (void)registered;
  try {
    ReadAmbientData();
  } catch (cfile_error* e) {
    LOG_ERROR("Reading ambient.dat failed: %s", e && e->message ? e->message : "");
  }
  for (int i = 0; i < Num_ambient_sound_patterns; i++) {
    if (Ambient_sound_patterns[i].name[0]) continue;
    // The last record moves into the dropped one's place and is not examined again.
    const int last = --Num_ambient_sound_patterns;
    delete[] Ambient_sound_patterns[i].sounds;
    Ambient_sound_patterns[i] = Ambient_sound_patterns[last];
    Ambient_sound_patterns[last] = ambient_sound_pattern{};
  }
}

void InitAmbientSoundPatterns() {
  for (int i = 0; i < Num_ambient_sound_patterns; i++) {
    ambient_sound_pattern& p = Ambient_sound_patterns[i];
    p.delay = RandomFraction() * (p.max_delay - p.min_delay) + p.min_delay;
    FixPercents(p);
  }
}

void PlayAmbientSoundPattern(int index) {
  if (index < 0 || index >= Num_ambient_sound_patterns) return;
  ambient_sound_pattern& p = Ambient_sound_patterns[index];
  if (p.num_sounds <= 0 || !p.sounds) return;
  p.delay -= Frametime;
  if (p.delay >= 0.0f) return;
  // Percents come from the file and may be anything a 32-bit value holds: the running sum is kept
  // in 64 bits.
  int64_t c = game_rand() * 100 / 32768;
  int chosen = -1;
  for (int i = 0; i < p.num_sounds; i++) {
    c -= p.sounds[i].percent;
    if (c < 0) {
      chosen = i;
      break;
    }
  }
  // Percents that add up to 100 always choose; negative ones may not, and then nothing plays.
  if (chosen >= 0) {
    const ambient_pattern_sound& s = p.sounds[chosen];
    const float volume = RandomFraction() * (s.max_volume - s.min_volume) + s.min_volume;
    Sound_system.Play2dSound(s.sound, volume, 0.0f);
  }
  p.delay = RandomFraction() * (p.max_delay - p.min_delay) + p.min_delay;
}

void DoAmbientSounds() {
  const object* viewer = Viewer_object;
  if (!viewer) return;
  const int r = viewer->room;
  if (r < 0 || r > Highest_room_index || r >= MAX_ROOMS || !Room_table[r].used) return;
  const int pattern = Room_table[r].ambient_sound;
  if (pattern == -1) return;
  PlayAmbientSoundPattern(pattern);
}

int FindAmbientSoundPattern(const char* name) {
  if (!name || !name[0]) return -1;
  for (int i = 0; i < Num_ambient_sound_patterns; i++)
    if (strcasecmp(Ambient_sound_patterns[i].name, name) == 0) return i;
  return -1;
}

ambient_sound_pattern* GetAmbientSoundPattern(int index) {
  return index >= 0 && index < Num_ambient_sound_patterns ? &Ambient_sound_patterns[index] : nullptr;
}

void WriteAmbientFile(CFILE* f) {
  cf_WriteBytes(AMBIENT_MAGIC, 4, f);
  WriteI32(f, AMBIENT_VERSION);
  WriteI32(f, Num_ambient_sound_patterns);
  for (int i = 0; i < Num_ambient_sound_patterns; i++) {
    const ambient_sound_pattern& p = Ambient_sound_patterns[i];
    cf_WriteTerminatedString(f, p.name);
    cf_WriteFloat32(f, p.min_delay);
    cf_WriteFloat32(f, p.max_delay);
    WriteI32(f, p.num_sounds);
    for (int k = 0; k < p.num_sounds && p.sounds; k++) {
      const ambient_pattern_sound& s = p.sounds[k];
      cf_WriteTerminatedString(f, s.sound >= 0 && s.sound < MAX_SOUNDS ? Sounds[s.sound].name : "");
      cf_WriteFloat32(f, s.min_volume);
      cf_WriteFloat32(f, s.max_volume);
      WriteI32(f, s.percent);
    }
  }
}

void WriteAmbientData() {
  const std::filesystem::path path = std::filesystem::path(Base_directory) / "data" / "misc" / "ambient.dat";
  cfile_guard f{cf_Open(path, "wb")};
  if (!f) return;
  WriteAmbientFile(f.get());
}
