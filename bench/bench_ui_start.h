// What the UI benchmarks start before their scenes: the bitmaps, the renderer at 640 x 480, a block
// font in both UI font slots, the skins as files of a directory on the search path, the UI and the
// skin cache. Once per process.
#pragma once

#include <string>

#include "bench/bench_gl_stub.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "tests/support/font_writer.h"
#include "tests/support/skin_builder.h"
#include "ui/newui.h"
#include "ui/ui_system.h"

namespace ks_bench {

// False when the renderer, the font or the skins could not be had; dir must outlive the runs.
inline bool StartSkinnedUi640(const std::string& dir) {
  bm_InitBitmaps();
  if (!StartRenderer640()) return false;
  grfont_Init();
  ks_test::FontDesc desc;
  desc.height = 10;
  desc.first = 25;
  const std::string font_file = dir + "/ui.fnt";
  if (!ks_test::WriteFontFile(font_file, desc) || !ks_test::WriteSkins(dir) || !cf_AddSearchPath(dir)) return false;
  const int font = grfont_Load(font_file.c_str());
  if (font < 0) return false;
  game_font_table[SMALL_UI_FONT] = game_font_table[BIG_UI_FONT] = font;
  ui_Init(font, 640, 480);
  newui_InitBitmapCache();
  return true;
}

}  // namespace ks_bench
