// Screen images: creation, component count and stride, and PNG files decoded again (zlib, every
// chunk's CRC checked) and compared pixel by pixel, flipped or not; files that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "files/screen_image.h"
#include "tests/support/png_reader.h"
#include "tests/support/tempdir.h"

namespace {

// Pixel (x, y) of stored row y: a pattern that differs in every channel, alpha included.
void fill(screen_image& img) {
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      uint8_t* p = img.pixels + (static_cast<size_t>(y) * img.width + x) * 4;
      p[0] = static_cast<uint8_t>(x * 7);
      p[1] = static_cast<uint8_t>(y * 11);
      p[2] = static_cast<uint8_t>(x * y);
      p[3] = static_cast<uint8_t>(255 - x - y);
    }
}

}  // namespace

TEST(ScreenImage, CreateGivesZeroedPixelsOnlyForRgba) {
  auto* img = new screen_image;
  screen_image_Create(img, 5, 3, SCREEN_IMAGE_RGBA, 1);
  EXPECT_EQ(img->width, 5);
  EXPECT_EQ(img->height, 3);
  EXPECT_EQ(img->flip_on_write, 1);
  ASSERT_NE(img->pixels, nullptr);
  for (int i = 0; i < 5 * 3 * 4; i++) EXPECT_EQ(img->pixels[i], 0);
  EXPECT_EQ(screen_image_GetComponentCount(img), 4);
  EXPECT_EQ(screen_image_GetRowStride(img), 20);

  screen_image_Create(img, 5, 3, 2, 0);  // the old pixels are released, none are made
  EXPECT_EQ(img->pixels, nullptr);
  EXPECT_EQ(screen_image_GetComponentCount(img), 0);
  EXPECT_EQ(screen_image_GetRowStride(img), 0);
  ks_test::TempDir dir;
  EXPECT_FALSE(screen_image_SavePNG(img, dir.file("none.png").c_str()));
  EXPECT_FALSE(ks_test::file_exists(dir.file("none.png")));
  delete img;  // frees the record and its pixels (checked by the leak detector)
}

TEST(ScreenImage, PngDecodesToTheSamePixels) {
  ks_test::TempDir dir;
  // The 2 x 2 case: first stored row red, second blue; flipped, the top row of the file is blue.
  {
    screen_image img;
    screen_image_Create(&img, 2, 2, SCREEN_IMAGE_RGBA, 1);
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    for (int i = 0; i < 2; i++) {
      memcpy(img.pixels + i * 4, red, 4);
      memcpy(img.pixels + 8 + i * 4, blue, 4);
    }
    std::string path = dir.file("small.png");
    ASSERT_TRUE(screen_image_SavePNG(&img, path.c_str()));
    ks_test::PngImage png = ks_test::decode_png(ks_test::read_file(path));
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.channels, 4);
    EXPECT_EQ(std::vector<uint8_t>(png.pixels.begin(), png.pixels.begin() + 8),
              (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 255, 255}));
    EXPECT_EQ(std::vector<uint8_t>(png.pixels.begin() + 8, png.pixels.end()),
              (std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255}));
  }
  // A larger picture, both ways round (the encoder's flip switch is set on every save).
  for (uint8_t flip : {1, 0, 1}) {
    screen_image img;
    screen_image_Create(&img, 61, 37, SCREEN_IMAGE_RGBA, flip);
    fill(img);
    std::string path = dir.file("big.png");
    ASSERT_TRUE(screen_image_SavePNG(&img, path.c_str()));
    ks_test::PngImage png = ks_test::decode_png(ks_test::read_file(path));
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(png.width, 61);
    ASSERT_EQ(png.height, 37);
    ASSERT_EQ(png.channels, 4);
    for (int y = 0; y < 37; y++) {
      int stored = flip ? 36 - y : y;
      ASSERT_EQ(0, memcmp(&png.pixels[static_cast<size_t>(y) * 61 * 4],
                          img.pixels + static_cast<size_t>(stored) * 61 * 4, 61 * 4))
          << "row " << y << " flip " << int(flip);
    }
  }
}

TEST(ScreenImage, FilesThatCannotBeWrittenReportFailure) {
  ks_test::TempDir dir;
  screen_image img;
  screen_image_Create(&img, 4, 4, SCREEN_IMAGE_RGBA, 0);
  std::string missing = dir.file("no/such/dir/shot.png");
  EXPECT_FALSE(screen_image_SavePNG(&img, missing.c_str()));
  EXPECT_FALSE(ks_test::file_exists(missing));
  // A device that takes no data: the write (or the close that flushes it) fails, and the device
  // is left where it is.
  EXPECT_FALSE(screen_image_SavePNG(&img, "/dev/full"));
  struct stat st;
  EXPECT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}
