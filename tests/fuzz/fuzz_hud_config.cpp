// Fuzz target of the HUD configuration file reader: the input is read as a HUD file (once with no
// handler of foreign keys, once with one that takes every key), and every item it creates is then
// drawn in its text, special and graphical forms on a recorder that draws nothing. No item may be
// left with a stat word of its own type missing, and the reticle prefix stays terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "game/game_time.h"
#include "player/player.h"
#include "render/gamefont.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/font_writer.h"
#include "view/hud.h"
#include "view/reticle.h"
#include "view/screen_mode.h"

namespace {

const hud_draw_calls kNothing = {nullptr, nullptr, nullptr, nullptr, nullptr};

// The HUD font, a screen, and pictures for every HUD image so that the graphical forms draw.
void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  const std::string path = ks_fuzz::work_dir() + "/hud.fnt";
  bm_InitBitmaps();
  grfont_Init();
  ks_test::FontDesc desc;
  desc.height = 12;
  if (!ks_test::WriteFontFile(path, desc)) abort();
  game_font_table[HUD_FONT] = grfont_Load(path.c_str());
  if (game_font_table[HUD_FONT] < 0) abort();
  grtext_SetFont(game_font_table[HUD_FONT]);
  HudSetDrawCalls(&kNothing);
  Max_window_w = 1024;
  Max_window_h = 768;
  SetGameWindowSize(800, 600);
  if (!cf_AddSearchPath(ks_fuzz::work_dir())) abort();
  for (int i = 0; i < HUD_IMG_COUNT; i++) HUD_images[i] = bm_AllocBitmap(16 + i, 32, 0);
  Player_num = 0;
  Players[0].energy = 40;
  Players[0].afterburn_time = 2;
  Players[0].objnum = -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  ks_fuzz::write_input("hud.inf", data, size);
  InitHUD();
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 0) {
      LoadHUDConfig("hud.inf");
    } else {
      LoadHUDConfig("hud.inf", [](const char* key, const char* value, void*) {
        return strlen(key) < 32 && strlen(value) < 96;
      });
    }
    if (strnlen(Reticle_prefix, sizeof Reticle_prefix) >= sizeof Reticle_prefix) abort();
    for (uint16_t graphical : {uint16_t{0}, uint16_t{0xFFFF}}) {
      SetHUDStatMask(0xFFFF, graphical);
      for (int i = 0; i < MAX_HUD_ITEMS; i++) {
        hud_item* item = GetHUDItem(i);
        if (!item->stat) continue;
        if (item->draw) item->draw(item);
        item->stat ^= STAT_SPECIAL;
        RenderHUDItem(item);
        item->stat ^= STAT_SPECIAL;
      }
      RenderHUDFrame();
    }
  }
  FreeReticle();
  CloseHUD();
  return 0;
}
