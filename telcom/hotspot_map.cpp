// Hot-spot maps: the TGA reader of the console picture, the extraction of hot spots and windows from
// its alpha channel, the HSM file's writer and its checked reader with the corner bitmaps.
#include "telcom/hotspot_map.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/bitmap.h"
#include "files/cfile.h"
#include "platform/lockfile.h"
#include "platform/log.h"
#include "platform/user_file.h"
#include "tables/manage.h"

namespace {

// Count of the 32-bit values saved for a window, which makes 48 bytes ahead of its masks. It must
// match the fields WindowInts covers.
constexpr int HSM_WINDOW_INTS = 12;
constexpr int HSM_MAX_WINDOWS = HSM_NOTHING - 1 - HSM_FIRST_WINDOW_CODE;  // codes 128 .. 253

// The bytes of an open file after its position.
int64_t BytesLeft(CFILE* f) { return static_cast<int64_t>(cf_GetLength(f)) - cf_Tell(f); }

// Writes the low byte first whatever the machine's byte order: 300 becomes 44, 1, 0, 0. Going
// through the unsigned type gives negative values, such as the -1 of an absent corner, their fixed
// four bytes.
void PutInt32(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Treats the record as an array starting at x0, so the twelve coordinates must stay next to each
// other in the struct. Their order is also the order in the file: moving one would make existing
// maps read wrongly.
int32_t* WindowInts(HSMWindow& w) { return &w.x0; }
const int32_t* WindowInts(const HSMWindow& w) { return &w.x0; }

// The mask of one corner, cut from the alpha bytes: 1 where a marker lies.
std::vector<uint8_t> BuildMask(const uint8_t* alpha, int width, const HSMWindow& w, int corner) {
  // The rectangle has to lie inside the picture the alpha bytes belong to. A corner without area
  // gives an empty mask.
  const int cw = static_cast<int>(hsm_CornerWidth(w, corner)), ch = static_cast<int>(hsm_CornerHeight(w, corner));
  if (cw <= 0 || ch <= 0) return {};
  const int x0 = hsm_CornerX(w, corner), y0 = hsm_CornerY(w, corner);
  std::vector<uint8_t> mask(static_cast<size_t>(cw) * ch);
  for (int y = 0; y < ch; y++)
    for (int x = 0; x < cw; x++)
      mask[static_cast<size_t>(y) * cw + x] =
          alpha[static_cast<size_t>(y0 + y) * width + x0 + x] == HSM_CORNER_MARKER ? 1 : 0;
  return mask;
}

// The size of the picture a map is read against: the console bitmap's, else the largest picture.
void ConsoleSize(int console, int* width, int* height) {
  *width = HSM_MAX_WIDTH;
  *height = HSM_MAX_HEIGHT;
  // A negative handle means there is no console picture, and the largest size stays in force.
  if (console < 0) return;
  const int w = bm_GetWidth(console), h = bm_GetHeight(console);
  if (w > 0 && h > 0) {
    *width = w;
    *height = h;
  }
}

// Reads the layout menutga_HotSpotMapBytes writes: a count byte, the hot spots with their runs,
// the window count, then each window with its masks. On false the two maps may be half filled, and
// the caller has to empty them.
bool ReadMapBody(CFILE* f, int pic_w, int pic_h, HotSpotMap* map, WindowMap* windows) {
  if (BytesLeft(f) < 1) return false;
  // The count is a signed byte, so a map holds at most 127 hot spots; bytes from 128 up come out
  // negative and are refused.
  const int8_t count = static_cast<int8_t>(cf_ReadUInt8(f));
  if (count < 0) return false;
  map->count = count;
  map->hotspots.resize(static_cast<size_t>(count));
  for (HotSpot& h : map->hotspots) {
    if (BytesLeft(f) < 8) return false;
    h.first_scanline = cf_ReadInt32(f);
    h.scanline_count = cf_ReadInt32(f);
    // A run takes 8 bytes, so 100 rows need 800. Comparing with the rest of the file before the
    // resize keeps a damaged count from asking for a huge amount of memory.
    if (h.scanline_count < 0 || static_cast<int64_t>(h.scanline_count) * 8 > BytesLeft(f)) return false;
    h.runs.resize(static_cast<size_t>(h.scanline_count));
    for (HotSpotRun& r : h.runs) {
      r.start_x = std::clamp(cf_ReadInt32(f), 0, pic_w - 1);
      r.end_x = std::clamp(cf_ReadInt32(f), 0, pic_w - 1);
    }
    // The rows stay inside the picture: a band that would run past its bottom loses those rows.
    h.first_scanline = std::clamp(h.first_scanline, 0, pic_h - 1);
    // Cut only after the runs have been read, so that the file stands at the next hot spot. In a
    // picture 480 high, a band of 20 rows from row 470 keeps 10, and count and runs stay equal.
    if (h.scanline_count > pic_h - h.first_scanline) {
      h.scanline_count = pic_h - h.first_scanline;
      h.runs.resize(static_cast<size_t>(h.scanline_count));
    }
  }
  if (BytesLeft(f) < 4) return false;
  const int32_t window_count = cf_ReadInt32(f);
  // The limit is the number of window codes the alpha channel can hold. The size test covers the
  // 48 bytes of each window but not yet the masks.
  if (window_count < 0 || window_count > HSM_MAX_WINDOWS ||
      static_cast<int64_t>(window_count) * HSM_WINDOW_INTS * 4 > BytesLeft(f))
    return false;
  LOG_DEBUG("Loading hotspotmap %s Contains: (%d hotspots) (%d Windows)", HSM_FILE_NAME, map->count, window_count);
  windows->count = window_count;
  windows->windows.resize(static_cast<size_t>(window_count));
  for (HSMWindow& w : windows->windows) {
    // Asked again for each window, since the masks of the windows before it have used up bytes the
    // first test counted.
    if (BytesLeft(f) < HSM_WINDOW_INTS * 4) return false;
    int32_t* v = WindowInts(w);
    for (int i = 0; i < HSM_WINDOW_INTS; i++) v[i] = cf_ReadInt32(f);
    for (int c = 0; c < HSM_CORNERS; c++) {
      // A mask is in the file only for a corner that exists, so writer and reader must agree on
      // hsm_HasCorner or the rest of the file is read out of step.
      if (!hsm_HasCorner(w, c)) continue;
      const int64_t cw = hsm_CornerWidth(w, c), ch = hsm_CornerHeight(w, c);
      const int64_t cx = hsm_CornerX(w, c), cy = hsm_CornerY(w, c);
      // The corner must lie inside the picture it is cut from.
      if (cw < 0 || ch < 0 || cx < 0 || cy < 0 || cx + cw > pic_w || cy + ch > pic_h) return false;
      // Width times height is the mask's size in bytes, one for each pixel; it is compared in 64
      // bits before it is narrowed for the resize and the read.
      if (cw * ch > BytesLeft(f)) return false;
      w.masks[c].resize(static_cast<size_t>(cw * ch));
      if (!w.masks[c].empty() && cf_ReadBytes(w.masks[c].data(), static_cast<int>(w.masks[c].size()), f) !=
                                     static_cast<int>(w.masks[c].size()))
        return false;
      for (uint8_t& b : w.masks[c]) b = b ? 1 : 0;
    }
    // What no mask depends on is clipped to the picture.
    w.x0 = std::clamp(w.x0, -1, pic_w - 1);
    // A lower limit of -1 keeps the value that CreateWindowMap takes as a window not met yet.
    w.y0 = std::clamp(w.y0, -1, pic_h - 1);
    w.width = std::clamp(w.width, -1, pic_w);
    w.height = std::clamp(w.height, -1, pic_h);
    // Where a corner exists, the test above has already held its edges to the picture, so clipping
    // does not change them and the masks still match their rectangles.
    for (int32_t* x : {&w.left_min_x, &w.left_max_x, &w.right_min_x, &w.right_max_x}) *x = std::clamp(*x, 0, pic_w);
    // The -1 has to survive here, because hsm_HasCorner reads it as an absent corner.
    for (int32_t* y : {&w.top_first_row, &w.bottom_first_row}) *y = std::clamp(*y, -1, pic_h);
    for (int32_t* y : {&w.top_last_row, &w.bottom_last_row}) *y = std::clamp(*y, 0, pic_h);
  }
  return true;
}

}  // namespace

// In 64 bits: a map read from a file may hold any two 32-bit ends.
int64_t hsm_CornerWidth(const HSMWindow& w, int corner) {
  // The four corners share eight edges: both left ones have the same columns, and both top ones
  // the same rows.
  const bool left = corner == HSM_LEFT_TOP || corner == HSM_LEFT_BOTTOM;
  return left ? int64_t{w.left_max_x} - w.left_min_x : int64_t{w.right_max_x} - w.right_min_x;
}

// As with the width, the result is negative when the last row lies before the first; callers test
// for that before using it as a size.
int64_t hsm_CornerHeight(const HSMWindow& w, int corner) {
  const bool top = corner == HSM_LEFT_TOP || corner == HSM_RIGHT_TOP;
  return top ? int64_t{w.top_last_row} - w.top_first_row : int64_t{w.bottom_last_row} - w.bottom_first_row;
}

int hsm_CornerX(const HSMWindow& w, int corner) {
  return corner == HSM_LEFT_TOP || corner == HSM_LEFT_BOTTOM ? w.left_min_x : w.right_min_x;
}

int hsm_CornerY(const HSMWindow& w, int corner) {
  return corner == HSM_LEFT_TOP || corner == HSM_RIGHT_TOP ? w.top_first_row : w.bottom_first_row;
}

bool hsm_HasCorner(const HSMWindow& w, int corner) {
  // Only the first row is asked, so the two top corners exist together or not at all, and likewise
  // the two bottom ones.
  return (corner == HSM_LEFT_TOP || corner == HSM_RIGHT_TOP) ? w.top_first_row != -1 : w.bottom_first_row != -1;
}

// ---- Reading the map ----

bool menutga_ReadHotSpotMap(CFILE* file, int console, HotSpotMap* map, WindowMap* windows) {
  // Emptying the maps first also frees the corner bitmaps of an earlier load, whose handles would
  // otherwise be lost.
  FreeHotSpotMapInternals(map);
  menutga_FreeWindowMap(windows);
  int pic_w, pic_h;
  ConsoleSize(console, &pic_w, &pic_h);
  bool ok = false;
  try {
    ok = ReadMapBody(file, pic_w, pic_h, map, windows);
  } catch (cfile_error*) {
    ok = false;
  }
  if (!ok) {
    LOG_WARNING("%s is damaged; the TelCom goes without its hot spots", HSM_FILE_NAME);
    // Whatever was read before the damage is dropped, so the caller gets either a whole map or an
    // empty one.
    FreeHotSpotMapInternals(map);
    menutga_FreeWindowMap(windows);
    return false;
  }
  // Corner bitmaps are cut from the console picture, so without its pixels the windows are kept
  // but get none.
  const bool have_console = console >= 0 && bm_GetPixels(console) != nullptr;
  for (HSMWindow& w : windows->windows) {
    for (int c = 0; c < HSM_CORNERS; c++) {
      // The casts lose nothing, as ReadMapBody has held the edges to the picture.
      const int cw = static_cast<int>(hsm_CornerWidth(w, c)), ch = static_cast<int>(hsm_CornerHeight(w, c));
      if (have_console && hsm_HasCorner(w, c) && cw > 0 && ch > 0) {
        const int corner = bm_AllocBitmap(cw, ch, 0);
        if (corner >= 0) {
          const int x = hsm_CornerX(w, c), y = hsm_CornerY(w, c);
          menutga_CopyCorner(corner, console, w.masks[c].data(), x, y, x + cw, y + ch);
        }
        // A failed allocation stores its negative handle; menutga_FreeWindowMap frees only handles
        // above 0.
        w.corner_bitmaps[c] = corner;
      }
      // The swap gives the memory back at once, as the masks are needed only for the copy above. A
      // map read here therefore no longer has them, and writing it out again would put zeros in
      // their place.
      std::vector<uint8_t>().swap(w.masks[c]);
    }
  }
  return true;
}

void menutga_LoadHotSpotMap(int console, const char* name, HotSpotMap* map, WindowMap* windows,
                            const std::vector<uint8_t>* converted) {
  (void)name;
  FreeHotSpotMapInternals(map);
  menutga_FreeWindowMap(windows);
  // The file is preferred; the bytes menutga_ConvertTGAtoHSM handed over are used only when it
  // cannot be opened. With neither, the maps stay empty.
  cfile_guard f{cf_Open(HSM_FILE_NAME, "rb")};
  if (!f && converted && !converted->empty())
    f.reset(cf_OpenMemory(converted->data(), static_cast<int>(converted->size()), HSM_FILE_NAME));
  if (!f) return;
  menutga_ReadHotSpotMap(f.get(), console, map, windows);
}

void FreeHotSpotMapInternals(HotSpotMap* map) {
  LOG_VERBOSE("Freeing HSM internals");
  // Clearing alone would keep the vector's storage, hence the request to shrink it.
  map->hotspots.clear();
  map->hotspots.shrink_to_fit();
  map->count = 0;
}

void menutga_FreeWindowMap(WindowMap* windows) {
  // The bitmaps have to go before the records, since the records hold the only handles this code
  // has to them.
  for (HSMWindow& w : windows->windows)
    for (int c = 0; c < HSM_CORNERS; c++)
      if (w.corner_bitmaps[c] > 0) bm_FreeBitmap(w.corner_bitmaps[c]);
  windows->windows.clear();
  windows->windows.shrink_to_fit();
  windows->count = 0;
}

// Copies the console pixels where the mask is 0 and leaves the marked ones clear. The end
// coordinates are exclusive, and the mask has x_to - x_from bytes to a row.
void menutga_CopyCorner(int corner, int console, const uint8_t* mask, int x_from, int y_from, int x_to, int y_to) {
  bm_ClearBitmap(corner);
  const uint16_t* src = bm_GetPixels(console);
  uint16_t* dst = bm_GetPixels(corner);
  if (!src || !dst) return;
  const int src_w = bm_GetWidth(console), src_h = bm_GetHeight(console);
  const int dst_w = bm_GetWidth(corner), dst_h = bm_GetHeight(corner);
  for (int y = y_from; y < y_to; y++)
    for (int x = x_from; x < x_to; x++) {
      // The position inside the corner serves the mask and the target, while x and y address the
      // console picture. Pixels outside either bitmap are left out.
      const int cx = x - x_from, cy = y - y_from;
      if (x < 0 || y < 0 || x >= src_w || y >= src_h || cx >= dst_w || cy >= dst_h) continue;
      if (mask[static_cast<size_t>(cy) * (x_to - x_from) + cx] == 0)
        dst[static_cast<size_t>(cy) * dst_w + cx] = src[static_cast<size_t>(y) * src_w + x];
    }
}

// ---- The TGA reader ----

int menutga_ReadTGA(CFILE* f, std::vector<uint8_t>* alpha, int* width, int* height) {
  // The outputs are reset first, so a refused file leaves no alpha bytes from an earlier call. The
  // result is a bitmap handle that the caller must free, or -1.
  alpha->clear();
  *width = *height = 0;
  try {
    // A TGA header has 18 bytes; with them known to be there, the fields can be read in order.
    if (BytesLeft(f) < 18) {
      LOG_DEBUG("menutga: Can't read this type of TGA.");
      return -1;
    }
    const int id_length = cf_ReadUInt8(f);
    const int map_type = cf_ReadUInt8(f);
    const int image_type = cf_ReadUInt8(f);
    // Only uncompressed true-colour images without a colour map are taken.
    if (map_type != 0 || image_type != 2) {
      LOG_DEBUG("menutga: Can't read this type of TGA.");
      return -1;
    }
    // Colour map description and image origin, which are not needed here.
    uint8_t skip[9];
    cf_ReadBytes(skip, 9, f);
    // The sizes are unsigned 16-bit fields; without the cast a width of 40000 would turn negative.
    const int w = static_cast<uint16_t>(cf_ReadInt16(f));
    const int h = static_cast<uint16_t>(cf_ReadInt16(f));
    *width = w;
    *height = h;
    const int depth = cf_ReadUInt8(f);
    if (depth != 32) {
      LOG_DEBUG("menutga: This file has a pixsize of field of %d, it should be 32. ", depth);
      return -1;
    }
    const int descriptor = cf_ReadUInt8(f);
    // The low four bits give the number of alpha bits in a pixel, and the hot spots need full
    // alpha bytes.
    if ((descriptor & 0x0F) != 8) {
      LOG_DEBUG("menutga: Descriptor field & 0x0F must be 8, but this is %d.", descriptor & 0x0F);
      return -1;
    }
    // Sizes come from outside: the map holds at most 640 x 480, and the file must hold every pixel
    // before anything is allocated.
    if (w == 0 || h == 0 || w > HSM_MAX_WIDTH || h > HSM_MAX_HEIGHT) {
      LOG_DEBUG("menutga: An image of %d x %d does not fit 640 x 480.", w, h);
      return -1;
    }
    if (BytesLeft(f) < id_length + static_cast<int64_t>(w) * h * 4) {
      LOG_DEBUG("menutga: The file is shorter than its %d x %d pixels.", w, h);
      return -1;
    }
    if (id_length) {
      // The id length is a single byte, so at most 255 bytes are read. They are passed over to
      // reach the pixels.
      uint8_t id[256];
      cf_ReadBytes(id, id_length, f);
    }
    const int handle = bm_AllocBitmap(w, h, 0);
    if (handle < 0) {
      LOG_FATAL("menutga: Failed to allocate memory.");
      return -1;
    }
    uint16_t* pixels = bm_GetPixels(handle);
    alpha->resize(static_cast<size_t>(w) * h);
    // Bit 5 of the descriptor says that the first row in the file is the top one. Otherwise the
    // rows come from the bottom up, and row 0 of a picture 480 high goes to row 479.
    const bool top_down = descriptor & 0x20;
    std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
    for (int i = 0; i < h; i++) {
      cf_ReadBytes(row.data(), static_cast<int>(row.size()), f);
      const size_t y = static_cast<size_t>(top_down ? i : h - 1 - i);
      uint16_t* out = pixels + y * w;
      uint8_t* a = alpha->data() + y * w;
      for (int x = 0; x < w; x++) {
        // The four bytes of a pixel are blue, green, red and alpha, in that order.
        const uint8_t* p = &row[static_cast<size_t>(x) * 4];
        a[x] = p[3];
        // Alpha 0 becomes a transparent pixel; other values only set the opaque bit, as the alpha
        // itself is kept in its own array. Red 255, green 128 and blue 0 give 0xFE00.
        out[x] = p[3] == 0 ? 0 : static_cast<uint16_t>(0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
      }
    }
    return handle;
  } catch (cfile_error*) {
    LOG_DEBUG("menutga: Can't read this type of TGA.");
    alpha->clear();
    return -1;
  }
}

// Reads the source picture from its fixed name. A missing file gives -1 like an unreadable one.
int menutga_alloc_file(std::vector<uint8_t>* alpha, int* width, int* height) {
  alpha->clear();
  *width = *height = 0;
  if (!cf_Exists(HSM_SOURCE_IMAGE)) return -1;
  cfile_guard f{cf_Open(HSM_SOURCE_IMAGE, "rb")};
  if (!f) return -1;
  return menutga_ReadTGA(f.get(), alpha, width, height);
}

// ---- Extraction ----

int CreateHotSpotMap(const uint8_t* alpha, int width, int height, HotSpotMap* map) {
  // The alpha byte of a pixel says what it belongs to: values below 127 are hot spots, those from
  // 128 up to the corner marker are windows. Returns the number of windows, or -1 when no map can
  // be made.
  FreeHotSpotMapInternals(map);
  if (width <= 0 || height <= 0 || width > HSM_MAX_WIDTH || height > HSM_MAX_HEIGHT) return -1;
  bool present[256] = {};
  const size_t pixels = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < pixels; i++) present[alpha[i]] = true;
  // A hot spot's index is its alpha value, so the count is the highest value plus one: values 0, 1
  // and 4 give five hot spots, with 2 and 3 empty.
  int count = 0;
  for (int v = 0; v < HSM_FIRST_WINDOW_CODE; v++)
    if (present[v]) count = v + 1;
  int window_codes = 0, highest_window = -1;
  for (int v = HSM_FIRST_WINDOW_CODE; v < HSM_CORNER_MARKER; v++)
    if (present[v]) {
      window_codes++;
      highest_window = v - HSM_FIRST_WINDOW_CODE;
    }
  if (present[HSM_FIRST_WINDOW_CODE - 1]) {
    LOG_DEBUG("menutga: Alpha 127 is used; at most 127 hot spots (0 to 126) fit a map.");
    return -1;
  }
  // Windows are indexed by code, so gaps are refused: codes 128, 129 and 131 give a highest index
  // of 3 but only three codes.
  if (highest_window + 1 != window_codes) {
    LOG_DEBUG("menutga: The window codes are not consecutive from 128.");
    return -1;
  }
  // Fits the signed byte, because value 127 was refused above and the count is at most 127.
  map->count = static_cast<int8_t>(count);
  // A picture without hot spots yields no map, even when it has windows.
  if (count == 0) return -1;
  map->hotspots.resize(static_cast<size_t>(count));
  // A used hot spot starts below the last possible row, so that the first pixel found sets its
  // minimum.
  for (int v = 0; v < count; v++) map->hotspots[v].first_scanline = present[v] ? HSM_MAX_HEIGHT : 0;

  // One band per hot spot from its first row, rows counted as they change: a hot spot with a gap in
  // its rows leaves its last rows in the table, where the next hot spot on those rows takes them in.
  HotSpotRun rows[HSM_MAX_HEIGHT];
  // Start beyond the right edge and end at 0 form the empty run, which the first pixel replaces in
  // the minimum and maximum below.
  for (HotSpotRun& r : rows) r = {HSM_MAX_WIDTH, 0};
  for (int v = 0; v < count; v++) {
    if (!present[v]) continue;
    HotSpot& h = map->hotspots[v];
    int last_row = -1;
    for (int y = 0; y < height; y++) {
      const uint8_t* line = alpha + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; x++) {
        if (line[x] != v) continue;
        // Counts a row at its first pixel only; further pixels in it just widen the run.
        if (y != last_row) h.scanline_count++;
        h.first_scanline = std::min(h.first_scanline, y);
        // A run reaches from the leftmost to the rightmost pixel of the row, and takes in what
        // lies between them.
        rows[y].start_x = std::min(rows[y].start_x, x);
        rows[y].end_x = std::max(rows[y].end_x, x);
        last_row = y;
      }
    }
    if (h.scanline_count) {
      // A hot spot on rows 10, 11 and 13 counts three rows, so rows 10 to 12 are stored and
      // cleared, and row 13 stays in the table.
      h.runs.assign(rows + h.first_scanline, rows + h.first_scanline + h.scanline_count);
      for (int y = h.first_scanline; y < h.first_scanline + h.scanline_count; y++) rows[y] = {HSM_MAX_WIDTH, 0};
    }
  }
  LOG_DEBUG("Hunting down empty hotspots....");
  for (int v = 0; v < count; v++)
    if (!present[v]) {
      LOG_DEBUG("Notice: HotSpot %d is empty", v);
      map->hotspots[v] = HotSpot{};
    }
  LOG_DEBUG("Finding window count...");
  LOG_DEBUG("%d windows found", window_codes);
  return window_codes;
}

// Measures the windows in one pass, from top to bottom and left to right. windows->count is an
// input and must be set to the number CreateHotSpotMap returned.
void CreateWindowMap(const uint8_t* alpha, int width, int height, WindowMap* windows) {
  LOG_DEBUG("Processing %d windows", windows->count);
  windows->windows.assign(static_cast<size_t>(std::max(windows->count, 0)), HSMWindow{});
  const int count = static_cast<int>(windows->windows.size());
  for (int y = 0; y < height; y++) {
    // Reset on each row: a corner marker belongs to the window whose code was last met to its left
    // in the same row, and a marker with none before it is ignored.
    HSMWindow* current = nullptr;
    const uint8_t* line = alpha + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; x++) {
      const int a = line[x];
      if (a < HSM_FIRST_WINDOW_CODE || a == HSM_NOTHING) continue;
      if (a != HSM_CORNER_MARKER) {
        const int n = a - HSM_FIRST_WINDOW_CODE;
        current = n < count ? &windows->windows[n] : nullptr;
        if (!current) continue;
        // The first pixel met in reading order becomes the origin, so x0 is the leftmost pixel of
        // the window's top row.
        if (current->x0 == -1) {
          current->x0 = x;
          current->y0 = y;
        }
        // The width is the distance to the farthest pixel, not a count: from x0 = 10 to a last
        // pixel at 50 it is 40.
        if (current->x0 < x) current->width = std::max(current->width, x - current->x0);
        if (current->y0 < y) current->height = std::max(current->height, y - current->y0);
        continue;
      }
      if (!current) continue;
      HSMWindow& w = *current;
      // The first marker of a window is taken as part of its left top corner.
      if (w.top_first_row == -1) {
        w.on_left_side = 1;
        w.on_top_side = 1;
      } else {
        // A marker next to or within the known left columns, or top rows, still belongs to that
        // side. With left_max_x at 14, one at 15 widens the left corner, and one at 16 or beyond
        // counts as right.
        w.on_left_side = w.left_max_x >= x - 1;
        w.on_top_side = w.top_last_row >= y - 1;
      }
      if (w.top_first_row == -1 && w.on_top_side) w.top_first_row = w.top_last_row = y;
      if (w.bottom_first_row == -1 && !w.on_top_side) w.bottom_first_row = w.bottom_last_row = y;
      if (w.on_top_side)
        w.top_last_row = std::max(w.top_last_row, y);
      else
        w.bottom_last_row = std::max(w.bottom_last_row, y);
      if (w.on_left_side) {
        w.left_min_x = std::min(w.left_min_x, x);
        w.left_max_x = std::max(w.left_max_x, x);
      } else {
        w.right_min_x = std::min(w.right_min_x, x);
        w.right_max_x = std::max(w.right_max_x, x);
      }
    }
  }
  for (int i = 0; i < count; i++) {
    HSMWindow& w = windows->windows[i];
    // The masks are cut after the scan, because the edges are final only then.
    for (int c = 0; c < HSM_CORNERS; c++)
      if (hsm_HasCorner(w, c)) w.masks[c] = BuildMask(alpha, width, w, c);
    LOG_DEBUG("Window #%d: Left/Top=(%d,%d) Width=%d Height=%d", i, w.x0, w.y0, w.width, w.height);
    LOG_DEBUG("---L.T. (%d,%d)->(%d,%d)", w.left_min_x, w.top_first_row, w.left_max_x, w.top_last_row);
    LOG_DEBUG("---R.T. (%d,%d)->(%d,%d)", w.right_min_x, w.top_first_row, w.right_max_x, w.top_last_row);
    LOG_DEBUG("---L.B. (%d,%d)->(%d,%d)", w.left_min_x, w.bottom_first_row, w.left_max_x, w.bottom_last_row);
    LOG_DEBUG("---R.B. (%d,%d)->(%d,%d)", w.right_min_x, w.bottom_first_row, w.right_max_x, w.bottom_last_row);
  }
}

// Has to be asked before a map is written: ReadMapBody refuses a file in which an existing corner
// has a negative size.
bool menutga_CornersFit(const WindowMap& windows) {
  for (const HSMWindow& w : windows.windows)
    for (int c = 0; c < HSM_CORNERS; c++)
      if (hsm_HasCorner(w, c) && (hsm_CornerWidth(w, c) < 0 || hsm_CornerHeight(w, c) < 0)) return false;
  return true;
}

// ---- Writing ----

std::vector<uint8_t> menutga_HotSpotMapBytes(const HotSpotMap& map, const WindowMap& windows) {
  // Counterpart of ReadMapBody; a change to the layout has to be made in both.
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(map.count));
  for (int i = 0; i < map.count && i < static_cast<int>(map.hotspots.size()); i++) {
    const HotSpot& h = map.hotspots[i];
    PutInt32(out, h.first_scanline);
    // Writes the size of the run list, not scanline_count, so that the number always matches the
    // runs that follow.
    PutInt32(out, static_cast<int32_t>(h.runs.size()));
    for (const HotSpotRun& r : h.runs) {
      PutInt32(out, r.start_x);
      PutInt32(out, r.end_x);
    }
  }
  PutInt32(out, static_cast<int32_t>(windows.windows.size()));
  for (const HSMWindow& w : windows.windows) {
    const int32_t* v = WindowInts(w);
    for (int i = 0; i < HSM_WINDOW_INTS; i++) PutInt32(out, v[i]);
    for (int c = 0; c < HSM_CORNERS; c++)
      if (hsm_HasCorner(w, c)) {
        // A mask is as large as its rectangle, whatever the record holds.
        const size_t size = static_cast<size_t>(std::max(hsm_CornerWidth(w, c), int64_t{0}) *
                                                std::max(hsm_CornerHeight(w, c), int64_t{0}));
        // Missing mask bytes are filled with 0, which keeps the reader in step.
        for (size_t i = 0; i < size; i++) out.push_back(i < w.masks[c].size() ? w.masks[c][i] : 0);
      }
  }
  return out;
}

// False means that the file could not be written; the maps themselves are not changed.
bool menutga_SaveHotSpotMap(const char* path, const HotSpotMap& map, const WindowMap& windows) {
  LOG_DEBUG("Saving HotSpotMap %s", path);
  LOG_DEBUG("Number of HotSpots=%d", map.count);
  const std::vector<uint8_t> bytes = menutga_HotSpotMapBytes(map, windows);
  const int r = uf_WriteFile(path, bytes.data(), bytes.size(), false);
  if (r != UF_OK) {
    LOG_WARNING("Couldn't save the hot-spot map %s (%d)", path, r);
    return false;
  }
  return true;
}

std::string menutga_DumpText(const HotSpotMap& map) {
  std::string out;
  char line[96];
  // snprintf returns the length it wanted, which may exceed the buffer, or a negative number on
  // error. Held to 0-95, only characters really in the line are appended.
  auto put = [&](int n) {
    out.append(line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof(line)) - 1)));
    out += "\r\n";
  };
  put(std::snprintf(line, sizeof(line), "Number of HotSpots = %d", map.count));
  for (int i = 0; i < map.count && i < static_cast<int>(map.hotspots.size()); i++) {
    const HotSpot& h = map.hotspots[i];
    put(std::snprintf(line, sizeof(line), "\n-%d-Scanlines = %d", i, h.scanline_count));
    // A run carries no row of its own; it is the band's first row plus its index, so run 2 of a
    // band from row 10 is row 12.
    for (size_t j = 0; j < h.runs.size(); j++)
      put(std::snprintf(line, sizeof(line), "----Y=%d StartX=%d EndX=%d", h.first_scanline + static_cast<int>(j),
                        h.runs[j].start_x, h.runs[j].end_x));
  }
  return out;
}

bool menutga_DumpHotSpotMap(const HotSpotMap& map) {
  std::error_code ec;
  // Without a temporary directory there is no dump, and the result is false.
  const std::filesystem::path dir = ddio_UserTempDirectory(ec);
  if (ec || dir.empty()) return false;
  const std::string text = menutga_DumpText(map);
  return uf_WriteFile((dir / HSM_DUMP_NAME).string(), text.data(), text.size(), false) == UF_OK;
}

// Turns the source picture into the bytes of a map, saves them and hands them over in image, which
// may be null. False means that no usable map came out, and image is then left alone.
bool menutga_ConvertTGAtoHSM(std::vector<uint8_t>* image) {
  LOG_DEBUG("Extracting hotspots from %s", "TelComOff");
  LOG_DEBUG("HSM=%s", HSM_FILE_NAME);
  // The map goes into the graphics directory if one is set, otherwise it is a plain file name
  // relative to the current directory.
  const std::filesystem::path path = mng_local.graphics[0] ? std::filesystem::path(mng_local.graphics) / HSM_FILE_NAME
                                                           : std::filesystem::path(HSM_FILE_NAME);
  std::vector<uint8_t> alpha;
  int width = 0, height = 0;
  const int bitmap = menutga_alloc_file(&alpha, &width, &height);
  if (bitmap < 0) return false;
  // Only the alpha bytes are needed.
  bm_FreeBitmap(bitmap);
  HotSpotMap map;
  const int window_count = CreateHotSpotMap(alpha.data(), width, height, &map);
  if (window_count < 0) return false;
  WindowMap windows;
  // CreateWindowMap sizes its list by this count, so it has to be set first.
  windows.count = window_count;
  CreateWindowMap(alpha.data(), width, height, &windows);
  if (!menutga_CornersFit(windows)) {
    LOG_DEBUG("menutga: A window has corner markers on one side only.");
    return false;
  }
  const std::vector<uint8_t> bytes = menutga_HotSpotMapBytes(map, windows);
  // The file is a cache: a data directory that cannot be written loses nothing but the time of the
  // next conversion, since the caller keeps the image.
  menutga_SaveHotSpotMap(path.string().c_str(), map, windows);
  // The text dump is an extra, and its failure does not change the result.
  menutga_DumpHotSpotMap(map);
  if (image) *image = bytes;
  return true;
}
