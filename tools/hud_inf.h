// Writer of HUD configuration files ("hud.inf"): the "[hud file]" header, the reticle's prefix and
// offset, then one block of keys per item, each ended by "create". Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ks_kit {

// One HUD item as its block gives it.
struct HudInfItem {
  uint8_t type = 0;  // HUD_ITEM_ value
  int16_t x = 0, y = 0;
  uint8_t alpha = 192;
  uint8_t r = 0, g = 255, b = 0;
  // Where a graphical gauge draws its parts, from the item's position (the energy item's two bars).
  int16_t posA_x = 0, posA_y = 0, posB_x = 0, posB_y = 0;
  // The statistic's special form: its figure alone at the item's position.
  bool special = false;
};

struct HudInf {
  std::string reticle_prefix = "ret";
  int16_t reticle_x = 0, reticle_y = 0;
  std::vector<HudInfItem> items;
};

// The file's text (lines end in '\n').
std::string HudInfText(const HudInf& hud);

}  // namespace ks_kit
