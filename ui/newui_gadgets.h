// The skinned gadgets: the slider with its value text and green fill, the framed list box and the
// one-line combo box (both stepped by slave arrow buttons and owning copies of their texts), the
// edit box in the skinned look, and the hot spot that glows while focused and is chosen by a
// double click. List and combo boxes are made at (0, 0): their owner places them by taking them
// off the window, moving them and adding them again (the arrows follow).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/newui_buttons.h"
#include "ui/ui_edit.h"

class UIBitmapItem;
class UISnazzyTextItem;

// Unit types of newuiSlider's value text.
constexpr int NEWUI_UNIT_NONE = -1;
constexpr int NEWUI_UNIT_INTEGER = 0;
constexpr int NEWUI_UNIT_PERCENT = 1;
constexpr int NEWUI_UNIT_REAL = 2;

// How a slider shows its value: minimum and maximum are ints for NEWUI_UNIT_INTEGER and floats
// for NEWUI_UNIT_REAL (unused for percent).
struct newui_slider_unit {
  union {
    int32_t i;
    float f;
  } min, max;
  int32_t type;
};

// Flags of the list and combo boxes (gadget flags).
constexpr int NEWUI_LIST_SELECT_FOLLOWS_VIEW = 0x1000;
constexpr int NEWUI_LIST_UNSORTED = 0x2000;
// Sort in byte order and match ignoring case (without it: sort ignoring case, match exactly).
constexpr int NEWUI_LIST_BYTE_ORDER = 0x4000;

// Margin of the list box's text area inside its frame.
constexpr int NEWUI_LIST_MARGIN = 12;
// Presses closer in time and place than these make a double click.
constexpr float NEWUI_DOUBLE_CLICK_TIME = 0.6f;
constexpr int NEWUI_DOUBLE_CLICK_DISTANCE = 3;

class newuiSlider : public UIGadget {
 public:
  ~newuiSlider() override;
  // Position and range both start at range; the title (may be null) goes above the bar.
  void Create(UIWindow* window, int id, const char* title, int x, int y, int range);
  // Clamped to 0 .. range; both return the new position.
  int SetPos(int position);
  int AddPos(int delta);
  int GetPos() const { return position_; }
  void SetRange(int range) { range_ = static_cast<int16_t>(range); }
  int GetRange() const { return range_; }
  // Copies the unit, or none for null.
  void SetUnit(const newui_slider_unit* unit);
  // The value text the slider draws now (at most 7 characters; empty without a unit).
  std::string ValueText() const;
  // The fraction of the bar filled: position / range, 0 for a range of 0 or less.
  float Fraction() const;
  newuiArrowButton& MinusArrow() { return minus_; }
  newuiArrowButton& PlusArrow() { return plus_; }

  void OnLayout() override;
  void OnFocusLost() override;
  void OnFocusGained() override;
  void OnAttach() override;
  void OnDetach() override;
  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnKeyUp(int) override {}
  void OnDestroy() override;
  void OnChildActivated(UIGadget* child) override;

 private:
  void release();
  int title_height();

  int16_t position_ = 0;
  int16_t range_ = 0;
  UIBitmapItem* bar_ = nullptr;
  UISnazzyTextItem* title_ = nullptr;
  newuiArrowButton minus_, plus_;
  newui_slider_unit unit_{{0}, {0}, NEWUI_UNIT_NONE};
};

// The rows of a list or combo box: texts by insertion index and the display order. Sorted
// additions are merged in at the next read, so filling a box costs one sort.
class newui_rows {
 public:
  // flags: the box's gadget flags; position: the box's selected or shown display position (-1 for
  // none), which follows its row whenever queued rows are merged in.
  newui_rows(const int* flags, int* position) : flags_(flags), position_(position) {}
  // Appends (unsorted) or queues the text for the next merge.
  void Add(const char* text);
  // Removes the row at a display position.
  void RemoveAt(int display);
  void Clear();
  int Count() const { return static_cast<int>(text_.size()); }
  // The first display position whose text matches, or -1.
  int Find(const char* text);
  const char* TextAt(int display);
  int InsertionOf(int display);
  int DisplayOf(int insertion);
  // Merges queued rows in (every read does it first).
  void Merge();

 private:
  const int* flags_;
  int* position_;
  std::vector<std::string> text_;  // by insertion index
  std::vector<int> order_;         // insertion index of each merged display position
  std::vector<int> display_;       // display position of each insertion index (-1: queued)
  std::vector<int> pending_;       // insertion indexes queued for the next merge
};

class newuiListBox : public UIGadget {
 public:
  newuiListBox() : rows_(&flags_, &selected_) {}
  ~newuiListBox() override;
  // Frame loaded, sizes rounded up to multiples of 32, placed at (0, 0); nothing selected.
  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  void AddItem(const char* text);
  void RemoveItem(const char* text);
  void RemoveAll();
  // Indexes are insertion indexes. Out-of-range indexes are ignored.
  void SetCurrentIndex(int index);
  // The selection's insertion index: 0 when empty, -1 when nothing is selected.
  int GetCurrentIndex();
  bool SetCurrentItem(const char* text);
  // At most size - 1 characters; false (nothing written) when there is no such row or size <= 0.
  bool GetCurrentItem(char* buffer, int size);
  bool GetItem(int index, char* buffer, int size);
  int GetNumItems() { return rows_.Count(); }
  // Top += rows, clamped to 0 .. count - visible rows.
  void ScrollBy(int rows);
  int GetTopIndex() const { return top_; }
  int GetVisibleRows() const { return visible_; }
  // The selection's display position (-1: none).
  int GetSelectedPosition();
  // The display position of an insertion index (-1 when there is no such row).
  int DisplayOf(int index) {
    sync();
    return index >= 0 && index < rows_.Count() ? rows_.DisplayOf(index) : -1;
  }
  void SetSelectChangeCallback(void (*callback)(int index)) { select_change_ = callback; }
  void SetNotifyCallback(void (*callback)(int id, void* data), void* data) {
    notify_ = callback;
    notify_data_ = data;
  }
  newuiArrowButton& UpArrow() { return up_; }
  newuiArrowButton& DownArrow() { return down_; }

  void OnAttach() override;
  void OnDetach() override;
  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnKeyUp(int) override {}
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;
  void OnChildActivated(UIGadget* child) override;

 private:
  void sync() { rows_.Merge(); }
  void select_display(int display);
  // The display row under the gadget-relative point, or -1.
  int row_at(int x, int y);
  int arrow_width();
  void release();

  newui_rows rows_;
  void (*select_change_)(int) = nullptr;
  void (*notify_)(int, void*) = nullptr;
  void* notify_data_ = nullptr;
  int selected_ = -1, top_ = 0, visible_ = 0;
  int margin_ = NEWUI_LIST_MARGIN;
  int click_x_ = 0, click_y_ = 0, prev_click_x_ = 0, prev_click_y_ = 0;
  int release_selection_ = -1;
  float last_press_ = 0;
  uint8_t mouse_state_ = 0;
  bool click_pending_ = false;
  newuiArrowButton up_, down_;
  UIBitmapItem* frame_[8] = {};
};

class newuiComboBox : public UIGadget {
 public:
  newuiComboBox() : rows_(&flags_, &current_) {}
  ~newuiComboBox() override;
  // Sized by "ComboBox.bgf", placed at (0, 0).
  void Create(UIWindow* window, int id);
  void AddItem(const char* text);
  void RemoveItem(const char* text);
  void RemoveAll();
  void SetCurrentIndex(int index);
  int GetCurrentIndex();
  bool SetCurrentItem(const char* text);
  // At most 63 characters into 64 bytes; false when empty.
  bool GetCurrentItem(char buffer[64]);
  // False (nothing written) outside the list or for size <= 0.
  bool GetItem(int index, char* buffer, int size);
  int GetNumItems() { return rows_.Count(); }
  void SetSelectChangeCallback(void (*callback)(int index)) { select_change_ = callback; }
  newuiArrowButton& LeftArrow() { return left_; }
  newuiArrowButton& RightArrow() { return right_; }

  void OnAttach() override;
  void OnDetach() override;
  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnDestroy() override;
  void OnChildActivated(UIGadget* child) override;

 private:
  void sync() { rows_.Merge(); }
  void show(int display);
  void release();

  newui_rows rows_;
  void (*select_change_)(int) = nullptr;
  int current_ = 0;
  int margin_ = 12;
  newuiArrowButton left_, right_;
  UIBitmapItem* background_ = nullptr;
};

class newuiEditBox : public UIEdit {
 public:
  // Width 192 when 0, height 12, framed, green text in the small UI font. The title is unused.
  void Create(UIWindow* window, int id, const char* title, int x, int y, int w, int flags);
  // Escape then stores the one-byte text "\x01" and activates the box.
  void SetEscapeCancels() { escape_cancels_ = true; }

  void OnDraw() override;
  void OnKeyDown(int key) override;

 private:
  bool escape_cancels_ = false;
};

// The alpha of a hot spot's title while it does not glow (with the focus it is drawn whole).
constexpr uint8_t HOTSPOT_RESTING_ALPHA = 160;

class newuiHotspot : public UIGadget {
 public:
  static constexpr int GLOW_STEP = 6;
  static constexpr int GLOW_MAX = 94;

  void Create(UIWindow* window, int id, const char* title, int x, int y, int w, int h, int flags);
  int GetGlowLevel() const { return glow_; }
  int GetGlowStep() const { return step_; }

  void OnFocusLost() override;
  void OnFocusGained() override;
  void OnDraw() override;
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override { title_.clear(); }

 private:
  std::string title_;
  uint8_t glow_ = 0;
  int16_t step_ = 0;
  float release_time_ = -1.0f;
};
