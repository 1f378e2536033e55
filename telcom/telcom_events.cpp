// The TelCom's events and input, once per frame of every TelCom screen: pacing, the TelCom event
// queue, Shift+Esc, the watched keys from the key queue, the system keys of the menus, the mouse
// with the power button and the buttons of the screen on show, and from play a network game's
// frame and the music.
#include <cmath>
#include <cstring>

#include "common/game_mode.h"
#include "platform/ddio.h"
#include "platform/log.h"
#include "platform/timer.h"
#include "player/player.h"
#include "sound/music.h"
#include "telcom/effects.h"
#include "telcom/telcom_local.h"
#include "view/screen_mode.h"

// A key's index here is also its number in the watched enum and its bit in key_mask. A change of
// order has to be made in all three, including masks written as plain numbers.
const int32_t TelComWatchedKeys[TC_NUM_KEYS] = {KEY_TAB,   KEY_UP,    KEY_DOWN,
                                                KEY_LEFT,  KEY_RIGHT, KEY_ENTER,
                                                KEY_SPACE, KEY_Q,     KEY_F1,
                                                KEY_F2,    KEY_F3,    KEY_PRINT_SCREEN,
                                                KEY_1,     KEY_2,     KEY_3,
                                                KEY_4,     KEY_5,     KEY_6,
                                                KEY_7,     KEY_8,     KEY_SHIFTED | KEY_TAB};

int32_t TelComMouseX = 0, TelComMouseY = 0, TelComHoverButton = -1;
int32_t TelComKeyF1Toggle = 0, TelComKeyF2Request = 0, TelComKeyF3Request = 0, TelComMarkerKey = 0;

namespace {

// Seconds aimed at between two event passes, which holds the terminal to about 25 frames a second.
constexpr double kEventPace = 0.04;

enum watched : int {
  K_TAB = 0,
  K_UP = 1,
  K_DOWN = 2,
  K_LEFT = 3,
  K_RIGHT = 4,
  K_ENTER = 5,
  K_SPACE = 6,
  K_Q = 7,
  K_F1 = 8,
  K_F2 = 9,
  K_F3 = 10,
  K_PRINT = 11,
  K_DIGIT1 = 12,
  K_DIGIT8 = 19,
  K_SHIFT_TAB = 20,
};

double g_event_clock = 0;
float g_event_frame_time = 0;

// The key codes (with their modifiers) popped from the key queue in this frame: a tap that went
// down and up between two frames is there though no key is down any more.
int g_frame_keys[KEY_QUEUE_SIZE];
int g_frame_key_count = 0;

struct system_event {
  int32_t event, a, b;
};
system_event g_system_events[TC_MAX_EVENTS] = {};
// A free slot has event -1, but static storage starts at 0, which would read as a queue full of
// event 0. This flag makes the first use clear the slots.
bool g_system_events_ready = false;

// Node of a list in the order the keys were added; count is the number of presses in the current
// frame.
struct system_key {
  int32_t count, key_code, event;
  system_key* next;
};
system_key* g_system_keys = nullptr;

void EnsureSystemQueue() {
  if (!g_system_events_ready) {
    TelComClearSystemEvents();
    g_system_events_ready = true;
  }
}

// Relies on the text kinds being numbered in one unbroken run from TC_TEXT to TC_TEXT_FADE.
bool IsText(const TelComEffect& e) { return e.kind >= TC_TEXT && e.kind <= TC_TEXT_FADE; }

// The screen's effect after (or before) e in list order, wrapping at the ends.
int Step(int e, int screen, bool forward) {
  if (forward) {
    const int n = TCEffects[e].next;
    return n != -1 ? n : TCScreenHeads[screen];
  }
  // The list's head has no predecessor, so stepping back from it walks to the tail. The result is
  // -1 only for an empty screen.
  const int p = TCEffects[e].prev;
  if (p != -1) return p;
  int last = TCScreenHeads[screen];
  while (last != -1 && TCEffects[last].next != -1) last = TCEffects[last].next;
  return last;
}

// Moves the focus to the next or previous focusable effect of the screen. If nothing has the focus
// yet, the first focusable one gets it, whatever the direction.
void MoveFocus(int screen, bool forward) {
  if (screen < 0 || screen >= TC_MAX_SCREENS) return;
  int first = -1, focused = -1;
  for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next) {
    if (!TCEffects[i].focusable) continue;
    if (first == -1) first = i;
    if (TCEffects[i].has_focus) {
      focused = i;
      break;
    }
  }
  if (focused == -1) {
    if (first != -1) {
      SendEventToEffect(first, TEVT_GAINFOCUS);
      TCEffects[first].has_focus = 1;
      TCScreenHasFocus[screen] = 1;
    }
    return;
  }
  // The steps wrap around, so the search comes back to the focused effect when no other one can
  // take the focus, and nothing changes then.
  int next = Step(focused, screen, forward);
  while (next != focused && next != -1 && !TCEffects[next].focusable) next = Step(next, screen, forward);
  if (next == focused || next == -1) return;
  // Both flags change before any event goes out, so a handler already finds the new state. An
  // effect with TCBF_FOCUSACTIVATE is also clicked as the focus reaches it.
  TCEffects[focused].has_focus = 0;
  TCEffects[next].has_focus = 1;
  SendEventToEffect(next, TEVT_GAINFOCUS);
  if (TCEffects[next].mode & TCBF_FOCUSACTIVATE) SendEventToEffect(next, TEVT_CLICKDOWN);
  SendEventToEffect(focused, TEVT_LOSTFOCUS);
}

int FocusedEffect(int screen) {
  if (screen < 0 || screen >= TC_MAX_SCREENS) return -1;
  for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next)
    if (TCEffects[i].has_focus) return i;
  return -1;
}

// Checks the range as well, so callers can pass the active screen minus one or an event's
// parameter as it comes.
bool ScreenReady(int n) { return n >= 0 && n < TC_MAX_SCREENS && TelCom_state.screen_status[n] == TCSS_READY; }

void HandleEvent(TelComState* s, const TelComEvent& ev) {
  switch (ev.type) {
    case TCEV_MAINMENU: s->mode = TCS_MAIN_MENU; break;
    case TCEV_NEXTSCREEN: {
      const int n = TelComActiveScreen + 1;
      // A screen past the end counts as empty. One that is neither ready nor empty is ignored, so
      // the request has no effect until that screen is ready.
      const uint8_t status = n < TC_MAX_SCREENS ? s->screen_status[n] : TCSS_EMPTY;
      if (status == TCSS_READY)
        TelcomRenderSetScreen(n);
      else if (status == TCSS_EMPTY && s->mode == TCSM_BRIEFING && !TelComInGame)
        s->running = 0;  // a pre-level briefing ends after its last screen
      break;
    }
    case TCEV_PREVSCREEN:
      if (ScreenReady(TelComActiveScreen - 1)) TelcomRenderSetScreen(TelComActiveScreen - 1);
      break;
    case TCEV_GOTOSCREEN:
      if (ScreenReady(ev.parameter)) TelcomRenderSetScreen(ev.parameter);
      break;
    case TCEV_SCREENSHOT:
      LOG_INFO("Taking Screenshot");
      TakeScreenshot();
      break;
    case TCEV_KEYPRESS: TelComHandleKeyPress(ev.parameter, true, TelComActiveScreen); break;
    default: LOG_WARNING("TelCom System Warning: Unhandled event %d", ev.type); break;
  }
}

// Hot spot 1 is the power button. It is treated as a rectangle: the ends of its first run serve
// for all of its scanlines.
bool InPowerButton(int x, int y) {
  if (TelComHotspotMap.count < 2 || TelComHotspotMap.hotspots.size() < 2) return false;
  const HotSpot& h = TelComHotspotMap.hotspots[1];
  if (h.runs.empty()) return false;  // an empty hot spot is never hit
  return x >= h.runs[0].start_x && x <= h.runs[0].end_x && y >= h.first_scanline &&
         y <= h.first_scanline + h.scanline_count;
}

void MusicStep() {
  if (!KSMusicIsOn()) return;
  music_frame_info info{};
  info.frame_time = g_event_frame_time;
  KSMusicDoFrame(&info);
}

}  // namespace

// Called before a screen's frames begin, this keeps time spent elsewhere out of the next frame
// time and drops key presses left from earlier.
void TelComResetEventClock() {
  g_event_clock = TelComNow();
  g_frame_key_count = 0;
}

// Looks at the keys held now, then at those collected for this frame, so a quick tap is not
// missed.
bool TelComKeyHit(int combo) {
  if (ddio_CheckKeyCombo(combo)) return true;
  constexpr int MODIFIERS = KEY_SHIFTED | KEY_ALTED | KEY_CTRLED;
  for (int n = 0; n < g_frame_key_count; n++) {
    const int code = g_frame_keys[n];
    // The modifiers asked for must be present, but extra ones are ignored: Shift+Esc also matches
    // a plain KEY_ESC, while plain Esc does not match Shift+Esc.
    if ((code & 0xff) == (combo & 0xff) && (code & combo & MODIFIERS) == (combo & MODIFIERS)) return true;
  }
  return false;
}

// The order of the numbered steps matters. Keys are collected before anything tests them, and the
// mouse steps need the held time left by the previous frame.
void TelComHandleAllEvents(TelComState* s) {
  // 1. Pacing: the time read before sleeping becomes the kept time.
  const double now = TelComNow();
  // With the clock at 10.00 and now at 10.01, this sleeps for about 30 milliseconds.
  if (g_event_clock + kEventPace > now) timer_SleepMs(static_cast<int>((g_event_clock + kEventPace - now) * 1000.0));
  g_event_frame_time = static_cast<float>(now - g_event_clock);
  g_event_clock = now;

  // 2. Events, also those queued while handling.
  TelComEvent ev;
  while (TelComGetEvent(&ev)) HandleEvent(s, ev);

  // The presses since the last frame, also those whose key is up again by now.
  g_frame_key_count = 0;
  // Empties the queue completely even when the array is full; the surplus is dropped instead of
  // turning up a frame late.
  for (int code = ddio_PopKey(); code != 0; code = ddio_PopKey())
    if (g_frame_key_count < KEY_QUEUE_SIZE) g_frame_keys[g_frame_key_count++] = code;

  // 3. Shift+Esc.
  if (TelComKeyHit(KEY_SHIFTED | KEY_ESC)) {
    // Only this way out sets the aborted flag; the plain Esc of the screen loop just stops the
    // run.
    TelComAborted = 1;
    s->running = 0;
  }

  // 4. Watched keys from the key queue.
  bool seen[TC_NUM_KEYS] = {};
  for (system_key* k = g_system_keys; k; k = k->next) k->count = 0;
  for (int n = 0; n < g_frame_key_count; n++) {
    const int code = g_frame_keys[n];
    for (system_key* k = g_system_keys; k; k = k->next)
      if (k->key_code == code) k->count++;
    for (int i = 0; i < TC_NUM_KEYS; i++) {
      // The code is compared with its modifiers, so Shift+Tab does not also count as Tab.
      if (s->keys[i] != code) continue;
      // The key counts as pressed only if it was not down in the last pass. A repeating key thus
      // gives true once and then false, until a frame without its code clears key_down below.
      TelComHandleKeyPress(i, s->key_down[i] == 0, TelComActiveScreen);
      s->key_down[i] = 1;
      seen[i] = true;
    }
  }
  for (int i = 0; i < TC_NUM_KEYS; i++)
    if (!seen[i]) s->key_down[i] = 0;

  // 5. The first system key counted sends its event.
  for (system_key* k = g_system_keys; k; k = k->next)
    if (k->count) {
      // At most one event goes out per frame, however many keys were counted; the key added first
      // wins.
      TelCom_SendSystemEvent(k->event);
      break;
    }

  // 6. The mouse; a wheel step counts once.
  int x = 0, y = 0;
  const uint32_t buttons = ddio_GetMousePos(&x, &y);
  TelComMouseX = x;
  TelComMouseY = y;
  // Up to the end of step 8, mouse_held_time is still last frame's value. Not pressed with a time
  // above 0 is therefore a release, and pressed with a time of 0 is a new press. Step 7 has to run
  // before step 8 resets it.
  const bool pressed = (buttons & (MOUSE_LB | MOUSE_MB | MOUSE_RB | MOUSE_B4 | MOUSE_B6 | MOUSE_B7)) != 0;

  // 7. The power button acts on release.
  if (!pressed && s->mouse_held_time > 0 && InPowerButton(x, y)) s->running = 0;

  // 8. The buttons of the screen on show.
  const int hit = TelComActiveScreen >= 0 ? FindButtonAt(x, y, TelComActiveScreen) : -1;
  if (hit != -1) {
    // Entering is reported once, when the button under the mouse changes; the mouse-over event
    // below is sent every frame.
    if (hit != TelComHoverButton) {
      SendEventToEffect(hit, TEVT_MOUSEENTER);
      TelComHoverButton = hit;
    }
    SendEventToEffect(hit, TEVT_MOUSEOVER);
    const TelComEffect& b = TCEffects[hit];
    if (pressed) {
      // A hold-down button fires every frame, a click-down button only in the first frame of the
      // press. The held time also grows away from buttons, so a press begun elsewhere and dragged
      // here sends no click-down, though its release can still send a click-up.
      if (b.button.click_type == TCC_HOLDDOWN) SendEventToEffect(hit, TEVT_HOLDDOWN);
      if (b.button.click_type == TCC_CLICKDOWN && s->mouse_held_time == 0) SendEventToEffect(hit, TEVT_CLICKDOWN);
      s->mouse_held_time += TelComFrameTime;
    } else {
      if (b.button.click_type == TCC_CLICKUP && s->mouse_held_time > 0) SendEventToEffect(hit, TEVT_CLICKUP);
      s->mouse_held_time = 0;
    }
  } else {
    // Forgetting the button makes the mouse entering it again count as a new entry.
    TelComHoverButton = -1;
    s->mouse_held_time = pressed ? s->mouse_held_time + TelComFrameTime : 0;
  }

  // 9. From play: a network game runs on, and so does the music.
  if (TelComInGame) {
    if (NetworkGame()) {
      // Tested before and after the game frame: no frame is run for a level that has already
      // ended, and the frame itself may end it.
      if (Network_level_ended) {
        s->mode = TCS_MAIN_MENU;
        s->running = 0;
      } else {
        TelComGameFrame();
        if (Network_level_ended) {
          s->mode = TCS_MAIN_MENU;
          s->running = 0;
        }
      }
    }
    MusicStep();
  }
}

// Acts on a watched key by its index, if its bit in key_mask is set. The limit of 32 keeps the
// shift within the mask. pressed is false for a repeat, which only the hold-down buttons and the
// digits respond to.
void TelComHandleKeyPress(int index, bool pressed, int screen) {
  if (index < 0 || index >= 32 || !(TelCom_state.key_mask & (1 << index))) return;
  if (index > K_SHIFT_TAB) {
    LOG_WARNING("TelCom Warning: Keypressed not valid");
    return;
  }
  switch (index) {
    case K_TAB:
      if (pressed) MoveFocus(screen, true);
      break;
    case K_SHIFT_TAB:
      if (pressed) MoveFocus(screen, false);
      break;
    case K_UP:
    case K_DOWN: {
      if (!pressed) break;
      int target = FocusedEffect(screen);
      if (target == -1) break;
      // A focused button passes the scrolling to the effect named by its parent_id; events are
      // sent only if that is a text.
      if (TCEffects[target].kind == TC_BUTTON) target = FindEffectById(TCEffects[target].button.parent_id, screen);
      if (target != -1 && IsText(TCEffects[target]))
        SendEventToEffect(target, index == K_UP ? TEVT_SCROLLUP : TEVT_SCROLLDOWN);
      break;
    }
    case K_LEFT:
      if (pressed) TelComSendEvent(TCEV_PREVSCREEN, 0);
      break;
    case K_RIGHT: {
      const int n = TelComActiveScreen + 1;
      // Needs a next screen that is not empty, so Right cannot end a briefing. Space sends the
      // event without this test and can.
      if (pressed && n < TC_MAX_SCREENS && TelCom_state.screen_status[n] != TCSS_EMPTY)
        TelComSendEvent(TCEV_NEXTSCREEN, 0);
      break;
    }
    case K_ENTER:
      if (screen < 0 || screen >= TC_MAX_SCREENS) break;
      for (int i = 0; i < MAX_TCEFFECTS; i++) {
        const TelComEffect& e = TCEffects[i];
        if (e.kind != TC_BUTTON || e.screen != screen || !e.has_focus) continue;
        // Enter keeps firing a hold-down button while the key repeats; other buttons are clicked
        // once per press.
        if (e.button.click_type == TCC_HOLDDOWN)
          SendEventToEffect(i, TEVT_HOLDDOWN);
        else if (pressed)
          SendEventToEffect(i, TEVT_CLICKDOWN);
        break;
      }
      break;
    case K_SPACE:
      if (pressed) TelComSendEvent(TCEV_NEXTSCREEN, 0);
      break;
    case K_Q:
      if (pressed) TelComSendEvent(TCEV_MAINMENU, 0);
      break;
    case K_F1:
      if (pressed) TelComKeyF1Toggle = 1 - TelComKeyF1Toggle;
      break;
    case K_F2:
      if (pressed) TelComKeyF2Request = 1;
      break;
    case K_F3:
      if (pressed) TelComKeyF3Request = 1;
      break;
    case K_PRINT:
      if (pressed) TelComSendEvent(TCEV_SCREENSHOT, 0);
      break;
    default:
      if (index >= K_DIGIT1 && index <= K_DIGIT8 && Player_num >= 0 && Player_num < MAX_PLAYERS &&
          index - K_DIGIT1 < Players[Player_num].num_markers)
        TelComMarkerKey = index - K_DIGIT1;
      break;
  }
}

void TelComEnableKey(int index, bool enable) {
  if (index < 0 || index >= TC_NUM_KEYS) return;
  if (enable)
    TelCom_state.key_mask |= 1 << index;
  else
    TelCom_state.key_mask &= ~(1 << index);
}

// Uses the first free slot. The used slots are always packed at the front, so this is the end of
// the queue; when it is full the event is logged and lost.
void TelCom_SendSystemEvent(int event) {
  EnsureSystemQueue();
  for (system_event& e : g_system_events)
    if (e.event == -1) {
      e = {event, -1, -1};
      return;
    }
  LOG_WARNING("Warning: TelCom System Event Queue Overflow");
}

// Takes the oldest event, or returns false if there is none. A null pointer discards the event.
bool TelCom_GetSystemEvent(int* event) {
  EnsureSystemQueue();
  if (g_system_events[0].event == -1) return false;
  if (event) *event = g_system_events[0].event;
  // Moving the rest down keeps the used slots at the front, which both the test above and the
  // sending depend on.
  std::memmove(g_system_events, g_system_events + 1, sizeof(system_event) * (TC_MAX_EVENTS - 1));
  g_system_events[TC_MAX_EVENTS - 1] = {-1, -1, -1};
  return true;
}

void TelComClearSystemEvents() {
  for (system_event& e : g_system_events) e = {-1, -1, -1};
  g_system_events_ready = true;
}

// Adds at the tail, so earlier keys keep their precedence. The list owns its nodes until
// TelComClearSystemKeys deletes them.
void TelComAddSystemKey(int key_code, int event) {
  system_key** at = &g_system_keys;
  while (*at) at = &(*at)->next;
  *at = new system_key{0, key_code, event, nullptr};
}

void TelComClearSystemKeys() {
  while (g_system_keys) {
    system_key* next = g_system_keys->next;
    delete g_system_keys;
    g_system_keys = next;
  }
}
