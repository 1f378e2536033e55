// The kit's drawn HUD pictures (type-122 bgf images, 1-5-5-5 with 0 transparent): the cockpit's
// gauges, the reticle's marks, the HUD's own marks and the weapons' icon. The same bytes on every
// run. Free of the test framework.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ks_kit {

// Pictures by file name, in the order the kit packs them.
using NamedImages = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// The gauges the cockpit and the HUD draw ("kitckring0.bgf" to "kitckring4.bgf", "kitckship.bgf",
// "kitckenergy.bgf", "kitckburn.bgf", "kitckpulse.bgf"), 64 x 64 each.
NamedImages GaugeImages();
// The reticle's marks, prefix + suffix + ".bgf", 32 x 32 each.
NamedImages ReticleImages(const std::string& prefix);
// The HUD's own marks (view/hud.cpp names them), 32 x 32 each.
NamedImages HudImages();
// The weapons' HUD icon under that name, 32 x 32.
std::vector<uint8_t> WeaponIconImage(const std::string& name);

}  // namespace ks_kit
