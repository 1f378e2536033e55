// The slider (layout from its items, keys, dragging with the locked gadget, activation through
// its callbacks), the statics with the text, the group and its title, the hot spot and the
// progress bar.
#include "ui/ui_gadgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/ui_system.h"

namespace {

constexpr int KEY_CODE_SPACE = 0x39;
constexpr int KEY_CODE_LEFT = 0xCB;
constexpr int KEY_CODE_RIGHT = 0xCD;
constexpr uint32_t SLIDER_GREY = 0x404040;

UIItem* clone_or_null(UIItem* item) { return item ? item->Clone() : nullptr; }

// Unlike clone_or_null this never hands back null, so a null item given to SetKnobItem or
// SetBarItem turns that part grey again instead of removing it.
UIItem* clone_or_grey(UIItem* item) {
  UIItem* copy = clone_or_null(item);
  return copy ? copy : new UIPrimativeItem(SLIDER_GREY, 255);
}

}  // namespace

// ---- UISlider ----

UISlider::~UISlider() {
  delete knob_;
  delete bar_;
}

// Frees the old knob and bar first, so a slider can be created again. Callbacks, range, position
// and items all start over, so they have to be set after this call.
void UISlider::Create(UIWindow* window, int id, int x, int y, int, int, int flags) {
  change_callback_ = nullptr;
  notify_callback_ = nullptr;
  user_data_ = nullptr;
  position_ = 0;
  range_ = 1;
  delete knob_;
  delete bar_;
  knob_ = new UIPrimativeItem(SLIDER_GREY, 255);
  bar_ = new UIPrimativeItem(SLIDER_GREY, 255);
  UIGadget::Create(window, id, x, y, 5, 5, flags);
}

void UISlider::SetKnobItem(UIItem* item) {
  delete knob_;
  knob_ = clone_or_grey(item);
}

void UISlider::SetBarItem(UIItem* item) {
  delete bar_;
  bar_ = clone_or_grey(item);
}

// Divides the track by the number of positions, giving each an equal band: a 100 pixel track with
// range 5 has 20 pixels a step, and the last position, 4, puts the knob at 80. positions() is at
// least 1, so this never divides by zero.
void UISlider::update_step() { pixels_per_step_ = static_cast<float>(track_length_) / static_cast<float>(positions()); }

void UISlider::SetRange(int range) {
  range_ = range;
  update_step();
  // A smaller range pulls the position back with it: position 8 becomes 3 when the range drops to
  // 4. No callback reports this.
  position_ = std::clamp(position_, 0, positions() - 1);
}

void UISlider::SetPos(int position) { position_ = std::clamp(position, 0, positions() - 1); }

// An item that reports a size of 0 has none of its own, so the created size or a 16 pixel knob
// stands in. The track is what the knob leaves free: a 116 pixel bar with a 16 pixel knob gives
// 100. It must be known before update_step().
void UISlider::OnLayout() {
  const int bar_w = bar_ ? bar_->GetWidth() : 0;
  const int knob_w = knob_ ? knob_->GetWidth() : 0;
  const int knob_h = knob_ ? knob_->GetHeight() : 0;
  w_ = bar_w ? bar_w : created_w_;
  h_ = knob_h ? knob_h : created_h_;
  knob_w_ = knob_w ? knob_w : 16;
  knob_h_ = knob_h ? knob_h : 16;
  track_length_ = w_ - knob_w_;
  update_step();
  UIGadget::OnLayout();
}

void UISlider::OnDraw() {
  // Rounds down to whole pixels: position 2 of range 3 on a 100 pixel track is 66.
  knob_x_ = static_cast<int>(static_cast<float>(position_) * pixels_per_step_);
  knob_y_ = 0;
  if (bar_) {
    // A bar with a width is drawn at its own size, centred on the knob's height. One without is
    // stretched over the gadget as a strip 3 pixels high.
    if (bar_->GetWidth())
      bar_->DrawInState(0, knob_y_ + knob_h_ / 2 - bar_->GetHeight() / 2, UI_ITEM_NORMAL);
    else
      bar_->Draw(0, knob_y_ + knob_h_ / 2 - 1, w_, 3);
  }
  if (knob_) {
    if (knob_->GetWidth())
      knob_->DrawInState(knob_x_, knob_y_, UI_ITEM_NORMAL);
    else
      knob_->Draw(knob_x_, knob_y_, 16, 16);
  }
}

bool UISlider::KeepsArrowKey(int key) const { return key == KEY_CODE_LEFT || key == KEY_CODE_RIGHT; }

void UISlider::OnKeyDown(int key) {
  // The limits are tested before the move, so a key pressed at either end runs no callback. With a
  // range of 1 or less neither key does anything.
  if (key == KEY_CODE_LEFT && position_ >= 1) {
    position_--;
    OnActivate();
  } else if (key == KEY_CODE_RIGHT && position_ < range_ - 1) {
    position_++;
    OnActivate();
  }
}

void UISlider::OnMouseDown(int button) {
  if (button != 1) return;
  LockFocus();
  // Distance of the mouse from the slider's left edge, held inside the gadget so that a locked
  // mouse beyond either end still picks the first or last position.
  const int dx = std::clamp(GadgetX(UI_input.mx), 0, w_);
  // A track of no length (a bar no wider than its knob) has the one position 0.
  int p = 0;
  if (std::isfinite(pixels_per_step_) && pixels_per_step_ > 0) {
    const double steps = std::trunc(static_cast<double>(dx) / pixels_per_step_);
    // Limited while still a double, because converting a value too large for int is undefined.
    // With 20 pixels a step and range 5, a press at 110 gives 5 and is cut to 4.
    p = static_cast<int>(std::min(steps, static_cast<double>(positions() - 1)));
  }
  p = std::clamp(p, 0, positions() - 1);
  // Callbacks run only when the position really changes.
  if (p != position_) {
    position_ = p;
    OnActivate();
  }
}

void UISlider::OnMouseUp(int button) {
  if (button == 1) UnlockFocus();
}

void UISlider::OnDestroy() {
  delete knob_;
  delete bar_;
  knob_ = bar_ = nullptr;
}

// position_ already holds the new value here, so a callback may read GetPos().
void UISlider::OnActivate() {
  if (change_callback_) change_callback_(position_);
  if (notify_callback_) notify_callback_(id_, user_data_);
  UIGadget::OnActivate();
}

// ---- UIStatic ----

UIStatic::~UIStatic() {
  delete background_;
  delete foreground_;
}

// Drops any earlier background too, so SetBackground() belongs after this call.
void UIStatic::Create(UIWindow* window, UIItem* item, int x, int y, int w, int h, int flags) {
  delete background_;
  background_ = nullptr;
  delete foreground_;
  foreground_ = clone_or_null(item);
  UIGadget::Create(window, -1, x, y, w, h, flags);
  disabled_ = true;
}

void UIStatic::SetBackground(UIItem* item) {
  delete background_;
  background_ = clone_or_null(item);
}

// The old foreground is deleted before the new item is cloned, so item must not be the pointer
// GetItem() returns.
void UIStatic::SetItem(UIItem* item) {
  delete foreground_;
  foreground_ = clone_or_null(item);
}

void UIStatic::OnLayout() {
  if (flags_ & UIF_FIT) {
    w_ = foreground_ ? foreground_->GetWidth() : 10;
    h_ = foreground_ ? foreground_->GetHeight() : 10;
  }
  UIGadget::OnLayout();
}

void UIStatic::OnDraw() {
  if (flags_ & UIF_BORDER) ui_DrawBox(0xFFFFFF, 0, 0, w_, h_);
  if (background_) background_->Draw(0, 0, w_, h_);
  if (foreground_) foreground_->DrawInState(0, 0, UI_ITEM_NORMAL);
}

void UIStatic::OnDestroy() {
  delete background_;
  delete foreground_;
  background_ = foreground_ = nullptr;
}

// ---- UIText ----

void UIText::Create(UIWindow* window, UITextItem* text, int x, int y, int flags) {
  // The 1 x 1 size is a placeholder until OnLayout() takes the text's size.
  UIStatic::Create(window, text, x, y, 1, 1, flags);
}

void UIText::OnLayout() {
  if (foreground_) {
    w_ = foreground_->GetWidth();
    h_ = foreground_->GetHeight();
  }
  UIGadget::OnLayout();
}

// ---- UIGroup ----

UIGroup::~UIGroup() { delete[] title_; }

void UIGroup::Create(UIWindow* window, const char* title, int x, int y, int w, int h, uint32_t title_color,
                     uint32_t frame_color) {
  delete[] title_;
  title_ = nullptr;
  // An empty title counts as none, which leaves the frame's top edge unbroken.
  if (title && *title) {
    const size_t n = strlen(title);
    title_ = new char[n + 1];
    memcpy(title_, title, n + 1);
  }
  title_color_ = title_color;
  frame_color_ = frame_color;
  // A group made again makes its title again: the old one leaves its window first.
  if (UIWindow* w = title_gadget_.GetWindow()) w->RemoveGadget(&title_gadget_);
  title_created_ = false;
  UIStatic::Create(window, nullptr, x, y, w, h, 0);
}

void UIGroup::OnDraw() {
  ui_SetAlpha(255);
  int a = 0, b = 0;
  if (title_) {
    a = ui_GetTextWidth(title_);
    // Half the font height, rounded up, is where the top edge runs: 7 for a height of 13.
    b = (ui_GetFontHeight() + 1) / 2;
  }
  // Length of the top edge on each side of the title, leaving 3 pixels of air. With a width of 200
  // and a title of 60 it is 67, and the text starts at 70. Without a title both halves meet in the
  // middle.
  int o = title_ ? (w_ - a) / 2 - 3 : w_ / 2;
  // A title too wide for the frame leaves no top edge at all.
  if (o < 0) o = 0;
  if (frame_color_ != UI_TRANSPARENT_COLOR) {
    ui_DrawLine(frame_color_, 0, b, 0, h_ - 1);
    ui_DrawLine(frame_color_, 0, h_ - 1, w_ - 1, h_ - 1);
    ui_DrawLine(frame_color_, w_ - 1, h_ - 1, w_ - 1, b);
    ui_DrawLine(frame_color_, 0, b, o, b);
    ui_DrawLine(frame_color_, w_, b, w_ - o, b);
  }
  // Done once, at the first draw, since the place depends on the measured text width. The lines
  // above are relative to the group, but the title is a gadget of the window, hence x_ and y_ are
  // added. The local text item may go because Create() clones it.
  if (!title_created_ && window_) {
    title_created_ = true;
    UITextItem text(ui_GetDefaultFont(), title_ ? title_ : "", title_color_, 255);
    title_gadget_.Create(window_, &text, x_ + o + 3, y_, 0);
  }
}

void UIGroup::OnDestroy() {
  delete[] title_;
  title_ = nullptr;
  UIStatic::OnDestroy();
}

// ---- UIHotspot ----

UIHotspot::~UIHotspot() { free_items(); }

// current_ only points at off_ or on_ and is never deleted itself, but it must be cleared along
// with them.
void UIHotspot::free_items() {
  delete off_;
  delete on_;
  off_ = on_ = current_ = nullptr;
}

void UIHotspot::Create(UIWindow* window, int id, int hot_key, UIItem* off_item, UIItem* on_item, int x, int y, int w,
                       int h, int flags) {
  free_items();
  off_ = clone_or_null(off_item);
  on_ = clone_or_null(on_item);
  current_ = off_;
  UIGadget::Create(window, id, x, y, w, h, flags);
  if (hot_key) SetHotKey(hot_key);
}

void UIHotspot::SetItems(UIItem* off_item, UIItem* on_item) {
  // Has to be read before free_items() clears the pointers. The test for null keeps a hot spot
  // with nothing showing from counting as on when on_ is null too.
  const bool was_on = current_ && current_ == on_;
  free_items();
  off_ = clone_or_null(off_item);
  on_ = clone_or_null(on_item);
  current_ = was_on ? on_ : off_;
}

void UIHotspot::OnLayout() {
  if ((flags_ & UIF_FIT) && current_) {
    w_ = current_->GetWidth();
    h_ = current_->GetHeight();
  }
  UIGadget::OnLayout();
}

void UIHotspot::OnDraw() {
  if (!current_) return;
  // Centres the item in the area: a 60 pixel item in a width of 100 starts at 20, and one larger
  // than the area sticks out evenly on both sides.
  current_->DrawInState(w_ / 2 - current_->GetWidth() / 2, h_ / 2 - current_->GetHeight() / 2,
                        disabled_ ? UI_ITEM_DISABLED : UI_ITEM_NORMAL);
}

void UIHotspot::OnKeyDown(int key) {
  if (key == KEY_CODE_SPACE) OnActivate();
}

void UIHotspot::OnMouseDown(int button) {
  if (button == 1) LockFocus();
}

void UIHotspot::OnMouseUp(int button) {
  if (button != 1) return;
  // Activation comes before the unlock, so its handlers run with the focus still locked. A release
  // elsewhere only unlocks.
  if (window_ && window_->GetFocus() == this && window_->PointInGadget(this, UI_input.mx, UI_input.my)) OnActivate();
  UnlockFocus();
}

void UIHotspot::OnDestroy() { free_items(); }

// ---- UIProgressBar ----

void UIProgressBar::Create(UIWindow* window, int x, int y, int w, int h, int flags) {
  fraction_ = 0;
  fill_width_ = 0;
  UIStatic::Create(window, nullptr, x, y, w, h, flags);
}

void UIProgressBar::SetPercent(float fraction) {
  // Infinity of either sign counts as 0, like NaN, and is not clamped to an end.
  fraction_ = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  // Uses the width at the time of the call, so a later change of w_ needs another SetPercent(). A
  // width of 102 gives 50 at one half and 100 when full, which stops short of the two outlines on
  // the right.
  fill_width_ = static_cast<int>((w_ - 2) * fraction_);
}

void UIProgressBar::OnDraw() {
  ui_DrawBox(0xFFFFFF, 0, 0, w_, h_);
  ui_DrawBox(0xFFFFFF, 1, 1, w_ - 1, h_ - 1);
  // The fill runs from x = 2 to the fill width; a narrower one is no fill at all.
  if (fill_width_ > 2) ui_FillRect(0xC0C0C0, 2, 2, fill_width_, h_ - 2);
}
