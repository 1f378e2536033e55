// The cargo screen: the ship's shields and energy in percent and the weapons it carries, rebuilt
// every frame so the lines follow changes while the screen shows. Also the pieces every status
// screen shares: its background effects, its modal loop and its text lines.
#include <algorithm>
#include <cstdio>

#include "gamesound/hlsound.h"
#include "objects/object.h"
#include "platform/ddio.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "render/renderer.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"

namespace {

constexpr uint32_t kScreenColor = 0x311D96;
// The gap kept between a line's end and the right edge of window 0, as on its left.
constexpr int kRightMargin = 20;

struct cargo_section {
  const char* name;
  // Picks the case in CargoPrintSection. The kinds -1, 4 and 5 fall to its default, which adds no
  // line and takes no height.
  int kind;
};
constexpr cargo_section kSections[] = {{"Ship Status", -1}, {"Shields", 0},          {"Energy", 1},   {"Primaries", 2},
                                       {"Secondaries", 3},  {"Counter Measures", 4}, {"Inventory", 5}};
// The index is the weapon's bit in weapon_flags, so the order must not change. Entries 0 to 9 are
// listed as primaries; Concussion, at 10, is the first secondary.
constexpr const char* kWeaponNames[CARGO_WEAPONS] = {
    "Laser",  "Vauss",   "Microwave", "Plasma",        "Fusion",  "Super Laser",   "Mass Driver",
    "Napalm", "EMD Gun", "Omega",     "Concussion",    "Homing",  "Impact Mortar", "Smart",
    "Mega",   "Frag",    "Guided",    "Napalm Rocket", "Cyclone", "Black Shark",   "Yellow Flare"};

// Text origin and right edge of window 0, set by TelComCargo before it installs the callback that
// reads them.
int g_x0 = 0, g_y0 = 0, g_right = 0;

void CargoRenderCallback() {
  grtext_SetFont(game_font_table[BRIEFING_FONT]);
  TelComTextDrawState();
  TelComPrintLines(CargoLines(g_x0, g_y0, g_right));
  grtext_Render();
  grtext_Flush();
  // TelComTextDrawState switched the depth buffer off for the text; it goes back on for whatever
  // is drawn next.
  rend_SetZBufferState(1);
}

}  // namespace

void TelComTextDrawState() {
  grtext_SetAlpha(255);
  rend_SetLighting(LS_NONE);
  rend_SetColorModel(CM_MONO);
  rend_SetZBufferState(0);
  rend_SetAlphaType(3);
  rend_SetAlphaValue(255);
}

int TelComFontHeight(int font) { return grfont_GetHeight(game_font_table[font]); }

void TelComPrintLines(const std::vector<tc_line>& lines) {
  for (const tc_line& l : lines) {
    grtext_SetFont(game_font_table[l.font]);
    grtext_SetColor(static_cast<int32_t>(l.color));
    grtext_SetAlpha(l.alpha);
    grtext_Puts(l.x, l.y, l.text.c_str());
  }
}

// Covers the whole window with a plain rectangle that appears without delay. If no effect slot can
// be had, the window just goes without its fill.
void TelComAddWindowFill(int screen, int window) {
  const int e = AllocEffect(TC_RECTANGLE, static_cast<uint8_t>(window), static_cast<uint8_t>(screen), EFFECT_NO_ID, 0);
  if (e < 0) return;
  const tc_window& w = TelCom_state.windows[window];
  TCEffects[e].x = TCEffects[e].y = 0;
  TCEffects[e].width = w.right - w.left;
  TCEffects[e].height = w.bottom - w.top;
  TCEffects[e].color = kScreenColor;
  TCEffects[e].start_delay = 0;
}

void TelComAddTitleText(int screen, int window, int text, int left, int right, int top, int bottom) {
  TCTEXTDESC t{};
  t.kind = 0;
  t.font = BIG_BRIEFING_FONT;
  t.color = 0xFFFFFF;
  t.left = left;
  t.right = right;
  t.top = top;
  t.bottom = bottom;
  // The flags tell which of the fields set above are to be used.
  t.flags = TCTF_FONT | TCTF_COLOR | TCTF_BOX;
  CreateTextEffect(&t, TelComString(text), window, screen, EFFECT_NO_ID);
}

// Shared modal loop: it runs until s->running is no longer 1 or the mode has moved away from the
// given one. Esc, or the optional leave test, ends it by clearing running.
void TelComRunScreenLoop(TelComState* s, int mode, bool (*leave)()) {
  for (bool last = false; !last;) {
    Sound_system.BeginSoundFrame(TelComInGame != 0);
    // Decided before the events are handled, so one more full pass follows the change: if Esc
    // clears running in pass 3, pass 4 still handles events and draws, and then the loop ends.
    last = s->running != 1 || s->mode != mode;
    TelComHandleAllEvents(s);
    TelComDrawFrame(true, TC_TRANSITION_ON);
    TelComDefer();
    // Must come after TelComHandleAllEvents, which collects the key presses of this frame that
    // TelComKeyHit looks through.
    if (TelComKeyHit(KEY_ESC)) s->running = 0;
    if (leave && leave()) s->running = 0;
    if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
  }
}

// Also removes the frame callback, so a caller may free what its callback used only after this
// returns.
void TelComCloseScreen() {
  TelComFreeScreens(false);
  TelcomRenderSetScreen(TC_MAX_SCREENS - 1);
  TelComSetFrameCallback(nullptr);
}

// Any weapon or player number out of range counts as not carried, which also keeps the shift
// within the flag word.
bool CargoHasWeapon(int weapon) {
  if (weapon < 0 || weapon >= CARGO_WEAPONS || Player_num < 0 || Player_num >= MAX_PLAYERS) return false;
  return (Players[Player_num].weapon_flags >> weapon & 1) != 0;
}

// Appends the section's lines and returns the y for the next one, so a section that prints nothing
// leaves no gap.
int CargoPrintSection(int kind, int y, const char* name, int x0, std::vector<tc_line>* out, int right) {
  const int h = TelComFontHeight(BRIEFING_FONT);
  auto line = [&](int x, const std::string& text) { out->push_back({x, y, 0xFFFFFF, 255, BRIEFING_FONT, text}); };
  switch (kind) {
    case 0:
    case 1: {
      float value = 0;
      if (kind == 0 && Player_object) value = Player_object->shields;
      if (kind == 1 && Player_num >= 0 && Player_num < MAX_PLAYERS) value = Players[Player_num].energy;
      if (value < 0) value = 0;
      char pct[32];
      // The figure is cut, not rounded, and has no upper limit: 87.9 shows as 87% and 150 as 150%.
      // Negative values were raised to 0 above.
      std::snprintf(pct, sizeof pct, "%d%c", static_cast<int>(value / 100.0f * 100.0f), '%');
      line(x0 + 30, name);
      // A window narrower than 420 pixels past its margin would hide the figure's end under the
      // monitor's frame: there it ends a few pixels inside the window instead.
      int x = x0 + 400;
      if (right > 0) {
        grtext_SetFont(game_font_table[BRIEFING_FONT]);
        // With x0 at 30, right at 350 and a figure 40 pixels wide, x becomes 290 instead of 430.
        // It never moves left of the label's start. The font has to be set first because the width
        // is measured with it; a right of 0 keeps the fixed column.
        x = std::max(x0 + 30, std::min(x, right - kRightMargin - grtext_GetTextWidth(pct)));
      }
      line(x, pct);
      return y + h;
    }
    case 2:
    case 3:
      for (int w = kind == 2 ? 0 : 10; w < (kind == 2 ? 10 : CARGO_WEAPONS); w++)
        if (CargoHasWeapon(w)) {
          line(x0 + 30, kWeaponNames[w]);
          y += h;
        }
      return y;
    default: return y;
  }
}

std::vector<tc_line> CargoLines(int x0, int y0, int right) {
  std::vector<tc_line> out;
  int y = y0;
  for (const cargo_section& c : kSections) y = CargoPrintSection(c.kind, y, c.name, x0, &out, right);
  return out;
}

// The origin is stored before the callback goes in. No leave test is passed, so Esc is the exit
// key the loop itself checks.
bool TelComCargo(TelComState* s) {
  TelComStartScreen(0);
  TelComAddWindowFill(0, 0);
  TelComAddWindowFill(0, 1);
  g_x0 = s->windows[0].left + 20;
  g_y0 = s->windows[0].top + 10;
  g_right = s->windows[0].right;
  TelComAddTitleText(0, 1, 315, 75, 380, 2, 50);
  TelComEndScreen();
  TelcomRenderSetScreen(0);
  TelComSetFrameCallback(CargoRenderCallback);
  TelComRunScreenLoop(s, TCSM_CARGO);
  TelComCloseScreen();
  return true;
}
