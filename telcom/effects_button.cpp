// TelCom buttons' frame: the events input handling queued (focus on mouse entry, activation by kind),
// the flash phase and delay, scroll arrows lit while their text can scroll, and the piece set shown.
#include "platform/log.h"
#include "render/rend_draw.h"
#include "telcom/effects.h"

namespace {

// Carries out a click according to the button's kind. A scroll button only queues an event on its
// parent text, found by id on the same screen, so nothing scrolls until that text takes the event
// from its own queue. A parent that is not found is ignored.
void Activate(int effect) {
  const TelComEffect& e = TCEffects[effect];
  switch (e.button.button_type) {
    case TCB_UP:
    case TCB_DOWN: {
      const int parent = FindEffectById(e.button.parent_id, e.screen);
      if (parent != -1) SendEventToEffect(parent, e.button.button_type == TCB_UP ? TEVT_SCROLLUP : TEVT_SCROLLDOWN);
      break;
    }
    case TCB_NEXT: TelComSendEvent(TCEV_NEXTSCREEN, 0); break;
    case TCB_PREV: TelComSendEvent(TCEV_PREVSCREEN, 0); break;
    case TCB_QUIT: TelComSendEvent(TCEV_MAINMENU, 0); break;
    case TCB_CALLBACK:
      if (e.button.internal) e.button.internal(effect);
      break;
    case TCB_JUMP: TelComSendEvent(TCEV_GOTOSCREEN, e.button.jump_page); break;
    default: LOG_FATAL("Button: Invalid Button Type"); break;
  }
}

}  // namespace

void RenderButton(int effect, float frame_time, bool started) {
  if (effect < 0 || effect >= MAX_TCEFFECTS || TCEffects[effect].kind != TC_BUTTON || !started) return;
  TelComEffect& e = TCEffects[effect];
  bool lit = false, mouse_over = false;

  int event;
  while (PopEffectEvent(effect, &event)) {
    switch (event) {
      case TEVT_GAINFOCUS:
      case TEVT_LOSTFOCUS: break;
      case TEVT_MOUSEOVER:
        // With TCBF_GLOW alone, hovering is enough to light the button; with TCBF_MOUSEFOCUS as
        // well, it must also hold the focus.
        if ((e.mode & TCBF_GLOW) && (!(e.mode & TCBF_MOUSEFOCUS) || (e.focusable && e.has_focus))) {
          lit = true;
          mouse_over = true;
        }
        break;
      case TEVT_CLICKDOWN:
      case TEVT_HOLDDOWN:
      // click_type is not consulted here: each click event in the queue activates the button once.
      case TEVT_CLICKUP: Activate(effect); break;
      case TEVT_MOUSEENTER:
        if ((e.mode & TCBF_MOUSEFOCUS) && e.focusable && !e.has_focus) TelComSetFocus(effect);
        break;
      default: LOG_WARNING("Button: Recv'd Evt %d", event); break;
    }
  }

  e.clock += frame_time;
  // The clock restarts at 0 and drops the remainder, so with frames of 0.3 s the phase flips after
  // 1.2 s.
  if (e.clock > 1.0f) {
    e.button.flash_phase = !e.button.flash_phase;
    e.clock = 0.0f;
  }
  if (e.button.flash_phase && (e.mode & TCBF_FLASH)) lit = true;
  // A positive delay holds back the flash but not the mouse glow. The scroll arrow test comes
  // later, so the delay does not affect it.
  if (e.button.flash_delay > 0.0f) {
    e.button.flash_delay -= frame_time;
    if (e.button.flash_delay > 0.0f && !mouse_over) lit = false;
  }
  if (e.button.flash_phase && (e.button.button_type == TCB_UP || e.button.button_type == TCB_DOWN) &&
      e.button.parent_id >= 0) {
    const int parent = FindEffectById(e.button.parent_id, e.screen);
    if (parent != -1) {
      if (e.button.button_type == TCB_UP && TCEffects[parent].txt.scroll > 0) lit = true;
      if (e.button.button_type == TCB_DOWN && TCEffects[parent].txt.more_below == 1) lit = true;
    }
  }
  if (e.button.images[2] == -1) lit = false;

  // Index into pieces: bit 0 is the focus, bit 1 is lit.
  const int set = e.has_focus ? (lit ? 3 : 1) : (lit ? 2 : 0);
  const chunked_bitmap& pieces = e.button.pieces[set];
  if (pieces.pieces && pieces.pieces_across > 0 && pieces.pieces_down > 0)
    rend_DrawChunkedBitmap(&pieces, e.x + TelComJitterX, e.y + TelComJitterY, 255);
}
