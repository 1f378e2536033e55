// The kit's TelCom console art and training briefing, drawn in code.
#include "tools/kit_telcom.h"

#include <algorithm>

#include "tests/support/bgf_builder.h"
#include "tests/support/tga_builder.h"

namespace ks_kit {

namespace {

struct Box {
  int left, top, right, bottom;  // right and bottom excluded
};

// Window 0 fills most of the console, window 1 is the strip above it, the buttons run down the side.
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

// The colour of the console at a pixel of a given alpha code, lit (the monitor on) or not.
uint32_t Colour(uint8_t alpha, bool lit) {
  if (alpha == 255 || alpha == 254) return 0x48505C;   // the console's body
  if (alpha >= 128) return lit ? 0x103828 : 0x101418;  // a monitor
  return 0x7888A0;                                     // a button
}

// A one-level run-length bgf of the console colours.
std::vector<uint8_t> ConsoleBitmap(const std::string& name, bool lit) {
  const int w = 640, h = 480;
  const std::vector<uint8_t> alpha = KitTelComAlpha(w, h);
  ks_test::BgfHeader hd;
  hd.type = 122;
  hd.name = name;
  hd.width = w;
  hd.height = h;
  ks_test::Bytes b = ks_test::bgf_header(hd);
  std::vector<uint16_t> pixels(alpha.size());
  for (size_t i = 0; i < alpha.size(); i++) {
    const uint32_t c = Colour(alpha[i], lit);
    pixels[i] = Rgb(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
  }
  for (size_t i = 0; i < pixels.size();) {
    size_t run = 1;
    while (i + run < pixels.size() && run < 250 && pixels[i + run] == pixels[i]) run++;
    ks_test::rle_run(b, run == 1 ? 0 : static_cast<int>(run), pixels[i]);
    i += run;
  }
  return b.data();
}

}  // namespace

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
  for (size_t i = 0; i < alpha.size(); i++) argb[i] = static_cast<uint32_t>(alpha[i]) << 24 | Colour(alpha[i], false);
  return ks_test::tga_image(w, h, argb, false).data();
}

std::string KitTrainingBriefing() {
  return "; The training level's briefing.\n"
         "$title \"Training Grounds\"\n"
         "$static 0.2\n"
         "$glitch 0.1\n"
         "$screen 0 desc \"Orders\" start\n"
         "$text font lg_brief color 120,220,160 box 20,400,20,200 effect flash speed 0.5 show\n"
         "Pilot, fly through the door and the arena into the exit room.\n"
         "Mind the drone on the way.\n"
         "$endtext\n"
         "$button 520, 420 type Next desc \"Next\" show \"TelComMainMenu.bgf\" \"TelComMainMenu.bgf\"\n"
         "$endscreen\n"
         "$screen 1 desc \"The arena\" start\n"
         "$bitmap effect Scan_in position 20,20 desc \"Arena\" show \"kitmirror.bgf\"\n"
         "$endscreen\n";
}

std::vector<ks_test::HogFile> KitTelComFiles() {
  return {{KIT_TELCOM_PICTURE, KitTelComPicture(640, 480)},
          {KIT_TELCOM_ON, ConsoleBitmap(KIT_TELCOM_ON, true)},
          {KIT_TELCOM_OFF, ConsoleBitmap(KIT_TELCOM_OFF, false)}};
}

}  // namespace ks_kit
