// Screen images and their PNG files. The PNG encoder is stb_image_write's (its implementation is
// files/stb_image_write.cpp).
#include "files/screen_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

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
  FILE* f = fopen(filename, "wb");
  if (!f) return false;
  // The encoder hands over the file's bytes once they are encoded.
  struct sink {
    FILE* file;
    bool failed;
  } out{f, false};
  auto write = [](void* context, void* data, int size) {
    auto* s = static_cast<sink*>(context);
    if (size > 0 && fwrite(data, 1, static_cast<size_t>(size), s->file) != static_cast<size_t>(size)) s->failed = true;
  };
  bool written = stbi_write_png_to_func(write, &out, image->width, image->height, screen_image_GetComponentCount(image),
                                        image->pixels, screen_image_GetRowStride(image)) != 0 &&
                 !out.failed;
  written = (fclose(f) == 0) && written;
  // A cut-off picture is worse than none; only a regular file is removed (never a device).
  struct stat st;
  if (!written && stat(filename, &st) == 0 && S_ISREG(st.st_mode)) remove(filename);
  return written;
}
