// The voice queue and the current voice; see voices.h.
#include "sound/voices.h"

#include <cstdio>
#include <cstring>

#include "common/settings.h"
#include "platform/log.h"
#include "sound/audio_stream.h"
#include "sound/sound_files.h"

// Plays spoken messages one at a time from a three-slot ring. PlayVoice filters a request and
// stores it in Voice_queue. UpdateVoices, run each frame, waits until Current_voice has ended,
// then takes an entry and hands it to PlayVoiceNow. Sound-table voices go through the calls held
// in g_sound, the others through the stream-file functions.
VoiceQueue Voice_queue;
current_voice Current_voice;

namespace {

constexpr float VOICE_VOLUME = 0.5f;

voice_sound_calls g_sound{};

}  // namespace

// The record is copied, so the caller's may go away; null clears every pointer, and each use tests
// its pointer first.
void VoicesSetSoundSystem(const voice_sound_calls* calls) { g_sound = calls ? *calls : voice_sound_calls{}; }

void VoiceQueue::Put(int slot, const char* name, uint32_t flags) {
  // Cuts a long name and always terminates it; a null name is stored as empty. The caller updates
  // full_ and write_pos_.
  std::snprintf(names_[slot], VOICE_NAME_SIZE, "%s", name ? name : "");
  flags_[slot] = flags;
  used_[slot] = true;
}

void VoiceQueue::AddVoice(const char* name, uint32_t flags) {
  // The overflow entry blocks the queue until it has been taken.
  if (special_ != 255) return;
  if (full_) {
    Clear(true);
    // Overwrites the newest entry if nothing moved: with A, B, C in slots 1, 2, 0, a fourth voice
    // replaces C in slot 0.
    Put(write_pos_, VOICE_OVERFLOW_NAME, VOICE_OVERFLOW_FLAGS);
    special_ = write_pos_;
    return;
  }
  // write_pos_ is the slot last written, so after a full clear entries go to slots 1, 2, then 0.
  const uint8_t next = static_cast<uint8_t>((write_pos_ + 1) % VOICE_QUEUE_SIZE);
  if (next != read_counter_ + 1 || !used_[next]) {
    write_pos_ = next;
    Put(next, name, flags);
    full_ = used_[0] && used_[1] && used_[2];
    return;
  }
  LOG_WARNING("Voice Queue full, missed full bool (this shouldn't happen)");
  Clear(false);
  write_pos_ = 1;
  Put(1, VOICE_OVERFLOW_NAME, VOICE_OVERFLOW_FLAGS);
  special_ = 1;
}

bool VoiceQueue::GetNextVoice(char* name, uint32_t* flags) {
  // Advances even when the slot is empty. From 0 with only slot 0 filled, two calls fail and the
  // third reaches 3, slot 0; success stores the counter back as 0.
  read_counter_++;
  const uint8_t slot = read_counter_ % VOICE_QUEUE_SIZE;
  if (!used_[slot]) return false;
  used_[slot] = false;
  if (name) std::snprintf(name, VOICE_NAME_SIZE, "%s", names_[slot]);
  if (flags) *flags = flags_[slot];
  read_counter_ = slot;
  // Taking the overflow entry lets AddVoice accept voices again.
  if (special_ == slot) special_ = 255;
  full_ = false;
  return true;
}

void VoiceQueue::Clear(bool powerups_only) {
  if (!powerups_only) {
    for (bool& u : used_) u = false;
    write_pos_ = 0;
    special_ = 255;
    full_ = false;
    read_counter_ = 0;
    return;
  }
  for (int i = 0; i < VOICE_QUEUE_SIZE; i++)
    if (used_[i] && (flags_[i] & VF_POWERUP)) used_[i] = false;
  // The entries left move down, in slot order; whatever named a moved slot follows it.
  int filled = 0;
  // With C, P, B in slots 0, 1, 2 and P dropped, C stays and B moves to slot 1.
  for (int i = 0; i < VOICE_QUEUE_SIZE; i++) {
    if (!used_[i]) continue;
    if (i != filled) {
      std::memcpy(names_[filled], names_[i], VOICE_NAME_SIZE);
      flags_[filled] = flags_[i];
      used_[filled] = true;
      used_[i] = false;
      if (read_counter_ == i) read_counter_ = static_cast<uint8_t>(filled);
      if (write_pos_ == i) write_pos_ = static_cast<uint8_t>(filled);
      if (special_ == i) special_ = static_cast<uint8_t>(filled);
    }
    filled++;
  }
  full_ = filled == VOICE_QUEUE_SIZE;
  if (full_) LOG_WARNING("Voice Warning: Buffer still full after clean (All Non-powerups voices in queue?)");
}

bool InitVoices() {
  LOG_INFO("Voice System: Init");
  // Forgets a current voice without stopping its sound; CloseVoices does the stopping.
  Current_voice = current_voice{};
  Voice_queue.Clear(false);
  return true;
}

void CloseVoices() {
  LOG_INFO("Voice System: Shutdown");
  StopVoice();
}

void StopVoice() {
  if (Current_voice.active) {
    if (Current_voice.flags & VF_SOUND) {
      // UpdateVoices also comes here for sounds already over, so the handle may no longer be
      // playing.
      if (Current_voice.handle != -1 && g_sound.stop_immediate) g_sound.stop_immediate(Current_voice.handle);
    } else if (IsStreamFilePlaying(Current_voice.slot)) {
      // Only while the slot still holds the one-shot stream: once the voice has ended, the slot may
      // be another stream's (the music's).
      StopStreamFile(Current_voice.slot);
    }
  }
  Current_voice = current_voice{};
}

void PlayVoiceNow(const char* name, uint32_t flags) {
  // Tested when the voice starts, not when it is queued, so a change of the setting also affects
  // waiting voices.
  if (!Game_settings.all_voices && !(flags & VF_FORCE)) return;
  char cut[VOICE_NAME_SIZE];
  std::snprintf(cut, sizeof cut, "%s", name ? name : "");
  Current_voice.flags = flags;
  Current_voice.active = true;
  if (flags & VF_SOUND) {
    Current_voice.slot = -1;
    Current_voice.handle = g_sound.play_2d ? g_sound.play_2d(FindSoundName(cut), VOICE_VOLUME, 0.0f) : -1;
    return;
  }
  Current_voice.slot = PlayStreamFile(cut, VOICE_VOLUME);
  Current_voice.handle = Current_voice.slot != -1 ? GetStreamFileSoundHandle(Current_voice.slot) : -1;
}

void PlayVoice(const char* name, uint32_t flags) {
  if (!Game_settings.powerup_voices && (flags & VF_POWERUP) && !(flags & VF_FORCE)) return;
  if (Current_voice.active && (flags & VF_INTERRUPT)) {
    StopVoice();
    // Resets both positions, so the interrupting voice lands in slot 1, the next one read.
    Voice_queue.Clear(false);
  }
  Voice_queue.AddVoice(name, flags);
}

void UpdateVoices() {
  if (Current_voice.active) {
    // A stream voice is asked of its stream: its handle is the low-level sound's, which the
    // high-level system does not know.
    const bool playing = (Current_voice.flags & VF_SOUND) ? Current_voice.handle != -1 && g_sound.is_playing &&
                                                                g_sound.is_playing(Current_voice.handle)
                                                          : IsStreamFilePlaying(Current_voice.slot);
    if (playing) return;
    // Does not return: the next voice can start in the same frame.
    StopVoice();
  }
  char name[VOICE_NAME_SIZE];
  uint32_t flags = 0;
  if (!Voice_queue.GetNextVoice(name, &flags)) return;
  LOG_INFO("Playing queued voice %s", name);
  PlayVoiceNow(name, flags);
}
