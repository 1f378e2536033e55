// The bgf image reader: TGA headers extended with the game's own image types 121 to 127 (name,
// mip count, run-length 16-bit pixels), plain TGA types 2 and 10, and the deferred reader that
// pages a registered bitmap in. The writer is bm_SaveBitmap (files/bitmap.h).
#pragma once

#include <cstdint>

struct CFILE;

// Image types of the bgf format.
constexpr int BGF_TYPE_TGA_RGB = 2;      // uncompressed TGA true colour
constexpr int BGF_TYPE_TGA_RLE = 10;     // run-length TGA true colour
constexpr int BGF_TYPE_4444 = 121;       // name, mip count, run-length 4-4-4-4
constexpr int BGF_TYPE_1555 = 122;       // name, mip count, run-length 1-5-5-5
constexpr int BGF_TYPE_565 = 123;        // name, mip count, run-length 5-6-5
constexpr int BGF_TYPE_565_NAMED = 124;  // 35-byte name, mip count, run-length 5-6-5
constexpr int BGF_TYPE_REFUSED = 125;    // refused
constexpr int BGF_TYPE_NO_DATA = 126;    // 35-byte name, no pixel data
constexpr int BGF_TYPE_565_ONE = 127;    // 35-byte name, one run-length 5-6-5 level

// Bytes of a bgf name buffer handed to bm_tga_alloc_file (a 35-byte field and a NUL).
constexpr int BGF_NAME_BUFFER = 36;

// Reads one image at the file's current position into a new bitmap and leaves the file just
// after it. Types with a stored name write it into name (BGF_NAME_BUFFER bytes) and the bitmap;
// for types 2 and 10 the bitmap takes name's current contents. format 1 asks types 2 and 10 for
// 4-4-4-4 pixels. Returns the handle, or -1 (logged, no slot left taken) when the header is
// refused, the data is too short for the image, or memory runs out.
int bm_tga_alloc_file(CFILE* file, char* name, int format);
// Decodes `count` stored run-length levels of the current image into the bitmap (levels it has
// no room for are read and dropped) and point-samples any further levels of a mipped bitmap.
// Reads the image data of the file that bm_tga_alloc_file or bm_page_in_file is reading.
// 1, or 0 when the data ends before the levels are complete.
int bm_ReadRLELevels(int handle, int count, int type);
// Reads the pixels of a not-resident bitmap from the file its name names. 1 on success; 0 when
// the file cannot be opened, its depth or descriptor is refused or memory runs out; -1 for a
// refused image type.
int bm_page_in_file(int handle);
