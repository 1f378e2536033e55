// The shared base of the skinned (newui) widget layer: the counted cache every skin bitmap is
// loaded through, the skin set the main menu keeps loaded, the title-text makers, and the modal
// frame (DoUI, DoUIFrame) with its menu sound, music and screenshot steps.
#pragma once

#include <cstdint>

#include "files/bitmap.h"

class UIBitmapItem;
class UISnazzyTextItem;

// Entries of the bitmap cache: distinct skin files that can be loaded at once.
constexpr int NEWUI_BITMAP_CACHE_SIZE = 64;
// Slots of the skin set.
constexpr int NEWUI_NUM_SKIN_BITMAPS = 35;

struct newuiBitmapCacheEntry {
  union {
    int bitmap;             // chunked == 0
    chunked_bitmap chunks;  // chunked == 1
  };
  int16_t chunked;
  int16_t refcount;  // 0: the entry is free (its name is stale)
  char* name;        // heap copy of the name as first asked for
};

// Marks every entry free; true.
bool newui_InitBitmapCache();
// A new item (alpha 255) sharing the cached bitmap of the file (the name's case is ignored), which
// is loaded on first use: square bitmaps of 32, 64 or 128 as they are, any other size cut into
// pieces. Null when all 64 entries hold other names. A file that cannot be loaded or cut is fatal.
UIBitmapItem* newui_LoadBitmap(const char* name);
// Gives an item of newui_LoadBitmap back (deleting it); the last item of a file frees the bitmap.
// Null, a foreign item and a second release do nothing.
void newui_FreeBitmap(UIBitmapItem* item);
// Frees every loaded bitmap and marks every entry free (exit only: items still held are stale).
void newui_FreeBitmapCache();
// The table of NEWUI_BITMAP_CACHE_SIZE entries.
newuiBitmapCacheEntry* newui_GetBitmapCache();

// Loads the 35 skins of the set when it is empty; frees them when it is filled.
void newui_LoadSkinBitmaps();
void newui_FreeSkinBitmaps();
// A slot of the skin set (null when empty or out of range).
UIBitmapItem* newui_GetSkinBitmap(int index);
// The file name of a slot of the skin set, or null.
const char* newui_GetSkinFileName(int index);

// New title texts (the caller owns them): small UI font green or black, large UI font black.
UISnazzyTextItem* newui_SmallGreenText(const char* text);
UISnazzyTextItem* newui_SmallBlackText(const char* text);
UISnazzyTextItem* newui_LargeBlackText(const char* text);
// The fonts of the layer (the game's small and large UI fonts).
int newui_SmallFont();
int newui_LargeFont();

// Runs frames (the application's deferred step, DoUIFrame, a flip) with the cursor shown until a
// frame has a result; the cursor is hidden afterwards. Returns the result.
int DoUI();
// One interactive UI frame: UI_RESULT_ABORTED at once while UI_abort_flag is set; else the per-frame
// callback, the menu sound and music step while the program is in the main-menu mode, ui_DoFrame
// and, when Print Screen was taken, a screenshot. The result is kept for GetUIFrameResult.
void DoUIFrame();
int GetUIFrameResult();

// The calls of the modal frame into the layers above this one, installed by the start-up. Null
// members (and a null record) do nothing.
struct newui_frame_calls {
  void (*begin_sound_frame)();  // the game sound system's frame start, outside the game
  void (*end_sound_frame)();
  void (*take_screenshot)();
  // The view's screen mode: the stock dialogs put it back as it was, the wait bar draws only in the
  // menu mode (2). Without them the mode counts as the menu mode and is left alone.
  int (*get_screen_mode)();
  void (*set_screen_mode)(int mode);
};
void newui_InstallFrameCalls(const newui_frame_calls* calls);
// The record installed now (every member null when none is).
const newui_frame_calls& newui_GetFrameCalls();
// The menu sound and music step of a UI frame (nothing outside the main-menu mode).
void newui_DoMenuSoundFrame();
