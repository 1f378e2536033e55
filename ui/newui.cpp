// The skinned layer's bitmap cache (64 counted entries, one per file, shared by every item of
// it), the skin set, the title makers and the modal frame.
#include "ui/newui.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "common/game_mode.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/log.h"
#include "render/gamefont.h"
#include "render/renderer.h"
#include "sound/music.h"
#include "ui/ui_items.h"
#include "ui/ui_system.h"

namespace {

// The main-menu function mode: the only one whose UI frames service sound and music.
constexpr int FM_MAIN_MENU = 5;

// A refcount of 0 marks a slot as free, and its other fields then mean nothing, except that name
// may still own a string.
newuiBitmapCacheEntry g_cache[NEWUI_BITMAP_CACHE_SIZE];
UIBitmapItem* g_skins[NEWUI_NUM_SKIN_BITMAPS];
// Set by each UI frame and polled by DoUI; UI_RESULT_NONE means the loop goes on.
int g_frame_result = UI_RESULT_NONE;
newui_frame_calls g_frame_calls{};

// The order is the index order of newui_GetSkinBitmap. A file may stand at two indexes:
// SmallButton.bgf is at 4 and 8, so loading the set gives its one cache entry two references, and
// freeing the set drops both.
constexpr const char* SKIN_FILES[NEWUI_NUM_SKIN_BITMAPS] = {
    "LRGButton.bgf",       "LRGButtonLit.bgf",      "LongButton.bgf",       "LongButtonLit.bgf",
    "SmallButton.bgf",     "SmallButtonLit.bgf",    "LongButtonRed.bgf",    "LongButtonLitRed.bgf",
    "SmallButton.bgf",     "SmallButtonLitRed.bgf", "TinyButton.bgf",       "TinyButtonLit.bgf",
    "SmallScreen.bgf",     "MediumScreen.bgf",      "FullScreen.bgf",       "lbTop32.bgf",
    "lbTopRight32.bgf",    "lbRight32.bgf",         "lbBottomRight32.bgf",  "lbBottom32.bgf",
    "lbBottomLeft32.bgf",  "lbLeft32.bgf",          "lbTopLeft32.bgf",      "winTop32.bgf",
    "winTopRight64.bgf",   "winRight32.bgf",        "winBottomRight64.bgf", "winBottom32.bgf",
    "winBottomLeft64.bgf", "winLeft32.bgf",         "winTopLeft64.bgf",     "winCenter32.bgf",
    "winTitleLeft32.bgf",  "winTitleCenter32.bgf",  "winTitleRight32.bgf",
};

void free_entry_bitmap(newuiBitmapCacheEntry& e) {
  if (e.chunked)
    bm_FreeChunkedBitmap(&e.chunks);
  else
    bm_FreeBitmap(e.bitmap);
}

// Every call makes a new item, which newui_FreeBitmap deletes; only the bitmap behind it is
// shared.
UIBitmapItem* item_of(newuiBitmapCacheEntry& e) {
  return e.chunked ? new UIBitmapItem(&e.chunks) : new UIBitmapItem(e.bitmap);
}

UISnazzyTextItem* title_text(int font, const char* text, uint32_t color) {
  return new UISnazzyTextItem(font, text ? text : "", color);
}

}  // namespace

// Forgets the counts without releasing bitmaps, so it belongs before the first load or after
// newui_FreeBitmapCache.
bool newui_InitBitmapCache() {
  for (newuiBitmapCacheEntry& e : g_cache) e.refcount = 0;
  return true;
}

// The whole table is searched before a free slot is used, because a match may lie behind a gap.
// Names match without regard to case. A null name or a full table gives nullptr.
UIBitmapItem* newui_LoadBitmap(const char* name) {
  if (!name) return nullptr;
  newuiBitmapCacheEntry* free_entry = nullptr;
  for (newuiBitmapCacheEntry& e : g_cache) {
    if (e.refcount == 0) {
      if (!free_entry) free_entry = &e;
    } else if (strcasecmp(e.name, name) == 0) {
      e.refcount++;
      return item_of(e);
    }
  }
  if (!free_entry) return nullptr;

  const int handle = bm_AllocLoadFileBitmap(name, 0, 0);
  if (handle < 0) Error("NewUI: Failed to load bitmap %s", name);
  newuiBitmapCacheEntry& e = *free_entry;
  const int w = bm_GetWidth(handle, 0), h = bm_GetHeight(handle, 0);
  // Only squares of 32, 64 or 128 stay one bitmap: 64 x 64 is kept as it is, 128 x 64 is cut into
  // chunks.
  if (w == h && (w == 32 || w == 64 || w == 128)) {
    e.bitmap = handle;
    e.chunked = 0;
  } else {
    // A failed cut would leave an entry over no pieces: treat it as a failed load.
    chunked_bitmap chunks{};
    const bool cut = bm_SplitIntoChunks(handle, &chunks);
    // The pieces replace the source bitmap, so it is released whether or not the cut worked.
    bm_FreeBitmap(handle);
    if (!cut) Error("NewUI: Failed to load bitmap %s", name);
    e.chunks = chunks;
    e.chunked = 1;
  }
  // newui_FreeBitmapCache leaves the names allocated, so a reused slot may still own its old one.
  free(e.name);
  e.name = strdup(name);
  e.refcount = 1;
  return item_of(e);
}

// The item must come from newui_LoadBitmap: it is deleted only when a live entry matches it, by
// handle for a single bitmap or by the pieces pointer for a chunked one.
void newui_FreeBitmap(UIBitmapItem* item) {
  if (!item) return;
  for (newuiBitmapCacheEntry& e : g_cache) {
    if (e.refcount <= 0) continue;
    const bool match =
        e.chunked ? item->IsChunked() && item->GetChunkedBitmap() && item->GetChunkedBitmap()->pieces == e.chunks.pieces
                  : !item->IsChunked() && item->GetBitmap() == e.bitmap;
    if (!match) continue;
    // The item goes before the bitmap it was made from, which is released only with the last
    // reference.
    delete item;
    if (--e.refcount == 0) {
      free_entry_bitmap(e);
      free(e.name);
      e.name = nullptr;
    }
    return;
  }
}

// Releases bitmaps whatever their count but deletes no items, so the skin set has to be freed
// first.
void newui_FreeBitmapCache() {
  for (newuiBitmapCacheEntry& e : g_cache) {
    if (e.refcount > 0) free_entry_bitmap(e);
    e.refcount = 0;
  }
}

newuiBitmapCacheEntry* newui_GetBitmapCache() { return g_cache; }

void newui_LoadSkinBitmaps() {
  // Slot 0 stands for the whole set: filled means loaded, so a repeated call adds no references.
  if (g_skins[0]) return;
  for (int i = 0; i < NEWUI_NUM_SKIN_BITMAPS; i++) g_skins[i] = newui_LoadBitmap(SKIN_FILES[i]);
}

void newui_FreeSkinBitmaps() {
  if (!g_skins[0]) return;
  for (UIBitmapItem*& skin : g_skins) {
    newui_FreeBitmap(skin);
    skin = nullptr;
  }
}

UIBitmapItem* newui_GetSkinBitmap(int index) {
  return index >= 0 && index < NEWUI_NUM_SKIN_BITMAPS ? g_skins[index] : nullptr;
}

const char* newui_GetSkinFileName(int index) {
  return index >= 0 && index < NEWUI_NUM_SKIN_BITMAPS ? SKIN_FILES[index] : nullptr;
}

int newui_SmallFont() { return game_font_table[SMALL_UI_FONT]; }
int newui_LargeFont() { return game_font_table[BIG_UI_FONT]; }

UISnazzyTextItem* newui_SmallGreenText(const char* text) { return title_text(newui_SmallFont(), text, 0x00FF00); }
UISnazzyTextItem* newui_SmallBlackText(const char* text) { return title_text(newui_SmallFont(), text, 0x000000); }
UISnazzyTextItem* newui_LargeBlackText(const char* text) { return title_text(newui_LargeFont(), text, 0x000000); }

// ---- The modal frame ----

void newui_InstallFrameCalls(const newui_frame_calls* calls) { g_frame_calls = calls ? *calls : newui_frame_calls{}; }

const newui_frame_calls& newui_GetFrameCalls() { return g_frame_calls; }

// Outside the main menu this does nothing. The optional sound hooks bracket the music update.
void newui_DoMenuSoundFrame() {
  if (FunctionMode != FM_MAIN_MENU) return;
  if (g_frame_calls.begin_sound_frame) g_frame_calls.begin_sound_frame();
  music_frame_info info{};
  info.frame_time = UI_input.frametime;
  KSMusicDoFrame(&info);
  if (g_frame_calls.end_sound_frame) g_frame_calls.end_sound_frame();
}

int GetUIFrameResult() { return g_frame_result; }

void DoUIFrame() {
  // An abort skips the callback, sound and drawing, but a pending screenshot is still taken.
  if (UI_abort_flag) {
    g_frame_result = UI_RESULT_ABORTED;
  } else {
    if (ui_frame_callback callback = GetUICallback()) callback();
    newui_DoMenuSoundFrame();
    g_frame_result = ui_DoFrame(true);
  }
  if (UI_input.printscreen) {
    // Cleared before the hook runs, so one press gives one picture.
    UI_input.printscreen = 0;
    if (g_frame_calls.take_screenshot) g_frame_calls.take_screenshot();
  }
}

void DoUIFrameWithoutInput() {
  if (UI_abort_flag) {
    g_frame_result = UI_RESULT_ABORTED;
    return;
  }
  if (ui_frame_callback callback = GetUICallback()) callback();
  newui_DoMenuSoundFrame();
  ui_DrawAllWithoutInput();
  // With no input read nothing can be chosen, and a result from an earlier frame must not linger.
  g_frame_result = UI_RESULT_NONE;
}

int DoUI() {
  // Without this reset, the result that closed the previous menu would end this loop before its
  // first frame.
  g_frame_result = UI_RESULT_NONE;
  ui_ShowCursor();
  ui_ResetInput();
  while (g_frame_result == UI_RESULT_NONE) {
    if (App) App->defer();
    DoUIFrame();
    rend_Flip();
  }
  ui_HideCursor();
  ui_ResetInput();
  return g_frame_result;
}
