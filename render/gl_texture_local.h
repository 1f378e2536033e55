// The texture cache: bitmaps and lightmaps become OpenGL textures on first use, are sent again when
// their owner flags them changed, and get their wrap and filter parameters on demand. Pixels go
// through one preallocated upload buffer and two 65536-entry translation tables chosen per
// context: 16-bit packed formats when the driver lists "GL_EXT_packed_pixels", else RGBA bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "render/gl_defs_local.h"
#include "render/rend_draw.h"

// Cache entries of the two tables, and the "no texture yet" name.
constexpr int TEXTURE_CACHE_BITMAPS = 5000;
constexpr int TEXTURE_CACHE_LIGHTMAPS = 65534;
constexpr uint16_t TEXTURE_CACHE_NONE = 0xffff;
// Pixels the upload buffer holds: one 2048 x 2048 image.
constexpr int UPLOAD_BUFFER_PIXELS = 4194304;

// The cache: texture name and state byte per bitmap and per lightmap handle. A state byte holds
// the wrap type last set in its high nibble and the filter (0 nearest, 1 linear) in its low one;
// 255 means nothing known. Empty while no context is up.
extern std::vector<uint16_t> opengl_BitmapTextures;
extern std::vector<uint8_t> opengl_BitmapStates;
extern std::vector<uint16_t> opengl_LightmapTextures;
extern std::vector<uint8_t> opengl_LightmapStates;
extern bool opengl_CacheAllocated;
// Every texture name ever created in this context; opengl_Close deletes them all.
extern std::vector<GLuint> opengl_TextureNames;
// Whether the translation tables in use are the packed (16-bit) variant.
extern bool opengl_PackedPixels;
// Texture binds made, for the statistics.
extern int opengl_TextureBinds;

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

// A new texture name, bound on the unit, with repeat wrapping and nearest filtering.
GLuint opengl_NewTexture(int unit);
// Sends the pixels of a bitmap or lightmap to the texture name, whole or as a replacement.
void opengl_UploadTexture(GLuint name, int handle, int map_type, bool replace, int unit);
// Makes the bitmap's or lightmap's texture current on the unit (0 or 1), creating or re-sending it
// first when needed. 0, with nothing bound, for a non-square bitmap or a handle outside the
// tables; else 1.
int opengl_MakeBitmapCurrent(int handle, int map_type, int unit);
// opengl_MakeBitmapCurrent, then wrap and filter as the render state asks; its result.
int opengl_SetupTexture(int handle, int map_type, int unit);
// Wrap and filter of the texture bound on the unit, when they differ from the handle's state byte.
void opengl_SetTextureWrap(int handle, int map_type, int unit);
void opengl_SetTextureFilter(int handle, int map_type, int unit);
