// What the renderer holds, read for tests; see render_probe.h.
#include "tests/support/render_probe.h"

#include "files/bitmap.h"
#include "render/gl_shader_local.h"
#include "render/gl_window_local.h"
#include "render/grfont_local.h"

namespace ks_test {

// Copies renderer state into plain structs, so that tests can check fonts and the OpenGL back end
// without the render folder's local headers. Font queries look the entry up first and give false
// or an empty glyph when it is missing.
bool FontFacts(int font, font_facts* facts) {
  const font_record* f = grfont_Get(font);
  if (!f || !facts) return false;
  facts->height = f->header.height;
  facts->flags = f->header.flags;
  facts->first = f->header.first;
  facts->last = f->header.last;
  facts->brightness = f->brightness;
  return true;
}

font_glyph FontGlyph(int font, int ch) {
  font_glyph g;
  const font_record* f = grfont_Get(font);
  if (!f || !f->has(ch)) return g;
  // The glyph tables start at the font's first character: with first 32, character 65 is entry 33.
  const int i = ch - f->header.first;
  const int bitmap = f->bitmaps[f->char_bitmap[i]];
  if (bitmap < 0) return g;
  const uint16_t* pixels = GameBitmaps[bitmap].pixels;
  g.w = f->char_w[i];
  g.h = f->char_h[i];
  // Rows of the sheet are FONT_BITMAP_SIZE pixels apart, so the cell's row y begins at (char_y +
  // y) * FONT_BITMAP_SIZE + char_x.
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++) g.pixels.push_back(pixels[(f->char_y[i] + y) * FONT_BITMAP_SIZE + f->char_x[i] + x]);
  return g;
}

gl_snapshot GlSnapshot() {
  gl_snapshot s;
  s.context = opengl_Backend.context;
  s.contexts_created = opengl_Backend.contexts_created;
  s.shader_compiles = opengl_ShaderCompiles;
  if (opengl_Pipeline) {
    s.base_program = opengl_Pipeline->program.program();
    s.programs_built = opengl_Pipeline->programs_built();
  }
  return s;
}

void Use2DMode() { opengl_Set2DMode(); }

}  // namespace ks_test
