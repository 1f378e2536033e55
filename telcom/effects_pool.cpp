// The TelCom effect pool: allocation into the per-screen lists with buttons at the tail, freeing with
// the focus hand-over, the per-effect event queues and the look-ups the input handling uses.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/log.h"
#include "sound/movie.h"
#include "telcom/effects.h"

TelComEffect TCEffects[MAX_TCEFFECTS];
// Static storage starts these at 0, which would name effect 0 rather than an empty list.
// InitEffects must therefore run before the first AllocEffect.
int32_t TCScreenHeads[TC_MAX_SCREENS];
uint8_t TCScreenHasFocus[TC_MAX_SCREENS];

namespace {

bool ValidEffect(int effect) { return effect >= 0 && effect < MAX_TCEFFECTS && TCEffects[effect].kind != TC_NONE; }

void ClearEvents(TelComEffect& e) {
  // Empty slots need -1 because 0 is a real event, TEVT_GAINFOCUS.
  for (tc_effect_event& ev : e.events) ev = {-1, {0, 0}};
}

void FreeChunks(chunked_bitmap* c) {
  // A zero size marks pieces that were never cut. Resetting the struct afterwards makes a second
  // call do nothing.
  if (c->width != 0 || c->height != 0) bm_FreeChunkedBitmap(c);
  *c = {};
}

void FreeHandle(int* handle) {
  // Both 0 and -1 stand for no bitmap, so neither reaches bm_FreeBitmap.
  if (*handle > 0) {
    bm_FreeBitmap(*handle);
    *handle = -1;
  }
}

// Keeps each list in two runs: other effects in order of creation, then buttons in order of
// creation. Adding text B to a list of text A and button X gives A, B, X; adding button Y then
// gives A, B, X, Y. The record's kind must be set before the call.
void Link(int n, int screen) {
  TelComEffect& e = TCEffects[n];
  int head = TCScreenHeads[screen];
  if (head == -1) {
    TCScreenHeads[screen] = n;
    e.prev = e.next = -1;
    return;
  }
  int last = head;
  while (TCEffects[last].next != -1) last = TCEffects[last].next;
  if (e.kind == TC_BUTTON) {
    TCEffects[last].next = n;
    e.prev = last;
    e.next = -1;
    return;
  }
  // The list holds only buttons, so the new effect becomes the head.
  if (TCEffects[head].kind == TC_BUTTON) {
    e.prev = -1;
    e.next = head;
    TCEffects[head].prev = n;
    TCScreenHeads[screen] = n;
    return;
  }
  // After the last effect that is not a button.
  int after = head;
  // Stopping at the first button is enough, because no other kind can follow one.
  while (TCEffects[after].next != -1 && TCEffects[TCEffects[after].next].kind != TC_BUTTON)
    after = TCEffects[after].next;
  e.prev = after;
  e.next = TCEffects[after].next;
  if (e.next != -1) TCEffects[e.next].prev = n;
  TCEffects[after].next = n;
}

}  // namespace

void InitEffects() {
  for (TelComEffect& e : TCEffects) {
    e = TelComEffect{};
    e.kind = TC_NONE;
    e.window = 0xFF;
    e.screen = 0xFF;
    e.id = EFFECT_NO_ID;
    e.text = nullptr;
    ClearEvents(e);
    e.prev = e.next = -1;
  }
  for (int i = 0; i < TC_MAX_SCREENS; i++) {
    TCScreenHeads[i] = -1;
    TCScreenHasFocus[i] = 0;
  }
}

int AllocEffect(uint8_t kind, uint8_t window, uint8_t screen, int32_t id, uint8_t focusable) {
  // Screens and windows index fixed tables; briefings decide both, so out-of-range ones are refused.
  if (screen >= TC_MAX_SCREENS || window > 1 || kind == TC_NONE) return -1;
  // The lowest free record is taken, so a freed index is soon reused. An index kept after its
  // effect was freed may name a different one.
  int n = 0;
  while (n < MAX_TCEFFECTS && TCEffects[n].kind != TC_NONE) n++;
  if (n == MAX_TCEFFECTS) return -1;

  TelComEffect& e = TCEffects[n];
  e = TelComEffect{};
  e.kind = kind;
  e.window = window;
  e.screen = screen;
  e.id = id;
  e.focusable = focusable;
  e.has_focus = 0;
  // The first focusable effect of a screen gets the focus at once, without a TEVT_GAINFOCUS event.
  if (focusable && !TCScreenHasFocus[screen]) {
    e.has_focus = 1;
    TCScreenHasFocus[screen] = 1;
  }
  Link(n, screen);

  e.text = nullptr;
  e.mode = 0;
  e.x = e.y = e.width = e.height = 0;
  e.color = 0x00FF00;
  e.speed = 1.0f;
  e.alpha = 0.0f;
  e.clock = 0.0f;
  e.start_delay = 0.0f;
  // Needed after the wipe above, which leaves every event code at 0 and would read as five queued
  // focus events.
  ClearEvents(e);

  switch (kind) {
    case TC_TEXT:
    case TC_TEXT_TYPE:
    case TC_TEXT_FADE: e.txt = {0.0f, 0, 0, 0, 0}; break;
    case TC_BMP_STATIC:
    case TC_BMP_BLUR:
    case TC_BMP_SCANLINE:
    case TC_BMP_INVERT:
    case TC_BMP_STRETCH:
      // -1 means not loaded yet; the creation functions replace it with a handle or 0.
      e.bmp.work = -1;
      e.bmp.level = 0.0f;
      e.bmp.tiles = nullptr;
      e.bmp.tile_count = 0;
      e.bmp.image = -1;
      e.bmp.pieces = {};
      break;
    case TC_MOVIE: e.movie = {nullptr, nullptr, TC_MOVIE_FPS}; break;
    case TC_POLYMODEL:
      for (float& v : e.poly.values) v = 0.0f;
      e.poly.orient = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
      e.poly.model = -1;
      break;
    case TC_SOUND: e.sound = {0, -1}; break;
    case TC_BUTTON:
      e.button.flash_phase = 0;
      e.button.click_type = TCC_CLICKUP;
      e.button.button_type = TCB_NEXT;
      e.button.sibling_id = -1;
      e.button.parent_id = -1;
      e.button.internal = nullptr;
      e.button.jump_page = 0;
      e.button.flash_delay = 0.0f;
      for (int& h : e.button.images) h = -1;
      for (chunked_bitmap& c : e.button.pieces) c = {};
      break;
    default: break;
  }
  return n;
}

void FreeEffect(int effect) {
  if (!ValidEffect(effect)) return;
  TelComEffect& e = TCEffects[effect];
  const int screen = e.screen;

  // Unlinking comes before the focus hand-over, so the search below cannot pick the effect being
  // freed.
  if (e.prev == -1)
    TCScreenHeads[screen] = e.next;
  else
    TCEffects[e.prev].next = e.next;
  if (e.next != -1) TCEffects[e.next].prev = e.prev;
  e.prev = e.next = -1;

  delete[] e.text;
  e.text = nullptr;

  if (e.has_focus) {
    // The focus passes on silently: the screen is being taken apart or rebuilt.
    e.has_focus = 0;
    e.focusable = 0;
    TCScreenHasFocus[screen] = 0;
    // Starts from the head, so other effects are preferred to buttons. If nothing is focusable,
    // the screen's focus flag stays 0.
    for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next) {
      if (TCEffects[i].focusable) {
        TCEffects[i].has_focus = 1;
        TCScreenHasFocus[screen] = 1;
        break;
      }
    }
  }

  switch (e.kind) {
    case TC_TEXT_TYPE: TelcomStopSound(TCSND_TYPING); break;
    case TC_BMP_STATIC:
    case TC_BMP_BLUR:
    case TC_BMP_SCANLINE:
    case TC_BMP_INVERT:
    case TC_BMP_STRETCH:
      FreeHandle(&e.bmp.image);
      FreeHandle(&e.bmp.work);
      if (e.bmp.tiles) {
        // tile_count must still match the array here; it is cleared only after this loop.
        for (int i = 0; i < e.bmp.tile_count; i++) FreeHandle(&e.bmp.tiles[i]);
        delete[] e.bmp.tiles;
        e.bmp.tiles = nullptr;
      }
      e.bmp.tile_count = 0;
      FreeChunks(&e.bmp.pieces);
      break;
    case TC_MOVIE:
      if (e.movie.sequence) EndMovieSequence(e.movie.sequence);
      e.movie.sequence = nullptr;
      delete[] e.movie.filename;
      e.movie.filename = nullptr;
      break;
    case TC_BUTTON:
      for (int& h : e.button.images) FreeHandle(&h);
      for (chunked_bitmap& c : e.button.pieces) FreeChunks(&c);
      break;
    default: break;
  }
  // Done last: the switch above needs the kind, and clearing it makes the record available to
  // AllocEffect.
  e.kind = TC_NONE;
  e.window = 0xFF;
}

void FreeScreenEffects(int screen) {
  if (screen < 0 || screen >= TC_MAX_SCREENS) return;
  // FreeEffect moves the head on, which ends the loop. Following next instead would fail, since
  // freeing resets it to -1.
  while (TCScreenHeads[screen] != -1) {
    const int n = TCScreenHeads[screen];
    FreeEffect(n);
    // FreeEffect leaves the screen, id and events in the record, so they are cleared here.
    TCEffects[n].screen = 0xFF;
    TCEffects[n].id = EFFECT_NO_ID;
    ClearEvents(TCEffects[n]);
  }
  TCScreenHeads[screen] = -1;
  TCScreenHasFocus[screen] = 0;
}

void FreeAllEffects() {
  for (int i = 0; i < MAX_TCEFFECTS; i++)
    if (TCEffects[i].kind != TC_NONE) FreeEffect(i);
}

void ResetEffects() {
  // This order matters: InitEffects overwrites the pointers and handles, which would leak if they
  // were not released first.
  FreeAllEffects();
  InitEffects();
}

void SendEventToEffect(int effect, int event) {
  if (!ValidEffect(effect)) return;
  // Taking the first empty slot keeps the queue in order of arrival, because PopEffectEvent closes
  // the gap at the front each time.
  for (tc_effect_event& ev : TCEffects[effect].events) {
    if (ev.code == -1) {
      ev = {event, {0, 0}};
      return;
    }
  }
  LOG_WARNING("Warning: Event queue filled up for effect %d", effect);
}

bool PopEffectEvent(int effect, int* event) {
  if (effect < 0 || effect >= MAX_TCEFFECTS) return false;
  tc_effect_event* q = TCEffects[effect].events;
  if (q[0].code == -1) return false;
  if (event) *event = q[0].code;
  // Shifts the four later events forward; the ranges overlap, hence memmove. The vacated last slot
  // must then be marked empty.
  std::memmove(q, q + 1, sizeof(tc_effect_event) * (TC_EFFECT_EVENTS - 1));
  q[TC_EFFECT_EVENTS - 1] = {-1, {0, 0}};
  return true;
}

int FindEffectById(int32_t id, int screen) {
  if (screen < 0 || screen >= TC_MAX_SCREENS) return -1;
  for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next)
    if (TCEffects[i].id == id) return i;
  return -1;
}

int FindButtonAt(int x, int y, int screen) {
  if (screen < 0 || screen >= TC_MAX_SCREENS) return -1;
  for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next) {
    const TelComEffect& e = TCEffects[i];
    if (e.kind != TC_BUTTON) continue;
    const int left = e.x + TelComJitterX, top = e.y + TelComJitterY;
    // With both edges included, a button at x 10 and width 20 answers to columns 10 through 30.
    // When boxes overlap, the button created first wins.
    if (x >= left && x <= left + e.width && y >= top && y <= top + e.height) return i;
  }
  return -1;
}

int CountFocusableText(int screen) {
  if (screen < 0 || screen >= TC_MAX_SCREENS) return 0;
  int count = 0;
  for (int i = TCScreenHeads[screen]; i != -1; i = TCEffects[i].next) {
    const TelComEffect& e = TCEffects[i];
    if ((e.kind == TC_TEXT || e.kind == TC_TEXT_TYPE || e.kind == TC_TEXT_FADE) && e.focusable) count++;
  }
  return count;
}

const char* FormatEffectText(const char* format, ...) {
  static char buffer[TC_FORMAT_SIZE];
  va_list args;
  va_start(args, format);
  // The result points into the shared buffer, so it must not be passed as an argument to another
  // call of this function. Text that is too long is cut to 8191 characters and terminated.
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // A negative result means formatting failed and the buffer's content cannot be relied on, so the
  // caller gets an empty string.
  if (n < 0) buffer[0] = '\0';
  return buffer;
}
