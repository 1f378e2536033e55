// CRC file names and the logo import: names against zlib's CRC-32, the suffix rules, files that
// are not on disk, and imports of every image kind with each way an import can fail, none of which
// may leave a temporary behind or touch an image the game has loaded.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "files/hog2.h"
#include "menus/logo_import.h"
#include "menus/logo_import_local.h"
#include "platform/game_globals.h"
#include "tables/manage.h"
#include "tests/support/bgf_builder.h"
#include "tests/support/hog2_writer.h"
#include "tests/support/iff_builder.h"
#include "tests/support/output_capture.h"
#include "tests/support/pcx_builder.h"
#include "tests/support/tempdir.h"
#include "tests/support/tga_builder.h"

namespace fs = std::filesystem;

namespace {

// Gives zlib's CRC-32 of the bytes as eight upper-case hex digits with leading zeros, the form the
// file names carry.
std::string hex_crc(const std::string& bytes) {
  char text[16];
  snprintf(
      text, sizeof text, "%08X",
      static_cast<unsigned>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()))));
  return text;
}

// The error-code form of the iterator turns a directory that cannot be opened into an empty list
// instead of an exception. Sorting makes the result independent of the order the file system
// returns.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a temporary directory that is at once the working directory, the search path and
// the parent of the temp and graphics directories. The globals that point the import at those
// places are saved in SetUp and put back in TearDown.
class LogoImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cwd_ = fs::current_path();
    // Relative names such as "shield.tga" and "data.bin" in the tests resolve against the working
    // directory, so it has to be the temporary one.
    fs::current_path(dir_.path());
    cf_ClearSearchPaths();
    ASSERT_TRUE(cf_AddSearchPath(dir_.path()));
    fs::create_directories(graphics());
    fs::create_directories(temp());
    saved_temp_ = Temp_directory;
    Temp_directory = temp();
    // The old value is copied out before the next line overwrites it; TearDown can restore only
    // what was saved here.
    snprintf(saved_graphics_, sizeof saved_graphics_, "%s", mng_local.custom_graphics);
    snprintf(mng_local.custom_graphics, sizeof mng_local.custom_graphics, "%s", graphics().c_str());
    bm_InitBitmaps();
  }
  void TearDown() override {
    // The hook is global and outlives the fixture, so it is cleared here even if a test stopped
    // while one was set.
    LogoImportSetTempHook(nullptr);
    bm_ShutdownBitmaps();
    cf_ClearSearchPaths();
    Temp_directory = saved_temp_;
    snprintf(mng_local.custom_graphics, sizeof mng_local.custom_graphics, "%s", saved_graphics_);
    fs::current_path(saved_cwd_);
  }

  std::string graphics() const { return dir_.file("custom/graphics"); }
  std::string temp() const { return dir_.file("tmp"); }

  // Imports; on success the logo's path, else "" (and out must be untouched).
  static std::string import(const std::string& source) {
    char out[260] = "untouched";
    if (!ImportGraphic(source.c_str(), out, sizeof out)) {
      EXPECT_STREQ(out, "untouched");
      return "";
    }
    return out;
  }

  // Destroyed with the fixture, which is after TearDown, so the process has already left the
  // directory when it is removed.
  ks_test::TempDir dir_;

 private:
  fs::path saved_cwd_;
  fs::path saved_temp_;
  char saved_graphics_[MNG_PATH_LEN] = {};
};

// Builds the pixels row by row with full alpha and a colour that depends on x and y.
std::vector<uint32_t> gradient(int w, int h) {
  std::vector<uint32_t> argb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) argb.push_back(0xFF000000u | ks_test::tga_test_rgb(x, y));
  return argb;
}

TEST_F(LogoImportTest, FirstFormNamesTheSourceBesideItselfWithZlibsCrc) {
  // CBF43926 is the well-known CRC-32 check value for these nine digits, which is why the expected
  // names below can be written as literals.
  ASSERT_EQ(hex_crc("123456789"), "CBF43926");  // the oracle itself
  // The base name is cut to 20 bytes before the suffix goes on: "my_big_spaceship_logo2" has 22
  // and loses "o2", and eleven two-byte letters become ten. A suffix of eight zeros does not count
  // as an old CRC and stays in the name.
  struct {
    const char* source;
    std::string contents;
    const char* expected;
  } cases[] = {
      {"shield.tga", "123456789", "shield_CBF43926.tga"},
      {"shield_0A1B2C3D.tga", "123456789", "shield_CBF43926.tga"},  // the old suffix is replaced
      {"pic_00000000.bgf", "123456789", "pic_00000000_CBF43926.bgf"},
      {"my.logo.ifl", "123456789", "my.logo_CBF43926.ifl"},
      {"sub/taunt.wav", "123456789", "sub/taunt_CBF43926.wav"},
      {"my_big_spaceship_logo2.tga", "123456789", "my_big_spaceship_log_CBF43926.tga"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.tga", "123456789",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9_CBF43926.tga"},
      {"empty.wav", "", "empty_00000000.wav"},
      {"zero.wav", std::string("\x9d\x0a\xd9\x6d", 4), "zero_00000000.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    dir_.write(c.source, c.contents);
    ks_test::OutputCapture out;
    char name[260] = {};
    ASSERT_TRUE(CreateCRCFileName(c.source, name, sizeof name));
    EXPECT_EQ(std::string(name), c.expected);
    // The longest names here have 20 bytes of base, 9 of suffix and 4 of extension, 33 in all.
    EXPECT_LE(fs::path(name).filename().string().size(), 34u);
    // Comparing the two conditions checks both directions: the warning must appear for a CRC of 0
    // and must be absent for the other contents.
    EXPECT_EQ(out.text().find("CRC WARNING: A CRC of 0 HAS BEEN GENERATED!") != std::string::npos,
              std::string(c.expected).find("_00000000.") != std::string::npos);
  }
  // The absolute path keeps its directory too.
  char name[260] = {};
  ASSERT_TRUE(CreateCRCFileName(dir_.file("shield.tga").c_str(), name, sizeof name));
  EXPECT_EQ(std::string(name), dir_.file("shield_CBF43926.tga"));
}

TEST_F(LogoImportTest, SecondFormDecoratesAnotherNameWithoutADirectory) {
  dir_.write("data.bin", std::string("123456789"));
  // The CRC comes from data.bin and the text from the second argument. What follows the last dot
  // counts as the extension, so "my.logo" takes the suffix before ".logo", and 26 letters are cut
  // to 20.
  struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"shield", "shield_CBF43926"},
      {"my.logo", "my_CBF43926.logo"},
      {"dir/x.tga", "x_CBF43926.tga"},
      {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrst_CBF43926"},
  };
  for (const auto& c : cases) {
    char out[260] = {};
    ASSERT_TRUE(CreateCRCFileName("data.bin", c.name, out, sizeof out)) << c.name;
    EXPECT_EQ(std::string(out), c.expected);
  }
  // "shield_CBF43926" needs 16 bytes with its terminator. A buffer of 8 must give a failure and
  // keep its contents, not receive a shortened name.
  char small[8] = "keep";
  EXPECT_FALSE(CreateCRCFileName("data.bin", "shield", small, sizeof small));
  EXPECT_STREQ(small, "keep");
}

TEST_F(LogoImportTest, FilesNotOnDiskGetNoName) {
  fs::create_directories(dir_.file("arch"));
  dir_.write("arch/packed.hog", ks_test::hog2_bytes({ks_test::hog_text("inside.tga", "123456789")}));
  int lib = cf_MountLibrary(dir_.file("arch/packed.hog"));
  ASSERT_NE(lib, 0);
  // Shows that the file system does find the file inside the library, so the refusals below come
  // from where it lies and not from a failed lookup.
  ASSERT_EQ(cf_Exists("inside.tga"), 2);
  // One buffer serves all four refused calls; a write by any of them would show in the single
  // check after them.
  char out[260] = "untouched";
  EXPECT_FALSE(CreateCRCFileName("inside.tga", out, sizeof out));
  EXPECT_FALSE(CreateCRCFileName("inside.tga", "x", out, sizeof out));
  EXPECT_FALSE(CreateCRCFileName("missing.tga", out, sizeof out));
  EXPECT_FALSE(CreateCRCFileName(nullptr, out, sizeof out));
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(import("inside.tga"), "");
  cf_UnmountLibrary(lib);
}

TEST_F(LogoImportTest, StripCrcSuffixRemovesOnlyAnEightDigitNonZeroSuffix) {
  // The suffix is the part after the last underscore of the file name. It must be eight characters
  // long and read as a non-zero hex number: 0000000F reads 15 and goes, 00000000 reads 0 and
  // stays. Underscores in the directory part do not count.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"pic_1234ABCD.bgf", "pic.bgf"},
      {"pic_1234abcd.bgf", "pic.bgf"},
      {"pic_00000000.bgf", "pic_00000000.bgf"},
      {"pic_12345.bgf", "pic_12345.bgf"},
      {"pic_123456789.bgf", "pic_123456789.bgf"},
      {"a_b_1234ABCD.tga", "a_b.tga"},
      {"dir/sub_x/pic_0000000F.bgf", "dir/sub_x/pic.bgf"},
      {"dir\\pic_0000000F.bgf", "dir\\pic.bgf"},
      {"pic_1234ZZZZ.bgf", "pic.bgf"},           // the leading digits read 0x1234
      {"pic_ZZZZ1234.bgf", "pic_ZZZZ1234.bgf"},  // no leading digit: 0
      {"1234ABCD.bgf", "1234ABCD.bgf"},          // one part only
      {"pic_1234ABCD", "pic"},
      {"my.logo_1234ABCD.ifl", "my.logo.ifl"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(StripCrcSuffix(c.in), c.out) << c.in;
}

TEST_F(LogoImportTest, EveryImageKindBecomesA64By64LogoUnderItsCrcName) {
  std::vector<uint8_t> indices(16 * 16);
  for (size_t i = 0; i < indices.size(); i++) indices[i] = static_cast<uint8_t>(i % 7);
  std::vector<uint8_t> palette(768);
  // The cast wraps the products to a byte, so entry 52 holds 260 - 256 = 4.
  for (size_t i = 0; i < palette.size(); i++) palette[i] = static_cast<uint8_t>(i * 5);
  ks_test::PcxHeader ph;
  // The PCX maximum coordinates are inclusive: 15 means 16 pixels, which must agree with the 16
  // bytes per line.
  ph.xmax = ph.ymax = 15;
  ph.bytes_per_line = 16;
  ks_test::Bytes pcx = ks_test::pcx_header(ph);
  // Each row is encoded by itself, so no run crosses from one scan line into the next.
  for (int y = 0; y < 16; y++) ks_test::pcx_rle(pcx, {indices.begin() + y * 16, indices.begin() + (y + 1) * 16});
  ks_test::pcx_palette(pcx, palette);
  ks_test::Bmhd bh;
  bh.width = bh.height = 16;
  std::vector<uint16_t> bgf_pixels(32 * 32, 0x83E0);

  // base is what must stand before the CRC in the logo's name. An old suffix is dropped, a long
  // name is cut to 20 characters, and "my.logo.tga" keeps only "my".
  struct {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* base;
  } cases[] = {
      {"shield.tga", ks_test::tga_image(8, 8, gradient(8, 8), true).data(), "shield"},
      {"big.tga", ks_test::tga_image(1024, 1024, gradient(1024, 1024), false).data(), "big"},
      {"paint.pcx", pcx.data(), "paint"},
      {"deluxe.iff", ks_test::pbm_file(bh, palette, indices).data(), "deluxe"},
      {"own_0A1B2C3D.bgf", ks_test::bgf_image(122, "own.bgf", 32, 32, bgf_pixels).data(), "own"},
      {"my.logo.tga", ks_test::tga_image(8, 8, gradient(8, 8), true).data(), "my"},
      {"my_big_spaceship_logo2.tga", ks_test::tga_image(4, 4, gradient(4, 4), true).data(), "my_big_spaceship_log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string source = dir_.write(std::string("in/") + c.file, c.bytes);
    std::string logo = import(source);
    ASSERT_FALSE(logo.empty());
    fs::path p(logo);
    EXPECT_EQ(p.parent_path().string(), graphics());
    std::string name = p.filename().string();
    // The 13 characters are the underscore, eight digits and ".bgf"; for "shield" the whole name
    // has 6 + 13 = 19.
    ASSERT_EQ(name.size(), strlen(c.base) + 13) << name;
    EXPECT_EQ(name.substr(0, strlen(c.base) + 1), std::string(c.base) + "_");
    EXPECT_EQ(name.substr(name.size() - 4), ".bgf");
    // Loading the result through the bitmap code proves that the import wrote a readable image and
    // not just a file with the right name.
    int h = bm_AllocLoadFileBitmap(logo.c_str(), 0);
    ASSERT_GT(h, 0);
    EXPECT_EQ(bm_GetWidth(h), 64);
    EXPECT_EQ(bm_GetHeight(h), 64);
    EXPECT_TRUE(listing(temp()).empty());
    // The same picture again gives the same name: the CRC is the converted image's.
    EXPECT_EQ(import(source), logo);
  }
  // Each of the seven sources was imported twice, and the repeat must land on the same file, so
  // seven files remain and not fourteen.
  EXPECT_EQ(listing(graphics()).size(), std::size(cases));
}

TEST_F(LogoImportTest, ImportingAFileNamedLikeALoadedSkinLeavesTheSkinAlone) {
  // Four different pixel values make any overwriting of the loaded skin visible. The import below
  // uses the same file name and the same inner name but a larger picture.
  std::vector<uint16_t> skin_pixels = {0x8001, 0x8002, 0x8003, 0x8004};
  dir_.write("SmallButton.bgf", ks_test::bgf_image(122, "SmallButton.bgf", 2, 2, skin_pixels).data());
  int skin = bm_AllocLoadFileBitmap("SmallButton.bgf", 0);
  ASSERT_GT(skin, 0);
  std::string source =
      dir_.write("import/SmallButton.bgf",
                 ks_test::bgf_image(122, "SmallButton.bgf", 8, 8, std::vector<uint16_t>(64, 0xFC00)).data());
  std::string logo = import(source);
  ASSERT_FALSE(logo.empty());
  EXPECT_EQ(bm_FindBitmapByName("SmallButton.bgf"), skin);
  EXPECT_EQ(bm_GetWidth(skin), 2);
  EXPECT_EQ(std::vector<uint16_t>(bm_GetPixels(skin), bm_GetPixels(skin) + 4), skin_pixels);
  // The import must neither keep an extra reference to the skin nor release the one taken by the
  // load above.
  EXPECT_EQ(GameBitmaps[skin].ref_count, 1);
}

// Acts at step 0, after which the import can no longer find its temporary to compute a CRC from.
void delete_temp(const fs::path& temp, int step) {
  if (step == 0) fs::remove(temp);
}
// Acts at step 1, when the CRC name has been made. The file stays on disk but holds one byte, so
// it is the reload that fails.
void spoil_temp(const fs::path& temp, int step) {
  if (step == 1) {
    FILE* f = fopen(temp.c_str(), "wb");
    fputs("x", f);
    fclose(f);
  }
}

TEST_F(LogoImportTest, EachFailureIsLoggedAndLeavesNoFileBehind) {
  std::string good = dir_.write("in/shield.tga", ks_test::tga_image(8, 8, gradient(8, 8), true).data());
  std::vector<uint8_t> cut = ks_test::tga_image(8, 8, gradient(8, 8), true).data();
  // The file exists and begins correctly but ends early, so the failure comes from reading the
  // image and not from finding it.
  cut.resize(40);
  std::string truncated = dir_.write("in/cut.tga", cut);
  // This directory is never created, so whatever is to be written there fails.
  const std::string nowhere = dir_.file("no/such/dir");

  struct {
    const char* what;
    std::string source;
    logo_import_temp_hook hook;
    bool bad_temp_dir;
    bool bad_graphics_dir;
    const char* message;  // null: no message of the import's own
  } cases[] = {
      {"missing", dir_.file("in/none.tga"), nullptr, false, false, "' not found"},
      {"truncated", truncated, nullptr, false, false, nullptr},
      {"no temp name", good, nullptr, true, false, "Error creating temp filename"},
      {"temp gone", good, delete_temp, false, false, "Error creating CRC File"},
      {"temp spoiled", good, spoil_temp, false, false, "Error reloading bitmap for rename"},
      {"no logo dir", good, nullptr, false, true, "Error importing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The hook and both directories are set afresh for each case, so one case's fault cannot carry
    // over into the next.
    LogoImportSetTempHook(c.hook);
    Temp_directory = c.bad_temp_dir ? nowhere : temp();
    snprintf(mng_local.custom_graphics, sizeof mng_local.custom_graphics, "%s",
             c.bad_graphics_dir ? nowhere.c_str() : graphics().c_str());
    ks_test::OutputCapture out;
    EXPECT_EQ(import(c.source), "");
    std::string text = out.text();
    // All five messages are searched for in each case: the expected one must appear and the others
    // must not. With a null message none of the five may appear.
    for (const char* m : {"' not found", "Error creating temp filename", "Error creating CRC File",
                          "Error reloading bitmap for rename", "Error importing"})
      EXPECT_EQ(text.find(m) != std::string::npos, c.message && std::string(m) == c.message) << m << "\n" << text;
    // The real directories are listed even when the globals pointed elsewhere, since a stray file
    // could have been left in either.
    EXPECT_TRUE(listing(temp()).empty());
    EXPECT_TRUE(listing(graphics()).empty());
  }
}

}  // namespace
