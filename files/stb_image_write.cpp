// stb_image_write's implementation (the PNG encoder of screen images), alone in this file so that
// the sanitizer build can compile it optimised and uninstrumented: it is a well-worn outside
// encoder that only reads the pixels it is given, and instrumented at -O1 its deflate search takes
// most of every frame that "-makemovie" records.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
