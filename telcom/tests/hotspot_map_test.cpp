// Hot-spot maps: the conversion of a small console picture against bytes worked out by hand (and
// packed again by Python's struct), top-down and bottom-up pictures, the refusals of pictures that do
// not fit a map, the checked reader with its corner bitmaps, the round trip, and the crash-safe save.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/log.h"
#include "tables/manage.h"
#include "telcom/hotspot_map.h"
#include "tests/support/hsm_builder.h"
#include "tests/support/output_capture.h"
#include "tests/support/process.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"

using ks_test::Bytes;

namespace {

// The small console picture: hot spot 0 in the top-left corner, no pixel of hot spot 1, hot spot 2
// over rows 1 and 2, and window 0 with two rows of corner markers at its top and bottom.
const std::vector<std::string> kSmallRows = {
    "00........",  //
    "00.22.....",  //
    "...2......",  //
    "...A##AA##",  //
    "...A#AAAA#",  //
    "...AAAAAAA",  //
    "...A#AAAA#",  //
    "...A##AA##",  //
};
constexpr int kSmallW = 10, kSmallH = 8;

// The map of that picture, field by field as the extraction finds it.
Bytes SmallMapByHand() {
  ks_test::HsmWin w;
  // x0 3, y0 3; width 9 - 3 (row 5 reaches column 9), height 7 - 3; left markers in columns 4-5,
  // right in 8-9; top rows 3-4, bottom rows 6-7. Each corner's rectangle leaves out its last column
  // and row, so every mask is one byte: a marker except in the right-bottom corner.
  w.ints = {3, 3, 6, 4, 4, 5, 8, 9, 3, 4, 6, 7};
  w.masks = {std::vector<uint8_t>{1}, {1}, {1}, {0}};
  return ks_test::hsm_bytes({{0, {{0, 1}, {0, 1}}}, {0, {}}, {1, {{3, 4}, {3, 3}}}}, {w});
}

// The same bytes packed by Python, as a check on the builder.
const char* kSmallMapPython = R"(import struct, sys
b = struct.pack('<b', 3)
b += struct.pack('<ii', 0, 2) + struct.pack('<4i', 0, 1, 0, 1)
b += struct.pack('<ii', 0, 0)
b += struct.pack('<ii', 1, 2) + struct.pack('<4i', 3, 4, 3, 3)
b += struct.pack('<i', 1)
b += struct.pack('<12i', 3, 3, 6, 4, 4, 5, 8, 9, 3, 4, 6, 7) + bytes([1, 1, 1, 0])
sys.stdout.write(b.hex())
)";

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char h[3];
  for (uint8_t b : bytes) {
    std::snprintf(h, sizeof h, "%02x", b);
    out += h;
  }
  return out;
}

class HotSpotMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_threshold_ = Log_threshold;
    Log_threshold = KS_LOG_DEBUG;
    std::memcpy(saved_graphics_, mng_local.graphics, sizeof saved_graphics_);
    std::snprintf(mng_local.graphics, sizeof mng_local.graphics, "%s", dir_.path().c_str());
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    bm_InitBitmaps();
  }
  void TearDown() override {
    menutga_FreeWindowMap(&windows_);
    FreeHotSpotMapInternals(&map_);
    bm_ShutdownBitmaps();
    cf_ClearSearchPaths();
    std::memcpy(mng_local.graphics, saved_graphics_, sizeof saved_graphics_);
    Log_threshold = saved_threshold_;
  }

  void PutTga(const Bytes& b) { dir_.write(HSM_SOURCE_IMAGE, b.data()); }
  void PutSmall(bool top_down) {
    PutTga(ks_test::tga_from_alpha(kSmallW, kSmallH, ks_test::alpha_from_rows(kSmallRows), top_down));
  }
  // Converts with the log captured; the map's bytes (empty when refused).
  std::vector<uint8_t> Convert(std::string* log = nullptr, bool* ok = nullptr) {
    std::vector<uint8_t> image;
    ks_test::OutputCapture out;
    const bool r = menutga_ConvertTGAtoHSM(&image);
    const std::string text = out.text();
    if (log) *log = text;
    if (ok) *ok = r;
    return r ? image : std::vector<uint8_t>{};
  }
  // The console bitmap: the small picture's colours, as the TelCom would load them.
  int SmallConsole() {
    std::vector<uint8_t> alpha;
    int w, h;
    CFILE* f = cf_Open(HSM_SOURCE_IMAGE, "rb");
    const int b = menutga_ReadTGA(f, &alpha, &w, &h);
    cf_Close(f);
    return b;
  }
  bool ReadBytes(const std::vector<uint8_t>& bytes, int console) {
    CFILE* f = cf_OpenMemory(bytes.data(), static_cast<int>(bytes.size()), "map");
    ks_test::OutputCapture quiet;
    const bool ok = menutga_ReadHotSpotMap(f, console, &map_, &windows_);
    cf_Close(f);
    return ok;
  }

  ks_test::TempDir dir_{"ks-hsm"};
  HotSpotMap map_;
  WindowMap windows_;
  int saved_threshold_ = 0;
  char saved_graphics_[sizeof(mng_local.graphics)] = {};
};

TEST_F(HotSpotMapTest, SmallPictureGivesTheMapWorkedOutByHand) {
  const ks_test::ProcessResult py = ks_test::run_python(kSmallMapPython);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(Hex(SmallMapByHand().data()), py.out);

  PutSmall(true);
  std::string log;
  const std::vector<uint8_t> image = Convert(&log);
  EXPECT_EQ(Hex(image), py.out);
  // The cache file holds the same bytes; no temporary is left beside it.
  EXPECT_EQ(ks_test::read_file(dir_.file(HSM_FILE_NAME)), std::string(image.begin(), image.end()));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find(".ks-tmp"), std::string::npos);
  for (const char* line : {"Notice: HotSpot 1 is empty", "1 windows found", "Processing 1 windows",
                           "Window #0: Left/Top=(3,3) Width=6 Height=4", "---L.T. (4,3)->(5,4)", "---R.B. (8,6)->(9,7)",
                           "Saving HotSpotMap", "Number of HotSpots=3"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(HotSpotMapTest, TopDownAndBottomUpPicturesGiveEqualMaps) {
  PutSmall(true);
  const std::vector<uint8_t> top_down = Convert();
  PutSmall(false);
  EXPECT_EQ(Convert(), top_down);
  EXPECT_FALSE(top_down.empty());
}

TEST_F(HotSpotMapTest, ExtractionKeepsTheBandRules) {
  struct Row {
    const char* name;
    std::vector<std::string> rows;
    std::vector<ks_test::HsmSpot> spots;
  };
  const std::vector<Row> table = {
      // Two hot spots whose bands share a row each get every one of their rows.
      {"SharedRow", {"00..", "0011", "..11"}, {{0, {{0, 1}, {0, 1}}}, {1, {{2, 3}, {2, 3}}}}},
      // A gap: hot spot 0's band is rows 0-1 (row 1 empty), its row-2 columns stay in the table and
      // join hot spot 1, which has pixels on row 2.
      {"GapJoinsTheNext", {"0...", "....", "0.11"}, {{0, {{0, 0}, {640, 0}}}, {2, {{0, 3}}}}},
      // Pixels with alpha 0 form hot spot 0, alone in the map.
      {"AlphaZero", {"..", ".0"}, {{1, {{1, 1}}}}},
  };
  for (const Row& r : table) {
    const std::vector<uint8_t> alpha = ks_test::alpha_from_rows(r.rows);
    const int w = static_cast<int>(r.rows[0].size()), h = static_cast<int>(r.rows.size());
    ks_test::OutputCapture quiet;
    ASSERT_EQ(CreateHotSpotMap(alpha.data(), w, h, &map_), 0) << r.name;
    EXPECT_EQ(Hex(menutga_HotSpotMapBytes(map_, WindowMap{})), Hex(ks_test::hsm_bytes(r.spots, {}).data())) << r.name;
  }
}

TEST_F(HotSpotMapTest, WindowHeights) {
  // Code pixels from row 0 to row 99 give height 99; all on one row give -1.
  std::vector<std::string> rows(100, "A...");
  rows[0] = "0AAA";
  std::vector<uint8_t> alpha = ks_test::alpha_from_rows(rows);
  ks_test::OutputCapture quiet;
  windows_.count = CreateHotSpotMap(alpha.data(), 4, 100, &map_);
  ASSERT_EQ(windows_.count, 1);
  CreateWindowMap(alpha.data(), 4, 100, &windows_);
  EXPECT_EQ(windows_.windows[0].height, 99);
  EXPECT_EQ(windows_.windows[0].width, 2);
  alpha = ks_test::alpha_from_rows({"0AAA"});
  CreateWindowMap(alpha.data(), 4, 1, &windows_);
  EXPECT_EQ(windows_.windows[0].height, -1);
  // No markers: no masks, first rows -1 in the file.
  EXPECT_EQ(windows_.windows[0].top_first_row, -1);
  EXPECT_EQ(menutga_HotSpotMapBytes(map_, windows_).size(), 1u + 8 + 8 + 4 + 48);
}

TEST_F(HotSpotMapTest, WindowWithoutBottomMarkersIsWrittenWithoutBottomMasks) {
  PutTga(ks_test::tga_from_alpha(6, 3, ks_test::alpha_from_rows({"0.....", "A##A##", "A##A##"}), true));
  const std::vector<uint8_t> image = Convert();
  ks_test::HsmWin w;
  // Left markers 1-2, right 4-5, top rows 1-2: masks of 1 x 1.
  w.ints = {0, 1, 3, 1, 1, 2, 4, 5, 1, 2, -1, 0};
  w.masks = {std::vector<uint8_t>{1}, {1}, {}, {}};
  EXPECT_EQ(Hex(image), Hex(ks_test::hsm_bytes({{0, {{0, 0}}}}, {w}).data()));
}

TEST_F(HotSpotMapTest, PicturesThatDoNotFitAreRefused) {
  auto alpha_tga = [](int w, int h, uint8_t a) {
    return ks_test::tga_from_alpha(w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h, a), true);
  };
  Bytes depth24;
  ks_test::TgaHeader h24;
  h24.width = 2;
  h24.height = 2;
  h24.depth = 24;
  depth24 = ks_test::tga_header(h24);
  depth24.zeros(12);
  Bytes colour_mapped = alpha_tga(2, 2, 0);
  colour_mapped.patch_u32(0, 0x00010100);  // colour-map type 1, image type 1
  Bytes truncated = alpha_tga(4, 4, 0);
  Bytes cut;
  cut.raw(std::vector<uint8_t>(truncated.data().begin(), truncated.data().end() - 1));
  Bytes no_alpha_bits = alpha_tga(2, 2, 0);
  std::vector<uint8_t> d = no_alpha_bits.data();
  d[17] = 0x20;
  const struct {
    const char* name;
    Bytes tga;
    const char* message;
  } table[] = {
      {"Depth24", depth24, "menutga: This file has a pixsize of field of 24, it should be 32. "},
      {"ColourMapped", colour_mapped, "menutga: Can't read this type of TGA."},
      {"NoAlphaBits", Bytes().raw(d), "menutga: Descriptor field & 0x0F must be 8, but this is 0."},
      {"Wider", alpha_tga(641, 1, 0), "does not fit 640 x 480"},
      {"Taller", alpha_tga(1, 481, 0), "does not fit 640 x 480"},
      {"Truncated", cut, "shorter than its"},
      {"NoHotSpot", alpha_tga(3, 3, 255), ""},
      {"Alpha127", ks_test::tga_from_alpha(2, 1, {0, 127}, true), "Alpha 127 is used"},
      {"WindowCodesWithAGap", ks_test::tga_from_alpha(3, 1, {0, 128, 130}, true), "not consecutive"},
      {"CornersOnOneSideOnly", ks_test::tga_from_alpha(4, 2, ks_test::alpha_from_rows({"0...", "A##A"}), true),
       "corner markers on one side only"},
  };
  for (const auto& c : table) {
    PutTga(c.tga);
    std::string log;
    bool ok = true;
    Convert(&log, &ok);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_NE(log.find(c.message), std::string::npos) << c.name << "\n" << log;
    EXPECT_FALSE(ks_test::file_exists(dir_.file(HSM_FILE_NAME))) << c.name;
  }
  // The largest picture is taken.
  PutTga(alpha_tga(640, 480, 5));
  std::string log;
  bool ok = false;
  Convert(&log, &ok);
  EXPECT_TRUE(ok) << log;
}

TEST_F(HotSpotMapTest, LoadReadsTheConvertedMapWithItsCornerBitmaps) {
  PutSmall(false);
  const std::vector<uint8_t> image = Convert();
  const int console = SmallConsole();
  ASSERT_GT(console, 0);
  {
    ks_test::OutputCapture quiet;
    menutga_LoadHotSpotMap(console, "ignored", &map_, &windows_);
  }
  ASSERT_EQ(map_.count, 3);
  EXPECT_EQ(map_.hotspots[2].first_scanline, 1);
  ASSERT_EQ(map_.hotspots[2].runs.size(), 2u);
  EXPECT_EQ(map_.hotspots[2].runs[1].end_x, 3);
  EXPECT_TRUE(map_.hotspots[1].runs.empty());
  ASSERT_EQ(windows_.count, 1);
  const HSMWindow& w = windows_.windows[0];
  EXPECT_EQ(w.bottom_last_row, 7);
  // The masks were turned into the corner bitmaps and dropped.
  for (const std::vector<uint8_t>& m : w.masks) EXPECT_TRUE(m.empty());
  EXPECT_EQ(menutga_HotSpotMapBytes(map_, windows_).size(), image.size());
  for (int c = 0; c < HSM_CORNERS; c++) {
    const int b = w.corner_bitmaps[c];
    ASSERT_GT(b, 0) << c;
    EXPECT_EQ(bm_GetWidth(b), 1);
    EXPECT_EQ(bm_GetHeight(b), 1);
  }
  // Marker pixels are transparent; the right-bottom corner (8, 6) is a window pixel, copied.
  EXPECT_EQ(bm_GetPixel(w.corner_bitmaps[HSM_LEFT_TOP], 0, 0), 0);
  EXPECT_EQ(bm_GetPixel(w.corner_bitmaps[HSM_RIGHT_BOTTOM], 0, 0), bm_GetPixel(console, 8, 6));
  EXPECT_NE(bm_GetPixel(console, 8, 6), 0);
  menutga_FreeWindowMap(&windows_);
  bm_FreeBitmap(console);
}

TEST_F(HotSpotMapTest, ARoundTripKeepsEveryField) {
  PutSmall(true);
  const std::vector<uint8_t> image = Convert();
  // Read without a console bitmap: the masks are checked against 640 x 480 and no corners are cut.
  ASSERT_TRUE(ReadBytes(image, -1));
  EXPECT_EQ(windows_.windows[0].corner_bitmaps[HSM_LEFT_TOP], -1);
  // Put the masks back and the bytes are the converter's.
  for (auto& m : windows_.windows[0].masks) m.clear();
  windows_.windows[0].masks[HSM_LEFT_TOP] = {1};
  windows_.windows[0].masks[HSM_RIGHT_TOP] = {1};
  windows_.windows[0].masks[HSM_LEFT_BOTTOM] = {1};
  EXPECT_EQ(menutga_HotSpotMapBytes(map_, windows_), image);
}

TEST_F(HotSpotMapTest, ABadMapCountsAsMissing) {
  ks_test::HsmWin good;
  good.ints = {3, 3, 6, 4, 4, 5, 8, 9, 3, 4, 6, 7};
  good.masks = {std::vector<uint8_t>{1}, {1}, {1}, {0}};
  ks_test::HsmWin outside = good;
  outside.ints[7] = 641;  // the right corners reach past the picture
  ks_test::HsmWin negative = good;
  negative.ints[6] = 10;  // right min past right max
  const std::vector<uint8_t> whole = ks_test::hsm_bytes({{0, {{0, 1}}}}, {good}).data();
  Bytes negative_count;
  negative_count.u8(0x80).i32(0);
  Bytes huge_scanlines;
  huge_scanlines.u8(1).i32(0).i32(0x10000000).i32(0);
  Bytes huge_windows;
  huge_windows.u8(0).i32(100);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } table[] = {
      {"Empty", {}},
      {"NegativeCount", negative_count.data()},
      {"ScanlinesPastTheEnd", huge_scanlines.data()},
      {"WindowsPastTheEnd", huge_windows.data()},
      {"CutMask", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
      {"CornerOutsideThePicture", ks_test::hsm_bytes({}, {outside}).data()},
      {"NegativeCorner", ks_test::hsm_bytes({}, {negative}).data()},
  };
  for (const auto& c : table) {
    EXPECT_FALSE(ReadBytes(c.bytes, -1)) << c.name;
    EXPECT_EQ(map_.count, 0) << c.name;
    EXPECT_TRUE(map_.hotspots.empty()) << c.name;
    EXPECT_EQ(windows_.count, 0) << c.name;
  }
  EXPECT_TRUE(ReadBytes(whole, -1));
}

TEST_F(HotSpotMapTest, CoordinatesAreClippedToThePicture) {
  ks_test::HsmWin w;
  w.ints = {-50, 9999, 9999, -7, 900, 900, -3, 2000, -1, 0, -1, 77777};
  ASSERT_TRUE(ReadBytes(ks_test::hsm_bytes({{-5, {{-10, 5000}}}, {479, {{1, 2}, {3, 4}}}}, {w}).data(), -1));
  EXPECT_EQ(map_.hotspots[0].first_scanline, 0);
  EXPECT_EQ(map_.hotspots[0].runs[0].start_x, 0);
  EXPECT_EQ(map_.hotspots[0].runs[0].end_x, 639);
  // A band running past the bottom loses its last rows.
  EXPECT_EQ(map_.hotspots[1].scanline_count, 1);
  EXPECT_EQ(map_.hotspots[1].runs.size(), 1u);
  const HSMWindow& r = windows_.windows[0];
  EXPECT_EQ(r.x0, -1);
  EXPECT_EQ(r.y0, 479);
  EXPECT_EQ(r.width, 640);
  EXPECT_EQ(r.height, -1);
  EXPECT_EQ(r.left_min_x, 640);
  EXPECT_EQ(r.right_min_x, 0);
  EXPECT_EQ(r.bottom_last_row, 480);
}

TEST_F(HotSpotMapTest, AReadOnlyDataDirectoryKeepsTheConvertedMapInMemory) {
  PutSmall(true);
  std::snprintf(mng_local.graphics, sizeof mng_local.graphics, "%s", dir_.file("missing/dir").c_str());
  bool ok = false;
  const std::vector<uint8_t> image = Convert(nullptr, &ok);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(image.empty());
  EXPECT_FALSE(ks_test::file_exists(dir_.file(HSM_FILE_NAME)));
  // No file to read: the loader takes the converted map.
  ks_test::OutputCapture quiet;
  menutga_LoadHotSpotMap(-1, HSM_FILE_NAME, &map_, &windows_, &image);
  EXPECT_EQ(map_.count, 3);
  EXPECT_EQ(windows_.count, 1);
  menutga_LoadHotSpotMap(-1, HSM_FILE_NAME, &map_, &windows_);
  EXPECT_EQ(map_.count, 0);
}

TEST_F(HotSpotMapTest, ASaveOverTheSizeLimitKeepsTheOldFile) {
  PutSmall(true);
  const std::vector<uint8_t> old_bytes = Convert();
  const std::string path = dir_.file(HSM_FILE_NAME);
  // A map far larger than the limit.
  HotSpotMap big;
  big.count = 100;
  big.hotspots.resize(100);
  for (HotSpot& h : big.hotspots) {
    h.scanline_count = 400;
    h.runs.resize(400);
  }
  const int result = ks_test::run_forked([&] {
    Log_threshold = KS_LOG_NONE;
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{old_bytes.size() + 50, old_bytes.size() + 50};
    setrlimit(RLIMIT_FSIZE, &limit);
    return menutga_SaveHotSpotMap(path.c_str(), big, WindowMap{}) ? 1 : 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ks_test::read_file(path), std::string(old_bytes.begin(), old_bytes.end()));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == HSM_FILE_NAME || name == HSM_SOURCE_IMAGE) << name;
  }
}

TEST_F(HotSpotMapTest, DumpListsEveryRun) {
  PutSmall(true);
  Convert();
  ASSERT_TRUE(ReadBytes(SmallMapByHand().data(), -1));
  EXPECT_EQ(menutga_DumpText(map_),
            "Number of HotSpots = 3\r\n\n-0-Scanlines = 2\r\n----Y=0 StartX=0 EndX=1\r\n----Y=1 StartX=0 EndX=1\r\n"
            "\n-1-Scanlines = 0\r\n\n-2-Scanlines = 2\r\n----Y=1 StartX=3 EndX=4\r\n----Y=2 StartX=3 EndX=3\r\n");
  EXPECT_TRUE(menutga_DumpHotSpotMap(map_));
}

}  // namespace
