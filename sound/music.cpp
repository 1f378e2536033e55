// The level music layer over the one music sequencer: theme start and end, the frame step that
// feeds the sequencer's registers and chooses its section, region requests, pause and volume.
#include "sound/music.h"

#include <cfloat>
#include <filesystem>

#include "files/cfile.h"
#include "platform/log.h"
#include "sound/music_seq.h"

namespace {

constexpr uint32_t FLAG_DYING = 1;
constexpr uint32_t FLAG_LEVEL_START = 4;
constexpr uint32_t FLAG_ENGAGED = 8;

struct level_music_state {
  bool enabled = true;
  bool on = false;
  float volume = 1.0f;
  float timer = 0;
  uint32_t flags = 0;
  // The section last started, or 0 once an idle section has ended and a waiting region may be
  // taken up.
  int32_t requested = 0;
  // -1 when no region waits; the selector acts only on values from 0 up.
  int16_t pending_region = -1;
  // Set wherever music comes back on; the next frame's selector then starts the idle section and
  // clears it.
  bool restart = false;
  bool pending_immediate = false;
  int16_t register1_event = 0;
};

level_music_state g_music;

void StartIdle(int16_t region, bool wait) {
  g_music.requested = MUSIC_SECTION_IDLE;
  Music_seq.SetRegion(region);
  Music_seq.StartSection(MUSIC_SECTION_IDLE, wait);
}

}  // namespace

music_frame_info Music_state{};

void KSMusicInit(bool enabled) {
  g_music.on = false;
  g_music.enabled = enabled;
}

bool KSMusicIsEnabled() { return g_music.enabled; }

float KSMusicGetVolume() { return g_music.volume; }

void KSMusicSetVolume(float volume) {
  if (volume <= FLT_MIN) {
    Music_seq.Stop();
    g_music.restart = false;
    g_music.on = false;
  } else if (g_music.volume <= FLT_MIN && g_music.enabled && Music_seq.ThemeLoaded()) {
    // Music was silenced: it comes back with the idle section. "-nomusic" keeps it off.
    g_music.on = true;
    g_music.restart = true;
    // Keeps the region that was playing, unless a request is already waiting.
    if (g_music.pending_region < 0) g_music.pending_region = Music_seq.GetPlayingRegion();
    Music_seq.Start();
  }
  Music_seq.SetVolume(volume);
  g_music.volume = volume;
}

void KSMusicStart(const char* name) {
  bool loaded = false;
  if (name && *name) {
    Music_seq.Prepare();
    loaded = Music_seq.LoadTheme(name);
    g_music.on = loaded;
    if (loaded) Music_seq.SetVolume(g_music.volume);
  } else {
    g_music.on = false;
  }
  if (!g_music.enabled) {
    g_music.on = false;
  } else if (loaded) {
    // At volume 0 the theme stays loaded but unstarted; KSMusicSetVolume starts it once the volume
    // rises.
    if (g_music.volume > 0)
      Music_seq.Start();
    else
      g_music.on = false;
  }
  g_music.flags = 0;
  g_music.requested = 0;
  g_music.timer = 0;
  g_music.restart = false;
  g_music.pending_immediate = false;
  g_music.pending_region = -1;
  // A sequencer still on another region is brought to region 0 through an ordinary request, which
  // the selector takes up on the next frame because requested is 0.
  if (Music_seq.GetRegion() != 0) g_music.pending_region = 0;
}

void KSMusicEnd() {
  Music_seq.Stop();
  Music_seq.Shutdown();
  g_music.on = false;
}

void KSMusicDoFrame(music_frame_info* info) {
  if (!g_music.on || !info) return;
  if (info->player_dying)
    g_music.flags |= FLAG_DYING;
  else
    g_music.flags &= ~FLAG_DYING;
  if (info->level_start) {
    g_music.flags |= FLAG_LEVEL_START;
    g_music.timer = 0;
  } else {
    g_music.flags &= ~FLAG_LEVEL_START;
  }
  // The timer is zeroed only when the engaged state changes. It stands still during a fight and
  // counts up from 0 afterwards.
  if (info->robots_engaging && !(g_music.flags & FLAG_ENGAGED)) {
    g_music.flags |= FLAG_ENGAGED;
    g_music.timer = 0;
  } else if (!info->robots_engaging && (g_music.flags & FLAG_ENGAGED)) {
    g_music.flags &= ~FLAG_ENGAGED;
    g_music.timer = 0;
  }
  if (!info->robots_engaging) g_music.timer += info->frame_time;
  // The cast drops the fraction: a timer of 7.9 reaches register 5 as 7.
  Music_seq.SetRegister(5, static_cast<int16_t>(g_music.timer));
  Music_seq.SetRegister(1, g_music.register1_event);
  if (g_music.register1_event > 0) g_music.register1_event = 0;
  info->state_timer = g_music.timer;

  // Runs after the registers are set and before the sequencer's step, so that step already sees
  // this frame's values and section.
  KSMusicSongSelector();
  Music_seq.Frame(info->frame_time);
  info->requested_section = static_cast<int16_t>(g_music.requested);
  int count = 0;
  info->playing_song = Music_seq.GetPlayingSong(&count);
  info->play_count = count;
}

void KSMusicSongSelector() {
  // Testing requested first starts the death section once, not again on every frame of dying.
  if (g_music.requested != MUSIC_SECTION_DEATH && (g_music.flags & FLAG_DYING)) {
    g_music.requested = MUSIC_SECTION_DEATH;
    Music_seq.StartSection(MUSIC_SECTION_DEATH, false);
  }
  if (g_music.restart) {
    if (g_music.pending_region >= 0) {
      Music_seq.SetRegion(g_music.pending_region);
      g_music.pending_region = -1;
    }
    g_music.timer = 0;
    StartIdle(Music_seq.GetRegion(), false);
    g_music.restart = false;
  }
  if (g_music.flags & FLAG_LEVEL_START) StartIdle(0, false);
  if (g_music.pending_region >= 0 && g_music.pending_immediate) {
    StartIdle(g_music.pending_region, false);
    g_music.pending_region = -1;
    g_music.pending_immediate = false;
  }
  // Takes events until an empty one, which also passes through the switch, so cases 0 and death
  // act even on a frame without events. With region 3 waiting and the idle section ended, the
  // first pass sets requested to 0 and the next starts idle in region 3.
  for (;;) {
    const music_event e = Music_seq.TakeEvent();
    switch (g_music.requested) {
      case 0:
        if (g_music.pending_region >= 0) {
          LOG_DEBUG("KSMUSIC: new region request processed.");
          StartIdle(g_music.pending_region, true);
          g_music.pending_region = -1;
        }
        break;
      case MUSIC_SECTION_IDLE:
        if (e.type == MUSIC_EVENT_SECTION_ENDED) {
          g_music.requested = 0;
        } else if (e.type == MUSIC_EVENT_PASS_ENDED && g_music.pending_region >= 0) {
          LOG_DEBUG("KSMUSIC: new region request processed.");
          StartIdle(g_music.pending_region, true);
          g_music.pending_region = -1;
        }
        break;
      case MUSIC_SECTION_DEATH:
        // Death is left only when the dying flag clears; idle then resumes at once in the current
        // region.
        if (!(g_music.flags & FLAG_DYING)) {
          g_music.timer = 0;
          StartIdle(Music_seq.GetRegion(), false);
        }
        break;
      default: break;
    }
    if (!e.type) break;
  }
}

void KSMusicPause() { Music_seq.Pause(); }

void KSMusicResume() { Music_seq.Resume(); }

// A newer request replaces one still waiting. Without immediate, the change waits for the idle
// section to finish a pass or end.
void KSMusicRequestRegion(int region, bool immediate) {
  if (region == Music_seq.GetRegion()) return;
  g_music.pending_region = static_cast<int16_t>(region);
  g_music.pending_immediate = immediate;
}

bool KSMusicIsOn() { return g_music.on; }

// Stops the frame step but, unlike KSMusicToggle and KSMusicEnable, leaves the sequencer itself
// alone.
void KSMusicSetOff() { g_music.on = false; }

void KSMusicToggle() {
  if (!g_music.on && g_music.enabled && g_music.volume > 0) {
    g_music.on = true;
    g_music.restart = true;
    Music_seq.Start();
  } else {
    g_music.on = false;
    g_music.restart = false;
    Music_seq.Stop();
  }
}

// Does nothing when music is already in the wanted state, so repeated calls don't restart the idle
// section.
void KSMusicEnable(bool on) {
  if (on && !g_music.on && g_music.enabled && g_music.volume > 0) {
    Music_seq.Start();
    g_music.restart = true;
    g_music.on = true;
  } else if (!on && g_music.on) {
    Music_seq.Stop();
    g_music.restart = false;
    g_music.on = false;
  }
}

int KSMusicGetPlayingRegion() { return Music_seq.GetPlayingRegion(); }

int KSMusicGetPendingRegion() { return g_music.pending_region; }

std::string KSMusicLevelTheme(const char* level_file) {
  if (!level_file || !*level_file) return "";
  // Directory and extension are dropped: "levels/one.lvl" gives "one.bmf".
  const std::string theme = std::filesystem::path(level_file).stem().string() + ".bmf";
  if (cf_Exists(theme)) return theme;
  LOG_DEBUG("No music theme %s for level %s.", theme.c_str(), level_file);
  // KSMusicStart takes an empty name as no theme and leaves music off.
  return "";
}
