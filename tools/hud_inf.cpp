// Writer of HUD configuration files: the keys the game's reader takes, one per line.
#include "tools/hud_inf.h"

namespace ks_kit {

// Numbers go through std::to_string, which promotes the uint8_t fields to int, so an alpha of 192
// is written as digits and not as a character. With no items, the text is just the header and the
// two reticle lines.
std::string HudInfText(const HudInf& hud) {
  std::string out = "[hud file]\n";
  out += "reticleprefix " + hud.reticle_prefix + "\n";
  out += "reticleoffset " + std::to_string(hud.reticle_x) + "," + std::to_string(hud.reticle_y) + "\n";
  for (const HudInfItem& item : hud.items) {
    out += "type " + std::to_string(item.type) + "\n";
    out += "pos " + std::to_string(item.x) + "," + std::to_string(item.y) + "\n";
    out += "alpha " + std::to_string(item.alpha) + "\n";
    out += "rgb " + std::to_string(item.r) + "," + std::to_string(item.g) + "," + std::to_string(item.b) + "\n";
    // One non-zero coordinate is enough to write both pairs: -20,0 and 72,0 give "posA -20,0" and
    // "posB 72,0".
    if (item.posA_x || item.posA_y || item.posB_x || item.posB_y) {
      out += "posA " + std::to_string(item.posA_x) + "," + std::to_string(item.posA_y) + "\n";
      out += "posB " + std::to_string(item.posB_x) + "," + std::to_string(item.posB_y) + "\n";
    }
    if (item.special) out += "special\n";
    out += "create\n";
  }
  return out;
}

}  // namespace ks_kit
