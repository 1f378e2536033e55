// The widget layer's skins as one-colour images with distinct colours, and the arrow cursor.
#include "tests/support/skin_builder.h"

#include <algorithm>
#include <fstream>

#include "tests/support/bgf_builder.h"

namespace ks_test {

namespace {

struct skin_size {
  const char* file;
  uint16_t width, height;
};

// Screens and the large option buttons have the sizes the menus are laid out for; frame tiles are
// 32 square and window corners 64 square.
constexpr skin_size SKIN_SIZES[] = {
    {"LRGButton.bgf", 128, 24},
    {"LRGButtonLit.bgf", 128, 24},
    {"LongButton.bgf", 128, 14},
    {"LongButtonLit.bgf", 128, 14},
    {"LongButtonRed.bgf", 128, 14},
    {"LongButtonLitRed.bgf", 128, 14},
    {"SmallButton.bgf", 64, 32},
    {"SmallButtonLit.bgf", 64, 32},
    {"SmallButtonLitRed.bgf", 64, 32},
    {"SmallButtonFramed.bgf", 64, 32},
    {"SmallButtonFramedLit.bgf", 64, 32},
    {"TinyButton.bgf", 32, 32},
    {"TinyButtonLit.bgf", 32, 32},
    {"SmallScreen.bgf", 320, 208},
    {"MediumScreen.bgf", 512, 384},
    {"FullScreen.bgf", 640, 480},
    {"lbTop32.bgf", 32, 32},
    {"lbTopRight32.bgf", 32, 32},
    {"lbRight32.bgf", 32, 32},
    {"lbBottomRight32.bgf", 32, 32},
    {"lbBottom32.bgf", 32, 32},
    {"lbBottomLeft32.bgf", 32, 32},
    {"lbLeft32.bgf", 32, 32},
    {"lbTopLeft32.bgf", 32, 32},
    {"winTop32.bgf", 32, 32},
    {"winTopRight64.bgf", 64, 64},
    {"winRight32.bgf", 32, 32},
    {"winBottomRight64.bgf", 64, 64},
    {"winBottom32.bgf", 32, 32},
    {"winBottomLeft64.bgf", 64, 64},
    {"winLeft32.bgf", 32, 32},
    {"winTopLeft64.bgf", 64, 64},
    {"winCenter32.bgf", 32, 32},
    {"winTitleLeft32.bgf", 32, 32},
    {"winTitleCenter32.bgf", 32, 32},
    {"winTitleRight32.bgf", 32, 32},
    {"MinusButton.bgf", 16, 16},
    {"MinusButtonLit.bgf", 16, 16},
    {"PluseButton.bgf", 16, 16},
    {"PluseButtonLit.bgf", 16, 16},
    {"UPArrow.bgf", 16, 16},
    {"UPArrowLit.bgf", 16, 16},
    {"DownArrow.bgf", 16, 16},
    {"DownArrowLit.bgf", 16, 16},
    {"AltArrowUp.bgf", 16, 16},
    {"AltArrowUpLit.bgf", 16, 16},
    {"AltArrowDown.bgf", 16, 16},
    {"AltArrowDownLit.bgf", 16, 16},
    {"Bar.bgf", 192, 32},
    {"ComboBox.bgf", 160, 24},
    {"StdCursor.bgf", 16, 16},
    // The dialog set of the legacy gadgets (its list box frame is the one above): button parts 25
    // high with 8-pixel caps and 20-pixel centres, 8 + 16 + 8 edit caps and centre 20 high, the
    // slider bar and knob, frame and message-box pieces.
    {"ksdlg_nw.bgf", 32, 32},
    {"ksdlg_ne.bgf", 32, 32},
    {"ksdlg_se.bgf", 32, 32},
    {"ksdlg_sw.bgf", 32, 32},
    {"ksdlg_n.bgf", 32, 32},
    {"ksdlg_e.bgf", 32, 32},
    {"ksdlg_s.bgf", 32, 32},
    {"ksdlg_w.bgf", 32, 32},
    {"ksdlg_bk.bgf", 32, 32},
    {"ksmbox_l.bgf", 16, 32},
    {"ksmbox_r.bgf", 16, 32},
    {"ksmbox_c.bgf", 32, 32},
    {"kssliderbar.bgf", 128, 16},
    {"ksslider.bgf", 16, 16},
    {"tbLeft.bgf", 8, 20},
    {"tbCenter.bgf", 16, 20},
    {"tbRight.bgf", 8, 20},
    {"ks_lb_bk.bgf", 32, 32},
    {"ks_btn_up.bgf", 20, 25},
    {"ks_btn_down.bgf", 20, 25},
    {"ks_btn_hilite.bgf", 20, 25},
    {"ks_btn_up_l.bgf", 8, 25},
    {"ks_btn_down_l.bgf", 8, 25},
    {"ks_btn_hilite_l.bgf", 8, 25},
    {"ks_btn_up_r.bgf", 8, 25},
    {"ks_btn_down_r.bgf", 8, 25},
    {"ks_btn_hilite_r.bgf", 8, 25},
};

constexpr const char* CURSOR_FILE = "StdCursor.bgf";

int widen(int c5) { return c5 << 3 | c5 >> 2; }

}  // namespace

const std::vector<SkinFace>& SkinFaces() {
  static const std::vector<SkinFace> faces = [] {
    std::vector<SkinFace> out;
    int i = 0;
    for (const skin_size& s : SKIN_SIZES) {
      // Channels from 4 to 24 in steps of 4: never black, never a full channel, all distinct.
      const int r = 4 + (i % 6) * 4, g = 4 + (i / 6 % 6) * 4, b = 4 + (i / 36 % 6) * 4;
      out.push_back({s.file, s.width, s.height, static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b)});
      i++;
    }
    return out;
  }();
  return faces;
}

const SkinFace* FindSkinFace(const std::string& file) {
  for (const SkinFace& f : SkinFaces())
    if (file == f.file) return &f;
  return nullptr;
}

uint32_t SkinRgb(const SkinFace& face) {
  const int r = face.pixel >> 10 & 31, g = face.pixel >> 5 & 31, b = face.pixel & 31;
  return static_cast<uint32_t>(widen(r) << 16 | widen(g) << 8 | widen(b));
}

uint32_t SkinRgb(const std::string& file) {
  const SkinFace* f = FindSkinFace(file);
  return f ? SkinRgb(*f) : 0;
}

std::vector<uint8_t> SkinImage(const SkinFace& face) {
  BgfHeader h;
  h.type = 122;
  h.name = face.file;
  h.width = face.width;
  h.height = face.height;
  Bytes b = bgf_header(h);
  if (std::string(face.file) == CURSOR_FILE) {
    // Row y keeps its first 16 - y pixels: a triangle whose corner is the top left.
    for (int y = 0; y < face.height; y++) {
      const int solid = std::max(face.width - y, 0), clear = face.width - solid;
      if (solid > 0) rle_run(b, solid == 1 ? 0 : solid, face.pixel);
      if (clear > 0) rle_run(b, clear == 1 ? 0 : clear, 0);
    }
    return b.data();
  }
  for (size_t left = size_t(face.width) * face.height; left > 0;) {
    const size_t run = std::min<size_t>(left, 250);
    rle_run(b, run == 1 ? 0 : static_cast<int>(run), face.pixel);
    left -= run;
  }
  return b.data();
}

bool WriteSkins(const std::string& directory) {
  for (const SkinFace& f : SkinFaces()) {
    const std::vector<uint8_t> bytes = SkinImage(f);
    std::ofstream out(directory + "/" + f.file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace ks_test
