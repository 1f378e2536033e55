// The edit box: its buffer, the key handling (characters, Delete, Backspace, Left, Right, Enter
// and Escape), the one process-wide active box, and the drawing of the visible part of the text
// with the cursor that blinks once a second.
#include "ui/ui_edit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>

#include "platform/ddio.h"
#include "platform/log.h"
#include "render/grfont.h"
#include "ui/ui_system.h"

namespace {

// Edits a zero-terminated line of text in buffer_ at cursor_, while scroll_ names the first
// character drawn. Activate makes a box the one in g_active_edit and locks its window's keyboard;
// Deactivate, OnDestroy and the destructor undo that. Keys change the text and the cursor, but the
// horizontal position is settled in DrawText, which measures the text and leaves visible_end_ and
// scroll_ behind for the next key. SetText sets scroll_ to -1 to have the next draw work it out
// afresh.
constexpr int KEY_CODE_ESC = 0x01;
constexpr int KEY_CODE_BACKSPACE = 0x0E;
constexpr int KEY_CODE_ENTER = 0x1C;
constexpr int KEY_CODE_LEFT = 0xCB;
constexpr int KEY_CODE_RIGHT = 0xCD;
constexpr int KEY_CODE_DELETE = 0xD3;
constexpr int NO_CHARACTER = 255;

// Not owned. The box clears it when it is deactivated or destroyed, so it does not outlive the
// gadget it points to.
UIEdit* g_active_edit = nullptr;

// The leading integer of a text (optional sign, decimal digits), 0 without digits; saturates
// instead of overflowing.
int leading_integer(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    // Capped at one above INT_MAX so that the negated value can still be INT_MIN. "-2147483648"
    // comes through unchanged, while "99999999999" ends as 2147483647 after the clamp.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// The display copy of the text, cut at the work area; width() measures a part of it in the
// current font.
struct display_text {
  std::array<char, UI_EDIT_MAX_TEXT + 1> chars;
  int length = 0;

  // Measures by putting a zero at the end of the part for a moment and then restoring the
  // character, so the text is unchanged afterwards. Bounds outside the text are pulled in, and a
  // reversed range has the width of an empty string.
  int width(int from, int to) {
    from = std::clamp(from, 0, length);
    to = std::clamp(to, from, length);
    const char saved = chars[to];
    chars[to] = 0;
    const int w = ui_GetTextWidth(chars.data() + from);
    chars[to] = saved;
    return w;
  }
  void cut(int n) {
    length = std::clamp(n, 0, length);
    chars[length] = 0;
  }
};

}  // namespace

UIEdit::~UIEdit() {
  // A box that is not the active one must leave the lock alone, since another box may hold it.
  if (g_active_edit != this) return;
  g_active_edit = nullptr;
  if (window_) window_->UnlockKeyboard();
}

UIEdit* UIEdit::GetActiveEdit() { return g_active_edit; }

void UIEdit::Create(UIWindow* window, int id, int x, int y, int w, int h, int flags) {
  buffer_length_ = 32;
  buffer_.assign(buffer_length_ + 1, 0);
  color_ = 0xFFFFFF;
  active_ = false;
  scroll_ = -1;
  cursor_ = 0;
  UIGadget::Create(window, id, x, y, w, h, flags);
  text_offset_ = 0;
  visible_end_ = 0;
  typed_ = false;
  text_right_ = w - 2;
  text_left_ = 2;
}

int UIEdit::text_length() const { return buffer_.empty() ? 0 : static_cast<int>(strlen(buffer_.data())); }

void UIEdit::SetBufferLength(int length) {
  length = std::clamp(length, 0, UI_EDIT_MAX_TEXT);
  // Filled with zeros, so the copied part is already terminated. Cutting "hello" to length 3
  // leaves "hel" and pulls a cursor at 5 back to 3.
  std::vector<char> fresh(length + 1, 0);
  const int keep = std::min(text_length(), length);
  if (keep > 0) memcpy(fresh.data(), buffer_.data(), keep);
  buffer_ = std::move(fresh);
  buffer_length_ = length;
  cursor_ = std::min(cursor_, keep);
  typed_ = false;
}

void UIEdit::SetText(const char* text) {
  if (buffer_.empty()) return;
  char number[16];
  // In a digits-only box " 42abc" becomes "42", and null or a text without digits becomes "0". A
  // minus sign is kept here, although it cannot be typed.
  if (flags_ & UIF_NUMBERS) {
    snprintf(number, sizeof number, "%d", leading_integer(text ? text : ""));
    text = number;
  }
  const int n = std::min(text ? static_cast<int>(strlen(text)) : 0, buffer_length_);
  if (n > 0) memcpy(buffer_.data(), text, n);
  buffer_[n] = 0;
  cursor_ = n;
  scroll_ = -1;
  typed_ = false;
}

void UIEdit::GetText(char* destination, int size) const {
  if (!destination || size <= 0) return;
  const int n = std::min(text_length(), size - 1);
  if (n > 0) memcpy(destination, buffer_.data(), n);
  destination[n] = 0;
}

void UIEdit::SetTextArea(int left, int right, int offset) {
  text_left_ = left;
  text_right_ = right;
  text_offset_ = offset;
}

void UIEdit::Activate() {
  // The old box's window is unlocked before this one's is locked. When both boxes share a window,
  // the reverse order would leave it unlocked while this box is editing.
  if (g_active_edit && g_active_edit != this) {
    g_active_edit->active_ = false;
    if (UIWindow* w = g_active_edit->GetWindow()) w->UnlockKeyboard();
  }
  active_ = true;
  g_active_edit = this;
  if (window_) window_->LockKeyboard();
  typed_ = false;
}

void UIEdit::Deactivate() {
  active_ = false;
  if (g_active_edit == this) g_active_edit = nullptr;
  if (window_) window_->UnlockKeyboard();
}

void UIEdit::OnActivate() {
  // Editing ends before the base class handles the activation, so by then the keyboard is
  // unlocked.
  Deactivate();
  UIGadget::OnActivate();
}

void UIEdit::OnDestroy() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (g_active_edit == this) {
    g_active_edit = nullptr;
    if (window_) window_->UnlockKeyboard();
  }
  active_ = false;
}

void UIEdit::OnMouseDown(int button) {
  if (button != 1) return;
  // An active box ends editing when it is told of a click outside itself; a click inside leaves
  // the cursor where it is.
  if (!active_) {
    Activate();
  } else if (window_ && window_->GetFocus() && !window_->PointInGadget(this, UI_input.mx, UI_input.my)) {
    Deactivate();
  }
}

bool UIEdit::KeepsArrowKey(int key) const { return key == KEY_CODE_LEFT || key == KEY_CODE_RIGHT; }

void UIEdit::OnKeyDown(int key) {
  if (buffer_.empty()) return;
  // Shift picks the shifted table; other modifiers are ignored (Ctrl+A types 'a').
  int ch = ddio_KeyCodeToAscii(key & 0x1FF);
  const int code = key & 0xFF;
  // A box with its own font that has no lower-case letters stores the capitals it draws.
  if (font_ >= 0 && font_ < 16 && ch != NO_CHARACTER && (grfont_GetFlags(font_) & FONT_FLAG_UPPER_ONLY) &&
      ch > grfont_GetLastChar(font_))
    ch = std::toupper(ch);
  // Whatever the key, an inactive box becomes active first; Escape and Enter then end the editing
  // again just below.
  if (!active_) Activate();

  // Both keys keep the text as typed; Enter alone also reports an activation.
  if (code == KEY_CODE_ESC || code == KEY_CODE_ENTER) {
    Deactivate();
    if (code == KEY_CODE_ENTER) UIGadget::OnActivate();
    return;
  }
  char* text = buffer_.data();
  const int length = text_length();
  if (code == KEY_CODE_DELETE) {
    // The count includes the terminator: with "abc" and the cursor at 1, the two bytes "c" and
    // zero move down, giving "ac".
    if (cursor_ < length) memmove(text + cursor_, text + cursor_ + 1, length - cursor_);
    return;
  }
  const bool accepted =
      ch != NO_CHARACTER && ((flags_ & UIF_NUMBERS) ? (ch >= '0' && ch <= '9') : (ch >= 32 && ch <= 126));
  // The length test keeps the last byte for the terminator, since the buffer has just one byte
  // more than buffer_length_.
  if (accepted && cursor_ < buffer_length_ && length < buffer_length_) {
    memmove(text + cursor_ + 1, text + cursor_, length - cursor_ + 1);
    text[cursor_++] = static_cast<char>(ch);
    typed_ = true;
    if (KS_LOG_DEBUG <= Log_threshold)
      log_Write(KS_LOG_DEBUG, "UIEdit::OnKeyDown", __LINE__, "scroll=%d, curpos=%d", visible_end_, cursor_);
    // Tests the cursor, not the length: a box of 4 activates when the fourth character is typed at
    // the end, but not when it is inserted at the front.
    if (cursor_ == buffer_length_ && (flags_ & UIF_ACTIVATE_WHEN_FULL)) {
      Deactivate();
      UIGadget::OnActivate();
      return;
    }
  }
  if (code == KEY_CODE_RIGHT && cursor_ < length) {
    // visible_end_ comes from the last draw; moving right from a cursor at or beyond it shifts the
    // view by one character.
    if (visible_end_ != 0 && visible_end_ <= cursor_) scroll_++;
    cursor_++;
  }
  // With the cursor at the start there is nothing to its left for Left or Backspace.
  if (cursor_ == 0) return;
  if (code == KEY_CODE_LEFT) {
    cursor_--;
  } else if (code == KEY_CODE_BACKSPACE) {
    const int now = text_length();
    memmove(text + cursor_ - 1, text + cursor_, now - cursor_ + 1);
    cursor_--;
  }
  // The view follows a cursor that moves out at the left. A scroll_ of -1 is below every cursor
  // position, so a pending recalculation survives.
  if (cursor_ < scroll_) scroll_ = cursor_;
}

void UIEdit::OnDraw() {
  if (flags_ & UIF_BORDER) {
    // The frame follows the text area and not the gadget's width, so SetTextArea moves it too.
    ui_DrawLine(0x808080, text_left_ - 1, 0, text_right_, 0);
    ui_DrawLine(0x808080, text_right_, 0, text_right_, h_ - 1);
    ui_DrawLine(0x808080, text_left_ - 1, h_ - 1, text_right_, h_ - 1);
    ui_DrawLine(0x808080, text_left_ - 1, 0, text_left_ - 1, h_ - 1);
  }
  DrawText();
}

void UIEdit::DrawText() {
  if (font_ >= 0) ui_SetFont(font_);
  display_text d;
  const int length = std::min(text_length(), UI_EDIT_MAX_TEXT);
  if (flags_ & UIF_PASSWORD)
    memset(d.chars.data(), '*', length);
  else if (length > 0)
    memcpy(d.chars.data(), buffer_.data(), length);
  d.length = length;
  d.chars[length] = 0;

  if (disabled_)
    ui_SetTextAlpha(96);
  else
    ui_SetTextAlpha(active_ || (window_ && window_->GetFocus() == this) ? 255 : 164);

  const int underscore = ui_GetTextWidth("_");
  // The first visible character: the fewest left out that let the rest fit before one underscore.
  if (scroll_ == -1) {
    // Leaving out more characters never widens the rest, so a binary search finds the limit. With
    // 10-pixel characters, a text area of 2 to 62 and 8 characters, the rest may take 50 pixels,
    // so the search ends at 3 with 5 left.
    int lo = 0, hi = d.length;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (text_left_ + d.width(mid, d.length) > text_right_ - underscore)
        lo = mid + 1;
      else
        hi = mid;
    }
    scroll_ = lo;
  }
  // The text may have become shorter since scroll_ was set.
  scroll_ = std::clamp(scroll_, 0, d.length);

  // Cut at the right, never into the scroll position: the most characters that fit before two
  // underscores.
  visible_end_ = 0;
  if (text_left_ + d.width(scroll_, d.length) > text_right_ - 2 * underscore) {
    // The whole text is known not to fit, so hi starts one below its length. mid is rounded up
    // because lo = mid would otherwise repeat forever once hi is lo + 1. With the sizes above and
    // scroll_ at 0, 40 pixels remain and the cut falls at 4.
    int lo = scroll_, hi = d.length - 1;
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (text_left_ + d.width(scroll_, mid) > text_right_ - 2 * underscore)
        hi = mid - 1;
      else
        lo = mid;
    }
    d.cut(lo);
    visible_end_ = d.length;
  }
  // Typing at the end keeps the cursor in view.
  if (visible_end_ != 0 && typed_) {
    scroll_ = std::min(scroll_ + 1, d.length);
    typed_ = false;
  }

  ui_SetTextFormat(0);
  const int y = h_ / 2 - ui_GetFontHeight() / 2 + text_offset_;
  ui_DrawString(color_, text_left_, y, d.chars.data() + scroll_);

  if (active_) {
    // The text is already drawn, so the copy can be cut at the cursor just to measure where the
    // underscore goes.
    if (cursor_ < d.length) d.cut(std::max(cursor_, scroll_));
    // Shown during odd seconds: at 3.7 s the cursor is drawn, at 4.2 s it is not.
    if (static_cast<long long>(ui_GetTime()) % 2 == 1)
      ui_DrawString(color_, text_left_ + 1 + d.width(scroll_, d.length), y, "_");
  }
}
