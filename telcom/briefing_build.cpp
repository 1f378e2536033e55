// The briefing builder: the parser's callbacks turn a briefing file's items into TelCom screens and
// effects (leaving out those whose show conditions fail and renumbering the screens that remain),
// while the TelCom keeps running frames; then the briefing is shown until the player leaves it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <strings.h>
#include <cstring>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "gamesound/hlsound.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "telcom/briefing_parse.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"

namespace {

// Builds TelCom screens from a briefing file and runs them until the player leaves. RunBriefing
// resets the shared state B and hands the callbacks to the parser, which drives the build: a
// screen start picks the slot, effects go into it, and a screen end closes it. Effects are taken
// only while a screen is open and if the mission flags satisfy their masks. The parser also calls
// back for frames, so events, drawing and sound go on during the parse; afterwards RunBriefing
// runs the frames itself, starting on screen 0.
constexpr int kTitleLen = 100;

struct builder_state {
  int current = -1;  // BriefCurrentScreen
  bool shown = false;
  // Counts the screens left out by their conditions; later screen numbers move down by it.
  int skipped = 0;
  char title[kTitleLen] = {};
  bool title_defined = false;
  // True until the first frame callback, which means that no sound frame is open yet.
  bool first_frame = true;
  TelComState* state = nullptr;
  int origin_x = 0, origin_y = 0;
};
builder_state B;

struct hot_tag {
  const char* tag;
  int id;
};
// No tag is the beginning of another, so the order of the entries does not matter.
const hot_tag kHotTags[] = {{"#LEVELNUM#", 0}, {"#PLEVELNUM#", 1}, {"#NLEVELNUM#", 2}};

// Each bit of set must be on and each bit of unset off. With set 3 and unset 4, flags 3 pass while
// 1 and 7 fail; two zero masks pass for any flags.
bool Passes(uint32_t set, uint32_t unset) {
  const uint32_t flags = TelComMissionFlags();
  return (flags & set) == set && (flags & unset) == 0;
}

// shown rules out items of a screen that was left out, current those that come after a screen's
// end.
bool Building() { return B.shown && B.current != -1; }

bool LeaveNote() { return B.state->running == 0 || B.state->mode != TCSM_BRIEFING; }

// One TelCom frame of the briefing: events, drawing and the deferred work.
void Frame() {
  TelComHandleAllEvents(B.state);
  TelComDrawFrame(true, TC_TRANSITION_ON);
  TelComDefer();
}

void PBAddTextEffect(TCTEXTDESC* desc, const char* text, const char*, int id) {
  if (!Passes(desc->mask_set, desc->mask_unset) || !Building()) return;
  std::string tagged;
  // The string is filled only when a tag was found; otherwise the text goes through as it came,
  // null included.
  const bool tags = text && ParseForHotTags(text, &tagged);
  CreateTextEffect(desc, tags ? tagged.c_str() : text, 0, B.current, id);
}

void PBAddBitmapEffect(TCBMPDESC* desc, const char*) {
  if (!Passes(desc->mask_set, desc->mask_unset) || !Building()) return;
  CreateBitmapEffect(desc, B.current);
}

void PBAddMovieEffect(TCMOVIEDESC* desc, const char*) {
  if (!Passes(desc->mask_set, desc->mask_unset) || !Building()) return;
  CreateMovieEffect(desc);
}

void PBAddBkgEffect(const void*, const char*) { LOG_DEBUG("PB: Add Bkg"); }
void PBAddPolyEffect(TCPOLYDESC*, const char*) {}

void PBAddSoundEffect(TCSNDDESC* desc, const char*) {
  if (!Passes(desc->mask_set, desc->mask_unset) || !Building()) return;
  CreateSoundEffect(desc);
}

void PBAddButtonEffect(TCBUTTONDESC* desc, const char*, int id) {
  if (!Passes(desc->mask_set, desc->mask_unset) || !Building()) return;
  // The file places buttons in window 0; buttons live in screen pixels.
  desc->x += B.origin_x;
  desc->y += B.origin_y;
  desc->tab_stop = 0;
  CreateButtonEffect(desc, B.current, id);
}

void PBStartScreen(int number, const char*, const char* layout, uint32_t mask_set, uint32_t mask_unset) {
  if (!Passes(mask_set, mask_unset)) {
    B.skipped++;
    B.shown = false;
    return;
  }
  // If screen 1 of 0 to 3 is left out, screen 2 becomes 1 and screen 3 becomes 2, so the numbers
  // stay without gaps.
  const int screen = number - B.skipped;
  // The last slot is the one RunBriefing displays during the parse, so no briefing screen may take
  // it.
  if (screen < 0 || screen >= TC_MAX_SCREENS - 1) {
    // Only screen numbers that fall back after skipped ones get here: that screen is left out.
    LOG_WARNING("Briefing: screen %d comes out as %d after the screens left out; it is dropped.", number, screen);
    B.shown = false;
    return;
  }
  B.shown = true;
  TelComStartScreen(screen);
  B.current = screen;
  TelComAddTitleBar(screen);
  // The title is added to each screen as it starts, so a title set later in the file reaches just
  // the screens after it.
  if (B.title_defined) {
    const int t = AllocEffect(TC_TEXT, 1, static_cast<uint8_t>(screen), EFFECT_NO_ID, 0);
    if (t >= 0) {
      TelComEffect& e = TCEffects[t];
      e.txt.font = BIG_BRIEFING_FONT;
      e.color = 0xC8C8C8;
      e.speed = 1.0f;
      e.x = 4;
      e.y = 2;
      e.width = 296;
      e.height = 78;
      e.start_delay = 0;
      e.alpha = 255;
      // Wrapping only breaks lines, so the title's length and some room holds it.
      const size_t size = std::strlen(B.title) + 10;
      // The empty parentheses zero the buffer. A failed allocation gives null, and the effect then
      // stays without text.
      e.text = new (std::nothrow) char[size]();
      if (e.text) grtext_WrapTextToWidth(B.title, e.text, 296, BIG_BRIEFING_FONT);
    }
  }
  if (layout && layout[0]) {
    // The description starts zeroed, so the layout image is placed at 0,0.
    TCBMPDESC d{};
    d.kind = 0;
    d.flags = TCBD_POSITION;
    std::snprintf(d.image, sizeof d.image, "%s", layout);
    CreateBitmapEffect(&d, B.current);
  }
}

void PBEndScreen() {
  // A screen that was left out was never started, so there is nothing to end.
  if (!B.shown) return;
  TelComEndScreen();
  B.current = -1;
}

// Each call closes the sound frame the call before it opened and opens a new one, which stays open
// while the parser works on. RunBriefing closes the last one.
bool PBFrameCallback() {
  if (B.first_frame)
    B.first_frame = false;
  else if (Sound_system.IsRunning())
    Sound_system.EndSoundFrame();
  Sound_system.BeginSoundFrame(TelComInGame != 0);
  // Taken before the frame runs, so a change of mode made during this frame is returned by the
  // next call; Escape below is returned at once.
  const bool leave = LeaveNote();
  Frame();
  if (TelComKeyHit(KEY_ESC)) {
    B.state->running = 0;
    return true;
  }
  return leave;
}

void PBSetTitle(const char* title) {
  B.title_defined = true;
  // A title longer than 99 characters is cut, and null becomes an empty title.
  std::snprintf(B.title, sizeof B.title, "%s", title ? title : "");
}

// Briefings come with missions: levels that are no number are ignored, the glitch is held to 0-1.
void PBSetStatic(float level) {
  if (std::isfinite(level) && level > 0) TelComStaticOn(level);
}

void PBSetGlitch(float level) {
  if (std::isfinite(level) && level > 0) TelComGlitchOn(std::min(level, 1.0f));
}

void PBAddVoice(const char*) {}

}  // namespace

// Replaces each tag, in any case, by a level number: on level 5, "#LEVELNUM#, then #nlevelnum#"
// becomes "5, then 6", and #PLEVELNUM# gives 4. A # that begins no tag is copied as it is. Without
// a tag the result is false and *out is left alone.
bool ParseForHotTags(const char* text, std::string* out) {
  if (!text) return false;
  std::string result;
  result.reserve(std::strlen(text) + 1);
  bool found = false;
  const int level = TelComLevelNumber();
  for (const char* p = text; *p;) {
    if (*p == '#') {
      const hot_tag* match = nullptr;
      for (const hot_tag& t : kHotTags)
        if (strncasecmp(p, t.tag, std::strlen(t.tag)) == 0) {
          match = &t;
          break;
        }
      if (match) {
        LOG_DEBUG("ParseForHotTags: Found Embedded HotTag: %s", match->tag);
        result += std::to_string(level + (match->id == 1 ? -1 : match->id == 2 ? 1 : 0));
        p += std::strlen(match->tag);
        found = true;
        continue;
      }
    }
    result += *p++;
  }
  if (!found) return false;
  *out = std::move(result);
  return true;
}

void RunBriefing(const char* filename, TelComState* state) {
  if (!cf_Exists(filename)) {
    // Clearing running here makes the caller see a missing briefing as one that was left.
    state->running = 0;
    return;
  }
  // Has to come before the parse, as the callbacks work on B and would otherwise go on with the
  // screen count and title of the previous briefing.
  B = builder_state{};
  B.state = state;
  B.origin_x = state->windows[0].left;
  B.origin_y = state->windows[0].top;
  BriefParseCallbacks cb;
  cb.AddTextEffect = PBAddTextEffect;
  cb.AddBmpEffect = PBAddBitmapEffect;
  cb.AddMovieEffect = PBAddMovieEffect;
  cb.AddBkgEffect = PBAddBkgEffect;
  cb.AddPolyEffect = PBAddPolyEffect;
  cb.AddSoundEffect = PBAddSoundEffect;
  cb.AddButtonEffect = PBAddButtonEffect;
  cb.StartScreen = PBStartScreen;
  cb.EndScreen = PBEndScreen;
  cb.LoopCallback = PBFrameCallback;
  cb.SetTitle = PBSetTitle;
  cb.SetStatic = PBSetStatic;
  cb.SetGlitch = PBSetGlitch;
  cb.AddVoice = PBAddVoice;
  CBriefParse parser;
  parser.SetCallbacks(cb);
  TelComFreeScreens(false);
  TelcomRenderSetScreen(TC_MAX_SCREENS - 1);
  const int result = parser.ParseBriefing(filename);
  // first_frame is false once a callback has run, and then one sound frame is still open.
  if (!B.first_frame && Sound_system.IsRunning()) Sound_system.EndSoundFrame();
  if (result == 0) {
    TelcomRenderSetScreen(0);
    for (bool stop = false; !stop;) {
      Sound_system.BeginSoundFrame(TelComInGame != 0);
      stop = LeaveNote();
      Frame();
      // The loop notices this on its next pass, so one more frame is drawn before it ends.
      if (TelComKeyHit(KEY_ESC)) state->running = 0;
      if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
    }
  }
  // Reached after a failed parse and an early exit too, so the screens are freed and static and
  // glitch turned off whichever way the briefing ended.
  TelComFreeScreens(true);
  TelComBuildTransitionScreen();
  TelcomRenderSetScreen(TC_MAX_SCREENS - 1);
  TelComStaticOff();
  TelComGlitchOff();
}
