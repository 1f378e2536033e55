// The kit's faces of the widget layer: the skin builder's faces (tests/support/skin_builder.h) in
// the kit's colours and sizes, and their pictures. Buttons, arrows, screens and the legacy dialog
// set stay one colour each; the tiled window's pieces and the list box's frame pieces are drawn as
// parts of one frame, so that however many of them a window or a list box puts side by side, they
// make one panel of one fill ringed by one line. Free of the test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/skin_builder.h"

namespace ks_kit {

// The kit's colour (1-5-5-5) of the widget layer's face file, the index-th of the skin builder's
// faces: light faces under the buttons' black titles, dark ones under the green and white text. For
// a frame piece, the fill of its frame.
uint16_t KitSkinPixel(const std::string& file, size_t index);
// The skin builder's faces as the kit has them: in the kit's colours, the long buttons wider, the
// small buttons 16 high.
std::vector<ks_test::SkinFace> KitSkinFaces();

// The colours of the drawn frames (1-5-5-5): a window's fill (its centre and the margin outside its
// line), its line, the plate its title bar sets in the top edge, and a list box's line (the list
// box's own fill is the window's).
inline constexpr uint16_t KIT_FRAME_FILL = 0x8000 | 3 << 10 | 4 << 5 | 7;
inline constexpr uint16_t KIT_FRAME_LINE = 0x8000 | 14 << 10 | 17 << 5 | 23;
inline constexpr uint16_t KIT_FRAME_PLATE = 0x8000 | 5 << 10 | 6 << 5 | 11;
inline constexpr uint16_t KIT_LIST_LINE = 0x8000 | 10 << 10 | 12 << 5 | 18;
// Pixels from a window's outer edge to its line, and the line's width; the same for a list box.
inline constexpr int KIT_FRAME_INSET = 4, KIT_FRAME_WIDTH = 3;
inline constexpr int KIT_LIST_INSET = 3, KIT_LIST_WIDTH = 2;

// The pixel (1-5-5-5) of a face at (x, y), y down: a frame piece's part of its frame, every other
// face its one colour (the cursor's transparent corner aside).
uint16_t KitSkinPixelAt(const ks_test::SkinFace& face, int x, int y);
// The face as the kit's bgf image.
std::vector<uint8_t> KitSkinImage(const ks_test::SkinFace& face);

}  // namespace ks_kit
