// Internals shared by the texture table (texture.cpp) and the vclip table (vclip.cpp): scaling an
// image to the square size its size class asks for (TextureClassSize is in texture.h).
#pragma once

// Replaces bitmap `handle` by a new side x side bitmap that receives its pixels point-sampled
// (bm_CopyBitmap) and takes its name; with mipped the new one has room for mip levels and
// BF_MIPMAPPED (levels the source lacks are generated). format is the new format byte. The old
// bitmap loses one reference. Returns the new handle, or the old one untouched when the new
// bitmap cannot be allocated.
int ReplaceWithSquareBitmap(int handle, int side, bool mipped, int format);
