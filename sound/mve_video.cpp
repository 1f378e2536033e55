// The movie's video data: each 8 x 8 block of the frame decoded by the encoding its map nibble
// names, in one byte (palette index) or two bytes (true colour) per pixel. Every read is checked
// against its stream and every copy against its buffer: a broken movie ends instead of being
// decoded past its data.
#include <cstring>
#include <utility>

#include "platform/log.h"
#include "sound/mve_local.h"

namespace {

// A parameter or motion stream.
struct Stream {
  // The reading position moves forward only through byte(); it stays at or before end as long as
  // has() is asked first.
  const uint8_t* p;
  const uint8_t* end;
  // byte and peek check nothing themselves, so each encoding asks here for all the bytes it is
  // about to take.
  bool has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
  uint8_t byte() { return *p++; }
  uint8_t peek(size_t at) const { return p[at]; }
};

// Takes the next pixel value: one byte as it is, or two bytes low byte first, so 0x34 0x12 gives
// 0x1234.
template <typename T>
T ReadColour(Stream& s) {
  if constexpr (sizeof(T) == 1) {
    return s.byte();
  } else {
    // Read in a statement of its own, because two byte() calls in one expression could run in
    // either order.
    const uint8_t lo = s.byte();
    return static_cast<T>(lo | s.byte() << 8);
  }
}

// Looks at a colour `at` bytes ahead without consuming it: the split tests must pick the variant,
// and with it the length to check, before anything is read.
template <typename T>
T PeekColour(const Stream& s, size_t at) {
  if constexpr (sizeof(T) == 1)
    return s.peek(at);
  else
    return static_cast<T>(s.peek(at) | s.peek(at + 1) << 8);
}

uint16_t ReadPattern16(Stream& s) {
  const uint8_t lo = s.byte();
  return static_cast<uint16_t>(lo | s.byte() << 8);
}

// The split test that picks an encoding's variant.
template <typename T>
bool Split(T a, T b) {
  // One-byte colours carry the choice in their order: 3, 9 is true and 9, 3 is false. Two-byte
  // colours carry it in the top bit of the first, and b is ignored.
  if constexpr (sizeof(T) == 1)
    return a <= b;
  else
    return !(a & 0x8000);
}

template <typename T>
struct Frame {
  T* current;
  T* other;
  int width;  // pixels
  // Counted in elements of T, not bytes; CopyBlock tests its source range against it.
  int64_t pixels;
};

// The block at offset `at` of the current buffer; stride is the frame width.
template <typename T>
struct Block {
  const Frame<T>& f;
  int64_t at;
  // No range is checked here. DecodeFrame makes sure that the whole block lies inside the frame
  // before it builds a Block.
  T& px(int c, int r) const { return f.current[at + static_cast<int64_t>(r) * f.width + c]; }
};

// Copies the 8 x 8 pixels at (dx, dy) from the block's place in `from`; false when any of them lies
// outside that buffer.
template <typename T>
bool CopyBlock(const Block<T>& b, const T* from, int dx, int dy) {
  const int64_t w = b.f.width;
  const int64_t src = b.at + dy * w + dx;
  // Offsets grow with row and column, so testing the first pixel and the last one, seven rows and
  // seven columns on, covers all 64.
  if (src < 0 || src + 7 * w + 7 >= b.f.pixels) return false;
  for (int r = 0; r < 8; r++) memmove(&b.px(0, r), from + src + r * w, 8 * sizeof(T));
  return true;
}

// Pixels from 2-bit indices: bits 2k, 2k + 1 of bits select colour k.
template <typename T>
T Pick(const T* colours, uint32_t bits, int k) {
  // With bits 0xE4, k = 0, 1, 2, 3 selects colours 0, 1, 2, 3.
  return colours[(bits >> (2 * k)) & 3];
}

// Encoding 2's offsets from a motion byte (encoding 3 negates them).
void NearMotion(uint8_t b, int* dx, int* dy) {
  // Byte 10 gives (11, 1), byte 56 gives (-14, 8) and byte 255 gives (11, 14). One of the two
  // offsets is at least 8, so the source does not overlap the block itself.
  if (b < 56) {
    *dx = 8 + b % 7;
    *dy = b / 7;
  } else {
    *dx = -14 + (b - 56) % 29;
    *dy = 8 + (b - 56) / 29;
  }
}

// Decodes one block; a fault code or MVE_ERR_NONE.
template <typename T>
int DecodeBlock(int code, const Block<T>& b, Stream& params, Stream& motion) {
  constexpr size_t C = sizeof(T);
  // Encodings 2 to 4 take their motion byte from the parameters in one-byte frames and from the
  // separate stream in two-byte frames. Encoding 5 uses the parameters in both.
  Stream& motion_stream = C == 1 ? params : motion;
  switch (code) {
    case 0: return CopyBlock(b, b.f.other, 0, 0) ? MVE_ERR_NONE : MVE_ERR_MOTION;
    // The block keeps what the current buffer already holds, which after a buffer swap is older
    // than the previous picture.
    case 1: return MVE_ERR_NONE;
    case 2:
    case 3:
    case 4: {
      if (!motion_stream.has(1)) return MVE_ERR_STREAM;
      const uint8_t m = motion_stream.byte();
      int dx, dy;
      if (code == 4) {
        // Each nibble covers -8 to 7, the low one across and the high one down: 0x88 is no motion,
        // 0x0F is (7, -8).
        dx = (m & 15) - 8;
        dy = (m >> 4) - 8;
      } else {
        NearMotion(m, &dx, &dy);
        if (code == 3) dx = -dx, dy = -dy;
      }
      // Encoding 2 looks right or down, towards blocks the walk has yet to reach, and so finds
      // older pixels; encoding 3 looks left or up, towards blocks already passed in this frame.
      return CopyBlock(b, code == 4 ? b.f.other : b.f.current, dx, dy) ? MVE_ERR_NONE : MVE_ERR_MOTION;
    }
    case 5: {
      if (!params.has(2)) return MVE_ERR_STREAM;
      const int dx = static_cast<int8_t>(params.byte());
      const int dy = static_cast<int8_t>(params.byte());
      return CopyBlock(b, b.f.other, dx, dy) ? MVE_ERR_NONE : MVE_ERR_MOTION;
    }
    case 7: {
      if (!params.has(2 * C)) return MVE_ERR_STREAM;
      // Only peeked: the answer decides whether 8 or 2 pattern bytes must follow the colours.
      const bool full = Split(PeekColour<T>(params, 0), PeekColour<T>(params, C));
      if (!params.has(2 * C + (full ? 8 : 2))) return MVE_ERR_STREAM;
      // Braced initialisers are evaluated left to right, so p[0] is the first colour in the
      // stream.
      const T p[2] = {ReadColour<T>(params), ReadColour<T>(params)};
      if (full) {
        for (int r = 0; r < 8; r++) {
          const uint8_t bits = params.byte();
          for (int c = 0; c < 8; c++) b.px(c, r) = p[(bits >> c) & 1];
        }
      } else {
        const uint16_t bits = ReadPattern16(params);
        // One bit covers 2 x 2 pixels: column 5, row 3 uses bit 4 * 1 + 2 = 6.
        for (int r = 0; r < 8; r++)
          for (int c = 0; c < 8; c++) b.px(c, r) = p[(bits >> (4 * (r / 2) + c / 2)) & 1];
      }
      return MVE_ERR_NONE;
    }
    case 8: {
      // The shortest variant is two halves of two colours and four pattern bytes: 12 bytes with
      // one-byte pixels, 16 with two-byte ones.
      if (!params.has(4 * C + 8)) return MVE_ERR_STREAM;
      // Quadrant q: column 4 * (q / 2), row 4 * (q % 2) (top-left, bottom-left, top-right, bottom-right).
      auto quadrant = [&](int q, const T* p, uint16_t bits) {
        for (int r = 0; r < 4; r++)
          for (int c = 0; c < 4; c++) b.px(4 * (q / 2) + c, 4 * (q % 2) + r) = p[(bits >> (4 * r + c)) & 1];
      };
      if (Split(PeekColour<T>(params, 0), PeekColour<T>(params, C))) {
        // Four quadrants with their own colour pairs need more than was checked above: 16 or 24
        // bytes.
        if (!params.has(4 * (2 * C + 2))) return MVE_ERR_STREAM;
        for (int q = 0; q < 4; q++) {
          const T p[2] = {ReadColour<T>(params), ReadColour<T>(params)};
          quadrant(q, p, ReadPattern16(params));
        }
        return MVE_ERR_NONE;
      }
      // The second half's colours start behind the first half's two colours and four pattern
      // bytes. Their split gives the layout: true for left and right halves, false for top and
      // bottom.
      const bool halves_left_right = Split(PeekColour<T>(params, 2 * C + 4), PeekColour<T>(params, 3 * C + 4));
      for (int half = 0; half < 2; half++) {
        const T p[2] = {ReadColour<T>(params), ReadColour<T>(params)};
        if (halves_left_right) {
          const uint16_t top = ReadPattern16(params);
          quadrant(2 * half, p, top);
          quadrant(2 * half + 1, p, ReadPattern16(params));
        } else {
          for (int r = 0; r < 4; r++) {
            const uint8_t bits = params.byte();
            for (int c = 0; c < 8; c++) b.px(c, 4 * half + r) = p[(bits >> c) & 1];
          }
        }
      }
      return MVE_ERR_NONE;
    }
    case 9: {
      if (!params.has(4 * C)) return MVE_ERR_STREAM;
      const bool a = Split(PeekColour<T>(params, 0), PeekColour<T>(params, C));
      const bool bb = Split(PeekColour<T>(params, 2 * C), PeekColour<T>(params, 3 * C));
      // Two bits per cell: single pixels take 16 bytes, 2 x 2 cells take 4, and cells of 2 x 1 or
      // 1 x 2 take 8.
      const size_t pattern_bytes = a && bb ? 16 : a ? 4 : 8;
      if (!params.has(4 * C + pattern_bytes)) return MVE_ERR_STREAM;
      T p[4];
      for (T& colour : p) colour = ReadColour<T>(params);
      if (a && bb) {
        for (int r = 0; r < 8; r++) {
          const uint16_t bits = ReadPattern16(params);
          for (int c = 0; c < 8; c++) b.px(c, r) = Pick(p, bits, c);
        }
      } else if (a) {
        for (int r = 0; r < 4; r++) {
          const uint8_t bits = params.byte();
          for (int c = 0; c < 8; c++) b.px(c, 2 * r) = b.px(c, 2 * r + 1) = Pick(p, bits, c / 2);
        }
      } else if (bb) {
        for (int r = 0; r < 8; r++) {
          const uint8_t bits = params.byte();
          for (int c = 0; c < 8; c++) b.px(c, r) = Pick(p, bits, c / 2);
        }
      } else {
        for (int r = 0; r < 4; r++) {
          const uint16_t bits = ReadPattern16(params);
          for (int c = 0; c < 8; c++) b.px(c, 2 * r) = b.px(c, 2 * r + 1) = Pick(p, bits, c);
        }
      }
      return MVE_ERR_NONE;
    }
    case 10: {
      // Again the shortest variant, two halves of four colours and eight pattern bytes: 24 or 32
      // bytes. Four quadrants take 32 or 48.
      if (!params.has(8 * C + 16)) return MVE_ERR_STREAM;
      auto quadrant = [&](int q, const T* p) {
        for (int r = 0; r < 4; r++) {
          const uint8_t bits = params.byte();
          for (int c = 0; c < 4; c++) b.px(4 * (q / 2) + c, 4 * (q % 2) + r) = Pick(p, bits, c);
        }
      };
      T p[4];
      if (Split(PeekColour<T>(params, 0), PeekColour<T>(params, C))) {
        if (!params.has(4 * (4 * C + 4))) return MVE_ERR_STREAM;
        for (int q = 0; q < 4; q++) {
          for (T& colour : p) colour = ReadColour<T>(params);
          quadrant(q, p);
        }
        return MVE_ERR_NONE;
      }
      const bool halves_left_right = Split(PeekColour<T>(params, 4 * C + 8), PeekColour<T>(params, 5 * C + 8));
      for (int half = 0; half < 2; half++) {
        for (T& colour : p) colour = ReadColour<T>(params);
        if (halves_left_right) {
          // quadrant consumes four bytes of the stream itself, so the upper one must be drawn
          // before the lower.
          quadrant(2 * half, p);
          quadrant(2 * half + 1, p);
        } else {
          for (int r = 0; r < 4; r++) {
            const uint16_t bits = ReadPattern16(params);
            for (int c = 0; c < 8; c++) b.px(c, 4 * half + r) = Pick(p, bits, c);
          }
        }
      }
      return MVE_ERR_NONE;
    }
    case 11:
      if (!params.has(64 * C)) return MVE_ERR_STREAM;
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) b.px(c, r) = ReadColour<T>(params);
      return MVE_ERR_NONE;
    case 12:
      if (!params.has(16 * C)) return MVE_ERR_STREAM;
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
          const T v = ReadColour<T>(params);
          b.px(2 * c, 2 * r) = b.px(2 * c + 1, 2 * r) = b.px(2 * c, 2 * r + 1) = b.px(2 * c + 1, 2 * r + 1) = v;
        }
      return MVE_ERR_NONE;
    case 13: {
      if (!params.has(4 * C)) return MVE_ERR_STREAM;
      T p[4];
      for (T& colour : p) colour = ReadColour<T>(params);
      // These quarters run along the rows, top-right second, unlike the quadrants of encodings 8
      // and 10, which run down first.
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) b.px(c, r) = p[(r / 4) * 2 + c / 4];
      return MVE_ERR_NONE;
    }
    case 14: {
      if (!params.has(C)) return MVE_ERR_STREAM;
      const T v = ReadColour<T>(params);
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) b.px(c, r) = v;
      return MVE_ERR_NONE;
    }
    case 15: {
      if (!params.has(2 * C)) return MVE_ERR_STREAM;
      const T p[2] = {ReadColour<T>(params), ReadColour<T>(params)};
      for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) b.px(c, r) = p[(c + r) & 1];
      return MVE_ERR_NONE;
    }
    // Encoding 6 is dealt with in DecodeFrame and does not get here.
    default: return MVE_ERR_NONE;
  }
}

// The frame walk: block rows top to bottom, two blocks per map byte. Each block row starts at its
// own row of the buffer, whatever an odd width left over. Returns a fault code or MVE_ERR_NONE; a
// block whose place lies outside the frame abandons the frame (MVE_ERR_NONE, logged).
template <typename T>
int DecodeFrame(Stream params, Stream motion) {
  Frame<T> f{reinterpret_cast<T*>(Mve.current), reinterpret_cast<T*>(Mve.other), Mve.frame_width,
             static_cast<int64_t>(Mve.frame_width) * Mve.frame_height};
  const int blocks_across = Mve.frame_width / 8, blocks_down = Mve.frame_height / 8;
  const uint8_t* map = Mve.map;
  uint32_t next_map = 0;
  for (int by = 0; by < blocks_down; by++) {
    int x = 0;
    for (int j = 0; j < blocks_across / 2; j++) {
      // A 640 x 480 frame has 80 x 60 blocks and, with nothing skipped, uses 2400 map bytes.
      if (next_map >= Mve.map_length) return MVE_ERR_STREAM;
      const uint8_t codes = map[next_map++];
      for (int nibble = 0; nibble < 2; nibble++) {
        // The low nibble is the left block: 0x2B means encoding 11, then encoding 2.
        const int code = nibble ? codes >> 4 : codes & 15;
        if (code == 6) {
          // Skips blocks without drawing them; in true colour only the walk's counters move.
          const int row = by;
          for (int twice = 0; twice < 2; twice++) {
            if (sizeof(T) == 1) x += 16;
            if (++j == blocks_across) {
              by++;
              j = 0;
              x = 0;
              if (by == blocks_down) return MVE_ERR_NONE;
            }
          }
          if (sizeof(T) == 2 && by == row) x += 8;
          continue;
        }
        // Skips can carry x past the end of the row. Since px checks nothing, this test is what
        // keeps a block's writes inside its row.
        if (x + 8 > Mve.frame_width) {
          LOG_DEBUG("Movie: a block beyond the frame's width (row %d); the frame is abandoned.", by);
          return MVE_ERR_NONE;
        }
        // In a frame 640 wide, block row 2 at x = 24 starts at offset 2 * 8 * 640 + 24 = 10264.
        const Block<T> b{f, static_cast<int64_t>(by) * 8 * f.width + x};
        // Both streams are passed by reference, so each block reads on from where the last one
        // stopped.
        if (const int e = DecodeBlock<T>(code, b, params, motion)) return e;
        x += 8;
      }
    }
  }
  if (sizeof(T) == 2 && params.p != params.end)
    LOG_DEBUG("Movie: junk left over in the frame's parameter stream: %d bytes.",
              static_cast<int>(params.end - params.p));
  return MVE_ERR_NONE;
}

}  // namespace

// Needs FrameBuffers to have run, and DecodingMap earlier in the same chunk, because the map is
// dropped when the chunk ends.
int mve_HandleVideoData(uint8_t, uint8_t, const uint8_t* data, uint32_t length, void*) {
  if (!Mve.buffers_set) return mve_Fail(MVE_ERR_FRAME);
  if (length < 14) return mve_Fail(MVE_ERR_SEGMENT);
  // Swapping before decoding turns the picture drawn last into the source for motion copies.
  // Without the flag, the new blocks are drawn over that picture.
  if ((data[12] | data[13] << 8) & 1) std::swap(Mve.current, Mve.other);
  if (!Mve.map) return mve_Fail(MVE_ERR_STREAM);
  int e;
  if (Mve.truecolor) {
    if (length < 16) return mve_Fail(MVE_ERR_SEGMENT);
    // The motion offset counts from byte 14, where it is stored itself: a value of 102 puts the
    // parameters at 16 to 115 and the motion bytes from 116 on.
    const uint32_t motion_at = 14u + static_cast<uint32_t>(data[14] | data[15] << 8);
    // An offset of 0 or 1 would end the parameter stream before its start, and Stream::has relies
    // on end not lying before p.
    if (motion_at < 16 || motion_at > length) return mve_Fail(MVE_ERR_STREAM);
    e = DecodeFrame<uint16_t>(Stream{data + 16, data + motion_at}, Stream{data + motion_at, data + length});
  } else {
    // One-byte frames have no separate motion bytes, so the second stream is empty.
    e = DecodeFrame<uint8_t>(Stream{data + 14, data + length}, Stream{data + length, data + length});
  }
  return e == MVE_ERR_NONE ? 1 : mve_Fail(e);
}
