// The skinned buttons: faces from the bitmap cache, the flashing title, the option buttons' press
// rules and the arrow steppers' repeat.
#include "ui/newui_buttons.h"

#include "platform/log.h"
#include "ui/newui.h"
#include "ui/ui_items.h"
#include "ui/ui_system.h"

namespace {

// Key codes newuiMenuOptionButton::OnKeyDown compares with: Up and Left lead to the previous
// option of the chain, Right and Down to the next.
constexpr int KEY_UP = 0xC8;
constexpr int KEY_LEFT = 0xCB;
constexpr int KEY_RIGHT = 0xCD;
constexpr int KEY_DOWN = 0xD0;

struct arrow_faces {
  const char* unlit;
  const char* lit;
};
// Indexed by kind - 1, so the pairs must keep the order of the NEWUI_ARROW_ constants:
// NEWUI_ARROW_UP is 3 and takes entry 2, the UPArrow pair.
constexpr arrow_faces ARROW_FACES[] = {
    {"MinusButton.bgf", "MinusButtonLit.bgf"}, {"PluseButton.bgf", "PluseButtonLit.bgf"},
    {"UPArrow.bgf", "UPArrowLit.bgf"},         {"DownArrow.bgf", "DownArrowLit.bgf"},
    {"AltArrowUp.bgf", "AltArrowUpLit.bgf"},   {"AltArrowDown.bgf", "AltArrowDownLit.bgf"},
};

bool inside(UIGadget& g) { return g.GetWindow() && g.GetWindow()->PointInGadget(&g, UI_input.mx, UI_input.my); }

}  // namespace

// ---- newuiButton ----

newuiButton::~newuiButton() {
  release_faces();
  delete title_;
}

// Fills only empty slots, so the first caller wins: a derived Create loads its own faces first,
// and the defaults SetupFaces asks for later are ignored. The static flag keeps the warning to one
// per run, whichever button meets the full cache.
void newuiButton::load_faces(const char* unlit, const char* lit) {
  static bool warned = false;
  if (!unlit_) unlit_ = newui_LoadBitmap(unlit);
  if (!lit_) lit_ = newui_LoadBitmap(lit);
  if ((!unlit_ || !lit_) && !warned) {
    warned = true;
    LOG_WARNING("NewUI: the bitmap cache is full; buttons without faces draw nothing");
  }
}

// The pointers are cleared because both OnDestroy and the destructor come here, and because
// load_faces loads nothing into a slot that is still set.
void newuiButton::release_faces() {
  newui_FreeBitmap(unlit_);
  newui_FreeBitmap(lit_);
  unlit_ = lit_ = nullptr;
}

// The base button gets an empty text, since OnDraw draws the title itself. Its 10 by 8 size is
// provisional: SetupFaces ends in OnLayout, which takes the size of the face.
void newuiButton::Create(UIWindow* window, int id, const char* title, int x, int y, int flags) {
  UITextItem empty("");
  UIButton::Create(window, id, &empty, x, y, 10, 8, flags | UIF_FIT);
  if (flags & UIF_NEWUI_ART) {
    if (flags & UIF_NEWUI_LONG)
      load_faces("LongButton.bgf", "LongButtonLit.bgf");
    else
      load_faces("SmallButtonFramed.bgf", "SmallButtonFramedLit.bgf");
  }
  SetupFaces(title, (flags & UIF_NEWUI_LONG) != 0);
}

void newuiButton::SetupFaces(const char* title, bool long_faces) {
  if (long_faces)
    load_faces("LongButton.bgf", "LongButtonLit.bgf");
  else
    load_faces("SmallButton.bgf", "SmallButtonLit.bgf");
  // A title made earlier stays: newuiMenuOptionButton::Create puts its large one here before this
  // runs.
  if (title && !title_) title_ = newui_SmallBlackText(title);
  SetStateItem(UI_BTS_INACTIVE, unlit_);
  SetStateItem(UI_BTS_UP, unlit_);
  SetStateItem(UI_BTS_HILITE, unlit_);
  SetStateItem(UI_BTS_DOWN, lit_);
  // Comes after the state items are set, because OnLayout reads the size from the item of the
  // current state.
  OnLayout();
}

// Without a face the button is 0 by 0. With UIF_CENTER the x is recomputed from the window: a
// window 640 wide and a face 101 wide give 320 - 50 = 270.
void newuiButton::OnLayout() {
  UIItem* item = GetStateItem(state_);
  w_ = item ? item->GetWidth() : 0;
  h_ = item ? item->GetHeight() : 0;
  if ((flags_ & UIF_CENTER) && window_) x_ = window_->W() / 2 - w_ / 2;
}

void newuiButton::OnFocusGained() {
  if (title_) {
    title_->SetColor(NEWUI_FOCUS_TITLE_COLOR);
    title_->SetFlags(UISnazzyTextItem::FLASH);
  }
  // A button that is already down keeps its lit face when the focus arrives.
  if (state_ != UI_BTS_DOWN) state_ = UI_BTS_HILITE;
}

void newuiButton::OnFocusLost() {
  if (title_) {
    title_->SetFlags(0);
    title_->SetColor(0x000000);
  }
  if (state_ == UI_BTS_HILITE) state_ = UI_BTS_UP;
}

// A disabled button is drawn at about half opacity. The title is centred on the face: 60 wide on a
// face of 100 starts at 20, and a title wider than the face gets a negative offset and sticks out
// on both sides.
void newuiButton::OnDraw() {
  const uint8_t alpha = disabled_ ? 128 : 255;
  if (UIItem* item = GetStateItem(state_)) {
    item->SetAlpha(alpha);
    item->DrawInState(0, 0, UI_ITEM_NORMAL);
  }
  if (title_) {
    title_->SetAlpha(alpha);
    title_->DrawInState((w_ - title_->GetWidth()) / 2, (h_ - title_->GetHeight()) / 2, UI_ITEM_NORMAL);
  }
}

// Leaves faces and title null, so the same object can go through Create again and get new ones;
// newuiMessageBox::AddButton relies on this.
void newuiButton::OnDestroy() {
  release_faces();
  delete title_;
  title_ = nullptr;
  UIButton::OnDestroy();
}

// ---- newuiTinyButton ----

void newuiTinyButton::Create(UIWindow* window, int id, int x, int y, int side) {
  // Set before newuiButton::Create, which ends in OnLayout and reads the side there.
  side_ = side > 0 ? side : 0;
  load_faces("TinyButton.bgf", "TinyButtonLit.bgf");
  newuiButton::Create(window, id, "X", x, y, 0);
}

void newuiTinyButton::OnLayout() {
  newuiButton::OnLayout();
  if (side_ > 0) w_ = h_ = side_;
}

void newuiTinyButton::OnDraw() {
  if (side_ <= 0) {
    newuiButton::OnDraw();
    return;
  }
  const uint8_t alpha = disabled_ ? 128 : 255;
  // Only a bitmap item can be stretched; without one the face is skipped and the title is still
  // drawn.
  if (auto* face = dynamic_cast<UIBitmapItem*>(GetStateItem(state_))) face->DrawStretched(0, 0, w_, h_, alpha);
  if (title_) {
    title_->SetAlpha(alpha);
    title_->DrawInState((w_ - title_->GetWidth()) / 2, (h_ - title_->GetHeight()) / 2, UI_ITEM_NORMAL);
  }
}

// ---- newuiMenuOptionButton ----

void newuiMenuOptionButton::Create(UIWindow* window, newuiMenuOptionButton* previous, int id, const char* title, int x,
                                   int y, bool has_sheet) {
  // The large face and title must be in place before newuiButton::Create, which would otherwise
  // fill the empty slots with the small ones.
  load_faces("LRGButton.bgf", "LRGButtonLit.bgf");
  if (title && !title_) title_ = newui_LargeBlackText(title);
  has_sheet_ = has_sheet;
  prev_option_ = previous;
  next_option_ = nullptr;
  if (previous) previous->next_option_ = this;
  newuiButton::Create(window, id, title, x, y, 0);
}

void newuiMenuOptionButton::OnMouseDown(int button) {
  if (button != 1 || state_ == UI_BTS_DOWN || !inside(*this)) return;
  // Held frames report the press again: a page option switched on the press stays switched.
  if (IsLocked() || UI_input.last_mouse_event == UI_MOUSE_DOWN) return;
  state_ = UI_BTS_DOWN;
  LockFocus();
  if (has_sheet_) {
    // A page switches on the press.
    OnActivate();
    // No longer down, so the release finds nothing to activate and OnMouseUp only gives the focus
    // lock back.
    state_ = UI_BTS_HILITE;
  }
}

// An option without a sheet activates here, and only if the pointer is still inside; letting go
// outside cancels the press. The lock is released in either case, since an option with a sheet
// took it too.
void newuiMenuOptionButton::OnMouseUp(int button) {
  if (button != 1) return;
  if (state_ == UI_BTS_DOWN) {
    if (inside(*this)) {
      state_ = UI_BTS_HILITE;
      OnActivate();
    } else {
      state_ = UI_BTS_UP;
    }
  }
  if (window_) window_->UnlockFocus();
}

// At either end of the chain the neighbour is null and the focus stays where it is.
void newuiMenuOptionButton::OnKeyDown(int key) {
  newuiMenuOptionButton* to = nullptr;
  if (key == KEY_UP || key == KEY_LEFT)
    to = prev_option_;
  else if (key == KEY_RIGHT || key == KEY_DOWN)
    to = next_option_;
  if (!to || !window_) return;
  if (IsLocked()) UnlockFocus();
  window_->SetFocus(to);
}

// ---- newuiArrowButton ----

void newuiArrowButton::Create(UIWindow* window, int kind, int x, int y) {
  // A kind outside 1..6 loads nothing here and ends up with the small default faces.
  if (kind >= NEWUI_ARROW_MINUS && kind <= NEWUI_ARROW_ALT_DOWN)
    load_faces(ARROW_FACES[kind - 1].unlit, ARROW_FACES[kind - 1].lit);
  newuiButton::Create(window, -1, nullptr, x, y, 0);
  SetDatum(static_cast<uint16_t>(kind));
  timer_ = 0;
  interval_ = 0;
  hidden_ = false;
}

void newuiArrowButton::OnDraw() {
  if (!hidden_) newuiButton::OnDraw();
}

void newuiArrowButton::OnMouseDown(int button) {
  // Leaving the button while holding only pauses the repeat: the state stays down and the timer
  // stands still until the pointer is back.
  if (button != 1 || !inside(*this)) return;
  if (state_ == UI_BTS_HILITE && !hidden_) {
    state_ = UI_BTS_DOWN;
    LockFocus();
    timer_ = 0;
  }
  if (state_ != UI_BTS_DOWN) return;
  // Hidden while held, the stepper stops repeating and gives up the focus lock.
  if (hidden_) {
    state_ = UI_BTS_HILITE;
    UnlockFocus();
    return;
  }
  if (timer_ >= interval_) {
    interval_ = interval_ == 0 ? FIRST_REPEAT : NEXT_REPEAT;
    OnActivate();
    timer_ = 0;
  }
  timer_ += UI_input.frametime;
}

// Resetting the interval to 0 makes the next press activate at once again.
void newuiArrowButton::OnMouseUp(int button) {
  if (button != 1) return;
  if (state_ == UI_BTS_DOWN) state_ = inside(*this) ? UI_BTS_HILITE : UI_BTS_UP;
  UnlockFocus();
  timer_ = 0;
  interval_ = 0;
}

// ---- newuiCheckBox and newuiRadioButton ----

void newuiCheckBox::Create(UIWindow* window, int id, const char* title, int x, int y, bool long_faces) {
  if (long_faces)
    load_faces("LongButtonRed.bgf", "LongButtonLitRed.bgf");
  else
    load_faces("SmallButton.bgf", "SmallButtonLitRed.bgf");
  // Calls UIButton::Create directly, so SetupFaces has to be called here; it keeps the red lit
  // face loaded above.
  UITextItem empty("");
  UIButton::Create(window, id, &empty, x, y, 10, 8, UIF_FIT);
  state_ = UI_BTS_UP;
  SetupFaces(title, long_faces);
}

void newuiRadioButton::Create(UIWindow* window, newuiRadioButton* previous, int id, const char* title, int x, int y,
                              bool long_faces) {
  if (long_faces)
    load_faces("LongButton.bgf", "LongButtonLitRed.bgf");
  else
    load_faces("SmallButton.bgf", "SmallButtonLitRed.bgf");
  // UIRadioButton::Create does the linking into the group, so newuiButton::Create is bypassed and
  // SetupFaces adds the skin afterwards.
  UITextItem empty("");
  UIRadioButton::Create(window, previous, id, &empty, x, y, 10, 8, UIF_FIT);
  SetupFaces(title, long_faces);
}
