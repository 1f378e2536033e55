// The font table: bitmap fonts read from font files (found through CFILE) into 16 entries, each
// glyph copied into 128 x 128 glyph bitmaps of the bitmap table so that text output draws it as one
// textured quad; the template metrics that the HUD measures text with; and the metrics writer.
// Text output is in render/grtext.h, the game's own fonts in render/gamefont.h. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Entries of the font table.
constexpr int MAX_FONTS = 16;
// Glyph bitmaps one font may fill.
constexpr int MAX_FONT_BITMAPS = 32;
// Bytes of an entry's file name, with its NUL (longer names are cut to 31 characters).
constexpr int FONT_NAME_LEN = 32;
// Side of every glyph bitmap; glyph cells are at most this wide and high.
constexpr int FONT_BITMAP_SIZE = 128;

// First four bytes of a font file.
constexpr uint32_t FONT_FILE_MAGIC = 0xFEEDBABA;

// Font-file flags.
constexpr int FONT_FLAG_16BIT = 0x01;         // 16-bit 5-6-5 glyph pixels (else 1 bit per pixel)
constexpr int FONT_FLAG_PROPORTIONAL = 0x02;  // the widths block is present
constexpr int FONT_FLAG_KERNING = 0x04;       // kerning pairs are present
constexpr int FONT_FLAG_GREY = 0x08;          // grey-level font (drawn in its own colours here)
constexpr int FONT_FLAG_4444 = 0x10;          // 16-bit pixels already in 4-4-4-4 format
constexpr int FONT_FLAG_TRACKING = 0x20;      // the tracking block is present
constexpr int FONT_FLAG_UPPER_ONLY = 0x80;    // lower-case letters are drawn as capitals

// A kerning list is a run of (first, second, signed amount) byte triples ended by the triple
// (255, 255, 0); a first byte of 255 ends every search.
constexpr uint8_t FONT_KERNING_END = 255;

// A kerning list with an index for fast lookup. The lookup returns what searching the triples in
// order would: the first triple whose two characters match, before the first triple that starts
// with 255.
struct font_kerning {
  std::vector<uint8_t> triples;  // as given, with the end triple; empty when there is no kerning
  // The pairs before the end, stably sorted by first character: second characters and amounts,
  // with start[c] .. start[c + 1] the pairs whose first character is c.
  std::vector<uint8_t> seconds;
  std::vector<int8_t> amounts;
  std::array<uint32_t, 257> start{};

  // Copies count triples (or fewer, when one starts with 255) and appends the end triple;
  // a null list clears the kerning.
  void Set(const uint8_t* list, size_t count);
  void Clear();
  bool empty() const { return triples.empty(); }
  // The signed amount of the pair, 0 when none.
  int Lookup(uint8_t first, uint8_t second) const {
    for (uint32_t i = start[first]; i < start[first + 1]; i++)
      if (seconds[i] == second) return amounts[i];
    return 0;
  }
};

// The template metrics: a font's measurements without its glyphs (grfont_LoadTemplate).
struct font_template {
  uint16_t first = 0;           // code of the first character
  uint16_t last = 0;            // code of the last character
  std::vector<uint8_t> widths;  // one per character first..last when proportional, else empty
  font_kerning kerning;         // empty when the font has none
  uint8_t height = 0;           // glyph height in pixels
  uint8_t fixed_width = 0;      // glyph width of fixed-width fonts
  bool proportional = false;    // widths holds the widths
  bool upper_only = false;      // last character at most 96
  bool one_bit = false;         // 1-bit glyphs (flag 0x01 clear)
  bool format_4444 = false;     // flag 0x10
  bool has_tracking = false;    // the file has a tracking block
  int16_t tracking = 0;         // the tracking
  bool loaded = false;          // set by the game's font set-up once the template is read
};

// The template metrics the HUD measures with; loaded by the game's font set-up.
extern font_template Font_template;

// Frees every loaded font when the table was set up before, else registers grfont_FreeAll to run
// at exit; then marks the 16 entries free.
void grfont_Init();
// Loads a font file into the first free entry and builds its glyph bitmaps. Returns the entry,
// or -1 when the file cannot be opened, fails any check ("Illegal font file: %s." logged) or
// the table is full. Never writes outside the table, the file's bytes or the glyph bitmaps.
int grfont_Load(const char* filename);
// Frees one entry (its glyph bitmaps and arrays) and marks it free; a bad or free entry does nothing.
void grfont_Free(int font);
// Frees every used entry; the table counts as not set up afterwards.
void grfont_FreeAll();
// The font's glyph height; 0 for a bad or free entry.
int grfont_GetHeight(int font);
// The glyph width of ch (upper-cased first in upper-case-only fonts when above the last
// character); 0 outside the font's characters or for a bad or free entry.
int grfont_GetCharWidth(int font, uint8_t ch);
// The font's file flags (FONT_FLAG_*) and its last character code; 0 for no loaded font. An edit box
// reads them to type capitals into a font without lower-case letters.
int grfont_GetFlags(int font);
int grfont_GetLastChar(int font);
// Reads a font file's metrics into Font_template (the caller frees the previous template first).
// A file that does not open ends the program ("Unable to open font %s.\n"), a bad one too
// ("Illegal font file: %s.\n"). Returns true.
bool grfont_LoadTemplate(const char* filename);
// Rewrites a font file with t's metrics, keeping its baseline, name, tracking bytes and glyph data.
// The new file is written beside the old one and renamed over it, so a failed write loses nothing.
// False when the file does not open, is not a valid font file ("Illegal font file %s" logged), t
// is null or does not fit the glyph data (the new file would not load), or writing fails.
bool grfont_SetTemplate(const char* filename, const font_template* t);
// Builds the glyph bitmaps and per-character positions of a loaded font (grfont_Load does this),
// freeing the ones it had.
// A failed bitmap allocation ends the program ("TranslateToBitmaps <Bitmap allocation error>").
void TranslateToBitmaps(int font);
// Replaces the font's kerning by a copy of the triples up to the one whose first byte is 255;
// null leaves the font without kerning.
void grfont_SetKerning(int font, const uint8_t* triples);
// Sets the font's tracking (the text spacing after grtext_SetFont is tracking + 1).
void grfont_SetTracking(int font, int16_t tracking);
// The tracking of the current text font (grtext_GetFont); 0 when that entry is bad or free.
int grfont_GetTracking();
// Frees the template's widths and kerning and clears its loaded flag (registered at exit by the
// game's font set-up).
void FreeFontTemplate();
