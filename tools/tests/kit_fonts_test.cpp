// The kit's font files: read back from the build's "ks.hog" through the game's font loader, their
// glyphs as the loader lays them out (distinct, neither empty nor filled boxes, anti-aliased white
// with the coverage in alpha, on one baseline, digits of one width); text drawn with them by the
// game's text output on the offscreen renderer (tinted by the text colour and blended, neither
// empty nor a solid block); and the rasteriser's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/cfile.h"
#include "files/hog2.h"
#include "files/screen_image.h"
#include "platform/log.h"
#include "platform/tests/child_process.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/renderer.h"
#include "tests/support/font_writer.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/render_probe.h"
#include "tests/support/tempdir.h"
#include "tools/kit.h"
#include "tools/kit_fonts.h"

namespace {

namespace fs = std::filesystem;

const fs::path kKitArchive = fs::path(KS_BINARY_DIR) / "kit" / ks_kit::KIT_BASE_ARCHIVE;

// One glyph as the loader laid it out in its glyph bitmap: 4-bit alpha and 12-bit colour per pixel,
// and its ink: the coverage, 0..15 (the alpha of a white pixel, the grey of an outlined font's).
struct glyph_image {
  int w = 0, h = 0;
  std::vector<int> alpha;
  std::vector<int> colour;
  std::vector<int> ink;
  int at(int x, int y) const { return ink[static_cast<size_t>(y * w + x)]; }
  int inked() const {
    return static_cast<int>(std::count_if(ink.begin(), ink.end(), [](int a) { return a > 0; }));
  }
  // First and last rows with ink; (h, -1) without ink.
  int top() const {
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (at(x, y)) return y;
    return h;
  }
  int bottom() const {
    for (int y = h - 1; y >= 0; y--)
      for (int x = 0; x < w; x++)
        if (at(x, y)) return y;
    return -1;
  }
  bool operator==(const glyph_image& o) const { return w == o.w && h == o.h && ink == o.ink; }
};

glyph_image Glyph(int font, char ch) {
  const ks_test::font_glyph cell = ks_test::FontGlyph(font, static_cast<uint8_t>(ch));
  glyph_image g;
  g.w = cell.w;
  g.h = cell.h;
  for (const uint16_t p : cell.pixels) {
    g.alpha.push_back(p >> 12);
    g.colour.push_back(p & 0x0FFF);
    g.ink.push_back((p & 0x0FFF) == 0x0FFF ? p >> 12 : p & 0x0F);
  }
  return g;
}

// The build's kit archive mounted, the font table set up empty.
class KitFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    ks_test::InitBitmapsOnce();
    hog_ = cf_MountLibrary(kKitArchive);
    ASSERT_GT(hog_, 0) << kKitArchive;
    grfont_Init();
  }
  void TearDown() override {
    grfont_FreeAll();
    if (hog_ > 0) cf_UnmountLibrary(hog_);
  }
  int hog_ = 0;
};

// The kit packs the seven files the game's font table loads, each rasterised as KIT_FONTS says.
TEST_F(KitFonts, TheGameFontFilesAreTheKitsOwn) {
  ASSERT_EQ(std::size(ks_kit::KIT_FONTS), std::size(ks_test::GAME_FONT_FILES));
  for (size_t i = 0; i < std::size(ks_kit::KIT_FONTS); i++)
    EXPECT_STREQ(ks_kit::KIT_FONTS[i].file, ks_test::GAME_FONT_FILES[i]);
  for (const ks_kit::KitFont& kind : ks_kit::KIT_FONTS) {
    const int font = grfont_Load(kind.file);
    ASSERT_GE(font, 0) << kind.file;
    ks_test::font_facts f;
    ASSERT_TRUE(ks_test::FontFacts(font, &f)) << kind.file;
    EXPECT_EQ(f.height, kind.height) << kind.file;
    EXPECT_EQ(f.flags & 0xff,
              FONT_FLAG_16BIT | FONT_FLAG_PROPORTIONAL | FONT_FLAG_4444 | (kind.outlined ? FONT_FLAG_TRACKING : 0))
        << kind.file;
    EXPECT_LE(f.first, ' ') << kind.file;
    EXPECT_GE(f.last, '~') << kind.file;
    EXPECT_FLOAT_EQ(f.brightness, 1.0f) << kind.file;
  }
}

// The UI's state glyphs before the space: a switch off (28) and on (29), a radio entry unselected
// (30) and selected (31). On and off differ, the on glyph holds more ink, a switch is not a radio
// entry, and each stands on the letters' baseline.
TEST_F(KitFonts, SwitchAndRadioGlyphsShowTheirState) {
  for (const ks_kit::KitFont& kind : ks_kit::KIT_FONTS) {
    SCOPED_TRACE(kind.file);
    const int font = grfont_Load(kind.file);
    ASSERT_GE(font, 0);
    ks_test::font_facts facts;
    ASSERT_TRUE(ks_test::FontFacts(font, &facts));
    ASSERT_LE(facts.first, 28);
    const int baseline = Glyph(font, 'H').bottom();
    for (int off : {28, 30}) {
      const glyph_image o = Glyph(font, static_cast<char>(off)), on = Glyph(font, static_cast<char>(off + 1));
      EXPECT_GT(o.inked(), 0) << off;
      EXPECT_GT(on.inked(), o.inked()) << off;
      EXPECT_EQ(o.bottom(), baseline) << off;
      EXPECT_EQ(on.bottom(), baseline) << off;
    }
    EXPECT_FALSE(Glyph(font, 28) == Glyph(font, 30));
  }
}

// Every glyph of every font: ink that is neither empty (the space aside) nor a filled box, white
// (the text colour tints it) with the coverage in alpha, or in an outlined font opaque with the
// coverage in grey, some of it partial; letters and digits
// differ from one another; capitals, x-height letters and digits stand on one baseline with the
// descenders below it; the digits (and every glyph of a monospaced font) share one width.
TEST_F(KitFonts, GlyphsAreDistinctAntiAliasedShapesOnOneBaseline) {
  for (const ks_kit::KitFont& kind : ks_kit::KIT_FONTS) {
    SCOPED_TRACE(kind.file);
    const int font = grfont_Load(kind.file);
    ASSERT_GE(font, 0);
    int partial = 0;
    for (int ch = '!'; ch <= '~'; ch++) {
      const glyph_image g = Glyph(font, static_cast<char>(ch));
      SCOPED_TRACE(std::string("glyph '") + static_cast<char>(ch) + "'");
      EXPECT_GT(g.inked(), 0);
      EXPECT_LT(g.inked(), g.w * g.h * 3 / 4) << "nearly a filled box";
      for (size_t i = 0; i < g.colour.size(); i++) {
        const int c = g.colour[i];
        if (kind.outlined)
          EXPECT_TRUE((g.alpha[i] == 0 && c == 0) || (g.alpha[i] == 15 && c == (c & 15) * 0x111)) << i;
        else
          EXPECT_EQ(c, 0x0FFF) << i;
      }
      partial += static_cast<int>(std::count_if(g.ink.begin(), g.ink.end(), [](int a) { return a > 0 && a < 15; }));
    }
    EXPECT_EQ(Glyph(font, ' ').inked(), 0);
    EXPECT_GT(partial, 0) << "no anti-aliased pixel";

    const std::string distinct = "ABo1eg8%Hx";
    for (size_t a = 0; a < distinct.size(); a++)
      for (size_t b = a + 1; b < distinct.size(); b++)
        EXPECT_FALSE(Glyph(font, distinct[a]) == Glyph(font, distinct[b])) << distinct[a] << " and " << distinct[b];

    const int baseline = Glyph(font, 'H').bottom();
    for (char ch : std::string("Hxz1E")) EXPECT_EQ(Glyph(font, ch).bottom(), baseline) << ch;
    for (char ch : std::string("gpqy")) EXPECT_GT(Glyph(font, ch).bottom(), baseline) << ch;
    EXPECT_LT(Glyph(font, 'H').top(), Glyph(font, 'x').top());

    const auto width_of = [font](int ch) { return grfont_GetCharWidth(font, static_cast<uint8_t>(ch)); };
    for (char ch = '1'; ch <= '9'; ch++) EXPECT_EQ(width_of(ch), width_of('0')) << ch;
    if (std::string(kind.typeface) == ks_kit::KIT_MONO)
      for (int ch = ' '; ch <= '~'; ch++) EXPECT_EQ(width_of(ch), width_of('0')) << static_cast<char>(ch);
    else
      EXPECT_LT(width_of('i'), width_of('W')) << "proportional";
  }
}

// The outlined fonts (the HUD's): in every glyph the ink lies a pixel clear of the cell's edges and
// the opaque pixels are the ink and its eight neighbours, so that a ring of black closes round
// every stroke; text output leaves no pixel between their cells, whose advance is that of the same
// typeface unoutlined at the height.
TEST_F(KitFonts, OutlinedGlyphsAreRingedInBlackAndKeepTheirAdvance) {
  int outlined = 0;
  for (const ks_kit::KitFont& kind : ks_kit::KIT_FONTS) {
    if (!kind.outlined) continue;
    outlined++;
    SCOPED_TRACE(kind.file);
    const int font = grfont_Load(kind.file);
    ASSERT_GE(font, 0);
    grtext_SetFont(font);
    EXPECT_EQ(grfont_GetTracking(), -1);
    const std::string typeface = ks_test::read_file(std::string(ks_kit::KIT_TYPEFACE_DIR) + "/" + kind.typeface);
    const std::vector<uint8_t> plain =
        ks_kit::RasteriseFont(std::vector<uint8_t>(typeface.begin(), typeface.end()), "plain", kind.height);
    for (int ch = ks_kit::KIT_FONT_FIRST; ch <= ks_kit::KIT_FONT_LAST; ch++) {
      SCOPED_TRACE("glyph " + std::to_string(ch));
      const glyph_image g = Glyph(font, static_cast<char>(ch));
      if (ch >= ks_kit::KIT_FONT_TEXT_FIRST) {
        // The plain file's widths follow its 46-byte header, one 16-bit width a character.
        const size_t at = 46 + 2 * static_cast<size_t>(ch - ks_kit::KIT_FONT_FIRST);
        ASSERT_LT(at + 1, plain.size());
        EXPECT_EQ(grfont_GetCharWidth(font, static_cast<uint8_t>(ch)), (plain[at] | plain[at + 1] << 8) + 1);
      }
      for (int y = 0; y < g.h; y++)
        for (int x = 0; x < g.w; x++) {
          bool ringed = false;
          for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
              const int nx = x + dx, ny = y + dy;
              ringed |= nx >= 0 && ny >= 0 && nx < g.w && ny < g.h && g.at(nx, ny) > 0;
            }
          const int alpha = g.alpha[static_cast<size_t>(y * g.w + x)];
          if (g.at(x, y) > 0)
            EXPECT_TRUE(x > 0 && y > 0 && x < g.w - 1 && y < g.h - 1) << "ink on the edge " << x << "," << y;
          EXPECT_EQ(alpha, ringed ? 15 : 0) << x << "," << y;
        }
    }
  }
  EXPECT_EQ(outlined, 2) << "the HUD's two fonts";
}

// Text drawn by the game's text output on the offscreen renderer, each font on its own line in
// green over black: what the child measured over each line's box, one line per font:
// "font <file> <box pixels> <lit> <full> <most red or blue>".
struct line_pixels {
  std::string file;
  int box = 0, lit = 0, full = 0, red_blue = 0;
};

TEST(KitFontsDrawn, TextShowsAsTintedBlendedLetters) {
  const fs::path picture = fs::path(KS_BINARY_DIR) / "tools" / "kit_fonts.png";
  const ks_test::ChildResult r = ks_test::run_in_child([&] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Log_threshold = KS_LOG_ERROR;
    if (!ks_test::StartRenderer(640, 480)) _exit(3);
    const int hog = cf_MountLibrary(kKitArchive);
    if (hog <= 0) _exit(4);
    rend_SetClipWindow(0, 0, 640, 480, 0);
    ks_test::Use2DMode();
    rend_ClearScreen(0);
    grfont_Init();
    grtext_SetClipWindow(0, 0, 640, 480);
    grtext_Reset();
    const char* text = "Shields 100% Energy 87";
    struct placed {
      const char* file;
      int x, y, w, h;
    };
    std::vector<placed> lines;
    int y = 8;
    for (const ks_kit::KitFont& kind : ks_kit::KIT_FONTS) {
      const int font = grfont_Load(kind.file);
      if (font < 0) _exit(5);
      grtext_SetFont(font);
      grtext_SetColor(0x00FF00);
      grtext_Puts(10, y, text);
      lines.push_back({kind.file, 10, y, grtext_GetTextWidth(text), grfont_GetHeight(font)});
      y += grfont_GetHeight(font) + 6;
    }
    grtext_Flush();
    screen_image* image = rend_CaptureScreen();
    if (!image) _exit(6);
    auto pixel = [&](int px, int py) {
      // Rows are held bottom row first.
      return image->pixels + (static_cast<size_t>(image->height - 1 - py) * image->width + px) * 4;
    };
    for (const placed& l : lines) {
      int lit = 0, full = 0, red_blue = 0;
      for (int py = l.y; py < l.y + l.h; py++)
        for (int px = l.x; px < l.x + l.w; px++) {
          const uint8_t* p = pixel(px, py);
          lit += p[1] >= 32;
          full += p[1] >= 224;
          red_blue = std::max({red_blue, static_cast<int>(p[0]), static_cast<int>(p[2])});
        }
      std::printf("font %s %d %d %d %d\n", l.file, l.w * l.h, lit, full, red_blue);
    }
    for (int i = 0; i < image->width * image->height; i++) image->pixels[i * 4 + 3] = 255;
    fs::create_directories(picture.parent_path());
    if (!screen_image_SavePNG(image, picture.c_str())) _exit(7);
    delete image;
  });
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::istringstream in(r.out);
  std::vector<line_pixels> lines;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string tag;
    line_pixels l;
    if (words >> tag >> l.file >> l.box >> l.lit >> l.full >> l.red_blue && tag == "font") lines.push_back(l);
  }
  ASSERT_EQ(lines.size(), std::size(ks_kit::KIT_FONTS)) << r.out;
  for (const line_pixels& l : lines) {
    SCOPED_TRACE(l.file);
    EXPECT_GT(l.lit, l.box / 10) << "too little ink";
    EXPECT_LT(l.lit, l.box * 6 / 10) << "a solid block";
    EXPECT_GT(l.full, 0) << "no pixel in the text colour";
    EXPECT_GT(l.lit, l.full) << "no blended edge";
    EXPECT_LE(l.red_blue, 8) << "not tinted green";
  }
  std::printf("The kit's fonts drawn: %s\n", picture.c_str());
}

// The rasteriser refuses what it cannot make a loadable font of, and a missing typeface names
// its file and the package that installs it.
TEST(KitFontsRefused, BadTypefacesHeightsAndMissingFiles) {
  try {
    ks_kit::KitFontFiles("/nonexistent-typeface-dir");
    ADD_FAILURE() << "no typeface, no fonts";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("/nonexistent-typeface-dir/DejaVuSans.ttf"), std::string::npos) << what;
    EXPECT_NE(what.find(ks_kit::KIT_TYPEFACE_PACKAGE), std::string::npos) << what;
  }

  const std::string sans_path = std::string(ks_kit::KIT_TYPEFACE_DIR) + "/" + ks_kit::KIT_SANS;
  const std::string sans_text = ks_test::read_file(sans_path);
  ASSERT_FALSE(sans_text.empty()) << sans_path;
  const std::vector<uint8_t> sans(sans_text.begin(), sans_text.end());
  std::vector<uint8_t> garbage(sans.begin(), sans.begin() + 64);
  std::fill(garbage.begin(), garbage.begin() + 4, uint8_t{0xAB});
  struct bad_case {
    const char* what;
    std::vector<uint8_t> typeface;
    int height;
    const char* message;
  };
  const bad_case cases[] = {
      {"no bytes", {}, 12, "not a TrueType typeface"},
      {"not a typeface", garbage, 12, "not a TrueType typeface"},
      {"cut in half", std::vector<uint8_t>(sans.begin(), sans.begin() + sans.size() / 2), 12,
       "not a TrueType typeface"},
      {"cut in its table directory", std::vector<uint8_t>(sans.begin(), sans.begin() + 40), 12,
       "not a TrueType typeface"},
      {"height 0", sans, 0, "glyph height 0"},
      {"height above a glyph bitmap", sans, FONT_BITMAP_SIZE + 1, "glyph height 129"},
      {"too many glyph bitmaps", sans, FONT_BITMAP_SIZE, "glyph bitmaps"},
  };
  for (const bad_case& c : cases) {
    try {
      ks_kit::RasteriseFont(c.typeface, "bad", c.height);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
  }
  // A large font still fits the glyph bitmaps and loads.
  ks_test::TempDir dir{"ks-kit-fonts"};
  const std::vector<uint8_t> big = ks_kit::RasteriseFont(sans, "big", 40);
  const std::string path = dir.file("big.fnt");
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(big.data(), 1, big.size(), out), big.size());
  std::fclose(out);
  ks_test::InitBitmapsOnce();
  grfont_Init();
  EXPECT_GE(grfont_Load(path.c_str()), 0);
  grfont_FreeAll();
}

}  // namespace
