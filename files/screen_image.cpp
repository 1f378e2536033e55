// Screen images and their PNG files. The PNG encoder is stb_image_write's, whose implementation
// lives in this file only.
#include "files/screen_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

screen_image::~screen_image() { delete[] pixels; }

void screen_image_Create(screen_image* image, int width, int height, int pixel_format, uint8_t flip_on_write) {
  if (!image) return;
  delete[] image->pixels;
  image->pixels = nullptr;
  image->width = width;
  image->height = height;
  image->pixel_format = pixel_format;
  image->flip_on_write = flip_on_write;
  if (pixel_format == SCREEN_IMAGE_RGBA) {
    size_t bytes = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0) * 4;
    image->pixels = new uint8_t[bytes]();
  }
}

int screen_image_GetComponentCount(const screen_image* image) {
  return image && image->pixel_format == SCREEN_IMAGE_RGBA ? 4 : 0;
}

int screen_image_GetRowStride(const screen_image* image) {
  return image && image->pixel_format == SCREEN_IMAGE_RGBA ? image->width * 4 : 0;
}

bool screen_image_SavePNG(const screen_image* image, const char* filename) {
  if (!image || !filename || !image->pixels || image->width <= 0 || image->height <= 0) return false;
  stbi_flip_vertically_on_write(image->flip_on_write);
  int length = 0;
  unsigned char* png = stbi_write_png_to_mem(image->pixels, screen_image_GetRowStride(image), image->width,
                                             image->height, screen_image_GetComponentCount(image), &length);
  if (!png) return false;
  FILE* f = fopen(filename, "wb");
  if (!f) {
    free(png);
    return false;
  }
  bool written = fwrite(png, 1, static_cast<size_t>(length), f) == static_cast<size_t>(length);
  written = (fclose(f) == 0) && written;
  free(png);
  // A cut-off picture is worse than none; only a regular file is removed (never a device).
  struct stat st;
  if (!written && stat(filename, &st) == 0 && S_ISREG(st.st_mode)) remove(filename);
  return written;
}
