// The kit's faces of the widget layer and the drawn frames of its windows and list boxes.
#include "tools/kit_skin.h"

#include <cmath>
#include <string_view>

#include "tests/support/bgf_builder.h"

namespace ks_kit {

namespace {

// Which outer edges of its frame a piece lies on, and so where its line runs.
struct FramePiece {
  const char* file;
  bool left, top, right, bottom;
  bool list;  // a list box's piece (its own inset and line), else a window's
};

// The top edge's title pieces draw the plate of the bar; the title's text is drawn elsewhere.
constexpr FramePiece FRAME_PIECES[] = {
    {"winTopLeft64.bgf", true, true, false, false, false},
    {"winTop32.bgf", false, true, false, false, false},
    {"winTopRight64.bgf", false, true, true, false, false},
    {"winRight32.bgf", false, false, true, false, false},
    {"winBottomRight64.bgf", false, false, true, true, false},
    {"winBottom32.bgf", false, false, false, true, false},
    {"winBottomLeft64.bgf", true, false, false, true, false},
    {"winLeft32.bgf", true, false, false, false, false},
    {"winCenter32.bgf", false, false, false, false, false},
    {"winTitleLeft32.bgf", false, true, false, false, false},
    {"winTitleCenter32.bgf", false, true, false, false, false},
    {"winTitleRight32.bgf", false, true, false, false, false},
    {"lbTopLeft32.bgf", true, true, false, false, true},
    {"lbTop32.bgf", false, true, false, false, true},
    {"lbTopRight32.bgf", false, true, true, false, true},
    {"lbRight32.bgf", false, false, true, false, true},
    {"lbBottomRight32.bgf", false, false, true, true, true},
    {"lbBottom32.bgf", false, false, false, true, true},
    {"lbBottomLeft32.bgf", true, false, false, true, true},
    {"lbLeft32.bgf", true, false, false, false, true},
};

const FramePiece* FindPiece(std::string_view file) {
  for (const FramePiece& p : FRAME_PIECES)
    if (file == p.file) return &p;
  return nullptr;
}

// The title plate: rows [KIT_FRAME_INSET + KIT_FRAME_WIDTH, PLATE_BOTTOM) in the plate's colour,
// closed below by a line of the frame's width, and at the bar's ends by strokes that join the
// frame's line; the strokes stand PLATE_END pixels into the end pieces.
constexpr int PLATE_BOTTOM = 16, PLATE_END = 13;

uint16_t FramePixel(const FramePiece& piece, const ks_test::SkinFace& face, int x, int y) {
  const int inset = piece.list ? KIT_LIST_INSET : KIT_FRAME_INSET;
  const int width = piece.list ? KIT_LIST_WIDTH : KIT_FRAME_WIDTH;
  const uint16_t line = piece.list ? KIT_LIST_LINE : KIT_FRAME_LINE;
  // Distances (pixel centres) from the outer edges the piece lies on; the others are far.
  const float far = 1000;
  const float from_x = piece.left ? x + 0.5f : piece.right ? face.width - x - 0.5f : far;
  const float from_y = piece.top ? y + 0.5f : piece.bottom ? face.height - y - 0.5f : far;
  // How far inside the frame the pixel lies: the nearer edge's distance, except in a corner's
  // square, where the line bends round a quarter circle.
  const float bend = static_cast<float>(inset + width + (piece.list ? 4 : 8));
  float inside = std::fmin(from_x, from_y);
  if (from_x < bend && from_y < bend) inside = bend - std::hypot(bend - from_x, bend - from_y);
  if (inside >= static_cast<float>(inset) && inside < static_cast<float>(inset + width)) return line;
  const std::string_view file = face.file;
  if (file.starts_with("winTitle") && y >= inset + width && y < PLATE_BOTTOM + width) {
    // The plate's own distance from the bar's end: the left piece's stroke at PLATE_END, the
    // right's mirrored, the centre piece all plate.
    const int along = file == "winTitleLeft32.bgf"    ? x - PLATE_END
                      : file == "winTitleRight32.bgf" ? face.width - 1 - x - PLATE_END
                                                      : 1000;
    if (along < 0) return KIT_FRAME_FILL;
    if (along < width || y >= PLATE_BOTTOM) return KIT_FRAME_LINE;
    return KIT_FRAME_PLATE;
  }
  return KIT_FRAME_FILL;
}

}  // namespace

// The kit's colour of a face of the widget layer, as 1-5-5-5. The UI draws black titles on the
// buttons, so their faces are light enough for them (lit ones gold, ticked ones rose); a focused
// button's title turns yellow on the same face, so the face is a blue no lighter than black needs.
// The UI draws green and white text on the screens, frames, lists and boxes, so those are dark
// blue: the screens and the legacy pieces each a shade of its own so that they stay told apart, the
// pieces of the drawn frames the one fill their frame has.
uint16_t KitSkinPixel(const std::string& file, size_t index) {
  auto has = [&file](const char* part) { return file.find(part) != std::string::npos; };
  auto rgb = [](int r, int g, int b) {
    return static_cast<uint16_t>(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
  };
  if (file == "StdCursor.bgf") return rgb(240, 240, 240);
  if (has("Arrow") || has("Minus") || has("Pluse")) return has("Lit") ? rgb(200, 216, 232) : rgb(128, 144, 168);
  if (has("Button") || has("ks_btn_")) {
    if (has("LitRed")) return rgb(240, 160, 144);
    if (has("Lit") || has("down")) return rgb(232, 208, 128);
    if (has("hilite")) return rgb(144, 160, 208);
    return rgb(120, 136, 184);
  }
  // The legacy list box lays its own centre tile inside the same frame pieces.
  if (FindPiece(file) || file == "ks_lb_bk.bgf") return KIT_FRAME_FILL;
  // Dark shades: blue 40 to 72, the others a little apart.
  const int step = static_cast<int>(index % 5);
  return rgb(16 + 4 * step, 24 + 4 * step, 40 + 8 * step);
}

std::vector<ks_test::SkinFace> KitSkinFaces() {
  std::vector<ks_test::SkinFace> faces = ks_test::SkinFaces();
  for (size_t i = 0; i < faces.size(); i++) {
    faces[i].pixel = KitSkinPixel(faces[i].file, i);
    // The long buttons hold the longest titles of the kit's strings in the small font.
    if (std::string(faces[i].file).starts_with("LongButton")) faces[i].width = 160;
    // The small buttons are as high as the pages and boxes space them: a message box's buttons
    // stand 20 apart, the HUD page's rows 29 (a title of the small font over the buttons).
    if (std::string(faces[i].file).starts_with("SmallButton")) faces[i].height = 16;
  }
  return faces;
}

uint16_t KitSkinPixelAt(const ks_test::SkinFace& face, int x, int y) {
  if (const FramePiece* piece = FindPiece(face.file)) return FramePixel(*piece, face, x, y);
  // The cursor keeps the first 16 - y pixels of row y (the skin builder's arrow).
  if (std::string_view(face.file) == "StdCursor.bgf") return x < face.width - y ? face.pixel : 0;
  return face.pixel;
}

std::vector<uint8_t> KitSkinImage(const ks_test::SkinFace& face) {
  if (!FindPiece(face.file)) return ks_test::SkinImage(face);
  std::vector<uint16_t> pixels(size_t(face.width) * face.height);
  bool plain = true;
  for (int y = 0; y < face.height; y++)
    for (int x = 0; x < face.width; x++) {
      const uint16_t pixel = KitSkinPixelAt(face, x, y);
      pixels[size_t(y) * face.width + size_t(x)] = pixel;
      plain = plain && pixel == face.pixel;
    }
  // A piece of one colour (the centre) is written in runs, as every plain face.
  if (plain) return ks_test::SkinImage(face);
  return ks_test::bgf_image(122, face.file, face.width, face.height, pixels).data();
}

}  // namespace ks_kit
