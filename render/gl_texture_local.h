// The texture cache: bitmaps and lightmaps become OpenGL textures on first use, are sent again when
// their owner flags them changed, and get their wrap and filter parameters on demand. Pixels go
// through one preallocated upload buffer and two 65536-entry translation tables chosen per
// context: 16-bit packed formats when the driver lists "GL_EXT_packed_pixels", else RGBA bytes.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "files/bitmap.h"
#include "common/game_render.h"
#include "render/gl_defs_local.h"
#include "render/gl_state_local.h"
#include "render/gl_window_local.h"
#include "render/rend_draw.h"

// Cache entries of the two tables, and the "no texture yet" name.
constexpr int TEXTURE_CACHE_BITMAPS = 5000;
constexpr int TEXTURE_CACHE_LIGHTMAPS = 65534;
constexpr uint16_t TEXTURE_CACHE_NONE = 0xffff;
// The state byte of a handle whose wrap and filter are not known.
constexpr uint8_t TEXTURE_STATE_UNKNOWN = 255;
// Pixels the upload buffer holds: one 2048 x 2048 image.
constexpr int UPLOAD_BUFFER_PIXELS = 4194304;

// The cache's state, in one record. Per bitmap and per lightmap handle it keeps a texture name and
// a state byte: the wrap type last set in the high nibble and the filter (0 nearest, 1 linear) in
// the low one, TEXTURE_STATE_UNKNOWN when nothing is known. The tables are empty while no context
// is up.
struct opengl_texture_cache {
  std::vector<uint16_t> bitmap_textures;
  std::vector<uint8_t> bitmap_states;
  std::vector<uint16_t> lightmap_textures;
  std::vector<uint8_t> lightmap_states;
  bool allocated = false;
  std::vector<GLuint> texture_names;  // every name created in this context; opengl_Close deletes them
  bool packed_pixels = false;         // the translation tables in use are the packed (16-bit) variant
  int binds = 0;                      // texture binds made, for the statistics
  // Names of the non-square bitmaps refused since the cache was set up: each is reported once,
  // not at every frame that draws it.
  std::set<std::string> refused;
};
extern opengl_texture_cache opengl_TextureCache;

// The wrap and filter a texture on that unit, of that map type, is to have now.
inline int opengl_WantedWrap(int unit) { return unit == 1 ? WT_CLAMP : OpenGL_state.wrap_type; }
inline int opengl_WantedFilter(int map_type) {
  return map_type == MAP_TYPE_LIGHTMAP ? 1 : (OpenGL_state.filtering ? opengl_Backend.preferred_state.filtering : 0);
}

// True when bitmap handle (any map type but a lightmap) is resident, square and unchanged, its
// texture is the one bound on unit 0, and its wrap and filter are those unit 0 wants now: setting
// it up there would send nothing and change nothing. Consecutive polygons of one texture are the
// common case, so every polygon asks this inline; past the bounds and cache checks the conditions
// are combined without a branch each.
inline bool opengl_BitmapSetUpOnUnit0(int handle, int map_type) {
  constexpr unsigned handles = TEXTURE_CACHE_BITMAPS < MAX_BITMAPS ? TEXTURE_CACHE_BITMAPS : MAX_BITMAPS;
  if ((map_type == MAP_TYPE_LIGHTMAP) | (static_cast<unsigned>(handle) >= handles) | !opengl_TextureCache.allocated |
      (Texture_override != 0))
    return false;
  const bitmap& b = GameBitmaps[handle];
  const uint16_t cached = opengl_TextureCache.bitmap_textures[static_cast<unsigned>(handle)];
  const uint8_t state = opengl_TextureCache.bitmap_states[static_cast<unsigned>(handle)];
  // The state byte the texture must hold: the wrap wanted in the high nibble, the filter in the
  // low one; a wrap or filter that does not fit a nibble is never held.
  const unsigned wrap = static_cast<unsigned>(opengl_WantedWrap(0));
  const unsigned filter = static_cast<unsigned>(opengl_WantedFilter(MAP_TYPE_BITMAP));
  const unsigned wanted = (wrap | filter) < 16 ? wrap << 4 | filter : 0x100u;
  return (b.ref_count > 0) & ((b.flags & (BF_NOT_RESIDENT | BF_CHANGED)) == 0) & (b.width == b.height) &
         (cached != TEXTURE_CACHE_NONE) & (cached == opengl_Shadow.bound_texture[0]) & (state == wanted);
}

// Allocates and resets the cache and flags every bitmap and lightmap for a fresh upload. 1.
int opengl_InitTextureCache();
// Frees the cache (when allocated).
void opengl_FreeTextureCache();
// Builds the translation tables and the upload buffer of the packed or unpacked variant (logged),
// replacing any built before.
void opengl_BuildTranslateTables(bool packed);
// Frees the tables and the upload buffer.
void opengl_FreeTranslateTables();
// Converts count 16-bit pixels of a bitmap format (0 1-5-5-5, 1 4-4-4-4) into dest in the upload
// format of the variant in use; force_opaque makes 4-4-4-4 pixels fully opaque.
void opengl_TranslatePixels(const uint16_t* src, int count, int format, bool force_opaque, void* dest);
// The same conversion through the translation tables, one lookup per pixel: the plain form the
// computed one is checked against.
void opengl_TranslatePixelsByTable(const uint16_t* src, int count, int format, bool force_opaque, void* dest);
#if defined(__x86_64__)
// The AVX-512 forms of the 1555-to-RGBA loop (with BW, and with BW and VBMI) that
// opengl_TranslatePixels picks by what the processor has; call one only where the processor has
// its instructions.
void opengl_Rgba1555Avx512(const uint16_t* src, int count, uint8_t* out);
void opengl_Rgba1555Vbmi(const uint16_t* src, int count, uint8_t* out);
#endif

// A new texture name, bound on the unit, with repeat wrapping and nearest filtering.
GLuint opengl_NewTexture(int unit);
// Sends the pixels of a bitmap or lightmap to the texture name, whole or as a replacement.
void opengl_UploadTexture(GLuint name, int handle, int map_type, bool replace, int unit);
// Makes the bitmap's or lightmap's texture current on the unit (0 or 1), creating or re-sending it
// first when needed. 0, with nothing bound, for a non-square bitmap (warned once per bitmap name
// until the cache is reset) or a handle outside the tables; else 1.
int opengl_MakeBitmapCurrent(int handle, int map_type, int unit);
// opengl_MakeBitmapCurrent, then wrap and filter as the render state asks; its result.
int opengl_SetupTexture(int handle, int map_type, int unit);
// Wrap and filter of the texture bound on the unit, when they differ from the handle's state byte.
void opengl_SetTextureWrap(int handle, int map_type, int unit);
void opengl_SetTextureFilter(int handle, int map_type, int unit);
