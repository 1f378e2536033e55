// Fuzz target of the HUD configuration file reader: the input is read as a HUD file (once with no
// handler of foreign keys, once with one that takes every key), and every item it creates is then
// drawn in its text, special and graphical forms on a recorder that draws nothing. The reticle prefix
// must stay terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/cfile.h"
#include "common/game_time.h"
#include "player/player.h"
#include "files/bitmap.h"
#include "tests/fuzz/fuzz_hud.h"
#include "view/hud.h"
#include "view/reticle.h"
#include "view/screen_mode.h"

namespace {

int g_images[HUD_IMG_COUNT];

// The HUD, a screen, and pictures for every HUD image so that the graphical forms draw.
void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  ks_fuzz::set_up_hud();
  SetGameWindowSize(800, 600);
  if (!cf_AddSearchPath(ks_fuzz::work_dir())) abort();
  for (int i = 0; i < HUD_IMG_COUNT; i++) g_images[i] = bm_AllocBitmap(16 + i, 32, 0);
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
  for (int i = 0; i < HUD_IMG_COUNT; i++) HUD_images[i] = g_images[i];
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 0) {
      LoadHUDConfig("hud.inf");
    } else {
      LoadHUDConfig("hud.inf",
                    [](const char* key, const char* value, void*) { return strlen(key) < 32 && strlen(value) < 96; });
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
