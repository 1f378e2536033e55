// The kit's seven font files: DejaVu Sans and DejaVu Sans Mono (Debian's fonts-dejavu-core)
// rasterised with stb_truetype into the game's font-file format through tests/support's font
// writer. Each is proportional (a widths block), holds the characters 32..126 and has anti-aliased
// glyphs: white 4-4-4-4 pixels whose alpha is the coverage, which text output tints with the text
// colour and blends. The HUD's fonts, whose text is drawn over the level's picture in colours the
// HUD fixes, are outlined: each glyph's ink lies a pixel clear of its cell's edges and every pixel
// of the ink and its eight neighbours is opaque, grey by the ink's coverage, so that tinted the
// ink shows the text colour and the ring round it black, whatever wall lies behind. Their cells
// hold the whole advance (a tracking of -1: text output leaves no pixel after a glyph), so their
// text keeps the pitch of an unoutlined font of the height. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ks_kit {

// Where the typefaces are read at kit-generation time, and the Debian package that installs them.
inline constexpr const char* KIT_TYPEFACE_DIR = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* KIT_TYPEFACE_PACKAGE = "fonts-dejavu-core";
inline constexpr const char* KIT_SANS = "DejaVuSans.ttf";
inline constexpr const char* KIT_MONO = "DejaVuSansMono.ttf";

// One font file of the kit: its name, the typeface it is rasterised from, its glyph height in
// pixels (the whole cell: every glyph of 32..126, ascenders to descenders, fits in it) and whether
// its glyphs are outlined (their ink then fits the height less two rows).
struct KitFont {
  const char* file;
  const char* typeface;
  int height;
  bool outlined = false;
};
// In the game's font-table order (tests/support/font_writer.h GAME_FONT_FILES). The briefing font
// draws the loading screen's lines 15 pixels apart; the HUD fonts are monospaced so that counters
// keep their place, and outlined, "lohud.fnt" for the 640-wide HUD and "hihud.fnt" for screens
// from 1024 wide.
inline constexpr KitFont KIT_FONTS[] = {
    {"briefing.fnt", KIT_SANS, 13},    {"bbriefing.fnt", KIT_SANS, 24}, {"newmenu.fnt", KIT_SANS, 17},
    {"smallui.fnt", KIT_SANS, 12},     {"largeui.fnt", KIT_SANS, 20},   {"lohud.fnt", KIT_MONO, 13, true},
    {"hihud.fnt", KIT_MONO, 20, true},
};
// The characters every kit font holds: the UI's four state glyphs (28 a switch that is off, 29 one
// that is on, 30 an unselected radio entry, 31 a selected one), drawn here, then the typeface's
// printable ASCII from the space on.
inline constexpr int KIT_FONT_FIRST = 28;
inline constexpr int KIT_FONT_TEXT_FIRST = 32;
inline constexpr int KIT_FONT_LAST = 126;

// The bytes of one font file rasterised from the typeface file's bytes (a TrueType font) at the
// given glyph height (1..128, from 3 outlined), outlined or not. Throws std::runtime_error when the
// bytes are not a usable typeface or the glyphs do not fit the font format.
std::vector<uint8_t> RasteriseFont(const std::vector<uint8_t>& typeface, const std::string& name, int height,
                                   bool outlined = false);

// The seven font files of KIT_FONTS, as (file name, bytes), with the typefaces read from dir.
// Throws std::runtime_error naming the typeface file and its package when one cannot be read.
std::vector<std::pair<std::string, std::vector<uint8_t>>> KitFontFiles(const std::string& dir = KIT_TYPEFACE_DIR);

}  // namespace ks_kit
