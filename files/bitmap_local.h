// Internals shared by the bitmap table (bitmap.cpp), the bgf reader and writer (bgf.cpp) and the
// other image readers of files/: pixel-block bookkeeping, level geometry and the buffered reader
// of image data.
#pragma once

#include <cstdint>

#include "files/bitmap.h"

struct CFILE;

// Bytes of each slot's pixel block (0 when none). Levels are only read or written inside it.
extern int bm_block_bytes[MAX_BITMAPS];
// Whether bm_InitBitmaps has run.
extern bool bm_initted;

// True when handle names a slot of the table.
inline bool bm_ValidHandle(int handle) { return handle >= 0 && handle < MAX_BITMAPS; }
// True when handle names a slot in use.
inline bool bm_Used(int handle) { return bm_ValidHandle(handle) && GameBitmaps[handle].ref_count > 0; }

// Pixels of a level of a w x h bitmap (0 once a side has shifted to 0; levels past 31 are empty).
inline int64_t bm_LevelPixels(int w, int h, int level) {
  if (level < 0 || level > 31) return 0;
  return static_cast<int64_t>(w >> level) * (h >> level);
}
// Offset in pixels of a level from the start of the block.
inline int64_t bm_LevelOffset(int w, int h, int level) {
  int64_t offset = 0;
  for (int i = 0; i < level && i < 32; i++) offset += bm_LevelPixels(w, h, i);
  return offset;
}
// Number of levels of the slot that lie wholly inside its pixel block: the mip count for a
// mipped bitmap (at most 32), else 1.
int bm_LevelsInBlock(int handle);
// Mip space a mipped w x h bitmap asks for: (w x h x 2) / 3 bytes.
inline int64_t bm_MipExtraBytes(int w, int h) { return static_cast<int64_t>(w) * h * 2 / 3; }
// Bytes of a block for w x h pixels plus extra (and the 2 trailing bytes); -1 when the sizes are
// negative or the block would pass what one allocation can take.
int bm_BlockSize(int w, int h, int64_t extra);
// Removes the slot's own entry from the name hash (nothing when it has none).
void bm_UnhashBitmap(int handle);

// Buffered reader of the image data that follows a header: reads the file in blocks instead of
// byte by byte, and puts the file back just after the bytes consumed when done.
class bm_DataReader {
 public:
  explicit bm_DataReader(CFILE* file);
  // Puts the file position just after the consumed bytes.
  ~bm_DataReader();
  bm_DataReader(const bm_DataReader&) = delete;
  bm_DataReader& operator=(const bm_DataReader&) = delete;

  // The next byte; false when the data has ended.
  bool byte(uint8_t* out) {
    if (pos_ == len_ && !refill()) return false;
    *out = buf_[pos_++];
    return true;
  }
  // The next n bytes (n at most 8); false when fewer remain (those are consumed).
  bool bytes(uint8_t* out, int n) {
    if (len_ - pos_ >= n) {
      for (int i = 0; i < n; i++) out[i] = buf_[pos_ + i];
      pos_ += n;
      return true;
    }
    for (int i = 0; i < n; i++)
      if (!byte(out + i)) return false;
    return true;
  }
  // Buffered bytes not yet consumed (at least n when the caller may read n without checks).
  int available() const { return len_ - pos_; }
  const uint8_t* cursor() const { return buf_ + pos_; }
  void advance(int n) { pos_ += n; }
  // Fills the buffer again when it is empty; false at the end of the data.
  bool refill();

 private:
  // Blocks start small (most images are small, and the file may hold many more images after this
  // one) and double up to BLOCK.
  static constexpr int FIRST_BLOCK = 4096;
  static constexpr int BLOCK = 65536;
  CFILE* file_;
  int start_;             // file position where the data began
  int64_t consumed_ = 0;  // bytes of earlier blocks
  int pos_ = 0;
  int len_ = 0;
  int next_block_ = FIRST_BLOCK;
  uint8_t buf_[BLOCK];
};

// The data reader of the image being read (set by bm_tga_alloc_file and bm_page_in_file around
// their call of bm_ReadRLELevels).
extern bm_DataReader* bm_current_reader;

// Readers of other image formats that the loader hands files to; -1 when the file is refused.
int bm_pcx_8bit_alloc_file(CFILE* file);
int bm_pcx_24bit_alloc_file(CFILE* file);
int bm_iff_alloc_file(CFILE* file);
