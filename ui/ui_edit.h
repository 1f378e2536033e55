// The one-line text entry gadget: a buffer of a settable length, a cursor and a horizontal scroll,
// a blinking underscore, password and digits-only filters, and "activate when full". A box must be
// active to take characters; only one box in the whole UI is active at a time, and while it is its
// window ignores hot keys, Escape and accelerators.
#pragma once

#include <vector>

#include "ui/ui_window.h"

// Longest text an edit box holds (and draws): room for a whole path (PATH_MAX).
constexpr int UI_EDIT_MAX_TEXT = 4096;

class UIEdit : public UIGadget {
 public:
  UIEdit() = default;
  ~UIEdit() override;
  int GetObjectType() override { return UIOBJ_EDIT; }

  // Buffer length 32, empty text, colour 0xFFFFFF, inactive, text area 2 .. width - 2.
  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  // A new buffer keeping at most length characters of the text; lengths above UI_EDIT_MAX_TEXT
  // are cut to it, negative ones to 0.
  void SetBufferLength(int length);
  int GetBufferLength() const { return buffer_length_; }
  // Digits-only boxes keep the text's leading integer; the text is cut at the buffer length.
  // The cursor goes to the end.
  void SetText(const char* text);
  // At most size - 1 characters and a zero; nothing at all for a size <= 0.
  void GetText(char* destination, int size) const;
  const char* GetBuffer() const { return buffer_.empty() ? "" : buffer_.data(); }
  // The box's own font (negative: the window's).
  void SetFont(int font) { font_ = font; }
  void SetTextArea(int left, int right, int offset);
  void SetGreenText() { color_ = 0x00FF00; }
  void SetColor(uint32_t color) { color_ = color; }

  // Makes this the active box (the one active before stops) and locks its window's keyboard.
  void Activate();
  void Deactivate();
  bool IsActive() const { return active_; }
  int GetCursor() const { return cursor_; }
  int GetScroll() const { return scroll_; }
  // Characters up to the right end of the last draw (0: the text fitted).
  int GetVisibleEnd() const { return visible_end_; }
  // The box editing now, or null.
  static UIEdit* GetActiveEdit();

  void OnFocusLost() override { Deactivate(); }
  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnKeyUp(int) override {}
  void OnMouseDown(int button) override;
  void OnMouseUp(int) override {}
  void OnDestroy() override;
  void OnActivate() override;

 protected:
  // The text part of OnDraw, for the skinned boxes that draw their own frame.
  void DrawText();

  std::vector<char> buffer_;  // buffer_length_ + 1 bytes, zero-terminated; empty once destroyed
  int font_ = -1;
  int buffer_length_ = 0;
  uint32_t color_ = 0xFFFFFF;
  bool active_ = false;
  int cursor_ = 0;
  int scroll_ = -1;  // -1: the next draw computes it
  int text_left_ = 2, text_right_ = 0, text_offset_ = 0;
  int visible_end_ = 0;  // characters kept by the last draw's cut at the right, 0 when none
  bool typed_ = false;

 private:
  int text_length() const;
};
