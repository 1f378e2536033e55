// The kit's TelCom console art and training briefing, drawn in code.
#include "tools/kit_telcom.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "telcom/hotspot_map.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/tga_builder.h"

namespace ks_kit {

namespace {

struct Box {
  int left, top, right, bottom;  // right and bottom excluded
};

// Window 0 fills most of the console, window 1 is the strip above it, the power button and the bulb
// lie on the side.
Box MainWindow(int w, int h) { return {w / 16, h / 8, w * 3 / 4, h * 15 / 16}; }
Box TitleWindow(int w, int h) { return {w / 16, h / 48, w * 3 / 4, h / 10}; }
Box Button(int w, int h, int i) { return {w * 13 / 16, h / 8 + i * h / 10, w * 15 / 16, h / 8 + i * h / 10 + h / 16}; }

// The side of a rounded corner's square.
int CornerSide(int w) { return std::max(4, w / 80); }

// Whether (i, j), counted inward from a corner of a side x side square, lies outside the rounding.
bool OutsideRounding(int i, int j, int side) {
  const double c = side - 0.5, di = c - i, dj = c - j;
  return di * di + dj * dj > double(side) * side;
}

uint16_t Rgb(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); }

// Where a pixel of a hot spot's box lies, as a fraction of the box: its marks are drawn from it.
double Across(int v, int from, int to) { return (v - from + 0.5) / (to - from); }

// Whether a pixel of the power button shows its mark: a ring open at the top with a bar through the
// gap, the sign every power switch carries.
bool PowerMark(int x, int y, const Box& b) {
  const double side = std::min(b.right - b.left, b.bottom - b.top);
  const double dx = (x - (b.left + b.right) / 2.0 + 0.5) / side, dy = (y - (b.top + b.bottom) / 2.0 + 0.5) / side;
  const double r = std::sqrt(dx * dx + dy * dy);
  const bool bar = std::fabs(dx) < 0.06 && dy > -0.42 && dy < 0.0;
  const bool ring = r > 0.24 && r < 0.36 && !(dy < 0 && std::fabs(dx) < 0.16);
  return bar || ring;
}

// Whether a pixel of the bulb's box is the lamp: a disc in its middle.
bool Lamp(int x, int y, const Box& b) {
  const double dx = Across(x, b.left, b.right) - 0.5, dy = Across(y, b.top, b.bottom) - 0.5;
  const double aspect = double(b.bottom - b.top) / (b.right - b.left);
  return dx * dx + dy * dy * aspect * aspect < 0.4 * 0.4 * aspect * aspect;
}

// The colour of the console at a pixel (x, y) of a w x h picture with the given alpha code, lit
// (the monitor on) or not.
uint32_t Colour(int x, int y, int w, int h, uint8_t alpha, bool lit) {
  if (alpha == 255 || alpha == 254) return 0x48505C;   // the console's body
  if (alpha >= 128) return lit ? 0x103828 : 0x101418;  // a monitor
  if (alpha == 1) return PowerMark(x, y, Button(w, h, 0)) ? (lit ? 0x40FF80 : 0x101418) : 0x7888A0;
  if (alpha == 2) return Lamp(x, y, Button(w, h, 1)) ? (lit ? 0xFFD040 : 0x605030) : 0x48505C;
  return 0x7888A0;
}

// A one-level bgf of the given size whose pixels a function gives.
template <typename F>
std::vector<uint8_t> Picture(const std::string& name, int w, int h, F colour) {
  std::vector<uint16_t> pixels;
  pixels.reserve(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pixels.push_back(colour(x, y));
  ks_test::BgfHeader hd;
  hd.type = 122;
  hd.name = name;
  hd.width = w;
  hd.height = h;
  ks_test::Bytes b = ks_test::bgf_header(hd);
  for (size_t i = 0; i < pixels.size();) {
    size_t run = 1;
    while (i + run < pixels.size() && run < 250 && pixels[i + run] == pixels[i]) run++;
    ks_test::rle_run(b, run == 1 ? 0 : static_cast<int>(run), pixels[i]);
    i += run;
  }
  return b.data();
}

// The console bitmap: the console colours, lit or not.
std::vector<uint8_t> ConsoleBitmap(const std::string& name, bool lit) {
  const std::vector<uint8_t> alpha = KitTelComAlpha(640, 480);
  return Picture(name, 640, 480, [&](int x, int y) {
    const uint32_t c = Colour(x, y, 640, 480, alpha[static_cast<size_t>(y) * 640 + x], lit);
    return Rgb(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
  });
}

constexpr const char* HILITE_IMAGE = "kithilite.bgf";
constexpr const char* SMALL_HILITE_IMAGE = "kitsmhilite.bgf";
constexpr const char* POWERBAR_IMAGE = "kitpowerbar.bgf";

// The start picture fills the main monitor: a dark blue field with a lighter frame and a band across
// its upper third.
std::vector<uint8_t> StartPicture(const std::string& name, int w, int h, uint16_t band) {
  return Picture(name, w, h, [&](int x, int y) -> uint16_t {
    if (x < 4 || y < 4 || x >= w - 4 || y >= h - 4) return Rgb(70, 110, 190);
    if (y >= h / 4 && y < h / 4 + 12) return band;
    return Rgb(8, 16, 48);
  });
}

}  // namespace

std::vector<KitTelComTexture> KitTelComTextures() {
  std::vector<KitTelComTexture> out;
  for (int i = 0; i < 6; i++) out.push_back({"hilite" + std::to_string(i), HILITE_IMAGE});
  for (int i = 0; i < 8; i++) out.push_back({"smhilite" + std::to_string(i) + "1", SMALL_HILITE_IMAGE});
  out.push_back({"TelcomPowerbar", POWERBAR_IMAGE});
  return out;
}

std::vector<uint8_t> KitTelComAlpha(int w, int h) {
  std::vector<uint8_t> a(static_cast<size_t>(w) * h, 255);
  auto fill = [&](const Box& b, uint8_t code) {
    for (int y = b.top; y < b.bottom; y++)
      for (int x = b.left; x < b.right; x++) a[static_cast<size_t>(y) * w + x] = code;
  };
  const Box main = MainWindow(w, h);
  fill(main, 128);
  fill(TitleWindow(w, h), 129);
  // The corners start one column in: a marker counts only after a code pixel of its row.
  const int side = CornerSide(w);
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      if (!OutsideRounding(i, j, side)) continue;
      for (int x : {main.left + 1 + i, main.right - 1 - i})
        for (int y : {main.top + j, main.bottom - 1 - j}) a[static_cast<size_t>(y) * w + x] = 254;
    }
  for (int i = 0; i < KIT_TELCOM_BUTTONS; i++) fill(Button(w, h, i), static_cast<uint8_t>(i + 1));
  return a;
}

std::vector<uint8_t> KitTelComPicture(int w, int h) {
  const std::vector<uint8_t> alpha = KitTelComAlpha(w, h);
  std::vector<uint32_t> argb(alpha.size());
  for (size_t i = 0; i < alpha.size(); i++)
    argb[i] = static_cast<uint32_t>(alpha[i]) << 24 |
              Colour(static_cast<int>(i % static_cast<size_t>(w)), static_cast<int>(i / static_cast<size_t>(w)), w, h,
                     alpha[i], false);
  return ks_test::tga_image(w, h, argb, false).data();
}

std::string KitTrainingBriefing() {
  return "; The training level's briefing.\n"
         "$title \"Training Grounds\"\n"
         "$static 0.2\n"
         "$glitch 0.1\n"
         "$screen 0 desc \"Orders\" start\n"
         "$text font lg_brief color 120,220,160 box 20,400,20,200 effect flash speed 0.5 show\n"
         "Pilot, fly through the door, destroy the drone in the arena\n"
         "and fly on into the exit room.\n"
         "$endtext\n"
         "$button 360, 330 type Next desc \"Next\" show \"TelComMenuButton.bgf\" \"TelComMenuButtonGlow.bgf\"\n"
         "$endscreen\n"
         "$screen 1 desc \"The arena\" start\n"
         "$bitmap effect Scan_in position 20,20 desc \"Arena\" show \"kitmirror.bgf\"\n"
         "$text font lg_brief color 120,220,160 box 70,400,20,240 show\n"
         "The far wall is a mirror: from the detail level High up it shows the room behind you.\n"
         "The drone guards the arena and the shield in it. Destroy it, take the shield and fly on.\n"
         "$endtext\n"
         "$endscreen\n";
}

std::vector<ks_test::HogFile> KitTelComFiles() {
  const Box main = MainWindow(640, 480);
  const int w = main.right - main.left, h = main.bottom - main.top;
  std::vector<ks_test::HogFile> files{{KIT_TELCOM_PICTURE, KitTelComPicture(640, 480)},
                                      {KIT_TELCOM_ON, ConsoleBitmap(KIT_TELCOM_ON, true)},
                                      {KIT_TELCOM_OFF, ConsoleBitmap(KIT_TELCOM_OFF, false)}};
  // The hot-spot map compiled from the picture's alpha here, as the game would: the game reads it
  // and never has to write it into a data directory it may not write.
  {
    const std::vector<uint8_t> alpha = KitTelComAlpha(640, 480);
    HotSpotMap map;
    WindowMap windows;
    windows.count = CreateHotSpotMap(alpha.data(), 640, 480, &map);
    CreateWindowMap(alpha.data(), 640, 480, &windows);
    files.emplace_back(HSM_FILE_NAME, menutga_HotSpotMapBytes(map, windows));
    FreeHotSpotMapInternals(&map);
    menutga_FreeWindowMap(&windows);
  }
  files.emplace_back("TelComInit.bgf", StartPicture("TelComInit.bgf", w, h, Rgb(90, 200, 140)));
  files.emplace_back("TelComMainMenu.bgf", StartPicture("TelComMainMenu.bgf", w, h, Rgb(40, 60, 120)));
  // The menu's button, and its glow when lit or focused.
  for (const bool lit : {false, true}) {
    const std::string name = lit ? "TelComMenuButtonGlow.bgf" : "TelComMenuButton.bgf";
    files.emplace_back(name, Picture(name, 32, 32, [lit](int x, int y) -> uint16_t {
                         const bool edge = x < 2 || y < 2 || x >= 30 || y >= 30;
                         return edge ? Rgb(200, 200, 220) : lit ? Rgb(120, 220, 160) : Rgb(40, 70, 100);
                       }));
  }
  // Highlights fade from the top (the TelCom adds them with their own alpha), the power bar glows.
  files.emplace_back(HILITE_IMAGE, Picture(HILITE_IMAGE, 32, 32,
                                           [](int, int y) { return Rgb(160 - 4 * y, 200 - 5 * y, 255 - 6 * y); }));
  files.emplace_back(SMALL_HILITE_IMAGE, Picture(SMALL_HILITE_IMAGE, 32, 32, [](int, int y) {
                       return Rgb(120 - 3 * y, 160 - 4 * y, 220 - 6 * y);
                     }));
  files.emplace_back(POWERBAR_IMAGE, Picture(POWERBAR_IMAGE, 32, 32, [](int, int y) {
                       const int d = y < 16 ? 16 - y : y - 15;
                       return Rgb(255 - 12 * d, 255 - 10 * d, 120);
                     }));
  // Ship selection: its background, the frames behind two or three buttons, and a button per ship
  // (lit when focused) with a stripe of the ship's colour.
  files.emplace_back("SS Background.bgf", StartPicture("SS Background.bgf", w, h, Rgb(30, 40, 90)));
  for (const auto& [name, width] : {std::pair{"SS 2 button group.bgf", 104}, std::pair{"SS 3 button group.bgf", 152}})
    files.emplace_back(name, Picture(name, width, 32, [](int, int) { return Rgb(60, 60, 80); }));
  const std::pair<const char*, uint16_t> buttons[] = {
      {"Zede", Rgb(220, 200, 60)}, {"Raduvav", Rgb(60, 200, 220)}, {"Magnum", Rgb(220, 80, 80)}};
  for (const auto& [ship, stripe] : buttons)
    for (const bool lit : {false, true}) {
      const std::string name = std::string("SS ") + (lit ? "Lit " : "") + ship + " button.bgf";
      files.emplace_back(name, Picture(name, 48, 28, [lit, stripe = stripe](int x, int y) -> uint16_t {
                           if (x < 2 || y < 2 || x >= 46 || y >= 26)
                             return lit ? Rgb(255, 255, 255) : Rgb(120, 120, 140);
                           return y > 10 && y < 18 ? stripe : lit ? Rgb(70, 90, 160) : Rgb(30, 40, 70);
                         }));
    }
  // The goals screen: its background, the current objective's arrow and the tooltip's panel.
  files.emplace_back("TelcomGoalBkg.bgf", StartPicture("TelcomGoalBkg.bgf", w, h, Rgb(40, 50, 110)));
  files.emplace_back("CurrObjectiveArrow.bgf", Picture("CurrObjectiveArrow.bgf", 16, 16, [](int x, int y) -> uint16_t {
                       return x <= (y < 8 ? y : 15 - y) * 2 ? Rgb(250, 230, 60) : 0;
                     }));
  files.emplace_back("TelcomToolTip.bgf", Picture("TelcomToolTip.bgf", 32, 32, [](int x, int y) -> uint16_t {
                       return x == 0 || y == 0 || x == 31 || y == 31 ? Rgb(200, 200, 220) : Rgb(20, 20, 40);
                     }));
  // The mouse cursor is the menus' skin "StdCursor.bgf" (one file of that name in the archive).
  return files;
}

}  // namespace ks_kit
