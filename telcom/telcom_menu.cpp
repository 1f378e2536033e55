// The TelCom's main menu over the game: buttons for the level's briefing, the automap and the level
// goals; a choice sets the mode and the TelCom loop runs that screen, then comes back here.
#include <cstdio>

#include "gamesound/hlsound.h"
#include "platform/ddio.h"
#include "render/gamefont.h"
#include "render/grtext.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"

namespace {

constexpr int kEntries = 4;
// Event ids for the arrow keys: registered with TelComAddSystemKey below and compared in the loop,
// so both places have to use the same pair.
constexpr int kMenuDown = 19, kMenuUp = 20;

// One row of the menu. An entry that is not offered has enabled 0, button -1 and the menu's own
// mode as its target.
struct menu_entry {
  uint8_t enabled;
  int32_t button;
  int32_t target;
  char text[128];
};
menu_entry g_entries[kEntries];
// Effect number of the button that was clicked, -1 while there is none. The loop compares it with
// each entry's button, so it is not an index into g_entries.
int32_t g_choice = -1;

void Chosen(int effect) { g_choice = effect; }

// The loop stops before the last screen, TC_MAX_SCREENS - 1, because that is the one the menu
// switches to when it leaves.
void FreeMenuScreens() {
  for (int i = 0; i < TC_MAX_SCREENS - 1; i++)
    if (TelCom_state.screen_status[i] != TCSS_EMPTY) {
      FreeScreenEffects(i);
      TelCom_state.screen_status[i] = TCSS_EMPTY;
    }
}

// Runs as the frame callback. k counts only the enabled entries, just as offered does for the
// buttons, so each label stays on its button: with entries 0 and 3 enabled the labels sit at top +
// 75 and top + 125, their buttons at top + 60 and top + 110.
void DrawEntries() {
  const tc_window w = TelCom_state.windows[0];
  grtext_SetFont(game_font_table[BIG_BRIEFING_FONT]);
  grtext_SetColor(0xFFFFFF);
  grtext_SetAlpha(255);
  int k = 0;
  for (const menu_entry& e : g_entries)
    if (e.enabled) grtext_Printf(w.left + 139, w.top + 75 + 50 * k++, "%s", e.text);
}

}  // namespace

bool TelComRunMainMenu(TelComState* s) {
  g_choice = -1;
  FreeMenuScreens();
  static const int kStrings[kEntries] = {693, 694, 695, 405};
  static const int kTargets[kEntries] = {TCSM_BRIEFING, TCS_MAIN_MENU, TCSM_AUTOMAP, TCSM_GOALS};
  TelComStartScreen(0);
  TCBMPDESC bg{};
  bg.flags = TCBD_POSITION;
  std::snprintf(bg.image, sizeof bg.image, "%s", "TelComMainMenu.bgf");
  CreateBitmapEffect(&bg, 0);
  const char* briefing = TelComLevelBriefing();
  int offered = 0;
  for (int i = 0; i < kEntries; i++) {
    menu_entry& e = g_entries[i];
    bool on = false;
    if (i == 0) on = briefing && briefing[0];
    if (i == 2 || i == 3) on = TelComInGame != 0;
    e.enabled = on ? 1 : 0;
    e.target = on ? kTargets[i] : TCS_MAIN_MENU;
    std::snprintf(e.text, sizeof e.text, "%s", TelComString(kStrings[i]));
    e.button = -1;
    if (!on) continue;
    TCBUTTONDESC d{};
    std::snprintf(d.filename, sizeof d.filename, "%s", "TelComMenuButton.bgf");
    for (char* f : {d.filename_focus, d.flash_filename, d.flash_filename_focus})
      std::snprintf(f, TC_NAME_LEN, "%s", "TelComMenuButtonGlow.bgf");
    d.x = s->windows[0].left + 99;
    d.y = s->windows[0].top + 60 + 50 * offered++;
    d.flags = TCBF_GLOW | TCBF_MOUSEFOCUS;
    d.internal = Chosen;
    d.flash_time = 0.0f;
    d.button_type = TCB_CALLBACK;
    d.click_type = TCC_CLICKUP;
    d.flasher = 1;
    d.tab_stop = 1;
    e.button = CreateButtonEffect(&d, 0, EFFECT_NO_ID);
  }
  // With nothing to choose, the loop below still draws one frame and then ends.
  if (offered == 0) s->running = 0;
  TelComAddTitleBar(0);
  TCTEXTDESC t{};
  t.kind = 0;
  t.font = BIG_BRIEFING_FONT;
  t.color = 0xFFFFFF;
  t.left = 65;
  t.right = 380;
  t.top = 2;
  t.bottom = 50;
  t.flags = TCTF_FONT | TCTF_COLOR | TCTF_BOX;
  CreateTextEffect(&t, TelComString(174), 1, 0, EFFECT_NO_ID);
  TelComEndScreen();
  TelComSetFrameCallback(DrawEntries);
  TelcomRenderSetScreen(0);
  TelComClearSystemKeys();
  TelComAddSystemKey(KEY_DOWN, kMenuDown);
  TelComAddSystemKey(KEY_UP, kMenuUp);
  TelComClearSystemEvents();

  for (bool done = false; !done;) {
    Sound_system.BeginSoundFrame(TelComInGame != 0);
    // Tested before the events are handled, so a click taken in one pass ends the loop in the
    // next: that pass sets the mode and draws a last frame.
    done = !(s->running == 1 && g_choice == -1 && s->mode == TCS_MAIN_MENU);
    if (g_choice != -1)
      for (const menu_entry& e : g_entries)
        if (e.enabled && e.button == g_choice) s->mode = e.target;
    TelComHandleAllEvents(s);
    int ev;
    while (TelCom_GetSystemEvent(&ev)) {
      if (ev == kMenuDown) TelComSendEvent(TCEV_KEYPRESS, 0);
      if (ev == kMenuUp) TelComSendEvent(TCEV_KEYPRESS, 20);
    }
    TelComDrawFrame(true, TC_TRANSITION_ON);
    TelComDefer();
    if (TelComKeyHit(KEY_ESC)) s->running = 0;
    if (Sound_system.IsRunning()) Sound_system.EndSoundFrame();
  }
  TelComClearSystemKeys();
  FreeMenuScreens();
  // The menu's screens are gone by now, so the untouched last screen is shown and the callback is
  // removed; otherwise DrawEntries would go on drawing its labels over whatever screen follows.
  TelComBuildScreen = -1;
  TelcomRenderSetScreen(TC_MAX_SCREENS - 1);
  TelComSetFrameCallback(nullptr);
  return true;
}
