// The combo box: its item list, stepping by keys and by held clicks on the arrow glyphs, and the
// drawing of the arrows and the current item inside the text area.
#include "ui/ui_combo.h"

#include <algorithm>

#include "ui/ui_system.h"

namespace {

// Keeps an ordered list of item pointers and one current index, and turns keys, clicks and setter
// calls into changes of that index. Create clears the items and the callback, so both must be set
// after it. OnDraw does more than paint: it records where the arrows lie and whether they are
// shown, and OnMouseDown tests the pointer against those records, so a click is judged by the last
// draw. Steps and setters write current_ before they run the callback, which can therefore already
// read the new index.
constexpr int KEY_CODE_UP = 0xC8;
constexpr int KEY_CODE_DOWN = 0xD0;
constexpr char LEFT_GLYPH[] = "\x19";
constexpr char RIGHT_GLYPH[] = "\x1B";

}  // namespace

void UIComboBox::Create(UIWindow* window, int id, int x, int y, int w, int h, int flags) {
  items_.clear();
  current_ = 0;
  left_shown_ = right_shown_ = false;
  callback_ = nullptr;
  click_state_ = 0;
  last_step_time_ = 0;
  UIGadget::Create(window, id, x, y, w, h, flags);
  area_left_ = 1;
  area_top_ = 1;
  area_right_ = w - 1;
  area_bottom_ = h - 1;
}

void UIComboBox::AddItem(UIItem* item) { items_.push_back(item); }

void UIComboBox::RemoveItem(UIItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it != items_.end()) items_.erase(it);
}

void UIComboBox::RemoveAll() {
  items_.clear();
  current_ = 0;
}

// A pointer listed twice is found at its first place. The callback runs even when the index does
// not change.
void UIComboBox::SelectItem(UIItem* item) {
  auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  current_ = static_cast<int>(it - items_.begin());
  if (callback_) callback_(current_);
}

void UIComboBox::SetCurrentIndex(int index) {
  if (index < 0 || index >= GetCount()) return;
  current_ = index;
  if (callback_) callback_(current_);
}

UIItem* UIComboBox::GetItem(int index) const { return index >= 0 && index < GetCount() ? items_[index] : nullptr; }

void UIComboBox::step_to(int index) {
  if (index < 0 || index >= GetCount()) return;
  current_ = index;
  if (callback_) callback_(index);
}

// True at the ends of the list as well, where OnKeyDown has nowhere to step.
bool UIComboBox::KeepsArrowKey(int key) const { return key == KEY_CODE_UP || key == KEY_CODE_DOWN; }

void UIComboBox::OnKeyDown(int key) {
  if (key == KEY_CODE_UP && current_ >= 1)
    step_to(current_ - 1);
  else if (key == KEY_CODE_DOWN && current_ < GetCount() - 1)
    step_to(current_ + 1);
}

void UIComboBox::OnMouseDown(int button) {
  if (button != 1) return;
  const float now = ui_GetTime();
  // Calls without a button-up between them count as one held click. With the press at 10.0 s, a
  // call at 10.25 is dropped, one at 10.5 steps and enters state 2, one at 10.55 is dropped and
  // one at 10.65 steps.
  if (click_state_ == 0) {
    click_state_ = 1;
  } else if (click_state_ == 1) {
    if (now - last_step_time_ < 0.5f) return;
    click_state_ = 2;
  } else if (now - last_step_time_ < 0.1f) {
    return;
  }
  // Set before the hit test, so a press beside the arrows starts the delay too.
  last_step_time_ = now;
  const int x = GadgetX(UI_input.mx), y = GadgetY(UI_input.my);
  const bool in_band = y >= arrow_y_ && y < arrow_y_ + arrow_h_;
  if (left_shown_ && in_band && x >= left_x_ && x < left_x_ + left_w_) {
    if (current_ >= 1) step_to(current_ - 1);
  } else if (right_shown_ && in_band && x >= right_x_ && x < right_x_ + right_w_) {
    if (current_ < GetCount() - 1) step_to(current_ + 1);
  }
}

void UIComboBox::OnMouseUp(int button) {
  if (button == 1) click_state_ = 0;
}

void UIComboBox::OnDestroy() {
  items_.clear();
  items_.shrink_to_fit();
}

void UIComboBox::OnDraw() {
  if (flags_ & UIF_BORDER) ui_DrawBox(0xFFFFFF, 0, 0, w_, h_);
  if (items_.empty()) return;
  // A list shortened below the current index shows nothing until its owner sets it again.
  UIItem* item = current_ >= 0 && current_ < GetCount() ? items_[current_] : nullptr;
  const uint32_t color = item ? item->GetColor() : 0xFFFFFF;
  const int font = ui_GetDefaultFont();
  UITextItem left(font, LEFT_GLYPH, color, 255), right(font, RIGHT_GLYPH, color, 255);

  ui_SetTextClip(area_left_, area_top_, area_right_, area_bottom_);
  left_shown_ = right_shown_ = false;
  arrow_y_ = area_top_;
  ui_SetFont(font);
  arrow_h_ = left.GetHeight();
  const int left_w = left.GetWidth(), right_w = right.GetWidth();
  ui_SetTextAlpha(255);
  ui_SetTextFormat(0);
  if (current_ > 0) {
    left_x_ = area_left_;
    left_w_ = left_w;
    ui_SetFont(font);
    ui_DrawString(color, left_x_, arrow_y_, LEFT_GLYPH);
    left_shown_ = true;
  }
  if (current_ < GetCount() - 1) {
    right_w_ = right_w;
    right_x_ = area_right_ - right_w;
    ui_SetFont(font);
    ui_DrawString(color, right_x_, arrow_y_, RIGHT_GLYPH);
    right_shown_ = true;
  }
  // Room for both arrows is kept even when one is hidden, so the text does not shift while
  // stepping. With a width of 100 and 8-pixel glyphs it starts at 1 + 8 + 2 = 11 and is clipped at
  // 99 - 8 - 2 = 89.
  const int text_x = area_left_ + left_w + 2;
  ui_SetTextClip(text_x, area_top_, area_right_ - right_w - 2, area_bottom_);
  if (item) item->DrawInState(text_x, area_top_, UI_ITEM_NORMAL);
  ui_ResetTextClip();
}
