// The HUD item table, the HUD modes with their windows and statistics masks, and the HUD images.
#include "view/hud.h"
#include "view/cockpit.h"

#include <cstdlib>
#include <cstring>

#include "files/bitmap.h"
#include "files/stringtable.h"
#include "menus/pilot.h"
#include "platform/log.h"
#include "common/dedicated.h"
#include "view/hud_local.h"
#include "view/hud_messages.h"
#include "view/reticle.h"
#include "view/screen_mode.h"

// Keeps the fixed table of HUD items and switches the HUD between its modes. A non-zero stat word
// marks an entry as used, and adding, freeing, searching and masking all rely on it. A mode change
// closes or opens the cockpit or reloads the configuration file where the mode calls for it, sets
// the 3D window, and then sets the statistics mask, which also marks the items now in the table
// for their graphical form. The image handles are loaded and freed separately from the items.
hud_item HUD_items[MAX_HUD_ITEMS];
uint16_t HUD_stat_mask = 0;
char HUD_config_file[36] = "hud.inf";
int HUD_saved_window_w = 0, HUD_saved_window_h = 0;
bool HUD_reticle_on = true;
int HUD_images[HUD_IMG_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
int HUD_clear_screen_frames = 0;

int HUDTakeClearScreenFrames() {
  const int frames = HUD_clear_screen_frames;
  HUD_clear_screen_frames = 0;
  return frames;
}

namespace {

int g_hud_mode = HUD_MODE_NORMAL;

// Indexed by hud_image, so the order must follow that enum up to HUD_IMG_LOADED_COUNT.
const char* const kImageFiles[HUD_IMG_LOADED_COUNT] = {"hudarrow.bgf", "hudgoal.bgf",      "hudgoalon.bgf",
                                                       "hudlockl.bgf", "hudlockr.bgf",     "hudicon.bgf",
                                                       "huddot.bgf",   "hudantigravl.bgf", "hudantigravr.bgf"};

// The statistic bit an item type brings of its own.
uint16_t type_stat(uint8_t type) {
  switch (type) {
    case HUD_ITEM_PRIMARY: return STAT_PRIMARY;
    case HUD_ITEM_SECONDARY: return STAT_SECONDARY;
    case HUD_ITEM_SHIELDS: return STAT_SHIELDS;
    case HUD_ITEM_ENERGY: return STAT_ENERGY;
    case HUD_ITEM_AFTERBURNER: return STAT_AFTERBURN;
    case HUD_ITEM_INVENTORY: return STAT_INVENTORY;
    case HUD_ITEM_SHIPSTATUS: return STAT_SHIP;
    case HUD_ITEM_WARNINGS: return STAT_WARNING;
    case 9:
    case 10: return STAT_TYPES_9_10;
    case HUD_ITEM_CNTRMEASURE: return STAT_CNTRMEASURE;
    case HUD_ITEM_SCORE: return STAT_SCORE;
    case HUD_ITEM_CUSTOMTEXT:
    case HUD_ITEM_CUSTOM:
    case HUD_ITEM_TIMER:
    case HUD_ITEM_CUSTOMTEXT2: return STAT_CUSTOM;
    default: return 0;
  }
}

bool owns_text(const hud_item& item) { return item.type == HUD_ITEM_CUSTOMTEXT || item.type == HUD_ITEM_CUSTOMTEXT2; }

// The type decides whether to free, because data is a union and a timer keeps a handle in the same
// bytes. The type itself stays behind in the freed entry, so the text pointer is nulled to make a
// second free of that entry a no-op.
void free_entry(hud_item& item) {
  if (owns_text(item)) {
    free(item.data.text);
    item.data.text = nullptr;
  }
  item.slot = HUD_INVALID_SLOT;
  item.stat = 0;
  item.flags = 0;
}

void free_items_where(bool (*pick)(const hud_item&)) {
  for (int i = 0; i < MAX_HUD_ITEMS; i++)
    if (HUD_items[i].stat && pick(HUD_items[i])) FreeHUDItem(i);
}

// Gives the window its saved size (else keeps its own), clamped and centred; forgets the saved one.
void restore_window() {
  // With nothing saved, this asks for the current size again, so modes not entered from letterbox
  // keep their dimensions.
  const int w = HUD_saved_window_w ? HUD_saved_window_w : Game_window_w;
  const int h = HUD_saved_window_h ? HUD_saved_window_h : Game_window_h;
  SetGameWindowSize(w, h);
  HUD_saved_window_w = HUD_saved_window_h = 0;
}

}  // namespace

hud_item* GetHUDItem(int index) { return index >= 0 && index < MAX_HUD_ITEMS ? &HUD_items[index] : nullptr; }

void AddHUDItem(hud_item* item) {
  if (!item) return;
  int index = 0;
  while (index < MAX_HUD_ITEMS && HUD_items[index].stat) index++;
  if (index == MAX_HUD_ITEMS) {
    LOG_DEBUG("Unable to add hud item (type=%d).", item->type);
    return;
  }
  item->slot = static_cast<uint8_t>(index);
  hud_item& entry = HUD_items[index];
  // A reused entry may still hold the text of an item that ended with a stat word of 0.
  if (owns_text(entry)) free(entry.data.text);
  entry = hud_item{};
  entry.data.text = nullptr;
  // The entry gets its own copy of a custom text, so the caller keeps ownership of the string it
  // passed.
  switch (item->type) {
    case HUD_ITEM_CUSTOMTEXT: entry.data.text = item->data.text ? strdup(item->data.text) : nullptr; break;
    case HUD_ITEM_CUSTOMTEXT2: {
      // A buffer below one byte could not hold the terminator.
      const int size = item->buffer_size < 1 ? 1 : item->buffer_size;
      // Zero-filled memory makes the buffer start as an empty string; the caller's text is not
      // copied for this type. If the allocation fails, the size is stored as 0 and
      // SetHUDCustomText2 leaves the entry alone.
      entry.data.text = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
      entry.buffer_size = entry.data.text ? size : 0;
      break;
    }
    case HUD_ITEM_TIMER: entry.data.timer_handle = item->data.timer_handle; break;
    default: break;
  }
  entry.x = item->x, entry.y = item->y;
  entry.posA_x = item->posA_x, entry.posA_y = item->posA_y;
  entry.posB_x = item->posB_x, entry.posB_y = item->posB_y;
  entry.text_x = item->text_x, entry.text_y = item->text_y;
  entry.grscale_x = item->grscale_x, entry.grscale_y = item->grscale_y;
  entry.type = item->type;
  entry.alpha = item->alpha;
  entry.glow = item->glow;
  entry.color = item->color;
  entry.text_color = item->text_color;
  entry.flags = item->flags;
  entry.draw = item->draw;
  // The caller's bits add to the type's own. A shields item passed with 0 still gets 0x0002, while
  // a type without a bit of its own depends on the caller for a non-zero word.
  entry.stat = static_cast<uint16_t>(type_stat(item->type) | item->stat);
  entry.slot = static_cast<uint8_t>(index);
  InitHUDRectHistory(&entry.dirty);
  // An item without any statistic bit does not hold its entry.
  if (!entry.stat) free_entry(entry);
}

void FreeHUDItem(int index) {
  if (index < 0 || index >= MAX_HUD_ITEMS) return;
  free_entry(HUD_items[index]);
}

void ClearConfigHUDItems() {
  free_items_where([](const hud_item& i) { return !(i.flags & (HUD_FLAG_PERSISTENT | HUD_FLAG_LEVEL)); });
}

void ClearLevelHUDItems() {
  free_items_where([](const hud_item& i) { return (i.flags & HUD_FLAG_LEVEL) != 0; });
}

// The item carries no flags, so ClearConfigHUDItems removes it and it has to be added again with
// each configuration.
void AddScoreHUDItem() {
  hud_item item{};
  item.type = HUD_ITEM_SCORE;
  item.stat = STAT_SCORE;
  item.x = 640;
  item.y = 5;
  item.color = 0x00FF00;
  item.draw = RenderHUDScore;
  AddHUDItem(&item);
}

void InitHUD() {
  for (int i = 0; i < MAX_HUD_ITEMS; i++) {
    // Runs on unused entries too, which releases text left in an entry whose stat word is already
    // 0.
    free_entry(HUD_items[i]);
    InitHUDRectHistory(&HUD_items[i].dirty);
  }
  snprintf(HUD_config_file, sizeof HUD_config_file, "%s", "hud.inf");
  snprintf(Reticle_prefix, sizeof Reticle_prefix, "%s", "ret");
  Reticle_offset_x = Reticle_offset_y = 0;
  for (int i = 0; i < HUD_IMG_COUNT; i++)
    if (i != HUD_IMG_SHIP) HUD_images[i] = -1;
  FreeMessageLogs();
  ResetHUDMessages();
}

void CloseHUD() {
  CloseHUDMessageConsole();
  CloseGameMessageConsole();
  FreeMessageLogs();
  ResetHUDMessages();
  for (int i = 0; i < MAX_HUD_ITEMS; i++)
    if (HUD_items[i].stat) FreeHUDItem(i);
}

bool HUDShipHasCockpit() { return IsCockpitLoaded(); }

void SetHUDStatMask(uint16_t mask, uint16_t graphical) {
  HUD_stat_mask = static_cast<uint16_t>(mask | graphical);
  for (hud_item& item : HUD_items) {
    // The old mark is cleared before the test, so it can neither survive nor match itself. With
    // graphical 0x0002, a shields item at 0x8002 drops to 0x0002 and returns to 0x8002, while an
    // energy item at 0x8004 ends at 0x0004. Free entries stay 0.
    item.stat = static_cast<uint16_t>(item.stat & ~STAT_GRAPHICAL);
    if (item.stat & graphical) item.stat |= STAT_GRAPHICAL;
  }
}

void SetHUDMode(int mode) {
  if (Dedicated_server || Screen_mode != SM_GAME) return;
  HUD_clear_screen_frames = 4;
  const int old = g_hud_mode;
  // Leaving for letterbox or full closes the cockpit at once, leaving for normal animates it, and
  // choosing cockpit again leaves it open.
  if (old == HUD_MODE_COCKPIT && HUDShipHasCockpit()) {
    if (mode == HUD_MODE_LETTERBOX || mode == HUD_MODE_FULL)
      CloseCockpit();
    else if (mode != HUD_MODE_COCKPIT)
      CloseCockpitAnimated();
  }
  // The fallback rewrites mode, so everything below, including the pilot save, treats the request
  // as one for normal mode.
  if (mode == HUD_MODE_COCKPIT && !HUDShipHasCockpit()) {
    AddHUDMessage("%s", GetTableString(TXT_NO_COCKPIT));
    mode = HUD_MODE_NORMAL;
  }
  // Taken before SetHUDStatMask replaces the mask, so the frame rate display survives the change.
  const uint16_t fps = HUD_stat_mask & STAT_FPS;
  switch (mode) {
    case HUD_MODE_NORMAL:
      // The items must be in the table before the mask is set: AddHUDItem does not consult the
      // pilot's graphical choices, so items added later would miss their STAT_GRAPHICAL mark.
      LoadHUDConfig(HUD_config_file, nullptr);
      restore_window();
      SetHUDStatMask(static_cast<uint16_t>(fps | Current_pilot.hud_stat | STAT_SCORE),
                     Current_pilot.hud_graphical_stat);
      break;
    case HUD_MODE_LETTERBOX:
      HUD_saved_window_w = Game_window_w;
      HUD_saved_window_h = Game_window_h;
      Game_window_w = Max_window_w;
      // Keeps two thirds of the height, centred: a maximum of 480 gives a height of 320 and a top
      // edge at 80.
      Game_window_h = Max_window_h - Max_window_h / 3;
      Game_window_x = 0;
      Game_window_y = (Max_window_h - Game_window_h) / 2;
      SetHUDStatMask(static_cast<uint16_t>(fps | STAT_MESSAGES), 0);
      break;
    case HUD_MODE_COCKPIT:
      // Opening either way reads the ship's cockpit file again, whose HUD keys build the items.
      if (old == HUD_MODE_NORMAL)
        OpenCockpitAnimated();
      else
        OpenCockpit();
      restore_window();
      // HUD_stat_mask still holds the previous mode's bits here. Warnings stay if they were on, or
      // come back through the graphical mask, which SetHUDStatMask merges in.
      SetHUDStatMask(static_cast<uint16_t>((HUD_stat_mask & (STAT_FPS | STAT_WARNING)) | HUD_COCKPIT_STATS),
                     Current_pilot.hud_graphical_stat & STAT_WARNING);
      break;
    case HUD_MODE_FULL:
      restore_window();
      SetHUDStatMask(static_cast<uint16_t>(fps | STAT_MESSAGES), 0);
      break;
    default: break;
  }
  // Only direct switches between normal and cockpit reach the pilot, so passing through letterbox
  // or full does not alter the saved choice.
  if ((old == HUD_MODE_NORMAL && mode == HUD_MODE_COCKPIT) || (old == HUD_MODE_COCKPIT && mode == HUD_MODE_NORMAL)) {
    Current_pilot.saved_hud_mode = static_cast<uint8_t>(mode);
    LOG_DEBUG("Saving new hud mode to pilot");
    Current_pilot.write_pending = true;
    Current_pilot.flush(false);
  }
  // Stored last, so GetHUDMode reports the old mode to code called during the change.
  g_hud_mode = mode;
}

int GetHUDMode() { return g_hud_mode; }

void ToggleHUDCockpit() {
  if (g_hud_mode == HUD_MODE_COCKPIT)
    SetHUDMode(HUD_MODE_NORMAL);
  else if (g_hud_mode == HUD_MODE_NORMAL)
    SetHUDMode(HUD_MODE_COCKPIT);
}

void LoadHUDBitmaps() {
  for (int i = 0; i < HUD_IMG_LOADED_COUNT; i++) HUD_images[i] = bm_AllocLoadFileBitmap(kImageFiles[i], 0);
  // Sets only the mode number; the window, mask, items and cockpit are untouched until SetHUDMode
  // runs.
  g_hud_mode = Current_pilot.saved_hud_mode;
  // Starts one past HUD_IMG_SHIP, so a ship picture already set is kept.
  for (int i = HUD_IMG_SHIP + 1; i < HUD_IMG_COUNT; i++) HUD_images[i] = -1;
}

void FreeHUDBitmaps() {
  FreeReticle();
  for (int i = 0; i < HUD_IMG_LOADED_COUNT; i++) {
    // Resetting each handle to -1 means a repeated call frees no bitmap twice.
    if (HUD_images[i] > 0) bm_FreeBitmap(HUD_images[i]);
    HUD_images[i] = -1;
  }
}

int FindCustomText2Item() {
  // The stat test is needed because a freed entry keeps its old type.
  for (int i = 0; i < MAX_HUD_ITEMS; i++)
    if (HUD_items[i].stat && HUD_items[i].type == HUD_ITEM_CUSTOMTEXT2) return i;
  return -1;
}

void SetHUDCustomText2(const char* text) {
  const int index = FindCustomText2Item();
  if (index < 0 || !text) return;
  hud_item& item = HUD_items[index];
  if (!item.data.text || item.buffer_size < 1) return;
  // Longer text is cut and still terminated: a buffer of 8 holds 7 characters.
  snprintf(item.data.text, static_cast<size_t>(item.buffer_size), "%s", text);
}
