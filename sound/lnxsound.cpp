// The low-level sound system over SDL2: the base behaviour of `llsSystem`, the mixer slots, and
// `lnxsound`, which opens the device, starts, places, pauses and stops slots on the game thread
// and keeps the mixer on the audio thread away from sample memory while it is freed or exchanged.
#include "sound/lnxsound.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/args.h"
#include "platform/error.h"
#include "platform/log.h"
#include "sound/sound_files.h"
#include "sound/sound_local.h"

mixer_slot Mixer_slots[MAX_MIXER_SLOTS];

namespace {

// The lnxsound to which the mixer reports errors and whose device the sample code locks.
lnxsound* Current_sound = nullptr;

// Highest play counter; the next start wraps to 1, so counter * 256 + slot stays positive.
constexpr int32_t MAX_PLAY_COUNTER = 0x7FFFFF;
// Bytes the mixer's error-text callback formats.
constexpr int ERROR_MESSAGE_LEN = 384;
// Characters of one message kept in the error text.
constexpr size_t ERROR_LINE_LEN = 127;

void set_text(char* dest, size_t size, const char* text) {
  size_t n = std::strlen(text);
  if (n >= size) n = size - 1;
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

void mixer_set_error_code(int32_t code) {
  if (Current_sound) Current_sound->error_code.store(code, std::memory_order_release);
}

// Appends a newline and the message (cut to 127 characters) to the error text, as long as they fit.
void mixer_error_text(const char* fmt, ...) {
  if (!Current_sound) return;
  char message[ERROR_MESSAGE_LEN];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  char* text = Current_sound->error_text;
  size_t length = std::strlen(text);
  if (length + 2 > SOUND_ERROR_TEXT_LEN) return;
  text[length++] = '\n';
  text[length] = '\0';
  size_t n = std::strlen(message);
  if (n > ERROR_LINE_LEN) n = ERROR_LINE_LEN;
  if (length + n + 1 <= SOUND_ERROR_TEXT_LEN) {
    std::memcpy(text + length, message, n);
    text[length + n] = '\0';
  }
}

void SDLCALL audio_callback(void* userdata, Uint8* stream, int len) {
  static_cast<software_mixer*>(userdata)->StreamMixer(stream, len);
}

// Sets bits of a slot that is in use; a slot that went free meanwhile stays free.
void set_slot_bits(mixer_slot& slot, uint8_t bits) {
  uint8_t current = slot.flags.load(std::memory_order_acquire);
  while (current != 0 && (current & bits) != bits &&
         !slot.flags.compare_exchange_weak(current, static_cast<uint8_t>(current | bits), std::memory_order_acq_rel)) {
  }
}

// Clears bits of a slot that is in use.
void clear_slot_bits(mixer_slot& slot, uint8_t bits) {
  uint8_t current = slot.flags.load(std::memory_order_acquire);
  while (current != 0 && (current & bits) &&
         !slot.flags.compare_exchange_weak(current, static_cast<uint8_t>(current & ~bits), std::memory_order_acq_rel)) {
  }
}

float clamp(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // NaN too
  return v > hi ? hi : v;
}

void store_volumes(sound_play_state* pi, float left, float right) {
  std::atomic_ref<float>(pi->left_volume).store(left, std::memory_order_relaxed);
  std::atomic_ref<float>(pi->right_volume).store(right, std::memory_order_relaxed);
}

// Left and right volume of a pan: pan < 0 lowers the right side, pan > 0 the left.
void pan_volumes(float volume, float pan, float* left, float* right) {
  *left = *right = volume;
  if (pan < 0)
    *right = volume + volume * pan;
  else
    *left = volume - volume * pan;
}

// The sound file that holds a sound's samples, or null.
const sound_file_info* file_of_sound(int sound) {
  if (sound < 0 || sound >= MAX_SOUNDS) return nullptr;
  int f = Sounds[sound].sample_index;
  return f >= 0 && f < MAX_SOUND_FILES ? &SoundFiles[f] : nullptr;
}

}  // namespace

// ---- Shared with the sound tables ----

void snd_LockMixer() {
  if (Current_sound && Current_sound->device) SDL_LockAudioDevice(Current_sound->device);
}

void snd_UnlockMixer() {
  if (Current_sound && Current_sound->device) SDL_UnlockAudioDevice(Current_sound->device);
}

void snd_LoopToOnce(mixer_slot& slot) {
  uint8_t current = slot.flags.load(std::memory_order_acquire);
  while (current != 0 && (current & MIXER_SLOT_LOOPING) &&
         !slot.flags.compare_exchange_weak(current,
                                           static_cast<uint8_t>((current & ~MIXER_SLOT_LOOPING) | MIXER_SLOT_ONCE),
                                           std::memory_order_acq_rel)) {
  }
}

void snd_StopSlotsUsingFile(int file) {
  for (mixer_slot& slot : Mixer_slots) {
    uint8_t flags = slot.flags.load(std::memory_order_acquire);
    if (flags == 0 || (flags & MIXER_SLOT_STREAM)) continue;
    bool in_range = slot.sound >= 0 && slot.sound < MAX_SOUNDS;
    if (file < 0 || (in_range && Sounds[slot.sound].sample_index == file))
      slot.flags.store(0, std::memory_order_release);
  }
}

// ---- llsSystem ----

llsSystem::llsSystem() { set_text(error_text, sizeof error_text, SOUND_ERROR_TEXT_START); }

llsSystem::~llsSystem() = default;

void llsSystem::CheckForErrors() {
  set_text(error_text, sizeof error_text, SOUND_ERROR_TEXT_START);
  error_code.store(SOUND_ERROR_NONE, std::memory_order_release);
}

llsGeometry* llsSystem::GetGeometryHook() { return geometry; }
bool llsSystem::HasObstruction() { return false; }
void llsSystem::SetObstruction(int, float) {}

// ---- lnxsound ----

lnxsound::lnxsound() { Current_sound = this; }

lnxsound::~lnxsound() {
  DestroySoundLib();
  if (Current_sound == this) Current_sound = nullptr;
}

void lnxsound::CheckForErrors() {
  switch (error_code.load(std::memory_order_acquire)) {
    case SOUND_ERROR_ALIGNMENT: Error("%s\nMixer alignment check failed.", error_text);
    case SOUND_ERROR_NO_DATA: Error("%s\nSample had no data.", error_text);
    case SOUND_ERROR_GENERIC: Error("%s\nGeneric error.", error_text);
    default: llsSystem::CheckForErrors();
  }
}

void lnxsound::SetSoundCard(const char*) {}

bool lnxsound::InitSoundLib(uint8_t, void*, uint8_t) {
  mixer_init_params params{SOUND_MIXER_RATE,     SOUND_MIXER_ALIGNMENT, &slot_count_, Mixer_slots,
                           mixer_set_error_code, mixer_error_text,      &error_code,  this};
  if (!mixer.Initialize(params)) return false;

  SDL_AudioSpec want{};
  want.freq = SOUND_MIXER_RATE;
  want.format = AUDIO_S16LSB;
  want.channels = 2;
  want.samples = static_cast<Uint16>(CallbackSamples());
  want.callback = audio_callback;
  want.userdata = &mixer;
  device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    set_text(error_text, sizeof error_text, SDL_GetError());
    // No device is no sound, not a failure of the game.
    LOG_WARNING("Sound: no audio device, playing without sound: %s", error_text);
    return false;
  }
  LOG_INFO("Sound: Hardware configured. Kicking off stream thread...");
  SDL_PauseAudioDevice(device, 0);
  play_counter = 0;
  sound_quality = 1;
  return true;
}

int lnxsound::CallbackSamples() {
  if (int arg = FindArg("-sdlSndSize")) {
    int value = std::atoi(GetArgValue(arg));
    // The count goes into a 16-bit field.
    if (value > 0 && value <= 0xFFFF) return value;
  }
  return SOUND_DEFAULT_CALLBACK_SAMPLES;
}

void lnxsound::DestroySoundLib() {
  if (device) SDL_CloseAudioDevice(device);
  device = 0;
}

bool lnxsound::ReservedQuery1() { return false; }
bool lnxsound::ReservedQuery2() { return false; }

bool lnxsound::SetSoundQuality(uint8_t quality) {
  uint8_t wanted = quality != 0 ? 1 : 0;
  if (wanted == sound_quality) return true;
  sound_quality = wanted;
  // Each file's new samples are made first; only the exchange itself locks out the mixer, so
  // playing sounds go on (positions and counts are kept) and keep their own pause states.
  for (int s = 0; s < MAX_SOUNDS; s++) {
    if (!Sounds[s].used) continue;
    int f = Sounds[s].sample_index;
    if (f < 0 || f >= MAX_SOUND_FILES || !SoundFiles[f].used) continue;
    sound_file_info& file = SoundFiles[f];
    wave_samples fresh;
    if (file.sample_8bit && wanted == 1) {
      // 8-bit samples lost precision: the file is read again. When it no longer reads, the
      // 8-bit samples stay and still play.
      if (!snd_ReadWaveFile(file.name, Sounds[s].import_volume, true, &fresh)) continue;
      LOG_DEBUG("Sound %s loaded.", file.name);
    } else if (file.sample_16bit && wanted == 0) {
      fresh.sample_8bit = new uint8_t[file.buffer_samples];
      for (int i = 0; i < file.buffer_samples; i++) fresh.sample_8bit[i] = snd_Sample16To8(file.sample_16bit[i]);
      fresh.buffer_samples = file.buffer_samples;
      fresh.file_samples = file.file_samples;
    } else {
      continue;
    }
    snd_LockMixer();
    std::swap(file.sample_8bit, fresh.sample_8bit);
    std::swap(file.sample_16bit, fresh.sample_16bit);
    file.buffer_samples = fresh.buffer_samples;
    file.file_samples = fresh.file_samples;
    snd_UnlockMixer();
    snd_FreeWave(&fresh);
  }
  return true;
}

uint8_t lnxsound::GetSoundQuality() { return sound_quality; }
bool lnxsound::SetSoundMixer(uint8_t) { return true; }
uint8_t lnxsound::GetSoundMixer() { return 0; }

int lnxsound::FindFreeSoundSlot(float volume, int priority) {
  for (int i = 0; i < MAX_MIXER_SLOTS; i++)
    if (Mixer_slots[i].flags.load(std::memory_order_acquire) == 0) return i;

  // Take over the one-shot sample slot that weighs least, when it weighs no more than the new sound.
  auto weight = [](int p, float v) { return 2.0f * static_cast<float>(p) * v; };
  int best = -1;
  float best_weight = 0;
  int best_priority = 0;
  for (int i = 0; i < MAX_MIXER_SLOTS; i++) {
    const mixer_slot& slot = Mixer_slots[i];
    uint8_t flags = slot.flags.load(std::memory_order_acquire);
    if (flags == 0 || (flags & (MIXER_SLOT_LOOPING | MIXER_SLOT_STREAM))) continue;
    int p = slot.play_info ? slot.play_info->priority : 0;
    float w = weight(p, slot.replacement_volume);
    if (best < 0 || w < best_weight) {
      best = i;
      best_weight = w;
      best_priority = p;
    }
  }
  if (best < 0 || best_weight > weight(priority, volume)) return -1;
  LOG_DEBUG("DDSNDLIB: Replace sound (p:%d) with sound (p:%d) in slot %d", best_priority, priority, best);
  FreeSlot(Mixer_slots[best].id);
  // The slot may have ended on its own meanwhile; it is free either way.
  return best;
}

int lnxsound::PlaySound2d(sound_play_state* play_info, int sound, float volume, float pan, bool looping) {
  if (!device || !play_info) return -1;
  float v = clamp(volume, 0.0f, 1.0f);
  float left, right;
  pan_volumes(v, clamp(pan, -1.0f, 1.0f), &left, &right);
  store_volumes(play_info, left, right);

  // A file without samples would make the mixer stop the game: such a sound is not played.
  const sound_file_info* file = file_of_sound(sound);
  if (!file || !file->used || (!file->sample_16bit && !file->sample_8bit) || file->file_samples <= 0) {
    LOG_DEBUG("Tried to play %d sound, it DNE.", sound);
    return -1;
  }
  int index = FindFreeSoundSlot(v, play_info->priority);
  if (index < 0) return -1;

  // Loop points from the table are clamped once here, so bad data can neither read past the
  // samples nor keep the audio thread looping.
  const int last = file->file_samples - 1;
  int loop_start = Sounds[sound].loop_start;
  loop_start = loop_start < 0 ? 0 : (loop_start > last ? last : loop_start);
  int loop_end = Sounds[sound].loop_end;
  loop_end = loop_end < loop_start ? loop_start : (loop_end > last ? last : loop_end);

  play_counter = play_counter >= MAX_PLAY_COUNTER ? 1 : play_counter + 1;
  mixer_slot& slot = Mixer_slots[index];
  slot.play_info = play_info;
  std::atomic_ref<int32_t>(slot.id).store(MakeSoundId(index), std::memory_order_relaxed);
  slot.sound = sound;
  slot.replacement_volume = v;
  slot.loop_start = loop_start;
  slot.loop_end = loop_end;
  slot.flags.store(looping ? MIXER_SLOT_LOOPING : MIXER_SLOT_ONCE, std::memory_order_release);
  return slot.id;
}

int lnxsound::PlayStream(sound_play_state* play_info) {
  if (!device || !play_info) return -1;
  float left = std::atomic_ref<float>(play_info->left_volume).load(std::memory_order_relaxed);
  float right = std::atomic_ref<float>(play_info->right_volume).load(std::memory_order_relaxed);
  float v = left > right ? left : right;
  int index = FindFreeSoundSlot(v, play_info->priority);
  if (index < 0) return -1;
  play_counter = play_counter >= MAX_PLAY_COUNTER ? 1 : play_counter + 1;
  mixer_slot& slot = Mixer_slots[index];
  slot.play_info = play_info;
  std::atomic_ref<int32_t>(slot.id).store(MakeSoundId(index), std::memory_order_relaxed);
  slot.sound = -1;
  slot.replacement_volume = v;
  slot.loop_start = 0;
  slot.loop_end = 0;
  slot.flags.store(MIXER_SLOT_STREAM, std::memory_order_release);
  return slot.id;
}

void lnxsound::SetListener(const sound_placement* listener) {
  if (!listener) return;
  if (listener->orientation) listener_orientation = *listener->orientation;
  if (listener->position) listener_position = *listener->position;
  if (listener->velocity) listener_velocity = *listener->velocity;
}

bool lnxsound::PlaceSound(int sound, const sound_placement* place, float* volume, float* pan) {
  const sound_info& info = Sounds[sound];
  vector direction = place && place->position ? *place->position - listener_position : vector{0, 0, 0};
  float distance = vm_Normalize(&direction);
  if (distance < 0.1f) direction = listener_orientation.fvec;
  *pan = clamp(direction * listener_orientation.rvec, -1.0f, 1.0f);
  if (distance >= info.max_distance) {
    *volume = 0;
    return false;
  }
  if (distance > info.min_distance)
    *volume *= 1.0f - (distance - info.min_distance) / (info.max_distance - info.min_distance);
  *volume = clamp(*volume, 0.0f, 1.0f);
  return true;
}

int lnxsound::PlaySound3d(sound_play_state* play_info, int sound, const sound_placement* place, float volume,
                          bool looping, float) {
  if (!device) return -1;
  if (sound < 0 || sound >= MAX_SOUNDS || !Sounds[sound].used) return -1;
  float pan;
  if (!PlaceSound(sound, place, &volume, &pan)) return -1;
  return PlaySound2d(play_info, sound, volume, pan, looping);
}

void lnxsound::AdjustSound3d(int id, const sound_placement* place, float volume, float) {
  if (!device) return;
  int index = SlotOfSoundId(id);
  if (index < 0 || Mixer_slots[index].flags.load(std::memory_order_acquire) == 0) return;
  int sound = Mixer_slots[index].sound;
  if (sound < 0 || sound >= MAX_SOUNDS) return;  // a stream has no placement
  float pan;
  PlaceSound(sound, place, &volume, &pan);
  AdjustSound2d(id, volume, pan, SOUND_MIXER_RATE);
}

void lnxsound::AdjustSound2d(int id, float volume, float pan, uint16_t) {
  if (!device) return;
  int index = SlotOfSoundId(id);
  if (index < 0 || Mixer_slots[index].flags.load(std::memory_order_acquire) == 0) return;
  sound_play_state* pi = Mixer_slots[index].play_info;
  if (!pi) return;
  float left, right;
  pan_volumes(volume, pan, &left, &right);
  store_volumes(pi, left, right);
}

void lnxsound::StopAllSounds() {
  for (mixer_slot& slot : Mixer_slots)
    if (slot.flags.load(std::memory_order_acquire) != 0) StopSound(slot.id, true);
}

bool lnxsound::IsSoundInstancePlaying(int id) {
  if (!device) return false;
  int index = SlotOfSoundId(id);
  return index >= 0 && Mixer_slots[index].flags.load(std::memory_order_acquire) != 0;
}

int lnxsound::IsSoundPlaying(int sound) {
  if (!device || sound < 0) return -1;
  for (const mixer_slot& slot : Mixer_slots)
    if (slot.flags.load(std::memory_order_acquire) != 0 && slot.sound == sound) return slot.id;
  return -1;
}

void lnxsound::StopSound(int id, bool immediately) {
  if (!device) return;
  int index = SlotOfSoundId(id);
  if (index < 0) return;
  mixer_slot& slot = Mixer_slots[index];
  if (immediately) {
    FreeSlot(id);
    return;
  }
  snd_LoopToOnce(slot);
}

void lnxsound::FreeSlot(int id) {
  if (id < 0) return;
  mixer_slot& slot = Mixer_slots[id % MAX_MIXER_SLOTS];
  uint8_t current = slot.flags.load(std::memory_order_acquire);
  while (current != 0) {
    if (std::atomic_ref<int32_t>(slot.id).load(std::memory_order_relaxed) != id) return;
    if (slot.flags.compare_exchange_weak(current, 0, std::memory_order_acq_rel)) return;
  }
}

void lnxsound::PauseSounds() {
  for (mixer_slot& slot : Mixer_slots) set_slot_bits(slot, MIXER_SLOT_PAUSED);
}

void lnxsound::ResumeSounds() {
  for (mixer_slot& slot : Mixer_slots) clear_slot_bits(slot, MIXER_SLOT_PAUSED);
}

void lnxsound::PauseSound(int id) {
  int index = SlotOfSoundId(id);
  if (index >= 0) set_slot_bits(Mixer_slots[index], MIXER_SLOT_PAUSED);
}

void lnxsound::ResumeSound(int id) {
  int index = SlotOfSoundId(id);
  if (index >= 0) clear_slot_bits(Mixer_slots[index], MIXER_SLOT_PAUSED);
}

bool lnxsound::CheckAndForceSoundDataAlloc(int sound) {
  if (sound < 0 || sound >= MAX_SOUNDS) return false;
  int f = Sounds[sound].sample_index;
  if (f < 0 || f >= MAX_SOUND_FILES) return false;
  sound_file_info& file = SoundFiles[f];
  if (file.sample_8bit || file.sample_16bit) return true;
  // The stored name is copied: the load rewrites the entry it names.
  char name[SOUND_NAME_LEN];
  std::memcpy(name, file.name, sizeof name);
  if (!SoundLoadWaveFile(name, Sounds[sound].import_volume, f, sound_quality == 1, true)) return false;
  LOG_DEBUG("Sound %s loaded.", name);
  return true;
}

void lnxsound::SoundStartFrame() {}
void lnxsound::SoundEndFrame() { CheckForErrors(); }
bool lnxsound::SetReverbPreset(float, float, float) { return false; }
void lnxsound::ReservedHook1() {}
void lnxsound::ReservedHook2() {}
void lnxsound::ReservedHook3() {}
void lnxsound::ReservedHook4() {}
const char* lnxsound::GetLastErrorText() { return "No Error Given"; }

bool lnxsound::GetDeviceSettings(uint32_t* device_id, uint32_t* rate, uint32_t* bits, uint32_t* channels) {
  if (!device) return false;
  if (device_id) *device_id = device;
  if (rate) *rate = SOUND_MIXER_RATE;
  if (bits) *bits = 16;
  if (channels) *channels = 2;
  return true;
}

int lnxsound::MakeSoundId(int slot) { return play_counter * MAX_MIXER_SLOTS + slot; }

int lnxsound::SlotOfSoundId(int id) {
  if (id < 0) return -1;
  int index = id % MAX_MIXER_SLOTS;
  return std::atomic_ref<int32_t>(Mixer_slots[index].id).load(std::memory_order_relaxed) == id ? index : -1;
}
