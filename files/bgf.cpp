// The bgf image reader and writer: TGA headers with the game's own image types 121 to 127,
// plain TGA types 2 and 10, the run-length decoder, the deferred page-in reader and the byte
// stream bm_SaveBitmap writes. Images also come from downloaded missions, so every header field
// and every run is checked against the data before it is used.
#include "files/bgf.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "files/bitmap.h"
#include "files/bitmap_local.h"
#include "files/cfile.h"
#include "common/paging.h"
#include "platform/log.h"
#include "platform/mem.h"

bm_DataReader* bm_current_reader = nullptr;

// ---- The buffered data reader ----

bm_DataReader::bm_DataReader(CFILE* file) : file_(file), start_(cf_Tell(file)) {}

bm_DataReader::~bm_DataReader() { cf_Seek(file_, static_cast<int>(start_ + consumed_ + pos_), SEEK_SET); }

bool bm_DataReader::refill() {
  consumed_ += len_;
  pos_ = len_ = 0;
  int remaining = cf_GetLength(file_) - cf_Tell(file_);
  if (remaining <= 0) return false;
  int n = std::min(remaining, next_block_);
  if (cf_ReadBytes(buf_, n, file_) != n) return false;
  next_block_ = std::min(next_block_ * 2, BLOCK);
  len_ = n;
  return true;
}

namespace {

constexpr int NAME_CHARS_STRING = 33;  // characters kept of a NUL-terminated name
constexpr int NAME_FIELD = 35;         // bytes of a fixed name field
constexpr int MAX_STORED_LEVELS = 32;  // levels past this would shift a side by 32 or more

struct bgf_header {
  int id_length = 0;
  int type = 0;
  char name[BGF_NAME_BUFFER] = {};
  bool named = false;
  bool has_mip_byte = false;
  int mip_count = 1;  // stored levels of the run-length types
  int width = 0;
  int height = 0;
  int depth = 0;
  int descriptor = 0;
};

enum header_result { HEADER_OK, HEADER_BAD_TYPE, HEADER_BAD_DEPTH, HEADER_BAD_DESCRIPTOR };

bool is_rle_type(int type) { return (type >= BGF_TYPE_4444 && type <= BGF_TYPE_565_NAMED) || type == BGF_TYPE_565_ONE; }
bool has_string_name(int type) { return type >= BGF_TYPE_4444 && type <= BGF_TYPE_565; }
bool has_field_name(int type) {
  return type == BGF_TYPE_565_NAMED || type == BGF_TYPE_NO_DATA || type == BGF_TYPE_565_ONE;
}

// A stored name becomes the bitmap's name, which paging in opens later: it may only name a file
// in the search directories. A directory part is cut off; what is still not a plain relative name
// (such as "..") leaves the name empty.
void keep_bare_name(char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  memmove(name, base, strlen(base) + 1);
  if (name[0] && !cf_IsSafeRelativePath(name)) name[0] = '\0';
}

// Reads the header up to the pixel data (skipping the image ID). paging: the page-in reader's
// form of the depth message.
header_result read_header(CFILE* file, bgf_header* h, bool paging) {
  h->id_length = cf_ReadUInt8(file);
  int colour_map = cf_ReadUInt8(file);
  h->type = cf_ReadUInt8(file);
  bool known = h->type == BGF_TYPE_TGA_RGB || h->type == BGF_TYPE_TGA_RLE ||
               (h->type >= BGF_TYPE_4444 && h->type <= BGF_TYPE_565_ONE);
  if (colour_map != 0 || h->type == BGF_TYPE_REFUSED || !known) {
    LOG_ERROR("bm_tga: Can't read this type of TGA.");
    return HEADER_BAD_TYPE;
  }

  if (has_string_name(h->type)) {
    // Up to the NUL (a line end in a text-mode file); a name with no end runs to the end of the
    // data, and only its first characters are kept.
    h->named = true;
    int kept = 0;
    for (int c; (c = cf_ReadChar(file)) != -1;) {
      if (c == 0 || ((file->flags & CF_TEXT) && c == '\n')) break;
      if (kept < NAME_CHARS_STRING) h->name[kept++] = static_cast<char>(c);
    }
    h->name[kept] = '\0';
  } else if (has_field_name(h->type)) {
    h->named = true;
    cf_ReadBytes(h->name, NAME_FIELD, file);
    h->name[NAME_FIELD] = '\0';
  }
  if (h->named) keep_bare_name(h->name);
  if (h->type >= BGF_TYPE_4444 && h->type <= BGF_TYPE_565_NAMED) {
    h->has_mip_byte = true;
    h->mip_count = static_cast<int8_t>(cf_ReadUInt8(file));
  }

  cf_Seek(file, 9, SEEK_CUR);
  h->width = static_cast<uint16_t>(cf_ReadInt16(file));
  h->height = static_cast<uint16_t>(cf_ReadInt16(file));
  h->depth = cf_ReadUInt8(file);
  if (h->depth != 24 && h->depth != 32) {
    if (paging)
      LOG_ERROR("bm_tga: This file has a pixsize of field of %d, it should be 32. ", h->depth);
    else
      LOG_ERROR("bm_tga: This file has a pixsize of field of %d, it should be 32.", h->depth);
    return HEADER_BAD_DEPTH;
  }
  h->descriptor = cf_ReadUInt8(file);
  if (h->descriptor & 7) {
    LOG_ERROR("bm_tga: Descriptor field & 0x0F must be 8 or 0, but this is %d.", h->descriptor & 0x0F);
    return HEADER_BAD_DESCRIPTOR;
  }
  cf_Seek(file, h->id_length, SEEK_CUR);
  return HEADER_OK;
}

// Stored run-length levels: the mip byte's value clamped to 0..32 (0 or less: none), one for
// type 127.
int stored_levels(const bgf_header& h) {
  if (h.has_mip_byte) return std::clamp(h.mip_count, 0, MAX_STORED_LEVELS);
  return h.type == BGF_TYPE_565_ONE ? 1 : 0;
}

bool file_is_mipped(const bgf_header& h) { return h.has_mip_byte && h.mip_count > 1; }

// The least bytes of run-length data that can give a level of that many pixels.
int64_t least_rle_bytes(int64_t pixels) { return (pixels + 249) / 250 * 3; }

// Whether the file can hold the image the header claims, checked before anything is allocated
// for it, so that a few bytes never make the reader allocate and fill a huge block. image_start:
// where the header began; data_start: where the pixel data begins. Images with pixel data need
// the least bytes that can hold level 0. An image whose pixels are not read (type 126, a mip
// byte of 0 or less, and types 2 and 10 when paging in) may claim no more pixels than its bytes,
// header included, could give as run-length data.
bool file_holds_image(const bgf_header& h, CFILE* file, int image_start, int data_start, bool paging) {
  int64_t pixels = static_cast<int64_t>(h.width) * h.height;
  int64_t length = cf_GetLength(file);
  int64_t data = std::max<int64_t>(0, length - data_start);
  int bpp = h.depth / 8;
  bool reads_pixels = is_rle_type(h.type) ? stored_levels(h) >= 1 : h.type != BGF_TYPE_NO_DATA && !paging;
  if (!reads_pixels) return least_rle_bytes(pixels) <= std::max<int64_t>(0, length - image_start);
  if (is_rle_type(h.type)) return least_rle_bytes(pixels) <= data;
  if (h.type == BGF_TYPE_TGA_RGB) return pixels * bpp <= data;
  return (pixels + 127) / 128 * (1 + bpp) <= data;  // type 10: packets of at most 128 pixels
}

uint16_t convert_true_colour(const uint8_t* p, int bpp, int format) {
  uint32_t a = bpp == 4 ? p[3] : 255u;
  uint32_t argb = a << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  return format == 1 ? bm_Color32To4444(argb) : bm_Color32To1555(argb);
}

#if defined(__x86_64__)
// Single pixels (count byte 0) eight at a time with byte shuffles: from p (end - p bytes
// available) into dst while at least eight pixels of room remain and the next eight count bytes
// are all 0. The pixels written, a multiple of 8; each took 3 bytes. Only for machines with SSSE3.
__attribute__((target("ssse3"))) int64_t copy_single_pixels(const uint8_t* p, const uint8_t* end, uint16_t* dst,
                                                            int64_t room) {
  // Pixel k occupies bytes 3k (count), 3k + 1 and 3k + 2 (colour, little-endian). The first five
  // come from the 16 bytes at p, the last three from the 16 bytes at p + 8.
  const __m128i words0 = _mm_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
  const __m128i words1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15);
  const __m128i counts0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i counts1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  int64_t done = 0;
  while (room - done >= 8 && end - p >= 24) {
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i counts = _mm_or_si128(_mm_shuffle_epi8(v0, counts0), _mm_shuffle_epi8(v1, counts1));
    if (_mm_cvtsi128_si64(counts) != 0) break;
    const __m128i pixels = _mm_or_si128(_mm_shuffle_epi8(v0, words0), _mm_shuffle_epi8(v1, words1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done), pixels);
    done += 8;
    p += 24;
  }
  return done;
}

// The same sixteen pixels at a time, each 128-bit lane doing what one step of copy_single_pixels
// does (lane 0 on the 24 bytes at p, lane 1 on the next 24), then copy_single_pixels for a last
// block of eight: the same pixels are taken in the end. Only for machines with AVX2.
__attribute__((target("avx2"))) int64_t copy_single_pixels_avx2(const uint8_t* p, const uint8_t* end, uint16_t* dst,
                                                                int64_t room) {
  const __m256i words0 = _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, 13, 14, -1, -1, -1, -1, -1, -1, 1, 2, 4, 5, 7, 8,
                                          10, 11, 13, 14, -1, -1, -1, -1, -1, -1);
  const __m256i words1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, 8, 9, 11, 12, 14, 15);
  const __m256i counts0 = _mm256_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12,
                                           15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i counts1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1);
  int64_t done = 0;
  while (room - done >= 16 && end - p >= 48) {
    const __m256i v0 =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24)), 1);
    const __m256i v1 =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), 1);
    const __m256i counts = _mm256_or_si256(_mm256_shuffle_epi8(v0, counts0), _mm256_shuffle_epi8(v1, counts1));
    if (!_mm256_testz_si256(counts, counts)) break;
    const __m256i pixels = _mm256_or_si256(_mm256_shuffle_epi8(v0, words0), _mm256_shuffle_epi8(v1, words1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + done), pixels);
    done += 16;
    p += 48;
  }
  return done + copy_single_pixels(p, end, dst + done, room - done);
}

const bool g_has_ssse3 = __builtin_cpu_supports("ssse3");
const bool g_has_avx2 = __builtin_cpu_supports("avx2");
#endif

// n >= 1 copies of v at d, in stores that stay inside the run: short runs take two stores that
// overlap in the middle, longer ones eight pixels per store with the last store ending exactly at
// the run's end, so no run needs a loop over single pixels.
inline void fill_run(uint16_t* d, int64_t n, uint16_t v) {
  if (n < 2) {
    d[0] = v;
  } else if (n < 4) {
    const uint32_t w = v * 0x00010001u;
    memcpy(d, &w, 4);
    memcpy(d + n - 2, &w, 4);
  } else if (n <= 8) {
    const uint64_t w = v * 0x0001000100010001ull;
    memcpy(d, &w, 8);
    memcpy(d + n - 4, &w, 8);
  } else {
    const uint64_t w = v * 0x0001000100010001ull;
    const uint64_t eight[2] = {w, w};
    for (int64_t i = 0; i < n - 8; i += 8) memcpy(d + i, eight, 16);
    memcpy(d + n - 8, eight, 16);
  }
}

// Decodes one level's runs into dst (null: read and drop). False when the data ends first.
template <bool FROM_565>
bool decode_rle_level(bm_DataReader& rd, uint16_t* dst, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    // Whole runs straight from the buffer while it holds at least one.
    const uint8_t* start = rd.cursor();
    const uint8_t* p = start;
    const uint8_t* end = p + rd.available();
    while (done < count && end - p >= 3) {
      // Single pixels (count byte 0) back to back, as noisy images are made of, in a loop of their
      // own; four at a time while the buffer and the level hold four more.
      if (dst && p[0] == 0) {
#if defined(__x86_64__)
        // Eight at a time only where the next three are single pixels too: a lone single pixel
        // among runs is not worth the call.
        if (!FROM_565 && g_has_ssse3 && end - p >= 24 && (p[3] | p[6] | p[9]) == 0) {
          const int64_t n = g_has_avx2 ? copy_single_pixels_avx2(p, end, dst + done, count - done)
                                       : copy_single_pixels(p, end, dst + done, count - done);
          done += n;
          p += 3 * n;
        }
#endif
        while (count - done >= 4 && end - p >= 12 && (p[0] | p[3] | p[6] | p[9]) == 0) {
          for (int k = 0; k < 4; k++) {
            uint16_t v = static_cast<uint16_t>(p[3 * k + 1] | p[3 * k + 2] << 8);
            if (FROM_565) v = bm_Color565To1555(v);
            dst[done + k] = v;
          }
          done += 4;
          p += 12;
        }
        if (done >= count || end - p < 3) break;
      }
      uint8_t c = p[0];
      if (c == 1 || c > 250) {
        p++;
        continue;
      }
      uint16_t v = static_cast<uint16_t>(p[1] | p[2] << 8);
      p += 3;
      if (FROM_565) v = bm_Color565To1555(v);
      // A run never passes the end of its level; what would lie beyond is dropped.
      int64_t run = c == 0 ? 1 : std::min<int64_t>(c, count - done);
      if (dst) fill_run(dst + done, run, v);
      done += run;
    }
    rd.advance(static_cast<int>(p - start));
    if (done >= count) break;

    // A run split across two reads of the file.
    uint8_t c, lo, hi;
    if (!rd.byte(&c)) return false;
    if (c == 1 || c > 250) continue;
    if (!rd.byte(&lo) || !rd.byte(&hi)) return false;
    uint16_t v = static_cast<uint16_t>(lo | hi << 8);
    if (FROM_565) v = bm_Color565To1555(v);
    int64_t run = c == 0 ? 1 : std::min<int64_t>(c, count - done);
    if (dst) std::fill_n(dst + done, run, v);
    done += run;
  }
  return true;
}

// Type 10: packets of repeated or literal pixels running on across rows.
bool decode_tga_rle(CFILE* file, int handle, const bgf_header& h, int format) {
  bitmap& b = GameBitmaps[handle];
  int bpp = h.depth / 8;
  int64_t total = static_cast<int64_t>(h.width) * h.height;
  bool top_down = (h.descriptor & 0x20) != 0;
  bm_DataReader rd(file);
  auto place = [&](int64_t n, uint16_t v) {
    int64_t row = n / h.width, col = n % h.width;
    if (!top_down) row = h.height - 1 - row;
    b.pixels[row * h.width + col] = v;
  };
  int64_t n = 0;
  while (n < total) {
    uint8_t head, px[4];
    if (!rd.byte(&head)) return false;
    int count = (head & 0x7F) + 1;
    if (head & 0x80) {
      if (!rd.bytes(px, bpp)) return false;
      uint16_t v = convert_true_colour(px, bpp, format);
      for (int k = 0; k < count && n < total; k++) place(n++, v);
    } else {
      // Pixels of a packet that passes the image's end are read and dropped.
      for (int k = 0; k < count; k++) {
        if (!rd.bytes(px, bpp)) return false;
        if (n < total) place(n++, convert_true_colour(px, bpp, format));
      }
    }
  }
  return true;
}

// Type 2: rows of pixels, placed top-down or bottom-up as the descriptor says.
bool read_tga_rows(CFILE* file, int handle, const bgf_header& h, int format) {
  bitmap& b = GameBitmaps[handle];
  int bpp = h.depth / 8;
  int row_bytes = h.width * bpp;
  if (row_bytes == 0) return true;
  std::vector<uint8_t> row(static_cast<size_t>(row_bytes));
  bool top_down = (h.descriptor & 0x20) != 0;
  for (int r = 0; r < h.height; r++) {
    if (cf_ReadBytes(row.data(), row_bytes, file) != row_bytes) return false;
    uint16_t* dst = b.pixels + static_cast<int64_t>(top_down ? r : h.height - 1 - r) * h.width;
    for (int x = 0; x < h.width; x++) dst[x] = convert_true_colour(&row[static_cast<size_t>(x) * bpp], bpp, format);
  }
  return true;
}

// Runs bm_ReadRLELevels over the file's data at its position, leaving the file after the bytes
// the levels took.
int read_rle_from_file(CFILE* file, int handle, int count, int type) {
  bm_DataReader rd(file);
  bm_current_reader = &rd;
  int ok = bm_ReadRLELevels(handle, count, type);
  bm_current_reader = nullptr;
  return ok;
}

void log_short_data() { LOG_ERROR("bm_tga: The image data ends before the image is complete."); }

}  // namespace

int bm_tga_alloc_file(CFILE* file, char* name, int format) {
  if (!file || !name) return -1;
  bgf_header h;
  int image_start = cf_Tell(file);
  if (read_header(file, &h, false) != HEADER_OK) return -1;
  if (!file_holds_image(h, file, image_start, cf_Tell(file), false)) {
    log_short_data();
    return -1;
  }
  bool mipped = file_is_mipped(h);
  int n = bm_AllocBitmap(h.width, h.height, mipped ? static_cast<int>(bm_MipExtraBytes(h.width, h.height)) : 0);
  if (n < 0) {
    LOG_ERROR("bm_tga: Failed to allocate memory.");
    return -1;
  }
  bitmap& b = GameBitmaps[n];
  if (format == 1 || h.type == BGF_TYPE_4444) b.format = BITMAP_FORMAT_4444;
  if (h.named) memcpy(name, h.name, BGF_NAME_BUFFER);
  const size_t name_length = strnlen(name, std::min(BGF_NAME_BUFFER, BITMAP_NAME_LEN) - 1);
  memcpy(b.name, name, name_length);
  b.name[name_length] = '\0';
  if (mipped) b.flags |= BF_MIPMAPPED;

  bool ok = true;
  if (is_rle_type(h.type))
    ok = read_rle_from_file(file, n, stored_levels(h), h.type) != 0;
  else if (h.type == BGF_TYPE_TGA_RLE)
    ok = decode_tga_rle(file, n, h, format);
  else if (h.type == BGF_TYPE_TGA_RGB)
    ok = read_tga_rows(file, n, h, format);
  if (!ok) {
    log_short_data();
    bm_FreeBitmap(n);
    return -1;
  }
  return n;
}

int bm_ReadRLELevels(int handle, int count, int type) {
  bm_DataReader* rd = bm_current_reader;
  if (!rd || !bm_Used(handle)) return 0;
  bitmap& b = GameBitmaps[handle];
  bool from_565 = type != BGF_TYPE_4444 && type != BGF_TYPE_1555;
  int stored = std::min(count, MAX_STORED_LEVELS);
  int in_block = bm_LevelsInBlock(handle);
  for (int i = 0; i < stored; i++) {
    // Levels the block has no room for are still read, so that the file ends up after the image.
    uint16_t* dst = i < in_block ? b.pixels + bm_LevelOffset(b.width, b.height, i) : nullptr;
    int64_t pixels = bm_LevelPixels(b.width, b.height, i);
    if (!(from_565 ? decode_rle_level<true>(*rd, dst, pixels) : decode_rle_level<false>(*rd, dst, pixels))) return 0;
  }
  if (count > 1) {
    b.mip_levels = static_cast<uint8_t>(bm_GetMipCount(handle));
    in_block = bm_LevelsInBlock(handle);
    for (int l = std::max(stored, 1); l < in_block; l++) {
      int pw = b.width >> (l - 1);
      int cw = b.width >> l, ch = b.height >> l;
      const uint16_t* up = b.pixels + bm_LevelOffset(b.width, b.height, l - 1);
      uint16_t* dp = b.pixels + bm_LevelOffset(b.width, b.height, l);
      for (int y = 0; y < ch; y++)
        for (int x = 0; x < cw; x++)
          dp[static_cast<int64_t>(y) * cw + x] = up[static_cast<int64_t>(2 * y) * pw + 2 * x];
    }
  }
  return 1;
}

int bm_page_in_file(int handle) {
  if (!bm_Used(handle)) return 0;
  bitmap& b = GameBitmaps[handle];
  cfile_guard guard{cf_Open(b.name, "rb")};
  if (!guard) {
    LOG_ERROR("Couldn't page in bitmap %s!", b.name);
    return 0;
  }
  CFILE* file = guard.get();
  CountPagedIn(cf_GetLength(file));

  bgf_header h;
  header_result hr = read_header(file, &h, true);
  if (hr != HEADER_OK) return hr == HEADER_BAD_TYPE ? -1 : 0;
  if (!file_holds_image(h, file, 0, cf_Tell(file), true)) {
    log_short_data();
    return 0;
  }
  bool file_mipped = file_is_mipped(h);
  bool mip_space = (b.flags & BF_WANTS_MIPS) || file_mipped;
  int size = bm_BlockSize(h.width, h.height, mip_space ? bm_MipExtraBytes(h.width, h.height) : 0);
  auto* block = size < 0 ? nullptr : static_cast<uint16_t*>(mem_Alloc(size));
  if (!block) {
    LOG_ERROR("Out of memory in bm_page_in_file!");
    return 0;
  }
  // The whole block gets a known value first: data that ends early, and image types that carry
  // none, never leave uninitialised memory to be drawn.
  memset(block, 0xAA, static_cast<size_t>(size));
  b.pixels = block;
  bm_block_bytes[handle] = size;
  b.format = h.type == BGF_TYPE_4444 ? BITMAP_FORMAT_4444 : BITMAP_FORMAT_1555;
  b.width = static_cast<uint16_t>(h.width);
  b.height = static_cast<uint16_t>(h.height);
  b.flags &= static_cast<uint8_t>(~BF_NOT_RESIDENT);
  if (h.named) snprintf(b.name, BITMAP_NAME_LEN, "%s", h.name);
  LOG_DEBUG("Paging in bitmap %s!", b.name);
  if (file_mipped) b.flags |= BF_MIPMAPPED;

  // Data that ends early leaves the rest of the pixels at their fill; the page-in still counts.
  if (is_rle_type(h.type)) read_rle_from_file(file, handle, stored_levels(h), h.type);
  guard.reset();
  if ((b.flags & BF_WANTS_MIPS) && !file_mipped) bm_GenerateMipMaps(handle);
  return 1;
}

// ---- The writer ----

int bm_SaveBitmap(CFILE* file, int handle) {
  if (bm_ValidHandle(handle)) LOG_DEBUG("Saving bitmap %s...", GameBitmaps[handle].name);
  if (!bm_Used(handle)) {
    LOG_ERROR("bm_SaveBitmap: Trying to save a bitmap that isn't used!");
    return -1;
  }
  if (handle == 0) return -1;
  if (!file) {
    LOG_ERROR("bm_SaveBitmap: Trying to save a bitmap to a closed file!");
    return -1;
  }
  if (!bm_MakeBitmapResident(handle)) return -1;
  const bitmap& b = GameBitmaps[handle];
  bool mipped = (b.flags & BF_MIPMAPPED) != 0;
  int levels = mipped ? bm_GetMipCount(handle) : 1;

  // Header: no image ID, no colour map, the type, the name and its NUL, the mip count, nine zero
  // bytes, width, height, depth 32, descriptor 0x28 (top-down, 8 alpha bits).
  uint8_t head[3 + BITMAP_NAME_LEN + 1 + 9 + 6] = {};
  size_t at = 2;
  head[at++] = static_cast<uint8_t>(b.format == BITMAP_FORMAT_4444 ? BGF_TYPE_4444 : BGF_TYPE_1555);
  size_t name_len = strnlen(b.name, BITMAP_NAME_LEN - 1);
  memcpy(head + at, b.name, name_len);
  at += name_len + 1;
  head[at++] = static_cast<uint8_t>(levels);
  at += 9;
  head[at++] = static_cast<uint8_t>(b.width);
  head[at++] = static_cast<uint8_t>(b.width >> 8);
  head[at++] = static_cast<uint8_t>(b.height);
  head[at++] = static_cast<uint8_t>(b.height >> 8);
  head[at++] = 32;
  head[at++] = 0x28;
  cf_WriteBytes(head, static_cast<int>(at), file);

  std::vector<uint8_t> out;
  for (int l = 0; l < levels; l++) {
    const uint16_t* p = bm_GetPixels(handle, l);
    int64_t count = bm_LevelPixels(b.width, b.height, mipped ? l : 0);
    for (int64_t i = 0; i < count;) {
      int64_t run = 1;
      while (run < 250 && i + run < count && p[i + run] == p[i]) run++;
      out.push_back(static_cast<uint8_t>(run == 1 ? 0 : run));
      out.push_back(static_cast<uint8_t>(p[i]));
      out.push_back(static_cast<uint8_t>(p[i] >> 8));
      i += run;
    }
  }
  if (!out.empty()) cf_WriteBytes(out.data(), static_cast<int>(out.size()), file);
  return 1;
}

int bm_SaveFileBitmap(const char* filename, int handle) {
  if (!bm_Used(handle)) {
    LOG_ERROR("Trying to save a bitmap that isn't used!");
    return -1;
  }
  if (handle == 0) return -1;
  if (!bm_MakeBitmapResident(handle)) {
    LOG_ERROR("There was a problem paging this bitmap in!");
    return -1;
  }
  cfile_guard file{filename ? cf_Open(filename, "wb") : nullptr};
  if (!file) {
    LOG_ERROR("Trying to save a bitmap to a closed file!");
    return -1;
  }
  return bm_SaveBitmap(file.get(), handle);
}
