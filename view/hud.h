// The heads-up display: the table of 32 HUD items, the HUD modes with their 3D windows and
// statistics masks, the per-frame HUD passes (items, frame rate, demo text, key hints, consoles)
// and the drawing primitives that scale the 640 x 480 design screen to the game window.
#pragma once

#include <cstdint>

#include "view/view_objects.h"

// ---- Items ----

constexpr int MAX_HUD_ITEMS = 32;
constexpr uint8_t HUD_INVALID_SLOT = 255;

// Item types (the ones with a renderer or a statistic bit of their own).
constexpr uint8_t HUD_ITEM_PRIMARY = 1;
constexpr uint8_t HUD_ITEM_SECONDARY = 2;
constexpr uint8_t HUD_ITEM_SHIELDS = 3;
constexpr uint8_t HUD_ITEM_ENERGY = 4;
constexpr uint8_t HUD_ITEM_AFTERBURNER = 5;
constexpr uint8_t HUD_ITEM_INVENTORY = 6;
constexpr uint8_t HUD_ITEM_SHIPSTATUS = 7;
constexpr uint8_t HUD_ITEM_WARNINGS = 8;
constexpr uint8_t HUD_ITEM_CNTRMEASURE = 11;
constexpr uint8_t HUD_ITEM_SCORE = 12;
constexpr uint8_t HUD_ITEM_CUSTOMTEXT = 20;
constexpr uint8_t HUD_ITEM_CUSTOM = 21;
constexpr uint8_t HUD_ITEM_TIMER = 22;
constexpr uint8_t HUD_ITEM_CUSTOMTEXT2 = 23;

// Statistic bits of an item's stat word and of the HUD statistics mask.
constexpr uint16_t STAT_FPS = 0x0001;
constexpr uint16_t STAT_SHIELDS = 0x0002;
constexpr uint16_t STAT_ENERGY = 0x0004;
constexpr uint16_t STAT_PRIMARY = 0x0008;
constexpr uint16_t STAT_SECONDARY = 0x0010;
constexpr uint16_t STAT_MESSAGES = 0x0020;
constexpr uint16_t STAT_INVENTORY = 0x0040;
constexpr uint16_t STAT_SHIP = 0x0080;
constexpr uint16_t STAT_AFTERBURN = 0x0100;
constexpr uint16_t STAT_WARNING = 0x0200;
constexpr uint16_t STAT_TYPES_9_10 = 0x0400;
constexpr uint16_t STAT_SCORE = 0x0800;
constexpr uint16_t STAT_CUSTOM = 0x1000;
constexpr uint16_t STAT_CNTRMEASURE = 0x2000;
constexpr uint16_t STAT_SPECIAL = 0x4000;
constexpr uint16_t STAT_GRAPHICAL = 0x8000;

// Item flags.
constexpr uint16_t HUD_FLAG_PERSISTENT = 0x0001;  // survives HUD configuration reloads
constexpr uint16_t HUD_FLAG_SMALL = 0x0002;       // drawn over the whole screen while the window is reduced
constexpr uint16_t HUD_FLAG_LEVEL = 0x0004;       // a level script's; removed by ResetHUDMessages

// Screen rectangles an item or message drew into during the last three frames, newest first;
// x1 of -1 marks an empty one.
struct hud_rect {
  int16_t x1, y1, x2, y2;
};
struct hud_rect_history {
  hud_rect rect[3];
};

struct CFILE;
struct hud_item;
using hud_draw_callback = void (*)(hud_item* item);

struct hud_item {
  int16_t x, y;            // HUD units
  int16_t posA_x, posA_y;  // bar gauge offsets
  int16_t posB_x, posB_y;
  int16_t text_x, text_y;      // position of the labelled text form
  float grscale_x, grscale_y;  // picture scales; 0 means the type's default
  uint8_t slot;                // index in the table; 255 in a free entry
  uint8_t type;                // HUD_ITEM_
  uint16_t stat;               // STAT_ bits; non-zero marks the entry used
  uint16_t flags;              // HUD_FLAG_
  uint8_t alpha;
  uint8_t glow;            // extra draw passes
  uint32_t color;          // 0x00RRGGBB of the number or picture form
  uint32_t text_color;     // 0x00RRGGBB of the labelled text form
  hud_draw_callback draw;  // drawn through this when set
  int32_t buffer_size;     // HUD_ITEM_CUSTOMTEXT2's buffer size
  union {
    char* text;            // HUD_ITEM_CUSTOMTEXT, HUD_ITEM_CUSTOMTEXT2: owned
    int32_t timer_handle;  // HUD_ITEM_TIMER
  } data;
  hud_rect_history dirty;  // HUD_FLAG_SMALL items drawn over the whole screen
};

// The item table (read through GetHUDItem).
extern hud_item HUD_items[MAX_HUD_ITEMS];

// ---- Modes and masks ----

// The HUD modes (HUD_MODE_), SetHUDMode and GetHUDMode are declared in view/view_objects.h.
// Frames of whole-screen clearing a HUD mode change or a closed small view has asked for since
// the last call (0 when none); the frame renderer adds them to its own countdown.
int HUDTakeClearScreenFrames();
// The statistics the cockpit mode adds to what it keeps of the mask.
constexpr uint16_t HUD_COCKPIT_STATS = 0x3D66;
// String-table message shown when the ship has no cockpit for HUD mode 2.
constexpr int TXT_NO_COCKPIT = 546;

// The HUD statistics mask: the union of the two masks last given to SetHUDStatMask.
extern uint16_t HUD_stat_mask;
// The HUD configuration file ("hud.inf" after InitHUD; up to 35 characters).
extern char HUD_config_file[36];
// Width and height of the 3D window saved when letterbox mode started; 0 when none is saved.
extern int HUD_saved_window_w, HUD_saved_window_h;
// Whether the reticle is drawn in modes 0 and 2 (a pilot option).
extern bool HUD_reticle_on;

// The score change under the score (Score_change_display): view/view_objects.h.

// The HUD images (bitmap handles, -1 none).
enum hud_image {
  HUD_IMG_ARROW,
  HUD_IMG_GOAL,
  HUD_IMG_GOAL_ON,
  HUD_IMG_LOCK_LEFT,
  HUD_IMG_LOCK_RIGHT,
  HUD_IMG_WEAPON_ICON,
  HUD_IMG_DOT,
  HUD_IMG_ANTIGRAV_LEFT,
  HUD_IMG_ANTIGRAV_RIGHT,
  HUD_IMG_LOADED_COUNT,  // the images above come from files
  HUD_IMG_SHIP = HUD_IMG_LOADED_COUNT,
  HUD_IMG_ENERGY,
  HUD_IMG_SHIELD_RING0,
  HUD_IMG_INVULNERABLE = HUD_IMG_SHIELD_RING0 + 5,
  HUD_IMG_AFTERBURNER,
  HUD_IMG_COUNT
};
extern int HUD_images[HUD_IMG_COUNT];

// At the start of play: frees every entry's text and marks all free, "hud.inf", every image but
// the ship picture -1, frees the message logs and resets the HUD messages.
void InitHUD();
// At the end of play: closes the consoles, frees the logs, resets the messages, frees every item.
void CloseHUD();
// The table entry of index (0..31); null outside the table.
hud_item* GetHUDItem(int index);
// Adds a copy of item in the first free entry and writes the index into item->slot; a full
// table or a stat word that ends up 0 adds nothing (a full table logs it). Null is ignored.
void AddHUDItem(hud_item* item);
// Frees an entry (and its owned text); an index outside the table does nothing.
void FreeHUDItem(int index);
// Frees every used item that is neither persistent nor a level item.
void ClearConfigHUDItems();
// Frees every used level item.
void ClearLevelHUDItems();
// A caller's handler of the keys the HUD file reader does not know: (key, value, user data);
// true when it handled the key.
using hud_key_callback = bool (*)(const char* key, const char* value, void* user);
// Rebuilds the HUD from a HUD configuration file: frees the configured items, adds the score item,
// adds an item per block ending in "create", sets the reticle prefix and offset, and reloads the
// reticle images. A missing file, a bad header, an unknown key that key_callback (may be null) does
// not take and a read error are logged; the items read before them stay.
void LoadHUDConfig(const char* filename, hud_key_callback key_callback = nullptr, void* user = nullptr);
// Adds the built-in score item (type 12 at 640, 5 in green, drawn by RenderHUDScore).
void AddScoreHUDItem();
// Swaps modes 0 and 2; nothing in modes 1 and 3.
void ToggleHUDCockpit();
// Sets HUD_stat_mask to mask | graphical and STAT_GRAPHICAL of every entry by graphical.
void SetHUDStatMask(uint16_t mask, uint16_t graphical);
// Loads the nine HUD images and takes the HUD mode from the pilot (without SetHUDMode).
void LoadHUDBitmaps();
// Frees the nine HUD images.
void FreeHUDBitmaps();
// Index of the first used HUD_ITEM_CUSTOMTEXT2 entry, -1 when none.
int FindCustomText2Item();
// Copies text into that entry's buffer (at most its size - 1 characters); nothing when none.
void SetHUDCustomText2(const char* text);

// ---- Saved games (view/hud_save.cpp) ----

// Writes the script-made items (timers and the custom-text-2 item) as records ended by a 16-bit 0;
// write errors raise cfile_error.
void SGSHudState(CFILE* file);
// Re-creates the items of such a block. True at its end marker; false at a record of another type,
// a text item without room for its terminator, or a file that ends first (the file is then left at
// its end).
bool LGSHudState(CFILE* file);
// Whether the ship flown has a cockpit (none is built yet: false).
bool HUDShipHasCockpit();

// ---- Frame ----

// Horizontal and vertical HUD scale (window over 640 and 480), the small-window flag and the text
// scale, as the last RenderHUDFrame set them.
extern float HUD_scale_x, HUD_scale_y;
extern bool HUD_small_window;
extern float HUD_text_scale;
// The script-set key-hint flag and the local player's hint mask (-1 shows no hints).
extern bool HUD_hints_shown;
extern int32_t HUD_hint_mask;
// Game-module event raised after each HUD frame.
constexpr int EVT_CLIENT_HUD_INTERVAL = 1553;

// The HUD over the 3D window for one frame (guided-missile and zoom overlays, items by mode).
void RenderHUDFrame();
// Whether this frame's RenderHUDFrame draws the cockpit (HUD modes 0 and 2, no guided missile
// flown from the main view, no zoom or rear view), which then draws it unless it is closed.
bool HUDDrawsCockpit();
// The items, frame rate, demo text, key hints and messages inside the 3D window, for mask.
void RenderHUDItems(uint16_t mask);
// While the window is reduced, the HUD_FLAG_SMALL items and messages over the whole screen; then
// the two consoles (input and drawing).
void RenderHUDOutsideWindow();
// Erases what the outside-window items and messages drew in the last three frames.
void ClearHUDOutsideRects();
// Fills the history's drawn rectangles black, oldest first, and ages them by one frame.
void ClearHUDDirtyRects(hud_rect_history* history);
// Empties all three rectangles.
void InitHUDRectHistory(hud_rect_history* history);
// Stores one rectangle.
void SetHUDRect(hud_rect* rect, int x1, int y1, int x2, int y2);
// Draws an item by its type's renderer (types without one draw nothing); the draw callback of the
// items of HUD configuration files. Null does nothing.
void RenderHUDItem(hud_item* item);
// The per-type renderers of the local player's values, in the item's graphical, special or text
// form (STAT_GRAPHICAL, else STAT_SPECIAL, else the labelled text at the text position).
void RenderHUDPrimary(hud_item* item);
void RenderHUDSecondary(hud_item* item);
void RenderHUDShields(hud_item* item);
void RenderHUDEnergy(hud_item* item);
void RenderHUDAfterburner(hud_item* item);
void RenderHUDInventory(hud_item* item);
void RenderHUDShipStatus(hud_item* item);
void RenderHUDWarnings(hud_item* item);
void RenderHUDCntrMeasure(hud_item* item);
// The score item's draw callback: the local score right-aligned at the item's x, and under it the
// score change while Score_change_display counts down.
void RenderHUDScore(hud_item* item);
// Draw callback of script timer items: "T-m:ss" centred near the top; an item whose timer is gone
// or has run out frees its entry and draws nothing.
void RenderHUDTimer(hud_item* item);
// The HUD image of the local player's current primary (0) or secondary (1) weapon: the weapon's own
// image when it has one, else the default weapon icon (HUD_images[HUD_IMG_WEAPON_ICON]).
int GetWeaponHUDImage(int which);

// ---- Drawing primitives (HUD units, scaled to the game window) ----

// A bitmap stretched over x, y, w, h with texture corners (s0, t0)-(s1, t1), glow + 1 times.
void RenderHUDQuad(int x, int y, int w, int h, float s0, float t0, float s1, float t1, int bitmap, uint8_t alpha,
                   int glow = 0);
// Formats (up to 127 characters) and queues the text glow + 1 times at the scaled position.
void RenderHUDText(uint32_t color, uint8_t alpha, int glow, int x, int y, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
// As RenderHUDText; flags bit 0 centres the text in the clip window (x is ignored).
void RenderHUDTextFlags(int flags, uint32_t color, uint8_t alpha, int glow, int x, int y, const char* format, ...)
    __attribute__((format(printf, 7, 8)));
// As RenderHUDTextFlags for a finished text (no formatting; cut to 127 characters).
void RenderHUDTextString(int flags, uint32_t color, uint8_t alpha, int glow, int x, int y, const char* text);
// The colour of the "Recording demo" and "Playing demo" line, and the alpha of the black band
// drawn under it.
constexpr uint32_t DEMO_TEXT_COLOR = 0xB0D0FF;
constexpr uint8_t DEMO_BAND_ALPHA = 208;
// Width of text in HUD units.
int RenderHUDGetTextWidth(const char* text);
// Height of text in the current font (HUD font: template lines + 1 each).
int RenderHUDGetTextHeight(const char* text);

// What the HUD draws, as a record: the drawing the HUD passes make, in screen pixels of the
// current clip window. Text arrives with the text colour and alpha current when it was queued.
struct hud_draw_calls {
  void (*quad)(int bitmap, int x0, int y0, int x1, int y1, float s0, float t0, float s1, float t1, int alpha,
               int alpha_type);
  void (*line)(uint32_t color, int x1, int y1, int x2, int y2);
  void (*fill_rect)(uint32_t color, int x1, int y1, int x2, int y2);
  void (*text)(int x, int y, const char* text, int32_t color, uint8_t alpha, int32_t flags);
  void (*flush)();  // the queued text is drawn
};
// Points the HUD's drawing at a recorder (tests and benchmarks) instead of the renderer and the
// text queue (whose queued text is then dropped at each flush); null puts the renderer back.
void HudSetDrawCalls(const hud_draw_calls* calls);
