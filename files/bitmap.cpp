// The bitmap table: slots, the name hash, loading by file name with duplicate detection, paging
// in, the pixel operations and the error bitmap. The image readers and the bgf writer are in
// bgf.cpp; lightmaps and bump maps in lightmap.cpp and bumpmap.cpp.
#include "files/bitmap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/bgf.h"
#include "files/bitmap_local.h"
#include "files/bumpmap.h"
#include "files/cfile.h"
#include "files/lightmap.h"
#include "platform/error.h"
#include "platform/gamerand.h"
#include "platform/log.h"
#include "platform/mem.h"

bitmap GameBitmaps[MAX_BITMAPS];
int bm_block_bytes[MAX_BITMAPS];
bool bm_initted = false;

namespace {

// The longest bitmap name a loader accepts (the name field holds 36 characters and a NUL).
constexpr size_t MAX_LOADED_NAME = 33;
// Base names are cut to this many characters before ".bgf" is added.
constexpr size_t BASE_NAME_CHARS = 28;

struct hash_node {
  hash_node* next;
  bitmap* bm;
};

hash_node** g_name_hash = nullptr;  // BITMAP_HASH_SIZE buckets, or null before set-up
// The bucket each slot was entered into (-1 when it has no entry), so that a slot's own entry is
// found again even when its name changed since.
int16_t g_hash_bucket[MAX_BITMAPS];
// Every slot below it is in use, so the search for the lowest free slot starts there. Lowered by
// every path that frees a slot (they all live in this file); a slot found is not passed over,
// since its caller may still fail to take it.
int g_lowest_free = 0;
bool g_exit_registered = false;

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_equal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

// (length + the sum of the folded characters as signed bytes) modulo the bucket count, in
// unsigned 32-bit arithmetic.
int name_bucket(const char* name) {
  uint32_t sum = static_cast<uint32_t>(strlen(name));
  for (const char* p = name; *p; ++p) sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(fold(*p))));
  return static_cast<int>(sum % BITMAP_HASH_SIZE);
}

void hash_bitmap(int handle) {
  bm_UnhashBitmap(handle);  // one entry per slot
  if (!g_name_hash) return;
  auto* node = static_cast<hash_node*>(mem_Alloc(sizeof(hash_node)));
  if (!node) Error("Unable to allocate memory for the bitmap name hash.");
  int bucket = name_bucket(GameBitmaps[handle].name);
  node->bm = &GameBitmaps[handle];
  node->next = g_name_hash[bucket];
  g_name_hash[bucket] = node;
  g_hash_bucket[handle] = static_cast<int16_t>(bucket);
}

// Copies at most BITMAP_NAME_LEN - 1 characters of name and a NUL into a name buffer.
void set_name_buffer(char* out, const char* name) {
  size_t n = strnlen(name, BITMAP_NAME_LEN - 1);
  memcpy(out, name, n);
  out[n] = '\0';
}

void set_name(int handle, const char* name) { set_name_buffer(GameBitmaps[handle].name, name); }

// The lowest free slot, -1 when the table is full.
int find_free_slot() {
  for (int i = g_lowest_free; i < MAX_BITMAPS; i++)
    if (GameBitmaps[i].ref_count == 0) return g_lowest_free = i;
  g_lowest_free = MAX_BITMAPS;
  return -1;
}

// Notes that a slot became free.
void slot_freed(int handle) { g_lowest_free = std::min(g_lowest_free, handle); }

void clear_record(int handle) {
  slot_freed(handle);
  memset(&GameBitmaps[handle], 0, sizeof(bitmap));
  GameBitmaps[handle].cache_slot = -1;
  bm_block_bytes[handle] = 0;
}

// The lowest free slot, cleared, for a new bitmap; -1 (logging full_message) when the table is full.
int take_free_slot(const char* full_message) {
  int n = find_free_slot();
  if (n < 0) {
    LOG_ERROR("%s", full_message);
    return -1;
  }
  clear_record(n);
  return n;
}

// Levels that the width derives: the halvings of the width down to 1, plus one.
int derived_mip_count(int width) {
  int n = 0;
  for (int w = width; w > 0; w >>= 1) n++;
  return n;
}

// The mip count without paging in: the byte, or the derived count of a mipped bitmap.
int raw_mip_count(const bitmap& b) {
  if (b.mip_levels) return b.mip_levels;
  return (b.flags & BF_MIPMAPPED) ? derived_mip_count(b.width) : 0;
}

// The name counts as found when it opens for reading or when access to it is denied. When kept is
// given the open file is handed back there (null when access was denied) instead of closed.
bool counts_as_found(const char* name, CFILE** kept = nullptr) {
  errno = 0;
  CFILE* f = cf_Open(name, "rb");
  if (f) {
    if (kept)
      *kept = f;
    else
      cf_Close(f);
    return true;
  }
  return errno == EACCES;
}

bool ends_with_pcx(const char* name) {
  size_t n = strlen(name);
  return n >= 4 && names_equal(name + n - 4, ".pcx");
}

// The path's base name (after the last separator, before the last dot) cut to 28 characters.
std::string base_name(const char* path) {
  const char* file = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') file = p + 1;
  std::string base(file);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.resize(dot);
  if (base.size() > BASE_NAME_CHARS) base.resize(BASE_NAME_CHARS);
  return base;
}

// The name to open when loading by file name: the name as given when it counts as found, else
// the part after its last separator. False (logged) when it is not found and has no separator.
// With opened given, a file found under the name as given is handed back open there, so the
// loader opens it once; it stays null otherwise.
bool resolve_file(const char* filename, std::string* open_name, CFILE** opened = nullptr) {
  *open_name = filename;
  if (opened) *opened = nullptr;
  if (counts_as_found(filename, opened)) return true;
  size_t slash = open_name->find_last_of("\\/");
  if (slash == std::string::npos) {
    LOG_ERROR("Unable to find bitmap %s", filename);
    return false;
  }
  LOG_DEBUG("Couldn't find %s, so gonna try %s", filename, filename + slash + 1);
  *open_name = open_name->substr(slash + 1);
  return true;
}

// Hands the open file to the reader its kind asks for; the new slot or -1.
int read_image_file(CFILE* file, const char* filename, char* name, int format) {
  switch (bm_DetectFileType(file, filename)) {
    case BITMAP_FILE_PCX: {
      // The plane count picks the reader: one plane of palette indices or three of colour.
      uint8_t header[128] = {};
      cf_ReadBytes(header, sizeof header, file);
      cf_Rewind(file);
      if (header[65] == 1) return bm_pcx_8bit_alloc_file(file);
      if (header[65] == 3) return bm_pcx_24bit_alloc_file(file);
      return -1;
    }
    case BITMAP_FILE_IFF: return bm_iff_alloc_file(file);
    default: return bm_tga_alloc_file(file, name, format);
  }
}

// Fits the mip levels of a freshly read bitmap t to what the caller wants, into the duplicate
// slot dup when there is one (its old pixels are dropped here) or into t or a new slot. Frees t
// when it is not the result. The result slot, or -1 when memory runs out.
int fit_mip_levels(int t, int dup, int mips) {
  bitmap& tb = GameBitmaps[t];
  bool t_mipped = (tb.flags & BF_MIPMAPPED) != 0;
  int w = tb.width, h = tb.height;
  int extra = mips ? static_cast<int>(bm_MipExtraBytes(w, h)) : 0;
  int r;
  if (dup < 0) {
    if ((mips != 0) == t_mipped) return t;
    r = bm_AllocBitmap(w, h, extra);
    if (r < 0) {
      bm_FreeBitmap(t);
      return -1;
    }
  } else {
    bm_FreeBitmapPixels(dup);
    if (bm_AllocPixels(dup, w, h, extra) < 0) {
      bm_FreeBitmap(t);
      return -1;
    }
    r = dup;
    if (mips && t_mipped) GameBitmaps[r].flags |= BF_MIPMAPPED;
  }
  GameBitmaps[r].format = tb.format;
  if (!mips && t_mipped) {
    memcpy(GameBitmaps[r].pixels, tb.pixels, static_cast<size_t>(w) * h * 2);
  } else {
    bm_CopyBitmap(r, t);
  }
  bm_FreeBitmap(t);
  if (mips && !t_mipped) bm_GenerateMipMaps(r);
  return r;
}

}  // namespace

// ---- Block bookkeeping ----

int bm_BlockSize(int w, int h, int64_t extra) {
  if (w < 0 || h < 0 || w > 0xFFFF || h > 0xFFFF || extra < 0) return -1;
  int64_t size = static_cast<int64_t>(w) * h * 2 + extra + 2;
  return size > INT_MAX ? -1 : static_cast<int>(size);
}

int bm_LevelsInBlock(int handle) {
  const bitmap& b = GameBitmaps[handle];
  if (!b.pixels) return 0;
  int wanted = (b.flags & BF_MIPMAPPED) ? std::min(raw_mip_count(b), 32) : 1;
  int64_t block_pixels = bm_block_bytes[handle] / 2;
  int n = 0;
  while (n < wanted && bm_LevelOffset(b.width, b.height, n) + bm_LevelPixels(b.width, b.height, n) <= block_pixels) n++;
  return n;
}

void bm_UnhashBitmap(int handle) {
  int bucket = g_hash_bucket[handle];
  g_hash_bucket[handle] = -1;
  if (!g_name_hash || bucket < 0) return;
  for (hash_node** link = &g_name_hash[bucket]; *link; link = &(*link)->next) {
    if ((*link)->bm == &GameBitmaps[handle]) {
      hash_node* gone = *link;
      *link = gone->next;
      mem_Free(gone);
      return;
    }
  }
}

// ---- Table set-up ----

void bm_InitBitmaps() {
  if (g_name_hash) bm_ShutdownBitmaps();
  g_name_hash = static_cast<hash_node**>(calloc(BITMAP_HASH_SIZE, sizeof(hash_node*)));
  if (!g_name_hash) Error("Unable to allocate memory for the bitmap name hash.");
  bm_initted = true;
  for (int i = 0; i < MAX_BITMAPS; i++) {
    clear_record(i);
    g_hash_bucket[i] = -1;
  }

  // Slot 0: the error bitmap, drawn in place of any image that cannot be had.
  bm_AllocBitmap(128, 128, 0);
  bool loaded = false;
  const char* error_file = ".\\error1.bgf";
  if (counts_as_found(error_file)) {
    int t = bm_AllocLoadFileBitmap(error_file, 0, 0);
    if (t > 0) {
      bm_CopyBitmap(0, t);
      bm_FreeBitmap(t);
      loaded = true;
    }
  }
  if (!loaded) bm_MakeErrorPattern(0);

  lm_InitLightmaps();
  bump_InitBumpmaps();
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(bm_ShutdownBitmaps);
  }
}

void bm_ShutdownBitmaps() {
  if (!g_name_hash) return;
  LOG_DEBUG("Freeing all bitmap memory.");
  bm_DeleteBitmapSlot(0);
  for (int i = 0; i < MAX_BITMAPS; i++)
    while (GameBitmaps[i].ref_count > 0) bm_FreeBitmap(i);
  for (int b = 0; b < BITMAP_HASH_SIZE; b++) {
    for (hash_node* n = g_name_hash[b]; n;) {
      hash_node* next = n->next;
      mem_Free(n);
      n = next;
    }
  }
  free(g_name_hash);
  g_name_hash = nullptr;
  for (int i = 0; i < MAX_BITMAPS; i++) g_hash_bucket[i] = -1;
}

// ---- Allocation and freeing ----

int bm_AllocPixels(int handle, int width, int height, int extra_bytes) {
  if (!bm_ValidHandle(handle)) return -1;
  int size = bm_BlockSize(width, height, extra_bytes);
  if (size < 0) return -1;
  auto* block = static_cast<uint16_t*>(mem_Alloc(size));
  if (!block) return -1;
  memset(block, 0xAA, static_cast<size_t>(size));
  bitmap& b = GameBitmaps[handle];
  b.pixels = block;
  b.width = static_cast<uint16_t>(width);
  b.height = static_cast<uint16_t>(height);
  b.flags = BF_BRAND_NEW | BF_CHANGED;
  b.format = BITMAP_FORMAT_1555;
  b.mip_levels = NUM_MIP_LEVELS;
  b.cache_slot = -1;
  bm_block_bytes[handle] = size;
  return handle;
}

int bm_AllocBitmap(int width, int height, int extra_bytes) {
  if (!bm_initted) {
    LOG_ERROR("Bitmaps not initted!!!");
    return -1;
  }
  if (bm_BlockSize(width, height, extra_bytes) < 0) {
    LOG_ERROR("Can't make a bitmap of %d x %d pixels and %d more bytes.", width, height, extra_bytes);
    return -1;
  }
  int n = take_free_slot("ERROR! Couldn't find a free bitmap to alloc!");
  if (n < 0) return -1;
  if (bm_AllocPixels(n, width, height, extra_bytes) < 0) return -1;
  GameBitmaps[n].ref_count = 1;
  GameBitmaps[n].cache_slot = -1;
  return n;
}

int bm_AllocNoMemBitmap() {
  if (!bm_initted) {
    LOG_ERROR("Bitmaps not initted!!!");
    return -1;
  }
  int n = take_free_slot("Couldn't find a free bitmap to alloc!");
  if (n < 0) return -1;
  bitmap& b = GameBitmaps[n];
  b.width = 1;
  b.height = 1;
  b.ref_count = 1;
  b.flags = BF_BRAND_NEW | BF_NOT_RESIDENT | BF_CHANGED;
  return n;
}

void bm_FreeBitmap(int handle) {
  if (!bm_initted) {
    LOG_ERROR("Bitmaps not initted!!!");
    return;
  }
  if (handle == 0 || !bm_Used(handle)) return;
  if (--GameBitmaps[handle].ref_count == 0) bm_DeleteBitmapSlot(handle);
}

void bm_DeleteBitmapSlot(int handle) {
  if (!bm_ValidHandle(handle)) return;
  bm_UnhashBitmap(handle);
  bm_FreeBitmapPixels(handle);
  GameBitmaps[handle].pixels = nullptr;
  GameBitmaps[handle].ref_count = 0;
  GameBitmaps[handle].cache_slot = -1;
  slot_freed(handle);
}

void bm_FreeBitmapPixels(int handle) {
  if (!bm_ValidHandle(handle)) return;
  bitmap& b = GameBitmaps[handle];
  if (!(b.flags & BF_NOT_RESIDENT)) mem_Free(b.pixels);
  bm_block_bytes[handle] = 0;
  b.cache_slot = -1;
  b.flags |= BF_NOT_RESIDENT;
  b.pixels = nullptr;
  if (b.flags & BF_MIPMAPPED) b.flags |= BF_WANTS_MIPS;
}

// ---- Names ----

int bm_FindBitmapByName(const char* name) {
  if (!g_name_hash || !name) return -1;
  for (hash_node* n = g_name_hash[name_bucket(name)]; n; n = n->next)
    if (names_equal(n->bm->name, name)) return static_cast<int>(n->bm - GameBitmaps);
  return -1;
}

int bm_FindBitmapByFileName(const char* path) {
  if (!path) return -1;
  return bm_FindBitmapByName((base_name(path) + ".bgf").c_str());
}

namespace {

// bm_MakeUniqueName, told whether the first candidate (the base name with ".bgf") is already known
// to be free.
void make_unique_name(const char* path, char* out, bool first_is_free) {
  std::string base = base_name(path ? path : "");
  std::string name = base + ".bgf";
  // Every candidate is distinct and the table holds at most MAX_BITMAPS names, so this ends.
  if (!first_is_free)
    for (int i = 0; bm_FindBitmapByName(name.c_str()) >= 0; i++) name = base + std::to_string(i) + ".bgf";
  set_name_buffer(out, name.c_str());
}

}  // namespace

void bm_MakeUniqueName(const char* path, char* out) { make_unique_name(path, out, false); }

int bm_DetectFileType(CFILE* file, const char* name) {
  if (name && ends_with_pcx(name)) return BITMAP_FILE_PCX;
  char magic[4] = {};
  cf_ReadBytes(magic, 4, file);
  cf_Rewind(file);
  return memcmp(magic, "FORM", 4) == 0 ? BITMAP_FILE_IFF : BITMAP_FILE_TGA;
}

// ---- Loading ----

namespace {

// The first steps of every load by file name: the table must be set up and the file found (see
// resolve_file). False when the load cannot go on.
bool start_file_load(const char* filename, std::string* open_name, CFILE** opened = nullptr) {
  if (!bm_initted) {
    LOG_ERROR("Bitmaps not initted!!!");
    return false;
  }
  return filename && resolve_file(filename, open_name, opened);
}

}  // namespace

int bm_AllocLoadFileBitmap(const char* filename, int mips, int format) {
  std::string open_name;
  CFILE* file = nullptr;
  if (!start_file_load(filename, &open_name, &file)) return -1;

  char name[BITMAP_NAME_LEN] = {};
  int dup = bm_FindBitmapByFileName(open_name.c_str());
  if (dup >= 0) {
    LOG_DEBUG("Found duplicate bitmap %s.", GameBitmaps[dup].name);
    snprintf(name, sizeof name, "%s", GameBitmaps[dup].name);
  } else {
    // The duplicate search just looked the first candidate up and found nothing.
    make_unique_name(open_name.c_str(), name, true);
  }
  if (strlen(name) > MAX_LOADED_NAME) {
    LOG_FATAL("This bitmaps name is too long, try shortening it and retry!");
    cf_Close(file);
    return -1;
  }

  if (!file) file = cf_Open(open_name, "rb");
  if (!file) {
    LOG_ERROR("bm_AllocLoadFileBitmap: Can't open file named %s.", open_name.c_str());
    return 0;
  }
  // The image is read into a slot of its own first: a duplicate in use is touched only once the
  // new pixels are in hand, so a file that fails to load leaves it as it was.
  int t = read_image_file(file, open_name.c_str(), name, format);
  cf_Close(file);
  if (t < 0) {
    LOG_ERROR("Couldn't load %s.", open_name.c_str());
    return -1;
  }
  int r = fit_mip_levels(t, dup, mips);
  if (r < 0) return -1;
  if (dup >= 0) {
    GameBitmaps[dup].ref_count++;
    bm_UnhashBitmap(dup);
  }
  set_name(r, name);
  hash_bitmap(r);
  return r;
}

int bm_AllocLoadFilePrivateBitmap(const char* filename, int mips, int format) {
  std::string open_name;
  CFILE* file = nullptr;
  if (!start_file_load(filename, &open_name, &file)) return -1;
  if (!file) file = cf_Open(open_name, "rb");
  if (!file) {
    LOG_ERROR("bm_AllocLoadFilePrivateBitmap: Can't open file named %s.", open_name.c_str());
    return -1;
  }
  char name[BITMAP_NAME_LEN] = {};
  int t = read_image_file(file, open_name.c_str(), name, format);
  cf_Close(file);
  int r = t < 0 ? -1 : fit_mip_levels(t, -1, mips);
  if (r < 0) {
    LOG_ERROR("Couldn't load %s.", open_name.c_str());
    return -1;
  }
  // Named for log lines only: the slot stays out of the name hash.
  set_name(r, base_name(open_name.c_str()).c_str());
  return r;
}

int bm_AllocLoadFileNoMemBitmap(const char* filename, int mips) {
  std::string open_name;
  if (!start_file_load(filename, &open_name)) return -1;
  int dup = bm_FindBitmapByFileName(open_name.c_str());
  if (dup >= 0) {
    LOG_DEBUG("Found duplicate bitmap %s.", GameBitmaps[dup].name);
    GameBitmaps[dup].ref_count++;
    return dup;
  }
  char name[BITMAP_NAME_LEN] = {};
  bm_MakeUniqueName(open_name.c_str(), name);
  if (strlen(name) > MAX_LOADED_NAME) {
    LOG_ERROR("This bitmaps name is too long, try shortening it and retry!");
    return -1;
  }
  int n = bm_AllocNoMemBitmap();
  if (n < 0) return -1;
  set_name(n, name);
  if (mips) GameBitmaps[n].flags |= BF_WANTS_MIPS;
  return n;
}

int bm_AllocLoadBitmap(CFILE* file, int mips) {
  if (!bm_initted) {
    LOG_ERROR("Bitmaps not initted!!!");
    return -1;
  }
  if (!file) return -1;
  char name[BITMAP_NAME_LEN] = {};
  int t = bm_tga_alloc_file(file, name, 0);
  int r = t < 0 ? -1 : fit_mip_levels(t, -1, mips);
  if (r < 0) {
    LOG_ERROR("Couldn't load %s.", file->name ? file->name : "");
    return -1;
  }
  set_name(r, name);
  return r;
}

// ---- Residency and accessors ----

int bm_MakeBitmapResident(int handle) {
  if (!bm_Used(handle)) return 0;
  bitmap& b = GameBitmaps[handle];
  if (!(b.flags & BF_NOT_RESIDENT)) return 1;
  if (bm_page_in_file(handle) >= 1) {
    b.flags &= static_cast<uint8_t>(~BF_NOT_RESIDENT);
    b.flags |= BF_BRAND_NEW | BF_CHANGED;
    return 1;
  }
  LOG_ERROR("Error paging in bitmap %s!", b.name);
  return 0;
}

int bm_GetWidth(int handle, int level) {
  if (!bm_Used(handle)) return -1;
  if (!bm_MakeBitmapResident(handle)) return 0;
  const bitmap& b = GameBitmaps[handle];
  return (b.flags & BF_MIPMAPPED) ? b.width >> (level & 31) : b.width;
}

int bm_GetHeight(int handle, int level) {
  if (!bm_Used(handle)) return -1;
  if (!bm_MakeBitmapResident(handle)) return 0;
  const bitmap& b = GameBitmaps[handle];
  return (b.flags & BF_MIPMAPPED) ? b.height >> (level & 31) : b.height;
}

int bm_GetMipCount(int handle) {
  if (!bm_Used(handle)) return -1;
  bool resident = bm_MakeBitmapResident(handle) != 0;
  const bitmap& b = GameBitmaps[handle];
  if (b.mip_levels) return b.mip_levels;
  if (!resident || !(b.flags & BF_MIPMAPPED)) return 0;
  return derived_mip_count(b.width);
}

int bm_IsMipped(int handle) {
  if (!bm_Used(handle)) return -1;
  if (!bm_MakeBitmapResident(handle)) return 0;
  return (GameBitmaps[handle].flags & BF_MIPMAPPED) ? 1 : 0;
}

uint16_t* bm_GetPixels(int handle, int level) {
  if (!bm_Used(handle)) return nullptr;
  if (!bm_MakeBitmapResident(handle)) return nullptr;
  const bitmap& b = GameBitmaps[handle];
  if (level <= 0 || level >= bm_LevelsInBlock(handle)) return b.pixels;
  return b.pixels + bm_LevelOffset(b.width, b.height, level);
}

int bm_GetFormat(int handle) {
  if (!bm_Used(handle)) return -1;
  if (!bm_MakeBitmapResident(handle)) return 0;
  return GameBitmaps[handle].format;
}

int bm_GetBitDepth() { return 16; }

int bm_GetRowBytes(int handle) {
  if (!bm_ValidHandle(handle)) return 0;
  return GameBitmaps[handle].width * 2;
}

uint16_t bm_GetPixel(int handle, int x, int y) {
  if (!bm_Used(handle) || !bm_MakeBitmapResident(handle)) return 0;
  const bitmap& b = GameBitmaps[handle];
  if (!b.pixels || x < 0 || y < 0 || x >= b.width || y >= b.height) return 0;
  return b.pixels[y * b.width + x];
}

bool bm_IsPixelTransparent(int handle, int x, int y) {
  if (!bm_Used(handle) || !bm_MakeBitmapResident(handle)) return false;
  const bitmap& b = GameBitmaps[handle];
  if (!b.pixels || x < 0 || y < 0 || x >= b.width || y >= b.height) return false;
  uint16_t p = b.pixels[y * b.width + x];
  return b.format == BITMAP_FORMAT_4444 ? (p >> 12) == 0 : !(p & 0x8000);
}

int bm_CheckTransparency(int handle) {
  if (!bm_Used(handle) || !bm_MakeBitmapResident(handle)) return 0;
  bitmap& b = GameBitmaps[handle];
  if (!b.pixels) return 0;
  int n = b.width * b.height;
  for (int i = 0; i < n; i++) {
    uint16_t p = b.pixels[i];
    if (b.format == BITMAP_FORMAT_4444 ? (p >> 12) == 0 : !(p & 0x8000)) {
      b.flags |= BF_TRANSPARENT;
      return 1;
    }
  }
  return 0;
}

// ---- Pixel operations ----

void bm_ClearBitmap(int handle) {
  if (!bm_Used(handle) || !bm_MakeBitmapResident(handle)) return;
  bitmap& b = GameBitmaps[handle];
  if (b.pixels) memset(b.pixels, 0, static_cast<size_t>(b.width) * b.height * 2);
}

void bm_CopyBitmap(int dest, int src) {
  if (!bm_Used(dest) || !bm_Used(src)) return;
  if (!bm_MakeBitmapResident(dest) || !bm_MakeBitmapResident(src)) return;
  bitmap& d = GameBitmaps[dest];
  const bitmap& s = GameBitmaps[src];
  int levels = (s.flags & BF_MIPMAPPED) ? bm_GetMipCount(src) : 1;
  levels = std::min({levels, bm_LevelsInBlock(src), bm_LevelsInBlock(dest)});

  if (d.width == s.width && d.height == s.height) {
    for (int l = 0; l < levels; l++)
      memcpy(d.pixels + bm_LevelOffset(d.width, d.height, l), s.pixels + bm_LevelOffset(s.width, s.height, l),
             static_cast<size_t>(bm_LevelPixels(d.width, d.height, l)) * 2);
    return;
  }
  for (int l = 0; l < levels; l++) {
    int sw = s.width >> l, sh = s.height >> l, dw = d.width >> l, dh = d.height >> l;
    if (dw == 0 || dh == 0 || sw == 0 || sh == 0) continue;
    const uint16_t* sp = s.pixels + bm_LevelOffset(s.width, s.height, l);
    uint16_t* dp = d.pixels + bm_LevelOffset(d.width, d.height, l);
    float step_x = static_cast<float>(sw) / static_cast<float>(dw);
    float step_y = static_cast<float>(sh) / static_cast<float>(dh);
    float row = 0.0f;
    for (int y = 0; y < dh; y++, row += step_y) {
      // Accumulated positions can round up to the source's size on long runs; stay inside it.
      int sy = std::min(static_cast<int>(row), sh - 1);
      const uint16_t* srow = sp + static_cast<int64_t>(sy) * sw;
      float col = 0.0f;
      for (int x = 0; x < dw; x++, col += step_x)
        dp[static_cast<int64_t>(y) * dw + x] = srow[std::min(static_cast<int>(col), sw - 1)];
    }
  }
  d.flags |= BF_CHANGED;
}

void bm_MakeMipLevel(const uint16_t* src, int src_width, int width, int height, int format, uint16_t* out) {
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      const uint16_t* p0 = src + static_cast<int64_t>(2 * y) * src_width + 2 * x;
      uint16_t q[4] = {p0[0], p0[1], p0[src_width], p0[src_width + 1]};
      uint16_t result = 0;
      if (format == BITMAP_FORMAT_1555) {
        int transparent = 0, r = 0, g = 0, b = 0;
        for (uint16_t p : q) {
          if (!(p & 0x8000)) {
            transparent++;
            continue;
          }
          r += (p >> 10) & 0x1f;
          g += (p >> 5) & 0x1f;
          b += p & 0x1f;
        }
        if (transparent < 3) result = static_cast<uint16_t>(0x8000 | (r / 4) << 10 | (g / 4) << 5 | (b / 4));
      } else if (format == BITMAP_FORMAT_4444) {
        int sum[4] = {};
        for (uint16_t p : q)
          for (int k = 0; k < 4; k++) sum[k] += (p >> (4 * k)) & 0xf;
        for (int k = 0; k < 4; k++) result = static_cast<uint16_t>(result | (sum[k] / 4) << (4 * k));
      }
      out[static_cast<int64_t>(y) * width + x] = result;
    }
  }
}

void bm_GenerateMipMaps(int handle) {
  if (!bm_Used(handle) || !bm_MakeBitmapResident(handle)) return;
  bitmap& b = GameBitmaps[handle];
  b.flags |= BF_MIPMAPPED;
  int levels = bm_LevelsInBlock(handle);
  for (int l = 1; l < levels; l++) {
    int cw = b.width >> l, ch = b.height >> l;
    if (cw == 0 || ch == 0) continue;
    bm_MakeMipLevel(b.pixels + bm_LevelOffset(b.width, b.height, l - 1), b.width >> (l - 1), cw, ch, b.format,
                    b.pixels + bm_LevelOffset(b.width, b.height, l));
  }
}

void bm_ResizeBitmap(int handle, int width, int height) {
  if (!bm_Used(handle) || !bm_MakeBitmapResident(handle)) return;
  bool mipped = (GameBitmaps[handle].flags & BF_MIPMAPPED) != 0;
  int t = bm_AllocBitmap(width, height, mipped ? static_cast<int>(bm_MipExtraBytes(width, height)) : 0);
  if (t < 0) return;
  bitmap& tb = GameBitmaps[t];
  if (mipped) tb.flags |= BF_MIPMAPPED;
  if (GameBitmaps[handle].format == BITMAP_FORMAT_4444) tb.format = BITMAP_FORMAT_4444;
  bm_CopyBitmap(t, handle);

  bitmap& b = GameBitmaps[handle];
  mem_Free(b.pixels);
  b.pixels = tb.pixels;
  bm_block_bytes[handle] = bm_block_bytes[t];
  b.width = static_cast<uint16_t>(width);
  b.height = static_cast<uint16_t>(height);
  // A new block of another size: the renderer must make a new texture, as for any allocation.
  b.flags |= BF_BRAND_NEW | BF_CHANGED;
  b.cache_slot = -1;
  tb.pixels = nullptr;
  bm_block_bytes[t] = 0;
  tb.ref_count = 0;
  slot_freed(t);
}

int bm_ChunkPieceSize(int width, int height) {
  const int smaller = std::min(width, height);
  return smaller <= 32 ? 32 : smaller <= 64 ? 64 : 128;
}

bool bm_SplitIntoChunks(int handle, chunked_bitmap* out) {
  if (!out || !bm_Used(handle) || !bm_MakeBitmapResident(handle)) return false;
  int w = GameBitmaps[handle].width, h = GameBitmaps[handle].height;
  int size = bm_ChunkPieceSize(w, h);
  int across = (w + size - 1) / size, down = (h + size - 1) / size;
  auto* pieces = static_cast<int32_t*>(mem_Alloc(std::max(1, across * down) * static_cast<int>(sizeof(int32_t))));
  if (!pieces) return false;
  for (int i = 0; i < across * down; i++) {
    pieces[i] = bm_AllocBitmap(size, size, 0);
    if (pieces[i] < 0) {
      for (int k = 0; k < i; k++) bm_FreeBitmap(pieces[k]);
      mem_Free(pieces);
      return false;
    }
    bm_ClearBitmap(pieces[i]);
  }
  const uint16_t* src = GameBitmaps[handle].pixels;
  for (int i = 0; i < down; i++) {
    int rows = std::min(size, h - i * size);
    for (int j = 0; j < across; j++) {
      int cols = std::min(size, w - j * size);
      uint16_t* dst = GameBitmaps[pieces[i * across + j]].pixels;
      for (int r = 0; r < rows; r++)
        memcpy(dst + r * size, src + static_cast<int64_t>(i * size + r) * w + j * size, static_cast<size_t>(cols) * 2);
    }
  }
  out->width = w;
  out->height = h;
  out->pieces_across = across;
  out->pieces_down = down;
  out->pieces = pieces;
  return true;
}

void bm_FreeChunkedBitmap(chunked_bitmap* chunks) {
  if (!chunks || !chunks->pieces) return;
  for (int i = 0; i < chunks->pieces_down * chunks->pieces_across; i++) bm_FreeBitmap(chunks->pieces[i]);
  mem_Free(chunks->pieces);
  chunks->pieces = nullptr;
}

void bm_MakeErrorPattern(int handle) {
  if (!bm_Used(handle) || !bm_MakeBitmapResident(handle)) return;
  bitmap& b = GameBitmaps[handle];
  int levels = bm_LevelsInBlock(handle);
  for (int l = 0; l < levels; l++) {
    uint16_t* p = b.pixels + bm_LevelOffset(b.width, b.height, l);
    int64_t n = bm_LevelPixels(b.width, b.height, l);
    for (int64_t i = 0; i < n; i++) p[i] = static_cast<uint16_t>(0x8000 | game_rand());
  }
}
