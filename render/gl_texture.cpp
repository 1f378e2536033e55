// The texture cache and the upload of bitmaps and lightmaps. A texture is made on first use and
// lives until the context closes; the owner's changed flags decide when it is sent again, and the
// cached state bytes when its wrap and filter parameters are set.
#include "render/gl_texture_local.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "files/bitmap.h"
#include "files/lightmap.h"
#include "common/game_render.h"
#include "platform/log.h"
#include "render/gl_loader_local.h"
#include "render/gl_state_local.h"
#include "render/gl_window_local.h"
#include "render/renderer.h"
#include "common/movie_globals.h"

opengl_texture_cache opengl_TextureCache;

namespace {

// The upload buffer and the translation tables of the variant in use (A for 1-5-5-5 pixels, B for
// 4-4-4-4 pixels); only one pair of tables is filled.
std::vector<uint8_t> g_upload_buffer;
std::vector<uint16_t> g_packed_table_a, g_packed_table_b;
std::vector<uint32_t> g_unpacked_table_a, g_unpacked_table_b;

// A new texture's state: filter nearest (as made), wrap unknown, so that the first request for
// any wrap type is applied.
constexpr uint8_t NEW_TEXTURE_STATE = 0xf0;

bool valid_handle(int handle, int map_type) {
  int limit = map_type == MAP_TYPE_LIGHTMAP ? TEXTURE_CACHE_LIGHTMAPS : TEXTURE_CACHE_BITMAPS;
  return opengl_TextureCache.allocated && handle >= 0 && handle < limit;
}

uint8_t& state_of(int handle, int map_type) {
  return map_type == MAP_TYPE_LIGHTMAP ? opengl_TextureCache.lightmap_states[handle]
                                       : opengl_TextureCache.bitmap_states[handle];
}

void make_active(int unit) { glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit)); }

void bind_if_needed(GLuint name, int unit) {
  if (name != opengl_Shadow.bound_texture[unit]) {
    glBindTexture(GL_TEXTURE_2D, name);
    opengl_Shadow.bound_texture[unit] = name;
  }
}

// Formats in which a level of the given bitmap format is sent.
void upload_formats(int format, GLint* internal, GLenum* type) {
  if (!opengl_TextureCache.packed_pixels) {
    *internal = GL_RGBA;
    *type = GL_UNSIGNED_BYTE;
  } else if (format == BITMAP_FORMAT_4444) {
    *internal = GL_RGBA4;
    *type = GL_UNSIGNED_SHORT_4_4_4_4;
  } else {
    *internal = GL_RGB5_A1;
    *type = GL_UNSIGNED_SHORT_5_5_5_1;
  }
}

void send_level(bool full, int level, int format, int width, int height) {
  GLint internal;
  GLenum type;
  upload_formats(format, &internal, &type);
  if (full)
    glTexImage2D(GL_TEXTURE_2D, level, internal, width, height, 0, GL_RGBA, type, g_upload_buffer.data());
  else
    glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, width, height, GL_RGBA, type, g_upload_buffer.data());
}

// A bitmap whose pixels can be sent: in use and resident.
bool usable_bitmap(int handle) {
  const bitmap& bm = GameBitmaps[handle];
  return bm.ref_count > 0 && bm_MakeBitmapResident(handle) && bm.pixels;
}

void upload_bitmap(int handle, bool replace) {
  bitmap& target = GameBitmaps[handle];
  uint8_t flags = target.flags;
  target.flags &= static_cast<uint8_t>(~(BF_CHANGED | BF_BRAND_NEW));
  bool full = (flags & BF_BRAND_NEW) || !replace;

  // A free slot or one whose pixels cannot be had shows the error bitmap.
  int source = handle;
  if (!usable_bitmap(source)) {
    source = 0;
    if (!usable_bitmap(0)) return;
  }
  const bitmap& src = GameBitmaps[source];
  int format = source == handle && src.format == BITMAP_FORMAT_4444 ? BITMAP_FORMAT_4444 : BITMAP_FORMAT_1555;
  int width = src.width, height = src.height;
  if (static_cast<int64_t>(width) * height > UPLOAD_BUFFER_PIXELS) {
    LOG_WARNING("Bitmap %s is too large to upload (%d x %d).", src.name, width, height);
    return;
  }
  bool mipped = (flags & BF_MIPMAPPED) != 0;
  bool source_mipped = (src.flags & BF_MIPMAPPED) != 0;
  int own_levels = source_mipped ? bm_GetMipCount(source) : 1;
  bool force_opaque = format == BITMAP_FORMAT_4444 && mipped;

  // Levels the bitmap does not hold are reduced from the level above.
  std::vector<uint16_t> reduced[2];
  const uint16_t* level_pixels = src.pixels;
  int previous_width = width;
  int levels = mipped ? 8 : 1;
  for (int level = 0; level < levels; level++) {
    int w = width >> level, h = height >> level;
    if (w < 1 || h < 1) break;
    if (level > 0) {
      if (level < own_levels && level <= 4) {
        level_pixels = bm_GetPixels(source, level);
      } else {
        std::vector<uint16_t>& out = reduced[level & 1];
        out.resize(static_cast<size_t>(w) * h);
        bm_MakeMipLevel(level_pixels, previous_width, w, h, format, out.data());
        level_pixels = out.data();
      }
    }
    previous_width = w;
    opengl_TranslatePixels(level_pixels, w * h, format, force_opaque, g_upload_buffer.data());
    send_level(full, level, format, w, h);
  }
  opengl_Backend.frame_counts.texture_uploads++;
}

void upload_lightmap(int handle, bool replace) {
  lightmap& lm = GameLightmaps[handle];
  uint8_t flags = lm.flags;
  lm.flags &= static_cast<uint8_t>(~(LF_CHANGED | LF_BRAND_NEW));
  bool full = (flags & LF_BRAND_NEW) || !replace;
  int square = lm.square_size;
  if (square >= 1) {
    if (square * square > UPLOAD_BUFFER_PIXELS) {
      LOG_WARNING("Lightmap %d is too large to upload (square %d).", handle, square);
      return;
    }
    // The lightmap fills the top-left corner of its square; the rest is transparent black.
    size_t pixel_bytes = opengl_TextureCache.packed_pixels ? 2 : 4;
    memset(g_upload_buffer.data(), 0, static_cast<size_t>(square) * square * pixel_bytes);
    if (lm.ref_count > 0 && lm.pixels) {
      int w = std::min<int>(lm.width, square), h = std::min<int>(lm.height, square);
      for (int y = 0; y < h; y++)
        opengl_TranslatePixels(lm.pixels + y * lm.width, w, BITMAP_FORMAT_1555, false,
                               g_upload_buffer.data() + static_cast<size_t>(y) * square * pixel_bytes);
    }
    send_level(full, 0, BITMAP_FORMAT_1555, square, square);
  }
  lm.flags &= static_cast<uint8_t>(~LF_RECT_VALID);
  opengl_Backend.frame_counts.texture_uploads++;
}

}  // namespace

void opengl_FreeTextureCache() {
  opengl_TextureCache.bitmap_textures = {};
  opengl_TextureCache.bitmap_states = {};
  opengl_TextureCache.lightmap_textures = {};
  opengl_TextureCache.lightmap_states = {};
  opengl_TextureCache.allocated = false;
}

int opengl_InitTextureCache() {
  opengl_TextureCache.bitmap_textures.assign(TEXTURE_CACHE_BITMAPS, TEXTURE_CACHE_NONE);
  opengl_TextureCache.bitmap_states.assign(TEXTURE_CACHE_BITMAPS, TEXTURE_STATE_UNKNOWN);
  opengl_TextureCache.lightmap_textures.assign(TEXTURE_CACHE_LIGHTMAPS, TEXTURE_CACHE_NONE);
  opengl_TextureCache.lightmap_states.assign(TEXTURE_CACHE_LIGHTMAPS, TEXTURE_STATE_UNKNOWN);
  for (bitmap& bm : GameBitmaps) bm.flags |= BF_CHANGED | BF_BRAND_NEW;
  for (lightmap& lm : GameLightmaps) lm.flags |= LF_CHANGED | LF_BRAND_NEW;
  opengl_TextureCache.refused.clear();
  opengl_TextureCache.allocated = true;
  return 1;
}

void rend_ResetCache() {
  LOG_DEBUG("Resetting texture cache!");
  if (opengl_TextureCache.allocated) opengl_FreeTextureCache();
  opengl_InitTextureCache();
}

void rend_SetFullScreenBitmapState(uint8_t state) { Frame_chunk_state = state; }

void opengl_BuildTranslateTables(bool packed) {
  opengl_FreeTranslateTables();
  opengl_TextureCache.packed_pixels = packed;
  if (packed) {
    LOG_INFO("Building packed OpenGL translate table...");
    g_upload_buffer.assign(static_cast<size_t>(UPLOAD_BUFFER_PIXELS) * 2, 0);
    g_packed_table_a.resize(65536);
    g_packed_table_b.resize(65536);
    for (uint32_t i = 0; i < 65536; i++) {
      g_packed_table_a[i] = (i & 0x8000) ? static_cast<uint16_t>(i * 2 + 1) : 0;
      g_packed_table_b[i] = static_cast<uint16_t>((i * 16) | (i >> 12));
    }
  } else {
    LOG_INFO("Building OpenGL translate table...");
    g_upload_buffer.assign(static_cast<size_t>(UPLOAD_BUFFER_PIXELS) * 4, 0);
    g_unpacked_table_a.resize(65536);
    g_unpacked_table_b.resize(65536);
    for (uint32_t i = 0; i < 65536; i++) {
      // Bytes in memory order red, green, blue, alpha.
      uint32_t r = ((i >> 10) & 0x1f) * 255 / 31, g = ((i >> 5) & 0x1f) * 255 / 31, b = (i & 0x1f) * 255 / 31;
      g_unpacked_table_a[i] = (i & 0x8000) ? (r | g << 8 | b << 16 | 0xffu << 24) : 0;
      uint32_t r4 = ((i >> 8) & 0xf) * 17, g4 = ((i >> 4) & 0xf) * 17, b4 = (i & 0xf) * 17, a4 = (i >> 12) * 17;
      g_unpacked_table_b[i] = r4 | g4 << 8 | b4 << 16 | a4 << 24;
    }
  }
}

void opengl_FreeTranslateTables() {
  g_upload_buffer = {};
  g_packed_table_a = {};
  g_packed_table_b = {};
  g_unpacked_table_a = {};
  g_unpacked_table_b = {};
}

void opengl_TranslatePixelsByTable(const uint16_t* src, int count, int format, bool force_opaque, void* dest) {
  bool b = format == BITMAP_FORMAT_4444;
  if (opengl_TextureCache.packed_pixels) {
    const uint16_t* table = b ? g_packed_table_b.data() : g_packed_table_a.data();
    uint16_t opaque = b && force_opaque ? 0x000f : 0;
    uint16_t* out = static_cast<uint16_t*>(dest);
    for (int i = 0; i < count; i++) out[i] = table[src[i]] | opaque;
  } else {
    const uint32_t* table = b ? g_unpacked_table_b.data() : g_unpacked_table_a.data();
    uint32_t opaque = b && force_opaque ? 0xff000000u : 0;
    // The buffer is written byte-wise in red, green, blue, alpha order on any host.
    uint8_t* out = static_cast<uint8_t*>(dest);
    for (int i = 0; i < count; i++) {
      uint32_t v = table[src[i]] | opaque;
      out[i * 4 + 0] = static_cast<uint8_t>(v);
      out[i * 4 + 1] = static_cast<uint8_t>(v >> 8);
      out[i * 4 + 2] = static_cast<uint8_t>(v >> 16);
      out[i * 4 + 3] = static_cast<uint8_t>(v >> 24);
    }
  }
}

namespace {

// The conversions of the translation tables computed instead of looked up: the same value for
// every one of the 65,536 inputs (the tests compare them all), but free of table loads, so the
// compiler turns each loop into vector code. Each loop is built for AVX-512, AVX2 and the plain
// instruction set, and the loader picks the one the machine runs.
#define KS_TRANSLATE_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))

// x * 255 / 31 rounded down, for a 5-bit x: the same as (x * 2106) >> 8, which stays in 16 bits.
constexpr uint32_t widen5(uint32_t x) { return static_cast<uint16_t>(x * 2106u) >> 8; }

// RGBA bytes as one little-endian word: red in the low byte.
inline void put_rgba(uint8_t* out, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    memcpy(out, &v, 4);
  } else {
    out[0] = static_cast<uint8_t>(v), out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16), out[3] = static_cast<uint8_t>(v >> 24);
  }
}

KS_TRANSLATE_CLONES void rgba_from_1555(const uint16_t* src, int count, uint8_t* out) {
  // Worked in 16-bit halves (red and green, blue and alpha), which vectorises twice as wide.
  for (int i = 0; i < count; i++) {
    const uint16_t v = src[i];
    const uint16_t shown = static_cast<uint16_t>(0u - (v >> 15));  // all ones when opaque, else zero
    // widen5(g) << 8 is the product with its low byte cleared.
    const uint16_t green = static_cast<uint16_t>(((v >> 5) & 31) * 2106u) & 0xff00u;
    const uint16_t red_green = static_cast<uint16_t>(widen5((v >> 10) & 31) | green);
    const uint16_t blue_alpha = static_cast<uint16_t>(widen5(v & 31) | 0xff00u);
    put_rgba(out + static_cast<size_t>(i) * 4,
             static_cast<uint32_t>(red_green & shown) | static_cast<uint32_t>(blue_alpha & shown) << 16);
  }
}

#if defined(__x86_64__)
// The same conversion by hand in AVX-512 for machines that have it: 32 pixels a step, the
// red-green and blue-alpha halves put in pixel order by one two-source word permute per 64 output
// bytes, where the compiler's version widens each half separately. The tail goes through the
// portable loop.
__attribute__((target("avx512f,avx512bw"))) void rgba_from_1555_avx512(const uint16_t* src, int count, uint8_t* out) {
  const __m512i five_bits_high = _mm512_set1_epi16(0x1f00), five_bits = _mm512_set1_epi16(31);
  const __m512i scale = _mm512_set1_epi16(2106);
  const __m512i high_byte = _mm512_set1_epi16(static_cast<short>(0xff00));
  // Word k of the first output holds pixel k / 2's red and green (k even) or blue and alpha (k
  // odd), taken from words 0-15 of the two inputs; the second output the same for words 16-31.
  static constexpr auto interleave = [](int base) {
    std::array<uint16_t, 32> words{};
    for (int k = 0; k < 32; k++) words[k] = static_cast<uint16_t>(base + k / 2 + (k & 1) * 32);
    return words;
  };
  alignas(64) static constexpr std::array<uint16_t, 32> first = interleave(0), second = interleave(16);
  const __m512i first_half = _mm512_load_si512(first.data()), second_half = _mm512_load_si512(second.data());
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m512i v = _mm512_loadu_si512(src + i);
    const __m512i shown = _mm512_srai_epi16(v, 15);
    // A channel c of 5 bits becomes (c * 2106) >> 8: the high half of (c << 8) * 2106 for red and
    // blue, the high byte of c * 2106 for green.
    const __m512i red = _mm512_mulhi_epu16(_mm512_and_si512(_mm512_srli_epi16(v, 2), five_bits_high), scale);
    const __m512i blue = _mm512_mulhi_epu16(_mm512_and_si512(_mm512_slli_epi16(v, 8), five_bits_high), scale);
    const __m512i green =
        _mm512_and_si512(_mm512_mullo_epi16(_mm512_and_si512(_mm512_srli_epi16(v, 5), five_bits), scale), high_byte);
    const __m512i red_green = _mm512_and_si512(_mm512_or_si512(red, green), shown);
    const __m512i blue_alpha = _mm512_and_si512(_mm512_or_si512(blue, high_byte), shown);
    _mm512_storeu_si512(out + static_cast<size_t>(i) * 4, _mm512_permutex2var_epi16(red_green, first_half, blue_alpha));
    _mm512_storeu_si512(out + static_cast<size_t>(i) * 4 + 64,
                        _mm512_permutex2var_epi16(red_green, second_half, blue_alpha));
  }
  rgba_from_1555(src + i, count - i, out + static_cast<size_t>(i) * 4);
}

// The same conversion with byte lookups where the machine has them (AVX-512 VBMI): each pixel
// widened to 32 bits, its three channels shifted into the bytes of red, green and blue by one
// multishift, widened by one 64-entry byte lookup (a byte's sixth bit and above belong to the next
// channel, so the table repeats every 32 entries), alpha set and the pixels that are not shown
// cleared by one masked OR: four instructions per 16 pixels besides the loads and the store. The
// tail goes through the portable loop.
#define KS_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

alignas(64) constexpr std::array<uint8_t, 64> g_widened5 = [] {
  std::array<uint8_t, 64> table{};
  for (uint32_t i = 0; i < 64; i++) table[i] = static_cast<uint8_t>(widen5(i & 31));
  return table;
}();

// Bit offsets within each 64-bit pair of widened pixels: red at 10, green at 5, blue at 0 of the
// first (alpha's byte is set afterwards), the same 32 bits higher for the second.
constexpr uint64_t CHANNEL_SHIFTS =
    10ull | 5ull << 8 | 0ull << 16 | 0ull << 24 | 42ull << 32 | 37ull << 40 | 32ull << 48 | 32ull << 56;

KS_VBMI void rgba_from_1555_vbmi(const uint16_t* src, int count, uint8_t* out) {
  const __m512i table = _mm512_load_si512(g_widened5.data());
  const __m512i shifts = _mm512_set1_epi64(static_cast<long long>(CHANNEL_SHIFTS));
  const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
  int i = 0;
  for (; i + 32 <= count; i += 32) {
    // The shown bit is each pixel's sign.
    const __mmask32 shown = _mm512_movepi16_mask(_mm512_loadu_si512(src + i));
    for (int half = 0; half < 2; half++) {
      // The zero-masked forms with every lane kept: the plain ones start from an undefined
      // register, which GCC 12 warns of.
      const __m512i pixels = _mm512_maskz_cvtepu16_epi32(
          0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + half * 16)));
      const __m512i fields = _mm512_maskz_multishift_epi64_epi8(~__mmask64{0}, shifts, pixels);
      const __m512i bytes = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, fields, table);
      _mm512_storeu_si512(out + static_cast<size_t>(i + half * 16) * 4,
                          _mm512_maskz_or_epi32(static_cast<__mmask16>(shown >> (half * 16)), bytes, alpha));
    }
  }
  rgba_from_1555(src + i, count - i, out + static_cast<size_t>(i) * 4);
}

#undef KS_VBMI

const bool g_has_avx512bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
const bool g_has_avx512vbmi = g_has_avx512bw && __builtin_cpu_supports("avx512vbmi");
#endif

void rgba_from_1555_fastest(const uint16_t* src, int count, uint8_t* out) {
#if defined(__x86_64__)
  if (g_has_avx512vbmi) return rgba_from_1555_vbmi(src, count, out);
  if (g_has_avx512bw) return rgba_from_1555_avx512(src, count, out);
#endif
  rgba_from_1555(src, count, out);
}

KS_TRANSLATE_CLONES void rgba_from_4444(const uint16_t* src, int count, uint32_t opaque, uint8_t* out) {
  for (int i = 0; i < count; i++) {
    const uint32_t v = src[i];
    // Each 4-bit channel n becomes n * 17; alpha is the top nibble.
    const uint32_t rgba = ((v >> 8) & 15) * 17 | ((v >> 4) & 15) * 17 << 8 | (v & 15) * 17 << 16 | (v >> 12) * 17 << 24;
    put_rgba(out + static_cast<size_t>(i) * 4, rgba | opaque);
  }
}

KS_TRANSLATE_CLONES void packed_from_1555(const uint16_t* src, int count, uint16_t* out) {
  for (int i = 0; i < count; i++) {
    const uint16_t v = src[i];
    const uint16_t shown = static_cast<uint16_t>(0u - (v >> 15));
    out[i] = static_cast<uint16_t>((v << 1) | 1) & shown;
  }
}

KS_TRANSLATE_CLONES void packed_from_4444(const uint16_t* src, int count, uint16_t opaque, uint16_t* out) {
  for (int i = 0; i < count; i++) {
    const uint16_t v = src[i];
    out[i] = static_cast<uint16_t>((v << 4) | (v >> 12)) | opaque;
  }
}

#undef KS_TRANSLATE_CLONES

}  // namespace

#if defined(__x86_64__)
void opengl_Rgba1555Avx512(const uint16_t* src, int count, uint8_t* out) { rgba_from_1555_avx512(src, count, out); }
void opengl_Rgba1555Vbmi(const uint16_t* src, int count, uint8_t* out) { rgba_from_1555_vbmi(src, count, out); }
#endif

void opengl_TranslatePixels(const uint16_t* src, int count, int format, bool force_opaque, void* dest) {
  const bool b = format == BITMAP_FORMAT_4444;
  if (opengl_TextureCache.packed_pixels) {
    uint16_t* out = static_cast<uint16_t*>(dest);
    if (b)
      packed_from_4444(src, count, force_opaque ? 0x000f : 0, out);
    else
      packed_from_1555(src, count, out);
  } else {
    uint8_t* out = static_cast<uint8_t*>(dest);
    if (b)
      rgba_from_4444(src, count, force_opaque ? 0xff000000u : 0, out);
    else
      rgba_from_1555_fastest(src, count, out);
  }
}

GLuint opengl_NewTexture(int unit) {
  GLuint name = 0;
  glGenTextures(1, &name);
  opengl_TextureCache.texture_names.push_back(name);
  make_active(unit);
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  return name;
}

void opengl_UploadTexture(GLuint name, int handle, int map_type, bool replace, int unit) {
  make_active(unit);
  bind_if_needed(name, unit);
  if (map_type == MAP_TYPE_LIGHTMAP)
    upload_lightmap(handle, replace);
  else
    upload_bitmap(handle, replace);
}

int opengl_MakeBitmapCurrent(int handle, int map_type, int unit) {
  if (map_type != MAP_TYPE_LIGHTMAP && Texture_override) handle = 0;
  if (!valid_handle(handle, map_type) || unit < 0 || unit > 1) return 0;
  GLuint name;
  if (map_type == MAP_TYPE_LIGHTMAP) {
    uint16_t& cached = opengl_TextureCache.lightmap_textures[handle];
    if (cached == TEXTURE_CACHE_NONE) {
      name = opengl_NewTexture(unit);
      opengl_TextureCache.lightmap_states[handle] = NEW_TEXTURE_STATE;
      cached = static_cast<uint16_t>(name);
      opengl_UploadTexture(name, handle, map_type, false, unit);
    } else {
      name = cached;
      if (GameLightmaps[handle].flags & LF_CHANGED) opengl_UploadTexture(name, handle, map_type, true, unit);
    }
  } else {
    // A resident bitmap in use answers its sizes from its record, as the getters would; any other
    // goes through them (they page it in).
    const bitmap* b = handle < MAX_BITMAPS ? &GameBitmaps[handle] : nullptr;
    const bool resident = b && b->ref_count > 0 && !(b->flags & BF_NOT_RESIDENT);
    const int w = resident ? b->width : bm_GetWidth(handle, 0), h = resident ? b->height : bm_GetHeight(handle, 0);
    if (w != h) {
      const std::string name = b && b->name[0] ? std::string(b->name) : "bitmap " + std::to_string(handle);
      if (opengl_TextureCache.refused.insert(name).second)
        LOG_WARNING("Can't use non-square textures with OpenGL! (%s is %d x %d)", name.c_str(), w, h);
      return 0;
    }
    uint16_t& cached = opengl_TextureCache.bitmap_textures[handle];
    if (cached == TEXTURE_CACHE_NONE) {
      name = opengl_NewTexture(unit);
      opengl_TextureCache.bitmap_states[handle] = NEW_TEXTURE_STATE;
      cached = static_cast<uint16_t>(name);
      opengl_UploadTexture(name, handle, map_type, false, unit);
    } else {
      name = cached;
      if (GameBitmaps[handle].flags & BF_CHANGED) opengl_UploadTexture(name, handle, map_type, true, unit);
    }
  }
  if (name != opengl_Shadow.bound_texture[unit]) {
    make_active(unit);
    glBindTexture(GL_TEXTURE_2D, name);
    opengl_Shadow.bound_texture[unit] = name;
    opengl_TextureCache.binds++;
  }
  return 1;
}

int opengl_SetupTexture(int handle, int map_type, int unit) {
  if (unit == 0 && opengl_BitmapSetUpOnUnit0(handle, map_type)) [[likely]]
    return 1;
  if (!opengl_MakeBitmapCurrent(handle, map_type, unit)) return 0;
  // The usual case, wrap and filter already as wanted, is settled here without calling the setters
  // (which do nothing for a handle outside the cache).
  if (valid_handle(handle, map_type)) {
    const uint8_t state = state_of(handle, map_type);
    if ((state >> 4) != opengl_WantedWrap(unit)) opengl_SetTextureWrap(handle, map_type, unit);
    if ((state & 0x0f) != opengl_WantedFilter(map_type)) opengl_SetTextureFilter(handle, map_type, unit);
  }
  return 1;
}

void opengl_SetTextureWrap(int handle, int map_type, int unit) {
  if (!valid_handle(handle, map_type)) return;
  int wanted = opengl_WantedWrap(unit);
  uint8_t& state = state_of(handle, map_type);
  if ((state >> 4) == wanted) return;
  make_active(unit);
  switch (OpenGL_state.wrap_type) {
    case WT_CLAMP:
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      break;
    case WT_WRAP_V:
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      break;
    default:
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      break;
  }
  state = static_cast<uint8_t>((state & 0x0f) | (wanted & 0x0f) << 4);
}

void opengl_SetTextureFilter(int handle, int map_type, int unit) {
  if (!valid_handle(handle, map_type)) return;
  int wanted = opengl_WantedFilter(map_type);
  uint8_t& state = state_of(handle, map_type);
  if ((state & 0x0f) == wanted) return;
  make_active(unit);
  bool mipped = map_type != MAP_TYPE_LIGHTMAP && (GameBitmaps[handle].flags & BF_MIPMAPPED);
  if (wanted == 1) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipped ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
  }
  state = static_cast<uint8_t>((state & 0xf0) | (wanted & 0x0f));
}
