// Push buttons, check boxes and radio buttons: their layout from items, the press, drag and
// release protocol with the window's locked gadget, the keys of check boxes and radio buttons,
// and their drawing (frame, fill and item; or the font's check and radio glyphs and the item).
#include "ui/ui_buttons.h"

#include "render/grtext.h"
#include "ui/ui_system.h"

namespace {

constexpr int KEY_CODE_ENTER = 0x1C;
constexpr int KEY_CODE_SPACE = 0x39;

// Glyph strings of the default UI font: the character and one space.
constexpr char CHECK_OFF[] = "\x1C ";
constexpr char CHECK_ON[] = "\x1D ";
constexpr char RADIO_OFF[] = "\x1E ";
constexpr char RADIO_ON[] = "\x1F ";
constexpr char NO_GLYPH[] = " ";

int glyph_width(const char* glyph) {
  grtext_SetFont(ui_GetDefaultFont());
  return grtext_GetTextWidth(glyph);
}

// Auto-size from a glyph and the state item, then centring: check boxes and radio buttons.
void layout_with_glyph(UIGadget& g, int& w, int& h, int& x, UIItem* item, const char* glyph) {
  if (g.GetFlags() & UIF_FIT) {
    const int gw = glyph_width(glyph);
    w = gw + (item ? item->GetWidth() : 0);
    h = (item ? item->GetHeight() : 0) + 8;
  }
  if ((g.GetFlags() & UIF_CENTER) && g.GetWindow()) x = g.GetWindow()->W() / 2 - w / 2;
}

}  // namespace

// ---- UIButton ----

UIButton::~UIButton() {
  for (UIItem*& item : items_) {
    delete item;
    item = nullptr;
  }
}

void UIButton::Create(UIWindow* window, int id, UIItem* title, int x, int y, int w, int h, int flags) {
  for (UIItem*& item : items_) {
    delete item;
    item = title ? title->Clone() : nullptr;
  }
  // The lit face of a focused or pressed button is dark enough for a white title to read on it.
  colors_[0] = colors_[1] = 0x404040;
  colors_[2] = colors_[3] = 0x707070;
  state_ = UI_BTS_UP;
  UIGadget::Create(window, id, x, y, w, h, flags);
}

UIItem* UIButton::GetStateItem(int state) const { return state >= 0 && state < 4 ? items_[state] : nullptr; }

void UIButton::SetStateItem(int state, UIItem* item) {
  if (state < 0 || state >= 4) return;
  delete items_[state];
  items_[state] = item ? item->Clone() : nullptr;
}

void UIButton::SetTitle(UIItem* item) {
  for (int s = 0; s < 4; s++) SetStateItem(s, item);
}

void UIButton::SetStateColor(int state, uint32_t color) {
  if (state >= 0 && state < 4) colors_[state] = color;
}

void UIButton::Disable() {
  disabled_ = true;
  state_ = UI_BTS_INACTIVE;
}

void UIButton::Enable() {
  disabled_ = false;
  state_ = window_ && window_->GetFocus() == this ? UI_BTS_HILITE : UI_BTS_UP;
}

void UIButton::OnLayout() {
  if (flags_ & UIF_FIT) {
    // A button without an item sizes from 0.
    UIItem* item = items_[state_];
    w_ = (item ? item->GetWidth() : 0) + 20;
    h_ = (item ? item->GetHeight() : 0) + 8;
  }
  UIGadget::OnLayout();
}

void UIButton::OnFocusLost() {
  if (state_ == UI_BTS_HILITE) state_ = UI_BTS_UP;
}

void UIButton::OnFocusGained() {
  if (state_ != UI_BTS_DOWN) state_ = UI_BTS_HILITE;
}

void UIButton::OnDraw() {
  if (disabled_) state_ = UI_BTS_INACTIVE;
  switch (state_) {
    case UI_BTS_INACTIVE: ui_DrawLtBox(0x404040, 0x404040, w_, h_); break;
    case UI_BTS_UP: ui_DrawLtBox(0xC0C0C0, 0x000000, w_, h_); break;
    default: ui_DrawLtBox(0x000000, 0xC0C0C0, w_, h_); break;
  }
  ui_FillRect(colors_[state_], 1, 1, w_ - 1, h_ - 1);
  if (UIItem* item = items_[state_])
    item->DrawInState(w_ / 2 - item->GetWidth() / 2, h_ / 2 - item->GetHeight() / 2,
                      disabled_ ? UI_ITEM_DISABLED : UI_ITEM_NORMAL);
}

void UIButton::OnMouseDown(int button) {
  if (button != 1 || !window_) return;
  const bool inside = window_->PointInGadget(this, UI_input.mx, UI_input.my);
  if (state_ == UI_BTS_DOWN) {
    // Held and dragged out: highlighted, still locked, so coming back presses it again.
    if (!inside) state_ = UI_BTS_HILITE;
  } else if (inside && (IsLocked() || UI_input.last_mouse_event != UI_MOUSE_DOWN)) {
    // A new press, or the held button dragged back in. A button held down elsewhere and moved
    // over this one is no press of it.
    state_ = UI_BTS_DOWN;
    LockFocus();
  }
}

void UIButton::OnMouseUp(int button) {
  if (button != 1 || !window_) return;
  if (state_ == UI_BTS_DOWN) {
    if (window_->PointInGadget(this, UI_input.mx, UI_input.my)) OnActivate();
    state_ = UI_BTS_HILITE;
  }
  UnlockFocus();
}

void UIButton::OnDestroy() {
  for (UIItem*& item : items_) {
    delete item;
    item = nullptr;
  }
}

// ---- UICheckBox ----

void UICheckBox::Create(UIWindow* window, int id, UIItem* title, int x, int y, int w, int h, int flags) {
  UIButton::Create(window, id, title, x, y, w, h, flags);
  state_ = UI_BTS_UP;
}

void UICheckBox::OnLayout() { layout_with_glyph(*this, w_, h_, x_, items_[state_], CHECK_OFF); }

void UICheckBox::OnDraw() {
  ui_SetTextFormat(1);
  if (disabled_) state_ = UI_BTS_INACTIVE;
  const char* glyph = state_ == UI_BTS_DOWN ? CHECK_ON : CHECK_OFF;
  const int passes = state_ >= UI_BTS_HILITE ? 2 : 1;
  UIItem* item = items_[state_];
  const int gw = glyph_width(glyph);
  for (int pass = 0; pass < passes; pass++) {
    ui_SetFont(ui_GetDefaultFont());
    ui_SetTextAlpha(item ? item->GetAlpha() : 255);
    ui_SetTextFormat(0);
    ui_DrawString(item ? item->GetColor() : 0xFFFFFF, 0, 0, glyph);
    ui_SetTextFormat(1);
    if (item) item->DrawInState(gw, 0, disabled_ ? UI_ITEM_DISABLED : UI_ITEM_NORMAL);
  }
  ui_SetTextFormat(0);
}

void UICheckBox::OnKeyDown(int key) {
  if (key != KEY_CODE_SPACE && key != KEY_CODE_ENTER) return;
  state_ = state_ == UI_BTS_DOWN ? UI_BTS_UP : UI_BTS_DOWN;
  OnActivate();
}

void UICheckBox::OnMouseDown(int button) {
  if (button != 1 || !window_ || IsLocked() || UI_input.last_mouse_event == UI_MOUSE_DOWN) return;
  if (!window_->PointInGadget(this, UI_input.mx, UI_input.my)) return;
  state_ = state_ == UI_BTS_DOWN ? UI_BTS_UP : UI_BTS_DOWN;
  OnActivate();
  // Locked while held, so holding the button toggles once.
  LockFocus();
}

void UICheckBox::OnMouseUp(int button) {
  if (button == 1) UnlockFocus();
}

// ---- UIRadioButton ----

void UIRadioButton::Create(UIWindow* window, UIRadioButton* previous, int id, UIItem* title, int x, int y, int w, int h,
                           int flags) {
  UIButton::Create(window, id, title, x, y, w, h, flags);
  prev_radio_ = previous;
  next_radio_ = nullptr;
  if (previous) {
    next_radio_ = previous->next_radio_;
    if (next_radio_) next_radio_->prev_radio_ = this;
    previous->next_radio_ = this;
    previous->ClearGroupEnd();
  } else {
    flags_ |= UIF_GROUP_START;
  }
  if (!next_radio_) flags_ |= UIF_GROUP_END;
}

void UIRadioButton::Select() {
  UIRadioButton* r = this;
  while (r->prev_radio_) r = r->prev_radio_;
  for (; r; r = r->next_radio_) {
    if (r == this) {
      r->state_ = UI_BTS_DOWN;
      r->OnActivate();
    } else {
      r->state_ = UI_BTS_UP;
    }
  }
}

void UIRadioButton::OnLayout() {
  layout_with_glyph(*this, w_, h_, x_, items_[state_], (flags_ & UIF_PASSWORD) ? NO_GLYPH : RADIO_OFF);
}

void UIRadioButton::OnDraw() {
  if (disabled_) state_ = UI_BTS_INACTIVE;
  const char* glyph = (flags_ & UIF_PASSWORD) ? NO_GLYPH : state_ == UI_BTS_DOWN ? RADIO_ON : RADIO_OFF;
  const int item_state = disabled_ ? UI_ITEM_DISABLED : UI_ITEM_NORMAL;
  UIItem* item = items_[state_];
  const uint32_t color = item ? item->GetColor() : 0xFFFFFF;
  const uint8_t alpha = item ? item->GetAlpha() : 255;
  const int gw = glyph_width(glyph);
  // The glyph as a text item of the default font would draw it, without making one each frame.
  ui_SetTextAlpha(item_state == UI_ITEM_DISABLED ? static_cast<uint8_t>(alpha >> 1) : alpha);
  ui_SetTextFormat(0);
  ui_DrawString(color, 0, 0, glyph);
  if (item) item->DrawInState(gw, 0, item_state);
  if (state_ >= UI_BTS_HILITE) {
    ui_SetFont(ui_GetDefaultFont());
    ui_SetTextAlpha(alpha);
    ui_SetTextFormat(1);
    ui_DrawString(color, 0, 0, glyph);
    if (item) item->DrawInState(gw, 0, UI_ITEM_HIGHLIGHTED);
  }
}

void UIRadioButton::OnKeyDown(int key) {
  if (key == KEY_CODE_SPACE || key == KEY_CODE_ENTER) Select();
}

void UIRadioButton::OnMouseDown(int button) {
  if (button != 1 || !window_ || IsLocked() || UI_input.last_mouse_event == UI_MOUSE_DOWN) return;
  if (!window_->PointInGadget(this, UI_input.mx, UI_input.my)) return;
  Select();
  LockFocus();
}

void UIRadioButton::OnMouseUp(int button) {
  if (button == 1) UnlockFocus();
}
