// PCX (8-bit paletted and 24-bit three-plane) and IFF "PBM " image readers, and the IFF ANIM brush
// reader. Each reads from an open file at its start into a new bitmap without mip levels
// (1-5-5-5 pixels) and returns its handle, or -1 leaving no bitmap allocated. bm_AllocLoadFileBitmap
// (files/bitmap.h) hands ".pcx" and "FORM" files to them.
#pragma once

#include <cstdint>

struct CFILE;

constexpr int PCX_HEADER_SIZE = 128;
constexpr int IFF_PALETTE_SIZE = 256;
constexpr int IFF_MAX_ANIM_FRAMES = 40;  // frames bm_iff_read_animbrush reads at most

// To the 8-bit reader for one colour plane, to the 24-bit reader for three; -1 otherwise.
int bm_pcx_alloc_file(CFILE* file);
// 8 bits per pixel, one plane, a 256-colour palette after the data; palette index 0 is
// transparent. Refused: other depths or plane counts, a width or height of 0 or less, bytes per
// line below the width, an image the file's data cannot hold.
int bm_pcx_8bit_alloc_file(CFILE* file);
// Version 5 or later, 8 bits per pixel, three planes (red, green, blue) per row; every pixel is
// opaque. Refusals as for the 8-bit reader, each logged.
int bm_pcx_24bit_alloc_file(CFILE* file);
// A "FORM" of type "PBM " (one byte per pixel, uncompressed or ByteRun1); pixels whose index is the
// transparent colour of its header are transparent. Refused (logged): other form types, headers
// and bodies that fail iff_ParseFrame.
int bm_iff_alloc_file(CFILE* file);
// Reads up to 40 frames of an IFF "ANIM" file into new bitmaps stored in handles (at least 40
// entries), all with the palette and transparent colour of frame 0. The number of frames, or -1
// when the file cannot be opened or is not a FORM of type ANIM.
int bm_iff_read_animbrush(const char* filename, int* handles);

// One picture or animation frame while it is read.
struct iff_frame {
  int16_t width = 0, height = 0, x = 0, y = 0;  // from BMHD
  int16_t kind = 0;                             // always 0: one byte per pixel
  uint16_t transparent = 0;                     // colour index drawn transparent
  int16_t page_width = 0, page_height = 0;
  uint8_t planes = 0, masking = 0, compression = 0, x_aspect = 0, y_aspect = 0;
  uint8_t palette[IFF_PALETTE_SIZE][3] = {};  // red, green, blue as six-bit values
  uint8_t* indices = nullptr;                 // width x height palette indices (malloc'd)
  bool has_header = false;                    // a BMHD (or ANHD) gave the size
};

// Results of the chunk helpers.
constexpr int IFF_OK = 0;
constexpr int IFF_ERR_FORMAT = 1;  // a chunk the reader refuses
constexpr int IFF_ERR_MEMORY = 2;  // the index buffer cannot be allocated
constexpr int IFF_ERR_END = 3;     // the file ended inside a chunk header

// Reads a four-character chunk id and its big-endian 32-bit length. IFF_ERR_END at the file's end.
int iff_ReadChunkId(CFILE* file, char id[4], uint32_t* length);
// The 20-byte BMHD of a chunk of `length` bytes: sizes, planes, masking (0, 1 or 2), compression,
// transparent colour, aspect and page size; allocates the (zeroed) index buffer. Refuses a second
// header, sizes of 0 or less, masking above 2 and images the rest of the file cannot hold.
int iff_ParseBMHD(CFILE* file, uint32_t length, iff_frame* frame);
// Decodes the BODY into the frame's indices (compression 0 or ByteRun1; mask rows are skipped).
// Refuses a BODY before the header and other compression values.
int iff_ParseBODY(CFILE* file, uint32_t length, iff_frame* frame);
// Applies an ANIM brush delta to the indices copied from the previous frame.
int iff_ParseDLTA(CFILE* file, uint32_t length, iff_frame* frame);
// Reads chunks until a BODY or DLTA completes the frame (or the file ends); prev is the previous
// frame of an animation, or null.
int iff_ParseFrame(CFILE* file, iff_frame* frame, const iff_frame* prev);
// Writes the frame's pixels into a bitmap of its size (1-5-5-5; the transparent index gives 0).
void iff_FrameToBitmap(int handle, const iff_frame* frame);
// Frees the frame's index buffer.
void iff_FreeFrame(iff_frame* frame);
