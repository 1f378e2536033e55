// Hot-spot maps of the TelCom console picture: the clickable areas and monitor windows marked in the
// alpha channel of "TelComOff.TGA", compiled into "TelComon.HSM" and read back with each window's
// four rounded corners cut out of the console bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CFILE;

// The picture the map is made from and the map's file. Mission archives may carry either.
inline constexpr const char* HSM_SOURCE_IMAGE = "TelComOff.TGA";
inline constexpr const char* HSM_FILE_NAME = "TelComon.HSM";
// The text dump written after a conversion, in the per-user temporary directory.
inline constexpr const char* HSM_DUMP_NAME = "hotspot.txt";
// The largest console picture a map is made from or read against.
inline constexpr int HSM_MAX_WIDTH = 640;
inline constexpr int HSM_MAX_HEIGHT = 480;

// Alpha codes of the source image: 0-126 hot spot number, 128-253 window 0-125, 254 corner marker of
// the window last named on the row, 255 nothing. Alpha 127 is refused (the count byte holds at most
// 127 hot spots).
inline constexpr int HSM_FIRST_WINDOW_CODE = 128;
inline constexpr int HSM_CORNER_MARKER = 254;
inline constexpr int HSM_NOTHING = 255;

// One row of a hot spot: its leftmost and rightmost pixel, both included.
struct HotSpotRun {
  int32_t start_x = 0;
  int32_t end_x = 0;
};

// A hot spot: one run per row from first_scanline on (runs.size() == scanline_count). An empty
// hot spot has first scanline 0 and no runs.
struct HotSpot {
  int32_t first_scanline = 0;
  int32_t scanline_count = 0;
  std::vector<HotSpotRun> runs;
};

// The hot spots, indexed by number (count entries); empty: count 0.
struct HotSpotMap {
  int8_t count = 0;
  std::vector<HotSpot> hotspots;
};

// The corners of a window, in file order.
enum HsmCorner : int { HSM_LEFT_TOP, HSM_RIGHT_TOP, HSM_LEFT_BOTTOM, HSM_RIGHT_BOTTOM, HSM_CORNERS };

// A monitor window. The twelve ints are its record in the file. A corner's rectangle has its columns
// from the side's min x to its max x and its rows from the first row to the last, max and last
// excluded; the TelCom takes the window as left = left_min_x, right = right_max_x,
// top = top_first_row, bottom = bottom_last_row.
struct HSMWindow {
  int32_t x0 = -1, y0 = -1;         // first code pixel in scan order
  int32_t width = -1, height = -1;  // largest offset of a code pixel right of / below it; -1 none
  int32_t left_min_x = HSM_MAX_WIDTH, left_max_x = 0;
  int32_t right_min_x = HSM_MAX_WIDTH, right_max_x = 0;
  int32_t top_first_row = -1, top_last_row = 0;        // -1: no top corners
  int32_t bottom_first_row = -1, bottom_last_row = 0;  // -1: no bottom corners
  uint8_t on_left_side = 1, on_top_side = 1;           // state of the extraction scan
  // One byte per pixel of the corner's rectangle, row by row: 1 marker, 0 picture. Empty when the
  // corner is absent, and after the loader has cut the corner bitmaps.
  std::vector<uint8_t> masks[HSM_CORNERS];
  // The console picture under each corner with the marker pixels transparent; -1 when none.
  int corner_bitmaps[HSM_CORNERS] = {-1, -1, -1, -1};
};

struct WindowMap {
  int32_t count = 0;
  std::vector<HSMWindow> windows;
};

// Width and height of a corner's rectangle (negative when the scan found no markers for that side).
int64_t hsm_CornerWidth(const HSMWindow& w, int corner);
int64_t hsm_CornerHeight(const HSMWindow& w, int corner);
// The top-left pixel of a corner's rectangle.
int hsm_CornerX(const HSMWindow& w, int corner);
int hsm_CornerY(const HSMWindow& w, int corner);
// Whether the file holds (and the window has) the corner: top ones when top_first_row is not -1,
// bottom ones when bottom_first_row is not -1.
bool hsm_HasCorner(const HSMWindow& w, int corner);

// Reads "TelComon.HSM" (name is only logged; the file is always that one) into map and windows and
// cuts the corner bitmaps from the console bitmap. When the file cannot be opened and converted is
// given (the converter's output, kept by the caller), that is read instead. A missing or bad map
// leaves both empty.
void menutga_LoadHotSpotMap(int console, const char* name, HotSpotMap* map, WindowMap* windows,
                            const std::vector<uint8_t>* converted = nullptr);
// Reads a map from an open file, checked against the bytes left and the console bitmap's size
// (640 x 480 when console is not a bitmap, and then no corner bitmaps are made); every coordinate is
// clipped to the picture. False, with map and windows empty, for a bad map.
bool menutga_ReadHotSpotMap(CFILE* file, int console, HotSpotMap* map, WindowMap* windows);
// Frees the hot spots; the map is then empty.
void FreeHotSpotMapInternals(HotSpotMap* map);
// Frees the windows' masks and corner bitmaps and the records; the window map is then empty.
void menutga_FreeWindowMap(WindowMap* windows);

// Builds the map from "TelComOff.TGA". True when a map was made; its file image goes to *image when
// given, and is saved as "TelComon.HSM" in the local graphics directory only as a cache (a failed
// save is logged and the map still counts). A text dump goes to the user's temporary directory.
bool menutga_ConvertTGAtoHSM(std::vector<uint8_t>* image = nullptr);
// Reads "TelComOff.TGA" (found by the file layer's search) into a bitmap and its alpha bytes
// (width x height, top row first). The bitmap handle, or -1.
int menutga_alloc_file(std::vector<uint8_t>* alpha, int* width, int* height);
// The same from an open file. Refused (-1): other than uncompressed 32-bit true colour with 8 alpha
// bits, wider than 640, taller than 480, empty, or shorter than its pixels.
int menutga_ReadTGA(CFILE* file, std::vector<uint8_t>* alpha, int* width, int* height);
// Fills map from the alpha bytes; the number of windows, or -1 when there is no hot spot, alpha 127
// is used or the window codes are not consecutive from 128.
int CreateHotSpotMap(const uint8_t* alpha, int width, int height, HotSpotMap* map);
// Fills windows (its count already set) from the alpha bytes, masks included.
void CreateWindowMap(const uint8_t* alpha, int width, int height, WindowMap* windows);
// True when no window has a corner of negative size (markers on one side only).
bool menutga_CornersFit(const WindowMap& windows);
// The file image of a map.
std::vector<uint8_t> menutga_HotSpotMapBytes(const HotSpotMap& map, const WindowMap& windows);
// Writes the file image to path through the crash-safe writer: the old file stays whole and no
// temporary is left when writing fails. False on failure (logged).
bool menutga_SaveHotSpotMap(const char* path, const HotSpotMap& map, const WindowMap& windows);
// Clears corner, then copies the console pixels of the rectangle (x from .. x to, y from .. y to,
// ends excluded) where the mask is 0.
void menutga_CopyCorner(int corner, int console, const uint8_t* mask, int x_from, int y_from, int x_to, int y_to);
// Writes the text dump "hotspot.txt" into the user's temporary directory; false when it cannot.
bool menutga_DumpHotSpotMap(const HotSpotMap& map);
// The dump's text.
std::string menutga_DumpText(const HotSpotMap& map);
