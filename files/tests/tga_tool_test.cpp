// TGA files written at test time by an independent tool (netpbm's pamtotga): run-length and plain,
// 32-bit with alpha and 24-bit, with and without an image ID, bottom-up as the tool writes them.
// Each is loaded through the bitmap table and compared pixel by pixel with the picture it was
// made from. A colour-mapped file from the same tool is refused.
#include <gtest/gtest.h>

#include "files/tests/bitmap_fixture.h"
#include "tests/support/process.h"

namespace {

constexpr const char* PAMTOTGA = "/usr/bin/pamtotga";

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> argb;  // rows top to bottom
};

// Rows of one colour (long runs for the tool's repeat packets), rows of noise (literal packets),
// and alpha 0, 255 and in between.
Picture make_picture(int w, int h) {
  Picture p;
  p.w = w;
  p.h = h;
  uint32_t state = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      state = state * 1103515245u + 12345u;
      uint32_t rgb = (y % 3 == 0) ? 0x00336699u + static_cast<uint32_t>(y) : (state >> 8) & 0xFFFFFFu;
      uint32_t alpha = (x + y) % 5 == 0 ? 0u : (x % 7 == 3 ? 0x40u : 0xFFu);
      p.argb.push_back(alpha << 24 | rgb);
    }
  return p;
}

std::string pam_rgba(const Picture& p) {
  std::string s = "P7\nWIDTH " + std::to_string(p.w) + "\nHEIGHT " + std::to_string(p.h) +
                  "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (uint32_t c : p.argb) {
    s.push_back(static_cast<char>(c >> 16));
    s.push_back(static_cast<char>(c >> 8));
    s.push_back(static_cast<char>(c));
    s.push_back(static_cast<char>(c >> 24));
  }
  return s;
}

std::string ppm_rgb(const Picture& p) {
  std::string s = "P6\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n255\n";
  for (uint32_t c : p.argb) {
    s.push_back(static_cast<char>(c >> 16));
    s.push_back(static_cast<char>(c >> 8));
    s.push_back(static_cast<char>(c));
  }
  return s;
}

}  // namespace

class TgaTool : public BitmapTest {};

TEST_F(TgaTool, FilesWrittenByPamtotgaLoadPixelForPixel) {
  ASSERT_TRUE(ks_test::file_exists(PAMTOTGA)) << "netpbm is missing (scripts/install-deps installs it)";
  Picture pic = make_picture(37, 29);
  std::string pam = dir_.write("pic.pam", pam_rgba(pic));
  std::string ppm = dir_.write("pic.ppm", ppm_rgb(pic));

  struct Case {
    const char* file;
    std::vector<std::string> args;
    bool from_stdin;  // no file name: the tool writes no image ID
    bool alpha;
    uint8_t type;
  } cases[] = {
      {"rle32.tga", {pam}, false, true, 10},
      {"raw32.tga", {"-norle", pam}, false, true, 2},
      {"rle24.tga", {"-rgb"}, true, false, 10},
      {"raw24.tga", {"-rgb", "-norle", ppm}, false, false, 2},
  };
  for (const Case& c : cases) {
    ks_test::ProcessOptions opt;
    if (c.from_stdin) opt.input = ks_test::read_file(ppm);
    ks_test::ProcessResult r = ks_test::run_process(PAMTOTGA, c.args, opt);
    ASSERT_EQ(r.exit_code, 0) << c.file << ": " << r.err;
    ASSERT_GT(r.out.size(), 18u);
    ASSERT_EQ(static_cast<uint8_t>(r.out[2]), c.type) << c.file;
    ASSERT_EQ(r.out[0] != 0, !c.from_stdin) << c.file;  // image ID present or not
    dir_.write(c.file, std::vector<uint8_t>(r.out.begin(), r.out.end()));

    for (int format : {0, 1}) {
      // A second name per format, so that the second load is not a reload of the first.
      std::string name = std::string(format ? "f1_" : "") + c.file;
      if (format) dir_.write(name, std::vector<uint8_t>(r.out.begin(), r.out.end()));
      int n = bm_AllocLoadFileBitmap(name.c_str(), 0, format);
      ASSERT_GT(n, 0) << name;
      ASSERT_EQ(bm_GetWidth(n, 0), pic.w);
      ASSERT_EQ(bm_GetHeight(n, 0), pic.h);
      EXPECT_EQ(bm_GetFormat(n), format);
      const uint16_t* px = bm_GetPixels(n, 0);
      int mismatches = 0;
      for (int i = 0; i < pic.w * pic.h; i++) {
        uint32_t src = c.alpha ? pic.argb[i] : (pic.argb[i] | 0xFF000000u);
        uint16_t want = format ? bm_Color32To4444(src) : bm_Color32To1555(src);
        if (px[i] != want && ++mismatches < 5)
          ADD_FAILURE() << name << " pixel " << i % pic.w << "," << i / pic.w << ": " << std::hex << px[i] << " want "
                        << want;
      }
      EXPECT_EQ(mismatches, 0) << name;
    }
  }

  // A colour-mapped TGA from the same tool is refused.
  Picture few = make_picture(4, 3);
  for (uint32_t& c : few.argb) c = 0xFF000000u | (c & 0x0000FFu);
  ks_test::ProcessOptions opt;
  opt.input = ppm_rgb(few);
  ks_test::ProcessResult r = ks_test::run_process(PAMTOTGA, {"-cmap"}, opt);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.out[1], 1);  // colour-map type
  dir_.write("mapped.tga", std::vector<uint8_t>(r.out.begin(), r.out.end()));
  OutputCapture out;
  EXPECT_EQ(bm_AllocLoadFileBitmap("mapped.tga", 0), -1);
  EXPECT_NE(out.text().find("bm_tga: Can't read this type of TGA."), std::string::npos);
}
