// Screen images: a plain 32-bit RGBA picture in memory (the renderer's screen capture fills one)
// and its saving as a PNG file through stb_image_write.
#pragma once

#include <cstdint>

// The one pixel format with pixels: four bytes a pixel, red, green, blue, alpha.
constexpr int SCREEN_IMAGE_RGBA = 1;

// Owns its pixel array: deleting the record frees both.
struct screen_image {
  int32_t width = 0;
  int32_t height = 0;
  int32_t pixel_format = 0;   // SCREEN_IMAGE_RGBA, or any other value: no pixels
  uint8_t flip_on_write = 0;  // 1: rows held bottom row first, written top row first
  uint8_t* pixels = nullptr;  // width x height x 4 bytes for SCREEN_IMAGE_RGBA, else null

  screen_image() = default;
  ~screen_image();
  screen_image(const screen_image&) = delete;
  screen_image& operator=(const screen_image&) = delete;
};

// Stores the four values and, for SCREEN_IMAGE_RGBA, a zeroed pixel array (a negative side counts
// as 0); any other format gets none. Frees pixels the image held before. Out of memory is the
// standard fatal error.
void screen_image_Create(screen_image* image, int width, int height, int pixel_format, uint8_t flip_on_write);
// 4 for SCREEN_IMAGE_RGBA, else 0.
int screen_image_GetComponentCount(const screen_image* image);
// Bytes per row: width x 4 for SCREEN_IMAGE_RGBA, else 0.
int screen_image_GetRowStride(const screen_image* image);
// Encodes the image as PNG (flipped when flip_on_write is set) and writes it to a new file.
// True when the whole file was written and closed; false when the image has no pixels, encoding
// fails or the file cannot be created or written (no partial file is left).
bool screen_image_SavePNG(const screen_image* image, const char* filename);
