// The bitmap table: every image the game draws lives in one of 5000 `bitmap` records, named by
// its slot number (the bitmap handle). Images are loaded by file name with duplicate detection,
// counted by reference, paged in on first use and can carry mip levels. Slot 0 is the error
// bitmap. The image readers are in files/bgf.h; lightmaps and bump maps in files/lightmap.h and
// files/bumpmap.h.
#pragma once

#include <cstdint>

struct CFILE;

// ---- Pixel formats (the format byte) ----

// Bit 15 opaque, bits 10-14 red, 5-9 green, 0-4 blue; a transparent pixel is 0.
constexpr uint8_t BITMAP_FORMAT_1555 = 0;
// Bits 12-15 alpha (0 transparent), 8-11 red, 4-7 green, 0-3 blue.
constexpr uint8_t BITMAP_FORMAT_4444 = 1;

// ---- bitmap_flags ----

constexpr uint8_t BF_TRANSPARENT = 0x01;   // has transparent pixels (bm_CheckTransparency)
constexpr uint8_t BF_CHANGED = 0x02;       // the renderer must upload the pixels again
constexpr uint8_t BF_MIPMAPPED = 0x04;     // has mip levels
constexpr uint8_t BF_NOT_RESIDENT = 0x08;  // pixels not in memory; accessors page them in first
constexpr uint8_t BF_WANTS_MIPS = 0x10;    // make mip levels when paged in
constexpr uint8_t BF_BRAND_NEW = 0x40;     // the renderer must create the texture anew

constexpr int MAX_BITMAPS = 5000;       // slots of the table
constexpr int BITMAP_NAME_LEN = 37;     // bytes of a bitmap's name, with its NUL
constexpr int NUM_MIP_LEVELS = 5;       // mip count of every block bm_AllocPixels makes
constexpr int BITMAP_HASH_SIZE = 2500;  // buckets of the name hash

// ---- Image file types (bm_DetectFileType) ----

constexpr int BITMAP_FILE_TGA = 1;  // bgf or TGA: anything that is neither of the two below
constexpr int BITMAP_FILE_PCX = 2;  // ZSoft PCX, chosen by the ".pcx" ending of the name
constexpr int BITMAP_FILE_IFF = 3;  // Electronic Arts IFF, chosen by "FORM" in the first four bytes

// One slot of the table. Level i of a mipped bitmap is (width >> i) x (height >> i) pixels; all
// levels lie back to back in one block.
struct bitmap {
  uint16_t* pixels;            // level 0 then each further level; null when not in memory
  uint16_t width;              // level 0's width
  uint16_t height;             // level 0's height
  int16_t ref_count;           // 0 marks a free slot
  int16_t cache_slot;          // -1 none; -1 whenever pixels are allocated or dropped
  uint8_t mip_levels;          // 5 for blocks of bm_AllocPixels; 0 in bm_AllocNoMemBitmap records
  uint8_t flags;               // bitmap_flags
  uint8_t format;              // BITMAP_FORMAT_1555 or BITMAP_FORMAT_4444
  char name[BITMAP_NAME_LEN];  // NUL-terminated; the name-hash key of images loaded by file name
};

// The table, indexed by handle. The renderer reads pixels, sizes, ref_count, flags and format
// directly and clears BF_CHANGED / BF_BRAND_NEW after an upload.
extern bitmap GameBitmaps[MAX_BITMAPS];

// A large bitmap cut into square pieces (bm_SplitIntoChunks); owned by the caller.
struct chunked_bitmap {
  int32_t width;          // width of the source bitmap
  int32_t height;         // height of the source bitmap
  int32_t pieces_across;  // piece columns
  int32_t pieces_down;    // piece rows
  int32_t* pieces;        // pieces_across x pieces_down handles, row by row
};

// ---- Colour conversions ----

// 32-bit colour (alpha 24-31, red 16-23, green 8-15, blue 0-7) to 1-5-5-5; alpha 0 gives 0.
inline uint16_t bm_Color32To1555(uint32_t argb) {
  if ((argb >> 24) == 0) return 0;
  return static_cast<uint16_t>(0x8000 | ((argb >> 19) & 0x1f) << 10 | ((argb >> 11) & 0x1f) << 5 |
                               ((argb >> 3) & 0x1f));
}
// 32-bit colour to 4-4-4-4: the top four bits of each channel.
inline uint16_t bm_Color32To4444(uint32_t argb) {
  return static_cast<uint16_t>((argb >> 28) << 12 | ((argb >> 20) & 0xf) << 8 | ((argb >> 12) & 0xf) << 4 |
                               ((argb >> 4) & 0xf));
}
// 5-6-5 colour to 1-5-5-5: pure green 0x07E0 is transparent (0); the low green bit is dropped.
inline uint16_t bm_Color565To1555(uint16_t c) {
  if (c == 0x07E0) return 0;
  return static_cast<uint16_t>(0x8000 | (c >> 11) << 10 | ((c >> 6) & 0x1f) << 5 | (c & 0x1f));
}
// The colour packer: 8-bit red, green, blue to 15 bits, bit 15 left clear.
inline uint16_t bm_PackRGB15(int r, int g, int b) {
  return static_cast<uint16_t>(((r & 0xff) >> 3) << 10 | ((g & 0xff) >> 3) << 5 | ((b & 0xff) >> 3));
}

// ---- Table set-up ----

// Sets up the table, the name hash, the error bitmap in slot 0 (from "./error1.bgf" when that
// loads, else random noise) and the lightmap and bump-map tables; registers the three shutdown
// functions at exit (once per process). Calling it again after bm_ShutdownBitmaps starts afresh.
void bm_InitBitmaps();
// Frees every bitmap (slot 0 included) and the name hash. Runs at exit; a second call does
// nothing. Bitmaps loaded afterwards are no longer found by name.
void bm_ShutdownBitmaps();

// ---- Allocation and freeing ----

// The lowest free slot with a fresh pixel block (width x height x 2 + extra + 2 bytes, filled
// with 0xAA), reference count 1. -1 when the table is full (logged), the size is negative or
// too big, or memory runs out.
int bm_AllocBitmap(int width, int height, int extra_bytes);
// Gives slot `handle` a new block as above (the old block is not freed: callers drop it first);
// flags become BF_BRAND_NEW | BF_CHANGED, format 0, mip count 5; the reference count is kept.
// Returns handle, or -1 (nothing changed) for a bad handle, bad size or no memory.
int bm_AllocPixels(int handle, int width, int height, int extra_bytes);
// The lowest free slot as a 1 x 1 bitmap without pixels (flags 0x4A, mip count 0); -1 when full.
int bm_AllocNoMemBitmap();
// Drops one reference; the slot is deleted when none is left. Handle 0, free slots and handles
// out of range do nothing.
void bm_FreeBitmap(int handle);
// Deletes the slot whatever its reference count: its hash entry, its pixels, its references.
void bm_DeleteBitmapSlot(int handle);
// Drops the pixels but keeps the slot, so that it pages itself in again on next use.
void bm_FreeBitmapPixels(int handle);

// ---- Loading ----

// Loads an image file (bgf, TGA; PCX by its ".pcx" ending, IFF by "FORM") into the table. A file
// already loaded under the same bitmap name is read again into its slot, which gains a reference.
// mips: make mip levels. format 1 asks TGA/bgf images for 4-4-4-4 pixels. Returns the handle; 0
// (the error bitmap) when the file counts as found but cannot be opened; -1 on every other failure.
// A failed reload leaves the existing bitmap as it was.
int bm_AllocLoadFileBitmap(const char* filename, int mips, int format = 0);
// Loads an image file as bm_AllocLoadFileBitmap reads it, always into a new slot of its own that
// is never found by name and never shared: changing its pixels touches no other image. The
// handle, or -1 (logged) when the file cannot be found, opened or read.
int bm_AllocLoadFilePrivateBitmap(const char* filename, int mips, int format = 0);
// Registers a file for loading on first use (a not-resident bitmap named after its ".bgf" file).
// A bitmap already loaded under that name gains a reference and is returned. -1 on failure.
int bm_AllocLoadFileNoMemBitmap(const char* filename, int mips);
// Reads one image at the file's current position (format 0), named by the name the image stores
// (empty for plain TGA), not entered into the name hash; leaves the file just after the image.
// -1 on failure ("Couldn't load %s.").
int bm_AllocLoadBitmap(CFILE* file, int mips);
// The bitmap whose hashed name equals name without regard to case; -1 when none.
int bm_FindBitmapByName(const char* name);
// The bitmap named after a path: base name cut to 28 characters plus ".bgf". -1 when none.
int bm_FindBitmapByFileName(const char* path);
// Writes into out (BITMAP_NAME_LEN bytes) the path's bitmap name (base name cut to 28 characters
// plus ".bgf"), or when that is taken the first free of base+"0.bgf", base+"1.bgf", ...
void bm_MakeUniqueName(const char* path, char* out);
// BITMAP_FILE_PCX for a name ending in ".pcx" (any case); else BITMAP_FILE_IFF when the file
// starts with "FORM", BITMAP_FILE_TGA otherwise. Rewinds the file.
int bm_DetectFileType(CFILE* file, const char* name);

// ---- Residency and accessors (each pages a not-resident bitmap in first) ----

// 1 when the pixels are in memory (paging them in when needed); 0 when paging in failed (logged).
int bm_MakeBitmapResident(int handle);
// Width or height of a level (level 0's for a bitmap without mip levels; the level taken modulo
// 32); -1 for a free slot, 0 when paging in fails.
int bm_GetWidth(int handle, int level = 0);
int bm_GetHeight(int handle, int level = 0);
// The mip count byte, or when it is 0 the count derived from the width (0 when not mipped);
// -1 for a free slot.
int bm_GetMipCount(int handle);
// 1 mipped, 0 not (or paging in failed), -1 free slot.
int bm_IsMipped(int handle);
// Start of a level's pixels; a level the bitmap does not have gives level 0. Null for a free
// slot or a failed page-in.
uint16_t* bm_GetPixels(int handle, int level = 0);
// The format byte; -1 free slot, 0 when paging in fails.
int bm_GetFormat(int handle);
// 16, for every bitmap.
int bm_GetBitDepth();
// Width of level 0 times 2.
int bm_GetRowBytes(int handle);
// The level-0 pixel at (x, y); 0 for a free slot, a failed page-in or a point outside the bitmap.
uint16_t bm_GetPixel(int handle, int x, int y);
// Alpha nibble 0 (4-4-4-4) or bit 15 clear (other formats); false where bm_GetPixel gives 0.
bool bm_IsPixelTransparent(int handle, int x, int y);
// 1 and BF_TRANSPARENT set when level 0 has a transparent pixel, else 0.
int bm_CheckTransparency(int handle);

// ---- Pixel operations ----

// Sets every pixel of level 0 to 0.
void bm_ClearBitmap(int handle);
// Copies the source's levels into the destination: straight when level 0 sizes match (flags
// untouched), else point-sampled and BF_CHANGED set. Writes only levels both bitmaps have.
void bm_CopyBitmap(int dest, int src);
// Sets BF_MIPMAPPED and builds levels 1 .. mip count - 1 from 2 x 2 blocks of the level above
// (bm_MakeMipLevel), as far as the pixel block has room.
void bm_GenerateMipMaps(int handle);
// The mip filter, shared with the renderer's texture upload: writes the width x height level out
// from the level above it at src (rows src_width pixels apart, at least 2 x height rows), each
// pixel from a 2 x 2 block. 1-5-5-5: a block with three or four transparent pixels gives 0, else
// the opaque pixels' channels summed and divided by 4, opaque. 4-4-4-4: each channel summed and
// divided by 4. Any other format gives 0.
void bm_MakeMipLevel(const uint16_t* src, int src_width, int width, int height, int format, uint16_t* out);
// New pixels of the new size under the same handle, the old ones scaled into them.
void bm_ResizeBitmap(int handle, int width, int height);
// Cuts the bitmap into square pieces of bm_ChunkPieceSize pixels; false (nothing allocated) when
// a piece or the bitmap's pixels cannot be had.
bool bm_SplitIntoChunks(int handle, chunked_bitmap* out);
// The side of the square pieces a width x height bitmap is cut into: 32 when the smaller side is
// at most 32, 64 when it is at most 64, else 128.
int bm_ChunkPieceSize(int width, int height);
// Frees every piece and the handle array.
void bm_FreeChunkedBitmap(chunked_bitmap* chunks);
// Fills every level with opaque noise from game_rand.
void bm_MakeErrorPattern(int handle);

// ---- Saving as bgf ----

// Writes the bitmap as a bgf image at the file's position. 1, or -1 for a free slot, handle 0 or
// a null file. Write errors raise cfile_error* from the file layer.
int bm_SaveBitmap(CFILE* file, int handle);
// Writes the bitmap to a new bgf file. 1, or -1 (logged) for a free slot, handle 0, a failed
// page-in or a file that cannot be created.
int bm_SaveFileBitmap(const char* filename, int handle);
