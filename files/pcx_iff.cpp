// PCX and IFF image readers. Both decode run-length data into a buffer that is never written past
// its end: PCX runs stop at the end of their row (or colour plane), ByteRun1 and ANIM delta runs
// at the end of the image. Sizes are checked against the bytes the file can still hold before
// anything is allocated.
#include "files/pcx_iff.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/bitmap.h"
#include "files/bitmap_local.h"
#include "files/cfile.h"
#include "platform/log.h"

namespace {

// The most bytes one byte of run-length data can stand for: a PCX run is two bytes for up to 63,
// a ByteRun1 run two bytes for up to 128.
constexpr int64_t PCX_MAX_EXPANSION = 32;
constexpr int64_t IFF_MAX_EXPANSION = 64;
constexpr int BMHD_SIZE = 20;

// Header fields converted from file order. The sizes are int because the distance between two
// signed 16-bit corners can reach 65536.
struct pcx_header {
  uint8_t version;
  uint8_t bits_per_pixel;
  int width;
  int height;
  uint8_t planes;
  int bytes_per_line;
};

// Sign-extends: bytes FF FF give -1. Where 0 .. 65535 is wanted the caller casts to uint16_t, as
// for bytes_per_line.
int16_t le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int16_t be16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

// Reads the 128-byte header as the readers see it: bytes 0-3 first, then the rest.
pcx_header read_pcx_header(CFILE* file) {
  uint8_t h[PCX_HEADER_SIZE] = {};
  cf_ReadBytes(h, 4, file);
  cf_ReadBytes(h + 4, PCX_HEADER_SIZE - 4, file);
  pcx_header out;
  out.version = h[1];
  out.bits_per_pixel = h[3];
  // The corners are inclusive: 0 and 319 give a width of 320. A right edge left of the left edge
  // gives 0 or less, which pcx_size_ok refuses.
  out.width = le16(h + 8) - le16(h + 4) + 1;
  out.height = le16(h + 10) - le16(h + 6) + 1;
  out.planes = h[65];
  out.bytes_per_line = static_cast<uint16_t>(le16(h + 66));
  return out;
}

// The sizes a reader accepts: positive, rows at least as long as the image is wide, and data the
// rest of the file can hold. Logs the refusal.
bool pcx_size_ok(CFILE* file, const pcx_header& h, int planes) {
  if (h.width <= 0 || h.height <= 0) {
    LOG_ERROR("PCXLoad: PCX has a bad size (%d x %d)", h.width, h.height);
    return false;
  }
  if (h.bytes_per_line < h.width) {
    LOG_ERROR("PCXLoad: PCX has %d bytes per line for a width of %d", h.bytes_per_line, h.width);
    return false;
  }
  // Worked in 64 bits, since long rows times many rows can overflow an int. A one-plane image of
  // 320 x 200 with 320 bytes per line needs 64000 bytes, so at least 2000 must follow the header.
  int64_t need = static_cast<int64_t>(h.bytes_per_line) * planes * h.height;
  int64_t have = cf_GetLength(file) - PCX_HEADER_SIZE;
  if (have <= 0 || need > have * PCX_MAX_EXPANSION) {
    LOG_ERROR("PCXLoad: PCX data too short for %d x %d", h.width, h.height);
    return false;
  }
  return true;
}

// Decodes n bytes of run-length data into out; a run that passes the end is cut there. False when
// the data ends first (the rest of out is left as it was).
bool pcx_decode(bm_DataReader& rd, uint8_t* out, int n) {
  int i = 0;
  while (i < n) {
    uint8_t c;
    if (!rd.byte(&c)) return false;
    // Bytes from 192 up start a run with the count in the low six bits: 197 then 7 writes five 7s.
    // A pixel value of 192 or more therefore has to be coded as a run. A count byte of 192 itself
    // uses up its value byte and writes nothing.
    if (c < 192) {
      out[i++] = c;
      continue;
    }
    uint8_t v;
    if (!rd.byte(&v)) return false;
    int count = std::min(c - 192, n - i);
    memset(out + i, v, static_cast<size_t>(count));
    i += count;
  }
  return true;
}

// Decodes `planes` planes of bytes_per_line bytes for each row into a zeroed buffer; null when it
// cannot be allocated. A short file leaves the rest zero (the file layer logs the short read).
uint8_t* pcx_decode_image(CFILE* file, const pcx_header& h, int planes) {
  // Planes lie one after another within a row: with 322 bytes per line, a three-plane row has red
  // at 0, green at 322 and blue at 644. The caller owns the buffer and releases it with free.
  size_t row_bytes = static_cast<size_t>(h.bytes_per_line) * planes;
  auto* buf = static_cast<uint8_t*>(calloc(row_bytes * h.height, 1));
  if (!buf) return nullptr;
  cf_Seek(file, PCX_HEADER_SIZE, SEEK_SET);
  auto rd = std::make_unique<bm_DataReader>(file);
  bool more = true;
  for (int y = 0; y < h.height && more; y++)
    for (int p = 0; p < planes && more; p++)
      more = pcx_decode(*rd, buf + row_bytes * y + static_cast<size_t>(h.bytes_per_line) * p, h.bytes_per_line);
  return buf;
}

// Takes five-bit channels. The top bit marks the pixel opaque, so opaque black is 0x8000 and
// cannot be mistaken for the transparent 0; full red is 0xFC00.
uint16_t pack_1555(int r, int g, int b) { return static_cast<uint16_t>(0x8000 | r << 10 | g << 5 | b); }

// ---- IFF helpers ----

// Position just after a chunk whose data start at `start`, padded to even, kept inside the file.
int chunk_end(CFILE* file, int start, uint32_t length) {
  // Summed in 64 bits because length comes from the file and can be close to 2^32. A 5-byte chunk
  // whose data start at 100 ends at 106.
  int64_t end = static_cast<int64_t>(start) + length + (length & 1);
  return static_cast<int>(std::min<int64_t>(end, cf_GetLength(file)));
}

int remaining(CFILE* file) { return std::max(0, cf_GetLength(file) - cf_Tell(file)); }

bool id_is(const char id[4], const char* want) { return memcmp(id, want, 4) == 0; }

// Allocates the frame's zeroed index buffer.
int alloc_indices(iff_frame* frame) {
  free(frame->indices);
  frame->indices = static_cast<uint8_t*>(calloc(static_cast<size_t>(frame->width) * frame->height, 1));
  return frame->indices ? IFF_OK : IFF_ERR_MEMORY;
}

// ByteRun1: fills the image rows, each followed by a discarded mask row when masked; runs carry
// over row ends but never past the last row.
void decode_byterun1(bm_DataReader& rd, iff_frame* frame) {
  const int w = frame->width, h = frame->height;
  const bool masked = frame->masking == 1;
  int row = 0, col = 0;
  bool in_mask = false;
  // Accounts for one decoded byte. After a pixel row, a masked image passes through w more bytes
  // that are counted but not stored, and row advances after those; without a mask it advances at
  // once.
  auto put = [&](uint8_t v) {
    if (!in_mask) frame->indices[static_cast<size_t>(row) * w + col] = v;
    if (++col < w) return;
    col = 0;
    if (masked && !in_mask) {
      in_mask = true;
    } else {
      in_mask = false;
      row++;
    }
  };
  while (row < h) {
    uint8_t c;
    if (!rd.byte(&c)) return;
    // The control byte is signed: 2 copies the next 3 bytes, -2 (254) repeats the next byte 3
    // times, -128 does nothing. The row < h tests in both loops cut a run at the image's end,
    // where put would otherwise write past the buffer.
    int n = static_cast<int8_t>(c);
    if (n >= 0) {
      for (int i = 0; i <= n && row < h; i++) {
        uint8_t v;
        if (!rd.byte(&v)) return;
        put(v);
      }
    } else if (n != -128) {
      uint8_t v;
      if (!rd.byte(&v)) return;
      for (int i = 0; i < 1 - n && row < h; i++) put(v);
    }
  }
}

}  // namespace

// ---- PCX ----

int bm_pcx_alloc_file(CFILE* file) {
  if (!file) return -1;
  uint8_t header[PCX_HEADER_SIZE] = {};
  cf_ReadBytes(header, PCX_HEADER_SIZE, file);
  // The readers parse the header again from the file's start, so this peek at the plane count has
  // to be undone.
  cf_Rewind(file);
  if (header[65] == 1) return bm_pcx_8bit_alloc_file(file);
  if (header[65] == 3) return bm_pcx_24bit_alloc_file(file);
  return -1;
}

int bm_pcx_8bit_alloc_file(CFILE* file) {
  if (!file) return -1;
  pcx_header h = read_pcx_header(file);
  if (h.bits_per_pixel != 8 || h.planes != 1) return -1;
  if (!pcx_size_ok(file, h, 1)) return -1;
  uint8_t* data = pcx_decode_image(file, h, 1);
  if (!data) {
    LOG_ERROR("PCXLoad: Out of memory");
    return -1;
  }
  uint8_t palette[256][3] = {};
  uint8_t marker;
  cf_ReadBytes(&marker, 1, file);
  cf_ReadBytes(palette, sizeof palette, file);

  int n = bm_AllocBitmap(h.width, h.height, 0);
  if (n >= 0) {
    uint16_t* px = GameBitmaps[n].pixels;
    for (int y = 0; y < h.height; y++) {
      // Steps by bytes_per_line, not width: a 319-pixel row may be stored in 320 bytes, and the
      // padding must be passed over.
      const uint8_t* row = data + static_cast<size_t>(h.bytes_per_line) * y;
      for (int x = 0; x < h.width; x++) {
        const uint8_t* c = palette[row[x]];
        *px++ = row[x] == 0 ? 0 : pack_1555(c[0] >> 3, c[1] >> 3, c[2] >> 3);
      }
    }
  }
  free(data);
  return n;
}

int bm_pcx_24bit_alloc_file(CFILE* file) {
  if (!file) return -1;
  pcx_header h = read_pcx_header(file);
  if (h.version <= 4) {
    LOG_ERROR("PCXLoad: PCX Not version 5.0 or greater");
    return -1;
  }
  if (h.bits_per_pixel != 8) {
    LOG_ERROR("PCXLoad: PCX Not 8 bpp");
    return -1;
  }
  if (h.planes != 3) {
    LOG_ERROR("PCXLoad: PCX Not 3 Planes for 24bit encoding");
    return -1;
  }
  if (!pcx_size_ok(file, h, 3)) return -1;
  uint8_t* data = pcx_decode_image(file, h, 3);
  if (!data) {
    LOG_ERROR("PCXLoad: Out of memory");
    return -1;
  }
  int n = bm_AllocBitmap(h.width, h.height, 0);
  if (n >= 0) {
    uint16_t* px = GameBitmaps[n].pixels;
    const size_t b = static_cast<size_t>(h.bytes_per_line);
    for (int y = 0; y < h.height; y++) {
      const uint8_t* row = data + b * 3 * y;
      for (int x = 0; x < h.width; x++) *px++ = pack_1555(row[x] >> 3, row[b + x] >> 3, row[2 * b + x] >> 3);
    }
  }
  free(data);
  return n;
}

// ---- IFF chunks ----

int iff_ReadChunkId(CFILE* file, char id[4], uint32_t* length) {
  // On this failure id and length stay unset, so callers may look at them only after IFF_OK.
  if (remaining(file) < 8) return IFF_ERR_END;
  uint8_t b[8];
  cf_ReadBytes(b, 8, file);
  memcpy(id, b, 4);
  *length = static_cast<uint32_t>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7];
  return IFF_OK;
}

int iff_ParseBMHD(CFILE* file, uint32_t length, iff_frame* frame) {
  if (frame->has_header || length < BMHD_SIZE || remaining(file) < BMHD_SIZE) return IFF_ERR_FORMAT;
  uint8_t b[BMHD_SIZE];
  cf_ReadBytes(b, BMHD_SIZE, file);
  frame->width = be16(b);
  frame->height = be16(b + 2);
  frame->x = be16(b + 4);
  frame->y = be16(b + 6);
  frame->planes = b[8];
  frame->masking = b[9];
  frame->compression = b[10];
  frame->transparent = static_cast<uint16_t>(be16(b + 12));
  frame->x_aspect = b[14];
  frame->y_aspect = b[15];
  frame->page_width = be16(b + 16);
  frame->page_height = be16(b + 18);
  // The sizes are signed 16-bit values, so a stored 0x8000 or more reads as negative and is
  // refused here.
  if (frame->masking > 2 || frame->width <= 0 || frame->height <= 0) return IFF_ERR_FORMAT;
  // Every ByteRun1 byte stands for at most 64 pixels: a bigger image cannot come from this file.
  if (static_cast<int64_t>(frame->width) * frame->height > static_cast<int64_t>(remaining(file)) * IFF_MAX_EXPANSION)
    return IFF_ERR_FORMAT;
  frame->has_header = true;
  return alloc_indices(frame);
}

int iff_ParseBODY(CFILE* file, uint32_t, iff_frame* frame) {
  if (!frame->indices) return IFF_ERR_FORMAT;
  const int w = frame->width, h = frame->height;
  auto rd = std::make_unique<bm_DataReader>(file);
  if (frame->compression == 0) {
    // Data that end early still give IFF_OK; the pixels not reached keep what the buffer held
    // before.
    for (int y = 0; y < h; y++) {
      uint8_t* row = frame->indices + static_cast<size_t>(y) * w;
      uint8_t skip;
      for (int x = 0; x < w; x++)
        if (!rd->byte(row + x)) return IFF_OK;
      if (frame->masking == 1)
        for (int x = 0; x < w; x++)
          if (!rd->byte(&skip)) return IFF_OK;
      // Odd widths are followed by one padding byte: 5 pixels take 6 bytes, or 11 with a mask row.
      if ((w & 1) && !rd->byte(&skip)) return IFF_OK;
    }
    return IFF_OK;
  }
  if (frame->compression == 1) {
    decode_byterun1(*rd, frame);
    return IFF_OK;
  }
  return IFF_ERR_FORMAT;
}

int iff_ParseDLTA(CFILE* file, uint32_t length, iff_frame* frame) {
  if (!frame->indices) return IFF_ERR_FORMAT;
  // Must come before the vector is sized: length is a 32-bit number from the file and could ask
  // for gigabytes.
  if (length > static_cast<uint32_t>(remaining(file))) return IFF_ERR_FORMAT;
  std::vector<uint8_t> data(length);
  if (length > 0 && cf_ReadBytes(data.data(), static_cast<int>(length), file) != static_cast<int>(length))
    return IFF_ERR_FORMAT;
  // Decoding starts after the first four bytes. Since next refuses to read past the chunk, a
  // shorter chunk fails on the first row.
  size_t pos = 4;
  auto next = [&](int* out) {
    if (pos >= data.size()) return false;
    *out = data[pos++];
    return true;
  };
  const int w = frame->width;
  for (int y = 0; y < frame->height; y++) {
    uint8_t* row = frame->indices + static_cast<size_t>(y) * w;
    auto put = [&](int x, uint8_t v) {
      if (x >= 0 && x < w) row[x] = v;
    };
    // left is what the row still owes, x where the next pixel goes. A row must end at 0, or at -1
    // when the data code one pixel more than the width (5 pixels coded as 6); that extra pixel is
    // not drawn. An unchanged row still needs its skips: 200 pixels take the bytes 2, 255, 201,
    // meaning two operations that skip 127 and 73.
    int left = w, x = 0, ops;
    if (!next(&ops)) return IFF_ERR_FORMAT;
    for (int op = 0; op < ops; op++) {
      int c;
      if (!next(&c)) return IFF_ERR_FORMAT;
      // Operation 0 is a run of a count and a value: 0, 4, 9 writes four 9s.
      if (c == 0) {
        int k, v;
        if (!next(&k) || !next(&v)) return IFF_ERR_FORMAT;
        left -= k;
        int n = left == -1 ? k - 1 : k;
        for (int i = 0; i < n; i++) put(x + i, static_cast<uint8_t>(v));
        x += n;
      } else if (c <= 128) {
        // Operations 1 to 128 copy that many literal bytes from the data.
        left -= c;
        int n = left == -1 ? c - 1 : c;
        for (int i = 0; i < n; i++) {
          int v;
          if (!next(&v)) return IFF_ERR_FORMAT;
          put(x + i, static_cast<uint8_t>(v));
        }
        // The undrawn extra pixel of a literal copy has its own byte, which must be consumed or
        // the next row would start one byte early. A run has no such byte.
        int pad;
        if (left == -1 && !next(&pad)) return IFF_ERR_FORMAT;
        x += n;
      } else {
        // Operations 129 to 255 leave 1 to 127 pixels as they are, which after an ANHD means as in
        // the previous frame.
        int skip = c - 128;
        left -= skip;
        x += left == -1 ? skip - 1 : skip;
      }
      if (left < -1) return IFF_ERR_FORMAT;
    }
    if (!(left == 0 || (left == -1 && w != 0))) return IFF_ERR_FORMAT;
  }
  if (pos + 1 == data.size()) pos++;  // the chunk's pad byte
  return pos == data.size() ? IFF_OK : IFF_ERR_FORMAT;
}

int iff_ParseFrame(CFILE* file, iff_frame* frame, const iff_frame* prev) {
  while (!cf_AtEnd(file)) {
    char id[4];
    uint32_t length;
    // Running out of chunks is not an error here; callers recognise a frame without a size header
    // by its null indices.
    if (iff_ReadChunkId(file, id, &length) != IFF_OK) return IFF_OK;
    int start = cf_Tell(file);
    int end = chunk_end(file, start, length);
    int r = IFF_OK;
    if (id_is(id, "FORM")) {
      char type[4];
      if (cf_ReadBytes(type, 4, file) != 4) return IFF_OK;
      frame->kind = 0;
      // Without a seek to the chunk's end, the loop goes on just behind the type and so reads the
      // chunks inside the FORM instead of skipping them.
      continue;  // the FORM's chunks follow
    } else if (id_is(id, "BMHD")) {
      r = iff_ParseBMHD(file, length, frame);
    } else if (id_is(id, "CMAP")) {
      // More than 256 entries would overrun rgb. The stored palette keeps six bits per channel, so
      // 255 becomes 63.
      uint32_t entries = length / 3;
      if (entries > IFF_PALETTE_SIZE) return IFF_ERR_FORMAT;
      uint8_t rgb[IFF_PALETTE_SIZE * 3] = {};
      cf_ReadBytes(rgb, static_cast<int>(entries * 3), file);
      for (uint32_t i = 0; i < entries * 3; i++) frame->palette[i / 3][i % 3] = static_cast<uint8_t>(rgb[i] >> 2);
    } else if (id_is(id, "BODY")) {
      r = iff_ParseBODY(file, length, frame);
      // The decoder may stop short of the chunk's end, and the next frame's call must start at a
      // chunk header.
      if (r == IFF_OK) cf_Seek(file, end, SEEK_SET);
      return r;
    } else if (id_is(id, "DLTA")) {
      r = iff_ParseDLTA(file, length, frame);
      if (r == IFF_OK) cf_Seek(file, end, SEEK_SET);
      return r;
    } else if (id_is(id, "ANHD")) {
      // An ANHD frame starts as a copy of its predecessor for a DLTA to change. That takes a
      // decoded predecessor and a frame without a buffer, so an ANHD after a BMHD in the same
      // frame is refused.
      if (!prev || !prev->indices || frame->indices) return IFF_ERR_FORMAT;
      frame->width = prev->width;
      frame->height = prev->height;
      frame->kind = prev->kind;
      frame->has_header = true;
      r = alloc_indices(frame);
      if (r == IFF_OK) memcpy(frame->indices, prev->indices, static_cast<size_t>(frame->width) * frame->height);
    }
    if (r != IFF_OK) return r;
    // Lands on the next chunk header whatever the branch consumed; chunks with an unknown id are
    // skipped by this seek alone.
    cf_Seek(file, end, SEEK_SET);
  }
  return IFF_OK;
}

void iff_FrameToBitmap(int handle, const iff_frame* frame) {
  if (!bm_Used(handle) || !frame->indices) return;
  bitmap& b = GameBitmaps[handle];
  if (!b.pixels) return;
  // The smaller of the two sizes bounds the copy, while each side steps by its own row width.
  int w = std::min<int>(b.width, frame->width), h = std::min<int>(b.height, frame->height);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t i = frame->indices[static_cast<size_t>(y) * frame->width + x];
      const uint8_t* c = frame->palette[i];
      b.pixels[static_cast<size_t>(y) * b.width + x] =
          i == frame->transparent ? 0 : pack_1555(c[0] >> 1, c[1] >> 1, c[2] >> 1);
    }
  }
}

// iff_frame has no destructor, so the holder of a frame must call this, also after a failed parse.
// Clearing the pointer makes a second call harmless.
void iff_FreeFrame(iff_frame* frame) {
  free(frame->indices);
  frame->indices = nullptr;
}

// ---- IFF pictures and animations ----

int bm_iff_alloc_file(CFILE* file) {
  if (!file) return -1;
  char id[4], type[4] = {};
  uint32_t length;
  if (iff_ReadChunkId(file, id, &length) != IFF_OK || !id_is(id, "FORM") || cf_ReadBytes(type, 4, file) != 4 ||
      !id_is(type, "PBM ")) {
    LOG_ERROR("IFF file isn't a PBM...aborting.");
    return -1;
  }
  auto frame = std::make_unique<iff_frame>();
  if (iff_ParseFrame(file, frame.get(), nullptr) != IFF_OK || !frame->indices) {
    iff_FreeFrame(frame.get());
    LOG_ERROR("Couldn't load IFF file.");
    return -1;
  }
  int n = bm_AllocBitmap(frame->width, frame->height, 0);
  if (n >= 0) iff_FrameToBitmap(n, frame.get());
  iff_FreeFrame(frame.get());
  return n;
}

int bm_iff_read_animbrush(const char* filename, int* handles) {
  if (!filename || !handles) return -1;
  CFILE* file = cf_Open(filename, "rb");
  if (!file) return -1;
  char id[4], type[4] = {};
  uint32_t length;
  if (iff_ReadChunkId(file, id, &length) != IFF_OK || !id_is(id, "FORM")) {
    LOG_ERROR("Not a valid IFF file.");
    cf_Close(file);
    return -1;
  }
  if (cf_ReadBytes(type, 4, file) != 4 || !id_is(type, "ANIM")) {
    cf_Close(file);
    return -1;
  }
  // Sized once, so prev stays valid while frames are added. Earlier frames keep their indices
  // because an ANHD copies from them.
  std::vector<iff_frame> frames(IFF_MAX_ANIM_FRAMES);
  int count = 0;
  while (count < IFF_MAX_ANIM_FRAMES && !cf_AtEnd(file)) {
    iff_frame& f = frames[count];
    const iff_frame* prev = count > 0 ? &frames[count - 1] : nullptr;
    // A bad frame ends the reading but keeps the frames before it, so the result can be 0.
    if (iff_ParseFrame(file, &f, prev) != IFF_OK || !f.indices) {
      iff_FreeFrame(&f);
      break;
    }
    count++;
  }
  cf_Close(file);

  int made = 0;
  for (int i = 0; i < count; i++) {
    iff_frame& f = frames[i];
    memcpy(f.palette, frames[0].palette, sizeof f.palette);
    f.transparent = frames[0].transparent;
    // At the first failed allocation made falls behind i and no further bitmap is tried, so
    // handles has no gaps: a failure at frame 3 leaves frames 0 to 2 and returns 3.
    int n = made == i ? bm_AllocBitmap(f.width, f.height, 0) : -1;
    if (n >= 0) {
      iff_FrameToBitmap(n, &f);
      handles[made++] = n;
    }
  }
  for (int i = 0; i < count; i++) iff_FreeFrame(&frames[i]);
  return made;
}
