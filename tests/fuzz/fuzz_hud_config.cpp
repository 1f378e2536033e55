// Fuzz target of the HUD configuration file reader: the input is read as a HUD file (once with no
// handler of foreign keys, once with one that takes every key), and every item it creates is then
// drawn in its text, special and graphical forms on a recorder that draws nothing, as in a level:
// the sample kit's tables and its training level are loaded once, the local player flies the kit's
// ship from the level's start (shields, energy, weapons and ammunition of a fresh ship), and the
// HUD's pictures are the kit's (plain ones where the kit has none). The reticle prefix must stay terminated.
// The same input is then read as a ship's cockpit file, whose names must stay terminated too.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/game_time.h"
#include "files/bitmap.h"
#include "files/cfile.h"
#include "game/mission.h"
#include "objects/object.h"
#include "player/player.h"
#include "player/player_death.h"
#include "tables/ship.h"
#include "tests/fuzz/fuzz_hud.h"
#include "tools/kit.h"
#include "tools/kit_start.h"
#include "view/cockpit.h"
#include "view/hud.h"
#include "view/reticle.h"
#include "view/screen_mode.h"

namespace {

int g_images[HUD_IMG_COUNT];

// The kit's data and its first level with the player's ship in it, then the HUD and a screen, and
// pictures for every HUD image so that the graphical forms draw.
void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("KS_NO_MESSAGEBOX", "1", 1);
  const std::string kit = ks_fuzz::work_dir() + "/kit";
  ks_kit::WriteKit(kit);
  if (ks_kit::StartKitData(kit) <= 0 || ks_kit::KitStringTable() <= 0 || !ks_kit::LoadKitTables()) abort();
  if (!LoadMission("training.mnk") || !LoadMissionLevel(1) || !Player_object) abort();
  Player_num = 0;
  Players[0].ship_index = FindShipName(ks_kit::KIT_SHIP);
  if (Players[0].ship_index < 0) abort();
  PlayerResetShipObject(0);
  ResetPlayerForLevel(0);
  Players[0].afterburn_time = 2;
  ks_fuzz::set_up_hud();
  SetGameWindowSize(800, 600);
  if (!cf_AddSearchPath(ks_fuzz::work_dir())) abort();
  // The kit's pictures as the level start loads them; a picture the kit lacks gets a plain one.
  LoadHUDBitmaps();
  for (int i = 0; i < HUD_IMG_COUNT; i++)
    g_images[i] = HUD_images[i] >= 0 ? HUD_images[i] : bm_AllocBitmap(16 + i, 32, 0);
}

}  // namespace

// The kit is written and loaded before the first input, outside the time of any input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetUp();
  // Not "hud.inf": the kit's own HUD file of that name lies in its mounted archive.
  ks_fuzz::write_input("fuzzhud.inf", data, size);
  InitHUD();
  for (int i = 0; i < HUD_IMG_COUNT; i++) HUD_images[i] = g_images[i];
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 0) {
      LoadHUDConfig("fuzzhud.inf");
    } else {
      LoadHUDConfig("fuzzhud.inf",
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
  cockpit_info info;
  ReadCockpitInfoFile("fuzzhud.inf", &info);
  const char* names[] = {info.model_name,     info.ship_image,       info.burn_image,       info.energy_image,
                         info.invpulse_image, info.shield_images[0], info.shield_images[4], HUD_config_file};
  for (const char* name : names)
    if (strnlen(name, COCKPIT_NAME_LEN) >= COCKPIT_NAME_LEN) abort();
  FreeReticle();
  CloseHUD();
  return 0;
}
