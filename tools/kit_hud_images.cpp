// The kit's drawn HUD pictures: the cockpit's gauges, the reticle's marks, the HUD's own marks and
// the weapons' icon, each a function of the pixel's position.
#include "tools/kit_hud_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tests/support/bgf_builder.h"

namespace ks_kit {

namespace {

// An image whose pixels (1-5-5-5, 0 transparent) a function of the position gives.
template <typename F>
std::vector<uint8_t> DrawnImage(const std::string& name, uint16_t w, uint16_t h, F pixel) {
  std::vector<uint16_t> pixels(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pixels[size_t(y) * w + size_t(x)] = pixel(x, y);
  return ks_test::bgf_image(122, name, w, h, pixels).data();
}

uint16_t Opaque(int r, int g, int b) {
  return static_cast<uint16_t>(0x8000 | (std::clamp(r, 0, 255) >> 3) << 10 | (std::clamp(g, 0, 255) >> 3) << 5 |
                               (std::clamp(b, 0, 255) >> 3));
}

// A 32 x 32 mark in one colour on transparent ground, ringed by a pixel of black so that it shows
// on the light walls as on the dark: `inside` tells whether the mark covers the pixel whose centre
// lies (dx, dy) from (cx, cy), y down.
template <class Inside>
std::vector<uint8_t> MarkImage(const std::string& name, float cx, float cy, uint16_t colour, Inside inside) {
  constexpr int side = 32;
  const auto covers = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < side && y < side && inside(x + 0.5f - cx, y + 0.5f - cy);
  };
  return DrawnImage(name, side, side, [&](int x, int y) -> uint16_t {
    if (covers(x, y)) return colour;
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++)
        if (covers(x + dx, y + dy)) return Opaque(0, 0, 0);
    return 0;
  });
}

}  // namespace

// The gauges the cockpit and the HUD draw: the shield rings (0 full, thinning and dimming down to
// 4), the ship seen from above, the energy bar in segments (drawn as two mirrored bars, filled
// from below), the afterburner's bar and the invulnerability pulse, on transparent ground.
NamedImages GaugeImages() {
  NamedImages images;
  const auto distance = [](int x, int y) { return std::hypot(x + 0.5f - 32.0f, y + 0.5f - 32.0f); };
  for (int k = 0; k < 5; k++) {
    const std::string name = "kitckring" + std::to_string(k) + ".bgf";
    const float inner = 20.0f + 2.0f * k;
    const int light = 255 - 30 * k;
    images.emplace_back(name, DrawnImage(name, 64, 64, [&](int x, int y) -> uint16_t {
                          const float d = distance(x, y);
                          return d >= inner && d < 31.5f ? Opaque(light / 3, light * 2 / 3, light) : 0;
                        }));
  }
  images.emplace_back("kitckship.bgf", DrawnImage("kitckship.bgf", 64, 64, [](int x, int y) -> uint16_t {
                        // An arrowhead pointing up: the nose at the top, the wings at the bottom.
                        const int half = (y - 8) * 20 / 44;
                        const bool hull =
                            y >= 8 && y < 52 && std::abs(x - 32) <= half && !(y > 44 && std::abs(x - 32) < 6);
                        return hull ? Opaque(150, 170, 200) : 0;
                      }));
  // The bars fill their monitors whatever the picture's side; like every texture the game draws,
  // the picture is square.
  images.emplace_back("kitckenergy.bgf", DrawnImage("kitckenergy.bgf", 64, 64, [](int, int y) -> uint16_t {
                        return y % 8 == 7 ? 0 : Opaque(255, 200 + y, 40);
                      }));
  images.emplace_back("kitckburn.bgf", DrawnImage("kitckburn.bgf", 64, 64, [](int x, int) -> uint16_t {
                        return x % 8 == 7 ? 0 : Opaque(255, 140 + x, 40);
                      }));
  images.emplace_back("kitckpulse.bgf", DrawnImage("kitckpulse.bgf", 64, 64, [&](int x, int y) -> uint16_t {
                        const float d = distance(x, y);
                        return d >= 28.0f && d < 31.5f ? Opaque(255, 255, 255) : 0;
                      }));
  return images;
}

// The reticle's marks (prefix + suffix + ".bgf"). The game draws each at 32 x 32 HUD units beside
// the view's centre: a centred mark around it, a left one ending at it, a right one starting at it.
// Two brackets always frame the centre; inside them each gun of the current weapons has its mark,
// bright when it fires next and dim otherwise: the primaries' in green (gun 0 a cross whose arms
// stop short of the centre, guns 1 to 4 squares on the diagonals, gun 8 a square below), the
// secondaries' in amber (bars above the centre and at its sides). The middle stays clear, so the
// target shows through it. The unlit images of guns 1 and 3 (and of 2 and 4) are one picture that
// shows both squares of its side hollow; a lit square is filled, so it still shows under it.
NamedImages ReticleImages(const std::string& prefix) {
  const uint16_t frame = Opaque(90, 220, 90);
  const uint16_t primary_lit = Opaque(120, 255, 120), primary_dim = Opaque(50, 130, 50);
  const uint16_t secondary_lit = Opaque(255, 210, 60), secondary_dim = Opaque(130, 100, 30);
  NamedImages images;
  const auto add = [&](const char* suffix, char align, uint16_t colour, auto inside) {
    const std::string name = prefix + suffix + ".bgf";
    images.emplace_back(name, MarkImage(name, align == 'c' ? 16.0f : align == 'l' ? 32.0f : 0.0f, 16, colour, inside));
  };
  const auto cross = [](float dx, float dy) {
    const float ax = std::fabs(dx), ay = std::fabs(dy);
    return (ax <= 1 && ay >= 4.5f && ay <= 10) || (ay <= 1 && ax >= 4.5f && ax <= 10);
  };
  // A 4 x 4 square centred at (sx, sy); hollow leaves its middle 2 x 2 out.
  const auto square = [](float dx, float dy, float sx, float sy, bool hollow) {
    const float ax = std::fabs(dx - sx), ay = std::fabs(dy - sy);
    return ax <= 2 && ay <= 2 && (!hollow || ax > 1 || ay > 1);
  };
  // A bar two units high from x0 to x1 (x0 < x1), centred on height sy.
  const auto bar = [](float dx, float dy, float x0, float x1, float sy) {
    return dx >= x0 && dx <= x1 && std::fabs(dy - sy) <= 1;
  };
  add("_pr0a", 'c', primary_dim, cross);
  add("_pr0b", 'c', primary_lit, cross);
  add("_pr13a", 'l', primary_dim,
      [&](float dx, float dy) { return square(dx, dy, -8, -8, true) || square(dx, dy, -8, 8, true); });
  add("_pr24a", 'r', primary_dim,
      [&](float dx, float dy) { return square(dx, dy, 8, -8, true) || square(dx, dy, 8, 8, true); });
  add("_pr1b", 'l', primary_lit, [&](float dx, float dy) { return square(dx, dy, -8, -8, false); });
  add("_pr2b", 'r', primary_lit, [&](float dx, float dy) { return square(dx, dy, 8, -8, false); });
  add("_pr3b", 'l', primary_lit, [&](float dx, float dy) { return square(dx, dy, -8, 8, false); });
  add("_pr4b", 'r', primary_lit, [&](float dx, float dy) { return square(dx, dy, 8, 8, false); });
  add("_pr5a", 'c', primary_dim, [&](float dx, float dy) { return square(dx, dy, 0, 13, true); });
  add("_pr5b", 'c', primary_lit, [&](float dx, float dy) { return square(dx, dy, 0, 13, false); });
  for (const bool lit : {false, true}) {
    const uint16_t colour = lit ? secondary_lit : secondary_dim;
    const std::string end = lit ? "b" : "a";
    add(("_se0" + end).c_str(), 'c', colour, [&](float dx, float dy) { return bar(dx, dy, -3, 3, -13); });
    add(("_se1" + end).c_str(), 'l', colour, [&](float dx, float dy) { return bar(dx, dy, -12, -6, -4); });
    add(("_se2" + end).c_str(), 'r', colour, [&](float dx, float dy) { return bar(dx, dy, 6, 12, -4); });
    add(("_se3" + end).c_str(), 'l', colour, [&](float dx, float dy) { return bar(dx, dy, -12, -6, 4); });
    add(("_se4" + end).c_str(), 'r', colour, [&](float dx, float dy) { return bar(dx, dy, 6, 12, 4); });
  }
  // The brackets: arcs of a ring 14.5 units out, 35 degrees either side of the level.
  const auto arc = [](float dx, float dy) {
    const float r = std::hypot(dx, dy);
    return r >= 13.5f && r <= 15.5f && std::fabs(dy) <= 0.7f * std::fabs(dx);
  };
  add("_lguna", 'l', frame, arc);
  add("_rguna", 'r', frame, arc);
  return images;
}

// The HUD's own pictures (view/hud.cpp names them): the inventory's selection arrow, the goal
// marks (off and on), the two halves of the missile-lock warning (red wedges pointing at each
// other), the default weapon icon, the low-value dot (red) and the two halves of the
// antigravity warning (an amber V).
NamedImages HudImages() {
  NamedImages images;
  const auto add = [&](const char* name, uint16_t colour, auto inside) {
    images.emplace_back(name, MarkImage(name, 16, 16, colour, inside));
  };
  const uint16_t green = Opaque(60, 255, 60), yellow = Opaque(255, 230, 60), red = Opaque(255, 60, 40),
                 amber = Opaque(255, 170, 40);
  // A wedge 24 units long pointing right (its tip at dx 12), or left when mirrored.
  const auto wedge = [](float dx, float dy, bool left) {
    return dx >= -12 && dx <= 12 && std::fabs(dy) <= (12 + (left ? dx : -dx)) / 2;
  };
  add("hudarrow.bgf", green, [&](float dx, float dy) { return wedge(dx, dy, false); });
  const auto diamond = [](float dx, float dy) { return std::fabs(dx) + std::fabs(dy); };
  add("hudgoal.bgf", yellow, [&](float dx, float dy) { return diamond(dx, dy) <= 13 && diamond(dx, dy) >= 9; });
  add("hudgoalon.bgf", yellow, [&](float dx, float dy) { return diamond(dx, dy) <= 13; });
  add("hudlockl.bgf", red, [&](float dx, float dy) { return wedge(dx, dy, false); });
  add("hudlockr.bgf", red, [&](float dx, float dy) { return wedge(dx, dy, true); });
  add("hudicon.bgf", yellow, [](float dx, float dy) {
    const float half = dx < 6 ? 5 : (15.5f - dx) / 2;
    return dx >= -14 && std::fabs(dy) <= half;
  });
  add("huddot.bgf", red, [](float dx, float dy) { return std::hypot(dx, dy) <= 13; });
  add("hudantigravl.bgf", amber, [](float dx, float dy) { return dy >= -12 && dy <= 12 && std::fabs(dx - dy) <= 3; });
  add("hudantigravr.bgf", amber, [](float dx, float dy) { return dy >= -12 && dy <= 12 && std::fabs(dx + dy) <= 3; });
  return images;
}

// The weapons' HUD icon: a round seen from the side, the tip to the right.
std::vector<uint8_t> WeaponIconImage(const std::string& name) {
  return DrawnImage(name, 32, 32, [](int x, int y) -> uint16_t {
    const int half = x < 22 ? 5 : (31 - x) / 2;
    return std::abs(y - 16) <= half && x >= 2 ? Opaque(255, 230, 60) : 0;
  });
}

}  // namespace ks_kit
