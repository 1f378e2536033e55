// The TelCom's state record and shared globals, its event queue, the focus moves between effects and
// the table of TelCom sounds.
#include "telcom/telcom_state.h"

#include <cstring>

#include "gamesound/hlsound.h"
#include "platform/log.h"
#include "sound/sound_files.h"
#include "telcom/effects.h"

// Keeps the TelCom's shared record and runs three small services on it: an event queue, the
// hand-over of focus within a screen, and a table of sounds. Events go in at the first empty entry
// and come out at entry 0. The zeroed record does not count as an empty queue, since type 0 is not
// -1, so TelComClearEvents has to run before events are sent or read. TelComInitSounds refills the
// sound slots, which the start and stop functions then share.
TelComState TelCom_state{};
uint8_t TelComInGame = 0;
int32_t TelComActiveScreen = -1;
int32_t TelComBuildScreen = -1;
float TelComFrameTime = 0.0f;
int32_t TelComJitterX = 0, TelComJitterY = 0;

namespace {

struct tc_sound_slot {
  int handle;
  int sound;
};

const char* const kSoundNames[TCSND_COUNT] = {"Briefstartup1", "BriefStatic",  "Briefmonitoroff1", "Briefingrunning",
                                              "Briefbulb1",    "Briefingtype", "Menu Slider Click"};

tc_sound_slot g_sounds[TCSND_COUNT] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};

}  // namespace

void TelComClearEvents() {
  for (TelComEvent& e : TelCom_state.events) e = {-1, 0, 0};
}

void TelComSendEvent(int type, int parameter) {
  for (TelComEvent& e : TelCom_state.events) {
    // Taking an event shifts the rest down, so used entries stay packed at the front and the first
    // empty one is the tail.
    if (e.type == -1) {
      e = {type, parameter, 0};
      return;
    }
  }
  LOG_WARNING("Warning: TelCom Event Queue Overflow");
}

bool TelComGetEvent(TelComEvent* out) {
  TelComEvent* q = TelCom_state.events;
  if (q[0].type == -1) return false;
  if (out) *out = q[0];
  // The source and target overlap, which memmove allows. The last entry must then be emptied, or
  // it would remain as a duplicate of the one before it.
  std::memmove(q, q + 1, sizeof(TelComEvent) * (TC_MAX_EVENTS - 1));
  q[TC_MAX_EVENTS - 1] = {-1, 0, 0};
  return true;
}

void TelComSetFocus(int effect) {
  if (effect < 0 || effect >= MAX_TCEFFECTS) return;
  TelComEffect& e = TCEffects[effect];
  // A free effect is turned away before its screen field is used as an index.
  if (e.kind == TC_NONE || e.has_focus || !e.focusable) return;
  int old = -1;
  for (int i = TCScreenHeads[e.screen]; i != -1; i = TCEffects[i].next) {
    if (TCEffects[i].focusable && TCEffects[i].has_focus) {
      old = i;
      break;
    }
  }
  if (old != -1) {
    TCEffects[old].has_focus = 0;
    // Both flags change before either event goes out, so the loser's handler already finds the new
    // holder marked.
    e.has_focus = 1;
    SendEventToEffect(old, TEVT_LOSTFOCUS);
  } else {
    e.has_focus = 1;
  }
  TCScreenHasFocus[e.screen] = 1;
  SendEventToEffect(effect, TEVT_GAINFOCUS);
  if (e.mode & TCBF_FOCUSACTIVATE) SendEventToEffect(effect, TEVT_CLICKDOWN);
}

void TelComInitSounds() {
  for (int i = 0; i < TCSND_COUNT; i++) g_sounds[i] = {-1, FindSoundName(kSoundNames[i])};
}

void TelcomStartSound(int slot) {
  if (slot < 0 || slot >= TCSND_COUNT) return;
  tc_sound_slot& s = g_sounds[slot];
  if (s.sound == -1) {
    LOG_DEBUG("TelCom Sound Warning: '%s' hasn't been loaded yet, trying to load", kSoundNames[slot]);
    s.sound = FindSoundName(kSoundNames[slot]);
    if (s.sound == -1) {
      LOG_WARNING("TelCom Sound Warning: 2nd try failed, bailing");
      return;
    }
  }
  // While the last play is still running its handle is kept, so repeated starts do not stack up
  // plays.
  if (s.handle == -1 || !Sound_system.IsSoundPlaying(s.handle)) s.handle = Sound_system.Play2dSound(s.sound, 1.0f);
}

void TelcomStopSound(int slot) {
  if (slot < 0 || slot >= TCSND_COUNT) return;
  tc_sound_slot& s = g_sounds[slot];
  if (s.handle != -1 && Sound_system.IsRunning()) {
    // The low bits of a handle give the sound object's index. The whole handle is compared as
    // well, because the object may since have been given to another play, which must not be
    // stopped.
    const int index = s.handle & ((1 << SOUND_HANDLE_SHIFT) - 1);
    if (index < MAX_SOUND_OBJECTS && Sound_system.SoundObject(index).handle == static_cast<uint32_t>(s.handle))
      Sound_system.StopSound(index, false);
  }
  s.handle = -1;
}

void TelComStopAllSounds() {
  Sound_system.BeginSoundFrame(TelComInGame != 0);
  for (int i = 0; i < TCSND_COUNT; i++) TelcomStopSound(i);
  if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
}

int TelComSoundIndex(int slot) { return slot >= 0 && slot < TCSND_COUNT ? g_sounds[slot].sound : -1; }
int TelComSoundHandle(int slot) { return slot >= 0 && slot < TCSND_COUNT ? g_sounds[slot].handle : -1; }
