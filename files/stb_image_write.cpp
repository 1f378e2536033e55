// stb_image_write's implementation (the PNG encoder of screen images), alone in this file so that
// the sanitizer build can compile it optimised and uninstrumented: it is a well-worn outside
// encoder that only reads the pixels it is given. Its deflate is zlib's (linked anyway) at its
// fastest level: on a 1920 x 1080 level picture a third less time than the encoder's own search
// (107 against 158 ms with the row filters, GCC -O2) and a file a tenth smaller. That search took
// most of every frame that "-makemovie" records.
#include <climits>
#include <cstdlib>

#include <zlib.h>

namespace {

// A zlib stream of the bytes, in a block of malloc (stb_image_write frees it); null when it fails.
unsigned char* zlib_deflate(unsigned char* data, int data_len, int* out_len, int /*quality*/) {
  if (!data || data_len < 0 || !out_len) return nullptr;
  uLongf size = compressBound(static_cast<uLong>(data_len));
  if (size > static_cast<uLongf>(INT_MAX)) return nullptr;
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out) return nullptr;
  if (compress2(out, &size, data, static_cast<uLong>(data_len), Z_BEST_SPEED) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *out_len = static_cast<int>(size);
  return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS zlib_deflate
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
