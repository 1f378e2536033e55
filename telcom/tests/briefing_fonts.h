// The TelCom tests' two fonts: BRIEFING_FONT 8 x 8 and BIG_BRIEFING_FONT 16 x 16 pixels a glyph,
// written into a directory and loaded into the game's font table (bitmaps must be set up first).
// Free of the test framework.
#pragma once

#include <string>

#include "render/gamefont.h"
#include "render/grfont.h"
#include "tests/support/font_writer.h"

namespace ks_test {

// False when a font could not be written or loaded.
inline bool LoadBriefingFonts(const std::string& small_path, const std::string& big_path) {
  ks_test::FontDesc big;
  big.width = 16;
  big.height = 16;
  if (!ks_test::WriteFontFile(small_path, ks_test::FontDesc{}) || !ks_test::WriteFontFile(big_path, big)) return false;
  game_font_table[BRIEFING_FONT] = grfont_Load(small_path.c_str());
  game_font_table[BIG_BRIEFING_FONT] = grfont_Load(big_path.c_str());
  return game_font_table[BRIEFING_FONT] >= 0 && game_font_table[BIG_BRIEFING_FONT] >= 0;
}

}  // namespace ks_test
