// PCX and IFF readers: real PCX files made by an independent tool (netpbm's ppmtopcx) at test time
// and compared pixel by pixel with the picture they came from, hand-built PCX and IFF bytes for
// each rule, the IFF ANIM brush reader, and hostile files that must be refused or clipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "files/pcx_iff.h"
#include "files/tests/texture_fixture.h"
#include "tests/support/iff_builder.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/process.h"

using ks_test::Bmhd;
using ks_test::Bytes;
using ks_test::PcxHeader;

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// A w x h picture with runs, gradients and single pixels, of at most `colours` colours.
std::vector<Rgb> picture(int w, int h, int colours) {
  std::vector<Rgb> px;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int k = (x / 5 + y * 3 + (x * y) % 7) % colours;
      px.push_back(
          {static_cast<uint8_t>(k * 37 % 256), static_cast<uint8_t>(255 - k * 11), static_cast<uint8_t>(k * 90 % 256)});
    }
  }
  return px;
}

std::string ppm(int w, int h, const std::vector<Rgb>& px) {
  std::ostringstream s;
  s << "P6\n" << w << " " << h << "\n255\n";
  for (const Rgb& c : px) s << static_cast<char>(c.r) << static_cast<char>(c.g) << static_cast<char>(c.b);
  return s.str();
}

// The full path of a program found on PATH; empty when there is none.
std::string find_program(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string full = dir + "/" + name;
    if (access(full.c_str(), X_OK) == 0) return full;
  }
  return {};
}

uint16_t rgb_1555(const Rgb& c) {
  return static_cast<uint16_t>(0x8000 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
}

}  // namespace

class PcxIff : public TextureTest {
 protected:
  // Converts a picture with ppmtopcx and the given options into file; the PCX bytes.
  std::string convert(const std::string& file, int w, int h, const std::vector<Rgb>& px,
                      const std::vector<std::string>& options) {
    std::string tool = find_program("ppmtopcx");
    EXPECT_FALSE(tool.empty()) << "netpbm's ppmtopcx is installed by scripts/install-deps";
    std::string in = dir_.write(file + ".ppm", ppm(w, h, px));
    std::vector<std::string> args = options;
    args.push_back(in);
    ks_test::ProcessResult r = ks_test::run_process(tool, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    dir_.write(file, r.out);
    return r.out;
  }
  // Loads a file through the bitmap loader, with the log captured into log (when given).
  int load(const std::string& file, std::string* log = nullptr) {
    OutputCapture out;
    int h = bm_AllocLoadFileBitmap(file.c_str(), 0);
    std::string text = out.text();
    if (log) *log = text;
    return h;
  }
  // Runs a reader on a file directly.
  template <typename Reader>
  int read_with(Reader reader, const std::string& file) {
    CFILE* f = cf_Open(file, "rb");
    if (!f) return -2;
    int h = reader(f);
    cf_Close(f);
    return h;
  }
};

TEST_F(PcxIff, TwentyFourBitPcxFromAnIndependentToolMatchesPixelForPixel) {
  // An odd width, and runs, gradients and single pixels in every plane.
  const int w = 37, h = 23;
  std::vector<Rgb> px = picture(w, h, 40);
  std::string bytes = convert("real24.pcx", w, h, px, {"-24bit"});
  ASSERT_GE(bytes.size(), 128u);
  ASSERT_EQ(static_cast<uint8_t>(bytes[65]), 3);
  ASSERT_EQ(static_cast<uint8_t>(bytes[66]), w) << "bytes per line";
  int n = load("real24.pcx");
  ASSERT_GT(n, 0);
  ASSERT_EQ(bm_GetWidth(n), w);
  ASSERT_EQ(bm_GetHeight(n), h);
  EXPECT_FALSE(GameBitmaps[n].flags & BF_MIPMAPPED);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(bm_GetPixel(n, x, y), rgb_1555(px[y * w + x])) << x << "," << y;
  EXPECT_STREQ(GameBitmaps[n].name, "real24.bgf");
}

TEST_F(PcxIff, EightBitPcxFromAnIndependentToolMatchesWithIndexZeroTransparent) {
  const int w = 41, h = 19;
  std::vector<Rgb> px = picture(w, h, 12);
  px[0] = {0, 0, 0};  // the tool sorts its palette: black is the likeliest entry 0
  std::string bytes = convert("real8.pcx", w, h, px, {"-8bit"});
  ASSERT_EQ(static_cast<uint8_t>(bytes[65]), 1);
  ASSERT_GE(bytes.size(), 128u + 769u);
  Rgb entry0{static_cast<uint8_t>(bytes[bytes.size() - 768]), static_cast<uint8_t>(bytes[bytes.size() - 767]),
             static_cast<uint8_t>(bytes[bytes.size() - 766])};
  int n = load("real8.pcx");
  ASSERT_GT(n, 0);
  int transparent = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const Rgb& c = px[y * w + x];
      uint16_t got = bm_GetPixel(n, x, y);
      if (c == entry0) {
        ASSERT_EQ(got, 0) << x << "," << y;
        transparent++;
      } else {
        ASSERT_EQ(got, rgb_1555(c)) << x << "," << y;
      }
    }
  }
  EXPECT_GT(transparent, 0);
}

TEST_F(PcxIff, ToolFilesWithOtherPlaneLayoutsAreRefused) {
  std::vector<Rgb> px = picture(6, 4, 3);
  std::string log;
  convert("bits.pcx", 6, 4, px, {"-planes=3"});  // 1 bit per pixel in 3 planes
  EXPECT_EQ(load("bits.pcx", &log), -1);
  EXPECT_NE(log.find("PCXLoad: PCX Not 8 bpp"), std::string::npos);
  convert("four.pcx", 6, 4, px, {"-planes=4"});
  EXPECT_EQ(load("four.pcx", &log), -1);
  EXPECT_NE(log.find("Couldn't load four.pcx."), std::string::npos);
}

TEST_F(PcxIff, HandBuiltPcxRulesAndRefusals) {
  auto file8 = [](PcxHeader h, const std::vector<uint8_t>& data, const std::vector<uint8_t>& palette) {
    Bytes b = ks_test::pcx_header(h);
    b.raw(data);
    return ks_test::pcx_palette(b, palette);
  };
  std::vector<uint8_t> pal = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  // 3 x 2, bytes per line 4: a run crossing the row end is cut there, a run of 0 (192) gives
  // nothing, the padding byte of each row is not shown.
  PcxHeader h;
  h.xmax = 2;
  h.ymax = 1;
  h.bytes_per_line = 4;
  put("rows.pcx", file8(h, {0xC5, 1, 0xC0, 9, 0xC2, 3, 0, 2}, pal));
  int n = load("rows.pcx");
  ASSERT_GT(n, 0);
  EXPECT_EQ(level(n), (std::vector<uint16_t>{0xFC00, 0xFC00, 0xFC00, 0x801F, 0x801F, 0}));

  // The loader's choice by plane count; the 8-bit reader refuses other depths silently.
  struct Case {
    const char* name;
    PcxHeader h;
    bool ok;
    const char* message;
  } cases[] = {
      {"w0.pcx", {5, 1, 8, 4, 0, 3, 0, 1, 2}, false, "PCXLoad: PCX has a bad size (0 x 1)"},
      {"hneg.pcx", {5, 1, 8, 0, 5, 1, 0, 1, 2}, false, "PCXLoad: PCX has a bad size (2 x -4)"},
      {"bpl.pcx", {5, 1, 8, 0, 0, 3, 0, 1, 3}, false, "PCXLoad: PCX has 3 bytes per line for a width of 4"},
      {"huge.pcx", {5, 1, 8, 0, 0, 30000, 30000, 1, 30001}, false, "PCXLoad: PCX data too short for 30001 x 30001"},
      {"bpp4.pcx", {5, 1, 4, 0, 0, 1, 0, 1, 2}, false, nullptr},
      {"planes4.pcx", {5, 1, 8, 0, 0, 1, 0, 4, 2}, false, nullptr},
      {"v3.pcx", {3, 1, 8, 0, 0, 1, 0, 3, 2}, false, "PCXLoad: PCX Not version 5.0 or greater"},
      {"p2.pcx", {5, 1, 8, 0, 0, 1, 0, 2, 2}, false, nullptr},
      {"v3one.pcx", {3, 1, 8, 0, 0, 1, 0, 1, 2}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.name, file8(c.h, {1, 2, 1, 2, 1, 2, 1, 2}, pal));
    std::string log;
    int r = load(c.name, &log);
    EXPECT_EQ(r > 0, c.ok) << log;
    if (c.message) {
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
    }
  }
  EXPECT_EQ(used_slots(), 3) << "refusals leave no bitmap behind";
}

TEST_F(PcxIff, TwentyFourBitPlanesAreKeptApartAndEveryPixelIsOpaque) {
  PcxHeader h;
  h.planes = 3;
  h.xmax = 1;
  h.ymax = 0;
  h.bytes_per_line = 2;
  Bytes b = ks_test::pcx_header(h);
  // Red plane: a run of 5 that passes its end is cut; green and blue start at their own place.
  // (Data bytes of 192 and more are written as runs of one.)
  b.u8(0xC5).u8(0xF8).u8(0).u8(0xC1).u8(0xF8).u8(0xC2).u8(0);
  put("planes.pcx", b);
  int n = load("planes.pcx");
  ASSERT_GT(n, 0);
  EXPECT_EQ(level(n), (std::vector<uint16_t>{0xFC00, 0xFFE0}));

  // A black picture is all opaque black, never transparent.
  put("black.pcx", ks_test::pcx_header(h).u8(0xC2).u8(0).u8(0xC2).u8(0).u8(0xC2).u8(0));
  int k = load("black.pcx");
  EXPECT_EQ(level(k), (std::vector<uint16_t>{0x8000, 0x8000}));

  // Data that ends early leaves the rest black rather than reading past the file.
  put("cut.pcx", ks_test::pcx_header(h).u8(0xC1).u8(0xF8));
  int c = load("cut.pcx");
  ASSERT_GT(c, 0);
  EXPECT_EQ(level(c), (std::vector<uint16_t>{0xFC00, 0x8000}));

  // The reader entry that chooses by plane count.
  EXPECT_EQ(read_with(bm_pcx_alloc_file, "planes.pcx") > 0, true);
  EXPECT_EQ(read_with(bm_pcx_8bit_alloc_file, "planes.pcx"), -1);
}

TEST_F(PcxIff, PbmPicturesDecodeRawAndByteRun1WithMasksAndPads) {
  std::vector<uint8_t> pal = {0, 0, 0, 252, 0, 0, 0, 252, 0, 0, 0, 252};
  const uint16_t red = 0x8000 | 31 << 10, green = 0x8000 | 31 << 5, blue = 0x8000 | 31;
  std::vector<uint8_t> idx = {1, 2, 3, 3, 3, 1, 0, 0, 2, 2, 2, 2, 2, 2, 1};  // 5 x 3
  std::vector<uint16_t> want_t0;                                             // transparent colour 0
  for (uint8_t i : idx) want_t0.push_back(i == 0 ? 0 : i == 1 ? red : i == 2 ? green : blue);
  std::vector<uint16_t> want_t2;  // transparent colour 2
  for (uint8_t i : idx) want_t2.push_back(i == 2 ? 0 : i == 0 ? 0x8000 : i == 1 ? red : blue);

  struct Case {
    const char* name;
    uint8_t masking, compression;
    uint16_t transparent;
  } cases[] = {{"raw.lbm", 0, 0, 0},
               {"rawmask.lbm", 1, 0, 0},
               {"rle.lbm", 0, 1, 0},
               {"rlemask.lbm", 1, 1, 2},
               {"lasso.lbm", 2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bmhd h;
    h.width = 5;
    h.height = 3;
    h.masking = c.masking;
    h.compression = c.compression;
    h.transparent = c.transparent;
    put(c.name, ks_test::pbm_file(h, pal, idx));
    int n = load(c.name);
    ASSERT_GT(n, 0);
    EXPECT_EQ(level(n), c.transparent == 0 ? want_t0 : want_t2);
  }
  EXPECT_EQ(read_with(bm_iff_alloc_file, "raw.lbm") > 0, true);
}

TEST_F(PcxIff, IffFilesTheReaderRefuses) {
  Bmhd h;
  std::vector<uint8_t> pal = {0, 0, 0, 255, 255, 255};
  Bytes body = ks_test::body_raw(2, {{0, 1}, {1, 0}});
  Bmhd masked3 = h;
  masked3.masking = 3;
  Bmhd negative = h;
  negative.height = -2;
  Bmhd packed2 = h;
  packed2.compression = 2;
  Bmhd huge = h;
  huge.width = 30000;
  huge.height = 30000;
  struct Case {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"ilbm.lbm", ks_test::iff_form("ILBM", {ks_test::bmhd(h), body}), "IFF file isn't a PBM...aborting."},
      {"mask3.lbm", ks_test::iff_form("PBM ", {ks_test::bmhd(masked3), body}), "Couldn't load IFF file."},
      {"bodyfirst.lbm", ks_test::iff_form("PBM ", {body, ks_test::bmhd(h)}), "Couldn't load IFF file."},
      {"twohdr.lbm", ks_test::iff_form("PBM ", {ks_test::bmhd(h), ks_test::bmhd(h), body}), "Couldn't load IFF file."},
      {"negative.lbm", ks_test::iff_form("PBM ", {ks_test::bmhd(negative), body}), "Couldn't load IFF file."},
      {"bigcmap.lbm", ks_test::iff_form("PBM ", {ks_test::bmhd(h), ks_test::cmap(std::vector<uint8_t>(257 * 3)), body}),
       "Couldn't load IFF file."},
      {"packed2.lbm", ks_test::iff_form("PBM ", {ks_test::bmhd(packed2), body}), "Couldn't load IFF file."},
      {"huge.lbm", ks_test::iff_form("PBM ", {ks_test::bmhd(huge), body}), "Couldn't load IFF file."},
      {"nohdr.lbm", ks_test::iff_form("PBM ", {ks_test::cmap(pal)}), "Couldn't load IFF file."},
      {"shortbmhd.lbm", ks_test::iff_form("PBM ", {ks_test::iff_chunk("BMHD", {0, 2, 0, 2})}),
       "Couldn't load IFF file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.name, c.bytes);
    std::string log;
    EXPECT_EQ(load(c.name, &log), -1);
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
  }
  EXPECT_EQ(used_slots(), 1);
}

TEST_F(PcxIff, IffRunsAndShortDataNeverWritePastTheImage) {
  Bmhd h;
  h.width = 3;
  h.height = 2;
  h.compression = 1;
  std::vector<uint8_t> pal = {0, 0, 0, 252, 252, 252};
  // One repeat of 128 bytes for a 6-byte image, then a literal run that says 128 bytes follow.
  Bytes over =
      ks_test::iff_form("PBM ", {ks_test::bmhd(h), ks_test::cmap(pal), ks_test::iff_chunk("BODY", {0x81, 1, 0x7F, 1})});
  put("over.lbm", over);
  int n = load("over.lbm");
  ASSERT_GT(n, 0);
  EXPECT_EQ(level(n), std::vector<uint16_t>(6, 0xFFFF));

  // A body cut short: what was decoded is kept, the rest is index 0.
  Bmhd raw = h;
  raw.compression = 0;
  put("short.lbm",
      ks_test::iff_form("PBM ", {ks_test::bmhd(raw), ks_test::cmap(pal), ks_test::iff_chunk("BODY", {1, 1})}));
  int s = load("short.lbm");
  ASSERT_GT(s, 0);
  EXPECT_EQ(level(s), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0, 0, 0, 0}));

  // A chunk length far past the file's end: the reader stops at the end of the data.
  Bytes liar = ks_test::iff_form("PBM ", {ks_test::bmhd(raw), ks_test::cmap(pal)});
  liar.str("JUNK");
  ks_test::be32(liar, 0xFFFFFFF0u);
  liar.str("BODY");
  put("liar.lbm", liar);
  EXPECT_GT(load("liar.lbm"), 0);
}

TEST_F(PcxIff, AnimBrushFramesApplyTheirDeltasToThePreviousFrame) {
  Bmhd h;
  h.width = 4;
  h.height = 2;
  std::vector<uint8_t> pal = {0, 0, 0, 252, 0, 0, 0, 252, 0, 0, 0, 252};
  Bytes frame0 = ks_test::iff_form(
      "ILBM", {ks_test::bmhd(h), ks_test::cmap(pal), ks_test::body_raw(4, {{1, 1, 1, 1}, {2, 2, 2, 2}})});
  // Row 0: one fill of 4 bytes of 3. Row 1: skip 2, copy 2 bytes (0, 3).
  std::vector<uint8_t> dlta = {0, 0, 0, 0, 1, 0, 4, 3, 2, 130, 2, 0, 3};
  Bytes frame1 = ks_test::iff_form(
      "ILBM", {ks_test::iff_chunk("ANHD", std::vector<uint8_t>(24)), ks_test::iff_chunk("DLTA", dlta)});
  // A third frame whose delta row leaves bytes over: refused, and not counted.
  std::vector<uint8_t> bad = {0, 0, 0, 0, 1, 0, 2, 3, 0};
  Bytes frame2 = ks_test::iff_form(
      "ILBM", {ks_test::iff_chunk("ANHD", std::vector<uint8_t>(24)), ks_test::iff_chunk("DLTA", bad)});
  put("brush.anm", ks_test::iff_form("ANIM", {frame0, frame1, frame2}));

  int handles[IFF_MAX_ANIM_FRAMES];
  ASSERT_EQ(bm_iff_read_animbrush("brush.anm", handles), 2);
  const uint16_t red = 0x8000 | 31 << 10, green = 0x8000 | 31 << 5, blue = 0x8000 | 31;
  EXPECT_EQ(level(handles[0]), (std::vector<uint16_t>{red, red, red, red, green, green, green, green}));
  EXPECT_EQ(level(handles[1]), (std::vector<uint16_t>{blue, blue, blue, blue, green, green, 0, blue}));

  OutputCapture out;
  put("notiff.anm", Bytes().str("RIFF").zeros(8));
  EXPECT_EQ(bm_iff_read_animbrush("notiff.anm", handles), -1);
  EXPECT_NE(out.text().find("Not a valid IFF file."), std::string::npos);
  put("picture.anm", ks_test::iff_form("PBM ", {ks_test::bmhd(h)}));
  EXPECT_EQ(bm_iff_read_animbrush("picture.anm", handles), -1);
  EXPECT_EQ(bm_iff_read_animbrush("absent.anm", handles), -1);
  // A fill far longer than the row and copies past the chunk's end are refused, never written.
  std::vector<uint8_t> overlong = {0, 0, 0, 0, 1, 0, 200, 9, 1, 0, 4, 3};
  std::vector<uint8_t> past_end = {0, 0, 0, 0, 1, 4, 1, 2};
  for (const auto& delta : {overlong, past_end}) {
    Bytes f = ks_test::iff_form(
        "ILBM", {ks_test::iff_chunk("ANHD", std::vector<uint8_t>(24)), ks_test::iff_chunk("DLTA", delta)});
    put("hostile.anm", ks_test::iff_form("ANIM", {frame0, f}));
    int before = used_slots();
    EXPECT_EQ(bm_iff_read_animbrush("hostile.anm", handles), 1);
    EXPECT_EQ(used_slots(), before + 1);
  }

  // A delta before any picture has nothing to change.
  put("deltafirst.anm", ks_test::iff_form("ANIM", {frame1}));
  EXPECT_EQ(bm_iff_read_animbrush("deltafirst.anm", handles), 0);
}
