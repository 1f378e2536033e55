// The skinned slider, list box, combo box, edit box and hot spot.
#include "ui/newui_gadgets.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "render/grfont.h"
#include "render/grtext.h"
#include "render/rend_draw.h"
#include "ui/newui.h"
#include "ui/ui_system.h"

namespace {

// Draws and drives the skinned gadgets on top of the base UI classes. List and combo boxes keep
// their texts in a shared row store that queues sorted additions and merges them at the next read,
// so the boxes sync before they use a display position. Display positions serve for drawing and
// keys, while callers pass and receive insertion indexes. Slave arrows are created on attach and
// removed on detach, and their activations return to the master through OnChildActivated. A click
// in the list box is only noted on the press; the next OnDraw turns it into a selection.
constexpr int KEY_ESCAPE = 0x01;
constexpr int KEY_UP = 0xC8;
constexpr int KEY_PAGE_UP = 0xC9;
constexpr int KEY_LEFT = 0xCB;
constexpr int KEY_RIGHT = 0xCD;
constexpr int KEY_DOWN = 0xD0;
constexpr int KEY_PAGE_DOWN = 0xD1;

// Indexed by the F_ enum below, clockwise from the top edge, so both lists must keep the same
// order.
constexpr const char* LIST_FRAME_FILES[8] = {
    "lbTop32.bgf",    "lbTopRight32.bgf",   "lbRight32.bgf", "lbBottomRight32.bgf",
    "lbBottom32.bgf", "lbBottomLeft32.bgf", "lbLeft32.bgf",  "lbTopLeft32.bgf",
};
enum { F_TOP, F_TOP_RIGHT, F_RIGHT, F_BOTTOM_RIGHT, F_BOTTOM, F_BOTTOM_LEFT, F_LEFT, F_TOP_LEFT };

// A bitmap that failed to load counts as 0 pixels, so layout and drawing go on without it.
int item_width(UIItem* item) { return item ? item->GetWidth() : 0; }
int item_height(UIItem* item) { return item ? item->GetHeight() : 0; }

void draw_item(UIItem* item, int x, int y) {
  if (!item) return;
  item->SetAlpha(255);
  item->DrawInState(x, y, UI_ITEM_NORMAL);
}

// The text clip window ui_StartDraw gave the gadget.
void reset_text_clip() {
  // The region's right and bottom edges are inclusive, hence the + 1: 10 to 29 is 20 pixels wide.
  int left, top, right, bottom;
  ui_GetDrawRegion(&left, &top, &right, &bottom);
  ui_SetTextClip(0, 0, right - left + 1, bottom - top + 1);
}

// Needs a size of at least 1, which the callers check first. A longer text is cut: with size 4,
// "abcdef" becomes "abc" and the terminator.
void copy_text(const char* text, char* buffer, int size) {
  const size_t n = std::min(strlen(text), static_cast<size_t>(size - 1));
  memcpy(buffer, text, n);
  buffer[n] = 0;
}

// Puts a slave arrow on the window at (x, y) under its master.
void attach_arrow(UIGadget& master, newuiArrowButton& arrow, int kind, int x, int y) {
  arrow.Create(master.GetWindow(), kind, x, y);
  arrow.SetFlag(UIF_NOTIFY_MASTER);
  master.AttachSlaveGadget(&arrow);
}

// Undoes attach_arrow. An arrow that was never created is passed over, so OnDestroy can call
// OnDetach whether or not the gadget was attached.
void detach_arrow(UIGadget& master, newuiArrowButton& arrow) {
  if (!arrow.IsCreated()) return;
  master.DetachSlaveGadget(&arrow);
  if (UIWindow* w = arrow.GetWindow()) w->RemoveGadget(&arrow);
  arrow.OnDestroy();
  arrow.Destroyed();
}

void warn_missing(UIItem* item, const char* what) {
  // One flag serves all gadget kinds, so only the first missing bitmap is logged and a full cache
  // does not flood the log.
  static bool warned = false;
  if (item || warned) return;
  warned = true;
  LOG_WARNING("NewUI: the bitmap cache is full; %s draws without it", what);
}

}  // namespace

// ---- newuiSlider ----

newuiSlider::~newuiSlider() { release(); }

void newuiSlider::release() {
  newui_FreeBitmap(bar_);
  bar_ = nullptr;
  delete title_;
  title_ = nullptr;
}

void newuiSlider::Create(UIWindow* window, int id, const char* title, int x, int y, int range) {
  // Frees the bar and title of an earlier Create before the pointers are overwritten.
  release();
  if (title) title_ = newui_SmallGreenText(title);
  position_ = range_ = static_cast<int16_t>(range);
  bar_ = newui_LoadBitmap("Bar.bgf");
  warn_missing(bar_, "a slider");
  unit_.type = NEWUI_UNIT_NONE;
  // The 10 by 10 size is a placeholder; OnLayout works out the real one from the bar and the
  // title.
  UIGadget::Create(window, id, x, y, 10, 10, 0);
}

int newuiSlider::SetPos(int position) {
  // The lower bound is applied last, so a negative range still gives 0. With range 10, 15 becomes
  // 10 and -3 becomes 0.
  position_ = static_cast<int16_t>(std::max(0, std::min(position, static_cast<int>(range_))));
  return position_;
}

int newuiSlider::AddPos(int delta) { return SetPos(position_ + delta); }

void newuiSlider::SetUnit(const newui_slider_unit* unit) {
  if (unit)
    unit_ = *unit;
  else
    unit_.type = NEWUI_UNIT_NONE;
}

float newuiSlider::Fraction() const {
  return range_ <= 0 ? 0.0f : static_cast<float>(position_) / static_cast<float>(range_);
}

std::string newuiSlider::ValueText() const {
  const float f = Fraction();
  char text[8] = "";
  switch (unit_.type) {
    case NEWUI_UNIT_INTEGER: {
      // Taken in double because max - min can overflow an int.
      const double span = static_cast<double>(unit_.max.i) - unit_.min.i;
      // Floor of the value plus a half rounds to nearest for falling spans too. From 10 down to 0
      // at position 1 of 3, -3.33 + 0.5 floors to -3 and shows 7, where a plain cast would give -2
      // and show 8.
      snprintf(text, sizeof text, "%d", static_cast<int>(unit_.min.i + std::floor(span * f + 0.5)));
      break;
    }
    case NEWUI_UNIT_PERCENT: snprintf(text, sizeof text, "%d%%", static_cast<int>(f * 100 + 0.5f)); break;
    case NEWUI_UNIT_REAL: snprintf(text, sizeof text, "%.2f", unit_.min.f + (unit_.max.f - unit_.min.f) * f); break;
    default: break;
  }
  return text;
}

int newuiSlider::title_height() { return title_ ? title_->GetHeight() : 0; }

void newuiSlider::OnLayout() {
  w_ = item_width(bar_);
  // The bar is drawn two pixels below a title.
  h_ = item_height(bar_) + (title_ ? title_height() + 2 : 0);
}

// The arrows are placed in window coordinates from x_ and y_, so attaching again after a move puts
// them at the new place. Below a title they sit 3 pixels under the top of the bar.
void newuiSlider::OnAttach() {
  int ax = x_, ay = y_;
  if (title_) {
    ax += 2;
    ay += title_height() + 5;
  }
  attach_arrow(*this, minus_, NEWUI_ARROW_MINUS, ax, ay);
  attach_arrow(*this, plus_, NEWUI_ARROW_PLUS, ax + item_width(bar_) - 24, ay);
}

void newuiSlider::OnDetach() {
  detach_arrow(*this, minus_);
  detach_arrow(*this, plus_);
}

void newuiSlider::OnDraw() {
  const float f = Fraction();
  // NEWUI_UNIT_NONE is -1, so a slider without a unit skips the value text.
  if (unit_.type >= 0) {
    const std::string text = ValueText();
    ui_SetFont(newui_SmallFont());
    ui_SetTextAlpha(255);
    ui_DrawString(0x00FF00, w_ - ui_GetTextWidth(text.c_str()) - 1, 1, text.c_str());
  }
  int y0 = 0;
  if (title_) {
    title_->DrawInState(0, 1, UI_ITEM_NORMAL);
    y0 = title_height() + 2;
  }
  draw_item(bar_, 0, y0);
  const int bar_h = item_height(bar_);
  // The fill starts at x 20 and leaves 42 pixels of the bar for its two ends. A bar 142 wide at
  // half range gets 50 columns, x 20 to 69.
  const int columns = static_cast<int>(static_cast<float>(item_width(bar_) - 42) * f);
  // A chunked bar leaves the depth test on; the lines lie in the same plane.
  rend_SetZBufferState(0);
  for (int k = 0; k < columns; k++) {
    // The green rises from left to right, and its peak grows with the position: at half range with
    // 50 columns the last one, k = 49, gets 124. With no columns the loop does not run, so the
    // division never sees 0.
    const int g = static_cast<int>(static_cast<float>(k) * f * 255.0f / static_cast<float>(columns));
    // Full green is the UI's transparent colour: that column stays undrawn.
    ui_DrawLine(static_cast<uint32_t>(g << 8), 20 + k, y0 + 3, 20 + k, y0 + bar_h - 5);
  }
  // The keys move a slider only while it has the focus: a frame round the bar says which one.
  if (has_focus_) ui_DrawBox(NEWUI_FOCUS_TITLE_COLOR, 0, y0, item_width(bar_), y0 + bar_h);
}

bool newuiSlider::KeepsArrowKey(int key) const { return key == KEY_LEFT || key == KEY_RIGHT; }

// OnActivate runs after the move, so its handler reads the new position. It also runs when the
// clamp left the position where it was.
void newuiSlider::OnKeyDown(int key) {
  if (key != KEY_LEFT && key != KEY_RIGHT) return;
  AddPos(key == KEY_LEFT ? -1 : 1);
  OnActivate();
}

void newuiSlider::OnChildActivated(UIGadget* child) {
  if (!child) return;
  if (child->GetDatum() == NEWUI_ARROW_MINUS)
    AddPos(-1);
  else if (child->GetDatum() == NEWUI_ARROW_PLUS)
    AddPos(1);
  OnActivate();
}

// Only a titled slider changes here; one without a title shows its focus through the frame in
// OnDraw.
void newuiSlider::OnFocusGained() {
  if (!title_) return;
  title_->SetColor(NEWUI_FOCUS_TITLE_COLOR);
  title_->SetFlags(UISnazzyTextItem::FLASH);
}

void newuiSlider::OnFocusLost() {
  if (!title_) return;
  title_->SetFlags(0);
  title_->SetColor(0x00FF00);
}

void newuiSlider::OnDestroy() { release(); }

// ---- newui_rows ----

namespace {

// Add's caller picks the order through the gadget flags. Merge uses this same comparison for
// sorting the queue and for merging it, which the merge relies on.
int sort_compare(int flags, const std::string& a, const std::string& b) {
  return (flags & NEWUI_LIST_BYTE_ORDER) ? strcmp(a.c_str(), b.c_str()) : strcasecmp(a.c_str(), b.c_str());
}

}  // namespace

void newui_rows::Add(const char* text) {
  // Taken before the text is appended, so it is the new row's insertion index.
  const int ins = Count();
  text_.emplace_back(text ? text : "");
  display_.push_back(-1);
  if (*flags_ & NEWUI_LIST_UNSORTED) {
    // Rows queued while the box was still sorted must get their places first, so that this one
    // really lands last. The tracked position needs no change, since nothing moves behind it.
    Merge();
    display_[ins] = static_cast<int>(order_.size());
    order_.push_back(ins);
  } else {
    pending_.push_back(ins);
  }
}

// Sorts the queued rows, then merges them with the already ordered ones in one pass. With "b", "d"
// in place and "c", "a" queued, order_ goes from 0, 1 to 3, 0, 2, 1. A selection on "d" moves from
// position 1 to 3.
void newui_rows::Merge() {
  if (pending_.empty()) return;
  const int flags = *flags_;
  // A new row goes in front of the rows whose texts are not below its own, so among equal new
  // texts the later one comes first.
  std::sort(pending_.begin(), pending_.end(), [&](int a, int b) {
    const int c = sort_compare(flags, text_[a], text_[b]);
    return c < 0 || (c == 0 && a > b);
  });
  int* position = position_;
  // The row is remembered by insertion index, which a merge does not change. A position outside
  // the ordered rows is left alone, so a combo box filled from empty stays at 0 and shows
  // whichever row sorts first.
  const int selected_row =
      position && *position >= 0 && *position < static_cast<int>(order_.size()) ? order_[*position] : -1;
  std::vector<int> merged;
  merged.reserve(order_.size() + pending_.size());
  size_t i = 0, j = 0;
  while (i < order_.size() && j < pending_.size()) {
    // On a tie the queued row goes first, matching the rule for equal new texts.
    if (sort_compare(flags, text_[pending_[j]], text_[order_[i]]) <= 0)
      merged.push_back(pending_[j++]);
    else
      merged.push_back(order_[i++]);
  }
  merged.insert(merged.end(), order_.begin() + static_cast<long>(i), order_.end());
  merged.insert(merged.end(), pending_.begin() + static_cast<long>(j), pending_.end());
  order_.swap(merged);
  pending_.clear();
  for (int d = 0; d < static_cast<int>(order_.size()); d++) display_[order_[d]] = d;
  // Must follow the rebuild of display_, which holds the row's new place.
  if (selected_row >= 0) *position = display_[selected_row];
}

void newui_rows::RemoveAt(int display) {
  // Queued entries hold insertion indexes that the erase below would shift, so the queue has to be
  // empty by then.
  Merge();
  if (display < 0 || display >= static_cast<int>(order_.size())) return;
  const int ins = order_[display];
  text_.erase(text_.begin() + ins);
  display_.erase(display_.begin() + ins);
  order_.erase(order_.begin() + display);
  // Later rows move down one insertion index. Removing display position 1 from order 3, 0, 2, 1
  // drops row 0 and leaves 2, 1, 0. Indexes a caller kept from before are stale, and the box has
  // to adjust its own position.
  for (int& o : order_)
    if (o > ins) o--;
  for (int d = 0; d < static_cast<int>(order_.size()); d++) display_[order_[d]] = d;
}

void newui_rows::Clear() {
  text_.clear();
  order_.clear();
  display_.clear();
  pending_.clear();
}

// Scans in display order, because the match rule is the reverse of the sort rule: a byte-ordered
// box matches ignoring case, any other box exactly. Among several matches the topmost row wins.
int newui_rows::Find(const char* text) {
  if (!text) return -1;
  Merge();
  const bool ignore_case = (*flags_ & NEWUI_LIST_BYTE_ORDER) != 0;
  for (int d = 0; d < static_cast<int>(order_.size()); d++) {
    const char* row = text_[order_[d]].c_str();
    if ((ignore_case ? strcasecmp(row, text) : strcmp(row, text)) == 0) return d;
  }
  return -1;
}

// The pointer leads into the stored string, so use it before rows are added or removed.
const char* newui_rows::TextAt(int display) {
  Merge();
  return display >= 0 && display < static_cast<int>(order_.size()) ? text_[order_[display]].c_str() : nullptr;
}

int newui_rows::InsertionOf(int display) {
  Merge();
  return display >= 0 && display < static_cast<int>(order_.size()) ? order_[display] : -1;
}

// Merging first gives queued rows their place, so -1 here means that there is no such row.
int newui_rows::DisplayOf(int insertion) {
  Merge();
  return insertion >= 0 && insertion < Count() ? display_[insertion] : -1;
}

// ---- newuiListBox ----

newuiListBox::~newuiListBox() { release(); }

void newuiListBox::release() {
  for (UIBitmapItem*& f : frame_) {
    newui_FreeBitmap(f);
    f = nullptr;
  }
  rows_.Clear();
}

void newuiListBox::Create(UIWindow* window, int id, int /*x*/, int /*y*/, int w, int h, int flags) {
  release();
  for (int i = 0; i < 8; i++) frame_[i] = newui_LoadBitmap(LIST_FRAME_FILES[i]);
  // The first and last pieces stand for the whole set: if either is missing, the warning goes out.
  warn_missing(frame_[0] && frame_[7] ? frame_[0] : nullptr, "a list box's frame");
  selected_ = -1;
  top_ = visible_ = 0;
  margin_ = NEWUI_LIST_MARGIN;
  mouse_state_ = 0;
  click_pending_ = false;
  last_press_ = 0;
  // Rounds up to whole 32-pixel frame tiles: 100 becomes 128, 96 stays 96, and a negative size
  // becomes 0.
  w = std::max(0, (w + 31) / 32 * 32);
  h = std::max(0, (h + 31) / 32 * 32);
  // The owner (a sheet) places the box.
  UIGadget::Create(window, id, 0, 0, w, h, flags);
}

// A sorted row moves the selection at the merge, where the selected row's new place is known.
void newuiListBox::AddItem(const char* text) { rows_.Add(text); }

void newuiListBox::RemoveItem(const char* text) {
  sync();
  const int d = rows_.Find(text);
  if (d < 0) {
    if (KS_LOG_WARNING <= Log_threshold)
      log_Write(KS_LOG_WARNING, "newuiListBox::RemoveItem", __LINE__, "newuiListBox:: Didn't find item to remove!");
    return;
  }
  rows_.RemoveAt(d);
  // Keeps the selection on its row when one above it goes: selected 3 with row 1 removed becomes
  // 2. Removing the selected row itself selects the one above, or leaves position 0. No callback
  // runs.
  if (selected_ >= d && selected_ > 0) selected_--;
}

void newuiListBox::RemoveAll() {
  rows_.Clear();
  selected_ = -1;
  top_ = 0;
}

int newuiListBox::GetSelectedPosition() {
  sync();
  return selected_;
}

// Scrolls the row into view even if it is already selected, but runs the callbacks only when the
// selection changes.
void newuiListBox::SetCurrentIndex(int index) {
  sync();
  const int count = rows_.Count();
  if (count == 0 || index < 0 || index >= count) return;
  const int d = rows_.DisplayOf(index);
  ui_SetFont(newui_SmallFont());
  // Counts the rows that fit, measured from the first row of the list. At height 128, margin 12
  // and 10-pixel rows, 10 fit, so going to position 15 from top 0 sets top_ to 6.
  int fit = 0;
  for (int y = margin_, r = 0; r < count; r++) {
    const int rh = ui_GetTextHeight(rows_.TextAt(r));
    if (y + rh > h_ - margin_) break;
    y += rh;
    fit++;
  }
  if (d < top_)
    top_ = d;
  else if (d >= top_ + fit)
    top_ = d - fit + 1;
  top_ = std::max(top_, 0);
  if (d == selected_) return;
  // Stored before the callbacks, so that they read the new selection.
  selected_ = d;
  if (select_change_) select_change_(index);
  if (notify_) notify_(id_, notify_data_);
}

// A position outside the list turns into index -1, which SetCurrentIndex ignores.
void newuiListBox::select_display(int display) { SetCurrentIndex(rows_.InsertionOf(display)); }

int newuiListBox::GetCurrentIndex() {
  sync();
  if (rows_.Count() == 0) return 0;
  return selected_ < 0 ? -1 : rows_.InsertionOf(selected_);
}

bool newuiListBox::SetCurrentItem(const char* text) {
  sync();
  const int d = rows_.Find(text);
  if (d < 0) {
    if (KS_LOG_WARNING <= Log_threshold)
      log_Write(KS_LOG_WARNING, "newuiListBox::SetCurrentItem", __LINE__, "newuiListBox::SelectItem item not found!");
    return false;
  }
  select_display(d);
  return true;
}

bool newuiListBox::GetCurrentItem(char* buffer, int size) {
  sync();
  const char* text = rows_.TextAt(selected_);
  if (!buffer || size <= 0 || !text) return false;
  copy_text(text, buffer, size);
  return true;
}

bool newuiListBox::GetItem(int index, char* buffer, int size) {
  const int d = rows_.DisplayOf(index);
  if (!buffer || size <= 0 || d < 0) return false;
  copy_text(rows_.TextAt(d), buffer, size);
  return true;
}

// The lower bound is applied last, so a list shorter than the view stays at 0. With 20 rows and 8
// visible, top_ stops at 12. visible_ comes from the last draw.
void newuiListBox::ScrollBy(int rows) { top_ = std::max(0, std::min(top_ + rows, rows_.Count() - visible_)); }

int newuiListBox::arrow_width() { return item_width(up_.GetUnlitFace()); }

// Walks the rows with the same font, margins and cut-off as OnDraw, so a point maps to the row
// drawn there. Change both together. The strip at the right and the space below the last row give
// -1.
int newuiListBox::row_at(int x, int y) {
  if (x < margin_ || x >= w_ - margin_ - 12) return -1;
  ui_SetFont(newui_SmallFont());
  for (int d = top_, ry = margin_; d < rows_.Count(); d++) {
    const int rh = ui_GetTextHeight(rows_.TextAt(d));
    if (ry + rh > h_ - margin_) break;
    if (y >= ry && y < ry + rh) return d;
    ry += rh;
  }
  return -1;
}

void newuiListBox::OnAttach() {
  const int ax = x_ + w_ - margin_ - 8;
  attach_arrow(*this, up_, NEWUI_ARROW_UP, ax, y_ + margin_ - 1);
  attach_arrow(*this, down_, NEWUI_ARROW_DOWN, ax, y_ + h_ - margin_ - 19);
}

void newuiListBox::OnDetach() {
  detach_arrow(*this, up_);
  detach_arrow(*this, down_);
}

void newuiListBox::OnDraw() {
  sync();
  // Create rounded the size to multiples of 32, so the tiles cover the box exactly.
  const int cols = w_ / 32, rows = h_ / 32;
  if (cols > 0 && rows > 0) {
    draw_item(frame_[F_TOP_LEFT], 0, 0);
    for (int c = 1; c < cols - 1; c++) draw_item(frame_[F_TOP], 32 * c, 0);
    draw_item(frame_[F_TOP_RIGHT], 32 * (cols - 1), 0);
    for (int r = 1; r < rows - 1; r++) {
      draw_item(frame_[F_LEFT], 0, 32 * r);
      draw_item(frame_[F_RIGHT], 32 * (cols - 1), 32 * r);
    }
    draw_item(frame_[F_BOTTOM_LEFT], 0, 32 * (rows - 1));
    for (int c = 1; c < cols - 1; c++) draw_item(frame_[F_BOTTOM], 32 * c, 32 * (rows - 1));
    draw_item(frame_[F_BOTTOM_RIGHT], 32 * (cols - 1), 32 * (rows - 1));
  }
  const int text_right = w_ - arrow_width() - margin_;
  ui_SetTextClip(margin_, margin_, text_right, h_ - margin_);

  // Handled before the rows are drawn, so the highlight and any scrolling show in this same frame.
  if (click_pending_) {
    click_pending_ = false;
    const int d = row_at(click_x_, click_y_);
    if (d >= 0) select_display(d);
  }
  const int count = rows_.Count();
  // A box with rows does not stay without a selection: the first draw picks the top row, and the
  // callbacks run for it.
  if (selected_ < 0 && count > 0) select_display(0);

  ui_SetFont(newui_SmallFont());
  int drawn = 0;
  for (int d = top_, y = margin_; d < count; d++, drawn++) {
    const char* text = rows_.TextAt(d);
    const int rh = ui_GetTextHeight(text);
    if (y + rh > h_ - margin_) break;
    if (d == selected_) {
      ui_SetAlpha(255);
      ui_FillRect(has_focus_ ? 0x004000 : 0x002000, margin_, y, text_right, y + rh);
    }
    ui_SetTextAlpha(has_focus_ ? 255 : 192);
    ui_DrawString(0x00FF00, margin_, y, text);
    y += rh;
  }
  // Runs after the rows because it needs the number drawn, so a selection moved here is
  // highlighted from the next draw on. With top_ at 5, a selection at 3 moves to 5.
  if ((flags_ & NEWUI_LIST_SELECT_FOLLOWS_VIEW) && count > 0) {
    if (selected_ < top_)
      select_display(top_);
    else if (selected_ >= top_ + drawn && top_ + drawn < count)
      select_display(top_ + drawn);
  }
  // Kept for ScrollBy and the page keys, which work with the view as last drawn.
  visible_ = drawn;
  reset_text_clip();
}

bool newuiListBox::KeepsArrowKey(int key) const { return key == KEY_UP || key == KEY_DOWN; }

void newuiListBox::OnKeyDown(int key) {
  sync();
  const int count = rows_.Count();
  if (count == 0) return;
  int d = selected_;
  switch (key) {
    case KEY_UP: d = std::max(selected_ - 1, 0); break;
    case KEY_DOWN: d = std::min(selected_ + 1, count - 1); break;
    // The first press goes to the top of the view, the next one back by a page. With top_ 10 and 8
    // rows visible, 13 goes to 10 and then to 2.
    case KEY_PAGE_UP: d = selected_ == top_ ? std::max(selected_ - visible_, 0) : top_; break;
    case KEY_PAGE_DOWN: {
      // The same in the other direction: from 13 to 17, then to 25, or to the last row if the list
      // ends earlier.
      const int last_visible = std::min(top_ + visible_ - 1, count - 1);
      d = selected_ == last_visible ? std::min(selected_ + visible_, count - 1) : last_visible;
      break;
    }
    default: return;
  }
  select_display(d);
}

// Tracks a double click in mouse_state_: 0 is idle, 1 the first press, 2 that press released, 3 a
// second press that did not qualify. Press, release, press close in time and place on a row runs
// 0, 1, 2 and back to 0 with OnActivate. A press outside drops the sequence.
void newuiListBox::OnMouseDown(int button) {
  if (button != 1 || !window_) return;
  if (!window_->PointInGadget(this, UI_input.mx, UI_input.my)) {
    if (IsLocked()) UnlockFocus();
    mouse_state_ = 0;
    return;
  }
  sync();
  click_x_ = GadgetX(UI_input.mx);
  click_y_ = GadgetY(UI_input.my);
  // The coordinates wait for OnDraw. A handler of OnActivate below therefore still sees the
  // selection from before this press, normally the one the first click made.
  click_pending_ = true;
  const float now = ui_GetTime();
  // A press that comes too late starts a new sequence instead of counting as the second one.
  if (now - last_press_ > NEWUI_DOUBLE_CLICK_TIME) mouse_state_ = 0;
  if (mouse_state_ == 0) {
    LockFocus();
    mouse_state_ = 1;
  } else if (mouse_state_ == 2) {
    LockFocus();
    if (now - last_press_ < NEWUI_DOUBLE_CLICK_TIME &&
        std::abs(click_x_ - prev_click_x_) <= NEWUI_DOUBLE_CLICK_DISTANCE &&
        std::abs(click_y_ - prev_click_y_) <= NEWUI_DOUBLE_CLICK_DISTANCE && rows_.Count() > 0 && selected_ >= 0 &&
        row_at(click_x_, click_y_) >= 0) {
      mouse_state_ = 0;
      UnlockFocus();
      OnActivate();
    } else {
      mouse_state_ = 3;
    }
  }
  prev_click_x_ = click_x_;
  prev_click_y_ = click_y_;
  last_press_ = now;
}

void newuiListBox::OnMouseUp(int button) {
  if (button != 1 || !window_) return;
  // A release outside still ends the hold, so the box does not keep every later input.
  UnlockFocus();
  if (!window_->PointInGadget(this, UI_input.mx, UI_input.my)) return;
  if (mouse_state_ == 1)
    mouse_state_ = 2;
  else if (mouse_state_ == 3)
    mouse_state_ = 0;
  release_selection_ = selected_;
}

// The arrows move only the view. The selection stays behind unless NEWUI_LIST_SELECT_FOLLOWS_VIEW
// makes the next draw pull it along.
void newuiListBox::OnChildActivated(UIGadget* child) {
  if (!child) return;
  if (child->GetDatum() == NEWUI_ARROW_UP)
    ScrollBy(-1);
  else if (child->GetDatum() == NEWUI_ARROW_DOWN)
    ScrollBy(1);
}

void newuiListBox::OnDestroy() {
  OnDetach();
  release();
  selected_ = -1;
  top_ = 0;
}

// ---- newuiComboBox ----

newuiComboBox::~newuiComboBox() { release(); }

void newuiComboBox::release() {
  newui_FreeBitmap(background_);
  background_ = nullptr;
  rows_.Clear();
}

void newuiComboBox::Create(UIWindow* window, int id) {
  release();
  background_ = newui_LoadBitmap("ComboBox.bgf");
  warn_missing(background_, "a combo box");
  margin_ = 12;
  current_ = 0;
  UIGadget::Create(window, id, 0, 0, item_width(background_), item_height(background_), 0);
}

void newuiComboBox::AddItem(const char* text) { rows_.Add(text); }

void newuiComboBox::RemoveItem(const char* text) {
  sync();
  const int d = rows_.Find(text);
  if (d < 0) {
    if (KS_LOG_WARNING <= Log_threshold)
      log_Write(KS_LOG_WARNING, "newuiComboBox::RemoveItem", __LINE__, "newuiComboBox:: Didn't find item to remove!");
    return;
  }
  rows_.RemoveAt(d);
  // Same shift as in the list box, but bounded at 0, because a combo box has no state without a
  // current row.
  if (current_ >= d) current_ = std::max(current_ - 1, 0);
}

void newuiComboBox::RemoveAll() {
  rows_.Clear();
  current_ = 0;
}

void newuiComboBox::SetCurrentIndex(int index) {
  sync();
  if (rows_.Count() == 0 || index < 0 || index >= rows_.Count()) return;
  const int d = std::max(rows_.DisplayOf(index), 0);
  // Choosing the row already shown ends here, so the callback runs only on a change.
  if (d == current_) return;
  current_ = d;
  if (select_change_) select_change_(index);
}

void newuiComboBox::show(int display) { SetCurrentIndex(rows_.InsertionOf(display)); }

int newuiComboBox::GetCurrentIndex() {
  sync();
  if (rows_.Count() == 0) return 0;
  return std::max(rows_.InsertionOf(current_), 0);
}

bool newuiComboBox::SetCurrentItem(const char* text) {
  sync();
  const int d = rows_.Find(text);
  if (d < 0) {
    if (KS_LOG_WARNING <= Log_threshold)
      log_Write(KS_LOG_WARNING, "newuiComboBox::SetCurrentItem", __LINE__, "newuiComboBox::SelectItem item not found!");
    return false;
  }
  show(d);
  return true;
}

bool newuiComboBox::GetCurrentItem(char buffer[64]) {
  sync();
  const char* text = rows_.TextAt(current_);
  if (!buffer || !text) return false;
  copy_text(text, buffer, 64);
  return true;
}

bool newuiComboBox::GetItem(int index, char* buffer, int size) {
  const int d = rows_.DisplayOf(index);
  if (!buffer || size <= 0 || d < 0) return false;
  copy_text(rows_.TextAt(d), buffer, size);
  return true;
}

void newuiComboBox::OnAttach() {
  // Set before the right arrow is placed, since its x depends on it; OnDraw uses the same value
  // for the text.
  margin_ = 16;
  attach_arrow(*this, left_, NEWUI_ARROW_ALT_UP, x_ + 4, y_ + 3);
  attach_arrow(*this, right_, NEWUI_ARROW_ALT_DOWN, x_ + w_ - margin_ - 8, y_ + 3);
  left_.SetVisible(true);
  right_.SetVisible(true);
}

void newuiComboBox::OnDetach() {
  detach_arrow(*this, left_);
  detach_arrow(*this, right_);
}

void newuiComboBox::OnDraw() {
  sync();
  draw_item(background_, 0, 0);
  ui_SetTextClip(margin_, 1, w_ - item_width(left_.GetUnlitFace()) - margin_, h_ - 1);
  const int count = rows_.Count();
  // An arrow shows only while there is a row to step to on its side, so a box with one row or none
  // shows neither.
  left_.SetVisible(count > 1 && current_ > 0);
  right_.SetVisible(count > 1 && current_ < count - 1);
  if (const char* text = rows_.TextAt(current_)) {
    ui_SetFont(newui_SmallFont());
    ui_SetTextAlpha(255);
    ui_DrawString(0x00FF00, margin_ + 8, 4, text);
  }
  reset_text_clip();
}

bool newuiComboBox::KeepsArrowKey(int key) const { return key == KEY_UP || key == KEY_DOWN; }

// Stepping stops at both ends instead of wrapping. At an end the row stays the same, so
// SetCurrentIndex does not run the callback.
void newuiComboBox::OnKeyDown(int key) {
  sync();
  if (rows_.Count() == 0) return;
  if (key == KEY_UP)
    show(std::max(current_ - 1, 0));
  else if (key == KEY_DOWN)
    show(std::min(current_ + 1, rows_.Count() - 1));
}

void newuiComboBox::OnChildActivated(UIGadget* child) {
  if (!child || rows_.Count() == 0) return;
  sync();
  if (child->GetDatum() == NEWUI_ARROW_ALT_UP)
    show(std::max(current_ - 1, 0));
  else if (child->GetDatum() == NEWUI_ARROW_ALT_DOWN)
    show(std::min(current_ + 1, rows_.Count() - 1));
}

void newuiComboBox::OnDestroy() {
  OnDetach();
  release();
  current_ = 0;
}

// ---- newuiEditBox ----

void newuiEditBox::Create(UIWindow* window, int id, const char* /*title*/, int x, int y, int w, int flags) {
  if (w == 0) w = 192;
  // As high as a line of the small font and its frame: a lower box would cut the letters.
  const int h = std::max(12, grfont_GetHeight(newui_SmallFont()) + 3);
  UIEdit::Create(window, id, x, y, w, h, flags | UIF_BORDER);
  SetTextArea(1, w - 1, -1);
  SetGreenText();
  SetFont(newui_SmallFont());
  // Create turns this off, so SetEscapeCancels has to be called after it.
  escape_cancels_ = false;
}

void newuiEditBox::OnDraw() {
  ui_DrawBox(0x808080, 0, 0, w_, h_);
  DrawText();
}

// The base class handles the key first; the marker then replaces whatever text is left. Whoever
// handles the activation recognizes a cancel by the single byte 0x01.
void newuiEditBox::OnKeyDown(int key) {
  UIEdit::OnKeyDown(key);
  if (key != KEY_ESCAPE || !escape_cancels_ || buffer_length_ < 1 || buffer_.empty()) return;
  // Written directly: a digits-only box would refuse the marker through SetText.
  buffer_[0] = 0x01;
  buffer_[1] = 0;
  cursor_ = 1;
  OnActivate();
}

// ---- newuiHotspot ----

void newuiHotspot::Create(UIWindow* window, int id, const char* title, int x, int y, int w, int h, int flags) {
  title_ = title ? title : "";
  glow_ = 0;
  step_ = 0;
  // A negative time means that no first click is waiting for its second.
  release_time_ = -1.0f;
  UIGadget::Create(window, id, x, y, w, h, flags);
}

void newuiHotspot::OnFocusGained() {
  glow_ = 0;
  // A step other than 0 is what OnDraw takes as glowing.
  step_ = GLOW_STEP;
}

void newuiHotspot::OnFocusLost() {
  glow_ = 0;
  step_ = 0;
}

void newuiHotspot::OnDraw() {
  const int font = newui_SmallFont();
  std::vector<char> wrapped(title_.size() + 1, 0);
  // The 22 pixels are the indent of 20 that continuation lines get, plus 2 to spare.
  if (!title_.empty()) grtext_WrapTextToWidth(title_.c_str(), wrapped.data(), w_ - 22, font);
  const bool glowing = step_ != 0;
  // With the glow between 0 and 94, red and green run from 160 to 254 and stay within a byte.
  const uint32_t color = glowing ? ui_PackColor(glow_ + 160, glow_ + 160, glow_) : 0x00FF00;
  ui_SetFont(font);
  // Unfocused titles stay dimmer than the glowing one, but not so dim that they fail to stand out:
  // at half alpha the green showed at most 4.1:1 even on black.
  ui_SetTextAlpha(glowing ? 255 : HOTSPOT_RESTING_ALPHA);
  int y = 2;
  bool first = true;
  // Cuts the wrapped copy in place at each line break. An empty title leaves the buffer zeroed, so
  // nothing is drawn.
  for (char* line = wrapped.data(); *line;) {
    char* end = strchr(line, '\n');
    if (end) *end = 0;
    ui_DrawString(color, first ? 2 : 20, y, line);
    y += ui_GetTextHeight(line);
    first = false;
    if (!end) break;
    line = end + 1;
  }
  // Moves one step per draw, so the pulse follows the frame rate. It climbs 0, 6 to 90, is held to
  // 94, then falls 88, 82 to 4 and turns at 0.
  if (glowing) {
    // In int: the step down from 4 must see -2 to turn round at 0.
    int level = glow_ + step_;
    if (level < 0) {
      level = 0;
      step_ = GLOW_STEP;
    } else if (level > GLOW_MAX) {
      level = GLOW_MAX;
      step_ = -GLOW_STEP;
    }
    glow_ = static_cast<uint8_t>(level);
  }
  if (!has_focus_) {
    glow_ = 0;
    step_ = 0;
  }
}

// The double click is timed from the release of the first click to the second press. Either way
// the waiting click is used up here, so a press that comes too late counts as a new first one.
void newuiHotspot::OnMouseDown(int button) {
  if (button != 1 || !window_) return;
  LockFocus();
  if (release_time_ >= 0 && ui_GetTime() - release_time_ < NEWUI_DOUBLE_CLICK_TIME &&
      window_->PointInGadget(this, UI_input.mx, UI_input.my)) {
    // The hold taken above is given up before OnActivate, so the handler runs without the hot spot
    // still holding the input.
    UnlockFocus();
    OnActivate();
  }
  release_time_ = -1.0f;
}

void newuiHotspot::OnMouseUp(int button) {
  if (button != 1 || !window_) return;
  UnlockFocus();
  // Only a release over the hot spot counts as a first click; dragging off before letting go
  // leaves nothing waiting.
  if (window_->PointInGadget(this, UI_input.mx, UI_input.my) && release_time_ < 0) release_time_ = ui_GetTime();
}
