// TelCom effects: the fixed pool of 256 effect records, the per-screen lists (buttons last) with
// their focus and per-effect event queues, creation from the descriptions of telcom/effect_desc.h,
// and the per-frame drawing of the screen on show (texts, image transitions, rectangles, movies,
// one-shot sounds and buttons). Main thread only, inside the TelCom loop.
#pragma once

#include <cstdint>

#include "files/bitmap.h"
#include "platform/vecmat.h"
#include "telcom/effect_desc.h"
#include "telcom/telcom_state.h"

struct movie_sequence;

constexpr int MAX_TCEFFECTS = 256;
// The id of an effect that has none.
constexpr int32_t EFFECT_NO_ID = 0x6FEFCD01;
// Events an effect holds before further ones are dropped.
constexpr int TC_EFFECT_EVENTS = 5;
// The buffer of FormatEffectText (with its NUL).
constexpr int TC_FORMAT_SIZE = 8192;
// Side of the tiles a stretching image is cut into.
constexpr int TC_STRETCH_TILE = 64;
// Size of a movie effect's box.
constexpr int TC_MOVIE_SIZE = 100;
// Frame rate of a movie effect without a valid one, the range it accepts, and the most decoder calls
// it makes in one TelCom frame.
constexpr float TC_MOVIE_FPS = 20.0f;
constexpr float TC_MOVIE_FPS_MIN = 1.0f, TC_MOVIE_FPS_MAX = 120.0f;
constexpr int TC_MOVIE_CALLS_PER_FRAME = 8;
// Colour of a text without the focus while its screen has more than one focusable text.
constexpr uint32_t TC_UNFOCUSED_COLOR = 0xB4B4B4;

// The kind byte of an effect; 0 is a free record.
enum TelComEffectType : uint8_t {
  TC_NONE = 0,
  TC_TEXT = 1,
  TC_TEXT_TYPE = 2,  // typed out character by character
  TC_TEXT_FADE = 3,  // fading in, out, or in and then out
  TC_BMP_STATIC = 4,
  TC_BMP_BLUR = 5,
  TC_BMP_SCANLINE = 6,
  TC_BMP_INVERT = 7,
  TC_BMP_STRETCH = 8,
  TC_RECTANGLE = 9,
  TC_MOVIE = 10,
  TC_POLYMODEL = 11,  // prepared by AllocEffect; nothing creates or draws one
  TC_SOUND = 12,
  TC_BUTTON = 13,
};

// Events an effect receives.
enum TelComEffectEvent : int32_t {
  TEVT_GAINFOCUS = 0,
  TEVT_LOSTFOCUS = 1,
  TEVT_MOUSEOVER = 2,
  TEVT_CLICKDOWN = 3,
  TEVT_HOLDDOWN = 4,
  TEVT_CLICKUP = 5,
  TEVT_SCROLLDOWN = 10,
  TEVT_SCROLLUP = 11,
  TEVT_MOUSEENTER = 14,
};

// Fade modes of a fading text; any other value fades in and then out.
constexpr int TCFT_IN = 4;
constexpr int TCFT_OUT = 5;
// The alpha field of an in-and-out fading text once it has faded away.
constexpr float TC_FADE_DONE = 1234.0f;

struct tc_effect_event {
  int32_t code;  // -1 when the slot is empty
  int32_t reserved[2];
};

struct TelComEffect {
  uint8_t kind;  // TelComEffectType
  uint8_t window;
  uint8_t screen;
  uint8_t focusable;
  uint8_t has_focus;
  int32_t id;
  char* text;    // owned; the word-wrapped text of the text kinds
  int32_t mode;  // fade mode, TCBM_ bits of an image, TCBF_ bits of a button
  int32_t x, y, width, height;
  uint32_t color;     // 0xRRGGBB
  float speed;        // seconds of a transition (blur: level change per second)
  float alpha;        // opacity of a text 0-255; a fading text's fade state
  float clock;        // seconds run since the start
  float start_delay;  // seconds still to wait

  struct {
    float typed;     // characters typed so far
    int32_t font;    // BRIEF_FONT_SMALL or BRIEF_FONT_BIG
    int32_t scroll;  // lines scrolled off the top
    uint8_t more_below;
    uint8_t scrollable;
  } txt;
  struct {
    int work;     // work bitmap: blur, scanline and invert; 0 when it could not be had
    float level;  // blur level: 5 sharp, 0 blocks of 32 pixels
    int* tiles;   // owned; stretch
    int32_t tile_count;
    int image;  // the loaded image; 0 when it did not load
    chunked_bitmap pieces;
  } bmp;
  struct {
    movie_sequence* sequence;  // none once the movie has ended
    char* filename;            // owned
    float fps;
  } movie;
  struct {
    float values[9];
    matrix orient;
    int32_t model;
  } poly;
  struct {
    uint8_t played;
    int32_t index;  // sound-table entry, -1 when not found
  } sound;
  struct {
    uint8_t flash_phase;
    uint8_t click_type;   // TCC_
    uint8_t button_type;  // TCB_
    int32_t sibling_id;
    int32_t parent_id;  // id of the text an up or down button scrolls; -1 none
    int images[4];      // normal, focused, flash, flash and focused; the flash pair -1 when absent
    int32_t jump_page;
    float flash_delay;
    void (*internal)(int effect);
    chunked_bitmap pieces[4];
  } button;

  tc_effect_event events[TC_EFFECT_EVENTS];  // oldest first
  int32_t prev, next;                        // screen-list neighbours, -1 at the ends
};

// The pool; a record is in use while its kind is not 0.
extern TelComEffect TCEffects[MAX_TCEFFECTS];
// First effect of each screen's list, -1 for an empty screen.
extern int32_t TCScreenHeads[TC_MAX_SCREENS];
// 1 while an effect of the screen holds the focus.
extern uint8_t TCScreenHasFocus[TC_MAX_SCREENS];

// ---- Pool ----

// Every record free and every list empty; releases nothing (FreeAllEffects first once used).
void InitEffects();
// Takes the first free record for an effect of the kind on screen (0-19) and window (0 or 1) and
// links it into the screen's list (buttons after everything else); the index, or -1 when the pool
// is full or the screen or window is out of range.
int AllocEffect(uint8_t kind, uint8_t window, uint8_t screen, int32_t id, uint8_t focusable);
// Unlinks the effect, hands its focus to the first focusable effect of the screen (no event) and
// releases what it holds. A free record or an index out of range does nothing.
void FreeEffect(int effect);
// Frees every effect of the screen; its list becomes empty and its focus flag 0.
void FreeScreenEffects(int screen);
// Frees every record in use, in pool order.
void FreeAllEffects();
// FreeAllEffects, then InitEffects.
void ResetEffects();
// Queues an event for the effect; a sixth is dropped with "Warning: Event queue filled up for
// effect %d".
void SendEventToEffect(int effect, int event);
// Takes the effect's oldest event; false when none is queued.
bool PopEffectEvent(int effect, int* event);
// The first effect of the screen's list with the id, or -1.
int FindEffectById(int32_t id, int screen);
// The first button of the screen's list whose box, moved by the jitter, holds the screen pixel
// (both edges included), or -1.
int FindButtonAt(int x, int y, int screen);
// Text effects of the screen that take part in the focus.
int CountFocusableText(int screen);
// printf into one module-wide buffer of TC_FORMAT_SIZE chars (cut, always terminated), overwritten
// by the next call.
const char* FormatEffectText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Creation ----

// A plain, fading or typed text with its word-wrapped copy of text; false for a scrolling or unknown
// kind (nothing allocated), a full pool, or a missing text (the effect then stays, empty).
bool CreateTextEffect(const TCTEXTDESC* desc, const char* text, int window, int screen, int32_t id);
// An image with its transition on window 0; true also when the image did not load (it draws
// nothing then).
bool CreateBitmapEffect(const TCBMPDESC* desc, int screen);
// A movie on the screen being built; true when the movie started.
bool CreateMovieEffect(const TCMOVIEDESC* desc);
// A sound played once when it starts, on the screen being built; true also when the sound is not in
// the table (it plays nothing then).
bool CreateSoundEffect(const TCSNDDESC* desc);
// A filled rectangle over the whole window.
bool CreateRectangleEffect(const TCFILLRECTDESC* desc, int window, int screen);
// Nothing creates polygon-model effects: false.
bool CreatePolyEffect();
// A button on window 0; writes the normal image's size into desc. The index, or -1.
int CreateButtonEffect(TCBUTTONDESC* desc, int screen, int32_t id);

// ---- Drawing ----

// Advances and draws the effects of TelComActiveScreen in list order; effects still waiting count
// their delay down after their call.
void RenderScreenEffects(float frame_time);
// One effect's frame at the window's corner (left, top).
void RenderEffect(int effect, float frame_time, int left, int top, bool started);
// A button's frame: its events, its flash phase and the piece set it shows.
void RenderButton(int effect, float frame_time, bool started);
// Writes the average colour of a block of opaque source pixels into the same block of dest: the
// channel sums of the opaque pixels over the block's whole area; all three 0 give transparent
// pixels. Rows are row_length pixels apart; a block of area 0 is left alone.
void BlurBlock(const uint16_t* src, uint16_t* dest, int16_t width, int16_t height, int16_t x, int16_t y,
               int16_t row_length);
// Marks every piece changed so the renderer uploads it again.
void MarkChunksChanged(chunked_bitmap* chunks);
