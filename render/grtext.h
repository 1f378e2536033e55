// Two-dimensional text. Callers queue text commands (strings, characters, colour, alpha, font,
// scale and flags); grtext_Flush replays the queue through the drawing interface, one textured
// quad per glyph cut from the font's glyph bitmaps (render/grfont.h), and empties it. Also
// measures and wraps text and masks listed words. Positions are pixels of the renderer's clip
// window. Text from players (names, chat) must be queued with grtext_Puts or with "%s", never used
// as a format. Main thread only.
#pragma once

#include <cstdint>
#include <string_view>

// Bytes of the command queue; a command that would not fit is dropped (one warning per flush).
constexpr int GRTEXT_QUEUE_SIZE = 16384;
// Buffer grtext_Printf and grtext_CenteredPrintf format into; longer output is cut.
constexpr int GRTEXT_FORMAT_SIZE = 512;

// Command codes of the queue (grtext_command).
constexpr uint8_t GRTEXT_CMD_STRING = 1;       // i16 x, i16 y, the text with its NUL
constexpr uint8_t GRTEXT_CMD_COLOR = 2;        // i32 colour, also the current colour
constexpr uint8_t GRTEXT_CMD_QUEUE_COLOR = 3;  // i32 colour
constexpr uint8_t GRTEXT_CMD_FONT = 4;         // i32 font
constexpr uint8_t GRTEXT_CMD_ALPHA = 5;        // alpha byte
constexpr uint8_t GRTEXT_CMD_CHAR = 6;         // i16 x, i16 y, the character
constexpr uint8_t GRTEXT_CMD_FLAGS = 7;        // i32 flags
constexpr uint8_t GRTEXT_CMD_SCALE = 8;        // float scale

// Bits of grtext_SetFlags.
constexpr int GRTEXT_FLAG_ADDITIVE = 0x01;  // additive blending (alpha type 9 instead of 3)
constexpr int GRTEXT_FLAG_SHADOW = 0x02;    // a black copy one pixel right and down first

// Codes inside strings: 1 and three bytes red, green, blue set the colour for the rest of the
// string; 2 and a signed byte n move the pen to the string's x + 4 n; 9 is a tab, 10 a new line.
constexpr char GRTEXT_CODE_COLOR = 1;
constexpr char GRTEXT_CODE_POSITION = 2;

// Unscrambles the word filter's list in place; start-up calls it once, before any text is
// queued. Later calls do nothing.
void grtext_UnscrambleWordList();
// Switches the word filter on (non-zero) or off.
void grtext_SetWordFilter(uint8_t on);
// 1 while the word filter is on, else 0.
uint8_t grtext_GetWordFilter();

// The text clip window (pixels of the renderer's clip window); the tab width becomes 4.
void grtext_SetClipWindow(int left, int top, int right, int bottom);
// Any pointer may be null.
void grtext_GetClipWindow(int* left, int* top, int* right, int* bottom);

// Queues a colour (0x00RRGGBB) and makes it the current colour.
void grtext_SetColor(int32_t color);
int32_t grtext_GetColor();
// Queues a colour without changing the current colour.
void grtext_QueueColor(int32_t color);
// Queues an alpha (0-255) and makes it the current alpha.
void grtext_SetAlpha(uint8_t alpha);
uint8_t grtext_GetAlpha();
// Makes font (an index of the font table) current, the spacing its tracking + 1, and queues it.
void grtext_SetFont(int font);
int grtext_GetFont();
// Queues drawing flags (GRTEXT_FLAG_).
void grtext_SetFlags(int32_t flags);
// Queues a glyph scale and makes it the current scale.
void grtext_SetScale(float scale);

// Queues text at (x, y) (stored as 16 bits each), masked by the word filter when it is on (the
// caller's string is not changed). Returns the queue's new write offset.
int grtext_Puts(int x, int y, const char* text);
// Queues one character at (x, y).
void grtext_PutChar(int x, int y, uint8_t ch);
// Formats (printf rules, cut to GRTEXT_FORMAT_SIZE - 1 characters) and queues the result; nothing
// when formatting fails.
void grtext_Printf(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// As grtext_Printf, with x = dx from the centre of the text clip window less half the text's width.
void grtext_CenteredPrintf(int dx, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Draws the queue without emptying it: the text state is applied once, then every command in turn,
// starting from the font, alpha and scale in force at the last reset.
void grtext_Render();
// grtext_Render, then grtext_Reset.
void grtext_Flush();
// Empties the queue without drawing: it then holds flags 0 and colour 0 (16 bytes); alpha 255,
// scale 1.0, spacing 1 and colour 0 become current. The font, clip window and tab width stay.
void grtext_Reset();

// Sum over the lines of the text of the line height + 1 (a text ending in a new line has an empty
// last line).
int grtext_GetTextHeight(const char* text);
// The current font's height times the scale.
int grtext_GetLineHeight();
// The glyph width of ch in the current font times the scale.
int grtext_GetCharWidth(uint8_t ch);
// The current font's kerning of the pair, 0 when none.
int grtext_GetKerning(uint8_t first, uint8_t second);
// Width of the widest line in the current font, scale and spacing, codes not counted.
int grtext_GetTextWidth(const char* text);
// The same measured with the template metrics (Font_template), without scale.
int grtext_GetTextWidthTemplate(const char* text);
// Sum over the lines of the template height + 1.
int grtext_GetTextHeightTemplate(const char* text);
// Copies source to dest (which holds strlen(source) + 1 bytes) with spaces turned into new lines
// so that lines fit width in font (a word wider than width stays whole). Nothing for a null
// pointer or an empty source.
void grtext_WrapTextToWidth(const char* source, char* dest, int width, int font);

// One line of text as the replay draws it, for whoever checks where text lands and in what colour
// (the screen tests): the line's box and the text clip window relative to origin, the corner of
// the renderer's clip window, all in frame-buffer pixels (a 2D scale, rend_Set2DScale, applied to
// each edge); the colour at the line's start
// (0x00RRGGBB), the alpha, whether blending is additive, and the line's bytes.
struct grtext_line {
  int x, y, w, h;
  int clip_left, clip_top, clip_right, clip_bottom;
  int origin_x, origin_y;
  uint32_t color;
  uint8_t alpha;
  bool additive;
  std::string_view text;
};
// Tests watch the text: line is called for every line the replay draws (shadow copies not
// counted). Null removes the record; the program installs none.
struct grtext_test_calls {
  void (*line)(const grtext_line& line);
};
void grtext_InstallTestCalls(const grtext_test_calls* calls);
