// Keyboard: SDL key symbols become the game's key numbers; per key it keeps whether the key is
// down, how often it went down and how long it was held, and a 16-slot queue of presses with
// their modifiers. The SDL event filter feeds it inside SDL's event pump.
#include <cstdint>
#include <cstring>

#include "platform/application.h"
#include "platform/ddio.h"
#include "platform/ddio_local.h"
#include "platform/timer.h"

namespace {

// Times are seconds of the game timer.
struct key_record {
  // Set on release. The next held-time query subtracts down_time from it and then zeroes both, so
  // a further query gives 0.
  float up_time;
  // Set on the first press, and moved up to the current time by each held-time query made while
  // the key is down.
  float down_time;
  // Follows the SDL events and steers the held-time calculation. It is kept apart from
  // g_key_state, which ddio_UpdateKeyState and ddio_ClearKey change without touching this record.
  uint8_t down;
};

// 1 while a key counts as down. Modifier checks, ddio_KeyIsDown and key combinations read this
// array, not the records.
uint8_t g_key_state[DDIO_MAX_KEYS];
uint16_t g_key_down_count[DDIO_MAX_KEYS];
key_record g_key_records[DDIO_MAX_KEYS];

// One slot always stays empty, so at most 15 presses wait.
uint16_t g_key_queue[KEY_QUEUE_SIZE];
// Head is the next slot to read and tail the next to write; when they are equal the queue is
// empty.
int g_key_queue_head = 0;
int g_key_queue_tail = 0;

// Only ddio_FlushKeyboard tests this flag.
bool g_keyboard_up = false;

// Lies outside the 7-bit characters, so it cannot be confused with one that a key types.
constexpr uint8_t NO_CHAR = 255;
// The character tables cover key numbers 0 to 126; higher ones, such as KEY_PADDIVIDE (181), type
// no character.
constexpr int CHAR_KEYS = 127;

struct char_tables {
  uint8_t plain[CHAR_KEYS];
  uint8_t shifted[CHAR_KEYS];
  uint16_t reverse[128];  // key number typing a 7-bit character, KEY_SHIFTED when it needs Shift
};

// Builds the tables at compile time. The order of the steps matters: the reverse table is derived
// while only the typing rows are filled in, and the keypad follows afterwards.
constexpr char_tables make_char_tables() {
  char_tables t{};
  for (int i = 0; i < CHAR_KEYS; i++) t.plain[i] = t.shifted[i] = NO_CHAR;
  // Fills consecutive key numbers starting at first, so each string must follow the key numbering
  // without gaps. The loop ends with plain, and shifted must be at least as long.
  auto row = [&t](int first, const char* plain, const char* shifted) {
    for (int i = 0; plain[i]; i++) {
      t.plain[first + i] = static_cast<uint8_t>(plain[i]);
      t.shifted[first + i] = static_cast<uint8_t>(shifted[i]);
    }
  };
  // The US layout's typing rows.
  row(KEY_1, "1234567890-=", "!@#$%^&*()_+");
  row(KEY_Q, "qwertyuiop[]", "QWERTYUIOP{}");
  row(KEY_A, "asdfghjkl;'`", "ASDFGHJKL:\"~");
  row(KEY_BACKSLASH, "\\zxcvbnm,./", "|ZXCVBNM<>?");
  row(KEY_SPACE, " ", " ");

  // The reverse table comes from the typing rows only, so a digit is typed by the main row and
  // never by the keypad. Upper-case letters keep the bare key number: the lookup adds Shift.
  for (int k = 0; k < CHAR_KEYS; k++) {
    // Characters that no key types keep the 0 from the initial t{}, which callers read as "no
    // key".
    if (t.plain[k] != NO_CHAR) t.reverse[t.plain[k]] = static_cast<uint16_t>(k);
    uint8_t s = t.shifted[k];
    // Space types the same with and without Shift; skipping it here keeps its entry at the plain
    // key number 57.
    if (s == NO_CHAR || s == t.plain[k]) continue;
    bool upper_letter = s >= 'A' && s <= 'Z';
    // '!' is the shifted character of key 2, so its entry becomes 0x102, while 'A' gets the bare
    // 30.
    t.reverse[s] = static_cast<uint16_t>(upper_letter ? k : k | KEY_SHIFTED);
  }
  // These three are entered in the reverse direction only: ddio_AsciiToKeyCode finds Tab, Enter
  // and Escape, but ddio_KeyCodeToAscii still gives 255 for those keys.
  t.reverse[uint8_t{'\t'}] = KEY_TAB;
  t.reverse[uint8_t{'\r'}] = KEY_ENTER;
  t.reverse[27] = KEY_ESC;

  // The keypad types the same with or without Shift, except multiply.
  row(KEY_PAD7, "789-456+1230.", "789-456+1230.");
  // Only the plain table is set, so keypad multiply with Shift stays at NO_CHAR.
  t.plain[KEY_PADMULTIPLY] = '*';
  return t;
}

constexpr char_tables g_char_tables = make_char_tables();

// ---- per-key records ----

void reset_key_record(int k) { g_key_records[k] = key_record{}; }

void reset_all_key_records() {
  for (int k = 0; k < DDIO_MAX_KEYS; k++) reset_key_record(k);
}

// Reading changes the record. For a key pressed at 10.0 s, a query at 10.5 s gives 0.5 and
// restarts from there; after a release at 10.75 s the next query gives 0.25, and the one after
// that 0.
float take_key_held_time(int k) {
  key_record& rec = g_key_records[k];
  return ddio_TakeHeldTime(rec.down != 0, rec.down_time, rec.up_time);
}

bool key_down(int k) { return g_key_state[k] != 0; }

// Left and right keys give the same bit, so a queued code does not tell which side was held.
int held_modifiers() {
  int mods = 0;
  if (key_down(KEY_LSHIFT) || key_down(KEY_RSHIFT)) mods |= KEY_SHIFTED;
  if (key_down(KEY_LCTRL) || key_down(KEY_RCTRL)) mods |= KEY_CTRLED;
  if (key_down(KEY_LALT) || key_down(KEY_RALT)) mods |= KEY_ALTED;
  return mods;
}

}  // namespace

bool ddio_KeyboardInit(vkApplication* app) {
  if (!app) return false;
  // The start-up information carries the service bit; the keyboard has no use for it here.
  tLnxAppInfo info{};
  app->get_info(&info);
  reset_all_key_records();
  // The flag has to be set before the flush, which does nothing while the keyboard is down.
  g_keyboard_up = true;
  ddio_FlushKeyboard();
  return true;
}

void ddio_KeyboardClose() { g_keyboard_up = false; }

void ddio_FlushKeyboard() {
  if (!g_keyboard_up) return;
  g_key_queue_head = g_key_queue_tail = 0;
  memset(g_key_state, 0, sizeof g_key_state);
  memset(g_key_down_count, 0, sizeof g_key_down_count);
  // Clearing the records as well makes the later release of a key held during the flush a no-op in
  // ddio_HandleKeyEvent.
  reset_all_key_records();
}

void ddio_HandleKeyEvent(const SDL_Event* event) {
  if (!event || (event->type != SDL_KEYDOWN && event->type != SDL_KEYUP)) return;
  const SDL_KeyboardEvent& key = event->key;
  // Keys without a number all map to 0. They share record 0, and ddio_PushKey keeps them out of
  // the queue.
  int k = ddio_SdlKeyToKeyCode(key.keysym.sym);
  key_record& rec = g_key_records[k];
  if (key.state == SDL_RELEASED) {
    // A key flushed while held was forgotten; its release changes nothing.
    if (rec.down) {
      rec.up_time = timer_GetSeconds();
      rec.down = 0;
      g_key_state[k] = 0;
    }
  } else if (key.state == SDL_PRESSED && key.repeat == 0) {
    // Auto-repeat events must not get here: each would move down_time forward and shorten the
    // measured hold.
    rec.down_time = timer_GetSeconds();
    rec.down = 1;
    ddio_UpdateKeyState(k, true);
  }
}

void ddio_UpdateKeyState(int k, bool down) {
  k &= 0xff;
  if (!down) {
    g_key_state[k] = 0;
    return;
  }
  // Only the change from up to down is queued and counted, so repeated calls for a held key add
  // nothing. The count rises even when the queue is full and the press itself is dropped.
  if (!g_key_state[k]) {
    // The push comes before the key is marked down, so pressing left Shift alone queues plain 42,
    // without its own KEY_SHIFTED bit.
    ddio_PushKey(k);
    g_key_down_count[k]++;
  }
  g_key_state[k] = 1;
}

void ddio_PushKey(int key_code) {
  // 0 is what a pop returns for an empty queue, so a key without a number is never queued.
  if ((key_code & 0xff) == 0) return;
  int next = (g_key_queue_tail + 1) % KEY_QUEUE_SIZE;
  // With head at 0 and tail at 15, next wraps to 0 and the new press is dropped. Storing it would
  // make head and tail equal, which means empty.
  if (next == g_key_queue_head) return;
  // The modifiers are those held at the time of the push, not of the pop: S pressed while Ctrl is
  // held is stored as 0x41F.
  g_key_queue[g_key_queue_tail] = static_cast<uint16_t>(key_code | held_modifiers());
  g_key_queue_tail = next;
}

int ddio_PopKey() {
  if (g_key_queue_head == g_key_queue_tail) return 0;
  int code = g_key_queue[g_key_queue_head];
  g_key_queue_head = (g_key_queue_head + 1) % KEY_QUEUE_SIZE;
  return code;
}

int ddio_PeekKey() {
  if (g_key_queue_head == g_key_queue_tail) return 0;
  return g_key_queue[g_key_queue_head];
}

float ddio_GetKeyHeldTime(int k) { return take_key_held_time(k & 0xff); }

bool ddio_KeyIsDown(int k) { return key_down(k & 0xff); }

int ddio_GetKeyDownCount(int k) {
  k &= 0xff;
  int count = g_key_down_count[k];
  g_key_down_count[k] = 0;
  return count;
}

// Presses already queued and the held-time record stay as they are. Because repeats are ignored, a
// key that is still physically held reads as up until it is released and pressed again.
void ddio_ClearKey(int k) {
  k &= 0xff;
  g_key_state[k] = 0;
  g_key_down_count[k] = 0;
}

bool ddio_CheckKeyCombo(int key_code) {
  // m collects the requested parts that are really held, and the combination matches when nothing
  // is missing. Extra modifiers do no harm: Ctrl+S also matches while Shift is held. With a key
  // number of 0, the modifiers alone decide.
  int m = 0;
  if ((key_code & KEY_SHIFTED) && (key_down(KEY_LSHIFT) || key_down(KEY_RSHIFT))) m |= KEY_SHIFTED;
  if ((key_code & KEY_ALTED) && (key_down(KEY_LALT) || key_down(KEY_RALT))) m |= KEY_ALTED;
  if ((key_code & KEY_CTRLED) && (key_down(KEY_LCTRL) || key_down(KEY_RCTRL))) m |= KEY_CTRLED;
  if ((key_code & KEY_DEBUGGED) && key_down(KEY_DELETE)) m |= KEY_DEBUGGED;
  int k = key_code & 0xff;
  if (key_down(k)) m |= k;
  return m == key_code;
}

int ddio_KeyCodeToAscii(int key_code) {
  int k = key_code & 0xff;
  // Also keeps the index inside the tables, as key numbers run up to 255.
  if (k >= CHAR_KEYS) return NO_CHAR;
  // Only the Shift bit matters; Ctrl and Alt are ignored. 0x1E gives 'a' and 0x11E gives 'A'.
  return (key_code & KEY_SHIFTED) ? g_char_tables.shifted[k] : g_char_tables.plain[k];
}

int ddio_AsciiToKeyCode(int c) {
  if (c < 0 || c > 127) return 0;
  int code = g_char_tables.reverse[c];
  // The table holds upper-case letters without Shift, so 'A' becomes 30 | 0x100 = 0x11E here.
  // Other shifted characters already carry the bit.
  if (c >= 'A' && c <= 'Z') code |= KEY_SHIFTED;
  return code;
}

// Works from the key symbol, not the physical position, so the result follows the user's keyboard
// layout.
int ddio_SdlKeyToKeyCode(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_ESCAPE: return KEY_ESC;
    case SDLK_1: return KEY_1;
    case SDLK_2: return KEY_2;
    case SDLK_3: return KEY_3;
    case SDLK_4: return KEY_4;
    case SDLK_5: return KEY_5;
    case SDLK_6: return KEY_6;
    case SDLK_7: return KEY_7;
    case SDLK_8: return KEY_8;
    case SDLK_9: return KEY_9;
    case SDLK_0: return KEY_0;
    case SDLK_MINUS: return KEY_MINUS;
    case SDLK_EQUALS: return KEY_EQUALS;
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_TAB: return KEY_TAB;
    case SDLK_q: return KEY_Q;
    case SDLK_w: return KEY_W;
    case SDLK_e: return KEY_E;
    case SDLK_r: return KEY_R;
    case SDLK_t: return KEY_T;
    case SDLK_y: return KEY_Y;
    case SDLK_u: return KEY_U;
    case SDLK_i: return KEY_I;
    case SDLK_o: return KEY_O;
    case SDLK_p: return KEY_P;
    case SDLK_LEFTBRACKET: return KEY_LBRACKET;
    case SDLK_RIGHTBRACKET: return KEY_RBRACKET;
    case SDLK_RETURN: return KEY_ENTER;
    case SDLK_LCTRL: return KEY_LCTRL;
    case SDLK_a: return KEY_A;
    case SDLK_s: return KEY_S;
    case SDLK_d: return KEY_D;
    case SDLK_f: return KEY_F;
    case SDLK_g: return KEY_G;
    case SDLK_h: return KEY_H;
    case SDLK_j: return KEY_J;
    case SDLK_k: return KEY_K;
    case SDLK_l: return KEY_L;
    case SDLK_SEMICOLON: return KEY_SEMICOLON;
    case SDLK_QUOTE: return KEY_APOSTROPHE;
    case SDLK_BACKQUOTE: return KEY_BACKQUOTE;
    case SDLK_LSHIFT: return KEY_LSHIFT;
    case SDLK_BACKSLASH: return KEY_BACKSLASH;
    case SDLK_z: return KEY_Z;
    case SDLK_x: return KEY_X;
    case SDLK_c: return KEY_C;
    case SDLK_v: return KEY_V;
    case SDLK_b: return KEY_B;
    case SDLK_n: return KEY_N;
    case SDLK_m: return KEY_M;
    case SDLK_COMMA: return KEY_COMMA;
    case SDLK_PERIOD: return KEY_PERIOD;
    case SDLK_SLASH: return KEY_SLASH;
    case SDLK_RSHIFT: return KEY_RSHIFT;
    case SDLK_KP_MULTIPLY: return KEY_PADMULTIPLY;
    case SDLK_LALT:
    // The GUI key shares the number of Alt on the same side, so holding it also sets KEY_ALTED on
    // queued presses.
    case SDLK_LGUI: return KEY_LALT;
    case SDLK_SPACE: return KEY_SPACE;
    case SDLK_CAPSLOCK: return KEY_CAPSLOCK;
    case SDLK_F1: return KEY_F1;
    case SDLK_F2: return KEY_F2;
    case SDLK_F3: return KEY_F3;
    case SDLK_F4: return KEY_F4;
    case SDLK_F5: return KEY_F5;
    case SDLK_F6: return KEY_F6;
    case SDLK_F7: return KEY_F7;
    case SDLK_F8: return KEY_F8;
    case SDLK_F9: return KEY_F9;
    case SDLK_F10: return KEY_F10;
    case SDLK_PAUSE: return KEY_PAUSE;
    case SDLK_SCROLLLOCK: return KEY_SCROLLLOCK;
    case SDLK_KP_7: return KEY_PAD7;
    case SDLK_KP_8: return KEY_PAD8;
    case SDLK_KP_9: return KEY_PAD9;
    case SDLK_KP_MINUS: return KEY_PADMINUS;
    case SDLK_KP_4: return KEY_PAD4;
    case SDLK_KP_5: return KEY_PAD5;
    case SDLK_KP_6: return KEY_PAD6;
    case SDLK_KP_PLUS: return KEY_PADPLUS;
    case SDLK_KP_1: return KEY_PAD1;
    case SDLK_KP_2: return KEY_PAD2;
    case SDLK_KP_3: return KEY_PAD3;
    case SDLK_KP_0: return KEY_PAD0;
    case SDLK_KP_PERIOD: return KEY_PADPERIOD;
    case SDLK_F11: return KEY_F11;
    case SDLK_F12: return KEY_F12;
    // From here on most numbers are a base key plus 0x80: keypad Enter is 28 + 128 = 156, and
    // right Ctrl is 29 + 128 = 157.
    case SDLK_KP_ENTER: return KEY_PADENTER;
    case SDLK_RCTRL: return KEY_RCTRL;
    case SDLK_KP_DIVIDE: return KEY_PADDIVIDE;
    case SDLK_PRINTSCREEN: return KEY_PRINT_SCREEN;
    case SDLK_RALT:
    case SDLK_RGUI: return KEY_RALT;
    case SDLK_NUMLOCKCLEAR: return KEY_NUMLOCK;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_UP: return KEY_UP;
    case SDLK_PAGEUP: return KEY_PAGEUP;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_END: return KEY_END;
    case SDLK_DOWN: return KEY_DOWN;
    case SDLK_PAGEDOWN: return KEY_PAGEDOWN;
    case SDLK_INSERT: return KEY_INSERT;
    case SDLK_DELETE: return KEY_DELETE;
    default: return 0;
  }
}
