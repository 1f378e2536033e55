// Shared by the fuzz targets of the HUD: the HUD font (a proportional font of every byte from 2
// on) and a 1024 x 768 screen, with the HUD's drawing sent to a recorder that draws nothing.
// Header-only and free of any test framework, like fuzz_input.h.
#pragma once

#include <cstdlib>
#include <string>

#include "files/bitmap.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/font_writer.h"
#include "view/hud.h"
#include "view/screen_mode.h"

namespace ks_fuzz {

// Sets the HUD up on the first call; later calls do nothing.
inline void set_up_hud() {
  static bool done = false;
  if (done) return;
  done = true;
  static const hud_draw_calls nothing = {nullptr, nullptr, nullptr, nullptr, nullptr};
  const std::string path = work_dir() + "/hud.fnt";
  bm_InitBitmaps();
  grfont_Init();
  ks_test::FontDesc desc;
  desc.flags = 2;
  desc.height = 12;
  desc.first = 2;
  desc.last = 255;
  for (int c = desc.first; c <= desc.last; c++) desc.widths.push_back(static_cast<int16_t>(1 + c % 13));
  if (!ks_test::WriteFontFile(path, desc)) abort();
  game_font_table[HUD_FONT] = grfont_Load(path.c_str());
  if (game_font_table[HUD_FONT] < 0) abort();
  grtext_SetFont(game_font_table[HUD_FONT]);
  HudSetDrawCalls(&nothing);
  Max_window_w = 1024;
  Max_window_h = 768;
}

}  // namespace ks_fuzz
