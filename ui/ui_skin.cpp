// The dialog bitmap set and the legacy gadgets that draw from it.
#include "ui/ui_skin.h"

#include <cstdlib>

#include "platform/error.h"
#include "platform/log.h"
#include "render/rend_draw.h"
#include "ui/newui.h"

namespace {

// Items made by dialog_item point into this table or copy its handles. Gadgets holding such items
// must be created again after the set is freed or reloaded.
newui_dialog_bitmap g_dialog[NEWUI_DIALOG_BITMAPS];
bool g_dialog_exit_registered = false;

// Indexed by the NEWUI_DLG_ entries, so the order is fixed. Entry 9 has no file, and the load
// order below skips it.
constexpr const char* DIALOG_FILES[NEWUI_DIALOG_BITMAPS] = {
    "ksdlg_nw.bgf",        "ksdlg_ne.bgf",       "ksdlg_se.bgf",        "ksdlg_sw.bgf",    "ksdlg_n.bgf",
    "ksdlg_e.bgf",         "ksdlg_s.bgf",        "ksdlg_w.bgf",         "ksdlg_bk.bgf",    nullptr,
    "ksmbox_l.bgf",        "ksmbox_r.bgf",       "ksmbox_c.bgf",        "kssliderbar.bgf", "ksslider.bgf",
    "tbLeft.bgf",          "tbCenter.bgf",       "tbRight.bgf",         "lbTopLeft32.bgf", "lbTopRight32.bgf",
    "lbBottomRight32.bgf", "lbBottomLeft32.bgf", "lbTop32.bgf",         "lbRight32.bgf",   "lbBottom32.bgf",
    "lbLeft32.bgf",        "ks_lb_bk.bgf",       "ks_btn_up.bgf",       "ks_btn_down.bgf", "ks_btn_hilite.bgf",
    "ks_btn_up_l.bgf",     "ks_btn_down_l.bgf",  "ks_btn_hilite_l.bgf", "ks_btn_up_r.bgf", "ks_btn_down_r.bgf",
    "ks_btn_hilite_r.bgf",
};

// Plain pieces in the order they are loaded; the two slider pieces follow, cut into chunks.
constexpr int PLAIN_LOAD_ORDER[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 18, 19, 20, 21, 22,
                                    23, 24, 25, 26, 15, 17, 16, 27, 28, 29, 30, 31, 32, 33, 34, 35};

// A 64 by 64 piece passes; 64 by 32 or 256 by 256 does not and is cut into chunks.
bool drawn_whole(int handle) {
  const int w = bm_GetWidth(handle, 0), h = bm_GetHeight(handle, 0);
  return w == h && (w == 32 || w == 64 || w == 128);
}

// Cuts the loaded bitmap into the entry's pieces and releases it. A piece that cannot be cut counts
// as missing (NEWUI_DIALOG_NONE), so the check of the set names it.
void cut_into_chunks(newui_dialog_bitmap& e, int handle) {
  chunked_bitmap chunks{};
  if (bm_SplitIntoChunks(handle, &chunks)) {
    e.chunks = chunks;
    e.handle = NEWUI_DIALOG_CHUNKED;
  } else {
    e.handle = NEWUI_DIALOG_NONE;
  }
  bm_FreeBitmap(handle);
}

// An item showing an entry: chunked entries by their pieces, others by handle; an entry that holds
// nothing gives an item without a bitmap (width 0).
UIBitmapItem dialog_item(int entry) {
  const newui_dialog_bitmap& e = newui_GetDialogBitmap(entry);
  // Points at the table's own chunks, not a copy, so the item stays tied to the entry. An entry
  // number outside the table gives the never-loaded value and does not get as far as this index.
  if (e.handle == NEWUI_DIALOG_CHUNKED) return UIBitmapItem(&g_dialog[entry].chunks);
  if (e.handle >= 0) return UIBitmapItem(e.handle);
  return UIBitmapItem();
}

// Draws left cap, tiles x centre and right cap along the top of the gadget.
void draw_three_parts(UIBitmapItem* parts, int tiles) {
  // Each part starts where the one before ended, so the total equals the width that the layout
  // code computed from the same parts.
  parts[0].DrawInState(0, 0, UI_ITEM_NORMAL);
  int x = parts[0].GetWidth();
  for (int i = 0; i < tiles; i++) {
    parts[1].DrawInState(x, 0, UI_ITEM_NORMAL);
    x += parts[1].GetWidth();
  }
  parts[2].DrawInState(x, 0, UI_ITEM_NORMAL);
}

// Points the caps and centre at the edit box's entries; returns the rounded width.
int three_part_width(UIBitmapItem* parts, int width, int* tiles) {
  parts[0] = dialog_item(NEWUI_DLG_EDIT_LEFT);
  parts[1] = dialog_item(NEWUI_DLG_EDIT_CENTER);
  parts[2] = dialog_item(NEWUI_DLG_EDIT_RIGHT);
  *tiles = newui_TileCount(width - parts[0].GetWidth() - parts[2].GetWidth(), parts[1].GetWidth());
  return *tiles * parts[1].GetWidth() + parts[2].GetWidth() + parts[0].GetWidth();
}

}  // namespace

// ---- The dialog bitmap set ----

const newui_dialog_bitmap& newui_GetDialogBitmap(int entry) {
  // Static because a reference to it is returned; it stands in for entries outside the table.
  static const newui_dialog_bitmap never{NEWUI_DIALOG_NEVER_LOADED, {}};
  if (entry < 0 || entry >= NEWUI_DIALOG_BITMAPS) return never;
  return g_dialog[entry];
}

const char* newui_GetDialogFileName(int entry) {
  return entry >= 0 && entry < NEWUI_DIALOG_BITMAPS ? DIALOG_FILES[entry] : nullptr;
}

void newui_LoadDialogBitmaps() {
  // The exit handler is registered once. Later calls release the previous set first, so loading
  // again does not leak it.
  if (!g_dialog_exit_registered) {
    g_dialog_exit_registered = true;
    atexit(newui_FreeDialogBitmaps);
  } else {
    newui_FreeDialogBitmaps();
  }
  // Entry 9 keeps this value, which the check at the end accepts; only a load that was tried and
  // failed is reported.
  for (newui_dialog_bitmap& e : g_dialog) e = {NEWUI_DIALOG_NEVER_LOADED, {}};
  for (int entry : PLAIN_LOAD_ORDER) {
    const int handle = bm_AllocLoadFileBitmap(DIALOG_FILES[entry], 0, 0);
    g_dialog[entry].handle = handle;
    // The renderer draws a whole bitmap only as a square texture of 32, 64 or 128 pixels (the
    // newui cache's rule): a piece of any other size is kept as pieces so that it draws at all.
    if (handle > 0 && !drawn_whole(handle)) cut_into_chunks(g_dialog[entry], handle);
  }
  // Both slider pieces are cut whatever their size. The entry is marked as missing first, so a
  // failed load is caught by the check below.
  for (int entry : {NEWUI_DLG_SLIDER_KNOB, NEWUI_DLG_SLIDER_BAR}) {
    const int handle = bm_AllocLoadFileBitmap(DIALOG_FILES[entry], 0, 0);
    g_dialog[entry].handle = NEWUI_DIALOG_NONE;
    if (handle > 0) cut_into_chunks(g_dialog[entry], handle);
  }
  // Runs once everything has been tried and covers failed loads and failed cuts alike, naming the
  // entry by number.
  for (int entry = 0; entry < NEWUI_DIALOG_BITMAPS; entry++)
    if (g_dialog[entry].handle == NEWUI_DIALOG_NONE || g_dialog[entry].handle == 0)
      Error("Unable to load new user interface bitmap #%d.\n", entry);
  // Set up after the bitmaps are in place; newui_FreeDialogBitmaps goes the other way and drops
  // the cache first.
  newui_InitBitmapCache();
}

// Each released entry is marked NEWUI_DIALOG_NONE, so a second call, for instance by the exit
// handler after an explicit one, finds nothing to free again.
void newui_FreeDialogBitmaps() {
  newui_FreeBitmapCache();
  for (newui_dialog_bitmap& e : g_dialog) {
    if (e.handle >= 0) {
      bm_FreeBitmap(e.handle);
      e.handle = NEWUI_DIALOG_NONE;
    } else if (e.handle == NEWUI_DIALOG_CHUNKED) {
      bm_FreeChunkedBitmap(&e.chunks);
      e.chunks = {};
      e.handle = NEWUI_DIALOG_NONE;
    }
  }
}

// Number of tiles that cover a space, rounded up: 168 over 32 gives 5 with a rest of 8, so 6; 64
// over 32 gives exactly 2.
int newui_TileCount(int space, int tile) {
  // An entry without a bitmap has width 0, so this also prevents a division by zero.
  if (tile <= 0) return 0;
  const int q = space / tile;
  if (q < 0) return 0;
  return q + (space % tile != 0 ? 1 : 0);
}

// ---- Background pictures ----

UIBitmapItem* newui_background_picture::Load(const char* file) {
  Free();
  const int handle = bm_AllocLoadFileBitmap(file, 0, 0);
  if (handle <= 0) Error("Unable to load image %s for background.", file);
  if (!bm_SplitIntoChunks(handle, &chunks_)) {
    bm_FreeBitmap(handle);
    Error("Failed to chunk background bitmap %s.", file);
  }
  // Only the pieces are drawn from here on, so the source bitmap can go.
  bm_FreeBitmap(handle);
  return new UIBitmapItem(&chunks_);
}

void newui_background_picture::Free() {
  // Null pieces mean that nothing is loaded, so repeated calls do nothing.
  if (chunks_.pieces) bm_FreeChunkedBitmap(&chunks_);
  chunks_ = {};
}

// ---- NewUIWindow ----

void NewUIWindow::Create(int x, int y, int w, int h, int flags) {
  UIWindow::Create(x, y, w, h, flags);
  // The plain fill replaces any earlier background before the picture is freed, because that
  // background may still show the picture's pieces.
  SetBackgroundItem(new UIPrimativeItem(0x000000, NewUIWindow_BackgroundAlpha));
  picture_.Free();
}

void NewUIWindow::LoadBackground(const char* file) {
  picture_.Free();
  if (!file) return;
  SetBackgroundItem(picture_.Load(file));
}

void NewUIWindow::OnDraw() {
  // A filled rectangle covers the whole window this way, while a bitmap item ignores the size and
  // draws from the top-left corner.
  if (background_) background_->Draw(0, 0, w_, h_);
  if (flags_ & UIF_BORDER) {
    ui_DrawBox(0x404040, 0, 0, w_, h_);
    ui_DrawBox(0xC0C0C0, 2, 2, w_ - 2, h_ - 2);
  }
}

void NewUIWindow::OnDestroy() {
  // The background item may show the pieces: it goes with them.
  if (picture_.IsLoaded()) SetBackgroundItem(nullptr);
  picture_.Free();
}

// ---- NewUIGameWindow and NewUIMessageBox ----

void NewUIGameWindow::Create(int x, int y, int w, int h, int flags) {
  newuiTiledWindow::Create(nullptr, x, y, w, h, flags);
}

void NewUIGameWindow::LoadBackground(const char* file) {
  // The item goes before the picture because it points at the picture's pieces. A null file just
  // clears the background.
  delete picture_item_;
  picture_item_ = nullptr;
  picture_.Free();
  if (file) picture_item_ = picture_.Load(file);
}

void NewUIGameWindow::OnDraw() {
  newuiTiledWindow::OnDraw();
  // Drawn after the tiled window, so the picture lies on top of its tiles.
  if (picture_item_) picture_item_->Draw(0, 0, w_, h_);
}

void NewUIGameWindow::OnDestroy() {
  // Releases the item and the pieces while the window still exists, then lets the base finish.
  LoadBackground(nullptr);
  newuiTiledWindow::OnDestroy();
}

// The height is fixed at 128; callers choose only the width.
void NewUIMessageBox::Create(int x, int y, int w, int flags) { NewUIGameWindow::Create(x, y, w, 128, flags | 0x40); }

NewUIMessageBox& NewUIMessageBox::Instance() {
  // Never destroyed: it may still be listed when the exit handlers run.
  static NewUIMessageBox* box = new NewUIMessageBox;
  return *box;
}

// ---- NewUIButton ----

NewUIButton::~NewUIButton() { delete caption_; }

void NewUIButton::Create(UIWindow* window, int id, UIItem* title, int x, int y, int w, int h, int flags) {
  // Entries 27..35: centres up, down, highlighted, then the left parts, then the right parts.
  for (int state = 0; state < 3; state++) {
    // Regroups the entries so that each state has left, centre and right side by side, as
    // draw_three_parts expects. State 1 fills parts 3, 4 and 5 from entries 31, 28 and 34.
    parts_[3 * state + 0] = dialog_item(NEWUI_DLG_BTN_UP + 3 + state);
    parts_[3 * state + 1] = dialog_item(NEWUI_DLG_BTN_UP + state);
    parts_[3 * state + 2] = dialog_item(NEWUI_DLG_BTN_UP + 6 + state);
  }
  // The parts have to be filled before this point, because OnLayout measures them.
  UIButton::Create(window, id, title, x, y, w, h, flags | UIF_FIT);
  OnLayout();
}

void NewUIButton::SetTitle(UIItem* item) {
  // The same title goes to all four states, so the label does not vanish when the state changes.
  for (int s = 0; s < 4; s++) SetStateItem(s, item);
}

// The caption serves only to measure the width in OnLayout; the visible label is the state item.
// Setting it does not lay the button out again.
void NewUIButton::SetCaption(UIItem* item) {
  delete caption_;
  caption_ = item ? item->Clone() : nullptr;
}

// Width is the caption's plus 10, rounded up to whole tiles. A caption of 90 gives 100; with caps
// of 8 and a centre of 32 that takes 3 tiles, so w_ becomes 112. Running it again gives the same
// result.
void NewUIButton::OnLayout() {
  if ((flags_ & UIF_FIT) && caption_) w_ = caption_->GetWidth() + 10;
  UIBitmapItem &left = parts_[0], &centre = parts_[1], &right = parts_[2];
  tiles_ = newui_TileCount(w_ - left.GetWidth() - right.GetWidth(), centre.GetWidth());
  h_ = 25;
  w_ = tiles_ * centre.GetWidth() + right.GetWidth() + left.GetWidth();
  // Comes last because it needs the final width: in a window 640 wide, a button of 112 lands at
  // 264.
  if ((flags_ & UIF_CENTER) && window_) x_ = window_->W() / 2 - w_ / 2;
}

void NewUIButton::OnDraw() {
  // Matches the order in which Create stored the sets; any other state uses the up set.
  const int set = state_ == UI_BTS_HILITE ? 2 : state_ == UI_BTS_DOWN ? 1 : 0;
  draw_three_parts(&parts_[3 * set], tiles_);
  if (UIItem* item = GetStateItem(state_))
    item->DrawInState(w_ / 2 - item->GetWidth() / 2, h_ / 2 - item->GetHeight() / 2, UI_ITEM_NORMAL);
}

// ---- NewUISlider ----

void NewUISlider::Create(UIWindow* window, int id, int x, int y, int flags) {
  // The items are members, so the addresses handed to the base below last as long as the slider
  // does.
  bar_item_ = dialog_item(NEWUI_DLG_SLIDER_BAR);
  knob_item_ = dialog_item(NEWUI_DLG_SLIDER_KNOB);
  UISlider::Create(window, id, x, y, 0, 0, flags);
  SetKnobItem(&knob_item_);
  SetBarItem(&bar_item_);
}

// ---- NewUIEdit ----

void NewUIEdit::Create(UIWindow* window, int id, int x, int y, int w, int, int flags) {
  const int width = three_part_width(parts_, w, &tiles_);
  UIEdit::Create(window, id, x, y, width, parts_[0].GetHeight(), flags);
  // Lets the text reach halfway into each cap: with caps of 16 and a width of 224 it runs from 8
  // to 216.
  SetTextArea(parts_[0].GetWidth() / 2, width - parts_[2].GetWidth() / 2, 0);
}

void NewUIEdit::OnDraw() {
  // The frame goes first so that the text lies on top of it.
  draw_three_parts(parts_, tiles_);
  DrawText();
}

// ---- NewUIComboBox ----

void NewUIComboBox::Create(UIWindow* window, int id, int x, int y, int w, int flags) {
  const int width = three_part_width(parts_, w, &tiles_);
  UIComboBox::Create(window, id, x, y, width, parts_[0].GetHeight(), flags);
  // Set after the base Create, from the final w_ and h_. With parts 32 high the area runs from 9
  // to 24.
  area_left_ = parts_[0].GetWidth() / 2;
  area_top_ = parts_[0].GetHeight() / 4 + 1;
  area_right_ = w_ - parts_[2].GetWidth() / 2;
  area_bottom_ = h_ - parts_[2].GetHeight() / 4;
}

void NewUIComboBox::OnDraw() {
  draw_three_parts(parts_, tiles_);
  UIComboBox::OnDraw();
}

// ---- NewUIListBox ----

void NewUIListBox::Create(UIWindow* window, int id, int x, int y, int w, int h, int flags) {
  // Clockwise from the top left, with the centre last; OnDraw names the parts by these positions.
  constexpr int ENTRIES[9] = {NEWUI_DLG_LB_TOP_LEFT,    NEWUI_DLG_LB_TOP,          NEWUI_DLG_LB_TOP_RIGHT,
                              NEWUI_DLG_LB_RIGHT,       NEWUI_DLG_LB_BOTTOM_RIGHT, NEWUI_DLG_LB_BOTTOM,
                              NEWUI_DLG_LB_BOTTOM_LEFT, NEWUI_DLG_LB_LEFT,         NEWUI_DLG_LB_CENTER};
  for (int i = 0; i < 9; i++) parts_[i] = dialog_item(ENTRIES[i]);
  UIBitmapItem &top_left = parts_[0], &top = parts_[1], &top_right = parts_[2], &bottom_left = parts_[6],
               &left = parts_[7];
  // Width and height are each rounded up to whole edge tiles, so the box may come out larger than
  // asked.
  across_ = newui_TileCount(w - top_left.GetWidth() - top_right.GetWidth(), top.GetWidth());
  down_ = newui_TileCount(h - top_left.GetHeight() - bottom_left.GetHeight(), left.GetHeight());
  const int width = across_ * top.GetWidth() + top_right.GetWidth() + top_left.GetWidth();
  const int height = down_ * left.GetHeight() + bottom_left.GetHeight() + top_left.GetHeight();
  // Must come before the margins and area below, because UIListBox::Create writes its own area
  // values.
  UIListBox::Create(window, id, x, y, width, height, flags);
  // Half an edge tile on each side keeps the rows clear of the frame.
  const int e = left.GetWidth() / 2, f = top.GetHeight() / 2;
  left_margin_ = e;
  top_margin_ = f;
  area_left_ = e;
  area_top_ = f;
  area_right_ = w_ - e;
  area_bottom_ = h_ - f;
}

void NewUIListBox::OnDraw() {
  UIBitmapItem &top_left = parts_[0], &top = parts_[1], &top_right = parts_[2], &right = parts_[3],
               &bottom_right = parts_[4], &bottom = parts_[5], &bottom_left = parts_[6], &left = parts_[7],
               &centre = parts_[8];
  // Draws one line of the frame. across_ was counted with the top tile's width, so the columns
  // line up only if the bottom and centre tiles are as wide as the top one.
  const auto row = [this](UIBitmapItem& first, UIBitmapItem& middle, UIBitmapItem& last, int y) {
    first.DrawInState(0, y, UI_ITEM_NORMAL);
    int x = first.GetWidth();
    for (int i = 0; i < across_; i++) {
      middle.DrawInState(x, y, UI_ITEM_NORMAL);
      x += middle.GetWidth();
    }
    last.DrawInState(x, y, UI_ITEM_NORMAL);
  };
  row(top_left, top, top_right, 0);
  int y = top_left.GetHeight();
  for (int j = 0; j < down_; j++) {
    row(left, centre, right, y);
    y += left.GetHeight();
  }
  row(bottom_left, bottom, bottom_right, y);
  // Rows and arrows are drawn last, over the finished frame.
  UIListBox::OnDraw();
}

// ---- Full-screen pictures ----

int LoadChunkedBitmap(const char* file, chunked_picture* picture) {
  picture->chunks = {};
  const int handle = bm_AllocLoadFileBitmap(file, 0, 0);
  if (handle == -1) return 0;
  if (!bm_SplitIntoChunks(handle, &picture->chunks)) picture->chunks = {};
  if (handle > 0) bm_FreeBitmap(handle);
  return 1;
}

void FreeChunkedPicture(chunked_picture* picture) {
  if (picture->chunks.pieces) bm_FreeChunkedBitmap(&picture->chunks);
  picture->chunks = {};
}

void DrawChunkedPicture(const chunked_picture* picture, float fraction) {
  if (!picture->chunks.pieces) return;
  // The fraction is expected in 0 to 1 and becomes an alpha: 0.5 gives 127.
  rend_DrawChunkedBitmap(&picture->chunks, 0, 0, static_cast<int>(fraction * 255));
}
