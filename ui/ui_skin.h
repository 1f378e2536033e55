// The older skinned widget set: the dialog bitmap set loaded at start-up and the framed windows
// and gadgets that draw themselves from it (NewUIWindow, NewUIGameWindow, NewUIMessageBox,
// NewUIButton, NewUISlider, NewUIEdit, NewUIListBox, NewUIComboBox), plus the full-screen picture
// helpers of the level loading screen. Game and connection modules create these classes.
#pragma once

#include <cstdint>

#include "files/bitmap.h"
#include "ui/newui_sheet.h"
#include "ui/ui_buttons.h"
#include "ui/ui_combo.h"
#include "ui/ui_edit.h"
#include "ui/ui_gadgets.h"
#include "ui/ui_listbox.h"
#include "ui/ui_system.h"

// Entries of the dialog bitmap set (only 0..8 and 10..35 name files).
constexpr int NEWUI_DIALOG_BITMAPS = 48;
// Handles of an entry besides a bitmap handle.
constexpr int NEWUI_DIALOG_NEVER_LOADED = -3;
constexpr int NEWUI_DIALOG_CHUNKED = -2;
constexpr int NEWUI_DIALOG_NONE = -1;

// Entries the legacy gadgets draw from.
enum : int {
  NEWUI_DLG_SLIDER_BAR = 13,
  NEWUI_DLG_SLIDER_KNOB = 14,
  NEWUI_DLG_EDIT_LEFT = 15,
  NEWUI_DLG_EDIT_CENTER = 16,
  NEWUI_DLG_EDIT_RIGHT = 17,
  NEWUI_DLG_LB_TOP_LEFT = 18,
  NEWUI_DLG_LB_TOP_RIGHT = 19,
  NEWUI_DLG_LB_BOTTOM_RIGHT = 20,
  NEWUI_DLG_LB_BOTTOM_LEFT = 21,
  NEWUI_DLG_LB_TOP = 22,
  NEWUI_DLG_LB_RIGHT = 23,
  NEWUI_DLG_LB_BOTTOM = 24,
  NEWUI_DLG_LB_LEFT = 25,
  NEWUI_DLG_LB_CENTER = 26,
  NEWUI_DLG_BTN_UP = 27,  // centres up, down, highlighted; then the left parts, then the right parts
};

// One entry of the dialog bitmap set: a bitmap handle, or NEWUI_DIALOG_CHUNKED with the pieces.
struct newui_dialog_bitmap {
  int handle;
  chunked_bitmap chunks;
};

// Loads the 35 files of the set (a second call frees the first set and the newui bitmap cache
// first) and initialises the newui bitmap cache. A file that does not load, or a slider piece that
// cannot be cut, is fatal: "Unable to load new user interface bitmap #<entry>.". The first call
// registers newui_FreeDialogBitmaps to run at exit.
void newui_LoadDialogBitmaps();
// Frees the newui bitmap cache and every loaded entry (each becomes NEWUI_DIALOG_NONE).
void newui_FreeDialogBitmaps();
// The entry (entries outside 0..47 give one that is NEWUI_DIALOG_NEVER_LOADED).
const newui_dialog_bitmap& newui_GetDialogBitmap(int entry);
// The file of an entry, or null for an entry that names none.
const char* newui_GetDialogFileName(int entry);

// The number of whole tiles that cover space: space / tile rounded toward zero, none when that is
// negative, plus one for any remainder (a space a little short of zero still gets a tile). A tile
// of size 0 or less (a missing piece) gives none.
int newui_TileCount(int space, int tile);

// Background alpha of every new NewUIWindow: 192, 226 while the game serves an interface request.
inline uint8_t& NewUIWindow_BackgroundAlpha = UI_window_alpha;

// Object types of the legacy windows.
constexpr int UIOBJ_NEWUI_WINDOW = 100;
constexpr int UIOBJ_NEWUI_GAME_WINDOW = 101;

// A loaded picture kept as pieces for a window background.
class newui_background_picture {
 public:
  ~newui_background_picture() { Free(); }
  // Loads and cuts the file; a file that does not load ("Unable to load image %s for background.")
  // or cannot be cut ("Failed to chunk background bitmap %s.") is fatal. The item shows the pieces.
  UIBitmapItem* Load(const char* file);
  void Free();
  bool IsLoaded() const { return chunks_.pieces != nullptr; }

 private:
  chunked_bitmap chunks_{};
};

// A window on a black background of NewUIWindow_BackgroundAlpha; flag UIF_BORDER adds a grey
// double outline.
class NewUIWindow : public UIWindow {
 public:
  int GetObjectType() override { return UIOBJ_NEWUI_WINDOW; }
  void Create(int x, int y, int w, int h, int flags = 0);
  // A picture (cut into pieces) becomes the background; null frees the picture and keeps the
  // background item. Failures are fatal (newui_background_picture::Load).
  void LoadBackground(const char* file);
  void OnDraw() override;
  void OnDestroy() override;

 private:
  newui_background_picture picture_;
};

// A tiled window without a title; a background picture is drawn over the tiles, under the gadgets.
class NewUIGameWindow : public newuiTiledWindow {
 public:
  int GetObjectType() override { return UIOBJ_NEWUI_GAME_WINDOW; }
  void Create(int x, int y, int w, int h, int flags = 0);
  void LoadBackground(const char* file);
  void OnDraw() override;
  void OnDestroy() override;

 private:
  newui_background_picture picture_;
  UIBitmapItem* picture_item_ = nullptr;
};

// A 128-pixel-high game window; the program keeps one (Instance).
class NewUIMessageBox : public NewUIGameWindow {
 public:
  // The tiled window with flags | 0x40.
  void Create(int x, int y, int w, int flags = 0);
  static NewUIMessageBox& Instance();
};

// A button of three parts per state (left cap, centre tiles, right cap) from the dialog set,
// 25 pixels high, its width rounded to whole centre tiles.
class NewUIButton : public UIButton {
 public:
  ~NewUIButton() override;
  void Create(UIWindow* window, int id, UIItem* title, int x, int y, int w, int h, int flags);
  // Every state item becomes a clone of item (null: none).
  void SetTitle(UIItem* item);
  // A clone of item (null: none) that the layout measures under UIF_FIT.
  void SetCaption(UIItem* item);
  int GetTileCount() const { return tiles_; }

  void OnLayout() override;
  void OnDraw() override;

 private:
  UIBitmapItem parts_[9];  // up l/c/r, down l/c/r, highlighted l/c/r
  UIItem* caption_ = nullptr;
  int tiles_ = 0;
};

// The slider with the set's bar and knob.
class NewUISlider : public UISlider {
 public:
  void Create(UIWindow* window, int id, int x, int y, int flags);

 private:
  UIBitmapItem bar_item_, knob_item_;
};

// The edit box between two caps over centre tiles; always as high as its left cap.
class NewUIEdit : public UIEdit {
 public:
  // The height argument is not used.
  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  int GetTileCount() const { return tiles_; }
  void OnDraw() override;

 private:
  UIBitmapItem parts_[3];  // left, centre, right
  int tiles_ = 0;
};

// The list box in a frame of corners, edges and centre tiles, its size rounded to whole tiles.
class NewUIListBox : public UIListBox {
 public:
  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  int GetTilesAcross() const { return across_; }
  int GetTilesDown() const { return down_; }
  void OnDraw() override;

 private:
  // top-left, top, top-right, right, bottom-right, bottom, bottom-left, left, centre
  UIBitmapItem parts_[9];
  int across_ = 0, down_ = 0;
};

// The combo box between the edit box's caps. No screen creates one.
class NewUIComboBox : public UIComboBox {
 public:
  void Create(UIWindow* window, int id, int x, int y, int w, int flags);
  int GetTileCount() const { return tiles_; }
  void OnDraw() override;

 private:
  UIBitmapItem parts_[3];
  int tiles_ = 0;
};

// A full-screen picture kept as pieces.
struct chunked_picture {
  chunked_bitmap chunks;
};
// 0 and an empty record when the file does not load at all; else 1 with the picture (the table's
// placeholder for a file that cannot be opened) cut into the record.
int LoadChunkedBitmap(const char* file, chunked_picture* picture);
void FreeChunkedPicture(chunked_picture* picture);
// Draws the picture at the screen's top-left corner at alpha fraction x 255; an empty record
// draws nothing.
void DrawChunkedPicture(const chunked_picture* picture, float fraction);
