// What the renderer holds, read for tests that look at it from outside the render folder: a loaded
// font's facts and glyphs as the loader laid them out, the OpenGL back end's context and shader
// counts, and the screen-space transforms of 2D drawing.
#pragma once

#include <cstdint>
#include <vector>

namespace ks_test {

// A loaded font's header as the loader kept it.
struct font_facts {
  int height = 0;
  int flags = 0;  // FONT_FLAG_*
  int first = 0, last = 0;
  float brightness = 0;
};
// False for a bad or free font entry.
bool FontFacts(int font, font_facts* facts);

// One glyph as converted for drawing: its cell's size and 4444 pixels (alpha in the top four bits)
// row by row. Empty for a character outside the font or a bad entry.
struct font_glyph {
  int w = 0, h = 0;
  std::vector<uint16_t> pixels;
};
font_glyph FontGlyph(int font, int ch);

// The back end's OpenGL context, the contexts made and the shaders compiled in this run, and the
// shader pipeline's base program with the number of programs built (0 without a pipeline).
struct gl_snapshot {
  void* context = nullptr;
  uint32_t contexts_created = 0;
  uint32_t shader_compiles = 0;
  uint32_t base_program = 0;
  int programs_built = 0;
};
gl_snapshot GlSnapshot();

// Sets the screen-space transforms that 2D drawing uses, as the start of a frame does.
void Use2DMode();

}  // namespace ks_test
