// Objects, gadgets and windows: the gadget list, focus and its keyboard walks, slaves, the mouse
// and key dispatch of one input step, activation, accelerators, key repeat and drawing.
#include "ui/ui_window.h"

#include "platform/log.h"
#include "ui/ui_system.h"

namespace {

// One input step runs through UIWindow::Process: it settles a pending focus, lets the window act
// on the mouse press or key, then hands the same input to the locked gadget or else to the focused
// one. Both levels read the shared UI_input, and an activation leaves its id in UI_result, which
// Process returns. A window links its gadgets in one ordered list, which sets the drawing order,
// the Tab order and, through start and end flags, the groups; slaves hang on a second list kept by
// their master. Create comes before adding gadgets or attaching slaves, because it clears those
// lists.
constexpr int KEY_CODE_ESC = 0x01;
constexpr int KEY_CODE_ENTER = 0x1C;
constexpr int KEY_CODE_TAB = 0x0F;
constexpr int KEY_CODE_SHIFT_TAB = 0x10F;
constexpr int KEY_CODE_UP = 0xC8;
constexpr int KEY_CODE_DOWN = 0xD0;
constexpr int KEY_CODE_LEFT = 0xCB;
constexpr int KEY_CODE_RIGHT = 0xCD;

// The gadgets' one shared repeat state.
int g_gadget_repeat_key = 0, g_gadget_repeat_count = 0;
// UI clock time at which the gate last let the key through, not when the key went down.
float g_gadget_repeat_time = 0;

// A held key passes at once, then after 0.5 s, then every 0.1 s (on the UI clock). A key fresh
// from the key queue is a new press and always passes: its release and the press again may both
// fall between two frames, and the frames never see the key up (a letter typed twice).
bool repeat_gate(int& stored_key, int& count, float& stored_time, int key) {
  const float now = UI_input.cur_time;
  // A stored key of 0 means nothing is being counted, so the first press after a reset passes at
  // once.
  if (stored_key == 0 || key != stored_key || UI_input.key_is_new) {
    stored_key = key;
    stored_time = now;
    count = 1;
    return true;
  }
  // A key first passed at 10.0 s is refused until 10.5 s; that pass makes count 2, so the next may
  // come at 10.6 s.
  const float wait = count == 1 ? 0.5f : 0.1f;
  if (now - stored_time < wait) return false;
  // Counting from now, not from the time the repeat was due, means a slow frame is not followed by
  // a burst of repeats.
  stored_time = now;
  count++;
  return true;
}

// The release of another key leaves the count alone, so a key still held keeps its repeat rhythm.
void forget_repeat(int& stored_key, int& count, int key) {
  if (stored_key != key) return;
  stored_key = 0;
  count = 0;
}

// Slaves are left out because they get the focus through their master (HitTestSlaves), never from
// the window's own walks.
bool can_take_focus(const UIGadget* g) { return !g->IsDisabled() && !(g->GetFlags() & UIF_SLAVE); }

}  // namespace

// ---- UIObject ----

void UIObject::Create(int x, int y, int w, int h) {
  x_ = x;
  y_ = y;
  w_ = w;
  h_ = h;
  created_ = true;
}

void UIObject::Move(int x, int y, int w, int h) {
  x_ = x;
  y_ = y;
  w_ = w;
  h_ = h;
  if (KS_LOG_DEBUG <= Log_threshold) log_Write(KS_LOG_DEBUG, "UIObject::Move", __LINE__, "new [%d,%d]", x, y);
}

// ---- UIGadget ----

UIGadget::~UIGadget() {
  // A gadget that dies still attached (a member of a window class outlives nothing) takes itself
  // off its window and its master, so neither keeps a dangling link.
  if (window_) window_->RemoveGadget(this);
  if (master_) master_->DetachSlaveGadget(this);
  // Slaves are not owned: they live on, and just their link back to this master is cut.
  for (UIGadget* s = first_slave_; s; s = s->next_slave_) s->master_ = nullptr;
}

void UIGadget::Create(UIWindow* window, int id, int x, int y, int w, int h, int flags) {
  flags_ = flags;
  x_ = x;
  y_ = y;
  w_ = w;
  h_ = h;
  window_ = window;
  id_ = id;
  created_w_ = w;
  created_h_ = h;
  disabled_ = false;
  has_focus_ = false;
  created_ = true;
  hot_key_ = 0;
  // OnLayout needs the flags, window and width, so it runs once they are set.
  OnLayout();
  // Slave links start empty here, so slaves have to be attached after Create.
  master_ = focused_slave_ = first_slave_ = prev_slave_ = next_slave_ = nullptr;
  datum_ = 0;
  // Last, because AddGadget calls OnAttach, which then finds every field set.
  if (window) window->AddGadget(this);
}

void UIGadget::Destroy() {
  first_slave_ = nullptr;
  // The gadget leaves its window before OnDestroy, which therefore runs with window_ null.
  if (window_) window_->RemoveGadget(this);
  OnDestroy();
  created_ = false;
}

// Turns a screen position into one relative to the gadget: with the window at 100 and the gadget
// at 20, screen x 130 gives 10. Without a window the gadget's own position counts as a screen
// position.
int UIGadget::GadgetX(int x) const { return x - (window_ ? window_->X() : 0) - x_; }

int UIGadget::GadgetY(int y) const { return y - (window_ ? window_->Y() : 0) - y_; }

void UIGadget::LockFocus() {
  if (window_) window_->LockFocus(this);
}

void UIGadget::UnlockFocus() {
  if (window_) window_->UnlockFocus();
}

bool UIGadget::IsLocked() const { return window_ && window_->GetLockedGadget() == this; }

// Puts the slave at the front of the list, so the slave attached last is hit-tested first. The
// slave must not hang on another master at the time, as its old links are overwritten without
// being unhooked.
void UIGadget::AttachSlaveGadget(UIGadget* slave) {
  if (!slave) return;
  slave->flags_ |= UIF_SLAVE;
  slave->master_ = this;
  slave->prev_slave_ = nullptr;
  slave->next_slave_ = first_slave_;
  if (first_slave_) first_slave_->prev_slave_ = slave;
  first_slave_ = slave;
}

void UIGadget::DetachSlaveGadget(UIGadget* slave) {
  if (!slave) return;
  if (first_slave_ == slave) first_slave_ = slave->next_slave_;
  // Done while the slave's links are still whole, since its successor is read from them: the next
  // slave, else the previous one, else null.
  if (focused_slave_ == slave) {
    slave->LoseFocus();
    focused_slave_ = slave->next_slave_ ? slave->next_slave_ : slave->prev_slave_;
  }
  if (slave->prev_slave_) slave->prev_slave_->next_slave_ = slave->next_slave_;
  if (slave->next_slave_) slave->next_slave_->prev_slave_ = slave->prev_slave_;
  slave->prev_slave_ = slave->next_slave_ = nullptr;
  // Without the flag the gadget can take the window's focus by itself again.
  slave->flags_ &= ~UIF_SLAVE;
  slave->master_ = nullptr;
}

// Moves the focus among the slaves to the one under the point. Slaves do not pass the test on to
// slaves of their own, so there is one level of them. A slave that is hit again loses the focus
// and regains it, with both callbacks run.
void UIGadget::HitTestSlaves(int x, int y) {
  if ((flags_ & UIF_SLAVE) || !window_) return;
  for (UIGadget* s = first_slave_; s; s = s->next_slave_) {
    if (!window_->PointInGadget(s, x, y)) continue;
    if (focused_slave_) focused_slave_->LoseFocus();
    focused_slave_ = s;
    s->has_focus_ = true;
    s->focused_slave_ = nullptr;
    s->OnFocusGained();
    return;
  }
  // The point missed every slave, so the master itself holds the focus again and UIWindow::Process
  // gives it the mouse.
  if (focused_slave_) {
    focused_slave_->LoseFocus();
    focused_slave_ = nullptr;
  }
}

void UIGadget::GainFocus() {
  has_focus_ = true;
  focused_slave_ = nullptr;
  OnFocusGained();
}

// OnFocusLost runs first, while has_focus_ and the focused slave are still set; the slave then
// loses its focus in the same way.
void UIGadget::LoseFocus() {
  OnFocusLost();
  if (focused_slave_) {
    focused_slave_->LoseFocus();
    focused_slave_ = nullptr;
  }
  has_focus_ = false;
}

// Unlike the window's focus walk this does not wrap round, and it may return a slave; null means
// no enabled gadget comes before this one.
UIGadget* UIGadget::PrevEnabledGadget() {
  UIGadget* g = prev_;
  while (g && g->disabled_) g = g->prev_;
  return g;
}

UIGadget* UIGadget::NextEnabledGadget() {
  UIGadget* g = next_;
  while (g && g->disabled_) g = g->next_;
  return g;
}

// All gadgets share one count, so a key held while the focus moves goes on repeating in the new
// gadget instead of starting as a fresh press.
bool UIGadget::CheckKeyRepeat(int key) {
  return repeat_gate(g_gadget_repeat_key, g_gadget_repeat_count, g_gadget_repeat_time, key);
}

void UIGadget::ResetKeyRepeat(int key) { forget_repeat(g_gadget_repeat_key, g_gadget_repeat_count, key); }

// A mouse event uses up the step: the keys are not looked at, but OnFrame still runs.
// last_mouse_event is written after the handler, which can thus still compare with the event
// before.
void UIGadget::Process(bool keys, bool mouse) {
  if (mouse && UI_input.mouse_event == UI_MOUSE_DOWN) {
    OnMouseDown(1);
    UI_input.last_mouse_event = UI_MOUSE_DOWN;
    OnFrame();
    return;
  }
  if (mouse && UI_input.mouse_event == UI_MOUSE_UP) {
    OnMouseUp(1);
    UI_input.last_mouse_event = UI_MOUSE_UP;
    OnFrame();
    return;
  }
  if (keys) {
    const int key = UI_input.key;
    const int state = UI_input.key_state;
    // Enter has no repeat gate: a held Enter activates in every step.
    if (key == KEY_CODE_ENTER && (state == UI_KEY_DOWN || state == UI_KEY_PRESSED)) OnActivate();
    if (state == UI_KEY_DOWN) {
      if (CheckKeyRepeat(key)) OnKeyDown(key);
    } else if (state == UI_KEY_RELEASED) {
      ResetKeyRepeat(key);
      OnKeyUp(key);
    } else if (state == UI_KEY_PRESSED) {
      // The whole press fell between two frames, so down and up are both delivered now, and the
      // reset lets the next press pass at once.
      if (CheckKeyRepeat(key)) OnKeyDown(key);
      ResetKeyRepeat(key);
      OnKeyUp(key);
    }
  }
  OnFrame();
}

void UIGadget::OnLayout() {
  // In a window 300 wide a gadget 80 wide gets x = 150 - 40 = 110. Render calls this every frame,
  // so the gadget stays centred when a width changes.
  if ((flags_ & UIF_CENTER) && window_) x_ = window_->W() / 2 - w_ / 2;
}

void UIGadget::OnActivate() {
  // A slave that notifies its master leaves UI_result untouched; the master decides what the
  // activation means.
  if (master_ && (flags_ & UIF_NOTIFY_MASTER)) {
    master_->OnChildActivated(this);
    return;
  }
  UI_result = id_;
  UI_result_gadget = this;
}

// ---- UIWindow ----

UIWindow::~UIWindow() {
  // Destroy leaves background_ null, so the delete below has work to do just when Destroy was
  // skipped for lack of gadgets.
  if (first_) Destroy();
  delete background_;
  background_ = nullptr;
}

void UIWindow::Create(int x, int y, int w, int h, int flags) {
  font_ = 0;
  locked_ = nullptr;
  SetBackgroundItem(new UIPrimativeItem(UI_TRANSPARENT_COLOR, 255));
  flags_ = flags;
  first_ = last_ = nullptr;
  repeat_key_ = 0;
  repeat_count_ = 0;
  repeat_time_ = 0;
  edit_active_ = focus_pending_ = in_group_ = false;
  arrow_walked_ = 0;
  accel_count_ = 0;
  // The position passed in is ignored here: on a 640 x 480 screen a window of 200 x 100 goes to
  // (220, 190).
  if (flags & UIF_WINDOW_CENTER) {
    x = ui_GetScreenWidth() / 2 - w / 2;
    y = ui_GetScreenHeight() / 2 - h / 2;
  }
  UIObject::Create(x, y, w, h);
}

// Releases the gadgets from last to first without deleting them, as the window does not own them;
// RemoveGadget moves last_ back each time, which ends the loop. The background item is owned and
// is deleted.
void UIWindow::Destroy() {
  OnDestroy();
  while (UIGadget* g = last_) {
    g->first_slave_ = nullptr;
    RemoveGadget(g);
    g->OnDestroy();
    g->created_ = false;
  }
  delete background_;
  background_ = nullptr;
  first_ = last_ = nullptr;
  created_ = false;
}

// Takes ownership, so the item must come from new and must not be the one already set. Null is
// allowed and draws nothing.
void UIWindow::SetBackgroundItem(UIItem* item) {
  delete background_;
  background_ = item;
}

void UIWindow::lose_focus_of_focus() {
  if (!focus_) return;
  focus_->LoseFocus();
  focus_ = nullptr;
}

void UIWindow::AddGadget(UIGadget* gadget) {
  if (!gadget) return;
  gadget->prev_ = last_;
  gadget->next_ = nullptr;
  if (last_)
    last_->next_ = gadget;
  else
    first_ = gadget;
  last_ = gadget;
  // A new gadget makes the window choose its first focus again at the next step.
  lose_focus_of_focus();
  focus_pending_ = true;
  in_group_ = false;
  gadget->window_ = this;
  gadget->OnAttach();
}

// The gadget must belong to this window: one without neighbours has null links, which are written
// to both first_ and last_. OnDetach comes first, while the links and window_ still hold.
void UIWindow::RemoveGadget(UIGadget* gadget) {
  if (!gadget) return;
  gadget->OnDetach();
  (gadget->prev_ ? gadget->prev_->next_ : first_) = gadget->next_;
  (gadget->next_ ? gadget->next_->prev_ : last_) = gadget->prev_;
  if (focus_ == gadget) {
    lose_focus_of_focus();
    // The next Process picks a new focus from the start of the list.
    focus_pending_ = true;
    in_group_ = false;
  }
  if (locked_ == gadget) locked_ = nullptr;
  gadget->prev_ = gadget->next_ = nullptr;
  gadget->window_ = nullptr;
}

// Settles the focus at once and cancels the pending automatic choice. Call it after the last
// AddGadget, which drops the focus again. Null leaves the window without a focus.
void UIWindow::SetFocus(UIGadget* gadget) {
  if (focus_) focus_->LoseFocus();
  focus_ = gadget;
  if (gadget) {
    gadget->has_focus_ = true;
    gadget->focused_slave_ = nullptr;
    gadget->OnFocusGained();
    focus_pending_ = false;
  }
}

// A gadget that already has the focus does not lose it here, but its focused slave is cleared and
// OnFocusGained runs again.
void UIWindow::change_focus(UIGadget* gadget) {
  if (focus_ && focus_ != gadget) focus_->LoseFocus();
  focus_ = gadget;
  if (gadget) gadget->GainFocus();
}

void UIWindow::AddAcceleratorKey(int key, int id) {
  // Entries beyond the limit are dropped silently.
  if (accel_count_ >= UI_MAX_ACCELERATORS) return;
  accel_[accel_count_++] = {key, id};
}

// Gadget positions, those of slaves too, are relative to the window. The right and bottom edges
// are outside: left 10 and width 5 cover 10 to 14.
bool UIWindow::PointInGadget(const UIGadget* gadget, int x, int y) const {
  const int left = x_ + gadget->x_, top = y_ + gadget->y_;
  return left <= x && x < left + gadget->w_ && top <= y && y < top + gadget->h_;
}

// The window counts repeats apart from the gadgets. With one shared count, the window's pass would
// make the gate refuse a held key to the focused gadget in the same step.
bool UIWindow::CheckKeyRepeat(int key) { return repeat_gate(repeat_key_, repeat_count_, repeat_time_, key); }

void UIWindow::ResetKeyRepeat(int key) { forget_repeat(repeat_key_, repeat_count_, key); }

int UIWindow::Process() {
  if (focus_pending_) {
    bool in_group = false;
    for (UIGadget* g = first_; g; g = g->next_) {
      // The start flag is tested before the gadget and the end flag after it, so both end gadgets
      // count as inside their group.
      if (g->flags_ & UIF_GROUP_START) in_group = true;
      if (can_take_focus(g)) {
        change_focus(g);
        in_group_ = in_group;
        break;
      }
      if (g->flags_ & UIF_GROUP_END) in_group = false;
    }
    focus_pending_ = false;
  }
  UI_result = UI_RESULT_NONE;
  UI_result_gadget = nullptr;

  // A walk by an arrow lasts while that arrow stays held.
  if (UI_input.key != arrow_walked_) arrow_walked_ = 0;
  bool hit_disabled = false;
  if (!locked_) {
    if (UI_input.mouse_event == UI_MOUSE_DOWN) {
      bool in_group = false;
      // Later gadgets are drawn over earlier ones, so the search runs backwards to find the
      // topmost. Going this way a group is entered at its end flag and left at its start flag.
      for (UIGadget* g = last_; g; g = g->prev_) {
        if (g->flags_ & UIF_GROUP_END) in_group = true;
        if (!(g->flags_ & UIF_SLAVE) && PointInGadget(g, UI_input.mx, UI_input.my)) {
          if (g->disabled_) {
            // A disabled gadget still covers what lies under it, and the flag keeps the press from
            // reaching the focused gadget instead.
            hit_disabled = true;
          } else {
            if (g != focus_) {
              change_focus(g);
              in_group_ = in_group;
            }
            g->HitTestSlaves(UI_input.mx, UI_input.my);
          }
          break;
        }
        if (g->flags_ & UIF_GROUP_START) in_group = false;
      }
    } else {
      const int key = UI_input.key;
      switch (UI_input.key_state) {
        case UI_KEY_DOWN:
          if (CheckKeyRepeat(key)) OnKeyDown(key);
          break;
        case UI_KEY_RELEASED:
          ResetKeyRepeat(key);
          OnKeyUp(key);
          break;
        case UI_KEY_PRESSED:
          if (CheckKeyRepeat(key)) OnKeyDown(key);
          ResetKeyRepeat(key);
          OnKeyUp(key);
          break;
        default: break;
      }
    }
  }

  // Tested afresh, because a key handler run above may have changed the lock. A locked gadget gets
  // keys and mouse wherever the pointer is.
  if (locked_) {
    locked_->Process(true, true);
  } else if (focus_ && !focus_->disabled_ && !hit_disabled) {
    // With a slave focused the input is split: the slave gets the mouse, while the keys go to its
    // master below.
    if (UIGadget* slave = focus_->focused_slave_) {
      if (UI_input.mouse_event == UI_MOUSE_DOWN) {
        slave->OnMouseDown(1);
        UI_input.last_mouse_event = UI_MOUSE_DOWN;
      } else if (UI_input.mouse_event == UI_MOUSE_UP) {
        slave->OnMouseUp(1);
        UI_input.last_mouse_event = UI_MOUSE_UP;
      }
      slave->OnFrame();
    }
    // The slave may have changed the focus; the focus gadget is read again.
    if (focus_) focus_->Process(arrow_walked_ == 0, focus_->focused_slave_ == nullptr);
  }
  if (UI_input.key_state != UI_KEY_DOWN) arrow_walked_ = 0;
  OnFrame();
  return UI_result;
}

// Moves the focus round the list, treating a group as one stop, and leaves it alone when no other
// gadget qualifies. Take A, then a group B C D, then E: forward goes A, B, E, and back from E goes
// to B, then A.
void UIWindow::walk_focus(bool forward) {
  if (!focus_) {
    focus_pending_ = true;
    return;
  }
  UIGadget* g = focus_;
  if (forward) {
    // Starting inside a group skips its remaining members. A group whose start cannot take the
    // focus is passed over whole, since leaving that start turns skipping on.
    bool skip = in_group_;
    for (;;) {
      // Leaving a group start skips the rest of its group; leaving its end stops skipping.
      if (g->flags_ & UIF_GROUP_START) skip = true;
      if (g->flags_ & UIF_GROUP_END) skip = false;
      g = g->next_ ? g->next_ : first_;
      if (g == focus_) break;
      if (!skip && can_take_focus(g)) {
        change_focus(g);
        in_group_ = (g->flags_ & UIF_GROUP_START) != 0;
        break;
      }
    }
  } else {
    // Walking back out of a group through its start leaves the group at once.
    bool skip = in_group_ && !(focus_->flags_ & UIF_GROUP_START);
    for (;;) {
      g = g->prev_ ? g->prev_ : last_;
      if (g == focus_) break;
      // End is tested before start, so a gadget with both flags forms a group of one and can still
      // be reached.
      if (g->flags_ & UIF_GROUP_END) skip = true;
      if (g->flags_ & UIF_GROUP_START) skip = false;
      if (!skip && can_take_focus(g)) {
        change_focus(g);
        in_group_ = (g->flags_ & (UIF_GROUP_START | UIF_GROUP_END)) != 0;
        break;
      }
    }
  }
}

void UIWindow::OnKeyDown(int key) {
  if (key == KEY_CODE_TAB || key == KEY_CODE_SHIFT_TAB) walk_focus(key == KEY_CODE_TAB);

  // Outside a group an arrow walks like Tab (Down, Right) or Shift-Tab (Up, Left), unless the
  // focused gadget uses that arrow itself. The key is then spent: the gadget that takes the focus
  // does not get it too.
  const bool arrow = key == KEY_CODE_UP || key == KEY_CODE_DOWN || key == KEY_CODE_LEFT || key == KEY_CODE_RIGHT;
  if (arrow && !in_group_ && focus_ && !focus_->KeepsArrowKey(key)) {
    walk_focus(key == KEY_CODE_DOWN || key == KEY_CODE_RIGHT);
    arrow_walked_ = key;
  } else if (in_group_ && focus_) {
    // Inside a group the arrows move one gadget at a time and stop at its ends. In B C D with C
    // disabled, Up from D lands on B, and Up on B does nothing. arrow_walked_ stays unset, so the
    // newly focused gadget receives this arrow too.
    if ((key == KEY_CODE_UP || key == KEY_CODE_LEFT) && !(focus_->flags_ & UIF_GROUP_START)) {
      for (UIGadget* g = focus_->prev_ ? focus_->prev_ : last_; g != focus_; g = g->prev_ ? g->prev_ : last_) {
        if (can_take_focus(g)) {
          change_focus(g);
          break;
        }
        if (g->flags_ & UIF_GROUP_START) break;
      }
    } else if ((key == KEY_CODE_DOWN || key == KEY_CODE_RIGHT) && !(focus_->flags_ & UIF_GROUP_END)) {
      for (UIGadget* g = focus_->next_ ? focus_->next_ : first_; g != focus_; g = g->next_ ? g->next_ : first_) {
        if (can_take_focus(g)) {
          change_focus(g);
          break;
        }
        if (g->flags_ & UIF_GROUP_END) break;
      }
    }
  }

  // During editing, Esc, hot keys and accelerators are off, so typed characters cannot set them
  // off; Tab and the arrows above still work.
  if (edit_active_) return;

  const int state = UI_input.key_state;
  const bool pressed = state == UI_KEY_DOWN || state == UI_KEY_PRESSED;
  if (key == KEY_CODE_ESC) {
    // Esc is Cancel. A box with no Cancel, whose Esc nothing else takes (a hot key or an
    // accelerator), answers OK, as a message box with only OK does: no box ignores Esc.
    bool cancelled = false, escape_taken = false;
    UIGadget* ok = nullptr;
    for (UIGadget* g = first_; g; g = g->next_) {
      if (g->disabled_) continue;
      if (g->id_ == UI_ID_CANCEL) {
        g->OnActivate();
        cancelled = true;
      }
      if (g->id_ == UI_ID_OK && !ok) ok = g;
      if (g->hot_key_ == KEY_CODE_ESC) escape_taken = true;
    }
    for (int i = 0; i < accel_count_; i++)
      if (accel_[i].key == KEY_CODE_ESC) escape_taken = true;
    if (!cancelled && !escape_taken && ok && pressed) ok->OnActivate();
  }
  if (key != 0 && pressed) {
    for (UIGadget* g = first_; g; g = g->next_)
      if (!g->disabled_ && g->hot_key_ == key) g->OnActivate();
    // A result already set in this step, by a hot key or by Cancel, wins over an accelerator. Of
    // two accelerators with the same key, the one added first counts.
    if (UI_result < 0) {
      for (int i = 0; i < accel_count_; i++) {
        if (accel_[i].key != key) continue;
        UI_result = accel_[i].id;
        UI_result_gadget = nullptr;
        break;
      }
    }
  }
}

void UIWindow::Render() {
  ui_StartDraw(x_, y_, x_ + w_, y_ + h_);
  ui_SetFont(font_);
  OnDraw();
  // The window's queued text is drawn before the gadgets, which can therefore cover it.
  ui_EndDraw();
  const int screen_w = ui_GetScreenWidth(), screen_h = ui_GetScreenHeight();
  for (UIGadget* g = first_; g; g = g->next_) {
    const int left = x_ + g->x_, top = y_ + g->y_;
    const int right = left + g->w_, bottom = top + g->h_;
    // Laid out after the rectangle is taken: a size change shows from the next frame.
    g->OnLayout();
    // A gadget that crosses the screen edge is left out whole, not cut: on a screen 640 wide, left
    // 600 and width 50 end at 650, so nothing of it is drawn.
    if (left >= 0 && right <= screen_w && top >= 0 && bottom <= screen_h) {
      ui_StartDraw(left, top, right, bottom);
      ui_SetFont(font_);
      g->OnDraw();
      ui_EndDraw();
    } else {
      if (KS_LOG_DEBUG <= Log_threshold)
        log_Write(KS_LOG_DEBUG, "UIWindow::Render", __LINE__, "WINDOW: Gadget clipped on screen border (%d,%d,%d,%d)",
                  left, top, right, bottom);
    }
  }
}

void UIWindow::OnDraw() {
  if (background_) background_->Draw(0, 0, w_, h_);
}

// ---- UITitledWindow ----

void UITitledWindow::Create(const UITextItem& title, int x, int y, int w, int h) {
  title_ = title;
  frame_width_ = 2;
  title_color_ = 0x404040;
  UIWindow::Create(x, y, w, h, 0);
  // Has to follow UIWindow::Create, which installs a transparent background of its own; this call
  // deletes that one.
  SetBackgroundItem(new UIPrimativeItem(0xC0C0C0, 255));
}

void UITitledWindow::OnDraw() {
  UIWindow::OnDraw();
  // A negative font keeps the window's font, which Render has already set.
  if (title_.GetFont() >= 0) ui_SetFont(title_.GetFont());
  const int font_h = ui_GetFontHeight();
  // One and a half times the font height, rounded down: 12 gives 18, 11 gives 16.
  const int bar_h = font_h + font_h / 2;
  for (int i = 0; i < frame_width_; i++) ui_DrawBox(0x000000, i, i, w_ - i - 1, h_ - i - 1);
  ui_FillRect(static_cast<uint32_t>(title_color_), frame_width_, frame_width_, w_ - frame_width_, bar_h);
  const char* text = title_.GetBuffer();
  if (!text) return;
  ui_SetTextAlpha(title_.GetAlpha());
  // Centres the title: width 200 and text 60 give x = 70; with font height 12 and bar 18, y = 9 -
  // 6 + 2 = 5.
  ui_DrawString(title_.GetColor(), w_ / 2 - ui_GetTextWidth(text) / 2, bar_h / 2 - font_h / 2 + frame_width_, text);
}
