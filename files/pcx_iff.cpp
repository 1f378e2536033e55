// Where the loader hands PCX and IFF files. Those readers are not part of the engine yet: every
// such file is refused, and bm_AllocLoadFileBitmap reports "Couldn't load %s." for it.
#include "files/bitmap_local.h"

int bm_pcx_8bit_alloc_file(CFILE*) { return -1; }
int bm_pcx_24bit_alloc_file(CFILE*) { return -1; }
int bm_iff_alloc_file(CFILE*) { return -1; }
