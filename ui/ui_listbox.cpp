// The list box: the display order and the two index maps, sorted insertion (a run of additions is
// sorted and merged in at the next read), removal, selection with the view, drawing with the
// arrow glyphs, keys, and the mouse with its repeat on the arrows and its double click.
#include "ui/ui_listbox.h"

#include <algorithm>
#include <cstdlib>

#include "platform/log.h"
#include "ui/ui_system.h"

namespace {

constexpr int KEY_CODE_UP = 0xC8;
constexpr int KEY_CODE_PAGE_UP = 0xC9;
constexpr int KEY_CODE_DOWN = 0xD0;
constexpr int KEY_CODE_PAGE_DOWN = 0xD1;
// Drawn as text in the default UI font, so the arrow column's width and the arrow bands' heights
// follow that font.
constexpr char UP_GLYPH[] = "\x19";
constexpr char DOWN_GLYPH[] = "\x1B";

// Items that are not text items compare as the empty text.
const char* text_of(UIItem* item) {
  // The cast gives null for other item types, and a text item built without a text has a null
  // buffer; both end as "".
  auto* text = dynamic_cast<UITextItem*>(item);
  const char* s = text ? text->GetBuffer() : nullptr;
  return s ? s : "";
}

// Folds only A to Z, so the order does not depend on the C locale, and bytes above 0x7F compare by
// value.
int lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int compare_texts(const char* a, const char* b, bool case_sensitive) {
  // Read as unsigned so that bytes above 0x7F sort after ASCII even where char is signed.
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  if (case_sensitive) {
    while (*x && *x == *y) x++, y++;
    // Zero only when both texts end together; a prefix sorts first, as "Map" against "Maps" gives
    // 0 - 115. Case decides here: "Zoo" against "apple" is 90 - 97, so "Zoo" comes first, while
    // the folded compare below gives 122 - 97 and puts it last.
    return static_cast<int>(*x) - static_cast<int>(*y);
  }
  while (*x && lower(*x) == lower(*y)) x++, y++;
  return lower(*x) - lower(*y);
}

}  // namespace

void UIListBox::Create(UIWindow* window, int id, int x, int y, int w, int h, int flags) {
  UIGadget::Create(window, id, x, y, w, h, flags);
  select_callback_ = nullptr;
  notify_callback_ = nullptr;
  user_data_ = nullptr;
  selected_color_ = 0xFFFFFF;
  hilite_color_ = 0x404040;
  item_alpha_ = 192;
  // Drops the rows of an earlier Create, so the same object can be created again. The margins are
  // not reset here.
  RemoveAll();
  visible_rows_ = 0;
  mouse_state_ = 0;
  // The text area starts one pixel inside the edge. A derived list that wants another area must
  // set it after this call, as NewUIListBox::Create does.
  area_left_ = 1;
  area_top_ = 1;
  area_right_ = w - 1;
  area_bottom_ = h - 1;
}

int UIListBox::compare(UIItem* a, UIItem* b) const {
  return compare_texts(text_of(a), text_of(b), (flags_ & UIF_LIST_CASE_SENSITIVE) != 0);
}

void UIListBox::AddItem(UIItem* item) {
  if (flags_ & UIF_LIST_UNSORTED) {
    // The index maps must cover count_ rows before a row is appended, and count_ includes pending
    // items.
    merge_pending();
    items_.push_back(item);
    // The new item is last in both orders, so its insertion index and its row are the same number.
    insert_of_.push_back(count_);
    display_of_.push_back(count_);
    count_++;
    return;
  }
  // The selection follows its item; in an empty list it is row 0, which the first item takes.
  if (pending_.empty()) pending_selected_insert_ = count_ > 0 ? insert_of_[selected_] : 0;
  pending_.push_back(item);
  // Counted at once although the item still waits, which is why GetCount needs no merge. Between
  // merges count_ is items_.size() plus pending_.size().
  count_++;
}

// Methods that read rows or maps call this first. Afterwards insert_of_ and display_of_ are
// inverses of each other. Example: rows "b" (index 0) and "d" (1), then "c" (2) and "b" (3) are
// added. The rows become b, b, c, d with insert_of_ 3, 0, 2, 1 and display_of_ 1, 3, 2, 0; a
// selection on index 0 moves from row 0 to row 1.
void UIListBox::merge_pending() {
  if (pending_.empty()) return;
  const bool case_sensitive = (flags_ & UIF_LIST_CASE_SENSITIVE) != 0;
  // Not count_, which already includes the pending items: pending item k has insertion index
  // listed + k.
  const int listed = static_cast<int>(items_.size());
  struct entry {
    const char* text;
    UIItem* item;
    int insert;
  };
  // Later additions go in front of equal texts: sort the run from its last item back, stably.
  std::vector<entry> run;
  run.reserve(pending_.size());
  for (int k = static_cast<int>(pending_.size()) - 1; k >= 0; k--)
    run.push_back({text_of(pending_[k]), pending_[k], listed + k});
  // Stability is essential: equal texts must keep the reversed order of the run, which std::sort
  // does not promise.
  std::stable_sort(run.begin(), run.end(), [case_sensitive](const entry& a, const entry& b) {
    return compare_texts(a.text, b.text, case_sensitive) < 0;
  });
  // Each new item goes before the first listed one whose text is not smaller.
  std::vector<UIItem*> items;
  std::vector<int> insert_of;
  items.reserve(count_);
  insert_of.reserve(count_);
  size_t r = 0;
  for (int i = 0; i < listed; i++) {
    const char* text = text_of(items_[i]);
    // The >= puts a new item ahead of a listed one with an equal text; > would put it behind.
    while (r < run.size() && compare_texts(text, run[r].text, case_sensitive) >= 0) {
      items.push_back(run[r].item);
      insert_of.push_back(run[r].insert);
      r++;
    }
    items.push_back(items_[i]);
    insert_of.push_back(insert_of_[i]);
  }
  // What remains is greater than every listed text, or the list was empty.
  for (; r < run.size(); r++) {
    items.push_back(run[r].item);
    insert_of.push_back(run[r].insert);
  }
  items_ = std::move(items);
  insert_of_ = std::move(insert_of);
  // insert_of_ holds each index from 0 to count_ - 1 once, so the loop overwrites all the zeros.
  display_of_.assign(count_, 0);
  for (int d = 0; d < count_; d++) display_of_[insert_of_[d]] = d;
  // Looked up by insertion index because the merge may have moved the row. top_ keeps its row
  // number, so other items may scroll into view.
  selected_ = display_of_[pending_selected_insert_];
  pending_.clear();
  pending_selected_insert_ = -1;
}

// Closes the gap in both maps. With insert_of_ 3, 0, 2, 1 and display_of_ 1, 3, 2, 0, removing row
// 1 (index 0) erases one entry from each and lowers the larger values, leaving 2, 1, 0 in both. An
// item added twice loses only its first row.
void UIListBox::RemoveItem(UIItem* item) {
  merge_pending();
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) {
    if (KS_LOG_DEBUG <= Log_threshold)
      log_Write(KS_LOG_DEBUG, "UIListBox::RemoveItem", __LINE__, "UIListBox:: Didn't find item to remove!");
    return;
  }
  const int i = static_cast<int>(it - items_.begin());
  const int a = insert_of_[i];
  items_.erase(it);
  insert_of_.erase(insert_of_.begin() + i);
  display_of_.erase(display_of_.begin() + a);
  for (int& v : insert_of_)
    if (v > a) v--;
  for (int& v : display_of_)
    if (v > i) v--;
  count_--;
  // A selection below the removed row moves up with its item. If row 0 itself goes while selected,
  // the selection stays at 0. No callback runs.
  if (i <= selected_ && selected_ > 0) selected_--;
}

// Only the pointers are dropped; the items remain the caller's. Callbacks and colours stay set.
void UIListBox::RemoveAll() {
  count_ = selected_ = top_ = 0;
  items_.clear();
  insert_of_.clear();
  display_of_.clear();
  pending_.clear();
  pending_selected_insert_ = -1;
}

void UIListBox::OnDestroy() {
  // clear() keeps the vectors' capacity, so the shrink calls ask for that memory back.
  RemoveAll();
  items_.shrink_to_fit();
  insert_of_.shrink_to_fit();
  display_of_.shrink_to_fit();
  pending_.shrink_to_fit();
}

void UIListBox::SelectItem(UIItem* item) {
  merge_pending();
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) {
    if (KS_LOG_DEBUG <= Log_threshold)
      log_Write(KS_LOG_DEBUG, "UIListBox::SelectItem", __LINE__, "UIListBox::SelectItem item not found!");
    return;
  }
  // Turns the found row into an insertion index, which is what SetCurrentIndex takes; the view and
  // the callbacks follow from there.
  SetCurrentIndex(insert_of_[it - items_.begin()]);
}

UIItem* UIListBox::GetItem(int index) {
  merge_pending();
  if (index < 0 || index >= count_) return nullptr;
  return items_[display_of_[index]];
}

int UIListBox::GetCurrentIndex() {
  merge_pending();
  return count_ > 0 ? insert_of_[selected_] : 0;
}

int UIListBox::GetTopIndex() {
  merge_pending();
  if (count_ == 0) return 0;
  // Removals can leave the view past the end; the last row stands for it.
  return insert_of_[std::clamp(top_, 0, count_ - 1)];
}

void UIListBox::SetTopIndex(int index) {
  merge_pending();
  // Moves only the view; the selection may end up outside it.
  if (index >= 0 && index < count_) top_ = display_of_[index];
}

void UIListBox::SetCurrentIndex(int index) {
  merge_pending();
  if (index < 0 || index >= count_) return;
  selected_ = display_of_[index];
  // Counts the rows that fit from row 0, each taking its height plus 2. With h_ 100, margin 4 and
  // rows 14 high, s reaches 84 after five rows and 100 would pass 96, so fit is 5: selecting row 7
  // sets top_ to 2, and row 3 sets it to 0.
  int fit = 0, s = top_margin_;
  for (int k = 0; k < count_; k++) {
    s += items_[k]->GetHeight() + 2;
    if (s > h_ - top_margin_) break;
    fit++;
  }
  top_ = std::max(0, selected_ - fit);
  // Called last, when selection and view are already set, so a callback that queries the list sees
  // the new state. It runs even if the row was selected before.
  if (select_callback_) select_callback_(index);
  if (notify_callback_) notify_callback_(id_, user_data_);
}

void UIListBox::SelectIndexNoScroll(int index) {
  merge_pending();
  if (index < 0 || index >= count_) return;
  selected_ = display_of_[index];
  if (select_callback_) select_callback_(index);
  if (notify_callback_) notify_callback_(id_, user_data_);
}

// Walks the rows as OnDraw lays them out and relies on the arrow width and down band that the last
// draw stored.
bool UIListBox::SelectAt(int x, int y) {
  merge_pending();
  if (count_ == 0) return false;
  int row_top = top_margin_;
  for (int i = std::max(top_, 0); i < count_; i++) {
    const int ih = items_[i]->GetHeight();
    // The 2 pixel gap belongs to the row above it, so no y between two rows misses both.
    if (y >= row_top && y < row_top + ih + 2 && x > left_margin_ + arrow_width_) {
      SelectIndexNoScroll(insert_of_[i]);
      return true;
    }
    if (down_shown_ && row_top + ih > down_band_bottom_) return false;
    if (row_top + ih > h_ - top_margin_) return false;
    row_top += ih + 2;
  }
  return false;
}

void UIListBox::OnDraw() {
  merge_pending();
  if (flags_ & UIF_BORDER) ui_DrawBox(0xFFFFFF, 0, 0, w_, h_);
  // Limits the text to the list's area until ui_ResetTextClip at the end, which must be reached so
  // that later text is not cut.
  ui_SetTextClip(area_left_, area_top_, area_right_, area_bottom_);
  int x = left_margin_, y = top_margin_;
  int i = std::max(top_, 0);
  if (count_ > 0) {
    const int font = ui_GetDefaultFont();
    // The arrows take the colour of the first row in view; the index is clamped because top_ may
    // lie past the end after removals.
    const uint32_t color = items_[std::min(i, count_ - 1)]->GetColor();
    UITextItem up(font, UP_GLYPH, color, 255), down(font, DOWN_GLYPH, color, 255);
    const int arrow_state = disabled_ ? UI_ITEM_DISABLED : UI_ITEM_NORMAL;
    const int item_state = arrow_state;
    // Rebuilt with the bands on each draw of a filled list, since SelectAt and OnMouseDown
    // hit-test against them.
    down_shown_ = false;
    arrows_present_ = false;
    const int down_h = down.GetHeight();
    if (!(flags_ & UIF_LIST_NO_ARROWS)) {
      up_band_top_ = top_margin_;
      up_band_bottom_ = top_margin_ + up.GetHeight();
      if (top_ > 0) up.DrawInState(left_margin_, top_margin_, arrow_state);
      // Set even when the up arrow is not drawn: the column stays reserved, so the rows do not
      // shift sideways when scrolling starts.
      arrows_present_ = true;
      arrow_width_ = up.GetWidth() + 2;
      x += arrow_width_;
    } else {
      arrow_width_ = 0;
    }
    for (; i < count_; i++) {
      UIItem* item = items_[i];
      // Replaces the item's own alpha with the list's, 255 with focus and 192 without.
      item->SetAlpha(item_alpha_);
      if (i == selected_) {
        // The item is the caller's, so its colour is borrowed for the draw and put back.
        const uint32_t saved = item->GetColor();
        item->SetColor(selected_color_);
        item->DrawInState(x + 1, y + 1, item_state);
        if (!disabled_) item->DrawInState(x + 1, y + 1, UI_ITEM_HIGHLIGHTED);
        item->SetColor(saved);
      } else {
        item->DrawInState(x + 1, y + 1, item_state);
      }
      const int ih = item->GetHeight();
      if (arrows_present_) {
        // Tested after drawing, so the first row that does not fit is still drawn as far as the
        // clip allows, but is not counted as visible. With h_ 100, margin 4 and rows and arrow 14
        // high the limit is 83: the row at y 68 ends at 82 and fits, the one at 84 ends the loop.
        if (y + ih > h_ - top_margin_ - down_h + 1) {
          if (i < count_ - 1) {
            down_band_top_ = h_ - top_margin_ - down_h + 1;
            down_band_bottom_ = h_ - top_margin_;
            down.DrawInState(left_margin_, down_band_top_, arrow_state);
            down_shown_ = true;
          }
          break;
        }
      } else if (y + ih + 2 > h_ - top_margin_) {
        break;
      }
      y += ih + 2;
    }
    if (arrows_present_ && (flags_ & UIF_LIST_SELECT_FOLLOWS_VIEW)) {
      // Pulls the selection back into the rows just drawn after a scroll. SetCurrentIndex runs the
      // callbacks, so with this flag they can be called from inside a draw.
      if (selected_ < top_) SetCurrentIndex(insert_of_[std::min(top_, count_ - 1)]);
      if (i < count_ && selected_ > i) SetCurrentIndex(insert_of_[i]);
    }
  }
  visible_rows_ = std::max(0, i - top_);
  ui_ResetTextClip();
}

bool UIListBox::KeepsArrowKey(int key) const { return key == KEY_CODE_UP || key == KEY_CODE_DOWN; }

void UIListBox::OnKeyDown(int key) {
  merge_pending();
  if (count_ == 0) return;
  switch (key) {
    case KEY_CODE_UP:
      if (selected_ >= 1) {
        // The view scrolls only when the selection is about to leave it at the top.
        if (selected_ == top_) top_--;
        selected_--;
      }
      break;
    case KEY_CODE_DOWN:
      if (selected_ < count_ - 1) {
        // Row top_ + visible_rows_ is the partly fitting one and may be selected without
        // scrolling: with top_ 0 and 5 visible rows, going from 4 to 5 leaves the view alone and 5
        // to 6 scrolls it.
        if (selected_ >= top_ + visible_rows_) top_++;
        selected_++;
      }
      break;
    case KEY_CODE_PAGE_UP:
      top_ = std::max(0, top_ - visible_rows_);
      selected_ = top_;
      break;
    case KEY_CODE_PAGE_DOWN:
      if (top_ < count_ - visible_rows_) top_ += visible_rows_;
      // Stops at the last full page: 12 rows with 5 visible and top_ 5 go to 10, then back to 7.
      top_ = std::min(top_, count_ - visible_rows_);
      selected_ = top_;
      break;
    default: return;
  }
  // A view left past the end by removals must not carry the selection out of the list.
  selected_ = std::clamp(selected_, 0, count_ - 1);
  // Callbacks run for each handled key, even when the selection could not move, as with up on row
  // 0.
  SelectIndexNoScroll(insert_of_[selected_]);
}

// Calls that arrive before OnMouseUp count as the button being held. The first repeat is accepted
// after 0.5, later ones every 0.1 at most; calls that come sooner return without touching
// last_click_time_.
void UIListBox::OnMouseDown(int button) {
  if (button != 1) return;
  merge_pending();
  const float now = ui_GetTime();
  switch (mouse_state_) {
    case 1:
    case 2:
      if (now < last_click_time_ + 0.5f) return;
      mouse_state_ = 3;
      break;
    case 3:
      if (now < last_click_time_ + 0.1f) return;
      break;
    default:
      mouse_state_ = 1;
      // Read only on the first press; repeats reuse the position, so a held arrow goes on
      // scrolling even if the pointer drifts off.
      click_x_ = GadgetX(UI_input.mx);
      click_y_ = GadgetY(UI_input.my);
      SelectAt(click_x_, click_y_);
      // last_click_time_ holds the previous release here, and the previous press must lie within 3
      // pixels on each axis. SelectAt serves as the test that a row was hit, and selects and calls
      // back a second time.
      if (now < last_click_time_ + 0.6f && std::abs(prev_click_x_ - click_x_) < 4 &&
          std::abs(prev_click_y_ - click_y_) < 4 && SelectAt(click_x_, click_y_)) {
        OnActivate();
        mouse_state_ = 2;
      }
      // Paired with UnlockFocus in OnMouseUp, which runs only if a press got this far.
      LockFocus();
      break;
  }
  last_click_time_ = now;
  prev_click_x_ = click_x_;
  prev_click_y_ = click_y_;
  // The bands come from the last draw. SelectAt refuses x values in this column, so an arrow click
  // scrolls without selecting.
  if (arrows_present_ && up_band_top_ <= click_y_ && click_y_ <= up_band_bottom_ &&
      click_x_ < left_margin_ + arrow_width_) {
    if (top_ > 0) top_--;
  } else if (down_shown_ && down_band_top_ <= click_y_ && click_y_ <= down_band_bottom_ &&
             click_x_ < left_margin_ + arrow_width_) {
    if (top_ < count_ - visible_rows_) top_++;
  }
}

void UIListBox::OnMouseUp(int button) {
  if (button != 1 || mouse_state_ == 0) return;
  // After a double click the time is put far back, so a third quick click starts afresh instead of
  // activating again.
  last_click_time_ = mouse_state_ == 2 ? -2.0f : ui_GetTime();
  mouse_state_ = 0;
  UnlockFocus();
}
