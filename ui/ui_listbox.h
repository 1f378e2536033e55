// The scrolling list box: a column of text items kept sorted (case-insensitively, or byte-wise
// with UIF_LIST_COMPARE) or in the order they were added (UIF_ACTIVATE_WHEN_FULL, "unsorted"),
// one selected row drawn highlighted, scroll arrows drawn with font glyphs, keys, held clicks on
// the arrows and double clicks. Public indexes are insertion indexes (the order items were added,
// closed up on removal); the selection and the view are rows in display order. The list keeps
// the caller's item pointers and never frees an item.
#pragma once

#include <vector>

#include "ui/ui_window.h"

// List box flags.
constexpr int UIF_LIST_NO_ARROWS = 0x0800;
constexpr int UIF_LIST_SELECT_FOLLOWS_VIEW = 0x1000;
constexpr int UIF_LIST_UNSORTED = 0x2000;
constexpr int UIF_LIST_CASE_SENSITIVE = UIF_LIST_COMPARE;

class UIListBox : public UIGadget {
 public:
  using select_callback = void (*)(int index);
  using notify_callback = void (*)(int id, void* user_data);

  UIListBox() = default;
  ~UIListBox() override = default;
  int GetObjectType() override { return UIOBJ_LISTBOX; }

  void Create(UIWindow* window, int id, int x, int y, int w, int h, int flags);
  // A new item goes in front of equal texts (sorted) or at the end (unsorted); the selection
  // stays on its item, the view and the callbacks are untouched.
  void AddItem(UIItem* item);
  // Logs and changes nothing when the item is not listed. The row before takes the selection
  // when the selected item goes.
  void RemoveItem(UIItem* item);
  void RemoveAll();
  // SetCurrentIndex of the item; logs when it is not listed.
  void SelectItem(UIItem* item);
  // Null when the index is outside [0, count).
  UIItem* GetItem(int index);
  int GetCount() const { return count_; }
  // The selection's insertion index; 0 when empty.
  int GetCurrentIndex();
  // Selects and moves the view so that the selected row lands just below the rows that fit from
  // the list's start; then the select-change and notify callbacks. Ignored outside [0, count).
  void SetCurrentIndex(int index);
  // Selects and calls back without moving the view.
  void SelectIndexNoScroll(int index);
  int GetTopIndex();
  void SetTopIndex(int index);
  void SetSelectChangeCallback(select_callback callback) { select_callback_ = callback; }
  void SetNotifyCallback(notify_callback callback, void* user_data) {
    notify_callback_ = callback;
    user_data_ = user_data;
  }
  void SetSelectedColor(uint32_t color) { selected_color_ = color; }
  void SetHiliteColor(uint32_t color) { hilite_color_ = color; }
  uint32_t GetHiliteColor() const { return hilite_color_; }
  // Selects the row at (x, y), gadget-relative, without moving the view; false when no row is
  // there (the arrow column never selects).
  bool SelectAt(int x, int y);
  // Rows fully drawn by the last draw.
  int GetVisibleRows() const { return visible_rows_; }

  void OnFocusLost() override { item_alpha_ = 192; }
  void OnFocusGained() override { item_alpha_ = 255; }
  void OnDraw() override;
  void OnKeyDown(int key) override;
  bool KeepsArrowKey(int key) const override;
  void OnKeyUp(int) override {}
  void OnMouseDown(int button) override;
  void OnMouseUp(int button) override;
  void OnDestroy() override;

 protected:
  // Puts the items added since the last call into display order.
  void merge_pending();
  int compare(UIItem* a, UIItem* b) const;

  select_callback select_callback_ = nullptr;
  notify_callback notify_callback_ = nullptr;
  void* user_data_ = nullptr;
  uint32_t selected_color_ = 0xFFFFFF;
  uint32_t hilite_color_ = 0x404040;
  int prev_click_x_ = 0, prev_click_y_ = 0;
  uint8_t item_alpha_ = 192;
  int left_margin_ = 4, top_margin_ = 4;
  int arrow_width_ = 0;
  int area_left_ = 1, area_top_ = 1, area_right_ = 0, area_bottom_ = 0;
  std::vector<UIItem*> items_;   // display order
  std::vector<int> display_of_;  // display position of each insertion index
  std::vector<int> insert_of_;   // insertion index of each display position
  float last_click_time_ = 0;
  int mouse_state_ = 0;  // 0 idle, 1 pressed, 2 double-clicked, 3 repeating
  int click_x_ = 0, click_y_ = 0;
  int count_ = 0;
  int selected_ = 0;
  int top_ = 0;
  bool down_shown_ = false, arrows_present_ = false;
  int up_band_top_ = 0, up_band_bottom_ = 0, down_band_top_ = 0, down_band_bottom_ = 0;
  int visible_rows_ = 0;

 private:
  // Sorted lists take added items here (insertion order) and sort them in when anything reads
  // the list: a run of additions costs one sort and one merge rather than a shift each.
  std::vector<UIItem*> pending_;
  int pending_selected_insert_ = -1;  // the selected item's insertion index across pending adds
};
