// Writes font files for tests, benchmarks and sample data (the game's own writer only rewrites
// metrics): the header, the optional tracking, widths and kerning blocks and the glyph data, in
// file order. Options make the lies a reader must survive. No test framework here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ks_test {

struct FontDesc {
  int16_t width = 8;     // fixed glyph width
  int16_t height = 8;    // glyph height
  int16_t flags = 0;     // font-file flags; the blocks written follow them
  int16_t baseline = 0;  // its high byte / 10 is the brightness
  uint8_t first = 32;    // first character
  uint8_t last = 126;    // last character
  std::string name = "test font";
  int16_t tracking = 0;                         // written when flags has 0x20
  std::vector<int16_t> widths;                  // one per character, written when flags has 2
  std::vector<std::array<uint8_t, 3>> kerning;  // (first, second, amount), written when flags has 4
  // Glyph pixels: for 1-bit fonts whether pixel (x, y) of character ch is set; for 16-bit fonts
  // its 5-6-5 (or 4-4-4-4) value. Default: every pixel set, white.
  std::function<bool(int ch, int x, int y)> bit;
  std::function<uint16_t(int ch, int x, int y)> pixel;

  // Lies.
  std::optional<uint32_t> magic;         // default 0xFEEDBABA
  std::optional<int16_t> kerning_count;  // default: kerning.size()
  std::optional<int32_t> data_size;      // default: the glyph data's size
  std::optional<size_t> truncate_to;     // cut the file to this many bytes
};

// Width of character ch: its entry of widths when proportional (the low byte), else the fixed width.
int FontCharWidth(const FontDesc& desc, int ch);
// The bytes of the font file.
std::vector<uint8_t> BuildFontFile(const FontDesc& desc);
// Writes the font file; false when it cannot be written.
bool WriteFontFile(const std::string& path, const FontDesc& desc);
// The seven font files the game's font table loads, in table order.
constexpr const char* GAME_FONT_FILES[7] = {"briefing.fnt", "bbriefing.fnt", "newmenu.fnt", "smallui.fnt",
                                            "largeui.fnt",  "lohud.fnt",     "hihud.fnt"};
// Writes every game font file into dir, each from desc; false when one cannot be written.
bool WriteGameFontFiles(const std::string& dir, const FontDesc& desc);

}  // namespace ks_test
